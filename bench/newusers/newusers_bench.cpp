// Creates 1,000 new users in one save, as "New User..." saves what the
// add-users dialog built (each record made from a new-user row: default
// blocking warnings, automatic group memberships, its language setting),
// through the save job on SQLite and on PostgreSQL (a private server started
// here, or the one named by QUERION_BENCH_PG="postgresql://host:port"). In
// the same run the command-line tools write the same rows into the same
// users table: sqlite3 with one INSERT per row in one transaction, psql
// with \copy, each into a database of its own made for it. The aim: within
// 5x of the tool. Each round runs each save in turn with its tool.

#include "modules/users/newuser.h"
#include "modules/users/savelogic.h"
#include "modules/users/ugitem.h"

#include "outside/alertpane/prompter.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/pgserver.h"

#include "platform/hresult_codes.h"

#include "bench/benchsupport.h"
#include "bench/benchvault.h"
#include "bench/querion/toolsession.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>

namespace {

constexpr int kUsers = 1000;
const QString kLogin = QStringLiteral("bench_owner");
const QString kPassword = QStringLiteral("bench-password");

using benchsupport::secondsSince;

// The tool's rows: ids far above the saved users', logins of their own.
QString toolLogin(int i) { return QStringLiteral("tool%1").arg(i); }

QByteArray toolInserts()
{
    QByteArray out = "BEGIN;\n";
    for (int i = 0; i < kUsers; ++i)
        out += QStringLiteral("INSERT INTO users (id, login, login_key, active, full_name, initials, email, "
                              "user_type) VALUES (%1, '%2', '%2', 1, 'Tool User %3', 'TU', '%2@bench.example', 1);\n")
                   .arg(1000000 + i)
                   .arg(toolLogin(i))
                   .arg(i)
                   .toUtf8();
    out += "COMMIT;\n";
    return out;
}

QByteArray toolCsv()
{
    QByteArray out;
    for (int i = 0; i < kUsers; ++i)
        out += QStringLiteral("%1,%2,%2,1,Tool User %3,TU,%2@bench.example,1\n")
                   .arg(1000000 + i)
                   .arg(toolLogin(i))
                   .arg(i)
                   .toUtf8();
    return out;
}

QString pgServer() { return benchsupport::benchPgServer(); }

void runNewUsers(benchmark::State &state, const QString &server, const QString &db)
{
    if (server.isEmpty()) {
        state.SkipWithError("no PostgreSQL server");
        return;
    }
    RefPtr<VaultInfo> vault = benchsupport::openBenchVault(qEnvironmentVariable("QUERION_DATA_DIR"), server, db);
    if (!vault) {
        state.SkipWithError("cannot create or open the vault");
        return;
    }
    SpUserMgr *users = vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>();
    // One group that takes new users automatically, as vaults often have.
    {
        RefPtr<SpUmUserGroup> group(new SpUmUserGroup(0, QStringLiteral("Everyone"), Lst<unsigned>(), SpStr(), true));
        group->mvSetModifiedFlag(SpUmObj::New);
        Lst<SpUmUserGroup *> list;
        list.AddTail(group.get());
        if (users->mhSaveGroups(2, list) != S_OK) {
            state.SkipWithError("cannot save the group");
            return;
        }
    }
    static int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QString domain = QStringLiteral("bench.example");
        QList<UgItem *> rows;
        for (int i = 0; i < kUsers; ++i) {
            RefPtr<NewUser> row(new NewUser(&domain, QStringLiteral("user%1_%2").arg(round).arg(i), nullptr));
            row->m_userType = 1;
            row->mbSetFullName(QStringLiteral("User Number %1").arg(i));
            row->mvSetEmail(QStringLiteral("user%1_%2@bench.example").arg(round).arg(i));
            rows.append(row->mpoCreateUser(nullptr, vault.get()));
        }
        ++round;
        Lst<SpUmUser *> list;
        for (UgItem *row : rows)
            list.AddTail(row->mpoGetUser().get());
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        SaveUsersWaitLogic save(vault.get(), users, 2, QStringLiteral("en"), list, 0, false, QString(), false);
        const HRESULT hr = ghRunWaitLogic(&save, vault.get(), nullptr);
        state.SetIterationTime(secondsSince(start));
        state.PauseTiming();
        for (UgItem *row : rows)
            row->Release();
        state.ResumeTiming();
        if (hr != S_OK) {
            state.SkipWithError("save failed");
            return;
        }
    }
    vault = nullptr;
    querion::dropVaultDatabase(server, db);
}

