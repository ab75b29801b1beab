// The design view and undo: picking the smallest control, rubber bands,
// inserting, re-filing into tab pages, and whole-card undo with the view
// state that comes back with it.

#include "cards/design/clipboard.h"
#include "cards/design/ctrlview.h"
#include "cards/design/formview.h"
#include "cards/model/carddoc.h"
#include "cards/model/clipboarddata.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <cstdlib>

#include <gtest/gtest.h>

using alertpane::prompter;
using alertpane::ScriptedScope;

namespace {

class DesignView : public ::testing::Test
{
protected:
    DesignView()
    {
        // Boxes answer as unattended and are recorded.
        prompter().setUnattended();
        m_view.resize(600, 400);
        m_view.moClock = [this] { return m_now; };
    }
    CardCtrl *add(std::int32_t type, hs::Rect rect, const QString &text = QStringLiteral("x"))
    {
        CardCtrl *ctrl = m_doc.mpoCreateCtrl(type, &rect);
        ctrl->moText = text;
        ctrl->mbDefaultsApplied = true;
        m_doc.mvRegisterCtrl(ctrl, true);
        return ctrl;
    }
    CardCtrl *addToTab(CardCtrl *tab, int page, hs::Rect rect)
    {
        auto *ctrl = new CardCtrl(&m_doc);
        ctrl->mlType = kCtrlEdit;
        ctrl->mvSetRect(rect);
        ctrl->mlPageIndex = page;
        ctrl->mbDefaultsApplied = true;
        tab->mbAddChild(ctrl);
        m_doc.mvRegisterCtrl(ctrl, true);
        return ctrl;
    }
    // A tab with two pages, each with one edit box.
    CardCtrl *tabWithPages()
    {
        CardCtrl *tab = add(kCtrlTab, hs::Rect(200, 50, 500, 300), QStringLiteral("One\nTwo"));
        addToTab(tab, 0, hs::Rect(220, 100, 300, 125));
        addToTab(tab, 1, hs::Rect(320, 150, 400, 175));
        return tab;
    }
    CardCtrlView *viewOf(CardCtrl *ctrl) { return ctrl->mpoGetView(&m_view); }
    void click(QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        m_view.mvOnLButtonDown(mods, at);
        m_view.mvOnLButtonUp(mods, at);
    }
    void drag(QPoint from, QPoint to, qint64 ms = 0)
    {
        m_view.mvOnLButtonDown(Qt::NoModifier, from);
        m_now += ms;
        m_view.mvOnMouseMove(Qt::LeftButton, to);
        m_view.mvOnLButtonUp(Qt::NoModifier, to);
    }
    std::vector<CardCtrl *> selected() const { return m_view.moSelectedCtrls(); }

    ScriptedScope m_prompts; // restores the prompter's mode afterwards

    CardDesignDoc m_doc;
    CFormwrightView m_view {&m_doc, &m_doc.moUndo};
    qint64 m_now = 1000;
};

} // namespace

TEST_F(DesignView, TheSmallestControlUnderThePointIsSelected)
{
    CardCtrl *frame = add(kCtrlFrame, hs::Rect(10, 10, 190, 150));
    CardCtrl *text = add(kCtrlText, hs::Rect(20, 20, 100, 40));
    m_view.mvInitialUpdate();
    click(QPoint(30, 30));
    EXPECT_EQ(selected(), std::vector<CardCtrl *> {text});
    click(QPoint(150, 120));
    EXPECT_EQ(selected(), std::vector<CardCtrl *> {frame});
    // Ctrl keeps the first; empty space clears.
    click(QPoint(30, 30), Qt::ControlModifier);
    EXPECT_EQ(selected(), (std::vector<CardCtrl *> {frame, text}));
    click(QPoint(580, 380));
    EXPECT_TRUE(selected().empty());
}

