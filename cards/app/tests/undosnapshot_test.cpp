// An undone step leaves the stored card as it was: on a card of 125
// overlapping controls (copies of a list box, a simple combo and a two-page
// tab control pasted again and again), saved and opened again, a move, a
// resize, a delete, a paste and a change in the properties bar are each
// made, undone and saved, and every card table's rows of the card are what
// they were before (the card's size and every field of every control
// record). And a control moved on the top level stands in front, on the
// screen and in the card saved and opened again, until the move is undone.

#include "cards/app/formwrightapp.h"
#include "cards/app/mainframe.h"
#include "cards/app/tests/editorworld.h"
#include "cards/app/webcardhook.h"
#include "cards/design/ctrlview.h"
#include "cards/design/formview.h"
#include "cards/design/propbar.h"
#include "cards/design/propvalue.h"
#include "cards/model/carddoc.h"

#include "outside/alertpane/prompter.h"
#include "outside/database/database.h"
#include "outside/querion/db.h"
#include "outside/querion/spcard.h"
#include "outside/querion/spmgr.h"
#include "outside/wordhall/controlid.h"

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace dbtest;

namespace undosnapshot {

// "Copy Card" is the report's card before its copies are pasted; "Order
// Card" holds three controls that overlap one another.
const char kSnapshotVault[] = R"({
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
    { "name": "Copy Card", "type": 0, "folder": "Projects", "extensions": ["dwg"],
      "width": 400, "height": 300,
      "controls": [
        { "type": "listbox", "x": 20, "y": 20, "width": 60, "height": 100, "text": "Red\nGreen",
          "variable": "Colour" },
        { "type": "combo_simple", "x": 60, "y": 80, "width": 80, "height": 60, "text": "Steel\nBrass",
          "variable": "Material" },
        { "type": "tab", "x": 120, "y": 20, "width": 200, "height": 150, "text": "One\nTwo",
          "children": [
            { "type": "edit", "x": 130, "y": 60, "width": 150, "height": 22, "variable": "PartNo", "page": 0 },
            { "type": "edit", "x": 130, "y": 60, "width": 150, "height": 22, "variable": "Description", "page": 1 }
          ] }
      ] },
    { "name": "Order Card", "type": 0, "folder": "Projects", "extensions": ["prt"],
      "width": 400, "height": 300,
      "controls": [
        { "type": "edit", "x": 20, "y": 30, "width": 160, "height": 22, "variable": "PartNo" },
        { "type": "listbox", "x": 60, "y": 20, "width": 80, "height": 100, "text": "Red\nGreen",
          "variable": "Colour" },
        { "type": "combo_simple", "x": 100, "y": 60, "width": 120, "height": 80, "text": "Steel\nBrass",
          "variable": "Material" }
      ] },
    { "name": "Seeded Card", "type": 0, "folder": "Projects", "extensions": ["asm"],
      "width": 400, "height": 300,
      "controls": [
        { "type": "text", "x": 12, "y": 14, "width": 90, "height": 16, "text": "Material:" },
        { "type": "combo_dropdown", "x": 110, "y": 12, "width": 120, "height": 20, "variable": "Material",
          "text": "Steel\nBrass", "cardList": "Materials" },
        { "type": "tab", "x": 12, "y": 44, "width": 300, "height": 150, "text": "One\nTwo",
          "children": [
            { "type": "edit", "x": 24, "y": 76, "width": 150, "height": 22, "variable": "PartNo", "page": 0 }
          ] }
      ] }
  ],
  "cardLists": [ { "name": "Materials", "type": 1, "rows": ["Steel", "Brass"] } ]
})";

constexpr int kSave = 57603;
constexpr int kCopy = 57634;
constexpr int kPaste = 57637;
constexpr int kDelete = 32794;

// No control stands there on either card.
const QPoint kEmpty(6, 6);

// The rows of one table, each as text, sorted.
using TableRows = std::vector<std::string>;

class UndoSnapshot : public CardOnScreen
{
protected:
    const char *description() const override { return kSnapshotVault; }
    QPoint emptyPlace() const override { return kEmpty; }

