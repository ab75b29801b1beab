// Users and groups travel between two vaults of one archive server through
// export items: memberships by group name, namesakes updated, no passwords;
// and the login validation of the Users node marks the users whose login
// the archive server does not know.

#include "modules/users/addmemberdlg.h"
#include "modules/users/groupdlg.h"
#include "modules/users/itemtypes.h"
#include "modules/users/memberrow.h"
#include "modules/users/nodes.h"
#include "modules/users/tests/usertest.h"
#include "modules/users/userexport.h"
#include "modules/users/userpropdlg.h"
#include "modules/users/userpropmodel.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/paceboard/progressdialog.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/vaultkeeper/vkstate.h"
#include "shared/adminbase/objectfile.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/ui/fillprogress.h"
#include "testsupport/keepingdoc.h"
#include "testsupport/pgserver.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"
#include "testsupport/widgetchecks.h"

#include "platform/hresult_codes.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

using namespace treetest;

namespace {

const QString kSecond = QStringLiteral("Second");
// The boxes of the user dialog's General page: the login, the record's
// texts, the four web links with their tooltips and the presence note.
const int kUserBoxes[] = {4001, 4004, 4018, 4161, 4163, 4165, 4167, 4169, 4022, 4171, 4173, 4020,
                          4175, 4177, 4045, 4179, 4046, 4181, 4183, 4185, 4187, 4189, 4191, 4193,
                          4195, 4197, 4051, 4056, 4058, 4059, 4063, 4064, 4079, 4080, 4081};

using KeepingDoc = hs::test::KeepingDoc;

class UsersBetweenVaults : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
        useModule(QStringLiteral("Peoplex"));
        QString error;
        ASSERT_TRUE(seedVaultsOn(R"({ "vault": "Second", "database": "SecondDb", "login": "second_owner", %SERVER%
                     "users": [ { "login": "Admin", "rights": [8388608] } ] })",
                                 secondServer, QStringLiteral("second"), QStringLiteral("second-pw"), &error))
            << error.toStdString();
        vk::ServerState &state = daemon.state();
        ASSERT_EQ(state.addVault(QStringLiteral("<local>\\Archives\\Second"),
                                 {QStringLiteral("Server"), QStringLiteral("SQLDbName"), QStringLiteral("DbName"),
                                  QStringLiteral("VaultID"), QStringLiteral("Description")},
                                 {secondServer, QStringLiteral("SecondDb"), QStringLiteral("SecondDb"),
                                  QStringLiteral("0C6E1F2B-8D4A-4E7F-9B3C-5A6D7E8F9012"), kSecond}),
                  S_OK);
        ASSERT_EQ(state.setSqlLogin(kSecond, QStringLiteral("second_owner"), QStringLiteral("second-pw")), S_OK);
        ASSERT_EQ(state.setLogin(kSecond, QStringLiteral("Admin"), kAdminPassword, 0), S_OK);
    }

    // Demo and Second logged in as Admin with the right to users and groups.
    QList<VaultInfo *> logInBoth(alertpane::Prompter &prompter)
    {
        QList<VaultInfo *> vaults = loggedInVaultsNamed(prompter, {kVault, kSecond});
        for (VaultInfo *info : vaults) {
            if (info && !info->mbHasRight(1))
                info->m_rights.AddTail(1);
        }
        return vaults;
    }

    static SpUserMgr *users(VaultInfo *vault) { return vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>(); }

    // The database server of the second vault (empty: SQLite, as the first
    // vault's), set before SetUp.
    QString secondServer;

    static long addGroup(VaultInfo *vault, const QString &name, const QList<long> &members = {})
    {
        RefPtr<SpUmUserGroup> group(
            new SpUmUserGroup(0, name, Lst<unsigned>(), QString(QStringLiteral("about ") + name), false));
        group->mvSetModifiedFlag(SpUmObj::New);
        for (long id : members)
            group->mvAddMember(id, QString(), QString(), QString(), true, 0, true);
        group->mvSetMembersLoaded(true);
        Lst<SpUmUserGroup *> list;
        list.AddTail(group.get());
        EXPECT_EQ(users(vault)->mhSaveGroups(long(vault->m_userId), list), S_OK);
        return group->mlGetID();
    }

    static long addUser(VaultInfo *vault, const QString &login, const QString &fullName, const QList<long> &groups = {})
    {
        RefPtr<SpUmUser> user(new SpUmUser(0, login, fullName, QString(), QString(), Lst<unsigned>(),
                                           QString(login + QStringLiteral("@example.org")), true));
        user->mvSetModifiedFlag(SpUmObj::New);
        for (long g : groups)
            user->mvAddMembership(g, QString(), 1, true, true);
        Lst<SpUmUser *> list;
        list.AddTail(user.get());
        EXPECT_EQ(users(vault)->mhSaveUsers(long(vault->m_userId), SpStr(), list), S_OK);
        return user->mlGetID();
    }

    // login -> sorted group names, and the full name.
    static QStringList groupsOf(VaultInfo *vault, const QString &login, QString *fullName = nullptr)
    {
        Lst<SpUmUser *> found;
        EXPECT_EQ(users(vault)->mhGetUsers(found, true, 0, login, 0, 0), S_OK);
        QStringList names;
        if (found.GetCount() == 1) {
            long id = 0;
            for (const SpUmUser::MemberOf &m : found.GetHead()->moGetMemberships()) {
                // The membership names the target's group by its own id.
                EXPECT_EQ(users(vault)->mhGetGroupID(m.moGroupName, id), S_OK) << QString(m.moGroupName).toStdString();
                EXPECT_EQ(id, m.mlGroupID) << QString(m.moGroupName).toStdString();
                names << m.moGroupName;
            }
            if (fullName)
                *fullName = found.GetHead()->moGetFullName();
        } else {
            names << QStringLiteral("<missing>");
        }
        for (SpUmUser *u : found)
            u->Release();
        names.sort();
        return names;
    }
};