TEST_F(DesignView, RubberBandSelectsATabWithoutItsPageControls)
{
    CardCtrl *tab = tabWithPages();
    CardCtrl *loose = add(kCtrlEdit, hs::Rect(20, 20, 100, 45));
    m_view.mvInitialUpdate();
    drag(QPoint(5, 5), QPoint(590, 390));
    EXPECT_EQ(selected(), (std::vector<CardCtrl *> {tab, loose}));
    // A band from outside the tab around one page control selects only that
    // control.
    CardCtrl *onPage = tab->moGetChildren().front();
    drag(QPoint(150, 95), QPoint(305, 130));
    EXPECT_EQ(selected(), std::vector<CardCtrl *> {onPage});
}

TEST_F(DesignView, InsertingAQuickClickABandAndIntoATab)
{
    CardCtrl *tab = tabWithPages();
    m_view.mvInitialUpdate();

    // A quick click (with a tiny band) gives the default 80 x 25 at the point.
    ASSERT_TRUE(m_view.mbOnInsertMode(32778));
    EXPECT_EQ(m_view.mlGetInsertType(), kCtrlEdit);
    drag(QPoint(30, 40), QPoint(33, 42), 50);
    ASSERT_EQ(selected().size(), 1u);
    CardCtrl *quick = selected().front();
    EXPECT_EQ(quick->mlType, kCtrlEdit);
    EXPECT_EQ(quick->moRect, hs::Rect(30, 40, 110, 65));
    EXPECT_EQ(m_view.mlGetInsertType(), 0) << "back to Move and Resize";
    EXPECT_EQ(m_view.miCurrentTool(), CFormwrightView::kMoveResizeTool);
    EXPECT_EQ(quick->mpoGetParent(), nullptr);
    // It has its own number in the card.
    EXPECT_GT(quick->mlGetNumber(), 0);
    EXPECT_EQ(m_doc.mpoFindCtrl(quick->mlGetNumber()), quick);

    // A slow band gives the band's rectangle.
    ASSERT_TRUE(m_view.mbOnInsertMode(32778));
    drag(QPoint(20, 300), QPoint(150, 330), 400);
    EXPECT_EQ(selected().front()->moRect, hs::Rect(20, 300, 150, 330));

    // Inside a tab: onto its shown page.
    static_cast<CardCtrlViewTab *>(viewOf(tab))->mvSelectPage(1);
    ASSERT_TRUE(m_view.mbOnInsertMode(32773));
    click(QPoint(230, 200));
    CardCtrl *inTab = selected().front();
    EXPECT_EQ(inTab->mpoGetParent(), tab);
    EXPECT_EQ(inTab->mlPageIndex, 1);
    EXPECT_TRUE(m_doc.IsModified());
}

TEST_F(DesignView, MovingOntoATabFilesTheControlOnItsPage)
{
    CardCtrl *tab = tabWithPages();
    CardCtrl *edit = add(kCtrlEdit, hs::Rect(24, 24, 104, 49));
    m_view.mvInitialUpdate();
    // Press on the unselected control and drag it at once.
    drag(QPoint(30, 30), QPoint(30 + 216, 30 + 186));
    EXPECT_EQ(edit->moRect, hs::Rect(240, 210, 320, 235));
    EXPECT_EQ(edit->mpoGetParent(), tab);
    EXPECT_EQ(edit->mlPageIndex, 0);

    // Escape after a move puts it back and still marks the card.
    m_doc.SetModifiedFlag(false);
    m_view.mvOnLButtonDown(Qt::NoModifier, QPoint(250, 220));
    m_view.mvOnMouseMove(Qt::LeftButton, QPoint(270, 240));
    QTest::keyClick(&m_view, Qt::Key_Escape);
    EXPECT_FALSE(m_view.mbIsTracking());
    EXPECT_EQ(edit->moRect, hs::Rect(240, 210, 320, 235));
    EXPECT_TRUE(m_doc.IsModified());
}

