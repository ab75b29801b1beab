#include "modules/workflow/editor/wfnodes.h"

#include "modules/workflow/editor/wfcommon.h"
#include "modules/workflow/editor/wfeditor.h"
#include "modules/workflow/editor/wfpropdlg.h"
#include "modules/workflow/model/wfcondition.h"
#include "modules/workflow/model/wfdatabase.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wflink.h"
#include "modules/workflow/model/wfrights.h"
#include "modules/workflow/model/wfroles.h"
#include "modules/workflow/model/wfselection.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"

#include "shared/adminbase/shellids.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/adminbase/vaultwindow.h"
#include "shared/infra/archive.h"
#include "shared/infra/errlog.h"
#include "shared/ui/waitcursor.h"
#include "shared/ui/wficonid.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/chroniclex/chroniclex.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sprecords.h"
#include "outside/querion/spworkflow.h"

#include "platform/com.h"
#include "platform/dynlib.h"
#include "platform/hresult_codes.h"
#include "platform/textlength.h"

#include <QDialog>
#include <QMenu>
#include <QPainter>
#include <QPen>
#include <QSet>

#include <algorithm>
#include <optional>

using wfed::text;

namespace {

bool g_reloadRequest = false;

// Right 2 of the vault: workflows.
constexpr std::uint32_t kRightWorkflows = 2;

QIcon workflowIcon() { return wfed::namedIcon(QStringLiteral("PNG_WORKFLOW")); }

void releaseAll(QList<WorkflowNode *> &list)
{
    const QList<WorkflowNode *> nodes = std::move(list);
    list.clear();
    for (WorkflowNode *n : nodes)
        n->mlRelease();
}

// What tells a link of an export item from the item's other links, read
// as the item holds it (the ids of a reading are its own): where it stands
// and where it leads.
QString linkKey(const WorkflowObjectLink &link)
{
    const hs::Rect &r = link.mpoGetRect();
    return QStringLiteral("%1,%2|%3|%4|%5")
        .arg(r.left)
        .arg(r.top)
        .arg(link.moGetWorkflowName(), link.moGetStateName(), link.moGetTargetIdentifier().toString());
}

// The transitions of the objects that lead into the link.
std::vector<WorkflowObjectTransition *> transitionsInto(const WorkflowObjectList &objects,
                                                        const WorkflowObjectLink *link)
{
    std::vector<WorkflowObjectTransition *> into;
    for (const RefPtr<WorkflowObject> &o : objects) {
        if (o->meGetType() == WfType_Transition
            && static_cast<WorkflowObjectTransition *>(o.get())->mpoGetDestination() == link)
            into.push_back(static_cast<WorkflowObjectTransition *>(o.get()));
    }
    return into;
}

// Binds the link to the target workflow's state of the link's state name,
// as the link dialog offers them (archived states are not): the link takes
// the ids and names of that workflow and state, and the transitions into it
// follow. False, leaving the link as it was, when the workflow has no such
// state.
bool bindLink(WorkflowObjectLink *link, const wfed::LinkTarget &target, WorkflowDatabase *database)
{
    const wf::NameMap *states = nullptr;
    try {
        states = database ? database->mpoGetWorkflowStates(int(target.id), false) : nullptr;
    } catch (const ComError &e) {
        alertpane::prompter().messageBox(text(114, QStringLiteral("Database access failure!")) + QStringLiteral("\n\n")
                                             + wfed::errorText(e.error()),
                                         MB_OK | MB_ICONERROR, text(1, QStringLiteral("Workflow")));
        return false;
    }
    const auto state = states ? states->find(link->moGetStateName()) : wf::NameMap::const_iterator();
    if (!states || state == states->end())
        return false;
    link->mvSetTargetWorkflowId(int(target.id));
    link->mvSetTargetIdentifier(target.identifier);
    link->mvSetWorkflowName(target.name);
    link->mvSetStateName(state->first);
    link->mvSetStateID(state->second); // the transitions into it follow
    return true;
}

// The line naming a link left out with the transitions into it; `target`
// is the workflow found without the link's state, null when none was;
// `archived` the archived workflow the link names, which takes no links.
QString leftOutLine(const WorkflowObjectLink *link, const wfed::LinkTarget *target, const QString &workflowName,
                    const std::vector<WorkflowObjectTransition *> &into, const wfed::LinkTarget *archived = nullptr)
{
    QStringList names;
    for (const WorkflowObjectTransition *t : into)
        names << QStringLiteral("'%1'").arg(t->moGetName());
    // A link that names its workflow by identifier looks for that
    // identifier alone: a workflow of the same name may well be there.
    const QString what = target ? text(0, QStringLiteral("The vault's workflow '%1' has no state '%2'"))
                                      .arg(target->name, link->moGetStateName())
        : archived
        ? text(0,
               QStringLiteral("The vault's workflow '%1' of the identifier %2 is archived (the workflow "
                              "'%3' of the file, with the state '%4')"))
              .arg(archived->name, archived->identifier.toString(), link->moGetWorkflowName(), link->moGetStateName())
        : !link->moGetTargetIdentifier().isNull()
        ? text(0,
               QStringLiteral("The vault has no workflow with the identifier %1 (the workflow '%2' of the file, "
                              "with the state '%3')"))
              .arg(link->moGetTargetIdentifier().toString(), link->moGetWorkflowName(), link->moGetStateName())
        : text(0, QStringLiteral("The vault has no workflow '%1' (with the state '%2')"))
              .arg(link->moGetWorkflowName(), link->moGetStateName());
    return names.isEmpty()
        ? text(0, QStringLiteral("%1: the workflow link to it of the workflow '%2' is left out."))
              .arg(what, workflowName)
        : text(0,
               QStringLiteral("%1: the workflow link to it of the workflow '%2' is left out, with the transitions "
                              "into it: %3."))
              .arg(what, workflowName, names.join(QStringLiteral(", ")));
}

// The line naming a condition on a user or group that the vault lacks,
// left out; `transition` is null for a workflow condition.
QString missingAgentLine(const WorkflowObjectTransCond *c, const QString *transition, const QString &workflowName)
{
    const QString what = c->miGetArgumentType() == 8
        ? text(0, QStringLiteral("The vault has no user named '%1'")).arg(c->moGetPendingName())
        : text(0, QStringLiteral("The vault has no group named '%1'")).arg(c->moGetPendingName());
    return !transition
        ? text(0, QStringLiteral("%1: the workflow condition on it of the workflow '%2' is left out."))
              .arg(what, workflowName)
        : text(0, QStringLiteral("%1: the condition on it of the transition '%2' of the workflow '%3' is left out."))
              .arg(what, *transition, workflowName);
}

// The line naming a workflow link of another workflow that led into a state
// of the workflow `imported` before that workflow was deleted, and that the
// import could not bind again, with the transitions into it.
QString unboundLinkLine(const SpWorkflow::UnboundLinkData &u, const QString &imported)
{
    QStringList names;
    for (const QString &t : u.moTransitions)
        names << QStringLiteral("'%1'").arg(t);
    const QString what =
        text(0,
             QStringLiteral("The vault cannot tell which state of the imported workflow '%1' the workflow link of the "
                            "workflow '%2' into the state '%3' of the deleted workflow '%4' leads into"))
            .arg(imported, u.moWorkflowName, u.moStateName, u.moTargetWorkflowName);
    const QString step =
        text(0, QStringLiteral("Open the workflow '%1' and choose the link's state in its Properties."))
            .arg(u.moWorkflowName);
    return names.isEmpty()
        ? text(0, QStringLiteral("%1: the link is left without a target. %2")).arg(what, step)
        : text(0, QStringLiteral("%1: the link is left without a target, as are the transitions into it: %2. %3"))
              .arg(what, names.join(QStringLiteral(", ")), step);
}

// The line naming a notification condition on a user or group that the
// vault lacks: it is kept, on none; `transition` is null for one that
// belongs to no transition.
QString noneAgentLine(const WorkflowObjectTransCond *c, const QString *transition, const QString &workflowName)
{
    const QString what = c->miGetArgumentType() == 8
        ? text(0, QStringLiteral("The vault has no user named '%1'")).arg(c->moGetPendingName())
        : text(0, QStringLiteral("The vault has no group named '%1'")).arg(c->moGetPendingName());
    return !transition || transition->isEmpty()
        ? text(0, QStringLiteral("%1: the notification condition on it of the workflow '%2' takes none."))
              .arg(what, workflowName)
        : text(0,
               QStringLiteral("%1: the notification condition on it of the transition '%2' of the workflow '%3' "
                              "takes none."))
              .arg(what, *transition, workflowName);
}

// The line naming a condition on a state that neither the file nor the
// vault holds, left out; `transition` is null for a workflow condition.
QString waitingStateLine(const WorkflowObjectTransCond *c, const QString *transition, const QString &workflowName)
{
    const WorkflowObjectTransCond::StateRef &ref = c->moGetStateRef();
    // A workflow condition belongs to no transition: it is named as the
    // workflow's.
    if (!transition) {
        if (ref.stateName.isEmpty()) {
            return text(0,
                        QStringLiteral("The file holds no state of the id %1: the workflow condition on it of the "
                                       "workflow '%2' is left out."))
                .arg(QString::number(ref.fileStateId), workflowName);
        }
        return text(0,
                    QStringLiteral("The vault has no state '%1' in a workflow '%2': the workflow condition on it of "
                                   "the workflow '%3' is left out."))
            .arg(ref.stateName, ref.workflowName, workflowName);
    }
    if (ref.stateName.isEmpty()) {
        // Named by an id alone, of a state the file does not hold.
        return text(0,
                    QStringLiteral("The file holds no state of the id %1: the condition on it of the transition '%2' "
                                   "of the workflow '%3' is left out."))
            .arg(QString::number(ref.fileStateId), *transition, workflowName);
    }
    return text(0,
                QStringLiteral("The vault has no state '%1' in a workflow '%2': the condition on it of the "
                               "transition '%3' of the workflow '%4' is left out."))
        .arg(ref.stateName, ref.workflowName, *transition, workflowName);
}

// The links of a workflow read from an export file lead to a state of
// another vault, named there by ids of that vault. The resolver says where
// each leads; by the vault, a link takes the ids (and names) of this vault's
// workflow of the link's identifier (without one, of its name) and of that
// workflow's state of the link's state name; the transitions into it
// follow. A link whose workflow or state this vault lacks is taken out with
// the transitions into it and what hangs on them, so nothing is stored
// under another vault's ids; the lines name them. A waiting link is taken
// out the same way, unnamed: `waiting` receives the line that would name it.
QStringList bindLinksToVault(WorkflowGraph *graph, VaultInfo *vault, const QString &workflowName,
                             const wfed::LinkResolver &resolver, std::map<QString, QString> *waiting)
{
    QStringList leftOut;
    std::vector<WorkflowObjectLink *> links;
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects()) {
        if (o->meGetType() == WfType_Link)
            links.push_back(static_cast<WorkflowObjectLink *>(o.get()));
    }
    if (links.empty())
        return leftOut;
    SpWorkflow *area = wfed::workflowArea(vault);
    AutoLst<SpWorkflowInfo> workflows;
    if (area)
        area->mhGetWorkflows(workflows); // a failure leaves every link unbound
    WorkflowDatabase database(area ? vault : nullptr);
    for (WorkflowObjectLink *link : links) {
        wfed::LinkTarget target;
        const wfed::LinkBinding binding = resolver ? resolver(*link, target) : wfed::LinkBinding::ByVault;
        bool found = binding == wfed::LinkBinding::Bound;
        std::optional<wfed::LinkTarget> archived;
        for (LstPos p = workflows.GetHeadPosition(); binding == wfed::LinkBinding::ByVault && p && !found;) {
            const SpWorkflowInfo *w = workflows.GetNext(p);
            if (!(link->moGetTargetIdentifier().isNull()
                      ? QString(w->moName).compare(link->moGetWorkflowName(), Qt::CaseInsensitive) == 0
                      : w->moGUID == link->moGetTargetIdentifier()))
                continue;
            // An archived workflow takes no links; the line says it is there.
            if (w->mlFlags & 1) {
                if (!archived)
                    archived = wfed::LinkTarget {long(w->mlID), w->moGUID, QString(w->moName)};
                continue;
            }
            target = wfed::LinkTarget {long(w->mlID), w->moGUID, QString(w->moName)};
            found = true;
        }
        const std::vector<WorkflowObjectTransition *> into = transitionsInto(graph->moGetObjects(), link);
        if (found && bindLink(link, target, &database))
            continue;
        if (binding == wfed::LinkBinding::Waiting) {
            if (waiting)
                (*waiting)[linkKey(*link)] = leftOutLine(link, nullptr, workflowName, into);
        } else {
            leftOut << leftOutLine(link, found ? &target : nullptr, workflowName, into,
                                   !found && archived ? &*archived : nullptr);
        }
        WorkflowObjectList gone;
        gone.push_back(RefPtr<WorkflowObject>(link));
        for (WorkflowObjectTransition *t : into) {
            gone.push_back(RefPtr<WorkflowObject>(t));
            t->mvCollectDependents(gone);
        }
        for (const RefPtr<WorkflowObject> &o : gone)
            graph->mvRemoveObject(o.get());
    }
    return leftOut;
}