TEST_F(UsersBetweenVaults, ExportedUsersAndGroupsImportWithMembershipsByNameAndWithoutPasswords)
{
    alertpane::ScriptedScope prompter;
    const QList<VaultInfo *> vaults = logInBoth(*prompter);
    VaultInfo *demoVault = vaults[0];
    VaultInfo *second = vaults[1];
    ASSERT_TRUE(demoVault);
    ASSERT_TRUE(second);

    const long designers = addGroup(demoVault, QStringLiteral("Designers"));
    const long checkers = addGroup(demoVault, QStringLiteral("Checkers"));
    addUser(demoVault, QStringLiteral("ann"), QStringLiteral("Ann Archer"), {designers});
    addUser(demoVault, QStringLiteral("bob"), QStringLiteral("Bob Baker"), {designers, checkers});
    addUser(demoVault, QStringLiteral("cid"), QStringLiteral("Cid Cole"));
    // The second vault: other groups first (so ids differ), a namesake bob,
    // and its own Checkers with a member.
    addGroup(second, QStringLiteral("Filler"));
    addGroup(second, QStringLiteral("Other"));
    const long own = addUser(second, QStringLiteral("bob"), QStringLiteral("Robert Old"));
    const long dave = addUser(second, QStringLiteral("dave"), QStringLiteral("Dave Doe"));
    addGroup(second, QStringLiteral("Checkers"), {dave});

    ObjectFileItemTypeImp type;
    KeepingDoc doc;
    doc.AddRef();
    for (const QString &name : {QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("cid")})
        ASSERT_EQ(type.mhExportByName(name, 0, demoVault, &doc), S_OK) << name.toStdString();
    for (const QString &name : {QStringLiteral("Designers"), QStringLiteral("Checkers")})
        ASSERT_EQ(type.mhExportByName(name, 1, demoVault, &doc), S_OK) << name.toStdString();
    EXPECT_EQ(type.mhExportByName(QStringLiteral("nobody"), 0, demoVault, &doc), E_INVALIDARG);
    EXPECT_EQ(type.mhExportByName(QStringLiteral("nobody"), 1, demoVault, &doc), E_VONK_GROUP_NOT_FOUND);
    ASSERT_EQ(doc.items.size(), 5);
    // bob's item names the groups it needs.
    ObjectFileItem *bob = doc.items[1].get();
    EXPECT_EQ(bob->m_name, QStringLiteral("bob"));
    QStringList needs;
    for (const ObjectFileDependency &d : bob->m_dependencies) {
        EXPECT_EQ(d.kind, 1);
        needs << d.name;
    }
    needs.sort();
    EXPECT_EQ(needs, (QStringList {QStringLiteral("Checkers"), QStringLiteral("Designers")}));

    // The right to users and groups is needed.
    RefPtr<VaultInfo> noRight(new VaultInfo);
    EXPECT_EQ(type.mhCanImport(bob, noRight.get()), E_VONK_PERMISSION_DENIED);
    EXPECT_EQ(type.mhCanImport(bob, second), S_OK);

    // Groups before the users that need them, as the import walks them.
    prompter->clearRecords();
    int options = 0;
    for (int i : {3, 4, 0, 1, 2}) {
        if (i == 0)
            prompter->pushAnswer(IDOK); // the notice about passwords, once
        ASSERT_EQ(type.mhImportEx(doc.items[i].get(), second, &options), S_OK) << i;
    }
    const QStringList said = messages(*prompter);
    ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("The user 'ann' was imported without a password")))
        << said[0].toStdString();

    EXPECT_EQ(groupsOf(second, QStringLiteral("ann")), (QStringList {QStringLiteral("Designers")}));
    EXPECT_EQ(groupsOf(second, QStringLiteral("cid")), QStringList());
    QString bobName;
    EXPECT_EQ(groupsOf(second, QStringLiteral("bob"), &bobName),
              (QStringList {QStringLiteral("Checkers"), QStringLiteral("Designers")}));
    EXPECT_EQ(bobName, QStringLiteral("Bob Baker")) << "the namesake is updated";
    long bobId = 0;
    {
        Lst<SpUmUser *> found;
        ASSERT_EQ(users(second)->mhGetUsers(found, true, 0, QStringLiteral("bob"), 0, 0), S_OK);
        ASSERT_EQ(found.GetCount(), 1);
        bobId = found.GetHead()->mlGetID();
        for (SpUmUser *u : found)
            u->Release();
    }
    EXPECT_EQ(bobId, own);
    // The Checkers group of the second vault keeps its member and gains bob.
    EXPECT_EQ(groupsOf(second, QStringLiteral("dave")), (QStringList {QStringLiteral("Checkers")}));
    // No password travelled: the new users have no archive-server login.
    vk::ServerState &state = daemon.state();
    EXPECT_FALSE(state.findLogin(kSecond, QStringLiteral("ann")));
    EXPECT_FALSE(state.findLogin(kSecond, QStringLiteral("cid")));

    // A second run asks nothing new: the users exist now.
    prompter->clearRecords();
    options = 0;
    for (int i : {3, 4, 0, 1, 2})
        ASSERT_EQ(type.mhImportEx(doc.items[i].get(), second, &options), S_OK) << i;
    EXPECT_TRUE(messages(*prompter).isEmpty());
    EXPECT_EQ(groupsOf(second, QStringLiteral("ann")), (QStringList {QStringLiteral("Designers")}));
    querion::dropVaultDatabase(QStringLiteral("localhost"), QStringLiteral("SecondDb"));
}

// A user imported alone whom the vault lacks: the archive server is asked
// whether it has the login. A user whose login the server has comes in as
// it is; one it lacks comes in without a password, and the notice says so.
TEST_F(UsersBetweenVaults, ASingleImportAsksTheArchiveServerWhetherTheLoginExists)
{
    alertpane::ScriptedScope prompter;
    const QList<VaultInfo *> vaults = logInBoth(*prompter);
    VaultInfo *demoVault = vaults[0];
    VaultInfo *second = vaults[1];
    ASSERT_TRUE(demoVault);
    ASSERT_TRUE(second);
    addUser(demoVault, QStringLiteral("ann"), QStringLiteral("Ann Archer"));
    addUser(demoVault, QStringLiteral("cid"), QStringLiteral("Cid Cole"));
    vk::ServerState &state = daemon.state();
    ASSERT_EQ(state.setLogin(kSecond, QStringLiteral("cid"), QStringLiteral("cid-pw"), 0), S_OK);

    ObjectFileItemTypeImp type;
    KeepingDoc doc;
    doc.AddRef();
    for (const QString &name : {QStringLiteral("cid"), QStringLiteral("ann")})
        ASSERT_EQ(type.mhExportByName(name, 0, demoVault, &doc), S_OK) << name.toStdString();
    ASSERT_EQ(doc.items.size(), 2);

    prompter->clearRecords();
    int options = 0;
    EXPECT_EQ(type.mhImportEx(doc.items[0].get(), second, &options), S_OK);
    EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(QLatin1Char('|')).toStdString();
    prompter->pushAnswer(IDOK); // the notice about the password
    EXPECT_EQ(type.mhImportEx(doc.items[1].get(), second, &options), S_OK);
    const QStringList said = messages(*prompter);
    ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("The user 'ann' was imported without a password")))
        << said[0].toStdString();
    for (const QString &name : {QStringLiteral("cid"), QStringLiteral("ann")}) {
        Lst<SpUmUser *> found;
        ASSERT_EQ(users(second)->mhGetUsers(found, true, 0, name, 0, 0), S_OK);
        EXPECT_EQ(found.GetCount(), 1) << name.toStdString();
        for (SpUmUser *u : found)
            u->Release();
    }
    EXPECT_TRUE(state.findLogin(kSecond, QStringLiteral("cid")));
    EXPECT_FALSE(state.findLogin(kSecond, QStringLiteral("ann")));
    querion::dropVaultDatabase(QStringLiteral("localhost"), QStringLiteral("SecondDb"));
}

