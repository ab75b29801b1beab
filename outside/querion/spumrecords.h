#pragma once
// User-management records: users, groups and the permission records both
// carry. Records are reference counted (SpUmObj); lists handed out by the
// data layer hold one reference per record, which the caller releases.

#include "outside/querion/spstr.h"

#include "platform/lst.h"
#include "platform/refobj.h"

#include <QHash>
#include <QMap>
#include <QSet>

#include <cstdint>

class SpUmObj;

// Told whenever a record changes (one listener per record).
class SpUmModifyCallback
{
public:
    virtual ~SpUmModifyCallback() = default;
    virtual void mvRecordChanged(SpUmObj *record) = 0;
};

class SpUmObj : public RefObj
{
public:
    enum ModifyState {
        Unchanged = 0,
        Modified = 1,
        New = 2,
        Deleted = 3,
        Restored = 5, // a deleted user to be restored
    };

    ModifyState meGetModifiedFlag() const { return m_state; }
    void mvSetModifiedFlag(ModifyState state)
    {
        m_state = state;
        notify();
    }
    // Marks the record for deletion at the next save.
    void mvSetDeleted(bool deleted) { mvSetModifiedFlag(deleted ? Deleted : Modified); }
    void mvSetRestored(bool restored) { mvSetModifiedFlag(restored ? Restored : Unchanged); }
    bool mbIsDeleted() const { return m_state == Deleted; }

    // Active/deleted state as stored (a deleted user stays readable).
    bool mbIsActive() const { return m_active; }
    void mvSetActive(bool active) { m_active = active; }

    void mvSetModifyCallback(SpUmModifyCallback *cb) { m_callback = cb; }

protected:
    // Records a change: a New or Deleted record keeps its state.
    void touch(bool modified)
    {
        if (!modified)
            return;
        if (m_state == Unchanged)
            m_state = Modified;
        notify();
    }
    void notify()
    {
        if (m_callback)
            m_callback->mvRecordChanged(this);
    }
    void copyObj(const SpUmObj &o)
    {
        m_state = o.m_state;
        m_active = o.m_active;
    }

private:
    ModifyState m_state = Unchanged;
    bool m_active = true;
    SpUmModifyCallback *m_callback = nullptr; // not owned
};

// One folder's value for an agent: rights (64-bit mask) or an option (bits).
class SpUmFolderValue : public RefObj
{
public:
    SpUmFolderValue(long folderId, std::int64_t value, const SpStr &path)
        : mlFolderId(folderId)
        , mllValue(value)
        , moPath(path)
    {}
    long mlGetFolderID() const { return mlFolderId; }
    const SpStr &moGetPath() const { return moPath; }
    std::int64_t mllGetValue() const { return mllValue; }

    long mlFolderId;
    std::int64_t mllValue;
    SpStr moPath;
    void *mpOwner = nullptr; // the agent the record came from (set by dialogs)
};

class SpUmFolderRights : public SpUmFolderValue
{
public:
    using SpUmFolderValue::SpUmFolderValue;
    std::int64_t mllGetRights() const { return mllValue; }
    void mvSetRights(std::int64_t rights) { mllValue = rights; }
};
class SpUmFolderBranchOpt : public SpUmFolderValue
{
public:
    using SpUmFolderValue::SpUmFolderValue;
    void mvSetExcludeBranchOpt(std::int64_t bits) { mllValue = bits; }
};
class SpUmFolderCacheOpt : public SpUmFolderValue
{
public:
    using SpUmFolderValue::SpUmFolderValue;
    void mvSetCacheOpt(std::int64_t bits) { mllValue = bits; }
};
class SpUmFolderCopyTreeOpt : public SpUmFolderValue
{
public:
    using SpUmFolderValue::SpUmFolderValue;
    void mvSetExcludeCopyTreeOpt(std::int64_t bits) { mllValue = bits; }
};

// Rights on one object (search card, template, task).
struct SpUmObjRights
{
    long mlID = 0;
    SpStr moName;
    bool mbGranted = false;
};
struct SpUmSearchCardRights : SpUmObjRights
{
};
struct SpUmTemplateRights : SpUmObjRights
{
};
struct SpUmTaskRights : SpUmObjRights
{
};

