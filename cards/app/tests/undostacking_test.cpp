// Undo gives the card back exactly as it was shown: overlapping controls
// (a frame behind its fields, a list box under a tab control's page field,
// an edit box over a tab control) come back at their places and in their
// stacking order, pixel for pixel, after a move, a resize, a delete, a paste
// and a change in the properties bar; and the card saved after the undo
// opens showing the same.

#include "cards/app/formwrightapp.h"
#include "cards/app/mainframe.h"
#include "cards/app/tests/editorworld.h"
#include "cards/design/formview.h"
#include "cards/design/propbar.h"
#include "cards/model/carddoc.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/database/database.h"
#include "outside/querion/spcard.h"
#include "outside/querion/spmgr.h"
#include "outside/wordhall/controlid.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

using namespace dbtest;

namespace undostacking {

// Controls that overlap: the frame's fields stand over it, the list box
// reaches under the field of the tab control's first page, the Material
// box lies over the tab control's right edge and header, the combo over
// the frame's bottom edge.
const char kStackVault[] = R"({
  "vault": "CardVault", "database": "CardVault", "login": "card_owner",
  "folders": ["Projects"],
  "users": [ { "login": "Admin", "fullName": "Administrator" } ],
  "variables": [
    { "name": "PartNo", "type": 1 },
    { "name": "Description", "type": 1 },
    { "name": "Material", "type": 1 },
    { "name": "Colour", "type": 1 }
  ],
  "cards": [
    { "name": "Stack Card", "type": 0, "folder": "Projects", "extensions": ["dwg"],
      "width": 640, "height": 360,
      "controls": [
        { "type": "frame", "x": 10, "y": 10, "width": 240, "height": 190, "text": "Details" },
        { "type": "text", "x": 20, "y": 35, "width": 80, "height": 16, "text": "Part number:" },
        { "type": "edit", "x": 110, "y": 32, "width": 130, "height": 22, "variable": "PartNo" },
        { "type": "edit", "x": 110, "y": 70, "width": 130, "height": 22, "variable": "Description" },
        { "type": "listbox", "x": 250, "y": 120, "width": 90, "height": 110, "text": "Red\nGreen\nBlue",
          "variable": "Colour" },
        { "type": "tab", "x": 300, "y": 20, "width": 260, "height": 200, "text": "One\nTwo",
          "children": [
            { "type": "edit", "x": 310, "y": 140, "width": 150, "height": 22, "variable": "PartNo", "page": 0 },
            { "type": "edit", "x": 320, "y": 60, "width": 150, "height": 22, "variable": "Description", "page": 1 }
          ] },
        { "type": "edit", "x": 480, "y": 15, "width": 120, "height": 22, "variable": "Material" },
        { "type": "combo_simple", "x": 40, "y": 185, "width": 150, "height": 80, "text": "Steel\nBrass" }
      ] },
    { "name": "Paste Card", "type": 0, "folder": "Projects", "extensions": ["dwg"],
      "width": 760, "height": 480,
      "controls": [
        { "type": "listbox", "x": 250, "y": 100, "width": 60, "height": 100, "text": "Red\nGreen",
          "variable": "Colour" },
        { "type": "combo_simple", "x": 230, "y": 150, "width": 80, "height": 60, "text": "Steel\nBrass",
          "variable": "Material" },
        { "type": "tab", "x": 300, "y": 20, "width": 300, "height": 300, "text": "One\nTwo",
          "children": [
            { "type": "edit", "x": 320, "y": 60, "width": 150, "height": 22, "variable": "PartNo", "page": 0 },
            { "type": "edit", "x": 320, "y": 60, "width": 150, "height": 22, "variable": "Description", "page": 1 }
          ] }
      ] }
  ]
})";

constexpr int kUndo = 57643;
constexpr int kCopy = 57634;
constexpr int kPaste = 57637;
constexpr int kDelete = 32794;

// Places on the card (the card as the vault holds it).
const QPoint kEmpty(20, 350); // no control on either card
const QPoint kListBox(300, 200);
const QPoint kMaterial(590, 26);
const QPoint kDescription(130, 80);
const QPoint kPageField(400, 150); // the first page's field
const QPoint kFrameInside(30, 150);
const QPoint kFrameCorner(250, 200); // the frame's bottom right handle

class UndoStacking : public CardOnScreen
{
protected:
    const char *description() const override { return kStackVault; }
    QPoint emptyPlace() const override { return kEmpty; }

public:
    std::vector<CardCtrl *> selected() const { return m_view->moSelectedCtrls(); }

    template <class T> T *barControl(int id) const
    {
        PropVanilla *page = m_frame->mpoPropertiesBar()->mpoGetCurrentPage();
        return page ? findControlAs<T>(page, id) : nullptr;
    }
};

