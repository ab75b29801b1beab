// Arrow nodes and routes: the default route, segment drags and their
// tidying, where routes start on a box, label placement and label drags.

#include "modules/workflow/model/tests/testview.h"
#include "modules/workflow/model/wfleaves.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"

#include "outside/querion/spworkflow.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks how transitions are routed as chains of numbered nodes between two boxes, and how their
// labels are placed and dragged. A helper walks the chain from the source end and copies each node
// into a plain value, so a test can compare a whole route with a literal list. The fixture keeps
// one graph and one view per test; states and transitions are added to the graph as they are made
// and get their automatic route, which a test can replace with exact points. Segment drags are
// tidied only when the drag ends, so tests look at the nodes both before and after that call.
struct Point
{
    int number, x, y;
    bool operator==(const Point &) const = default;
};

// Returns the nodes in order from source to destination, whatever order the transition stores them
// in.
std::vector<Point> route(WorkflowObjectTransition *t)
{
    std::vector<Point> out;
    const std::vector<QPoint> points = t->moGetDrawPoints();
    WorkflowObjectNode *n = t->mpoGetEndNode(t->mpoGetSource());
    for (; n; n = n->mpoGetNext())
        out.push_back({n->miGetNumber(), n->miGetX(), n->miGetY()});
    // The drawn points must match the chain one for one. This can't be an ASSERT, because those
    // need a function that returns void.
    EXPECT_EQ(points.size(), out.size());
    return out;
}

class RouteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wf::mvResetTemporaryIds();
        graph = new WorkflowGraph;
        view = std::make_unique<TestView>(graph.get());
    }
    void TearDown() override
    {
        // The view was built on a plain pointer to the graph, so it goes first.
        view.reset();
        graph->mvClear();
    }
    RefPtr<WorkflowObjectState> state(int x, int y)
    {
        RefPtr<WorkflowObjectState> s(new WorkflowObjectState(graph)); // 210 x 55
        s->mvSetName(QStringLiteral("S%1").arg(++m_states));
        s->mvSetPosition(x, y);
        graph->mvAddObject(s);
        return s;
    }
    RefPtr<WorkflowObjectTransition> transition(WorkflowObjectState *a, WorkflowObjectState *b)
    {
        RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(graph, a, b));
        graph->mvAddObject(t);
        return t;
    }
    // Replaces a transition's route by nodes at the points, numbered from 1;
    // middle: the number of the node at the label's centre.
    void setRoute(WorkflowObjectTransition *t, const std::vector<QPoint> &points, int middle)
    {
        // The loop runs over a copy of the list, because forgetting a node may take it out of the
        // transition's own list.
        for (const RefPtr<WorkflowObjectNode> &n : std::list<RefPtr<WorkflowObjectNode>>(t->moGetNodes()))
            graph->mvForgetObject(n.get());
        t->mvSetMiddleNumber(middle);
        t->mvUnlink();
        for (size_t i = 0; i < points.size(); ++i) {
            SpWfNodeInfo rec;
            // Ids run -100, -101 and so on, so the nodes stay distinct from each other.
            rec.mlID = -100 - int(i);
            rec.mlTransitionID = t->miGetId();
            rec.mlNumber = long(i + 1);
            rec.mlX = points[i].x();
            rec.mlY = points[i].y();
            RefPtr<WorkflowObjectNode> n(new WorkflowObjectNode(graph));
            ASSERT_TRUE(n->mbReadRecord(rec));
            graph->mvAddObject(n);
        }
        // Relinking waits until the last node has been added, since the chain is built from the
        // complete set of numbers.
        graph->mvRelinkObjects();
    }

    RefPtr<WorkflowGraph> graph;
    std::unique_ptr<TestView> view;
    int m_states = 0;
};

TEST_F(RouteTest, DefaultRouteIsNumberedAroundTheMiddleAndDropsStraightNodes)
{
    // Boxes apart on both axes: seven nodes, the middle one fourth.
    RefPtr<WorkflowObjectState> a = state(0, 0), b = state(600, 400);
    RefPtr<WorkflowObjectTransition> t = transition(a, b);
    const std::vector<Point> seven = route(t);
    // A fatal check, because the elements are indexed directly below.
    ASSERT_EQ(seven.size(), 7u);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(seven[i].number, i + 1);
    EXPECT_EQ(t->miGetMiddleNumber(), 4);
    const hs::Rect &label = t->mpoGetRect();
    EXPECT_EQ(seven[3].x, (label.left + label.right) / 2);
    EXPECT_EQ(seven[3].y, (label.top + label.bottom) / 2);
    // The label lies below the source's falling diagonal: the route leaves
    // its bottom side and enters the destination's top side.
    EXPECT_EQ(seven[0], (Point {1, 105, 55}));
    EXPECT_EQ(seven[1], (Point {2, 105, 141}));
    EXPECT_EQ(seven[6], (Point {7, 705, 400}));

    // Side by side at one height: one straight line of first, middle and last.
    RefPtr<WorkflowObjectState> c = state(0, 200), d = state(500, 200);
    RefPtr<WorkflowObjectTransition> u = transition(c, d);
    // Nodes on the straight line are dropped but the middle one keeps number 4, so the numbering
    // starts at 3 instead of 1. Its x is halfway between the boxes: (210 + 500) / 2 = 355.
    EXPECT_EQ(route(u), (std::vector<Point> {{3, 210, 227}, {4, 355, 227}, {5, 500, 227}}));
    EXPECT_EQ(u->miGetMiddleNumber(), 4);
    // The middle node is never removed.
    WorkflowObjectNode *middle = u->mpoGetMiddleNode();
    // Getting the same node back is the sign that nothing was removed.
    EXPECT_EQ(u->mpoRemoveNode(middle), middle);
    EXPECT_EQ(u->moGetNodes().size(), 3u);
}

