// Arrow nodes and the route of a transition: the node chain, its default
// route between two boxes, segment drags with their tidying, the rules that
// keep the ends on their boxes, and the label box's placement and drag.

#include "modules/workflow/model/wfarchive.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wflinkindex.h"
#include "modules/workflow/model/wfnode.h"
#include "modules/workflow/model/wfshapes.h"
#include "modules/workflow/model/wftransition.h"
#include "modules/workflow/model/wfundo.h"
#include "modules/workflow/model/wfview.h"

#include "outside/querion/spworkflow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// A segment may run leftwards or upwards, which gives a rectangle with its sides swapped; the
// unions and size comparisons below need them in order.
hs::Rect normalised(const hs::Rect &r)
{
    return hs::Rect(std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                    std::max(r.top, r.bottom));
}

// An empty rectangle is left out instead of merged, since its coordinates would otherwise stretch
// the result towards a place where nothing is drawn.
hs::Rect unite(const hs::Rect &a, const hs::Rect &b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return hs::Rect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom));
}

hs::Rect inflated(const hs::Rect &r, int dx, int dy)
{
    return hs::Rect(r.left - dx, r.top - dy, r.right + dx, r.bottom + dy);
}

// Takes a node out of the graph (through the view when there is one).
void removeFromGraph(WorkflowObjectNode *node, WorkflowView *view, bool recordUndo, bool redraw)
{
    // The undo and redraw flags matter only with a view. Without one the graph just forgets the
    // node. Either way the transition's own node list still holds it until mpoRemoveNode is
    // called.
    if (view)
        view->mvRemoveObject(node, recordUndo, redraw);
    else if (WorkflowGraph *g = node->mpoGetGraph())
        g->mvForgetObject(node);
}

} // namespace

// ---------------------------------------------------------------- WorkflowObjectNode

WorkflowObjectNode::WorkflowObjectNode(WorkflowGraph *graph) : WorkflowObject(graph)
{
    m_layer = 255;
    m_id = wf::miNextTemporaryId(wf::IdCounter::Node);
}

WorkflowObjectNode::~WorkflowObjectNode() = default;

void WorkflowObjectNode::mvUnlink()
{
    m_next = nullptr;
    m_previous = nullptr;
    m_transition = nullptr;
    m_horizontal.reset();
}

// Rebuilds the chain from the stored numbers: node 3 takes the nodes numbered 2 and 4 of the same
// transition as its neighbours. The numbers of a route must therefore be consecutive when it is
// saved, because a gap would cut the chain at that point.
void WorkflowObjectNode::mvLinkIndexed(const WfLinkIndex &index)
{
    m_transition = static_cast<WorkflowObjectTransition *>(index.mpoFind(WfType_Transition, m_transitionId));
    for (WorkflowObject *o : index.moOwnedBy(WfType_Node, m_transitionId)) {
        auto *n = static_cast<WorkflowObjectNode *>(o);
        if (n->m_number == m_number - 1)
            m_previous = n;
        else if (n->m_number == m_number + 1)
            m_next = n;
    }
    m_horizontal.reset();
    // A segment belongs to the node it starts from, so the last node of a route has none to
    // compute.
    if (m_transition && m_next)
        mvUpdateSegment(nullptr, false);
}

void WorkflowObjectNode::mvSetNext(WorkflowObjectNode *n)
{
    m_next = n;
    m_horizontal.reset();
}

void WorkflowObjectNode::mvSetPrevious(WorkflowObjectNode *n)
{
    m_previous = n;
    m_horizontal.reset();
}

void WorkflowObjectNode::mvSetInfo(int id, int transitionId, int number, int x, int y)
{
    m_id = id;
    m_transitionId = transitionId;
    m_number = number;
    m_x = x;
    m_y = y;
    m_horizontal.reset();
}

// Gives the direction of the segment that starts here, and the last node takes that of the segment
// before it. The answer is cached, so code that changes a coordinate or a link must reset
// m_horizontal here and on the neighbours it affects. A segment that is neither level nor upright
// counts as vertical.
bool WorkflowObjectNode::mbIsHorizontal()
{
    if (m_horizontal)
        return *m_horizontal;
    if (m_next) {
        // With both nodes on one point there is no direction to read. False is returned but not
        // cached, so a later call can still find the real one.
        if (m_next->m_x == m_x && m_next->m_y == m_y)
            return false;
        m_horizontal = m_next->m_y == m_y;
        // The previous segment has no length, so it is given the direction at right angles to this
        // one. This keeps the turn in the chain: when the line is pulled apart again, the right
        // neighbours follow.
        if (m_previous && m_previous->m_x == m_x && m_previous->m_y == m_y)
            m_previous->m_horizontal = !*m_horizontal;
        return *m_horizontal;
    }
    if (!m_previous)
        return false;
    m_horizontal = m_previous->mbIsHorizontal();
    return *m_horizontal;
}

bool WorkflowObjectNode::mbIsMiddle() const { return m_transition && m_number == m_transition->miGetMiddleNumber(); }

// The difference is the middle number minus this one, so node 3 of a route with middle 4 gives 1.
// Without a transition it is 0 and the answer is still false.
bool WorkflowObjectNode::mbIsNextToMiddle(int &difference) const
{
    difference = m_transition ? m_transition->miGetMiddleNumber() - m_number : 0;
    return m_transition && difference >= -1 && difference <= 1;
}

hs::Rect WorkflowObjectNode::mpoGetDrawRect(bool) const { return m_next ? m_drawArea : m_rect; }

// With no view the end rules of mvSetCoord do not run and no undo step is made, but neighbours
// that share the changed coordinate still follow.
void WorkflowObjectNode::mvMoveTo(int x, int y)
{
    mvSetX(x, nullptr, false);
    mvSetY(y, nullptr, false);
}

// Recomputes the hit strip and the repaint area of the segment to the next node. Without a view it
// is pure geometry; with one it also repaints, moves the label along with the middle node and can
// record the old strip for undo.
void WorkflowObjectNode::mvUpdateSegment(WorkflowView *view, bool recordUndo)
{
    if (!m_next)
        return;
    auto compute = [this] {
        const bool horizontal = mbIsHorizontal();
        hs::Rect r = normalised(hs::Rect(m_x, m_y, m_next->m_x, m_next->m_y));
        // The strip is widened by 3 units across the line. A segment from (10,50) to (60,50) gets
        // the strip (10,47)-(60,53), and with 12 more on each side the repaint area
        // (-2,35)-(72,65), before the label box is joined to it.
        r = horizontal ? inflated(r, 0, 3) : inflated(r, 3, 0);
        m_rect = r;
        hs::Rect area = inflated(r, 12, 12);
        if (m_transition)
            area = unite(area, normalised(m_transition->mpoGetRect()));
        m_drawArea = area;
    };
    if (!view) {
        compute();
        return;
    }
    // The step has to be made before compute() changes the rectangle, and it is handed to the
    // graph at the end only if the rectangle really changed.
    RefPtr<UndoStepObjectParameter> step(
        recordUndo ? new UndoStepObjectParameter(this, &m_rect, &m_rect, int(sizeof m_rect)) : nullptr);
    // The area is invalidated before and after the change: the first call clears the old line, the
    // second shows the new one.
    view->mvInvalidateDocRect(m_drawArea);
    compute();
    view->mvInvalidateDocRect(m_drawArea);
    if (mbIsMiddle())
        mvCentreTransitionBox(view, recordUndo);
    if (step && step->mbHasChanged() && m_graph)
        m_graph->mvAddUndoStep(step.get());
}

