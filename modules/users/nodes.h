#pragma once
// The users module's nodes of the administration tree: the root "Users and
// Groups Management" under every vault, its two list nodes Users and Groups,
// one node per user and per group, and the minimal node a command hands the
// shell to select something it created.

#include "shared/adminbase/adminnodeimp.h"
#include "shared/adminbase/usersnodes.h"

#include "platform/lst.h"
#include "platform/refobj.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class ObjectFileItem;
class SpSettingsData;
class SpStr;
class SpUmUser;
class SpUmUserGroup;
struct SpuLightData;
class UgItem;
class GroupMemberRow;
class MenuCmdInfo;

namespace peoplex {
struct UserBlockExtras;

inline constexpr GUID CLSID_AdminNodeUsers = GUID::literal("{4CBD7EE9-3C2F-4304-830D-186893CE33D6}");
inline constexpr GUID CLSID_AdminNodeUser = GUID::literal("{F5C2FBC7-F8CA-4F63-A005-783AAB7260DE}");
inline constexpr GUID CLSID_AdminNodeGroup = GUID::literal("{A4D89151-FEE2-403B-997C-F95A9AF847D8}");

// "Smith John" for "John Smith": the last word first.
QString goLastWordFirst(const QString &fullName);
// Whether the logged-in user shows users with the last name first.
bool gbUsersLastNameFirst(VaultInfo *vault, const SpSettingsData *settings);
// Reads the logged-in user's settings into `settings` (left as it is when
// the read fails), once for a whole list of users.
void gvReadLoginSettings(VaultInfo *vault, SpSettingsData &settings);
// Writes the vault name into the vault's local-view text when that is empty
// or "<No local view>".
void fixLocalViewText(VaultInfo *vault);

} // namespace peoplex

class GroupsAndUsersNode : public AdminNodeImp, public IGroupsAndUsersNode
{
public:
    explicit GroupsAndUsersNode(VaultInfo *vault);

    HRESULT mhQueryInterface(REFIID iid, void **out) override;
    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override { return true; }
    DWORD mdwGetFlags() override { return 0; }
    QString moGetName(NameType type) const override;
    void mvSetName(NameType, const QString &) override {}
    GUID moGetClassID() const override { return hs::ids::CLSID_GroupsAndUsersNode; }
    QIcon mhGetIcon(IconType type) override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    QIcon mhGetStateIcon() override;

    void mvSetSyncState(int state) override { m_syncInProgress = state != 0; }
    bool mbIsSyncInProgress() override;
    bool mbIsSyncWatched() override { return (m_vaultFlags & 1) != 0; }

    int miGetVaultFlags() const { return m_vaultFlags; }
    // The commands of the node's menu: 3 the property mapping, 2 the sync
    // settings (in the "Active Directory Sync" submenu). None without the
    // right to administer users and groups or without directory sync.
    struct MenuItem
    {
        int command;
        QString text;
        bool enabled;
    };
    QList<MenuItem> moMenuItems();
    ContextMenuCmd meOnCommand(QWidget *parent, int command);

private:
    RefPtr<VaultInfo> m_vault;
    int m_vaultFlags = 0;
    bool m_syncInProgress = false;
};

class AdminNodeUsers : public AdminNodeImp, public IAdminNodeUsers
{
public:
    AdminNodeUsers();
    ~AdminNodeUsers() override;

    // Binds the node to the vault as the Users (false) or Groups (true) node.
    bool mbInit(VaultInfo *vault, bool groups);
    // The rows of the list view, one reference each (owned by the list): in
    // the node's own mode, or in a given one (a view keeps its mode). False
    // when the administrator cancelled the read: `rows` is then unchanged.
    // A failed read has been shown and answers true with no rows added.
    bool mvGetItems(QList<UgItem *> &rows) { return mvGetItems(rows, m_deletedMode); }
    bool mvGetItems(QList<UgItem *> &rows, int deletedMode);

    HRESULT mhQueryInterface(REFIID iid, void **out) override;
    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override { return true; }
    DWORD mdwGetFlags() override { return flOpensView; }
    QString moGetName(NameType type) const override { return moNameOf(type, m_deletedMode); }
    // The name in a given mode (a view keeps the mode it was opened in).
    QString moNameOf(NameType type, int deletedMode) const;
    GUID moGetClassID() const override { return peoplex::CLSID_AdminNodeUsers; }
    WfIconID meGetIcon(IconType type) override;
    QIcon mhGetIcon(IconType type) override;
    AdminNode *mpoGetViewNode() override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    HRESULT mhExport(ExportFileDocument *doc) override;
    SysRightBit meGetSysPerm() override;

    bool &mbReloadRequested() override { return m_reloadRequested; }
    bool &mbListedOnce() override { return m_listedOnce; }

