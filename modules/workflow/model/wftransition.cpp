/*
 * Models one transition of a workflow graph: a label box between a source and a destination state,
 * with a route of nodes and one mixed list of dependents (rights, conditions, actions,
 * notifications, increments, role links) that is filtered by type when asked. Records and archives
 * deliver the ends as state ids; mvLinkIndexed then turns these into objects, and mvUnlink lets
 * the objects go but keeps the ids. Edits go through the view methods, which tell both states and
 * group the undo steps. mvWriteRecords and mvSerialize write the result back, both building their
 * SQL condition from the attached conditions.
 */
#include "modules/workflow/model/wftransition.h"
#include "modules/workflow/model/wftext.h"

#include "modules/workflow/model/wfarchive.h"
#include "modules/workflow/model/wfcondsql.h"
#include "modules/workflow/model/wfdatabase.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfleaves.h"
#include "modules/workflow/model/wflinkindex.h"
#include "modules/workflow/model/wfnode.h"
#include "modules/workflow/model/wfrights.h"
#include "modules/workflow/model/wfshapes.h"
#include "modules/workflow/model/wfview.h"

#include "shared/adminbase/vaultinfo.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/spworkflow.h"
#include "outside/wordhall/wordhall.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"
#include "platform/textlength.h"

#include <map>

