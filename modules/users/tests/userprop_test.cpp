// The rules of the user property dialog without its widgets, over the shared
// vault fixture: the page table, the system permission states over several
// users and their transfer, whether a password may be set, the
// "Permissions per File" choice, and reading the administrator's rights again.

#include "modules/users/changepassworddlg.h"
#include "modules/users/generaluserdlg.h"
#include "modules/users/nodes.h"
#include "modules/users/savelogic.h"
#include "modules/users/tests/usertest.h"
#include "modules/users/ugitem.h"
#include "modules/users/userpics.h"
#include "modules/users/userpicture.h"
#include "modules/users/userpropdlg.h"
#include "modules/users/userpropmodel.h"
#include "modules/users/whereused.h"
#include "platform/registry.h"
#include "shared/infra/vaultloginsettings.h"

#include "controls/dpihelper.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spdocument.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/vaultkeeper/vkstate.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"
#include "shared/ui/vlistctrl.h"
#include "testsupport/fakeadminservices.h"
#include "testsupport/lumobars.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"
#include "testsupport/widgetchecks.h"

#include "platform/hresult_codes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <pwd.h>
#include <unistd.h>

using namespace treetest;

namespace {

using peoplextest::clickRow;
using peoplextest::kEditable;

// Runs the user property dialog, its model and the user node commands against a logged-in test
// vault, and checks the outcome mainly in records read back from it. Helpers create users through
// the user manager, wrap their records in rows and query them again. Dialogs and message boxes are
// scripted: a test queues answers on the prompter, a callback queued with a modal answer acts on
// the open dialog, and the recorded messages are checked afterwards. An answer must be queued
// before the step that opens its box. Tests share the fixture's vault, prompter and row list, and
// two derived fixtures swap the server conditions underneath.
class UserPropVault : public TreeWorld
{
protected:
    void SetUp() override
    {
        // The suite-level step is called here by hand as well, ahead of the per-test step, so both
        // have run in this order before the vault login below uses the world.
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
        vault = loggedInVault(*prompter);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // vault without a null check of their own.
        ASSERT_TRUE(vault);
        // The login may have left records behind. Tests read records()[0] or expect an empty list,
        // so they have to start with none.
        prompter->clearRecords();
    }
    void TearDown() override
    {
        // Gives back the one reference that row() took for each item. This happens before the base
        // tears down, because the items hold the vault pointer set on them.
        for (UgItem *row : std::as_const(rows))
            row->Release();
        rows.clear();
        TreeWorld::TearDown();
    }

    // Looks the manager up on each call instead of keeping it, so the helpers follow the vault
    // member when a test points it at another login.
    SpUserMgr *users() { return vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>(); }

    // Saves a new user through the manager and returns its id. The record starts with id 0 and the
    // New flag; the id is read from the same object after the save, so it is the save that fills
    // it in. The rights list is stored as given. A failed save is reported but does not stop the
    // test, which is why callers that depend on the id check that it is above 0.
    long addUser(const QString &login, const Lst<unsigned> &rights = {})
    {
        RefPtr<SpUmUser> user(new SpUmUser(0, login, QString(), QString(), QString(), rights, QString(), true));
        user->mvSetModifiedFlag(SpUmObj::New);
        // The list holds plain pointers. The RefPtr above keeps the record alive during the save
        // and for reading the id afterwards.
        Lst<SpUmUser *> list;
        list.AddTail(user.get());
        EXPECT_EQ(users()->mhSaveUsers(long(vault->m_userId), SpStr(), list), S_OK);
        return user->mlGetID();
    }
    // Works as addUser does, for a group without rights or members. The returned id is what the
    // file visibility tests expect to find in a user's stored group list.
    long addGroup(const QString &name)
    {
        RefPtr<SpUmUserGroup> group(new SpUmUserGroup(0, name, Lst<unsigned>(), QString(), false));
        group->mvSetModifiedFlag(SpUmObj::New);
        Lst<SpUmUserGroup *> list;
        list.AddTail(group.get());
        EXPECT_EQ(users()->mhSaveGroups(long(vault->m_userId), list), S_OK);
        return group->mlGetID();
    }
    // A row over the vault's record of the login, as a user list holds it.
    UgItem *row(const QString &login)
    {
        Lst<SpUmUser *> found;
        EXPECT_EQ(users()->mhGetUsers(found, true, 0, login, 0, 0), S_OK);
        // Exactly one record has to match. For no match or several the result is null, and the
        // callers use the item without checking, so they pass logins that exist once.
        if (found.GetCount() != 1)
            return nullptr;
        auto *item = new UgItem(found.GetHead(), true);
        // This reference belongs to the rows list and is given back in TearDown, so a test can
        // drop its pointer without releasing anything.
        item->AddRef();
        item->mvSetDb(vault);
        // The query handed out a reference of its own. It is given up only after the item was
        // built over the record, since the tests go on using the record through the item.
        found.GetHead()->Release();
        rows.append(item);
        return item;
    }
    // Queries the vault again, so a test sees what was stored and not the object it edited. The
    // RefPtr takes its reference before the loop releases those of the list. An unknown login
    // gives a null pointer, which tests use as proof that a user is gone.
    RefPtr<SpUmUser> reread(const QString &login)
    {
        Lst<SpUmUser *> found;
        EXPECT_EQ(users()->mhGetUsers(found, true, 0, login, 0, 0), S_OK);
        RefPtr<SpUmUser> user(found.IsEmpty() ? nullptr : found.GetHead());
        for (SpUmUser *u : found)
            u->Release();
        return user;
    }
    // Stores the records behind the rows in one job, as a list of several users is saved together.
    // The plain pointers stay valid because the items hold the records. The ASSERT leaves only
    // this helper: the calling test goes on after a failed save and fails at its later checks too.
    void save(const QList<UgItem *> &items)
    {
        Lst<SpUmUser *> list;
        for (UgItem *item : items)
            list.AddTail(item->mpoGetUser().get());
        SaveUsersWaitLogic job(vault, users(), long(vault->m_userId), QString(), list, 0, false, QString(), false);
        ASSERT_EQ(ghRunWaitLogic(&job, vault, nullptr), S_OK);
    }
    // Copies into a QList so that EXPECT_EQ can compare and print the values. The order is kept,
    // so an expected list has to name the ids in stored order.
    static QList<long> asList(const Lst<long> &l)
    {
        QList<long> out;
        for (long v : l)
            out.append(v);
        return out;
    }

    // A member and not a test body, so that the fixture with another database can run the same
    // steps on its own vault.
    void longerStoredTextsStayWhole();

