/*
 * Builds the part of the administration tree that manages a vault's users and groups: the root
 * node, the two list nodes below it, and the nodes of single users and groups. Commands come back
 * from the context menus as a ContextMenuCmd, which tells the tree whether to reload, select,
 * rename or drop a node. A property dialog edits a record read afresh from the vault, or a clone
 * when the node belongs to an export file, and keeps a copy of what was read. Before a save, that
 * copy, the edits and the vault's present state are merged, so that changes made elsewhere
 * survive. The node takes over the edited vault record after its save has succeeded.
 */
#include "modules/users/nodes.h"

#include "shared/adminbase/fakeadminnode.h"

#include "modules/users/adgroupupdate.h"
#include "modules/users/adsyncdlgs.h"
#include "modules/users/arcserv.h"
#include "modules/users/changepassworddlg.h"
#include "modules/users/dirsync.h"
#include "modules/users/groupdlg.h"
#include "modules/users/memberrow.h"
#include "modules/users/menupics.h"
#include "modules/users/newgroupdlg.h"
#include "modules/users/newuser.h"
#include "modules/users/permassigndlg.h"
#include "modules/users/pxactions.h"
#include "modules/users/pxcommon.h"
#include "modules/users/savelogic.h"
#include "modules/users/ugitem.h"
#include "modules/users/userexport.h"
#include "modules/users/userpics.h"
#include "modules/users/userpropdlg.h"
#include "modules/users/userpropmodel.h"
#include "modules/users/usersview.h"
#include "modules/users/whereused.h"

#include "controls/dpihelper.h"
#include "outside/alertpane/msgbox.h"
#include "outside/patternry/patternry.h"
#include "outside/querion/historykinds.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/spuser.h"
#include "outside/querion/spworkflow.h"
#include "outside/tunebox/tunebox.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/objectfile.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/querionlink/storedchange.h"
#include "shared/infra/settings.h"
#include "shared/ui/fillprogress.h"
#include "shared/ui/waitcursor.h"
#include "shared/ui/wficonid.h"

#include "platform/com.h"
#include "platform/dynlib.h"
#include "platform/hresult_codes.h"
#include "platform/registry.h"

#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSet>

#include <cstring>
#include <map>

using namespace peoplex;

namespace peoplex {

// Moves the last blank-separated word to the front: "Anna Maria Berg " becomes "Berg Anna Maria".
// A single word comes back as it is, and " Berg" gives "Berg" because nothing is left in front of
// the blank.
QString goLastWordFirst(const QString &fullName)
{
    QString name = fullName;
    // Trailing white space must go before the search for the last blank. Otherwise "Anna Berg "
    // would split at its final blank and give an empty last word.
    while (!name.isEmpty() && name.back().isSpace())
        name.chop(1);
    const int blank = name.lastIndexOf(QLatin1Char(' '));
    if (blank < 0)
        return name.trimmed();
    const QString last = name.mid(blank + 1).trimmed();
    const QString rest = name.left(blank).trimmed();
    return rest.isEmpty() ? last : last + QLatin1Char(' ') + rest;
}

// Answers from the settings passed in where there are some, and otherwise reads those of the
// logged-in user. A caller that builds many nodes passes the settings, which saves one read per
// node. Without a data layer, or when the read fails, the answer is false and names keep their
// normal order.
bool gbUsersLastNameFirst(VaultInfo *vault, const SpSettingsData *settings)
{
    if (settings)
        return settings->moGetUserNameDisplay() == QLatin1String("1");
    SpMgr *mgr = spMgr(vault);
    SpSettings *store = mgr ? mgr->mpoGetSp<SpSettings>() : nullptr;
    if (!store)
        return false;
    SpSettingsData data;
    if (FAILED(store->mhGetUserSettings(long(vault->m_userId), data, false)))
        return false;
    return data.moGetUserNameDisplay() == QLatin1String("1");
}

// Reads the logged-in user's settings once for a whole list of nodes. A failure is not reported:
// the caller goes on with whatever the structure holds, which then only affects how names are
// displayed.
void gvReadLoginSettings(VaultInfo *vault, SpSettingsData &settings)
{
    SpMgr *first = spMgr(vault, 0);
    if (SpSettings *store = first ? first->mpoGetSp<SpSettings>() : nullptr)
        store->mhGetUserSettings(long(vault->m_userId), settings, false);
}

// Puts the vault name where the local view is empty or holds the translated placeholder text. It
// changes the shared VaultInfo itself, so all nodes of the vault see the result. Both the root
// node and the list nodes call it, and a repeated call does no harm.
void fixLocalViewText(VaultInfo *vault)
{
    if (!vault)
        return;
    const QString none =
        TSS_internal(28, QStringLiteral("TS"), QStringLiteral("Helmstead"), QStringLiteral("<No local view>"));
    if (vault->m_localFolder.isEmpty() || vault->m_localFolder.compare(none, Qt::CaseInsensitive) == 0)
        vault->m_localFolder = vault->m_vaultName;
}

} // namespace peoplex

namespace {

QString usersText() { return text(6, QStringLiteral("Users")); }
QString groupsText() { return text(1, QStringLiteral("Groups")); }

QString noPermissionText()
{
    return TSS_internal(58, QStringLiteral("TS"), QStringLiteral("Helmstead"),
                        QStringLiteral("You do not have permission to use this tool.\n\nPlease ask the system "
                                       "administrator to grant you permission if \nyou feel that you should be able "
                                       "to use the tool."));
}

// The line that heads a refused save of a user: a clash names the login
// that another user already has.
QString saveFailureText(HRESULT hr, const QString &login)
{
    // Only a name clash gets a heading of its own. For other errors the empty string goes to
    // showError, which then has just the error code to work with.
    if (hr != E_VONK_NAME_ALREADY_EXISTS)
        return QString();
    return QStringLiteral("The login name '%1' is already used by another user.").arg(login);
}

// Makes the users of an export file whose memberships name the group its
// members (numbered in the file's order: the file's users have no ids).
void gvAddMembersFromFile(ExportFileDocument &doc, SpUmUserGroup &group)
{
    const QString name = group.moGetName();
    long counter = 0;
    for (std::intptr_t pos = doc.moGetFirstPosition(0); pos;) {
        ObjectFileItem *item = doc.mpoGetNextItem(pos);
        if (!item)
            continue;
        // Counted before the block is read, so a block that cannot be read still uses up its
        // number. With three users of which the second is unreadable, the others become members 1
        // and 3.
        ++counter;
        RefPtr<SpUmUser> user;
        UserBlockExtras extras;
        if (FAILED(ghReadUserBlock(item->m_data, item->m_version, user, extras)) || !user)
            continue;
        for (const SpUmUser::MemberOf &m : user->moGetMemberships()) {
            if (QString(m.moGroupName).compare(name, Qt::CaseInsensitive) == 0) {
                group.mvAddMember(counter, user->moGetName(), user->moGetFullName(), user->moGetField(UF_Email), false,
                                  1, m.mbMember);
                // One matching membership is enough. A user that names the group for several
                // folders is added once, with folder 1 and the mark of the first match.
                break;
            }
        }
    }
}

// Tells the file template manager that a vault group was renamed, so that
// templates naming the old group follow. Its result is not examined: the
// rename stands in every case, also when the library cannot be used.
void tellTemplateManager(VaultInfo *vault, const QString &oldName, const QString &newName, QWidget *parent)
{
    SettingsLight settings;
    const QString path = settings.moGetPath(0) + QStringLiteral("Patternry.so");
    // Two things can stop the notification, a library that does not load and an entry point that
    // is missing, and each has its own message. Neither reaches the caller, which has already
    // finished the rename when it calls this.
    hs::DynLib library;
    if (!library.load(path)) {
        messageBox(text(1, QStringLiteral("Could load the module '%s'.")).replace(QLatin1String("%s"), path), 0,
                   parent);
        return;
    }
    const auto rename = library.resolveAs<PFN_gbRenameNonExistingGroups>(hs::exports::gbRenameNonExistingGroups);
    if (!rename) {
        messageBox(text(2, QStringLiteral("Error getting address of export prodecure '%s'."))
                       .replace(QLatin1String("%s"), QString::fromLatin1(hs::exports::gbRenameNonExistingGroups)),
                   0, parent);
        return;
    }
    rename(&vault->m_vaultName, long(vault->m_userId), &vault->m_userName, &vault->m_userPassword, &oldName, &newName);
}

// Gives back the one reference the list holds on each item and empties the list. Whoever wants to
// keep an item must put it into a RefPtr before this call; the readers below take the head of the
// list first for that reason.
template <typename T> void releaseAll(Lst<T *> &list)
{
    for (T *item : list)
        item->Release();
    list.RemoveAll();
}

} // namespace

// --- GroupsAndUsersNode ------------------------------------------------------

GroupsAndUsersNode::GroupsAndUsersNode(VaultInfo *vault) : m_vault(vault)
{
    mvSetVaultInfo(vault);
    groupOrUserIcon(true);
    namedIcon(QStringLiteral("PNG_ADSYNC"));
    fixLocalViewText(vault);
    // The vault flags are read once, here, and decide later whether the context menu offers
    // anything. When the server cannot be reached the member keeps its initial value and no
    // message appears, as this runs while the tree is being built.
    ArcServ server(vault);
    int flags = 0;
    if (server.mbIsAttached() && SUCCEEDED(server.mhGetVaultFlags(flags)))
        m_vaultFlags = flags;
    m_syncInProgress = mbIsSyncInProgress();
}

HRESULT GroupsAndUsersNode::mhQueryInterface(REFIID iid, void **out)
{
    if (out && iid == hs::ids::IID_IGroupsAndUsersNode) {
        *out = static_cast<IGroupsAndUsersNode *>(this);
        return S_OK;
    }
    return AdminNodeImp::mhQueryInterface(iid, out);
}

// Hands out the Users node and the Groups node together or not at all. Both are initialised before
// either is appended, so a failure of the second also releases the first and leaves the list
// untouched. Each appended node carries one reference, which passes to the caller.
void GroupsAndUsersNode::mvGetChildren(QList<AdminNode *> &out)
{
    auto *users = new AdminNodeUsers;
    users->mlAddRef();
    if (!users->mbInit(m_vault.get(), false)) {
        users->mlRelease();
        return;
    }
    auto *groups = new AdminNodeUsers;
    groups->mlAddRef();
    if (!groups->mbInit(m_vault.get(), true)) {
        groups->mlRelease();
        users->mlRelease();
        return;
    }
    out.append(users);
    out.append(groups);
}

QString GroupsAndUsersNode::moGetName(NameType) const
{
    return text(227, QStringLiteral("Users and Groups Management"));
}

QIcon GroupsAndUsersNode::mhGetIcon(IconType) { return groupOrUserIcon(true); }

QIcon GroupsAndUsersNode::mhGetStateIcon()
{
    // Uses the state remembered at construction and refreshed after each "Run Sync", not a fresh
    // query. The context menu asks the data layer again when it is built, so the two can differ
    // for a while.
    return m_syncInProgress ? namedIcon(QStringLiteral("PNG_ADSYNC")) : groupOrUserIcon(true);
}

namespace {

// The "Active Directory Sync" submenu is offered unless the user's setting
// "EnableADSync" is a DWORD other than 1.
bool syncSubmenuOffered()
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER,
                     QStringLiteral("Software\\Tarnwick\\Applications\\Quillbrook Tidewell\\Namespace"), 0, KEY_READ,
                     &key)
        != ERROR_SUCCESS)
        return true;
    DWORD type = 0;
    QByteArray data;
    const LONG rc = RegQueryValueEx(key, QStringLiteral("EnableADSync"), &type, &data);
    RegCloseKey(key);
    // A value of another type or length counts as not set, and the submenu is offered. The length
    // test also keeps the four-byte copy below inside the data. A DWORD of 1 offers the submenu, a
    // DWORD of 0 hides it.
    if (rc != ERROR_SUCCESS || type != REG_DWORD || data.size() != 4)
        return true;
    std::uint32_t value = 0;
    std::memcpy(&value, data.constData(), 4);
    return value == 1;
}

} // namespace

// Returns nothing unless the user has the right for users and groups and bit 1 of the vault flags
// is set. During a synchronisation the two sync commands stay visible but disabled. The mapping
// command comes first and does not depend on a running synchronisation.
QList<GroupsAndUsersNode::MenuItem> GroupsAndUsersNode::moMenuItems()
{
    QList<MenuItem> items;
    if (!m_vault || !m_vault->mbHasRight(kRightUsersAndGroups) || !(m_vaultFlags & 1))
        return items;
    items.append({3, text(231, QStringLiteral("Active Directory Property Mapping...")), true});
    if (syncSubmenuOffered()) {
        const bool running = mbIsSyncInProgress();
        items.append({1, text(229, QStringLiteral("Run Sync")), !running});
        items.append({2, text(230, QStringLiteral("Settings...")), !running});
    }
    return items;
}