namespace {
// Integer division drops the half of an odd sum: left 0 and right 25 give 12.
QPoint centre(const hs::Rect &r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
} // namespace

// Either end may be null. Each end that is given is told of the transition and supplies its state
// id, but the label is centred and the nodes are built only when both are there, since the label's
// place is worked out from two rectangles.
WorkflowObjectTransition::WorkflowObjectTransition(WorkflowGraph *graph, WorkflowObjectStateBase *source,
                                                   WorkflowObjectStateBase *destination)
    : WorkflowObjectBox(graph)
    , m_source(source)
    , m_destination(destination)
{
    // The id is set before the transition is handed to its states, so it is already in place when
    // they take it in. It is a temporary one until the object gets an id from a record or an
    // archive.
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
    if (source && destination) {
        mvCentreLabel();
        mvRebuildNodes(nullptr);
    }
}

WorkflowObjectTransition::~WorkflowObjectTransition() = default;

// Acts only on a graph that has an export file and no vault. Two cases are disabled: a transition
// into a link, and one with neither end that still has the guid and workflow name of an external
// target. With just one end missing it stays as it is. mvCreateDrawing makes no drawing for a
// disabled transition, so this has to run before the drawings are made.
void WorkflowObjectTransition::mvOnViewOpening(WorkflowGraph *graph)
{
    if (!graph || graph->mpoGetVault() || !graph->mbHasExportFile())
        return;
    // Into a workflow link (which such a workflow disables), or naming only
    // its target in another workflow.
    const bool intoLink = m_destination && m_destination->meGetType() == WfType_Link;
    if (!intoLink && (m_source || m_destination || m_extGuid.isNull() || m_extWorkflowName.isEmpty()))
        return;
    mvRaiseDisabled();
    // The nodes are disabled along with their transition, so that the route does not stay active
    // without it.
    for (const RefPtr<WorkflowObjectNode> &n : m_nodes)
        n->mvRaiseDisabled();
}

// A second call does nothing while a drawing exists. The drawing starts from m_labelCentre, which
// mvRemoveDrawing filled in if an earlier drawing was taken down, and it is synced and laid out
// once before the label placement gets access to it.
void WorkflowObjectTransition::mvCreateDrawing(WorkflowView *view)
{
    if (m_drawing || !view || !view->mpoGetCanvas() || mbIsDisabled())
        return;
    Wfg::WfView *canvas = view->mpoGetCanvas();
    m_view = view;
    m_drawing = new Wfg::WfTransition(canvas, this, m_name, m_labelCentre, 0);
    canvas->mvAppendTransition(m_drawing.get());
    m_drawing->mvSync();
    m_drawing->mvLayout();
    // The label placement asks the drawing for the label's extent and for
    // what it would cover.
    LabelSeam seam;
    // The two functions below hold plain pointers to the drawing and the canvas and keep neither
    // alive. They must not be called once the drawing is gone, which is why mvRemoveDrawing puts
    // an empty LabelSeam in their place.
    Wfg::WfTransition *drawing = m_drawing.get();
    seam.labelRect = [drawing]() {
        // The drawing measures in zoomed units, the model in unzoomed ones, so each edge is
        // divided by the zoom and cut to an integer: at zoom 1.5 a left edge of 100 becomes 66.
        // Sync and layout run again on each call, because the label may have moved since the last
        // one.
        const double z = drawing->mdZoom();
        drawing->mvSync();
        drawing->mvLayout();
        const QRectF r = drawing->moLabelRect();
        return hs::Rect(int(r.left() / z), int(r.top() / z), int(r.right() / z), int(r.bottom() / z));
    };
    // Goes the other way, from model to canvas units: at zoom 1.5 a left edge of 100 becomes 150.
    // The answer is the model rectangle of the first object found that has an owner and is not
    // this drawing itself. An empty rectangle means nothing is in the way.
    seam.obstacle = [drawing, canvas](const hs::Rect &r) {
        const double z = canvas->mdGetZoom();
        std::vector<RefPtr<Wfg::WfObject>> found;
        canvas->mvCollectLabelObstacles(QRect(int(r.left * z), int(r.top * z), int(r.width() * z), int(r.height() * z)),
                                        found);
        for (const RefPtr<Wfg::WfObject> &o : found) {
            if (o.get() == drawing || !o->mpoGetOwner())
                continue;
            return o->mpoGetOwner()->mpoGetRect();
        }
        return hs::Rect();
    };
    // The limits are the document size less 5 in each direction, so a 1000 by 800 page allows
    // labels up to 995 by 795.
    seam.pageLimits = view->moGetDocSize() - QSize(5, 5);
    mvSetLabelSeam(seam);
}

RefPtr<Wfg::WfObject> WorkflowObjectTransition::moGetDrawing() const { return RefPtr<Wfg::WfObject>(m_drawing.get()); }

void WorkflowObjectTransition::mvRemoveDrawing(WorkflowView *view)
{
    if (!m_drawing)
        return;
    // The label stays where it was shown: a drawing made again (an undone
    // delete, the redraw after a save) takes the centre this one showed,
    // not the middle of the box it wrote, which the flag and the overlay
    // icons widen on one side.
    if (m_labelCentre.isNull())
        m_labelCentre = m_drawing->moGetLabelCentre();
    // Without a view or canvas only this step is skipped; the drawing and its label functions are
    // dropped all the same. The centre had to be read before this point, while the drawing still
    // existed.
    if (Wfg::WfView *canvas = view ? view->mpoGetCanvas() : nullptr)
        canvas->mvRemoveTransition(m_drawing.get());
    m_drawing.reset();
    mvSetLabelSeam(LabelSeam());
}

// Cuts the object ties in both directions but leaves m_sourceStateId, m_destinationStateId and
// m_middleNumber alone, since mvLinkIndexed needs them to find everything again. The node caches
// and m_middleNode are cleared together with m_nodes, as they would otherwise refer to nodes no
// longer held here.
void WorkflowObjectTransition::mvUnlink()
{
    // A link it leads into is the one it finds again when linked anew (the
    // other links of that target state id may lead elsewhere).
    if (m_destination && m_destination->meGetType() == WfType_Link)
        m_namedLinkId = m_destination->miGetId();
    // Its ends must not keep pointing at it once it is gone (a pasted
    // transition dropped for want of an end is released at once).
    if (m_source)
        m_source->mvForgetTransition(this);
    if (m_destination)
        m_destination->mvForgetTransition(this);
    m_source.reset();
    m_destination.reset();
    m_dependents.clear();
    for (const RefPtr<WorkflowObjectNode> &n : m_nodes)
        n->mvUnlink();
    m_nodes.clear();
    mvDropNodeCaches();
    m_middleNode = nullptr;
}

// Turns the ids that were read into objects. The order matters: the nodes come before the choice
// of a destination link, which looks at the last two of them, and the conditions come before the
// snapshot in m_readConditions. A destination id that matches no state is looked for among the
// links to that state.
void WorkflowObjectTransition::mvLinkIndexed(const WfLinkIndex &index)
{
    std::list<WorkflowObjectStateBase *> candidates;
    if (auto *s = static_cast<WorkflowObjectStateBase *>(index.mpoFind(WfType_State, m_sourceStateId)))
        m_source = s;
    if (auto *s = static_cast<WorkflowObjectStateBase *>(index.mpoFind(WfType_State, m_destinationStateId)))
        m_destination = s;
    for (WorkflowObject *o : index.moOwnedBy(WfType_Node, m_id)) {
        auto *n = static_cast<WorkflowObjectNode *>(o);
        bool known = false;
        // A node that is already held is not added twice, so linking again does not lengthen the
        // route.
        for (const RefPtr<WorkflowObjectNode> &k : m_nodes)
            known = known || k.get() == n;
        if (!known)
            m_nodes.emplace_back(n);
        // The stored box has a size but no place of its own; the middle node gives it one. A 200
        // by 50 label whose middle node is at (300, 120) gets its top left corner at (200, 95).
        if (n->miGetNumber() == m_middleNumber)
            WorkflowObject::mvMoveTo(n->miGetX() - miGetWidth() / 2, n->miGetY() - miGetHeight() / 2);
    }
    for (WorkflowObject *o : index.moLinksTo(m_destinationStateId))
        candidates.push_back(static_cast<WorkflowObjectStateBase *>(o));
    for (WorkflowObject *o : index.moOwnedBy(WfType_TrRoleInfo, m_id))
        mvAddRoleInfo(static_cast<WorkflowObjectTrRoleInfo *>(o));
    for (WorkflowObject *o : index.moOwnedBy(WfType_Notification + WfLinkIndex::kByTransition, m_id))
        mvAddDependent(o);
    for (WorkflowObject *o : index.moOwnedBy(WfType_RevInc + WfLinkIndex::kByTransition, m_id))
        mvAddDependent(o);
    for (WorkflowObject *o : index.moOwnedBy(WfType_TransCond, m_id))
        mvAddDependent(o);
    for (WorkflowObject *o : index.moOwnedBy(WfType_NotifCond, m_id))
        mvAddDependent(o);
    for (WorkflowObject *o : index.moOwnedBy(WfType_TransAct, m_id))
        mvAddDependent(o);
    // Taken once, after the conditions above are attached, and only if an export file supplied a
    // text. moArchiveConditionText later compares the current conditions with this snapshot to see
    // whether that text still holds.
    if (m_readConditionText && !m_readConditions)
        m_readConditions = moConditionValues();
    // The caches may date from before the nodes above were added, and the search below asks for
    // the last node, so they are dropped first.
    mvDropNodeCaches();
    m_middleNode = nullptr;
    if (!m_destination && !candidates.empty()) {
        // The link whose side carries the last node is the destination.
        WorkflowObjectNode *last = mpoGetLastNode();
        WorkflowObjectNode *before = mpoGetNodeBeforeLast();
        int side = 0;
        if (last && before) {
            const int x = last->miGetX(), y = last->miGetY(), px = before->miGetX(), py = before->miGetY();
            // The direction of the last segment tells which edge it meets: 1 left, 2 right, 3 top,
            // 4 bottom. A route going from (50, 80) to (100, 80) runs rightwards and so meets a
            // left edge, giving 1. Horizontal movement is tested first; two nodes at the same
            // point, or fewer than two nodes, leave 0.
            side = px < x ? 1 : px > x ? 2 : py < y ? 3 : py > y ? 4 : 0;
        }
        // The node must lie exactly on the edge, with both corners counted in. For side 1 and a
        // node at (100, 80), a link with left 100, top 60 and bottom 100 fits, while one with left
        // 101 does not. It reads the last node unchecked, so call it only when there is one.
        auto onSide = [&](const hs::Rect &r, int which) {
            const int x = last->miGetX(), y = last->miGetY();
            switch (which) {
            case 1:
                return x == r.left && r.top <= y && y <= r.bottom;
            case 2:
                return x == r.right && r.top <= y && y <= r.bottom;
            case 3:
                return y == r.top && r.left <= x && x <= r.right;
            case 4:
                return y == r.bottom && r.left <= x && x <= r.right;
            default:
                return false;
            }
        };
        WorkflowObjectStateBase *found = nullptr;
        // Links of one target state id may lead into different states (an
        // export file of another vault): the link whose state the
        // transition's target texts named comes first.
        for (WorkflowObjectStateBase *c : candidates) {
            // Zero means that no link was noted. mvUnlink notes the link it lets go, so unlinking
            // and linking again leads back to the same one even if another link's edge also
            // touches the arrow.
            if (m_namedLinkId != 0 && c->miGetId() == m_namedLinkId)
                found = c;
        }
        if (!found && last) {
            for (WorkflowObjectStateBase *c : candidates) {
                const hs::Rect &r = c->mpoGetRect();
                // With no known direction, a touch on any of the four edges is enough.
                const bool hit =
                    side ? onSide(r, side) : (onSide(r, 1) || onSide(r, 2) || onSide(r, 3) || onSide(r, 4));
                if (hit) {
                    found = c;
                    break;
                }
            }
        }
        // Without arrow nodes (a file may carry none) the first link of the
        // state is the destination. Either way the link knows the
        // transition, which follows the link's target state when it
        // changes (an import binds the link to the vault's state).
        if (!found)
            found = candidates.front();
        m_destination = found;
        found->mvAddTransition(this);
    }
    // With no nodes there was no middle node to place the label, so it goes halfway between the
    // two ends.
    if (m_source && m_destination && m_nodes.empty())
        mvCentreLabel();
}

// Asks for the source, then the destination, and returns false as soon as one pick fails. The
// states are told of the transition only after both picks, so a cancelled placement leaves no
// state pointing at it, although the source may already be set here. The point passed in is not
// used.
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
    WorkflowObject *dst =
        view->mpoPickObject({WfType_State, WfType_Link}, ts(119, u"Select destination state."), true, src);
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

// Asks only for the ends that are missing, so true means both are set. Unlike mbPlaceNew it does
// not tell the states; mvAddViaView does that. When the second pick fails, a source picked just
// before stays set.
bool WorkflowObjectTransition::mbPickMissingEnds(WorkflowView *view)
{
    if (!view)
        return false;
    if (!m_source) {
        WorkflowObject *src = view->mpoPickObject({WfType_State}, ts(118, u"Select source state."), false, nullptr);
        if (!src || src->meGetType() != WfType_State)
            return false;
        m_source = static_cast<WorkflowObjectStateBase *>(src);
        m_sourceStateId = m_source->miGetStateId();
        view->mvSelectObject(src);
    }
    if (!m_destination) {
        WorkflowObject *dst = view->mpoPickObject({WfType_State, WfType_Link}, ts(119, u"Select destination state."),
                                                  true, m_source.get());
        if (!dst || (dst->meGetType() != WfType_State && dst->meGetType() != WfType_Link))
            return false;
        m_destination = static_cast<WorkflowObjectStateBase *>(dst);
        // A workflow link stands for its target state.
        m_destinationStateId = m_destination->miGetStateId();
    }
    return true;
}

// Sets or clears bit 1 for a user. It passes true for isUser, so the id is never taken as that of
// a group.
void WorkflowObjectTransition::mvGrantAllRights(int agentId, bool set) { mvSetRight(true, agentId, 1, set); }

// The counterpart of mvRemoveViaView, which takes the transition out of both states by its id. An
// end that is not set is skipped.
void WorkflowObjectTransition::mvAddViaView(WorkflowView *view, bool recordUndo, bool redraw)
{
    WorkflowObject::mvAddViaView(view, recordUndo, redraw);
    if (m_source)
        m_source->mvAddTransition(this);
    if (m_destination)
        m_destination->mvAddTransition(this);
}

// Does nothing for a transition the graph does not list, so a second removal has no effect. With
// recordUndo, the transition and its dependents go into one undo group and come back in one step.
void WorkflowObjectTransition::mvRemoveViaView(WorkflowView *view, bool recordUndo, bool redraw)
{
    if (!m_graph || !m_graph->mbIsListed(this))
        return;
    // The removal below may release the last other reference. Without this one, the members used
    // afterwards could belong to a destroyed object.
    RefPtr<WorkflowObjectTransition> keep(this);
    mvRemoveDrawing(view);
    if (recordUndo)
        m_graph->mvBeginUndoGroup();
    WorkflowObject::mvRemoveViaView(view, recordUndo, redraw);
    if (m_source)
        m_source->mvRemoveTransition(m_id);
    if (m_destination)
        m_destination->mvRemoveTransition(m_id);
    // The dependents are copied into a list with references of its own, so the loop stays valid
    // even if a removal changes m_dependents or m_nodes.
    WorkflowObjectList dependents;
    mvCollectDependents(dependents);
    for (const RefPtr<WorkflowObject> &d : dependents)
        d->mvRemoveViaView(view, recordUndo, redraw);
    if (view)
        view->mvDropCanvasMarks();
    // Must run under the same condition as mvBeginUndoGroup above. A return added between the two
    // would leave the group open.
    if (recordUndo)
        m_graph->mvEndUndoGroup(true);
}

// Stops at the first fault and leaves the message untouched when the name is fine. A name of
// exactly kMaxNameLength characters passes; one more fails.
HRESULT WorkflowObjectTransition::mhValidate(QString &message) const
{
    if (m_name.isEmpty()) {
        message = ts(126, u"One or more transitions does not have a name!");
        return E_VONK_INVALID_NAME;
    }
    if (hs::characterCount(m_name) > kMaxNameLength) {
        // The number is put in by plain text replacement, so a translation has to keep the %d mark
        // for the limit to appear.
        message = ts(127, u"One or more transitions have more than %d characters in their name!")
                      .replace(QStringLiteral("%d"), QString::number(kMaxNameLength));
        return E_VONK_INVALID_NAME;
    }
    return S_OK;
}

// Reads the description from the vault on first use and keeps it. An empty text counts as read
// too, so it is not fetched again. Calling this also affects mvWriteRecords, which reports a
// description only once m_description holds a value.
QString WorkflowObjectTransition::moGetTransitionDescription()
{
    if (m_description)
        return *m_description;
    // Negative ids are temporary and unknown to the vault, so such a transition gets an empty
    // description without a query.
    if (m_id < 0 || !mbHasVault()) {
        m_description = QString();
        return *m_description;
    }
    SpMgr *mgr = m_graph->mpoGetVault()->mpoGetSpMgr(0);
    SpWorkflow *sp = mgr ? mgr->mpoGetSp<SpWorkflow>() : nullptr;
    if (!sp)
        hs::com::throwComError(E_VONK_DATABASE_ACCESS, QStringLiteral("The workflow data are not available."));
    SpStr text;
    // A failed read throws before m_description is set, so the next call tries again instead of
    // returning an empty text as if it were the stored one.
    hs::com::throwIfFailed(sp->mhGetTransitionDesc(m_id, text));
    m_description = QString(text);
    return *m_description;
}

// Returns no value when the route has no node at that box, which a caller can tell from a node at
// (0, 0).
std::optional<QPoint> WorkflowObjectTransition::moGetEndPoint(const WorkflowObjectStateBase *box) const
{
    auto *self = const_cast<WorkflowObjectTransition *>(this);
    if (WorkflowObjectNode *n = self->mpoGetEndNode(box))
        return n->moGetPoint();
    return std::nullopt;
}

// Does nothing if there is no node at that box, the same case in which moGetEndPoint returns no
// value.
void WorkflowObjectTransition::mvSetEndPoint(const WorkflowObjectStateBase *box, QPoint point, WorkflowView *view)
{
    WorkflowObjectNode *n = mpoGetEndNode(box);
    if (!n)
        return;
    n->mvSetX(point.x(), view, view != nullptr);
    n->mvSetY(point.y(), view, view != nullptr);
}

// Puts the middle of the label halfway between the centres of the two ends. Ends at (0, 0, 100,
// 50) and (300, 200, 400, 250) have the centres (50, 25) and (350, 225), with (200, 125) between
// them; a 200 by 50 label then starts at (100, 100).
void WorkflowObjectTransition::mvCentreLabel()
{
    if (!m_source || !m_destination)
        return;
    const hs::Rect &s = m_source->mpoGetRect();
    const hs::Rect &d = m_destination->mpoGetRect();
    const QPoint sc = centre(s), dc = centre(d);
    WorkflowObject::mvMoveTo((sc.x() + dc.x()) / 2 - miGetWidth() / 2, (sc.y() + dc.y()) / 2 - miGetHeight() / 2);
}

// Runs when the destination object now stands for another state id, for example a link bound to a
// state by an import. The transition then goes on as a new one under a fresh temporary id, and
// whatever stores the old id must be given the new one. If the state id is the same, nothing
// changes.
void WorkflowObjectTransition::mvOnDestinationStateChanged()
{
    if (!m_destination || m_destination->miGetStateId() == m_destinationStateId)
        return;
    // The description is read under the old id, so it survives the change.
    moGetTransitionDescription();
    m_id = wf::miNextTemporaryId(wf::IdCounter::Transition);
    m_destinationStateId = m_destination->miGetStateId();
    // Dependents name their transition by id, and mvLinkIndexed finds them that way, so a kind
    // left out of this switch would lose its transition at the next linking. Actions and
    // notifications also get new ids of their own.
    for (const RefPtr<WorkflowObject> &d : m_dependents) {
        switch (d->meGetType()) {
        case WfType_TransCond:
        case WfType_NotifCond:
            static_cast<WorkflowObjectTransCond *>(d.get())->mvSetTransitionId(m_id);
            break;
        case WfType_TransAct:
            static_cast<WorkflowObjectTransAct *>(d.get())->mvSetOwnerId(m_id);
            static_cast<WorkflowObjectTransAct *>(d.get())->mvAssignTemporaryId();
            break;
        case WfType_Notification:
            static_cast<WorkflowObjectNotification *>(d.get())->mvSetTransitionId(m_id);
            d->mvSetId(wf::miNextTemporaryId(wf::IdCounter::Notification));
            break;
        case WfType_TransRight:
            static_cast<WorkflowObjectTransRight *>(d.get())->mvSetOwnerId(m_id);
            break;
        // Role links follow like the other dependents, so the save finds
        // them under the transition's new id.
        case WfType_TrRoleInfo:
            static_cast<WorkflowObjectTrRoleInfo *>(d.get())->mvSetOwnerId(m_id);
            break;
        case WfType_RevInc:
            static_cast<WorkflowObjectRevInc *>(d.get())->mvSetTransitionId(m_id);
            break;
        default:
            break;
        }
    }
    // The nodes are kept outside m_dependents, so the loop above does not reach them.
    for (const RefPtr<WorkflowObjectNode> &n : m_nodes)
        n->mvSetTransitionId(m_id);
}

// ---------------------------------------------------------------- rights and role links

void WorkflowObjectTransition::mvAddRight(WorkflowObjectTransRight *right) { mvAddDependent(right); }

// The result is a new list of plain pointers. The objects still belong to m_dependents, so use
// them only while they remain there; the list itself is not disturbed when mvSetRight adds an
// entry.
std::list<WorkflowObjectTransRight *> WorkflowObjectTransition::moGetRights() const
{
    std::list<WorkflowObjectTransRight *> rights;
    for (const RefPtr<WorkflowObject> &d : m_dependents) {
        if (d->meGetType() == WfType_TransRight)
            rights.push_back(static_cast<WorkflowObjectTransRight *>(d.get()));
    }
    return rights;
}

void WorkflowObjectTransition::mvAddRoleInfo(WorkflowObjectTrRoleInfo *link) { mvAddDependent(link); }

// Only this transition's references are dropped. The graph is not told, so objects it lists stay
// listed.
void WorkflowObjectTransition::mvClearRoleInfo()
{
    m_dependents.remove_if([](const RefPtr<WorkflowObject> &d) { return d->meGetType() == WfType_TrRoleInfo; });
}

std::list<WorkflowObjectTrRoleInfo *> WorkflowObjectTransition::moGetRoleInfos() const
{
    std::list<WorkflowObjectTrRoleInfo *> links;
    for (const RefPtr<WorkflowObject> &d : m_dependents) {
        if (d->meGetType() == WfType_TrRoleInfo)
            links.push_back(static_cast<WorkflowObjectTrRoleInfo *>(d.get()));
    }
    return links;
}

namespace {
// Users and groups are numbered apart: user 5 and group 5 are different agents. An entry is
// skipped when it is a group and a user is wanted, or the reverse, and only then are the ids
// compared.
WorkflowObjectTransRight *findRight(const std::list<WorkflowObjectTransRight *> &rights, bool isUser, int id)
{
    for (WorkflowObjectTransRight *r : rights) {
        if (r->mbIsGroup() == isUser)
            continue;
        if ((isUser ? r->miGetUserId() : r->miGetGroupId()) == id)
            return r;
    }
    return nullptr;
}
} // namespace

void WorkflowObjectTransition::mvSetRight(bool isUser, int id, std::uint32_t bits, bool set)
{
    if (WorkflowObjectTransRight *r = findRight(moGetRights(), isUser, id)) {
        r->mvSetBits(bits, set);
        return;
    }
    // Clearing bits for an agent that has no entry is already done, so no empty entry is made for
    // it.
    if (!set)
        return;
    RefPtr<WorkflowObjectTransRight> r(new WorkflowObjectTransRight(m_graph.get()));
    if (m_graph)
        m_graph->mvAddObject(r.get());
    mvAddRight(r.get());
    // mvInit names the agent and the owning transition before any bits are set. The local
    // reference keeps the new object alive until the graph and m_dependents hold it.
    r->mvInit(isUser, id, this);
    r->mvSetBits(bits, true);
}

void WorkflowObjectTransition::mvFillRightsList(RightsList &out,
                                                const std::vector<UserGroupEntry> &usersAndGroups) const
{
    std::vector<std::tuple<bool, int, std::uint64_t>> rights;
    // Each entry becomes user flag, id and bits, with the flag true for a user. Entries with no
    // bits left are passed on as well.
    for (WorkflowObjectTransRight *r : moGetRights())
        rights.emplace_back(!r->mbIsGroup(), r->mbIsGroup() ? r->miGetGroupId() : r->miGetUserId(), r->miGetBits());
    wf::gvFillRightsList(out, usersAndGroups, rights, 1);
}

// Changes only entries the transition already has: a row for an agent without one creates nothing,
// and an entry without a row keeps its bits. The first matching row counts, and its bits are cut
// to the low 32.
void WorkflowObjectTransition::mvApplyRightsList(const RightsList &list)
{
    for (WorkflowObjectTransRight *r : moGetRights()) {
        const int id = r->mbIsGroup() ? r->miGetGroupId() : r->miGetUserId();
        for (const RefPtr<RightsObject> &row : list) {
            if (row->m_isUser == !r->mbIsGroup() && row->m_id == id) {
                r->mvAssignBits(std::uint32_t(row->m_bits));
                break;
            }
        }
    }
}

// The entry stays in m_dependents with no bits set, so moGetRights still returns it and a later
// mvSetRight for the same agent uses it again.
void WorkflowObjectTransition::mvClearRight(bool isUser, int id)
{
    if (WorkflowObjectTransRight *r = findRight(moGetRights(), isUser, id))
        r->mvAssignBits(0);
}

// Dependents come first and nodes last, and mvRemoveViaView removes them in this order. The
// transition itself is not in the list.
void WorkflowObjectTransition::mvCollectDependents(WorkflowObjectList &list) const
{
    for (const RefPtr<WorkflowObject> &d : m_dependents)
        list.push_back(d);
    for (const RefPtr<WorkflowObjectNode> &n : m_nodes)
        list.emplace_back(n.get());
}

// ---------------------------------------------------------------- external target

bool WorkflowObjectTransition::mbGetExternalTarget(QString &workflowName, QString &sourceStateName, QString &stateName,
                                                   Guid &guid) const
{
    // The results are cleared first, so a missing end hands back empty texts and a null guid and
    // not what the caller passed in.
    workflowName.clear();
    sourceStateName.clear();
    stateName.clear();
    guid = Guid::null();
    if (!m_source || !m_destination)
        return false;
    QString identifier;
    if (!m_destination->mbGetTarget(workflowName, stateName, identifier))
        return false;
    wf::gbParseGuidText(identifier, guid);
    sourceStateName = m_source->moGetName();
    return true;
}

// Looks only at the stored target names, not at the link the transition may currently lead into;
// mbExportTarget covers both.
bool WorkflowObjectTransition::mbHasCompleteExternalTarget() const
{
    return !m_extWorkflowName.isEmpty() && !m_extSourceStateName.isEmpty() && !m_extStateName.isEmpty()
        && !m_extGuid.isNull();
}

bool WorkflowObjectTransition::mbExportTarget(QString &workflowName, QString &sourceStateName, QString &stateName,
                                              Guid &guid) const
{
    // The current target is preferred and the stored one replaces it as a whole, so names from the
    // two are never mixed. A current target with an empty part is not filled from the stored
    // names; the result is then false, with the texts still handed back as found.
    if (!mbGetExternalTarget(workflowName, sourceStateName, stateName, guid)) {
        workflowName = m_extWorkflowName;
        sourceStateName = m_extSourceStateName;
        stateName = m_extStateName;
        guid = m_extGuid;
    }
    return !workflowName.isEmpty() && !sourceStateName.isEmpty() && !stateName.isEmpty() && !guid.isNull();
}

// mvSerialize asks this before it writes anything to an export file. A transition without a
// destination is judged by its target names, just like one into a link.
bool WorkflowObjectTransition::mbCanBeExported() const
{
    // A transition into a state of this workflow travels with its ends; one
    // into a link or another workflow only with a complete target, which
    // an import needs to find the state again.
    if (m_destination && m_destination->meGetType() != WfType_Link)
        return true;
    QString workflowName, sourceName, stateName;
    Guid guid;
    return mbExportTarget(workflowName, sourceName, stateName, guid);
}

void WorkflowObjectTransition::mvSetExternalTarget(const QString &workflowName, const QString &sourceStateName,
                                                   const QString &stateName, const Guid &guid)
{
    m_extWorkflowName = workflowName;
    m_extSourceStateName = sourceStateName;
    m_extStateName = stateName;
    m_extGuid = guid;
}

// ---------------------------------------------------------------- records and archive

void WorkflowObjectTransition::mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *vault) const
{
    // The record is handed over as a plain pointer in the list; this method does not free it.
    auto *r = new SpWfTransitionInfo;
    r->mlID = m_id;
    r->moName = m_name;
    r->mlSourceID = m_sourceStateId;
    r->mlDestinationID = m_destinationStateId;
    r->mlWidth = m_rect.width();
    r->mlHeight = m_rect.height();
    // Tells a description that was never loaded from one that is empty, since both would leave the
    // text blank.
    r->mbHasDescription = m_description.has_value();
    if (m_description)
        r->moDescription = *m_description;
    r->mlKind = m_kind;
    r->mlMiddleNumber = m_middleNumber;
    // The text names the variables by the ids of the vault written into.
    const WfSqlPart body = moGetConditionBody(vault);
    r->moConditionSQL = body.sql;
    r->moConditionValues = body.values;
    r->mbAuthentication = m_authentication != 0;
    r->moSourceStateName = m_extSourceStateName;
    r->moTargetStateName = m_extStateName;
    r->moTargetWorkflowName = m_extWorkflowName;
    r->moTargetGUID = m_extGuid;
    r->mbHideWhenSibling = m_hideWhenSibling != 0;
    r->mbLatestVersionOverwrite = m_latestVersionOverwrite != 0;
    records.push_back(r);
}

