// The main frame: status-bar messages and panes, the job pane, the node
// toolbar, placement and the close refusal; the font helper and the tooltip
// hook of the shell controls.
#include "admin/exportfiledoc.h"
#include "admin/fonthelper.h"
#include "admin/mainwindow.h"
#include "admin/nodedoc.h"
#include "admin/propertiesbar.h"
#include "admin/shellcontrols.h"

#include "main_fakenodes.h"

#include "admin/work/workmessage.h"
#include "shared/adminbase/wndmsg.h"
#include "shared/infra/settings.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "platform/com.h"

#include <QCoreApplication>
#include <QFont>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class MainFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame = std::make_unique<MainFrame>(host);
        ASSERT_TRUE(frame->mbCreate());
    }
    void post(std::uint32_t message, std::uintptr_t w, std::intptr_t l)
    {
        Work::MessageEvent event(message, w, l);
        QCoreApplication::sendEvent(frame.get(), &event);
    }

    FakeTree tree;
    FakeHost host {tree.root};
    std::unique_ptr<MainFrame> frame;
};

// A node whose view has a toolbar of two buttons.
class ToolbarNode : public FakeNode
{
public:
    using FakeNode::FakeNode;
    QPixmap mhGetToolbar(ToolbarDesc &desc) override
    {
        desc.commands = {71, 72};
        desc.tips = {QStringLiteral("First"), QStringLiteral("Second")};
        desc.descriptions = {QStringLiteral("The first"), QStringLiteral("The second")};
        QPixmap strip(32, 16);
        strip.fill(Qt::red);
        return strip;
    }
    void mvOnToolbarCmd(QWidget *, int command) override { commands.append(command); }
    int miGetToolbarCmdState(int, QWidget *) override { return 1; }
    QList<int> commands;
};

} // namespace

TEST_F(MainFrameTest, StatusTextOnlyWithTheMagicParameter)
{
    const QString text = QStringLiteral("Exporting");
    giSendWndMsg(frame.get(), MainFrame::kMsgStatusText, 1234, reinterpret_cast<std::intptr_t>(&text));
    EXPECT_EQ(frame->moStatusText(), text);
    const QString other = QStringLiteral("Other");
    giSendWndMsg(frame.get(), MainFrame::kMsgStatusText, 1235, reinterpret_cast<std::intptr_t>(&other));
    EXPECT_EQ(frame->moStatusText(), text);
}

TEST_F(MainFrameTest, JobPaneFollowsTheStateMessages)
{
    post(1025, Work::makeStateParam(2, 16), 7);
    EXPECT_TRUE(frame->mbWorkPaneHasIcon()) << "suspended shows the warning even with no job running";
    EXPECT_EQ(frame->moWorkPaneTooltip(), QStringLiteral("One or more background jobs need user attention!"));
    host.activeWork = 2;
    post(1025, Work::makeStateParam(16, 2), 7);
    EXPECT_EQ(frame->moWorkPaneTooltip(), QStringLiteral("There are 2 background jobs currently running."));
    host.activeWork = 0;
    post(1025, Work::makeStateParam(2, 4), 7);
    EXPECT_FALSE(frame->mbWorkPaneHasIcon());
    EXPECT_EQ(frame->moWorkPaneTooltip(), QStringLiteral("Work Monitor"));
}

TEST_F(MainFrameTest, DoubleClickOnTheJobPaneOpensTheMonitorOtherPlacesDoNothing)
{
    frame->resize(800, 600);
    frame->show();
    CStatusBarEx *bar = frame->mpoStatusBar();
    bar->show();
    QCoreApplication::processEvents();
    QWidget *jobPane = bar->mpoPane(1);
    ASSERT_EQ(bar->miPaneId(1), MainFrame::kCmdWorkPane);
    const QPointF at = jobPane->geometry().center();
    const QPointF global = bar->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(bar, &press);
    QCoreApplication::sendEvent(bar, &release);
    EXPECT_EQ(host.monitorShown, 0) << "a single click does nothing";
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, global, Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(bar, &dbl);
    EXPECT_EQ(host.monitorShown, 1);
    EXPECT_EQ(bar->miHitTestPane(QPoint(-5, -5)), -1);
    giSendWndMsg(frame.get(), hs::msg::WM_COMMAND, MainFrame::kCmdWorkPane, 0);
    EXPECT_EQ(host.monitorShown, 1) << "command 130 without the double-click parameter";
}

