#include "bench/benchvault.h"

#include "modules/users/nodes.h"
#include "modules/users/usersview.h"

#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"

#include "platform/hresult_codes.h"

#include <QProcess>
#include <QStandardPaths>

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
    if (!process.waitForStarted() || !process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return secondsSince(start);
}

void runTool(benchmark::State &state, const QString &tool, const QStringList &args)
{
    for (auto _ : state) {
        const double seconds = timeTool(tool, args);
        if (seconds < 0) {
            state.SkipWithError("the program did not run");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

RefPtr<VaultInfo> openBenchVault(const QString &dataDir)
{
    qputenv("QUERION_DATA_DIR", dataDir.toUtf8());
    if (querion::provisionLogin(kServer, kLogin, kPassword, false) != S_OK
        || querion::provisionVaultDatabase(kServer, QStringLiteral("Bench"), QStringLiteral("bench"), kLogin) != S_OK)
        return {};
    RefPtr<VaultInfo> vault(new VaultInfo);
    vault->m_vaultName = QStringLiteral("Bench");
    vault->m_userId = 2;
    vault->m_rights.AddTail(1);
    for (int i = 0; i < 2; ++i) {
        auto *mgr = new SpMgr;
        mgr->AddRef();
        SpConnectInfo ci;
        ci.moServer = kServer;
        ci.moDatabase = QStringLiteral("bench");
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

void timeChildren(benchmark::State &state, AdminNode *node, qsizetype expected, const char *error)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QList<AdminNode *> children;
        node->mvGetChildren(children);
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

OpenedUsersView::~OpenedUsersView()
{
    view->mlRelease();
    node->mlRelease();
}

} // namespace benchsupport