AdminNode::ContextMenuCmd GroupsAndUsersNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **)
{
    const QList<MenuItem> items = moMenuItems();
    if (items.isEmpty())
        return cmcNone;
    QMenu menu(parent);
    QMenu *sync = nullptr;
    for (const MenuItem &item : items) {
        QMenu *into = &menu;
        if (item.command != 3) {
            // The submenu is made when the first sync command turns up, so it does not exist when
            // none is offered. The separator is added only in front of command 2 and only if the
            // submenu was there already. The items 3, 1, 2 thus give the mapping entry and a
            // submenu with run, separator and settings.
            if (!sync)
                sync = menu.addMenu(text(233, QStringLiteral("Active Directory Sync")));
            else if (item.command == 2)
                sync->addSeparator();
            into = sync;
        }
        QAction *action = into->addAction(item.text);
        action->setData(item.command);
        action->setEnabled(item.enabled);
    }
    QAction *chosen = menu.exec(at);
    return chosen ? meOnCommand(parent, chosen->data().toInt()) : cmcNone;
}

namespace {

// What a directory synchronisation can change in a vault: its active users
// (login, type, texts, whether their login is refused) and its groups (name
// and members).
struct SyncSnapshot
{
    // The texts of a user lie in a fixed order: login, type, the mark "refused" or an empty text,
    // then the fields. syncOutcome relies on index 2 being the refused mark, so anything new must
    // be added behind it.
    std::map<long, QStringList> users;
    std::map<long, QStringList> groups;

    // Fills both maps and gives back the references of the records as it goes. After a false
    // result the maps may be partly filled, so the caller must compare snapshots only when both
    // reads returned true.
    bool read(VaultInfo *vault)
    {
        SpUserMgr *mgr = userMgr(vault);
        if (!mgr)
            return false;
        Lst<SpUmUser *> found;
        if (FAILED(mgr->mhGetUsers(found, true, 0, SpStr(), 0, 0)))
            return false;
        for (SpUmUser *u : found) {
            QStringList texts {u->moGetName(), QString::number(u->mlGetUserType()),
                               u->mbHasSystemPermission(kRightRefuseLogin) ? QStringLiteral("refused") : QString()};
            for (int f = 0; f < UF_Count; ++f)
                texts.append(u->moGetField(SpUserField(f)));
            users.emplace(u->mlGetID(), texts);
            u->Release();
        }
        Lst<SpUmUserGroup *> groupList;
        if (FAILED(mgr->mhGetGroups(groupList, 0, SpStr(), 0, 0)))
            return false;
        for (SpUmUserGroup *g : groupList) {
            QStringList members;
            Lst<SpUmUser *> read;
            mgr->mhGetGroupUsers(g->mlGetID(), read);
            for (SpUmUser *u : read) {
                members.append(QString::number(u->mlGetID()));
                u->Release();
            }
            // The members are sorted because the order in which they were read must not count as a
            // change. The name is put in front after the sorting and so stays at index 0, which
            // makes a renamed group count as changed too. Sorting as text is enough ("12" before
            // "7"), as both snapshots do the same.
            members.sort();
            members.prepend(g->moGetName());
            groups.emplace(g->mlGetID(), members);
            g->Release();
        }
        return true;
    }
};

// What a run changed: users added, changed and removed (deleted, or their
// login refused), and groups made, removed or with other members.
QString syncOutcome(const SyncSnapshot &before, const SyncSnapshot &after)
{
    // Take users 1, 2 and 3 before the run. If afterwards 1 is refused, 2 has a new e-mail, 3 is
    // gone and 4 is new, the result is one added, one changed and two removed: user 1 from this
    // first loop and user 3 from the second.
    int added = 0, changed = 0, removed = 0, groups = 0;
    for (const auto &[id, texts] : after.users) {
        const auto was = before.users.find(id);
        if (was == before.users.end())
            ++added;
        else if (was->second.value(2).isEmpty() && !texts.value(2).isEmpty())
            ++removed;
        else if (was->second != texts)
            ++changed;
    }
    for (const auto &[id, texts] : before.users) {
        if (!after.users.count(id))
            ++removed;
    }
    for (const auto &[id, members] : after.groups) {
        const auto was = before.groups.find(id);
        if (was == before.groups.end() || was->second != members)
            ++groups;
    }
    for (const auto &[id, members] : before.groups) {
        if (!after.groups.count(id))
            ++groups;
    }
    return QStringLiteral("The directory synchronisation is finished.\n\nUsers added: %1\nUsers changed: %2\nUsers "
                          "removed: %3\nGroups changed: %4")
        .arg(added)
        .arg(changed)
        .arg(removed)
        .arg(groups);
}

} // namespace

AdminNode::ContextMenuCmd GroupsAndUsersNode::meOnCommand(QWidget *parent, int command)
{
    if (command == 1) {
        // The run goes on the archive servers; a start they refuse (no
        // directory configured, no right) is reported here. What the run
        // changed in the vault is read before and after it and shown.
        WaitCursor wait;
        SyncSnapshot before;
        const bool measured = before.read(m_vault.get());
        ArcServ server;
        HRESULT hr = server.mhAttach(m_vault.get());
        int ran = 0;
        // Clears the error object of this thread, so that a description found after the run
        // belongs to this run and not to some earlier failed call.
        SetErrorInfo(0, nullptr);
        if (SUCCEEDED(hr))
            hr = server.mhRunAdSync(&ran);
        // A refused run is told in the archive server's own words where it
        // gave some (a directory it cannot reach has a code without a text
        // of its own).
        QString said;
        if (ComPtr<IErrorInfo> info; FAILED(hr) && GetErrorInfo(0, info.put()) == S_OK && info) {
            BStr description;
            if (SUCCEEDED(info->GetDescription(&description)))
                said = description.toString().trimmed();
        }
        // Refreshed after a failed start as well as after a successful one, so that the state icon
        // follows what the data layer reports now.
        m_syncInProgress = mbIsSyncInProgress();
        // There are three outcomes: the server's own words, the general text for the code, or the
        // summary. The summary needs a run that happened and a snapshot from both before and after
        // it. A success with a run count of 0 therefore shows nothing.
        if (FAILED(hr) && !said.isEmpty()) {
            messageBox(said, MB_ICONERROR, parent);
        } else if (FAILED(hr)) {
            showError(hr, QString(), parent);
        } else if (SyncSnapshot after; ran > 0 && measured && after.read(m_vault.get())) {
            messageBox(syncOutcome(before, after), MB_ICONINFORMATION, parent);
        }
    } else if (command == 2) {
        CADSyncTuneboxDlg dialog(m_vault.get(), parent);
        dialog.DoModal();
    } else if (command == 3) {
        CADPropMapDlg dialog(m_vault.get(), parent);
        dialog.DoModal();
    }
    return cmcNone;
}

// Asks the data layer whether a synchronisation of the vault is running. Without a data layer or
// an archive object the answer is false, which leaves the sync commands enabled.
bool GroupsAndUsersNode::mbIsSyncInProgress()
{
    SpMgr *mgr = spMgr(m_vault.get());
    SpArchive *archive = mgr ? mgr->mpoGetSp<SpArchive>() : nullptr;
    if (!archive)
        return false;
    bool running = false;
    archive->mhGetADSyncInProgress(running, SpStr(), -1);
    return running;
}

// --- AdminNodeUsers ----------------------------------------------------------

AdminNodeUsers::AdminNodeUsers() { groupOrUserIcon(true); }

AdminNodeUsers::~AdminNodeUsers() = default;

// Must succeed before the node is used: it sets the vault, the kind of list and whether the user
// may edit. On failure the error has already been shown, and the caller has only to release the
// node.
bool AdminNodeUsers::mbInit(VaultInfo *vault, bool groups)
{
    if (vault != m_vault.get()) {
        m_vault = vault;
        mvSetVaultInfo(vault);
    }
    fixLocalViewText(vault);
    m_groups = groups;
    SpMgr *mgr = spMgr(vault);
    SpUser *users = mgr ? mgr->mpoGetSp<SpUser>() : nullptr;
    const HRESULT hr = users ? users->mhHasSystemRight(long(vault->m_userId), kRightUsersAndGroups) : E_POINTER;
    if (FAILED(hr)) {
        showError(hr);
        return false;
    }
    // The right query has three results. A failure was handled above, S_OK means the right is
    // held, and any other success code means it is not held. In that last case the node still
    // works but read-only, so testing with SUCCEEDED here would make it editable for everyone.
    m_editable = hr == S_OK;
    return true;
}

HRESULT AdminNodeUsers::mhQueryInterface(REFIID iid, void **out)
{
    // Only the node that lists users answers to this interface. The groups node is of the same
    // class but passes the request on to the base class.
    if (out && iid == hs::ids::IID_IAdminNodeUsers && !m_groups) {
        *out = static_cast<IAdminNodeUsers *>(this);
        return S_OK;
    }
    return AdminNodeImp::mhQueryInterface(iid, out);
}

// The key is a fixed English word, whatever the display language and the deleted mode, so a node
// can be found again by it. The full name puts the vault in front: for a vault "Main" it is "Main
// - Users", or "Main - Deleted Users" in deleted mode.
QString AdminNodeUsers::moNameOf(NameType type, int deletedMode) const
{
    QString plain;
    if (m_groups)
        plain = type == ntKey ? QStringLiteral("Groups") : groupsText();
    else if (type == ntKey)
        plain = QStringLiteral("Users");
    else
        plain = deletedMode ? text(245, QStringLiteral("Deleted Users")) : usersText();
    if (type == ntFullName && m_vault)
        return m_vault->m_vaultName + QStringLiteral(" - ") + plain;
    return plain;
}

WfIconID AdminNodeUsers::meGetIcon(IconType) { return WfIconID(m_groups ? 148 : 149); }

QIcon AdminNodeUsers::mhGetIcon(IconType) { return groupOrUserIcon(m_groups); }

// The Users node asks for no right, because a user without it may still open the node and find the
// own entry there (see the choice of `who` in mvGetChildren).
SysRightBit AdminNodeUsers::meGetSysPerm() { return SysRightBit(m_groups ? kRightUsersAndGroups : 0); }

// Reads the children afresh on each call and appends nodes that carry one reference for the
// caller. The two validate commands work through this method as well: they set a flag and ask for
// a reload, and the next call acts on the flag.
void AdminNodeUsers::mvGetChildren(QList<AdminNode *> &out)
{
    SpUserMgr *users = userMgr(m_vault.get());
    if (!users)
        return;
    m_reloadRequested = false;
    WaitCursor wait;
    if (m_groups) {
        Lst<SpuLightData *> groups;
        const HRESULT hr = users->mhGetGroups(groups);
        if (FAILED(hr)) {
            showError(hr, text(4, QStringLiteral("Failed to read groups from database.\nCause: %s")));
            // Until a node has taken them over, the light records belong to this method and have
            // to be deleted here. On success each record passes to its node, which owns it from
            // then on, so the list must not delete it.
            for (SpuLightData *g : groups)
                delete g;
            return;
        }
        // The request is taken and cleared before the work begins, so one command gives one
        // validation and a later plain reload does not repeat it.
        const bool validate = m_validateGroups;
        m_validateGroups = false;
        QList<AdminNodeGroup *> nodes;
        for (SpuLightData *record : groups) {
            auto *node = new AdminNodeGroup;
            node->mvInit(m_vault.get(), record, m_editable);
            node->mlAddRef();
            out.append(node);
            nodes.append(node);
        }
        // Runs after the loop because it works on the finished nodes. The list `nodes` holds bare
        // pointers; the references are those in `out`.
        if (validate) {
            QStringList found;
            peoplex::gvValidateGroupsWithAd(m_vault.get(), nodes, found, nullptr);
        }
        return;
    }
    if (m_validateLogins) {
        m_validateLogins = false;
        mvGetValidatedUsers(out);
        return;
    }
    // With the right for users and groups no user id restricts the read. Without it the logged-in
    // user's id is passed, so that the user sees no one else.
    const long who = m_vault->mbHasRight(kRightUsersAndGroups) ? 0 : long(m_vault->m_userId);
    Lst<SpuLightData *> light;
    const HRESULT hr = users->mhGetUsers(light, who, true);
    if (FAILED(hr)) {
        showError(hr, text(5, QStringLiteral("Failed to read users from database.\nCause: %s")));
        for (SpuLightData *u : light)
            delete u;
        return;
    }
    // Read once for the whole list and passed to each node, which would otherwise read the same
    // settings itself to find out the order of names. An empty list needs no read.
    SpSettingsData settings;
    if (!light.IsEmpty())
        gvReadLoginSettings(m_vault.get(), settings);
    for (SpuLightData *record : light) {
        auto *node = new AdminNodeUser;
        node->mbInitFromLightData(m_vault.get(), record, m_editable, &settings);
        node->mlAddRef();
        out.append(node);
    }
}

