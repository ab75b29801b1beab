/*
 * Produces a table of the file versions that a vault's archive servers lack and passes it to the
 * desktop to be shown. gvShowMissingFiles runs in a fixed order: check the user, ask about the
 * limit, query, write, close, open. From the last step on, gbOpenReportFile is responsible for the
 * file: it either deletes it at once or enters it in the process-wide list that is emptied when
 * the program ends. The opener, the wait and that list are shared by all callers, so two mutexes
 * and an atomic protect them.
 */
#include "modules/replication/storemeter/missingfiles.h"

#include "modules/replication/storemeter/smcommon.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/csvfilewriter.h"
#include "shared/infra/errcode.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <mutex>

namespace storemeter {

namespace {

// Compared with the vault's user id, so the name of the account plays no part in the check.
constexpr std::uint32_t kBuiltInAdmin = 2;

// Guards g_opener only; the wait is atomic, and the list of temporary files has its own mutex.
std::mutex g_missingSeamMutex;
std::function<bool(const QString &)> g_opener;
std::atomic<long long> g_openerWaitMs {2000};

// The temporary reports handed to a program, removed when the program that
// made them ends: the viewer may start slowly and read the file late.
struct TemporaryReports
{
    std::mutex mutex;
    QStringList paths;
    // The list is emptied under the lock but the files are deleted outside it, so slow disk work
    // never blocks a thread that is adding a path. A second call finds an empty list and does
    // nothing.
    void removeAll()
    {
        QStringList gone;
        {
            std::lock_guard lock(mutex);
            gone.swap(paths);
        }
        for (const QString &path : std::as_const(gone))
            QFile::remove(path);
    }
    ~TemporaryReports() { removeAll(); }
};
TemporaryReports g_temporary;

// The desktop's opener, asked through a shell that writes its exit status
// to a file, so that "no program for this file" is known without keeping
// the started program tied to this one. An opener still running after the
// wait is showing the file itself (its program runs in the foreground).
bool openWithDesktop(const QString &path)
{
    // Copied under the lock and called without it, so an opener may itself call gvSetReportOpener
    // without a deadlock.
    std::function<bool(const QString &)> opener;
    {
        std::lock_guard lock(g_missingSeamMutex);
        opener = g_opener;
    }
    if (opener)
        return opener(path);
    static std::atomic<int> serial {0};
    // Process id and serial number keep programs and calls apart: the first call in process 4711
    // waits for ".open-status-4711-1", the second for ".open-status-4711-2".
    const QString status =
        QDir(QDir::tempPath())
            .filePath(QStringLiteral(".open-status-%1-%2").arg(QCoreApplication::applicationPid()).arg(++serial));
    // A file left by an earlier process with the same id would otherwise be read as this call's
    // answer.
    QFile::remove(status);
    // The two paths travel as $1 and $2 ("sh" fills $0) and are quoted in the script, so blanks or
    // quotes in a file name need no escaping.
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"),
                                 {QStringLiteral("-c"), QStringLiteral("xdg-open \"$1\"; echo $? > \"$2\""),
                                  QStringLiteral("sh"), path, status}))
        return false;
    QElapsedTimer waited;
    waited.start();
    // Looks every 25 ms, about 80 times in the default 2000 ms, and blocks the calling thread
    // meanwhile. With a wait of 0 the loop is skipped and the start alone counts as success.
    while (waited.elapsed() < g_openerWaitMs.load()) {
        QFile file(status);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray code = file.readAll().trimmed();
            // The shell creates the file before echo writes to it, so an empty file means "not
            // finished yet" and is read again in the next round.
            if (!code.isEmpty()) {
                file.remove();
                return code == "0";
            }
        }
        QThread::msleep(25);
    }
    std::lock_guard lock(g_temporary.mutex);
    g_temporary.paths.append(status); // written when the opener ends
    return true;
}

// A kind outside 1 to 4 gives "?", so its row still appears in the table.
QString kindText(long kind)
{
    switch (kind) {
    case 1:
        return text(16, "File");
    case 2:
        return text(17, "Image");
    case 3:
        return text(18, "Add-in");
    case 4:
        return text(19, "User accounts");
    default:
        return QStringLiteral("?");
    }
}

} // namespace

void gvSetReportOpener(std::function<bool(const QString &)> opener)
{
    std::lock_guard lock(g_missingSeamMutex);
    g_opener = std::move(opener);
}

void gvSetOpenerWait(std::chrono::milliseconds wait) { g_openerWaitMs = wait.count(); }

void gvRemoveTemporaryReports() { g_temporary.removeAll(); }

QString goMissingFilesPath(const QString &tempFolder)
{
    // Only looks for a free name and creates nothing. If "Missing Files.txt" and "Missing
    // Files1.txt" exist, the loop stops at n = 2 with "Missing Files2.txt".
    const QDir dir(tempFolder);
    QString path = dir.filePath(QStringLiteral("Missing Files.txt"));
    for (int n = 1; QFileInfo::exists(path); ++n)
        path = dir.filePath(QStringLiteral("Missing Files%1.txt").arg(n));
    return path;
}

