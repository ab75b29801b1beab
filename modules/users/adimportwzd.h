#pragma once
// "Import from Active Directory...": a wizard of three pages. The first
// searches the directory (through the archive server) for groups and lets
// the administrator tick the ones to import; the second lists the members of
// those groups with their status in the vault and lets the administrator
// untick users and choose a vault user whose settings new users copy; the
// third names the new group and may pick a template group. The wizard only
// collects: the Groups node shows the group dialog and saves.
//
// Directory searches run on a worker thread of each page; the page polls
// the worker's results every 100 ms and shows the searching animation on
// its list while it runs.

#include "modules/users/newuser.h"

#include "platform/hresult.h"
#include "platform/refobj.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <map>

class ArcServ;
class GroupInputVerifyer;
class QAbstractButton;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QStackedWidget;
class QThread;
class QTimer;
class SelectGroupPage;
class SpUmUser;
class SpUmUserGroup;
class UgItem;
class VListCtrl;
class VaultInfo;
namespace Lumo {
class WaitAnim2;
}

class ImportAdGroupsWzd;

// One directory group of the search list.
class AdGroupRow : public VListCtrlItem
{
public:
    // "name" or "DOMAIN\name".
    explicit AdGroupRow(const QString &text);
    QString moGetFullName() const { return m_domain + u'\\' + m_name; }
    void mvGetText(int column, QString &text, int length) override;
    int miGetImage(int column) override;
    int miGetImage() override { return m_checked ? 1 : 0; }
    int miCompare(VListCtrlItem *other, int sortColumn) override;
    bool mbOnInput(VListBits bits, const QPoint &point, unsigned keys, int item, int column, VListCtrl &list) override;
    void mvSetCheck(int column, int state) override { m_checked = state != 0; }
    int miGetCheck(int column) override { return m_checked ? 1 : 0; }

    QString m_name;
    QString m_domain;
    bool m_checked = false;
};

class SelectAdGroupsPage : public QWidget
{
public:
    SelectAdGroupsPage(ImportAdGroupsWzd *wizard, VaultInfo *vault, GroupInputVerifyer *checker, QWidget *parent);
    ~SelectAdGroupsPage() override;

    // "Find": all groups or those matching the typed name.
    void mvFind();
    // "Stop": ends the search (the worker is waited for).
    void mvStop();
    // The ticked rows as new groups (the name checker may refuse some);
    // false with the message when none is ticked.
    bool mbOnNext(QList<RefPtr<SpUmUserGroup>> &groups);
    void mvClearList();
    // Merges the names found since the last tick; ends the search once the
    // worker has ended.
    void mvOnTimer();
    bool mbIsSearching() const;

    VListCtrl *list() const { return m_list; }
    QLineEdit *nameBox() const { return m_name; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startAnimation();
    void stopAnimation();

    ImportAdGroupsWzd *m_wizard;
    RefPtr<VaultInfo> m_vault;
    RefPtr<GroupInputVerifyer> m_checker;
    VListCtrl *m_list = nullptr;
    QLineEdit *m_name = nullptr;
    QRadioButton *m_all = nullptr;
    QRadioButton *m_named = nullptr;
    QAbstractButton *m_find = nullptr;
    QAbstractButton *m_stopButton = nullptr;
    RefPtr<Lumo::WaitAnim2> m_anim;
    QStringList m_vaultGroups; // lower-case names
    bool m_vaultGroupsRead = false;
    QMutex m_lock;
    QStringList m_pending;
    std::atomic<bool> m_stop {false};
    std::atomic<HRESULT> m_result {0}; // S_OK
    QThread *m_worker = nullptr;
    QTimer *m_timer = nullptr;
    bool m_findAll = false;
    QString m_searchText;
    bool m_swallowEnter = false;
};

// One member of the imported directory groups (or of the template group).
class AdUserRow : public NewUser
{
public:
    enum Status { AlreadyInVault = 0, WillBeCreated = 1, NotFound = 2 };
    AdUserRow(const QList<RefPtr<SpUmUserGroup>> *groups, QString *mailDomain, QWidget *owner);

    void mvGetText(int column, QString &text, int length) override;
    int miGetImage(int column) override;
    int miGetImage() override { return m_selected ? 1 : 0; }
    int miCompare(VListCtrlItem *other, int sortColumn) override;
    bool mbOnInput(VListBits bits, const QPoint &point, unsigned keys, int item, int column, VListCtrl &list) override;
    void mvSetCheck(int column, int state) override { m_selected = state != 0; }
    int miGetCheck(int column) override { return m_selected ? 1 : 0; }

