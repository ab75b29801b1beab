// Loading and saving a workflow through a logged-in vault (archive server in
// the process, data-access stand-in on SQLite): new objects get database
// ids, the workflow-condition transition, states the vault keeps, dangling
// transitions, names in any case and workflows this editor cannot save.

#include "modules/workflow/model/tests/testview.h"
#include "modules/workflow/model/wfleaves.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"

#include "shared/adminbase/vaultinfo.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/db.h"
#include "outside/querion/provision.h"

#include "platform/hresult_codes.h"
#include "testsupport/treeworld.h"

#include <gtest/gtest.h>

#include <bit>

using namespace treetest;

namespace {

// Gives each test a logged-in vault, fresh temporary ids and an empty list of recorded messages.
// The helpers build small graphs, and scalar() checks what a save really wrote, apart from what
// the graph says of itself.
class Store : public TreeWorld
{
protected:
    void SetUp() override
    {
        // The base world has to stand before the login. A failed ASSERT here ends SetUp, and the
        // test body is then not run, so no test meets a null vault.
        TreeWorld::SetUp();
        wf::mvResetTemporaryIds();
        vault = loggedInVault(*prompter);
        ASSERT_TRUE(vault);
        // Messages from the login are dropped, since the tests count records and read the first
        // one.
        prompter->clearRecords();
        ASSERT_EQ(seed.open(vault->m_databaseServer, vault->m_databaseName), S_OK);
    }

    // A value of the vault database.
    QVariant scalar(const char *sql, const QVariantList &params)
    {
        // Each call opens a connection of its own, so the answer comes from the stored rows and
        // not from anything the graph holds. If the database cannot be opened the value is an
        // invalid QVariant, which toInt() turns into 0, besides the failed expectation.
        querion::Location loc;
        EXPECT_TRUE(querion::parseServer(vault->m_databaseServer, loc));
        std::unique_ptr<querion::Db> db;
        EXPECT_EQ(querion::openDatabase(loc, vault->m_databaseName, false, db), S_OK);
        return db ? db->scalar(sql, params) : QVariant();
    }

    // The state is listed in the graph before user 2 gets the rights, because the rights become
    // listed objects too: the counts in the first test find one status right for each state.
    // Callers may ignore the returned reference, as the graph keeps the state.
    RefPtr<WorkflowObjectState> addState(WorkflowGraph *g, const QString &name, int x, int y)
    {
        RefPtr<WorkflowObjectState> s(new WorkflowObjectState(g));
        s->mvSetName(name);
        s->mvSetPosition(x, y);
        g->mvAddObject(s);
        s->mvGrantAllRights(2, true);
        return s;
    }

    // A graph of states A and B and a transition A to B, saved new.
    RefPtr<WorkflowGraph> newWorkflow(const QString &name)
    {
        // The save needs an initial state, or it is refused as in
        // SavesAreRefusedWithAMessageBeforeAnythingIsWritten, so A is made initial just before it.
        // The third argument of the save is true here for a new workflow; later saves of the same
        // workflow pass false.
        RefPtr<WorkflowGraph> g(new WorkflowGraph(vault));
        RefPtr<WorkflowObjectState> a = addState(g, QStringLiteral("A"), 0, 0);
        RefPtr<WorkflowObjectState> b = addState(g, QStringLiteral("B"), 600, 400);
        RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(g, a, b));
        g->mvAddObject(t);
        t->mvGrantAllRights(2, true);
        a->mvMakeInitialState();
        EXPECT_EQ(g->mhSaveToDatabase(name, vault, true, false), S_OK);
        return g;
    }

    // Records the message boxes and plays the queued answers. A test that expects a box queues its
    // answer before the call that shows it.
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = nullptr;
    // Writes content that the editor does not make itself, such as documents and transition
    // conditions, straight into the vault's database.
    querion::VaultSeeder seed;
};