TEST_F(RouteTest, ASelectedTransitionTakesItsNodesAlongWithBothBoxes)
{
    RefPtr<WorkflowObjectState> a = state(0, 0), b = state(600, 400);
    RefPtr<WorkflowObjectTransition> t = transition(a, b);
    view->selection = {t.get(), a.get()};
    t->mvSelectNodes(view.get());
    EXPECT_EQ(view->selection.size(), 2u); // not without both boxes
    view->selection.push_back(b.get());
    t->mvSelectNodes(view.get());
    // The transition and both boxes make three entries, and each node adds one.
    EXPECT_EQ(view->selection.size(), 3u + t->moGetNodes().size());
}

TEST_F(RouteTest, TransitionsLeavingOneSideStartTenUnitsApart)
{
    RefPtr<WorkflowObjectState> a = state(0, 0), b = state(600, 0), c = state(600, 60);
    RefPtr<WorkflowObjectTransition> ab = transition(a, b), ac = transition(a, c);
    EXPECT_EQ(ab->moGetEndPoint(a), QPoint(210, 27));
    // Both would start at the middle of the right side, y 27; the second moves down to 37.
    EXPECT_EQ(ac->moGetEndPoint(a), QPoint(210, 37));
}

TEST_F(RouteTest, KinksShorterThanTwentyUnitsGoWhenTheDragEnds)
{
    // The first segment lies at y 27. Dragging to 46 leaves a step of 19 units, which is tidied
    // away; 47 leaves exactly 20, which stays with all six nodes.
    struct Case
    {
        int dragTo;
        size_t nodesLeft;
    } cases[] = {{46, 4}, {47, 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dragTo);
        RefPtr<WorkflowObjectState> a = state(0, 0), b = state(245, 400);
        RefPtr<WorkflowObjectTransition> t = transition(a, b);
        // 1 on a's right side, a step down at x 300, the middle at (350, 200),
        // 6 on b's top side.
        setRoute(t, {{210, 27}, {300, 27}, {300, 80}, {350, 80}, {350, 200}, {350, 400}}, 5);
        WorkflowObjectNode *third = nullptr;
        // Picks the node numbered 3 and keeps an earlier match while the loop goes on.
        for (const RefPtr<WorkflowObjectNode> &n : t->moGetNodes())
            third = n->miGetNumber() == 3 ? n.get() : third;
        ASSERT_TRUE(third);
        QPoint start;
        // Node 3 carries the horizontal segment from (300, 80) to (350, 80), grabbed at its
        // centre, so it moves up and down.
        ASSERT_TRUE(third->mbBeginDrag(start, QPoint(325, 80), WfHit_Top, view.get()));
        third->mvDragTo(start, QPoint(325, c.dragTo), WfHit_Top, view.get());
        // During the drag the segment follows the pointer exactly, even into the range that is
        // tidied later.
        EXPECT_EQ(third->miGetY(), c.dragTo);
        third->mvEndDrag(view.get());
        const std::vector<Point> r = route(t);
        ASSERT_EQ(r.size(), c.nodesLeft);
        EXPECT_EQ(t->miGetMiddleNumber(), 5);
        // Consecutive numbers, and every segment orthogonal.
        for (size_t i = 1; i < r.size(); ++i) {
            EXPECT_EQ(r[i].number, r[i - 1].number + 1);
            EXPECT_TRUE(r[i].x == r[i - 1].x || r[i].y == r[i - 1].y);
        }
        if (c.nodesLeft == 4) {
            // Two nodes before the middle are gone. The middle keeps number 5, so the rest are
            // numbered back from it and the route begins at 3.
            EXPECT_EQ(r, (std::vector<Point> {{3, 210, 27}, {4, 350, 27}, {5, 350, 200}, {6, 350, 400}}));
        }
    }
}

TEST_F(RouteTest, SegmentsAreHitAcrossTheirDirection)
{
    RefPtr<WorkflowObjectState> a = state(0, 0), b = state(600, 400);
    RefPtr<WorkflowObjectTransition> t = transition(a, b);
    WorkflowObjectNode *first = t->mpoGetEndNode(a); // (105, 55) down to (105, 141)
    ASSERT_FALSE(first->mbIsHorizontal());
    EXPECT_EQ(first->miHitTest(QPoint(105, 100), 1.0), WfHit_Left); // moves left and right
    WorkflowObjectNode *second = first->mpoGetNext(); // across to (405, 141)
    ASSERT_TRUE(second->mbIsHorizontal());
    EXPECT_EQ(second->miHitTest(QPoint(200, 141), 1.0), WfHit_Top); // moves up and down
    // y 160 is 19 units away from the segment at y 141, too far to hit it.
    EXPECT_EQ(second->miHitTest(QPoint(200, 160), 1.0), WfHit_None);
}

