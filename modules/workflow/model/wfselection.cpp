/*
 * Lets several selected objects act as one by passing moves, drags, additions and removals on to
 * them. Members and their drag offsets sit in two vectors that share an index, so both must grow
 * and shrink together. mvUpdateBounds derives the overall rectangle and the member that holds each
 * edge; mbBeginDrag turns these into pointer margins, mvDragTo uses the margins to limit the
 * movement, and mvEndDrag closes the undo group that mbBeginDrag opened. Removing a member leaves
 * bounds and edge indices as they were until mvUpdateBounds runs again.
 */
#include "modules/workflow/model/wfselection.h"

#include "modules/workflow/model/wfdraw.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfleaves.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wfview.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/wordhall.h"

#include <algorithm>

namespace {

// The union in which an empty rectangle adds nothing.
hs::Rect uniteRects(const hs::Rect &a, const hs::Rect &b)
{
    // Empty inputs are sorted out first because a plain min/max would count them: (0,0,0,0) united
    // with (50,50,90,80) would stretch to (0,0,90,80) instead of staying (50,50,90,80).
    const bool ea = a.width() <= 0 || a.height() <= 0, eb = b.width() <= 0 || b.height() <= 0;
    if (ea && eb)
        return hs::Rect();
    if (ea)
        return b;
    if (eb)
        return a;
    return hs::Rect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom));
}

} // namespace

WorkflowObjectSelection::WorkflowObjectSelection(WorkflowGraph *graph) : WorkflowObject(graph) {}

WorkflowObjectSelection::~WorkflowObjectSelection() = default;

bool WorkflowObjectSelection::mbIsOrContains(const WorkflowObject *object) const
{
    return object == this || std::any_of(m_members.begin(), m_members.end(), [&](const RefPtr<WorkflowObject> &m) {
               return m.get() == object;
           });
}

void WorkflowObjectSelection::mvAddObject(WorkflowObject *object, bool recomputeBounds, bool setOffset, QPoint offset)
{
    if (!object)
        return;
    m_members.emplace_back(object);
    // An offset is stored even when none is given, so that m_offsets keeps the same length as
    // m_members. Duplicates are not filtered out.
    m_offsets.push_back(setOffset ? offset : QPoint());
    if (recomputeBounds)
        mvUpdateBounds();
}

void WorkflowObjectSelection::mvAddObjects(const std::list<WorkflowObject *> &objects)
{
    // The list must hold no null pointers, since the type is read before mvAddObject can check.
    for (WorkflowObject *o : objects) {
        switch (o->meGetType()) {
        case WfType_State:
        case WfType_Transition:
        case WfType_Node:
        case WfType_Link:
            mvAddObject(o, false);
            break;
        default:
            break;
        }
    }
    mvUpdateBounds();
}

void WorkflowObjectSelection::mvUpdateBounds()
{
    if (m_members.empty()) {
        m_rect = hs::Rect();
        std::fill(std::begin(m_edge), std::end(m_edge), -1);
        return;
    }
    // The first member starts as the holder of all four edges, and later members take over those
    // they reach or extend. With x ranges 10..50 and 10..80, member 1 ends up holding both left (a
    // tie) and right.
    std::fill(std::begin(m_edge), std::end(m_edge), 0);
    m_rect = m_members.front()->mpoGetRect();
    for (size_t i = 1; i < m_members.size(); ++i) {
        const hs::Rect &r = m_members[i]->mpoGetRect();
        m_rect = uniteRects(m_rect, r);
        // An empty member added nothing to the union, so it must not claim an edge that happens to
        // share its coordinate.
        if (r == hs::Rect())
            continue;
        // A later member wins over an earlier one on the same edge.
        if (r.left == m_rect.left)
            m_edge[0] = int(i);
        if (r.top == m_rect.top)
            m_edge[1] = int(i);
        if (r.right == m_rect.right)
            m_edge[2] = int(i);
        if (r.bottom == m_rect.bottom)
            m_edge[3] = int(i);
    }
}

WorkflowObject *WorkflowObjectSelection::mpoEdgeMember(int edge) const
{
    // Covers -1 (no members) as well as an index left over from before a removal shortened the
    // list.
    if (edge < 0 || edge > 3 || m_edge[edge] < 0 || size_t(m_edge[edge]) >= m_members.size())
        return nullptr;
    return m_members[size_t(m_edge[edge])].get();
}

