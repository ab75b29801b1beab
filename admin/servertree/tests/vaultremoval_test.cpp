// Taking a vault apart from its node: the whole vault on one archive server
// (SQLite data folder and a private PostgreSQL server), the undo of a failed
// run, a refused list of connections to cut, one copy of a vault on two
// archive servers, and the database login check of the confirmation.

#include "admin/servertree/localview.h"
#include "admin/servertree/removevaultdlg.h"
#include "admin/servertree/removevaultlogic.h"
#include "admin/servertree/rootnode.h"
#include "admin/servertree/servernode.h"
#include "admin/servertree/vaultnode.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/gatepane/gatepane.h"
#include "outside/paceboard/progressdialog.h"
#include "outside/querion/catalogue.h"
#include "outside/querion/db.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmasterdb.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/vaultkeeper/vkdaemon.h"
#include "outside/vaultkeeper/vkstate.h"
#include "outside/wordhall/controlid.h"
#include "platform/hresult_codes.h"
#include "shared/infra/settings.h"
#include "shared/infra/vaultloginsettings.h"
#include "testsupport/pgserver.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

using namespace treetest;

namespace {

// A second loopback address, so that a second archive server on the same machine has a name of its
// own, and with it its own registry key and its own node in the tree.
const QString kSecondServer = QStringLiteral("127.0.0.2");

QString screenshotPath(const QString &name)
{
    // Saving an image does not create folders, so the folder beside the binary folder is made here
    // on the way to the path.
    QDir dir(QStringLiteral(HS_BIN_DIR));
    dir.cdUp();
    dir.mkpath(QStringLiteral("screenshots"));
    return dir.filePath(QStringLiteral("screenshots/") + name);
}

// Answers the removal confirmation: ticks the acknowledgement, types the
// login when one is asked, and presses Yes (which runs the login check).
void confirmRemoval(alertpane::Prompter &prompter, const QString &user = QString(), const QString &password = QString(),
                    const QString &screenshot = QString())
{
    // The handler runs when the removal opens its dialog, after this function has returned, so it
    // captures the strings by value.
    prompter.pushModalAnswer(RemoveVaultDialog::kYes, [=](QDialog &d) {
        findControlAs<QCheckBox>(&d, RemoveVaultDialog::kIdAcknowledge)->setChecked(true);
        // Both fields are filled whether or not a login is asked, so the two controls have to
        // exist in either form of the dialog. Without arguments they are simply set to empty text.
        findControlAs<QLineEdit>(&d, RemoveVaultDialog::kIdUser)->setText(user);
        findControlAs<QLineEdit>(&d, RemoveVaultDialog::kIdPassword)->setText(password);
        if (!screenshot.isEmpty()) {
            d.adjustSize();
            EXPECT_TRUE(d.grab().toImage().save(screenshotPath(screenshot)));
        }
        // The result is checked right after, so that a login turned down by the dialog's check
        // fails here and not in some later step of the removal.
        d.accept();
        EXPECT_EQ(d.result(), RemoveVaultDialog::kYes);
    });
}

// Gives each test a fresh vault and a node for it, with helpers that look at the places where a
// vault leaves traces: its database, the catalogue row, the archive server's list and the local
// view.
class VaultRemoval : public TreeWorld
{
protected:
    // The test framework runs the suite's set-up once for the whole class. Calling it here as well
    // repeats it before each test, ahead of the base SetUp.
    void SetUp() override
    {
        // Every test takes the vault apart: its database is made anew.
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
    }

    // The vault node logged in as Admin (the tree keeps it).
    VaultNode *loggedInNode(alertpane::Prompter &prompter)
    {
        // The result is null both when the server shows no demo vault and when the login fails, so
        // callers assert on it before they go on.
        m_server = loopbackWithVaults(prompter);
        VaultNode *node = demo(m_server);
        if (!node)
            return nullptr;
        gatepane::scriptLogin(prompter, QStringLiteral("Admin"), kAdminPassword);
        // Reading the child names is what brings up the login, so the answer to the login dialog
        // has to be queued first.
        childNames(node);
        return node->info()->mbIsLoggedIn() ? node : nullptr;
    }

