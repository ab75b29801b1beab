// Saves 100,000 users through SpUserMgr in one call and reads them all back,
// on SQLite and on PostgreSQL (a private server started here, or the one
// named by QUERION_BENCH_PG="postgresql://host:port"), each in turn with the
// command-line tools on the same data: the sqlite3 shell reading the users
// table ("select * from users") and running one INSERT per row in one
// transaction, with the data layer's journal mode and synchronous setting,
// and psql writing the rows the save stores (the users, their rights and
// their history) by \copy into an empty vault's own tables and indexes, in
// one transaction of one session. The aims: reading within 3x of sqlite3,
// saving on PostgreSQL within 5x of psql's \copy.

#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "testsupport/pgserver.h"

#include "platform/hresult_codes.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "bench/benchsupport.h"
#include "bench/benchvault.h"
#include "bench/querion/toolsession.h"

#include <chrono>
#include <functional>
#include <map>

namespace {

constexpr int kUsers = 100000;
const QString kLogin = QStringLiteral("bench_owner");
const QString kPassword = QStringLiteral("bench-password");

using benchsupport::secondsSince;

// Runs a command-line tool with `input` on standard input and its output
// thrown away; the seconds it took, or a negative number when it failed.
double timeTool(const QString &tool, const QStringList &args, const QByteArray &input = QByteArray(),
                const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    const QString path = QStandardPaths::findExecutable(tool);
    if (path.isEmpty())
        return -1;
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    const auto start = std::chrono::steady_clock::now();
    process.start(path, args);
    if (!process.waitForStarted())
        return -1;
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(600000) || process.exitCode() != 0) {
        // A baseline that did not run says why beside the missing counter.
        qWarning("%s failed: %s", qPrintable(tool), process.readAllStandardError().constData());
        return -1;
    }
    return secondsSince(start);
}

// The users of the benchmark as INSERT statements.
QByteArray usersInserts()
{
    QByteArray out = "CREATE TABLE bench_copy (login TEXT, full_name TEXT, initials TEXT, email TEXT);\nBEGIN;\n";
    for (int i = 0; i < kUsers; ++i)
        out +=
            QStringLiteral("INSERT INTO bench_copy VALUES ('user%1','User Number %1','UN','user%1@bench.example');\n")
                .arg(i)
                .toUtf8();
    out += "COMMIT;\n";
    return out;
}

// The command-line anchors on the same data, each timed by hand for one
// benchmark run: the vault database's users table read by sqlite3 and the
// same rows written by sqlite3, both with the journal mode and synchronous
// setting the data layer uses (PRAGMA journal_mode=WAL, synchronous=NORMAL),
// and the same rows written by psql \copy.
const QString kSqlitePragmas = QStringLiteral("PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\n");

double sqlite3Read(const QString &file)
{
    return timeTool(QStringLiteral("sqlite3"), {file},
                    (kSqlitePragmas + QStringLiteral("select * from users;\n")).toUtf8());
}

double sqlite3Insert()
{
    QTemporaryDir scratch;
    return timeTool(QStringLiteral("sqlite3"), {scratch.filePath(QStringLiteral("copy.sqlite"))},
                    kSqlitePragmas.toUtf8() + usersInserts());
}

// psql's connection options for a vault database of a server. psql connects
// as the data layer does: with libpq's own settings (the service role in
// PGUSER and the like), not as the vault login, which exists only in the
// data layer's catalogue.
QStringList psqlArgs(const QString &server, const QString &db)
{
    const QStringList hostPort = server.mid(int(qstrlen("postgresql://"))).split(QLatin1Char(':'));
    return {QStringLiteral("-h"), hostPort.value(0),
            QStringLiteral("-p"), hostPort.value(1, QStringLiteral("5432")),
            QStringLiteral("-d"), db,
            QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
            QStringLiteral("-q"), QStringLiteral("-X")};
}

QString pgServer() { return benchsupport::benchPgServer(); }

// One vault database per backend, made on first use and kept for the run.
struct BenchVault
{
    QString server;
    QString db;
    SpMgr *mgr = nullptr;
    bool saved = false;
};

// A new vault database on a server, with a data-layer connection to it.
BenchVault *makeVault(const QString &server)
{
    static int n = 0;
    const QString db = QStringLiteral("bench_%1").arg(++n);
    if (querion::provisionLogin(server, kLogin, kPassword, false) != S_OK
        || querion::provisionVaultDatabase(server, QStringLiteral("Bench"), db, kLogin) != S_OK)
        return nullptr;
    auto *mgr = new SpMgr;
    mgr->AddRef();
    SpConnectInfo ci;
    ci.moServer = server;
    ci.moDatabase = db;
    ci.moLogin = kLogin;
    ci.moPassword = kPassword;
    ci.moVault = QStringLiteral("Bench");
    ci.moUser = QStringLiteral("Admin");
    if (mgr->mhCreate(SpDbType_Database, ci) != S_OK) {
        mgr->Release();
        return nullptr;
    }
    return new BenchVault {server, db, mgr};
}

