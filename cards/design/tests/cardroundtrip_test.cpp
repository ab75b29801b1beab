// Every kind of control, inserted with its tool and filled in through its
// own property page, comes back field for field: after the user's Save and
// an Open in a fresh document, after a restart that logs in again and reads
// the vault anew, and through a card file and an XML export imported into a
// second vault and saved there. The table runs on the embedded database and
// on a private PostgreSQL server.

#include "cards/design/carddlg.h"
#include "cards/design/ctrlview.h"
#include "cards/design/formview.h"
#include "cards/design/imagemgr.h"
#include "cards/design/propbar.h"
#include "cards/design/propcard.h"
#include "cards/design/propimage.h"
#include "cards/design/propvalue.h"
#include "cards/design/tests/exportanswer.h"
#include "cards/model/carddoc.h"
#include "cards/model/cardxml.h"
#include "cards/model/tests/modelworld.h"

#include "controls/blob.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spcard.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sppicklore.h"
#include "outside/wordhall/controlid.h"
#include "shared/infra/asfilehandler.h"
#include "shared/infra/querionlink/assysfilecatalog_querion.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDate>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace modeltest;

// A namespace of its own: the test sources are compiled together.
namespace cardroundtrip {

// An empty file card and an empty search form with room for every kind, a
// card list, a group, a search column set and a folder card.
const char kVault[] = R"({
  "vault": "CardVault", "database": "CardVault", "login": "card_owner",
  "folders": ["Projects"],
  "groups": [ { "name": "Designers" } ],
  "users": [
    { "login": "Admin", "fullName": "Administrator" },
    { "login": "jane", "fullName": "Jane Doe" }
  ],
  "variables": [
    { "name": "PartNo", "type": 1 },
    { "name": "Description", "type": 1 },
    { "name": "Weight", "type": 3 },
    { "name": "Approved", "type": 5 },
    { "name": "Count", "type": 2 },
    { "name": "FreeText", "type": "0x10001" }
  ],
  "serialNumbers": [ { "name": "Serial", "type": 1, "data": "SN-%d", "counter": 7 } ],
  "cardLists": [ { "name": "Colours", "rows": ["Red", ["Blue", "B"]] } ],
  "columnSets": [
    { "name": "Parts View", "kind": 1, "columns": [ { "header": "Part number", "variable": "PartNo", "width": 90 } ] }
  ],
  "cards": [
    { "name": "Kinds Card", "type": 0, "folder": "Projects", "extensions": ["dwg"], "width": 900, "height": 760,
      "controls": [] },
    { "name": "Find Kinds", "type": 3, "width": 700, "height": 500, "controls": [] }
  ]
})";

// The second vault: the same variables made in another order (so their ids
// differ) and no card list, serial number or image of the card.
const char kSecondVault[] = R"({
  "vault": "CardVault", "database": "CardVault", "login": "card_owner",
  "folders": ["Projects", "Imported"],
  "groups": [ { "name": "Designers" } ],
  "users": [
    { "login": "Admin", "fullName": "Administrator" },
    { "login": "jane", "fullName": "Jane Doe" }
  ],
  "variables": [
    { "name": "Count", "type": 2 },
    { "name": "Approved", "type": 5 },
    { "name": "Weight", "type": 3 },
    { "name": "Description", "type": 1 },
    { "name": "PartNo", "type": 1 },
    { "name": "FreeText", "type": "0x10001" }
  ],
  "cards": []
})";

// One directory serves the whole program and is deleted when the static goes at exit. The image
// cache and the exported files share it, so a second run of the same test body, as on the other
// database, meets the files of the first under the same names.
QString tempDir()
{
    static QTemporaryDir dir;
    return dir.path();
}

