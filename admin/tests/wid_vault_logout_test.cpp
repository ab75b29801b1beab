// Log Out and Refresh of a vault in the program's own tree while a window of
// the vault is open: the workflow editor with a moved state not yet saved.
// Log Out refuses while the window is open (the login and the window's
// changes stay, and the editor still saves into the vault), on SQLite and on
// PostgreSQL; Refresh of a vault whose archive server stopped says so and
// keeps the login and the window, without a word about logging out. Every
// other kind of window a vault's node opens refuses the log-out the same way,
// and only a log-out that goes ahead closes the login in the vault's login log.
#include "admin/nodedoc.h"
#include "admin/tests/programworld.h"

#include "outside/alertpane/msgbox.h"
#include "outside/gatepane/gatepane.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sprecords.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/spworkflow.h"
#include "outside/vaultkeeper/vkstate.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/pgserver.h"
#include "testsupport/pump.h"
#include "testsupport/testenv.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace treetest;

namespace {

// The tree's own vault with one workflow of two states; on PostgreSQL the
// same content is a second vault of the archive server ("%SERVER%" names
// the database server).
const char kLogoutSeed[] = R"({
  "vault": "Demo", "database": "DemoDb", "login": "demo_owner",
  "users": [
    { "login": "Admin", "rights": [134217728, 8388608, 2] },
    { "login": "jane", "fullName": "Jane Doe", "rights": [8388608] },
    { "login": "blocked", "rights": [134217728] }
  ],
  "workflows": [
    { "name": "Review", "initial": "Draft",
      "states": [ { "name": "Draft", "x": 40, "y": 140, "rights": [ { "user": "Admin", "bits": "0xCDA38413F" } ] },
                  { "name": "Approved", "x": 440, "y": 140 } ],
      "transitions": [ { "name": "Approve", "from": "Draft", "to": "Approved",
                         "nodes": [[250, 167], [345, 167], [440, 167]], "middle": 2 } ] }
  ]
})";

