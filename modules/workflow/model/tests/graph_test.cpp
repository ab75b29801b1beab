// The workflow graph, its objects and undo steps, without a vault.

#include "modules/workflow/model/tests/testview.h"
#include "modules/workflow/model/wfleaves.h"
#include "modules/workflow/model/wflink.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"
#include "modules/workflow/model/wfundo.h"

#include "outside/querion/spworkflow.h"

#include "platform/hresult_codes.h"

#include <gtest/gtest.h>

namespace {

// Exercises the workflow graph and its objects directly in memory: list order, deletion and
// return, undo grouping, drags, name checks, transition ends and placement. The fixture gives each
// test a new graph and restarts the temporary ids, so tests can expect exact negative ids. Tests
// that need user interaction build a TestView on that graph and fill its picks or points before
// the call that consumes them. Drags follow one order: begin, drag to, end. Undo is checked both
// through the graph's history and by running hand-made steps against a view.
class GraphTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without this reset the ids would depend on which tests ran before; the first two
        // transitions are expected to get -1 and -2.
        wf::mvResetTemporaryIds();
        graph = new WorkflowGraph;
    }
    void TearDown() override { graph->mvClear(); }

    // Only the position is set, so the state keeps its default size of 210 x 55, from which many
    // expected rectangles are worked out. The returned reference keeps the state alive after the
    // graph lets go of it.
    RefPtr<WorkflowObjectState> addState(const QString &name, int x, int y)
    {
        RefPtr<WorkflowObjectState> s(new WorkflowObjectState(graph));
        s->mvSetName(name);
        s->mvSetPosition(x, y);
        graph->mvAddObject(s);
        return s;
    }

    RefPtr<WorkflowGraph> graph;
};

TEST_F(GraphTest, NewGraphHasNoIdsAndAskNothingWithoutVault)
{
    EXPECT_EQ(graph->miGetWorkflowId(), 0);
    EXPECT_EQ(graph->miGetInitialStateId(), 1);
    EXPECT_EQ(graph->miGetWfCondTransitionId(), 1);
    EXPECT_FALSE(graph->mbIsModified());
    EXPECT_TRUE(graph->moGetIdentifier().isNull());
    // Without a vault nothing may be deleted and nothing is asked.
    EXPECT_FALSE(graph->mbCanDeleteState(-1));
    EXPECT_FALSE(graph->mbShowArchivedStatePane(false));
    EXPECT_FALSE(graph->mbCanUseDatabase());
}

TEST_F(GraphTest, ObjectsKeepLayerOrderAndComeBackFromDeletedListOnce)
{
    RefPtr<WorkflowObject> a = addState(QStringLiteral("A"), 0, 0);
    RefPtr<WorkflowObject> b = addState(QStringLiteral("B"), 0, 0);
    RefPtr<WorkflowObject> low(new WorkflowObjectRevNumber(graph));
    // Layer 50 puts this object in front of the two states although it is added last; A and B
    // share a layer and keep the order in which they were added.
    low->mvSetLayer(50);
    RefPtr<WorkflowObject> node(new WorkflowObjectNode(graph)); // layer 255
    graph->mvAddObject(node);
    graph->mvAddObject(low);
    std::vector<WorkflowObject *> order;
    for (const auto &o : graph->moGetObjects())
        order.push_back(o.get());
    EXPECT_EQ(order, (std::vector<WorkflowObject *> {low.get(), a.get(), b.get(), node.get()}));

    // A notification condition goes to the end whatever its layer; the walk
    // from the tail then stops at it for objects of its layer or above.
    RefPtr<WorkflowObject> notif(new WorkflowObjectNotifCond(graph));
    graph->mvAddObject(notif);
    RefPtr<WorkflowObject> c = addState(QStringLiteral("C"), 0, 0);
    graph->mvRemoveObject(b);
    RefPtr<WorkflowObject> d = addState(QStringLiteral("D"), 0, 0);
    order.clear();
    for (const auto &o : graph->moGetObjects())
        order.push_back(o.get());
    // C stands behind the notification condition although the node of layer 255 comes earlier: the
    // walk from the tail never gets past the condition. D then follows C for the same reason.
    EXPECT_EQ(order, (std::vector<WorkflowObject *> {low.get(), a.get(), node.get(), notif.get(), c.get(), d.get()}));
    graph->mvAddObject(b);

    // The count is taken while the object list holds A. It must be the same after removal, because
    // the list's reference passes to the deleted list instead of being released and taken again.
    const int refs = a->refCount();
    graph->mvRemoveObject(a);
    // Only A is in the list; B left it when it was added back above.
    EXPECT_EQ(graph->moGetDeletedObjects().size(), 1u);
    EXPECT_EQ(a->refCount(), refs);
    graph->mvAddObject(b); // already listed: stands once
    // B, C and D are counted. A is in the deleted list at this point, and the second add of B must
    // not make it four.
    EXPECT_EQ(graph->mlCountObjects(WfType_State), 3);
    graph->mvAddObject(a); // taken back: the deleted list's reference moves, none is added
    EXPECT_TRUE(graph->moGetDeletedObjects().empty());
    EXPECT_EQ(a->refCount(), refs);
    // Removing an object that is not listed changes nothing.
    RefPtr<WorkflowObject> stray(new WorkflowObjectState(graph));
    graph->mvRemoveObject(stray);
    EXPECT_TRUE(graph->moGetDeletedObjects().empty());
}

