// Export and import at scale, on SQLite and on PostgreSQL (a private server
// started here, or the one named by QUERION_BENCH_PG="postgresql://host:port"):
// a vault seeded through the data layer with 10,000 users and 10,000 groups
// is exported through the users module as the program exports it (the Users
// and the Groups nodes' export into the export-file data, saved as a .vxp
// file), and the file is imported into an empty vault through the program's
// import of export files ("Import..." over the file, each user checked with
// the archive server, one in this process on loopback).
//
// The anchors write the rows the import stored (the users, their settings
// and menu layouts, the groups, their rights and the history of both) into
// an empty vault's own tables and indexes in one transaction of one session:
// psql \copy on PostgreSQL, sqlite3 .import on SQLite, with the data layer's
// journal mode and synchronous setting. The tool is started and connected
// before the clock starts, as the vaults' connections are. The aim: export
// and import each within 3x of the anchor. Each step checks its own result:
// the objects in the file, the users and groups in the second vault, the
// rows the tool wrote. The peak memory is printed at the end.

#include "bench/benchsupport.h"
#include "bench/benchvault.h"
#include "bench/querion/toolsession.h"
#include "bench/userimport/importvault.h"

#include "modules/users/itemtypes.h"
#include "modules/users/nodes.h"

#include "admin/exportfile/exportfiledata.h"
#include "admin/exportfile/vaultimport.h"
#include "admin/exportfile/vxpformat.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spumrecords.h"
#include "outside/querion/spuser.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/pgserver.h"

#include "platform/hresult_codes.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <functional>

#include <sys/resource.h>

namespace {

constexpr int kUsers = 10000;
constexpr int kGroups = 10000;

benchsupport::ImportServer *g_archive = nullptr;
ObjectFileTypeTable *g_types = nullptr;

using benchsupport::secondsSince;

QString pgServer() { return benchsupport::benchPgServer(); }

// The tables an import of users and groups writes, each with the rows of the
// seeded objects (users "xu...", groups "xg...").
const char *const kUserIds = "SELECT id FROM users WHERE login LIKE 'xu%'";
const char *const kGroupIds = "SELECT id FROM groups_ WHERE name LIKE 'xg%'";
struct ImportedTable
{
    const char *name;
    QString where;
};
QList<ImportedTable> importedTables()
{
    const QString users = QString::fromLatin1(kUserIds), groups = QString::fromLatin1(kGroupIds);
    return {
        {"users", QStringLiteral("login LIKE 'xu%'")},
        {"user_settings", QStringLiteral("user_id IN (%1)").arg(users)},
        {"user_menus", QStringLiteral("user_id IN (%1)").arg(users)},
        {"groups_", QStringLiteral("name LIKE 'xg%'")},
        {"memberships", QStringLiteral("user_id IN (%1) OR group_id IN (%2)").arg(users, groups)},
        {"agent_system_rights",
         QStringLiteral("(agent_kind = 1 AND agent_id IN (%1)) OR (agent_kind = 2 AND agent_id IN (%2))")
             .arg(users, groups)},
        {"history",
         QStringLiteral("(object_kind = 1 AND object_id IN (%1)) OR (object_kind = 2 AND object_id IN (%2))")
             .arg(users, groups)},
    };
}

// One backend's vaults: the seeded source, the target each import writes
// into (made empty before each import) and the export file.
struct Side
{
    QString server;
    QString prefix; // of the vault and database names
    RefPtr<VaultInfo> source;
    RefPtr<VaultInfo> target;
    QTemporaryDir files;
    QString exported; // the last export file, empty before the first export
    QStringList rows; // the rows the import stored, one file per imported table
    int copies = 0;
    QString error;

    QString sourceDb() const { return prefix + QStringLiteral("_source"); }
    QString targetDb() const { return prefix + QStringLiteral("_target"); }
    QString copyDb() const { return prefix + QStringLiteral("_copy"); }
    bool isSqlite() const { return !server.startsWith(QStringLiteral("postgresql://")); }