    // Every card table's rows of the card.
    std::map<std::string, TableRows> cardRows() const
    {
        std::map<std::string, TableRows> out;
        const std::unique_ptr<querion::Db> db = vaultDatabase();
        if (!db)
            return out;
        const std::pair<const char *, const char *> queries[] = {
            {"cards", "SELECT * FROM cards WHERE id = ?"},
            {"card_layout_records", "SELECT * FROM card_layout_records WHERE card_id = ?"},
            {"card_controls", "SELECT * FROM card_controls WHERE card_id = ?"},
            {"card_serial_numbers", "SELECT * FROM card_serial_numbers WHERE card_id = ?"},
            {"card_default_values", "SELECT * FROM card_default_values WHERE card_id = ?"},
            {"card_users", "SELECT * FROM card_users WHERE card_id = ?"},
            {"card_groups", "SELECT * FROM card_groups WHERE card_id = ?"},
            {"card_column_sets", "SELECT * FROM card_column_sets WHERE card_id = ?"},
        };
        for (const auto &[table, sql] : queries) {
            querion::Rows rows;
            EXPECT_EQ(db->exec(sql, {QVariant::fromValue(qlonglong(m_id))}, &rows), S_OK) << table;
            TableRows &texts = out[table];
            for (const querion::Row &row : rows) {
                QStringList cells;
                for (const QVariant &v : row)
                    cells << (v.isNull() ? QStringLiteral("NULL") : v.toString());
                texts.push_back(cells.join(QLatin1Char('|')).toStdString());
            }
            std::sort(texts.begin(), texts.end());
        }
        return out;
    }

    // How many times the card was stored: each save adds a history event.
    qlonglong saves() const
    {
        const std::unique_ptr<querion::Db> db = vaultDatabase();
        querion::Rows rows;
        if (db) {
            EXPECT_EQ(db->exec("SELECT COUNT(*) FROM history JOIN card_history ON card_history.history_id = history.id"
                               " WHERE history.object_id = ?",
                               {QVariant::fromValue(qlonglong(m_id))}, &rows),
                      S_OK);
        }
        return rows.size() == 1 ? rows.front().value(0).toLongLong() : -1;
    }

public:
    CFormwrightDoc *doc() const { return m_view->mpoGetDocument(); }
    PropVanilla *barPage() const { return m_frame->mpoPropertiesBar()->mpoGetCurrentPage(); }

    void key(int key, Qt::KeyboardModifiers mods = Qt::ControlModifier)
    {
        QTest::keyClick(m_view, Qt::Key(key), mods);
        QCoreApplication::processEvents();
    }

    // The top-level control of a type that a click at its middle picks,
    // the latest pasted first; null when none.
    CardCtrl *pickable(std::int32_t type) const
    {
        const std::vector<CardCtrl *> &controls = doc()->moGetControls();
        for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
            CardCtrlView *view = (*it)->mpoGetView(m_view);
            if ((*it)->mlType == type && view && m_view->mpoHitTestSmallest(middle(*it)) == view)
                return *it;
        }
        return nullptr;
    }

    static QPoint middle(const CardCtrl *c) { return c->moRect.toQRect().center(); }

    // The control of a type that pickable() finds, chosen with a click at
    // its middle; null when none.
    CardCtrl *select(std::int32_t type)
    {
        CardCtrl *c = pickable(type);
        if (c)
            click(middle(c));
        return c;
    }

    // The variables of the card's top-level controls, in the card's order.
    std::vector<std::string> cardOrder() const
    {
        std::vector<std::string> out;
        for (const CardCtrl *c : doc()->moGetControls())
            out.push_back(c->moVariable.toStdString());
        return out;
    }

    // The same controls in the order their windows stand on the screen,
    // the backmost first.
    std::vector<std::string> screenOrder() const
    {
        std::map<const QWidget *, const CardCtrl *> byWindow;
        for (CardCtrlView *view : m_view->moViews())
            if (QWidget *w = view->mpoGetWnd())
                byWindow[w] = view->mpoGetCtrl();
        std::vector<std::string> out;
        for (const QObject *child : m_view->children()) {
            const auto it = byWindow.find(qobject_cast<const QWidget *>(child));
            if (it != byWindow.end() && it->second->mpoGetParent() == nullptr)
                out.push_back(it->second->moVariable.toStdString());
        }
        return out;
    }

protected:
    void movedControlStandsInFront();
    void pastedTabControlsStoreTheirVariableTypes();
    void emptyWebLabelsStayThroughAnUndo();
    void webCardFrameStaysThroughAnUndo();
};

