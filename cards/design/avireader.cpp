/*
 * Turns the bytes of an AVI file into a list of 32-bit images. A first pass, Walk, goes through
 * the nested chunks and gathers the frame time, the format and palette of the first video stream,
 * and the raw bytes of its frames. Only when the codec, the frame size and the total decoded size
 * have passed their checks does mbRead decode the gathered chunks in file order. Run-length frames
 * build on one index buffer that lives across the loop, so they cannot be decoded singly or out of
 * order. A failure at either stage leaves an error text and no frames.
 */
#include "cards/design/avireader.h"

#include <QFile>

#include <cstring>
#include <limits>

#include <vector>

namespace {

// The fixed header fields end here: the height starts at byte 68 and takes four bytes.
constexpr qsizetype kHeaderBytes = 72;
// Decoded frames of one file may take at most this many bytes.
constexpr qint64 kMaxDecodedBytes = 256LL * 1024 * 1024;
// Bounds the recursion of Walk::walk: four lists inside one another are accepted, a fifth is an
// error.
constexpr int kMaxListDepth = 4;

// Reads a little-endian number, so bytes 10 01 00 00 (hex) give 272. There is no bounds check; the
// caller has to know that four bytes are left.
std::uint32_t u32(const QByteArray &b, qsizetype at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData() + at);
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint16_t u16(const QByteArray &b, qsizetype at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData() + at);
    return std::uint16_t(p[0] | p[1] << 8);
}

bool tagAt(const QByteArray &b, qsizetype at, const char *tag)
{
    return b.size() >= at + 4 && std::memcmp(b.constData() + at, tag, 4) == 0;
}

// The lowest byte is the first character; unprintable bytes become '?' so that the code can stand
// in an error text.
QString fourcc(std::uint32_t v)
{
    QString s;
    for (int i = 0; i < 4; ++i) {
        const char c = char((v >> (8 * i)) & 0xFF);
        s += (c >= 32 && c < 127) ? QChar::fromLatin1(c) : QLatin1Char('?');
    }
    return s;
}

struct Stream
{
    bool video = false;
    bool formatRead = false;
    std::uint32_t handler = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool bottomUp = true;
    int bitCount = 0;
    std::uint32_t compression = 0;
    QList<QRgb> palette;
};

// State of one pass over the chunks. It refers to the caller's bytes without copying them, so they
// must outlive it. The first failure clears ok, which ends the walk at every level.
struct Walk
{
    explicit Walk(const QByteArray &b) : bytes(b) {}
    const QByteArray &bytes;
    int streamCount = 0;
    int videoStream = -1;
    Stream video;
    std::uint32_t usPerFrame = 0;
    QList<QByteArray> frameChunks;
    bool ok = true;
    QString error;

    bool fail(const QString &text)
    {
        ok = false;
        error = text;
        return false;
    }

    // Reads a bitmap info header and the colour table behind it. The caller has checked that len
    // bytes lie inside the file, so checks against len are enough here.
    void readFormat(qsizetype at, std::uint32_t len)
    {
        if (len < 40) {
            fail(QStringLiteral("The AVI stream format is too short."));
            return;
        }
        const std::uint32_t headerSize = u32(bytes, at);
        Stream &s = video;
        s.width = std::int32_t(u32(bytes, at + 4));
        const std::int32_t h = std::int32_t(u32(bytes, at + 8));
        // A negative height marks a top-down frame; the least one has no
        // positive counterpart and is no frame size at all.
        if (h == std::numeric_limits<std::int32_t>::min()) {
            fail(QStringLiteral("The AVI frame size is invalid."));
            return;
        }
        s.bottomUp = h > 0;
        s.height = h < 0 ? -h : h;
        s.bitCount = u16(bytes, at + 14);
        s.compression = u32(bytes, at + 16);
        std::uint32_t colours = u32(bytes, at + 32);
        // A count of 0 means a full table: 256 entries at 8 bits per pixel.
        if (colours == 0 && s.bitCount <= 8)
            colours = 1u << s.bitCount;
        // headerSize is compared with len before the unsigned subtraction, which would otherwise
        // wrap. A 40-byte header with 256 colours needs len to be at least 1064. Deeper formats do
        // not use the table, so there a bad one is just ignored.
        if (headerSize < 40 || headerSize > len || colours > 256 || (len - headerSize) / 4 < colours) {
            if (s.bitCount <= 8) {
                fail(QStringLiteral("The AVI colour table is damaged."));
                return;
            }
            colours = 0;
        }
        for (std::uint32_t i = 0; i < colours; ++i) {
            const qsizetype p = at + headerSize + qsizetype(i) * 4;
            const auto *c = reinterpret_cast<const unsigned char *>(bytes.constData() + p);
            // Table entries are stored blue, green, red, followed by a byte that is not used.
            s.palette.append(qRgb(c[2], c[1], c[0]));
        }
        s.formatRead = true;
    }

