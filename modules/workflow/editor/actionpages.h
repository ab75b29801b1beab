#pragma once
// Transition actions in the transition properties dialog: the "Actions"
// page that lists a transition's actions, the dialog that edits one action
// (description, kind, the documents it runs for, an extension filter), and
// the editor of each kind that the dialog shows: set variable and send
// mail, comment, revision increment, run command, export to and import
// from XML, and run task. Editors write into the action only when the
// dialog's OK saves; a refusal keeps the dialog open.

#include "modules/workflow/editor/transdlg.h"

#include "controls/blob.h"
#include "platform/refobj.h"
#include "shared/adminbase/lumobar.h"

#include <QDialog>

#include <map>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPoint;
class PopupMenu;
class QPlainTextEdit;
class QScrollArea;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class WfCheckTree;
struct RoleEditInfo;
namespace Lumo {
class BarWindow;
}

class TransitionActionParentDlg;
class WorkflowGraph;
class WorkflowObjectTransAct;
class WorkflowObjectTransition;

namespace wfed {
// The token a placeholder command inserts ("%date%" for 1035, ...); empty
// for another id.
QString goGetPlaceholderToken(int command);
// Fills the placeholder menu: the tokens, the "User" submenu (`user`), and
// the "Variable" submenu (`vars`, command 10000 + variable id, sorted by
// name). The extended menu also offers the file name without extension.
// The submenus belong to the caller and must outlive the menu's showing.
void mvBuildPlaceholderMenu(PopupMenu &menu, PopupMenu &user, PopupMenu &vars, bool extended,
                            const std::map<int, QString> &variables);
// Builds the placeholder menu and tracks it at the screen point for the
// owner; the chosen command, 0 when none.
int miTrackPlaceholderMenu(QWidget *owner, const QPoint &at, bool extended, const std::map<int, QString> &variables);
// Replaces the selection of a line or text edit with the text and puts the
// caret after it; nothing happens when the result would exceed `limit`
// characters (0: no limit).
bool gbInsertText(QWidget *edit, const QString &text, int limit);
} // namespace wfed

// The editor of one kind inside the action dialog.
class WfActionEditor : public QWidget
{
public:
    WfActionEditor(WorkflowObjectTransAct *action, TransitionActionParentDlg *parent);
    // Checks the controls and writes the kind's settings into the action;
    // false (after telling the user) keeps the dialog open.
    virtual bool mbSave() = 0;

protected:
    // Runs the placeholder menu under a button and inserts the choice.
    void mvShowPlaceholderMenu(QToolButton *button, QWidget *edit, bool extended, int limit);
    // Resets the settings of the other kinds as the editors do on save.
    void mvResetOthers(bool keepMessage);

    RefPtr<WorkflowObjectTransAct> m_action;
    TransitionActionParentDlg *m_parent;
};

class WfCommentEditor : public WfActionEditor
{
public:
    // Kind 9 edits the transition comment, kind 3 the revision comment.
    WfCommentEditor(WorkflowObjectTransAct *action, TransitionActionParentDlg *parent, bool revision);
    bool mbSave() override;

private:
    bool m_revision;
    QPlainTextEdit *m_text = nullptr;
};

class WfSetVariableMailEditor : public WfActionEditor
{
public:
    WfSetVariableMailEditor(WorkflowObjectTransAct *action, TransitionActionParentDlg *parent);
    // 1 set variable, 2 mail, 3 nothing shown.
    void mvSetMode(int mode);
    int miGetMode() const { return m_mode; }
    bool mbSave() override;
    // The vault's variables (id to name), without the program's own.
    const std::map<int, QString> &moVariables() const { return m_variables; }

