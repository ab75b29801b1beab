/*
 * Puts tasks into the administration tree and carries out the commands on them: create, open,
 * copy, delete, history, export and drag data. TaskRootNode fetches the vault's task manager once
 * and passes it to the list node and the task nodes it creates. Menu choices travel as numbers
 * through the command methods, whose return codes tell the shell what to do with the tree.
 * Creating and opening share editAndStoreTask, which loops between the wizard and the database
 * until the task is stored, the user cancels or an error ends it. Task nodes work from a short
 * record and read the full task only when a command needs it.
 */
#include "modules/tasks/nodes.h"

#include "modules/tasks/tasklist.h"

#include "modules/tasks/chcommon.h"
#include "modules/tasks/taskexport.h"
#include "modules/tasks/wizard.h"

#include "outside/alertpane/msgbox.h"
#include "outside/chroniclex/chroniclex.h"
#include "outside/querion/historykinds.h"
#include "outside/querion/spmgr.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/adminbase/vaultwindow.h"
#include "shared/infra/archive.h"
#include "shared/infra/querionlink/storedchange.h"
#include "shared/infra/settings.h"

#include "platform/dynlib.h"
#include "platform/hresult_codes.h"

#include <QIODevice>
#include <QMenu>

#include <algorithm>

using namespace choreling;

