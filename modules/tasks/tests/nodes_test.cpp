// The task module over the shared vault fixture: the Tasks node and its
// children as the rights and the database version allow, names and icons,
// the New Task command with a scripted wizard (a name clash reopens it with
// what was entered), a failing read, and the history of all tasks.

#include "modules/tasks/nodes.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/db.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/cryptsocket.h"
#include "shared/infra/settings.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/treeworld.h"

#include "platform/hresult_codes.h"
#include "platform/protect.h"

#include <QDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace treetest;
using namespace choreling;

namespace {

// Adds ways to change the vault underneath the module: its database through a separate connection,
// its rights in memory, and its local view folder in the settings.
class TasksVault : public TreeWorld
{
protected:
    void SetUp() override
    {
        // The suite-wide step is run again ahead of each test, so it has to bear repeated calls.
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
    }
    void TearDown() override
    {
        // Runners set by the tests capture local variables by reference. googletest calls TearDown
        // even after a failed ASSERT, so no runner is left pointing at a finished test's
        // variables.
        setTaskWizardRunner({});
        TreeWorld::TearDown();
    }

    // Runs SQL on the vault database directly (what a broken or older vault
    // would hold).
    void execOnVault(VaultInfo *vault, const char *sql, const QVariantList &args = {})
    {
        // A failed ASSERT in this helper leaves only the helper; the calling test goes on. The
        // connection belongs to this call and is not the one the vault's managers use.
        querion::Location loc;
        ASSERT_TRUE(querion::parseServer(vault->m_databaseServer, loc));
        std::unique_ptr<querion::Db> db;
        ASSERT_EQ(querion::openDatabase(loc, vault->m_databaseName, false, db), S_OK);
        ASSERT_EQ(db->exec(sql, args), S_OK);
    }

    // An empty folder stands for a vault without a local view, which makes the New Task command
    // refuse to open the wizard.
    void setShellRoot(VaultInfo *vault, const QString &folder)
    {
        Registry key;
        ASSERT_TRUE(SettingsLight().mbOpenVaultKey(vault->m_vaultName, key, nullptr, false,
                                                   SettingsLight::UserListFirst | SettingsLight::WriteAccess));
        ASSERT_TRUE(key.mbSetString(QStringLiteral("ShellRoot"), folder));
    }

    // Replaces the rights in the vault object only; nothing is written to the database. A test
    // that needs the old rights again must save them first.
    static void setRights(VaultInfo *vault, std::initializer_list<std::uint32_t> rights)
    {
        vault->m_rights.RemoveAll();
        for (std::uint32_t r : rights)
            vault->m_rights.AddTail(r);
    }

    SpTasks *tasksOf(VaultInfo *vault) { return vault->mpoGetSpMgr(1)->mpoGetSp<SpTasks>(); }

    // The nodes come with a reference each, so every list obtained here has to go through
    // release().
    QList<AdminNode *> children(TaskRootNode &root)
    {
        QList<AdminNode *> out;
        root.mvGetChildren(out);
        return out;
    }
    static void release(QList<AdminNode *> &nodes)
    {
        for (AdminNode *n : nodes)
            n->mlRelease();
        // Emptied so that the list does not keep pointers to nodes it no longer holds.
        nodes.clear();
    }
};

} // namespace