// Puts the middle of the label box on this node. With the node at (100,80) and a box of 41 by 20
// the corner goes to (80,70), as the halves are rounded down. The box is invalidated at its old
// and its new place.
void WorkflowObjectNode::mvCentreTransitionBox(WorkflowView *view, bool)
{
    if (!m_transition)
        return;
    if (view)
        view->mvInvalidateDocRect(m_transition->mpoGetDrawRect(true));
    m_transition->mvMoveTo(m_x - m_transition->miGetWidth() / 2, m_y - m_transition->miGetHeight() / 2);
    if (view)
        view->mvInvalidateDocRect(m_transition->mpoGetDrawRect(true));
}

void WorkflowObjectNode::mvSetX(int x, WorkflowView *view, bool recordUndo) { mvSetCoord(true, x, view, recordUndo); }

void WorkflowObjectNode::mvSetY(int y, WorkflowView *view, bool recordUndo) { mvSetCoord(false, y, view, recordUndo); }

// Moves one coordinate and carries the change along the chain. A neighbour joined by a segment
// that shares the coordinate moves too, so level lines stay level and upright ones upright. With a
// view, the ends are then held to their boxes, which may add or remove nodes.
void WorkflowObjectNode::mvSetCoord(bool isX, int value, WorkflowView *view, bool recordUndo)
{
    int &c = coord(isX);
    // This also ends the recursion: a neighbour that has followed calls back into this node and
    // finds the value already set.
    if (c == value)
        return;
    // The end rules below can take this very node out of the graph and out of its transition, so
    // it has to be kept alive until the method returns.
    RefPtr<WorkflowObjectNode> keep(this);
    if (m_transition)
        m_transition->mvInvalidateNodes();
    RefPtr<UndoStepObjectParameter> step(view && recordUndo ? new UndoStepObjectParameter(this, &c, &c, 4) : nullptr);
    // Which neighbours follow depends on the segments as they were: a
    // neighbour sharing the coordinate keeps sharing it.
    const bool nextFollows = m_next && (isX ? !mbIsHorizontal() : mbIsHorizontal());
    // For x the shared segment is a vertical one, for y a horizontal one. Both answers must be
    // taken before c changes, because afterwards the segment would look slanted.
    const bool previousFollows = m_previous && (isX ? !m_previous->mbIsHorizontal() : m_previous->mbIsHorizontal());
    c = value;
    // The segments at this node may have turned.
    m_horizontal.reset();
    if (m_previous)
        m_previous->m_horizontal.reset();
    // The last node has no segment of its own and caches the direction of the one before it, which
    // starts here and may have turned.
    if (m_next && !m_next->m_next)
        m_next->m_horizontal.reset();
    if (nextFollows)
        m_next->mvSetCoord(isX, value, view, recordUndo);
    // The previous segment ends at this node, so it changes even if the previous node stays put. A
    // node that follows updates its own segment in its own call.
    if (m_previous) {
        if (previousFollows)
            m_previous->mvSetCoord(isX, value, view, recordUndo);
        else
            m_previous->mvUpdateSegment(view, recordUndo);
    }
    mvUpdateSegment(view, recordUndo);
    // Copied because a rebuild of the route inside the end rules unlinks this node and clears
    // m_transition, while the transition is still needed below.
    WorkflowObjectTransition *t = m_transition;
    if (view && t && t->mpoGetSource() && t->mpoGetDestination()) {
        if (!m_next)
            mvKeepEndOnBox(t->mpoGetDestination(), view, recordUndo);
        if (!m_previous)
            mvKeepEndOnBox(t->mpoGetSource(), view, recordUndo);
        // A neighbour that is an end of the route is checked too: moving this node may have
        // dragged it off its box or changed how its segment meets it.
        if (m_next && !m_next->m_next)
            m_next->mvKeepEndOnBox(t->mpoGetDestination(), view, recordUndo);
        if (m_previous && !m_previous->m_previous)
            m_previous->mvKeepEndOnBox(t->mpoGetSource(), view, recordUndo);
    }
    // An end rule moved the node on: the drag goes on from there.
    if (c != value) {
        if (isX)
            m_dragPoint.setX(m_dragPoint.x() + c - value);
        else
            m_dragPoint.setY(m_dragPoint.y() + c - value);
    }
    if (step && step->mbHasChanged() && m_graph)
        m_graph->mvAddUndoStep(step.get());
    if (t)
        t->mvInvalidateNodes();
}

// The point comes in zoomed units, so the strip is scaled up to it. Grips near both ends are tried
// first, within 5 units at any zoom, and only then the strip itself. The longer side of the strip
// tells whether the grips are left and right or top and bottom.
int WorkflowObjectNode::miHitTest(QPoint point, double zoom)
{
    const hs::Rect &r = m_rect;
    if (r.width() > r.height()) {
        const double c = ((r.top + r.bottom) / 2) * zoom;
        auto near = [&](double x, double y) { return std::abs(point.x() - x) < 5 && std::abs(point.y() - y) < 5; };
        if (near(r.left * zoom, c))
            return WfHit_Left;
        if (near(r.right * zoom, c))
            return WfHit_Right;
    } else {
        const double c = ((r.left + r.right) / 2) * zoom;
        if (std::abs(point.x() - c) < 5) {
            if (std::abs(point.y() - r.top * zoom) < 5)
                return WfHit_Top;
            if (std::abs(point.y() - r.bottom * zoom) < 5)
                return WfHit_Bottom;
        }
    }
    // The division below needs a positive zoom; without one nothing is hit.
    if (zoom <= 0)
        return WfHit_None;
    const QPoint p(int(point.x() / zoom), int(point.y() / zoom));
    if (p.x() < r.left || p.x() > r.right || p.y() < r.top || p.y() > r.bottom)
        return WfHit_None;
    return miHitCode(point);
}

int WorkflowObjectNode::miHitCode(QPoint point)
{
    if (!m_next)
        return WfHit_None;
    if (m_transition) {
        const hs::Rect &label = m_transition->mpoGetRect();
        if (point.x() >= label.left && point.x() < label.right && point.y() >= label.top && point.y() < label.bottom)
            return WfHit_None;
    }
    // A horizontal segment moves up and down, a vertical one left and right.
    return mbIsHorizontal() ? WfHit_Top : WfHit_Left;
}

// Remembers where the node stood and converts the start point to document units, so that mvDragTo
// can work with the whole distance from the start of the drag instead of adding up small rounded
// steps.
bool WorkflowObjectNode::mbBeginDrag(QPoint &start, QPoint point, int, WorkflowView *view)
{
    const double zoom = view ? view->mdGetZoom() : 1.0;
    m_dragPoint = QPoint(m_x, m_y);
    start = QPoint(int(point.x() / zoom), int(point.y() / zoom));
    return true;
}

