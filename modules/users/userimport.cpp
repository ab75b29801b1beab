// Users and groups in export files: the export of user and group nodes into
// an export document, nodes read back from export items, and their import
// into a vault.

#include "modules/users/arcserv.h"
#include "modules/users/nodes.h"
#include "modules/users/pxcommon.h"
#include "modules/users/savelogic.h"
#include "modules/users/userexport.h"
#include "modules/users/userpics.h"

#include "outside/alertpane/alertpanebox.h"
#include "outside/alertpane/msgbox.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/objectfile.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"
#include "shared/ui/fillprogress.h"
#include "shared/ui/waitcursor.h"

#include "platform/hresult_codes.h"
#include "platform/text.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <memory>

using namespace peoplex;

namespace {

QString importNoPermissionText()
{
    return TSS_internal(58, QStringLiteral("TS"), QStringLiteral("Helmstead"),
                        QStringLiteral("You do not have permission to use this tool.\n\nPlease ask the system "
                                       "administrator to grant you permission if \nyou feel that you should be able "
                                       "to use the tool."));
}

template <typename T> void releaseAllImported(Lst<T *> &list)
{
    for (T *item : list)
        item->Release();
    list.RemoveAll();
}

// The folder of the code that runs this (the module, or the program the
// module's code is linked into): the message-box library lies beside it.
QString ownFolder()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<void *>(&ownFolder), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QCoreApplication::applicationDirPath();
}

QString productCaption()
{
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        Registry key;
        QString caption;
        if (key.mbOpen(root, hs::productRootKey(), KEY_READ, false) && key.mbGetString(QString(), caption)
            && !caption.isEmpty())
            return caption.left(511);
    }
    return QString::fromUtf16(hs::kDefaultProductName);
}

constexpr int kOkToAll = 100;

// The question for a user that cannot get an archive-server login: Ok, Ok to
// All or Cancel; 2 (Cancel) when the message-box library cannot be bound.
int askNoLogin(const QString &login)
{
    QString error;
    PFN_giMessageBox box = alertpane::bindMessageBox(ownFolder(), &error);
    if (!box) {
        messageBox(error);
        return IDCANCEL;
    }
    AlertpaneRequest request;
    request.caption = productCaption();
    request.text = text(104,
                        QStringLiteral("Failed to add the user '%s'. The user does not exist on the archive\nserver "
                                       "and you do not have permission to add new users on the server."))
                       .replace(QLatin1String("%s"), login);
    request.icon = MB_ICONWARNING;
    const std::pair<int, QString> buttons[] = {
        {IDYES, TSS_internal(1, QStringLiteral("StrWnd"), QString(), QStringLiteral("Ok"))},
        {kOkToAll, text(215, QStringLiteral("Ok to All"))},
        {IDCANCEL, TSS_internal(2, QStringLiteral("StrWnd"), QString(), QStringLiteral("Cancel"))},
    };
    for (const auto &[id, label] : buttons) {
        AlertpaneButton b;
        b.label = label;
        b.resultId = id;
        request.buttons.append(b);
    }
    request.defaultId = IDYES;
    return box(request);
}

void showFailure(HRESULT hr, std::uint32_t id, const QString &english)
{
    messageBox(text(id, english) + QLatin1Char('\n') + errorText(hr), MB_ICONWARNING);
}

} // namespace

// --- AdminNodeUser -----------------------------------------------------------

void AdminNodeUser::mvSetPicturePath(const QString &path)
{
    if (!m_picturePath.isEmpty() && m_picturePath != path && QFileInfo(m_picturePath).isFile())
        QFile::remove(m_picturePath);
    m_picturePath = path;
}

