#pragma once
// A small reader of RIFF AVI files for animated card images: the main
// header's frame size and rate, and the frames of the first video stream
// when they are uncompressed device-independent bitmaps (8, 16, 24 or 32 bits
// per pixel) or run-length encoded 8-bit bitmaps. Any other codec is named in
// the error text and yields no frames.
//
// The bytes come from the vault's system files and are not trusted: the
// header is read only from a RIFF "AVI " file of at least 72 bytes, every
// chunk length is checked against the bytes left, and the frame size and
// frame count are capped before anything is allocated.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <cstdint>

class AviReader
{
public:
    // Caps on what one file may ask for.
    static constexpr int kMaxSide = 4096;
    static constexpr int kMaxFrames = 2000;

    // Width and height of the main AVI header (bytes 64 to 71); false when
    // the bytes are not a RIFF AVI file of at least 72 bytes.
    static bool sbReadFrameSize(const QByteArray &bytes, std::int32_t &width, std::int32_t &height);

    // Reads the whole file. False with errorText() when the file is no AVI
    // file, is damaged or uses a codec this reader does not decode.
    bool mbRead(const QByteArray &bytes);
    bool mbReadFile(const QString &path);

    const QList<QImage> &frames() const { return m_frames; }
    // Milliseconds each frame shows (at least 1).
    int frameDelay() const { return m_delayMs; }
    QString errorText() const { return m_error; }
    // The stream's codec as four characters ("DIB ", "RLE8", "cvid", ...).
    QString codec() const { return m_codec; }

private:
    bool fail(const QString &text);

    QList<QImage> m_frames;
    int m_delayMs = 100;
    QString m_error;
    QString m_codec;
};
