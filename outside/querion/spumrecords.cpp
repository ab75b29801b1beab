/*
 * Keeps users and groups in memory as lists of rows plus a modify state. A setter finds the row by
 * its key, overwrites or appends it, and hands its modified argument to touch(), so a caller
 * passing false changes the data but neither the state nor the listener's view. State rights,
 * transition rights and group members have a hash beside their list, and the two must change
 * together. Object rights are owned raw pointers, so copying an agent duplicates the records.
 */
#include "outside/querion/spumrecords.h"

namespace {

// Appends only: the caller empties dst first, as mvCopyPerms does with clearOwned(), or the old
// records stay beside the copies.
template <typename T> void copyOwned(Lst<T *> &dst, const Lst<T *> &src)
{
    for (T *p : src)
        dst.AddTail(new T(*p));
}

template <typename T> void deleteOwned(Lst<T *> &list)
{
    while (!list.IsEmpty())
        delete list.RemoveHead();
}

// Makes a new object per folder instead of sharing the reference, because setFolderValue writes
// through the pointer and would otherwise change the source agent too. mpOwner is not carried over
// and is null in the copies.
template <typename T> void copyFolderList(Lst<RefPtr<T>> &dst, const Lst<RefPtr<T>> &src)
{
    dst.RemoveAll();
    for (const RefPtr<T> &p : src)
        dst.AddTail(RefPtr<T>(new T(p->mlFolderId, p->mllValue, p->moPath)));
}

// The value replaces the old one and is not merged with it: a folder holding 3 that is set to 4
// ends up with 4, not 7.
template <typename T> void setFolderValue(Lst<RefPtr<T>> &list, long folderId, const SpStr &path, std::int64_t value)
{
    for (RefPtr<T> &p : list) {
        if (p->mlFolderId == folderId) {
            p->mllValue = value;
            // An empty path means the caller does not know it, as in
            // mvModifyFolderRightAssignment; the stored path is then kept.
            if (!path.IsEmpty())
                p->moPath = path;
            return;
        }
    }
    list.AddTail(RefPtr<T>(new T(folderId, value, path)));
}

template <typename T> bool removeFolderValue(Lst<RefPtr<T>> &list, long folderId)
{
    for (LstPos pos = list.GetHeadPosition(); pos;) {
        // GetNext moves pos on to the following row, so the position of the row being tested is
        // kept for RemoveAt.
        LstPos at = pos;
        if (list.GetNext(pos)->mlFolderId == folderId) {
            list.RemoveAt(at);
            return true;
        }
    }
    return false;
}

} // namespace

SpUmAgent::SpUmAgent(const SpUmAgent &o) : SpUmObj(o) { copyAgent(o); }

SpUmAgent::~SpUmAgent() { clearOwned(); }

// Leaves the four lists empty rather than holding dangling pointers, so mvCopyPerms can refill
// them.
void SpUmAgent::clearOwned()
{
    deleteOwned(m_searchCardRights);
    deleteOwned(m_templateRights);
    deleteOwned(m_taskRights);
    deleteOwned(m_bomRights);
}

// copyObj takes over the source's state, but mvCopyPerms then touches the record and turns
// Unchanged into Modified. The mvCopy methods therefore set the state once more at their end.
void SpUmAgent::copyAgent(const SpUmAgent &o)
{
    copyObj(o);
    m_id = o.m_id;
    m_name = o.m_name;
    mvCopyPerms(o);
}

void SpUmAgent::mvCopyPerms(const SpUmAgent &o)
{
    // Copying onto itself would empty the folder lists and delete the owned records before they
    // are read.
    if (&o == this)
        return;
    m_sysRights = o.m_sysRights;
    copyFolderList(m_folderRights, o.m_folderRights);
    copyFolderList(m_branchOpts, o.m_branchOpts);
    copyFolderList(m_cacheOpts, o.m_cacheOpts);
    copyFolderList(m_copyTreeOpts, o.m_copyTreeOpts);
    m_stateRights = o.m_stateRights;
    m_transitionRights = o.m_transitionRights;
    // The indexes hold positions in this agent's own lists, so they are rebuilt once both lists
    // are replaced; positions taken from the other agent would point into its lists.
    indexWorkflowRights();
    clearOwned();
    copyOwned(m_searchCardRights, o.m_searchCardRights);
    copyOwned(m_templateRights, o.m_templateRights);
    copyOwned(m_taskRights, o.m_taskRights);
    copyOwned(m_bomRights, o.m_bomRights);
    m_columnSets = o.m_columnSets;
    m_blockWarnings = o.m_blockWarnings;
    touch(true);
}