namespace choreling {

namespace {
// The runner is a local static, so it exists before its first use whatever the order in which
// other statics are initialised. While it is empty, runTaskWizard falls back to the module's own
// property dialog.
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
    // An installed runner replaces the built-in wizard, so the class check below does not apply to
    // it.
    if (wizardRunner())
        return true;
    ComPtr<IUnknown> factory;
    // Only the class factory is requested, which shows whether the class can be reached without
    // creating a vault object. The ComPtr drops the factory on return.
    return SUCCEEDED(CoGetClassObject(vonk::CLSID_VonkVault, CLSCTX_ALL, IClassFactory::iid, factory.putVoid()));
}

int runTaskWizard(VaultInfo *vault, TaskInfo &task, QWidget *parent)
{
    return wizardRunner() ? wizardRunner()(vault, task, parent) : showTaskPropertyDlg(vault, task, parent);
}

// Returns S_OK when the task was stored, S_FALSE when the user left the wizard, and otherwise a
// failure. S_FALSE passes SUCCEEDED, so callers must compare with S_OK. A failed store has already
// been shown to the user, but the E_POINTER for a missing task manager has not.
HRESULT editAndStoreTask(VaultInfo *vault, SpTasks *tasks, TaskInfo &task, QWidget *parent,
                         const hs::StoredChangeGuard *stored)
{
    if (!tasks)
        return E_POINTER;
    // The wizard edits the task in place and may rename it, so the name as loaded is kept for the
    // overwrite question.
    const QString loadedName = task.moName;
    for (;;) {
        if (runTaskWizard(vault, task, parent) != IDOK)
            return S_FALSE;
        // Another program's save since the task was read is overwritten only
        // when the user says so; No opens the wizard again with the edits.
        if (stored && !stored->mbConfirmSave(QStringLiteral("the task \"%1\"").arg(loadedName), parent))
            continue;
        // The wizard's OK seals the password already (and stays open with
        // the edits when it cannot); this seals it for a wizard that did not.
        if (FAILED(sealRunAsPassword(vault, task, parent)))
            continue;
        const HRESULT hr = tasks->mhUpdateTask(task, long(vault->m_userId));
        if (SUCCEEDED(hr))
            return S_OK;
        // A name clash can be mended in the wizard, so the loop reopens it with the edits intact.
        // Other store errors are shown and end the loop.
        if (hr == E_VONK_NAME_ALREADY_EXISTS) {
            messageBox(text(21, QStringLiteral("There is already a task with this name, please rename it.")),
                       MB_ICONWARNING, parent);
            continue;
        }
        showError(hr, parent);
        return hr;
    }
}

// Returns false when the library or its entry point cannot be loaded; the callers then show their
// own message.
bool gbShowHistoryDialog(const SystemHistory &request, SpMgr *mgr, long userId, QWidget *parent, const QString &caption)
{
    // The history library sits in the install folder beside the program.
    QString folder = SettingsLight().moGetPath(2);
    // Without a configured path the program's folder is used, which already ends in a separator. A
    // configured path gets one only if it lacks it, so the file name can be appended directly.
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

// The layout is the vault's GUID in 16 bytes, a 32-bit count and then that many 32-bit task IDs.
// With the single task written here that makes 16 + 4 + 4 = 24 bytes. parseTaskPayload reads the
// same layout, so the two must change together.
QByteArray taskPayload(const GUID &vault, long taskId)
{
    QByteArray out = Guid(vault).toBytes();
    hs::ArchiveWriter w(&out);
    w.writeInt32(1);
    w.writeInt32(std::int32_t(taskId));
    return out;
}

// Accepts any number of tasks, though taskPayload writes one. Both outputs may be null, and they
// are set only once the whole payload has been read, so a false return leaves them unchanged.
bool parseTaskPayload(const QByteArray &bytes, GUID *vault, QList<long> *taskIds)
{
    // 20 bytes are the GUID and the count; a count of 0 is therefore valid and gives an empty
    // list.
    if (bytes.size() < 20)
        return false;
    hs::ArchiveReader r(bytes.mid(16));
    std::int32_t count = 0;
    // The count comes from the data, so it is checked against the bytes that are left: 8 remaining
    // bytes allow at most 2 IDs. This is also why the reads in the loop need no check of their
    // own.
    if (!r.readInt32(count) || count < 0 || qint64(count) > r.remaining() / 4)
        return false;
    QList<long> ids;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t id = 0;
        r.readInt32(id);
        ids.append(id);
    }
    if (vault)
        *vault = Guid::fromBytes(bytes.left(16)).value_or(Guid());
    if (taskIds)
        *taskIds = ids;
    return true;
}

// Builds one line per use of a task. The text means different things depending on the flag: with
// forbidden set it holds only the use that blocks removal, otherwise it holds all uses.
QString taskUsageText(const Lst<SpTasks::Usage> &uses, bool *forbidden)
{
    QString list;
    bool stop = false;
    for (LstPos p = uses.GetHeadPosition(); p && !stop;) {
        const SpTasks::Usage &u = uses.GetNext(p);
        // The first use that cannot be removed discards the lines gathered so far and ends the
        // loop after its own line is added. With three uses of which the second is fixed, only the
        // second is listed.
        if (u.mlRemovable == 0) {
            list.clear();
            stop = true;
        }
        list += QString::fromStdU16String(u.moObjectName);
        if (!u.moObjectDetail.empty())
            list += QStringLiteral(" (") + QString::fromStdU16String(u.moObjectDetail) + QLatin1Char(')');
        list += QStringLiteral("   [")
            + (u.mlObjectType == 3 ? fileText(QStringLiteral("Workflow"), 1, QStringLiteral("Workflow"))
                                   : QStringLiteral("ObjectType=%1").arg(u.mlObjectType))
            + QStringLiteral("]\n");
    }
    if (forbidden)
        *forbidden = stop;
    return list;
}

// Finds a free name by trying "Copy of X" first and then numbered names from 2 upwards. If "copy
// of backup" is taken, Backup becomes "Copy (2) of Backup", since the comparison ignores case.
QString copyName(const QString &name, const QStringList &taken)
{
    const auto isTaken = [&](const QString &candidate) {
        return std::any_of(taken.begin(), taken.end(),
                           [&](const QString &t) { return t.compare(candidate, Qt::CaseInsensitive) == 0; });
    };
    QString candidate =
        TSS_internal(296, QStringLiteral("TS"), QStringLiteral("Shellgrove"), QStringLiteral("Copy of ")) + name;
    const QString pattern =
        TSS_internal(297, QStringLiteral("TS"), QStringLiteral("Shellgrove"), QStringLiteral("Copy (%d) of %s"));
    for (int n = 2; isTaken(candidate); ++n)
        candidate =
            QString(pattern).replace(QStringLiteral("%d"), QString::number(n)).replace(QStringLiteral("%s"), name);
    return candidate;
}

} // namespace choreling

// --- TaskRootNode ------------------------------------------------------------

