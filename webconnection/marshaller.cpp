/*
 * Turns COM values into a stream of prefixed units and back, over a socket pair or a buffer in
 * memory. On the way out, the typed writers lay values down as little-endian bytes and pass them
 * through mvWriteUnit to writeRaw, which gathers them in m_out; they reach the channel when the
 * buffer fills or flush() is called, so a writer must flush before it waits for an answer. On the
 * way in, composite readers call the simpler ones, and a false result travels up through them once
 * an item marker sets m_end. After that reads yield nothing until mbReadItem clears the flag and
 * takes the next tag. Broken channels and malformed data throw a ComError through raise() instead.
 */
#include "webconnection/marshaller.h"

#include "platform/comvalue.h"
#include "platform/hresult.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace hs::lathewire {

namespace {

constexpr std::uint8_t kUnitPrefix = 0x00;
constexpr std::uint8_t kItemMarker = 0x01;
// Reported through readRaw when the channel ends or fails in the middle of a read.
constexpr DWORD kErrorHandleEof = 38;
// Also the size of the socket read buffer, and the size from which reads and writes may bypass the
// buffers.
constexpr size_t kWriteBuffer = 64 * 1024;
// Bytes of one value read at a time.
constexpr size_t kReadStep = 1024 * 1024;

QString invalidResponse() { return QStringLiteral("An invalid response was returned."); }

// Decides which variants travel as one 16-byte unit. The list must match the cases of
// variantFromHead: a type added only here would be written without complaint and then refused by
// the reader. Types with VT_BYREF or VT_ARRAY set fall to the default.
bool isFixedVariantType(VARTYPE vt)
{
    switch (vt) {
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_ERROR:
    case VT_BOOL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_INT:
    case VT_UINT:
        return true;
    default:
        return false;
    }
}

// The 16 bytes of a fixed-size VARIANT as they lie in memory: vt, three
// reserved words and the 8-byte value slot.
void variantHead(const Variant &v, std::uint8_t out[16])
{
    // Zeroing first gives the reserved words and the unused end of the slot a fixed content. A
    // VT_I2 of -2, with an element size of 2, becomes 02 00, six zero bytes, FE FF, six zero
    // bytes.
    std::memset(out, 0, 16);
    const VARTYPE vt = v.vt();
    out[0] = std::uint8_t(vt & 0xFF);
    out[1] = std::uint8_t(vt >> 8);
    std::uint8_t *slot = out + 8;
    // The value is fetched as a double, so it has to be narrowed before copying: the slot of a
    // VT_R4 holds a 4-byte float, and the first four bytes of the double would be a different
    // number.
    if (vt == VT_R4) {
        double d = 0;
        v.toDouble(&d);
        const float f = float(d);
        std::memcpy(slot, &f, 4);
        return;
    }
    if (vt == VT_R8 || vt == VT_DATE) {
        double d = 0;
        v.toDouble(&d);
        std::memcpy(slot, &d, 8);
        return;
    }
    // The remaining types are integers of some width. Shifting takes the lowest byte first, and
    // the element size cuts the 64-bit value down to the bytes the type owns.
    std::int64_t raw = 0;
    v.rawInteger(&raw);
    const std::uint32_t size = ArrayValue::fixedElementSize(vt);
    for (std::uint32_t i = 0; i < size; ++i)
        slot[i] = std::uint8_t(std::uint64_t(raw) >> (8 * i));
}

// Copies instead of casting the pointer, because the bytes need not be aligned for T. It does not
// swap bytes, so it relies on a little-endian host, as the string code does.
template <typename T> T loadLe(const std::uint8_t *p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// A Variant from the 16 bytes of a fixed-size VARIANT; the type inside them
// counts. False when it is not a fixed-size type.
bool variantFromHead(const std::uint8_t head[16], Variant *out)
{
    // Low byte first, as variantHead stores it: 0B 00 gives 11, which is VT_BOOL. The bytes after
    // the type up to offset 8 are ignored.
    const VARTYPE vt = VARTYPE(head[0] | (head[1] << 8));
    const std::uint8_t *slot = head + 8;
    switch (vt) {
    case VT_I1:
        *out = Variant::fromI1(std::int8_t(slot[0]));
        return true;
    case VT_UI1:
        *out = Variant::fromUI1(slot[0]);
        return true;
    case VT_I2:
        *out = Variant::fromI2(loadLe<std::int16_t>(slot));
        return true;
    case VT_UI2:
        *out = Variant::fromUI2(loadLe<std::uint16_t>(slot));
        return true;
    case VT_BOOL:
        *out = Variant::fromBool(loadLe<std::int16_t>(slot) != 0);
        return true;
    case VT_I4:
        *out = Variant::fromI4(loadLe<std::int32_t>(slot));
        return true;
    case VT_UI4:
        *out = Variant::fromUI4(loadLe<std::uint32_t>(slot));
        return true;
    case VT_INT:
        *out = Variant::fromInt(loadLe<std::int32_t>(slot));
        return true;
    case VT_UINT:
        *out = Variant::fromUInt(loadLe<std::uint32_t>(slot));
        return true;
    case VT_ERROR:
        *out = Variant::fromError(loadLe<std::int32_t>(slot));
        return true;
    case VT_R4:
        *out = Variant::fromR4(loadLe<float>(slot));
        return true;
    case VT_R8:
        *out = Variant::fromR8(loadLe<double>(slot));
        return true;
    case VT_DATE:
        *out = Variant::fromDate(loadLe<double>(slot));
        return true;
    case VT_CY:
        *out = Variant::fromCy(loadLe<std::int64_t>(slot));
        return true;
    case VT_I8:
        *out = Variant::fromI8(loadLe<std::int64_t>(slot));
        return true;
    default:
        return false;
    }
}

// Keeps the nesting of variants in records in arrays bounded.
class DepthGuard
{
public:
    // Each guarded call on the stack takes one level of the marshaller's shared counter. A variant
    // holding a record takes two, so when records are nested in variants from level 1, the fields
    // of the sixteenth record would need level 33 and are refused.
    explicit DepthGuard(int &depth) : m_depth(depth)
    {
        if (++m_depth > kMaxNesting) {
            // The destructor does not run for an object whose constructor throws, so the level is
            // given back here. Otherwise the marshaller would keep a level too many after the
            // error.
            --m_depth;
            raise(E_INVALIDARG, invalidResponse());
        }
    }
    ~DepthGuard() { --m_depth; }

private:
    int &m_depth;
};

} // namespace

// Declared noreturn, which lets functions such as readSafeArray end in a call to it without
// returning a value.
void raise(HRESULT hr, const QString &text) { throw ComError(hr, text); }

// ---------------------------------------------------------------------------
// Channels

qint64 MemoryChannel::readSome(void *buffer, size_t count)
{
    // A request larger than what is left gets a short read, and an exhausted input gives 0, which
    // readRaw treats as the end of the stream.
    const qsizetype n = std::min<qsizetype>(qsizetype(count), remaining());
    if (n > 0)
        std::memcpy(buffer, m_input.constData() + m_pos, size_t(n));
    m_pos += n;
    return n;
}

qint64 MemoryChannel::writeSome(const void *bytes, size_t count)
{
    m_output.append(static_cast<const char *>(bytes), qsizetype(count));
    return qint64(count);
}

SocketChannel::~SocketChannel() { close(); }

// Can be called repeatedly: resetting m_fd to -1 keeps the destructor from closing the number a
// second time, when it may already belong to another descriptor. Bytes read into the buffer
// earlier can still be fetched afterwards.
void SocketChannel::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// Only the sending direction ends, so a reply can still be read. Bytes waiting in an
// ArgumentMarshaller are unknown to the channel and must be flushed before this call.
void SocketChannel::shutdownWrite()
{
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_WR);
}

