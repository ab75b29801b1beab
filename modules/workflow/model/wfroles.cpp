/*
 * Keeps the named roles of a workflow graph with their users and groups, and turns both into vault
 * records and archive data and back. A member is read with no more than its role's id; the role's
 * mvLinkIndexed later gathers the members with that id and sets their back link, so linking has to
 * follow reading. From then on role and member hold counted references to each other until one is
 * unlinked. An archive read rebinds a member by name to this vault, and a member id of 1 or less
 * stands for nobody here.
 */
#include "modules/workflow/model/wfroles.h"

#include "modules/workflow/model/wfarchive.h"
#include "modules/workflow/model/wfdatabase.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wflinkindex.h"

#include "outside/querion/spwfroles.h"

#include <algorithm>

// ---------------------------------------------------------------- WorkflowObjectRole

WorkflowObjectRole::WorkflowObjectRole(WorkflowGraph *graph) : WorkflowObject(graph)
{
    m_id = wf::miNextTemporaryId(wf::IdCounter::Role);
}

WorkflowObjectRole::~WorkflowObjectRole() = default;

// Each member holds a counted reference back to this role, so dropping the members here is what
// lets both counts reach zero.
void WorkflowObjectRole::mvUnlink() { m_members.clear(); }

void WorkflowObjectRole::mvLinkIndexed(const WfLinkIndex &index)
{
    for (WorkflowObject *o : index.moOwnedBy(WfType_RoleMember, m_id)) {
        auto *member = static_cast<WorkflowObjectRoleMember *>(o);
        mvAddMember(member);
        member->mvSetRole(this);
    }
}

// Compares by pointer, not by id, so linking the same objects a second time leaves the set as it
// was.
void WorkflowObjectRole::mvAddMember(WorkflowObjectRoleMember *member)
{
    if (!member)
        return;
    for (const RefPtr<WorkflowObjectRoleMember> &m : m_members) {
        if (m.get() == member)
            return;
    }
    m_members.emplace_back(member);
}

void WorkflowObjectRole::mvRemoveMemberObjects()
{
    // The set is emptied before the graph is touched, and the local copy keeps each member alive
    // while it is unlinked and removed. A member that the graph does not list is just unlinked.
    const std::vector<RefPtr<WorkflowObjectRoleMember>> members = std::move(m_members);
    m_members.clear();
    for (const RefPtr<WorkflowObjectRoleMember> &m : members) {
        m->mvUnlink();
        if (m_graph && m_graph->mbIsListed(m.get()))
            m_graph->mvRemoveObject(m.get());
    }
}

void WorkflowObjectRole::mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *) const
{
    auto *r = new SpWfRole;
    r->mlID = m_id;
    r->moName = m_name;
    records.push_back(r);
}

bool WorkflowObjectRole::mbReadRecord(const SpWfObject &record)
{
    // The type number is the guard for the static_cast below: a record of another kind is refused
    // and the role stays unchanged.
    if (record.mlType != WfType_Role)
        return false;
    const auto &r = static_cast<const SpWfRole &>(record);
    m_id = int(r.mlID);
    m_name = r.moName;
    return true;
}

void WorkflowObjectRole::mvSerialize(WfArchive &ar)
{
    WorkflowObject::mvSerialize(ar);
    if (ar.mbIsStoring()) {
        ar.mvWriteText(m_name);
        return;
    }
    // Blocks of version 7 and older name the role only in the base part.
    if (ar.miVersion() >= 8)
        m_name = ar.moReadText();
}

// ---------------------------------------------------------------- WorkflowObjectRoleMember

WorkflowObjectRoleMember::WorkflowObjectRoleMember(WorkflowGraph *graph) : WorkflowObject(graph)
{
    m_id = wf::miNextTemporaryId(wf::IdCounter::RoleMember);
}

WorkflowObjectRoleMember::~WorkflowObjectRoleMember() = default;

