/*
 * Builds the shared parts of a property page that ties a card control to a variable, and moves
 * values between the widgets and the CardCtrl. The mvAdd helpers create groups whose widgets carry
 * ids; later code looks widgets up by id and skips those the page lacks. A load runs through
 * mbUpdateData, mvLoadCommon and the page's own mvLoad; a store runs through mbStoreCommon and
 * mvStore, and either can refuse it. The default value area has three editors in one place, with
 * miShownEditor telling which is visible. DatePick is a separate widget that exchanges dates as
 * day numbers.
 */
#include "cards/design/propvalue.h"

#include "cards/design/comboadder.h"
#include "cards/design/ctrlview.h"
#include "cards/design/formview.h"
#include "cards/model/carddoc.h"
#include "cards/model/serialnumberlib.h"
#include "cards/model/varlib.h"

#include "controls/blob.h"
#include "outside/alertpane/msgbox.h"
#include "outside/keelcraft/keelcraft.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

// The variable combo asks the page to refill it just before it opens.
class DropCombo : public QComboBox
{
public:
    using QComboBox::QComboBox;
    std::function<void()> aboutToDrop;
    void showPopup() override
    {
        // The refill has to come before the base call, so that the popup opens with the new items.
        // An unset callback is skipped, because calling an empty std::function throws.
        if (aboutToDrop)
            aboutToDrop();
        QComboBox::showPopup();
    }
};

// Day 0 of the OLE date count. 1 January 1900 is therefore day 2.
const QDate kOleEpoch(1899, 12, 30);

} // namespace

// ---- date picker ------------------------------------------------------------

DatePick::DatePick(QWidget *parent, bool withCheck) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    if (withCheck) {
        m_check = new QCheckBox(this);
        row->addWidget(m_check);
        // The lambda uses m_edit, which is created only further down. That works because nothing
        // toggles the box inside this constructor; do not set its state before m_edit exists.
        connect(m_check, &QCheckBox::toggled, this, [this](bool on) {
            m_edit->setEnabled(on && isEnabled());
            if (changed)
                changed();
        });
    }
    m_edit = new QDateEdit(QDate::currentDate(), this);
    m_edit->setCalendarPopup(true);
    row->addWidget(m_edit, 1);
    connect(m_edit, &QDateEdit::dateChanged, this, [this] {
        if (changed)
            changed();
    });
}

// A picker built without the check box has a date at all times; with it, the tick decides.
bool DatePick::mbHasDate() const { return !m_check || m_check->isChecked(); }

// Counts whole days from the epoch, so the result has no time part. The date is returned even
// while the box is unticked; ask mbHasDate first.
double DatePick::mdGetDate() const { return double(kOleEpoch.daysTo(m_edit->date())); }

// The cast drops the time of day: 2.75 becomes day 2, which is 1 January 1900. Ticking the box
// also enables the editor through the toggled handler. The changed callback can run twice here,
// once for the tick and once for the date, or not at all if neither differs.
void DatePick::mvSetDate(double oleDate)
{
    if (m_check)
        m_check->setChecked(true);
    m_edit->setDate(kOleEpoch.addDays(qint64(oleDate)));
}

// Without a check box this does nothing, and mbHasDate goes on returning true.
void DatePick::mvSetNoDate()
{
    if (m_check)
        m_check->setChecked(false);
}

// ---- value page base --------------------------------------------------------

PropValue::PropValue(int templateId, const QString &name, bool searchMode)
    : PropVanilla(templateId, name)
    , m_searchMode(searchMode)
{}

PropValue::~PropValue() = default;