HRESULT AdminNodeUser::mhExport(ExportFileDocument *doc)
{
    if (m_vault && !m_vault->mbHasRight(kRightUsersAndGroups)) {
        messageBox(importNoPermissionText(), MB_ICONWARNING);
        return E_VONK_PERMISSION_DENIED;
    }
    if (!doc)
        return E_POINTER;
    if (!m_user) {
        gvCountExportVaultReads(1);
        const HRESULT hr = mhLoadUser();
        if (FAILED(hr))
            return hr;
    }
    if (!m_exportData)
        m_exportData = std::make_unique<UserBlockExtras>();
    if (!m_exportMenusSet && m_exportData->menus.IsEmpty() && m_vault) {
        gvCountExportVaultReads(1);
        SpMgr *mgr = spMgr(m_vault.get());
        SpMenu *menus = mgr ? mgr->mpoGetSp<SpMenu>() : nullptr;
        const HRESULT hr = menus ? menus->mhGetUserMenuInfo(m_user->mlGetID(), m_exportData->menus) : E_POINTER;
        if (FAILED(hr))
            return hr;
    }

    RefPtr<ObjectFileItem> item(new ObjectFileItem);
    item->m_kind = 0;
    item->m_name = m_user->moGetName();
    item->m_fromFile = false;
    item->m_version = kUserGroupItemVersion;
    for (const SpUmUser::MemberOf &m : m_user->moGetMemberships()) {
        if (gbIsExportedMembership(m.mlFolderID, m.mbMember, m.moGroupName))
            item->m_dependencies.append({1, m.moGroupName});
    }

    // The picture: the node's own file (a user of an export file), else the
    // vault's system file fetched into the local cache. A picture that
    // cannot be found travels as an empty one.
    SpStr pictureName;
    long pictureId = 0;
    double pictureDate = 0;
    m_user->moGetPictureInfo(pictureName, pictureId, pictureDate);
    QByteArray pictureBytes;
    if (!QString(pictureName).isEmpty()) {
        QString local;
        if (!m_picturePath.isEmpty() && QFileInfo(m_picturePath).isFile()) {
            local = m_picturePath;
        } else if (m_vault) {
            RefPtr<UserPicAccessVault> access(new UserPicAccessVault);
            RefPtr<UserPicAccess::UpaInfo> request(new UserPicAccess::UpaInfo);
            request->fileName = pictureName;
            request->fileId = int(pictureId);
            request->fileDate = pictureDate;
            request->vault = m_vault;
            if (access->mhGetPicture(request, false) == 0)
                local = request->localPath;
        }
        if (!local.isEmpty()) {
            QFile file(local);
            if (!file.open(QIODevice::ReadOnly))
                return E_VONK_IO_ERROR;
            pictureBytes = file.readAll();
            if (pictureBytes.size() != file.size())
                return E_VONK_IO_ERROR;
        }
    }
    const int type = m_user->mlGetID() == kAdminUserId ? 0 : (m_windowsLogin ? 2 : 1);
    item->m_data = goWriteUserBlock(*m_user, m_exportData->menus, pictureName, pictureBytes, type);
    return doc->mhAddItem(item.get(), m_vault.get());
}

Lst<RefPtr<MenuCmdInfo>> AdminNodeUser::storedMenus() const
{
    // A file user without a layout of its own stores none: the vault's copy
    // then exports as the file's item does ("-2"), and an unchanged user
    // compares equal after its import, and the user keeps the menu the
    // vault gives every user without a layout of its own.
    if (!m_exportData || !m_exportData->ownMenus)
        return MenuList();
    return m_exportData->menus;
}

void AdminNodeUser::mvSetExportMenus(const MenuList &menus)
{
    if (!m_exportData)
        m_exportData = std::make_unique<UserBlockExtras>();
    m_exportData->menus = menus;
    m_exportMenusSet = true;
}

// --- AdminNodeUsers: Export --------------------------------------------------

namespace {

// Between two progress steps of an export: a few milliseconds of writing.
constexpr int kExportStep = 100;

// What an export reads before it writes: every active user or every group
// with their full records, and the users' menu layouts by user id. Read on
// a worker thread: no widgets and no messages.
struct ExportRead
{
    Lst<SpUmUser *> users;
    Lst<SpUmUserGroup *> groups;
    QHash<long, MenuList> menus;
    HRESULT hr = S_OK;

    ~ExportRead()
    {
        for (SpUmUser *u : users)
            u->Release();
        for (SpUmUserGroup *g : groups)
            g->Release();
    }
};

} // namespace

HRESULT AdminNodeUsers::mhExportChildren(ExportFileDocument *doc)
{
    if (!doc)
        return E_POINTER;
    SpUserMgr *users = userMgr(m_vault.get());
    if (!users)
        return AdminNodeImp::mhExport(doc);
    // The records are read whole in one pass per table, not one look-up per
    // child: the vault's tables are read once however many objects there are.
    auto read = std::make_shared<ExportRead>();
    RefPtr<VaultInfo> vault = m_vault;
    const bool groups = m_groups;
    const QString caption = moGetName(ntTreeText);
    {
        FillProgress reading(nullptr, caption, 0);
        const bool ended = reading.mbRunOnWorker(
            [read, vault, groups] {
                SpUserMgr *mgr = userMgr(vault.get());
                if (!mgr) {
                    read->hr = E_POINTER;
                    return;
                }
                if (groups) {
                    read->hr = mgr->mhGetGroups(read->groups, 0, SpStr(), 0, 0);
                    return;
                }
                read->hr = mgr->mhGetUsers(read->users, true, 0, SpStr(), 0, 0);
                SpMgr *sp = spMgr(vault.get());
                SpMenu *menus = sp ? sp->mpoGetSp<SpMenu>() : nullptr;
                if (SUCCEEDED(read->hr))
                    read->hr = menus ? menus->mhGetAllUserMenus(read->menus) : E_POINTER;
            },
            [] {});
        if (!ended)
            return E_VONK_CANCELLED_BY_USER;
    }
    if (FAILED(read->hr)) {
        showError(read->hr,
                  groups ? text(4, QStringLiteral("Failed to read groups from database.\nCause: %s"))
                         : text(5, QStringLiteral("Failed to read users from database.\nCause: %s")));
        return read->hr;
    }
    gvCountExportVaultReads(groups ? 1 : 2);

    const int total = int(groups ? read->groups.GetCount() : read->users.GetCount());
    FillProgress writing(nullptr, caption, total);
    int done = 0;
    auto step = [&] { return ++done % kExportStep != 0 || writing.mbStep(done); };
    if (groups) {
        for (SpUmUserGroup *record : read->groups) {
            auto *node = new AdminNodeGroup;
            node->mlAddRef();
            node->mvInit(m_vault.get(), record, m_editable);
            const HRESULT hr = node->mhExport(doc);
            node->mlRelease();
            if (FAILED(hr))
                return hr;
            if (!step())
                return E_VONK_CANCELLED_BY_USER;
        }
        return S_OK;
    }
    SpSettingsData settings;
    if (!read->users.IsEmpty())
        gvReadLoginSettings(m_vault.get(), settings);
    const MenuList none;
    for (SpUmUser *record : read->users) {
        auto *node = new AdminNodeUser;
        node->mlAddRef();
        node->mbInitFromUser(m_vault.get(), record, m_editable, &settings);
        const auto menus = read->menus.constFind(record->mlGetID());
        node->mvSetExportMenus(menus == read->menus.cend() ? none : *menus);
        const HRESULT hr = node->mhExport(doc);
        node->mlRelease();
        if (FAILED(hr))
            return hr;
        if (!step())
            return E_VONK_CANCELLED_BY_USER;
    }
    return S_OK;
}

