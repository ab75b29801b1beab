// The replication configuration in memory: links built from the vault's
// servers, sets and schedules, load and save through the data layer on
// SQLite; and the speed and schedule helpers of the combo boxes.

#include "modules/replication/mirrovane/shared/intervals.h"
#include "modules/replication/mirrovane/shared/replicationmodel.h"

#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/wordhall/controlid.h"
#include "platform/hresult_codes.h"
#include "testsupport/pgserver.h"
#include "testsupport/testenv.h"

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Provisioning and every connection use this one login, so a database must be provisioned for it
// before a manager can open it.
const QString kLogin = QStringLiteral("model_owner");
const QString kPassword = QStringLiteral("model-pw");

// Each test gets its own fixture object, and with it a fresh data folder, a new database, one
// connected manager and an empty model. A test adds servers through the manager, loads the model
// and then works on the links the model built.
class Model : public ::testing::Test
{
protected:
    // The data folder has to be set before anything is provisioned, and login and database must
    // exist before mhCreate connects. A failed ASSERT leaves SetUp at once; GoogleTest then skips
    // the test body but still runs TearDown.
    void SetUp() override
    {
        // The counter lasts for the whole process and is raised before use, so the first test
        // works on ModelDb1 and the second on ModelDb2.
        static int n = 0;
        qputenv("QUERION_DATA_DIR", hs::test::freshDir(QStringLiteral("model-data")).toUtf8());
        db = QStringLiteral("ModelDb%1").arg(++n);
        ASSERT_EQ(querion::provisionLogin(QStringLiteral("localhost"), kLogin, kPassword, false), S_OK);
        ASSERT_EQ(querion::provisionVaultDatabase(QStringLiteral("localhost"), QStringLiteral("Demo"), db, kLogin),
                  S_OK);
        mgr = new SpMgr;
        // The fixture holds this reference as a raw pointer; TearDown gives it back.
        mgr->AddRef();
        SpConnectInfo ci;
        ci.moServer = QStringLiteral("localhost");
        ci.moDatabase = db;
        ci.moLogin = kLogin;
        ci.moPassword = kPassword;
        ci.moVault = QStringLiteral("Demo");
        ci.moUser = QStringLiteral("Admin");
        ASSERT_EQ(mgr->mhCreate(SpDbType_Database, ci), S_OK);
    }
    void TearDown() override
    {
        // The pointer is still null when provisioning failed before the manager was made.
        if (mgr)
            mgr->Release();
    }
    // Registers the servers in the vault, not in the model, so the model sees them only after its
    // next mhLoad. A failed ASSERT here leaves only this helper; the calling test goes on.
    void addServers(std::initializer_list<const char *> names)
    {
        for (const char *name : names)
            ASSERT_EQ(mgr->mpoGetSp<SpArchive>()->mhAddServer(QString::fromLatin1(name), 3030,
                                                              QStringLiteral("<local>"), QStringLiteral("Demo")),
                      S_OK);
    }
    // Writes each link as target<source in the order the model gives them, so "A<B" is the link
    // whose target is A and whose source is B.
    QStringList linkNames()
    {
        QList<ArchiveServerEdge *> links;
        model.mvGetLinks(links);
        QStringList out;
        for (const ArchiveServerEdge *l : links)
            out << l->moTargetName + QStringLiteral("<") + l->moSourceName;
        return out;
    }

    QString db;
    SpMgr *mgr = nullptr;
    ReplicationModel model;
};

// With n servers there are n * (n - 1) links, because a server is never linked with itself: one
// server gives none, three give six. The order runs through the targets first and through the
// sources within each target.
TEST_F(Model, LinksCoverEveryOrderedPairInServerOrder)
{
    addServers({"A"});
    ASSERT_EQ(model.mhLoad(mgr, 2), S_OK);
    EXPECT_TRUE(linkNames().isEmpty());
    addServers({"B", "C"});
    ASSERT_EQ(model.mhLoad(mgr, 2), S_OK);
    EXPECT_EQ(linkNames(),
              (QStringList {QStringLiteral("A<B"), QStringLiteral("A<C"), QStringLiteral("B<A"), QStringLiteral("B<C"),
                            QStringLiteral("C<A"), QStringLiteral("C<B")}));
    QList<ArchiveServerEdge *> links;
    model.mvGetLinks(links);
    // New links: speed 1, the source's name as address, temporary ids that
    // keep falling across loads.
    EXPECT_EQ(links[0]->mlSpeed, 1);
    EXPECT_EQ(links[0]->moSourceAddress, QStringLiteral("B"));
    EXPECT_LT(links[0]->mlID, 0);
    // The call itself draws an id. The one drawn after the reload must be lower still, which shows
    // that mhLoad does not start the numbering again.
    const long next = model.mlNextTemporaryId();
    ASSERT_EQ(model.mhLoad(mgr, 2), S_OK);
    EXPECT_LT(model.mlNextTemporaryId(), next);
    links.clear();
    model.mvGetLinks(links);
    // If loading restarted the falling ids, the first link could get -1 again.
    EXPECT_NE(links[0]->mlID, -1);
}

