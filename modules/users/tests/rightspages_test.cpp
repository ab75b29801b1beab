// The folder, workflow and warnings pages of the user and group dialogs over
// a small seeded vault, on SQLite and on a private PostgreSQL server: each
// page reads the stored rights and a click on it reaches the vault through
// the save; folder rights pass down the folder tree; the Permission
// Assignments dialog lists who holds a folder; screenshots of the pages.

#include "modules/users/addmemberdlg.h"
#include "modules/users/columnspage.h"
#include "modules/users/folderrows.h"
#include "modules/users/groupdlg.h"
#include "modules/users/nodes.h"
#include "modules/users/objectpages.h"
#include "modules/users/optionpages.h"
#include "modules/users/permassigndlg.h"
#include "modules/users/pxcommon.h"
#include "modules/users/rightspages.h"
#include "modules/users/savelogic.h"
#include "modules/users/tests/usertest.h"
#include "modules/users/ugitem.h"
#include "modules/users/userpropdlg.h"
#include "modules/users/userpropmodel.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/db.h"
#include "outside/querion/spcard.h"
#include "outside/querion/spcolumns.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/sptasks.h"
#include "outside/querion/sptemplate.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/vaultfoldertree.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"
#include "shared/ui/vlistctrl.h"
#include "shared/ui/wficonloader.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/productvalues.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"
#include "testsupport/widgetchecks.h"

#include "platform/hresult_codes.h"
#include "platform/text.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QThread>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using peoplextest::clickRow;
using peoplextest::kEditable;

// Three levels of folders, a group with rights on the top one, two users
// and one workflow with stored state and transition rights.
const char kSeed[] = R"({
  "vault": "Demo", "database": "Demo", "login": "demo_owner", %SERVER%
  "folders": ["Projects", "Projects\\Gearbox", "Projects\\Gearbox\\Shafts", "Library"],
  "groups": [ { "name": "Engineers" } ],
  "users": [
    { "login": "Admin", "rights": [134217728, 8388608] },
    { "login": "jane", "fullName": "Jane Doe", "email": "jane@example.com", "groups": ["Engineers"] },
    { "login": "tom" }
  ],
  "folderRights": [ { "group": "Engineers", "folder": "Projects", "mask": "0xFF" } ],
  "cards": [ { "name": "Find Drawings", "type": 3 }, { "name": "Find Parts", "type": 3 },
             { "name": "Drawing Card", "type": 0 } ],
  "tasks": [ { "name": "Convert to PDF" }, { "name": "Print Drawings" } ],
  "fileTemplates": [ "Project Folder", "Standard Part" ],
  "columnSets": [ { "name": "Standard BOM", "kind": 2 }, { "name": "Item BOM", "kind": 5 },
                  { "name": "Details", "kind": 0 }, { "name": "Compact", "kind": 0 },
                  { "name": "State Change", "kind": 13 } ],
  "workflows": [ {
    "name": "Release Process", "initial": "Work in Progress",
    "states": [
      { "name": "Work in Progress", "x": 40, "y": 140, "rights": [ { "group": "Engineers", "bits": "0x3F" } ] },
      { "name": "Released", "x": 440, "y": 140 }
    ],
    "transitions": [
      { "name": "Approve", "from": "Work in Progress", "to": "Released",
        "nodes": [[250, 167], [345, 167], [440, 167]], "middle": 2,
        "rights": [ { "group": "Engineers", "bits": 1 } ] }
    ]
  } ]
})";

// Used twice in SetUp, to seed the vault and to log in to it as demo_owner, so both calls have to
// keep using this one constant.
const QString kPassword = QStringLiteral("rights-owner-pw");

// The bit row of a permission in a rights list.
FolderRightBitRow *bitRow(VListCtrl *list, std::uint64_t bit)
{
    // Walks the list's whole row array and compares the bit each row stands for, so callers depend
    // neither on row order nor on the permission's display text. The cast is unchecked: pass only
    // rights lists whose rows are FolderRightBitRow, which covers the folder, state and transition
    // pages alike.
    for (int i = 0; i < list->arraySize(); ++i) {
        auto *row = static_cast<FolderRightBitRow *>(list->arrayRow(i));
        if (row->meGetBit() == bit)
            return row;
    }
    // Null means the list holds no row for that bit, for instance because nothing is selected on
    // the page and its rights list is still empty. Tests that dereference the result directly
    // therefore select a folder, state or transition first.
    return nullptr;
}

// Fixture that gives each test its own seeded vault. The parameter picks the back end: false for
// the local SQLite files, true for a PostgreSQL server started for the test. Tests share one
// pattern: fetch rows with userRow or groupRow, queue a callback on prompter, run DoModal so that
// the callback drives the open dialog, then call saveUsers and check the stored result through
// reread. The dialogs change only the rows' objects in memory, so without the save nothing would
// be found on rereading.
class RightsPagesVault : public ::testing::TestWithParam<bool>
{
protected:
    // The order matters: server, product values and data directory must be in place before the
    // vault is seeded, and the vault must be seeded before its managers can connect. A fatal
    // failure or a skip here keeps the test body from running, but googletest still calls
    // TearDown, which has to cope with whatever was not set up yet.
    void SetUp() override
    {
        // A reference, so the address assigned further down also lands in the member. It stays
        // empty for SQLite, and the test that opens a second connection of its own relies on that
        // to tell the two back ends apart.
        QString &server = databaseServer;
        if (GetParam()) {
            if (querion::test::PgServer::binFolder().isEmpty())
                GTEST_SKIP() << "PostgreSQL is not installed";
            pg = std::make_unique<querion::test::PgServer>();
            QString error;
            ASSERT_TRUE(pg->start(error)) << error.toStdString();
            server = pg->serverText();
        }
        hs::test::putProductValue(HKEY_LOCAL_MACHINE, QString(), QStringLiteral("Location"), REG_SZ,
                                  hs::toUtf16Le(QStringLiteral(HS_BIN_DIR), true));
        hs::ui::resetIconLibraryBindings();
        // Set before seeding, so that the seeded data goes into this test's directory. One test
        // deletes the vault's root folder, which would ruin the tests after it if they shared the
        // data.
        qputenv("QUERION_DATA_DIR", hs::test::freshDir(QStringLiteral("rights-data")).toUtf8());
        QString error;
        ASSERT_TRUE(treetest::seedVaultsOn(QByteArray(kSeed), server, QStringLiteral("rights-seed"), kPassword, &error))
            << error.toStdString();
        vault = RefPtr<VaultInfo>(new VaultInfo);
        vault->m_vaultName = QStringLiteral("Demo");
        vault->m_databaseName = QStringLiteral("Demo");
        vault->m_localFolder = QStringLiteral("/views/Demo"); // a local path the rows never show
        vault->m_userId = 2;
        vault->m_rights.AddTail(1);
        // An empty server text becomes "localhost" here, while the seeding call above takes the
        // empty text as it is. The test that opens its own database connection repeats the same
        // replacement and must stay in step with this one.
        ASSERT_EQ(querion::test::connectVaultManagers(*vault, server.isEmpty() ? QStringLiteral("localhost") : server,
                                                      QStringLiteral("Demo"), QStringLiteral("demo_owner"), kPassword),
                  S_OK);
    }
    // Takes things down in the reverse order of their dependencies. The rows were given a bare
    // pointer to the vault through mvSetDb, so they go first; the vault's managers are connected
    // to the server, so the server goes last. After a skipped or failed SetUp the list is empty
    // and both pointers are null, and each step then does nothing.
    void TearDown() override
    {
        for (UgItem *item : std::as_const(rows))
            item->Release();
        rows.clear();
        vault = {};
        pg.reset();
    }