TaskRootNode::TaskRootNode(VaultInfo *vault) : m_vault(vault)
{
    SpMgr *mgr = spMgr(vault);
    // m_tasks stays null when the vault is not logged in, so the code that uses it has to allow
    // for that.
    m_tasks = mgr ? static_cast<SpTasks *>(mgr->mpoGetProc(kSpTasks)) : nullptr;
}

QString TaskRootNode::moGetName(NameType type) const
{
    // The key is fixed and untranslated, so it stays the same in every display language.
    if (type == ntKey)
        return QStringLiteral("TaskRootNode");
    return text(1, QStringLiteral("Tasks"));
}

QIcon TaskRootNode::mhGetIcon(IconType) { return namedIcon(QStringLiteral("PNG_TASK")); }

bool TaskRootNode::mbIsDenied(VaultInfo &vault)
{
    // Either right is enough to see the node; only a user with neither is denied.
    return !vault.mbHasRight(kRightTasks) && !vault.mbHasRight(kRightTaskList);
}

void TaskRootNode::mvGetChildren(QList<AdminNode *> &out)
{
    if (!m_tasks)
        return;
    Lst<ShortTaskInfo> list;
    // The tasks are read before any node is made, so a failed read adds nothing to the tree, not
    // even the list node.
    const HRESULT hr = m_tasks->mhGetShortTaskInfo(list, long(m_vault->m_userId));
    if (FAILED(hr)) {
        showError(hr);
        return;
    }
    auto *listNode = new TaskListNode(m_vault.get(), m_tasks);
    // Every child enters the list with one reference counted for the receiver, as in
    // gbGetVaultNodes.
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
    // A user with only the task list right can see the node but gets this message instead of a
    // menu. The empty result tells meShowContextMenu to open nothing.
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
    // exec returns null when the menu is closed without a choice.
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
        // Checked before the wizard opens, so the user does not fill in a task that cannot be
        // created on this machine.
        if (SettingsLight().moGetShellRoot(m_vault->m_vaultName).isEmpty()) {
            messageBox(text(62,
                            QStringLiteral("You must have a local view of the file vault set up on this "
                                           "machine\nin order to create a new task."))
                           + hs::localViewHint(),
                       MB_OK, parent);
            return cmcNone;
        }
        TaskInfo task;
        // A new task starts with the current user as its only entry in the user list.
        task.moUsers.AddTail(TaskUser {long(m_vault->m_userId), SpStr(), SpStr()});
        // This covers cancelling (S_FALSE) as well as failures; a missing m_tasks also ends here,
        // through E_POINTER.
        if (editAndStoreTask(m_vault.get(), m_tasks, task, parent) != S_OK)
            return cmcNone;
        // The node carries the name as stored, which may differ from the first one typed if a
        // clash sent the user back to the wizard.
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
    // The request passes 0 where TaskNode passes its own task ID, so this history is not tied to
    // one task.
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

TaskListNode::TaskListNode(VaultInfo *vault, SpTasks *tasks) : m_vault(vault), m_tasks(tasks)
{
    // The list's window reads the vault's tasks on its timer: tied to the
    // vault, it keeps the vault from logging out while it is open.
    mvSetVaultInfo(vault);
}

TaskListNode::~TaskListNode() { delete m_window.data(); }

choreling::TaskListDlg *TaskListNode::mpoGetWindow() const { return m_window.data(); }

QWidget *TaskListNode::mhCreateWindow(QWidget &parent, int cx, int cy, QObject &)
{
    // A node keeps at most one window, so an earlier one is destroyed before the next is built.
    delete m_window.data();
    auto *window = new choreling::TaskListDlg(m_vault.get(), m_tasks);
    if (!window->mbCreate(&parent, cx, cy)) {
        delete window;
        return nullptr;
    }
    // The window is recorded only after mbCreate succeeds; a failed one has already been deleted
    // above and must not be deleted again by the destructor.
    m_window = window;
    return window;
}

QString TaskListNode::moGetName(NameType type) const
{
    if (type == ntKey)
        return QStringLiteral("TaskListNode");
    return vaultwindow::titled(type, text(2, QStringLiteral("Task List")), m_vault.get());
}

bool TaskListNode::mbIsSameNode(AdminNode *other) { return vaultwindow::isSameNodeOfVault(*this, other); }

QIcon TaskListNode::mhGetIcon(IconType) { return namedIcon(QStringLiteral("PNG_TASK_COMPLETED")); }

// Which right guards the list depends on the database version: below 3102 it is the general task
// right, from 3102 on the separate list right. Without a first manager the version counts as 0,
// which selects the general right.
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
    // The ID serves as the key because it stays the same when the task is renamed.
    if (type == ntKey)
        return QString::number(m_info.mlTaskID);
    return m_info.moName;
}

