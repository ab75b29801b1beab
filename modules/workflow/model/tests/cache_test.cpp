// The look-up cache and the vault-bound rules of the graph and its states,
// against a seeded SQLite vault.

#include "modules/workflow/model/tests/testview.h"
#include "modules/workflow/model/tests/wfvault.h"
#include "modules/workflow/model/wfdatabase.h"
#include "modules/workflow/model/wflink.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"

#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/querion/spworkflow.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"
#include "platform/registry.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using wftest::kServer;
using wftest::VaultTest;

TEST_F(VaultTest, NamesAreAskedOnceAndFoundInAnyCase)
{
    long var = 0, script = 0, id = 0;
    ASSERT_EQ(seed.addVariable(QStringLiteral("Part Number"), 1, var), S_OK);
    ASSERT_EQ(seed.addExportScript(QStringLiteral("ERP"), 0, script), S_OK);
    WorkflowDatabase db(vault);
    EXPECT_EQ(db.mlGetVariableID(QStringLiteral("Part Number"), 1), var);
    // The count is read after the first look-up has reached the vault, so the next one, in other
    // letter case, must leave it exactly as it is.
    const int calls = db.miVaultCalls();
    EXPECT_EQ(db.mlGetVariableID(QStringLiteral("PART number"), 1), var);
    EXPECT_EQ(db.miVaultCalls(), calls); // from the cache
    EXPECT_EQ(db.miGetVariableType(var), 1);

    // A user the vault does not know: asked each time, 1 each time.
    EXPECT_EQ(db.mlGetUserID(QStringLiteral("nobody")), 1);
    // This count already includes the first miss. A rise of exactly one shows that the answer 1
    // was not stored under the name, so a user added to the vault later can still be found.
    const int before = db.miVaultCalls();
    EXPECT_EQ(db.mlGetUserID(QStringLiteral("nobody")), 1);
    EXPECT_EQ(db.miVaultCalls(), before + 1);
    EXPECT_EQ(db.mlGetUserID(QStringLiteral("admin")), 2);

    // Folders: "\" is the root, "" none; and back.
    EXPECT_EQ(db.mlGetProjectID(QStringLiteral("\\")), 1);
    EXPECT_EQ(db.mlGetProjectID(QString()), 2);
    EXPECT_EQ(db.moGetProjectPath(1), QStringLiteral("\\"));
    EXPECT_TRUE(db.moGetProjectPath(0).isEmpty());
    EXPECT_TRUE(db.moGetProjectPath(2).isEmpty());

    // A script made after the list was read is found by the one reload; an
    // absent one raises after it.
    EXPECT_EQ(db.mlGetExportScriptID(QStringLiteral("ERP")), script);
    // The script must be added after the look-up of "ERP", because that look-up reads the list.
    // Seeded any earlier, "Late" would be in the first read and the reload would go untested.
    ASSERT_EQ(seed.addExportScript(QStringLiteral("Late"), 0, id), S_OK);
    EXPECT_EQ(db.mlGetExportScriptID(QStringLiteral("Late")), id);
    // A try block is used because the error code matters as well as the type. ADD_FAILURE catches
    // the case where the call returns without raising.
    try {
        db.mlGetExportScriptID(QStringLiteral("Absent"));
        ADD_FAILURE() << "no error raised";
    } catch (const ComError &e) {
        EXPECT_EQ(e.error(), E_VONK_TRADEWICK_EXPORT_SCRIPT_NOT_FOUND);
    }
    EXPECT_EQ(db.moGetExportScriptName(id), QStringLiteral("Late"));
}