    ~Side()
    {
        source = nullptr;
        target = nullptr;
        for (const QString &db : {sourceDb(), targetDb(), copyDb()})
            querion::dropVaultDatabase(server, db);
    }
};

// The file of a SQLite vault database (the data layer's data folder).
QString sqliteFile(const QString &db)
{
    return qEnvironmentVariable("QUERION_DATA_DIR") + QLatin1Char('/') + db + QStringLiteral(".sqlite");
}

SpUserMgr *userMgr(VaultInfo *vault) { return vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>(); }

long countUsers(VaultInfo *vault)
{
    long count = 0;
    return SUCCEEDED(userMgr(vault)->mhGetUsersCount(count, true)) ? count : -1;
}

long countGroups(VaultInfo *vault)
{
    Lst<SpuLightData *> groups;
    if (FAILED(userMgr(vault)->mhGetGroups(groups)))
        return -1;
    long count = 0;
    for (SpuLightData *g : groups) {
        if (QString(g->moName).startsWith(QStringLiteral("xg")))
            ++count;
        delete g;
    }
    return count;
}

// The source vault seeded through the data layer: the groups, then the
// users, each in one save.
bool seed(Side &side)
{
    if (!g_archive->makeVault(side.prefix + QStringLiteral("Source"), side.server, side.sourceDb(), side.error))
        return false;
    side.source = g_archive->logIn(side.prefix + QStringLiteral("Source"), side.server, side.sourceDb(), side.error);
    if (!side.source)
        return false;
    Lst<SpUmUserGroup *> groups;
    for (int i = 0; i < kGroups; ++i) {
        auto *g = new SpUmUserGroup(0, QStringLiteral("xg%1").arg(i, 5, 10, QLatin1Char('0')), Lst<unsigned>(),
                                    QStringLiteral("Group number %1").arg(i), false);
        g->AddRef();
        g->mvSetModifiedFlag(SpUmObj::New);
        groups.AddTail(g);
    }
    HRESULT hr = userMgr(side.source.get())->mhSaveGroups(2, groups);
    while (!groups.IsEmpty())
        groups.RemoveHead()->Release();
    Lst<SpUmUser *> users;
    for (int i = 0; i < kUsers && SUCCEEDED(hr); ++i) {
        const QString login = QStringLiteral("xu%1").arg(i, 5, 10, QLatin1Char('0'));
        auto *u = new SpUmUser(0, login, QStringLiteral("User Number %1").arg(i), QStringLiteral("UN"), QString(),
                               Lst<unsigned>(), QString(login + QStringLiteral("@bench.example")), true);
        u->AddRef();
        u->mvSetModifiedFlag(SpUmObj::New);
        users.AddTail(u);
    }
    if (SUCCEEDED(hr))
        hr = userMgr(side.source.get())->mhSaveUsers(2, QStringLiteral("en"), users);
    while (!users.IsEmpty())
        users.RemoveHead()->Release();
    if (FAILED(hr) || countUsers(side.source.get()) < kUsers || countGroups(side.source.get()) != kGroups) {
        side.error = QStringLiteral("cannot seed the source vault");
        return false;
    }
    return true;
}

Side *g_sides[2] = {nullptr, nullptr};

Side *sideFor(benchmark::State &state, bool sqlite)
{
    Side *&side = g_sides[sqlite ? 0 : 1];
    if (!side) {
        side = new Side;
        side->prefix = sqlite ? QStringLiteral("ExchS") : QStringLiteral("ExchP");
        side->server = sqlite ? QStringLiteral("localhost") : pgServer();
        if (side->server.isEmpty())
            side->error = QStringLiteral("no PostgreSQL server");
        else
            seed(*side);
    }
    if (!side->source) {
        state.SkipWithError(side->error.toStdString().c_str());
        return nullptr;
    }
    return side;
}

// The objects of an export file as the program reads it; -1 when it cannot.
int objectsInFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    RefPtr<ObjectFileImp> objects(new ObjectFileImp);
    VxpReader::read(*objects, file, *g_types, false);
    return objects->miItemCount();
}

// Exports the source's users and groups as the program does: the Users and
// the Groups nodes (made before the clock starts, as the tree holds them)
// export into export-file data, which is saved as a file. The seconds the
// export and the save took, or -1 when either failed.
double exportVault(Side &side, const QString &path)
{
    auto *users = new AdminNodeUsers;
    users->mlAddRef();
    users->mbInit(side.source.get(), false);
    auto *groups = new AdminNodeUsers;
    groups->mlAddRef();
    groups->mbInit(side.source.get(), true);
    RefPtr<ExportFileDataImp> data(new ExportFileDataImp);
    const auto start = std::chrono::steady_clock::now();
    bool ok = SUCCEEDED(users->mhExport(data.get())) && SUCCEEDED(groups->mhExport(data.get()));
    ok = ok && data->mbSaveAs(path);
    const double seconds = secondsSince(start);
    data = nullptr;
    users->mlRelease();
    groups->mlRelease();
    return ok ? seconds : -1;
}

