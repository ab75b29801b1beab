// The editor view with synthetic input and ticks (selection, drags, zoom,
// scrolling, picks, menus, printing, new states through their dialog, the
// clipboard) and the transition properties dialog with its tab strip, on a
// graph without a vault.

#include "modules/workflow/editor/statedlg.h"
#include "modules/workflow/editor/tests/editortest.h"
#include "modules/workflow/editor/transdlg.h"
#include "modules/workflow/editor/wfeditor.h"
#include "modules/workflow/editor/wfpropdlg.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfleaves.h"
#include "modules/workflow/model/wflink.h"
#include "modules/workflow/model/wfnode.h"
#include "modules/workflow/model/wfselection.h"
#include "modules/workflow/model/wfshapes.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"

#include "shared/infra/errlog.h"
#include "shared/infra/vlg.h"
#include "shared/ui/popupmenu.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spworkflow.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"

#include "controls/dpihelper.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

namespace {

using wfedtest::clickLater;

// Each test drives a real view on a fresh graph through its public mouse, wheel and command
// methods, with no event loop unless the test needs one. Two outputs that would otherwise block on
// a user are captured: context menus land in menus, and message boxes go through prompter, where a
// test queues its answer before the call that asks. Objects reach the graph through addState and
// addTransition, and client turns their document coordinates into points to press. A press, one or
// more dragTo calls and a release make up a drag.
class Editor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The temporary ids start over for each test, so the ids given to new objects do not
        // depend on which tests ran before.
        wf::mvResetTemporaryIds();
        WorkflowGraph::mvSetArchiveSwitch(true);
        graph = new WorkflowGraph;
        view = new WorkflowEditor;
        view->resize(800, 600);
        view->mbSetGraph(graph.get());
        view->OnInitialUpdate();
        // The runner stands in for the popup: it keeps the offered items and returns 0, so no
        // command runs. A test can therefore count the menus opened and read their entries without
        // anything else changing.
        view->mvSetMenuRunner([this](const QList<WorkflowEditor::MenuItem> &items, QPoint) {
            menus.append(items);
            return 0;
        });
    }
    // The view goes first, while the graph and its objects still exist, and then the graph drops
    // its objects. A test that has deleted the view itself must set the pointer to null, which
    // makes this delete do nothing.
    void TearDown() override
    {
        delete view;
        graph->mvClear();
    }

    // Returns a plain pointer although the local reference ends here: adding the state through the
    // view puts it in the graph, and the graph's reference keeps it alive. The pointer is good as
    // long as something still holds the state.
    WorkflowObjectState *addState(const QString &name, int x, int y)
    {
        RefPtr<WorkflowObjectState> s(new WorkflowObjectState(graph.get()));
        s->mvSetName(name);
        s->mvSetPosition(x, y);
        s->mvAddViaView(view, false, false);
        return s.get();
    }
    // The route is built explicitly after the transition is added, since tests press on its nodes
    // or copy them. The name "Go" is relied on further down, in the question asked on closing and
    // in the refusal of blank names.
    WorkflowObjectTransition *addTransition(WorkflowObjectState *a, WorkflowObjectState *b)
    {
        RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(graph.get(), a, b));
        t->mvSetName(QStringLiteral("Go"));
        t->mvAddViaView(view, false, false);
        t->mvRebuildNodes(view);
        return t.get();
    }
    // The client point of a document point at the current zoom and scroll.
    QPoint client(QPoint doc) const
    {
        // Scaling comes first and the scroll offset is taken off afterwards, so the offset counts
        // in zoomed pixels. The casts cut off fractions: at zoom 1.05 and no scroll, document
        // point (200, 130) becomes (210, 136), not 136.5. At zoom 1.0 without scrolling the two
        // systems agree.
        const double z = view->mdGetZoom();
        return QPoint(int(doc.x() * z), int(doc.y() * z)) - view->moScrollPos();
    }
    void dragTo(QPoint clientPoint)
    {
        // The move is followed by a tick made by hand, so the drag advances at once and the test
        // need not wait for a timer.
        view->mvMouseMove(clientPoint, Qt::LeftButton);
        view->tick();
    }

    // Declared before the graph, so it is destroyed after it: a message box raised while the
    // graph's last reference goes would still meet the scripted answers.
    alertpane::ScriptedScope prompter;
    RefPtr<WorkflowGraph> graph;
    WorkflowEditor *view = nullptr;
    QList<QList<WorkflowEditor::MenuItem>> menus;
};

// The expected width is the right edge plus 5: 820 + 170 = 990, and 990 + 5 = 995, at the initial
// zoom of 1.0.
TEST_F(Editor, ScrollWidthFollowsTheRightmostObject)
{
    WorkflowObjectState *s = addState(QStringLiteral("A"), 820, 40);
    s->mvSetBounds(820, 40, 170, 55); // right edge at 990
    view->mvUpdateScrollSizes(true);
    EXPECT_EQ(view->moScrollSize().width(), 995);
}

// One wheel notch changes the zoom by 0.05, so 1.0 goes to 1.05 or to 0.95. A step that would not
// stay above 0.12 is dropped whole and not clamped: from 0.15 the next value would be 0.10, and
// the zoom remains 0.15.
TEST_F(Editor, WheelZoomsKeepingThePointUnderThePointer)
{
    addState(QStringLiteral("A"), 100, 100);
    const QPoint p(300, 200);
    view->mvWheel(p, -120); // towards the user: in
    EXPECT_NEAR(view->mdGetZoom(), 1.05, 1e-9);
    const QPoint doc = view->moClientToDoc(p);
    // moClientToDoc gives a point that is still in zoomed units, hence the division. The pointer
    // was over 300 at zoom 1.0; at 1.05 that place lies at 315, and 315 / 1.05 is 300 again. The
    // tolerance of 1.0 allows for whole-pixel scrolling.
    EXPECT_NEAR(doc.x() / 1.05, 300, 1.0);
    EXPECT_NEAR(doc.y() / 1.05, 200, 1.0);
    view->mvSetZoom(1.0);
    view->mvWheel(p, 120);
    EXPECT_NEAR(view->mdGetZoom(), 0.95, 1e-9);
    view->mvSetZoom(0.15);
    view->mvWheel(p, 120); // 0.10 is not above 0.12
    EXPECT_NEAR(view->mdGetZoom(), 0.15, 1e-9);
}

// One small state in an 800 x 600 view has to be enlarged, so the result must lie above 1.0 and no
// higher than 6.0.
TEST_F(Editor, ZoomToFitNeverExceedsSix)
{
    addState(QStringLiteral("Small"), 10, 10);
    view->mvZoomToFit();
    EXPECT_LE(view->mdGetZoom(), 6.0);
    EXPECT_GT(view->mdGetZoom(), 1.0);
}

TEST_F(Editor, ZoomDragAddsAHundredthPerPixelAndStaysAboveTheFloor)
{
    addState(QStringLiteral("A"), 10, 10);
    view->mvBeginZoomInOut();
    view->mvLeftDown(QPoint(400, 100), {});
    view->mvMouseMove(QPoint(400, 150), Qt::LeftButton);
    EXPECT_NEAR(view->mdGetZoom(), 1.5, 1e-9);
    view->mvLeftUp(QPoint(400, 150), {});
    // The release ends the zoom mode, which is why mvBeginZoomInOut has to be called again before
    // the second drag.
    EXPECT_EQ(view->miMouseMode(), 0);
    view->mvBeginZoomInOut();
    view->mvLeftDown(QPoint(400, 500), {});
    view->mvMouseMove(QPoint(400, 5), Qt::LeftButton); // -4.95 would go below 0.12
    EXPECT_GT(view->mdGetZoom(), 0.12);
    view->mvLeftUp(QPoint(400, 5), {});
}

// With Ctrl held, the press takes the state out of the selection but still makes it the drag
// object. The selection and the drag are therefore separate: an empty selection does not stop the
// move from (100, 100) to (150, 120).
TEST_F(Editor, CtrlOnTheOnlySelectedObjectEmptiesTheSelectionAndStillDragsIt)
{
    WorkflowObjectState *s = addState(QStringLiteral("A"), 100, 100);
    view->mvSelectObject(s);
    // (200, 130) lies inside the state, well away from its edges, so the press counts as a grip
    // for moving.
    const QPoint at = client(QPoint(200, 130));
    view->mvLeftDown(at, Qt::ControlModifier);
    EXPECT_EQ(view->mpoGetSelection(), nullptr);
    EXPECT_EQ(view->mpoGetDragObject(), s);
    dragTo(at + QPoint(50, 20));
    view->mvLeftUp(at + QPoint(50, 20), Qt::ControlModifier);
    EXPECT_EQ(s->mpoGetRect().left, 150);
    EXPECT_EQ(s->mpoGetRect().top, 120);
    // One undo puts it back.
    EXPECT_TRUE(view->mbUndo());
    EXPECT_EQ(s->mpoGetRect().left, 100);
}

