/*
 * Moves user pictures between local files and either the vault's archive server or a plain
 * temporary file. A vault request leads from the record's name, id and date to a cache path; a
 * cached file at least as new as the record is used as it is, otherwise the file is fetched over
 * it, on the calling thread or on a detached one that reports back through a queued event. Storing
 * goes the other way and hands back the new name and file id only on success. The date helpers
 * bring record dates and file times to one scale for that comparison.
 */
#include "modules/users/userpics.h"

#include "modules/users/pxcommon.h"

#include "shared/adminbase/vaultinfo.h"
#include "shared/adminbase/wndmsg.h"
#include "shared/infra/asfilehandler.h"
#include "shared/infra/querionlink/assysfilecatalog_querion.h"
#include "shared/infra/settings.h"

#include "platform/hresult_codes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cmath>
#include <thread>

namespace peoplex {

QString pictureMarker() { return QStringLiteral("__5116FA35-5F68-4FE2-B5A5-E00E2ADB6348__"); }

namespace {
// The extension of a file name with its dot, when it is a short alphanumeric one.
QString safeExtension(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    // Cut at the last dot, so "photo.old.png" gives ".png".
    const QString ext = name.mid(dot);
    // The x gives the extension a stem, so that safeFileName judges a whole file name and not a
    // bare ".png".
    return safeFileName(QStringLiteral("x") + ext).isEmpty() ? QString() : ext;
}
} // namespace

QString goMakeUserPictureName(int userId, const QString &extension)
{
    // The x turns the bare extension into a file name for safeExtension. User 42 with ".png" gets
    // the marker followed by "user_42.png"; an extension that fails the check is dropped and the
    // rest of the name still stands.
    const QString ext = extension.isEmpty() ? QString() : safeExtension(QStringLiteral("x") + extension);
    return pictureMarker() + QStringLiteral("user_") + QString::number(userId) + ext;
}

QString goMakeTempFileName(const QString &path)
{
    QString folder = QDir::tempPath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    // Only the GUID is put in upper case; the extension keeps its own. No file is created here.
    return folder + QUuid::createUuid().toString(QUuid::WithBraces).toUpper() + safeExtension(path);
}

// 25569 is the OLE day number of 1970-01-01 and 86400000 the milliseconds in a day: noon on
// 1970-01-02 is 1.5 days after the epoch and gives 25570.5.
double oleDateFromUtc(const QDateTime &utc) { return double(utc.toMSecsSinceEpoch()) / 86400000.0 + 25569.0; }

QDateTime utcFromOleDate(double date)
{
    // Rounded to the nearest millisecond: a fraction of a day is rarely exact in a double, and
    // cutting it off could give a time one millisecond early.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((date - 25569.0) * 86400000.0)), Qt::UTC);
}

double nowOleDateUtc() { return oleDateFromUtc(QDateTime::currentDateTimeUtc()); }

} // namespace peoplex

using namespace peoplex;

namespace {

// One hook for the whole process, made on first use. A background fetch reads it on its own
// thread, so a replacement has to be in place before the request is made.
UserPicAccessVault::Fetch &fetchHook()
{
    static UserPicAccessVault::Fetch hook;
    return hook;
}

HRESULT fetchFile(VaultInfo *vault, int fileId, QIODevice &target)
{
    if (fetchHook())
        return fetchHook()(vault, fileId, target);
    SpMgr *mgr = spMgr(vault);
    if (!mgr)
        return E_POINTER;
    ASSysFileCatalogQuerion catalog(mgr);
    ASFileHandler transfer(&catalog, vault->m_vaultName, vault->m_archiveServer, std::uint32_t(vault->m_archivePort));
    return transfer.mhGetFile(target, fileId, 0);
}

// Tells the request's window on the user-interface thread that a fetch ended.
void postFetched(const RefPtr<UserPicAccess::UpaInfo> &info)
{
    // The lambda carries a guarded pointer and tests it on the application's thread, so a window
    // destroyed in the meantime is skipped.
    QPointer<QObject> window = info->window;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [window]() {
            if (window) {
                WndMsgEvent event(0x0111, std::uintptr_t(kCmdPictureFetched), 0);
                QCoreApplication::sendEvent(window.data(), &event);
            }
        },
        Qt::QueuedConnection);
}

} // namespace

void UserPicAccessVault::setFetchForTests(Fetch fetch) { fetchHook() = std::move(fetch); }

QString UserPicAccessVault::moCachePath(const QString &vaultName, const QString &fileName)
{
    const QString vault = safeFileName(vaultName);
    const QString name = safeFileName(fileName);
    if (vault.isEmpty() || name.isEmpty())
        return QString();
    SettingsLight settings;
    QString root = settings.moGetPath(3);
    if (root.isEmpty())
        return QString();
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return root + QStringLiteral("Images/") + vault + QLatin1Char('/') + name;
}