bool gbOpenReportFile(QWidget *owner, const QString &path, unsigned flags, const QList<int> *)
{
    // No spreadsheet program is driven directly here: the desktop's
    // association decides which program shows the table.
    if (openWithDesktop(path)) {
        if (flags & kReportTemporary) {
            // The started program cannot be watched (the desktop's opener
            // hands the file on and ends), so the file stays until this
            // program ends.
            std::lock_guard lock(g_temporary.mutex);
            g_temporary.paths.append(path);
        }
        return true;
    }
    // The message names the file, so the deletion waits until the message box has returned.
    if (flags & kReportShowError)
        alertpane::prompter().messageBox(
            hs::format(textOf("Glimpsepane", 59, "Could not open the program associated with the temporary file '%s'."),
                       QDir::toNativeSeparators(path)),
            MB_OK, QString(), owner);
    if (flags & kReportTemporary)
        QFile::remove(path);
    return false;
}

void gvShowMissingFiles(VaultInfo *vault, QWidget *owner)
{
    const QString caption = text(6, "Show Missing Files");
    alertpane::Prompter &prompter = alertpane::prompter();
    if (!vault || vault->m_userId != kBuiltInAdmin) {
        prompter.messageBox(text(7, "You must be logged in as the 'Admin' user to run this command."),
                            MB_OK | MB_ICONWARNING, caption, owner);
        return;
    }
    const int answer = prompter.messageBox(text(8,
                                                "This operation can potentially return a very large number of "
                                                "files.\nDo you want to limit the returned data to the first 99 "
                                                "files?"),
                                           MB_YESNOCANCEL | MB_ICONQUESTION, caption, owner);
    // Yes and No both go on; only Yes passes true as the limit argument of the query below.
    if (answer == IDCANCEL)
        return;
    SpMgr *mgr = vault->mpoGetSpMgr(1);
    SpArchive *archive = mgr ? mgr->mpoGetSp<SpArchive>() : nullptr;
    SpArchive::UnreplicatedFiles files;
    // A missing manager or archive interface becomes E_POINTER, so it takes the same error path as
    // a failed query.
    const HRESULT hr = archive ? archive->mhGetUnreplicatedFiles(files, answer == IDYES, nullptr) : E_POINTER;
    if (FAILED(hr)) {
        prompter.messageBox(ErrCode(hr).moGetText(), MB_OK | MB_ICONERROR, caption, owner);
        return;
    }
    const QString path = goMissingFilesPath(QDir::tempPath());
    try {
        CsvFileWriter writer;
        writer.mvOpen(path, -1);
        // The seven headers must stay in the order in which the loop below writes its fields.
        for (const QString &header :
             {text(9, "Type"), text(10, "Name"), text(20, "Missing version"), textOf("Linkwise", 124, "Latest version"),
              text(12, "Server"), text(13, "Deleted"), text(14, "ID")})
            writer.mvWriteField(header);
        writer.mvEndRow();
        const QString yes = textOf("StrWnd", 6, "Yes", "StrWnd");
        const QString no = textOf("StrWnd", 7, "No", "StrWnd");
        for (const SpArchive::UnreplicatedFiles::FileInfo &f : files.moFiles) {
            writer.mvWriteField(kindText(f.mlKind));
            // Folder id 0 is not looked up and leaves the name alone. Folder and name are joined
            // without a separator, so the folder text has to bring its own.
            const QString folder = f.mlFolderID != 0 ? QString(files.moFolders.value(f.mlFolderID)) : QString();
            writer.mvWriteField(folder + QString(f.moName));
            writer.mvWriteField(QString::number(f.mlMissingVersion));
            writer.mvWriteField(QString::number(f.mlLatestVersion));
            // A server id absent from the map shows as "?"; the end iterator must not be
            // dereferenced.
            const auto server = files.moServers.constFind(f.mlServerID);
            writer.mvWriteField(server != files.moServers.constEnd() ? QString(*server) : QStringLiteral("?"));
            writer.mvWriteField(f.mbDeleted ? yes : no);
            writer.mvWriteField(QString::number(f.mlFileID));
            writer.mvEndRow();
        }
        // Closed before the viewer is started, and inside the try block so that a failure on
        // closing is reported too.
        writer.mvClose();
    } catch (const CsvFileWriter::Exception &) {
        prompter.messageBox(hs::format(text(15, "Error creating the file '%s'."), QDir::toNativeSeparators(path)),
                            MB_OK | MB_ICONERROR, caption, owner);
        return;
    }
    gbOpenReportFile(owner, path, kReportShowError | kReportTemporary, nullptr);
}

} // namespace storemeter