    // A local view of the vault for this user below a fresh folder.
    void makeLocalView(VaultNode *node)
    {
        VaultItem item;
        item.vaultName = kVault;
        item.databaseServer = node->info()->m_databaseServer;
        item.databaseName = node->info()->m_databaseName;
        item.viewFolder = hs::test::freshDir(QStringLiteral("views")) + QLatin1Char('/') + kVault;
        item.vaultId = node->info()->m_vaultGuid;
        item.mvAddServer(QStringLiteral("127.0.0.1"), int(daemon.port()));
        // A failed ASSERT leaves only this helper and not the calling test, which then goes on
        // without a view.
        ASSERT_EQ(item.mhCreateLocalView(1), S_OK);
        // The removal must later leave this root empty. Asserting that it is set now keeps that
        // later check from passing on a view that never existed.
        ASSERT_FALSE(SettingsLight().moGetShellRoot(kVault).isEmpty());
    }

    // Server text that cannot be parsed also gives false, so false alone does not prove that a
    // database is gone. removeAndCheckNothingLeft therefore first asserts that the same server and
    // name give true.
    static bool databaseExists(const QString &server, const QString &db)
    {
        querion::Location loc;
        return querion::parseServer(server, loc) && querion::databaseExists(loc, db);
    }
    // The vault's catalogue row: its removed mark, -1 without a row.
    static long catalogueMark(const QString &server, const QString &db)
    {
        querion::Location loc;
        EXPECT_TRUE(querion::parseServer(server, loc));
        std::unique_ptr<querion::Db> cat;
        EXPECT_EQ(querion::openCatalogue(loc, cat), S_OK);
        querion::Rows rows;
        // COALESCE turns a NULL mark into 0. So 0 stands for a row that is not marked as removed,
        // and -1 stays free for a missing row.
        EXPECT_EQ(cat->exec("SELECT COALESCE(removed, 0) FROM vaults WHERE database_name = ?", {db}, &rows), S_OK);
        return rows.isEmpty() ? -1 : long(rows.first().value(0).toLongLong());
    }
    static bool locked(VaultNode *node)
    {
        VelmoraSysInfo sys;
        // The flag is read through the node's first database connection, so that connection has to
        // be open. Without a manager, E_POINTER fails the expectation below instead of the call
        // going through a null pointer.
        SpMgr *mgr = node->info()->mpoGetSpMgr(0);
        EXPECT_TRUE(mgr);
        EXPECT_EQ(mgr ? mgr->mpoGetSp<SpSysInfo>()->mhGetSysInfo(sys) : E_POINTER, S_OK);
        return sys.mbLocked;
    }
    // Removes the vault through its node's menu command and checks that
    // nothing of it is left.
    void removeAndCheckNothingLeft(VaultNode *node, alertpane::Prompter &prompter)
    {
        // Server and database name are copied before the command runs, because the server node no
        // longer finds the vault's node afterwards and the checks should not depend on it.
        const QString dbServer = node->info()->m_databaseServer;
        const QString db = node->info()->m_databaseName;
        // Both starting conditions are asserted, since the checks after the removal would
        // otherwise also pass for a vault that had no database or no catalogue row to begin with.
        ASSERT_TRUE(databaseExists(dbServer, db));
        ASSERT_EQ(catalogueMark(dbServer, db), 0);
        // After a success the vault's own entry is gone, so the command asks for the parent to be
        // read again. The refused and cancelled removals in the other tests return cmcNone.
        EXPECT_EQ(node->meOnMenuCmd(nullptr, VaultNode::cmdRemove, nullptr), AdminNode::cmcRefreshParent);
        // A leftover answer means that a dialog or box the caller had prepared for was not shown.
        EXPECT_EQ(prompter.pendingAnswers(), 0);
        EXPECT_FALSE(databaseExists(dbServer, db));
        EXPECT_EQ(catalogueMark(dbServer, db), -1);
        EXPECT_FALSE(daemon.state().vaultExists(kVault));
        EXPECT_TRUE(SettingsLight().moGetShellRoot(kVault).isEmpty());
        EXPECT_EQ(m_server->mpoFindVault(kVault), nullptr);
    }

