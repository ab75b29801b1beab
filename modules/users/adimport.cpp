// The Groups node's import of directory groups: the wizard collects the
// groups and users, the group dialog shows them, and the node saves.

#include "modules/users/adimportwzd.h"
#include "modules/users/arcserv.h"
#include "modules/users/groupdlg.h"
#include "modules/users/memberrow.h"
#include "modules/users/newgroupdlg.h"
#include "modules/users/nodes.h"
#include "modules/users/pxcommon.h"
#include "modules/users/savelogic.h"
#include "modules/users/ugitem.h"
#include "modules/users/userpropmodel.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/spumrecords.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/vaultinfo.h"

using namespace peoplex;

namespace {

// The blocking warnings every new group starts with: (warning number, node
// data type).
void addDefaultWarnings(SpUmUserGroup &group)
{
    // A warning number alone does not identify an entry: 44 appears here with node types 4, 2 and
    // 3, so number and type are set together and looked up as a pair.
    static const int defaults[][2] = {{44, 4}, {44, 2}, {55, 4}, {10007, 4}, {10008, 4}, {44, 3}, {66, 3}};
    // Blocking warnings the group already has stay in the list; a default pair is appended only
    // when Find does not see it, and the list is then written back whole.
    Lst<SpUmAgent::BlockWarning> warnings = group.moGetBlockingWarnings();
    for (const auto &d : defaults) {
        SpUmAgent::BlockWarning w;
        w.mlWarning = d[0];
        w.mlNodeType = d[1];
        if (!warnings.Find(w))
            warnings.AddTail(w);
    }
    group.mvSetBlockingWarnings(warnings, true);
}

} // namespace

// Runs wizard, group dialog, user save and group save in that order. False means there was nothing
// to work on, a dialog was cancelled or a save failed. True also covers a failed attach to the
// archive server, which has then been reported already.
bool AdminNodeUsers::mbImportFromAd(QWidget *parent)
{
    if (!m_editable || !m_vault || !m_groups)
        return false;
    SpUserMgr *users = userMgr(m_vault.get());
    if (!users)
        return false;
    gvPushDefaultFile(QStringLiteral("Peoplex"));
    // Undoes the push above on each return path below, so an early return needs no pop of its own.
    struct Pop
    {
        ~Pop() { gvPopDefaultFile(); }
    } pop;
    RefPtr<GroupInputVerifyer> checker(new GroupInputVerifyerDb(spMgr(m_vault.get())));
    ArcServ server;
    const HRESULT attached = server.mhAttach(m_vault.get());
    if (FAILED(attached)) {
        showError(attached, text(73, QStringLiteral("Failed to contact archive server.")), parent);
        return true;
    }

    // The wizard's results are copied out because the wizard is gone after the inner block. The
    // groups are held by reference here, since userGroups, members and groupList carry plain
    // pointers to them.
    QList<RefPtr<SpUmUserGroup>> groups;
    QString groupName;
    RefPtr<SpUmUserGroup> pattern;
    bool copyPermissions = false;
    QList<UgItem *> newUsers;
    QList<QList<SpUmUserGroup *>> userGroups;
    QMap<SpUmUserGroup *, QList<UgItem *>> members;
    long templateUserId = 0;
    {
        ImportAdGroupsWzd wizard(m_vault.get(), &server, checker.get(), parent);
        if (wizard.DoModal() != QDialog::Accepted)
            return false;
        groups = wizard.newGroups();
        groupName = wizard.moGetGroupName();
        pattern = wizard.moGetTemplateGroup();
        copyPermissions = wizard.mbCopyPermissions();
        // Null for the template group makes the users page leave out the step that adds the
        // template's members.
        wizard.mvGetSelection(newUsers, userGroups, members, wizard.mbCopyMembers() ? pattern.get() : nullptr);
        templateUserId = wizard.miGetCopyFromUserId();
    }
    // The import holds a reference to each collected user. Declared after `groups`, this guard
    // runs first at the end of the function, while the groups are still alive.
    struct ReleaseUsers
    {
        QList<UgItem *> &list;
        ~ReleaseUsers()
        {
            for (UgItem *u : list)
                u->Release();
        }
    } releaseUsers {newUsers};

    // `rows` keeps the items alive, while rowPointers is the plain view handed to the dialog. Both
    // follow the order of `groups`.
    QList<RefPtr<UgItem>> rows;
    QList<UgItem *> rowPointers;
    QList<SpUmUserGroup *> groupList;
    for (const RefPtr<SpUmUserGroup> &group : std::as_const(groups)) {
        if (pattern && copyPermissions)
            group->mvCopyPerms(*pattern);
        addDefaultWarnings(*group);
        group->mvSetType(1);
        // The directory group's name is the group's Windows group name.
        group->mvSetOriginalName(group->moGetName(), true);
        RefPtr<UgItem> row(new UgItem(group.get(), m_editable));
        row->mvSetDb(m_vault.get());
        rows.append(row);
        rowPointers.append(row.get());
        groupList.append(group.get());
    }
    // One group takes the name given on the wizard's last page; the directory
    // group's name stays its Windows group name.
    const QString windowsName = groups.size() == 1 ? QString(groups.first()->moGetName()) : QString();
    // windowsName had to be read before this rename. For a directory group CORP\Sales given the
    // name Sales it still holds CORP\Sales, which mhSaveNewUsers receives. With several groups it
    // is empty and none is renamed.
    if (groups.size() == 1)
        groups.first()->mvSetName(groupName, true);

    QMap<QString, GroupMemberRow *> dialogRows;
    {
        GroupPropDlg dialog(rowPointers, m_vault.get(), m_editable ? kPropFlagEditable : 0, parent, checker.get());
        for (int u = 0; u < newUsers.size(); ++u) {
            const RefPtr<SpUmUser> user = newUsers[u]->mpoGetUser();
            if (user)
                dialog.mbAddNewUserMember(user->moGetName(), user->moGetFullName(), user->moGetEmail(),
                                          int(userGroups.value(u).size()));
        }
        // Cancelling here returns before anything has been saved.
        if (dialog.DoModal() != QDialog::Accepted || dialog.result() != QDialog::Accepted)
            return false;
        // The rows are needed after the dialog is destroyed, so each gets a reference here that
        // ReleaseRows gives back.
        for (auto it = dialog.importRows().cbegin(); it != dialog.importRows().cend(); ++it) {
            it.value()->AddRef();
            dialogRows.insert(it.key(), it.value());
        }
    }
    struct ReleaseRows
    {
        QMap<QString, GroupMemberRow *> &rows;
        ~ReleaseRows()
        {
            for (GroupMemberRow *r : std::as_const(rows))
                r->Release();
        }
    } releaseRows {dialogRows};

    // Users are saved before the members are added, because membership is recorded by user id and
    // a new user has none until then.
    HRESULT hr = mhSaveNewUsers(newUsers, templateUserId, nullptr, windowsName, true, parent);
    if (FAILED(hr))
        return false;
    mvAddMembersToNewGroups(newUsers, userGroups, groupList, dialogRows);
    Lst<SpUmUserGroup *> list;
    for (SpUmUserGroup *g : std::as_const(groupList))
        list.AddTail(g);
    {
        SaveGroupsWaitLogic save(users, long(m_vault->m_userId), list, false);
        hr = ghRunWaitLogic(&save, m_vault.get(), parent);
    }
    if (FAILED(hr)) {
        showError(hr, QString(), parent);
        return false;
    }
    gvReadSystemRights(m_vault.get(), parent);
    return true;
}