// Draws a 24 by 16 picture and encodes it in memory. The buffer has to be open for writing before
// save(), and it writes straight into png, which is what SetUp() uploads as logo.png.
QByteArray pngBytes()
{
    QImage picture(24, 16, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

// A card window as the editor shows one: the design view with the
// properties bar beside it.
struct CardWindow
{
    // The document must outlive the window, since the view keeps working on it and on its undo
    // store; callers therefore declare the document first. The window is really shown, because the
    // typing helpers rely on focus and key events. The exposure check is an EXPECT, as the fatal
    // macros return from the function and cannot be used in a constructor.
    explicit CardWindow(CardDesignDoc &doc)
    {
        view = new CFormwrightView(&doc, &doc.moUndo);
        // The clock stands still at 0, so nothing the view takes from it depends on how long a
        // test step lasts.
        view->moClock = [] { return qint64(0); };
        frame.setCentralWidget(view);
        bar = new PropertiesBar(&frame);
        frame.addDockWidget(Qt::RightDockWidgetArea, bar);
        bar->mvAttach(view);
        view->mvInitialUpdate();
        bar->mvSetView(view);
        // Larger than the widest card here, 900 by 760, with room left over for the properties
        // bar.
        frame.resize(1280, 1000);
        frame.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
    }
    // Runs before the members are destroyed, so the bar lets go of the view while both still
    // exist; after that the frame deletes them as its children.
    ~CardWindow() { bar->mvRemoveView(view); }
    PropVanilla *page() const { return bar->mpoGetCurrentPage(); }
    // Looks the control up on the page shown at this moment. The page can change with each
    // selection, so a pointer from here should not be kept across an insert, a click on the card
    // or a deselect.
    QWidget *ctl(int id) const { return findControl(page(), id); }
    // Inserts with a tool as a quick click does: the new control is
    // selected and its page shown.
    CardCtrl *insert(int tool, QPoint at)
    {
        // Press and release fall on the same point, so this is a click and not a drag. The result
        // is null when the tool is refused, and also when the click leaves no control or more than
        // one selected; the caller must check it.
        if (!view->mbOnInsertMode(tool))
            return nullptr;
        view->mvOnLButtonDown(Qt::NoModifier, at);
        view->mvOnLButtonUp(Qt::NoModifier, at);
        const std::vector<CardCtrl *> selected = view->moSelectedCtrls();
        return selected.size() == 1 ? selected.front() : nullptr;
    }
    // The user's hands on the page.
    void click(int id)
    {
        // The cast gives null both for a missing id and for a control that is no button. A
        // disabled button would swallow click() without a sign, so that case is made a failure.
        // The ASSERTs leave this method alone: the caller's remaining steps still run.
        auto *b = qobject_cast<QAbstractButton *>(ctl(id));
        ASSERT_NE(b, nullptr) << id;
        ASSERT_TRUE(b->isEnabled()) << id;
        b->click();
    }
    void type(int id, const QString &text)
    {
        // Sends real key strokes instead of calling setText(), so the signals a page hears for a
        // user's edit are the ones it gets here. The field must be enabled, which is why the rows
        // click the radio button or check box that governs a field before they type into it.
        QWidget *w = ctl(id);
        ASSERT_NE(w, nullptr) << id;
        ASSERT_TRUE(w->isEnabled()) << id;
        w->setFocus();
        if (auto *line = qobject_cast<QLineEdit *>(w)) {
            // The old content is deleted first and not just overtyped, so that an empty text
            // leaves the field empty.
            line->selectAll();
            QTest::keyClick(line, Qt::Key_Delete);
            QTest::keyClicks(line, text);
        } else if (auto *multi = qobject_cast<QPlainTextEdit *>(w)) {
            multi->selectAll();
            QTest::keyClick(multi, Qt::Key_Delete);
            // A line break is sent as the Return key between the pieces: "Supplier\nand maker"
            // becomes the keys of "Supplier", one Return, then the keys of "and maker". Text
            // without a break is a single piece and sends no Return.
            const QStringList lines = text.split(QLatin1Char('\n'));
            for (int i = 0; i < lines.size(); ++i) {
                if (i > 0)
                    QTest::keyClick(multi, Qt::Key_Return);
                QTest::keyClicks(multi, lines[i]);
            }
        } else if (auto *combo = qobject_cast<QComboBox *>(w); combo && combo->isEditable()) {
            // An editable combo box takes its text through its inner line edit, so the selection
            // and the keys go there and not to the combo itself.
            combo->lineEdit()->selectAll();
            QTest::keyClick(combo->lineEdit(), Qt::Key_Delete);
            QTest::keyClicks(combo->lineEdit(), text);
        } else {
            ADD_FAILURE() << "nothing to type into: " << id;
        }
    }
    // Chooses an entry by its text, or the last entry when text is empty.
    void choose(int id, const QString &text = QString())
    {
        // A combo box that is missing, of another type or disabled fails here, before anything is
        // chosen.
        auto *combo = qobject_cast<QComboBox *>(ctl(id));
        ASSERT_NE(combo, nullptr) << id;
        ASSERT_TRUE(combo->isEnabled()) << id;
        // Opened and closed as a user's hand would, so whatever a page does when the list drops
        // down has happened before the entries are counted or searched below.
        combo->showPopup();
        combo->hidePopup();
        // With an empty text and three entries this gives index 2. An empty combo box gives -1,
        // and so does a text with no exact match; both stop at the next check.
        const int i = text.isEmpty() ? combo->count() - 1 : combo->findText(text, Qt::MatchExactly);
        ASSERT_GE(i, 0) << id << " " << text.toStdString();
        // Setting the index in code does not emit activated(), which Qt keeps for the user's own
        // choice, so the signal is sent by hand afterwards with the index already in place.
        combo->setCurrentIndex(i);
        emit combo->activated(i);
    }
    void date(int id, QDate day)
    {
        // The cast is unchecked: the id must name a DatePick on the current page, and the null
        // test catches just an id that is not there.
        auto *pick = static_cast<DatePick *>(ctl(id));
        ASSERT_NE(pick, nullptr) << id;
        // The picker takes a day number counted from 30 December 1899. For 29 February 2024 that
        // is 45351, and for 1 January 2020 it is 43831.
        pick->mvSetDate(QDate(1899, 12, 30).daysTo(day));
    }
    void tooltip(const QString &title, const QString &body)
    {
        type(PropVanilla::IDC_TOOLTIP_TITLE, title);
        type(PropVanilla::IDC_TOOLTIP_BODY, body);
    }

    QMainWindow frame;
    // The frame owns the view as its central widget and the bar as a dock widget. Both pointers
    // are borrowed and must not be deleted here.
    CFormwrightView *view = nullptr;
    PropertiesBar *bar = nullptr;
};

// One row of the table: a control inserted with a tool at a point and the
// page filled in by hand.
struct Row
{
    // Names the row in the trace of each failure that happens while it is being entered.
    const char *name;
    // The command number given to mbOnInsertMode(), which is a different thing from the kCtrl type
    // the new control gets. The same number can lead to another page on a search form: 32778
    // brings PropEdit on a file card and PropSearchEdit on a search form.
    int tool;
    QPoint at;
    // Called while the new control is selected and its page is up. The steps run in the order
    // written, and a later step may need a field that an earlier one enabled.
    std::function<void(CardWindow &)> fill;
    bool unchanged = false; // a control with nothing to edit on its page
};

// The points all differ, so even two controls of the same kind have different rectangles and each
// gets a line of its own in the dump. The tab control comes last, so no other row is inserted
// after it; enter() adds the control on its page separately.
const std::vector<Row> &fileCardRows()
{
    static const std::vector<Row> rows = {
        {"text with typed caption", 32781, QPoint(20, 20),
         [](CardWindow &w) {
             w.type(PropText::IDC_TEXT, QStringLiteral("Supplier\nand maker"));
             w.tooltip(QStringLiteral("Who"), QStringLiteral("The supplier's name"));
         }},
        {"text with a special value", 32781, QPoint(220, 20),
         [](CardWindow &w) {
             w.click(PropText::IDC_SPECIAL);
             // No text is given, so choose() takes the last entry and the row does not depend on
             // how the special values are worded.
             w.choose(PropText::IDC_SPECIAL_COMBO);
         }},
        {"text with a special user value", 32781, QPoint(420, 20),
         [](CardWindow &w) {
             w.click(PropText::IDC_SPECIAL_USER);
             w.click(PropText::IDC_USER_CREATOR);
             w.choose(PropText::IDC_USER_COMBO);
         }},
        {"frame", 32774, QPoint(620, 20),
         [](CardWindow &w) { w.type(PropText::IDC_TEXT, QStringLiteral("Dimensions")); }},
        {"edit box with text default, range, formula and configurations", 32778, QPoint(20, 160),
         [](CardWindow &w) {
             // The variable goes first, then the flags, then the fields those flags govern. This
             // row sets nearly every field an edit box has, so one that gets lost on the way shows
             // up as a difference in its dump line.
             w.choose(PropValue::IDC_VARIABLE, QStringLiteral("Weight"));
             w.click(PropValue::IDC_READONLY);
             w.click(PropValue::IDC_PREVIEW);
             w.click(PropValue::IDC_SHOW_IN_WEB);
             w.click(PropValue::IDC_ALL_CONFIGS);
             w.click(PropValue::IDC_MULTILINE);
             // The kind of default is picked before the value is typed, because type() fails on a
             // field that is not enabled.
             w.click(PropValue::IDC_TEXT_VALUE);
             w.type(PropValue::IDC_DEFAULT_MULTI, QStringLiteral("2.5"));
             w.click(PropValue::IDC_OVERWRITES);
             w.click(PropValue::IDC_CONFIG_EXCLUDE);
             w.type(PropValue::IDC_CONFIG_NAMES, QStringLiteral("Default;Big"));
             // Each limit has a check box and a number. The box is ticked first for the same
             // reason, and both the flag and the number are compared later.
             w.click(PropEdit::IDC_HAS_MIN);
             w.type(PropEdit::IDC_MIN, QStringLiteral("1.5"));
             w.click(PropEdit::IDC_HAS_MAX);
             w.type(PropEdit::IDC_MAX, QStringLiteral("99.25"));
             // The formula is set on the page's formula object and not through keys. The cast
             // holds because an edit box on a file card is the selected control at this point.
             static_cast<PropEdit *>(w.page())->mroFormula().mvSetText(QStringLiteral("$Mul(%Count%,2)"));
             w.tooltip(QStringLiteral("Weight"), QStringLiteral("In kilograms"));
         }},
        {"edit box with a special value", 32778, QPoint(220, 160),
         [](CardWindow &w) {
             w.choose(PropValue::IDC_VARIABLE, QStringLiteral("Description"));
             w.click(PropValue::IDC_SPECIAL_VALUE);
             w.choose(PropValue::IDC_DEFAULT_LIST);
             w.click(PropValue::IDC_CONFIG_AT);
         }},
        {"edit box with a serial number", 32778, QPoint(420, 160),
         [](CardWindow &w) {
             w.choose(PropValue::IDC_VARIABLE, QStringLiteral("PartNo"));
             w.click(PropValue::IDC_SERIAL_NUMBER);
             // The serial number comes from kVault and is offered because startEditor() loads the
             // serial numbers. The second vault has none, yet the control must still come back
             // with the name, which the dump compares.
             w.choose(PropValue::IDC_DEFAULT_LIST, QStringLiteral("Serial"));
         }},
        {"edit box with a folder card variable", 32778, QPoint(620, 160),
         [](CardWindow &w) {
             w.choose(PropValue::IDC_VARIABLE, QStringLiteral("Count"));
             w.click(PropValue::IDC_FOLDER_VAR);
             w.choose(PropValue::IDC_DEFAULT_LIST, QStringLiteral("PartNo"));
         }},
        {"button with a command", 32772, QPoint(20, 260),
         [](CardWindow &w) {
             w.type(PropButton::IDC_CAPTION, QStringLiteral("Go Now"));
             w.type(PropButton::IDC_COMMAND, QStringLiteral("notepad.exe %PartNo%"));
             w.tooltip(QStringLiteral("Runs"), QStringLiteral("the editor"));
         }},
        {"button browsing for files", 32772, QPoint(220, 260),
         [](CardWindow &w) {
             w.type(PropButton::IDC_CAPTION, QStringLiteral("Pick"));
             // The kind is chosen before the text, the variable and the flags, since those belong
             // to the chosen kind of button and must be enabled when the steps below reach them.
             w.choose(PropButton::IDC_KIND, QStringLiteral("Browse for File"));
             w.type(PropButton::IDC_TEXT, QStringLiteral("Pick a drawing"));
             w.choose(PropButton::IDC_VARIABLE, QStringLiteral("Description"));
             w.click(PropButton::IDC_ONLY_VAULT);
             w.click(PropButton::IDC_MULTIPLE);
             w.click(PropButton::IDC_RELATIVE);
         }},
        {"button finding a user", 32772, QPoint(420, 260),
         [](CardWindow &w) {
             w.type(PropButton::IDC_CAPTION, QStringLiteral("Who?"));
             w.choose(PropButton::IDC_KIND, QStringLiteral("Find User"));
             w.choose(PropButton::IDC_VARIABLE, QStringLiteral("PartNo"));
             w.choose(PropButton::IDC_USER_VALUE, QStringLiteral("Email"));
         }},
        {"radio button", 32779, QPoint(620, 260),
         [](CardWindow &w) {
             w.type(PropCheck::IDC_CAPTION, QStringLiteral("Steel"));
             w.choose(PropValue::IDC_VARIABLE, QStringLiteral("Description"));
             w.click(PropCheck::IDC_CHECKED);
             w.tooltip(QStringLiteral("Material"), QStringLiteral("Choose one"));
         }},
        {"check box", 32773, QPoint(20, 330),
         [](CardWindow &w) {
             w.type(PropCheck::IDC_CAPTION, QStringLiteral("Approved"));
             w.choose(PropValue::IDC_VARIABLE, QStringLiteral("PartNo"));
             w.click(PropCheck::IDC_UNCHECKED);
             w.click(PropValue::IDC_CONFIG_EXCLUDE);
             w.type(PropValue::IDC_CONFIG_NAMES, QStringLiteral("Small"));
         }},
        {"simple combo with free text", 32783, QPoint(220, 330),
         [](CardWindow &w) {
             w.choose(PropValue::IDC_VARIABLE, QStringLiteral("Description"));
             w.click(PropList::IDC_FREE_RADIO);
             // Typed as three lines, one for each row of the list. The default typed afterwards,
             // Brass, is one of them.
             w.type(PropList::IDC_FREE_TEXT, QStringLiteral("Steel\nBrass\nOak"));
             w.click(PropList::IDC_SPECIFY);
             w.type(PropList::IDC_DEFAULT_EDIT, QStringLiteral("Brass"));
             w.tooltip(QStringLiteral("Material"), QStringLiteral("Or type one"));
         }},
        {"drop-down combo from the card list", 32775, QPoint(420, 330),
         [](CardWindow &w) {
             w.choose(PropValue::IDC_VARIABLE, QStringLiteral("PartNo"));
             w.click(PropList::IDC_SOURCE_RADIO);
             // This list exists in kVault and not in kSecondVault. The import therefore has to
             // bring it along for the last check of roundTrip() to hold.
             w.choose(PropList::IDC_SOURCE, QStringLiteral("Colours"));
         }},
        {"drop list with free text and a chosen default", 32784, QPoint(620, 330),
         [](CardWindow &w) {
             w.choose(PropValue::IDC_VARIABLE, QStringLiteral("Description"));
             w.click(PropList::IDC_FREE_RADIO);
             w.type(PropList::IDC_FREE_TEXT, QStringLiteral("Left\nRight"));
             w.click(PropList::IDC_SPECIFY);
             // The default is picked from the rows typed just above, so it can be found only after
             // the free text has been entered.
             w.choose(PropList::IDC_DEFAULT_DROP, QStringLiteral("Right"));
             w.click(PropValue::IDC_READONLY);
         }},
        {"list box with a special value list", 32776, QPoint(20, 560),
         [](CardWindow &w) {
             w.choose(PropValue::IDC_VARIABLE, QStringLiteral("PartNo"));
             w.click(PropList::IDC_SOURCE_RADIO);
             w.choose(PropList::IDC_SOURCE);
             w.click(PropValue::IDC_PREVIEW);
         }},
        {"date picker with today and a range", 32808, QPoint(220, 560),
         [](CardWindow &w) {
             w.choose(PropValue::IDC_VARIABLE, QStringLiteral("Approved"));
             w.click(PropValue::IDC_SPECIAL_VALUE);
             // The lower limit is a leap day, so a conversion that slips by a day shows. The two
             // limits reach the picker as day numbers 45351 and 48213.
             w.date(PropDatePicker::IDC_MIN_DATE, QDate(2024, 2, 29));
             w.date(PropDatePicker::IDC_MAX_DATE, QDate(2031, 12, 31));
             w.tooltip(QStringLiteral("When"), QStringLiteral("Approval day"));
         }},
        {"image", 32777, QPoint(620, 560),
         [](CardWindow &w) {
             // The name is found because SetUp() has put logo.png on the archive server before any
             // row runs.
             w.choose(PropImage::IDC_IMAGE, QStringLiteral("logo.png"));
             w.tooltip(QStringLiteral("Logo"), QStringLiteral("Ours"));
         }},
        {"tab control with three named tabs", 32780, QPoint(420, 560),
         [](CardWindow &w) {
             // At least two names are needed here: enter() later turns to the second page and
             // inserts an edit box on it.
             w.type(PropTab::IDC_NAMES, QStringLiteral("General\nDetails\nNotes"));
             w.click(PropTab::IDC_BY_VARIABLE);
             w.choose(PropTab::IDC_VARIABLE, QStringLiteral("Description"));
         }},
    };
    return rows;
}

// A search form has pages of its own for some tools, so these rows cover fields the file card rows
// do not reach, such as several variables in one edit box and the wildcard flag. The last two rows
// have nothing to edit and are marked unchanged, so enter() does not ask for a difference after
// filling them.
const std::vector<Row> &searchFormRows()
{
    static const std::vector<Row> rows = {
        {"search edit box with a range, flags and formula", 32778, QPoint(20, 20),
         [](CardWindow &w) {
             w.choose(PropValue::IDC_VARIABLE, QStringLiteral("Weight"));
             w.click(PropEdit::IDC_HAS_MIN);
             w.type(PropEdit::IDC_MIN, QStringLiteral("0.5"));
             w.click(PropValue::IDC_READONLY);
             w.click(PropValue::IDC_MULTILINE);
             static_cast<PropSearchEdit *>(w.page())->mroFormula().mvSetText(QStringLiteral("$Mul(%Count%,3)"));
             w.tooltip(QStringLiteral("Weight"), QStringLiteral("Weight to find"));
         }},
        {"search edit box over several variables", 32778, QPoint(20, 80),
         [](CardWindow &w) {
             // Switches the page from one variable to the list of variables, whose items are then
             // ticked one by one below.
             w.click(PropValue::IDC_MULTI_VARIABLE);
             auto *list = qobject_cast<QTreeWidget *>(w.ctl(PropSearchEdit::IDC_VARIABLE_LIST));
             ASSERT_NE(list, nullptr);
             for (const char *name : {"PartNo", "Description"}) {
                 const QList<QTreeWidgetItem *> found = list->findItems(QString::fromLatin1(name), Qt::MatchExactly);
                 // Exactly one match is wanted, so that ticking front() cannot hit another
                 // variable of the same name. A failure here leaves this lambda, and enter() goes
                 // on to deselect the control.
                 ASSERT_EQ(found.size(), 1) << name;
                 found.front()->setCheckState(0, Qt::Checked);
             }
         }},
        {"search drop list, wildcard", 32784, QPoint(220, 20),
         [](CardWindow &w) {
             w.choose(PropValue::IDC_VARIABLE, QStringLiteral("Description"));
             w.click(PropList::IDC_FREE_RADIO);
             w.type(PropList::IDC_FREE_TEXT, QStringLiteral("Steel\nBrass"));
             w.click(PropValue::IDC_WILDCARD);
         }},
        {"property search", 161, QPoint(20, 200), [](CardWindow &) {}, true},
        {"variable tree", 32817, QPoint(320, 200), [](CardWindow &) {}, true},
    };
    return rows;
}

// Every field of a control in one line; ids of vault objects only where
// the dump stays in one vault (names otherwise).
QString dumpCtrl(const CardCtrl &c, bool ids)
{
    // The tests see no more of a control than this line holds: a field added to CardCtrl is not
    // compared until it is added here. Its parts are joined by a bar, as in
    // "hasMax=true|formula=...".
    QStringList f;
    // Goes through QVariant so that numbers, flags and texts share one form. Flags come out as
    // "true" or "false", and roundTrip() searches for "hasCardList=true" in exactly that spelling.
    const auto add = [&f](const char *name, const QVariant &v) {
        f.append(QString::fromLatin1(name) + QLatin1Char('=') + v.toString());
    };
    add("type", c.mlType);
    add("rect",
        QStringLiteral("%1,%2,%3,%4").arg(c.moRect.left).arg(c.moRect.top).arg(c.moRect.right).arg(c.moRect.bottom));
    add("text", c.moText);
    add("tipTitle", c.moTooltipTitle);
    add("tipBody", c.moTooltipBody);
    add("variable", c.moVariable);
    add("variableType", c.mlVariableType);
    add("special", c.mlSpecialValue);
    add("specialIndex", c.mlSpecialIndex);
    add("specialExtra", c.moSpecialExtra);
    add("page", c.mlPageIndex);
    add("preview", c.mbPreview);
    add("web", c.mbShowInWeb);
    add("readOnly", c.mbReadOnly);
    add("multiLine", c.mbMultiLine);
    add("allConfigs", c.mbAllConfigurations);
    add("exact", c.mbExact);
    add("min", c.mdMin);
    add("max", c.mdMax);
    add("hasMin", c.mbHasMin);
    add("hasMax", c.mbHasMax);
    add("formula", c.moFormula);
    add("options", c.mlOptionBits);
    add("overwrites", c.mbDefaultOverwrites);
    add("configMode", c.mlConfigMode);
    add("configs", c.moGetConfigurations());
    add("defaultType", c.mlDefaultType);
    add("default", c.moDefault);
    add("defaultSpecial", c.mlDefaultSpecial);
    add("serial", c.moSerialName);
    add("source", c.moSourceVariable);
    add("font",
        QStringLiteral("%1/%2/%3/%4")
            .arg(c.moFont.lfHeight)
            .arg(c.moFont.lfWeight)
            .arg(c.moFont.lfItalic)
            .arg(QString::fromWCharArray(reinterpret_cast<const wchar_t *>(c.moFont.lfFaceName))));
    // Widened to a type QVariant has a constructor for, which keeps the call unambiguous.
    add("colour", qulonglong(c.mlColour));
    add("command", c.moCommand);
    // Just whether there is any logic is compared here, not what it says; for the lists by
    // variable it is the variable and the number of rows.
    add("logic", c.moLogic.mbIsEmpty());
    add("byVariable", c.moListByVar.moVariable);
    add("byVariableRows", int(c.moListByVar.moValueToList.size()));
    add("folderBrowse", c.mbFolderBrowse);
    // The id of a card list is given out by its vault and may differ in another one. Between
    // vaults the dump records merely that there is a list; the names are compared apart, through
    // listNames().
    if (ids)
        add("cardList", c.mlCardListID);
    else
        add("hasCardList", c.mlCardListID != 0);
    // A count is enough, because dumpDoc() gives each child a line of its own.
    add("children", int(c.moGetChildren().size()));
    return f.join(QLatin1Char('|'));
}

// The card and its controls, ordered by place so that documents compare.
QStringList dumpDoc(CFormwrightDoc &doc, bool ids)
{
    // The document hands out its top controls; the descendants are added behind each of them, so
    // controls on the pages of a tab take part as well.
    std::vector<CardCtrl *> all;
    for (CardCtrl *c : doc.moGetControls()) {
        all.push_back(c);
        c->mvCollectDescendants(all);
    }
    QStringList out;
    for (const CardCtrl *c : all)
        out.append(dumpCtrl(*c, ids));
    // Sorted as text, so the order in which a document holds its controls plays no part in the
    // comparison.
    out.sort();
    const CardNfoEx &info = doc.moInfo();
    QStringList card {QStringLiteral("card=") + info.moName.moGetText(),
                      QString::number(int(info.meType)),
                      info.moExtensions.moGetText(),
                      QString::number(info.mbResizable),
                      QString::number(info.mlResultType),
                      QString::number(doc.mlWidth),
                      QString::number(doc.mlHeight),
                      QString::number(info.moColumnSet.GetCount())};
    // Users, groups and the result column set are known here by their ids, so they are compared
    // within one vault and left out when a dump has to match one from another vault.
    if (ids) {
        for (long id : info.moUserIDs)
            card.append(QStringLiteral("user ") + QString::number(id));
        for (long id : info.moGroupIDs)
            card.append(QStringLiteral("group ") + QString::number(id));
        card.append(QStringLiteral("resultSet ") + QString::number(info.mlResultColumnSetID));
    }
    // Put in front after the sort, so the card's line is at index 0 whatever its text. Callers
    // rely on this: mid(1) drops that line where the name or other card data need not agree.
    out.prepend(card.join(QLatin1Char('|')));
    return out;
}

// The lines of two dumps that differ, for the failure message.
std::string differences(const QStringList &got, const QStringList &want)
{
    // Looks for lines and not for positions. Lists that differ just in order or in how often a
    // line occurs give an empty text, although the comparison that led here failed.
    QStringList out;
    for (const QString &line : got)
        if (!want.contains(line))
            out.append(QStringLiteral("  got:  ") + line);
    for (const QString &line : want)
        if (!got.contains(line))
            out.append(QStringLiteral("  want: ") + line);
    return out.join(QLatin1Char('\n')).toStdString();
}

// What the XML card format keeps of a card, by its definition: no
// tooltips, line breaks in a single text become spaces (combo boxes and
// tabs keep theirs as rows and pages), and a drop-down combo has the height
// of its open list. The document is changed after its export.
void asTheXmlFormatCarriesIt(CFormwrightDoc &doc)
{
    // Works on the given document in place and cannot be undone from here, so a dump of the full
    // card has to be taken before the call.
    std::vector<CardCtrl *> all;
    for (CardCtrl *c : doc.moGetControls()) {
        all.push_back(c);
        c->mvCollectDescendants(all);
    }
    for (CardCtrl *c : all) {
        c->moTooltipTitle.clear();
        c->moTooltipBody.clear();
        const bool lines = c->mlType == kCtrlComboSimple || c->mlType == kCtrlComboDropDown
            || c->mlType == kCtrlComboDropList || c->mlType == kCtrlTab;
        // "Supplier\nand maker" becomes "Supplier and maker", while the "Left\nRight" of a drop
        // list stays as it is. A carriage return followed by a line feed turns into two spaces,
        // since each is replaced on its own.
        if (!lines)
            c->moText.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        // The height is set, not added to: a top of 330 gives a bottom of 490 whatever the control
        // measured before. Drop lists get it as well as drop-down combos.
        if (c->mlType == kCtrlComboDropDown || c->mlType == kCtrlComboDropList)
            c->moRect.bottom = c->moRect.top + 160;
    }
}

class CardRoundTrip : public ModelWorld
{
protected:
    const char *description() const override { return kVault; }
    // A fatal failure in the base class returns from the base method alone, so it has to be asked
    // for here before its database is used. The image cache is moved to the temporary directory
    // and emptied, which keeps pictures from an earlier test out of this one.
    void SetUp() override
    {
        ModelWorld::SetUp();
        if (HasFatalFailure())
            return;
        ImageMgr::instance().mvSetCacheRoot(tempDir() + QStringLiteral("/images"));
        ImageMgr::instance().mvClear();
        startEditor();
        // The image the image control shows, on the archive server.
        ASSysFileCatalogQuerion catalog(m_db->mpoGetSp());
        // The handler works through the catalog, which borrows the connection of m_db. The upload
        // therefore comes after startEditor(), and the block's end releases both before any test
        // step stops the editor.
        ASFileHandler handler(&catalog, dbtest::kVault, QString(), 0);
        ASSERT_EQ(handler.mhSetVault(dbtest::kVault), S_OK);
        const QByteArray png = pngBytes();
        std::int32_t id = 0;
        ASSERT_EQ(handler.mhAddFileFromBuffer(QStringLiteral("logo.png"), 0, true, png.constData(), png.size(), &id),
                  S_OK);
    }
    // Undoes SetUp() backwards: the editor lets go of the database before the base class takes its
    // world down, and the cache root goes back to its default so that later tests do not inherit
    // this one.
    void TearDown() override
    {
        stopEditor();
        ImageMgr::instance().mvSetCacheRoot(QString());
        ImageMgr::instance().mvClear();
        ModelWorld::TearDown();
    }
    // What the editor holds for a logged-in vault, made again as at a start.
    void startEditor()
    {
        // On the first call the connection made by the base class is still there and is used as it
        // is. After stopEditor() there is none, so this logs in as Admin again and fills the
        // variable library from the new connection. The application state and the serial numbers
        // are set on both paths.
        if (!m_db) {
            m_db = RefPtr<Db>(new Db);
            m_db->mvSetLogin(QStringLiteral("Admin"));
            m_db->mvSetPassword(dbtest::kAdminPassword);
            ASSERT_EQ(m_db->mhOpen(132, dbtest::kVault, nullptr, nullptr, false), S_OK);
            ASSERT_TRUE(VarLib::instance().mbInit(m_db.get(), dbtest::kVault));
        }
        gAppState().db = m_db;
        gAppState().vaultName = dbtest::kVault;
        ASSERT_TRUE(SerialNumberLib::instance().mbLoad(m_db.get()));
    }
    void stopEditor()
    {
        // The shared objects are emptied before m_db drops its own reference, so none of them is
        // left with the old connection. Variables, serial numbers and images are forgotten too,
        // and whatever a later reopen() shows must have been read from the vault again.
        gAppState().db = RefPtr<Db>();
        gAppState().vaultName.clear();
        VarLib::instance().mbInit(nullptr, QString());
        SerialNumberLib::instance().mbLoad(nullptr);
        ImageMgr::instance().mvClear();
        m_db = RefPtr<Db>();
    }
    long cardId(const QString &name, CardType type)
    {
        // Gives 0 for a card that does not exist and also for a failed query; callers treat 0 as
        // the failure.
        long id = 0;
        return m_db->mpoGetSp()->mpoGetSp<SpCard>()->mhCardExists(name, type, 2, &id) == S_OK ? id : 0;
    }
    // The card list names the dump cannot carry as ids between vaults.
    QStringList listNames()
    {
        // The caller owns the lists that mhGetLists() hands out, so each one is deleted once its
        // name is copied. The names are sorted, as two vaults need not return them in the same
        // order.
        std::vector<SpPicklore::CardList *> all;
        EXPECT_EQ(m_db->mpoGetSp()->mpoGetSp<SpPicklore>()->mhGetLists(all), S_OK);
        QStringList names;
        for (SpPicklore::CardList *l : all) {
            names.append(l->moName.moGetText());
            delete l;
        }
        names.sort();
        return names;
    }
    QString failures() const
    {
        // Collects the texts of the prompts recorded so far. A refused save or import tells its
        // reason in a message box, and this brings that reason into the failure output.
        QStringList texts;
        for (const alertpane::PromptRecord &r : m_prompts->records())
            texts.append(r.text);
        return texts.join(QLatin1Char('\n'));
    }

    // Inserts and fills every row, saves with Save, and hands back the
    // card as the document held it before the save.
    QStringList enter(long card, const std::vector<Row> &rows)
    {
        // Declared before the window so that it is destroyed after it.
        CardDesignDoc doc;
        EXPECT_TRUE(doc.mbLoadCard(m_db.get(), card));
        CardWindow window(doc);
        for (const Row &row : rows) {
            SCOPED_TRACE(row.name);
            CardCtrl *ctrl = window.insert(row.tool, row.at);
            EXPECT_NE(ctrl, nullptr);
            // A row that could not be inserted is already reported; skipping it lets the rest of
            // the table run and report too.
            if (!ctrl)
                continue;
            // Taken after the insertion and before the filling, so the check below measures what
            // the page did and not what the tool set by default.
            const QString inserted = dumpCtrl(*ctrl, true);
            row.fill(window);
            // The control is deselected before it is looked at again, since a page may hold its
            // entries until the user leaves it. This also frees the view for the next insertion.
            EXPECT_TRUE(window.view->mbDeselectAll(nullptr)) << failures().toStdString();
            EXPECT_TRUE(row.unchanged || dumpCtrl(*ctrl, true) != inserted) << "the page changed the control";
        }
        // Both tables are longer than two rows. What decides is whether a tab control turns up:
        // the search form has none, so tab stays null and the step is passed over.
        if (rows.size() > 2) {
            // A control on the second page of the tab control.
            CardCtrl *tab = nullptr;
            for (CardCtrl *c : doc.moGetControls())
                if (c->mlType == kCtrlTab)
                    tab = c;
            if (tab) {
                EXPECT_TRUE(window.view->mbSelectControl(tab));
                auto *tabView = tab->mpoGetView(window.view);
                EXPECT_NE(tabView, nullptr);
                if (tabView)
                    static_cast<CardCtrlViewTab *>(tabView)->mvSelectPage(1);
                EXPECT_TRUE(window.view->mbDeselectAll(nullptr));
                // A point 6 to the right of the tab control's left edge and 40 below its top, to
                // land on the page and not on the row of tabs. For a tab control at 420, 560 that
                // is 426, 600.
                const QPoint inside(tab->moRect.left + 6, tab->moRect.top + 40);
                CardCtrl *edit = window.insert(32778, inside);
                EXPECT_NE(edit, nullptr);
                if (edit) {
                    // The new edit box has to belong to the tab control and not to the card; on
                    // failure the coordinates of both are printed.
                    EXPECT_EQ(edit->mpoGetParent(), tab)
                        << tab->moRect.left << "," << tab->moRect.top << "," << tab->moRect.right << ","
                        << tab->moRect.bottom << " edit " << edit->moRect.left << "," << edit->moRect.top;
                    window.choose(PropValue::IDC_VARIABLE, QStringLiteral("PartNo"));
                    window.tooltip(QStringLiteral("On a page"), QStringLiteral("Second tab"));
                    EXPECT_TRUE(window.view->mbDeselectAll(nullptr));
                }
            }
        }
        // Dumped before the save, so anything the save itself alters in the card appears as a
        // difference after reopening.
        const QStringList entered = dumpDoc(doc, true);
        EXPECT_TRUE(doc.mbOnFileSave()) << failures().toStdString();
        EXPECT_FALSE(doc.IsModified());
        return entered;
    }
    // Opened as the Open Card dialog opens a card: a fresh document in a
    // window of its own.
    QStringList reopen(long card, bool ids = true)
    {
        CardDesignDoc doc;
        EXPECT_TRUE(doc.mbLoadCard(m_db.get(), card));
        CardWindow window(doc);
        // Loading a card and showing it in a window must not count as a change. The dump follows
        // the showing, so it would also reveal a field that the view altered.
        EXPECT_FALSE(doc.IsModified());
        return dumpDoc(doc, ids);
    }
    // The whole round trip of one card.
    void roundTrip(const QString &name, CardType type, const std::vector<Row> &rows)
    {
        const long card = cardId(name, type);
        ASSERT_NE(card, 0);
        const QStringList entered = enter(card, rows);
        // Asks for any failure and not just a fatal one, because enter() reports with EXPECT. A
        // card entered wrongly would make each later comparison fail as well.
        ASSERT_FALSE(HasFailure());
        QStringList opened = reopen(card);
        EXPECT_TRUE(opened == entered) << "after Save and Open\n" << differences(opened, entered);
        // The restart: all that was read is dropped and a new login is made, so the second
        // reopen() cannot be answered from memory.
        stopEditor();
        startEditor();
        ASSERT_FALSE(HasFatalFailure());
        opened = reopen(card);
        EXPECT_TRUE(opened == entered) << "after a restart\n" << differences(opened, entered);

        // Exported as a card file and as XML from a window opened after the
        // restart.
        const QString crd = tempDir() + QStringLiteral("/") + name + QStringLiteral(".crd");
        const QString crdx = tempDir() + QStringLiteral("/") + name + QStringLiteral(".crdx");
        QStringList exported, exportedXml;
        // Each format gets a freshly loaded document, so the reduction for XML does not touch the
        // card file. The loop's order matters: ".crdx" comes last, and exportedXml keeps the dump
        // of that pass.
        for (const QString &file : {crd, crdx}) {
            CardDesignDoc doc;
            ASSERT_TRUE(doc.mbLoadCard(m_db.get(), card));
            CardWindow window(doc);
            // Taken before any reduction, so after both passes this is the full card without ids,
            // the measure for the second vault.
            exported = dumpDoc(doc, false);
            if (file == crdx)
                asTheXmlFormatCarriesIt(doc);
            exportedXml = dumpDoc(doc, false);
            QFile::remove(file); // left by a run on another database: not replaced
            // The answer is queued before the export starts, because the export asks for its file
            // while it runs.
            exporttest::pushExportAnswer(*m_prompts, file);
            ASSERT_TRUE(doc.mbExportToFile()) << failures().toStdString();
        }
        // Read while the first vault is still open; seeding the second one below replaces it.
        const QStringList lists = listNames();

        // The editor never opens a ".crdx" file (Import refuses it): the
        // XML export is read back with the XML card reader and compared.
        {
            QFile xml(crdx);
            ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
            // A plain document without a window or a database, so what is compared here is what
            // the XML alone yields.
            CFormwrightDoc viaXml;
            QString error;
            ASSERT_TRUE(gbReadCardXml(viaXml, xml.readAll(), &error)) << error.toStdString();
            const QStringList read = dumpDoc(viaXml, false);
            // The card's own line is skipped and the controls are compared, against the reduced
            // dump.
            EXPECT_TRUE(read.mid(1) == exportedXml.mid(1)) << "the XML export\n"
                                                           << differences(read.mid(1), exportedXml.mid(1));
        }

        // Into the second vault: opened with Import, saved there under a
        // new name with Save, opened again.
        stopEditor();
        // Replaces the vault by the second one on the same fixture's database server. The editor
        // has been stopped first, so no connection or library of the first vault is carried over;
        // the variables now have other ids, and a control bound by a stale id would show the wrong
        // name.
        seed(kSecondVault, databaseServer());
        ASSERT_FALSE(HasFatalFailure());
        startEditor();
        ASSERT_FALSE(HasFatalFailure());
        {
            const QString &file = crd;
            const QString copy = name + QStringLiteral(" imported");
            {
                CardDesignDoc doc;
                ASSERT_TRUE(doc.OnOpenDocument(file)) << failures().toStdString();
                CardWindow window(doc);
                QStringList imported = dumpDoc(doc, false);
                EXPECT_TRUE(imported.mid(1) == exported.mid(1)) << "as imported\n"
                                                                << differences(imported.mid(1), exported.mid(1));
                // Forgets the earlier prompts, so a failed save prints just the messages of that
                // save.
                m_prompts->clearRecords();
                // The dialog is modal and holds up mbOnFileSave() until it is closed, so its
                // answer is queued beforehand. The lambda keeps a reference to copy, which lives
                // until the end of the enclosing block and thus beyond the save.
                m_prompts->pushModalAnswer(QDialog::Accepted, [&copy](QDialog &d) {
                    auto &dialog = static_cast<CardDlg &>(d);
                    findControlAs<QLineEdit>(&dialog, CardDlg::kNameEdit)->setText(copy);
                    findControlAs<QPushButton>(&dialog, CardDlg::kOk)->click();
                });
                EXPECT_TRUE(doc.mbOnFileSave()) << failures().toStdString();
            }
            // Looked up under the new name after the importing document and its window are gone.
            // An id other than 0 shows that the save made a card in this vault.
            const long second = cardId(copy, type);
            ASSERT_NE(second, 0);
            QStringList back = reopen(second, false);
            EXPECT_TRUE(back.mid(1) == exported.mid(1)) << "saved in the second vault and opened again\n"
                                                        << differences(back.mid(1), exported.mid(1));
        }
        // Asked just when a control of the card uses a list. The second vault starts without card
        // lists, so equal names mean that they arrived with the card.
        if (exported.join(QString()).contains(QStringLiteral("hasCardList=true"))) {
            EXPECT_EQ(listNames(), lists) << "the card lists came along";
        }
    }
};

TEST_F(CardRoundTrip, EveryKindOfAFileCardComesBackFieldForField)
{
    roundTrip(QStringLiteral("Kinds Card"), CardType_File, fileCardRows());
}

TEST_F(CardRoundTrip, EveryKindOfASearchFormComesBackFieldForField)
{
    // No row of this table makes a tab control, so the extra edit box on a second page is not part
    // of this trip.
    roundTrip(QStringLiteral("Find Kinds"), CardType_Search, searchFormRows());
}

// The same table on a private PostgreSQL server (one for the program).
using CardRoundTripPostgres = dbtest::OnPostgres<CardRoundTrip>;

TEST_F(CardRoundTripPostgres, EveryKindOfAFileCardComesBackFieldForField)
{
    roundTrip(QStringLiteral("Kinds Card"), CardType_File, fileCardRows());
}

TEST_F(CardRoundTripPostgres, EveryKindOfASearchFormComesBackFieldForField)
{
    roundTrip(QStringLiteral("Find Kinds"), CardType_Search, searchFormRows());
}

// A file card with one control of each kind a page edits, and a search
// form with a search edit box.
const char kUndoVault[] = R"({
  "vault": "CardVault", "database": "CardVault", "login": "card_owner",
  "folders": ["Projects"],
  "groups": [ { "name": "Designers" } ],
  "users": [
    { "login": "Admin", "fullName": "Administrator" },
    { "login": "jane", "fullName": "Jane Doe" }
  ],
  "variables": [
    { "name": "PartNo", "type": 1 },
    { "name": "Description", "type": 1 },
    { "name": "Weight", "type": 3 },
    { "name": "Approved", "type": 5 },
    { "name": "FreeText", "type": "0x10001" }
  ],
  "cardLists": [ { "name": "Colours", "rows": ["Red", "Blue"] } ],
  "columnSets": [
    { "name": "Parts View", "kind": 1, "columns": [ { "header": "Part number", "variable": "PartNo", "width": 90 } ] }
  ],
  "cards": [
    { "name": "Undo Card", "type": 0, "folder": "Projects", "extensions": ["dwg"], "width": 700, "height": 600,
      "controls": [
        { "type": "text", "x": 10, "y": 10, "width": 100, "height": 16, "text": "Part number:" },
        { "type": "frame", "x": 300, "y": 10, "width": 200, "height": 100, "text": "Sizes" },
        { "type": "edit", "x": 10, "y": 40, "width": 150, "height": 20, "variable": "Weight", "tooltip": "Kilograms" },
        { "type": "button", "x": 10, "y": 80, "width": 80, "height": 24, "text": "Run", "command": "notepad.exe" },
        { "type": "radio", "x": 10, "y": 120, "width": 100, "height": 20, "variable": "Description", "text": "Steel" },
        { "type": "checkbox", "x": 10, "y": 150, "width": 100, "height": 20, "variable": "PartNo", "text": "Done" },
        { "type": "combo_droplist", "x": 10, "y": 180, "width": 150, "height": 20, "variable": "Description",
          "text": "Left\nRight" },
        { "type": "date", "x": 10, "y": 220, "width": 120, "height": 20, "variable": "Approved" },
        { "type": "tab", "x": 300, "y": 200, "width": 300, "height": 200, "text": "General\nDetails",
          "children": [
            { "type": "edit", "x": 320, "y": 240, "width": 150, "height": 20, "variable": "PartNo", "page": 0 }
          ] }
      ] },
    { "name": "Find Undo", "type": 3, "width": 600, "height": 400,
      "controls": [
        { "type": "edit", "x": 10, "y": 10, "width": 150, "height": 20, "variable": "PartNo" }
      ] }
  ]
})";