// An import walk (as a drop of an export file on a vault makes it): the
// users are saved together when the walk ends, none before; memberships go
// by name and the namesake is updated as in a single import; a login met
// twice in one walk finds its first copy as the vault's user; a user the
// vault refuses keeps none of the others out.
TEST_F(UsersBetweenVaults, TheUsersOfOneImportWalkAreSavedTogetherAtItsEnd)
{
    alertpane::ScriptedScope prompter;
    const QList<VaultInfo *> vaults = logInBoth(*prompter);
    VaultInfo *demoVault = vaults[0];
    VaultInfo *second = vaults[1];
    ASSERT_TRUE(demoVault && second);
    const long designers = addGroup(demoVault, QStringLiteral("Designers"));
    const long annId = addUser(demoVault, QStringLiteral("ann"), QStringLiteral("Ann Archer"), {designers});
    addUser(demoVault, QStringLiteral("bob"), QStringLiteral("Bob Baker"), {designers});
    addUser(demoVault, QStringLiteral("cid"), QStringLiteral("Cid Cole"));
    addUser(second, QStringLiteral("bob"), QStringLiteral("Robert Old"));
    // ann has a menu layout of her own; cid has none.
    {
        Lst<RefPtr<MenuCmdInfo>> layout;
        layout.AddTail(RefPtr<MenuCmdInfo>(new MenuCmdInfo(3, 1003, 2)));
        ASSERT_EQ(demoVault->mpoGetSpMgr(1)->mpoGetSp<SpMenu>()->mhSetUserMenus({{annId, layout}}), S_OK);
    }

    ObjectFileItemTypeImp type;
    KeepingDoc doc;
    doc.AddRef();
    ASSERT_EQ(type.mhExportByName(QStringLiteral("Designers"), 1, demoVault, &doc), S_OK);
    for (const QString &name : {QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("cid")})
        ASSERT_EQ(type.mhExportByName(name, 0, demoVault, &doc), S_OK) << name.toStdString();
    // A login longer than the vault takes.
    const QString tooLong(300, QLatin1Char('x'));
    SpUmUser refused(0, tooLong, QStringLiteral("Too Long"), QString(), QString(), Lst<unsigned>(), QString(), true);
    RefPtr<ObjectFileItem> longItem(new ObjectFileItem);
    longItem->m_kind = 0;
    longItem->m_name = tooLong;
    longItem->m_data = peoplex::goWriteUserBlock(refused, peoplex::MenuList(), QString(), QByteArray(), 1);

    prompter->clearRecords();
    int options = 0;
    type.mvBeginImport(second);
    for (ObjectFileItem *item : {doc.items[0].get(), doc.items[3].get(), doc.items[3].get(), doc.items[1].get(),
                                 doc.items[2].get(), longItem.get()})
        ASSERT_EQ(type.mhImportEx(item, second, &options), S_OK) << item->m_name.left(10).toStdString();
    // Gathered, not saved yet (cid, met twice, was saved on the way).
    EXPECT_EQ(groupsOf(second, QStringLiteral("ann")), QStringList {QStringLiteral("<missing>")});
    prompter->pushAnswer(IDOK); // the refusal of the long login
    prompter->pushAnswer(IDOK); // the notice about passwords, once
    ASSERT_EQ(type.mhEndImport(second, &options), S_OK);

    EXPECT_EQ(groupsOf(second, QStringLiteral("ann")), (QStringList {QStringLiteral("Designers")}));
    QString bobName;
    EXPECT_EQ(groupsOf(second, QStringLiteral("bob"), &bobName), (QStringList {QStringLiteral("Designers")}));
    EXPECT_EQ(bobName, QStringLiteral("Bob Baker")) << "the namesake is updated";
    EXPECT_EQ(groupsOf(second, QStringLiteral("cid")), QStringList());
    EXPECT_EQ(groupsOf(second, tooLong), QStringList {QStringLiteral("<missing>")});
    // The menu layouts came along, written together after the users.
    const auto menuOf = [](VaultInfo *vault, const QString &login) {
        long id = 0;
        EXPECT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpUser>()->mhGetUserID(login, id), S_OK);
        Lst<RefPtr<MenuCmdInfo>> menu;
        EXPECT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpMenu>()->mhGetUserMenuInfo(id, menu), S_OK);
        QList<long> commands;
        for (const RefPtr<MenuCmdInfo> &m : menu)
            commands << m->mlMenuID << m->mlCommandID << m->mlPosition;
        return commands;
    };
    // ann's own layout came along; cid, whose file item names none, keeps
    // none of his own.
    EXPECT_EQ(menuOf(second, QStringLiteral("ann")), (QList<long> {3, 1003, 2}));
    EXPECT_TRUE(menuOf(second, QStringLiteral("cid")).isEmpty());
    const QStringList said = messages(*prompter);
    ASSERT_EQ(said.size(), 2) << said.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(said.last().startsWith(QStringLiteral("The users 'cid', 'ann', '"))) << said.last().toStdString();
    querion::dropVaultDatabase(QStringLiteral("localhost"), QStringLiteral("SecondDb"));
}

