/*
 * Writes edited users and groups through SpUserMgr, and new passwords to the archive server.
 * ghRunWaitLogic starts either job and passes on its result. SaveUsersWaitLogic works on the
 * caller's own list: directory pictures first, then restores, uploads and the dropping of
 * unchanged users in one pass, then a single mhSaveUsers call for what is left. As that pass
 * shortens the list, HeldUsers has to copy it before the job runs. Passwords are a separate step,
 * gbSetServerPasswords.
 */
#include "modules/users/savelogic.h"

#include "modules/users/arcserv.h"
#include "modules/users/pxcommon.h"
#include "modules/users/userpics.h"

#include "outside/alertpane/msgbox.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/errlog.h"

#include "platform/hresult_codes.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUuid>

using namespace peoplex;

// The parent widget matters only when there is a wait command; without a vault or a command the
// job runs directly. A null job gives E_POINTER.
HRESULT ghRunWaitLogic(IWaitLogic *logic, VaultInfo *vault, QWidget *parent)
{
    if (!logic)
        return E_POINTER;
    if (vault && vault->m_waitCmd)
        return vault->m_waitCmd->miRun(logic, parent);
    return logic->miRun();
}

SaveGroupsWaitLogic::SaveGroupsWaitLogic(SpUserMgr *users, long userId, Lst<SpUmUserGroup *> &groups, bool flag)
    : m_users(users)
    , m_userId(userId)
    , m_groups(groups)
    , m_flag(flag)
{}

QString SaveGroupsWaitLogic::moGetTitle() { return text(122, QStringLiteral("Updating Groups In the Database")); }
QString SaveGroupsWaitLogic::moGetText()
{
    return text(123, QStringLiteral("Please wait while groups are being updated..."));
}

int SaveGroupsWaitLogic::miRun()
{
    if (!m_users)
        return E_POINTER;
    return m_users->mhSaveGroups(m_userId, m_groups, m_flag, -1, -1);
}

// The user list is kept by reference and miRun removes entries from it, so it must outlive the job
// and can be shorter afterwards. The vault is held by a RefPtr for the life of the job.
SaveUsersWaitLogic::SaveUsersWaitLogic(VaultInfo *vault, SpUserMgr *users, long userId, const QString &language,
                                       Lst<SpUmUser *> &list, long number, bool directoryPictures,
                                       const QString &account, bool flag)
    : m_vault(vault)
    , m_users(users)
    , m_userId(userId)
    , m_language(language)
    , m_list(list)
    , m_number(number)
    , m_directoryPictures(directoryPictures)
    , m_account(account)
    , m_flag(flag)
{}

// Copies the pointers without adding a reference: the destructor gives up the one the caller's
// list already holds. The caller must therefore not release the same entries itself.
HeldUsers::HeldUsers(const Lst<SpUmUser *> &list)
{
    for (SpUmUser *u : list)
        m_users.push_back(u);
}

HeldUsers::~HeldUsers()
{
    for (SpUmUser *u : m_users)
        u->Release();
}

QString SaveUsersWaitLogic::moGetTitle() { return text(124, QStringLiteral("Updating Users In the Database")); }
QString SaveUsersWaitLogic::moGetText()
{
    return text(125, QStringLiteral("Please wait while users are being updated..."));
}

void SaveUsersWaitLogic::mvAddPictureUpload(SpUmUser *user, const QString &localFile)
{
    if (user && !localFile.isEmpty())
        m_uploads.insert(user, localFile);
}

