/*
 * Implements a state of a workflow graph: its box, its links to other graph objects, its undo
 * steps and its two storage forms. The links to transitions, rights, notifications, increments and
 * revision numbers are derived data, filled by id from an index after loading, rebuilt while
 * reading inline objects, and emptied again on removal. The drawing is a separate object that the
 * canvas also knows; it exists between mvCreateDrawing and mvRemoveDrawing and is brought up to
 * date through mvSync. Dragging spans two calls, since mbBeginDrag opens an undo group that
 * mvEndDrag closes. Database records and the archive stream each have a writing and a reading side
 * that must stay in step.
 */
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftext.h"

#include "modules/workflow/model/wfarchive.h"
#include "modules/workflow/model/wfdatabase.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfleaves.h"
#include "modules/workflow/model/wflinkindex.h"
#include "modules/workflow/model/wfrights.h"
#include "modules/workflow/model/wfshapes.h"
#include "modules/workflow/model/wftransition.h"
#include "modules/workflow/model/wfundo.h"
#include "modules/workflow/model/wfview.h"

#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/errcode.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/spworkflow.h"
#include "outside/wordhall/wordhall.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"
#include "platform/textlength.h"

#include <algorithm>

// Every single right bit from 2^0 to 2^35 outside the mask 0x321C7BEC0 and
// other than 0x4000000.
const std::uint64_t WorkflowObjectState::kAllRightBits[18] = {
    0x1,      0x2,      0x4,       0x8,       0x10,       0x20,       0x100,      0x4000,      0x80000,
    0x100000, 0x200000, 0x2000000, 0x8000000, 0x10000000, 0x40000000, 0x80000000, 0x400000000, 0x800000000};

// The step a state records when a drag starts: whether the rectangle moved.
class UndoWndMoveState : public UndoStep
{
public:
    explicit UndoWndMoveState(WorkflowObjectState *state) : m_state(state), m_rect(state->mpoGetRect()) {}
    void mvUndo(WorkflowView *) override {}
    // Compares with the rectangle copied at construction, so the step has to be created before the
    // drag moves the state. A drag that ends exactly where it began counts as no change.
    bool mbHasChanged() const override { return !(m_state->mpoGetRect() == m_rect); }

private:
    RefPtr<WorkflowObjectState> m_state;
    hs::Rect m_rect;
};

// The step a removal records when it takes the initial state away: undo
// makes the state initial again.
class UndoInitialState : public UndoStep
{
public:
    // The graph keeps its steps, so it outlives them: no reference here.
    UndoInitialState(WorkflowGraph *graph, int initialId) : m_graph(graph), m_initialId(initialId) {}
    void mvUndo(WorkflowView *) override
    {
        // The id the undo replaces, for the redo.
        m_graph->mvAddUndoStep(new UndoInitialState(m_graph, m_graph->miGetInitialStateId()));
        // Has to come after the step above is built, because setting the id overwrites the one
        // that step must remember.
        m_graph->mvSetInitialStateId(m_initialId);
    }
    bool mbHasChanged() const override { return m_graph->miGetInitialStateId() != m_initialId; }

private:
    WorkflowGraph *m_graph;
    int m_initialId;
};

// The step a removal records before it unlinks the state: undo hangs the
// rights, notifications and revision numbers back on the state. A redo of
// the removal unlinks them again itself.
class UndoStateLinks : public UndoStep
{
public:
    // Copies the lists together with their counted references, so it must run before mvUnlink
    // empties them. The copies also keep the dependents and revision numbers alive for as long as
    // the step exists.
    explicit UndoStateLinks(WorkflowObjectState *state)
        : m_state(state)
        , m_dependents(state->moGetDependents())
        , m_revNumbers(state->moGetRevNumbers())
    {}
    void mvUndo(WorkflowView *) override
    {
        for (const RefPtr<WorkflowObject> &d : m_dependents)
            m_state->mvAddDependent(d.get());
        for (const RefPtr<WorkflowObjectRevNumber> &n : m_revNumbers)
            m_state->mvAddRevNumber(n.get());
    }

private:
    RefPtr<WorkflowObjectState> m_state;
    WorkflowObjectList m_dependents;
    std::vector<RefPtr<WorkflowObjectRevNumber>> m_revNumbers;
};

