// The users module over the shared vault fixture: the tree below a vault,
// the rights of the administrator, the views and their saves on SQLite and
// on a private PostgreSQL server, and the users view as a user sees it.

#include "modules/users/itemtypes.h"
#include "modules/users/memberrow.h"
#include "modules/users/nodes.h"
#include "modules/users/savelogic.h"
#include "modules/users/tests/usertest.h"
#include "modules/users/ugitem.h"
#include "modules/users/userexport.h"
#include "modules/users/userpics.h"
#include "modules/users/usersview.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/chroniclex/chroniclex.h"
#include "outside/gatepane/gatepane.h"
#include "outside/paceboard/progressdialog.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/tunebox/tunebox.h"
#include "outside/vaultkeeper/vkdirectory.h"
#include "outside/vaultkeeper/vkstate.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/ui/fillprogress.h"
#include "shared/ui/iconiceditbox.h"
#include "shared/ui/vlistctrl.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/treeworld.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

using namespace treetest;

namespace {

// Gives the tests a freshly seeded vault and short ways to its user manager, its two list nodes
// and their views. Nodes and views are counted by hand: a test that takes one gives it back with
// mlRelease, the view before the node. Rows and users reached through a view are borrowed and are
// not released. The helpers that save or look up users go straight to the data layer, so they can
// set up and check the vault independently of what a view shows.
class PeoplexVault : public TreeWorld
{
protected:
    // Every test starts from the seeded vault: the tests change its users.
    void SetUp() override
    {
        // googletest runs the suite's set-up once for all tests; calling it by hand here repeats
        // it before each one. It has to come before the per-test set-up. Without it the fixed
        // counts below, such as three users after a group was deleted, would depend on which tests
        // ran earlier.
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
    }

    // The manager belongs to the vault's manager 1 and is borrowed: no caller here releases it.
    SpUserMgr *users(VaultInfo *vault) { return vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>(); }

    // The Users (false) or Groups (true) node of the vault, one reference.
    AdminNodeUsers *listNode(VaultInfo *vault, bool groups)
    {
        auto *node = new AdminNodeUsers;
        // This is the reference the caller gives back with mlRelease. A failed mbInit is reported
        // by the EXPECT, but the node is still returned, because a fatal ASSERT cannot be used in
        // a function that returns a value.
        node->mlAddRef();
        EXPECT_TRUE(node->mbInit(vault, groups));
        return node;
    }

    // The view of a list node, one reference.
    UsersViewDlg *viewOf(AdminNodeUsers *node) { return static_cast<UsersViewDlg *>(node->mpoGetViewNode()); }

    // Compares the first column exactly, letter case included, and returns the first match or
    // null. The row belongs to the view, so after a save that reads the rows again it has to be
    // looked up anew.
    UgItem *rowNamed(UsersViewDlg *view, const QString &name)
    {
        for (UgItem *row : view->rows()) {
            if (row->moText(0) == name)
                return row;
        }
        return nullptr;
    }

    // A new user of the vault saved as Admin; its id.
    long addUser(VaultInfo *vault, const QString &login, const QString &fullName = QString())
    {
        RefPtr<SpUmUser> user(new SpUmUser(0, login, fullName, QString(), QString(), Lst<unsigned>(), QString(), true));
        // The object starts with id 0 and the New flag makes the save insert it. The save writes
        // the new id back into the object, which is why the id is read only afterwards. The list
        // holds plain pointers; the RefPtr keeps the user alive meanwhile.
        user->mvSetModifiedFlag(SpUmObj::New);
        Lst<SpUmUser *> list;
        list.AddTail(user.get());
        EXPECT_EQ(users(vault)->mhSaveUsers(long(vault->m_userId), SpStr(), list), S_OK);
        return user->mlGetID();
    }

    // The deletion is a mark on the object that the following save carries into the vault; the
    // user then turns up among the deleted ones and can be restored. An ASSERT that fails in here
    // leaves this helper alone, and the calling test goes on.
    void deleteUser(VaultInfo *vault, const QString &login)
    {
        Lst<SpUmUser *> found;
        ASSERT_EQ(users(vault)->mhGetUsers(found, true, 0, login, 0, 0), S_OK);
        ASSERT_EQ(found.GetCount(), 1);
        found.GetHead()->mvSetDeleted(true);
        EXPECT_EQ(users(vault)->mhSaveUsers(long(vault->m_userId), SpStr(), found), S_OK);
        // The read hands out one reference for each user it puts in the list, so whoever reads
        // also releases.
        for (SpUmUser *u : found)
            u->Release();
    }

    // Reads the user again from the vault, so it proves what was stored and not what a row shows.
    // The bit is the one the check box in column 3 sets. A login that is not found, or found more
    // than once, also gives false.
    bool hasRefuse(VaultInfo *vault, const QString &login)
    {
        Lst<SpUmUser *> found;
        users(vault)->mhGetUsers(found, true, 0, login, 0, 0);
        const bool has = found.GetCount() == 1 && found.GetHead()->mbHasSystemPermission(0x8000000);
        for (SpUmUser *u : found)
            u->Release();
        return has;
    }
};

TEST_F(PeoplexVault, EveryVaultShowsTheModuleRootWithUsersThenGroups)
{
    alertpane::ScriptedScope prompter;
    useModule(QStringLiteral("Peoplex"));
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    // Logging in runs through the same prompter. Dropping its records here makes the later check
    // for no records speak of the module's own messages alone.
    prompter->clearRecords();
    GroupsAndUsersNode root(vault);
    // The node lives on the stack and this reference is not given back, so the references taken
    // and released while its children are listed cannot bring its count down to zero.
    root.mlAddRef();
    EXPECT_EQ(root.moGetName(AdminNode::ntTreeText), QStringLiteral("Users and Groups Management"));
    EXPECT_EQ(childNames(&root), (QStringList {QStringLiteral("Users"), QStringLiteral("Groups")}));
    EXPECT_TRUE(root.mbIsSyncWatched() == false); // the demo vault does not synchronise with a directory
    // The vault node's children come from the loaded module.
    QList<AdminNode *> nodes;
    // The host appends nodes that carry a reference for the caller, hence the releases below once
    // class and interface have been checked.
    host->mvGetVaultNodes(vault, nodes);
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_EQ(nodes[0]->moGetClassID(), hs::ids::CLSID_GroupsAndUsersNode);
    EXPECT_TRUE(queryShellInterface<IGroupsAndUsersNode>(nodes[0], hs::ids::IID_IGroupsAndUsersNode));
    for (AdminNode *n : nodes)
        n->mlRelease();
    EXPECT_TRUE(prompter->records().isEmpty());
}

// Lists the same node before and after the setting is changed. With the setting unset, login js
// with full name John Smith reads "js (John Smith)"; with it at 1 it reads "Smith John (js)". The
// entry for blocked has the same text in both forms.
TEST_F(PeoplexVault, TreeTextsFollowTheNameDisplaySetting)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    prompter->clearRecords();
    addUser(vault, QStringLiteral("js"), QStringLiteral("John Smith"));
    AdminNodeUsers *node = listNode(vault, false);
    const QStringList plain = childNames(node);
    EXPECT_TRUE(plain.contains(QStringLiteral("js (John Smith)"))) << plain.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(plain.contains(QStringLiteral("blocked (blocked)")));

    SpSettingsData last;
    last.mvSetVar(SpSettingsData::kUserNameDisplayVar, QStringLiteral("1"));
    const long admin = long(vault->m_userId);
    // The setting is stored for the logged-in user, since it concerns how that user sees the names
    // and not the users listed. The node is not rebuilt afterwards: the next listing has to pick
    // the new value up by itself.
    ASSERT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpSettings>()->mhSetUserSettings(&admin, 1, last), S_OK);
    const QStringList reversed = childNames(node);
    EXPECT_TRUE(reversed.contains(QStringLiteral("Smith John (js)")));
    EXPECT_TRUE(reversed.contains(QStringLiteral("blocked (blocked)")));
    node->mlRelease();
}