TEST_F(MainFrameTest, ClosingWithAJobRunningKeepsTheFrameAndStillSavesThePlacement)
{
    alertpane::ScriptedScope prompts;
    prompts->pushAnswer(IDOK);
    frame->setGeometry(40, 50, 700, 500);
    frame->show();
    host.activeWork = 1;
    EXPECT_FALSE(frame->close());
    EXPECT_EQ(host.monitorShown, 1);
    ASSERT_EQ(prompts->records().size(), 1);
    EXPECT_EQ(prompts->records().first().text,
              QStringLiteral("Please wait until all background jobs have finished before exiting."));
    Registry key;
    ASSERT_TRUE(key.mbOpen(HKEY_CURRENT_USER, MainFrame::placementKey(), KEY_READ, false));
    DWORD right = 0;
    EXPECT_TRUE(key.mbGetDword(QStringLiteral("WindowMaxPtx"), right));
    EXPECT_EQ(right, DWORD(frame->geometry().left() + frame->geometry().width()));

    host.activeWork = 0;
    EXPECT_TRUE(frame->close());
}

TEST_F(MainFrameTest, SavedPlacementIsRestoredOnlyWhenComplete)
{
    Registry key;
    ASSERT_TRUE(key.mbOpen(HKEY_CURRENT_USER, MainFrame::placementKey(), hs::kUserKeyAccess, true));
    key.mbSetDword(QStringLiteral("WindowMinPtx"), 30);
    key.mbSetDword(QStringLiteral("WindowMinPty"), 40);
    key.mbSetDword(QStringLiteral("WindowMaxPtx"), 730);
    key.mbDeleteValue(QStringLiteral("WindowMaxPty"));
    MainFrame partial(host);
    partial.mbCreate();
    EXPECT_NE(partial.geometry().width(), 700) << "one value missing: ignored as a whole";
    key.mbSetDword(QStringLiteral("WindowMaxPty"), 540);
    MainFrame complete(host);
    complete.mbCreate();
    EXPECT_EQ(complete.geometry(), QRect(30, 40, 700, 500));
}

TEST_F(MainFrameTest, NodeToolbarButtonsStartAt1002AndRouteToTheNode)
{
    ToolbarNode withBar(QStringLiteral("Bar"));
    withBar.mlAddRef();
    frame->show();
    frame->docTemplate().mhActivateNodeView(&withBar);
    QToolBar *bar = frame->mpoNodeToolbar();
    ASSERT_FALSE(bar->isHidden());
    ASSERT_EQ(bar->actions().size(), 2);
    EXPECT_EQ(bar->actions()[0]->data().toUInt(), 1002u);
    EXPECT_EQ(goGetTooltipText(1003), QStringLiteral("Second"));
    bar->actions()[1]->trigger();
    EXPECT_EQ(withBar.commands, QList<int>({72}));

    frame->docTemplate().mhActivateNodeView(tree.alpha); // no toolbar
    EXPECT_TRUE(bar->isHidden());
    frame->docTemplate().mhActivateNodeView(&withBar);
    ASSERT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->actions()[0]->data().toUInt(), 1002u) << "numbered from 1002 again";
    frame.reset();
}

