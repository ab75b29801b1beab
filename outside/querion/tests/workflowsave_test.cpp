// The workflow load and save calls of the data layer on both backends: one
// transaction on one connection, the complete set of records replacing the
// workflow's own, states the vault holds on to reported with their reasons.

#include "outside/querion/db.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spworkflow.h"
#include "outside/querion/tests/backends.h"

#include "testsupport/pgserver.h"

#include "platform/hresult_codes.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using querion::test::Backend;
using querion::test::g_pgError;
using querion::test::PgServer;

// The fixture provisions this login, names it when making each vault database and signs in with
// it, so both constants have to match in all of those places.
const QString kSaveLogin = QStringLiteral("vault_owner");
const QString kSavePassword = QStringLiteral("wf-save-pw");

// Each test gets its own numbered database on the backend under test, and a signed-in SpMgr whose
// SpWorkflow the helpers call. wf comes from the manager, so a test that replaces m_mgr must fetch
// wf again.
class WorkflowSaveTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        // Set before the first provisioning call, so that code reading the variable sees a fresh
        // folder for each test.
        qputenv("QUERION_DATA_DIR", hs::test::freshDir(QStringLiteral("querion-wf")).toUtf8());
        if (GetParam() == Backend::Sqlite) {
            m_server = QStringLiteral("localhost");
        } else {
            // An empty text means there is no server. Without a PostgreSQL program folder the test
            // is skipped; with one, a server that did not start is a failure. Both macros return
            // from SetUp at once, leaving m_mgr null and m_db empty for TearDown to find.
            m_server = querion::test::sharedServerText(&g_pgError);
            if (m_server.isEmpty()) {
                if (PgServer::binFolder().isEmpty())
                    GTEST_SKIP() << "PostgreSQL half skipped: " << g_pgError.toStdString();
                FAIL() << "PostgreSQL server did not start: " << g_pgError.toStdString();
            }
        }
        // The counter runs through both backends within one process: the first test gets wfsave1,
        // the next wfsave2, so no name comes up twice.
        static int n = 0;
        m_db = QStringLiteral("wfsave%1").arg(++n);
        // The login goes first because the next call names it.
        ASSERT_EQ(querion::provisionLogin(m_server, kSaveLogin, kSavePassword, false), S_OK);
        ASSERT_EQ(querion::provisionVaultDatabase(m_server, QStringLiteral("Demo"), m_db, kSaveLogin), S_OK);
        // Opened on the same database, the seeder lets a test add documents without going through
        // SpWorkflow.
        ASSERT_EQ(seed.open(m_server, m_db), S_OK);
        m_mgr = new SpMgr;
        // This is the fixture's own reference; TearDown gives it back, also when a test has put
        // another manager in its place.
        m_mgr->AddRef();
        SpConnectInfo ci;
        ci.moServer = m_server;
        ci.moDatabase = m_db;
        ci.moLogin = kSaveLogin;
        ci.moPassword = kSavePassword;
        ci.moVault = QStringLiteral("Demo");
        ci.moUser = QStringLiteral("Admin");
        ASSERT_EQ(m_mgr->mhCreate(SpDbType_Database, ci), S_OK);
        wf = m_mgr->mpoGetSp<SpWorkflow>();
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after SetUp has failed or skipped, so each step first
        // checks that there is something to undo. The manager is let go before its database is
        // dropped.
        if (m_mgr)
            m_mgr->Release();
        if (!m_db.isEmpty() && !m_server.isEmpty())
            querion::dropVaultDatabase(m_server, m_db);
    }

    // One save of the records (owned by the caller) in its own transaction.
    HRESULT save(SpWorkflowInfo &info, std::vector<SpWfObject *> records, SpWorkflow::NotDeletedMap &notDeleted,
                 bool commit = true)
    {
        Lst<SpWfObject *> list, unused;
        for (SpWfObject *r : records)
            list.AddTail(r);
        // mhSaveWorkflow is refused unless a save has been begun, so this call must come first.
        HRESULT hr = wf->mhBeginSaveWorkflow();
        if (FAILED(hr))
            return hr;
        hr = wf->mhSaveWorkflow(info, list, unused, 2, notDeleted, false);
        // True undoes the transaction: either the caller asked for that or the save failed. The
        // end call is made in both cases, so no transaction stays open, and the save's own error
        // takes precedence over the result of the end call.
        const HRESULT end = wf->mhEndSaveWorkflow(!commit || FAILED(hr));
        // The objects are gone after this, so a test learns the assigned ids through load() and
        // not from the records it passed in.
        for (SpWfObject *r : records)
            delete r;
        return FAILED(hr) ? hr : end;
    }
    // A negative id marks a state that is not stored yet and lets other records of the same save
    // refer to it. An id read back from the vault keeps that state.
    static SpWfStateInfo *state(long id, const QString &name)
    {
        auto *s = new SpWfStateInfo;
        s->mlID = id;
        s->moName = name;
        s->mlWidth = 210;
        s->mlHeight = 55;
        return s;
    }
    // The ends are state ids and may be temporary: from -1 to -2 joins the two new states with
    // those ids.
    static SpWfTransitionInfo *transition(long id, const QString &name, long from, long to)
    {
        auto *t = new SpWfTransitionInfo;
        t->mlID = id;
        t->moName = name;
        t->mlSourceID = from;
        t->mlDestinationID = to;
        t->mlMiddleNumber = 2;
        return t;
    }
    // The records of the workflow by type.
    std::map<long, std::vector<SpWfObject *>> load(long id, AutoLst<SpWfObject> &records)
    {
        // The keys are the record types the tests cast by: 1 workflow, 2 state, 3 transition, 4
        // node, 10 state right, 11 transition right. The map holds the same pointers as the
        // caller's list, so that list must outlive it.
        std::map<long, std::vector<SpWfObject *>> byType;
        EXPECT_EQ(wf->mhGetWorkflowGUIInfo(id, records), S_OK);
        for (LstPos p = records.GetHeadPosition(); p;) {
            SpWfObject *r = records.GetNext(p);
            byType[r->mlType].push_back(r);
        }
        return byType;
    }
    // Makes an empty workflow in a transaction of its own and commits it, so the id is valid for
    // the separate saves that follow.
    long create(const QString &name)
    {
        SpWorkflowInfo info;
        info.moName = name;
        EXPECT_EQ(wf->mhBeginSaveWorkflow(), S_OK);
        EXPECT_EQ(wf->mhCreateNewWorkflow(info, 2), S_OK);
        EXPECT_EQ(wf->mhEndSaveWorkflow(false), S_OK);
        EXPECT_FALSE(info.moGUID.isNull());
        return info.mlID;
    }

    QString m_server, m_db;
    SpMgr *m_mgr = nullptr;
    SpWorkflow *wf = nullptr;
    querion::VaultSeeder seed;
};

