// Vault creation: one full creation run (database, setup script, default
// data, catalogue, archive-server vault, first administrator, set-up and
// tree node) against loading the same setup script and default rows with the
// database's command-line client: "sqlite3 FILE < script" for the embedded
// backend and "psql -f script" for PostgreSQL (a private server on loopback;
// the PostgreSQL pair is skipped when the server cannot start).

#include "modules/vaultcreation/createvaultlogic.h"

#include "admin/servertree/fvmanager.h"
#include "admin/servertree/servernode.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/db.h"
#include "outside/querion/provision.h"
#include "outside/querion/schema.h"
#include "outside/querion/setupdata.h"
#include "outside/vaultkeeper/vkstate.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/iservernode.h"
#include "testsupport/pgserver.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"

#include "bench/benchsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

using namespace treetest;

namespace {

// The login that the creation runs rely on: World::start makes it on the embedded backend and
// hands it to the archive server's state, and main makes it again on the PostgreSQL server when
// one runs. Both must happen before the first createVault.
const QString kCreator = QStringLiteral("bench_creator");
const QString kCreatorPassword = QStringLiteral("bench-pw");

// Drops all progress output and never reports a cancel, so a creation run goes through to its end
// with nobody watching.
class NullCallback : public ProgressCallback
{
public:
    void mvSetRange(int, int) override {}
    void mvStep(int) override {}
    void mvSetText(const QString &) override {}
    bool mbIsCancelled() override { return false; }
    void mvDisableCancel() override {}
};

// The tree fixture outside a test: archive server, server tree and module host.
class World : public TreeWorld
{
public:
    // Needed only so that the fixture can be made as a plain object; no test runner calls it.
    void TestBody() override {}
    // Does by hand what a test runner would do, the suite's set-up before the object's. The chain
    // then stops at the first step that fails, and the result is false.
    bool start(const QString &dbServer)
    {
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
        host->setupResult = S_OK;
        // The closing slash matters: file names are appended straight to this text, here and in
        // createVault.
        install = hs::test::freshDir(QStringLiteral("install")) + QLatin1Char('/');
        return querion::provisionLogin(dbServer, kCreator, kCreatorPassword, true) == S_OK
            && daemon.state().setServerTexts(kCreator, kCreatorPassword, QStringLiteral("admin-pw")) == S_OK
            && querion::writeVaultSetupData(install + QStringLiteral("Empty.SQL"), install + QStringLiteral("data"),
                                            {QStringLiteral("GB")})
            == S_OK;
    }
    void stop() { TreeWorld::TearDown(); }
    ServerNode *serverNode()
    {
        // Made on first use and then kept, so all runs work on one server node. A null result is
        // not remembered as a failure; the next call tries again.
        if (!m_server)
            m_server = loopbackWithVaults(alertpane::prompter());
        return m_server;
    }
    QString install;

private:
    ServerNode *m_server = nullptr;
};

World *g_world = nullptr;
// Stays null when the server cannot start; both PostgreSQL benchmarks test it before doing
// anything else.
querion::test::PgServer *g_pg = nullptr;
// One counter for vault names, sqlite3 files and psql databases. It only grows, so no name comes
// up twice however often a benchmark is repeated: a creation run that finds 4 makes Bench5 in
// BenchDb5, and a sqlite3 run after it writes db6.sqlite.
int g_counter = 0;

// An empty server text means the embedded backend. The server check has to pass before the
// progress steps start; the outcome is then read from the logic object.
HRESULT createVault(const QString &dbServer)
{
    const QString n = QString::number(++g_counter);
    CreateVaultLogic logic(hs::serverNodeInterface(g_world->serverNode()), RefPtr<IFVManager>(new FVManager));
    logic.m_vaultName = QStringLiteral("Bench") + n;
    logic.m_databaseName = QStringLiteral("BenchDb") + n;
    logic.m_archiveFolder = QStringLiteral("<local>\\Archives");
    logic.m_installFolder = g_world->install;
    logic.m_sharedDataFolder = g_world->install + QStringLiteral("data/");
    logic.m_setup.secondText = QStringLiteral("GB");
    if (!gbCheckDatabaseServer(logic, dbServer, {}))
        return E_FAIL;
    logic.mvProgressInit();
    NullCallback cb;
    logic.mvProgressRun(cb);
    return logic.mhGetLastResult();
}

// Takes the vault node of the last run off the tree again (with it the
// vault's archive-server login), so that runs do not pile up connections.
void dropLastNode()
{
    // Finds the node by the counter's present value, so it must be called before anything else
    // raises the counter. A run that left no node makes this a no-op.
    IServerNode *node = hs::serverNodeInterface(g_world->serverNode());
    if (AdminNode *vault = node->mpoFindVault(QStringLiteral("Bench") + QString::number(g_counter)))
        node->mvRemoveVault(vault);
}

// The setup script and the default rows (those of a fresh schema, as the
// default-data files hold them) as one SQL file for a command-line client.
QString clientScript()
{
    // join puts nothing after the last statement, hence the extra semicolon: A and B become "A;",
    // "B;", "BEGIN;". The single transaction spares the client a commit for each inserted row.
    QString sql = querion::vaultSchemaStatements().join(QStringLiteral(";\n")) + QStringLiteral(";\nBEGIN;\n");
    querion::Location loc;
    loc.dataFolder = hs::test::freshDir(QStringLiteral("defaults"));
    // The rows are read back from a newly installed scratch database. If that cannot be made, the
    // script is empty.
    std::unique_ptr<querion::Db> db;
    if (FAILED(querion::openDatabase(loc, QStringLiteral("Defaults"), true, db))
        || FAILED(querion::installVaultSchema(*db)))
        return QString();
    for (const querion::DefaultDataTable &t : querion::defaultDataTables()) {
        querion::Rows rows;
        // The inserts name no columns, so they depend on SELECT * giving the columns in the order
        // the schema declares them.
        const QByteArray select = QByteArray("SELECT * FROM ") + t.table;
        db->exec(select.constData(), {}, &rows);
        for (const querion::Row &row : rows) {
            QStringList values;
            for (const QVariant &v : row) {
                QString text = v.toString();
                // Null goes out as a bare NULL and every other value as a quoted text, numbers
                // too, leaving the conversion to the column's type. Quotes are doubled: O'Neil
                // becomes 'O''Neil', and 5 becomes '5'.
                values << (v.isNull() ? QStringLiteral("NULL")
                                      : QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("''"))
                                   + QLatin1Char('\''));
            }
            // Both texts go into one arg call, which replaces in a single pass; with chained calls
            // a "%2" inside a value could be taken for a placeholder.
            sql += QStringLiteral("INSERT INTO %1 VALUES (%2);\n")
                       .arg(QLatin1String(t.table), values.join(QLatin1Char(',')));
        }
    }
    return sql + QStringLiteral("COMMIT;\n");
}