    SpUserMgr *users() { return vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>(); }
    QString databaseServer; // empty: the local files
    // Looks a folder up by its path below the vault root, with backslashes between the levels and
    // none at the start, as in "Projects\\Gearbox". The call's result is not checked; an unknown
    // path shows up as the 0 that id starts with, which is why tests assert that the ids are
    // nonzero.
    long folderId(const QString &path)
    {
        long id = 0;
        vault->mpoGetSpMgr(1)->mpoGetSp<SpProject>()->mhGetProjectIDFromPath(id, path);
        return id;
    }
    // Ids of the seeded objects by name (0 when there is none).
    long cardId(const QString &name)
    {
        // The card objects in the list belong to the caller, so the loop runs to its end and
        // deletes every one, even after the name was found. A break on the match would leak the
        // rest.
        long id = 0;
        Lst<CardNfoEx *> cards;
        const CardType type = CardType_Search;
        EXPECT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpCard>()->mhGetCards(cards, &type, 0, true, true), S_OK);
        for (CardNfoEx *card : cards) {
            if (QString(card->moName) == name)
                id = card->mlCardID;
            delete card;
        }
        return id;
    }
    long columnSetId(const QString &name)
    {
        long id = 0;
        EXPECT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpColumns>()->mhGetColumnSetID(name, id), S_OK);
        return id;
    }
    long taskId(const QString &name)
    {
        long id = 0;
        // This list holds its entries by value, unlike the card and template lists, so there is
        // nothing to delete after the search.
        Lst<ShortTaskInfo> tasks;
        EXPECT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpTasks>()->mhGetShortTaskInfo(tasks, 2), S_OK);
        for (const ShortTaskInfo &t : tasks)
            if (QString(t.moName) == name)
                id = t.mlTaskID;
        return id;
    }
    long templateId(const QString &name)
    {
        long id = 0;
        Lst<TemplateInfo *> templates;
        EXPECT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpTemplate>()->mhGetTemplates(templates, 0), S_OK);
        for (TemplateInfo *t : templates) {
            if (QString(t->moName) == name)
                id = t->mlTemplateID;
            delete t;
        }
        return id;
    }
    // Reads a user from the vault and wraps it in a row of the kind the dialogs edit. Each call
    // makes a new object from the stored state, so calling it again after a save shows what was
    // written, while an older row for the same login keeps its own copy. Returns null unless
    // exactly one user matches the login.
    UgItem *userRow(const QString &login)
    {
        Lst<SpUmUser *> found;
        EXPECT_EQ(users()->mhGetUsers(found, true, 0, login, 0, 0), S_OK);
        if (found.GetCount() != 1)
            return nullptr;
        auto *item = new UgItem(found.GetHead(), true);
        // This reference belongs to the fixture's rows list and is given back in TearDown. A test
        // that drops a row earlier must take it out of the list as well, or it would be released
        // twice.
        item->AddRef();
        item->mvSetDb(vault.get());
        // Gives back the reference that came with the search result. This has to follow the
        // construction of the row, which by then keeps the user alive.
        found.GetHead()->Release();
        rows.append(item);
        return item;
    }
    // The group counterpart of userRow, with the same ownership: the row sits in the fixture's
    // list until TearDown, and null means that not exactly one group had the name.
    UgItem *groupRow(const QString &name)
    {
        Lst<SpUmUserGroup *> found;
        EXPECT_EQ(users()->mhGetGroups(found, 0, name), S_OK);
        if (found.GetCount() != 1)
            return nullptr;
        auto *item = new UgItem(found.GetHead(), true);
        item->AddRef();
        item->mvSetDb(vault.get());
        found.GetHead()->Release();
        rows.append(item);
        return item;
    }
    // Fetches the user afresh from the vault, without a row and without touching the objects a
    // dialog has edited, so that checks see what was stored and not what is still in memory.
    // Returns null for an unknown login.
    RefPtr<SpUmUser> reread(const QString &login)
    {
        Lst<SpUmUser *> found;
        EXPECT_EQ(users()->mhGetUsers(found, true, 0, login, 0, 0), S_OK);
        // The smart pointer takes its own reference before the loop releases those that came with
        // the list. In the opposite order the user could be destroyed before it is returned.
        RefPtr<SpUmUser> user(found.IsEmpty() ? nullptr : found.GetHead());
        for (SpUmUser *u : found)
            u->Release();
        return user;
    }
    // Writes the edited users through the same wait logic class the module uses for saving, and
    // runs it to its end before returning. A failed assertion in here leaves only this helper: the
    // calling test carries on and then fails at its reread checks too.
    void saveUsers(const QList<UgItem *> &items)
    {
        Lst<SpUmUser *> list;
        // The list borrows bare pointers; the rows own the users and must outlive the job.
        for (UgItem *item : items)
            list.AddTail(item->mpoGetUser().get());
        SaveUsersWaitLogic job(vault.get(), users(), long(vault->m_userId), QString(), list, 0, false, QString(),
                               false);
        ASSERT_EQ(ghRunWaitLogic(&job, vault.get(), nullptr), S_OK);
    }

    // Declared first and so destroyed last, after the vault that is connected to it. Stays null in
    // the SQLite runs.
    std::unique_ptr<querion::test::PgServer> pg;
    // Answers message boxes and modal dialogs from a queue. An answer has to be pushed before the
    // call that opens the box or dialog, and a callback given with it runs while that dialog is
    // open. Dialogs opened from within a callback need their own answer, pushed inside that
    // callback.
    alertpane::ScriptedScope prompter;
    RefPtr<VaultInfo> vault;
    // Rows handed out by userRow and groupRow, one reference held for each.
    QList<UgItem *> rows;
};

// Descriptor indices of the user dialog's pages.
constexpr int kFolderPage = 4;
constexpr int kStatePage = 5;
constexpr int kTransitionPage = 6;
constexpr int kWarningsPage = 14;

// The seed gives jane no rights of her own, just her membership in Engineers, so whatever is found
// on her after the save was put there by the clicks below. The test clicks once or twice per page
// in a single dialog run and checks the results of all four pages after one save.
TEST_P(RightsPagesVault, EachPageReadsTheStoredRightsAndOKWritesAClickBack)
{
    UgItem *jane = userRow(QStringLiteral("jane"));
    ASSERT_TRUE(jane);
    const long projects = folderId(QStringLiteral("Projects"));
    const long gearbox = folderId(QStringLiteral("Projects\\Gearbox"));
    const long shafts = folderId(QStringLiteral("Projects\\Gearbox\\Shafts"));
    ASSERT_TRUE(projects && gearbox && shafts);
    UserPropDlg dialog(false, {jane}, vault.get(), kEditable, nullptr);
    long workflow = 0;
    // The assertions in this callback return from the callback alone. If one fails, the dialog
    // still ends with the queued answer and the checks after DoModal run as well, so the first
    // reported failure is the one to look at.
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &) {
        RightsPages *pages = dialog.rightsPages();
        ASSERT_TRUE(pages);
        // Folders: Projects gets 0x1; Shafts, two levels down, shows it
        // inherited, and a click there gives Shafts an assignment of its own.
        ASSERT_TRUE(dialog.mbGoToDescriptor(kFolderPage));
        FolderPermPage *folders = pages->folderPage();
        ASSERT_TRUE(folders->mbSelectFolder(QStringLiteral("Projects")));
        EXPECT_EQ(folders->rightsList()->itemCount(), 35);
        EXPECT_TRUE(clickRow(folders->rightsList(), bitRow(folders->rightsList(), 0x1)));
        ASSERT_TRUE(folders->mbSelectFolder(QStringLiteral("Projects\\Gearbox\\Shafts")));
        EXPECT_EQ(bitRow(folders->rightsList(), 0x1)->miGetCheck(0), CheckState_Granted);
        EXPECT_EQ(bitRow(folders->rightsList(), 0x2)->miGetCheck(0), CheckState_NotGranted);
        // Shafts has no assignment yet and shows 0x1 from Projects. The click on 0x2 creates one
        // that starts from the inherited mask: 0x1 | 0x2 = 0x3, which the check after the save
        // expects. Starting from an empty mask would store 0x2 and take the read right away from
        // her at Shafts.
        EXPECT_TRUE(clickRow(folders->rightsList(), bitRow(folders->rightsList(), 0x2)));
        // The assigned folders tab lists both, with the vault's root text.
        folders->tabs()->setCurrentIndex(1);
        // Two rows, Projects and Shafts. Gearbox lies between them and passes the rights on, but
        // has no assignment and must not be listed.
        EXPECT_EQ(folders->assignedList()->itemCount(), 2);
        QString shown;
        folders->mpoAssignedRow(shafts)->mvGetText(0, shown, 260);
        EXPECT_EQ(shown, QStringLiteral("Demo\\Projects\\Gearbox\\Shafts"));

        // States: the workflow's states are listed with their pictures.
        ASSERT_TRUE(dialog.mbGoToDescriptor(kStatePage));
        WorkflowPermPage *states = pages->statePage();
        EXPECT_EQ(states->workflowBox()->currentText(), QStringLiteral("Release Process"));
        // The workflow's id is known only once the database has been seeded, so it is taken from
        // the combo box's item data here and kept outside the callback for the check after the
        // save.
        workflow = long(states->workflowBox()->currentData().toLongLong());
        ASSERT_EQ(states->objectList()->topLevelItemCount(), 2);
        EXPECT_FALSE(states->objectList()->topLevelItem(0)->icon(0).isNull());
        // With no state selected there is nothing to show rights for, so the list is empty.
        // Selecting "Released" fills it with the 18 state rights.
        EXPECT_EQ(states->rightsList()->itemCount(), 0);
        states->mvSelectByText({QStringLiteral("Released")});
        EXPECT_EQ(states->rightsList()->itemCount(), 18);
        EXPECT_TRUE(clickRow(states->rightsList(), bitRow(states->rightsList(), 0x4)));

        // Transitions: name, source and destination with pictures.
        ASSERT_TRUE(dialog.mbGoToDescriptor(kTransitionPage));
        WorkflowPermPage *transitions = pages->transitionPage();
        ASSERT_EQ(transitions->objectList()->topLevelItemCount(), 1);
        QTreeWidgetItem *approve = transitions->objectList()->topLevelItem(0);
        EXPECT_EQ(approve->text(1), QStringLiteral("Work in Progress"));
        EXPECT_EQ(approve->text(2), QStringLiteral("Released"));
        EXPECT_FALSE(approve->icon(0).isNull());
        EXPECT_FALSE(approve->icon(2).isNull());
        transitions->mvSelectByText({QStringLiteral("Approve")});
        ASSERT_EQ(transitions->rightsList()->itemCount(), 3);
        // The click on 0x2 switches on 0x1 along with it, so the stored mask is 0x1 | 0x2 = 3.
        // State rights have no such link for the bit used above: clicking 0x4 on "Released" stores
        // exactly 0x4.
        EXPECT_TRUE(clickRow(transitions->rightsList(), bitRow(transitions->rightsList(), 0x2)));

        // Warnings: "Change State" blocks on status 5 from now on.
        ASSERT_TRUE(dialog.mbGoToDescriptor(kWarningsPage));
        WarningsPage *warnings = pages->warningsPage();
        // The operation is chosen by its item data, 3, and not by position or text. The same 3 is
        // the second value of the BlockWarning pair looked for after the save.
        warnings->operationBox()->setCurrentIndex(warnings->operationBox()->findData(3));
        VListCtrl *list = warnings->warningsList();
        VListCtrlItem *five = nullptr;
        // Finds the row by the start of its description, since the list offers no lookup by
        // status, and on the way checks that no row shows the error text in place of a
        // description.
        for (int i = 0; i < list->arraySize(); ++i) {
            QString text;
            list->arrayRow(i)->mvGetText(0, text, 260);
            EXPECT_NE(text, QStringLiteral("ERROR READING DESCRIPTION"));
            if (text.startsWith(QStringLiteral("A referenced file is not found")))
                five = list->arrayRow(i);
        }
        ASSERT_TRUE(five);
        EXPECT_TRUE(clickRow(list, five));
        // Presses the real OK button, control id 1, so that the dialog's own closing code runs and
        // is not bypassed by the scripted answer.
        findControlAs<QPushButton>(&dialog, 1)->click();
    });
    ASSERT_EQ(dialog.DoModal(), QDialog::Accepted);
    saveUsers({jane});

    const RefPtr<SpUmUser> after = reread(QStringLiteral("jane"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->mllGetFolderRights(projects), 0x1);
    EXPECT_EQ(after->mllGetFolderRights(shafts), 0x3);
    // Searches the list of assignments for the folder's id and does not ask for the rights at
    // Gearbox: an assignment with an empty mask would also end the inheritance there, and a look
    // at the mask alone could miss it.
    bool gearboxAssigned = false;
    for (const auto &r : after->moGetFolderRights())
        gearboxAssigned = gearboxAssigned || r->mlGetFolderID() == gearbox;
    EXPECT_FALSE(gearboxAssigned); // the middle level keeps inheriting
    EXPECT_EQ(after->meGetStatusRights(workflow, QStringLiteral("Released")), 0x4);
    bool transitionSet = false;
    // A match anywhere in the list will do, because the seed holds a single workflow with a single
    // transition.
    for (const SpUmTransitionRights &t : after->moGetTransitionRightsList())
        transitionSet = transitionSet || t.mlMask == 3;
    EXPECT_TRUE(transitionSet); // bit 2 came with bit 1
    EXPECT_TRUE(after->moGetBlockingWarnings().Find(SpUmAgent::BlockWarning {5, 3}));
}