struct SpUmBOMRights
{
    long mlID = 0; // column-set id
    SpStr moName;
    long mlType = 0;
    unsigned mlFlags = 0; // 0x400 activate, 0x800 see
};

struct SpUmStateRights
{
    long mlWorkflowID = 0;
    SpStr moStateName;
    std::int64_t mllMask = 0;
};
struct SpUmTransitionRights
{
    long mlWorkflowID = 0;
    long mlTransitionID = 0;
    unsigned mlMask = 0;
};

// A state's or transition's permission mask merged from what an editor
// holds (`mine`), what it read (`read`) and what the vault holds now
// (`stored`): each permission (bit) the editor changed is its own, the
// others are as the vault holds them. On a transition "Permit the transition
// without its conditions" (2) includes "Permit the transition" (1): both
// editors grant 1 with 2 and withdraw 2 with 1, so the two bits are taken as
// one and a merge never keeps 2 without 1.
inline std::uint64_t gllMergedRights(std::uint64_t mine, std::uint64_t read, std::uint64_t stored, bool transition)
{
    std::uint64_t changed = mine ^ read;
    if (transition && (changed & 0x3))
        changed |= 0x3;
    return (mine & changed) | (stored & ~changed);
}

struct SpUmColumnSet
{
    long mlID = 0;
    bool mbDefault = false;
};

// What users and groups have in common: name, system rights, folder rights
// and options, workflow, object and column-set permissions, blocking warnings.
class SpUmAgent : public SpUmObj
{
public:
    struct BlockWarning
    {
        long mlWarning = 0; // warning number
        long mlNodeType = 0; // 1-4
        bool operator==(const BlockWarning &o) const { return mlWarning == o.mlWarning && mlNodeType == o.mlNodeType; }
    };

    SpUmAgent() = default;
    SpUmAgent(const SpUmAgent &o);
    SpUmAgent &operator=(const SpUmAgent &) = delete;
    ~SpUmAgent() override;

    long mlGetID() const { return m_id; }
    void mvSetID(long id) { m_id = id; }
    const SpStr &moGetName() const { return m_name; }
    void mvSetName(const SpStr &name, bool modified = true)
    {
        m_name = name;
        touch(modified);
    }

    const Lst<unsigned> &moGetSystemPermissions() const { return m_sysRights; }
    void mvSetSystemPermissions(const Lst<unsigned> &rights, bool modified = true)
    {
        m_sysRights = rights;
        touch(modified);
    }
    bool mbHasSystemPermission(unsigned right) const { return m_sysRights.Find(right) != nullptr; }

    // Folder rights and options.
    Lst<RefPtr<SpUmFolderRights>> &moGetFolderRights() { return m_folderRights; }
    const Lst<RefPtr<SpUmFolderRights>> &moGetFolderRights() const { return m_folderRights; }
    void mvAddFolderRights(long folderId, const SpStr &path, std::int64_t mask, bool modified = true);
    void mvDeleteFolderRightAssignment(long folderId);
    void mvModifyFolderRightAssignment(long folderId, std::int64_t mask);
    std::int64_t mllGetFolderRights(long folderId) const;

    Lst<RefPtr<SpUmFolderBranchOpt>> &moGetFolderBranchOptions() { return m_branchOpts; }
    Lst<RefPtr<SpUmFolderCacheOpt>> &moGetFolderCacheOptions() { return m_cacheOpts; }
    Lst<RefPtr<SpUmFolderCopyTreeOpt>> &moGetFolderCopyTreeOptions() { return m_copyTreeOpts; }
    const Lst<RefPtr<SpUmFolderBranchOpt>> &moGetFolderBranchOptions() const { return m_branchOpts; }
    const Lst<RefPtr<SpUmFolderCacheOpt>> &moGetFolderCacheOptions() const { return m_cacheOpts; }
    const Lst<RefPtr<SpUmFolderCopyTreeOpt>> &moGetFolderCopyTreeOptions() const { return m_copyTreeOpts; }
    void mvAddFolderBranchOption(long folderId, const SpStr &path, std::int64_t bits, bool modified = true);
    void mvAddFolderCacheOption(long folderId, const SpStr &path, std::int64_t bits, bool modified = true);
    void mvAddFolderCopyTreeOption(long folderId, const SpStr &path, std::int64_t bits, bool modified = true);
    void mvDeleteFolderBranchOptionAssignment(long folderId);
    void mvDeleteFolderCacheOptionAssignment(long folderId);
    void mvDeleteFolderCopyTreeOptionAssignment(long folderId);

