#pragma once
// The task property wizard: a CategoryWizDlg that edits one task record in
// place. It logs a new vault client object in as the administrator of the
// tool, lists the vault's task add-ins on its Add-in page, lets the chosen
// add-in set its bits, variables, menu commands and selection through the
// task-properties object and add its own pages, and on OK stores the pages
// into the record after the add-in accepted them. The caller saves the record.

#include "modules/tasks/pages.h"
#include "modules/tasks/taskprops.h"

#include "outside/vaultclient/vonkvault.h"
#include "shared/adminbase/categorywizdlg.h"

#include "platform/refobj.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QSpinBox;
class VaultInfo;
struct AddInData;

namespace choreling {

class TaskPropertyDlg;

// Control ids of the wizard and its pages.
enum WizardIds {
    idNameEdit = 1011,
    idNext = 1020,
    idPrevious = 1021,
    idHelp = 1144,
    idAddInList = 1014,
    idInputFormList = 1015,
    idUserList = 1016,
    idPassword = 1017,
    idRetries = 1018,
    idTimeout = 1019,
    idNoInputFormList = 1136,
    idMethodAuto = 1031,
    idMethodPrompt = 1032,
    idMethodInitiator = 1033,
    idHostList = 1034,
    idRefreshHosts = 1035,
    idScheduleList = 1040,
    // the info window over an empty computer list
    idInfoWindow = 1022,
    idInfoIcon = 1146,
    idInfoText = 1147,
    // the note under the add-in list when the task's add-in is missing
    idAddInNote = 1148,
};

// The Add-in page: add-in, input form, run-as user and password, retries
// and time-out.
class TaskPropertyPageAddInDlg : public CDllDlg
{
public:
    TaskPropertyPageAddInDlg(TaskPropertyDlg *wizard, VaultInfo *vault, IVonkTaskAddInDirectory *directory);
    ~TaskPropertyPageAddInDlg() override;
    bool OnInitDialog() override;

    // Preset from the record before the window exists.
    QString m_addInName;
    QString m_cardName;
    QString m_userName;
    QString m_password;
    long m_retries = 0;
    long m_timeout = 0;

    // Reads the controls into the members above.
    void mvUpdateData();
    long mlGetAddInId() const { return m_lastAddInId; }
    // The package name of the add-in with that id ("" when none).
    QString moPackageName(long addInId) const;
    void mvOnAddInChanged();
    // Shows a note under the add-in list (hidden when empty).
    void mvShowAddInNote(const QString &note);
    void mvOnUserChanged();
    // The chosen input form becomes the card name ("<Do not use an input
    // form>": none).
    void mvOnInputFormChanged();
    void mvOnFirstShow();

protected:
    void showEvent(QShowEvent *event) override;

private:
    TaskPropertyDlg *m_wizard; // owner
    RefPtr<VaultInfo> m_vault;
    ComPtr<IVonkTaskAddInDirectory> m_directory;
    std::vector<AddInData *> m_addIns; // owned records
    long m_lastAddInId = 0;
    bool m_shown = false;
    bool m_initialised = false;
};

// The Execution Method page: how computers are picked and which may run it.
class TaskPropertyPageExecMethodDlg : public CDllDlg
{
public:
    TaskPropertyPageExecMethodDlg(TaskPropertyDlg *wizard, VaultInfo *vault, long method);
    bool OnInitDialog() override;
    void mvUpdateData();
    void mvFillHostList();
    void mvCollectCheckedHosts();
    // The list's menu on a computer: take it off the chosen add-in (1) or
    // off all add-ins (2).
    void mvOnContextMenu(const QPoint &at);
    // Lists the tasks the computer is taken off in a warning; Yes removes
    // its item and keeps the removals for the save, No forgets this
    // computer's removals (earlier ones stay).
    void mvRemoveComputer(QListWidgetItem *item, int command);
    // The info window over the empty computer list: text 64 naming the
    // add-in (its package name without extension); made on first need.
    void mvShowInfoWindow();
    QWidget *mpoGetInfoWindow() const { return m_info.data(); }

    long m_method = 0; // 0, 2 or 4
    QList<long> m_checkedHosts;
    Lst<HostReactor> m_pendingRemovals; // applied when the task is saved

protected:
    void showEvent(QShowEvent *event) override;

private:
    TaskPropertyDlg *m_wizard;
    RefPtr<VaultInfo> m_vault;
    QPointer<QWidget> m_info;
};

class TaskPropertyDlg : public CategoryWizDlg, public TaskPropertiesOwner
{
public:
    // Page kinds (help topics).
    enum PageKind {
        pkAddIn = 0,
        pkAddInPage = 1,
        pkExecMethod = 2,
        pkScheduling = 3,
        pkPermissions = 4,
        pkSuccess = 5,
        pkError = 6
    };