TEST_P(RightsPagesVault, AddAndRemoveChangeTheAssignedFolders)
{
    Registry machine;
    ASSERT_TRUE(machine.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, true));
    ASSERT_TRUE(machine.mbSetString(QStringLiteral("SharedLocation"), QStringLiteral(HS_BIN_DIR "/")));
    UgItem *jane = userRow(QStringLiteral("jane"));
    UgItem *tom = userRow(QStringLiteral("tom"));
    const long library = folderId(QStringLiteral("Library"));
    // Stands in for the person using the folder picker. It selects the child of the root named
    // "Library" in the tree, control 1001, and leaves closing the picker to the Accepted answer
    // pushed together with it.
    auto pickLibrary = [](QDialog &picker) {
        auto *tree = findControlAs<QTreeWidget>(&picker, 1001);
        ASSERT_TRUE(tree);
        QTreeWidgetItem *top = tree->topLevelItem(0);
        for (int i = 0; i < top->childCount(); ++i) {
            if (top->child(i)->text(0) == QLatin1String("Library"))
                tree->setCurrentItem(top->child(i));
        }
    };
    UserPropDlg dialog(false, {jane, tom}, vault.get(), kEditable, nullptr);
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &) {
        ASSERT_TRUE(dialog.mbGoToDescriptor(kFolderPage));
        FolderPermPage *folders = dialog.rightsPages()->folderPage();
        folders->tabs()->setCurrentIndex(1);
        EXPECT_EQ(folders->assignedList()->itemCount(), 0);
        // Add: an empty assignment for both users, its row selected.
        prompter->pushModalAnswer(QDialog::Accepted, pickLibrary);
        // The Add button. The picker opens within this click and the click returns after it has
        // closed, so the picker's answer has to be queued beforehand and the new row can be
        // checked right afterwards.
        findControlAs<QPushButton>(folders, 4077)->click();
        ASSERT_EQ(folders->assignedList()->itemCount(), 1);
        FolderRightAssignmentRow *row = folders->mpoAssignedRow(library);
        ASSERT_TRUE(row);
        EXPECT_EQ(folders->rightsList()->itemCount(), 35);
        // An assignment with an empty mask differs from no assignment: the rights are 0 in both
        // cases, but the count of 1 on each user shows that the folder now has an entry of its own
        // and no longer inherits.
        EXPECT_EQ(jane->meGetRightsInFolder({library}), 0u);
        EXPECT_EQ(jane->mpoGetItem()->moGetFolderRights().GetCount(), 1);
        EXPECT_EQ(tom->mpoGetItem()->moGetFolderRights().GetCount(), 1);
        EXPECT_TRUE(clickRow(folders->rightsList(), bitRow(folders->rightsList(), 0x1)));
        // Adding it again only selects its row.
        prompter->pushModalAnswer(QDialog::Accepted, pickLibrary);
        findControlAs<QPushButton>(folders, 4077)->click();
        EXPECT_EQ(folders->assignedList()->itemCount(), 1);
        // Remove drops the assignment of both.
        QList<int> selected;
        // Remove works on the selected rows. This makes sure that adding a folder already in the
        // list left its row selected; without a selection the click below would have nothing to
        // remove.
        ASSERT_TRUE(folders->assignedList()->mbGetSelectedItems(selected));
        findControlAs<QPushButton>(folders, 4078)->click();
        EXPECT_EQ(folders->assignedList()->itemCount(), 0);
        EXPECT_TRUE(jane->mpoGetItem()->moGetFolderRights().IsEmpty());
        // Added once more and kept with the read right.
        prompter->pushModalAnswer(QDialog::Accepted, pickLibrary);
        findControlAs<QPushButton>(folders, 4077)->click();
        // The third Add leaves the new row selected, so the rights list refers to Library and a
        // single click sets 0x1 for jane and tom together. The reread after the save expects that
        // value for both.
        EXPECT_TRUE(clickRow(folders->rightsList(), bitRow(folders->rightsList(), 0x1)));
        findControlAs<QPushButton>(&dialog, 1)->click();
    });
    ASSERT_EQ(dialog.DoModal(), QDialog::Accepted);
    saveUsers({jane, tom});
    for (const char *login : {"jane", "tom"})
        EXPECT_EQ(reread(QString::fromLatin1(login))->mllGetFolderRights(library), 0x1) << login;
}

// Reads the rights the seed stored for Engineers through the group dialog. The dialog is answered
// with Rejected and nothing is saved, so the checks concern display only. The pages are reached
// through mbGoToSlot here, not through the descriptor indices the user dialog takes.
TEST_P(RightsPagesVault, TheGroupDialogShowsTheSeededRightsInheritedDownTheTree)
{
    UgItem *engineers = groupRow(QStringLiteral("Engineers"));
    ASSERT_TRUE(engineers);
    // This vault has no archive server: the group dialog says so once.
    prompter->pushAnswer(IDOK);
    GroupPropDlg dialog({engineers}, vault.get(), kEditable, nullptr, nullptr);
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &) {
        RightsPages *pages = dialog.rightsPages();
        ASSERT_TRUE(pages);
        ASSERT_TRUE(dialog.mbGoToSlot(4));
        FolderPermPage *folders = pages->folderPage();
        ASSERT_TRUE(folders->mbSelectFolder(QStringLiteral("Projects\\Gearbox")));
        // The seed gives Engineers 0xFF on Projects, and Gearbox inherits it. 0x80 is the highest
        // bit inside that mask and 0x100 the first one outside it, so the pair pins down where the
        // inherited mask ends. Library lies beside Projects, not below it, and gets nothing.
        EXPECT_EQ(bitRow(folders->rightsList(), 0x80)->miGetCheck(0), CheckState_Granted);
        EXPECT_EQ(bitRow(folders->rightsList(), 0x100)->miGetCheck(0), CheckState_NotGranted);
        ASSERT_TRUE(folders->mbSelectFolder(QStringLiteral("Library")));
        EXPECT_EQ(bitRow(folders->rightsList(), 0x1)->miGetCheck(0), CheckState_NotGranted);

        ASSERT_TRUE(dialog.mbGoToSlot(5));
        pages->statePage()->mvSelectByText({QStringLiteral("Work in Progress")});
        // The stored state mask is 0x3F, whose highest bit is 0x20.
        EXPECT_EQ(bitRow(pages->statePage()->rightsList(), 0x20)->miGetCheck(0), CheckState_Granted);
        ASSERT_TRUE(dialog.mbGoToSlot(6));
        pages->transitionPage()->mvSelectByText({QStringLiteral("Approve")});
        EXPECT_EQ(bitRow(pages->transitionPage()->rightsList(), 0x1)->miGetCheck(0), CheckState_Granted);
    });
    dialog.DoModal();
}

// Selects a folder in the dialog's tree for three cases and compares the names listed as owners.
// Holders are direct ones: jane gets rights on Projects through Engineers, yet the user list for
// that folder is expected to be empty.
TEST_P(RightsPagesVault, PermissionAssignmentsListsWhoHoldsAFolder)
{
    struct Case
    {
        const char *name;
        bool groups;
        QString folder;
        QStringList owners;
    };
    const Case cases[] = {
        {"groups of Projects", true, QStringLiteral("Projects"), {QStringLiteral("Engineers")}},
        {"users of Projects", false, QStringLiteral("Projects"), {}},
        {"groups of Library", true, QStringLiteral("Library"), {}},
    };
    for (const Case &c : cases) {
        // A new dialog per case, because the choice between groups and users is made in the
        // constructor.
        PermissionAssignmentsDlg dialog(vault->mpoGetSpMgr(1), c.groups, 2, nullptr);
        QStringList listed;
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &) {
            QTreeWidgetItem *root = dialog.tree()->mpoGetRootItem();
            root->setExpanded(true);
            for (int i = 0; i < root->childCount(); ++i) {
                if (root->child(i)->text(0) == c.folder)
                    dialog.tree()->setCurrentItem(root->child(i));
            }
            // Making the folder current fills the owners list, so the names are read after the
            // selection. They are copied out because the comparison takes place when the dialog
            // has closed.
            for (int i = 0; i < dialog.owners()->itemCount(); ++i) {
                QString name;
                dialog.owners()->shownRow(i)->mvGetText(0, name, 260);
                listed << name;
            }
        });
        dialog.DoModal();
        EXPECT_EQ(listed, c.owners) << c.name;
    }
}