namespace {

// Reads the rows of a users view: the groups, the users, or the deleted
// users (each told whether an active user has its base login). No widgets
// and no messages: it runs on a worker thread.
HRESULT readItems(VaultInfo *vault, bool groups, bool editable, int deletedMode, QList<UgItem *> &rows)
{
    SpUserMgr *users = userMgr(vault);
    if (!users)
        return S_OK;
    if (groups) {
        Lst<SpUmUserGroup *> list;
        const HRESULT hr = users->mhGetGroupsMainData(list, 0, SpStr(), 0);
        if (SUCCEEDED(hr)) {
            for (SpUmUserGroup *group : list) {
                auto *row = new UgItem(group, editable);
                row->AddRef();
                rows.append(row);
            }
        }
        // The references of the list go back after a failed read as well, since a read may fail
        // with some records already in the list.
        releaseAll(list);
        return hr;
    }
    if (!deletedMode) {
        Lst<SpUmUser *> list;
        const HRESULT hr = users->mhGetUsersInherit(list, true, 0, SpStr());
        if (SUCCEEDED(hr)) {
            for (SpUmUser *user : list) {
                auto *row = new UgItem(user, editable, false, false);
                row->AddRef();
                rows.append(row);
            }
        }
        releaseAll(list);
        return hr;
    }
    // Deleted users cannot be asked for directly. All users are read, active or not, together with
    // the enabled logins, and the active ones are skipped in the loop.
    Lst<SpUmUser *> all;
    HRESULT hr = users->mhGetUsers(all, false, 0, SpStr(), 0, 0);
    Lst<SpUser::UserData> enabled;
    if (SUCCEEDED(hr)) {
        SpUser *lookup = spMgr(vault)->mpoGetSp<SpUser>();
        hr = lookup ? lookup->mhGetAllEnabled(enabled) : E_POINTER;
    }
    if (SUCCEEDED(hr)) {
        // Holds the active logins in lower case, and the base login below is lowered too, so
        // letter case does not matter. The set keeps the test to one lookup for each deleted user
        // instead of a walk through all active ones.
        QSet<QString> active;
        for (const SpUser::UserData &user : enabled)
            active.insert(QString(user.moName).toLower());
        for (SpUmUser *user : all) {
            if (user->mbIsActive())
                continue;
            const bool namesake = active.contains(baseLogin(user->moGetName()).toLower());
            auto *row = new UgItem(user, editable, true, namesake);
            row->AddRef();
            rows.append(row);
        }
    }
    releaseAll(all);
    return hr;
}

} // namespace

bool AdminNodeUsers::mvGetItems(QList<UgItem *> &rows, int deletedMode)
{
    // The rows are read on a worker thread (the data layer serves several
    // threads) while a read longer than a moment shows its progress with
    // Cancel. A cancelled read ends on its own and drops what it read; the
    // caller is told, so that it never shows an empty list as the vault's.
    struct Read
    {
        QList<UgItem *> rows;
        HRESULT hr = S_OK;
    };
    // Held by a shared pointer because a cancelled read goes on after this method has returned;
    // the worker's copy keeps the result alive until then. For the same reason the vault, the kind
    // and the edit flag are copied, so that the worker does not touch the node.
    auto read = std::make_shared<Read>();
    RefPtr<VaultInfo> vault = m_vault;
    const bool groups = m_groups;
    const bool editable = m_editable;
    FillProgress progress(nullptr, moNameOf(ntTreeText, deletedMode), 0);
    const bool ended = progress.mbRunOnWorker(
        [read, vault, groups, editable, deletedMode] {
            read->hr = readItems(vault.get(), groups, editable, deletedMode, read->rows);
        },
        [read] {
            // This second function clears up for a read nobody waits for any more: it gives back
            // the references of the rows, which no caller will receive.
            for (UgItem *row : std::as_const(read->rows))
                row->Release();
            read->rows.clear();
        });
    if (!ended)
        return false;
    // An error returns true, unlike a cancelled read. The user has seen the message, and the view
    // may open without rows. False is kept for the cancelled read, on which mpoGetViewNode drops
    // the view.
    if (FAILED(read->hr)) {
        for (UgItem *row : std::as_const(read->rows))
            row->Release();
        showError(read->hr,
                  groups ? text(4, QStringLiteral("Failed to read groups from database.\nCause: %s"))
                         : text(5, QStringLiteral("Failed to read users from database.\nCause: %s")));
        return true;
    }
    // The references move to the caller together with the rows, so nothing is released here.
    rows.append(read->rows);
    return true;
}

AdminNode *AdminNodeUsers::mpoGetViewNode()
{
    // The view starts with one reference, which passes to the caller. Commands 4 and 11 store the
    // result in *created and answer cmcNone when it is null.
    auto *view = new UsersViewDlg;
    view->mlAddRef();
    // A read the administrator cancelled opens no view: nothing half-made
    // is left, and opening the node again reads again.
    if (!view->mvSetNode(this)) {
        view->mlRelease();
        return nullptr;
    }
    return view;
}

QList<AdminNodeUsers::MenuItem> AdminNodeUsers::moMenuItems()
{
    QList<MenuItem> items;
    items.append({4, text(10, QStringLiteral("Open")), true});
    if (m_groups) {
        items.append({2, text(11, QStringLiteral("New Group...")), m_editable});
        // The directory commands, when the vault synchronises with a directory.
        int flags = 0;
        // The server is asked each time the menu is built, as the flags can change while the tree
        // is open. If it does not answer, the directory commands are simply left out and no
        // message is shown.
        ArcServ server;
        if (m_vault && SUCCEEDED(server.mhAttach(m_vault.get())) && SUCCEEDED(server.mhGetVaultFlags(flags))
            && (flags & 1) != 0) {
            bool running = false;
            SpMgr *mgr = spMgr(m_vault.get());
            if (SpArchive *archive = mgr ? mgr->mpoGetSp<SpArchive>() : nullptr)
                archive->mhGetADSyncInProgress(running, SpStr(), -1);
            // An import waits until no synchronisation is running, while the validation stays
            // available, as this node's menu does not tie it to the edit right either.
            items.append({8, text(158, QStringLiteral("Import from Active Directory...")), m_editable && !running});
            items.append({10, text(234, QStringLiteral("Validate Groups from Active Directory")), true});
        }
    } else {
        items.append({3, text(12, QStringLiteral("New User...")), m_editable});
        items.append({6, text(58, QStringLiteral("Settings...")), true});
    }
    items.append({1, text(7, QStringLiteral("Export")), true});
    items.append({7,
                  sectionText(QStringLiteral("PermissionAssignmentsDlg"), 0, QStringLiteral("Permission Assignments")),
                  m_vault != nullptr});
    items.append({5, fileText(QStringLiteral("Workflow"), 18, QStringLiteral("History")), true});
    if (!m_groups) {
        items.append({9, text(210, QStringLiteral("Validate Logins")), true});
        // The count of the deleted users decides whether their entry is enabled. A count that
        // cannot be read disables the entry just like a count of 0.
        long deleted = 0;
        SpUserMgr *users = userMgr(m_vault.get());
        const bool any = users && SUCCEEDED(users->mhGetUsersCount(deleted, false)) && deleted > 0;
        items.append({11, text(241, QStringLiteral("Deleted users...")), any});
    }
    return items;
}

AdminNode::ContextMenuCmd AdminNodeUsers::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created)
{
    if (m_vault && !m_vault->mbHasRight(kRightUsersAndGroups))
        return cmcNone;
    // Command 11 leaves the deleted mode set after it has opened its view. Without this reset, an
    // "Open" from the next menu would list the deleted users again.
    m_deletedMode = 0;
    QMenu menu(parent);
    for (const MenuItem &item : moMenuItems()) {
        QAction *action = menu.addAction(item.text);
        action->setData(item.command);
        action->setEnabled(item.enabled);
        if (item.command == 4)
            menu.setDefaultAction(action);
    }
    QAction *chosen = menu.exec(at);
    if (!chosen)
        return cmcNone;
    return meOnCommand(parent, chosen->data().toInt(), created);
}

AdminNode::ContextMenuCmd AdminNodeUsers::meOnCommand(QWidget *parent, int command, AdminNode **created)
{
    switch (command) {
    case 1:
        return cmcExport;
    case 9:
        if (m_groups)
            return cmcNone;
        // Nothing is validated here. The flag waits for the reload that cmcReload brings about,
        // and mvGetChildren then builds the nodes through mvGetValidatedUsers instead of the
        // normal read.
        m_validateLogins = true;
        // The shell expands a collapsed node whose reload this asks for, so
        // the validation runs now rather than at the next expansion.
        m_reloadRequested = true;
        return cmcReload;
    case 10:
        if (!m_groups)
            return cmcNone;
        m_validateGroups = true;
        m_reloadRequested = true;
        return cmcReload;
    case 2:
        return m_groups ? meNewGroup(parent, created) : cmcNone;
    case 8:
        return m_groups && mbImportFromAd(parent) ? cmcReload : cmcNone;
    case 3:
        return !m_groups && m_editable ? meNewUser(parent, created) : cmcNone;
    case 4:
        // A cancelled read opens nothing.
        if (created && !(*created = mpoGetViewNode()))
            return cmcNone;
        return cmcOpened;
    case 5:
        showHistory(parent, m_vault.get(), m_groups, {}, historyTitle(m_groups));
        return cmcNone;
    case 6: {
        SpMgr *mgr = spMgr(m_vault.get());
        SpUser *users = mgr ? mgr->mpoGetSp<SpUser>() : nullptr;
        Lst<SpUser::UserData> enabled;
        const HRESULT hr = users ? users->mhGetAllEnabled(enabled) : E_POINTER;
        if (FAILED(hr)) {
            showError(hr, QString(), parent);
            return cmcNone;
        }
        // The settings dialog opens for all enabled users at once and therefore gets the ids of
        // all of them.
        QList<long> ids;
        for (const SpUser::UserData &user : enabled)
            ids.append(user.mlID);
        showUserSettings(parent, m_vault.get(), ids, m_editable);
        return cmcNone;
    }
    case 7: {
        SpMgr *mgr = spMgr(m_vault.get());
        if (!mgr)
            return cmcNone;
        PermissionAssignmentsDlg dialog(mgr, m_groups, long(m_vault->m_userId), parent);
        dialog.DoModal();
        return cmcNone;
    }
    case 11:
        // Must be set before mpoGetViewNode runs, as the view made there reads the mode from this
        // node.
        m_deletedMode = 1;
        if (created && !(*created = mpoGetViewNode()))
            return cmcNone;
        return cmcOpened;
    default:
        return cmcNone;
    }
}

// Creates a group in four steps: the wizard for name and pattern, a new record in memory, the
// property dialog, and the save. Cancelling either dialog leaves the vault as it was, because the
// save at the end is the first write.
AdminNode::ContextMenuCmd AdminNodeUsers::meNewGroup(QWidget *parent, AdminNode **created)
{
    if (!m_editable || !m_vault)
        return cmcNone;
    SpUserMgr *users = userMgr(m_vault.get());
    if (!users)
        return cmcNone;
    RefPtr<GroupInputVerifyer> checker(new GroupInputVerifyerDb(spMgr(m_vault.get())));
    // The name, and a group to copy permissions and members from.
    QString name;
    RefPtr<SpUmUserGroup> pattern;
    bool copyPermissions = false;
    bool copyMembers = false;
    {
        // The block ends the wizard before the property dialog opens. What was chosen has been
        // copied out by then, and the pattern group stays alive through its RefPtr.
        NewGroupWzd wizard(m_vault.get(), checker.get(), parent);
        if (wizard.DoModal() != QDialog::Accepted)
            return cmcNone;
        wizard.page()->mhGetSelectedGroups(pattern, name);
        wizard.page()->mvGetCopyOptions(copyPermissions, copyMembers);
    }
    RefPtr<SpUmUserGroup> group(new SpUmUserGroup(0, SpStr(name), Lst<unsigned>(), SpStr(), false));
    // The record has id 0 and does not exist in the vault yet. The flag makes the save create it,
    // and the member list is declared loaded because there is nothing stored to fetch for it.
    group->mvSetModifiedFlag(SpUmObj::New);
    group->mvSetMembersLoaded(true);
    if (pattern && copyPermissions)
        group->mvCopyPerms(*pattern);
    if (pattern && copyMembers)
        group->mvCopyMembers(*pattern);
    // The blocking warnings every new group starts with: (warning number,
    // node data type).
    static const int defaults[][2] = {{44, 4}, {44, 2}, {55, 4}, {10007, 4}, {10008, 4}, {44, 3}, {66, 3}};
    Lst<SpUmAgent::BlockWarning> warnings;
    for (const auto &d : defaults) {
        SpUmAgent::BlockWarning w;
        w.mlWarning = d[0];
        w.mlNodeType = d[1];
        if (!warnings.Find(w))
            warnings.AddTail(w);
    }
    group->mvSetBlockingWarnings(warnings, true);
    RefPtr<UgItem> row(new UgItem(group.get(), m_editable));
    row->mvSetDb(m_vault.get());
    {
        GroupPropDlg dialog({row.get()}, m_vault.get(), m_editable ? kPropFlagEditable : 0, parent, checker.get());
        if (dialog.DoModal() != QDialog::Accepted || dialog.result() != QDialog::Accepted)
            return cmcNone;
    }
    Lst<SpUmUserGroup *> list;
    list.AddTail(group.get());
    HRESULT hr;
    {
        SaveGroupsWaitLogic save(users, long(m_vault->m_userId), list, false);
        hr = ghRunWaitLogic(&save, m_vault.get(), parent);
    }
    if (FAILED(hr)) {
        showError(hr, QString(), parent);
        return cmcNone;
    }
    // The returned node carries just the name and the class of a group node, with one reference
    // for the caller. The save is finished at this point, so nothing depends on whether the caller
    // takes the node.
    if (created) {
        auto *node = new FakeAdminNode(group->moGetName(), CLSID_AdminNodeGroup);
        node->mlAddRef();
        *created = node;
    }
    return cmcSelect;
}