// The tool's rows written into a fresh vault database for each iteration,
// the tool's work alone, as our save works through a vault already open:
// for sqlite3 the same program started the same way on the same database
// with a query that reads no row is taken off (benchsupport::timeToolWork;
// it runs first and writes nothing); psql is kept open as one session.
void runToolInserts(benchmark::State &state, const QString &server)
{
    if (server.isEmpty()) {
        state.SkipWithError("no PostgreSQL server");
        return;
    }
    if (querion::provisionLogin(server, kLogin, kPassword, false) != S_OK) {
        state.SkipWithError("cannot create the login");
        return;
    }
    const bool postgres = server.startsWith(QStringLiteral("postgresql://"));
    QTemporaryDir scratch;
    QFile csv(scratch.filePath(QStringLiteral("users.csv")));
    if (!csv.open(QIODevice::WriteOnly) || csv.write(toolCsv()) < 0) {
        state.SkipWithError("cannot write the rows");
        return;
    }
    csv.close();
    const QByteArray inserts = toolInserts();
    static int n = 0;
    for (auto _ : state) {
        const QString db = QStringLiteral("newusers_tool_%1").arg(++n);
        if (querion::provisionVaultDatabase(server, QStringLiteral("Bench"), db, kLogin) != S_OK) {
            state.SkipWithError("cannot create the database");
            return;
        }
        double tool = -1;
        if (!postgres) {
            const QString file =
                qEnvironmentVariable("QUERION_DATA_DIR") + QLatin1Char('/') + db + QStringLiteral(".sqlite");
            tool = benchsupport::timeToolWork(QStringLiteral("sqlite3"), {{file}, inserts},
                                              {{file}, QByteArrayLiteral("SELECT * FROM users LIMIT 0;\n")});
        } else {
            // psql kept open on the fresh database as one session: \copy
            // cannot write the same rows twice in one start, so the tool's
            // work is timed around the command, its start and connection
            // before the clock as our save's are.
            const QStringList hostPort = server.mid(int(qstrlen("postgresql://"))).split(QLatin1Char(':'));
            benchsupport::ToolSession psql(QStringLiteral("psql"),
                                           {QStringLiteral("-h"), hostPort.value(0), QStringLiteral("-p"),
                                            hostPort.value(1, QStringLiteral("5432")), QStringLiteral("-d"), db,
                                            QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                            QStringLiteral("-q"), QStringLiteral("-X")},
                                           QStringLiteral("\\echo"));
            if (psql.start())
                tool = psql.run(QStringLiteral("\\copy users (id, login, login_key, active, full_name, initials, "
                                               "email, user_type) FROM '%1' WITH (FORMAT csv)")
                                    .arg(csv.fileName()));
        }
        querion::dropVaultDatabase(server, db);
        if (tool < 0) {
            state.SkipWithError("the tool failed");
            return;
        }
        state.SetIterationTime(tool);
    }
}

void useSqliteFolder()
{
    static QTemporaryDir dir;
    qputenv("QUERION_DATA_DIR", dir.path().toUtf8());
}

void BM_Sqlite3Inserts(benchmark::State &state)
{
    useSqliteFolder();
    runToolInserts(state, QStringLiteral("localhost"));
}

void BM_NewUsersSqlite(benchmark::State &state)
{
    useSqliteFolder();
    static int n = 0;
    runNewUsers(state, QStringLiteral("localhost"), QStringLiteral("newusers_%1").arg(++n));
}

void BM_PsqlCopy(benchmark::State &state) { runToolInserts(state, pgServer()); }

void BM_NewUsersPostgres(benchmark::State &state)
{
    static int n = 0;
    runNewUsers(state, pgServer(), QStringLiteral("newusers_%1").arg(++n));
}

BENCHMARK(BM_Sqlite3Inserts)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_NewUsersSqlite)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PsqlCopy)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_NewUsersPostgres)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    alertpane::prompter().setUnattended();
    const int code = benchsupport::runAlternating(
        argc, argv, {{"BM_Sqlite3Inserts", "BM_NewUsersSqlite", 5.0}, {"BM_PsqlCopy", "BM_NewUsersPostgres", 5.0}});
    return code;
}
