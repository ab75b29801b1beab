#pragma once
// Areas of users and groups: SpUser (look-ups and rights), SpUserMgr (users
// and groups with all their permission records), SpUserGroup, SpSettings and
// SpMenu with their records.

#include "outside/querion/sp.h"
#include "outside/querion/sprecords.h"
#include "outside/querion/spumrecords.h"

#include "platform/lst.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>

#include <cstdint>
#include <vector>

// A user's texts as one record (mhGetUserData, mhGetAllEnabledEx).
struct UserDataEx
{
    unsigned mulSelection = 0xFF; // field selection (all fields are filled)
    long mlUserID = 0;
    unsigned char mbStatus = 0; // non-zero = a change is pending
    SpStr moTexts[UF_Count]; // in SpUserField order
    SpStr moLogin;
};

class SpUser : public Sp
{
public:
    static constexpr long kSpid = SPID_SpUser;
    using Sp::Sp;

    struct UserData
    {
        long mlID = 0;
        SpStr moName;
    };

    // E_VONK_INVALID_NAME for an unknown user; rights include 0x8000000 for
    // a blocked user. Refused with E_VONK_LOCKED while another session holds
    // the vault lock.
    HRESULT mhGetAdminLoginInfo(const SpStr &userName, long &userId, Lst<unsigned> &rights, long &settingsVersion);
    // Empties and refills the list with the user's effective system rights
    // (own and through groups).
    HRESULT mhGetSystemRights(long userId, Lst<unsigned> &rights);
    // S_OK = holds the right, S_FALSE = not.
    HRESULT mhHasSystemRight(long userId, unsigned right);
    HRESULT mhHasFolderRight(long userId, long folderId, std::int64_t right);
    // S_OK + id, E_VONK_INVALID_NAME when there is no such user.
    HRESULT mhGetUserID(const SpStr &login, long &id);
    // Writes at most 129 characters and a NUL into a buffer of 130.
    HRESULT mhGetUserName(long id, char16_t *buffer130);
    HRESULT mhGetUserLoginOrFullName(long id, SpStr &name);
    HRESULT mhGetAllEnabled(Lst<UserData> &users);
    // Records are new objects owned by the caller.
    HRESULT mhGetAllEnabledEx(Lst<UserDataEx *> &users);
    HRESULT mhGetUserData(UserDataEx &data, bool unused1 = false, bool unused2 = true);
};

class SpUserGroup : public Sp
{
public:
    static constexpr long kSpid = SPID_SpUserGroup;
    using Sp::Sp;

    struct GroupInfo
    {
        long mlID = 0;
        SpStr moName;
    };
    // Records are new objects owned by the caller.
    HRESULT mhGetGroups(Lst<GroupInfo *> &groups);
    // E_VONK_INVALID_NAME when there is no such group.
    HRESULT mhGetGroupIdFromName(const SpStr &name, long &id);
    HRESULT mhGetGroupNameFromId(long id, SpStr &name);
};

struct SpWhereUsedInfo
{
    SpStr moAgentName;
    SpStr moWorkflow;
    SpStr moTransition;
    SpStr moSourceState;
    SpStr moDestinationState;
};

class SpUserMgr : public Sp
{
public:
    static constexpr long kSpid = SPID_SpUserMgr;
    using Sp::Sp;

    struct PermissionOwner
    {
        std::int32_t mlID = 0;
        std::int64_t mllRights = 0;
        std::int32_t mlKind = 0; // 1 user, 2 group
        SpStr moName;
    };

    // Full user records with memberships; one reference per record for the
    // caller. activeOnly false includes deleted users.
    HRESULT mhGetUsers(Lst<SpUmUser *> &users, bool activeOnly, long userId, const SpStr &login, long = 0, long = 0);
    // Light records (new objects, caller deletes): who 0 = all, else that user.
    HRESULT mhGetUsers(Lst<SpuLightData *> &users, long who, bool unused = true);
    HRESULT mhGetUsersInherit(Lst<SpUmUser *> &users, bool activeOnly, long userId, const SpStr &login);
    // activeOnly false counts the users that are not active (deleted).
    HRESULT mhGetUsersCount(long &count, bool activeOnly);
    HRESULT mhGetGroups(Lst<SpUmUserGroup *> &groups, long groupId, const SpStr &name, long = 0, long = 0);
    HRESULT mhGetGroups(Lst<SpuLightData *> &groups);
    HRESULT mhGetGroupsMainData(Lst<SpUmUserGroup *> &groups, long groupId, const SpStr &name, long = 0);
    // The groups of the given users with every permission record.
    HRESULT mhGetGroupsInherit(Lst<SpUmUserGroup *> &groups, const Lst<SpUmUser *> &users, long = 0,
                               const SpStr & = SpStr(), long = 0);
    // Fills the record's members and sets its members-loaded flag.
    HRESULT mhGetGroupUsers(SpUmUserGroup *group);
    HRESULT mhGetGroupUsers(long groupId, Lst<SpUmUser *> &users);
    HRESULT mhGetUserGroupMemberships(SpUmUser *user, bool allFolders, long userId, const SpStr &login);
    // S_OK + id = found; S_FALSE = no group of that name.
    HRESULT mhGetGroupID(const SpStr &name, long &id);
    HRESULT mhGetFolderPermissions(long folderId, Lst<PermissionOwner> &owners, std::int64_t mask);