    // Workflow permissions.
    std::int64_t meGetStatusRights(long workflowId, const SpStr &stateName) const;
    void mvSetStatusRights(long workflowId, const SpStr &stateName, std::int64_t mask, bool modified = true);
    const Lst<SpUmStateRights> &moGetStatusRightsList() const { return m_stateRights; }
    unsigned meGetTransitionRights(long workflowId, long transitionId) const;
    void mvSetTransitionRights(long workflowId, long transitionId, unsigned mask, bool modified = true);
    const Lst<SpUmTransitionRights> &moGetTransitionRightsList() const { return m_transitionRights; }
    // Whether the agent holds a row of the state's (transition's) permissions.
    bool mbHasStatusRights(long workflowId, const SpStr &stateName) const
    {
        return m_stateIndex.contains({workflowId, stateName});
    }
    bool mbHasTransitionRights(long workflowId, long transitionId) const
    {
        return m_transitionIndex.contains({workflowId, transitionId});
    }
    // Drops the agent's row of a state's or a transition's permissions.
    void mvRemoveStatusRights(long workflowId, const SpStr &stateName);
    void mvRemoveTransitionRights(long workflowId, long transitionId);

    // Object permissions (the agent owns the records).
    Lst<SpUmSearchCardRights *> &moGetSearchCardRights() { return m_searchCardRights; }
    Lst<SpUmTemplateRights *> &moGetTemplateRights() { return m_templateRights; }
    Lst<SpUmTaskRights *> &moGetTaskRights() { return m_taskRights; }
    Lst<SpUmBOMRights *> &moGetBOMRights() { return m_bomRights; }
    const Lst<SpUmSearchCardRights *> &moGetSearchCardRights() const { return m_searchCardRights; }
    const Lst<SpUmTemplateRights *> &moGetTemplateRights() const { return m_templateRights; }
    const Lst<SpUmTaskRights *> &moGetTaskRights() const { return m_taskRights; }
    const Lst<SpUmBOMRights *> &moGetBOMRights() const { return m_bomRights; }
    void mvSetSearchCardRights(long id, const SpStr &name, bool granted, bool modified = true);
    void mvSetTemplateRights(long id, const SpStr &name, bool granted, bool modified = true);
    void mvSetTaskRights(long id, const SpStr &name, bool granted, bool modified = true);
    unsigned meGetBOMRights(long id) const;
    void mvSetBOMRights(long id, const SpStr &name, long type, unsigned flags, bool modified = true);

    // Custom column sets.
    const Lst<SpUmColumnSet> &moGetCustomColumnSets() const { return m_columnSets; }
    void mvAddCustomColumnSet(long id, bool isDefault, bool modified = true);
    void mvDeleteCustomColumnSet(long id);
    bool mbGetIsColumnSetDefault(long id) const;

    // Blocking warnings.
    LstPos moGetFirstBlockingWarningPos() const { return m_blockWarnings.GetHeadPosition(); }
    const BlockWarning &moGetNextBlockingWarning(LstPos &pos) const { return m_blockWarnings.GetNext(pos); }
    const Lst<BlockWarning> &moGetBlockingWarnings() const { return m_blockWarnings; }
    void mvSetBlockingWarnings(const Lst<BlockWarning> &warnings, bool modified = true)
    {
        m_blockWarnings = warnings;
        touch(modified);
    }

    // Copies every permission (not the name or id) from another agent.
    void mvCopyPerms(const SpUmAgent &from);

protected:
    void copyAgent(const SpUmAgent &o);

private:
    template <typename T> void setObjRights(Lst<T *> &list, long id, const SpStr &name, bool granted, bool modified);
    void clearOwned();
    void indexWorkflowRights();