// With A, B and C the links are 0 A<B, 1 A<C, 2 B<A, 3 B<C, 4 C<A and 5 C<B. The test changes
// links 0, 1 and 4, saves, loads again and compares, then removes server C, which leaves only
// links 0 and 2.
TEST_F(Model, SaveAndReloadKeepSchedulesDropRemovedServersAndMendSpeedZero)
{
    addServers({"A", "B", "C"});
    ASSERT_EQ(model.mhLoad(mgr, 2), S_OK);
    ReplicationSet *set = model.mpoNewSet();
    set->moName = QStringLiteral("Drawings");
    set->moFolders = {QStringLiteral("\\")};
    QList<ArchiveServerEdge *> links;
    model.mvGetLinks(links);
    links[0]->mlSpeed = 0;
    links[1]->mlSpeed = 4;
    links[1]->moSourceAddress = QStringLiteral("10.1.2.3");
    // The values after the interval are the options (1), the stop value (150) and the states
    // ({4}); mvGetSchedule hands them back in the same order.
    model.mvSetSchedule(set, links[1], QStringLiteral("0 0 1-5"), 1, 150, {4});
    model.mvSetSchedule(set, links[4], QStringLiteral("0 * *"), 0, 0, {});
    ASSERT_EQ(model.mhSave(mgr, 2), S_OK);
    // The save corrects the link in memory too, not just the stored row, so this holds before any
    // reload.
    EXPECT_EQ(links[0]->mlSpeed, 1); // speed 0 is saved as 1

    ASSERT_EQ(model.mhLoad(mgr, 2), S_OK);
    QList<ReplicationSet *> sets;
    model.mvGetSets(sets);
    ASSERT_EQ(sets.size(), 1);
    // Saving replaces the temporary negative ids by positive stored ones, for sets here and for
    // links below.
    EXPECT_GT(sets[0]->mlID, 0);
    // The links are fetched again because the earlier pointers belong to the state before the
    // load.
    links.clear();
    model.mvGetLinks(links);
    ASSERT_EQ(links.size(), 6);
    EXPECT_GT(links[0]->mlID, 0);
    EXPECT_EQ(links[0]->mlSpeed, 1);
    EXPECT_EQ(links[1]->mlSpeed, 4);
    EXPECT_EQ(links[1]->moSourceAddress, QStringLiteral("10.1.2.3"));
    QString interval;
    unsigned options = 0;
    long stop = 0;
    std::vector<long> states;
    model.mvGetSchedule(sets[0], links[1], interval, options, stop, states);
    EXPECT_EQ(interval, QStringLiteral("0 0 1-5"));
    EXPECT_EQ(stop, 150);
    EXPECT_EQ(states, std::vector<long> {4});

    // A removed server: its links go, and the next save does not write them.
    ASSERT_EQ(mgr->mpoGetSp<SpArchive>()->mhRemoveServer(QStringLiteral("C")), S_OK);
    ASSERT_EQ(model.mhLoad(mgr, 2), S_OK);
    EXPECT_EQ(linkNames(), (QStringList {QStringLiteral("A<B"), QStringLiteral("B<A")}));
    ASSERT_EQ(model.mhSave(mgr, 2), S_OK);
    std::vector<std::shared_ptr<ReplicationSet>> storedSets;
    std::vector<std::shared_ptr<ArchiveServerEdge>> storedEdges;
    // Reads the stored rows directly instead of through the model, which leaves out links of
    // missing servers on load and would hide leftover rows. Of the six links saved before, A<B and
    // B<A must be the only ones left.
    ASSERT_EQ(mgr->mpoGetSp<SpArchive>()->mhLoadData(2, storedSets, storedEdges), S_OK);
    EXPECT_EQ(storedEdges.size(), 2u);
}