    alertpane::ScriptedScope prompter;
    // Not owned by the fixture, which never deletes it. The helpers read it on each call, so a
    // test that logs in again assigns the new vault here before using them.
    VaultInfo *vault = nullptr;
    // One reference per entry, taken in row() and released in TearDown.
    QList<UgItem *> rows;
};

// Builds a list with one entry per right. The values are kept apart and not combined into a mask:
// {1, 4096} gives two entries.
Lst<unsigned> rightsOf(std::initializer_list<unsigned> values)
{
    Lst<unsigned> out;
    for (unsigned v : values)
        out.AddTail(v);
    return out;
}

TEST_F(UserPropVault, ThePageTableHasItsGapsNamesAndHelpTopics)
{
    UserPropModel model({row(QStringLiteral("jane"))}, vault, kEditable, false);
    // The index into this table is not the page id. The entries at 2 and 8 are gaps with id -1, so
    // ids fall behind the index after each gap: index 3 has one gap before it and id 2, index 17
    // has two and id 15.
    auto &pages = model.pages();
    EXPECT_EQ(pages[0].name, QStringLiteral("General Properties"));
    EXPECT_EQ(pages[3].pageId, 2);
    EXPECT_EQ(pages[3].ctrlIds, (QList<int> {4011, 4060}));
    EXPECT_EQ(pages[7].name, QStringLiteral("Permissions per File"));
    EXPECT_EQ(pages[17].pageId, 15);
    for (int gap : {2, 8}) {
        EXPECT_EQ(pages[std::size_t(gap)].pageId, -1);
        EXPECT_TRUE(pages[std::size_t(gap)].name.isEmpty());
        EXPECT_TRUE(UserPropModel::soHelpTopic(gap, 0).isEmpty());
    }
    // 15 is the last known page id and 16 the first unknown one, so the two checks pin the upper
    // edge of the range.
    EXPECT_FALSE(ItemPropModel::sbIsKnownPageId(16));
    EXPECT_TRUE(ItemPropModel::sbIsKnownPageId(15));
    // The topic depends on both arguments: index 4 has one for 1 and none for 2, where an empty
    // string stands for no topic.
    EXPECT_EQ(UserPropModel::soHelpTopic(4, 1), QStringLiteral("AssignedFolderPermission"));
    EXPECT_TRUE(UserPropModel::soHelpTopic(4, 2).isEmpty());
    // Without automation mode the link names stay empty.
    EXPECT_EQ(model.categoryNames(), QStringList(16, QString()));
}

TEST_F(UserPropVault, TwoUsersShowMixedStatesAndOnlyClickedRowsChangeThem)
{
    // The two lists overlap in one right only. 4096 is held by both, 1, 128 and 2048 by ann alone
    // and 4 by bob alone, which gives the model shared, mixed and absent rights at once.
    const long a = addUser(QStringLiteral("ann"), rightsOf({1, 4096, 128, 2048}));
    const long b = addUser(QStringLiteral("bob"), rightsOf({4, 4096}));
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    UgItem *ann = row(QStringLiteral("ann"));
    UgItem *bob = row(QStringLiteral("bob"));
    UserPropModel model({ann, bob}, vault, kEditable, true);
    EXPECT_FALSE(model.mbMaySetPassword()); // two users
    EXPECT_EQ(model.moCommandLinks(model.mbMaySetPassword(), true), QList<int> {peoplex::kLinkSettings});
    // Fills the rows from both records. State 1 means that both users hold the right (4096), 2
    // that just one does (1 and 4), and 0 that neither does (8). 2048 has no row at all although
    // ann holds it, so the model must carry such a right along without showing it.
    model.mvReadSystemStates();
    EXPECT_EQ(model.mpoSysRow(1)->miGetState(), 2);
    EXPECT_EQ(model.mpoSysRow(4)->miGetState(), 2);
    EXPECT_EQ(model.mpoSysRow(4096)->miGetState(), 1);
    EXPECT_EQ(model.mpoSysRow(8)->miGetState(), 0);
    EXPECT_EQ(model.mpoSysRow(2048), nullptr);

    // Having a row and being listed are different things: 4096 has a row with state 1 above, yet
    // it is left out of the list. Whether 128 is listed depends on the web client setting passed
    // in.
    const QList<SysPermRow *> listed = model.moListedSysRows(peoplex::gbUseWebClient());
    EXPECT_EQ(listed.size(), 38); // without 4096 and (no "UseWebClient") 128
    for (SysPermRow *r : listed) {
        EXPECT_NE(r->miGetPermission(), 4096);
        EXPECT_NE(r->miGetPermission(), 128);
    }

    // Grant 8 to both; row 1 and row 4 stay mixed and untouched.
    model.mpoSysRow(8)->mvSetCheck(0, 1);
    // Writes the row states into both records in memory; the save that follows brings them to the
    // vault. Rows still in state 2 must leave each user's own right as it is.
    model.mvTransfer();
    save({ann, bob});
    const RefPtr<SpUmUser> annAfter = reread(QStringLiteral("ann"));
    const RefPtr<SpUmUser> bobAfter = reread(QStringLiteral("bob"));
    // 8 was granted by the click. 1 comes from a mixed row nobody touched, 4096 and 128 from rows
    // that are not listed, and 2048 from a right without a row. If the transfer rebuilt the rights
    // from the listed rows alone, the last three would be lost here.
    for (unsigned v : {1u, 8u, 4096u, 128u, 2048u})
        EXPECT_TRUE(annAfter->mbHasSystemPermission(v)) << v;
    EXPECT_FALSE(annAfter->mbHasSystemPermission(4));
    for (unsigned v : {4u, 8u, 4096u})
        EXPECT_TRUE(bobAfter->mbHasSystemPermission(v)) << v;
    EXPECT_FALSE(bobAfter->mbHasSystemPermission(1));
}

TEST_F(UserPropVault, OneUsersHiddenRightsAreWrittenBackUnchanged)
{
    // Two of the three rights are ones the list leaves out, 4096 and 128. 16 is the one the test
    // takes away, to show that a real change does not disturb the other two.
    addUser(QStringLiteral("ann"), rightsOf({4096, 128, 16}));
    UgItem *ann = row(QStringLiteral("ann"));
    UserPropModel model({ann}, vault, kEditable, false);
    model.mvReadSystemStates();
    EXPECT_EQ(model.mpoSysRow(4096)->miGetState(), 1);
    EXPECT_EQ(model.mpoSysRow(128)->miGetState(), 1);
    model.mpoSysRow(16)->mvSetCheck(0, 0);
    Lst<unsigned> granted, revoked;
    // Splits the rows by their present state and not by what changed: 4096 lands in granted
    // although it was held from the start, and 16 in revoked after its check was cleared.
    model.mvSplitWarnOps(granted, revoked);
    EXPECT_TRUE(granted.Find(4096));
    EXPECT_TRUE(revoked.Find(16));
    model.mvTransfer();
    save({ann});
    const RefPtr<SpUmUser> after = reread(QStringLiteral("ann"));
    EXPECT_TRUE(after->mbHasSystemPermission(4096));
    EXPECT_TRUE(after->mbHasSystemPermission(128));
    EXPECT_FALSE(after->mbHasSystemPermission(16));
}

TEST_F(UserPropVault, APasswordMayBeSetOnlyForOneEditableArchiveServerLogin)
{
    // The user record and the login on the archive server are kept separately. The vault gets the
    // user here, and the next line registers the same name as a Windows login on the server.
    addUser(QStringLiteral("CORP\\win"));
    ASSERT_EQ(daemon.state().addWindowsLogin(kVault, QStringLiteral("CORP\\win"), 0), S_OK);
    struct Case
    {
        const char *name;
        QString login;
        int flags;
        QString options; // empty: the vault's default (option bit 3 set, login creation on)
        bool may;
    };
    // The option values are read as bits. 14 is binary 1110; 6 is 0110, which clears bit 3 and
    // lets even the Windows login have a password; 12 is 1100, which clears bit 1 and so turns
    // login creation off for jane.
    const Case cases[] = {
        {"archive-server login", QStringLiteral("jane"), kEditable, QString(), true},
        {"read-only dialog", QStringLiteral("jane"), 0, QString(), false},
        {"Windows login with option bit 3", QStringLiteral("CORP\\win"), kEditable, QString(), false},
        {"Windows login without option bit 3", QStringLiteral("CORP\\win"), kEditable, QStringLiteral("6"), true},
        {"login creation off", QStringLiteral("jane"), kEditable, QStringLiteral("12"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The options stay on the server from one case to the next, so the default of 14 is
        // written out too. The model is built after this, so that it meets the case's value.
        ASSERT_EQ(daemon.state().setValues(kVault, {QStringLiteral("VaultOptions")},
                                           {c.options.isEmpty() ? QStringLiteral("14") : c.options}),
                  S_OK);
        UserPropModel model({row(c.login)}, vault, c.flags, true);
        EXPECT_EQ(model.mbMaySetPassword(), c.may);
        // The command link has to follow the verdict: the Set Password link is there exactly when
        // a password may be set.
        EXPECT_EQ(model.moCommandLinks(model.mbMaySetPassword(), true).contains(peoplex::kLinkSetPassword), c.may);
    }
    // The same user and flags as the first case, which was allowed, but without a vault. The
    // answer has to be no, since there is no server to ask.
    UserPropModel noVault({row(QStringLiteral("jane"))}, nullptr, kEditable, true);
    EXPECT_FALSE(noVault.mbMaySetPassword());
}

TEST_F(UserPropVault, SettingAPasswordMakesTheUserAnArchiveServerLogin)
{
    UgItem *jane = row(QStringLiteral("jane"));
    // jane is moved to type 2 first, so that the later change to type 1 can be seen.
    jane->mpoGetUser()->mvSetUserType(2, false);
    UserPropModel model({jane}, vault, kEditable, true);
    // A transfer with no password chosen must leave both the new-password mark and the login type
    // alone. Otherwise pressing OK after an unrelated edit would turn the login into another kind.
    model.mvTransfer();
    EXPECT_FALSE(jane->mpoGetUser()->mbGetNewPassword()); // nothing before a password was chosen
    EXPECT_EQ(jane->mpoGetUser()->mlGetUserType(), 2);
    model.mvSetNewPassword(QStringLiteral("n3w-secret"));
    // After this second transfer the record carries the password text and its mark, and the type
    // has gone from 2 to 1.
    model.mvTransfer();
    EXPECT_TRUE(jane->mpoGetUser()->mbGetNewPassword());
    EXPECT_EQ(QString(jane->mpoGetUser()->moGetPassword()), QStringLiteral("n3w-secret"));
    EXPECT_EQ(jane->mpoGetUser()->mlGetUserType(), 1);
}

TEST_F(UserPropVault, FileVisibilityChoicesAreStoredAndReadBack)
{
    // The rows are sorted by name, so Design is row 0 and Sales row 1 below. The id returned here
    // is the one that has to come back from the vault.
    const long design = addGroup(QStringLiteral("Design"));
    addGroup(QStringLiteral("Sales"));
    UgItem *jane = row(QStringLiteral("jane"));
    {
        UserPropModel model({jane}, vault, kEditable, false);
        ASSERT_EQ(model.mhLoadFileVisibility(), S_OK);
        EXPECT_FALSE(model.mbFileRestricted());
        // One row per group, and for a user without a restriction the rows are drawn as a disabled
        // list.
        ASSERT_EQ(model.fileRows().size(), 2);
        EXPECT_EQ(model.fileRows()[0]->miGetImage(0), rightsrows::imgCheckDisabledNo); // 4053: disabled list
        // One model is transferred three times with different choices. The id list doubles as the
        // store for the choice: {1} stands for restricted with no group checked, {-1} for
        // unrestricted, and otherwise it holds the ids of the checked groups.
        model.mvSetFileRestricted(true); // 4054 with no group checked
        model.mvTransfer();
        EXPECT_EQ(asList(jane->mpoGetUser()->moGetDefaultFileGroups()), QList<long> {1});
        model.mvSetFileRestricted(false); // 4053
        model.mvTransfer();
        EXPECT_EQ(asList(jane->mpoGetUser()->moGetDefaultFileGroups()), QList<long> {-1});
        model.mvSetFileRestricted(true);
        model.fileRows()[0]->mvSetCheck(0, 1); // Design (rows by name)
        model.mvTransfer();
        save({jane});
    }
    bool restricted = false;
    Lst<long> ids;
    Lst<SpDocGroupInfo *> all;
    // Asks the document manager directly, so the stored choice is checked without going through
    // the model that wrote it.
    SpDocument *docs = vault->mpoGetSpMgr(1)->mpoGetSp<SpDocument>();
    ASSERT_EQ(docs->mhGetDefaultFilePermissions(jane->mpoGetUser()->mlGetID(), restricted, ids, all), S_OK);
    // The call fills this list with heap objects that the caller has to delete. Taking each entry
    // off as it is deleted leaves no dangling pointers behind.
    while (!all.IsEmpty())
        delete all.RemoveHead();
    EXPECT_TRUE(restricted);
    EXPECT_EQ(asList(ids), QList<long> {design});

    // Reopened: the saved choice shows.
    UserPropModel again({row(QStringLiteral("jane"))}, vault, kEditable, false);
    // The model is built on a new row, so the checks show what the vault holds and not the record
    // edited above.
    ASSERT_EQ(again.mhLoadFileVisibility(), S_OK);
    EXPECT_TRUE(again.mbFileRestricted());
    EXPECT_EQ(again.fileRows()[0]->meGetCheckState(), CheckState_Granted);
    EXPECT_EQ(again.fileRows()[1]->meGetCheckState(), CheckState_NotGranted);
}

TEST_F(UserPropVault, AMixedFileVisibilityRowCountsAsCheckedForEveryUser)
{
    const long design = addGroup(QStringLiteral("Design"));
    const long sales = addGroup(QStringLiteral("Sales"));
    addUser(QStringLiteral("ann"));
    addUser(QStringLiteral("bob"));
    UgItem *ann = row(QStringLiteral("ann"));
    UgItem *bob = row(QStringLiteral("bob"));
    // ann gets Design alone and bob gets both groups, so Design is shared and Sales is mixed. The
    // lists are filled in id order because the later comparison depends on the order.
    Lst<long> onlyDesign, both;
    onlyDesign.AddTail(design);
    both.AddTail(design);
    both.AddTail(sales);
    ann->mpoGetUser()->mvSetDefaultFileGroups(onlyDesign);
    bob->mpoGetUser()->mvSetDefaultFileGroups(both);
    save({ann, bob});

    // New rows over the saved records, so the model works on what the vault returns for the
    // groups.
    UgItem *ann2 = row(QStringLiteral("ann"));
    UgItem *bob2 = row(QStringLiteral("bob"));
    UserPropModel model({ann2, bob2}, vault, kEditable, false);
    ASSERT_EQ(model.mhLoadFileVisibility(), S_OK);
    EXPECT_TRUE(model.mbFileRestricted());
    ASSERT_EQ(model.fileRows().size(), 2);
    EXPECT_EQ(model.fileRows()[0]->meGetCheckState(), CheckState_Granted); // Design: both
    EXPECT_EQ(model.fileRows()[1]->meGetCheckState(), CheckState_Mixed); // Sales: bob only
    // Nothing was clicked, yet the transfer gives both users both groups: the mixed Sales row
    // counts as checked and ann gains it. This differs from the system permissions, where a mixed
    // row leaves each user's own value in place.
    model.mvTransfer();
    EXPECT_EQ(asList(ann2->mpoGetUser()->moGetDefaultFileGroups()), (QList<long> {design, sales}));
    EXPECT_EQ(asList(bob2->mpoGetUser()->moGetDefaultFileGroups()), (QList<long> {design, sales}));
}

TEST_F(UserPropVault, ReadingTheRightsAgainGoesThroughTheProgramAndAFailureEmptiesThem)
{
    // The services object lives on the stack and is registered by its address. It has to be
    // unregistered before the test returns, or the program would be left with a pointer to a dead
    // object.
    FakeAdminServices services;
    hs::setAdminServices(&services);
    // The rights must be there beforehand, or the empty list after the failure would prove
    // nothing.
    ASSERT_FALSE(vault->m_rights.IsEmpty());
    peoplex::gvReadSystemRights(vault);
    EXPECT_EQ(services.reloadedRights, QList<VaultInfo *> {vault});
    EXPECT_FALSE(vault->m_rights.IsEmpty());
    EXPECT_TRUE(prompter->records().isEmpty());

    services.reloadResult = E_VONK_DATABASE_ACCESS;
    // The failure shows a message box, and its answer has to be waiting when the read is made.
    prompter->pushAnswer(IDOK);
    peoplex::gvReadSystemRights(vault);
    // After a failed read no old rights may stay in force, so the list is emptied and not left at
    // its last state.
    EXPECT_TRUE(vault->m_rights.IsEmpty());
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_TRUE(
        prompter->records()[0].text.startsWith(QLatin1String("Error reading permissions from the database.\n")));
    hs::setAdminServices(nullptr);

    // Without the program's services the data layer is asked directly.
    peoplex::gvReadSystemRights(vault);
    // The list was empty after the failure above, so finding this right shows that it came from
    // the direct read.
    EXPECT_TRUE(vault->m_rights.Find(8388608));
}

// --- The dialog, its pages and the user commands ---------------------------

QString screenshotFolder()
{
    // HS_BUILD_DIR is a string literal that the compiler joins with the rest, so the pictures land
    // in the build tree. mkpath also succeeds when the folder already exists.
    const QString folder = QStringLiteral(HS_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder;
}

// Stores the height that the dialog remembers between runs, creating the key if it is missing. It
// has to be called before the dialog is made. A height of 0 serves as nothing remembered in the
// centring test. The ASSERT leaves only this helper and not the test that calls it.
void setRemembered(DWORD height)
{
    Registry key;
    ASSERT_TRUE(key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Wordhall\\UserPropDlg"),
                           KEY_ALL_ACCESS, true));
    key.mbSetDword(QStringLiteral("WndHeight"), height);
}

TEST_F(UserPropVault, AReadOnlyDialogHasOKDisabledAndNoCommandLinks)
{
    // The flags are 0, without kEditable, and that is what makes the dialog read-only.
    UserPropDlg dialog(true, {row(QStringLiteral("jane"))}, vault, 0, nullptr);
    // Set at the end of the callback and checked after DoModal. Without it the test would pass
    // even if the dialog had not opened, since the checks inside would simply not run.
    bool checked = false;
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
        // Controls are found by their number: 1 is the OK button, and 2, used further down, is
        // Cancel.
        EXPECT_FALSE(findControl(&d, 1)->isEnabled());
        EXPECT_TRUE(dialog.moGetLinks().isEmpty());
        EXPECT_EQ(dialog.miGetCurDescriptor(), 0); // opens on General
        EXPECT_TRUE(findControlAs<QLineEdit>(&d, 4004)->isReadOnly());
        EXPECT_EQ(dialog.sysList()->inputMask(), 0u);
        // Calls accept directly and so goes round the disabled button. The dialog has to refuse by
        // itself.
        dialog.accept(); // refused: the dialog stays
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        checked = true;
    });
    dialog.DoModal();
    EXPECT_TRUE(checked);

    // No item: refused before anything opens.
    prompter->clearRecords();
    // No modal answer is queued here. With an empty item list DoModal must return Rejected by
    // itself and leave no record of a box or dialog.
    UserPropDlg none(true, {}, vault, kEditable, nullptr);
    EXPECT_EQ(none.DoModal(), QDialog::Rejected);
    EXPECT_TRUE(prompter->records().isEmpty());
}

TEST_F(UserPropVault, TwoUsersGetTheSharedTitleMixedRowsAndOKGrantsEach)
{
    // ann holds right 1 and bob does not, so that row is mixed. 8388608 is held by neither and is
    // the one the test grants to both.
    addUser(QStringLiteral("ann"), rightsOf({1}));
    addUser(QStringLiteral("bob"));
    UgItem *ann = row(QStringLiteral("ann"));
    UgItem *bob = row(QStringLiteral("bob"));
    UserPropDlg dialog(true, {ann, bob}, vault, kEditable | peoplex::kPropFlagSendMail, nullptr);
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("User Properties<More than one user is selected>"));
        ASSERT_EQ(dialog.moGetLinks().size(), 1); // only Settings for two users
        EXPECT_EQ(dialog.moGetLinks()[0]->id, peoplex::kLinkSettings);
        // isVisibleTo asks whether the control would be seen if the dialog were shown, so the
        // check does not depend on the dialog being on screen.
        EXPECT_FALSE(findControl(&d, 4069)->isVisibleTo(&d));
        // Descriptor 3 is the page with the system permission list, and it has to be current
        // before a row in that list can be clicked.
        EXPECT_TRUE(dialog.mbGoToDescriptor(3));
        SysPermRow *users = dialog.model()->mpoSysRow(1);
        SysPermRow *types = dialog.model()->mpoSysRow(8388608);
        EXPECT_EQ(users->miGetState(), 2);
        EXPECT_TRUE(clickRow(dialog.sysList(), types, 0));
        // Only the user-data boxes of the General page take input.
        EXPECT_TRUE(findControlAs<QLineEdit>(&d, 4004)->isReadOnly());
        EXPECT_FALSE(findControlAs<QPlainTextEdit>(&d, 4020)->isReadOnly());
        EXPECT_FALSE(findControlAs<QLineEdit>(&d, 4175)->isReadOnly());
        EXPECT_FALSE(findControl(&d, 4051)->isEnabled());
        // The read-only boxes show the placeholder whole, the initials box
        // (which takes 10 characters) too.
        for (int id : {4001, 4004, 4018, 4022})
            EXPECT_EQ(findControlAs<QLineEdit>(&d, id)->text(), QStringLiteral("<More than one user is selected>"))
                << id;
        // One of the boxes that stays open for two users. What is typed here has to reach both
        // records as their third user data field.
        findControlAs<QLineEdit>(&d, 4177)->setText(QStringLiteral("Team B"));
        findControlAs<QPushButton>(&d, 1)->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    });
    ASSERT_EQ(dialog.DoModal(), QDialog::Accepted);
    save({ann, bob});
    for (const char *login : {"ann", "bob"}) {
        const RefPtr<SpUmUser> after = reread(QString::fromLatin1(login));
        EXPECT_TRUE(after->mbHasSystemPermission(8388608)) << login;
        EXPECT_EQ(QString(after->moGetUserData3()), QStringLiteral("Team B")) << login;
        // The placeholder is just display text. A box that still shows it, or was left alone, must
        // not write it into the records.
        EXPECT_NE(QString(after->moGetUserData2()), QStringLiteral("<More than one user is selected>"));
    }
    EXPECT_TRUE(reread(QStringLiteral("ann"))->mbHasSystemPermission(1)); // the mixed row was left alone
    EXPECT_FALSE(reread(QStringLiteral("bob"))->mbHasSystemPermission(1));
}