    const QList<RefPtr<SpUmUserGroup>> *m_groups;
    QList<int> m_groupIndexes;
    int m_status = WillBeCreated;
    long m_vaultId = 0;
    long m_kind = 2;
};

class SelectAdUsersPage : public QWidget
{
public:
    SelectAdUsersPage(ImportAdGroupsWzd *wizard, VaultInfo *vault, QWidget *parent);
    ~SelectAdUsersPage() override;

    // False (after its message) when the vault's users cannot be read.
    bool mbLoad();
    // Lists the members of the wizard's new groups.
    void mvStartSearch();
    void mvStop();
    void mvOnTimer();
    bool mbIsSearching() const;
    // The copy-from choice: true for none or a vault user that exists.
    bool mbCheckCopyFromUser();
    long mlGetCopyFromId() const { return m_copyFromId; }
    // The ticked rows as user rows, each with its new groups; the members of
    // the template group (when given) join every new group.
    void mvGetSelection(QList<UgItem *> &users, QList<QList<SpUmUserGroup *>> &userGroups,
                        QMap<SpUmUserGroup *, QList<UgItem *>> &members, SpUmUserGroup *templateGroup);
    void mvClearList();

    VListCtrl *list() const { return m_list; }
    QComboBox *copyFrom() const { return m_copyFrom; }
    const QList<AdUserRow *> &rows() const { return m_rows; }

private:
    void addRow(AdUserRow *row);
    UgItem *userItem(AdUserRow *row);

    ImportAdGroupsWzd *m_wizard;
    RefPtr<VaultInfo> m_vault;
    VListCtrl *m_list = nullptr;
    QComboBox *m_copyFrom = nullptr;
    QMap<QString, long> m_vaultUsers; // lower-case login to id
    RefPtr<SpUmUser> m_copyFromUser;
    long m_copyFromId = 0;
    QString m_mailDomain;
    QList<AdUserRow *> m_rows; // one reference each
    RefPtr<Lumo::WaitAnim2> m_anim;
    QMutex m_lock;
    // login to (the indexes of the new groups that list it, record)
    std::map<QString, std::pair<QList<int>, QStringList>> m_pending;
    std::atomic<bool> m_stop {false};
    std::atomic<HRESULT> m_result {0}; // S_OK
    QThread *m_worker = nullptr;
    QTimer *m_timer = nullptr;
    bool m_notInVault = false;
};

class ImportAdGroupsWzd : public QDialog
{
public:
    ImportAdGroupsWzd(VaultInfo *vault, ArcServ *server, GroupInputVerifyer *checker, QWidget *parent);
    ~ImportAdGroupsWzd() override;
    int DoModal();

    // "Next >", "< Previous", "Clear List".
    void mvNext();
    void mvPrevious();
    void mvClearList();
    int miGetCurPage() const;

    const QList<RefPtr<SpUmUserGroup>> &newGroups() const { return m_groups; }
    // The name of the only new group (empty with several).
    QString moGetGroupName() const { return m_groupName; }
    RefPtr<SpUmUserGroup> moGetTemplateGroup() const { return m_template; }
    bool mbCopyPermissions() const { return m_copyPermissions; }
    bool mbCopyMembers() const { return m_copyMembers; }
    int miGetCopyFromUserId() const;
    void mvGetSelection(QList<UgItem *> &users, QList<QList<SpUmUserGroup *>> &userGroups,
                        QMap<SpUmUserGroup *, QList<UgItem *>> &members, SpUmUserGroup *templateGroup);

    SelectAdGroupsPage *groupsPage() const { return m_groupsPage; }
    SelectAdUsersPage *usersPage() const { return m_usersPage; }
    SelectGroupPage *groupPage() const { return m_groupPage; }
    VaultInfo *vault() const { return m_vault.get(); }

private:
    void updateButtons();

    RefPtr<VaultInfo> m_vault;
    ArcServ *m_server;
    RefPtr<GroupInputVerifyer> m_checker;
    QList<RefPtr<SpUmUserGroup>> m_groups;
    QString m_groupName;
    RefPtr<SpUmUserGroup> m_template;
    bool m_copyPermissions = false;
    bool m_copyMembers = false;
    QStackedWidget *m_stack = nullptr;
    SelectAdGroupsPage *m_groupsPage = nullptr;
    SelectAdUsersPage *m_usersPage = nullptr;
    SelectGroupPage *m_groupPage = nullptr;
    QAbstractButton *m_next = nullptr;
    QAbstractButton *m_previous = nullptr;
    QAbstractButton *m_clear = nullptr;
};