// The type is checked before the cast, as the record's other fields are valid only for a
// transition. The ends arrive as ids and the box starts at (0, 0) with its stored size;
// mvLinkIndexed finds the objects and moves the box.
bool WorkflowObjectTransition::mbReadRecord(const SpWfObject &record)
{
    if (record.mlType != WfType_Transition)
        return false;
    const auto &r = static_cast<const SpWfTransitionInfo &>(record);
    // Left unset when the record carries no description, so that moGetTransitionDescription
    // fetches it when it is first needed.
    m_description.reset();
    if (r.mbHasDescription)
        m_description = QString(r.moDescription);
    m_id = int(r.mlID);
    m_name = r.moName;
    m_kind = int(r.mlKind);
    m_authentication = r.mbAuthentication ? 1 : 0;
    m_sourceStateId = int(r.mlSourceID);
    m_destinationStateId = int(r.mlDestinationID);
    m_middleNumber = int(r.mlMiddleNumber);
    m_rect = hs::Rect(0, 0, int(r.mlWidth), int(r.mlHeight));
    m_extWorkflowName = r.moTargetWorkflowName;
    m_extGuid = r.moTargetGUID;
    m_extSourceStateName = r.moSourceStateName;
    m_extStateName = r.moTargetStateName;
    m_hideWhenSibling = r.mbHideWhenSibling ? 1 : 0;
    m_latestVersionOverwrite = r.mbLatestVersionOverwrite ? 1 : 0;
    return true;
}