// The card of the report: a list box, a simple combo and a two-page tab
// control copied and pasted again and again (later copies land on the
// pages of earlier tab controls), then one control dragged and the drag
// undone: every control stands as before the drag, also once the card is
// saved and opened again.
TEST_F(UndoStacking, PastedCopiesStandAsBeforeADragThatIsUndone)
{
    CFormwrightApp app;
    start(app, QStringLiteral("Paste Card"));
    ASSERT_FALSE(HasFatalFailure());
    click(QPoint(580, 300)); // the tab control's page
    click(QPoint(255, 105), Qt::ControlModifier); // the list box
    click(QPoint(235, 200), Qt::ControlModifier); // the combo
    ASSERT_EQ(m_view->moSelectedCtrls().size(), 3u);
    ASSERT_TRUE(choose(kCopy));
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(choose(kPaste)) << i;
    CFormwrightDoc *doc = m_view->mpoGetDocument();
    ASSERT_EQ(doc->miCountControls(), 55);
    ASSERT_LT(doc->moGetControls().size(), 33u) << "copies landed on tab pages";
    const QImage before = picture();

    drag(QPoint(255, 105), QPoint(215, 85));
    ASSERT_GT(differingPixels(before, picture()), 0) << "the drag shows";
    ASSERT_TRUE(choose(kUndo));
    EXPECT_EQ(differingPixels(before, picture()), 0);
    saveAndOpenAgain(app);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(differingPixels(before, picture()), 0);
}

// Controls moved and pasted onto a tab control's page stand where the card
// opened again shows them: a list box moved onto the page over its field
// stands over that field, and a pasted copy of the field over the list box.
TEST_F(UndoStacking, ControlsMovedAndPastedOntoAPageStandAsTheOpenedCardShowsThem)
{
    CFormwrightApp app;
    start(app, QStringLiteral("Stack Card"));
    ASSERT_FALSE(HasFatalFailure());
    drag(kListBox, kListBox + QPoint(100, -60));
    ASSERT_EQ(selected().size(), 1u);
    ASSERT_TRUE(selected().front()->mpoGetParent());
    ASSERT_EQ(selected().front()->mpoGetParent()->mlType, kCtrlTab);
    click(QPoint(320, 150)); // the page field, beside the list box
    ASSERT_EQ(selected().size(), 1u);
    ASSERT_EQ(selected().front()->mlType, kCtrlEdit);
    ASSERT_TRUE(choose(kCopy));
    ASSERT_TRUE(choose(kPaste));
    ASSERT_TRUE(selected().front()->mpoGetParent());
    const QImage shown = picture();
    saveAndOpenAgain(app);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(differingPixels(shown, picture()), 0);
}

struct Change
{
    const char *name;
    std::function<void(UndoStacking &)> make;
};

void PrintTo(const Change &change, std::ostream *out) { *out << change.name; }

class UndoStackingCase : public UndoStacking, public ::testing::WithParamInterface<Change>
{
};

// First the list box is dragged a little (it goes to the end of the card's
// order and now stands over the page field it reaches under); then the
// change is made and undone. The card shows every pixel as before the
// change, and so does the card saved after the undo when it is opened.
TEST_P(UndoStackingCase, UndoAndTheSavedCardShowTheCardAsItWas)
{
    CFormwrightApp app;
    start(app, QStringLiteral("Stack Card"));
    ASSERT_FALSE(HasFatalFailure());
    drag(kListBox, kListBox + QPoint(0, 12));
    ASSERT_EQ(m_view->moSelectedCtrls().size(), 1u);
    ASSERT_EQ(m_view->moSelectedCtrls().front()->mlType, kCtrlListBox);
    const QImage before = picture();

    GetParam().make(*this);
    ASSERT_FALSE(HasFatalFailure());
    const QImage changed = picture();
    ASSERT_GT(differingPixels(before, changed), 0) << "the change shows";
    ASSERT_TRUE(choose(kUndo));
    EXPECT_EQ(differingPixels(before, picture()), 0);

    saveAndOpenAgain(app);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(differingPixels(before, picture()), 0);
}

const Change kChanges[] = {
    // The edit box over the tab control moved along its header.
    {"move", [](UndoStacking &t) { t.drag(kMaterial, kMaterial + QPoint(-30, 24)); }},
    // The same edit box moved onto the tab control's shown page.
    {"move_onto_page",
     [](UndoStacking &t) {
         t.drag(kMaterial, kMaterial + QPoint(-80, 85));
         const std::vector<CardCtrl *> moved = t.selected();
         ASSERT_EQ(moved.size(), 1u);
         ASSERT_TRUE(moved.front()->mpoGetParent());
         EXPECT_EQ(moved.front()->mpoGetParent()->mlType, kCtrlTab);
     }},
    // The frame made larger by its bottom right handle.
    {"resize",
     [](UndoStacking &t) {
         t.click(kFrameInside);
         t.drag(kFrameCorner + QPoint(2, 2), kFrameCorner + QPoint(40, 30));
     }},
    {"delete",
     [](UndoStacking &t) {
         t.click(kDescription);
         ASSERT_TRUE(t.choose(kDelete));
     }},
    // The page field copied and pasted: the copy lands on the same page.
    {"paste",
     [](UndoStacking &t) {
         t.click(kPageField);
         ASSERT_TRUE(t.choose(kCopy));
         ASSERT_TRUE(t.choose(kPaste));
     }},
    // The frame's caption typed in the properties bar.
    {"property",
     [](UndoStacking &t) {
         t.click(kFrameInside);
         auto *caption = t.barControl<QLineEdit>(PropText::IDC_TEXT);
         ASSERT_TRUE(caption);
         QTest::mouseClick(caption, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
         QTest::keyClick(caption, Qt::Key_End);
         QTest::keyClicks(caption, QStringLiteral(" and more"));
         QCoreApplication::processEvents();
     }},
};

INSTANTIATE_TEST_SUITE_P(Changes, UndoStackingCase, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change> &info) { return std::string(info.param.name); });

} // namespace undostacking
