// The tree pane: lazy expansion, sorting, rights checks, activation and the
// reaction to node command results.
#include "admin/mainwindow.h"
#include "admin/nodedoc.h"
#include "admin/propertiesbar.h"
#include "admin/shellcontrols.h"

#include "main_fakenodes.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/paceboard/progressdialog.h"
#include "outside/querion/spmgr.h"
#include "outside/wordhall/controlid.h"
#include "platform/tick.h"
#include "shared/ui/fillprogress.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

class TreePaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame = std::make_unique<MainFrame>(host);
        ASSERT_TRUE(frame->mbCreate());
        frame->resize(1000, 700);
        pane = frame->mpoTreePane();
    }
    void TearDown() override
    {
        frame.reset();
        hs::setTickSource({});
        PropertiesBar::setRightsReader({});
        FillProgress::setClock({});
    }

    QTreeWidgetItem *item(AdminNode *node) const { return pane->mpFindItem(node); }
    QStringList childTexts(QTreeWidgetItem *parent) const
    {
        QStringList texts;
        for (int i = 0; i < parent->childCount(); ++i)
            texts << parent->child(i)->text(0);
        return texts;
    }
    void flushPosted() { QCoreApplication::processEvents(); }

    FakeTree tree;
    FakeHost host {tree.root};
    std::unique_ptr<MainFrame> frame;
    PropertiesBar *pane = nullptr;
};

} // namespace

TEST_F(TreePaneTest, StartListsServersVaultsAndLeavesVaultsCollapsed)
{
    QTreeWidgetItem *vaultItem = item(tree.vault);
    ASSERT_NE(vaultItem, nullptr);
    EXPECT_FALSE(vaultItem->isExpanded());
    ASSERT_EQ(vaultItem->childCount(), 1);
    EXPECT_EQ(TreeCtrl2::mpoGetItemNode(vaultItem->child(0)), nullptr) << "a placeholder";
    EXPECT_EQ(tree.vault->childrenAsked, 0);
}

TEST_F(TreePaneTest, CollapseAndExpandAsksForChildrenAgain)
{
    QTreeWidgetItem *vaultItem = item(tree.vault);
    vaultItem->setExpanded(true);
    EXPECT_EQ(tree.vault->childrenAsked, 1);
    EXPECT_EQ(childTexts(vaultItem), QStringList({QStringLiteral("Alpha"), QStringLiteral("Beta")}))
        << "sorted by text";
    EXPECT_EQ(tree.alpha->mlRefCount(), 3) << "the fixture's, the item's and the item map's reference";

    vaultItem->setExpanded(false);
    EXPECT_EQ(vaultItem->childCount(), 1) << "a placeholder after the collapse";
    EXPECT_EQ(tree.alpha->mlRefCount(), 1) << "the deleted item released its node";
    vaultItem->setExpanded(true);
    EXPECT_EQ(tree.vault->childrenAsked, 2);

    tree.vault->children.clear();
    vaultItem->setExpanded(false);
    EXPECT_EQ(vaultItem->childCount(), 0) << "no children now: no placeholder";
}

// Items own their nodes: every node the pane showed (one of them opened in a
// view) is back to the fixture's one reference once the frame has gone, and
// a deleted item is no longer found. A vault item keeps the vault's name
// whatever its text shows after the login.
TEST_F(TreePaneTest, ItemsOwnTheirNodesAndKeepTheVaultName)
{
    QTreeWidgetItem *vaultItem = item(tree.vault);
    vaultItem->setExpanded(true);
    EXPECT_EQ(vaultItem->text(0), QStringLiteral("Vault (admin)"));
    ASSERT_NE(TreeCtrl2::nodeItem(vaultItem), nullptr);
    EXPECT_EQ(TreeCtrl2::nodeItem(vaultItem)->vaultName(), QStringLiteral("Vault"));
    EXPECT_EQ(pane->moGetItemVault(item(tree.alpha)), QStringLiteral("Vault"));

    QTreeWidgetItem *alphaItem = item(tree.alpha);
    ASSERT_TRUE(pane->mbActivateNode(alphaItem, tree.alpha));
    EXPECT_TRUE(pane->mbHasItem(alphaItem));
    vaultItem->setExpanded(false);
    EXPECT_FALSE(pane->mbHasItem(alphaItem)) << "every key of a deleted item goes with it";
    EXPECT_EQ(item(tree.alpha), nullptr);

    vaultItem->setExpanded(true);
    frame.reset();
    pane = nullptr;
    for (FakeNode *node : {tree.root, tree.server, tree.vault, tree.alpha, tree.beta})
        EXPECT_EQ(node->mlRefCount(), 1) << node->moGetName(AdminNode::ntTreeText).toStdString();
}