    long m_id = 0;
    SpStr m_name;
    Lst<unsigned> m_sysRights;
    Lst<RefPtr<SpUmFolderRights>> m_folderRights;
    Lst<RefPtr<SpUmFolderBranchOpt>> m_branchOpts;
    Lst<RefPtr<SpUmFolderCacheOpt>> m_cacheOpts;
    Lst<RefPtr<SpUmFolderCopyTreeOpt>> m_copyTreeOpts;
    Lst<SpUmStateRights> m_stateRights;
    Lst<SpUmTransitionRights> m_transitionRights;
    // The rows of the two lists by workflow and state name (transition id):
    // an agent holds a row for every state and transition it may act in,
    // tens of thousands in a large vault, and each is found without a walk.
    QHash<QPair<long, QString>, LstPos> m_stateIndex;
    QHash<QPair<long, long>, LstPos> m_transitionIndex;
    Lst<SpUmSearchCardRights *> m_searchCardRights; // owned
    Lst<SpUmTemplateRights *> m_templateRights; // owned
    Lst<SpUmTaskRights *> m_taskRights; // owned
    Lst<SpUmBOMRights *> m_bomRights; // owned
    Lst<SpUmColumnSet> m_columnSets;
    Lst<BlockWarning> m_blockWarnings;
};

// The texts of a user record, in the order of the user data record.
enum SpUserField {
    UF_Email,
    UF_FullName,
    UF_Initials,
    UF_UserData,
    UF_FirstName,
    UF_LastName,
    UF_MiddleName,
    UF_NamePrefix,
    UF_NameSuffix,
    UF_Email2,
    UF_Email3,
    UF_UserData2,
    UF_UserData3,
    UF_Telephone,
    UF_HomePhone,
    UF_Mobile,
    UF_Company,
    UF_Department,
    UF_Title,
    UF_OfficeLocation,
    UF_OfficeAddress,
    UF_ZipCode,
    UF_City,
    UF_State,
    UF_Country,
    UF_Count
};

class SpUmUser : public SpUmAgent
{
public:
    struct MemberOf
    {
        long mlGroupID = 0;
        SpStr moGroupName;
        long mlFolderID = 0;
        long mlKind = 0;
        bool mbMember = true;
        bool mbFlag = false;
    };

    SpUmUser() = default;
    SpUmUser(long id, const SpStr &login, const SpStr &fullName, const SpStr &initials, const SpStr &userData,
             const Lst<unsigned> &permissions, const SpStr &email, bool modified = true);

    const SpStr &moGetField(SpUserField f) const { return m_fields[f]; }
    void mvSetField(SpUserField f, const SpStr &v, bool modified = true)
    {
        m_fields[f] = v;
        touch(modified);
    }

#define SPUM_FIELD(Name, Setter, Id)                                                                                   \
    const SpStr &moGet##Name() const { return m_fields[Id]; }                                                          \
    void Setter(const SpStr &v, bool modified = true) { mvSetField(Id, v, modified); }
    SPUM_FIELD(FullName, mvSetFullName, UF_FullName)
    SPUM_FIELD(Initials, mvSetInitials, UF_Initials)
    SPUM_FIELD(UserData, mvSetUserData, UF_UserData)
    SPUM_FIELD(UserData2, mvSetUserData2, UF_UserData2)
    SPUM_FIELD(UserData3, mvSetUserData3, UF_UserData3)
    SPUM_FIELD(Email, mvSetEmail, UF_Email)
    SPUM_FIELD(Email2, mvSetEmail2, UF_Email2)
    SPUM_FIELD(Email3, mvSetEmail3, UF_Email3)
    SPUM_FIELD(FirstName, mvSetFirstName, UF_FirstName)
    SPUM_FIELD(LastName, mvSetLastName, UF_LastName)
    SPUM_FIELD(MiddleName, mvSetMiddleName, UF_MiddleName)
    SPUM_FIELD(NamePrefix, mvSetNamePrefix, UF_NamePrefix)
    SPUM_FIELD(NameSuffix, mvSetnameSuffix, UF_NameSuffix)
    SPUM_FIELD(Title, mvSetTitle, UF_Title)
    SPUM_FIELD(Department, mvSetDepartment, UF_Department)
    SPUM_FIELD(Telephone, mvSetTelephone, UF_Telephone)
    SPUM_FIELD(Mobile, mvSetMobile, UF_Mobile)
    SPUM_FIELD(HomePhone, mvSetHomePhone, UF_HomePhone)
    SPUM_FIELD(Company, mvSetCompany, UF_Company)
    SPUM_FIELD(OfficeLocation, mvSetOfficeLocation, UF_OfficeLocation)
    SPUM_FIELD(OfficeAddress, mvSetOfficeAddress, UF_OfficeAddress)
    SPUM_FIELD(ZipCode, mvSetZipCode, UF_ZipCode)
    SPUM_FIELD(City, mvSetCity, UF_City)
    SPUM_FIELD(State, mvSetState, UF_State)
    SPUM_FIELD(Country, mvSetCountry, UF_Country)
#undef SPUM_FIELD

