// Creation runs end to end: an archive server in the process, the data layer
// on SQLite in the test's data folder, the program's server tree, and the
// installation data made from the schema.

#include "modules/vaultcreation/createvaultlogic.h"
#include "modules/vaultcreation/dbdirect.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/gatepane/gatepane.h"
#include "outside/querion/db.h"
#include "outside/querion/provision.h"
#include "outside/querion/setupdata.h"
#include "outside/querion/spmasterdb.h"
#include "outside/querion/spmgr.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "outside/vaultkeeper/vkstate.h"
#include "platform/com.h"
#include "platform/hresult_codes.h"
#include "shared/adminbase/adminnode.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/iservernode.h"
#include "shared/adminbase/ivaultnode.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/pgserver.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"

#include <QDir>
#include <QFile>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace treetest;

namespace {

// The server hands this login to the logic as its database login. makeLogic sets none of its own,
// so the check inside makeLogic has to pass with this pair.
const QString kCreator = QStringLiteral("creator");
const QString kCreatorPassword = QStringLiteral("creator-pw");
// Admin password a new vault starts with as long as m_useDefaultAdminPassword holds.
// NewAdminPasswordReplacesTheDefault expects this password to be refused once another one was
// chosen.
const QString kNewAdminPassword = QStringLiteral("first-admin-pw");

// Stands in for the progress window: it keeps what the run reports, for checks after
// mvProgressRun. A test sets cancel before the run, so the answer to mbIsCancelled stays the same
// from the first step on.
class Callback : public ProgressCallback
{
public:
    // The lower bound is dropped; the upper one is the number of steps, 12 for a run without extra
    // conditions.
    void mvSetRange(int, int high) override { steps = high; }
    void mvStep(int) override {}
    void mvSetText(const QString &text) override { texts << text; }
    bool mbIsCancelled() override { return cancel; }
    void mvDisableCancel() override {}
    int steps = 0;
    bool cancel = false;
    QStringList texts;
};

// Chooses the database server for one pass of a test. Sqlite leaves dbServer as constructed,
// Postgres fills it from the shared server, and the tests branch on GetParam() where the two
// backends rightly differ.
enum class Backend { Sqlite, Postgres };

// The test program's private PostgreSQL server, started on first use.
QString g_pgError;
// An empty text means there is no server to use; g_pgError then holds the reason, which SetUp puts
// into its skip or failure message.
QString postgresServer() { return querion::test::sharedServerText(&g_pgError); }

// Ties the run's parts together for each test. SetUp prepares the login, the server texts and the
// installation data; makeLogic then builds the logic, and the test sets flags, calls
// mvProgressInit and mvProgressRun, and reads the outcome. The helpers look in separate places,
// namely archive server, catalogue, database storage and tree, so a step undone in one place but
// not in another is noticed.
class CreateVaultRun : public TreeWorld, public ::testing::WithParamInterface<Backend>
{
protected:
    // A fatal failure or a skip in here also keeps the test body from running, so the tests can
    // take dbServer, the login and the install folder as given.
    void SetUp() override
    {
        // The base comes first because host and daemon, used below, belong to it.
        TreeWorld::SetUp();
        if (GetParam() == Backend::Postgres) {
            dbServer = postgresServer();
            if (dbServer.isEmpty()) {
                // Two cases share the empty server text. Without PostgreSQL programs on the
                // machine the Postgres pass is skipped; with them, a server that does not start is
                // a real failure and must not look like a skip.
                if (querion::test::PgServer::binFolder().isEmpty())
                    GTEST_SKIP() << "PostgreSQL half skipped: " << g_pgError.toStdString();
                FAIL() << "PostgreSQL server did not start: " << g_pgError.toStdString();
            }
        }
        // Borrowed from host, which keeps the ownership. The setup result is S_OK by default here,
        // and FailingModuleSetupUndoesTheRun changes it through this pointer before its run.
        setupHost = host.get();
        setupHost->setupResult = S_OK;
        // The server hands out a database login that may create databases.
        ASSERT_EQ(querion::provisionLogin(dbServer, kCreator, kCreatorPassword, true), S_OK);
        // The third text is the default admin password. It is what the Admin user of a vault made
        // without a chosen password logs in with.
        ASSERT_EQ(daemon.state().setServerTexts(kCreator, kCreatorPassword, kNewAdminPassword), S_OK);
        // The closing slash belongs to the value: the file names are joined to it with a plain +,
        // here and in the tests.
        install = hs::test::freshDir(QStringLiteral("install")) + QLatin1Char('/');
        // The language GB here must match m_setup.secondText in makeLogic, since the default data
        // is looked up by that suffix, as in NotificationMsgTemplate_GB.
        ASSERT_EQ(querion::writeVaultSetupData(install + QStringLiteral("Empty.SQL"), install + QStringLiteral("data"),
                                               {QStringLiteral("GB")}),
                  S_OK);
    }

    // A logic on the loopback server, checked against the local database
    // server, with the name of the vault and its database.
    std::unique_ptr<CreateVaultLogic> makeLogic(alertpane::Prompter &prompter, const QString &vault, const QString &db,
                                                bool check = true)
    {
        // The server node has to exist before serverNode() is called below. A null return passes
        // the failure on to the tests, each of which asserts the logic before using it.
        server = loopbackWithVaults(prompter);
        if (!server)
            return nullptr;
        auto logic = std::make_unique<CreateVaultLogic>(serverNode(), newArchiveManager());
        logic->m_vaultName = vault;
        logic->m_databaseName = db;
        logic->m_archiveFolder = QStringLiteral("<local>\\Archives");
        logic->m_description = QStringLiteral("Made by a test");
        // Both folders point into the data SetUp wrote, so the run reads its script and default
        // data from there.
        logic->m_installFolder = install;
        logic->m_sharedDataFolder = install + QStringLiteral("data/");
        logic->m_setup.secondText = QStringLiteral("GB");
        if (check) {
            // The empty login request means no other login can be supplied: the check has to pass
            // with what the server handed out. EXPECT is used because ASSERT cannot return from a
            // function that has a result.
            EXPECT_TRUE(gbCheckDatabaseServer(*logic, dbServer, {}));
        }
        // The observer hears a step's name once it is done and the name with a leading "-" when it
        // is undone. A failing step is not reported. Setting another observer replaces this one,
        // so a test that does so and still needs log must append to it itself.
        logic->mvSetStepObserver([this](const QString &step) { log << step; });
        return logic;
    }

    // Valid after makeLogic, which sets server.
    IServerNode *serverNode() { return hs::serverNodeInterface(asNode(server)); }

    // Asking for one value is enough: the call succeeds if the archive server has the vault, and
    // the value itself is dropped.
    bool daemonHasVault(const QString &name)
    {
        QStringList out;
        return SUCCEEDED(daemon.state().values(name, {QStringLiteral("SQLDbName")}, out));
    }

    // Looks at the catalogue's list of databases, not at the storage. Each call opens its own
    // connection, so it sees the state after the run instead of something a session kept.
    bool catalogueHas(const QString &db)
    {
        RefPtr<CDbDirectAccessImpl> c(new CDbDirectAccessImpl);
        // Without this check a failed connection would give false, and a test expecting the entry
        // to be gone would pass for the wrong reason.
        EXPECT_EQ(c->mhConnect(dbServer, QStringLiteral("master"), kCreator, kCreatorPassword, false), S_OK);
        QStringList names;
        c->mhGetDatabases(names);
        return names.contains(db);
    }

    // Looks at the storage itself, past the catalogue. A database left behind after its catalogue
    // entry was removed shows up here and not in catalogueHas.
    bool databaseExists(const QString &db)
    {
        querion::Location loc;
        return querion::parseServer(dbServer, loc) && querion::databaseExists(loc, db);
    }