    // Walks the chunks in [begin, end).
    bool walk(qsizetype begin, qsizetype end, int depth, bool inMovi)
    {
        qsizetype at = begin;
        while (ok && end - at >= 8) {
            const std::uint32_t len = u32(bytes, at + 4);
            const qsizetype data = at + 8;
            if (len > std::uint64_t(end - data))
                return fail(QStringLiteral("An AVI chunk is longer than the file."));
            if (tagAt(bytes, at, "LIST")) {
                if (len < 4)
                    return fail(QStringLiteral("An AVI list is too short."));
                if (depth >= kMaxListDepth)
                    return fail(QStringLiteral("The AVI lists are nested too deeply."));
                const bool movi = tagAt(bytes, data, "movi");
                // The movi state is passed down, so frames in lists nested inside "movi" are found
                // too.
                if (!walk(data + 4, data + len, depth + 1, inMovi || movi))
                    return false;
            } else if (tagAt(bytes, at, "avih") && len >= 40) {
                usPerFrame = u32(bytes, data);
            } else if (tagAt(bytes, at, "strh") && len >= 8) {
                // Only the first video stream is taken, but streamCount goes up for other streams
                // too, because frame chunks carry the stream's number.
                if (videoStream < 0 && tagAt(bytes, data, "vids")) {
                    videoStream = streamCount;
                    video.video = true;
                    video.handler = u32(bytes, data + 4);
                }
                ++streamCount;
            } else if (tagAt(bytes, at, "strf")) {
                // A format belongs to the stream header before it: with sound as stream 0 and
                // video as stream 1, the count is 2 when the video's format arrives, and 1 == 2 -
                // 1 holds.
                if (videoStream == streamCount - 1 && !video.formatRead)
                    readFormat(data, len);
            } else if (inMovi && videoStream >= 0) {
                // "00db" / "00dc": frames of stream 00.
                const QByteArray id = bytes.mid(at, 4);
                const QByteArray number = QByteArray::number(videoStream).rightJustified(2, '0');
                if (id.left(2) == number && (id.mid(2) == "db" || id.mid(2) == "dc")) {
                    if (frameChunks.size() >= AviReader::kMaxFrames)
                        return fail(QStringLiteral("The AVI file holds too many frames."));
                    frameChunks.append(bytes.mid(data, qsizetype(len)));
                }
            }
            // Chunks start at even offsets: 5 bytes of data are followed by one padding byte.
            // Without this step the next tag would be read one byte early.
            at = data + qsizetype(len) + (len & 1);
        }
        return ok;
    }
};