    // Creates id-0 users, updates changed ones, deletes those marked deleted,
    // restores those marked restored. One transaction. The records keep their
    // modification state; created records get their ids.
    HRESULT mhSaveUsers(long uid, const SpStr &language, Lst<SpUmUser *> &users, long templateUserId = 0, bool = true,
                        bool = false, long = -1, long = -1, long = 8);
    HRESULT mhSaveGroups(long uid, Lst<SpUmUserGroup *> &groups, bool = false, long = -1, long = -1);
    HRESULT mhRestoreUser(long uid, long userId);
    HRESULT mhInitAdminUser();

    // History in task memory, appended to what the arrays already hold.
    HRESULT mhGetUserHistory(ChroniclexItem *&items, long &count, long userId, const SpStr &name);
    HRESULT mhGetGroupHistory(ChroniclexItem *&items, long &count, long groupId, const SpStr &name);
    HRESULT mhGetWhereUsedDetails(std::vector<long> ids, bool groups, Lst<SpWhereUsedInfo> &uses);
    HRESULT mhRemoveNotificationsForDeletedUser(long userId, const SpStr &userName);
};

// Settings variables 0..80 of one user (0 = language); absent ones stay absent.
class SpSettingsData
{
public:
    static constexpr int kUserNameDisplayVar = 44; // "1" = last name first

    void mvSetToDefault(bool = false) { m_vars.clear(); }
    void mvSetVar(int id, const SpStr &value)
    {
        if (id >= 0 && id <= 80)
            m_vars.insert(id, value);
    }
    bool mbHasVar(int id) const { return m_vars.contains(id); }
    SpStr moGetVar(int id) const { return m_vars.value(id); }
    const QMap<int, SpStr> &moGetVars() const { return m_vars; }
    SpStr moGetUserNameDisplay() const { return moGetVar(kUserNameDisplayVar); }

private:
    QMap<int, SpStr> m_vars;
};

struct SpADPropertyMap
{
    SpStr moProperty; // display label
    SpStr moDefaultAttribute; // default attribute, or the vault key "Userdata..."
    SpStr moMappedAttribute; // mapped attribute or "DoNotMapProperty"
};

class SpSettings : public Sp
{
public:
    static constexpr long kSpid = SPID_SpSettings;
    using Sp::Sp;

    // Stored variables overwrite the caller's presets; others stay as they are.
    HRESULT mhGetUserSettings(const SpStr &userName, SpSettingsData &data);
    HRESULT mhGetUserSettings(long userId, SpSettingsData &data, bool = false);
    HRESULT mhSetUserSettings(const long *userIds, int count, const SpSettingsData &data, long = 2, bool = false);
    HRESULT mhGetADSettings(QMap<int, SpStr> &settings);
    HRESULT mhSetADSettings(const QMap<int, SpStr> &settings);
    HRESULT mhGetADPropertyMapping(Lst<SpADPropertyMap> &mapping);
    HRESULT mhSetADPropertyMapping(const Lst<SpADPropertyMap> &mapping, bool empty);
};

class MenuCmdInfo : public RefObj
{
public:
    MenuCmdInfo(long menu = 0, long command = 0, long position = 0, long submenu = -1, long fifth = 0)
        : mlMenuID(menu)
        , mlCommandID(command)
        , mlPosition(position)
        , mlSubMenuID(submenu)
        , mlFifth(fifth)
    {}
    long mlMenuID;
    long mlCommandID;
    long mlPosition;
    long mlSubMenuID; // -1 or 0 = none
    long mlFifth;
};

class MenuData
{
public:
    // The complete default context menu.
    static void mzvGetCompleteDefaultMenu(Lst<RefPtr<MenuCmdInfo>> &menu, bool = false);
};

class SpMenu : public Sp
{
public:
    static constexpr long kSpid = SPID_SpMenu;
    using Sp::Sp;

    HRESULT mhGetUserMenuInfo(long userId, Lst<RefPtr<MenuCmdInfo>> &menu);
    // The layouts of every user that has one, by user id, read in one pass
    // over the table (an export of all users asks once instead of per user).
    HRESULT mhGetAllUserMenus(QHash<long, Lst<RefPtr<MenuCmdInfo>>> &menus);
    HRESULT mhSetUserMenuInfo(const SpStr &login, const Lst<RefPtr<MenuCmdInfo>> &menu);
    // The layouts of many users (by id) in one transaction. Without replace
    // the users are known to have no layout yet (they were just created), so
    // none is looked for and removed first.
    HRESULT mhSetUserMenus(const QList<QPair<long, Lst<RefPtr<MenuCmdInfo>>>> &menus, bool replace = true);
    HRESULT mhSetMenuTemplate(const Lst<RefPtr<MenuCmdInfo>> &menu);
};