TEST_F(Store, NewWorkflowIsCreatedAndReloadsWithDatabaseIds)
{
    // "Release " has 8 characters, and 52 more make 60. That is longer than the 49 characters
    // which the condition transition keeps, so the two stored names differ below.
    const QString sixty = QStringLiteral("Release ") + QString(52, QLatin1Char('x'));
    ASSERT_EQ(sixty.size(), 60);
    RefPtr<WorkflowGraph> g = newWorkflow(sixty);
    EXPECT_GT(g->miGetWorkflowId(), 2);
    EXPECT_FALSE(g->moGetIdentifier().isNull());
    EXPECT_FALSE(g->mbIsModified());
    EXPECT_EQ(g->mlCountObjects(WfType_State), 2);
    EXPECT_EQ(g->mlCountObjects(WfType_Transition), 1);
    EXPECT_EQ(g->mlCountObjects(WfType_Node), 7);
    // One right object comes from each mvGrantAllRights call in newWorkflow: two for the states
    // and one for the transition.
    EXPECT_EQ(g->mlCountObjects(WfType_StatusRight), 2);
    EXPECT_EQ(g->mlCountObjects(WfType_TransRight), 1);
    // After the save the objects must have given up their temporary ids for positive ones. Right
    // objects are left out of this check, and the type is streamed so that a failure tells which
    // kind of object it was.
    for (const RefPtr<WorkflowObject> &o : g->moGetObjects()) {
        if (o->meGetType() != WfType_StatusRight && o->meGetType() != WfType_TransRight) {
            EXPECT_GT(o->miGetId(), 0) << o->meGetType();
        }
    }
    EXPECT_GT(g->miGetInitialStateId(), 2);
    ASSERT_TRUE(g->mpoGetState(g->miGetInitialStateId()));
    EXPECT_TRUE(g->mpoGetState(g->miGetInitialStateId())->mbIsInitialState());
    // Every right of user 2 on the new state: the 18 single bits.
    for (const RefPtr<WorkflowObject> &o : g->moGetObjects()) {
        if (o->meGetType() == WfType_StatusRight) {
            EXPECT_EQ(std::popcount(static_cast<WorkflowObjectStatusRight *>(o.get())->miGetBits()), 18);
        }
    }
    // The workflow record keeps the full name, the condition transition 49 characters.
    EXPECT_EQ(scalar("SELECT name FROM workflows WHERE id = ?", {g->miGetWorkflowId()}).toString(), sixty);
    // Of the 60 characters the first 49 remain: "Release " and 41 of the 52 x.
    EXPECT_EQ(scalar("SELECT name FROM transitions WHERE id = ?", {g->miGetWfCondTransitionId()}).toString(),
              sixty.left(49));
    // Created once (1), then saved (2).
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM history WHERE object_kind = 3 AND object_id = ? AND change_kind = 1",
                     {g->miGetWorkflowId()})
                  .toInt(),
              1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM history WHERE object_kind = 3 AND object_id = ? AND change_kind = 2",
                     {g->miGetWorkflowId()})
                  .toInt(),
              1);

    // A name in other letter case loads that workflow; an unknown name is E_INVALIDARG.
    RefPtr<WorkflowGraph> again(new WorkflowGraph);
    // The second graph is made without a vault and gets it from mhLoad. Equal object counts show
    // that the load brings back all that the first graph lists, rights and nodes included.
    ASSERT_EQ(again->mhLoad(sixty.toUpper(), vault), S_OK);
    EXPECT_EQ(again->miGetWorkflowId(), g->miGetWorkflowId());
    EXPECT_EQ(again->moGetObjects().size(), g->moGetObjects().size());
    RefPtr<WorkflowGraph> none(new WorkflowGraph);
    EXPECT_EQ(none->mhLoad(QStringLiteral("No such workflow"), vault), E_INVALIDARG);
    // A failed load must leave nothing behind, neither objects nor the vault it was given.
    EXPECT_TRUE(none->moGetObjects().empty());
    EXPECT_EQ(none->mpoGetVault(), nullptr); // the former binding
    again->mvClear();
    g->mvClear();
}

