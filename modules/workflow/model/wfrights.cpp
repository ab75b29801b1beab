/*
 * Ties users, groups and roles to states and transitions, and moves these ties between vault
 * records, archives and the graph. Records refer to users and groups by id; archives carry their
 * names, and loading looks the ids up again. Owners are kept by id while objects are read, and the
 * link step then turns these ids into references and registers the object with its owner, so
 * reading has to come first. Writing records resolves names that have no usable id yet. The last
 * function builds the rows of the permissions page from users, groups, memberships and rights.
 */
#include "modules/workflow/model/wfrights.h"
#include "modules/workflow/model/wftext.h"

#include "modules/workflow/model/wfarchive.h"
#include "modules/workflow/model/wfdatabase.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wflinkindex.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"

#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/errlog.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/spworkflow.h"
#include "outside/wordhall/wordhall.h"

#include "platform/com.h"

#include <map>

namespace {

// The name of a user or group from the graph's look-up cache; a failure is
// logged with the source and the name stays as it was.
void lookUpName(WorkflowGraph *graph, bool isUser, int id, QString &name, const char *source, bool emptyFails)
{
    if (!graph)
        return;
    HRESULT hr = S_OK;
    QString found;
    try {
        WorkflowDatabase *db = graph->mpoGetDatabase();
        found = isUser ? db->moGetUserLoginOrFullName(id) : db->moGetGroupName(id);
        // The caller decides whether an empty name is an error: state rights pass false and
        // silently keep the old name, transition rights pass true and get a log entry.
        if (found.isEmpty() && emptyFails)
            hr = E_VONK_INVALID_ID;
    } catch (const ComError &e) {
        // Only a ComError is turned into a result code; any other exception leaves the function.
        hr = e.error();
    }
    if (SUCCEEDED(hr)) {
        if (!found.isEmpty())
            name = found;
        return;
    }
    VaultInfo *vault = graph->mpoGetVault();
    QString text = ts(55, u"Failed to get name for %s %d from database in vault %s.");
    // Each placeholder takes its own value, in order.
    auto fill = [&text](const QString &mark, const QString &value) {
        const qsizetype at = text.indexOf(mark);
        if (at >= 0)
            text.replace(at, mark.size(), value);
    };
    // Each call replaces the first mark it finds, so the order matters: this one uses up the first
    // %s, and the last call then finds the one meant for the vault name.
    fill(QStringLiteral("%s"), isUser ? ts(56, u"user") : ts(57, u"group"));
    fill(QStringLiteral("%d"), QString::number(id));
    fill(QStringLiteral("%s"), vault ? vault->m_vaultName : QString());
    gErrLog().mbAddEntry(text, hr, QString::fromLatin1(source));
}

// The ids of a right that carries only its name (read from an export file
// into a graph without that vault): looked up in the target vault.
void resolveByName(VaultInfo *vault, WorkflowGraph *graph, bool isGroup, const QString &name, int &userId, int &groupId)
{
    // The target vault takes precedence; the object's own graph serves only when no vault is
    // given. With neither, both ids stay as the caller passed them.
    RefPtr<WorkflowGraph> lookup(vault ? new WorkflowGraph(vault) : nullptr);
    WorkflowGraph *g = lookup ? lookup.get() : graph;
    if (!g)
        return;
    WorkflowDatabase *db = g->mpoGetDatabase();
    // Only the id of the right's own kind is written. The look-up may still find nobody, so the
    // callers test the ids again afterwards.
    if (isGroup)
        groupId = db->mlGetGroupID(name);
    else
        userId = db->mlGetUserID(name);
}

// An export file carries the rights of users and of groups by name; the
// import brings the user or group along (the user by login, kind 0; the
// group, kind 1), so the other vault knows it when the right is saved. The
// administrator (user 2) is in every vault and travels without.
void addAgentDependency(WfArchive &ar, bool isGroup, int userId, const QString &userName, const QString &groupName)
{
    if (isGroup)
        ar.mvAddDependency(1, groupName);
    else if (userId != 2)
        ar.mvAddDependency(0, userName);
}

// Type and id must both match, because each class counts its own temporary ids and a state and a
// transition can both be -1. The cast to T is unchecked, so T has to fit the type asked for. The
// result carries no reference of its own.
template <class T> T *ownerIn(const WorkflowObjectList &objects, int type, int id)
{
    for (const RefPtr<WorkflowObject> &o : objects) {
        if (o->meGetType() == type && o->miGetId() == id)
            return static_cast<T *>(o.get());
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------- WorkflowObjectStatusRight

WorkflowObjectStatusRight::WorkflowObjectStatusRight(WorkflowGraph *graph, int userId, int groupId, int stateId,
                                                     std::uint64_t bits, WorkflowObjectState *state)
    : WorkflowObject(graph)
    , m_userId(userId)
    , m_groupId(groupId)
    , m_stateId(stateId)
    , m_bits(bits)
    , m_state(state)
{}

WorkflowObjectStatusRight::~WorkflowObjectStatusRight() = default;

WorkflowObjectState *WorkflowObjectStatusRight::mpoGetState() const { return m_state.get(); }

// The state lists its rights as counted dependents and the right holds its state, so the two keep
// each other alive until this reference is dropped. The state id stays, which lets a later link
// find the state again.
void WorkflowObjectStatusRight::mvUnlink() { m_state.reset(); }

void WorkflowObjectStatusRight::mvLinkIndexed(const WfLinkIndex &index)
{
    auto *state = static_cast<WorkflowObjectState *>(index.mpoFind(WfType_State, m_stateId));
    // A right whose state is not in the index simply stays unlinked.
    if (!state)
        return;
    m_state = state;
    state->mvAddStatusRight(this);
}

void WorkflowObjectStatusRight::mvInit(bool isUser, int id, WorkflowObjectState *state)
{
    // Only the right's side is set here; unlike mvLinkIndexed, this does not register the right
    // with the state.
    m_state = state;
    lookUpName(m_graph.get(), isUser, id, m_name, "WorkflowObjectStatusRight::mvInit", false);
    m_isGroup = !isUser;
    // Exactly one of the two ids is filled and the other is 0. mbReadRecord depends on this when
    // it takes a user id of 0 to mean a group.
    m_userId = isUser ? id : 0;
    m_groupId = isUser ? 0 : id;
    // Without a state the earlier state id is kept.
    m_stateId = state ? state->miGetId() : m_stateId;
    m_bits = 0;
}

void WorkflowObjectStatusRight::mvSetBits(std::uint64_t bits, bool set)
{
    // With bits 6 in place, clearing 2 leaves 4 and setting 1 gives 7; bits outside the argument
    // are not touched.
    if (set)
        m_bits |= bits;
    else
        m_bits &= ~bits;
    // The graph counts as modified even when the call changed no bit.
    if (m_graph)
        m_graph->mvSetModified(true);
}

void WorkflowObjectStatusRight::mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *vault) const
{
    // Works on copies: the method is const, and ids found by name go into the record only, not
    // into the object.
    int userId = m_userId, groupId = m_groupId;
    // Ids up to 1 name nobody usable here: 0 marks the other kind, 1 an unknown name, and negative
    // ids are temporary. One id above 1 is enough to skip the look-up.
    if (userId <= 1 && groupId <= 1)
        resolveByName(vault, m_graph.get(), m_isGroup, m_name, userId, groupId);
    // If the name is unknown in the target vault too, the right is left out without an error.
    if (userId <= 1 && groupId <= 1)
        return;
    // The state the right is linked to answers at once; otherwise the
    // graph's objects are searched.
    const bool stateListed = m_graph
        && ((m_state && m_state->miGetId() == m_stateId && m_graph->mbIsListed(m_state.get()))
            || ownerIn<WorkflowObject>(m_graph->moGetObjects(), WfType_State, m_stateId));
    // A right is not saved for a state that is missing from the graph, so no record points at such
    // a state.
    if (!stateListed)
        return;
    auto *r = new SpWfStatusRight;
    r->moName = m_name;
    r->mlUserID = userId;
    r->mlGroupID = groupId;
    r->mlStateID = m_stateId;
    r->mllRights = m_bits;
    records.push_back(r);
}

bool WorkflowObjectStatusRight::mbReadRecord(const SpWfObject &record)
{
    if (record.mlType != WfType_StatusRight)
        return false;
    const auto &r = static_cast<const SpWfStatusRight &>(record);
    m_name = r.moName;
    m_userId = int(r.mlUserID);
    m_groupId = int(r.mlGroupID);
    m_stateId = int(r.mlStateID);
    m_bits = r.mllRights;
    // The record has no flag for the kind; a user id of 0 makes it a group's right.
    m_isGroup = m_userId == 0;
    return true;
}

void WorkflowObjectStatusRight::mvSerialize(WfArchive &ar)
{
    if (ar.mbIsStoring()) {
        WorkflowObject::mvSerialize(ar);
        WorkflowDatabase *db = m_graph ? m_graph->mpoGetDatabase() : nullptr;
        const QString userName = db ? db->moGetUserName(m_userId) : QString();
        const QString groupName = db ? db->moGetGroupName(m_groupId) : QString();
        // The flag, both names, the state id and the bits form the layout that the load branch
        // reads back in the same order.
        ar.mvWriteByte(m_isGroup);
        ar.mvWriteText(userName);
        ar.mvWriteText(groupName);
        ar.mvWriteInt32(m_stateId);
        ar.mvWriteUInt64(m_bits);
        addAgentDependency(ar, m_isGroup, m_userId, userName, groupName);
        return;
    }
    WorkflowObject::mvSerialize(ar);
    m_isGroup = ar.mbReadByte();
    const QString userName = ar.moReadText();
    const QString groupName = ar.moReadText();
    const int stateId = ar.miReadInt32();
    // Archives before version 17 hold the bits in four bytes. Reading eight there would swallow
    // the start of whatever follows.
    const std::uint64_t bits = ar.miVersion() >= 17 ? ar.miReadUInt64() : std::uint64_t(ar.miReadUInt32());
    // After a failed read the ids, the state and the bits keep their former values; only the base
    // fields and the group flag may have changed.
    if (!ar.mbOk())
        return;
    WorkflowDatabase *db = m_graph ? m_graph->mpoGetDatabase() : nullptr;
    m_userId = db ? db->mlGetUserID(userName) : 1;
    // An empty group name is not looked up and gives 1, the same value as an unknown one, which
    // mvWriteRecords does not accept as a group.
    m_groupId = db && !groupName.isEmpty() ? db->mlGetGroupID(groupName) : 1;
    // Without a vault the names keep the temporary ids the look-up gave
    // them, so the rights go out again under their names; a vault answers
    // 1 for a name it does not know.
    if (m_graph && m_graph->mpoGetVault()) {
        if (m_groupId < 1)
            m_groupId = 1;
        if (m_userId < 1)
            m_userId = 1;
    }
    // The name must not stay empty, since mvWriteRecords searches by it when neither id is usable.
    if (m_name.isEmpty())
        m_name = m_isGroup ? groupName : userName;
    // States get their ids negated on loading as well, so a stored 12 becomes -12 on both sides
    // and the link step matches them.
    m_stateId = miLoadedId(stateId);
    m_bits = bits;
}

// ---------------------------------------------------------------- WorkflowObjectTransRight

WorkflowObjectTransRight::WorkflowObjectTransRight(WorkflowGraph *graph, int userId, int groupId, int ownerId,
                                                   std::uint32_t bits, WorkflowObjectTransition *transition)
    : WorkflowObject(graph)
    , m_userId(userId)
    , m_groupId(groupId)
    , m_ownerId(ownerId)
    , m_bits(bits)
    , m_transition(transition)
{}

WorkflowObjectTransRight::~WorkflowObjectTransRight() = default;

WorkflowObjectTransition *WorkflowObjectTransRight::mpoGetTransition() const { return m_transition.get(); }

void WorkflowObjectTransRight::mvUnlink() { m_transition.reset(); }

void WorkflowObjectTransRight::mvLinkIndexed(const WfLinkIndex &index)
{
    // The owner id has to be set by reading or by mvInit before this runs. When no transition has
    // that id, the right stays unlinked.
    auto *t = static_cast<WorkflowObjectTransition *>(index.mpoFind(WfType_Transition, m_ownerId));
    if (!t)
        return;
    m_transition = t;
    t->mvAddRight(this);
}

void WorkflowObjectTransRight::mvInit(bool isUser, int id, WorkflowObjectTransition *transition)
{
    m_transition = transition;
    // A missing name is logged here, but the right is still set up with the given id.
    lookUpName(m_graph.get(), isUser, id, m_name, "WorkflowObjectTransRight::mvInit", true);
    m_isGroup = !isUser;
    m_userId = isUser ? id : 0;
    m_groupId = isUser ? 0 : id;
    m_ownerId = transition ? transition->miGetId() : m_ownerId;
    m_bits = 0;
}

void WorkflowObjectTransRight::mvSetBits(std::uint32_t bits, bool set)
{
    if (set)
        m_bits |= bits;
    else
        m_bits &= ~bits;
    if (m_graph)
        m_graph->mvSetModified(true);
}

void WorkflowObjectTransRight::mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *vault) const
{
    // A transition right without any bit is not saved, whereas a state right is written even when
    // its bits are 0.
    if (m_bits == 0)
        return;
    int userId = m_userId, groupId = m_groupId;
    if (userId <= 1 && groupId <= 1) {
        resolveByName(vault, m_graph.get(), m_isGroup, m_name, userId, groupId);
        if (userId <= 1 && groupId < 2)
            return;
    }
    // The linked transition counts only if it still has the owner id and is listed in this graph.
    // Otherwise the graph's objects are searched, which also covers a right that was never linked.
    const bool transitionListed = m_graph
        && ((m_transition && m_transition->miGetId() == m_ownerId && m_graph->mbIsListed(m_transition.get()))
            || ownerIn<WorkflowObject>(m_graph->moGetObjects(), WfType_Transition, m_ownerId));
    if (!transitionListed)
        return;
    auto *r = new SpWfTransitionRight;
    r->moName = m_name;
    r->mlUserID = userId;
    r->mlGroupID = groupId;
    r->mlOwnerID = m_ownerId;
    r->mlRights = m_bits;
    records.push_back(r);
}

bool WorkflowObjectTransRight::mbReadRecord(const SpWfObject &record)
{
    if (record.mlType != WfType_TransRight)
        return false;
    const auto &r = static_cast<const SpWfTransitionRight &>(record);
    m_name = r.moName;
    m_userId = int(r.mlUserID);
    m_groupId = int(r.mlGroupID);
    m_ownerId = int(r.mlOwnerID);
    m_bits = r.mlRights;
    m_isGroup = m_userId == 0;
    return true;
}

void WorkflowObjectTransRight::mvSerialize(WfArchive &ar)
{
    if (ar.mbIsStoring()) {
        // The check stands before the base part because that part writes the type id: a right that
        // is skipped must leave nothing at all in the archive.
        if (ar.mbHasDependencies() && (!m_transition || !m_transition->mbCanBeExported()))
            return;
        WorkflowObject::mvSerialize(ar);
        WorkflowDatabase *db = m_graph ? m_graph->mpoGetDatabase() : nullptr;
        // The login, as a state right writes it: an import looks the user up
        // by it (a full name would not be found and the right would be lost).
        const QString userName = db ? db->moGetUserName(m_userId) : QString();
        const QString groupName = db ? db->moGetGroupName(m_groupId) : QString();
        ar.mvWriteByte(m_isGroup);
        ar.mvWriteText(userName);
        ar.mvWriteText(groupName);
        ar.mvWriteInt32(m_ownerId);
        // The cast to a signed value keeps the bit pattern, and loading reads the same four bytes
        // back as unsigned.
        ar.mvWriteInt32(std::int32_t(m_bits));
        addAgentDependency(ar, m_isGroup, m_userId, userName, groupName);
        return;
    }
    WorkflowObject::mvSerialize(ar);
    m_isGroup = ar.mbReadByte();
    const QString userName = ar.moReadText();
    const QString groupName = ar.moReadText();
    const int ownerId = ar.miReadInt32();
    const std::uint32_t bits = ar.miReadUInt32();
    // Nothing is looked up from fields that were read incompletely; the ids, the owner and the
    // bits stay as they were.
    if (!ar.mbOk())
        return;
    WorkflowDatabase *db = m_graph ? m_graph->mpoGetDatabase() : nullptr;
    m_userId = db ? db->mlGetUserID(userName) : 1;
    m_groupId = db && !groupName.isEmpty() ? db->mlGetGroupID(groupName) : 1;
    // Without a vault the names keep the temporary ids the look-up gave
    // them, so the rights go out again under their names; a vault answers
    // 1 for a name it does not know.
    if (m_graph && m_graph->mpoGetVault()) {
        if (m_groupId < 1)
            m_groupId = 1;
        if (m_userId < 1)
            m_userId = 1;
    }
    if (m_name.isEmpty())
        m_name = m_isGroup ? groupName : userName;
    // Negated like the transition's own id on loading, so that mvLinkIndexed finds the owner among
    // the objects read with it.
    m_ownerId = miLoadedId(ownerId);
    m_bits = bits;
}

// ---------------------------------------------------------------- WorkflowObjectTrRoleInfo

WorkflowObjectTrRoleInfo::WorkflowObjectTrRoleInfo(WorkflowGraph *graph, WorkflowObject *role,
                                                   WorkflowObjectTransition *transition)
    : WorkflowObject(graph)
    , m_role(role)
    , m_transition(transition)
{
    // This id stays for good when the object is filled from a record, since mbReadRecord takes
    // over the owner, the role and the number of users but no id.
    m_id = wf::miNextTemporaryId(wf::IdCounter::TrRoleInfo);
}

WorkflowObjectTrRoleInfo::~WorkflowObjectTrRoleInfo() = default;

// Only the references go; the owner and role ids remain for a later link.
void WorkflowObjectTrRoleInfo::mvUnlink()
{
    m_role.reset();
    m_transition.reset();
}

void WorkflowObjectTrRoleInfo::mvLinkIndexed(const WfLinkIndex &index)
{
    // The two ends are linked independently: a missing transition does not keep the role from
    // being found.
    if (auto *t = static_cast<WorkflowObjectTransition *>(index.mpoFind(WfType_Transition, m_ownerId))) {
        m_transition = t;
        t->mvAddRoleInfo(this);
    }
    // The id goes first; the name, which is filled only when an archive is loaded, is the
    // fallback.
    if (WorkflowObject *r = index.mpoFind(WfType_Role, m_roleId)) {
        m_role = r;
        return;
    }
    // A link read with its role names the role; the role read beside it
    // has a new id, which the link takes.
    if (m_roleName.isEmpty())
        return;
    for (const RefPtr<WorkflowObject> &o : index.moGetList()) {
        // Case is ignored, and the first role in list order with this name wins.
        if (o->meGetType() == WfType_Role && o->moGetName().compare(m_roleName, Qt::CaseInsensitive) == 0) {
            m_role = o;
            m_roleId = o->miGetId();
            return;
        }
    }
}

// Finds the role on first use and keeps it. While none is found, each call searches the graph's
// objects again. Without a graph the answer is null, even if a role was set.
WorkflowObject *WorkflowObjectTrRoleInfo::mpoGetRole()
{
    if (!m_graph)
        return nullptr;
    if (!m_role)
        m_role = ownerIn<WorkflowObject>(m_graph->moGetObjects(), WfType_Role, m_roleId);
    return m_role.get();
}

void WorkflowObjectTrRoleInfo::mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *vault) const
{
    auto *r = new SpWfTransitionRoleInfo;
    // Unlike the two kinds of rights, this record is written without checking that the transition
    // is in the graph.
    r->mlRoleID = m_roleId;
    // A role the vault does not hold under this id yet (read from an export
    // file) is the vault's role of the same name when there is one.
    if (m_roleId <= 0 && vault) {
        // The linked role's present name is preferred to the one read from the archive.
        const QString name = m_role ? m_role->moGetName() : m_roleName;
        SpMgr *mgr = vault->mpoGetSpMgr(0);
        SpWorkflow *area = mgr ? mgr->mpoGetSp<SpWorkflow>() : nullptr;
        long found = 0;
        // The call must succeed and also give a positive id. Otherwise the record keeps the id set
        // above, and m_roleId itself is not changed in either case.
        if (area && !name.isEmpty() && SUCCEEDED(area->mhGetRoleID(SpStr(name), found)) && found > 0)
            r->mlRoleID = found;
    }
    r->mlOwnerID = m_ownerId;
    r->mlRequiredUsers = m_requiredUsers;
    records.push_back(r);
}