WorkflowObjectState::WorkflowObjectState(WorkflowGraph *graph)
    : WorkflowObjectStateBase(graph)
    , m_iconName(QStringLiteral("IDI_DEFAULT_STATUS_ICON"))
{
    m_rect = hs::Rect(0, 0, 210, 55);
    // A new state needs an id at once because links are matched by id. The temporary one holds
    // until mvSerialize or mbReadRecord replaces it.
    m_id = wf::miNextTemporaryId(wf::IdCounter::State);
}

WorkflowObjectState::~WorkflowObjectState() = default;

void WorkflowObjectState::mvCreateDrawing(WorkflowView *view)
{
    // An existing drawing is kept, so a second call does not append a second box to the canvas.
    if (m_drawing || !view || !view->mpoGetCanvas())
        return;
    Wfg::WfView *canvas = view->mpoGetCanvas();
    m_drawing = new Wfg::WfState(canvas, this, m_rect.left, m_rect.top, miGetWidth(), miGetHeight(), m_name, m_iconName,
                                 0, mbIsArchived() && WorkflowGraph::mbArchiveSwitch());
    // The overlays (initial state, ignored permissions) come from the state.
    m_drawing->mvSync();
    canvas->mvAppendBox(m_drawing.get());
}

RefPtr<Wfg::WfObject> WorkflowObjectState::moGetDrawing() const { return RefPtr<Wfg::WfObject>(m_drawing.get()); }

void WorkflowObjectState::mvRemoveDrawing(WorkflowView *view)
{
    if (!m_drawing)
        return;
    // The canvas has to let go of the box while m_drawing still points to it. Without a view or
    // canvas just the state's own reference is dropped.
    if (Wfg::WfView *canvas = view ? view->mpoGetCanvas() : nullptr)
        canvas->mvRemoveBox(m_drawing.get());
    m_drawing.reset();
}

// Empties just this state's side of the links; the linked objects themselves are not told. In
// mvRemoveViaView it therefore runs after they have been removed and the undo step has copied the
// lists.
void WorkflowObjectState::mvUnlink()
{
    m_transitions.clear();
    m_dependents.clear();
    m_revNumbers.clear();
}

void WorkflowObjectState::mvAddRevNumber(WorkflowObjectRevNumber *number)
{
    // The same number can be offered more than once, for example by linking and later by an undo,
    // so a known one is skipped by comparing pointers.
    for (const RefPtr<WorkflowObjectRevNumber> &n : m_revNumbers)
        if (n.get() == number)
            return;
    m_revNumbers.emplace_back(number);
}

// Asks the index by m_id, so the id must be final before this runs. The casts rely on the index
// returning objects of the requested type. Revision numbers are not filtered by id: the state gets
// every one the index lists.
void WorkflowObjectState::mvLinkIndexed(const WfLinkIndex &index)
{
    for (WorkflowObject *o : index.moTransitionsAt(m_id))
        mvAddTransition(static_cast<WorkflowObjectTransition *>(o));
    for (WorkflowObject *o : index.moOwnedBy(WfType_StatusRight, m_id))
        mvAddStatusRight(static_cast<WorkflowObjectStatusRight *>(o));
    for (WorkflowObject *o : index.moOwnedBy(WfType_Notification, m_id))
        mvAddDependent(o);
    for (WorkflowObject *o : index.moOwnedBy(WfType_RevInc, m_id))
        mvAddDependent(o);
    for (WorkflowObject *o : index.moRevNumbers())
        mvAddRevNumber(static_cast<WorkflowObjectRevNumber *>(o));
}

void WorkflowObjectState::mvAddStatusRight(WorkflowObjectStatusRight *right) { mvAddDependent(right); }