TEST_F(Store, StatesTheVaultKeepsAreReportedInAscendingOrder)
{
    // The vault refuses to delete a state that files are or have been in. The test brings C and D
    // into that position, removes them in the editor and expects the save to succeed, to report
    // both and to put them back into the graph.
    RefPtr<WorkflowGraph> g = newWorkflow(QStringLiteral("Kept states"));
    // Two more states, saved, then files in both and both removed.
    addState(g, QStringLiteral("C"), 0, 300);
    addState(g, QStringLiteral("D"), 300, 300);
    // This save gives C and D their database ids, which the documents added below refer to.
    ASSERT_EQ(g->mhSaveToDatabase(QStringLiteral("Kept states"), vault, false, false), S_OK);
    // Plain pointers are enough up to the removal, because the graph's list holds the states.
    std::vector<WorkflowObjectState *> cd;
    for (const RefPtr<WorkflowObject> &o : g->moGetObjects()) {
        if (o->moGetName() == QStringLiteral("C") || o->moGetName() == QStringLiteral("D"))
            cd.push_back(static_cast<WorkflowObjectState *>(o.get()));
    }
    ASSERT_EQ(cd.size(), 2u);
    long doc = 0;
    // The state id is part of the file name, so the two documents do not share one name.
    for (WorkflowObjectState *s : cd)
        ASSERT_EQ(seed.addDocument(1, QStringLiteral("f%1.txt").arg(s->miGetId()), s->miGetId(), doc), S_OK);
    // True when the state with the lower id is C. With C as 12 and D as 13 the report must name C
    // first, in whatever order the graph lists them. It is worked out before the removal, after
    // which the pointers may no longer be used.
    const bool cFirst = cd[0]->miGetId() < cd[1]->miGetId() ? cd[0]->moGetName() == QStringLiteral("C")
                                                            : cd[1]->moGetName() == QStringLiteral("C");
    for (WorkflowObjectState *s : cd)
        g->mvRemoveObject(s);
    // Declared after g, so it is destroyed first and its destructor can still detach it from a
    // living graph.
    TestView view(g);
    prompter->pushAnswer(IDOK);
    ASSERT_EQ(g->mhSaveToDatabase(QStringLiteral("Kept states"), vault, false, false), S_OK);
    ASSERT_EQ(prompter->records().size(), 1);
    const QString text = prompter->records().front().text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("The workflow was successfully saved")));
    // The line breaks on both sides match only a name that fills a whole line, not a letter C or D
    // within the report's sentences.
    const QString first = cFirst ? QStringLiteral("\nC\n") : QStringLiteral("\nD\n");
    const QString second = cFirst ? QStringLiteral("\nD\n") : QStringLiteral("\nC\n");
    ASSERT_GE(text.indexOf(first), 0);
    // This also fails when the second name is missing: indexOf then gives -1, which is not greater
    // than the first position.
    EXPECT_GT(text.indexOf(second), text.indexOf(first));
    EXPECT_EQ(text.count(QStringLiteral("There are files")), 2);
    EXPECT_EQ(g->mlCountObjects(WfType_State), 4); // the vault kept them
    g->mvClear();
}

TEST_F(Store, AFailedSaveKeepsTheDanglingTransitions)
{
    // Only the graph is cleared; the workflow "Taken" stays in the vault and occupies the name.
    newWorkflow(QStringLiteral("Taken"))->mvClear();
    RefPtr<WorkflowGraph> g = newWorkflow(QStringLiteral("Dangling"));
    WorkflowObjectState *a = nullptr;
    // The loop has no early exit, so the conditional keeps the state already found while objects
    // with other names pass by.
    for (const RefPtr<WorkflowObject> &o : g->moGetObjects())
        a = o->moGetName() == QStringLiteral("A") ? static_cast<WorkflowObjectState *>(o.get()) : a;
    ASSERT_TRUE(a);
    // A transition without a target state, which a save cannot store.
    RefPtr<WorkflowObjectTransition> lost(new WorkflowObjectTransition(g, a, nullptr));
    lost->mvSetName(QStringLiteral("Lost"));
    g->mvAddObject(lost);
    lost->mvGrantAllRights(2, true);
    // Saving under a name another workflow has fails in the data layer.
    EXPECT_EQ(g->mhSaveToDatabase(QStringLiteral("TAKEN"), vault, false, false), E_VONK_NAME_ALREADY_EXISTS);
    // After the failure the user's graph must be as it was: both the transition and its right are
    // still listed, and work can go on.
    EXPECT_TRUE(g->mbIsListed(lost));
    EXPECT_TRUE(g->mbIsListed(lost->moGetRights().front()));
    // Under its own name the save goes through, and only now is the dangling transition dropped
    // together with its right. Two transitions and two transition rights go in, one of each
    // remains.
    ASSERT_EQ(g->mhSaveToDatabase(QStringLiteral("Dangling"), vault, false, false), S_OK);
    EXPECT_EQ(g->mlCountObjects(WfType_Transition), 1);
    EXPECT_EQ(g->mlCountObjects(WfType_TransRight), 1);
    g->mvClear();
}

