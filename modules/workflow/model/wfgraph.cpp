/*
 * Holds the objects of one workflow in a list kept in layer order where possible, and moves them
 * between that list and a list of deleted ones. Every listed object carries a mark with its list
 * and its iterator, so it can be removed or moved without a search; the code that changes a list
 * has to keep this mark right. Conditions of the workflow itself and conditions on child states
 * have lists of their own. Edits reach the undo history through nested groups, and undoing a step
 * records the steps that redo it. Access to the vault database, per-user settings and the view
 * also passes through here.
 */
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wftext.h"

#include "modules/workflow/model/wfcondition.h"
#include "modules/workflow/model/wfdatabase.h"
#include "modules/workflow/model/wfleaves.h"
#include "modules/workflow/model/wflinkindex.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wfundo.h"
#include "modules/workflow/model/wfview.h"

#include "shared/adminbase/objectfile.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spworkflow.h"
#include "outside/wordhall/wordhall.h"

#include <algorithm>

namespace {

// The archived-state switch: on by default, read once from the current
// user's "ArchiveWFStateProject" (0 turns it off).
int g_archiveSwitch = -1;

// A registry key name component: a "\" would address another key, so it is
// written as "%5C" (and "%" as "%25", so two names never meet).
QString keyComponent(QString text)
{
    // The percent sign has to go first: done second, it would also escape the one just written for
    // a backslash. The name a\b% becomes a%5Cb%25.
    return text.replace(QLatin1Char('%'), QStringLiteral("%25")).replace(QLatin1Char('\\'), QStringLiteral("%5C"));
}

} // namespace

const QString WorkflowGraph::kClipboardFormat = QStringLiteral("C2C72E16-8843-471d-8B6E-516CD4006F2C");

// The answer is cached for the whole process, with -1 meaning not read yet. A missing key or value
// leaves the switch on.
bool WorkflowGraph::mbArchiveSwitch()
{
    if (g_archiveSwitch < 0) {
        g_archiveSwitch = 1;
        Registry key;
        DWORD value = 1;
        if (key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Workflow Editor\\Settings"),
                       KEY_READ, false)
            && key.mbGetDword(QStringLiteral("ArchiveWFStateProject"), value) && value == 0)
            g_archiveSwitch = 0;
    }
    return g_archiveSwitch == 1;
}

// Overrides the cached value; called before the first query, it keeps the registry from being read
// at all.
void WorkflowGraph::mvSetArchiveSwitch(bool on) { g_archiveSwitch = on ? 1 : 0; }

WorkflowGraph::WorkflowGraph(VaultInfo *vault) : m_vault(vault) {}

// Clearing removes the marks from objects that others still reference, so none of them points back
// to a destroyed graph.
WorkflowGraph::~WorkflowGraph() { mvClear(); }

// The lists are moved into local variables before any object is unlinked, so calls made back into
// the graph meanwhile find them empty. A condition can stand in two of the lists, which means
// mvUnlink may run twice on the same object and has to bear that.
void WorkflowGraph::mvClear()
{
    m_database.reset();
    // Objects hold references on the graph; keep the graph alive while they go.
    WorkflowObjectList objects;
    objects.swap(m_objects);
    // The swap leaves these iterators valid but pointing into the local list, so they must go
    // before anything is inserted again.
    m_lastOfLayer.clear();
    m_layerOrdered = true;
    for (const RefPtr<WorkflowObject> &o : objects) {
        mvUnmark(o.get());
        o->mvHideWindows();
        o->mvUnlink();
    }
    objects.clear();
    WorkflowObjectList rest;
    rest.splice(rest.end(), m_deleted);
    rest.splice(rest.end(), m_wfConditions);
    rest.splice(rest.end(), m_childStateConditions);
    for (const RefPtr<WorkflowObject> &o : rest) {
        mvUnmark(o.get());
        o->mvUnlink();
    }
    m_undoHistory.clear();
    m_redoHistory.clear();
    rest.clear();
    m_archivedStates.clear();
    if (m_archivePane)
        m_archivePane->mvClearList();
    m_stateMap.clear();
    mvEndAllUndoGroups();
}

ArchivePaneSink::~ArchivePaneSink() = default;

void WorkflowGraph::mvFillArchivePane()
{
    if (!m_archivePane)
        return;
    m_archivePane->mvClearList();
    for (WorkflowObjectState *state : m_archivedStates)
        m_archivePane->mvAddState(state);
}