// Logs in as jane, who lacks right 1. The Users node stays visible to her but holds just her own
// entry, the Groups node is denied, and the menu and the export refuse.
TEST_F(PeoplexVault, WithoutTheUsersRightOnlyOneselfIsListedAndNothingIsOffered)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVaultAs(*prompter, QStringLiteral("jane"), QStringLiteral("jane-pw"));
    ASSERT_TRUE(vault);
    ASSERT_FALSE(vault->mbHasRight(1));
    prompter->clearRecords();

    AdminNodeUsers *usersNode = listNode(vault, false);
    AdminNodeUsers *groupsNode = listNode(vault, true);
    EXPECT_FALSE(usersNode->mbIsEditable());
    EXPECT_EQ(childNames(usersNode), (QStringList {QStringLiteral("jane (Jane Doe)")}));
    // The shell hides the Groups node: it needs right 1.
    EXPECT_TRUE(groupsNode->mbIsDenied(*vault));
    // The Users node is not hidden without the right, because it still has the user's own entry to
    // show.
    EXPECT_FALSE(usersNode->mbIsDenied(*vault));
    // No menu (returned before any menu is built), and no export.
    EXPECT_EQ(usersNode->meShowContextMenu(nullptr, QPoint(), nullptr), AdminNode::cmcNone);
    // Answers are queued before the call that needs them, since the message box runs inside that
    // call. This one closes the refusal the export shows before it returns its error code.
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(usersNode->mhExport(nullptr), E_VONK_PERMISSION_DENIED);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_TRUE(prompter->records()[0].text.startsWith(QLatin1String("You do not have permission")));
    usersNode->mlRelease();
    groupsNode->mlRelease();
}

// Follows deleted users through the menu, the deleted-users view, the history and a restore. The
// order of the set-up matters: jane has to be deleted before JANE is added, so that an active
// login differing only in letter case stands in the way of restoring the old one.
TEST_F(PeoplexVault, DeletedUsersAreOfferedOnlyWhenThereAreAnyAndWarnOfANamesake)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    prompter->clearRecords();
    AdminNodeUsers *node = listNode(vault, false);
    // Looks for menu command 11 and tells three cases apart: 1 for enabled, 0 for present but
    // disabled, -1 for not in the menu at all. Expecting 0 at first therefore also proves that the
    // entry is there when no user is deleted.
    auto deletedItem = [&]() {
        for (const AdminNodeUsers::MenuItem &item : node->moMenuItems()) {
            if (item.command == 11)
                return item.enabled ? 1 : 0;
        }
        return -1;
    };
    EXPECT_EQ(deletedItem(), 0);
    deleteUser(vault, QStringLiteral("jane"));
    addUser(vault, QStringLiteral("JANE"), QStringLiteral("New Jane"));
    addUser(vault, QStringLiteral("pat"));
    deleteUser(vault, QStringLiteral("pat"));
    EXPECT_EQ(deletedItem(), 1);

    AdminNode *created = nullptr;
    // The command hands the new view back through its last argument with a reference that the test
    // releases at the end. After it the list node itself also answers to the name "Deleted Users".
    EXPECT_EQ(node->meOnCommand(nullptr, 11, &created), AdminNode::cmcOpened);
    ASSERT_TRUE(created);
    EXPECT_EQ(node->moGetName(AdminNode::ntTreeText), QStringLiteral("Deleted Users"));
    auto *view = static_cast<UsersViewDlg *>(created);
    EXPECT_TRUE(view->mbIsDeletedUsers());
    ASSERT_EQ(view->rows().size(), 2);
    UgItem *jane = rowNamed(view, QStringLiteral("jane"));
    UgItem *pat = rowNamed(view, QStringLiteral("pat"));
    ASSERT_TRUE(jane && pat);
    EXPECT_TRUE(jane->mbGetWarnRestoreLogin()); // an active "JANE" holds the login
    EXPECT_FALSE(pat->mbGetWarnRestoreLogin());
    // The history names the deletion as such.
    ChroniclexItem *items = nullptr;
    long count = 0;
    // The history comes back as one allocated block with its length in count. The block is freed
    // in one go with CoTaskMemFree after the last item was read.
    ASSERT_EQ(users(vault)->mhGetUserHistory(items, count, pat->mpoGetUser()->mlGetID(), SpStr()), S_OK);
    ASSERT_GT(count, 0);
    // The codes and the names run in parallel, so a position in one gives the entry in the other:
    // code 4 reads Deleted, 2 reads Added and 3 reads Modified. Changing the order of one list
    // means changing the other too.
    static const int kCodes[] = {4, 2, 3};
    const QStringList names {QStringLiteral("Deleted"), QStringLiteral("Added"), QStringLiteral("Modified")};
    bool sawDeleted = false;
    for (long i = 0; i < count; ++i)
        sawDeleted = sawDeleted || chroniclex::kindName(items[i].mlKind, names, kCodes) == QLatin1String("Deleted");
    CoTaskMemFree(items);
    EXPECT_TRUE(sawDeleted);

    // Ticking "Restore login" on pat and saving the view brings pat back;
    // the view then lists only the deleted jane.
    pat->mvSetCheck(4, 1);
    // No window was created here to click in, so the test sets both sides by hand: the check box
    // of the row and the mark on the user object behind it.
    pat->mpoGetUser()->mvSetRestored(true);
    EXPECT_TRUE(view->mbIsModified());
    EXPECT_EQ(view->mhSave(nullptr), S_OK);
    long id = 0;
    // The lookup by login finds pat again, which shows that the restore reached the vault. The
    // save has also read the rows anew, so the row pointers taken before it are not used from here
    // on.
    EXPECT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpUser>()->mhGetUserID(QStringLiteral("pat"), id), S_OK);
    ASSERT_EQ(view->rows().size(), 1);
    EXPECT_EQ(view->rows()[0]->moText(0), QStringLiteral("jane"));
    view->mlRelease();
    node->mlRelease();
}

// A user restored from the deleted-users list shows at once in the open
// users list, and the save asks the tree to read the node's children again.
TEST_F(PeoplexVault, ARestoreRefreshesTheOpenUsersListAndTheTreeNode)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    prompter->clearRecords();
    addUser(vault, QStringLiteral("pat"));
    deleteUser(vault, QStringLiteral("pat"));
    AdminNodeUsers *node = listNode(vault, false);
    QWidget frame;
    frame.resize(760, 360);
    QObject doc, deletedDoc;
    // This local hides the fixture's users(vault) for the rest of the test. It is the list of
    // active users, open in its own window while the deleted ones are opened from the same node
    // below.
    UsersViewDlg *users = viewOf(node);
    ASSERT_TRUE(users->mhCreateWindow(frame, 760, 360, doc));
    AdminNode *created = nullptr;
    ASSERT_EQ(node->meOnCommand(nullptr, 11, &created), AdminNode::cmcOpened);
    auto *deleted = static_cast<UsersViewDlg *>(created);
    QWidget deletedFrame;
    deletedFrame.resize(760, 360);
    ASSERT_TRUE(deleted->mhCreateWindow(deletedFrame, 760, 360, deletedDoc));
    frame.show();
    deletedFrame.show();
    EXPECT_FALSE(rowNamed(users, QStringLiteral("pat")));
    // Taken before the restore, so that the later count proves exactly one row was added to the
    // open list, whatever number of users the seed holds.
    const int before = users->mpoGetWindow()->list()->itemCount();

    UgItem *pat = rowNamed(deleted, QStringLiteral("pat"));
    ASSERT_TRUE(pat);
    // Clicks the restore box in column 4 through the row's own input handling, which is enough to
    // enable Save; nothing is set on the user object by hand here.
    EXPECT_TRUE(peoplextest::clickRow(deleted->mpoGetWindow()->list(), pat, 4));
    EXPECT_TRUE(deleted->mbIsStdCmdEnabled(AdminNode::scSave));
    // The result asks the shell to read the node's children again. The checks that follow look at
    // the other view, which nobody told to reload: it has to gain pat through the save alone,
    // while the deleted list loses its one entry.
    EXPECT_EQ(deleted->meOnStdCmd(AdminNode::scSave, nullptr), AdminNode::cmcReload);
    EXPECT_TRUE(prompter->records().isEmpty());
    EXPECT_TRUE(rowNamed(users, QStringLiteral("pat")));
    EXPECT_EQ(users->mpoGetWindow()->list()->itemCount(), before + 1);
    EXPECT_TRUE(deleted->rows().isEmpty());
    deleted->mlRelease();
    users->mlRelease();
    node->mlRelease();
}