class CardUndo : public ModelWorld
{
protected:
    const char *description() const override { return kUndoVault; }
    void SetUp() override
    {
        ModelWorld::SetUp();
        if (HasFatalFailure())
            return;
        gAppState().db = m_db;
        gAppState().vaultName = dbtest::kVault;
        ASSERT_TRUE(SerialNumberLib::instance().mbLoad(m_db.get()));
    }
    void TearDown() override
    {
        gAppState().db = RefPtr<Db>();
        gAppState().vaultName.clear();
        ModelWorld::TearDown();
    }
    long cardId(const QString &name, CardType type)
    {
        long id = 0;
        return m_db->mpoGetSp()->mpoGetSp<SpCard>()->mhCardExists(name, type, 2, &id) == S_OK ? id : 0;
    }
    // Returns the first match, each top control being followed by its descendants, or null when
    // there is none. With several controls of one type the document's order decides which one a
    // change gets.
    static CardCtrl *ofType(CFormwrightDoc &doc, std::int32_t type)
    {
        std::vector<CardCtrl *> all;
        for (CardCtrl *c : doc.moGetControls()) {
            all.push_back(c);
            c->mvCollectDescendants(all);
        }
        for (CardCtrl *c : all)
            if (c->mlType == type)
                return c;
        return nullptr;
    }

