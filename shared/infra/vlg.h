#pragma once
// The local log file format (".vlg"): a plain sequence of records, no file
// header, all integers little-endian.
//
//   0  4  record length: 40 plus the three text byte counts
//   4 16  local time (SYSTEMTIME: year, month, day of week, day, hour,
//         minute, second, milliseconds; 16 bits each)
//  20  4  status code (HRESULT)
//  24  4  kind: 0x2000 error, 0x1000 warning, neither information
//  28  4  module text byte count; bit 31 set = UTF-16LE, clear = 8-bit text
//  32  4  function text byte count, same rule
//  36  4  description text byte count, same rule
//  40     module, function and description texts, no terminators
//
// The writer always writes UTF-16LE (bit 31 set, also for empty texts);
// readers accept 8-bit (Windows-1252) texts too.

#include "platform/hresult.h"
#include "platform/systime.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace hs::vlg {

inline constexpr std::uint32_t kHeaderSize = 40;
inline constexpr std::uint32_t kWideFlag = 0x80000000u;
inline constexpr std::uint32_t kKindError = 0x2000u;
inline constexpr std::uint32_t kKindWarning = 0x1000u;
inline constexpr std::uint32_t kKindInformation = 0;

// The caller's part of a record header: time, status code and kind.
struct RecordHeader
{
    SYSTEMTIME time;
    HRESULT status = 0;
    std::uint32_t kind = kKindError;
};

struct Record
{
    RecordHeader header;
    QString module;
    QString function;
    QString description;
};

// The bytes of one record with UTF-16LE texts.
QByteArray encode(const RecordHeader &header, const QString &module, const QString &function,
                  const QString &description);

// The record length that the three length fields imply (flag bits removed),
// or 0 when it does not fit in 32 bits.
std::uint32_t impliedLength(const char *header40);

// Walks the records of an open file from its start with a fixed buffer and
// returns the byte count of the intact prefix: a record is intact when its
// header lies inside the file, its length equals 40 plus its three text
// lengths and it ends inside the file. -1 when the file cannot be read.
qint64 intactLength(int fd, qint64 fileSize);

// One record as it lies in the reader's buffer: the header is decoded, the
// texts are decoded only when asked for. Valid until the reader's next call.
class RecordView
{
public:
    enum Text { Module = 0, Function = 1, Description = 2 };

    RecordHeader header;

    // The byte count of a text (flag bit removed) and whether it is UTF-16LE.
    std::uint32_t textBytes(Text which) const { return m_field[which] & ~kWideFlag; }
    bool isWide(Text which) const { return (m_field[which] & kWideFlag) != 0; }
    QString text(Text which) const;
    // Decodes a text into `out`, reusing its storage when it is not shared.
    void readText(Text which, QString &out) const;

    QString module() const { return text(Module); }
    QString function() const { return text(Function); }
    QString description() const { return text(Description); }

private:
    friend class Reader;
    const char *m_text[3] = {nullptr, nullptr, nullptr};
    std::uint32_t m_field[3] = {kWideFlag, kWideFlag, kWideFlag};
};

// Streams the records of a file. next() gives one record after the other;
// at a record that is cut or inconsistent it stops and reports the damage.
// The file is read in large blocks into one buffer that is reused, so a
// record costs no allocation of its own; a Record handed in again keeps the
// storage of its texts.
class Reader
{
public:
    enum class State { Record, End, Damaged, Error };

    // The largest record the reader accepts (larger ones count as damage).
    static constexpr std::uint32_t kMaxRecord = 64u * 1024 * 1024;
    static constexpr std::size_t kDefaultBlock = 1024 * 1024;

    // `blockSize` is the size of one read from the file (at least the size
    // of a record header).
    explicit Reader(const QString &path, std::size_t blockSize = kDefaultBlock);
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // The next record with all three texts decoded; null skips the record.
    State next(Record *record);
    // The next record, its texts left in the buffer until asked for.
    State next(RecordView *view);
    // The offset of the damaged record and why it is damaged.
    qint64 damageOffset() const { return m_offset; }
    QString damageText() const { return m_damage; }

private:
    bool fill(std::size_t need);
    State advance(const char **record);

    int m_fd = -1;
    qint64 m_offset = 0; // file offset of the next record
    std::unique_ptr<char[]> m_buffer; // bytes from the file; the record at m_offset starts at m_pos
    std::size_t m_capacity = 0;
    std::size_t m_block = kDefaultBlock;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    bool m_eof = false;
    QString m_damage;
};

} // namespace hs::vlg
