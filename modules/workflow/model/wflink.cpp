/*
 * Keeps a box that points at a state of another workflow by ids, names and an identifier, and
 * keeps its canvas drawing and attached transitions in step with them. The data arrives through a
 * vault record or an archive and leaves the same two ways; both ways in forget the cached revision
 * number, which is fetched again on demand. Changes of name, bounds or target state update the
 * fields first and then the drawing or the transitions. The drawing exists only between
 * mvCreateDrawing and mvRemoveDrawing, and hit testing relies on it.
 */
#include "modules/workflow/model/wflink.h"

#include "modules/workflow/model/wfdatabase.h"
#include "modules/workflow/model/wfdraw.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wftransition.h"
#include "modules/workflow/model/wfview.h"

#include "outside/querion/spworkflow.h"
#include "outside/wordhall/wordhall.h"

#include "modules/workflow/model/wfarchive.h"

#include "platform/com.h"

WorkflowObjectLink::WorkflowObjectLink(WorkflowGraph *graph) : WorkflowObjectStateBase(graph)
{
    m_id = wf::miNextTemporaryId(wf::IdCounter::Link);
    m_rect = hs::Rect(0, 0, kDefaultWidth, kDefaultHeight);
}

WorkflowObjectLink::~WorkflowObjectLink() = default;

bool WorkflowObjectLink::mbPlaceNew(WorkflowView *view, QPoint point)
{
    // The point (-1, -1) means that no place is given and the user has to pick one; any other
    // point is used as it stands, without the edge limits below.
    if (point == QPoint(-1, -1)) {
        const QString prompt = TSS_internal(0, QStringLiteral("TS"), QStringLiteral("Workflow"),
                                            QStringLiteral("Click where the workflow link should be created"));
        if (!view || !view->mbPickPoint(prompt, point))
            return false;
        // A picked point is pulled back so that the box ends 5 units inside the document. With a
        // width of 210 in a document 1000 wide, x = 800 gives 1010, which is past 995, so x
        // becomes 785.
        const QSize doc = view->moGetDocSize();
        if (point.x() + miGetWidth() >= doc.width() - 5)
            point.setX(doc.width() - miGetWidth() - 5);
        if (point.y() + miGetHeight() >= doc.height() - 5)
            point.setY(doc.height() - miGetHeight() - 5);
    }
    mvMoveTo(point.x(), point.y());
    return true;
}

void WorkflowObjectLink::mvRemoveViaView(WorkflowView *view, bool recordUndo, bool redraw)
{
    // Holds a reference for the whole call, because the base removal may release the last other
    // one while members are still used below.
    RefPtr<WorkflowObjectLink> keep(this);
    mvRemoveDrawing(view);
    WorkflowObject::mvRemoveViaView(view, recordUndo, redraw);
    // Walks a copy, since removing a transition can change m_transitions during the loop.
    const std::list<WorkflowObjectTransition *> transitions = m_transitions;
    for (WorkflowObjectTransition *t : transitions)
        t->mvRemoveViaView(view, recordUndo, redraw);
    if (view)
        view->mvDropCanvasMarks();
}

