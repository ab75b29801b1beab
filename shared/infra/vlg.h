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

#include <cstdint>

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

// Streams the records of a file. next() gives one record after the other;
// at a record that is cut or inconsistent it stops and reports the damage.
class Reader
{
public:
    enum class State { Record, End, Damaged, Error };

    // The largest record the reader accepts (larger ones count as damage).
    static constexpr std::uint32_t kMaxRecord = 64u * 1024 * 1024;

    explicit Reader(const QString &path);
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    State next(Record *record);
    // The offset of the damaged record and why it is damaged.
    qint64 damageOffset() const { return m_offset; }
    QString damageText() const { return m_damage; }

private:
    bool fill(std::size_t need);

    int m_fd = -1;
    qint64 m_offset = 0; // file offset of the next record
    QByteArray m_buffer; // bytes from m_offset on
    qsizetype m_bufferPos = 0;
    bool m_eof = false;
    QString m_damage;
};

} // namespace hs::vlg