// Decodes run-length encoded 8-bit data onto the index buffer (rows from
// the bottom); pixels the data skips keep their value. False when the data
// runs outside the bitmap or ends in the middle of a code.
bool decodeRle8(const QByteArray &data, std::vector<std::uint8_t> &pixels, int width, int height)
{
    int x = 0, y = 0;
    qsizetype i = 0;
    const qsizetype n = data.size();
    const auto *p = reinterpret_cast<const unsigned char *>(data.constData());
    // Pixels beyond the right edge or the last row are dropped, yet x still advances.
    auto put = [&](std::uint8_t v) {
        if (x < width && y < height)
            pixels[size_t(y) * size_t(width) + size_t(x)] = v;
        ++x;
    };
    while (i + 1 < n) {
        const int count = p[i], value = p[i + 1];
        i += 2;
        // A nonzero count is a run: bytes 4, 9 set four pixels to index 9. A zero count makes the
        // second byte an escape code.
        if (count > 0) {
            for (int k = 0; k < count; ++k)
                put(std::uint8_t(value));
            continue;
        }
        switch (value) {
        case 0: // end of line
            x = 0;
            ++y;
            break;
        case 1: // end of bitmap
            return true;
        case 2: // delta
            if (i + 1 >= n)
                return false;
            // Moves right and up without writing, so the skipped pixels keep what the previous
            // frame left there.
            x += p[i];
            y += p[i + 1];
            i += 2;
            break;
        default: { // absolute run, padded to a word
            if (n - i < value)
                return false;
            for (int k = 0; k < value; ++k)
                put(p[i + k]);
            // Bytes 0, 3 are followed by three literal pixels and one padding byte, so i moves on
            // by 4.
            i += value + (value & 1);
            break;
        }
        }
        // y equal to height is allowed, since an end-of-line code may follow the last row.
        if (y > height)
            return false;
    }
    return true;
}

} // namespace

// Frames decoded before the failure are dropped too. m_codec is left alone, so an unsupported
// codec can still be asked for by name.
bool AviReader::fail(const QString &text)
{
    m_error = text;
    m_frames.clear();
    return false;
}

// The offsets assume that the main header is the first chunk of the first list: 12 bytes of RIFF
// header, 12 of list header and 8 of chunk header put its data at 32, and the width lies 32 bytes
// further. The values are returned unchecked and may be negative.
bool AviReader::sbReadFrameSize(const QByteArray &bytes, std::int32_t &width, std::int32_t &height)
{
    if (bytes.size() < kHeaderBytes || !tagAt(bytes, 0, "RIFF") || !tagAt(bytes, 8, "AVI "))
        return false;
    width = std::int32_t(u32(bytes, 64));
    height = std::int32_t(u32(bytes, 68));
    return true;
}

bool AviReader::mbReadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("The AVI file cannot be read."));
    // Card images are small; a file beyond the decoded-size cap is refused
    // before it is read.
    if (file.size() > kMaxDecodedBytes)
        return fail(QStringLiteral("The AVI file is too large."));
    return mbRead(file.readAll());
}