// Removal depends on whether the set was ever stored: a new one vanishes without trace, a stored
// one leaves the list but is still counted as removed. In both cases its schedule entries leave
// the links at once.
TEST_F(Model, RemovingSetsAndSettingSchedules)
{
    addServers({"A", "B"});
    ASSERT_EQ(model.mhLoad(mgr, 2), S_OK);
    QList<ArchiveServerEdge *> links;
    model.mvGetLinks(links);
    ReplicationSet *fresh = model.mpoNewSet();
    // An empty interval where there is no entry changes nothing.
    model.mvSetSchedule(fresh, links[0], QString(), 1, 2, {3});
    EXPECT_TRUE(links[0]->moSchedules.empty());
    model.mvSetSchedule(fresh, links[0], QStringLiteral("0 0 *"), 1, 2, {3});
    // A second call for the same set and link replaces the entry instead of adding one: the size
    // stays 1 and the options change from 1 to 4.
    model.mvSetSchedule(fresh, links[0], QStringLiteral("0 * *"), 4, 0, {});
    ASSERT_EQ(links[0]->moSchedules.size(), 1u);
    EXPECT_EQ(links[0]->moSchedules[0].mlOptions, 4u);
    // A set never saved goes at once, with its entries.
    model.mvRemoveSet(fresh);
    EXPECT_TRUE(links[0]->moSchedules.empty());
    EXPECT_EQ(model.miRemovedSetCount(), 0);

    ReplicationSet *kept = model.mpoNewSet();
    kept->moName = QStringLiteral("Kept");
    ASSERT_EQ(model.mhSave(mgr, 2), S_OK);
    // Saving and loading turns the set into a stored one, so the removal below takes the other
    // path than the one for the unsaved set above.
    ASSERT_EQ(model.mhLoad(mgr, 2), S_OK);
    QList<ReplicationSet *> sets;
    model.mvGetSets(sets);
    links.clear();
    model.mvGetLinks(links);
    model.mvSetSchedule(sets[0], links[1], QStringLiteral("0 0 *"), 0, 0, {});
    model.mvRemoveSet(sets[0]); // a stored set stays among the removed ones
    EXPECT_EQ(model.miRemovedSetCount(), 1);
    EXPECT_TRUE(links[1]->moSchedules.empty());
    sets.clear();
    // The removed set is no longer listed, although miRemovedSetCount still reports it.
    model.mvGetSets(sets);
    EXPECT_TRUE(sets.isEmpty());
}

// Two programs edit the replication configuration at once. The vault keeps
// no history of it, so each save writes only what its program changed since
// it loaded: the first renames a set and gives a link a speed, the second
// (loaded before that save) schedules the set on another link and adds a
// set; both programs' changes are stored. On SQLite and PostgreSQL.
class TwoProgramsModel : public ::testing::TestWithParam<bool>
{
protected:
    // Each call makes a separate manager with its own connection, standing for one program. The
    // caller owns the returned reference and must release it. EXPECT is used because ASSERT cannot
    // be used in a function that returns a value.
    SpMgr *connect(const QString &server, const QString &db)
    {
        auto *made = new SpMgr;
        made->AddRef();
        SpConnectInfo ci;
        ci.moServer = server;
        ci.moDatabase = db;
        ci.moLogin = kLogin;
        ci.moPassword = kPassword;
        ci.moVault = QStringLiteral("Demo");
        ci.moUser = QStringLiteral("Admin");
        EXPECT_EQ(made->mhCreate(SpDbType_Database, ci), S_OK);
        return made;
    }
};