void AdminNodeUsers::mvAddMembersToNewGroups(const QList<UgItem *> &users,
                                             const QList<QList<SpUmUserGroup *>> &userGroups,
                                             const QList<SpUmUserGroup *> &groups,
                                             const QMap<QString, GroupMemberRow *> &rows)
{
    SpMgr *mgr = spMgr(m_vault.get());
    SpUser *sp = mgr ? mgr->mpoGetSp<SpUser>() : nullptr;
    for (int u = 0; u < users.size(); ++u) {
        const RefPtr<SpUmUser> user = users[u]->mpoGetUser();
        if (!user)
            continue;
        // The id may still be 0 for a user just created, so it is looked up by name. A user that
        // stays at 0 is left out of the groups.
        long id = user->mlGetID();
        if (id == 0 && sp)
            sp->mhGetUserID(user->moGetName(), id);
        if (id == 0)
            continue;
        QList<SpUmUserGroup *> into = userGroups.value(u);
        // The dialog's tick overrides the directory: 0 adds the user to no group, 1 to all new
        // groups, another value leaves the directory's groups. With three new groups and a user
        // listed in two, 1 gives three memberships. A user without a row also keeps the
        // directory's groups.
        if (GroupMemberRow *row = rows.value(user->moGetName())) {
            const int check = row->miGetCheck(0);
            if (check == 0)
                continue;
            if (check == 1)
                into = groups;
        }
        for (SpUmUserGroup *group : std::as_const(into)) {
            if (!group->mbHasMember(id, 0))
                group->mvAddMember(id, user->moGetName(), user->moGetFullName(), user->moGetEmail(), true, 0, true);
        }
    }
}