// The table fixes how the two rights split. On 3101, right 1025 opens both the list and the tasks,
// and 1034 opens only the root. On 3102 they part: 1034 governs the list and 1025 the tasks, so
// {1034} shows the root and the list but denies the task.
TEST_F(TasksVault, RightsAndDatabaseVersionDecideWhatIsShown)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    TaskInfo one;
    one.moName = QStringLiteral("Convert to PDF");
    // One task must exist, or there would be no second child whose denial could be checked.
    ASSERT_EQ(tasksOf(vault)->mhUpdateTask(one, long(vault->m_userId)), S_OK);
    const Lst<std::uint32_t> saved = vault->m_rights;
    struct Case
    {
        const char *name;
        std::initializer_list<std::uint32_t> rights;
        long version;
        bool rootShown, listShown, taskShown;
    };
    const Case cases[] = {
        {"1025 on 3101", {1025}, 3101, true, true, true},       {"1034 on 3101", {1034}, 3101, true, false, false},
        {"1025 on 3102", {1025}, 3102, true, false, true},      {"1034 on 3102", {1034}, 3102, true, true, false},
        {"none on 3102", {}, 3102, false, false, false},        {"other rights", {1, 4}, 3102, false, false, false},
        {"both on 3102", {1025, 1034}, 3102, true, true, true},
    };
    for (const Case &c : cases) {
        // Version and rights are set before the node is built, so nothing it reads on the way can
        // stem from the previous case.
        execOnVault(vault, "UPDATE sysinfo SET db_version = ? WHERE id = 1", {qint64(c.version)});
        setRights(vault, c.rights);
        TaskRootNode root(vault);
        // The node lives on the stack. This reference is not given back, so code below that adds
        // and releases its own does not bring the count to zero.
        root.mlAddRef();
        EXPECT_EQ(root.mbIsDenied(*vault), !c.rootShown) << c.name;
        EXPECT_EQ(root.meGetSysPerm(), SysRightBit(0)) << c.name;
        QList<AdminNode *> kids = children(root);
        // Denied children are still in the list; hiding them is up to whoever shows it. The fatal
        // check guards the two index reads that follow.
        ASSERT_GE(kids.size(), 2) << c.name;
        EXPECT_EQ(kids[0]->mbIsDenied(*vault), !c.listShown) << c.name;
        EXPECT_EQ(kids[1]->mbIsDenied(*vault), !c.taskShown) << c.name;
        release(kids);

        // Without right 1025 the menu is empty and the permission message shows.
        prompter->clearRecords();
        const bool mayEdit = std::find(c.rights.begin(), c.rights.end(), 1025u) != c.rights.end();
        // Queued ahead because the message box opens inside moMenuItems. It is queued only when a
        // box is expected, so no answer is left over for the next case.
        if (!mayEdit)
            prompter->pushAnswer(IDOK);
        const auto items = root.moMenuItems(nullptr);
        EXPECT_EQ(items.isEmpty(), !mayEdit) << c.name;
        EXPECT_EQ(prompter->records().size(), mayEdit ? 0 : 1) << c.name;
        if (!mayEdit) {
            EXPECT_TRUE(prompter->records().first().text.startsWith(
                QStringLiteral("You do not have permission to use this tool.")));
        }
    }
    vault->m_rights = saved;
}