// What the vault holds is what the tree and the open Groups list show: a
// group renamed in letter case only is a rename (the tree refreshes the
// list, which then reads the new name), and an import that replaced a
// group's description is shown by the open list at once.
TEST_F(PeoplexVault, ACaseOnlyRenameAndAnImportedDescriptionShowWhatTheVaultHolds)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    prompter->clearRecords();
    {
        // The block ends the life of this object and its list before the view is opened, so what
        // the view shows was read from the vault.
        RefPtr<SpUmUserGroup> made(
            new SpUmUserGroup(0, QStringLiteral("Inspectors"), Lst<unsigned>(), QStringLiteral("checks parts"), false));
        made->mvSetModifiedFlag(SpUmObj::New);
        Lst<SpUmUserGroup *> list;
        list.AddTail(made.get());
        ASSERT_EQ(users(vault)->mhSaveGroups(long(vault->m_userId), list), S_OK);
    }
    AdminNodeUsers *groups = listNode(vault, true);
    QWidget frame;
    frame.resize(760, 360);
    QObject doc;
    UsersViewDlg *view = viewOf(groups);
    ASSERT_TRUE(view->mhCreateWindow(frame, 760, 360, doc));
    frame.show();
    // Collects the four column texts of the rows whose name matches without regard to letter case,
    // so the same helper finds the group before and after the rename. No matching row gives an
    // empty list, and the checks on its content then fail.
    const auto shownTexts = [&](const QString &name) {
        QStringList texts;
        for (UgItem *row : view->rows()) {
            if (row->moText(0).compare(name, Qt::CaseInsensitive) == 0) {
                for (int column = 0; column < 4; ++column)
                    texts << row->moText(column);
            }
        }
        return texts;
    };
    ASSERT_TRUE(shownTexts(QStringLiteral("Inspectors")).contains(QStringLiteral("checks parts")));

    QList<AdminNode *> children;
    groups->mvGetChildren(children);
    AdminNode *group = nullptr;
    // Each child came with a reference. The first one named Inspectors is kept and released after
    // the rename; the others are released at once.
    for (AdminNode *child : std::as_const(children)) {
        if (!group && child->moGetName(AdminNode::ntTreeText) == QStringLiteral("Inspectors"))
            group = child;
        else
            child->mlRelease();
    }
    ASSERT_TRUE(group);
    // The handler runs inside the command below, when the dialog opens, so it has to be queued
    // first. It types the new name and presses the button with id 1, which accepts the dialog.
    prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &d) {
        auto *name = findControlAs<QLineEdit>(&d, 4001);
        ASSERT_TRUE(name);
        name->setText(QStringLiteral("INSPECTORS"));
        // QLineEdit sends textEdited only for typing, not for setText, so the test sends the
        // signal itself to stand for a user's edit.
        Q_EMIT name->textEdited(name->text());
        findControlAs<QPushButton>(&d, 1)->click();
    });
    EXPECT_EQ(group->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcCreatedRefreshParent)
        << "the tree refreshes the Groups list only for a rename";
    group->mlRelease();
    // Asking for the children again reads the group names anew. Both spellings are checked because
    // a rename that was taken for no change would leave the old one in place.
    const QStringList listed = treetest::childNames(groups);
    EXPECT_TRUE(listed.contains(QStringLiteral("INSPECTORS"))) << listed.join(u',').toStdString();
    EXPECT_FALSE(listed.contains(QStringLiteral("Inspectors")));

    // The import walk replaces the group with the file's description.
    ObjectFileItemTypeImp type;
    // Builds by hand the item that an import would hand over: kind, name, format version and the
    // packed group. The group in it has the name already in the vault and a different description,
    // so the import has to replace and not add.
    RefPtr<ObjectFileItem> item(new ObjectFileItem);
    item->m_kind = 1;
    item->m_name = QStringLiteral("INSPECTORS");
    item->m_version = peoplex::kUserGroupItemVersion;
    item->m_data = peoplex::goWriteGroupBlock(
        SpUmUserGroup(0, QStringLiteral("INSPECTORS"), Lst<unsigned>(), QStringLiteral("measures parts"), false));
    int options = 0;
    // The import runs in three steps that share the vault and the options: begin, one call per
    // item, end. The open view is looked at only after the end, and without being reloaded by the
    // test.
    type.mvBeginImport(vault);
    EXPECT_EQ(type.mhImportEx(item.get(), vault, &options), S_OK);
    EXPECT_EQ(type.mhEndImport(vault, &options), S_OK);
    const QStringList shown = shownTexts(QStringLiteral("INSPECTORS"));
    EXPECT_TRUE(shown.contains(QStringLiteral("measures parts"))) << shown.join(u'|').toStdString();
    // The view now shows what the vault holds, so the refresh must not count as an edit that waits
    // to be saved.
    EXPECT_FALSE(view->mbIsModified());
    view->mlRelease();
    groups->mlRelease();
}

// Sets up two deleted users, jane and blocked, and a new active jane. Restoring both has to fail
// for jane with one message and go through for blocked, with the save as a whole still reporting
// success.
TEST_F(PeoplexVault, ARestoreClashingWithAnActiveLoginIsSkippedAndTheRestSaved)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    prompter->clearRecords();
    deleteUser(vault, QStringLiteral("jane"));
    deleteUser(vault, QStringLiteral("blocked"));
    addUser(vault, QStringLiteral("jane"));
    Lst<SpUmUser *> all;
    ASSERT_EQ(users(vault)->mhGetUsers(all, false, 0, SpStr(), 0, 0), S_OK);
    Lst<SpUmUser *> list;
    // Both lists point to the same objects. The save takes entries out of the list it is given, so
    // the other list is kept whole and used at the end to release every user once.
    for (SpUmUser *user : all) {
        if (!user->mbIsActive()) {
            user->mvSetRestored(true);
            list.AddTail(user);
        } else {
            list.AddTail(user); // unchanged ones go as well
        }
    }
    prompter->pushAnswer(IDOK); // the refusal of the clashing restore
    SaveUsersWaitLogic save(vault, users(vault), long(vault->m_userId), QString(), list, 0, false, QString(), false);
    EXPECT_EQ(ghRunWaitLogic(&save, vault, nullptr), S_OK);
    ASSERT_EQ(prompter->records().size(), 1);
    // The logic works on the caller's list. It drops the unchanged users and the refused jane,
    // which leaves the one restore that was really carried out.
    EXPECT_EQ(list.GetCount(), 1); // only the restore of "blocked" reaches the data layer
    long id = 0;
    SpUser *lookup = vault->mpoGetSpMgr(1)->mpoGetSp<SpUser>();
    EXPECT_EQ(lookup->mhGetUserID(QStringLiteral("blocked"), id), S_OK);
    long count = 0;
    users(vault)->mhGetUsersCount(count, false);
    // With false the count is that of deleted users: two before the save, less blocked, leaves
    // one.
    EXPECT_EQ(count, 1); // the old jane stays deleted
    for (SpUmUser *u : all)
        u->Release();
}