// A folder tree that cannot be read: Permission Assignments (the Users and
// Groups nodes' command) and Select Vault Folder (the Folder button of the
// dialog that adds members) end without a dialog and say why, once: a
// failed read of the vault's folders as the tree reports it, and a dialog
// given no folder data at all with the error's text.
TEST_P(RightsPagesVault, AnUnreadableFolderTreeIsReportedByBothFolderDialogs)
{
    alertpane::ScriptedScope &scope = prompter;
    const QString noData = peoplex::errorText(E_POINTER);
    // Guards the comparisons below: a blank expected text would let an empty message pass as a
    // proper report.
    ASSERT_FALSE(noData.trimmed().isEmpty());
    for (bool groups : {false, true}) {
        // The records are emptied in each round, so comparing with a list of one text proves both
        // the wording and that the message came once.
        scope->clearRecords();
        scope->pushAnswer(IDOK);
        PermissionAssignmentsDlg dialog(nullptr, groups, 2, nullptr);
        EXPECT_EQ(dialog.DoModal(), QDialog::Rejected) << groups;
        EXPECT_EQ(treetest::messages(*scope), QStringList {noData}) << groups;
    }
    scope->clearRecords();
    scope->pushAnswer(IDOK);
    SelectVaultFolderDlg picker(nullptr, 2, nullptr);
    EXPECT_EQ(picker.DoModal(), QDialog::Rejected);
    EXPECT_EQ(treetest::messages(*scope), QStringList {noData});

    // The vault's root folder gone: the tree names the failed read.
    {
        // Uses a connection of its own, apart from the vault's managers, to delete the root
        // folder, whose id is 1. The block closes that connection before the vault is read again.
        // This comes after the checks without folder data, because the vault is unusable for the
        // folder dialogs from here on.
        querion::Location loc;
        ASSERT_TRUE(querion::parseServer(databaseServer.isEmpty() ? QStringLiteral("localhost") : databaseServer, loc));
        std::unique_ptr<querion::Db> db;
        ASSERT_EQ(querion::openDatabase(loc, QStringLiteral("Demo"), false, db), S_OK);
        ASSERT_EQ(db->exec("DELETE FROM folders WHERE id = 1"), S_OK);
    }
    SpStr rootName;
    // Reads the root's name to learn which error this back end returns. The expected message is
    // derived from that code, so the test does not depend on SQLite and PostgreSQL failing with
    // the same one.
    const HRESULT unreadable = vault->mpoGetSpMgr(1)->mpoGetSp<SpProject>()->mhGetProjName(1, rootName);
    ASSERT_TRUE(FAILED(unreadable));
    const QString reason = peoplex::errorText(unreadable);
    for (bool groups : {false, true}) {
        // The node is reference counted, so it lives on the heap: the test takes a reference right
        // after creating it and gives it back at the end of the round. Command 7 opens Permission
        // Assignments from the node.
        auto *node = new AdminNodeUsers;
        node->mlAddRef();
        ASSERT_TRUE(node->mbInit(vault.get(), groups));
        scope->clearRecords();
        scope->pushAnswer(IDOK);
        EXPECT_EQ(node->meOnCommand(nullptr, 7, nullptr), AdminNode::cmcNone);
        EXPECT_EQ(treetest::messages(*scope), QStringList {reason}) << groups;
        node->mlRelease();
    }
}

// Descriptor indices of the object pages of the user dialog.
constexpr int kSearchCardPage = 9;
constexpr int kBomPage = 10;
constexpr int kTaskPage = 12;
constexpr int kTemplatePage = 13;

// The row of an object page's map by the object's name.
template <typename Row> Row *namedRow(const QMap<long, Row *> &rows, const QString &name)
{
    // Goes through the map in order of object id and returns the first row with the name, or null.
    // Null is a result tests use too, to show that an object has no row.
    for (Row *row : rows)
        if (QString(row->moGetName()) == name)
            return row;
    return nullptr;
}

// Two users at once: a right only one of them holds is mixed and stays as it
// is; a click grants it to both; every page's click reaches the vault.
TEST_P(RightsPagesVault, TheObjectPagesShowMixedRightsAndWriteClicksToEveryUser)
{
    UgItem *jane = userRow(QStringLiteral("jane"));
    UgItem *tom = userRow(QStringLiteral("tom"));
    ASSERT_TRUE(jane && tom);
    // jane may use "Find Drawings" and see the computed "Standard BOM".
    const long findDrawings = cardId(QStringLiteral("Find Drawings"));
    const long standardBom = columnSetId(QStringLiteral("Standard BOM"));
    ASSERT_TRUE(findDrawings && standardBom);
    // Gives jane rights directly on her object and saves them, so that the dialog later finds a
    // difference between her and tom. The 2 in the next line is the kind the seed gives "Standard
    // BOM".
    jane->mpoGetItem()->mvSetSearchCardRights(findDrawings, QStringLiteral("Find Drawings"), true);
    jane->mpoGetItem()->mvSetBOMRights(standardBom, QStringLiteral("Standard BOM"), 2, 0x800);
    saveUsers({jane});
    // Replaces the edited row by one read from the vault, so the dialog starts from stored data.
    // The old row leaves the list before it is released, since TearDown releases whatever the list
    // still holds.
    rows.removeAll(jane);
    jane->Release();
    jane = userRow(QStringLiteral("jane"));

    UserPropDlg dialog(false, {jane, tom}, vault.get(), kEditable, nullptr);
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &) {
        ObjectRightsPages *objects = dialog.rightsPages()->objectPages();
        // Search cards: only cards of the search type, "Find Drawings" mixed.
        ASSERT_TRUE(dialog.mbGoToDescriptor(kSearchCardPage));
        EXPECT_EQ(objects->searchCardList()->itemCount(), 2);
        RightsRow *drawings = namedRow(objects->searchCardRows(), QStringLiteral("Find Drawings"));
        EXPECT_EQ(drawings->meGetCheckState(), CheckState_Mixed);
        EXPECT_EQ(drawings->miGetImage(1), int(rightsrows::imgCheckHalf));
        EXPECT_TRUE(
            clickRow(objects->searchCardList(), namedRow(objects->searchCardRows(), QStringLiteral("Find Parts")), 1));

        // Bills of materials: the two kinds that compute one; the item BOM
        // offers no "Activate computed BOM".
        ASSERT_TRUE(dialog.mbGoToDescriptor(kBomPage));
        EXPECT_EQ(objects->bomList()->itemCount(), 2);
        BOMRightsRow *bom = namedRow(objects->bomRows(), QStringLiteral("Standard BOM"));
        EXPECT_EQ(bom->meGetSeeRight(), CheckState_Mixed);
        EXPECT_EQ(bom->meGetActivateRight(), CheckState_NotGranted);
        EXPECT_EQ(namedRow(objects->bomRows(), QStringLiteral("Item BOM"))->miGetImage(1), int(rightsrows::imgEmpty));
        // Column 1 is the activate right. The click gives 0x400 to both users and leaves the mixed
        // see right, 0x800, alone. So jane ends with 0x800 | 0x400 = 0xC00 and tom with 0x400, as
        // the check after the save expects.
        EXPECT_TRUE(clickRow(objects->bomList(), bom, 1));

        ASSERT_TRUE(dialog.mbGoToDescriptor(kTaskPage));
        EXPECT_EQ(objects->taskList()->itemCount(), 2);
        EXPECT_TRUE(clickRow(objects->taskList(), namedRow(objects->taskRows(), QStringLiteral("Print Drawings")), 1));

        // Templates: read on the first showing only.
        EXPECT_FALSE(objects->mbTemplatesLoaded());
        ASSERT_TRUE(dialog.mbGoToDescriptor(kTemplatePage));
        ASSERT_EQ(objects->templateList()->itemCount(), 2);
        EXPECT_TRUE(
            clickRow(objects->templateList(), namedRow(objects->templateRows(), QStringLiteral("Standard Part")), 1));
        // Leaves the template page and comes back. A second reading from the vault would throw
        // away the click that has not been saved yet; the row still being granted shows that the
        // rows were kept.
        ASSERT_TRUE(dialog.mbGoToDescriptor(kTaskPage));
        ASSERT_TRUE(dialog.mbGoToDescriptor(kTemplatePage));
        EXPECT_EQ(namedRow(objects->templateRows(), QStringLiteral("Standard Part"))->meGetCheckState(),
                  CheckState_Granted);
        findControlAs<QPushButton>(&dialog, 1)->click();
    });
    ASSERT_EQ(dialog.DoModal(), QDialog::Accepted);
    saveUsers({jane, tom});

    // A missing record and a record that says "not granted" both count as false, so the checks
    // hold whichever way a right that is not held is stored.
    auto granted = [](const auto &list, const QString &name) {
        for (const auto *r : list)
            if (QString(r->moName) == name)
                return r->mbGranted;
        return false;
    };
    for (const char *login : {"jane", "tom"}) {
        const RefPtr<SpUmUser> after = reread(QString::fromLatin1(login));
        ASSERT_TRUE(after);
        const bool isJane = QLatin1String(login) == QLatin1String("jane");
        // "Find Drawings" was mixed and was not clicked, so jane keeps it and tom does not gain
        // it. Writing the half-checked state out to both users would break one side or the other.
        EXPECT_EQ(granted(after->moGetSearchCardRights(), QStringLiteral("Find Drawings")), isJane) << login;
        EXPECT_TRUE(granted(after->moGetSearchCardRights(), QStringLiteral("Find Parts"))) << login;
        EXPECT_EQ(after->meGetBOMRights(standardBom), isJane ? 0xC00u : 0x400u) << login;
        EXPECT_TRUE(granted(after->moGetTaskRights(), QStringLiteral("Print Drawings"))) << login;
        EXPECT_FALSE(granted(after->moGetTaskRights(), QStringLiteral("Convert to PDF"))) << login;
        EXPECT_TRUE(granted(after->moGetTemplateRights(), QStringLiteral("Standard Part"))) << login;
    }
}