    QString dbServer;
    TestHost *setupHost = nullptr;
    ServerNode *server = nullptr;
    // Ends with a slash.
    QString install;
    // Steps in the order they were done, followed by the undone ones with a leading "-".
    QStringList log;
};

} // namespace

// The plain successful run, checked from each side that has to know the new vault: archive server,
// tree, catalogue, login and data layer.
TEST_P(CreateVaultRun, CreatesAVaultThatOpensWithItsAdmin)
{
    alertpane::ScriptedScope prompter;
    // The apostrophe is deliberate. The name goes through SQL text, the archive server and the
    // login, and would break any place that puts it into a quoted string unescaped.
    auto logic = makeLogic(*prompter, QStringLiteral("O'Brien"), QStringLiteral("OBrienDb"));
    ASSERT_TRUE(logic);
    // 32 hexadecimal digits and 4 hyphens make 36 characters; with braces it would be 38. The same
    // text is compared with the archive server's VaultID below, so the form matters.
    EXPECT_EQ(logic->m_vaultId.size(), 36);
    EXPECT_FALSE(logic->m_vaultId.contains(QLatin1Char('{')));
    // Builds the list of steps from the flags set on the logic, so the flags have to be final
    // before this call.
    logic->mvProgressInit();
    EXPECT_EQ(logic->moGetStepNames().size(), 12);
    // Each value is a single bit, tested by itself so that a failure prints the one that was set.
    for (std::uint32_t r : {8u, 16u, 32u, 2048u, 4096u, 134217728u})
        EXPECT_FALSE(logic->mpGetVaultInfo()->mbHasRight(r)) << r;
    Callback cb;
    logic->mvProgressRun(cb);
    EXPECT_EQ(logic->mhGetLastResult(), S_OK);
    // The range told to the progress window agrees with the number of step names above.
    EXPECT_EQ(cb.steps, 12);
    // The module setup is called once per run, not once per step or per retry.
    EXPECT_EQ(setupHost->setups, 1);
    EXPECT_EQ(setupHost->setupFlavour, QStringLiteral("mech"));
    EXPECT_TRUE(daemonHasVault(QStringLiteral("O'Brien")));
    // Found without a refresh: the run put the node into the tree itself. Reading it anew from the
    // server is tested in NewVaultShowsAfterRefreshAndItsAdminLogsIn.
    EXPECT_TRUE(serverNode()->mpoFindVault(QStringLiteral("O'Brien")));
    EXPECT_TRUE(catalogueHas(QStringLiteral("OBrienDb")));
    QStringList values;
    // The values come back in the order of the names asked for, which the comparison below relies
    // on.
    ASSERT_EQ(daemon.state().values(QStringLiteral("O'Brien"),
                                    {QStringLiteral("VaultType"), QStringLiteral("Server"), QStringLiteral("VaultID")},
                                    values),
              S_OK);
    EXPECT_EQ(values, QStringList({QStringLiteral("0"), dbServer, logic->m_vaultId}));

    // The administrator logs in with the server's default admin password.
    ComPtr<IFVLogin> login;
    ASSERT_EQ(CoCreateInstance(kClsidFVLogin, IFVLogin::iid, reinterpret_cast<void **>(login.put())), S_OK);
    BStr sqlLogin, sqlPassword;
    // Goes through the archive server's own login call, so it shows that the vault was registered
    // with a working Admin user and not just that rows exist.
    EXPECT_EQ(login->LoginByName(BStr(QStringLiteral("127.0.0.1")), std::uint16_t(daemon.port()),
                                 BStr(QStringLiteral("O'Brien")), BStr(QStringLiteral("Admin")),
                                 BStr(kNewAdminPassword), &sqlLogin, &sqlPassword),
              S_OK);

    // The data layer opens it at the current version as its administrator.
    RefPtr<SpMgr> mgr(new SpMgr);
    // Two identities are at work here: moLogin and moPassword open the database, while moUser
    // names the user inside the vault.
    SpConnectInfo info;
    info.moServer = dbServer;
    info.moDatabase = QStringLiteral("OBrienDb");
    info.moLogin = kCreator;
    info.moPassword = kCreatorPassword;
    info.moVault = QStringLiteral("O'Brien");
    info.moUser = QStringLiteral("Admin");
    ASSERT_EQ(mgr->mhCreate(SpDbType_Database, info), S_OK);
    // The same version is expected in VaultLoginWithoutAdministrativeRights and
    // LoadsOnceTheLockIsReleased; a new schema version has to be entered in all three.
    EXPECT_EQ(mgr->mlGetDbVersion(), 3402);
    // The vault name with its quote reached the archive-server row intact.
    RefPtr<CDbDirectAccessImpl> c(new CDbDirectAccessImpl);
    ASSERT_EQ(c->mhConnect(dbServer, QStringLiteral("master"), kCreator, kCreatorPassword, false), S_OK);
    // The connection was opened on the catalogue, but archive_servers is read from the vault's own
    // database, so it has to switch first.
    ASSERT_EQ(c->mhUseDatabase(QStringLiteral("OBrienDb")), S_OK);
    QString name;
    bool none = true;
    ASSERT_EQ(c->mhQueryString(QStringLiteral("select vault_name from archive_servers"), name, none), S_OK);
    EXPECT_EQ(name, QStringLiteral("O'Brien"));
    // No step showed a box.
    for (const alertpane::PromptRecord &r : prompter->records())
        EXPECT_NE(r.kind, alertpane::PromptRecord::Kind::Message) << r.text.toStdString();
}

// Checks the undo as a whole. InstallVault is the eighth step of a plain run, so seven steps are
// done before it fails.
TEST_P(CreateVaultRun, FailureAtInstallUndoesTheDoneStepsLastFirst)
{
    alertpane::ScriptedScope prompter;
    auto logic = makeLogic(*prompter, QStringLiteral("Failing"), QStringLiteral("FailingDb"));
    ASSERT_TRUE(logic);
    // The step named here returns E_FAIL, and that same code has to come out of mhGetLastResult.
    logic->mvInjectFailure(QStringLiteral("InstallVault"), E_FAIL);
    logic->mvProgressInit();
    // The box appears during mvProgressRun, so its answer has to be waiting before the run starts.
    prompter->pushAnswer(IDOK); // the step's error box
    Callback cb;
    logic->mvProgressRun(cb);
    EXPECT_EQ(logic->mhGetLastResult(), E_FAIL);
    // Seven names forward and the same seven backward, 14 entries. InstallVault is in neither
    // half: it did not finish, so it is not reported and has nothing to undo.
    EXPECT_EQ(log,
              QStringList({QStringLiteral("CreateDatabaseObject"), QStringLiteral("ImportDatabaseScript"),
                           QStringLiteral("ImportDefaultData"), QStringLiteral("UpdateStoredProcedures"),
                           QStringLiteral("AddToMasterDatabase"), QStringLiteral("CreateIndexServerLink"),
                           QStringLiteral("CreateSearchVariables"), QStringLiteral("-CreateSearchVariables"),
                           QStringLiteral("-CreateIndexServerLink"), QStringLiteral("-AddToMasterDatabase"),
                           QStringLiteral("-UpdateStoredProcedures"), QStringLiteral("-ImportDefaultData"),
                           QStringLiteral("-ImportDatabaseScript"), QStringLiteral("-CreateDatabaseObject")}));
    // The four places a vault leaves traces in are checked one by one, since each is cleared by a
    // different part of the undo.
    EXPECT_FALSE(databaseExists(QStringLiteral("FailingDb")));
    EXPECT_FALSE(catalogueHas(QStringLiteral("FailingDb")));
    EXPECT_FALSE(daemonHasVault(QStringLiteral("Failing")));
    EXPECT_FALSE(serverNode()->mpoFindVault(QStringLiteral("Failing")));
}

