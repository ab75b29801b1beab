// Saves 100,000 users through SpUserMgr in one call and reads them all back,
// on SQLite and on PostgreSQL (a private server started here, or the one
// named by QUERION_BENCH_PG="postgresql://host:port"). Reports rows per second.

#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/querion/tests/pgserver.h"

#include "platform/hresult_codes.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

namespace {

constexpr int kUsers = 100000;
const QString kLogin = QStringLiteral("bench_owner");
const QString kPassword = QStringLiteral("bench-password");

querion::test::PgServer *g_pg = nullptr;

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
    if (querion::provisionLogin(server, kLogin, kPassword, false) != S_OK ||
        querion::provisionVaultDatabase(server, QStringLiteral("Bench"), db, kLogin) != S_OK) {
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
            auto *u = new SpUmUser(0, QStringLiteral("user%1").arg(i), QStringLiteral("User Number %1").arg(i),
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

void BM_UsersPostgres(benchmark::State &state)
{
    runUsers(state, pgServer());
}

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
