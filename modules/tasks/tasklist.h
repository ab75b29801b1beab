#pragma once
// The task list: the view of a vault's "Task List" node. It shows the
// vault's task instances in two lists, the pending ones (waiting, running,
// retrying, suspended) above the completed ones (succeeded, failed,
// cancelled), refreshes them on a timer, requests state changes
// (cancel, suspend, resume, restart), removes completed records, launches
// tasks ("Add Task..." and task nodes of the same vault dropped on it)
// and keeps the vault's task list options.

#include "modules/tasks/chcommon.h"

#include "outside/querion/sptasks.h"
#include "shared/adminbase/dlldlg.h"
#include "shared/ui/vlistctrlitem.h"

#include "platform/refobj.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

class ImageListXP;
class QMenu;
class QMimeData;
class QPainter;
class QRect;
class QTimer;
class VaultInfo;
class VListCtrl;

namespace choreling {

class TaskListDlg;

// Control ids of the task list and its dialogs.
enum TaskListIds {
    idAddTask = 1000,
    idRemoveOrCancel = 1001,
    idSuspend = 1002,
    idDetails = 1003,
    idResume = 1004,
    idOptions = 1005,
    idRestart = 1149,
    idTaskListHelp = 57671,
    idCompletedList = 1010,
    idPendingList = 1011,
    idPendingLabel = 1103,
    idCompletedLabel = 1104,
    idSplitter = 1131,
    // options dialog
    idKeepAllSucc = 1006,
    idKeepSomeSucc = 1007,
    idSuccLimit = 1008,
    idKeepAllFail = 1140,
    idKeepSomeFail = 1141,
    idFailLimit = 1142,
    // add-task dialog
    idTaskCombo = 1129,
    idAddTaskNote = 1130,
};

// Columns of a row, by meaning; each list shows its own selection of them.
enum TaskColumn { tcTask, tcStatus, tcAttempt, tcHost, tcStart, tcEnd, tcElapsed, tcBy, tcError };
bool isCompletedStatus(long status);
// The meaning of a column of the pending or the completed list.
TaskColumn columnMeaning(bool completed, int column);

// Draws the progress bar of a running instance to the right of its elapsed
// time (textWidth wide) in the cell; false when nothing was drawn (no
// progress to show, or fewer than 5 pixels left).
bool drawProgress(QPainter &painter, const QRect &cell, int textWidth, long progress, long progressMax);

// One line of either list: owns one instance record.
class TaskInstanceRow : public VListCtrlItem
{
public:
    TaskInstanceRow(TaskInstance *record, TaskListDlg *owner, int dateStyle);
    ~TaskInstanceRow() override;
    // Takes the new record of the same instance; frees the old one.
    void mvSetRecord(TaskInstance *record);
    const TaskInstance &moRecord() const { return *m_record; }

    void mvGetText(int column, QString &text, int length) override;
    int miGetImage(int column) override;
    int miGetImage() override { return -1; }
    bool mbOnInput(VListBits bits, const QPoint &point, unsigned keys, int item, int column, VListCtrl &list) override;
    int miGetCheck(int) override { return 0; }

    // The text of a cell by meaning; `now` is the current time for the
    // elapsed time of a pending row.
    QString moCellText(TaskColumn column, double now) const;
    // The status text of a record.
    static QString soStatusText(const TaskInstance &record);
    // Elapsed time from start to end as hours, minutes and seconds.
    static QString soElapsed(double start, double end);

private:
    TaskInstance *m_record; // owned
    TaskListDlg *m_owner; // not owned
    int m_dateStyle;
};

class TaskListDlg : public CDllDlg
{
public:
    TaskListDlg(VaultInfo *vault, SpTasks *tasks);
    ~TaskListDlg() override;

    // Creates the view in the parent and fills it; false when it cannot.
    bool mbCreate(QWidget *parent, int width, int height);
    // Reads the instances again and merges them into the lists.
    void mvRefresh(bool full);

    // The commands, over the selected rows of the focused list.
    struct CommandStates
    {
        bool details = false;
        bool removeOrCancel = false;
        bool suspend = false;
        bool resume = false;
        bool restart = false;
    };
    CommandStates mvGetCommandStates() const;
    void mvUpdateButtons();
    void mvSetStatus(long status);
    void mvRemoveCompleted();
    void mvRemoveOrCancel();
    void mvShowDetails(std::int64_t instanceId);
    void mvShowRowMenu(VListCtrl &list, TaskInstanceRow *row);
    void mvOptions();
    void mvAddTask();
    // Launches one task; refreshes the lists after a launch, shows the
    // failure otherwise.
    void mvLaunchTask(long taskId);
    // Whether a drag carries task nodes of this vault.
    bool mbCheckDrop(const QMimeData *data);
    // Launches the tasks of a drop when they belong to this vault's local view.
    void mvDrop(const QMimeData *data);

    // Which list the commands act on.
    bool mbPendingFocused() const { return m_pendingFocused; }
    void mvSetPendingFocused(bool pending);
    VListCtrl *mpoList(bool pending) const { return pending ? m_pending : m_completed; }
    int miDateStyle() const { return m_dateStyle; }
    int miRefreshInterval() const { return m_refreshInterval; }
    // Applies an interval (seconds) and stores it in the vault's options.
    void mvSetRefreshInterval(int seconds, bool store);
    // The format that a drag from this vault's tree carries.
    static QString soVaultDragFormat(const QString &vaultName);

    // Menus are shown through this (tests answer them): the chosen action
    // or null.
    using MenuRunner = std::function<QAction *(QMenu &menu, const QPoint &at)>;
    static void setMenuRunner(MenuRunner runner);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool mbOpenOptions(long &id);
    QList<TaskInstanceRow *> moSelectedRows(bool pending) const;
    void mvShowRefreshMenu(const QPoint &at);

    RefPtr<VaultInfo> m_vault;
    SpTasks *m_tasks; // not owned
    VListCtrl *m_pending = nullptr;
    VListCtrl *m_completed = nullptr;
    std::shared_ptr<ImageListXP> m_images;
    QList<RefPtr<TaskInstanceRow>> m_known;
    QTimer *m_timer = nullptr;
    bool m_pendingFocused = true;
    bool m_dropAllowed = false;
    int m_dateStyle = 0;
    int m_refreshInterval = 10;
};

// The task list options: how many completed records the vault keeps.
class TaskListOptionsDlg : public CDllDlg
{
public:
    explicit TaskListOptionsDlg(QWidget *parent);
    bool OnInitDialog() override;
    void accept() override;

    int m_succLimit = 100;
    bool m_keepAllSucc = true;
    int m_failLimit = 100;
    bool m_keepAllFail = true;
};

// The choice of a task to launch: the tasks that run on the computer where
// they are started.
class AddTaskDlg : public CDllDlg
{
public:
    AddTaskDlg(SpTasks *tasks, long userId, QWidget *parent);
    bool OnInitDialog() override;
    long mlChosenTask() const { return m_chosen; }
    void mvOnSelection();

private:
    SpTasks *m_tasks;
    long m_userId;
    long m_chosen = 0;
};

} // namespace choreling
