// Taking a vault database apart: the connections a drop would cut, the
// catalogue entry that can be put back until the database is dropped, the
// secondary copies, and who owns a database. Both backends: a SQLite data
// folder of the test and a PostgreSQL server the test starts itself.

#include "outside/querion/catalogue.h"
#include "outside/querion/db.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmasterdb.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/tests/backends.h"
#include "outside/querion/tests/mgrptr.h"

#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "testsupport/pgserver.h"
#include "testsupport/testenv.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using querion::test::Backend;
using querion::test::g_pgError;
using querion::test::PgServer;

const QString kOwner = QStringLiteral("removal_owner");
const QString kOwnerPassword = QStringLiteral("owner-pw");
const QString kOther = QStringLiteral("removal_other");
const QString kOtherPassword = QStringLiteral("other-pw");

class Removal : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        if (GetParam() == Backend::Sqlite) {
            m_server = QStringLiteral("localhost");
        } else {
            m_server = querion::test::sharedServerText(&g_pgError);
            if (m_server.isEmpty()) {
                if (PgServer::binFolder().isEmpty())
                    GTEST_SKIP() << "PostgreSQL half skipped: " << g_pgError.toStdString();
                FAIL() << "PostgreSQL server did not start: " << g_pgError.toStdString();
            }
        }
        static int n = 0;
        m_db = QStringLiteral("removal_t%1").arg(++n);
        ASSERT_EQ(querion::provisionLogin(m_server, kOwner, kOwnerPassword, false), S_OK);
        ASSERT_EQ(querion::provisionLogin(m_server, kOther, kOtherPassword, false), S_OK);
        ASSERT_EQ(querion::provisionVaultDatabase(m_server, QStringLiteral("Gone"), m_db, kOwner), S_OK);
    }
    void TearDown() override
    {
        if (!m_server.isEmpty())
            querion::dropVaultDatabase(m_server, m_db);
    }

    MgrPtr connect(const QString &database, const QString &login, const QString &password, const QString &user,
                   HRESULT *result = nullptr)
    {
        auto *m = new SpMgr;
        m->AddRef();
        MgrPtr p(m);
        SpConnectInfo ci;
        ci.moServer = m_server;
        ci.moDatabase = database;
        ci.moLogin = login;
        ci.moPassword = password;
        ci.moVault = QStringLiteral("Gone");
        ci.moUser = user;
        const HRESULT hr = m->mhCreate(SpDbType_Database, ci);
        if (result)
            *result = hr;
        return FAILED(hr) ? nullptr : std::move(p);
    }
    MgrPtr master(const QString &login = kOwner, const QString &password = kOwnerPassword)
    {
        return connect(QString::fromUtf16(SpMasterDb::mzpcGetMasterDbName()), login, password, QString());
    }
    // The catalogue row of the vault: removed mark, or -1 when there is none.
    long catalogueMark()
    {
        querion::Location loc;
        EXPECT_TRUE(querion::parseServer(m_server, loc));
        std::unique_ptr<querion::Db> cat;
        EXPECT_EQ(querion::openCatalogue(loc, cat), S_OK);
        querion::Rows rows;
        EXPECT_EQ(cat->exec("SELECT COALESCE(removed, 0) FROM vaults WHERE database_name = ?", {m_db}, &rows), S_OK);
        return rows.isEmpty() ? -1 : long(rows.first().value(0).toLongLong());
    }
    void addSecondary(const QString &server)
    {
        querion::Location loc;
        ASSERT_TRUE(querion::parseServer(m_server, loc));
        std::unique_ptr<querion::Db> cat;
        ASSERT_EQ(querion::openCatalogue(loc, cat), S_OK);
        ASSERT_EQ(cat->exec("INSERT INTO secondaries (database_name, server) VALUES (?, ?)", {m_db, server}), S_OK);
    }

    QString m_server;
    QString m_db;
};