// The parameter picks the database: false runs on SQLite, true on PostgreSQL. Models a and b load
// the same state, save one after the other, and a third model reads the result; a fourth then
// removes the shared set.
TEST_P(TwoProgramsModel, EachSaveKeepsWhatTheOtherProgramSaved)
{
    QString server = QStringLiteral("localhost");
    if (GetParam()) {
        QString error;
        server = querion::test::sharedServerText(&error);
        if (server.isEmpty()) {
            // No server is a reason to skip only when PostgreSQL is not installed; when it is
            // installed but gives no server, the test fails with the reported error.
            if (querion::test::PgServer::binFolder().isEmpty())
                GTEST_SKIP() << "PostgreSQL is not installed";
            FAIL() << error.toStdString();
        }
    } else {
        qputenv("QUERION_DATA_DIR", hs::test::freshDir(QStringLiteral("model-two")).toUtf8());
    }
    const QString db = QStringLiteral("modeltwo");
    // The database name is fixed, so one left by an earlier run has to go before a new one is
    // provisioned.
    querion::dropVaultDatabase(server, db);
    ASSERT_EQ(querion::provisionLogin(server, kLogin, kPassword, false), S_OK);
    ASSERT_EQ(querion::provisionVaultDatabase(server, QStringLiteral("Demo"), db, kLogin), S_OK);
    SpMgr *first = connect(server, db);
    SpMgr *second = connect(server, db);
    for (const char *name : {"A", "B"})
        ASSERT_EQ(first->mpoGetSp<SpArchive>()->mhAddServer(QString::fromLatin1(name), 3030, QStringLiteral("<local>"),
                                                            QStringLiteral("Demo")),
                  S_OK);
    {
        // Stores the common starting point: one set without schedules and the two links A<B and
        // B<A at speed 1.
        ReplicationModel setup;
        ASSERT_EQ(setup.mhLoad(first, 2), S_OK);
        ReplicationSet *set = setup.mpoNewSet();
        set->moName = QStringLiteral("Drawings");
        set->moFolders = {QStringLiteral("\\")};
        ASSERT_EQ(setup.mhSave(first, 2), S_OK);
    }
    ReplicationModel a, b;
    ASSERT_EQ(a.mhLoad(first, 2), S_OK);
    // Both loads must come before either save. If b loaded after a had saved, it would already
    // hold a's changes and the test would prove nothing about merging.
    ASSERT_EQ(b.mhLoad(second, 2), S_OK);
    // The model is taken by reference because the lists hold pointers, and changes made through
    // them must reach the model that is saved later.
    const auto parts = [](ReplicationModel &m) {
        QList<ReplicationSet *> sets;
        m.mvGetSets(sets);
        QList<ArchiveServerEdge *> links;
        m.mvGetLinks(links);
        return std::make_pair(sets, links);
    };
    {
        auto [sets, links] = parts(a);
        ASSERT_EQ(sets.size(), 1);
        ASSERT_EQ(links.size(), 2);
        sets[0]->moName = QStringLiteral("Drawings A");
        links[0]->mlSpeed = 4;
        a.mvSetSchedule(sets[0], links[0], QStringLiteral("0 1 *"), 0, 0, {});
        ASSERT_EQ(a.mhSave(first, 2), S_OK);
    }
    {
        auto [sets, links] = parts(b);
        ASSERT_EQ(sets.size(), 1);
        ASSERT_EQ(links.size(), 2);
        // Model b still holds the old name "Drawings" and speed 1 for the first link. A save that
        // wrote everything it holds would undo what a stored; only the new schedule and the new
        // set may be written.
        b.mvSetSchedule(sets[0], links[1], QStringLiteral("0 2 *"), 1, 0, {});
        b.mpoNewSet()->moName = QStringLiteral("Models");
        ASSERT_EQ(b.mhSave(second, 2), S_OK);
    }
    ReplicationModel read;
    ASSERT_EQ(read.mhLoad(first, 2), S_OK);
    auto [sets, links] = parts(read);
    QStringList names;
    for (ReplicationSet *s : sets)
        names << s->moName;
    // Sorted so that the comparison does not depend on the order in which the sets are loaded.
    names.sort();
    EXPECT_EQ(names, (QStringList {QStringLiteral("Drawings A"), QStringLiteral("Models")}));
    ReplicationSet *drawings = nullptr;
    for (ReplicationSet *s : sets)
        if (s->moName == QStringLiteral("Drawings A"))
            drawings = s;
    // Stops here if the renamed set is missing, before the null pointer reaches mvGetSchedule.
    ASSERT_TRUE(drawings);
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links[0]->mlSpeed, 4);
    EXPECT_EQ(links[1]->mlSpeed, 1);
    QString interval;
    unsigned options = 0;
    long stop = 0;
    std::vector<long> states;
    read.mvGetSchedule(drawings, links[0], interval, options, stop, states);
    EXPECT_EQ(interval, QStringLiteral("0 1 *"));
    read.mvGetSchedule(drawings, links[1], interval, options, stop, states);
    EXPECT_EQ(interval, QStringLiteral("0 2 *"));
    EXPECT_EQ(options, 1u);

    // A set one program removes goes, with its schedules, even where the
    // other program had scheduled it.
    ReplicationModel c;
    ASSERT_EQ(c.mhLoad(second, 2), S_OK);
    {
        auto [cSets, cLinks] = parts(c);
        for (ReplicationSet *s : cSets)
            if (s->moName == QStringLiteral("Drawings A"))
                c.mvRemoveSet(s);
        ASSERT_EQ(c.mhSave(second, 2), S_OK);
    }
    // This model still holds the set from its earlier load, so the reload must also drop what has
    // since been removed from the vault.
    ASSERT_EQ(read.mhLoad(first, 2), S_OK);
    auto [after, afterLinks] = parts(read);
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after[0]->moName, QStringLiteral("Models"));
    for (ArchiveServerEdge *l : afterLinks)
        EXPECT_TRUE(l->moSchedules.empty());
    first->Release();
    second->Release();
}