qint64 SocketChannel::readSome(void *buffer, size_t count)
{
    // Buffered bytes go out first, even when the request is large enough for a direct read. That
    // keeps the stream in order, and the result may be shorter than count, so callers loop.
    if (m_bufPos < m_buffer.size()) {
        const qsizetype n = std::min<qsizetype>(qsizetype(count), m_buffer.size() - m_bufPos);
        std::memcpy(buffer, m_buffer.constData() + m_bufPos, size_t(n));
        m_bufPos += n;
        return n;
    }
    if (m_fd < 0)
        return -1;
    for (;;) {
        ssize_t n;
        // The buffer is used up at this point, so a large request can be received straight into
        // the caller's memory without an extra copy. Smaller ones fetch up to 64 KiB at once,
        // which spares a system call for each prefix byte.
        if (count >= kWriteBuffer) {
            n = ::recv(m_fd, buffer, count, 0);
        } else {
            m_buffer.resize(qsizetype(kWriteBuffer));
            n = ::recv(m_fd, m_buffer.data(), kWriteBuffer, 0);
            if (n > 0) {
                // Shrinks to the bytes that arrived. The nested call then finds them in the buffer
                // and returns at once, so the recursion is one level deep.
                m_buffer.resize(n);
                m_bufPos = 0;
                return readSome(buffer, count);
            }
            // Nothing arrived, but the buffer was resized to its full length. Left that way, the
            // next call would hand out its unfilled bytes as data.
            m_buffer.clear();
            m_bufPos = 0;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

// May send less than count. The loops in flush and writeRaw carry on with the rest.
qint64 SocketChannel::writeSome(const void *bytes, size_t count)
{
    if (m_fd < 0)
        return -1;
    for (;;) {
        const ssize_t n = ::send(m_fd, bytes, count, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

// Close-on-exec matters for the end of the stream: a copy of a descriptor inherited by another
// program would keep that end open, and the reader would go on waiting after this process closed
// its own.
bool makeSocketPair(int fds[2]) { return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0; }

// ---------------------------------------------------------------------------
// Primitives

ArgumentMarshaller::ArgumentMarshaller(ByteChannel *read, ByteChannel *write, InterfaceMarshaller *interfaces)
    : m_read(read)
    , m_write(write)
    , m_interfaces(interfaces)
{}

// Does not flush, so whatever is still in m_out is dropped here.
ArgumentMarshaller::~ArgumentMarshaller() = default;

void ArgumentMarshaller::flush()
{
    const char *p = m_out.constData();
    qsizetype left = m_out.size();
    while (left > 0) {
        // A marshaller without a write channel fails here only if there is something to send; with
        // an empty buffer flush does nothing.
        const qint64 n = m_write ? m_write->writeSome(p, size_t(left)) : -1;
        if (n <= 0) {
            // Drops the unsent bytes before throwing. Some of them may already have gone out, and
            // a later flush would send those again.
            m_out.clear();
            raise(HRESULT_FROM_WIN32(kErrorBrokenPipe), QStringLiteral("Failed to write arguments to server."));
        }
        p += n;
        left -= n;
    }
    m_out.clear();
}

void ArgumentMarshaller::writeRaw(const void *bytes, size_t count)
{
    if (!m_write)
        raise(E_POINTER, QStringLiteral("Failed to write arguments to server."));
    // With 65,000 bytes waiting, another 1,000 would pass 65,536, so the old bytes are flushed and
    // the new ones start an empty buffer. The flush must come before the direct write below, or a
    // large block would overtake the bytes written ahead of it.
    if (m_out.size() + qsizetype(count) > qsizetype(kWriteBuffer)) {
        flush();
        if (count >= kWriteBuffer) {
            const char *p = static_cast<const char *>(bytes);
            while (count > 0) {
                const qint64 n = m_write->writeSome(p, count);
                if (n <= 0)
                    raise(HRESULT_FROM_WIN32(kErrorBrokenPipe), QStringLiteral("Failed to write arguments to server."));
                p += n;
                count -= size_t(n);
            }
            return;
        }
    }
    m_out.append(static_cast<const char *>(bytes), qsizetype(count));
}

// Fills the whole buffer or throws; the return value is always true. A stream that ends inside a
// value is therefore an error, unlike an item marker, which makes the unit readers return false.
bool ArgumentMarshaller::readRaw(void *buffer, size_t count)
{
    auto *p = static_cast<char *>(buffer);
    while (count > 0) {
        const qint64 n = m_read ? m_read->readSome(p, count) : -1;
        if (n <= 0)
            raise(HRESULT_FROM_WIN32(kErrorHandleEof), QStringLiteral("Failed to read arguments from server."));
        p += n;
        count -= size_t(n);
    }
    return true;
}

// With raw set, the prefix is left out and the reader must ask for the same. An empty unit still
// writes its prefix, so the reader sees that a value was present.
void ArgumentMarshaller::mvWriteUnit(const void *bytes, size_t count, bool raw)
{
    if (!raw)
        writeRaw(&kUnitPrefix, 1);
    if (count)
        writeRaw(bytes, count);
}

bool ArgumentMarshaller::mbReadUnit(void *buffer, size_t count, bool raw)
{
    // Once a marker has been met, its byte is gone from the stream and the next byte belongs to
    // the tag. Reading on would take the tag for a value, so later calls, raw ones too, stop here
    // until mbReadItem.
    if (m_end)
        return false;
    if (!raw) {
        std::uint8_t prefix = 0;
        readRaw(&prefix, 1);
        if (prefix == kItemMarker) {
            m_end = true;
            return false;
        }
    }
    if (count)
        readRaw(buffer, count);
    return true;
}

// The tag is an ordinary unit behind the marker: tag 2 goes out as 01 00 02 00 00 00.
void ArgumentMarshaller::mvWriteItem(std::int32_t tag)
{
    writeRaw(&kItemMarker, 1);
    writeInt32(tag);
}

void ArgumentMarshaller::mbReadItem(std::int32_t *tag)
{
    // If a value read has already consumed the marker, only the tag is left to read. Otherwise the
    // marker must come next, so values of the current item that were not read make this fail
    // instead of being skipped.
    if (!m_end) {
        std::uint8_t marker = 0;
        readRaw(&marker, 1);
        if (marker != kItemMarker)
            raise(E_INVALIDARG, invalidResponse());
    }
    // Must be cleared before the tag is read, since readInt32 goes through mbReadUnit, which
    // returns false while the flag is set.
    m_end = false;
    std::int32_t value = 0;
    if (!readInt32(&value))
        raise(E_INVALIDARG, invalidResponse());
    *tag = value;
}

// ---------------------------------------------------------------------------
// Plain values

void ArgumentMarshaller::writeInt16(std::int16_t v)
{
    // Low byte first; with its prefix, -2 is sent as 00 FE FF.
    const std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(std::uint16_t(v) >> 8)};
    mvWriteUnit(b, 2);
}

void ArgumentMarshaller::writeInt32(std::int32_t v)
{
    std::uint8_t b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = std::uint8_t(std::uint32_t(v) >> (8 * i));
    mvWriteUnit(b, 4);
}

void ArgumentMarshaller::writeInt64(std::int64_t v)
{
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = std::uint8_t(std::uint64_t(v) >> (8 * i));
    mvWriteUnit(b, 8);
}

void ArgumentMarshaller::writeDouble(double v)
{
    // The bit pattern travels as a 64-bit integer, so NaN payloads and signed zeros are not
    // altered by a conversion.
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    writeInt64(std::int64_t(bits));
}

void ArgumentMarshaller::writeGuid(const Guid &g)
{
    std::uint8_t b[16];
    g.toBytes(b);
    mvWriteUnit(b, 16);
}

bool ArgumentMarshaller::readInt16(std::int16_t *v)
{
    std::uint8_t b[2];
    if (!mbReadUnit(b, 2))
        return false;
    *v = std::int16_t(b[0] | (b[1] << 8));
    return true;
}

bool ArgumentMarshaller::readInt32(std::int32_t *v)
{
    std::uint8_t b[4];
    if (!mbReadUnit(b, 4))
        return false;
    *v = std::int32_t(std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16)
                      | (std::uint32_t(b[3]) << 24));
    return true;
}

bool ArgumentMarshaller::readInt64(std::int64_t *v)
{
    std::uint8_t b[8];
    if (!mbReadUnit(b, 8))
        return false;
    // Starts from the last byte, which is the highest one, and shifts it up as the lower ones
    // follow.
    std::uint64_t u = 0;
    for (int i = 7; i >= 0; --i)
        u = (u << 8) | b[i];
    *v = std::int64_t(u);
    return true;
}

bool ArgumentMarshaller::readDouble(double *v)
{
    std::int64_t bits = 0;
    if (!readInt64(&bits))
        return false;
    std::memcpy(v, &bits, 8);
    return true;
}

bool ArgumentMarshaller::readGuid(Guid *g)
{
    std::uint8_t b[16];
    if (!mbReadUnit(b, 16))
        return false;
    *g = Guid::fromBytes(b);
    return true;
}

bool ArgumentMarshaller::readCount(std::int32_t *count, std::uint32_t limit)
{
    std::int32_t n = 0;
    if (!readInt32(&n))
        return false;
    // The negative test comes before the cast to unsigned. A count equal to the limit is still
    // accepted.
    if (n < 0 || std::uint32_t(n) > limit)
        raise(E_INVALIDARG, invalidResponse());
    *count = n;
    return true;
}

void ArgumentMarshaller::writeString(const BStr &s)
{
    QString text = s.toString();
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    // The limit is in bytes and the length in 16-bit units, so up to 33,554,432 units pass. This
    // is the same bound readString applies, and it keeps the doubled size within an int32.
    if (text.size() > qsizetype(kMaxStringBytes / 2))
        raise(E_INVALIDARG, QStringLiteral("Failed to write arguments to server."));
    writeInt32(std::int32_t(text.size() * 2));
    // UTF-16LE: QString holds UTF-16 in host order, little-endian here.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    // The count and the text are two units: "Hi" is sent as 00 04 00 00 00, then 00 48 00 69 00.
    // An empty string still sends the prefix of its second unit, which readGrowing expects.
    mvWriteUnit(text.utf16(), size_t(text.size()) * 2);
}

bool ArgumentMarshaller::readGrowing(QByteArray *out, size_t count)
{
    if (m_end)
        return false;
    std::uint8_t prefix = 0;
    readRaw(&prefix, 1);
    if (prefix == kItemMarker) {
        m_end = true;
        return false;
    }
    // The buffer grows with the bytes that arrive, never ahead of them: a
    // count announced by the other side costs nothing until it is sent.
    QByteArray data;
    size_t have = 0;
    while (have < count) {
        const size_t step = std::min(count - have, kReadStep);
        // Doubling keeps the number of copies low while the size stays tied to what has arrived.
        // For 5 MiB the requested capacities are 1, 2, 4 and then 5 MiB, the last one cut to
        // count.
        if (size_t(data.capacity()) < have + step)
            data.reserve(qsizetype(std::min(count, std::max(have + step, size_t(data.capacity()) * 2))));
        data.resize(qsizetype(have + step));
        readRaw(data.data() + have, step);
        have += step;
    }
    *out = std::move(data);
    return true;
}

bool ArgumentMarshaller::readString(BStr *s)
{
    std::int32_t count = 0;
    if (!readCount(&count, kMaxStringBytes))
        return false;
    // UTF-16 units are two bytes long, so an odd count cannot describe a string.
    if (count % 2)
        raise(E_INVALIDARG, invalidResponse());
    QByteArray bytes;
    // The marker may also stand between the count and the bytes. The string is then missing and
    // the target stays as it was.
    if (!readGrowing(&bytes, size_t(count)))
        return false;
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    *s = BStr(QString(reinterpret_cast<const QChar *>(bytes.constData()), count / 2));
    return true;
}

void ArgumentMarshaller::writeBlob(const QByteArray &bytes)
{
    writeInt32(std::int32_t(bytes.size()));
    mvWriteUnit(bytes.constData(), size_t(bytes.size()));
}

bool ArgumentMarshaller::readBlob(QByteArray *bytes)
{
    std::int32_t count = 0;
    if (!readCount(&count, kMaxBlobBytes))
        return false;
    return readGrowing(bytes, size_t(count));
}

// ---------------------------------------------------------------------------
// Variants

void ArgumentMarshaller::writeVariant(const Variant &v)
{
    // Fields of records are variants too, so this function and writeRecord can call each other.
    // The guard ends that recursion with an error.
    DepthGuard depth(m_depth);
    const VARTYPE vt = v.vt();
    const auto unsupported = [] { raise(E_INVALIDARG, QStringLiteral("Tried to write variant of unsupported type")); };
    if ((vt & VT_ARRAY) && !(vt & VT_BYREF)) {
        const VARTYPE element = VARTYPE(vt & ~VT_ARRAY);
        ArrayValue array;
        const bool has = v.toArray(&array);
        // The type is sent twice, here with the array flag and again as the element type by
        // writeSafeArray. An array of VT_I4 starts with 00 03 20 (0x2003) and then 00 03 00. If
        // the variant yields no array, a null array follows the tag.
        writeInt16(std::int16_t(vt));
        writeSafeArray(has ? &array : nullptr, element);
        return;
    }
    if (vt == VT_EMPTY || vt == VT_NULL) {
        writeInt16(std::int16_t(vt));
    } else if (isFixedVariantType(vt)) {
        writeInt16(std::int16_t(vt));
        std::uint8_t head[16];
        variantHead(v, head);
        mvWriteUnit(head, 16);
    } else if (vt == VT_BSTR) {
        BStr s;
        v.toBStr(&s);
        writeInt16(std::int16_t(vt));
        writeString(s);
    } else if (vt == VT_UNKNOWN) {
        ComPtr<IUnknown> unknown;
        v.toUnknown(&unknown);
        writeInt16(std::int16_t(vt));
        writeInterface(unknown.get());
    } else if (vt == VT_RECORD) {
        Record record;
        // Checked before the tag is written, so a record without type info leaves no half-written
        // value in the stream.
        if (!v.toRecord(&record) || !record.info())
            raise(E_INVALIDARG, QStringLiteral("Failed to get type info from VT_RECORD variant."));
        writeInt16(std::int16_t(vt));
        writeRecord(record);
    } else {
        unsupported();
    }
}

bool ArgumentMarshaller::readVariant(Variant *out)
{
    DepthGuard depth(m_depth);
    std::int16_t tag = 0;
    if (!readInt16(&tag))
        return false;
    const VARTYPE vt = VARTYPE(tag);
    Variant v;
    bool complete = true;
    if ((vt & VT_ARRAY) && !(vt & VT_BYREF)) {
        std::shared_ptr<ArrayValue> array;
        complete = readSafeArray(&array);
        // For an array that is present, the element type comes from the inner tag. The outer one
        // is needed only for a null array, whose inner tag carries no element type.
        if (complete)
            v = array ? Variant::fromArray(*array) : Variant::fromNullArray(VARTYPE(vt & ~VT_ARRAY));
    } else if (vt == VT_EMPTY) {
    } else if (vt == VT_NULL) {
        v = Variant::null();
    } else if (isFixedVariantType(vt)) {
        std::uint8_t head[16];
        complete = mbReadUnit(head, 16);
        // The tag chose this branch, but the type inside the 16 bytes decides the value, so it has
        // to be checked separately.
        if (complete && !variantFromHead(head, &v))
            raise(E_INVALIDARG, QStringLiteral("Tried to write variant of unsupported type"));
    } else if (vt == VT_BSTR) {
        BStr s;
        complete = readString(&s);
        v = Variant::fromBStr(s);
    } else if (vt == VT_UNKNOWN) {
        if (!m_interfaces)
            raise(E_POINTER, QStringLiteral("Failed to marshall interface pointer in safe array."));
        ComPtr<IUnknown> unknown;
        complete = m_interfaces->mvReadUnknown(*this, &unknown);
        v = Variant::fromUnknown(unknown);
    } else if (vt == VT_RECORD) {
        Record record;
        complete = readRecord(&record);
        v = Variant::fromRecord(record);
    } else {
        raise(E_INVALIDARG, QStringLiteral("Tried to write variant of unsupported type"));
    }
    // The flag is tested as well because mvReadUnknown reads through this marshaller and could
    // meet the marker while still reporting success. *out is assigned only after this test.
    if (!complete || m_end)
        return false;
    *out = std::move(v);
    return true;
}

// ---------------------------------------------------------------------------
// Safe arrays

void ArgumentMarshaller::writeSafeArray(const ArrayValue *array, VARTYPE elementType)
{
    if (!array) {
        // Type 1 stands for a null array and ends the value; no count follows. An empty array, by
        // contrast, has its real type and a count of 0.
        writeInt16(1);
        return;
    }
    if (!elementType)
        elementType = array->elementType();
    if (!elementType)
        raise(E_INVALIDARG, QStringLiteral("Invalid SAFEARRAY in COM call"));
    if (array->dimensions() != 1)
        raise(E_INVALIDARG, QStringLiteral("We only support safe arrays with one dimension."));
    const std::uint32_t size = ArrayValue::fixedElementSize(elementType);
    const bool known = size || elementType == VT_BSTR || elementType == VT_RECORD;
    // A caller that names an element type must name the one the array has, because the reader
    // derives the size of each element from the tag written below.
    if (!known || array->elementType() != elementType)
        raise(E_INVALIDARG, QStringLiteral("The type of SAFEARRAY is not implemented!"));
    // Elements are taken at indexes 0 to count - 1: an array whose lower
    // bound is not 0 has no element 0 (checked before anything is written).
    if (array->lowerBound() != 0 && array->count() > 0) {
        if (size)
            raise(DISP_E_BADINDEX, QStringLiteral("Failed to get element in SAFEARRAY."));
        raise(E_INVALIDARG, QStringLiteral("The type of SAFEARRAY is not implemented!"));
    }
    if (elementType == VT_RECORD) {
        writeInt16(std::int16_t(elementType));
        writeRecordArray(*array);
        return;
    }
    writeInt16(std::int16_t(elementType));
    const size_t count = array->count();
    writeInt32(std::int32_t(count));
    if (size) {
        // Each element is a unit with its own prefix, so two VT_I2 values take 6 bytes after the
        // count. This lets the reader notice a marker between elements.
        for (size_t i = 0; i < count; ++i)
            mvWriteUnit(array->elementBytes(i), size);
    } else {
        for (const BStr &s : array->stringElements())
            writeString(s);
    }
}

bool ArgumentMarshaller::readSafeArray(std::shared_ptr<ArrayValue> *out)
{
    DepthGuard depth(m_depth);
    std::int16_t tag = 0;
    if (!readInt16(&tag))
        return false;
    const VARTYPE type = VARTYPE(tag);
    if (type == 1) {
        out->reset();
        return true;
    }
    if (type == VT_RECORD)
        return readRecordArray(out);
    const std::uint32_t size = ArrayValue::fixedElementSize(type);
    if (size) {
        std::int32_t count = 0;
        // The byte limit is turned into an element limit before any multiplication: 4-byte
        // elements allow a count of up to 67,108,864.
        if (!readCount(&count, kMaxArrayBytes / size))
            return false;
        // Elements are gathered as they arrive; the array is made once they
        // are all there.
        QByteArray elements;
        std::uint8_t element[16];
        for (std::int32_t i = 0; i < count; ++i) {
            if (!mbReadUnit(element, size))
                return false;
            elements.append(reinterpret_cast<const char *>(element), qsizetype(size));
        }
        auto array = std::make_shared<ArrayValue>(ArrayValue::fixed(type, size_t(count)));
        // An empty array has no element 0 to take the address of.
        if (count)
            std::memcpy(array->elementBytes(0), elements.constData(), size_t(elements.size()));
        *out = std::move(array);
        return true;
    }
    if (type == VT_BSTR) {
        std::int32_t count = 0;
        if (!readCount(&count, kMaxArrayElements))
            return false;
        std::vector<BStr> strings;
        // The count is only an announcement, so at most 4,096 entries are reserved ahead. A count
        // of 16,777,216 reserves no more than that, and the vector grows as strings arrive.
        strings.reserve(size_t(std::min(count, 4096)));
        for (std::int32_t i = 0; i < count; ++i) {
            BStr s;
            if (!readString(&s))
                return false;
            strings.push_back(std::move(s));
        }
        *out = std::make_shared<ArrayValue>(ArrayValue::strings(std::move(strings)));
        return true;
    }
    raise(E_INVALIDARG, QStringLiteral("The type of SAFEARRAY is not implemented!"));
}

// ---------------------------------------------------------------------------
// Records

void ArgumentMarshaller::writeRecord(const Record &record)
{
    DepthGuard depth(m_depth);
    const auto &info = record.info();
    if (!info)
        raise(E_INVALIDARG, QStringLiteral("Failed to get type info from VT_RECORD variant."));
    if (info->fields.empty())
        raise(E_INVALIDARG, QStringLiteral("Invalid UDT being marshalled."));
    writeGuid(info->library);
    writeGuid(info->guid);
    // Neither the number of fields nor their names are sent. The two ids identify the layout, and
    // both sides must know the same fields in the same order.
    for (size_t i = 0; i < record.fieldCount(); ++i)
        writeVariant(record.field(i));
}

bool ArgumentMarshaller::readRecord(Record *record)
{
    DepthGuard depth(m_depth);
    *record = Record();
    Guid library, guid;
    if (!readGuid(&library) || !readGuid(&guid))
        return false;
    std::shared_ptr<const RecordInfo> info;
    // The ids must resolve to a record type on this side. Without its field list there is no way
    // to tell where the record ends in the stream.
    const HRESULT hr = GetRecordInfoFromGuids(library, 1, 0, 9, guid, &info);
    if (FAILED(hr))
        raise(hr, QStringLiteral("Failed to create IRecordInfo interface."));
    if (info->fields.empty())
        raise(E_INVALIDARG, QStringLiteral("Invalid VT_RECORD variant being marshalled."));
    *record = Record(info);
    // Values are stored as they come, so when a later one is missing the caller gets false
    // together with the fields read so far. readRecordArray differs and gives out nothing in that
    // case.
    for (size_t i = 0; i < info->fields.size(); ++i) {
        Variant v;
        if (!readVariant(&v))
            return false;
        record->setField(i, std::move(v));
    }
    return true;
}

void ArgumentMarshaller::writeRecordArray(const ArrayValue &array)
{
    const auto &info = array.recordInfo();
    if (!info)
        raise(E_INVALIDARG, QStringLiteral("Failed to get record info from safe array."));
    writeGuid(info->library);
    writeGuid(info->guid);
    const size_t count = array.count();
    writeInt32(std::int32_t(count));
    // An empty array is complete after its ids and count, so a type without fields is accepted
    // here and refused only when there are elements.
    if (!count)
        return;
    if (info->fields.empty())
        raise(E_INVALIDARG, QStringLiteral("Invalid safearray being marshalled."));
    for (const Record &element : array.recordElements()) {
        // The same type may be described by two separate RecordInfo objects, so ids are compared
        // when the pointers differ. A foreign element would put a different run of fields into the
        // stream and shift whatever follows it.
        const bool sameType = element.info()
            && (element.info() == info
                || (element.info()->guid == info->guid && element.info()->library == info->library));
        if (!sameType || element.fieldCount() != info->fields.size())
            raise(E_INVALIDARG, QStringLiteral("Failed to get value from SAFEARRAY."));
        for (size_t f = 0; f < element.fieldCount(); ++f)
            writeVariant(element.field(f));
    }
}

// The element type tag has already been consumed by readSafeArray, so reading starts at the
// library id.
bool ArgumentMarshaller::readRecordArray(std::shared_ptr<ArrayValue> *out)
{
    Guid library, guid;
    if (!readGuid(&library) || !readGuid(&guid))
        return false;
    std::shared_ptr<const RecordInfo> info;
    const HRESULT hr = GetRecordInfoFromGuids(library, 1, 0, 9, guid, &info);
    if (FAILED(hr))
        raise(hr, QStringLiteral("Failed to create IRecordInfo for safe array."));
    std::int32_t count = 0;
    if (!readCount(&count, kMaxArrayElements))
        return false;
    std::vector<Record> elements;
    if (count > 0) {
        // Without fields an element would take no bytes, and a large announced count would build
        // elements without any data arriving.
        if (info->fields.empty())
            raise(E_INVALIDARG, QStringLiteral("Invalid safearray being marshalled."));
        elements.reserve(size_t(std::min(count, 4096)));
        for (std::int32_t i = 0; i < count; ++i) {
            Record element(info);
            for (size_t f = 0; f < info->fields.size(); ++f) {
                Variant v;
                if (!readVariant(&v))
                    return false; // a missing value discards the whole array
                element.setField(f, std::move(v));
            }
            elements.push_back(std::move(element));
        }
    }
    *out = std::make_shared<ArrayValue>(ArrayValue::records(info, std::move(elements)));
    return true;
}

void ArgumentMarshaller::writeInterface(IUnknown *unknown)
{
    if (!m_interfaces)
        raise(E_POINTER, QStringLiteral("Failed to marshall interface pointer in safe array."));
    // Passes this marshaller along so that the units written for the pointer land in the same
    // stream, right after the tag from writeVariant. A null pointer is handed on as it is.
    m_interfaces->mvWriteUnknown(*this, unknown);
}

} // namespace hs::lathewire