BenchVault *openVault(const QString &server)
{
    static std::map<QString, BenchVault *> vaults;
    if (server.isEmpty())
        return nullptr;
    BenchVault *&v = vaults[server];
    if (!v)
        v = makeVault(server);
    return v;
}

QString sqliteServer()
{
    static QTemporaryDir dir;
    qputenv("QUERION_DATA_DIR", dir.path().toUtf8());
    return QStringLiteral("localhost");
}

QString sqliteFile(const BenchVault &v)
{
    return qEnvironmentVariable("QUERION_DATA_DIR") + QLatin1Char('/') + v.db + QStringLiteral(".sqlite");
}

// Saves the users in one call, timed by hand around the save alone. The
// first save fills the kept vault that the reads use; each later one writes
// into a vault database made for it and dropped afterwards (both untimed), so
// every round saves new logins into an empty users table.
void saveUsers(benchmark::State &state, const QString &server)
{
    BenchVault *kept = openVault(server);
    if (!kept) {
        state.SkipWithError("no vault database");
        return;
    }
    Lst<unsigned> rights;
    rights.AddTail(128);
    for (auto _ : state) {
        BenchVault *v = kept->saved ? makeVault(server) : kept;
        if (!v) {
            state.SkipWithError("cannot create the vault database");
            return;
        }
        Lst<SpUmUser *> list;
        for (int i = 0; i < kUsers; ++i) {
            auto *u =
                new SpUmUser(0, QStringLiteral("user%1").arg(i), QStringLiteral("User Number %1").arg(i),
                             QStringLiteral("UN"), SpStr(), rights, QStringLiteral("user%1@bench.example").arg(i));
            u->AddRef();
            list.AddTail(u);
        }
        const auto t0 = std::chrono::steady_clock::now();
        const HRESULT hr = v->mgr->mpoGetSp<SpUserMgr>()->mhSaveUsers(2, SpStr(), list);
        state.SetIterationTime(secondsSince(t0));
        while (!list.IsEmpty())
            list.RemoveHead()->Release();
        if (v != kept) {
            v->mgr->Release();
            querion::dropVaultDatabase(server, v->db);
            delete v;
        }
        if (hr != S_OK) {
            state.SkipWithError("save failed");
            return;
        }
        kept->saved = true;
    }
    state.counters["rows_per_s"] = benchmark::Counter(double(kUsers), benchmark::Counter::kIsIterationInvariantRate);
}

void readUsers(benchmark::State &state, BenchVault *v)
{
    if (!v || !v->saved) {
        state.SkipWithError("no saved users");
        return;
    }
    auto *users = v->mgr->mpoGetSp<SpUserMgr>();
    for (auto _ : state) {
        Lst<SpUmUser *> read;
        const auto t0 = std::chrono::steady_clock::now();
        const HRESULT hr = users->mhGetUsers(read, true, 0, SpStr());
        state.SetIterationTime(secondsSince(t0));
        const bool ok = hr == S_OK && read.GetCount() == kUsers + 1;
        while (!read.IsEmpty())
            read.RemoveHead()->Release();
        if (!ok) {
            state.SkipWithError("read failed");
            return;
        }
    }
    state.counters["rows_per_s"] = benchmark::Counter(double(kUsers), benchmark::Counter::kIsIterationInvariantRate);
}

// The tables a save of new users writes, each with the rows of the saved
// users: the users themselves, their settings, their system rights and the
// history rows of their creation.
const char *const kSavedTables[][2] = {
    {"users", "SELECT * FROM users WHERE login LIKE 'user%'"},
    {"user_settings", "SELECT * FROM user_settings WHERE user_id IN (SELECT id FROM users WHERE login LIKE 'user%')"},
    {"agent_system_rights",
     "SELECT * FROM agent_system_rights WHERE agent_kind = 1 AND agent_id IN"
     " (SELECT id FROM users WHERE login LIKE 'user%')"},
    {"history",
     "SELECT * FROM history WHERE object_kind = 1 AND object_id IN"
     " (SELECT id FROM users WHERE login LIKE 'user%')"}};