// A node view's toolbar belongs to that view: it goes while an export file's
// window is active (its buttons would act on nothing there) and comes back
// with the node's view.
TEST_F(MainFrameTest, TheNodeToolbarGoesWhileAnExportFileWindowIsActive)
{
    alertpane::ScriptedScope prompts;
    ToolbarNode withBar(QStringLiteral("Bar"));
    withBar.mlAddRef();
    frame->show();
    ExportFileDocs files(nullptr, frame->mpoMdiArea());
    frame->docTemplate().mhActivateNodeView(&withBar);
    QMdiSubWindow *nodeWindow = frame->mpoMdiArea()->activeSubWindow();
    ASSERT_TRUE(nodeWindow);
    QToolBar *bar = frame->mpoNodeToolbar();
    ASSERT_FALSE(bar->isHidden());

    ExportFileDoc *doc = files.mpoNewExportFile(true);
    ASSERT_TRUE(doc);
    ASSERT_NE(frame->mpoMdiArea()->activeSubWindow(), nodeWindow);
    EXPECT_TRUE(bar->isHidden()) << "the node's toolbar stays over the export file";

    frame->mpoMdiArea()->setActiveSubWindow(nodeWindow);
    ASSERT_FALSE(bar->isHidden());
    ASSERT_EQ(bar->actions().size(), 2);
    bar->actions()[0]->trigger();
    EXPECT_EQ(withBar.commands, QList<int>({71}));
    files.mvCloseDocument(doc);
    frame.reset();
}

// Choosing a minimized window in the Window menu restores it and brings it
// to the front.
TEST_F(MainFrameTest, TheWindowMenuRestoresAMinimizedWindow)
{
    frame->resize(800, 600);
    frame->show();
    auto *menu = frame->findChild<QMenu *>(QStringLiteral("WindowMenu"));
    ASSERT_TRUE(menu);
    frame->docTemplate().mhActivateNodeView(tree.alpha);
    QMdiSubWindow *alpha = frame->mpoMdiArea()->activeSubWindow();
    ASSERT_TRUE(alpha);
    alpha->showMinimized();
    frame->docTemplate().mhActivateNodeView(tree.beta);
    ASSERT_NE(frame->mpoMdiArea()->activeSubWindow(), alpha);
    ASSERT_TRUE(alpha->isMinimized());
    Q_EMIT menu->aboutToShow();
    QAction *entry = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->text() == QStringLiteral("&1 ") + alpha->windowTitle().remove(QStringLiteral("[*]")))
            entry = action;
    }
    ASSERT_TRUE(entry);
    entry->trigger();
    EXPECT_EQ(frame->mpoMdiArea()->activeSubWindow(), alpha);
    EXPECT_FALSE(alpha->isMinimized()) << "named in the menu, left minimized";
}

TEST_F(MainFrameTest, ActivatingAMaximisedNodeMaximisesItsFrame)
{
    tree.alpha->flags |= AdminNode::flMaximized;
    frame->show();
    frame->docTemplate().mhActivateNodeView(tree.alpha);
    QMdiSubWindow *child = frame->mpoMdiArea()->activeSubWindow();
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(child->isMaximized());
}

// The Window menu lists the open windows in the order they were opened, the
// active one checked, and an entry brings its window to the front.
TEST_F(MainFrameTest, TheWindowMenuListsTheOpenWindows)
{
    frame->show();
    auto *menu = frame->findChild<QMenu *>(QStringLiteral("WindowMenu"));
    ASSERT_TRUE(menu);
    const auto shown = [&] {
        Q_EMIT menu->aboutToShow();
        QStringList texts;
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                continue;
            texts << action->text() + (action->isChecked() ? QStringLiteral(" (checked)") : QString());
        }
        return texts;
    };
    EXPECT_EQ(shown(),
              (QStringList {QStringLiteral("&Cascade"), QStringLiteral("&Tile"), QStringLiteral("Close &All")}));
    frame->docTemplate().mhActivateNodeView(tree.alpha);
    frame->docTemplate().mhActivateNodeView(tree.beta);
    const QString alpha = frame->mpoMdiArea()->subWindowList(QMdiArea::CreationOrder).at(0)->windowTitle();
    const QString beta = frame->mpoMdiArea()->subWindowList(QMdiArea::CreationOrder).at(1)->windowTitle();
    EXPECT_EQ(
        shown(),
        (QStringList {QStringLiteral("&Cascade"), QStringLiteral("&Tile"), QStringLiteral("Close &All"),
                      QStringLiteral("&1 ") + alpha, QStringLiteral("&2 ") + beta + QStringLiteral(" (checked)")}));
    menu->actions().at(menu->actions().size() - 2)->trigger();
    EXPECT_EQ(frame->mpoMdiArea()->activeSubWindow()->windowTitle(), alpha);
    EXPECT_EQ(
        shown().mid(3),
        (QStringList {QStringLiteral("&1 ") + alpha + QStringLiteral(" (checked)"), QStringLiteral("&2 ") + beta}));
}