// Tests the same flag as mhGetIcon, so the two must change together or a scheduled task would show
// differently depending on which one is asked.
WfIconID TaskNode::meGetIcon(IconType) { return WfIconID((m_info.mllFlags & TaskFlag_Scheduled) ? 240 : 239); }

QIcon TaskNode::mhGetIcon(IconType)
{
    return namedIcon((m_info.mllFlags & TaskFlag_Scheduled) ? QStringLiteral("PNG_TASK_SCHEDULED")
                                                            : QStringLiteral("PNG_TASK"));
}

AdminNode::ContextMenuCmd TaskNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **)
{
    QMenu menu(parent);
    // Without a wizard the menu has neither Open nor a default action; the other commands do not
    // need it.
    if (taskWizardAvailable()) {
        QAction *open = menu.addAction(fileText(QStringLiteral("Peoplex"), 10, QStringLiteral("Open")));
        open->setData(int(miOpen));
        menu.setDefaultAction(open);
    }
    menu.addAction(fileText(QStringLiteral("Peoplex"), 8, QStringLiteral("Delete...")))->setData(int(miDelete));
    menu.addAction(TSS_internal(10, QStringLiteral("PopupMenu"), QStringLiteral("Shellgrove"), QStringLiteral("Copy")))
        ->setData(int(miCopy));
    menu.addAction(fileText(QStringLiteral("Workflow"), 18, QStringLiteral("History")))->setData(int(miHistory));
    menu.addAction(fileText(QStringLiteral("Peoplex"), 7, QStringLiteral("Export")))->setData(int(miExport));
    QAction *chosen = menu.exec(at);
    return chosen ? meOnMenuItem(parent, chosen->data().toInt()) : cmcNone;
}

// Menu items are mapped to the standard commands, so the menu and other callers of meOnStdCmd run
// the same checks.
AdminNode::ContextMenuCmd TaskNode::meOnMenuItem(QWidget *parent, int item)
{
    switch (item) {
    case miOpen:
        return meOnStdCmd(scOpen, parent);
    case miDelete:
        return meOnStdCmd(scDelete, parent);
    case miCopy:
        return meOnStdCmd(scCopy, parent);
    case miHistory:
        return meOnStdCmd(scNodeCommand, parent);
    case miExport:
        // Nothing is exported at this point; the code only reports the choice, and mhExport does
        // the writing.
        return cmcExport;
    default:
        return cmcNone;
    }
}

bool TaskNode::mbIsStdCmdEnabled(StdCmd cmd)
{
    if (cmd == scOpen)
        return taskWizardAvailable();
    return cmd == scCopy || cmd == scDelete || cmd == scNodeCommand;
}

AdminNode::ContextMenuCmd TaskNode::meOnStdCmd(StdCmd cmd, QWidget *window)
{
    if (cmd == scDelete)
        return meDeleteTask(window);
    switch (cmd) {
    case scOpen:
        // The wizard is tested first, so the message about the local view appears only when that
        // view is the remaining obstacle.
        return taskWizardAvailable() && mbHasLocalView(window, true) ? meOpen(window) : cmcNone;
    case scCopy:
        return meCopyTask(window);
    case scNodeCommand: {
        SpMgr *mgr = spMgr(m_vault.get());
        auto *history = mgr ? static_cast<SpHistory *>(mgr->mpoGetProc(kSpHistory)) : nullptr;
        if (!history)
            return cmcNone;
        static const long kKinds[] = {26, 0};
        SystemHistory request(m_vault->m_localFolder, m_info.mlTaskID, kKinds);
        const HRESULT hr = history->mhGetSystemHistory(request);
        if (FAILED(hr)) {
            showError(hr, window);
            return cmcNone;
        }
        if (!gbShowHistoryDialog(request, mgr, long(m_vault->m_userId), window,
                                 text(59, QStringLiteral("Task History"))))
            messageBox(QStringLiteral("Failed to display the history dialog box."), MB_OK, window);
        return cmcNone;
    }
    default:
        return cmcNone;
    }
}

