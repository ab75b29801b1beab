#pragma once
// The task module's nodes of the administration tree: "Tasks" under every
// vault, its "Task List" node and one node per task, and the minimal node
// the New Task command hands the shell to select the task it stored.

#include "shared/adminbase/adminnodeimp.h"

#include "modules/tasks/chcommon.h"
#include "outside/querion/sptasks.h"

#include "platform/refobj.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class SpTasks;
namespace hs {
class StoredChangeGuard;
}
class VaultInfo;

namespace choreling {

inline constexpr GUID CLSID_TaskRootNode = GUID::literal("{8B501FA5-F596-4D35-BCBA-CE789B6042D4}");
inline constexpr GUID CLSID_TaskListNode = GUID::literal("{6B6B98AC-C10E-49FD-865C-F048F9568028}");
inline constexpr GUID CLSID_TaskNode = GUID::literal("{5C6421CB-0C37-4933-94CC-60C3C7E50522}");

// Shows the task property wizard on the record and answers IDOK or
// IDCANCEL. The commands that create and open tasks are offered only while
// a wizard is installed.
using TaskWizardRunner = std::function<int(VaultInfo *vault, TaskInfo &task, QWidget *parent)>;
void setTaskWizardRunner(TaskWizardRunner runner);
bool taskWizardAvailable();
int runTaskWizard(VaultInfo *vault, TaskInfo &task, QWidget *parent);

// Runs the wizard on the record until it is stored or cancelled: a name clash
// shows its message and reopens the wizard on the same record (with the name
// and GUID entered). Answers S_OK when stored, S_FALSE when cancelled, or the
// failure that was shown. With `stored` (the task's history noted as it was
// read), a save over another program's asks first; No reopens the wizard.
HRESULT editAndStoreTask(VaultInfo *vault, SpTasks *tasks, TaskInfo &task, QWidget *parent,
                         const hs::StoredChangeGuard *stored = nullptr);

// Loads the history library from the program folder and shows the request;
// false when the library or its export is missing.
bool gbShowHistoryDialog(const SystemHistory &request, SpMgr *mgr, long userId, QWidget *parent,
                         const QString &caption);

// Clipboard format of dragged task nodes and its payload: the vault GUID
// (16 bytes), a 32-bit count and that many 32-bit task ids.
inline constexpr char kTaskClipboardFormat[] = "QbxTaskFmt{95E286A6-1809-49a0-A6D1-715DB094B4E8}";
QByteArray taskPayload(const GUID &vault, long taskId);
// False for anything that is not a whole task payload (fewer than 20 bytes,
// or fewer ids than it counts).
bool parseTaskPayload(const QByteArray &bytes, GUID *vault, QList<long> *taskIds);

// The list of a task's uses as the deletion shows it; a use that forbids
// the deletion replaces the list with itself alone and sets *forbidden.
QString taskUsageText(const Lst<SpTasks::Usage> &uses, bool *forbidden);
// "Copy of T", then "Copy (2) of T", ... until no name of `taken` equals it
// without regard to case.
QString copyName(const QString &name, const QStringList &taken);

} // namespace choreling

class TaskRootNode : public AdminNodeImp
{
public:
    // Menu commands of the node.
    enum Command { cmdNewTask = 1, cmdHistory = 2, cmdExport = 3 };
    struct MenuItem
    {
        int command;
        QString text;
    };

    explicit TaskRootNode(VaultInfo *vault);

    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override { return true; }
    DWORD mdwGetFlags() override { return 0; }
    QString moGetName(NameType type) const override;
    void mvSetName(NameType, const QString &) override {}
    GUID moGetClassID() const override { return choreling::CLSID_TaskRootNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(239); }
    QIcon mhGetIcon(IconType type) override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    bool mbIsStdCmdEnabled(StdCmd cmd) override { return cmd == scNodeCommand; }
    ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *window) override;
    bool mbIsDenied(VaultInfo &vault) override;
    SysRightBit meGetSysPerm() override { return SysRightBit(0); }

    // The menu's items; without right 1025 the permission message is shown
    // and the list stays empty.
    QList<MenuItem> moMenuItems(QWidget *parent);
    // Runs one menu command.
    ContextMenuCmd meOnCommand(QWidget *parent, int command, AdminNode **created);

    SpTasks *mpoGetTasks() const { return m_tasks; }

