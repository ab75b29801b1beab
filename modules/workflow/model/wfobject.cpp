/*
 * Holds what workflow objects share: hit-testing, moving, the common part of their archive entry
 * and, for boxes, dependents and dragging. A box drag runs from mbBeginDrag through repeated
 * mvDragTo calls to mvEndDrag, which gives the graph a single undo step for the whole drag. A
 * state box that changes its bounds also carries the ends of its transitions along. The last part
 * creates objects by type id from a table and hands out temporary ids, which count down from -1.
 */
#include "modules/workflow/model/wfobject.h"

#include "modules/workflow/model/wfarchive.h"
#include "modules/workflow/model/wfdraw.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfleaves.h"
#include "modules/workflow/model/wflink.h"
#include "modules/workflow/model/wflinkindex.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"
#include "modules/workflow/model/wfundo.h"
#include "modules/workflow/model/wfview.h"

#include "outside/wordhall/wordhall.h"

#include <algorithm>
#include <array>
#include <cmath>

// ---------------------------------------------------------------- WorkflowObject

WorkflowObject::WorkflowObject(WorkflowGraph *graph) : m_graph(graph) {}

WorkflowObject::~WorkflowObject() = default;

void WorkflowObject::mvAddViaView(WorkflowView *view, bool recordUndo, bool redraw)
{
    // Without a view the call does nothing at all: the object is not added to the graph by another
    // way.
    if (!view)
        return;
    view->mvAddObject(this, recordUndo, redraw);
    mvCreateDrawing(view);
}

void WorkflowObject::mvRemoveViaView(WorkflowView *view, bool recordUndo, bool redraw)
{
    if (!view)
        return;
    view->mvRemoveObject(this, recordUndo, redraw);
    mvHideWindows();
}

bool WorkflowObject::mbPlaceNew(WorkflowView *, QPoint point)
{
    // The point is used without scaling, so it must already be in document units, unlike the one
    // miHitTest takes.
    mvMoveTo(point.x(), point.y());
    return true;
}

// The base refuses a drag; types that can be dragged override this.
bool WorkflowObject::mbBeginDrag(QPoint &, QPoint, int, WorkflowView *) { return false; }

void WorkflowObject::mvDragTo(QPoint, QPoint, int, WorkflowView *) {}

// Builds a whole index for one object. To link many objects, build one WfLinkIndex and call
// mvLinkIndexed on each, or the list is walked again every time.
void WorkflowObject::mvLink(const WorkflowObjectList &objects) { mvLinkIndexed(WfLinkIndex(objects)); }

void WorkflowObject::mvMoveTo(int x, int y) { m_rect = hs::Rect(x, y, x + m_rect.width(), y + m_rect.height()); }

// The top left corner stops at 0 and the size is kept: an object at left 10 moved by -30 lands at
// 0, not at -20.
void WorkflowObject::mvMoveBy(int dx, int dy) { mvMoveTo(std::max(0, m_rect.left + dx), std::max(0, m_rect.top + dy)); }

void WorkflowObject::mvSelectInView()
{
    if (m_graph)
        m_graph->mvSelectInView(this);
}

int WorkflowObject::miHitTest(QPoint point, double zoom)
{
    // An empty rectangle cannot be hit, and the zoom test also keeps the division below from
    // dividing by zero.
    if (m_rect.isEmpty() || zoom <= 0)
        return WfHit_None;
    // Turns view pixels into document units: at zoom 2 the point (300, 100) becomes (150, 50).
    const QPoint p(int(point.x() / zoom), int(point.y() / zoom));
    // The right and bottom edges count as inside.
    if (p.x() < m_rect.left || p.x() > m_rect.right || p.y() < m_rect.top || p.y() > m_rect.bottom)
        return WfHit_None;
    return miHitCode(p);
}

int WorkflowObject::miHitCode(QPoint point)
{
    // Expects a point inside the rectangle. Bands 4 units wide along the edges give the edge codes
    // and the rest gives a move. In a box from (0, 0) to (170, 65), the point (168, 63) gives
    // right plus bottom and (80, 30) gives move. Right is tested before left and bottom before
    // top, so they win where a small box makes the bands overlap.
    int code = 0;
    if (point.x() > m_rect.right - 4)
        code = WfHit_Right;
    else if (point.x() < m_rect.left + 4)
        code = WfHit_Left;
    // The vertical code is added to the horizontal one to name a corner.
    // WorkflowObjectBox::mvDragTo takes them apart with bit tests, so the codes must be separate
    // bits.
    if (point.y() > m_rect.bottom - 4)
        code += WfHit_Bottom;
    else if (point.y() < m_rect.top + 4)
        code += WfHit_Top;
    return code ? code : WfHit_Move;
}

