#pragma once
// The further workflow object classes of the type table. Here they carry
// their type, their temporary-id rule and the fields the graph and the
// transition use; their records and dialogs live with the editors of those
// objects.

#include "modules/workflow/model/wfobject.h"

#include "modules/workflow/model/wfcondition.h"
#include "modules/workflow/model/wfnode.h"
#include "modules/workflow/model/wfnotify.h"
#include "modules/workflow/model/wfrevnum.h"
#include "modules/workflow/model/wfrights.h"
#include "modules/workflow/model/wfroles.h"

// One approver of a transition action that approves by mapped users: the
// user whose completion of a Parallel transition sets the action's
// variable. The vault keeps the approvers in the action's own record; the
// objects carry them, with the user's name, through the clipboard, where a
// paste matches the user by name in the target vault.
class WorkflowObjectMappedApprover : public WorkflowObject
{
public:
    explicit WorkflowObjectMappedApprover(WorkflowGraph *graph);
    int meGetType() const override { return WfType_MappedApprover; }
    bool mbBeginDrag(QPoint &, QPoint, int, WorkflowView *) override { return true; }
    void mvSerialize(WfArchive &ar) override;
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
