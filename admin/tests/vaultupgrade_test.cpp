// Upgrading a vault's archives from its node: the confirmations, the
// disk-space question for old archives, one job per archive server holding
// the vault, followed in the work monitor until the server node reloads.

#include "admin/servertree/fvmanager.h"
#include "admin/servertree/rootnode.h"
#include "admin/servertree/servernode.h"
#include "admin/servertree/vaultnode.h"
#include "admin/work/asworkitem.h"
#include "admin/work/workmanager.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/gatepane/gatepane.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/vaultkeeper/vkdaemon.h"
#include "outside/vaultkeeper/vkstate.h"
#include "outside/vaultkeeper/vkwork.h"
#include "platform/hresult_codes.h"
#include "shared/infra/settings.h"
#include "shared/infra/vaultloginsettings.h"
#include "testsupport/pump.h"
#include "testsupport/treeworld.h"

#include <QDir>
#include <QMenu>

using namespace treetest;

namespace {

// The limit lies at 7.0: "6.99" still asks, "7.0" no longer does. An empty version or one that is
// no number counts as old, so the user is asked rather than left without the warning.
TEST(VaultUpgradeVersions, TheDiskSpaceQuestionComparesVersionsAsNumbers)
{
    const struct
    {
        const char *version;
        bool asks;
    } cases[] = {
        {"6.5", true},  {"6.99", true}, {"5.0", true},
        {"7.0", false}, {"9.1", false}, {"10.0", false}, // newer, though "10.0" sorts before "7.0" as text
        {"", true},     {"x.y", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VaultNode::sbNeedsConversionSpace(QString::fromLatin1(c.version)), c.asks) << c.version;
}

// Puts a work manager of its own behind the host's monitorWork, so a test can follow the jobs a
// vault node starts without the monitor's window. Each job accepted there leaves its order number
// in orders, which is the key for asking its state, completing it or cancelling it.
class VaultUpgrade : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUp();
        // The interval is a static setting that outlives the fixture, so TearDown has to put it
        // back. At 5 ms the state changes of a job are seen soon.
        ASWorkMonitorItem::setPollIntervalMs(5);
        // Two steps with pauses of 10 ms keep the server's upgrade short, yet it still runs on its
        // own while the test waits for it.
        daemon.work().timing().upgradeSteps = 2;
        daemon.work().timing().stepPause = std::chrono::milliseconds(10);
        // The work monitor of the test: a work manager of its own.
        host->monitorWork = [this](std::int32_t workId, FVManager *connection, std::function<void()> completion,
                                   AdminNode *vaultNode) {
            // mbQueueWork fills this in. The number belongs to the work manager and is not the
            // server's workId, which the vault node keeps for itself.
            std::int32_t order = 0;
            const bool queued = work.mbQueueWork(
                std::make_shared<ASWorkMonitorItemVaultNode>(workId, connection, std::move(completion), vaultNode),
                &order, 0);
            // Only accepted jobs are recorded, so the size of orders is the number of jobs being
            // followed. The node gets the same answer as the return value.
            if (queued)
                orders.push_back(order);
            return queued;
        };
    }
    void TearDown() override
    {
        // Sets the interval to 200 ms again for tests that run later in the same process.
        ASWorkMonitorItem::setPollIntervalMs(200);
        TreeWorld::TearDown();
    }

    // Gives the demo vault's node, logged in as Admin, with the test's daemon as its only listed
    // archive server. It returns null when the node is not there or the login failed, so callers
    // have to check before use.
    VaultNode *loggedInNode(alertpane::Prompter &prompter)
    {
        m_server = loopbackWithVaults(prompter);
        VaultNode *node = demo(m_server);
        if (!node)
            return nullptr;
        // The answer has to be in the script before childNames(), because listing the node's
        // children is what asks for the login.
        gatepane::scriptLogin(prompter, QStringLiteral("Admin"), kAdminPassword);
        childNames(node);
        if (!node->info()->mbIsLoggedIn())
            return nullptr;
        // The vault's one archive server, as the database lists it.
        auto *archive = node->info()->mpoGetSpMgr(0)->mpoGetSp<SpArchive>();
        // The entries already in the database are removed first. Otherwise the upgrade would start
        // a job for each of them as well, and the tests count the jobs.
        AutoLst<SpArchiveServerInfo> servers;
        EXPECT_EQ(archive->mhGetServerList(servers, -1), S_OK);
        for (LstPos p = servers.GetHeadPosition(); p;)
            EXPECT_EQ(archive->mhRemoveServer(servers.GetNext(p)->moName), S_OK);
        // The daemon's port is asked for at run time, so the entry leads to the server that is
        // really running.
        EXPECT_EQ(
            archive->mhAddServer(QStringLiteral("127.0.0.1"), long(daemon.port()), QStringLiteral("<local>"), kVault),
            S_OK);
        return node;
    }
    // An order the manager does not know gives 0xFFFFFFFF, so a wait on such an order runs out
    // instead of passing.
    std::uint32_t stateOf(std::int32_t order)
    {
        WorkItemStatus s;
        return work.mbGetStatus(order, s) ? s.state : 0xFFFFFFFFu;
    }