TEST_F(UsersBetweenVaults, LoginValidationMarksUsersTheArchiveServerDoesNotKnow)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = logInBoth(*prompter)[0];
    ASSERT_TRUE(vault);
    addUser(vault, QStringLiteral("ghost"), QStringLiteral("Gus Ghost"));
    prompter->clearRecords();

    auto *usersNode = new AdminNodeUsers;
    usersNode->mlAddRef();
    ASSERT_TRUE(usersNode->mbInit(vault, false));
    bool offered = false;
    for (const AdminNodeUsers::MenuItem &item : usersNode->moMenuItems())
        offered = offered || (item.command == 9 && item.text == QStringLiteral("Validate Logins"));
    EXPECT_TRUE(offered);
    // Before the validation nobody is marked.
    auto *plain = static_cast<AdminNodeUser *>(childNamed(usersNode, QStringLiteral("ghost (Gus Ghost)")));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->mbIsInvalidLogin());
    plain->mlRelease();

    EXPECT_EQ(usersNode->meOnCommand(nullptr, 9, nullptr), AdminNode::cmcReload);
    // The command asks the shell for a reload, which expands the node in the
    // tree even when it is collapsed; listing the children answers it.
    EXPECT_TRUE(usersNode->mbReloadRequested());
    QList<AdminNode *> children;
    usersNode->mvGetChildren(children);
    EXPECT_FALSE(usersNode->mbReloadRequested());
    QStringList invalid;
    for (AdminNode *child : children) {
        auto *user = static_cast<AdminNodeUser *>(child);
        if (user->mbIsInvalidLogin())
            invalid << user->moGetLoginName();
    }
    EXPECT_EQ(invalid, (QStringList {QStringLiteral("ghost")}));
    for (AdminNode *child : children) {
        auto *user = static_cast<AdminNodeUser *>(child);
        if (user->moGetLoginName() != QStringLiteral("ghost"))
            continue;
        bool info = false;
        for (const AdminNodeUsers::MenuItem &item : user->moMenuItems())
            info = info || (item.command == 8 && item.text == QStringLiteral("Information..."));
        EXPECT_TRUE(info);
        EXPECT_FALSE(user->mhGetIcon(AdminNode::itTree).isNull());
        prompter->pushAnswer(IDOK);
        EXPECT_EQ(user->meOnCommand(nullptr, 8), AdminNode::cmcNone);
    }
    const QStringList said = messages(*prompter);
    ASSERT_EQ(said.size(), 1);
    EXPECT_EQ(said[0],
              QStringLiteral("The credentials for the user, 'ghost (Gus Ghost)', are not found.    Set the "
                             "password for the user to allow the ability to log into the vault."));
    for (AdminNode *child : children)
        child->mlRelease();
    // The mark is consumed: the next read validates nothing.
    EXPECT_FALSE(usersNode->mbIsLoginValidationRequested());
    usersNode->mlRelease();
}

} // namespace

namespace {

// The node of an export-file item, as the file's window opens it: made by the
// item type and given the document.
AdminNode *fileNode(ObjectFileItemTypeImp &type, ObjectFileItem *item, ExportFileDocument *doc)
{
    AdminNode *node = nullptr;
    EXPECT_EQ(type.mhCreateNode(item, nullptr, nullptr, &node), S_OK);
    if (node)
        static_cast<AdminNodeImp *>(node)->mvSetExportDocument(doc);
    return node;
}

// The rows of a member list: "name|folder" each, sorted.
QStringList listRows(VListCtrl *list)
{
    QStringList out;
    for (int i = 0; list && i < list->itemCount(); ++i) {
        const RefPtr<VListCtrlItem> row = list->mpoGetItem(i, false);
        if (auto *member = dynamic_cast<GroupMemberRow *>(row.get()))
            out << member->m_login + QLatin1Char('|') + member->m_folderText;
    }
    out.sort();
    return out;
}

// Users made in one save, each in a group and with a menu layout of three
// entries, as imported users are.
void seedExportedUsers(VaultInfo *vault, const QString &prefix, int count, long group)
{
    QList<RefPtr<SpUmUser>> made;
    Lst<SpUmUser *> list;
    for (int i = 0; i < count; ++i) {
        RefPtr<SpUmUser> user(new SpUmUser(0, QString(prefix + QString::number(i)), QStringLiteral("Seeded %1").arg(i),
                                           QString(), QString(), Lst<unsigned>(), QString(), true));
        user->mvSetModifiedFlag(SpUmObj::New);
        if (i % 2 == 0)
            user->mvAddMembership(group, QString(), 1, true, true);
        made.append(user);
        list.AddTail(user.get());
    }
    SpMgr *mgr = vault->mpoGetSpMgr(1);
    ASSERT_EQ(mgr->mpoGetSp<SpUserMgr>()->mhSaveUsers(long(vault->m_userId), SpStr(), list), S_OK);
    QList<QPair<long, Lst<RefPtr<MenuCmdInfo>>>> menus;
    for (const RefPtr<SpUmUser> &user : made) {
        Lst<RefPtr<MenuCmdInfo>> layout;
        for (long entry : {3L, 1L, 2L})
            layout.AddTail(RefPtr<MenuCmdInfo>(new MenuCmdInfo(entry, 100 + entry + user->mlGetID() % 5, entry)));
        menus.append({user->mlGetID(), layout});
    }
    ASSERT_EQ(mgr->mpoGetSp<SpMenu>()->mhSetUserMenus(menus), S_OK);
}

// The Users or Groups node exported as its Export does; the reads of the
// vault it made.
int exportNode(VaultInfo *vault, bool groups, KeepingDoc &doc)
{
    auto *node = new AdminNodeUsers;
    node->mlAddRef();
    EXPECT_TRUE(node->mbInit(vault, groups));
    const int before = peoplex::giExportVaultReads();
    EXPECT_EQ(node->mhExport(&doc), S_OK);
    const int reads = peoplex::giExportVaultReads() - before;
    node->mlRelease();
    return reads;
}

// The export of the Users or Groups node reads the vault the same number of
// times for n and for 2n objects (one pass per table, no look-up per object:
// a look-up per object is a pass over a table without an index per user,
// which made the export of 100,000 users run for hours), and every object's
// item is the one its own export writes.
TEST_F(UsersBetweenVaults, ExportingTheUsersNodeReadsTheVaultOnceHoweverManyUsersItHolds)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = logInBoth(*prompter)[0];
    ASSERT_TRUE(vault);
    const long designers = addGroup(vault, QStringLiteral("Designers"));
    addGroup(vault, QStringLiteral("Checkers"));
    seedExportedUsers(vault, QStringLiteral("first"), 40, designers);
    prompter->clearRecords();
    KeepingDoc small;
    small.AddRef();
    const int readsSmall = exportNode(vault, false, small);
    seedExportedUsers(vault, QStringLiteral("second"), 40, designers);
    KeepingDoc large;
    large.AddRef();
    const int readsLarge = exportNode(vault, false, large);
    ASSERT_GE(small.items.size(), 40);
    ASSERT_EQ(large.items.size(), small.items.size() + 40);
    EXPECT_EQ(readsLarge, readsSmall) << "reads for " << small.items.size() << " and " << large.items.size()
                                      << " users";
    EXPECT_LE(readsLarge, 2);