// A transition of an export file into a state of another workflow is
// attached to the file's workflow link into that workflow's state of the
// name the transition gives; a file whose link names another state leaves
// it without an end, as does one whose source state the file's workflow
// lacks, or one that several links without a target could each take. Such
// a transition is taken out with what hangs on it, and a line names it. `fileLinks` are the file's links as read (those
// the binding took out, a link waiting for a later workflow of the file among them).
struct FileLink
{
    Guid identifier;
    QString workflowName, stateName;
};
std::vector<FileLink> fileLinksOf(WorkflowGraph *graph)
{
    std::vector<FileLink> out;
    for (const RefPtr<WorkflowObject> &l : graph->moGetObjects()) {
        if (l->meGetType() != WfType_Link)
            continue;
        const auto *link = static_cast<const WorkflowObjectLink *>(l.get());
        out.push_back(FileLink {link->moGetTargetIdentifier(), link->moGetWorkflowName(), link->moGetStateName()});
    }
    return out;
}

QStringList dropUnattachedTransitions(WorkflowGraph *graph, const QString &workflowName,
                                      const std::vector<FileLink> &fileLinks)
{
    QStringList leftOut;
    WorkflowObjectList gone;
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects()) {
        if (o->meGetType() != WfType_Transition)
            continue;
        auto *t = static_cast<WorkflowObjectTransition *>(o.get());
        QString workflow, source, state;
        Guid identifier;
        if (t->mpoGetDestination() || !t->mbExportTarget(workflow, source, state, identifier))
            continue;
        QStringList linked;
        int intoState = 0; // the file's links into that workflow's state of the transition's texts
        for (const FileLink &link : fileLinks) {
            const QString named = QStringLiteral("'%1'").arg(link.stateName);
            if (link.identifier == identifier
                || (link.identifier.isNull() && link.workflowName.compare(workflow, Qt::CaseInsensitive) == 0)) {
                if (link.stateName.compare(state, Qt::CaseInsensitive) == 0)
                    ++intoState;
                if (!linked.contains(named))
                    linked << named;
            }
        }
        if (intoState > 0) {
            // A link of the file leads there: what the transition lacks is
            // its source state, or one link among several without a state.
            bool fromState = false;
            for (const RefPtr<WorkflowObject> &x : graph->moGetObjects())
                fromState = fromState
                    || (x->meGetType() == WfType_State && x->moGetName().compare(source, Qt::CaseInsensitive) == 0);
            leftOut << (!fromState ? text(0,
                                          QStringLiteral("The transition '%1' of the workflow '%2' leaves the state "
                                                         "'%3', which the file's workflow does not hold: the "
                                                         "transition is left out."))
                                         .arg(t->moGetName(), workflowName, source)
                                   : text(0,
                                          QStringLiteral("The transition '%1' of the workflow '%2' leads into the "
                                                         "state '%3' of the workflow '%4', which %5 workflow links of "
                                                         "the file lead into without a target: the vault cannot tell "
                                                         "which of them it belongs to, and the transition is left "
                                                         "out."))
                                         .arg(t->moGetName(), workflowName, state, workflow)
                                         .arg(intoState));
            gone.push_back(o);
            t->mvCollectDependents(gone);
            continue;
        }
        leftOut
            << (linked.isEmpty()
                    ? text(0,
                           QStringLiteral("The transition '%1' of the workflow '%2' leads into the state '%3' of the "
                                          "workflow '%4', which no workflow link of the file leads into: it is left "
                                          "out."))
                          .arg(t->moGetName(), workflowName, state, workflow)
                    : text(0,
                           QStringLiteral("The transition '%1' of the workflow '%2' leads into the state '%3' of the "
                                          "workflow '%4', but the file's workflow link into that workflow leads "
                                          "into %5: the transition is left out."))
                          .arg(t->moGetName(), workflowName, state, workflow, linked.join(QStringLiteral(", "))));
        gone.push_back(o);
        t->mvCollectDependents(gone);
    }
    for (const RefPtr<WorkflowObject> &o : gone)
        graph->mvRemoveObject(o.get());
    return leftOut;
}