// Checks order, keys, class IDs and icons of the children, with a plain and a scheduled task to
// tell the icons apart.
TEST_F(TasksVault, ChildrenNamesAndIcons)
{
    alertpane::ScriptedScope prompter;
    useModule(QStringLiteral("Choreling"));
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    // Stored in reverse alphabetical order, so the expected list below can only come from sorting
    // by name and not from the order of saving.
    for (const char *name : {"Nightly Backup", "Convert to PDF"}) {
        TaskInfo plain;
        plain.moName = QString::fromLatin1(name);
        ASSERT_EQ(tasksOf(vault)->mhUpdateTask(plain, long(vault->m_userId)), S_OK);
    }
    TaskInfo scheduled;
    scheduled.moName = QStringLiteral("Weekly Plot");
    // One schedule is what sets this task apart: its icon is 240, while the plain task has 239.
    scheduled.moSchedules.AddTail(TaskSchedule {0, 0, 46000, 0, 10080, 0});
    ASSERT_EQ(tasksOf(vault)->mhUpdateTask(scheduled, long(vault->m_userId)), S_OK);

    TaskRootNode root(vault);
    root.mlAddRef();
    EXPECT_EQ(root.moGetName(AdminNode::ntTreeText), QStringLiteral("Tasks"));
    EXPECT_EQ(root.moGetName(AdminNode::ntKey), QStringLiteral("TaskRootNode"));
    EXPECT_EQ(root.moGetClassID(), CLSID_TaskRootNode);
    EXPECT_EQ(root.meGetIcon(AdminNode::itTree), WfIconID(239));
    QList<AdminNode *> kids = children(root);
    QStringList names;
    for (AdminNode *n : kids)
        names << n->moGetName(AdminNode::ntTreeText);
    EXPECT_EQ(names,
              (QStringList {QStringLiteral("Task List"), QStringLiteral("Convert to PDF"),
                            QStringLiteral("Nightly Backup"), QStringLiteral("Weekly Plot")}));
    EXPECT_EQ(kids[0]->moGetName(AdminNode::ntFullName), QStringLiteral("Task List - Demo"));
    EXPECT_EQ(kids[0]->meGetIcon(AdminNode::itTree), WfIconID(241));
    EXPECT_EQ(kids[1]->meGetIcon(AdminNode::itTree), WfIconID(239));
    EXPECT_EQ(kids[3]->meGetIcon(AdminNode::itTree), WfIconID(240));
    // The update call has put the new ID into the record passed to it, so the key can be compared
    // without reading the task back.
    EXPECT_EQ(kids[3]->moGetName(AdminNode::ntKey), QString::number(scheduled.mlTaskID));
    EXPECT_EQ(kids[3]->moGetClassID(), CLSID_TaskNode);
    release(kids);

    // The module's export hands the shell the Tasks node.
    QList<AdminNode *> nodes;
    host->mvGetVaultNodes(vault, nodes);
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_EQ(nodes[0]->moGetClassID(), CLSID_TaskRootNode);
    release(nodes);
}

TEST_F(TasksVault, AFailingReadShowsTheErrorAndNoChildren)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    // Dropped only after login and fixture set-up, so the failure comes from reading the tasks and
    // nothing earlier.
    execOnVault(vault, "DROP TABLE task_schedules");
    // Login may have left records; without this the count of exactly one message below would not
    // be reliable.
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    TaskRootNode root(vault);
    root.mlAddRef();
    QList<AdminNode *> kids = children(root);
    EXPECT_TRUE(kids.isEmpty()) << "not even the task list";
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records().first().kind, alertpane::PromptRecord::Kind::Message);
}

