#pragma once
// A log source: anything whose records the log viewer shows (the local log
// file, a copy of it, and logs other parts of the program fetch from the
// archive server or a web server). The viewer talks to a source only through
// LogFileSrc.
//
// A source hands out records of one of three layouts, chosen by its kind
// text (compared without regard to case):
//   "FileAccessLog"  GetLogInfo      (outside/querion/sprecords.h)
//   "LoginLog"       LoginLogEntry   (outside/querion/sprecords.h)
//   any other kind   LogRecord       (below)
// Records stay owned by the source and stay valid until its next mhLoadAll
// or its destruction; the viewer points at them and never copies them.

#include "platform/hresult.h"
#include "platform/refobj.h"
#include "platform/systime.h"

#include <QString>

#include <cstdint>
#include <cstring>

class QWidget;

// One record of the local log format, exactly as it lies in the file: a
// 40-byte header (length, local time, status code, flags, three text byte
// counts with bit 31 marking UTF-16LE) followed by the module, function and
// description texts. A record may start at any byte, so the fields are read
// through the accessors, which copy them out.
struct LogRecord
{
    enum Text { Module = 0, Function = 1, Description = 2 };
    static constexpr std::uint32_t kHeaderSize = 40;
    static constexpr std::uint32_t kWideFlag = 0x80000000u;
    static constexpr std::uint32_t kFlagError = 0x2000u;
    static constexpr std::uint32_t kFlagWarning = 0x1000u;
    static constexpr std::uint32_t kFlagTruncated = 0x1u;

    unsigned char header[kHeaderSize];

    std::uint32_t length() const { return u32(0); }
    SYSTEMTIME time() const
    {
        SYSTEMTIME t;
        std::memcpy(&t, header + 4, sizeof t);
        return t;
    }
    HRESULT code() const { return HRESULT(u32(20)); }
    std::uint32_t flags() const { return u32(24); }
    // The raw byte-count field of a text (bit 31: UTF-16LE).
    std::uint32_t textField(Text which) const { return u32(28 + 4 * int(which)); }
    std::uint32_t textBytes(Text which) const { return textField(which) & ~kWideFlag; }
    // The bytes of a text; only valid on a record whose length matches its
    // texts (sources hand out no other).
    const char *textData(Text which) const
    {
        const char *p = reinterpret_cast<const char *>(header) + kHeaderSize;
        for (int i = 0; i < int(which); ++i)
            p += textBytes(Text(i));
        return p;
    }
    // The text decoded by its own encoding bit (8-bit texts are Windows-1252).
    QString text(Text which) const;

    bool isError() const { return (flags() & kFlagError) != 0; }
    bool isWarning() const { return !isError() && (flags() & kFlagWarning) != 0; }

private:
    std::uint32_t u32(int offset) const
    {
        std::uint32_t v;
        std::memcpy(&v, header + offset, 4);
        return v; // the format is little-endian, like every platform we build for
    }
};
static_assert(sizeof(LogRecord) == LogRecord::kHeaderSize);

class LogFileSrc : public RefObj
{
public:
    // An opaque place in the source's records; null after the last one.
    using Position = const void *;

    enum Command { cmdRefresh = 1, cmdDelete = 2 };
    enum Format { fmtText = 1, fmtCsv = 2, fmtJson = 3, fmtNative = 4 };

    // Whether the viewer may offer a command (Command).
    virtual bool mbCanDo(int command) = 0;
    // Whether the viewer offers a save format (Format).
    virtual bool mbCanView(int format) = 0;
    // The first record's position, loading first when the source has not
    // loaded yet; null when there is none.
    virtual Position miGetFirstOfLast() = 0;
    // The record at the position (of the kind's layout); advances the
    // position, which becomes null after the last record.
    virtual const void *mpoGetNextRecord(Position &position) = 0;
    // (Re)reads every record; true on success. The window may be null.
    virtual bool mhLoadAll(QWidget *parent) = 0;
    // Deletes or empties the log after asking; true when the viewer must reload.
    virtual bool mbDeleteLog(QWidget *parent) = 0;
    // Writes a copy in the native local log format; true on success.
    virtual bool mbSaveCopy(const QString &path) = 0;
    // The log's name for the node's title (a path, a server name).
    virtual QString moGetDisplayName() = 0;
    // The kind text (selects the view and the record layout).
    virtual QString moGetKind() = 0;
};

namespace hs::logkind {
inline constexpr char16_t kFileAccess[] = u"FileAccessLog";
inline constexpr char16_t kLogin[] = u"LoginLog";
inline constexpr char16_t kUser[] = u"UserLog";
inline constexpr char16_t kArchive[] = u"ArchiveLog";
} // namespace hs::logkind
