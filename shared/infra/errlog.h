#pragma once
// The local log writer. Every deliverable holds one instance (gErrLog());
// all programs and libraries of a user append to one ".vlg" file in the
// per-user product data folder. Each entry opens the file with an exclusive
// advisory lock (other writers wait, readers are not hindered), appends one
// record and closes it again, so an entry is on disk when the call returns.
// Every append checks the file's size, so a program that runs for months
// (the archive server) keeps its log within bounds: at the size limit it is
// renamed to a dated backup (the newest kKeepBackups are kept), and a
// damaged tail is cut off with a note.

#include "shared/infra/vlg.h"

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

class ErrLog
{
public:
    // The size at which the log is renamed to a backup (1.5 GiB).
    static constexpr qint64 kRotateSize = 0x60000000;
    // Backups kept beside the log; older ones are removed at a rotation.
    static constexpr int kKeepBackups = 3;
    // Opening the log for an append: attempts and the pause between them.
    static constexpr int kOpenAttempts = 20;
    static constexpr int kOpenIntervalMs = 1000;
    // The longest module name and path kept.
    static constexpr int kMaxName = 259;

    ErrLog();
    virtual ~ErrLog();
    ErrLog(const ErrLog &) = delete;
    ErrLog &operator=(const ErrLog &) = delete;

    // Appends an error entry stamped with the current local time.
    bool mbAddEntry(const QString &description, HRESULT status, const QString &function);
    // Appends an information entry (status S_OK) for an action that
    // succeeded, stamped with the current local time.
    bool mbAddInformation(const QString &description, const QString &function);
    // Appends an entry with the caller's header (time, status, kind); a given
    // module name replaces the stored one.
    bool mbWriteEntry(const hs::vlg::RecordHeader &header, const QString &function, const QString &description,
                      const QString *module = nullptr);
    // Fixes the path and module name on first use (under the lock).
    void mvPrepare(const QString *module);
    // The size and integrity check before an entry.
    void mvCheckFile();

    bool isQuiet() const { return m_quiet; }
    void setQuiet(bool quiet) { m_quiet = quiet; }
    QString moduleName() const;
    QString logPath() const;

    // Uses `path` instead of the per-user log file (tools and tests); must be
    // called before the first entry.
    void mvSetLogPath(const QString &path);

    // Shows a failure (title, text) to the user; the program installs the
    // prompter here. Without one the text goes to standard error.
    using FailureReporter = std::function<void(const QString &title, const QString &text)>;
    static void setFailureReporter(FailureReporter reporter);

    // Test seams: the retry policy, the local clock and the once-per-
    // deliverable check flag.
    static void setOpenRetry(int attempts, int intervalMs);
    static void setClock(std::function<SYSTEMTIME()> clock);

    // True when a program of this name logs quietly (a service or web worker).
    static bool isQuietHost(const QString &moduleName);
    // "Velmora Zef(Backup 2024-01-31 09.05).vlg" beside the log.
    static QString backupPath(const QString &logPath, const SYSTEMTIME &now);
    // Removes the backups of the log beyond the newest kKeepBackups.
    static void mvRemoveOldBackups(const QString &logPath);

private:
    bool fail(const QString &text);
    bool append(const QByteArray &record, QString *error);

    bool m_quiet = false;
    bool m_prepared = false;
    QString m_module;
    QString m_path;
    mutable std::mutex m_lock;
};

// The log of this deliverable.
ErrLog &gErrLog();