TEST_F(DesignView, TheWindowHoldsItsRightmostControl)
{
    add(kCtrlEdit, hs::Rect(300, 20, 420, 45));
    add(kCtrlEdit, hs::Rect(10, 200, 50, 260));
    m_view.mvInitialUpdate();
    EXPECT_EQ(m_view.moConstrainSize(QRect(0, 0, 100, 100)), QRect(0, 0, 420, 260));
    EXPECT_EQ(m_view.moConstrainSize(QRect(0, 0, 500, 300)), QRect(0, 0, 500, 300));
}

TEST_F(DesignView, DeletingATabDropsTheTrackersOfItsPages)
{
    CardCtrl *tab = tabWithPages();
    m_view.mvInitialUpdate();
    CardCtrl *onPage = tab->moGetChildren().front();
    click(QPoint(250, 110));
    ASSERT_EQ(selected(), std::vector<CardCtrl *> {onPage});
    // The tab goes with its windows: no tracker may point at them after.
    m_view.mvRemoveCtrlView(*tab, viewOf(tab));
    EXPECT_TRUE(m_view.moSelection().empty());
    // The tab, which stays in the document, no longer names the window.
    EXPECT_EQ(viewOf(tab), nullptr);
}

TEST_F(DesignView, UndoStackCountsAndLimit)
{
    add(kCtrlEdit, hs::Rect(10, 10, 90, 35));
    m_view.mvInitialUpdate();
    FormwrightUndoStack &undo = m_doc.moUndo;
    EXPECT_FALSE(undo.mbCanUndo());
    undo.mvSaveState();
    EXPECT_FALSE(undo.mbCanUndo()) << "one snapshot, nothing pending";
    undo.mvMarkModified();
    undo.mvSaveState();
    EXPECT_TRUE(undo.mbCanUndo());
    for (int i = 0; i < 25; ++i) {
        undo.mvMarkModified();
        undo.mvSaveState();
    }
    EXPECT_EQ(undo.miCount(), FormwrightUndoStack::kMaxSnapshots);
    // A resize that kept the frame's size marks nothing.
    const QSize same = m_view.moGetFrameSize();
    undo.mvMarkModified(&same);
    EXPECT_FALSE(undo.mbPending());
}

TEST_F(DesignView, UndoRestoresTheCardThePageAndTheSelection)
{
    CardCtrl *tab = tabWithPages();
    add(kCtrlImage, hs::Rect(10, 300, 60, 350), QStringLiteral("missing.png"));
    m_view.mvInitialUpdate();
    auto *tabView = static_cast<CardCtrlViewTab *>(viewOf(tab));
    tabView->mvSelectPage(1);
    CardCtrl *second = tab->moGetChildren().back();
    click(QPoint(330, 160));
    ASSERT_EQ(selected(), std::vector<CardCtrl *> {second});
    ASSERT_EQ(m_doc.moUndo.miCount(), 1) << "the image is missing and the card still snapshots";

    drag(QPoint(330, 160), QPoint(360, 200));
    ASSERT_NE(second->moRect, hs::Rect(320, 150, 400, 175));
    // Show the other page before undoing.
    tabView->mvSelectPage(0);
    ASSERT_TRUE(m_doc.moUndo.mbCanUndo());
    ASSERT_TRUE(m_doc.moUndo.mbUndo());

    ASSERT_EQ(m_doc.moGetControls().size(), 2u);
    CardCtrl *newTab = m_doc.moGetControls().front();
    ASSERT_EQ(newTab->moGetChildren().size(), 2u);
    CardCtrl *restored = newTab->moGetChildren().back();
    EXPECT_EQ(restored->moRect, hs::Rect(320, 150, 400, 175));
    EXPECT_EQ(static_cast<CardCtrlViewTab *>(viewOf(newTab))->miGetCurPage(), 1);
    EXPECT_EQ(selected(), std::vector<CardCtrl *> {restored});
}

