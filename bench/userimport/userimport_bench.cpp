// Imports 10,000 users from an export file (.vxp bytes written and read
// back) into a PostgreSQL vault through the shell's import walk and the
// users module's item type, as a drop on the vault does: each user is looked
// up, checked with the archive server (one in this process on loopback) and
// saved. In the same run psql \copy writes the same number of rows into the
// same users table of a database made for it. The aim: within 5x of psql
// \copy. Each round runs the import in turn with psql.

#include "modules/users/itemtypes.h"
#include "modules/users/userexport.h"

#include "admin/exportfile/objectfileimp.h"
#include "admin/exportfile/vxpformat.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/vaultkeeper/vkclient.h"
#include "outside/vaultkeeper/vkdaemon.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "outside/vaultkeeper/vkstate.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/pgserver.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"

#include "bench/benchsupport.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>

namespace {

constexpr int kUsers = 10000;
const QString kVault = QStringLiteral("Bench");
const QString kLogin = QStringLiteral("bench_owner");
const QString kPassword = QStringLiteral("bench-password");
const QString kAdminPassword = QStringLiteral("admin-pw");

querion::test::PgServer *g_pg = nullptr;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

// The export file: kUsers users with round-specific logins.
QByteArray exportFile(int round, const ObjectFileTypeTable &types)
{
    ObjectFileImp file;
    QList<ObjectFileItem *> items;
    for (int i = 0; i < kUsers; ++i) {
        const QString login = QStringLiteral("user%1_%2").arg(round).arg(i);
        SpUmUser user(0, login, QStringLiteral("User Number %1").arg(i), QStringLiteral("UN"), QString(),
                      Lst<unsigned>(), QString(login + QStringLiteral("@bench.example")), true);
        auto *item = new ObjectFileItem;
        item->AddRef();
        item->m_kind = 0;
        item->m_name = login;
        item->m_data = peoplex::goWriteUserBlock(user, peoplex::MenuList(), QString(), QByteArray(), 1);
        items.append(item);
    }
    file.mvAddItems(items, types, nullptr, ofaSkipDependencies);
    for (ObjectFileItem *item : items)
        item->Release();
    return VxpWriter::toBytes(file, false);
}

double psqlCopy(const QString &server, const QString &db)
{
    const QString psql = QStandardPaths::findExecutable(QStringLiteral("psql"));
    if (psql.isEmpty() || !server.startsWith(QStringLiteral("postgresql://")))
        return -1;
    QByteArray csv;
    for (int i = 0; i < kUsers; ++i)
        csv += QStringLiteral("%1,tool%2,tool%2,1,Tool User %2,TU,tool%2@bench.example,1\n")
                   .arg(5000000 + i)
                   .arg(i)
                   .toUtf8();
    QTemporaryDir scratch;
    QFile file(scratch.filePath(QStringLiteral("users.csv")));
    if (!file.open(QIODevice::WriteOnly) || file.write(csv) < 0)
        return -1;
    file.close();
    const QStringList hostPort = server.mid(int(qstrlen("postgresql://"))).split(QLatin1Char(':'));
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    const auto start = std::chrono::steady_clock::now();
    process.start(psql,
                  {QStringLiteral("-h"), hostPort.value(0), QStringLiteral("-p"),
                   hostPort.value(1, QStringLiteral("5432")), QStringLiteral("-d"), db, QStringLiteral("-v"),
                   QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-q"), QStringLiteral("-c"),
                   QStringLiteral("\\copy users (id, login, login_key, active, full_name, initials, email, "
                                  "user_type) FROM '%1' WITH (FORMAT csv)")
                       .arg(file.fileName())});
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        return -1;
    return secondsSince(start);
}

void BM_ImportUsersPostgres(benchmark::State &state)
{
    const QString server = pgServer();
    if (server.isEmpty()) {
        state.SkipWithError("no PostgreSQL server");
        return;
    }
    const QString db = QStringLiteral("userimport_bench");
    querion::dropVaultDatabase(server, db);
    if (querion::provisionLogin(server, kLogin, kPassword, false) != S_OK
        || querion::provisionVaultDatabase(server, kVault, db, kLogin) != S_OK) {
        state.SkipWithError("cannot create the database");
        return;
    }

    // The archive server of the vault, in this process on loopback.
    QTemporaryDir serverDir;
    vk::setHashIterations(1000);
    vk::registerClientClasses();
    vk::ClientOptions::instance().useLocalSocket = false;
    vk::DaemonConfig config;
    config.dataDir = serverDir.path();
    config.port = 0;
    config.discovery = false;
    config.socketPath = QStringLiteral("-");
    config.logRequests = false;
    vk::Daemon daemon;
    QString error;
    if (!daemon.start(config, &error)) {
        state.SkipWithError("cannot start the archive server");
        return;
    }
    vk::ServerState &serverState = daemon.state();
    serverState.addVault(QStringLiteral("<local>\\Archives\\Bench"),
                         {QStringLiteral("Server"), QStringLiteral("SQLDbName"), QStringLiteral("DbName"),
                          QStringLiteral("VaultID"), QStringLiteral("Description")},
                         {QString(), db, db, QStringLiteral("1B2C3D4E-5F60-4718-9A0B-C1D2E3F40516"), kVault});
    serverState.setSqlLogin(kVault, kLogin, kPassword);
    serverState.setLogin(kVault, QStringLiteral("Admin"), kAdminPassword, 0);

    RefPtr<VaultInfo> vault(new VaultInfo);
    vault->m_vaultName = kVault;
    vault->m_archiveServer = QStringLiteral("127.0.0.1");
    vault->m_archivePort = daemon.port();
    vault->m_userId = 2;
    vault->m_rights.AddTail(1);
    for (int i = 0; i < 2; ++i) {
        auto *mgr = new SpMgr;
        mgr->AddRef();
        SpConnectInfo ci;
        ci.moServer = server;
        ci.moDatabase = db;
        ci.moLogin = kLogin;
        ci.moPassword = kPassword;
        ci.moVault = kVault;
        ci.moUser = QStringLiteral("Admin");
        if (mgr->mhCreate(SpDbType_Database, ci) != S_OK) {
            mgr->Release();
            state.SkipWithError("cannot connect");
            return;
        }
        vault->mvSetSpMgr(i, mgr);
    }
    {
        ComPtr<IUnknown> unknown;
        ComPtr<IFVLogin> login;
        BStr sqlLogin, sqlPassword;
        if (FAILED(CoCreateInstance(kClsidFVLogin, nullptr, CLSCTX_ALL, IUnknown::iid, unknown.putVoid()))
            || FAILED(OleRun(unknown.get())) || FAILED(unknown.as(login)) || !login
            || FAILED(login->LoginByName(vault->m_archiveServer, std::uint16_t(vault->m_archivePort), kVault,
                                         QStringLiteral("Admin"), kAdminPassword, &sqlLogin, &sqlPassword))) {
            state.SkipWithError("cannot log in to the archive server");
            return;
        }
        vault->m_dbLoginName = sqlLogin.toString();
        vault->m_dbLoginPassword = sqlPassword.toString();
        vault->mvSetArchiveLogin<IFVLogin>(login.detach());
    }

    RefPtr<ObjectFileItemTypeImp> type(new ObjectFileItemTypeImp);
    ObjectFileTypeTable types;
    types.insert(0, type.get());
    types.insert(1, type.get());
    static int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray bytes = exportFile(round++, types);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        ObjectFileImp file;
        VxpReader::read(file, bytes, types, false);
        int options = 0;
        const HRESULT hr = file.mhImportToVault(vault.get(), &options, nullptr);
        state.SetIterationTime(secondsSince(start));
        if (FAILED(hr)) {
            state.SkipWithError("import failed");
            return;
        }
    }
    long count = 0;
    vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>()->mhGetUsersCount(count, true);
    state.counters["users_in_vault"] = double(count);
    vault = nullptr;
    daemon.stop();
    querion::dropVaultDatabase(server, db);
}

BENCHMARK(BM_ImportUsersPostgres)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// psql \copy of as many rows into the users table of a fresh vault database.
void BM_PsqlCopy(benchmark::State &state)
{
    const QString server = pgServer();
    if (server.isEmpty()) {
        state.SkipWithError("no PostgreSQL server");
        return;
    }
    if (querion::provisionLogin(server, kLogin, kPassword, false) != S_OK) {
        state.SkipWithError("cannot create the login");
        return;
    }
    const QString db = QStringLiteral("userimport_tool");
    for (auto _ : state) {
        querion::dropVaultDatabase(server, db);
        if (querion::provisionVaultDatabase(server, kVault, db, kLogin) != S_OK) {
            state.SkipWithError("cannot create the database");
            return;
        }
        const double tool = psqlCopy(server, db);
        querion::dropVaultDatabase(server, db);
        if (tool < 0) {
            state.SkipWithError("psql failed");
            return;
        }
        state.SetIterationTime(tool);
    }
}
BENCHMARK(BM_PsqlCopy)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    alertpane::prompter().setUnattended();
    const int code = benchsupport::runAlternating(argc, argv, {{"BM_PsqlCopy", "BM_ImportUsersPostgres", 5.0}});
    delete g_pg;
    return code;
}