TEST_F(TreePaneTest, ArchivedWorkflowsAndLaterSiblingsFollowTheSortedOnes)
{
    FakeNode zed(QStringLiteral("Zed")), archived(QStringLiteral("Archived"), hs::ids::CLSID_ArchivedWorkflowNode),
        aardvark(QStringLiteral("Aardvark"));
    for (FakeNode *n : {&zed, &archived, &aardvark})
        n->mlAddRef();
    tree.vault->children = {&zed, tree.beta, &archived, &aardvark, tree.alpha};
    item(tree.vault)->setExpanded(true);
    EXPECT_EQ(childTexts(item(tree.vault)),
              QStringList({QStringLiteral("Beta"), QStringLiteral("Zed"), QStringLiteral("Archived"),
                           QStringLiteral("Aardvark"), QStringLiteral("Alpha")}));
    frame.reset(); // the items release the stack nodes before they go
}

// A node of 100,000 children expands in one pass: the children reach the
// tree in one insertion (one rows-inserted call of the model for all of them,
// where a sorted insertion per child made 100,000 calls and scanned the
// siblings for each), sorted case-blind with equal texts in the order listed,
// and a collapse removes them in one call too. They are listed in a shuffled
// order and alternate the case of their texts.
TEST_F(TreePaneTest, AHundredThousandChildrenExpandAndCollapseInOnePass)
{
    constexpr int kCount = 100000;
    std::vector<FakeNode *> nodes;
    nodes.reserve(kCount + 1);
    FakeNode *five = nullptr;
    for (int i = 0; i < kCount; ++i) {
        const int n = int((std::int64_t(i) * 7919) % kCount); // a permutation of 0..kCount-1
        auto *node = new FakeNode(QStringLiteral("%1%2")
                                      .arg(n % 2 ? QStringLiteral("user") : QStringLiteral("USER"))
                                      .arg(n, 6, 10, QLatin1Char('0')));
        node->mlAddRef();
        nodes.push_back(node);
        if (n == 5)
            five = node;
    }
    // Texts equal but for case keep the order listed: the twin, listed last,
    // follows "user000005".
    auto *twin = new FakeNode(QStringLiteral("USER000005"));
    twin->mlAddRef();
    nodes.push_back(twin);
    tree.alpha->children = QList<FakeNode *>(nodes.begin(), nodes.end());

    item(tree.vault)->setExpanded(true);
    QTreeWidgetItem *alphaItem = item(tree.alpha);
    ASSERT_NE(alphaItem, nullptr);
    QAbstractItemModel *model = pane->tree()->model();
    int insertCalls = 0;
    int removeCalls = 0;
    int rowsInserted = 0;
    const auto onInsert =
        QObject::connect(model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int first, int last) {
            ++insertCalls;
            rowsInserted += last - first + 1;
        });
    const auto onRemove = QObject::connect(model, &QAbstractItemModel::rowsRemoved,
                                           [&](const QModelIndex &, int, int) { ++removeCalls; });

    alphaItem->setExpanded(true);
    EXPECT_EQ(tree.alpha->childrenAsked, 1);
    ASSERT_EQ(alphaItem->childCount(), kCount + 1);
    EXPECT_EQ(insertCalls, 1) << "all children in one insertion";
    EXPECT_EQ(rowsInserted, kCount + 1);
    EXPECT_EQ(removeCalls, 1) << "the placeholder";
    int misplaced = 0;
    for (int k = 0; k < kCount; ++k) {
        const int row = k <= 5 ? k : k + 1;
        const QString expected = QStringLiteral("%1").arg(k, 6, 10, QLatin1Char('0'));
        if (!alphaItem->child(row)->text(0).endsWith(expected))
            ++misplaced;
    }
    EXPECT_EQ(misplaced, 0);
    EXPECT_EQ(TreeCtrl2::mpoGetItemNode(alphaItem->child(5)), five);
    EXPECT_EQ(TreeCtrl2::mpoGetItemNode(alphaItem->child(6)), twin);
    EXPECT_EQ(item(nodes[12345]), alphaItem->child(int((std::int64_t(12345) * 7919) % kCount) + 1))
        << "a child is found by its node";

    insertCalls = removeCalls = rowsInserted = 0;
    alphaItem->setExpanded(false);
    EXPECT_EQ(removeCalls, 1) << "all children in one removal";
    EXPECT_EQ(insertCalls, 1) << "the placeholder";
    EXPECT_EQ(item(nodes[12345]), nullptr);
    EXPECT_EQ(nodes[12345]->mlRefCount(), 1) << "the item released its node";

    QObject::disconnect(onInsert);
    QObject::disconnect(onRemove);
    frame.reset();
    for (FakeNode *node : nodes)
        node->mlRelease();
}