// A member of "Engineers" at the vault root sees what the group grants:
// its blocking warnings with the groups mark and the stop picture, "Can't
// ignore warnings" indeterminate with the warnings locked, and the search
// card, task and template rights with the mark (a template held only
// through the group still gets its row).
TEST_P(RightsPagesVault, TheUserDialogMarksWarningsAndObjectRightsReceivedThroughAGroup)
{
    UgItem *engineers = groupRow(QStringLiteral("Engineers"));
    ASSERT_TRUE(engineers);
    const long findParts = cardId(QStringLiteral("Find Parts"));
    const long convert = taskId(QStringLiteral("Convert to PDF"));
    const long standardPart = templateId(QStringLiteral("Standard Part"));
    ASSERT_TRUE(findParts && convert && standardPart);
    {
        // Sets the rights on the group object and saves it in this block. jane is read after it,
        // because her dialog has to find the group's rights in the vault.
        RefPtr<SpUmAgent> group = engineers->mpoGetItem();
        Lst<unsigned> rights;
        rights.AddTail(4096);
        group->mvSetSystemPermissions(rights);
        Lst<SpUmAgent::BlockWarning> warnings;
        warnings.AddTail(SpUmAgent::BlockWarning {5, 3});
        group->mvSetBlockingWarnings(warnings);
        group->mvSetSearchCardRights(findParts, QStringLiteral("Find Parts"), true);
        group->mvSetTaskRights(convert, QStringLiteral("Convert to PDF"), true);
        // A template the group holds, and a record of one it was refused.
        group->mvSetTemplateRights(standardPart, QStringLiteral("Standard Part"), true);
        // An id 1000 above a real one, recorded as refused. It must not produce a row on the
        // template page, where a granted right through the group would; the last check of this
        // test looks for the name and expects null.
        group->mvSetTemplateRights(standardPart + 1000, QStringLiteral("Gone"), false);
        Lst<SpUmUserGroup *> list;
        list.AddTail(engineers->mpoGetGroup().get());
        ASSERT_EQ(users()->mhSaveGroups(long(vault->m_userId), list), S_OK);
    }

    UgItem *jane = userRow(QStringLiteral("jane"));
    UserPropDlg dialog(false, {jane}, vault.get(), kEditable, nullptr);
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &) {
        RightsPages *pages = dialog.rightsPages();
        ASSERT_TRUE(dialog.mbGoToDescriptor(kWarningsPage));
        WarningsPage *warnings = pages->warningsPage();
        EXPECT_EQ(warnings->cantIgnoreBox()->checkState(), Qt::PartiallyChecked);
        // Her own setting is off. The partly checked box comes from the group alone, and that is
        // enough to lock the operation box and the list.
        EXPECT_EQ(warnings->miGetSkippedState(), 0);
        EXPECT_FALSE(warnings->operationBox()->isEnabled());
        EXPECT_FALSE(warnings->warningsList()->isEnabled());
        // The box now cycles between checked and indeterminate.
        warnings->mvOnCantIgnoreWarnings();
        EXPECT_EQ(warnings->cantIgnoreBox()->checkState(), Qt::Checked);
        warnings->mvOnCantIgnoreWarnings();
        // Back where it started after two steps, so the checks below still see the state that
        // comes from the group. An unchecked state is not part of the cycle while the group holds
        // the permission.
        EXPECT_EQ(warnings->cantIgnoreBox()->checkState(), Qt::PartiallyChecked);

        // Works although the box is disabled: Qt blocks input from the user, not a change made by
        // code.
        warnings->operationBox()->setCurrentIndex(warnings->operationBox()->findData(3));
        VListCtrl *list = warnings->warningsList();
        int marked = 0;
        for (int i = 0; i < list->arraySize(); ++i) {
            VListCtrlItem *row = list->arrayRow(i);
            QString text;
            row->mvGetText(0, text, 260);
            const bool five = text.startsWith(QStringLiteral("A referenced file is not found"));
            // Column 2 holds the groups mark, picture 5 on the one blocked warning and -1, no
            // picture, on the others. The two rows of checks after it tell apart the effective
            // state, the stop picture in column 1, and her own setting in column 0, which stays 0.
            EXPECT_EQ(row->miGetImage(2), five ? 5 : -1) << text.toStdString();
            if (!five)
                continue;
            ++marked;
            EXPECT_EQ(row->miGetImage(1), 17);
            EXPECT_EQ(row->miGetCheck(0), 0); // her own setting stays unset
            // Hovering opens the pop-up only over the mark itself, so the same row is tried twice:
            // over the icon in column 2, where the call reports true, and over the one in column
            // 1, where it reports false.
            const int item = list->miGetItemIndex(row);
            QRect icon = list->cellIconRect(item, 2);
            QPoint at = icon.center();
            EXPECT_TRUE(row->mbOnMouseHoverImpl(item, 2, icon, 0, at, list));
            QRect other = list->cellIconRect(item, 1);
            QPoint away = other.center();
            EXPECT_FALSE(row->mbOnMouseHoverImpl(item, 1, other, 0, away, list));
        }
        EXPECT_EQ(marked, 1);
        // The hover above left a pop-up open. It is removed before the test moves on to other
        // pages.
        warnings->mvRemovePopUpDialogs();

        ObjectRightsPages *objects = pages->objectPages();
        // The search card and task rows can be read without going to their pages. The template
        // rows cannot, since they are loaded when that page is first shown, which is why the test
        // switches to it before asking for them.
        RightsRow *card = namedRow(objects->searchCardRows(), QStringLiteral("Find Parts"));
        ASSERT_TRUE(card);
        EXPECT_EQ(card->miGetImage(2), int(rightsrows::imgGroups));
        EXPECT_EQ(card->meGetCheckState(), CheckState_NotGranted);
        EXPECT_EQ(namedRow(objects->searchCardRows(), QStringLiteral("Find Drawings"))->miGetImage(2),
                  int(rightsrows::imgEmpty));
        EXPECT_EQ(objects->searchCardList()->columnCount(), 3);
        EXPECT_EQ(namedRow(objects->taskRows(), QStringLiteral("Convert to PDF"))->miGetImage(2),
                  int(rightsrows::imgGroups));
        ASSERT_TRUE(dialog.mbGoToDescriptor(kTemplatePage));
        RightsRow *part = namedRow(objects->templateRows(), QStringLiteral("Standard Part"));
        ASSERT_TRUE(part);
        EXPECT_EQ(part->miGetImage(2), int(rightsrows::imgGroups));
        EXPECT_EQ(namedRow(objects->templateRows(), QStringLiteral("Project Folder"))->miGetImage(2),
                  int(rightsrows::imgEmpty));
        EXPECT_FALSE(namedRow(objects->templateRows(), QStringLiteral("Gone")));
    });
    dialog.DoModal();
}

// The folder, state and transition rights a single member receives through a
// group are marked with the group's name. Jane is a member of "Engineers"
// (0xFF on Projects, 0x3F in "Work in Progress", bit 1 on "Approve") at the
// root but not at Gearbox: there and below, nothing of the group reaches her,
// by folder and by assigned path alike. A right is marked on a state only
// when a group grants it in every selected state.
TEST_P(RightsPagesVault, TheUserDialogMarksFolderStateAndTransitionRightsReceivedThroughAGroup)
{
    const long projects = folderId(QStringLiteral("Projects"));
    const long gearbox = folderId(QStringLiteral("Projects\\Gearbox"));
    UgItem *engineers = groupRow(QStringLiteral("Engineers"));
    ASSERT_TRUE(projects && gearbox && engineers);
    {
        UgItem *seed = userRow(QStringLiteral("jane"));
        RefPtr<SpUmUser> user = seed->mpoGetUser();
        // Loads the memberships stored in the vault first, so that the entry added next joins the
        // seeded one at the root and does not replace it. Marking them as loaded afterwards goes
        // with the same step.
        ASSERT_EQ(users()->mhGetUserGroupMemberships(user.get(), true, user->mlGetID(), user->moGetName()), S_OK);
        // A second entry for the same group, at Gearbox and with false as its last argument: from
        // that folder down she is not a member. The root entry remains valid elsewhere, so the
        // group's 0xFF reaches her at Projects but not at Gearbox or Shafts.
        user->mvAddMembership(engineers->mpoGetGroup()->mlGetID(), QStringLiteral("Engineers"), gearbox, true, false);
        user->mvSetMembershipsLoaded(true);
        // Assignments of her own, so that both folders are listed on the
        // assigned tab.
        user->mvAddFolderRights(projects, QStringLiteral("\\Projects\\"), 0x100);
        // Paths passed along with an id start and end with a backslash here, unlike those folderId
        // takes. The mask 0x100 lies outside the group's 0xFF, so her own right cannot be mistaken
        // for one of the group's eight.
        user->mvAddFolderRights(gearbox, QStringLiteral("\\Projects\\Gearbox\\"), 0x100);
        saveUsers({seed});
    }
    UgItem *jane = userRow(QStringLiteral("jane"));
    // Collects the bits of the rows that carry the groups picture in column 1. The result is
    // sorted so that comparisons do not depend on the order in which the page lists its rights.
    const auto marked = [](VListCtrl *list) {
        QList<std::uint64_t> bits;
        for (int i = 0; i < list->arraySize(); ++i) {
            auto *row = static_cast<FolderRightBitRow *>(list->arrayRow(i));
            if (row->miGetImage(1) == int(rightsrows::imgGroups))
                bits.append(row->meGetBit());
        }
        std::sort(bits.begin(), bits.end());
        return bits;
    };
    // The seeded mask 0xFF taken apart into its eight bits.
    const QList<std::uint64_t> low8 = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80};

    UserPropDlg dialog(false, {jane}, vault.get(), kEditable, nullptr);
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &) {
        RightsPages *pages = dialog.rightsPages();
        ASSERT_TRUE(dialog.mbGoToDescriptor(kFolderPage));
        FolderPermPage *folders = pages->folderPage();
        VListCtrl *rights = folders->rightsList();
        EXPECT_EQ(rights->columnCount(), 2);
        const struct
        {
            const char *folder;
            QList<std::uint64_t> bits;
        } byFolder[] = {
            {"", {}}, // the group holds nothing at the root
            {"Projects", low8},
            {"Projects\\Gearbox", {}}, // not a member here
            {"Projects\\Gearbox\\Shafts", {}}, // nor below
            {"Library", {}},
        };
        // The empty path selects the vault root. Gearbox and Shafts are the cases that matter
        // most: the group's rights on Projects are inherited there, but the membership ends at
        // Gearbox, so no bit may be marked.
        for (const auto &c : byFolder) {
            ASSERT_TRUE(folders->mbSelectFolder(QString::fromLatin1(c.folder))) << c.folder;
            EXPECT_EQ(marked(rights), c.bits) << c.folder;
        }
        ASSERT_TRUE(folders->mbSelectFolder(QStringLiteral("Projects")));
        FolderRightBitRow *first = bitRow(rights, 0x1);
        QRect icon = rights->cellIconRect(rights->miGetItemIndex(first), 1);
        // Opens the pop-up for the mark in column 1 and reads the group names it was filled with.
        // It is removed again before the page changes its selection.
        EXPECT_TRUE(first->mbShowInhDialog(true, 1, icon, rights));
        EXPECT_EQ(first->moGetPopUpData().moGroups, (std::set<QString> {QStringLiteral("Engineers")}));
        EXPECT_TRUE(first->mbRemovePopUpDialog());
        EXPECT_EQ(first->miGetCheck(0), CheckState_NotGranted); // her own right stays unset

        folders->tabs()->setCurrentIndex(1);
        VListCtrl *assigned = folders->assignedList();
        for (const auto &[folder, bits] : {std::pair {projects, low8}, std::pair {gearbox, QList<std::uint64_t>()}}) {
            // Clears the old selection first, so that the rights list describes one folder at a
            // time. With both selected, the marks of Projects and the lack of them at Gearbox
            // could not be told apart.
            assigned->clearSelection();
            assigned->selectItem(assigned->miGetItemIndex(folders->mpoAssignedRow(folder)), false);
            EXPECT_EQ(marked(rights), bits) << folder;
        }
        // The filter box takes wildcards and empties the rights list.
        auto *filter = findControlAs<QLineEdit>(folders, 4251);
        ASSERT_TRUE(filter);
        // The filter looks at the shown paths, Demo\Projects and Demo\Projects\Gearbox. "*box"
        // keeps the one that ends in Gearbox, "proj" is found inside both regardless of case, and
        // an empty filter brings both back. Each change also drops the selection, hence the empty
        // rights list every time.
        for (const auto &[typed, shown] :
             {std::pair {"*box", 1}, std::pair {"proj", 2}, std::pair {"[!a-c]", 0}, std::pair {"", 2}}) {
            filter->setText(QString::fromLatin1(typed));
            EXPECT_EQ(assigned->itemCount(), shown) << typed;
            EXPECT_EQ(rights->itemCount(), 0) << typed;
        }

        ASSERT_TRUE(dialog.mbGoToDescriptor(kStatePage));
        WorkflowPermPage *states = pages->statePage();
        EXPECT_EQ(states->rightsList()->columnCount(), 2);
        states->mvSelectByText({QStringLiteral("Work in Progress")});
        EXPECT_EQ(marked(states->rightsList()), (QList<std::uint64_t> {0x1, 0x2, 0x4, 0x8, 0x10, 0x20}));
        // Engineers has 0x3F in "Work in Progress" and nothing in "Released". The bits common to
        // both are 0x3F & 0 = 0, so selecting the second state as well takes all six marks away.
        states->mvSelectByText({QStringLiteral("Work in Progress"), QStringLiteral("Released")});
        EXPECT_EQ(marked(states->rightsList()), QList<std::uint64_t>());

        ASSERT_TRUE(dialog.mbGoToDescriptor(kTransitionPage));
        WorkflowPermPage *transitions = pages->transitionPage();
        transitions->mvSelectByText({QStringLiteral("Approve")});
        EXPECT_EQ(marked(transitions->rightsList()), QList<std::uint64_t> {0x1});
    });
    dialog.DoModal();

    // Two users, or the group dialog: no mark column.
    UgItem *tom = userRow(QStringLiteral("tom"));
    // The marks name the groups of one particular user. With two users, or with a group in the
    // dialog, the rights lists have the single column for the right itself.
    UserPropDlg both(false, {jane, tom}, vault.get(), kEditable, nullptr);
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &) {
        EXPECT_EQ(both.rightsPages()->folderPage()->rightsList()->columnCount(), 1);
        EXPECT_EQ(both.rightsPages()->statePage()->rightsList()->columnCount(), 1);
    });
    both.DoModal();
    prompter->pushAnswer(IDOK); // this vault has no archive server
    GroupPropDlg group({engineers}, vault.get(), kEditable, nullptr, nullptr);
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &) {
        EXPECT_EQ(group.rightsPages()->transitionPage()->rightsList()->columnCount(), 1);
    });
    group.DoModal();
}