// Writes or reads the same sequence of fields, so any change to one half has to be made at the
// same place in the other. An archive without dependencies is the clipboard, one with them an
// export file. New fields need a version test on the reading side, or older data would be read out
// of step.
void WorkflowObjectTransition::mvSerialize(WfArchive &ar)
{
    if (ar.mbIsStoring()) {
        // The clipboard carries the ends by id (a paste links them to the
        // pasted states) and the rights and role links inline; an export
        // file carries those as objects of their own, and a transition into
        // a link or another workflow by its target's names.
        const bool clipboard = !ar.mbHasDependencies();
        bool linkOnly = false;
        if (!clipboard) {
            if (!mbCanBeExported())
                return; // nothing at all of a transition that lost its way
            if (!m_destination || m_destination->meGetType() == WfType_Link)
                linkOnly = true;
        }
        // A file's readers put the label box back centred on the middle
        // node, as the vault keeps it. The box the drawing wrote is wider on
        // the side of its flag and overlay icons (and rounded), so the file
        // takes it centred there: a label no one touched keeps the box the
        // file held, and the place it is read back at.
        const hs::Rect drawn = m_rect;
        if (WorkflowObjectNode *middle = clipboard ? nullptr : mpoGetMiddleNode())
            WorkflowObject::mvMoveTo(middle->miGetX() - miGetWidth() / 2, middle->miGetY() - miGetHeight() / 2);
        WorkflowObject::mvSerialize(ar);
        // Only the written box was moved to the middle node. The live object takes back its own,
        // so saving does not shift the label on screen.
        m_rect = drawn;
        // The archive holds the text itself and has no mark for one not loaded, so the description
        // is fetched here if it has not been read yet.
        const QString description = moGetTransitionDescription();
        ar.mvWriteInt32(m_kind);
        // 1 stands for no state: the reading side negates ids from 2 upwards and leaves 0 and 1 as
        // they are. The target names written further down take the place of the ends.
        ar.mvWriteInt32(linkOnly ? 1 : m_sourceStateId);
        ar.mvWriteInt32(linkOnly ? 1 : m_destinationStateId);
        ar.mvWriteInt32(m_middleNumber);
        ar.mvWriteText(description);
        ar.mvWriteText(moArchiveConditionText());
        // The clipboard carries the increments and notifications inline; an
        // export file carries them as objects of their own.
        const std::vector<WorkflowObject *> none;
        // An export file still gets a count, which is then 0. The layout is thus the same for both
        // kinds of archive, and the reading loops simply run zero times.
        const std::vector<WorkflowObject *> incs = clipboard ? moGetDependentsOfType(WfType_RevInc) : none;
        ar.mvWriteInt32(std::int32_t(incs.size()));
        for (WorkflowObject *inc : incs)
            inc->mvSerialize(ar);
        const std::list<WorkflowObjectTransRight *> rights =
            clipboard ? moGetRights() : std::list<WorkflowObjectTransRight *>();
        ar.mvWriteInt32(std::int32_t(rights.size()));
        for (WorkflowObjectTransRight *r : rights)
            r->mvSerialize(ar);
        const std::vector<WorkflowObject *> notifConditions =
            clipboard ? moGetDependentsOfType(WfType_NotifCond) : none;
        ar.mvWriteInt32(std::int32_t(notifConditions.size()));
        for (WorkflowObject *o : notifConditions)
            o->mvSerialize(ar);
        const std::vector<WorkflowObject *> notifications =
            clipboard ? moGetDependentsOfType(WfType_Notification) : none;
        ar.mvWriteInt32(std::int32_t(notifications.size()));
        for (WorkflowObject *o : notifications) {
            // Written between no states: the paste puts them between the
            // pasted transition's ends.
            auto *n = static_cast<WorkflowObjectNotification *>(o);
            // The notification is a live object of the graph, so its real values are put back
            // right after it is written.
            const WorkflowObjectNotification::Values kept = n->moGetValues();
            WorkflowObjectNotification::Values v = kept;
            v.fromStateId = 1;
            v.toStateId = 1;
            n->mvSetValues(v);
            n->mvSerialize(ar);
            n->mvSetValues(kept);
        }
        const std::vector<WorkflowObject *> conditions = clipboard ? moGetDependentsOfType(WfType_TransCond) : none;
        ar.mvWriteInt32(std::int32_t(conditions.size()));
        for (WorkflowObject *o : conditions)
            o->mvSerialize(ar);
        const std::vector<WorkflowObject *> actions = clipboard ? moGetDependentsOfType(WfType_TransAct) : none;
        ar.mvWriteInt32(std::int32_t(actions.size()));
        for (WorkflowObject *o : actions)
            o->mvSerialize(ar);
        const std::list<WorkflowObjectTrRoleInfo *> roles =
            clipboard ? moGetRoleInfos() : std::list<WorkflowObjectTrRoleInfo *>();
        ar.mvWriteInt32(std::int32_t(roles.size()));
        for (WorkflowObjectTrRoleInfo *r : roles)
            r->mvSerialize(ar);
        ar.mvWriteInt32(m_authentication);
        QString workflowName, sourceName, stateName;
        Guid guid;
        // For an ordinary transition the three names stay empty and the guid null, but they are
        // written all the same to keep the fields in step.
        if (linkOnly)
            mbExportTarget(workflowName, sourceName, stateName, guid);
        ar.mvWriteText(workflowName);
        ar.mvWriteText(sourceName);
        ar.mvWriteText(stateName);
        ar.mvWriteText(wf::goGuidText(guid));
        ar.mvWriteInt32(m_hideWhenSibling);
        ar.mvWriteInt32(m_latestVersionOverwrite);
        return;
    }
    WorkflowObject::mvSerialize(ar);
    // A paste must not reuse the id of the transition it was copied from, so it takes a fresh one
    // and tells the archive both the old and the new. With an export file the id that was read
    // stays.
    if (!ar.mbHasDependencies()) {
        const int loaded = m_id;
        m_id = wf::miNextTemporaryId(wf::IdCounter::Transition);
        ar.mvNoteNewId(WfType_Transition, loaded, m_id);
    }
    const int version = ar.miVersion();
    const int kind = ar.miReadInt32();
    // Before version 8 the kind is taken as a yes or no value, so anything but 0 becomes 1: a 5 in
    // version 7 reads as 1, while in version 8 it stays 5 and fails the range check below.
    m_kind = version < 8 ? (kind != 0 ? 1 : 0) : kind;
    m_sourceStateId = ar.miReadInt32();
    m_destinationStateId = ar.miReadInt32();
    m_middleNumber = ar.miReadInt32();
    // Normal, automatic or parallel; node numbers count along a route.
    if (m_kind < 0 || m_kind > 2 || !wf::gbIsNodeNumber(m_middleNumber))
        return ar.mvFail();
    m_description = ar.moReadText();
    // The condition text of an export block is kept with the conditions
    // read with it (taken when they are attached); the clipboard's is
    // built afresh.
    const QString conditionText = ar.moReadText();
    // Both are cleared so that a text and snapshot from an earlier read cannot be matched with the
    // new conditions. mvLinkIndexed takes the new snapshot.
    m_readConditions.reset();
    m_readConditionText.reset();
    if (ar.mbHasDependencies())
        m_readConditionText = conditionText;
    // Increments, rights, notifications and role links come back attached
    // to the transition; objects of kinds this editor does not read yet
    // make it unreadable.
    const int incs = ar.miReadCount();
    // The loops from here on follow one pattern: check the type, read the object, stop if the
    // archive failed, then set this transition's id and attach it. The id is set after reading
    // because the object may carry the one of the transition it was copied from. On a failure, the
    // objects read before it stay attached.
    for (int i = 0; i < incs && ar.mbOk(); ++i) {
        if (!ar.mbExpectType(WfType_RevInc))
            return;
        RefPtr<WorkflowObjectRevInc> inc(new WorkflowObjectRevInc(m_graph.get()));
        inc->mvSerialize(ar);
        if (!ar.mbOk())
            return;
        inc->mvSetTransitionId(m_id);
        mvAddDependent(inc.get());
        ar.mvKeepInline(inc.get());
    }
    const int rights = ar.miReadCount();
    for (int i = 0; i < rights && ar.mbOk(); ++i) {
        if (!ar.mbExpectType(WfType_TransRight))
            return;
        RefPtr<WorkflowObjectTransRight> r(new WorkflowObjectTransRight(m_graph.get()));
        r->mvSerialize(ar);
        if (!ar.mbOk())
            return;
        r->mvSetOwnerId(m_id);
        mvAddRight(r.get());
        ar.mvKeepInline(r.get());
    }
    // The conditions of conditional notifications, and the notifications:
    // a paste gives each condition group a new id, shared again by the
    // group's notifications and conditions.
    std::map<int, int> groups;
    // The first sight of a group draws a new id and later ones look it up: if -7 is given -31,
    // then each notification and condition of group -7 ends up with -31. The map has to serve both
    // loops below, or the two sides of a group would part.
    auto regroup = [&](int id) {
        // Read ids are negated; -1 (read from 1) is no group.
        if (ar.mbHasDependencies() || id >= -1)
            return id;
        const auto it = groups.find(id);
        if (it != groups.end())
            return it->second;
        // The counter may hand out -1, which means no group here, so in that case a second id is
        // drawn.
        int fresh = wf::miNextTemporaryId(wf::IdCounter::NotifCond);
        if (fresh == -1)
            fresh = wf::miNextTemporaryId(wf::IdCounter::NotifCond);
        groups.emplace(id, fresh);
        return fresh;
    };
    // The version tests follow the order of the data, not of the numbers: this block was added in
    // version 15 but stands before those of version 2. Moving it would put every later read out of
    // step.
    if (version >= 15) {
        const int notifConditions = ar.miReadCount();
        for (int i = 0; i < notifConditions && ar.mbOk(); ++i) {
            if (!ar.mbExpectType(WfType_NotifCond))
                return;
            RefPtr<WorkflowObjectNotifCond> c(new WorkflowObjectNotifCond(m_graph.get()));
            c->mvSerialize(ar);
            if (!ar.mbOk())
                return;
            c->mvSetTransitionId(m_id);
            c->mvSetConditionId(regroup(c->miGetConditionId()));
            mvAddDependent(c.get());
            ar.mvKeepInline(c.get());
        }
    }
    if (version >= 2) {
        const int notifications = ar.miReadCount();
        for (int i = 0; i < notifications && ar.mbOk(); ++i) {
            if (!ar.mbExpectType(WfType_Notification))
                return;
            RefPtr<WorkflowObjectNotification> n(new WorkflowObjectNotification(m_graph.get()));
            n->mvSerialize(ar);
            if (!ar.mbOk())
                return;
            n->mvSetTransitionId(m_id);
            // Only the group id changes; the other values go back as they were read.
            WorkflowObjectNotification::Values v = n->moGetValues();
            v.conditionId = regroup(v.conditionId);
            n->mvSetValues(v);
            mvAddDependent(n.get());
            ar.mvKeepInline(n.get());
        }
        const int conditions = ar.miReadCount();
        for (int i = 0; i < conditions && ar.mbOk(); ++i) {
            if (!ar.mbExpectType(WfType_TransCond))
                return;
            RefPtr<WorkflowObjectTransCond> c(new WorkflowObjectTransCond(m_graph.get()));
            c->mvSerialize(ar);
            if (!ar.mbOk())
                return;
            c->mvSetTransitionId(m_id);
            mvAddDependent(c.get());
            ar.mvKeepInline(c.get());
        }
        const int actions = ar.miReadCount();
        for (int i = 0; i < actions && ar.mbOk(); ++i) {
            if (!ar.mbExpectType(WfType_TransAct))
                return;
            RefPtr<WorkflowObjectTransAct> a(
                new WorkflowObjectTransAct(m_graph.get(), wf::miNextTemporaryId(wf::IdCounter::TransAct)));
            a->mvSerialize(ar);
            if (!ar.mbOk())
                return;
            a->mvSetOwnerId(m_id);
            mvAddDependent(a.get());
            ar.mvKeepInline(a.get());
        }
    }
    if (version >= 9) {
        const int roles = ar.miReadCount();
        for (int i = 0; i < roles && ar.mbOk(); ++i) {
            if (!ar.mbExpectType(WfType_TrRoleInfo))
                return;
            RefPtr<WorkflowObjectTrRoleInfo> r(new WorkflowObjectTrRoleInfo(m_graph.get()));
            r->mvSerialize(ar);
            if (!ar.mbOk())
                return;
            r->mvSetOwnerId(m_id);
            r->mvDropRole();
            mvAddRoleInfo(r.get());
            ar.mvKeepInline(r.get());
        }
    }
    // Data from a version too old for one of these fields leaves the member at the value it
    // already had.
    if (version >= 5)
        m_authentication = ar.miReadInt32();
    if (version >= 7) {
        m_extWorkflowName = ar.moReadText();
        m_extSourceStateName = ar.moReadText();
        m_extStateName = ar.moReadText();
        const QString guid = ar.moReadText();
        m_extGuid = Guid::null();
        wf::gbParseGuidText(guid, m_extGuid);
    }
    if (version >= 8)
        m_hideWhenSibling = ar.miReadInt32();
    if (version >= 14)
        m_latestVersionOverwrite = ar.miReadInt32();
    // The ends were read with negated ids; 0 and 1 mean none.
    if (m_sourceStateId >= 2)
        m_sourceStateId = -m_sourceStateId;
    if (m_destinationStateId >= 2)
        m_destinationStateId = -m_destinationStateId;
}