class VaultLogOut : public ProgramWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUp();
        // Each test starts from the seeded workflow (a test saves into it).
        QString error;
        if (onPostgres) {
            if (querion::test::PgServer::binFolder().isEmpty())
                GTEST_SKIP() << "PostgreSQL is not installed";
            pg = std::make_unique<querion::test::PgServer>();
            ASSERT_TRUE(pg->start(error)) << error.toStdString();
            QByteArray seed(kLogoutSeed);
            seed.replace(R"("vault": "Demo", "database": "DemoDb", "login": "demo_owner",)",
                         R"("vault": "PgDemo", "database": "PgDemoDb", "login": "pgdemo_owner", %SERVER%)");
            ASSERT_TRUE(
                seedVaultsOn(seed, pg->serverText(), QStringLiteral("logout-seed"), QStringLiteral("pg-pw"), &error))
                << error.toStdString();
            vk::ServerState &state = daemon.state();
            ASSERT_EQ(state.addVault(QStringLiteral("<local>\\Archives\\PgDemo"),
                                     {QStringLiteral("Server"), QStringLiteral("SQLDbName"), QStringLiteral("DbName"),
                                      QStringLiteral("VaultID"), QStringLiteral("Description")},
                                     {pg->serverText(), QStringLiteral("PgDemoDb"), QStringLiteral("PgDemoDb"),
                                      QStringLiteral("5E0A3C1D-7B2F-4C6E-8A9D-1F2E3D4C5B6A"), vaultName}),
                      S_OK);
            ASSERT_EQ(state.setSqlLogin(vaultName, QStringLiteral("pgdemo_owner"), QStringLiteral("pg-pw")), S_OK);
            ASSERT_EQ(state.setLogin(vaultName, QStringLiteral("Admin"), kAdminPassword, 0), S_OK);
        } else {
            const QString json = hs::test::freshDir(QStringLiteral("logout-seed")) + QStringLiteral("/demo.json");
            QFile f(json);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(kLogoutSeed).replace("%SERVER%", ""));
            f.close();
            // The owner password the tree's archive server hands out.
            ASSERT_TRUE(seedVaults(json, QStringLiteral("owner-pw"), &error)) << error.toStdString();
        }
        ASSERT_NO_FATAL_FAILURE(startProgram({QStringLiteral("Workflow")}));
    }
    void TearDown() override
    {
        ProgramWorld::TearDown();
        pg.reset();
    }
    // Logs in, opens the workflow "Review" by a double click in the tree and
    // drags its state "Approved" 60 units down in the editor.
    void openAndEdit()
    {
        vault = loginToVault(vaultName);
        ASSERT_TRUE(vault);
        QTreeWidgetItem *workflows = childItem(vault, QStringLiteral("Workflows"));
        ASSERT_TRUE(workflows);
        QTreeWidgetItem *review = childItem(workflows, QStringLiteral("Review"));
        ASSERT_TRUE(review);
        window = openInTree(review);
        ASSERT_TRUE(window);
        editor = largestScrollArea(window);
        ASSERT_TRUE(editor);
        // The body of "Approved" (seeded at 440, 140), dragged 60 down; the
        // editor moves what it drags on its 25 ms tick.
        const QPoint body(440 + 30, 140 + 40);
        QTest::mousePress(editor->viewport(), Qt::LeftButton, {}, body);
        QTest::mouseMove(editor->viewport(), body + QPoint(0, 30));
        QTest::qWait(80);
        QTest::mouseMove(editor->viewport(), body + QPoint(0, 60));
        QTest::qWait(80);
        QTest::mouseRelease(editor->viewport(), Qt::LeftButton, {}, body + QPoint(0, 60));
        QCoreApplication::processEvents();
        HelmsteadView *view = window->findChild<HelmsteadView *>();
        ASSERT_TRUE(view && view->document());
        ASSERT_TRUE(view->document()->isModified());
        ASSERT_EQ(storedTop(), 140);
    }
    // Ctrl+S pressed in the editor's window, made the active one.
    void pressSaveInTheEditor()
    {
        mdi->setActiveSubWindow(window);
        editor->viewport()->setFocus();
        QCoreApplication::processEvents();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : editor->viewport(), Qt::Key_S,
                        Qt::ControlModifier);
        QCoreApplication::processEvents();
    }
    // Runs the vault item's menu command of that text (ending at the text,
    // "Log Out" is followed by the user's name).
    bool runVaultCommand(const QString &text)
    {
        bool found = false;
        pane->setMenuRunner([&](QMenu &shown, const QPoint &) -> QAction * {
            for (QAction *action : shown.actions())
                if (action->text().startsWith(text)) {
                    found = true;
                    return action;
                }
            return nullptr;
        });
        pane->tree()->scrollToItem(vault);
        pane->mvOnRightClick(pane->tree()->visualItemRect(vault).center());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        return found;
    }
    bool loggedIn() const { return vault && vault->text(0) == vaultName + QStringLiteral(" (Admin)"); }
    // The top of "Approved" as the vault holds it, read by a login of
    // the test's own.
    int storedTop()
    {
        if (!reader)
            reader = loggedInVaultsNamed(**prompter, {vaultName}).value(0);
        SpMgr *mgr = reader ? reader->mpoGetSpMgr(0) : nullptr;
        if (!mgr)
            return -1;
        SpWorkflow *area = mgr->mpoGetSp<SpWorkflow>();
        AutoLst<SpWorkflowInfo> all;
        if (FAILED(area->mhGetWorkflows(all)))
            return -1;
        for (LstPos p = all.GetHeadPosition(); p;) {
            const SpWorkflowInfo *w = all.GetNext(p);
            if (QString(w->moName) != QStringLiteral("Review"))
                continue;
            AutoLst<SpWfObject> records;
            if (FAILED(area->mhGetWorkflowGUIInfo(w->mlID, records)))
                return -1;
            for (LstPos q = records.GetHeadPosition(); q;) {
                const SpWfObject *r = records.GetNext(q);
                if (r->mlType == 2
                    && QString(static_cast<const SpWfStateInfo *>(r)->moName) == QStringLiteral("Approved"))
                    return int(static_cast<const SpWfStateInfo *>(r)->mlTop);
            }
        }
        return -1;
    }

    // Set before SetUp: the vault on PostgreSQL instead of SQLite.
    bool onPostgres = false;
    QString vaultName = kVault;
    std::unique_ptr<querion::test::PgServer> pg;
    QTreeWidgetItem *vault = nullptr;
    QPointer<QMdiSubWindow> window;
    QPointer<QAbstractScrollArea> editor;
    VaultInfo *reader = nullptr;
};