// Rights have no list of their own; they sit in m_dependents among the notifications and
// increments and are picked out by type. The returned pointers are borrowed and hold no reference.
std::list<WorkflowObjectStatusRight *> WorkflowObjectState::moGetRights() const
{
    std::list<WorkflowObjectStatusRight *> rights;
    for (const RefPtr<WorkflowObject> &d : m_dependents) {
        if (d->meGetType() == WfType_StatusRight)
            rights.push_back(static_cast<WorkflowObjectStatusRight *>(d.get()));
    }
    return rights;
}

namespace {
WorkflowObjectStatusRight *findRight(const std::list<WorkflowObjectStatusRight *> &rights, bool isUser, int id)
{
    for (WorkflowObjectStatusRight *r : rights) {
        // The two flags have opposite senses, so equal values mean the wrong kind: with isUser
        // true, a group gives true == true and is skipped. This keeps user 7 apart from group 7.
        if (r->mbIsGroup() == isUser)
            continue;
        if ((isUser ? r->miGetUserId() : r->miGetGroupId()) == id)
            return r;
    }
    return nullptr;
}
} // namespace

// Changes the given bits of one user's or group's right and leaves the choice of the other bits to
// earlier calls. The right object is created on the first grant and found again by later calls.
void WorkflowObjectState::mvSetRight(bool isUser, int id, std::uint64_t bits, bool set)
{
    if (WorkflowObjectStatusRight *r = findRight(moGetRights(), isUser, id)) {
        r->mvSetBits(bits, set);
        return;
    }
    // Taking bits away from someone who has no right object changes nothing, so no empty object is
    // created for it.
    if (!set)
        return;
    RefPtr<WorkflowObjectStatusRight> r(new WorkflowObjectStatusRight(m_graph.get()));
    if (m_graph)
        m_graph->mvAddObject(r.get());
    mvAddStatusRight(r.get());
    r->mvInit(isUser, id, this);
    r->mvSetBits(bits, true);
}

void WorkflowObjectState::mvFillRightsList(RightsList &out, const std::vector<UserGroupEntry> &usersAndGroups) const
{
    std::vector<std::tuple<bool, int, std::uint64_t>> rights;
    // Each tuple is user flag, id, bits. The flag is the negation of mbIsGroup, and the id is read
    // from the group or the user side to match it.
    for (WorkflowObjectStatusRight *r : moGetRights())
        rights.emplace_back(!r->mbIsGroup(), r->mbIsGroup() ? r->miGetGroupId() : r->miGetUserId(), r->miGetBits());
    wf::gvFillRightsList(out, usersAndGroups, rights, 0);
}

// Copies edited rows back into right objects that already exist, matched by kind and id. A row
// without such an object is passed over, and a right without a row keeps its bits.
void WorkflowObjectState::mvApplyRightsList(const RightsList &list)
{
    for (WorkflowObjectStatusRight *r : moGetRights()) {
        const int id = r->mbIsGroup() ? r->miGetGroupId() : r->miGetUserId();
        for (const RefPtr<RightsObject> &row : list) {
            if (row->m_isUser == !r->mbIsGroup() && row->m_id == id) {
                r->mvAssignBits(row->m_bits);
                break;
            }
        }
    }
}

void WorkflowObjectState::mvClearRight(bool isUser, int id)
{
    // The right object stays attached with no bits set, so a later mvSetRight for the same id
    // reuses it.
    if (WorkflowObjectStatusRight *r = findRight(moGetRights(), isUser, id))
        r->mvAssignBits(0);
}

