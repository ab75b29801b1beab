// Imports 10,000 users from an export file (.vxp bytes written and read
// back) into a PostgreSQL vault through the shell's import walk and the
// users module's item type, as a drop on the vault does: each user is looked
// up, checked with the archive server (one in this process on loopback) and
// saved. Its anchor, psql \copy writing the rows the import stores into the
// same vault's tables in one session (psqlCopy), runs in turn with it
// (benchsupport::runAlternating). The aim: within 5x of psql \copy.

#include "bench/benchsupport.h"
#include "bench/benchvault.h"
#include "bench/querion/toolsession.h"
#include "bench/userimport/importvault.h"
#include "modules/users/itemtypes.h"
#include "modules/users/userexport.h"

#include "admin/exportfile/objectfileimp.h"
#include "admin/exportfile/vxpformat.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/pgserver.h"

#include "platform/hresult_codes.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <chrono>

namespace {

constexpr int kUsers = 10000;
const QString kVault = QStringLiteral("Bench");

using benchsupport::secondsSince;

QString pgServer() { return benchsupport::benchPgServer(); }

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

// The vault both sides write into, with its archive server in this process,
// made on first use and kept until the program ends.
struct BenchVault
{
    QString server;
    QString db;
    benchsupport::ImportServer archive;
    RefPtr<VaultInfo> vault;
    RefPtr<ObjectFileItemTypeImp> type;
    ObjectFileTypeTable types;
    int importRound = 0;
    int copyRound = 0;
    QString error;

