// The module's tree nodes through a logged-in vault (archive server in the
// process, data layer on SQLite): listing workflows and archived workflows,
// delete and archive with their history entries, opening a workflow twice,
// the editor's toolbar, and the editor as the user sees it (screenshot).

#include "modules/workflow/editor/wfcommon.h"
#include "modules/workflow/editor/wfeditor.h"
#include "modules/workflow/editor/wfnodes.h"
#include "modules/workflow/model/wfdatabase.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"

#include "shared/adminbase/vaultinfo.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sprecords.h"
#include "outside/querion/spworkflow.h"

#include "platform/com.h"
#include "platform/text.h"
#include "testsupport/productvalues.h"
#include "testsupport/treeworld.h"

#include <QDialog>
#include <QDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace treetest;

namespace {

class Nodes : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUp();
        wf::mvResetTemporaryIds();
        WorkflowGraph::mvSetArchiveSwitch(true);
        // The tree's vault nodes list the nodes of this module.
        useModule(QStringLiteral("Workflow"));
        vault = loggedInVault(*prompter);
        ASSERT_TRUE(vault);
        prompter->clearRecords();
    }
    void TearDown() override
    {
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
            m_cleared = true;
            Lst<SpWorkflowInfo *> all;
            EXPECT_EQ(area()->mhGetWorkflows(all), S_OK);
            for (SpWorkflowInfo *w : all) {
                if (w->mlID > 1)
                    area()->mhDeleteWorkflow(w->mlID, 2);
                delete w;
            }
        }
        RefPtr<WorkflowGraph> g(new WorkflowGraph(vault));
        QList<RefPtr<WorkflowObjectState>> states;
        const char16_t *names[] = {u"Work in Progress", u"Under Review", u"Released"};
        for (int i = 0; i < 3; ++i) {
            RefPtr<WorkflowObjectState> s(new WorkflowObjectState(g));
            s->mvSetName(QString::fromUtf16(names[i]));
            s->mvSetPosition(40 + 400 * i, 140);
            g->mvAddObject(s);
            s->mvGrantAllRights(2, true);
            states.append(s);
        }
        for (int i = 0; i < 2; ++i) {
            RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(g, states[i], states[i + 1]));
            t->mvSetName(i ? QStringLiteral("Approve") : QStringLiteral("Submit for Review"));
            g->mvAddObject(t);
            t->mvGrantAllRights(2, true);
        }
        states.front()->mvMakeInitialState();
        EXPECT_EQ(g->mhSaveToDatabase(name, vault, true, false), S_OK);
        const int id = g->miGetWorkflowId();
        g->mvClear();
        return id;
    }
    WorkflowRootNode *makeRootNode()
    {
        if (root)
            root->mlRelease();
        root = new WorkflowRootNode(vault);
        root->mlAddRef();
        return root;
    }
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
    WorkflowNode *child(const QString &name)
    {
        for (WorkflowNode *n : root->moChildren())
            if (n->moGetWorkflowName() == name)
                return n;
        return nullptr;
    }
    SpWorkflow *area() { return vault->mpoGetSpMgr(0)->mpoGetSp<SpWorkflow>(); }

    alertpane::ScriptedScope prompter;
    VaultInfo *vault = nullptr;
    WorkflowRootNode *root = nullptr;
    bool m_cleared = false;
};

TEST_F(Nodes, TheModuleGivesEveryVaultItsWorkflowsNode)
{
    newWorkflow(QStringLiteral("Loaded"));
    QList<AdminNode *> nodes;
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
    const int id = newWorkflow(QStringLiteral("Old"));
    ASSERT_EQ(area()->mhDeleteWorkflow(id, 2), S_OK);
    WorkflowRootNode *node = makeRootNode();
    EXPECT_FALSE(node->mbHasChildren());
    EXPECT_TRUE(childTexts(node).isEmpty());
    for (const WorkflowRootNode::MenuItem &item : node->moMenuItems()) {
        if (item.command == 1) {
            EXPECT_FALSE(item.enabled);
        }
    }
    // Only archived workflows: the Archived Workflows node alone.
    const int old = newWorkflow(QStringLiteral("Old"));
    ASSERT_EQ(area()->mhArchiveWorkflow(old, 2, true), S_OK);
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
    ASSERT_EQ(childTexts(node), (QStringList {QStringLiteral("Keep"), QStringLiteral("Drop")}));
    prompter->pushAnswer(IDYES);
    EXPECT_EQ(child(QStringLiteral("Keep"))->meOnCommand(nullptr, 5, nullptr), AdminNode::cmcRefreshParent);
    EXPECT_EQ(childTexts(node), (QStringList {QStringLiteral("Drop"), QStringLiteral("Archived Workflows")}));
    prompter->pushAnswer(IDYES);
    EXPECT_EQ(child(QStringLiteral("Drop"))->meOnCommand(nullptr, 4, nullptr), AdminNode::cmcDeleted);
    EXPECT_EQ(childTexts(node), QStringList {QStringLiteral("Archived Workflows")});
    // A "No" changes nothing.
    WorkflowNode *kept = node->mpoGetArchivedNode()->moChildren().front();
    prompter->pushAnswer(IDNO);
    EXPECT_EQ(kept->meOnCommand(nullptr, 4, nullptr), AdminNode::cmcNone);
    ChroniclexItem *items = nullptr;
    long count = 0;
    ASSERT_EQ(area()->mhGetWorkflowHistory(items, count), S_OK);
    QList<int> kinds;
    for (long i = 0; i < count; ++i)
        kinds << items[i].mlKind;
    CoTaskMemFree(items);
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
    int rows = -1;
    QString title;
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
    AdminNode *first = node->mpoGetViewNode();
    AdminNode *second = node->mpoGetViewNode();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->mbIsSameNode(second));
    EXPECT_TRUE(first->mbIsSameNode(node)); // the shell closes this editor when the node is deleted
    EXPECT_EQ(first->moGetName(AdminNode::ntFullName), QStringLiteral(" Workflow - Demo : Release Process"));
    second->mlRelease();
    first->mlRelease();
}

