// Two vaults of one archive server whose objects share ids, "Demo" on SQLite
// and "Pgdemo" on PostgreSQL, both logged in in the program's own tree: a
// window opened for an object of one vault is never the window of the other
// vault's object. The card list "Materials" (the same list id in both) opens
// a window of its own in each vault, titled with its vault, and Ctrl+S in one
// vault's window changes that vault's rows only. The workflow editor, the
// task list, the archive status, the replication network, the secondary
// database servers and the vault's logs are each vault's own window as well.
#include "admin/nodedoc.h"
#include "admin/tests/programworld.h"

#include "outside/gatepane/gatepane.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sppicklore.h"
#include "outside/querion/spsystem.h"
#include "outside/vaultkeeper/vkstate.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/pgserver.h"
#include "testsupport/pump.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace treetest;

namespace twovaults {

const QString kPgVault = QStringLiteral("Pgdemo");

// What each vault holds: the administrator with the rights of users and
// groups, tasks and the task list, card lists, vault management and
// replication; the card list "Materials" with two rows, and a workflow.
// The second vault's copy names its vault, database, owner and database
// server, and holds other rows.
const char kSeed[] = R"({
  "vault": "Demo", "database": "DemoDb", "login": "demo_owner",
  "users": [
    { "login": "Admin", "rights": [1, 2, 1025, 1034, 131072, 4194304, 8388608, 134217728] }
  ],
  "cardLists": [ { "name": "Materials", "type": 1, "rows": [ "Steel", "Oak" ] } ],
  "workflows": [
    { "name": "Review", "initial": "Draft",
      "states": [ { "name": "Draft", "x": 40, "y": 140 }, { "name": "Approved", "x": 440, "y": 140 } ],
      "transitions": [ { "name": "Approve", "from": "Draft", "to": "Approved" } ] }
  ]
})";

// The card list's data box in its window (the card-list dialog's control id).
constexpr int kCardListData = 12008;

