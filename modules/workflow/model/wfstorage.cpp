// Loading a workflow from its vault and saving it back in one transaction,
// and the data block that carries a workflow in export files and selected
// objects on the clipboard.

#include "modules/workflow/model/wfarchive.h"
#include "modules/workflow/model/wfdatabase.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfleaves.h"
#include "modules/workflow/model/wflink.h"
#include "modules/workflow/model/wflinkindex.h"
#include "modules/workflow/model/wfnode.h"
#include "modules/workflow/model/wfrights.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftext.h"
#include "modules/workflow/model/wftransition.h"
#include "modules/workflow/model/wfview.h"

#include "shared/adminbase/objectfile.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/archive.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spworkflow.h"
#include "outside/wordhall/wordhall.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"
#include "platform/textlength.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace {

// The kinds whose records and archive form this editor reads and writes.
bool isStoredKind(int type)
{
    switch (type) {
    case WfType_State:
    case WfType_Transition:
    case WfType_Node:
    case WfType_StatusRight:
    case WfType_TransRight:
    case WfType_Link:
    case WfType_TrRoleInfo:
    case WfType_RevNumber:
    case WfType_RevNumGen:
    case WfType_RevInc:
    case WfType_Notification:
    case WfType_Role:
    case WfType_RoleMember:
    case WfType_TransCond:
    case WfType_NotifCond:
    case WfType_TransAct:
    case WfType_TransActExt:
    case WfType_MappedApprover:
        return true;
    default:
        return false;
    }
}

SpWorkflow *workflowArea(VaultInfo *vault)
{
    SpMgr *mgr = vault ? vault->mpoGetSpMgr(0) : nullptr;
    return mgr ? mgr->mpoGetSp<SpWorkflow>() : nullptr;
}

void showBox(WorkflowGraph *graph, const QString &text, std::uint32_t icon)
{
    (void)graph;
    alertpane::prompter().messageBox(text, MB_OK | icon, ts(1, u"Workflow"));
}

} // namespace

// ---------------------------------------------------------------- loading

HRESULT WorkflowGraph::mhLoad(const QString &name, VaultInfo *vault)
{
    RefPtr<VaultInfo> former = m_vault;
    RefPtr<WorkflowGraph> keep(this);
    m_vault = vault;
    m_database.reset();
    mvClear();
    m_readOnlyReason.clear();
    if (m_view)
        m_view->mvDropCanvasMarks();
    HRESULT result = E_INVALIDARG;
    std::set<int> laterKinds;
    m_rightsRead.clear();
    m_rightsReadOf = 0;
    m_linksRead.clear();
    m_linksReadOf = 0;
    try {
        SpWorkflow *sp = workflowArea(vault);
        if (!sp)
            hs::com::throwComError(E_VONK_NOT_INITIALIZED, QStringLiteral("The vault is not open."));
        // Saves recorded after this point are another's (a save asks first).
        mvNoteHistoryMark(vault);
        AutoLst<SpWorkflowInfo> workflows;
        // A failed read is that failure, not "no workflow of that name".
        if (HRESULT hr = sp->mhGetWorkflows(workflows); FAILED(hr))
            hs::com::throwComError(hr, QStringLiteral("The vault's workflows could not be read."));
        for (LstPos p = workflows.GetHeadPosition(); p;) {
            const SpWorkflowInfo *w = workflows.GetNext(p);
            if (QString(w->moName).compare(name, Qt::CaseInsensitive) != 0)
                continue;
            m_workflowId = int(w->mlID);
            m_readName = w->moName;
            AutoLst<SpWfObject> records;
            result = sp->mhGetWorkflowGUIInfo(w->mlID, records);
            if (FAILED(result))
                break;
            std::multimap<int, RefPtr<WorkflowObject>> layers;
            m_rightsReadOf = m_workflowId;
            m_linksReadOf = m_workflowId;
            for (LstPos q = records.GetHeadPosition(); q;) {
                const SpWfObject *rec = records.GetNext(q);
                mvNoteRightRead(*rec);
                if (rec->mlType == WfType_Link) {
                    const auto *l = static_cast<const SpWfLink *>(rec);
                    m_linksRead[l->mlID] = {l->mlTargetWorkflowID, l->mlTargetStateID};
                }
                if (rec->mlType == 1) {
                    const auto *wr = static_cast<const SpWfWorkflowRecord *>(rec);
                    m_initialStateId = int(wr->mlInitialStateID);
                    m_wfCondTransitionId = int(wr->mlWfCondTransitionID);
                    SpStr description;
                    Guid guid;
                    result = sp->mhGetWorkflowDescAndGUID(w->mlID, description, guid);
                    if (FAILED(result))
                        break;
                    m_description = description;
                    m_identifier = guid;
                    continue;
                }
                RefPtr<WorkflowObject> o = isStoredKind(int(rec->mlType)) ? wf::moCreateObject(this, int(rec->mlType))
                                                                          : RefPtr<WorkflowObject>();
                if (!o || !o->mbReadRecord(*rec)) {
                    laterKinds.insert(int(rec->mlType));
                    continue;
                }
                mvAddObject(o.get(), &layers);
            }
            if (FAILED(result))
                break;
            for (auto &entry : layers)
                mvAddObject(entry.second.get());
            break;
        }
    } catch (const ComError &e) {
        result = e.error();
    }
    m_vault = former;
    if (FAILED(result)) {
        mvClear();
        m_rightsRead.clear();
        m_rightsReadOf = 0;
        m_linksRead.clear();
        m_linksReadOf = 0;
        return result;
    }
    m_name = name;
    m_vault = vault;
    // A link's stored names are those of its last save; the target
    // workflow and state may have been renamed since. The vault's present
    // names of the ids are shown, exported and saved.
    for (const RefPtr<WorkflowObject> &o : m_objects) {
        if (o->meGetType() == WfType_Link)
            static_cast<WorkflowObjectLink *>(o.get())->mvTakePresentNames();
    }
    mvRelinkObjects();
    // The vault keeps an action's approvers in its record; the objects
    // that carry them through the clipboard and export files are made here.
    std::vector<WorkflowObjectTransAct *> actions;
    for (const RefPtr<WorkflowObject> &o : m_objects) {
        if (o->meGetType() == WfType_TransAct)
            actions.push_back(static_cast<WorkflowObjectTransAct *>(o.get()));
    }
    for (WorkflowObjectTransAct *a : actions) {
        if (a->miGetKind() == WfAction_SetVariable)
            a->mvCreateMappedApprovers();
    }
    if (!laterKinds.empty()) {
        QStringList kinds;
        for (int k : laterKinds)
            kinds << QString::number(k);
        m_readOnlyReason = ts(900,
                              u"The workflow holds objects (kinds %s) that this editor cannot save yet; it "
                              u"opens read-only.")
                               .replace(QStringLiteral("%s"), kinds.join(QStringLiteral(", ")));
    }
    if (m_view)
        m_view->mvInvalidateAll();
    return S_OK;
}