TEST_F(Store, SavesAreRefusedWithAMessageBeforeAnythingIsWritten)
{
    // No initial state.
    RefPtr<WorkflowGraph> g(new WorkflowGraph(vault));
    addState(g, QStringLiteral("Only"), 0, 0);
    prompter->pushAnswer(IDOK);
    // S_FALSE counts as success for SUCCEEDED(), so the refusal has to be compared by its exact
    // value.
    EXPECT_EQ(g->mhSaveToDatabase(QStringLiteral("Refused"), vault, true, false), S_FALSE);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_TRUE(prompter->records().front().text.contains(QStringLiteral("No initial state selected.")));
    // The id is still 0: no workflow was made before the check for an initial state.
    EXPECT_EQ(g->miGetWorkflowId(), 0);
    g->mvClear();

    // A workflow holding a condition loads editable, and a save keeps the
    // condition.
    RefPtr<WorkflowGraph> saved = newWorkflow(QStringLiteral("With condition"));
    // newWorkflow makes a single transition, so the last one met in the loop is the right one.
    long transition = 0;
    for (const RefPtr<WorkflowObject> &o : saved->moGetObjects())
        transition = o->meGetType() == WfType_Transition ? o->miGetId() : transition;
    long condition = 0;
    ASSERT_EQ(seed.addTransitionCondition(transition, 7, QStringLiteral("1"), 108, condition), S_OK);
    RefPtr<WorkflowGraph> loaded(new WorkflowGraph);
    ASSERT_EQ(loaded->mhLoad(QStringLiteral("with condition"), vault), S_OK);
    EXPECT_FALSE(loaded->mbIsReadOnly());
    // Clears the refusal message from above, so that the empty list after the save proves that no
    // box was shown.
    prompter->clearRecords();
    EXPECT_EQ(loaded->mhSaveToDatabase(QStringLiteral("With condition"), vault, false, false), S_OK);
    EXPECT_TRUE(prompter->records().isEmpty());
    // The row is sought by the id the seeder gave it, so a condition deleted and stored anew under
    // another id would fail here. QVariant has no constructor for long, hence the conversion.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM transition_conditions WHERE id = ?", {qint64(condition)}).toInt(), 1);
    saved->mvClear();
    loaded->mvClear();
}

// Needs no vault, as the report is a static function of the reasons alone.
TEST(NotDeletedReport, OneBlockPerStateWithItsOwnCounter)
{
    // The four names describe a transition condition and matter to reason 2 only; the other
    // reasons leave them empty.
    auto reason = [](const char *state, long why, const char *w = "", const char *t = "", const char *s = "",
                     const char *d = "") {
        return NotDeletedReason {QString::fromLatin1(state), why,
                                 QString::fromLatin1(w),     QString::fromLatin1(t),
                                 QString::fromLatin1(s),     QString::fromLatin1(d)};
    };
    std::map<long, std::vector<NotDeletedReason>> map;
    // Key 9 goes in before key 4, yet Four comes first in the text, because std::map walks its
    // keys in ascending order.
    map[9] = {reason("Nine", 3), reason("Nine", 3)};
    map[4] = {reason("Four", 2, "W", "T", "S", "D"), reason("Four", 1), reason("Four", 2, "W2", "T2", "S2", "D2")};
    const QString text = WorkflowGraph::goNotDeletedReport(map);
    // Four's reasons go in as 2, 1, 2 and come out with the file line (1) first and both
    // conditions (2) gathered under one line, numbered (1) and (2). Nine's two equal reasons (3)
    // give two equal lines, as they are not merged.
    EXPECT_EQ(text,
              QStringLiteral("The workflow was successfully saved but the following state(s) could\nnot be deleted:\n"
                             "\nFour\nReasons:\n"
                             "  . There are files that are or have been in this state\n"
                             "  . The state is being used in following transition condition(s)\n"
                             "          (1)\tWorkflow name\t: W\n\tTransition name\t: T\n\tSource state\t: S\n"
                             "\tTarget state\t: D\n\n"
                             "          (2)\tWorkflow name\t: W2\n\tTransition name\t: T2\n\tSource state\t: S2\n"
                             "\tTarget state\t: D2\n\n"
                             "\nNine\nReasons:\n"
                             "  . The state is being used in a Workflow Link\n"
                             "  . The state is being used in a Workflow Link\n"));
}

} // namespace