TEST_F(GraphTest, ConditionsGoToTheirListsAndArchivedStatesAreNotCounted)
{
    RefPtr<WorkflowObjectTransCond> wfCond(new WorkflowObjectTransCond(graph));
    // The transition id marks this as a condition of the workflow itself. With argument type 7 it
    // is filed in both condition lists, and it must stay out of the ordinary object list.
    wfCond->mvSetTransitionId(graph->miGetWfCondTransitionId());
    wfCond->mvSetArgumentType(7);
    graph->mvAddObject(wfCond);
    EXPECT_EQ(graph->moGetWorkflowConditions().size(), 1u);
    EXPECT_EQ(graph->moGetChildStateConditions().size(), 1u);
    EXPECT_TRUE(graph->moGetObjects().empty());

    addState(QStringLiteral("Live"), 0, 0);
    RefPtr<WorkflowObjectState> old(new WorkflowObjectState(graph));
    // The archived flag is set before the state is added, so the graph can file it as archived on
    // the way in.
    old->mvSetArchived(true);
    old->mvSetName(QStringLiteral("Old"));
    graph->mvAddObject(old);
    EXPECT_EQ(graph->mlCountObjects(WfType_State), 1);
    EXPECT_EQ(graph->moGetArchivedStates().size(), 1u);
    // The lookup is given the id with its sign reversed, and it finds archived states too.
    EXPECT_EQ(graph->moGetStateName(-old->miGetId()), QStringLiteral("Old"));
}

TEST_F(GraphTest, ConditionsOnAStateAndTheRectangles)
{
    // The rows that match state 12 have type 7 or 10, comparison 160 and an argument that begins
    // with the number 12. "12abc" still reads as 12, while "121" is a different state and the
    // empty argument names none.
    const struct
    {
        int type;
        const char *arg;
        int comparison;
        bool found;
    } rows[] = {{7, "12", 160, true}, {10, "12abc", 160, true}, {7, "12", 108, false},
                {7, "", 160, false},  {7, "121", 160, false},   {3, "12", 160, false}};
    std::vector<WorkflowObjectTransCond *> made;
    for (const auto &r : rows) {
        RefPtr<WorkflowObjectTransCond> c(new WorkflowObjectTransCond(graph));
        c->mvSetTransitionId(-50);
        c->mvSetArgumentType(r.type);
        c->mvSetArgument(QString::fromLatin1(r.arg));
        c->mvSetComparison(r.comparison);
        graph->mvAddObject(c);
        // The raw pointer outlives the local reference because the graph holds the condition; it
        // serves only to compare identity below.
        made.push_back(c.get());
    }
    std::list<WorkflowObjectTransCond *> found;
    graph->mvGetConditionsOnState(12, found);
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(std::find(found.begin(), found.end(), made[i]) != found.end(), rows[i].found) << i;

    // Conditions stand first and have no rectangle: they do not pull the
    // objects rectangle to the origin.
    addState(QStringLiteral("A"), 100, 50);
    addState(QStringLiteral("B"), 400, 300);
    // A gives the left and top, 100 and 50. B gives the right and bottom: 400 + 210 = 610 and 300
    // + 55 = 355. The point passed in does not stretch the result.
    EXPECT_EQ(graph->moGetObjectsRect(QPoint(5000, 5000)), hs::Rect(100, 50, 610, 355));
    // This rectangle does reach back to the origin and adds 10 units on each side: (0, 0, 610,
    // 355) becomes (-10, -10, 620, 365).
    EXPECT_EQ(graph->moGetBoundingRect(), hs::Rect(-10, -10, 620, 365));
}

