// The value pages, the card page and the formula helpers on a card of the
// seeded test vault: each page reads a control, writes one change back, and
// the change survives a save and a reload; binding to an existing and to a
// new variable; default values; the radio group rule; screenshots of the
// pages with the texts a user reads.

#include "cards/design/ctrllogicdlg.h"
#include "cards/design/ctrlview.h"
#include "cards/design/defaultvalues.h"
#include "cards/design/formula.h"
#include "cards/design/formview.h"
#include "cards/design/imagemgr.h"
#include "cards/design/listbyvar.h"
#include "cards/design/propbar.h"
#include "cards/design/propcard.h"
#include "cards/design/propimage.h"
#include "cards/design/propvalue.h"
#include "cards/design/tests/imagebytes.h"
#include "cards/model/carddoc.h"
#include "cards/model/tests/modelworld.h"

#include "controls/blob.h"
#include "outside/alertpane/msgbox.h"
#include "outside/clausegrove/clausegrove.h"
#include "outside/fieldpad/fieldpad.h"
#include "outside/querion/spcard.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sppicklore.h"
#include "outside/wordhall/controlid.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>

#include <cstring>
#include <functional>
#include <string>

using namespace modeltest;

namespace {

// The fixture loads "Part Card" from the test vault into m_doc. A test adds its controls, calls
// open() to build the window, then works through select(), the page's widgets and leave(), which
// makes the page store. saveAndReopen() reads the result back through a second document, so its
// checks see what the vault holds and not what is still in memory.
class ValuePages : public ModelWorld
{
public:
    void SetUp() override
    {
        ModelWorld::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so it has to be asked
        // for here before m_db is used.
        if (HasFatalFailure())
            return;
        // The global state points at this test's database while the card is loaded and edited;
        // TearDown empties it again so that nothing carries over to the next test.
        gAppState().db = m_db;
        gAppState().vaultName = dbtest::kVault;
        // The serial number library is loaded by hand from this database; the default list for
        // serial numbers is tested against its contents.
        ASSERT_TRUE(SerialNumberLib::instance().mbLoad(m_db.get()));
        long id = 0;
        ASSERT_EQ(
            m_db->mpoGetSp()->mpoGetSp<SpCard>()->mhCardExists(QStringLiteral("Part Card"), CardType_File, 2, &id),
            S_OK);
        m_cardId = id;
        m_doc = std::make_unique<CardDesignDoc>();
        ASSERT_TRUE(m_doc->mbLoadCard(m_db.get(), m_cardId));
    }
    // The order matters. The bar lets go of the view while both still exist, then the frame
    // deletes them as its children, then the document goes, to which the view held pointers. The
    // database reference is dropped last. A test that never called open() has null pointers here
    // and skips the first step.
    void TearDown() override
    {
        if (m_bar && m_view)
            m_bar->mvRemoveView(m_view);
        m_frame.reset();
        m_doc.reset();
        gAppState().db = RefPtr<Db>();
        gAppState().vaultName.clear();
        ModelWorld::TearDown();
    }
    // The control gets its text and variable before it is registered. varType has to suit the
    // variable: the tests pass 3 for "Weight" and leave 1 for the text variables. An empty
    // variable name makes an unbound control.
    CardCtrl *add(std::int32_t type, hs::Rect rect, const QString &variable, std::int32_t varType = 1,
                  const QString &text = QString())
    {
        CardCtrl *c = m_doc->mpoCreateCtrl(type, &rect);
        c->mbDefaultsApplied = true;
        c->moText = text;
        c->mvSetVariable(variable, varType);
        m_doc->mvRegisterCtrl(c, true);
        return c;
    }
    // The window with the view and the bar; controls are added before.
    void open()
    {
        m_frame = std::make_unique<QMainWindow>();
        // The frame takes ownership of the view as its central widget and of the bar as its child,
        // so both members stay plain pointers.
        m_view = new CFormwrightView(m_doc.get(), &m_doc->moUndo);
        m_frame->setCentralWidget(m_view);
        m_bar = new PropertiesBar(m_frame.get());
        m_frame->addDockWidget(Qt::RightDockWidgetArea, m_bar);
        // The bar is attached before the view's first update and is pointed at the view only after
        // it, the same order as in the test of the bar itself.
        m_bar->mvAttach(m_view);
        m_view->mvInitialUpdate();
        m_bar->mvSetView(m_view);
        m_frame->resize(1000, 900);
        m_frame->show();
        // The widgets need a shown window before focus, visibility and screenshots mean anything.
        // A failure here leaves only open(); the calling test goes on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
    }
    bool select(CardCtrl *ctrl) { return m_view->mbSelectControl(ctrl); }
    // Deselecting makes the current page store its values. False means that the page refused, and
    // then the control stays selected and the page stays up for another try.
    bool leave() { return m_view->mbDeselectAll(nullptr); }
    PropVanilla *page() const { return m_bar->mpoGetCurrentPage(); }
    // Searches the page that shows now, so the widget has to be looked up again once another page
    // has taken its place.
    template <class T> T *ctl(int id) const { return findControlAs<T>(page(), id); }
    // Picks a variable as a user would. The list is dropped down and closed first, so that entries
    // filled in on opening can be found, such as a variable made a moment ago. The name must match
    // exactly.
    void chooseVariable(const QString &name)
    {
        auto *combo = ctl<QComboBox>(PropValue::IDC_VARIABLE);
        ASSERT_NE(combo, nullptr);
        combo->showPopup();
        combo->hidePopup();
        const int i = combo->findText(name, Qt::MatchExactly);
        ASSERT_GE(i, 0) << name.toStdString();
        combo->setCurrentIndex(i);
        // Setting the index in code does not send activated(), which Qt keeps for choices made by
        // the user, so it is sent by hand here and wherever a test sets a combo whose page has to
        // react.
        emit combo->activated(i);
    }
    // Works for push buttons, check boxes and radio buttons alike. Qt ignores click() on a
    // disabled button, so such a step shows up in the checks that follow and not here.
    void click(int id)
    {
        auto *b = ctl<QAbstractButton>(id);
        ASSERT_NE(b, nullptr) << id;
        b->click();
    }
    // Looks through the top-level controls and everything nested in them, such as controls on tab
    // pages. The first match wins and the name is compared with its case. A test whose card holds
    // two controls of the same type and variable must therefore reach the second one in another
    // way.
    static CardCtrl *find(CFormwrightDoc &doc, std::int32_t type, const QString &variable)
    {
        std::vector<CardCtrl *> all;
        for (CardCtrl *c : doc.moGetControls()) {
            all.push_back(c);
            c->mvCollectDescendants(all);
        }
        for (CardCtrl *c : all)
            if (c->mlType == type && c->moVariable == variable)
                return c;
        return nullptr;
    }
    // The card's tab control and how many controls one of its pages holds.
    static CardCtrl *tabControl(CFormwrightDoc &doc)
    {
        // Looks at top-level controls only and takes the first tab control; null if there is none.
        for (CardCtrl *c : doc.moGetControls())
            if (c->mlType == kCtrlTab)
                return c;
        return nullptr;
    }
    // Counts direct children whose page index matches; a page that does not exist gives 0.
    static int controlsOnPage(const CardCtrl *tab, int page)
    {
        int n = 0;
        for (const CardCtrl *c : tab->moGetChildren())
            n += c->mlPageIndex == page ? 1 : 0;
        return n;
    }
    // Saves, reopens and hands back the reopened card.
    std::unique_ptr<CFormwrightDoc> saveAndReopen()
    {
        // EXPECT is used because ASSERT cannot be used in a function that returns a value. Callers
        // still get a document after a failed load, so they check that the control they look for
        // is there.
        EXPECT_TRUE(m_doc->mbOnFileSave());
        // A fresh document loaded by the card's id: nothing from m_doc can leak into it, and a
        // renamed card is still found.
        auto reopened = std::make_unique<CFormwrightDoc>();
        EXPECT_TRUE(reopened->mbLoadCard(m_db.get(), m_cardId));
        return reopened;
    }

    long m_cardId = 0;
    std::unique_ptr<CardDesignDoc> m_doc;
    std::unique_ptr<QMainWindow> m_frame;
    // Both belong to m_frame and stay null until open() has run.
    CFormwrightView *m_view = nullptr;
    PropertiesBar *m_bar = nullptr;
};

// Turns a day count from 30 December 1899 into a date; the cast drops the time of day. For example
// 45351 gives 29 February 2024.
QDate fromOle(double d) { return QDate(1899, 12, 30).addDays(qint64(d)); }

} // namespace

