// Loads, edits and saves the replication configuration of a vault with 30
// archive servers (870 links) and 20 replication sets through the
// replication model on SQLite. Beside it, in the same run, the sqlite3 shell
// does the same reads (the six tables of the configuration) and the same
// writes (empty the tables and insert every row in one transaction) on a
// copy of the database. The aim: load and save each within 3x of sqlite3.

#include "modules/replication/mirrovane/shared/replicationmodel.h"

#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "platform/hresult_codes.h"

#include "bench/benchsupport.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>

namespace {

constexpr int kServers = 30;
constexpr int kSets = 20;
const QString kLogin = QStringLiteral("bench_owner");
const QString kPassword = QStringLiteral("bench-password");
const QString kDb = QStringLiteral("ReplBench");

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

QString quoted(const QString &text)
{
    QString t = text;
    t.replace(QStringLiteral("'"), QStringLiteral("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

// The writes of one save as one SQL script.
QByteArray saveScript(const ReplicationModel &model)
{
    QString out = QStringLiteral("BEGIN;\nDELETE FROM edge_schedule_states;\nDELETE FROM edge_schedules;\n"
                                 "DELETE FROM edges;\nDELETE FROM replication_set_folders;\n"
                                 "DELETE FROM replication_sets;\n");
    QList<ReplicationSet *> sets;
    model.mvGetSets(sets);
    int pos = 0;
    for (const ReplicationSet *s : sets) {
        out += QStringLiteral("INSERT INTO replication_sets VALUES (%1, %2, %3);\n")
                   .arg(s->mlID)
                   .arg(pos++)
                   .arg(quoted(s->moName));
        int f = 0;
        for (const QString &folder : s->moFolders)
            out += QStringLiteral("INSERT INTO replication_set_folders VALUES (%1, %2, %3);\n")
                       .arg(s->mlID)
                       .arg(f++)
                       .arg(quoted(folder));
    }
    QList<ArchiveServerEdge *> links;
    model.mvGetLinks(links);
    for (const ArchiveServerEdge *l : links) {
        out += QStringLiteral("INSERT INTO edges VALUES (%1, %2, %3, %4, %5);\n")
                   .arg(l->mlID)
                   .arg(l->mlTargetID)
                   .arg(l->mlSourceID)
                   .arg(l->mlSpeed)
                   .arg(quoted(l->moSourceAddress));
        int sp = 0;
        for (const EdgeSchedule &s : l->moSchedules) {
            out += QStringLiteral("INSERT INTO edge_schedules VALUES (%1, %2, %3, %4, %5, %6);\n")
                       .arg(l->mlID)
                       .arg(s.mlSetID)
                       .arg(sp++)
                       .arg(quoted(s.moInterval))
                       .arg(s.mlOptions)
                       .arg(s.mlStopAfter);
            int st = 0;
            for (long state : s.moStates)
                out += QStringLiteral("INSERT INTO edge_schedule_states VALUES (%1, %2, %3, %4);\n")
                           .arg(l->mlID)
                           .arg(s.mlSetID)
                           .arg(st++)
                           .arg(state);
        }
    }
    out += QStringLiteral("COMMIT;\n");
    return out.toUtf8();
}

const QByteArray kReadScript = "SELECT id, name, port, vault_name, root_folder FROM archive_servers ORDER BY id;\n"
                               "SELECT id, name FROM replication_sets ORDER BY position, id;\n"
                               "SELECT set_id, path FROM replication_set_folders ORDER BY set_id, position;\n"
                               "SELECT e.id, e.target_id, e.source_id, e.speed, e.source_address, t.name, s.name"
                               " FROM edges e LEFT JOIN archive_servers t ON t.id = e.target_id"
                               " LEFT JOIN archive_servers s ON s.id = e.source_id ORDER BY e.id;\n"
                               "SELECT edge_id, set_id, interval_text, options, stop_after FROM edge_schedules"
                               " ORDER BY edge_id, position;\n"
                               "SELECT edge_id, set_id, state_id FROM edge_schedule_states"
                               " ORDER BY edge_id, set_id, position;\n";

// The vault database with its configuration, made once for the run, and a
// copy of it for the shell.
struct World
{
    QTemporaryDir data;
    SpMgr *mgr = nullptr;
    ReplicationModel model;
    QString copy;
    QByteArray writeScript;
    QString error;

    World()
    {
        qputenv("QUERION_DATA_DIR", data.path().toUtf8());
        if (FAILED(querion::provisionLogin(QStringLiteral("localhost"), kLogin, kPassword, false))
            || FAILED(
                querion::provisionVaultDatabase(QStringLiteral("localhost"), QStringLiteral("Demo"), kDb, kLogin))) {
            error = QStringLiteral("the vault database could not be made");
            return;
        }
        mgr = new SpMgr;
        mgr->AddRef();
        SpConnectInfo ci;
        ci.moServer = QStringLiteral("localhost");
        ci.moDatabase = kDb;
        ci.moLogin = kLogin;
        ci.moPassword = kPassword;
        ci.moVault = QStringLiteral("Demo");
        ci.moUser = QStringLiteral("Admin");
        if (FAILED(mgr->mhCreate(SpDbType_Database, ci))) {
            error = QStringLiteral("no connection");
            return;
        }
        for (int i = 0; i < kServers; ++i)
            mgr->mpoGetSp<SpArchive>()->mhAddServer(QStringLiteral("server-%1").arg(i, 2, 10, QLatin1Char('0')), 3030,
                                                    QStringLiteral("<local>\\Archives"), QStringLiteral("Demo"));
        // The configuration: 20 sets of two folders; every link replicates
        // two of them with a state filter.
        model.mhLoad(mgr, 2);
        for (int s = 0; s < kSets; ++s) {
            ReplicationSet *set = model.mpoNewSet();
            set->moName = QStringLiteral("Set %1").arg(s);
            set->moFolders = {QStringLiteral("\\Projects\\P%1\\").arg(s), QStringLiteral("\\Library\\L%1\\").arg(s)};
        }
        QList<ReplicationSet *> sets;
        model.mvGetSets(sets);
        QList<ArchiveServerEdge *> links;
        model.mvGetLinks(links);
        for (int i = 0; i < links.size(); ++i) {
            model.mvSetSchedule(sets[i % kSets], links[i], QStringLiteral("0 0 1-5"), 1, 120, {3, 4});
            model.mvSetSchedule(sets[(i + 7) % kSets], links[i], QStringLiteral("0 6-18 1-5"), 4, 0, {});
        }
        model.mhSave(mgr, 2);
        copy = data.filePath(QStringLiteral("copy.sqlite"));
        QFile::copy(data.filePath(kDb + QStringLiteral(".sqlite")), copy);
        writeScript = saveScript(model);
        // The copy is of the database file alone: rows the data layer's
        // write-ahead log still holds are not in it. Its tables are written
        // once here, so that the shell reads what the vault holds from the
        // first round on.
        QProcess shell;
        shell.setStandardOutputFile(QProcess::nullDevice());
        shell.start(QStringLiteral("sqlite3"), {copy});
        shell.write(writeScript);
        shell.closeWriteChannel();
        if (!shell.waitForFinished(60000) || shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0)
            error = QStringLiteral("sqlite3 cannot write the copy");
    }
    ~World()
    {
        if (mgr)
            mgr->Release();
    }
};

World *g_world = nullptr;

World *world(benchmark::State &state)
{
    if (!g_world)
        g_world = new World;
    if (!g_world->error.isEmpty()) {
        state.SkipWithError(g_world->error.toUtf8().constData());
        return nullptr;
    }
    return g_world;
}

// The sqlite3 shell's work alone, on the copy: the script run kPasses times
// in one start less the shell started the same way with a script that opens
// the database and reads its schema and nothing else
// (benchsupport::timeToolWork), as our model works on a vault already open.
constexpr int kPasses = 100;

void runTool(benchmark::State &state, const QByteArray &script)
{
    World *w = world(state);
    if (!w)
        return;
    benchsupport::runToolWork(state, QStringLiteral("sqlite3"), {{w->copy}, script.repeated(kPasses)},
                              {{w->copy}, QByteArrayLiteral("SELECT * FROM edges LIMIT 0;\n")}, kPasses, 3);
}

void BM_SqliteRead(benchmark::State &state) { runTool(state, kReadScript); }

void BM_Load(benchmark::State &state)
{
    World *w = world(state);
    if (!w)
        return;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        w->model.mhLoad(w->mgr, 2);
        state.SetIterationTime(secondsSince(start));
    }
    QList<ArchiveServerEdge *> links;
    w->model.mvGetLinks(links);
    state.counters["links"] = double(links.size());
}

void BM_SqliteWrite(benchmark::State &state)
{
    if (World *w = world(state))
        runTool(state, w->writeScript);
}

void BM_Save(benchmark::State &state)
{
    World *w = world(state);
    if (!w)
        return;
    for (auto _ : state) {
        QList<ArchiveServerEdge *> links;
        w->model.mvGetLinks(links);
        for (ArchiveServerEdge *l : links)
            l->mlSpeed = l->mlSpeed % 5 + 1; // an edit of every link
        const auto start = std::chrono::steady_clock::now();
        w->model.mhSave(w->mgr, 2);
        state.SetIterationTime(secondsSince(start));
    }
}

BENCHMARK(BM_SqliteRead)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_SqliteWrite)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    const int code = benchsupport::runAlternating(
        argc, argv, {{"BM_SqliteRead", "BM_Load", 3.0}, {"BM_SqliteWrite", "BM_Save", 3.0}});
    delete g_world;
    return code;
}