// ---------------------------------------------------------------- saving

QString WorkflowGraph::goNotDeletedReport(const std::map<long, std::vector<NotDeletedReason>> &map)
{
    if (map.empty())
        return QString();
    QString text = ts(186, u"The workflow was successfully saved but the following state(s) could\nnot be deleted:\n");
    const QChar nl = QLatin1Char('\n'), tab = QLatin1Char('\t');
    for (const auto &entry : map) {
        QString files, conditions, links;
        int counter = 0;
        bool first = true;
        for (const NotDeletedReason &r : entry.second) {
            if (first) {
                text += nl + r.stateName + nl + ts(185, u"Reasons:") + nl;
                first = false;
            }
            switch (r.reason) {
            case 1:
                files += ts(184, u"  . There are files that are or have been in this state") + nl;
                break;
            case 2:
                if (conditions.isEmpty())
                    conditions += ts(182, u"  . The state is being used in following transition condition(s)") + nl;
                ++counter;
                conditions += QStringLiteral("          (%1)\t").arg(counter) + ts(188, u"Workflow name")
                    + QStringLiteral("\t: ") + r.workflowName + nl + tab + ts(189, u"Transition name")
                    + QStringLiteral("\t: ") + r.transitionName + nl + tab + ts(43, u"Source state")
                    + QStringLiteral("\t: ") + r.sourceStateName + nl + tab + ts(190, u"Target state")
                    + QStringLiteral("\t: ") + r.targetStateName + nl + nl;
                break;
            case 3:
                links += ts(183, u"  . The state is being used in a Workflow Link") + nl;
                break;
            default:
                break;
            }
        }
        text += files + conditions + links;
    }
    return text;
}