    // Each item as the user's own export writes it: the block (record,
    // rights, menu layout) and the groups it needs, in the vault's order.
    ObjectFileItemTypeImp type;
    QStringList order;
    for (const RefPtr<ObjectFileItem> &item : large.items) {
        order << item->m_name;
        KeepingDoc one;
        one.AddRef();
        ASSERT_EQ(type.mhExportByName(item->m_name, 0, vault, &one), S_OK) << item->m_name.toStdString();
        ASSERT_EQ(one.items.size(), 1);
        EXPECT_EQ(item->m_kind, 0);
        EXPECT_EQ(item->m_data, one.items[0]->m_data) << item->m_name.toStdString();
        EXPECT_EQ(item->m_dependencies.size(), one.items[0]->m_dependencies.size()) << item->m_name.toStdString();
        for (qsizetype i = 0; i < item->m_dependencies.size() && i < one.items[0]->m_dependencies.size(); ++i)
            EXPECT_EQ(item->m_dependencies[i].name, one.items[0]->m_dependencies[i].name);
    }
    EXPECT_TRUE(order.contains(QStringLiteral("second39")));
    EXPECT_LT(order.indexOf(QStringLiteral("first0")), order.indexOf(QStringLiteral("second0")));

    // The Groups node likewise.
    KeepingDoc fewGroups;
    fewGroups.AddRef();
    const int groupReadsSmall = exportNode(vault, true, fewGroups);
    for (int i = 0; i < int(fewGroups.items.size()); ++i)
        addGroup(vault, QStringLiteral("More %1").arg(i));
    KeepingDoc moreGroups;
    moreGroups.AddRef();
    const int groupReadsLarge = exportNode(vault, true, moreGroups);
    ASSERT_EQ(moreGroups.items.size(), 2 * fewGroups.items.size());
    EXPECT_EQ(groupReadsLarge, groupReadsSmall);
    for (const RefPtr<ObjectFileItem> &item : moreGroups.items) {
        KeepingDoc one;
        one.AddRef();
        ASSERT_EQ(type.mhExportByName(item->m_name, 1, vault, &one), S_OK) << item->m_name.toStdString();
        EXPECT_EQ(item->m_data, one.items[0]->m_data) << item->m_name.toStdString();
    }
    for (const alertpane::PromptRecord &record : prompter->records())
        ADD_FAILURE() << "message: " << record.text.toStdString();
}

// Gives every active user of the vault a menu layout of its own, so that no
// vault copy equals an item exported before.
void changeEveryLayout(VaultInfo *vault, long command)
{
    SpMgr *mgr = vault->mpoGetSpMgr(1);
    Lst<SpuLightData *> all;
    ASSERT_EQ(mgr->mpoGetSp<SpUserMgr>()->mhGetUsers(all, 0), S_OK);
    QList<QPair<long, Lst<RefPtr<MenuCmdInfo>>>> menus;
    for (SpuLightData *u : all) {
        Lst<RefPtr<MenuCmdInfo>> layout;
        layout.AddTail(RefPtr<MenuCmdInfo>(new MenuCmdInfo(7, command, 1)));
        menus.append({u->mlID, layout});
        delete u;
    }
    ASSERT_EQ(mgr->mpoGetSp<SpMenu>()->mhSetUserMenus(menus), S_OK);
}

// One import walk over the items as the program's walk goes: each compared
// with the vault's copy (exported by name, with the groups it needs, as the
// walk's document fetches them), and the differing ones replaced ("Yes to
// All") or kept ("No to All"). The vault reads it made; `differing` counts
// the items whose vault copy differed.
int importWalkReads(VaultInfo *vault, const QList<RefPtr<ObjectFileItem>> &items, bool replace, int &differing)
{
    ObjectFileItemTypeImp type;
    const int before = peoplex::giExportVaultReads();
    int options = 0;
    differing = 0;
    type.mvBeginImport(vault);
    for (const RefPtr<ObjectFileItem> &item : items) {
        KeepingDoc current;
        current.AddRef();
        EXPECT_EQ(type.mhExportByName(item->m_name, item->m_kind, vault, &current), S_OK) << item->m_name.toStdString();
        if (current.items.isEmpty())
            continue;
        for (const ObjectFileDependency &needed : current.items[0]->m_dependencies) {
            KeepingDoc group;
            group.AddRef();
            EXPECT_EQ(type.mhExportByName(needed.name, needed.kind, vault, &group), S_OK) << needed.name.toStdString();
        }
        if (current.items[0]->mbIsSame(*item))
            continue;
        ++differing;
        if (replace) {
            EXPECT_EQ(type.mhImportEx(item.get(), vault, &options), S_OK) << item->m_name.toStdString();
        }
    }
    EXPECT_EQ(type.mhEndImport(vault, &options), S_OK);
    return peoplex::giExportVaultReads() - before;
}

