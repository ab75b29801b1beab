// Saves 100,000 users through SpUserMgr in one call and reads them all back,
// on SQLite and on PostgreSQL (a private server started here, or the one
// named by QUERION_BENCH_PG="postgresql://host:port"). Reports rows per second
// beside the command-line tools on the same data in the same run: the sqlite3
// shell reading the users table ("select * from users") and running one
// INSERT per row in one transaction, and psql loading the same rows with
// \copy. The aims: reading within 3x of sqlite3, saving on PostgreSQL within
// 5x of psql's \copy.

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

#include <chrono>

namespace {

constexpr int kUsers = 100000;
const QString kLogin = QStringLiteral("bench_owner");
const QString kPassword = QStringLiteral("bench-password");

querion::test::PgServer *g_pg = nullptr;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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

// The users of the benchmark as CSV rows and as INSERT statements.
QByteArray usersCsv()
{
    QByteArray out;
    for (int i = 0; i < kUsers; ++i)
        out += QStringLiteral("user%1,User Number %1,UN,user%1@bench.example\n").arg(i).toUtf8();
    return out;
}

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

void reportRate(benchmark::State &state, const char *name, double seconds)
{
    if (seconds > 0)
        state.counters[name] = benchmark::Counter(double(kUsers) / seconds);
}

// The command-line tools on the same data: the vault database's users table
// read by sqlite3, and the same rows written by sqlite3 and by psql \copy.
void runToolBaselines(benchmark::State &state, const QString &server, const QString &db)
{
    if (!server.startsWith(QStringLiteral("postgresql://"))) {
        const QString file =
            qEnvironmentVariable("QUERION_DATA_DIR") + QLatin1Char('/') + db + QStringLiteral(".sqlite");
        reportRate(state, "sqlite3_read_rows_per_s",
                   timeTool(QStringLiteral("sqlite3"), {file, QStringLiteral("select * from users")}));
        QTemporaryDir scratch;
        reportRate(
            state, "sqlite3_insert_rows_per_s",
            timeTool(QStringLiteral("sqlite3"), {scratch.filePath(QStringLiteral("copy.sqlite"))}, usersInserts()));
        return;
    }
    const QStringList hostPort = server.mid(int(qstrlen("postgresql://"))).split(QLatin1Char(':'));
    // psql connects as the data layer does: with libpq's own settings (the
    // service role in PGUSER and the like), not as the vault login, which
    // exists only in the data layer's catalogue.
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QStringList connect = {QStringLiteral("-h"), hostPort.value(0),
                                 QStringLiteral("-p"), hostPort.value(1, QStringLiteral("5432")),
                                 QStringLiteral("-d"), db,
                                 QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                 QStringLiteral("-q")};
    if (timeTool(
            QStringLiteral("psql"),
            connect
                + QStringList {QStringLiteral("-c"),
                               QStringLiteral(
                                   "CREATE TABLE bench_copy (login TEXT, full_name TEXT, initials TEXT, email TEXT)")},
            QByteArray(), env)
        < 0)
        return;
    QTemporaryDir scratch;
    QFile csv(scratch.filePath(QStringLiteral("users.csv")));
    if (!csv.open(QIODevice::WriteOnly) || csv.write(usersCsv()) < 0)
        return;
    csv.close();
    reportRate(
        state, "psql_copy_rows_per_s",
        timeTool(
            QStringLiteral("psql"),
            connect
                + QStringList {QStringLiteral("-c"),
                               QStringLiteral("\\copy bench_copy FROM '%1' WITH (FORMAT csv)").arg(csv.fileName())},
            QByteArray(), env));
}

QString pgServer()
{
    const QString env = qEnvironmentVariable("QUERION_BENCH_PG");
    if (!env.isEmpty())
        return env;
    if (!g_pg) {
        g_pg = new querion::test::PgServer;
        QString error;
        if (!g_pg->start(error)) {
            delete g_pg;
            g_pg = nullptr;
            return QString();
        }
    }
    return g_pg->serverText();
}

void runUsers(benchmark::State &state, const QString &server)
{
    if (server.isEmpty()) {
        state.SkipWithError("no PostgreSQL server");
        return;
    }
    static int n = 0;
    const QString db = QStringLiteral("bench_%1").arg(++n);
    if (querion::provisionLogin(server, kLogin, kPassword, false) != S_OK
        || querion::provisionVaultDatabase(server, QStringLiteral("Bench"), db, kLogin) != S_OK) {
        state.SkipWithError("cannot create the database");
        return;
    }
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
        state.SkipWithError("cannot connect");
        mgr->Release();
        return;
    }
    auto *users = mgr->mpoGetSp<SpUserMgr>();
    Lst<unsigned> rights;
    rights.AddTail(128);
    double saveSeconds = 0, readSeconds = 0;
    for (auto _ : state) {
        Lst<SpUmUser *> list;
        for (int i = 0; i < kUsers; ++i) {
            auto *u =
                new SpUmUser(0, QStringLiteral("user%1").arg(i), QStringLiteral("User Number %1").arg(i),
                             QStringLiteral("UN"), SpStr(), rights, QStringLiteral("user%1@bench.example").arg(i));
            u->AddRef();
            list.AddTail(u);
        }
        auto t0 = std::chrono::steady_clock::now();
        const HRESULT hr = users->mhSaveUsers(2, SpStr(), list);
        auto t1 = std::chrono::steady_clock::now();
        while (!list.IsEmpty())
            list.RemoveHead()->Release();
        if (hr != S_OK) {
            state.SkipWithError("save failed");
            break;
        }
        Lst<SpUmUser *> read;
        auto t2 = std::chrono::steady_clock::now();
        const HRESULT hr2 = users->mhGetUsers(read, true, 0, SpStr());
        auto t3 = std::chrono::steady_clock::now();
        if (hr2 != S_OK || read.GetCount() != kUsers + 1)
            state.SkipWithError("read failed");
        while (!read.IsEmpty())
            read.RemoveHead()->Release();
        saveSeconds += std::chrono::duration<double>(t1 - t0).count();
        readSeconds += std::chrono::duration<double>(t3 - t2).count();
    }
    mgr->Release();
    runToolBaselines(state, server, db);
    querion::dropVaultDatabase(server, db);
    state.counters["saved_rows_per_s"] = benchmark::Counter(double(kUsers) * double(state.iterations()) / saveSeconds);
    state.counters["read_rows_per_s"] = benchmark::Counter(double(kUsers) * double(state.iterations()) / readSeconds);
}

void BM_UsersSqlite(benchmark::State &state)
{
    static QTemporaryDir dir;
    qputenv("QUERION_DATA_DIR", dir.path().toUtf8());
    runUsers(state, QStringLiteral("localhost"));
}

void BM_UsersPostgres(benchmark::State &state) { runUsers(state, pgServer()); }

BENCHMARK(BM_UsersSqlite)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_UsersPostgres)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_pg;
    return 0;
}