TEST_F(UserPropVault, ARememberedHeightBelowTheMinimumIsIgnored)
{
    struct Case
    {
        const char *name;
        DWORD remembered;
        int expected;
    };
    // 0: the minimum, which holds every category of the panel.
    const Case cases[] = {{"too low", 100, 0}, {"tall enough", 800, 800}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setRemembered(c.remembered);
        UserPropDlg dialog(true, {row(QStringLiteral("jane"))}, vault, kEditable, nullptr);
        prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
            // A height of 100 is under the minimum, which is at least 570, so the dialog opens at
            // its minimum. 800 is above it and is taken as it is.
            EXPECT_EQ(d.height(), c.expected ? c.expected : d.minimumHeight());
            EXPECT_GE(d.minimumHeight(), 570);
            // A page id above 15 refuses the page change.
            dialog.mvSetCurPageId(16);
            // The page id stays set to the unknown 16, and showing a page then reports failure
            // instead of changing to one.
            EXPECT_FALSE(dialog.mbShowPage());
        });
        dialog.DoModal();
    }
}

// Opened from a widget inside the program's window, the dialog is centred on
// that window in screen coordinates (not on the widget's place in its parent).
TEST_F(UserPropVault, WithoutARememberedSizeTheDialogIsCentredOnItsOwnersWindow)
{
    // Clears a height that an earlier test may have left, since a remembered size would take the
    // place of the centring checked here.
    setRemembered(0);
    // A window off the screen's centre, with room for the dialog around its
    // own centre.
    QWidget window;
    // Only the left and top edges move, by 40 and 30, so the window's centre lies 20 and 15 pixels
    // off the centre of the screen's free area. A dialog centred on the screen would miss the
    // check, which allows 1 pixel.
    window.setGeometry(QGuiApplication::primaryScreen()->availableGeometry().adjusted(40, 30, 0, 0));
    auto *pane = new QWidget(&window);
    // The pane is narrow and sits near the window's left edge, so its centre is not the window's.
    // Centring on the pane would therefore show up as a difference in x.
    pane->setGeometry(20, 50, 200, 600);
    window.show();
    UserPropDlg dialog(true, {row(QStringLiteral("jane"))}, vault, kEditable, pane);
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
        const QPoint centre = d.geometry().center();
        const QPoint expected = window.geometry().center();
        // Integer centres of an odd and an even size can differ by one, hence the tolerance.
        EXPECT_LE(std::abs(centre.x() - expected.x()), 1);
        EXPECT_LE(std::abs(centre.y() - expected.y()), 1);
    });
    dialog.DoModal();
}

TEST_F(UserPropVault, TheGeneralPageStoresAWebLinkWithoutTooltipAsAddressAndLineFeed)
{
    UgItem *jane = row(QStringLiteral("jane"));
    UserPropDlg dialog(true, {jane}, vault, kEditable, nullptr);
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        // The website captions hand their mnemonics to the addresses.
        EXPECT_EQ(hs::test::mnemonicLabelsWithoutBuddy(&d), QStringList());
        // The blanks around the address are typed on purpose: the stored value has none. Address
        // and tooltip share one setting with a line feed between them, so an empty tooltip leaves
        // the address followed by the bare line feed.
        findControlAs<QLineEdit>(&d, 4051)->setText(QStringLiteral(" https://example.org/jane "));
        findControlAs<QLineEdit>(&d, 4063)->setText(QString());
        findControlAs<QLineEdit>(&d, 4064)->setText(QStringLiteral("tip without address"));
        findControlAs<QPushButton>(&d, 1)->click();
    });
    dialog.DoModal();
    EXPECT_EQ(QString(jane->mpoGetUser()->moGetSettingsVar(37)), QStringLiteral("https://example.org/jane\n"));
    // A tooltip whose address box is empty is dropped, and the whole setting stays empty.
    EXPECT_TRUE(QString(jane->mpoGetUser()->moGetSettingsVar(39)).isEmpty());

    // An empty login name keeps the dialog open.
    UserPropDlg again(true, {jane}, vault, kEditable, nullptr);
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
        // Two blanks, not an empty box: a name of nothing but blanks has to count as missing as
        // well.
        findControlAs<QLineEdit>(&d, 4001)->setText(QStringLiteral("  "));
        prompter->pushAnswer(IDOK);
        findControlAs<QPushButton>(&d, 1)->click();
        EXPECT_NE(again.result(), QDialog::Accepted);
    });
    again.DoModal();
    // The message may be the last record or the one before it, because another record can follow
    // when the dialog ends. Both places are therefore searched.
    EXPECT_TRUE(prompter->records().last().text.contains(QLatin1String("Please enter a name for the user."))
                || prompter->records()[prompter->records().size() - 2].text.contains(
                    QLatin1String("Please enter a name for the user.")));
}

