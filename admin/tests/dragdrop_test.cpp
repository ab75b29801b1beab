// Drag and drop of administration objects, offscreen: data cut short or not
// ours is refused with nothing changed; objects of an export-file view travel
// with what they need to another view but never back into their own; a task
// dragged from one vault's tasks in the tree pane is imported into another
// vault after the replace question, and never dropped into its own vault.
#include "admin/admindragdrop.h"
#include "admin/exportfile/exportfiledata.h"
#include "admin/exportfile/tests/recording.h"
#include "admin/exportfile/vxpformat.h"
#include "admin/exportfiledoc.h"
#include "admin/helmsteadapp.h"
#include "admin/mainwindow.h"
#include "admin/propertiesbar.h"
#include "admin/servertree/servernode.h"
#include "admin/servertree/vaultnode.h"
#include "admin/shellcontrols.h"

#include "main_fakenodes.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/gatepane/gatepane.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sptasks.h"
#include "outside/querion/spuser.h"
#include "outside/vaultkeeper/vkstate.h"
#include "platform/hresult_codes.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/pump.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMdiArea>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Sends a drag over a window and, when it was accepted, the drop; answers
// whether the drop was accepted. Queued work of the drop is run.
bool dragAndDrop(QWidget *window, QMimeData *data, const QPoint &at, bool *enterAccepted = nullptr)
{
    // The enter event comes first because Qt delivers a drop only to the widget that accepted the
    // drag before it. After a refused enter the drop below therefore reaches nobody and stays
    // unaccepted, which the callers read as a refusal.
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    if (enterAccepted)
        *enterAccepted = enter.isAccepted();
    QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    // Work that the drop handler queued is run here, so a caller can check the target's contents
    // straight after the return. Imports that take longer are waited for with pump in the vault
    // tests.
    QCoreApplication::processEvents();
    // Both must hold: a handler that accepts the event but settles on another action, such as a
    // move or none, counts as a refusal.
    return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
}

// Finds the row of an object by its text. Rows for which mpoItemObject gives null are passed over
// even if their text matches; the first match wins and null means no such object.
QTreeWidgetItem *objectItem(ExportFileView *view, const QString &name)
{
    for (QTreeWidgetItemIterator it(view); *it; ++it) {
        if (view->mpoItemObject(*it) && (*it)->text(0) == name)
            return *it;
    }
    return nullptr;
}

// Fixture for drags between export-file windows, with no vault or server behind them. The tests
// share one types table, one MDI area and the set of documents opened in it.
class ExportFileDrags : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(types.ctl);
        // The environment is global and holds a bare pointer into this fixture, so TearDown has to
        // put a default one back before the fixture goes away.
        exportfile::environment().types = &types.table;
        mdi.resize(640, 480);
    }
    void TearDown() override { exportfile::environment() = exportfile::Environment(); }

    // A document holding user ann (item version 3) and group Designers,
    // which needs ann, the missing user bob and a variable reference that
    // names no object.
    ExportFileDoc *sourceDocument()
    {
        ExportFileDoc *doc = docs.mpoNewExportFile(true);
        ObjectFileImp *file = doc->mpoGetObjectFile();
        RefPtr<ObjectFileItem> ann = makeItem(0, QStringLiteral("ann"), "user ann");
        // A version set by hand, so that a test can tell an item carried over whole from one made
        // anew at the target.
        ann->m_version = 3;
        file->mpoGetAddType(0, types.table)->mvAppend(ann.get());
        file->mpoGetAddType(1, types.table)
            ->mvAppend(
                makeItem(1, QStringLiteral("Designers"), "group", {dep(0, "ann"), dep(0, "bob"), dep(2, "@(Project)")})
                    .get());
        // The items were put straight into the object file, behind the view's back. Without this
        // refresh objectItem would find no rows to drag. The document also stays unmodified, which
        // a later check relies on.
        doc->mvRefreshViews();
        return doc;
    }

    // The order of these members matters. docs is built with the address of mdi, and C++ destroys
    // members in reverse, so the documents go first, then their MDI area, and the types last.
    RecordingTypes types;
    QMdiArea mdi;
    ExportFileDocs docs {nullptr, &mdi};
};