TEST(FontHelper, FontsAreMadeOnFirstRequestAndGoToDirectChildren)
{
    fontHelperImpl helper;
    EXPECT_EQ(helper.getQuorFont(4), nullptr);
    EXPECT_EQ(helper.getQuorFont(-1), nullptr);
    QFont *bold = helper.getQuorFont(eZefFontBold);
    ASSERT_NE(bold, nullptr);
    EXPECT_EQ(bold->weight(), QFont::Bold);
    QFont *regular = helper.getQuorFont(eZefFontDefault);
    EXPECT_EQ(regular->weight(), QFont::Normal);
    EXPECT_EQ(regular->pixelSize(), 12) << "9 points at 96 DPI";
    EXPECT_EQ(helper.getQuorFont(eZefFontTitle)->pixelSize(), 13);

    QWidget dialog;
    auto *frameBox = new QGroupBox(&dialog);
    auto *label = new QLabel(&dialog); // a sibling of the frame, as in dialog templates
    helper.mvSetQuorFont(&dialog);
    EXPECT_EQ(label->font().pixelSize(), 12);
    EXPECT_EQ(frameBox->font().pixelSize(), 12);
    helper.mvSetQuorFont(nullptr);
}

TEST(TooltipHook, RegisteredTextsReplaceTheTranslatedOnesAndAreCut)
{
    EXPECT_EQ(goGetTooltipText(4711), QString()) << "no translation: empty";
    gvSetTooltipText(4711, QStringLiteral("Mine"));
    EXPECT_EQ(goGetTooltipText(4711), QStringLiteral("Mine"));
    gvSetTooltipText(4711, QString(90, QLatin1Char('x')));
    EXPECT_EQ(goHookTooltipAnswer(4711).size(), 80);
    gvSetTooltipText(4711, QString());
    EXPECT_EQ(goGetTooltipText(4711), QString());
}

