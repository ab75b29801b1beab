// The value pages, the card page and the formula helpers on a card of the
// seeded test vault: each page reads a control, writes one change back, and
// the change survives a save and a reload; binding to an existing and to a
// new variable; default values; the radio group rule; screenshots of the
// pages with the texts a user reads.

#include "cards/design/ctrlview.h"
#include "cards/design/formula.h"
#include "cards/design/formview.h"
#include "cards/design/propbar.h"
#include "cards/design/propcard.h"
#include "cards/design/propvalue.h"
#include "cards/model/carddoc.h"
#include "cards/model/tests/modelworld.h"

#include "controls/blob.h"
#include "outside/alertpane/msgbox.h"
#include "outside/fieldpad/fieldpad.h"
#include "outside/querion/spcard.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sppicklore.h"
#include "outside/wordhall/controlid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>

#include <functional>

using namespace modeltest;

namespace {

class ValuePages : public ModelWorld
{
public:
    void SetUp() override
    {
        ModelWorld::SetUp();
        if (HasFatalFailure())
            return;
        gAppState().db = m_db;
        gAppState().vaultName = dbtest::kVault;
        ASSERT_TRUE(SerialNumberLib::instance().mbLoad(m_db.get()));
        long id = 0;
        ASSERT_EQ(
            m_db->mpoGetSp()->mpoGetSp<SpCard>()->mhCardExists(QStringLiteral("Part Card"), CardType_File, 2, &id),
            S_OK);
        m_cardId = id;
        m_doc = std::make_unique<CardDesignDoc>();
        ASSERT_TRUE(m_doc->mbLoadCard(m_db.get(), m_cardId));
    }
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
        m_view = new CFormwrightView(m_doc.get(), &m_doc->moUndo);
        m_frame->setCentralWidget(m_view);
        m_bar = new PropertiesBar(m_frame.get());
        m_frame->addDockWidget(Qt::RightDockWidgetArea, m_bar);
        m_bar->mvAttach(m_view);
        m_view->mvInitialUpdate();
        m_bar->mvSetView(m_view);
        m_frame->resize(1000, 900);
        m_frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
    }
    bool select(CardCtrl *ctrl) { return m_view->mbSelectControl(ctrl); }
    bool leave() { return m_view->mbDeselectAll(nullptr); }
    PropVanilla *page() const { return m_bar->mpoGetCurrentPage(); }
    template <class T> T *ctl(int id) const { return findControlAs<T>(page(), id); }
    void chooseVariable(const QString &name)
    {
        auto *combo = ctl<QComboBox>(PropValue::IDC_VARIABLE);
        ASSERT_NE(combo, nullptr);
        combo->showPopup();
        combo->hidePopup();
        const int i = combo->findText(name, Qt::MatchExactly);
        ASSERT_GE(i, 0) << name.toStdString();
        combo->setCurrentIndex(i);
        emit combo->activated(i);
    }
    void click(int id)
    {
        auto *b = ctl<QAbstractButton>(id);
        ASSERT_NE(b, nullptr) << id;
        b->click();
    }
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
    // Saves, reopens and hands back the reopened card.
    std::unique_ptr<CFormwrightDoc> saveAndReopen()
    {
        EXPECT_TRUE(m_doc->mbOnFileSave());
        auto reopened = std::make_unique<CFormwrightDoc>();
        EXPECT_TRUE(reopened->mbLoadCard(m_db.get(), m_cardId));
        return reopened;
    }

    long m_cardId = 0;
    std::unique_ptr<CardDesignDoc> m_doc;
    std::unique_ptr<QMainWindow> m_frame;
    CFormwrightView *m_view = nullptr;
    PropertiesBar *m_bar = nullptr;
};

QDate fromOle(double d) { return QDate(1899, 12, 30).addDays(qint64(d)); }

} // namespace