void SpUmAgent::mvAddFolderRights(long folderId, const SpStr &path, std::int64_t mask, bool modified)
{
    setFolderValue(m_folderRights, folderId, path, mask);
    touch(modified);
}

// Touches the record only if a row was removed, so deleting a folder without rights causes no
// save. The option deletes below work the same way.
void SpUmAgent::mvDeleteFolderRightAssignment(long folderId) { touch(removeFolderValue(m_folderRights, folderId)); }

void SpUmAgent::mvModifyFolderRightAssignment(long folderId, std::int64_t mask)
{
    setFolderValue(m_folderRights, folderId, SpStr(), mask);
    touch(true);
}

// Returns 0 both for a folder without a row and for a row whose mask is 0.
std::int64_t SpUmAgent::mllGetFolderRights(long folderId) const
{
    for (const auto &p : m_folderRights)
        if (p->mlFolderId == folderId)
            return p->mllValue;
    return 0;
}

// Each kind of option has its own list, so setting or deleting one for a folder leaves its rights
// and its other options alone.
void SpUmAgent::mvAddFolderBranchOption(long folderId, const SpStr &path, std::int64_t bits, bool modified)
{
    setFolderValue(m_branchOpts, folderId, path, bits);
    touch(modified);
}
void SpUmAgent::mvAddFolderCacheOption(long folderId, const SpStr &path, std::int64_t bits, bool modified)
{
    setFolderValue(m_cacheOpts, folderId, path, bits);
    touch(modified);
}
void SpUmAgent::mvAddFolderCopyTreeOption(long folderId, const SpStr &path, std::int64_t bits, bool modified)
{
    setFolderValue(m_copyTreeOpts, folderId, path, bits);
    touch(modified);
}
void SpUmAgent::mvDeleteFolderBranchOptionAssignment(long folderId)
{
    touch(removeFolderValue(m_branchOpts, folderId));
}
void SpUmAgent::mvDeleteFolderCacheOptionAssignment(long folderId) { touch(removeFolderValue(m_cacheOpts, folderId)); }
void SpUmAgent::mvDeleteFolderCopyTreeOptionAssignment(long folderId)
{
    touch(removeFolderValue(m_copyTreeOpts, folderId));
}

// Must run whenever the two lists are replaced as a whole; the single-row setters and removers
// keep the indexes up to date themselves. If a key occurs twice, the later row wins in the index.
void SpUmAgent::indexWorkflowRights()
{
    m_stateIndex.clear();
    for (LstPos p = m_stateRights.GetHeadPosition(); p;) {
        const LstPos at = p;
        const SpUmStateRights &s = m_stateRights.GetNext(p);
        m_stateIndex.insert({s.mlWorkflowID, s.moStateName}, at);
    }
    m_transitionIndex.clear();
    for (LstPos p = m_transitionRights.GetHeadPosition(); p;) {
        const LstPos at = p;
        const SpUmTransitionRights &t = m_transitionRights.GetNext(p);
        m_transitionIndex.insert({t.mlWorkflowID, t.mlTransitionID}, at);
    }
}

std::int64_t SpUmAgent::meGetStatusRights(long workflowId, const SpStr &stateName) const
{
    // value() gives a null position for a missing key and, unlike operator[], adds no entry. The
    // result 0 can thus mean no row or an empty mask; mbHasStatusRights tells them apart.
    const LstPos at = m_stateIndex.value({workflowId, stateName});
    return at ? m_stateRights.GetAt(at).mllMask : 0;
}