// Runs the "Add Users" dialog, saves its rows and then gives the new users the settings chosen in
// it. The archive server is asked first, because the dialog needs the vault's flags. The dialog
// must live until the end, as the rows and the settings belong to it.
AdminNode::ContextMenuCmd AdminNodeUsers::meNewUser(QWidget *parent, AdminNode **created)
{
    if (!m_vault)
        return cmcNone;
    gvPushDefaultFile(QStringLiteral("Peoplex"));
    // The destructor takes the text file off the stack again on each way out of this method, so a
    // new early return needs no call of its own.
    struct Pop
    {
        ~Pop() { gvPopDefaultFile(); }
    } pop;
    ArcServ server;
    int flags = 0;
    HRESULT hr = server.mhAttach(m_vault.get());
    if (SUCCEEDED(hr))
        hr = server.mhGetVaultFlags(flags);
    if (FAILED(hr)) {
        showError(hr, text(73, QStringLiteral("Failed to contact archive server.")), parent);
        return cmcNone;
    }
    AddUsersDlg dialog(m_vault.get(), flags, parent);
    if (dialog.DoModal() != QDialog::Accepted || dialog.result() != QDialog::Accepted)
        return cmcNone;
    // The check is requested when several users are created and at least one is of type 2. Three
    // rows with one such user give true, while a single row gives false whatever its type.
    bool windowsCheck = false;
    if (dialog.output().size() > 1) {
        for (UgItem *row : dialog.output()) {
            if (const RefPtr<SpUmUser> user = row->mpoGetUser(); user && user->mlGetUserType() == 2)
                windowsCheck = true;
        }
    }
    AdminNode *out = nullptr;
    hr = mhSaveNewUsers(dialog.output(), dialog.mlGetCopyFromId(), created ? &out : nullptr, QString(), windowsCheck,
                        parent);
    // The settings are stored by user id, and a new user has an id only after the save. That fixes
    // the order, and a row whose id is still 0 is left out.
    if (hr == S_OK && dialog.mpoGetSettings()) {
        // The settings chosen in the property dialog go to the new users.
        QList<long> ids;
        for (UgItem *row : dialog.output()) {
            if (const RefPtr<SpUmUser> user = row->mpoGetUser(); user && user->mlGetID())
                ids.append(user->mlGetID());
        }
        if (!ids.isEmpty())
            dialog.mpoGetSettings()->mbSave(nullptr, spMgr(m_vault.get()), ids, long(m_vault->m_userId),
                                            m_vault->m_vaultName);
    }
    // `out` is set only by a successful save for a caller that wants a node. In the other cases, a
    // refused save among them, the tree is reloaded and shows what the vault really holds.
    if (out) {
        *created = out;
        return cmcSelect;
    }
    return cmcReload;
}

// Creates missing logins on the archive server first and then writes the users to the vault. A
// login the server refuses therefore never gets a vault user. Passwords are needed for the first
// step only and are removed from the records at the end.
HRESULT AdminNodeUsers::mhSaveNewUsers(const QList<UgItem *> &rows, long templateUserId, AdminNode **created,
                                       const QString &windowsGroup, bool windowsUserCheck, QWidget *parent)
{
    WaitCursor wait;
    ArcServ server;
    bool creation = false;
    HRESULT hr = server.mhAttach(m_vault.get());
    if (SUCCEEDED(hr))
        hr = server.mhIsLoginCreationEnabled(creation);
    // The server's logins are read only where it creates logins itself. Otherwise the loop below
    // does not run and the list is not needed.
    QStringList serverLogins;
    if (SUCCEEDED(hr) && creation)
        hr = server.mhGetServerUsers(serverLogins);
    if (FAILED(hr)) {
        showError(hr, text(73, QStringLiteral("Failed to contact archive server.")), parent);
        return hr;
    }
    if (creation) {
        for (UgItem *row : rows) {
            const RefPtr<SpUmUser> user = row->mpoGetUser();
            // Only new users of type 1 get a login made here. Rows without a record, other types
            // and users the vault already has are skipped.
            if (!user || user->mlGetUserType() != 1 || row->mbIsAlreadyInVault())
                continue;
            const QString login = user->moGetName();
            // An existing login is left alone, so a password typed for it is not sent to the
            // server. Letter case does not make a login a different one.
            if (serverLogins.contains(login, Qt::CaseInsensitive))
                continue;
            hr = server.mhCreateServerUser(login, user->moGetPassword());
            if (FAILED(hr)) {
                showError(hr, QStringLiteral("Failed to create the user '%1' on the archive server.").arg(login),
                          parent);
                // The first refusal ends the call before anything is written to the vault. With
                // rows a, b and c and b refused, a has its login on the server and none of the
                // three is in the vault. A second attempt finds a in the list and skips it.
                return hr;
            }
        }
    }
    Lst<SpUmUser *> list;
    for (UgItem *row : rows) {
        const RefPtr<SpUmUser> user = row->mpoGetUser();
        // A user who is already in the vault is written again only if the basic data of its row
        // were changed. New users are always written.
        if (user && (!row->mbIsAlreadyInVault() || row->mbAreBasicsModified()))
            list.AddTail(user.get());
    }
    SettingsLight settings;
    {
        SaveUsersWaitLogic save(m_vault.get(), userMgr(m_vault.get()), long(m_vault->m_userId),
                                settings.moGetLanguage(), list, templateUserId, windowsUserCheck, windowsGroup, false);
        hr = ghRunWaitLogic(&save, m_vault.get(), nullptr);
    }
    if (FAILED(hr)) {
        showError(hr, text(75, QStringLiteral("Could not save the new users to the database.")), parent);
        return hr;
    }
    // The password went to the archive server; the vault does not keep it.
    for (SpUmUser *user : list)
        user->mvClearPassword();
    // Taken from the users actually saved, not from the rows. When no row had to be written the
    // list is empty and *created keeps the caller's value, which is null in meNewUser, so the tree
    // is reloaded there.
    if (created && !list.IsEmpty()) {
        SpUmUser *first = list.GetHead();
        auto *light = new SpuLightData;
        light->mlID = 1234;
        light->moName = QString(first->moGetName()).left(1000);
        light->moFullName = QString(first->moGetFullName()).left(255);
        auto *node = new AdminNodeUser;
        node->mbInitFromLightData(m_vault.get(), light, false, nullptr);
        node->mlAddRef();
        *created = node;
    }
    return S_OK;
}

// Checks the right before any child is exported and tells the user when it is missing. The
// returned code lets the caller end the export without taking it for a success.
HRESULT AdminNodeUsers::mhExport(ExportFileDocument *doc)
{
    if (m_vault && !m_vault->mbHasRight(kRightUsersAndGroups)) {
        messageBox(noPermissionText(), MB_ICONWARNING);
        return E_VONK_PERMISSION_DENIED;
    }
    return mhExportChildren(doc);
}

// --- AdminNodeUser -----------------------------------------------------------

AdminNodeUser::AdminNodeUser() { userIcon(); }

// The picture file named here belongs to the node and goes with it. The test keeps an empty path,
// a missing file or a directory away from the removal.
AdminNodeUser::~AdminNodeUser()
{
    if (!m_picturePath.isEmpty() && QFileInfo(m_picturePath).isFile())
        QFile::remove(m_picturePath);
}

// Takes ownership of the light record, which the caller must not delete afterwards. The test of
// the type may still use the bare pointer after the reset, since m_light keeps the record alive.
// Type 2 marks a Windows login.
bool AdminNodeUser::mbInitFromLightData(VaultInfo *vault, SpuLightData *light, bool mayModify,
                                        const SpSettingsData *settings)
{
    m_vault = vault;
    mvSetVaultInfo(vault);
    m_light.reset(light);
    m_mayModify = mayModify;
    m_lastNameFirst = gbUsersLastNameFirst(vault, settings);
    m_windowsLogin = light && light->mlType == 2;
    return true;
}

// The counterpart for a full record, which is shared by reference and not taken over. Once m_user
// is set, the getters below prefer it to a light record.
bool AdminNodeUser::mbInitFromUser(VaultInfo *vault, SpUmUser *user, bool mayModify, const SpSettingsData *settings)
{
    m_vault = vault;
    mvSetVaultInfo(vault);
    m_user = user;
    m_mayModify = mayModify;
    m_lastNameFirst = gbUsersLastNameFirst(vault, settings);
    m_windowsLogin = user && user->mlGetUserType() == 2;
    return true;
}

// The full record comes first, because after a save it holds the new values while the light record
// stays as the list was read. The full name and the id are chosen in the same way, so the three
// always describe the same record.
QString AdminNodeUser::moGetLoginName() const
{
    if (m_user)
        return m_user->moGetName();
    return m_light ? QString(m_light->moName) : QString();
}

QString AdminNodeUser::moGetFullName() const
{
    if (m_user)
        return m_user->moGetFullName();
    return m_light ? QString(m_light->moFullName) : QString();
}

long AdminNodeUser::mlGetUserID() const
{
    if (m_user)
        return m_user->mlGetID();
    return m_light ? m_light->mlID : 0;
}

// The key is the id and so survives a change of login. The display text for login "ab" and full
// name "Anna Berg" is "ab (Anna Berg)", or "Berg Anna (ab)" with the last name first. Without a
// full name the login stands in both places, "ab (ab)".
QString AdminNodeUser::moGetName(NameType type) const
{
    if (type == ntKey)
        return QString::number(mlGetUserID());
    const QString login = moGetLoginName();
    QString full = moGetFullName();
    if (full.isEmpty())
        full = login;
    if (login.isEmpty() && full.isEmpty())
        return QString();
    if (m_lastNameFirst)
        return goLastWordFirst(full) + QStringLiteral(" (") + login + QLatin1Char(')');
    return login + QStringLiteral(" (") + full + QLatin1Char(')');
}

WfIconID AdminNodeUser::meGetIcon(IconType) { return WfIconID(149); }

QIcon AdminNodeUser::mhGetIcon(IconType)
{
    if (m_invalidLogin && m_windowsLogin)
        return namedIcon(QStringLiteral("PNG_USER_VALIDATION"));
    if (m_invalidLogin)
        return namedIcon(QStringLiteral("PNG_ZEF_USER_INAVLID"));
    if (m_windowsLogin)
        return namedIcon(QStringLiteral("PNG_WIN_USER"));
    return userIcon();
}

namespace {

// Whether the data layer reports a directory synchronisation of the vault.
bool syncRunning(VaultInfo *vault)
{
    SpMgr *mgr = spMgr(vault);
    SpArchive *archive = mgr ? mgr->mpoGetSp<SpArchive>() : nullptr;
    bool running = false;
    if (archive)
        archive->mhGetADSyncInProgress(running, SpStr(), -1);
    return running;
}

} // namespace

// The entries depend on the right for users and groups; a user of an export file, which has no
// vault, gets the full set. Without the right the own settings and password remain. Command 8 is
// added only for a login marked as invalid.
QList<AdminNodeUsers::MenuItem> AdminNodeUser::moMenuItems()
{
    const bool full = !m_vault || m_vault->mbHasRight(kRightUsersAndGroups);
    QList<AdminNodeUsers::MenuItem> items;
    if (full) {
        items.append({3, text(10, QStringLiteral("Open")), true});
        if (m_vault && m_windowsLogin)
            items.append({10, text(168, QStringLiteral("Update from Active Directory...")),
                          !m_adUpdateRunning && !syncRunning(m_vault.get())});
        items.append({2, text(8, QStringLiteral("Delete...")), m_mayModify});
    }
    items.append({6, text(58, QStringLiteral("Settings...")), true});
    items.append({9, text(107, QStringLiteral("Change Password...")), true});
    if (full) {
        items.append({5, fileText(QStringLiteral("Workflow"), 18, QStringLiteral("History")), true});
        items.append({7, text(7, QStringLiteral("Export")), true});
    }
    if (m_invalidLogin)
        items.append({8, text(105, QStringLiteral("Information...")), true});
    return items;
}

