// Task node commands and task export over the shared vault fixture: copies
// get the next free name and a GUID of their own, deletion asks first, the
// drag data needs a local view and an initiator task, and exported tasks
// import by name (replacing a task whose name differs only in case).

#include "modules/tasks/nodes.h"
#include "modules/tasks/taskexport.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spworkflow.h"
#include "outside/querion/spworkflowcond.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"
#include "testsupport/keepingdoc.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/treeworld.h"

#include "platform/hresult_codes.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace treetest;
using namespace choreling;

namespace {

using KeepingDoc = hs::test::KeepingDoc;

// Tests here put tasks into a vault's SpTasks store, send commands to a TaskNode or export and
// import items, then read the store back by id or name to see what changed. The helpers take the
// vault as a parameter, so one test body can run on the fixture's own vault and on a PostgreSQL
// one. An answer to a prompt is queued on the prompter before the command that asks for it. Nodes
// come back with a reference that the test must release.
class TaskCommands : public TreeWorld
{
protected:
    void SetUp() override
    {
        // Called by hand so that the suite-level setup runs before each test, ahead of the
        // per-test one, and not just once for the suite.
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
    }

    // Callers dereference the result and never release it, so the vault must have a task store
    // under manager 1 and must outlive the use.
    SpTasks *tasksOf(VaultInfo *vault) { return vault->mpoGetSpMgr(1)->mpoGetSp<SpTasks>(); }

    // The store writes the new record's id into the struct it is given, which is where the
    // returned id comes from. A failed update is reported with EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    long addTask(VaultInfo *vault, const QString &name, std::int64_t flags = 0)
    {
        TaskInfo t;
        t.moName = name;
        t.mllFlags = flags;
        t.moTaskGUID = Guid::create();
        EXPECT_EQ(tasksOf(vault)->mhUpdateTask(t, long(vault->m_userId)), S_OK);
        return t.mlTaskID;
    }

    // The full record of a task, or null.
    std::unique_ptr<TaskInfo> read(VaultInfo *vault, long id)
    {
        Lst<TaskInfo *> list;
        // Anything but exactly one record counts as not found, so a caller never gets an arbitrary
        // pick out of several.
        if (FAILED(tasksOf(vault)->mhGetTaskInfo(list, long(vault->m_userId), id, nullptr)) || list.GetCount() != 1) {
            // The list holds plain pointers that this function has to delete, including when the
            // call succeeded but brought more than one.
            while (!list.IsEmpty())
                delete list.RemoveHead();
            return nullptr;
        }
        // The list holds one record at this point, so handing it to the caller leaves nothing
        // behind to free.
        return std::unique_ptr<TaskInfo>(list.RemoveHead());
    }

    // The id of the task of that exact name, 0 when none.
    long idOf(VaultInfo *vault, const QString &name)
    {
        Lst<ShortTaskInfo> list;
        EXPECT_EQ(tasksOf(vault)->mhGetShortTaskInfo(list, long(vault->m_userId)), S_OK);
        for (LstPos p = list.GetHeadPosition(); p;) {
            const ShortTaskInfo &s = list.GetNext(p);
            // This comparison respects case, although the store treats names differing in case as
            // the same. That lets a test tell "Report" from "REPORT".
            if (QString(s.moName) == name)
                return s.mlTaskID;
        }
        return 0;
    }

    // The flags come from the caller and are not read from the stored task, so a test that needs a
    // flag on both passes it to addTask and again here. If the record cannot be read, the node's
    // name stays empty.
    TaskNode *nodeFor(VaultInfo *vault, long id, std::int64_t flags = 0)
    {
        ShortTaskInfo info;
        info.mlTaskID = id;
        info.mllFlags = flags;
        if (auto t = read(vault, id))
            info.moName = t->moName;
        auto *node = new TaskNode(vault, tasksOf(vault), info);
        // This reference belongs to the caller, who gives it up with mlRelease.
        node->mlAddRef();
        return node;
    }

