/*
 * Carries revision numbers, their components and the increments between vault records, archives
 * and the graph's links. Revision numbers and components are filled from records and joined by id
 * when the graph is linked. An increment knows its component by id in a vault but by name in an
 * archive. A name that gives no id on loading is kept as pending text, and writing records looks
 * it up again in the target vault.
 */
#include "modules/workflow/model/wfrevnum.h"

#include "modules/workflow/model/wfarchive.h"
#include "modules/workflow/model/wfdatabase.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wflinkindex.h"

#include "outside/querion/spwfroles.h"

// ---------------------------------------------------------------- WorkflowObjectRevNumber

WorkflowObjectRevNumber::WorkflowObjectRevNumber(WorkflowGraph *graph) : WorkflowObject(graph) {}

WorkflowObjectRevNumber::~WorkflowObjectRevNumber() = default;

void WorkflowObjectRevNumber::mvLinkIndexed(const WfLinkIndex &index)
{
    // Emptied first, so that linking a second time does not list a component twice.
    m_components.clear();
    for (WorkflowObject *o : index.moOwnedBy(WfType_RevNumGen, m_id))
        m_components.emplace_back(static_cast<WorkflowObjectRevNumGen *>(o));
}

bool WorkflowObjectRevNumber::mbReadRecord(const SpWfObject &record)
{
    // The type is compared before the cast because static_cast does not check it; a record of
    // another type leaves the object unchanged.
    if (record.mlType != WfType_RevNumber)
        return false;
    const auto &r = static_cast<const SpWfRevNumberRecord &>(record);
    m_id = int(r.mlID);
    m_name = r.moName;
    return true;
}

// ---------------------------------------------------------------- WorkflowObjectRevNumGen

WorkflowObjectRevNumGen::WorkflowObjectRevNumGen(WorkflowGraph *graph) : WorkflowObject(graph) {}

bool WorkflowObjectRevNumGen::mbReadRecord(const SpWfObject &record)
{
    if (record.mlType != WfType_RevNumGen)
        return false;
    const auto &r = static_cast<const SpWfRevComponentRecord &>(record);
    m_id = int(r.mlID);
    m_revNumberId = int(r.mlRevNumberID);
    m_name = r.moName;
    m_secondText = r.moSecondText;
    return true;
}

// ---------------------------------------------------------------- WorkflowObjectRevInc

WorkflowObjectRevInc::WorkflowObjectRevInc(WorkflowGraph *graph) : WorkflowObject(graph)
{
    // A new increment starts with a temporary id below zero; mbReadRecord replaces it with the
    // record's id.
    m_id = wf::miNextTemporaryId(wf::IdCounter::RevInc);
}

bool WorkflowObjectRevInc::mbReadRecord(const SpWfObject &record)
{
    if (record.mlType != WfType_RevInc)
        return false;
    const auto &r = static_cast<const SpWfRevCounterInc &>(record);
    m_id = int(r.mlID);
    m_componentId = int(r.mlComponentID);
    m_stateId = int(r.mlStateID);
    m_transitionId = int(r.mlTransitionID);
    m_increment = int(r.mlIncrement);
    m_value = int(r.mlValue);
    return true;
}

void WorkflowObjectRevInc::mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *vault) const
{
    // An increment whose owner was cleared belongs to nothing.
    if (m_stateId == 0 && m_transitionId == 0)
        return;
    int component = m_componentId;
    if (!m_pendingComponent.isEmpty()) {
        // The name has to be looked up in the vault being saved to, which need not be the one
        // behind this object's own graph, so a short-lived graph is bound to it.
        RefPtr<WorkflowGraph> lookup(new WorkflowGraph(vault));
        component = lookup->mpoGetDatabase()->mlGetRevGeneratorID(m_pendingComponent);
        lookup->mvClear();
        if (component > 0)
            m_pendingComponent.clear();
    }
    // Without a positive component id the increment is left out of the save, and no error is
    // reported.
    if (component <= 0)
        return;
    auto *r = new SpWfRevCounterInc;
    r->mlID = m_id;
    r->mlComponentID = component;
    r->mlStateID = m_stateId;
    r->mlTransitionID = m_transitionId;
    r->mlIncrement = m_increment;
    r->mlValue = m_value;
    records.push_back(r);
}

void WorkflowObjectRevInc::mvSerialize(WfArchive &ar)
{
    WorkflowDatabase *db = m_graph ? m_graph->mpoGetDatabase() : nullptr;
    WorkflowObject::mvSerialize(ar);
    if (ar.mbIsStoring()) {
        QString component = db && m_componentId > 0 ? db->moGetRevGeneratorName(m_componentId) : QString();
        if (component.isEmpty())
            component = m_pendingComponent;
        // The load branch below reads these five fields in the same order, so a change here must
        // be made there too.
        ar.mvWriteText(component);
        ar.mvWriteInt32(m_stateId);
        ar.mvWriteInt32(m_transitionId);
        ar.mvWriteInt32(m_increment);
        ar.mvWriteInt32(m_value);
        return;
    }
    const QString component = ar.moReadText();
    m_stateId = ar.miReadInt32();
    m_transitionId = ar.miReadInt32();
    m_increment = ar.miReadInt32();
    m_value = ar.miReadInt32();
    if (!ar.mbOk())
        return;
    m_componentId = component.isEmpty() || !db ? 0 : db->mlGetRevGeneratorID(component);
    m_pendingComponent.clear();
    if (m_componentId <= 0)
        m_pendingComponent = component;
    // The owners were read with negated ids.
    if (m_stateId >= 2)
        m_stateId = -m_stateId;
    // A stored 12 becomes -12, while 0, 1 and ids already negative stay as they are.
    if (m_transitionId >= 2)
        m_transitionId = -m_transitionId;
}