// Sorts an object into the list that fits its type. Null and already listed objects are ignored,
// and a deleted one is first taken out of the deleted list, which is how an undone removal can
// bring it back. With a layerMap, objects other than conditions go into that map under their layer
// instead of the list and get no place mark, though an archived state is still noted as archived.
void WorkflowGraph::mvAddObject(WorkflowObject *object, std::multimap<int, RefPtr<WorkflowObject>> *layerMap)
{
    if (!object)
        return;
    if (mbIsListed(object))
        return; // one object stands once in the list
    // Taken before the erase from the deleted list below, which may drop the last other reference
    // to the object.
    RefPtr<WorkflowObject> ref(object); // the list's reference
    if (mbIsDeleted(object)) {
        const auto inDeleted = object->m_listPlace;
        mvUnmark(object);
        m_deleted.erase(inDeleted);
    }
    const int type = object->meGetType();
    if (type == WfType_TransCond) {
        auto *cond = static_cast<WorkflowObjectTransCond *>(object);
        // These conditions are listed here in addition to their normal list, so that
        // mvGetConditionsOnState need not search all objects.
        if (cond->miGetArgumentType() == 7 || cond->miGetArgumentType() == 10)
            m_childStateConditions.push_back(ref);
        // Conditions with the workflow's own transition id stay out of the object list and get no
        // place mark.
        if (cond->miGetTransitionId() == m_wfCondTransitionId)
            m_wfConditions.push_back(ref);
        else {
            // Conditions are appended at the tail whatever their layer; mvNoteAppended then checks
            // whether the list is still in order.
            const auto it = m_objects.insert(m_objects.end(), ref);
            mvMarkPlace(object, WorkflowObject::Listed::Objects, it);
            mvNoteAppended(it);
        }
        return;
    }
    if (type == WfType_NotifCond) {
        const auto it = m_objects.insert(m_objects.end(), ref);
        mvMarkPlace(object, WorkflowObject::Listed::Objects, it);
        mvNoteAppended(it);
        return;
    }
    if (type == WfType_State && static_cast<WorkflowObjectState *>(object)->mbIsArchived())
        mvAddArchivedState(static_cast<WorkflowObjectState *>(object));
    if (layerMap) {
        layerMap->emplace(object->miGetLayer(), ref);
        return;
    }
    // After the last object whose layer is lower or equal, walking from the
    // tail, so the list stays in ascending layer order and an object goes
    // after those of its layer.
    const int layer = object->miGetLayer();
    auto it = m_objects.end();
    bool found = false;
    // m_lastOfLayer maps each layer to its tail-most object. With layers 1, 1, 3 and a new object
    // of layer 2, upper_bound finds the entry for 3, the entry before it is the second 1, and the
    // place right after that is used. If no layer is lower or equal, the object goes to the head.
    if (m_layerOrdered) {
        // The same place, found through the tail-most object of each layer;
        // checked against its neighbours in case a layer changed meanwhile.
        auto last = m_lastOfLayer.upper_bound(layer);
        it = last == m_lastOfLayer.begin() ? m_objects.begin() : std::next(std::prev(last)->second);
        const bool prevOk = it == m_objects.begin() || (*std::prev(it))->miGetLayer() <= layer;
        const bool nextOk = it == m_objects.end() || (*it)->miGetLayer() > layer;
        found = prevOk && nextOk;
        // A failed check means the index no longer matches the list. It is dropped and insertions
        // walk the list from then on, until mvClear starts afresh.
        if (!found) {
            m_layerOrdered = false;
            m_lastOfLayer.clear();
        }
    }
    if (!found) {
        it = m_objects.end();
        // With layers 1, 3, 3 and a new layer 2, the walk passes both 3s, stops at the 1 and
        // inserts between them.
        while (it != m_objects.begin()) {
            auto prev = std::prev(it);
            if ((*prev)->miGetLayer() <= layer)
                break;
            it = prev;
        }
    }
    const auto inserted = m_objects.insert(it, ref);
    mvMarkPlace(object, WorkflowObject::Listed::Objects, inserted);
    if (m_layerOrdered)
        m_lastOfLayer[layer] = inserted;
}