// Temporary ids count per record type: here a state and a transition are both -1 in one save. The
// checks after the reload show that each reference was replaced by the real id of the right type.
TEST_P(WorkflowSaveTest, NewObjectsGetIdsAndAbsentOnesAreDeleted)
{
    const long id = create(QStringLiteral("Release"));
    SpWorkflowInfo dup;
    dup.moName = QStringLiteral("RELEASE"); // names compare without regard to case
    EXPECT_EQ(wf->mhCreateNewWorkflow(dup, 2), E_VONK_NAME_ALREADY_EXISTS);

    SpWorkflowInfo info;
    info.mlID = id;
    info.moName = QStringLiteral("Release");
    // Refers to the state "Work" before it has a real id; the workflow record must come back with
    // the real one.
    info.mlInitialStateID = -1;
    auto *node = new SpWfNodeInfo;
    node->mlID = -5;
    node->mlTransitionID = -1;
    node->mlNumber = 2;
    node->mlX = 300;
    node->mlY = 27;
    auto *right = new SpWfStatusRight;
    right->mlUserID = 2;
    right->mlStateID = -2;
    // The value has bit 35 and bit 0 set (34359738369), so rights cut to 32 bits would come back
    // as 1.
    right->mllRights = 0x800000001ull;
    auto *tright = new SpWfTransitionRight;
    tright->mlUserID = 2;
    // The owner is the transition -1, not the state -1.
    tright->mlOwnerID = -1;
    tright->mlRights = 1;
    SpWorkflow::NotDeletedMap notDeleted;
    ASSERT_EQ(save(info,
                   {state(-1, QStringLiteral("Work")), state(-2, QStringLiteral("Done")),
                    transition(-1, QStringLiteral("Finish"), -1, -2), node, right, tright},
                   notDeleted),
              S_OK);
    EXPECT_TRUE(notDeleted.empty());

    AutoLst<SpWfObject> records;
    auto byType = load(id, records);
    ASSERT_EQ(byType[1].size(), 1u);
    ASSERT_EQ(byType[2].size(), 2u);
    ASSERT_EQ(byType[3].size(), 1u);
    ASSERT_EQ(byType[4].size(), 1u);
    // The casts rely on the states coming back in the order they were saved, "Work" before "Done".
    auto *work = static_cast<SpWfStateInfo *>(byType[2][0]);
    auto *done = static_cast<SpWfStateInfo *>(byType[2][1]);
    EXPECT_GT(work->mlID, 2);
    EXPECT_EQ(static_cast<SpWfWorkflowRecord *>(byType[1][0])->mlInitialStateID, work->mlID);
    auto *t = static_cast<SpWfTransitionInfo *>(byType[3][0]);
    EXPECT_EQ(t->mlSourceID, work->mlID);
    EXPECT_EQ(t->mlDestinationID, done->mlID);
    EXPECT_EQ(static_cast<SpWfNodeInfo *>(byType[4][0])->mlTransitionID, t->mlID);
    ASSERT_EQ(byType[10].size(), 1u);
    EXPECT_EQ(static_cast<SpWfStatusRight *>(byType[10][0])->mlStateID, done->mlID);
    EXPECT_EQ(static_cast<SpWfStatusRight *>(byType[10][0])->mllRights, 0x800000001ull);
    ASSERT_EQ(byType[11].size(), 1u);
    EXPECT_EQ(static_cast<SpWfTransitionRight *>(byType[11][0])->mlOwnerID, t->mlID);

    // Only "Work" this time: "Done", the transition, its route and rights go.
    info.mlInitialStateID = work->mlID;
    ASSERT_EQ(save(info, {state(work->mlID, QStringLiteral("Work"))}, notDeleted), S_OK);
    AutoLst<SpWfObject> after;
    byType = load(id, after);
    EXPECT_EQ(byType[2].size(), 1u);
    // Indexing the map with a type that has no records makes an empty vector, so a size of 0 means
    // that none were loaded.
    EXPECT_EQ(byType[3].size(), 0u);
    EXPECT_EQ(byType[4].size(), 0u);
    EXPECT_EQ(byType[10].size(), 0u);
    EXPECT_EQ(byType[11].size(), 0u);
}

