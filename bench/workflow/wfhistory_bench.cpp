// Opening a workflow of 1,000 states and checking it before a save (the
// editor's check for another program's save) in a vault whose history holds
// 100,000 workflow rows (1,000 workflows saved 100 times), on SQLite. The
// anchor is the same open and check in a copy of the vault made before those
// rows were added (its history holds the 1,000 workflows' creations and the
// large workflow's save): an open or a check should cost the same whatever
// the vault's history holds, so the aim is a ratio within 1.25.

#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"

#include "shared/adminbase/vaultinfo.h"

#include "outside/alertpane/prompter.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spworkflow.h"

#include "bench/benchsupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

constexpr int kStates = 1000;
constexpr int kWorkflows = 1000;
constexpr int kSavesEach = 100;
const QString kServer = QStringLiteral("localhost");
const QString kLogin = QStringLiteral("bench_owner");
const QString kPassword = QStringLiteral("bench-pw");
const QString kWorkflow = QStringLiteral("Large");

RefPtr<VaultInfo> connectTo(const QString &database)
{
    RefPtr<VaultInfo> info(new VaultInfo);
    info->m_vaultName = database;
    info->m_databaseName = database;
    info->m_userId = 2;
    for (int i = 0; i < 2; ++i) {
        auto *m = new SpMgr;
        m->AddRef();
        SpConnectInfo ci;
        ci.moServer = kServer;
        ci.moDatabase = database;
        ci.moLogin = kLogin;
        ci.moPassword = kPassword;
        ci.moVault = database;
        ci.moUser = QStringLiteral("Admin");
        if (FAILED(m->mhCreate(SpDbType_Database, ci))) {
            m->Release();
            return {};
        }
        info->mvSetSpMgr(i, m);
    }
    return info;
}

// SQL run on a vault database file of its own.
bool runSql(const QString &file, const QByteArray &sql)
{
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(file).constData(), &db) == SQLITE_OK
        && sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Two vault databases: "short" with the large workflow and 999 small ones,
// and "long", a copy of it whose history then takes the 100,000 rows of
// 1,000 workflows saved 100 times, numbered as the vault numbers its rows.
struct Vaults
{
    QTemporaryDir dir;
    RefPtr<VaultInfo> shortHistory, longHistory;
    bool ok = false;

    Vaults()
    {
        qputenv("QUERION_DATA_DIR", dir.path().toUtf8());
        if (FAILED(querion::provisionLogin(kServer, kLogin, kPassword, false))
            || FAILED(
                querion::provisionVaultDatabase(kServer, QStringLiteral("short"), QStringLiteral("short"), kLogin))
            || FAILED(querion::provisionVaultDatabase(kServer, QStringLiteral("long"), QStringLiteral("long"), kLogin)))
            return;
        {
            RefPtr<VaultInfo> made = connectTo(QStringLiteral("short"));
            if (!made)
                return;
            RefPtr<WorkflowGraph> g(new WorkflowGraph(made));
            std::vector<WorkflowObjectState *> states;
            for (int i = 0; i < kStates; ++i) {
                RefPtr<WorkflowObjectState> s(new WorkflowObjectState(g));
                s->mvSetName(QStringLiteral("State %1").arg(i));
                s->mvSetPosition((i % 40) * 300, (i / 40) * 150);
                g->mvAddObject(s);
                s->mvGrantAllRights(2, true);
                states.push_back(s.get());
            }
            for (int i = 0; i + 1 < kStates; ++i) {
                RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(g, states[i], states[i + 1]));
                t->mvSetName(QStringLiteral("T %1").arg(i));
                g->mvAddObject(t);
            }
            states.front()->mvMakeInitialState();
            if (g->mhSaveToDatabase(kWorkflow, made, true, false) != S_OK)
                return;
            g->mvClear();
            SpWorkflow *sp = made->mpoGetSpMgr(0)->mpoGetSp<SpWorkflow>();
            for (int i = 1; i < kWorkflows; ++i) {
                SpWorkflowInfo info;
                info.moName = QStringLiteral("Workflow %1").arg(i);
                if (FAILED(sp->mhCreateNewWorkflow(info, 2)))
                    return;
            }
        }
        const QString shortFile = dir.path() + QStringLiteral("/short.sqlite");
        const QString longFile = dir.path() + QStringLiteral("/long.sqlite");
        QFile::remove(longFile);
        // A copy through the database itself (pages still in its journal
        // included).
        if (!runSql(shortFile, QByteArrayLiteral("VACUUM INTO '") + QFile::encodeName(longFile) + "'"))
            return;
        const QByteArray rows =
            QByteArrayLiteral("BEGIN;"
                              "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ")
            + QByteArray::number(kWorkflows * kSavesEach - 1)
            + QByteArrayLiteral(
                ") INSERT INTO history (id, object_kind, object_id, name, changed, change_kind, user_id, user_name,"
                " text) SELECT (SELECT next_id FROM counters WHERE name = 'history') + i, 3, 0,"
                " CASE WHEN i % 1000 = 0 THEN 'Large' ELSE 'Workflow ' || (i % 1000) END,"
                " 46000.0 + i / 100000.0, 2, 2, 'Admin', '' FROM n;"
                "UPDATE counters SET next_id = next_id + ")
            + QByteArray::number(kWorkflows * kSavesEach) + QByteArrayLiteral(" WHERE name = 'history'; COMMIT;");
        if (!runSql(longFile, rows))
            return;
        shortHistory = connectTo(QStringLiteral("short"));
        longHistory = connectTo(QStringLiteral("long"));
        ok = shortHistory && longHistory;
    }
};