TEST_P(Removal, TheUsersOfADatabaseAreTheOtherProgramsLiveConnections)
{
    MgrPtr vault = connect(m_db, kOwner, kOwnerPassword, QStringLiteral("Admin"));
    ASSERT_TRUE(vault);
    auto *onVault = vault->mpoGetSp<SpMasterDb>();
    ASSERT_TRUE(onVault);
    Lst<SpMasterDb::DbUser> users;
    // This process's own connections are not listed: a drop ends them itself.
    ASSERT_EQ(onVault->mhGetDatabseUsers(m_db, users), S_OK);
    EXPECT_TRUE(users.IsEmpty());

    MgrPtr other = connect(m_db, kOwner, kOwnerPassword, QStringLiteral("Admin"));
    ASSERT_TRUE(other);
    other->mvSetSessionOrigin(QStringLiteral("Quillwork"), QStringLiteral("drafting-07"), QStringLiteral("jane"), 4711);
    ASSERT_EQ(onVault->mhGetDatabseUsers(m_db, users), S_OK);
    ASSERT_EQ(users.GetCount(), 1);
    const SpMasterDb::DbUser &user = users.GetHead();
    EXPECT_EQ(QString(user.moProgram), QStringLiteral("Quillwork"));
    EXPECT_EQ(QString(user.moComputer), QStringLiteral("drafting-07"));
    EXPECT_EQ(QString(user.moUser), QStringLiteral("jane"));
    EXPECT_EQ(user.mlProcessId, 4711);
    // A vault connection answers for its own database only.
    EXPECT_EQ(onVault->mhGetDatabseUsers(QStringLiteral("another_db"), users), E_VONK_PERMISSION_DENIED);

    // The catalogue answers the owner. On a database server a login without
    // access is refused; in an embedded data folder every login belongs to
    // the folder's own account, which holds the server-level rights.
    MgrPtr cat = master();
    ASSERT_TRUE(cat);
    ASSERT_EQ(cat->mpoGetSp<SpMasterDb>()->mhGetDatabseUsers(m_db, users), S_OK);
    EXPECT_EQ(users.GetCount(), 1);
    MgrPtr stranger = master(kOther, kOtherPassword);
    ASSERT_TRUE(stranger);
    const bool embedded = GetParam() == Backend::Sqlite;
    EXPECT_EQ(stranger->mpoGetSp<SpMasterDb>()->mhGetDatabseUsers(m_db, users),
              embedded ? S_OK : E_VONK_PERMISSION_DENIED);

    // In use by another program: refused unless its connections are cut.
    auto *drop = cat->mpoGetSp<SpMasterDb>();
    EXPECT_EQ(drop->mhDropDatabase(m_db, false), E_VONK_LOCKED);
    EXPECT_EQ(drop->mhDatabaseExists(m_db), S_OK);
    if (!embedded) {
        EXPECT_EQ(stranger->mpoGetSp<SpMasterDb>()->mhDropDatabase(m_db, true), E_VONK_PERMISSION_DENIED);
    }
    EXPECT_EQ(drop->mhDropDatabase(m_db, true), S_OK);
    EXPECT_EQ(drop->mhDatabaseExists(m_db), S_FALSE);
    EXPECT_EQ(catalogueMark(), -1);
}

TEST_P(Removal, TheCatalogueEntryComesBackUntilTheDatabaseIsDropped)
{
    MgrPtr cat = master();
    ASSERT_TRUE(cat);
    auto *m = cat->mpoGetSp<SpMasterDb>();
    ASSERT_EQ(catalogueMark(), 0);
    EXPECT_EQ(m->mhRemoveVault(m_db), S_OK);
    EXPECT_EQ(catalogueMark(), 1);
    EXPECT_EQ(m->mhUndoRemoveVault(QStringLiteral("Gone"), m_db), S_OK);
    EXPECT_EQ(catalogueMark(), 0);
    // On a database server a login that does not own the database may do
    // neither; in an embedded data folder the folder's account may.
    MgrPtr stranger = master(kOther, kOtherPassword);
    ASSERT_TRUE(stranger);
    const bool embedded = GetParam() == Backend::Sqlite;
    EXPECT_EQ(stranger->mpoGetSp<SpMasterDb>()->mhRemoveVault(m_db), embedded ? S_OK : E_VONK_PERMISSION_DENIED);
    EXPECT_EQ(catalogueMark(), embedded ? 1 : 0);
}