// Each page reads its control and one change goes through save and reload.
TEST_F(ValuePages, EachPageWritesItsChangeThroughSaveAndReload)
{
    // The date control and an edit box for "PartNo" are already on the stored card; the table
    // below adds to them a check box, a drop list and an edit box for "Weight".
    add(kCtrlCheckBox, hs::Rect(300, 20, 420, 40), QStringLiteral("PartNo"), 1, QStringLiteral("Approved?"));
    add(kCtrlComboDropList, hs::Rect(300, 60, 460, 80), QStringLiteral("Description"));
    add(kCtrlEdit, hs::Rect(300, 100, 460, 120), QStringLiteral("Weight"), 3);
    open();
    struct Row
    {
        // One table row: `change` works on the open page, `check` on the control read back from
        // the vault, and `name` tells a failure which row it came from.
        const char *name;
        std::int32_t type;
        const char *variable;
        int page;
        std::function<void(ValuePages &)> change;
        std::function<void(CardCtrl &)> check;
    };
    // The rows run in order on one document, and several use the same "Weight" edit box, so what
    // an earlier row set is still there for a later one. Each check therefore looks only at what
    // its own row changed.
    const std::vector<Row> rows = {
        {"edit multiline and text default", kCtrlEdit, "Weight", 131,
         [](ValuePages &t) {
             // Multiple lines come first, because then the default is typed into the multi-line
             // field; a single-line edit box uses IDC_DEFAULT_LINE instead.
             t.click(PropValue::IDC_MULTILINE);
             t.click(PropValue::IDC_TEXT_VALUE);
             t.ctl<QPlainTextEdit>(PropValue::IDC_DEFAULT_MULTI)->setPlainText(QStringLiteral("  2.5 "));
         },
         [](CardCtrl &c) {
             EXPECT_TRUE(c.mbMultiLine);
             EXPECT_EQ(c.mlDefaultType, 1) << "a default of spaces is a text";
             // The spaces around 2.5 must survive although the variable is decimal: a default is
             // stored as typed and not turned into a number.
             EXPECT_EQ(c.moDefault, QStringLiteral("  2.5 "));
         }},
        {"edit decimal range", kCtrlEdit, "Weight", 131,
         [](ValuePages &t) {
             // Only the minimum is switched on, so the stored range must report a minimum and no
             // maximum.
             t.click(PropEdit::IDC_HAS_MIN);
             t.ctl<QLineEdit>(PropEdit::IDC_MIN)->setText(QStringLiteral("1.5"));
         },
         [](CardCtrl &c) {
             double min = 0, max = 0;
             bool hasMin = false, hasMax = false;
             c.mvGetValidationRange(min, max, hasMin, hasMax);
             EXPECT_TRUE(hasMin);
             EXPECT_FALSE(hasMax);
             EXPECT_DOUBLE_EQ(min, 1.5);
         }},
        {"edit formula", kCtrlEdit, "Weight", 131,
         [](ValuePages &t) {
             // The cast is sound because the loop has already checked that page 131 shows. The
             // line break in front and the space behind are typed on purpose and must be gone from
             // the stored formula.
             static_cast<PropEdit *>(t.page())->mroFormula().mvSetText(QStringLiteral("\n$Mul(%PartNo%,2) "));
         },
         [](CardCtrl &c) { EXPECT_EQ(c.moFormula, QStringLiteral("$Mul(%PartNo%,2)")); }},
        {"check box checked", kCtrlCheckBox, "PartNo", 182,
         [](ValuePages &t) {
             EXPECT_EQ(t.ctl<QLineEdit>(PropCheck::IDC_CAPTION)->text(), QStringLiteral("Approved?"));
             t.click(PropCheck::IDC_CHECKED);
         },
         [](CardCtrl &c) {
             EXPECT_EQ(c.mlDefaultType, 1);
             // A check box keeps its checked default as the text "1". Radio buttons differ: they
             // keep the caption of the chosen button.
             EXPECT_EQ(c.moDefault, QStringLiteral("1"));
         }},
        {"date today and a minimum", kCtrlDate, "Approved", 184,
         [](ValuePages &t) {
             t.click(PropValue::IDC_SPECIAL_VALUE);
             auto *min = static_cast<DatePick *>(findControl(t.page(), PropDatePicker::IDC_MIN_DATE));
             // The picker takes days counted from 30 December 1899, so 29 February 2024 goes in as
             // 45351, and fromOle() turns the stored minimum back into the same date.
             min->mvSetDate(QDate(1899, 12, 30).daysTo(QDate(2024, 2, 29)));
         },
         [](CardCtrl &c) {
             EXPECT_EQ(c.mlDefaultType, 2);
             // Type 2 says that the default is a special value and mlDefaultSpecial says which
             // one; "today" is 1.
             EXPECT_EQ(c.mlDefaultSpecial, 1);
             double min = 0, max = 0;
             bool hasMin = false, hasMax = false;
             c.mvGetValidationRange(min, max, hasMin, hasMax);
             EXPECT_TRUE(hasMin);
             EXPECT_FALSE(hasMax);
             EXPECT_EQ(fromOle(min), QDate(2024, 2, 29));
             // An unset limit reads as 0, which is also a valid day, so hasMax is what tells
             // whether there is one.
             EXPECT_EQ(max, 0.0);
         }},
        {"list free text and a chosen default", kCtrlComboDropList, "Description", 183,
         [](ValuePages &t) {
             t.click(PropList::IDC_FREE_RADIO);
             t.ctl<QPlainTextEdit>(PropList::IDC_FREE_TEXT)->setPlainText(QStringLiteral("Steel\nBrass"));
             auto *drop = t.ctl<QComboBox>(PropList::IDC_DEFAULT_DROP);
             ASSERT_TRUE(drop->isVisibleTo(t.page())) << "drop lists choose from a list";
             // The two lines of free text give three choices, because an empty one comes first and
             // stands for no default.
             ASSERT_EQ(drop->count(), 3);
             EXPECT_EQ(drop->itemText(0), QString());
             drop->setCurrentIndex(drop->findText(QStringLiteral("Steel")));
         },
         [](CardCtrl &c) {
             EXPECT_EQ(c.mlSpecialValue, 0);
             EXPECT_EQ(c.moText, QStringLiteral("Steel\nBrass"));
             EXPECT_EQ(c.mlDefaultType, 1);
             EXPECT_EQ(c.moDefault, QStringLiteral("Steel"));
         }},
        {"edit configurations", kCtrlEdit, "Weight", 131,
         [](ValuePages &t) {
             t.click(PropValue::IDC_CONFIG_EXCLUDE);
             // Names may be separated by semicolons or line breaks and may have spaces around
             // them; they are stored trimmed and joined: "Default ; Big\nSmall" becomes
             // "Default;Big;Small".
             t.ctl<QPlainTextEdit>(PropValue::IDC_CONFIG_NAMES)->setPlainText(QStringLiteral("Default ; Big\nSmall"));
         },
         [](CardCtrl &c) {
             EXPECT_EQ(c.mlConfigMode, 2);
             EXPECT_EQ(c.moGetConfigurations(), QStringLiteral("Default;Big;Small"));
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Type and variable are both needed to find the control: "PartNo" is bound to an edit box
        // as well as to the check box.
        CardCtrl *ctrl = find(*m_doc, row.type, QString::fromLatin1(row.variable));
        ASSERT_NE(ctrl, nullptr);
        ASSERT_TRUE(select(ctrl));
        ASSERT_EQ(page()->miTemplateId(), row.page);
        EXPECT_EQ(ctl<QComboBox>(PropValue::IDC_VARIABLE)->currentText(), QString::fromLatin1(row.variable));
        row.change(*this);
        // Leaving comes before saving, so that the page has handed its values to the control when
        // the document is written.
        ASSERT_TRUE(leave());
        auto reopened = saveAndReopen();
        CardCtrl *back = find(*reopened, row.type, QString::fromLatin1(row.variable));
        ASSERT_NE(back, nullptr);
        // The row is checked on the reopened control, while the next row goes on with the one in
        // m_doc.
        row.check(*back);
    }
}

// A new edit box has no variable: leaving refuses once with the message;
// it is then bound to an existing variable, and a second one to a variable
// made in the variable editor from "Variables...".
TEST_F(ValuePages, BindingToAnExistingAndToANewVariable)
{
    CardCtrl *first = add(kCtrlEdit, hs::Rect(300, 20, 460, 40), QString());
    CardCtrl *second = add(kCtrlEdit, hs::Rect(300, 60, 460, 80), QString());
    open();
    ASSERT_TRUE(select(first));
    m_prompts->clearRecords();
    // The answer has to be queued before leave(), because the message comes up inside that call.
    // The records were cleared first, so the count of 1 covers this refusal alone.
    m_prompts->pushAnswer(IDOK);
    EXPECT_FALSE(leave()) << "the page refuses a control without a variable";
    ASSERT_EQ(m_prompts->records().size(), 1);
    EXPECT_EQ(m_prompts->records().at(0).text, QStringLiteral("The control must be connected to a variable."));
    // After the refusal the selection must be unchanged, or the next step would choose a variable
    // for the wrong control.
    EXPECT_EQ(m_view->moSelectedCtrls(), std::vector<CardCtrl *> {first});
    chooseVariable(QStringLiteral("Weight"));
    // The kind of range follows the chosen variable at once, before anything is stored.
    EXPECT_EQ(ctl<QLabel>(PropEdit::IDC_VALIDATION_TYPE)->text(), QStringLiteral("(Decimal value range)"));
    // Selecting the second control leaves the first one, which works now only because it has a
    // variable.
    ASSERT_TRUE(select(second));

    // "Variables..." opens the variable list; New makes "Material".
    m_prompts->pushModalAnswer(QDialog::Rejected, [this](QDialog &list) {
        // The answer for the inner dialog is queued from inside the outer one, just before New
        // opens the editor. Both handlers have to be in place before their click, since a modal
        // dialog returns only after it has been answered. The list itself is closed with Rejected,
        // and the variable accepted in the editor stays all the same.
        m_prompts->pushModalAnswer(QDialog::Accepted, [](QDialog &editor) {
            findControlAs<QLineEdit>(&editor, fieldpad::idcName)->setText(QStringLiteral("Material"));
        });
        findControlAs<QPushButton>(&list, fieldpad::idcNew)->click();
    });
    click(PropValue::IDC_VARIABLES);
    // Nothing left in the queue shows that both dialogs really opened; a leftover answer would
    // otherwise be taken by a later prompt.
    EXPECT_EQ(m_prompts->pendingAnswers(), 0);
    chooseVariable(QStringLiteral("Material"));
    click(PropValue::IDC_TEXT_VALUE);
    auto *line = ctl<QLineEdit>(PropValue::IDC_DEFAULT_LINE);
    ASSERT_TRUE(line->isVisibleTo(page())) << "a single-line edit box takes a one-line default";
    line->setText(QStringLiteral("Oak"));
    ASSERT_TRUE(leave());

    auto reopened = saveAndReopen();
    CardCtrl *weight = find(*reopened, kCtrlEdit, QStringLiteral("Weight"));
    ASSERT_NE(weight, nullptr);
    // The rectangle shows that the control found under "Weight" is the first new edit box and not
    // another one bound to that variable.
    EXPECT_EQ(weight->moRect, first->moRect);
    CardCtrl *material = find(*reopened, kCtrlEdit, QStringLiteral("Material"));
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->mlDefaultType, 1);
    EXPECT_EQ(material->moDefault, QStringLiteral("Oak"));
    // The library is asked by name: moName is filled in and the call has to find the definition.
    VarDefData def;
    def.moName = QStringLiteral("Material");
    EXPECT_TRUE(VarLib::instance().mbGetVarDef(def, 0)) << "the new variable is in the vault";
}

// Special value, serial number and folder card variable defaults, stored and
// shown again; a serial number that the vault lost loads as "Text value".
TEST_F(ValuePages, DefaultKindsAreStoredAndShownAgain)
{
    open();
    // This pointer is used to the end of the test. Selecting, storing and saving work on the same
    // control object and do not replace it.
    CardCtrl *partNo = find(*m_doc, kCtrlEdit, QStringLiteral("PartNo"));
    ASSERT_NE(partNo, nullptr);
    ASSERT_TRUE(select(partNo));
    click(PropValue::IDC_SPECIAL_VALUE);
    auto *list = ctl<QComboBox>(PropValue::IDC_DEFAULT_LIST);
    ASSERT_TRUE(list->isVisibleTo(page()));
    EXPECT_EQ(list->currentText(), QStringLiteral("Category")) << "the first entry in sorted order";
    // The entry is looked up by its code 19 and not by its position, which depends on the sorted
    // texts; the text is then checked on its own.
    list->setCurrentIndex(list->findData(QVariant(19)));
    EXPECT_EQ(list->currentText(), QStringLiteral("User - Full name"));
    ASSERT_TRUE(leave());
    // mlDefaultType tells which field holds the default: 0 none, 1 text in moDefault, 2 special
    // value in mlDefaultSpecial, 3 serial number in moSerialName, 4 folder card variable in
    // moSourceVariable.
    EXPECT_EQ(partNo->mlDefaultType, 2);
    EXPECT_EQ(partNo->mlDefaultSpecial, 19);

    ASSERT_TRUE(select(partNo));
    EXPECT_TRUE(ctl<QRadioButton>(PropValue::IDC_SPECIAL_VALUE)->isChecked());
    EXPECT_EQ(ctl<QComboBox>(PropValue::IDC_DEFAULT_LIST)->currentData().toInt(), 19);
    click(PropValue::IDC_SERIAL_NUMBER);
    // The kinds share one list with the id IDC_DEFAULT_LIST. A click on another kind changes what
    // it offers, so an index from before the click has no meaning afterwards.
    list = ctl<QComboBox>(PropValue::IDC_DEFAULT_LIST);
    EXPECT_EQ(list->count(), 2);
    list->setCurrentIndex(list->findText(QStringLiteral("Serial")));
    ASSERT_TRUE(leave());
    auto reopened = saveAndReopen();
    CardCtrl *back = find(*reopened, kCtrlEdit, QStringLiteral("PartNo"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->mlDefaultType, 3);
    EXPECT_EQ(back->moSerialName, QStringLiteral("Serial"));

    // A generator the vault no longer has.
    partNo->moSerialName = QStringLiteral("Gone");
    ASSERT_TRUE(select(partNo));
    // The page cannot show a generator it does not know and falls back to "Text value". Nothing is
    // typed there, so leaving stores type 0 and the reference to the lost generator is given up
    // without a refusal.
    EXPECT_TRUE(ctl<QRadioButton>(PropValue::IDC_TEXT_VALUE)->isChecked());
    EXPECT_FALSE(ctl<QRadioButton>(PropValue::IDC_SERIAL_NUMBER)->isChecked());
    ASSERT_TRUE(leave());
    EXPECT_EQ(partNo->mlDefaultType, 0);

    // Folder card variable on a file card.
    ASSERT_TRUE(select(partNo));
    click(PropValue::IDC_FOLDER_VAR);
    list = ctl<QComboBox>(PropValue::IDC_DEFAULT_LIST);
    list->setCurrentIndex(list->findText(QStringLiteral("Description")));
    EXPECT_FALSE(ctl<QRadioButton>(PropValue::IDC_FILE_VAR)->isEnabled()) << "file card variables are for items";
    ASSERT_TRUE(leave());
    EXPECT_EQ(partNo->mlDefaultType, 4);
    EXPECT_EQ(partNo->moSourceVariable, QStringLiteral("Description"));
}

// Edit page validation: refusals keep the page; a reserved variable
// disables the default choices.
TEST_F(ValuePages, ValidationRefusalsAndReservedVariables)
{
    add(kCtrlEdit, hs::Rect(300, 20, 460, 40), QStringLiteral("PartNo"));
    open();
    // The last control is taken from the end of the list, because the card already has an edit box
    // for "PartNo" and find() would return that one.
    CardCtrl *ctrl = m_doc->moGetControls().back();
    ASSERT_TRUE(select(ctrl));
    // For a text variable the limits count characters, which is why a negative minimum is refused
    // further down.
    EXPECT_EQ(ctl<QLabel>(PropEdit::IDC_VALIDATION_TYPE)->text(), QStringLiteral("(Text length)"));
    click(PropEdit::IDC_HAS_MIN);
    click(PropEdit::IDC_HAS_MAX);
    ctl<QLineEdit>(PropEdit::IDC_MIN)->setText(QStringLiteral("8"));
    ctl<QLineEdit>(PropEdit::IDC_MAX)->setText(QStringLiteral("8"));
    ASSERT_TRUE(leave()) << "minimum equal to maximum is accepted";
    ASSERT_TRUE(select(ctrl));
    EXPECT_EQ(ctl<QLineEdit>(PropEdit::IDC_MIN)->text(), QStringLiteral("8"));
    // With the maximum still at 8, a minimum of -1 is in the right order, so the refusal must come
    // from the sign.
    ctl<QLineEdit>(PropEdit::IDC_MIN)->setText(QStringLiteral("-1"));
    m_prompts->pushAnswer(IDOK);
    EXPECT_FALSE(leave()) << "a negative text length";
    // A refused page stays open with its fields as they were, so the test goes on in the same
    // boxes: 5 to 3 is refused for its order, 5 to 30 is accepted.
    ctl<QLineEdit>(PropEdit::IDC_MIN)->setText(QStringLiteral("5"));
    ctl<QLineEdit>(PropEdit::IDC_MAX)->setText(QStringLiteral("3"));
    m_prompts->pushAnswer(IDOK);
    EXPECT_FALSE(leave()) << "a maximum below the minimum";
    ctl<QLineEdit>(PropEdit::IDC_MAX)->setText(QStringLiteral("30"));
    ASSERT_TRUE(leave());
    double min = 0, max = 0;
    bool hasMin = false, hasMax = false;
    ctrl->mvGetValidationRange(min, max, hasMin, hasMax);
    EXPECT_EQ(min, 5.0);
    EXPECT_EQ(max, 30.0);

    // The variable is put on the control directly while it is not selected; the page learns of it
    // when the control is selected again.
    ctrl->mvSetVariable(QStringLiteral("_tarn_lwr_mode_"), 1);
    ASSERT_TRUE(select(ctrl));
    EXPECT_FALSE(ctl<QCheckBox>(PropValue::IDC_ALL_CONFIGS)->isEnabled());
    EXPECT_FALSE(ctl<QRadioButton>(PropValue::IDC_TEXT_VALUE)->isEnabled());
    EXPECT_FALSE(ctl<QCheckBox>(PropValue::IDC_OVERWRITES)->isEnabled());
}

// Radio buttons of one variable share the group's default, also on tabs.
TEST_F(ValuePages, RadioButtonsOfOneVariableShareTheDefault)
{
    CardCtrl *a = add(kCtrlRadio, hs::Rect(300, 20, 420, 40), QStringLiteral("PartNo"), 1, QStringLiteral("A"));
    CardCtrl *b = add(kCtrlRadio, hs::Rect(300, 50, 420, 70), QStringLiteral("PartNo"), 1, QStringLiteral("B"));
    // Captions A, B and C tell the buttons apart, since a group stores the caption of its default
    // button. The third is bound to "partno", and group names are compared with their case.
    CardCtrl *other = add(kCtrlRadio, hs::Rect(300, 80, 420, 100), QStringLiteral("partno"), 1, QStringLiteral("C"));
    open();
    ASSERT_TRUE(select(a));
    EXPECT_EQ(ctl<QLabel>(PropValue::IDC_HEADING)->text(), QStringLiteral("Radio Button Properties"));
    // "Unchecked" cannot be chosen here; the page uses it to show that another button of the group
    // is the default, as it does for B below.
    EXPECT_FALSE(ctl<QRadioButton>(PropCheck::IDC_UNCHECKED)->isEnabled());
    click(PropCheck::IDC_CHECKED);
    ASSERT_TRUE(leave());
    // Choosing A writes "A" as the default of both buttons, so B knows that the default is not
    // itself.
    EXPECT_EQ(a->moDefault, QStringLiteral("A"));
    EXPECT_EQ(b->moDefault, QStringLiteral("A"));
    EXPECT_EQ(b->mlDefaultType, 1);
    EXPECT_EQ(other->mlDefaultType, 0) << "another case of the name is another group";
    ASSERT_TRUE(select(b));
    EXPECT_TRUE(ctl<QRadioButton>(PropCheck::IDC_UNCHECKED)->isChecked());
    click(PropCheck::IDC_NO_DEFAULT);
    // Clearing the default on B must clear it on A too, although A is not selected and its page is
    // not open.
    ASSERT_TRUE(leave());
    EXPECT_EQ(a->mlDefaultType, 0);
    EXPECT_TRUE(a->moDefault.isEmpty());
}

// A list bound to a card list of the vault: the source and the default hold
// through save and reload.
TEST_F(ValuePages, ListBoundToACardList)
{
    auto *picklore = m_db->mpoGetSp()->mpoGetSp<SpPicklore>();
    SpPicklore::CardList cardList;
    cardList.moName = QStringLiteral("Materials");
    // Adding the list fills in cardList.mlID, which the rows need next and the control is compared
    // with later.
    ASSERT_EQ(picklore->mhAddList(cardList, 2, false), S_OK);
    ASSERT_EQ(picklore->mhSetRows(cardList.mlID,
                                  {SpPicklore::CardListRow {SpStr(QStringLiteral("Oak")), SpStr()},
                                   SpPicklore::CardListRow {SpStr(QStringLiteral("Birch")), SpStr()}},
                                  2),
              S_OK);
    add(kCtrlComboDropDown, hs::Rect(300, 20, 460, 40), QStringLiteral("Description"));
    open();
    // The list control was registered last, so it is at the end.
    CardCtrl *list = m_doc->moGetControls().back();
    ASSERT_TRUE(select(list));
    EXPECT_EQ(ctl<QLabel>(PropValue::IDC_HEADING)->text(), QStringLiteral("Combobox Properties"));
    auto *source = ctl<QComboBox>(PropList::IDC_SOURCE);
    EXPECT_GE(source->findText(QStringLiteral("History")), 0) << "history is offered for combo boxes";
    click(PropList::IDC_SOURCE_RADIO);
    const int i = source->findText(QStringLiteral("Materials"));
    ASSERT_GE(i, 0);
    source->setCurrentIndex(i);
    emit source->activated(i);
    // 104 marks a list whose entries come from a card list; which list it is stands in
    // mlCardListID.
    EXPECT_EQ(list->mlSpecialValue, 104);
    EXPECT_EQ(list->mlCardListID, cardList.mlID);
    auto *def = ctl<QComboBox>(PropList::IDC_DEFAULT_EDIT);
    // Two rows give three entries, and "Birch" is at index 1 although "Oak" was stored first: the
    // combo does not keep the order of the rows.
    ASSERT_EQ(def->count(), 3);
    EXPECT_EQ(def->itemText(1), QStringLiteral("Birch"));
    // The field takes free text, so "Bir" is stored as typed and is not completed to "Birch".
    // Completing happens on loading, where "bir" selects "Birch" without regard to case.
    def->setEditText(QStringLiteral("Bir"));
    ASSERT_TRUE(leave());
    auto reopened = saveAndReopen();
    CardCtrl *back = find(*reopened, kCtrlComboDropDown, QStringLiteral("Description"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->mlSpecialValue, 104);
    EXPECT_EQ(back->mlCardListID, cardList.mlID);
    EXPECT_EQ(back->moDefault, QStringLiteral("Bir"));
    // A default that begins an item selects the item.
    list->moDefault = QStringLiteral("bir");
    // Nothing was selected after leave(), so this loads the page anew and picks up the default
    // just changed on the control.
    ASSERT_TRUE(select(list));
    EXPECT_EQ(ctl<QComboBox>(PropList::IDC_DEFAULT_EDIT)->currentText(), QStringLiteral("Birch"));
    EXPECT_EQ(ctl<QComboBox>(PropList::IDC_SOURCE)->currentText(), QStringLiteral("Materials"));
}

// The card page edits name, type, extensions and result type at once.
TEST_F(ValuePages, CardPageEditsNameTypeAndExtensions)
{
    open();
    // With no control selected the bar shows the card's own page.
    ASSERT_EQ(page()->miTemplateId(), 185);
    EXPECT_EQ(ctl<QLineEdit>(PropCard::IDC_NAME)->text(), QStringLiteral("Part Card"));
    auto *ext = ctl<QLineEdit>(PropCard::IDC_EXTENSIONS);
    EXPECT_EQ(ext->text(), QStringLiteral("dwg;prt"));
    EXPECT_FALSE(ctl<QComboBox>(PropCard::IDC_RESULT_TYPE)->isVisibleTo(page()));
    // Spaces and empty parts are dropped: " dwg ; asm ;; " is stored as "dwg;asm".
    ext->setText(QStringLiteral(" dwg ; asm ;; "));
    // setText() does not send textEdited(), which Qt keeps for typing, so the test sends it to
    // have the page take the text.
    emit ext->textEdited(ext->text());
    auto *name = ctl<QLineEdit>(PropCard::IDC_NAME);
    name->setText(QStringLiteral("Part Card 2"));
    emit name->textEdited(name->text());
    click(PropCard::IDC_RESIZABLE);
    // The card page writes each edit into the document at once; no leave() is needed before
    // saving.
    EXPECT_TRUE(m_doc->IsModified());
    auto reopened = saveAndReopen();
    EXPECT_EQ(reopened->moCard().moGetName(), QStringLiteral("Part Card 2"));
    EXPECT_EQ(reopened->moGetExtensions(), QStringLiteral("dwg;asm"));
    EXPECT_TRUE(reopened->moInfo().mbResizable);

    auto *type = ctl<QComboBox>(PropCard::IDC_TYPE);
    // The positions in the type combo count here: 1 is the folder card and 3 the search form.
    // Extensions are hidden for a folder card, and the result type shows for a search form only
    // after the change.
    type->setCurrentIndex(1);
    emit type->activated(1);
    EXPECT_EQ(m_doc->moCard().meGetType(), CardType_Folder);
    EXPECT_FALSE(ext->isVisibleTo(page()));
    type->setCurrentIndex(3);
    emit type->activated(3);
    auto *result = ctl<QComboBox>(PropCard::IDC_RESULT_TYPE);
    EXPECT_TRUE(result->isVisibleTo(page()));
    ASSERT_EQ(result->count(), 3);
    // The stored value is the entry's data and not its position: the second entry stands for 3,
    // while the third stands for 2.
    EXPECT_EQ(result->itemData(1).toInt(), 3) << "files and folders, items, users";
    result->setCurrentIndex(2);
    emit result->activated(2);
    EXPECT_EQ(m_doc->moInfo().mlResultType, 2);
}

// Every page as the user sees it, with the texts it shows.
TEST_F(ValuePages, ScreenshotsOfThePages)
{
    add(kCtrlCheckBox, hs::Rect(300, 20, 420, 40), QStringLiteral("PartNo"), 1, QStringLiteral("Approved?"));
    add(kCtrlListBox, hs::Rect(300, 60, 460, 120), QStringLiteral("Description"));
    CardCtrl *image = add(kCtrlImage, hs::Rect(300, 130, 340, 170), QString());
    CardCtrl *button = add(kCtrlButton, hs::Rect(300, 180, 380, 204), QString(), 1, QStringLiteral("Browse"));
    open();
    // The pictures go into a "screenshots" folder next to the directory that HS_BIN_DIR names;
    // mkpath() also succeeds when the folder is already there.
    QDir dir(QStringLiteral(HS_BIN_DIR));
    dir.cdUp();
    dir.mkpath(QStringLiteral("screenshots"));
    // Called once the wanted page is up: it gathers the texts a user can read on it, checks them,
    // and saves a picture of the whole window under the given name.
    const auto shoot = [&](const QString &file, const QString &heading) {
        // A short wait runs the event loop, so that layout and painting are done before the
        // widgets are read and grabbed.
        QTest::qWait(30);
        PropVanilla *p = page();
        QStringList texts;
        for (QWidget *w : p->findChildren<QWidget *>()) {
            // Pages keep widgets that do not apply to the control hidden; their texts are not on
            // the screen and are not checked.
            if (!w->isVisibleTo(p))
                continue;
            if (auto *l = qobject_cast<QLabel *>(w))
                texts << l->text();
            else if (auto *b = qobject_cast<QAbstractButton *>(w))
                texts << b->text();
            else if (auto *g = qobject_cast<QGroupBox *>(w))
                texts << g->title();
            else if (auto *c = qobject_cast<QComboBox *>(w))
                for (int i = 0; i < c->count(); ++i)
                    texts << c->itemText(i);
        }
        // No text may hold a question mark, except the caption that this test gave its own check
        // box.
        for (const QString &t : texts)
            EXPECT_FALSE(t.contains(QLatin1Char('?')) && t != QStringLiteral("Approved?")) << t.toStdString();
        // The heading shows that the picture is of the intended page and not of the one before it.
        EXPECT_TRUE(texts.contains(heading)) << heading.toStdString();
        EXPECT_TRUE(m_frame->grab().save(dir.filePath(file)));
    };
    shoot(QStringLiteral("screenshots/formwright-page-card.png"), QStringLiteral("Card Properties"));
    ASSERT_TRUE(select(find(*m_doc, kCtrlEdit, QStringLiteral("PartNo"))));
    shoot(QStringLiteral("screenshots/formwright-page-edit.png"), QStringLiteral("Editbox Properties"));
    ASSERT_TRUE(select(find(*m_doc, kCtrlCheckBox, QStringLiteral("PartNo"))));
    shoot(QStringLiteral("screenshots/formwright-page-check.png"), QStringLiteral("Checkbox Properties"));
    ASSERT_TRUE(select(find(*m_doc, kCtrlDate, QStringLiteral("Approved"))));
    shoot(QStringLiteral("screenshots/formwright-page-date.png"), QStringLiteral("Date Field Properties"));
    ASSERT_TRUE(select(find(*m_doc, kCtrlListBox, QStringLiteral("Description"))));
    shoot(QStringLiteral("screenshots/formwright-page-list.png"), QStringLiteral("Listbox Properties"));
    for (CardCtrl *c : m_doc->moGetControls()) {
        if (c->mlType == kCtrlTab) {
            ASSERT_TRUE(select(c));
        }
    }
    shoot(QStringLiteral("screenshots/formwright-page-tab.png"), QStringLiteral("Tab Properties"));
    ASSERT_TRUE(select(image));
    shoot(QStringLiteral("screenshots/formwright-page-image.png"), QStringLiteral("Image Properties"));
    ASSERT_TRUE(select(button));
    shoot(QStringLiteral("screenshots/formwright-page-button.png"), QStringLiteral("Button Properties"));

    // The dialogs the pages open, each with the texts the user reads.
    const auto shootDialog = [&](const QString &file, QDialog &d) {
        // The handler receives the dialog and shows it itself, so that it is laid out before it is
        // grabbed. Unlike above, hidden labels and buttons are checked here as well.
        d.show();
        QTest::qWait(30);
        QStringList texts;
        for (QWidget *w : d.findChildren<QWidget *>()) {
            if (auto *l = qobject_cast<QLabel *>(w))
                texts << l->text();
            else if (auto *b = qobject_cast<QAbstractButton *>(w))
                texts << b->text();
        }
        for (const QString &t : texts)
            EXPECT_FALSE(t.contains(QLatin1Char('?'))) << t.toStdString();
        EXPECT_TRUE(d.grab().save(dir.filePath(file)));
    };
    ASSERT_TRUE(select(find(*m_doc, kCtrlListBox, QStringLiteral("Description"))));
    // "Details" is enabled only once the list is controlled by a variable, so that choice has to
    // be clicked first.
    click(PropList::IDC_BY_VARIABLE);
    m_prompts->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
        // Puts the first row into editing so that the picture shows the cell editor. The cast
        // relies on "Details" opening this dialog and no other.
        static_cast<ListCtrlByVarDlg &>(d).mpoEditValue(0);
        shootDialog(QStringLiteral("screenshots/formwright-list-by-variable.png"), d);
    });
    click(PropList::IDC_DETAILS);
    ASSERT_TRUE(select(find(*m_doc, kCtrlEdit, QStringLiteral("PartNo"))));
    m_prompts->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
        auto &dialog = static_cast<CtrlLogicDlg &>(d);
        clausegrove::CondTreeNode *root = nullptr, *action = nullptr, *condition = nullptr;
        dialog.mpoTree()->GetRoot(root);
        // Each call hands back the new node, which the next one needs as its parent: root, then
        // action, then condition. The dialog ends with Rejected, so the tree is built for the
        // picture alone.
        dialog.mpoTree()->AddAction(root, QStringLiteral("Grey out"), action);
        VarDefData description;
        description.moName = QStringLiteral("Description");
        // The lookup by name fills in mlID, because a condition refers to its variable by id.
        VarLib::instance().mbGetVarDef(description, 0);
        dialog.mpoTree()->AddCondition(action, description.mlID, QVariant(QStringLiteral("Oak")), 0, condition);
        shootDialog(QStringLiteral("screenshots/formwright-control-logic.png"), d);
    });
    click(PropVanilla::IDC_LOGIC_BUTTON);
    m_prompts->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
        static_cast<DefaultValuesEditor &>(d).mvAddRow(1, QStringLiteral("A-*"));
        shootDialog(QStringLiteral("screenshots/formwright-default-values.png"), d);
    });
    // The loaded card is a file card, and the button for default values belongs to search forms,
    // so the editor is opened through the document.
    m_doc->mvEditDefaultValues(m_frame.get());

    // moNames and moFormula go in before miRun(), and the result is read from moFormula
    // afterwards. The handler changes the text through mroBlob(); only OK copies it to moFormula,
    // so the second run, ended with Rejected, keeps "kept".
    InputFormulaDlg dlg(m_frame.get());
    dlg.moNames = QStringList {QStringLiteral("PartNo"), QStringLiteral("Weight")};
    dlg.moFormula = QStringLiteral("%PartNo%");
    m_prompts->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        d.show();
        QTest::qWait(30);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Input formula"));
        EXPECT_TRUE(d.grab().save(dir.filePath(QStringLiteral("screenshots/formwright-input-formula.png"))));
        dlg.mroBlob().mvSetText(QStringLiteral("%PartNo%-$Len(ABCDEFG)"));
    });
    ASSERT_EQ(dlg.miRun(), QDialog::Accepted);
    EXPECT_EQ(dlg.moFormula, QStringLiteral("%PartNo%-$Len(ABCDEFG)"));
    dlg.moFormula = QStringLiteral("kept");
    m_prompts->pushModalAnswer(QDialog::Rejected, [&](QDialog &) { dlg.mroBlob().mvSetText(QStringLiteral("x")); });
    dlg.miRun();
    EXPECT_EQ(dlg.moFormula, QStringLiteral("kept")) << "Cancel leaves the formula";
}