TEST_F(ExportFileDrags, DataCutShortOrNotOursIsRefusedAndNothingChanges)
{
    alertpane::ScriptedScope prompter;
    // Answers are queued before the step that asks. mpoBeginDrag below gathers what Designers
    // needs, fails to find bob and reports it, which uses up this answer.
    prompter->pushAnswer(IDOK); // bob is missing
    ExportFileDoc *source = sourceDocument();
    std::unique_ptr<AdminDragObject> drag(
        source->mpoView()->mpoBeginDrag(objectItem(source->mpoView(), QStringLiteral("Designers"))));
    ASSERT_TRUE(drag);
    const QByteArray whole = drag->data(admindrag::kDataFormat);
    // The data starts with a four-byte length that counts characters, followed by the source
    // document's id at two bytes a character. An id of 10 characters would take 4 + 2 * 10 = 24
    // bytes.
    const qsizetype idBytes = 4 + 2 * source->moGetDocumentId().size();

    // The target starts with one item of its own, so that a refused drop can be told from one that
    // emptied the file: the count must stay at 1.
    ExportFileDoc *target = docs.mpoNewExportFile(true);
    target->mpoGetObjectFile()
        ->mpoGetAddType(3, types.table)
        ->mvAppend(makeItem(3, QStringLiteral("Review"), "w").get());
    ExportFileView *view = target->mpoView();
    // Drops the report about bob, so that any record found later must come from a drop.
    prompter->clearRecords();

    // The cuts run from the front of the data to its end: 2 bytes is half the length field,
    // idBytes - 1 splits the last character of the id, and 4 bytes off the end takes the closing
    // total. The two false lengths are little-endian: ffffff7f is 2147483647, which overflows 32
    // bits when doubled to bytes, and feffffff is -2. The last case has a well-formed id of two
    // characters and then plain text; its size of 26 is given because the literal contains zero
    // bytes.
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"half the id length", whole.left(2)},
        {"id cut short", whole.left(idBytes - 1)},
        {"signature cut short", whole.left(idBytes + 10)},
        {"inside an item", whole.left(whole.size() - 12)},
        {"total missing", whole.left(whole.size() - 4)},
        {"id longer than the data", QByteArray::fromHex("ffffff7f") + whole.mid(4)},
        {"negative id length", QByteArray::fromHex("feffffff") + whole.mid(4)},
        {"not an export file", QByteArray("\x02\x00\x00\x00h\x00i\x00not an export file", 26)},
    };
    for (const auto &c : cases) {
        QMimeData data;
        data.setData(admindrag::kDataFormat, c.bytes);
        // Starts as success, so the check below proves that mbDrop itself set the error.
        HRESULT read = S_OK;
        EXPECT_FALSE(view->dropTarget().mbDrop(data, QPoint(5, 5), &read)) << c.name;
        EXPECT_EQ(read, E_VONK_INVALID_FILE) << c.name;
        // Through the window's drop events as well.
        EXPECT_FALSE(dragAndDrop(view->viewport(), &data, QPoint(5, 5))) << c.name;
    }
    // Data of other programs: text, files, nothing.
    QMimeData foreign;
    // None of these is in the program's own data format, although the URL names an export file.
    // Such data is turned down at the enter already, and a direct mbDrop reports S_FALSE, not the
    // invalid-file error kept for damaged data of our own format.
    foreign.setText(QStringLiteral("Designers"));
    foreign.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/objects.vxp"))});
    // Starts true so that the false expected below must have been written by the enter event.
    bool entered = true;
    EXPECT_FALSE(dragAndDrop(view->viewport(), &foreign, QPoint(5, 5), &entered));
    EXPECT_FALSE(entered);
    HRESULT read = S_OK;
    EXPECT_FALSE(view->dropTarget().mbDrop(foreign, QPoint(5, 5), &read));
    EXPECT_EQ(read, S_FALSE);

    // Nothing changed and nobody was asked.
    EXPECT_EQ(target->mpoGetObjectFile()->miItemCount(), 1);
    EXPECT_FALSE(target->isModified());
    EXPECT_TRUE(prompter->records().isEmpty());
    // The whole data is taken (the check above refuses for the cuts only).
    QMimeData good;
    good.setData(admindrag::kDataFormat, whole);
    EXPECT_TRUE(view->dropTarget().mbDrop(good, QPoint(5, 5), &read));
    EXPECT_EQ(read, S_OK);
    // Three items: Review, which was there before, plus ann and Designers from the drag.
    EXPECT_EQ(target->mpoGetObjectFile()->miItemCount(), 3);
}