// Adds to the vault's workflow of that name the workflow links of its
// export data of the keys given, bound to their targets, with the
// transitions into them and what hangs on those: each transition leaves the
// stored state of the name of its source in the data. A link whose target
// lacks its state stays out; `leftOut` names it. `notes` names what was
// stored but needs a look (a notification condition that takes none).
HRESULT addLinksFromExport(VaultInfo *vault, const QString &workflow, const QByteArray &data,
                           const QList<ObjectFileDependency> &deps, const std::map<QString, wfed::LinkTarget> &links,
                           QStringList &leftOut, QStringList &notes)
{
    RefPtr<WorkflowGraph> graph(new WorkflowGraph);
    struct ClearOnExit
    {
        WorkflowGraph *graph;
        ~ClearOnExit() { graph->mvClear(); }
    } clear {graph.get()};
    HRESULT hr = graph->mhLoad(workflow, vault);
    if (FAILED(hr))
        return hr;
    // The data's objects, read as the import read them (ids of the file,
    // negated), held by the stored workflow's graph.
    hs::ArchiveReader reader(data);
    WorkflowObjectList read;
    hr = graph->mhSerializeObjects(reader, read, vault, true, &deps);
    if (FAILED(hr))
        return hr;
    struct UnlinkOnExit
    {
        WorkflowObjectList &objects;
        ~UnlinkOnExit()
        {
            for (const RefPtr<WorkflowObject> &o : objects)
                o->mvUnlink();
        }
    } unlink {read};
    for (const RefPtr<WorkflowObject> &o : read) {
        if (o->meGetType() == WfType_TransCond || o->meGetType() == WfType_NotifCond)
            static_cast<WorkflowObjectTransCond *>(o.get())->mbResolveStateRef(read, vault);
    }
    // The names of the data's states and roles by their ids, and the stored
    // workflow's states and roles by name.
    std::map<int, QString> readStates, readRoles;
    for (const RefPtr<WorkflowObject> &o : read) {
        if (o->meGetType() == WfType_State)
            readStates[o->miGetId()] = o->moGetName();
        else if (o->meGetType() == WfType_Role)
            readRoles[o->miGetId()] = static_cast<WorkflowObjectRole *>(o.get())->moGetRoleName();
    }
    auto storedId = [&](int type, const QString &name) {
        for (const RefPtr<WorkflowObject> &o : graph->moGetObjects()) {
            if (o->meGetType() != type)
                continue;
            const QString &n =
                type == WfType_Role ? static_cast<WorkflowObjectRole *>(o.get())->moGetRoleName() : o->moGetName();
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return o->miGetId();
        }
        return 0;
    };
    WorkflowObjectList added;
    for (const RefPtr<WorkflowObject> &o : read) {
        if (o->meGetType() != WfType_Link)
            continue;
        auto *link = static_cast<WorkflowObjectLink *>(o.get());
        const auto target = links.find(linkKey(*link));
        if (target == links.end())
            continue;
        const std::vector<WorkflowObjectTransition *> into = transitionsInto(read, link);
        if (!bindLink(link, target->second, graph->mpoGetDatabase())) {
            leftOut << leftOutLine(link, &target->second, workflow, into);
            continue;
        }
        added.push_back(o);
        for (WorkflowObjectTransition *t : into) {
            const WorkflowObjectStateBase *source = t->mpoGetSource();
            const int from = source ? storedId(WfType_State, source->moGetName()) : 0;
            if (from == 0)
                continue; // a transition from no state of the workflow is written by no import
            t->mvSetStateIds(from, link->miGetStateId());
            added.push_back(RefPtr<WorkflowObject>(t));
            t->mvCollectDependents(added);
        }
    }
    if (added.empty())
        return S_OK;
    // What hangs on the transitions names the data's states and roles by
    // their ids: it takes the stored ids of their names. One whose state or
    // role the stored workflow lacks stays out, and a line names it; so does
    // a condition on a user or group the vault lacks. A condition left out
    // leaves its transition's condition text too.
    // Each transition comes before what hangs on it.
    WorkflowObjectList kept;
    QString transition;
    WorkflowObjectTransition *current = nullptr;
    for (const RefPtr<WorkflowObject> &o : added) {
        if (o->meGetType() == WfType_Transition) {
            transition = o->moGetName();
            current = static_cast<WorkflowObjectTransition *>(o.get());
        }
        if (o->meGetType() == WfType_TransCond || o->meGetType() == WfType_NotifCond) {
            auto *c = static_cast<WorkflowObjectTransCond *>(o.get());
            QString negation;
            int id = 0;
            const bool ok = WorkflowObjectTransCond::gbParseStateId(c->moGetArgument(), negation, id);
            const auto state = readStates.find(id);
            if (c->mbArgumentIsStateId() && ok && id < 0 && state != readStates.end()) {
                const int stored = storedId(WfType_State, state->second);
                if (stored == 0) {
                    leftOut << text(0,
                                    QStringLiteral("The workflow '%1' has no state '%2': the condition on it of "
                                                   "the transition '%3' is left out."))
                                   .arg(workflow, state->second, transition);
                    if (current)
                        current->mvForgetDependent(c);
                    continue;
                }
                c->mvSetArgument(negation + QString::number(stored));
            }
            // A state neither the data nor the vault holds: named and left
            // out as the import of the workflow names them.
            if (c->mbWaitsForState()) {
                leftOut << waitingStateLine(c, &transition, workflow);
                if (current)
                    current->mvForgetDependent(c);
                continue;
            }
            if (!c->moGetPendingName().isEmpty() && c->miFindPendingName(vault) <= 1) {
                // A notification's condition takes none; any other leaves.
                if (o->meGetType() == WfType_NotifCond) {
                    notes << noneAgentLine(c, &transition, workflow);
                } else {
                    leftOut << missingAgentLine(c, &transition, workflow);
                    if (current)
                        current->mvForgetDependent(c);
                    continue;
                }
            }
        } else if (o->meGetType() == WfType_TrRoleInfo) {
            auto *r = static_cast<WorkflowObjectTrRoleInfo *>(o.get());
            const auto role = readRoles.find(r->miGetRoleId());
            if (role != readRoles.end()) {
                const int stored = storedId(WfType_Role, role->second);
                if (stored == 0) {
                    leftOut << text(0,
                                    QStringLiteral("The workflow '%1' has no role '%2': the role of the "
                                                   "transition '%3' is left out."))
                                   .arg(workflow, role->second, transition);
                    continue;
                }
                r->mvSetRoleId(stored);
            }
        }
        kept.push_back(o);
    }
    added = std::move(kept);
    for (const RefPtr<WorkflowObject> &o : added)
        graph->mvAddObject(o.get());
    graph->mvRelinkObjects();
    hr = graph->mhSaveToDatabase(workflow, vault, false, true);
    if (FAILED(hr))
        return hr;
    return hr == S_OK ? S_OK : E_VONK_CANCELLED_BY_USER;
}

} // namespace

namespace wfed {
void setReloadRequest(bool on) { g_reloadRequest = on; }
bool reloadRequested() { return g_reloadRequest; }
} // namespace wfed

// ---------------------------------------------------------------- WorkflowNode

namespace {
// The box naming the workflows an export of several leaves out because
// another program deleted them; nothing when there are none.
void tellNotExported(const QStringList &gone)
{
    if (gone.isEmpty())
        return;
    QStringList names;
    for (const QString &name : gone)
        names << QStringLiteral("'%1'").arg(name);
    wfed::messageBox(text(0,
                          QStringLiteral("These workflows are no longer in the vault (another program deleted them) "
                                         "and are not exported: %1."))
                         .arg(names.join(QStringLiteral(", "))),
                     MB_ICONWARNING);
}
} // namespace

WorkflowNode::WorkflowNode() = default;

WorkflowNode::~WorkflowNode() = default;

bool WorkflowNode::mbInit(int workflowId, const QString &name, VaultInfo *vault, WorkflowRootNode *root, int flags)
{
    m_workflowId = workflowId;
    m_name = name;
    m_vault = vault;
    m_root = root;
    m_flags = flags;
    return true;
}

QString WorkflowNode::moGetName(NameType type) const { return type == ntKey ? QString::number(m_workflowId) : m_name; }

WfIconID WorkflowNode::meGetIcon(IconType) { return WfIcon_Workflow; }

QIcon WorkflowNode::mhGetIcon(IconType) { return workflowIcon(); }

SysRightBit WorkflowNode::meGetSysPerm() { return SysRightBit(kRightWorkflows); }

AdminNode *WorkflowNode::mpoGetViewNode() { return mpoLoadDocNode(); }

bool WorkflowNode::mbHasOpenWindow() const { return !m_openView.isNull(); }

void WorkflowNode::mvSetOpenView(WorkflowEditor *view) { m_openView = view; }

WorkflowEditor *WorkflowNode::mpoGetOpenView() const { return m_openView.data(); }

WorkflowDocNode *WorkflowNode::mpoLoadDocNode()
{
    auto *doc = new WorkflowDocNode;
    doc->mlAddRef();
    const HRESULT hr = doc->mhLoadFrom(this);
    if (FAILED(hr)) {
        wfed::messageBox(wfed::format(text(16,
                                           QStringLiteral("Failed to load the workflow '%s' from the "
                                                          "database.\nCause: %s")),
                                      moGetName(ntTreeText), wfed::errorText(hr)),
                         MB_ICONERROR);
        doc->mlRelease();
        return nullptr;
    }
    return doc;
}

HRESULT WorkflowNode::mhExport(ExportFileDocument *doc)
{
    WorkflowDocNode *node = mpoLoadDocNode();
    if (!node)
        return E_VONK_DATABASE_ACCESS;
    const HRESULT hr = node->mpoGetGraph()->mhExport(doc);
    node->mlRelease();
    return hr;
}