    // Set by loggedInNode or by the test itself, and null until then.
    ServerNode *m_server = nullptr;
};

TEST_F(VaultRemoval, TheMenuOffersRemovalToAVaultManagerOnly)
{
    alertpane::ScriptedScope prompter;
    VaultNode *node = loggedInNode(*prompter);
    ASSERT_TRUE(node);
    // The menu is built anew at each call, so the lambda sees the rights the vault has at that
    // moment.
    const auto offered = [&] {
        QMenu menu;
        node->mvAddMenuItems(&menu, nullptr);
        for (QAction *a : menu.actions())
            if (a->data().toInt() == VaultNode::cmdRemove)
                return true;
        return false;
    };
    EXPECT_TRUE(offered());

    // An open document of the vault keeps it: message 42, nothing asked.
    host->openDocument = true;
    // The records left by the login are dropped, so that the count of one below covers the refusal
    // box alone.
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(node->meOnMenuCmd(nullptr, VaultNode::cmdRemove, nullptr), AdminNode::cmcNone);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_TRUE(prompter->records()[0].text.startsWith(
        QStringLiteral("You must close all document windows associated with this vault before it can be removed.")));
    EXPECT_TRUE(daemon.state().vaultExists(kVault));
    EXPECT_EQ(m_server->mpoFindVault(kVault), node);
    // Put back so that the last check depends on the missing right and not on the open document.
    host->openDocument = false;

    // Without the management right the command is not offered at all.
    node->info()->m_rights.RemoveAll();
    EXPECT_FALSE(offered());
}

TEST_F(VaultRemoval, RemovingBeforeTheLoginAsksForItAndACancelledLoginChangesNothing)
{
    alertpane::ScriptedScope prompter;
    // The tree is set up without loggedInNode, which would log in and leave nothing for the
    // command to ask.
    m_server = loopbackWithVaults(*prompter);
    VaultNode *node = demo(m_server);
    ASSERT_TRUE(node);
    ASSERT_FALSE(node->info()->mbIsLoggedIn());
    prompter->clearRecords();
    prompter->pushModalAnswer(QDialog::Rejected); // the login dialog
    EXPECT_EQ(node->meOnMenuCmd(nullptr, VaultNode::cmdRemove, nullptr), AdminNode::cmcNone);
    const auto records = prompter->records();
    // A single modal record shows that the login dialog was all that appeared, and that no
    // confirmation of the removal followed the cancelled login.
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].kind, alertpane::PromptRecord::Kind::Modal);
    EXPECT_TRUE(daemon.state().vaultExists(kVault));
    EXPECT_EQ(m_server->mpoFindVault(kVault), node);
}

TEST(RemovalErrorBox, TheDescriptionFollowsTheMessageOnlyWhenThereIsOne)
{
    alertpane::ScriptedScope prompter;
    prompter->pushAnswer(IDOK);
    prompter->pushAnswer(IDOK);
    // With no description the text still ends in two line feeds. A description adds a third line
    // feed, the words "Error Description: " and the text itself, as the second call shows.
    gvShowErrorDescription(QStringLiteral("Could not remove the Index Server link."), E_FAIL, QString());
    gvShowErrorDescription(QStringLiteral("Could not remove the Index Server link."), E_FAIL,
                           QStringLiteral("The link is busy."));
    const auto records = prompter->records();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].text, QStringLiteral("Could not remove the Index Server link.\n\n"));
    EXPECT_EQ(records[1].text,
              QStringLiteral("Could not remove the Index Server link.\n\n\nError Description: The link is busy."));
    EXPECT_EQ(records[1].style, std::uint32_t(MB_OK | MB_ICONWARNING));
}

TEST_F(VaultRemoval, ASingleVaultLeavesNoDatabaseCatalogueEntryArchiveVaultOrLocalView)
{
    alertpane::ScriptedScope prompter;
    VaultNode *node = loggedInNode(*prompter);
    ASSERT_TRUE(node);
    makeLocalView(node);
    // A copy of the database on a secondary server that cannot be reached
    // stays behind: the removal goes on and names it afterwards.
    {
        querion::Location loc;
        ASSERT_TRUE(querion::parseServer(node->info()->m_databaseServer, loc));
        std::unique_ptr<querion::Db> cat;
        ASSERT_EQ(querion::openCatalogue(loc, cat), S_OK);
        // The row makes the catalogue list a second server for this database. The removal has to
        // find it there, fail to reach it and still finish with success.
        ASSERT_EQ(cat->exec("INSERT INTO secondaries (database_name, server) VALUES (?, ?)",
                            {node->info()->m_databaseName, QStringLiteral("postgresql://127.0.0.1:1")}),
                  S_OK);
    }
    // The vault lies in the SQLite data folder here, so the confirmation is answered without a
    // user or password.
    confirmRemoval(*prompter, QString(), QString(), QStringLiteral("remove-vault.png"));
    // This OK is for the closing box that names the server left behind. removeAndCheckNothingLeft
    // expects it to be used up.
    prompter->pushAnswer(IDOK);
    removeAndCheckNothingLeft(node, *prompter);
    const auto records = prompter->records();
    ASSERT_FALSE(records.isEmpty());
    // The report comes after the removal itself, so it is looked for in the last record, with the
    // server's address at the end of the text.
    EXPECT_TRUE(records.last().text.contains(QStringLiteral("could not be reached")));
    EXPECT_TRUE(records.last().text.endsWith(QStringLiteral("postgresql://127.0.0.1:1")));
}