// ---------------------------------------------------------------- condition body

WfSqlPart WorkflowObjectTransition::moGetConditionBody(VaultInfo *vault) const
{
    // The body names no id of the transition, so a new transition gets its
    // body at its first save.
    const std::vector<WorkflowObject *> conditions = moGetDependentsOfType(WfType_TransCond);
    // No conditions give an empty part, with neither SQL nor values.
    if (conditions.empty())
        return WfSqlPart();
    ConditionSQLBuilder builder(true);
    // Variables by the ids of the given vault, else of the graph's. A
    // workflow read from an export file has no vault of its own while an
    // import writes it: without the target vault's ids its conditions on
    // variables would build nothing.
    VaultInfo *graphVault = m_graph ? m_graph->mpoGetVault() : nullptr;
    if (!vault)
        vault = graphVault;
    // The names are stored in upper case, so the builder's table does not depend on how the vault
    // spells them.
    const auto addVariables = [&builder](WorkflowDatabase &db) {
        for (const auto &entry : db.mpoGetVariableMap())
            builder.m_variables.emplace(entry.first.toUpper(), entry.second);
    };
    // The graph's own vault already has a database object to use. For another vault one is made
    // just for this call, and without any vault the builder gets no variables.
    if (vault && vault == graphVault) {
        addVariables(*m_graph->mpoGetDatabase());
    } else if (vault) {
        WorkflowDatabase target(vault);
        addVariables(target);
    }
    for (WorkflowObject *o : conditions)
        builder.m_conditions.push_back(static_cast<WorkflowObjectTransCond *>(o)->moToTransCond());
    // The variables and conditions must all be in the builder before this call, which makes the
    // body from them.
    builder.mvBuildBody();
    return builder.moGetBody();
}

