#pragma once
// Revision-number objects: the vault's revision numbers and their
// components, read with a workflow as the choice lists of the revision
// pages, and the increments by which a state or a transition changes one
// component (add a step, or reset to a value).

#include "modules/workflow/model/wfobject.h"

#include <vector>

class WorkflowObjectRevNumGen;

// A revision number of the vault; its id and name are the object's.
class WorkflowObjectRevNumber : public WorkflowObject
{
public:
    explicit WorkflowObjectRevNumber(WorkflowGraph *graph);
    ~WorkflowObjectRevNumber() override;
    int meGetType() const override { return WfType_RevNumber; }
    bool mbBeginDrag(QPoint &, QPoint, int, WorkflowView *) override { return false; }
    void mvUnlink() override { m_components.clear(); }
    void mvLinkIndexed(const WfLinkIndex &index) override;
    bool mbReadRecord(const SpWfObject &record) override;
    // Revision numbers belong to the vault: an import takes the target
    // vault's own. A workflow read without a vault (opened in its export
    // file) keeps the records the file carries, so that saving it into the
    // file writes them back as they were.
    bool mbKeepAfterLoad(bool withDependencies, VaultInfo *vault) override { return !withDependencies || !vault; }
    const std::vector<RefPtr<WorkflowObjectRevNumGen>> &moGetComponents() const { return m_components; }

private:
    std::vector<RefPtr<WorkflowObjectRevNumGen>> m_components;
};

// A component of a revision number; id and name are the object's.
class WorkflowObjectRevNumGen : public WorkflowObject
{
public:
    explicit WorkflowObjectRevNumGen(WorkflowGraph *graph);
    int meGetType() const override { return WfType_RevNumGen; }
    bool mbBeginDrag(QPoint &, QPoint, int, WorkflowView *) override { return false; }
    bool mbReadRecord(const SpWfObject &record) override;
    bool mbKeepAfterLoad(bool withDependencies, VaultInfo *vault) override { return !withDependencies || !vault; }
    int miGetRevNumberId() const { return m_revNumberId; }
    void mvSetRevNumberId(int id) { m_revNumberId = id; }

private:
    int m_revNumberId = 0;
    QString m_secondText;
};

// One change of one component, owned by a state or by a transition.
class WorkflowObjectRevInc : public WorkflowObject
{
public:
    explicit WorkflowObjectRevInc(WorkflowGraph *graph);
    int meGetType() const override { return WfType_RevInc; }
    bool mbBeginDrag(QPoint &, QPoint, int, WorkflowView *) override { return false; }
    void mvSerialize(WfArchive &ar) override;
    void mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *vault) const override;
    bool mbReadRecord(const SpWfObject &record) override;

    int miGetComponentId() const { return m_componentId; }
    void mvSetComponentId(int id)
    {
        m_componentId = id;
        m_pendingComponent.clear();
    }
    int miGetStateId() const { return m_stateId; }
    void mvSetStateId(int id) { m_stateId = id; }
    int miGetTransitionId() const { return m_transitionId; }
    void mvSetTransitionId(int id) { m_transitionId = id; }
    // 1 or more: add the value; 0: reset to the value.
    int miGetIncrement() const { return m_increment; }
    void mvSetIncrement(int flag) { m_increment = flag; }
    int miGetValue() const { return m_value; }
    void mvSetValue(int value) { m_value = value; }
    const QString &moGetPendingComponent() const { return m_pendingComponent; }

private:
    int m_componentId = 0;
    int m_stateId = 0;
    int m_transitionId = 0;
    int m_increment = 0;
    int m_value = 0;
    mutable QString m_pendingComponent;
};