TEST_F(VaultRemoval, OnPostgresTheOwnersLoginIsAskedAndNothingIsLeft)
{
    if (querion::test::PgServer::binFolder().isEmpty())
        GTEST_SKIP() << "PostgreSQL is not installed";
    querion::test::PgServer pg;
    QString error;
    ASSERT_TRUE(pg.start(error)) << error.toStdString();
    const QString server = pg.serverText();
    const QString ownerPassword = QStringLiteral("pg-owner-pw");
    // Three logins for the check further down: pg_owner will own the vault database, pg_reader may
    // only use it, and pg_admin is created with the last argument true and is accepted without
    // being the owner.
    ASSERT_EQ(querion::provisionLogin(server, QStringLiteral("pg_owner"), ownerPassword, false), S_OK);
    ASSERT_EQ(querion::provisionLogin(server, QStringLiteral("pg_reader"), QStringLiteral("reader-pw"), false), S_OK);
    ASSERT_EQ(querion::provisionLogin(server, QStringLiteral("pg_admin"), QStringLiteral("admin-pw"), true), S_OK);
    ASSERT_EQ(querion::provisionVaultDatabase(server, kVault, QStringLiteral("pgdemo"), QStringLiteral("pg_owner")),
              S_OK);
    {
        // A login that may use the vault database without owning it.
        SpMgr *admin = new SpMgr;
        // The manager is counted by hand: this reference is given back by Release at the end of
        // the block.
        admin->AddRef();
        SpConnectInfo ci;
        ci.moServer = server;
        // The database user is added through SpMasterDb, so the connection goes to the master
        // database and not to pgdemo.
        ci.moDatabase = QString::fromUtf16(SpMasterDb::mzpcGetMasterDbName());
        ci.moLogin = QStringLiteral("pg_admin");
        ci.moPassword = QStringLiteral("admin-pw");
        ASSERT_EQ(admin->mhCreate(SpDbType_Database, ci), S_OK);
        EXPECT_EQ(
            admin->mpoGetSp<SpMasterDb>()->mhAddDatabaseUser(QStringLiteral("pgdemo"), QStringLiteral("pg_reader")),
            S_OK);
        admin->Release();
    }
    // The node learns from the archive server where the database is and which login to use. The
    // vault's entry and its database login are therefore both changed before loggedInNode runs.
    ASSERT_EQ(daemon.state().setValues(
                  kVault, {QStringLiteral("Server"), QStringLiteral("SQLDbName"), QStringLiteral("DbName")},
                  {server, QStringLiteral("pgdemo"), QStringLiteral("pgdemo")}),
              S_OK);
    ASSERT_EQ(daemon.state().setSqlLogin(kVault, QStringLiteral("pg_owner"), ownerPassword), S_OK);

    alertpane::ScriptedScope prompter;
    VaultNode *node = loggedInNode(*prompter);
    ASSERT_TRUE(node);
    // Shows that the node took over the PostgreSQL server. Without this the rest could run against
    // the SQLite database unnoticed.
    ASSERT_EQ(node->info()->m_databaseServer, server);

    // The login check of the confirmation, on its own: a wrong password
    // names user, database and server; a login that does not own the
    // database is refused with the removal's message; the owner passes.
    {
        // The dialog is not executed. Its controls are set and mbOnOk is called directly, so
        // refused and accepted logins can follow one another on the same dialog.
        RemoveVaultDialog dialog(server, QStringLiteral("pgdemo"), nullptr, QStringLiteral("Helmstead"),
                                 QStringLiteral("Remove?"), QStringLiteral("I understand"));
        EXPECT_TRUE(dialog.mbAsksCredentials());
        auto *ok = findControlAs<QPushButton>(&dialog, RemoveVaultDialog::kIdOk);
        auto *user = findControlAs<QLineEdit>(&dialog, RemoveVaultDialog::kIdUser);
        auto *password = findControlAs<QLineEdit>(&dialog, RemoveVaultDialog::kIdPassword);
        // OK waits for a name that is not blank and the acknowledgement.
        user->setText(QStringLiteral("   "));
        findControlAs<QCheckBox>(&dialog, RemoveVaultDialog::kIdAcknowledge)->setChecked(true);
        EXPECT_FALSE(ok->isEnabled());
        user->setText(QStringLiteral("pg_owner"));
        EXPECT_TRUE(ok->isEnabled());
        // The acknowledgement is taken away again while the name stays valid, so each of the two
        // conditions is seen to block OK by itself.
        findControlAs<QCheckBox>(&dialog, RemoveVaultDialog::kIdAcknowledge)->setChecked(false);
        EXPECT_FALSE(ok->isEnabled());
        findControlAs<QCheckBox>(&dialog, RemoveVaultDialog::kIdAcknowledge)->setChecked(true);

        // The message is the start of the expected box, and null means that no box may appear.
        // pg_owner comes twice, with a wrong and with the right password, so the refusal is seen
        // to depend on the password and not on the name.
        const struct
        {
            const char *user;
            const char *password;
            bool accepted;
            const char *message;
        } cases[] = {
            {"pg_owner", "wrong", false, "The login attempt failed. Please note that the user 'pg_owner' must have"},
            {"pg_reader", "reader-pw", false, "To remove the database you need to login in as"},
            {"pg_admin", "admin-pw", true, nullptr},
            {"pg_owner", "pg-owner-pw", true, nullptr},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.user);
            prompter->clearRecords();
            user->setText(QString::fromLatin1(c.user));
            password->setText(QString::fromLatin1(c.password));
            // Only a refused login shows a box. An answer queued for an accepted one would stay
            // behind and be taken by a later box.
            if (!c.accepted)
                prompter->pushAnswer(IDOK);
            EXPECT_EQ(dialog.mbOnOk(), c.accepted);
            const auto records = prompter->records();
            if (c.message) {
                ASSERT_EQ(records.size(), 1);
                EXPECT_TRUE(records[0].text.startsWith(QString::fromLatin1(c.message)))
                    << records[0].text.toStdString();
                // Of the two refusals, only the failed login is checked for the database and
                // server names. The text for a user who is not the owner is checked by its
                // beginning alone.
                if (QString::fromLatin1(c.user) == QStringLiteral("pg_owner")) {
                    EXPECT_TRUE(records[0].text.contains(QStringLiteral("'pgdemo' on the server '") + server));
                }
            } else {
                EXPECT_TRUE(records.isEmpty());
            }
        }
        // Closing clears what was typed.
        dialog.reject();
        EXPECT_TRUE(password->text().isEmpty());
        // The password the dialog hands to its caller is checked as well as the field, since
        // clearing one would not prove that the other is empty.
        EXPECT_TRUE(dialog.moTakePassword().isEmpty());
    }

    makeLocalView(node);
    // Now the whole removal with the owner's login. The helper expects no pending answers at its
    // end, so those queued for the dialog cases above must all have been used by now.
    confirmRemoval(*prompter, QStringLiteral("pg_owner"), ownerPassword, QStringLiteral("remove-vault-login.png"));
    removeAndCheckNothingLeft(node, *prompter);
}

