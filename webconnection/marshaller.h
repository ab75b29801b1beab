#pragma once
// The value encoding of requests and replies: a sequence of units (a prefix
// byte 0x00 and the value's bytes, little-endian) with reply items opened by
// the marker byte 0x01 and an int32 tag. ArgumentMarshaller writes and reads
// it over two byte channels (the pipe ends of one exchange, or memory).
//
// Reading is tolerant at the end of an item: a read that meets the marker
// yields no value (returns false), leaves its target unchanged and keeps the
// marker for readItem. Counts the other side announces are capped, negative
// counts and odd string byte counts are refused, and strings, blobs and
// arrays take memory only as their bytes arrive.

#include "platform/com.h"

#include <QByteArray>

#include <cstdint>
#include <memory>

class ArrayValue;
class Record;

namespace hs::lathewire {

// The system error of a connection the peer closed while we wrote to it
// (reported as HRESULT_FROM_WIN32 of it, as callers expect).
constexpr DWORD kErrorBrokenPipe = 109;

// Limits on what a peer may announce.
inline constexpr std::uint32_t kMaxStringBytes = 64u << 20;
inline constexpr std::uint32_t kMaxBlobBytes = 512u << 20;
inline constexpr std::uint32_t kMaxArrayBytes = 256u << 20;
inline constexpr std::uint32_t kMaxArrayElements = 16u << 20;
inline constexpr int kMaxNesting = 32;

// A source and sink of bytes. readSome returns the bytes read (0 at the end,
// -1 on failure); writeSome the bytes written (-1 on failure).
class ByteChannel
{
public:
    virtual ~ByteChannel() = default;
    virtual qint64 readSome(void *buffer, size_t count) = 0;
    virtual qint64 writeSome(const void *bytes, size_t count) = 0;
};

// Bytes in memory: reads consume `input`, writes append to `output`.
class MemoryChannel final : public ByteChannel
{
public:
    MemoryChannel() = default;
    explicit MemoryChannel(QByteArray input) : m_input(std::move(input)) {}
    qint64 readSome(void *buffer, size_t count) override;
    qint64 writeSome(const void *bytes, size_t count) override;
    const QByteArray &output() const { return m_output; }
    qsizetype remaining() const { return m_input.size() - m_pos; }

private:
    QByteArray m_input;
    qsizetype m_pos = 0;
    QByteArray m_output;
};

// One end of a socket pair (stream). Reads are buffered; writes use
// MSG_NOSIGNAL, so a closed other end fails the write instead of raising a
// signal. The descriptor is owned and closed by the channel.
class SocketChannel final : public ByteChannel
{
public:
    explicit SocketChannel(int fd) : m_fd(fd) {}
    ~SocketChannel() override;
    SocketChannel(const SocketChannel &) = delete;
    SocketChannel &operator=(const SocketChannel &) = delete;

    qint64 readSome(void *buffer, size_t count) override;
    qint64 writeSome(const void *bytes, size_t count) override;
    // Ends the writing direction (the other side reads the end).
    void shutdownWrite();
    void close();
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    QByteArray m_buffer;
    qsizetype m_bufPos = 0;
};

// Creates a connected pair of stream sockets (close-on-exec).
bool makeSocketPair(int fds[2]);

// Gives interface pointers to the exchange (the operation request).
class InterfaceMarshaller
{
public:
    virtual ~InterfaceMarshaller() = default;
    virtual bool mvReadUnknown(class ArgumentMarshaller &m, ComPtr<IUnknown> *out) = 0;
    virtual void mvWriteUnknown(class ArgumentMarshaller &m, IUnknown *unknown) = 0;
};

class ArgumentMarshaller
{
public:
    ArgumentMarshaller(ByteChannel *read, ByteChannel *write, InterfaceMarshaller *interfaces = nullptr);
    virtual ~ArgumentMarshaller();
    ArgumentMarshaller(const ArgumentMarshaller &) = delete;
    ArgumentMarshaller &operator=(const ArgumentMarshaller &) = delete;

    // Primitives.
    void mvWriteUnit(const void *bytes, size_t count, bool raw = false);
    bool mbReadUnit(void *buffer, size_t count, bool raw = false);
    void mvWriteItem(std::int32_t tag);
    void mbReadItem(std::int32_t *tag);
    bool endFlag() const { return m_end; }
    InterfaceMarshaller *interfaces() const { return m_interfaces; }
    // Sends what is buffered for writing.
    void flush();

    // Plain values.
    void writeByte(std::uint8_t v) { mvWriteUnit(&v, 1); }
    void writeInt16(std::int16_t v);
    void writeInt32(std::int32_t v);
    void writeInt64(std::int64_t v);
    void writeDouble(double v);
    void writeGuid(const Guid &g);
    // A string: byte count and UTF-16LE units, up to the first NUL.
    void writeString(const BStr &s);
    void writeBlob(const QByteArray &bytes);
    void writeVariant(const Variant &v);
    // A safe array (null: element type 1). `elementType` 0 takes the array's.
    void writeSafeArray(const ArrayValue *array, VARTYPE elementType = 0);
    void writeRecord(const Record &record);
    void writeInterface(IUnknown *unknown);

    bool readByte(std::uint8_t *v) { return mbReadUnit(v, 1); }
    bool readInt16(std::int16_t *v);
    bool readInt32(std::int32_t *v);
    bool readInt64(std::int64_t *v);
    bool readDouble(double *v);
    bool readGuid(Guid *g);
    bool readString(BStr *s);
    bool readBlob(QByteArray *bytes);
    bool readVariant(Variant *v);
    // *array becomes null for a null array (and *isNull is set when given).
    bool readSafeArray(std::shared_ptr<ArrayValue> *array);
    // Fields read before a missing value stay set in *record.
    bool readRecord(Record *record);

private:
    void writeRecordArray(const ArrayValue &array);
    bool readRecordArray(std::shared_ptr<ArrayValue> *array);
    bool readCount(std::int32_t *count, std::uint32_t limit);
    // One unit of `count` bytes into a buffer that grows as they arrive.
    bool readGrowing(QByteArray *out, size_t count);
    void writeRaw(const void *bytes, size_t count);
    bool readRaw(void *buffer, size_t count);

    ByteChannel *m_read;
    ByteChannel *m_write;
    InterfaceMarshaller *m_interfaces;
    bool m_end = false;
    int m_depth = 0;
    QByteArray m_out;
};

// Throws a ComError with a new error object carrying the text.
[[noreturn]] void raise(HRESULT hr, const QString &text);

} // namespace hs::lathewire
