#include "modules/tasks/nodes.h"

#include "modules/tasks/chcommon.h"
#include "modules/tasks/wizard.h"

#include "outside/alertpane/msgbox.h"
#include "outside/chroniclex/chroniclex.h"
#include "outside/querion/spmgr.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"

#include "platform/dynlib.h"
#include "platform/hresult_codes.h"

#include <QMenu>

using namespace choreling;

namespace choreling {

namespace {
TaskWizardRunner &wizardRunner()
{
    static TaskWizardRunner runner;
    return runner;
}
} // namespace

void setTaskWizardRunner(TaskWizardRunner runner) { wizardRunner() = std::move(runner); }

// The wizard needs the vault client object: without its class the commands
// that create and open tasks are not offered.
bool taskWizardAvailable()
{
    if (wizardRunner())
        return true;
    ComPtr<IUnknown> factory;
    return SUCCEEDED(CoGetClassObject(vonk::CLSID_VonkVault, CLSCTX_ALL, IClassFactory::iid, factory.putVoid()));
}

int runTaskWizard(VaultInfo *vault, TaskInfo &task, QWidget *parent)
{
    return wizardRunner() ? wizardRunner()(vault, task, parent) : showTaskPropertyDlg(vault, task, parent);
}

HRESULT editAndStoreTask(VaultInfo *vault, SpTasks *tasks, TaskInfo &task, QWidget *parent)
{
    if (!tasks)
        return E_POINTER;
    for (;;) {
        if (runTaskWizard(vault, task, parent) != IDOK)
            return S_FALSE;
        const HRESULT hr = tasks->mhUpdateTask(task, long(vault->m_userId));
        if (SUCCEEDED(hr))
            return S_OK;
        if (hr == E_VONK_NAME_ALREADY_EXISTS) {
            messageBox(text(21, QStringLiteral("There is already a task with this name, please rename it.")),
                       MB_ICONWARNING, parent);
            continue;
        }
        showError(hr, parent);
        return hr;
    }
}

bool gbShowHistoryDialog(const SystemHistory &request, SpMgr *mgr, long userId, QWidget *parent, const QString &caption)
{
    // The history library sits in the install folder beside the program.
    QString folder = SettingsLight().moGetPath(2);
    if (folder.isEmpty())
        folder = programFolder();
    else if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    hs::DynLib library;
    if (!library.load(folder + QStringLiteral("Chroniclex.so")))
        return false;
    auto show = library.resolveAs<PFN_gvShowChroniclex>("gvShowChroniclex");
    if (!show)
        return false;
    // The library names users through the manager's user area. An area the
    // library created would be made by its own copy of the data layer and
    // outlive it once the library is unloaded, so the area is made here.
    if (mgr)
        mgr->mpoGetProc(SPID_SpUser);
    show(&request, mgr, userId, parent, 0, 0, caption);
    return true;
}

} // namespace choreling

// --- TaskRootNode ------------------------------------------------------------

TaskRootNode::TaskRootNode(VaultInfo *vault) : m_vault(vault)
{
    SpMgr *mgr = spMgr(vault);
    m_tasks = mgr ? static_cast<SpTasks *>(mgr->mpoGetProc(kSpTasks)) : nullptr;
}

QString TaskRootNode::moGetName(NameType type) const
{
    if (type == ntKey)
        return QStringLiteral("TaskRootNode");
    return text(1, QStringLiteral("Tasks"));
}

QIcon TaskRootNode::mhGetIcon(IconType) { return namedIcon(QStringLiteral("PNG_TASK")); }

bool TaskRootNode::mbIsDenied(VaultInfo &vault)
{
    return !vault.mbHasRight(kRightTasks) && !vault.mbHasRight(kRightTaskList);
}

void TaskRootNode::mvGetChildren(QList<AdminNode *> &out)
{
    if (!m_tasks)
        return;
    Lst<ShortTaskInfo> list;
    const HRESULT hr = m_tasks->mhGetShortTaskInfo(list, long(m_vault->m_userId));
    if (FAILED(hr)) {
        showError(hr);
        return;
    }
    auto *listNode = new TaskListNode(m_vault.get(), m_tasks);
    listNode->mlAddRef();
    out.append(listNode);
    for (LstPos p = list.GetHeadPosition(); p;) {
        auto *node = new TaskNode(m_vault.get(), m_tasks, list.GetNext(p));
        node->mlAddRef();
        out.append(node);
    }
}

QList<TaskRootNode::MenuItem> TaskRootNode::moMenuItems(QWidget *parent)
{
    QList<MenuItem> items;
    if (!m_vault || !m_vault->mbHasRight(kRightTasks)) {
        messageBox(noPermissionText(), MB_OK, parent);
        return items;
    }
    if (taskWizardAvailable())
        items.append({cmdNewTask, text(3, QStringLiteral("New Task")) + QStringLiteral("...")});
    items.append({cmdExport, fileText(QStringLiteral("Peoplex"), 7, QStringLiteral("Export"))});
    items.append({cmdHistory, fileText(QStringLiteral("Workflow"), 18, QStringLiteral("History"))});
    return items;
}

AdminNode::ContextMenuCmd TaskRootNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created)
{
    const QList<MenuItem> items = moMenuItems(parent);
    if (items.isEmpty())
        return cmcNone;
    QMenu menu(parent);
    for (const MenuItem &item : items)
        menu.addAction(item.text)->setData(item.command);
    QAction *chosen = menu.exec(at);
    return chosen ? meOnCommand(parent, chosen->data().toInt(), created) : cmcNone;
}

