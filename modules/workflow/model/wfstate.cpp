#include "modules/workflow/model/wfstate.h"

#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfleaves.h"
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

namespace {
QString ts(std::uint32_t id, const char16_t *english)
{
    return TSS_internal(id, QStringLiteral("TS"), QStringLiteral("Workflow"), QString::fromUtf16(english));
}
} // namespace

// Every single right bit from 2^0 to 2^35 outside the mask 0x321C7BEC0 and
// other than 0x4000000.
const std::uint64_t WorkflowObjectState::kAllRightBits[18] = {
    0x1,       0x2,        0x4,        0x8,        0x10,       0x20,        0x100,       0x4000,     0x80000,
    0x100000,  0x200000,   0x2000000,  0x8000000,  0x10000000, 0x40000000,  0x80000000,  0x400000000, 0x800000000};

// The step a state records when a drag starts: whether the rectangle moved.
class UndoWndMoveState : public UndoStep
{
public:
    explicit UndoWndMoveState(WorkflowObjectState *state) : m_state(state), m_rect(state->mpoGetRect()) {}
    void mvUndo(WorkflowView *) override {}
    bool mbHasChanged() const override { return !(m_state->mpoGetRect() == m_rect); }

private:
    RefPtr<WorkflowObjectState> m_state;
    hs::Rect m_rect;
};

WorkflowObjectState::WorkflowObjectState(WorkflowGraph *graph)
    : WorkflowObjectStateBase(graph), m_iconName(QStringLiteral("IDI_DEFAULT_STATUS_ICON"))
{
    m_rect = hs::Rect(0, 0, 210, 55);
    m_id = wf::miNextTemporaryId(wf::IdCounter::State);
}

WorkflowObjectState::~WorkflowObjectState() = default;

void WorkflowObjectState::mvUnlink()
{
    m_transitions.clear();
    m_dependents.clear();
}

void WorkflowObjectState::mvLink(const WorkflowObjectList &objects)
{
    for (const RefPtr<WorkflowObject> &o : objects) {
        if (o->meGetType() == WfType_Transition) {
            auto *t = static_cast<WorkflowObjectTransition *>(o.get());
            if (t->miGetSourceStateId() == m_id || t->miGetDestinationStateId() == m_id)
                mvAddTransition(t);
        }
    }
}

bool WorkflowObjectState::mbPlaceNew(WorkflowView *view, QPoint point)
{
    if (point == QPoint(-1, -1)) {
        if (!view || !view->mbPickPoint(ts(138, u"Click where state should be created"), point))
            return false;
        const QSize doc = view->moGetDocSize();
        if (point.x() + miGetWidth() >= doc.width() - 5)
            point.setX(doc.width() - miGetWidth() - 5);
        if (point.y() + miGetHeight() >= doc.height() - 5)
            point.setY(doc.height() - miGetHeight() - 5);
    }
    mvMoveTo(point.x(), point.y());
    mvGrantAllRights(2, true);
    return true;
}

void WorkflowObjectState::mvGrantAllRights(int agentId, bool set)
{
    for (std::uint64_t bit : kAllRightBits) {
        m_grantedRights.remove_if([&](const auto &p) { return p.first == agentId && p.second == bit; });
        if (set)
            m_grantedRights.emplace_back(agentId, bit);
        if (m_graph)
            m_graph->mvSetModified(true);
    }
}

void WorkflowObjectState::mvRemoveViaView(WorkflowView *view, bool recordUndo, bool redraw)
{
    // A state with a negative id was never saved: nothing in the vault can
    // hold on to it, so it goes without asking (an undone add of a new state,
    // a new state of a workflow from an export file). Saved states follow
    // the vault's answer, and a graph without vault cannot answer.
    if (!m_graph || !m_graph->mbIsListed(this) || (m_id >= 0 && !m_graph->mbCanDeleteState(m_id)))
        return;
    RefPtr<WorkflowObjectState> keep(this);
    m_removing = true;
    mvRemoveDrawing(view);
    if (recordUndo)
        m_graph->mvBeginUndoGroup();
    if (mbIsInitialState())
        m_graph->mvSetInitialStateId(1);
    WorkflowObject::mvRemoveViaView(view, recordUndo, redraw);
    // The connected transitions and the objects that hang on the state go
    // with it, in one undo group.
    const std::list<WorkflowObjectTransition *> transitions = m_transitions;
    for (WorkflowObjectTransition *t : transitions)
        t->mvRemoveViaView(view, recordUndo, redraw);
    const WorkflowObjectList dependents = m_dependents;
    for (const RefPtr<WorkflowObject> &d : dependents)
        d->mvRemoveViaView(view, recordUndo, redraw);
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
    m_graph->mvBeginUndoGroup();
    m_graph->mvAddUndoStep(new UndoWndMoveState(this));
    if (!WorkflowObjectStateBase::mbBeginDrag(start, point, hitCode, view)) {
        m_graph->mvEndUndoGroup(false);
        return false;
    }
    return true;
}

void WorkflowObjectState::mvEndDrag(WorkflowView *view)
{
    WorkflowObjectStateBase::mvEndDrag(view);
    if (m_graph)
        m_graph->mvEndUndoGroup(true);
}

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
    if (m_name.size() > kMaxNameLength) {
        message = ts(124, u"One or more states have more than %d characters in their name!")
                      .replace(QStringLiteral("%d"), QString::number(kMaxNameLength));
        return E_VONK_INVALID_NAME;
    }
    for (const RefPtr<WorkflowObject> &o : m_graph->moGetObjects()) {
        if (o.get() != this && o->meGetType() == WfType_State
            && o->moGetName().compare(m_name, Qt::CaseInsensitive) == 0) {
            message = ts(125, u"There are two or more states with the name \"%s\"!\nAll states must have unique "
                              u"names.")
                          .replace(QStringLiteral("%s"), m_name);
            return E_VONK_INVALID_NAME;
        }
    }
    return S_OK;
}

bool WorkflowObjectState::mbIsInitialState() const
{
    return m_graph && m_graph->miGetInitialStateId() == m_id;
}

void WorkflowObjectState::mvMakeInitialState()
{
    if (m_graph)
        m_graph->mvSetInitialStateId(m_id);
}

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

bool WorkflowObjectState::mbOffersArchive() const
{
    return m_graph && m_graph->mbCanUseDatabase();
}

bool WorkflowObjectState::mbCanArchive() const
{
    return mbOffersArchive() && m_transitions.empty();
}