TEST_F(UserPropVault, TheChangePasswordDialogChecksInItsOrder)
{
    // This is the password of the logged-in administrator. The dialog compares its
    // current-password box with it and not with jane's password.
    vault->m_userPassword = kAdminPassword;
    // The answers of the boxes the checks show are queued after the dialog's own.
    auto changePassword = [&](const QString &fresh, const QString &confirm, const QString &current, VaultInfo *on,
                              const QList<int> &answers) {
        // The check is called directly and the dialog then ends as rejected, so a passing check
        // cannot be mistaken for OK. Verdict and password are copied into a pair, because the
        // dialog is destroyed when the lambda returns.
        ChangePasswordDlg dialog(on, QStringLiteral("jane"), nullptr);
        bool accepted = false;
        prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
            for (int answer : answers)
                prompter->pushAnswer(answer);
            findControlAs<QLineEdit>(&d, 4007)->setText(fresh);
            findControlAs<QLineEdit>(&d, 4008)->setText(confirm);
            findControlAs<QLineEdit>(&d, 4009)->setText(current);
            accepted = dialog.mbCheck();
        });
        dialog.DoModal();
        return std::make_pair(accepted, dialog.m_newPassword);
    };
    prompter->clearRecords();
    EXPECT_FALSE(
        changePassword(QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("wrong"), vault, {IDOK}).first);
    // The new password and its confirmation agree here, so the refusal can come only from the
    // wrong current password.
    EXPECT_TRUE(prompter->records()[0].text.contains(QLatin1String("does not match your password")));

    prompter->clearRecords();
    // Leave the user without a password? No.
    EXPECT_FALSE(changePassword(QString(), QString(), kAdminPassword, vault, {IDNO}).first);
    // The box has to be a yes-no question and not a plain message, because an empty password is
    // allowed if the administrator insists. IDNO makes the check fail.
    EXPECT_EQ(prompter->records()[0].style & MB_YESNO, unsigned(MB_YESNO));

    // An archive server that cannot be reached fails after the field checks.
    RefPtr<VaultInfo> offline(new VaultInfo);
    offline->m_userPassword = kAdminPassword;
    prompter->clearRecords();
    // The fields are filled correctly against this vault's password, so they pass, and the failure
    // has to come from contacting the server that this bare vault does not have.
    EXPECT_FALSE(
        changePassword(QStringLiteral("n3w"), QStringLiteral("n3w"), kAdminPassword, offline.get(), {IDOK}).first);
    ASSERT_EQ(prompter->records().size(), 2);
    EXPECT_TRUE(prompter->records()[0].text.startsWith(QLatin1String("Failed to contact archive server.")));

    prompter->clearRecords();
    // No answers are queued for this run, since a check that succeeds must not show a box.
    const auto ok = changePassword(QStringLiteral("n3w"), QStringLiteral("n3w"), kAdminPassword, vault, {});
    EXPECT_TRUE(ok.first);
    EXPECT_EQ(ok.second, QStringLiteral("n3w"));
}

TEST_F(UserPropVault, DeletingAdminOrOneselfIsRefusedWithoutAQuestion)
{
    for (const char *login : {"Admin"}) {
        auto *node = new AdminNodeUser;
        // Nodes are reference counted. Tests take one reference right after creating a node and
        // give it back with mlRelease when they are done, and the node deletes itself through that
        // count.
        node->mlAddRef();
        node->mbInitFromUser(vault, row(QString::fromLatin1(login))->mpoGetUser().get(), true, nullptr);
        prompter->clearRecords();
        prompter->pushAnswer(IDOK);
        EXPECT_FALSE(node->mbDeleteUser());
        ASSERT_EQ(prompter->records().size(), 1);
        // None of the yes-no bits may be set: the refusal is a plain message, and the user is not
        // asked to confirm something that cannot happen.
        EXPECT_EQ(prompter->records()[0].style & MB_YESNO, 0u);
        node->mlRelease();
    }
    // Logged in as jane, jane cannot delete herself.
    long jane = 0;
    ASSERT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpUser>()->mhGetUserID(QStringLiteral("jane"), jane), S_OK);
    // Makes the vault believe that jane is logged in by swapping the user id alone, without a
    // second login. The delete command compares with this id.
    vault->m_userId = std::uint32_t(jane);
    auto *node = new AdminNodeUser;
    node->mlAddRef();
    node->mbInitFromUser(vault, row(QStringLiteral("jane"))->mpoGetUser().get(), true, nullptr);
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    EXPECT_FALSE(node->mbDeleteUser());
    EXPECT_TRUE(prompter->records()[0].text.contains(QLatin1String("logged in")));
    node->mlRelease();
    // Ends the pretended login. The fixture's helpers pass this id as the acting user, so it must
    // not stay on jane.
    vault->m_userId = 2;
}

TEST_F(UserPropVault, AUserATransitionNamesIsNotDeletedAndTheListShowsIt)
{
    addUser(QStringLiteral("ann"));
    int shown = 0;
    QList<QStringList> listed;
    // Stands in for the database query of where a user is used. It reports one transition for ann
    // whatever it is asked, so no workflow has to be built in the vault.
    WhereUsedCheck::setQueryForTests([](const std::vector<long> &, bool, SpMgr *, Lst<SpWhereUsedInfo> &uses) {
        SpWhereUsedInfo use;
        use.moAgentName = QStringLiteral("ann");
        use.moWorkflow = QStringLiteral("Release");
        use.moTransition = QStringLiteral("Approve");
        uses.AddTail(use);
        return S_OK;
    });
    // Takes the place of the window with the findings. The rows are copied because the check is
    // passed in by reference and is not kept.
    WhereUsedCheck::setShowForTests([&](const WhereUsedCheck &check) {
        ++shown;
        listed = check.rows;
    });
    auto *node = new AdminNodeUser;
    node->mlAddRef();
    node->mbInitFromUser(vault, row(QStringLiteral("ann"))->mpoGetUser().get(), true, nullptr);
    // The administrator agrees to the deletion, and it is still refused because of the reported
    // use.
    prompter->pushAnswer(IDYES);
    EXPECT_FALSE(node->mbDeleteUser());
    EXPECT_EQ(shown, 1);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_TRUE(listed[0].contains(QStringLiteral("Approve")));
    EXPECT_TRUE(reread(QStringLiteral("ann")));

    // Without uses the user goes.
    WhereUsedCheck::setQueryForTests({});
    // The hooks are static and outlive the test, and this one captured local variables by
    // reference. Both are reset before those variables go away, which also lets the second
    // deletion run with the ordinary query.
    WhereUsedCheck::setShowForTests({});
    prompter->pushAnswer(IDYES);
    EXPECT_TRUE(node->mbDeleteUser());
    // Null from the query means that the user is gone from the vault. The node object itself lives
    // on until its reference is released.
    EXPECT_FALSE(reread(QStringLiteral("ann")));
    node->mlRelease();
}

TEST_F(UserPropVault, ChangePasswordForAWindowsLoginOrWithoutLoginCreationShows108)
{
    addUser(QStringLiteral("CORP\\win"));
    ASSERT_EQ(daemon.state().addWindowsLogin(kVault, QStringLiteral("CORP\\win"), 0), S_OK);
    struct Case
    {
        const char *name;
        QString login;
        QString options;
    };
    // The two ways of being refused: 14 keeps the options at their default with a Windows login,
    // and 12 turns login creation off for jane, who has an archive server login. Both give the
    // same message.
    const Case cases[] = {{"Windows login", QStringLiteral("CORP\\win"), QStringLiteral("14")},
                          {"login creation off", QStringLiteral("jane"), QStringLiteral("12")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(daemon.state().setValues(kVault, {QStringLiteral("VaultOptions")}, {c.options}), S_OK);
        auto *node = new AdminNodeUser;
        node->mlAddRef();
        node->mbInitFromUser(vault, row(c.login)->mpoGetUser().get(), true, nullptr);
        prompter->clearRecords();
        prompter->pushAnswer(IDOK);
        node->mvChangePassword(nullptr);
        ASSERT_EQ(prompter->records().size(), 1); // the message, no dialog
        EXPECT_TRUE(prompter->records()[0].text.startsWith(
            QLatin1String("It is not possible to change Windows login type user passwords.")));
        node->mlRelease();
    }
}

TEST_F(UserPropVault, ChangePasswordSetsTheLoginOnTheArchiveServer)
{
    vault->m_userPassword = kAdminPassword;
    // The server keeps a hash and not the password, so a changed hash is how the test sees that
    // the password was set. It is copied now, before the login entry changes.
    const QString hashBefore = daemon.state().findLogin(kVault, QStringLiteral("jane"))->hash;
    auto *node = new AdminNodeUser;
    node->mlAddRef();
    node->mbInitFromUser(vault, row(QStringLiteral("jane"))->mpoGetUser().get(), true, nullptr);
    prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &d) {
        findControlAs<QLineEdit>(&d, 4007)->setText(QStringLiteral("jane-new"));
        findControlAs<QLineEdit>(&d, 4008)->setText(QStringLiteral("jane-new"));
        // The current-password box wants the administrator's own password and not jane's old one.
        findControlAs<QLineEdit>(&d, 4009)->setText(kAdminPassword);
        findControlAs<QPushButton>(&d, 1)->click();
    });
    node->mvChangePassword(nullptr);
    EXPECT_NE(daemon.state().findLogin(kVault, QStringLiteral("jane"))->hash, hashBefore);
    EXPECT_EQ(vault->m_userPassword, kAdminPassword); // someone else's password
    node->mlRelease();
}

// Settings... of two users: an edited value reaches both at once; a value
// they do not share stays each user's own, also after OK saves the records.
TEST_F(UserPropVault, SettingsOfTwoUsersKeepTheValuesTheyDoNotShare)
{
    addUser(QStringLiteral("ann"));
    addUser(QStringLiteral("bob"));
    UgItem *ann = row(QStringLiteral("ann"));
    UgItem *bob = row(QStringLiteral("bob"));
    // Setting 0 gets a different value for each user and is saved before the dialog is built, so
    // the dialog meets it as a mixed value from the vault.
    ann->mpoGetUser()->mvSetSettingsVar(0, QStringLiteral("en"));
    bob->mpoGetUser()->mvSetSettingsVar(0, QStringLiteral("de"));
    save({ann, bob});
    UgItem *ann2 = row(QStringLiteral("ann"));
    UgItem *bob2 = row(QStringLiteral("bob"));
    UserPropDlg dialog(true, {ann2, bob2}, vault, kEditable, nullptr);
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        // The answer for the inner dialog is queued inside the outer callback, directly before the
        // link that opens it. The inner callback edits row 2 and leaves row 0 at its mixed text.
        prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &settings) {
            auto *table = settings.findChild<QTableWidget *>(QStringLiteral("values"));
            ASSERT_TRUE(table);
            EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("(mixed)"));
            ASSERT_EQ(table->item(2, 0)->text(), QStringLiteral("Presence note"));
            table->item(2, 1)->setText(QStringLiteral("shared value"));
        });
        dialog.mvOnLinkClicked(peoplex::kLinkSettings, QString());
        // OK of the user dialog comes after the settings dialog has closed, so it has to take the
        // settings edits along with its own.
        findControlAs<QPushButton>(&d, 1)->click();
    });
    ASSERT_EQ(dialog.DoModal(), QDialog::Accepted);
    save({ann2, bob2});
    // Row 2 of the table is setting 36, the edited one, which now is the same for both. Setting 0
    // must still be en for ann and de for bob: the mixed text was display only.
    EXPECT_EQ(QString(reread(QStringLiteral("ann"))->moGetSettingsVar(36)), QStringLiteral("shared value"));
    EXPECT_EQ(QString(reread(QStringLiteral("bob"))->moGetSettingsVar(36)), QStringLiteral("shared value"));
    EXPECT_EQ(QString(reread(QStringLiteral("ann"))->moGetSettingsVar(0)), QStringLiteral("en"));
    EXPECT_EQ(QString(reread(QStringLiteral("bob"))->moGetSettingsVar(0)), QStringLiteral("de"));
}