class VaultLogOutOn : public VaultLogOut, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        onPostgres = GetParam();
        if (onPostgres)
            vaultName = QStringLiteral("PgDemo");
        VaultLogOut::SetUp();
    }
};

// Log Out with the editor open and changed is refused with the warning; the
// login, the window and its edit stay, and Ctrl+S in the editor saves into
// the vault. Once the window is closed, Log Out logs out without a word.
TEST_P(VaultLogOutOn, LogOutRefusesWhileAWindowIsOpenAndTheEditorStillSaves)
{
    ASSERT_NO_FATAL_FAILURE(openAndEdit());
    ASSERT_TRUE(loggedIn());

    (*prompter)->clearRecords();
    (*prompter)->pushAnswer(IDOK);
    ASSERT_TRUE(runVaultCommand(QStringLiteral("Log Out")));
    const QList<alertpane::PromptRecord> said = (*prompter)->records();
    ASSERT_EQ(said.size(), 1) << messages(**prompter).join(u'|').toStdString();
    EXPECT_EQ(said[0].text.toStdString(),
              "You must close all document windows associated with this vault before logging out.");
    EXPECT_EQ(said[0].style & MB_ICONMASK, unsigned(MB_ICONWARNING));
    EXPECT_EQ(said[0].style & MB_TYPEMASK, unsigned(MB_OK));
    ASSERT_TRUE(window) << "the editor closed at the refused log-out";
    EXPECT_TRUE(loggedIn());
    HelmsteadView *view = window->findChild<HelmsteadView *>();
    ASSERT_TRUE(view && view->document());
    EXPECT_TRUE(view->document()->isModified()) << "the edit was lost";
    EXPECT_EQ(storedTop(), 140);

    // Ctrl+S in the editor saves the edit into the vault, without a question.
    (*prompter)->clearRecords();
    pressSaveInTheEditor();
    EXPECT_TRUE(messages(**prompter).isEmpty()) << messages(**prompter).join(u'|').toStdString();
    EXPECT_FALSE(view->document()->isModified());
    EXPECT_EQ(storedTop(), 200);

    // The saved window closes without a question; then Log Out logs out.
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_TRUE(mdi->subWindowList().isEmpty());
    ASSERT_TRUE(runVaultCommand(QStringLiteral("Log Out")));
    EXPECT_TRUE(messages(**prompter).isEmpty()) << messages(**prompter).join(u'|').toStdString();
    EXPECT_EQ(vault->text(0), vaultName);
    EXPECT_EQ(storedTop(), 200);
}

INSTANTIATE_TEST_SUITE_P(Backends, VaultLogOutOn, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("PostgreSQL") : std::string("SQLite");
                         });

// A vault holding something for every kind of window its nodes open: the
// administrator has the rights of users and groups, tasks and the task list,
// card lists, vault management and replication; a workflow, a card list, and
// two archive servers (recorded before the tree reads the vault), so the
// vault shows its replication network too.
const char kWindowsSeed[] = R"({
  "vault": "Demo", "database": "DemoDb", "login": "demo_owner",
  "users": [
    { "login": "Admin", "rights": [1, 2, 1025, 1034, 131072, 4194304, 8388608, 134217728] }
  ],
  "cardLists": [ { "name": "Finishes", "type": 1, "rows": [ "Matt", "Gloss" ] } ],
  "workflows": [
    { "name": "Review", "initial": "Draft",
      "states": [ { "name": "Draft", "x": 40, "y": 140 }, { "name": "Approved", "x": 440, "y": 140 } ],
      "transitions": [ { "name": "Approve", "from": "Draft", "to": "Approved" } ] }
  ]
})";