AdminNode::ContextMenuCmd TaskRootNode::meOnCommand(QWidget *parent, int command, AdminNode **created)
{
    switch (command) {
    case cmdHistory:
        return meOnStdCmd(scNodeCommand, parent);
    case cmdExport:
        return cmcExport;
    case cmdNewTask: {
        if (SettingsLight().moGetShellRoot(m_vault->m_vaultName).isEmpty()) {
            messageBox(text(62,
                            QStringLiteral("You must have a local view of the file vault set up on this "
                                           "machine\nin order to create a new task.")),
                       MB_OK, parent);
            return cmcNone;
        }
        TaskInfo task;
        task.moUsers.AddTail(TaskUser {long(m_vault->m_userId), SpStr(), SpStr()});
        if (editAndStoreTask(m_vault.get(), m_tasks, task, parent) != S_OK)
            return cmcNone;
        auto *fake = new TaskFakeNode(task.moName, CLSID_TaskNode);
        fake->mlAddRef();
        if (created)
            *created = fake;
        else
            fake->mlRelease();
        return cmcSelect;
    }
    default:
        return cmcNone;
    }
}

AdminNode::ContextMenuCmd TaskRootNode::meOnStdCmd(StdCmd cmd, QWidget *window)
{
    if (cmd != scNodeCommand)
        return cmcNone;
    SpMgr *mgr = spMgr(m_vault.get());
    auto *history = mgr ? static_cast<SpHistory *>(mgr->mpoGetProc(kSpHistory)) : nullptr;
    if (!history)
        return cmcNone;
    static const long kKinds[] = {26, 0};
    SystemHistory request(m_vault->m_localFolder, 0, kKinds);
    const HRESULT hr = history->mhGetSystemHistory(request);
    if (FAILED(hr)) {
        showError(hr, window);
        return cmcNone;
    }
    if (!gbShowHistoryDialog(request, mgr, long(m_vault->m_userId), window, text(59, QStringLiteral("Task History"))))
        messageBox(QStringLiteral("Failed to display the history dialog box."), MB_OK, window);
    return cmcNone;
}

// --- TaskListNode ------------------------------------------------------------

TaskListNode::TaskListNode(VaultInfo *vault, SpTasks *tasks) : m_vault(vault), m_tasks(tasks) {}

QString TaskListNode::moGetName(NameType type) const
{
    if (type == ntKey)
        return QStringLiteral("TaskListNode");
    const QString name = text(2, QStringLiteral("Task List"));
    return type == ntFullName && m_vault ? name + QStringLiteral(" - ") + m_vault->m_vaultName : name;
}

QIcon TaskListNode::mhGetIcon(IconType) { return namedIcon(QStringLiteral("PNG_TASK_COMPLETED")); }

SysRightBit TaskListNode::meGetSysPerm()
{
    SpMgr *first = spMgr(m_vault.get(), 0);
    const long version = first ? first->mlGetDbVersion() : 0;
    return SysRightBit(version < 3102 ? kRightTasks : kRightTaskList);
}

// --- TaskNode ----------------------------------------------------------------

TaskNode::TaskNode(VaultInfo *vault, SpTasks *tasks, const ShortTaskInfo &info)
    : m_vault(vault)
    , m_tasks(tasks)
    , m_info(info)
{}

QString TaskNode::moGetName(NameType type) const
{
    if (type == ntKey)
        return QString::number(m_info.mlTaskID);
    return m_info.moName;
}

WfIconID TaskNode::meGetIcon(IconType) { return WfIconID((m_info.mllFlags & TaskFlag_Scheduled) ? 240 : 239); }

QIcon TaskNode::mhGetIcon(IconType)
{
    return namedIcon((m_info.mllFlags & TaskFlag_Scheduled) ? QStringLiteral("PNG_TASK_SCHEDULED")
                                                            : QStringLiteral("PNG_TASK"));
}

AdminNode::ContextMenuCmd TaskNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **)
{
    if (!taskWizardAvailable())
        return cmcNone;
    QMenu menu(parent);
    QAction *open = menu.addAction(fileText(QStringLiteral("Peoplex"), 10, QStringLiteral("Open")));
    menu.setDefaultAction(open);
    return menu.exec(at) == open ? meOpen(parent) : cmcNone;
}

AdminNode::ContextMenuCmd TaskNode::meOnStdCmd(StdCmd cmd, QWidget *window)
{
    return cmd == scOpen && taskWizardAvailable() ? meOpen(window) : cmcNone;
}

AdminNode::ContextMenuCmd TaskNode::meOpen(QWidget *parent)
{
    if (!m_tasks)
        return cmcNone;
    AutoLst<TaskInfo> list;
    const HRESULT hr = m_tasks->mhGetTaskInfo(list, long(m_vault->m_userId), m_info.mlTaskID, nullptr);
    if (FAILED(hr) || list.GetCount() != 1) {
        showError(FAILED(hr) ? hr : E_VONK_DATABASE_ACCESS, parent);
        return cmcNone;
    }
    TaskInfo &task = *list.GetHead();
    if (editAndStoreTask(m_vault.get(), m_tasks, task, parent) != S_OK)
        return cmcNone;
    m_info.moName = task.moName;
    m_info.mllFlags = task.mllFlags;
    return cmcRefreshParent;
}