// The limit at the left edge applies to the group as a whole. The pointer goes from 150 to 5,
// which would put A at 100 - 145 = -45; the move stops with A at 0, and B comes to 300 and not
// 255. Limiting each object separately would squeeze the distance of 300 between them.
TEST_F(Editor, SelectionDraggedAgainstTheLeftEdgeKeepsItsShape)
{
    WorkflowObjectState *a = addState(QStringLiteral("A"), 100, 100);
    WorkflowObjectState *b = addState(QStringLiteral("B"), 400, 300);
    view->mvSelectObjects({a, b});
    const QPoint at = client(QPoint(150, 130));
    view->mvLeftDown(at, {});
    // Pressing one of several selected objects drags the selection object itself. If A alone were
    // the drag object, the checks on the distances would be about a different case.
    ASSERT_EQ(view->mpoGetDragObject(), view->mpoGetSelection());
    dragTo(QPoint(5, 130)); // 145 units left: 45 beyond the edge
    view->mvLeftUp(QPoint(5, 130), {});
    EXPECT_EQ(a->mpoGetRect().left, 0);
    EXPECT_EQ(b->mpoGetRect().left - a->mpoGetRect().left, 300);
    EXPECT_EQ(b->mpoGetRect().top - a->mpoGetRect().top, 200);
}

// A selection of several objects can be moved but not resized. The point (101, 130) is one unit
// inside A's left edge and is passed as a hit on that edge, which is refused; the same selection
// gripped for a move starts a drag.
TEST_F(Editor, EdgeDragOfSeveralObjectsDoesNotStart)
{
    WorkflowObjectState *a = addState(QStringLiteral("A"), 100, 100);
    WorkflowObjectState *b = addState(QStringLiteral("B"), 400, 300);
    RefPtr<WorkflowObjectSelection> sel(new WorkflowObjectSelection(graph.get()));
    sel->mvAddObjects({a, b});
    QPoint offset;
    EXPECT_FALSE(sel->mbBeginDrag(offset, QPoint(101, 130), WfHit_Left, view));
    EXPECT_TRUE(sel->mbBeginDrag(offset, QPoint(150, 130), WfHit_Move, view));
    // The drag that did start is ended here, so that it does not stay open when the local
    // selection goes out of scope.
    sel->mvEndDrag(view);
}

// A stored route of five nodes whose second segment runs next to the middle
// node: dragged up against the source box, the route is rebuilt under the
// pointer. The drag goes on with the new route's segment, to the release.
TEST_F(Editor, ASegmentDragGoesOnAcrossARebuiltRoute)
{
    // A at (0, 0) is 210 wide and 55 high, so its bottom centre is (105, 55). B's top centre is
    // (600 + 105, 400) = (705, 400). The stored route below starts and ends at these two points.
    WorkflowObjectState *a = addState(QStringLiteral("A"), 0, 0); // 210 x 55
    WorkflowObjectState *b = addState(QStringLiteral("B"), 600, 400);
    WorkflowObjectTransition *t = addTransition(a, b);
    // The route as the vault stores it: down from A, across, down into B.
    for (const RefPtr<WorkflowObjectNode> &n : std::list<RefPtr<WorkflowObjectNode>>(t->moGetNodes()))
        graph->mvForgetObject(n.get());
    // The automatic nodes were forgotten over a copy of the node list, so changes to the
    // transition's own list could not upset the loop. Unlinking then clears what the transition
    // still holds, and the relinking further down leaves exactly the five stored nodes.
    t->mvUnlink();
    // The route crosses at height 141, and its third point (405, 141) is halfway between 105 and
    // 705. That is the middle node, which splits the crossing into two segments; the drag takes
    // the left one.
    const QPoint points[] = {{105, 55}, {105, 141}, {405, 141}, {705, 141}, {705, 400}};
    t->mvSetMiddleNumber(3);
    for (int i = 0; i < 5; ++i) {
        SpWfNodeInfo record;
        record.mlID = -100 - i;
        record.mlTransitionID = t->miGetId();
        // Node numbers count from 1, so the loop index 2 becomes number 3, matching the middle
        // number set above.
        record.mlNumber = i + 1;
        record.mlX = points[i].x();
        record.mlY = points[i].y();
        RefPtr<WorkflowObjectNode> n(new WorkflowObjectNode(graph.get()));
        ASSERT_TRUE(n->mbReadRecord(record));
        graph->mvAddObject(n);
    }
    // The records name their transition only by id. This step joins the nodes to the transition;
    // adding them to the graph is not enough for the route to have five nodes.
    graph->mvRelinkObjects();
    // This copy also keeps the old nodes alive. When the rebuild takes them out of the graph, the
    // pointer to the first dragged node stays valid, and no new node can get the same address and
    // be mistaken for it.
    const std::list<RefPtr<WorkflowObjectNode>> before = t->moGetNodes();
    ASSERT_EQ(before.size(), 5u);

    // The segment from (105, 141) to (405, 141), pressed and dragged up
    // close to A's bottom: the end at A can no longer turn, and the route
    // is built afresh.
    const QPoint press = client(QPoint(250, 141));
    view->mvLeftDown(press, {});
    WorkflowObject *first = view->mpoGetDragObject();
    ASSERT_TRUE(first);
    // A segment is dragged through one of its nodes, so the drag object is a node and not the
    // transition.
    ASSERT_EQ(first->meGetType(), WfType_Node);
    // Height 62 is just 7 units below A's bottom edge at 55, too close for the route to turn.
    dragTo(client(QPoint(250, 62)));
    // This is the premise of the test: unless the old node has left the graph, no rebuild took
    // place and the checks after it would prove nothing.
    ASSERT_FALSE(graph->mbIsListed(first)) << "the route was not rebuilt: the case does not arise";
    // The drag goes on with a node of the new route.
    WorkflowObject *taken = view->mpoGetDragObject();
    ASSERT_TRUE(taken);
    ASSERT_EQ(taken->meGetType(), WfType_Node);
    EXPECT_TRUE(graph->mbIsListed(taken));
    auto *node = static_cast<WorkflowObjectNode *>(taken);
    EXPECT_EQ(node->mpoGetTransition(), t);
    ASSERT_TRUE(node->mbIsHorizontal());
    // The height is read and not assumed to be 62, since the rebuilt segment need not lie exactly
    // under the pointer. The check that follows is on the difference: the pointer goes down by 150
    // and the node must do the same.
    const int y = node->miGetY();
    dragTo(client(QPoint(250, 62 + 150)));
    EXPECT_EQ(node->miGetY(), y + 150) << "the drag stopped with the rebuilt route";
    view->mvLeftUp(client(QPoint(250, 62 + 150)), {});
    EXPECT_FALSE(view->mpoGetDragObject());
    // Every node of the route is in the graph and the route ends on A and B.
    for (const RefPtr<WorkflowObjectNode> &n : t->moGetNodes())
        EXPECT_TRUE(graph->mbIsListed(n.get()));
    EXPECT_EQ(t->mpoGetSource(), a);
    EXPECT_EQ(t->mpoGetDestination(), b);
}

// Deletion is decided state by state. The state with a temporary id goes together with the
// condition that names it, while the state with id 5 stays and so does its own condition.
// Answering No leaves the whole graph as it was, including the state that could have gone.
TEST_F(Editor, DeletingStatesWithoutAVaultTakesOnlyTheDependentsOfStatesThatGo)
{
    WorkflowObjectState *fresh = addState(QStringLiteral("New"), 100, 100); // never saved: may go
    WorkflowObjectState *saved = addState(QStringLiteral("Saved"), 400, 100);
    saved->mvSetId(5); // a saved state: without a vault nothing can say it may go
    // The condition refers to its state by the id written as text in its argument. The id must
    // therefore be set before this runs, which is why the saved state gets its 5 first. The
    // returned pointer is kept alive by the graph.
    auto condition = [&](WorkflowObjectState *on) {
        RefPtr<WorkflowObjectTransCond> c(new WorkflowObjectTransCond(graph.get()));
        c->mvSetArgumentType(7);
        c->mvSetComparison(1);
        c->mvSetArgument(QString::number(on->miGetId()));
        graph->mvAddObject(c.get());
        return c.get();
    };
    WorkflowObjectTransCond *onFresh = condition(fresh);
    WorkflowObjectTransCond *onSaved = condition(saved);
    view->mvSelectObjects({fresh, saved});
    prompter->pushAnswer(IDNO);
    view->mvDeleteSelection();
    EXPECT_TRUE(graph->mbIsListed(fresh));
    EXPECT_TRUE(graph->mbIsListed(onFresh));
    view->mvSelectObjects({fresh, saved});
    prompter->pushAnswer(IDYES);
    view->mvDeleteSelection();
    EXPECT_FALSE(graph->mbIsListed(fresh));
    EXPECT_FALSE(graph->mbIsListed(onFresh));
    EXPECT_TRUE(graph->mbIsListed(saved));
    EXPECT_TRUE(graph->mbIsListed(onSaved));
}