    ~BenchVault()
    {
        vault = nullptr;
        if (!db.isEmpty())
            querion::dropVaultDatabase(server, db);
    }
};

BenchVault *g_vault = nullptr;

bool setUp(BenchVault &b)
{
    b.server = pgServer();
    if (b.server.isEmpty()) {
        b.error = QStringLiteral("no PostgreSQL server");
        return false;
    }
    const QString db = QStringLiteral("userimport_bench");
    if (!b.archive.start(b.error) || !b.archive.makeVault(kVault, b.server, db, b.error))
        return false;
    b.db = db;
    b.vault = b.archive.logIn(kVault, b.server, db, b.error);
    if (!b.vault)
        return false;
    b.type = RefPtr<ObjectFileItemTypeImp>(new ObjectFileItemTypeImp);
    b.types.insert(0, b.type.get());
    b.types.insert(1, b.type.get());
    return true;
}

BenchVault *benchVault(benchmark::State &state)
{
    if (!g_vault) {
        g_vault = new BenchVault;
        if (!setUp(*g_vault))
            g_vault->vault = nullptr;
    }
    if (!g_vault->vault) {
        state.SkipWithError(g_vault->error.toStdString().c_str());
        return nullptr;
    }
    return g_vault;
}

// Imports the users of the next round's export file through the shell's
// import walk; the seconds the read and the walk took, or -1 when the import
// failed. The export file is made before the clock starts.
double importRound(BenchVault &b)
{
    const QByteArray bytes = exportFile(b.importRound++, b.types);
    const auto start = std::chrono::steady_clock::now();
    ObjectFileImp file;
    VxpReader::read(file, bytes, b.types, false);
    int options = 0;
    const HRESULT hr = file.mhImportToVault(b.vault.get(), &options, nullptr);
    const double seconds = secondsSince(start);
    return FAILED(hr) ? -1 : seconds;
}

// The tables an import of new users writes, with the columns that hold a
// user's id, a row's own id and a login.
struct CopiedTable
{
    const char *name;
    const char *where; // the rows of the first round's users
    const char *shift; // SET clause giving them ids and logins of their own
};
const CopiedTable kCopiedTables[] = {
    {"users", "login LIKE 'user0\\_%'",
     "id = id + %1, login = replace(login, 'user0_', '%2'), login_key = replace(login_key, 'user0_', '%2')"},
    {"user_settings", "user_id IN (SELECT id FROM users WHERE login LIKE 'user0\\_%')", "user_id = user_id + %1"},
    {"user_menus", "user_id IN (SELECT id FROM users WHERE login LIKE 'user0\\_%')", "user_id = user_id + %1"},
    {"history", "object_kind = 1 AND object_id IN (SELECT id FROM users WHERE login LIKE 'user0\\_%')",
     "id = id + %1, object_id = object_id + %1, name = replace(name, 'user0_', '%2')"},
};

// The anchor: psql writing, by \copy into the vault's own tables and indexes
// in one transaction, the rows an import of kUsers users stores (the users,
// their settings, their menu layouts and their history), taken from the
// first import round with ids and logins of their own for each round, so
// that the tables grow as the import's do. psql is started and connected and
// the rows are written to files before the clock starts, as the import's
// connection is open before it is timed; the tool's work alone is timed.
double psqlCopy(BenchVault &b, int round)
{
    if (b.importRound == 0 && importRound(b) < 0)
        return -1;
    const QStringList hostPort = b.server.mid(int(qstrlen("postgresql://"))).split(QLatin1Char(':'));
    benchsupport::ToolSession psql(QStringLiteral("psql"),
                                   {QStringLiteral("-h"), hostPort.value(0), QStringLiteral("-p"),
                                    hostPort.value(1, QStringLiteral("5432")), QStringLiteral("-d"), b.db,
                                    QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-q"),
                                    QStringLiteral("-X")},
                                   QStringLiteral("\\echo"));
    if (!psql.start())
        return -1;
    QTemporaryDir scratch;
    const QString offset = QString::number(5000000 + round * 2 * kUsers);
    const QString prefix = QStringLiteral("tool%1_").arg(round);
    QString prepare, copy = QStringLiteral("BEGIN;\n");
    for (const CopiedTable &t : kCopiedTables) {
        const QString name = QString::fromLatin1(t.name);
        const QString file = scratch.filePath(name);
        prepare += QStringLiteral("CREATE TEMP TABLE copied AS SELECT * FROM %1 WHERE %2;\n"
                                  "UPDATE copied SET %3;\n"
                                  "\\copy copied TO '%4'\n"
                                  "DROP TABLE copied;\n")
                       .arg(name, QString::fromLatin1(t.where),
                            QString::fromLatin1(t.shift)
                                .replace(QStringLiteral("%1"), offset)
                                .replace(QStringLiteral("%2"), prefix),
                            file);
        copy += QStringLiteral("\\copy %1 FROM '%2'\n").arg(name, file);
    }
    copy += QStringLiteral("COMMIT;");
    if (psql.run(prepare) < 0)
        return -1;
    const double seconds = psql.run(copy);
    // The anchor checks its own result: every user of the round is there.
    QByteArray count;
    if (seconds < 0
        || psql.run(
               QStringLiteral("\\pset tuples_only on\nSELECT count(*) FROM users WHERE login LIKE '%1%%';").arg(prefix),
               &count)
            < 0
        || count.trimmed().toInt() != kUsers)
        return -1;
    return seconds;
}

void BM_PsqlCopy(benchmark::State &state)
{
    BenchVault *b = benchVault(state);
    if (!b)
        return;
    for (auto _ : state) {
        const double seconds = psqlCopy(*b, b->copyRound++);
        if (seconds < 0) {
            state.SkipWithError("psql failed or is missing");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_ImportUsersPostgres(benchmark::State &state)
{
    BenchVault *b = benchVault(state);
    if (!b)
        return;
    long before = 0;
    SpUserMgr *users = b->vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>();
    for (auto _ : state) {
        users->mhGetUsersCount(before, true);
        const double seconds = importRound(*b);
        if (seconds < 0) {
            state.SkipWithError("import failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    long count = 0;
    users->mhGetUsersCount(count, true);
    if (count != before + kUsers)
        state.SkipWithError("the import did not store every user");
    state.counters["users_in_vault"] = double(count);
}

// The anchor next to the code measured against it.
BENCHMARK(BM_PsqlCopy)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportUsersPostgres)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    alertpane::prompter().setUnattended();
    const int code = benchsupport::runAlternating(argc, argv, {{"BM_PsqlCopy", "BM_ImportUsersPostgres", 5.0}});
    delete g_vault;
    return code;
}