int WorkflowObjectLink::miHitCode(QPoint point)
{
    // Without a drawing there are no zones to test, so the answer of the previous call stands.
    if (!m_drawing || !m_view)
        return m_lastHitCode;
    m_lastPoint = point;
    // The point comes in unzoomed units and the drawing's zones are in zoomed ones: at zoom 2,
    // (30, 10) is tested as (60, 20).
    const double zoom = m_drawing->mdZoom();
    switch (m_drawing->miZoneAt(QPointF(point.x() * zoom, point.y() * zoom))) {
    case 1:
    case 4:
        m_lastHitCode = WfHit_Move;
        break;
    case 3:
        m_lastHitCode = WfHit_Right;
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

void WorkflowObjectLink::mvCreateDrawing(WorkflowView *view)
{
    // An odd hidden count suppresses the drawing; mvMarkUnresolved relies on this when it raises
    // the count from 0 to 1. An existing drawing is kept, so a repeated call adds no second box.
    if ((m_hiddenCount & 1) || m_drawing || !view)
        return;
    m_view = view;
    Wfg::WfView *canvas = view->mpoGetCanvas();
    m_drawing = new Wfg::WfWorkflowLink(canvas, this, float(m_rect.left), float(m_rect.top), float(miGetWidth()),
                                        float(miGetHeight()), m_workflowName, m_stateName,
                                        QStringLiteral("IDI_DEFAULT_STATUS_ICON"));
    if (canvas)
        canvas->mvAppendBox(m_drawing.get());
}

void WorkflowObjectLink::mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *) const
{
    // The record is allocated here and handed over through the list as a raw pointer; nothing in
    // this class frees it. The height is not written, which is why mbReadRecord has to supply it.
    auto *r = new SpWfLink;
    r->mlID = m_id;
    r->mlTargetWorkflowID = m_targetWorkflowId;
    r->mlTargetStateID = m_targetStateId;
    r->moWorkflowName = m_workflowName;
    r->moStateName = m_stateName;
    r->mlX = m_rect.left;
    r->mlY = m_rect.top;
    r->mlWidth = miGetWidth();
    r->moTargetGUID = m_targetIdentifier;
    records.push_back(r);
}

bool WorkflowObjectLink::mbReadRecord(const SpWfObject &record)
{
    // The type check must come before the static_cast, which does no checking of its own; a record
    // of another type leaves the link unchanged.
    if (record.mlType != WfType_Link)
        return false;
    const auto &r = static_cast<const SpWfLink &>(record);
    m_id = int(r.mlID);
    m_targetWorkflowId = int(r.mlTargetWorkflowID);
    m_targetStateId = int(r.mlTargetStateID);
    m_workflowName = r.moWorkflowName;
    m_stateName = r.moStateName;
    m_targetIdentifier = r.moTargetGUID;
    // The record carries no height: the link keeps its own.
    const int height = miGetHeight();
    // The record holds a width, the rectangle a right edge: x 40, y 20, width 210 and a height of
    // 85 give the corners (40, 20) and (250, 105).
    m_rect = hs::Rect(int(r.mlX), int(r.mlY), int(r.mlX + r.mlWidth), int(r.mlY) + height);
    m_name = m_workflowName + QStringLiteral(": ") + m_stateName;
    m_revNumberId = -1;
    return true;
}

RefPtr<Wfg::WfObject> WorkflowObjectLink::moGetDrawing() const { return RefPtr<Wfg::WfObject>(m_drawing.get()); }

void WorkflowObjectLink::mvRemoveDrawing(WorkflowView *view)
{
    if (!m_drawing)
        return;
    Wfg::WfView *canvas = view ? view->mpoGetCanvas() : nullptr;
    if (canvas)
        canvas->mvRemoveBox(m_drawing.get());
    // The link's own reference goes even when no canvas was there to take the box off.
    m_drawing.reset();
}

void WorkflowObjectLink::mvMarkUnresolved(WorkflowGraph *graph)
{
    if (graph && graph->mbHasExportFile() && !graph->mpoGetVault())
        ++m_hiddenCount;
}

void WorkflowObjectLink::mvOnViewOpening(WorkflowGraph *graph)
{
    // In a workflow of an export file the link has no workflows to lead
    // into: it is neither drawn nor hit.
    if (graph && graph->mbHasExportFile() && !graph->mpoGetVault()) {
        mvMarkUnresolved(graph);
        mvRaiseDisabled();
    }
}

void WorkflowObjectLink::mvSetBounds(int x, int y, int width, int height)
{
    WorkflowObjectStateBase::mvSetBounds(x, y, width, height);
    if (m_drawing)
        m_drawing->mvSetRect(float(x), float(y), float(width), float(height));
}

int WorkflowObjectLink::miGetRevisionNumberId()
{
    if (!m_graph)
        return -1;
    // Only values from 0 up count as cached. After a failed look-up the number stays -1, so the
    // next call asks the database again.
    if (m_revNumberId >= 0)
        return m_revNumberId;
    try {
        m_revNumberId = m_graph->mpoGetDatabase()->mlGetRevNumberIDFromState(m_targetStateId);
    } catch (const ComError &) {
        m_revNumberId = -1;
    }
    return m_revNumberId;
}

bool WorkflowObjectLink::mbGetTarget(QString &workflowName, QString &stateName, QString &identifier) const
{
    workflowName = m_workflowName;
    stateName = m_stateName;
    identifier = m_targetIdentifier.toString();
    return true;
}

void WorkflowObjectLink::mvSetStateID(int id)
{
    // The cached number belongs to the old state, so it is dropped before the transitions are
    // told; one that asks for it during the notification gets the new state's. They are told even
    // when the id is unchanged.
    if (id != m_targetStateId)
        m_revNumberId = -1;
    m_targetStateId = id;
    const std::list<WorkflowObjectTransition *> transitions = m_transitions;
    for (WorkflowObjectTransition *t : transitions)
        t->mvOnDestinationStateChanged();
}

void WorkflowObjectLink::mvSetStateName(const QString &name)
{
    m_stateName = name;
    if (m_drawing)
        m_drawing->mvSetStateName(name);
}

void WorkflowObjectLink::mvSetWorkflowName(const QString &name)
{
    m_workflowName = name;
    if (m_drawing)
        m_drawing->mvSetWorkflowName(name);
}

void WorkflowObjectLink::mvTakePresentNames()
{
    if (!m_graph || !m_graph->mpoGetVault() || m_targetWorkflowId <= 1)
        return;
    // The lists map names to ids, so a name is found by walking the entries; a missing list or id
    // gives an empty string, which leaves the stored name in place below.
    const auto nameOf = [](const auto *map, int id) {
        if (map) {
            for (const auto &entry : *map)
                if (entry.second == id)
                    return entry.first;
        }
        return QString();
    };
    QString workflow, state;
    try {
        WorkflowDatabase *db = m_graph->mpoGetDatabase();
        workflow = nameOf(db->mpoGetWorkflows(m_graph->miGetWorkflowId(), false), m_targetWorkflowId);
        // States are looked up only once the target workflow itself was found. Both names are
        // gathered before either is set, so an error leaves the pair unchanged.
        if (!workflow.isEmpty())
            state = nameOf(db->mpoGetWorkflowStates(m_targetWorkflowId, false), m_targetStateId);
    } catch (const ComError &) {
        return; // without the vault's lists the stored names stay
    }
    if (!workflow.isEmpty())
        mvSetWorkflowName(workflow);
    if (!state.isEmpty())
        mvSetStateName(state);
    // The two setters do not touch m_name, so the joined text is rebuilt here, whether or not a
    // name changed.
    m_name = m_workflowName + QStringLiteral(": ") + m_stateName;
}

void WorkflowObjectLink::mvSerialize(WfArchive &ar)
{
    // An export record older than version 7 lacks the target identifier
    // that an import needs: nothing of it is read and the link is dropped.
    if (ar.mbIsLoading() && ar.mbHasDependencies() && ar.miVersion() < 7) {
        m_skipped = true;
        return;
    }
    WorkflowObject::mvSerialize(ar);
    if (ar.mbIsStoring()) {
        // The order of these fields is the format: the reads below must follow it exactly.
        ar.mvWriteInt32(m_targetWorkflowId);
        ar.mvWriteInt32(m_targetStateId);
        ar.mvWriteText(m_workflowName);
        ar.mvWriteText(m_stateName);
        ar.mvWriteText(wf::goGuidText(m_targetIdentifier));
        return;
    }
    // A link that is read in gets a fresh temporary id, so it cannot share one with the link it
    // was written from.
    m_id = wf::miNextTemporaryId(wf::IdCounter::Link);
    m_targetWorkflowId = ar.miReadInt32();
    m_targetStateId = ar.miReadInt32();
    m_workflowName = ar.moReadText();
    m_stateName = ar.moReadText();
    // Older records that get this far have no identifier text, and reading one would consume data
    // that belongs to what follows.
    if (ar.miVersion() >= 7)
        wf::gbParseGuidText(ar.moReadText(), m_targetIdentifier);
    m_revNumberId = -1;
}

// Turns away a link whose record mvSerialize left unread, as its fields hold no target.
bool WorkflowObjectLink::mbKeepAfterLoad(bool, VaultInfo *) { return !m_skipped; }