HRESULT WorkflowGraph::mhSaveToDatabase(const QString &name, VaultInfo *vault, bool writeConditions,
                                        bool keepIdentifiers)
{
    RefPtr<WorkflowGraph> keep(this);
    const QString failed = ts(122, u"Failed to save workflow!\n\n");
    if (mbIsReadOnly()) {
        m_saveRefusal = m_readOnlyReason;
        showBox(this, failed + m_readOnlyReason, MB_ICONWARNING);
        return S_FALSE;
    }
    m_saveRefusal.clear();
    // A workflow without an initial state is refused, an imported one too
    // (an import names it and goes on with the file's other objects).
    if (std::uint32_t(m_initialStateId) <= 1) {
        m_saveRefusal = ts(133, u"No initial state selected.");
        showBox(this, failed + m_saveRefusal, MB_ICONWARNING);
        return S_FALSE;
    }
    mvEndAllUndoGroups();
    // State conditions that name a state not saved yet (a negative id: a
    // new state, or one read from an export file) name it by its name
    // until the save has given it its id.
    const std::map<QString, QString> unsavedStates = moConditionsOnUnsavedStates();
    // Transitions that lost an end and have no route leave the workflow,
    // with what hangs on them, once the save has committed.
    WorkflowObjectList dangling;
    std::set<const WorkflowObject *> skipped;
    // The names of all states counted once for the states' checks.
    m_stateNameCounts = std::make_unique<QHash<QString, int>>();
    for (const RefPtr<WorkflowObject> &o : m_objects) {
        if (o->meGetType() == WfType_State)
            ++(*m_stateNameCounts)[o->moGetName().toCaseFolded()];
    }
    struct DropCounts
    {
        std::unique_ptr<QHash<QString, int>> &counts;
        ~DropCounts() { counts.reset(); }
    } dropCounts {m_stateNameCounts};
    for (const RefPtr<WorkflowObject> &o : m_objects) {
        QString message;
        if (FAILED(o->mhValidate(message))) {
            m_saveRefusal = message;
            showBox(this, failed + message, MB_ICONWARNING);
            return S_FALSE;
        }
        if (o->meGetType() != WfType_Transition)
            continue;
        auto *t = static_cast<WorkflowObjectTransition *>(o.get());
        if ((t->mpoGetSource() && t->mpoGetDestination()) || !t->moGetNodes().empty())
            continue;
        dangling.push_back(o);
        t->mvCollectDependents(dangling);
    }
    for (const RefPtr<WorkflowObject> &o : dangling)
        skipped.insert(o.get());

    SpWorkflow *sp = workflowArea(vault);
    if (!sp)
        return E_VONK_NOT_INITIALIZED;
    const long uid = long(vault->m_userId);
    SpWorkflow::NotDeletedMap notDeleted;
    std::list<SpWfObject *> list1, list2;
    auto freeAll = [&] {
        for (SpWfObject *r : list1)
            delete r;
        for (SpWfObject *r : list2)
            delete r;
        list1.clear();
        list2.clear();
    };
    auto toLst = [](std::list<SpWfObject *> &from, Lst<SpWfObject *> &to) {
        for (SpWfObject *r : from)
            to.AddTail(r);
    };
    // Every failure after the begin rolls the transaction back.
    auto step = [&](HRESULT hr, const char16_t *description) {
        if (FAILED(hr))
            hs::com::throwComError(hr, QString::fromUtf16(description));
    };
    // Writes a graph's workflow inside the open transaction: the workflow
    // record (made when new), the workflow-condition transition with its
    // conditions, then every object.
    auto write = [&](WorkflowGraph &g, bool conditions, bool keepIds, const std::set<const WorkflowObject *> &skip,
                     SpWorkflow::NotDeletedMap &kept) {
        freeAll();
        SpWorkflowInfo info;
        info.mlWfCondTransitionID = g.m_wfCondTransitionId;
        if (g.m_workflowId == 0) {
            info.moName = name;
            info.moDescription = g.m_description;
            info.moGUID = g.m_identifier;
            step(sp->mhCreateNewWorkflow(info, uid), u"Could not create new workflow.");
            g.m_workflowId = int(info.mlID);
            g.m_identifier = info.moGUID;
        }
        // The workflow-condition transition, alone under workflow 1.
        SpWfTransitionInfo condRecord;
        condRecord.mlID = g.m_wfCondTransitionId;
        condRecord.moName = hs::leftCharacters(name, 49);
        condRecord.mlSourceID = 7;
        condRecord.mlDestinationID = 1;
        condRecord.mlWidth = 100;
        condRecord.mlHeight = 100;
        condRecord.mlKind = 1;
        condRecord.mlMiddleNumber = 0;
        condRecord.mbAuthentication = false;
        condRecord.mbHideWhenSibling = true;
        RefPtr<WorkflowObjectTransition> condTransition(new WorkflowObjectTransition(&g));
        condTransition->mbReadRecord(condRecord);
        condTransition->mvLink(g.m_wfConditions);
        condTransition->mvWriteRecords(list1, vault);
        condTransition->mvUnlink();
        for (const RefPtr<WorkflowObject> &c : g.m_wfConditions)
            c->mvWriteRecords(list1, vault);
        info.mlID = 1;
        info.moName = QString();
        info.mlInitialStateID = 1;
        {
            Lst<SpWfObject *> records, unused;
            toLst(list1, records);
            SpWorkflow::NotDeletedMap scratch;
            step(sp->mhSaveWorkflow(info, records, unused, uid, scratch, conditions), u"Could not save 1 workflow.");
        }
        g.m_wfCondTransitionId = int(info.mlWfCondTransitionID);
        for (const RefPtr<WorkflowObject> &o : g.m_objects) {
            const int type = o->meGetType();
            if (type == WfType_RevNumber || type == WfType_RevNumGen || skip.count(o.get()))
                continue;
            o->mvWriteRecords(list2, vault);
        }
        info.mlID = g.m_workflowId;
        info.moName = name;
        info.mlInitialStateID = g.m_initialStateId;
        info.moDescription = g.m_description;
        // A link this graph left as read follows its row as the vault holds
        // it now (a delete or an import of its target workflow bound it
        // again or cut it), with the transitions into it.
        step(g.mhTakeStoredLinks(sp, list2), u"Could not read the workflow's links.");
        // A link into a workflow takes that workflow's identifier (the
        // link's Properties change the workflow alone); a link without a
        // target workflow keeps the identifier it has, by which an import
        // of that workflow finds it again.
        if (!keepIds) {
            for (SpWfObject *r : list2) {
                if (r->mlType == WfType_Link && static_cast<SpWfLink *>(r)->mlTargetWorkflowID > 0)
                    static_cast<SpWfLink *>(r)->moTargetGUID = Guid::null();
            }
        }
        // Permissions the user and group dialogs wrote meanwhile stay where
        // this graph left them as read.
        step(g.mhTakeStoredRights(sp, list2), u"Could not read the workflow's permissions.");
        Lst<SpWfObject *> records, unused;
        toLst(list2, records);
        step(sp->mhSaveWorkflow(info, records, unused, uid, kept, false), u"Could not save 2 workflow.");
    };
    // What the graph held before: a failed save leaves it as it was.
    const int formerWorkflowId = m_workflowId, formerCondTransitionId = m_wfCondTransitionId;
    const Guid formerIdentifier = m_identifier;
    HRESULT result = S_OK;
    try {
        step(sp->mhBeginSaveWorkflow(), u"Could not begin transaction for save the workflow.");
        write(*this, writeConditions, keepIdentifiers, skipped, notDeleted);
        if (!unsavedStates.empty()) {
            // Conditions on states this save made: the states have their ids
            // now, inside the same transaction. The workflow as stored so far
            // is read into a scratch graph, its conditions take those ids
            // (with the queries built from them) and it is written once
            // more, so that the save is stored whole or not at all.
            RefPtr<WorkflowGraph> stored(new WorkflowGraph);
            // The scratch graph and its objects refer to each other: it is
            // cleared however this ends, a failed step included.
            struct ClearOnExit
            {
                WorkflowGraph *graph;
                ~ClearOnExit() { graph->mvClear(); }
            } clearStored {stored.get()};
            step(stored->mhLoad(name, vault), u"Could not read the workflow back within its save.");
            bool workflowConditions = false;
            if (stored->mbResolveConditionsOnStates(unsavedStates, workflowConditions)) {
                SpWorkflow::NotDeletedMap none;
                write(*stored, writeConditions || workflowConditions, true, {}, none);
            }
        }
        step(sp->mhEndSaveWorkflow(false), u"Could not commit all changes for workflow.");
    } catch (const ComError &e) {
        result = e.error();
        const HRESULT rollback = sp->mhEndSaveWorkflow(true);
        freeAll();
        m_workflowId = formerWorkflowId;
        m_wfCondTransitionId = formerCondTransitionId;
        m_identifier = formerIdentifier;
        return FAILED(rollback) ? rollback : result;
    }
    freeAll();
    for (const RefPtr<WorkflowObject> &o : dangling)
        mvRemoveObject(o.get());
    if (m_view && !notDeleted.empty()) {
        std::map<long, std::vector<NotDeletedReason>> report;
        for (const auto &entry : notDeleted) {
            for (const SpWorkflow::NotDeletedStateData &d : entry.second)
                report[entry.first].push_back(NotDeletedReason {d.moStateName, d.mlReason, d.moWorkflowName,
                                                                d.moTransitionName, d.moSourceStateName,
                                                                d.moTargetStateName});
        }
        showBox(this, goNotDeletedReport(report), MB_ICONINFORMATION);
    }
    m_vault = vault;
    m_name = name;
    mvSetModified(false);
    return mhLoad(name, vault);
}