TEST_F(VaultTest, WithoutVaultNamesGetTemporaryIds)
{
    WorkflowDatabase db(nullptr);
    // Users and groups draw their temporary ids from one falling counter: Jane takes -1 and
    // Checkers, although a group, takes -2. The exact numbers hold only if no temporary id was
    // handed out before.
    EXPECT_EQ(db.mlGetUserID(QStringLiteral("Jane")), -1);
    EXPECT_EQ(db.mlGetGroupID(QStringLiteral("Checkers")), -2);
    // The other spelling finds Jane's entry again and gives -1. A case-sensitive look-up would
    // have handed out -3 here.
    EXPECT_EQ(db.mlGetUserID(QStringLiteral("JANE")), -1);
    EXPECT_EQ(db.mlGetUserID(QStringLiteral("Admin")), 2);
    EXPECT_EQ(db.mpoGetUserMap().count(QStringLiteral("admin")), 1u);
    EXPECT_EQ(db.moGetGroupName(-2), QStringLiteral("Checkers"));
    // Id 1 is what an unknown user gets from a vault, so it has no name to give back.
    EXPECT_TRUE(db.moGetUserLoginOrFullName(1).isEmpty());
    // Without a vault the result is a null pointer and not an empty list, so a caller has to test
    // it before use.
    EXPECT_EQ(db.mpoGetWorkflows(0, false), nullptr);
}

TEST_F(VaultTest, ListsLeaveOutTheOwnAndArchivedWorkflows)
{
    long own = 0, other = 0, old = 0, st = 0, arch = 0, task = 0, plainTask = 0;
    ASSERT_EQ(seed.addWorkflow(QStringLiteral("Own"), 0, own), S_OK);
    ASSERT_EQ(seed.addWorkflow(QStringLiteral("Other"), 0, other), S_OK);
    ASSERT_EQ(seed.addWorkflow(QStringLiteral("Old"), 1, old), S_OK);
    ASSERT_EQ(seed.addState(other, QStringLiteral("Start"), 0, st), S_OK);
    ASSERT_EQ(seed.addState(other, QStringLiteral("Gone"), 1, arch), S_OK);
    // Both are tasks of the vault, but only the one seeded with 0x400 belongs in the task list
    // checked below; the one seeded with 0 is left out.
    ASSERT_EQ(seed.addTask(QStringLiteral("Convert"), 0x400, task), S_OK);
    ASSERT_EQ(seed.addTask(QStringLiteral("Backup"), 0, plainTask), S_OK);
    WorkflowDatabase db(vault);
    // The argument is the workflow to leave out. Of the three seeded, "Own" goes for that reason
    // and "Old" because it is archived, which leaves "Other".
    const auto *wfs = db.mpoGetWorkflows(own, false);
    ASSERT_NE(wfs, nullptr);
    EXPECT_EQ(wfs->size(), 1u);
    EXPECT_EQ(wfs->begin()->first, QStringLiteral("Other"));
    // A second call with another id and no refresh keeps the first list.
    EXPECT_EQ(db.mpoGetWorkflows(other, false)->size(), 1u);
    // "Gone" was seeded as archived, so of the two states of this workflow just "Start" is listed.
    const auto *states = db.mpoGetWorkflowStates(other, false);
    ASSERT_NE(states, nullptr);
    EXPECT_EQ(states->size(), 1u);
    EXPECT_EQ(db.mpoGetWorkflowTasks().size(), 1u);
    EXPECT_EQ(db.mlGetTaskID(QStringLiteral("Convert")), task);

    RefPtr<WorkflowGraph> graph(new WorkflowGraph(vault));
    graph->mvSetWorkflowId(int(own));
    EXPECT_TRUE(graph->mbCanCreateObjectType(WfType_Link));
    graph->mvSetVault(nullptr); // the cache follows the binding
    EXPECT_FALSE(graph->mbCanCreateObjectType(WfType_Link));
    graph->mvClear();
}

TEST_F(VaultTest, UsersAndGroupsListMembershipsAfterTheUser)
{
    WorkflowDatabase db(vault);
    std::vector<UserGroupEntry> list;
    db.mvGetUsersAndGroups(list);
    // This has to be an ASSERT, since front() on an empty vector is undefined.
    ASSERT_FALSE(list.empty());
    EXPECT_TRUE(list.front().isUser);
    EXPECT_EQ(list.front().userId, 2);
}