TEST_F(DesignView, AFailingRestoreLeavesTheCardAsItWas)
{
    CardCtrl *edit = add(kCtrlEdit, hs::Rect(10, 10, 90, 35));
    m_view.mvInitialUpdate();
    m_doc.moUndo.mvSaveState();
    drag(QPoint(20, 20), QPoint(120, 120));
    const hs::Rect moved = edit->moRect;
    ASSERT_EQ(m_doc.moUndo.miCount(), 2);
    // Damage the snapshot that undo would restore.
    ASSERT_NE(m_doc.moUndo.mpoOlderForTest(), nullptr);
    QByteArray &bytes = m_doc.moUndo.mpoOlderForTest()->moBytesForTest();
    bytes.truncate(bytes.size() / 2);
    prompter().clearRecords();
    EXPECT_FALSE(m_doc.moUndo.mbUndo());
    ASSERT_EQ(prompter().records().size(), 1);
    EXPECT_TRUE(prompter().records().front().text.contains(QStringLiteral("Error restoring document")));
    ASSERT_EQ(m_doc.moGetControls().size(), 1u);
    EXPECT_EQ(m_doc.moGetControls().front(), edit);
    EXPECT_EQ(edit->moRect, moved);
    EXPECT_NE(viewOf(edit), nullptr) << "the control windows stay";
}

namespace {
// A payload that records whether it was asked, and reads past its block.
class Probe : public ClipboardObject
{
public:
    bool mbRead(ClipboardData &data, std::size_t) override
    {
        ++reads;
        data.mvNeed(data.miSize() + 1);
        return true;
    }
    bool mbWrite(ClipboardData &data) override
    {
        data.mvWriteInt(7);
        return true;
    }
    int reads = 0;
};
} // namespace

TEST(ClipboardTransport, EmptyClipboardAndOverrunAreFalse)
{
    Clipboard &clip = Clipboard::instance();
    clip.mbRegister(QStringLiteral("QmrFormwright"));
    EXPECT_FALSE(clip.mbRegister(QStringLiteral("Other"))) << "registered once";
    QGuiApplication::clipboard()->clear();
    Probe probe;
    EXPECT_FALSE(clip.mbIsAvailable());
    EXPECT_FALSE(clip.mbGetData(probe));
    EXPECT_EQ(probe.reads, 0) << "the payload is not asked without data";
    ASSERT_TRUE(clip.mbSetData(probe));
    EXPECT_TRUE(clip.mbIsAvailable());
    EXPECT_FALSE(clip.mbGetData(probe)) << "a read past the block's end";
    EXPECT_EQ(probe.reads, 1);
}

TEST_F(DesignView, CopyPasteAndPasteLandTenAndTwentyPixelsOff)
{
    CardCtrl *edit = add(kCtrlEdit, hs::Rect(30, 30, 110, 55));
    m_view.mvInitialUpdate();
    click(QPoint(40, 40));
    ASSERT_TRUE(m_view.mbCopySelection());
    EXPECT_TRUE(selected().empty()) << "nothing stays selected after a copy";
    ASSERT_TRUE(m_view.mbCanPaste());
    ASSERT_TRUE(m_view.mbOnEditPaste());
    ASSERT_EQ(selected().size(), 1u);
    EXPECT_EQ(selected().front()->moRect, edit->moRect.translated(10, 10));
    ASSERT_TRUE(m_view.mbOnEditPaste());
    EXPECT_EQ(selected().front()->moRect, edit->moRect.translated(20, 20));
    EXPECT_EQ(m_doc.moGetControls().size(), 3u);
    // Undo takes the last paste away.
    ASSERT_TRUE(m_view.mbOnEditUndo());
    EXPECT_EQ(m_doc.moGetControls().size(), 2u);
}

