/*
 * Turns log records into bytes and reads them back from a file that may end in a damaged record.
 * Writing and reading share one rule: a record's length must equal the header size plus its three
 * text lengths. One function checks a whole file by that rule from the headers alone. The reader
 * passes each call from next() through advance(), which checks a record, to fill(), which keeps it
 * whole in one buffer. Views point into that buffer, so the next call may move or overwrite what
 * they show.
 */
#include "shared/infra/vlg.h"

#include "platform/text.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace hs::vlg {

namespace {

// These helpers work on plain byte addresses because fields need not be aligned: an 8-bit text of
// 3 bytes makes the following record start at an odd offset.
void put16(char *p, std::uint16_t v) { qToLittleEndian(v, p); }
void put32(char *p, std::uint32_t v) { qToLittleEndian(v, p); }
std::uint16_t get16(const char *p) { return qFromLittleEndian<std::uint16_t>(p); }
std::uint32_t get32(const char *p) { return qFromLittleEndian<std::uint32_t>(p); }

// Reads until `size` bytes are in or the end of the file; the count read.
qint64 readFully(int fd, char *out, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        // read() may deliver less than asked for, so the loop goes on until the count is reached.
        // A result below `size` therefore means the end of the file.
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
    // The header starts uninitialized, so the writes below have to cover all 40 bytes without a
    // gap.
    QByteArray out(qsizetype(kHeaderSize), Qt::Uninitialized);
    char *p = out.data();
    // With texts of 2, 0 and 3 UTF-16 units the length is 40 + 4 + 0 + 6 = 50.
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
    // Added in 64 bits because three 31-bit lengths can exceed 32 bits: twice 0x7FFFFFFF plus 40
    // is 4294967334, which gives 0. Callers refuse lengths below the header size first, so 0 never
    // passes as a match.
    const std::uint64_t sum = std::uint64_t(kHeaderSize) + (get32(h + 28) & ~kWideFlag) + (get32(h + 32) & ~kWideFlag)
        + (get32(h + 36) & ~kWideFlag);
    return sum > 0xFFFFFFFFu ? 0 : std::uint32_t(sum);
}

// For a file of 130 bytes with records of 50 and 60 bytes the result is 110, as the last 20 bytes
// hold no full header. The descriptor's offset is moved and not put back. The reader's kMaxRecord
// limit does not apply here.
qint64 intactLength(int fd, qint64 fileSize)
{
    // Only the headers are read: the walk seeks over the texts, so a file of
    // any size is checked with one small buffer.
    qint64 pos = 0;
    char header[kHeaderSize];
    while (pos < fileSize) {
        if (fileSize - pos < qint64(kHeaderSize))
            break;
        // Needed in every round, since reading a header leaves the offset at the start of that
        // record's texts.
        if (::lseek(fd, pos, SEEK_SET) < 0)
            return -1;
        const qint64 n = readFully(fd, header, kHeaderSize);
        if (n < 0)
            return -1;
        if (n < qint64(kHeaderSize))
            break;
        const std::uint32_t length = get32(header);
        // The lower bound also guarantees progress: each accepted record moves `pos` on by at
        // least 40 bytes.
        if (length < kHeaderSize || length != impliedLength(header) || qint64(length) > fileSize - pos)
            break;
        pos += length;
    }
    return pos;
}

// ---- RecordView ----

void RecordView::readText(Text which, QString &out) const
{
    const std::uint32_t field = m_field[which];
    const qsizetype size = qsizetype(field & ~kWideFlag);
    if (!(field & kWideFlag)) {
        out = fromCp1252(m_text[which], size);
        return;
    }
    // UTF-16LE goes straight into the string's own storage (an odd last
    // byte is ignored); a string that is not shared keeps its capacity.
    const qsizetype units = size / 2;
    if (out.isDetached()) {
        if (out.size() != units)
            out.resize(units);
    } else
        out = units ? QString(units, Qt::Uninitialized) : QString();
    if (units)
        qFromLittleEndian<quint16>(m_text[which], units, out.data());
}

QString RecordView::text(Text which) const
{
    QString out;
    readText(which, out);
    return out;
}

// ---- Reader ----

Reader::Reader(const QString &path, std::size_t blockSize) : m_block(std::max<std::size_t>(blockSize, kHeaderSize))
{
    // A failed open is not reported here: m_fd stays -1, isOpen() is false and next() returns
    // Error.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd >= 0)
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

Reader::~Reader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// False has two meanings that advance() tells apart by m_eof: set, the file ended too early;
// clear, a read failed. Pointers into the buffer taken before the call may be stale after it.
bool Reader::fill(std::size_t need)
{
    // Keeps at least `need` bytes from m_pos in the buffer when the file has
    // them. The unread rest moves to the front and each read asks for all
    // the free room, so reads are of block size whatever the records are.
    if (m_end - m_pos >= need)
        return true;
    if (m_pos > 0) {
        std::memmove(m_buffer.get(), m_buffer.get() + m_pos, m_end - m_pos);
        m_end -= m_pos;
        m_pos = 0;
    }
    // After the move above, the unread bytes start at 0 and m_end is their count. The buffer grows
    // only for a record larger than it and keeps that size afterwards.
    if (need > m_capacity || !m_buffer) {
        const std::size_t capacity = std::max(need, m_block);
        std::unique_ptr<char[]> bigger(new char[capacity]);
        if (m_end)
            std::memcpy(bigger.get(), m_buffer.get(), m_end);
        m_buffer = std::move(bigger);
        m_capacity = capacity;
    }
    // With 30 unread bytes in a buffer of 100 and a need of 50, the first read asks for 70. Once
    // m_eof is set there are no more reads, so data appended later is not seen.
    while (!m_eof && m_end < need) {
        const ssize_t n = ::read(m_fd, m_buffer.get() + m_end, m_capacity - m_end);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            m_eof = true;
        m_end += std::size_t(n);
    }
    return m_end >= need;
}

// Position and offset move only for an accepted record. After damage, m_offset therefore still
// names the start of the bad record, and a further call reports it again.
Reader::State Reader::advance(const char **record)
{
    if (m_fd < 0)
        return State::Error;
    // A file that ends exactly between two records is a normal end; leftover bytes too few for a
    // header are damage.
    if (!fill(kHeaderSize)) {
        if (m_end == m_pos && m_eof)
            return State::End;
        if (!m_eof)
            return State::Error;
        m_damage = QStringLiteral("record header cut short (%1 bytes left)").arg(m_end - m_pos);
        return State::Damaged;
    }
    const char *h = m_buffer.get() + m_pos;
    const std::uint32_t length = get32(h);
    if (length < kHeaderSize || length != impliedLength(h)) {
        m_damage = QStringLiteral("record length %1 disagrees with its text lengths").arg(length);
        return State::Damaged;
    }
    // Checked before fill(), which would otherwise allocate a buffer of whatever size the header
    // claims.
    if (length > kMaxRecord) {
        m_damage = QStringLiteral("record length %1 is too large").arg(length);
        return State::Damaged;
    }
    // fill() may move the bytes or replace the buffer, so `h` must not be used after this; the
    // record's address is worked out again below.
    if (m_end - m_pos < length && !fill(length)) {
        if (!m_eof)
            return State::Error;
        m_damage = QStringLiteral("record of %1 bytes cut short (%2 bytes left)").arg(length).arg(m_end - m_pos);
        return State::Damaged;
    }
    *record = m_buffer.get() + m_pos;
    m_pos += length;
    m_offset += length;
    return State::Record;
}

Reader::State Reader::next(RecordView *view)
{
    const char *h = nullptr;
    const State state = advance(&h);
    if (state != State::Record || !view)
        return state;
    SYSTEMTIME &t = view->header.time;
    t.wYear = get16(h + 4);
    t.wMonth = get16(h + 6);
    t.wDayOfWeek = get16(h + 8);
    t.wDay = get16(h + 10);
    t.wHour = get16(h + 12);
    t.wMinute = get16(h + 14);
    t.wSecond = get16(h + 16);
    t.wMilliseconds = get16(h + 18);
    view->header.status = HRESULT(get32(h + 20));
    view->header.kind = get32(h + 24);
    // The lengths were checked against the record length, which lies
    // wholly in the buffer, so the three texts do too.
    const char *text = h + kHeaderSize;
    // The order of the texts matches the length fields and the Text enum. With lengths 4, 0 and 6
    // they start at offsets 40, 44 and 44. The field is stored with its flag bit, which readText()
    // needs to choose the decoding.
    for (int i = 0; i < 3; ++i) {
        const std::uint32_t field = get32(h + 28 + 4 * i);
        view->m_field[i] = field;
        view->m_text[i] = text;
        text += field & ~kWideFlag;
    }
    return state;
}

Reader::State Reader::next(Record *record)
{
    // The cast picks the view overload; a plain nullptr would fit both.
    if (!record)
        return next(static_cast<RecordView *>(nullptr));
    RecordView view;
    const State state = next(&view);
    // Returns before `record` is touched, so at the end or at damage it still holds the previous
    // record.
    if (state != State::Record)
        return state;
    record->header = view.header;
    view.readText(RecordView::Module, record->module);
    view.readText(RecordView::Function, record->function);
    view.readText(RecordView::Description, record->description);
    return state;
}

} // namespace hs::vlg
