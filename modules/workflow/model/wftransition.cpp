#include "modules/workflow/model/wftransition.h"

#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfleaves.h"
#include "modules/workflow/model/wfview.h"

#include "shared/adminbase/vaultinfo.h"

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

QPoint centre(const hs::Rect &r)
{
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}
} // namespace

WorkflowObjectTransition::WorkflowObjectTransition(WorkflowGraph *graph, WorkflowObjectStateBase *source,
                                                   WorkflowObjectStateBase *destination)
    : WorkflowObjectBox(graph), m_source(source), m_destination(destination)
{
    m_id = wf::miNextTemporaryId(wf::IdCounter::Transition);
    m_rect = hs::Rect(0, 0, 200, 50);
    m_layer = 200;
    m_name = ts(109, u"New Transition");
    if (source) {
        source->mvAddTransition(this);
        m_sourceStateId = source->miGetStateId();
    }
    if (destination) {
        destination->mvAddTransition(this);
        m_destinationStateId = destination->miGetStateId();
    }
    if (source && destination)
        mvCentreLabel();
}

WorkflowObjectTransition::~WorkflowObjectTransition() = default;

void WorkflowObjectTransition::mvUnlink()
{
    m_source.reset();
    m_destination.reset();
    m_dependents.clear();
}

void WorkflowObjectTransition::mvLink(const WorkflowObjectList &objects)
{
    std::list<WorkflowObjectStateBase *> candidates;
    for (const RefPtr<WorkflowObject> &o : objects) {
        if (o->meGetType() == WfType_State) {
            auto *s = static_cast<WorkflowObjectStateBase *>(o.get());
            if (s->miGetStateId() == m_sourceStateId)
                m_source = s;
            if (s->miGetStateId() == m_destinationStateId)
                m_destination = s;
        } else if (o->meGetType() == WfType_Link) {
            auto *l = static_cast<WorkflowObjectStateBase *>(o.get());
            if (l->miGetStateId() == m_destinationStateId)
                candidates.push_back(l);
        }
    }
    if (!m_destination && !candidates.empty()) {
        m_destination = candidates.front();
        m_destination->mvAddTransition(this);
    }
    if (m_source && m_destination)
        mvCentreLabel();
}

bool WorkflowObjectTransition::mbPlaceNew(WorkflowView *view, QPoint)
{
    if (!view)
        return false;
    WorkflowObject *src = view->mpoPickObject({WfType_State}, ts(118, u"Select source state."), false, nullptr);
    if (!src || src->meGetType() != WfType_State)
        return false;
    m_source = static_cast<WorkflowObjectStateBase *>(src);
    m_sourceStateId = m_source->miGetStateId();
    view->mvSelectObject(src);
    WorkflowObject *dst
        = view->mpoPickObject({WfType_State, WfType_Link}, ts(119, u"Select destination state."), true, src);
    if (!dst || (dst->meGetType() != WfType_State && dst->meGetType() != WfType_Link))
        return false;
    m_destination = static_cast<WorkflowObjectStateBase *>(dst);
    m_source->mvAddTransition(this);
    m_destination->mvAddTransition(this);
    // A workflow link stands for its target state.
    m_destinationStateId = m_destination->miGetStateId();
    mvCentreLabel();
    mvGrantAllRights(2, true);
    m_newlyPlaced = true;
    return true;
}

void WorkflowObjectTransition::mvGrantAllRights(int agentId, bool set)
{
    m_grantedRights.remove_if([&](const auto &p) { return p.first == agentId; });
    m_grantedRights.emplace_back(agentId, set);
    if (m_graph)
        m_graph->mvSetModified(true);
}

void WorkflowObjectTransition::mvAddViaView(WorkflowView *view, bool recordUndo, bool redraw)
{
    WorkflowObject::mvAddViaView(view, recordUndo, redraw);
    if (m_source)
        m_source->mvAddTransition(this);
    if (m_destination)
        m_destination->mvAddTransition(this);
}

void WorkflowObjectTransition::mvRemoveViaView(WorkflowView *view, bool recordUndo, bool redraw)
{
    if (!m_graph || !m_graph->mbIsListed(this))
        return;
    RefPtr<WorkflowObjectTransition> keep(this);
    mvRemoveDrawing(view);
    if (recordUndo)
        m_graph->mvBeginUndoGroup();
    WorkflowObject::mvRemoveViaView(view, recordUndo, redraw);
    if (m_source)
        m_source->mvRemoveTransition(m_id);
    if (m_destination)
        m_destination->mvRemoveTransition(m_id);
    const WorkflowObjectList dependents = m_dependents;
    for (const RefPtr<WorkflowObject> &d : dependents)
        d->mvRemoveViaView(view, recordUndo, redraw);
    if (view)
        view->mvDropCanvasMarks();
    if (recordUndo)
        m_graph->mvEndUndoGroup(true);
}