constexpr int kColumnsPage = 11;

// The column-set page: two users of whom one prefers "Details" show it mixed
// (its preferred box disabled); "Compact" is made viewable and preferred for
// both, which takes the preference off the other sets of its kind only; a
// mixed View leaves each user as it was. A single member of a group sees the
// group's sets marked, with the group's name in the pop-ups.
TEST_P(RightsPagesVault, TheColumnsPageKeepsOnePreferredSetPerKindAndWritesViewAndPreferred)
{
    const long details = columnSetId(QStringLiteral("Details"));
    const long compact = columnSetId(QStringLiteral("Compact"));
    const long stateChange = columnSetId(QStringLiteral("State Change"));
    ASSERT_TRUE(details && compact && stateChange);
    UgItem *jane = userRow(QStringLiteral("jane"));
    // The second argument makes the set the preferred one of its kind. jane gets one of kind 0 and
    // one of kind 13, so that the test can show that a new preference in one kind leaves the other
    // alone.
    jane->mpoGetItem()->mvAddCustomColumnSet(details, true);
    jane->mpoGetItem()->mvAddCustomColumnSet(stateChange, true);
    saveUsers({jane});
    rows.removeAll(jane);
    jane->Release();
    jane = userRow(QStringLiteral("jane"));
    UgItem *tom = userRow(QStringLiteral("tom"));

    using R = ColumnSetRightsRow;
    UserPropDlg dialog(false, {jane, tom}, vault.get(), kEditable, nullptr);
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &) {
        ASSERT_TRUE(dialog.mbGoToDescriptor(kColumnsPage));
        ColumnOptionsPage *page = dialog.rightsPages()->columnsPage();
        EXPECT_FALSE(page->mbShowsInherited());
        EXPECT_EQ(page->list()->columnCount(), 3);
        // The page opens on kind 0, to which two of the five seeded sets belong: "Details" and
        // "Compact".
        EXPECT_EQ(page->kindBox()->currentData().toLongLong(), 0);
        ASSERT_EQ(page->list()->itemCount(), 2); // the file lists only
        R *detailsRow = page->rows().value(details);
        R *compactRow = page->rows().value(compact);
        // One of the two users can view "Details", so View is half checked. The preferred box can
        // be used only when View is fully granted, which is why it shows its disabled form, half
        // here and empty for "Compact".
        EXPECT_EQ(detailsRow->meGetCanView(), R::CheckHalf);
        EXPECT_EQ(detailsRow->meGetIsDefault(), R::CheckDisabledHalf);
        EXPECT_EQ(compactRow->meGetCanView(), R::CheckNo);
        EXPECT_EQ(compactRow->meGetIsDefault(), R::CheckDisabledNo);
        EXPECT_EQ(compactRow->miGetImage(0), int(R::Columns));
        // Two clicks in a fixed order: View in column 1 first, which turns the preferred box from
        // disabled to plain unchecked, then that box in column 2. Clicked the other way round, the
        // preferred box would still be disabled.
        EXPECT_TRUE(clickRow(page->list(), compactRow, 1));
        EXPECT_EQ(compactRow->meGetIsDefault(), R::CheckNo);
        EXPECT_TRUE(clickRow(page->list(), compactRow, 2));
        EXPECT_EQ(compactRow->meGetIsDefault(), R::Check);
        EXPECT_EQ(detailsRow->meGetIsDefault(), R::CheckDisabledNo);
        // Another kind keeps its preferred set.
        EXPECT_EQ(page->rows().value(stateChange)->meGetIsDefault(), R::CheckDisabledHalf);
        page->kindBox()->setCurrentIndex(page->kindBox()->findData(13));
        EXPECT_EQ(page->list()->itemCount(), 1);
        findControlAs<QPushButton>(&dialog, 1)->click();
    });
    ASSERT_EQ(dialog.DoModal(), QDialog::Accepted);
    saveUsers({jane, tom});
    const RefPtr<SpUmUser> janeAfter = reread(QStringLiteral("jane"));
    const RefPtr<SpUmUser> tomAfter = reread(QStringLiteral("tom"));
    EXPECT_TRUE(janeAfter->mbGetIsColumnSetDefault(compact));
    EXPECT_TRUE(tomAfter->mbGetIsColumnSetDefault(compact));
    EXPECT_TRUE(janeAfter->mbGetIsColumnSetDefault(details)); // mixed View: left as it was
    EXPECT_TRUE(janeAfter->mbGetIsColumnSetDefault(stateChange));
    // The one set is "Compact". "Details" and "State Change" were half checked in View and wrote
    // nothing, so tom did not receive them from jane.
    EXPECT_EQ(tomAfter->moGetCustomColumnSets().GetCount(), 1);

    // Through a group: "Engineers" (jane's group) may view "Compact" and
    // prefers "State Change".
    UgItem *engineers = groupRow(QStringLiteral("Engineers"));
    engineers->mpoGetItem()->mvAddCustomColumnSet(compact, false);
    engineers->mpoGetItem()->mvAddCustomColumnSet(stateChange, true);
    Lst<SpUmUserGroup *> list;
    list.AddTail(engineers->mpoGetGroup().get());
    ASSERT_EQ(users()->mhSaveGroups(long(vault->m_userId), list), S_OK);
    // Read after the group was saved, with a single user in the dialog. Both are needed for the
    // marks: the page shows inherited sets for one user only, which also raises the column count
    // from 3 to 5.
    UgItem *janeAgain = userRow(QStringLiteral("jane"));
    UserPropDlg single(false, {janeAgain}, vault.get(), kEditable, nullptr);
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &) {
        ASSERT_TRUE(single.mbGoToDescriptor(kColumnsPage));
        ColumnOptionsPage *page = single.rightsPages()->columnsPage();
        EXPECT_TRUE(page->mbShowsInherited());
        EXPECT_EQ(page->list()->columnCount(), 5);
        R *compactRow = page->rows().value(compact);
        // Column 2 is the group's mark for View and column 4 the one for preferred. The group may
        // view "Compact" without preferring it, so just the first is set there; "State Change" is
        // preferred and has the second.
        EXPECT_EQ(compactRow->miGetImage(2), int(R::Groups));
        EXPECT_EQ(compactRow->miGetImage(4), int(R::Empty));
        R *stateRow = page->rows().value(stateChange);
        EXPECT_EQ(stateRow->miGetImage(4), int(R::Groups));
        // Prepares the pop-up data for column 4, the column whose mark is being asked about; the
        // names are read from it in the next line.
        stateRow->moSetUserData(4);
        EXPECT_EQ(stateRow->moGetPopUpData().moGroups, (std::set<QString> {QStringLiteral("Engineers")}));
        EXPECT_EQ(page->rows().value(details)->miGetImage(2), int(R::Empty));
    });
    single.DoModal();
}