TEST_F(GraphTest, UndoGroupsDropWhatChangedNothing)
{
    RefPtr<WorkflowObjectState> s = addState(QStringLiteral("S"), 10, 10);
    hs::Rect rect = s->mpoGetRect();
    graph->mvBeginUndoGroup();
    // Old and new value are the same rectangle, so the step records no change. The group is
    // dropped at its end even though it is closed with true.
    graph->mvAddUndoStep(new UndoStepObjectParameter(s, &rect, &rect, int(sizeof rect)));
    graph->mvEndUndoGroup(true);
    EXPECT_TRUE(graph->moGetUndoHistory().empty());
    EXPECT_FALSE(graph->mbIsModified());

    // Nested: an inner changed group lands in the outer one; closing the
    // outer without keeping drops both.
    graph->mvBeginUndoGroup();
    graph->mvBeginUndoGroup();
    graph->mvAddUndoStep(new UndoStepObjectsAddRemove({s.get()}, 1));
    graph->mvEndUndoGroup(true);
    // The inner group was kept, but its step waits in the outer group, so the history is still
    // empty.
    EXPECT_TRUE(graph->moGetUndoHistory().empty());
    graph->mvEndUndoGroup(false);
    EXPECT_TRUE(graph->moGetUndoHistory().empty());
    // Each begin needs its own end; a group left open would hold back later steps from the
    // history.
    EXPECT_EQ(graph->miOpenUndoGroups(), 0);

    // With no group open, a step goes straight into the history and marks the graph as modified.
    graph->mvAddUndoStep(new UndoStepObjectsAddRemove({s.get()}, 1));
    EXPECT_EQ(graph->moGetUndoHistory().size(), 1u);
    EXPECT_TRUE(graph->mbIsModified());
}

TEST_F(GraphTest, LoadedIdsAndTheTypeTable)
{
    // Loaded objects carry negative ids: 37 becomes -37, an id that is already negative is left
    // alone, and 0 stays 0.
    const struct
    {
        int stored, loaded;
    } rows[] = {{37, -37}, {-37, -37}, {0, 0}};
    for (const auto &r : rows)
        EXPECT_EQ(WorkflowObject::miLoadedId(r.stored), r.loaded) << r.stored;
    // Ids without an entry in the table give a null object, so callers have to test the result.
    EXPECT_FALSE(wf::moCreateObject(graph, 1));
    EXPECT_FALSE(wf::moCreateObject(graph, 20));
    RefPtr<WorkflowObject> link = wf::moCreateObject(graph, 13);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->meGetType(), WfType_Link);
    // Every table entry must create an object, and entry i must have type i + 2. Inserting or
    // reordering entries breaks this relation.
    for (int i = 0; i < wf::kTypeTableSize; ++i) {
        RefPtr<WorkflowObject> o = wf::moCreateObject(graph, wf::giGetTypeId(i));
        ASSERT_TRUE(o) << i;
        EXPECT_EQ(o->meGetType(), i + 2);
    }
    EXPECT_EQ(wf::goGetObjectTypeName(11), QStringLiteral("Workflow Link"));
    EXPECT_TRUE(wf::giIsCreatableType(0));
    EXPECT_FALSE(wf::giIsCreatableType(2));
}