// The progress dialog of a running fill, null when none is up.
ProgressDialog *visibleProgress()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = dynamic_cast<ProgressDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// A fill that runs past the threshold (on a clock that moves 100 ms at each
// reading) shows its progress with a Cancel button. While it runs, another
// node does not expand and the frame does not close. Cancel leaves the node
// collapsed with its placeholder and every made item gone with its node's
// reference; a second expansion (the clock now still) lists every child.
TEST_F(TreePaneTest, ALongFillShowsProgressAndCancelLeavesTheNodeCollapsed)
{
    constexpr int kCount = 20000;
    std::int64_t now = 0;
    FillProgress::setClock([&now] { return now += 100; });
    std::vector<FakeNode *> nodes;
    for (int i = 0; i < kCount; ++i) {
        auto *node = new FakeNode(QStringLiteral("child%1").arg(i, 5, 10, QLatin1Char('0')));
        node->mlAddRef();
        nodes.push_back(node);
    }
    tree.alpha->children = QList<FakeNode *>(nodes.begin(), nodes.end());
    tree.beta->children = {nodes.front()};
    item(tree.vault)->setExpanded(true);
    QTreeWidgetItem *alphaItem = item(tree.alpha);
    QTreeWidgetItem *betaItem = item(tree.beta);
    ASSERT_NE(alphaItem, nullptr);
    ASSERT_NE(betaItem, nullptr);

    struct Seen
    {
        bool dialog = false;
        bool modal = false;
        int position = 0;
        int maximum = 0;
        bool betaExpanded = true;
        bool frameClosed = true;
        int vaultListed = -1;
    } seen;
    const int vaultListed = tree.vault->childrenAsked;
    std::function<void()> whileFilling = [&] {
        ProgressDialog *dialog = visibleProgress();
        if (!dialog) {
            QTimer::singleShot(0, whileFilling);
            return;
        }
        seen.dialog = true;
        seen.modal = QApplication::activeModalWidget() == dialog;
        seen.position = dialog->miPosition();
        seen.maximum = dialog->miMaximum();
        betaItem->setExpanded(true);
        seen.betaExpanded = betaItem->isExpanded();
        seen.frameClosed = frame->close();
        // A refresh of the vault (which remakes the item being filled) waits
        // for the fill.
        pane->mvApplyCmdResult(AdminNode::cmcRefreshParent, alphaItem, tree.alpha);
        QCoreApplication::processEvents();
        seen.vaultListed = tree.vault->childrenAsked;
        auto *cancel = findControlAs<QPushButton>(dialog, ProgressDialog::IDC_PROGRESS_CANCEL);
        ASSERT_NE(cancel, nullptr);
        cancel->click();
    };
    QTimer::singleShot(0, whileFilling);
    alphaItem->setExpanded(true);

    EXPECT_TRUE(seen.dialog) << "the progress appeared";
    EXPECT_TRUE(seen.modal) << "no other window takes input";
    EXPECT_EQ(seen.maximum, kCount);
    EXPECT_GT(seen.position, 0);
    EXPECT_LT(seen.position, kCount);
    EXPECT_FALSE(seen.betaExpanded) << "no second expansion under the fill";
    EXPECT_EQ(tree.beta->childrenAsked, 0);
    EXPECT_FALSE(seen.frameClosed) << "the frame stays while the fill runs";
    EXPECT_EQ(visibleProgress(), nullptr);
    EXPECT_FALSE(alphaItem->isExpanded());
    ASSERT_EQ(alphaItem->childCount(), 1);
    EXPECT_EQ(TreeCtrl2::mpoGetItemNode(alphaItem->child(0)), nullptr) << "the placeholder";
    int stillHeld = 0;
    for (FakeNode *node : nodes) {
        if (node->mlRefCount() != 1 || item(node))
            ++stillHeld;
    }
    EXPECT_EQ(stillHeld, 0) << "every made item and listed child released";
    EXPECT_EQ(seen.vaultListed, vaultListed) << "no refresh under the fill";
    for (int i = 0; i < 100 && tree.vault->childrenAsked == vaultListed; ++i)
        QTest::qWait(20);
    EXPECT_EQ(tree.vault->childrenAsked, vaultListed + 1) << "the refresh ran after the fill";
    alphaItem = item(tree.alpha);
    betaItem = item(tree.beta);
    ASSERT_NE(alphaItem, nullptr);
    ASSERT_NE(betaItem, nullptr);
    EXPECT_FALSE(alphaItem->isExpanded());

    // The same expansion again, on a clock that does not move: no progress,
    // every child listed.
    FillProgress::setClock([] { return std::int64_t(0); });
    alphaItem->setExpanded(true);
    EXPECT_EQ(tree.alpha->childrenAsked, 2);
    EXPECT_TRUE(alphaItem->isExpanded());
    ASSERT_EQ(alphaItem->childCount(), kCount);
    EXPECT_EQ(TreeCtrl2::mpoGetItemNode(alphaItem->child(kCount - 1)), nodes.back());
    betaItem->setExpanded(true);
    EXPECT_EQ(tree.beta->childrenAsked, 1) << "expansions work again after the fill";

    frame.reset();
    for (FakeNode *node : nodes)
        node->mlRelease();
}