    // A workflow "Release" whose transition "Publish" runs the task by an
    // "Execute task" action, saved as the workflow editor saves it.
    void addWorkflowRunning(VaultInfo *vault, long taskId)
    {
        SpWorkflow *wf = vault->mpoGetSpMgr(1)->mpoGetSp<SpWorkflow>();
        SpWorkflowInfo info;
        info.moName = QStringLiteral("Release");
        // The workflow is created in a begin and end pair of its own; the same info is then passed
        // to the second pair, which stores the states, transition and action. A failed ASSERT
        // leaves this helper only, and the calling test goes on.
        ASSERT_EQ(wf->mhBeginSaveWorkflow(), S_OK);
        ASSERT_EQ(wf->mhCreateNewWorkflow(info, long(vault->m_userId)), S_OK);
        ASSERT_EQ(wf->mhEndSaveWorkflow(false), S_OK);
        info.mlInitialStateID = -1;
        auto *work = new SpWfStateInfo;
        // New records refer to one another by negative ids. State -1 is "Work" and state -2 is
        // "Done", so the transition from -1 to -2 leads from Work to Done, and the initial state
        // -1 is Work. Transition ids are counted separately: the action's owner -1 means
        // "Publish", not "Work".
        work->mlID = -1;
        work->moName = QStringLiteral("Work");
        auto *done = new SpWfStateInfo;
        done->mlID = -2;
        done->moName = QStringLiteral("Done");
        auto *publish = new SpWfTransitionInfo;
        publish->mlID = -1;
        publish->moName = QStringLiteral("Publish");
        publish->mlSourceID = -1;
        publish->mlDestinationID = -2;
        publish->mlMiddleNumber = 2;
        auto *run = new SpWfTransitionActionInfo;
        run->mlID = -1;
        run->mlOwnerID = -1;
        run->mlKind = 8; // Execute task
        run->moDescription = QStringLiteral("Convert");
        run->mlTaskID = taskId;
        AutoLst<SpWfObject> records;
        // The order puts a record after those it refers to: both states, then the transition
        // between them, then the action it owns.
        for (SpWfObject *r : std::initializer_list<SpWfObject *> {work, done, publish, run})
            records.AddTail(r);
        Lst<SpWfObject *> unused;
        SpWorkflow::NotDeletedMap notDeleted;
        ASSERT_EQ(wf->mhBeginSaveWorkflow(), S_OK);
        // The result is kept and checked only after mhEndSaveWorkflow, so a failed save still
        // closes what mhBeginSaveWorkflow opened. The end call gets true when the save failed and
        // false when it worked.
        const HRESULT hr = wf->mhSaveWorkflow(info, records, unused, long(vault->m_userId), notDeleted, false);
        ASSERT_EQ(wf->mhEndSaveWorkflow(FAILED(hr)), S_OK);
        ASSERT_EQ(hr, S_OK);
    }

    // Delete on a task that a workflow runs is refused and names the
    // workflow and its transition; a task no workflow runs is deleted.
    void deleteRefusedWhileAWorkflowRunsIt(alertpane::Prompter &prompter, VaultInfo *vault)
    {
        // Two tasks in one vault, of which the workflow refers to the first, so the refusal can be
        // put down to the workflow and not to the vault or the user.
        const long used = addTask(vault, QStringLiteral("Convert to PDF"));
        const long free = addTask(vault, QStringLiteral("Unused"));
        addWorkflowRunning(vault, used);
        TaskNode *node = nodeFor(vault, used);
        // Old records are dropped so that the comparison below covers this command alone. As it
        // expects exactly one message, it also proves that no delete question came before the
        // refusal.
        prompter.clearRecords();
        prompter.pushAnswer(IDOK);
        EXPECT_EQ(node->meOnStdCmd(TaskNode::scDelete, nullptr), AdminNode::cmcNone);
        node->mlRelease();
        EXPECT_EQ(messages(prompter),
                  QStringList {QStringLiteral("Removal of the task 'Convert to PDF' is not permitted since it is used "
                                              "by the following object:\nRelease (Publish)   [Workflow]")});
        EXPECT_EQ(idOf(vault, QStringLiteral("Convert to PDF")), used);

        node = nodeFor(vault, free);
        prompter.clearRecords();
        prompter.pushAnswer(IDYES);
        EXPECT_EQ(node->meOnStdCmd(TaskNode::scDelete, nullptr), AdminNode::cmcDeleted);
        // The node outlives the task it stood for, so its reference is released after a successful
        // deletion too.
        node->mlRelease();
        EXPECT_EQ(messages(prompter), QStringList {QStringLiteral("Do you want to delete the task 'Unused'?")});
        EXPECT_EQ(idOf(vault, QStringLiteral("Unused")), 0);
    }

    // Writes the folder under the vault's own settings key. The drag test uses this to give the
    // vault a local view, and a node made earlier takes notice at its next call.
    void setShellRoot(VaultInfo *vault, const QString &folder)
    {
        Registry key;
        ASSERT_TRUE(SettingsLight().mbOpenVaultKey(vault->m_vaultName, key, nullptr, false,
                                                   SettingsLight::UserListFirst | SettingsLight::WriteAccess));
        ASSERT_TRUE(key.mbSetString(QStringLiteral("ShellRoot"), folder));
    }
};

} // namespace