TEST_F(VaultTest, ArchivedStatePaneSettingIsPerVaultAndUser)
{
    // The scope is declared before the graph, so it outlives it, and the first call below can
    // count on finding no stored setting.
    hs::test::FreshHivesScope hives;
    RefPtr<WorkflowGraph> graph(new WorkflowGraph(vault));
    // The vault name holds one backslash, the separator of registry paths. It has to become %5C in
    // the key name, or the name would split into two nested keys.
    vault->m_vaultName = QStringLiteral("De\\mo");
    EXPECT_TRUE(graph->mbShowArchivedStatePane(false)); // first run: written as 1
    Registry key;
    const QString path = hs::productRootKey() + QStringLiteral("\\Vaults\\De%5Cmo\\Settings\\Administrator");
    // The key is opened without being created, so this succeeds only if the graph's call above has
    // written it.
    ASSERT_TRUE(key.mbOpen(HKEY_CURRENT_USER, path, KEY_READ, false)) << path.toStdString();
    DWORD value = 0;
    ASSERT_TRUE(key.mbGetDword(QStringLiteral("ShowArchivedStatePane"), value));
    EXPECT_EQ(value, 1u);
    // With true the call flips the setting and returns the new value: the stored 1 gives false
    // here, and the next call brings it back to true.
    EXPECT_FALSE(graph->mbShowArchivedStatePane(true));
    EXPECT_TRUE(graph->mbShowArchivedStatePane(true));
    // The escaped name did not reach a key "mo" below "De".
    Registry other;
    EXPECT_FALSE(
        other.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Vaults\\De\\mo"), KEY_READ, false));
    graph->mvClear();
}

TEST_F(VaultTest, StatesOfTheVaultAreDeletedWithTheirTransitions)
{
    long wf = 0, held = 0, doc = 0;
    ASSERT_EQ(seed.addWorkflow(QStringLiteral("W"), 0, wf), S_OK);
    ASSERT_EQ(seed.addState(wf, QStringLiteral("Held"), 0, held), S_OK);
    ASSERT_EQ(seed.addDocument(1, QStringLiteral("a.txt"), held, doc), S_OK);

    RefPtr<WorkflowGraph> graph(new WorkflowGraph(vault));
    TestView view(graph);
    RefPtr<WorkflowObjectState> a(new WorkflowObjectState(graph)), b(new WorkflowObjectState(graph));
    a->mvSetName(QStringLiteral("A"));
    b->mvSetName(QStringLiteral("B"));
    // The two states are set apart on one level so that the transition runs straight between them;
    // the count of three nodes below rests on that.
    b->mvSetPosition(400, 0);
    graph->mvAddObject(a);
    graph->mvAddObject(b);
    a->mvMakeInitialState();
    EXPECT_TRUE(a->mbOffersArchive());
    EXPECT_TRUE(a->mbCanArchive());
    RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(graph, a, b));
    graph->mvAddObject(t);
    EXPECT_FALSE(a->mbCanArchive()); // offered, but not with a transition
    EXPECT_TRUE(a->mbOffersArchive());

    a->mvRemoveViaView(&view, true, true);
    // The removed state was the initial one. The graph goes back to 1 and does not keep the id of
    // a state that is gone.
    EXPECT_EQ(graph->miGetInitialStateId(), 1);
    // The state, its transition and the transition's route (first, middle
    // and last node of a straight line).
    std::map<int, int> deleted;
    // Counting by type keeps the check free of the order in which objects were deleted. Five are
    // expected: one state, one transition and three nodes.
    for (const RefPtr<WorkflowObject> &o : graph->moGetDeletedObjects())
        ++deleted[o->meGetType()];
    EXPECT_EQ(deleted, (std::map<int, int> {{WfType_State, 1}, {WfType_Transition, 1}, {WfType_Node, 3}}));
    EXPECT_TRUE(b->moGetTransitions().empty());
    ASSERT_EQ(graph->moGetUndoHistory().size(), 1u); // one group

    // A state the vault holds files in stays, and the user is told why.
    RefPtr<WorkflowObjectState> h(new WorkflowObjectState(graph));
    // The id ties this new object to the seeded state that holds a.txt, which is what makes the
    // vault refuse its removal.
    h->mvSetId(int(held));
    graph->mvAddObject(h);
    alertpane::ScriptedScope prompts;
    // The answer must be queued before the removal, because the message box opens inside that
    // call.
    prompts->pushAnswer(IDOK);
    h->mvRemoveViaView(&view, true, true);
    // The two states left are b and the refused h; a was removed above.
    EXPECT_EQ(graph->mlCountObjects(WfType_State), 2);
    ASSERT_EQ(prompts->records().size(), 1);
    EXPECT_TRUE(prompts->records().front().text.contains(QStringLiteral("There are files")));

    // Archiving is not offered when the switch is off.
    WorkflowGraph::mvSetArchiveSwitch(false);
    // The switch is static and so not tied to this graph. b has lost its transition by now, so a
    // transition cannot be what stops the offer.
    EXPECT_FALSE(b->mbOffersArchive());
    graph->mvClear();
}