class TwoVaultWindows : public ProgramWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUp();
        if (querion::test::PgServer::binFolder().isEmpty())
            GTEST_SKIP() << "PostgreSQL is not installed";
        QString error;
        ASSERT_TRUE(
            seedVaultsOn(QByteArray(kSeed), QString(), QStringLiteral("demo-seed"), QStringLiteral("owner-pw"), &error))
            << error.toStdString();
        pg = std::make_unique<querion::test::PgServer>();
        ASSERT_TRUE(pg->start(error)) << error.toStdString();
        QByteArray seed(kSeed);
        seed.replace(R"("vault": "Demo", "database": "DemoDb", "login": "demo_owner",)",
                     R"("vault": "Pgdemo", "database": "PgdemoDb", "login": "pgdemo_owner", %SERVER%)");
        seed.replace(R"([ "Steel", "Oak" ])", R"([ "Brass", "Pine" ])");
        ASSERT_TRUE(
            seedVaultsOn(seed, pg->serverText(), QStringLiteral("pgdemo-seed"), QStringLiteral("pg-pw"), &error))
            << error.toStdString();
        vk::ServerState &state = daemon.state();
        ASSERT_EQ(state.addVault(QStringLiteral("<local>\\Archives\\Pgdemo"),
                                 {QStringLiteral("Server"), QStringLiteral("SQLDbName"), QStringLiteral("DbName"),
                                  QStringLiteral("VaultID"), QStringLiteral("Description")},
                                 {pg->serverText(), QStringLiteral("PgdemoDb"), QStringLiteral("PgdemoDb"),
                                  QStringLiteral("2C7E9A41-5D3B-4F86-A0B2-6E1F8D4C3A57"), kPgVault}),
                  S_OK);
        ASSERT_EQ(state.setSqlLogin(kPgVault, QStringLiteral("pgdemo_owner"), QStringLiteral("pg-pw")), S_OK);
        ASSERT_EQ(state.setLogin(kPgVault, QStringLiteral("Admin"), kAdminPassword, 0), S_OK);

        ASSERT_NO_FATAL_FAILURE(
            startProgram({QStringLiteral("Peoplex"), QStringLiteral("Workflow"), QStringLiteral("Choreling"),
                          QStringLiteral("Picklore"), QStringLiteral("Storemeter"), QStringLiteral("Journex")}));
        // The test's own logins (a tree of the test's, beside the program's)
        // read what the program saved; each vault gets further archive
        // servers before the program reads it, so each shows its replication
        // network too.
        readers = loggedInVaultsNamed(**prompter, {kVault, kPgVault});
        ASSERT_EQ(readers.size(), 2);
        for (VaultInfo *reader : std::as_const(readers)) {
            ASSERT_TRUE(reader);
            SpArchive *archive = reader->mpoGetSpMgr(0)->mpoGetSp<SpArchive>();
            for (const QString &name : {QStringLiteral("archive-two"), QStringLiteral("archive-three")})
                ASSERT_EQ(archive->mhAddServer(SpStr(name), 3031, SpStr(QStringLiteral("<local>\\Replicas")),
                                               SpStr(reader->m_vaultName)),
                          S_OK);
            long servers = 0;
            ASSERT_EQ(archive->mhGetServerCount(servers), S_OK);
            ASSERT_GT(servers, 1) << reader->m_vaultName.toStdString();
        }
    }
    void TearDown() override
    {
        ProgramWorld::TearDown();
        pg.reset();
    }

    // The vault's item, logged in as the administrator (its children listed).
    QTreeWidgetItem *loggedInVaultItem(const QString &name)
    {
        QTreeWidgetItem *item = loginToVault(name);
        if (item)
            pane->mvExpandItem(item);
        return item;
    }
    // The item of a vault that is logged in already, found afresh (a login
    // to another vault of the server makes the server's items anew).
    QTreeWidgetItem *vaultItem(const QString &name)
    {
        return childItem(childItem(pane->tree()->topLevelItem(0), QStringLiteral("127.0.0.1")), name);
    }
    using ProgramWorld::below;
    using ProgramWorld::runCommandOf;
    // The item at the end of the path of tree texts below the vault's item.
    QTreeWidgetItem *below(const QString &vaultName, const QStringList &path)
    {
        return below(vaultItem(vaultName), path);
    }
    // Runs the command of the vault item's menu (or of one of its
    // submenus) whose text starts with the text.
    bool runCommandOf(const QString &vaultName, const QString &text)
    {
        QTreeWidgetItem *vault = vaultItem(vaultName);
        return vault && runCommandOf(vault, text);
    }
    // The card list "Materials" of the reader's vault: its id and values.
    long listId(VaultInfo *reader)
    {
        std::vector<SpPicklore::CardList *> lists;
        if (FAILED(reader->mpoGetSpMgr(1)->mpoGetSp<SpPicklore>()->mhGetLists(lists)))
            return -1;
        long id = -1;
        for (SpPicklore::CardList *list : lists) {
            if (list->moName.moGetText() == QStringLiteral("Materials"))
                id = list->mlID;
            delete list;
        }
        return id;
    }
    QStringList storedValues(VaultInfo *reader)
    {
        std::vector<SpPicklore::CardListRow> rows;
        if (FAILED(reader->mpoGetSpMgr(1)->mpoGetSp<SpPicklore>()->mhGetRows(listId(reader), rows)))
            return {QStringLiteral("<unreadable>")};
        QStringList values;
        for (const SpPicklore::CardListRow &row : rows)
            values << row.moValue.moGetText();
        return values;
    }

    std::unique_ptr<querion::test::PgServer> pg;
    QList<VaultInfo *> readers; // Demo's, then Pgdemo's
};

// The card list of the same id in the other vault, opened with a double
// click while the first vault's is open, opens a second window titled with
// its vault; an edit and Ctrl+S there change that vault's rows only.
// Parameter: the window edited is Pgdemo's (PostgreSQL) or Demo's (SQLite).
class TwoVaultCardLists : public TwoVaultWindows, public ::testing::WithParamInterface<bool>
{
};