bool WorkflowObjectSelection::mbRemove(WorkflowObject *object)
{
    for (size_t i = 0; i < m_members.size(); ++i)
        if (m_members[i].get() == object) {
            m_members.erase(m_members.begin() + std::ptrdiff_t(i));
            m_offsets.erase(m_offsets.begin() + std::ptrdiff_t(i));
            return true;
        }
    return false;
}

bool WorkflowObjectSelection::mbBeginDrag(QPoint &, QPoint point, int hitCode, WorkflowView *view)
{
    // A group can only be moved as a whole; other hit codes, such as those for resizing, need a
    // single member.
    if (m_members.size() > 1 && hitCode != WfHit_Move)
        return false;
    // Each member fills in its own offset, which mvDragTo later adjusts and passes back.
    for (size_t i = 0; i < m_members.size(); ++i)
        if (!m_members[i]->mbBeginDrag(m_offsets[i], point, hitCode, view))
            return false;
    // Opened only after all members have accepted, so a refused drag leaves no undo group open.
    if (m_graph)
        m_graph->mvBeginUndoGroup();
    mvUpdateBounds();
    const double zoom = view ? view->mdGetZoom() : 1.0;
    // The pointer comes in zoomed coordinates and the rectangles are in document units: 150 at
    // zoom 1.5 becomes 100.
    const QPoint p(int(point.x() / zoom), int(point.y() / zoom));
    auto edge = [&](int e) -> hs::Rect {
        WorkflowObject *m = mpoEdgeMember(e);
        return m ? m->mpoGetRect() : m_rect;
    };
    // Margins are the distances from the pointer to the four edges. With the pointer at x 50 and
    // the group spanning 30..90, left is 20 and right is 40.
    m_margin[0] = p.x() - edge(0).left;
    m_margin[1] = p.y() - edge(1).top;
    m_margin[2] = edge(2).right - p.x();
    m_margin[3] = edge(3).bottom - p.y();
    return true;
}

void WorkflowObjectSelection::mvDragTo(QPoint, QPoint point, int hitCode, WorkflowView *view)
{
    const double zoom = view ? view->mdGetZoom() : 1.0;
    const QPoint p(int(point.x() / zoom), int(point.y() / zoom));
    const QSize doc = view ? view->moGetDocSize() : QSize(10000, 10000);
    const int W = doc.width() - 5, H = doc.height() - 5;
    // Adding the margins back to the pointer shows where the group's edges would land without a
    // limit.
    const int left = p.x() - m_margin[0], top = p.y() - m_margin[1];
    const int right = p.x() + m_margin[2], bottom = p.y() + m_margin[3];
    int dx = 0, dy = 0;
    // The right and bottom limits win when both sides are exceeded. With a left margin of 20 and
    // the pointer at x 10, left is -10 and dx becomes 10.
    if (right >= W)
        dx = W - right;
    else if (left <= 0)
        dx = -left;
    if (bottom >= H)
        dy = H - bottom;
    else if (top < 0)
        dy = -top;
    const std::vector<RefPtr<WorkflowObject>> members = m_members;
    for (size_t i = 0; i < members.size(); ++i) {
        // The correction goes into a temporary offset and m_offsets stays untouched, so
        // corrections do not add up from one pointer move to the next.
        const QPoint offset = m_offsets[i] - QPoint(dx, dy);
        members[i]->mvDragTo(offset, point, hitCode, view);
    }
    mvUpdateBounds();
}

void WorkflowObjectSelection::mvEndDrag(WorkflowView *view)
{
    // Iterates over a copy that holds references, so a member's handler may change the selection
    // without breaking the loop.
    for (const RefPtr<WorkflowObject> &m : std::vector<RefPtr<WorkflowObject>>(m_members))
        m->mvEndDrag(view);
    if (m_graph)
        m_graph->mvEndUndoGroup(true);
}

bool WorkflowObjectSelection::mbDragOut(WorkflowView *view)
{
    for (const RefPtr<WorkflowObject> &m : m_members)
        if (m->meGetType() == WfType_State)
            m->mbDragOut(view);
    return true;
}