    // One change: the control it starts from (0: the card itself, clicked
    // on an empty spot) and what the user does.
    struct Change
    {
        const char *name;
        std::int32_t type;
        // Receives the selected control, or null when the change starts from the card itself. It
        // must leave behind something a single undo can take back.
        std::function<void(CardWindow &, CardCtrl *)> change;
    };

    // Each change is made after a click that selects its control, then
    // undone: the card is exactly as it was before the change.
    void undoEach(const QString &card, CardType type, const std::vector<Change> &changes)
    {
        CardDesignDoc doc;
        ASSERT_TRUE(doc.mbLoadCard(m_db.get(), cardId(card, type)));
        CardWindow window(doc);
        for (const Change &row : changes) {
            SCOPED_TRACE(row.name);
            // Looked up anew for each change, since undoing a deletion may bring the control back
            // as another object. A pointer kept from an earlier row could then point at nothing.
            CardCtrl *ctrl = row.type ? ofType(doc, row.type) : nullptr;
            ASSERT_TRUE(!row.type || ctrl);
            // The centre has to hit the control itself: the tab control's centre lies near 450,
            // 300, below the edit box on its page, which ends at 260. The point for the card, 680,
            // 580, is clear of the controls of both cards in kUndoVault.
            const QPoint at = ctrl ? ctrl->moRect.toQRect().center() : QPoint(680, 580);
            window.view->mvOnLButtonDown(Qt::NoModifier, at);
            window.view->mvOnLButtonUp(Qt::NoModifier, at);
            if (ctrl) {
                // Makes sure the click took this control and no other, otherwise the change would
                // be made to the wrong one.
                ASSERT_EQ(window.view->moSelectedCtrls(), std::vector<CardCtrl *> {ctrl});
            }
            // Taken after the click, so what selecting does is not counted as part of the change.
            const QStringList before = dumpDoc(doc, true);
            const bool modified = doc.IsModified();
            row.change(window, ctrl);
            // Leaving the control first gives its page the chance to hand over what it still
            // holds, so the undo below meets the finished change.
            ASSERT_TRUE(window.view->mbDeselectAll(nullptr));
            // Without this a change that does nothing would pass unnoticed, or the undo would take
            // back something else.
            ASSERT_TRUE(dumpDoc(doc, true) != before) << "the change changed the card";
            // Called once for each row, even where the row clicks and types several times: all
            // that is done on a page during one selection has to come back in a single step.
            ASSERT_TRUE(window.view->mbOnEditUndo());
            const QStringList after = dumpDoc(doc, true);
            EXPECT_TRUE(after == before) << differences(after, before);
            // Undo must restore the modified flag too: a card that was unmodified before the
            // change is unmodified again afterwards.
            EXPECT_EQ(doc.IsModified(), modified);
        }
    }
};