INSTANTIATE_TEST_SUITE_P(Backends, TwoProgramsModel, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             // The returned text becomes the end of the test's name, so a failure
                             // shows which database it happened on.
                             return info.param ? std::string("PostgreSQL") : std::string("SQLite");
                         });

// Text and number convert both ways, but only an exact text is recognised: "Cable" gives 3, while
// "cable" and unknown texts give 5. Speed 0 has no text and no entry in the combo box.
TEST(Speeds, TextsAndCombo)
{
    EXPECT_EQ(goSpeedText(1), QStringLiteral("10 MBit"));
    EXPECT_EQ(goSpeedText(0), QString());
    EXPECT_EQ(giSpeedFromText(QStringLiteral("Cable")), 3);
    EXPECT_EQ(giSpeedFromText(QStringLiteral("cable")), 5); // case counts
    EXPECT_EQ(giSpeedFromText(QStringLiteral("56k modem")), 5);
    QComboBox combo;
    gvFillSpeedCombo(&combo);
    EXPECT_EQ(combo.count(), 5);
    EXPECT_EQ(combo.currentIndex(), 0);
    gvSelectSpeed(&combo, 4);
    EXPECT_EQ(giGetSelectedSpeed(&combo), 4);
    gvSelectSpeed(&combo, 0); // speed 0 shows nothing selected
    EXPECT_EQ(combo.currentIndex(), -1);
}

// Seven entries: 0 is no schedule, 1 to 5 are presets and 6 is the custom one. The edit box shows
// the interval in each case but can be edited only with entry 6.
TEST(Intervals, PresetsSelectAndCustomEntryEnablesTheEditBox)
{
    QWidget dialog;
    auto *edit = new QLineEdit(&dialog);
    // The interval helpers receive only the dialog and this number, so the edit box must be a
    // child of the dialog and carry the id.
    setControlId(edit, 1043);
    auto *combo = new QComboBox(&dialog);
    gvFillIntervalCombo(combo);
    ASSERT_EQ(combo->count(), 7);

    struct Row
    {
        const char *name;
        QString interval;
        int index;
        bool editEnabled;
    } rows[] = {
        {"workdays preset", QStringLiteral("0 0 1-5"), 2, false},
        {"empty is no schedule", QString(), 0, false},
        {"unknown is custom", QStringLiteral("15 3 6"), 6, true},
    };
    for (const Row &r : rows) {
        gvShowInterval(&dialog, r.interval, 1043, combo);
        EXPECT_EQ(combo->currentIndex(), r.index) << r.name;
        EXPECT_EQ(edit->isEnabled(), r.editEnabled) << r.name;
        EXPECT_EQ(edit->text(), r.interval) << r.name;
    }

    // A chosen preset writes its interval into the edit box and locks it.
    combo->setCurrentIndex(3);
    EXPECT_EQ(goOnIntervalComboChange(&dialog, combo, 1043), QStringLiteral("0 * *"));
    EXPECT_EQ(edit->text(), QStringLiteral("0 * *"));
    EXPECT_FALSE(edit->isEnabled());
    // The custom entry has no interval of its own: the text in the edit box is kept and returned,
    // and the box is unlocked.
    combo->setCurrentIndex(6);
    edit->setText(QStringLiteral("5 5 5"));
    EXPECT_EQ(goOnIntervalComboChange(&dialog, combo, 1043), QStringLiteral("5 5 5"));
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_EQ(goOnIntervalStringChange(&dialog, combo, 1043), QStringLiteral("5 5 5"));
    // With a preset selected its own interval is returned, not the "5 5 5" entered before.
    combo->setCurrentIndex(1);
    EXPECT_EQ(goOnIntervalStringChange(&dialog, combo, 1043), QStringLiteral("0 0 *"));
}

} // namespace