RefPtr<Wfg::WfObject> WorkflowObject::moGetDrawing() const { return {}; }

void WorkflowObject::mvInvalidate()
{
    if (m_graph)
        m_graph->mvInvalidateObject(this);
}

void WorkflowObject::mvSerialize(WfArchive &ar)
{
    if (ar.mbIsStoring()) {
        // The type goes first and is not read back below, so whoever loads the archive must have
        // consumed it before calling this on the new object.
        ar.mvWriteInt32(meGetType());
        ar.mvWriteInt32(m_rect.left);
        ar.mvWriteInt32(m_rect.top);
        ar.mvWriteInt32(m_rect.right);
        ar.mvWriteInt32(m_rect.bottom);
        ar.mvWriteInt32(m_layer);
        ar.mvWriteInt32(m_id);
        ar.mvWriteText(m_name);
        return;
    }
    // Everything is read into locals first, so a short or invalid entry leaves the object as it
    // was.
    const int left = ar.miReadInt32();
    const int top = ar.miReadInt32();
    const int right = ar.miReadInt32();
    const int bottom = ar.miReadInt32();
    const int layer = ar.miReadInt32();
    const int id = ar.miReadInt32();
    const QString name = ar.moReadText();
    if (!ar.mbOk())
        return;
    // An impossible rectangle or layer fails the whole archive, which also stops derived classes
    // that test mbOk after this call.
    if (!wf::gbIsRect(left, top, right, bottom) || layer < 0 || layer > wf::kLayerLimit)
        return ar.mvFail();
    m_rect = hs::Rect(left, top, right, bottom);
    m_layer = layer;
    // Revision numbers and their components are the vault's: their ids are
    // kept as written, never taken for ids of objects new to the graph.
    const int type = meGetType();
    m_id = type == WfType_RevNumber || type == WfType_RevNumGen ? id : miLoadedId(id);
    m_name = name;
}

bool WorkflowObject::mbHasVault() const { return m_graph && m_graph->mpoGetVault(); }

// ---------------------------------------------------------------- WorkflowObjectBox

WorkflowObjectBox::~WorkflowObjectBox() = default;

std::vector<WorkflowObject *> WorkflowObjectBox::moGetDependentsOfType(int type) const
{
    std::vector<WorkflowObject *> out;
    for (const RefPtr<WorkflowObject> &d : m_dependents) {
        if (d->meGetType() == type)
            out.push_back(d.get());
    }
    return out;
}

// Null and objects already listed are ignored. The list holds a counted reference, so a dependent
// lives at least as long as its entry here.
void WorkflowObjectBox::mvAddDependent(WorkflowObject *object)
{
    if (!object)
        return;
    for (const RefPtr<WorkflowObject> &d : m_dependents) {
        if (d.get() == object)
            return;
    }
    m_dependents.emplace_back(object);
}

void WorkflowObjectBox::mvForgetDependent(WorkflowObject *object)
{
    // Only drops the box's own reference; the graph keeps the object, unlike in
    // mvRemoveDependentsOfType.
    m_dependents.remove_if([object](const RefPtr<WorkflowObject> &d) { return d.get() == object; });
}

void WorkflowObjectBox::mvRemoveDependentsOfType(int type)
{
    // The matches are moved to a second list before the graph is told. That list keeps them alive,
    // and m_dependents is no longer being walked if a removal calls back into this box.
    WorkflowObjectList gone;
    for (auto it = m_dependents.begin(); it != m_dependents.end();) {
        if ((*it)->meGetType() == type) {
            gone.push_back(*it);
            it = m_dependents.erase(it);
        } else {
            ++it;
        }
    }
    for (const RefPtr<WorkflowObject> &d : gone) {
        // A dependent that the graph does not list needs no removal there and is simply let go.
        if (m_graph && m_graph->mbIsListed(d.get()))
            m_graph->mvRemoveObject(d.get());
    }
}