// A route node can be hit, yet a right press on it offers nothing. The press on the empty canvas
// is the counterpart: it shows that the menu runner does record, so the empty list before it means
// that no menu was opened.
TEST_F(Editor, RightPressOnAnArrowNodeOpensNoMenu)
{
    WorkflowObjectState *a = addState(QStringLiteral("A"), 100, 100);
    WorkflowObjectState *b = addState(QStringLiteral("B"), 600, 100);
    WorkflowObjectTransition *t = addTransition(a, b);
    ASSERT_FALSE(t->moGetNodes().empty());
    // A node that nothing else covers.
    RefPtr<WorkflowObject> hit;
    QPoint at;
    // Nodes at the ends touch the states and others may lie under the label, so each is tried by a
    // hit test until one comes back as a node itself. The point of that node stays in at for the
    // press.
    for (const RefPtr<WorkflowObjectNode> &n : t->moGetNodes()) {
        at = client(n->moGetPoint());
        view->miHitTest(view->moClientToDoc(at), hit);
        if (hit && hit->meGetType() == WfType_Node)
            break;
    }
    ASSERT_TRUE(hit && hit->meGetType() == WfType_Node);
    view->mvRightDown(at, {});
    EXPECT_TRUE(menus.isEmpty());
    // On the empty canvas the canvas menu opens, with New Workflow Link greyed.
    view->mvRightDown(client(QPoint(300, 500)), {});
    ASSERT_EQ(menus.size(), 1);
    EXPECT_FALSE(menus.front().back().enabled);
}

// Temporary ids count downwards, so the lowest id belongs to the state created last: of -2 and -5
// it is -5. A saved state with a positive id loses against any new one. Returns null when the
// graph has no state; the graph goes on owning the result.
WorkflowObjectState *newestState(WorkflowGraph *graph)
{
    WorkflowObjectState *found = nullptr;
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects())
        if (o->meGetType() == WfType_State && (!found || o->miGetId() < found->miGetId()))
            found = static_cast<WorkflowObjectState *>(o.get());
    return found;
}

TEST_F(Editor, NewStateFromToolbarAndCanvasMenuIsNamedInItsDialogOrGoesOnCancel)
{
    // The toolbar's New State: the user clicks the place, the properties
    // dialog opens on the new state, and OK names it and makes it initial.
    clickLater(view, QPoint(200, 150));
    view->mvOnToolbarCmd(1);
    WorkflowObjectState *placed = newestState(graph.get());
    ASSERT_TRUE(placed);
    // The picked point becomes the top-left corner of the new state, not its centre.
    EXPECT_EQ(placed->mpoGetRect().left, 200);
    StatePropDlg *dialog = StatePropDlg::mpoOpenDialog(placed);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(findControlAs<QLineEdit>(dialog, 1000)->text(), QStringLiteral("New State"));
    // Blanks around the name are trimmed when the dialog is accepted, so the state ends up as
    // "Draft".
    findControlAs<QLineEdit>(dialog, 1000)->setText(QStringLiteral("  Draft  "));
    findControlAs<QPlainTextEdit>(dialog, 1012)->setPlainText(QStringLiteral("Being written"));
    findControlAs<QCheckBox>(dialog, 1063)->setChecked(true);
    dialog->accept();
    EXPECT_EQ(placed->moGetName(), QStringLiteral("Draft"));
    EXPECT_EQ(placed->moGetStatusDescription(), QStringLiteral("Being written"));
    EXPECT_TRUE(placed->mbIsInitialState());
    EXPECT_TRUE(graph->mbIsModified());

    // The canvas menu's New State: Cancel before any name removes it again.
    const int states = graph->mlCountObjects(WfType_State);
    // The canvas command is given its point, the place of the right press, so no pick runs and no
    // click needs to be scheduled.
    view->mvRunCanvasCommand(1000, QPoint(500, 300));
    ASSERT_EQ(graph->mlCountObjects(WfType_State), states + 1);
    WorkflowObjectState *cancelled = newestState(graph.get());
    ASSERT_TRUE(StatePropDlg::mpoOpenDialog(cancelled));
    // Reject removes the state because it was never named. The same call at the end of the test,
    // on the state already named "Draft", leaves it in place.
    StatePropDlg::mpoOpenDialog(cancelled)->reject();
    EXPECT_EQ(graph->mlCountObjects(WfType_State), states);

    // Unticking the initial state is refused: a workflow needs one.
    dialog = StatePropDlg::mvShow(placed, view);
    findControlAs<QCheckBox>(dialog, 1063)->setChecked(false);
    // The refusal is shown in a message box, so an answer has to be queued before accept. The
    // dialog then stays open, which the next check sees by finding the same dialog again.
    prompter->pushAnswer(IDOK);
    dialog->accept();
    EXPECT_EQ(StatePropDlg::mpoOpenDialog(placed), dialog);
    EXPECT_TRUE(prompter->records().back().text.contains(QStringLiteral("initial state")));
    // A name of blanks is refused too.
    findControlAs<QCheckBox>(dialog, 1063)->setChecked(true);
    findControlAs<QLineEdit>(dialog, 1000)->setText(QStringLiteral("   "));
    prompter->pushAnswer(IDOK);
    dialog->accept();
    EXPECT_EQ(placed->moGetName(), QStringLiteral("Draft"));
    dialog->reject();
    EXPECT_EQ(graph->mlCountObjects(WfType_State), states); // a named state stays
}

// The initial mark belongs to one state at a time: accepting B's dialog also takes it from A,
// although A's dialog was never opened.
TEST_F(Editor, TickingInitialOnAnotherStateMovesTheMark)
{
    WorkflowObjectState *a = addState(QStringLiteral("A"), 100, 100);
    WorkflowObjectState *b = addState(QStringLiteral("B"), 500, 100);
    a->mvMakeInitialState();
    // A's drawing is refreshed so that it really shows the mark beforehand; otherwise the last
    // check would hold even if nobody cleared it.
    a->mvRefreshDrawing();
    StatePropDlg *dialog = StatePropDlg::mvShow(b, view);
    findControlAs<QCheckBox>(dialog, 1063)->setChecked(true);
    dialog->accept();
    EXPECT_TRUE(b->mbIsInitialState());
    EXPECT_FALSE(a->mbIsInitialState());
    // Bit 1 of the overlay flags is the mark in the drawing. Both drawings are checked, since the
    // model could change while the picture of A still showed the old mark.
    EXPECT_EQ(static_cast<Wfg::WfState *>(b->moGetDrawing().get())->miGetOverlayFlags() & 1, 1);
    EXPECT_EQ(static_cast<Wfg::WfState *>(a->moGetDrawing().get())->miGetOverlayFlags() & 1, 0);
}

// Deleting the initial state does not promote B: the graph's initial id becomes 1, which is
// neither state's id here. Undo has to restore both the state and the id that pointed to it.
TEST_F(Editor, DeletingTheInitialStateIsUndoneWithItsMark)
{
    WorkflowObjectState *a = addState(QStringLiteral("A"), 100, 100);
    addState(QStringLiteral("B"), 500, 100);
    a->mvMakeInitialState();
    // Noted before the deletion, so the check after undo compares with the original id and not
    // with whatever the state carries by then.
    const int id = a->miGetId();
    view->mvSelectObject(a);
    view->mvDeleteSelection();
    EXPECT_EQ(graph->miGetInitialStateId(), 1);
    ASSERT_TRUE(view->mbUndo());
    EXPECT_TRUE(graph->mbIsListed(a));
    EXPECT_EQ(graph->miGetInitialStateId(), id);
}