    // The vault's users and groups (with their members), read once.
    struct VaultAgents
    {
        struct User
        {
            long id = 0;
            QString login;
            QString fullName;
        };
        struct Group
        {
            long id = 0;
            QString name;
            QList<long> members;
        };
        QList<User> users;
        QList<Group> groups;
    };
    const VaultAgents &moGetAgents();

    TaskPropertyDlg(VaultInfo *vault, TaskInfo *task, QWidget *parent);
    ~TaskPropertyDlg() override;

    bool OnInitDialog() override;
    // Whether the start (vault client, login, task add-ins) succeeded.
    bool mbStarted() const { return m_started; }
    bool mbOnPageChange(int newIndex, Page *newPage, int oldIndex, Page *oldPage) override;
    void accept() override;
    void reject() override;

    // Called by the add-in page when its choice changed.
    void mvOnAddInChosen(long addInId);
    // Previous (-1) and Next (+1).
    void mvStep(int step);
    void mvShowHelp();

    // TaskPropertiesOwner
    TaskInfo &moGetTask() override { return *m_task; }
    QString moGetTaskName() const override { return m_name; }
    QString moGetAddInName() const override;
    void mvRemoveAddInPages() override;
    HRESULT mhSetAddInPages(const std::vector<AddInPageRecord> &pages) override;
    std::vector<AddInPageRecord> moGetAddInPages() const override;

    QStringList moPageTitles() const;
    int miGetPageKind() const { return m_pageKind; }
    QString moHelpTopic() const;
    TaskPropertyPageAddInDlg *mpoGetAddInPage() const { return m_addInPage; }
    TaskPropertyPageExecMethodDlg *mpoGetExecPage() const { return m_execPage; }
    TaskPropertyPageScheduling *mpoGetSchedulePage() const { return m_schedulePage; }
    TaskPropertyPagePermissions *mpoGetPermissionsPage() const { return m_permPage; }
    TaskPropertyPageNotifications *mpoGetNotificationPage(bool success) const
    {
        return success ? m_successPage : m_errorPage;
    }
    IVonkTaskProperties *mpoGetTaskProperties() const { return m_props.get(); }
    const QList<AddInPageRecord> &moAddInPageList() const { return m_addInPages; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    bool mbStart();
    bool mbStoreToTask();
    // Sends the add-in a command; the refusal flag and text come back.
    HRESULT mhRunAddInCommand(std::int32_t type, const QString &text, bool *refused, QString *pageTitle);
    void mvUpdateButtons();
    void mvUpdateTitle();
    void mvLayout();
    QRect moPageRect() const;
    Page *mpoPageByTitle(const QString &title, int *index) const;

    RefPtr<VaultInfo> m_vault;
    TaskInfo *m_task; // not owned
    QString m_name;
    ComPtr<IVonkTaskProperties> m_props;
    ComPtr<IVonkVault> m_vaultObject;
    ComPtr<IVonkVaultAddIns> m_vaultAddIns;
    ComPtr<IVonkTaskAddInDirectory> m_directory;
    ComPtr<IVonkAddIn5> m_addIn;
    TaskPropertyPageAddInDlg *m_addInPage = nullptr; // children of the wizard
    TaskPropertyPageExecMethodDlg *m_execPage = nullptr;
    TaskPropertyPageScheduling *m_schedulePage = nullptr;
    TaskPropertyPagePermissions *m_permPage = nullptr;
    TaskPropertyPageNotifications *m_successPage = nullptr;
    TaskPropertyPageNotifications *m_errorPage = nullptr;
    std::unique_ptr<VaultAgents> m_agents;
    int m_dateStyle = 0;
    QList<AddInPageRecord> m_addInPages;
    QList<QPointer<QWidget>> m_addInWindowParents; // one per add-in page
    QList<CDllDlg *> m_wrappers; // one per add-in page
    int m_pageKind = pkAddIn;
    QString m_pageTitle;
    bool m_started = false;
};

// The run-as password goes into the vault sealed for the vault's archive
// server, which checks it when the task runs, whatever account saves the
// task and whatever account the server runs as. A task without a run-as
// login, or whose password is sealed or unreadable already, is left as it
// is; a password that cannot be sealed (the server cannot be reached, or
// its key is not the one pinned) is refused in words and the failure
// returned.
HRESULT sealRunAsPassword(VaultInfo *vault, TaskInfo &task, QWidget *parent);

// Shows the wizard modally on the record: IDOK or IDCANCEL.
int showTaskPropertyDlg(VaultInfo *vault, TaskInfo &task, QWidget *parent);

} // namespace choreling
