#pragma once
// The log source over a local log file: the whole file is read in one block
// under a shared lock (the log writer's exclusive lock waits meanwhile) and
// walked record by record with every length checked against the block.

#include "shared/adminbase/logfilesrc.h"

#include <QString>

#include <cstddef>
#include <memory>

// A block of memory holding a whole file; large blocks are mapped with
// their pages committed at once, which costs less than faulting them in one
// by one while the file is read.
struct LogBlockFree
{
    std::size_t size = 0;
    void operator()(char *p) const;
};
using LogBlock = std::unique_ptr<char[], LogBlockFree>;

class LogFileSrcImp : public LogFileSrc
{
public:
    // A null or empty path is the log file of the running program.
    explicit LogFileSrcImp(const QString &path = QString());
    ~LogFileSrcImp() override;

    bool mbCanDo(int command) override;
    bool mbCanView(int format) override;
    Position miGetFirstOfLast() override;
    const void *mpoGetNextRecord(Position &position) override;
    bool mhLoadAll(QWidget *parent) override;
    bool mbDeleteLog(QWidget *parent) override;
    bool mbSaveCopy(const QString &path) override;
    QString moGetDisplayName() override;
    QString moGetKind() override;

    // The path of the running program's log file.
    static QString programLogPath();
    // The description of the damaged-record marker.
    static constexpr char kDamagedText[] = "Damaged log file!!!";

    bool isLoaded() const { return m_loaded; }
    qint64 loadedSize() const { return m_size; }

private:
    // Rewrites the marker with what `record` (with `available` bytes left)
    // holds of its time and code and answers it.
    const LogRecord *damaged(const char *record, std::ptrdiff_t available);

    QString m_path;
    LogBlock m_block; // the whole file
    const char *m_start = nullptr;
    const char *m_end = nullptr;
    qint64 m_size = 0;
    bool m_loaded = false;
    // The damaged-record marker: header plus its 8-bit description.
    alignas(8) char m_marker[LogRecord::kHeaderSize + sizeof(kDamagedText) - 1] = {};
};

// Reads a whole file into a block under a shared lock. False when it cannot
// be opened or read; `tooLarge` is set when the block cannot be allocated.
bool readLockedFile(const QString &path, LogBlock &block, qint64 &size, bool *tooLarge = nullptr);