TEST_F(ExportFileDrags, AGroupTravelsWithItsUserToAnotherViewButNeverBackIntoItsOwn)
{
    alertpane::ScriptedScope prompter;
    ExportFileDoc *source = sourceDocument();
    ExportFileDoc *target = docs.mpoNewExportFile(true);
    ExportFileView *sourceView = source->mpoView();
    ExportFileView *targetView = target->mpoView();
    mdi.show();

    // Only object items drag.
    EXPECT_EQ(sourceView->mpoBeginDrag(sourceView->topLevelItem(0)), nullptr);
    prompter->pushAnswer(IDOK);
    // The dragged row is the group alone; ann comes along only because the group depends on her.
    std::unique_ptr<AdminDragObject> drag(
        sourceView->mpoBeginDrag(objectItem(sourceView, QStringLiteral("Designers"))));
    ASSERT_TRUE(drag);
    // The missing user is reported once; the user that is there goes ahead
    // of the group that needs it; the variable reference is no object.
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records()[0].text,
              QStringLiteral("The object 'Designers' of type '1' is dependent on \nobject 'bob' of type '0' which "
                             "cannot be found."));
    // The order is part of the contract: an importer that works from front to back meets the user
    // before the group that refers to it.
    ASSERT_EQ(drag->objects().size(), 2);
    EXPECT_EQ(drag->objects()[0]->m_name, QStringLiteral("ann"));
    EXPECT_EQ(drag->objects()[1]->m_name, QStringLiteral("Designers"));
    // The second format is built from the id of the source document. That is what tells this drag
    // from one started in another document.
    EXPECT_EQ(drag->formats(),
              (QStringList {admindrag::kDataFormat, admindrag::moSourceFormat(source->moGetDocumentId())}));

    // Within its own view: the "no" cursor, nothing dropped.
    bool entered = true;
    // The same drag object serves for both drops. dragAndDrop only borrows it and the unique_ptr
    // keeps ownership, unlike a real QDrag, which would take the data over.
    EXPECT_FALSE(dragAndDrop(sourceView->viewport(), drag.get(), QPoint(5, 5), &entered));
    EXPECT_FALSE(entered);
    EXPECT_EQ(source->mpoGetObjectFile()->miItemCount(), 2);
    EXPECT_FALSE(source->isModified());

    // Into another view: both objects, the user keeping its item version.
    EXPECT_TRUE(dragAndDrop(targetView->viewport(), drag.get(), QPoint(5, 5), &entered));
    EXPECT_TRUE(entered);
    ObjectFileImp *file = target->mpoGetObjectFile();
    ASSERT_TRUE(file->mpoFindItem(QStringLiteral("ann"), 0));
    EXPECT_EQ(file->mpoFindItem(QStringLiteral("ann"), 0)->m_version, 3);
    ASSERT_TRUE(file->mpoFindItem(QStringLiteral("Designers"), 1));
    EXPECT_EQ(file->mpoFindItem(QStringLiteral("Designers"), 1)->m_data, QByteArray("group"));
    EXPECT_TRUE(target->isModified());
    EXPECT_TRUE(objectItem(targetView, QStringLiteral("Designers")));
    // Still the one report from the start of the drag: dropping into the other view asked nothing
    // more.
    EXPECT_EQ(prompter->records().size(), 1);
}