bool WorkflowObjectState::mbPlaceNew(WorkflowView *view, QPoint point)
{
    // The point (-1, -1) means that no place was given and the user has to pick one. Cancelling
    // the pick returns false before anything on the state has changed.
    if (point == QPoint(-1, -1)) {
        if (!view || !view->mbPickPoint(ts(138, u"Click where state should be created"), point))
            return false;
        const QSize doc = view->moGetDocSize();
        // Keeps a picked state 5 units clear of the right edge. In a document 1000 wide, a state
        // 210 wide picked at x 790 would reach 1000, which is not below 995, so x becomes 1000 -
        // 210 - 5 = 785. The height is handled the same way.
        if (point.x() + miGetWidth() >= doc.width() - 5)
            point.setX(doc.width() - miGetWidth() - 5);
        if (point.y() + miGetHeight() >= doc.height() - 5)
            point.setY(doc.height() - miGetHeight() - 5);
    }
    mvMoveTo(point.x(), point.y());
    // A new state offers every revision number the graph read from its vault.
    if (m_graph) {
        for (const RefPtr<WorkflowObject> &o : m_graph->moGetObjects())
            if (o->meGetType() == WfType_RevNumber)
                mvAddRevNumber(static_cast<WorkflowObjectRevNumber *>(o.get()));
    }
    mvGrantAllRights(2, true);
    return true;
}

void WorkflowObjectState::mvGrantAllRights(int agentId, bool set)
{
    // When granting to a user without a right, the first bit creates the object and the other 17
    // find it through findRight.
    for (std::uint64_t bit : kAllRightBits)
        mvSetRight(true, agentId, bit, set);
}

void WorkflowObjectState::mvRemoveViaView(WorkflowView *view, bool recordUndo, bool redraw)
{
    // A state with a negative id was never saved: nothing in the vault can
    // hold on to it, so it goes without asking (an undone add of a new state,
    // a new state of a workflow from an export file). Saved states follow
    // the vault's answer, and a graph without vault cannot answer.
    if (!m_graph || !m_graph->mbIsListed(this) || (m_id >= 0 && !m_graph->mbCanDeleteState(m_id)))
        return;
    // Taking the state out of the graph may release the last other reference, and the code below
    // still uses members, so one is held until the method returns.
    RefPtr<WorkflowObjectState> keep(this);
    m_removing = true;
    mvRemoveDrawing(view);
    if (recordUndo)
        m_graph->mvBeginUndoGroup();
    // The undo step takes m_id before the graph switches to state 1; afterwards mbIsInitialState
    // would no longer be true for this state.
    if (mbIsInitialState()) {
        if (recordUndo)
            m_graph->mvAddUndoStep(new UndoInitialState(m_graph.get(), m_id));
        m_graph->mvSetInitialStateId(1);
    }
    WorkflowObject::mvRemoveViaView(view, recordUndo, redraw);
    // The connected transitions and the objects that hang on the state go
    // with it, in one undo group.
    const std::list<WorkflowObjectTransition *> transitions = m_transitions;
    // Walks a copy, because removing a transition may change m_transitions during the loop.
    for (WorkflowObjectTransition *t : transitions)
        t->mvRemoveViaView(view, recordUndo, redraw);
    // This copy holds references as well, so each dependent stays alive through its own removal
    // even if the state's list lets go of it.
    const WorkflowObjectList dependents = m_dependents;
    for (const RefPtr<WorkflowObject> &d : dependents)
        d->mvRemoveViaView(view, recordUndo, redraw);
    // Must come before mvUnlink, which empties the lists this step copies.
    if (recordUndo)
        m_graph->mvAddUndoStep(new UndoStateLinks(this));
    mvUnlink();
    if (view) {
        if (view->mbSelectionContains(this))
            view->mvRemoveFromSelection(this);
        view->mvDropCanvasMarks();
    }
    if (recordUndo)
        m_graph->mvEndUndoGroup(true);
    m_removing = false;
}

bool WorkflowObjectState::mbBeginDrag(QPoint &start, QPoint point, int hitCode, WorkflowView *view)
{
    if (!m_graph)
        return false;
    // The group is opened before the base class starts the drag, so that the starting rectangle is
    // recorded first. On success it stays open until mvEndDrag.
    m_graph->mvBeginUndoGroup();
    m_graph->mvAddUndoStep(new UndoWndMoveState(this));
    if (!WorkflowObjectStateBase::mbBeginDrag(start, point, hitCode, view)) {
        // A refused drag has to close the group here, otherwise later steps would end up in it.
        m_graph->mvEndUndoGroup(false);
        return false;
    }
    return true;
}

