#pragma once
// The pages of the transition properties dialog: roles (with the add-role
// dialog), permissions, revision numbers and notifications. Each page edits
// copies or the transition's own rights live (the permissions page keeps a
// snapshot for Cancel) and writes into the graph when the dialog's OK moves
// the data from the controls.

#include "modules/workflow/editor/editlist.h"
#include "modules/workflow/editor/transdlg.h"

#include "modules/workflow/model/wfrights.h"

#include "outside/querion/transcond.h"

#include "platform/refobj.h"
#include "shared/adminbase/lumobar.h"

#include <QDialog>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QSpinBox;
class QToolButton;
class QTreeWidget;
class WorkflowGraph;
class WorkflowObjectState;
class WorkflowObjectTransition;
class WfConditionsPage;

namespace Lumo {
class BarWindow;
}

// One member of a role as the roles page and the add-role dialog keep it.
struct RoleMemberEntry
{
    QString name;
    QString secondName;
    int id = 0;
    bool isGroup = false;
    std::vector<int> userIds; // a group's users
};

// A role as the roles page edits it.
struct RoleEditInfo
{
    int id = -1;
    QString name;
    int requiredUsers = 1;
    std::vector<RoleMemberEntry> members;
    // The distinct users the role covers: its users and its groups' users.
    int miCountUsers() const;
    bool mbCoversUser(int userId) const;
};

class WfRolesPage;

// "Add Role" / "Edit Role": name, required users and members of a role.
class WfAddRoleDlg : public QDialog
{
public:
    WfAddRoleDlg(WfRolesPage *page, WorkflowGraph *graph, QWidget *parent);
    // Runs the dialog on the role (a new role is reset first); on OK the
    // role takes the name, required users and members. The modal result.
    int miRun(RoleEditInfo &role, bool edit);
    // A member's text in the list: "second (name)" or "name (second)".
    static QString goDisplayText(const RoleMemberEntry &member, bool fullNameFirst);
    void accept() override;
    const std::vector<RoleMemberEntry> &moMembers() const { return m_members; }
    Lumo::BarWindow *toolbar() const { return m_bar; }
    // The status bar's colour: the area under the members list where the
    // dialog's buttons stand.
    static constexpr QRgb kStatusBarColour = 0xFFF1F5FB;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void mvAddMembers();
    void mvRemoveMembers();
    void mvFillList();
    void mvEnableRemove(bool enabled);

    WfRolesPage *m_page;
    RefPtr<WorkflowGraph> m_graph;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_required = nullptr;
    QListWidget *m_list = nullptr;
    QToolButton *m_remove = nullptr;
    Lumo::BarWindow *m_bar = nullptr;
    RefPtr<Lumo::Button> m_removeBarButton;
    QString m_openingName;
    std::vector<RoleMemberEntry> m_members;
    bool m_fullNameFirst = false;
};

class WfRolesPage : public WfPropertyPage
{
public:
    WfRolesPage(WorkflowGraph *graph, WorkflowObjectTransition *transition);
    ~WfRolesPage() override;
    QString moGetTitle() const override;
    QIcon mhGetIcon() const override;
    bool mbCreatePage(QWidget *host, const QRect &rect) override;

    bool mbIsRoleNameUsed(const QString &name) const;
    int miSumRequiredUsers() const;
    // Writes the transition's roles and role links into the graph.
    void mvApply();
    const std::vector<std::unique_ptr<RoleEditInfo>> &moRoles() const { return m_roles; }
    std::vector<const RoleEditInfo *> moRolePointers() const;
    QStringList moAvailableRoleNames() const;
    Lumo::BarWindow *toolbar() const { return m_bar; }
    // Called whenever the transition's roles or their members change.
    std::function<void()> onRolesChanged;

    bool mbAddRole();
    bool mbEditRole();
    bool mbRemoveRoles();
    // Moves an available role onto the transition.
    void mvAddAvailableRole(const QString &name);

private:
    std::unique_ptr<RoleEditInfo> moMakeInfo(class WorkflowObjectRole *role) const;
    void mvFillList();
    void mvBuildRoleMenu();
    void mvUpdateButtons();
    // Shows a command's bar button and hidden button as enabled or greyed.
    void mvEnableCommand(int command, bool enabled);
    QString moRequiredText(const RoleEditInfo &role) const;