HRESULT AdminNodeUser::mhReadItem(ObjectFileItem *item)
{
    if (!item)
        return E_POINTER;
    m_mayModify = true;
    RefPtr<SpUmUser> user;
    auto extras = std::make_unique<UserBlockExtras>();
    const HRESULT hr = ghReadUserBlock(item->m_data, item->m_version, user, *extras);
    if (FAILED(hr))
        return hr;
    if (!extras->pictureBytes.isEmpty()) {
        const QString path = goMakeTempFileName(extras->pictureName);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return E_VONK_IO_ERROR;
        if (file.write(extras->pictureBytes) != extras->pictureBytes.size()) {
            file.close();
            QFile::remove(path);
            return E_VONK_IO_ERROR;
        }
        file.close();
        mvSetPicturePath(path);
    }
    extras->pictureBytes.clear();
    m_user = user;
    m_windowsLogin = extras->windowsLogin;
    m_exportData = std::move(extras);
    return S_OK;
}

namespace {

// The users of one import walk into a vault, saved together: one save (one
// transaction) instead of one per user, the vault's logins and the archive
// server's logins read once instead of asked per user, and the password
// notice once at the end. The walk's groups are gathered as well and saved
// together (one transaction) whenever something needs their ids: a user in
// one of them, the users' save, the end of the walk. Groups are always saved
// before the users gathered with them, as each was saved when met before.
struct UserImportBatch
{
    QList<RefPtr<SpUmUserGroup>> groups;
    QSet<QString> gatheredGroups; // case-folded names of `groups`
    bool vaultGroupsRead = false;
    bool vaultGroupsKnown = false;
    QHash<QString, long> vaultGroups; // the vault's groups by case-folded name
    RefPtr<VaultInfo> vault;
    QList<RefPtr<SpUmUser>> users;
    QList<QPair<SpUmUser *, QString>> pictures; // copies in `folder`
    QList<QPair<QString, peoplex::MenuList>> menus;
    QSet<QString> gathered; // lower-case logins of `users`
    std::unique_ptr<QTemporaryDir> folder;
    QStringList withoutPassword;
    std::unique_ptr<ArcServ> server;
    HRESULT serverResult = S_OK;
    bool loginsRead = false;
    HRESULT loginsResult = S_OK;
    QSet<QString> logins; // the archive server's, lower case, with and without domain
    bool creation = false;
    bool vaultLoginsRead = false;
    bool vaultLoginsKnown = false;
    QSet<QString> vaultLogins; // the vault's active users, lower case
    // The vault's records as the walk's comparisons export them, read once:
    // a look-up per object is a pass over the menu table (it has no index by
    // user) and over the members of each of the user's groups, which made a
    // walk over thousands of objects the vault holds run for minutes.
    // Records the walk saves leave these maps and are looked up alone.
    bool recordsRead = false;
    QHash<QString, RefPtr<SpUmUser>> vaultUsers; // by lower-case login
    QHash<long, MenuList> vaultMenus; // by user id
    QHash<QString, RefPtr<SpUmUserGroup>> vaultGroupRecords; // by case-folded name
    QHash<long, QStringList> usersOfGroup; // group id: logins in `vaultUsers`
    SpSettingsData settings;
};

UserImportBatch *g_batch = nullptr;

UserImportBatch *batchFor(VaultInfo *vault)
{
    return g_batch && vault && g_batch->vault.get() == vault ? g_batch : nullptr;
}

QString groupKey(const QString &name) { return name.toCaseFolded(); }

// Reads the vault's group names once per walk; false when they cannot be
// read (every group is then looked up on its own).
bool readVaultGroups(UserImportBatch &batch)
{
    if (!batch.vaultGroupsRead) {
        batch.vaultGroupsRead = true;
        SpUserMgr *users = userMgr(batch.vault.get());
        Lst<SpuLightData *> all;
        batch.vaultGroupsKnown = users && SUCCEEDED(users->mhGetGroups(all));
        for (SpuLightData *g : all) {
            batch.vaultGroups.insert(groupKey(g->moName), g->mlID);
            delete g;
        }
    }
    return batch.vaultGroupsKnown;
}

// Saves the gathered groups in one save. When that save fails (it stores
// nothing then), each group is saved alone, so that one refused group does
// not keep the others out; every failure is shown as a single import shows
// it.
void saveGatheredGroups(UserImportBatch &batch)
{
    if (batch.groups.isEmpty())
        return;
    VaultInfo *vault = batch.vault.get();
    SpUserMgr *users = userMgr(vault);
    const auto save = [&](const QList<RefPtr<SpUmUserGroup>> &which) -> HRESULT {
        if (!users)
            return E_POINTER;
        Lst<SpUmUserGroup *> list;
        for (const RefPtr<SpUmUserGroup> &g : which)
            list.AddTail(g.get());
        SaveGroupsWaitLogic job(users, long(vault->m_userId), list, false);
        return ghRunWaitLogic(&job, vault, nullptr);
    };
    QList<RefPtr<SpUmUserGroup>> saved;
    if (SUCCEEDED(save(batch.groups))) {
        saved = batch.groups;
    } else {
        for (const RefPtr<SpUmUserGroup> &g : std::as_const(batch.groups)) {
            const HRESULT hr = save({g});
            if (FAILED(hr))
                showError(hr);
            else
                saved.append(g);
        }
    }
    for (const RefPtr<SpUmUserGroup> &g : std::as_const(saved)) {
        batch.vaultGroups.insert(groupKey(g->moGetName()), g->mlGetID());
        // The saved group is read anew when needed; the users' memberships
        // name their groups, so the users of a renamed one are too.
        const RefPtr<SpUmUserGroup> before = batch.vaultGroupRecords.take(groupKey(g->moGetName()));
        if (before && QString(before->moGetName()) != QString(g->moGetName())) {
            for (const QString &login : batch.usersOfGroup.value(before->mlGetID()))
                batch.vaultUsers.remove(login);
        }
    }
    batch.groups.clear();
    batch.gatheredGroups.clear();
}

// Saves the gathered users in one save. When that save fails (it stores
// nothing then), each user is saved alone, so that one refused user does not
// keep the others out; every failure is shown as a single import shows it.
void saveGathered(UserImportBatch &batch)
{
    // The groups met before these users were saved before them.
    saveGatheredGroups(batch);
    if (batch.users.isEmpty())
        return;
    VaultInfo *vault = batch.vault.get();
    SpUserMgr *users = userMgr(vault);
    const auto save = [&](const QList<RefPtr<SpUmUser>> &which) -> HRESULT {
        if (!users)
            return E_POINTER;
        Lst<SpUmUser *> list;
        QSet<SpUmUser *> saving;
        for (const RefPtr<SpUmUser> &u : which) {
            list.AddTail(u.get());
            saving.insert(u.get());
        }
        // A user the save creates without a language of its own gets this
        // program's language. The file's users that carry none are compared
        // without it when the same file is imported again.
        SaveUsersWaitLogic job(vault, users, long(vault->m_userId), SettingsLight().moGetLanguage(), list, 0, false,
                               QString(), false);
        for (const auto &[user, path] : std::as_const(batch.pictures)) {
            if (saving.contains(user))
                job.mvAddPictureUpload(user, path);
        }
        return ghRunWaitLogic(&job, vault, nullptr);
    };
    // The users the save creates have no menu layout to replace yet.
    QSet<SpUmUser *> created;
    for (const RefPtr<SpUmUser> &u : std::as_const(batch.users)) {
        if (u->mlGetID() == 0)
            created.insert(u.get());
    }
    QSet<QString> saved;
    if (SUCCEEDED(save(batch.users))) {
        saved = batch.gathered;
    } else {
        for (const RefPtr<SpUmUser> &u : std::as_const(batch.users)) {
            const HRESULT hr = save({u});
            if (FAILED(hr))
                showError(hr);
            else
                saved.insert(QString(u->moGetName()).toLower());
        }
    }
    // The menu layouts of the saved users, in one transaction as well: those
    // of the users the save created are only added.
    QHash<QString, SpUmUser *> byLogin;
    for (const RefPtr<SpUmUser> &u : std::as_const(batch.users))
        byLogin.insert(QString(u->moGetName()).toLower(), u.get());
    QList<QPair<long, peoplex::MenuList>> replaced, added;
    for (const auto &[login, layout] : std::as_const(batch.menus)) {
        SpUmUser *user = byLogin.value(login.toLower());
        if (saved.contains(login.toLower()) && user && user->mlGetID() > 0)
            (created.contains(user) ? added : replaced).append({user->mlGetID(), layout});
    }
    SpMgr *mgr = spMgr(vault);
    SpMenu *menus = mgr ? mgr->mpoGetSp<SpMenu>() : nullptr;
    for (const auto &[layouts, replace] : {std::pair {&replaced, true}, std::pair {&added, false}}) {
        if (layouts->isEmpty())
            continue;
        const HRESULT hr = menus ? menus->mhSetUserMenus(*layouts, replace) : E_POINTER;
        if (FAILED(hr))
            showError(hr);
    }
    batch.vaultLogins.unite(saved);
    for (const QString &login : std::as_const(saved))
        batch.vaultUsers.remove(login);
    batch.users.clear();
    batch.pictures.clear();
    batch.menus.clear();
    batch.gathered.clear();
    batch.folder.reset();
}

// Reads the vault's users, groups and menu layouts once per walk, one pass
// per table; maps left empty when a read fails (every object is then looked
// up alone).
void readVaultRecords(UserImportBatch &batch)
{
    if (batch.recordsRead)
        return;
    batch.recordsRead = true;
    VaultInfo *vault = batch.vault.get();
    SpUserMgr *users = userMgr(vault);
    SpMgr *mgr = spMgr(vault);
    SpMenu *menus = mgr ? mgr->mpoGetSp<SpMenu>() : nullptr;
    if (!users || !menus)
        return;
    Lst<SpUmUser *> userList;
    Lst<SpUmUserGroup *> groupList;
    QHash<long, MenuList> layouts;
    gvCountExportVaultReads(3);
    const bool read = SUCCEEDED(users->mhGetUsers(userList, true, 0, SpStr(), 0, 0))
        && SUCCEEDED(users->mhGetGroups(groupList, 0, SpStr(), 0, 0)) && SUCCEEDED(menus->mhGetAllUserMenus(layouts));
    if (read) {
        for (SpUmUser *u : userList) {
            const QString login = QString(u->moGetName()).toLower();
            batch.vaultUsers.insert(login, RefPtr<SpUmUser>(u));
            for (const SpUmUser::MemberOf &m : u->moGetMemberships())
                batch.usersOfGroup[m.mlGroupID].append(login);
        }
        for (SpUmUserGroup *g : groupList)
            batch.vaultGroupRecords.insert(groupKey(g->moGetName()), RefPtr<SpUmUserGroup>(g));
        batch.vaultMenus = std::move(layouts);
        // The settings the export of a whole node reads once as well.
        gvReadLoginSettings(vault, batch.settings);
    }
    releaseAllImported(userList);
    releaseAllImported(groupList);
}

// The walk's record of the login, taken out of the walk's records for the
// import to update; null when the walk holds none.
RefPtr<SpUmUser> takeWalkUser(VaultInfo *vault, const QString &login)
{
    UserImportBatch *batch = batchFor(vault);
    if (!batch)
        return RefPtr<SpUmUser>();
    readVaultRecords(*batch);
    return batch->vaultUsers.take(login.toLower());
}

} // namespace

