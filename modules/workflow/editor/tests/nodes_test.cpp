// The module's tree nodes through a logged-in vault (archive server in the
// process, data layer on SQLite): listing workflows and archived workflows,
// delete and archive with their history entries, opening a workflow twice,
// the editor's toolbar, new workflows and their properties, states and
// workflow links placed and saved, the archived-states pane, saving from the
// shell's command, export and import into a second vault, and the editor
// and its dialogs as the user sees them (screenshots).

#include "modules/workflow/editor/archivepane.h"
#include "modules/workflow/editor/condpage.h"
#include "modules/workflow/editor/linkdlg.h"
#include "modules/workflow/editor/statedlg.h"
#include "modules/workflow/editor/tests/editortest.h"
#include "modules/workflow/editor/wfcommon.h"
#include "modules/workflow/editor/wfeditor.h"
#include "modules/workflow/editor/wfnodes.h"
#include "modules/workflow/editor/wfpropdlg.h"
#include "modules/workflow/model/wfcondition.h"
#include "modules/workflow/model/wfdatabase.h"
#include "modules/workflow/model/wfdraw.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wflink.h"
#include "modules/workflow/model/wfrevnum.h"
#include "modules/workflow/model/wfrights.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"

#include "shared/adminbase/vaultinfo.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sprecords.h"
#include "outside/querion/spworkflow.h"

#include "outside/wordhall/controlid.h"
#include "platform/com.h"

#include "platform/text.h"
#include "testsupport/productvalues.h"
#include "testsupport/treeworld.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeWidget>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

using namespace treetest;

namespace {

using wfedtest::clickLater;
using wfedtest::KeepingDoc;
using wfedtest::OpenEditor;

// Returns the first state in the graph's object order whose name matches exactly, or null when
// there is none. The pointer is borrowed from the graph's list. A save replaces the graph's
// objects, so a test that goes on after one looks the state up again or reads what it needs
// beforehand.
WorkflowObjectState *stateNamed(WorkflowGraph *graph, const QString &name)
{
    // States, transitions, links and revision numbers share this one list and may carry equal
    // names. The type is tested first because the static_cast is only valid for a state.
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects())
        if (o->meGetType() == WfType_State && o->moGetName() == name)
            return static_cast<WorkflowObjectState *>(o.get());
    return nullptr;
}

// Picks the object of the type with the lowest id. Objects not yet saved have negative ids, so
// among ids 12, 15, -1 and -2 the answer is -2, the one added last. With saved objects only, it
// answers the lowest stored id, which still finds the object when the graph has just one of that
// type. Null when there is none.
WorkflowObject *newestOf(WorkflowGraph *graph, int type)
{
    WorkflowObject *found = nullptr;
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects())
        if (o->meGetType() == type && (!found || o->miGetId() < found->miGetId()))
            found = o.get();
    return found;
}

// Grabs the widget into a picture, which works without the widget being on a screen. A picture
// that can't be written counts as a failure but lets the test go on.
void saveShot(QWidget *widget, const QString &name)
{
    // mkpath() creates missing parent folders too and succeeds when the folder is already there,
    // so each call may repeat it.
    QDir().mkpath(QStringLiteral(HS_SCREENSHOT_DIR));
    EXPECT_TRUE(widget->grab().save(QStringLiteral(HS_SCREENSHOT_DIR "/") + name));
}

// Every test follows the same order: newWorkflow() writes rows to the vault, makeRootNode() builds
// a tree that reads them, and child() finds a node in that tree. Document nodes from
// mpoLoadDocNode() belong to the test, which releases them; the root node belongs to the fixture.
class Nodes : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUp();
        // Temporary ids and the archive switch are not tied to a fixture object, so they are set
        // again for each test. Otherwise a test would start with what the previous one left
        // behind.
        wf::mvResetTemporaryIds();
        WorkflowGraph::mvSetArchiveSwitch(true);
        // The tree's vault nodes list the nodes of this module.
        useModule(QStringLiteral("Workflow"));
        // The login goes through the scripted prompter as well. Its records are cleared at the end
        // of SetUp(), so tests that expect no message see only what they caused themselves.
        vault = loggedInVault(*prompter);
        ASSERT_TRUE(vault);
        prompter->clearRecords();
    }
    void TearDown() override
    {
        // Null when the test built no tree, or when SetUp() stopped at a failed assertion, since
        // TearDown() runs in that case too. The node is released before the base class takes down
        // the world it was built on.
        if (root)
            root->mlRelease();
        TreeWorld::TearDown();
    }

    // A workflow of three states and two transitions, saved new; its id.
    int newWorkflow(const QString &name)
    {
        // The vault database is shared by the tests of this binary: every
        // test starts from no workflow that is not archived.
        if (!m_cleared) {
            // One sweep per test: googletest makes a new fixture for each test, so the flag starts
            // false. Without it a second call would delete what the first one saved, such as
            // "Keep" when "Drop" is created.
            m_cleared = true;
            // The list is filled with records the caller owns. The loop frees each of them, also
            // those whose workflow it leaves in the vault.
            Lst<SpWorkflowInfo *> all;
            EXPECT_EQ(area()->mhGetWorkflows(all), S_OK);
            for (SpWorkflowInfo *w : all) {
                // Workflows with an id of 1 or lower are left alone; the sweep takes ids from 2
                // upwards.
                if (w->mlID > 1)
                    area()->mhDeleteWorkflow(w->mlID, 2);
                delete w;
            }
        }
        // The graph is built in memory and written in one save. The states come first because each
        // transition is constructed from two existing states.
        RefPtr<WorkflowGraph> g(new WorkflowGraph(vault));
        QList<RefPtr<WorkflowObjectState>> states;
        const char16_t *names[] = {u"Work in Progress", u"Under Review", u"Released"};
        for (int i = 0; i < 3; ++i) {
            RefPtr<WorkflowObjectState> s(new WorkflowObjectState(g));
            s->mvSetName(QString::fromUtf16(names[i]));
            // The states stand in a row at x = 40, 440 and 840 with their top at 140. Tests
            // calculate with these places: a drag of 60 down must leave "Under Review" at 200.
            s->mvSetPosition(40 + 400 * i, 140);
            g->mvAddObject(s);
            // User 2 gets all rights on states and transitions alike. Later tests rely on this
            // grant: they expect exactly one rights entry on a stored state, with user id 2.
            s->mvGrantAllRights(2, true);
            states.append(s);
        }
        // i = 0 gives "Submit for Review" from "Work in Progress" to "Under Review", i = 1 gives
        // "Approve" from there to "Released". "Under Review" is therefore an end of both, and
        // deleting it takes both transitions along.
        for (int i = 0; i < 2; ++i) {
            RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(g, states[i], states[i + 1]));
            t->mvSetName(i ? QStringLiteral("Approve") : QStringLiteral("Submit for Review"));
            g->mvAddObject(t);
            t->mvGrantAllRights(2, true);
        }
        // Has to happen before the save: a workflow without an initial state is refused with "No
        // initial state selected."
        states.front()->mvMakeInitialState();
        EXPECT_EQ(g->mhSaveToDatabase(name, vault, true, false), S_OK);
        // The id is read after the save, which gives the new workflow its number, and before the
        // graph is emptied.
        const int id = g->miGetWorkflowId();
        g->mvClear();
        return id;
    }
    // Replaces the fixture's root node with a new one, so that the tree reads the vault again. The
    // fixture holds one reference, given back on the next call or in TearDown(). Nodes that
    // child() returned from the earlier root should not be used after this call.
    WorkflowRootNode *makeRootNode()
    {
        if (root)
            root->mlRelease();
        root = new WorkflowRootNode(vault);
        root->mlAddRef();
        return root;
    }
    // Lists the texts of the direct children in tree order. mvGetChildren() hands out each child
    // with a reference of its own, so each is released once its text has been read.
    QStringList childTexts(AdminNode *node)
    {
        QList<AdminNode *> children;
        node->mvGetChildren(children);
        QStringList out;
        for (AdminNode *c : children) {
            out << c->moGetName(AdminNode::ntTreeText);
            c->mlRelease();
        }
        return out;
    }
    // Searches the current root's workflows by exact name. It needs an earlier makeRootNode(),
    // since root is used unchecked, and the node is borrowed, so callers don't release it. Null
    // when the name isn't there.
    WorkflowNode *child(const QString &name)
    {
        for (WorkflowNode *n : root->moChildren())
            if (n->moGetWorkflowName() == name)
                return n;
        return nullptr;
    }
    // The data layer's workflow procedures, reached past the tree and the editor. Tests use it to
    // prepare or check stored rows without going through the code they examine.
    SpWorkflow *area() { return vault->mpoGetSpMgr(0)->mpoGetSp<SpWorkflow>(); }

    // Answers are queued before the command that asks for them, because the command waits for its
    // answer before it returns. What was shown is recorded and can be read afterwards.
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = nullptr;
    WorkflowRootNode *root = nullptr;
    bool m_cleared = false;
};

TEST_F(Nodes, TheModuleGivesEveryVaultItsWorkflowsNode)
{
    newWorkflow(QStringLiteral("Loaded"));
    QList<AdminNode *> nodes;
    // SetUp() chose this module, so a single node is expected for the vault. The nodes come with a
    // reference each, which the loop at the end gives back.
    host->mvGetVaultNodes(vault, nodes);
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_EQ(nodes[0]->moGetClassID(), wfed::CLSID_WorkflowRootNode);
    EXPECT_EQ(nodes[0]->moGetName(AdminNode::ntTreeText), QStringLiteral("Workflows"));
    EXPECT_EQ(childTexts(nodes[0]), QStringList {QStringLiteral("Loaded")});
    for (AdminNode *n : nodes)
        n->mlRelease();
}