bool WorkflowObjectTrRoleInfo::mbReadRecord(const SpWfObject &record)
{
    if (record.mlType != WfType_TrRoleInfo)
        return false;
    const auto &r = static_cast<const SpWfTransitionRoleInfo &>(record);
    m_ownerId = int(r.mlOwnerID);
    m_roleId = int(r.mlRoleID);
    m_requiredUsers = int(r.mlRequiredUsers);
    return true;
}

void WorkflowObjectTrRoleInfo::mvSerialize(WfArchive &ar)
{
    WorkflowObject::mvSerialize(ar);
    if (ar.mbIsStoring()) {
        ar.mvWriteInt32(m_roleId);
        ar.mvWriteInt32(m_ownerId);
        ar.mvWriteInt32(m_requiredUsers);
        // The role is found by its id first: a link read from the vault
        // has not looked for it yet.
        WorkflowObject *role = mpoGetRole();
        const QString roleName = role ? role->moGetName() : m_roleName;
        ar.mvWriteText(roleName);
        // Only a role that was found is added as a dependency; a name alone is written but brings
        // no role along.
        if (role)
            ar.mvAddDependency(27, role->moGetName());
        return;
    }
    // Before version 8 nothing follows the base part, so reading on would take bytes that belong
    // to something else.
    if (ar.miVersion() < 8)
        return;
    // The two ids are treated differently: a stored owner 7 always becomes -7, while a stored role
    // 7 becomes -7 only in an archive with dependencies and stays 7 otherwise.
    const int roleId = ar.miReadInt32();
    const int ownerId = ar.miReadInt32();
    m_requiredUsers = ar.miReadInt32();
    m_ownerId = miLoadedId(ownerId);
    // A paste keeps the role of this vault; an import names the role anew.
    m_roleId = ar.mbHasDependencies() ? miLoadedId(roleId) : roleId;
    // Versions 8 to 10 identify the role by id only, so the search by name in mvLinkIndexed does
    // not apply to them.
    if (ar.miVersion() >= 11) {
        m_roleName = ar.moReadText();
        if (ar.mbOk() && ar.mbHasDependencies() && m_graph && !m_roleName.isEmpty()) {
            const int found = m_graph->mpoGetDatabase()->mlGetRoleID(m_roleName);
            // A role the vault already has replaces the negated id and can then be linked by id.
            // If there is none, the link step can still match by name a role read from the same
            // archive.
            if (found > 0)
                m_roleId = found;
        }
    }
}