// The rows that one side of two readings holds and the other does not,
// table by table (a layout record also in hexadecimal).
std::string differences(const std::map<std::string, TableRows> &before, const std::map<std::string, TableRows> &after)
{
    std::string out;
    const auto side = [&out](const std::string &table, const TableRows &a, const TableRows &b, const char *sign) {
        for (const std::string &row : a) {
            if (std::binary_search(b.begin(), b.end(), row))
                continue;
            out += table + ' ' + sign + ' ' + row;
            const QStringList cells = QString::fromStdString(row).split(QLatin1Char('|'));
            if (table == "card_layout_records" && cells.size() == 4)
                out += " = " + QByteArray::fromBase64(cells[3].toLatin1()).toHex(' ').toStdString();
            out += '\n';
        }
    };
    for (const auto &[table, rows] : before) {
        const auto it = after.find(table);
        const TableRows none;
        side(table, rows, it == after.end() ? none : it->second, "-");
        side(table, it == after.end() ? none : it->second, rows, "+");
    }
    return out;
}

struct Step
{
    const char *name;
    std::function<void(UndoSnapshot &)> make;
};

void PrintTo(const Step &step, std::ostream *out) { *out << step.name; }

class UndoneStep : public UndoSnapshot, public ::testing::WithParamInterface<Step>
{
protected:
    void undoneStepLeavesTheStoredCard()
    {
        CFormwrightApp app;
        start(app, QStringLiteral("Copy Card"));
        ASSERT_FALSE(HasFatalFailure());
        // Ctrl+A, Ctrl+C, then Ctrl+V 24 times: 125 controls, some of the
        // copies on the pages of earlier tab controls.
        click(kEmpty);
        key(Qt::Key_A);
        ASSERT_EQ(m_view->moSelectedCtrls().size(), 3u);
        key(Qt::Key_C);
        for (int i = 0; i < 24; ++i)
            ASSERT_TRUE(choose(kPaste)) << i;
        ASSERT_EQ(doc()->miCountControls(), 125);
        saveAndOpenAgain(app);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(doc()->miCountControls(), 125);
        // An opened card numbers its controls after their stored records: it
        // is stored once so, before the step, as the undo must store it.
        ASSERT_TRUE(choose(kSave));
        const std::map<std::string, TableRows> before = cardRows();
        const qlonglong saved = saves();
        const QSize size(doc()->mlWidth, doc()->mlHeight);

        GetParam().make(*this);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(doc()->IsModified());
        click(kEmpty);
        key(Qt::Key_Z);
        EXPECT_EQ(QSize(doc()->mlWidth, doc()->mlHeight), size);
        EXPECT_EQ(m_view->size(), size);
        ASSERT_TRUE(choose(kSave));
        ASSERT_EQ(saves(), saved + 1) << "the card was stored again";
        const std::map<std::string, TableRows> after = cardRows();
        EXPECT_TRUE(after == before) << differences(before, after);
    }
};