private:
    RefPtr<VaultInfo> m_vault;
    SpTasks *m_tasks = nullptr; // owned by the vault's data-access manager
};

namespace choreling {
class TaskListDlg;
}

class TaskListNode : public AdminNodeImp
{
public:
    TaskListNode(VaultInfo *vault, SpTasks *tasks);
    ~TaskListNode() override;

    DWORD mdwGetFlags() override { return flOpensView; }
    // The task list: the window made earlier goes.
    QWidget *mhCreateWindow(QWidget &parent, int cx, int cy, QObject &doc) override;
    choreling::TaskListDlg *mpoGetWindow() const;
    QString moGetName(NameType type) const override;
    // The list of one vault: a vault of the same name on another archive
    // server has a list window of its own.
    bool mbIsSameNode(AdminNode *other) override;
    void mvSetName(NameType, const QString &) override {}
    GUID moGetClassID() const override { return choreling::CLSID_TaskListNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(241); }
    QIcon mhGetIcon(IconType type) override;
    // 1025 below database version 3102, 1034 from it on.
    SysRightBit meGetSysPerm() override;

private:
    RefPtr<VaultInfo> m_vault;
    SpTasks *m_tasks = nullptr;
    QPointer<choreling::TaskListDlg> m_window; // owned; also a child of its parent
};

class TaskNode : public AdminNodeImp
{
public:
    TaskNode(VaultInfo *vault, SpTasks *tasks, const ShortTaskInfo &info);

    QString moGetName(NameType type) const override;
    void mvSetName(NameType, const QString &) override {}
    GUID moGetClassID() const override { return choreling::CLSID_TaskNode; }
    // 240 for a scheduled task, else 239.
    WfIconID meGetIcon(IconType type) override;
    QIcon mhGetIcon(IconType type) override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    bool mbIsStdCmdEnabled(StdCmd cmd) override;
    ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *window) override;
    SysRightBit meGetSysPerm() override { return SysRightBit(choreling::kRightTasks); }
    HRESULT mhExport(ExportFileDocument *doc) override;
    void mvGetClipboardFormats(QStringList &formats) override;
    bool mbRenderClipboardFormat(const QString &format, QIODevice *file) override;

    // Menu items of the node.
    enum MenuItem { miOpen = 1, miDelete = 2, miCopy = 3, miHistory = 4, miExport = 5 };
    // Standard command that deletes the node.
    static constexpr StdCmd scDelete = StdCmd(10);

    const ShortTaskInfo &moGetInfo() const { return m_info; }
    // Reads the task and shows the wizard on it; stores it after OK.
    ContextMenuCmd meOpen(QWidget *parent);
    ContextMenuCmd meOnMenuItem(QWidget *parent, int item);
    // Deletes the task after the usage check and a confirmation.
    ContextMenuCmd meDeleteTask(QWidget *parent);
    // Stores a copy under the next free "Copy of" name, with a new GUID.
    ContextMenuCmd meCopyTask(QWidget *parent);
    // Whether this computer has a local view of the vault.
    bool mbHasLocalView(QWidget *parent, bool showMessage);

private:
    RefPtr<VaultInfo> m_vault;
    SpTasks *m_tasks = nullptr;
    ShortTaskInfo m_info;
};

// The node handed to the shell so it selects the task just stored.
class TaskFakeNode : public AdminNodeImp
{
public:
    TaskFakeNode(const QString &name, const GUID &classId) : m_name(name), m_classId(classId) {}
    QString moGetName(NameType) const override { return m_name; }
    GUID moGetClassID() const override { return m_classId; }
    QIcon mhGetIcon(IconType) override { return {}; }

private:
    QString m_name;
    GUID m_classId;
};