// Checks which steps the three flags add and where they go, then uses the same logic for a
// cancelled run.
TEST_P(CreateVaultRun, ConditionsAddTheirStepsInPlace)
{
    alertpane::ScriptedScope prompter;
    auto logic = makeLogic(*prompter, QStringLiteral("Steps"), QStringLiteral("StepsDb"));
    ASSERT_TRUE(logic);
    // Adds the two AddToDatabaseRole steps and GrantViewServerState, right after
    // AddToMasterDatabase.
    logic->m_adminLoginCreated = true;
    // A database login other than the server's has to be stored for the vault, which adds
    // SetSQLCredentials after InstallVault.
    logic->m_sqlLoginIsServers = false;
    // Adds SetAdminPassword after InitAdminUser, as the user has to exist before its password can
    // be changed.
    logic->m_useDefaultAdminPassword = false;
    logic->mvProgressInit();
    // 12 plain steps, 3 for the roles, 1 for the credentials and 1 for the password make 17. The
    // order is part of the check.
    EXPECT_EQ(logic->moGetStepNames(),
              QStringList({QStringLiteral("CreateDatabaseObject"), QStringLiteral("ImportDatabaseScript"),
                           QStringLiteral("ImportDefaultData"), QStringLiteral("UpdateStoredProcedures"),
                           QStringLiteral("AddToMasterDatabase"), QStringLiteral("AddToDatabaseRole"),
                           QStringLiteral("AddToDatabaseRole"), QStringLiteral("GrantViewServerState"),
                           QStringLiteral("CreateIndexServerLink"), QStringLiteral("CreateSearchVariables"),
                           QStringLiteral("InstallVault"), QStringLiteral("SetSQLCredentials"),
                           QStringLiteral("InitAdminUser"), QStringLiteral("SetAdminPassword"),
                           QStringLiteral("InitializeSQLDatabase"), QStringLiteral("FinalizeVault"),
                           QStringLiteral("AddVaultNode")}));
    // A cancel before the first step undoes nothing.
    Callback cb;
    // Set before the run, so the first question about cancelling already gets a yes. The log then
    // holds neither done nor undone steps, and the result is the cancel code instead of a general
    // failure.
    cb.cancel = true;
    logic->mvProgressRun(cb);
    EXPECT_EQ(logic->mhGetLastResult(), E_VONK_CANCELLED_BY_USER);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_FALSE(databaseExists(QStringLiteral("StepsDb")));
}

// Here the failure comes from the module setup the run calls, not from an injected one, and it has
// to be handled the same way.
TEST_P(CreateVaultRun, FailingModuleSetupUndoesTheRun)
{
    alertpane::ScriptedScope prompter;
    auto logic = makeLogic(*prompter, QStringLiteral("NoSetup"), QStringLiteral("NoSetupDb"));
    ASSERT_TRUE(logic);
    // Changed after makeLogic and before the run; SetUp had set it to S_OK.
    setupHost->setupResult = E_FAIL;
    logic->mvProgressInit();
    prompter->pushAnswer(IDOK);
    Callback cb;
    logic->mvProgressRun(cb);
    EXPECT_EQ(logic->mhGetLastResult(), E_FAIL);
    // The setup was reached and not tried again after it failed.
    EXPECT_EQ(setupHost->setups, 1);
    EXPECT_FALSE(daemonHasVault(QStringLiteral("NoSetup")));
    EXPECT_FALSE(catalogueHas(QStringLiteral("NoSetupDb")));
}

// Checks the undo order with the role steps present, and that an open session on the new database
// does not stop it from being dropped.
TEST_P(CreateVaultRun, RoleStepsUndoBetweenIndexLinkAndCatalogue)
{
    alertpane::ScriptedScope prompter;
    auto logic = makeLogic(*prompter, QStringLiteral("Roles"), QStringLiteral("RolesDb"));
    ASSERT_TRUE(logic);
    // This flag alone brings in the three role and grant steps; the other two flags keep their
    // values.
    logic->m_adminLoginCreated = true;
    logic->mvInjectFailure(QStringLiteral("InstallVault"), E_FAIL);
    // A session on the new database stays open while the run is undone.
    RefPtr<SpMgr> session;
    // Takes the place of the observer from makeLogic, hence the line that fills log.
    // CreateSearchVariables is the last step before InstallVault fails, so the session opened here
    // is still connected when the undo reaches the database.
    logic->mvSetStepObserver([&](const QString &step) {
        log << step;
        if (step == QLatin1String("CreateSearchVariables")) {
            session = new SpMgr;
            SpConnectInfo info;
            info.moServer = dbServer;
            info.moDatabase = QStringLiteral("RolesDb");
            info.moLogin = kCreator;
            info.moPassword = kCreatorPassword;
            info.moUser = QStringLiteral("Admin");
            EXPECT_EQ(session->mhCreate(SpDbType_Database, info), S_OK);
        }
    });
    logic->mvProgressInit();
    prompter->pushAnswer(IDOK);
    Callback cb;
    logic->mvProgressRun(cb);
    EXPECT_EQ(logic->mhGetLastResult(), E_FAIL);
    const qsizetype undo = log.indexOf(QStringLiteral("-CreateSearchVariables"));
    // indexOf gives -1 when the name is missing. Stopping here keeps mid() below from comparing an
    // unrelated part of the log.
    ASSERT_GE(undo, 0);
    // Done in the order catalogue, role, role, grant, index link, search variables; undone exactly
    // the other way round. The rest of the undo is covered by the test for InstallVault above.
    EXPECT_EQ(log.mid(undo, 6),
              QStringList({QStringLiteral("-CreateSearchVariables"), QStringLiteral("-CreateIndexServerLink"),
                           QStringLiteral("-GrantViewServerState"), QStringLiteral("-AddToDatabaseRole"),
                           QStringLiteral("-AddToDatabaseRole"), QStringLiteral("-AddToMasterDatabase")}));
    // The database went although a session was on it, and no new one opens.
    ASSERT_TRUE(session);
    // The session object is still held at this point, so the drop did not wait for it to go away.
    EXPECT_FALSE(databaseExists(QStringLiteral("RolesDb")));
    RefPtr<SpMgr> again(new SpMgr);
    SpConnectInfo info;
    info.moServer = dbServer;
    info.moDatabase = QStringLiteral("RolesDb");
    info.moLogin = kCreator;
    info.moPassword = kCreatorPassword;
    EXPECT_TRUE(FAILED(again->mhCreate(SpDbType_Database, info)));
    // The catalogue access the role step added for the catalogue database went too.
    RefPtr<CDbDirectAccessImpl> c(new CDbDirectAccessImpl);
    ASSERT_EQ(c->mhConnect(dbServer, QStringLiteral("master"), kCreator, kCreatorPassword, false), S_OK);
    // Starts with the value that would fail, so a call that leaves it untouched cannot pass as
    // "does not exist".
    long exists = 1;
    EXPECT_EQ(c->mhUserExists(kCreator, QString::fromUtf16(SpMasterDb::mzpcGetMasterDbName()), exists), S_OK);
    EXPECT_EQ(exists, 0);
}