// Descriptor indices, as for the other pages. optionsPage counts differently, two lower: the cache
// page is 15 here and 13 there, the branch page 17 and 15. Change both together.
constexpr int kCachePage = 15;
constexpr int kBranchPage = 17;

// The option of a folder option page's list (option 1 unless asked).
FolderOptRow *optionRow(VListCtrl *list, std::uint32_t option = 1)
{
    // Same search as in bitRow, over rows that must be FolderOptRow. The cache page lists two
    // options, the branch page one, so the default of 1 is enough for the latter.
    for (int i = 0; i < list->arraySize(); ++i) {
        auto *row = static_cast<FolderOptRow *>(list->arrayRow(i));
        if (row->meGetBit() == option)
            return row;
    }
    return nullptr;
}

// The branch page over two users: jane's own exclusion at Projects reaches
// Gearbox below it (mixed, tom has none); a click there gives both a setting
// on Gearbox itself; "Add..." lists a folder excluded for both, "Remove"
// drops a setting. The cache page adds a folder with no option set, which
// still gives every user a setting. A single member of "Engineers" sees the
// group's exclusion marked with the group's name.
TEST_P(RightsPagesVault, TheFolderOptionPagesSetExclusionsAndCacheOptionsPerFolder)
{
    Registry machine;
    ASSERT_TRUE(machine.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, true));
    ASSERT_TRUE(machine.mbSetString(QStringLiteral("SharedLocation"), QStringLiteral(HS_BIN_DIR "/")));
    const long projects = folderId(QStringLiteral("Projects"));
    const long gearbox = folderId(QStringLiteral("Projects\\Gearbox"));
    const long library = folderId(QStringLiteral("Library"));
    UgItem *jane = userRow(QStringLiteral("jane"));
    jane->mpoGetItem()->mvAddFolderBranchOption(projects, QStringLiteral("\\Projects\\"), 1);
    saveUsers({jane});
    rows.removeAll(jane);
    jane->Release();
    jane = userRow(QStringLiteral("jane"));
    UgItem *tom = userRow(QStringLiteral("tom"));
    auto pickLibrary = [](QDialog &picker) {
        auto *tree = findControlAs<QTreeWidget>(&picker, 1001);
        ASSERT_TRUE(tree);
        QTreeWidgetItem *top = tree->topLevelItem(0);
        for (int i = 0; i < top->childCount(); ++i)
            if (top->child(i)->text(0) == QLatin1String("Library"))
                tree->setCurrentItem(top->child(i));
    };

    UserPropDlg dialog(false, {jane, tom}, vault.get(), kEditable, nullptr);
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &) {
        ASSERT_TRUE(dialog.mbGoToDescriptor(kBranchPage));
        FolderOptionsPage *branch = dialog.rightsPages()->optionsPage(15);
        ASSERT_EQ(branch->meGetKind(), FolderOptionKind::Branch);
        EXPECT_EQ(branch->optionList()->columnCount(), 2); // the groups mark of the user dialog
        ASSERT_TRUE(branch->mbSelectFolder(QStringLiteral("Projects\\Gearbox")));
        ASSERT_EQ(branch->optionList()->itemCount(), 1);
        // jane inherits her setting from Projects one level up and tom has none, so the two differ
        // at Gearbox. The click then gives both of them a setting of 1 on Gearbox itself.
        EXPECT_EQ(optionRow(branch->optionList())->miGetCheck(0), CheckState_Mixed);
        EXPECT_TRUE(clickRow(branch->optionList(), optionRow(branch->optionList())));
        EXPECT_EQ(jane->meGetOptsForFolder(FolderOptionKind::Branch, {gearbox}), 1u);
        EXPECT_EQ(tom->meGetOptsForFolder(FolderOptionKind::Branch, {gearbox}), 1u);

        branch->tabs()->setCurrentIndex(1);
        // Projects, set for jane alone and therefore mixed, and Gearbox, set for both by the click
        // above. The listed folders are those on which at least one of the users has a setting.
        EXPECT_EQ(branch->folderList()->itemCount(), 2);
        FolderOptionAssignmentRow *projectsRow = branch->mpoAssignedRow(projects);
        ASSERT_TRUE(projectsRow);
        QString shown;
        projectsRow->mvGetText(0, shown, 260);
        EXPECT_EQ(shown, QStringLiteral("Demo\\Projects"));
        EXPECT_EQ(projectsRow->meGetOptsState(1), CheckState_Mixed);
        prompter->pushModalAnswer(QDialog::Accepted, pickLibrary);
        findControlAs<QPushButton>(branch, 4128)->click();
        ASSERT_TRUE(branch->mpoAssignedRow(library));
        EXPECT_EQ(branch->mpoAssignedRow(library)->meGetOptsState(1), CheckState_Granted);
        // "Add..." of a listed folder only selects it.
        prompter->pushModalAnswer(QDialog::Accepted, pickLibrary);
        findControlAs<QPushButton>(branch, 4128)->click();
        // Projects, Gearbox and Library: the second Add of Library made no new row. Removing
        // Projects next leaves two.
        EXPECT_EQ(branch->folderList()->itemCount(), 3);
        branch->folderList()->clearSelection();
        branch->folderList()->selectItem(branch->folderList()->miGetItemIndex(projectsRow), false);
        findControlAs<QPushButton>(branch, 4129)->click();
        EXPECT_EQ(branch->folderList()->itemCount(), 2);

        ASSERT_TRUE(dialog.mbGoToDescriptor(kCachePage));
        FolderOptionsPage *cache = dialog.rightsPages()->optionsPage(13);
        ASSERT_TRUE(cache->mbSelectFolder(QStringLiteral("Library")));
        EXPECT_EQ(cache->optionList()->itemCount(), 2);
        cache->tabs()->setCurrentIndex(1);
        EXPECT_EQ(cache->folderList()->itemCount(), 0);
        prompter->pushModalAnswer(QDialog::Accepted, pickLibrary);
        findControlAs<QPushButton>(cache, 4056)->click();
        ASSERT_TRUE(cache->mpoAssignedRow(library));
        // The branch page's Add switches its option on for the new folder, while the cache page's
        // leaves it off. The setting exists all the same and is stored with the value 0, as the
        // maps after the save show.
        EXPECT_EQ(cache->mpoAssignedRow(library)->meGetOptsState(1), CheckState_NotGranted);
        findControlAs<QPushButton>(&dialog, 1)->click();
    });
    ASSERT_EQ(dialog.DoModal(), QDialog::Accepted);
    saveUsers({jane, tom});
    for (const char *login : {"jane", "tom"}) {
        const RefPtr<SpUmUser> after = reread(QString::fromLatin1(login));
        // Maps of folder id to value, compared as a whole. That shows the expected entries and
        // also that no others exist, so jane's removed setting on Projects is really gone from the
        // vault.
        QMap<long, std::int64_t> branch, cache;
        for (const auto &r : after->moGetFolderBranchOptions())
            branch.insert(r->mlGetFolderID(), r->mllGetValue());
        for (const auto &r : after->moGetFolderCacheOptions())
            cache.insert(r->mlGetFolderID(), r->mllGetValue());
        EXPECT_EQ(branch, (QMap<long, std::int64_t> {{gearbox, 1}, {library, 1}})) << login;
        EXPECT_EQ(cache, (QMap<long, std::int64_t> {{library, 0}})) << login;
    }

    // Through the group: marked where the group's setting reaches.
    UgItem *engineers = groupRow(QStringLiteral("Engineers"));
    // jane no longer has a setting of her own on Projects, so what the dialog shows there can come
    // only from the group. On Library she does have one, but the group's setting does not reach
    // that far and no mark appears.
    engineers->mpoGetItem()->mvAddFolderBranchOption(projects, QStringLiteral("\\Projects\\"), 1);
    Lst<SpUmUserGroup *> list;
    list.AddTail(engineers->mpoGetGroup().get());
    ASSERT_EQ(users()->mhSaveGroups(long(vault->m_userId), list), S_OK);
    UgItem *single = userRow(QStringLiteral("jane"));
    UserPropDlg one(false, {single}, vault.get(), kEditable, nullptr);
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &) {
        ASSERT_TRUE(one.mbGoToDescriptor(kBranchPage));
        FolderOptionsPage *branch = one.rightsPages()->optionsPage(15);
        EXPECT_EQ(branch->optionList()->columnCount(), 2);
        ASSERT_TRUE(branch->mbSelectFolder(QStringLiteral("Projects")));
        FolderOptRow *row = optionRow(branch->optionList());
        EXPECT_EQ(row->miGetImage(1), int(rightsrows::imgGroups));
        row->moSetUserData();
        EXPECT_EQ(row->moGetPopUpData().moGroups, (std::set<QString> {QStringLiteral("Engineers")}));
        ASSERT_TRUE(branch->mbSelectFolder(QStringLiteral("Library")));
        EXPECT_EQ(optionRow(branch->optionList())->miGetImage(1), int(rightsrows::imgEmpty));
    });
    one.DoModal();
}