class VaultWindowsLogOut : public ProgramWorld, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUp();
        QString error;
        if (GetParam()) {
            if (querion::test::PgServer::binFolder().isEmpty())
                GTEST_SKIP() << "PostgreSQL is not installed";
            vaultName = QStringLiteral("PgDemo");
            pg = std::make_unique<querion::test::PgServer>();
            ASSERT_TRUE(pg->start(error)) << error.toStdString();
            QByteArray seed(kWindowsSeed);
            seed.replace(R"("vault": "Demo", "database": "DemoDb", "login": "demo_owner",)",
                         R"("vault": "PgDemo", "database": "PgDemoDb", "login": "pgdemo_owner", %SERVER%)");
            ASSERT_TRUE(
                seedVaultsOn(seed, pg->serverText(), QStringLiteral("windows-seed"), QStringLiteral("pg-pw"), &error))
                << error.toStdString();
            vk::ServerState &state = daemon.state();
            ASSERT_EQ(state.addVault(QStringLiteral("<local>\\Archives\\PgDemo"),
                                     {QStringLiteral("Server"), QStringLiteral("SQLDbName"), QStringLiteral("DbName"),
                                      QStringLiteral("VaultID"), QStringLiteral("Description")},
                                     {pg->serverText(), QStringLiteral("PgDemoDb"), QStringLiteral("PgDemoDb"),
                                      QStringLiteral("5E0A3C1D-7B2F-4C6E-8A9D-1F2E3D4C5B6A"), vaultName}),
                      S_OK);
            ASSERT_EQ(state.setSqlLogin(vaultName, QStringLiteral("pgdemo_owner"), QStringLiteral("pg-pw")), S_OK);
            ASSERT_EQ(state.setLogin(vaultName, QStringLiteral("Admin"), kAdminPassword, 0), S_OK);
        } else {
            ASSERT_TRUE(seedVaultsOn(QByteArray(kWindowsSeed), QString(), QStringLiteral("windows-seed"),
                                     QStringLiteral("owner-pw"), &error))
                << error.toStdString();
        }
        ASSERT_NO_FATAL_FAILURE(
            startProgram({QStringLiteral("Peoplex"), QStringLiteral("Workflow"), QStringLiteral("Choreling"),
                          QStringLiteral("Picklore"), QStringLiteral("Storemeter"), QStringLiteral("Journex")}));
        // The test's own login (under a tree of its own) reads the login log;
        // it records the vault's archive server and a second one before the
        // program's tree reads the vault.
        reader = loggedInVaultsNamed(**prompter, {vaultName}).value(0);
        ASSERT_TRUE(reader);
        SpArchive *servers = reader->mpoGetSpMgr(0)->mpoGetSp<SpArchive>();
        ASSERT_EQ(servers->mhAddServer(SpStr(QStringLiteral("127.0.0.1")), long(daemon.port()),
                                       SpStr(QStringLiteral("<local>\\Archives")), SpStr(vaultName)),
                  S_OK);
        ASSERT_EQ(servers->mhAddServer(SpStr(QStringLiteral("archive-two")), 3031,
                                       SpStr(QStringLiteral("<local>\\Replicas")), SpStr(vaultName)),
                  S_OK);
    }
    void TearDown() override
    {
        ProgramWorld::TearDown();
        pg.reset();
    }

    // The vault's item, logged in as the administrator (its children listed).
    QTreeWidgetItem *loggedInVaultItem()
    {
        QTreeWidgetItem *item = loginToVault(vaultName);
        if (item)
            pane->mvExpandItem(item);
        return item;
    }
    // The vault's logins of the administrator (user 2) that a log-out closed.
    int closedLogins()
    {
        Lst<LoginLogEntry> entries;
        auto *audit = reader->mpoGetSpMgr(0)->mpoGetSp<SpLoginAudit>();
        if (!audit || !audit->mbGetLoginLogs(entries))
            return -1;
        int closed = 0;
        for (LstPos p = entries.GetHeadPosition(); p;) {
            const LoginLogEntry &entry = entries.GetNext(p);
            if (entry.mlUserID == 2 && entry.mdLogoutTime != 0.0)
                ++closed;
        }
        return closed;
    }

    QString vaultName = kVault;
    std::unique_ptr<querion::test::PgServer> pg;
    VaultInfo *reader = nullptr;
};