TEST_F(PeoplexVault, SavingAnUnchangedListHandsTheDataLayerNothing)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    prompter->clearRecords();
    Lst<SpUmUser *> all;
    ASSERT_EQ(users(vault)->mhGetUsers(all, true, 0, SpStr(), 0, 0), S_OK);
    // The copy shares the pointers and takes no references of its own. Checking that it is not
    // empty matters, because the check after the save would otherwise pass with nothing to filter.
    Lst<SpUmUser *> list(all);
    ASSERT_FALSE(list.IsEmpty());
    SaveUsersWaitLogic save(vault, users(vault), long(vault->m_userId), QString(), list, 0, false, QString(), false);
    // None of the users carries a change mark, so the logic empties the list and still succeeds.
    // It is run directly here, without the wait runner used in the test above.
    EXPECT_EQ(save.miRun(), S_OK);
    EXPECT_TRUE(list.IsEmpty());
    for (SpUmUser *u : all)
        u->Release();
}

// Sets the check in column 3, saves and then checks twice: in the vault through a fresh read, and
// in the view through the reloaded row. Save is disabled before the change and enabled by it.
TEST_F(PeoplexVault, ARefuseLoginChangeSavedInTheViewIsStillSetAfterRefresh)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    prompter->clearRecords();
    AdminNodeUsers *node = listNode(vault, false);
    UsersViewDlg *view = viewOf(node);
    EXPECT_FALSE(view->mbIsStdCmdEnabled(AdminNode::scSave));
    UgItem *jane = rowNamed(view, QStringLiteral("jane"));
    ASSERT_TRUE(jane);
    jane->mvSetCheck(3, 1);
    EXPECT_TRUE(view->mbIsModified());
    EXPECT_TRUE(view->mbIsStdCmdEnabled(AdminNode::scSave));
    EXPECT_EQ(view->mhSave(nullptr), S_OK);
    EXPECT_FALSE(view->mbIsModified());
    EXPECT_TRUE(hasRefuse(vault, QStringLiteral("jane")));
    // The reloaded rows show it.
    UgItem *again = rowNamed(view, QStringLiteral("jane"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->miGetCheck(3), 1);
    EXPECT_TRUE(prompter->records().isEmpty());
    view->mlRelease();
    node->mlRelease();
}

// The two groups are first stored under different names, then one is renamed in the view so that
// the names differ in letter case only. The save has to treat that as a duplicate and write
// nothing.
TEST_F(PeoplexVault, TwoGroupsNamedDesignAndDesignRefuseTheSave)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    prompter->clearRecords();
    Lst<SpUmUserGroup *> groups;
    RefPtr<SpUmUserGroup> design(new SpUmUserGroup(0, QStringLiteral("Design"), Lst<unsigned>(), QString(), false));
    RefPtr<SpUmUserGroup> other(new SpUmUserGroup(0, QStringLiteral("Other"), Lst<unsigned>(), QString(), false));
    design->mvSetModifiedFlag(SpUmObj::New);
    other->mvSetModifiedFlag(SpUmObj::New);
    groups.AddTail(design.get());
    groups.AddTail(other.get());
    ASSERT_EQ(users(vault)->mhSaveGroups(long(vault->m_userId), groups), S_OK);

    AdminNodeUsers *node = listNode(vault, true);
    UsersViewDlg *view = viewOf(node);
    UgItem *row = rowNamed(view, QStringLiteral("Other"));
    ASSERT_TRUE(row);
    row->mpoGetGroup()->mvSetName(QStringLiteral("design"));
    EXPECT_TRUE(view->mbIsModified());
    prompter->pushAnswer(IDOK);
    // S_FALSE is a success code for the SUCCEEDED macro. A caller that wants to know whether the
    // view was really saved has to compare with S_OK or ask mbIsModified, which stays true here so
    // that the name can be corrected.
    EXPECT_EQ(view->mhSave(nullptr), S_FALSE);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_TRUE(prompter->records()[0].text.contains(QLatin1String("more than one group")));
    EXPECT_TRUE(view->mbIsModified());
    long id = 0;
    EXPECT_EQ(users(vault)->mhGetGroupID(QStringLiteral("Other"), id), S_OK); // nothing written
    view->mlRelease();
    node->mlRelease();
}

TEST_F(PeoplexVault, APasswordTheArchiveServerRefusesFailsTheSaveAndNamesTheUser)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    prompter->clearRecords();
    // The vault does not let the administration tool set passwords.
    ASSERT_EQ(daemon.state().setValues(kVault, {QStringLiteral("VaultOptions")}, {QStringLiteral("12")}), S_OK);
    AdminNodeUsers *node = listNode(vault, false);
    UsersViewDlg *view = viewOf(node);
    UgItem *jane = rowNamed(view, QStringLiteral("jane"));
    ASSERT_TRUE(jane);
    // The password is put on the user object behind the row, and the save of the view finds it
    // there. The server's refusal comes during that save, so both message answers are queued
    // before it.
    jane->mpoGetUser()->mvSetPassword(QStringLiteral("n3w-pw"));
    prompter->pushAnswer(IDOK); // the login type does not permit it
    prompter->pushAnswer(IDOK); // who was not updated
    // Passes when the save returns a failure code and also when it returns a success code but
    // leaves the view modified. What it rules out is a result that looks like a finished save. The
    // next check then requires the view to be modified in either case.
    EXPECT_FALSE(SUCCEEDED(view->mhSave(nullptr)) && !view->mbIsModified());
    EXPECT_TRUE(view->mbIsModified());
    ASSERT_EQ(prompter->records().size(), 2);
    EXPECT_TRUE(prompter->records()[1].text.contains(QLatin1String("jane")));
    view->mlRelease();
    node->mlRelease();
}

// The check takes the name and the id of the group that wants it. Alpha asked for with Alpha's id
// passes, so leaving the name as it is raises no clash; a free name such as Gamma passes too, and
// neither shows a message.
TEST_F(PeoplexVault, GroupNameCheckAcceptsTheGroupsOwnName)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    prompter->clearRecords();
    Lst<SpUmUserGroup *> groups;
    RefPtr<SpUmUserGroup> a(new SpUmUserGroup(0, QStringLiteral("Alpha"), Lst<unsigned>(), QString(), false));
    RefPtr<SpUmUserGroup> b(new SpUmUserGroup(0, QStringLiteral("Beta"), Lst<unsigned>(), QString(), false));
    a->mvSetModifiedFlag(SpUmObj::New);
    b->mvSetModifiedFlag(SpUmObj::New);
    groups.AddTail(a.get());
    groups.AddTail(b.get());
    ASSERT_EQ(users(vault)->mhSaveGroups(long(vault->m_userId), groups), S_OK);
    RefPtr<GroupInputVerifyerDb> check(new GroupInputVerifyerDb(vault->mpoGetSpMgr(1)));
    EXPECT_TRUE(check->mbCheck(QStringLiteral("Alpha"), a->mlGetID(), nullptr));
    EXPECT_TRUE(check->mbCheck(QStringLiteral("Gamma"), a->mlGetID(), nullptr));
    // An exact duplicate leads to a question, which is answered with No here; the differently
    // cased name further down gets a plain refusal with OK. Both make the check return false, but
    // the two prompts need different answers in the script.
    prompter->pushAnswer(IDNO);
    EXPECT_FALSE(check->mbCheck(QStringLiteral("Beta"), a->mlGetID(), nullptr));
    EXPECT_EQ(prompter->records().size(), 1);
    // A name that differs only in case is refused naming the group the
    // vault holds.
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    EXPECT_FALSE(check->mbCheck(QStringLiteral("bETA"), a->mlGetID(), nullptr));
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records()[0].text,
              QStringLiteral("The file vault already contains a group named 'Beta'. Please enter a unique name."));
}

