#pragma once
// UgItem: the row of every list of users or of groups of the module. One row
// wraps one user record or one group record of the data layer and answers
// the virtual list its texts, images, check states and order; check clicks
// change the record, a double click opens the properties, the row menu
// deletes, shows settings and history.
//
// The "Refuse login" state reaches the user record when the check is set
// (mvSetCheck), never while the row is drawn or sorted: rows off screen are
// never drawn, so a change over a long selection must not depend on drawing.

#include "shared/ui/vlistctrlitem.h"

#include "platform/lst.h"
#include "platform/refobj.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <map>
#include <utility>

class SpStr;
class SpUmAgent;
class SpUmUser;
class SpUmUserGroup;
class VaultInfo;
class VListCtrl;

enum class FolderOptionKind : int;

class UgItem : public VListCtrlItem
{
public:
    // Column counts and image indices of the list views.
    enum Image {
        imgOwn = 0,
        imgChecked = 1,
        imgUnchecked = 2,
        imgWinUser = 3,
        imgWinGroup = 4,
        imgDisabledUnchecked = 5,
        imgWarning = 6
    };
    enum CheckState { csUnknown = 0, csTicked = 1, csNotTicked = 2 };

    UgItem(SpUmUser *user, bool editable, bool deletedUserMode = false, bool warnRestoreLogin = false);
    UgItem(SpUmUserGroup *group, bool editable);
    UgItem(const UgItem &other);
    UgItem &operator=(const UgItem &other);

    // The columns of the users, groups or deleted-users list.
    static void mzvInsertColumns(VListCtrl &list, bool groups, bool deletedUsers);

    void mvGetText(int column, QString &text, int length) override;
    QStringView moTextView(int column, int length, QString &scratch) override;
    void mvPrefetch(int column, int step) const override;
    int miGetImage(int column) override;
    int miGetImage() override { return -1; }
    int miCompare(VListCtrlItem *other, int sortColumn) override;
    bool mbOnInput(VListBits bits, const QPoint &point, unsigned keys, int item, int column, VListCtrl &list) override;
    void mvSetCheck(int column, int state) override;
    int miGetCheck(int column) override;

    RefPtr<SpUmAgent> mpoGetItem() const { return m_agent; }
    RefPtr<SpUmUser> mpoGetUser() const { return m_user; }
    RefPtr<SpUmUserGroup> mpoGetGroup() const { return m_group; }
    VaultInfo *mpoGetDb() const { return m_vault.get(); }
    void mvSetDb(VaultInfo *vault);
    void mvSetDeleted();
    void mvSetAuto(bool on);
    void mvSetBlockWarning(int nodeType, int status, int value);
    void mvCommitBlockWarnings();
    const std::map<std::pair<int, int>, int> &pendingBlockWarnings() const { return m_pendingWarnings; }

    bool mbIsAlreadyInVault() const { return m_alreadyInVault; }
    void mvSetAlreadyInVault(bool on) { m_alreadyInVault = on; }
    bool mbAreBasicsModified() const { return m_basicsModified; }
    void mvSetBasicsModified(bool on) { m_basicsModified = on; }
    bool mbGetWarnRestoreLogin() const { return m_warnRestoreLogin; }
    void mbSetWarnRestoreLogin(bool on) { m_warnRestoreLogin = on; }
    bool mbHasActiveNamesake() const { return m_hasActiveNamesake; }
    bool mbIsEditable() const { return m_editable; }
    bool mbIsDeletedUserMode() const { return m_deletedUserMode; }
    void mvDisableAutoAdd(bool disable) { m_autoAddDisabled = disable; }
    int miGetCheckState() const { return m_checkState; }

    // A new row on a deep copy of the record, one reference for the caller.
    UgItem *mpoClone() const;
    // Takes the other row's editable flag and copies its record into this one.
    void mvCopy(const UgItem &other);

    // The row menu and its commands over display indices of the list.
    void mvContextMenu(VListCtrl &list, const QPoint &point, int item);
    // The property dialog of the rows on clones of their records; on OK the
    // rows take the clones' contents.
    void mvShowProperties(VListCtrl &list, QList<int> &items);
    void mvShowGroupProperties(VListCtrl &list, QList<int> &items);
    void mvDeleteItems(VListCtrl &list, QList<int> &items);
    void mvShowSettings(VListCtrl &list, QList<int> &items);
    void mvShowHistory(VListCtrl &list, QList<int> &items);

    // Folder assignments. The getter answers the rights of the first folder
    // of the list (a folder, then its parents) that has a record, 0 when
    // none; the setter sets and clears bits on the folder's record, making
    // one with the path when missing; both change nothing unless editable.
    std::uint64_t meGetRightsInFolder(const QList<long> &folders) const;
    void mvSetFolderPermission(std::uint64_t set, std::uint64_t clear, long folderId, const QString &path);
    void mvDeleteFolderRightAssignment(long folderId);
    // The same for the per-folder options (branch and copy-tree exclusion,
    // cache options).
    std::uint32_t meGetOptsForFolder(FolderOptionKind kind, const QList<long> &folders) const;
    void mvSetFolderOpts(FolderOptionKind kind, std::uint32_t set, std::uint32_t clear, long folderId,
                         const QString &path);
    void mvDeleteFolderOptAssignment(FolderOptionKind kind, long folderId);

    // The text of a column, whole (mvGetText cuts it).
    QString moText(int column) const;
    // Forgets the kept sort text (the record changed).
    void mvInvalidateSortKey() { m_sortKeyColumn = -1; }
    // Whether the row is 'Admin' or the logged-in user (their refuse-login
    // check cannot be changed).
    bool mbIsProtectedUser() const;

protected:
    ~UgItem() override;

private:
    bool checkColumn(int column) const;
    QStringView sortText(int column, QString &scratch) const;
    // The record's string a column shows, null when the column's text is
    // made up (the deleted users' login, numbers, warnings).
    const SpStr *recordText(int column) const;
    // The case-folded text of a sort column, kept between comparisons while
    // the record's text stays the same object.
    QStringView sortKey(int column);
    // The refuse-login state the row shows: its own, else the record's.
    int effectiveRefuseState() const;
    void mvSetRefuseLoginCheckbox();
    void applyRestoreRule(VListCtrl &list);

    RefPtr<SpUmAgent> m_agent;
    RefPtr<SpUmUserGroup> m_group;
    RefPtr<SpUmUser> m_user;
    RefPtr<VaultInfo> m_vault;
    bool m_editable = false;
    bool m_alreadyInVault = false;
    bool m_basicsModified = false;
    std::map<std::pair<int, int>, int> m_pendingWarnings;
    int m_checkState = csUnknown;
    bool m_autoAddDisabled = false;
    bool m_deletedUserMode = false;
    bool m_warnRestoreLogin = false;
    bool m_hasActiveNamesake = false;
    int m_sortKeyColumn = -1;
    const void *m_sortKeySource = nullptr;
    qsizetype m_sortKeySourceSize = 0;
    QString m_sortKey;
};
