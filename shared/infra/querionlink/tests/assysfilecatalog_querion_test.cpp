// The system-file catalog over an SQLite vault database, alone and under the
// file transfer with an archive server on loopback.
#include "shared/infra/querionlink/assysfilecatalog_querion.h"
#include "shared/infra/tests/sock_support.h"

#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"

#include "testsupport/testenv.h"

#include <gtest/gtest.h>

using namespace socktest;

namespace {

// Gives each test a provisioned SQLite vault and a connected manager. The catalogs are locals of
// the test bodies, so they drop their references before TearDown releases the fixture's.
class QuerionCatalogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("QUERION_DATA_DIR", hs::test::freshDir(QStringLiteral("querion-data")).toUtf8());
        const QString server = QStringLiteral("localhost"); // the embedded SQLite backend
        const QString login = QStringLiteral("vault_owner");
        const QString password = QStringLiteral("pw'1");
        // The login comes first because the vault database is provisioned for it.
        ASSERT_EQ(querion::provisionLogin(server, login, password, false), S_OK);
        ASSERT_EQ(querion::provisionVaultDatabase(server, QStringLiteral("Demo"), QStringLiteral("demo_db"), login),
                  S_OK);
        SpConnectInfo ci;
        ci.moServer = server;
        ci.moDatabase = QStringLiteral("demo_db");
        ci.moLogin = login;
        ci.moPassword = password;
        ci.moVault = QStringLiteral("Demo");
        ci.moUser = QStringLiteral("Admin");
        manager = new SpMgr;
        manager->AddRef();
        ASSERT_EQ(manager->mhCreate(SpDbType_Database, ci), S_OK);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, which may have returned before the
        // manager was created.
        if (manager)
            manager->Release();
    }

    // Leaves localPath empty, so the catalog takes the size from `data`: 5 for "12345", 0 with a
    // null pointer when no data is given.
    static ASSysFileRecord record(const QString &name, std::int32_t type, const QByteArray &data = QByteArray())
    {
        ASSysFileRecord r;
        r.name = name;
        r.type = type;
        r.data = data;
        return r;
    }

    SpMgr *manager = nullptr;
};

TEST_F(QuerionCatalogTest, RegistersResolvesListsAndRemoves)
{
    ASSysFileCatalogQuerion catalog(manager);
    // Two records share type 0, one of them with the marker prefix, and one has type 1, so that
    // the listing below has something to leave out both by type and by marker.
    QList<ASSysFileRecord> files {record(QStringLiteral("logo.png"), 0, "12345"),
                                  record(QStringLiteral("Template.dot"), 1),
                                  record(ASFileHandler::markerText() + QStringLiteral("internal"), 0)};
    ASSERT_EQ(catalog.mhAddFiles(files, true), S_OK);
    for (const auto &f : files)
        EXPECT_NE(f.id, 0) << qPrintable(f.name);

    // Resolution by name (any case) and type; an unknown pair gives 0.
    QList<ASSysFileRecord> lookup {record(QStringLiteral("LOGO.PNG"), 0), record(QStringLiteral("logo.png"), 1),
                                   record(QStringLiteral("template.dot"), 1)};
    ASSERT_EQ(catalog.mhGetIDFromNameAndType(lookup), S_OK);
    EXPECT_EQ(lookup[0].id, files[0].id);
    // The name exists, but only under type 0. A pair that is not found still gives S_OK; the id of
    // 0 is the only sign of it.
    EXPECT_EQ(lookup[1].id, 0);
    EXPECT_EQ(lookup[2].id, files[1].id);

    // The marker hides the records whose names begin with it.
    QList<ASSysFileRecord> listed;
    ASSERT_EQ(catalog.mhGetFiles(0, listed, false, true, ASFileHandler::markerText()), S_OK);
    // Of the three records, Template.dot drops out by type and the marked one by its prefix, which
    // leaves logo.png.
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].id, files[0].id);
    EXPECT_EQ(listed[0].name, QStringLiteral("logo.png"));

    ASSERT_EQ(catalog.mhRemoveFiles({files[0].id}), S_OK);
    // mhGetFiles appends, so without this the entry of the first listing would still be there and
    // the check for an empty list would fail.
    listed.clear();
    ASSERT_EQ(catalog.mhGetFiles(0, listed, false, true, ASFileHandler::markerText()), S_OK);
    EXPECT_TRUE(listed.isEmpty());
}