void WorkflowObjectNode::mvDragTo(QPoint start, QPoint point, int, WorkflowView *view)
{
    const double zoom = view ? view->mdGetZoom() : 1.0;
    const QPoint p(int(point.x() / zoom), int(point.y() / zoom));
    const QSize doc = view ? view->moGetDocSize() : QSize(2000, 2000);
    // The node and the label are kept 5 units short of the right and bottom edges of the document;
    // without a view a document of 2000 by 2000 is assumed.
    const int W = doc.width() - 5, H = doc.height() - 5;
    int mx = p.x() - start.x(), my = p.y() - start.y();
    int difference = 0;
    const bool horizontal = mbIsHorizontal();
    if (m_transition && mbIsNextToMiddle(difference)) {
        WorkflowObjectNode *middle = m_transition->mpoGetMiddleNode();
        // The label sits on the middle node, so it moves only if the middle segment runs the same
        // way as the dragged one.
        if (middle && middle->mbIsHorizontal() == horizontal) {
            // The label box moves too and stays inside the document.
            const int hw = m_transition->miGetWidth() / 2, hh = m_transition->miGetHeight() / 2;
            // The centre the label would get. With a half width of 40 and a centre at 30 the box
            // would begin at -10, so mx grows by 10 and the box stops at 0.
            const int cx = m_dragPoint.x() + mx, cy = m_dragPoint.y() + my;
            if (cx - hw < 0)
                mx += hw - cx;
            else if (cx + hw >= W)
                mx -= cx + hw - W;
            if (cy - hh < 0)
                my += hh - cy;
            else if (cy + hh >= H)
                my -= cy + hh - H;
        }
    }
    // Only movement across the segment counts. The second test lets a drag return to its starting
    // place: the pointer distance is 0 again, but the node still has to move back.
    if ((horizontal && my == 0 && m_y == m_dragPoint.y()) || (!horizontal && mx == 0 && m_x == m_dragPoint.x()))
        return;
    // An end rule may have removed this node earlier in the same drag; the remaining pointer moves
    // must then leave the route alone.
    if (!m_graph || !m_graph->mbIsListed(this))
        return;
    if (horizontal)
        mvSetY(std::clamp(m_dragPoint.y() + my, 0, H), view, false);
    else
        mvSetX(std::clamp(m_dragPoint.x() + mx, 0, W), view, false);
    if (m_transition)
        m_transition->mvUpdateDrawPoints();
    if (view)
        view->mvUpdateScrollSizes();
}

// Skips the tidying if the node is still at its drag point, so a plain click does not alter the
// route.
void WorkflowObjectNode::mvEndDrag(WorkflowView *view)
{
    if (QPoint(m_x, m_y) != m_dragPoint)
        mvTidyAfterDrag(view);
}

// Walks the chain from its first node and removes kinks, that is inner segments shorter than
// kMinKink, then nodes on a straight line. The middle node is never removed, because the label
// hangs on it. These changes are recorded for undo when there is a view.
void WorkflowObjectNode::mvTidyAfterDrag(WorkflowView *view)
{
    WorkflowObjectTransition *t = m_transition;
    if (!t)
        return;
    RefPtr<WorkflowObjectTransition> keepTransition(t);
    // Removal has two halves, the graph and the transition's list. The reference keeps the node
    // valid between them, as either may have held the last one.
    auto drop = [&](WorkflowObjectNode *n) {
        RefPtr<WorkflowObjectNode> keep(n);
        removeFromGraph(n, view, true, true);
        t->mpoRemoveNode(n);
    };
    WorkflowObjectNode *first = this;
    while (first->m_previous)
        first = first->m_previous;
    bool removed = false;
    int remembered = 0;
    bool haveLength = false;
    // Nodes taken out during the walk stay alive until it ends.
    std::list<RefPtr<WorkflowObjectNode>> gone;
    for (WorkflowObjectNode *a = first; a && a->m_next;) {
        WorkflowObjectNode *b = a->m_next;
        const int dx = b->m_x - a->m_x;
        int length;
        // The length is signed and taken along the segment. Two nodes on one point clear the
        // remembered length; a slanted pair reuses the length of the segment before it, or is
        // passed over if there is none.
        if (a->m_y == b->m_y) {
            if (dx == 0) {
                remembered = 0;
                haveLength = false;
                a = b;
                continue;
            }
            length = dx;
        } else if (dx == 0) {
            length = b->m_y - a->m_y;
        } else {
            if (!haveLength) {
                a = b;
                continue;
            }
            length = remembered;
        }
        remembered = length;
        haveLength = true;
        WorkflowObjectNode *p = a->m_previous;
        // The first and last segments are left alone, since the end rules look after them, and so
        // is a segment that touches the middle node.
        if (!(p && b->m_next && !a->mbIsMiddle() && !b->mbIsMiddle() && std::abs(length) < kMinKink)) {
            a = b;
            continue;
        }
        // A short kink: a goes, and b (or the node after it) takes its place.
        const QPoint target(a->m_x, a->m_y);
        gone.emplace_back(a);
        p->mvSetNext(b);
        b->mvSetPrevious(p);
        drop(a);
        removed = true;
        WorkflowObjectNode *mover = b;
        QPoint to = target;
        if (WorkflowObjectNode *c = b->m_next) {
            // If c is the last node, merging would move it onto a's line. Where that line misses
            // the side of the destination box, b is kept and takes a's place instead.
            bool merge = true;
            if (!c->m_next && t->mpoGetDestination()) {
                const hs::Rect &d = t->mpoGetDestination()->mpoGetRect();
                const bool bVertical = !b->mbIsHorizontal();
                if ((bVertical && (target.x() < d.left || target.x() > d.right))
                    || (!bVertical && (target.y() < d.top || target.y() > d.bottom)))
                    merge = false;
            }
            // A kink whose two outer segments are parallel disappears with both its nodes. For
            // p(0,50), a(40,50), b(40,54), c(90,54) with 4 below kMinKink, a and b go and c moves
            // to (90,50), so p and c are joined by one level line.
            const bool horizontalKink = c->m_y == b->m_y && target.y() == p->m_y;
            const bool verticalKink = c->m_x == b->m_x && target.x() == p->m_x;
            if (merge && (horizontalKink || verticalKink)) {
                gone.emplace_back(b);
                p->mvSetNext(c);
                c->mvSetPrevious(p);
                drop(b);
                mover = c;
                to = verticalKink ? QPoint(target.x(), c->m_y) : QPoint(c->m_x, target.y());
            }
        }
        t->mvInvalidateNodes();
        mover->mvSetX(to.x(), view, true);
        mover->mvSetY(to.y(), view, true);
        // The walk goes on from the moved node, because its next segment has changed and may now
        // be a kink itself.
        a = mover;
    }
    if (t->mpoGetMiddleNode() && t->mpoGetMiddleNode()->mbRemoveStraightNodes(view))
        removed = true;
    // Removed nodes leave gaps in the numbers, and mvLinkIndexed joins only nodes whose numbers
    // differ by one.
    if (removed)
        t->mvRenumberNodes();
    t->mvUpdateDrawPoints();
    t->mvInvalidateNodes();
}