// The rows of a users list open the dialog on clones: OK copies the edits
// back into the rows' records, Cancel leaves them as they were.
TEST_F(UserPropVault, RowsEditClonesAndTakeThemBackOnlyOnOK)
{
    UgItem *jane = row(QStringLiteral("jane"));
    VListCtrl list;
    UgItem::mzvInsertColumns(list, false, false);
    list.resize(600, 300);
    list.show();
    list.mvAddItem(jane);
    list.mvUpdateItems(false, true);
    // Grants right 2 in the dialog that the double click opens. It is used once before Cancel and
    // once before OK, so the two runs differ only in how they end.
    auto grantWorkflows = [](QDialog &d) {
        auto &dialog = static_cast<UserPropDlg &>(d);
        ASSERT_TRUE(dialog.mbGoToDescriptor(3));
        SysPermRow *workflows = dialog.model()->mpoSysRow(2);
        EXPECT_TRUE(clickRow(dialog.sysList(), workflows, 0));
    };
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
        grantWorkflows(d);
        prompter->pushAnswer(IDNO); // Cancel asks about the grant: discarded
        findControlAs<QPushButton>(&d, 2)->click();
    });
    // The double click opens the dialog and comes back after it has closed, so the checks below
    // already see the outcome.
    EXPECT_TRUE(jane->mbOnInput(VListBits_LDoubleClick, QPoint(), 0, 0, 0, list));
    EXPECT_FALSE(jane->mpoGetUser()->mbHasSystemPermission(2));
    // Checking the flag as well shows that the row is not left marked for saving after a cancelled
    // edit.
    EXPECT_EQ(jane->mpoGetUser()->meGetModifiedFlag(), SpUmObj::Unchanged);

    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        grantWorkflows(d);
        findControlAs<QPushButton>(&d, 1)->click();
    });
    EXPECT_TRUE(jane->mbOnInput(VListBits_LDoubleClick, QPoint(), 0, 0, 0, list));
    EXPECT_TRUE(jane->mpoGetUser()->mbHasSystemPermission(2));
    // OK marks the record as changed but the test does not save it: opened from a list, the dialog
    // edits the row and leaves storing to the list's own save.
    EXPECT_NE(jane->mpoGetUser()->meGetModifiedFlag(), SpUmObj::Unchanged);
    // Empties the list while the fixture still holds its reference on the row, so the row is given
    // up by the list first and released in TearDown last.
    list.mvDeleteAllItems();
}

// As the administrator sees it: the user node's default action on the demo
// vault, a permission granted and found granted when the dialog reopens.
TEST_F(UserPropVault, TheUserDialogAsTheAdministratorSeesIt)
{
    auto *node = new AdminNodeUser;
    node->mlAddRef();
    node->mbInitFromUser(vault, row(QStringLiteral("jane"))->mpoGetUser().get(), true, nullptr);
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        auto &dialog = static_cast<UserPropDlg &>(d);
        // A fixed size keeps the three pictures comparable from run to run.
        d.resize(760, 600);
        EXPECT_EQ(dialog.miGetCurDescriptor(), 0);
        EXPECT_TRUE(d.grab().save(screenshotFolder() + QStringLiteral("/user-dialog-general.png")));
        ASSERT_TRUE(dialog.mbGoToDescriptor(3));
        SysPermRow *workflows = dialog.model()->mpoSysRow(2);
        EXPECT_EQ(workflows->miGetState(), 0);
        EXPECT_TRUE(clickRow(dialog.sysList(), workflows, 0));
        EXPECT_TRUE(d.grab().save(screenshotFolder() + QStringLiteral("/user-dialog-admin-permissions.png")));
        ASSERT_TRUE(dialog.mbGoToDescriptor(7));
        EXPECT_TRUE(d.grab().save(screenshotFolder() + QStringLiteral("/user-dialog-per-file.png")));
        findControlAs<QPushButton>(&d, 1)->click();
    });
    // The node command saves by itself, so no save helper follows here, unlike with the rows of a
    // list. The answer is opened and not renamed, because no name was changed.
    EXPECT_EQ(node->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    EXPECT_TRUE(reread(QStringLiteral("jane"))->mbHasSystemPermission(2));

    // Starts as false, so the check after the dialog also fails if the callback did not run.
    bool granted = false;
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
        granted = static_cast<UserPropDlg &>(d).model()->mpoSysRow(2)->miGetState() == 1;
    });
    node->meOnStdCmd(AdminNode::scOpen, nullptr);
    EXPECT_TRUE(granted);
    node->mlRelease();
}

TEST_F(UserPropVault, APictureSetInTheDialogIsStoredOnSaveAndShownAgainAfterARestart)
{
    const QString folder = hs::test::freshDir(QStringLiteral("pictures"));
    const QString small = folder + QStringLiteral("/face.png");
    // Twice as wide as high, which lets the later size check tell whether the proportions were
    // kept.
    QImage face(40, 20, QImage::Format_RGB32);
    face.fill(Qt::red);
    ASSERT_TRUE(face.save(small));
    // Wider than 8,000 pixels: refused from its header, before decoding.
    const QString wide = folder + QStringLiteral("/wide.png");
    // One pixel high keeps the picture small in memory and on disk, so it breaks the limit on the
    // side length and not the one on the size.
    QImage strip(20000, 1, QImage::Format_RGB32);
    strip.fill(Qt::blue);
    ASSERT_TRUE(strip.save(wide));
    // A text file with a picture's ending, to show that the content decides and not the name.
    const QString notAPicture = folder + QStringLiteral("/notes.png");
    QFile text(notAPicture);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("just text");
    text.close();

    auto *node = new AdminNodeUser;
    node->mlAddRef();
    node->mbInitFromUser(vault, row(QStringLiteral("jane"))->mpoGetUser().get(), true, nullptr);
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        UserPictureArea *area = static_cast<UserPropDlg &>(d).pictureArea();
        ASSERT_TRUE(area);
        EXPECT_FALSE(area->picture()->mbHasBitmap());
        // Each command is the one button of its own toolbar, with its picture.
        for (const auto &[command, tip] : {std::pair {UserPictureArea::cmdBrowse, "Browse for picture"},
                                           std::pair {UserPictureArea::cmdSave, "Save picture"},
                                           std::pair {UserPictureArea::cmdDelete, "Delete picture"}}) {
            Lumo::BarWindow *bar = area->toolbar(command);
            ASSERT_TRUE(bar) << tip;
            EXPECT_EQ(hs::test::shownBarItems(bar), QStringList {QString::fromLatin1(tip)});
            auto *button = static_cast<Lumo::Button *>(hs::test::shownBarItem(bar, QString::fromLatin1(tip)));
            EXPECT_TRUE(static_cast<Lumo::Icon *>(button->content())->hasPicture()) << tip;
        }
        EXPECT_TRUE(
            hs::test::barItemEnabled(area->toolbar(UserPictureArea::cmdBrowse), QStringLiteral("Browse for picture")));
        EXPECT_FALSE(
            hs::test::barItemEnabled(area->toolbar(UserPictureArea::cmdDelete), QStringLiteral("Delete picture")));
        // Each refused file shows one message, so one answer is queued ahead of each attempt. The
        // order of the attempts fixes the order of the two messages checked after the dialog.
        prompter->pushAnswer(IDOK);
        EXPECT_FALSE(area->mbTakePictureFile(wide));
        prompter->pushAnswer(IDOK);
        EXPECT_FALSE(area->mbTakePictureFile(notAPicture));
        // Refused files must not count as a change, or OK would store something for a picture that
        // was never taken.
        EXPECT_FALSE(area->mbPictureChanged());
        // Browse asks for the file through the prompter.
        prompter->pushFileAnswer({small});
        ASSERT_TRUE(
            hs::test::clickBarItem(area->toolbar(UserPictureArea::cmdBrowse), QStringLiteral("Browse for picture")));
        EXPECT_TRUE(area->mbPictureChanged());
        EXPECT_TRUE(
            hs::test::barItemEnabled(area->toolbar(UserPictureArea::cmdDelete), QStringLiteral("Delete picture")));
        findControlAs<QPushButton>(&d, 1)->click();
    });
    EXPECT_EQ(node->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    const QStringList said = messages(*prompter);
    ASSERT_EQ(said.size(), 2) << said.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(said[0],
              QStringLiteral("The picture is too large. A picture may have at most 16 MiB and 8,000 pixels a "
                             "side."));
    EXPECT_EQ(said[1], QStringLiteral("The file format is not recognized."));

    SpStr name;
    long fileId = 0;
    double date = 0;
    // A stored picture shows up in the record as a name and a file id above 0.
    reread(QStringLiteral("jane"))->moGetPictureInfo(name, fileId, date);
    ASSERT_FALSE(QString(name).isEmpty());
    EXPECT_GT(fileId, 0);
    EXPECT_TRUE(reread(QStringLiteral("jane"))->mbGetProfilePicUpdatedManually());
    // A restart starts without the local copy: the picture comes from the
    // vault again, scaled so that its longer side is 128 pixels.
    QFile::remove(UserPicAccessVault::moCachePath(vault->m_vaultName, name));
    node->mlRelease();
    // A new node is built from a newly read record, so nothing of the picture is carried over in
    // memory from the first dialog.
    node = new AdminNodeUser;
    node->mlAddRef();
    node->mbInitFromUser(vault, reread(QStringLiteral("jane")).get(), true, nullptr);
    QSize shown;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        UserPictureArea *area = static_cast<UserPropDlg &>(d).pictureArea();
        ASSERT_TRUE(area);
        // The dialog is open while the picture comes in the background.
        EXPECT_TRUE(area->mbIsFetching());
        QElapsedTimer waited;
        waited.start();
        // The picture is delivered through the event loop, so the loop has to be run by hand here.
        // It gives up after 10 seconds, and the size check further down then fails instead of the
        // test hanging.
        while (area->mbIsFetching() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The size is taken before the delete command below, which removes the bitmap.
        shown = area->picture()->image().size();
        // Deleted in the dialog: the record keeps no picture.
        ASSERT_TRUE(
            hs::test::clickBarItem(area->toolbar(UserPictureArea::cmdDelete), QStringLiteral("Delete picture")));
        EXPECT_FALSE(area->picture()->mbHasBitmap());
        findControlAs<QPushButton>(&d, 1)->click();
    });
    node->meOnStdCmd(AdminNode::scOpen, nullptr);
    // The 40 by 20 picture is enlarged so that its longer side is 128, which makes the other 20 *
    // 128 / 40 = 64. Both are scaled for the screen's resolution.
    EXPECT_EQ(shown, QSize(CDPIHelper::get()->scaleX(128), CDPIHelper::get()->scaleX(64)));
    reread(QStringLiteral("jane"))->moGetPictureInfo(name, fileId, date);
    EXPECT_TRUE(QString(name).isEmpty());
    node->mlRelease();
}

} // namespace