// Runs the deletion twice on the same node: answered No, it changes nothing and returns cmcNone;
// answered Yes, the group is gone from the vault and from the node's children.
TEST_F(PeoplexVault, TheGroupNodeDeletesAfterItsQuestionAndKeepsTheUsers)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    Lst<SpUmUserGroup *> groups;
    RefPtr<SpUmUserGroup> design(new SpUmUserGroup(0, QStringLiteral("Design"), Lst<unsigned>(), QString(), false));
    design->mvSetModifiedFlag(SpUmObj::New);
    groups.AddTail(design.get());
    ASSERT_EQ(users(vault)->mhSaveGroups(long(vault->m_userId), groups), S_OK);
    AdminNodeUsers *node = listNode(vault, true);
    AdminNode *child = childNamed(node, QStringLiteral("Design"));
    ASSERT_TRUE(child);
    // The group node asks for right 1, the same right whose lack hides the Groups node.
    EXPECT_EQ(child->meGetSysPerm(), SysRightBit(1));
    auto *group = static_cast<AdminNodeGroup *>(child);
    prompter->pushAnswer(IDNO);
    EXPECT_EQ(group->meDelete(nullptr), AdminNode::cmcNone);
    long id = 0;
    EXPECT_EQ(users(vault)->mhGetGroupID(QStringLiteral("Design"), id), S_OK);
    prompter->pushAnswer(IDYES);
    EXPECT_EQ(group->meDelete(nullptr), AdminNode::cmcDeleted);
    EXPECT_NE(users(vault)->mhGetGroupID(QStringLiteral("Design"), id), S_OK);
    EXPECT_EQ(childNames(node), QStringList());
    long count = 0;
    users(vault)->mhGetUsersCount(count, true);
    // The three seeded users are still there: deleting a group does not delete users. The child
    // keeps the reference the test holds even after its group is gone, so it is still released
    // below.
    EXPECT_EQ(count, 3);
    child->mlRelease();
    node->mlRelease();
}

namespace {
// A directory that knows pictures by principal name.
class PictureDirectory : public vk::Directory
{
public:
    // The keys have to be in lower case, because the lookup lowers the principal name it is asked
    // for and an entry with capitals would not be found.
    QHash<QString, QByteArray> pictures;
    // The save under test asks this directory for pictures, so the other queries simply answer
    // that they are not implemented.
    HRESULT findGroups(const QString &, const GroupVisitor &) override { return E_NOTIMPL; }
    HRESULT groupMembers(const QString &, const QString &, const UserVisitor &) override { return E_NOTIMPL; }
    HRESULT allUsers(const QString &, const UserVisitor &) override { return E_NOTIMPL; }
    HRESULT user(const QString &, const QString &, const UserVisitor &) override { return E_NOTIMPL; }
    HRESULT lookupAccount(const QString &, QString &) override { return E_NOTIMPL; }
    HRESULT picture(const QString &principalName, QByteArray &bytes) override
    {
        // An unknown name gives empty bytes together with S_OK. A user without a picture is thus
        // an ordinary answer and not a failure, and that is the path kim takes below.
        bytes = pictures.value(principalName.toLower());
        return S_OK;
    }
};
} // namespace

TEST_F(PeoplexVault, WindowsUsersTakeTheirPicturesFromTheDirectoryOnSave)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    ASSERT_EQ(daemon.state().setValues(kVault, {QStringLiteral("VaultOptions")}, {QStringLiteral("15")}), S_OK);
    auto directory = std::make_shared<PictureDirectory>();
    directory->pictures.insert(QStringLiteral("ann@demo.example"), QByteArray("JPEG-ANN"));
    daemon.state().setDirectory(directory);

    Lst<SpUmUser *> list;
    // Holds a reference to both users in a fixed order, so they can be examined after the save
    // whatever it did to the plain list.
    QList<RefPtr<SpUmUser>> keep;
    for (const char *login : {"ann", "kim"}) {
        RefPtr<SpUmUser> user(new SpUmUser(0, QString::fromLatin1(login), QString(), QString(), QString(),
                                           Lst<unsigned>(), QString(), true));
        user->mvSetModifiedFlag(SpUmObj::New);
        user->mvSetUserType(2);
        user->mvSetUserPrincipalName(QString(QString::fromLatin1(login) + QStringLiteral("@demo.example")));
        // Both users start with an outdated picture. This lets the test tell replacing from
        // clearing: ann has to get a new one, and kim has to lose the old name and file id instead
        // of keeping them.
        user->mvSetPictureInfo(QStringLiteral("old.png"), 77, 1.0);
        keep.append(user);
        list.AddTail(user.get());
    }
    SaveUsersWaitLogic save(vault, users(vault), long(vault->m_userId), QString(), list, 0, true,
                            QStringLiteral("DEMO\\Admin"), false);
    ASSERT_EQ(save.miRun(), S_OK);

    SpStr name;
    long fileId = 0;
    double date = 0;
    keep[0]->moGetPictureInfo(name, fileId, date);
    EXPECT_EQ(QString(name), QStringLiteral("ann_demo_example.jpg"));
    EXPECT_GT(fileId, 0);
    EXPECT_EQ(QString(keep[0]->moGetSettingsVar(42)), QStringLiteral("ann_demo_example.jpg"));
    keep[1]->moGetPictureInfo(name, fileId, date);
    EXPECT_TRUE(QString(name).isEmpty()); // the directory has none for kim
    EXPECT_EQ(fileId, 0);

    // The stored picture comes back through the cache.
    keep[0]->moGetPictureInfo(name, fileId, date);
    RefPtr<UserPicAccessVault> access(new UserPicAccessVault);
    RefPtr<UserPicAccess::UpaInfo> info(new UserPicAccess::UpaInfo);
    info->fileName = name;
    info->fileId = int(fileId);
    info->fileDate = date;
    info->vault = vault;
    // A file left in the cache by an earlier run could satisfy the request by itself. Removing it
    // first makes the call fetch the picture from the vault; on success it returns 0 and has
    // filled in localPath.
    QFile::remove(UserPicAccessVault::moCachePath(vault->m_vaultName, name));
    ASSERT_EQ(access->mhGetPicture(info, false), 0);
    QFile cached(info->localPath);
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_EQ(cached.readAll(), QByteArray("JPEG-ANN"));
}