// Removes every inner node that lies on one line with both its neighbours, except the middle one.
// Of (10,20), (50,20) and (90,20) the second goes. The caller must renumber the route when the
// result is true.
bool WorkflowObjectNode::mbRemoveStraightNodes(WorkflowView *view)
{
    WorkflowObjectTransition *t = m_transition;
    WorkflowObjectNode *n = this;
    while (n->m_previous)
        n = n->m_previous;
    bool removed = false;
    std::list<RefPtr<WorkflowObjectNode>> gone;
    while (n) {
        // Both neighbours are fetched first, since the links of n are cleared below while the walk
        // still needs q.
        WorkflowObjectNode *p = n->m_previous, *q = n->m_next;
        if (p && q && !n->mbIsMiddle()
            && ((p->m_x == n->m_x && q->m_x == n->m_x) || (p->m_y == n->m_y && q->m_y == n->m_y))) {
            gone.emplace_back(n);
            p->mvSetNext(q);
            q->mvSetPrevious(p);
            n->m_next = n->m_previous = nullptr;
            removeFromGraph(n, view, view != nullptr, true);
            if (t)
                t->mpoRemoveNode(n);
            p->mvUpdateSegment(view, false);
            removed = true;
        }
        n = q;
    }
    return removed;
}

// Decides what to do with an end after a move. An end within the side of its box stays, unless the
// line now runs into the box, in which case it is shortened. An end off the side gets a new bend
// towards the box. Near the edge of the document it is put on a corner, as there is no room for a
// bend.
void WorkflowObjectNode::mvKeepEndOnBox(WorkflowObjectStateBase *box, WorkflowView *view, bool recordUndo)
{
    if (!box)
        return;
    WorkflowObjectNode *m = m_previous ? m_previous : m_next;
    const hs::Rect r = box->mpoGetRect();
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    const QSize doc = view ? view->moGetDocSize() : QSize(2000, 2000);
    // When the box and the neighbouring node are both selected they move together with the end, so
    // a mismatch is taken as passing and no bend is added or removed.
    const bool dragged = view && m && view->mbSelectionContains(m) && view->mbSelectionContains(box);
    const bool horizontal = mbIsHorizontal();
    // Along the side: a (along, across) view of the node's coordinates.
    const int along = horizontal ? m_y : m_x;
    const int sideLow = horizontal ? r.top : r.left, sideHigh = horizontal ? r.bottom : r.right;
    if (sideLow < along && along < sideHigh) {
        if (dragged || !m)
            return;
        const int n = horizontal ? m_x : m_y, mm = horizontal ? m->m_x : m->m_y, c = horizontal ? cx : cy;
        // The neighbour must lie outside the box and at least kMinKink away. For an end at x 100
        // on the left side, a neighbour at x 98 is too near if kMinKink is more than 2, and one at
        // x 130 would pull the line through the box.
        const bool into = n < c ? n < mm + kMinKink : mm - kMinKink < n;
        if (into)
            mvShortenEndAtBox(r, view, recordUndo);
        return;
    }
    const int limit = horizontal ? doc.height() : doc.width();
    if (along < 20 || along >= limit - 25) {
        mvInvalidate();
        const int to = along < 20 ? sideLow : sideHigh;
        (horizontal ? m_y : m_x) = to;
        m_horizontal.reset();
        if (m) {
            (horizontal ? m->m_y : m->m_x) = to;
            m->m_horizontal.reset();
            m->mvUpdateSegment(view, recordUndo);
        }
        mvUpdateSegment(view, recordUndo);
        if (m_previous)
            m_previous->mvUpdateSegment(view, recordUndo);
        return;
    }
    if (!dragged)
        mvRouteEndToBox(r, view, recordUndo, nullptr);
}

// Adds a new end node so that a line which misses the box turns and meets the adjoining side. Take
// a box (100,50)-(200,90) and a level first segment starting at (100,120): the old end moves to
// (120,110), its neighbour to y 110, and the new end stands at (120,90) on the bottom side.
void WorkflowObjectNode::mvRouteEndToBox(const hs::Rect &box, WorkflowView *view, bool recordUndo,
                                         const hs::Rect *avoid)
{
    WorkflowObjectTransition *t = m_transition;
    const bool isFirst = m_previous == nullptr;
    WorkflowObjectNode *m = isFirst ? m_next : m_previous;
    if (!m || !t || !m_graph)
        return;
    const bool horizontal = mbIsHorizontal();
    const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    hs::Rect far;
    WorkflowObjectNode *f = nullptr;
    // Handles the straight route with just the middle node between its ends. Moving this line also
    // moves the far end, so the far box has to be considered when the new height or column is
    // chosen.
    if (m->mbIsMiddle() && !avoid) {
        WorkflowObjectStateBase *other = isFirst ? t->mpoGetDestination() : t->mpoGetSource();
        if (other)
            far = other->mpoGetRect();
        WorkflowObjectNode *beyond = isFirst ? m->m_next : m->m_previous;
        if (beyond && !(isFirst ? beyond->m_next : beyond->m_previous) && (beyond->m_x == m_x || beyond->m_y == m_y))
            f = beyond;
    }
    mvInvalidate();
    RefPtr<WorkflowObjectNode> e(new WorkflowObjectNode(m_graph.get()));
    // The new node is numbered one further out, 0 before a first node 1 or 8 after a last node 7,
    // so the numbers stay consecutive without renumbering.
    e->mvSetInfo(e->miGetId(), m_transitionId, isFirst ? m_number - 1 : m_number + 1, 0, 0);
    e->m_transition = t;
    if (isFirst) {
        e->m_next = this;
        m_previous = e.get();
    } else {
        e->m_previous = this;
        m_next = e.get();
    }
    bool fMoved = false;
    // Across is y for a horizontal end segment (the line turns to meet the
    // box's top or bottom), x for a vertical one.
    int &nAcross = horizontal ? m_y : m_x;
    int &nAlong = horizontal ? m_x : m_y;
    const int cAcross = horizontal ? cy : cx, cAlong = horizontal ? cx : cy;
    const int lowAcross = horizontal ? box.top : box.left, highAcross = horizontal ? box.bottom : box.right;
    const int lowAlong = horizontal ? box.left : box.top, highAlong = horizontal ? box.right : box.bottom;
    const bool beyondHigh = cAcross < nAcross;
    nAcross = beyondHigh ? highAcross + 20 : lowAcross - 20;
    nAlong = nAlong < cAlong ? lowAlong + 20 : highAlong - 20;
    // If the line would pass beside the far box, it is moved 20 units clear of both boxes and the
    // far end gets a bend of its own. If it still meets the far box, the far end can stay a
    // straight one.
    if (f && !far.isEmpty()) {
        const int farLow = horizontal ? far.top : far.left, farHigh = horizontal ? far.bottom : far.right;
        if (farHigh < nAcross) {
            nAcross = std::max(highAcross, farHigh) + 20;
            fMoved = true;
        } else if (nAcross < farLow) {
            nAcross = std::min(farLow, lowAcross) - 20;
            fMoved = true;
        }
    }
    int eAcross = beyondHigh ? highAcross : lowAcross;
    if (avoid)
        eAcross = beyondHigh ? (horizontal ? avoid->bottom : avoid->right) : (horizontal ? avoid->top : avoid->left);
    if (horizontal)
        e->m_x = m_x, e->m_y = eAcross;
    else
        e->m_x = eAcross, e->m_y = m_y;
    const bool mHorizontal = m->mbIsHorizontal();
    (horizontal ? m->m_y : m->m_x) = nAcross;
    if (mHorizontal == horizontal) {
        if (WorkflowObjectNode *mNext = isFirst ? m->m_next : m->m_previous)
            (horizontal ? mNext->m_y : mNext->m_x) = nAcross;
    }
    if (f)
        (horizontal ? f->m_y : f->m_x) = nAcross;
    m_horizontal.reset();
    m->m_horizontal.reset();
    // The far end is routed only now, after all coordinates are set and the cached directions of
    // this node and m are cleared, because the call reads them again.
    if (fMoved && f && !far.isEmpty())
        f->mvRouteEndToBox(far, view, false, nullptr);
    mvUpdateSegment(view, recordUndo);
    e->mvUpdateSegment(view, recordUndo);
    m->mvUpdateSegment(view, recordUndo);
    if (WorkflowObjectNode *pm = m->m_previous)
        pm->mvUpdateSegment(view, recordUndo);
    // mvUpdateSegment centres the label only when it has a view, so this call covers the case
    // without one.
    if (m->mbIsMiddle())
        m->mvCentreTransitionBox(view, recordUndo);
    // Until here the local reference alone keeps the new node alive; the transition and the graph
    // each take it now.
    t->mvAddNode(e.get());
    if (view)
        view->mvAddObject(e.get(), recordUndo, false);
    else
        m_graph->mvAddObject(e.get());
}

