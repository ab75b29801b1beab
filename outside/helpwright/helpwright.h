#pragma once
// The support-information wizard "Helpwright.so", loaded by file name for
// one command and freed afterwards. Its export gvCollectSupportInfo lets the
// user choose what to collect (the program's local log, a log the caller
// hands over, a short description of the vault) and where to save it, and
// writes one compressed archive (.tar.gz) holding those files.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

class QWidget;

namespace helpwright {

// What the wizard may write about the vault: names and numbers only. The
// caller copies them from its own description of the vault; no password is
// among them, so none can reach the archive.
struct VaultFacts
{
    QString vaultName;
    QString vaultId;
    QString archiveServer;
    int archivePort = 0;
    QString archiveVersion;
    QString databaseName;
    QString databaseServer;
    QString localFolder;
    QString userName;
    long userId = 0;
};

// A log whose records go into the archive.
class LogSource
{
public:
    // The log's name for the wizard's page.
    virtual QString name() = 0;
    // Reads the records and writes them to the file in the local log format;
    // false when that failed.
    virtual bool writeCopy(const QString &path) = 0;

protected:
    ~LogSource() = default;
};

} // namespace helpwright

extern "C" {
// The vault (may be null), the log to collect (may be null) and the owner
// window. Modal; every question and message goes through the prompter.
typedef void (*PFN_gvCollectSupportInfo)(const helpwright::VaultFacts *vault, helpwright::LogSource *log,
                                         QWidget *window);
}

namespace helpwright {

// One file of the archive.
struct Entry
{
    QString name; // a plain file name (letters, digits, ".", "-", "_")
    QByteArray bytes;
};

// The user's choices.
struct Choice
{
    bool localLog = true;
    bool serverLog = true;
    bool vaultFacts = true;
    QString target; // the archive's path
};

// The file names inside the archive.
inline constexpr char kLocalLogName[] = "local-log.vlg";
inline constexpr char kServerLogName[] = "archive-server-log.vlg";
inline constexpr char kVaultFactsName[] = "vault.txt";

// A text of the library's string file "Helpwright" (section "TS"), the
// English text by default.
QString text(std::uint32_t id, const char *english);

// The target with ".tar.gz" added when it has no such ending; empty with a
// reason when it cannot be used (empty, or its folder does not exist).
QString checkedTarget(const QString &target, QString *reason);
// The description of the vault, one "label: value" a line.
QString describe(const VaultFacts &facts);
// The files the choice asks for: the local log file as it is (left out,
// with a note, when it cannot be read), the log's copy (left out, with a
// note, when the copy fails) and the description.
QList<Entry> collect(const Choice &choice, const VaultFacts *vault, LogSource *log, const QString &localLogPath,
                     QStringList *notes);
// A tar archive (ustar) of the entries, gzip-compressed; `mtime` is the
// files' time (seconds since 1970). Empty with a reason on failure.
QByteArray packTarGz(const QList<Entry> &entries, qint64 mtime, QString *error);

} // namespace helpwright