TEST_F(RouteTest, LabelOverAStateMovesToTheClosestFreeSpot)
{
    RefPtr<WorkflowObjectState> a = state(0, 0), b = state(0, 800), covered = state(300, 300);
    RefPtr<WorkflowObjectTransition> t = transition(a, b); // label 200 x 50
    std::vector<hs::Rect> boxes {covered->mpoGetRect()};
    WorkflowObjectTransition::LabelSeam seam;
    // Answers with the first box that overlaps the tried label rectangle, or an empty rectangle
    // when the spot is free. The list is captured by reference and has to exist as long as labels
    // are placed through it.
    seam.obstacle = [&](const hs::Rect &r) {
        for (const hs::Rect &box : boxes) {
            // The comparisons are strict, so rectangles that merely touch don't overlap. That is
            // why a label may end at y 300, exactly where the state begins.
            if (r.left < box.right && box.left < r.right && r.top < box.bottom && box.top < r.bottom)
                return box;
        }
        return hs::Rect();
    };
    t->mvSetLabelSeam(seam);
    // Nothing under the label: it stays.
    const hs::Rect before = t->mpoGetRect();
    t->mvPlaceLabel(view.get());
    EXPECT_EQ(t->mpoGetRect(), before);

    // Centred on the state (300, 300, 510, 355): the closest free spot lies
    // just above it.
    t->mvMoveTo(305, 302);
    t->mvPlaceLabel(view.get());
    EXPECT_EQ(t->mpoGetRect(), hs::Rect(305, 250, 505, 300));
    // The middle node moves with the label and stays at its centre.
    EXPECT_EQ(t->mpoGetMiddleNode()->moGetPoint(), QPoint(405, 275));

    // The first ring full: the next free spot outside it, never inside.
    const hs::Rect ring(100, 250, 710, 405);
    boxes = {covered->mpoGetRect(), hs::Rect(ring.left - 2, ring.top - 2, ring.right + 2, ring.bottom + 2)};
    seam.obstacle = [&](const hs::Rect &r) {
        const hs::Rect &box = covered->mpoGetRect();
        const hs::Rect &full = boxes[1];
        for (const hs::Rect &o : {box, full}) {
            if (r.left < o.right && o.left < r.right && r.top < o.bottom && o.top < r.bottom)
                return o;
        }
        return hs::Rect();
    };
    t->mvSetLabelSeam(seam);
    t->mvMoveTo(305, 302);
    t->mvPlaceLabel(view.get());
    const hs::Rect placed = t->mpoGetRect();
    EXPECT_FALSE(placed.left < boxes[1].right && boxes[1].left < placed.right && placed.top < boxes[1].bottom
                 && boxes[1].top < placed.bottom);
    // The blocked area starts at 250 - 2 = 248, so the label ends there and its top is 248 - 50 =
    // 198.
    EXPECT_EQ(placed, hs::Rect(305, 198, 505, 248)); // straight above the filled ring
}

TEST_F(RouteTest, UndoingALabelDragRestoresBoxAndCentre)
{
    RefPtr<WorkflowObjectState> a = state(0, 0), b = state(600, 400);
    RefPtr<WorkflowObjectTransition> t = transition(a, b);
    const hs::Rect box = t->mpoGetRect();
    const QPoint middle = t->mpoGetMiddleNode()->moGetPoint();
    QPoint start;
    ASSERT_TRUE(t->mbBeginDrag(start, QPoint(box.left + 10, box.top + 10), WfHit_Move, view.get()));
    t->mvDragTo(start, QPoint(box.left + 60, box.top + 40), WfHit_Move, view.get());
    // The total is measured from the grab point: (110 - 10, 70 - 10) gives (100, 60). Adding up
    // both calls would wrongly give (150, 90).
    t->mvDragTo(start, QPoint(box.left + 110, box.top + 70), WfHit_Move, view.get());
    t->mvEndDrag(view.get());
    EXPECT_EQ(t->mpoGetRect(), hs::Rect(box.left + 100, box.top + 60, box.right + 100, box.bottom + 60));
    EXPECT_EQ(t->mpoGetMiddleNode()->moGetPoint(), middle + QPoint(100, 60));
    // Two moves within one drag make a single step, so one undo has to restore the rectangle, the
    // label centre and the middle node together.
    ASSERT_EQ(graph->moGetUndoHistory().size(), 1u);
    graph->moGetUndoHistory().front()->mvUndo(view.get());
    EXPECT_EQ(t->mpoGetRect(), box);
    EXPECT_EQ(t->moGetLabelCentre(), QPoint((box.left + box.right) / 2, (box.top + box.bottom) / 2));
    EXPECT_EQ(t->mpoGetMiddleNode()->moGetPoint(), middle);
}

} // namespace