// Every kind of window a vault's node opens, opened as the user opens it:
// Log Out is refused with the warning while it is open (the login stays and
// the login log still holds the login as open); once it is closed, Log Out
// logs out without a word, closes the login in the log once, and the
// window, with whatever in it reads the vault, is gone.
TEST_P(VaultWindowsLogOut, EveryWindowOfTheVaultRefusesTheLogOutUntilItIsClosed)
{
    struct Kind
    {
        const char *name;
        QStringList path; // tree texts below the vault, opened in the tree
        const char *command; // or the vault item's command that opens it
    };
    const QList<Kind> kinds {
        {"users", {QStringLiteral("Users and Groups"), QStringLiteral("Users")}, nullptr},
        {"workflow editor", {QStringLiteral("Workflows"), QStringLiteral("Review")}, nullptr},
        {"task list", {QStringLiteral("Tasks"), QStringLiteral("Task List")}, nullptr},
        {"card list", {QStringLiteral("Lists"), QStringLiteral("Card Lists"), QStringLiteral("Finishes")}, nullptr},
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
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        QTreeWidgetItem *vault = loggedInVaultItem();
        ASSERT_TRUE(vault);
        ASSERT_EQ(vault->text(0), vaultName + QStringLiteral(" (Admin)"));
        const int closedBefore = closedLogins();
        ASSERT_GE(closedBefore, 0);

        ASSERT_TRUE(mdi->subWindowList().isEmpty());
        if (kind.command) {
            ASSERT_TRUE(runCommandOf(vault, QString::fromLatin1(kind.command)));
        } else {
            QTreeWidgetItem *item = below(vault, kind.path);
            ASSERT_TRUE(item) << kind.path.join(u'>').toStdString();
            // The tree opens a node's window (the double click of a leaf,
            // the selection of a branch).
            pane->tree()->setCurrentItem(item);
            ASSERT_TRUE(pane->mbActivateNode(item, TreeCtrl2::mpoGetItemNode(item)));
        }
        // Some windows read the vault behind the wait dialog before they open.
        ASSERT_TRUE(hs::test::pump([&] { return !mdi->subWindowList().isEmpty(); }))
            << "no window opened; said " << messages(**prompter).join(u'|').toStdString();
        ASSERT_EQ(mdi->subWindowList().size(), 1);
        QPointer<QMdiSubWindow> window = mdi->subWindowList().first();
        QPointer<QWidget> content = window->widget();
        ASSERT_TRUE(content);

        (*prompter)->clearRecords();
        (*prompter)->pushAnswer(IDOK);
        ASSERT_TRUE(runCommandOf(vault, QStringLiteral("Log Out")));
        const QList<alertpane::PromptRecord> said = (*prompter)->records();
        ASSERT_EQ(said.size(), 1) << messages(**prompter).join(u'|').toStdString();
        EXPECT_EQ(said[0].text.toStdString(),
                  "You must close all document windows associated with this vault before logging out.");
        EXPECT_EQ(said[0].style & MB_ICONMASK, unsigned(MB_ICONWARNING));
        EXPECT_EQ(vault->text(0), vaultName + QStringLiteral(" (Admin)")) << "the refused log-out logged out";
        EXPECT_TRUE(window) << "the refused log-out closed the window";
        EXPECT_EQ(closedLogins(), closedBefore) << "the refused log-out closed the login in the log";

        // Closed, the window goes; then Log Out logs out without a word.
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        ASSERT_TRUE(mdi->subWindowList().isEmpty());
        (*prompter)->clearRecords();
        ASSERT_TRUE(runCommandOf(vault, QStringLiteral("Log Out")));
        EXPECT_TRUE(messages(**prompter).isEmpty()) << messages(**prompter).join(u'|').toStdString();
        EXPECT_EQ(vault->text(0), vaultName);
        EXPECT_EQ(closedLogins(), closedBefore + 1);
        // Nothing of the window is left to call the vault whose login is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(50);
        EXPECT_FALSE(window);
        EXPECT_FALSE(content);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, VaultWindowsLogOut, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("PostgreSQL") : std::string("SQLite");
                         });

// The vault on a PostgreSQL server that is stopped and started again while
// the vault is logged in and the workflow editor holds an unsaved edit.
class VaultOnRestartedServer : public VaultLogOut
{
protected:
    void SetUp() override
    {
        onPostgres = true;
        vaultName = QStringLiteral("PgDemo");
        VaultLogOut::SetUp();
    }
    // The texts of the vault item's menu, nothing chosen.
    QStringList vaultMenu()
    {
        QStringList texts;
        pane->setMenuRunner([&](QMenu &shown, const QPoint &) -> QAction * {
            for (QAction *action : shown.actions())
                if (!action->isSeparator())
                    texts << action->text();
            return nullptr;
        });
        pane->tree()->scrollToItem(vault);
        pane->mvOnRightClick(pane->tree()->visualItemRect(vault).center());
        QCoreApplication::processEvents();
        return texts;
    }
};