TEST_F(QuerionCatalogTest, RefusalsOfTheDataLayerComeBackUnchanged)
{
    ASSysFileCatalogQuerion catalog(manager);
    // A record without a name is refused and no id is handed out.
    QList<ASSysFileRecord> files {record(QStringLiteral("ok"), 0), record(QString(), 0)};
    // One nameless record fails the whole call: the valid record before it comes back with id 0
    // too.
    EXPECT_EQ(catalog.mhAddFiles(files, true), E_VONK_INVALID_NAME);
    EXPECT_EQ(files[0].id, 0);
    // Asks the database itself, since an id of 0 in the returned list would not prove that "ok"
    // was left unstored.
    QList<ASSysFileRecord> lookup {record(QStringLiteral("ok"), 0)};
    ASSERT_EQ(catalog.mhGetIDFromNameAndType(lookup), S_OK);
    EXPECT_EQ(lookup[0].id, 0);

    // A manager that does not offer the area.
    manager->mvWithholdProc(SpSysFile::kSpid);
    // The area is fetched in the constructor, so a new catalog has to be built after the
    // withholding; `catalog` still holds the pointer it got earlier.
    ASSysFileCatalogQuerion without(manager);
    QList<ASSysFileRecord> none;
    EXPECT_EQ(without.mhGetFiles(0, none, false, true, QString()), E_NOINTERFACE);
    // `files` still contains the nameless record, but the check for the area comes before any
    // record is looked at.
    EXPECT_EQ(without.mhAddFiles(files, true), E_NOINTERFACE);
}

TEST_F(QuerionCatalogTest, TransferThroughTheCatalog)
{
    SwitchGuard guard;
    RunningServer peer;
    ASSysFileCatalogQuerion catalog(manager);
    // The handler keeps its records through the catalog and sends the file bytes to the loopback
    // server.
    ASFileHandler h(&catalog, QStringLiteral("Demo"), QStringLiteral("127.0.0.1"), peer.server.port());
    // 70000 is above 65535, so a length cut to 16 bits on the way would show up in the comparison
    // below.
    const QByteArray bytes = pattern(70000);
    std::int32_t id = 0;
    ASSERT_EQ(h.mhAddFileFromBuffer(QStringLiteral("card.bmp"), 0, true, bytes.constData(), bytes.size(), &id), S_OK);
    std::int32_t found = 0;
    ASSERT_EQ(h.mhGetSysFileID(QStringLiteral("card.bmp"), 0, found), S_OK);
    EXPECT_EQ(found, id);
    QList<ASSysFileRecord> listed;
    ASSERT_EQ(h.mhGetSysFiles(0, listed), S_OK);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].name, QStringLiteral("card.bmp"));

    QByteArray back;
    ASSERT_EQ(h.mhGetFileToBuffer(id, 0, back), S_OK);
    EXPECT_EQ(back, bytes);

    // A refused upload leaves no record behind.
    peer.store.failUploadIds.insert(id + 1);
    // Starts at -1 so that the 0 expected below proves the failed call wrote the id.
    std::int32_t second = -1;
    // The server refuses by record id, so this relies on the next record getting id + 1, the
    // number following that of card.bmp.
    EXPECT_EQ(h.mhAddFileFromBuffer(QStringLiteral("other.bmp"), 0, true, "x", 1, &second), E_FVC_ARCHIVE_DISK_FULL);
    EXPECT_EQ(second, 0);
    // The lookup succeeds with id 0, so the record made for the refused upload is gone from the
    // database as well.
    ASSERT_EQ(h.mhGetSysFileID(QStringLiteral("other.bmp"), 0, found), S_OK);
    EXPECT_EQ(found, 0);

    // Removal has to reach both sides: the lookup checks the database record, and the empty store
    // checks the server's file.
    ASSERT_EQ(h.mhRemoveFiles({id}, 0), S_OK);
    ASSERT_EQ(h.mhGetSysFileID(QStringLiteral("card.bmp"), 0, found), S_OK);
    EXPECT_EQ(found, 0);
    EXPECT_TRUE(peer.store.files.empty());
}

} // namespace