TEST(TooltipHook, ToolbarButtonsShowTheRegisteredText)
{
    // A toolbar always has a child (its layout) before the hook is added;
    // the hook must still be installed on it and its buttons.
    QToolBar bar;
    QAction *action = bar.addAction(QStringLiteral("Do"));
    action->setData(4712u);
    gvSetTooltipText(4712, QStringLiteral("Registered"));
    gvHookTooltips(&bar);
    gvHookTooltips(&bar); // a second call adds no second hook
    bar.show();
    auto *button = qobject_cast<QToolButton *>(bar.widgetForAction(action));
    ASSERT_NE(button, nullptr);
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(button, &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Registered"));
    QToolTip::hideText();
    gvSetTooltipText(4712, QString());
}

namespace {

// A node whose toolbar command fails with an exception.
class ThrowingNode : public ToolbarNode
{
public:
    using ToolbarNode::ToolbarNode;
    void mvOnToolbarCmd(QWidget *, int command) override
    {
        commands.append(command);
        throw ComError(E_ACCESSDENIED, QStringLiteral("You may not do this in the vault."));
    }
};

} // namespace

TEST_F(MainFrameTest, AThrowingCommandIsReportedAndTheFrameGoesOn)
{
    alertpane::ScriptedScope prompts;
    ThrowingNode failing(QStringLiteral("Failing"));
    failing.mlAddRef();
    frame->show();
    frame->docTemplate().mhActivateNodeView(&failing);
    QToolBar *bar = frame->mpoNodeToolbar();
    ASSERT_EQ(bar->actions().size(), 2);
    prompts->pushAnswer(IDOK);
    bar->actions()[0]->trigger(); // through the real dispatch
    EXPECT_EQ(failing.commands, QList<int>({71}));
    ASSERT_EQ(prompts->records().size(), 1);
    EXPECT_EQ(prompts->records().first().text, QStringLiteral("You may not do this in the vault."));
    // The frame still runs commands.
    frame->mvOnCommand(MainFrame::kCmdStatusBar);
    EXPECT_FALSE(frame->statusBar()->isHidden());
    frame.reset();
}

TEST_F(MainFrameTest, TheStatusBarStateIsKeptWithThePlacement)
{
    EXPECT_TRUE(frame->statusBar()->isHidden()) << "first start: hidden";
    for (const bool shown : {true, false, true}) {
        frame->setGeometry(40, 50, 700, 500);
        frame->show();
        if (frame->statusBar()->isHidden() == shown)
            frame->mvOnCommand(MainFrame::kCmdStatusBar);
        ASSERT_EQ(!frame->statusBar()->isHidden(), shown);
        ASSERT_TRUE(frame->close());
        frame = std::make_unique<MainFrame>(host); // the next start
        ASSERT_TRUE(frame->mbCreate());
        EXPECT_EQ(!frame->statusBar()->isHidden(), shown) << "after closing with it " << (shown ? "shown" : "hidden");
        EXPECT_EQ(frame->mpoCommandAction(MainFrame::kCmdStatusBar)->isChecked(), shown);
    }
}

TEST_F(MainFrameTest, TitleAndMenusNameTheProductOnce)
{
    const QString product = goGetProductName();
    EXPECT_EQ(frame->windowTitle(), product + QStringLiteral(" Administration"));
    EXPECT_EQ(frame->mpoCommandAction(MainFrame::kCmdAbout)->text(),
              QStringLiteral("&About ") + product + QStringLiteral(" Administration..."));
}

namespace {

// A node whose window lays out forty rows: taller than the frame opens with.
class TallNode : public FakeNode
{
public:
    using FakeNode::FakeNode;
    QWidget *mhCreateWindow(QWidget &parent, int, int, QObject &) override
    {
        auto *window = new QWidget(&parent);
        auto *layout = new QVBoxLayout(window);
        for (int i = 0; i < 40; ++i)
            layout->addWidget(new QLabel(QStringLiteral("Row %1").arg(i), window));
        created = window;
        return window;
    }
    QPointer<QWidget> created;
};

} // namespace

TEST_F(MainFrameTest, ANodeWindowIsNeverSqueezedBelowWhatItsLayoutNeeds)
{
    auto *tall = new TallNode(QStringLiteral("Tall"));
    tall->mlAddRef();
    tall->flags = AdminNode::flOpensView;
    frame->resize(640, 400);
    frame->show();
    ASSERT_EQ(frame->docTemplate().mhActivateNodeView(tall), S_OK);
    QCoreApplication::processEvents();
    ASSERT_TRUE(tall->created);
    const QSize need = tall->created->minimumSizeHint();
    EXPECT_GE(tall->created->height(), need.height());
    EXPECT_GE(tall->created->width(), need.width());
    frame.reset();
    tall->mlRelease();
}

namespace {

// A node whose Copy command is enabled when the test says so.
class CopyNode : public FakeNode
{
public:
    using FakeNode::FakeNode;
    bool mbIsStdCmdEnabled(StdCmd cmd) override
    {
        return cmd == scCopy ? copyEnabled : AdminNodeImp::mbIsStdCmdEnabled(cmd);
    }
    bool copyEnabled = false;
};

} // namespace

TEST_F(MainFrameTest, CommandStatesFollowTheUsersInputWithoutPolling)
{
    CopyNode node(QStringLiteral("Copying"));
    node.mlAddRef(); // kept: the node lives on the stack
    node.flags = AdminNode::flOpensView;
    frame->show();
    ASSERT_EQ(frame->docTemplate().mhActivateNodeView(&node), S_OK);
    QAction *copy = frame->mpoCommandAction(MainFrame::kCmdCopy);
    ASSERT_TRUE(copy);
    // The events of showing the frame are handled first.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(copy->isEnabled());

    // The node's state changes; nothing happens until the user does something.
    node.copyEnabled = true;
    QCoreApplication::processEvents();
    EXPECT_FALSE(copy->isEnabled());
    // A click anywhere in the program queues one update.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(frame.get(), &release);
    QCoreApplication::processEvents();
    EXPECT_TRUE(copy->isEnabled());
    frame.reset();
}
