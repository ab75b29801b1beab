// The replication configuration of a vault: the on/off switch and the
// stored sets and links, on SQLite (a data folder of the test).

#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/spuser.h"
#include "outside/querion/tests/mgrptr.h"

#include "platform/hresult_codes.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

namespace {

// Checks that the replication settings of a vault survive a round trip through the database. The
// fixture builds a new vault with three archive servers for each test and keeps one connection as
// Admin. The tests write through mhSaveData and compare what mhLoadData then returns, so both
// calls are exercised together. Links name servers and sets by id, so the servers must exist
// before a link to them can be saved.
const QString kReplLogin = QStringLiteral("repl_owner");
const QString kReplPassword = QStringLiteral("repl-pw");

using Sets = std::vector<std::shared_ptr<ReplicationSet>>;
using Edges = std::vector<std::shared_ptr<ArchiveServerEdge>>;

class ReplicationData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the first provisioning call, so that the login, the database and the later
        // connections all use this test's new folder.
        qputenv("QUERION_DATA_DIR", hs::test::freshDir(QStringLiteral("querion-repl")).toUtf8());
        ASSERT_EQ(querion::provisionLogin(QStringLiteral("localhost"), kReplLogin, kReplPassword, false), S_OK);
        ASSERT_EQ(querion::provisionVaultDatabase(QStringLiteral("localhost"), QStringLiteral("Demo"),
                                                  QStringLiteral("ReplDb"), kReplLogin),
                  S_OK);
        admin = connect(QStringLiteral("Admin"));
        ASSERT_TRUE(admin);
        archive = admin->mpoGetSp<SpArchive>();
        for (const char *name : {"alpha", "beta", "gamma"})
            ASSERT_EQ(archive->mhAddServer(QString::fromLatin1(name), 3030, QStringLiteral("<local>"),
                                           QStringLiteral("Demo")),
                      S_OK);
        ASSERT_EQ(archive->mhGetArchiveServerID(QStringLiteral("alpha"), a), S_OK);
        ASSERT_EQ(archive->mhGetArchiveServerID(QStringLiteral("beta"), b), S_OK);
        ASSERT_EQ(archive->mhGetArchiveServerID(QStringLiteral("gamma"), c), S_OK);
    }

    // Opens the vault as the given vault user, always with the same database login. A failed
    // mhCreate gives null, which callers assert before use. The move is explicit because a
    // conditional expression does not move a local by itself.
    MgrPtr connect(const QString &user)
    {
        auto *m = new SpMgr;
        m->AddRef();
        MgrPtr p(m);
        SpConnectInfo ci;
        ci.moServer = QStringLiteral("localhost");
        ci.moDatabase = QStringLiteral("ReplDb");
        ci.moLogin = kReplLogin;
        ci.moPassword = kReplPassword;
        ci.moVault = QStringLiteral("Demo");
        ci.moUser = user;
        return SUCCEEDED(m->mhCreate(SpDbType_Database, ci)) ? std::move(p) : nullptr;
    }

    static std::shared_ptr<ArchiveServerEdge> edge(long id, long target, long source, long speed,
                                                   std::vector<EdgeSchedule> schedules = {})
    {
        auto e = std::make_shared<ArchiveServerEdge>();
        e->mlID = id;
        e->mlTargetID = target;
        e->mlSourceID = source;
        e->mlSpeed = speed;
        e->moSourceAddress = QStringLiteral("10.0.0.%1").arg(source);
        e->moSchedules = std::move(schedules);
        return e;
    }

    MgrPtr admin;
    // Obtained from admin and not released here; use it only while admin is connected.
    SpArchive *archive = nullptr;
    long a = 0, b = 0, c = 0;
};

TEST_F(ReplicationData, SwitchTurnsOnAndOff)
{
    // S_FALSE is a success code too, so the state is compared exactly; SUCCEEDED would accept both
    // answers.
    EXPECT_EQ(archive->mhIsReplicationInitialized(), S_FALSE);
    ASSERT_EQ(archive->mhInitReplication(), S_OK);
    EXPECT_EQ(archive->mhIsReplicationInitialized(), S_OK);
    ASSERT_EQ(archive->mhUnInitReplication(), S_OK);
    EXPECT_EQ(archive->mhIsReplicationInitialized(), S_FALSE);
}