bool WorkflowNode::mbShowProperties(QWidget *parent)
{
    WorkflowDocNode *doc = mpoLoadDocNode();
    if (!doc)
        return false;
    bool renamed = false;
    try {
        WorkflowGraph *graph = doc->mpoGetGraph();
        const long seen = graph->mlGetHistoryMark();
        WorkflowPropDlg dialog(graph, parent);
        if (alertpane::prompter().runModal(dialog) == QDialog::Accepted) {
            graph->mvSetNameAndDescription(graph->moGetName(), dialog.moGetDescription());
            const HRESULT hr = graph->mhSaveToDatabase(dialog.moGetName(), m_vault.get(), true, false);
            if (FAILED(hr))
                hs::com::throwComError(hr, QString());
            if (hr == S_OK) {
                renamed = dialog.moGetName() != m_name;
                m_name = dialog.moGetName();
                // An editor already open gets the saved name and description,
                // so that its next save keeps them.
                if (WorkflowEditor *view = m_openView.data()) {
                    view->mvRenameWorkflow(m_name, dialog.moGetDescription());
                    // The workflow's own conditions too.
                    std::vector<TransCond> conditions;
                    for (const RefPtr<WorkflowObject> &o : graph->moGetWorkflowConditions())
                        conditions.push_back(static_cast<WorkflowObjectTransCond *>(o.get())->moToTransCond());
                    if (WorkflowGraph *open = view->mpoGetGraph()) {
                        open->mvSetWorkflowConditions(conditions);
                        // The editor holds what this save wrote: its own
                        // save is no overwrite of it.
                        open->mvAcknowledgeStoredChanges(seen, graph->mlGetHistoryMark());
                    }
                }
            }
        }
    } catch (const ComError &e) {
        wfed::messageBox(
            wfed::format(text(38, QStringLiteral("Error accessing database.\n\n%s")), wfed::errorText(e.error())),
            MB_ICONERROR, parent);
    }
    doc->mlRelease();
    return renamed;
}

AdminNode::ContextMenuCmd WorkflowNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created)
{
    QMenu menu(parent);
    QAction *open = menu.addAction(text(2, QStringLiteral("Open")));
    open->setData(1);
    menu.setDefaultAction(open);
    menu.addAction(text(3, QStringLiteral("Export")))->setData(2);
    menu.addAction(text(14, QStringLiteral("Delete")))->setData(4);
    menu.addAction(mbIsArchived() ? text(195, QStringLiteral("Unarchive")) : text(194, QStringLiteral("Archive")))
        ->setData(5);
    menu.addSeparator();
    menu.addAction(text(52, QStringLiteral("Properties...")))->setData(3);
    QAction *chosen = menu.exec(at);
    if (!chosen)
        return cmcNone;
    return meOnCommand(parent, chosen->data().toInt(), created);
}

AdminNode::ContextMenuCmd WorkflowNode::meOnCommand(QWidget *parent, int command, AdminNode **created)
{
    switch (command) {
    case 1:
        if (created) {
            *created = mpoGetViewNode();
            return *created ? cmcOpened : cmcNone;
        }
        return cmcNone;
    case 2:
        return cmcExport;
    case 3:
        return mbShowProperties(parent) ? cmcRefreshParent : cmcNone;
    case 4: {
        const bool wasArchived = mbIsArchived();
        if (!mbDelete(parent))
            return cmcNone;
        return wasArchived ? cmcClosedRefreshGrandparent : cmcDeleted;
    }
    case 5: {
        const bool wasArchived = mbIsArchived();
        mbArchive(!wasArchived, parent);
        return wasArchived ? cmcRefreshGrandparent : cmcRefreshParent;
    }
    default:
        return cmcNone;
    }
}

bool WorkflowNode::mbDelete(QWidget *parent)
{
    SpWorkflow *area = wfed::workflowArea(m_vault.get());
    if (!m_vault || !wfed::spMgr(m_vault.get()))
        return false;
    QString question =
        wfed::format(text(53, QStringLiteral("Are you sure you want to delete the workflow '%s'?")), m_name);
    // Conditions of other workflows on its states go on naming them by id,
    // which no state then has: the question names them.
    std::vector<SpWorkflow::StateConditionData> conditions;
    if (area)
        area->mhGetConditionsOnStatesOf(m_workflowId, conditions);
    if (!conditions.empty()) {
        QStringList named;
        for (const SpWorkflow::StateConditionData &c : conditions)
            named << (c.moTransitionName.isEmpty()
                          ? text(0, QStringLiteral("the workflow condition of the workflow '%1' on the state '%2'"))
                                .arg(c.moWorkflowName, c.moStateName)
                          : text(0,
                                 QStringLiteral("the condition of the transition '%1' of the workflow '%2' on the "
                                                "state '%3'"))
                                .arg(c.moTransitionName, c.moWorkflowName, c.moStateName));
        question = text(0,
                        QStringLiteral("Conditions of other workflows name states of the workflow '%1': %2. Once it "
                                       "is deleted they name a state the vault no longer holds, even after the "
                                       "workflow is imported again; open those workflows and choose their states "
                                       "again."))
                       .arg(m_name, named.join(QStringLiteral("; ")))
            + QStringLiteral("\n\n") + question;
    }
    if (wfed::messageBox(question, MB_YESNO | MB_ICONQUESTION, parent) != IDYES)
        return false;
    if (!area)
        return false;
    HRESULT hr = S_OK;
    {
        WaitCursor wait;
        hr = area->mhDeleteWorkflow(m_workflowId, long(m_vault->m_userId));
    }
    if (FAILED(hr)) {
        wfed::messageBox(wfed::format(text(54, QStringLiteral("Failed to delete workflow '%s'.\n\n%s")), m_name,
                                      wfed::errorText(hr)),
                         MB_ICONERROR, parent);
        return false;
    }
    m_deleted = true;
    // The open editor goes without the save question: the shell closes the
    // views of this node on the command's result.
    if (WorkflowEditor *view = m_openView.data())
        view->mvSetDocumentModified(false);
    m_openView.clear();
    if (m_root) {
        mlAddRef();
        if (mbIsArchived())
            m_root->mvSetArchived(this, false);
        m_root->mvRemoveChild(this);
        mlRelease();
    }
    return true;
}

bool WorkflowNode::mbArchive(bool archive, QWidget *parent)
{
    if (mbIsArchived() == archive)
        return true;
    if (!m_vault || !wfed::spMgr(m_vault.get()))
        return false;
    const QString question = archive
        ? text(200, QStringLiteral("Are you sure you want to archive the workflow '%s'?"))
        : text(201, QStringLiteral("Are you sure you want to unarchive the workflow '%s'?"));
    if (wfed::messageBox(wfed::format(question, m_name), MB_YESNO | MB_ICONQUESTION, parent) != IDYES)
        return false;
    SpWorkflow *area = wfed::workflowArea(m_vault.get());
    if (!area)
        return false;
    HRESULT hr = S_OK;
    {
        WaitCursor wait;
        hr = area->mhArchiveWorkflow(m_workflowId, long(m_vault->m_userId), archive);
    }
    if (FAILED(hr)) {
        const QString failed = archive ? text(202, QStringLiteral("Failed to archive workflow '%s'.\n\n%s"))
                                       : text(203, QStringLiteral("Failed to unarchive workflow '%s'.\n\n%s"));
        wfed::messageBox(wfed::format(failed, m_name, wfed::errorText(hr)), MB_ICONERROR, parent);
        return false;
    }
    m_flags = archive ? (m_flags | 1) : (m_flags & ~1);
    if (m_root)
        m_root->mvSetArchived(this, archive);
    return true;
}

// ---------------------------------------------------------------- ArchivedWorkflowNode

ArchivedWorkflowNode::ArchivedWorkflowNode() : m_text(text(204, QStringLiteral("Archived Workflows"))) {}

ArchivedWorkflowNode::~ArchivedWorkflowNode() { releaseAll(m_children); }

void ArchivedWorkflowNode::mvRemoveChild(WorkflowNode *node)
{
    for (int i = int(m_children.size()) - 1; i >= 0; --i)
        if (m_children.at(i) == node) {
            m_children.removeAt(i);
            node->mlRelease();
        }
}

void ArchivedWorkflowNode::mvGetChildren(QList<AdminNode *> &out)
{
    for (WorkflowNode *child : std::as_const(m_children)) {
        if (child->mbIsDeleted())
            continue;
        child->mlAddRef();
        out.append(child);
    }
}

QString ArchivedWorkflowNode::moGetName(NameType type) const
{
    return type == ntKey ? QStringLiteral("ArchivedWorkflowRootNode") : m_text;
}

GUID ArchivedWorkflowNode::moGetClassID() const { return GUID::literal("{F8E2F192-7401-463D-83BE-FB20E998528E}"); }

WfIconID ArchivedWorkflowNode::meGetIcon(IconType) { return WfIcon_Workflow; }

QIcon ArchivedWorkflowNode::mhGetIcon(IconType)
{
    return wfed::namedIcon(QStringLiteral("PNG_WORKFLOW_STATE_ARCHIVE"));
}

AdminNode *ArchivedWorkflowNode::mpoGetViewNode()
{
    mlAddRef();
    return this;
}

SysRightBit ArchivedWorkflowNode::meGetSysPerm() { return SysRightBit(kRightWorkflows); }

AdminNode::ContextMenuCmd ArchivedWorkflowNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **)
{
    QMenu menu(parent);
    QAction *exportAction = menu.addAction(text(3, QStringLiteral("Export")));
    exportAction->setEnabled(mbExportEnabled());
    QAction *chosen = menu.exec(at);
    return chosen == exportAction ? cmcExport : cmcNone;
}

HRESULT ArchivedWorkflowNode::mhExport(ExportFileDocument *doc)
{
    // As the Workflows node's Export: what another program deleted is left
    // out, and named.
    QStringList gone;
    if (m_root)
        m_root->mbFollowVault(&gone);
    tellNotExported(gone);
    bool exported = false;
    for (WorkflowNode *child : std::as_const(m_children)) {
        const HRESULT hr = child->mhExport(doc);
        if (FAILED(hr))
            return hr;
        exported = true;
    }
    return exported || gone.isEmpty() ? S_OK : S_FALSE;
}

// ---------------------------------------------------------------- WorkflowRootNode