// A drag with the left button in small steps, as the mouse moves.
void drag(CardWindow &w, QPoint from, QPoint to)
{
    w.view->mvOnLButtonDown(Qt::NoModifier, from);
    // Moves by quarters of the way. A drag by 36, 24 passes 9, 6 then 18, 12 then 27, 18 and ends
    // at 36, 24. Multiplying before dividing makes the last step land exactly on the target.
    for (int i = 1; i <= 4; ++i)
        w.view->mvOnMouseMove(Qt::LeftButton, from + (to - from) * i / 4);
    w.view->mvOnLButtonUp(Qt::NoModifier, to);
}

TEST_F(CardUndo, UndoAfterEachKindOfChangeRestoresTheCardAsItWas)
{
    // Sends the keys to the view itself and not to the widget with the focus, so that Delete or
    // Ctrl+X acts on the selected control and not on a text field of the properties page.
    const auto key = [](CardWindow &w, int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, k, m);
        QApplication::sendEvent(w.view, &press);
        QKeyEvent release(QEvent::KeyRelease, k, m);
        QApplication::sendEvent(w.view, &release);
    };
    const std::vector<Change> changes = {
        {"text typed", kCtrlText,
         [](CardWindow &w, CardCtrl *) { w.type(PropText::IDC_TEXT, QStringLiteral("Supplier")); }},
        {"text made a special value", kCtrlText,
         [](CardWindow &w, CardCtrl *) {
             w.click(PropText::IDC_SPECIAL);
             w.choose(PropText::IDC_SPECIAL_COMBO);
         }},
        {"frame caption", kCtrlFrame,
         [](CardWindow &w, CardCtrl *) { w.type(PropText::IDC_TEXT, QStringLiteral("Mass")); }},
        {"edit box variable", kCtrlEdit,
         [](CardWindow &w, CardCtrl *) { w.choose(PropValue::IDC_VARIABLE, QStringLiteral("Description")); }},
        {"edit box default and flags", kCtrlEdit,
         [](CardWindow &w, CardCtrl *) {
             // Four steps on one page, with the kind of default before its value. A single undo
             // has to take all of them back.
             w.click(PropValue::IDC_TEXT_VALUE);
             w.type(PropValue::IDC_DEFAULT_MULTI, QStringLiteral("4.5"));
             w.click(PropValue::IDC_READONLY);
             w.click(PropValue::IDC_PREVIEW);
         }},
        {"edit box range", kCtrlEdit,
         [](CardWindow &w, CardCtrl *) {
             w.click(PropEdit::IDC_HAS_MAX);
             w.type(PropEdit::IDC_MAX, QStringLiteral("12"));
         }},
        {"edit box tooltip", kCtrlEdit,
         [](CardWindow &w, CardCtrl *) { w.tooltip(QStringLiteral("Mass"), QStringLiteral("Net weight")); }},
        {"button caption and kind", kCtrlButton,
         [](CardWindow &w, CardCtrl *) {
             w.type(PropButton::IDC_CAPTION, QStringLiteral("Go"));
             w.choose(PropButton::IDC_KIND, QStringLiteral("Web Page"));
             w.type(PropButton::IDC_TEXT, QStringLiteral("https://example.org"));
         }},
        {"radio button default", kCtrlRadio, [](CardWindow &w, CardCtrl *) { w.click(PropCheck::IDC_CHECKED); }},
        {"check box caption", kCtrlCheckBox,
         [](CardWindow &w, CardCtrl *) { w.type(PropCheck::IDC_CAPTION, QStringLiteral("Finished")); }},
        {"list items and source", kCtrlComboDropList,
         [](CardWindow &w, CardCtrl *) {
             w.click(PropList::IDC_SOURCE_RADIO);
             w.choose(PropList::IDC_SOURCE, QStringLiteral("Colours"));
         }},
        {"list free text", kCtrlComboDropList,
         [](CardWindow &w, CardCtrl *) { w.type(PropList::IDC_FREE_TEXT, QStringLiteral("Up\nDown\nAcross")); }},
        {"date range", kCtrlDate,
         [](CardWindow &w, CardCtrl *) { w.date(PropDatePicker::IDC_MIN_DATE, QDate(2020, 1, 1)); }},
        {"a tab added to the names", kCtrlTab,
         [](CardWindow &w, CardCtrl *) {
             // Adds to the names instead of replacing them as type() does: the caret goes to the
             // end, a Return opens a new line, and "General\nDetails" gains "Notes" as its third
             // tab.
             auto *names = qobject_cast<QPlainTextEdit *>(w.ctl(PropTab::IDC_NAMES));
             ASSERT_NE(names, nullptr);
             names->setFocus();
             QTest::keyClick(names, Qt::Key_End, Qt::ControlModifier);
             QTest::keyClick(names, Qt::Key_Return);
             QTest::keyClicks(names, QStringLiteral("Notes"));
         }},
        {"moved with the mouse", kCtrlButton,
         [](CardWindow &w, CardCtrl *c) {
             // Pressed at the centre, so the drag moves the button; the next row presses at the
             // corner, which resizes the control.
             const QPoint from = c->moRect.toQRect().center();
             drag(w, from, from + QPoint(36, 24));
         }},
        {"resized at its corner", kCtrlCheckBox,
         [](CardWindow &w, CardCtrl *c) {
             const QPoint corner(c->moRect.right, c->moRect.bottom);
             drag(w, corner, corner + QPoint(30, 12));
         }},
        {"deleted", kCtrlRadio, [&key](CardWindow &w, CardCtrl *) { key(w, Qt::Key_Delete); }},
        {"a tab with its page deleted", kCtrlTab, [&key](CardWindow &w, CardCtrl *) { key(w, Qt::Key_Delete); }},
        {"cut", kCtrlDate, [&key](CardWindow &w, CardCtrl *) { key(w, Qt::Key_X, Qt::ControlModifier); }},
        {"copied and pasted", kCtrlButton,
         [&key](CardWindow &w, CardCtrl *) {
             // Copying leaves the card as it is, so the one undo has the pasted control to take
             // away.
             key(w, Qt::Key_C, Qt::ControlModifier);
             key(w, Qt::Key_V, Qt::ControlModifier);
         }},
        {"inserted", 0, [](CardWindow &w, CardCtrl *) { ASSERT_NE(w.insert(32781, QPoint(200, 500)), nullptr); }},
        {"font", kCtrlText,
         [](CardWindow &w, CardCtrl *) {
             LOGFONTW font;
             // In a LOGFONT a negative height asks for the height of the characters and not of the
             // cell, and a weight of 700 is bold.
             font.lfHeight = -19;
             font.lfWeight = 700;
             w.view->mvApplyFont(font, 0x0000FF);
         }},
        {"card extensions and resizable", 0,
         [](CardWindow &w, CardCtrl *) {
             // The click on the empty spot has brought up the card's own page, which is where
             // these two fields are found.
             w.type(PropCard::IDC_EXTENSIONS, QStringLiteral("dwg;prt"));
             w.click(PropCard::IDC_RESIZABLE);
         }},
        {"card type", 0,
         [](CardWindow &w, CardCtrl *) { w.choose(PropCard::IDC_TYPE, QStringLiteral("Template Input Form")); }},
    };
    undoEach(QStringLiteral("Undo Card"), CardType_File, changes);
}

