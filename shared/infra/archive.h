#pragma once
// Reader and writer of the binary archive format that snapshots, export
// blocks, card files and clipboard data use. All integers are little-endian.
//
// Strings carry a length prefix with escapes:
//   length < 0xFF           1 byte
//   length < 0xFFFE         0xFF, then a 16-bit length
//   length < 0xFFFFFFFF     0xFF, 0xFFFF, then a 32-bit length
//   otherwise               0xFF, 0xFFFF, 0xFFFFFFFF, then a 64-bit length
// A UTF-16 string is announced by the bytes 0xFF 0xFE 0xFF (0xFF and the
// 16-bit marker 0xFFFE) before its length, which then counts UTF-16 units;
// without the marker the string is 8-bit text (Windows-1252).
// Counts are 16-bit with 0xFFFF escaping to 32-bit (and 0xFFFFFFFF to 64-bit).
//
// The reader never trusts its input: every length is checked against the
// bytes that remain and against a settable cap before anything is allocated.
// The first failure puts the reader in an error state; later reads fail at
// once and consume nothing. No exception leaves these classes.

#include <QByteArray>
#include <QString>

#include <cstdint>

class QIODevice;

namespace hs {

enum class ArchiveStatus {
    Ok,
    Truncated, // fewer bytes remain than the data announces
    TooLarge, // a length or count exceeds the reader's cap
    BadData, // a value the format does not allow
    WriteFailed, // the device refused bytes
};

class ArchiveWriter
{
public:
    // Appends to a byte array (not owned).
    explicit ArchiveWriter(QByteArray *buffer);
    // Writes at the device's position (not owned; must be open for writing).
    explicit ArchiveWriter(QIODevice *device);

    void writeUInt8(std::uint8_t v);
    void writeUInt16(std::uint16_t v);
    void writeUInt32(std::uint32_t v);
    void writeUInt64(std::uint64_t v);
    void writeInt8(std::int8_t v) { writeUInt8(std::uint8_t(v)); }
    void writeInt16(std::int16_t v) { writeUInt16(std::uint16_t(v)); }
    void writeInt32(std::int32_t v) { writeUInt32(std::uint32_t(v)); }
    void writeInt64(std::int64_t v) { writeUInt64(std::uint64_t(v)); }
    void writeDouble(double v);
    void writeBool(bool v) { writeInt32(v ? 1 : 0); }
    // Raw bytes, no prefix.
    void writeBytes(const QByteArray &bytes);
    void writeRaw(const char *data, qint64 size);
    // A block: 32-bit byte count, then the bytes.
    void writeBlock(const QByteArray &bytes);
    // A count with the 16-bit escapes.
    void writeCount(std::uint64_t count);
    // A string in the UTF-16 form (marker, length in units, UTF-16LE units).
    void writeString(const QString &text);
    // A string in the 8-bit form (Windows-1252).
    void writeAnsiString(const QString &text);
    void writeAnsiBytes(const QByteArray &bytes);

    ArchiveStatus status() const { return m_status; }
    bool ok() const { return m_status == ArchiveStatus::Ok; }

private:
    void writeLength(std::uint64_t length);

    QByteArray *m_buffer = nullptr;
    QIODevice *m_device = nullptr;
    ArchiveStatus m_status = ArchiveStatus::Ok;
};

class ArchiveReader
{
public:
    // The default cap on one string, block or count element total: 64 MiB.
    static constexpr qint64 kDefaultMaxLength = 64 * 1024 * 1024;

    // Reads from a copy of the bytes.
    explicit ArchiveReader(const QByteArray &bytes);
    // Reads from the device's position (not owned; must be open for reading).
    explicit ArchiveReader(QIODevice *device);

    // The largest string or block (in bytes) and the largest count accepted.
    void setMaxLength(qint64 bytes) { m_maxLength = bytes; }
    qint64 maxLength() const { return m_maxLength; }

    bool readUInt8(std::uint8_t &v);
    bool readUInt16(std::uint16_t &v);
    bool readUInt32(std::uint32_t &v);
    bool readUInt64(std::uint64_t &v);
    bool readInt8(std::int8_t &v);
    bool readInt16(std::int16_t &v);
    bool readInt32(std::int32_t &v);
    bool readInt64(std::int64_t &v);
    bool readDouble(double &v);
    bool readBool(bool &v);
    // Exactly size raw bytes.
    bool readBytes(QByteArray &bytes, qint64 size);
    // The same bytes, without a copy where the reader reads a byte array
    // that owns its buffer: the result shares that buffer (and keeps all of
    // it alive while it lives). Otherwise a copy, as readBytes.
    bool readSharedBytes(QByteArray &bytes, qint64 size);
    // The same bytes seen in place where the reader reads a byte array (the
    // view lives as long as the reader); otherwise through a copy that lives
    // until the next read.
    bool readView(QByteArrayView &view, qint64 size);
    // A block written by writeBlock.
    bool readBlock(QByteArray &bytes);
    // A count; also refused when above the cap, so callers may size lists by it.
    bool readCount(std::uint64_t &count);
    // A string of either form.
    bool readString(QString &text);

    // The bytes not yet read (for a sequential device: those available now).
    qint64 remaining() const { return m_device ? deviceRemaining() : m_bytes.size() - m_pos; }
    bool atEnd() const { return remaining() == 0; }
    ArchiveStatus status() const { return m_status; }
    bool ok() const { return m_status == ArchiveStatus::Ok; }
    // A readable description of the error state (empty when ok).
    QString errorString() const;

private:
    bool fail(ArchiveStatus status);
    qint64 deviceRemaining() const;
    bool take(char *out, qint64 size);
    bool readLength(std::uint64_t &length, bool &wide);

    QByteArray m_bytes;
    QByteArray m_viewCopy;
    qint64 m_pos = 0;
    QIODevice *m_device = nullptr;
    qint64 m_maxLength = kDefaultMaxLength;
    ArchiveStatus m_status = ArchiveStatus::Ok;
};

} // namespace hs