TEST_F(PeoplexVault, SettingsOfSeveralUsersShowOnlyAgreedValuesAndSaveOnlyEdits)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    SpSettings *store = vault->mpoGetSpMgr(1)->mpoGetSp<SpSettings>();
    long jane = 0, blocked = 0;
    SpUser *lookup = vault->mpoGetSpMgr(1)->mpoGetSp<SpUser>();
    ASSERT_EQ(lookup->mhGetUserID(QStringLiteral("jane"), jane), S_OK);
    ASSERT_EQ(lookup->mhGetUserID(QStringLiteral("blocked"), blocked), S_OK);
    // The two users differ in value 0, en against de, and agree in value 5. Loading both together
    // has to report the first as mixed and give the second as it is.
    SpSettingsData a, b;
    a.mvSetVar(0, QStringLiteral("en"));
    a.mvSetVar(5, QStringLiteral("same"));
    b.mvSetVar(0, QStringLiteral("de"));
    b.mvSetVar(5, QStringLiteral("same"));
    ASSERT_EQ(store->mhSetUserSettings(&jane, 1, a), S_OK);
    ASSERT_EQ(store->mhSetUserSettings(&blocked, 1, b), S_OK);

    ShowSettingsData data;
    ASSERT_TRUE(data.mbLoad(nullptr, vault->mpoGetSpMgr(1), 2, {jane, blocked}));
    EXPECT_TRUE(data.mbIsMixed(0));
    EXPECT_EQ(data.mbGetVal(5), QStringLiteral("same"));
    // Setting a value marks it as edited, and the save writes edited values alone. Value 7
    // therefore reaches both users, while value 0 stays en for jane and de for blocked; writing
    // everything back would have given both the same one.
    data.mvSetVal(7, QStringLiteral("new"));
    ASSERT_TRUE(data.mbSave(nullptr, vault->mpoGetSpMgr(1), {jane, blocked}, 2, kVault));
    SpSettingsData janeAfter, blockedAfter;
    ASSERT_EQ(store->mhGetUserSettings(jane, janeAfter, false), S_OK);
    ASSERT_EQ(store->mhGetUserSettings(blocked, blockedAfter, false), S_OK);
    EXPECT_EQ(janeAfter.moGetVar(7), QStringLiteral("new"));
    EXPECT_EQ(blockedAfter.moGetVar(7), QStringLiteral("new"));
    EXPECT_EQ(janeAfter.moGetVar(0), QStringLiteral("en")); // the mixed value stays each user's own
    EXPECT_EQ(blockedAfter.moGetVar(0), QStringLiteral("de"));

    // The dialog names every value it lists, shows the mixed one as such,
    // and hands back only the value typed into it.
    ShowSettingsData shown;
    ASSERT_TRUE(shown.mbLoad(nullptr, vault->mpoGetSpMgr(1), 2, {jane, blocked}));
    QStringList labels;
    QString language;
    // Both start with the value that fails its check, so a handler that never ran, or a table
    // without the wanted row, cannot pass unnoticed.
    bool allInView = false, readOnlyEdited = true;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dlg) {
        // The table is measured and edited in this handler, and both need a window that is really
        // shown: the viewport gets its height from the layout, and an editor counts below only if
        // it is visible.
        dlg.show();
        auto *table = dlg.findChild<QTableWidget *>(QStringLiteral("values"));
        ASSERT_TRUE(table);
        int rowsHeight = 0;
        for (int row = 0; row < table->rowCount(); ++row)
            rowsHeight += table->rowHeight(row);
        allInView = table->viewport()->height() >= rowsHeight;
        // F2 on a value opens its editor; Return puts the typed text in.
        auto editWithKeys = [&](int row, const QString &typed) {
            table->setFocus();
            table->setCurrentCell(row, 1);
            QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
            QApplication::sendEvent(table, &f2);
            // Qt's item views create the editor as a child of the viewport, so it is looked for
            // there and after the key event was handled.
            auto *editor = table->viewport()->findChild<QLineEdit *>();
            if (!editor || !editor->isVisible())
                return false;
            editor->selectAll();
            QKeyEvent text(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
            QApplication::sendEvent(editor, &text);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(editor, &enter);
            return true;
        };
        for (int row = 0; row < table->rowCount(); ++row) {
            labels << table->item(row, 0)->text();
            if (labels.last() == QStringLiteral("Language"))
                language = table->item(row, 1)->text();
            if (labels.last() == QStringLiteral("Presence note")) {
                EXPECT_TRUE(editWithKeys(row, QStringLiteral("Away until Monday")));
            }
            if (labels.last() == QStringLiteral("Website 1"))
                readOnlyEdited = editWithKeys(row, QStringLiteral("http://typed.example"));
        }
    });
    ASSERT_TRUE(gbShowSettings(nullptr, shown, true, 0, nullptr));
    EXPECT_TRUE(labels.contains(QStringLiteral("Presence note"))) << labels.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(allInView);
    EXPECT_FALSE(readOnlyEdited);
    // A label that is empty or starts with "Setting " would mean that a listed value has no name
    // of its own.
    for (const QString &label : std::as_const(labels))
        EXPECT_FALSE(label.isEmpty() || label.startsWith(QStringLiteral("Setting "))) << label.toStdString();
    EXPECT_EQ(language, QStringLiteral("(mixed)"));
    // The edit made in the dialog is now in the data object, where the presence note is value 36.
    // The language row was only read, so value 0 stays unedited and a save would leave each user's
    // own language alone.
    EXPECT_TRUE(shown.mbIsEdited(36));
    EXPECT_EQ(shown.mbGetVal(36), QStringLiteral("Away until Monday"));
    EXPECT_FALSE(shown.mbIsEdited(0));
}

// Filters by "smith", which occurs in the full name John Smith but not in the login js, so the
// search has to cover more than the login and ignore letter case. Clearing the box brings back all
// four rows: the three seeded users and js.
TEST_F(PeoplexVault, TheUsersViewAsTheAdministratorSeesIt)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    prompter->clearRecords();
    addUser(vault, QStringLiteral("js"), QStringLiteral("John Smith"));
    AdminNodeUsers *node = listNode(vault, false);
    UsersViewDlg *view = viewOf(node);
    QWidget frame;
    frame.resize(760, 360);
    QObject doc;
    QWidget *window = view->mhCreateWindow(frame, 760, 360, doc);
    ASSERT_TRUE(window);
    frame.show();
    auto *list = view->mpoGetWindow()->list();
    EXPECT_EQ(list->itemCount(), 4);
    // Filtering by a text found only in a full name.
    view->mpoGetWindow()->searchBox()->setText(QStringLiteral("smith"));
    EXPECT_EQ(list->itemCount(), 1);
    view->mpoGetWindow()->searchBox()->setText(QString());
    EXPECT_EQ(list->itemCount(), 4);
    const QString folder = QStringLiteral(HS_BUILD_DIR "/screenshots");
    // Saving an image does not create missing folders, so the folder is made first.
    QDir().mkpath(folder);
    EXPECT_TRUE(frame.grab().save(folder + QStringLiteral("/users-view.png")));
    view->mlRelease();
    node->mlRelease();
}

// A group's description of two lines shows whole in its row, on one line.
TEST_F(PeoplexVault, AGroupDescriptionOfTwoLinesShowsWholeInItsRow)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    Lst<SpUmUserGroup *> groups;
    RefPtr<SpUmUserGroup> checkers(new SpUmUserGroup(0, QStringLiteral("Checkers"), Lst<unsigned>(),
                                                     QStringLiteral("Checks drawings\nbefore release"), false));
    checkers->mvSetModifiedFlag(SpUmObj::New);
    groups.AddTail(checkers.get());
    ASSERT_EQ(users(vault)->mhSaveGroups(long(vault->m_userId), groups), S_OK);
    AdminNodeUsers *node = listNode(vault, true);
    UsersViewDlg *view = viewOf(node);
    QWidget frame;
    frame.resize(760, 300);
    QObject doc;
    ASSERT_TRUE(view->mhCreateWindow(frame, 760, 300, doc));
    frame.show();
    auto *list = view->mpoGetWindow()->list();
    QString shown;
    // Reads the texts from the list's model, as they are displayed, and not from the rows of the
    // view. The name is in column 0 and the description in column 2; the line break in the stored
    // text has to appear as a space.
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        if (list->model()->index(row, 0).data().toString() == QStringLiteral("Checkers"))
            shown = list->model()->index(row, 2).data().toString();
    }
    EXPECT_EQ(shown, QStringLiteral("Checks drawings before release"));
    const QString folder = QStringLiteral(HS_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(frame.grab().save(folder + QStringLiteral("/groups-view-description.png")));
    view->mlRelease();
    node->mlRelease();
}