TEST(AdminDragNodes, ServersAndVaultsDropNowhereAndNoDragNodesOfferNothing)
{
    auto *node = new FakeNode(QStringLiteral("Group"));
    // The test holds its own reference for as long as the drag objects exist. The inner block ends
    // their lives before mlRelease, so that the node outlives everything that was built on it.
    node->mlAddRef();
    {
        AdminDragObject invalid(node, QString(), true);
        EXPECT_EQ(invalid.formats(), QStringList {admindrag::kInvalidFormat});
        EXPECT_EQ(invalid.moAllowedActions(), Qt::DropActions(Qt::IgnoreAction));
        EXPECT_TRUE(invalid.data(admindrag::kDataFormat).isEmpty());
        // The flag is set only after the first drag object was built and checked, so the two
        // objects show different cases: one offers just the invalid format, the other no format at
        // all.
        node->flags = AdminNode::flNoDrag;
        AdminDragObject noDrop(node, QStringLiteral("Demo"), false);
        EXPECT_TRUE(noDrop.formats().isEmpty());
        EXPECT_EQ(noDrop.moAllowedActions(), Qt::DropActions(Qt::IgnoreAction));
        // A drop target refuses data that offers only the invalid format.
        struct Destination : AdminDropTargetDestination
        {
            int drops = 0;
            // Would accept any drop that reached it and count it, so a count of 0 shows that the
            // target stopped the data before asking its destination.
            bool mbOnDrop(ObjectFileImp &, const QPoint &) override { return ++drops > 0; }
            QString moGetDropId(const QPoint &) override { return QStringLiteral("Other"); }
        } destination;
        QWidget window;
        // Declared after the window and the destination it is registered with, so it is destroyed
        // before either of them.
        AdminDropTarget target;
        ASSERT_TRUE(target.mbRegister(&window, &destination));
        EXPECT_FALSE(dragAndDrop(&window, &invalid, QPoint(1, 1)));
        EXPECT_EQ(destination.drops, 0);
    }
    node->mlRelease();
}

// ---------------------------------------------------------------------------
// Between vaults in the tree pane

using namespace treetest;

// The name is also written out in the JSON and in the archive path in SetUp; all of them have to
// change together.
const QString kSecondVault = QStringLiteral("Second");
const QString kTask = QStringLiteral("Convert to PDF");