TEST_P(Removal, SecondaryCopiesAreListedByTheVaultAndDroppedOnTheirOwnConnection)
{
    addSecondary(QStringLiteral("postgresql://127.0.0.1:1"));
    addSecondary(QStringLiteral("replica-b"));
    MgrPtr cat = master();
    ASSERT_TRUE(cat);
    Lst<SpStr> servers;
    // The catalogue connection names the vault in its record; a removed
    // vault still finds its copies.
    ASSERT_EQ(cat->mpoGetSp<SpMasterDb>()->mhRemoveVault(m_db), S_OK);
    ASSERT_EQ(cat->mpoGetSp<SpDbReplicas>()->mhGetSecondaryServers(servers), S_OK);
    ASSERT_EQ(servers.GetCount(), 2);
    EXPECT_EQ(QString(servers.GetHead()), QStringLiteral("postgresql://127.0.0.1:1"));
    EXPECT_EQ(cat->mpoGetSp<SpMasterDb>()->mhCleanUpDatabaseReplication(m_db), S_OK);
    ASSERT_EQ(cat->mpoGetSp<SpDbReplicas>()->mhGetSecondaryServers(servers), S_OK);
    EXPECT_TRUE(servers.IsEmpty());
    EXPECT_EQ(cat->mpoGetSp<SpMasterDb>()->mhCleanUpLoginLogSQLJob(m_db), S_OK);

    // The copy is dropped on a connection to it, by its owner only.
    MgrPtr notOwner = connect(m_db, kOther, kOtherPassword, QString());
    EXPECT_FALSE(notOwner); // a login without access to the database
    MgrPtr copy = connect(m_db, kOwner, kOwnerPassword, QString());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->mpoGetSp<SpMasterDb>()->mhDropSecondaryDatabase(QStringLiteral("another_db")), E_INVALIDARG);
    EXPECT_EQ(copy->mpoGetSp<SpMasterDb>()->mhDropSecondaryDatabase(m_db), S_OK);
    EXPECT_EQ(cat->mpoGetSp<SpMasterDb>()->mhDatabaseExists(m_db), S_FALSE);
}

TEST_P(Removal, TheOwnerOfADatabaseFollowsTheBackend)
{
    if (GetParam() == Backend::Sqlite) {
        EXPECT_FALSE(SpMasterDb::mbServerHasLogins(m_server));
        // The data folder's file belongs to the user running the tests.
        EXPECT_EQ(SpMasterDb::mhIsDatabaseFileOwner(m_server, m_db), S_OK);
        EXPECT_EQ(SpMasterDb::mhIsDatabaseFileOwner(m_server, QStringLiteral("no_such_db")), E_VONK_DATABASE_ACCESS);
    } else {
        EXPECT_TRUE(SpMasterDb::mbServerHasLogins(m_server));
        EXPECT_EQ(SpMasterDb::mhIsDatabaseFileOwner(m_server, m_db), E_INVALIDARG);
    }
    MgrPtr owner = connect(m_db, kOwner, kOwnerPassword, QString());
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->mpoGetSp<SpSysInfo>()->mhIsDbo(), S_OK);
    SpStr version;
    ASSERT_EQ(owner->mhGetServerVersion(version), S_OK);
    EXPECT_FALSE(QString(version).isEmpty());
}

TEST_P(Removal, OnlyAServerWhoseFilesExistElsewhereCanLeaveTheVault)
{
    MgrPtr vault = connect(m_db, kOwner, kOwnerPassword, QStringLiteral("Admin"));
    ASSERT_TRUE(vault);
    auto *archive = vault->mpoGetSp<SpArchive>();
    ASSERT_EQ(archive->mhAddServer(QStringLiteral("alpha"), 3030, QStringLiteral("<local>"), QStringLiteral("Gone")),
              S_OK);
    EXPECT_EQ(archive->mhCanRemoveServer(QStringLiteral("alpha")), S_FALSE);
    EXPECT_EQ(archive->mhCanRemoveServer(QStringLiteral("beta")), E_VONK_INVALID_NAME);
    ASSERT_EQ(archive->mhAddServer(QStringLiteral("beta"), 3030, QStringLiteral("<local>"), QStringLiteral("Gone")),
              S_OK);
    EXPECT_EQ(archive->mhCanRemoveServer(QStringLiteral("ALPHA")), S_OK);
}

// The set-up script of a new vault may only create tables and indexes: the
// statement is read whole, so one that only starts like a table definition
// is refused and changes nothing.
TEST_P(Removal, SetupBatchesCreateTablesAndIndexesOnly)
{
    const QString admin = QStringLiteral("removal_admin");
    ASSERT_EQ(querion::provisionLogin(m_server, admin, QStringLiteral("admin-pw"), true), S_OK);
    MgrPtr cat = master(admin, QStringLiteral("admin-pw"));
    ASSERT_TRUE(cat);
    auto *m = cat->mpoGetSp<SpMasterDb>();
    struct Case
    {
        const char *sql;
        bool runs;
    };
    const Case cases[] = {
        {"CREATE TABLE parts (id INTEGER PRIMARY KEY, name VARCHAR(40) DEFAULT 'a;b', CHECK (id > 0));", true},
        {"create table if not exists \"Part Notes\" (id integer, note text)", true},
        {"CREATE UNIQUE INDEX parts_name ON parts (name)", true},
        {"CREATE INDEX IF NOT EXISTS parts_id ON parts (id DESC)", true},
        {"CREATE TABLE copied AS SELECT * FROM parts", false},
        {"CREATE TABLE t1 (id INTEGER); DROP TABLE parts", false},
        {"CREATE TABLE t2 (id INTEGER) ; ; SELECT 1", false},
        {"CREATE TABLE t3 (id INTEGER DEFAULT (SELECT 1))", false},
        {"CREATE TABLE t4 (id INTEGER) -- trailing remark", false},
        {"CREATE TABLE t5 (note TEXT DEFAULT 'unclosed)", false},
        {"CREATE VIEW v AS SELECT 1", false},
        {"DROP TABLE parts", false},
        {"CREATE INDEX i ON parts (id) WHERE id IN (SELECT 1)", false},
    };
    for (const Case &c : cases) {
        const HRESULT hr = m->mhRunSetupBatch(m_db, QString::fromLatin1(c.sql));
        if (c.runs)
            EXPECT_EQ(hr, S_OK) << c.sql << ": " << QString(m->moGetLastError()).toStdString();
        else
            EXPECT_EQ(hr, E_INVALIDARG) << c.sql;
    }
    // Nothing of a refused statement reached the database.
    QList<QVariantList> rows;
    ASSERT_EQ(m->mhQuery(m_db, QStringLiteral("select count(*) from parts"), rows), S_OK);
    for (const char *table : {"copied", "t1", "t2", "t3", "t4", "t5"}) {
        EXPECT_NE(m->mhQuery(m_db, QStringLiteral("select count(*) from %1").arg(QLatin1String(table)), rows), S_OK)
            << table;
    }
}

