// Loading and saving a workflow of 1,000 states and 3,000 transitions (with
// their routes and the rights of user 2) through the data layer on SQLite.
// The yardsticks run in the same process: the sqlite3 program dumping the
// workflow's tables of the same database, and replaying that dump into an
// empty database. The aim is the load within three times the dump and the
// save within three times the replay. The save measures the editor's save
// of the loaded workflow (the data layer writes what changed, here nothing)
// and the first save of a copy of it (every row new), each with the reload
// that follows a save.

#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfleaves.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"

#include "shared/adminbase/objectfile.h"
#include "shared/adminbase/vaultinfo.h"

#include "outside/alertpane/prompter.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"

#include "bench/benchsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kStates = 1000;
constexpr int kTransitions = 3000;
const QString kServer = QStringLiteral("localhost");
const QString kLogin = QStringLiteral("bench_owner");
const QString kPassword = QStringLiteral("bench-pw");
const QString kDatabase = QStringLiteral("wfbench");
const QString kWorkflow = QStringLiteral("Large");
const QStringList kTables {QStringLiteral("workflows"),
                           QStringLiteral("states"),
                           QStringLiteral("transitions"),
                           QStringLiteral("transition_nodes"),
                           QStringLiteral("transition_targets"),
                           QStringLiteral("agent_state_rights"),
                           QStringLiteral("agent_transition_rights")};

// One vault database holding the large workflow, made once.
struct Vault
{
    QTemporaryDir dir;
    RefPtr<VaultInfo> info;
    QString file;
    bool ok = false;

    Vault()
    {
        qputenv("QUERION_DATA_DIR", dir.path().toUtf8());
        if (FAILED(querion::provisionLogin(kServer, kLogin, kPassword, false))
            || FAILED(querion::provisionVaultDatabase(kServer, QStringLiteral("Bench"), kDatabase, kLogin)))
            return;
        info = new VaultInfo;
        info->m_vaultName = QStringLiteral("Bench");
        info->m_databaseName = kDatabase;
        info->m_userId = 2;
        for (int i = 0; i < 2; ++i) {
            auto *m = new SpMgr;
            m->AddRef();
            SpConnectInfo ci;
            ci.moServer = kServer;
            ci.moDatabase = kDatabase;
            ci.moLogin = kLogin;
            ci.moPassword = kPassword;
            ci.moVault = QStringLiteral("Bench");
            ci.moUser = QStringLiteral("Admin");
            if (FAILED(m->mhCreate(SpDbType_Database, ci))) {
                m->Release();
                return;
            }
            info->mvSetSpMgr(i, m);
        }
        RefPtr<WorkflowGraph> g(new WorkflowGraph(info));
        std::vector<WorkflowObjectState *> states;
        for (int i = 0; i < kStates; ++i) {
            RefPtr<WorkflowObjectState> s(new WorkflowObjectState(g));
            s->mvSetName(QStringLiteral("State %1").arg(i));
            s->mvSetPosition((i % 40) * 300, (i / 40) * 150);
            g->mvAddObject(s);
            s->mvGrantAllRights(2, true);
            states.push_back(s.get());
        }
        for (int i = 0; i < kTransitions; ++i) {
            RefPtr<WorkflowObjectTransition> t(
                new WorkflowObjectTransition(g, states[i % kStates], states[(i * 7 + 1) % kStates]));
            t->mvSetName(QStringLiteral("T %1").arg(i));
            g->mvAddObject(t);
            t->mvGrantAllRights(2, true);
        }
        states.front()->mvMakeInitialState();
        ok = g->mhSaveToDatabase(kWorkflow, info, true, false) == S_OK;
        g->mvClear();
        file = dir.path() + QLatin1Char('/') + kDatabase + QStringLiteral(".sqlite");
        // The yardsticks' dump, taken before any copy is added.
        dump = dir.path() + QStringLiteral("/dump.sql");
        QProcess p;
        p.setStandardOutputFile(dump);
        p.start(QStandardPaths::findExecutable(QStringLiteral("sqlite3")),
                QStringList {file, QStringLiteral(".dump ") + kTables.join(QLatin1Char(' '))});
        p.waitForFinished(-1);
    }
    QString dump;
};

Vault &vault()
{
    static Vault v;
    return v;
}

QString sqlite3Program() { return QStandardPaths::findExecutable(QStringLiteral("sqlite3")); }

void BM_WorkflowLoad(benchmark::State &state)
{
    Vault &v = vault();
    if (!v.ok)
        return state.SkipWithError("the vault could not be made");
    size_t objects = 0;
    for (auto _ : state) {
        RefPtr<WorkflowGraph> g(new WorkflowGraph);
        if (g->mhLoad(kWorkflow, v.info) != S_OK)
            return state.SkipWithError("load failed");
        objects = g->moGetObjects().size();
        state.PauseTiming();
        g->mvClear();
        state.ResumeTiming();
    }
    state.counters["objects"] = double(objects);
}

