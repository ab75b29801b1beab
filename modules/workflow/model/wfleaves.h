#pragma once
// The further workflow object classes of the type table. Here they carry
// their type, their temporary-id rule and the fields the graph and the
// transition use; their records and dialogs belong to the Parts that edit
// them.

#include "modules/workflow/model/wfobject.h"

#include "modules/workflow/model/wfnode.h"
#include "modules/workflow/model/wfnotify.h"
#include "modules/workflow/model/wfrevnum.h"
#include "modules/workflow/model/wfrights.h"
#include "modules/workflow/model/wfroles.h"

// A condition of a transition (or, with the graph's workflow-condition
// transition id, of the workflow).
class WorkflowObjectTransCond : public WorkflowObject
{
public:
    explicit WorkflowObjectTransCond(WorkflowGraph *graph);
    int meGetType() const override { return WfType_TransCond; }
    int miGetTransitionId() const { return m_transitionId; }
    void mvSetTransitionId(int id) { m_transitionId = id; }
    // 7: the state of a referenced document; 10 likewise.
    int miGetArgumentType() const { return m_argumentType; }
    void mvSetArgumentType(int type) { m_argumentType = type; }
    // 108 matches a state by name; new conditions compare with 160.
    int miGetComparison() const { return m_comparison; }
    void mvSetComparison(int comparison) { m_comparison = comparison; }
    const QString &moGetArgument() const { return m_argument; }
    void mvSetArgument(const QString &argument) { m_argument = argument; }

protected:
    struct NotifTag
    {
    };
    WorkflowObjectTransCond(WorkflowGraph *graph, NotifTag);

private:
    int m_transitionId = 0;
    int m_argumentType = 0;
    int m_comparison = 160;
    QString m_argument;
};

class WorkflowObjectNotifCond : public WorkflowObjectTransCond
{
public:
    explicit WorkflowObjectNotifCond(WorkflowGraph *graph);
    int meGetType() const override { return WfType_NotifCond; }
};

// One approver of a transition action that approves by mapped users.
class WorkflowObjectMappedApprover : public WorkflowObject
{
public:
    explicit WorkflowObjectMappedApprover(WorkflowGraph *graph);
    int meGetType() const override { return WfType_MappedApprover; }
    bool mbBeginDrag(QPoint &, QPoint, int, WorkflowView *) override { return true; }
    QString m_userName;
    int m_userId = 0;
    int m_actionId = 0;
    bool m_skipOnExport = false;
};

// The plain classes: the type and the id rule only.
template <int Type, bool Draggable = false> class WorkflowObjectLeaf : public WorkflowObject
{
public:
    WorkflowObjectLeaf(WorkflowGraph *graph, int id) : WorkflowObject(graph) { m_id = id; }
    int meGetType() const override { return Type; }
    bool mbBeginDrag(QPoint &, QPoint, int, WorkflowView *) override { return Draggable; }
    // The state or transition the object hangs on.
    int m_ownerId = 0;
};

using WorkflowObjectTransAct = WorkflowObjectLeaf<WfType_TransAct>;
using WorkflowObjectTransActExt = WorkflowObjectLeaf<WfType_TransActExt>;
