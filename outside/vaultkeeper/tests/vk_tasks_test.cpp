// The archive server's task runs for vaults it did not have when it started.

#include "outside/vaultkeeper/tests/vk_testutil.h"

#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sptasks.h"
#include "outside/querion/spumrecords.h"
#include "outside/querion/spuser.h"
#include "outside/vaultkeeper/vktasks.h"
#include "platform/hresult_codes.h"
#include "platform/systime.h"
#include "shared/infra/cryptsocket.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace vktest;

namespace {

class Releaser
{
public:
    explicit Releaser(SpMgr *mgr) : m_mgr(mgr) {}
    ~Releaser() { m_mgr->Release(); }
    Releaser(const Releaser &) = delete;
    Releaser &operator=(const Releaser &) = delete;

private:
    SpMgr *m_mgr;
};

const QString kDbServer = QStringLiteral("localhost");
const QString kOwner = QStringLiteral("late_owner");
const QString kOwnerPassword = QStringLiteral("late-owner-pw");

// The instances of a task in the vault database.
int instancesOf(SpMgr &mgr, long taskId)
{
    Lst<TaskInstance *> list;
    mgr.mpoGetSp<SpTasks>()->mhGetTaskInstances(2, list, 1);
    int count = 0;
    for (TaskInstance *i : list) {
        count += i->mlTaskID == taskId ? 1 : 0;
        delete i;
    }
    return count;
}

class LateVaultTest : public ServerTest
{
protected:
    void SetUp() override
    {
        qputenv("QUERION_DATA_DIR", hs::test::freshDir(QStringLiteral("querion")).toUtf8());
        vk::TaskRunner::setScheduleInterval(std::chrono::milliseconds(100));
        vk::TaskRunner::setPollInterval(std::chrono::milliseconds(50));
        // The shared fixture's server, with the vaults' schedules on.
        {
            Registry userRoot;
            if (userRoot.mbOpen(HKEY_CURRENT_USER, hs::productRootKey(), KEY_ALL_ACCESS, false))
                userRoot.mbDeleteKeyTree(QStringLiteral("Servers"));
        }
        vk::setHashIterations(1000);
        vk::registerClientClasses();
        vk::ClientOptions::instance().useLocalSocket = false;
        m_dir = hs::test::freshDir();
        vk::DaemonConfig config;
        config.dataDir = m_dir + QStringLiteral("/data");
        config.port = 0;
        config.discovery = false;
        config.socketPath = QStringLiteral("-");
        config.logRequests = false;
        config.runSchedules = true;
        QString error;
        ASSERT_TRUE(m_daemon.start(config, &error)) << error.toStdString();
        ASSERT_EQ(m_daemon.state().setLogin(QString(), kAdminUser, kAdminPassword, vk::kLoginFlagServerAdmin), S_OK);
    }
    // A new vault database on the test's database server, and a data-access
    // manager on it, held until the test ends.
    void makeVaultDatabase(const QString &vault, SpMgr **made)
    {
        ASSERT_EQ(querion::provisionLogin(kDbServer, kOwner, kOwnerPassword, false), S_OK);
        ASSERT_EQ(querion::provisionVaultDatabase(kDbServer, vault, vault, kOwner), S_OK);
        auto *mgr = new SpMgr;
        mgr->AddRef();
        m_managers.push_back(std::make_unique<Releaser>(mgr));
        SpConnectInfo info;
        info.moServer = kDbServer;
        info.moDatabase = vault;
        info.moLogin = kOwner;
        info.moPassword = kOwnerPassword;
        info.moVault = vault;
        ASSERT_EQ(mgr->mhCreate(SpDbType_Database, info), S_OK);
        *made = mgr;
    }
    // Adds the vault to the running server as the vault wizard does: over
    // the channel, then its database login.
    void addToServer(const QString &vault)
    {
        ComPtr<IFVServer> s = server();
        ASSERT_TRUE(s);
        const QString key = QStringLiteral("<local>\\Archives\\") + vault;
        const QString values = kDbServer + u'\n' + vault + u'\n' + vault + u'\n';
        ASSERT_EQ(s->AddVault(key, QStringLiteral("Server\nSQLDbName\nDbName\n"), values), S_OK);
        ASSERT_EQ(s->SetVaultSqlLogin(vault, kOwner, kOwnerPassword), S_OK);
    }