// The clipboard is followed through four cases: a paste beside the originals, a paste into a
// second graph, a transition whose far end was not copied, and a cut. The counts depend on the
// undos in between, so the order of the steps matters.
TEST_F(Editor, CopyAndPasteTwoStatesAndTheirTransitionWithinAndAcrossWorkflows)
{
    WorkflowObjectState *a = addState(QStringLiteral("A"), 100, 100);
    WorkflowObjectState *b = addState(QStringLiteral("B"), 600, 100);
    WorkflowObjectTransition *t = addTransition(a, b);
    std::list<WorkflowObject *> selection {a, b, t};
    // The route nodes are objects of their own and are added to the selection along with the
    // transition they belong to.
    for (const RefPtr<WorkflowObjectNode> &n : t->moGetNodes())
        selection.push_back(n.get());
    view->mvSelectObjects(selection);
    view->mvCopyToClipboard(false);
    const QByteArray block = QGuiApplication::clipboard()->mimeData()->data(WorkflowGraph::kClipboardFormat);
    // With at least 8 bytes, the first four and the last four cannot overlap, so the two
    // comparisons look at different parts of the block.
    ASSERT_GE(block.size(), 8);
    EXPECT_EQ(block.left(4), QByteArray::fromHex("11000000"));
    EXPECT_EQ(block.right(4), QByteArray::fromHex("ffff0000"));
    EXPECT_TRUE(view->mbCanPaste());

    // Pasted objects are recognised by not being in the set taken before the paste; for a graph
    // that was empty the set is empty too. A failed ASSERT in here leaves only this lambda, and
    // the test goes on after the call.
    auto checkPaste = [](WorkflowGraph *g, WorkflowEditor *v, const std::set<const WorkflowObject *> &before) {
        std::vector<WorkflowObjectState *> states;
        std::vector<WorkflowObjectTransition *> transitions;
        for (const RefPtr<WorkflowObject> &o : g->moGetObjects()) {
            if (before.count(o.get()))
                continue;
            if (o->meGetType() == WfType_State)
                states.push_back(static_cast<WorkflowObjectState *>(o.get()));
            else if (o->meGetType() == WfType_Transition)
                transitions.push_back(static_cast<WorkflowObjectTransition *>(o.get()));
        }
        ASSERT_EQ(states.size(), 2u);
        ASSERT_EQ(transitions.size(), 1u);
        EXPECT_LT(states[0]->miGetId(), 0);
        // Pasted states get new temporary ids, different from each other. Keeping the copied ids
        // would clash with the originals in the same graph.
        EXPECT_NE(states[0]->miGetId(), states[1]->miGetId());
        // The pasted transition joins the pasted states, in the same direction.
        EXPECT_EQ(transitions[0]->mpoGetSource()->moGetName(), QStringLiteral("A"));
        EXPECT_EQ(transitions[0]->mpoGetDestination()->moGetName(), QStringLiteral("B"));
        EXPECT_TRUE(states[0] == transitions[0]->mpoGetSource() || states[1] == transitions[0]->mpoGetSource());
        EXPECT_FALSE(transitions[0]->moGetNodes().empty());
        // The group keeps its layout with its top-left corner at the point.
        EXPECT_EQ(states[0]->mpoGetRect().left, 300);
        // The copied states were at 100 and 600, so the distance stays 500 while the left one
        // moves to the paste point at 300.
        EXPECT_EQ(states[1]->mpoGetRect().left - states[0]->mpoGetRect().left, 500);
        (void)v;
    };
    std::set<const WorkflowObject *> before;
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects())
        before.insert(o.get());
    const QPoint at(300, 400);
    view->mvPasteFromClipboard(&at);
    checkPaste(graph.get(), view, before);
    // One undo takes the whole paste away.
    ASSERT_TRUE(view->mbUndo());
    EXPECT_EQ(graph->mlCountObjects(WfType_State), 2);
    EXPECT_EQ(graph->mlCountObjects(WfType_Transition), 1);

    // Into another workflow.
    RefPtr<WorkflowGraph> other(new WorkflowGraph);
    // The clipboard still holds the same block, so this paste shows that the data does not depend
    // on the graph it came from. The second view is deleted before its graph is cleared, in the
    // same order as in TearDown.
    auto *otherView = new WorkflowEditor;
    otherView->resize(800, 600);
    otherView->mbSetGraph(other.get());
    otherView->OnInitialUpdate();
    otherView->mvPasteFromClipboard(&at);
    checkPaste(other.get(), otherView, {});
    delete otherView;
    other->mvClear();

    // A transition copied without its destination asks for it: a click on
    // B joins the pasted A to B. A cancelled pick leaves it out.
    view->mvSelectObjects({t, a});
    view->mvCopyToClipboard(false);
    const int transitions = graph->mlCountObjects(WfType_Transition);
    // Scheduled before the paste, which waits in a pick for the destination. The point lies 30 and
    // 20 units inside B.
    clickLater(view, client(QPoint(b->mpoGetRect().left + 30, b->mpoGetRect().top + 20)));
    view->mvPasteFromClipboard(&at);
    ASSERT_EQ(graph->mlCountObjects(WfType_Transition), transitions + 1);
    // Three states: A, B and the pasted A. B was clicked as an existing end and not copied.
    EXPECT_EQ(graph->mlCountObjects(WfType_State), 3);
    WorkflowObjectTransition *joined = nullptr;
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects())
        if (o->meGetType() == WfType_Transition && o.get() != t)
            joined = static_cast<WorkflowObjectTransition *>(o.get());
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->mpoGetDestination(), b);
    ASSERT_TRUE(joined->mpoGetSource());
    // The source must be the pasted copy; it has the same name as the original, so the pointers
    // are compared as well.
    EXPECT_NE(joined->mpoGetSource(), a);
    EXPECT_EQ(joined->mpoGetSource()->moGetName(), QStringLiteral("A"));
    ASSERT_TRUE(view->mbUndo());
    // The pick is cancelled from a zero timer, which fires inside the pick's own waiting loop. The
    // state is pasted all the same, giving three states again, and just the transition is left
    // out.
    QTimer::singleShot(0, view, [this] { view->mvCancelPick(); });
    view->mvPasteFromClipboard(&at);
    EXPECT_EQ(graph->mlCountObjects(WfType_Transition), transitions);
    EXPECT_EQ(graph->mlCountObjects(WfType_State), 3);

    // Cut takes the selection away, undoably.
    view->mvSelectObjects({b});
    view->mvCopyToClipboard(true);
    EXPECT_FALSE(graph->mbIsListed(b));
    EXPECT_TRUE(view->mbUndo());
    EXPECT_TRUE(graph->mbIsListed(b));
}

// A link can stand at the end of a transition in place of a state. The pasted transition must end
// at the copy of the link and not at the original, while the state id 77 that the link carries is
// unchanged and still read through the transition.
TEST_F(Editor, ATransitionIntoAWorkflowLinkIsPastedJoinedToThePastedLink)
{
    WorkflowObjectState *a = addState(QStringLiteral("A"), 100, 100);
    RefPtr<WorkflowObjectLink> link(new WorkflowObjectLink(graph.get()));
    link->mvSetStateID(77);
    link->mvSetBounds(600, 100, 210, 85);
    link->mvAddViaView(view, false, false);
    RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(graph.get(), a, link.get()));
    t->mvSetName(QStringLiteral("Hand over"));
    t->mvAddViaView(view, false, false);
    t->mvRebuildNodes(view);
    std::list<WorkflowObject *> selection {a, link.get(), t.get()};
    for (const RefPtr<WorkflowObjectNode> &n : t->moGetNodes())
        selection.push_back(n.get());
    view->mvSelectObjects(selection);
    view->mvCopyToClipboard(false);
    const QPoint at(100, 400);
    view->mvPasteFromClipboard(&at);
    ASSERT_EQ(graph->mlCountObjects(WfType_Transition), 2);
    ASSERT_EQ(graph->mlCountObjects(WfType_Link), 2);
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects()) {
        // Skips the original, so the checks below look at the one pasted transition.
        if (o->meGetType() != WfType_Transition || o.get() == t.get())
            continue;
        auto *pasted = static_cast<WorkflowObjectTransition *>(o.get());
        ASSERT_TRUE(pasted->mpoGetDestination());
        EXPECT_EQ(pasted->mpoGetDestination()->meGetType(), WfType_Link);
        EXPECT_NE(pasted->mpoGetDestination(), link.get());
        EXPECT_EQ(pasted->miGetDestinationStateId(), 77);
        ASSERT_TRUE(pasted->mpoGetSource());
        EXPECT_NE(pasted->mpoGetSource(), a);
    }
}