TEST_F(TaskCommands, CopyTakesTheNextFreeNameAndANewGuid)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    const long t = addTask(vault, QStringLiteral("T"));
    addTask(vault, QStringLiteral("Copy of T"));
    // The lower-case name must count as taken. "Copy of T" and number 2 are then both in use,
    // which makes "Copy (3) of T" the first free name.
    addTask(vault, QStringLiteral("copy (2) of t"));
    TaskNode *node = nodeFor(vault, t);
    EXPECT_TRUE(node->mbIsStdCmdEnabled(AdminNode::scCopy));
    EXPECT_EQ(node->meOnMenuItem(nullptr, TaskNode::miCopy), AdminNode::cmcRefreshParent);
    node->mlRelease();
    const long copy = idOf(vault, QStringLiteral("Copy (3) of T"));
    ASSERT_NE(copy, 0);
    auto original = read(vault, t);
    auto copied = read(vault, copy);
    ASSERT_TRUE(original && copied);
    // Both checks are needed: a null GUID would also differ from the original's.
    EXPECT_FALSE(copied->moTaskGUID.isNull());
    EXPECT_NE(copied->moTaskGUID, original->moTaskGUID);
}

TEST_F(TaskCommands, DeleteAsksAndDragNeedsALocalViewAndAnInitiatorTask)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    const long id = addTask(vault, QStringLiteral("Audit"), TaskFlag_ExecOnInitiator);
    TaskNode *node = nodeFor(vault, id, TaskFlag_ExecOnInitiator);
    // Answering no must leave the task in place, and the rest of the test relies on it still being
    // there.
    prompter->pushAnswer(IDNO);
    EXPECT_EQ(node->meOnStdCmd(TaskNode::scDelete, nullptr), AdminNode::cmcNone);
    EXPECT_EQ(prompter->records().last().text, QStringLiteral("Do you want to delete the task 'Audit'?"));
    EXPECT_NE(idOf(vault, QStringLiteral("Audit")), 0);

    QStringList formats;
    node->mvGetClipboardFormats(formats);
    EXPECT_TRUE(formats.isEmpty()) << "no local view";
    setShellRoot(vault, dir + QStringLiteral("/view"));
    // The same list is passed again without clearing it. Finding one entry afterwards confirms
    // that the earlier call added none.
    node->mvGetClipboardFormats(formats);
    ASSERT_EQ(formats, QStringList {QString::fromLatin1(kTaskClipboardFormat)});
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(node->mbRenderClipboardFormat(formats[0], &buffer));
    GUID vaultId;
    QList<long> ids;
    // The rendered bytes go through the parser, so writer and reader are checked against each
    // other and not against a fixed layout.
    ASSERT_TRUE(parseTaskPayload(buffer.data(), &vaultId, &ids));
    EXPECT_EQ(Guid(vaultId), Guid(vault->m_vaultGuid));
    EXPECT_EQ(ids, QList<long> {id});
    // The local view exists by now, so the missing initiator flag is the one reason left for an
    // empty list.
    TaskNode *plain = nodeFor(vault, addTask(vault, QStringLiteral("Plain")));
    QStringList none;
    plain->mvGetClipboardFormats(none);
    EXPECT_TRUE(none.isEmpty()) << "not run on the initiating computer";
    plain->mlRelease();

    prompter->pushAnswer(IDYES);
    EXPECT_EQ(node->meOnStdCmd(TaskNode::scDelete, nullptr), AdminNode::cmcDeleted);
    node->mlRelease();
    EXPECT_EQ(idOf(vault, QStringLiteral("Audit")), 0);
}

TEST_F(TaskCommands, DeleteIsRefusedWhileAWorkflowRunsTheTask)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    deleteRefusedWhileAWorkflowRunsIt(*prompter, vault);
}