// Drops this end node and lets its neighbour m become the end, for a line that turned back into
// its box. The node k beyond m is moved so that the line from the box to k is level or upright
// again.
void WorkflowObjectNode::mvShortenEndAtBox(const hs::Rect &box, WorkflowView *view, bool recordUndo)
{
    WorkflowObjectTransition *t = m_transition;
    const bool isFirst = m_previous == nullptr;
    WorkflowObjectNode *m = isFirst ? m_next : m_previous;
    if (!m || !t)
        return;
    WorkflowObjectNode *k = isFirst ? m->m_next : m->m_previous;
    // The middle node must not become an end, so the route has to have another node between it and
    // this one.
    if (!k || m->mbIsMiddle())
        return;
    RefPtr<WorkflowObjectNode> keep(this);
    t->mvInvalidateNodes();
    // If k is the middle node, moving it would shift the label, so the default route is laid out
    // anew instead. That unlinks this node, hence the immediate return.
    if (k->mbIsMiddle()) {
        t->mvRebuildNodes(view);
        return;
    }
    const bool horizontal = mbIsHorizontal();
    const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    if (isFirst)
        m->m_previous = nullptr;
    else
        m->m_next = nullptr;
    WorkflowObjectNode *kk = isFirst ? k->m_next : k->m_previous;
    const hs::Rect label = t->mpoGetRect();
    WorkflowObjectNode *middle = t->mpoGetMiddleNode();
    if (horizontal) {
        // The direct form is used if k is level with the box side, the label is at least 6 units
        // away and the middle node follows k. The end then stands on the facing side at k's height
        // and k moves to the middle node's x.
        const int gap = isFirst ? label.left - box.right : box.left - label.right;
        if (box.top < k->m_y && k->m_y < box.bottom && gap >= 6 && kk && kk->mbIsMiddle() && middle) {
            k->m_x = middle->m_x;
            m->m_x = m_x < cx ? box.left : box.right;
            m->m_y = k->m_y;
            m->m_dragPoint = QPoint(m->m_x, m->m_y);
        } else {
            // Otherwise the line leaves by the top or bottom, 5 units from the corner. For a box
            // (100,50)-(200,90), this end at x 200 and k at y 130, the new end is (195,90) and k
            // moves to x 195.
            m->m_y = k->m_y > cy ? box.bottom : box.top;
            m->m_x = m_x < cx ? box.left + 5 : box.right - 5;
            k->m_x = m->m_x;
        }
    } else {
        // The same choice with x and y exchanged, for an end segment that runs up or down.
        const int gap = isFirst ? label.top - box.bottom : box.top - label.bottom;
        if (box.left < k->m_x && k->m_x < box.right && gap >= 6 && kk && kk->mbIsMiddle() && middle) {
            k->m_y = middle->m_y;
            m->m_y = m_y < cy ? box.top : box.bottom;
            m->m_x = k->m_x;
            m->m_dragPoint = QPoint(m->m_x, m->m_y);
        } else {
            m->m_x = k->m_x <= cx ? box.left : box.right;
            m->m_y = m_y < cy ? box.top + 5 : box.bottom - 5;
            k->m_y = m->m_y;
        }
    }
    m->m_horizontal.reset();
    k->m_horizontal.reset();
    if (kk)
        kk->m_horizontal.reset();
    // The neighbours already point past this node; its own links are cleared before it leaves the
    // graph, so that it no longer leads into the route.
    m_next = m_previous = nullptr;
    removeFromGraph(this, view, recordUndo, false);
    t->mpoRemoveNode(this);
    for (WorkflowObjectNode *n : {m, k})
        n->mvUpdateSegment(view, recordUndo);
    // At the destination end the segment that runs into k starts at the node before it, which the
    // loop above does not reach.
    if (WorkflowObjectNode *pk = k->m_previous)
        pk->mvUpdateSegment(view, recordUndo);
    t->mvInvalidateNodes();
}

void WorkflowObjectNode::mvSerialize(WfArchive &ar)
{
    WorkflowObject::mvSerialize(ar);
    if (ar.mbIsStoring()) {
        ar.mvWriteInt32(m_x);
        ar.mvWriteInt32(m_y);
        ar.mvWriteInt32(m_number);
        ar.mvWriteInt32(m_transitionId);
        return;
    }
    m_x = ar.miReadInt32();
    m_y = ar.miReadInt32();
    m_number = ar.miReadInt32();
    m_transitionId = miLoadedId(ar.miReadInt32());
    m_horizontal.reset();
    // Coordinates or numbers out of range fail the whole archive, so that no later geometry works
    // with them.
    if (!wf::gbIsCoordinate(m_x) || !wf::gbIsCoordinate(m_y) || !wf::gbIsNodeNumber(m_number))
        ar.mvFail();
}

void WorkflowObjectNode::mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *) const
{
    // A node of a transition that left the graph (an undone creation) is
    // not part of the workflow.
    if (!m_transition || (m_graph && !m_graph->mbIsListed(m_transition)))
        return;
    auto *r = new SpWfNodeInfo;
    r->mlID = m_id;
    r->mlTransitionID = m_transitionId;
    r->mlNumber = m_number;
    r->mlX = m_x;
    r->mlY = m_y;
    records.push_back(r);
}

bool WorkflowObjectNode::mbReadRecord(const SpWfObject &record)
{
    if (record.mlType != WfType_Node)
        return false;
    const auto &r = static_cast<const SpWfNodeInfo &>(record);
    mvSetInfo(int(r.mlID), int(r.mlTransitionID), int(r.mlNumber), int(r.mlX), int(r.mlY));
    return true;
}

// ---------------------------------------------------------------- default route from a box