// Each help button leads to one page, identified here by its folder and file name so that the
// place of the source tree does not matter. No message box may appear, which would point to a page
// that was not found.
TEST_F(Editor, TheDialogsHelpButtonsOpenTheirPagesAndAStateHasNotificationsWithoutAVault)
{
    StrWnd::mvSetHelpFolder(QStringLiteral(HS_TEST_SOURCE_DIR "/../../../../docs/help"));
    QStringList opened;
    // Returning true tells the caller that the page was opened, while in fact the address is just
    // noted and no browser starts.
    StrWnd::mvSetHelpOpener([&opened](const QUrl &url) {
        opened << QFileInfo(url.toLocalFile()).dir().dirName() + QLatin1Char('/') + url.fileName();
        return true;
    });
    WorkflowObjectState *a = addState(QStringLiteral("A"), 100, 100);
    WorkflowObjectState *b = addState(QStringLiteral("B"), 600, 100);
    WorkflowObjectTransition *t = addTransition(a, b);
    StatePropDlg *state = StatePropDlg::mvShow(a, view);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->mpoNotificationsPage());
    findControlAs<QPushButton>(state, 57671)->click();
    state->reject();
    TransitionPropDlg *transition = TransitionPropDlg::mvShow(t, view);
    ASSERT_TRUE(transition);
    findControlAs<QPushButton>(transition, 57671)->click();
    transition->reject();
    // Dialogs that were closed and marked for later deletion are deleted now; without an event
    // loop they would linger into the next part of the test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    WorkflowPropDlg properties(graph.get(), view);
    findControlAs<QPushButton>(&properties, 57671)->click();
    EXPECT_EQ(
        opened,
        (QStringList {QStringLiteral("Workflow/StatusZoomedDlg.html"), QStringLiteral("Workflow/TransPropDlg.html"),
                      QStringLiteral("Workflow/WorkflowPropDlg.html")}));
    EXPECT_TRUE(prompter->records().isEmpty());
    // The opener and the folder are static and would outlive this test. The opener also holds a
    // reference to the local list, which would dangle once the test returns.
    StrWnd::mvSetHelpOpener({});
    StrWnd::mvSetHelpFolder(QString());
}

// The format name is right, so the paste is attempted, but the bytes do not form a block. The
// failure shows one fixed message and leaves the graph empty.
TEST_F(Editor, PasteOfDataThatIsNoBlockReportsTheFailure)
{
    auto *data = new QMimeData;
    data->setData(WorkflowGraph::kClipboardFormat, QByteArray("not a block"));
    // The clipboard takes ownership of the data object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
    prompter->pushAnswer(IDOK);
    view->mvPasteFromClipboard(nullptr);
    ASSERT_FALSE(prompter->records().isEmpty());
    EXPECT_EQ(prompter->records().back().text, QStringLiteral("Error pasting data from clipboard."));
    EXPECT_EQ(graph->mlCountObjects(WfType_State), 0);
}

// mbPickPoint blocks in a loop of its own, so each way of ending it is scheduled with a zero timer
// before the call and runs inside that loop.
TEST_F(Editor, PickEndsTrueOnAClickAndFalseOnRightPressOrDeactivate)
{
    // The prompt shows in a window of its own next to the pointer while the
    // pick runs, and goes with the pick.
    auto tips = [] {
        // The prompt is a top-level window and not a child of the view, so it is searched for
        // among all of the application's windows. Hidden ones do not count, which lets the same
        // search show that it has gone.
        QList<QWidget *> out;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QStringLiteral("CursorTip") && w->isVisible())
                out << w;
        }
        return out;
    };
    QPoint point;
    QTimer::singleShot(0, view, [this, tips] {
        const QList<QWidget *> shown = tips();
        EXPECT_EQ(shown.size(), 1);
        if (!shown.isEmpty()) {
            EXPECT_EQ(shown.front()->accessibleName(), QStringLiteral("Where?"));
            // The width is that of the prompt plus two letters A as margin, measured in the
            // window's own font, so the check holds for whatever font is installed.
            EXPECT_EQ(shown.front()->width(),
                      QFontMetrics(shown.front()->font()).horizontalAdvance(QStringLiteral("Where?AA")));
            EXPECT_EQ(shown.front()->pos(), QCursor::pos() + QPoint(32, 32));
        }
        view->mvLeftDown(QPoint(120, 80), {});
    });
    ASSERT_TRUE(view->mbPickPoint(QStringLiteral("Where?"), point));
    EXPECT_EQ(point, QPoint(120, 80));
    EXPECT_TRUE(tips().isEmpty());
    // The pick ended on the press. The release belonging to it is still sent, so the next pick
    // does not start with the button down.
    view->mvLeftUp(QPoint(120, 80), {});
    QTimer::singleShot(0, view, [this] { view->mvRightDown(QPoint(10, 10), {}); });
    EXPECT_FALSE(view->mbPickPoint(QStringLiteral("Where?"), point));
    QTimer::singleShot(0, view, [this] {
        // Saving must be refused while a pick is waiting, since the command under way has not
        // finished with the graph.
        EXPECT_FALSE(view->mbSaveWorkflow()); // refused while picking
        view->mvCancelPick(); // standard command 9
    });
    EXPECT_FALSE(view->mbPickPoint(QStringLiteral("Where?"), point));
}

// The view is destroyed while its own pick is waiting. The call has to return false without
// touching its members, because by then the object no longer exists.
TEST_F(Editor, PickSurvivesTheViewGoing)
{
    QPoint point;
    QPointer<WorkflowEditor> guard(view);
    QTimer::singleShot(0, [this] { delete view; });
    EXPECT_FALSE(view->mbPickPoint(QStringLiteral("Where?"), point));
    EXPECT_TRUE(guard.isNull());
    // TearDown would otherwise delete the view a second time. The graph's pointer to the view is
    // cleared as well, so that clearing the graph has no deleted view to reach.
    view = nullptr;
    graph->mvSetView(nullptr);
}