// Neighbouring names with the same first letter, in any case, share a sub menu named after the
// first three letters of its first and last name: "Alpha" and "apple" give "Alp - app". Shorter
// names are used whole, as in "Xy - Xz", and a letter with one name, like "Beta", gets no sub
// menu.
TEST(VarMenuHelper, RunsOfOneLetterFormSubMenus)
{
    const QStringList names = {QStringLiteral("Alpha"), QStringLiteral("apple"), QStringLiteral("Beta"),
                               QStringLiteral("Xy"), QStringLiteral("Xz")};
    const VarMenuHelper helper(names);
    QStringList paths;
    int pos = 0;
    // moGetNext() moves pos on by itself; the loop ends only because of that.
    while (pos < helper.miCount()) {
        QString path;
        helper.moGetNext(pos, path);
        paths << path;
    }
    EXPECT_EQ(paths,
              (QStringList {QStringLiteral("Alp - app\\Alpha"), QStringLiteral("Alp - app\\apple"),
                            QStringLiteral("Beta"), QStringLiteral("Xy - Xz\\Xy"), QStringLiteral("Xy - Xz\\Xz")}));
    EXPECT_EQ(gsFormulaFunctionExample(8), QStringLiteral("$Token(AAA|BBB|CCC|DDD,2,|)"));
    // An index without an example gives an empty text and no failure.
    EXPECT_TRUE(gsFormulaFunctionExample(0).isEmpty());
}