WorkflowRootNode::WorkflowRootNode(VaultInfo *vault) : m_name(text(4, QStringLiteral("Workflows")))
{
    // The archived-states switch is read once per process by the model.
    WorkflowGraph::mbArchiveSwitch();
    if (vault)
        mvFillChildren(vault);
}

WorkflowRootNode::~WorkflowRootNode() { mvReleaseChildren(); }

void WorkflowRootNode::mvReleaseChildren()
{
    releaseAll(m_children);
    if (m_archived) {
        m_archived->mlRelease();
        m_archived = nullptr;
    }
}

void WorkflowRootNode::mvFillChildren(VaultInfo *vault)
{
    mvReleaseChildren();
    m_vault = vault;
    SpWorkflow *area = wfed::workflowArea(vault);
    if (!area)
        return;
    AutoLst<SpWorkflowInfo> workflows;
    const HRESULT hr = area->mhGetWorkflows(workflows);
    if (FAILED(hr)) {
        wfed::messageBox(wfed::errorText(hr), MB_ICONERROR);
        return;
    }
    for (SpWorkflowInfo *info : workflows) {
        auto *node = new WorkflowNode;
        node->mlAddRef();
        node->mbInit(int(info->mlID), info->moName, vault, this, int(info->mlFlags));
        if (info->mlFlags & 1)
            mpoGetArchivedNode()->mvAddChild(node);
        else
            m_children.append(node);
    }
}

ArchivedWorkflowNode *WorkflowRootNode::mpoGetArchivedNode()
{
    if (!m_archived) {
        m_archived = new ArchivedWorkflowNode;
        m_archived->mlAddRef();
        m_archived->mbSetRootNode(this);
    }
    return m_archived;
}

void WorkflowRootNode::mvRemoveChild(WorkflowNode *node)
{
    for (int i = int(m_children.size()) - 1; i >= 0; --i)
        if (m_children.at(i) == node) {
            m_children.removeAt(i);
            node->mlRelease();
        }
}

void WorkflowRootNode::mvSetArchived(WorkflowNode *node, bool archived)
{
    node->mlAddRef();
    if (archived) {
        mpoGetArchivedNode()->mvAddChild(node);
        mvRemoveChild(node);
    } else {
        m_children.append(node);
        mpoGetArchivedNode()->mvRemoveChild(node);
    }
}

void WorkflowRootNode::mvDropDeletedChildren()
{
    if (wfed::reloadRequested() && m_vault) {
        mvFillChildren(m_vault.get());
        wfed::setReloadRequest(false);
    }
    for (int i = int(m_children.size()) - 1; i >= 0; --i)
        if (m_children.at(i)->mbIsDeleted())
            m_children.takeAt(i)->mlRelease();
}

bool WorkflowRootNode::mbFollowVault(QStringList *gone)
{
    SpWorkflow *area = m_vault ? wfed::workflowArea(m_vault.get()) : nullptr;
    if (!area)
        return false;
    AutoLst<SpWorkflowInfo> workflows;
    if (FAILED(area->mhGetWorkflows(workflows)))
        return false;
    QSet<int> listed, known;
    for (SpWorkflowInfo *info : workflows)
        listed.insert(int(info->mlID));
    const auto follow = [&](const QList<WorkflowNode *> &children, auto remove) {
        for (WorkflowNode *child : QList<WorkflowNode *>(children)) {
            known.insert(child->miGetWorkflowId());
            if (listed.contains(child->miGetWorkflowId()) || child->mbIsDeleted())
                continue;
            if (gone)
                *gone << child->moGetWorkflowName();
            remove(child);
        }
    };
    follow(m_children, [this](WorkflowNode *child) { mvRemoveChild(child); });
    if (m_archived)
        follow(m_archived->moChildren(), [this](WorkflowNode *child) { m_archived->mvRemoveChild(child); });
    for (SpWorkflowInfo *info : workflows) {
        if (known.contains(int(info->mlID)))
            continue;
        auto *node = new WorkflowNode;
        node->mlAddRef();
        node->mbInit(int(info->mlID), info->moName, m_vault.get(), this, int(info->mlFlags));
        if (info->mlFlags & 1)
            mpoGetArchivedNode()->mvAddChild(node);
        else
            m_children.append(node);
    }
    return true;
}

void WorkflowRootNode::mvGetChildren(QList<AdminNode *> &out)
{
    mvDropDeletedChildren();
    // Listed again (the vault's Refresh lists them anew): what another
    // program deleted or added shows as it is.
    mbFollowVault();
    for (WorkflowNode *child : std::as_const(m_children)) {
        child->mlAddRef();
        out.append(child);
    }
    ArchivedWorkflowNode *archived = mpoGetArchivedNode();
    if (archived->mbHasChildren()) {
        archived->mlAddRef();
        out.append(archived);
    }
}

bool WorkflowRootNode::mbHasChildren()
{
    if (m_children.isEmpty() && m_vault && !(m_archived && m_archived->mbHasChildren()))
        mvFillChildren(m_vault.get());
    return !m_children.isEmpty() || (m_archived && m_archived->mbHasChildren());
}

QString WorkflowRootNode::moGetName(NameType type) const
{
    return type == ntKey ? QStringLiteral("WorkflowRootNode") : m_name;
}

WfIconID WorkflowRootNode::meGetIcon(IconType) { return WfIcon_Workflow; }

QIcon WorkflowRootNode::mhGetIcon(IconType) { return workflowIcon(); }

SysRightBit WorkflowRootNode::meGetSysPerm() { return SysRightBit(kRightWorkflows); }

QList<WorkflowRootNode::MenuItem> WorkflowRootNode::moMenuItems()
{
    mvDropDeletedChildren();
    return {{3, text(72, QStringLiteral("New Workflow...")), true},
            {1, text(3, QStringLiteral("Export")), !m_children.isEmpty()},
            {2, text(18, QStringLiteral("History...")), true}};
}

AdminNode::ContextMenuCmd WorkflowRootNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created)
{
    QMenu menu(parent);
    for (const MenuItem &item : moMenuItems()) {
        QAction *action = menu.addAction(item.text);
        action->setData(item.command);
        action->setEnabled(item.enabled);
    }
    QAction *chosen = menu.exec(at);
    return chosen ? meOnCommand(parent, chosen->data().toInt(), created) : cmcNone;
}

AdminNode::ContextMenuCmd WorkflowRootNode::meOnCommand(QWidget *parent, int command, AdminNode **created)
{
    switch (command) {
    case 1:
        return m_children.isEmpty() ? cmcNone : cmcExport;
    case 2:
        mvShowHistory(parent);
        return cmcNone;
    case 3:
        mvNewWorkflow(parent, created);
        return cmcReload;
    default:
        return cmcNone;
    }
}

HRESULT WorkflowRootNode::mhExport(ExportFileDocument *doc)
{
    // A workflow another program deleted since the tree listed it is left
    // out, and named; the others are exported.
    QStringList gone;
    mbFollowVault(&gone);
    tellNotExported(gone);
    bool exported = false;
    for (WorkflowNode *child : std::as_const(m_children)) {
        if (child->mbIsDeleted())
            continue;
        const HRESULT hr = child->mhExport(doc);
        if (FAILED(hr))
            return hr;
        exported = true;
    }
    return exported || gone.isEmpty() ? S_OK : S_FALSE;
}

void WorkflowRootNode::mvNewWorkflow(QWidget *parent, AdminNode **created)
{
    if (created)
        *created = nullptr;
    if (!m_vault)
        return;
    RefPtr<WorkflowGraph> graph(new WorkflowGraph(m_vault.get()));
    HRESULT hr = S_OK;
    QString name;
    try {
        WorkflowPropDlg dialog(graph.get(), parent);
        if (alertpane::prompter().runModal(dialog) != QDialog::Accepted) {
            graph->mvClear();
            return;
        }
        name = dialog.moGetName();
        graph->mvSetNameAndDescription(QString(), dialog.moGetDescription());
        // The new workflow starts with one state, the initial one, on
        // which the administrator holds every right.
        RefPtr<WorkflowObjectState> state(new WorkflowObjectState(graph.get()));
        state->mvSetName(text(73, QStringLiteral("Initiated")));
        state->mvSetPosition(20, 20);
        graph->mvAddObject(state.get());
        state->mvGrantAllRights(2, true);
        state->mvMakeInitialState();
        hr = graph->mhSaveToDatabase(name, m_vault.get(), true, false);
    } catch (const ComError &e) {
        hr = e.error();
    }
    const int id = graph->miGetWorkflowId();
    graph->mvClear();
    if (FAILED(hr)) {
        wfed::messageBox(wfed::errorText(hr), MB_ICONERROR, parent);
        return;
    }
    if (hr != S_OK || id <= 0)
        return; // refused with its own message
    auto *node = new WorkflowNode;
    node->mlAddRef();
    node->mbInit(id, name, m_vault.get(), this, 0);
    m_children.append(node);
    if (created)
        *created = node->mpoGetViewNode();
}