AdminNode::ContextMenuCmd AdminNodeUser::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **)
{
    QMenu menu(parent);
    for (const AdminNodeUsers::MenuItem &item : moMenuItems()) {
        QAction *action = menu.addAction(item.text);
        action->setData(item.command);
        action->setEnabled(item.enabled);
        if (item.command == 3)
            menu.setDefaultAction(action);
    }
    // The information item carries a mark: the plus for a Windows login,
    // else the invalid-login picture.
    if (m_invalidLogin) {
        // Command 8 is in the menu here, since moMenuItems adds it under the same condition. The
        // two conditions must stay alike.
        if (m_windowsLogin)
            gbSetMenuItemBlankBitmap(&menu, 8);
        else
            gbSetMenuItemIcon(&menu, 8, namedIcon(QStringLiteral("PNG_ZEF_USER_INAVLID_INFO")),
                              CDPIHelper::get()->getDesiredBitmapImageSz(eImageSmallIcon));
    }
    QAction *chosen = menu.exec(at);
    return chosen ? meOnCommand(parent, chosen->data().toInt()) : cmcNone;
}

AdminNode::ContextMenuCmd AdminNodeUser::meOnCommand(QWidget *parent, int command)
{
    switch (command) {
    case 3:
        return meOnStdCmd(scOpen, parent);
    case 2:
        return mbDeleteUser() ? cmcDeleted : cmcNone;
    case 5:
        mvShowHistory(parent);
        return cmcNone;
    case 6:
        mvShowSettings(parent);
        return cmcNone;
    case 7:
        return cmcExport;
    case 8:
        mvShowLoginInformation();
        return cmcNone;
    case 9:
        mvChangePassword(parent);
        return cmcNone;
    case 10:
        // The flag is set for as long as the update runs. It blocks a second start from here, and
        // moMenuItems disables the entry by it. The principal name comes from the full record if
        // there is one, else from the light record.
        if (m_vault && m_windowsLogin && !m_adUpdateRunning) {
            m_adUpdateRunning = true;
            gvUpdateUserFromAd(m_vault.get(), moGetLoginName(),
                               m_user ? QString(m_user->moGetUserPrincipalName())
                                      : (m_light ? QString(m_light->moUPN) : QString()),
                               moGetName(ntTreeText), parent);
            m_adUpdateRunning = false;
        }
        return cmcNone;
    default:
        return cmcNone;
    }
}

// Treats whatever standard command arrives as a request to open. A user without the right for
// users and groups gets the settings dialog instead of the properties, which matches the reduced
// context menu.
AdminNode::ContextMenuCmd AdminNodeUser::meOnStdCmd(StdCmd, QWidget *window)
{
    if (!m_vault || m_vault->mbHasRight(kRightUsersAndGroups))
        return meShowProperties(window);
    mvShowSettings(window);
    return cmcNone;
}

// Merges three versions of the settings: as read, as edited and as the vault holds them now. With
// {5: a, 6: b} read, {5: x} edited and {5: a, 6: c, 7: d} stored, the result is {5: x, 7: d}. Key
// 5 was changed here, key 6 was removed here, and key 7 came from elsewhere. If the vault's
// version cannot be read, the edited settings stay as they are.
void AdminNodeUser::mvTakeStoredSettings(SpUmUser &user, const QMap<int, SpStr> &loaded) const
{
    SpMgr *mgr = spMgr(m_vault.get());
    SpSettings *settings = mgr ? mgr->mpoGetSp<SpSettings>() : nullptr;
    SpSettingsData now;
    if (!settings || FAILED(settings->mhGetUserSettings(user.mlGetID(), now, false)))
        return;
    // What the vault holds now, with what this dialog changed on top.
    QMap<int, SpStr> merged = now.moGetVars();
    const QMap<int, SpStr> mine = user.moGetSettingsVarMapCopy();
    QList<int> keys = mine.keys() + loaded.keys();
    for (int key : std::as_const(keys)) {
        // Present in both or absent in both, and with the same text: the dialog left this key
        // alone, and the vault's present value stands. The test for presence is needed because a
        // missing key also gives an empty text.
        if (mine.contains(key) == loaded.contains(key) && QString(mine.value(key)) == QString(loaded.value(key)))
            continue;
        if (mine.contains(key))
            merged.insert(key, mine.value(key));
        else
            merged.remove(key);
    }
    // The merge must not influence what the save will do with the user, so the modified flag is
    // put back to its value from before.
    const auto state = user.meGetModifiedFlag();
    user.mvSetSettingsVarMap(merged, false);
    user.mvSetModifiedFlag(state);
}

namespace {

using StateKey = QPair<long, QString>;
using TransitionKey = QPair<long, long>;

// An agent's state and transition permissions as a dialog read them, by
// state (transition).
struct WorkflowRightsRead
{
    QHash<StateKey, std::uint64_t> states;
    QHash<TransitionKey, std::uint64_t> transitions;
    // Replaces whatever was held before. It has to run on the record as it was read, before the
    // dialog can change it, because the merge takes this copy as the state the user saw.
    void mvTake(const SpUmAgent &agent)
    {
        states.clear();
        states.reserve(agent.moGetStatusRightsList().GetCount());
        for (const SpUmStateRights &r : agent.moGetStatusRightsList())
            states.insert(StateKey(r.mlWorkflowID, r.moStateName), std::uint64_t(r.mllMask));
        transitions.clear();
        transitions.reserve(agent.moGetTransitionRightsList().GetCount());
        for (const SpUmTransitionRights &r : agent.moGetTransitionRightsList())
            transitions.insert(TransitionKey(r.mlWorkflowID, r.mlTransitionID), r.mlMask);
    }
};

// The states a dialog listed that another program renamed since: by
// workflow and name as listed, the name the vault holds now.
QHash<StateKey, QString> renamedStates(VaultInfo *vault, const QHash<StateKey, long> &listed)
{
    QHash<StateKey, QString> renamed;
    SpMgr *mgr = spMgr(vault);
    SpWorkflow *workflows = mgr ? mgr->mpoGetSp<SpWorkflow>() : nullptr;
    if (!workflows || listed.isEmpty())
        return renamed;
    // The listed states by workflow: each workflow's states are read once.
    QHash<long, QList<QPair<QString, long>>> byWorkflow;
    // Finding the new name goes by the id of the state, as the name is what may have changed. If
    // workflow 3 was listed with state "Draft" and id 12, and id 12 is now called "Sketch", the
    // result maps (3, "Draft") to "Sketch". States that were deleted, and workflows that cannot be
    // read, are left out.
    for (auto it = listed.constBegin(); it != listed.constEnd(); ++it)
        byWorkflow[it.key().first].append({it.key().second, it.value()});
    for (auto it = byWorkflow.constBegin(); it != byWorkflow.constEnd(); ++it) {
        AutoLst<SpWorkflowState> states;
        if (FAILED(workflows->mhGetStates(it.key(), states)))
            continue;
        QHash<long, QString> nameOf;
        for (const SpWorkflowState *s : states)
            nameOf.insert(s->mlID, s->moName);
        for (const auto &[name, id] : it.value()) {
            const auto now = nameOf.constFind(id);
            if (now != nameOf.constEnd() && *now != name)
                renamed.insert(StateKey(it.key(), name), *now);
        }
    }
    return renamed;
}

// The state (or transition) permissions of `edited` merged with what the
// vault holds now (`now`): each row is looked up by key in the agent's own
// index and in `before` (as the dialog read them), as an agent may hold one
// for every state and transition of the vault. `rows(agent)` lists an
// agent's rows and `keyOf` names one; `get`, `has`, `set` and `remove` reach
// an agent's row by key.
template <typename Key, typename Rows, typename KeyOf, typename Get, typename Has, typename Set, typename Remove>
void mergeRows(SpUmAgent &edited, const QHash<Key, std::uint64_t> &before, const SpUmAgent &now, bool transition,
               Rows rows, KeyOf keyOf, Get get, Has has, Set set, Remove remove)
{
    // Changes are collected in these two lists and applied after the three walks. `rows` returns
    // the agent's own list by reference, so setting or removing a row during a walk would alter
    // the list being walked.
    QList<Key> dropped;
    QList<QPair<Key, std::uint64_t>> changed;
    // The rows this dialog holds; then those it read and no longer holds;
    // then those only the vault holds.
    for (const auto &r : rows(edited)) {
        const Key k = keyOf(r);
        const std::uint64_t mine = get(edited, k);
        const bool stored = has(now, k);
        const std::uint64_t merged = gllMergedRights(mine, before.value(k), get(now, k), transition);
        if (merged == mine)
            continue;
        // A row that ends without permissions is removed if the vault has none under that key
        // either. If the vault does have one, the row stays with the mask 0.
        if (merged == 0 && !stored)
            dropped.append(k);
        else
            changed.append({k, merged});
    }
    // Second walk: rows that were read but that the dialog has since removed. They go into the
    // merge with 0 as the edited mask and return only if the merge leaves something over.
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        if (has(edited, it.key()))
            continue;
        const std::uint64_t merged = gllMergedRights(0, it.value(), get(now, it.key()), transition);
        if (merged != 0)
            changed.append({it.key(), merged});
    }
    // Third walk: rows that are neither in the dialog nor among those it read, which means they
    // were added elsewhere while it was open. They are taken as the vault has them, unless their
    // mask is 0.
    for (const auto &r : rows(now)) {
        const Key k = keyOf(r);
        if (!has(edited, k) && !before.contains(k) && get(now, k) != 0)
            changed.append({k, get(now, k)});
    }
    for (const Key &k : std::as_const(dropped))
        remove(edited, k);
    for (const auto &[k, mask] : std::as_const(changed))
        set(edited, k, mask);
}

// The workflow editor writes the same state and transition permission rows
// (under the workflow's history): each permission this dialog left as read
// (`loaded`) follows what the vault holds now (`now`), so that a permission
// another program gave stays and one it took away does not come back
// (gllMergedRights). A state the dialog listed and another program renamed
// (`renamed`) takes the dialog's permissions under its new name, where the
// vault's rows went with the rename.
void takeStoredWorkflowRights(SpUmAgent &edited, const WorkflowRightsRead &loaded, const SpUmAgent &now,
                              const QHash<StateKey, QString> &renamed)
{
    // Points at the rights as read and is moved to a corrected copy only if states were renamed,
    // which saves copying the table in the usual case. The copy is declared outside the block
    // below because mergeRows still uses it afterwards.
    const QHash<StateKey, std::uint64_t> *stateBefore = &loaded.states;
    QHash<StateKey, std::uint64_t> renamedBefore;
    if (!renamed.isEmpty()) {
        QList<SpUmStateRights> moved;
        // The rows under old names are all taken out before any is written under its new name. If
        // A and B have swapped names, writing at once would put A's mask over B's before that was
        // read. The mask must be fetched before its row is removed.
        for (auto it = renamed.constBegin(); it != renamed.constEnd(); ++it) {
            const StateKey &k = it.key();
            const std::int64_t mask = edited.meGetStatusRights(k.first, k.second);
            if (edited.mbHasStatusRights(k.first, k.second))
                edited.mvRemoveStatusRights(k.first, k.second);
            if (mask != 0)
                moved.append(SpUmStateRights {k.first, it.value(), mask});
        }
        for (const SpUmStateRights &r : std::as_const(moved))
            edited.mvSetStatusRights(r.mlWorkflowID, r.moStateName, r.mllMask);
        // The rights as read are moved to the new names in the same way. Otherwise the merge would
        // find no earlier value under the new name and take each moved permission for one the
        // dialog has just given.
        renamedBefore = loaded.states;
        QHash<StateKey, std::uint64_t> read;
        for (auto it = renamed.constBegin(); it != renamed.constEnd(); ++it)
            if (const auto at = renamedBefore.constFind(it.key()); at != renamedBefore.constEnd())
                read.insert(StateKey(it.key().first, it.value()), *at);
        for (auto it = renamed.constBegin(); it != renamed.constEnd(); ++it)
            renamedBefore.remove(it.key());
        renamedBefore.insert(read);
        stateBefore = &renamedBefore;
    }
    mergeRows(
        edited, *stateBefore, now, false, [](const SpUmAgent &a) -> const auto & { return a.moGetStatusRightsList(); },
        [](const SpUmStateRights &r) { return StateKey(r.mlWorkflowID, r.moStateName); },
        [](const SpUmAgent &a, const StateKey &k) { return std::uint64_t(a.meGetStatusRights(k.first, k.second)); },
        [](const SpUmAgent &a, const StateKey &k) { return a.mbHasStatusRights(k.first, k.second); },
        [](SpUmAgent &a, const StateKey &k, std::uint64_t mask) {
            a.mvSetStatusRights(k.first, k.second, std::int64_t(mask));
        },
        [](SpUmAgent &a, const StateKey &k) { a.mvRemoveStatusRights(k.first, k.second); });
    // Transitions are known by their ids and not by names, so renamed states do not matter and the
    // rights as read are used directly.
    mergeRows(
        edited, loaded.transitions, now, true,
        [](const SpUmAgent &a) -> const auto & { return a.moGetTransitionRightsList(); },
        [](const SpUmTransitionRights &r) { return TransitionKey(r.mlWorkflowID, r.mlTransitionID); },
        [](const SpUmAgent &a, const TransitionKey &k) {
            return std::uint64_t(a.meGetTransitionRights(k.first, k.second));
        },
        [](const SpUmAgent &a, const TransitionKey &k) { return a.mbHasTransitionRights(k.first, k.second); },
        [](SpUmAgent &a, const TransitionKey &k, std::uint64_t mask) {
            a.mvSetTransitionRights(k.first, k.second, unsigned(mask));
        },
        [](SpUmAgent &a, const TransitionKey &k) { a.mvRemoveTransitionRights(k.first, k.second); });
}