// The counterpart of the test before: there the undo takes away the access the step added, here
// the login already had it, and the undo must leave it alone.
TEST_P(CreateVaultRun, RoleStepForAnOwnerSendsNothingAndItsUndoKeepsTheOwner)
{
    alertpane::ScriptedScope prompter;
    RefPtr<CDbDirectAccessImpl> c(new CDbDirectAccessImpl);
    ASSERT_EQ(c->mhConnect(dbServer, QStringLiteral("master"), kCreator, kCreatorPassword, false), S_OK);
    const QString master = QString::fromUtf16(SpMasterDb::mzpcGetMasterDbName());
    // Made before the logic, so the role step finds the login as db_owner of the catalogue when it
    // runs.
    ASSERT_EQ(c->mhAddRoleMember(QStringLiteral("db_owner"), kCreator, master), S_OK);
    auto logic = makeLogic(*prompter, QStringLiteral("Owner"), QStringLiteral("OwnerDb"));
    ASSERT_TRUE(logic);
    logic->m_adminLoginCreated = true;
    // The first step after the role and grant steps, so those are done and then undone.
    logic->mvInjectFailure(QStringLiteral("CreateIndexServerLink"), E_FAIL);
    logic->mvProgressInit();
    prompter->pushAnswer(IDOK);
    Callback cb;
    logic->mvProgressRun(cb);
    EXPECT_EQ(logic->mhGetLastResult(), E_FAIL);
    // Starts at 0, the value that would fail, so the 1 has to come from the call.
    long member = 0;
    EXPECT_EQ(c->mhIsRoleMember(member, kCreator, QStringLiteral("db_owner"), master), S_OK);
    EXPECT_EQ(member, 1);
}

// One kind of failure does not undo the run: without its drawing extensions the vault is still
// usable, so it is kept and the user is told.
TEST_P(CreateVaultRun, FailingDrawingExtensionsStillMakeTheVault)
{
    alertpane::ScriptedScope prompter;
    auto logic = makeLogic(*prompter, QStringLiteral("NoTypes"), QStringLiteral("NoTypesDb"));
    ASSERT_TRUE(logic);
    // The observer is called after InitAdminUser is done and before the next step starts, which
    // places the deletion exactly between them. It replaces the logging observer, as this test
    // does not look at log.
    logic->mvSetStepObserver([&](const QString &step) {
        if (step != QLatin1String("InitAdminUser"))
            return;
        // The vault loses its file types before the drawing extensions are set.
        querion::Location loc;
        // An ASSERT in here leaves the observer and not the test; the run goes on, and the failure
        // is still recorded.
        ASSERT_TRUE(querion::parseServer(dbServer, loc));
        std::unique_ptr<querion::Db> db;
        ASSERT_EQ(querion::openDatabase(loc, QStringLiteral("NoTypesDb"), false, db), S_OK);
        ASSERT_EQ(db->exec("DELETE FROM file_types"), S_OK);
    });
    logic->mvProgressInit();
    prompter->pushAnswer(IDOK);
    Callback cb;
    logic->mvProgressRun(cb);
    // The result is a success code other than S_OK, so callers have to test it with SUCCEEDED.
    // Comparing with S_OK would treat this finished vault as a failed one.
    EXPECT_TRUE(SUCCEEDED(logic->mhGetLastResult()));
    EXPECT_NE(logic->mhGetLastResult(), S_OK);
    EXPECT_TRUE(daemonHasVault(QStringLiteral("NoTypes")));
    // Guards last() below, which must not be called on an empty list.
    ASSERT_EQ(prompter->records().size() > 0, true);
    EXPECT_TRUE(prompter->records().last().text.startsWith(
        QStringLiteral("Could not setup default data for vault 'NoTypes'.")));
}

// The name check needs the archive server's list of vaults but no database, so makeLogic is told
// to skip the database check.
TEST_P(CreateVaultRun, VaultNameChecks)
{
    alertpane::ScriptedScope prompter;
    auto logic = makeLogic(*prompter, QStringLiteral("Names"), QStringLiteral("NamesDb"), false);
    ASSERT_TRUE(logic);
    // The rows expect an empty record list before each check, so whatever building the logic left
    // there has to go first.
    prompter->clearRecords();
    const struct
    {
        QString name;
        bool ok;
        const char *message; // the start of the box shown when not silent
    } rows[] = {
        {QStringLiteral("New-vault_1"), false, "Warning: You can either have an underscore or a hyphen"},
        {QStringLiteral("my.vault"), false, "The name \"my.vault\" is not valid as datasource name."},
        {QStringLiteral("a;b"), false, "The name \"a;b\" is not valid as datasource name."},
        // What the archive server refuses is refused before any database work.
        {QStringLiteral("Plans/2024"), false, "The name \"Plans/2024\" is not valid as datasource name."},
        {QStringLiteral("Two\nLines"), false, "The name \"Two\nLines\" is not valid as datasource name."},
        {QString(), false, "You must enter a name of your file vault."},
        {QStringLiteral("demo"), false, "The vault \"demo\" already exists on the archive server"},
        {QStringLiteral("Fresh"), true, nullptr},
    };
    // Every name is checked silently first and must show no box. A refused name is then checked
    // again aloud and must show exactly one. "demo", for instance, gives false without a box, then
    // false with the text about the existing vault.
    for (const auto &r : rows) {
        EXPECT_EQ(logic->mbValidateVaultName(r.name, true), r.ok) << qPrintable(r.name);
        EXPECT_TRUE(prompter->records().isEmpty()) << qPrintable(r.name);
        // The accepted name leaves before an answer is pushed, so no answer is left waiting for a
        // box that will not come.
        if (!r.message)
            continue;
        prompter->pushAnswer(IDOK);
        EXPECT_FALSE(logic->mbValidateVaultName(r.name, false));
        ASSERT_EQ(prompter->records().size(), 1) << qPrintable(r.name);
        EXPECT_TRUE(prompter->records().first().text.startsWith(QString::fromUtf8(r.message)))
            << qPrintable(prompter->records().first().text);
        // Without this the next row would find this row's box in its silent check.
        prompter->clearRecords();
    }
}

