// Creation runs end to end: an archive server in the process, the data layer
// on SQLite in the test's data folder, the program's server tree, and the
// installation data made from the schema.

#include "modules/vaultcreation/createvaultlogic.h"
#include "modules/vaultcreation/dbdirect.h"

#include "admin/servertree/fvmanager.h"
#include "admin/servertree/servernode.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/gatepane/gatepane.h"
#include "outside/querion/db.h"
#include "outside/vaultkeeper/vkstate.h"
#include "outside/querion/provision.h"
#include "outside/querion/setupdata.h"
#include "outside/querion/spmasterdb.h"
#include "outside/querion/spmgr.h"
#include "platform/hresult_codes.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"

#include <gtest/gtest.h>

using namespace treetest;

namespace {

const QString kCreator = QStringLiteral("creator");
const QString kCreatorPassword = QStringLiteral("creator-pw");
const QString kNewAdminPassword = QStringLiteral("first-admin-pw");

// A tree host whose vault set-up answers a chosen result and counts calls.
class SetupHost : public TestHost
{
public:
    using TestHost::TestHost;
    HRESULT mhSetupVault(VaultInfo &, const SetupData &setup) override
    {
        ++setups;
        flavour = setup.firstText;
        return setupResult;
    }
    HRESULT setupResult = S_OK;
    int setups = 0;
    QString flavour;
};

class Callback : public ProgressCallback
{
public:
    void mvSetRange(int, int high) override { steps = high; }
    void mvStep(int) override {}
    void mvSetText(const QString &text) override { texts << text; }
    bool mbIsCancelled() override { return cancel; }
    void mvDisableCancel() override {}
    int steps = 0;
    bool cancel = false;
    QStringList texts;
};

class CreateVaultRun : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUp();
        auto *h = new SetupHost(QStringLiteral(HS_BIN_DIR "/SampleModule.so"));
        setupHost = h;
        host.reset(h);
        // The server hands out a database login that may create databases.
        ASSERT_EQ(querion::provisionLogin(QString(), kCreator, kCreatorPassword, true), S_OK);
        ASSERT_EQ(daemon.state().setServerTexts(kCreator, kCreatorPassword, kNewAdminPassword), S_OK);
        install = hs::test::freshDir(QStringLiteral("install")) + QLatin1Char('/');
        ASSERT_EQ(querion::writeVaultSetupData(install + QStringLiteral("Empty.SQL"), install + QStringLiteral("data"),
                                               {QStringLiteral("GB")}),
                  S_OK);
    }

    // A logic on the loopback server, checked against the local database
    // server, with the name of the vault and its database.
    std::unique_ptr<CreateVaultLogic> makeLogic(alertpane::Prompter &prompter, const QString &vault, const QString &db)
    {
        server = loopbackWithVaults(prompter);
        if (!server)
            return nullptr;
        auto logic = std::make_unique<CreateVaultLogic>(hs::serverNodeInterface(server),
                                                        RefPtr<IFVManager>(new FVManager));
        logic->m_vaultName = vault;
        logic->m_databaseName = db;
        logic->m_archiveFolder = QStringLiteral("<local>\\Archives");
        logic->m_description = QStringLiteral("Made by a test");
        logic->m_installFolder = install;
        logic->m_sharedDataFolder = install + QStringLiteral("data/");
        logic->m_setup.secondText = QStringLiteral("GB");
        EXPECT_TRUE(gbCheckDatabaseServer(*logic, QString(), {}));
        logic->mvSetStepObserver([this](const QString &step) { log << step; });
        return logic;
    }

    bool daemonHasVault(const QString &name)
    {
        QStringList out;
        return SUCCEEDED(daemon.state().values(name, {QStringLiteral("SQLDbName")}, out));
    }

    bool catalogueHas(const QString &db)
    {
        RefPtr<CDbDirectAccessImpl> c(new CDbDirectAccessImpl);
        EXPECT_EQ(c->mhConnect(QString(), QStringLiteral("master"), kCreator, kCreatorPassword, false), S_OK);
        RefPtr<CDbDirectAccessResultImpl> r;
        QStringList names;
        c->mhGetDatabases(names);
        return names.contains(db);
    }

    SetupHost *setupHost = nullptr;
    ServerNode *server = nullptr;
    QString install;
    QStringList log;
};

} // namespace