TEST_F(Editor, PrintingPutsTheWholeAreaOnOnePageWithItsAspectRatio)
{
    // The smaller of the two ratios decides. Here 1000 / 400 = 2.5 and 1000 / 200 = 5, so the
    // factor is 2.5 and the result 1000 x 500. In the next case 1000 / 200 = 5 and 500 / 400 =
    // 1.25 give 250 x 500. The picture stays at the top-left corner of the page and is not
    // centred.
    EXPECT_EQ(WorkflowEditor::goFitPrintRect(QRect(0, 0, 1000, 1000), QSize(400, 200)), QRect(0, 0, 1000, 500));
    EXPECT_EQ(WorkflowEditor::goFitPrintRect(QRect(10, 10, 1000, 500), QSize(200, 400)), QRect(10, 10, 250, 500));
    addState(QStringLiteral("A"), 20, 20);
    addState(QStringLiteral("B"), 600, 300);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wf.pdf"));
    {
        // The inner block ends the painter first and the writer after it, which finishes the file.
        // Only then can it be read back as a whole.
        QPdfWriter pdf(path);
        QPainter painter(&pdf);
        view->mvPrint(painter, painter.viewport());
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The character after the word matters: a PDF also holds a page tree of type /Pages, which a
    // plain search for /Page would count too.
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 1);
    // No page background: the printed picture is white where the screen
    // shows the blue-grey beyond the page.
    view->mvUpdateScrollSizes(true);
    const QImage screen = view->moRender(QRect(QPoint(0, 0), view->moScrollSize()));
    // The mask drops the alpha byte and leaves the three colour bytes to be compared.
    EXPECT_EQ(screen.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
}

// ---------------------------------------------------------------- transition dialog

class FakePage : public WfPropertyPage
{
public:
    // A page whose outcome is chosen by the test: ok decides whether mbCreatePage succeeds, and
    // tabDisabled switches off its tab in the strip.
    FakePage(const QString &title, bool ok, bool tabDisabled = false) : m_title(title), m_ok(ok)
    {
        m_tabDisabled = tabDisabled;
    }
    QString moGetTitle() const override { return m_title; }
    QIcon mhGetIcon() const override { return QIcon(); }
    bool mbCreatePage(QWidget *host, const QRect &rect) override
    {
        // A failing page returns before it is given a parent or a place, so the result is the one
        // sign the dialog gets.
        if (!m_ok)
            return false;
        setParent(host);
        setGeometry(rect);
        return true;
    }

private:
    QString m_title;
    bool m_ok;
};

// Reads the whole log afresh and stops at the first result that is not a record, the end of the
// file included. An unreadable log gives an empty list. Earlier entries may be in it, so callers
// compare the count before and after.
QList<hs::vlg::Record> logRecords()
{
    QList<hs::vlg::Record> all;
    hs::vlg::Reader reader(gErrLog().logPath());
    hs::vlg::Record r;
    while (reader.isOpen() && reader.next(&r) == hs::vlg::Reader::State::Record)
        all.append(r);
    return all;
}

// Adds two states 500 units apart with a transition between them, which most dialog tests start
// from. The pointers are plain ones into the graph, so a test that empties the graph itself must
// set them to null.
class TransitionDialog : public Editor
{
protected:
    void SetUp() override
    {
        Editor::SetUp();
        a = addState(QStringLiteral("A"), 100, 100);
        b = addState(QStringLiteral("B"), 600, 100);
        t = addTransition(a, b);
    }
    void TearDown() override
    {
        // The page factory is static, so one set by a test would supply its fake pages to the
        // tests after it.
        TransitionPropDlg::mvSetPageFactory({});
        // A dialog left open refers to the transition and the view, so it goes before the base
        // class destroys both.
        if (TransitionPropDlg *d = TransitionPropDlg::mpoOpenDialog(t))
            delete d;
        Editor::TearDown();
    }
    WorkflowObjectState *a = nullptr;
    WorkflowObjectState *b = nullptr;
    WorkflowObjectTransition *t = nullptr;
};

// There is at most one dialog for a transition: a second request returns the existing one, so two
// windows cannot hold different edits of the same object.
TEST_F(TransitionDialog, SecondOpenActivatesTheFirst)
{
    TransitionPropDlg *first = TransitionPropDlg::mvShow(t, view);
    EXPECT_EQ(TransitionPropDlg::mvShow(t, view), first);
}

// Pressing and releasing on an object's clickable part (its name) opens its
// property window; with Ctrl held the part counts as the body (select and
// move); a press on the body and a drag moves the object. Enter and the
// object's menu open the properties too.
TEST_F(TransitionDialog, AClickOnANameOpensPropertiesCtrlClickSelectsAndADragMoves)
{
    // The events below go to the real viewport, so the window has to be on screen first.
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    const QPoint stateName = wfedtest::namePoint(view, a), transitionName = wfedtest::namePoint(view, t);
    // A negative coordinate means that no clickable point was found on the name; the clicks after
    // it would then miss.
    ASSERT_GE(stateName.x(), 0);
    ASSERT_GE(transitionName.x(), 0);
    const auto selected = [this](WorkflowObject *object) {
        return view->mpoGetSelection() && view->mbSelectionContains(object);
    };
    // The event is built by hand so that it states which button is held. Its own button is
    // NoButton, as Qt has it for moves. It carries no Ctrl either, even in the Ctrl drag below:
    // the modifier counts at the press.
    const auto move = [this](QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(QEvent::MouseMove, QPointF(at), view->viewport()->mapToGlobal(QPointF(at)), Qt::NoButton, buttons,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &e);
        view->tick();
    };

    // A click on each name opens that object's dialog.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, stateName);
    ASSERT_TRUE(StatePropDlg::mpoOpenDialog(a));
    // The dialog is deleted at once, because the later checks take any dialog found for this
    // object as newly opened.
    delete StatePropDlg::mpoOpenDialog(a);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, transitionName);
    ASSERT_TRUE(TransitionPropDlg::mpoOpenDialog(t));
    delete TransitionPropDlg::mpoOpenDialog(t);

    // Ctrl+click on the name selects (toggles) and opens nothing.
    view->mvSelectObject(nullptr);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, stateName);
    EXPECT_TRUE(selected(a));
    EXPECT_FALSE(StatePropDlg::mpoOpenDialog(a));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, transitionName);
    // The first object stays selected when the second is added: Ctrl toggles one object and leaves
    // the others alone.
    EXPECT_TRUE(selected(a));
    EXPECT_TRUE(selected(t));
    EXPECT_FALSE(TransitionPropDlg::mpoOpenDialog(t));
    // Ctrl held, the name moves the object like its body.
    view->mvSelectObject(nullptr);
    const int left = a->mpoGetRect().left, top = a->mpoGetRect().top;
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::ControlModifier, stateName);
    move(stateName + QPoint(40, 30), Qt::LeftButton);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::ControlModifier, stateName + QPoint(40, 30));
    // At zoom 1.0 a pixel is a unit, so 40 pixels move the state by 40.
    EXPECT_EQ(a->mpoGetRect().left, left + 40);
    EXPECT_EQ(a->mpoGetRect().top, top + 30);
    EXPECT_FALSE(StatePropDlg::mpoOpenDialog(a));
    ASSERT_TRUE(view->mbUndo());
    EXPECT_EQ(a->mpoGetRect().left, left);

    // A press on the body and a drag moves the state; no dialog.
    view->mvSelectObject(nullptr);
    const QPoint body = client(QPoint(b->mpoGetRect().left + 30, b->mpoGetRect().top + 20));
    RefPtr<WorkflowObject> hit;
    // Makes sure that the point is on the body and not on the name, where the press would lead to
    // the dialog instead of a move.
    ASSERT_EQ(view->miHitTest(view->moClientToDoc(body), hit), 1);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, body);
    move(body + QPoint(30, 20), Qt::LeftButton);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, body + QPoint(30, 20));
    EXPECT_EQ(b->mpoGetRect().left, 600 + 30);
    EXPECT_FALSE(StatePropDlg::mpoOpenDialog(b));

    // Enter opens the one selected object.
    view->mvSelectObject(a);
    ASSERT_FALSE(StatePropDlg::mpoOpenDialog(a));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(StatePropDlg::mpoOpenDialog(a));
    delete StatePropDlg::mpoOpenDialog(a);

    // The object's menu offers Properties... (the label has followed B).
    view->mvRightDown(wfedtest::namePoint(view, t), {});
    ASSERT_FALSE(menus.isEmpty());
    EXPECT_TRUE(std::any_of(menus.back().begin(), menus.back().end(),
                            [](const WorkflowEditor::MenuItem &m) { return m.command == 1; }));
    // Copy and Cut by their names; no Delete for a workflow without a vault.
    QStringList texts;
    // Command 1000 is let through the filter on purpose: if a Delete entry were offered, it would
    // appear in the list and fail the comparison.
    for (const WorkflowEditor::MenuItem &m : menus.back())
        if (m.command == 57634 || m.command == 57635 || m.command == 1000)
            texts << m.text;
    EXPECT_EQ(texts, (QStringList {QStringLiteral("Copy"), QStringLiteral("Cut")}));
    EXPECT_FALSE(TransitionPropDlg::mpoOpenDialog(t));
}

// A drag that a click on the name or a right press ends leaves nothing
// holding the dragged object: once the view and the workflow are gone, only
// the test's own references remain.
TEST_F(TransitionDialog, TheObjectMenuIsTheOwnerDrawnPopupMenuAndItsPropertiesOpensTheDialog)
{
    // The view's own menu, not a test's list: the shared owner-drawn popup
    // menu comes up with the object's commands, and Properties... runs.
    view->mvSetMenuRunner({});
    QStringList shown;
    bool ownerDrawn = false;
    // Replaces the waiting popup: it notes the entries, with "-" for a separator, and returns the
    // action to be taken as chosen. If Properties... is absent it returns null, which means that
    // nothing was chosen.
    PopupMenu::setRunner([&](QMenu &menu, const QPoint &) -> QAction * {
        // A menu drawn in the ordinary way would use the application's style; one with a style of
        // its own is taken as owner-drawn.
        ownerDrawn = menu.style() != QApplication::style();
        QAction *properties = nullptr;
        for (QAction *action : menu.actions()) {
            shown << (action->isSeparator() ? QStringLiteral("-") : action->text());
            if (action->text() == QStringLiteral("Properties..."))
                properties = action;
        }
        return properties;
    });
    const hs::Rect &r = t->mpoGetRect();
    view->mvRightDown(client(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2)), {});
    // The runner is static and refers to local variables, so it is removed before they go.
    PopupMenu::setRunner(nullptr);
    EXPECT_EQ(shown,
              (QStringList {QStringLiteral("Copy"), QStringLiteral("Cut"), QStringLiteral("-"),
                            QStringLiteral("Properties...")}));
    EXPECT_TRUE(ownerDrawn);
    // Delivers whatever the menu command has posted, so that the dialog is open before the check.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(TransitionPropDlg::mpoOpenDialog(t));
}