std::map<QString, QString> WorkflowGraph::moConditionsOnUnsavedStates() const
{
    std::map<QString, QString> out;
    auto note = [&](const WorkflowObject *o) {
        const int type = o->meGetType();
        if (type != WfType_TransCond && type != WfType_NotifCond)
            return;
        const auto *c = static_cast<const WorkflowObjectTransCond *>(o);
        if (!c->mbArgumentIsStateId())
            return;
        // A negated id ("!" before it) names its state as the plain one.
        QString negation;
        int id = 0;
        if (!WorkflowObjectTransCond::gbParseStateId(c->moGetArgument(), negation, id) || id >= 0)
            return;
        if (const WorkflowObjectState *state = mpoGetState(id))
            out.emplace(c->moGetArgument(), state->moGetName());
    };
    for (const RefPtr<WorkflowObject> &o : m_objects)
        note(o.get());
    for (const RefPtr<WorkflowObject> &o : m_wfConditions)
        note(o.get());
    return out;
}

bool WorkflowGraph::mbResolveConditionsOnStates(const std::map<QString, QString> &names, bool &workflowConditions)
{
    bool changed = false;
    auto resolve = [&](WorkflowObject *o, bool workflowCondition) {
        const int type = o->meGetType();
        if (type != WfType_TransCond && type != WfType_NotifCond)
            return;
        auto *c = static_cast<WorkflowObjectTransCond *>(o);
        if (!c->mbArgumentIsStateId())
            return;
        const auto name = names.find(c->moGetArgument());
        if (name == names.end())
            return;
        for (const RefPtr<WorkflowObject> &s : m_objects) {
            if (s->meGetType() == WfType_State && s->miGetId() > 1
                && s->moGetName().compare(name->second, Qt::CaseInsensitive) == 0) {
                c->mvSetArgument(WorkflowObjectTransCond::goNegation(name->first) + QString::number(s->miGetId()));
                changed = true;
                workflowConditions = workflowConditions || workflowCondition;
                return;
            }
        }
    };
    for (const RefPtr<WorkflowObject> &o : WorkflowObjectList(m_objects))
        resolve(o.get(), false);
    for (const RefPtr<WorkflowObject> &o : WorkflowObjectList(m_wfConditions))
        resolve(o.get(), true);
    return changed;
}

HRESULT WorkflowGraph::mhSave()
{
    if (m_vault)
        return mhSaveToDatabase(m_name, m_vault.get(), false, false);
    if (m_exportFile)
        return mhSaveToExportFile();
    return E_VONK_NOT_INITIALIZED;
}

HRESULT WorkflowGraph::mhSaveToExportFile()
{
    // A file that did not take the workflow (S_FALSE, with its own
    // message) leaves the changes unsaved.
    const HRESULT hr = mhExport(m_exportFile.get());
    if (hr != S_OK)
        return hr;
    mvSetModified(false);
    return S_OK;
}

HRESULT WorkflowGraph::mhReconnectExternalLinks()
{
    SpWorkflow *sp = workflowArea(m_vault.get());
    return sp ? sp->mhReconnectExternalLinks() : E_VONK_NOT_INITIALIZED;
}