// The tab page renames a tab without losing its controls and chooses the
// controlling variable; both hold through save and reload.
TEST_F(ValuePages, TabPageRenamesTabsAndChoosesTheControllingVariable)
{
    open();
    CardCtrl *tab = tabControl(*m_doc);
    ASSERT_NE(tab, nullptr);
    // Counted before the change, because renaming a page must neither drop its controls nor add
    // any.
    const std::size_t children = tab->moGetChildren().size();
    ASSERT_TRUE(select(tab));
    ASSERT_EQ(page()->miTemplateId(), 180);
    auto *names = ctl<QPlainTextEdit>(PropTab::IDC_NAMES);
    EXPECT_EQ(names->toPlainText(), QStringLiteral("General\nDetails")) << "the names the vault holds";
    EXPECT_TRUE(ctl<QRadioButton>(PropTab::IDC_SHOW_TABS)->isChecked());
    names->setPlainText(QStringLiteral("Page 1\nDetails"));
    // The names are one per line and the position of a line is its page. With the same number of
    // lines and one name changed, the new name is applied at once, without leaving the page.
    EXPECT_EQ(tab->moText, QStringLiteral("Page 1\nDetails"));
    EXPECT_EQ(tab->moGetChildren().size(), children) << "the renamed page keeps its controls";
    click(PropTab::IDC_BY_VARIABLE);
    // Clicking the choice already selects the first entry, the name of the user, which moFormula
    // holds as a fixed marker. A real variable is stored there by its plain name, as checked after
    // the reload.
    EXPECT_EQ(tab->moFormula, QStringLiteral("###VelmoraUser###"));
    auto *variable = ctl<QComboBox>(PropTab::IDC_VARIABLE);
    EXPECT_EQ(variable->itemText(0), QStringLiteral("<Name of the user>"));
    const int i = variable->findText(QStringLiteral("PartNo"));
    ASSERT_GE(i, 2);
    variable->setCurrentIndex(i);
    emit variable->activated(i);
    ASSERT_TRUE(leave());
    auto reopened = saveAndReopen();
    CardCtrl *back = tabControl(*reopened);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->moText, QStringLiteral("Page 1\nDetails"));
    EXPECT_EQ(back->moFormula, QStringLiteral("PartNo"));
    EXPECT_EQ(back->moGetChildren().size(), children);
}

// Selecting all the tab names and typing new ones passes through fewer
// lines than there are pages: no page loses its controls while the typing
// goes on, and a line really removed takes its page when the typing ends.
TEST_F(ValuePages, RetypingTheTabNamesKeepsEveryPagesControls)
{
    open();
    CardCtrl *tab = tabControl(*m_doc);
    ASSERT_NE(tab, nullptr);
    // `tab` is captured by reference on purpose: after each undo it is pointed at the control then
    // in the document, and onPage() has to count on that one.
    const auto onPage = [&tab](int page) { return controlsOnPage(tab, page); };
    const int first = onPage(0), second = onPage(1);
    // Without any controls on the pages the test could pass while proving nothing.
    ASSERT_GT(first + second, 0);
    ASSERT_TRUE(select(tab));
    auto *names = ctl<QPlainTextEdit>(PropTab::IDC_NAMES);
    ASSERT_EQ(names->toPlainText(), QStringLiteral("General\nDetails"));
    // Acts out retyping: with everything selected, the first key leaves a single line of text, the
    // rest follow one by one, and losing the focus marks the end. The events go straight to the
    // box, so the window need not be active.
    const auto typeOver = [names](const QString &typed) {
        names->selectAll();
        for (QChar c : typed) {
            QKeyEvent press(QEvent::KeyPress, c == u'\n' ? Qt::Key_Return : 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(names, &press);
        }
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(names, &out);
    };
    typeOver(QStringLiteral("Main\nExtra"));
    // After the "M" there was one line for two pages. That both counts are unchanged now shows
    // that no page was dropped on the way.
    EXPECT_EQ(tab->moText, QStringLiteral("Main\nExtra"));
    EXPECT_EQ(onPage(0), first);
    EXPECT_EQ(onPage(1), second);
    // The first name removed for good: asked first (its page holds
    // controls), its page and its controls go, the second page becomes the
    // first.
    m_prompts->clearRecords();
    // Which answer is needed depends on the card: removing a page with controls asks first and
    // needs Yes. If the page is empty, the queued answer may go unused and is cleared below so
    // that no later prompt takes it.
    m_prompts->pushAnswer(first > 0 ? IDYES : IDOK);
    typeOver(QStringLiteral("Extra"));
    if (first > 0) {
        ASSERT_EQ(m_prompts->records().size(), 1);
        // The question must name the page being lost. "Extra" matches the second old name, so it
        // is "Main" that goes.
        EXPECT_TRUE(m_prompts->records().first().text.contains(QStringLiteral("\"Main\"")));
    } else {
        m_prompts->clearAnswers();
    }
    EXPECT_EQ(tab->moText, QStringLiteral("Extra"));
    // The controls of the second page have moved to index 0 together with its name, and index 1 is
    // empty.
    EXPECT_EQ(onPage(0), second);
    EXPECT_EQ(onPage(1), 0);
    // Undo steps hold whole names, never the empty ones kept while typing:
    // each undo gives back a state the user saw, with its controls.
    ASSERT_TRUE(leave());
    // The first undo brings back the removed page, the second the original names. In both states
    // each page must have its own controls again.
    for (const char *expected : {"Main\nExtra", "General\nDetails"}) {
        ASSERT_TRUE(m_view->mbOnEditUndo());
        // Undo may put other control objects into the document, so the old pointer is not used
        // again.
        tab = tabControl(*m_doc);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->moText, QString::fromLatin1(expected));
        EXPECT_EQ(onPage(0), first) << expected;
        EXPECT_EQ(onPage(1), second) << expected;
    }
}

// Typed as a user types, with the keyboard focus in the names box: every key
// reaches the box (the focus stays there) and the pages keep their controls
// until the typing ends.
TEST_F(ValuePages, TheTabNamesBoxKeepsTheFocusWhileTheNamesAreRetyped)
{
    open();
    CardCtrl *tab = tabControl(*m_doc);
    ASSERT_NE(tab, nullptr);
    const auto onPage = [&tab](int page) { return controlsOnPage(tab, page); };
    const int first = onPage(0), second = onPage(1);
    ASSERT_TRUE(select(tab));
    auto *names = ctl<QPlainTextEdit>(PropTab::IDC_NAMES);
    // Keyboard focus needs an active window, so the test waits for that before it sets the focus.
    m_frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame.get()));
    names->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(names->hasFocus());
    names->selectAll();
    const QString typed = QStringLiteral("Alpha\nBeta");
    for (QChar c : typed) {
        // Keys go to whichever widget has the focus, not to the box directly. If the page took the
        // focus away, the next key would land elsewhere, as it would for a user.
        if (c == u'\n')
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        else
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        // Runs whatever the page put off until after the key, so that a late change of focus is
        // seen at this character and not at a later one.
        QCoreApplication::processEvents();
        ASSERT_TRUE(names->hasFocus()) << "after " << QString(c).toStdString() << " the focus is on "
                                       << (QApplication::focusWidget()
                                               ? QApplication::focusWidget()->metaObject()->className()
                                               : "nothing");
    }
    EXPECT_EQ(names->toPlainText(), typed);
    ASSERT_TRUE(leave());
    EXPECT_EQ(tab->moText, typed);
    EXPECT_EQ(onPage(0), first);
    EXPECT_EQ(onPage(1), second);
}

