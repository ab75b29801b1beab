#include "shared/infra/vlg.h"

#include "platform/text.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace hs::vlg {

namespace {

void put16(char *p, std::uint16_t v)
{
    qToLittleEndian(v, p);
}
void put32(char *p, std::uint32_t v)
{
    qToLittleEndian(v, p);
}
std::uint16_t get16(const char *p)
{
    return qFromLittleEndian<std::uint16_t>(p);
}
std::uint32_t get32(const char *p)
{
    return qFromLittleEndian<std::uint32_t>(p);
}

QString decodeText(const char *data, std::uint32_t field)
{
    const std::uint32_t size = field & ~kWideFlag;
    if (field & kWideFlag)
        return fromUtf16Le(data, qsizetype(size));
    return fromCp1252(data, qsizetype(size));
}

// Reads until `size` bytes are in or the end of the file; the count read.
qint64 readFully(int fd, char *out, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, std::size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

} // namespace

QByteArray encode(const RecordHeader &header, const QString &module, const QString &function,
                  const QString &description)
{
    const QByteArray m = toUtf16Le(module);
    const QByteArray f = toUtf16Le(function);
    const QByteArray d = toUtf16Le(description);
    QByteArray out(qsizetype(kHeaderSize), Qt::Uninitialized);
    char *p = out.data();
    put32(p, std::uint32_t(kHeaderSize + m.size() + f.size() + d.size()));
    const SYSTEMTIME &t = header.time;
    put16(p + 4, t.wYear);
    put16(p + 6, t.wMonth);
    put16(p + 8, t.wDayOfWeek);
    put16(p + 10, t.wDay);
    put16(p + 12, t.wHour);
    put16(p + 14, t.wMinute);
    put16(p + 16, t.wSecond);
    put16(p + 18, t.wMilliseconds);
    put32(p + 20, std::uint32_t(header.status));
    put32(p + 24, header.kind);
    put32(p + 28, std::uint32_t(m.size()) | kWideFlag);
    put32(p + 32, std::uint32_t(f.size()) | kWideFlag);
    put32(p + 36, std::uint32_t(d.size()) | kWideFlag);
    out += m;
    out += f;
    out += d;
    return out;
}

std::uint32_t impliedLength(const char *h)
{
    const std::uint64_t sum = std::uint64_t(kHeaderSize) + (get32(h + 28) & ~kWideFlag)
                              + (get32(h + 32) & ~kWideFlag) + (get32(h + 36) & ~kWideFlag);
    return sum > 0xFFFFFFFFu ? 0 : std::uint32_t(sum);
}

qint64 intactLength(int fd, qint64 fileSize)
{
    // Only the headers are read: the walk seeks over the texts, so a file of
    // any size is checked with one small buffer.
    qint64 pos = 0;
    char header[kHeaderSize];
    while (pos < fileSize) {
        if (fileSize - pos < qint64(kHeaderSize))
            break;
        if (::lseek(fd, pos, SEEK_SET) < 0)
            return -1;
        const qint64 n = readFully(fd, header, kHeaderSize);
        if (n < 0)
            return -1;
        if (n < qint64(kHeaderSize))
            break;
        const std::uint32_t length = get32(header);
        if (length < kHeaderSize || length != impliedLength(header) || qint64(length) > fileSize - pos)
            break;
        pos += length;
    }
    return pos;
}

Reader::Reader(const QString &path)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
}

Reader::~Reader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Reader::fill(std::size_t need)
{
    // Keeps at least `need` bytes from m_bufferPos in the buffer when the
    // file has them; reads in chunks of 256 KiB.
    constexpr qsizetype kChunk = 256 * 1024;
    if (m_buffer.size() - m_bufferPos >= qsizetype(need))
        return true;
    if (m_bufferPos > 0) {
        m_buffer.remove(0, m_bufferPos);
        m_bufferPos = 0;
    }
    while (!m_eof && m_buffer.size() < qsizetype(need)) {
        const qsizetype want = std::max<qsizetype>(kChunk, qsizetype(need) - m_buffer.size());
        const qsizetype old = m_buffer.size();
        m_buffer.resize(old + want);
        const qint64 n = readFully(m_fd, m_buffer.data() + old, want);
        if (n < 0) {
            m_buffer.resize(old);
            return false;
        }
        m_buffer.resize(old + n);
        if (n < want)
            m_eof = true;
    }
    return m_buffer.size() >= qsizetype(need);
}

Reader::State Reader::next(Record *record)
{
    if (m_fd < 0)
        return State::Error;
    if (!fill(kHeaderSize)) {
        if (m_buffer.size() - m_bufferPos == 0 && m_eof)
            return State::End;
        if (!m_eof)
            return State::Error;
        m_damage = QStringLiteral("record header cut short (%1 bytes left)").arg(m_buffer.size() - m_bufferPos);
        return State::Damaged;
    }
    const char *h = m_buffer.constData() + m_bufferPos;
    const std::uint32_t length = get32(h);
    if (length < kHeaderSize || length != impliedLength(h)) {
        m_damage = QStringLiteral("record length %1 disagrees with its text lengths").arg(length);
        return State::Damaged;
    }
    if (length > kMaxRecord) {
        m_damage = QStringLiteral("record length %1 is too large").arg(length);
        return State::Damaged;
    }
    if (!fill(length)) {
        if (!m_eof)
            return State::Error;
        m_damage = QStringLiteral("record of %1 bytes cut short (%2 bytes left)")
                       .arg(length)
                       .arg(m_buffer.size() - m_bufferPos);
        return State::Damaged;
    }
    h = m_buffer.constData() + m_bufferPos;
    if (record) {
        SYSTEMTIME &t = record->header.time;
        t.wYear = get16(h + 4);
        t.wMonth = get16(h + 6);
        t.wDayOfWeek = get16(h + 8);
        t.wDay = get16(h + 10);
        t.wHour = get16(h + 12);
        t.wMinute = get16(h + 14);
        t.wSecond = get16(h + 16);
        t.wMilliseconds = get16(h + 18);
        record->header.status = HRESULT(get32(h + 20));
        record->header.kind = get32(h + 24);
        const std::uint32_t fm = get32(h + 28), ff = get32(h + 32), fd = get32(h + 36);
        const char *text = h + kHeaderSize;
        record->module = decodeText(text, fm);
        text += fm & ~kWideFlag;
        record->function = decodeText(text, ff);
        text += ff & ~kWideFlag;
        record->description = decodeText(text, fd);
    }
    m_bufferPos += length;
    m_offset += length;
    return State::Record;
}

} // namespace hs::vlg