// Goes through the outcomes of the database check on one logic. The parts build on each other: the
// logins, the answers left over and the databases made in one part are still there in the next, so
// their order matters.
TEST_P(CreateVaultRun, DatabaseServerCheck)
{
    alertpane::ScriptedScope prompter;
    // A login that exists but may not create databases, unlike the creator.
    ASSERT_EQ(querion::provisionLogin(dbServer, QStringLiteral("plain"), QStringLiteral("plain-pw"), false), S_OK);
    auto logic = makeLogic(*prompter, QStringLiteral("Checked"), QStringLiteral("CheckedDb"), false);
    ASSERT_TRUE(logic);
    prompter->clearRecords();
    int asked = 0;
    QList<QPair<QString, QString>> answers;
    // Plays the login dialog. It hands out the prepared pairs in turn and counts the requests;
    // with no pair left it returns false, which is what a cancelled dialog gives.
    const SqlLoginRequest ask = [&](const QString &, QString &login, QString &password) {
        ++asked;
        if (answers.isEmpty())
            return false;
        login = answers.first().first;
        // takeFirst removes the pair, so the login has to be read before it. The other way round
        // the login would come from the next pair.
        password = answers.takeFirst().second;
        return true;
    };

    logic->m_sqlLogin = QStringLiteral("plain");
    logic->m_sqlPassword = QStringLiteral("plain-pw");
    if (GetParam() == Backend::Sqlite) {
        // An embedded data folder belongs to this account: the vault's own
        // login makes the database, and no other login is asked for.
        EXPECT_TRUE(gbCheckDatabaseServer(*logic, dbServer, ask));
        // The callback was not needed at all, which is why answers can still be empty here.
        EXPECT_EQ(asked, 0);
        EXPECT_TRUE(prompter->records().isEmpty());
        EXPECT_FALSE(logic->m_adminLoginCreated);
        EXPECT_EQ(logic->m_sqlLogin, QStringLiteral("plain"));
    } else {
        // A vault login without administrative rights on a database server:
        // an administrator makes the database (the non-administrator first
        // is refused), the vault login stays.
        answers = {{QStringLiteral("plain"), QStringLiteral("plain-pw")}, {kCreator, kCreatorPassword}};
        prompter->pushAnswer(IDOK); // "To create the database you need to login in as ..."
        EXPECT_TRUE(gbCheckDatabaseServer(*logic, dbServer, ask));
        EXPECT_EQ(asked, 2);
        // This flag later brings the role steps into the run, which give the vault's login its
        // access to a database an administrator made.
        EXPECT_TRUE(logic->m_adminLoginCreated);
        EXPECT_EQ(logic->m_sqlLogin, QStringLiteral("plain"));
        EXPECT_TRUE(logic->m_sqlLoginIsServers);
    }

    // A vault login that does not work: the administrative login entered
    // becomes the vault's, with nothing more asked. The test's database
    // server trusts the data layer's own account (a superuser): that account
    // is taken as the login entered, and the dialog is not shown.
    logic->m_sqlLogin = QStringLiteral("nobody");
    answers = {{kCreator, kCreatorPassword}};
    // The counter still holds the requests of the first part.
    asked = 0;
    prompter->clearRecords();
    EXPECT_TRUE(gbCheckDatabaseServer(*logic, dbServer, ask));
    EXPECT_TRUE(prompter->records().isEmpty());
    if (GetParam() == Backend::Sqlite) {
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(logic->m_sqlLogin, kCreator);
        EXPECT_EQ(logic->m_sqlPassword, kCreatorPassword);
    } else {
        // The prepared pair is not used here and stays in answers. On SQLite it is used up, and
        // the cancel check below relies on that.
        EXPECT_EQ(asked, 0);
        EXPECT_EQ(logic->m_sqlLogin, QStringLiteral("postgres"));
        EXPECT_TRUE(logic->m_sqlPassword.isEmpty());
    }
    // The vault's login is now a different one from the server's, and since it is itself the
    // administrator, no separate administrator login is noted.
    EXPECT_FALSE(logic->m_sqlLoginIsServers);
    EXPECT_FALSE(logic->m_adminLoginCreated);

    // Cancelling the login request ends the check.
    if (GetParam() == Backend::Sqlite) {
        // answers is empty after the part above, so the request returns false and the check ends.
        // On PostgreSQL the dialog would not be reached, because the data layer's own account gets
        // in first.
        logic->m_sqlLogin = QStringLiteral("nobody");
        EXPECT_FALSE(gbCheckDatabaseServer(*logic, dbServer, ask));
    }

    // A name the server holds is refused (another letter case is a new name).
    logic->m_sqlLogin = kCreator;
    logic->m_sqlPassword = kCreatorPassword;
    RefPtr<CDbDirectAccessImpl> c(new CDbDirectAccessImpl);
    ASSERT_EQ(c->mhConnect(dbServer, QStringLiteral("master"), kCreator, kCreatorPassword, false), S_OK);
    // The database is made and also entered in the catalogue; the case where the catalogue does
    // not know it follows further down.
    ASSERT_EQ(c->mhCreateDatabase(QStringLiteral("TakenDb")), S_OK);
    ASSERT_EQ(c->mpoGetMasterDb()->mhAddVault(QStringLiteral("Taken"), QStringLiteral("TakenDb"), 3), S_OK);
    prompter->clearRecords();
    logic->m_databaseName = QStringLiteral("TakenDb");
    prompter->pushAnswer(IDOK);
    EXPECT_FALSE(gbCheckDatabaseServer(*logic, dbServer, ask));
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records().first().text,
              QStringLiteral("A database with that name already exists on the server."));
    // Differs from "TakenDb" in case only and has to pass. No answer is pushed because no box is
    // expected.
    logic->m_databaseName = QStringLiteral("takendb");
    EXPECT_TRUE(gbCheckDatabaseServer(*logic, dbServer, ask));

    // A database the server holds without the catalogue knowing it (made by
    // someone else) is refused on the page too, not only after Finish.
    QString stray = QStringLiteral("postgres");
    if (GetParam() == Backend::Sqlite) {
        querion::Location loc;
        ASSERT_TRUE(querion::parseServer(dbServer, loc));
        stray = QStringLiteral("Stray");
        // On SQLite a database is a file in the data folder. Opening it for writing creates it
        // without content, which is enough for its name to count as taken.
        QFile file(loc.dataFolder + QStringLiteral("/Stray.sqlite"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    prompter->clearRecords();
    logic->m_databaseName = stray;
    prompter->pushAnswer(IDOK);
    EXPECT_FALSE(gbCheckDatabaseServer(*logic, dbServer, ask));
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records().first().text,
              QStringLiteral("A database with that name already exists on the server."));

    // Owning the catalogue (as a vault's login may) gives no server-level
    // rights on a database server; in an embedded data folder every login of
    // the folder's account has them.
    const QString master = QString::fromUtf16(SpMasterDb::mzpcGetMasterDbName());
    // The role is given through the creator's connection; a second connection then acts as "plain"
    // itself.
    ASSERT_EQ(c->mhAddRoleMember(QStringLiteral("db_owner"), QStringLiteral("plain"), master), S_OK);
    RefPtr<CDbDirectAccessImpl> owner(new CDbDirectAccessImpl);
    ASSERT_EQ(owner->mhConnect(dbServer, QStringLiteral("master"), QStringLiteral("plain"), QStringLiteral("plain-pw"),
                               false),
              S_OK);
    // One expectation for both calls below: creating and dropping need the same server-level
    // right.
    const HRESULT expected = GetParam() == Backend::Sqlite ? S_OK : E_VONK_PERMISSION_DENIED;
    EXPECT_EQ(owner->mhCreateDatabase(QStringLiteral("OwnDb")), expected);
    EXPECT_EQ(owner->mhDropDatabase(QStringLiteral("TakenDb")), expected);
    // On SQLite the drop went through and the database is gone; on PostgreSQL it was refused and
    // must still be there, so the error code alone is not trusted.
    EXPECT_EQ(databaseExists(QStringLiteral("TakenDb")), GetParam() != Backend::Sqlite);
}

// A server that cannot be reached ends the check with the backend's reason:
// no login typed in could mend it. A server that refuses the data layer's
// own role (and the vault's login as a role of its own) refuses a login:
// the check asks for another one, and a cancelled request ends it quietly.
TEST_P(CreateVaultRun, ConnectionFailuresNameTheBackendsReason)
{
    alertpane::ScriptedScope prompter;
    auto logic = makeLogic(*prompter, QStringLiteral("Unreached"), QStringLiteral("UnreachedDb"), false);
    ASSERT_TRUE(logic);
    struct Row
    {
        // Printed by SCOPED_TRACE to tell the rows apart in a failure.
        const char *name;
        QString server;
        QByteArray pgUser; // the data layer's own role (empty: unchanged)
        QString reason; // part of the backend's text; empty: a login is asked for instead
    };
    QList<Row> rows;
    // The unreachable server is tested in the SQLite pass because it needs no running PostgreSQL;
    // the refused role needs a real server and goes with the other pass.
    if (GetParam() == Backend::Sqlite) {
        // Nothing listens on the port of a socket bound and closed again.
        const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        // The port in addr is still zero, which lets the system choose a free one; getsockname
        // then tells which. A fixed number could belong to a program that is listening.
        ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        ASSERT_EQ(::getsockname(sock, reinterpret_cast<sockaddr *>(&addr), &length), 0);
        ::close(sock);
        // The port is stored in network byte order and would be a different number in the address
        // if taken as it is.
        const int port = ntohs(addr.sin_port);
        rows.append({"server down", QStringLiteral("postgresql://127.0.0.1:%1").arg(port), QByteArray(),
                     QStringLiteral("refused")});
    } else {
        rows.append({"own role refused", dbServer, "no_such_role", QString()});
    }
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Kept beside the old value because qgetenv gives an empty result both for an unset
        // variable and for one set to nothing. Putting it back correctly needs the difference.
        const bool userWasSet = qEnvironmentVariableIsSet("PGUSER");
        const QByteArray oldUser = qgetenv("PGUSER");
        if (!row.pgUser.isEmpty())
            qputenv("PGUSER", row.pgUser);
        prompter->clearRecords();
        int asked = 0;
        // An answer is prepared only where a box is expected. The other row must show none.
        if (!row.reason.isEmpty())
            prompter->pushAnswer(IDOK);
        // Returning false is a cancelled login request; the counter tells whether it was made at
        // all.
        const bool passed = gbCheckDatabaseServer(*logic, row.server, [&](const QString &, QString &, QString &) {
            ++asked;
            return false;
        });
        // Restored before the first check, so that the ASSERT further down cannot leave the
        // changed role behind for later tests in the same process.
        if (!row.pgUser.isEmpty()) {
            if (!userWasSet)
                qunsetenv("PGUSER");
            else
                qputenv("PGUSER", oldUser);
        }
        EXPECT_FALSE(passed);
        if (row.reason.isEmpty()) {
            EXPECT_EQ(asked, 1);
            EXPECT_TRUE(prompter->records().isEmpty());
            continue;
        }
        EXPECT_EQ(asked, 0) << "no login can mend a connection failure";
        ASSERT_EQ(prompter->records().size(), 1);
        const QString text = prompter->records().first().text;
        // The beginning is the program's own sentence with the server's text, the rest comes from
        // the backend. The two are checked separately, ignoring case in the backend's part.
        EXPECT_TRUE(
            text.startsWith(QStringLiteral("Could not connect to the server '") + row.server + QStringLiteral("'.")))
            << qPrintable(text);
        EXPECT_TRUE(text.contains(row.reason, Qt::CaseInsensitive)) << qPrintable(text);
    }
}