    RefPtr<WorkflowGraph> m_graph;
    RefPtr<WorkflowObjectTransition> m_transition;
    std::vector<std::unique_ptr<RoleEditInfo>> m_roles;
    std::map<QString, std::unique_ptr<RoleEditInfo>> m_available;
    QTreeWidget *m_list = nullptr;
    Lumo::BarWindow *m_bar = nullptr;
    // The commands' bar buttons and hidden buttons (ids and captions), by command id.
    std::map<int, RefPtr<CLumoButtonEx>> m_barButtons;
    std::map<int, QToolButton *> m_buttons;
};

// The users and groups that hold rights on a state or a transition, and
// their combined rights. Ticks write into the object at once; the snapshot
// taken at the first fill puts them back on Cancel.
class WfPermissionsPage : public WfPropertyPage
{
public:
    WfPermissionsPage(WorkflowGraph *graph, WorkflowObjectTransition *transition);
    WfPermissionsPage(WorkflowGraph *graph, WorkflowObjectState *state);
    QString moGetTitle() const override;
    QIcon mhGetIcon() const override;
    bool mbCreatePage(QWidget *host, const QRect &rect) override;
    void mvCancel() override { mvRestoreRights(); }
    // Puts back the rights as they were when the page was filled.
    void mvRestoreRights();
    // The names of the transition's right bits 1, 2 and 4.
    static QString goRightName(std::uint32_t bit);
    // The name of a state right bit (a folder permission).
    static QString goStateRightName(std::uint64_t bit);
    Lumo::BarWindow *toolbar() const { return m_bar; }

private:
    // Reads the users and groups and builds the rows of the edited object;
    // false (after saying why) when the vault cannot be read.
    bool mbReadRightsList(RightsList &list);
    void mvFillLists(const RightsList &list, bool chosenMode);
    void mvFillRightRows();
    void mvShowSelectionRights();
    void mvOnRightChanged(QListWidgetItem *item);
    void mvOnAdd();
    void mvOnRemove();
    void mvEnableRemove(bool enabled);
    void mvSetRight(const RightsObject &row, std::uint64_t bits, bool set);
    void mvMarkModified();
    std::vector<RightsObject *> moSelected() const;

    RefPtr<WorkflowGraph> m_graph;
    RefPtr<WorkflowObjectTransition> m_transition;
    RefPtr<WorkflowObjectState> m_state;
    RightsList m_rows; // one per users-list row
    RightsList m_snapshot;
    std::vector<MemberInfo> m_members;
    QListWidget *m_users = nullptr;
    QListWidget *m_rights = nullptr;
    QToolButton *m_removeButton = nullptr;
    Lumo::BarWindow *m_bar = nullptr;
    RefPtr<Lumo::Button> m_addBarButton;
    RefPtr<Lumo::Button> m_removeBarButton;
    bool m_filling = false;
};

class WfTransRevNumbersPage : public WfPropertyPage, public EditListOwner
{
public:
    explicit WfTransRevNumbersPage(WorkflowObjectTransition *transition);
    QString moGetTitle() const override;
    QIcon mhGetIcon() const override;
    bool mbCreatePage(QWidget *host, const QRect &rect) override;
    bool mbUpdateData(bool save) override;
    bool mbCanEditCell(int row, int column) override { return (column == 1 || column == 2) && row >= 0; }
    bool mbOnCellEdited(int row, int column, QString &text) override;
    // Fills the preview of a row (-1: every row).
    void mvUpdatePreview(int row);
    EditListCtrl *mpoList() const { return m_list; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    RefPtr<WorkflowObjectTransition> m_transition;
    EditListCtrl *m_list = nullptr;
    int m_revNumberId = -1;
    bool m_shownOnce = false;
};

class QComboBox;
class WorkflowObjectState;
class WorkflowObjectRevNumber;

// The state's revision number, the components a revision in the state
// increments or resets, and the variable that receives the revision.
class WfStateRevNumbersPage : public WfPropertyPage, public EditListOwner
{
public:
    explicit WfStateRevNumbersPage(WorkflowObjectState *state);
    QString moGetTitle() const override;
    QIcon mhGetIcon() const override;
    bool mbCreatePage(QWidget *host, const QRect &rect) override;
    bool mbUpdateData(bool save) override;
    bool mbCanEditCell(int row, int column) override { return (column == 1 || column == 2) && row >= 0; }
    bool mbOnCellEdited(int row, int column, QString &text) override;
    // Shows the components of a revision number: the entry of that index of
    // the revision-number menu (0 with null: none).
    void mvSelectRevNumber(int index, WorkflowObjectRevNumber *number);
    void mvUpdatePreview(int row);
    EditListCtrl *mpoList() const { return m_list; }
    QComboBox *mpoVariables() const { return m_variables; }
    Lumo::BarWindow *toolbar() const { return m_bar; }
    // The toolbar's button that shows the chosen revision number and opens
    // the menu of the state's revision numbers.
    Lumo::Button *mpoRevNumberButton() const { return m_numberButton.get(); }

private:
    // The button's content: the revision number's picture and name, or no
    // picture and "<Do not use a revision number>" for an empty name.
    void mvShowRevNumber(const QString &name);