// Keeps the layer index in step after an append at the tail. An equal or higher layer simply
// becomes the new last entry.
void WorkflowGraph::mvNoteAppended(WorkflowObjectList::iterator it)
{
    if (!m_layerOrdered)
        return;
    const int layer = (*it)->miGetLayer();
    if (!m_lastOfLayer.empty() && m_lastOfLayer.rbegin()->first > layer) {
        m_layerOrdered = false; // a condition appended behind higher layers
        m_lastOfLayer.clear();
        return;
    }
    m_lastOfLayer[layer] = it;
}

// Moves the object to the deleted list instead of releasing it, so undo steps can add it again.
// Unlisted objects are ignored.
void WorkflowGraph::mvRemoveObject(WorkflowObject *object)
{
    if (!mbIsListed(object))
        return;
    const auto it = object->m_listPlace;
    if (m_layerOrdered) {
        // If the object was the last of its layer, its predecessor takes over when it has the same
        // layer; otherwise the layer has no object left and its entry goes.
        auto last = m_lastOfLayer.find(object->miGetLayer());
        if (last != m_lastOfLayer.end() && last->second == it) {
            if (it != m_objects.begin() && (*std::prev(it))->miGetLayer() == object->miGetLayer())
                last->second = std::prev(it);
            else
                m_lastOfLayer.erase(last);
        }
    }
    // Splicing moves the node itself, so the iterator stays valid and now points into the deleted
    // list; only the mark needs changing.
    m_deleted.splice(m_deleted.end(), m_objects, it);
    mvMarkPlace(object, WorkflowObject::Listed::Deleted, it);
}

void WorkflowGraph::mvMarkPlace(WorkflowObject *object, WorkflowObject::Listed listed, WorkflowObjectList::iterator it)
{
    object->m_listedIn = this;
    object->m_listed = listed;
    object->m_listPlace = it;
}

// The mark is left alone when another graph has set it, as an object can meanwhile be listed
// there.
void WorkflowGraph::mvUnmark(WorkflowObject *object)
{
    if (object->m_listedIn != this)
        return;
    object->m_listedIn = nullptr;
    object->m_listed = WorkflowObject::Listed::No;
}

// Takes the object out of both lists for good, by way of the deleted list. The extra reference
// keeps it alive until the end of the call, even if the list held the last one.
void WorkflowGraph::mvForgetObject(WorkflowObject *object)
{
    RefPtr<WorkflowObject> keep(object);
    mvRemoveObject(object);
    if (!mbIsDeleted(object))
        return;
    const auto it = object->m_listPlace;
    mvUnmark(object);
    m_deleted.erase(it);
}

// Archived states are left out of the count, so asking for states gives the active ones.
int WorkflowGraph::mlCountObjects(int type) const
{
    return int(std::count_if(m_objects.begin(), m_objects.end(), [&](const RefPtr<WorkflowObject> &o) {
        if (o->meGetType() != type)
            return false;
        return type != WfType_State || !static_cast<WorkflowObjectState *>(o.get())->mbIsArchived();
    }));
}

// Ids are compared without their sign, so 5 and -5 name the same state. If several match, the last
// in the list wins; without a match the name is empty.
QString WorkflowGraph::moGetStateName(int id) const
{
    QString name;
    const int wanted = id < 0 ? -id : id;
    for (const RefPtr<WorkflowObject> &o : m_objects) {
        const int oid = o->miGetId() < 0 ? -o->miGetId() : o->miGetId();
        if (o->meGetType() == WfType_State && oid == wanted)
            name = o->moGetName();
    }
    return name;
}

WorkflowObjectState *WorkflowGraph::mpoGetState(int id) const
{
    // The map is only a shortcut: an entry counts if its state is still listed and still has this
    // id. Otherwise the object list is searched.
    auto it = m_stateMap.find(id);
    if (it != m_stateMap.end() && mbIsListed(it->second) && it->second->miGetId() == id)
        return it->second;
    // States enter the map when they are drawn; ids change with a save.
    for (const RefPtr<WorkflowObject> &o : m_objects)
        if (o->meGetType() == WfType_State && o->miGetId() == id)
            return static_cast<WorkflowObjectState *>(o.get());
    return nullptr;
}

void WorkflowGraph::mvSetStateMapEntry(int id, WorkflowObjectState *state)
{
    if (state)
        m_stateMap[id] = state;
}