void BM_WorkflowSave(benchmark::State &state)
{
    Vault &v = vault();
    if (!v.ok)
        return state.SkipWithError("the vault could not be made");
    for (auto _ : state) {
        state.PauseTiming();
        RefPtr<WorkflowGraph> g(new WorkflowGraph);
        if (g->mhLoad(kWorkflow, v.info) != S_OK)
            return state.SkipWithError("load failed");
        state.ResumeTiming();
        // The editor's save: one transaction, then the graph reads itself back.
        if (g->mhSaveToDatabase(kWorkflow, v.info, false, false) != S_OK)
            return state.SkipWithError("save failed");
        state.PauseTiming();
        g->mvClear();
        state.ResumeTiming();
    }
}

// The first save of the same workflow as a new one (every row written): the
// loaded graph goes through its export block and is saved under a new name.
void BM_WorkflowSaveNew(benchmark::State &state)
{
    Vault &v = vault();
    if (!v.ok)
        return state.SkipWithError("the vault could not be made");
    // The copies of every round are named apart.
    static int copies = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RefPtr<WorkflowGraph> g(new WorkflowGraph);
        QByteArray data;
        QList<ObjectFileDependency> deps;
        RefPtr<WorkflowGraph> copy(new WorkflowGraph(v.info));
        if (g->mhLoad(kWorkflow, v.info) != S_OK || g->mhExportData(data, deps) != S_OK
            || copy->mhImport(QStringLiteral("Copy"), data, v.info) != S_OK)
            return state.SkipWithError("the copy could not be made");
        copy->mvSetIdentifier(Guid::null());
        const QString name = QStringLiteral("Copy %1").arg(++copies);
        state.ResumeTiming();
        if (copy->mhSaveToDatabase(name, v.info, true, true) != S_OK)
            return state.SkipWithError("save failed");
        state.PauseTiming();
        g->mvClear();
        copy->mvClear();
        state.ResumeTiming();
    }
}

// The sqlite3 program's work alone: the same program started the same way
// with a query that opens the database and reads its schema and nothing
// else is taken off (benchsupport::timeToolWork), as our load and save work
// on a vault already open.
void BM_Sqlite3Dump(benchmark::State &state)
{
    Vault &v = vault();
    if (!v.ok || sqlite3Program().isEmpty())
        return state.SkipWithError("the vault or the sqlite3 program is missing");
    // Registered before BM_WorkflowSaveNew, so the tables hold the one workflow.
    benchsupport::runToolWork(state, QStringLiteral("sqlite3"),
                              {{v.file, QStringLiteral(".dump ") + kTables.join(QLatin1Char(' '))}, {}},
                              {{v.file, QStringLiteral("SELECT * FROM workflows LIMIT 0")}, {}});
}

// The dump replayed into a new database file each iteration; the idle start
// runs first on the new file and only opens it (it creates no table).
void BM_Sqlite3Replay(benchmark::State &state)
{
    Vault &v = vault();
    if (!v.ok || sqlite3Program().isEmpty())
        return state.SkipWithError("the vault or the sqlite3 program is missing");
    QFile dumpFile(v.dump);
    if (!dumpFile.open(QIODevice::ReadOnly))
        return state.SkipWithError("cannot read the dump");
    const QByteArray dump = dumpFile.readAll();
    const QString target = v.dir.path() + QStringLiteral("/replay.sqlite");
    for (auto _ : state) {
        QFile::remove(target);
        const double seconds = benchsupport::timeToolWork(QStringLiteral("sqlite3"), {{target}, dump},
                                                          {{target}, QByteArrayLiteral("SELECT 1;\n")});
        if (seconds < 0)
            return state.SkipWithError("sqlite3 failed");
        state.SetIterationTime(seconds);
    }
}

BENCHMARK(BM_WorkflowLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite3Dump)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_WorkflowSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkflowSaveNew)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sqlite3Replay)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    alertpane::prompter().setUnattended();
    // Each round loads and saves in turn with the sqlite3 program's dump and replay.
    const int code = benchsupport::runAlternating(argc, argv,
                                                  {{"BM_Sqlite3Dump", "BM_WorkflowLoad", 3.0},
                                                   {"BM_Sqlite3Replay", "BM_WorkflowSave", 3.0},
                                                   {"BM_Sqlite3Replay", "BM_WorkflowSaveNew", 3.0}});
    vault().info.reset();
    return code;
}