// Cancels, through its own button, every fill progress of the users' read
// ("Users") that shows while it lives; counts them and whether each was the
// modal window. The click is posted when the dialog shows, so it comes with
// the first events the fill lets through, however fast the read is.
class CancelUsersRead : public QObject
{
public:
    // Takes over two things that are shared by the whole program, the fill's clock and the
    // application's event filter, for as long as the object lives. The tests therefore keep it in
    // a block of its own around the reads it should cancel.
    CancelUsersRead()
    {
        // The fill's clock jumps a second at each reading: the dialog shows
        // at the fill's first look.
        FillProgress::setClock([this] { return m_now += 1000; });
        qApp->installEventFilter(this);
    }
    ~CancelUsersRead() override
    {
        // Both have to be undone before the object goes: the clock function holds a pointer to it.
        // With an empty function set, later fills no longer run on the jumping clock.
        qApp->removeEventFilter(this);
        FillProgress::setClock({});
    }

    int cancelled = 0;
    // Starts true and turns false for good with the first dialog that was not the modal window. It
    // says something only together with a count above zero.
    bool modal = true;

protected:
    // Watches the events of the whole application but returns false in all cases, so none of them
    // is held back from its receiver.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = event->type() == QEvent::Show ? dynamic_cast<ProgressDialog *>(watched) : nullptr;
        if (dialog && dialog->windowTitle() == QStringLiteral("Users")) {
            // The dialog is the context object of the queued call, so Qt drops the call if the
            // dialog is destroyed before it is delivered.
            QMetaObject::invokeMethod(
                dialog,
                [this, dialog] {
                    auto *cancel = findControlAs<QPushButton>(dialog, ProgressDialog::IDC_PROGRESS_CANCEL);
                    // By the time the call arrives the dialog may have been hidden again; then
                    // nothing is clicked and nothing counted.
                    if (!dialog->isVisible() || !cancel)
                        return;
                    ++cancelled;
                    // Asked before the click, because the click may close the dialog and with it
                    // end its being the modal window.
                    modal = modal && QApplication::activeModalWidget() == dialog;
                    cancel->click();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    // In milliseconds. The first reading gives 1000, the next 2000, so two neighbouring readings
    // are a second apart however little time has really passed.
    std::int64_t m_now = 0;
};

// A read of the rows that runs longer than a moment shows its progress,
// modal, with Cancel. A cancelled opening opens no view, by the node's view
// or by its menu's Open, and shows no failure; opening the node again reads
// every user.
TEST_F(PeoplexVault, ACancelledReadOfTheUsersOpensNoViewAndOpeningAgainReadsThem)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    prompter->clearRecords();
    addUser(vault, QStringLiteral("js"), QStringLiteral("John Smith"));
    AdminNodeUsers *node = listNode(vault, false);
    {
        CancelUsersRead cancel;
        // The rows are read while the view is being made, so a cancelled read leaves no view to
        // return. The caller gets null and has nothing to release.
        EXPECT_EQ(node->mpoGetViewNode(), nullptr);
        EXPECT_EQ(cancel.cancelled, 1);
        EXPECT_TRUE(cancel.modal);
        AdminNode *created = nullptr;
        // The menu's Open goes through its own read, which is cancelled as well; the count of two
        // shows that the second attempt really read and did not reuse the first outcome.
        EXPECT_EQ(node->meOnCommand(nullptr, 4, &created), AdminNode::cmcNone) << "Open";
        EXPECT_EQ(created, nullptr);
        EXPECT_EQ(cancel.cancelled, 2);
    }
    EXPECT_TRUE(prompter->records().isEmpty()) << "a cancel is no failure";

    // The block above has ended, so the normal clock is back and nothing clicks Cancel. The same
    // node, cancelled twice, now delivers the complete list.
    UsersViewDlg *again = viewOf(node);
    ASSERT_TRUE(again);
    EXPECT_TRUE(rowNamed(again, QStringLiteral("js")));
    EXPECT_EQ(again->rows().size(), 4) << "the three seeded users and js";
    again->mlRelease();
    node->mlRelease();
}

// The users view filtered by its quick-search box: a user edited through
// the properties dialog a double click opens and saved with the shell's
// Save. The re-read rows show only what the box says, and the row under the
// mouse is the one a double click opens. A re-read after the save that the
// administrator cancels keeps the rows the view showed.
TEST_F(PeoplexVault, AfterASaveTheUsersViewShowsWhatItsFilterSaysAndACancelledReReadKeepsTheRows)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    prompter->clearRecords();
    addUser(vault, QStringLiteral("u054321"), QStringLiteral("Una Berg"));
    addUser(vault, QStringLiteral("js"), QStringLiteral("John Smith"));
    AdminNodeUsers *node = listNode(vault, false);
    UsersViewDlg *view = viewOf(node);
    ASSERT_TRUE(view);
    QWidget frame;
    frame.resize(760, 360);
    QObject doc;
    ASSERT_TRUE(view->mhCreateWindow(frame, 760, 360, doc));
    frame.show();
    UsersViewWindow *window = view->mpoGetWindow();
    VListCtrl *list = window->list();
    QTest::keyClicks(window->searchBox(), QStringLiteral("u054321"));
    ASSERT_EQ(list->itemCount(), 1);

    // A double click on the one row shown opens that user; its website is
    // typed into the dialog and OK pressed.
    const auto doubleClickFirstRow = [&](int answer, const QString &website) {
        QString title;
        prompter->pushModalAnswer(answer, [&](QDialog &d) {
            title = d.windowTitle();
            if (!website.isEmpty()) {
                findControlAs<QLineEdit>(&d, 4051)->setText(website);
                findControlAs<QPushButton>(&d, 1)->click();
            }
        });
        // The point is in viewport coordinates, so the click is sent to the viewport and not to
        // the list itself.
        const QPoint at = list->visualRect(list->model()->index(0, 1)).center();
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        return title;
    };
    EXPECT_TRUE(doubleClickFirstRow(QDialog::Accepted, QStringLiteral("https://example.org/una"))
                    .contains(QStringLiteral("u054321")));
    ASSERT_TRUE(view->mbIsModified());
    ASSERT_TRUE(view->mbIsStdCmdEnabled(AdminNode::scSave));
    // The save reads the rows again while the box still holds its text. The new rows have to pass
    // through the filter at once: one of them is shown, not all, and the box is left as it was.
    EXPECT_EQ(view->meOnStdCmd(AdminNode::scSave, window), AdminNode::cmcReload);
    EXPECT_FALSE(view->mbIsModified());
    EXPECT_EQ(window->searchBox()->text(), QStringLiteral("u054321"));
    EXPECT_EQ(list->itemCount(), 1) << "the re-read rows are filtered by the box's text";
    ASSERT_TRUE(list->shownRow(0));
    EXPECT_EQ(static_cast<UgItem *>(list->shownRow(0))->moText(0), QStringLiteral("u054321"));
    // The row drawn first and the row the click resolves to have to be the same user after the
    // reload. Were the click resolved against the unfiltered rows, it could open another user,
    // such as Admin.
    const QString opened = doubleClickFirstRow(QDialog::Rejected, QString());
    EXPECT_TRUE(opened.contains(QStringLiteral("u054321"))) << opened.toStdString();
    EXPECT_FALSE(opened.contains(QStringLiteral("Admin"))) << opened.toStdString();

    // The box cleared: every user; a change saved, then its re-read cancelled.
    window->searchBox()->clear();
    ASSERT_EQ(list->itemCount(), 5) << "the three seeded users, u054321 and js";
    UgItem *jane = rowNamed(view, QStringLiteral("jane"));
    ASSERT_TRUE(jane);
    ASSERT_EQ(view->rows().size(), 5);
    // The list's order of shown rows need not be that of view->rows(), so the position is found by
    // comparing row pointers. A result of -1 is caught before it is used to place the click.
    const int janeAt = [&] {
        for (int i = 0; i < list->itemCount(); ++i) {
            if (list->shownRow(i) == jane)
                return i;
        }
        return -1;
    }();
    ASSERT_GE(janeAt, 0);
    // The "Refuse login" check, clicked.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->cellIconRect(janeAt, 3).center());
    ASSERT_TRUE(view->mbIsModified());
    prompter->clearRecords(); // the dialogs run above
    {
        // Covers the save together with the re-read that follows it. The count of one shows that
        // the progress of the re-read was cancelled, and the stored right below shows that the
        // save had been done by then.
        CancelUsersRead cancel;
        EXPECT_EQ(view->meOnStdCmd(AdminNode::scSave, window), AdminNode::cmcReload);
        EXPECT_EQ(cancel.cancelled, 1);
    }
    EXPECT_TRUE(hasRefuse(vault, QStringLiteral("jane"))) << "the save itself was done";
    EXPECT_EQ(view->rows().size(), 5) << "the rows shown are kept";
    EXPECT_EQ(list->itemCount(), 5);
    // The same pointer as before: the old rows were kept and not replaced by equal ones. They
    // already show the saved change, which is why the view no longer counts as modified.
    EXPECT_EQ(rowNamed(view, QStringLiteral("jane")), jane);
    EXPECT_FALSE(view->mbIsModified());
    EXPECT_TRUE(messages(*prompter).isEmpty())
        << "a cancel is no failure: " << messages(*prompter).join(QLatin1Char('|')).toStdString();
    view->mlRelease();
    node->mlRelease();
}

// The quick search after an edit: a full name changed in the properties
// dialog a double click opens is found by its new text and no longer by its
// old one, and rows sorted by full name stay so through the filter.
TEST_F(PeoplexVault, TheQuickSearchFindsAFullNameJustEditedInTheDialog)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    prompter->clearRecords();
    addUser(vault, QStringLiteral("u054321"), QStringLiteral("Una Berg"));
    addUser(vault, QStringLiteral("js"), QStringLiteral("John Smith"));
    AdminNodeUsers *node = listNode(vault, false);
    UsersViewDlg *view = viewOf(node);
    ASSERT_TRUE(view);
    QWidget frame;
    frame.resize(760, 360);
    QObject doc;
    ASSERT_TRUE(view->mhCreateWindow(frame, 760, 360, doc));
    frame.show();
    UsersViewWindow *window = view->mpoGetWindow();
    VListCtrl *list = window->list();
    QTest::keyClicks(window->searchBox(), QStringLiteral("SMITH"));
    ASSERT_EQ(list->itemCount(), 1);

    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        // Control 4004 holds the full name. The edit changes the row in memory and nothing is
        // saved in this test, so the search has to work on the edited text and not on what the
        // vault holds.
        findControlAs<QLineEdit>(&d, 4004)->setText(QStringLiteral("John Carpenter"));
        findControlAs<QPushButton>(&d, 1)->click();
    });
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 1)).center());
    ASSERT_TRUE(view->mbIsModified());
    EXPECT_EQ(list->itemCount(), 1) << "the box's text is applied again only when it changes";
    window->searchBox()->setText(QStringLiteral("carpenter"));
    ASSERT_EQ(list->itemCount(), 1);
    // The new text finds js, and "smith" afterwards finds nobody. Together they show that the text
    // the filter searches was replaced and not merely extended.
    EXPECT_EQ(static_cast<UgItem *>(list->shownRow(0))->moText(0), QStringLiteral("js"));
    window->searchBox()->setText(QStringLiteral("smith"));
    EXPECT_EQ(list->itemCount(), 0);

    // By full name, then filtered: the rows shown are those holding the
    // text, in the order of their full names.
    list->mvSortByColumn(2);
    window->searchBox()->setText(QStringLiteral("N"));
    QStringList expected;
    // Works out the expected rows independently of the list, from all rows of the view: a match in
    // the login or in the full name counts. The edited js belongs here by its full name John
    // Carpenter alone, as its login has no n.
    for (UgItem *row : view->rows()) {
        if (row->moText(0).contains(QLatin1Char('n'), Qt::CaseInsensitive)
            || row->moText(1).contains(QLatin1Char('n'), Qt::CaseInsensitive))
            expected << row->moText(1);
    }
    // The comparison ignores letter case, like the filter above. The sort is stable, so rows with
    // equal full names keep the order they have in the view.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QStringList shown;
    for (int i = 0; i < list->itemCount(); ++i)
        shown << static_cast<UgItem *>(list->shownRow(i))->moText(1);
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(shown.contains(QStringLiteral("John Carpenter")));
    view->mlRelease();
    node->mlRelease();
}

} // namespace

