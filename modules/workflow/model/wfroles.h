#pragma once
// Roles of a workflow: a role is a named set of users and groups that
// parallel transitions name (through their role links) to say whose
// approvals they need. Each member is an object of its own that carries its
// role's id; the role gathers its members after a load or a paste. Neither
// is drawn.

#include "modules/workflow/model/wfobject.h"

#include <vector>

class WorkflowObjectRoleMember;

class WorkflowObjectRole : public WorkflowObject
{
public:
    // A new role takes its id from the role counter.
    explicit WorkflowObjectRole(WorkflowGraph *graph);
    ~WorkflowObjectRole() override;

    int meGetType() const override { return WfType_Role; }
    bool mbBeginDrag(QPoint &, QPoint, int, WorkflowView *) override { return true; }
    void mvUnlink() override;
    // Takes every member of the index that carries this role's id.
    void mvLinkIndexed(const WfLinkIndex &index) override;
    void mvSerialize(WfArchive &ar) override;
    void mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *vault) const override;
    bool mbReadRecord(const SpWfObject &record) override;

    // The role's name (kept as the object's name).
    const QString &moGetRoleName() const { return m_name; }
    void mvSetRoleName(const QString &name) { m_name = name; }
    // Adds a member once; null is ignored.
    void mvAddMember(WorkflowObjectRoleMember *member);
    const std::vector<RefPtr<WorkflowObjectRoleMember>> &moGetMembers() const { return m_members; }
    // Moves the members to the graph's deleted objects and empties the set.
    void mvRemoveMemberObjects();

private:
    std::vector<RefPtr<WorkflowObjectRoleMember>> m_members;
};

class WorkflowObjectRoleMember : public WorkflowObject
{
public:
    // A new member takes its id from the member counter.
    explicit WorkflowObjectRoleMember(WorkflowGraph *graph);
    ~WorkflowObjectRoleMember() override;

    int meGetType() const override { return WfType_RoleMember; }
    bool mbBeginDrag(QPoint &, QPoint, int, WorkflowView *) override { return true; }
    void mvUnlink() override { m_role.reset(); }
    void mvSerialize(WfArchive &ar) override;
    void mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *vault) const override;
    bool mbReadRecord(const SpWfObject &record) override;

    // The user's or group's name (the object's name), and the second text
    // the members dialog gave (a user's full name).
    const QString &moGetMemberName() const { return m_name; }
    void mvSetMemberName(const QString &name) { m_name = name; }
    const QString &moGetSecondName() const { return m_secondName; }
    void mvSetSecondName(const QString &text) { m_secondName = text; }
    int miGetMemberId() const { return m_memberId; }
    void mvSetMemberId(int id) { m_memberId = id; }
    bool mbIsGroup() const { return m_isGroup; }
    void mvSetGroup(bool group) { m_isGroup = group; }
    int miGetRoleId() const { return m_roleId; }
    void mvSetRoleId(int id) { m_roleId = id; }
    void mvSetRole(WorkflowObjectRole *role) { m_role = role; }
    WorkflowObjectRole *mpoGetRole() const { return m_role.get(); }

private:
    QString m_secondName;
    int m_memberId = 0;
    bool m_isGroup = false;
    int m_roleId = 0;
    RefPtr<WorkflowObjectRole> m_role;
};

namespace wf {
// The role of the graph with the id, or the first whose name equals the
// name without regard to case; null when none.
WorkflowObjectRole *gpoGetRole(WorkflowGraph *graph, int id);
WorkflowObjectRole *gpoFindRole(WorkflowGraph *graph, const QString &name);
// The role members that name no user or group of the vault they were read
// for (from an export file or pasted from another vault): a save leaves
// them out.
std::vector<const WorkflowObjectRoleMember *> goMembersNotInVault(WorkflowGraph *graph);
} // namespace wf