// Cuts the links of all objects before making new ones, so that no object is linked to one that
// still holds old links. One index over the whole list serves every object.
void WorkflowGraph::mvRelinkObjects()
{
    for (const RefPtr<WorkflowObject> &o : m_objects)
        o->mvUnlink();
    const WfLinkIndex index(m_objects);
    for (const RefPtr<WorkflowObject> &o : m_objects)
        o->mvLinkIndexed(index);
}

// Only a workflow link depends on the database: it needs a non-empty list of workflows to point
// to.
bool WorkflowGraph::mbCanCreateObjectType(int type)
{
    if (type != WfType_Link)
        return true;
    const auto *others = mpoGetDatabase()->mpoGetWorkflows(m_workflowId, false);
    return others && !others->empty();
}

bool WorkflowGraph::mbCanUseDatabase() const { return mbArchiveSwitch() && m_vault; }

// Created on first use and replaced once the vault differs from the one it was made for. Callers
// should not keep the pointer, since mvClear or a change of vault ends its life.
WorkflowDatabase *WorkflowGraph::mpoGetDatabase()
{
    if (m_database && m_database->mpoGetVault() != m_vault.get())
        m_database.reset();
    if (!m_database)
        m_database = std::make_unique<WorkflowDatabase>(m_vault.get());
    return m_database.get();
}

void WorkflowGraph::mvSetVault(VaultInfo *vault) { m_vault = vault; }

void WorkflowGraph::mvAddArchivedState(WorkflowObjectState *state)
{
    if (std::find(m_archivedStates.begin(), m_archivedStates.end(), state) == m_archivedStates.end())
        m_archivedStates.push_back(state);
}

void WorkflowGraph::mvRemoveArchivedState(WorkflowObjectState *state) { m_archivedStates.remove(state); }

void WorkflowGraph::mvMoveToHead(WorkflowObject *object)
{
    if (mbIsListed(object)) {
        // A splice within one list keeps the stored iterator valid. The layer order may be broken,
        // though, so the index is given up.
        m_objects.splice(m_objects.begin(), m_objects, object->m_listPlace);
        m_layerOrdered = false;
        m_lastOfLayer.clear();
    }
}

void WorkflowGraph::mvMoveToTail(WorkflowObject *object)
{
    if (mbIsListed(object)) {
        m_objects.splice(m_objects.end(), m_objects, object->m_listPlace);
        m_layerOrdered = false;
        m_lastOfLayer.clear();
    }
}

// The union of all object rectangles, widened by 10 on each side: a single object at (20, 30, 60,
// 50) gives (10, 20, 70, 60). Without objects the result is a default rectangle with no margin.
hs::Rect WorkflowGraph::moGetBoundingRect() const
{
    if (m_objects.empty())
        return hs::Rect();
    hs::Rect r = m_objects.front()->mpoGetRect();
    for (const RefPtr<WorkflowObject> &o : m_objects) {
        const hs::Rect &x = o->mpoGetRect();
        r = hs::Rect(std::min(r.left, x.left), std::min(r.top, x.top), std::max(r.right, x.right),
                     std::max(r.bottom, x.bottom));
    }
    return hs::Rect(r.left - 10, r.top - 10, r.right + 10, r.bottom + 10);
}

void WorkflowGraph::mvGetConditionsOnState(int stateId, std::list<WorkflowObjectTransCond *> &list) const
{
    list.clear();
    for (const RefPtr<WorkflowObject> &o : m_childStateConditions) {
        auto *cond = static_cast<WorkflowObjectTransCond *>(o.get());
        if (cond->miGetComparison() == 108 || cond->moGetArgument().isEmpty())
            continue;
        // Leading digits only, as the argument is read as a decimal number.
        const QString &arg = cond->moGetArgument();
        // "12abc" reads as 12, while "abc" leaves an empty string, fails to convert and matches no
        // state.
        qsizetype n = 0;
        if (n < arg.size() && (arg[n] == QLatin1Char('-') || arg[n] == QLatin1Char('+')))
            ++n;
        while (n < arg.size() && arg[n].isDigit())
            ++n;
        bool ok = false;
        const int value = arg.left(n).toInt(&ok);
        if (ok && value == stateId)
            list.push_back(cond);
    }
}