TEST_F(VaultRemoval, AFailureAtTheArchiveServerStepUndoesTheEarlierStepsAndUnlocks)
{
    alertpane::ScriptedScope prompter;
    VaultNode *node = loggedInNode(*prompter);
    ASSERT_TRUE(node);
    makeLocalView(node);
    const QString db = node->info()->m_databaseName;
    const QString dbServer = node->info()->m_databaseServer;

    // The logic is run directly and not through the menu command, because the test needs its
    // hooks: one records the steps, the other makes a chosen step fail.
    RemoveVaultLogic logic(node);
    QStringList log;
    logic.mroHooks().observer = [&](const QString &step) { log << step; };
    logic.mroHooks().failures[QStringLiteral("RemoveVault")] = E_FAIL;
    confirmRemoval(*prompter);
    prompter->pushAnswer(IDOK); // the failing step's box
    ProgressDialog progress(&logic, nullptr, false);
    progress.exec();
    EXPECT_EQ(logic.mhGetResult(), E_FAIL);
    // This is the plan of seven steps, which stays complete although the run stops at the fifth.
    // The log below tells what really ran.
    EXPECT_EQ(
        logic.moGetStepNames(),
        (QStringList {QStringLiteral("LockVault"), QStringLiteral("DropIndexServerLink"),
                      QStringLiteral("CloseDatabaseConnection"), QStringLiteral("RemoveFromMasterDatabase"),
                      QStringLiteral("RemoveVault"), QStringLiteral("RemoveView"), QStringLiteral("DropDatabase")}));
    // Four steps ran and were then undone in reverse order, marked with a minus. The failing
    // RemoveVault appears neither way, and RemoveView and DropDatabase, which come after it, were
    // not started.
    EXPECT_EQ(log,
              (QStringList {QStringLiteral("LockVault"), QStringLiteral("DropIndexServerLink"),
                            QStringLiteral("CloseDatabaseConnection"), QStringLiteral("RemoveFromMasterDatabase"),
                            QStringLiteral("-RemoveFromMasterDatabase"), QStringLiteral("-CloseDatabaseConnection"),
                            QStringLiteral("-DropIndexServerLink"), QStringLiteral("-LockVault")}));
    const auto records = prompter->records();
    ASSERT_FALSE(records.isEmpty());
    EXPECT_TRUE(
        records.last().text.startsWith(QStringLiteral("Could not remove vault 'Demo' from the archive server.")))
        << records.last().text.toStdString();
    EXPECT_TRUE(records.last().text.contains(QStringLiteral("Error Description: Injected failure.")));

    // The vault is whole, logged in and unlocked.
    ASSERT_TRUE(node->info()->mbIsLoggedIn());
    // One of the undone steps had closed the database connection, and the lock flag is read
    // through that connection. The login is therefore asserted first.
    EXPECT_FALSE(locked(node));
    EXPECT_TRUE(databaseExists(dbServer, db));
    EXPECT_EQ(catalogueMark(dbServer, db), 0);
    EXPECT_TRUE(daemon.state().vaultExists(kVault));
    EXPECT_FALSE(SettingsLight().moGetShellRoot(kVault).isEmpty());
}