    // The mapped approvers of a Parallel transition: a tree of the
    // transition's roles with their users (radio buttons while one
    // approver overrides all), shown below a header that expands it.
    WfCheckTree *mpoApproverTree() const { return m_tree; }
    bool mbIsApproverSectionExpanded() const { return m_expanded; }
    void mvToggleApproverSection();
    void mvOnOverrideClicked();
    const std::vector<int> &moSelectedApprovers() const { return m_selectedApprovers; }
    int miOverrideApprover() const { return m_overrideApproverId; }
    // "%1 (%2 of %3 Required)" with the role's name and numbers.
    static QString goRoleText(const QString &pattern, const QString &name, int required, int users);

private:
    struct ApproverRecord
    {
        int id = 0;
        QString name;
        bool checked = false;
    };
    bool mbApproversShown() const;
    void mvBuildApproverTree();
    void mvApplyApproverSection();
    void mvAddUsers(QTreeWidgetItem *parent, const std::vector<int> &ids);
    void mvSetApproverChecked(int userId, bool checked);
    void mvOnTreeCheck(QTreeWidgetItem *item);
    void mvShowRecordState(int userId);

    int m_mode;
    int m_transitionType = 0;
    std::vector<const RoleEditInfo *> m_roles;
    std::map<int, ApproverRecord> m_records;
    bool m_treeBuilt = false;
    bool m_expanded = false;
    int m_override = 0;
    int m_overrideApproverId = -1;
    std::vector<int> m_selectedApprovers;
    QWidget *m_approverHeader = nullptr;
    QWidget *m_approverBody = nullptr;
    QCheckBox *m_overrideBox = nullptr;
    QToolButton *m_sectionIcon = nullptr;
    WfCheckTree *m_tree = nullptr;
    QScrollArea *m_variableArea = nullptr;
    std::map<int, QString> m_variables;
    std::map<int, int> m_variableTypes;
    QWidget *m_mailBox = nullptr;
    QWidget *m_variableBox = nullptr;
    QComboBox *m_recipients = nullptr;
    QPlainTextEdit *m_message = nullptr;
    QComboBox *m_variable = nullptr;
    QLineEdit *m_type = nullptr;
    QLineEdit *m_configuration = nullptr;
    QLineEdit *m_value = nullptr;
    QPlainTextEdit *m_versionComment = nullptr;
};

// The command line is a pattern text control: its ">" button offers the
// control's own pattern menu, and the line below shows the command with each
// pattern replaced by its example.
class WfRunCommandEditor : public WfActionEditor, public BlobCallback
{
public:
    WfRunCommandEditor(WorkflowObjectTransAct *action, TransitionActionParentDlg *parent);
    ~WfRunCommandEditor() override;
    bool mbSave() override;
    void mvOnBlobChanged(Blob &blob) override;

protected:
    // Return in the command line presses the dialog's default button: the
    // command is one line.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Blob> m_command;
    QLabel *m_example = nullptr;
    QCheckBox *m_wait = nullptr;
};

class WfExportXmlEditor : public WfActionEditor
{
public:
    WfExportXmlEditor(WorkflowObjectTransAct *action, TransitionActionParentDlg *parent);
    bool mbSave() override;
    // Refills the scripts: none when `clear`, else those for bills of
    // materials or those for files.
    void mvFillScripts(bool clear, bool forBoms);

private:
    QComboBox *m_scripts = nullptr;
};

class WfImportXmlEditor : public WfActionEditor
{
public:
    WfImportXmlEditor(WorkflowObjectTransAct *action, TransitionActionParentDlg *parent);
    bool mbSave() override;

private:
    QLineEdit *m_file = nullptr;
};

class WfExecuteTaskEditor : public WfActionEditor
{
public:
    WfExecuteTaskEditor(WorkflowObjectTransAct *action, TransitionActionParentDlg *parent);
    bool mbSave() override;

private:
    QComboBox *m_tasks = nullptr;
};

// The dialog of one action.
class TransitionActionParentDlg : public QDialog
{
public:
    enum Id : int {
        idcDescription = 1039,
        idcPlaceholder = 1056,
        idcType = 1111,
        idcRunForItems = 1002,
        idcRunForBoms = 1001,
        idcRunForFiles = 1129,
        idcFilter = 1131,
        idcExtensions = 1124,
        idcEditorArea = 1113,
    };
    // transitionType: 0 Normal, 1 Automatic, 2 Parallel; comments are
    // offered only when allowed (Automatic transitions).
    // `roles`: the transition's roles, whose users a set-variable action of
    // a Parallel transition may name as its approvers.
    TransitionActionParentDlg(WorkflowObjectTransAct *action, int transitionType, bool commentAllowed, QWidget *parent,
                              std::vector<const RoleEditInfo *> roles = {});
    ~TransitionActionParentDlg() override;
    void accept() override;
    // True once OK wrote the action.
    bool mbWritten() const { return m_written; }
    int miGetTransitionType() const { return m_transitionType; }
    const std::vector<const RoleEditInfo *> &moRoles() const { return m_roles; }
    WfActionEditor *mpoGetEditor() const { return m_current; }
    WorkflowObjectTransAct *mpoGetAction() const { return m_action.get(); }
    // The kind list changed (and once at the start).
    void mvOnTypeChanged();
    void mvOnRunForFilesOrItems();
    void mvOnRunForBoms();

private:
    WfActionEditor *mpoEditorFor(int kind);