// Before a user's properties are saved: the memberships and workflow
// permissions this dialog left as read (`loaded`, `rightsLoaded`) follow
// what the vault holds now.
void takeStoredMemberships(SpUserMgr *users, SpUmUser &user, const QList<SpUmUser::MemberOf> &loaded,
                           const WorkflowRightsRead &rightsLoaded, const QHash<StateKey, QString> &renamed)
{
    if (!users)
        return;
    Lst<SpUmUser *> found;
    const HRESULT hr = users->mhGetUsers(found, true, user.mlGetID(), SpStr(), 0, 0);
    // The reference is taken before the loop gives back those of the list. If the user cannot be
    // read, or is not found exactly once, nothing is merged and the record goes to the save as the
    // dialog left it.
    const RefPtr<SpUmUser> now = SUCCEEDED(hr) && found.GetCount() == 1 ? RefPtr<SpUmUser>(found.GetHead()) : nullptr;
    for (SpUmUser *u : found)
        u->Release();
    if (!now)
        return;
    const auto state = user.meGetModifiedFlag();
    takeStoredWorkflowRights(user, rightsLoaded, *now, renamed);
    // Without loaded memberships the list of the edited user says nothing, and the comparison
    // would take each membership for one removed here. The workflow permissions have been merged
    // by then, so only the flag remains to be restored.
    if (!user.mbMembershipsLoaded()) {
        user.mvSetModifiedFlag(state);
        return;
    }
    using Key = QPair<long, long>;
    // Group and folder together make the key, as a user can belong to the same group at more than
    // one folder.
    const auto keyOf = [](const SpUmUser::MemberOf &m) { return Key(m.mlGroupID, m.mlFolderID); };
    QMap<Key, SpUmUser::MemberOf> mine, before, stored;
    for (const SpUmUser::MemberOf &m : user.moGetMemberships())
        mine.insert(keyOf(m), m);
    for (const SpUmUser::MemberOf &m : loaded)
        before.insert(keyOf(m), m);
    for (const SpUmUser::MemberOf &m : now->moGetMemberships())
        stored.insert(keyOf(m), m);
    // A membership this dialog left as read follows what the vault holds now.
    QList<Key> keys = before.keys() + stored.keys();
    // With groups 10 and 11 read, 10 and 12 in the dialog and 11 and 13 in the vault, the user
    // ends in 12 and 13. Group 10 was removed elsewhere, 11 was removed here and stays away, and
    // 13 was added elsewhere. Group 12 is in neither list of keys and is not touched.
    for (const Key &k : std::as_const(keys)) {
        const bool changedHere = mine.contains(k) != before.contains(k)
            || (mine.contains(k) && mine.value(k).mbMember != before.value(k).mbMember);
        if (changedHere)
            continue;
        if (stored.contains(k) && !mine.contains(k)) {
            const SpUmUser::MemberOf &m = stored[k];
            user.mvAddMembership(m.mlGroupID, m.moGroupName, m.mlFolderID, false, m.mbMember);
            mine.insert(k, m);
        } else if (!stored.contains(k) && mine.contains(k)) {
            user.mvRemoveMembership(nullptr, k.first, k.second, false);
            mine.remove(k);
        }
    }
    user.mvSetModifiedFlag(state);
}

} // namespace

// Replaces the light data by the full record, which a save needs. The user is looked up by id, and
// anything but exactly one match counts as an invalid id. The node takes its own reference before
// those of the list are given back.
HRESULT AdminNodeUser::mhLoadUser()
{
    if (!m_light || !m_vault)
        return E_POINTER;
    SpUserMgr *users = userMgr(m_vault.get());
    if (!users)
        return E_POINTER;
    Lst<SpUmUser *> found;
    HRESULT hr;
    {
        WaitCursor wait;
        hr = users->mhGetUsers(found, true, m_light->mlID, SpStr(), 0, 0);
    }
    if (SUCCEEDED(hr) && found.GetCount() != 1)
        hr = E_VONK_INVALID_ID;
    if (SUCCEEDED(hr))
        m_user = found.GetHead();
    for (SpUmUser *u : found)
        u->Release();
    return FAILED(hr) ? hr : S_OK;
}

// Edits one user in the property dialog. For a vault, the save runs from the dialog's handler
// while it is open; for an export file, it runs after the dialog has closed. The result tells the
// tree whether the node was renamed or turned out to be deleted.
AdminNode::ContextMenuCmd AdminNodeUser::meShowProperties(QWidget *parent)
{
    RefPtr<SpUmUser> edited;
    // The vault's history of the user as the dialog read it: a save asks
    // before it overwrites what another program saved meanwhile.
    hs::StoredChangeGuard stored;
    // The settings as read: the user's Settings command writes them without
    // a history row, so a save writes only those this dialog changed.
    QMap<int, SpStr> settingsLoaded;
    // The memberships as read: the group dialog writes them too (under the
    // group's history), so a save writes only those this dialog changed.
    QList<SpUmUser::MemberOf> membershipsLoaded;
    // The workflow permissions as read: the workflow editor writes them too
    // (under the workflow's history).
    WorkflowRightsRead rightsLoaded;
    if (m_vault) {
        SpUserMgr *users = userMgr(m_vault.get());
        if (!users)
            return cmcOpened;
        Lst<SpUmUser *> found;
        const HRESULT hr = users->mhGetUsers(found, true, 0, moGetLoginName(), 0, 0);
        if (SUCCEEDED(hr) && !found.IsEmpty())
            edited = found.GetHead();
        for (SpUmUser *u : found)
            u->Release();
        if (FAILED(hr)) {
            showError(hr, QString(), parent);
            return cmcOpened;
        }
        // The read worked but found nobody: the user was removed since the list was built. The
        // answer cmcDeleted lets the tree drop the node.
        if (!edited) {
            messageBox(text(50, QStringLiteral("The user '%s' was not found. Has the user been removed?"))
                           .replace(QLatin1String("%s"), moGetName(ntTreeText)),
                       0, parent);
            return cmcDeleted;
        }
        // These copies must be made before the dialog opens, because from then on `edited` changes
        // under the user's hands and no longer shows what was read.
        stored.mvNote(spMgr(m_vault.get()), querion::historykind::User, edited->mlGetID());
        settingsLoaded = edited->moGetSettingsVarMapCopy();
        for (const SpUmUser::MemberOf &m : edited->moGetMemberships())
            membershipsLoaded.append(m);
        rightsLoaded.mvTake(*edited);
    } else if (m_user) {
        // A clone, so that cancelling the dialog leaves the node's own user as it was.
        edited = RefPtr<SpUmUser>(m_user->mpoClone(true));
    }
    if (!edited)
        return cmcOpened;

    RefPtr<UgItem> row(new UgItem(edited.get(), m_mayModify));
    row->mvSetDb(m_vault.get());
    int flags = m_mayModify ? kPropFlagEditable : 0;
    if (m_vault)
        flags |= kPropFlagSettings | kPropFlagSendMail;
    const QString loginBefore = moGetLoginName();
    const QString fullBefore = edited->moGetFullName();
    QString newPicture;
    // The save runs at OK while the dialog is open: a refused save keeps the
    // dialog with its edits, and the node keeps its own user until a save
    // succeeds.
    // listed: the states the dialog's workflow page listed (ItemPropModel).
    const auto save = [&](const QString &picture, QWidget *owner, const QHash<StateKey, long> &listed) -> bool {
        if (edited->meGetModifiedFlag() == SpUmObj::Unchanged)
            return true;
        const QString login = edited->moGetName();
        const bool renamed = loginBefore != login || fullBefore != QString(edited->moGetFullName());
        if (m_vault) {
            // The question comes first, so a refusal leaves the edited record free of merged data.
            // The merges follow and have to come before the write, since the write stores the
            // record as it is.
            if (!stored.mbConfirmSave(QStringLiteral("the user \"%1\"").arg(loginBefore), owner))
                return false;
            mvTakeStoredSettings(*edited, settingsLoaded);
            takeStoredMemberships(userMgr(m_vault.get()), *edited, membershipsLoaded, rightsLoaded,
                                  renamedStates(m_vault.get(), listed));
            SpUserMgr *users = userMgr(m_vault.get());
            Lst<SpUmUser *> list;
            list.AddTail(edited.get());
            HRESULT hr = E_POINTER;
            if (users) {
                WaitCursor wait;
                SaveUsersWaitLogic job(m_vault.get(), users, long(m_vault->m_userId), QString(), list, 0, false,
                                       QString(), false);
                job.mvAddPictureUpload(edited.get(), picture);
                hr = ghRunWaitLogic(&job, m_vault.get(), owner);
            }
            if (FAILED(hr)) {
                showError(hr, saveFailureText(hr, login), owner);
                return false;
            }
            // Makes the save just done the new reference for the guard. Without it, a further save
            // from this dialog would see this one as somebody else's change.
            stored.mvTakeOwnSave();
            // The archive server is told after the vault has accepted the user, and only if the
            // login changed or a new password was given. A refused save therefore leaves the
            // server as it was.
            if (loginBefore != login || edited->mbGetNewPassword())
                gbSetServerPasswords(m_vault.get(), list, owner);
            return true;
        }
        // A user of an export file is written back into its document.
        if (ExportFileDocument *doc = mpoGetExportDocument()) {
            // mhExport takes no record as an argument, so the node has to hold the edited user
            // before the call. The earlier one is kept for a write that fails.
            const RefPtr<SpUmUser> before = m_user;
            m_user = edited;
            // The document finds its items by login. The item under the former login has to go, or
            // a changed login would leave the user in the file twice.
            if (renamed)
                doc->mhRemoveItem(loginBefore, 0);
            const HRESULT hr = mhExport(doc);
            if (FAILED(hr)) {
                m_user = before;
                showError(hr, saveFailureText(hr, login), owner);
                return false;
            }
        }
        return true;
    };
    // The function runs at once and ends the dialog before the code below goes on. The accepted
    // state and the path of the new picture are all that is carried out of it.
    const bool accepted = [&] {
        UserPropDlg dialog(true, {row.get()}, m_vault.get(), flags, parent);
        // A user of an export file keeps its picture in a local file.
        if (!m_vault) {
            dialog.mvSetPictureAccess(RefPtr<UserPicAccess>(new UserPicAccessLocal(m_picturePath)).get());
            if (!m_picturePath.isEmpty())
                edited->mvSetPictureInfo(QFileInfo(m_picturePath).fileName(), -1, 0, false);
        }
        if (m_vault)
            dialog.mvSetSaveHandler(
                [&] { return save(dialog.moNewPicture(), &dialog, dialog.model()->statesListed()); });
        // For a vault user the handler has already saved when this returns accepted, because a
        // refused save keeps the dialog open.
        const bool ok = dialog.DoModal() == QDialog::Accepted && dialog.result() == QDialog::Accepted;
        if (ok)
            newPicture = dialog.moTakeNewPicture();
        return ok;
    }();
    // Removes the chosen picture's file on each way out from here. Whoever takes the file over
    // must clear the path first, as the export-file branch does after handing it to the node.
    struct DropPicture
    {
        QString &path;
        ~DropPicture()
        {
            if (!path.isEmpty())
                QFile::remove(path);
        }
    } dropPicture {newPicture};
    if (!accepted || edited->meGetModifiedFlag() == SpUmObj::Unchanged)
        return cmcOpened;

    const bool loginChanged = loginBefore != QString(edited->moGetName());
    const bool fullChanged = fullBefore != QString(edited->moGetFullName());
    if (m_vault) {
        m_user = edited;
        // The edited user may be the one who is logged in, so the rights held for this session are
        // read again.
        gvReadSystemRights(m_vault.get(), parent);
    } else {
        if (!newPicture.isEmpty()) {
            mvSetPicturePath(newPicture);
            edited->mvSetPictureInfo(QFileInfo(newPicture).fileName(), -1, 0, true);
            newPicture.clear();
        } else {
            SpStr name;
            long id = 0;
            double date = 0;
            // No new picture was chosen. An empty name here means that the user has no picture
            // now, so the node drops its path as well.
            edited->moGetPictureInfo(name, id, date);
            if (QString(name).isEmpty())
                mvSetPicturePath(QString());
        }
        // The document is written with the picture the user chose; a refused
        // write keeps the node's user as it was.
        if (!save(QString(), parent, {}))
            return cmcOpened;
        m_user = edited;
    }
    // The tree text shows both the login and the full name, so a change of either counts as a
    // rename.
    return loginChanged || fullChanged ? cmcRenamedOpened : cmcOpened;
}