TEST_F(DesignView, ACutTabPastedBackKeepsItsPages)
{
    CardCtrl *tab = tabWithPages();
    m_view.mvInitialUpdate();
    click(QPoint(480, 60)); // the tab's own area, away from its page controls
    ASSERT_EQ(selected(), std::vector<CardCtrl *> {tab});
    ASSERT_TRUE(m_view.mbOnEditCut());
    EXPECT_TRUE(m_doc.moGetControls().empty());
    EXPECT_TRUE(m_doc.moGetControlsByNumber().empty()) << "the tab and its page controls left the control map";
    EXPECT_TRUE(m_view.moSelection().empty());
    ASSERT_TRUE(m_view.mbOnEditPaste());
    ASSERT_EQ(m_doc.moGetControls().size(), 1u);
    CardCtrl *back = m_doc.moGetControls().front();
    ASSERT_EQ(back->moGetChildren().size(), 2u);
    EXPECT_EQ(back->moGetChildren()[0]->mlPageIndex, 0);
    EXPECT_EQ(back->moGetChildren()[1]->mlPageIndex, 1);
    EXPECT_EQ(m_doc.moGetControlsByNumber().size(), 3u);
    EXPECT_NE(viewOf(back->moGetChildren()[1]), nullptr);
}

TEST_F(DesignView, AFailedCopyMakesCutRemoveNothing)
{
    CardCtrl *edit = add(kCtrlEdit, hs::Rect(30, 30, 110, 55));
    // Control logic on a variable no vault can name: the payload refuses.
    auto action = std::make_unique<CtrlLogicAction>();
    auto value = std::make_unique<CtrlLogicValue>();
    value->mlVariableID = 4242;
    action->moValues.push_back(std::move(value));
    edit->moLogic.moActions.push_back(std::move(action));
    m_view.mvInitialUpdate();
    click(QPoint(40, 40));
    EXPECT_FALSE(m_view.mbOnEditCut());
    ASSERT_EQ(m_doc.moGetControls().size(), 1u);
    EXPECT_EQ(m_doc.moGetControls().front(), edit);
    ASSERT_FALSE(prompter().records().isEmpty());
    EXPECT_TRUE(prompter().records().back().text.contains(QStringLiteral("Error copying data to the clipboard!")));
}

TEST_F(DesignView, SelectAllTakesTopLevelControlsOnly)
{
    CardCtrl *tab = tabWithPages();
    CardCtrl *edit = add(kCtrlEdit, hs::Rect(20, 20, 100, 45));
    m_view.mvInitialUpdate();
    m_view.mvOnEditSelectAll();
    EXPECT_EQ(selected(), (std::vector<CardCtrl *> {tab, edit}));
    m_view.mvOnEditDelete();
    EXPECT_TRUE(m_doc.moGetControls().empty());
    EXPECT_TRUE(m_view.moSelection().empty());
}

TEST_F(DesignView, TrackersOfASelectionFollowADragAndLeaveTheirOldPlace)
{
    // Several trackers are drawn through one image that a drag moves: the
    // handles must show where the controls are now, and nowhere else.
    add(kCtrlFrame, hs::Rect(40, 40, 120, 80));
    add(kCtrlFrame, hs::Rect(200, 120, 300, 160));
    m_view.mvInitialUpdate();
    m_view.resize(600, 400);
    m_view.mvOnEditSelectAll();
    ASSERT_EQ(m_view.moSelection().size(), 2u);
    const auto shot = [this] {
        QImage image(m_view.size(), QImage::Format_ARGB32_Premultiplied);
        m_view.render(&image);
        return image;
    };
    const auto trackerRects = [this] {
        std::vector<hs::Rect> rects;
        for (const CardCtrlTracker *t : m_view.moSelection())
            rects.push_back(trackgeom::normalized(t->moRect));
        return rects;
    };
    // A handle's whole square in ink (the grid's dots are single pixels).
    const auto handleInk = [](const QImage &image, const hs::Rect &r, int handle) {
        const QRect h = trackgeom::handleRect(r, handle).toQRect();
        for (int y = h.top(); y <= h.bottom(); ++y) {
            for (int x = h.left(); x <= h.right(); ++x) {
                if (image.pixel(x, y) != qRgb(0, 0, 0))
                    return false;
            }
        }
        return true;
    };
    const std::vector<hs::Rect> before = trackerRects();
    const QImage first = shot();
    for (const hs::Rect &r : before) {
        for (int h = trackgeom::kTopLeft; h <= trackgeom::kLeft; ++h)
            EXPECT_TRUE(handleInk(first, r, h)) << h;
    }
    // Two steps of one drag; the second reuses the image.
    m_view.mvOnLButtonDown(Qt::NoModifier, QPoint(60, 60));
    m_view.mvOnMouseMove(Qt::LeftButton, QPoint(90, 60));
    m_view.mvOnMouseMove(Qt::LeftButton, QPoint(120, 90));
    const std::vector<hs::Rect> after = trackerRects();
    ASSERT_NE(after.front().left, before.front().left);
    const QImage during = shot();
    for (const hs::Rect &r : after) {
        for (int h = trackgeom::kTopLeft; h <= trackgeom::kLeft; ++h)
            EXPECT_TRUE(handleInk(during, r, h)) << h;
    }
    EXPECT_FALSE(handleInk(during, before[0], trackgeom::kTopLeft));
    EXPECT_FALSE(handleInk(during, before[1], trackgeom::kTopLeft));
    m_view.mvOnLButtonUp(Qt::NoModifier, QPoint(120, 90));
}