TEST_F(TaskCommands, DeleteIsRefusedWhileAWorkflowRunsTheTaskOnPostgres)
{
    QString error;
    const QString server = querion::test::sharedServerText(&error);
    // An empty server text has two meanings. Without PostgreSQL binaries the test is skipped; with
    // them, a server that did not start is a real failure.
    if (server.isEmpty()) {
        if (querion::test::PgServer::binFolder().isEmpty())
            GTEST_SKIP() << "PostgreSQL is not installed";
        FAIL() << error.toStdString();
    }
    // The RefPtr keeps the vault alive while the shared helper works with the plain pointer.
    RefPtr<VaultInfo> vault = querion::test::pgVault(server, QStringLiteral("TaskUses"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    alertpane::ScriptedScope prompter;
    deleteRefusedWhileAWorkflowRunsIt(*prompter, vault.get());
}

TEST_F(TaskCommands, ExportedTasksImportByNameWithANewGuidAndTheImportingUser)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    TaskInfo report;
    report.moName = QStringLiteral("Report");
    report.moAddInName = QStringLiteral("Reporter.VAF");
    report.moRunAsUser = QStringLiteral("svc");
    report.moRunAsPassword = QStringLiteral("pw-123");
    report.mlRetries = 4;
    report.moTaskGUID = Guid::create();
    ASSERT_EQ(tasksOf(vault)->mhUpdateTask(report, long(vault->m_userId)), S_OK);
    TaskNode *node = nodeFor(vault, report.mlTaskID);
    KeepingDoc doc;
    // The document is a stack object, so the test holds a reference of its own for as long as the
    // export may add and release others.
    doc.AddRef();
    ASSERT_EQ(node->mhExport(&doc), S_OK);
    node->mlRelease();
    ASSERT_EQ(doc.items.size(), 1);
    // Borrowed from the document, which must stay alive until the import below has used it.
    ObjectFileItem *item = doc.items[0].get();
    EXPECT_EQ(item->m_kind, 26);
    EXPECT_EQ(item->m_name, QStringLiteral("Report"));
    ASSERT_FALSE(item->m_dependencies.isEmpty());
    EXPECT_EQ(item->m_dependencies.last().kind, 25);
    // The add-in dependency is named without its extension: "Reporter.VAF" gives "Reporter".
    EXPECT_EQ(item->m_dependencies.last().name, QStringLiteral("Reporter"));

    // The vault now holds "REPORT" instead: the import replaces it, keeping
    // its id.
    auto stored = read(vault, report.mlTaskID);
    ASSERT_TRUE(stored);
    stored->moName = QStringLiteral("REPORT");
    // Set to 0 so that the 4 found after the import can only have come from the exported item.
    stored->mlRetries = 0;
    ASSERT_EQ(tasksOf(vault)->mhUpdateTask(*stored, long(vault->m_userId)), S_OK);
    TaskObjectType type;
    type.AddRef();
    ASSERT_EQ(type.mhImport(item, vault), S_OK);
    // Reading by the old id shows that the record was replaced; an import that added a second task
    // would leave "REPORT" and 0 retries here.
    auto imported = read(vault, report.mlTaskID);
    ASSERT_TRUE(imported);
    EXPECT_EQ(QString(imported->moName), QStringLiteral("Report"));
    EXPECT_EQ(imported->mlRetries, 4);
    EXPECT_NE(imported->moTaskGUID, report.moTaskGUID);
    EXPECT_TRUE(QString(imported->moRunAsPassword).isEmpty()) << "the password is entered again";
    bool importer = false;
    for (LstPos p = imported->moUsers.GetHeadPosition(); p;)
        importer = importer || imported->moUsers.GetNext(p).mlUserID == long(vault->m_userId);
    // Other users may be on the list as well; the test asks only that the importing one is among
    // them.
    EXPECT_TRUE(importer);

    // An empty name becomes "New Task"; a block of version 2 stores nothing.
    TaskInfo unnamed;
    RefPtr<ObjectFileItem> empty(new ObjectFileItem);
    empty->m_kind = 26;
    empty->m_data = writeTaskBlock(unnamed);
    ASSERT_EQ(type.mhImport(empty.get(), vault), S_OK);
    EXPECT_NE(idOf(vault, QStringLiteral("New Task")), 0);
    RefPtr<ObjectFileItem> v2(new ObjectFileItem);
    v2->m_kind = 26;
    TaskInfo other;
    other.moName = QStringLiteral("Version two");
    v2->m_data = writeTaskBlock(other);
    // Changing the first byte is enough to make this version 2. The rest is still a valid block,
    // so the refusal is due to the version alone.
    v2->m_data[0] = 2;
    EXPECT_EQ(type.mhImport(v2.get(), vault), E_VONK_INVALID_FILE);
    EXPECT_EQ(idOf(vault, QStringLiteral("Version two")), 0);

    // Export by name finds the task without regard to case.
    KeepingDoc byName;
    byName.AddRef();
    ASSERT_EQ(type.mhExportByName(QStringLiteral("report"), 26, vault, &byName), S_OK);
    ASSERT_EQ(byName.items.size(), 1);
    // The item carries the stored spelling, not the one that was asked for.
    EXPECT_EQ(byName.items[0]->m_name, QStringLiteral("Report"));
}