TEST(TabNames, ChangedMuchMeansLinesAddedRemovedOrTwoChanged)
{
    struct Row
    {
        const char *oldText;
        const char *newText;
        bool much;
    };
    // A single changed line is what ordinary typing produces and does not count as much; two
    // changed lines do, and so does an added one. Line ends do not matter: "A\r\nB" equals "A\nB".
    const Row rows[] = {
        {"", "", false},           {"A\nB", "A\nBx", false}, {"A\r\nB", "A\nB", false},
        {"A\nB", "A\nB\nC", true}, {"A\nB", "X\nY", true},
    };
    for (const Row &r : rows)
        EXPECT_EQ(gbTabNamesChangedMuch(QString::fromLatin1(r.oldText), QString::fromLatin1(r.newText)), r.much)
            << r.oldText << " -> " << r.newText;
}

namespace {
// The test vault with two search result column sets, a column set of
// another kind and a group.
class SearchForm : public ValuePages
{
protected:
    // Extends the base description. The text is built on the first call and kept in a static, so
    // the returned pointer stays valid for the rest of the run.
    const char *description() const override
    {
        static const std::string text = [this] {
            std::string base = ValuePages::description();
            // The extra sections end with the key "serialNumbers" itself, because the text
            // replaces that key in the base description and has to put it back in front of its
            // value. Sets of kind 1 appear on the page of a search form; "File List" with kind 0
            // must not.
            const std::string extra = R"("groups": [ { "name": "Designers" } ],
  "columnSets": [
    { "name": "Parts View", "kind": 1, "columns": [ { "header": "Number", "variable": "PartNo" } ] },
    { "name": "Drawings View", "kind": 1, "columns": [ { "header": "Name", "code": 1 } ] },
    { "name": "File List", "kind": 0, "columns": [ { "header": "Name", "code": 1 } ] }
  ],
  "serialNumbers")";
            // If the key were missing from the base text, replace() would throw on the position
            // find() returns, so a changed base description is noticed at once.
            base.replace(base.find("\"serialNumbers\""), std::strlen("\"serialNumbers\""), extra);
            return base;
        }();
        return text.c_str();
    }
    QTreeWidget *sets() const { return ctl<QTreeWidget>(PropCard::IDC_SET_LIST); }
    // Null when no row has exactly this name.
    QTreeWidgetItem *row(const QString &name) const
    {
        const QList<QTreeWidgetItem *> found = sets()->findItems(name, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }
    static bool checked(const QTreeWidgetItem *row, int column) { return row->checkState(column) == Qt::Checked; }
    // The id is kept in the first column's user data. The name must be in the list, since row()
    // gives null otherwise.
    std::int32_t idOf(const QString &name) const { return row(name)->data(0, Qt::UserRole).toInt(); }
    void makeSearchForm()
    {
        // Needs the card page, so no control may be selected when this is called. Entry 3 of the
        // type combo is the search form.
        auto *type = ctl<QComboBox>(PropCard::IDC_TYPE);
        type->setCurrentIndex(3);
        emit type->activated(3);
    }
};
} // namespace

// A search form's column sets: a new one shows every search column set
// with View off and "<Default Columns>" first and preferred; View, Preferred
// and the filter change the card's list as a user sees them; users and
// groups join and leave the card's lists; all of it holds through save and
// reload.
TEST_F(SearchForm, ColumnSetsUsersAndGroupsOfASearchForm)
{
    open();
    makeSearchForm();
    ASSERT_EQ(m_doc->moCard().meGetType(), CardType_Search);
    ASSERT_TRUE(sets()->isVisibleTo(page()));
    EXPECT_FALSE(ctl<QComboBox>(PropCard::IDC_RESULT_SET)->isVisibleTo(page()));
    // The default row plus the two sets of kind 1.
    ASSERT_EQ(sets()->topLevelItemCount(), 3) << "the file list's set is of another kind";
    QTreeWidgetItem *defaults = sets()->topLevelItem(0);
    EXPECT_EQ(defaults->text(0), QStringLiteral("<Default Columns>"));
    EXPECT_TRUE(checked(defaults, PropCard::kSetView));
    EXPECT_TRUE(checked(defaults, PropCard::kSetPreferred));
    QTreeWidgetItem *parts = row(QStringLiteral("Parts View"));
    QTreeWidgetItem *drawings = row(QStringLiteral("Drawings View"));
    ASSERT_TRUE(parts && drawings);
    EXPECT_FALSE(checked(parts, PropCard::kSetView));

    // View, then Preferred: one entry, preferred; the default row gives up
    // its mark. A click on a disabled Preferred cell changes nothing.
    drawings->setCheckState(PropCard::kSetPreferred, Qt::Checked);
    // Setting a check state in code works even where the user could not click, so the page itself
    // has to take the mark back while View is off.
    EXPECT_FALSE(checked(drawings, PropCard::kSetPreferred));
    // View on adds an entry to the card's list, without the preferred mark; a set with View off
    // has no entry at all.
    parts->setCheckState(PropCard::kSetView, Qt::Checked);
    ASSERT_EQ(m_doc->moInfo().moColumnSet.GetCount(), 1);
    EXPECT_FALSE(m_doc->moInfo().moColumnSet.GetHead().mbPreferred);
    // One row at most is preferred: marking "Parts View" takes the mark from the default row.
    parts->setCheckState(PropCard::kSetPreferred, Qt::Checked);
    EXPECT_TRUE(m_doc->moInfo().moColumnSet.GetHead().mbPreferred);
    EXPECT_FALSE(checked(defaults, PropCard::kSetPreferred));
    drawings->setCheckState(PropCard::kSetView, Qt::Checked);
    ASSERT_EQ(m_doc->moInfo().moColumnSet.GetCount(), 2);

    // The filter ignores case and shows the clear button's text again.
    auto *filter = ctl<QLineEdit>(PropCard::IDC_SET_FILTER);
    // Rows that do not match are hidden and not removed, so the row pointers stay good and the
    // check marks are kept.
    filter->setText(QStringLiteral("draw"));
    EXPECT_TRUE(parts->isHidden());
    EXPECT_FALSE(drawings->isHidden());
    filter->clear();
    EXPECT_FALSE(parts->isHidden());

    // Users and groups.
    auto *users = ctl<QTreeWidget>(PropCard::IDC_USERS);
    auto *groups = ctl<QTreeWidget>(PropCard::IDC_GROUPS);
    ASSERT_EQ(users->topLevelItemCount(), 2);
    ASSERT_EQ(groups->topLevelItemCount(), 1);
    // value(0) gives null for an empty result, so a missing user fails the check below instead of
    // reading past the end.
    QTreeWidgetItem *jane = users->findItems(QStringLiteral("jane"), Qt::MatchExactly).value(0);
    ASSERT_NE(jane, nullptr);
    EXPECT_EQ(jane->text(1), QStringLiteral("Jane Doe"));
    const long janeId = long(jane->data(0, Qt::UserRole).toLongLong());
    // The card may already list users, so later counts are compared with this one and not with a
    // fixed number.
    const int usersBefore = m_doc->moInfo().moUserIDs.GetCount();
    jane->setCheckState(0, Qt::Checked);
    EXPECT_EQ(m_doc->moInfo().moUserIDs.GetCount(), usersBefore + 1);
    groups->topLevelItem(0)->setCheckState(0, Qt::Checked);
    ASSERT_EQ(m_doc->moInfo().moGroupIDs.GetCount(), 1);
    // Changing users and groups must leave the column sets alone.
    ASSERT_EQ(m_doc->moInfo().moColumnSet.GetCount(), 2);
    QDir dir(QStringLiteral(HS_BIN_DIR));
    dir.cdUp();
    dir.mkpath(QStringLiteral("screenshots"));
    QTest::qWait(30);
    EXPECT_TRUE(m_frame->grab().save(dir.filePath(QStringLiteral("screenshots/formwright-page-search-card.png"))));

    auto reopened = saveAndReopen();
    ASSERT_EQ(m_doc->moInfo().moColumnSet.GetCount(), 2) << "the save keeps the card's list";
    const CardNfoEx &info = reopened->moInfo();
    ASSERT_EQ(info.moColumnSet.GetCount(), 2);
    // In these entries mlVariableID holds the id of the column set. The order is that in which
    // View was switched on: "Parts View", then "Drawings View".
    EXPECT_EQ(info.moColumnSet[0].mlVariableID, idOf(QStringLiteral("Parts View")));
    EXPECT_TRUE(info.moColumnSet[0].mbPreferred);
    EXPECT_EQ(info.moColumnSet[1].mlVariableID, idOf(QStringLiteral("Drawings View")));
    EXPECT_FALSE(info.moColumnSet[1].mbPreferred);
    EXPECT_EQ(info.moUserIDs.GetCount(), usersBefore + 1);
    EXPECT_TRUE(info.moUserIDs.Find(janeId));
    EXPECT_EQ(info.moGroupIDs.GetCount(), 1);

    // Preferred on "<Default Columns>" clears every entry's mark; View off
    // removes the entries and the default row is preferred again. (The
    // save may have refilled the lists.)
    defaults = sets()->topLevelItem(0);
    // The rows are looked up again because the ones from before the save may be gone.
    parts = row(QStringLiteral("Parts View"));
    jane = users->findItems(QStringLiteral("jane"), Qt::MatchExactly).value(0);
    ASSERT_TRUE(defaults && parts && jane);
    EXPECT_TRUE(checked(parts, PropCard::kSetPreferred));
    // The default row has no entry of its own in the list; it is preferred when no entry has the
    // mark.
    defaults->setCheckState(PropCard::kSetPreferred, Qt::Checked);
    EXPECT_FALSE(m_doc->moInfo().moColumnSet[0].mbPreferred);
    EXPECT_FALSE(checked(parts, PropCard::kSetPreferred));
    parts->setCheckState(PropCard::kSetPreferred, Qt::Checked);
    // Taking "Parts View" away while it is preferred leaves "Drawings View" without a mark, so the
    // preference falls back to the default row and not to the remaining set.
    parts->setCheckState(PropCard::kSetView, Qt::Unchecked);
    ASSERT_EQ(m_doc->moInfo().moColumnSet.GetCount(), 1);
    EXPECT_TRUE(checked(defaults, PropCard::kSetPreferred));
    jane->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(m_doc->moInfo().moUserIDs.Find(janeId));

    // Items take one column set from the combo; users disable it.
    auto *result = ctl<QComboBox>(PropCard::IDC_RESULT_TYPE);
    result->setCurrentIndex(1);
    emit result->activated(1);
    auto *combo = ctl<QComboBox>(PropCard::IDC_RESULT_SET);
    EXPECT_TRUE(combo->isVisibleTo(page()));
    EXPECT_TRUE(combo->isEnabled());
    EXPECT_FALSE(sets()->isVisibleTo(page()));
    // The combo for items offers the same choices as the tree: the default columns and the two
    // sets of kind 1.
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("<Default Columns>"));
    combo->setCurrentIndex(2);
    emit combo->activated(2);
    // The chosen set is stored by the id in the entry's data, not by its position.
    EXPECT_EQ(m_doc->moInfo().mlResultColumnSetID, combo->itemData(2).toInt());
    result->setCurrentIndex(2);
    emit result->activated(2);
    EXPECT_FALSE(combo->isEnabled());
}