    WorkManager work {nullptr};
    std::vector<std::int32_t> orders;
    ServerNode *m_server = nullptr;
};

// Goes from the menu through the declined and accepted questions to the finished job. The version
// is only set in the node's info; the archives on the server stay as they are.
TEST_F(VaultUpgrade, OldArchivesAskThreeQuestionsAndTheJobIsFollowedUntilTheServerReloads)
{
    alertpane::ScriptedScope prompter;
    VaultNode *node = loggedInNode(*prompter);
    ASSERT_TRUE(node);
    // Upgradable archives (9.x) and incompatible ones both offer the command.
    for (const QString &version : {QStringLiteral("9.1"), QStringLiteral("6.5")}) {
        node->info()->m_archiveVersion = version;
        QMenu menu;
        node->mvAddMenuItems(&menu, nullptr);
        QList<int> ids;
        // Separators and disabled entries are left out, so ids holds just the commands a user
        // could pick.
        for (QAction *a : menu.actions())
            if (!a->isSeparator() && a->isEnabled())
                ids << a->data().toInt();
        EXPECT_TRUE(ids.contains(VaultNode::cmdUpgrade)) << version.toStdString();
        // Removal needs archives this program can use.
        EXPECT_EQ(ids.contains(VaultNode::cmdRemove), version == QStringLiteral("9.1")) << version.toStdString();
        if (version == QStringLiteral("9.1")) {
            QDir screenshots(QStringLiteral(HS_BIN_DIR));
            screenshots.cdUp();
            screenshots.mkpath(QStringLiteral("screenshots"));
            menu.adjustSize();
            EXPECT_TRUE(menu.grab().toImage().save(screenshots.filePath(QStringLiteral("screenshots/vault-menu.png"))));
        }
    }

    // Declining either confirmation starts nothing.
    prompter->pushAnswer(IDNO);
    EXPECT_FALSE(node->mbUpgradeArchives());
    // Answers are used up in the order they were pushed: Yes to the upgrade itself, then No to the
    // advice about a backup.
    prompter->pushAnswer(IDYES);
    prompter->pushAnswer(IDNO);
    EXPECT_FALSE(node->mbUpgradeArchives());
    EXPECT_TRUE(orders.empty());

    // The loop above ended with version 6.5, so the disk-space question comes third here. The old
    // records are cleared so that records[0] is the first question of this run.
    prompter->clearRecords();
    prompter->pushAnswer(IDYES);
    prompter->pushAnswer(IDYES);
    prompter->pushAnswer(IDYES); // disk space
    gatepane::scriptLogin(*prompter, kServerAdmin, kServerAdminPassword);
    // The command itself asks for no reload, since the job has only been started. The reload comes
    // later, through the host, when the job is completed.
    EXPECT_EQ(node->meOnMenuCmd(nullptr, VaultNode::cmdUpgrade, nullptr), AdminNode::cmcNone);
    // Nothing left in the script means that every expected question and the login were really
    // asked.
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    const auto records = prompter->records();
    // Stops the test before the three records are read by index.
    ASSERT_GE(records.size(), 3);
    EXPECT_TRUE(records[0].text.startsWith(QStringLiteral("This tool will upgrade the file vault archives.")));
    // MB_DEFBUTTON2 makes No the default, so pressing Enter does not start an upgrade.
    EXPECT_EQ(records[0].style, std::uint32_t(MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION));
    EXPECT_TRUE(records[1].text.startsWith(QStringLiteral("You should create a backup")));
    // No files yet: 0 MB gives 1 and 1 megabytes.
    EXPECT_TRUE(records[2].text.contains(QStringLiteral("require about 1 megabytes")));
    EXPECT_TRUE(records[2].text.contains(QStringLiteral("about 1 megabytes of free disk space will be needed")));

    // One job, on the one server, followed to its end.
    ASSERT_EQ(orders.size(), 1u);
    // The node keeps the id of a job while it is followed; the last check of this test sees it
    // gone again.
    EXPECT_EQ(node->moGetWorkIds().size(), 1u);
    EXPECT_EQ(host->workMonitorShown, 1);
    // The job ends on the server and its state arrives by polling, so the test has to wait for it.
    ASSERT_TRUE(hs::test::pump([&] { return stateOf(orders[0]) == Work::kStateCompleted; }));
    // The test reports the completion itself, with result 0. The host then holds one result, a
    // reload of the server node rather than of the vault node, and the node has dropped its work
    // id.
    EXPECT_EQ(work.mhOnCompleted(orders[0], 0), S_OK);
    ASSERT_EQ(host->nodeResults.size(), 1);
    EXPECT_EQ(host->nodeResults[0].first, int(AdminNode::cmcReload));
    EXPECT_EQ(host->nodeResults[0].second, static_cast<AdminNode *>(m_server));
    EXPECT_TRUE(node->moGetWorkIds().empty());
}