// While the server is down, the vault's Refresh says the database cannot be
// reached and the vault keeps its menu with Log Out. Once the server is
// back, the editor's next Save stores the edit, the vault's Refresh lists
// its nodes again, and Log Out goes ahead once the window is closed.
TEST_F(VaultOnRestartedServer, TheEditorSavesTheTreeRefreshesAndLogOutGoesAhead)
{
    ASSERT_NO_FATAL_FAILURE(openAndEdit());
    QString error;
    ASSERT_TRUE(pg->pause(error)) << error.toStdString();
    const QString unreachable = QStringLiteral("Error reading permissions from the database.\nCould not open "
                                               "database. This could happen if the network connection is broken or "
                                               "if the database has been removed.");
    (*prompter)->clearRecords();
    (*prompter)->pushAnswer(IDOK);
    ASSERT_TRUE(runVaultCommand(QStringLiteral("Refresh")));
    EXPECT_EQ(messages(**prompter), QStringList {unreachable});
    (*prompter)->clearRecords();
    (*prompter)->pushAnswer(IDOK);
    const QStringList menu = vaultMenu();
    EXPECT_EQ(messages(**prompter), QStringList {unreachable});
    EXPECT_TRUE(menu.contains(QStringLiteral("Log Out (Admin)"))) << menu.join(u'|').toStdString();
    EXPECT_TRUE(menu.contains(QStringLiteral("Refresh"))) << menu.join(u'|').toStdString();
    ASSERT_TRUE(window);
    EXPECT_TRUE(loggedIn());

    ASSERT_TRUE(pg->resume(error)) << error.toStdString();
    // Ctrl+S in the editor: the edit is stored, without a word.
    (*prompter)->clearRecords();
    pressSaveInTheEditor();
    EXPECT_TRUE(messages(**prompter).isEmpty()) << messages(**prompter).join(u'|').toStdString();
    HelmsteadView *view = window->findChild<HelmsteadView *>();
    ASSERT_TRUE(view && view->document());
    EXPECT_FALSE(view->document()->isModified());
    EXPECT_EQ(storedTop(), 200);

    // Refresh lists the vault's nodes again.
    ASSERT_TRUE(runVaultCommand(QStringLiteral("Refresh")));
    EXPECT_TRUE(messages(**prompter).isEmpty()) << messages(**prompter).join(u'|').toStdString();
    QTreeWidgetItem *workflows = childItem(vault, QStringLiteral("Workflows"));
    ASSERT_TRUE(workflows) << "the vault lists no Workflows node";
    EXPECT_TRUE(childItem(workflows, QStringLiteral("Review")));

    // The window closes without a question; Log Out logs out.
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    ASSERT_TRUE(mdi->subWindowList().isEmpty());
    ASSERT_TRUE(runVaultCommand(QStringLiteral("Log Out")));
    EXPECT_TRUE(messages(**prompter).isEmpty()) << messages(**prompter).join(u'|').toStdString();
    EXPECT_EQ(vault->text(0), vaultName);
}

TEST_F(VaultLogOut, RefreshWithTheArchiveServerStoppedKeepsTheOpenWindowAndSaysNothingOfLoggingOut)
{
    ASSERT_NO_FATAL_FAILURE(openAndEdit());
    daemon.stop();
    (*prompter)->clearRecords();
    for (int i = 0; i < 4; ++i)
        (*prompter)->pushAnswer(IDOK);
    ASSERT_TRUE(runVaultCommand(QStringLiteral("Refresh")));
    const QStringList said = messages(**prompter);
    ASSERT_FALSE(said.isEmpty());
    // The connection error; nothing asks to close windows before logging
    // out, and the vault stays logged in with its window.
    for (const QString &text : said) {
        EXPECT_FALSE(text.contains(QStringLiteral("logging out"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("connect"))) << text.toStdString();
    }
    ASSERT_TRUE(window);
    ASSERT_TRUE(editor);
    EXPECT_TRUE(loggedIn());
}

} // namespace