void WorkflowObjectSelection::mvMoveTo(int x, int y)
{
    // The shift is measured from the stored bounds, so these must be current. If the left edge is
    // at 40 and x is 100, every member moves by 60 and keeps its distance to the others.
    const int dx = x - m_rect.left, dy = y - m_rect.top;
    for (const RefPtr<WorkflowObject> &m : m_members)
        m->mvMoveBy(dx, dy);
    mvUpdateBounds();
}

int WorkflowObjectSelection::miHitTest(QPoint point, double zoom)
{
    // A lone member reports its own zone, which keeps its other drag modes available; in a group
    // any hit means a move.
    if (m_members.size() == 1)
        return m_members.front()->miHitTest(point, zoom);
    for (const RefPtr<WorkflowObject> &m : m_members)
        if (m->miHitTest(point, zoom) != WfHit_None)
            return WfHit_Move;
    return WfHit_None;
}

hs::Rect WorkflowObjectSelection::mpoGetDrawRect(bool flag) const
{
    hs::Rect area;
    for (const RefPtr<WorkflowObject> &m : m_members)
        area = uniteRects(area, m->mpoGetDrawRect(flag));
    m_drawArea = area;
    return area;
}

void WorkflowObjectSelection::mvAddViaView(WorkflowView *view, bool recordUndo, bool redraw)
{
    if (recordUndo && m_graph)
        m_graph->mvBeginUndoGroup();
    for (const RefPtr<WorkflowObject> &m : std::vector<RefPtr<WorkflowObject>>(m_members))
        m->mvAddViaView(view, recordUndo, redraw);
    if (recordUndo && m_graph)
        m_graph->mvEndUndoGroup(true);
}

void WorkflowObjectSelection::mvRemoveViaView(WorkflowView *view, bool recordUndo, bool redraw)
{
    // Clearing the view's selection below may release the last outside reference, so this one
    // keeps the object alive until the method returns.
    RefPtr<WorkflowObjectSelection> keep(this);
    const std::vector<RefPtr<WorkflowObject>> members = m_members;
    // Conditions that name a selected state by id, per state.
    std::vector<std::pair<WorkflowObject *, std::list<WorkflowObjectTransCond *>>> dependents;
    if (m_graph && !m_graph->mpoGetVault()) {
        bool any = false;
        for (const RefPtr<WorkflowObject> &m : members) {
            if (m->meGetType() != WfType_State)
                continue;
            std::list<WorkflowObjectTransCond *> list;
            // The conditions are gathered before anything is removed, because the question has to
            // be put first and a refusal must leave the graph unchanged.
            m_graph->mvGetConditionsOnState(m->miGetId(), list);
            any = any || !list.empty();
            dependents.emplace_back(m.get(), std::move(list));
        }
        if (any) {
            const QString question =
                TSS_internal(0, QStringLiteral("TS"), QStringLiteral("Workflow"),
                             QStringLiteral("There are objects that are dependent on state(s) selected for deletion. "
                                            "If you continue, the objects will be removed. Do you want to continue?"));
            if (alertpane::prompter().messageBox(question, MB_YESNO | MB_ICONWARNING, QString(), nullptr) != IDYES)
                return;
        }
    }
    if (recordUndo && m_graph)
        m_graph->mvBeginUndoGroup();
    for (const RefPtr<WorkflowObject> &m : members)
        m->mvRemoveViaView(view, recordUndo, redraw);
    // A state that stayed keeps the conditions on it.
    for (auto &[state, list] : dependents) {
        if (m_graph->mbIsListed(state))
            continue;
        // A condition may have gone already, with another object or through an earlier list, so it
        // is looked up in the graph before its pointer is used.
        for (WorkflowObjectTransCond *c : list)
            if (m_graph->mbIsListed(c))
                m_graph->mvRemoveObject(c);
    }
    if (view && view->mbSelectionContains(this))
        view->mvSelectObject(nullptr);
    if (recordUndo && m_graph)
        m_graph->mvEndUndoGroup(true);
}

RefPtr<Wfg::WfObject> WorkflowObjectSelection::moGetDrawing() const
{
    return m_members.empty() ? RefPtr<Wfg::WfObject>() : m_members.front()->moGetDrawing();
}