// The search form's default values: the editor offers the library's
// variables and the card's values; OK stores the edited rows with their
// variables' types (through save and reload), Cancel changes nothing. The
// menu command is offered for search forms only.
TEST_F(SearchForm, DefaultValuesEditedInTheirEditor)
{
    open();
    makeSearchForm();
    // Making the card a search form has modified it; the flag is cleared so that the check after
    // Cancel speaks of the editor alone.
    m_doc->SetModifiedFlag(false);
    m_prompts->pushModalAnswer(QDialog::Rejected, [](QDialog &dialog) {
        auto &editor = static_cast<DefaultValuesEditor &>(dialog);
        // A row is added and the dialog cancelled, so neither the card's values nor the modified
        // flag may change.
        editor.mvAddRow(1, QStringLiteral("ignored"));
    });
    click(PropCard::IDC_DEFAULT_VALUES);
    EXPECT_TRUE(m_doc->moInfo().moDefVals.IsEmpty());
    EXPECT_FALSE(m_doc->IsModified());

    const VarDefData *partNo = nullptr;
    const VarDefData *weight = nullptr;
    for (const VarDefData &v : *VarLib::instance().mpGetVariables()) {
        if (v.moName.moGetText() == QLatin1String("PartNo"))
            partNo = &v;
        if (v.moName.moGetText() == QLatin1String("Weight"))
            weight = &v;
    }
    ASSERT_TRUE(partNo && weight);
    // The ids and the type are copied, so that the handler and the later checks do not depend on
    // pointers into the library's list.
    const std::int32_t partNoId = partNo->mlID, weightId = weight->mlID, weightType = weight->mlType;
    m_prompts->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
        auto &editor = static_cast<DefaultValuesEditor &>(dialog);
        auto *grid = findControlAs<QTableWidget>(&editor, DefaultValuesEditor::IDC_GRID);
        ASSERT_NE(grid, nullptr);
        ASSERT_EQ(grid->rowCount(), 0);
        editor.mvAddRow(partNoId, QStringLiteral("A-*"));
        editor.mvAddRow(weightId, QStringLiteral("12"));
        // Row 1, column 1 is the value of "Weight". It is added as "12" and edited in the cell to
        // ">10"; the stored value must be the edited one, which shows that OK reads the grid.
        grid->item(1, 1)->setText(QStringLiteral(">10"));
    });
    click(PropCard::IDC_DEFAULT_VALUES);
    ASSERT_EQ(m_doc->moInfo().moDefVals.GetCount(), 2);
    EXPECT_EQ(m_doc->moInfo().moDefVals[1].moValue.moGetText(), QStringLiteral(">10"));
    // The type comes from the variable's definition; the row was added with an id and a text only.
    EXPECT_EQ(m_doc->moInfo().moDefVals[1].mlVariableType, weightType);
    EXPECT_TRUE(m_doc->IsModified());
    auto reopened = saveAndReopen();
    ASSERT_EQ(reopened->moInfo().moDefVals.GetCount(), 2);
    EXPECT_EQ(reopened->moInfo().moDefVals[0].mlVariableID, partNoId);
    EXPECT_EQ(reopened->moInfo().moDefVals[0].moValue.moGetText(), QStringLiteral("A-*"));

    // The editor shows the stored values again; the view's command runs it.
    m_prompts->pushModalAnswer(QDialog::Rejected, [&](QDialog &dialog) {
        auto *grid = findControlAs<QTableWidget>(&dialog, DefaultValuesEditor::IDC_GRID);
        ASSERT_EQ(grid->rowCount(), 2);
        EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("A-*"));
        // The first column holds a combo per row, so the variable is read from the cell's widget
        // and the value from the cell's item.
        EXPECT_EQ(qobject_cast<QComboBox *>(grid->cellWidget(1, 0))->currentText(), QStringLiteral("Weight"));
    });
    m_view->mvOnDefaultValues();
    // The dialog really opened: had the command done nothing, the answer would still be waiting.
    EXPECT_EQ(m_prompts->pendingAnswers(), 0);
}

// The image page lists the vault's images, puts the chosen one on the
// control and sizes it to the picture; the lock and the refusals of
// "Browse..." as the user meets them.
// An edit box on a search form searches one variable, with the range of
// its type, or several: the list offers the plain variables, checks follow
// the source (by name without regard to case, or by id), and each check
// makes the source again. Storing empties the field's default value.
TEST_F(SearchForm, SearchEditBoxesSearchOneOrSeveralVariables)
{
    open();
    makeSearchForm();
    CardCtrl *ctrl = find(*m_doc, kCtrlEdit, QStringLiteral("PartNo"));
    ASSERT_TRUE(ctrl);
    // The edit box gets a default that must be gone after storing, and the overwrite flag is
    // turned off so that its return to true can be seen.
    ctrl->moDefault = QStringLiteral("A-*");
    ctrl->mlDefaultType = 1;
    ctrl->mbDefaultOverwrites = false;
    ASSERT_TRUE(select(ctrl));
    // On a search form an edit box gets its own page, 32832, where a file card shows page 131.
    ASSERT_EQ(page()->miTemplateId(), 32832);
    auto *multi = ctl<QCheckBox>(PropValue::IDC_MULTI_VARIABLE);
    auto *list = ctl<QTreeWidget>(PropSearchEdit::IDC_VARIABLE_LIST);
    auto *shown = ctl<QLineEdit>(PropValue::IDC_MULTI_LIST);
    ASSERT_TRUE(multi && list && shown);
    EXPECT_FALSE(multi->isChecked());
    EXPECT_FALSE(list->isVisibleTo(page()));
    EXPECT_TRUE(ctl<QComboBox>(PropValue::IDC_VARIABLE)->isVisibleTo(page()));
    EXPECT_EQ(ctl<QLabel>(PropValue::IDC_VALIDATION_TYPE)->text(), QStringLiteral("(Text length)"));
    // The web check box does not exist on this page at all, while the preview box is there but
    // disabled.
    EXPECT_EQ(findControl(page(), PropValue::IDC_SHOW_IN_WEB), nullptr);
    EXPECT_FALSE(ctl<QCheckBox>(PropValue::IDC_PREVIEW)->isEnabled());

    // One variable: the range follows its type and is checked on leaving.
    chooseVariable(QStringLiteral("Weight"));
    EXPECT_EQ(ctl<QLabel>(PropValue::IDC_VALIDATION_TYPE)->text(), QStringLiteral("(Decimal value range)"));
    click(PropValue::IDC_HAS_MIN);
    click(PropValue::IDC_HAS_MAX);
    // 1.5 to 0.5 is refused for its order; raising the maximum to 9 in the same open page is
    // enough to leave.
    ctl<QLineEdit>(PropValue::IDC_MIN)->setText(QStringLiteral("1.5"));
    ctl<QLineEdit>(PropValue::IDC_MAX)->setText(QStringLiteral("0.5"));
    m_prompts->pushAnswer(IDOK);
    EXPECT_FALSE(leave());
    EXPECT_EQ(m_prompts->records().last().text, QStringLiteral("The minimum limit is larger than the maximum limit."));
    ctl<QLineEdit>(PropValue::IDC_MAX)->setText(QStringLiteral("9"));
    ASSERT_TRUE(leave());
    double min = 0, max = 0;
    bool hasMin = false, hasMax = false;
    ctrl->mvGetValidationRange(min, max, hasMin, hasMax);
    EXPECT_EQ(ctrl->moVariable, QStringLiteral("Weight"));
    EXPECT_TRUE(hasMin && hasMax);
    EXPECT_EQ(min, 1.5);
    EXPECT_EQ(max, 9.0);
    EXPECT_TRUE(ctrl->moDefault.isEmpty());
    EXPECT_EQ(ctrl->mlDefaultType, 0);
    EXPECT_TRUE(ctrl->mbDefaultOverwrites);

    // Several variables: turning the mode on starts from the chosen one.
    ASSERT_TRUE(select(ctrl));
    // multi, list and shown were looked up before the control was left and selected again, so the
    // test relies on the page keeping its widgets between the two.
    multi->click();
    EXPECT_TRUE(list->isVisibleTo(page()));
    EXPECT_FALSE(ctl<QComboBox>(PropValue::IDC_VARIABLE)->isVisibleTo(page()));
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(0);
    EXPECT_EQ(rows,
              (QStringList {QStringLiteral("Approved"), QStringLiteral("Description"), QStringLiteral("PartNo"),
                            QStringLiteral("Weight")}))
        << "plain variables in name order, no special search types";
    // Gives the row with this exact name, or null if there is none.
    const auto item = [&](const QString &name) { return list->findItems(name, Qt::MatchExactly).value(0); };
    EXPECT_EQ(item(QStringLiteral("Weight"))->checkState(0), Qt::Checked);
    EXPECT_EQ(shown->text(), QStringLiteral("Weight"));
    // The source of several variables is written as quoted names in brackets, separated by
    // semicolons, and is kept in the place of the variable's name.
    EXPECT_EQ(ctrl->moVariable, QStringLiteral("@(\"Weight\")(...)"));

    item(QStringLiteral("PartNo"))->setCheckState(0, Qt::Checked);
    // The names follow the order of the list and not that of checking: "Weight" was checked first
    // and still comes second.
    EXPECT_EQ(ctrl->moVariable, QStringLiteral("@(\"PartNo\";\"Weight\")(...)"));
    EXPECT_EQ(shown->text(), QStringLiteral("PartNo;Weight"));
    item(QStringLiteral("Weight"))->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(ctrl->moVariable, QStringLiteral("@(\"PartNo\")(...)"));
    // No variable at all is refused: the row stays unchecked, the source
    // as it was.
    item(QStringLiteral("PartNo"))->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(ctrl->moVariable, QStringLiteral("@(\"PartNo\")(...)"));
    EXPECT_EQ(item(QStringLiteral("PartNo"))->checkState(0), Qt::Unchecked);
    // The row was unchecked while the source still named it; checking it again brings the two
    // together before the next variable is added.
    item(QStringLiteral("PartNo"))->setCheckState(0, Qt::Checked);
    item(QStringLiteral("Description"))->setCheckState(0, Qt::Checked);
    {
        QTest::qWait(30);
        for (QWidget *w : page()->findChildren<QWidget *>()) {
            if (!w->isVisibleTo(page()))
                continue;
            QString text;
            if (auto *l = qobject_cast<QLabel *>(w))
                text = l->text();
            else if (auto *b = qobject_cast<QAbstractButton *>(w))
                text = b->text();
            else if (auto *g = qobject_cast<QGroupBox *>(w))
                text = g->title();
            EXPECT_FALSE(text.contains(QLatin1Char('?'))) << text.toStdString();
        }
        QDir dir(QStringLiteral(HS_BIN_DIR));
        dir.cdUp();
        dir.mkpath(QStringLiteral("screenshots"));
        EXPECT_TRUE(m_frame->grab().save(dir.filePath(QStringLiteral("screenshots/formwright-page-search-edit.png"))));
    }
    ASSERT_TRUE(leave());
    EXPECT_EQ(ctrl->moCommand, QStringLiteral("@(\"Description\";\"PartNo\")(...)"));
    EXPECT_EQ(ctrl->mlVariableType, 1);
    EXPECT_TRUE(ctrl->mbHasMultiVariableSource());
    {
        std::unique_ptr<CFormwrightDoc> reopened = saveAndReopen();
        // On the reopened card the whole source serves as the variable's name, so the control is
        // found by it.
        CardCtrl *again = find(*reopened, kCtrlEdit, ctrl->moCommand);
        ASSERT_TRUE(again) << "the source holds through save and reload";
        EXPECT_EQ(again->moCommand, ctrl->moCommand);
    }

    // A stored source checks rows by name in any case, or by id.
    VarDefData weight;
    weight.moName = QStringLiteral("Weight");
    ASSERT_TRUE(VarLib::instance().mbGetVarDef(weight, 0));
    // A "#" before a number names a variable by id; with an id of 7 the source would read
    // @("partno";#7)(...). The lower-case name must still check the row "PartNo".
    ctrl->mvSetVariable(QStringLiteral("@(\"partno\";#%1)(...)").arg(weight.mlID), 1);
    ASSERT_TRUE(select(ctrl));
    EXPECT_TRUE(multi->isChecked());
    EXPECT_EQ(item(QStringLiteral("PartNo"))->checkState(0), Qt::Checked);
    EXPECT_EQ(item(QStringLiteral("Weight"))->checkState(0), Qt::Checked);
    EXPECT_EQ(item(QStringLiteral("Description"))->checkState(0), Qt::Unchecked);

    // Back to one variable: the first checked one.
    multi->click();
    EXPECT_EQ(ctl<QComboBox>(PropValue::IDC_VARIABLE)->currentText(), QStringLiteral("PartNo"));
    EXPECT_EQ(ctrl->moVariable, QStringLiteral("PartNo"));
    // With one variable left, the source is dropped from moCommand, so the control no longer
    // counts as one with several variables.
    EXPECT_TRUE(ctrl->moCommand.isEmpty());
    EXPECT_EQ(ctl<QLabel>(PropValue::IDC_VALIDATION_TYPE)->text(), QStringLiteral("(Text length)"));
    ASSERT_TRUE(leave());

    // The empty source loads in the multi-variable mode and is refused.
    ctrl->mvSetVariable(QStringLiteral("@()(...)"), 1);
    ASSERT_TRUE(select(ctrl));
    // Even without any variable the form of the source decides the mode, so the page shows the
    // list and not the combo. Leaving is refused with the same message as for an unbound control.
    EXPECT_TRUE(multi->isChecked());
    EXPECT_TRUE(shown->text().isEmpty());
    EXPECT_FALSE(ctl<QComboBox>(PropValue::IDC_VARIABLE)->isVisibleTo(page()));
    m_prompts->pushAnswer(IDOK);
    EXPECT_FALSE(leave());
    EXPECT_EQ(m_prompts->records().last().text, QStringLiteral("The control must be connected to a variable."));
}

