/*
 * Encodes and decodes the archive format over either a byte array or a QIODevice. Whatever the
 * writer emits ends in writeRaw, which alone records a failed write and drops everything after it.
 * The reader fetches bytes through take, except for the shared and view shortcuts, which advance
 * m_pos themselves; a device keeps its own position and leaves m_pos unused. Strings and counts
 * are built from these primitives: readString gets a length from readLength, checks it, fetches
 * the bytes and then decodes them. The first error sticks, so a caller may run a series of calls
 * and look at ok() once.
 */
#include "shared/infra/archive.h"

#include "platform/text.h"

#include <QIODevice>
#include <QtEndian>

#include <cstring>

namespace hs {

ArchiveWriter::ArchiveWriter(QByteArray *buffer) : m_buffer(buffer) {}

ArchiveWriter::ArchiveWriter(QIODevice *device) : m_device(device) {}

void ArchiveWriter::writeRaw(const char *data, qint64 size)
{
    // A size of zero or less writes nothing and is no error, so empty strings and blocks need no
    // special case in the callers.
    if (m_status != ArchiveStatus::Ok || size <= 0)
        return;
    if (m_buffer) {
        m_buffer->append(data, size);
        return;
    }
    // A short write counts as a failure too, although the bytes the device did accept stay in it.
    // A writer built on a null pointer also ends here.
    if (!m_device || m_device->write(data, size) != size)
        m_status = ArchiveStatus::WriteFailed;
}

void ArchiveWriter::writeUInt8(std::uint8_t v) { writeRaw(reinterpret_cast<const char *>(&v), 1); }

void ArchiveWriter::writeUInt16(std::uint16_t v)
{
    char b[2];
    qToLittleEndian(v, b);
    writeRaw(b, 2);
}

void ArchiveWriter::writeUInt32(std::uint32_t v)
{
    char b[4];
    qToLittleEndian(v, b);
    writeRaw(b, 4);
}

void ArchiveWriter::writeUInt64(std::uint64_t v)
{
    char b[8];
    qToLittleEndian(v, b);
    writeRaw(b, 8);
}

void ArchiveWriter::writeDouble(double v)
{
    // The bit pattern is copied unchanged, so special values such as NaN survive the round trip.
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    writeUInt64(bits);
}

void ArchiveWriter::writeBytes(const QByteArray &bytes) { writeRaw(bytes.constData(), bytes.size()); }

void ArchiveWriter::writeBlock(const QByteArray &bytes)
{
    writeUInt32(std::uint32_t(bytes.size()));
    writeBytes(bytes);
}

void ArchiveWriter::writeCount(std::uint64_t count)
{
    // 0xFFFF itself has to take the long form because it is the escape: 65534 is written as FE FF,
    // 65535 as FF FF FF FF 00 00.
    if (count < 0xFFFFu) {
        writeUInt16(std::uint16_t(count));
        return;
    }
    writeUInt16(0xFFFFu);
    if (count < 0xFFFFFFFFu) {
        writeUInt32(std::uint32_t(count));
        return;
    }
    writeUInt32(0xFFFFFFFFu);
    writeUInt64(count);
}

void ArchiveWriter::writeLength(std::uint64_t length)
{
    if (length < 0xFFu) {
        writeUInt8(std::uint8_t(length));
        return;
    }
    writeUInt8(0xFFu);
    // The bound is one lower than in writeCount because 0xFFFE in this place is the UTF-16 marker.
    // A length of 300 becomes FF 2C 01, while 65534 already needs the 32-bit form, FF FF FF FE FF
    // 00 00.
    if (length < 0xFFFEu) {
        writeUInt16(std::uint16_t(length));
        return;
    }
    writeUInt16(0xFFFFu);
    if (length < 0xFFFFFFFFu) {
        writeUInt32(std::uint32_t(length));
        return;
    }
    writeUInt32(0xFFFFFFFFu);
    writeUInt64(length);
}

void ArchiveWriter::writeString(const QString &text)
{
    // "AB" becomes FF FE FF 02 41 00 42 00: marker, two units, then the units. A character outside
    // the basic plane counts as two units.
    writeUInt8(0xFFu);
    writeUInt16(0xFFFEu);
    writeLength(std::uint64_t(text.size()));
    writeBytes(toUtf16Le(text));
}

void ArchiveWriter::writeAnsiString(const QString &text) { writeAnsiBytes(toCp1252(text)); }

void ArchiveWriter::writeAnsiBytes(const QByteArray &bytes)
{
    writeLength(std::uint64_t(bytes.size()));
    writeBytes(bytes);
}

ArchiveReader::ArchiveReader(const QByteArray &bytes) : m_bytes(bytes) {}

ArchiveReader::ArchiveReader(QIODevice *device) : m_device(device) {}

qint64 ArchiveReader::deviceRemaining() const
{
    // A sequential device has no end to measure against. Data that has not arrived yet therefore
    // makes a read fail as truncated instead of waiting for it.
    if (m_device->isSequential())
        return m_device->bytesAvailable();
    // The position may lie beyond the end, which counts as nothing left.
    return std::max<qint64>(0, m_device->size() - m_device->pos());
}

bool ArchiveReader::fail(ArchiveStatus status)
{
    // Later errors are only consequences of the first, so the first one is kept. The result is
    // false so that callers can return the call directly.
    if (m_status == ArchiveStatus::Ok)
        m_status = status;
    return false;
}

bool ArchiveReader::take(char *out, qint64 size)
{
    // The common case first: bytes in memory, enough of them.
    if (!m_device && m_status == ArchiveStatus::Ok && size > 0 && size <= m_bytes.size() - m_pos) {
        std::memcpy(out, m_bytes.constData() + m_pos, std::size_t(size));
        m_pos += size;
        return true;
    }
    if (m_status != ArchiveStatus::Ok)
        return false;
    if (size < 0)
        return fail(ArchiveStatus::BadData);
    // Tested before any byte is fetched, so a read that asks for too much leaves the position
    // where it was.
    if (size > remaining())
        return fail(ArchiveStatus::Truncated);
    if (size == 0)
        return true;
    if (!m_device) {
        std::memcpy(out, m_bytes.constData() + m_pos, std::size_t(size));
        m_pos += size;
        return true;
    }
    // A device can deliver less than it reported. The bytes it did deliver are then consumed, but
    // the error state stops further reads anyway.
    if (m_device->read(out, size) != size)
        return fail(ArchiveStatus::Truncated);
    return true;
}

bool ArchiveReader::readUInt8(std::uint8_t &v)
{
    char b;
    if (!take(&b, 1))
        return false;
    v = std::uint8_t(b);
    return true;
}

bool ArchiveReader::readUInt16(std::uint16_t &v)
{
    char b[2];
    if (!take(b, 2))
        return false;
    v = qFromLittleEndian<std::uint16_t>(b);
    return true;
}

bool ArchiveReader::readUInt32(std::uint32_t &v)
{
    char b[4];
    if (!take(b, 4))
        return false;
    v = qFromLittleEndian<std::uint32_t>(b);
    return true;
}

bool ArchiveReader::readUInt64(std::uint64_t &v)
{
    char b[8];
    if (!take(b, 8))
        return false;
    v = qFromLittleEndian<std::uint64_t>(b);
    return true;
}

bool ArchiveReader::readInt8(std::int8_t &v)
{
    std::uint8_t u;
    if (!readUInt8(u))
        return false;
    v = std::int8_t(u);
    return true;
}

bool ArchiveReader::readInt16(std::int16_t &v)
{
    std::uint16_t u;
    if (!readUInt16(u))
        return false;
    v = std::int16_t(u);
    return true;
}

bool ArchiveReader::readInt32(std::int32_t &v)
{
    std::uint32_t u;
    if (!readUInt32(u))
        return false;
    v = std::int32_t(u);
    return true;
}

bool ArchiveReader::readInt64(std::int64_t &v)
{
    std::uint64_t u;
    if (!readUInt64(u))
        return false;
    v = std::int64_t(u);
    return true;
}

bool ArchiveReader::readDouble(double &v)
{
    std::uint64_t bits;
    if (!readUInt64(bits))
        return false;
    std::memcpy(&v, &bits, sizeof v);
    return true;
}

bool ArchiveReader::readBool(bool &v)
{
    std::int32_t i;
    if (!readInt32(i))
        return false;
    // Any nonzero value reads as true, although the writer stores only 0 or 1.
    v = i != 0;
    return true;
}

bool ArchiveReader::readSharedBytes(QByteArray &bytes, qint64 size)
{
    // The header pointer is null when the array merely refers to foreign memory, as after
    // fromRawData. There is then nothing to hold a reference to, and the bytes must be copied.
    QByteArray::DataPointer &source = m_bytes.data_ptr();
    if (m_device || !source.d_ptr() || m_status != ArchiveStatus::Ok || size <= 0 || size > m_maxLength
        || size > remaining())
        return readBytes(bytes, size);
    // A slice of the source's buffer, holding one more reference to it.
    source.d_ptr()->ref();
    // The new array takes over the reference added above and releases it when it goes; without it
    // the buffer could be freed while still in use. The slice need not end in a null byte, so use
    // it with its size.
    bytes = QByteArray(QByteArray::DataPointer(source.d_ptr(), source.data() + m_pos, size));
    m_pos += size;
    return true;
}

bool ArchiveReader::readView(QByteArrayView &view, qint64 size)
{
    // Failing and empty requests take the copying path as well, so that readBytes alone decides
    // which error is set.
    if (m_device || m_status != ArchiveStatus::Ok || size <= 0 || size > m_maxLength || size > remaining()) {
        if (!readBytes(m_viewCopy, size))
            return false;
        view = m_viewCopy;
        return true;
    }
    view = QByteArrayView(m_bytes.constData() + m_pos, size);
    m_pos += size;
    return true;
}

bool ArchiveReader::readBytes(QByteArray &bytes, qint64 size)
{
    if (m_status != ArchiveStatus::Ok)
        return false;
    if (size < 0)
        return fail(ArchiveStatus::BadData);
    if (size > m_maxLength)
        return fail(ArchiveStatus::TooLarge);
    if (size > remaining())
        return fail(ArchiveStatus::Truncated);
    // Allocated only after all checks, and moved to the caller only when filled, so a failed read
    // leaves the caller's array unchanged.
    QByteArray out(size, Qt::Uninitialized);
    if (!take(out.data(), size))
        return false;
    bytes = std::move(out);
    return true;
}

bool ArchiveReader::readBlock(QByteArray &bytes)
{
    std::uint32_t size;
    if (!readUInt32(size))
        return false;
    return readBytes(bytes, qint64(size));
}

bool ArchiveReader::readCount(std::uint64_t &count)
{
    std::uint16_t w;
    if (!readUInt16(w))
        return false;
    std::uint64_t c = w;
    // Longer forms are accepted for small values too: FF FF 05 00 00 00 reads as 5.
    if (w == 0xFFFFu) {
        std::uint32_t d;
        if (!readUInt32(d))
            return false;
        c = d;
        if (d == 0xFFFFFFFFu && !readUInt64(c))
            return false;
    }
    if (c > std::uint64_t(m_maxLength))
        return fail(ArchiveStatus::TooLarge);
    count = c;
    return true;
}

bool ArchiveReader::readLength(std::uint64_t &length, bool &wide)
{
    wide = false;
    // A UTF-16 marker may appear once, before the length proper.
    for (int round = 0; round < 2; ++round) {
        std::uint8_t b;
        if (!readUInt8(b))
            return false;
        if (b < 0xFFu) {
            length = b;
            return true;
        }
        std::uint16_t w;
        if (!readUInt16(w))
            return false;
        // The marker is followed by a fresh length that starts again at its one-byte form, hence
        // the second round. In FF FE FF 02 the first round sets wide and the second returns 2.
        if (w == 0xFFFEu) {
            if (wide)
                return fail(ArchiveStatus::BadData);
            wide = true;
            continue;
        }
        if (w < 0xFFFFu) {
            length = w;
            return true;
        }
        std::uint32_t d;
        if (!readUInt32(d))
            return false;
        if (d < 0xFFFFFFFFu) {
            length = d;
            return true;
        }
        // No cap is applied to the length here; readString must check it before using it.
        return readUInt64(length);
    }
    return fail(ArchiveStatus::BadData);
}

bool ArchiveReader::readString(QString &text)
{
    std::uint64_t length;
    bool wide;
    if (!readLength(length, wide))
        return false;
    const std::uint64_t limit = std::uint64_t(m_maxLength);
    // The cap counts bytes, so a wide string may have half as many units: 33,554,432 with the
    // default of 64 MiB. Comparing with half the limit, rather than doubling the length, keeps a
    // huge length from wrapping round to a small one.
    if (length > limit || (wide && length > limit / 2))
        return fail(ArchiveStatus::TooLarge);
    const qint64 byteCount = qint64(wide ? length * 2 : length);
    QByteArray bytes;
    if (!readBytes(bytes, byteCount))
        return false;
    text = wide ? fromUtf16Le(bytes) : fromCp1252(bytes);
    return true;
}

QString ArchiveReader::errorString() const
{
    switch (m_status) {
    case ArchiveStatus::Ok:
        return QString();
    case ArchiveStatus::Truncated:
        return QStringLiteral("The archive ends before the data it announces.");
    case ArchiveStatus::TooLarge:
        return QStringLiteral("The archive announces a length larger than allowed.");
    case ArchiveStatus::BadData:
        return QStringLiteral("The archive holds a value its format does not allow.");
    case ArchiveStatus::WriteFailed:
        return QStringLiteral("The archive could not be written.");
    }
    return QString();
}

} // namespace hs