void WorkflowObjectStateBase::mvCreateTransitionNodes(WorkflowObjectTransition *transition,
                                                      std::list<RefPtr<WorkflowObjectNode>> &out)
{
    const hs::Rect &b = m_rect;
    // The products below multiply two distances, which can exceed 32 bits, so they are computed in
    // 64.
    const qint64 L = b.left, T = b.top, R = b.right, B = b.bottom;
    const int bx = (b.left + b.right) / 2, by = (b.top + b.bottom) / 2;
    const hs::Rect &label = transition->mpoGetRect();
    const qint64 lx = (label.left + label.right) / 2, ly = (label.top + label.bottom) / 2;
    // The side facing the label, by the box's two diagonals.
    const bool aboveFall = (ly - T) * (R - L) < (lx - L) * (B - T); // above (L,T)-(R,B)
    const bool aboveRise = (ly - T) * (R - L) < (R - lx) * (B - T); // above (R,T)-(L,B)
    bool horizontal;
    QPoint start;
    // Above one diagonal and below the other means right or left, both above or both below means
    // top or bottom. For a box (100,50)-(200,90) and a label centre (300,80), 3000 < 8000 holds
    // and 3000 < -4000 does not, so the line starts at (200,70) on the right.
    if (aboveFall && !aboveRise) {
        horizontal = true;
        start = QPoint(b.right, by);
    } else if (aboveFall && aboveRise) {
        horizontal = false;
        start = QPoint(bx, b.top);
    } else if (!aboveFall && !aboveRise) {
        horizontal = false;
        start = QPoint(bx, b.bottom);
    } else {
        horizontal = true;
        start = QPoint(b.left, by);
    }
    // Another transition's end already there: move 10 units along the side,
    // towards the label, and no closer than 10 units to a corner.
    const int step = horizontal ? (ly > by ? 10 : -10) : (lx > bx ? 10 : -10);
    // After every shift all transitions are checked again, since the new spot may be taken too. At
    // the corner margin the search stops, so on a crowded side ends can share a point.
    for (int guard = 0; guard < 10000; ++guard) {
        bool taken = false;
        for (WorkflowObjectTransition *other : m_transitions) {
            if (other == transition)
                continue;
            WorkflowObjectNode *end = other->mpoGetEndNode(this);
            if (end && end->moGetPoint() == start) {
                taken = true;
                break;
            }
        }
        if (!taken)
            break;
        if (horizontal) {
            int y = start.y() + step;
            if (y < b.top + 10 || y > b.bottom - 10) {
                start.setY(y < b.top + 10 ? b.top + 10 : b.bottom - 10);
                break;
            }
            start.setY(y);
        } else {
            int x = start.x() + step;
            if (x < b.left + 10 || x > b.right - 10) {
                start.setX(x < b.left + 10 ? b.left + 10 : b.right - 10);
                break;
            }
            start.setX(x);
        }
    }
    // From (200,70) to a label centre (300,80) the second point is (250,70) and the third
    // (250,80), which leaves a level last stretch to the label.
    const QPoint second =
        horizontal ? QPoint((start.x() + int(lx)) / 2, start.y()) : QPoint(start.x(), (start.y() + int(ly)) / 2);
    const QPoint third = horizontal ? QPoint(second.x(), int(ly)) : QPoint(int(lx), second.y());
    const QPoint points[3] = {start, second, third};
    for (int i = 0; i < 3; ++i) {
        RefPtr<WorkflowObjectNode> n(new WorkflowObjectNode(m_graph.get()));
        n->mvSetInfo(n->miGetId(), transition->miGetId(), i + 1, points[i].x(), points[i].y());
        out.push_back(n);
    }
}

// ---------------------------------------------------------------- the transition's route

void WorkflowObjectTransition::mvDropNodeCaches() { m_firstNode = m_lastNode = m_beforeLast = nullptr; }

// Throws the old route away and lays the default one from source to label to destination. Without
// both boxes nothing changes. The old nodes go without an undo step, and the new ones are fresh
// objects with new ids, so pointers to former nodes must not be used afterwards.
void WorkflowObjectTransition::mvRebuildNodes(WorkflowView *view)
{
    if (!m_source || !m_destination)
        return;
    for (const RefPtr<WorkflowObjectNode> &n : m_nodes) {
        removeFromGraph(n.get(), view, false, true);
        n->mvUnlink();
    }
    m_nodes.clear();
    mvDropNodeCaches();
    // Cleared separately, because mvDropNodeCaches leaves the middle node alone.
    m_middleNode = nullptr;
    std::list<RefPtr<WorkflowObjectNode>> destination;
    m_source->mvCreateTransitionNodes(this, m_nodes);
    m_destination->mvCreateTransitionNodes(this, destination);
    if (m_nodes.empty())
        return;
    RefPtr<WorkflowObjectNode> middle(new WorkflowObjectNode(m_graph.get()));
    const QPoint c((m_rect.left + m_rect.right) / 2, (m_rect.top + m_rect.bottom) / 2);
    middle->mvSetInfo(middle->miGetId(), m_id, m_nodes.back()->miGetNumber() + 1, c.x(), c.y());
    m_middleNumber = middle->miGetNumber();
    m_nodes.push_back(middle);
    // The destination's nodes were laid from its box outwards, so they are taken from the back.
    // With 1 to 3 at the source and 4 in the middle they become 5, 6 and 7, and node 7 stands on
    // the destination box.
    while (!destination.empty()) {
        RefPtr<WorkflowObjectNode> n = destination.back();
        destination.pop_back();
        n->mvSetNumber(m_nodes.back()->miGetNumber() + 1);
        m_nodes.push_back(n);
    }
    WorkflowObjectNode *previous = nullptr;
    for (const RefPtr<WorkflowObjectNode> &n : m_nodes) {
        if (m_graph)
            m_graph->mvAddObject(n.get());
        n->mvSetTransition(this);
        n->mvSetPrevious(previous);
        if (previous)
            previous->mvSetNext(n.get());
        previous = n.get();
    }
    // A separate pass, because a segment needs its next node, and that link is set only when the
    // following node has been handled above.
    for (const RefPtr<WorkflowObjectNode> &n : m_nodes)
        n->mvUpdateSegment(nullptr, false);
    // Must be set before the straight nodes are removed, as mpoRemoveNode asks for the middle
    // node.
    m_middleNode = middle.get();
    if (middle->mbRemoveStraightNodes(view))
        mvRenumberNodes();
    mvUpdateDrawPoints();
    if (view)
        view->mvBeginNodeDrag(m_middleNode);
}

// Counts outwards from the middle node, which keeps its number, so m_middleNumber stays valid.
// Numbers 1, 2, 4, 6, 7 around middle 4 become 2, 3, 4, 5, 6; a first number other than 1 is fine.
// If the numbers fall along the chain, they go on falling.
void WorkflowObjectTransition::mvRenumberNodes()
{
    WorkflowObjectNode *m = mpoGetMiddleNode();
    if (!m || !m->mpoGetNext())
        return;
    const int middle = m_middleNumber;
    const int step = m->mpoGetNext()->miGetNumber() < middle ? -1 : 1;
    int k = 1;
    for (WorkflowObjectNode *n = m->mpoGetNext(); n; n = n->mpoGetNext(), ++k)
        n->mvSetNumber(middle + k * step);
    k = 1;
    for (WorkflowObjectNode *n = m->mpoGetPrevious(); n; n = n->mpoGetPrevious(), ++k)
        n->mvSetNumber(middle - k * step);
    mvDropNodeCaches();
}

// The node is appended wherever it belongs in the route, so the order of m_nodes is not the order
// of the line. The look-ups below therefore go by number.
void WorkflowObjectTransition::mvAddNode(WorkflowObjectNode *node)
{
    if (!node)
        return;
    m_nodes.emplace_back(node);
    mvDropNodeCaches();
}

// The middle node is refused: it is returned but stays in the list. Null means the node was not in
// this transition. Erasing may drop the last reference, so a caller that goes on using the node
// has to hold one.
WorkflowObjectNode *WorkflowObjectTransition::mpoRemoveNode(WorkflowObjectNode *node)
{
    if (node && node == mpoGetMiddleNode())
        return node;
    for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it) {
        if (it->get() == node) {
            m_nodes.erase(it);
            mvDropNodeCaches();
            return node;
        }
    }
    return nullptr;
}