    bool mbIsGroups() const { return m_groups; }
    bool mbIsEditable() const { return m_editable; }
    int miDeletedMode() const { return m_deletedMode; }
    void mvSetDeletedMode(int mode) { m_deletedMode = mode; }
    VaultInfo *mpoGetVault() const { return m_vault.get(); }

    // The menu items by command (for the shell-built menu and the tests): the
    // enabled state of each item shown; absent commands are not offered.
    struct MenuItem
    {
        int command;
        QString text;
        bool enabled;
    };
    QList<MenuItem> moMenuItems();
    ContextMenuCmd meOnCommand(QWidget *parent, int command, AdminNode **created);

    // "New Group...": the group dialog on a new group, saved on OK; hands
    // out a node that selects the new group (cmcSelectNew) or cmcNone.
    ContextMenuCmd meNewGroup(QWidget *parent, AdminNode **created);
    // "New User...": the add-users dialog and the save of its users; the
    // node of the first new user (cmcSelectNew), else cmcReload after OK.
    ContextMenuCmd meNewUser(QWidget *parent, AdminNode **created);
    // "Import from Active Directory...": the import wizard, the group dialog
    // on the new groups with the chosen users, then the save of the users
    // and the groups. True when saved (or the archive server could not be
    // reached), so the node reloads.
    bool mbImportFromAd(QWidget *parent);
    // Makes every saved new user a member of its new groups; a row of the
    // group dialog's new users decides for that user (0 none, 1 all new
    // groups, 2 its own groups).
    void mvAddMembersToNewGroups(const QList<UgItem *> &users, const QList<QList<SpUmUserGroup *>> &userGroups,
                                 const QList<SpUmUserGroup *> &groups, const QMap<QString, GroupMemberRow *> &rows);
    // Creates the missing archive-server logins of new users and saves the
    // users; the node of the first saved user when asked for.
    HRESULT mhSaveNewUsers(const QList<UgItem *> &rows, long templateUserId, AdminNode **created,
                           const QString &windowsGroup, bool windowsUserCheck, QWidget *parent = nullptr);

    // "Validate Logins": the next read of the children checks every user's
    // login with the archive server and marks the users it does not know.
    void mvRequestLoginValidation() { m_validateLogins = true; }
    bool mbIsLoginValidationRequested() const { return m_validateLogins; }
    // "Validate Groups from Active Directory": the next read of the Groups
    // node's children marks the directory groups the directory does not know.
    bool mbIsGroupValidationRequested() const { return m_validateGroups; }

private:
    RefPtr<VaultInfo> m_vault;
    bool m_groups = false;
    bool m_editable = false;
    int m_deletedMode = 0;
    bool m_reloadRequested = false;
    bool m_listedOnce = false;
    bool m_validateLogins = false;
    bool m_validateGroups = false;

    // The children of a login validation: full records, marks, login kinds.
    void mvGetValidatedUsers(QList<AdminNode *> &out);
    // The Export of the node: every child written into the document, with
    // progress and Cancel once it runs longer than a moment.
    HRESULT mhExportChildren(ExportFileDocument *doc);
};

class AdminNodeUser : public AdminNodeImp
{
public:
    AdminNodeUser();
    ~AdminNodeUser() override;

    bool mbInitFromLightData(VaultInfo *vault, SpuLightData *light, bool mayModify, const SpSettingsData *settings);
    bool mbInitFromUser(VaultInfo *vault, SpUmUser *user, bool mayModify, const SpSettingsData *settings);
    QString moGetLoginName() const;
    QString moGetFullName() const;
    long mlGetUserID() const;
    void mvSetInvalidLogin(bool invalid) { m_invalidLogin = invalid; }
    void mvSetWindowsLogin(bool windows) { m_windowsLogin = windows; }
    bool mbIsInvalidLogin() const { return m_invalidLogin; }
    bool mbIsWindowsLogin() const { return m_windowsLogin; }
    bool mbMayModify() const { return m_mayModify; }

