#include "modules/maintenance/journex/logfilesrcimp.h"

#include "modules/maintenance/journex/jxcommon.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "shared/infra/errlog.h"
#include "shared/infra/vlg.h"

#include "platform/hresult_codes.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Files above this size are not loaded in one block (the writer renames its
// log to a backup well below it).
constexpr qint64 kMaxBlock = qint64(2047) * 1024 * 1024;

constexpr std::size_t kMapThreshold = 1024 * 1024;

LogBlock allocateBlock(std::size_t size)
{
    if (size >= kMapThreshold) {
        void *p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return LogBlock(nullptr, LogBlockFree {});
        // Large pages where the system offers them: a block of hundreds of
        // megabytes then costs a few hundred page faults instead of tens of
        // thousands. Without them the block fills page by page as before.
        ::madvise(p, size, MADV_HUGEPAGE);
        return LogBlock(static_cast<char *>(p), LogBlockFree {size});
    }
    return LogBlock(new (std::nothrow) char[size], LogBlockFree {});
}

} // namespace

void LogBlockFree::operator()(char *p) const
{
    if (!p)
        return;
    if (size >= kMapThreshold)
        ::munmap(p, size);
    else
        delete[] p;
}

bool readLockedFile(const QString &path, LogBlock &block, qint64 &size, bool *tooLarge)
{
    block.reset();
    size = 0;
    if (tooLarge)
        *tooLarge = false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Shared: other readers go on, the writer's exclusive lock waits until
    // the block is read, so no record is read half written.
    while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {}
    bool ok = false;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const qint64 fileSize = st.st_size;
        if (fileSize > kMaxBlock) {
            if (tooLarge)
                *tooLarge = true;
        } else {
            LogBlock data = allocateBlock(std::size_t(fileSize) + 1);
            if (!data) {
                if (tooLarge)
                    *tooLarge = true;
            } else {
                qint64 got = 0;
                while (got < fileSize) {
                    const ssize_t n = ::read(fd, data.get() + got, std::size_t(fileSize - got));
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        break;
                    got += n;
                }
                // A file cut meanwhile keeps what was read; the walk checks it.
                block = std::move(data);
                size = got;
                ok = true;
            }
        }
    }
    ::close(fd); // also drops the lock
    return ok;
}

LogFileSrcImp::LogFileSrcImp(const QString &path) : m_path(path.isEmpty() ? programLogPath() : path)
{
    std::memcpy(m_marker + LogRecord::kHeaderSize, kDamagedText, sizeof(kDamagedText) - 1);
}

LogFileSrcImp::~LogFileSrcImp() = default;

QString LogFileSrcImp::programLogPath()
{
    ErrLog &log = gErrLog();
    log.mvPrepare(nullptr);
    return log.logPath();
}

bool LogFileSrcImp::mbCanDo(int command) { return command == cmdRefresh || command == cmdDelete; }

bool LogFileSrcImp::mbCanView(int format) { return format >= fmtText && format <= fmtNative; }

LogFileSrc::Position LogFileSrcImp::miGetFirstOfLast()
{
    if (!m_loaded)
        mhLoadAll(nullptr);
    return m_start != m_end ? m_start : nullptr;
}

bool LogFileSrcImp::mhLoadAll(QWidget *parent)
{
    m_loaded = true;
    m_block.reset();
    m_start = m_end = nullptr;
    m_size = 0;
    bool tooLarge = false;
    LogBlock block;
    qint64 size = 0;
    if (!readLockedFile(m_path, block, size, &tooLarge)) {
        if (tooLarge)
            alertpane::prompter().messageBox(QStringLiteral("Out of memory"), MB_OK, QString(), parent);
        return false;
    }
    m_block = std::move(block);
    m_size = size;
    m_start = m_block.get();
    m_end = m_start + size;
    return true;
}

const LogRecord *LogFileSrcImp::damaged(const char *record, std::ptrdiff_t available)
{
    // Time and code of the damaged record as far as its header lies in the
    // block; E_UNEXPECTED unless its code is a failure.
    std::memset(m_marker, 0, LogRecord::kHeaderSize);
    if (available >= 20)
        std::memcpy(m_marker + 4, record + 4, 16);
    HRESULT code = E_UNEXPECTED;
    if (available >= 24) {
        std::int32_t own;
        std::memcpy(&own, record + 20, 4);
        if (own < 0)
            code = HRESULT(own);
    }
    const std::uint32_t flags = LogRecord::kFlagError;
    const std::uint32_t descLength = sizeof(kDamagedText) - 1;
    std::memcpy(m_marker + 20, &code, 4);
    std::memcpy(m_marker + 24, &flags, 4);
    std::memcpy(m_marker + 36, &descLength, 4);
    return reinterpret_cast<const LogRecord *>(m_marker);
}

const void *LogFileSrcImp::mpoGetNextRecord(Position &position)
{
    const char *r = static_cast<const char *>(position);
    if (!r || !m_start || r < m_start || r >= m_end) {
        position = nullptr;
        return nullptr;
    }
    const std::ptrdiff_t available = m_end - r;
    position = nullptr;
    if (available < std::ptrdiff_t(LogRecord::kHeaderSize))
        return damaged(r, available);
    const auto *record = reinterpret_cast<const LogRecord *>(r);
    // The implied length is summed in 64 bits (0 when it does not fit in 32),
    // so crafted text lengths cannot wrap around; a record whose length
    // disagrees with its texts or runs past the block ends the walk.
    const std::uint32_t length = record->length();
    const std::uint32_t implied = hs::vlg::impliedLength(r);
    if (implied == 0 || length != implied || std::ptrdiff_t(length) > available)
        return damaged(r, available);
    if (std::ptrdiff_t(length) < available)
        position = r + length;
    return record;
}

bool LogFileSrcImp::mbDeleteLog(QWidget *parent)
{
    alertpane::Prompter &prompter = alertpane::prompter();
    if (!QFile::exists(m_path)) {
        prompter.messageBox(journex::tss(6, u"There is no log file to delete."), MB_OK | MB_ICONINFORMATION, QString(),
                            parent);
        return true;
    }
    const QString question =
        journex::tss(7, u"Are you sure you want to delete the following log file?") + QLatin1String("\n\n") + m_path;
    if (prompter.messageBox(question, MB_YESNO | MB_ICONQUESTION, QString(), parent) != IDYES)
        return false;
    QFile file(m_path);
    if (!file.remove()) {
        prompter.messageBox(journex::tss(52, u"The log file could not be deleted:") + QLatin1String("\n\n") + m_path
                                + QLatin1String("\n") + file.errorString(),
                            MB_OK | MB_ICONERROR, QString(), parent);
        return false;
    }
    return true;
}

bool LogFileSrcImp::mbSaveCopy(const QString &path)
{
    // The copy is read under the same shared lock as a load and replaces the
    // target in one step.
    LogBlock block;
    qint64 size = 0;
    bool ok = readLockedFile(m_path, block, size);
    if (ok) {
        QSaveFile out(path);
        ok = out.open(QIODevice::WriteOnly) && out.write(block.get(), size) == size && out.commit();
    }
    if (!ok)
        alertpane::prompter().messageBox(journex::tss(10, u"Error saving the file."), MB_OK);
    return ok;
}

QString LogFileSrcImp::moGetDisplayName() { return m_path; }

QString LogFileSrcImp::moGetKind() { return QString::fromUtf16(hs::logkind::kUser); }