namespace peoplex {

bool gbExportWalkRecord(VaultInfo *vault, int kind, const QString &name, ExportFileDocument *doc, HRESULT &hr,
                        bool withoutLanguage)
{
    UserImportBatch *batch = batchFor(vault);
    if (!batch || (kind != 0 && kind != 1))
        return false;
    readVaultRecords(*batch);
    if (kind == 0) {
        const RefPtr<SpUmUser> user = batch->vaultUsers.value(QString(name).toLower());
        if (!user)
            return false;
        auto *node = new AdminNodeUser;
        node->mlAddRef();
        node->mbInitFromUser(vault, user.get(), true, &batch->settings);
        node->mvSetExportMenus(batch->vaultMenus.value(user->mlGetID()));
        {
            const LanguageLeftOut leftOut(user.get(), withoutLanguage);
            hr = node->mhExport(doc);
        }
        node->mlRelease();
        return true;
    }
    const RefPtr<SpUmUserGroup> group = batch->vaultGroupRecords.value(groupKey(name));
    if (!group)
        return false;
    auto *node = new AdminNodeGroup;
    node->mlAddRef();
    node->mvInit(vault, group.get(), true);
    hr = node->mhExport(doc);
    node->mlRelease();
    return true;
}

namespace {

// The notice on users an import made without a password, naming each of
// them (the first 20, then how many more).
QString passwordNotice(const QStringList &logins)
{
    if (logins.size() == 1)
        return text(400,
                    QStringLiteral("The user '%s' was imported without a password: export files carry no "
                                   "passwords. Users imported without a login on the archive server cannot "
                                   "log in until a password is set for them in their properties."))
            .replace(QLatin1String("%s"), logins.first());
    constexpr qsizetype kNamed = 20;
    QStringList quoted;
    for (const QString &login : logins.mid(0, kNamed))
        quoted << QStringLiteral("'%1'").arg(login);
    QString names = quoted.join(QStringLiteral(", "));
    if (logins.size() > kNamed)
        names += QStringLiteral(" and %1 more").arg(logins.size() - kNamed);
    return text(402,
                QStringLiteral("The users %s were imported without a password: export files carry no "
                               "passwords. Users imported without a login on the archive server cannot log "
                               "in until a password is set for them in their properties."))
        .replace(QLatin1String("%s"), names);
}

} // namespace

void gvBeginUserImportBatch(VaultInfo *vault)
{
    delete g_batch;
    g_batch = new UserImportBatch;
    g_batch->vault = vault;
}

HRESULT ghEndUserImportBatch(VaultInfo *vault, int *answers)
{
    std::unique_ptr<UserImportBatch> batch(batchFor(vault));
    if (!batch)
        return S_OK;
    g_batch = nullptr;
    saveGathered(*batch);
    int localAnswers = 0;
    if (!answers)
        answers = &localAnswers;
    if (!batch->withoutPassword.isEmpty() && !(*answers & kImportPasswordNoticeShown)) {
        *answers |= kImportPasswordNoticeShown;
        messageBox(passwordNotice(batch->withoutPassword), MB_ICONINFORMATION);
    }
    return S_OK;
}

bool gbImportedUserIsNew(VaultInfo *vault, const QString &login)
{
    UserImportBatch *batch = batchFor(vault);
    if (!batch)
        return false;
    const QString key = login.toLower();
    if (batch->gathered.contains(key)) {
        // A second user of that login in the walk meets the first as the
        // vault's user, as without the batch.
        saveGathered(*batch);
        return false;
    }
    if (!batch->vaultLoginsRead) {
        batch->vaultLoginsRead = true;
        SpUserMgr *users = userMgr(vault);
        Lst<SpuLightData *> all;
        // Without the list every user is looked up on its own.
        batch->vaultLoginsKnown = users && SUCCEEDED(users->mhGetUsers(all, 0));
        for (SpuLightData *u : all) {
            batch->vaultLogins.insert(QString(u->moName).toLower());
            delete u;
        }
    }
    return batch->vaultLoginsKnown && !batch->vaultLogins.contains(key);
}

bool gbImportedGroupIsNew(VaultInfo *vault, const QString &name)
{
    UserImportBatch *batch = batchFor(vault);
    if (!batch)
        return false;
    const QString key = groupKey(name);
    if (batch->gatheredGroups.contains(key)) {
        // A second group of that name in the walk meets the first as the
        // vault's group, as without the batch.
        saveGatheredGroups(*batch);
        return false;
    }
    return readVaultGroups(*batch) && !batch->vaultGroups.contains(key);
}

} // namespace peoplex