TEST_P(WorkflowSaveTest, StateHoldingFilesStaysWithReasonOne)
{
    const long id = create(QStringLiteral("Docs"));
    SpWorkflowInfo info;
    info.mlID = id;
    info.moName = QStringLiteral("Docs");
    SpWorkflow::NotDeletedMap notDeleted;
    ASSERT_EQ(save(info, {state(-1, QStringLiteral("Draft")), state(-2, QStringLiteral("Held"))}, notDeleted), S_OK);
    AutoLst<SpWfObject> records;
    auto byType = load(id, records);
    const long held = static_cast<SpWfStateInfo *>(byType[2][1])->mlID;
    const long draft = static_cast<SpWfStateInfo *>(byType[2][0])->mlID;
    long doc = 0;
    ASSERT_EQ(seed.addDocument(1, QStringLiteral("a.txt"), held, doc), S_OK);

    // "Held" is left out while a document is in it. The save as a whole still succeeds; the state
    // is kept and reported under its id.
    ASSERT_EQ(save(info, {state(draft, QStringLiteral("Draft"))}, notDeleted), S_OK);
    ASSERT_EQ(notDeleted.size(), 1u);
    ASSERT_EQ(notDeleted[held].size(), 1u);
    EXPECT_EQ(notDeleted[held][0].mlReason, 1);
    EXPECT_EQ(QString(notDeleted[held][0].moStateName), QStringLiteral("Held"));
    AutoLst<SpWfObject> after;
    EXPECT_EQ(load(id, after)[2].size(), 2u);
}