// The export, checked: the file holds every user (and Admin) and every group.
double checkedExport(Side &side)
{
    const QString path = side.files.filePath(QStringLiteral("exported.vxp"));
    const double seconds = exportVault(side, path);
    if (seconds < 0 || objectsInFile(path) != kUsers + 1 + kGroups)
        return -1;
    side.exported = path;
    return seconds;
}

// Imports the export file into a new, empty target vault (made before the
// clock starts) through the program's "Import..." over one file: the file
// read as the import dialog opens it, then imported. Checked: the target
// holds every user and group afterwards.
double importFile(Side &side)
{
    if (side.exported.isEmpty() && checkedExport(side) < 0)
        return -1;
    side.target = nullptr;
    const QString vault = side.prefix + QStringLiteral("Target");
    if (!g_archive->makeVault(vault, side.server, side.targetDb(), side.error))
        return -1;
    side.target = g_archive->logIn(vault, side.server, side.targetDb(), side.error);
    if (!side.target)
        return -1;
    const long usersBefore = countUsers(side.target.get());
    RefPtr<ObjectFileImp> objects;
    const QString path = side.exported;
    const auto open = [&]() {
        QList<vaultimport::OpenedFile> files;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return files;
        objects = RefPtr<ObjectFileImp>(new ObjectFileImp);
        VxpReader::read(*objects, file, *g_types, false);
        files.append({path, objects.get(), [&objects] { objects = nullptr; }});
        return files;
    };
    const auto start = std::chrono::steady_clock::now();
    const bool ok = vaultimport::mbImportFiles(side.target.get(), open);
    const double seconds = secondsSince(start);
    if (!ok || countUsers(side.target.get()) != usersBefore + kUsers || countGroups(side.target.get()) != kGroups) {
        side.error = QStringLiteral("the import did not store every user and group");
        return -1;
    }
    return seconds;
}

// The rows the import stored, one file per imported table, written by the
// tool from the target vault (untimed; an import runs first when none has).
QStringList importedRows(Side &side)
{
    if (!side.rows.isEmpty())
        return side.rows;
    if (!side.target && importFile(side) < 0)
        return {};
    std::unique_ptr<benchsupport::ToolSession> tool;
    QString commands;
    QStringList files;
    if (side.isSqlite()) {
        tool = std::make_unique<benchsupport::ToolSession>(
            QStringLiteral("sqlite3"), QStringList {QStringLiteral("-bail"), sqliteFile(side.targetDb())},
            QStringLiteral(".print"));
        commands = QStringLiteral(".mode csv\n.headers off\n");
        for (const ImportedTable &t : importedTables()) {
            files << side.files.filePath(QString::fromLatin1(t.name) + QStringLiteral(".csv"));
            commands += QStringLiteral(".output '%1'\nSELECT * FROM %2 WHERE %3;\n")
                            .arg(files.last(), QString::fromLatin1(t.name), t.where);
        }
        commands += QStringLiteral(".output stdout\n");
    } else {
        const QStringList hostPort = side.server.mid(int(qstrlen("postgresql://"))).split(QLatin1Char(':'));
        tool = std::make_unique<benchsupport::ToolSession>(
            QStringLiteral("psql"),
            QStringList {QStringLiteral("-h"), hostPort.value(0), QStringLiteral("-p"),
                         hostPort.value(1, QStringLiteral("5432")), QStringLiteral("-d"), side.targetDb(),
                         QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-q"),
                         QStringLiteral("-X")},
            QStringLiteral("\\echo"));
        for (const ImportedTable &t : importedTables()) {
            files << side.files.filePath(QString::fromLatin1(t.name) + QStringLiteral(".copy"));
            commands += QStringLiteral("\\copy (SELECT * FROM %1 WHERE %2) TO '%3'\n")
                            .arg(QString::fromLatin1(t.name), t.where, files.last());
        }
    }
    if (!tool->start() || tool->run(commands) < 0)
        return {};
    side.rows = files;
    return side.rows;
}