// The image manager is one object shared by the whole program. The test gives it its own cache
// folder, a fixed list of names and a fetcher that makes the files, so listing and loading do not
// depend on the vault's images.
TEST_F(ValuePages, ImagePageChoosesSizesAndLocksTheImage)
{
    QTemporaryDir cache;
    ImageMgr &images = ImageMgr::instance();
    images.mvClear();
    images.mvSetCacheRoot(cache.path());
    images.mvSetLister([](const QString &, SpMgr *, QStringList &names) {
        // The names are given out of order; the combo still has to begin with "Bolt.gif".
        names = {QStringLiteral("spin.gif"), QStringLiteral("Bolt.gif"), QStringLiteral("new.gif")};
        return true;
    });
    // Writes a small generated picture to the path the manager asks for and reports success only
    // if the file opened and bytes were written.
    images.mvSetFetcher([](const QString &, SpMgr *, const QString &, const QString &local) {
        QFile file(local);
        return file.open(QIODevice::WriteOnly) && file.write(imagebytes::makeGif({10})) > 0;
    });
    // Runs however the test ends, also after a failed ASSERT, so that no later test meets this
    // lister or fetcher. The cache folder was declared earlier and is therefore deleted only after
    // the manager has let go of it.
    const auto restore = qScopeGuard([&] {
        images.mvSetLister({});
        images.mvSetFetcher({});
        images.mvSetCacheRoot(QString());
        images.mvClear();
    });
    CardCtrl *image = add(kCtrlImage, hs::Rect(300, 20, 380, 90), QString(), 1, QStringLiteral("spin.gif"));
    open();
    ASSERT_TRUE(select(image));
    ASSERT_EQ(page()->miTemplateId(), 181);
    EXPECT_FALSE(m_doc->IsModified()) << "selecting an image changes nothing";
    auto *combo = ctl<QComboBox>(PropImage::IDC_IMAGE);
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Bolt.gif"));
    EXPECT_EQ(combo->currentText(), QStringLiteral("spin.gif"));
    // The page shares its id with the lock check box.
    QCheckBox *lock = nullptr;
    // A lookup by id could return the page, which has the same one. findChildren() leaves the page
    // itself out, so the check box is the one found.
    for (QCheckBox *box : page()->findChildren<QCheckBox *>())
        if (controlId(box) == PropImage::IDC_LOCK)
            lock = box;
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(lock->isChecked());

    combo->setCurrentIndex(0);
    emit combo->activated(0);
    EXPECT_EQ(image->moText, QStringLiteral("Bolt.gif"));
    EXPECT_TRUE(m_doc->IsModified());
    int w = 0, h = 0;
    // The expected size is asked from the manager instead of being written down, so it follows the
    // generated picture.
    ASSERT_TRUE(images.mbGetImageSize(QStringLiteral("Bolt.gif"), m_doc->moGetVaultName(), nullptr, 0, w, h));
    EXPECT_EQ(image->moRect.width(), w);
    EXPECT_EQ(image->moRect.height(), h);
    EXPECT_EQ(image->moRect.left, 300) << "the top-left corner stays";
    // Widened by 40, the control no longer fits the picture; Reset must bring back exactly the
    // picture's width.
    image->moRect.right += 40;
    click(PropImage::IDC_RESET);
    EXPECT_EQ(image->moRect.width(), w);

    lock->click();
    auto *view = dynamic_cast<CardCtrlViewIcon *>(page()->mpoCtrlView());
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->mbIsAspectLocked());

    // "Browse...": a file that is no image is refused; a picture goes into
    // the vault (its archive server runs on loopback) and onto the control.
    QTemporaryDir files;
    const QString text = files.filePath(QStringLiteral("notes.txt"));
    const QString picture = files.filePath(QStringLiteral("new.gif"));
    // Both files hold the same valid picture, so the refusal of "notes.txt" comes from its name
    // and not from its contents.
    for (const QString &path : {text, picture}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(imagebytes::makeGif({10}));
    }
    // Answers are queued in the order of use: the first click takes the text file and the OK for
    // the refusal, the second takes the picture and shows no message. That makes three records:
    // file dialog, message, file dialog.
    m_prompts->pushFileAnswer({text});
    m_prompts->pushAnswer(IDOK);
    m_prompts->pushFileAnswer({picture});
    m_prompts->clearRecords();
    click(PropImage::IDC_BROWSE);
    click(PropImage::IDC_BROWSE);
    const QList<alertpane::PromptRecord> records = m_prompts->records();
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].caption, QStringLiteral("Select Image File"));
    EXPECT_EQ(records[1].text, QStringLiteral("The format of the image you chose is not supported."));
    EXPECT_EQ(image->moText, QStringLiteral("new.gif"));
}

// The button page edits the caption and one part of the command at a time;
// each kind shows its fields; the command holds through save and reload.
TEST_F(ValuePages, ButtonPageEditsCaptionAndCommand)
{
    CardCtrl *button = add(kCtrlButton, hs::Rect(300, 20, 380, 44), QString(), 1, QStringLiteral("Run"));
    button->mvSetCommand(QStringLiteral("notepad.exe"));
    open();
    ASSERT_TRUE(select(button));
    ASSERT_EQ(page()->miTemplateId(), 179);
    EXPECT_FALSE(m_doc->IsModified());
    // Page 179 was checked just above, which makes the cast sound.
    auto *page179 = static_cast<PropButton *>(page());
    EXPECT_EQ(ctl<QLineEdit>(PropButton::IDC_CAPTION)->text(), QStringLiteral("Run"));
    auto *kind = ctl<QComboBox>(PropButton::IDC_KIND);
    ASSERT_EQ(kind->count(), 6);
    // The position in this combo is the kind of command, the same number siParseCommand() returns
    // for the stored command: 0 a command line, 1 a file, 2 a folder, 4 a web page, 5 a user.
    EXPECT_EQ(kind->currentIndex(), 0);
    auto *command = ctl<QLineEdit>(PropButton::IDC_COMMAND);
    EXPECT_EQ(command->text(), QStringLiteral("notepad.exe"));
    EXPECT_TRUE(command->isVisibleTo(page()));
    EXPECT_FALSE(ctl<QComboBox>(PropButton::IDC_VARIABLE)->isVisibleTo(page()));

    ctl<QLineEdit>(PropButton::IDC_CAPTION)->setText(QStringLiteral("Edit"));
    EXPECT_EQ(button->moText, QStringLiteral("Edit"));
    // Replaces the popup menu by a fixed choice, since a real menu would wait for the user. The
    // chosen part is added after a space: "notepad.exe" becomes "notepad.exe %%".
    page179->moChooseMenuItem = [](const QPoint &) { return int(PropButton::kMenuPercent); };
    click(PropButton::IDC_MENU);
    EXPECT_EQ(command->text(), QStringLiteral("notepad.exe %%"));
    QString name, text;
    int id = 0, flags = 0, userValue = 0;
    // The stored command is one string; parsing it fills in the parts and returns the kind, so the
    // test need not know how it is written.
    EXPECT_EQ(CardCtrl::siParseCommand(button->moCommand, name, id, text, flags, userValue), 0);
    EXPECT_EQ(text, QStringLiteral("notepad.exe %%"));
    // With 251 characters there is no room for the three of " %1". The addition is refused whole,
    // with a message, and the text stays as it was.
    command->setText(QString(251, QLatin1Char('x')));
    m_prompts->pushAnswer(IDOK);
    EXPECT_FALSE(page179->mbAppendToCommand(QStringLiteral(" %1")));
    EXPECT_EQ(command->text().size(), 251);

    // Browse for File: caption, variable, flags.
    kind->setCurrentIndex(1);
    emit kind->activated(1);
    EXPECT_FALSE(command->isVisibleTo(page()));
    EXPECT_TRUE(ctl<QCheckBox>(PropButton::IDC_MULTIPLE)->isVisibleTo(page()));
    ctl<QLineEdit>(PropButton::IDC_TEXT)->setText(QStringLiteral("Pick a drawing"));
    auto *variable = ctl<QComboBox>(PropButton::IDC_VARIABLE);
    variable->showPopup();
    variable->hidePopup();
    const int partNo = variable->findText(QStringLiteral("PartNo"));
    ASSERT_GE(partNo, 0);
    variable->setCurrentIndex(partNo);
    emit variable->activated(partNo);
    // The two check boxes set the two lowest bits of the flags. For a folder only bit 2 is checked
    // further down, since multiple selection is not offered there.
    click(PropButton::IDC_MULTIPLE);
    click(PropButton::IDC_ONLY_VAULT);
    EXPECT_EQ(CardCtrl::siParseCommand(button->moCommand, name, id, text, flags, userValue), 1);
    EXPECT_EQ(name, QStringLiteral("PartNo"));
    EXPECT_EQ(text, QStringLiteral("Pick a drawing"));
    EXPECT_EQ(flags & 3, 3);

    // Browse for Folder keeps variable, caption and flags and hides the
    // multiple selection; Find User selects "Login name".
    kind->setCurrentIndex(2);
    emit kind->activated(2);
    EXPECT_FALSE(ctl<QCheckBox>(PropButton::IDC_MULTIPLE)->isVisibleTo(page()));
    EXPECT_EQ(CardCtrl::siParseCommand(button->moCommand, name, id, text, flags, userValue), 2);
    EXPECT_EQ(name, QStringLiteral("PartNo"));
    EXPECT_EQ(text, QStringLiteral("Pick a drawing"));
    EXPECT_EQ(flags & 2, 2);
    // Choosing this kind enables the combo of user values and starts it on "Login name".
    kind->setCurrentIndex(5);
    emit kind->activated(5);
    auto *user = ctl<QComboBox>(PropButton::IDC_USER_VALUE);
    EXPECT_TRUE(user->isEnabled());
    EXPECT_EQ(user->currentText(), QStringLiteral("Login name"));
    user->setCurrentIndex(user->findText(QStringLiteral("Email")));
    emit user->activated(user->currentIndex());
    EXPECT_EQ(CardCtrl::siParseCommand(button->moCommand, name, id, text, flags, userValue), 5);
    // The stored value is the code of "Email", 58, and not its position in the combo.
    EXPECT_EQ(userValue, 58);
    // Web page: the text is the address.
    kind->setCurrentIndex(4);
    emit kind->activated(4);
    EXPECT_EQ(ctl<QLabel>(PropButton::IDC_TEXT_LABEL)->text(), QStringLiteral("WWW-address:"));
    ctl<QLineEdit>(PropButton::IDC_TEXT)->setText(QStringLiteral("https://example.org/parts"));
    // The command is kept as it was before leaving, so the comparison after the reload shows that
    // neither storing nor saving rewrites it.
    const QString stored = button->moCommand;
    ASSERT_TRUE(leave());

    auto reopened = saveAndReopen();
    CardCtrl *back = nullptr;
    for (CardCtrl *c : reopened->moGetControls())
        if (c->mlType == kCtrlButton)
            back = c;
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->moText, QStringLiteral("Edit"));
    EXPECT_EQ(back->moCommand, stored);
    EXPECT_EQ(CardCtrl::siParseCommand(back->moCommand, name, id, text, flags, userValue), 4);
    EXPECT_EQ(text, QStringLiteral("https://example.org/parts"));
}