// One runner serves three wizard runs spread over two commands: the first command sees a clash and
// then a good name, the second a cancel. The counter is what tells the runs apart.
TEST_F(TasksVault, NewTaskStoresWhatTheWizardEnteredAndANameClashReopensIt)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    TaskInfo existing;
    existing.moName = QStringLiteral("Nightly Backup");
    ASSERT_EQ(tasksOf(vault)->mhUpdateTask(existing, long(vault->m_userId)), S_OK);
    prompter->clearRecords();
    TaskRootNode root(vault);
    root.mlAddRef();

    // No wizard: the command is not offered.
    EXPECT_EQ(root.moMenuItems(nullptr).size(), 2);

    QList<QString> seenNames;
    QList<Guid> seenGuids;
    // A GUID made up by the test shows whether the reopened wizard gets the edited record or a
    // fresh one.
    const Guid entered = Guid::create();
    int runs = 0;
    setTaskWizardRunner([&](VaultInfo *, TaskInfo &task, QWidget *) {
        ++runs;
        // Noted before the run changes anything, so entry 1 of each list shows what the second run
        // was handed, which is what the first run left behind.
        seenNames << QString(task.moName);
        seenGuids << task.moTaskGUID;
        if (runs == 1) {
            // The first run enters a name that exists.
            task.moName = QStringLiteral("Nightly Backup");
            task.moTaskGUID = entered;
            return IDOK;
        }
        if (runs == 2) {
            task.moName = QStringLiteral("Morning Backup");
            return IDOK;
        }
        // Third run, reached by the last command of the test.
        return IDCANCEL;
    });
    ASSERT_EQ(root.moMenuItems(nullptr).first().text, QStringLiteral("New Task..."));

    // Without a local view the wizard does not open.
    setShellRoot(vault, QString());
    prompter->pushAnswer(IDOK);
    AdminNode *created = nullptr;
    // The refusal has to come before the wizard, so the runner's counter must still be 0
    // afterwards.
    EXPECT_EQ(root.meOnCommand(nullptr, TaskRootNode::cmdNewTask, &created), AdminNode::cmcNone);
    EXPECT_EQ(runs, 0);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_TRUE(prompter->records().first().text.startsWith(QStringLiteral("You must have a local view")));
    // The refusal says how to make the view.
    EXPECT_TRUE(prompter->records().first().text.contains(QStringLiteral("\"Create local view...\"")));

    setShellRoot(vault, dir + QStringLiteral("/view"));
    prompter->clearRecords();
    prompter->pushAnswer(IDOK); // the name clash
    // A single command covers both runs: the clash message is answered, the wizard reopens, and
    // the second name is stored. The node handed back carries a reference that the test releases
    // below.
    EXPECT_EQ(root.meOnCommand(nullptr, TaskRootNode::cmdNewTask, &created), AdminNode::cmcSelect);
    ASSERT_EQ(runs, 2);
    EXPECT_EQ(seenNames[1], QStringLiteral("Nightly Backup")) << "reopened with the entered name";
    EXPECT_EQ(seenGuids[1], entered) << "and the entered GUID";
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records().first().text,
              QStringLiteral("There is already a task with this name, please rename it."));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->moGetName(AdminNode::ntFullName), QStringLiteral("Morning Backup"));
    EXPECT_EQ(created->moGetClassID(), CLSID_TaskNode);
    created->mlRelease();

    // The new task is one of the children once the node is read again, and
    // it may be launched by the user who made it.
    QList<AdminNode *> kids = children(root);
    AdminNode *added = nullptr;
    // Searched by name, since its place among the children depends on sorting. The pointer is
    // borrowed from the list, so it may be used only until release(kids).
    for (AdminNode *n : kids) {
        if (n->moGetName(AdminNode::ntFullName) == QStringLiteral("Morning Backup"))
            added = n;
    }
    ASSERT_TRUE(added);
    AutoLst<TaskInfo> read;
    // Read back from the database rather than from the node, so the user entry is shown to have
    // been stored.
    ASSERT_EQ(tasksOf(vault)->mhGetTaskInfo(read, 2, added->moGetName(AdminNode::ntKey).toLong()), S_OK);
    ASSERT_EQ(read.GetHead()->moUsers.GetCount(), 1);
    EXPECT_EQ(read.GetHead()->moUsers.GetHead().mlUserID, long(vault->m_userId));
    release(kids);

    // Cancelled: nothing selected.
    created = nullptr;
    // The pointer was reset first because it still held the node released earlier; only then does
    // a null afterwards show that cancelling hands back nothing.
    EXPECT_EQ(root.meOnCommand(nullptr, TaskRootNode::cmdNewTask, &created), AdminNode::cmcNone);
    EXPECT_FALSE(created);
}

TEST_F(TasksVault, HistoryOfAllTasksOpensTheHistoryDialog)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    TaskInfo t;
    t.moName = QStringLiteral("Audit");
    ASSERT_EQ(tasksOf(vault)->mhUpdateTask(t, long(vault->m_userId)), S_OK);
    prompter->clearRecords();
    TaskRootNode root(vault);
    root.mlAddRef();
    // The node has a command of its own but cannot be opened, unlike a task node, which the
    // two-program test opens through scOpen.
    EXPECT_TRUE(root.mbIsStdCmdEnabled(AdminNode::scNodeCommand));
    EXPECT_FALSE(root.mbIsStdCmdEnabled(AdminNode::scOpen));
    // The modal dialog would wait for a user, so its result is queued before the command runs it.
    prompter->pushModalAnswer(QDialog::Rejected);
    // Null is passed for the created node, as showing the history creates none.
    EXPECT_EQ(root.meOnCommand(nullptr, TaskRootNode::cmdHistory, nullptr), AdminNode::cmcNone);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records().first().kind, alertpane::PromptRecord::Kind::Modal);
    EXPECT_EQ(prompter->records().first().dialogName, QStringLiteral("ChroniclexDlg"));
}

