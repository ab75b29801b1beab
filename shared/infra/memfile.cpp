#include "shared/infra/memfile.h"

#include <cstring>
#include <new>

namespace hs {

const char *FileException::what() const noexcept
{
    switch (m_cause) {
    case BadSeek:
        return "bad seek in file";
    case DiskFull:
        return "file cannot grow (disk full)";
    case InvalidFile:
        return "invalid file format";
    case EndOfFile:
        return "unexpected end of file";
    default:
        return "file error";
    }
}

} // namespace hs

HexStringFile::HexStringFile() { QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered); }

HexStringFile::~HexStringFile() = default;

void HexStringFile::SetFilePath(const QString &path) { m_path = path; }

bool HexStringFile::Open(const QString &path, std::uint32_t flags)
{
    m_path = path;
    m_flags = flags;
    return true;
}

std::unique_ptr<HexStringFile> HexStringFile::Duplicate() const
{
    auto copy = std::make_unique<HexStringFile>();
    copy->m_path = m_path;
    copy->m_flags = m_flags;
    if (m_capacity > 0) {
        copy->m_buffer.reset(new char[std::size_t(m_capacity)]);
        std::memcpy(copy->m_buffer.get(), m_buffer.get(), std::size_t(m_capacity));
    }
    copy->m_length = m_length;
    copy->m_capacity = m_capacity;
    // The position may lie past the length (a shorter SetLength does not
    // move it), which seek() refuses: the copy takes it as it stands.
    copy->m_position = m_position;
    copy->QIODevice::seek(m_position);
    return copy;
}

qint64 HexStringFile::Seek(qint64 offset, int origin)
{
    qint64 base = 0;
    switch (origin) {
    case 0:
        base = 0;
        break;
    case 1:
        base = m_position;
        break;
    case 2:
        base = m_length;
        break;
    default:
        throw hs::FileException(hs::FileException::BadSeek, m_path);
    }
    // Offsets are bounded by the 32-bit length, so this sum cannot overflow
    // for any offset that could be valid.
    if (offset > kMaxLength || offset < -kMaxLength)
        throw hs::FileException(hs::FileException::BadSeek, m_path);
    const qint64 target = base + offset;
    if (target < 0 || target > m_length)
        throw hs::FileException(hs::FileException::BadSeek, m_path);
    seek(target);
    return m_position;
}

bool HexStringFile::grow(qint64 newCapacity)
{
    if (newCapacity <= m_capacity)
        return true;
    if (newCapacity > kMaxLength)
        return false;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[std::size_t(newCapacity)]);
    if (!buffer)
        return false;
    if (m_capacity > 0)
        std::memcpy(buffer.get(), m_buffer.get(), std::size_t(m_capacity));
    // New room is zeroed so that no stale heap bytes can ever be read back.
    std::memset(buffer.get() + m_capacity, 0, std::size_t(newCapacity - m_capacity));
    m_buffer = std::move(buffer);
    m_capacity = newCapacity;
    return true;
}

void HexStringFile::SetLength(qint64 n)
{
    if (n < 0 || !grow(n))
        throw hs::FileException(hs::FileException::DiskFull, m_path);
    m_length = n;
}

qint64 HexStringFile::Read(void *destination, qint64 count)
{
    if (count <= 0 || m_position >= m_length)
        return 0;
    const qint64 n = std::min(count, m_length - m_position);
    std::memcpy(destination, m_buffer.get() + m_position, std::size_t(n));
    seek(m_position + n);
    return n;
}

bool HexStringFile::writeBytes(const char *source, qint64 count)
{
    if (count < 0)
        return true;
    // Even an empty write makes the length the larger of length and
    // position (the position may lie past a length SetLength shortened; the
    // buffer never shrinks, so the bytes up to the position are there).
    if (count == 0) {
        m_length = std::max(m_length, m_position);
        return true;
    }
    if (count > kMaxLength - m_position)
        return false;
    if (m_position + count > m_capacity && !grow(std::min(kMaxLength, m_capacity + count + kGrowBy)))
        return false;
    std::memcpy(m_buffer.get() + m_position, source, std::size_t(count));
    m_position += count;
    m_length = std::max(m_length, m_position);
    return true;
}

void HexStringFile::Write(const void *source, qint64 count)
{
    const qint64 start = m_position;
    if (!writeBytes(static_cast<const char *>(source), count))
        throw hs::FileException(hs::FileException::DiskFull, m_path);
    // Keep the QIODevice position in step.
    m_position = start;
    seek(start + std::max<qint64>(count, 0));
}

QByteArray HexStringFile::data() const { return QByteArray(m_buffer.get(), m_length); }

bool HexStringFile::seek(qint64 pos)
{
    if (pos < 0 || pos > m_length)
        return false;
    m_position = pos;
    return QIODevice::seek(pos);
}

qint64 HexStringFile::readData(char *data, qint64 maxSize)
{
    // QIODevice keeps the same position as ours (random access, unbuffered).
    if (maxSize <= 0 || m_position >= m_length)
        return 0;
    const qint64 n = std::min(maxSize, m_length - m_position);
    std::memcpy(data, m_buffer.get() + m_position, std::size_t(n));
    m_position += n;
    return n;
}

qint64 HexStringFile::writeData(const char *data, qint64 maxSize)
{
    if (!writeBytes(data, maxSize))
        return -1;
    return maxSize;
}