void SpUmAgent::mvSetStatusRights(long workflowId, const SpStr &stateName, std::int64_t mask, bool modified)
{
    // operator[] creates a null position for a new key, and the reference is filled from AddTail
    // below, so list and index gain the row together. Setting mask 5 and then 1 for the same state
    // leaves one row with mask 1.
    LstPos &at = m_stateIndex[{workflowId, stateName}];
    if (at)
        m_stateRights.GetAt(at).mllMask = mask;
    else
        at = m_stateRights.AddTail(SpUmStateRights {workflowId, stateName, mask});
    touch(modified);
}

unsigned SpUmAgent::meGetTransitionRights(long workflowId, long transitionId) const
{
    const LstPos at = m_transitionIndex.value({workflowId, transitionId});
    return at ? m_transitionRights.GetAt(at).mlMask : 0;
}

// Stores the mask as given: bits 1 and 2 are not tied together here as they are in
// gllMergedRights. A mask of 0 still keeps a row.
void SpUmAgent::mvSetTransitionRights(long workflowId, long transitionId, unsigned mask, bool modified)
{
    LstPos &at = m_transitionIndex[{workflowId, transitionId}];
    if (at)
        m_transitionRights.GetAt(at).mlMask = mask;
    else
        at = m_transitionRights.AddTail(SpUmTransitionRights {workflowId, transitionId, mask});
    touch(modified);
}

void SpUmAgent::mvRemoveStatusRights(long workflowId, const SpStr &stateName)
{
    // take() drops the index entry and returns its position in one step, so no entry is left
    // pointing at the removed row. Without a row the position is null and the record stays
    // untouched.
    if (const LstPos at = m_stateIndex.take({workflowId, stateName})) {
        m_stateRights.RemoveAt(at);
        touch(true);
    }
}

void SpUmAgent::mvRemoveTransitionRights(long workflowId, long transitionId)
{
    if (const LstPos at = m_transitionIndex.take({workflowId, transitionId})) {
        m_transitionRights.RemoveAt(at);
        touch(true);
    }
}

// Shared body of the search card, template and task setters. Withdrawing a right keeps the row
// with mbGranted false instead of removing it.
template <typename T>
void SpUmAgent::setObjRights(Lst<T *> &list, long id, const SpStr &name, bool granted, bool modified)
{
    for (T *p : list) {
        if (p->mlID == id) {
            p->moName = name;
            p->mbGranted = granted;
            touch(modified);
            return;
        }
    }
    // From AddTail on the agent owns this record, and clearOwned() deletes it.
    T *r = new T;
    r->mlID = id;
    r->moName = name;
    r->mbGranted = granted;
    list.AddTail(r);
    touch(modified);
}

void SpUmAgent::mvSetSearchCardRights(long id, const SpStr &name, bool granted, bool modified)
{
    setObjRights(m_searchCardRights, id, name, granted, modified);
}
void SpUmAgent::mvSetTemplateRights(long id, const SpStr &name, bool granted, bool modified)
{
    setObjRights(m_templateRights, id, name, granted, modified);
}
void SpUmAgent::mvSetTaskRights(long id, const SpStr &name, bool granted, bool modified)
{
    setObjRights(m_taskRights, id, name, granted, modified);
}

unsigned SpUmAgent::meGetBOMRights(long id) const
{
    for (const SpUmBOMRights *b : m_bomRights)
        if (b->mlID == id)
            return b->mlFlags;
    return 0;
}

void SpUmAgent::mvSetBOMRights(long id, const SpStr &name, long type, unsigned flags, bool modified)
{
    // The id alone identifies the row; name, type and flags are all overwritten, so the caller
    // passes the complete flags and not just the changed bits.
    for (SpUmBOMRights *b : m_bomRights) {
        if (b->mlID == id) {
            b->moName = name;
            b->mlType = type;
            b->mlFlags = flags;
            touch(modified);
            return;
        }
    }
    m_bomRights.AddTail(new SpUmBOMRights {id, name, type, flags});
    touch(modified);
}