bool AviReader::mbRead(const QByteArray &bytes)
{
    m_frames.clear();
    m_error.clear();
    m_codec.clear();
    if (bytes.size() < kHeaderBytes || !tagAt(bytes, 0, "RIFF") || !tagAt(bytes, 8, "AVI "))
        return fail(QStringLiteral("The file is no AVI file."));
    const std::uint32_t riffLen = u32(bytes, 4);
    // The RIFF length does not count its own first 8 bytes. The inner cap keeps the sum within a
    // 32-bit qsizetype, and the outer one stops at the real end of a truncated file.
    const qsizetype end = qMin<qsizetype>(bytes.size(), 8 + qsizetype(qMin<std::uint32_t>(riffLen, 0x7FFFFFF0u)));
    Walk w(bytes);
    if (!w.walk(12, end, 0, false))
        return fail(w.error);
    if (w.videoStream < 0 || !w.video.formatRead)
        return fail(QStringLiteral("The AVI file has no video stream."));
    const Stream &s = w.video;
    if (s.compression == 0)
        m_codec = QStringLiteral("DIB ");
    else if (s.compression == 1)
        m_codec = QStringLiteral("RLE8");
    else
        m_codec = fourcc(s.compression);
    if (s.compression > 1 || (s.compression == 1 && s.bitCount != 8)
        || (s.compression == 0 && s.bitCount != 8 && s.bitCount != 16 && s.bitCount != 24 && s.bitCount != 32))
        return fail(QStringLiteral("Unsupported AVI codec '%1'.").arg(m_codec));
    if (s.width <= 0 || s.height <= 0 || s.width > kMaxSide || s.height > kMaxSide)
        return fail(QStringLiteral("The AVI frame size is invalid."));
    // The sides are already capped at 4096, so this 64-bit product cannot overflow. At 640 by 480,
    // 218 chunks pass and 219 are refused.
    if (qint64(s.width) * s.height * 4 * w.frameChunks.size() > kMaxDecodedBytes)
        return fail(QStringLiteral("The AVI file is too large."));
    // Microseconds become whole milliseconds, so 33333 gives 33. Below 1000 the result would be 0,
    // so 100 is used instead; the longest delay is one minute.
    m_delayMs = w.usPerFrame >= 1000 ? int(qMin<std::uint32_t>(w.usPerFrame / 1000, 60000)) : 100;

    const int width = s.width, height = s.height;
    // Declared outside the loop because a run-length frame may store only its changes from the one
    // before.
    std::vector<std::uint8_t> indices(size_t(width) * size_t(height), 0);
    // Rows are padded to four bytes: 5 pixels at 24 bits are 15 bytes of data in a stride of 16.
    const qsizetype stride = ((qsizetype(width) * s.bitCount + 31) / 32) * 4;
    // The table may be shorter than 256 entries; an index past its end gives black.
    auto paletteColour = [&](std::uint8_t i) { return i < s.palette.size() ? s.palette[i] : qRgb(0, 0, 0); };
    for (const QByteArray &chunk : w.frameChunks) {
        if (chunk.isEmpty()) // a dropped frame repeats the last one
        {
            // An empty chunk before the first real frame has nothing to repeat and adds no frame.
            if (!m_frames.isEmpty())
                m_frames.append(m_frames.last());
            continue;
        }
        QImage image(width, height, QImage::Format_ARGB32);
        if (s.compression == 1) {
            if (!decodeRle8(chunk, indices, width, height))
                return fail(QStringLiteral("An RLE8 frame of the AVI file is damaged."));
            for (int y = 0; y < height; ++y) {
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(s.bottomUp ? height - 1 - y : y));
                for (int x = 0; x < width; ++x)
                    line[x] = paletteColour(indices[size_t(y) * size_t(width) + size_t(x)]);
            }
        } else {
            // Checked once for the whole frame, so the row reads below stay inside the chunk;
            // surplus bytes are ignored.
            if (chunk.size() < stride * height)
                return fail(QStringLiteral("A frame of the AVI file is shorter than its size."));
            const auto *data = reinterpret_cast<const unsigned char *>(chunk.constData());
            for (int y = 0; y < height; ++y) {
                const unsigned char *row = data + stride * y;
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(s.bottomUp ? height - 1 - y : y));
                for (int x = 0; x < width; ++x) {
                    switch (s.bitCount) {
                    case 8:
                        line[x] = paletteColour(row[x]);
                        break;
                    case 16: {
                        // Five bits per colour with red highest and the top bit ignored. Scaling
                        // by 255 / 31 maps 31 to 255 and 16 to 131.
                        const int v = row[2 * x] | row[2 * x + 1] << 8;
                        line[x] = qRgb(((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31);
                        break;
                    }
                    case 24:
                        line[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                        break;
                    default:
                        // The fourth byte is not taken as alpha; qRgb makes each pixel opaque.
                        line[x] = qRgb(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
                        break;
                    }
                }
            }
        }
        m_frames.append(image);
    }
    // Reached with no frames when there were no frame chunks or all of them were empty.
    if (m_frames.isEmpty())
        return fail(QStringLiteral("The AVI file holds no frames."));
    return true;
}