TEST_F(Nodes, EmptyVaultListsNothingAndExportIsDisabled)
{
    // Creating a workflow and deleting it at once looks pointless but empties the vault: the first
    // newWorkflow() of a test sweeps away what other tests left, and the delete removes the new
    // one.
    const int id = newWorkflow(QStringLiteral("Old"));
    ASSERT_EQ(area()->mhDeleteWorkflow(id, 2), S_OK);
    WorkflowRootNode *node = makeRootNode();
    EXPECT_FALSE(node->mbHasChildren());
    EXPECT_TRUE(childTexts(node).isEmpty());
    // The entry is found by its command number, not by its place in the menu or its text. Command
    // 1 is the export, as the export test shows with the result cmcExport.
    for (const WorkflowRootNode::MenuItem &item : node->moMenuItems()) {
        if (item.command == 1) {
            EXPECT_FALSE(item.enabled);
        }
    }
    // Only archived workflows: the Archived Workflows node alone.
    const int old = newWorkflow(QStringLiteral("Old"));
    ASSERT_EQ(area()->mhArchiveWorkflow(old, 2, true), S_OK);
    // The archiving went straight to the data layer, past the tree, so a new root is built to read
    // it.
    node = makeRootNode();
    EXPECT_TRUE(node->mbHasChildren());
    EXPECT_EQ(childTexts(node), QStringList {QStringLiteral("Archived Workflows")});
    EXPECT_EQ(childTexts(node->mpoGetArchivedNode()), QStringList {QStringLiteral("Old")});
}

TEST_F(Nodes, DeleteAndArchiveWriteHistoryAndMoveTheNode)
{
    newWorkflow(QStringLiteral("Keep"));
    newWorkflow(QStringLiteral("Drop"));
    WorkflowRootNode *node = makeRootNode();
    // The workflows are expected in the order in which they were created; by name "Drop" would
    // come first.
    ASSERT_EQ(childTexts(node), (QStringList {QStringLiteral("Keep"), QStringLiteral("Drop")}));
    prompter->pushAnswer(IDYES);
    // Command 5 archives. The workflow moves from its place to the "Archived Workflows" node, so
    // the parent has to be refreshed. The same root must show the change without being built
    // again.
    EXPECT_EQ(child(QStringLiteral("Keep"))->meOnCommand(nullptr, 5, nullptr), AdminNode::cmcRefreshParent);
    EXPECT_EQ(childTexts(node), (QStringList {QStringLiteral("Drop"), QStringLiteral("Archived Workflows")}));
    prompter->pushAnswer(IDYES);
    // Command 4 deletes. The result differs from the archiving because this node is gone for good,
    // while the rest of the parent stays as it was.
    EXPECT_EQ(child(QStringLiteral("Drop"))->meOnCommand(nullptr, 4, nullptr), AdminNode::cmcDeleted);
    EXPECT_EQ(childTexts(node), QStringList {QStringLiteral("Archived Workflows")});
    // A "No" changes nothing.
    WorkflowNode *kept = node->mpoGetArchivedNode()->moChildren().front();
    // Refusing is tried on the archived "Keep", so the question is asked for archived workflows as
    // well. cmcNone tells the shell that there is nothing to update.
    prompter->pushAnswer(IDNO);
    EXPECT_EQ(kept->meOnCommand(nullptr, 4, nullptr), AdminNode::cmcNone);
    // The call allocates one array for all entries and reports its length in count. The caller
    // frees the array with CoTaskMemFree().
    ChroniclexItem *items = nullptr;
    long count = 0;
    ASSERT_EQ(area()->mhGetWorkflowHistory(items, count), S_OK);
    QList<int> kinds;
    for (long i = 0; i < count; ++i)
        kinds << items[i].mlKind;
    CoTaskMemFree(items);
    // The tests share the vault's database, so the history may hold entries of other tests. The
    // checks therefore look for the kinds anywhere in the list instead of expecting a number of
    // entries.
    EXPECT_TRUE(kinds.contains(2));
    EXPECT_TRUE(kinds.contains(3));
    // The deleted workflow's rows are gone.
    Lst<SpWorkflowState *> states;
    Lst<SpWorkflowInfo *> workflows;
    ASSERT_EQ(area()->mhGetWorkflows(workflows), S_OK);
    EXPECT_EQ(workflows.GetCount(), 1u);
    for (SpWorkflowInfo *w : workflows)
        delete w;
}

TEST_F(Nodes, HistoryShowsTheWorkflowChangesInTheHistoryLibrary)
{
    // The history library beside the programs of the build.
    hs::test::putProductValue(HKEY_LOCAL_MACHINE, QString(), QStringLiteral("Location"), REG_SZ,
                              hs::toUtf16Le(QStringLiteral(HS_BIN_DIR), true));
    const int id = newWorkflow(QStringLiteral("Tracked"));
    ASSERT_EQ(area()->mhArchiveWorkflow(id, 2, true), S_OK);
    // Stays -1 when the dialog has no tree named "history", so the check for at least two rows
    // fails in that case too.
    int rows = -1;
    QString title;
    // The callback runs while the dialog is open. Title and row count are copied out there because
    // the dialog can't be relied on once meOnCommand() has returned.
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &dialog) {
        title = dialog.windowTitle();
        if (auto *tree = dialog.findChild<QTreeWidget *>(QStringLiteral("history")))
            rows = tree->topLevelItemCount();
    });
    WorkflowRootNode *node = makeRootNode();
    EXPECT_EQ(node->meOnCommand(nullptr, 2, nullptr), AdminNode::cmcNone);
    EXPECT_EQ(title, QStringLiteral("Workflow History"));
    EXPECT_GE(rows, 2); // created and archived at least
}

TEST_F(Nodes, OpeningTwiceFindsTheSameNodeAndDeleteFindsTheEditor)
{
    newWorkflow(QStringLiteral("Release Process"));
    makeRootNode();
    WorkflowNode *node = child(QStringLiteral("Release Process"));
    ASSERT_TRUE(node);
    // Each call makes a new node with a reference for the caller. Two openings of one workflow are
    // thus different objects, and the shell has to recognise them with mbIsSameNode() instead of
    // comparing pointers.
    AdminNode *first = node->mpoGetViewNode();
    AdminNode *second = node->mpoGetViewNode();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->mbIsSameNode(second));
    EXPECT_TRUE(first->mbIsSameNode(node)); // the shell closes this editor when the node is deleted
    // The full name is built from the vault's name, here "Demo", and the workflow's name. The
    // shell's document shows it as its title, so a rename has to bring it up to date.
    EXPECT_EQ(first->moGetName(AdminNode::ntFullName), QStringLiteral("Workflow - Demo : Release Process"));
    second->mlRelease();
    first->mlRelease();
}

TEST_F(Nodes, ToolbarAndNewWorkflowLinkState)
{
    const int id = newWorkflow(QStringLiteral("Main"));
    newWorkflow(QStringLiteral("Other"));
    // With false the call takes a workflow out of the archive. "Main" isn't archived, and the call
    // must answer S_OK all the same.
    ASSERT_EQ(area()->mhArchiveWorkflow(id + 0, 2, false), S_OK);
    makeRootNode();
    WorkflowDocNode *doc = child(QStringLiteral("Main"))->mpoLoadDocNode();
    ASSERT_TRUE(doc);
    // The other workflow archived: no link target.
    const int other = child(QStringLiteral("Other"))->miGetWorkflowId();
    ASSERT_EQ(area()->mhArchiveWorkflow(other, 2, true), S_OK);
    // The archiving went past the graph, so the graph's list of other workflows is requested again
    // before the button's state is asked. The same is done after the archiving is taken back.
    doc->mpoGetGraph()->mpoGetDatabase()->mpoGetWorkflows(doc->mpoGetGraph()->miGetWorkflowId(), true);
    EXPECT_EQ(doc->miGetToolbarCmdState(3, nullptr), 0);
    ASSERT_EQ(area()->mhArchiveWorkflow(other, 2, false), S_OK);
    doc->mpoGetGraph()->mpoGetDatabase()->mpoGetWorkflows(doc->mpoGetGraph()->miGetWorkflowId(), true);
    // "Other" can be a link target again, so the button's state changes from 0 to 1. A workflow's
    // own entry doesn't count: with "Main" alone the state was 0.
    EXPECT_EQ(doc->miGetToolbarCmdState(3, nullptr), 1);
    // The icon width is a setting outside the document, so it is put back to 0 as soon as the
    // strip has been made. Otherwise later tests would get their toolbar for width 30.
    wfed::setSmallIconWidth(30);
    ToolbarDesc desc;
    const QPixmap strip = doc->mhGetToolbar(desc);
    wfed::setSmallIconWidth(0);
    EXPECT_EQ(strip.height(), 28);
    EXPECT_EQ(wfed::toolbarStripFor(30).bitmapId, 1137);
    // The number of commands depends on whether the graph may use the database. The loop below
    // looks at eight pictures in either case.
    EXPECT_EQ(desc.commands.size(), doc->mpoGetGraph()->mbCanUseDatabase() ? 8 : 7);
    // Every button has a picture, also where the desktop has no icon theme.
    const QImage pictures = strip.toImage();
    // The pictures stand side by side in squares of 28 pixels, so button 2 covers x from 56 to 83.
    // One pixel that isn't fully transparent is enough, and both inner loops stop there.
    for (int button = 0; button < 8; ++button) {
        bool painted = false;
        for (int y = 0; y < 28 && !painted; ++y)
            for (int x = button * 28; x < button * 28 + 28 && !painted; ++x)
                painted = qAlpha(pictures.pixel(x, y)) != 0;
        EXPECT_TRUE(painted) << "button " << button + 1;
    }
    doc->mlRelease();
}