    QString moGetName(NameType type) const override;
    GUID moGetClassID() const override { return peoplex::CLSID_AdminNodeUser; }
    WfIconID meGetIcon(IconType type) override;
    QIcon mhGetIcon(IconType type) override;
    bool mbIsStdCmdEnabled(StdCmd cmd) override { return cmd == scOpen; }
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *window) override;
    HRESULT mhExport(ExportFileDocument *doc) override;
    // The user's context-menu layout for the export, read by the caller
    // (an export of many users reads every layout at once).
    void mvSetExportMenus(const Lst<RefPtr<MenuCmdInfo>> &menus);
    // The layout an import stores for the user: none when the file names
    // no layout of the user's own.
    Lst<RefPtr<MenuCmdInfo>> storedMenus() const;

    // The menu items offered (command, text, enabled) and a command run as
    // the menu would run it.
    QList<AdminNodeUsers::MenuItem> moMenuItems();
    ContextMenuCmd meOnCommand(QWidget *parent, int command);

    // Reads the full user record of a node made from a light record.
    HRESULT mhLoadUser();
    // Before the properties are saved: the user's settings as the vault
    // holds them now, with those the dialog changed from `loaded` on top.
    void mvTakeStoredSettings(SpUmUser &user, const QMap<int, SpStr> &loaded) const;
    // The property dialog of the user, on a fresh copy of its record; saves
    // on OK and reads the administrator's rights again.
    ContextMenuCmd meShowProperties(QWidget *parent);
    // The user commands; true when the user was deleted.
    bool mbDeleteUser();
    void mvChangePassword(QWidget *parent);
    void mvShowHistory(QWidget *parent);
    void mvShowSettings(QWidget *parent);
    void mvShowLoginInformation();

    SpUmUser *mpoGetUser() const { return m_user.get(); }

    // Export files: the node read from an item's user block (S_OK, or
    // E_VONK_IO_ERROR for a damaged block), and the import of the node's
    // user into a vault; `answers` carries the run's answers from one
    // imported user to the next. S_FALSE when the user was skipped.
    HRESULT mhReadItem(ObjectFileItem *item);
    HRESULT mhImport(VaultInfo *vault, int *answers);
    // The groups of the memberships the last import dropped: neither the
    // export file nor the vault holds them.
    const QStringList &moGetDroppedGroups() const { return m_droppedGroups; }
    // The local file holding the picture of a user read from an export file.
    const QString &moGetPicturePath() const { return m_picturePath; }
    void mvSetPicturePath(const QString &path);

private:
    RefPtr<VaultInfo> m_vault;
    RefPtr<SpUmUser> m_user;
    std::unique_ptr<SpuLightData> m_light;
    bool m_mayModify = false;
    bool m_invalidLogin = false;
    bool m_windowsLogin = false;
    bool m_adUpdateRunning = false; // "Update from Active Directory" runs
    bool m_lastNameFirst = false;
    QString m_picturePath;
    QStringList m_droppedGroups;
    // The context-menu layout and block version that travel in export files.
    std::unique_ptr<peoplex::UserBlockExtras> m_exportData;
    bool m_exportMenusSet = false; // the layout above was given by the caller
};

class AdminNodeGroup : public AdminNodeImp
{
public:
    AdminNodeGroup();
    ~AdminNodeGroup() override;

    bool mvInit(VaultInfo *vault, SpuLightData *light, bool editable);
    bool mvInit(VaultInfo *vault, SpUmUserGroup *group, bool editable);
    long mlGetGroupID() const;
    QString moGetGroupName() const;
    bool mbIsWindowsGroup() const { return m_windowsGroup; }
    // "Update from Active Directory...": offered for a Windows group of a
    // vault whose archive server allows directory sync; greyed while a sync
    // runs (enabled answers that).
    bool mbOffersAdUpdate(bool *enabled = nullptr);
    // Brings the group in line with its directory group and saves it.
    void mvUpdateFromAd(QWidget *parent);
    void mvSetInvalid(bool invalid) { m_invalidWindowsGroup = invalid; }
    bool mbIsInvalid() const { return m_invalidWindowsGroup; }

    QString moGetName(NameType type) const override;
    void mvSetName(NameType, const QString &) override {}
    GUID moGetClassID() const override { return peoplex::CLSID_AdminNodeGroup; }
    WfIconID meGetIcon(IconType type) override;
    QIcon mhGetIcon(IconType type) override;
    // Open edits a group of a vault, or of an export file (written back into
    // its document).
    bool mbIsStdCmdEnabled(StdCmd cmd) override { return cmd == scOpen && (m_vault || m_group); }
    // Every command opens the group's properties.
    ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *window) override;
    HRESULT mhExport(ExportFileDocument *doc) override;
    SysRightBit meGetSysPerm() override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    // Delete... after its question: cmcDeleted when the group was deleted.
    ContextMenuCmd meDelete(QWidget *parent);
    // Open: the group dialog on a fresh copy of the group, saved on OK;
    // cmcRenamedOpened when the name or Windows group name changed.
    ContextMenuCmd meOpenProperties(QWidget *parent);

    // Reads the group record from the vault by id (E_POINTER without light
    // record or vault, E_VONK_INVALID_ID unless exactly one group).
    HRESULT mhLoadGroup();
    // Export files: the node read from an item's group block, and the import
    // of the node's group into a vault (failures are shown, S_OK returned).
    HRESULT mhReadFromItem(const ObjectFileItem &item);
    HRESULT mhImport(VaultInfo *vault);
    SpUmUserGroup *mpoGetGroup() const { return m_group.get(); }

private:
    RefPtr<VaultInfo> m_vault;
    RefPtr<SpUmUserGroup> m_group;
    std::unique_ptr<SpuLightData> m_light;
    bool m_editable = false;
    bool m_windowsGroup = false;
    bool m_invalidWindowsGroup = false;
    int m_blockVersion = 5; // of the group block the node was read from
};