// Default data whose text a value cannot hold as it stands is refused whole,
// naming the row and the character, and nothing of the file is written; a
// file with a leading byte order mark and paired surrogates loads its text
// exactly.
TEST_P(Removal, DefaultDataWithUnstorableTextIsRefusedWhole)
{
    const QString admin = QStringLiteral("removal_admin");
    ASSERT_EQ(querion::provisionLogin(m_server, admin, QStringLiteral("admin-pw"), true), S_OK);
    MgrPtr cat = master(admin, QStringLiteral("admin-pw"));
    ASSERT_TRUE(cat);
    auto *m = cat->mpoGetSp<SpMasterDb>();
    const QString path = hs::test::freshDir(QStringLiteral("removal-defaultdata")) + QStringLiteral("/counters.csv");
    const auto load = [&](const QString &text, long &rows) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("\xFF\xFE" + hs::toUtf16Le(text));
        f.close();
        return m->mhLoadDefaultData(m_db, path, QStringLiteral("counters"), QStringLiteral(";"), QStringLiteral("\r\n"),
                                    rows);
    };
    const auto names = [&] {
        QList<QVariantList> rows;
        EXPECT_EQ(m->mhQuery(m_db, QStringLiteral("select name from counters order by name"), rows), S_OK);
        QStringList out;
        for (const QVariantList &r : rows)
            out.append(r.value(0).toString());
        return out;
    };
    const QStringList before = names();
    struct Case
    {
        QString badRow;
        const char *named;
    };
    const Case cases[] = {
        {QStringLiteral("half") + QChar(0xD800) + QStringLiteral(";1"), "an unpaired surrogate half"},
        {QStringLiteral("low") + QChar(0xDC00) + QStringLiteral("x;1"), "an unpaired surrogate half"},
        {QStringLiteral("nul") + QChar(0) + QStringLiteral("x;1"), "a NUL character"},
        {QStringLiteral("mark") + QChar(0xFEFF) + QStringLiteral(";1"), "a byte order mark"},
        {QChar(0xFFFE) + QStringLiteral("swapped;1"), "a byte order mark"},
    };
    for (const Case &c : cases) {
        long rows = -1;
        // The first row is good, so a refusal after it would leave it behind.
        EXPECT_EQ(load(QStringLiteral("good;1\r\n") + c.badRow + QStringLiteral("\r\n"), rows), E_VONK_INVALID_FILE)
            << c.named;
        EXPECT_EQ(rows, 0);
        const QString error = m->moGetLastError();
        EXPECT_TRUE(error.contains(QStringLiteral("Row 2")) && error.contains(QLatin1String(c.named)))
            << error.toStdString();
        EXPECT_EQ(names(), before) << c.named;
    }
    const QString paired = QStringLiteral("gear ") + QChar(0xD83D) + QChar(0xDD27);
    long rows = -1;
    ASSERT_EQ(load(paired + QStringLiteral(";5\r\n"), rows), S_OK) << QString(m->moGetLastError()).toStdString();
    EXPECT_EQ(rows, 1);
    EXPECT_TRUE(names().contains(paired));
}

INSTANTIATE_TEST_SUITE_P(Backends, Removal, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const ::testing::TestParamInfo<Backend> &i) {
                             return i.param == Backend::Sqlite ? std::string("Sqlite") : std::string("Postgres");
                         });

} // namespace