// Importing again a file of users the vault holds in other versions reads
// the vault the same number of times for n and for 2n users, answered "No to
// All" and "Yes to All" (a look-up per user is a pass over the menu table,
// which has no index by user: a file of 20,000 users ran for minutes).
// A file the program exported, imported again with no edit in between,
// finds every object as it is in the vault (nothing to ask about), and an
// object replaced all the same still compares equal afterwards. The users
// are made as the demo's: initials, e-mail, a settings variable, group
// memberships made by the data layer, and one user without any menu.
TEST_F(UsersBetweenVaults, AnUnchangedExportComparesEqualBeforeAndAfterItIsImported)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = logInBoth(*prompter)[0];
    ASSERT_TRUE(vault);
    const long builders = addGroup(vault, QStringLiteral("Builders"));
    const long leads = addGroup(vault, QStringLiteral("Leads"));
    struct Made
    {
        const char *login;
        QList<long> groups;
        bool settings;
    };
    for (const Made &m :
         {Made {"jo", {builders}, true}, Made {"zed", {builders, leads}, false}, Made {"ula", {}, true}}) {
        const QString login = QString::fromLatin1(m.login);
        RefPtr<SpUmUser> user(new SpUmUser(0, login, QStringLiteral("Full %1").arg(login), QStringLiteral("FL"),
                                           QString(), Lst<unsigned>(), QStringLiteral("%1@demo.example").arg(login),
                                           true));
        user->mvSetModifiedFlag(SpUmObj::New);
        if (m.settings)
            user->mvSetSettingsVar(0, QStringLiteral("en"));
        for (long g : m.groups)
            user->mvAddMembership(g, QString(), 0);
        Lst<SpUmUser *> list;
        list.AddTail(user.get());
        ASSERT_EQ(users(vault)->mhSaveUsers(long(vault->m_userId), SpStr(), list), S_OK);
    }
    KeepingDoc file;
    file.AddRef();
    exportNode(vault, true, file);
    exportNode(vault, false, file);
    ASSERT_GE(file.items.size(), 5);

    // Each item against the vault's copy, as the import walk fetches it.
    const auto differing = [&](bool replace) {
        ObjectFileItemTypeImp type;
        int options = 0;
        QStringList names;
        type.mvBeginImport(vault);
        for (const RefPtr<ObjectFileItem> &item : file.items) {
            KeepingDoc current;
            current.AddRef();
            EXPECT_EQ(type.mhExportByName(item->m_name, item->m_kind, vault, &current), S_OK)
                << item->m_name.toStdString();
            if (current.items.isEmpty() || !current.items[0]->mbIsSame(*item))
                names << item->m_name;
            if (replace && item->m_kind == 0 && item->m_name != QStringLiteral("Admin")) {
                EXPECT_EQ(type.mhImportEx(item.get(), vault, &options), S_OK) << item->m_name.toStdString();
            }
        }
        EXPECT_EQ(type.mhEndImport(vault, &options), S_OK);
        return names;
    };
    EXPECT_EQ(differing(false), QStringList()) << "before the import";
    differing(true);
    EXPECT_EQ(differing(false), QStringList()) << "after every user was replaced";
}

TEST_F(UsersBetweenVaults, ImportingUsersTheVaultHoldsReadsTheVaultOnceHoweverManyThereAre)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = logInBoth(*prompter)[1];
    ASSERT_TRUE(vault);
    const long designers = addGroup(vault, QStringLiteral("Designers"));
    struct Run
    {
        int users = 0;
        int kept = 0;
        int keptReads = 0;
        int replacedReads = 0;
    };
    QList<Run> runs;
    for (const QString &prefix : {QStringLiteral("first"), QStringLiteral("second")}) {
        seedExportedUsers(vault, prefix, 30, designers);
        KeepingDoc file;
        file.AddRef();
        exportNode(vault, false, file);
        changeEveryLayout(vault, 900 + int(runs.size()));
        Run run;
        run.users = int(file.items.size());
        int replaced = 0;
        run.keptReads = importWalkReads(vault, file.items, false, run.kept);
        run.replacedReads = importWalkReads(vault, file.items, true, replaced);
        EXPECT_EQ(run.kept, run.users);
        EXPECT_EQ(replaced, run.users);
        runs.append(run);
    }
    ASSERT_EQ(runs[1].users, runs[0].users + 30);
    EXPECT_EQ(runs[1].keptReads, runs[0].keptReads) << runs[0].users << " and " << runs[1].users << " users";
    EXPECT_EQ(runs[1].replacedReads, runs[0].replacedReads) << runs[0].users << " and " << runs[1].users << " users";
}

// An export that runs longer than a moment (on a clock that jumps a second
// at each reading) shows its progress, modal, with Cancel; Cancel ends it as
// cancelled with nothing written into the document and no message.
TEST_F(UsersBetweenVaults, ALongExportOfTheUsersShowsProgressAndCancelWritesNothing)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = logInBoth(*prompter)[0];
    ASSERT_TRUE(vault);
    prompter->clearRecords();
    auto *node = new AdminNodeUsers;
    node->mlAddRef();
    ASSERT_TRUE(node->mbInit(vault, false));
    std::int64_t now = 0;
    FillProgress::setClock([&now] { return now += 1000; });
    bool sawProgress = false;
    bool modal = false;
    QTimer::singleShot(0, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = dynamic_cast<ProgressDialog *>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            sawProgress = true;
            modal = QApplication::activeModalWidget() == dialog;
            if (auto *cancel = findControlAs<QPushButton>(dialog, ProgressDialog::IDC_PROGRESS_CANCEL))
                cancel->click();
        }
    });
    KeepingDoc doc;
    doc.AddRef();
    EXPECT_EQ(node->mhExport(&doc), E_VONK_CANCELLED_BY_USER);
    FillProgress::setClock({});
    EXPECT_TRUE(sawProgress);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(doc.items.isEmpty());
    EXPECT_TRUE(prompter->records().isEmpty()) << "a cancel is no failure";
    // Without the delay the same node exports every user.
    EXPECT_EQ(node->mhExport(&doc), S_OK);
    EXPECT_FALSE(doc.items.isEmpty());
    node->mlRelease();
}