void WorkflowRootNode::mvShowHistory(QWidget *parent)
{
    SpWorkflow *area = wfed::workflowArea(m_vault.get());
    if (!area)
        return;
    const QString title = text(120, QStringLiteral("Workflow History"));
    ChroniclexItem *items = nullptr;
    long count = 0;
    const HRESULT hr = area->mhGetWorkflowHistory(items, count);
    if (FAILED(hr)) {
        CoTaskMemFree(items);
        wfed::messageBox(wfed::errorText(hr), MB_ICONERROR, parent);
        return;
    }
    hs::DynLib library;
    if (library.load(wfed::installFolder() + QStringLiteral("Chroniclex.so"))) {
        if (auto dialog = library.resolveAs<PFN_gvChroniclexDlg>("gvChroniclexDlg"))
            dialog(title, items, count, text(1, QStringLiteral("Workflow")), nullptr, QString(), nullptr,
                   wfed::spMgr(m_vault.get(), 0), parent, long(m_vault->m_userId), QStringLiteral("HistoryWorkflows"));
    }
    CoTaskMemFree(items);
}

// ---------------------------------------------------------------- WorkflowDocNode

WorkflowDocNode::WorkflowDocNode() : m_graph(new WorkflowGraph) {}

WorkflowDocNode::~WorkflowDocNode()
{
    if (m_workflowNode) {
        if (!m_view)
            m_workflowNode->mvSetOpenView(nullptr);
        m_workflowNode->mlRelease();
    }
    if (m_view)
        m_view->mvDetachGraph();
    m_graph->mvClear();
}

HRESULT WorkflowDocNode::mhLoadFrom(WorkflowNode *node)
{
    node->mlAddRef();
    if (m_workflowNode)
        m_workflowNode->mlRelease();
    m_workflowNode = node;
    m_name = node->moGetWorkflowName();
    if (!node->mpoGetVault())
        return E_VONK_NOT_LOGGED_IN;
    // The editor's window belongs to the vault: a log-out closes it first,
    // asking about unsaved changes.
    mvSetVaultInfo(node->mpoGetVault());
    return m_graph->mhLoad(m_name, node->mpoGetVault());
}

HRESULT WorkflowDocNode::mhInitFromExport(const QString &name, const QByteArray &data, VaultInfo *vault,
                                          const QList<ObjectFileDependency> *deps)
{
    m_name = name;
    return m_graph->mhImport(name, data, vault, deps);
}

HRESULT WorkflowDocNode::mhImport(VaultInfo *vault, const wfed::LinkResolver &resolver,
                                  std::map<QString, QString> *waiting, QStringList *leftOut, QStringList *notes)
{
    mvMakeNameUnique(vault);
    // Role members the vault has no user or group for stay out of the save;
    // the import names them once it has written the workflow.
    QStringList missing, attention;
    for (const WorkflowObjectRoleMember *m : wf::goMembersNotInVault(m_graph.get())) {
        const WorkflowObjectRole *role = m->mpoGetRole();
        missing << (m->mbIsGroup() ? text(0,
                                          QStringLiteral("The vault has no group named '%1': it is not a member "
                                                         "of the role '%2' of the workflow '%3'."))
                                   : text(0,
                                          QStringLiteral("The vault has no user named '%1': it is not a member "
                                                         "of the role '%2' of the workflow '%3'.")))
                       .arg(m->moGetMemberName(), role ? role->moGetRoleName() : QString(), m_name);
    }
    // Conditions on a state of another workflow that this vault lacks stay
    // out of the save as well, each named.
    std::vector<std::pair<RefPtr<WorkflowObject>, WorkflowObjectTransition *>> leaving;
    auto noteWaiting = [&](const RefPtr<WorkflowObject> &o, bool workflowCondition) {
        if (o->meGetType() != WfType_TransCond && o->meGetType() != WfType_NotifCond)
            return;
        auto *c = static_cast<WorkflowObjectTransCond *>(o.get());
        // (A notification condition takes the look-up's "none" instead, and
        // a line names it.)
        const bool agentMissing = !c->moGetPendingName().isEmpty() && c->miFindPendingName(vault) <= 1;
        if (!c->mbWaitsForState() && !agentMissing)
            return;
        WorkflowObjectTransition *owner = c->mpoGetOwner();
        if (!owner) {
            for (const RefPtr<WorkflowObject> &t : m_graph->moGetObjects())
                if (t->meGetType() == WfType_Transition && t->miGetId() == c->miGetTransitionId())
                    owner = static_cast<WorkflowObjectTransition *>(t.get());
        }
        if (agentMissing && o->meGetType() == WfType_NotifCond) {
            const QString transition = owner ? owner->moGetName() : QString();
            attention << noneAgentLine(c, workflowCondition ? nullptr : &transition, m_name);
            if (!c->mbWaitsForState())
                return;
        } else if (agentMissing) {
            // A user or group the vault lacks (none of that login or name):
            // the condition leaves the workflow, so that no condition text
            // names it.
            const QString transition = owner ? owner->moGetName() : QString();
            missing << missingAgentLine(c, workflowCondition ? nullptr : &transition, m_name);
            leaving.emplace_back(RefPtr<WorkflowObject>(c), owner);
            return;
        }
        const QString transition = owner ? owner->moGetName() : QString();
        missing << waitingStateLine(c, workflowCondition ? nullptr : &transition, m_name);
    };
    // Links into workflows or states the vault lacks leave with the
    // transitions into them, as do links waiting for a workflow of the same
    // import; the others take the vault's ids.
    const std::vector<FileLink> fileLinks = fileLinksOf(m_graph.get());
    missing << bindLinksToVault(m_graph.get(), vault, m_name, resolver, waiting);
    missing << dropUnattachedTransitions(m_graph.get(), m_name, fileLinks);
    for (const RefPtr<WorkflowObject> &o : m_graph->moGetObjects())
        noteWaiting(o, false);
    for (const RefPtr<WorkflowObject> &o : m_graph->moGetWorkflowConditions())
        noteWaiting(o, true);
    for (const auto &[c, owner] : leaving) {
        if (owner)
            owner->mvForgetDependent(c.get());
        if (m_graph->mbIsListed(c.get()))
            m_graph->mvRemoveObject(c.get());
        else
            m_graph->mvDropWorkflowCondition(c.get());
    }
    // The ids the file gives the states, with their names: links that a
    // delete of this workflow left without a target find their state by
    // them once the workflow is stored.
    std::map<long, QString> fileStates;
    for (const RefPtr<WorkflowObject> &o : m_graph->moGetObjects()) {
        if (o->meGetType() == WfType_State && o->miGetId() < -1)
            fileStates.emplace(-long(o->miGetId()), o->moGetName());
    }
    // A workflow the save refuses (no initial state, an object that does
    // not validate) is not stored at all: S_FALSE.
    const HRESULT hr = m_graph->mhSaveToDatabase(m_name, vault, true, true);
    if (hr != S_OK)
        return hr;
    std::vector<SpWorkflow::UnboundLinkData> unbound;
    if (SpWorkflow *area = wfed::workflowArea(vault))
        area->mhReconnectExternalLinks(m_graph->miGetWorkflowId(), fileStates, unbound);
    for (const SpWorkflow::UnboundLinkData &u : unbound)
        attention << unboundLinkLine(u, m_name);
    // Conditions of other workflows that still name a state of the id the
    // file gives one of its states: a state of a deleted workflow, perhaps
    // this one, which they kept no name of to tell.
    std::vector<SpWorkflow::StateConditionData> stale;
    if (SpWorkflow *area = wfed::workflowArea(vault); area && !fileStates.empty())
        area->mhGetConditionsOnGoneStates(fileStates, stale);
    for (const SpWorkflow::StateConditionData &c : stale) {
        const QString whose = c.moTransitionName.isEmpty()
            ? text(0, QStringLiteral("The workflow condition of the workflow '%1'")).arg(c.moWorkflowName)
            : text(0, QStringLiteral("The condition of the transition '%1' of the workflow '%2'"))
                  .arg(c.moTransitionName, c.moWorkflowName);
        attention << text(0,
                          QStringLiteral("%1 names the state of the id %2, which the vault no longer holds; the file "
                                         "gave that id to the state '%3' of the imported workflow '%4', but the vault "
                                         "cannot tell whether it is that state. Open the workflow '%5' and choose the "
                                         "state in the condition."))
                         .arg(whose, QString::number(c.mlStateId), c.moStateName, m_name, c.moWorkflowName);
    }
    if (leftOut) {
        *leftOut << missing;
        *(notes ? notes : leftOut) << attention;
    } else if (!missing.isEmpty() || !attention.isEmpty()) {
        alertpane::prompter().messageBox((missing + attention).join(QLatin1Char('\n')), MB_OK | MB_ICONWARNING,
                                         text(1, QStringLiteral("Workflow")));
    }
    return S_OK;
}

void WorkflowDocNode::mvMakeNameUnique(VaultInfo *vault)
{
    auto logFailure = [](HRESULT hr) {
        gErrLog().mbAddEntry(text(114, QStringLiteral("Database access failure")), hr,
                             QStringLiteral("WorkflowDocNode::mvMakeNameUnique"));
    };
    SpWorkflow *area = wfed::workflowArea(vault);
    if (!area)
        return logFailure(E_VONK_DATABASE_ACCESS);
    AutoLst<SpWorkflowInfo> workflows;
    if (const HRESULT hr = area->mhGetWorkflows(workflows); FAILED(hr))
        return logFailure(hr);
    QString base = m_name.isEmpty() ? text(70, QStringLiteral("New Workflow")) : m_name;
    QString candidate = base;
    base = hs::leftCharacters(base, 245);
    for (int n = 2;; ++n) {
        bool taken = false;
        for (LstPos p = workflows.GetHeadPosition(); p && !taken;)
            taken = QString(workflows.GetNext(p)->moName).compare(candidate, Qt::CaseInsensitive) == 0;
        if (!taken)
            break;
        candidate = QStringLiteral("%1 (%2)").arg(base).arg(n);
    }
    m_name = candidate;
    // A workflow whose identifier the vault holds already is a copy: it gets
    // an identifier of its own, so links into the original keep finding the
    // original.
    const Guid &identifier = m_graph->moGetIdentifier();
    for (LstPos p = workflows.GetHeadPosition(); p && !identifier.isNull();) {
        if (workflows.GetNext(p)->moGUID == identifier)
            m_graph->mvSetIdentifier(Guid::null());
    }
}