void WorkflowObjectBox::mvSetBounds(int x, int y, int width, int height)
{
    m_rect = hs::Rect::fromSize(x, y, width, height);
}

bool WorkflowObjectBox::mbBeginDrag(QPoint &start, QPoint point, int, WorkflowView *view)
{
    // Must be made before the first move, while m_rect still holds the starting bounds that
    // mvEndDrag compares with.
    m_pendingMove = new UndoStepObjectParameter(this, &m_rect, &m_rect, int(sizeof m_rect));
    const double zoom = view ? view->mdGetZoom() : 1.0;
    const QPoint p(int(point.x() / zoom), int(point.y() / zoom));
    // Remembers where in the box it was gripped, so that it does not jump to the pointer. Gripped
    // at x 130 with its left edge at 100, the offset is 30; a pointer at 200 then puts the left
    // edge at 170.
    m_dragPoint = QPoint(p.x() - m_rect.left, p.y() - m_rect.top);
    start = m_dragPoint;
    return true;
}

void WorkflowObjectBox::mvDragTo(QPoint start, QPoint point, int hitCode, WorkflowView *view)
{
    auto inflated = [](hs::Rect r) { return hs::Rect(r.left - 5, r.top - 5, r.right + 5, r.bottom + 5); };
    // The old area is marked for redrawing here and the new one after the move; without this first
    // call the box would leave its picture behind.
    if (view)
        view->mvInvalidateDocRect(inflated(mpoGetDrawRect()));
    const double zoom = view ? view->mdGetZoom() : 1.0;
    const int x = int(point.x() / zoom);
    const int y = int(point.y() / zoom);
    // Without a view there is no document size, so the limit is set too far out to matter.
    const QSize doc = view ? view->moGetDocSize() : QSize(INT_MAX / 2, INT_MAX / 2);
    if (hitCode == WfHit_Move) {
        int left = std::max(0, x - start.x());
        int top = std::max(0, y - start.y());
        // Keeps 5 units free at the far edge. In a document 1000 wide, a box of width 170 dragged
        // to 830 is put back to 825; a box wider than the document goes to 0.
        if (left + miGetWidth() >= doc.width() - 5)
            left = std::max(0, doc.width() - miGetWidth() - 5);
        if (top + miGetHeight() >= doc.height() - 5)
            top = std::max(0, doc.height() - miGetHeight() - 5);
        mvSetPosition(left, top);
    } else {
        int left = m_rect.left, top = m_rect.top, right = m_rect.right, bottom = m_rect.bottom;
        // The left edge stops where the box would become narrower than kMinWidth, so it cannot
        // cross the right one.
        auto moveLeft = [&] { left = std::min(std::max(0, x), right - kMinWidth); };
        if (hitCode & WfHit_Left)
            moveLeft();
        if (hitCode & WfHit_Top)
            top = std::min(std::max(0, y), bottom - kMinHeight);
        // With edges at 100 and 270, a pointer at 120 is 20 from the left edge and 150 from the
        // right, so the left edge moves even though the right one was hit.
        if (hitCode & WfHit_Right) {
            // The nearer edge follows the pointer.
            if (std::abs(x - left) < std::abs(right - x))
                moveLeft();
            else
                right = x - left >= kMinWidth ? x : left + kMinWidth;
        }
        if (hitCode & WfHit_Bottom)
            bottom = std::max(y, top + kMinHeight);
        // The minimum size can push left or top below 0 when the opposite edge is close to the
        // origin. The document's edge wins then, and the box may end up smaller than the minimum.
        left = std::max(0, left);
        top = std::max(0, top);
        mvSetBounds(left, top, right - left, bottom - top);
    }
    if (view) {
        view->mvInvalidateDocRect(inflated(mpoGetDrawRect()));
        view->mvUpdateScrollSizes();
    }
}

void WorkflowObjectBox::mvEndDrag(WorkflowView *)
{
    // A click that moves nothing leaves no undo step. The pending step is released in either case,
    // so the next drag starts with its own.
    if (m_pendingMove && m_pendingMove->mbHasChanged() && m_graph)
        m_graph->mvAddUndoStep(m_pendingMove.get());
    m_pendingMove.reset();
}

// ---------------------------------------------------------------- WorkflowObjectStateBase

WorkflowObjectStateBase::WorkflowObjectStateBase(WorkflowGraph *graph) : WorkflowObjectBox(graph)
{
    m_rect = hs::Rect(0, 0, 170, 65);
}