int SaveUsersWaitLogic::miRun()
{
    if (!m_users)
        return E_POINTER;
    RefPtr<UserPicAccessVault> pictures;
    // Runs before the loop, while every user is still in the list. A file from mvAddPictureUpload
    // is applied later, inside the loop, so it wins over a directory picture for the same user.
    if (m_directoryPictures)
        mvTakeDirectoryPictures(pictures);

    for (LstPos pos = m_list.GetHeadPosition(); pos;) {
        // GetNext moves pos on before the body runs, so the entry at the saved position can be
        // removed without losing the place.
        const LstPos at = pos;
        SpUmUser *user = m_list.GetNext(pos);
        if (!user)
            continue;
        if (user->meGetModifiedFlag() == SpUmObj::Restored) {
            const QString login = baseLogin(user->moGetName());
            Lst<SpUmUser *> active;
            const HRESULT hr = m_users->mhGetUsers(active, true, 0, SpStr(), 0, 0);
            if (FAILED(hr))
                return hr;
            bool taken = false;
            // There is no early exit on a match, because each fetched record has to be released.
            // The user's own id is left out so that it cannot collide with itself.
            for (SpUmUser *other : active) {
                if (!taken && other->mlGetID() != user->mlGetID()
                    && QString(other->moGetName()).compare(login, Qt::CaseInsensitive) == 0)
                    taken = true;
                other->Release();
            }
            if (taken) {
                // Not restored; the other users are still saved.
                messageBox(errorText(E_VONK_DUPLICATE_USER_RESTORE_WARNING) + QStringLiteral("\n") + login,
                           MB_ICONWARNING);
                user->mvSetModifiedFlag(SpUmObj::Unchanged);
            } else {
                const HRESULT restored = m_users->mhRestoreUser(m_userId, user->mlGetID());
                // A failure here or in the upload below ends the job before mhSaveUsers; restores
                // and uploads made for earlier users are not undone.
                if (FAILED(restored))
                    return restored;
            }
        }
        if (const auto upload = m_uploads.constFind(user); upload != m_uploads.constEnd()) {
            if (!pictures)
                pictures = new UserPicAccessVault;
            // The stored name comes from a fresh GUID, not from the local file name; only the
            // suffix is carried over. A file photo.png gives the marker followed by
            // user_{GUID}.png. If safeFileName returns nothing for that, the name stays without a
            // suffix.
            QString stored =
                pictureMarker() + QStringLiteral("user_") + QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
            const QString suffix = QFileInfo(*upload).suffix();
            if (!suffix.isEmpty())
                stored = safeFileName(stored + QLatin1Char('.') + suffix).isEmpty()
                    ? stored
                    : stored + QLatin1Char('.') + suffix;
            int fileId = 0;
            const HRESULT hr = pictures->mhPutPicture(*upload, -1, m_vault.get(), stored, &fileId);
            if (FAILED(hr))
                return hr;
            user->mvSetPictureInfo(stored, fileId, nowOleDateUtc(), true);
        }
        // Tested last because the steps above can change the flag: a refused restore was just set
        // to Unchanged and leaves the list here.
        if (user->meGetModifiedFlag() == SpUmObj::Unchanged)
            m_list.RemoveAt(at);
    }
    const HRESULT hr = m_users->mhSaveUsers(m_userId, m_language, m_list, m_number, true, m_flag, -1, -1, 8);
    // Success codes other than S_OK, such as S_FALSE, are folded into S_OK.
    return hr >= 0 ? S_OK : hr;
}

namespace {

// A picture date as the settings keep it ("%04d-%02d-%02d %02d:%02d:%02d.000").
QString pictureDateText(double date)
{
    const QDateTime when = utcFromOleDate(date);
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(".000");
}

SpUmUser *userOfPrincipal(Lst<SpUmUser *> &users, const QString &principal)
{
    for (SpUmUser *user : users) {
        if (user && QString(user->moGetUserPrincipalName(true)).compare(principal, Qt::CaseInsensitive) == 0)
            return user;
    }
    return nullptr;
}

} // namespace

void SaveUsersWaitLogic::mvTakeDirectoryPictures(RefPtr<UserPicAccessVault> &pictures)
{
    // Windows users whose picture was not set by hand take theirs from the
    // directory, when the vault synchronises with one.
    QString names;
    QStringList pending;
    {
        ArcServ server;
        int flags = 0;
        // A failed call or a clear lowest bit returns without an error, so the save goes on with
        // the pictures as they are. The block also destroys this ArcServ before the one for the
        // query is made.
        if (FAILED(server.mhAttach(m_vault.get())) || FAILED(server.mhGetVaultFlags(flags)) || !(flags & 1))
            return;
        for (const SpUmUser *user : m_list) {
            if (!user || user->mlGetUserType() != 2 || user->mbGetProfilePicUpdatedManually())
                continue;
            const QString principal = user->moGetUserPrincipalName(true);
            if (principal.isEmpty())
                continue;
            names += principal + QLatin1Char('\n');
            pending.append(principal);
        }
    }
    if (names.isEmpty())
        return;
    ArcServ query(m_vault.get());
    QString answer;
    // Without an answer nobody's picture changes: removing pictures then
    // would lose them.
    if (query.mhGetAdPictures(m_account, names, answer) != S_OK)
        return;
    for (const AdPicture &picture : gvParseAdPictures(answer)) {
        if (!pictures)
            pictures = new UserPicAccessVault;
        int fileId = 0;
        if (pictures->mhPutPictureText(picture.name, picture.content, m_vault.get(), &fileId) != S_OK)
            continue; // the user keeps the picture it has
        for (int i = 0; i < pending.size(); ++i) {
            if (pending.at(i).compare(picture.principalName, Qt::CaseInsensitive) == 0) {
                pending.removeAt(i);
                break;
            }
        }
        SpUmUser *user = userOfPrincipal(m_list, picture.principalName);
        if (!user)
            continue;
        user->mvSetPictureInfo(picture.name, fileId, nowOleDateUtc(), false);
        user->mvSetProfilePicUpdatedManually(false);
        user->mvSetSettingsVar(42, picture.name, true);
        user->mvSetSettingsVar(41, pictureDateText(nowOleDateUtc()), true);
    }
    // The directory holds no picture for the others: they lose theirs.
    for (const QString &principal : std::as_const(pending)) {
        SpUmUser *user = userOfPrincipal(m_list, principal);
        if (!user)
            continue;
        user->mvSetPictureInfo(SpStr(), 0, 0, false);
        user->mvSetProfilePicUpdatedManually(false);
        user->mvSetSettingsVar(42, SpStr(), true);
        user->mvSetSettingsVar(41, pictureDateText(0), true);
    }
}