hs::Rect WorkflowGraph::moGetObjectsRect(QPoint scrollExtent) const
{
    if (m_objects.empty())
        return hs::Rect();
    hs::Rect r = m_objects.front()->mpoGetRect();
    // An empty first rectangle would pin the left and top edges to its own position. Starting from
    // the scroll extent instead lets the first real object pull them in: with extent (800, 600)
    // and an object at (40, 50), they become 40 and 50.
    if (r.isEmpty()) {
        r.left = scrollExtent.x();
        r.top = scrollExtent.y();
    }
    for (auto it = std::next(m_objects.begin()); it != m_objects.end(); ++it) {
        const hs::Rect &x = (*it)->mpoGetRect();
        // Empty rectangles do not move the left and top edges, but their right and bottom still
        // count.
        if (!x.isEmpty()) {
            r.left = std::min(r.left, x.left);
            r.top = std::min(r.top, x.top);
        }
        r.right = std::max(r.right, x.right);
        r.bottom = std::max(r.bottom, x.bottom);
    }
    return r;
}

void WorkflowGraph::mvInvalidateObject(WorkflowObject *object)
{
    if (!object || !m_view)
        return;
    const hs::Rect r = object->mpoGetDrawRect();
    m_view->mvInvalidateDocRect(hs::Rect(r.left - 10, r.top - 10, r.right + 10, r.bottom + 10));
}

void WorkflowGraph::mvSelectInView(WorkflowObject *object)
{
    if (object && m_view)
        m_view->mvSelectObject(object);
}

void WorkflowGraph::mvSetModified(bool modified)
{
    m_modified = modified;
    if (m_view)
        m_view->mvSetDocumentModified(modified);
}

void WorkflowGraph::mvSetNameAndDescription(const QString &name, const QString &description)
{
    m_name = name;
    m_description = description;
}

// The setting is kept per vault and user, and a missing value is stored as 1. Toggling writes the
// new value before returning it; without a vault the pane stays hidden.
bool WorkflowGraph::mbShowArchivedStatePane(bool toggle)
{
    if (!m_vault)
        return false;
    const QString user = mpoGetDatabase()->moGetUserLoginOrFullName(int(m_vault->m_userId));
    const QString path = hs::productRootKey() + QStringLiteral("\\Vaults\\") + keyComponent(m_vault->m_vaultName)
        + QStringLiteral("\\Settings\\") + keyComponent(user);
    Registry key;
    if (!key.mbOpen(HKEY_CURRENT_USER, path, hs::kUserKeyAccess, true))
        return true; // no settings store: the pane shows
    DWORD value = 1;
    if (!key.mbGetDword(QStringLiteral("ShowArchivedStatePane"), value)) {
        value = 1;
        key.mbSetDword(QStringLiteral("ShowArchivedStatePane"), value);
    }
    if (toggle) {
        value = value ? 0 : 1;
        key.mbSetDword(QStringLiteral("ShowArchivedStatePane"), value);
    }
    return value != 0;
}

bool WorkflowGraph::mbCanDeleteState(int stateId)
{
    if (!m_vault)
        return false;
    SpMgr *mgr = m_vault->mpoGetSpMgr(0);
    SpWorkflow *sp = mgr ? mgr->mpoGetSp<SpWorkflow>() : nullptr;
    if (!sp)
        return false; // cannot ask: never delete blindly
    long reason = -1;
    const bool can = sp->mbCanDeleteState(stateId, reason);
    // A refusal without a positive reason code returns false with no message.
    if (can || reason <= 0)
        return can;
    QString text = ts(193, u"This State can not be deleted:") + QStringLiteral("\n\n") + ts(185, u"Reasons:")
        + QStringLiteral("\n");
    switch (reason) {
    case 1:
        text += ts(184, u"  . There are files that are or have been in this state");
        break;
    case 2:
        text += ts(182, u"  . The state is being used in following transition condition");
        break;
    case 3:
        text += ts(183, u"  . The state is being used in a Workflow Link");
        break;
    default:
        break;
    }
    alertpane::prompter().messageBox(text, MB_OK, ts(1, u"Workflow"));
    return false;
}

void WorkflowGraph::mvBeginUndoGroup() { m_openGroups.push_front(RefPtr<UndoStepGroup>(new UndoStepGroup)); }

