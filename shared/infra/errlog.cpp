/*
 * Appends encoded records to a log file that several processes may write at once. An entry passes
 * through mvPrepare, which settles the path and module name, mvCheckFile, which rotates or repairs
 * a file that has reached the size limit, and append, which writes under the file lock. A failed
 * append goes to the installed reporter or to standard error, unless the program is quiet. m_lock
 * guards the stored path and name, while hookMutex guards the process-wide reporter and clock.
 * Neither mutex is recursive, so each is released before other code that might need it is called.
 */
#include "shared/infra/errlog.h"

#include "platform/hresult_codes.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "shared/infra/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

QString errLogDefaultPath();

namespace {

// Atomic because setOpenRetry may change them while another thread is waiting in openLocked.
std::atomic<int> g_attempts {ErrLog::kOpenAttempts};
std::atomic<int> g_intervalMs {ErrLog::kOpenIntervalMs};

// Kept inside functions, the mutex and the two slots are created on first use, so they are ready
// even for a log entry made while other static objects are being set up.
std::mutex &hookMutex()
{
    static std::mutex m;
    return m;
}
ErrLog::FailureReporter &reporterSlot()
{
    static ErrLog::FailureReporter r;
    return r;
}
std::function<SYSTEMTIME()> &clockSlot()
{
    static std::function<SYSTEMTIME()> c;
    return c;
}

SYSTEMTIME now()
{
    // The clock is copied and then called without the mutex; a clock that called setClock would
    // otherwise wait for itself.
    std::function<SYSTEMTIME()> clock;
    {
        std::lock_guard<std::mutex> lock(hookMutex());
        clock = clockSlot();
    }
    if (clock)
        return clock();
    SYSTEMTIME t;
    GetLocalTime(&t);
    return t;
}

QString runningProgramName()
{
    char buf[4096];
    // readlink adds no terminating zero, so the length it returns sets the end of the name.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return QString();
    return QFileInfo(QFile::decodeName(QByteArray(buf, n))).fileName();
}

// A write may take just part of the data, so the loop goes on from where it stopped. A result of 0
// counts as failure, which keeps the loop from running forever.
bool writeAll(int fd, const char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, std::size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// An open log file with the writers' lock held; closed when it ends.
class LockedFile
{
public:
    ~LockedFile()
    {
        if (fd >= 0)
            ::close(fd); // also drops the lock
    }
    // Stays -1 until openLocked succeeds, so an object that never got the file closes nothing.
    int fd = -1;
};

// Opens the log for writing, waiting while another writer holds it.
bool openLocked(const QString &path, int flags, LockedFile *out)
{
    // Zero or a negative setting still gives one attempt.
    const int attempts = std::max(1, g_attempts.load());
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                out->fd = fd;
                return true;
            }
            ::close(fd);
        }
        if (attempt < attempts)
            std::this_thread::sleep_for(std::chrono::milliseconds(g_intervalMs.load()));
    }
    return false;
}

} // namespace

ErrLog::ErrLog() = default;

ErrLog::~ErrLog() = default;

ErrLog &gErrLog()
{
    static ErrLog log;
    return log;
}

void ErrLog::setFailureReporter(FailureReporter reporter)
{
    std::lock_guard<std::mutex> lock(hookMutex());
    reporterSlot() = std::move(reporter);
}

void ErrLog::setOpenRetry(int attempts, int intervalMs)
{
    g_attempts = attempts;
    g_intervalMs = intervalMs;
}

void ErrLog::setClock(std::function<SYSTEMTIME()> clock)
{
    std::lock_guard<std::mutex> lock(hookMutex());
    clockSlot() = std::move(clock);
}

QString ErrLog::moduleName() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_module;
}

QString ErrLog::logPath() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_path;
}

void ErrLog::mvSetLogPath(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_path = path;
}

bool ErrLog::isQuietHost(const QString &moduleName)
{
    // The web server's worker and the service programs never show boxes.
    // Programs here carry no ".exe"; both forms are accepted.
    static const char *const kHosts[] = {"w3wp", "Tallyhost", "Netmoor", "Vaultkeeper", "vaultkeeperd"};
    QString name = moduleName;
    // Four characters are cut, so "W3WP.EXE" becomes "W3WP" and matches without regard to case.
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    for (const char *host : kHosts) {
        if (hs::equalsNoCase(name, QLatin1String(host)))
            return true;
    }
    return false;
}

void ErrLog::mvPrepare(const QString *module)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A given name replaces the stored one on every call, even after the first; the path and the
    // quiet check below are settled once.
    if (module)
        m_module = module->left(kMaxName);
    if (m_prepared)
        return;
    // A path set earlier through mvSetLogPath is kept.
    if (m_path.isEmpty())
        m_path = errLogDefaultPath();
    if (!module) {
        m_module = runningProgramName().left(kMaxName);
        if (m_module.isEmpty())
            m_module = QStringLiteral("(??"
                                      "?-Error getting module name)");
        // Raises the flag but never clears it, so an earlier setQuiet(true) holds.
        if (isQuietHost(m_module))
            m_quiet = true;
    }
    m_prepared = true;
}

QString ErrLog::backupPath(const QString &logPath, const SYSTEMTIME &t)
{
    QString base = logPath;
    const qsizetype slash = base.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    // A dot counts as the start of the extension only after the last slash, so a dot in a folder
    // name is left alone.
    if (dot > slash)
        base.truncate(dot);
    // Every part of the stamp is padded with zeros to a fixed width, largest unit first;
    // mvRemoveOldBackups relies on this when it takes name order as time order.
    return base
        + hs::format(QStringLiteral("(Backup %04d-%02d-%02d %02d.%02d)"), int(t.wYear), int(t.wMonth), int(t.wDay),
                     int(t.wHour), int(t.wMinute))
        + QStringLiteral(".vlg");
}