TEST_F(CardUndo, UndoOnASearchFormRestoresItsUsersGroupsColumnSetsAndMatchType)
{
    // Turns the tick over instead of setting it, so the change is a real one whichever state the
    // item starts in. The name must occur exactly once in the list.
    const auto tick = [](CardWindow &w, int list, const char *name) {
        auto *tree = qobject_cast<QTreeWidget *>(w.ctl(list));
        ASSERT_NE(tree, nullptr);
        const QList<QTreeWidgetItem *> found = tree->findItems(QString::fromLatin1(name), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name;
        found.front()->setCheckState(0, found.front()->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    };
    const std::vector<Change> changes = {
        {"a user joins", 0, [&tick](CardWindow &w, CardCtrl *) { tick(w, PropCard::IDC_USERS, "jane"); }},
        {"a group joins", 0, [&tick](CardWindow &w, CardCtrl *) { tick(w, PropCard::IDC_GROUPS, "Designers"); }},
        {"the result column set", 0,
         [](CardWindow &w, CardCtrl *) {
             auto *result = qobject_cast<QComboBox *>(w.ctl(PropCard::IDC_RESULT_TYPE));
             ASSERT_NE(result, nullptr);
             // Found by the data of the entry and not by its text; -1 means that there is no such
             // entry and fails at the next line.
             const int item = result->findData(3);
             ASSERT_GE(item, 0);
             result->setCurrentIndex(item);
             emit result->activated(item);
             // Comes after the result type, since choose() needs the box of column sets to be
             // enabled. "Parts View" is the set defined in kUndoVault.
             w.choose(PropCard::IDC_RESULT_SET, QStringLiteral("Parts View"));
         }},
        {"the search edit box's flags", kCtrlEdit, [](CardWindow &w, CardCtrl *) { w.click(PropValue::IDC_READONLY); }},
        {"several variables searched", kCtrlEdit,
         [](CardWindow &w, CardCtrl *) {
             // The edit box starts with PartNo alone. Switching to the list and ticking
             // Description are two steps that a single undo must take back together.
             w.click(PropValue::IDC_MULTI_VARIABLE);
             auto *list = qobject_cast<QTreeWidget *>(w.ctl(PropSearchEdit::IDC_VARIABLE_LIST));
             ASSERT_NE(list, nullptr);
             const QList<QTreeWidgetItem *> found = list->findItems(QStringLiteral("Description"), Qt::MatchExactly);
             ASSERT_EQ(found.size(), 1);
             found.front()->setCheckState(0, Qt::Checked);
         }},
    };
    undoEach(QStringLiteral("Find Undo"), CardType_Search, changes);
}

} // namespace cardroundtrip
