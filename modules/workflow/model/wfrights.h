#pragma once
// The rights that hang on states and transitions, and a transition's links
// to workflow roles: objects of the graph like the state or transition they
// belong to, written to and read from the vault with the workflow and
// carried by the archive form (export files name the user or group, so that
// another vault finds its own).

#include "modules/workflow/model/wfobject.h"

#include <cstdint>
#include <tuple>

#include <vector>

class WorkflowObjectState;
class WorkflowObjectTransition;
struct UserGroupEntry;

// One row of the permissions page: a user or a group with the bits it holds
// on the edited state or transition, and the groups of a user (the members
// of a group) as related rows.
class RightsObject : public RefObj
{
public:
    RightsObject(int id, bool isUser, const QString &name) : m_id(id), m_isUser(isUser), m_name(name) {}
    int m_id;
    bool m_isUser;
    QString m_name;
    std::vector<RightsObject *> m_related; // not counted: rows of the same list
    std::uint64_t m_bits = 0;
    int m_flag = 0;
};
using RightsList = std::vector<RefPtr<RightsObject>>;

namespace wf {
// The rows of every single user and group of the list, with the bits of the
// rights given (agent kind, id, bits) and the memberships as related rows.
void gvFillRightsList(RightsList &out, const std::vector<UserGroupEntry> &usersAndGroups,
                      const std::vector<std::tuple<bool, int, std::uint64_t>> &rights, int flag);
} // namespace wf

// One user's (group flag clear) or one group's rights on a state: 64 bits.
class WorkflowObjectStatusRight : public WorkflowObject
{
public:
    WorkflowObjectStatusRight(WorkflowGraph *graph, int userId = 1, int groupId = 1, int stateId = 1,
                              std::uint64_t bits = 0, WorkflowObjectState *state = nullptr);
    ~WorkflowObjectStatusRight() override;

    int meGetType() const override { return WfType_StatusRight; }
    void mvUnlink() override;
    void mvLinkIndexed(const WfLinkIndex &index) override;
    void mvSerialize(WfArchive &ar) override;
    void mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *vault) const override;
    bool mbReadRecord(const SpWfObject &record) override;

    // Binds the right to the state and to one user or group; the name comes
    // from the look-up cache (a failure is logged and the name kept).
    void mvInit(bool isUser, int id, WorkflowObjectState *state);
    // ORs the bits in (set) or clears them; the graph becomes modified.
    void mvSetBits(std::uint64_t bits, bool set);
    void mvAssignBits(std::uint64_t bits) { m_bits = bits; }

    bool mbIsGroup() const { return m_isGroup; }
    int miGetUserId() const { return m_userId; }
    int miGetGroupId() const { return m_groupId; }
    int miGetStateId() const { return m_stateId; }
    void mvSetStateId(int id) { m_stateId = id; }
    std::uint64_t miGetBits() const { return m_bits; }
    WorkflowObjectState *mpoGetState() const;

private:
    bool m_isGroup = false;
    int m_userId;
    int m_groupId;
    int m_stateId;
    std::uint64_t m_bits;
    RefPtr<WorkflowObjectState> m_state;
};

// One user's or group's rights on a transition: bits 1, 2 and 4.
class WorkflowObjectTransRight : public WorkflowObject
{
public:
    WorkflowObjectTransRight(WorkflowGraph *graph, int userId = 0, int groupId = 0, int ownerId = 0,
                             std::uint32_t bits = 0, WorkflowObjectTransition *transition = nullptr);
    ~WorkflowObjectTransRight() override;

    int meGetType() const override { return WfType_TransRight; }
    void mvUnlink() override;
    void mvLinkIndexed(const WfLinkIndex &index) override;
    void mvSerialize(WfArchive &ar) override;
    void mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *vault) const override;
    bool mbReadRecord(const SpWfObject &record) override;

    void mvInit(bool isUser, int id, WorkflowObjectTransition *transition);
    void mvSetBits(std::uint32_t bits, bool set);
    void mvAssignBits(std::uint32_t bits) { m_bits = bits; }

    bool mbIsGroup() const { return m_isGroup; }
    int miGetUserId() const { return m_userId; }
    int miGetGroupId() const { return m_groupId; }
    int miGetOwnerId() const { return m_ownerId; }
    void mvSetOwnerId(int id) { m_ownerId = id; }
    std::uint32_t miGetBits() const { return m_bits; }
    WorkflowObjectTransition *mpoGetTransition() const;

private:
    bool m_isGroup = false;
    int m_userId;
    int m_groupId;
    int m_ownerId;
    std::uint32_t m_bits;
    RefPtr<WorkflowObjectTransition> m_transition;
};

// A transition's link to a workflow role: how many of the role's members
// must approve a parallel change.
class WorkflowObjectTrRoleInfo : public WorkflowObject
{
public:
    explicit WorkflowObjectTrRoleInfo(WorkflowGraph *graph, WorkflowObject *role = nullptr,
                                      WorkflowObjectTransition *transition = nullptr);
    ~WorkflowObjectTrRoleInfo() override;

    int meGetType() const override { return WfType_TrRoleInfo; }
    bool mbBeginDrag(QPoint &, QPoint, int, WorkflowView *) override { return true; }
    void mvUnlink() override;
    void mvLinkIndexed(const WfLinkIndex &index) override;
    void mvSerialize(WfArchive &ar) override;
    void mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *vault) const override;
    bool mbReadRecord(const SpWfObject &record) override;

    // The role object of the graph with the role id (cached); null when the
    // graph holds none.
    WorkflowObject *mpoGetRole();
    void mvDropRole() { m_role.reset(); }

    int miGetRequiredUsers() const { return m_requiredUsers; }
    void mvSetRequiredUsers(int n) { m_requiredUsers = n; }
    int miGetOwnerId() const { return m_ownerId; }
    void mvSetOwnerId(int id) { m_ownerId = id; }
    int miGetRoleId() const { return m_roleId; }
    void mvSetRoleId(int id) { m_roleId = id; }
    const QString &moGetRoleName() const { return m_roleName; }
    void mvSetRoleName(const QString &name) { m_roleName = name; }

private:
    int m_requiredUsers = 0;
    int m_ownerId = 0;
    int m_roleId = 0;
    QString m_roleName;
    RefPtr<WorkflowObject> m_role;
    RefPtr<WorkflowObjectTransition> m_transition;
};