void ErrLog::mvRemoveOldBackups(const QString &logPath)
{
    // The backups' names differ only in their stamps, which sort by time.
    const QFileInfo info(logPath);
    QString base = info.fileName();
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        base.truncate(dot);
    const QString prefix = base + QStringLiteral("(Backup ");
    QDir dir = info.dir();
    QStringList backups;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        if (name.startsWith(prefix) && name.endsWith(QLatin1String(").vlg")))
            backups.append(name);
    // The list starts with the oldest. With five backups and three to keep, the indexes 0 and 1
    // are removed and the loop stops at 2.
    for (qsizetype i = 0; i + kKeepBackups < backups.size(); ++i)
        dir.remove(backups.at(i));
}

bool ErrLog::append(const QByteArray &record, QString *error)
{
    const QString path = logPath();
    LockedFile file;
    // O_APPEND puts each write at the current end of the file, also when others have added entries
    // since the size check.
    if (!openLocked(path, O_WRONLY | O_CREAT | O_APPEND, &file)) {
        *error = QStringLiteral("Can't open log file ") + path;
        return false;
    }
    if (!writeAll(file.fd, record.constData(), record.size())) {
        *error = QStringLiteral("Can't write to log file ") + path;
        return false;
    }
    return true;
}

// Returns false on every path, so mbWriteEntry can return its result directly.
bool ErrLog::fail(const QString &text)
{
    if (m_quiet)
        return false;
    FailureReporter reporter;
    {
        // Copied under the mutex and called without it, so the reporter may take its time or
        // install another one.
        std::lock_guard<std::mutex> lock(hookMutex());
        reporter = reporterSlot();
    }
    const QString title = goGetProductName();
    if (reporter)
        reporter(title, text);
    else
        std::fprintf(stderr, "%s: %s\n", title.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    return false;
}

bool ErrLog::mbAddEntry(const QString &description, HRESULT status, const QString &function)
{
    hs::vlg::RecordHeader header;
    header.time = now();
    header.status = status;
    header.kind = hs::vlg::kKindError;
    return mbWriteEntry(header, function, description, nullptr);
}

bool ErrLog::mbAddInformation(const QString &description, const QString &function)
{
    hs::vlg::RecordHeader header;
    header.time = now();
    header.status = S_OK;
    header.kind = hs::vlg::kKindInformation;
    return mbWriteEntry(header, function, description, nullptr);
}

bool ErrLog::mbWriteEntry(const hs::vlg::RecordHeader &header, const QString &function, const QString &description,
                          const QString *module)
{
    // The order matters: the path has to be settled before the check and the append read it, and
    // the check may move the file away before the new record is written.
    mvPrepare(module);
    mvCheckFile();
    const QByteArray record = hs::vlg::encode(header, moduleName(), function, description);
    QString error;
    if (append(record, &error))
        return true;
    return fail(error);
}

void ErrLog::mvCheckFile()
{
    // One stat per entry: cheap beside the locked append that follows.
    const QString path = logPath();
    struct stat st;
    // A missing file also ends the check here; append creates it. Below the size limit neither the
    // rotation nor the walk takes place.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || st.st_size < kRotateSize)
        return;

    const SYSTEMTIME t = now();
    const QString backup = backupPath(path, t);
    // The rename leaves no file at the path, so the nested mbWriteEntry finds nothing to rotate in
    // its own check and starts the new log with the note.
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(backup).constData()) == 0) {
        mvRemoveOldBackups(path);
        hs::vlg::RecordHeader note;
        note.time = t;
        note.status = 0;
        note.kind = hs::vlg::kKindInformation;
        mbWriteEntry(note, QString(), QStringLiteral("The log has been truncated! File backed up at: \n") + backup);
    }

    // Walk the current file and cut a damaged tail. The walk holds the
    // writers' lock so that no entry lands between the walk and the cut.
    LockedFile file;
    // Opened for reading and writing, since the walk reads the file and the cut changes it. There
    // is no O_CREAT, so a missing file is not made here.
    if (!openLocked(path, O_RDWR, &file))
        return;
    struct stat cur;
    if (::fstat(file.fd, &cur) != 0)
        return;
    const qint64 intact = hs::vlg::intactLength(file.fd, cur.st_size);
    // A negative length or one that covers the whole file leaves it untouched.
    if (intact < 0 || intact >= cur.st_size)
        return;
    if (::ftruncate(file.fd, intact) != 0)
        return;
    hs::vlg::RecordHeader damage;
    damage.time = now();
    damage.status = HRESULT(0x8000FFFFu);
    damage.kind = hs::vlg::kKindError;
    // The note is written through the descriptor already held. Going through mbWriteEntry would
    // open the file again and wait for the lock this function holds.
    const QByteArray note = hs::vlg::encode(damage, QString(), QString(),
                                            QStringLiteral("The log has been truncated! Damaged entry was detected!"));
    // The descriptor was opened without O_APPEND, so the position has to be moved to the new end
    // before the note is written.
    if (::lseek(file.fd, 0, SEEK_END) >= 0)
        writeAll(file.fd, note.constData(), note.size());
}

// The per-user log file: the product data folder, the product display name
// and ".vlg". Empty when the data folder cannot be had (the entry then fails
// with the open error).
QString errLogDefaultPath()
{
    QString dir;
    if (FAILED(ghGetLocalAppDataDir(dir)) || dir.isEmpty())
        return QString();
    return hs::withTrailingSeparator(dir, QLatin1Char('/')) + goGetProductName(QStringLiteral("Tarnwick Zef"))
        + QStringLiteral(".vlg");
}