// Each page reads its control and one change goes through save and reload.
TEST_F(ValuePages, EachPageWritesItsChangeThroughSaveAndReload)
{
    add(kCtrlCheckBox, hs::Rect(300, 20, 420, 40), QStringLiteral("PartNo"), 1, QStringLiteral("Approved?"));
    add(kCtrlComboDropList, hs::Rect(300, 60, 460, 80), QStringLiteral("Description"));
    add(kCtrlEdit, hs::Rect(300, 100, 460, 120), QStringLiteral("Weight"), 3);
    open();
    struct Row
    {
        const char *name;
        std::int32_t type;
        const char *variable;
        int page;
        std::function<void(ValuePages &)> change;
        std::function<void(CardCtrl &)> check;
    };
    const std::vector<Row> rows = {
        {"edit multiline and text default", kCtrlEdit, "Weight", 131,
         [](ValuePages &t) {
             t.click(PropValue::IDC_MULTILINE);
             t.click(PropValue::IDC_TEXT_VALUE);
             t.ctl<QPlainTextEdit>(PropValue::IDC_DEFAULT_MULTI)->setPlainText(QStringLiteral("  2.5 "));
         },
         [](CardCtrl &c) {
             EXPECT_TRUE(c.mbMultiLine);
             EXPECT_EQ(c.mlDefaultType, 1) << "a default of spaces is a text";
             EXPECT_EQ(c.moDefault, QStringLiteral("  2.5 "));
         }},
        {"edit decimal range", kCtrlEdit, "Weight", 131,
         [](ValuePages &t) {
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
             EXPECT_EQ(c.moDefault, QStringLiteral("1"));
         }},
        {"date today and a minimum", kCtrlDate, "Approved", 184,
         [](ValuePages &t) {
             t.click(PropValue::IDC_SPECIAL_VALUE);
             auto *min = static_cast<DatePick *>(findControl(t.page(), PropDatePicker::IDC_MIN_DATE));
             min->mvSetDate(QDate(1899, 12, 30).daysTo(QDate(2024, 2, 29)));
         },
         [](CardCtrl &c) {
             EXPECT_EQ(c.mlDefaultType, 2);
             EXPECT_EQ(c.mlDefaultSpecial, 1);
             double min = 0, max = 0;
             bool hasMin = false, hasMax = false;
             c.mvGetValidationRange(min, max, hasMin, hasMax);
             EXPECT_TRUE(hasMin);
             EXPECT_FALSE(hasMax);
             EXPECT_EQ(fromOle(min), QDate(2024, 2, 29));
             EXPECT_EQ(max, 0.0);
         }},
        {"list free text and a chosen default", kCtrlComboDropList, "Description", 183,
         [](ValuePages &t) {
             t.click(PropList::IDC_FREE_RADIO);
             t.ctl<QPlainTextEdit>(PropList::IDC_FREE_TEXT)->setPlainText(QStringLiteral("Steel\nBrass"));
             auto *drop = t.ctl<QComboBox>(PropList::IDC_DEFAULT_DROP);
             ASSERT_TRUE(drop->isVisibleTo(t.page())) << "drop lists choose from a list";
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
             t.ctl<QPlainTextEdit>(PropValue::IDC_CONFIG_NAMES)->setPlainText(QStringLiteral("Default ; Big\nSmall"));
         },
         [](CardCtrl &c) {
             EXPECT_EQ(c.mlConfigMode, 2);
             EXPECT_EQ(c.moGetConfigurations(), QStringLiteral("Default;Big;Small"));
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        CardCtrl *ctrl = find(*m_doc, row.type, QString::fromLatin1(row.variable));
        ASSERT_NE(ctrl, nullptr);
        ASSERT_TRUE(select(ctrl));
        ASSERT_EQ(page()->miTemplateId(), row.page);
        EXPECT_EQ(ctl<QComboBox>(PropValue::IDC_VARIABLE)->currentText(), QString::fromLatin1(row.variable));
        row.change(*this);
        ASSERT_TRUE(leave());
        auto reopened = saveAndReopen();
        CardCtrl *back = find(*reopened, row.type, QString::fromLatin1(row.variable));
        ASSERT_NE(back, nullptr);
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
    m_prompts->pushAnswer(IDOK);
    EXPECT_FALSE(leave()) << "the page refuses a control without a variable";
    ASSERT_EQ(m_prompts->records().size(), 1);
    EXPECT_EQ(m_prompts->records().at(0).text, QStringLiteral("The control must be connected to a variable."));
    EXPECT_EQ(m_view->moSelectedCtrls(), std::vector<CardCtrl *> {first});
    chooseVariable(QStringLiteral("Weight"));
    EXPECT_EQ(ctl<QLabel>(PropEdit::IDC_VALIDATION_TYPE)->text(), QStringLiteral("(Decimal value range)"));
    ASSERT_TRUE(select(second));

    // "Variables..." opens the variable list; New makes "Material".
    m_prompts->pushModalAnswer(QDialog::Rejected, [this](QDialog &list) {
        m_prompts->pushModalAnswer(QDialog::Accepted, [](QDialog &editor) {
            findControlAs<QLineEdit>(&editor, fieldpad::idcName)->setText(QStringLiteral("Material"));
        });
        findControlAs<QPushButton>(&list, fieldpad::idcNew)->click();
    });
    click(PropValue::IDC_VARIABLES);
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
    EXPECT_EQ(weight->moRect, first->moRect);
    CardCtrl *material = find(*reopened, kCtrlEdit, QStringLiteral("Material"));
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->mlDefaultType, 1);
    EXPECT_EQ(material->moDefault, QStringLiteral("Oak"));
    VarDefData def;
    def.moName = QStringLiteral("Material");
    EXPECT_TRUE(VarLib::instance().mbGetVarDef(def, 0)) << "the new variable is in the vault";
}

// Special value, serial number and folder card variable defaults, stored and
// shown again; a serial number that the vault lost loads as "Text value".
TEST_F(ValuePages, DefaultKindsAreStoredAndShownAgain)
{
    open();
    CardCtrl *partNo = find(*m_doc, kCtrlEdit, QStringLiteral("PartNo"));
    ASSERT_NE(partNo, nullptr);
    ASSERT_TRUE(select(partNo));
    click(PropValue::IDC_SPECIAL_VALUE);
    auto *list = ctl<QComboBox>(PropValue::IDC_DEFAULT_LIST);
    ASSERT_TRUE(list->isVisibleTo(page()));
    EXPECT_EQ(list->currentText(), QStringLiteral("Category")) << "the first entry in sorted order";
    list->setCurrentIndex(list->findData(QVariant(19)));
    EXPECT_EQ(list->currentText(), QStringLiteral("User - Full name"));
    ASSERT_TRUE(leave());
    EXPECT_EQ(partNo->mlDefaultType, 2);
    EXPECT_EQ(partNo->mlDefaultSpecial, 19);

    ASSERT_TRUE(select(partNo));
    EXPECT_TRUE(ctl<QRadioButton>(PropValue::IDC_SPECIAL_VALUE)->isChecked());
    EXPECT_EQ(ctl<QComboBox>(PropValue::IDC_DEFAULT_LIST)->currentData().toInt(), 19);
    click(PropValue::IDC_SERIAL_NUMBER);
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
    CardCtrl *ctrl = m_doc->moGetControls().back();
    ASSERT_TRUE(select(ctrl));
    EXPECT_EQ(ctl<QLabel>(PropEdit::IDC_VALIDATION_TYPE)->text(), QStringLiteral("(Text length)"));
    click(PropEdit::IDC_HAS_MIN);
    click(PropEdit::IDC_HAS_MAX);
    ctl<QLineEdit>(PropEdit::IDC_MIN)->setText(QStringLiteral("8"));
    ctl<QLineEdit>(PropEdit::IDC_MAX)->setText(QStringLiteral("8"));
    ASSERT_TRUE(leave()) << "minimum equal to maximum is accepted";
    ASSERT_TRUE(select(ctrl));
    EXPECT_EQ(ctl<QLineEdit>(PropEdit::IDC_MIN)->text(), QStringLiteral("8"));
    ctl<QLineEdit>(PropEdit::IDC_MIN)->setText(QStringLiteral("-1"));
    m_prompts->pushAnswer(IDOK);
    EXPECT_FALSE(leave()) << "a negative text length";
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
    CardCtrl *other = add(kCtrlRadio, hs::Rect(300, 80, 420, 100), QStringLiteral("partno"), 1, QStringLiteral("C"));
    open();
    ASSERT_TRUE(select(a));
    EXPECT_EQ(ctl<QLabel>(PropValue::IDC_HEADING)->text(), QStringLiteral("Radio Button Properties"));
    EXPECT_FALSE(ctl<QRadioButton>(PropCheck::IDC_UNCHECKED)->isEnabled());
    click(PropCheck::IDC_CHECKED);
    ASSERT_TRUE(leave());
    EXPECT_EQ(a->moDefault, QStringLiteral("A"));
    EXPECT_EQ(b->moDefault, QStringLiteral("A"));
    EXPECT_EQ(b->mlDefaultType, 1);
    EXPECT_EQ(other->mlDefaultType, 0) << "another case of the name is another group";
    ASSERT_TRUE(select(b));
    EXPECT_TRUE(ctl<QRadioButton>(PropCheck::IDC_UNCHECKED)->isChecked());
    click(PropCheck::IDC_NO_DEFAULT);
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
    ASSERT_EQ(picklore->mhAddList(cardList, 2, false), S_OK);
    ASSERT_EQ(picklore->mhSetRows(cardList.mlID,
                                  {SpPicklore::CardListRow {SpStr(QStringLiteral("Oak")), SpStr()},
                                   SpPicklore::CardListRow {SpStr(QStringLiteral("Birch")), SpStr()}},
                                  2),
              S_OK);
    add(kCtrlComboDropDown, hs::Rect(300, 20, 460, 40), QStringLiteral("Description"));
    open();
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
    EXPECT_EQ(list->mlSpecialValue, 104);
    EXPECT_EQ(list->mlCardListID, cardList.mlID);
    auto *def = ctl<QComboBox>(PropList::IDC_DEFAULT_EDIT);
    ASSERT_EQ(def->count(), 3);
    EXPECT_EQ(def->itemText(1), QStringLiteral("Birch"));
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
    ASSERT_TRUE(select(list));
    EXPECT_EQ(ctl<QComboBox>(PropList::IDC_DEFAULT_EDIT)->currentText(), QStringLiteral("Birch"));
    EXPECT_EQ(ctl<QComboBox>(PropList::IDC_SOURCE)->currentText(), QStringLiteral("Materials"));
}

// The card page edits name, type, extensions and result type at once.
TEST_F(ValuePages, CardPageEditsNameTypeAndExtensions)
{
    open();
    ASSERT_EQ(page()->miTemplateId(), 185);
    EXPECT_EQ(ctl<QLineEdit>(PropCard::IDC_NAME)->text(), QStringLiteral("Part Card"));
    auto *ext = ctl<QLineEdit>(PropCard::IDC_EXTENSIONS);
    EXPECT_EQ(ext->text(), QStringLiteral("dwg;prt"));
    EXPECT_FALSE(ctl<QComboBox>(PropCard::IDC_RESULT_TYPE)->isVisibleTo(page()));
    ext->setText(QStringLiteral(" dwg ; asm ;; "));
    emit ext->textEdited(ext->text());
    auto *name = ctl<QLineEdit>(PropCard::IDC_NAME);
    name->setText(QStringLiteral("Part Card 2"));
    emit name->textEdited(name->text());
    click(PropCard::IDC_RESIZABLE);
    EXPECT_TRUE(m_doc->IsModified());
    auto reopened = saveAndReopen();
    EXPECT_EQ(reopened->moCard().moGetName(), QStringLiteral("Part Card 2"));
    EXPECT_EQ(reopened->moGetExtensions(), QStringLiteral("dwg;asm"));
    EXPECT_TRUE(reopened->moInfo().mbResizable);

    auto *type = ctl<QComboBox>(PropCard::IDC_TYPE);
    type->setCurrentIndex(1);
    emit type->activated(1);
    EXPECT_EQ(m_doc->moCard().meGetType(), CardType_Folder);
    EXPECT_FALSE(ext->isVisibleTo(page()));
    type->setCurrentIndex(3);
    emit type->activated(3);
    auto *result = ctl<QComboBox>(PropCard::IDC_RESULT_TYPE);
    EXPECT_TRUE(result->isVisibleTo(page()));
    ASSERT_EQ(result->count(), 3);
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
    open();
    QDir dir(QStringLiteral(HS_BIN_DIR));
    dir.cdUp();
    dir.mkpath(QStringLiteral("screenshots"));
    const auto shoot = [&](const QString &file, const QString &heading) {
        QTest::qWait(30);
        PropVanilla *p = page();
        QStringList texts;
        for (QWidget *w : p->findChildren<QWidget *>()) {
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
        for (const QString &t : texts)
            EXPECT_FALSE(t.contains(QLatin1Char('?')) && t != QStringLiteral("Approved?")) << t.toStdString();
        EXPECT_TRUE(texts.contains(heading)) << heading.toStdString();
        EXPECT_TRUE(m_frame->grab().save(dir.filePath(file)));
    };
    shoot(QStringLiteral("screenshots/formwright-page-card.png"), QStringLiteral("Card Properties"));
    ASSERT_TRUE(select(find(*m_doc, kCtrlEdit, QStringLiteral("PartNo"))));
    shoot(QStringLiteral("screenshots/formwright-page-edit.png"), QStringLiteral("Editbox Properties"));
    ASSERT_TRUE(select(find(*m_doc, kCtrlCheckBox, QStringLiteral("PartNo"))));
    shoot(QStringLiteral("screenshots/formwright-page-check.png"), QStringLiteral("Checkbox Properties"));
    ASSERT_TRUE(select(find(*m_doc, kCtrlDate, QStringLiteral("Approved"))));
    shoot(QStringLiteral("screenshots/formwright-page-date.png"), QStringLiteral("Date field properties"));
    ASSERT_TRUE(select(find(*m_doc, kCtrlListBox, QStringLiteral("Description"))));
    shoot(QStringLiteral("screenshots/formwright-page-list.png"), QStringLiteral("Listbox Properties"));
    for (CardCtrl *c : m_doc->moGetControls()) {
        if (c->mlType == kCtrlTab) {
            ASSERT_TRUE(select(c));
        }
    }
    shoot(QStringLiteral("screenshots/formwright-page-tab.png"), QStringLiteral("Tab Properties"));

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

TEST(VarMenuHelper, RunsOfOneLetterFormSubMenus)
{
    const QStringList names = {QStringLiteral("Alpha"), QStringLiteral("apple"), QStringLiteral("Beta"),
                               QStringLiteral("Xy"), QStringLiteral("Xz")};
    const VarMenuHelper helper(names);
    QStringList paths;
    int pos = 0;
    while (pos < helper.miCount()) {
        QString path;
        helper.moGetNext(pos, path);
        paths << path;
    }
    EXPECT_EQ(paths,
              (QStringList {QStringLiteral("Alp - app\\Alpha"), QStringLiteral("Alp - app\\apple"),
                            QStringLiteral("Beta"), QStringLiteral("Xy - Xz\\Xy"), QStringLiteral("Xy - Xz\\Xz")}));
    EXPECT_EQ(gsFormulaFunctionExample(8), QStringLiteral("$Token(AAA|BBB|CCC|DDD,2,|)"));
    EXPECT_TRUE(gsFormulaFunctionExample(0).isEmpty());
}

// The tab page renames a tab without losing its controls and chooses the
// controlling variable; both hold through save and reload.
TEST_F(ValuePages, TabPageRenamesTabsAndChoosesTheControllingVariable)
{
    open();
    CardCtrl *tab = nullptr;
    for (CardCtrl *c : m_doc->moGetControls())
        if (c->mlType == kCtrlTab)
            tab = c;
    ASSERT_NE(tab, nullptr);
    const std::size_t children = tab->moGetChildren().size();
    ASSERT_TRUE(select(tab));
    ASSERT_EQ(page()->miTemplateId(), 180);
    auto *names = ctl<QPlainTextEdit>(PropTab::IDC_NAMES);
    EXPECT_EQ(names->toPlainText(), QStringLiteral("Page 1\nPage 2"));
    EXPECT_TRUE(ctl<QRadioButton>(PropTab::IDC_SHOW_TABS)->isChecked());
    names->setPlainText(QStringLiteral("Page 1\nDetails"));
    EXPECT_EQ(tab->moText, QStringLiteral("Page 1\nDetails"));
    EXPECT_EQ(tab->moGetChildren().size(), children) << "the renamed page keeps its controls";
    click(PropTab::IDC_BY_VARIABLE);
    EXPECT_EQ(tab->moFormula, QStringLiteral("###VelmoraUser###"));
    auto *variable = ctl<QComboBox>(PropTab::IDC_VARIABLE);
    EXPECT_EQ(variable->itemText(0), QStringLiteral("<Name of the user>"));
    const int i = variable->findText(QStringLiteral("PartNo"));
    ASSERT_GE(i, 2);
    variable->setCurrentIndex(i);
    emit variable->activated(i);
    ASSERT_TRUE(leave());
    auto reopened = saveAndReopen();
    CardCtrl *back = nullptr;
    for (CardCtrl *c : reopened->moGetControls())
        if (c->mlType == kCtrlTab)
            back = c;
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->moText, QStringLiteral("Page 1\nDetails"));
    EXPECT_EQ(back->moFormula, QStringLiteral("PartNo"));
    EXPECT_EQ(back->moGetChildren().size(), children);
}

TEST(TabNames, ChangedMuchMeansLinesAddedRemovedOrTwoChanged)
{
    struct Row
    {
        const char *oldText;
        const char *newText;
        bool much;
    };
    const Row rows[] = {
        {"", "", false},           {"A\nB", "A\nBx", false}, {"A\r\nB", "A\nB", false},
        {"A\nB", "A\nB\nC", true}, {"A\nB", "X\nY", true},
    };
    for (const Row &r : rows)
        EXPECT_EQ(gbTabNamesChangedMuch(QString::fromLatin1(r.oldText), QString::fromLatin1(r.newText)), r.much)
            << r.oldText << " -> " << r.newText;
}