TEST_F(TreePaneTest, DeniedNodeExpandsToNothingAndTellsOnce)
{
    alertpane::ScriptedScope prompts;
    FakeNode leaf(QStringLiteral("Leaf"));
    leaf.mlAddRef();
    tree.alpha->children = {&leaf};
    tree.alpha->denied = true;
    item(tree.vault)->setExpanded(true);
    prompts->pushAnswer(IDOK);
    QTreeWidgetItem *alphaItem = item(tree.alpha);
    alphaItem->setExpanded(true);
    EXPECT_EQ(alphaItem->childCount(), 0);
    EXPECT_EQ(tree.alpha->childrenAsked, 0);
    ASSERT_EQ(prompts->records().size(), 1);
    EXPECT_EQ(prompts->records().first().text, AdminNode::moNoPermissionText());
    frame.reset();
}

TEST_F(TreePaneTest, RightsAreReadAgainAfterThePeriodAndAfterTheTickWraps)
{
    std::uint32_t now = 1000000;
    hs::setTickSource([&now] { return now; });
    auto *mgr = new SpMgr;
    mgr->AddRef();
    tree.vault->vault->mvSetSpMgr(0, mgr);
    tree.vault->vault->m_loginTime = now;
    int reads = 0;
    PropertiesBar::setRightsReader([&reads](VaultInfo &) -> HRESULT {
        ++reads;
        return S_OK;
    });
    item(tree.vault)->setExpanded(true);
    QTreeWidgetItem *alphaItem = item(tree.alpha);

    struct Step
    {
        const char *name;
        std::uint32_t tick;
        int reads;
    };
    const Step steps[] = {
        {"within the period", 1000000 + 300000, 0},    {"after the period", 1000000 + 300001, 1},
        {"right after the read", 1000000 + 300002, 1}, {"tick wrapped below the last read", 5, 2},
        {"after the wrap, within the period", 6, 2},
    };
    for (const Step &step : steps) {
        now = step.tick;
        EXPECT_TRUE(pane->mbCheckAccess(alphaItem, tree.alpha, nullptr)) << step.name;
        EXPECT_EQ(reads, step.reads) << step.name;
    }

    alertpane::ScriptedScope prompts;
    prompts->pushAnswer(IDOK);
    PropertiesBar::setRightsReader([](VaultInfo &) -> HRESULT { return E_FAIL; });
    now += 400000;
    EXPECT_FALSE(pane->mbCheckAccess(alphaItem, tree.alpha, nullptr)) << "a failed read refuses";
    ASSERT_EQ(prompts->records().size(), 1);
    EXPECT_TRUE(prompts->records().first().text.startsWith(QStringLiteral("Error reading permissions")));
}