// ---------------------------------------------------------------- rows of the permissions page

namespace wf {

// Works in three passes that must keep their order: rows first, then their bits, then the
// relations between rows. Entries (user 5, group 0) and (user 0, group 3) each give a row, and
// (user 5, group 3) is a membership that relates the two. Rows are appended, so whatever the list
// already holds stays.
void gvFillRightsList(RightsList &out, const std::vector<UserGroupEntry> &usersAndGroups,
                      const std::vector<std::tuple<bool, int, std::uint64_t>> &rights, int flag)
{
    // The key includes the kind because user 3 and group 3 are different rows. The map holds plain
    // pointers; the references in the output list keep the rows alive.
    std::map<std::pair<bool, int>, RightsObject *> rows;
    for (const UserGroupEntry &e : usersAndGroups) {
        const bool single = e.isUser ? e.groupId == 0 : e.userId == 0;
        if (!single)
            continue;
        RefPtr<RightsObject> row(new RightsObject(e.isUser ? e.userId : e.groupId, e.isUser, e.name));
        row->m_flag = flag;
        rows.emplace(std::make_pair(e.isUser, row->m_id), row.get());
        out.push_back(row);
    }
    for (const auto &[isUser, id, bits] : rights) {
        const auto it = rows.find({isUser, id});
        // The bits are replaced and not merged, so the last entry for the same user or group
        // counts. Rights of someone without a row are ignored.
        if (it != rows.end())
            it->second->m_bits = bits;
    }
    for (const UserGroupEntry &e : usersAndGroups) {
        if (e.userId == 0 || e.groupId == 0)
            continue;
        const auto user = rows.find({true, e.userId});
        const auto group = rows.find({false, e.groupId});
        // A membership is skipped when either side has no row of its own.
        if (user == rows.end() || group == rows.end())
            continue;
        // Entered on both rows, so that the groups can be reached from a user and the users from a
        // group.
        user->second->m_related.push_back(group->second);
        group->second->m_related.push_back(user->second);
    }
}

} // namespace wf