// An export file shows the memberships its items carry: the user's Groups
// page lists its groups, the group's Group Members page the file's users
// whose memberships name it (read-only there: they belong to the users).
TEST_F(UsersBetweenVaults, AnExportFileShowsTheMembershipsItsItemsCarry)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *demoVault = logInBoth(*prompter)[0];
    ASSERT_TRUE(demoVault);
    const long designers = addGroup(demoVault, QStringLiteral("Designers"));
    const long checkers = addGroup(demoVault, QStringLiteral("Checkers"));
    addUser(demoVault, QStringLiteral("ann"), QStringLiteral("Ann Archer"), {designers});
    addUser(demoVault, QStringLiteral("bob"), QStringLiteral("Bob Baker"), {designers, checkers});
    addUser(demoVault, QStringLiteral("cid"), QStringLiteral("Cid Cole"));
    ObjectFileItemTypeImp type;
    KeepingDoc doc;
    doc.AddRef();
    for (const QString &name : {QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("cid")})
        ASSERT_EQ(type.mhExportByName(name, 0, demoVault, &doc), S_OK);
    for (const QString &name : {QStringLiteral("Designers"), QStringLiteral("Checkers")})
        ASSERT_EQ(type.mhExportByName(name, 1, demoVault, &doc), S_OK);
    ASSERT_EQ(doc.items.size(), 5);
    prompter->clearRecords();

    AdminNode *bob = fileNode(type, doc.items[1].get(), &doc);
    ASSERT_TRUE(bob);
    QStringList groups;
    bool removable = true;
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
        auto &dialog = static_cast<UserPropDlg &>(d);
        ASSERT_TRUE(dialog.mbGoToDescriptor(1));
        groups = listRows(dialog.membershipList());
        for (GroupMemberRow *row : dialog.memberships())
            removable = removable && row->m_editable;
    });
    bob->meOnStdCmd(AdminNode::scOpen, nullptr);
    EXPECT_EQ(groups, (QStringList {QStringLiteral("Checkers|\\"), QStringLiteral("Designers|\\")}));
    EXPECT_FALSE(removable);
    bob->mlRelease();

    for (const auto &[index, expected] : {std::pair {3, QStringList {QStringLiteral("ann|"), QStringLiteral("bob|")}},
                                          std::pair {4, QStringList {QStringLiteral("bob|")}}}) {
        AdminNode *group = fileNode(type, doc.items[index].get(), &doc);
        ASSERT_TRUE(group);
        QStringList members;
        prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
            auto &dialog = static_cast<GroupPropDlg &>(d);
            members = listRows(dialog.memberList());
        });
        group->meOnStdCmd(AdminNode::scOpen, nullptr);
        EXPECT_EQ(members, expected) << index;
        group->mlRelease();
    }
    EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(QLatin1Char('|')).toStdString();
    querion::dropVaultDatabase(QStringLiteral("localhost"), QStringLiteral("SecondDb"));
}

// What the user dialog shows of a user: every box of the General page, the
// web links, the presence note, the groups and one administrative right.
QMap<QString, QString> shownUser(UserPropDlg &dialog)
{
    QMap<QString, QString> out;
    QWidget *general = dialog.generalPage();
    for (int id : kUserBoxes) {
        if (auto *line = findControlAs<QLineEdit>(general, id))
            out.insert(QString::number(id), line->text());
        else if (auto *multi = findControlAs<QPlainTextEdit>(general, id))
            out.insert(QString::number(id), multi->toPlainText());
    }
    EXPECT_TRUE(dialog.mbGoToDescriptor(1));
    QStringList groups;
    for (GroupMemberRow *row : dialog.memberships())
        groups << row->m_login;
    groups.sort();
    out.insert(QStringLiteral("groups"), groups.join(u','));
    EXPECT_TRUE(dialog.mbGoToDescriptor(3));
    SysPermRow *right = dialog.model()->mpoSysRow(8);
    out.insert(QStringLiteral("right 8"), right ? QString::number(right->miGetCheck(0)) : QStringLiteral("<none>"));
    return out;
}

// What the group dialog shows of a group: name, description, the automatic
// membership and the members.
QMap<QString, QString> shownGroup(GroupPropDlg &dialog)
{
    QMap<QString, QString> out;
    out.insert(QStringLiteral("name"), findControlAs<QLineEdit>(&dialog, 4001)->text());
    out.insert(QStringLiteral("description"), findControlAs<QPlainTextEdit>(&dialog, 4004)->toPlainText());
    out.insert(QStringLiteral("auto add"), QString::number(dialog.autoAddBox()->checkState()));
    EXPECT_TRUE(dialog.mbGoToSlot(1));
    QStringList members;
    for (int i = 0; i < dialog.memberList()->itemCount(); ++i) {
        const RefPtr<VListCtrlItem> row = dialog.memberList()->mpoGetItem(i, false);
        if (auto *member = dynamic_cast<GroupMemberRow *>(row.get()))
            members << member->m_login;
    }
    members.sort();
    out.insert(QStringLiteral("members"), members.join(u','));
    return out;
}

template <typename Dlg> QMap<QString, QString> shownBy(alertpane::Prompter &prompter, AdminNode *node)
{
    QMap<QString, QString> shown;
    prompter.pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
        if constexpr (std::is_same_v<Dlg, UserPropDlg>) {
            shown = shownUser(static_cast<UserPropDlg &>(d));
        } else {
            shown = shownGroup(static_cast<GroupPropDlg &>(d));
        }
    });
    node->meOnStdCmd(AdminNode::scOpen, nullptr);
    return shown;
}

// The same two vaults with the second one on SQLite or on a private
// PostgreSQL server.
class UsersBetweenBackends : public UsersBetweenVaults, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        if (GetParam()) {
            if (querion::test::PgServer::binFolder().isEmpty())
                GTEST_SKIP() << "PostgreSQL is not installed";
            pg = std::make_unique<querion::test::PgServer>();
            QString error;
            ASSERT_TRUE(pg->start(error)) << error.toStdString();
            secondServer = pg->serverText();
        }
        UsersBetweenVaults::SetUp();
    }
    void TearDown() override
    {
        UsersBetweenVaults::TearDown();
        pg.reset();
    }

    std::unique_ptr<querion::test::PgServer> pg;
};

