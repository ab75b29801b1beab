// Opening a workflow of 1,000 states and checking it before a save (the
// editor's check for another program's save) in a vault whose history holds
// 100,000 workflow rows (1,000 workflows saved 100 times), on SQLite and on
// PostgreSQL. The anchor is the same open and check in a vault made the same
// way without those rows (its history holds the 1,000 workflows' creations
// and the large workflow's save): an open or a check should cost the same
// whatever the vault's history holds, so the aim is a ratio within 1.25.

#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"

#include "shared/adminbase/vaultinfo.h"

#include "outside/alertpane/prompter.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spworkflow.h"

#include "bench/benchsupport.h"
#include "bench/benchvault.h"
#include "testsupport/pgvault.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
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

// The vault of the database (named as it), logged in as Admin (user 2).
RefPtr<VaultInfo> connectTo(const QString &server, const QString &database)
{
    RefPtr<VaultInfo> info(new VaultInfo);
    info->m_vaultName = database;
    info->m_databaseName = database;
    info->m_userId = 2;
    if (FAILED(querion::test::connectVaultManagers(*info, server, database, kLogin, kPassword)))
        return {};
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

// The large workflow and 999 small ones saved into a vault.
bool makeWorkflows(VaultInfo *vault)
{
    RefPtr<WorkflowGraph> g(new WorkflowGraph(vault));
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
    const bool saved = g->mhSaveToDatabase(kWorkflow, vault, true, false) == S_OK;
    g->mvClear();
    if (!saved)
        return false;
    SpWorkflow *sp = vault->mpoGetSpMgr(0)->mpoGetSp<SpWorkflow>();
    for (int i = 1; i < kWorkflows; ++i) {
        SpWorkflowInfo info;
        info.moName = QStringLiteral("Workflow %1").arg(i);
        if (FAILED(sp->mhCreateNewWorkflow(info, 2)))
            return false;
    }
    return true;
}

// The rows of 1,000 workflows saved 100 times, numbered as the vault numbers
// its rows (`numbers` gives 0 .. 99,999).
QByteArray historyRows(const QByteArray &numbers)
{
    return QByteArrayLiteral("INSERT INTO history (id, object_kind, object_id, name, changed, change_kind, user_id,"
                             " user_name, text) SELECT (SELECT next_id FROM counters WHERE name = 'history') + i, 3,"
                             " 0, CASE WHEN i % 1000 = 0 THEN 'Large' ELSE 'Workflow ' || (i % 1000) END,"
                             " 46000.0 + i / 100000.0, 2, 2, 'Admin', '' FROM ")
        + numbers + QByteArrayLiteral("; UPDATE counters SET next_id = next_id + ")
        + QByteArray::number(kWorkflows * kSavesEach) + QByteArrayLiteral(" WHERE name = 'history';");
}

// The two vaults of a backend: "short" and "long", whose history then takes
// the 100,000 rows.
struct Vaults
{
    RefPtr<VaultInfo> shortHistory, longHistory;
    bool ok = false;
};

QTemporaryDir &dataDir()
{
    static QTemporaryDir dir;
    return dir;
}

// On SQLite "long" is a copy of "short" made through the database itself
// (pages still in its journal included).
Vaults &sqliteVaults()
{
    static Vaults v = [] {
        Vaults out;
        qputenv("QUERION_DATA_DIR", dataDir().path().toUtf8());
        if (FAILED(querion::provisionLogin(kServer, kLogin, kPassword, false))
            || FAILED(
                querion::provisionVaultDatabase(kServer, QStringLiteral("short"), QStringLiteral("short"), kLogin))
            || FAILED(querion::provisionVaultDatabase(kServer, QStringLiteral("long"), QStringLiteral("long"), kLogin)))
            return out;
        {
            RefPtr<VaultInfo> made = connectTo(kServer, QStringLiteral("short"));
            if (!made || !makeWorkflows(made.get()))
                return out;
        }
        const QString shortFile = dataDir().path() + QStringLiteral("/short.sqlite");
        const QString longFile = dataDir().path() + QStringLiteral("/long.sqlite");
        QFile::remove(longFile);
        if (!runSql(shortFile, QByteArrayLiteral("VACUUM INTO '") + QFile::encodeName(longFile) + "'"))
            return out;
        const QByteArray numbers = QByteArrayLiteral("(WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                                                     "WHERE i < ")
            + QByteArray::number(kWorkflows * kSavesEach - 1) + QByteArrayLiteral(") SELECT i FROM n)");
        if (!runSql(longFile, QByteArrayLiteral("BEGIN; ") + historyRows(numbers) + QByteArrayLiteral(" COMMIT;")))
            return out;
        out.shortHistory = connectTo(kServer, QStringLiteral("short"));
        out.longHistory = connectTo(kServer, QStringLiteral("long"));
        out.ok = out.shortHistory && out.longHistory;
        return out;
    }();
    return v;
}

// On PostgreSQL both are made through the data layer; psql adds the rows.
Vaults &pgVaults()
{
    static Vaults v = [] {
        Vaults out;
        const QString server = benchsupport::benchPgServer();
        const QString prefix = QStringLiteral("postgresql://");
        if (!server.startsWith(prefix))
            return out;
        qputenv("QUERION_DATA_DIR", dataDir().path().toUtf8());
        if (FAILED(querion::provisionLogin(server, kLogin, kPassword, false)))
            return out;
        for (const QString &name : {QStringLiteral("wfh_short"), QStringLiteral("wfh_long")}) {
            if (FAILED(querion::provisionVaultDatabase(server, name, name, kLogin)))
                return out;
            RefPtr<VaultInfo> made = connectTo(server, name);
            if (!made || !makeWorkflows(made.get()))
                return out;
            (name.endsWith(QStringLiteral("short")) ? out.shortHistory : out.longHistory) = made;
        }
        const QStringList hostPort = server.mid(prefix.size()).split(QLatin1Char(':'));
        QProcess psql;
        psql.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        psql.start(QStringLiteral("psql"),
                   {QStringLiteral("-h"), hostPort.value(0), QStringLiteral("-p"),
                    hostPort.value(1, QStringLiteral("5432")), QStringLiteral("-d"), QStringLiteral("wfh_long"),
                    QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"),
                    QString::fromUtf8(historyRows(QByteArrayLiteral("generate_series(0, ")
                                                  + QByteArray::number(kWorkflows * kSavesEach - 1)
                                                  + QByteArrayLiteral(") AS n(i)")))});
        out.ok = psql.waitForFinished(600000) && psql.exitStatus() == QProcess::NormalExit && psql.exitCode() == 0;
        return out;
    }();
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

Vaults *backend(bool postgres)
{
    Vaults &v = postgres ? pgVaults() : sqliteVaults();
    return v.ok ? &v : nullptr;
}

void BM_OpenShortHistory(benchmark::State &state)
{
    if (Vaults *v = backend(state.range(0) != 0))
        return open(state, v->shortHistory.get());
    state.SkipWithError("the vaults could not be made");
}

void BM_OpenLongHistory(benchmark::State &state)
{
    if (Vaults *v = backend(state.range(0) != 0))
        return open(state, v->longHistory.get());
    state.SkipWithError("the vaults could not be made");
}

void BM_CheckShortHistory(benchmark::State &state)
{
    if (Vaults *v = backend(state.range(0) != 0))
        return check(state, v->shortHistory.get());
    state.SkipWithError("the vaults could not be made");
}

void BM_CheckLongHistory(benchmark::State &state)
{
    if (Vaults *v = backend(state.range(0) != 0))
        return check(state, v->longHistory.get());
    state.SkipWithError("the vaults could not be made");
}

// Argument 0: SQLite, 1: PostgreSQL.
BENCHMARK(BM_OpenShortHistory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenLongHistory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckShortHistory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckLongHistory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    alertpane::prompter().setUnattended();
    const int code = benchsupport::runAlternating(argc, argv,
                                                  {{"BM_OpenShortHistory/0", "BM_OpenLongHistory/0", 1.25},
                                                   {"BM_CheckShortHistory/0", "BM_CheckLongHistory/0", 1.25},
                                                   {"BM_OpenShortHistory/1", "BM_OpenLongHistory/1", 1.25},
                                                   {"BM_CheckShortHistory/1", "BM_CheckLongHistory/1", 1.25}});
    for (Vaults *v : {&sqliteVaults(), &pgVaults()}) {
        v->shortHistory.reset();
        v->longHistory.reset();
    }
    return code;
}