bool gbSetServerPasswords(VaultInfo *vault, Lst<SpUmUser *> &users, QWidget *owner, QStringList *notUpdated)
{
    // Names still to be written. Each success removes one, and the failure and cancel paths copy
    // what is left: with A, B and C pending and a failure at B, A is already written and cleared,
    // and notUpdated receives B and C. On success notUpdated is not touched.
    QStringList pending;
    for (const SpUmUser *user : users) {
        if (user && user->mbGetNewPassword())
            pending.append(user->moGetName());
    }
    auto fail = [&](HRESULT hr) {
        showError(hr, text(73, QStringLiteral("Failed to contact archive server.")), owner);
        if (notUpdated)
            *notUpdated = pending;
        return false;
    };
    if (pending.isEmpty())
        return true;
    ArcServ server;
    HRESULT hr = server.mhAttach(vault);
    if (FAILED(hr))
        return fail(hr);
    bool creation = false;
    hr = server.mhIsLoginCreationEnabled(creation);
    if (FAILED(hr))
        return fail(hr);
    if (!creation) {
        messageBox(
            text(79, QStringLiteral("The selected login type on the archive server does not permit\nthe operation.")),
            MB_ICONWARNING, owner);
        if (notUpdated)
            *notUpdated = pending;
        return false;
    }
    QStringList logins;
    hr = server.mhGetServerUsers(logins);
    if (FAILED(hr))
        return fail(hr);
    for (SpUmUser *user : users) {
        if (!user || !user->mbGetNewPassword())
            continue;
        const QString login = user->moGetName();
        bool known = false;
        for (const QString &name : std::as_const(logins))
            known = known || name.compare(login, Qt::CaseInsensitive) == 0;
        // OK does not skip the user: the code goes on to mhCreateServerUser with this login.
        // Cancel ends the whole run, so later users are not written either.
        if (!known) {
            const QString question =
                text(
                    80,
                    QStringLiteral(
                        "Cannot change password for the user '%s' since the user was not found on the archive server."))
                    .replace(QLatin1String("%s"), login);
            if (messageBox(question, MB_ICONERROR | MB_OKCANCEL, owner) != IDOK) {
                if (notUpdated)
                    *notUpdated = pending;
                return false;
            }
        }
        hr = server.mhCreateServerUser(login, user->moGetPassword());
        if (FAILED(hr))
            return fail(hr);
        // When the record's id is the vault's m_userId, the vault's copy of the password follows
        // the change. This must come before mvClearPassword, while the record still holds the
        // password.
        if (vault && std::uint32_t(user->mlGetID()) == vault->m_userId)
            vault->m_userPassword = user->moGetPassword();
        user->mvClearPassword();
        pending.removeOne(login);
    }
    return true;
}

// Pieces are appended, so earlier contents of the vector stay. Only one trailing separator is
// swallowed: split at a semicolon, "a;b;" gives a and b, while "a;;" gives a and an empty piece.
void gvSplitString(const QString &text, QChar separator, std::vector<QString> &pieces)
{
    if (text.isEmpty())
        return;
    QStringList parts = text.split(separator);
    if (text.endsWith(separator))
        parts.removeLast();
    for (const QString &part : std::as_const(parts))
        pieces.push_back(part);
}

double gdLocalToUtcVariantTime(double date)
{
    if (date <= 0)
        return date;
    // 25569 is the OLE day number of 1 January 1970. A date of 25569.5 becomes 43200000 ms, noon
    // that day; read as local time in a zone one hour ahead of UTC it is 11:00 UTC, and the result
    // is about 25569.458.
    const qint64 ms = qint64((date - 25569.0) * 86400000.0);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    // The same wall-clock time read as local time.
    const QDateTime asLocal(local.date(), local.time(), Qt::LocalTime);
    if (!asLocal.isValid())
        return date;
    return double(asLocal.toUTC().toMSecsSinceEpoch()) / 86400000.0 + 25569.0;
}

QList<AdPicture> gvParseAdPictures(const QString &answer)
{
    std::vector<QString> lines;
    gvSplitString(answer, QLatin1Char('\n'), lines);
    QList<AdPicture> pictures;
    // Integer division rounds down to whole groups: 7 lines give 6, so two pictures are read and
    // one line is dropped. The lines of a group follow the field order of AdPicture: principal,
    // content, name.
    const std::size_t whole = lines.size() / 3 * 3;
    for (std::size_t i = 0; i < whole; i += 3)
        pictures.append({lines[i], lines[i + 1], lines[i + 2]});
    if (whole != lines.size())
        gErrLog().mbAddEntry(
            QStringLiteral("Directory picture answer: the incomplete last group of %1 line(s) was dropped.")
                .arg(lines.size() - whole),
            S_FALSE, QStringLiteral("gvParseAdPictures"));
    return pictures;
}