namespace {

// Escape in a box of the General page closes the user dialog as Cancel
// does; the page itself stays (it used to hide, leaving an empty dialog).
TEST_F(UserPropVault, EscapeOnTheGeneralPageClosesTheDialog)
{
    auto *node = new AdminNodeUser;
    node->mlAddRef();
    node->mbInitFromUser(vault, row(QStringLiteral("jane"))->mpoGetUser().get(), true, nullptr);
    // Both flags start at the value that fails the test, so a callback that does not run is
    // noticed.
    bool rejected = false;
    bool pageHidden = true;
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
        QObject::connect(&d, &QDialog::rejected, &d, [&] { rejected = true; });
        auto &dialog = static_cast<UserPropDlg &>(d);
        QWidget *page = dialog.generalPage();
        ASSERT_TRUE(page);
        const bool shownBefore = !page->isHidden();
        auto *box = findControlAs<QLineEdit>(page, 4163);
        ASSERT_TRUE(box);
        // The edit is there so that Escape leads to the question. Without one the dialog would
        // close with no message, and the count of one below would not hold.
        box->setText(QStringLiteral("Doe"));
        prompter->pushAnswer(IDNO); // the edit is discarded
        QTest::keyClick(box, Qt::Key_Escape);
        // isHidden reports whether the page itself was hidden, and it stays false when just the
        // dialog around it closes. The page counts as hidden only if it was not so before the key.
        pageHidden = shownBefore && page->isHidden();
    });
    EXPECT_EQ(node->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    EXPECT_EQ(messages(*prompter).size(), 1);
    EXPECT_TRUE(rejected);
    EXPECT_FALSE(pageHidden);
    EXPECT_EQ(QString(reread(QStringLiteral("jane"))->moGetField(UF_LastName)), QString());
    node->mlRelease();
}

// A save the vault refuses (the login of another user) keeps the dialog open
// with every edit and names the clash; the node keeps its own user until a
// save succeeds, and a second OK with a free login stores every edit.
TEST_F(UserPropVault, ARefusedSaveKeepsTheDialogOpenWithItsEditsAndTheNodeItsUser)
{
    addUser(QStringLiteral("mia"));
    // jane's first name is kept from before the test, to show at the end that the clash did not
    // write mia's edits into her record.
    const QString janeFirst = reread(QStringLiteral("jane"))->moGetField(UF_FirstName);
    auto *node = new AdminNodeUser;
    node->mlAddRef();
    node->mbInitFromUser(vault, row(QStringLiteral("mia"))->mpoGetUser().get(), true, nullptr);
    // The ASSERT in this lambda leaves the lambda alone. The callback that called it goes on.
    const auto typeInto = [](QDialog &d, int id, const QString &value) {
        auto *box = findControlAs<QLineEdit>(&d, id);
        ASSERT_TRUE(box);
        box->setText(value);
    };
    const auto boxText = [](QDialog &d, int id) {
        auto *box = findControlAs<QLineEdit>(&d, id);
        return box ? box->text() : QString();
    };
    // Refused, then cancelled: nothing is stored and the node is still mia.
    bool closed = false;
    // Here the callback ends without closing the dialog, so the queued Rejected ends it. That
    // brings up no question about the edits: one message is counted below, the one about the
    // clash.
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
        QObject::connect(&d, &QDialog::accepted, &d, [&] { closed = true; });
        typeInto(d, 4161, QStringLiteral("Mia"));
        typeInto(d, 4001, QStringLiteral("jane"));
        // Answers the box that names the clash, which opens inside the click on OK.
        prompter->pushAnswer(IDOK);
        findControlAs<QPushButton>(&d, 1)->click();
        EXPECT_FALSE(closed);
        EXPECT_EQ(boxText(d, 4001), QStringLiteral("jane"));
        EXPECT_EQ(boxText(d, 4161), QStringLiteral("Mia"));
    });
    EXPECT_EQ(node->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    QStringList said = messages(*prompter);
    ASSERT_EQ(said.size(), 1);
    EXPECT_EQ(said[0],
              QStringLiteral("The file vault already contains a user named 'jane'. Please enter a unique name."));
    EXPECT_EQ(node->moGetLoginName(), QStringLiteral("mia"));
    EXPECT_EQ(QString(reread(QStringLiteral("mia"))->moGetField(UF_FirstName)), QString());
    EXPECT_EQ(QString(reread(QStringLiteral("jane"))->moGetField(UF_FirstName)), janeFirst);

    // Reopened, the node shows its own user; refused, then mended in the
    // same dialog: the second OK stores the kept edits.
    prompter->clearRecords();
    QString shown;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        // The flag is still false from the first round, where accepted was not emitted, so it can
        // serve this dialog as well.
        QObject::connect(&d, &QDialog::accepted, &d, [&] { closed = true; });
        shown = boxText(d, 4001);
        typeInto(d, 4161, QStringLiteral("Mia"));
        typeInto(d, 4001, QStringLiteral("jane"));
        prompter->pushAnswer(IDOK);
        findControlAs<QPushButton>(&d, 1)->click();
        EXPECT_FALSE(closed);
        // Only the login is typed again. The first name stays from before the refusal, and finding
        // it in the vault later shows that the dialog had kept it.
        typeInto(d, 4001, QStringLiteral("mia.b"));
        findControlAs<QPushButton>(&d, 1)->click();
        EXPECT_TRUE(closed);
    });
    // The result is renamed this time, because the login went from mia to mia.b.
    EXPECT_EQ(node->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcRenamedOpened);
    EXPECT_EQ(shown, QStringLiteral("mia"));
    EXPECT_EQ(messages(*prompter).size(), 1);
    EXPECT_EQ(node->moGetLoginName(), QStringLiteral("mia.b"));
    ASSERT_TRUE(reread(QStringLiteral("mia.b")));
    EXPECT_EQ(QString(reread(QStringLiteral("mia.b"))->moGetField(UF_FirstName)), QStringLiteral("Mia"));
    EXPECT_EQ(QString(reread(QStringLiteral("jane"))->moGetField(UF_FirstName)), janeFirst);
    // The old login finds nobody, so the record was renamed and not stored a second time.
    EXPECT_FALSE(reread(QStringLiteral("mia")));
    node->mlRelease();
}

// Seven boxes of the General page and the record fields they fill.
struct Edit
{
    // The number of the control in the dialog, as findControlAs takes it.
    int box;
    SpUserField field;
    // Plain Latin-1 text, since the helpers below convert it with fromLatin1.
    const char *value;
};
// The helpers below walk this table in the same order, so their lists can be compared entry by
// entry. A test further down compares with seven empty strings, and that count has to change along
// with the table.
const Edit kSevenEdits[] = {
    {4004, UF_FullName, "Mia Doe"}, {4018, UF_Initials, "MD"},           {4161, UF_FirstName, "Mia"},
    {4163, UF_LastName, "Doe"},     {4022, UF_Email, "mia@example.com"}, {4181, UF_Company, "Acme"},
    {4193, UF_City, "Oslo"},
};

// Types key by key into each focused box, as a user would. The keys are added to what a box
// already holds, so the boxes have to be empty beforehand for shownEdits to match the table.
void typeSevenEdits(QDialog &d)
{
    for (const Edit &e : kSevenEdits) {
        auto *box = findControlAs<QLineEdit>(&d, e.box);
        ASSERT_TRUE(box) << e.box;
        box->setFocus();
        QTest::keyClicks(box, QString::fromLatin1(e.value));
    }
}

// Reads the boxes back in table order. A missing box gives an empty string, which then fails the
// comparison instead of crashing it.
QStringList shownEdits(QDialog &d)
{
    QStringList out;
    for (const Edit &e : kSevenEdits) {
        auto *box = findControlAs<QLineEdit>(&d, e.box);
        out << (box ? box->text() : QString());
    }
    return out;
}

QStringList expectedEdits()
{
    QStringList out;
    for (const Edit &e : kSevenEdits)
        out << QString::fromLatin1(e.value);
    return out;
}

// Reads the fields from a record in table order. A null user gives a text that matches neither the
// typed values nor empty fields, so a missing record cannot pass as an unedited one.
QStringList storedEdits(const RefPtr<SpUmUser> &user)
{
    QStringList out;
    for (const Edit &e : kSevenEdits)
        out << (user ? QString(user->moGetField(e.field)) : QStringLiteral("<no user>"));
    return out;
}

enum class CloseBy { Escape, CancelButton, TitleBarX };

// Closes the dialog the way a user does.
void closeDialog(QDialog &d, CloseBy how)
{
    switch (how) {
    case CloseBy::Escape:
        // The key goes to a box on the General page and has to travel from there to the dialog, as
        // it does when a user is typing.
        QTest::keyClick(findControlAs<QLineEdit>(&d, 4161), Qt::Key_Escape);
        break;
    case CloseBy::CancelButton:
        findControlAs<QPushButton>(&d, 2)->click();
        break;
    case CloseBy::TitleBarX:
        // The window manager's close request reaches a shown dialog.
        d.show();
        d.close();
        break;
    }
}