TEST_F(VaultRemoval, ARefusedListOfConnectionsToCutChangesNothing)
{
    alertpane::ScriptedScope prompter;
    VaultNode *node = loggedInNode(*prompter);
    ASSERT_TRUE(node);
    const QString db = node->info()->m_databaseName;
    const QString dbServer = node->info()->m_databaseServer;

    // Three other programs work in the vault.
    std::vector<RefPtr<SpMgr>> others;
    for (int i = 0; i < 3; ++i) {
        // The connections use the node's own database login, so it is the session origin set below
        // that tells them apart in the list.
        RefPtr<SpMgr> mgr(new SpMgr);
        SpConnectInfo ci;
        ci.moServer = dbServer;
        ci.moDatabase = db;
        ci.moLogin = node->info()->m_dbLoginName;
        ci.moPassword = node->info()->m_dbLoginPassword;
        ci.moVault = kVault;
        ci.moUser = QStringLiteral("jane");
        ASSERT_EQ(mgr->mhCreate(SpDbType_Database, ci), S_OK);
        // For i = 2 this gives the machine drafting-03 and the number 102, which are the values
        // expected in the third row. The blanks around the program name are there to be trimmed.
        mgr->mvSetSessionOrigin(QStringLiteral("  Quillwork "), QStringLiteral("drafting-0%1").arg(i + 1),
                                QStringLiteral("jane"), 100 + i);
        // The vector holds a reference to each manager, so the connections are still open when the
        // removal looks for users of the database.
        others.push_back(mgr);
    }

    confirmRemoval(*prompter);
    // Answers are taken in the order they are queued: the confirmation comes first, then this list
    // of connections, which is refused.
    prompter->pushModalAnswer(QDialog::Rejected, [](QDialog &d) {
        EXPECT_EQ(d.objectName(), QStringLiteral("PromptKillDlg"));
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Remove File Vault - Demo"));
        EXPECT_TRUE(findControlAs<QLabel>(&d, PromptKillDlg::kIdText)
                        ->text()
                        .startsWith(QStringLiteral("The database 'DemoDb' is used by the following users.")));
        auto *list = findControlAs<QTreeWidget>(&d, PromptKillDlg::kIdList);
        ASSERT_TRUE(list);
        ASSERT_EQ(list->topLevelItemCount(), 3);
        EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Quillwork")); // blanks trimmed
        EXPECT_EQ(list->topLevelItem(2)->text(1), QStringLiteral("drafting-03"));
        EXPECT_EQ(list->topLevelItem(2)->text(3), QStringLiteral("102"));
        EXPECT_TRUE(list->topLevelItem(0)->textAlignment(3) & Qt::AlignRight);
        d.resize(560, 300);
        EXPECT_TRUE(d.grab().toImage().save(screenshotPath(QStringLiteral("remove-vault-connections.png"))));
    });
    EXPECT_EQ(node->meOnMenuCmd(nullptr, VaultNode::cmdRemove, nullptr), AdminNode::cmcNone);
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    // The vault stays locked (the lock came before the question) and whole.
    EXPECT_TRUE(locked(node));
    EXPECT_TRUE(databaseExists(dbServer, db));
    EXPECT_EQ(catalogueMark(dbServer, db), 0);
    EXPECT_TRUE(daemon.state().vaultExists(kVault));
    EXPECT_EQ(m_server->mpoFindVault(kVault), node);
    // The refused removal leaves the lock in place, so the test takes it off itself and sees that
    // the vault can be unlocked afterwards.
    EXPECT_TRUE(node->mbUnlock(false));
}