    SpStr moGetUserPrincipalName(bool = false) const { return m_upn; }
    void mvSetUserPrincipalName(const SpStr &upn, bool modified = true)
    {
        m_upn = upn;
        touch(modified);
    }
    const SpStr &moGetDomain() const { return m_domain; }
    void mvSetDomain(const SpStr &domain, bool modified = true)
    {
        m_domain = domain;
        touch(modified);
    }
    // 1 vault login, 2 Windows login, 8 new row; other values pass through.
    long mlGetUserType() const { return m_userType; }
    void mvSetUserType(long type, bool modified = true)
    {
        m_userType = type;
        touch(modified);
    }

    // A new password travels only in memory to the archive server; the data
    // layer never stores it.
    void mvSetPassword(const SpStr &password)
    {
        m_password = password;
        m_newPassword = true;
        touch(true);
    }
    bool mbGetNewPassword() const { return m_newPassword; }
    const SpStr &moGetPassword() const { return m_password; }
    void mvClearPassword()
    {
        m_password = SpStr();
        m_newPassword = false;
    }

    // Settings variables 0..80.
    SpStr moGetSettingsVar(int id) const { return m_settings.value(id); }
    bool mbHasSettingsVar(int id) const { return m_settings.contains(id); }
    void mvSetSettingsVar(int id, const SpStr &value, bool modified = true)
    {
        if (id < 0 || id > 80)
            return;
        m_settings.insert(id, value);
        touch(modified);
    }
    QMap<int, SpStr> moGetSettingsVarMapCopy() const { return m_settings; }
    void mvSetSettingsVarMap(const QMap<int, SpStr> &map, bool modified = true)
    {
        m_settings = map;
        touch(modified);
    }

    // Picture: name, system-file id, OLE date.
    void moGetPictureInfo(SpStr &name, long &fileId, double &date) const
    {
        name = m_pictureName;
        fileId = m_pictureFileId;
        date = m_pictureDate;
    }
    void mvSetPictureInfo(const SpStr &name, long fileId, double date, bool modified = true)
    {
        m_pictureName = name;
        m_pictureFileId = fileId;
        m_pictureDate = date;
        touch(modified);
    }
    bool mbGetProfilePicUpdatedManually() const { return m_pictureManual; }
    void mvSetProfilePicUpdatedManually(bool manual)
    {
        m_pictureManual = manual;
        touch(true);
    }

    // Memberships.
    bool mbMembershipsLoaded() const { return m_membershipsLoaded; }
    void mvSetMembershipsLoaded(bool loaded) { m_membershipsLoaded = loaded; }
    LstPos moGetFirstMembershipPos() const { return m_memberOf.GetHeadPosition(); }
    const MemberOf &moGetNextMembership(LstPos &pos) const { return m_memberOf.GetNext(pos); }
    const Lst<MemberOf> &moGetMemberships() const { return m_memberOf; }
    void mvAddMembership(long groupId, const SpStr &groupName, long folderId, bool modified = true, bool member = true);
    // Removes the membership (group id, folder id); the first argument is unused.
    void mvRemoveMembership(void *unused, long groupId, long folderId, bool modified = false);
    void mvClearMemberships() { m_memberOf.RemoveAll(); }

