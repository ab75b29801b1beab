// The AVI reader of animated card images (AviReader). Property: what it
// refuses comes with an error text and no frames; what it reads has at
// least one frame, every frame of the stream's size within the caps, and
// the quick frame-size check agrees that the bytes are an AVI file. The
// frames written again as an uncompressed 32-bit AVI file read back to the
// same pixels and frame delay, and the quick check then finds their size in
// the main header. A reader used before reads the same as a fresh one.

#include "fuzz/fuzz_support.h"

#include "cards/design/avireader.h"

#include <QByteArray>
#include <QImage>
#include <QList>

namespace {

void putU32(QByteArray &b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

QByteArray chunk(const char *tag, const QByteArray &data)
{
    QByteArray out(tag, 4);
    putU32(out, std::uint32_t(data.size()));
    out += data;
    if (data.size() & 1)
        out.append('\0');
    return out;
}

QByteArray list(const char *kind, const QByteArray &content) { return chunk("LIST", QByteArray(kind, 4) + content); }

// An uncompressed, bottom-up 32-bit AVI file of the frames.
QByteArray writeAvi(const QList<QImage> &frames, int delayMs)
{
    const int width = frames.first().width(), height = frames.first().height();
    QByteArray avih;
    putU32(avih, std::uint32_t(delayMs) * 1000); // microseconds per frame
    for (int i = 0; i < 3; ++i)
        putU32(avih, 0);
    putU32(avih, std::uint32_t(frames.size()));
    putU32(avih, 0);
    putU32(avih, 1); // streams
    putU32(avih, 0);
    putU32(avih, std::uint32_t(width));
    putU32(avih, std::uint32_t(height));
    for (int i = 0; i < 4; ++i)
        putU32(avih, 0);
    QByteArray strh("vidsDIB ", 8);
    strh += QByteArray(48, '\0');
    QByteArray strf;
    putU32(strf, 40);
    putU32(strf, std::uint32_t(width));
    putU32(strf, std::uint32_t(height));
    strf.append(char(1)).append('\0').append(char(32)).append('\0');
    for (int i = 0; i < 6; ++i)
        putU32(strf, 0);
    QByteArray movi;
    for (const QImage &image : frames) {
        QByteArray pixels;
        pixels.reserve(qsizetype(width) * height * 4);
        for (int y = height - 1; y >= 0; --y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < width; ++x)
                pixels.append(char(qBlue(line[x])))
                    .append(char(qGreen(line[x])))
                    .append(char(qRed(line[x])))
                    .append('\0');
        }
        movi += chunk("00db", pixels);
    }
    const QByteArray body = QByteArray("AVI ", 4)
        + list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf)))
        + list("movi", movi);
    return chunk("RIFF", body);
}

bool sameFrames(const QList<QImage> &a, const QList<QImage> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].size() != b[i].size()
            || a[i].convertToFormat(QImage::Format_RGB32) != b[i].convertToFormat(QImage::Format_RGB32))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    AviReader reader;
    std::int32_t w = 0, h = 0;
    const bool isAvi = AviReader::sbReadFrameSize(bytes, w, h);
    if (!reader.mbRead(bytes)) {
        HS_FUZZ_CHECK(!reader.errorText().isEmpty());
        HS_FUZZ_CHECK(reader.frames().isEmpty());
        return 0;
    }
    HS_FUZZ_CHECK(isAvi);
    HS_FUZZ_CHECK(reader.errorText().isEmpty());
    const QList<QImage> frames = reader.frames();
    HS_FUZZ_CHECK(!frames.isEmpty() && frames.size() <= AviReader::kMaxFrames);
    const QSize frameSize = frames.first().size();
    HS_FUZZ_CHECK(frameSize.width() >= 1 && frameSize.height() >= 1 && frameSize.width() <= AviReader::kMaxSide
                  && frameSize.height() <= AviReader::kMaxSide);
    for (const QImage &f : frames)
        HS_FUZZ_CHECK(f.size() == frameSize);
    const int delay = reader.frameDelay();
    HS_FUZZ_CHECK(delay >= 1);

    // Large frames (a few bytes of run-length code can ask for them) are
    // checked without the second file, which would take long to write.
    if (qint64(frameSize.width()) * frameSize.height() * frames.size() > 1024 * 1024)
        return 0;
    const QByteArray again = writeAvi(frames, delay);
    HS_FUZZ_CHECK(reader.mbRead(again));
    HS_FUZZ_CHECK(reader.codec() == QStringLiteral("DIB "));
    HS_FUZZ_CHECK(reader.frameDelay() == delay);
    HS_FUZZ_CHECK(sameFrames(reader.frames(), frames));
    HS_FUZZ_CHECK(AviReader::sbReadFrameSize(again, w, h) && w == frameSize.width() && h == frameSize.height());

    // The used reader reads the input as a fresh one did.
    HS_FUZZ_CHECK(reader.mbRead(bytes));
    HS_FUZZ_CHECK(sameFrames(reader.frames(), frames) && reader.frameDelay() == delay);
    return 0;
}