TEST_F(Nodes, EditorShowsTheWorkflowAndKeepsAMovedState)
{
    newWorkflow(QStringLiteral("Release Process"));
    makeRootNode();
    WorkflowDocNode *doc = child(QStringLiteral("Release Process"))->mpoLoadDocNode();
    ASSERT_TRUE(doc);
    QWidget frame;
    frame.resize(1280, 500);
    QObject shellDoc;
    QWidget *window = doc->mhCreateWindow(frame, 1280, 500, shellDoc);
    ASSERT_TRUE(window);
    auto *view = static_cast<WorkflowEditor *>(window);
    // The canvas draws itself into an image of the given part, so the frame never needs to be
    // shown.
    const QImage shot = view->moRender(QRect(0, 0, 1280, 500));
    QDir().mkpath(QStringLiteral(HS_SCREENSHOT_DIR));
    EXPECT_TRUE(shot.save(QStringLiteral(HS_SCREENSHOT_DIR "/workflow-editor.png")));
    // Drag the middle state 60 units down by its icon area and save.
    WorkflowObjectState *review = nullptr;
    for (const RefPtr<WorkflowObject> &o : doc->mpoGetGraph()->moGetObjects())
        if (o->meGetType() == WfType_State && o->moGetName() == QStringLiteral("Under Review"))
            review = static_cast<WorkflowObjectState *>(o.get());
    ASSERT_TRUE(review);
    // For the state at (440, 140) this is (460, 170). Document coordinates are passed on as client
    // coordinates, which is right only while the zoom is 1 and the canvas isn't scrolled.
    const QPoint at(review->mpoGetRect().left + 20, review->mpoGetRect().top + 30);
    view->mvLeftDown(at, {});
    view->mvMouseMove(at + QPoint(0, 60), Qt::LeftButton);
    view->tick();
    view->mvLeftUp(at + QPoint(0, 60), {});
    // The editor reports unsaved changes to the shell through this property of the shell's
    // document. The drag must set it and a successful save must clear it.
    EXPECT_TRUE(shellDoc.property("modified").toBool());
    // The saving replaces the graph's objects: the place is read before.
    const int top = review->mpoGetRect().top;
    EXPECT_TRUE(view->mbSaveWorkflow());
    EXPECT_FALSE(shellDoc.property("modified").toBool());
    doc->mlRelease();
    // A second load from the same tree node reads the vault again, so the comparison below is made
    // with the stored place and not with the graph that was edited.
    WorkflowDocNode *again = child(QStringLiteral("Release Process"))->mpoLoadDocNode();
    ASSERT_TRUE(again);
    for (const RefPtr<WorkflowObject> &o : again->mpoGetGraph()->moGetObjects()) {
        if (o->meGetType() == WfType_State && o->moGetName() == QStringLiteral("Under Review")) {
            EXPECT_EQ(o->mpoGetRect().top, top);
        }
    }
    // Ties the place to a fixed number: 140 from newWorkflow() plus 60 from the drag. The loop
    // above only shows that the stored value equals the one in memory.
    EXPECT_EQ(top, 200);
    again->mlRelease();
}

TEST_F(Nodes, NewWorkflowSavesWithItsInitialStateAndReopens)
{
    newWorkflow(QStringLiteral("Release Process"));
    makeRootNode();
    ASSERT_TRUE(root->moMenuItems().front().enabled);
    // Runs inside the command below, while its dialog is open. Control 1000 holds the name and
    // 1012 the description, and both are read back from the vault at the end. The cast relies on
    // command 3 opening a WorkflowPropDlg and nothing else.
    prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &d) {
        auto &dialog = static_cast<WorkflowPropDlg &>(d);
        EXPECT_EQ(findControlAs<QLineEdit>(&dialog, 1000)->text(), QStringLiteral("New Workflow"));
        findControlAs<QLineEdit>(&dialog, 1000)->setText(QStringLiteral("Change Orders"));
        findControlAs<QLineEdit>(&dialog, 1012)->setText(QStringLiteral("Orders of change"));
        dialog.resize(560, 420);
        saveShot(&dialog, QStringLiteral("workflow-properties-dialog.png"));
        dialog.accept();
    });
    AdminNode *created = nullptr;
    // The new node is handed over with a reference, which the test releases right after checking
    // it. The tree itself is updated separately: cmcReload has the children read again, and the
    // new workflow is then the last of them.
    EXPECT_EQ(root->meOnCommand(nullptr, 3, &created), AdminNode::cmcReload);
    ASSERT_TRUE(created);
    created->mlRelease();
    EXPECT_EQ(root->moChildren().back()->moGetWorkflowName(), QStringLiteral("Change Orders"));
    // Read again from the vault: one state, the initial one, with every
    // right of the administrator.
    makeRootNode();
    WorkflowDocNode *doc = child(QStringLiteral("Change Orders"))->mpoLoadDocNode();
    ASSERT_TRUE(doc);
    WorkflowGraph *g = doc->mpoGetGraph();
    EXPECT_EQ(g->moGetDescription(), QStringLiteral("Orders of change"));
    ASSERT_EQ(g->mlCountObjects(WfType_State), 1);
    WorkflowObjectState *initiated = stateNamed(g, QStringLiteral("Initiated"));
    ASSERT_TRUE(initiated);
    // The new workflow can be saved at once because its single state is already the initial one.
    EXPECT_TRUE(initiated->mbIsInitialState());
    EXPECT_EQ(initiated->mpoGetRect().left, 20);
    EXPECT_EQ(initiated->mpoGetRect().top, 20);
    ASSERT_EQ(initiated->moGetRights().size(), 1u);
    EXPECT_EQ(initiated->moGetRights().front()->miGetUserId(), 2);
    doc->mlRelease();
}

TEST_F(Nodes, WorkflowNamesAreCheckedAgainstTheOtherWorkflows)
{
    newWorkflow(QStringLiteral("Release Process"));
    newWorkflow(QStringLiteral("New Workflow"));
    makeRootNode();
    WorkflowDocNode *doc = child(QStringLiteral("Release Process"))->mpoLoadDocNode();
    ASSERT_TRUE(doc);
    // The dialog is built but never shown; the name check is called directly, as accepting the
    // dialog would need a whole run for each name.
    WorkflowPropDlg dialog(doc->mpoGetGraph(), nullptr);
    // Every refusal puts up a message, so one answer is queued ahead of each call that is expected
    // to fail. The accepted names queue none.
    prompter->pushAnswer(IDOK);
    // Names are compared without regard to case: "new workflow" collides with "New Workflow". The
    // message repeats the spelling that was typed, not the stored one.
    EXPECT_FALSE(dialog.mbValidateName(QStringLiteral("new workflow")));
    EXPECT_TRUE(
        messages(*prompter).back().contains(QStringLiteral("There is already a workflow named 'new workflow'")));
    EXPECT_TRUE(dialog.mbValidateName(QStringLiteral("RELEASE PROCESS"))); // its own name
    // The longest name allowed has 255 characters. 255 passes here and 256 is refused below, with
    // a message that names the limit.
    EXPECT_TRUE(dialog.mbValidateName(QString(255, QLatin1Char('n'))));
    prompter->pushAnswer(IDOK);
    EXPECT_FALSE(dialog.mbValidateName(QString(256, QLatin1Char('n'))));
    EXPECT_TRUE(messages(*prompter).back().contains(QStringLiteral("255")));
    // A new workflow's proposal skips the taken name.
    RefPtr<WorkflowGraph> fresh(new WorkflowGraph(vault));
    WorkflowPropDlg proposal(fresh.get(), nullptr);
    // The number is added only when the plain name is taken, and counting starts at 2. A graph
    // that was never saved has no name of its own to be excused, so the stored "New Workflow"
    // counts as taken.
    EXPECT_EQ(proposal.moGetName(), QStringLiteral("New Workflow (2)"));
    doc->mlRelease();
}

TEST_F(Nodes, PropertiesRenameTheWorkflowAndItsOpenEditor)
{
    newWorkflow(QStringLiteral("Release Process"));
    makeRootNode();
    WorkflowNode *node = child(QStringLiteral("Release Process"));
    WorkflowDocNode *doc = node->mpoLoadDocNode();
    ASSERT_TRUE(doc);
    OpenEditor editor(doc);
    // The shell's document carries the title the node gave it.
    editor.shellDoc.setProperty("title", doc->moGetName(AdminNode::ntFullName));
    // The dialog also gives the workflow a condition of its own.
    TransCond added;
    // A failed ASSERT leaves only this callback, which has to return nothing for that to compile.
    // The dialog is then never accepted here, and the checks after the command report the missing
    // change.
    prompter->pushModalAnswer(QDialog::Accepted, [&added](QDialog &d) {
        findControlAs<QLineEdit>(&d, 1000)->setText(QStringLiteral("Release Flow"));
        findControlAs<QLineEdit>(&d, 1012)->setText(QStringLiteral("Flow of releases"));
        auto &dialog = static_cast<WorkflowPropDlg &>(d);
        ASSERT_EQ(dialog.mpoConditions()->mpoTree()->topLevelItemCount(), 0);
        ASSERT_TRUE(dialog.mpoConditions()->mpoAddCondition());
        std::vector<TransCond> shown;
        // Copies the page's conditions out, so that the kind and variable of the added one can be
        // compared with what the vault holds at the end, when this dialog is long gone.
        dialog.mpoConditions()->mvSaveConditions(shown);
        ASSERT_EQ(shown.size(), 1u);
        added = shown.front();
        dialog.accept();
    });
    EXPECT_EQ(node->meOnCommand(nullptr, 3, nullptr), AdminNode::cmcRefreshParent);
    EXPECT_EQ(node->moGetWorkflowName(), QStringLiteral("Release Flow"));
    // The command ran on the tree node, yet the graph of the open editor has to take over the new
    // name without being loaded again. A stale name would be written back by the editor's next
    // save.
    EXPECT_EQ(doc->mpoGetGraph()->moGetName(), QStringLiteral("Release Flow"));
    EXPECT_EQ(editor.shellDoc.property("title").toString(), QStringLiteral("Workflow - Demo : Release Flow"));
    // The editor that was open saves an edit of its own: the description
    // given in the properties stays, and the save asks nothing (the editor
    // took over what the properties saved).
    WorkflowObjectState *review = stateNamed(doc->mpoGetGraph(), QStringLiteral("Under Review"));
    ASSERT_TRUE(review);
    const QPoint at(review->mpoGetRect().left + 20, review->mpoGetRect().top + 30);
    editor.view->mvLeftDown(at, {});
    editor.view->mvMouseMove(at + QPoint(0, 40), Qt::LeftButton);
    editor.view->tick();
    editor.view->mvLeftUp(at + QPoint(0, 40), {});
    // Only messages of the save itself may count in the check that follows, so what the dialog and
    // the drag recorded is dropped first.
    prompter->clearRecords();
    EXPECT_EQ(doc->meOnStdCmd(AdminNode::scSave, editor.view), AdminNode::cmcNone);
    EXPECT_TRUE(prompter->records().isEmpty()) << prompter->records().value(0).text.toStdString();
    makeRootNode();
    EXPECT_TRUE(child(QStringLiteral("Release Flow")));
    EXPECT_FALSE(child(QStringLiteral("Release Process")));
    doc->mlRelease();
    // Loaded straight by name into a graph of its own, apart from the tree and from the editor's
    // graph. What it holds can only come from the vault.
    RefPtr<WorkflowGraph> stored(new WorkflowGraph(vault));
    ASSERT_EQ(stored->mhLoad(QStringLiteral("Release Flow"), vault), S_OK);
    EXPECT_EQ(stored->moGetDescription(), QStringLiteral("Flow of releases"));
    ASSERT_EQ(stored->moGetWorkflowConditions().size(), 1u);
    auto *cond = static_cast<WorkflowObjectTransCond *>(stored->moGetWorkflowConditions().front().get());
    EXPECT_EQ(cond->miGetArgumentType(), int(added.mlKind));
    EXPECT_EQ(cond->moGetVariable(), QString(added.mo1));
    // The properties page is filled from the loaded graph, which shows that the condition is not
    // just stored but offered for editing again.
    WorkflowPropDlg reopened(stored.get(), nullptr);
    EXPECT_EQ(reopened.mpoConditions()->mpoTree()->topLevelItemCount(), 1);
    stored->mvClear();
}