// Starts an upgrade that cannot finish, then gives the command again. The second run must lead
// back to the job already followed, without a new order or work id.
TEST_F(VaultUpgrade, NewerArchivesSkipTheDiskSpaceQuestionAndARunningUpgradeIsFollowedOnce)
{
    alertpane::ScriptedScope prompter;
    VaultNode *node = loggedInNode(*prompter);
    ASSERT_TRUE(node);
    node->info()->m_archiveVersion = QStringLiteral("10.0");
    // The server's job waits for an answer, so it is still running below.
    ASSERT_EQ(daemon.state().setValues(kVault, {QStringLiteral("UpgradeQuestion")}, {QStringLiteral("1")}), S_OK);

    // Two answers are enough for version 10.0: the upgrade and the backup. The login is the next
    // thing asked, with no disk-space question between.
    prompter->pushAnswer(IDYES);
    prompter->pushAnswer(IDYES);
    gatepane::scriptLogin(*prompter, kServerAdmin, kServerAdminPassword);
    EXPECT_TRUE(node->mbUpgradeArchives());
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    ASSERT_EQ(orders.size(), 1u);
    // Kept to show after the second run that the node still follows this same job.
    const std::int32_t first = node->moGetWorkIds().front();

    // Again while it runs: the server refuses a second upgrade and offers to
    // follow its works; the one followed already is not added twice.
    prompter->clearRecords();
    prompter->pushAnswer(IDYES);
    prompter->pushAnswer(IDYES);
    // The server can refuse only after the login, so the offer to follow its works is answered
    // after it.
    gatepane::scriptLogin(*prompter, kServerAdmin, kServerAdminPassword);
    prompter->pushAnswer(IDYES); // follow all works of the server
    EXPECT_TRUE(node->mbUpgradeArchives());
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    const auto records = prompter->records();
    ASSERT_FALSE(records.isEmpty());
    // The offer is the last message of this run; its text names the vault and the archive server.
    EXPECT_TRUE(records.last().text.startsWith(QStringLiteral("The vault 'Demo' on archive server")))
        << records.last().text.toStdString();
    EXPECT_EQ(orders.size(), 1u);
    EXPECT_EQ(node->moGetWorkIds(), std::vector<std::int32_t> {first});
    // The job is waiting for an answer that never comes, so it is cancelled here and its end
    // awaited rather than left running into TearDown.
    ASSERT_TRUE(work.mbCancel(orders[0]));
    EXPECT_TRUE(hs::test::pump([&] { return stateOf(orders[0]) == Work::kStateCancelled; }));
}