// "Select Vault Folder" gives the chosen folder's path and id; the
// add-membership dialog's "..." puts them into its folder box, and the new
// membership holds in that folder.
TEST_P(RightsPagesVault, TheFolderSelectionDialogNamesTheChosenFolder)
{
    // Walks down from the root one level name at a time, opening each folder before its children
    // are searched, and makes the last one current. An empty list of levels selects the root
    // itself. A name that is not found ends the walk and leaves the tree's selection as it was.
    auto choose = [](SelectVaultFolderDlg &dialog, const QStringList &levels) {
        QTreeWidgetItem *item = dialog.tree()->mpoGetRootItem();
        for (const QString &level : levels) {
            item->setExpanded(true);
            QTreeWidgetItem *next = nullptr;
            for (int i = 0; i < item->childCount(); ++i)
                if (item->child(i)->text(0) == level)
                    next = item->child(i);
            ASSERT_TRUE(next) << level.toStdString();
            item = next;
        }
        dialog.tree()->setCurrentItem(item);
    };
    struct Case
    {
        QStringList levels;
        QString path;
        QString folder; // empty: the vault root
    };
    const Case cases[] = {
        {{}, QStringLiteral("Demo"), QString()},
        {{QStringLiteral("Projects"), QStringLiteral("Gearbox")},
         QStringLiteral("Demo\\Projects\\Gearbox"),
         QStringLiteral("Projects\\Gearbox")},
    };
    for (const Case &c : cases) {
        SelectVaultFolderDlg dialog(vault->mpoGetSpMgr(1), 2, nullptr);
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Select Vault Folder"));
            choose(dialog, c.levels);
            findControlAs<QPushButton>(&d, 1)->click();
        });
        ASSERT_EQ(dialog.DoModal(), QDialog::Accepted);
        EXPECT_EQ(dialog.moGetPath(), c.path);
        // The root's id is 1 and is compared directly, because the cases use an empty folder text
        // for it, with no path to look up.
        EXPECT_EQ(dialog.mlGetFolderId(), c.folder.isEmpty() ? 1 : folderId(c.folder));
    }

    QMap<QString, GroupMemberRow *> members;
    AddMemberDlg add(AddMemberDlg::kUsers, 1, members, vault.get(), nullptr);
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        // Queued from within the outer dialog's callback, as the picker opens when "..." (control
        // 4052) is pressed below. The cast relies on that button opening a SelectVaultFolderDlg
        // and nothing else.
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &picker) {
            choose(static_cast<SelectVaultFolderDlg &>(picker), {QStringLiteral("Library")});
            findControlAs<QPushButton>(&picker, 1)->click();
        });
        findControlAs<QPushButton>(&d, 4052)->click();
        EXPECT_EQ(findControlAs<QLineEdit>(&d, 4045)->text(), QStringLiteral("Demo\\Library"));
        for (GroupMemberRow *row : add.candidates())
            if (row->m_login == QLatin1String("tom"))
                row->mvSetCheck(0, 1);
        findControlAs<QPushButton>(&d, 1)->click();
    });
    ASSERT_EQ(add.DoModal(), QDialog::Accepted);
    ASSERT_EQ(members.size(), 1);
    GroupMemberRow *tom = members.first();
    EXPECT_EQ(tom->m_folderId, folderId(QStringLiteral("Library")));
    // The key is the user's id and the folder's id joined by an underscore, so one user can be in
    // the map several times with different folders. A user 3 in folder 5 would be stored under
    // "3_5".
    EXPECT_EQ(members.firstKey(), QStringLiteral("%1_%2").arg(tom->m_id).arg(tom->m_folderId));
    // The map holds bare pointers, and the dialog leaves one reference on each row for the caller
    // to release.
    for (GroupMemberRow *row : std::as_const(members))
        row->Release();
}

TEST_P(RightsPagesVault, SendMailRunsTheComposerWithTheUsersAddressAndIsHiddenWithoutOne)
{
    // A fake composer on the PATH records its arguments.
    const QString bin = hs::test::freshDir(QStringLiteral("composer"));
    const QString record = bin + QStringLiteral("/args.txt");
    QFile script(bin + QStringLiteral("/xdg-email"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script writes its arguments, one per line, to a temporary name and then renames the
    // file. The test waits for the final name to appear, and the rename makes sure that the file
    // is complete by then.
    script.write("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$(dirname \"$0\")/args.txt.part\"\n"
                 "mv \"$(dirname \"$0\")/args.txt.part\" \"$(dirname \"$0\")/args.txt\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // Puts the old PATH back when the test ends, also when an assertion returns early. Otherwise
    // later tests in the process would inherit the changed one.
    struct RestorePath
    {
        QByteArray value;
        ~RestorePath() { qputenv("PATH", value); }
    } restore {path};

    qputenv("PATH", "/nonexistent");
    {
        UserPropDlg dialog(false, {userRow(QStringLiteral("jane"))}, vault.get(),
                           kEditable | peoplex::kPropFlagSendMail, nullptr);
        // Starts as true and is set to false inside the callback, so a callback that did not run
        // makes the check below fail and does not pass as "no link offered".
        bool offered = true;
        prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &) {
            offered = false;
            for (const CategoryWizDlg::Link *link : dialog.moGetLinks())
                offered = offered || link->id == peoplex::kLinkSendMail;
        });
        dialog.DoModal();
        EXPECT_FALSE(offered);
    }

    // The folder with the fake composer comes first, so it wins over a real one on the machine.
    // The old PATH stays behind it because the script itself needs dirname and mv.
    qputenv("PATH", bin.toUtf8() + ':' + path);
    UserPropDlg dialog(false, {userRow(QStringLiteral("jane"))}, vault.get(), kEditable | peoplex::kPropFlagSendMail,
                       nullptr);
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &) {
        bool offered = false;
        for (const CategoryWizDlg::Link *link : dialog.moGetLinks())
            offered = offered || link->id == peoplex::kLinkSendMail;
        ASSERT_TRUE(offered);
        dialog.mvOnLinkClicked(peoplex::kLinkSendMail, QString());
    });
    dialog.DoModal();
    QFile written(record);
    // The composer is a separate process that may still be running when the dialog has closed. The
    // wait is at most 100 times 50 ms, five seconds, and ends as soon as the file is there.
    for (int i = 0; i < 100 && !written.exists(); ++i)
        QThread::msleep(50);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // With one argument per line, an exact match after trimming shows that the address was the
    // only argument passed.
    EXPECT_EQ(written.readAll().trimmed(), QByteArray("jane@example.com"));
}

// Every text a widget of the dialog shows, list rows included.
QStringList shownTexts(QWidget *root)
{
    // Labels and buttons are taken only if they would be visible when the root is, which leaves
    // out those on hidden pages. Trees, lists and combo boxes are read without that check, so
    // their entries count even on pages not currently shown, and a combo box gives its whole
    // drop-down list.
    QStringList out;
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root))
            out << label->text();
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
        if (button->isVisibleTo(root))
            out << button->text();
    for (QTreeWidget *tree : root->findChildren<QTreeWidget *>()) {
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            for (int c = 0; c < tree->columnCount(); ++c)
                out << (*it)->text(c);
    }
    for (VListCtrl *list : root->findChildren<VListCtrl *>()) {
        for (int i = 0; i < list->itemCount(); ++i) {
            for (int c = 0; c < list->columnCount(); ++c) {
                QString text;
                list->shownRow(i)->mvGetText(c, text, 260);
                out << text;
            }
        }
    }
    for (QComboBox *box : root->findChildren<QComboBox *>())
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
    return out;
}

TEST_P(RightsPagesVault, ThePagesAsTheAdministratorSeesThem)
{
    const QString folder = QStringLiteral(HS_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    // Added to the file names so that the pictures of one back end do not overwrite those of the
    // other.
    const QString backend = GetParam() ? QStringLiteral("-pg") : QString();
    UserPropDlg dialog(false, {userRow(QStringLiteral("jane"))}, vault.get(), kEditable, nullptr);
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
        d.resize(900, 680);
        RightsPages *pages = dialog.rightsPages();
        ASSERT_TRUE(dialog.mbGoToDescriptor(kFolderPage));
        ASSERT_TRUE(pages->folderPage()->mbSelectFolder(QStringLiteral("Projects\\Gearbox")));
        EXPECT_TRUE(d.grab().save(folder + QStringLiteral("/user-dialog-folders%1.png").arg(backend)));
        // Compares whole texts: it finds a widget or cell that shows just a question mark, not one
        // that has such a character within a sentence.
        EXPECT_FALSE(shownTexts(&d).contains(QStringLiteral("?")));
        ASSERT_TRUE(dialog.mbGoToDescriptor(kStatePage));
        pages->statePage()->mvSelectByText({QStringLiteral("Work in Progress")});
        EXPECT_TRUE(d.grab().save(folder + QStringLiteral("/user-dialog-states%1.png").arg(backend)));
        EXPECT_FALSE(shownTexts(&d).contains(QStringLiteral("?")));
        ASSERT_TRUE(dialog.mbGoToDescriptor(kTransitionPage));
        pages->transitionPage()->mvSelectByText({QStringLiteral("Approve")});
        EXPECT_TRUE(d.grab().save(folder + QStringLiteral("/user-dialog-transitions%1.png").arg(backend)));
        EXPECT_FALSE(shownTexts(&d).contains(QStringLiteral("?")));
        ASSERT_TRUE(dialog.mbGoToDescriptor(kWarningsPage));
        EXPECT_TRUE(d.grab().save(folder + QStringLiteral("/user-dialog-warnings%1.png").arg(backend)));
        EXPECT_FALSE(shownTexts(&d).contains(QStringLiteral("?")));
        // The object, column-set and folder option pages.
        const std::pair<int, const char *> more[] = {
            {kSearchCardPage, "search-cards"}, {kBomPage, "boms"},
            {kColumnsPage, "columns"},         {kTaskPage, "tasks"},
            {kTemplatePage, "templates"},      {kCachePage, "cache-options"},
            {kBranchPage - 1, "copy-tree"},    {kBranchPage, "branch"},
        };
        for (const auto &[descriptor, name] : more) {
            ASSERT_TRUE(dialog.mbGoToDescriptor(descriptor)) << name;
            // The three folder option pages have the descriptors 15 to 17, the highest ones in
            // this table, and show options for a selected folder, so one is chosen before the
            // picture is taken. Subtracting 2 gives the numbers 13 to 15 that optionsPage expects.
            if (descriptor >= kCachePage) {
                FolderOptionsPage *options = dialog.rightsPages()->optionsPage(descriptor - 2);
                ASSERT_TRUE(options->mbSelectFolder(QStringLiteral("Projects")));
            }

            EXPECT_TRUE(
                d.grab().save(folder + QStringLiteral("/user-dialog-%1%2.png").arg(QLatin1String(name), backend)));
            EXPECT_FALSE(shownTexts(&d).contains(QStringLiteral("?"))) << name;
        }
        EXPECT_TRUE(hs::test::mnemonicLabelsWithoutBuddy(&d).isEmpty())
            << hs::test::mnemonicLabelsWithoutBuddy(&d).join(QLatin1Char(',')).toStdString();
    });
    dialog.DoModal();
}

// Runs each test twice, with the back end as the suffix of its name. Where PostgreSQL is not
// installed, SetUp skips the second run, so those tests are reported as skipped and not as failed.
INSTANTIATE_TEST_SUITE_P(Backends, RightsPagesVault, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("PostgreSQL") : std::string("SQLite");
                         });

} // namespace