// Fixture for drags in the tree pane. It adds a second vault to the world of TreeWorld, so that a
// task or user has somewhere else to go, and offers helpers to log in, to write and read the task,
// and to walk the tree.
class VaultDrags : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUp();
        useModule(QStringLiteral("Choreling"));
        // A second vault on the same archive server.
        const QString json = hs::test::freshDir(QStringLiteral("second")) + QStringLiteral("/second.json");
        QFile f(json);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({ "vault": "Second", "database": "SecondDb", "login": "second_owner",
                     "users": [ { "login": "Admin", "rights": [8388608, 1025] } ] })");
        // Closing flushes the text to disk; seedVaults is given only the path.
        f.close();
        QString error;
        ASSERT_TRUE(seedVaults(json, QStringLiteral("second-pw"), &error)) << error.toStdString();
        vk::ServerState &state = daemon.state();
        // Seeding creates the vault's database, and the daemon is told of the vault separately.
        // The SQL login set below must match the one used for seeding, and Admin needs a login of
        // its own for the logins in the tests.
        ASSERT_EQ(state.addVault(QStringLiteral("<local>\\Archives\\Second"),
                                 {QStringLiteral("Server"), QStringLiteral("SQLDbName"), QStringLiteral("DbName"),
                                  QStringLiteral("VaultID"), QStringLiteral("Description")},
                                 {QString(), QStringLiteral("SecondDb"), QStringLiteral("SecondDb"),
                                  QStringLiteral("0C6E1F2B-8D4A-4E7F-9B3C-5A6D7E8F9012"), QStringLiteral("Second")}),
                  S_OK);
        ASSERT_EQ(state.setSqlLogin(kSecondVault, QStringLiteral("second_owner"), QStringLiteral("second-pw")), S_OK);
        ASSERT_EQ(state.setLogin(kSecondVault, QStringLiteral("Admin"), kAdminPassword, 0), S_OK);
        exportfile::environment() = exportfile::Environment();
    }
    void TearDown() override
    {
        // The factory set by the tests captures this fixture and hands out its root node. Both
        // static hooks are cleared before the base class tears down, so that nothing can call into
        // a fixture that is gone.
        HelmsteadApp::mvSetRootNodeFactory({});
        PropertiesBar::setRightsReader({});
        TreeWorld::TearDown();
    }

    // The vault logged in as Admin, with the right to tasks.
    VaultInfo *logIn(alertpane::Prompter &prompter, VaultNode *node)
    {
        // Null in gives null out, and a failed login gives null as well, so callers assert just
        // once on the result.
        if (!node)
            return nullptr;
        // The answers to the login prompt are queued first, because it is the listing of the
        // node's children on the next line that brings the login about. The names it returns are
        // of no interest here.
        gatepane::scriptLogin(prompter, QStringLiteral("Admin"), kAdminPassword);
        childNames(node);
        VaultInfo *info = node->info();
        if (!info || !info->mbIsLoggedIn())
            return nullptr;
        // Added only when absent, so the list of rights never gets 1025 twice from here.
        if (!info->mbHasRight(1025))
            info->m_rights.AddTail(1025);
        return info;
    }
    // Adds the task or changes the user it runs as.
    static HRESULT putTask(VaultInfo *vault, const QString &runAs)
    {
        SpTasks *sp = vault->mpoGetSpMgr(1)->mpoGetSp<SpTasks>();
        AutoLst<TaskInfo> tasks;
        // Kept in a named variable because the call below gets a bare pointer into it.
        const std::u16string name = kTask.toStdU16String();
        TaskInfo task;
        // A task that is already there is taken over whole and only its user and password are
        // changed, so the update hits the same task. When none is found, the blank TaskInfo
        // becomes a new one.
        if (SUCCEEDED(sp->mhGetTaskInfo(tasks, long(vault->m_userId), 0, name.c_str())) && !tasks.IsEmpty())
            task = *tasks.GetHead();
        task.moName = kTask;
        task.moRunAsUser = runAs;
        task.moRunAsPassword = QStringLiteral("pw-1");
        return sp->mhUpdateTask(task, long(vault->m_userId));
    }
    // Gives an empty string when the query fails or the task is missing. A pump condition built on
    // it therefore just goes on waiting.
    static QString runAsOf(VaultInfo *vault)
    {
        AutoLst<TaskInfo> tasks;
        const std::u16string name = kTask.toStdU16String();
        if (FAILED(vault->mpoGetSpMgr(1)->mpoGetSp<SpTasks>()->mhGetTaskInfo(tasks, long(vault->m_userId), 0,
                                                                             name.c_str()))
            || tasks.IsEmpty())
            return QString();
        return tasks.GetHead()->moRunAsUser.moGetText();
    }
    // The child item of a tree item by text, its children loaded.
    static QTreeWidgetItem *child(PropertiesBar *pane, QTreeWidgetItem *item, const QString &text)
    {
        if (!item)
            return nullptr;
        pane->mvExpandItem(item);
        for (int i = 0; i < item->childCount(); ++i) {
            if (item->child(i)->text(0) == text)
                return item->child(i);
        }
        return nullptr;
    }
};