// With showMessage false this is a silent test, which mvGetClipboardFormats relies on because it
// has no parent window to show a message over.
bool TaskNode::mbHasLocalView(QWidget *parent, bool showMessage)
{
    if (m_vault && !SettingsLight().moGetShellRoot(m_vault->m_vaultName).isEmpty())
        return true;
    if (showMessage)
        messageBox(text(63,
                        QStringLiteral("You must have a local view of the file vault set up on this machine\nin "
                                       "order to edit the properties of a task."))
                       + hs::localViewHint(),
                   MB_OK, parent);
    return false;
}

// Deletes only after looking up the task's uses. A use that cannot be removed refuses the
// deletion, removable uses are listed in a warning question, and an unused task gets a plain
// question.
AdminNode::ContextMenuCmd TaskNode::meDeleteTask(QWidget *parent)
{
    if (!m_tasks)
        return cmcNone;
    Lst<SpTasks::Usage> uses;
    HRESULT hr = m_tasks->mhCheckTaskUsage(m_info.mlTaskID, uses);
    // If the usage check fails, both the question and the deletion are skipped and its error
    // reaches the shared report at the end.
    if (SUCCEEDED(hr)) {
        const QString name = m_info.moName;
        if (!uses.IsEmpty()) {
            bool forbidden = false;
            const QString list = taskUsageText(uses, &forbidden);
            if (forbidden) {
                messageBox(text(66,
                                QStringLiteral("Removal of the task '%s' is not permitted since it is used by the "
                                               "following object:"))
                                   .replace(QStringLiteral("%s"), name)
                               + QLatin1Char('\n') + list.trimmed(),
                           MB_OK, parent);
                return cmcNone;
            }
            // The name is put into the translated text before the list is joined on, so a "%s" in
            // an object's name is left alone.
            const QString question = text(67, QStringLiteral("The task '%s' is used by the following objects:"))
                                         .replace(QStringLiteral("%s"), name)
                + QLatin1Char('\n') + list + QLatin1Char('\n')
                + text(68, QStringLiteral("Are you sure you want to remove it?"));
            if (messageBox(question, MB_YESNO | MB_ICONWARNING, parent) != IDYES)
                return cmcNone;
        } else if (messageBox(text(9, QStringLiteral("Do you want to delete the task '%s'?"))
                                  .replace(QStringLiteral("%s"), name),
                              MB_YESNO, parent)
                   != IDYES) {
            return cmcNone;
        }
        hr = m_tasks->mhDeleteTask(m_info.mlTaskID, long(m_vault->m_userId));
    }
    if (FAILED(hr)) {
        showError(hr, parent);
        return cmcNone;
    }
    return cmcDeleted;
}

// Loads the full task, gives it a new identity and a free name, and stores it. The source is only
// read, and cmcRefreshParent is returned so that the tree can pick up the copy.
AdminNode::ContextMenuCmd TaskNode::meCopyTask(QWidget *parent)
{
    if (!m_tasks)
        return cmcNone;
    gvPushDefaultFile(QStringLiteral("Choreling"));
    // The destructor restores the default file on every return below, which keeps push and pop
    // paired.
    struct Pop
    {
        ~Pop() { gvPopDefaultFile(); }
    } pop;
    AutoLst<TaskInfo> list;
    HRESULT hr = m_tasks->mhGetTaskInfo(list, long(m_vault->m_userId), m_info.mlTaskID, nullptr);
    if (FAILED(hr)) {
        showError(hr, parent);
        return cmcNone;
    }
    // The task may have gone since the tree was filled, and an empty result is not an error code,
    // so the count is checked before GetHead.
    if (list.GetCount() != 1)
        return cmcNone;
    Lst<ShortTaskInfo> all;
    hr = m_tasks->mhGetShortTaskInfo(all, long(m_vault->m_userId));
    if (FAILED(hr)) {
        showError(hr, parent);
        return cmcNone;
    }
    // copyName needs the names as they are in the database now, since the tree may be out of date.
    QStringList taken;
    for (LstPos p = all.GetHeadPosition(); p;)
        taken << QString(all.GetNext(p).moName);
    TaskInfo &task = *list.GetHead();
    // Left as loaded, these IDs would still name the original task and its two notifications, and
    // storing would address those records instead of new ones.
    task.mlTaskID = 0;
    task.moSuccessNotification.mlNotifyID = 0;
    task.moErrorNotification.mlNotifyID = 0;
    // A copy is a task of its own: its GUID is new, so that the instances and
    // drops that name the task it was copied from never reach the copy.
    task.moTaskGUID = Guid::create();
    task.moName = copyName(task.moName, taken);
    // Sealing must come before the store. A failure ends the copy, as there is no wizard here to
    // go back to.
    hr = sealRunAsPassword(m_vault.get(), task, parent);
    if (FAILED(hr))
        return cmcNone;
    hr = m_tasks->mhUpdateTask(task, long(m_vault->m_userId));
    if (FAILED(hr)) {
        showError(hr, parent);
        return cmcNone;
    }
    return cmcRefreshParent;
}