QString writeClientScript()
{
    const QString path = hs::test::freshDir(QStringLiteral("client")) + QStringLiteral("/setup.sql");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(clientScript().toUtf8());
    return path;
}

void BM_CreationRun_Sqlite(benchmark::State &state)
{
    for (auto _ : state) {
        if (createVault(QString()) != S_OK)
            state.SkipWithError("the creation run failed");
        // Taking the node away is housekeeping between runs and stays out of the measured time.
        state.PauseTiming();
        dropLastNode();
        state.ResumeTiming();
    }
}

void BM_Sqlite3Client(benchmark::State &state)
{
    const QString script = writeClientScript();
    const QString dir = hs::test::freshDir(QStringLiteral("sqlite3"));
    for (auto _ : state) {
        QProcess p;
        p.setStandardInputFile(script);
        p.start(QStringLiteral("sqlite3"), {dir + QStringLiteral("/db%1.sqlite").arg(++g_counter)});
        // Both tests are needed: a program that never started or ran past 60 seconds shows in
        // waitForFinished, a rejected script in the exit code.
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            // Static, so that the text behind the bare pointer outlives this block.
            static std::string why;
            why = "sqlite3 failed: " + p.readAllStandardError().left(300).toStdString();
            state.SkipWithError(why.c_str());
        }
    }
}

void BM_CreationRun_Postgres(benchmark::State &state)
{
    if (!g_pg) {
        state.SkipWithError("no PostgreSQL server");
        return;
    }
    for (auto _ : state) {
        if (createVault(g_pg->serverText()) != S_OK)
            state.SkipWithError("the creation run failed");
        state.PauseTiming();
        dropLastNode();
        state.ResumeTiming();
    }
}

void BM_PsqlFile(benchmark::State &state)
{
    if (!g_pg) {
        state.SkipWithError("no PostgreSQL server");
        return;
    }
    const QString script = writeClientScript();
    // Shared by both psql starts. Without ON_ERROR_STOP psql would carry on after a failed
    // statement and still exit with 0, hiding the failure from the check below.
    const QStringList conn = {QStringLiteral("-h"),
                              QStringLiteral("127.0.0.1"),
                              QStringLiteral("-p"),
                              QString::number(g_pg->port()),
                              QStringLiteral("-q"),
                              QStringLiteral("-v"),
                              QStringLiteral("ON_ERROR_STOP=1")};
    for (auto _ : state) {
        // All lower case, because PostgreSQL folds the unquoted name in CREATE DATABASE while -d
        // takes it literally.
        const QString db = QStringLiteral("psqldb%1").arg(++g_counter);
        QProcess p;
        // Like the creation run, the client's time includes making the database.
        p.start(QStringLiteral("psql"),
                conn
                    + QStringList {QStringLiteral("-d"), QStringLiteral("postgres"), QStringLiteral("-c"),
                                   QStringLiteral("CREATE DATABASE ") + db});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            state.SkipWithError("psql could not create the database");
            return;
        }
        p.start(QStringLiteral("psql"), conn + QStringList {QStringLiteral("-d"), db, QStringLiteral("-f"), script});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            static std::string why;
            why = "psql -f failed: " + p.readAllStandardError().left(300).toStdString();
            state.SkipWithError(why.c_str());
        }
    }
}

} // namespace

// main pairs the benchmarks by these function names as strings, so a renamed function must be
// changed there too.
BENCHMARK(BM_CreationRun_Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite3Client)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreationRun_Postgres)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PsqlFile)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    hs::test::isolateEnvironment();
    // Must be set before QApplication is constructed, which picks the platform plugin; a value
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The server login of the tree goes through the scripted login dialog.
    alertpane::ScriptedScope scripted;
    World world;
    g_world = &world;
    QString error;
    auto *pg = new querion::test::PgServer;
    if (pg->start(error))
        g_pg = pg;
    else
        delete pg;
    // The start covers the embedded backend; the login on PostgreSQL is made only if that server
    // runs.
    if (!world.start(QString())
        || (g_pg && querion::provisionLogin(g_pg->serverText(), kCreator, kCreatorPassword, true) != S_OK))
        return 1;
    // Makes the server node now, so that no timed run pays for it.
    if (!world.serverNode())
        return 1;
    // Each round runs each creation in turn with its command-line client.
    const int code = benchsupport::runAlternating(
        argc, argv, {{"BM_Sqlite3Client", "BM_CreationRun_Sqlite"}, {"BM_PsqlFile", "BM_CreationRun_Postgres"}});
    // The tree is taken down while the PostgreSQL server still runs, and the server goes last.
    world.stop();
    delete g_pg;
    return code;
}
