#pragma once
// User pictures. A picture is a system file of the vault on the archive
// server; the user record keeps its name, file id and date. The property
// dialogs reach pictures only through UserPicAccess:
// - UserPicAccessVault fetches pictures into a per-user cache folder
//   (in the background when asked; the caller's window then gets
//   WM_COMMAND 4033) and stores new pictures as system files;
// - UserPicAccessLocal serves a user that lives in an export file: its
//   picture is a plain temporary file.
//
// Names from records, the archive server or export data, and the vault
// name, become local file names only through peoplex::safeFileName; a name
// that fails it is never used as a path and nothing is cached.

#include "platform/hresult.h"
#include "platform/refobj.h"

#include <QPointer>
#include <QString>

#include <functional>

class QDateTime;
class QIODevice;
class QObject;
class VaultInfo;

class UserPicAccess : public RefObj
{
public:
    // One request, shared by the caller and a running background fetch.
    struct UpaInfo : public RefObj
    {
        QString fileName; // the picture's system file name as the record keeps it
        int fileId = 0; // 0: none
        double fileDate = 0; // OLE date (UTC) as the record keeps it
        RefPtr<VaultInfo> vault;
        QPointer<QObject> window; // told when a background fetch has ended
        int command = 0;
        QString localPath; // output
    };

    // 0: the picture is in info->localPath now; 2: a background fetch has
    // started; 1: no picture.
    virtual int mhGetPicture(RefPtr<UpaInfo> info, bool inBackground) = 0;
    virtual HRESULT mhPutPicture(const QString &sourceFile, int userId, VaultInfo *vault, QString &fileName,
                                 int *newFileId) = 0;
};

class UserPicAccessVault : public UserPicAccess
{
public:
    int mhGetPicture(RefPtr<UpaInfo> info, bool inBackground) override;
    // Stores the source as "<marker>user_<id><ext>" (or the given name for
    // user id -1, which must be a safe name).
    HRESULT mhPutPicture(const QString &sourceFile, int userId, VaultInfo *vault, QString &fileName,
                         int *newFileId) override;

    // Registers a system file of that (safe) name and has the archive server
    // fill it from the text (a picture as base64 text).
    HRESULT mhPutPictureText(const QString &fileName, const QString &text, VaultInfo *vault, int *newFileId);

    // The local file of a request: <local data>/Images/<vault>/<name>; empty
    // when either name is not safe.
    static QString moCachePath(const QString &vaultName, const QString &fileName);

    // How a picture reaches a local file (tests replace it): fills `target`
    // with file `fileId` of the vault.
    using Fetch = std::function<HRESULT(VaultInfo *vault, int fileId, QIODevice &target)>;
    static void setFetchForTests(Fetch fetch);
};

class UserPicAccessLocal : public UserPicAccess
{
public:
    explicit UserPicAccessLocal(const QString &path = QString()) : m_path(path) {}
    int mhGetPicture(RefPtr<UpaInfo> info, bool inBackground) override;
    HRESULT mhPutPicture(const QString &sourceFile, int userId, VaultInfo *vault, QString &fileName,
                         int *newFileId) override;
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

namespace peoplex {
// The marker every picture system file name starts with.
QString pictureMarker();
// "<marker>user_<id><ext>"; the extension (with its dot) only when safe.
QString goMakeUserPictureName(int userId, const QString &extension);
// A new path in the temporary folder: a GUID in braces and the extension of
// the given path's file name.
QString goMakeTempFileName(const QString &path);
// OLE dates (days since 1899-12-30) and UTC times.
double oleDateFromUtc(const QDateTime &utc);
QDateTime utcFromOleDate(double date);
// The current time as an OLE date in UTC.
double nowOleDateUtc();
} // namespace peoplex