    RefPtr<WorkflowObjectState> m_state;
    EditListCtrl *m_list = nullptr;
    QComboBox *m_variables = nullptr;
    Lumo::BarWindow *m_bar = nullptr;
    RefPtr<Lumo::Text> m_caption;
    RefPtr<Lumo::Button> m_numberButton;
    WorkflowObjectRevNumber *m_selected = nullptr; // not counted: the graph holds it
};

class WfNotificationsPage : public WfPropertyPage
{
public:
    // One recipient of an item.
    struct Recipient
    {
        int id = 0;
        QString name;
        bool isGroup = false;
        bool isVariable = false;
        bool notify = false;
    };
    // One notification as the page shows it: the recipients of equal
    // notification objects grouped.
    struct Item
    {
        int flags = 0; // the flag bits without the recipient's and the state-change bit
        int projectId = 2;
        int delayDays = 0;
        int resendDays = 0;
        int conditionId = 1;
        // The user who wrote the notifications the item was read from
        // (1: none); kept by a workflow outside a vault, which has no user.
        int owner = 1;
        QString text;
        std::vector<Recipient> recipients;
        // A conditional item's conditions (transition pages only).
        std::vector<TransCond> conditions;
    };

    WfNotificationsPage(WorkflowGraph *graph, WorkflowObjectTransition *transition);
    // The page of a state: notifications sent about files in the state.
    WfNotificationsPage(WorkflowGraph *graph, WorkflowObjectState *state);
    QString moGetTitle() const override;
    QIcon mhGetIcon() const override;
    bool mbCreatePage(QWidget *host, const QRect &rect) override;
    bool mbUpdateData(bool save) override;
    const std::vector<Item> &moItems() const { return m_items; }
    // Rebuilds the transition's notification objects (and, on a transition
    // page, the conditions of its conditional notifications) from the items.
    void mvSaveNotifications();
    // The condition tree of the shown conditional item (transition pages).
    WfConditionsPage *mpoConditions() const { return m_conditions; }

private:
    void mvFillItems();
    void mvShowItem(int index);
    void mvStoreItem();
    // Takes the shown item's conditions from the condition tree.
    void mvStoreConditions();
    void mvAddRecipients();
    // A variable's value names the recipient (transition pages).
    void mvAddVariableRecipient(int id, const QString &name);
    void mvRemoveRecipients();
    // The item's folder: picked in the vault, or none (every folder).
    void mvPickFolder();
    void mvSetFolder(int projectId);
    QString moFolderText(int projectId) const;
    QString moItemText(const Item &item) const;
    // The picture of a recipient in the list: a user, a group or a variable.
    static QString moRecipientIconName(const Recipient &r);

    // The owner's notifications.
    std::vector<WorkflowObject *> moOwnedNotifications() const;

    RefPtr<WorkflowGraph> m_graph;
    RefPtr<WorkflowObjectTransition> m_transition;
    RefPtr<WorkflowObjectState> m_state;
    std::vector<Item> m_items;
    int m_current = -1;
    bool m_showing = false;
    QListWidget *m_list = nullptr;
    QListWidget *m_recipients = nullptr;
    std::vector<QCheckBox *> m_flagBoxes;
    QSpinBox *m_delay = nullptr;
    QSpinBox *m_resend = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QWidget *m_editor = nullptr;
    QWidget *m_days = nullptr; // the delay and resend days of the item
    QCheckBox *m_conditional = nullptr;
    WfConditionsPage *m_conditions = nullptr;
    QLineEdit *m_folder = nullptr;
    QToolButton *m_clearFolder = nullptr;
};

namespace wfed {
// The transition dialog's pages in tab order: roles, permissions, revision
// numbers, notifications.
std::vector<WfPropertyPage *> goTransitionPages(TransitionPropDlg *dialog);
} // namespace wfed