// Changes only the set with this id; the default flags of the agent's other sets stay as they are.
void SpUmAgent::mvAddCustomColumnSet(long id, bool isDefault, bool modified)
{
    for (auto &c : m_columnSets) {
        if (c.mlID == id) {
            c.mbDefault = isDefault;
            touch(modified);
            return;
        }
    }
    m_columnSets.AddTail(SpUmColumnSet {id, isDefault});
    touch(modified);
}

void SpUmAgent::mvDeleteCustomColumnSet(long id)
{
    for (LstPos pos = m_columnSets.GetHeadPosition(); pos;) {
        LstPos at = pos;
        if (m_columnSets.GetNext(pos).mlID == id) {
            m_columnSets.RemoveAt(at);
            touch(true);
            return;
        }
    }
}

// Also false for a column set the agent does not hold.
bool SpUmAgent::mbGetIsColumnSetDefault(long id) const
{
    for (const auto &c : m_columnSets)
        if (c.mlID == id)
            return c.mbDefault;
    return false;
}

SpUmUser::SpUmUser(long id, const SpStr &login, const SpStr &fullName, const SpStr &initials, const SpStr &userData,
                   const Lst<unsigned> &permissions, const SpStr &email, bool modified)
{
    mvSetID(id);
    // The setters get false so that filling the record does not mark it; the id decides the state
    // at the end. Id 0 gives New whatever modified says, while id 12 gives Modified or, with
    // false, Unchanged.
    mvSetName(login, false);
    m_fields[UF_FullName] = fullName;
    m_fields[UF_Initials] = initials;
    m_fields[UF_UserData] = userData;
    m_fields[UF_Email] = email;
    mvSetSystemPermissions(permissions, false);
    if (id == 0)
        mvSetModifiedFlag(New);
    else
        touch(modified);
}

// Group and folder together are the key, so one user can hold the same group once per folder. An
// update leaves mlKind and mbFlag as they were.
void SpUmUser::mvAddMembership(long groupId, const SpStr &groupName, long folderId, bool modified, bool member)
{
    for (auto &m : m_memberOf) {
        if (m.mlGroupID == groupId && m.mlFolderID == folderId) {
            m.moGroupName = groupName;
            m.mbMember = member;
            touch(modified);
            return;
        }
    }
    MemberOf m;
    m.mlGroupID = groupId;
    m.moGroupName = groupName;
    m.mlFolderID = folderId;
    m.mbMember = member;
    m_memberOf.AddTail(m);
    touch(modified);
}

// Only the row matching both ids goes; the same group in another folder stays. The record is
// marked even if no row matched, unlike in SpUmUserGroup::mvDeleteMember.
void SpUmUser::mvRemoveMembership(void *, long groupId, long folderId, bool modified)
{
    for (LstPos pos = m_memberOf.GetHeadPosition(); pos;) {
        LstPos at = pos;
        const MemberOf &m = m_memberOf.GetNext(pos);
        if (m.mlGroupID == groupId && m.mlFolderID == folderId) {
            m_memberOf.RemoveAt(at);
            break;
        }
    }
    // A removed membership must reach the next save even when the caller
    // does not mark the record.
    touch(true);
    (void)modified;
}

// The argument has no effect. The clone has no listener, since neither copyObj nor mvCopy passes
// the callback on.
SpUmUser *SpUmUser::mpoClone(bool) const
{
    auto *u = new SpUmUser;
    u->mvCopy(*this);
    return u;
}

// The target keeps its own listener, which is first called from within copyAgent, while the fields
// below still have their old values. Only the call from the last line sees the complete copy.
void SpUmUser::mvCopy(const SpUmUser &o)
{
    if (&o == this)
        return;
    copyAgent(o);
    for (int i = 0; i < UF_Count; ++i)
        m_fields[i] = o.m_fields[i];
    m_upn = o.m_upn;
    m_domain = o.m_domain;
    m_userType = o.m_userType;
    // A password not yet sent travels with its flag, so the copy holds it too until
    // mvClearPassword is called on that copy.
    m_password = o.m_password;
    m_newPassword = o.m_newPassword;
    m_settings = o.m_settings;
    m_pictureName = o.m_pictureName;
    m_pictureFileId = o.m_pictureFileId;
    m_pictureDate = o.m_pictureDate;
    m_pictureManual = o.m_pictureManual;
    m_membershipsLoaded = o.m_membershipsLoaded;
    m_memberOf = o.m_memberOf;
    m_defaultFileGroups = o.m_defaultFileGroups;
    m_defaultFileGroupsSet = o.m_defaultFileGroupsSet;
    m_pendingChange = o.m_pendingChange;
    // Has to come last: copying an Unchanged user has made this record Modified in mvCopyPerms,
    // and this sets it back to Unchanged.
    mvSetModifiedFlag(o.meGetModifiedFlag());
}