HRESULT WorkflowObjectTransition::mhValidate(QString &message) const
{
    if (m_name.isEmpty()) {
        message = ts(126, u"One or more transitions does not have a name!");
        return E_VONK_INVALID_NAME;
    }
    if (m_name.size() > kMaxNameLength) {
        message = ts(127, u"One or more transitions have more than %d characters in their name!")
                      .replace(QStringLiteral("%d"), QString::number(kMaxNameLength));
        return E_VONK_INVALID_NAME;
    }
    return S_OK;
}

QString WorkflowObjectTransition::moGetTransitionDescription()
{
    if (m_description)
        return *m_description;
    if (m_id < 0 || !mbHasVault()) {
        m_description = QString();
        return *m_description;
    }
    SpMgr *mgr = m_graph->mpoGetVault()->mpoGetSpMgr(0);
    SpWorkflow *sp = mgr ? mgr->mpoGetSp<SpWorkflow>() : nullptr;
    if (!sp)
        hs::com::throwComError(E_VONK_DATABASE_ACCESS, QStringLiteral("The workflow data are not available."));
    SpStr text;
    hs::com::throwIfFailed(sp->mhGetTransitionDesc(m_id, text));
    m_description = QString(text);
    return *m_description;
}

std::optional<QPoint> WorkflowObjectTransition::moGetEndPoint(const WorkflowObjectStateBase *box) const
{
    if (box && box == m_source.get())
        return m_sourceEnd;
    if (box && box == m_destination.get())
        return m_destinationEnd;
    return std::nullopt;
}

void WorkflowObjectTransition::mvSetEndPoint(const WorkflowObjectStateBase *box, QPoint point)
{
    if (box && box == m_source.get())
        m_sourceEnd = point;
    else if (box && box == m_destination.get())
        m_destinationEnd = point;
}

void WorkflowObjectTransition::mvCentreLabel()
{
    if (!m_source || !m_destination)
        return;
    const hs::Rect &s = m_source->mpoGetRect();
    const hs::Rect &d = m_destination->mpoGetRect();
    // The ends sit in the middle of the edges that face each other.
    const QPoint sc = centre(s), dc = centre(d);
    if (std::abs(dc.x() - sc.x()) >= std::abs(dc.y() - sc.y())) {
        const bool right = dc.x() >= sc.x();
        m_sourceEnd = QPoint(right ? s.right : s.left, sc.y());
        m_destinationEnd = QPoint(right ? d.left : d.right, dc.y());
    } else {
        const bool down = dc.y() >= sc.y();
        m_sourceEnd = QPoint(sc.x(), down ? s.bottom : s.top);
        m_destinationEnd = QPoint(dc.x(), down ? d.top : d.bottom);
    }
    const QPoint mid((m_sourceEnd->x() + m_destinationEnd->x()) / 2, (m_sourceEnd->y() + m_destinationEnd->y()) / 2);
    mvMoveTo(mid.x() - miGetWidth() / 2, mid.y() - miGetHeight() / 2);
}

void WorkflowObjectTransition::mvOnDestinationStateChanged()
{
    if (!m_destination || m_destination->miGetStateId() == m_destinationStateId)
        return;
    // The description is read under the old id, so it survives the change.
    moGetTransitionDescription();
    m_id = wf::miNextTemporaryId(wf::IdCounter::Transition);
    m_destinationStateId = m_destination->miGetStateId();
    for (const RefPtr<WorkflowObject> &d : m_dependents) {
        switch (d->meGetType()) {
        case WfType_TransCond:
        case WfType_NotifCond: static_cast<WorkflowObjectTransCond *>(d.get())->mvSetTransitionId(m_id); break;
        case WfType_TransAct:
            static_cast<WorkflowObjectTransAct *>(d.get())->m_ownerId = m_id;
            d->mvSetId(wf::miNextTemporaryId(wf::IdCounter::TransAct));
            break;
        case WfType_Notification:
            static_cast<WorkflowObjectNotification *>(d.get())->m_ownerId = m_id;
            d->mvSetId(wf::miNextTemporaryId(wf::IdCounter::Notification));
            break;
        case WfType_TransRight: static_cast<WorkflowObjectTransRight *>(d.get())->m_ownerId = m_id; break;
        case WfType_RevInc: static_cast<WorkflowObjectRevInc *>(d.get())->m_ownerId = m_id; break;
        default: break;
        }
    }
}