// A user and a group whose every field was set through their nodes' dialogs
// are exported; the export file's nodes show every field, and so do the
// nodes of the second vault after the import.
TEST_P(UsersBetweenBackends, EveryFieldOfAnExportedUserAndGroupComesBackInTheFileAndTheSecondVault)
{
    alertpane::ScriptedScope prompter;
    const QList<VaultInfo *> vaults = logInBoth(*prompter);
    VaultInfo *demoVault = vaults[0];
    VaultInfo *second = vaults[1];
    ASSERT_TRUE(demoVault && second);
    // The second vault's connection goes to the database server of the case.
    ASSERT_EQ(second->m_databaseServer, secondServer);
    addGroup(demoVault, QStringLiteral("Designers"));
    addUser(demoVault, QStringLiteral("ann"), QStringLiteral("Ann Archer"));
    // The tree node of a user (kind 0) or a group (kind 1) of a vault.
    const auto node = [](VaultInfo *vault, int kind, const QString &name) -> AdminNode * {
        if (kind == 0) {
            Lst<SpUmUser *> found;
            EXPECT_EQ(users(vault)->mhGetUsers(found, true, 0, name, 0, 0), S_OK);
            AdminNodeUser *made = nullptr;
            if (found.GetCount() == 1) {
                made = new AdminNodeUser;
                made->mlAddRef();
                made->mbInitFromUser(vault, found.GetHead(), true, nullptr);
            }
            for (SpUmUser *u : found)
                u->Release();
            return made;
        }
        Lst<SpUmUserGroup *> found;
        EXPECT_EQ(users(vault)->mhGetGroups(found, 0, name, 0, 0), S_OK);
        AdminNodeGroup *made = nullptr;
        if (found.GetCount() == 1) {
            made = new AdminNodeGroup;
            made->mlAddRef();
            made->mvInit(vault, found.GetHead(), true);
        }
        for (SpUmUserGroup *g : found)
            g->Release();
        return made;
    };

    // The group: renamed, described, new users added automatically.
    AdminNode *group = node(demoVault, 1, QStringLiteral("Designers"));
    ASSERT_TRUE(group);
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        findControlAs<QLineEdit>(&d, 4001)->setText(QStringLiteral("Design Team"));
        findControlAs<QPlainTextEdit>(&d, 4004)->setPlainText(QStringLiteral("Draws\nand checks"));
        static_cast<GroupPropDlg &>(d).autoAddBox()->click();
        findControlAs<QPushButton>(&d, 1)->click();
    });
    group->meOnStdCmd(AdminNode::scOpen, nullptr);
    group->mlRelease();
    // The user: every box, its groups and an administrative right.
    AdminNode *user = node(demoVault, 0, QStringLiteral("ann"));
    ASSERT_TRUE(user);
    QMap<QString, QString> set;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        auto &dialog = static_cast<UserPropDlg &>(d);
        QWidget *general = dialog.generalPage();
        for (int id : kUserBoxes) {
            if (id == 4001)
                continue;
            const QString value = id == 4020 || id == 4081 ? QStringLiteral("line %1\nnext").arg(id)
                : id == 4018                               ? QStringLiteral("AA")
                : id == 4051 || id == 4058 || id == 4063 || id == 4079
                ? QStringLiteral("https://example.com/%1").arg(id)
                : QStringLiteral("v%1").arg(id);
            if (auto *line = findControlAs<QLineEdit>(general, id))
                line->setText(value);
            else if (auto *multi = findControlAs<QPlainTextEdit>(general, id))
                multi->setPlainText(value);
            else
                ADD_FAILURE() << "no box " << id;
            set.insert(QString::number(id), value);
        }
        set.insert(QStringLiteral("4001"), QStringLiteral("ann"));
        set.insert(QStringLiteral("groups"), QStringLiteral("Design Team"));
        set.insert(QStringLiteral("right 8"), QStringLiteral("1"));
        ASSERT_TRUE(dialog.mbGoToDescriptor(1));
        prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &a) {
            auto &add = static_cast<AddMemberDlg &>(a);
            for (GroupMemberRow *row : add.candidates()) {
                if (row->m_login == QLatin1String("Design Team")) {
                    EXPECT_TRUE(peoplextest::clickRow(add.list(), row));
                }
            }
            findControlAs<QPushButton>(&a, 1)->click();
        });
        findControlAs<QPushButton>(&d, 4009)->click();
        ASSERT_TRUE(dialog.mbGoToDescriptor(3));
        EXPECT_TRUE(peoplextest::clickRow(dialog.sysList(), dialog.model()->mpoSysRow(8)));
        findControlAs<QPushButton>(&d, 1)->click();
    });
    user->meOnStdCmd(AdminNode::scOpen, nullptr);
    const QMap<QString, QString> userShown = shownBy<UserPropDlg>(*prompter, user);
    user->mlRelease();
    EXPECT_EQ(userShown, set);
    group = node(demoVault, 1, QStringLiteral("Design Team"));
    ASSERT_TRUE(group);
    const QMap<QString, QString> groupShown = shownBy<GroupPropDlg>(*prompter, group);
    group->mlRelease();
    EXPECT_EQ(groupShown,
              (QMap<QString, QString> {{QStringLiteral("name"), QStringLiteral("Design Team")},
                                       {QStringLiteral("description"), QStringLiteral("Draws\nand checks")},
                                       {QStringLiteral("auto add"), QString::number(Qt::Checked)},
                                       {QStringLiteral("members"), QStringLiteral("ann")}}));
    EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(u'|').toStdString();

    // Exported and opened: the file's nodes show the same.
    ObjectFileItemTypeImp type;
    KeepingDoc doc;
    doc.AddRef();
    ASSERT_EQ(type.mhExportByName(QStringLiteral("Design Team"), 1, demoVault, &doc), S_OK);
    ASSERT_EQ(type.mhExportByName(QStringLiteral("ann"), 0, demoVault, &doc), S_OK);
    ASSERT_EQ(doc.items.size(), 2);
    AdminNode *fileGroup = fileNode(type, doc.items[0].get(), &doc);
    AdminNode *fileUser = fileNode(type, doc.items[1].get(), &doc);
    ASSERT_TRUE(fileGroup && fileUser);
    EXPECT_EQ(shownBy<UserPropDlg>(*prompter, fileUser), userShown);
    EXPECT_EQ(shownBy<GroupPropDlg>(*prompter, fileGroup), groupShown);
    fileUser->mlRelease();
    fileGroup->mlRelease();

    // Imported into the second vault: its nodes show the same.
    int options = 0;
    ASSERT_EQ(type.mhImportEx(doc.items[0].get(), second, &options), S_OK);
    prompter->pushAnswer(IDOK); // the notice about the password
    ASSERT_EQ(type.mhImportEx(doc.items[1].get(), second, &options), S_OK);
    prompter->clearRecords();
    user = node(second, 0, QStringLiteral("ann"));
    group = node(second, 1, QStringLiteral("Design Team"));
    ASSERT_TRUE(user && group);
    EXPECT_EQ(shownBy<UserPropDlg>(*prompter, user), userShown);
    EXPECT_EQ(shownBy<GroupPropDlg>(*prompter, group), groupShown);
    user->mlRelease();
    group->mlRelease();
    EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(u'|').toStdString();
    // A PostgreSQL server goes with its databases at the end of the test.
    if (secondServer.isEmpty())
        querion::dropVaultDatabase(QStringLiteral("localhost"), QStringLiteral("SecondDb"));
}

INSTANTIATE_TEST_SUITE_P(Backends, UsersBetweenBackends, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("PostgreSQL") : std::string("SQLite");
                         });

} // namespace