bool WorkflowObjectStateBase::mbGetTarget(QString &workflowName, QString &stateName, QString &identifier) const
{
    // The base has no target and empties the texts, so a caller never sees values left from an
    // earlier call.
    workflowName.clear();
    stateName.clear();
    identifier.clear();
    return false;
}

void WorkflowObjectStateBase::mvAddTransition(WorkflowObjectTransition *transition)
{
    if (std::find(m_transitions.begin(), m_transitions.end(), transition) == m_transitions.end())
        m_transitions.push_back(transition);
}

void WorkflowObjectStateBase::mvForgetTransition(const WorkflowObjectTransition *transition)
{
    m_transitions.remove(const_cast<WorkflowObjectTransition *>(transition));
}

void WorkflowObjectStateBase::mvRemoveTransition(int transitionId)
{
    if (m_removing)
        return;
    // Matches by id, not by pointer as mvForgetTransition does, and is skipped while m_removing is
    // set.
    m_transitions.remove_if([&](WorkflowObjectTransition *t) { return t->miGetId() == transitionId; });
}

void WorkflowObjectStateBase::mvSetBounds(int x, int y, int width, int height)
{
    // The transition ends still lie on the old edges, so the old bounds are needed to tell which
    // side each one is on.
    const hs::Rect old = m_rect;
    WorkflowObjectBox::mvSetBounds(x, y, width, height);
    const hs::Rect &now = m_rect;
    for (WorkflowObjectTransition *t : m_transitions) {
        const std::optional<QPoint> end = t->moGetEndPoint(this);
        if (!end)
            continue;
        // An end stays on its side and keeps its distance from the top or left. With the box moved
        // from (0, 0, 170, 65) to (100, 50, 270, 115), an end at (170, 30) goes to (270, 80). On
        // the top and bottom sides the end is also held left of the right edge: narrowing the box
        // to 100 brings an end at 150 to 99. A corner counts as left or right, and an end on no
        // edge is not moved.
        const int nx = end->x(), ny = end->y();
        QPoint to;
        if (nx == old.left)
            to = QPoint(now.left, now.top + ny - old.top);
        else if (nx == old.right)
            to = QPoint(now.right, now.top + ny - old.top);
        else if (ny == old.top)
            to = QPoint(std::min(now.left + nx - old.left, now.right - 1), now.top);
        else if (ny == old.bottom)
            to = QPoint(std::min(now.left + nx - old.left, now.right - 1), now.bottom);
        else
            continue;
        t->mvSetEndPoint(this, to, m_dragView);
    }
    // A separate pass, so that draw points are updated only once all ends are in place, including
    // for transitions whose end did not move.
    for (WorkflowObjectTransition *t : m_transitions)
        t->mvUpdateDrawPoints();
}

void WorkflowObjectStateBase::mvDragTo(QPoint start, QPoint point, int hitCode, WorkflowView *view)
{
    // mvSetBounds takes no view, so it is passed through this member for the length of the call.
    // Outside a drag it is null, and the ends are then set without a view.
    m_dragView = view;
    WorkflowObjectBox::mvDragTo(start, point, hitCode, view);
    m_dragView = nullptr;
}

// ---------------------------------------------------------------- leaves

WorkflowObjectMappedApprover::WorkflowObjectMappedApprover(WorkflowGraph *graph) : WorkflowObject(graph)
{
    m_id = wf::miNextTemporaryId(wf::IdCounter::MappedApprover);
}

// ---------------------------------------------------------------- type table and ids