namespace {

// The same saves on a private PostgreSQL server (no archive server: the
// vault context holds only the two data-access managers).
TEST(PeoplexPostgres, RowEditsAndDeletionsAreSavedAndReadBack)
{
    // Without an installed server the test is skipped and not failed.
    if (querion::test::PgServer::binFolder().isEmpty())
        GTEST_SKIP() << "PostgreSQL is not installed";
    // Declared before the vault, so the local vault reference is dropped first when the test ends,
    // and the server stops after it.
    querion::test::PgServer pg;
    QString error;
    ASSERT_TRUE(pg.start(error)) << error.toStdString();
    RefPtr<VaultInfo> vault = querion::test::pgVault(pg.serverText(), QStringLiteral("PgDemo"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    // No login fills in the rights here, so right 1 is added by hand. Without that right the Users
    // node lists just the user's own entry, and ann and bob would be missing from the view.
    vault->m_rights.AddTail(1);
    SpUserMgr *users = vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>();
    Lst<SpUmUser *> fresh;
    for (const char *name : {"ann", "bob"}) {
        auto *u = new SpUmUser(0, QString::fromLatin1(name), QString(), QString(), QString(), Lst<unsigned>(),
                               QString(), true);
        // Created with plain new, so the reference is taken here and given back in the loop after
        // the save.
        u->AddRef();
        u->mvSetModifiedFlag(SpUmObj::New);
        fresh.AddTail(u);
    }
    ASSERT_EQ(users->mhSaveUsers(2, SpStr(), fresh), S_OK);
    for (SpUmUser *u : fresh)
        u->Release();

    alertpane::ScriptedScope prompter;
    auto *node = new AdminNodeUsers;
    node->mlAddRef();
    ASSERT_TRUE(node->mbInit(vault.get(), false));
    auto *view = static_cast<UsersViewDlg *>(node->mpoGetViewNode());
    UgItem *ann = nullptr;
    UgItem *bob = nullptr;
    for (UgItem *row : view->rows()) {
        if (row->moText(0) == QLatin1String("ann"))
            ann = row;
        if (row->moText(0) == QLatin1String("bob"))
            bob = row;
    }
    ASSERT_TRUE(ann && bob);
    // One row is edited and another deleted, and a single save has to carry both kinds of change
    // without showing a message.
    ann->mvSetCheck(3, 1);
    bob->mvSetDeleted();
    EXPECT_EQ(view->mhSave(nullptr), S_OK);
    EXPECT_TRUE(prompter->records().isEmpty());
    Lst<SpUmUser *> back;
    // Reads ann back from the server and not from the view, so the stored right is what is
    // checked.
    ASSERT_EQ(users->mhGetUsers(back, true, 0, QStringLiteral("ann"), 0, 0), S_OK);
    ASSERT_EQ(back.GetCount(), 1);
    EXPECT_TRUE(back.GetHead()->mbHasSystemPermission(0x8000000));
    for (SpUmUser *u : back)
        u->Release();
    long deleted = 0;
    users->mhGetUsersCount(deleted, false);
    // With false the deleted users are counted. It is one, bob: his row was marked as deleted in
    // the view and the save passed that on.
    EXPECT_EQ(deleted, 1);
    view->mlRelease();
    node->mlRelease();
}

} // namespace