TEST_F(Nodes, NewStateFromTheToolbarIsNamedGivenAnIconMadeInitialAndSaved)
{
    newWorkflow(QStringLiteral("Release Process"));
    // Two revision numbers of the vault (an earlier run of the binary may
    // have added them already).
    SpRevGen *rev = vault->mpoGetSpMgr(0)->mpoGetSp<SpRevGen>();
    SpRevGen::RevGenerator step;
    step.moName = QStringLiteral("Placed step");
    // The insert is refused when the step is already there from an earlier run, and then the
    // numbers are there too, so both are skipped together.
    if (SUCCEEDED(rev->mhInsertRevGenerator(2, step, false))) {
        for (const char16_t *name : {u"Placed revision", u"Placed revision B"}) {
            SpRevGen::RevisionNumber number;
            number.moName = QString::fromUtf16(name);
            // The insert above fills in step.mlID, so the format can only be built afterwards.
            // arg() replaces %1 and keeps the percent sign before it: an id of 5 gives "%5n".
            number.moFormat = QStringLiteral("%%1n").arg(step.mlID);
            EXPECT_EQ(rev->mhInsertRevisionNumber(2, number, false), S_OK);
        }
    }
    makeRootNode();
    WorkflowDocNode *doc = child(QStringLiteral("Release Process"))->mpoLoadDocNode();
    ASSERT_TRUE(doc);
    OpenEditor editor(doc);
    // Queued before the command because the command itself waits for the user to pick a place. A
    // click sent after the call would come too late. The state's left edge lands on the click, at
    // x = 200.
    clickLater(editor.view, QPoint(200, 400));
    doc->mvOnToolbarCmd(nullptr, 1);
    auto *state = static_cast<WorkflowObjectState *>(newestOf(doc->mpoGetGraph(), WfType_State));
    ASSERT_TRUE(state);
    // Negative because the state isn't saved yet. newestOf() depends on this, and the save below
    // must turn it into a positive id.
    ASSERT_LT(state->miGetId(), 0);
    // The placed state offers every revision number the graph read from the
    // vault, and its revision-numbers page lists them after "none".
    QStringList numbers;
    // The names are collected in the graph's order, and the lists compared with them must agree in
    // order as well as in content.
    for (const RefPtr<WorkflowObject> &o : doc->mpoGetGraph()->moGetObjects())
        if (o->meGetType() == WfType_RevNumber)
            numbers << o->moGetName();
    ASSERT_FALSE(numbers.isEmpty());
    QStringList offered;
    for (const auto &n : state->moGetRevNumbers())
        offered << n->moGetName();
    EXPECT_EQ(offered, numbers);
    // Placing the state has already opened its properties; this only looks up that dialog.
    StatePropDlg *dialog = StatePropDlg::mpoOpenDialog(state);
    ASSERT_TRUE(dialog);
    // An empty text picks nothing: the menu is opened, read and closed, so the state keeps no
    // revision number from this step.
    QStringList listed = wfedtest::chooseRevNumber(dialog->mpoRevNumbersPage(), QString());
    ASSERT_FALSE(listed.isEmpty());
    // Takes the entry for "none" off the list so that the rest can be compared with the numbers
    // directly. takeFirst() needs a list that isn't empty, which was asserted just before.
    EXPECT_EQ(listed.takeFirst(), QStringLiteral("<Do not use a revision number>"));
    EXPECT_EQ(listed, numbers);
    findControlAs<QLineEdit>(dialog, 1000)->setText(QStringLiteral("Obsolete"));
    findControlAs<QCheckBox>(dialog, 1063)->setChecked(true);
    QString shown;
    prompter->pushModalAnswer(QDialog::Accepted, [&shown](QDialog &d) {
        auto &chooser = static_cast<SelectStatusIconDlg &>(d);
        // Row 3 is the fourth icon, so at least four have to be there. Its tooltip is kept because
        // it is the name under which the state stores the icon.
        ASSERT_GT(chooser.mpoIconView()->count(), 3);
        chooser.mpoIconView()->setCurrentRow(3);
        shown = chooser.mpoIconView()->item(3)->toolTip();
        saveShot(&chooser, QStringLiteral("workflow-select-icon-dialog.png"));
        chooser.accept();
    });
    // Opens the icon chooser modally and returns when the callback above has accepted it. The
    // state has the icon at once, before its own dialog is confirmed.
    dialog->mvChooseIcon();
    EXPECT_EQ(state->moGetIconName(), shown);
    saveShot(dialog, QStringLiteral("workflow-state-dialog.png"));
    dialog->accept();
    EXPECT_EQ(doc->meOnStdCmd(AdminNode::scSave, nullptr), AdminNode::cmcNone);
    EXPECT_FALSE(doc->mpoGetGraph()->mbIsModified());
    doc->mlRelease();

    WorkflowDocNode *again = child(QStringLiteral("Release Process"))->mpoLoadDocNode();
    ASSERT_TRUE(again);
    WorkflowObjectState *saved = stateNamed(again->mpoGetGraph(), QStringLiteral("Obsolete"));
    ASSERT_TRUE(saved);
    EXPECT_GT(saved->miGetId(), 0);
    EXPECT_EQ(saved->moGetIconName(), shown);
    // Loaded again, the state offers the vault's revision numbers as well.
    QStringList reloaded;
    for (const auto &n : saved->moGetRevNumbers())
        reloaded << n->moGetName();
    EXPECT_EQ(reloaded, numbers);
    EXPECT_TRUE(saved->mbIsInitialState());
    EXPECT_EQ(saved->mpoGetRect().left, 200);
    // A workflow has one initial state. Ticking the box on the new state must therefore have taken
    // the mark from the first one.
    EXPECT_FALSE(stateNamed(again->mpoGetGraph(), QStringLiteral("Work in Progress"))->mbIsInitialState());
    again->mlRelease();
}

TEST_F(Nodes, AFailedSaveKeepsTheWindowOpenAndNamesTheWorkflowAndTheCause)
{
    newWorkflow(QStringLiteral("Release Process"));
    newWorkflow(QStringLiteral("Other"));
    makeRootNode();
    WorkflowDocNode *doc = child(QStringLiteral("Release Process"))->mpoLoadDocNode();
    ASSERT_TRUE(doc);
    OpenEditor editor(doc);
    // The data layer refuses the name of another workflow.
    editor.view->mvRenameWorkflow(QStringLiteral("Other"), QString());
    // Marks the graph as changed by hand so that there is something to save.
    doc->mpoGetGraph()->mvSetModified(true);
    prompter->pushAnswer(IDOK);
    // cmcSaveFailed is what keeps the shell from closing the window. The graph stays marked as
    // modified, so the user can correct the cause and save again.
    EXPECT_EQ(doc->meOnStdCmd(AdminNode::scSave, nullptr), AdminNode::cmcSaveFailed);
    EXPECT_EQ(messages(*prompter).back(),
              QStringLiteral("Failed to save the workflow 'Other' to the database.\nCause: ")
                  + wfed::errorText(E_VONK_NAME_ALREADY_EXISTS));
    EXPECT_TRUE(doc->mpoGetGraph()->mbIsModified());
    // A save refused with its own message (no initial state) keeps it open too.
    editor.view->mvRenameWorkflow(QStringLiteral("Release Process"), QString());
    // No state of this graph has the id 1, so the save finds no initial state and stops with a
    // message of its own instead of an error from the data layer.
    doc->mpoGetGraph()->mvSetInitialStateId(1);
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(doc->meOnStdCmd(AdminNode::scSave, nullptr), AdminNode::cmcSaveFailed);
    EXPECT_TRUE(messages(*prompter).back().contains(QStringLiteral("No initial state selected.")));
    doc->mlRelease();
}