HRESULT WorkflowGraph::mhTakeStoredLinks(SpWorkflow *sp, std::list<SpWfObject *> &records) const
{
    // Only a graph that read its workflow from the vault knows what it left
    // as read.
    if (!sp || m_workflowId <= 0 || m_linksReadOf != m_workflowId || m_linksRead.empty())
        return S_OK;
    AutoLst<SpWfObject> stored;
    const HRESULT hr = sp->mhGetWorkflowLinks(m_workflowId, stored);
    if (FAILED(hr))
        return hr;
    std::map<long, const SpWfLink *> rows;
    for (LstPos p = stored.GetHeadPosition(); p;) {
        const auto *l = static_cast<const SpWfLink *>(stored.GetNext(p));
        rows[l->mlID] = l;
    }
    // Transitions into a link lead into its state: those into a link that
    // takes another state take that one (read state id -> stored).
    std::map<long, long> movedStates;
    for (SpWfObject *r : records) {
        if (r->mlType != WfType_Link)
            continue;
        auto *l = static_cast<SpWfLink *>(r);
        const auto read = m_linksRead.find(l->mlID);
        const auto row = rows.find(l->mlID);
        // A new link, one the vault no longer holds, one this graph changed,
        // or one read without a state (the transitions into such links do
        // not tell them apart) is written as this graph has it.
        if (read == m_linksRead.end() || row == rows.end() || read->second.second <= 1
            || read->second != std::make_pair(long(l->mlTargetWorkflowID), long(l->mlTargetStateID)))
            continue;
        const SpWfLink &now = *row->second;
        if (read->second == std::make_pair(long(now.mlTargetWorkflowID), long(now.mlTargetStateID)))
            continue;
        if (now.mlTargetStateID != l->mlTargetStateID)
            movedStates[l->mlTargetStateID] = now.mlTargetStateID;
        l->mlTargetWorkflowID = now.mlTargetWorkflowID;
        l->mlTargetStateID = now.mlTargetStateID;
        l->moWorkflowName = now.moWorkflowName;
        l->moStateName = now.moStateName;
        l->moTargetGUID = now.moTargetGUID;
    }
    if (movedStates.empty())
        return S_OK;
    for (SpWfObject *r : records) {
        if (r->mlType != WfType_Transition)
            continue;
        auto *t = static_cast<SpWfTransitionInfo *>(r);
        const auto moved = movedStates.find(t->mlDestinationID);
        if (moved != movedStates.end())
            t->mlDestinationID = moved->second;
    }
    return S_OK;
}

void WorkflowGraph::mvSetExportFile(ExportFileDocument *doc)
{
    m_exportFile = doc;
    m_hasExportFile = doc != nullptr;
}

// ---------------------------------------------------------------- the data block