// Each step is made on the card as it was opened; the combos and list
// boxes it takes are those a click at their middle picks.
const Step kSteps[] = {
    // One combo dragged 24 pixels up and left.
    {"move",
     [](UndoSnapshot &t) {
         CardCtrl *combo = t.pickable(kCtrlComboSimple);
         ASSERT_TRUE(combo);
         const hs::Rect was = combo->moRect;
         t.drag(t.middle(combo), t.middle(combo) - QPoint(24, 24));
         ASSERT_NE(combo->moRect, was);
     }},
    // A list box made larger by its bottom right handle.
    {"resize",
     [](UndoSnapshot &t) {
         CardCtrl *list = t.pickable(kCtrlListBox);
         ASSERT_TRUE(list);
         const hs::Rect was = list->moRect;
         t.click(t.middle(list));
         const QPoint corner(was.right + 2, was.bottom + 2);
         t.drag(corner, corner + QPoint(30, 24));
         ASSERT_NE(list->moRect, was);
     }},
    {"delete",
     [](UndoSnapshot &t) {
         CardCtrl *list = t.select(kCtrlListBox);
         ASSERT_TRUE(list);
         ASSERT_TRUE(t.choose(kDelete));
         ASSERT_EQ(t.doc()->miCountControls(), 124);
     }},
    {"paste",
     [](UndoSnapshot &t) {
         CardCtrl *combo = t.select(kCtrlComboSimple);
         ASSERT_TRUE(combo);
         ASSERT_TRUE(t.choose(kCopy));
         ASSERT_TRUE(t.choose(kPaste));
         ASSERT_EQ(t.doc()->miCountControls(), 126);
     }},
    // A combo's free text typed in the properties bar.
    {"property",
     [](UndoSnapshot &t) {
         CardCtrl *combo = t.select(kCtrlComboSimple);
         ASSERT_TRUE(combo);
         PropVanilla *page = t.barPage();
         auto *text = page ? findControlAs<QPlainTextEdit>(page, PropList::IDC_FREE_TEXT) : nullptr;
         ASSERT_TRUE(text);
         QTest::mouseClick(text->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
         QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
         QTest::keyClick(text, Qt::Key_Return);
         QTest::keyClicks(text, QStringLiteral("Copper"));
         QCoreApplication::processEvents();
         ASSERT_TRUE(combo->moText.endsWith(QStringLiteral("Copper")));
     }},
};

TEST_P(UndoneStep, TheCardSavedAfterTheUndoIsStoredAsBefore) { undoneStepLeavesTheStoredCard(); }

INSTANTIATE_TEST_SUITE_P(Steps, UndoneStep, ::testing::ValuesIn(kSteps),
                         [](const ::testing::TestParamInfo<Step> &info) { return std::string(info.param.name); });

class UndoneStepPostgres : public OnPostgres<UndoneStep>
{
};

TEST_P(UndoneStepPostgres, TheCardSavedAfterTheUndoIsStoredAsBefore) { undoneStepLeavesTheStoredCard(); }

INSTANTIATE_TEST_SUITE_P(Steps, UndoneStepPostgres, ::testing::ValuesIn(kSteps),
                         [](const ::testing::TestParamInfo<Step> &info) { return std::string(info.param.name); });

// A control moved on the top level goes to the end of the card's order: it
// stands in front of the controls it overlaps, on the screen and in the
// card saved and opened again. An undo puts it back where it stood, and a
// save then stores the card as before.
void UndoSnapshot::movedControlStandsInFront()
{
    CFormwrightApp app;
    start(app, QStringLiteral("Order Card"));
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::string> opened {"PartNo", "Colour", "Material"};
    ASSERT_EQ(cardOrder(), opened);
    ASSERT_EQ(screenOrder(), opened);
    // The card as this program stores it.
    ASSERT_TRUE(choose(kSave));
    const std::map<std::string, TableRows> rows = cardRows();
    const QImage before = picture();

    // The edit box, behind the list box, moved a little: it still overlaps
    // the list box and now stands in front of it.
    const QPoint edit(30, 40);
    drag(edit, edit + QPoint(6, 12));
    ASSERT_EQ(m_view->moSelectedCtrls().size(), 1u);
    ASSERT_EQ(m_view->moSelectedCtrls().front()->moVariable, QStringLiteral("PartNo"));
    const std::vector<std::string> moved {"Colour", "Material", "PartNo"};
    EXPECT_EQ(cardOrder(), moved);
    EXPECT_EQ(screenOrder(), moved);
    const QImage shown = picture();
    ASSERT_GT(differingPixels(before, shown), 0);

    key(Qt::Key_Z);
    EXPECT_EQ(cardOrder(), opened);
    EXPECT_EQ(screenOrder(), opened);
    EXPECT_EQ(differingPixels(before, picture()), 0);
    ASSERT_TRUE(choose(kSave));
    const std::map<std::string, TableRows> undone = cardRows();
    EXPECT_TRUE(undone == rows) << differences(rows, undone);

    // Moved again and saved: the card opened again shows what the screen
    // showed.
    drag(edit, edit + QPoint(6, 12));
    EXPECT_EQ(differingPixels(shown, picture()), 0);
    saveAndOpenAgain(app);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(cardOrder(), moved);
    EXPECT_EQ(screenOrder(), moved);
    EXPECT_EQ(differingPixels(shown, picture()), 0);
}

TEST_F(UndoSnapshot, AControlMovedOnTheTopLevelStandsInFrontUntilTheMoveIsUndone) { movedControlStandsInFront(); }

// A card the vault was seeded with (a text, a tab control, a combo taking
// its values from a card list), opened and saved with no edit, is stored as
// it was: the list link and every control's flags included.
TEST_F(UndoSnapshot, ASeededCardSavedWithoutAnEditIsStoredAsItWas)
{
    CFormwrightApp app;
    start(app, QStringLiteral("Seeded Card"));
    ASSERT_FALSE(HasFatalFailure());
    const std::map<std::string, TableRows> seeded = cardRows();
    ASSERT_FALSE(seeded.at("card_layout_records").empty());
    const qlonglong stored = saves();
    ASSERT_TRUE(choose(kSave));
    ASSERT_EQ(saves(), stored + 1) << "the card was not stored";
    const std::map<std::string, TableRows> saved = cardRows();
    EXPECT_TRUE(saved == seeded) << differences(seeded, saved);
}

// A tab control copied and pasted: every pasted control stores its
// variable's type, those on the pasted tab's pages too, as the card opened
// again shows; and a click on a control of the pasted tab, once the card is
// saved, changes nothing of it: the card is not changed, and saved again it
// is stored as before.
void UndoSnapshot::pastedTabControlsStoreTheirVariableTypes()
{
    CFormwrightApp app;
    start(app, QStringLiteral("Copy Card"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(select(kCtrlTab));
    ASSERT_TRUE(choose(kCopy));
    ASSERT_TRUE(choose(kPaste));
    ASSERT_EQ(doc()->miCountControls(), 8);
    CardCtrl *pasted = doc()->moGetControls().back();
    ASSERT_EQ(pasted->mlType, kCtrlTab);
    ASSERT_EQ(pasted->moGetChildren().size(), 2u);
    // Every variable of the vault's card is a text variable.
    const auto types = [this] {
        std::vector<std::string> out;
        std::vector<CardCtrl *> all(doc()->moGetControls().begin(), doc()->moGetControls().end());
        for (std::size_t i = 0; i < all.size(); ++i) {
            for (CardCtrl *child : all[i]->moGetChildren())
                all.push_back(child);
            if (!all[i]->moVariable.isEmpty())
                out.push_back(all[i]->moVariable.toStdString() + ' ' + std::to_string(all[i]->mlVariableType));
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::string> text {"Colour 1",   "Description 1", "Description 1",
                                         "Material 1", "PartNo 1",      "PartNo 1"};
    ASSERT_TRUE(choose(kSave));
    ASSERT_FALSE(doc()->IsModified());
    EXPECT_EQ(types(), text);
    const std::map<std::string, TableRows> stored = cardRows();
    // A click on the edit box of the pasted tab's shown page.
    pasted = doc()->moGetControls().back();
    CardCtrl *child = nullptr;
    for (CardCtrl *c : pasted->moGetChildren())
        if (c->mlPageIndex == 0)
            child = c;
    ASSERT_TRUE(child);
    // Its corner that the original tab's edit box does not cover.
    click(QPoint(child->moRect.right - 4, child->moRect.bottom - 4));
    ASSERT_TRUE(barPage() && barPage()->mpoCtrlView());
    ASSERT_EQ(barPage()->mpoCtrlView()->mpoGetCtrl(), child);
    click(kEmpty);
    EXPECT_FALSE(doc()->IsModified());
    EXPECT_EQ(types(), text);
    ASSERT_TRUE(choose(kSave));
    EXPECT_TRUE(cardRows() == stored) << differences(stored, cardRows());
    saveAndOpenAgain(app);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(types(), text);
}

TEST_F(UndoSnapshot, PastedTabControlsStoreTheirVariableTypes) { pastedTabControlsStoreTheirVariableTypes(); }

// The web card page hands back a record for each top-level control with an
// empty label (Edit > Configure for web...), and the card is saved: a move,
// Ctrl+Z and Save store both records as they were.
void UndoSnapshot::emptyWebLabelsStayThroughAnUndo()
{
    std::vector<WebCardCtrlInfoStruct> page;
    gvSetWebCardEditor([&page](QWidget *, CFormwrightDoc &card) {
        // What the editor does with what its page reports.
        for (const WebCardCtrlInfoStruct &r : page)
            card.mvSetWebCardCtrlInfo(&r);
        card.SetModifiedFlag(true);
    });
    struct Unregister
    {
        ~Unregister() { gvSetWebCardEditor(nullptr); }
    } unregister;
    CFormwrightApp app;
    start(app, QStringLiteral("Copy Card"));
    ASSERT_FALSE(HasFatalFailure());
    std::int32_t place = 0;
    for (const CardCtrl *c : doc()->moGetControls())
        page.push_back({c->mlGetNumber(), ++place, -1, place, QStringLiteral("")});
    ASSERT_TRUE(choose(32829)); // Edit > Configure for web...
    ASSERT_TRUE(doc()->IsModified());
    ASSERT_TRUE(choose(kSave));
    const std::map<std::string, TableRows> before = cardRows();

    CardCtrl *combo = pickable(kCtrlComboSimple);
    ASSERT_TRUE(combo);
    drag(middle(combo), middle(combo) - QPoint(12, 12));
    ASSERT_TRUE(doc()->IsModified());
    click(kEmpty);
    key(Qt::Key_Z);
    ASSERT_TRUE(choose(kSave));
    const std::map<std::string, TableRows> after = cardRows();
    EXPECT_TRUE(after == before) << differences(before, after);
}

TEST_F(UndoSnapshot, EmptyWebCardLabelsStayThroughAnUndoneMove) { emptyWebLabelsStayThroughAnUndo(); }

// A web-card record names the frame its control stands in by the frame's
// control number, which a card opened from the vault takes from the
// frame's stored record. A frame inserted and the card saved and opened
// again; the web card page puts the edit box in the frame; saved and opened
// again, then a move undone and saved: opened again, the edit box's record
// still names the frame (an undo keeps the controls' numbers, which the
// record refers to).
void UndoSnapshot::webCardFrameStaysThroughAnUndo()
{
    std::vector<WebCardCtrlInfoStruct> page;
    gvSetWebCardEditor([&page](QWidget *, CFormwrightDoc &card) {
        for (const WebCardCtrlInfoStruct &r : page)
            card.mvSetWebCardCtrlInfo(&r);
        card.SetModifiedFlag(true);
    });
    struct Unregister
    {
        ~Unregister() { gvSetWebCardEditor(nullptr); }
    } unregister;
    CFormwrightApp app;
    start(app, QStringLiteral("Order Card"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(choose(32774)); // Mode > Frame
    click(QPoint(260, 200));
    ASSERT_TRUE(choose(32782)); // Mode > Select
    ASSERT_EQ(doc()->miCountControls(), 4);
    saveAndOpenAgain(app);
    ASSERT_FALSE(HasFatalFailure());
    const auto find = [this](std::int32_t type) -> CardCtrl * {
        for (CardCtrl *c : doc()->moGetControls())
            if (c->mlType == type)
                return c;
        return nullptr;
    };
    ASSERT_TRUE(find(kCtrlFrame));
    ASSERT_TRUE(find(kCtrlEdit));
    page = {{find(kCtrlEdit)->mlGetNumber(), 1, find(kCtrlFrame)->mlGetNumber(), 1, QStringLiteral("Part")}};
    ASSERT_TRUE(choose(32829)); // Edit > Configure for web...
    saveAndOpenAgain(app);
    ASSERT_FALSE(HasFatalFailure());
    const auto framed = [this, &find] {
        const WebCardCtrlInfoStruct *record = doc()->mpGetWebCardCtrlInfo(find(kCtrlEdit)->mlGetNumber());
        return record && record->mlFrameID == find(kCtrlFrame)->mlGetNumber();
    };
    ASSERT_TRUE(framed()) << "the record names the frame";

    CardCtrl *combo = find(kCtrlComboSimple);
    ASSERT_TRUE(combo);
    drag(middle(combo), middle(combo) + QPoint(12, 12));
    ASSERT_TRUE(doc()->IsModified());
    click(kEmpty);
    key(Qt::Key_Z);
    EXPECT_TRUE(framed());
    saveAndOpenAgain(app);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(framed()) << "the stored record names the frame";
}

TEST_F(UndoSnapshot, AWebCardRecordKeepsItsFrameThroughAnUndo) { webCardFrameStaysThroughAnUndo(); }

using UndoSnapshotPostgres = OnPostgres<UndoSnapshot>;

TEST_F(UndoSnapshotPostgres, AControlMovedOnTheTopLevelStandsInFrontUntilTheMoveIsUndone)
{
    movedControlStandsInFront();
}

TEST_F(UndoSnapshotPostgres, PastedTabControlsStoreTheirVariableTypes) { pastedTabControlsStoreTheirVariableTypes(); }

TEST_F(UndoSnapshotPostgres, EmptyWebCardLabelsStayThroughAnUndoneMove) { emptyWebLabelsStayThroughAnUndo(); }

TEST_F(UndoSnapshotPostgres, AWebCardRecordKeepsItsFrameThroughAnUndo) { webCardFrameStaysThroughAnUndo(); }

} // namespace undosnapshot