TEST_F(VaultDrags, ATaskDraggedToAnotherVaultIsImportedAfterTheReplaceQuestion)
{
    alertpane::ScriptedScope prompter;
    ServerNode *server = loopbackWithVaults(*prompter);
    ASSERT_TRUE(server);
    auto *demoNode = demo(server);
    auto *secondNode = static_cast<VaultNode *>(server->mpoFindVault(kSecondVault));
    VaultInfo *demoVault = logIn(*prompter, demoNode);
    VaultInfo *secondVault = logIn(*prompter, secondNode);
    ASSERT_TRUE(demoVault);
    ASSERT_TRUE(secondVault);
    // The same task with different users in the two vaults. The difference brings up the replace
    // question, and reading svc from the second vault later proves that the import took place.
    ASSERT_EQ(putTask(demoVault, QStringLiteral("svc")), S_OK);
    ASSERT_EQ(putTask(secondVault, QStringLiteral("other")), S_OK);
    // The pane's rights check keeps the right to tasks.
    PropertiesBar::setRightsReader([](VaultInfo &vault) {
        if (!vault.mbHasRight(1025))
            vault.m_rights.AddTail(1025);
        return S_OK;
    });

    // The application gets the very root the test has logged in on, with a reference added for it
    // to own. The pane then shows the same node objects, so mpFindItem can look up demoNode and
    // secondNode by pointer.
    HelmsteadApp::mvSetRootNodeFactory([this] {
        root->mlAddRef();
        return root;
    });
    HelmsteadApp app({QStringLiteral("Helmstead")}, programWithModules({QStringLiteral("Choreling")}));
    ASSERT_TRUE(app.mbInitInstance());
    // The replace question's message-box library is beside the test programs.
    exportfile::environment().programFolder = QStringLiteral(HS_BIN_DIR);
    MainFrame *frame = app.mpoMainFrame();
    ASSERT_TRUE(frame);
    // The window needs a size and must be shown for the tree to lay out its rows; the drop points
    // below come from their rectangles.
    frame->resize(900, 700);
    frame->show();
    PropertiesBar *pane = frame->mpoTreePane();
    ASSERT_TRUE(pane);
    QTreeWidgetItem *serverItem = pane->mpFindItem(server);
    ASSERT_TRUE(serverItem);
    QTreeWidgetItem *demoItem = pane->mpFindItem(demoNode);
    QTreeWidgetItem *secondItem = pane->mpFindItem(secondNode);
    ASSERT_TRUE(demoItem);
    ASSERT_TRUE(secondItem);
    QTreeWidgetItem *tasksItem = child(pane, demoItem, QStringLiteral("Tasks"));
    ASSERT_TRUE(tasksItem) << "no Tasks under the vault";
    QTreeWidgetItem *taskItem = nullptr;
    // Looks for the task below Tasks and, while it is not there, steps down through an only child,
    // three tries at most. If Tasks holds just a list node, the first try fails, tasksItem moves
    // to that list and the second try finds the task. Afterwards tasksItem is the task's direct
    // parent, which serves as the drop point in its own vault.
    for (int i = 0; !taskItem && tasksItem && i < 3; ++i) {
        taskItem = child(pane, tasksItem, kTask);
        if (!taskItem && tasksItem->childCount() == 1)
            tasksItem = tasksItem->child(0); // the task list below the tasks node
    }
    ASSERT_TRUE(taskItem);

    // A vault drags with nothing to drop (vault nodes cannot be dropped);
    // the task carries its vault's name.
    std::unique_ptr<QMimeData> vaultDrag(pane->mpoBeginDrag(secondItem));
    ASSERT_TRUE(vaultDrag);
    EXPECT_TRUE(vaultDrag->formats().isEmpty());
    std::unique_ptr<QMimeData> drag(pane->mpoBeginDrag(taskItem));
    ASSERT_TRUE(drag);
    // For a drag from the tree the source format is built from the vault's name, where an
    // export-file view uses its document id.
    EXPECT_TRUE(drag->hasFormat(admindrag::moSourceFormat(kVault)));
    prompter->clearRecords();

    QWidget *viewport = pane->tree()->viewport();
    // Scrolling comes before measuring: visualItemRect is in viewport coordinates and gives no
    // usable rectangle for a row out of view.
    pane->tree()->scrollToItem(tasksItem);
    const QPoint onOwnTasks = pane->tree()->visualItemRect(tasksItem).center();

    // Back into its own vault (on any item of it): refused, nothing asked.
    bool entered = true;
    EXPECT_FALSE(dragAndDrop(viewport, drag.get(), onOwnTasks, &entered));
    EXPECT_FALSE(entered);
    EXPECT_TRUE(prompter->records().isEmpty());

    // Onto the other vault: the replace question, answered Yes, and the
    // report that the task's password did not travel.
    prompter->pushAnswer(IDYES);
    prompter->pushAnswer(IDOK);
    pane->tree()->scrollToItem(secondItem);
    EXPECT_TRUE(dragAndDrop(viewport, drag.get(), pane->tree()->visualItemRect(secondItem).center(), &entered));
    EXPECT_TRUE(entered);
    // The accepted drop does not mean the import is finished, so the vault is polled until the new
    // user shows up.
    EXPECT_TRUE(hs::test::pump([&] { return runAsOf(secondVault) == QStringLiteral("svc"); }))
        << runAsOf(secondVault).toStdString();
    ASSERT_FALSE(prompter->records().isEmpty());
    EXPECT_TRUE(prompter->records()[0].text.startsWith(
        QStringLiteral("The file vault already contains a different version of the object 'Convert to PDF'")))
        << prompter->records()[0].text.toStdString();
    // The report comes after the task has changed. Waiting until both answers are used up makes
    // sure that the last record is that report.
    EXPECT_TRUE(hs::test::pump([&] { return prompter->pendingAnswers() == 0; }));
    EXPECT_TRUE(prompter->records().last().text.contains(
        QStringLiteral("The password of \"svc\", the user the task 'Convert to PDF' runs as: export files carry no "
                       "passwords.")))
        << prompter->records().last().text.toStdString();
    // The drag copies: the task in the source vault stays as it was.
    EXPECT_EQ(runAsOf(demoVault), QStringLiteral("svc"));
    EXPECT_EQ(pane->mpoDropHighlight(), nullptr);

    // Into a new export-file window: the task as its module exported it.
    frame->mvOnCommand(MainFrame::kCmdNewExportFile);
    auto *exportView = frame->findChild<ExportFileView *>();
    ASSERT_TRUE(exportView);
    prompter->clearRecords();
    EXPECT_TRUE(dragAndDrop(exportView->viewport(), drag.get(), QPoint(5, 5), &entered));
    ASSERT_TRUE(exportView->document());
    // Items are looked up by name and type number together; a task is filed under type 26.
    ObjectFileItem *exported = exportView->document()->mpoGetObjectFile()->mpoFindItem(kTask, 26);
    ASSERT_TRUE(exported);
    EXPECT_FALSE(exported->m_data.isEmpty());
    EXPECT_TRUE(exportView->document()->isModified());
    // Clears the flag that the drop has set, so that closing the frame at the end finds no unsaved
    // document.
    exportView->document()->mvSetModifiedFlag(false);

    // From the export-file window onto the vault again: imported as well.
    ASSERT_EQ(putTask(secondVault, QStringLiteral("other")), S_OK);
    std::unique_ptr<AdminDragObject> fromFile(exportView->mpoBeginDrag(objectItem(exportView, kTask)));
    ASSERT_TRUE(fromFile);
    prompter->pushAnswer(IDYES);
    prompter->pushAnswer(IDOK);
    pane->tree()->scrollToItem(secondItem);
    EXPECT_TRUE(dragAndDrop(viewport, fromFile.get(), pane->tree()->visualItemRect(secondItem).center(), &entered));
    EXPECT_TRUE(hs::test::pump([&] { return runAsOf(secondVault) == QStringLiteral("svc"); }));
    EXPECT_TRUE(hs::test::pump([&] { return prompter->pendingAnswers() == 0; }));
    frame->close();
}