// A list controlled by another variable: the dialog edits the table in
// place (a new empty row once a row is complete), refuses incomplete rows
// and writes the variable and the map; it holds through save and reload.
TEST_F(ValuePages, ListControlledByAVariable)
{
    auto *picklore = m_db->mpoGetSp()->mpoGetSp<SpPicklore>();
    // The variables are called oak and steel, but the lists are named "Woods" and "Metals". Adding
    // a list fills in its id, which the expected map uses at the end.
    SpPicklore::CardList oak, steel;
    oak.moName = QStringLiteral("Woods");
    steel.moName = QStringLiteral("Metals");
    ASSERT_EQ(picklore->mhAddList(oak, 2, false), S_OK);
    ASSERT_EQ(picklore->mhAddList(steel, 2, false), S_OK);
    CardCtrl *list = add(kCtrlComboDropList, hs::Rect(300, 20, 460, 40), QStringLiteral("Description"));
    open();
    ASSERT_TRUE(select(list));
    EXPECT_FALSE(ctl<QPushButton>(PropList::IDC_DETAILS)->isEnabled());
    click(PropList::IDC_BY_VARIABLE);
    // 105 marks a list that depends on another variable, where 104 means one fixed card list. Only
    // with it does "Details" become available.
    EXPECT_EQ(list->mlSpecialValue, 105);
    EXPECT_TRUE(ctl<QPushButton>(PropList::IDC_DETAILS)->isEnabled());

    // OK without a variable is refused; Cancel writes nothing.
    m_prompts->pushModalAnswer(QDialog::Rejected, [&](QDialog &dialog) {
        auto &d = static_cast<ListCtrlByVarDlg &>(dialog);
        // A fresh table has one empty row, ready for typing.
        ASSERT_EQ(d.moRows().size(), 1u);
        m_prompts->pushAnswer(IDOK);
        // accept() is called from inside the handler, as the OK button would. It is refused, so
        // the result is still Rejected and the dialog is then cancelled.
        d.accept();
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_TRUE(m_prompts->records().last().text.startsWith(QStringLiteral("Please select the variable")));
    });
    click(PropList::IDC_DETAILS);
    // -1 means that no variable has been chosen; Cancel must leave it so.
    EXPECT_EQ(list->moListByVar.mlVariableID, -1);

    m_prompts->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
        auto &d = static_cast<ListCtrlByVarDlg &>(dialog);
        auto *variable = findControlAs<QComboBox>(&d, ListCtrlByVarDlg::IDC_VARIABLE);
        variable->setCurrentIndex(variable->findText(QStringLiteral("PartNo")));
        // A value alone adds no row; its list completes it.
        ASSERT_NE(d.mpoEditValue(0), nullptr);
        // Takes the place of typing into the value cell that mpoEditValue() has just opened.
        d.mvOnEditText(QStringLiteral("A-1"));
        EXPECT_EQ(d.moRows().size(), 1u);
        QComboBox *lists = d.mpoEditList(0);
        ASSERT_NE(lists, nullptr);
        ASSERT_EQ(lists->count(), 2) << "no Remove while the row has no list";
        EXPECT_EQ(lists->itemText(0), QStringLiteral("Metals"));
        // The entries are "Metals" and "Woods", so index 1 gives "A-1" the list "Woods". The row
        // is now complete, and a new empty one follows.
        emit lists->activated(1);
        ASSERT_EQ(d.moRows().size(), 2u);
        // A list without a value is refused; Remove drops the row.
        lists = d.mpoEditList(1);
        emit lists->activated(0);
        m_prompts->pushAnswer(IDOK);
        d.accept();
        EXPECT_TRUE(m_prompts->records().last().text.contains(QStringLiteral("'Metals'")));
        // The row has a list now, so "Remove" is put in front and the list names move down by one.
        // That is why index 0 means "Metals" before and "Remove" here.
        lists = d.mpoEditList(1);
        ASSERT_EQ(lists->itemText(0), QStringLiteral("Remove"));
        emit lists->activated(0);
        // Still two rows: the dropped one is followed by a new empty row, so there is always a
        // place to type.
        ASSERT_EQ(d.moRows().size(), 2u);
        d.mpoEditValue(1);
        d.mvOnEditText(QStringLiteral("b-2"));
        // The new row has no list yet, so there is no "Remove" and index 0 is "Metals" again.
        emit d.mpoEditList(1)->activated(0);
        EXPECT_EQ(d.moRows().size(), 3u);
        EXPECT_EQ(d.moRows().back().value, QString()) << "the empty row comes last";
        // The empty last row does not hold up OK and does not reach the map; only half-filled rows
        // are refused.
        d.accept();
    });
    click(PropList::IDC_DETAILS);
    VarDefData partNo;
    partNo.moName = QStringLiteral("PartNo");
    ASSERT_TRUE(VarLib::instance().mbGetVarDef(partNo, 0));
    EXPECT_EQ(list->moListByVar.moVariable, QStringLiteral("PartNo"));
    EXPECT_EQ(list->moListByVar.mlVariableID, partNo.mlID);
    // Values keep their case and lead to list ids: "A-1" to "Woods" and "b-2" to "Metals".
    const std::map<QString, std::int32_t> expected = {{QStringLiteral("A-1"), std::int32_t(oak.mlID)},
                                                      {QStringLiteral("b-2"), std::int32_t(steel.mlID)}};
    EXPECT_EQ(list->moListByVar.moValueToList, expected);
    EXPECT_TRUE(m_doc->IsModified());
    ASSERT_TRUE(leave());
    auto reopened = saveAndReopen();
    CardCtrl *back = find(*reopened, kCtrlComboDropList, QStringLiteral("Description"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->mlSpecialValue, 105);
    EXPECT_EQ(back->moListByVar.moValueToList, expected);
    EXPECT_EQ(back->moListByVar.moVariable, QStringLiteral("PartNo"));

    // Opened again, the rows come back sorted by value with the empty row.
    ASSERT_TRUE(select(list));
    m_prompts->pushModalAnswer(QDialog::Rejected, [&](QDialog &dialog) {
        auto &d = static_cast<ListCtrlByVarDlg &>(dialog);
        ASSERT_EQ(d.moRows().size(), 3u);
        EXPECT_EQ(d.moRows()[0].list, QStringLiteral("Woods"));
        EXPECT_EQ(d.moRows()[1].value, QStringLiteral("b-2"));
        auto *variable = findControlAs<QComboBox>(&d, ListCtrlByVarDlg::IDC_VARIABLE);
        EXPECT_EQ(variable->currentText(), QStringLiteral("PartNo"));
    });
    click(PropList::IDC_DETAILS);
}

// Control logic: the dialog shows the control's actions in the condition
// tree, stores what the user built there (through save and reload), keeps
// the logic on Cancel and when the tree cannot be made; the page's check
// and the mark on the control follow.
TEST_F(ValuePages, ControlLogicDialogStoresTheRuleAndMarksTheControl)
{
    using namespace clausegrove;
    CardCtrl *edit = add(kCtrlEdit, hs::Rect(300, 60, 420, 80), QStringLiteral("PartNo"));
    CardCtrl *text = add(kCtrlText, hs::Rect(300, 20, 380, 36), QString(), 1, QStringLiteral("Label"));
    auto retain = std::make_unique<CtrlLogicAction>();
    retain->mlActionType = kLogicHideRetain;
    text->moLogic.moActions.push_back(std::move(retain));
    open();
    // Logic may only test variables that controls of the card show.
    VarDefData weight;
    // The name `weight` is misleading from here on: it holds the definition of "Description",
    // whose id the conditions below use.
    weight.moName = QStringLiteral("Description");
    ASSERT_TRUE(VarLib::instance().mbGetVarDef(weight, 0));

    // A text control offers two actions and still shows a stored 300.
    ASSERT_TRUE(select(text));
    m_prompts->pushModalAnswer(QDialog::Rejected, [](QDialog &dialog) {
        CondTreeCtrl *tree = static_cast<CtrlLogicDlg &>(dialog).mpoTree();
        // The stored action is not among those offered for a text control, yet it must appear in
        // the tree, so that opening the dialog does not lose it.
        EXPECT_EQ(tree->moActionNames(), (QStringList {QStringLiteral("Grey out"), QStringLiteral("Hide")}));
        CondTreeNode *root = nullptr;
        ASSERT_EQ(tree->GetRoot(root), S_OK);
        ASSERT_EQ(root->children.size(), 1u);
        EXPECT_EQ(root->children[0]->text, QStringLiteral("Hide - Retain value"));
        for (const CondVarDef &v : tree->moVariables())
            EXPECT_NE(v.name, QStringLiteral("FreeText")) << "special variables only on search forms";
    });
    click(PropVanilla::IDC_LOGIC_BUTTON);
    ASSERT_EQ(text->moLogic.moActions.size(), 1u);

    ASSERT_TRUE(select(edit));
    EXPECT_FALSE(ctl<QCheckBox>(PropVanilla::IDC_LOGIC_CHECK)->isChecked());
    m_prompts->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
        auto &d = static_cast<CtrlLogicDlg &>(dialog);
        CondTreeCtrl *tree = d.mpoTree();
        ASSERT_EQ(tree->moActionNames().size(), 3);
        CondTreeNode *root = nullptr, *action = nullptr, *group = nullptr, *condition = nullptr;
        ASSERT_EQ(tree->GetRoot(root), S_OK);
        // The tree built here is one action with an Or group that holds a condition, and a second
        // condition directly under the action. It must come back as one entry in moChildren and
        // one in moValues.
        ASSERT_EQ(tree->AddAction(root, QStringLiteral("Hide - Clear value"), action), S_OK);
        ASSERT_EQ(tree->AddGroup(action, d.miOrType(), group), S_OK);
        ASSERT_EQ(tree->AddCondition(group, weight.mlID, QVariant(QStringLiteral("10")), 3, condition), S_OK);
        ASSERT_EQ(tree->AddCondition(action, weight.mlID, QVariant(QDate(2024, 5, 6)), 0, condition), S_OK);
        // The root takes actions only, so this call has to fail and leaves the tree as it is.
        EXPECT_NE(tree->AddCondition(root, weight.mlID, QVariant(), 0, condition), S_OK)
            << "conditions belong to actions and groups";
    });
    click(PropVanilla::IDC_LOGIC_BUTTON);
    ASSERT_EQ(edit->moLogic.moActions.size(), 1u);
    const CtrlLogicAction &action = *edit->moLogic.moActions[0];
    EXPECT_EQ(action.mlActionType, kLogicHideClear);
    ASSERT_EQ(action.moChildren.size(), 1u);
    EXPECT_EQ(action.moChildren[0]->mlKind, kLogicOr);
    ASSERT_EQ(action.moChildren[0]->moValues.size(), 1u);
    EXPECT_EQ(action.moChildren[0]->moValues[0]->mlVariableID, weight.mlID);
    EXPECT_EQ(action.moChildren[0]->moValues[0]->mlOperator, 3);
    EXPECT_EQ(action.moChildren[0]->moValues[0]->moText, QStringLiteral("10"));
    ASSERT_EQ(action.moValues.size(), 1u);
    // The way the date is written is left open; the test asks only that it became text.
    EXPECT_FALSE(action.moValues[0]->moText.isEmpty()) << "a date is stored as text";
    EXPECT_TRUE(ctl<QCheckBox>(PropVanilla::IDC_LOGIC_CHECK)->isChecked());
    EXPECT_TRUE(m_doc->IsModified());

    // The mark: hidden until the marks are switched on, then at the
    // control's top-left corner.
    CardCtrlView *view = page()->mpoCtrlView();
    // Whether marks are shown is one setting for all views, so it may be on already. It is
    // switched off here if needed and put back after the checks.
    const bool wasShown = CtrlLogicIndicator::sbShown();
    if (wasShown)
        m_view->mvOnToggleLogicIndicators();
    // Before the marks are switched on, the indicator may not have been made yet or may be hidden;
    // both are right.
    EXPECT_TRUE(!view->mpoLogicIndicator() || !view->mpoLogicIndicator()->isVisible());
    m_view->mvOnToggleLogicIndicators();
    ASSERT_NE(view->mpoLogicIndicator(), nullptr);
    EXPECT_TRUE(view->mpoLogicIndicator()->isVisible());
    // Qt's bottomRight() lies one pixel inside the edge, hence the added (1,1). The control starts
    // at (300,60), so the mark reaches two pixels into its corner, to (302,62).
    EXPECT_EQ(view->mpoLogicIndicator()->geometry().bottomRight() + QPoint(1, 1), QPoint(302, 62));
    if (!wasShown)
        m_view->mvOnToggleLogicIndicators();

    // Cancel, and a tree that cannot be made, leave the logic.
    m_prompts->pushModalAnswer(QDialog::Rejected, [](QDialog &dialog) {
        // The action is removed from the dialog's tree and the dialog cancelled. The control still
        // has it, so the tree is a working copy that only OK writes back.
        CondTreeCtrl *tree = static_cast<CtrlLogicDlg &>(dialog).mpoTree();
        CondTreeNode *root = nullptr;
        tree->GetRoot(root);
        tree->RemoveNode(root->children[0].get());
    });
    click(PropVanilla::IDC_LOGIC_BUTTON);
    EXPECT_EQ(edit->moLogic.moActions.size(), 1u);
    // Makes creating the tree fail, so the click brings up a message instead of the dialog. The
    // maker applies to the whole program and is reset right after the click, before anything else
    // can ask for a tree.
    setCondTreeMaker([](std::unique_ptr<CondTreeCtrl> &) { return HRESULT(E_FAIL); });
    m_prompts->pushAnswer(IDOK);
    click(PropVanilla::IDC_LOGIC_BUTTON);
    setCondTreeMaker({});
    EXPECT_EQ(m_prompts->records().last().text,
              QStringLiteral("Failed to create ICondTreeCtrl. Is Clausegrove.so missing?"));
    EXPECT_EQ(edit->moLogic.moActions.size(), 1u);

    ASSERT_TRUE(leave());
    auto reopened = saveAndReopen();
    CardCtrl *back = find(*reopened, kCtrlEdit, QStringLiteral("PartNo"));
    ASSERT_NE(back, nullptr);
    bool found = false;
    // Searches by the stored logic, because the card has more than one edit box for "PartNo" and
    // find() returns the first, which need not be the one edited here.
    for (CardCtrl *c : reopened->moGetControls())
        if (c->mlType == kCtrlEdit && !c->moLogic.mbIsEmpty()) {
            found = true;
            EXPECT_EQ(c->moLogic.moActions[0]->mlActionType, kLogicHideClear);
            ASSERT_EQ(c->moLogic.moActions[0]->moChildren.size(), 1u);
            EXPECT_EQ(c->moLogic.moActions[0]->moChildren[0]->moValues[0]->moText, QStringLiteral("10"));
        }
    EXPECT_TRUE(found);
}