TEST_F(GraphTest, BoxDragKeepsMinimumSizeAndRecordsOnlyChanges)
{
    RefPtr<WorkflowObjectState> s = addState(QStringLiteral("S"), 100, 100); // 210 x 55
    TestView view(graph);
    QPoint start;
    // A drag that ends where it began: no step, not modified.
    ASSERT_TRUE(s->mbBeginDrag(start, QPoint(120, 120), WfHit_Move, &view));
    s->mvDragTo(start, QPoint(120, 120), WfHit_Move, &view);
    s->mvEndDrag(&view);
    EXPECT_TRUE(graph->moGetUndoHistory().empty());
    EXPECT_FALSE(graph->mbIsModified());

    // The rows run in order on the same state, each starting from the rectangle the row before
    // left behind, so they can't be reordered or run singly.
    const struct
    {
        const char *name;
        int hit;
        QPoint to;
        // Left, top, right, bottom. The smallest size is 150 x 20: dragging the left edge past the
        // right one stops at 310 - 150 = 160, and the top edge stops at 155 - 20 = 135. A move to
        // negative coordinates stops at 0, 0 and keeps the size.
        hs::Rect expect;
    } rows[] = {
        {"left edge far right", WfHit_Left, QPoint(400, 120), hs::Rect(160, 100, 310, 155)},
        {"top edge far down", WfHit_Top, QPoint(200, 400), hs::Rect(160, 135, 310, 155)},
        {"move to negative", WfHit_Move, QPoint(-50, -50), hs::Rect(0, 0, 150, 20)},
        {"left edge negative", WfHit_Left, QPoint(-30, 10), hs::Rect(0, 0, 150, 20)},
        {"bottom edge up", WfHit_Bottom, QPoint(50, 5), hs::Rect(0, 0, 150, 20)},
    };
    for (const auto &r : rows) {
        // The grab point is taken from the current position, since the state moves between rows.
        // The hit code is passed in directly, so no drawing or hit test is involved.
        ASSERT_TRUE(s->mbBeginDrag(start, QPoint(s->miGetLeft() + 20, s->miGetTop() + 10), r.hit, &view));
        s->mvDragTo(start, r.to, r.hit, &view);
        s->mvEndDrag(&view);
        EXPECT_EQ(s->mpoGetRect(), r.expect) << r.name;
        EXPECT_GE(s->miGetLeft(), 0) << r.name;
    }
    EXPECT_TRUE(graph->mbIsModified());
}

TEST_F(GraphTest, UndoingAnAddRemovesBothObjectsInOrder)
{
    // Records the order in which the view is asked to remove objects.
    class OrderView : public TestView
    {
    public:
        using TestView::TestView;
        // Notes the object first and then lets the base class do the removal, so the graph and the
        // selection still change as usual.
        void mvRemoveObject(WorkflowObject *o, bool u, bool r) override
        {
            removed.push_back(o);
            TestView::mvRemoveObject(o, u, r);
        }
        std::vector<WorkflowObject *> removed;
    } view(graph);
    RefPtr<WorkflowObject> a(new WorkflowObjectState(graph)), b(new WorkflowObjectLink(graph));
    // The group folds the two adds into one history entry; the size of 1 below depends on it.
    graph->mvBeginUndoGroup();
    a->mvAddViaView(&view, true, false);
    b->mvAddViaView(&view, true, false);
    graph->mvEndUndoGroup(true);
    ASSERT_EQ(graph->moGetUndoHistory().size(), 1u);
    // A is selected so that the undo also has to take it out of the selection.
    view.mvSelectObject(a);

    // The 1 marks the step as an add, so undoing it removes the objects; the 0 further down marks
    // a removal, and undoing that adds them again. Both steps are made by hand and run directly,
    // without passing through the history.
    RefPtr<UndoStepObjectsAddRemove> added(new UndoStepObjectsAddRemove({a.get(), b.get()}, 1));
    added->mvUndo(&view);
    EXPECT_EQ(view.removed, (std::vector<WorkflowObject *> {a.get(), b.get()}));
    EXPECT_TRUE(view.selection.empty());
    EXPECT_TRUE(graph->moGetObjects().empty());
    // Undoing an add does not destroy the objects. They wait in the deleted list, where the undone
    // removal below finds them.
    EXPECT_EQ(graph->moGetDeletedObjects().size(), 2u);
    // Undoing a removal puts them back.
    RefPtr<UndoStepObjectsAddRemove> removed(new UndoStepObjectsAddRemove({a.get(), b.get()}, 0));
    removed->mvUndo(&view);
    EXPECT_TRUE(graph->moGetDeletedObjects().empty());
    EXPECT_EQ(graph->moGetObjects().size(), 2u);
}