int UserPicAccessVault::mhGetPicture(RefPtr<UpaInfo> info, bool inBackground)
{
    if (!info || !info->vault || info->fileId == 0 || info->fileName.isEmpty() || info->vault->m_vaultName.isEmpty())
        return 1;
    const QString path = moCachePath(info->vault->m_vaultName, info->fileName);
    if (path.isEmpty())
        return 1;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return 1;
    // Set before the cache check and before a fetch thread starts, so the caller can read the path
    // after result 0 and again when the window message arrives.
    info->localPath = path;
    const QFileInfo cached(path);
    if (cached.exists()) {
        // Second precision, as the stored date is compared with the file's time.
        const QDateTime written = cached.lastModified().toUTC();
        const double writtenDate = oleDateFromUtc(QDateTime::fromSecsSinceEpoch(written.toSecsSinceEpoch(), Qt::UTC));
        const double stored =
            oleDateFromUtc(QDateTime::fromSecsSinceEpoch(utcFromOleDate(info->fileDate).toSecsSinceEpoch(), Qt::UTC));
        // A tie counts as fresh. A record dated 10:00:00.700 and a file written at 10:00:00.200
        // both become 10:00:00, and the cached file is used.
        if (stored <= writtenDate)
            return 0;
    }
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    if (!inBackground) {
        const HRESULT hr = fetchFile(info->vault.get(), info->fileId, *file);
        // Closed before a possible removal, since Windows does not delete a file that is still
        // open.
        file->close();
        if (FAILED(hr)) {
            // What a failed fetch leaves behind would carry the current time, and the next request
            // would take it for a fresh cached picture.
            QFile::remove(path);
            return 1;
        }
        return 0;
    }
    // The fetch thread holds the request and the open file; it closes the
    // file, removes it after a failure, and always tells the window.
    std::thread([info, file, path]() {
        const HRESULT hr = fetchFile(info->vault.get(), info->fileId, *file);
        file->close();
        if (FAILED(hr))
            QFile::remove(path);
        postFetched(info);
    }).detach();
    return 2;
}

HRESULT UserPicAccessVault::mhPutPicture(const QString &sourceFile, int userId, VaultInfo *vault, QString &fileName,
                                         int *newFileId)
{
    SpMgr *mgr = spMgr(vault);
    if (!mgr)
        return E_POINTER;
    QFile source(sourceFile);
    if (!source.open(QIODevice::ReadOnly))
        return E_VONK_FILE_NOT_FOUND;
    // For user id -1 fileName is also an input and must pass safeFileName; for other ids it is
    // only an output, and the name is built from the id and the source's suffix.
    const QString name = userId == -1
        ? safeFileName(fileName)
        : goMakeUserPictureName(
            userId,
            QFileInfo(sourceFile).suffix().isEmpty() ? QString() : QLatin1Char('.') + QFileInfo(sourceFile).suffix());
    if (name.isEmpty())
        return E_INVALIDARG;
    ASSysFileCatalogQuerion catalog(mgr);
    ASFileHandler transfer(&catalog, vault->m_vaultName, vault->m_archiveServer, std::uint32_t(vault->m_archivePort));
    std::int32_t id = 0;
    const HRESULT hr = transfer.mhAddFileFromStream(name, 0, true, source, &id);
    if (SUCCEEDED(hr)) {
        fileName = name;
        if (newFileId)
            *newFileId = id;
    }
    return hr;
}

HRESULT UserPicAccessVault::mhPutPictureText(const QString &fileName, const QString &text, VaultInfo *vault,
                                             int *newFileId)
{
    SpMgr *mgr = spMgr(vault);
    if (!mgr)
        return E_POINTER;
    if (safeFileName(fileName).isEmpty())
        return E_INVALIDARG;
    ASSysFileCatalogQuerion catalog(mgr);
    ASFileHandler transfer(&catalog, vault->m_vaultName, vault->m_archiveServer, std::uint32_t(vault->m_archivePort));
    std::int32_t id = 0;
    // The text goes to the archive server as it is; no local file is made.
    const HRESULT hr = transfer.mhAddFileWithText(fileName, text, id);
    if (SUCCEEDED(hr) && newFileId)
        *newFileId = id;
    return hr;
}

// Ignores the background flag and never answers 2, so a caller has no window message to wait for.
int UserPicAccessLocal::mhGetPicture(RefPtr<UpaInfo> info, bool)
{
    if (!info || m_path.isEmpty() || !QFileInfo(m_path).isFile())
        return 1;
    info->localPath = m_path;
    return 0;
}

HRESULT UserPicAccessLocal::mhPutPicture(const QString &sourceFile, int, VaultInfo *, QString &fileName, int *)
{
    const QString target = goMakeTempFileName(sourceFile);
    QFile::remove(target);
    if (!QFile::copy(sourceFile, target))
        return E_VONK_IO_ERROR;
    m_path = target;
    // The name handed back is that of the temporary copy; newFileId stays untouched, as there is
    // no system file.
    fileName = QFileInfo(target).fileName();
    return S_OK;
}