// Refuses the administrator account and the logged-in user before asking, then asks, then checks
// whether the user is still used somewhere. The vault is written only at the end, by saving the
// record with its deleted mark.
bool AdminNodeUser::mbDeleteUser()
{
    const long id = mlGetUserID();
    if (id == kAdminUserId) {
        messageBox(text(81, QStringLiteral("Deleting the user 'Admin' is not permitted.")));
        return false;
    }
    if (m_vault && id == long(m_vault->m_userId)) {
        messageBox(text(82, QStringLiteral("It is not permitted to delete the user with which you are logged in.")));
        return false;
    }
    const QString question =
        text(13, QStringLiteral("Are you sure you want to remove the user '%s' from the file vault?"))
            .replace(QLatin1String("%s"), moGetName(ntTreeText));
    if (messageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    WhereUsedCheck check;
    const HRESULT used = check.mhFill({id}, false, spMgr(m_vault.get()));
    if (FAILED(used)) {
        showError(used);
        return false;
    }
    if (check.mbShowIfUsed())
        return false;
    // The save works on full records, while a node from the list holds light data until it is
    // needed. The record is loaded after the question and the usage check, so a cancelled deletion
    // costs no read.
    if (!m_user) {
        const HRESULT hr = mhLoadUser();
        if (FAILED(hr)) {
            showError(hr);
            return false;
        }
    }
    SpUserMgr *users = userMgr(m_vault.get());
    if (!users || !m_user)
        return false;
    m_user->mvSetDeleted(true);
    Lst<SpUmUser *> one;
    one.AddTail(m_user.get());
    SaveUsersWaitLogic save(m_vault.get(), users, long(m_vault->m_userId), QString(), one, 0, false, QString(), false);
    const HRESULT hr = ghRunWaitLogic(&save, m_vault.get(), nullptr);
    if (FAILED(hr)) {
        // The node lives on after a failed deletion. The mark is taken back, and the flag is set
        // after it, so that the record counts as unchanged again.
        m_user->mvSetDeleted(false);
        m_user->mvSetModifiedFlag(SpUmObj::Unchanged);
        showError(hr);
        return false;
    }
    return true;
}

void AdminNodeUser::mvChangePassword(QWidget *parent)
{
    if (!m_vault)
        return;
    // Only the user itself or an administrator of users may change it (the
    // Users node hides other users, but this command must not rely on it).
    if (mlGetUserID() != long(m_vault->m_userId) && !m_vault->mbHasRight(kRightUsersAndGroups)) {
        messageBox(noPermissionText(), MB_ICONWARNING, parent);
        return;
    }
    ArcServ server(m_vault.get());
    bool creation = false;
    // The bits of the type decide what follows: 2 stands for a Windows login, whose password
    // cannot be changed here, and 8 for a login that was not found.
    int type = 8;
    HRESULT hr = server.mbIsAttached() ? server.mhIsLoginCreationEnabled(creation) : E_UNEXPECTED;
    if (SUCCEEDED(hr))
        hr = server.mhGetLoginType(moGetLoginName(), type);
    if (FAILED(hr)) {
        showError(hr, QString(), parent);
        return;
    }
    if (!creation || (type & 2)) {
        messageBox(text(108,
                        QStringLiteral("It is not possible to change Windows login type user passwords. Please "
                                       "use Windows account management to update the password.\n\nNote: The "
                                       "change password command is only available for Tarnwick Zef login type "
                                       "users."))
                       .replace(QLatin1String("\\n"), QLatin1String("\n")),
                   MB_ICONINFORMATION, parent);
        return;
    }
    if (type & 8) {
        messageBox(text(50, QStringLiteral("The user '%s' was not found. Has the user been removed?"))
                       .replace(QLatin1String("%s"), moGetName(ntTreeText)),
                   0, parent);
        return;
    }
    ChangePasswordDlg dialog(m_vault.get(), moGetName(ntTreeText), parent);
    if (dialog.DoModal() != QDialog::Accepted || dialog.result() != QDialog::Accepted)
        return;
    // The same call that creates a login also serves to give an existing one its new password.
    // That the login exists was established above, where bit 8 of its type was tested.
    hr = server.mhCreateServerUser(moGetLoginName(), dialog.m_newPassword);
    if (FAILED(hr)) {
        showError(hr, QString(), parent);
        return;
    }
    // The vault keeps the new password only after the archive server took it.
    if (mlGetUserID() == long(m_vault->m_userId))
        m_vault->m_userPassword = dialog.m_newPassword;
}

void AdminNodeUser::mvShowHistory(QWidget *parent)
{
    showHistory(parent, m_vault.get(), false, {mlGetUserID()},
                text(54, QStringLiteral("User History")) + QStringLiteral(" - ") + moGetName(ntTreeText));
}

void AdminNodeUser::mvShowSettings(QWidget *parent)
{
    if (!m_vault)
        return;
    showUserSettings(parent, m_vault.get(), {mlGetUserID()}, m_mayModify);
}

void AdminNodeUser::mvShowLoginInformation()
{
    const QString tree = moGetName(ntTreeText);
    QString message;
    if (m_windowsLogin)
        message = text(106,
                       QStringLiteral("The user '%s' was not found on archive server '%s' and will therefore not "
                                      "be able to log in."))
                      .replace(QLatin1String("%s"), QLatin1String("%1"))
                      .arg(tree, m_vault ? m_vault->m_archiveServer : QString());
    else
        message = text(236,
                       QStringLiteral("The credentials for the user, '%s', are not found.    Set the password "
                                      "for the user to allow the ability to log into the vault."))
                      .replace(QLatin1String("%s"), tree);
    messageBox(message, MB_ICONINFORMATION);
}

// --- AdminNodeGroup ----------------------------------------------------------

AdminNodeGroup::AdminNodeGroup()
{
    groupOrUserIcon(true);
    namedIcon(QStringLiteral("PNG_WIN_GROUPS"));
    namedIcon(QStringLiteral("PNG_WIN_GROUP_INVALID"));
}

AdminNodeGroup::~AdminNodeGroup() = default;

// Takes ownership of the light record. For groups type 1 marks a Windows group, whereas for users
// it is type 2 that marks a Windows login.
bool AdminNodeGroup::mvInit(VaultInfo *vault, SpuLightData *light, bool editable)
{
    m_light.reset(light);
    m_vault = vault;
    mvSetVaultInfo(vault);
    m_editable = editable;
    m_windowsGroup = light && light->mlType == 1;
    return true;
}

// The counterpart for a full record, which is shared by reference. As with users, the getters
// prefer it to the light record once it is set.
bool AdminNodeGroup::mvInit(VaultInfo *vault, SpUmUserGroup *group, bool editable)
{
    m_editable = editable;
    m_vault = vault;
    mvSetVaultInfo(vault);
    m_group = group;
    m_windowsGroup = group && group->mlGetType() == 1;
    return true;
}

long AdminNodeGroup::mlGetGroupID() const
{
    if (m_group)
        return m_group->mlGetID();
    return m_light ? m_light->mlID : 0;
}

QString AdminNodeGroup::moGetGroupName() const
{
    if (m_group)
        return m_group->moGetName();
    return m_light ? QString(m_light->moName) : QString();
}

// The key is the id, so the node can be found again after the group was renamed. All other kinds
// of name give the plain group name.
QString AdminNodeGroup::moGetName(NameType type) const
{
    return type == ntKey ? QString::number(mlGetGroupID()) : moGetGroupName();
}

WfIconID AdminNodeGroup::meGetIcon(IconType) { return WfIconID(150); }

QIcon AdminNodeGroup::mhGetIcon(IconType)
{
    if (!m_windowsGroup)
        return groupOrUserIcon(true);
    return namedIcon(m_invalidWindowsGroup ? QStringLiteral("PNG_WIN_GROUP_INVALID")
                                           : QStringLiteral("PNG_WIN_GROUPS"));
}

SysRightBit AdminNodeGroup::meGetSysPerm() { return SysRightBit(kRightUsersAndGroups); }

// Opens the properties if there is a vault to read the group from or a full record to edit. A node
// with neither has nothing to show.
AdminNode::ContextMenuCmd AdminNodeGroup::meOnStdCmd(StdCmd, QWidget *window)
{
    return m_vault || m_group ? meOpenProperties(window) : cmcNone;
}

namespace {

// Before a group's properties are saved: the members and workflow
// permissions this dialog left as read (`loaded`, `rightsLoaded`) follow
// what the vault holds now.
void takeStoredMembers(SpUserMgr *users, SpUmUserGroup &group, const QList<SpUmUserGroup::Member> &loaded,
                       const WorkflowRightsRead &rightsLoaded, const QHash<StateKey, QString> &renamed)
{
    // Works like takeStoredMemberships, seen from the group. A member is known by user and folder,
    // so user 7 at folder 1 and user 7 at folder 5 are two rows. If the group cannot be read
    // exactly once, it goes to the save as edited.
    if (!users)
        return;
    Lst<SpUmUserGroup *> found;
    const HRESULT hr = users->mhGetGroups(found, group.mlGetID(), SpStr(), 0, 0);
    const RefPtr<SpUmUserGroup> now =
        SUCCEEDED(hr) && found.GetCount() == 1 ? RefPtr<SpUmUserGroup>(found.GetHead()) : nullptr;
    releaseAll(found);
    if (!now)
        return;
    const auto state = group.meGetModifiedFlag();
    takeStoredWorkflowRights(group, rightsLoaded, *now, renamed);
    // An unloaded member list is no sign that members were removed here, so the comparison is left
    // out. The workflow permissions have been merged already.
    if (!group.mbMembersLoaded()) {
        group.mvSetModifiedFlag(state);
        return;
    }
    using Key = QPair<long, long>;
    const auto keyOf = [](const SpUmUserGroup::Member &m) { return Key(m.mlUserID, m.mlFolderID); };
    QMap<Key, SpUmUserGroup::Member> mine, before, stored;
    for (const SpUmUserGroup::Member &m : group.moGetMembers())
        mine.insert(keyOf(m), m);
    for (const SpUmUserGroup::Member &m : loaded)
        before.insert(keyOf(m), m);
    for (const SpUmUserGroup::Member &m : now->moGetMembers())
        stored.insert(keyOf(m), m);
    // A user added in the user dialog meanwhile is in `stored` alone and is added to the group. A
    // user removed there is missing from `stored` and goes. What was added or removed in this
    // dialog stands, whatever the vault holds.
    QList<Key> keys = before.keys() + stored.keys();
    for (const Key &k : std::as_const(keys)) {
        const bool changedHere = mine.contains(k) != before.contains(k)
            || (mine.contains(k) && mine.value(k).mbMark != before.value(k).mbMark);
        if (changedHere)
            continue;
        if (stored.contains(k) && !mine.contains(k)) {
            const SpUmUserGroup::Member &m = stored[k];
            group.mvAddMember(m.mlUserID, m.moLogin, m.moFullName, m.moEmail, false, m.mlFolderID, m.mbMark);
            mine.insert(k, m);
        } else if (!stored.contains(k) && mine.contains(k)) {
            group.mvDeleteMember(k.first, k.second, false);
            mine.remove(k);
        }
    }
    group.mvSetModifiedFlag(state);
}

} // namespace

// Edits one group in the property dialog, in the same order as the user's: read, note what was
// read, edit, merge, save, and then give the record to the node. A vault group is saved by the
// dialog's handler, a group of an export file after the dialog has closed.
AdminNode::ContextMenuCmd AdminNodeGroup::meOpenProperties(QWidget *parent)
{
    RefPtr<SpUmUserGroup> edited;
    RefPtr<GroupInputVerifyer> checker;
    // The vault's history of the group as the dialog read it.
    hs::StoredChangeGuard stored;
    // The members as read: the user dialog writes them too (under the
    // user's history), so a save writes only those this dialog changed.
    QList<SpUmUserGroup::Member> membersLoaded;
    // The workflow permissions as read: the workflow editor writes them too
    // (under the workflow's history).
    WorkflowRightsRead rightsLoaded;
    if (m_vault) {
        SpUserMgr *users = userMgr(m_vault.get());
        if (!users)
            return cmcOpened;
        Lst<SpUmUserGroup *> found;
        HRESULT hr;
        {
            WaitCursor wait;
            hr = users->mhGetGroups(found, mlGetGroupID(), SpStr(), 0, 0);
        }
        // The reference is taken before releaseAll gives back those of the list. The block above
        // ends the wait cursor before a message can appear.
        if (SUCCEEDED(hr) && !found.IsEmpty())
            edited = found.GetHead();
        releaseAll(found);
        if (FAILED(hr)) {
            showError(hr, QString(), parent);
            return cmcOpened;
        }
        if (!edited) {
            messageBox(text(49, QStringLiteral("The group '%s' was not found. Has it been erased by another user?"))
                           .replace(QLatin1String("%s"), moGetGroupName()),
                       0, parent);
            return cmcDeleted;
        }
        stored.mvNote(spMgr(m_vault.get()), querion::historykind::Group, edited->mlGetID());
        for (const SpUmUserGroup::Member &m : edited->moGetMembers())
            membersLoaded.append(m);
        rightsLoaded.mvTake(*edited);
        checker = new GroupInputVerifyerDb(spMgr(m_vault.get()));
    } else if (m_group) {
        // A group of an export file: its copy is edited. Its members are the
        // file's users whose memberships name it.
        edited = RefPtr<SpUmUserGroup>(m_group->mpoClone(true));
        // The members go into the clone and not into the node's own group. They are gathered anew
        // each time the dialog opens, so changes to the file's users show up.
        if (ExportFileDocument *doc = mpoGetExportDocument())
            gvAddMembersFromFile(*doc, *edited);
        checker = new GroupInputVerifyerList;
    }
    if (!edited)
        return cmcOpened;
    const QString nameBefore = moGetGroupName();
    const QString windowsBefore = edited->moGetOriginalName();
    RefPtr<UgItem> row(new UgItem(edited.get(), m_editable));
    row->mvSetDb(m_vault.get());
    // Bit 4 is set exactly when the node is editable, and the bits 1 and 2 exactly when there is a
    // vault. This gives 7 or 3 with a vault and 4 or 0 without one.
    const int flags = m_vault ? (m_editable ? 7 : 3) : (m_editable ? 4 : 0);
    bool accepted = false;
    {
        GroupPropDlg dialog({row.get()}, m_vault.get(), flags, parent, checker.get());
        // The save runs at OK while the dialog is open: a refused save keeps
        // the dialog with its edits and the node its group.
        if (m_vault)
            dialog.mvSetSaveHandler([&] {
                if (edited->meGetModifiedFlag() == SpUmObj::Unchanged)
                    return true;
                if (!stored.mbConfirmSave(QStringLiteral("the group \"%1\"").arg(nameBefore), &dialog))
                    return false;
                // The states listed by the workflow page are read from the dialog's model, so the
                // merge has to happen while the dialog is still open. It comes after the
                // confirmation and before the write.
                takeStoredMembers(userMgr(m_vault.get()), *edited, membersLoaded, rightsLoaded,
                                  renamedStates(m_vault.get(), dialog.model()->statesListed()));
                SpUserMgr *users = userMgr(m_vault.get());
                Lst<SpUmUserGroup *> list;
                list.AddTail(edited.get());
                HRESULT hr = E_POINTER;
                if (users) {
                    WaitCursor wait;
                    SaveGroupsWaitLogic save(users, long(m_vault->m_userId), list, false);
                    hr = ghRunWaitLogic(&save, m_vault.get(), &dialog);
                }
                if (FAILED(hr)) {
                    showError(hr,
                              hr == E_VONK_NAME_ALREADY_EXISTS
                                  ? QStringLiteral("The file vault already contains a group named '%1'. Please "
                                                   "enter a unique name.")
                                        .arg(QString(edited->moGetName()))
                                  : QString(),
                              &dialog);
                    return false;
                }
                // From here on the guard compares with this save, so a second save from the same
                // dialog is not stopped by the first.
                stored.mvTakeOwnSave();
                return true;
            });
        accepted = dialog.DoModal() == QDialog::Accepted && dialog.result() == QDialog::Accepted;
    }
    if (!accepted || edited->meGetModifiedFlag() == SpUmObj::Unchanged)
        return cmcOpened;
    // A change of letter case alone is a rename too: the tree shows the
    // name the vault holds.
    const bool renamed = nameBefore != QString(edited->moGetName());
    const bool windowsRenamed = windowsBefore != QString(edited->moGetOriginalName());
    if (m_vault) {
        m_group = edited;
        // The administrator may be a member of the group.
        gvReadSystemRights(m_vault.get(), parent);
        // Templates refer to groups by name, so the template manager is told about the rename.
        // This comes after the save, when the new name is valid in the vault.
        if (nameBefore != QString(edited->moGetName()))
            tellTemplateManager(m_vault.get(), nameBefore, edited->moGetName(), parent);
    } else if (ExportFileDocument *doc = mpoGetExportDocument()) {
        // Groups are removed as kind 1, users elsewhere as kind 0. The item under the former name
        // must go before the export writes the group under its new one.
        if (renamed)
            doc->mhRemoveItem(nameBefore, 1);
        m_group = edited;
        const HRESULT hr = mhExport(doc);
        if (FAILED(hr))
            showError(hr, QString(), parent);
    } else {
        m_group = edited;
    }
    return renamed || windowsRenamed ? cmcCreatedRefreshParent : cmcOpened;
}

// Builds the group's menu directly from actions and compares the chosen one with them, unlike the
// user nodes, which go by command numbers. "Open" is offered only for a vault's group.
AdminNode::ContextMenuCmd AdminNodeGroup::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **)
{
    // A vault's group: the menu needs the archive server (its option bits
    // decide the directory command); without it the user is told and no
    // menu shows.
    if (m_vault) {
        ArcServ server;
        int flags = 0;
        HRESULT hr = server.mhAttach(m_vault.get());
        if (SUCCEEDED(hr))
            hr = server.mhGetVaultFlags(flags);
        if (FAILED(hr)) {
            showError(hr, text(73, QStringLiteral("Failed to contact archive server.")), parent);
            return cmcNone;
        }
    }
    QMenu menu(parent);
    QAction *open = nullptr;
    if (m_vault) {
        open = menu.addAction(text(10, QStringLiteral("Open")));
        menu.setDefaultAction(open);
    }
    QAction *adUpdate = nullptr;
    // Filled by mbOffersAdUpdate only when that returns true, so it is given a value here and used
    // only inside the block.
    bool adUpdateEnabled = false;
    if (mbOffersAdUpdate(&adUpdateEnabled)) {
        adUpdate = menu.addAction(text(168, QStringLiteral("Update from Active Directory...")));
        adUpdate->setEnabled(adUpdateEnabled);
    }
    QAction *exportItem = menu.addAction(text(7, QStringLiteral("Export")));
    QAction *remove = menu.addAction(text(8, QStringLiteral("Delete...")));
    remove->setEnabled(m_editable);
    QAction *settings = menu.addAction(text(58, QStringLiteral("Settings...")));
    QAction *history = menu.addAction(fileText(QStringLiteral("Workflow"), 18, QStringLiteral("History")));
    QAction *info = nullptr;
    if (m_invalidWindowsGroup)
        info = menu.addAction(text(105, QStringLiteral("Information...")));
    QAction *chosen = menu.exec(at);
    // The chosen action is not null after this point. A comparison with an entry that was not
    // added, such as `info` for a valid group, is therefore simply false.
    if (!chosen)
        return cmcNone;
    if (open && chosen == open)
        return meOpenProperties(parent);
    if (adUpdate && chosen == adUpdate) {
        mvUpdateFromAd(parent);
        return cmcNone;
    }
    if (chosen == exportItem)
        return cmcExport;
    if (chosen == settings) {
        showGroupUserSettings(parent, m_vault.get(), {mlGetGroupID()}, {moGetGroupName()}, m_editable);
        return cmcNone;
    }
    if (chosen == history) {
        showHistory(parent, m_vault.get(), true, {mlGetGroupID()},
                    text(53, QStringLiteral("Group History")) + QStringLiteral(" - ") + moGetGroupName());
        return cmcNone;
    }
    if (chosen == info) {
        messageBox(text(235,
                        QStringLiteral("The Windows group was not found. Please ensure that the Windows group name "
                                       "entered in the General Properties section is accurate.")),
                   0, parent);
        return cmcNone;
    }
    return chosen == remove ? meDelete(parent) : cmcNone;
}