TEST_F(GraphTest, StateNamesAreValidated)
{
    // 50 characters is the longest name accepted; 51 is refused with a message that mentions the
    // limit, and an empty name is refused as well.
    RefPtr<WorkflowObjectState> s = addState(QString(50, QLatin1Char('a')), 0, 0);
    QString message;
    EXPECT_EQ(s->mhValidate(message), S_OK);
    s->mvSetName(QString(51, QLatin1Char('a')));
    EXPECT_EQ(s->mhValidate(message), E_VONK_INVALID_NAME);
    EXPECT_TRUE(message.contains(QStringLiteral("50")));
    s->mvSetName(QString());
    EXPECT_EQ(s->mhValidate(message), E_VONK_INVALID_NAME);
    s->mvSetName(QStringLiteral("Review"));
    // Names are compared without regard to case, so "REVIEW" clashes with "Review". The message
    // quotes the name of the state being checked, not that of the other one.
    addState(QStringLiteral("REVIEW"), 300, 0);
    EXPECT_EQ(s->mhValidate(message), E_VONK_INVALID_NAME);
    EXPECT_TRUE(message.contains(QStringLiteral("\"Review\"")));
}

TEST_F(GraphTest, TransitionEndsFollowTheirStateEdge)
{
    RefPtr<WorkflowObjectState> a = addState(QStringLiteral("A"), 0, 0); // 210 x 55
    RefPtr<WorkflowObjectState> b = addState(QStringLiteral("B"), 400, 0);
    RefPtr<WorkflowObjectState> c = addState(QStringLiteral("C"), 0, 300);
    // B lies to the right and C below, so the ends start at the middle of A's right side, 55 / 2 =
    // 27, and of its bottom side, 210 / 2 = 105.
    RefPtr<WorkflowObjectTransition> ab(new WorkflowObjectTransition(graph, a, b));
    RefPtr<WorkflowObjectTransition> ac(new WorkflowObjectTransition(graph, a, c));
    EXPECT_EQ(ab->moGetEndPoint(a.get()), QPoint(210, 27));
    EXPECT_EQ(ac->moGetEndPoint(a.get()), QPoint(105, 55));
    // The box becomes (50, 20, 150, 60). On the right side y is 20 + 27 = 47. On the bottom side
    // 50 + 105 = 155 lies beyond the right edge at 150, so x becomes 149.
    a->mvSetBounds(50, 20, 100, 40);
    // Right edge: same offset from the top. Bottom edge: the offset from the
    // left would pass the new width, so the end sits one unit inside.
    EXPECT_EQ(ab->moGetEndPoint(a.get()), QPoint(150, 47));
    EXPECT_EQ(ac->moGetEndPoint(a.get()), QPoint(149, 60));
}

TEST_F(GraphTest, NewTransitionPicksItsEnds)
{
    RefPtr<WorkflowObjectState> a = addState(QStringLiteral("A"), 0, 0);
    RefPtr<WorkflowObjectLink> link(new WorkflowObjectLink(graph));
    // The link needs its target state before the transition is placed, because the transition
    // reports that id as its destination state.
    link->mvSetStateID(77);
    graph->mvAddObject(link);
    RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(graph));
    RefPtr<WorkflowObjectTransition> t2(new WorkflowObjectTransition(graph));
    EXPECT_EQ(t->miGetId(), -1);
    EXPECT_EQ(t2->miGetId(), -2);
    EXPECT_EQ(t->moGetName(), QStringLiteral("New Transition"));
    EXPECT_EQ(t->miGetWidth(), 200);
    EXPECT_EQ(t->miGetHeight(), 50);

    TestView view(graph);
    // The picks are used in order: the first is the source, the second the destination.
    view.picks = {a.get(), link.get()};
    ASSERT_TRUE(t->mbPlaceNew(&view, QPoint(-1, -1)));
    EXPECT_EQ(t->mpoGetSource(), a.get());
    EXPECT_EQ(t->mpoGetDestination(), link.get());
    EXPECT_EQ(t->miGetDestinationStateId(), 77); // the link's target state
    EXPECT_TRUE(t->mbIsNewlyPlaced());
    EXPECT_EQ(view.prompts.front(), QStringLiteral("Select source state."));

    // A cancelled pick refuses the transition.
    view.picks = {a.get()};
    EXPECT_FALSE(t2->mbPlaceNew(&view, QPoint(-1, -1)));

    // The link's target changes: the transition becomes a new one and keeps
    // its description.
    t->mvSetDescription(QStringLiteral("to the other flow"));
    RefPtr<WorkflowObjectTransCond> cond(new WorkflowObjectTransCond(graph));
    cond->mvSetTransitionId(t->miGetId());
    // The condition refers to the transition by id only. Being listed as a dependent is what lets
    // it follow when that id changes.
    t->moGetDependents().push_back(RefPtr<WorkflowObject>(cond.get()));
    link->mvSetStateID(78);
    // -1 and -2 are taken by the two transitions above, so the renewed transition gets the next
    // id, -3.
    EXPECT_EQ(t->miGetId(), -3);
    EXPECT_EQ(t->miGetDestinationStateId(), 78);
    EXPECT_EQ(cond->miGetTransitionId(), -3);
    EXPECT_EQ(t->moGetTransitionDescription(), QStringLiteral("to the other flow"));
    // The same id again changes nothing.
    link->mvSetStateID(78);
    EXPECT_EQ(t->miGetId(), -3);
}