TEST_P(TwoVaultCardLists, TheSameListIdOfTheOtherVaultOpensItsOwnWindowAndSavesThere)
{
    const bool editPg = GetParam();
    const QString first = editPg ? kVault : kPgVault;
    const QString second = editPg ? kPgVault : kVault;
    ASSERT_EQ(readers.size(), 2);
    VaultInfo *edited = readers[editPg ? 1 : 0];
    VaultInfo *kept = readers[editPg ? 0 : 1];
    ASSERT_GE(listId(edited), 0);
    ASSERT_EQ(listId(edited), listId(kept)) << "the vaults' lists should share their id";
    const QStringList keptBefore = storedValues(kept);
    ASSERT_EQ(keptBefore.size(), 2);

    const QStringList materials {QStringLiteral("Lists"), QStringLiteral("Card Lists"), QStringLiteral("Materials")};
    ASSERT_TRUE(loggedInVaultItem(first));
    QTreeWidgetItem *firstList = below(first, materials);
    ASSERT_TRUE(firstList);
    QPointer<QMdiSubWindow> firstWindow = openInTree(firstList);
    ASSERT_TRUE(firstWindow);
    ASSERT_EQ(mdi->subWindowList().size(), 1);

    ASSERT_TRUE(loggedInVaultItem(second));
    QTreeWidgetItem *secondList = below(second, materials);
    ASSERT_TRUE(secondList);
    QPointer<QMdiSubWindow> secondWindow = openInTree(secondList);
    ASSERT_EQ(mdi->subWindowList().size(), 2) << "the other vault's list brought up the first vault's window";
    ASSERT_TRUE(secondWindow);
    ASSERT_NE(secondWindow.data(), firstWindow.data());
    EXPECT_EQ(firstWindow->windowTitle(), QStringLiteral("Materials - ") + first);
    EXPECT_EQ(secondWindow->windowTitle(), QStringLiteral("Materials - ") + second);

    // The second window shows its own vault's values; they are typed over
    // in its data box, and Ctrl+S pressed there.
    auto *data = findControlAs<QPlainTextEdit>(secondWindow->widget(), kCardListData);
    ASSERT_TRUE(data);
    const QStringList shown = data->toPlainText().split(QRegularExpression(QStringLiteral("[\\r\\n]+")));
    EXPECT_EQ(shown, storedValues(edited));
    const QStringList typed {QStringLiteral("Bronze"), shown.value(1)};
    (*prompter)->clearRecords();
    mdi->setActiveSubWindow(secondWindow);
    QTest::mouseClick(data->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(hs::test::pump([&] { return QApplication::focusWidget() == data; }));
    QTest::keyClick(data, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(data, typed[0]);
    QTest::keyClick(data, Qt::Key_Return);
    QTest::keyClicks(data, typed[1]);
    QCoreApplication::processEvents();
    HelmsteadView *secondView = secondWindow->findChild<HelmsteadView *>();
    ASSERT_TRUE(secondView && secondView->document());
    ASSERT_TRUE(secondView->document()->isModified());
    QAction *save = frame->mpoCommandAction(MainFrame::kCmdSave);
    ASSERT_TRUE(save);
    ASSERT_TRUE(hs::test::pump([&] { return save->isEnabled(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(messages(**prompter).isEmpty()) << messages(**prompter).join(u'|').toStdString();
    EXPECT_FALSE(secondView->document()->isModified());
    EXPECT_EQ(storedValues(edited), typed);
    EXPECT_EQ(storedValues(kept), keptBefore) << "the save went into the other vault";
    HelmsteadView *firstView = firstWindow->findChild<HelmsteadView *>();
    ASSERT_TRUE(firstView && firstView->document());
    EXPECT_FALSE(firstView->document()->isModified());

    // A double click on either list again brings up that list's own window.
    firstList = below(first, materials);
    ASSERT_TRUE(firstList);
    openInTree(firstList);
    EXPECT_EQ(mdi->subWindowList().size(), 2);
    EXPECT_EQ(mdi->activeSubWindow(), firstWindow.data());
    secondList = below(second, materials);
    ASSERT_TRUE(secondList);
    openInTree(secondList);
    EXPECT_EQ(mdi->subWindowList().size(), 2);
    EXPECT_EQ(mdi->activeSubWindow(), secondWindow.data());
}

INSTANTIATE_TEST_SUITE_P(Backends, TwoVaultCardLists, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("EditOnPostgreSQL") : std::string("EditOnSQLite");
                         });

// The kinds of window a vault's node opens with a double click or a vault
// command, opened as the user opens them in Demo and then in Pgdemo: the second opens a window of its own, titled
// with its vault, and opening either again brings up that vault's window.
TEST_F(TwoVaultWindows, EveryKindOfWindowIsEachVaultsOwn)
{
    struct Kind
    {
        const char *name;
        QStringList path; // tree texts below the vault, opened by a double click
        const char *command; // or the vault item's command that opens it
    };
    const QList<Kind> kinds {
        {"workflow editor", {QStringLiteral("Workflows"), QStringLiteral("Review")}, nullptr},
        {"task list", {QStringLiteral("Tasks"), QStringLiteral("Task List")}, nullptr},
        {"card list", {QStringLiteral("Lists"), QStringLiteral("Card Lists"), QStringLiteral("Materials")}, nullptr},
        {"archive status",
         {QStringLiteral("Replication"), QStringLiteral("Archive"), QStringLiteral("Archive Status")},
         nullptr},
        {"replication network",
         {QStringLiteral("Replication"), QStringLiteral("Archive"), QStringLiteral("Replication")},
         nullptr},
        {"secondary database servers", {QStringLiteral("Replication"), QStringLiteral("Database")}, nullptr},
        {"get log", {}, "Show the Get Log"},
        {"login log", {}, "show the Log-in and Log-out Log"},
    };
    ASSERT_TRUE(loggedInVaultItem(kVault));
    ASSERT_TRUE(loggedInVaultItem(kPgVault));
    // Opens the kind in the vault: the window it opened, else the window
    // then active.
    const auto open = [&](const Kind &kind, const QString &vault) -> QMdiSubWindow * {
        const QList<QMdiSubWindow *> before = mdi->subWindowList();
        if (kind.command) {
            if (!runCommandOf(vault, QString::fromLatin1(kind.command))) {
                ADD_FAILURE() << "no command " << kind.command << " in " << vault.toStdString();
                return nullptr;
            }
        } else {
            QTreeWidgetItem *item = below(vault, kind.path);
            if (!item) {
                ADD_FAILURE() << "no item " << kind.path.join(u'>').toStdString() << " in " << vault.toStdString();
                return nullptr;
            }
            openInTree(item);
        }
        hs::test::pump([&] { return mdi->subWindowList().size() > before.size(); }, 2000);
        for (QMdiSubWindow *window : mdi->subWindowList())
            if (!before.contains(window))
                return window;
        return mdi->activeSubWindow();
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(mdi->subWindowList().isEmpty());
        (*prompter)->clearRecords();
        QPointer<QMdiSubWindow> ofDemo = open(kind, kVault);
        ASSERT_TRUE(ofDemo) << messages(**prompter).join(u'|').toStdString();
        ASSERT_EQ(mdi->subWindowList().size(), 1);
        QPointer<QMdiSubWindow> ofPgdemo = open(kind, kPgVault);
        // A kind that fails goes no further, and the next kind is tried.
        EXPECT_EQ(mdi->subWindowList().size(), 2) << "Pgdemo's node brought up Demo's window";
        if (mdi->subWindowList().size() == 2 && ofPgdemo && ofPgdemo != ofDemo) {
            const QString demoTitle = ofDemo->windowTitle();
            const QString pgTitle = ofPgdemo->windowTitle();
            EXPECT_NE(demoTitle, pgTitle);
            EXPECT_TRUE(demoTitle.contains(kVault)) << demoTitle.toStdString();
            EXPECT_TRUE(pgTitle.contains(kPgVault)) << pgTitle.toStdString();

            // Opened again, each vault's node brings up its own window.
            EXPECT_EQ(open(kind, kVault), ofDemo.data());
            EXPECT_EQ(open(kind, kPgVault), ofPgdemo.data());
            EXPECT_EQ(mdi->subWindowList().size(), 2);
        }

        for (QMdiSubWindow *window : mdi->subWindowList())
            window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

} // namespace twovaults