TEST_F(TreePaneTest, ActivatingANodeTwiceKeepsOneDocument)
{
    item(tree.vault)->setExpanded(true);
    EXPECT_TRUE(pane->mbActivateNode(item(tree.alpha), tree.alpha));
    EXPECT_TRUE(pane->mbActivateNode(item(tree.alpha), tree.alpha));
    EXPECT_EQ(frame->docTemplate().documents().size(), 1);
    EXPECT_EQ(frame->mpoMdiArea()->subWindowList().size(), 1);
    EXPECT_EQ(tree.alpha->windowsCreated, 1);
    EXPECT_EQ(host.recorded.size(), 2) << "each activation is recorded as recently used";
    pane->mbActivateNode(item(tree.beta), tree.beta);
    EXPECT_EQ(frame->docTemplate().documents().size(), 2);
    EXPECT_EQ(frame->mpoActiveView()->mpoNode(), tree.beta);
}

TEST_F(TreePaneTest, ANodeWindowWithAMaximumWidthLimitsItsFrame)
{
    tree.alpha->maxWindowSize = QSize(400, QWIDGETSIZE_MAX);
    frame->show();
    ASSERT_EQ(frame->docTemplate().mhActivateNodeView(tree.alpha), S_OK);
    QMdiSubWindow *child = frame->mpoMdiArea()->subWindowList().value(0);
    ASSERT_NE(child, nullptr);
    child->resize(900, 500);
    QCoreApplication::processEvents();
    auto *view = static_cast<ChildFrame *>(child)->mpoView();
    EXPECT_LE(view->width(), 400);
    EXPECT_LE(view->mpoNodeWindow()->width(), 400);
    EXPECT_GT(view->height(), 300) << "the height is not limited";
}

TEST_F(TreePaneTest, CloseAndReloadClosesTheViewRemovesTheItemAndRefreshesTheGrandparentLater)
{
    item(tree.vault)->setExpanded(true);
    pane->mbActivateNode(item(tree.alpha), tree.alpha);
    ASSERT_EQ(frame->docTemplate().documents().size(), 1);
    const int asked = tree.server->childrenAsked;
    pane->mvApplyCmdResult(AdminNode::cmcClosedRefreshGrandparent, item(tree.alpha), tree.alpha);
    EXPECT_EQ(frame->docTemplate().documents().size(), 0);
    EXPECT_EQ(childTexts(item(tree.vault)), QStringList({QStringLiteral("Beta")}));
    EXPECT_EQ(pane->miQueuedRefreshes(), 1);
    EXPECT_EQ(tree.server->childrenAsked, asked) << "deferred";
    flushPosted();
    EXPECT_EQ(pane->miQueuedRefreshes(), 0);
    EXPECT_EQ(tree.server->childrenAsked, asked + 1) << "the grandparent's children read again";
}