// Compares the whole name without regard to case. The load and selection code uses the answer to
// lock the flags and the default value for these variables.
bool PropValue::sbIsReservedVariable(const QString &name)
{
    static const char16_t *const reserved[] = {u"_Tarn_Last_Saved_With_", u"_Tarn_Detailing_Mode_",
                                               u"_Tarn_Last_Open_Time_", u"_Tarn_LWR_Mode_"};
    for (const char16_t *r : reserved)
        if (name.compare(QString::fromUtf16(r), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Pairs the id that is stored in mlDefaultSpecial with the text shown for it. The order here does
// not matter to mvOnSpecialValue, which sorts its list by text.
std::vector<std::pair<int, QString>> PropValue::soSpecialDefaults()
{
    const QString user = tsText(301, u"User") + QStringLiteral(" - ");
    std::vector<std::pair<int, QString>> out = {
        {97, tsText(306, u"Category")},
        {110, tsText(272, u"Clear existing value")},
        {2, tsText(91, u"Current time")},
        {18, tsText(159, u"File name")},
        {28, tsText(261, u"File name without extension")},
        {6, tsText(92, u"File path")},
        {8, tsText(93, u"Logged in user")},
        {1, tsText(90, u"Todays date")},
        {19, user + tsText(192, u"Full name")},
        {20, user + tsText(193, u"Initials")},
        {21, user + tsText(194, u"User data")},
    };
    static const char16_t *const fields[] = {
        u"First name",   u"Last name", u"Middle name", u"Prefix",     u"Suffix",     u"Email",
        u"Email2",       u"Email3",    u"User data2",  u"User data3", u"Work phone", u"Home phone",
        u"Mobile phone", u"Company",   u"Department",  u"Job title",  u"Office",     u"Address",
        u"Zip code",     u"City",      u"State",       u"Country"};
    // Ids, text numbers and fallback names run in step, so the array order must not change: i = 0
    // gives id 31, text 279 and "First name"; i = 21 gives id 52, text 300 and "Country". The
    // bound 22 has to match the array length.
    for (int i = 0; i < 22; ++i)
        out.emplace_back(31 + i, user + tsText(279 + i, fields[i]));
    const QString section = QStringLiteral("VariableTypeName");
    out.emplace_back(135, TSS_internal(148, section, QString(), QStringLiteral("ID")));
    out.emplace_back(136, TSS_internal(149, section, QString(), QStringLiteral("ID (Hexadecimal)")));
    return out;
}

// Returns null when the page has no view, so callers test the result before use.
CardCtrl *PropValue::mpoCtrl() const
{
    CardCtrlView *view = mpoCtrlView();
    return view ? view->mpoGetCtrl() : nullptr;
}

QString PropValue::soMultiVariableList(const QString &source)
{
    // The wrapping takes 8 characters, 2 in front and 6 behind. For @("Name")(...) the size is 14,
    // so mid(2, 6) takes the quoted name and the quotes are then removed, leaving Name. The bare
    // form @()(...) is exactly 8 long and gives an empty list.
    if (source.size() <= 8)
        return QString();
    return source.mid(2, source.size() - 8).remove(QLatin1Char('"'));
}

bool PropValue::mbMultiVariable() const { return m_searchMode && mbChecked(IDC_MULTI_VARIABLE); }

// Without a bar the page counts as not refreshing, so missing values lead to messages and
// fallbacks instead of being accepted.
bool PropValue::mbRefreshing() const { return mpoBar && mpoBar->mbRefreshing; }

bool PropValue::mbHas(int id) const { return findControl(const_cast<PropValue *>(this), id) != nullptr; }

// setChecked emits toggled but not clicked. The buttons built in this class are connected to
// clicked, so code can set them here without running their handlers.
void PropValue::mvCheck(int id, bool on)
{
    if (auto *b = ctl<QAbstractButton>(id))
        b->setChecked(on);
}

// A button the page does not have reads as unchecked. Where the difference matters, test mbHas as
// well, as mbStoreCommon does for the exact match.
bool PropValue::mbChecked(int id) const
{
    auto *b = ctl<QAbstractButton>(id);
    return b && b->isChecked();
}

void PropValue::mvEnable(int id, bool on)
{
    if (QWidget *w = findControl(this, id))
        w->setEnabled(on);
}

void PropValue::mvShow(int id, bool on)
{
    if (QWidget *w = findControl(this, id))
        w->setVisible(on);
}

// ---- building -----------------------------------------------------------------

void PropValue::mvAddHeading()
{
    m_heading = withId(new QLabel(this), IDC_HEADING);
    QFont f = m_heading->font();
    f.setBold(true);
    m_heading->setFont(f);
    layout()->addWidget(m_heading);
}

void PropValue::mvAddValueGroup()
{
    auto *group = withId(new QGroupBox(QStringLiteral("Value"), this), IDC_VALUE_GROUP);
    auto *g = new QVBoxLayout(group);
    g->addWidget(withId(new QLabel(tsText(4, u"Variable Name:"), group), IDC_VAR_LABEL));
    auto *row = new QHBoxLayout;
    auto *combo = new DropCombo(group);
    m_variable = withId(static_cast<QComboBox *>(combo), IDC_VARIABLE);
    m_variable->setMinimumContentsLength(12);
    auto *button = withId(new QPushButton(QStringLiteral("Variables..."), group), IDC_VARIABLES);
    row->addWidget(m_variable, 1);
    row->addWidget(button);
    g->addLayout(row);
    layout()->addWidget(group);
    // The combo is refilled on each opening, while activated fires only on a choice by the user.
    // Calls to setCurrentIndex during a load therefore do not reach mvOnVariableSelChange.
    combo->aboutToDrop = [this] { mvOnVariableDropDown(); };
    connect(m_variable, &QComboBox::activated, this, [this] { mvOnVariableSelChange(); });
    connect(button, &QPushButton::clicked, this, [this] { mvOnVariables(); });
}

// The boxes go in at rows 0, 1, 2 and so on, above whatever mvAddFlags has already put in the
// group. The cast relies on that group having a QVBoxLayout.
QGroupBox *PropValue::mvAddFlagsGroup(bool multiline)
{
    QGroupBox *group = mvAddFlags();
    auto *g = static_cast<QVBoxLayout *>(group->layout());
    int at = 0;
    const auto add = [&](int id, const QString &text) {
        auto *box = withId(new QCheckBox(text, group), id);
        g->insertWidget(at++, box);
        connect(box, &QCheckBox::clicked, this, [this] { mvSetModified(); });
    };
    add(IDC_READONLY, QStringLiteral("Read Only"));
    add(IDC_PREVIEW, QStringLiteral("Preview"));
    add(IDC_SHOW_IN_WEB, QStringLiteral("Show in web card"));
    add(IDC_ALL_CONFIGS, QStringLiteral("Updates All Configurations"));
    if (multiline)
        add(IDC_MULTILINE, QStringLiteral("Multiline"));
    return group;
}

// Returns the menu and dialog buttons unconnected; the caller has to attach their actions.
std::pair<QPushButton *, QPushButton *> PropValue::mvAddFormulaGroup(Blob &formula)
{
    auto *group = withId(new QGroupBox(QStringLiteral("Input Formula"), this), PropEdit::IDC_FORMULA_GROUP);
    auto *f = new QHBoxLayout(group);
    auto *place = withId(new QWidget(group), PropEdit::IDC_FORMULA);
    place->setFixedHeight(26);
    f->addWidget(place, 1);
    auto *menu = withId(new QPushButton(QStringLiteral(">"), group), PropEdit::IDC_FORMULA_MENU);
    auto *dialog = withId(new QPushButton(QStringLiteral("..."), group), PropEdit::IDC_FORMULA_DIALOG);
    menu->setFixedWidth(28);
    dialog->setFixedWidth(28);
    f->addWidget(menu);
    f->addWidget(dialog);
    layout()->addWidget(group);
    mvAddTooltip();
    // The stretch takes the spare height at the bottom. Anything added to the page layout after
    // this call lands below it, so this group belongs at the end of the building steps.
    layout()->addStretch(1);
    // The placeholder with this id must already exist when the formula control is bound to it.
    formula.mvDDX_Control(this, PropEdit::IDC_FORMULA, false);
    formula.mroGetCtrl().setFixedHeight(26);
    return {menu, dialog};
}

// With kinds false the group comes back empty for the caller to fill, and the radio buttons and
// three editors are not created. The methods that work on those editors test for this and return
// early.
QGroupBox *PropValue::mvAddDefaultGroup(bool kinds)
{
    auto *group = withId(new QGroupBox(QStringLiteral("Default Value"), this), IDC_DEFAULT_GROUP);
    auto *g = new QVBoxLayout(group);
    if (kinds) {
        const auto radio = [&](int id, const QString &text) {
            auto *r = withId(new QRadioButton(text, group), id);
            // Qt does not let the checked button of an exclusive group be unchecked by code, and
            // the handlers need to clear the others by id. The price is that a click on a checked
            // button unchecks it, which is why the default value handlers set their own button
            // again.
            r->setAutoExclusive(false);
            g->addWidget(r);
            return r;
        };
        connect(radio(IDC_TEXT_VALUE, QStringLiteral("Text value")), &QRadioButton::clicked, this,
                [this] { mvOnTextValue(); });
        connect(radio(IDC_SPECIAL_VALUE, QStringLiteral("Special value")), &QRadioButton::clicked, this,
                [this] { mvOnSpecialValue(); });
        connect(radio(IDC_FOLDER_VAR, QStringLiteral("Folder card variable")), &QRadioButton::clicked, this,
                [this] { mvOnCardVariable(IDC_FOLDER_VAR); });
        connect(radio(IDC_FILE_VAR, QStringLiteral("File card variable")), &QRadioButton::clicked, this,
                [this] { mvOnCardVariable(IDC_FILE_VAR); });
        connect(radio(IDC_SERIAL_NUMBER, QStringLiteral("Serial number")), &QRadioButton::clicked, this,
                [this] { mvOnSerialNumber(); });
        // The three editors take turns in one place.
        m_defaultMulti = withId(new QPlainTextEdit(group), IDC_DEFAULT_MULTI);
        // Tab moves the focus, as in every other box of the page.
        m_defaultMulti->setTabChangesFocus(true);
        m_defaultMulti->setFixedHeight(60);
        m_defaultLine = withId(new QLineEdit(group), IDC_DEFAULT_LINE);
        m_defaultList = withId(new QComboBox(group), IDC_DEFAULT_LIST);
        m_defaultLine->hide();
        m_defaultList->hide();
        g->addWidget(m_defaultMulti);
        g->addWidget(m_defaultLine);
        g->addWidget(m_defaultList);
        // Unlike textEdited and activated below, textChanged also fires when code sets the text. A
        // load that fills this box therefore calls mvSetModified too, while the SetModifyDisabler
        // of mbUpdateData is in place.
        connect(m_defaultMulti, &QPlainTextEdit::textChanged, this, [this] { mvSetModified(); });
        connect(m_defaultLine, &QLineEdit::textEdited, this, [this] { mvSetModified(); });
        connect(m_defaultList, &QComboBox::activated, this, [this] { mvSetModified(); });
    }
    layout()->addWidget(group);
    return group;
}

// Expects a group whose layout is a QVBoxLayout, such as the one mvAddDefaultGroup returns, and
// appends below what it already holds.
void PropValue::mvAddConfigurations(QGroupBox *defaults)
{
    auto *g = static_cast<QVBoxLayout *>(defaults->layout());
    auto *over = withId(new QCheckBox(QStringLiteral("Default overwrites"), defaults), IDC_OVERWRITES);
    g->addWidget(over);
    connect(over, &QCheckBox::clicked, this, [this] { mvSetModified(); });
    auto *group = withId(new QGroupBox(QStringLiteral("Configurations"), defaults), IDC_CONFIG_GROUP);
    auto *c = new QVBoxLayout(group);
    for (const auto &[id, text] : {std::pair {int(IDC_CONFIG_ALL), QStringLiteral("All configurations")},
                                   std::pair {int(IDC_CONFIG_AT), QStringLiteral("@ configuration")},
                                   std::pair {int(IDC_CONFIG_EXCLUDE), QStringLiteral("Exclude configurations")}}) {
        auto *r = withId(new QRadioButton(text, group), id);
        r->setAutoExclusive(false);
        c->addWidget(r);
        // The init capture gives each lambda its own copy of the id, which has to outlive the
        // loop.
        connect(r, &QRadioButton::clicked, this, [this, id = id] { mvOnConfiguration(id); });
    }
    auto *names = withId(new QPlainTextEdit(group), IDC_CONFIG_NAMES);
    // Tab moves the focus, as in every other box of the page.
    names->setTabChangesFocus(true);
    names->setFixedHeight(50);
    c->addWidget(names);
    connect(names, &QPlainTextEdit::textChanged, this, [this] { mvSetModified(); });
    g->addWidget(group);
}

void PropValue::mvAddSearchMatch()
{
    auto *group = withId(new QGroupBox(QStringLiteral("Search match type"), this), IDC_SEARCH_MATCH_GROUP);
    auto *g = new QHBoxLayout(group);
    auto *exact = withId(new QRadioButton(QStringLiteral("Exact"), group), IDC_EXACT);
    auto *wild = withId(new QRadioButton(QStringLiteral("Implicit wildcard"), group), IDC_WILDCARD);
    exact->setAutoExclusive(false);
    wild->setAutoExclusive(false);
    g->addWidget(exact);
    g->addWidget(wild);
    layout()->addWidget(group);
    connect(exact, &QRadioButton::clicked, this, [this] {
        // With auto-exclusion off, a click on the already checked button has just unchecked it.
        // Setting it again keeps one of the two chosen.
        mvCheck(IDC_EXACT, true);
        mvCheck(IDC_WILDCARD, false);
        mvSetModified();
    });
    connect(wild, &QRadioButton::clicked, this, [this] {
        mvCheck(IDC_WILDCARD, true);
        mvCheck(IDC_EXACT, false);
        mvSetModified();
    });
}

// ---- load and store -----------------------------------------------------------

bool PropValue::mbUpdateData(bool save)
{
    // With save false the control's values go into the widgets, otherwise the widgets go into the
    // control. A page without a control has nothing to store and reports success; false comes only
    // from a store that mbStoreCommon refused.
    CardCtrl *ctrl = mpoCtrl();
    if (!save) {
        PropVanilla::mbUpdateData(false);
        if (ctrl) {
            SetModifyDisabler guard(*this);
            mvLoadCommon(*ctrl);
        }
        return true;
    }
    if (!ctrl)
        return true;
    SetModifyDisabler guard(*this);
    return mbStoreCommon(*ctrl);
}

void PropValue::mvReload() { mbUpdateData(false); }

void PropValue::mvFillVariables(const std::vector<std::int32_t> &types)
{
    // Clearing loses the selection as well, so each caller sets the current index again after the
    // refill.
    m_variable->clear();
    ComboAdderEx adder(m_variable, ComboAdderEx::soPlainVariableIcon(), ComboAdderEx::soSpecialVariableIcon());
    VarLib::instance().mvEnumVariables(
        [&adder](const QString &name, int position, std::int32_t type) { adder.miAdd(name, position, type); },
        meGetCardType(), types, moGetSpecialSearchTypes());
}

void PropValue::mvLoadCommon(CardCtrl &ctrl)
{
    if (m_heading)
        m_heading->setText(moGetTitle());
    m_variableName = ctrl.moVariable;
    bool multi = false;
    if (m_searchMode) {
        // A search field stands for several variables when its source is
        // a multi-variable source.
        multi = ctrl.moCommand.startsWith(QLatin1String("@("));
        // m_multiSource keeps the full wrapped source and m_multiList the bare names for display.
        // The store writes m_multiSource back, not the text of the list box.
        m_multiSource = multi ? ctrl.moCommand : QString();
        m_multiList = soMultiVariableList(m_multiSource);
        if (multi)
            m_variableName = m_multiSource;
        mvCheck(IDC_MULTI_VARIABLE, multi);
        mvShow(IDC_MULTI_LIST, multi);
        mvShow(IDC_VARIABLE, !multi);
        if (auto *list = ctl<QLineEdit>(IDC_MULTI_LIST))
            list->setText(m_multiList);
    }
    // A type above 0xFFFF marks a special type whose high word is the number of its display text:
    // 0x00960000 shifted by 16 is 150. That text replaces the variable name, so the search below
    // finds the entry by what the combo shows.
    const std::int32_t type = ctrl.mlGetVariableType();
    if (type > 0xFFFF && !multi)
        m_variableName = TSS_internal(std::uint32_t(type) >> 16, QStringLiteral("VariableTypeName"),
                                      QStringLiteral("Formwright"), QStringLiteral("?"));
    mvFillVariables({});
    // The exact name; with a plain variable and a special type of one name,
    // the entry of the control's type.
    int index = -1;
    if (multi) {
        if (CardCtrlView *view = mpoCtrlView())
            view->mvShowVariable(m_multiList);
    } else if (!m_variableName.isEmpty()) {
        for (int i = 0; i < m_variable->count(); ++i)
            if (m_variable->itemText(i) == m_variableName) {
                // The first entry of that name is kept as a fallback while the loop looks on for
                // one whose type fits too. With the name in rows 2 and 5 and the type only in row
                // 5, index goes from 2 to 5.
                if (index == -1)
                    index = i;
                if (m_variable->itemData(i).toInt() == type) {
                    index = i;
                    break;
                }
            }
    }
    // A variable that the combo does not offer leaves nothing selected. A later store is then
    // refused until a variable is chosen, unless the page is refreshing.
    if (index == -1 && !multi)
        m_variableName.clear();
    m_variable->setCurrentIndex(index);

    // The page's own load comes before the common flags, so the checks and enabling below win over
    // anything it does to the same controls.
    mvLoad(ctrl);

    const int cardType = meGetCardType();
    // The card type decides which options apply: type 0 can have all three, types 1 and 4 only the
    // preview, type 3 only the match type. The web flag also needs webDataCards to be on.
    const bool preview = cardType == 0 || cardType == 1 || cardType == 4;
    const bool web = cardType == 0 && gAppState().webDataCards;
    const bool match = cardType == 0 || cardType == 3;
    const bool reserved = sbIsReservedVariable(ctrl.moVariable);
    // Search fields have no preview, configurations or web card.
    mvEnable(IDC_PREVIEW, preview && !m_searchMode);
    mvEnable(IDC_ALL_CONFIGS, preview && !reserved && !m_searchMode);
    mvEnable(IDC_SHOW_IN_WEB, web && !m_searchMode);
    mvCheck(IDC_READONLY, ctrl.mbReadOnly);
    if (!m_searchMode) {
        mvCheck(IDC_PREVIEW, preview && ctrl.mbPreview);
        mvCheck(IDC_ALL_CONFIGS, preview && ctrl.mbAllConfigurations);
        if (web)
            mvCheck(IDC_SHOW_IN_WEB, ctrl.mbShowInWeb);
    }
    mvShowSearchMatch(ctrl, match);
    if (match) {
        mvCheck(IDC_EXACT, ctrl.mbExact);
        mvCheck(IDC_WILDCARD, !ctrl.mbExact);
    }
    // The control holds the names separated by semicolons and the box shows one per line: A;B
    // becomes two lines. mbStoreCommon turns this round.
    if (auto *names = ctl<QPlainTextEdit>(IDC_CONFIG_NAMES))
        names->setPlainText(ctrl.moGetConfigurations().replace(QLatin1Char(';'), QStringLiteral("\n")));
}

bool PropValue::mbStoreCommon(CardCtrl &ctrl)
{
    // The old name is taken before mvSetVariable replaces it, for the change test below. Only the
    // check for a missing variable comes before the first write: if mvStore refuses later, the
    // variable, flags and caption have already been set.
    const QString oldName = ctrl.moVariable;
    const bool multi = mbMultiVariable();
    const QString newName = multi         ? m_multiSource
        : m_variable->currentIndex() >= 0 ? m_variable->currentText().trimmed()
                                          : QString();
    // An empty name and a multi-variable source without names both count as not connected. During
    // a refresh they are stored as they are, without a message.
    if ((newName.isEmpty() || newName == QLatin1String("@()(...)")) && !mbRefreshing()) {
        giMsg(tsText(135, u"The control must be connected to a variable."), MB_OK | MB_ICONEXCLAMATION);
        m_variable->setFocus();
        return false;
    }
    const std::int32_t type = multi ? 1 : m_variable->currentIndex() >= 0 ? m_variable->currentData().toInt() : 0;
    ctrl.mvSetVariable(newName, type);
    // A name that differs only in upper and lower case does not count as a change of variable.
    if (oldName.compare(newName, Qt::CaseInsensitive) != 0)
        ctrl.mbChangedByEditor = true;
    if (!m_searchMode) {
        ctrl.mbPreview = mbChecked(IDC_PREVIEW);
        ctrl.mbAllConfigurations = mbChecked(IDC_ALL_CONFIGS);
        // Written only where the option is offered, so on other cards the control keeps the value
        // it had.
        if (meGetCardType() == 0 && gAppState().webDataCards)
            ctrl.mbShowInWeb = mbChecked(IDC_SHOW_IN_WEB);
    }
    const QString caption = moGetCaption();
    ctrl.moText = caption;
    ctrl.mbReadOnly = mbChecked(IDC_READONLY);
    if (mbHas(IDC_EXACT) && (meGetCardType() == 0 || meGetCardType() == 3))
        ctrl.mbExact = mbChecked(IDC_EXACT);
    if (!mvStore(ctrl))
        return false;
    if (auto *names = ctl<QPlainTextEdit>(IDC_CONFIG_NAMES)) {
        QString text = names->toPlainText();
        text.replace(QStringLiteral("\r\n"), QStringLiteral(";")).replace(QLatin1Char('\n'), QLatin1Char(';'));
        // One pass is not enough for runs of blanks: "A ;  B" becomes "A; B" after the first and
        // "A;B" after the second. Blanks inside a name stay.
        while (text.contains(QStringLiteral(" ;")) || text.contains(QStringLiteral("; ")))
            text.replace(QStringLiteral(" ;"), QStringLiteral(";")).replace(QStringLiteral("; "), QStringLiteral(";"));
        ctrl.mvSetConfigurations(text.trimmed());
    }
    if (CardCtrlView *view = mpoCtrlView())
        view->mvShowVariable(multi ? m_multiList : newName);
    return true;
}

// Each switch starts from nothing: the list is emptied and the control's variable is replaced in
// both directions. Switching off leaves the combo's choice alone, and the next store writes it to
// the control.
void PropValue::mvOnMultiVariableClicked()
{
    const bool on = mbChecked(IDC_MULTI_VARIABLE);
    mvShow(IDC_MULTI_LIST, on);
    mvShow(IDC_VARIABLE, !on);
    if (CardCtrl *ctrl = mpoCtrl()) {
        if (auto *list = ctl<QLineEdit>(IDC_MULTI_LIST))
            list->clear();
        CardCtrlView *view = mpoCtrlView();
        if (on) {
            // The empty form of a multi-variable source. mbStoreCommon refuses to store it until
            // names have been filled in.
            m_multiSource = QStringLiteral("@()(...)");
            m_multiList.clear();
            ctrl->mvSetVariable(m_multiSource, 1);
            if (view)
                view->mvShowVariable(QString());
        } else {
            m_multiSource.clear();
            m_multiList.clear();
            ctrl->mvSetVariable(QString(), 1);
            ctrl->moCommand.clear();
            if (view)
                view->mvShowVariable(m_variable->currentIndex() >= 0 ? m_variable->currentText() : QString());
        }
    }
    mvOnMultiVariable(on);
    mvSetModified();
}

// ---- variables ------------------------------------------------------------------

void PropValue::mvOnVariableDropDown()
{
    // The refill clears the combo, so the choice is remembered by its text. If the narrower list
    // for this page's types lacks that text, findText returns -1 and nothing is selected.
    const QString selected = m_variable->currentIndex() >= 0 ? m_variable->currentText() : QString();
    {
        SetModifyDisabler guard(*this);
        mvFillVariables(moGetVarTypes());
        CardCtrl *ctrl = mpoCtrl();
        if (ctrl && ctrl->mlType != kCtrlCheckBox) {
            // The search for imported files is offered to check boxes only.
            const int i =
                m_variable->findText(TSS_internal(150, QStringLiteral("VariableTypeName"), QStringLiteral("Formwright"),
                                                  QStringLiteral("Search Imported Files")),
                                     Qt::MatchExactly);
            if (i >= 0)
                m_variable->removeItem(i);
        }
        if (ctrl)
            m_variable->setCurrentIndex(selected.isEmpty() ? -1 : m_variable->findText(selected, Qt::MatchExactly));
    }
}

void PropValue::mvOnVariableSelChange()
{
    CardCtrl *ctrl = mpoCtrl();
    if (!ctrl)
        return;
    mvSetModified();
    // Until the last block of this method the control still holds the previous variable. The tests
    // on moVariable up to there depend on that order.
    const bool wasReserved = sbIsReservedVariable(ctrl->moVariable);
    const QString name = m_variable->currentIndex() >= 0 ? m_variable->currentText().trimmed() : QString();
    if (CardCtrlView *view = mpoCtrlView())
        view->mvShowVariable(name);
    const bool isReserved = sbIsReservedVariable(name);
    // Search fields have no default value to bring in line.
    if (!m_searchMode && name.compare(ctrl->moVariable, Qt::CaseInsensitive) == 0)
        mvApplyVariable(*ctrl, isReserved);
    // Skipped only when the old and the new variable are both reserved, since the flags are locked
    // already.
    if (wasReserved != isReserved || !isReserved) {
        for (int id :
             {int(IDC_READONLY), 1119, 1120, 1121, int(IDC_ALL_CONFIGS), int(IDC_MULTILINE), 1218, 1219, 1220, 1141}) {
            auto *b = ctl<QAbstractButton>(id);
            QWidget *w = findControl(this, id);
            if (!w)
                continue;
            if (id == IDC_ALL_CONFIGS) {
                if (b)
                    b->setChecked(false);
            } else if (id == 1141 || id == 1218) {
                if (b)
                    b->setChecked(!mbChecked(IDC_FOLDER_VAR));
            } else if (id == 1219 || id == 1220) {
                if (b && b->isChecked())
                    mvCheck(1218, false);
                // This one is offered to check boxes alone, so it sets its own enabled state and
                // skips the general one below.
                if (id == 1220) {
                    w->setEnabled(ctrl->mlType == kCtrlCheckBox && !isReserved);
                    continue;
                }
            } else if (b && b->isCheckable()) {
                // The remaining boxes are ticked for a reserved variable and cleared for a plain
                // one. For read-only and multiline this is provisional.
                b->setChecked(isReserved);
            }
            w->setEnabled(!isReserved);
        }
        // These three must follow the loop, which has overwritten the boxes. A read-only control
        // given a plain variable is unticked in the loop and ticked again here.
        mvCheck(IDC_MULTILINE, ctrl->mbMultiLine);
        mvCheck(IDC_READONLY, ctrl->mbReadOnly || isReserved);
        mvCheck(IDC_ALL_CONFIGS, ctrl->mbAllConfigurations && !isReserved);
    }
    if (m_variable->currentIndex() >= 0) {
        const QString old = ctrl->moVariable;
        ctrl->mvSetVariable(name, m_variable->currentData().toInt());
        if (old.compare(name, Qt::CaseInsensitive) != 0)
            ctrl->mbChangedByEditor = true;
    }
}

void PropValue::mvOnVariables()
{
    // A multi-variable source has no single variable to open the dialog on, so an empty name is
    // passed.
    const QString name = !mbMultiVariable() && m_variable->currentIndex() >= 0 ? m_variable->currentText() : QString();
    if (!VarLib::instance().mbEditVariables(this, name))
        return;
    // The vault's variables changed: the combo offers them again, keeping
    // the chosen name when it still exists.
    {
        SetModifyDisabler guard(*this);
        mvFillVariables({});
        m_variable->setCurrentIndex(name.isEmpty() ? -1 : m_variable->findText(name, Qt::MatchExactly));
    }
    mvOnVariablesEdited();
}

// ---- default value area ---------------------------------------------------------

QWidget *PropValue::mpoGetEditor() const
{
    // The kinds are 1 for the multiline box, 2 for the single line and 3 for the list; any other
    // value means no editor is showing.
    switch (miShownEditor) {
    case 1:
        return m_defaultMulti;
    case 2:
        return m_defaultLine;
    case 3:
        return m_defaultList;
    default:
        return nullptr;
    }
}

// Swaps the visible editor and then sets its enabled state, which happens even if the kind stays
// the same. A page without these editors is left alone.
void PropValue::mvShowEditor(int kind, bool enabled)
{
    if (!m_defaultMulti)
        return;
    if (kind != miShownEditor) {
        // mpoGetEditor follows miShownEditor, so this call finds the old editor and the one after
        // the assignment finds the new one.
        if (QWidget *shown = mpoGetEditor())
            shown->hide();
        miShownEditor = kind;
        if (QWidget *next = mpoGetEditor())
            next->show();
    }
    if (QWidget *editor = mpoGetEditor())
        editor->setEnabled(enabled);
}

static void emptyEditor(QWidget *editor)
{
    // qobject_cast of null gives null, so calling this with no editor showing does nothing.
    if (auto *p = qobject_cast<QPlainTextEdit *>(editor))
        p->clear();
    else if (auto *e = qobject_cast<QLineEdit *>(editor))
        e->clear();
    else if (auto *c = qobject_cast<QComboBox *>(editor))
        c->setCurrentIndex(-1);
}

void PropValue::mvOnTextValue()
{
    // The numbers used for miChosenDefault agree with those stored in mlDefaultType: 1 text, 2
    // special value, 3 serial number, 4 folder card variable, 5 file card variable.
    miChosenDefault = 1;
    mvCheck(IDC_TEXT_VALUE, true);
    for (int id : {int(IDC_SPECIAL_VALUE), int(IDC_SERIAL_NUMBER), int(IDC_FOLDER_VAR), int(IDC_FILE_VAR)})
        mvCheck(id, false);
    // The multiline flag picks the box. If no editor is showing, none is brought up and the page
    // is not marked as modified.
    if (mpoGetEditor()) {
        mvShowEditor(mbChecked(IDC_MULTILINE) ? 1 : 2, true);
        mvSetModified();
    }
}

void PropValue::mvOnSpecialValue()
{
    miChosenDefault = 2;
    mvCheck(IDC_SPECIAL_VALUE, true);
    for (int id : {int(IDC_TEXT_VALUE), int(IDC_SERIAL_NUMBER), int(IDC_FOLDER_VAR), int(IDC_FILE_VAR)})
        mvCheck(id, false);
    mvShowDefaultList();
    if (!m_defaultList)
        return;
    m_defaultList->clear();
    for (const auto &[id, text] : soSpecialDefaults())
        m_defaultList->addItem(text, QVariant(id));
    // The entries are sorted by their text, so a row number says nothing about the value. The id
    // travels with the item as its data, and that is what gets stored.
    m_defaultList->model()->sort(0);
    m_defaultList->setCurrentIndex(0);
    mvSetModified();
}

// Fills the list but does not select the given name; mvApplyVariable does that afterwards with
// mvSelectDefaultItem. The name only decides whether the message about file-based generators
// appears.
void PropValue::mvFillSerialNumbers(const QString &name)
{
    miChosenDefault = 3;
    mvCheck(IDC_SERIAL_NUMBER, true);
    for (int id : {int(IDC_TEXT_VALUE), int(IDC_SPECIAL_VALUE), int(IDC_FOLDER_VAR), int(IDC_FILE_VAR)})
        mvCheck(id, false);
    mvShowDefaultList();
    if (!m_defaultList)
        return;
    m_defaultList->clear();
    for (const SerialNumber &sn : SerialNumberLib::instance().moGetList(true)) {
        // Such a generator is left out quietly, unless it is the very one this control uses; then
        // the user is told why it is missing from the list.
        if (sn.miType == 2) {
            // Generators that read their numbers from files are not offered.
            if (!name.isEmpty() && sn.moName.compare(name, Qt::CaseInsensitive) == 0) {
                QString text = tsText(260,
                                      u"Serial numbers read from files are no longer supported.\nPlease open the "
                                      u"serial number '%1' in the administration tool\nand resave it as a list "
                                      u"serial number.");
                giMsg(text.replace(QStringLiteral("%1"), sn.moName), MB_OK);
            }
            continue;
        }
        m_defaultList->addItem(sn.moName);
    }
    m_defaultList->model()->sort(0);
    // Index -1 stands for an empty list, which mvStoreDefault reads as an empty name.
    m_defaultList->setCurrentIndex(m_defaultList->count() ? 0 : -1);
    mvSetModified();
}

void PropValue::mvOnCardVariable(int id)
{
    miChosenDefault = id == IDC_FOLDER_VAR ? 4 : 5;
    for (int other :
         {int(IDC_TEXT_VALUE), int(IDC_SPECIAL_VALUE), int(IDC_SERIAL_NUMBER), int(IDC_FOLDER_VAR), int(IDC_FILE_VAR)})
        mvCheck(other, other == id);
    mvFillVariableNames();
}

void PropValue::mvFillVariableNames()
{
    mvShowDefaultList();
    if (!m_defaultList)
        return;
    m_defaultList->clear();
    QStringList names;
    VarLib::instance().mvGetVariableNames(names);
    m_defaultList->addItems(names);
    m_defaultList->model()->sort(0);
    m_defaultList->setCurrentIndex(m_defaultList->count() ? 0 : -1);
    mvSetModified();
}

void PropValue::mvSelectDefaultItem(const QString &text)
{
    if (!m_defaultList)
        return;
    // MatchFixedString compares the whole text without regard to case, so a stored name still
    // matches after a change of case.
    const int i = m_defaultList->findText(text, Qt::MatchFixedString);
    if (i >= 0) {
        m_defaultList->setCurrentIndex(i);
        return;
    }
    // A stored name that is gone falls back to an empty text value. During a refresh the chosen
    // kind stays, and only the selection in the list is cleared.
    if (!mbRefreshing())
        mvOnTextValue();
    emptyEditor(mpoGetEditor());
}

void PropValue::mvOnConfiguration(int id)
{
    mvSetModified();
    if (mbChecked(id))
        for (int other : {int(IDC_CONFIG_ALL), int(IDC_CONFIG_AT), int(IDC_CONFIG_EXCLUDE)})
            if (other != id)
                mvCheck(other, false);
    // The names are editable only while configurations are being excluded.
    mvEnable(IDC_CONFIG_NAMES, mbChecked(IDC_CONFIG_EXCLUDE));
}

void PropValue::mvLoadDefaultScope(CardCtrl &ctrl, bool reserved)
{
    mvCheck(IDC_OVERWRITES, !reserved && ctrl.mbDefaultOverwrites);
    mvEnable(IDC_OVERWRITES, !reserved);
    // A reserved variable is shown as mode 0 whatever the control holds. A mode outside 0 to 2
    // leaves the three buttons as they are.
    if (reserved || ctrl.mlConfigMode == 0 || ctrl.mlConfigMode == 1 || ctrl.mlConfigMode == 2) {
        const int mode = reserved ? 0 : ctrl.mlConfigMode;
        mvCheck(IDC_CONFIG_ALL, mode == 0);
        mvCheck(IDC_CONFIG_AT, mode == 1);
        mvCheck(IDC_CONFIG_EXCLUDE, mode == 2);
    }
    // Configurations belong to the CAD files of file cards.
    mvShow(IDC_CONFIG_GROUP, meGetCardType() == 0);
    // Reads the button set just above, so it has to come after the mode is shown.
    mvEnable(IDC_CONFIG_NAMES, mbChecked(IDC_CONFIG_EXCLUDE) && !reserved);
    if (reserved)
        if (auto *names = ctl<QPlainTextEdit>(IDC_CONFIG_NAMES))
            names->clear();
    // Enabling the group does not undo the line above: in Qt a child that was disabled explicitly
    // stays so when its parent is enabled.
    for (int id : {int(IDC_CONFIG_ALL), int(IDC_CONFIG_AT), int(IDC_CONFIG_EXCLUDE), int(IDC_CONFIG_GROUP)})
        mvEnable(id, !reserved);
}

// With none of the three buttons checked, the control keeps its previous mode.
void PropValue::mvStoreDefaultScope(CardCtrl &ctrl)
{
    ctrl.mbDefaultOverwrites = mbChecked(IDC_OVERWRITES);
    if (mbChecked(IDC_CONFIG_ALL))
        ctrl.mlConfigMode = 0;
    else if (mbChecked(IDC_CONFIG_AT))
        ctrl.mlConfigMode = 1;
    else if (mbChecked(IDC_CONFIG_EXCLUDE))
        ctrl.mlConfigMode = 2;
}

void PropValue::mvStoreSpecialValue(CardCtrl &ctrl)
{
    // Fills the one field this kind uses and clears those of the other kinds. Without a selection
    // the special value is -1.
    ctrl.mlDefaultType = 2;
    ctrl.moDefault.clear();
    ctrl.mlDefaultSpecial =
        m_defaultList && m_defaultList->currentIndex() >= 0 ? m_defaultList->currentData().toInt() : -1;
    ctrl.moSerialName.clear();
    ctrl.moSourceVariable.clear();
}

void PropValue::mvStoreDefault(CardCtrl &ctrl)
{
    // The overwrite and configuration settings apply to every kind of default, so they are stored
    // first. Each branch after that sets its own field and clears the rest, leaving no remains of
    // an earlier kind.
    mvStoreDefaultScope(ctrl);
    if (mbChecked(IDC_SPECIAL_VALUE)) {
        mvStoreSpecialValue(ctrl);
    } else if (mbChecked(IDC_SERIAL_NUMBER)) {
        const QString name =
            m_defaultList && m_defaultList->currentIndex() >= 0 ? m_defaultList->currentText() : QString();
        SerialNumber sn;
        const bool known = SerialNumberLib::instance().mbFindSerialNumber(name, sn);
        // An unknown serial number is stored as no default, type 0 with an empty name. During a
        // refresh type 3 and the name are kept even when the lookup fails.
        ctrl.mlDefaultType = known || mbRefreshing() ? 3 : 0;
        ctrl.moDefault.clear();
        ctrl.mlDefaultSpecial = 0;
        ctrl.moSerialName = ctrl.mlDefaultType == 3 ? name : QString();
        ctrl.moSourceVariable.clear();
    } else if ((mbChecked(IDC_FOLDER_VAR) || mbChecked(IDC_FILE_VAR)) && m_defaultList) {
        const QString name = m_defaultList->currentIndex() >= 0 ? m_defaultList->currentText() : QString();
        VarDefData def;
        def.moName = name;
        // An empty or unknown variable name gives type 0 and an empty source. A refresh makes no
        // exception here, unlike for serial numbers.
        const bool known = !name.isEmpty() && VarLib::instance().mbGetVarDef(def, 0);
        ctrl.mlDefaultType = known ? (mbChecked(IDC_FOLDER_VAR) ? 4 : 5) : 0;
        ctrl.moSourceVariable = known ? name : QString();
        ctrl.moDefault.clear();
        ctrl.mlDefaultSpecial = 0;
        ctrl.moSerialName.clear();
    } else if (m_defaultMulti) {
        // Only the two text boxes yield text. If the list or nothing is showing, the text stays
        // empty and the type becomes 0.
        QWidget *editor = mpoGetEditor();
        QString text;
        if (auto *p = qobject_cast<QPlainTextEdit *>(editor))
            text = p->toPlainText();
        else if (auto *e = qobject_cast<QLineEdit *>(editor))
            text = e->text();
        ctrl.moDefault = text;
        ctrl.mlDefaultType = text.isEmpty() ? 0 : 1;
        ctrl.mlDefaultSpecial = 0;
        ctrl.moSerialName.clear();
        ctrl.moSourceVariable.clear();
    }
}

void PropValue::mvEnableDefaultCtrls(bool enabled)
{
    // Besides the default value controls this covers the box for updating all configurations,
    // which sits in the flags group.
    for (int id : {int(IDC_ALL_CONFIGS), int(IDC_FOLDER_VAR), int(IDC_FILE_VAR), int(IDC_TEXT_VALUE),
                   int(IDC_SPECIAL_VALUE), int(IDC_SERIAL_NUMBER), int(IDC_DEFAULT_MULTI)})
        mvEnable(id, enabled);
}

void PropValue::mvShowSearchMatch(CardCtrl &ctrl, bool show)
{
    // The range test relies on the list-like control types being numbered without a gap of other
    // kinds between these two. For other types the group keeps its visibility.
    if (ctrl.mlType >= kCtrlComboSimple && ctrl.mlType <= kCtrlListBox)
        mvShow(IDC_SEARCH_MATCH_GROUP, show);
}

// Brings the default area in line with the control. The text value is chosen first as a known
// starting state, and the switch at the end then moves to the stored kind.
void PropValue::mvApplyVariable(CardCtrl &ctrl, bool reserved)
{
    mvLoadDefaultScope(ctrl, reserved);
    if (mbHas(IDC_TEXT_VALUE))
        mvOnTextValue();
    for (int id : {int(IDC_TEXT_VALUE), int(IDC_SPECIAL_VALUE), int(IDC_SERIAL_NUMBER), int(IDC_FOLDER_VAR)})
        mvEnable(id, !reserved);
    // The file card variable is offered on cards of type 4 alone; elsewhere its button stays
    // disabled.
    mvEnable(IDC_FILE_VAR, !reserved && meGetCardType() == 4);
    // A reserved variable takes no default of the user's: the single line is shown disabled, and
    // the stored default is not loaded.
    if (reserved) {
        emptyEditor(mpoGetEditor());
        mvShowEditor(2, false);
        mvApplyOwnDefaults(ctrl, true);
        return;
    }
    mvApplyOwnDefaults(ctrl, false);
    if (!mbHas(IDC_TEXT_VALUE))
        return;
    switch (ctrl.mlDefaultType) {
    case 2:
        mvOnSpecialValue();
        if (m_defaultList) {
            // Replaces the first row that mvOnSpecialValue has just selected. An id missing from
            // the list gives -1, so nothing is selected.
            const int i = m_defaultList->findData(QVariant(ctrl.mlDefaultSpecial));
            m_defaultList->setCurrentIndex(i);
        }
        break;
    case 3:
        mvFillSerialNumbers(ctrl.moSerialName);
        if (!SerialNumberLib::instance().moGetList(false).isEmpty()) {
            mvSelectDefaultItem(ctrl.moSerialName);
        } else {
            if (!mbRefreshing())
                mvOnTextValue();
            emptyEditor(mpoGetEditor());
        }
        break;
    case 4:
    case 5:
        // The list has to be filled before the name can be looked up in it. If the variable is
        // missing, mvSelectDefaultItem handles the fallback.
        mvOnCardVariable(ctrl.mlDefaultType == 4 ? IDC_FOLDER_VAR : IDC_FILE_VAR);
        mvSelectDefaultItem(ctrl.moSourceVariable);
        break;
    default:
        // Also reached for type 0. The box is picked by the multiline flag, so the text goes into
        // whichever editor is showing now.
        mvOnTextValue();
        if (auto *p = qobject_cast<QPlainTextEdit *>(mpoGetEditor()))
            p->setPlainText(ctrl.moDefault);
        else if (auto *e = qobject_cast<QLineEdit *>(mpoGetEditor()))
            e->setText(ctrl.moDefault);
        break;
    }
}