// The anchor: the tool writes the imported rows into a new, empty vault's
// tables in one transaction of one session, timed from the first command to
// the last answer. Checked: the users and groups are all there.
double copyRows(Side &side)
{
    const QStringList files = importedRows(side);
    if (files.isEmpty())
        return -1;
    querion::dropVaultDatabase(side.server, side.copyDb());
    if (querion::provisionVaultDatabase(side.server, side.prefix + QStringLiteral("Copy"), side.copyDb(),
                                        QStringLiteral("bench_owner"))
        != S_OK)
        return -1;
    const QList<ImportedTable> tables = importedTables();
    std::unique_ptr<benchsupport::ToolSession> tool;
    QString prepare, copy = QStringLiteral("BEGIN;\n"), count;
    if (side.isSqlite()) {
        tool = std::make_unique<benchsupport::ToolSession>(
            QStringLiteral("sqlite3"), QStringList {QStringLiteral("-bail"), sqliteFile(side.copyDb())},
            QStringLiteral(".print"));
        prepare = QStringLiteral("PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\n");
        for (qsizetype i = 0; i < tables.size(); ++i)
            copy += QStringLiteral(".import --csv '%1' %2\n").arg(files[i], QString::fromLatin1(tables[i].name));
        count = QStringLiteral(".mode list\n");
    } else {
        const QStringList hostPort = side.server.mid(int(qstrlen("postgresql://"))).split(QLatin1Char(':'));
        tool = std::make_unique<benchsupport::ToolSession>(
            QStringLiteral("psql"),
            QStringList {QStringLiteral("-h"), hostPort.value(0), QStringLiteral("-p"),
                         hostPort.value(1, QStringLiteral("5432")), QStringLiteral("-d"), side.copyDb(),
                         QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-q"),
                         QStringLiteral("-X"), QStringLiteral("-t"), QStringLiteral("-A")},
            QStringLiteral("\\echo"));
        for (qsizetype i = 0; i < tables.size(); ++i)
            copy += QStringLiteral("\\copy %1 FROM '%2'\n").arg(QString::fromLatin1(tables[i].name), files[i]);
    }
    copy += QStringLiteral("COMMIT;");
    count += QStringLiteral("SELECT (SELECT count(*) FROM users WHERE login LIKE 'xu%') + (SELECT count(*) FROM "
                            "groups_ WHERE name LIKE 'xg%');");
    QByteArray counted;
    if (!tool->start() || (!prepare.isEmpty() && tool->run(prepare) < 0))
        return -1;
    const double seconds = tool->run(copy);
    if (seconds < 0 || tool->run(count, &counted) < 0 || counted.trimmed().toInt() != kUsers + kGroups)
        return -1;
    return seconds;
}

void timeStep(benchmark::State &state, bool sqlite, const std::function<double(Side &)> &step, const char *error)
{
    Side *side = sideFor(state, sqlite);
    if (!side)
        return;
    for (auto _ : state) {
        const double seconds = step(*side);
        if (seconds < 0) {
            state.SkipWithError(side->error.isEmpty() ? error : side->error.toStdString().c_str());
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["objects"] = double(kUsers + kGroups);
}

void BM_Sqlite3ImportRows(benchmark::State &state) { timeStep(state, true, copyRows, "sqlite3 failed"); }
void BM_ExportSqlite(benchmark::State &state) { timeStep(state, true, checkedExport, "the export failed"); }
void BM_ImportSqlite(benchmark::State &state) { timeStep(state, true, importFile, "the import failed"); }
void BM_PsqlCopyRows(benchmark::State &state) { timeStep(state, false, copyRows, "psql failed"); }
void BM_ExportPostgres(benchmark::State &state) { timeStep(state, false, checkedExport, "the export failed"); }
void BM_ImportPostgres(benchmark::State &state) { timeStep(state, false, importFile, "the import failed"); }

// Each anchor next to the code measured against it.
BENCHMARK(BM_Sqlite3ImportRows)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportSqlite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportSqlite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PsqlCopyRows)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportPostgres)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportPostgres)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dataDir;
    qputenv("QUERION_DATA_DIR", dataDir.path().toUtf8());
    QApplication app(argc, argv);
    alertpane::prompter().setUnattended();
    RefPtr<ObjectFileItemTypeImp> type(new ObjectFileItemTypeImp);
    ObjectFileTypeTable types;
    types.insert(0, type.get());
    types.insert(1, type.get());
    g_types = &types;
    exportfile::environment().types = &types;
    g_archive = new benchsupport::ImportServer;
    QString error;
    int code = 1;
    if (!g_archive->start(error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
    } else {
        code = benchsupport::runAlternating(argc, argv,
                                            {{"BM_Sqlite3ImportRows", "BM_ExportSqlite", 3.0},
                                             {"BM_Sqlite3ImportRows", "BM_ImportSqlite", 3.0},
                                             {"BM_PsqlCopyRows", "BM_ExportPostgres", 3.0},
                                             {"BM_PsqlCopyRows", "BM_ImportPostgres", 3.0}});
    }
    for (Side *&side : g_sides) {
        delete side;
        side = nullptr;
    }
    exportfile::environment().types = nullptr;
    delete g_archive;
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("\npeak memory (max resident set): %.1f MiB\n", double(usage.ru_maxrss) / 1024.0);
    return code;
}