void WorkflowDocNode::mvSetExportDocument(ExportFileDocument *doc)
{
    AdminNodeImp::mvSetExportDocument(doc);
    m_graph->mvSetExportFile(doc);
}

bool WorkflowDocNode::mbIsSameNode(AdminNode *other)
{
    // The title names the vault by its name only: the same workflow of a
    // vault of that name on another archive server has a window of its own.
    if (vaultwindow::isSameNodeOfVault(*this, other))
        return true;
    // The shell asks with the tree's workflow node to find its open editor.
    return other && m_workflowNode && other == m_workflowNode;
}

QWidget *WorkflowDocNode::mhCreateWindow(QWidget &parent, int cx, int cy, QObject &doc)
{
    auto *view = new WorkflowEditor(&parent);
    view->resize(cx, cy);
    view->mvSetDocument(&doc);
    view->mbSetGraph(m_graph.get());
    view->OnInitialUpdate();
    m_view = view;
    if (m_workflowNode)
        m_workflowNode->mvSetOpenView(view);
    // A workflow this editor cannot save says so when it opens.
    if (m_graph->mbIsReadOnly())
        wfed::messageBox(m_graph->moGetReadOnlyReason(), MB_ICONINFORMATION, &parent);
    return view;
}

QString WorkflowDocNode::moGetName(NameType type) const
{
    if (type == ntKey)
        return m_name;
    const QString workflow = text(1, QStringLiteral("Workflow"));
    // The title tells when the workflow opened read-only.
    const QString readOnly =
        m_graph->mbIsReadOnly() ? QStringLiteral(" ") + text(0, QStringLiteral("(read-only)")) : QString();
    if (m_workflowNode) {
        VaultInfo *vault = m_workflowNode->mpoGetVault();
        return QStringLiteral("%1 - %2 : %3")
                   .arg(workflow, vault ? vault->m_vaultName : QString(), m_workflowNode->moGetName(ntFullName))
            + readOnly;
    }
    return QStringLiteral("%1 : %2").arg(workflow, m_name) + readOnly;
}

WorkflowEditor *WorkflowDocNode::mpoGetView() const { return m_view.data(); }

WfIconID WorkflowDocNode::meGetIcon(IconType) { return WfIcon_Workflow; }

QIcon WorkflowDocNode::mhGetIcon(IconType) { return workflowIcon(); }

AdminNode *WorkflowDocNode::mpoGetViewNode()
{
    mlAddRef();
    return this;
}

SysRightBit WorkflowDocNode::meGetSysPerm() { return SysRightBit(0); }

void WorkflowDocNode::mvSetVaultInfo(VaultInfo *info) { AdminNodeImp::mvSetVaultInfo(info); }

namespace {

struct ToolbarButton
{
    std::uint32_t command;
    std::uint32_t nameId;
    const char16_t *name;
    std::uint32_t tipId;
    const char16_t *tip;
    const char *icon; // a picture of the icon library, else a theme icon
    const char *theme;
};

const ToolbarButton kButtons[] = {
    {1, 108, u"New State", 111, u"Creates a new state in the active workflow.", "PNG_DELAYEDSTATE", nullptr},
    {2, 109, u"New Transition", 112, u"Creates a new transition in the active workflow.", nullptr, "go-next"},
    {3, 135, u"New Workflow Link", 136, u"Creates a new link to a state in another workflow.", "PNG_WORKFLOW_LINK",
     nullptr},
    {4, 171, u"Zoom to Area", 175, u"Zoom to an arbitrary rectangular area that the user selects", nullptr, "zoom-in"},
    {5, 172, u"Zoom In\\Out", 176, u"command where the user holds down the left mouse button and drags up/down to zoom",
     nullptr, "zoom-original"},
    {6, 173, u"Zoom to Fit (F)", 177, u"Zoom extents to show the entire graph", nullptr, "zoom-fit-best"},
    {7, 174, u"Actual Size (Ctrl+0)", 178, u"Normal zoom to display the graph in the standard (100%) size", nullptr,
     "zoom-original"},
    {8, 196, u"Show Workflow State Archive", 197,
     u"Archive a workflow state that is no longer connected with transitions.", "PNG_WORKFLOW_STATE_ARCHIVE", nullptr},
};

// The picture of a zoom command (4 to 7) when neither the icon library nor
// the desktop's icon theme has one: a magnifying glass with a mark of the
// command in its lens (a frame for an area, a plus for in and out, corners
// for fit, a dot for actual size), so that no toolbar button stays blank.
void paintZoomPicture(QPainter &p, const QRectF &box, std::uint32_t command)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = box.width();
    const QRectF lens(box.left() + s * 0.08, box.top() + s * 0.08, s * 0.58, s * 0.58);
    p.setPen(QPen(QColor(40, 40, 40), std::max(1.0, s / 12)));
    p.setBrush(QColor(220, 235, 250));
    p.drawEllipse(lens);
    p.setPen(QPen(QColor(110, 70, 30), std::max(2.0, s / 7), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(box.left() + s * 0.6, box.top() + s * 0.6), QPointF(box.left() + s * 0.9, box.top() + s * 0.9));
    const QPointF c = lens.center();
    const qreal r = s * 0.14;
    p.setPen(QPen(QColor(20, 20, 20), std::max(1.0, s / 14)));
    p.setBrush(Qt::NoBrush);
    switch (command) {
    case 4:
        p.drawRect(QRectF(c.x() - r, c.y() - r * 0.75, 2 * r, 1.5 * r));
        break;
    case 5:
        p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
        p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
        break;
    case 6:
        for (int dx : {-1, 1}) {
            for (int dy : {-1, 1}) {
                const QPointF corner(c.x() + dx * r, c.y() + dy * r);
                p.drawLine(corner, QPointF(corner.x() - dx * r * 0.6, corner.y()));
                p.drawLine(corner, QPointF(corner.x(), corner.y() - dy * r * 0.6));
            }
        }
        break;
    default:
        p.setBrush(QColor(20, 20, 20));
        p.drawEllipse(c, r * 0.45, r * 0.45);
        break;
    }
    p.restore();
}

} // namespace

QPixmap WorkflowDocNode::mhGetToolbar(ToolbarDesc &toolbar)
{
    const wfed::ToolbarStrip strip = wfed::toolbarStripFor(wfed::smallIconWidth());
    const int size = strip.buttonSize;
    const int count = m_graph->mbCanUseDatabase() ? 8 : 7;
    // The strip always holds the eight pictures; the shell takes as many as
    // there are commands.
    QPixmap pixmap(size * 8, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    for (int i = 0; i < 8; ++i) {
        const ToolbarButton &b = kButtons[i];
        QIcon icon = b.icon ? wfed::namedIcon(QString::fromLatin1(b.icon)) : QIcon();
        if (icon.isNull() && b.theme)
            icon = QIcon::fromTheme(QString::fromLatin1(b.theme));
        if (!icon.isNull())
            icon.paint(&painter, QRect(i * size, 0, size, size));
        else if (b.command >= 4 && b.command <= 7)
            paintZoomPicture(painter, QRectF(i * size, 0, size, size), b.command);
    }
    painter.end();
    for (int i = 0; i < count; ++i) {
        const ToolbarButton &b = kButtons[i];
        toolbar.commands.append(b.command);
        toolbar.tips.append(text(b.nameId, QString::fromUtf16(b.name)));
        toolbar.descriptions.append(text(b.tipId, QString::fromUtf16(b.tip)));
    }
    toolbar.strip = pixmap;
    return pixmap;
}

void WorkflowDocNode::mvOnToolbarCmd(QWidget *, int command)
{
    if (!m_view)
        return;
    mlAddRef();
    m_view->mvOnToolbarCmd(command);
    mlRelease();
}

int WorkflowDocNode::miGetToolbarCmdState(int command, QWidget *)
{
    if (command != 3)
        return 1;
    if (!m_graph || !m_graph->mpoGetVault())
        return 0;
    try {
        // A read-only workflow takes no new objects it could not save.
        if (m_graph->mbIsReadOnly())
            return 0;
        const auto *list = m_graph->mpoGetDatabase()->mpoGetWorkflows(m_graph->miGetWorkflowId(), false);
        return list && !list->empty() ? 1 : 0;
    } catch (const ComError &) {
        return 0;
    }
}

bool WorkflowDocNode::mbIsStdCmdEnabled(StdCmd cmd)
{
    if (!m_view)
        return false;
    switch (cmd) {
    case scSave:
        return m_graph->mbIsModified() && !m_graph->mbIsReadOnly();
    case scCopy:
    case scCut:
        return m_view->mpoGetSelection() && m_view->mpoGetSelection()->miGetCount() >= 1;
    case scPaste:
        return m_view->mbCanPaste();
    case scUndo:
        return m_graph->mbCanUndo();
    case scRedo:
        return m_graph->mbCanRedo();
    case scPrint:
    case scDeactivate:
    case scActivate:
        return true;
    default:
        return false;
    }
}

AdminNode::ContextMenuCmd WorkflowDocNode::meOnStdCmd(StdCmd cmd, QWidget *)
{
    if (!m_view)
        return cmcNone;
    mlAddRef();
    ContextMenuCmd result = cmcNone;
    switch (cmd) {
    case scSave:
        // A save that failed or was refused keeps the window open.
        if (!m_view->mbSaveWorkflow())
            result = cmcSaveFailed;
        break;
    case scCopy:
        m_view->mvCopyToClipboard(false);
        break;
    case scCut:
        m_view->mvCopyToClipboard(true);
        break;
    case scPaste:
        m_view->mvPasteFromClipboard(nullptr);
        break;
    case scUndo:
        m_view->mbUndo();
        break;
    case scRedo:
        m_view->mbRedo();
        break;
    case scDeactivate:
        m_view->mvCancelPick();
        break;
    case scActivate:
        m_view->mvShowArchivePane(false);
        break;
    default:
        break;
    }
    mlRelease();
    return result;
}

int WorkflowDocNode::miOnPrint(int stage, PrintInfo *info, QPainter *painter)
{
    if (!m_view)
        return 1;
    switch (stage) {
    case psBeforeDialog:
    case psAfterDialog:
        if (info)
            info->maxPage = 1;
        return 0;
    case psPrintPage:
        if (painter && info) {
            m_view->mvPrint(*painter, info->pageRect);
            info->continuePrinting = false;
        }
        return 0;
    case psEnd:
        return 0;
    default:
        return 1;
    }
}

// ---------------------------------------------------------------- WorkflowItemType

void WorkflowItemType::mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds) { kinds.append(kKind); }