    void TearDown() override
    {
        m_managers.clear();
        ServerTest::TearDown();
        vk::TaskRunner::setScheduleInterval(std::chrono::milliseconds(15000));
        vk::TaskRunner::setPollInterval(std::chrono::milliseconds(250));
    }

    std::vector<std::unique_ptr<Releaser>> m_managers;
};

// A vault added over the channel to a server whose schedules run gets its
// task worker at once: its scheduled task starts without a run by hand or a
// restart of the server.
TEST_F(LateVaultTest, AVaultAddedToARunningServerHasItsScheduledTasksStarted)
{
    const QString vault = QStringLiteral("Late");
    SpMgr *mgr = nullptr;
    ASSERT_NO_FATAL_FAILURE(makeVaultDatabase(vault, &mgr));
    // A task scheduled once, a second ago.
    TaskInfo task;
    task.moName = QStringLiteral("Nightly");
    task.moAddInName = QStringLiteral("Sample.VAF");
    task.mllFlags = TaskFlag_Scheduling | TaskFlag_ScheduleMode8;
    TaskSchedule once;
    once.mlOnce = 1;
    once.mdStart = hs::oleDateFromDateTime(QDateTime::currentDateTime()) - 1.0 / 86400.0;
    task.moSchedules.AddTail(once);
    ASSERT_EQ(mgr->mpoGetSp<SpTasks>()->mhUpdateTask(task, 2), S_OK);
    ASSERT_EQ(instancesOf(*mgr, task.mlTaskID), 0);

    // The vault comes to the running server the way the vault wizard adds it.
    ASSERT_NO_FATAL_FAILURE(addToServer(vault));
    const auto start = std::chrono::steady_clock::now();
    while (instancesOf(*mgr, task.mlTaskID) == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(instancesOf(*mgr, task.mlTaskID), 1) << "the scheduled task was not started in " << took << " ms";
    std::printf("the scheduled task of the vault added at run time was queued after %lld ms\n",
                static_cast<long long>(took));
}

// A task made to run as a login of the vault runs only when that login's
// password, as the task holds it, passes the check a login passes, whichever
// account saved the task: here the administration program runs under
// another account than the server (its own configuration folder, so its own
// per-user key) and seals the password for the server as it saves. With
// her password the run goes on (to the add-in, which the vault does not
// hold) as hers; with another the run is refused in words and not recorded
// as her work. A task saved before passwords were sealed, by an account
// other than the server's, is refused in words that say its password cannot
// be read and what to do, never as a wrong password; one that the server's
// own account saved still runs.
TEST_F(LateVaultTest, ATaskRunsAsItsLoginWhicheverAccountSavedIt)
{
    const QString vault = QStringLiteral("RunAs");
    SpMgr *mgr = nullptr;
    ASSERT_NO_FATAL_FAILURE(makeVaultDatabase(vault, &mgr));
    ASSERT_NO_FATAL_FAILURE(addToServer(vault));
    ASSERT_EQ(m_daemon.state().setLogin(vault, QStringLiteral("ada"), QStringLiteral("pw-ada"), 0), S_OK);
    {
        // Her user in the vault, which the program makes with her login: a
        // run as a login the vault has no active user of is refused.
        RefPtr<SpUmUser> ada(new SpUmUser(0, QStringLiteral("ada"), QStringLiteral("Ada"), QString(), QString(),
                                          Lst<unsigned>(), QString(), true));
        ada->mvSetModifiedFlag(SpUmObj::New);
        Lst<SpUmUser *> users;
        users.AddTail(ada.get());
        ASSERT_EQ(mgr->mpoGetSp<SpUserMgr>()->mhSaveUsers(2, SpStr(), users), S_OK);
    }
    SpTasks *tasks = mgr->mpoGetSp<SpTasks>();
    const auto taskAsAda = [](const QString &name, const QString &password) {
        TaskInfo task;
        task.moName = name;
        task.moAddInName = QStringLiteral("Sample.VAF");
        task.moRunAsUser = QStringLiteral("ada");
        task.moRunAsPassword = password;
        return task;
    };
    struct Row
    {
        const char *name;
        const char *password;
        bool sealed; // as the administration program saves it now
        bool byServerAccount; // saved by the server's own account
        HRESULT code;
        const char *words;
        const char *executedAs;
    };
    const Row rows[] = {
        {"right password", "pw-ada", true, false, E_VONK_ADDIN_NOT_FOUND, "", "ada"},
        {"wrong password", "not-hers", true, false, E_VONK_LOGIN_FAILED, "(wrong user name or password)", ""},
        {"saved before by another account", "pw-ada", false, false, kNteBadData,
         "which the archive server cannot read. Open the task, enter the password of \"ada\" again and save it.", ""},
        {"saved before by the server's account", "pw-ada", false, true, E_VONK_ADDIN_NOT_FOUND, "", "ada"},
    };
    // The administration program of another account saves its tasks in a
    // process of its own with its own configuration folder; it reports the
    // tasks' ids.
    const QString otherConfig = m_dir + QStringLiteral("/admin-account-config");
    ASSERT_TRUE(QDir().mkpath(otherConfig));
    QStringList args = {QString::number(m_daemon.port()), kDbServer, vault, kOwner, kOwnerPassword};
    for (const Row &r : rows)
        if (!r.byServerAccount)
            args << QString::fromLatin1(r.name) << QString::fromLatin1(r.password) << QString::number(r.sealed ? 1 : 0);
    QProcess saver;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), otherConfig);
    saver.setProcessEnvironment(env);
    saver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    saver.start(QStringLiteral(HS_TASKSAVER), args);
    ASSERT_TRUE(saver.waitForFinished(60000));
    ASSERT_EQ(saver.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(saver.exitCode(), 0);
    const QByteArray reported = saver.readAllStandardOutput();
    QList<QByteArray> childIds = reported.split('\n');
    for (const Row &r : rows) {
        long taskId = 0;
        if (r.byServerAccount) {
            TaskInfo task = taskAsAda(QString::fromLatin1(r.name), QString::fromLatin1(r.password));
            ASSERT_EQ(tasks->mhUpdateTask(task, 2), S_OK) << r.name;
            taskId = task.mlTaskID;
        } else {
            ASSERT_FALSE(childIds.isEmpty()) << r.name;
            taskId = childIds.takeFirst().toLong();
        }
        ASSERT_NE(taskId, 0) << r.name;
        TaskInstanceEx inst;
        inst.mlTaskID = taskId;
        ASSERT_EQ(tasks->mhQueueTaskInstance(inst, 2, QStringLiteral("Admin"), QStringLiteral("pc")), S_OK);
        const auto start = std::chrono::steady_clock::now();
        TaskInstanceEx ended;
        ended.mllInstanceID = inst.mllInstanceID;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
            if (tasks->mhGetTaskInstance(ended) == S_OK && ended.mlStatus == SpTasks::TaskStatus_Failed)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const QString text = ended.moErrorText;
        std::printf("a task run as ada, %s: state %ld, 0x%08x \"%s\", executed as \"%s\"\n", r.name, ended.mlStatus,
                    unsigned(ended.mlErrorCode), qPrintable(text), qPrintable(QString(ended.moExecutedAs)));
        EXPECT_EQ(ended.mlStatus, SpTasks::TaskStatus_Failed) << r.name;
        EXPECT_EQ(HRESULT(ended.mlErrorCode), r.code) << r.name;
        EXPECT_TRUE(text.contains(QString::fromLatin1(r.words))) << r.name << ": " << qPrintable(text);
        if (r.code == kNteBadData) {
            EXPECT_FALSE(text.contains(QStringLiteral("wrong"))) << r.name << ": " << qPrintable(text);
        }
        EXPECT_EQ(QString(ended.moExecutedAs), QString::fromLatin1(r.executedAs)) << r.name;
    }
}

} // namespace