TEST_F(DesignView, ADraggedSelectionLooksAsItDoesOnceDropped)
{
    // During a drag the control windows are drawn by the view from pictures;
    // a step must show what the windows show once the drag ends: each in its
    // place, over the view's own drawing, and one over the other in their
    // stacking order (a moved list box goes to the end of the card's order:
    // it slides over an unmoved edit box made after it, and over a text
    // made before it).
    CardCtrl *text = add(kCtrlText, hs::Rect(20, 120, 140, 140), QStringLiteral("Text below"));
    CardCtrl *list = add(kCtrlListBox, hs::Rect(20, 20, 140, 90), QStringLiteral("One\nTwo"));
    CardCtrl *check = add(kCtrlCheckBox, hs::Rect(160, 20, 260, 40), QStringLiteral("Check"));
    add(kCtrlEdit, hs::Rect(60, 150, 200, 175), QStringLiteral("Edit above"));
    add(kCtrlButton, hs::Rect(300, 20, 380, 45), QStringLiteral("Push"));
    add(kCtrlComboDropDown, hs::Rect(300, 200, 420, 225), QStringLiteral("A\nB"));
    add(kCtrlFrame, hs::Rect(280, 180, 440, 260), QStringLiteral("Frame"));
    m_view.mvInitialUpdate();
    m_view.resize(600, 400);
    m_view.show();
    click(QPoint(30, 30));
    click(QPoint(170, 30), Qt::ControlModifier);
    ASSERT_EQ(selected(), (std::vector<CardCtrl *> {list, check}));
    const auto shot = [this] {
        QImage image(m_view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        m_view.render(&image);
        return image;
    };
    m_view.mvOnLButtonDown(Qt::NoModifier, QPoint(30, 30));
    m_view.mvOnMouseMove(Qt::LeftButton, QPoint(50, 70));
    m_view.mvOnMouseMove(Qt::LeftButton, QPoint(60, 130));
    const QImage during = shot();
    m_view.mvOnLButtonUp(Qt::NoModifier, QPoint(60, 130));
    ASSERT_EQ(list->moRect.top, 120);
    const QImage after = shot();
    // A window's picture is blended over the card where the window paints
    // onto it directly: an anti-aliased edge may round one level apart.
    const auto alike = [](const QImage &a, const QImage &b) {
        if (a.size() != b.size())
            return false;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2
                    || std::abs(qBlue(p) - qBlue(q)) > 2 || std::abs(qAlpha(p) - qAlpha(q)) > 2)
                    return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(alike(during, after));
    // The windows paint themselves again after the drag.
    viewOf(text)->mvSetText(QStringLiteral("Changed"));
    EXPECT_FALSE(alike(shot(), after));
}