TEST_F(ReplicationData, SaveStoresExactlyWhatItIsGivenAndNewIdsFollow)
{
    auto set = std::make_shared<ReplicationSet>();
    // A negative id marks a set that is not stored yet. Schedules use the same number to refer to
    // it until the save assigns a positive one.
    set->mlID = -1;
    set->moName = QStringLiteral("Drawings; 'all'");
    // The folder given twice is expected back once, with the order of the others kept.
    set->moFolders = {QStringLiteral("\\"), QStringLiteral("\\A\\B\\"), QStringLiteral("\\A\\B\\")};
    auto other = std::make_shared<ReplicationSet>();
    other->mlID = -2;
    other->moName = QStringLiteral("Second");
    EdgeSchedule s {-1, QStringLiteral("0 0 1-5"), 5, 150, {7, 3}};
    EdgeSchedule blank {-2, QString(), 0, 0, {}}; // an empty interval is no entry
    EdgeSchedule unknown {-9, QStringLiteral("0 * *"), 0, 0, {}}; // a set that is not passed
    // Two of these four links are expected back. The pair a, b is kept from the first link, with
    // speed 2 rather than 4, while b, a is the opposite direction and counts as a pair of its own.
    Edges edges {edge(-3, a, b, 2, {s, blank, unknown}), edge(-4, b, a, 0),
                 edge(-5, a, b, 4), // a second link of one pair
                 edge(-6, a, 999, 1)}; // a server the vault does not have
    // The first argument is the id of the acting user. Entries that cannot be stored are left out
    // without failing the save.
    ASSERT_EQ(archive->mhSaveData(2, {set, other}, edges), S_OK);

    Sets sets;
    Edges loaded;
    ASSERT_EQ(archive->mhLoadData(2, sets, loaded), S_OK);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_GT(sets[0]->mlID, 0);
    EXPECT_EQ(sets[0]->moName, set->moName);
    EXPECT_EQ(sets[0]->moFolders, (std::vector<QString> {QStringLiteral("\\"), QStringLiteral("\\A\\B\\")}));
    EXPECT_EQ(sets[1]->moName, QStringLiteral("Second"));
    ASSERT_EQ(loaded.size(), 2u);
    const ArchiveServerEdge &first = *loaded[0];
    EXPECT_GT(first.mlID, 0);
    EXPECT_EQ(first.moTargetName, QStringLiteral("alpha"));
    EXPECT_EQ(first.moSourceName, QStringLiteral("beta"));
    EXPECT_EQ(first.mlSpeed, 2);
    EXPECT_EQ(first.moSourceAddress, QStringLiteral("10.0.0.%1").arg(b));
    ASSERT_EQ(first.moSchedules.size(), 1u);
    EXPECT_EQ(first.moSchedules[0].mlSetID, sets[0]->mlID); // the new set's entry follows it to its id
    EXPECT_EQ(first.moSchedules[0].moInterval, QStringLiteral("0 0 1-5"));
    EXPECT_EQ(first.moSchedules[0].mlOptions, 5u);
    EXPECT_EQ(first.moSchedules[0].mlStopAfter, 150);
    // The states come back in the order given, 7 before 3, not sorted.
    EXPECT_EQ(first.moSchedules[0].moStates, (std::vector<long> {7, 3}));

    // A second save with the stored ids keeps them; what is left out is gone.
    const long setId = sets[0]->mlID, edgeId = first.mlID;
    // A save replaces the whole configuration, so the second set and the reverse link disappear
    // because they are not passed.
    ASSERT_EQ(archive->mhSaveData(2, {sets[0]}, {loaded[0]}), S_OK);
    Sets again;
    Edges againEdges;
    ASSERT_EQ(archive->mhLoadData(2, again, againEdges), S_OK);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0]->mlID, setId);
    ASSERT_EQ(againEdges.size(), 1u);
    EXPECT_EQ(againEdges[0]->mlID, edgeId);

    // A removed server takes its links out of the next load.
    ASSERT_EQ(archive->mhRemoveServer(QStringLiteral("beta")), S_OK);
    ASSERT_EQ(archive->mhLoadData(2, again, againEdges), S_OK);
    // The link itself is still returned; only the name of its source can no longer be found.
    ASSERT_EQ(againEdges.size(), 1u);
    EXPECT_TRUE(againEdges[0]->moSourceName.isEmpty()); // the caller drops it by the server list
}

TEST_F(ReplicationData, SaveNeedsTheReplicationRight)
{
    // The list holds a bare pointer, so u has to keep the user alive through the save. Its id is
    // read only afterwards.
    RefPtr<SpUmUser> u(new SpUmUser(0, QStringLiteral("eve"), SpStr(), SpStr(), SpStr(), {}, SpStr()));
    Lst<SpUmUser *> list;
    list.AddTail(u.get());
    ASSERT_EQ(admin->mpoGetSp<SpUserMgr>()->mhSaveUsers(2, SpStr(), list), S_OK);
    // Eve shares Admin's database login, so the refusal below comes from her rights in the vault,
    // not from the database.
    MgrPtr eve = connect(QStringLiteral("eve"));
    ASSERT_TRUE(eve);
    auto set = std::make_shared<ReplicationSet>();
    set->mlID = -1;
    set->moName = QStringLiteral("Set");
    EXPECT_EQ(eve->mpoGetSp<SpArchive>()->mhSaveData(u->mlGetID(), {set}, {}), E_VONK_PERMISSION_DENIED);
    Sets sets;
    Edges edges;
    // Read back as Admin, to show that the refused save stored nothing.
    ASSERT_EQ(archive->mhLoadData(2, sets, edges), S_OK);
    EXPECT_TRUE(sets.empty());
}

} // namespace