WorkflowObjectNode *WorkflowObjectTransition::mpoGetLastNode()
{
    if (m_lastNode)
        return m_lastNode;
    for (const RefPtr<WorkflowObjectNode> &n : m_nodes) {
        if (!m_lastNode || n->miGetNumber() > m_lastNode->miGetNumber())
            m_lastNode = n.get();
    }
    return m_lastNode;
}

// The source box gets the node with the lowest number, the destination the one with the highest. A
// box that is both counts as the source.
WorkflowObjectNode *WorkflowObjectTransition::mpoGetEndNode(const WorkflowObjectStateBase *box)
{
    if (!box || m_nodes.empty())
        return nullptr;
    if (box == m_source.get()) {
        if (!m_firstNode) {
            for (const RefPtr<WorkflowObjectNode> &n : m_nodes) {
                if (!m_firstNode || n->miGetNumber() < m_firstNode->miGetNumber())
                    m_firstNode = n.get();
            }
        }
        return m_firstNode;
    }
    if (box == m_destination.get())
        return mpoGetLastNode();
    return nullptr;
}

// Finds the highest number below that of the last node; a route with a single node has none, and
// the result is null.
WorkflowObjectNode *WorkflowObjectTransition::mpoGetNodeBeforeLast()
{
    if (m_beforeLast)
        return m_beforeLast;
    WorkflowObjectNode *last = mpoGetLastNode();
    if (!last)
        return nullptr;
    for (const RefPtr<WorkflowObjectNode> &n : m_nodes) {
        if (n->miGetNumber() < last->miGetNumber() && (!m_beforeLast || n->miGetNumber() > m_beforeLast->miGetNumber()))
            m_beforeLast = n.get();
    }
    return m_beforeLast;
}

// Found by number once and then kept. mvRebuildNodes clears it and mpoRemoveNode never takes this
// node out, so the pointer does not outlive the node there.
WorkflowObjectNode *WorkflowObjectTransition::mpoGetMiddleNode()
{
    if (m_middleNode)
        return m_middleNode;
    for (const RefPtr<WorkflowObjectNode> &n : m_nodes) {
        if (n->miGetNumber() == m_middleNumber) {
            m_middleNode = n.get();
            break;
        }
    }
    return m_middleNode;
}

void WorkflowObjectTransition::mvInvalidateNodes()
{
    if (!m_graph || !m_graph->mpoGetView())
        return;
    for (const RefPtr<WorkflowObjectNode> &n : m_nodes)
        m_graph->mvInvalidateObject(n.get());
}

// The nodes join the selection only if the transition and both its boxes are selected. The whole
// route then moves as one, while with a single box selected the line has to adapt instead.
void WorkflowObjectTransition::mvSelectNodes(WorkflowView *view)
{
    if (!view || !m_source || !m_destination || !view->mbSelectionContains(this)
        || !view->mbSelectionContains(m_source.get()) || !view->mbSelectionContains(m_destination.get()))
        return;
    for (WorkflowObjectNode *n = mpoGetLastNode(); n; n = n->mpoGetPrevious()) {
        if (!view->mbSelectionContains(n))
            view->mvAddToSelection(n);
    }
}

// Goes back to the start by the links, as the first list entry need not be the first node, and
// then collects the points forwards. The guards end both walks even if the links formed a ring.
std::vector<QPoint> WorkflowObjectTransition::moGetDrawPoints() const
{
    std::vector<QPoint> points;
    if (m_nodes.empty())
        return points;
    WorkflowObjectNode *n = m_nodes.front().get();
    for (int guard = int(m_nodes.size()); n->mpoGetPrevious() && guard > 0; --guard)
        n = n->mpoGetPrevious();
    for (int guard = int(m_nodes.size()); n && guard >= 0; n = n->mpoGetNext(), --guard)
        points.push_back(n->moGetPoint());
    return points;
}

void WorkflowObjectTransition::mvUpdateDrawPoints()
{
    // The transition's drawing reads its points through moGetDrawPoints.
}

hs::Rect WorkflowObjectTransition::mpoGetDrawRect(bool withNodes) const
{
    // The cast is needed because looking up the middle node fills its cache; nothing visible
    // changes.
    auto *self = const_cast<WorkflowObjectTransition *>(this);
    if (!withNodes || !self->mpoGetMiddleNode())
        return m_rect;
    hs::Rect area = normalised(m_rect);
    for (const RefPtr<WorkflowObjectNode> &n : m_nodes)
        area = unite(area, normalised(n->mpoGetDrawRect(false)));
    return area;
}

void WorkflowObjectTransition::mvSetBounds(int x, int y, int width, int height)
{
    // The same box again moves nothing: the box the drawing wrote is wider
    // on the side of its flag and overlay icons (and rounded), so its middle
    // is not where the label and the middle node are.
    if (m_rect == hs::Rect::fromSize(x, y, width, height))
        return;
    // The box is set first and the middle node moved after it, so that label and route meet at the
    // same centre again.
    WorkflowObjectBox::mvSetBounds(x, y, width, height);
    m_labelCentre = QPoint(x + width / 2, y + height / 2);
    if (WorkflowObjectNode *middle = mpoGetMiddleNode()) {
        // The centre is taken first: moving the node re-centres the box on
        // it one coordinate at a time.
        const int cx = (m_rect.left + m_rect.right) / 2, cy = (m_rect.top + m_rect.bottom) / 2;
        middle->mvSetX(cx, m_view, m_view != nullptr);
        middle->mvSetY(cy, m_view, m_view != nullptr);
    }
}

int WorkflowObjectTransition::miHitCode(QPoint point)
{
    // The label's parts are told apart by the transition's drawing; without
    // one the last answer stands. The name opens the properties (64), the
    // rest of the label and the segments move the transition.
    if (!m_drawing)
        return m_lastHitCode;
    // The drawing works in zoomed units, so the point is scaled up before it is asked. The answer
    // is stored for calls that come while there is no drawing.
    const double zoom = m_drawing->mdZoom();
    switch (m_drawing->miZoneAt(QPointF(point.x() * zoom, point.y() * zoom))) {
    case 1:
    case 3:
    case 4:
        m_lastHitCode = WfHit_Move;
        break;
    case 5:
        m_lastHitCode = WfHit_Name;
        break;
    case 6:
    case 7:
        m_lastHitCode = WfHit_Special;
        break;
    default:
        m_lastHitCode = WfHit_None;
        break;
    }
    return m_lastHitCode;
}

// The step a label drag records first: undo puts the label's centre back
// where the recorded box had it (the box's own snapshot restores the box).
namespace {
// The label centre an undo of a label drag replaced: its undo (the redo)
// puts that centre back.
class UndoLabelCentre : public UndoStep
{
public:
    UndoLabelCentre(WorkflowObjectTransition *t, QPoint centre) : m_transition(t), m_centre(centre) {}
    void mvUndo(WorkflowView *) override
    {
        // The current centre is put into the opposite step before it is overwritten, which makes
        // undo and redo swap the same two values.
        if (WorkflowGraph *graph = m_transition->mpoGetGraph())
            graph->mvAddUndoStep(new UndoLabelCentre(m_transition.get(), m_transition->moGetLabelCentre()));
        m_transition->mvSetLabelCentre(m_centre);
    }

private:
    RefPtr<WorkflowObjectTransition> m_transition;
    QPoint m_centre;
};
} // namespace