// A user dragged from one vault's Users onto another vault: imported there
// with its group, which the drag carries along; no password travels.
TEST_F(VaultDrags, AUserDraggedToAnotherVaultIsImportedWithItsGroup)
{
    // Comes on top of the module chosen in SetUp and before the server is opened; this one handles
    // users and groups.
    useModule(QStringLiteral("Peoplex"));
    alertpane::ScriptedScope prompter;
    ServerNode *server = loopbackWithVaults(*prompter);
    ASSERT_TRUE(server);
    auto *demoNode = demo(server);
    auto *secondNode = static_cast<VaultNode *>(server->mpoFindVault(kSecondVault));
    VaultInfo *demoVault = logIn(*prompter, demoNode);
    VaultInfo *secondVault = logIn(*prompter, secondNode);
    ASSERT_TRUE(demoVault);
    ASSERT_TRUE(secondVault);
    // Right 1 is what this test needs for users and groups. Each vault gets it only if it is
    // missing, and the rights reader below keeps it in place once the application runs.
    for (VaultInfo *v : {demoVault, secondVault}) {
        if (!v->mbHasRight(1))
            v->m_rights.AddTail(1);
    }
    SpUserMgr *demoUsers = demoVault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>();
    RefPtr<SpUmUserGroup> group(new SpUmUserGroup(0, QStringLiteral("Designers"), Lst<unsigned>(), QString(), false));
    group->mvSetModifiedFlag(SpUmObj::New);
    Lst<SpUmUserGroup *> groups;
    groups.AddTail(group.get());
    // The group is saved before the user is put together, since the membership below refers to it
    // by id. The lists hold plain pointers; the RefPtr variables keep the objects alive during the
    // calls.
    ASSERT_EQ(demoUsers->mhSaveGroups(2, groups), S_OK);
    RefPtr<SpUmUser> user(new SpUmUser(0, QStringLiteral("ann"), QStringLiteral("Ann Archer"), QString(), QString(),
                                       Lst<unsigned>(), QString(), true));
    user->mvSetModifiedFlag(SpUmObj::New);
    user->mvAddMembership(group->mlGetID(), QStringLiteral("Designers"), 1, true, true);
    Lst<SpUmUser *> users;
    users.AddTail(user.get());
    ASSERT_EQ(demoUsers->mhSaveUsers(2, SpStr(), users), S_OK);
    PropertiesBar::setRightsReader([](VaultInfo &vault) {
        if (!vault.mbHasRight(1))
            vault.m_rights.AddTail(1);
        return S_OK;
    });

    HelmsteadApp::mvSetRootNodeFactory([this] {
        root->mlAddRef();
        return root;
    });
    HelmsteadApp app({QStringLiteral("Helmstead")}, programWithModules({QStringLiteral("Peoplex")}));
    ASSERT_TRUE(app.mbInitInstance());
    exportfile::environment().programFolder = QStringLiteral(HS_BIN_DIR);
    MainFrame *frame = app.mpoMainFrame();
    ASSERT_TRUE(frame);
    frame->resize(900, 700);
    frame->show();
    PropertiesBar *pane = frame->mpoTreePane();
    QTreeWidgetItem *demoItem = pane->mpFindItem(demoNode);
    QTreeWidgetItem *secondItem = pane->mpFindItem(secondNode);
    ASSERT_TRUE(demoItem);
    ASSERT_TRUE(secondItem);
    QTreeWidgetItem *area = child(pane, demoItem, QStringLiteral("Users and Groups Management"));
    // A missing level gives null, which child passes on, so the single assert on annItem covers
    // all three steps. The row's text is the login name followed by the full name in brackets.
    QTreeWidgetItem *usersItem = child(pane, area, QStringLiteral("Users"));
    QTreeWidgetItem *annItem = child(pane, usersItem, QStringLiteral("ann (Ann Archer)"));
    ASSERT_TRUE(annItem);
    std::unique_ptr<QMimeData> drag(pane->mpoBeginDrag(annItem));
    ASSERT_TRUE(drag);
    prompter->clearRecords();
    prompter->pushAnswer(IDOK); // the notice that the user has no password yet

    auto annGroups = [&]() {
        Lst<SpUmUser *> found;
        QStringList names;
        secondVault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>()->mhGetUsers(found, true, 0, QStringLiteral("ann"), 0, 0);
        for (SpUmUser *u : found) {
            for (const SpUmUser::MemberOf &m : u->moGetMemberships())
                names << m.moGroupName;
            u->Release();
        }
        return found.IsEmpty() ? QStringList {QStringLiteral("<none>")} : names;
    };
    bool entered = false;
    pane->tree()->scrollToItem(secondItem);
    EXPECT_TRUE(
        dragAndDrop(pane->tree()->viewport(), drag.get(), pane->tree()->visualItemRect(secondItem).center(), &entered));
    EXPECT_TRUE(entered);
    // An exact comparison: ann must have arrived and belong to Designers and to no other group.
    // The drag named only the user, so the group can have come only as something she depends on.
    EXPECT_TRUE(hs::test::pump([&] { return annGroups() == QStringList {QStringLiteral("Designers")}; }))
        << annGroups().join(QLatin1Char('|')).toStdString();
    QStringList said;
    for (const alertpane::PromptRecord &r : prompter->records())
        said << r.text;
    // One message in all. Neither ann nor Designers was in the second vault before, so there is no
    // replace question, and the group comes in without a word.
    ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("The user 'ann' was imported without a password")));
    // The user exists in the vault's database, but the daemon has no login for her, in keeping
    // with the notice about the missing password.
    EXPECT_FALSE(daemon.state().findLogin(kSecondVault, QStringLiteral("ann")));
    frame->close();
}

} // namespace