// Looks at the new vault the way a user would after reading the server again, and saves a picture
// of the tree.
TEST_P(CreateVaultRun, NewVaultShowsAfterRefreshAndItsAdminLogsIn)
{
    alertpane::ScriptedScope prompter;
    auto logic = makeLogic(*prompter, QStringLiteral("Harbour"), QStringLiteral("HarbourDb"));
    ASSERT_TRUE(logic);
    logic->mvProgressInit();
    Callback cb;
    logic->mvProgressRun(cb);
    ASSERT_EQ(logic->mhGetLastResult(), S_OK);

    // The server node read again from the archive server lists the vault.
    ASSERT_TRUE(refreshServer(server));
    // Looked up after the refresh, so the node comes from what the archive server lists and not
    // from the one the run added.
    AdminNode *vault = serverNode()->mpoFindVault(QStringLiteral("Harbour"));
    ASSERT_TRUE(vault);
    // Its administrator logs in with the server's default admin password.
    gatepane::scriptLogin(*prompter, QStringLiteral("Admin"), kNewAdminPassword);
    const QStringList vaultChildren = childNames(vault);
    IVaultNode *vaultNode = hs::vaultNodeInterface(vault);
    ASSERT_TRUE(vaultNode);
    // The context comes with one reference for the caller; the holder keeps it.
    RefPtr<VaultInfo> info(vaultNode->mpoGetVaultInfo());
    ASSERT_TRUE(info);
    info->Release();
    ASSERT_TRUE(info->mbIsLoggedIn());

    // A plain widget filled with the names from the node tree. Only the new vault gets its
    // children, the others appear by name.
    QTreeWidget tree;
    tree.setObjectName(QStringLiteral("serverTree"));
    tree.setHeaderHidden(true);
    tree.resize(360, 240);
    auto *top = new QTreeWidgetItem(&tree, {asNode(server)->moGetName(AdminNode::ntTreeText)});
    for (const QString &name : childNames(asNode(server))) {
        auto *item = new QTreeWidgetItem(top, {name});
        if (name == QLatin1String("Harbour"))
            for (const QString &child : vaultChildren)
                new QTreeWidgetItem(item, {child});
    }
    tree.expandAll();
    // Exactly one match shows that the refresh did not list the vault twice. The vault lies below
    // the server's item, so without MatchRecursive the search would not reach it.
    const QList<QTreeWidgetItem *> found =
        tree.findItems(QStringLiteral("Harbour"), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1);
    tree.setCurrentItem(found.first());
    const QString dir = QStringLiteral(HS_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    // The backend is part of the name, so the second pass does not overwrite the first one's
    // picture.
    const QString file = dir + QStringLiteral("/vaultcreation-new-vault-")
        + (GetParam() == Backend::Sqlite ? QStringLiteral("sqlite") : QStringLiteral("postgres"))
        + QStringLiteral(".png");
    EXPECT_TRUE(tree.grab().save(file));
}

// Carries on from the database check to a whole run: a login with few rights has to end up with a
// vault it can use and with nothing more on the server.
TEST_P(CreateVaultRun, VaultLoginWithoutAdministrativeRights)
{
    alertpane::ScriptedScope prompter;
    ASSERT_EQ(querion::provisionLogin(dbServer, QStringLiteral("plain"), QStringLiteral("plain-pw"), false), S_OK);
    auto logic = makeLogic(*prompter, QStringLiteral("Plain"), QStringLiteral("PlainDb"), false);
    ASSERT_TRUE(logic);
    logic->m_sqlLogin = QStringLiteral("plain");
    logic->m_sqlPassword = QStringLiteral("plain-pw");
    // Answers each request with the creator, so the check is not sent round again as it is with
    // the refused login in DatabaseServerCheck.
    const SqlLoginRequest ask = [](const QString &, QString &login, QString &password) {
        login = kCreator;
        password = kCreatorPassword;
        return true;
    };
    ASSERT_TRUE(gbCheckDatabaseServer(*logic, dbServer, ask));
    // Only a database server asks for an administrator; an embedded data
    // folder lets the vault's login make the database itself.
    ASSERT_EQ(logic->m_adminLoginCreated, GetParam() != Backend::Sqlite);
    logic->mvProgressInit();
    Callback cb;
    logic->mvProgressRun(cb);
    ASSERT_EQ(logic->mhGetLastResult(), S_OK);
    EXPECT_TRUE(catalogueHas(QStringLiteral("PlainDb")));
    // The vault's login owns its database and the catalogue entry, not the server.
    RefPtr<CDbDirectAccessImpl> c(new CDbDirectAccessImpl);
    ASSERT_EQ(c->mhConnect(dbServer, QStringLiteral("master"), kCreator, kCreatorPassword, false), S_OK);
    // member starts at 0 and admin at 1, each the opposite of what is expected, so a call that
    // sets nothing cannot pass.
    long member = 0;
    EXPECT_EQ(c->mhIsRoleMember(member, QStringLiteral("plain"), QStringLiteral("db_owner"), QStringLiteral("PlainDb")),
              S_OK);
    EXPECT_EQ(member, 1);
    long admin = 1;
    EXPECT_EQ(c->mhIsSrvRoleMember(QStringLiteral("plain"), QStringLiteral("sysadmin"), admin), S_OK);
    EXPECT_EQ(admin, 0);
    // Opened with the vault's own login instead of the creator's, which shows that its rights on
    // the database are enough for the data layer.
    RefPtr<SpMgr> mgr(new SpMgr);
    SpConnectInfo info;
    info.moServer = dbServer;
    info.moDatabase = QStringLiteral("PlainDb");
    info.moLogin = QStringLiteral("plain");
    info.moPassword = QStringLiteral("plain-pw");
    info.moUser = QStringLiteral("Admin");
    ASSERT_EQ(mgr->mhCreate(SpDbType_Database, info), S_OK);
    EXPECT_EQ(mgr->mlGetDbVersion(), 3402);
}

// Checks both ends of a chosen password: it works for the login in place of the default, and
// nothing in the program still holds it afterwards.
TEST_P(CreateVaultRun, NewAdminPasswordReplacesTheDefault)
{
    alertpane::ScriptedScope prompter;
    auto logic = makeLogic(*prompter, QStringLiteral("Keyed"), QStringLiteral("KeyedDb"));
    ASSERT_TRUE(logic);
    // Both fields have to be set before mvProgressInit, since the flag decides whether the step is
    // in the list.
    logic->m_useDefaultAdminPassword = false;
    logic->m_adminPassword = QStringLiteral("chosen-pw");
    logic->mvProgressInit();
    ASSERT_TRUE(logic->moGetStepNames().contains(QStringLiteral("SetAdminPassword")));
    Callback cb;
    logic->mvProgressRun(cb);
    ASSERT_EQ(logic->mhGetLastResult(), S_OK);
    // The run keeps no password beyond it: neither the logic nor the context
    // of the new vault's tree node.
    EXPECT_TRUE(logic->m_adminPassword.isEmpty());
    EXPECT_TRUE(logic->m_sqlPassword.isEmpty());
    EXPECT_TRUE(logic->m_defaultAdminPassword.isEmpty());
    AdminNode *made = serverNode()->mpoFindVault(QStringLiteral("Keyed"));
    ASSERT_TRUE(made);
    IVaultNode *madeNode = hs::vaultNodeInterface(made);
    ASSERT_TRUE(madeNode);
    RefPtr<VaultInfo> madeInfo(madeNode->mpoGetVaultInfo());
    ASSERT_TRUE(madeInfo);
    madeInfo->Release();
    // Two contexts can hold passwords after the run, the one in the tree and the one in the logic,
    // and both must be cleared.
    for (VaultInfo *info : {madeInfo.get(), logic->mpGetVaultInfo()}) {
        EXPECT_EQ(info->m_userPassword, QString());
        EXPECT_EQ(info->m_dbLoginPassword, QString());
    }
    ComPtr<IFVLogin> login;
    ASSERT_EQ(CoCreateInstance(kClsidFVLogin, IFVLogin::iid, reinterpret_cast<void **>(login.put())), S_OK);
    BStr sqlLogin, sqlPassword;
    // Same vault and user each time, so the password is the only thing that can change the
    // outcome.
    const auto tryLogin = [&](const QString &password) {
        return login->LoginByName(BStr(QStringLiteral("127.0.0.1")), std::uint16_t(daemon.port()),
                                  BStr(QStringLiteral("Keyed")), BStr(QStringLiteral("Admin")), BStr(password),
                                  &sqlLogin, &sqlPassword);
    };
    EXPECT_EQ(tryLogin(QStringLiteral("chosen-pw")), S_OK);
    // The exact code matters: another error would mean the login failed for a reason other than
    // the password.
    EXPECT_EQ(tryLogin(kNewAdminPassword), E_VONK_LOGIN_FAILED);
}

// A missing data file has to be reported by its name and must undo the database already made.
TEST_P(CreateVaultRun, MissingMessageTemplatesNameTheirFile)
{
    alertpane::ScriptedScope prompter;
    auto logic = makeLogic(*prompter, QStringLiteral("NoTexts"), QStringLiteral("NoTextsDb"));
    ASSERT_TRUE(logic);
    // Removed after makeLogic and before the run. The assert makes sure the file was there under
    // this name, so that the failure below comes from its absence.
    ASSERT_TRUE(QFile::remove(install + QStringLiteral("data/NotificationMsgTemplate_GB.csv")));
    logic->mvProgressInit();
    prompter->pushAnswer(IDOK);
    Callback cb;
    logic->mvProgressRun(cb);
    EXPECT_TRUE(FAILED(logic->mhGetLastResult()));
    ASSERT_FALSE(prompter->records().isEmpty());
    // The box names the file without its extension.
    EXPECT_TRUE(prompter->records().last().text.startsWith(
        QStringLiteral("Could not import default data from 'NotificationMsgTemplate_GB'.")))
        << prompter->records().last().text.toStdString();
    // ImportDefaultData comes after the database was made, so its failure has to remove that
    // database again.
    EXPECT_FALSE(databaseExists(QStringLiteral("NoTextsDb")));
}

// Works on the direct database access alone, without a logic or a run. Rows and columns of a
// result are counted from 1.
TEST_P(CreateVaultRun, DirectQueryNamesItsColumns)
{
    RefPtr<CDbDirectAccessImpl> c(new CDbDirectAccessImpl);
    ASSERT_EQ(c->mhConnect(dbServer, QStringLiteral("master"), kCreator, kCreatorPassword, false), S_OK);
    ASSERT_EQ(c->mhCreateDatabase(QStringLiteral("ColumnsDb")), S_OK);
    ASSERT_EQ(c->mhUseDatabase(QStringLiteral("ColumnsDb")), S_OK);
    ASSERT_EQ(c->Execute(QStringLiteral("create table parts (id integer, part_name text)")), S_OK);

    // An empty result still tells its columns.
    RefPtr<CDbDirectAccessResultImpl> r;
    // The quotes around the alias keep its space and its capitals.
    ASSERT_EQ(c->Query(QStringLiteral("select id, part_name as \"Part Name\" from parts"), r), S_OK);
    // Starts at -1, so the 0 rows below must have been written by the call.
    long rows = -1, columns = 0;
    EXPECT_EQ(r->GetRowCount(rows), S_OK);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(r->GetColumnCount(columns), S_OK);
    EXPECT_EQ(columns, 2);
    QString name;
    EXPECT_EQ(r->GetColumnName(1, name), S_OK);
    EXPECT_EQ(name, QStringLiteral("id"));
    EXPECT_EQ(r->GetColumnName(2, name), S_OK);
    EXPECT_EQ(name, QStringLiteral("Part Name"));
    // With two columns the valid numbers are 1 and 2; these are the values just outside and a
    // negative one. name is filled anew each time to show that a refused number clears it and
    // leaves no old text behind.
    for (long outside : {0L, -1L, 3L}) {
        name = QStringLiteral("old");
        EXPECT_EQ(r->GetColumnName(outside, name), E_INVALIDARG) << outside;
        EXPECT_TRUE(name.isEmpty()) << outside;
    }

    // A row with NULL number and text columns beside a value.
    ASSERT_EQ(c->Query(QStringLiteral("select 7 as \"Count\", cast(NULL as integer) as \"None\", "
                                      "cast(NULL as text) as \"Empty\""),
                       r),
              S_OK);
    EXPECT_EQ(r->GetColumnCount(columns), S_OK);
    EXPECT_EQ(columns, 3);
    QStringList names;
    for (long i = 1; i <= columns; ++i) {
        EXPECT_EQ(r->GetColumnName(i, name), S_OK);
        names << name;
    }
    EXPECT_EQ(names, QStringList({QStringLiteral("Count"), QStringLiteral("None"), QStringLiteral("Empty")}));
    long value = -1;
    EXPECT_EQ(r->GetLong(1, 1, value), S_OK);
    EXPECT_EQ(value, 7);
    // A NULL number is reported by its own code, and the output is set to 0. It held 7 from the
    // line before, so the 0 shows that it was written.
    EXPECT_EQ(r->GetLong(1, 2, value), E_VONK_NULL_VALUE);
    EXPECT_EQ(value, 0);
    QString text = QStringLiteral("old");
    // A NULL text, unlike a NULL number, succeeds and gives an empty string, so a caller cannot
    // tell it from an empty text by the result code.
    EXPECT_EQ(r->GetString(1, 3, text), S_OK);
    EXPECT_TRUE(text.isEmpty());
    // The connection still has this database as its current one, so the drop has to cope with that
    // on both backends.
    EXPECT_EQ(c->mhDropDatabase(QStringLiteral("ColumnsDb")), S_OK);
}

// The default data meets a database that another connection holds locked.
// SQLite only: there a waiting writer gives up (E_VONK_LOCKED) after the
// connection's busy timeout, which the test shortens, as does the wait
// between the step's tries; PostgreSQL writers wait for the lock instead.
class LockedDefaultData : public CreateVaultRun
{
protected:
    void SetUp() override
    {
        // Both settings hold for the whole process, not for one connection. They are made before
        // the base SetUp so that they apply from the start, and TearDown has to put them back for
        // the other tests.
        querion::setSqliteBusyTimeoutMs(100);
        CreateVaultLogic::mzvSetLockRetryWaitMs(400);
        CreateVaultRun::SetUp();
    }
    // The order counts. The thread uses holder, so it is joined before holder is reset, and holder
    // closes its connection before the base clears up. Joining is also needed after a failed test,
    // because destroying a thread that is still joinable ends the program.
    void TearDown() override
    {
        if (releaser.joinable())
            releaser.join();
        holder.reset();
        CreateVaultRun::TearDown();
        querion::setSqliteBusyTimeoutMs(10000);
        CreateVaultLogic::mzvSetLockRetryWaitMs(2000);
    }

    // Once the script made the tables, a second connection opens a write
    // transaction on the database (SQLite locks the whole file for writing).
    // With releaseAfterMs >= 0 a thread ends it after that long; else it is
    // held until the run gives up and undoes its steps.
    void lockAfterScript(CreateVaultLogic &logic, const QString &db, int releaseAfterMs)
    {
        // db is captured by value because the observer is called long after this function has
        // returned. It replaces the observer from makeLogic and therefore keeps log itself.
        logic.mvSetStepObserver([this, db, releaseAfterMs](const QString &step) {
            log << step;
            // Reached when the run gives up. The next undo step removes the database, so the open
            // transaction has to end here.
            if (step == QLatin1String("-ImportDatabaseScript") && holder) {
                holder->rollback();
                return;
            }
            if (step != QLatin1String("ImportDatabaseScript"))
                return;
            querion::Location loc;
            ASSERT_TRUE(querion::parseServer(dbServer, loc));
            // holder is a member, so the connection and its lock outlive this call of the
            // observer.
            ASSERT_EQ(querion::openDatabase(loc, db, false, holder), S_OK);
            ASSERT_EQ(holder->begin(), S_OK);
            if (releaseAfterMs < 0)
                return;
            // The run goes on in the test's thread while this one sleeps, so the lock is released
            // in the middle of the step's tries.
            releaser = std::thread([this, releaseAfterMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(releaseAfterMs));
                holder->rollback();
            });
        });
    }

    std::unique_ptr<querion::Db> holder;
    // Stays empty unless a release time was given.
    std::thread releaser;
};