QString WorkflowObjectTransition::moGetConditionText() const
{
    // The body with its values written as standard literals.
    const WfSqlPart body = moGetConditionBody();
    QString out;
    int next = 0;
    // Each question mark in the SQL takes the next value in order. Texts are quoted with inner
    // quotes doubled, other values are written plain: "A = ? AND B = ?" with the values it's and 5
    // becomes A = 'it''s' AND B = 5.
    for (const QChar c : body.sql) {
        if (c != QLatin1Char('?')) {
            out += c;
            continue;
        }
        const QVariant v = body.values.value(next++);
        if (v.typeId() == QMetaType::QString)
            out +=
                QLatin1Char('\'') + v.toString().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
        else
            out += v.toString();
    }
    return out;
}

std::vector<TransCond> WorkflowObjectTransition::moConditionValues() const
{
    std::vector<TransCond> values;
    for (WorkflowObject *o : moGetDependentsOfType(WfType_TransCond)) {
        TransCond c = static_cast<WorkflowObjectTransCond *>(o)->moToTransCond();
        // These two fields are set to 0 so that they play no part when two sets are compared. The
        // snapshot and the later comparison both come through here and so treat them alike.
        c.ml1 = 0;
        c.ml2 = 0;
        values.push_back(c);
    }
    return values;
}

// A condition text read from an export file is written back word for word while the conditions
// still equal the snapshot taken at linking. Once one is changed, added or removed, or if no text
// was read, it is built anew from the current conditions.
QString WorkflowObjectTransition::moArchiveConditionText() const
{
    if (m_readConditionText && m_readConditions && *m_readConditions == moConditionValues())
        return *m_readConditionText;
    return moGetConditionText();
}