void WorkflowObjectState::mvEndDrag(WorkflowView *view)
{
    // The base class finishes first, so whatever it records or moves still belongs to the open
    // group.
    WorkflowObjectStateBase::mvEndDrag(view);
    if (m_graph)
        m_graph->mvEndUndoGroup(true);
}

// Checks in a fixed order and stops at the first problem: graph, empty name, length, then
// uniqueness. The message is written just on failure, so on S_OK it keeps the caller's text.
HRESULT WorkflowObjectState::mhValidate(QString &message) const
{
    if (!m_graph) {
        message = ErrCode(E_VONK_NULL_VALUE).moGetText();
        return E_VONK_NULL_VALUE;
    }
    if (m_name.isEmpty()) {
        message = ts(123, u"One or more states don't have a name!");
        return E_VONK_INVALID_NAME;
    }
    if (hs::characterCount(m_name) > kMaxNameLength) {
        message = ts(124, u"One or more states have more than %d characters in their name!")
                      .replace(QStringLiteral("%d"), QString::number(kMaxNameLength));
        return E_VONK_INVALID_NAME;
    }
    // The table counts names by their folded form and includes this state, so one is normal and
    // two is a clash: "Draft" and "DRAFT" share one key and give 2.
    const QHash<QString, int> *counts = m_graph->mpoStateNameCounts();
    if (counts && counts->value(m_name.toCaseFolded()) > 1) {
        message = ts(125,
                     u"There are two or more states with the name \"%s\"!\nAll states must have unique "
                     u"names.")
                      .replace(QStringLiteral("%s"), m_name);
        return E_VONK_INVALID_NAME;
    }
    // Without the table the state is compared with every other state in the graph, ignoring case.
    // With the table the loop gets an empty list and does nothing.
    for (const RefPtr<WorkflowObject> &o : counts ? WorkflowObjectList() : m_graph->moGetObjects()) {
        if (o.get() != this && o->meGetType() == WfType_State
            && o->moGetName().compare(m_name, Qt::CaseInsensitive) == 0) {
            message = ts(125,
                         u"There are two or more states with the name \"%s\"!\nAll states must have unique "
                         u"names.")
                          .replace(QStringLiteral("%s"), m_name);
            return E_VONK_INVALID_NAME;
        }
    }
    return S_OK;
}

bool WorkflowObjectState::mbIsInitialState() const { return m_graph && m_graph->miGetInitialStateId() == m_id; }

void WorkflowObjectState::mvMakeInitialState()
{
    if (m_graph)
        m_graph->mvSetInitialStateId(m_id);
}

// Reads the comment on first use and keeps it. An m_comment without a value means not read yet,
// which differs from an empty comment. When reading throws, it stays without a value, so the next
// call tries again.
QString WorkflowObjectState::moGetStatusDescription()
{
    if (m_comment)
        return *m_comment;
    if (m_id < 0 || !mbHasVault()) {
        m_comment = QString();
        return *m_comment;
    }
    SpMgr *mgr = m_graph->mpoGetVault()->mpoGetSpMgr(0);
    SpWorkflow *sp = mgr ? mgr->mpoGetSp<SpWorkflow>() : nullptr;
    if (!sp)
        hs::com::throwComError(E_VONK_DATABASE_ACCESS, QStringLiteral("The workflow data are not available."));
    SpStr text;
    hs::com::throwIfFailed(sp->mhGetStatusDesc(m_id, text));
    m_comment = QString(text);
    return *m_comment;
}

// Changes bit 1 of the flags, leaves the other bits alone and keeps the graph's list of archived
// states in step. Unlike mbArchive it touches neither the pane nor the drawing.
void WorkflowObjectState::mvSetArchived(bool archived)
{
    if (archived)
        m_flags |= 1;
    else
        m_flags &= ~1;
    if (!m_graph)
        return;
    if (archived)
        m_graph->mvAddArchivedState(this);
    else
        m_graph->mvRemoveArchivedState(this);
}