// The step has to get over a lock that goes away in time without the user noticing.
TEST_P(LockedDefaultData, LoadsOnceTheLockIsReleased)
{
    alertpane::ScriptedScope prompter;
    auto logic = makeLogic(*prompter, QStringLiteral("Locked"), QStringLiteral("LockedDb"));
    ASSERT_TRUE(logic);
    // Held longer than one try waits (100 ms), shorter than all six tries.
    lockAfterScript(*logic, QStringLiteral("LockedDb"), 900);
    logic->mvProgressInit();
    Callback cb;
    logic->mvProgressRun(cb);
    EXPECT_EQ(logic->mhGetLastResult(), S_OK);
    // Shows that the observer really took the lock and started the thread. Without this the test
    // would also pass if no lock had ever been there.
    ASSERT_TRUE(releaser.joinable());
    releaser.join();
    // The data went in after the lock was gone, and no box was shown.
    EXPECT_TRUE(log.contains(QStringLiteral("ImportDefaultData")));
    for (const alertpane::PromptRecord &r : prompter->records())
        EXPECT_NE(r.kind, alertpane::PromptRecord::Kind::Message) << r.text.toStdString();
    RefPtr<SpMgr> mgr(new SpMgr);
    SpConnectInfo info;
    info.moServer = dbServer;
    info.moDatabase = QStringLiteral("LockedDb");
    info.moLogin = kCreator;
    info.moPassword = kCreatorPassword;
    info.moUser = QStringLiteral("Admin");
    ASSERT_EQ(mgr->mhCreate(SpDbType_Database, info), S_OK);
    EXPECT_EQ(mgr->mlGetDbVersion(), 3402);
}

