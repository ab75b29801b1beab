/*
 * Makes a vault on a database server, fills it with users and times work on it, in this process or
 * through an outside program. An openBenchVault call comes first, as the seeding and the views
 * work on a vault like the one it returns; benchPgServer gives a server text that it and runPsql
 * take. The timing loops report their own clock readings through SetIterationTime, so a benchmark
 * built on them has to be registered with UseManualTime. Failure travels as a null vault, -1,
 * false or an empty server text.
 */
#include "bench/benchvault.h"

#include "modules/users/nodes.h"
#include "modules/users/usersview.h"

#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"

#include "outside/querion/spuser.h"
#include "testsupport/pgserver.h"

#include "platform/hresult_codes.h"

#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

namespace benchsupport {

namespace {

const QString kServer = QStringLiteral("localhost");
const QString kLogin = QStringLiteral("bench_owner");
const QString kPassword = QStringLiteral("bench-password");

} // namespace

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double timeTool(const QString &tool, const QStringList &args)
{
    const QString path = QStandardPaths::findExecutable(tool);
    if (path.isEmpty())
        return -1;
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    const auto start = std::chrono::steady_clock::now();
    process.start(path, args);
    // 600000 ms is ten minutes: a program still running then gives -1, the same as one that never
    // started or crashed.
    if (!process.waitForStarted() || !process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return secondsSince(start);
}

void runTool(benchmark::State &state, const QString &tool, const QStringList &args)
{
    for (auto _ : state) {
        const double seconds = timeTool(tool, args);
        // SkipWithError only records the failure; the return is what leaves the loop, so no
        // negative time is reported.
        if (seconds < 0) {
            state.SkipWithError("the program did not run");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

RefPtr<VaultInfo> openBenchVault(const QString &dataDir)
{
    return openBenchVault(dataDir, kServer, QStringLiteral("bench"));
}

RefPtr<VaultInfo> openBenchVault(const QString &dataDir, const QString &server, const QString &database)
{
    // Set before the provisioning calls, as the data layer takes its folder from here. The
    // variable belongs to the whole process, so a later call with another folder replaces it.
    qputenv("QUERION_DATA_DIR", dataDir.toUtf8());
    if (querion::provisionLogin(server, kLogin, kPassword, false) != S_OK
        || querion::provisionVaultDatabase(server, QStringLiteral("Bench"), database, kLogin) != S_OK)
        return {};
    RefPtr<VaultInfo> vault(new VaultInfo);
    vault->m_vaultName = QStringLiteral("Bench");
    vault->m_userId = 2;
    vault->m_rights.AddTail(1);
    // Slots 0 and 1 each get a manager of their own with the same login. If one cannot connect, it
    // is released here and the caller gets null, not a vault with a manager missing.
    for (int i = 0; i < 2; ++i) {
        auto *mgr = new SpMgr;
        mgr->AddRef();
        SpConnectInfo ci;
        ci.moServer = server;
        ci.moDatabase = database;
        ci.moLogin = kLogin;
        ci.moPassword = kPassword;
        ci.moVault = QStringLiteral("Bench");
        ci.moUser = QStringLiteral("Admin");
        if (mgr->mhCreate(SpDbType_Database, ci) != S_OK) {
            mgr->Release();
            return {};
        }
        vault->mvSetSpMgr(i, mgr);
    }
    return vault;
}

QString benchDatabaseFile(const QString &dataDir) { return dataDir + QStringLiteral("/bench.sqlite"); }

QString benchPgServer()
{
    const QString env = qEnvironmentVariable("QUERION_BENCH_PG");
    if (!env.isEmpty())
        return env;
    QString error;
    const QString server = querion::test::sharedServerText(&error);
    if (server.isEmpty())
        std::fprintf(stderr, "no PostgreSQL server: %s\n", qPrintable(error));
    return server;
}

void runPsql(benchmark::State &state, const QString &server, const QString &database, const QString &sql)
{
    const QString prefix = QStringLiteral("postgresql://");
    // An empty text from benchPgServer fails this test, and so does the SQLite text "localhost".
    if (!server.startsWith(prefix)) {
        state.SkipWithError("no PostgreSQL server");
        return;
    }
    // psql connects with libpq's own settings (the server's role in PGUSER),
    // as the private server is set up; the vault login lives only in the
    // data layer's catalogue.
    const QStringList hostPort = server.mid(prefix.size()).split(QLatin1Char(':'));
    runTool(state, QStringLiteral("psql"),
            {QStringLiteral("-h"), hostPort.value(0), QStringLiteral("-p"), hostPort.value(1, QStringLiteral("5432")),
             QStringLiteral("-d"), database, QStringLiteral("-q"), QStringLiteral("-v"),
             QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"), sql});
}

bool seedUsers(VaultInfo *vault, int count)
{
    Lst<SpUmUser *> list;
    for (int i = 0; i < count; ++i) {
        auto *u =
            new SpUmUser(0, QStringLiteral("user%1").arg(i), QStringLiteral("User Number %1").arg(i),
                         QStringLiteral("UN"), SpStr(), Lst<unsigned>(), QStringLiteral("user%1@bench.example").arg(i));
        // The list holds bare pointers, so this reference keeps the user alive through the save;
        // the loop after the save gives it back whether or not the save succeeded.
        u->AddRef();
        u->mvSetModifiedFlag(SpUmObj::New);
        list.AddTail(u);
    }
    const HRESULT hr = vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>()->mhSaveUsers(2, SpStr(), list);
    while (!list.IsEmpty())
        list.RemoveHead()->Release();
    if (hr != S_OK)
        std::fprintf(stderr, "seeding the users failed: 0x%08x\n", unsigned(hr));
    return hr == S_OK;
}

void timeChildren(benchmark::State &state, AdminNode *node, qsizetype expected, const char *error)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QList<AdminNode *> children;
        node->mvGetChildren(children);
        // The time is taken before the children are counted and released, so only the listing is
        // measured. They are released before the check, so leaving the loop early keeps no
        // references.
        state.SetIterationTime(secondsSince(start));
        const qsizetype count = children.size();
        for (AdminNode *child : children)
            child->mlRelease();
        if (count < expected) {
            state.SkipWithError(error);
            break;
        }
    }
}

OpenedUsersView::OpenedUsersView(VaultInfo *vault, bool groups) : node(new AdminNodeUsers)
{
    node->mlAddRef();
    node->mbInit(vault, groups);
    view = static_cast<UsersViewDlg *>(node->mpoGetViewNode());
    view->mhCreateWindow(frame, 800, 600, doc);
}

// Runs before the members are destroyed, so the view is released while the frame and doc it was
// created with still exist.
OpenedUsersView::~OpenedUsersView()
{
    view->mlRelease();
    node->mlRelease();
}

} // namespace benchsupport