// Both daemons run in this process and hold the same vault. The one command has to give each of
// them a job, although only the first has a node in the tree when it starts.
TEST_F(VaultUpgrade, AVaultOnTwoServersGetsOneJobOnEachAfterTheOtherServerIsConnected)
{
    // A second archive server holding the same vault, not yet in the tree.
    vk::Daemon second;
    vk::DaemonConfig config;
    // A data folder and a loopback address of its own keep the second daemon apart from the
    // fixture's, which is listed as 127.0.0.1.
    config.dataDir = dir + QStringLiteral("/second-server");
    config.host = QStringLiteral("127.0.0.2");
    // Port 0 lets the system pick a free one; second.port() tells which it was once the daemon has
    // started.
    config.port = 0;
    config.discovery = false;
    config.socketPath = QStringLiteral("-");
    config.serverName = QStringLiteral("127.0.0.2");
    config.logRequests = false;
    QString error;
    ASSERT_TRUE(second.start(config, &error)) << error.toStdString();
    // SetUp shortened the steps of the fixture's daemon only, so this one needs the same.
    second.work().timing().upgradeSteps = 2;
    second.work().timing().stepPause = std::chrono::milliseconds(10);
    // The same name and password as on the first server, so one kind of scripted login serves
    // both.
    ASSERT_EQ(second.state().setLogin(QString(), kServerAdmin, kServerAdminPassword, vk::kLoginFlagServerAdmin), S_OK);
    ASSERT_EQ(second.state().addVault(QStringLiteral("<local>\\Archives\\Demo"),
                                      {QStringLiteral("Server"), QStringLiteral("SQLDbName"), QStringLiteral("DbName"),
                                       QStringLiteral("VaultID"), QStringLiteral("Description")},
                                      {QString(), QStringLiteral("DemoDb"), QStringLiteral("DemoDb"), kVaultGuid,
                                       QStringLiteral("The demo vault")}),
              S_OK);
    // The port was picked at the start, so it is stored under this server's key before the program
    // connects to the server by its name.
    Registry key;
    ASSERT_TRUE(key.mbOpen(HKEY_CURRENT_USER, VaultLoginSettings::moServerKeyPath(QStringLiteral("127.0.0.2")),
                           KEY_ALL_ACCESS, true));
    ASSERT_TRUE(key.mbSetDword(QStringLiteral("ArchivePort"), second.port()));

    alertpane::ScriptedScope prompter;
    // loggedInNode() empties the vault's server list, so the second server can be added only after
    // it.
    VaultNode *node = loggedInNode(*prompter);
    ASSERT_TRUE(node);
    ASSERT_EQ(node->info()->mpoGetSpMgr(0)->mpoGetSp<SpArchive>()->mhAddServer(
                  QStringLiteral("127.0.0.2"), long(second.port()), QStringLiteral("<local>"), kVault),
              S_OK);
    // 9.1 lies above the disk-space limit, so the script below holds only the two confirmations
    // before the first login.
    node->info()->m_archiveVersion = QStringLiteral("9.1");
    // The second server's node is taken out of the tree first, so the
    // command asks to connect to it.
    if (AdminNode *other = childNamed(root, QStringLiteral("127.0.0.2"))) {
        other->mlRelease();
        EXPECT_TRUE(static_cast<RootNode *>(root)->mbRemoveServer(static_cast<ServerNode *>(other)));
    }
    // Makes sure the server is really out of the tree; with its node still there, the question to
    // connect would not come and the script would no longer fit.
    ASSERT_EQ(static_cast<RootNode *>(root)->mpFindServerNode(QStringLiteral("127.0.0.2"), false, QString(), 0),
              nullptr);

    prompter->pushAnswer(IDYES);
    prompter->pushAnswer(IDYES);
    gatepane::scriptLogin(*prompter, kServerAdmin, kServerAdminPassword); // this server's job
    prompter->pushAnswer(IDYES); // connect to the other server
    gatepane::scriptLogin(*prompter, kServerAdmin, kServerAdminPassword); // its vault list
    gatepane::scriptLogin(*prompter, kServerAdmin, kServerAdminPassword); // its job
    EXPECT_TRUE(node->mbUpgradeArchives());
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    // One job for each server, while the work monitor is shown once for both.
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(host->workMonitorShown, 1);
    for (std::int32_t order : orders)
        EXPECT_TRUE(hs::test::pump([&] { return stateOf(order) == Work::kStateCompleted; }));
    // Stopped only after both jobs have been waited for, so none is cut off in the middle.
    second.stop();
}

} // namespace