// Escape, Cancel and the title bar's X: without edits the dialog closes at
// once (also after every page was visited); with edits it asks, and Yes
// saves as OK does, No discards, Cancel returns to the dialog with its edits.
TEST_F(UserPropVault, ClosingWithEditsAsksAndEachAnswerDoesWhatItSays)
{
    struct Case
    {
        const char *name;
        CloseBy how;
        bool edit;
        int answer; // to the question; 0: none is expected
    };
    // Each way of closing runs once without edits and once for each of the three answers, twelve
    // cases in all. An answer of 0 doubles as the mark that no question may appear.
    const Case cases[] = {
        {"escape, no edits", CloseBy::Escape, false, 0},
        {"cancel, no edits", CloseBy::CancelButton, false, 0},
        {"x, no edits", CloseBy::TitleBarX, false, 0},
        {"escape, yes", CloseBy::Escape, true, IDYES},
        {"escape, no", CloseBy::Escape, true, IDNO},
        {"escape, cancel", CloseBy::Escape, true, IDCANCEL},
        {"cancel, yes", CloseBy::CancelButton, true, IDYES},
        {"cancel, no", CloseBy::CancelButton, true, IDNO},
        {"cancel, cancel", CloseBy::CancelButton, true, IDCANCEL},
        {"x, yes", CloseBy::TitleBarX, true, IDYES},
        {"x, no", CloseBy::TitleBarX, true, IDNO},
        {"x, cancel", CloseBy::TitleBarX, true, IDCANCEL},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own user, close1 to close12. The Yes cases store their edits, and a
        // shared user would then open with filled boxes.
        const QString login = QStringLiteral("close%1").arg(++n);
        addUser(login);
        auto *node = new AdminNodeUser;
        node->mlAddRef();
        node->mbInitFromUser(vault, row(login)->mpoGetUser().get(), true, nullptr);
        prompter->clearRecords();
        int finished = 0;
        QStringList kept;
        // The queued result matches what the case should end with, Accepted only for Yes. After
        // Cancel the dialog is still open when the callback returns, and Rejected then ends it.
        prompter->pushModalAnswer(c.answer == IDYES ? QDialog::Accepted : QDialog::Rejected, [&](QDialog &d) {
            QObject::connect(&d, &QDialog::finished, &d, [&] { ++finished; });
            auto &dialog = static_cast<UserPropDlg &>(d);
            if (c.edit) {
                typeSevenEdits(d);
            } else {
                // Looking at every page is no edit.
                for (int i = 0; i < UserPropModel::kPageCount; ++i)
                    dialog.mbGoToDescriptor(i);
                // Back to the General page, as the close that follows sends its key to a box
                // there.
                ASSERT_TRUE(dialog.mbGoToDescriptor(0));
            }
            // Queued only when a question is expected, so a question that should not come finds no
            // answer meant for it.
            if (c.answer)
                prompter->pushAnswer(c.answer);
            closeDialog(d, c.how);
            // Read straight after the attempt to close. The dialog object still exists inside the
            // callback, even when it has finished.
            kept = shownEdits(d);
            if (c.answer == IDCANCEL) {
                EXPECT_EQ(finished, 0);
                // Only the title bar case shows the dialog itself, so only there does it have to
                // be visible still. In the other cases the missing finished signal is the proof.
                EXPECT_TRUE(d.isVisible() || c.how != CloseBy::TitleBarX);
            } else {
                EXPECT_EQ(finished, 1);
            }
        });
        // Yes saves the new full name: the node is renamed.
        EXPECT_EQ(node->meOnStdCmd(AdminNode::scOpen, nullptr),
                  c.answer == IDYES ? AdminNode::cmcRenamedOpened : AdminNode::cmcOpened);
        const QStringList said = messages(*prompter);
        if (c.answer) {
            ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(said[0], QStringLiteral("%1 has been changed. Do you want to save the changes?").arg(login));
            // The low four bits of the style hold the choice of buttons; the higher ones carry
            // things such as the icon.
            EXPECT_EQ(prompter->records().first().style & 0xF, unsigned(MB_YESNOCANCEL));
        } else {
            EXPECT_TRUE(said.isEmpty()) << said.join(QLatin1Char('|')).toStdString();
        }
        if (c.answer == IDCANCEL) {
            EXPECT_EQ(kept, expectedEdits());
        }
        // Only Yes may store the edits. For No, for Cancel and for the cases without edits the
        // seven fields must still be empty, as addUser left them.
        EXPECT_EQ(storedEdits(reread(login)), c.answer == IDYES ? expectedEdits() : QStringList(7, QString()));
        node->mlRelease();
    }
}

// An edit on another page than General counts too: a permission granted
// and the dialog closed with Escape asks; No leaves the vault as it was.
TEST_F(UserPropVault, AGrantedPermissionIsAnEditThatClosingAsksAbout)
{
    addUser(QStringLiteral("perm"));
    auto *node = new AdminNodeUser;
    node->mlAddRef();
    node->mbInitFromUser(vault, row(QStringLiteral("perm"))->mpoGetUser().get(), true, nullptr);
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
        auto &dialog = static_cast<UserPropDlg &>(d);
        ASSERT_TRUE(dialog.mbGoToDescriptor(3));
        // A click in the permission list touches no box on the General page, so the question below
        // can come only from the change in that row.
        EXPECT_TRUE(clickRow(dialog.sysList(), dialog.model()->mpoSysRow(2), 0));
        // Queued ahead of the click, because the question opens inside it.
        prompter->pushAnswer(IDNO);
        findControlAs<QPushButton>(&d, 2)->click();
    });
    node->meOnStdCmd(AdminNode::scOpen, nullptr);
    EXPECT_EQ(messages(*prompter),
              QStringList {QStringLiteral("perm has been changed. Do you want to save the changes?")});
    EXPECT_FALSE(reread(QStringLiteral("perm"))->mbHasSystemPermission(2));
    node->mlRelease();
}

// Opened from a users list, OK with a login name another user has (in the
// vault, or a row of the list renamed and not saved yet) is refused in the
// dialog: it stays open with every edit and the message names the clash. A
// change of case only of the user's own name is no clash.
TEST_F(UserPropVault, OKWithALoginNameAnotherUserHasIsRefusedInTheDialog)
{
    addUser(QStringLiteral("mia"));
    addUser(QStringLiteral("tom"));
    UgItem *jane = row(QStringLiteral("jane"));
    UgItem *mia = row(QStringLiteral("mia"));
    UgItem *tom = row(QStringLiteral("tom"));
    VListCtrl list;
    UgItem::mzvInsertColumns(list, false, false);
    list.resize(600, 300);
    list.show();
    for (UgItem *item : {jane, mia, tom})
        list.mvAddItem(item);
    list.mvUpdateItems(false, true);
    // Selects the old login first, so the typed keys replace it instead of being added to it.
    const auto setLogin = [](QDialog &d, const QString &login) {
        auto *box = findControlAs<QLineEdit>(&d, 4001);
        ASSERT_TRUE(box);
        box->selectAll();
        QTest::keyClicks(box, login);
    };
    const auto open = [&](UgItem *item) {
        return item->mbOnInput(VListBits_LDoubleClick, QPoint(), 0, list.miGetItemIndex(item), 0, list);
    };
    // tom becomes zoe in the list; the vault still knows him as tom.
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        setLogin(d, QStringLiteral("zoe"));
        findControlAs<QPushButton>(&d, 1)->click();
    });
    open(tom);
    // The new name is in the row's record and was not saved. This is what lets the zoe case below
    // clash with the list while the vault knows no such user.
    ASSERT_EQ(QString(tom->mpoGetUser()->moGetName()), QStringLiteral("zoe"));
    ASSERT_TRUE(messages(*prompter).isEmpty());

    struct Case
    {
        const char *typed;
        const char *message; // empty: accepted
    };
    // JANE shows that case is ignored and that the message gives the name as the vault spells it.
    // zoe gets another text because the clash is with a row of the list. Mia differs from mia's
    // own login in case alone and is accepted; it comes last because it changes the row that the
    // other cases need unchanged.
    const Case cases[] = {
        {"jane", "The file vault already contains a user named 'jane'. Please enter a unique name."},
        {"JANE", "The file vault already contains a user named 'jane'. Please enter a unique name."},
        {"zoe", "You have already entered a user with name 'zoe'. Please enter a unique name."},
        {"Mia", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        const bool refused = *c.message != 0;
        prompter->clearRecords();
        int finished = 0;
        QString loginShown;
        QStringList kept;
        prompter->pushModalAnswer(refused ? QDialog::Rejected : QDialog::Accepted, [&](QDialog &d) {
            QObject::connect(&d, &QDialog::finished, &d, [&] { ++finished; });
            // The other boxes are filled in too, so that each refusal can show that none of the
            // edits was lost.
            typeSevenEdits(d);
            setLogin(d, QString::fromLatin1(c.typed));
            if (refused)
                prompter->pushAnswer(IDOK);
            findControlAs<QPushButton>(&d, 1)->click();
            EXPECT_EQ(finished, refused ? 0 : 1);
            loginShown = findControlAs<QLineEdit>(&d, 4001)->text();
            kept = shownEdits(d);
            if (refused) {
                // Leaving the refused dialog asks about the kept edits.
                prompter->pushAnswer(IDNO);
                findControlAs<QPushButton>(&d, 2)->click();
            }
        });
        open(mia);
        const QStringList said = messages(*prompter);
        if (refused) {
            // Two messages are expected: first the clash, then the question about the kept edits
            // when the dialog is left.
            ASSERT_EQ(said.size(), 2) << said.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(said[0], QString::fromLatin1(c.message));
            EXPECT_EQ(loginShown, QString::fromLatin1(c.typed));
            EXPECT_EQ(kept, expectedEdits());
            // The dialog worked on a clone, so after the refusal and the No the row still has its
            // old name and is not marked as changed.
            EXPECT_EQ(QString(mia->mpoGetUser()->moGetName()), QStringLiteral("mia"));
            EXPECT_EQ(mia->mpoGetUser()->meGetModifiedFlag(), SpUmObj::Unchanged);
        } else {
            EXPECT_TRUE(said.isEmpty()) << said.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(QString(mia->mpoGetUser()->moGetName()), QStringLiteral("Mia"));
            // Checked on the row's record and not in the vault, since nothing has saved the list.
            EXPECT_EQ(storedEdits(mia->mpoGetUser()), expectedEdits());
        }
    }
    list.mvDeleteAllItems();
}

// A box with a limit takes no more than it: typed past the limit, the box
// keeps the limit's characters and the vault stores exactly what it shows.
TEST_F(UserPropVault, ABoxWithALimitTakesNoMoreThanItAndStoresWhatItShows)
{
    struct Case
    {
        int box;
        int limit;
    };
    const Case cases[] = {{4001, 128}, {4020, 256}, {4081, 500}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.box);
        const QString login = QStringLiteral("long%1").arg(++n);
        addUser(login);
        auto *node = new AdminNodeUser;
        node->mlAddRef();
        node->mbInitFromUser(vault, row(login)->mpoGetUser().get(), true, nullptr);
        // 72 characters more than the box allows: 200 for the limit of 128, 328 for 256 and 572
        // for 500. The letter moves on with each case, b, c and d, so a value from another case
        // would be noticed.
        const QString typed = QString(c.limit + 72, QLatin1Char('a' + n));
        QString shown;
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
            QWidget *box = findControl(&d, c.box);
            ASSERT_TRUE(box);
            box->setFocus();
            // The boxes are of two kinds. The single-line one is the login, which already holds a
            // name and has to be selected first; the multi-line ones are empty for a new user.
            if (auto *line = qobject_cast<QLineEdit *>(box)) {
                line->selectAll();
                QTest::keyClicks(line, typed);
                shown = line->text();
            } else {
                auto *multi = qobject_cast<QPlainTextEdit *>(box);
                ASSERT_TRUE(multi);
                QTest::keyClicks(multi, typed);
                shown = multi->toPlainText();
            }
            findControlAs<QPushButton>(&d, 1)->click();
        });
        node->meOnStdCmd(AdminNode::scOpen, nullptr);
        EXPECT_EQ(shown, typed.left(c.limit));
        // In the login case the typed text becomes the user's name, so the record has to be looked
        // up under the shortened login and not under the old one.
        const QString storedLogin = c.box == 4001 ? shown : login;
        const RefPtr<SpUmUser> stored = reread(storedLogin);
        ASSERT_TRUE(stored);
        // Each box is stored in another place: the login as the user's name, 4020 as the user data
        // field and 4081 as setting 36.
        const QString value = c.box == 4001 ? QString(stored->moGetName())
            : c.box == 4020                 ? QString(stored->moGetField(UF_UserData))
                                            : QString(stored->moGetSettingsVar(36));
        EXPECT_EQ(value, shown);
        node->mlRelease();
    }
}