// The other end of the retries: a lock that stays makes the step give up, with one box for the
// user and a full undo.
TEST_P(LockedDefaultData, ALockNeverReleasedFailsWithTheBackendsDiagnostic)
{
    alertpane::ScriptedScope prompter;
    auto logic = makeLogic(*prompter, QStringLiteral("Stuck"), QStringLiteral("StuckDb"));
    ASSERT_TRUE(logic);
    // A negative time starts no thread; the lock ends in the observer during the undo.
    lockAfterScript(*logic, QStringLiteral("StuckDb"), -1);
    logic->mvProgressInit();
    prompter->pushAnswer(IDOK);
    Callback cb;
    // A steady clock, so a change of the system time during the run does not disturb the
    // measurement.
    const auto start = std::chrono::steady_clock::now();
    logic->mvProgressRun(cb);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(logic->mhGetLastResult(), E_VONK_LOCKED);
    // Six tries with five waits between them.
    EXPECT_GE(waited, std::chrono::milliseconds(5 * 400 + 6 * 100));
    QStringList boxes;
    for (const alertpane::PromptRecord &r : prompter->records())
        if (r.kind == alertpane::PromptRecord::Kind::Message)
            boxes << r.text;
    // Six tries failed but one box was shown: the earlier tries stay silent. A single answer was
    // prepared to match.
    ASSERT_EQ(boxes.size(), 1);
    const QString box = boxes.first();
    EXPECT_TRUE(box.startsWith(QStringLiteral("Could not import default data from 'Counters'."))) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("database is locked"))) << box.toStdString();
    // A step that gave up is not reported as done, while the undo still reaches the very first
    // step.
    EXPECT_FALSE(log.contains(QStringLiteral("ImportDefaultData")));
    EXPECT_TRUE(log.contains(QStringLiteral("-CreateDatabaseObject")));
    EXPECT_FALSE(databaseExists(QStringLiteral("StuckDb")));
    EXPECT_FALSE(catalogueHas(QStringLiteral("StuckDb")));
}

// The tests of the derived fixture need their own instantiation. Those of CreateVaultRun are not
// run again for it.
INSTANTIATE_TEST_SUITE_P(Sqlite, LockedDefaultData, ::testing::Values(Backend::Sqlite),
                         [](const ::testing::TestParamInfo<Backend> &) { return std::string("Sqlite"); });

INSTANTIATE_TEST_SUITE_P(Backends, CreateVaultRun, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const ::testing::TestParamInfo<Backend> &i) {
                             // Gives readable endings such as VaultNameChecks/Sqlite in place of
                             // /0 and /1, which also helps when choosing one backend with a
                             // filter.
                             return i.param == Backend::Sqlite ? std::string("Sqlite") : std::string("Postgres");
                         });