TEST_P(WorkflowSaveTest, AbortedSaveChangesNothing)
{
    const long id = create(QStringLiteral("Abort"));
    SpWorkflowInfo info;
    info.mlID = id;
    info.moName = QStringLiteral("Abort");
    SpWorkflow::NotDeletedMap notDeleted;
    ASSERT_EQ(save(info, {state(-1, QStringLiteral("One"))}, notDeleted), S_OK);
    info.moName = QStringLiteral("Renamed");
    // The list also omits "One", so a commit would have removed that state, added two and renamed
    // the workflow. S_OK shows that the save itself worked and only the undo kept it out.
    ASSERT_EQ(save(info, {state(-1, QStringLiteral("Two")), state(-2, QStringLiteral("Three"))}, notDeleted, false),
              S_OK);
    AutoLst<SpWfObject> records;
    auto byType = load(id, records);
    ASSERT_EQ(byType[2].size(), 1u);
    EXPECT_EQ(QString(static_cast<SpWfStateInfo *>(byType[2][0])->moName), QStringLiteral("One"));
    AutoLst<SpWorkflowInfo> workflows;
    ASSERT_EQ(wf->mhGetWorkflows(workflows), S_OK);
    bool found = false;
    for (LstPos p = workflows.GetHeadPosition(); p;)
        found = found || QString(workflows.GetNext(p)->moName) == QStringLiteral("Abort");
    EXPECT_TRUE(found);
    // A save outside the transaction is refused.
    Lst<SpWfObject *> none, unused;
    EXPECT_EQ(wf->mhSaveWorkflow(info, none, unused, 2, notDeleted, false), E_UNEXPECTED);
}

// A vault made by an earlier build lacks the tables added since: its
// workflows could not be read. A login adds them, and keeps the data.
TEST_P(WorkflowSaveTest, ALoginAddsTheTablesAVaultMadeEarlierLacks)
{
    const long id = create(QStringLiteral("Older vault"));
    {
        // The table is dropped over a separate connection, which the end of the block closes
        // before the new login.
        querion::Location loc;
        ASSERT_TRUE(querion::parseServer(m_server, loc));
        std::unique_ptr<querion::Db> raw;
        ASSERT_EQ(querion::openDatabase(loc, m_db, false, raw), S_OK);
        ASSERT_EQ(raw->exec("DROP TABLE wf_notif_conditions"), S_OK);
    }
    // Only a new mhCreate is a login, so the manager is replaced. The old wf belonged to the
    // released manager and is fetched anew below.
    m_mgr->Release();
    m_mgr = new SpMgr;
    m_mgr->AddRef();
    SpConnectInfo ci;
    ci.moServer = m_server;
    ci.moDatabase = m_db;
    ci.moLogin = kSaveLogin;
    ci.moPassword = kSavePassword;
    ci.moVault = QStringLiteral("Demo");
    ci.moUser = QStringLiteral("Admin");
    ASSERT_EQ(m_mgr->mhCreate(SpDbType_Database, ci), S_OK);
    wf = m_mgr->mpoGetSp<SpWorkflow>();
    AutoLst<SpWfObject> records;
    EXPECT_EQ(wf->mhGetWorkflowGUIInfo(id, records), S_OK);
    // The workflow created before the drop is still there under its old id.
    EXPECT_FALSE(records.IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Backends, WorkflowSaveTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const ::testing::TestParamInfo<Backend> &info) {
                             // Becomes the end of the test name, as in
                             // Backends/WorkflowSaveTest.AbortedSaveChangesNothing/Sqlite.
                             return std::string(info.param == Backend::Sqlite ? "Sqlite" : "Postgres");
                         });

} // namespace