class WorkflowObjectTransition::UndoWndMove : public UndoStep
{
public:
    explicit UndoWndMove(WorkflowObjectTransition *t) : m_transition(t), m_rect(t->mpoGetRect()) {}
    void mvUndo(WorkflowView *) override
    {
        if (WorkflowGraph *graph = m_transition->mpoGetGraph())
            graph->mvAddUndoStep(new UndoLabelCentre(m_transition.get(), m_transition->moGetLabelCentre()));
        m_transition->mvSetLabelCentre(QPoint((m_rect.left + m_rect.right) / 2, (m_rect.top + m_rect.bottom) / 2));
    }
    // Compares the box with the one stored at the start, so a press without movement counts as no
    // change.
    bool mbHasChanged() const override { return !(m_transition->mpoGetRect() == m_rect); }

private:
    RefPtr<WorkflowObjectTransition> m_transition;
    hs::Rect m_rect;
};

bool WorkflowObjectTransition::mbBeginDrag(QPoint &start, QPoint point, int hitCode, WorkflowView *view)
{
    if (!m_graph)
        return false;
    // The group opened here stays open during the drag and is closed by mvEndDrag, so the two
    // calls must pair. If the box refuses the drag, the group is closed at once.
    m_graph->mvBeginUndoGroup();
    m_graph->mvAddUndoStep(new UndoWndMove(this));
    if (!WorkflowObjectBox::mbBeginDrag(start, point, hitCode, view)) {
        m_graph->mvEndUndoGroup(false);
        return false;
    }
    return true;
}

void WorkflowObjectTransition::mvDragTo(QPoint start, QPoint point, int hitCode, WorkflowView *view)
{
    // Stored because mvSetBounds has no view parameter and takes this one to move the middle node
    // and record undo steps.
    m_view = view;
    const hs::Rect before = m_rect;
    WorkflowObjectBox::mvDragTo(start, point, hitCode, view);
    // A pointer that has not moved the box (a click) leaves the label where
    // it is.
    if (m_rect == before)
        return;
    m_labelCentre = QPoint((m_rect.left + m_rect.right + 5) / 2, (m_rect.top + m_rect.bottom + 5) / 2);
    m_labelMoved = true;
    mvUpdateDrawPoints();
}

void WorkflowObjectTransition::mvEndDrag(WorkflowView *view)
{
    WorkflowObjectBox::mvEndDrag(view);
    // The tidying runs before the group is closed, so its steps belong to the same undo as the
    // drag itself.
    if (m_labelMoved && m_middleNode)
        m_middleNode->mvTidyAfterDrag(view);
    if (m_graph)
        m_graph->mvEndUndoGroup(true);
    m_labelMoved = false;
}

// ---------------------------------------------------------------- label placement

hs::Rect WorkflowObjectTransition::moGetLabelRect() const
{
    // The label's rectangle comes from the callback when one is set; otherwise the whole box
    // stands for the label.
    return m_labelSeam.labelRect ? m_labelSeam.labelRect() : m_rect;
}

hs::Rect WorkflowObjectTransition::moGetLabelObstacle(const hs::Rect &r) const
{
    // An empty result means that nothing is in the way, which is also the answer without a
    // callback.
    return m_labelSeam.obstacle ? m_labelSeam.obstacle(r) : hs::Rect();
}

// Tries each position in the search area, row by row in steps of one unit, and returns the free
// one whose centre is nearest to the label's present centre. An empty rectangle means that no
// place was found.
hs::Rect WorkflowObjectTransition::moFindFreeLabelPlace(const hs::Rect &search, const hs::Rect &excluded) const
{
    const hs::Rect label = moGetLabelRect();
    const int W = m_labelSeam.pageLimits.width() - 5, H = m_labelSeam.pageLimits.height() - 5;
    const int vl = m_labelSeam.clientTopLeft.x(), vt = m_labelSeam.clientTopLeft.y();
    const int xr = std::min(W, search.right + 1), yb = std::min(H, search.bottom + 1);
    // The scan starts one unit before the search area, but never left of the visible part: with
    // search.left at 50 it starts at 49 for a view origin of 0 and at 81 for one of 80.
    const int x0 = vl <= search.left - 1 ? search.left - 1 : vl + 1;
    const int y0 = vt <= search.top - 1 ? search.top - 1 : vt + 1;
    auto inside = [](const hs::Rect &r, int x, int y) {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    };
    int right = label.right;
    for (int pass = 0; pass < 2; ++pass) {
        const int w = right - label.left, h = label.bottom - label.top;
        const double cx = (label.left + right) / 2, cy = (label.top + label.bottom) / 2;
        hs::Rect choice;
        bool found = false;
        double best = 0;
        hs::Rect c = hs::Rect::fromSize(x0, y0, w, h);
        while (c.left < xr && c.top < yb) {
            // A candidate with two opposite corners in the excluded area lies wholly inside it and
            // was covered by an earlier search.
            const bool skip =
                !excluded.isEmpty() && inside(excluded, c.left, c.top) && inside(excluded, c.right, c.bottom);
            if (!skip && moGetLabelObstacle(c).isEmpty()) {
                const double d = std::hypot((c.left + c.right) / 2 - cx, (c.top + c.bottom) / 2 - cy);
                // The first free spot is taken, a closer one replaces it.
                if (!found || d < best) {
                    choice = c;
                    best = d;
                    found = true;
                }
            }
            c = hs::Rect::fromSize(c.left + 1, c.top, w, h);
            // At the right limit the scan returns to x0, one unit lower.
            if (c.right > xr)
                c = hs::Rect::fromSize(x0, c.top + 1, w, h);
        }
        if (found)
            return choice;
        // The second pass looks for room for half the width, 40 instead of 80, when the full label
        // fits nowhere.
        right -= w / 2;
    }
    return hs::Rect();
}

// Moves a label that covers something to the nearest free place and lays the route again from
// there. A label with nothing in its way, or with no free place around it, stays where it is.
void WorkflowObjectTransition::mvPlaceLabel(WorkflowView *view)
{
    if (view)
        view->mvInvalidateAll();
    const hs::Rect label = moGetLabelRect();
    const hs::Rect obstacle = moGetLabelObstacle(label);
    if (obstacle.isEmpty())
        return;
    const int wb = miGetWidth(), hb = miGetHeight();
    const hs::Rect ring1 = inflated(obstacle, wb, hb);
    hs::Rect place = moFindFreeLabelPlace(ring1, hs::Rect());
    // The first ring reaches one box size around the obstacle, the second two sizes further
    // without the first. An obstacle from x 100 to 140 and a box 60 wide give 40 to 200 and then
    // -80 to 320.
    if (place.isEmpty())
        place = moFindFreeLabelPlace(inflated(ring1, 2 * wb, 2 * hb), ring1);
    if (place.isEmpty())
        return;
    // The place found is for the label, which may be offset within its box. With the box at x 100,
    // the label at 104 and a place at 150, the box goes to 146.
    mvMoveTo(place.left + m_rect.left - label.left, place.top + m_rect.top - label.top);
    mvRebuildNodes(view);
    mvUpdateDrawPoints();
}