Vaults &vaults()
{
    static Vaults v;
    return v;
}

// The editor's open: the graph notes the history and reads the workflow.
void open(benchmark::State &state, VaultInfo *vault)
{
    size_t objects = 0;
    for (auto _ : state) {
        RefPtr<WorkflowGraph> g(new WorkflowGraph);
        if (g->mhLoad(kWorkflow, vault) != S_OK)
            return state.SkipWithError("load failed");
        objects = g->moGetObjects().size();
        state.PauseTiming();
        g->mvClear();
        benchsupport::settleAllocator();
        state.ResumeTiming();
    }
    state.counters["objects"] = double(objects);
}

// The check before a save: what the vault recorded after the open.
void check(benchmark::State &state, VaultInfo *vault)
{
    RefPtr<WorkflowGraph> g(new WorkflowGraph);
    if (g->mhLoad(kWorkflow, vault) != S_OK)
        return state.SkipWithError("load failed");
    for (auto _ : state) {
        WorkflowGraph::StoredChange change;
        if (FAILED(g->mhCheckStoredChanges(change)) || change.kind != WorkflowGraph::StoredChange::None)
            return state.SkipWithError("check failed");
    }
    g->mvClear();
}

void BM_OpenShortHistory(benchmark::State &state)
{
    if (!vaults().ok)
        return state.SkipWithError("the vaults could not be made");
    open(state, vaults().shortHistory.get());
}

void BM_OpenLongHistory(benchmark::State &state)
{
    if (!vaults().ok)
        return state.SkipWithError("the vaults could not be made");
    open(state, vaults().longHistory.get());
}

void BM_CheckShortHistory(benchmark::State &state)
{
    if (!vaults().ok)
        return state.SkipWithError("the vaults could not be made");
    check(state, vaults().shortHistory.get());
}

void BM_CheckLongHistory(benchmark::State &state)
{
    if (!vaults().ok)
        return state.SkipWithError("the vaults could not be made");
    check(state, vaults().longHistory.get());
}

BENCHMARK(BM_OpenShortHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenLongHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckShortHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckLongHistory)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    alertpane::prompter().setUnattended();
    const int code = benchsupport::runAlternating(
        argc, argv,
        {{"BM_OpenShortHistory", "BM_OpenLongHistory", 1.25}, {"BM_CheckShortHistory", "BM_CheckLongHistory", 1.25}});
    vaults().shortHistory.reset();
    vaults().longHistory.reset();
    return code;
}