TEST_F(GraphTest, NewStateIsPlacedWhereTheUserClicks)
{
    TestView view(graph);
    RefPtr<WorkflowObjectState> s(new WorkflowObjectState(graph));
    EXPECT_FALSE(s->mbPlaceNew(&view, QPoint(-1, -1))); // no click
    EXPECT_EQ(view.prompts.back(), QStringLiteral("Click where state should be created"));
    // A left edge at 1950 would put the right edge at 2160, beyond the document width of 2000. The
    // state is moved back to end 5 units before the edge, at x 1785; y stays 40.
    view.points = {QPoint(1950, 40)};
    ASSERT_TRUE(s->mbPlaceNew(&view, QPoint(-1, -1)));
    EXPECT_EQ(s->mpoGetRect(), hs::Rect(2000 - 210 - 5, 40, 2000 - 5, 95)); // kept inside the document
}

TEST_F(GraphTest, LinkRecordsAndHitCodes)
{
    RefPtr<WorkflowObjectLink> link(new WorkflowObjectLink(graph));
    EXPECT_EQ(link->mpoGetRect(), hs::Rect(0, 0, 210, 85));
    link->mvSetBounds(10, 10, 300, 120);
    std::list<SpWfObject *> records;
    link->mvWriteRecords(records, nullptr);
    ASSERT_EQ(records.size(), 1u);
    // The record is copied before the original is deleted: mvWriteRecords fills the list with raw
    // pointers that the caller has to free.
    SpWfLink rec = static_cast<SpWfLink &>(*records.front());
    delete records.front();
    EXPECT_EQ(rec.mlWidth, 300);
    rec.mlX = 40;
    rec.moWorkflowName = QStringLiteral("Other");
    rec.moStateName = QStringLiteral("Start");
    ASSERT_TRUE(link->mbReadRecord(rec));
    // Reading changes x and the names, and the width gives 40 + 300 = 340. The record has no say
    // over the height, so this link keeps 120 and a fresh one its default of 85.
    EXPECT_EQ(link->mpoGetRect(), hs::Rect(40, 10, 340, 130)); // height kept
    EXPECT_EQ(link->moGetName(), QStringLiteral("Other: Start"));

    RefPtr<WorkflowObjectLink> fresh(new WorkflowObjectLink(graph));
    ASSERT_TRUE(fresh->mbReadRecord(rec));
    EXPECT_EQ(fresh->miGetHeight(), 85);

    // Without a drawing the last answer stands.
    EXPECT_EQ(link->miHitCode(QPoint(50, 50)), 0);
    TestView view(graph);
    graph->mvAddObject(link);
    // Hit codes come from the drawing, so it has to exist before the points below are tested.
    link->mvCreateDrawing(&view);
    // The link covers (40, 10, 340, 130) here, so x 45 and x 330 both lie within 10 units of a
    // side edge.
    const struct
    {
        QPoint p;
        int code;
    } rows[] = {
        {QPoint(45, 60), WfHit_Right}, // left band: resize (the nearer edge moves)
        {QPoint(330, 60), WfHit_Right}, // right band
        {QPoint(70, 60), WfHit_Move}, // icon column
        {QPoint(200, 15), WfHit_Move}, // top band
        {QPoint(200, 125), WfHit_Move}, // bottom band
        {QPoint(200, 60), WfHit_Name}, // body
    };
    for (const auto &r : rows)
        EXPECT_EQ(link->miHitTest(r.p, 1.0), r.code) << r.p.x() << "," << r.p.y();
    EXPECT_EQ(link->miHitTest(QPoint(400, 400), 1.0), 0);
    EXPECT_EQ(link->miHitTest(QPoint(400, 120), 2.0), WfHit_Name); // (200, 60) unzoomed
}

} // namespace