TEST_F(Nodes, AWorkflowWithAStoredConditionOpensEditableAndKeepsIt)
{
    newWorkflow(QStringLiteral("With condition"));
    makeRootNode();
    WorkflowDocNode *first = child(QStringLiteral("With condition"))->mpoLoadDocNode();
    ASSERT_TRUE(first);
    long transition = 0;
    // Keeps the old value for other objects, so the id of the last transition in the list remains.
    // Which of the two it is doesn't matter here.
    for (const RefPtr<WorkflowObject> &o : first->mpoGetGraph()->moGetObjects())
        transition = o->meGetType() == WfType_Transition ? o->miGetId() : transition;
    first->mlRelease();
    // The condition is written straight into the vault's database, after the first load was
    // released. The editor can therefore know it only from the second load.
    querion::VaultSeeder seed;
    ASSERT_EQ(seed.open(QStringLiteral("localhost"), QStringLiteral("DemoDb")), S_OK);
    long condition = 0;
    ASSERT_EQ(seed.addTransitionCondition(transition, 7, QStringLiteral("Appr%"), 108, condition), S_OK);
    WorkflowDocNode *doc = child(QStringLiteral("With condition"))->mpoLoadDocNode();
    ASSERT_TRUE(doc);
    OpenEditor editor(doc);
    // Nothing is said: the workflow is editable and the condition hangs on
    // its transition.
    EXPECT_TRUE(messages(*prompter).isEmpty());
    // A graph that can't be edited would also show in the title, which ends in "(read-only)" then.
    // Both are checked because the user sees only the title.
    EXPECT_FALSE(doc->mpoGetGraph()->mbIsReadOnly());
    EXPECT_FALSE(doc->moGetName(AdminNode::ntFullName).endsWith(QStringLiteral("(read-only)")));
    WorkflowObjectState *review = stateNamed(doc->mpoGetGraph(), QStringLiteral("Under Review"));
    const QPoint at(review->mpoGetRect().left + 20, review->mpoGetRect().top + 30);
    editor.view->mvLeftDown(at, {});
    editor.view->mvMouseMove(at + QPoint(0, 60), Qt::LeftButton);
    editor.view->tick();
    editor.view->mvLeftUp(at + QPoint(0, 60), {});
    EXPECT_TRUE(doc->mbIsStdCmdEnabled(AdminNode::scSave));
    EXPECT_EQ(doc->meOnStdCmd(AdminNode::scSave, nullptr), AdminNode::cmcNone);
    doc->mlRelease();
    WorkflowDocNode *again = child(QStringLiteral("With condition"))->mpoLoadDocNode();
    ASSERT_TRUE(again);
    int conditions = 0;
    // The comparison counts as 1 or 0. Comparing the id as well shows that the save kept the very
    // row that was there: a condition written anew would carry another id.
    for (const RefPtr<WorkflowObject> &o : again->mpoGetGraph()->moGetObjects())
        conditions += o->meGetType() == WfType_TransCond && o->miGetId() == int(condition);
    EXPECT_EQ(conditions, 1);
    again->mlRelease();
}

TEST_F(Nodes, AWorkflowLinkIsPlacedPointedAtAnotherWorkflowSavedAndDrawn)
{
    newWorkflow(QStringLiteral("Main"));
    newWorkflow(QStringLiteral("Other"));
    makeRootNode();
    WorkflowDocNode *doc = child(QStringLiteral("Main"))->mpoLoadDocNode();
    ASSERT_TRUE(doc);
    {
        // The inner block ends the editor before the node is released, so the workflow is read
        // back with no editor of the first load still open.
        OpenEditor editor(doc);
        ASSERT_EQ(doc->miGetToolbarCmdState(3, nullptr), 1);
        clickLater(editor.view, QPoint(300, 400));
        doc->mvOnToolbarCmd(nullptr, 3);
        auto *link = static_cast<WorkflowObjectLink *>(newestOf(doc->mpoGetGraph(), WfType_Link));
        ASSERT_TRUE(link);
        LinkPropDlg *dialog = LinkPropDlg::mpoOpenDialog(link);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(LinkPropDlg::mvShow(link, editor.view), dialog); // a second request focuses it
        // Only "Other" is offered, because a workflow isn't a target for its own links. Its three
        // states fill the second list without anything being chosen first.
        ASSERT_EQ(dialog->mpoWorkflows()->count(), 1);
        EXPECT_EQ(dialog->mpoWorkflows()->currentText(), QStringLiteral("Other"));
        ASSERT_EQ(dialog->mpoStates()->count(), 3);
        // findText() answers -1 for an unknown text, which would leave no state selected. The
        // state name checked after accept() would show that.
        dialog->mpoStates()->setCurrentIndex(dialog->mpoStates()->findText(QStringLiteral("Released")));
        saveShot(dialog, QStringLiteral("workflow-link-dialog.png"));
        dialog->accept();
        EXPECT_EQ(link->moGetWorkflowName(), QStringLiteral("Other"));
        EXPECT_EQ(link->moGetStateName(), QStringLiteral("Released"));
        // A link that can be shown has a drawing, while a disabled one, as in a workflow opened
        // from an export file, has none.
        EXPECT_TRUE(link->moGetDrawing());
        // A second link cancelled before it was confirmed goes again.
        clickLater(editor.view, QPoint(700, 400));
        doc->mvOnToolbarCmd(nullptr, 3);
        auto *cancelled = static_cast<WorkflowObjectLink *>(newestOf(doc->mpoGetGraph(), WfType_Link));
        ASSERT_NE(cancelled, link);
        // Cancelling the first dialog of a new link removes the link itself, because it never got
        // a target. The confirmed link stays, so the count is 1.
        LinkPropDlg::mpoOpenDialog(cancelled)->reject();
        EXPECT_EQ(doc->mpoGetGraph()->mlCountObjects(WfType_Link), 1);
        EXPECT_EQ(doc->meOnStdCmd(AdminNode::scSave, nullptr), AdminNode::cmcNone);
        const QImage shot = editor.view->moRender(QRect(0, 0, 1280, 600));
        EXPECT_TRUE(shot.save(QStringLiteral(HS_SCREENSHOT_DIR "/workflow-editor-link.png")));
    }
    doc->mlRelease();
    WorkflowDocNode *again = child(QStringLiteral("Main"))->mpoLoadDocNode();
    ASSERT_TRUE(again);
    OpenEditor editor(again);
    // After loading, the ids are positive and there is one link, so newestOf() simply finds it.
    auto *saved = static_cast<WorkflowObjectLink *>(newestOf(again->mpoGetGraph(), WfType_Link));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->moGetWorkflowName(), QStringLiteral("Other"));
    EXPECT_EQ(saved->moGetStateName(), QStringLiteral("Released"));
    EXPECT_TRUE(saved->moGetDrawing());
    again->mlRelease();
}

// "Submit for Review" copied alone and pasted onto the state "Under Review"
// and a workflow link: its label gets a place of its own between its new
// ends, and its properties open without an error, titled with its ends.
TEST_F(Nodes, ATransitionPastedOntoALinkHasALabelOfItsOwnAndItsPropertiesNameTheLink)
{
    newWorkflow(QStringLiteral("Main"));
    newWorkflow(QStringLiteral("Other"));
    makeRootNode();
    WorkflowDocNode *doc = child(QStringLiteral("Main"))->mpoLoadDocNode();
    ASSERT_TRUE(doc);
    {
        OpenEditor editor(doc);
        WorkflowEditor *view = editor.view;
        WorkflowGraph *graph = doc->mpoGetGraph();
        // Places the link below "Under Review", whose left edge is also at 440, so that the pasted
        // transition runs downwards, away from the label of the copied one.
        clickLater(view, QPoint(440, 400));
        doc->mvOnToolbarCmd(nullptr, 3);
        auto *link = static_cast<WorkflowObjectLink *>(newestOf(graph, WfType_Link));
        ASSERT_TRUE(link);
        LinkPropDlg *dialog = LinkPropDlg::mpoOpenDialog(link);
        ASSERT_TRUE(dialog);
        dialog->mpoStates()->setCurrentIndex(dialog->mpoStates()->findText(QStringLiteral("Released")));
        dialog->accept();
        WorkflowObjectTransition *original = nullptr;
        for (const RefPtr<WorkflowObject> &o : graph->moGetObjects())
            if (o->meGetType() == WfType_Transition && o->moGetName() == QStringLiteral("Submit for Review"))
                original = static_cast<WorkflowObjectTransition *>(o.get());
        ASSERT_TRUE(original);
        const QPoint originalName = wfedtest::namePoint(view, original);
        // namePoint() answers (-1, -1) when no point of the rectangle hits the name. A click there
        // would select nothing and the copy would fail for a misleading reason.
        ASSERT_GE(originalName.x(), 0);
        view->mvLeftDown(originalName, {});
        // The click on the name selects the transition alone, and the copy takes just the
        // selection. Without its states in the copy, the paste has to ask for both ends.
        view->mvLeftUp(originalName, {});
        EXPECT_EQ(doc->meOnStdCmd(AdminNode::scCopy, nullptr), AdminNode::cmcNone);
        // The paste asks for the source, then the destination.
        const auto body = [view](WorkflowObject *o) {
            // A point in the lower left part of the object, clear of its name. Left 440 and bottom
            // 485 give (460, 475) on an unscrolled canvas. The zoom is not included, so this holds
            // at zoom 1.
            return QPoint(o->mpoGetRect().left + 20, o->mpoGetRect().bottom - 10) - view->moScrollPos();
        };
        WorkflowObjectState *review = stateNamed(graph, QStringLiteral("Under Review"));
        ASSERT_TRUE(review);
        // The paste waits twice, once for each end. The click on the link is queued only after the
        // one on the state has been handled, so each click answers its own question.
        QTimer::singleShot(0, view, [view, review, link, body] {
            view->mvLeftDown(body(review), {});
            view->mvLeftUp(body(review), {});
            clickLater(view, body(link));
        });
        doc->meOnStdCmd(AdminNode::scPaste, nullptr);
        auto *pasted = static_cast<WorkflowObjectTransition *>(newestOf(graph, WfType_Transition));
        ASSERT_TRUE(pasted);
        ASSERT_NE(pasted, original);
        ASSERT_EQ(pasted->mpoGetSource(), review);
        ASSERT_EQ(pasted->mpoGetDestination(), link);
        // Copies of the rectangles, since further work on the canvas may move the labels.
        const hs::Rect o = original->mpoGetRect(), p = pasted->mpoGetRect();
        // Two rectangles overlap when they do so on both axes. Touching edges don't count: one
        // ending at x = 100 and another starting there are still apart.
        const bool overlap = p.left < o.right && o.left < p.right && p.top < o.bottom && o.top < p.bottom;
        EXPECT_FALSE(overlap) << "the pasted label lies on the copied label's at " << p.left << "," << p.top;

        // Properties by a click on its name.
        const QPoint name = wfedtest::namePoint(view, pasted);
        ASSERT_GE(name.x(), 0);
        prompter->clearRecords();
        view->mvLeftDown(name, {});
        view->mvLeftUp(name, {});
        TransitionPropDlg *properties = TransitionPropDlg::mpoOpenDialog(pasted);
        ASSERT_TRUE(properties);
        EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(u'|').toStdString();
        // The title names a link as workflow and state joined by a dot, "Other.Released", where a
        // state would stand with its name alone.
        EXPECT_TRUE(properties->windowTitle().endsWith(QStringLiteral("(Under Review -> Other.Released)")))
            << properties->windowTitle().toStdString();
        // Deleted directly, so the dialog is gone before the graph it shows is released.
        delete properties;
    }
    doc->mlRelease();
}

