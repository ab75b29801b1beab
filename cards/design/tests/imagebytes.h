#pragma once
// Small image files made as bytes for the image tests: AVI, GIF and TIFF,
// each as small as the rule it shows.

#include <QByteArray>
#include <QColor>
#include <QList>

#include <cstdint>

namespace imagebytes {

inline void le32(QByteArray &b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}
inline void le16(QByteArray &b, std::uint16_t v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}
inline QByteArray chunk(const char *id, const QByteArray &data)
{
    QByteArray b(id, 4);
    le32(b, std::uint32_t(data.size()));
    b += data;
    if (data.size() & 1)
        b.append('\0');
    return b;
}
inline QByteArray list(const char *type, const QByteArray &data) { return chunk("LIST", QByteArray(type, 4) + data); }

// An AVI file of 8-bit frames with a three-colour palette (1 red, 2 green,
// 3 blue) and the given compression (0 none, 1 RLE8, else a four-character
// code).
inline QByteArray makeAvi(int width, int height, std::uint32_t compression, const QList<QByteArray> &frames)
{
    QByteArray avih;
    for (std::uint32_t v : {40000u, 0u, 0u, 0u, std::uint32_t(frames.size()), 0u, 1u, 0u, std::uint32_t(width),
                            std::uint32_t(height), 0u, 0u, 0u, 0u})
        le32(avih, v);
    QByteArray strh("vids", 4);
    strh += QByteArray("\0\0\0\0", 4);
    strh += QByteArray(48, '\0');
    QByteArray strf;
    for (std::uint32_t v : {40u, std::uint32_t(width), std::uint32_t(height)})
        le32(strf, v);
    le16(strf, 1);
    le16(strf, 8);
    for (std::uint32_t v : {compression, 0u, 0u, 0u, 4u, 0u})
        le32(strf, v);
    for (QRgb c : {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)}) {
        strf.append(char(qBlue(c)));
        strf.append(char(qGreen(c)));
        strf.append(char(qRed(c)));
        strf.append('\0');
    }
    QByteArray movi;
    for (const QByteArray &f : frames)
        movi += chunk(compression == 0 ? "00db" : "00dc", f);
    const QByteArray body = QByteArray("AVI ", 4)
        + list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf)))
        + list("movi", movi);
    QByteArray file("RIFF", 4);
    le32(file, std::uint32_t(body.size()));
    return file + body;
}

// A 1 x 1 GIF of two colours whose frames have the given delays
// (hundredths of a second).
inline QByteArray makeGif(const QList<int> &delays)
{
    QByteArray b("GIF89a");
    le16(b, 1);
    le16(b, 1);
    b += QByteArray("\x80\x00\x00", 3); // global table of 2 colours
    b += QByteArray("\xFF\x00\x00\x00\x00\xFF", 6); // red, blue
    b += QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    int pixel = 0;
    for (int delay : delays) {
        b += QByteArray("\x21\xF9\x04\x00", 4);
        le16(b, std::uint16_t(delay));
        b += QByteArray("\x00\x00", 2);
        b += QByteArray("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
        // Minimum code size 2; codes of 3 bits: clear, the pixel, end.
        const int bits = 4 | (pixel << 3) | (5 << 6);
        b += QByteArray("\x02\x02", 2);
        b.append(char(bits & 0xFF));
        b.append(char(bits >> 8));
        b.append('\0');
        pixel ^= 1;
    }
    b.append('\x3B');
    return b;
}

// A TIFF of `pages` 1 x 1 grey pages.
inline QByteArray makeTiff(int pages)
{
    QByteArray b("II*\0", 4);
    le32(b, 8);
    const int entries = 9, ifdSize = 2 + entries * 12 + 4;
    for (int p = 0; p < pages; ++p) {
        const std::uint32_t ifdAt = std::uint32_t(b.size());
        const std::uint32_t pixelAt = ifdAt + std::uint32_t(ifdSize);
        const std::uint32_t next = p + 1 < pages ? pixelAt + 2 : 0;
        le16(b, entries);
        auto entry = [&b](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
            le16(b, tag);
            le16(b, type);
            le32(b, 1);
            if (type == 3) {
                le16(b, std::uint16_t(value));
                le16(b, 0);
            } else {
                le32(b, value);
            }
        };
        entry(256, 3, 1);
        entry(257, 3, 1);
        entry(258, 3, 8);
        entry(259, 3, 1);
        entry(262, 3, 1);
        entry(273, 4, pixelAt);
        entry(277, 3, 1);
        entry(278, 3, 1);
        entry(279, 4, 1);
        le32(b, next);
        b.append(char(0x80));
        b.append('\0');
    }
    return b;
}

} // namespace imagebytes