TEST_F(VaultRemoval, OneCopyOfAVaultOnTwoServersLeavesTheOtherStandaloneAndLoggableIn)
{
    // A second archive server holding the same vault.
    vk::Daemon second;
    vk::DaemonConfig config;
    config.dataDir = dir + QStringLiteral("/second-server");
    config.host = kSecondServer;
    // Port 0 lets the system choose a free port. The real one is read from second.port() once the
    // server runs.
    config.port = 0;
    config.discovery = false;
    config.socketPath = QStringLiteral("-");
    config.serverName = kSecondServer;
    config.logRequests = false;
    QString error;
    ASSERT_TRUE(second.start(config, &error)) << error.toStdString();
    vk::ServerState &state = second.state();
    ASSERT_EQ(state.setLogin(QString(), kServerAdmin, kServerAdminPassword, vk::kLoginFlagServerAdmin), S_OK);
    // The two lists pair up by position. The entry has the same VaultID as the first server's
    // vault and has Replicate set to 1, which the removal must turn to 0.
    ASSERT_EQ(state.addVault(QStringLiteral("<local>\\Archives\\Demo"),
                             {QStringLiteral("Server"), QStringLiteral("SQLDbName"), QStringLiteral("DbName"),
                              QStringLiteral("VaultID"), QStringLiteral("Description"), QStringLiteral("Replicate")},
                             {QString(), QStringLiteral("DemoDb"), QStringLiteral("DemoDb"), kVaultGuid,
                              QStringLiteral("The demo vault"), QStringLiteral("1")}),
              S_OK);
    // The name has to be the one entered in the replication list below: a server that the list of
    // a replicated vault lacks is refused, as the last test shows.
    daemon.state().setServerName(QStringLiteral("127.0.0.1"));
    Registry key;
    ASSERT_TRUE(
        key.mbOpen(HKEY_CURRENT_USER, VaultLoginSettings::moServerKeyPath(kSecondServer), KEY_ALL_ACCESS, true));
    // The second server's port was chosen at start, so it is stored under that server's key for
    // connections made by name.
    ASSERT_TRUE(key.mbSetDword(QStringLiteral("ArchivePort"), second.port()));

    alertpane::ScriptedScope prompter;
    VaultNode *node = loggedInNode(*prompter);
    ASSERT_TRUE(node);
    // The second server hands out the same database login.
    ASSERT_EQ(state.setSqlLogin(kVault, node->info()->m_dbLoginName, node->info()->m_dbLoginPassword), S_OK);
    // This login belongs to the vault on the second server and is needed at the very end, when the
    // remaining copy is opened through the tree.
    ASSERT_EQ(state.setLogin(kVault, QStringLiteral("Admin"), kAdminPassword, 0), S_OK);
    auto *archive = node->info()->mpoGetSpMgr(0)->mpoGetSp<SpArchive>();
    {
        AutoLst<SpArchiveServerInfo> servers;
        ASSERT_EQ(archive->mhGetServerList(servers, -1), S_OK);
        // The list was read in full beforehand, so removing servers from the database does not
        // disturb the walk. The vault then starts with no servers, and the two added below are the
        // only ones.
        for (LstPos p = servers.GetHeadPosition(); p;)
            ASSERT_EQ(archive->mhRemoveServer(servers.GetNext(p)->moName), S_OK);
    }
    ASSERT_EQ(archive->mhAddServer(QStringLiteral("127.0.0.1"), long(daemon.port()),
                                   QStringLiteral("<local>\\Archives"), kVault),
              S_OK);
    ASSERT_EQ(archive->mhAddServer(kSecondServer, long(second.port()), QStringLiteral("<local>\\Archives"), kVault),
              S_OK);
    ASSERT_EQ(archive->mhInitReplication(), S_OK);

    RemoveVaultLogic logic(node);
    confirmRemoval(*prompter);
    // This run asks twice, first for the confirmation and then for an administrator login at the
    // other server, whose copy has to be changed too.
    gatepane::scriptLogin(*prompter, kServerAdmin, kServerAdminPassword); // the other server
    ProgressDialog progress(&logic, nullptr, false);
    progress.exec();
    EXPECT_EQ(logic.mhGetResult(), S_OK);
    // The plan has no RemoveFromMasterDatabase and no DropDatabase, because the remaining server
    // still uses the database. With one server left there is nothing to replicate, so replication
    // is ended and the vault is unlocked as the last step.
    EXPECT_EQ(logic.moGetStepNames(),
              (QStringList {QStringLiteral("LockVault"), QStringLiteral("RemoveReplicatedServer"),
                            QStringLiteral("RemoveVault"), QStringLiteral("UnInitReplication"),
                            QStringLiteral("UnlockVault")}));
    EXPECT_FALSE(daemon.state().vaultExists(kVault));
    ASSERT_TRUE(state.vaultExists(kVault));
    EXPECT_EQ(state.vault(kVault)->values.value(QStringLiteral("Replicate")), QStringLiteral("0"));
    long count = 0;
    EXPECT_EQ(archive->mhGetServerCount(count), S_OK);
    EXPECT_EQ(count, 1);
    // S_FALSE is a success code that means no, so the exact value is compared.
    EXPECT_EQ(archive->mhIsReplicationInitialized(), S_FALSE);
    EXPECT_FALSE(locked(node));
    EXPECT_TRUE(databaseExists(node->info()->m_databaseServer, node->info()->m_databaseName));

    // The other server's copy: found in the tree and logged in to.
    RootNode *root = makeRoot();
    ServerNode *other = root->mpFindServerNode(kSecondServer, false, QString(), 0);
    ASSERT_TRUE(other);
    // Two logins follow on the second server: the administrator's for reading its list of vaults,
    // and further down the vault user's, which comes up when the copy's children are read.
    gatepane::scriptLogin(*prompter, kServerAdmin, kServerAdminPassword);
    ASSERT_TRUE(refreshServer(other));
    auto *copy = static_cast<VaultNode *>(other->mpoFindVault(kVault));
    ASSERT_TRUE(copy);
    gatepane::scriptLogin(*prompter, QStringLiteral("Admin"), kAdminPassword);
    childNames(copy);
    EXPECT_TRUE(copy->info()->mbIsLoggedIn());
    EXPECT_FALSE(copy->mbIsReplicated());
    second.stop();
}