// A user data or presence note longer than its box allows (stored by an
// earlier version, or brought in by an import, which stores it whole) opens
// whole, and OK stores it unchanged: with nothing changed, with another
// field changed, and with a character typed at its end, which the box takes
// away again.
void UserPropVault::longerStoredTextsStayWhole()
{
    struct Case
    {
        // Reads the stored value that belongs to the box, so one loop can serve both places.
        int box;
        std::function<QString(const SpUmUser &)> stored;
    };
    const Case cases[] = {
        {4020, [](const SpUmUser &u) { return QString(u.moGetField(UF_UserData)); }},
        {4081, [](const SpUmUser &u) { return QString(u.moGetSettingsVar(36)); }},
    };
    // Both texts are 100 characters over what their boxes take when typed into: 356 against 256,
    // and 600 against 500.
    const QString data = QString(356, QLatin1Char('d'));
    const QString note = QString(600, QLatin1Char('n'));
    // Saved directly through the manager and so past the boxes, which would not take texts of this
    // length. addUser is not used because it leaves the user data empty.
    RefPtr<SpUmUser> user(new SpUmUser(0, QStringLiteral("stored"), QString(), QString(), data, {}, QString(), true));
    user->mvSetSettingsVar(36, note);
    user->mvSetModifiedFlag(SpUmObj::New);
    Lst<SpUmUser *> list;
    list.AddTail(user.get());
    ASSERT_EQ(users()->mhSaveUsers(long(vault->m_userId), SpStr(), list), S_OK);

    const std::function<void(QWidget *)> edits[] = {
        [](QWidget *) {},
        [](QWidget *box) {
            auto *fullName = findControlAs<QLineEdit>(box->window(), 4004);
            // The second box's round opens with the full name already stored. Selecting it first
            // makes the typing replace it and not double it.
            fullName->selectAll();
            QTest::keyClicks(fullName, QStringLiteral("Stored User"));
        },
        [](QWidget *box) {
            auto *multi = qobject_cast<QPlainTextEdit *>(box);
            // The cursor goes to the end so that the extra character would be the last one, the
            // one a limit would have to cut.
            multi->moveCursor(QTextCursor::End);
            multi->setFocus();
            QTest::keyClicks(multi, QStringLiteral("x"));
        },
    };
    int round = 0;
    // Two boxes with three edits make six rounds on the same stored user. A text cut short in one
    // round would still be short in the next, so each round also checks the one before it.
    for (const Case &c : cases) {
        for (const auto &edit : edits) {
            SCOPED_TRACE(QStringLiteral("box %1, edit %2").arg(c.box).arg(round++ % 3).toStdString());
            auto *node = new AdminNodeUser;
            node->mlAddRef();
            node->mbInitFromUser(vault, row(QStringLiteral("stored"))->mpoGetUser().get(), true, nullptr);
            QString shown;
            prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
                auto *box = findControlAs<QPlainTextEdit>(&d, c.box);
                ASSERT_TRUE(box);
                edit(box);
                shown = box->toPlainText();
                findControlAs<QPushButton>(&d, 1)->click();
            });
            node->meOnStdCmd(AdminNode::scOpen, nullptr);
            const RefPtr<SpUmUser> stored = reread(QStringLiteral("stored"));
            ASSERT_TRUE(stored);
            // The whole text has to be there even after the x was typed: the box drops the new
            // character and does not cut the old text down to its limit.
            EXPECT_EQ(shown, c.box == 4020 ? data : note);
            EXPECT_EQ(c.stored(*stored), shown);
            node->mlRelease();
        }
    }
    // Shows that the rounds did store something. Texts that stay the same would otherwise also fit
    // an OK that saved nothing.
    EXPECT_EQ(QString(reread(QStringLiteral("stored"))->moGetFullName()), QStringLiteral("Stored User"));
}

TEST_F(UserPropVault, ALongerStoredDataAndNoteStayWholeThroughOK) { longerStoredTextsStayWhole(); }

// The same on a vault whose database is on a private PostgreSQL server.
class UserPropOnPostgres : public UserPropVault
{
protected:
    void SetUp() override
    {
        // Leaves SetUp before anything was started when no server is found. GoogleTest skips the
        // test body then but still runs TearDown, which finds an empty row list.
        if (querion::test::PgServer::binFolder().isEmpty())
            GTEST_SKIP() << "PostgreSQL is not installed";
        QString error;
        const QString server = querion::test::sharedServerText(&error);
        ASSERT_FALSE(server.isEmpty()) << error.toStdString();
        // Goes to TreeWorld directly and not through UserPropVault::SetUp, because that would log
        // in to the ordinary vault and not to the one made below.
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
        const QString name = QStringLiteral("PgUserProp");
        // Fills the database before the vault is announced to the archive server. The database
        // login used here has to be the same as the one given to the server further down.
        ASSERT_TRUE(seedVaultsOn(R"({ "vault": "PgUserProp", "database": "PgUserPropDb", "login": "pg_owner", %SERVER%
                     "users": [ { "login": "Admin", "rights": [8388608] } ] })",
                                 server, QStringLiteral("pguserprop"), QStringLiteral("pg-owner-pw"), &error))
            << error.toStdString();
        vk::ServerState &state = daemon.state();
        // The names and the values are two lists matched by position, five entries each. The vault
        // has to exist here before the two calls below can set logins for it.
        ASSERT_EQ(state.addVault(QStringLiteral("<local>\\Archives\\PgUserProp"),
                                 {QStringLiteral("Server"), QStringLiteral("SQLDbName"), QStringLiteral("DbName"),
                                  QStringLiteral("VaultID"), QStringLiteral("Description")},
                                 {server, QStringLiteral("PgUserPropDb"), QStringLiteral("PgUserPropDb"),
                                  QStringLiteral("6C1F3D2B-8E4A-4B7F-9DAC-2A3F4E5D6C7B"), name}),
                  S_OK);
        ASSERT_EQ(state.setSqlLogin(name, QStringLiteral("pg_owner"), QStringLiteral("pg-owner-pw")), S_OK);
        ASSERT_EQ(state.setLogin(name, QStringLiteral("Admin"), kAdminPassword, 0), S_OK);
        const QList<VaultInfo *> vaults = loggedInVaultsNamed(*prompter, {name});
        ASSERT_EQ(vaults.size(), 1);
        vault = vaults.first();
        ASSERT_TRUE(vault);
        // A vault that names no database server would make this fixture repeat the ordinary one,
        // so that is ruled out here.
        ASSERT_FALSE(vault->m_databaseServer.isEmpty());
        // The seeded Admin holds 8388608 alone. Right 1 is added to the vault object in memory if
        // it is missing, and the stored rights stay as they are.
        if (!vault->mbHasRight(1))
            vault->m_rights.AddTail(1);
        prompter->clearRecords();
    }
};

TEST_F(UserPropOnPostgres, ALongerStoredDataAndNoteStayWholeThroughOK) { longerStoredTextsStayWhole(); }

} // namespace

namespace {

// The archive server answers on its local socket too, where the
// operating-system account can log in without a password.
class UserPropLocalSocket : public UserPropVault
{
protected:
    // Set in the constructor because GoogleTest runs it before SetUp, so the flag is in place when
    // the world is set up.
    UserPropLocalSocket() { localSocket = true; }
};

// An administrator logged in with the operating-system account has no
// password to confirm: Change Password and the user dialog's Set Password
// take the new pair without one and set it on the archive server.
TEST_F(UserPropLocalSocket, AnAdministratorLoggedInWithTheOsAccountChangesPasswords)
{
    // The effective user id is the one the process acts with. The returned entry lies in memory
    // owned by the C library, so the name is copied right away.
    const passwd *pw = ::getpwuid(::geteuid());
    ASSERT_TRUE(pw);
    const QString account = QString::fromLocal8Bit(pw->pw_name);
    // The account needs both a user in the vault, here with right 1, and a login on the archive
    // server, registered next under the LOCAL prefix.
    addUser(account, rightsOf({1}));
    ASSERT_EQ(daemon.state().addWindowsLogin(kVault, QStringLiteral("LOCAL\\") + account, 0), S_OK);
    // The server offers automatic login as the operating-system user.
    ASSERT_EQ(daemon.state().setValues(kVault, {QStringLiteral("LoginFlags")}, {QStringLiteral("33")}), S_OK);
    // This user chose automatic login for the vault.
    {
        // The block ends the life of the registry key object before the login below reads the
        // settings.
        Registry entry;
        ASSERT_TRUE(entry.mbOpen(HKEY_CURRENT_USER,
                                 VaultLoginSettings::moVaultKeyPath(QStringLiteral("127.0.0.1"), kVault),
                                 KEY_ALL_ACCESS, true));
        ASSERT_TRUE(entry.mbSetDword(QStringLiteral("SettingsFromServer"), 0));
        ASSERT_TRUE(entry.mbSetDword(QStringLiteral("SinglePointLogin"), 1));
    }
    // Drops answers that were left from the login in SetUp, so that they cannot serve the
    // automatic login by accident.
    prompter->clearAnswers();
    prompter->clearRecords();
    // Replaces the fixture's vault, so row(), reread() and the node below work as the
    // operating-system account and no longer as the first login.
    vault = loggedInVaultAs(*prompter, account, QString());
    prompter->clearAnswers(); // the automatic login asked for no dialog
    ASSERT_TRUE(vault) << messages(*prompter).join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(vault->m_userName, account);
    // The condition that the rest of the test rests on: with no password known there is nothing to
    // compare a current password with.
    ASSERT_TRUE(vault->m_userPassword.isEmpty());

    const QString hashBefore = daemon.state().findLogin(kVault, QStringLiteral("jane"))->hash;
    auto *node = new AdminNodeUser;
    node->mlAddRef();
    node->mbInitFromUser(vault, row(QStringLiteral("jane"))->mpoGetUser().get(), true, nullptr);
    // Starts as true, so the check after the dialog also fails if the callback did not run. It is
    // set back to true for the second dialog for the same reason.
    bool currentAsked = true;
    prompter->clearRecords();
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        // The box for the current password has to be disabled, and nothing is typed into it. The
        // new pair alone must be enough.
        currentAsked = findControlAs<QLineEdit>(&d, 4009)->isEnabled();
        findControlAs<QLineEdit>(&d, 4007)->setText(QStringLiteral("jane-os"));
        findControlAs<QLineEdit>(&d, 4008)->setText(QStringLiteral("jane-os"));
        findControlAs<QPushButton>(&d, 1)->click();
    });
    node->mvChangePassword(nullptr);
    EXPECT_FALSE(currentAsked);
    EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(QLatin1Char('|')).toStdString();
    const QString hashChanged = daemon.state().findLogin(kVault, QStringLiteral("jane"))->hash;
    EXPECT_NE(hashChanged, hashBefore);

    // "Set Password..." of the user dialog takes a new pair the same way,
    // and OK sets it on the archive server.
    currentAsked = true;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        // The password dialog's answer is queued before mvSetPassword opens it. OK of the user
        // dialog is clicked only after that has returned, and the new password is set on the
        // server with it.
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &p) {
            currentAsked = findControlAs<QLineEdit>(&p, 4009)->isEnabled();
            findControlAs<QLineEdit>(&p, 4007)->setText(QStringLiteral("jane-set"));
            findControlAs<QLineEdit>(&p, 4008)->setText(QStringLiteral("jane-set"));
            findControlAs<QPushButton>(&p, 1)->click();
        });
        static_cast<UserPropDlg &>(d).mvSetPassword();
        findControlAs<QPushButton>(&d, 1)->click();
    });
    node->meOnStdCmd(AdminNode::scOpen, nullptr);
    EXPECT_FALSE(currentAsked);
    EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(QLatin1Char('|')).toStdString();
    // Compared with the hash after the first change and not with the one from the start, so the
    // second way has to have set a password of its own.
    EXPECT_NE(daemon.state().findLogin(kVault, QStringLiteral("jane"))->hash, hashChanged);
    node->mlRelease();
}

} // namespace