bool WorkflowObjectState::mbOffersArchive() const { return m_graph && m_graph->mbCanUseDatabase(); }

// One connected transition is enough to forbid archiving; rights, notifications and increments do
// not matter here.
bool WorkflowObjectState::mbCanArchive() const { return mbOffersArchive() && m_transitions.empty(); }

void WorkflowObjectState::mvRefreshDrawing()
{
    if (!m_drawing)
        return;
    m_drawing->mvSync();
    mvInvalidate();
}

int WorkflowObjectState::miHitCode(QPoint point)
{
    // An archived state cannot be hit while the graph can use its database. The remembered
    // m_lastHitCode is left as it was.
    if (mbIsArchived() && mbOffersArchive())
        return WfHit_None;
    if (!m_drawing)
        return WorkflowObject::miHitCode(point);
    const double zoom = m_drawing->mdZoom();
    // The point comes in document units while zones are measured in zoomed pixels. At zoom 0.5 the
    // point (100, 40) is tested as (50, 20).
    switch (m_drawing->miZoneAt(QPointF(point.x() * zoom, point.y() * zoom))) {
    case 1:
        m_lastHitCode = WfHit_Move;
        break;
    case 3:
        m_lastHitCode = WfHit_Right;
        break;
    case 4:
        m_lastHitCode = WfHit_Top;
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

bool WorkflowObjectState::mbDragOut(WorkflowView *view)
{
    // Returns true without involving the view when there is nothing that could be dragged out;
    // otherwise the view's answer is passed on.
    if (!view || !mbCanArchive())
        return true;
    return view->mbDragStateOut(this);
}

bool WorkflowObjectState::mbArchive(WorkflowView *view)
{
    // Tests the view, graph, pane and flag but not the transitions; that condition lives in
    // mbCanArchive, which mbDragOut asks beforehand.
    if (!view || !m_graph || !m_graph->mpoGetArchivePane() || mbIsArchived())
        return false;
    m_flags |= 1;
    if (m_drawing)
        m_drawing->m_hidden = true;
    m_graph->mvAddArchivedState(this);
    m_graph->mpoGetArchivePane()->mvAddState(this);
    if (view->mbSelectionContains(this))
        view->mvRemoveFromSelection(this);
    view->mvDropCanvasMarks();
    view->mvUpdateScrollSizes();
    view->mvInvalidateAll();
    m_graph->mvSetModified(true);
    return true;
}

bool WorkflowObjectState::mbUnarchive(WorkflowView *view, QPoint topLeft)
{
    if (!view || !m_graph || !m_graph->mpoGetArchivePane() || !mbIsArchived())
        return false;
    m_flags &= ~1;
    if (m_drawing)
        m_drawing->m_hidden = false;
    // Painted last: the state comes back on top of the others.
    m_graph->mvMoveToTail(this);
    // The canvas keeps its own order of boxes, so it is changed along with the graph's to keep
    // both the same.
    if (m_drawing && view->mpoGetCanvas())
        view->mpoGetCanvas()->mvMoveBoxToEnd(m_drawing.get());
    // A drop beyond the top or left edge is pulled back to the border: (-12, 40) becomes (0, 40).
    mvMoveTo(std::max(0, topLeft.x()), std::max(0, topLeft.y()));
    if (m_drawing)
        m_drawing->mvSync();
    m_graph->mvRemoveArchivedState(this);
    view->mvUpdateScrollSizes();
    view->mvInvalidateAll();
    m_graph->mvSetModified(true);
    return true;
}

// ---------------------------------------------------------------- records and archive

void WorkflowObjectState::mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *vault) const
{
    // Works on local copies because writing is const: ids resolved from pending names go into the
    // record, and the state's own members stay unchanged.
    int revNumberId = m_revNumberId;
    int revVariableId = m_revVariableId;
    if (!m_pendingRevNumberName.isEmpty() || !m_pendingRevVariableName.isEmpty()) {
        // Names carried by an export file become this vault's ids.
        RefPtr<WorkflowGraph> lookup(new WorkflowGraph(vault));
        // The temporary graph is bound to the target vault, so the names are looked up there and
        // not in the state's own graph, which may have no vault.
        WorkflowDatabase *db = lookup->mpoGetDatabase();
        if (!m_pendingRevNumberName.isEmpty())
            revNumberId = db->mlGetRevNumberID(m_pendingRevNumberName);
        if (!m_pendingRevVariableName.isEmpty())
            revVariableId = db->mlGetVariableID(m_pendingRevVariableName, 0);
    }
    auto *r = new SpWfStateInfo;
    r->mlID = m_id;
    r->moIconName = m_iconName;
    r->moName = m_name;
    r->mlLeft = m_rect.left;
    r->mlTop = m_rect.top;
    r->mlWidth = m_rect.width();
    r->mlHeight = m_rect.height();
    // A comment never read stays as the vault holds it.
    r->mbHasComment = m_comment.has_value();
    if (m_comment)
        r->moComment = *m_comment;
    // Temporary negative ids mean nothing in the database, so -3 is written as 0, the same as no
    // revision number.
    r->mlRevNumberID = revNumberId < 0 ? 0 : revNumberId;
    r->mbIgnorePrevious = m_ignorePrevious;
    r->mlRevVariableID = revVariableId < 0 ? 0 : revVariableId;
    r->mlFlags = m_flags;
    // The record is handed over as a bare pointer; from here on whoever holds the list has to free
    // it.
    records.push_back(r);
}

bool WorkflowObjectState::mbReadRecord(const SpWfObject &record)
{
    if (record.mlType != WfType_State)
        return false;
    const auto &r = static_cast<const SpWfStateInfo &>(record);
    // Cleared first so that a record without a comment leaves it marked as not read, and
    // moGetStatusDescription fetches it when asked.
    m_comment.reset();
    if (r.mbHasComment)
        m_comment = QString(r.moComment);
    m_id = int(r.mlID);
    m_name = r.moName;
    m_iconName = r.moIconName;
    m_ignorePrevious = r.mbIgnorePrevious;
    m_revNumberId = int(r.mlRevNumberID);
    m_revVariableId = int(r.mlRevVariableID);
    m_flags = int(r.mlFlags);
    // The record stores width and height while the rectangle takes right and bottom edges: left 40
    // and width 210 give right 250.
    m_rect = hs::Rect(int(r.mlLeft), int(r.mlTop), int(r.mlLeft + r.mlWidth), int(r.mlTop + r.mlHeight));
    return true;
}

// The order of fields is the format. A change in the storing half needs the same change in the
// reading half, with a version check so that older archives still load.
void WorkflowObjectState::mvSerialize(WfArchive &ar)
{
    WorkflowDatabase *db = m_graph ? m_graph->mpoGetDatabase() : nullptr;
    if (ar.mbIsStoring()) {
        WorkflowObject::mvSerialize(ar);
        // May query the database and throw, because a comment that was not read before has to be
        // fetched for the archive.
        const QString comment = moGetStatusDescription();
        // A workflow outside a vault knows its revision number by a
        // temporary (negative) id.
        const QString revNumberName = db && m_revNumberId != 0 ? db->moGetRevNumberName(m_revNumberId) : QString();
        const QString revVariableName = db ? db->moGetVariableName(m_revVariableId) : QString();
        ar.mvWriteText(m_iconName);
        ar.mvWriteText(comment);
        ar.mvWriteByte(m_ignorePrevious);
        ar.mvWriteText(revNumberName);
        // The clipboard carries the state's notifications, increments and
        // rights inline; an export file carries them as objects of their own.
        const std::vector<WorkflowObject *> none;
        for (int type : {int(WfType_Notification), int(WfType_RevInc)}) {
            // An archive with dependencies still gets a count, which is 0, so the layout is the
            // same in both cases and the reader needs no separate path.
            const std::vector<WorkflowObject *> list = ar.mbHasDependencies() ? none : moGetDependentsOfType(type);
            ar.mvWriteInt32(std::int32_t(list.size()));
            for (WorkflowObject *o : list)
                o->mvSerialize(ar);
        }
        const std::list<WorkflowObjectStatusRight *> rights =
            ar.mbHasDependencies() ? std::list<WorkflowObjectStatusRight *>() : moGetRights();
        ar.mvWriteInt32(std::int32_t(rights.size()));
        for (WorkflowObjectStatusRight *r : rights)
            r->mvSerialize(ar);
        ar.mvWriteText(revVariableName);
        ar.mvWriteInt32(m_flags);
        ar.mvAddDependency(6, revNumberName);
        ar.mvAddDependency(2, revVariableName);
        return;
    }
    WorkflowObject::mvSerialize(ar);
    // A pasted state must not share the id of the state it was copied from. The old and new ids
    // are reported to the archive as a pair, and this must happen before the inline objects below
    // are given m_id.
    if (!ar.mbHasDependencies()) {
        const int loaded = m_id;
        m_id = wf::miNextTemporaryId(wf::IdCounter::State);
        ar.mvNoteNewId(WfType_State, loaded, m_id);
    }
    m_iconName = ar.moReadText();
    m_comment = ar.moReadText();
    m_ignorePrevious = ar.mbReadByte();
    m_pendingRevNumberName = ar.moReadText();
    if (!ar.mbOk())
        return;
    m_revNumberId = 0;
    // The name is kept even when the lookup succeeds, since mvWriteRecords resolves it again for
    // the vault it writes to.
    if (!m_pendingRevNumberName.isEmpty() && db)
        m_revNumberId = db->mlGetRevNumberID(m_pendingRevNumberName);
    const int notifications = ar.miReadCount();
    // Also checks the archive on each round, so a damaged stream ends the loop early instead of
    // running through the full count.
    for (int i = 0; i < notifications && ar.mbOk(); ++i) {
        if (!ar.mbExpectType(WfType_Notification))
            return;
        WorkflowObjectNotification::Values v;
        v.fromStateId = 2;
        RefPtr<WorkflowObjectNotification> n(new WorkflowObjectNotification(m_graph.get(), v));
        n->mvSerialize(ar);
        if (!ar.mbOk())
            return;
        // The object was read with the id of the copied state, so it is pointed at this state's
        // current one before it is linked.
        n->mvSetToStateId(m_id);
        mvAddDependent(n.get());
        ar.mvKeepInline(n.get());
    }
    const int incs = ar.miReadCount();
    for (int i = 0; i < incs && ar.mbOk(); ++i) {
        if (!ar.mbExpectType(WfType_RevInc))
            return;
        RefPtr<WorkflowObjectRevInc> inc(new WorkflowObjectRevInc(m_graph.get()));
        inc->mvSerialize(ar);
        if (!ar.mbOk())
            return;
        inc->mvSetStateId(m_id);
        mvAddDependent(inc.get());
        ar.mvKeepInline(inc.get());
    }
    const int rights = ar.miReadCount();
    for (int i = 0; i < rights && ar.mbOk(); ++i) {
        if (!ar.mbExpectType(WfType_StatusRight))
            return;
        RefPtr<WorkflowObjectStatusRight> r(new WorkflowObjectStatusRight(m_graph.get()));
        r->mvSerialize(ar);
        if (!ar.mbOk())
            return;
        r->mvSetStateId(m_id);
        mvAddStatusRight(r.get());
        ar.mvKeepInline(r.get());
    }
    // Archives before version 13 end without the variable name and those before 16 without the
    // flags. A version 14 archive therefore supplies the name and leaves m_flags at its present
    // value.
    if (ar.miVersion() >= 13) {
        m_revVariableId = 0;
        m_pendingRevVariableName = ar.moReadText();
        if (!m_pendingRevVariableName.isEmpty() && db && ar.mbOk())
            m_revVariableId = db->mlGetVariableID(m_pendingRevVariableName, 0);
    }
    if (ar.miVersion() >= 16)
        m_flags = ar.miReadInt32();
}