QString WorkflowItemType::moGetName(ObjectFileItemTypeID) { return text(1, QStringLiteral("Workflow")); }

QIcon WorkflowItemType::mhGetIcon(ObjectFileItemTypeID) { return workflowIcon(); }

QString WorkflowItemType::moGetPluralName(ObjectFileItemTypeID) { return text(4, QStringLiteral("Workflows")); }

QIcon WorkflowItemType::mhGetFolderIcon(ObjectFileItemTypeID) { return workflowIcon(); }

HRESULT WorkflowItemType::mhCanImport(ObjectFileItem *, VaultInfo *vault)
{
    return vault && vault->mbHasRight(kRightWorkflows) ? S_OK : E_VONK_PERMISSION_DENIED;
}

HRESULT WorkflowItemType::mhCreateNode(ObjectFileItem *item, ObjectFile *, VaultInfo *vault, AdminNode **node)
{
    if (node)
        *node = nullptr;
    if (!item || item->m_kind != kKind)
        return E_INVALIDARG;
    auto *doc = new WorkflowDocNode;
    doc->mlAddRef();
    const HRESULT hr = doc->mhInitFromExport(item->m_name, item->m_data, vault, &item->m_dependencies);
    if (FAILED(hr) || !node) {
        doc->mlRelease();
        return FAILED(hr) ? hr : S_OK;
    }
    *node = doc;
    return S_OK;
}

HRESULT WorkflowItemType::mhImport(ObjectFileItem *item, VaultInfo *vault)
{
    if (FAILED(mhCanImport(item, vault)))
        return E_VONK_PERMISSION_DENIED;
    AdminNode *node = nullptr;
    HRESULT hr = mhCreateNode(item, nullptr, vault, &node);
    if (FAILED(hr))
        return hr;
    auto *doc = static_cast<WorkflowDocNode *>(node);
    // A link into a workflow of the file the import walks means that
    // workflow as this import stores it: it binds to it once it is stored
    // (until then it waits); other links go by the vault.
    wfed::LinkResolver resolver;
    std::map<QString, std::size_t> awaited;
    if (m_importFile) {
        mvListFileWorkflows();
        resolver = [this, &awaited](const WorkflowObjectLink &link, wfed::LinkTarget &target) {
            const int at = miFileWorkflowOf(link);
            if (at < 0)
                return wfed::LinkBinding::ByVault;
            if (m_fileWorkflows[std::size_t(at)].stored) {
                target = m_fileWorkflows[std::size_t(at)].target;
                return wfed::LinkBinding::Bound;
            }
            awaited[linkKey(link)] = std::size_t(at);
            return wfed::LinkBinding::Waiting;
        };
    }
    std::map<QString, QString> waiting;
    // In an import walk the report names what stays out.
    QStringList leftOut, notes;
    hr = doc->mhImport(vault, resolver, &waiting, m_importFile ? &leftOut : nullptr, m_importFile ? &notes : nullptr);
    if (hr == S_FALSE) {
        // Refused before anything was written: the walk's report names it
        // and goes on; outside a walk it is a stop, as before.
        const QString refusal = doc->mpoGetGraph()->moGetSaveRefusal();
        node->mlRelease();
        if (!m_importFile)
            return E_VONK_CANCELLED_BY_USER;
        item->m_refusal = refusal.isEmpty() ? text(0, QStringLiteral("The workflow could not be saved.")) : refusal;
        return S_OK;
    }
    item->m_leftOut << leftOut;
    item->m_notes << notes;
    // The import's report names a workflow stored under a new name.
    if (SUCCEEDED(hr) && doc->moGetWorkflowName() != item->m_name)
        item->m_importedAs = doc->moGetWorkflowName();
    if (SUCCEEDED(hr) && m_importFile) {
        WorkflowGraph *graph = doc->mpoGetGraph();
        for (FileWorkflow &w : m_fileWorkflows) {
            if (w.item != item)
                continue;
            w.stored = true;
            w.target =
                wfed::LinkTarget {long(graph->miGetWorkflowId()), graph->moGetIdentifier(), doc->moGetWorkflowName()};
        }
        if (!waiting.empty()) {
            WaitingLinks entry {RefPtr<ObjectFileItem>(item), doc->moGetWorkflowName(), item->m_data, {}};
            for (const auto &[id, line] : waiting)
                entry.links[id] = {awaited[id], line};
            m_waiting.push_back(std::move(entry));
        }
        mvAddWaitingLinks(vault); // what fails there is reported, not this item's result
    }
    node->mlRelease();
    // The Workflows nodes read their lists again at their next listing.
    wfed::setReloadRequest(true);
    return hr;
}

void WorkflowItemType::mvSetImportFile(ObjectFile *file)
{
    // Links still waiting when the walk ends (it stopped before their
    // workflows, or refused them) stay out of their workflows: the walk's
    // report names them with their workflow's item.
    for (const WaitingLinks &w : m_waiting) {
        for (const auto &link : w.links)
            w.item->m_leftOut << link.second.second;
    }
    m_waiting.clear();
    m_fileWorkflows.clear();
    m_listed = false;
    m_importFile = file;
}

void WorkflowItemType::mvListFileWorkflows()
{
    if (m_listed || !m_importFile)
        return;
    m_listed = true;
    for (std::intptr_t p = m_importFile->moGetFirstPosition(kKind); p;) {
        ObjectFileItem *item = m_importFile->mpoGetNextItem(p);
        if (!item)
            continue;
        // The identifier the workflow's data carries.
        RefPtr<WorkflowGraph> graph(new WorkflowGraph);
        Guid identifier;
        if (SUCCEEDED(graph->mhImport(item->m_name, item->m_data, nullptr)))
            identifier = graph->moGetIdentifier();
        graph->mvClear();
        m_fileWorkflows.push_back(FileWorkflow {item, item->m_name, identifier, false, {}});
    }
}

int WorkflowItemType::miFileWorkflowOf(const WorkflowObjectLink &link) const
{
    for (std::size_t i = 0; i < m_fileWorkflows.size(); ++i) {
        const FileWorkflow &w = m_fileWorkflows[i];
        if (link.moGetTargetIdentifier().isNull() ? w.name.compare(link.moGetWorkflowName(), Qt::CaseInsensitive) == 0
                                                  : w.identifier == link.moGetTargetIdentifier())
            return int(i);
    }
    return -1;
}

void WorkflowItemType::mvAddWaitingLinks(VaultInfo *vault)
{
    for (auto w = m_waiting.begin(); w != m_waiting.end();) {
        std::map<QString, wfed::LinkTarget> ready;
        QStringList readyLines;
        for (auto link = w->links.begin(); link != w->links.end();) {
            const FileWorkflow &target = m_fileWorkflows[link->second.first];
            if (target.stored) {
                ready[link->first] = target.target;
                readyLines << link->second.second;
                link = w->links.erase(link);
            } else {
                ++link;
            }
        }
        if (!ready.empty()) {
            QStringList leftOut, notes;
            // A failure leaves the stored workflow as it was: its links stay
            // out, and the lines name them with the error.
            const HRESULT hr =
                addLinksFromExport(vault, w->workflow, w->data, w->item->m_dependencies, ready, leftOut, notes);
            if (FAILED(hr)) {
                leftOut = QStringList {wfed::errorText(hr)} + readyLines;
                notes.clear();
            }
            w->item->m_leftOut << leftOut;
            w->item->m_notes << notes;
        }
        w = w->links.empty() ? m_waiting.erase(w) : std::next(w);
    }
}