// The rows the data layer stored for the saved users, one file per table of
// kSavedTables written by psql from the kept vault (saved here first when no
// save has run yet; untimed). Empty when they cannot be had.
QStringList savedRows(BenchVault &kept)
{
    static QTemporaryDir dir;
    static QStringList files;
    if (!files.isEmpty())
        return files;
    if (!kept.saved) {
        Lst<unsigned> rights;
        rights.AddTail(128);
        Lst<SpUmUser *> list;
        for (int i = 0; i < kUsers; ++i) {
            auto *u =
                new SpUmUser(0, QStringLiteral("user%1").arg(i), QStringLiteral("User Number %1").arg(i),
                             QStringLiteral("UN"), SpStr(), rights, QStringLiteral("user%1@bench.example").arg(i));
            u->AddRef();
            list.AddTail(u);
        }
        const HRESULT hr = kept.mgr->mpoGetSp<SpUserMgr>()->mhSaveUsers(2, SpStr(), list);
        while (!list.IsEmpty())
            list.RemoveHead()->Release();
        if (hr != S_OK)
            return {};
        kept.saved = true;
    }
    benchsupport::ToolSession psql(QStringLiteral("psql"), psqlArgs(kept.server, kept.db), QStringLiteral("\\echo"));
    if (!psql.start())
        return {};
    QString commands;
    QStringList made;
    for (const auto &table : kSavedTables) {
        made << dir.filePath(QString::fromLatin1(table[0]));
        commands += QStringLiteral("\\copy (%1) TO '%2'\n").arg(QString::fromLatin1(table[1]), made.last());
    }
    if (psql.run(commands) < 0)
        return {};
    files = made;
    return files;
}

// The anchor of a save on PostgreSQL: psql writing the rows the save stored
// (savedRows) into an empty vault database's real tables, with their keys
// and indexes, by \copy in one transaction of one session. The vault
// database is made and psql connected before the clock starts, as the save's
// vault and connection are; both are dropped afterwards.
double psqlCopy(const QString &server, const QStringList &files)
{
    static int n = 0;
    const QString db = QStringLiteral("bench_copy_%1").arg(++n);
    if (querion::provisionVaultDatabase(server, QStringLiteral("Bench"), db, kLogin) != S_OK)
        return -1;
    double seconds = -1;
    {
        benchsupport::ToolSession psql(QStringLiteral("psql"), psqlArgs(server, db), QStringLiteral("\\echo"));
        if (psql.start()) {
            QString commands = QStringLiteral("BEGIN;\n");
            for (int i = 0; i < files.size(); ++i)
                commands +=
                    QStringLiteral("\\copy %1 FROM '%2'\n").arg(QString::fromLatin1(kSavedTables[i][0]), files[i]);
            commands += QStringLiteral("COMMIT;");
            seconds = psql.run(commands);
        }
    }
    querion::dropVaultDatabase(server, db);
    return seconds;
}

// A command-line anchor, run once per iteration.
void runTool(benchmark::State &state, const std::function<double()> &tool)
{
    for (auto _ : state) {
        const double seconds = tool();
        if (seconds < 0) {
            state.SkipWithError("the tool failed or is missing");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["rows_per_s"] = benchmark::Counter(double(kUsers), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SqliteSave(benchmark::State &state) { saveUsers(state, sqliteServer()); }
void BM_Sqlite3Insert(benchmark::State &state) { runTool(state, sqlite3Insert); }
void BM_SqliteRead(benchmark::State &state) { readUsers(state, openVault(sqliteServer())); }
void BM_Sqlite3Read(benchmark::State &state)
{
    BenchVault *v = openVault(sqliteServer());
    if (!v || !v->saved) {
        state.SkipWithError("no saved users");
        return;
    }
    runTool(state, [v] { return sqlite3Read(sqliteFile(*v)); });
}
void BM_PostgresSave(benchmark::State &state) { saveUsers(state, pgServer()); }
void BM_PsqlCopy(benchmark::State &state)
{
    const QString server = pgServer();
    BenchVault *kept = openVault(server);
    if (!kept) {
        state.SkipWithError("no PostgreSQL server");
        return;
    }
    const QStringList files = savedRows(*kept);
    if (files.isEmpty()) {
        state.SkipWithError("cannot read the saved rows");
        return;
    }
    for (auto _ : state) {
        const double seconds = psqlCopy(server, files);
        if (seconds < 0) {
            state.SkipWithError("psql failed or is missing");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["rows_per_s"] = benchmark::Counter(double(kUsers), benchmark::Counter::kIsIterationInvariantRate);
}
void BM_PostgresRead(benchmark::State &state) { readUsers(state, openVault(pgServer())); }

// Each anchor next to the code measured against it.
BENCHMARK(BM_Sqlite3Insert)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteSave)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite3Read)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteRead)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PsqlCopy)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostgresSave)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostgresRead)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    const int code = benchsupport::runAlternating(argc, argv,
                                                  {{"BM_Sqlite3Insert", "BM_SqliteSave", 0},
                                                   {"BM_Sqlite3Read", "BM_SqliteRead", 3.0},
                                                   {"BM_PsqlCopy", "BM_PostgresSave", 5.0},
                                                   {"BM_Sqlite3Read", "BM_PostgresRead", 0}});
    return code;
}