TEST_F(Nodes, ToolbarAndNewWorkflowLinkState)
{
    const int id = newWorkflow(QStringLiteral("Main"));
    newWorkflow(QStringLiteral("Other"));
    ASSERT_EQ(area()->mhArchiveWorkflow(id + 0, 2, false), S_OK);
    makeRootNode();
    WorkflowDocNode *doc = child(QStringLiteral("Main"))->mpoLoadDocNode();
    ASSERT_TRUE(doc);
    // The other workflow archived: no link target.
    const int other = child(QStringLiteral("Other"))->miGetWorkflowId();
    ASSERT_EQ(area()->mhArchiveWorkflow(other, 2, true), S_OK);
    doc->mpoGetGraph()->mpoGetDatabase()->mpoGetWorkflows(doc->mpoGetGraph()->miGetWorkflowId(), true);
    EXPECT_EQ(doc->miGetToolbarCmdState(3, nullptr), 0);
    ASSERT_EQ(area()->mhArchiveWorkflow(other, 2, false), S_OK);
    doc->mpoGetGraph()->mpoGetDatabase()->mpoGetWorkflows(doc->mpoGetGraph()->miGetWorkflowId(), true);
    EXPECT_EQ(doc->miGetToolbarCmdState(3, nullptr), 1);
    wfed::setSmallIconWidth(30);
    ToolbarDesc desc;
    const QPixmap strip = doc->mhGetToolbar(desc);
    wfed::setSmallIconWidth(0);
    EXPECT_EQ(strip.height(), 28);
    EXPECT_EQ(wfed::toolbarStripFor(30).bitmapId, 1137);
    EXPECT_EQ(desc.commands.size(), doc->mpoGetGraph()->mbCanUseDatabase() ? 8 : 7);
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
    const QImage shot = view->moRender(QRect(0, 0, 1280, 500));
    QDir().mkpath(QStringLiteral(HS_SCREENSHOT_DIR));
    EXPECT_TRUE(shot.save(QStringLiteral(HS_SCREENSHOT_DIR "/workflow-editor.png")));
    // Drag the middle state 60 units down and save.
    WorkflowObjectState *review = nullptr;
    for (const RefPtr<WorkflowObject> &o : doc->mpoGetGraph()->moGetObjects())
        if (o->meGetType() == WfType_State && o->moGetName() == QStringLiteral("Under Review"))
            review = static_cast<WorkflowObjectState *>(o.get());
    ASSERT_TRUE(review);
    const QPoint at(review->mpoGetRect().left + 80, review->mpoGetRect().top + 30);
    view->mvLeftDown(at, {});
    view->mvMouseMove(at + QPoint(0, 60), Qt::LeftButton);
    view->tick();
    view->mvLeftUp(at + QPoint(0, 60), {});
    EXPECT_TRUE(shellDoc.property("modified").toBool());
    EXPECT_TRUE(view->mbSaveWorkflow());
    EXPECT_FALSE(shellDoc.property("modified").toBool());
    const int top = review->mpoGetRect().top;
    doc->mlRelease();
    WorkflowDocNode *again = child(QStringLiteral("Release Process"))->mpoLoadDocNode();
    ASSERT_TRUE(again);
    for (const RefPtr<WorkflowObject> &o : again->mpoGetGraph()->moGetObjects()) {
        if (o->meGetType() == WfType_State && o->moGetName() == QStringLiteral("Under Review")) {
            EXPECT_EQ(o->mpoGetRect().top, top);
        }
    }
    EXPECT_EQ(top, 200);
    again->mlRelease();
}

} // namespace