HRESULT AdminNodeUser::mhImport(VaultInfo *vault, int *answers)
{
    if (!vault || !m_user)
        return E_POINTER;
    int localAnswers = 0;
    if (!answers)
        answers = &localAnswers;
    m_vault = vault;
    mvSetVaultInfo(vault);
    const int blockVersion = m_exportData ? m_exportData->blockVersion : kUserBlockVersion;
    m_user->mvSetSystemPermissions(goAdjustImportedPermissions(m_user->moGetSystemPermissions(), blockVersion, 6),
                                   true);

    SpUserMgr *users = userMgr(vault);
    if (!users)
        return E_POINTER;
    const QString login = m_user->moGetName();
    Lst<SpUmUser *> found;
    // In an import walk the vault's logins and records were read once: a
    // login the vault does not hold needs no look-up, nor one whose record
    // the walk holds.
    const bool isNew = gbImportedUserIsNew(vault, login);
    const RefPtr<SpUmUser> known = isNew ? RefPtr<SpUmUser>() : takeWalkUser(vault, login);
    HRESULT hr = S_OK;
    if (!isNew && !known) {
        gvCountExportVaultReads(1);
        hr = users->mhGetUsers(found, true, 0, login, 0, 0);
    }
    if (FAILED(hr)) {
        releaseAllImported(found);
        return hr;
    }
    // Memberships travel by group name; the target's ids replace the
    // counters of the block. Groups of the walk not saved yet are saved
    // first, so that their ids are known.
    if (UserImportBatch *batch = batchFor(vault)) {
        for (const SpUmUser::MemberOf &m : m_user->moGetMemberships()) {
            if (batch->gatheredGroups.contains(groupKey(m.moGroupName))) {
                saveGatheredGroups(*batch);
                break;
            }
        }
    }
    m_droppedGroups.clear();
    hr = ghRemapMemberships(users, *m_user, &m_droppedGroups);
    if (FAILED(hr)) {
        releaseAllImported(found);
        return hr;
    }

    bool withoutPassword = false;
    if (known || !found.IsEmpty()) {
        // A user of the same login: the import updates it.
        RefPtr<SpUmUser> existing = known ? known : RefPtr<SpUmUser>(found.GetHead());
        releaseAllImported(found);
        existing->mvSetEmail(m_user->moGetEmail());
        existing->mvSetFullName(m_user->moGetFullName());
        existing->mvSetInitials(m_user->moGetInitials());
        existing->mvSetUserData(m_user->moGetUserData());
        existing->mvSetSettingsVarMap(m_user->moGetSettingsVarMapCopy());
        existing->mvSetSystemPermissions(m_user->moGetSystemPermissions(), true);
        for (const SpUmUser::MemberOf &m : m_user->moGetMemberships()) {
            bool already = false;
            for (const SpUmUser::MemberOf &own : existing->moGetMemberships())
                already = already || (own.mlGroupID == m.mlGroupID && own.mlFolderID <= 1);
            if (!already)
                existing->mvAddMembership(m.mlGroupID, m.moGroupName, 1, true, true);
        }
        existing->mvSetBlockingWarnings(m_user->moGetBlockingWarnings(), true);
        m_user = existing;
    } else {
        UserImportBatch *batch = batchFor(vault);
        ArcServ single;
        if (batch && !batch->server) {
            // One connection to the archive server for the whole walk.
            batch->server = std::make_unique<ArcServ>();
            batch->serverResult = batch->server->mhAttach(vault);
        }
        ArcServ &server = batch ? *batch->server : single;
        hr = batch ? batch->serverResult : single.mhAttach(vault);
        if (FAILED(hr)) {
            showFailure(hr, 100, QStringLiteral("Failed to initialize connection to archive server."));
            return hr;
        }
        int kind = 8;
        if (batch) {
            // In a walk the archive server's logins are read once.
            if (!batch->loginsRead) {
                batch->loginsRead = true;
                QStringList known;
                batch->loginsResult = server.mhGetServerUsers(known);
                if (SUCCEEDED(batch->loginsResult))
                    batch->loginsResult = server.mhIsLoginCreationEnabled(batch->creation);
                for (const QString &k : known) {
                    batch->logins.insert(k.toLower());
                    batch->logins.insert(k.section(QLatin1Char('\\'), -1).toLower());
                }
            }
            hr = batch->loginsResult;
            if (SUCCEEDED(hr)
                && (batch->logins.contains(login.toLower())
                    || batch->logins.contains(login.section(QLatin1Char('\\'), -1).toLower())))
                kind = 1;
        } else {
            // The check goes out under a new request id, flagged when the
            // vault takes operating-system logins.
            int flags = 0;
            server.mhGetVaultFlags(flags);
            server.mvSetRequest((flags & 8) != 0, Guid::create());
            hr = server.mhCheckServerUser(login);
            if (SUCCEEDED(hr) && hr != S_FALSE)
                kind = 1;
        }
        if (FAILED(hr)) {
            showFailure(hr, 101,
                        QStringLiteral("Failed to check if the imported user already exists on the archive server."));
            return hr;
        }
        if (kind == 8) {
            bool creation = batch ? batch->creation : false;
            hr = batch ? S_OK : server.mhIsLoginCreationEnabled(creation);
            if (FAILED(hr)) {
                showFailure(hr, 102, QStringLiteral("Failed to read access rights from the archive server."));
                return hr;
            }
            if (!creation) {
                if (*answers & kImportSkipUsersWithoutLogin)
                    return S_FALSE;
                const int answer = askNoLogin(login);
                if (answer == IDCANCEL)
                    return E_VONK_CANCELLED_BY_USER;
                if (answer == kOkToAll)
                    *answers |= kImportSkipUsersWithoutLogin;
                return S_FALSE;
            }
            // Export files carry no passwords, and a login with an empty
            // password would let anybody in: the login is made when an
            // administrator sets the user's password.
            withoutPassword = m_user->mlGetUserType() != 2;
        }
    }

    if (UserImportBatch *batch = batchFor(vault)) {
        // Saved with the walk's other users when the walk ends; the picture
        // file goes with this node, so the batch keeps a copy.
        batch->users.append(m_user);
        batch->gathered.insert(login.toLower());
        if (!m_picturePath.isEmpty() && QFileInfo(m_picturePath).isFile()) {
            if (!batch->folder)
                batch->folder = std::make_unique<QTemporaryDir>();
            const QString copy = batch->folder->filePath(QString::number(batch->pictures.size()) + u'-'
                                                         + QFileInfo(m_picturePath).fileName());
            if (QFile::copy(m_picturePath, copy))
                batch->pictures.append({m_user.get(), copy});
        }
        if (m_exportData && !m_exportData->menus.IsEmpty())
            batch->menus.append({login, storedMenus()});
        if (withoutPassword)
            batch->withoutPassword.append(login);
        return S_OK;
    }
    Lst<SpUmUser *> list;
    list.AddTail(m_user.get());
    {
        // A new user without a language of its own gets this program's
        // language, as in the gathered save.
        SaveUsersWaitLogic save(vault, users, long(vault->m_userId), SettingsLight().moGetLanguage(), list, 0, false,
                                QString(), false);
        if (!m_picturePath.isEmpty() && QFileInfo(m_picturePath).isFile())
            save.mvAddPictureUpload(m_user.get(), m_picturePath);
        hr = ghRunWaitLogic(&save, vault, nullptr);
    }
    if (FAILED(hr)) {
        showError(hr);
        return S_OK;
    }
    if (m_exportData && !m_exportData->menus.IsEmpty()) {
        SpMgr *mgr = spMgr(vault);
        SpMenu *menus = mgr ? mgr->mpoGetSp<SpMenu>() : nullptr;
        hr = menus ? menus->mhSetUserMenuInfo(login, storedMenus()) : E_POINTER;
        if (FAILED(hr))
            showError(hr);
    }
    if (withoutPassword && !(*answers & kImportPasswordNoticeShown)) {
        *answers |= kImportPasswordNoticeShown;
        messageBox(passwordNotice({login}), MB_ICONINFORMATION);
    }
    return S_OK;
}