namespace wf {
namespace {

// One counter for each kind of object, shared by all graphs, so temporary ids of one kind do not
// repeat between graphs until a reset.
std::array<int, int(IdCounter::Count)> g_counters = [] {
    std::array<int, int(IdCounter::Count)> a {};
    a.fill(-1);
    return a;
}();

struct TypeEntry
{
    int typeId;
    RefPtr<WorkflowObject> (*create)(WorkflowGraph *);
    std::uint32_t nameId;
    const char16_t *name;
    bool creatable;
};

template <class T> RefPtr<WorkflowObject> make(WorkflowGraph *g) { return RefPtr<WorkflowObject>(new T(g)); }
// For types whose constructor wants an id: this draws a temporary one from the counter, while
// makeZero passes 0.
template <class T, IdCounter C> RefPtr<WorkflowObject> makeCounted(WorkflowGraph *g)
{
    return RefPtr<WorkflowObject>(new T(g, miNextTemporaryId(C)));
}
template <class T> RefPtr<WorkflowObject> makeZero(WorkflowGraph *g) { return RefPtr<WorkflowObject>(new T(g, 0)); }
RefPtr<WorkflowObject> makeStatusRight(WorkflowGraph *g)
{
    return RefPtr<WorkflowObject>(new WorkflowObjectStatusRight(g));
}
RefPtr<WorkflowObject> makeTransRight(WorkflowGraph *g)
{
    return RefPtr<WorkflowObject>(new WorkflowObjectTransRight(g));
}
RefPtr<WorkflowObject> makeTransition(WorkflowGraph *g)
{
    return RefPtr<WorkflowObject>(new WorkflowObjectTransition(g));
}

// The index functions below address this table by row, while moCreateObject searches it by type
// id, so moving a row changes what an index means. kTypeTableSize has to equal the number of rows:
// missing ones would be zero-filled, with a null create function.
const TypeEntry kTypes[kTypeTableSize] = {
    {WfType_State, make<WorkflowObjectState>, 5, u"State", true},
    {WfType_Transition, makeTransition, 15, u"Transition", true},
    {WfType_Node, make<WorkflowObjectNode>, 78, u"Arrow Node", false},
    {WfType_RevNumber, make<WorkflowObjectRevNumber>, 80, u"RevNumber", false},
    {WfType_RevNumGen, make<WorkflowObjectRevNumGen>, 80, u"RevNumGen", false},
    {WfType_RevInc, make<WorkflowObjectRevInc>, 80, u"RevInc", false},
    {WfType_TransAct, makeCounted<WorkflowObjectTransAct, IdCounter::TransAct>, 81, u"Transition Action", false},
    {WfType_TransCond, make<WorkflowObjectTransCond>, 85, u"Transition Condition", false},
    {WfType_StatusRight, makeStatusRight, 80, u"Status Right", false},
    {WfType_TransRight, makeTransRight, 86, u"Transition Right", false},
    {WfType_Notification, make<WorkflowObjectNotification>, 128, u"Notification", false},
    {WfType_Link, make<WorkflowObjectLink>, 134, u"Workflow Link", true},
    {WfType_TransActExt, makeZero<WorkflowObjectTransActExt>, 80, u"Transition Action Extension", false},
    {WfType_Role, make<WorkflowObjectRole>, 160, u"Role", false},
    {WfType_RoleMember, make<WorkflowObjectRoleMember>, 161, u"Transition Role Member", false},
    {WfType_TrRoleInfo, make<WorkflowObjectTrRoleInfo>, 162, u"Transition Role Info", false},
    {WfType_MappedApprover, make<WorkflowObjectMappedApprover>, 179, u"Transition Action Mapped Approver", false},
    {WfType_NotifCond, make<WorkflowObjectNotifCond>, 182, u"Notification Condition", false},
};

} // namespace

// Returns the present value and then lowers it, so calls yield -1, -2, -3 and so on.
int miNextTemporaryId(IdCounter counter) { return g_counters[size_t(counter)]--; }

// Numbers already handed out come round again after this, so objects that still carry temporary
// ids would clash with new ones.
void mvResetTemporaryIds() { g_counters.fill(-1); }

bool giIsCreatableType(int index) { return index >= 0 && index < kTypeTableSize && kTypes[index].creatable; }

// An index outside the table gives 0 rather than an error.
int giGetTypeId(int index) { return index >= 0 && index < kTypeTableSize ? kTypes[index].typeId : 0; }

QString goGetObjectTypeName(int index)
{
    if (index < 0 || index >= kTypeTableSize)
        return QString();
    return TSS_internal(kTypes[index].nameId, QStringLiteral("TS"), QStringLiteral("Workflow"),
                        QString::fromUtf16(kTypes[index].name));
}

// An unknown type id gives a null reference, which a caller reading types from an archive has to
// test for.
RefPtr<WorkflowObject> moCreateObject(WorkflowGraph *graph, int typeId)
{
    for (const TypeEntry &e : kTypes) {
        if (e.typeId == typeId)
            return e.create(graph);
    }
    return {};
}

} // namespace wf