// With a group open, the step goes to the innermost one and neither history changes. Otherwise it
// is a new edit: it goes on the undo history, and the redo steps are dropped because they no
// longer fit the document.
void WorkflowGraph::mvAddUndoStep(UndoStep *step)
{
    if (!step)
        return;
    RefPtr<UndoStep> ref(step);
    if (!m_openGroups.empty()) {
        m_openGroups.front()->mvAppend(step);
        return;
    }
    m_undoHistory.push_front(ref);
    m_redoHistory.clear();
    mvSetModified(true);
}

void WorkflowGraph::mvEndUndoGroup(bool keep)
{
    if (m_openGroups.empty())
        return;
    RefPtr<UndoStepGroup> group = m_openGroups.front();
    // Popped before the group is recorded, so that mvAddUndoStep puts it into the enclosing group
    // or the history, not into itself.
    m_openGroups.pop_front();
    if (keep && group->mbHasChanged()) {
        mvAddUndoStep(group.get());
        return;
    }
    if (!m_openGroups.empty())
        m_openGroups.front()->mbRemove(group.get());
}

// Open groups are discarded first. A fresh group then catches the steps recorded while undoing,
// and these become the redo step. It is closed without keeping, since recording it as a normal
// edit would put it on the undo history and clear the redo history.
bool WorkflowGraph::mbUndo(WorkflowView *view)
{
    mvEndAllUndoGroups();
    if (m_undoHistory.empty())
        return false;
    RefPtr<UndoStep> step = m_undoHistory.front();
    m_undoHistory.pop_front();
    mvBeginUndoGroup();
    // This reference keeps the group alive after mvEndUndoGroup takes it off the stack.
    RefPtr<UndoStepGroup> redo = m_openGroups.front();
    step->mvUndo(view);
    mvEndUndoGroup(false);
    if (!redo->moGetSteps().empty())
        m_redoHistory.push_front(RefPtr<UndoStep>(redo.get()));
    mvSetModified(true);
    return true;
}

bool WorkflowGraph::mbRedo(WorkflowView *view)
{
    mvEndAllUndoGroups();
    if (m_redoHistory.empty())
        return false;
    RefPtr<UndoStep> step = m_redoHistory.front();
    m_redoHistory.pop_front();
    mvBeginUndoGroup();
    RefPtr<UndoStepGroup> undo = m_openGroups.front();
    // A redo step holds the steps recorded during the undo, so undoing it carries out the original
    // edit again.
    step->mvUndo(view);
    mvEndUndoGroup(false);
    // Back on the history without dropping the other redo steps.
    if (!undo->moGetSteps().empty())
        m_undoHistory.push_front(RefPtr<UndoStep>(undo.get()));
    mvSetModified(true);
    return true;
}

void WorkflowGraph::mvEndAllUndoGroups()
{
    while (!m_openGroups.empty())
        mvEndUndoGroup(false);
}

// The condition may be held only by these lists, so a reference is kept until it has been
// unlinked. It is unlinked only if it was one of the workflow's own conditions.
void WorkflowGraph::mvDropWorkflowCondition(WorkflowObject *condition)
{
    RefPtr<WorkflowObject> keep(condition);
    m_childStateConditions.remove_if([&](const RefPtr<WorkflowObject> &c) { return c.get() == condition; });
    const std::size_t before = m_wfConditions.size();
    m_wfConditions.remove_if([&](const RefPtr<WorkflowObject> &c) { return c.get() == condition; });
    if (m_wfConditions.size() != before)
        condition->mvUnlink();
}

// Replaces the whole set: old conditions are unlinked and also leave the child-state list, where
// they would otherwise still be found.
void WorkflowGraph::mvSetWorkflowConditions(const std::vector<TransCond> &conditions)
{
    for (const RefPtr<WorkflowObject> &old : m_wfConditions) {
        m_childStateConditions.remove_if([&](const RefPtr<WorkflowObject> &c) { return c.get() == old.get(); });
        old->mvUnlink();
    }
    m_wfConditions.clear();
    for (TransCond c : conditions) {
        // This id makes mvAddObject put the condition among the workflow's own conditions rather
        // than the object list.
        c.ml1 = m_wfCondTransitionId;
        // An object-type condition without a comparison tests equality.
        if (c.mlKind == 5 && c.ml9 == 160)
            c.ml9 = 100;
        RefPtr<WorkflowObjectTransCond> cond(new WorkflowObjectTransCond(this));
        cond->mvFromTransCond(c);
        mvAddObject(cond.get());
    }
}
