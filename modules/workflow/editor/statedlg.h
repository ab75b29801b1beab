#pragma once
// The dialogs of a workflow state: the modeless state properties dialog
// (name, comment, icon, the initial-state and ignore-permissions options)
// and the modal Select Icon dialog it runs to pick one of the status icons
// by category. OK writes into the state and marks the graph modified;
// Cancel of a state that was never named removes it again with an undo step.

#include "platform/refobj.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <map>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class WfNotificationsPage;
class WfPermissionsPage;
class WfStateRevNumbersPage;
class WorkflowEditor;
class WorkflowObjectState;

class StatePropDlg : public QDialog
{
public:
    // Opens the dialog of the state beside the view, or focuses the open one.
    static StatePropDlg *mvShow(WorkflowObjectState *state, WorkflowEditor *view);
    static StatePropDlg *mpoOpenDialog(const WorkflowObjectState *state);
    ~StatePropDlg() override;

    // Runs the Select Icon dialog; its choice goes into the state at once.
    void mvChooseIcon();

    void accept() override;
    void reject() override;
    // Whether the window holds changes that OK has not applied yet.
    bool mbHasChanges() const;
    WfStateRevNumbersPage *mpoRevNumbersPage() const { return m_revNumbers; }
    // The users and groups holding rights on the state.
    WfPermissionsPage *mpoPermissionsPage() const { return m_permissions; }
    // The notifications about files in the state (a state of a vault only).
    WfNotificationsPage *mpoNotificationsPage() const { return m_notifications; }

private:
    StatePropDlg(WorkflowObjectState *state, WorkflowEditor *view);
    void mvShowIcon();

    RefPtr<WorkflowObjectState> m_state;
    QPointer<WorkflowEditor> m_view;
    QLineEdit *m_name = nullptr;
    QPlainTextEdit *m_comment = nullptr;
    QCheckBox *m_initial = nullptr;
    QCheckBox *m_ignorePrevious = nullptr;
    QLabel *m_icon = nullptr;
    WfPermissionsPage *m_permissions = nullptr;
    WfStateRevNumbersPage *m_revNumbers = nullptr;
    WfNotificationsPage *m_notifications = nullptr;
    // The comment as shown at the start; set once the user changed a control.
    QString m_commentAtOpen;
    bool m_edited = false;
};

class SelectStatusIconDlg : public QDialog
{
public:
    // iconName: the state's icon name, written on OK and on every change of
    // category (the icon selected before the change).
    SelectStatusIconDlg(QString *iconName, QWidget *parent);

    // The categories (758: all icons) and their icon numbers in order.
    static const std::map<int, std::vector<int>> &goCategories();
    // Shows the icons of a category and selects the caller's icon there.
    void mvFillIcons(int category);
    // The caller's icon name takes the selected icon (none: unchanged).
    void mvStoreSelection();
    QListWidget *mpoIconView() const { return m_icons; }
    QListWidget *mpoCategoryList() const { return m_categories; }

    void accept() override;

private:
    QString *m_iconName;
    QListWidget *m_categories = nullptr;
    QListWidget *m_icons = nullptr;
};
