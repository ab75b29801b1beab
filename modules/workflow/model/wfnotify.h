#pragma once
// Notifications: one object per recipient of a notification that a state
// sends when documents enter it, or a transition when documents take it.
// Names of vault things (owner, folder, recipient user, group, variable)
// travel by name in archives; a name the current vault cannot resolve stays
// pending until the next save, which drops the notification when the name
// still names nothing.

#include "modules/workflow/model/wfobject.h"

class WorkflowObjectTransition;

// Flag bits of a notification.
enum WfNotificationFlag : int {
    WfNotify_IfAdded = 0x1,
    WfNotify_IfUnlocked = 0x2,
    WfNotify_IfLocked = 0x4,
    WfNotify_OnlyCreator = 0x8,
    WfNotify_OnlyModifier = 0x10,
    WfNotify_Notify = 0x20,
    WfNotify_DelayedInStatus = 0x40,
    WfNotify_ChangeState = 0x80,
    WfNotify_Conditional = 0x100,
};

// The values in the record's order: to-state, from-state (2: a state's
// notification), flags, owner, project (2: none), user, group (1: none),
// transition (0: a state's), delay days, resend days, variable (1: none),
// condition id (1: not conditional).
struct WfNotificationValues
{
    int toStateId = 1;
    int fromStateId = 1;
    int flags = 0;
    int owner = 1;
    int projectId = 2;
    int userId = 1;
    int groupId = 1;
    int transitionId = 0;
    int delayDays = 0;
    int resendDays = 0;
    int variableId = 1;
    int conditionId = 1;
};

class WorkflowObjectNotification : public WorkflowObject
{
public:
    using Values = WfNotificationValues;
    explicit WorkflowObjectNotification(WorkflowGraph *graph, const Values &values = Values());
    ~WorkflowObjectNotification() override;

    int meGetType() const override { return WfType_Notification; }
    bool mbBeginDrag(QPoint &, QPoint, int, WorkflowView *) override { return true; }
    void mvUnlink() override { m_transition = nullptr; }
    void mvSerialize(WfArchive &ar) override;
    void mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *vault) const override;
    bool mbReadRecord(const SpWfObject &record) override;

    // The owning transition (cached); null for a state's notification.
    WorkflowObjectTransition *mpoGetTransition();
    bool mbIsStateNotification() const { return m_values.transitionId == 0; }

    const Values &moGetValues() const { return m_values; }
    void mvSetValues(const Values &values) { m_values = values; }
    int miGetFlags() const { return m_values.flags; }
    void mvSetToStateId(int id) { m_values.toStateId = id; }
    void mvSetTransitionId(int id)
    {
        m_values.transitionId = id;
        m_transition = nullptr;
    }
    const QString &moGetText() const { return m_text; }
    void mvSetText(const QString &text) { m_text = text; }
    // Names an archive carried that the vault did not resolve.
    const QString &moGetPendingUserName() const { return m_pendingUser; }

private:
    Values m_values;
    QString m_text;
    WorkflowObjectTransition *m_transition = nullptr; // not counted
    mutable QString m_pendingOwner, m_pendingProject, m_pendingUser, m_pendingGroup;
};