TEST_F(VaultTest, SavedStatesAndTransitionsReadTheirTexts)
{
    long wf = 0, s1 = 0, s2 = 0, tr = 0, rev = 0;
    ASSERT_EQ(seed.addRevisionNumber(QStringLiteral("Major"), rev), S_OK);
    ASSERT_EQ(seed.addWorkflow(QStringLiteral("W"), 0, wf), S_OK);
    ASSERT_EQ(seed.addState(wf, QStringLiteral("S1"), 0, s1, QStringLiteral("first"), rev), S_OK);
    ASSERT_EQ(seed.addState(wf, QStringLiteral("S2"), 0, s2), S_OK);
    ASSERT_EQ(seed.addTransition(wf, QStringLiteral("Go"), s1, s2, tr, QStringLiteral("go on")), S_OK);
    RefPtr<WorkflowGraph> graph(new WorkflowGraph(vault));
    RefPtr<WorkflowObjectState> s(new WorkflowObjectState(graph));
    // Setting the id is enough: the description is read from the vault by that id, without loading
    // the workflow into the graph.
    s->mvSetId(int(s1));
    EXPECT_EQ(s->moGetStatusDescription(), QStringLiteral("first"));
    RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(graph));
    t->mvSetId(int(tr));
    EXPECT_EQ(t->moGetTransitionDescription(), QStringLiteral("go on"));
    RefPtr<WorkflowObjectTransition> missing(new WorkflowObjectTransition(graph));
    missing->mvSetId(99999);
    // An id the vault does not know raises an error, so a missing transition cannot be mistaken
    // for one with an empty description.
    EXPECT_THROW(missing->moGetTransitionDescription(), ComError);

    RefPtr<WorkflowObjectLink> link(new WorkflowObjectLink(graph));
    link->mvSetStateID(int(s1));
    // This call fetches the revision number through the state and keeps it. The cached getter used
    // below shows what is kept without asking, which is how the next checks tell kept from
    // dropped.
    EXPECT_EQ(link->miGetRevisionNumberId(), rev);
    link->mvSetStateID(int(s1)); // same id: the cached value stays
    EXPECT_EQ(link->miCachedRevisionNumberId(), rev);
    link->mvSetStateID(int(s2));
    // Another state makes the kept number stale, so it falls back to -1, the mark for not yet
    // read.
    EXPECT_EQ(link->miCachedRevisionNumberId(), -1);
    graph->mvClear();
}

} // namespace