SpUmUserGroup::SpUmUserGroup(long id, const SpStr &name, const Lst<unsigned> &permissions, const SpStr &description,
                             bool autoAdd)
    : m_description(description)
    , m_autoAdd(autoAdd)
{
    mvSetID(id);
    mvSetName(name, false);
    mvSetSystemPermissions(permissions, false);
    // A group with an id stays Unchanged and its members count as not loaded, until the caller
    // says otherwise with mvSetMembersLoaded.
    if (id == 0) {
        mvSetModifiedFlag(New);
        m_membersLoaded = true; // a new group has all its members in memory
    }
}

void SpUmUserGroup::mvAddMember(long userId, const SpStr &login, const SpStr &fullName, const SpStr &email,
                                bool modified, long folderId, bool mark)
{
    // The key has the user id in the upper and the folder id in the lower 32 bits: user 2 in
    // folder 5 gives 2 * 4294967296 + 5 = 8589934597. The set shows at once whether the member is
    // new, so adding many members needs no walk through the list for each.
    const qint64 k = memberKey(userId, folderId);
    if (m_memberKeys.contains(k)) {
        for (auto &m : m_members) {
            if (m.mlUserID == userId && m.mlFolderID == folderId) {
                m.moLogin = login;
                m.moFullName = fullName;
                m.moEmail = email;
                m.mbMark = mark;
            }
        }
    } else {
        m_members.AddTail(Member {userId, login, fullName, email, folderId, mark});
        m_memberKeys.insert(k);
    }
    touch(modified);
}

void SpUmUserGroup::mvDeleteMember(long userId, long folderId, bool)
{
    // Removing the key also tells whether the member exists; if not, the list is not searched and
    // the group is not marked.
    if (!m_memberKeys.remove(memberKey(userId, folderId)))
        return;
    for (LstPos pos = m_members.GetHeadPosition(); pos;) {
        LstPos at = pos;
        const Member &m = m_members.GetNext(pos);
        if (m.mlUserID == userId && m.mlFolderID == folderId) {
            m_members.RemoveAt(at);
            break;
        }
    }
    // The removal must reach the next save.
    touch(true);
}

// Replaces the members instead of adding to them. List and key set are taken together, because
// mbHasMember and mvAddMember rely on the set alone to know who is in the list.
void SpUmUserGroup::mvCopyMembers(const SpUmUserGroup &from)
{
    if (&from == this)
        return;
    m_members = from.m_members;
    m_memberKeys = from.m_memberKeys;
    m_membersLoaded = true;
    touch(true);
}

SpUmUserGroup *SpUmUserGroup::mpoClone(bool) const
{
    auto *g = new SpUmUserGroup;
    g->mvCopy(*this);
    return g;
}

void SpUmUserGroup::mvCopy(const SpUmUserGroup &o)
{
    if (&o == this)
        return;
    copyAgent(o);
    m_description = o.m_description;
    m_autoAdd = o.m_autoAdd;
    m_type = o.m_type;
    m_originalName = o.m_originalName;
    // Copied along with the members, so the copy of a group whose members were not read does not
    // pass for an empty group.
    m_membersLoaded = o.m_membersLoaded;
    m_members = o.m_members;
    m_memberKeys = o.m_memberKeys;
    // Undoes the Modified that mvCopyPerms leaves on a copy of an Unchanged group, as in
    // SpUmUser::mvCopy.
    mvSetModifiedFlag(o.meGetModifiedFlag());
}