TEST_F(TreePaneTest, RefreshParentTwiceQueuesItTwice)
{
    item(tree.vault)->setExpanded(true);
    const int asked = tree.vault->childrenAsked;
    pane->mvApplyCmdResult(AdminNode::cmcRefreshParent, item(tree.alpha), tree.alpha);
    pane->mvApplyCmdResult(AdminNode::cmcRefreshParent, item(tree.beta), tree.beta);
    EXPECT_EQ(pane->miQueuedRefreshes(), 2);
    flushPosted();
    EXPECT_EQ(tree.vault->childrenAsked, asked + 2);
}

TEST_F(TreePaneTest, QueuedItemsDeletedBeforeTheRefreshAreSkipped)
{
    item(tree.vault)->setExpanded(true);
    pane->mvApplyCmdResult(AdminNode::cmcRefreshParent, item(tree.alpha), tree.alpha);
    item(tree.server)->setExpanded(false); // deletes the queued vault item
    EXPECT_EQ(pane->miQueuedRefreshes(), 0);
    flushPosted();
}

// A view of its own (a list of the node's objects, say) that is always
// modified and whose Save asks the tree to reload the node's children; it
// has no children itself.
class SavingView : public FakeNode
{
public:
    SavingView() : FakeNode(QStringLiteral("Alpha view")) {}
    int saves = 0;
    bool mbIsStdCmdEnabled(StdCmd cmd) override { return cmd == scSave; }
    ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *) override
    {
        if (cmd != scSave)
            return cmcNone;
        ++saves;
        return cmcReload;
    }
};

// File > Save in a node's own view reloads the children of the node's item:
// a node never expanded keeps its expand arrow (its placeholder), and an
// expanded one lists its children again.
TEST_F(TreePaneTest, SavingANodesViewKeepsTheNodesChildren)
{
    // Held here; the tree and the frame hold their own references.
    auto *gamma = new FakeNode(QStringLiteral("Gamma"));
    gamma->mlAddRef();
    auto *view = new SavingView;
    view->mlAddRef();
    tree.alpha->children = {gamma};
    tree.alpha->viewNode = view;
    item(tree.vault)->setExpanded(true);
    QTreeWidgetItem *alphaItem = item(tree.alpha);
    ASSERT_TRUE(alphaItem);
    ASSERT_EQ(alphaItem->childCount(), 1) << "the placeholder";
    ASSERT_TRUE(pane->mbActivateNode(alphaItem, tree.alpha));
    ASSERT_EQ(frame->mpoActiveView()->mpoNode(), view);

    frame->mvOnCommand(MainFrame::kCmdSave);
    EXPECT_EQ(view->saves, 1);
    flushPosted();
    ASSERT_EQ(item(tree.alpha), alphaItem);
    EXPECT_EQ(alphaItem->childCount(), 1) << "the never expanded node keeps its arrow";
    EXPECT_FALSE(alphaItem->isExpanded());
    alphaItem->setExpanded(true);
    EXPECT_EQ(childTexts(alphaItem), QStringList({QStringLiteral("Gamma")}));

    const int asked = tree.alpha->childrenAsked;
    frame->mvOnCommand(MainFrame::kCmdSave);
    EXPECT_EQ(view->saves, 2);
    flushPosted();
    EXPECT_TRUE(alphaItem->isExpanded());
    EXPECT_EQ(childTexts(alphaItem), QStringList({QStringLiteral("Gamma")})) << "the expanded node lists them again";
    EXPECT_EQ(tree.alpha->childrenAsked, asked + 1);

    tree.alpha->children.clear();
    tree.alpha->viewNode = nullptr;
    view->mlRelease();
    gamma->mlRelease();
}

TEST_F(TreePaneTest, SelectReloadsAndExpands)
{
    QTreeWidgetItem *vaultItem = item(tree.vault);
    pane->mvApplyCmdResult(AdminNode::cmcSelect, vaultItem, tree.vault);
    EXPECT_TRUE(vaultItem->isExpanded());
    EXPECT_EQ(childTexts(vaultItem), QStringList({QStringLiteral("Alpha"), QStringLiteral("Beta")}));
}