HRESULT TaskNode::mhExport(ExportFileDocument *doc)
{
    gvPushDefaultFile(QStringLiteral("Choreling"));
    // The result is kept in a variable so that the default file is popped before returning,
    // whether or not the export succeeded.
    const HRESULT hr = exportTask(m_vault.get(), m_info.mlTaskID, doc);
    gvPopDefaultFile();
    return hr;
}

void TaskNode::mvGetClipboardFormats(QStringList &formats)
{
    // The format is offered only for tasks with the TaskFlag_ExecOnInitiator flag, and only when
    // this machine has a local view of the vault.
    if ((m_info.mllFlags & TaskFlag_ExecOnInitiator) && mbHasLocalView(nullptr, false))
        formats.append(QString::fromLatin1(kTaskClipboardFormat));
}

bool TaskNode::mbRenderClipboardFormat(const QString &format, QIODevice *file)
{
    if (format != QLatin1String(kTaskClipboardFormat) || !file || !m_vault)
        return false;
    const QByteArray payload = taskPayload(m_vault->m_vaultGuid, m_info.mlTaskID);
    // write may store fewer bytes than asked or return -1, so only the full 24 bytes count as
    // success.
    return file->write(payload) == payload.size();
}

AdminNode::ContextMenuCmd TaskNode::meOpen(QWidget *parent)
{
    if (!m_tasks)
        return cmcNone;
    // Opened (11) whatever happens in the wizard; a stored rename asks the
    // shell to refresh the parent (12), so the tree shows the new name.
    AutoLst<TaskInfo> list;
    // The task's history as it is read: a save asks before it overwrites
    // what another program saved meanwhile.
    hs::StoredChangeGuard stored;
    // The history is noted before the task is read. In the opposite order, a save falling between
    // the two steps would count as already known, and the user would overwrite it without being
    // asked.
    stored.mvNote(m_tasks->mpoGetMgr(), querion::historykind::Task, m_info.mlTaskID);
    const HRESULT hr = m_tasks->mhGetTaskInfo(list, long(m_vault->m_userId), m_info.mlTaskID, nullptr);
    if (FAILED(hr) || list.GetCount() == 0) {
        // An empty list can come with a success code, which has no error text to show, so a
        // database error is reported in its place.
        showError(FAILED(hr) ? hr : E_VONK_DATABASE_ACCESS, parent);
        return cmcOpened;
    }
    TaskInfo &task = *list.GetHead();
    // task is a reference that the wizard changes, so the old name must be copied now for the
    // comparison at the end.
    const QString before = task.moName;
    if (editAndStoreTask(m_vault.get(), m_tasks, task, parent, &stored) != S_OK)
        return cmcOpened;
    // The node's short record is updated only after a successful store, so a cancelled edit leaves
    // the shown name and icon alone. Renaming Backup to Nightly returns cmcCreatedRefreshParent;
    // changing only the schedule flag returns cmcOpened.
    m_info.moName = task.moName;
    m_info.mllFlags = task.mllFlags;
    return QString(task.moName) != before ? cmcCreatedRefreshParent : cmcOpened;
}