// Builds a small tree by hand from what the nodes report and saves a picture of it. The names are
// compared; of the picture only the saving is checked.
TEST_F(TasksVault, ScreenshotOfTheTasksNodeInTheVaultTree)
{
    alertpane::ScriptedScope prompter;
    useModule(QStringLiteral("Choreling"));
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    for (const char *name : {"Convert to PDF", "Nightly Backup"}) {
        TaskInfo t;
        t.moName = QString::fromLatin1(name);
        // Only the task starting with N gets a schedule, so the picture shows both task icons.
        if (QString(t.moName).startsWith(QLatin1Char('N')))
            t.moSchedules.AddTail(TaskSchedule {0, 0, 46000, 0, 1440, 0});
        ASSERT_EQ(tasksOf(vault)->mhUpdateTask(t, long(vault->m_userId)), S_OK);
    }
    QList<AdminNode *> nodes;
    host->mvGetVaultNodes(vault, nodes);
    ASSERT_EQ(nodes.size(), 1);
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    auto *vaultItem = new QTreeWidgetItem(&tree, {vault->m_vaultName});
    auto *tasksItem = new QTreeWidgetItem(vaultItem, {nodes[0]->moGetName(AdminNode::ntTreeText)});
    tasksItem->setIcon(0, nodes[0]->mhGetIcon(AdminNode::itTree));
    QList<AdminNode *> kids;
    nodes[0]->mvGetChildren(kids);
    QStringList names;
    for (AdminNode *k : kids) {
        // The caller leaves out denied nodes, as mvGetChildren returns them too.
        if (k->mbIsDenied(*vault))
            continue;
        names << k->moGetName(AdminNode::ntTreeText);
        auto *item = new QTreeWidgetItem(tasksItem, {names.last()});
        item->setIcon(0, k->mhGetIcon(AdminNode::itTree));
    }
    EXPECT_EQ(names,
              (QStringList {QStringLiteral("Task List"), QStringLiteral("Convert to PDF"),
                            QStringLiteral("Nightly Backup")}));
    // Without expanding, the child rows would be folded away and missing from the picture.
    tree.expandAll();
    tree.resize(320, 160);
    tree.show();
    // HS_BUILD_DIR has to be a string literal, because it is joined to the folder name at compile
    // time.
    const QString folder = QStringLiteral(HS_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(tree.grab().save(folder + QStringLiteral("/tasks-node.png")));
    release(kids);
    release(nodes);
}

namespace {

// Two programs on one vault: the second program's wizard of a task is open
// while the first stores the task through its own. The second's save asks
// before it overwrites that save, naming who and when; No stores nothing
// and opens the wizard again with its edits, Yes overwrites. A wizard
// opened after the saves asks nothing.
void twoProgramsSaveOneTask(alertpane::Prompter &prompter, VaultInfo *first, VaultInfo *second)
{
    SpTasks *tasks = first->mpoGetSpMgr(1)->mpoGetSp<SpTasks>();
    TaskInfo made;
    made.moName = QStringLiteral("Nightly Backup");
    ASSERT_EQ(tasks->mhUpdateTask(made, long(first->m_userId)), S_OK);
    // Reads the task afresh and gives retries and timeout as one text, so "3/0" means three
    // retries and no timeout. An empty text means that the task was not found.
    const auto stored = [&] {
        AutoLst<TaskInfo> read;
        EXPECT_EQ(tasks->mhGetTaskInfo(read, 2, made.mlTaskID), S_OK);
        return read.IsEmpty()
            ? QString()
            : QStringLiteral("%1/%2").arg(read.GetHead()->mlRetries).arg(read.GetHead()->mlTimeoutMinutes);
    };
    // The task's node as each program's tree shows it.
    TaskRootNode rootA(first), rootB(second);
    rootA.mlAddRef();
    rootB.mlAddRef();
    // Keeps the reference of the first match and releases the other nodes; the caller must release
    // the one returned. Null if the task is not there.
    const auto taskNode = [](TaskRootNode &root) {
        QList<AdminNode *> kids;
        root.mvGetChildren(kids);
        AdminNode *found = nullptr;
        for (AdminNode *kid : kids) {
            if (!found && kid->moGetName(AdminNode::ntFullName) == QStringLiteral("Nightly Backup"))
                found = kid;
            else
                kid->mlRelease();
        }
        return found;
    };
    AdminNode *nodeA = taskNode(rootA);
    AdminNode *nodeB = taskNode(rootB);
    ASSERT_TRUE(nodeA && nodeB);
    // Counts only the second program's runs. The first program's runs leave the runner before the
    // counter is touched.
    int runsB = 0;
    // Captured by reference, so a later change to 7 reaches the same runner.
    long retriesA = 3;
    // Both programs share this runner, and the vault pointer tells them apart. It is entered again
    // while still running: the second program's first run opens the first program's wizard, which
    // comes back here with the other vault and returns at once.
    setTaskWizardRunner([&](VaultInfo *vault, TaskInfo &task, QWidget *) {
        if (vault == first) {
            task.mlRetries = retriesA;
            return IDOK;
        }
        switch (++runsB) {
        case 1:
            // The first program stores its change: nothing asked.
            prompter.clearRecords();
            // The save happens while the second wizard already holds its copy of the task, with
            // retries still 0. That makes the copy out of date and is what the later question is
            // about.
            nodeA->meOnStdCmd(AdminNode::scOpen, nullptr);
            EXPECT_TRUE(prompter.records().isEmpty());
            EXPECT_EQ(stored(), QStringLiteral("3/0"));
            task.mlTimeoutMinutes = 45;
            // The question comes up only after this run has returned IDOK, so its answer must be
            // waiting by then.
            prompter.pushAnswer(IDNO);
            return IDOK;
        case 2: {
            // Asked, and No: nothing stored, the wizard again with the edit.
            const QStringList asked = treetest::messages(prompter);
            EXPECT_EQ(asked.size(), 1);
            if (!asked.isEmpty()) {
                // The compared text stops before the date, which differs from one test run to the
                // next.
                EXPECT_TRUE(asked.front().startsWith(
                    QStringLiteral("The task \"Nightly Backup\" was saved by another program after this window "
                                   "opened it (last by Admin on ")))
                    << asked.front().toStdString();
            }
            EXPECT_EQ(task.mlTimeoutMinutes, 45);
            EXPECT_EQ(stored(), QStringLiteral("3/0"));
            // Drops the first question, so the count after the command covers just the second one.
            prompter.clearRecords();
            prompter.pushAnswer(IDYES);
            return IDOK;
        }
        // Not expected to be reached. Cancelling ends the command if the save should reopen the
        // wizard once more, and the count of two runs below then fails.
        default:
            return IDCANCEL;
        }
    });
    nodeB->meOnStdCmd(AdminNode::scOpen, nullptr);
    EXPECT_EQ(runsB, 2);
    EXPECT_EQ(prompter.pendingAnswers(), 0);
    EXPECT_EQ(treetest::messages(prompter).size(), 1);
    // Yes writes the second program's whole record and does not merge fields: its timeout of 45 is
    // stored, and its retries of 0 replace the 3 saved by the first program.
    EXPECT_EQ(stored(), QStringLiteral("0/45"));

    // Opened after those saves, the first program's wizard asks nothing.
    prompter.clearRecords();
    retriesA = 7;
    // This wizard starts from the stored "0/45", changes only the retries, and so ends at "7/45".
    // A copy kept from before would have brought back the old timeout.
    nodeA->meOnStdCmd(AdminNode::scOpen, nullptr);
    EXPECT_TRUE(prompter.records().isEmpty()) << treetest::messages(prompter).join(u'|').toStdString();
    EXPECT_EQ(stored(), QStringLiteral("7/45"));
    // The runner refers to local variables of this function, so it is taken away before they end.
    setTaskWizardRunner({});
    nodeA->mlRelease();
    nodeB->mlRelease();
}

// A second program's connection to the vault database of `of`.
RefPtr<VaultInfo> secondProgram(VaultInfo *of, const QString &login, const QString &password)
{
    RefPtr<VaultInfo> made(new VaultInfo);
    made->m_vaultName = of->m_vaultName;
    made->m_databaseServer = of->m_databaseServer;
    made->m_databaseName = of->m_databaseName;
    made->m_userId = 2;
    // The rights are copied one by one into a list of its own, so later changes to either vault's
    // rights do not show in the other.
    for (LstPos p = of->m_rights.GetHeadPosition(); p;)
        made->m_rights.AddTail(of->m_rights.GetNext(p));
    // EXPECT is used because an ASSERT cannot stand in a function that returns a value. After a
    // failure the vault object is still returned, without a working connection. An empty server
    // text is replaced by localhost for this call.
    EXPECT_EQ(querion::test::connectVaultManagers(
                  *made, of->m_databaseServer.isEmpty() ? QStringLiteral("localhost") : of->m_databaseServer,
                  of->m_databaseName, login, password),
              S_OK);
    return made;
}

} // namespace

TEST_F(TasksVault, TwoProgramsSavingOneTaskAskBeforeOverwriting)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    // The setting is stored under the vault's name, which both programs share, so writing it once
    // gives both of them a local view.
    setShellRoot(vault, dir + QStringLiteral("/view"));
    // Held for the length of the test, since the shared routine below takes only a plain pointer.
    const RefPtr<VaultInfo> second = secondProgram(vault, QStringLiteral("demo_owner"), QStringLiteral("owner-pw"));
    // The routine counts messages exactly, so those from the login must be gone.
    prompter->clearRecords();
    twoProgramsSaveOneTask(*prompter, vault, second.get());
}