// The editor's window closing (its own close, or the program's exit, which
// closes every window) over a property window with changes not applied asks
// to apply them, discard them or cancel; Cancel keeps the window, the
// property windows and what was typed. An unchanged window asks nothing.
TEST_F(TransitionDialog, ClosingTheEditorOverTypedPropertiesAsksToApplyDiscardOrCancel)
{
    QMdiArea area;
    area.resize(1000, 700);
    QMdiSubWindow *frame = area.addSubWindow(view);
    // Without this, closing the frame would delete it together with the view inside, and the
    // checks after the close would read a dead window.
    frame->setAttribute(Qt::WA_DeleteOnClose, false);
    area.show();
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));

    StatePropDlg *stateDialog = StatePropDlg::mvShow(a, view);
    ASSERT_TRUE(stateDialog);
    auto *comment = findControlAs<QPlainTextEdit>(stateDialog, 1012);
    // The text is typed key by key, as a user would do it, so the dialog itself has to notice the
    // change.
    QTest::keyClicks(comment, QStringLiteral("Typed"));
    TransitionPropDlg *transitionDialog = TransitionPropDlg::mvShow(t, view);
    ASSERT_TRUE(transitionDialog);
    QTest::keyClicks(findControlAs<QLineEdit>(transitionDialog, 1012), QStringLiteral("Not wanted"));
    // The third dialog stays unchanged. It must add no question, so exactly two are expected in
    // the second part, for A and for the transition.
    StatePropDlg *untouched = StatePropDlg::mvShow(b, view);
    ASSERT_TRUE(untouched);
    const QString question =
        QStringLiteral("The properties of '%1' have been changed. Do you want to apply the changes?");

    // The program's exit closes every window: Cancel at the first question
    // keeps everything.
    prompter->clearRecords();
    // One answer is enough, since Cancel ends the round at once: A's dialog is asked first, and
    // the transition's is not reached.
    prompter->pushAnswer(IDCANCEL);
    area.closeAllSubWindows();
    EXPECT_TRUE(frame->isVisible());
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records().front().text, question.arg(QStringLiteral("A")));
    ASSERT_EQ(StatePropDlg::mpoOpenDialog(a), stateDialog);
    EXPECT_TRUE(stateDialog->isVisible());
    EXPECT_EQ(comment->toPlainText(), QStringLiteral("Typed"));
    // Cancel keeps the typed text in the dialog but writes none of it to the state.
    EXPECT_TRUE(a->moGetStatusDescription().isEmpty());

    // The editor's own close: Yes applies the state's, No drops the
    // transition's; the window closes.
    prompter->clearRecords();
    // Answers are used up in the order in which they were queued: Yes meets A's question, and No
    // meets that of the transition named "Go".
    prompter->pushAnswer(IDYES);
    prompter->pushAnswer(IDNO);
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    ASSERT_EQ(prompter->records().size(), 2);
    EXPECT_EQ(prompter->records().back().text, question.arg(QStringLiteral("Go")));
    EXPECT_EQ(a->moGetStatusDescription(), QStringLiteral("Typed"));
    EXPECT_TRUE(graph->mbIsModified());
    EXPECT_TRUE(t->moGetTransitionDescription().isEmpty());
    EXPECT_FALSE(stateDialog->isVisible());
    EXPECT_FALSE(transitionDialog->isVisible());
    // Takes the view out of the frame. The area is destroyed at the end of this test and would
    // delete the view with it, and TearDown would then delete it again.
    view->setParent(nullptr);
}

// A transition of a kind the type list does not hold (as a workflow from
// elsewhere may carry) shows the list's default; left so, it is no change,
// and the editor closes without asking.
TEST_F(TransitionDialog, AKindOutsideTheTypeListIsNoChangeWhenTheEditorCloses)
{
    // The value is set in the model directly, since the dialog cannot choose it. Merely showing
    // the default in its place must not count as an edit.
    t->mvSetKind(3);
    QMdiArea area;
    area.resize(1000, 700);
    QMdiSubWindow *frame = area.addSubWindow(view);
    frame->setAttribute(Qt::WA_DeleteOnClose, false);
    area.show();
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    TransitionPropDlg *d = TransitionPropDlg::mvShow(t, view);
    ASSERT_TRUE(d);
    prompter->clearRecords();
    EXPECT_TRUE(frame->close());
    // No answer was queued either, so the window closes without needing one.
    EXPECT_TRUE(prompter->records().empty());
    view->setParent(nullptr);
}