// --- AdminNodeGroup ----------------------------------------------------------

HRESULT AdminNodeGroup::mhLoadGroup()
{
    if (!m_light || !m_vault)
        return E_POINTER;
    SpUserMgr *users = userMgr(m_vault.get());
    if (!users)
        return E_POINTER;
    Lst<SpUmUserGroup *> found;
    HRESULT hr;
    {
        WaitCursor wait;
        hr = users->mhGetGroups(found, m_light->mlID, SpStr(), 0, 0);
    }
    if (SUCCEEDED(hr) && found.GetCount() != 1)
        hr = E_VONK_INVALID_ID;
    if (SUCCEEDED(hr))
        m_group = found.GetHead();
    releaseAllImported(found);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT AdminNodeGroup::mhExport(ExportFileDocument *doc)
{
    if (!doc)
        return E_POINTER;
    if (!m_group) {
        gvCountExportVaultReads(1);
        const HRESULT hr = mhLoadGroup();
        if (FAILED(hr))
            return hr;
    }
    RefPtr<ObjectFileItem> item(new ObjectFileItem);
    item->m_kind = 1;
    item->m_name = m_group->moGetName();
    item->m_version = kUserGroupItemVersion;
    item->m_data = goWriteGroupBlock(*m_group);
    doc->mhAddItem(item.get(), m_vault.get());
    return S_OK;
}

HRESULT AdminNodeGroup::mhReadFromItem(const ObjectFileItem &item)
{
    m_editable = true;
    RefPtr<SpUmUserGroup> group;
    int version = kGroupBlockVersion;
    const HRESULT hr = ghReadGroupBlock(item.m_data, item.m_version, group, version);
    if (FAILED(hr))
        return hr;
    m_group = group;
    m_blockVersion = version;
    m_windowsGroup = group->mlGetType() == 1;
    return S_OK;
}

HRESULT AdminNodeGroup::mhImport(VaultInfo *vault)
{
    if (!vault || !m_group)
        return E_POINTER;
    m_vault = vault;
    mvSetVaultInfo(vault);
    m_group->mvSetSystemPermissions(goAdjustImportedPermissions(m_group->moGetSystemPermissions(), m_blockVersion, 3),
                                    true);
    SpUserMgr *users = userMgr(vault);
    if (!users)
        return E_POINTER;
    // A group of the same name is updated in place and keeps its members;
    // a new group starts without members (blocks carry none). In an import
    // walk the vault's group names were read once: a name the vault does
    // not hold needs no look-up.
    UserImportBatch *batch = batchFor(vault);
    const QString key = groupKey(m_group->moGetName());
    if (batch && batch->gatheredGroups.contains(key))
        saveGatheredGroups(*batch);
    long existing = 0;
    HRESULT hr = S_FALSE;
    if (batch && readVaultGroups(*batch)) {
        existing = batch->vaultGroups.value(key, 0);
        hr = existing > 0 ? S_OK : S_FALSE;
    } else {
        hr = users->mhGetGroupID(m_group->moGetName(), existing);
    }
    if (FAILED(hr)) {
        showError(hr);
        return S_OK;
    }
    if (hr == S_OK && existing > 0) {
        m_group->mvSetID(existing);
        m_group->mvSetMembersLoaded(false);
    } else {
        m_group->mvSetID(0);
    }
    if (batch) {
        // Saved with the walk's other groups before anything needs its id.
        batch->groups.append(m_group);
        batch->gatheredGroups.insert(key);
        return S_OK;
    }
    Lst<SpUmUserGroup *> list;
    list.AddTail(m_group.get());
    {
        SaveGroupsWaitLogic save(users, long(vault->m_userId), list, false);
        hr = ghRunWaitLogic(&save, vault, nullptr);
    }
    if (FAILED(hr))
        showError(hr);
    return S_OK;
}