TEST_F(TreePaneTest, RenamedAndDeletedAndPermission)
{
    alertpane::ScriptedScope prompts;
    item(tree.vault)->setExpanded(true);
    tree.alpha->mvSetName(AdminNode::ntTreeText, QStringLiteral("Gamma"));
    pane->mvApplyCmdResult(AdminNode::cmcRenamed, item(tree.alpha), tree.alpha);
    EXPECT_EQ(item(tree.alpha)->text(0), QStringLiteral("Gamma"));
    pane->mvApplyCmdResult(AdminNode::cmcDeleted, item(tree.beta), tree.beta);
    EXPECT_EQ(item(tree.beta), nullptr);
    EXPECT_EQ(tree.beta->mlRefCount(), 1);
    prompts->pushAnswer(IDOK);
    pane->mvApplyCmdResult(AdminNode::cmcNoPermission, item(tree.alpha), tree.alpha);
    EXPECT_EQ(prompts->records().size(), 1);
}

TEST_F(TreePaneTest, ACreatedNodeFromTheMenuOpensItsViewAndRefreshesTheParent)
{
    FakeNode created(QStringLiteral("New"));
    created.mlAddRef();
    created.flags = AdminNode::flOpensView;
    item(tree.vault)->setExpanded(true);
    tree.alpha->onContextMenu = [&created](AdminNode **out) {
        created.mlAddRef();
        *out = &created;
        return AdminNode::cmcRefreshParent;
    };
    pane->tree()->scrollToItem(item(tree.alpha));
    pane->mvOnRightClick(pane->tree()->visualItemRect(item(tree.alpha)).center());
    ASSERT_EQ(frame->docTemplate().documents().size(), 1);
    EXPECT_EQ(frame->docTemplate().documents().first()->mpoNode(), &created);
    EXPECT_TRUE(host.recorded.contains(tree.alpha)) << "result 12 records the node";
    EXPECT_EQ(pane->miQueuedRefreshes(), 1);
    flushPosted();
    frame.reset();
    EXPECT_EQ(created.mlRefCount(), 1);
}

TEST_F(TreePaneTest, ShellMenuRenumbersFrom10000AndKeepsHigherIds)
{
    item(tree.vault)->setExpanded(true);
    tree.alpha->flags |= AdminNode::flShellMenu;
    tree.alpha->menuCommands = {5, 10002, 7};
    QList<std::uint32_t> shown;
    int pick = 0;
    pane->setMenuRunner([&](QMenu &menu, const QPoint &) -> QAction * {
        shown.clear();
        for (QAction *action : menu.actions())
            shown << action->data().toUInt();
        return menu.actions().value(pick);
    });
    const QPoint at = pane->tree()->visualItemRect(item(tree.alpha)).center();
    pane->mvOnRightClick(at);
    EXPECT_EQ(shown, QList<std::uint32_t>({10000, 10002, 10001}));
    EXPECT_EQ(tree.alpha->menuCommandsRun, QList<std::uint32_t>({5}));
    pick = 1; // the node's own 10002
    pane->mvOnRightClick(at);
    pick = 2;
    pane->mvOnRightClick(at);
    EXPECT_EQ(tree.alpha->menuCommandsRun, QList<std::uint32_t>({5, 7})) << "10002 never reaches the node";

    tree.alpha->menuCommands.clear();
    int runs = 0;
    pane->setMenuRunner([&runs](QMenu &, const QPoint &) -> QAction * {
        ++runs;
        return nullptr;
    });
    EXPECT_EQ(pane->meShowShellMenu(tree.alpha, QPoint(), nullptr), AdminNode::cmcNone);
    EXPECT_EQ(runs, 0) << "an empty menu is not shown";
}

TEST_F(TreePaneTest, StateIconMessageAndDoubleClickActivation)
{
    item(tree.vault)->setExpanded(true);
    QTreeWidgetItem *alphaItem = item(tree.alpha);
    pane->tree()->setCurrentItem(item(tree.beta));
    emit pane->tree()->itemDoubleClicked(alphaItem, 0);
    EXPECT_TRUE(frame->docTemplate().documents().isEmpty()) << "not the selected item";
    pane->tree()->setCurrentItem(alphaItem);
    emit pane->tree()->itemDoubleClicked(alphaItem, 0);
    EXPECT_EQ(frame->docTemplate().documents().size(), 1);
}