HRESULT WorkflowGraph::mhWriteObjectBlock(QByteArray &out, const WorkflowObjectList &objects,
                                          QList<ObjectFileDependency> *deps)
{
    // Objects whose records this editor does not write yet would leave a
    // block that no reader can take back: nothing is written then.
    for (const RefPtr<WorkflowObject> &o : objects) {
        if (!isStoredKind(o->meGetType()))
            return E_NOTIMPL;
    }
    hs::ArchiveWriter writer(&out);
    // A workflow of an export file names what it depends on as one of a
    // vault does: the names it read.
    WfArchive ar(writer, deps, m_vault != nullptr || m_exportFile != nullptr);
    try {
        ar.mvWriteInt32(wf::kArchiveVersion);
        for (const RefPtr<WorkflowObject> &o : objects)
            o->mvSerialize(ar);
        ar.mvWriteInt32(wf::kEndMark);
    } catch (const ComError &) {
        return E_FAIL; // a vault read for a record failed
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    return ar.mbOk() ? S_OK : E_FAIL;
}

HRESULT WorkflowGraph::mhWriteTrailer(QByteArray &out)
{
    hs::ArchiveWriter writer(&out);
    writer.writeInt32(wf::kArchiveVersion);
    writer.writeInt32(m_initialStateId);
    writer.writeString(m_description);
    writer.writeString(wf::goGuidText(m_identifier));
    writer.writeInt32(wf::kEndMark);
    return writer.ok() ? S_OK : E_FAIL;
}

HRESULT WorkflowGraph::mhExportData(QByteArray &data, QList<ObjectFileDependency> &deps)
{
    data.clear();
    deps.clear();
    HRESULT hr = mhWriteObjectBlock(data, m_objects, &deps);
    if (SUCCEEDED(hr))
        hr = mhWriteObjectBlock(data, m_wfConditions, &deps);
    if (SUCCEEDED(hr))
        hr = mhWriteTrailer(data);
    return hr;
}

HRESULT WorkflowGraph::mhExport(ExportFileDocument *doc)
{
    // A workflow holding objects this editor does not read would lose them.
    if (mbIsReadOnly())
        return E_NOTIMPL;
    HRESULT hr = mhPrepareExport();
    if (FAILED(hr))
        return hr;
    RefPtr<ObjectFileItem> item(new ObjectFileItem);
    QList<ObjectFileDependency> deps;
    hr = mhExportData(item->m_data, deps);
    if (FAILED(hr))
        return hr;
    item->m_kind = 3;
    item->m_name = m_name;
    item->m_version = 5;
    item->m_dependencies = deps;
    if (!doc)
        return E_VONK_NOT_INITIALIZED;
    hr = doc->mhAddItem(item.get(), m_vault.get());
    // S_FALSE: the document did not take the item and said why.
    return FAILED(hr) || hr == S_FALSE ? hr : S_OK;
}

HRESULT WorkflowGraph::mhPrepareExport()
{
    // A workflow opened from an export file is written back as the file's
    // (its ids are the file's, whatever vault it may look names up in).
    SpWorkflow *sp = workflowArea(m_vault.get());
    if (!m_vault || !sp || m_hasExportFile)
        return S_OK;
    // The conditions naming a state that is not one of this workflow's;
    // the workflow's own conditions are not looked at. Without any, the
    // states of all workflows are not read.
    std::vector<std::pair<WorkflowObject *, long>> candidates;
    // A notification's condition is a transition condition too.
    for (const RefPtr<WorkflowObject> &o : m_objects) {
        if (o->meGetType() != WfType_TransCond && o->meGetType() != WfType_NotifCond)
            continue;
        auto *c = static_cast<WorkflowObjectTransCond *>(o.get());
        if ((c->miGetArgumentType() != 7 && c->miGetArgumentType() != 10) || c->miGetComparison() == 108)
            continue;
        // "Not in this state" ("!" before the id) names the state as "in it".
        QString negation;
        int id = 0;
        if (!WorkflowObjectTransCond::gbParseStateId(c->moGetArgument(), negation, id) || id <= 1 || mpoGetState(id))
            continue;
        candidates.emplace_back(o.get(), long(id));
    }
    if (candidates.empty())
        return S_OK;
    AutoLst<SpWfAllStatesRecord> states;
    const HRESULT hr = sp->mhGetAllStatesInAllWorkflows(0, states);
    if (FAILED(hr))
        return hr;
    std::map<long, long> workflowOf;
    for (LstPos p = states.GetHeadPosition(); p;) {
        const SpWfAllStatesRecord *s = states.GetNext(p);
        workflowOf.emplace(s->mlStateID, s->mlWorkflowID);
    }
    std::vector<WorkflowObject *> foreign;
    for (const auto &[o, id] : candidates) {
        const auto it = workflowOf.find(id);
        if (it != workflowOf.end() && it->second != m_workflowId)
            foreign.push_back(o);
    }
    if (foreign.empty())
        return S_OK;
    // Each leaves its transition too, whose condition text is then built
    // from the conditions that remain. The graph is the one loaded for the
    // export: the vault and open editors keep them.
    for (WorkflowObject *o : foreign) {
        if (WorkflowObjectTransition *owner = static_cast<WorkflowObjectTransCond *>(o)->mpoGetOwner())
            owner->mvForgetDependent(o);
        mvRemoveObject(o);
    }
    const QString question =
        QStringLiteral("The workflow \"%1\" contains one or more transitions with child reference state conditions "
                       "that refer to states in other workflow(s). Any such conditions will be deleted.\nDo you "
                       "want to continue?")
            .arg(m_name);
    const int answer = alertpane::prompter().messageBox(question, MB_YESNO | MB_ICONWARNING, ts(1, u"Workflow"));
    return answer == IDYES ? S_OK : E_VONK_CANCELLED_BY_USER;
}

HRESULT WorkflowGraph::mhSerializeObjects(hs::ArchiveReader &reader, WorkflowObjectList &target, VaultInfo *vault,
                                          bool withDependencies, const QList<ObjectFileDependency> *deps)
{
    RefPtr<VaultInfo> former = m_vault;
    if (vault != m_vault.get()) {
        m_vault = vault;
        m_database.reset();
    }
    auto restore = [&] {
        if (m_vault != former) {
            m_vault = former;
            m_database.reset();
        }
    };
    std::int32_t version = 0;
    if (!reader.readInt32(version) || version < 1 || version > wf::kNewestReadVersion) {
        restore();
        return E_VONK_INVALID_FILE;
    }
    WfArchive ar(reader, version, withDependencies);
    ar.mvSetReadDependencies(deps);
    try {
        for (;;) {
            const std::int32_t type = ar.miReadInt32();
            if (!ar.mbOk())
                break;
            if (type == wf::kEndMark) {
                if (withDependencies) {
                    gvAttachByExternalTarget(target);
                } else {
                    mvRenumberPaste(ar, target);
                    for (const RefPtr<WorkflowObject> &o : target) {
                        if (o->meGetType() == WfType_TransCond || o->meGetType() == WfType_NotifCond)
                            static_cast<WorkflowObjectTransCond *>(o.get())->mvDropStateRef();
                    }
                }
                const WfLinkIndex index(target);
                for (const RefPtr<WorkflowObject> &o : target)
                    o->mvLinkIndexed(index);
                restore();
                return S_OK;
            }
            RefPtr<WorkflowObject> o = isStoredKind(type) ? wf::moCreateObject(this, type) : RefPtr<WorkflowObject>();
            if (!o) {
                ar.mvFail();
                break;
            }
            o->mvSerialize(ar);
            const std::vector<RefPtr<WorkflowObject>> inlined = ar.moTakeInline();
            if (!ar.mbOk()) {
                o->mvUnlink();
                break;
            }
            if (o->mbKeepAfterLoad(withDependencies, vault)) {
                target.push_back(o);
                // Rights and role links read with their owner follow it.
                target.insert(target.end(), inlined.begin(), inlined.end());
            }
        }
    } catch (const ComError &) {
        // A look-up of a name in the vault failed.
    }
    for (const RefPtr<WorkflowObject> &o : target)
        o->mvUnlink();
    target.clear();
    restore();
    return E_VONK_INVALID_FILE;
}

void WorkflowGraph::gvAttachByExternalTarget(WorkflowObjectList &objects)
{
    auto none = [](int id) { return id == 0 || id == 1; };
    for (const RefPtr<WorkflowObject> &o : objects) {
        if (o->meGetType() != WfType_Transition)
            continue;
        auto *t = static_cast<WorkflowObjectTransition *>(o.get());
        QString workflowName, sourceName, stateName;
        Guid guid;
        if (!none(t->miGetSourceStateId()) || !none(t->miGetDestinationStateId())
            || !t->mbExportTarget(workflowName, sourceName, stateName, guid))
            continue;
        // The block's link of the target's workflow and state; a link that
        // leads into no state (its target left it, state id 0) is the one
        // only when no other link of the block names that workflow and state.
        int source = 0, destination = 0, linkId = 0, targetless = 0, targetlessLinks = 0;
        for (const RefPtr<WorkflowObject> &x : objects) {
            if (x->meGetType() == WfType_State && source == 0
                && !static_cast<const WorkflowObjectState *>(x.get())->mbIsArchived()
                && x->moGetName().compare(sourceName, Qt::CaseInsensitive) == 0)
                source = x->miGetId();
            if (x->meGetType() != WfType_Link || linkId != 0)
                continue;
            const auto *link = static_cast<const WorkflowObjectLink *>(x.get());
            const bool sameWorkflow = link->moGetTargetIdentifier().isNull()
                ? link->moGetWorkflowName().compare(workflowName, Qt::CaseInsensitive) == 0
                : link->moGetTargetIdentifier() == guid;
            if (!sameWorkflow || link->moGetStateName().compare(stateName, Qt::CaseInsensitive) != 0)
                continue;
            if (!none(link->miGetStateId())) {
                destination = link->miGetStateId();
                linkId = link->miGetId();
            } else if (link->miGetStateId() == 0) {
                targetless = link->miGetId();
                ++targetlessLinks;
            }
        }
        if (linkId == 0 && targetlessLinks == 1)
            linkId = targetless; // destination 0: the links without a state, this one named
        if (source == 0 || linkId == 0)
            continue;
        // Attached, the transition is what it was in its workflow: one
        // into a link, whose target the link carries.
        t->mvSetStateIds(source, destination);
        t->mvSetNamedLink(linkId);
        t->mvSetExternalTarget(QString(), QString(), QString(), Guid::null());
    }
}

void WorkflowGraph::mvRenumberPaste(const WfArchive &ar, WorkflowObjectList &objects)
{
    // Pasted states and transitions have new ids: the transitions' ends and
    // the arrow nodes follow them. A transition into a pasted workflow link
    // keeps the link's target state, by which it finds the link. An end
    // that was not copied is none: the editor asks for it.
    std::set<int> linkTargets;
    for (const RefPtr<WorkflowObject> &o : objects) {
        if (o->meGetType() == WfType_Link)
            linkTargets.insert(static_cast<const WorkflowObjectLink *>(o.get())->miGetStateId());
    }
    for (const RefPtr<WorkflowObject> &o : objects) {
        if (o->meGetType() != WfType_Transition)
            continue;
        auto *t = static_cast<WorkflowObjectTransition *>(o.get());
        const int source = ar.miNewId(WfType_State, t->miGetSourceStateId());
        int destination = ar.miNewId(WfType_State, t->miGetDestinationStateId());
        // Read ids are negated; a link's target state is not.
        const int target = -t->miGetDestinationStateId();
        if (destination == 0 && target > 1 && linkTargets.count(target))
            destination = target;
        // Into a link that leads into no state (id 0), pasted with it: the
        // transition finds that link as the vault's read finds it.
        const bool intoTargetless = destination == 0 && target == 0 && linkTargets.count(0);
        t->mvSetStateIds(source ? source : 1, destination || intoTargetless ? destination : 1);
    }
    std::set<int> dropped;
    for (const RefPtr<WorkflowObject> &o : objects) {
        if (o->meGetType() != WfType_Node)
            continue;
        auto *n = static_cast<WorkflowObjectNode *>(o.get());
        const int transition = ar.miNewId(WfType_Transition, n->miGetTransitionId());
        n->mvSetInfo(n->miGetId(), transition ? transition : 0, n->miGetNumber(), n->miGetX(), n->miGetY());
        if (transition == 0)
            dropped.insert(0);
    }
    gvDropTransitions(dropped, objects);
}

void WorkflowGraph::gvDropTransitions(const std::set<int> &dropped, WorkflowObjectList &objects)
{
    if (dropped.empty())
        return;
    for (auto it = objects.begin(); it != objects.end();) {
        const WorkflowObject *o = it->get();
        int owner = 1;
        switch (o->meGetType()) {
        case WfType_Transition:
            owner = o->miGetId();
            break;
        case WfType_Node:
            owner = static_cast<const WorkflowObjectNode *>(o)->miGetTransitionId();
            break;
        case WfType_TransRight:
            owner = static_cast<const WorkflowObjectTransRight *>(o)->miGetOwnerId();
            break;
        case WfType_TrRoleInfo:
            owner = static_cast<const WorkflowObjectTrRoleInfo *>(o)->miGetOwnerId();
            break;
        case WfType_Notification:
            owner = static_cast<const WorkflowObjectNotification *>(o)->moGetValues().transitionId;
            break;
        case WfType_RevInc:
            owner = static_cast<const WorkflowObjectRevInc *>(o)->miGetTransitionId();
            break;
        case WfType_TransCond:
        case WfType_NotifCond:
            owner = static_cast<const WorkflowObjectTransCond *>(o)->miGetTransitionId();
            break;
        case WfType_TransAct:
            owner = static_cast<const WorkflowObjectTransAct *>(o)->miGetOwnerId();
            break;
        default:
            break;
        }
        if (dropped.count(owner)) {
            (*it)->mvUnlink();
            it = objects.erase(it);
        } else {
            ++it;
        }
    }
}

namespace {
struct Trailer
{
    std::int32_t version = 0;
    std::int32_t initial = 0;
    QString description;
    QString identifier;
};

HRESULT parseTrailer(hs::ArchiveReader &reader, Trailer &t)
{
    std::int32_t end = 0;
    if (!reader.readInt32(t.version) || !reader.readInt32(t.initial) || !reader.readString(t.description))
        return E_VONK_INVALID_FILE;
    if (t.version > 6 && !reader.readString(t.identifier))
        return E_VONK_INVALID_FILE;
    if (!reader.readInt32(end))
        return E_VONK_INVALID_FILE;
    return S_OK;
}
} // namespace

HRESULT WorkflowGraph::mhReadTrailer(hs::ArchiveReader &reader)
{
    Trailer t;
    const HRESULT hr = parseTrailer(reader, t);
    if (FAILED(hr))
        return hr;
    // The initial state was read with its id negated.
    m_initialStateId = t.initial > 1 ? -t.initial : t.initial;
    m_description = t.description;
    if (t.version > 6)
        wf::gbParseGuidText(t.identifier, m_identifier);
    return S_OK;
}

namespace {
// Whether the objects of an export block can be written back whole: every
// end a transition names is a box of the block, a transition leads into a
// state of this workflow or has a complete target, and a transition right
// hangs on such a transition. Anything else would be read now and lost at
// the next export.
bool canBeWrittenBack(const WorkflowObjectList &objects)
{
    auto named = [](int id) { return id != 0 && id != 1; };
    for (const RefPtr<WorkflowObject> &o : objects) {
        if (o->meGetType() == WfType_Transition) {
            const auto *t = static_cast<const WorkflowObjectTransition *>(o.get());
            if ((named(t->miGetSourceStateId()) && !t->mpoGetSource())
                || (named(t->miGetDestinationStateId()) && !t->mpoGetDestination()) || !t->mbCanBeExported())
                return false;
        } else if (o->meGetType() == WfType_TransRight) {
            const WorkflowObjectTransition *t =
                static_cast<const WorkflowObjectTransRight *>(o.get())->mpoGetTransition();
            if (!t || !t->mbCanBeExported())
                return false;
        } else if (o->meGetType() == WfType_Notification || o->meGetType() == WfType_TransCond
                   || o->meGetType() == WfType_NotifCond || o->meGetType() == WfType_TransAct) {
            // A transition's notification, condition or action is written
            // only with its transition.
            const int owner = o->meGetType() == WfType_Notification
                ? static_cast<const WorkflowObjectNotification *>(o.get())->moGetValues().transitionId
                : o->meGetType() == WfType_TransCond || o->meGetType() == WfType_NotifCond
                ? static_cast<const WorkflowObjectTransCond *>(o.get())->miGetTransitionId()
                : static_cast<const WorkflowObjectTransAct *>(o.get())->miGetOwnerId();
            if (owner > 0)
                return false; // read ids are negative: a positive one names nothing read
            if (owner == 0)
                continue;
            const auto t = std::find_if(objects.begin(), objects.end(), [owner](const RefPtr<WorkflowObject> &x) {
                return x->meGetType() == WfType_Transition && x->miGetId() == owner;
            });
            if (t == objects.end() || !static_cast<const WorkflowObjectTransition *>(t->get())->mbCanBeExported())
                return false;
        }
    }
    return true;
}
} // namespace

HRESULT WorkflowGraph::mhImport(const QString &name, const QByteArray &data, VaultInfo *vault,
                                const QList<ObjectFileDependency> *deps)
{
    RefPtr<WorkflowGraph> keep(this);
    hs::ArchiveReader reader(data);
    // Everything is read before the graph changes: data that is short or
    // bad leaves it as it was.
    WorkflowObjectList objects, conditions;
    Trailer trailer;
    HRESULT hr = mhSerializeObjects(reader, objects, vault, true, deps);
    if (SUCCEEDED(hr))
        hr = mhSerializeObjects(reader, conditions, nullptr, true, deps);
    if (SUCCEEDED(hr))
        hr = parseTrailer(reader, trailer);
    if (SUCCEEDED(hr) && !canBeWrittenBack(objects))
        hr = E_VONK_INVALID_FILE;
    if (SUCCEEDED(hr)) {
        // Conditions on states: those of the block keep naming them, those
        // of other workflows take the vault's ids of their names. Users and
        // groups of the workflow's own conditions (read without the vault)
        // take the vault's ids of their names too.
        for (const WorkflowObjectList *list : {&objects, &conditions}) {
            for (const RefPtr<WorkflowObject> &o : *list) {
                if (o->meGetType() != WfType_TransCond && o->meGetType() != WfType_NotifCond)
                    continue;
                auto *c = static_cast<WorkflowObjectTransCond *>(o.get());
                c->mbResolveStateRef(objects, vault);
                if (vault)
                    c->mvResolvePendingName(vault);
            }
        }
    }
    if (FAILED(hr)) {
        for (const WorkflowObjectList *list : {&objects, &conditions}) {
            for (const RefPtr<WorkflowObject> &o : *list)
                o->mvUnlink();
        }
        return E_VONK_INVALID_FILE;
    }
    // Without a vault the look-up cache holds the users and groups the
    // rights were read with, under the ids they were given: it outlives the
    // clearing, so the rights keep their names when shown and written back.
    std::unique_ptr<WorkflowDatabase> names;
    if (!vault && !m_vault)
        names = std::move(m_database);
    mvClear();
    if (names)
        m_database = std::move(names);
    for (const RefPtr<WorkflowObject> &o : objects)
        mvAddObject(o.get());
    for (const RefPtr<WorkflowObject> &o : conditions) {
        // The block's workflow conditions belong to this workflow's
        // condition transition.
        if (o->meGetType() == WfType_TransCond)
            static_cast<WorkflowObjectTransCond *>(o.get())->mvSetTransitionId(m_wfCondTransitionId);
        mvAddObject(o.get());
    }
    m_initialStateId = trailer.initial > 1 ? -trailer.initial : trailer.initial;
    // The initial state is one of the file's states (read with negated ids);
    // a trailer naming a state the file does not hold names none.
    if (m_initialStateId != 0 && m_initialStateId != 1 && !mpoGetState(m_initialStateId))
        m_initialStateId = 0;
    m_description = trailer.description;
    if (trailer.version > 6)
        wf::gbParseGuidText(trailer.identifier, m_identifier);
    m_name = name;
    if (m_view)
        m_view->mvInvalidateAll();
    return S_OK;
}

HRESULT WorkflowGraph::mhCopyObjects(const WorkflowObjectList &objects, QByteArray &out)
{
    mvEndAllUndoGroups();
    out.clear();
    return mhWriteObjectBlock(out, objects, nullptr);
}

HRESULT WorkflowGraph::mhPasteObjects(const QByteArray &data, WorkflowObjectList &pasted)
{
    mvEndAllUndoGroups();
    hs::ArchiveReader reader(data);
    return mhSerializeObjects(reader, pasted, m_vault.get(), false);
}