TEST_F(CreateVaultRun, CreatesAVaultThatOpensWithItsAdmin)
{
    alertpane::ScriptedScope prompter;
    auto logic = makeLogic(*prompter, QStringLiteral("O'Brien"), QStringLiteral("OBrienDb"));
    ASSERT_TRUE(logic);
    EXPECT_EQ(logic->m_vaultId.size(), 36);
    EXPECT_FALSE(logic->m_vaultId.contains(QLatin1Char('{')));
    logic->mvProgressInit();
    EXPECT_EQ(logic->moGetStepNames().size(), 12);
    for (std::uint32_t r : {8u, 16u, 32u, 2048u, 4096u, 134217728u})
        EXPECT_FALSE(logic->mpGetVaultInfo()->mbHasRight(r)) << r;
    Callback cb;
    logic->mvProgressRun(cb);
    EXPECT_EQ(logic->mhGetLastResult(), S_OK);
    EXPECT_EQ(cb.steps, 12);
    EXPECT_EQ(setupHost->setups, 1);
    EXPECT_EQ(setupHost->flavour, QStringLiteral("mech"));
    EXPECT_TRUE(daemonHasVault(QStringLiteral("O'Brien")));
    EXPECT_TRUE(server->mpoFindVault(QStringLiteral("O'Brien")));
    EXPECT_TRUE(catalogueHas(QStringLiteral("OBrienDb")));

    // The data layer opens it at the current version as its administrator.
    RefPtr<SpMgr> mgr(new SpMgr);
    SpConnectInfo info;
    info.moDatabase = QStringLiteral("OBrienDb");
    info.moLogin = kCreator;
    info.moPassword = kCreatorPassword;
    info.moVault = QStringLiteral("O'Brien");
    info.moUser = QStringLiteral("Admin");
    ASSERT_EQ(mgr->mhCreate(SpDbType_Database, info), S_OK);
    EXPECT_EQ(mgr->mlGetDbVersion(), 3402);
    // The vault name with its quote reached the archive-server row intact.
    RefPtr<CDbDirectAccessImpl> c(new CDbDirectAccessImpl);
    ASSERT_EQ(c->mhConnect(QString(), QStringLiteral("master"), kCreator, kCreatorPassword, false), S_OK);
    ASSERT_EQ(c->mhUseDatabase(QStringLiteral("OBrienDb")), S_OK);
    QString name;
    bool none = true;
    ASSERT_EQ(c->mhQueryString(QStringLiteral("select vault_name from archive_servers"), name, none), S_OK);
    EXPECT_EQ(name, QStringLiteral("O'Brien"));
    // No step showed a box.
    for (const alertpane::PromptRecord &r : prompter->records())
        EXPECT_NE(r.kind, alertpane::PromptRecord::Kind::Message) << r.text.toStdString();
}

TEST_F(CreateVaultRun, FailureAtInstallUndoesTheDoneStepsLastFirst)
{
    alertpane::ScriptedScope prompter;
    auto logic = makeLogic(*prompter, QStringLiteral("Failing"), QStringLiteral("FailingDb"));
    ASSERT_TRUE(logic);
    logic->mvInjectFailure(QStringLiteral("InstallVault"), E_FAIL);
    logic->mvProgressInit();
    prompter->pushAnswer(IDOK); // the step's error box
    Callback cb;
    logic->mvProgressRun(cb);
    EXPECT_EQ(logic->mhGetLastResult(), E_FAIL);
    EXPECT_EQ(log, QStringList({QStringLiteral("CreateDatabaseObject"), QStringLiteral("ImportDatabaseScript"),
                                QStringLiteral("ImportDefaultData"), QStringLiteral("UpdateStoredProcedures"),
                                QStringLiteral("AddToMasterDatabase"), QStringLiteral("CreateIndexServerLink"),
                                QStringLiteral("CreateSearchVariables"), QStringLiteral("-CreateSearchVariables"),
                                QStringLiteral("-CreateIndexServerLink"), QStringLiteral("-AddToMasterDatabase"),
                                QStringLiteral("-UpdateStoredProcedures"), QStringLiteral("-ImportDefaultData"),
                                QStringLiteral("-ImportDatabaseScript"), QStringLiteral("-CreateDatabaseObject")}));
    querion::Location loc;
    ASSERT_TRUE(querion::parseServer(QString(), loc));
    EXPECT_FALSE(querion::databaseExists(loc, QStringLiteral("FailingDb")));
    EXPECT_FALSE(catalogueHas(QStringLiteral("FailingDb")));
    EXPECT_FALSE(daemonHasVault(QStringLiteral("Failing")));
    EXPECT_FALSE(server->mpoFindVault(QStringLiteral("Failing")));
}

TEST_F(CreateVaultRun, ConditionsAddTheirStepsInPlace)
{
    alertpane::ScriptedScope prompter;
    auto logic = makeLogic(*prompter, QStringLiteral("Steps"), QStringLiteral("StepsDb"));
    ASSERT_TRUE(logic);
    logic->m_adminLoginCreated = true;
    logic->m_sqlLoginIsServers = false;
    logic->m_useDefaultAdminPassword = false;
    logic->mvProgressInit();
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
    cb.cancel = true;
    logic->mvProgressRun(cb);
    EXPECT_EQ(logic->mhGetLastResult(), E_VONK_CANCELLED_BY_USER);
    EXPECT_TRUE(log.isEmpty());
    querion::Location loc;
    ASSERT_TRUE(querion::parseServer(QString(), loc));
    EXPECT_FALSE(querion::databaseExists(loc, QStringLiteral("StepsDb")));
}

TEST_F(CreateVaultRun, FailingModuleSetupUndoesTheRun)
{
    alertpane::ScriptedScope prompter;
    auto logic = makeLogic(*prompter, QStringLiteral("NoSetup"), QStringLiteral("NoSetupDb"));
    ASSERT_TRUE(logic);
    setupHost->setupResult = E_FAIL;
    logic->mvProgressInit();
    prompter->pushAnswer(IDOK);
    Callback cb;
    logic->mvProgressRun(cb);
    EXPECT_EQ(logic->mhGetLastResult(), E_FAIL);
    EXPECT_EQ(setupHost->setups, 1);
    EXPECT_FALSE(daemonHasVault(QStringLiteral("NoSetup")));
    EXPECT_FALSE(catalogueHas(QStringLiteral("NoSetupDb")));
}