// Tells whether the directory update belongs in the menu: it takes a Windows group, a reachable
// archive server and bit 1 of the vault flags. Whether the entry is enabled is a second answer,
// false during a synchronisation. `enabled` may be null and is written only when the result is
// true.
bool AdminNodeGroup::mbOffersAdUpdate(bool *enabled)
{
    if (!m_vault || !m_windowsGroup)
        return false;
    ArcServ server(m_vault.get());
    int flags = 0;
    if (!server.mbIsAttached() || FAILED(server.mhGetVaultFlags(flags)) || !(flags & 1))
        return false;
    if (enabled) {
        SpMgr *mgr = spMgr(m_vault.get());
        SpArchive *archive = mgr ? mgr->mpoGetSp<SpArchive>() : nullptr;
        bool running = false;
        if (archive)
            archive->mhGetADSyncInProgress(running, SpStr(), -1);
        *enabled = !running;
    }
    return true;
}

void AdminNodeGroup::mvUpdateFromAd(QWidget *parent)
{
    if (!m_vault)
        return;
    if (gbUpdateGroupFromAd(m_vault.get(), mlGetGroupID(), moGetGroupName(), parent)) {
        // The node keeps the saved group record.
        SpUserMgr *users = userMgr(m_vault.get());
        Lst<SpUmUserGroup *> found;
        // The record just written replaces the one the node held, so that the name and type come
        // from the vault. The node takes its reference before the list is released. If the read
        // fails, it keeps what it had.
        if (users && SUCCEEDED(users->mhGetGroups(found, mlGetGroupID(), SpStr(), 0, 0)) && !found.IsEmpty())
            m_group = found.GetHead();
        releaseAll(found);
    }
}

// Asks first, then loads the full record if the node has only light data, then checks the usage,
// and writes last. Each step that fails or is declined answers cmcNone, which keeps the node in
// the tree.
AdminNode::ContextMenuCmd AdminNodeGroup::meDelete(QWidget *parent)
{
    const QString question = text(9,
                                  QStringLiteral("Are you sure you want to delete the group '%s'?\n(Only the group "
                                                 "will be removed, not the users in it.)"))
                                 .replace(QLatin1String("%s"), moGetGroupName());
    if (messageBox(question, MB_YESNO | MB_ICONQUESTION, parent) != IDYES)
        return cmcNone;
    SpUserMgr *users = userMgr(m_vault.get());
    if (!users)
        return cmcNone;
    if (!m_group) {
        Lst<SpUmUserGroup *> groups;
        HRESULT hr;
        {
            WaitCursor wait;
            hr = users->mhGetGroups(groups, mlGetGroupID(), SpStr(), 0, 0);
        }
        // The read succeeded but did not give exactly one group, for example because it was
        // deleted elsewhere. This is turned into an error, so that the user gets a message.
        if (SUCCEEDED(hr) && groups.GetCount() != 1)
            hr = E_VONK_INVALID_ID;
        if (SUCCEEDED(hr))
            m_group = groups.GetHead();
        releaseAll(groups);
        if (FAILED(hr)) {
            showError(hr, QString(), parent);
            return cmcNone;
        }
    }
    WhereUsedCheck check;
    const HRESULT used = check.mhFill({mlGetGroupID()}, true, spMgr(m_vault.get()));
    if (FAILED(used)) {
        showError(used, QString(), parent);
        return cmcNone;
    }
    // The check shows by itself where the group is still used. Nothing has been marked as deleted
    // at this point, so there is nothing to undo.
    if (check.mbShowIfUsed())
        return cmcNone;
    // Deleting is a save of the record with its deleted mark, through the same job that stores an
    // edited group.
    m_group->mvSetDeleted(true);
    Lst<SpUmUserGroup *> one;
    one.AddTail(m_group.get());
    SaveGroupsWaitLogic save(users, long(m_vault->m_userId), one, false);
    const HRESULT hr = ghRunWaitLogic(&save, m_vault.get(), parent);
    if (FAILED(hr)) {
        m_group->mvSetModifiedFlag(SpUmObj::Unchanged);
        showError(hr, QString(), parent);
        return cmcNone;
    }
    return cmcDeleted;
}