void WorkflowObjectRoleMember::mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *) const
{
    // A member the vault does not know (read from an export file or pasted
    // from another vault) names nobody here: it is left out.
    if (m_memberId <= 1)
        return;
    auto *r = new SpWfRoleMember;
    r->moName = m_name;
    r->moSecondName = m_secondName;
    // One of the two ids is always 0, and that is how mbReadRecord tells the kinds apart. Group 7
    // is written as user 0, group 7 and comes back as a group with id 7.
    r->mlUserID = m_isGroup ? 0 : m_memberId;
    r->mlGroupID = m_isGroup ? m_memberId : 0;
    r->mlRoleID = m_roleId;
    records.push_back(r);
}

bool WorkflowObjectRoleMember::mbReadRecord(const SpWfObject &record)
{
    if (record.mlType != WfType_RoleMember)
        return false;
    const auto &r = static_cast<const SpWfRoleMember &>(record);
    m_name = r.moName;
    m_secondName = r.moSecondName;
    m_isGroup = r.mlUserID == 0;
    m_memberId = int(r.mlUserID != 0 ? r.mlUserID : r.mlGroupID);
    m_roleId = int(r.mlRoleID);
    return true;
}

void WorkflowObjectRoleMember::mvSerialize(WfArchive &ar)
{
    WorkflowObject::mvSerialize(ar);
    if (ar.mbIsStoring()) {
        ar.mvWriteText(m_name);
        ar.mvWriteText(m_secondName);
        ar.mvWriteByte(m_isGroup);
        ar.mvWriteInt32(m_memberId);
        ar.mvWriteInt32(m_roleId);
        if (!m_name.isEmpty())
            ar.mvAddDependency(m_isGroup ? 1 : 0, m_name);
        return;
    }
    if (ar.miVersion() >= 8) {
        m_name = ar.moReadText();
        m_secondName = ar.moReadText();
        m_isGroup = ar.mbReadByte();
        m_memberId = ar.miReadInt32();
        m_roleId = ar.miReadInt32();
        // A failed read leaves early, so that no half-read name is looked up in the vault.
        if (!ar.mbOk())
            return;
        // The member is bound to the user or group of its name in this
        // vault. A name the vault does not know names nobody here (the
        // stored id is another vault's); without a vault the stored id stays.
        if (m_graph && !m_name.isEmpty()) {
            WorkflowDatabase *db = m_graph->mpoGetDatabase();
            const int found = m_isGroup ? db->mlGetGroupID(m_name) : db->mlGetUserIDFromLogin(m_name);
            if (found > 1)
                m_memberId = found;
            else if (m_graph->mpoGetVault())
                m_memberId = 1;
        }
    }
    // The role was read with it under its negated id.
    m_roleId = -std::abs(m_roleId);
    if (m_isGroup && m_memberId < 0)
        m_memberId = -m_memberId;
}

// ---------------------------------------------------------------- look-ups

namespace wf {

WorkflowObjectRole *gpoGetRole(WorkflowGraph *graph, int id)
{
    if (!graph)
        return nullptr;
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects()) {
        if (o->meGetType() == WfType_Role && o->miGetId() == id)
            return static_cast<WorkflowObjectRole *>(o.get());
    }
    return nullptr;
}

// Uses the same limit as mvWriteRecords, an id of 1 or less, but passes over members without a
// name, since there would be nothing to report. The pointers are not counted and hold only while
// the graph keeps the members.
std::vector<const WorkflowObjectRoleMember *> goMembersNotInVault(WorkflowGraph *graph)
{
    std::vector<const WorkflowObjectRoleMember *> out;
    if (!graph)
        return out;
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects()) {
        if (o->meGetType() != WfType_RoleMember)
            continue;
        const auto *m = static_cast<const WorkflowObjectRoleMember *>(o.get());
        if (m->miGetMemberId() <= 1 && !m->moGetMemberName().isEmpty())
            out.push_back(m);
    }
    return out;
}

WorkflowObjectRole *gpoFindRole(WorkflowGraph *graph, const QString &name)
{
    if (!graph)
        return nullptr;
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects()) {
        if (o->meGetType() == WfType_Role && o->moGetName().compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<WorkflowObjectRole *>(o.get());
    }
    return nullptr;
}

} // namespace wf