TEST_F(TransitionDialog, ADragEndedByANameClickOrARightPressHoldsNoObject)
{
    const hs::Rect &r = t->mpoGetRect();
    const QPoint name = client(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    view->mvLeftDown(name, {});
    // Press and release at the same point make a click on the name, which opens the dialog. It is
    // deleted straight away so that it holds no reference to the transition in the count below.
    view->mvLeftUp(name, {});
    ASSERT_TRUE(TransitionPropDlg::mpoOpenDialog(t));
    delete TransitionPropDlg::mpoOpenDialog(t);
    // State A dragged by its body, the drag cut short by a right press.
    const QPoint body = client(QPoint(a->mpoGetRect().left + 30, a->mpoGetRect().top + 20));
    view->mvLeftDown(body, {});
    dragTo(body + QPoint(40, 30));
    // The right press comes while the left button is still down in the middle of the drag. It ends
    // the drag and keeps the move, 100 + 40 = 140, as a step that can be undone.
    view->mvRightDown(body + QPoint(40, 30), {});
    EXPECT_EQ(a->mpoGetRect().left, 140);
    // The move the right press ended is undone like any other.
    ASSERT_TRUE(view->mbUndo());
    EXPECT_EQ(a->mpoGetRect().left, 100);

    // These two references keep the objects alive past the clearing of the graph, so that their
    // counts can still be read.
    RefPtr<WorkflowObjectTransition> transition(t);
    RefPtr<WorkflowObjectState> state(a);
    delete view;
    view = nullptr;
    graph->mvClear();
    // A count of 1 is the local reference alone. A higher one would mean that the view's drag or
    // its undo list had not let go of the object.
    EXPECT_EQ(transition->refCount(), 1);
    EXPECT_EQ(state->refCount(), 1);
    // The objects die with the local references when the test returns. TearDown runs after that
    // and asks for the open dialog of t, so the pointer must not dangle.
    t = nullptr;
    a = nullptr;
}

// Choosing the second type clears the tick and greys the box. Returning to the first type makes
// the box usable again; whether the tick comes back is left open here.
TEST_F(TransitionDialog, AutomaticUnchecksAndDisablesAuthentication)
{
    t->mvSetAuthentication(true);
    TransitionPropDlg *d = TransitionPropDlg::mvShow(t, view);
    auto *auth = findControlAs<QCheckBox>(d, 1001);
    ASSERT_TRUE(auth);
    EXPECT_TRUE(auth->isChecked());
    findControlAs<QComboBox>(d, 1136)->setCurrentIndex(1);
    EXPECT_FALSE(auth->isChecked());
    EXPECT_FALSE(auth->isEnabled());
    findControlAs<QComboBox>(d, 1136)->setCurrentIndex(0);
    EXPECT_TRUE(auth->isEnabled());
}

// The open Type list is wide enough for each type's picture and whole name
// (its rows are laid out by the list's own delegate, wider than the box).
TEST_F(TransitionDialog, TheOpenTypeListShowsEachTypeWhole)
{
    TransitionPropDlg *d = TransitionPropDlg::mvShow(t, view);
    auto *type = findControlAs<QComboBox>(d, 1136);
    ASSERT_TRUE(type);
    type->showPopup();
    QAbstractItemView *list = type->view();
    ASSERT_TRUE(list->isVisible());
    // Each row's own size hint is compared with the visible width of the list, and the row's text
    // names the offending type if one fails.
    for (int row = 0; row < type->count(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        EXPECT_LE(list->sizeHintForIndex(index).width(), list->viewport()->width())
            << type->itemText(row).toStdString();
    }
    type->hidePopup();
}

TEST_F(TransitionDialog, NamesOfBlanksAreRefusedAndLongNamesCut)
{
    TransitionPropDlg *d = TransitionPropDlg::mvShow(t, view);
    // Shows that the refused accept has not closed and deleted the dialog, before it is used
    // again.
    QPointer<TransitionPropDlg> alive(d);
    auto *name = findControlAs<QLineEdit>(d, 1128);
    name->setText(QStringLiteral("   "));
    prompter->pushAnswer(IDOK);
    d->accept();
    ASSERT_TRUE(alive);
    EXPECT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(t->moGetName(), QStringLiteral("Go"));
    name->selectAll();
    // Inserting over the selected text replaces it as typing or pasting would, and the field's
    // limit cuts the 70 letters to 50.
    name->insert(QString(70, QLatin1Char('n')));
    EXPECT_EQ(name->text().size(), 50);
    // The flag was already set by building the graph. Clearing it makes the last check depend on
    // the accept alone.
    graph->mvSetModified(false);
    d->accept();
    EXPECT_EQ(t->moGetName().size(), 50);
    EXPECT_TRUE(graph->mbIsModified());
}

TEST_F(TransitionDialog, CancellingAJustDrawnTransitionRemovesItAndUndoBringsItBack)
{
    // The pick of the two ends runs through clicks on the states.
    QTimer::singleShot(0, view, [this] {
        // The first click fires while the source is being picked and schedules the second, which
        // then fires while the destination is being picked. Scheduled together, both could arrive
        // during the first pick. The points lie inside A and inside B.
        view->mvLeftDown(client(QPoint(200, 130)), {});
        view->mvLeftUp(client(QPoint(200, 130)), {});
        QTimer::singleShot(0, view, [this] {
            view->mvLeftDown(client(QPoint(700, 130)), {});
            view->mvLeftUp(client(QPoint(700, 130)), {});
        });
    });
    const int before = graph->mlCountObjects(WfType_Transition);
    view->mvNewObject(WfType_Transition);
    ASSERT_EQ(graph->mlCountObjects(WfType_Transition), before + 1);
    WorkflowObjectTransition *drawn = nullptr;
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects())
        if (o->meGetType() == WfType_Transition && o.get() != t)
            drawn = static_cast<WorkflowObjectTransition *>(o.get());
    ASSERT_TRUE(drawn);
    EXPECT_FALSE(drawn->moGetNodes().empty()); // drawn with its route
    TransitionPropDlg *d = TransitionPropDlg::mpoOpenDialog(drawn);
    ASSERT_TRUE(d);
    d->reject();
    // A transition that was just drawn is taken back by Cancel, but as a step that can be undone,
    // so mbUndo brings the drawn one back.
    EXPECT_EQ(graph->mlCountObjects(WfType_Transition), before);
    EXPECT_TRUE(view->mbUndo());
    EXPECT_EQ(graph->mlCountObjects(WfType_Transition), before + 1);
}

// The pages are taken as a set: when the second cannot be created, the strip is left out
// altogether, although the first page succeeded. The log must gain exactly one entry, and it names
// the page that failed.
TEST_F(TransitionDialog, AFailingSecondPageLeavesNoTabStripAndOneLogEntry)
{
    const qsizetype before = logRecords().size();
    TransitionPropDlg::mvSetPageFactory([](TransitionPropDlg *) {
        return std::vector<WfPropertyPage *> {new FakePage(QStringLiteral("Roles"), true),
                                              new FakePage(QStringLiteral("Permissions"), false),
                                              new FakePage(QStringLiteral("Conditions"), true)};
    });
    TransitionPropDlg *d = TransitionPropDlg::mvShow(t, view);
    EXPECT_EQ(d->mpoTabStrip(), nullptr);
    const QList<hs::vlg::Record> records = logRecords();
    ASSERT_EQ(records.size(), before + 1);
    EXPECT_TRUE(records.back().description.contains(QStringLiteral("Permissions")));
}

// Page numbers count all the pages made by the factory, not the visible tabs. Without a Roles tab
// there are two tabs, and the first of them shows page 1. A number past the end, such as 7 with
// three pages, falls back to page 0.
TEST_F(TransitionDialog, TabsSkipRolesUnlessParallelAndAnIndexPastTheEndShowsTheFirstPage)
{
    TransitionPropDlg::mvSetPageFactory([](TransitionPropDlg *) {
        return std::vector<WfPropertyPage *> {new FakePage(QStringLiteral("Roles"), true),
                                              new FakePage(QStringLiteral("Permissions"), true),
                                              new FakePage(QStringLiteral("Conditions"), true)};
    });
    TransitionPropDlg *d = TransitionPropDlg::mvShow(t, view);
    ASSERT_TRUE(d->mpoTabStrip());
    EXPECT_EQ(d->mpoTabStrip()->moTabs().size(), 2);
    EXPECT_EQ(d->miShownPage(), 1);
    d->mvShowPage(7);
    EXPECT_EQ(d->miShownPage(), 0);
    // The third type is the parallel one. It brings in the Roles tab, giving three tabs, and keeps
    // the page that was already shown.
    findControlAs<QComboBox>(d, 1136)->setCurrentIndex(2);
    EXPECT_EQ(d->mpoTabStrip()->moTabs().size(), 3);
    EXPECT_EQ(d->miShownPage(), 0);
}

TEST_F(TransitionDialog, TheTabStripIsAHeaderBarWhoseTabsThatDoNotFitAreChosenFromItsOverflowMenu)
{
    TransitionPropDlg::mvSetPageFactory([](TransitionPropDlg *) {
        return std::vector<WfPropertyPage *> {
            new FakePage(QStringLiteral("Roles"), true), new FakePage(QStringLiteral("Permissions"), true),
            new FakePage(QStringLiteral("Conditions"), true, true), new FakePage(QStringLiteral("Actions"), true),
            new FakePage(QStringLiteral("Notifications"), true)};
    });
    TransitionPropDlg *d = TransitionPropDlg::mvShow(t, view);
    // The parallel type is chosen so that Roles has its tab and tab positions agree with page
    // numbers.
    findControlAs<QComboBox>(d, 1136)->setCurrentIndex(2);
    OfficeTabStrip *strip = d->mpoTabStrip();
    ASSERT_TRUE(strip);
    const QStringList titles {QStringLiteral("Roles"), QStringLiteral("Permissions"), QStringLiteral("Conditions"),
                              QStringLiteral("Actions"), QStringLiteral("Notifications")};
    // Wide enough for all five titles, so the first comparison meets no overflow button.
    strip->resize(900, strip->height());
    EXPECT_EQ(hs::test::shownBarItems(strip), titles);
    EXPECT_EQ(d->miShownPage(), 0);
    // Saving an image does not create missing folders, so the folder is made first.
    QDir().mkpath(QStringLiteral(HS_SCREENSHOT_DIR));
    const QImage shot = strip->grab().toImage();
    EXPECT_TRUE(shot.save(QStringLiteral(HS_SCREENSHOT_DIR "/workflow-tab-strip.png")));
    // The selected tab opens onto its page through the strip's bottom line;
    // the others stand on the line.
    const QRect roles = strip->moTabRect(0), actions = strip->moTabRect(3);
    EXPECT_EQ(shot.pixel(roles.left() + 4, shot.height() - 1), QColor(251, 253, 255).rgb());
    EXPECT_EQ(shot.pixel(actions.left() + 4, shot.height() - 1), QColor(186, 201, 219).rgb());
    // The switched-off tab's title is grey, the others' dark blue.
    auto inks = [&](int position) {
        QSet<QRgb> colours;
        const QRect r = strip->moTabRect(position);
        for (int y = r.top() + 3; y < r.bottom() - 2; ++y)
            for (int x = r.left() + 3; x < r.right() - 2; ++x)
                colours.insert(shot.pixel(x, y));
        return colours;
    };
    EXPECT_TRUE(inks(2).contains(QColor(0x8D, 0x8D, 0x8D).rgb()));
    EXPECT_FALSE(inks(2).contains(QColor(0x1E, 0x39, 0x5B).rgb()));
    EXPECT_TRUE(inks(3).contains(QColor(0x1E, 0x39, 0x5B).rgb()));

    // A tab acts when it is pressed; a switched-off tab takes no click.
    ASSERT_TRUE(hs::test::clickBarItem(strip, QStringLiteral("Permissions")));
    EXPECT_EQ(d->miShownPage(), 1);
    EXPECT_EQ(strip->miSelected(), 1);
    EXPECT_FALSE(hs::test::barItemEnabled(strip, QStringLiteral("Conditions")));
    // The result is ignored on purpose: the click is not expected to be taken, and the page number
    // after it tells whether it was.
    hs::test::clickBarItem(strip, QStringLiteral("Conditions"));
    EXPECT_EQ(d->miShownPage(), 1);

    // Narrowed to two tabs, the others are offered behind ">>" (the
    // switched-off one greyed) and the chosen one's page is shown.
    strip->resize(strip->moTabRect(1).right() + CDPIHelper::get()->scaleX(30) + 10, strip->height());
    EXPECT_EQ(hs::test::shownBarItems(strip),
              (QStringList {QStringLiteral("Roles"), QStringLiteral("Permissions"), QStringLiteral(">>")}));
    // Chooses the entry and returns all the entries offered, with brackets around a disabled one.
    EXPECT_EQ(
        hs::test::chooseFromOverflow(strip, QStringLiteral("Notifications")),
        (QStringList {QStringLiteral("[Conditions]"), QStringLiteral("Actions"), QStringLiteral("Notifications")}));
    EXPECT_EQ(d->miShownPage(), 4);
    // In the menu the selected tab's entry is the bold default entry.
    strip->grab();
    QStringList bold;
    for (const RefPtr<Lumo::CallbackMenu::Item> &entry : strip->bar()->overflowMenu()->entries()) {
        if (entry->m_extraFlags & Lumo::MF_DEFAULT)
            bold << entry->m_text;
    }
    EXPECT_EQ(bold, QStringList {QStringLiteral("Notifications")});
}

} // namespace