    // Pending default-file groups: {1} = no group, {-1} = everyone.
    const Lst<long> &moGetDefaultFileGroups() const { return m_defaultFileGroups; }
    void mvSetDefaultFileGroups(const Lst<long> &groups, bool modified = true)
    {
        m_defaultFileGroups = groups;
        m_defaultFileGroupsSet = true;
        touch(modified);
    }
    bool mbDefaultFileGroupsSet() const { return m_defaultFileGroupsSet; }

    bool mbGetPendingChange() const { return m_pendingChange; }
    void mvSetPendingChange(bool pending) { m_pendingChange = pending; }

    SpUmUser *mpoClone(bool deep = true) const;
    void mvCopy(const SpUmUser &other);

private:
    SpStr m_fields[UF_Count];
    SpStr m_upn;
    SpStr m_domain;
    long m_userType = 1;
    SpStr m_password;
    bool m_newPassword = false;
    QMap<int, SpStr> m_settings;
    SpStr m_pictureName;
    long m_pictureFileId = 0;
    double m_pictureDate = 0;
    bool m_pictureManual = false;
    bool m_membershipsLoaded = false;
    Lst<MemberOf> m_memberOf;
    Lst<long> m_defaultFileGroups;
    bool m_defaultFileGroupsSet = false;
    bool m_pendingChange = false;
};

class SpUmUserGroup : public SpUmAgent
{
public:
    struct Member
    {
        long mlUserID = 0;
        SpStr moLogin;
        SpStr moFullName;
        SpStr moEmail;
        long mlFolderID = 0;
        bool mbMark = true;
    };

    SpUmUserGroup() = default;
    SpUmUserGroup(long id, const SpStr &name, const Lst<unsigned> &permissions, const SpStr &description, bool autoAdd);

    const SpStr &moGetDescription() const { return m_description; }
    void mvSetDescription(const SpStr &d, bool modified = true)
    {
        m_description = d;
        touch(modified);
    }
    bool mbGetAutoAdd() const { return m_autoAdd; }
    void mvSetAutoAdd(bool a, bool modified = true)
    {
        m_autoAdd = a;
        touch(modified);
    }
    // 1 = bound to a directory (Windows) group.
    long mlGetType() const { return m_type; }
    void mvSetType(long t, bool modified = true)
    {
        m_type = t;
        touch(modified);
    }
    const SpStr &moGetOriginalName() const { return m_originalName; }
    void mvSetOriginalName(const SpStr &n, bool modified = true)
    {
        m_originalName = n;
        touch(modified);
    }

    bool mbMembersLoaded() const { return m_membersLoaded; }
    void mvSetMembersLoaded(bool loaded) { m_membersLoaded = loaded; }
    LstPos moGetFirstMemberPos() const { return m_members.GetHeadPosition(); }
    const Member &moGetNextMember(LstPos &pos) const { return m_members.GetNext(pos); }
    const Lst<Member> &moGetMembers() const { return m_members; }
    bool mbHasMember(long userId, long folderId) const { return m_memberKeys.contains(memberKey(userId, folderId)); }
    void mvAddMember(long userId, const SpStr &login, const SpStr &fullName, const SpStr &email, bool modified = true,
                     long folderId = 0, bool mark = true);
    void mvDeleteMember(long userId, long folderId, bool modified = false);
    void mvCopyMembers(const SpUmUserGroup &from);

    SpUmUserGroup *mpoClone(bool deep = true) const;
    void mvCopy(const SpUmUserGroup &other);

private:
    static qint64 memberKey(long user, long folder) { return (qint64(user) << 32) | quint32(folder); }

    SpStr m_description;
    bool m_autoAdd = false;
    long m_type = 0;
    SpStr m_originalName;
    bool m_membersLoaded = false;
    Lst<Member> m_members;
    QSet<qint64> m_memberKeys;
};

// Light records: users {id, login, full name, UPN, user type}; groups {id,
// name, group type, auto-add flag}.
struct SpuLightData
{
    long mlID = 0;
    SpStr moName; // login or group name
    SpStr moFullName;
    SpStr moUPN;
    long mlType = 0; // user type or group type
    bool mbAutoAdd = false;
};