TEST_F(TasksVault, TwoProgramsSavingOneTaskAskBeforeOverwritingOnPostgres)
{
    QString error;
    const QString server = querion::test::sharedServerText(&error);
    // A machine without PostgreSQL skips the test, but an installed server that gives no address
    // is a failure, so a broken set-up does not pass unnoticed.
    if (server.isEmpty()) {
        if (querion::test::PgServer::binFolder().isEmpty())
            GTEST_SKIP() << "PostgreSQL is not installed";
        FAIL() << error.toStdString();
    }
    // Removes what an earlier run may have left under this name. The result is not checked, as
    // there may be nothing to drop.
    querion::dropVaultDatabase(server, QStringLiteral("tasktwo"));
    RefPtr<VaultInfo> vault = querion::test::pgVault(server, QStringLiteral("TaskTwo"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    // This vault does not come from the fixture's login, so the rights are added by hand. It has
    // to happen before secondProgram, which copies them.
    for (std::uint32_t right : {kRightTasks, kRightTaskList})
        vault->m_rights.AddTail(right);
    Registry key;
    ASSERT_TRUE(SettingsLight().mbOpenVaultKey(vault->m_vaultName, key, nullptr, true,
                                               SettingsLight::UserListFirst | SettingsLight::WriteAccess));
    ASSERT_TRUE(key.mbSetString(QStringLiteral("ShellRoot"), dir + QStringLiteral("/view")));
    const RefPtr<VaultInfo> second =
        secondProgram(vault.get(), QStringLiteral("tasktwo_owner"), QStringLiteral("tasktwo-pass'word;"));
    alertpane::ScriptedScope prompter;
    twoProgramsSaveOneTask(*prompter, vault.get(), second.get());
}