    RefPtr<WorkflowObjectTransAct> m_action;
    int m_transitionType;
    bool m_commentAllowed;
    std::vector<const RoleEditInfo *> m_roles;
    bool m_written = false;
    int m_previous = -1;
    std::map<int, WfActionEditor *> m_editors; // by kind (1 and 2 share), owned through Qt
    WfActionEditor *m_current = nullptr;
    QLineEdit *m_description = nullptr;
    QToolButton *m_placeholder = nullptr;
    QComboBox *m_type = nullptr;
    QCheckBox *m_items = nullptr;
    QCheckBox *m_boms = nullptr;
    QCheckBox *m_files = nullptr;
    QCheckBox *m_filter = nullptr;
    QLineEdit *m_extensions = nullptr;
    QWidget *m_area = nullptr;
};

// The "Actions" page.
class WfActionsPage : public WfPropertyPage
{
public:
    enum Id : int { idcList = 1032, idcNew = 1038, idcRemove = 1035, idcEdit = 1034, idcUp = 1036, idcDown = 1037 };

    WfActionsPage(WorkflowGraph *graph, WorkflowObjectTransition *transition);
    ~WfActionsPage() override;
    QString moGetTitle() const override;
    QIcon mhGetIcon() const override;
    bool mbCreatePage(QWidget *host, const QRect &rect) override;
    bool mbUpdateData(bool save) override;
    void mvCancel() override;

    void mvOnNew();
    void mvOnEdit();
    void mvOnRemove();
    void mvOnMoveUp();
    void mvOnMoveDown();
    // The transition type changes from or to Automatic; false keeps it.
    bool mbOnTypeChange(int newType);
    // The transition's roles: the action dialog offers their users as
    // approvers; approvers no role covers any more are dropped from the
    // listed set-variable actions (Cancel puts them back).
    void mvSetRoleMap(std::vector<const RoleEditInfo *> roles);
    // The actions of the rows in order.
    std::vector<WorkflowObjectTransAct *> moRows() const;
    QTreeWidget *mpoList() const { return m_list; }
    Lumo::BarWindow *toolbar() const { return m_bar; }

private:
    void mvFillList();
    void mvAddRow(WorkflowObjectTransAct *action, int at = -1);
    void mvSetRow(int row, WorkflowObjectTransAct *action);
    void mvUpdateCommands();
    void mvEnableCommand(int id, bool enabled);
    // Runs the action dialog; true when it wrote the action.
    bool mbRunDialog(WorkflowObjectTransAct *action);
    bool mbHasComment() const;

    RefPtr<WorkflowGraph> m_graph;
    RefPtr<WorkflowObjectTransition> m_transition;
    int m_transitionType = 0;
    bool m_commentAllowed = false;
    std::vector<RefPtr<WorkflowObjectTransAct>> m_rows;
    std::vector<RefPtr<WorkflowObjectTransAct>> m_removedComments;
    std::vector<const RoleEditInfo *> m_roles;
    QString m_versionComment;
    bool m_hasVersionComment = false;
    QString m_revisionComment;
    bool m_hasRevisionComment = false;
    // The approver settings at the start, for Cancel.
    std::map<WorkflowObjectTransAct *, std::pair<std::vector<int>, int>> m_savedApprovers;
    QTreeWidget *m_list = nullptr;
    std::map<int, QToolButton *> m_buttons;
    std::map<int, RefPtr<Lumo::Button>> m_barButtons;
    Lumo::BarWindow *m_bar = nullptr;
};