TEST_F(VaultRemoval, AServerTheReplicatedVaultDoesNotListIsRefusedBeforeAnyStep)
{
    alertpane::ScriptedScope prompter;
    VaultNode *node = loggedInNode(*prompter);
    ASSERT_TRUE(node);
    // Two servers listed, but not this one: the removal stops before any
    // step, with nothing locked.
    auto *archive = node->info()->mpoGetSpMgr(0)->mpoGetSp<SpArchive>();
    ASSERT_EQ(archive->mhAddServer(QStringLiteral("elsewhere-a"), 3030, QStringLiteral("<local>"), kVault), S_OK);
    ASSERT_EQ(archive->mhAddServer(QStringLiteral("elsewhere-b"), 3030, QStringLiteral("<local>"), kVault), S_OK);
    RemoveVaultLogic logic(node);
    ProgressDialog progress(&logic, nullptr, false);
    // No answer is queued, because the refusal comes before the confirmation. It reaches the
    // caller as an exception, and the logic still keeps the code as its result.
    EXPECT_THROW(progress.exec(), ComError);
    EXPECT_EQ(logic.mhGetResult(), E_VONK_INVALID_NAME);
    EXPECT_TRUE(daemon.state().vaultExists(kVault));
    EXPECT_FALSE(locked(node));
}

} // namespace