TEST_F(Nodes, StatesAreArchivedAndUnarchivedThroughThePane)
{
    newWorkflow(QStringLiteral("Main"));
    makeRootNode();
    WorkflowDocNode *doc = child(QStringLiteral("Main"))->mpoLoadDocNode();
    ASSERT_TRUE(doc);
    // Declared outside the block because the id outlives the first load. The state is found again
    // by it after reopening, where a pointer would no longer do.
    int lone = 0;
    {
        OpenEditor editor(doc);
        ArchiveStatePane *pane = editor.view->mpoArchivePane();
        ASSERT_TRUE(pane);
        clickLater(editor.view, QPoint(200, 400));
        doc->mvOnToolbarCmd(nullptr, 1);
        StatePropDlg *dialog =
            StatePropDlg::mpoOpenDialog(static_cast<WorkflowObjectState *>(newestOf(doc->mpoGetGraph(), WfType_State)));
        ASSERT_TRUE(dialog);
        findControlAs<QLineEdit>(dialog, 1000)->setText(QStringLiteral("Obsolete"));
        dialog->accept();
        ASSERT_EQ(doc->meOnStdCmd(AdminNode::scSave, nullptr), AdminNode::cmcNone);
        // Looked up after the save, which replaces the graph's objects. The pointer from the
        // toolbar command is not used again, and the id taken here is the stored one.
        WorkflowObjectState *obsolete = stateNamed(doc->mpoGetGraph(), QStringLiteral("Obsolete"));
        WorkflowObjectState *review = stateNamed(doc->mpoGetGraph(), QStringLiteral("Under Review"));
        ASSERT_TRUE(obsolete && review);
        lone = obsolete->miGetId();
        // A press on its name and the pointer leaving the state with the
        // button held starts the drag-out (the drop lands nowhere here):
        // the view's own drag ends and the release opens no dialog.
        {
            const QPoint name = wfedtest::namePoint(editor.view, obsolete);
            ASSERT_GE(name.x(), 0);
            const hs::Rect &r = obsolete->mpoGetRect();
            // 40 document units below the state, turned into a client point by the same steps as
            // in namePoint(): multiply by the zoom, then subtract the scroll position. Bottom 485
            // at zoom 1, unscrolled, gives y = 525.
            const QPoint outside(name.x(),
                                 int((r.bottom + 40) * editor.view->mdGetZoom()) - editor.view->moScrollPos().y());
            editor.view->mvLeftDown(name, {});
            ASSERT_TRUE(editor.view->mpoGetDragObject());
            editor.view->mvMouseMove(outside, Qt::LeftButton);
            EXPECT_FALSE(editor.view->mpoGetDragObject());
            editor.view->mvLeftUp(outside, {});
            EXPECT_FALSE(StatePropDlg::mpoOpenDialog(obsolete));
            EXPECT_FALSE(obsolete->mbIsArchived());
        }
        const QString format = editor.view->moStateDragFormat();
        // The vault's name is part of the format. A state dragged from the editor of another vault
        // arrives in another format and isn't mistaken for one of this vault.
        EXPECT_EQ(format, QStringLiteral("ArchiveStateDragDrop_Demo"));
        // A state with transitions cannot be archived; one without can.
        std::unique_ptr<QMimeData> busy(wfed::stateDragData(review->miGetId(), format));
        // "Under Review" is an end of both transitions, which archiving would leave hanging.
        EXPECT_FALSE(pane->mbDropOnList(busy.get()));
        std::unique_ptr<QMimeData> data(wfed::stateDragData(lone, format));
        EXPECT_TRUE(pane->mbDropOnList(data.get()));
        EXPECT_TRUE(obsolete->mbIsArchived());
        EXPECT_EQ(pane->moShownIds(), std::vector<int> {lone});
        // (210, 410) lies inside the state placed at (200, 400). Archived, it stays in the graph
        // but no longer answers to a click at its old place.
        EXPECT_EQ(obsolete->miHitTest(QPoint(210, 410), 1.0), 0); // off the canvas
        // A row dropped back onto the list is refused.
        std::unique_ptr<QMimeData> row(pane->moDragData(0));
        EXPECT_FALSE(pane->mbDropOnList(row.get()));
        saveShot(&editor.frame, QStringLiteral("workflow-archive-pane.png"));
        EXPECT_EQ(doc->meOnStdCmd(AdminNode::scSave, nullptr), AdminNode::cmcNone);
    }
    doc->mlRelease();

    WorkflowDocNode *again = child(QStringLiteral("Main"))->mpoLoadDocNode();
    ASSERT_TRUE(again);
    OpenEditor editor(again);
    ArchiveStatePane *pane = editor.view->mpoArchivePane();
    ASSERT_TRUE(pane);
    ASSERT_EQ(pane->moShownIds(), std::vector<int> {lone});
    // The filter hides rows that do not hold its text.
    pane->mvSetFilter(QStringLiteral("zzz"));
    EXPECT_TRUE(pane->moShownIds().empty());
    // "obso" finds "Obsolete", so case doesn't matter and part of the name is enough.
    pane->mvSetFilter(QStringLiteral("obso"));
    ASSERT_EQ(pane->moShownIds().size(), 1u);
    // Unarchive puts the state back at the document origin.
    ASSERT_TRUE(pane->mbUnarchiveRow(0));
    WorkflowObjectState *back = again->mpoGetGraph()->mpoGetState(lone);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->mbIsArchived());
    EXPECT_EQ(back->mpoGetRect().left, 0);
    EXPECT_EQ(back->mpoGetRect().top, 0);
    EXPECT_TRUE(pane->moShownIds().empty());
    // Archived again, its row dropped on the canvas brings it to the point.
    ASSERT_TRUE(back->mbArchive(editor.view));
    // Row numbers count the rows shown, so the filter is cleared before row 0 is taken.
    pane->mvSetFilter(QString());
    std::unique_ptr<QMimeData> row(pane->moDragData(0));
    ASSERT_TRUE(row);
    EXPECT_TRUE(editor.view->mbDropState(row.get(), QPoint(500, 300)));
    EXPECT_EQ(back->mpoGetRect().left, 500);
    EXPECT_EQ(back->mpoGetRect().top, 300);
    EXPECT_TRUE(pane->moShownIds().empty());

    // The pane's left edge is dragged: it widens with the pointer, never
    // below 200 pixels and always leaving 200 of the view.
    EXPECT_EQ(ArchiveStatePane::giClampWidth(100, 1000), 200);
    EXPECT_EQ(ArchiveStatePane::giClampWidth(900, 1000), 800);
    // Both limits can't hold in a view of 300: leaving 200 for it would allow the pane only 100.
    // The lower limit wins, so the pane gets 200.
    EXPECT_EQ(ArchiveStatePane::giClampWidth(300, 300), 200);
    const int before = pane->width();
    // Sends an event with x in the pane's own coordinates. The global point is worked out anew
    // each time, because the pane's left edge moves as its width changes.
    auto send = [&](QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(x, 50), pane->mapToGlobal(QPointF(x, 50)), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(pane, &e);
    };
    send(QEvent::MouseButtonPress, 2, Qt::LeftButton, Qt::LeftButton);
    // x = -60 is 60 pixels to the left of the pane's edge, so the width asked for is the old one
    // plus 60. The 2 pixels between the edge and the press are not counted.
    send(QEvent::MouseMove, -60, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(pane->width(), ArchiveStatePane::giClampWidth(before + 60, editor.view->width()));
    EXPECT_GT(pane->width(), before);
    // The right edge stays in place, so a pointer 10 pixels from it asks for a width of 10, which
    // the lower limit raises to 200.
    send(QEvent::MouseMove, pane->width() - 10, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(pane->width(), ArchiveStatePane::giClampWidth(10, editor.view->width()));
    send(QEvent::MouseButtonRelease, 0, Qt::LeftButton, Qt::NoButton);
    const int settled = pane->width();
    send(QEvent::MouseMove, -200, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(pane->width(), settled); // no drag without the button
    again->mlRelease();
}

TEST_F(Nodes, ExportedWorkflowsImportIntoASecondVaultUnderAFreeName)
{
    newWorkflow(QStringLiteral("Release Process"));
    makeRootNode();
    // The command only tells the shell that an export is wanted; the shell then supplies the
    // document. The test takes the shell's part and calls mhExport() itself.
    ASSERT_EQ(root->meOnCommand(nullptr, 1, nullptr), AdminNode::cmcExport);
    KeepingDoc exported;
    ASSERT_EQ(root->mhExport(&exported), S_OK);
    ASSERT_EQ(exported.items.size(), 1);
    // Borrowed from the export document, which has to live until the last import below.
    ObjectFileItem *item = exported.items.front().get();
    EXPECT_EQ(item->m_kind, 3);
    EXPECT_EQ(item->m_name, QStringLiteral("Release Process"));

    QString error;
    RefPtr<VaultInfo> second = secondVault(QStringLiteral("Second"), QStringLiteral("SecondDb"), {2}, &error);
    ASSERT_TRUE(second) << error.toStdString();
    WorkflowItemType type;
    // A drop of the item on a vault first asks for the vault's own copy by
    // name: the answer must read "not there" for the import to go on.
    KeepingDoc current;
    EXPECT_EQ(type.mhExportByName(item->m_name, 3, second.get(), &current), E_INVALIDARG);
    EXPECT_TRUE(current.items.isEmpty());
    // A vault object nobody logged in to has no right to create workflows. The import must be
    // refused before anything is written.
    RefPtr<VaultInfo> noRight(new VaultInfo);
    EXPECT_EQ(type.mhCanImport(item, noRight.get()), E_VONK_PERMISSION_DENIED);
    // The request is a flag outside the vault and the nodes. Clearing it first shows that the
    // import raised it, and clearing it afterwards keeps it from reaching later tests.
    wfed::setReloadRequest(false);
    ASSERT_EQ(type.mhImport(item, second.get()), S_OK);
    EXPECT_TRUE(wfed::reloadRequested());
    // The same item once more: its name is now taken in the second vault, so the copy has to
    // become "Release Process (2)" instead of replacing the first or failing.
    ASSERT_EQ(type.mhImport(item, second.get()), S_OK);
    wfed::setReloadRequest(false);

    auto *secondRoot = new WorkflowRootNode(second.get());
    secondRoot->mlAddRef();
    QStringList names;
    for (WorkflowNode *n : secondRoot->moChildren())
        names << n->moGetWorkflowName();
    EXPECT_EQ(names, (QStringList {QStringLiteral("Release Process"), QStringLiteral("Release Process (2)")}));
    WorkflowDocNode *doc = secondRoot->moChildren().front()->mpoLoadDocNode();
    ASSERT_TRUE(doc);
    WorkflowGraph *g = doc->mpoGetGraph();
    EXPECT_EQ(g->mlCountObjects(WfType_State), 3);
    EXPECT_EQ(g->mlCountObjects(WfType_Transition), 2);
    // The initial state is stored as an id, and the import gives the states new ids. Finding the
    // right state by it shows that the reference was carried over to the new numbers.
    WorkflowObjectState *initial = g->mpoGetState(g->miGetInitialStateId());
    ASSERT_TRUE(initial);
    EXPECT_EQ(initial->moGetName(), QStringLiteral("Work in Progress"));
    EXPECT_GT(initial->miGetId(), 0);
    // The administrator's rights came along by name.
    ASSERT_FALSE(initial->moGetRights().empty());
    EXPECT_EQ(initial->moGetRights().front()->miGetUserId(), 2);
    doc->mlRelease();
    secondRoot->mlRelease();
    // Dropped after the nodes that read from it were released, so that the next run can create the
    // database afresh.
    querion::dropVaultDatabase(QStringLiteral("localhost"), QStringLiteral("SecondDb"));
}

} // namespace

namespace {

// A key pressed on the editor's canvas, as the user types it.
void pressKey(WorkflowEditor *view, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // Sent straight to the view and handled before the call returns, so neither keyboard focus nor
    // a running event loop is needed. Just the press is sent, without a release.
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QCoreApplication::sendEvent(view, &press);
}

// The rights of a state as (agent, bits) pairs.
std::vector<std::pair<int, std::uint64_t>> rightsOf(WorkflowObjectState *state)
{
    // The values are copied, so the result can still be compared after the state was deleted and
    // brought back. The order of the entries counts in that comparison.
    std::vector<std::pair<int, std::uint64_t>> out;
    for (WorkflowObjectStatusRight *r : state->moGetRights())
        out.emplace_back(r->miGetUserId(), r->miGetBits());
    return out;
}

TEST_F(Nodes, UndoAndRedoOfADeletedStateWorkFromTheCommandsAndKeysAndKeepItsRights)
{
    newWorkflow(QStringLiteral("Release Process"));
    makeRootNode();
    WorkflowDocNode *doc = child(QStringLiteral("Release Process"))->mpoLoadDocNode();
    ASSERT_TRUE(doc);
    {
        OpenEditor editor(doc);
        WorkflowGraph *g = doc->mpoGetGraph();
        WorkflowObjectState *review = stateNamed(g, QStringLiteral("Under Review"));
        ASSERT_TRUE(review);
        const auto rights = rightsOf(review);
        // Two empty lists would also be equal, and the later comparisons would then show nothing
        // about the rights.
        ASSERT_FALSE(rights.empty());
        const int transitions = g->mlCountObjects(WfType_Transition);
        // Nothing done yet: neither command is offered.
        EXPECT_FALSE(doc->mbIsStdCmdEnabled(AdminNode::scUndo));
        EXPECT_FALSE(doc->mbIsStdCmdEnabled(AdminNode::scRedo));

        // A rubber band around the state, then Delete.
        const hs::Rect r = review->mpoGetRect();
        // The press starts 40 above the state on empty canvas, so it opens a rubber band instead
        // of dragging. The band is 20 narrower than the state on either side, so it crosses the
        // state without enclosing it, and that has to be enough to select it.
        editor.view->mvLeftDown(QPoint(r.left + 20, r.top - 40), {});
        editor.view->mvMouseMove(QPoint(r.right - 20, r.bottom + 40), Qt::LeftButton);
        editor.view->tick();
        editor.view->mvLeftUp(QPoint(r.right - 20, r.bottom + 40), {});
        ASSERT_TRUE(editor.view->mbSelectionContains(review));
        pressKey(editor.view, Qt::Key_Delete);
        ASSERT_FALSE(g->mbIsListed(review));
        // Both transitions have an end at "Under Review", so none is left. They are removed in the
        // same step as the state, and a single undo has to bring them back.
        EXPECT_EQ(g->mlCountObjects(WfType_Transition), 0);
        EXPECT_TRUE(doc->mbIsStdCmdEnabled(AdminNode::scUndo));
        EXPECT_FALSE(doc->mbIsStdCmdEnabled(AdminNode::scRedo));

        // Edit > Undo: the state, its transitions and its rights return.
        EXPECT_EQ(doc->meOnStdCmd(AdminNode::scUndo, editor.view), AdminNode::cmcNone);
        // The same pointer is listed again: undo puts back the object that was taken out, not a
        // new one made like it. The rest of the test relies on this.
        ASSERT_TRUE(g->mbIsListed(review));
        EXPECT_EQ(g->mlCountObjects(WfType_Transition), transitions);
        EXPECT_EQ(rightsOf(review), rights);
        EXPECT_TRUE(doc->mbIsStdCmdEnabled(AdminNode::scRedo));
        // The permissions page lists the administrator again.
        StatePropDlg *dialog = StatePropDlg::mvShow(review, editor.view);
        ASSERT_TRUE(dialog);
        auto *users = findControlAs<QListWidget>(dialog, 1065);
        ASSERT_TRUE(users);
        EXPECT_EQ(users->count(), 1);
        dialog->reject();
        // The closed dialog is deleted through a posted event, which waits for an event loop.
        // Sending it here makes sure the dialog is gone before the redo removes the state it
        // showed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // Redo deletes it again, from the command and from each key.
        EXPECT_EQ(doc->meOnStdCmd(AdminNode::scRedo, editor.view), AdminNode::cmcNone);
        EXPECT_FALSE(g->mbIsListed(review));
        EXPECT_FALSE(doc->mbIsStdCmdEnabled(AdminNode::scRedo));
        // The state is deleted at this point. Ctrl+Z brings it back, Ctrl+Y deletes it, Ctrl+Z
        // brings it back, Ctrl+Shift+Z deletes it, and a last Ctrl+Z leaves it in place for the
        // move below.
        pressKey(editor.view, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(g->mbIsListed(review));
        pressKey(editor.view, Qt::Key_Y, Qt::ControlModifier);
        EXPECT_FALSE(g->mbIsListed(review));
        pressKey(editor.view, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(g->mbIsListed(review));
        pressKey(editor.view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_FALSE(g->mbIsListed(review));
        pressKey(editor.view, Qt::Key_Z, Qt::ControlModifier);
        ASSERT_TRUE(g->mbIsListed(review));
        EXPECT_EQ(rightsOf(review), rights);

        // A move undone and redone lands where it was dragged.
        const QPoint at(r.left + 20, r.top + 30);
        editor.view->mvLeftDown(at, {});
        editor.view->mvMouseMove(at + QPoint(0, 60), Qt::LeftButton);
        editor.view->tick();
        editor.view->mvLeftUp(at + QPoint(0, 60), {});
        const int moved = review->mpoGetRect().top;
        ASSERT_NE(moved, r.top);
        // A new edit leaves nothing to redo.
        EXPECT_FALSE(doc->mbIsStdCmdEnabled(AdminNode::scRedo));
        // Calls the view directly. The redo after it must return to the place where the drag
        // ended, which was read from the state and not assumed.
        ASSERT_TRUE(editor.view->mbUndo());
        EXPECT_EQ(review->mpoGetRect().top, r.top);
        ASSERT_TRUE(editor.view->mbRedo());
        EXPECT_EQ(review->mpoGetRect().top, moved);

        // Saved and reopened from the tree, the state keeps its rights.
        EXPECT_EQ(doc->meOnStdCmd(AdminNode::scSave, editor.view), AdminNode::cmcNone);
    }
    doc->mlRelease();
    makeRootNode();
    WorkflowDocNode *again = child(QStringLiteral("Release Process"))->mpoLoadDocNode();
    ASSERT_TRUE(again);
    WorkflowObjectState *review = stateNamed(again->mpoGetGraph(), QStringLiteral("Under Review"));
    ASSERT_TRUE(review);
    ASSERT_EQ(review->moGetRights().size(), 1u);
    EXPECT_EQ(review->moGetRights().front()->miGetUserId(), 2);
    EXPECT_EQ(again->mpoGetGraph()->mlCountObjects(WfType_Transition), 2);
    again->mlRelease();
}

} // namespace

namespace {

TEST_F(Nodes, AWorkflowOfAnExportFileHidesAndDisablesItsLinksAndTheTransitionsIntoThem)
{
    newWorkflow(QStringLiteral("Main"));
    const int otherId = newWorkflow(QStringLiteral("Other"));
    makeRootNode();
    // Main gets a link to Other's "Released" and a transition into it.
    {
        // A separate load of "Other", made only to learn the stored id of its "Released" state.
        // The number is copied before the graph is emptied.
        RefPtr<WorkflowGraph> other(new WorkflowGraph(vault));
        ASSERT_EQ(other->mhLoad(QStringLiteral("Other"), vault), S_OK);
        WorkflowObjectState *released = stateNamed(other.get(), QStringLiteral("Released"));
        ASSERT_TRUE(released);
        const int target = released->miGetId();
        other->mvClear();
        WorkflowDocNode *doc = child(QStringLiteral("Main"))->mpoLoadDocNode();
        ASSERT_TRUE(doc);
        WorkflowGraph *g = doc->mpoGetGraph();
        RefPtr<WorkflowObjectLink> link(new WorkflowObjectLink(g));
        // Fills the link by hand with what the link dialog would set: the target's ids for the
        // vault and the names for display.
        link->mvSetTargetWorkflowId(otherId);
        link->mvSetStateID(target);
        link->mvSetWorkflowName(QStringLiteral("Other"));
        link->mvSetStateName(QStringLiteral("Released"));
        link->mvSetBounds(500, 400, 210, 85);
        g->mvAddObject(link.get());
        RefPtr<WorkflowObjectTransition> t(
            new WorkflowObjectTransition(g, stateNamed(g, QStringLiteral("Released")), link.get()));
        t->mvSetName(QStringLiteral("Hand over"));
        g->mvAddObject(t.get());
        t->mvGrantAllRights(2, true);
        ASSERT_EQ(g->mhSaveToDatabase(QStringLiteral("Main"), vault, true, false), S_OK);
        doc->mlRelease();
    }
    // The export file's document lives as long as the nodes that hold it.
    RefPtr<KeepingDoc> exported(new KeepingDoc);
    ASSERT_EQ(child(QStringLiteral("Main"))->mhExport(exported.get()), S_OK);
    ASSERT_EQ(exported->items.size(), 1);

    // Opened from the export file, as the export file's window opens it.
    WorkflowItemType type;
    AdminNode *node = nullptr;
    ASSERT_EQ(type.mhCreateNode(exported->items.front().get(), nullptr, nullptr, &node), S_OK);
    auto *doc = static_cast<WorkflowDocNode *>(node);
    // Set before the editor is opened, so the node already belongs to its export document when the
    // window is made.
    doc->mvSetExportDocument(exported.get());
    {
        OpenEditor editor(doc);
        WorkflowGraph *g = doc->mpoGetGraph();
        auto *link = static_cast<WorkflowObjectLink *>(newestOf(g, WfType_Link));
        ASSERT_TRUE(link);
        // The link's target is a workflow of the vault, which the export document doesn't contain.
        // The link stays in the graph but is disabled and gets no drawing.
        EXPECT_TRUE(link->mbIsDisabled());
        EXPECT_FALSE(link->moGetDrawing());
        WorkflowObjectTransition *into = nullptr;
        for (const RefPtr<WorkflowObject> &o : g->moGetObjects())
            if (o->meGetType() == WfType_Transition && o->moGetName() == QStringLiteral("Hand over"))
                into = static_cast<WorkflowObjectTransition *>(o.get());
        ASSERT_TRUE(into);
        EXPECT_TRUE(into->mbIsDisabled());
        EXPECT_FALSE(into->moGetDrawing());
        // A click on the link's place hits nothing.
        const hs::Rect r = link->mpoGetRect();
        RefPtr<WorkflowObject> hit;
        // Another object may lie at this point, so the check only rules out the link itself.
        editor.view->miHitTest(QPoint(r.left + 20, r.top + 20), hit);
        EXPECT_NE(hit.get(), link);
        // The states and the other transitions stay as they were.
        for (const RefPtr<WorkflowObject> &o : g->moGetObjects()) {
            // "Released" is the source of the disabled transition and must stay enabled. Only what
            // leads into the link is affected, not the state it starts from.
            if (o->meGetType() == WfType_State || (o->meGetType() == WfType_Transition && o.get() != into)) {
                EXPECT_FALSE(o->mbIsDisabled()) << o->moGetName().toStdString();
            }
        }
    }
    doc->mlRelease();
}

} // namespace

namespace {

TEST_F(Nodes, AStateDraggedByItsBodyOntoTheArchivePaneIsArchived)
{
    newWorkflow(QStringLiteral("Main"));
    makeRootNode();
    WorkflowDocNode *doc = child(QStringLiteral("Main"))->mpoLoadDocNode();
    ASSERT_TRUE(doc);
    int lone = 0;
    {
        OpenEditor editor(doc);
        // A child widget counts as visible only when its window is shown, and the checks on the
        // pane's visibility need that.
        editor.frame.show();
        ArchiveStatePane *pane = editor.view->mpoArchivePane();
        ASSERT_TRUE(pane);
        if (!pane->isVisible())
            editor.view->mvShowArchivePane(true);
        ASSERT_TRUE(pane->isVisible());
        // A state without transitions, placed from the toolbar and named.
        clickLater(editor.view, QPoint(200, 400));
        doc->mvOnToolbarCmd(nullptr, 1);
        auto *placed = static_cast<WorkflowObjectState *>(newestOf(doc->mpoGetGraph(), WfType_State));
        StatePropDlg *dialog = StatePropDlg::mpoOpenDialog(placed);
        ASSERT_TRUE(dialog);
        findControlAs<QLineEdit>(dialog, 1000)->setText(QStringLiteral("Obsolete"));
        dialog->accept();
        ASSERT_EQ(doc->meOnStdCmd(AdminNode::scSave, nullptr), AdminNode::cmcNone);
        WorkflowObjectState *obsolete = stateNamed(doc->mpoGetGraph(), QStringLiteral("Obsolete"));
        ASSERT_TRUE(obsolete);
        lone = obsolete->miGetId();

        // The body is pressed and moved onto the pane: a drag of the state
        // starts there. The platform's drag loop (none offscreen) would end
        // with the button released over the pane's list, which the list
        // takes as a drop of the drag's data.
        const hs::Rect r = obsolete->mpoGetRect();
        QPoint body(-1, -1);
        // Looks in steps of 2 for the first point that moves the state when dragged, as the name
        // or an edge would start something else. Both loops end once body.x() is no longer
        // negative. The hit test uses zoom 1, so the point serves as a client point too.
        for (int y = r.top; y <= r.bottom && body.x() < 0; y += 2)
            for (int x = r.left; x <= r.right && body.x() < 0; x += 2)
                if (obsolete->miHitTest(QPoint(x, y), 1.0) == WfHit_Move)
                    body = QPoint(x, y);
        ASSERT_GE(body.x(), 0);
        // Item views take drag and drop events on their viewport, so the events below are sent
        // there and not to the list.
        QWidget *list = pane->mpoList()->viewport();
        const QPoint overList = list->mapToGlobal(list->rect().center());
        // The canvas keeps receiving mouse moves while the button is held, also outside its area.
        // The centre of the list is therefore expressed in the canvas's coordinates by way of the
        // screen.
        const QPoint onPane = editor.view->viewport()->mapFromGlobal(overList);
        editor.view->mvLeftDown(body, {});
        // The first move stays on the canvas and must only shift the state. A drag that started
        // here would make ordinary moving impossible.
        editor.view->mvMouseMove(body + QPoint(0, 30), Qt::LeftButton);
        EXPECT_TRUE(editor.view->findChildren<QDrag *>().isEmpty()); // moved on the canvas only
        editor.view->mvMouseMove(onPane, Qt::LeftButton);
        // The drag object is a child of the view, which is how it can be found. It owns the data,
        // so the test uses the data without freeing it.
        const QList<QDrag *> drags = editor.view->findChildren<QDrag *>();
        ASSERT_EQ(drags.size(), 1);
        QMimeData *data = drags.front()->mimeData();
        ASSERT_TRUE(data);
        EXPECT_EQ(wfed::droppedStateId(data, pane->moDragFormat()), lone);
        EXPECT_FALSE(obsolete->mbIsArchived()); // not before the drop
        // Enter comes before drop, as Qt delivers them: a target that doesn't accept the enter
        // gets no drop. Both must be accepted, since the list is what decides whether the state is
        // archived.
        QDragEnterEvent enter(list->rect().center(), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(list->rect().center()), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &drop);
        EXPECT_TRUE(drop.isAccepted());
        EXPECT_TRUE(obsolete->mbIsArchived());
        EXPECT_EQ(pane->moShownIds(), std::vector<int> {lone});
        EXPECT_EQ(doc->meOnStdCmd(AdminNode::scSave, nullptr), AdminNode::cmcNone);
    }
    doc->mlRelease();
    WorkflowDocNode *again = child(QStringLiteral("Main"))->mpoLoadDocNode();
    ASSERT_TRUE(again);
    // Looked up by the id taken after the first save. An archived state remains in the loaded
    // graph, so it is found there and only its mark tells it apart.
    WorkflowObjectState *stored = again->mpoGetGraph()->mpoGetState(lone);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->mbIsArchived());
    again->mlRelease();
}

} // namespace
