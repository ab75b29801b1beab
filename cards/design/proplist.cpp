// The list page: where a list control's items come from and its default.

#include "cards/design/ctrlview.h"
#include "cards/design/formview.h"
#include "cards/design/listbyvar.h"
#include "cards/design/propvalue.h"
#include "cards/model/carddoc.h"
#include "cards/model/standardvalues.h"
#include "cards/model/varlib.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/keelcraft/keelcraft.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sppicklore.h"
#include "outside/querion/spuser.h"
#include "outside/querion/spworkflow.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "shared/infra/errcode.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

// The user-list sources: code, string id and default of the attribute, and
// the user field it shows (-1 login name).
struct UserSource
{
    // The code is the value kept in the control's mlSpecialValue and used as item data in the
    // source combo.
    int code;
    int string;
    const char16_t *text;
    int field;
    bool parenthesised; // the attribute text is put in parentheses here
};

// The order of rows does not matter, because the source combo is sorted after filling. The codes
// have gaps, so lookups go through userSource and not by index.
const UserSource kUserSources[] = {
    {100, 227, u"(Login name)", -1, false},         {107, 229, u"(Full name)", UF_FullName, false},
    {106, 228, u"(Initials)", UF_Initials, false},  {111, 279, u"First name", UF_FirstName, true},
    {112, 280, u"Last name", UF_LastName, true},    {113, 281, u"Middle name", UF_MiddleName, true},
    {114, 282, u"Prefix", UF_NamePrefix, true},     {115, 283, u"Suffix", UF_NameSuffix, true},
    {116, 284, u"Email", UF_Email, true},           {117, 285, u"Email2", UF_Email2, true},
    {118, 286, u"Email3", UF_Email3, true},         {108, 230, u"(User data)", UF_UserData, false},
    {119, 287, u"User data2", UF_UserData2, true},  {120, 288, u"User data3", UF_UserData3, true},
    {121, 289, u"Work phone", UF_Telephone, true},  {122, 290, u"Home phone", UF_HomePhone, true},
    {123, 291, u"Mobile phone", UF_Mobile, true},   {124, 292, u"Company", UF_Company, true},
    {125, 293, u"Department", UF_Department, true}, {126, 294, u"Job title", UF_Title, true},
    {127, 295, u"Office", UF_OfficeLocation, true}, {128, 296, u"Address", UF_OfficeAddress, true},
    {129, 297, u"Zip code", UF_ZipCode, true},      {130, 298, u"City", UF_City, true},
    {131, 299, u"State", UF_State, true},           {132, 300, u"Country", UF_Country, true},
};

// Returns null for a code that is not a user list, which sbCollectValues uses to pass on to its
// next kind of source.
const UserSource *userSource(int code)
{
    for (const UserSource &u : kUserSources)
        if (u.code == code)
            return &u;
    return nullptr;
}

// The special value of the creating user for a user-list source.
int creatorSpecial(int code)
{
    switch (code) {
    case 100:
        return 8;
    case 107:
        return 19;
    case 106:
        return 20;
    case 108:
        return 21;
    default:
        // The attributes from first name to country map by a fixed offset, so 111 gives 31 and 132
        // gives 52. Zero means that the source is not a user list and has no creating user.
        return code >= 111 && code <= 132 ? code - 80 : 0;
    }
}

// Accepts exactly the non-zero results of creatorSpecial, so the two must be changed together.
bool isCreatorSpecial(int id) { return id == 8 || (id >= 19 && id <= 21) || (id >= 31 && id <= 52); }

// The entry is recognised by its text when a default is loaded or stored, so the places that add
// it or look for it must all get it from here.
QString creatorEntry() { return QLatin1Char('<') + tsText(93, u"Created by user") + QLatin1Char('>'); }

bool isListedSource(int code)
{
    // These are the codes that stand in the source combo unchanged. Codes 104 and 255 also need a
    // list id or index, and 105 has no row there, so mvLoad treats those three separately.
    return (code >= 100 && code <= 103) || (code >= 106 && code <= 109) || (code >= 111 && code <= 134) || code == 137;
}

// Null when there is no database or no session; callers then offer only what can be had without
// one.
SpMgr *manager()
{
    Db *db = gpoGetDb();
    return db ? db->mpoGetSp() : nullptr;
}

void showFailure(HRESULT hr) { giMsg(ErrCode(hr).moGetText(), MB_OK); }

// Keeps the first occurrence and the order of arrival. The comparison is case-sensitive, so
// "Draft" and "draft" both stay.
void addOnce(QStringList &values, const QString &value)
{
    if (!values.contains(value))
        values.append(value);
}

} // namespace

// Lays out the item source, value, flags and default groups, then connects them. The handlers
// write into the selected control at once; mvStore later settles the default and the free text.
PropList::PropList() : PropValue(183, QStringLiteral("PropList"))
{
    mvAddHeading();
    auto *items = withId(new QGroupBox(QStringLiteral("Items"), this), IDC_ITEMS_GROUP);
    auto *i = new QVBoxLayout(items);
    auto *sourceRadio = withId(new QRadioButton(QStringLiteral("Special Value:"), items), IDC_SOURCE_RADIO);
    m_source = withId(new QComboBox(items), IDC_SOURCE);
    auto *freeRadio = withId(new QRadioButton(QStringLiteral("Free Text:"), items), IDC_FREE_RADIO);
    m_freeText = withId(new QPlainTextEdit(items), IDC_FREE_TEXT);
    // Tab moves the focus, as in every other box of the page.
    m_freeText->setTabChangesFocus(true);
    m_freeText->setFixedHeight(70);
    // With auto-exclusion Qt does not let code uncheck the checked button of a group. The radios
    // are therefore switched by hand, and mvSetItemsMode and the default handlers set each one of
    // their group.
    sourceRadio->setAutoExclusive(false);
    freeRadio->setAutoExclusive(false);
    i->addWidget(sourceRadio);
    i->addWidget(m_source);
    i->addWidget(freeRadio);
    i->addWidget(m_freeText);
    auto *byVariable = withId(new QRadioButton(QStringLiteral("Controlled by variable"), items), IDC_BY_VARIABLE);
    byVariable->setAutoExclusive(false);
    auto *details = withId(new QPushButton(QStringLiteral("Details"), items), IDC_DETAILS);
    auto *byRow = new QHBoxLayout;
    byRow->addWidget(byVariable, 1);
    byRow->addWidget(details);
    i->addLayout(byRow);
    layout()->addWidget(items);
    mvAddValueGroup();
    mvAddFlagsGroup(false);
    QGroupBox *defaults = mvAddDefaultGroup(false);
    // The cast relies on the default group having a vertical layout.
    auto *d = static_cast<QVBoxLayout *>(defaults->layout());
    for (const auto &[id, text] : {std::pair {int(IDC_SPECIFY), QStringLiteral("Specify value")},
                                   std::pair {int(IDC_FOLDER_VAR), QStringLiteral("Folder card variable")},
                                   std::pair {int(IDC_FILE_VAR), QStringLiteral("File card variable")}}) {
        auto *r = withId(new QRadioButton(text, defaults), id);
        r->setAutoExclusive(false);
        d->addWidget(r);
    }
    // Two combos share the place of the default value: an editable one for lists that take typed
    // text, and a fixed one for the rest. mvShowDefaultCombo swaps them.
    m_defaultEdit = withId(new QComboBox(defaults), IDC_DEFAULT_EDIT);
    m_defaultEdit->setEditable(true);
    m_defaultDrop = withId(new QComboBox(defaults), IDC_DEFAULT_DROP);
    m_defaultDrop->hide();
    d->addWidget(m_defaultEdit);
    d->addWidget(m_defaultDrop);
    mvAddConfigurations(defaults);
    mvAddSearchMatch();
    mvAddTooltip();
    layout()->addStretch(1);

    // The three item radios pass mode 0 for a listed source, 1 for free text and 2 for items
    // controlled by a variable.
    connect(sourceRadio, &QRadioButton::clicked, this, [this] {
        mvSetItemsMode(0);
        mvSetModified();
    });
    connect(freeRadio, &QRadioButton::clicked, this, [this] {
        mvSetItemsMode(1);
        mvSetModified();
    });
    connect(byVariable, &QRadioButton::clicked, this, [this] {
        mvSetItemsMode(2);
        mvSetModified();
    });
    connect(details, &QPushButton::clicked, this, [this] { mvOnDetails(); });
    connect(m_source, &QComboBox::activated, this, [this] { mvOnSourceSel(); });
    // This signal also fires when the page fills the box itself, which is why mvOnFreeTextChange
    // tests mlModifyDisabled.
    connect(m_freeText, &QPlainTextEdit::textChanged, this, [this] { mvOnFreeTextChange(); });
    connect(ctl<QRadioButton>(IDC_SPECIFY), &QRadioButton::clicked, this, [this] { mvOnSpecifyValue(); });
    connect(ctl<QRadioButton>(IDC_FOLDER_VAR), &QRadioButton::clicked, this,
            [this] { mvOnListVariable(IDC_FOLDER_VAR); });
    connect(ctl<QRadioButton>(IDC_FILE_VAR), &QRadioButton::clicked, this, [this] { mvOnListVariable(IDC_FILE_VAR); });
    connect(m_defaultEdit, &QComboBox::activated, this, [this] { mvSetModified(); });
    // Typing in the editable combo does not emit activated, so the edited text needs its own
    // connection.
    connect(m_defaultEdit, &QComboBox::editTextChanged, this, [this] { mvSetModified(); });
    connect(m_defaultDrop, &QComboBox::activated, this, [this] { mvSetModified(); });
    mbInitStrWnd(this, objectName());
}

PropList::~PropList() = default;

void PropList::mvOnDetails()
{
    CardCtrl *ctrl = mpoCtrl();
    if (!ctrl)
        return;
    // The dialog is given a pointer to the control's own table, so it works on the control and not
    // on this page. The page is marked only if the dialog is accepted.
    ListCtrlByVarDlg dialog(this, meGetCardType(), &ctrl->moListByVar);
    if (alertpane::prompter().runModal(dialog) == QDialog::Accepted)
        mvSetModified();
}

QString PropList::moGetCaption() const
{
    if (!mpoCtrl())
        return QString();
    QString text = m_freeText->toPlainText();
    // Line ends are brought down to a single "\n", so "a\r\nb" becomes "a\nb". The "\r\n" pairs go
    // first, so that only reversed pairs are left for the second replacement.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    return text;
}

QString PropList::moGetTitle() const
{
    CardCtrl *ctrl = mpoCtrl();
    // Without a control, or with one of another type, the title is "?".
    switch (ctrl ? ctrl->mlType : 0) {
    case kCtrlComboSimple:
        return tsText(26, u"Combolist Properties");
    case kCtrlComboDropDown:
        return tsText(27, u"Combobox Properties");
    case kCtrlComboDropList:
        return tsText(28, u"Droplist Properties");
    case kCtrlListBox:
        return tsText(25, u"Listbox Properties");
    default:
        return QStringLiteral("?");
    }
}

QComboBox *PropList::mpoGetDefaultCombo() const { return m_defaultMode == 2 ? m_defaultDrop : m_defaultEdit; }

void PropList::mvShowDefaultCombo(int mode)
{
    // The old combo is hidden before the mode changes and the new one shown after, because
    // mpoGetDefaultCombo picks the combo by m_defaultMode.
    if (mode == m_defaultMode)
        return;
    mpoGetDefaultCombo()->hide();
    m_defaultMode = mode;
    mpoGetDefaultCombo()->show();
}

void PropList::mvAddSource(const QString &text, std::int32_t data) { m_source->addItem(text, QVariant(data)); }

// Switches the item source, enables only the widget that belongs to it and writes the choice to
// the control. The radios and enabling are set even when no control is selected.
void PropList::mvSetItemsMode(int mode)
{
    mvCheck(IDC_SOURCE_RADIO, mode == 0);
    mvCheck(IDC_FREE_RADIO, mode == 1);
    mvCheck(IDC_BY_VARIABLE, mode == 2);
    m_source->setEnabled(mode == 0);
    m_freeText->setEnabled(mode == 1);
    ctl<QPushButton>(IDC_DETAILS)->setEnabled(mode == 2);
    CardCtrl *ctrl = mpoCtrl();
    if (!ctrl)
        return;
    // A listed source takes its code from the selected row, so mvOnSourceSel finishes the work,
    // including the refill. If no row is selected, the control keeps its former code.
    if (mode == 0) {
        mvOnSourceSel();
        return;
    }
    // Zero marks free text and 105 items chosen by a variable. The default list is then refilled,
    // as its entries depend on this code.
    ctrl->mlSpecialValue = mode == 1 ? 0 : 105;
    mvFillDefaultList(*ctrl);
}

void PropList::mvOnSourceSel()
{
    CardCtrl *ctrl = mpoCtrl();
    if (!ctrl || m_source->currentIndex() < 0)
        return;
    const std::int32_t data = m_source->currentData().toInt();
    // The low 16 bits hold the code and, for a card list, the high 16 bits its id. List 7 is
    // stored as 458856, which gives code 104 and id 7. The unsigned shift keeps ids from 32768 up
    // from turning negative.
    if ((data & 0xFFFF) != 0) {
        ctrl->mlSpecialValue = data & 0xFFFF;
        if (ctrl->mlSpecialValue == 104)
            ctrl->mlCardListID = std::int32_t(std::uint32_t(data) >> 16);
    } else {
        // Standard lists carry 0 as item data, so they are told apart by name. The control stores
        // the list's index, with 255 as the code.
        ctrl->mlSpecialIndex = StandardValues::instance().miFindList(m_source->currentText());
        ctrl->mlSpecialValue = 255;
    }
    mvFillDefaultList(*ctrl);
    mvSetModified();
}

void PropList::mvOnFreeTextChange()
{
    if (mlModifyDisabled)
        return;
    CardCtrlView *view = mpoCtrlView();
    if (!view)
        return;
    // The text must reach the control before the refill, because a free-text list offers the
    // control's own lines as defaults.
    view->mvSetText(moGetCaption());
    mvFillDefaultList(*view->mpoGetCtrl());
    mvSetModified();
}

void PropList::mvOnSpecifyValue()
{
    CardCtrl *ctrl = mpoCtrl();
    mvCheck(IDC_SPECIFY, true);
    mvCheck(IDC_FOLDER_VAR, false);
    mvCheck(IDC_FILE_VAR, false);
    if (!ctrl)
        return;
    // The type is set first and the combo chosen next, since mvFillDefaultList reads the type to
    // decide what to list and fills whichever combo is current.
    ctrl->mlDefaultType = 1;
    // Simple and drop-down combos accept typed text, so their default is editable; other list
    // types choose from the fixed list.
    mvShowDefaultCombo(ctrl->mlType == kCtrlComboSimple || ctrl->mlType == kCtrlComboDropDown ? 1 : 2);
    mvFillDefaultList(*ctrl);
    mvSetModified();
}

void PropList::mvOnListVariable(int id)
{
    CardCtrl *ctrl = mpoCtrl();
    mvCheck(IDC_SPECIFY, false);
    mvCheck(IDC_FOLDER_VAR, id == IDC_FOLDER_VAR);
    mvCheck(IDC_FILE_VAR, id == IDC_FILE_VAR);
    if (!ctrl)
        return;
    // Type 4 takes the default from a variable of the folder card and 5 from one of the file card.
    // Both use the fixed combo, so only a listed variable name can be chosen.
    ctrl->mlDefaultType = id == IDC_FOLDER_VAR ? 4 : 5;
    mvShowDefaultCombo(2);
    mvFillDefaultList(*ctrl);
    mvSetModified();
}

// Gathers the items that the control's source yields at present. False means that reading failed,
// in which case the user has been told and the list is empty. A code without a branch here, such
// as 103 or 105, gives an empty list and true.
bool PropList::sbCollectValues(CardCtrl &ctrl, QStringList &values)
{
    values.clear();
    const int code = ctrl.mlSpecialValue;
    SpMgr *mgr = manager();
    HRESULT hr = S_OK;
    // Free text and standard lists need no session, so they are handled before the test for one.
    if (code == 0) {
        QString line;
        for (int n = 0; ctrl.mbGetTextLine(n, line); ++n)
            values.append(line);
        return true;
    }
    if (code == 255) {
        QList<StandardValues::Value> list;
        StandardValues::instance().mbGetValues(ctrl.mlSpecialIndex, list);
        for (const StandardValues::Value &v : list)
            values.append(v.second);
        return true;
    }
    // Working without a session is not an error: the list is just empty and no message appears.
    if (!mgr)
        return true;
    if (code == 101) {
        // A group list that cannot be read is simply empty.
        AutoLst<SpUserGroup::GroupInfo> groups;
        if (SUCCEEDED(mgr->mpoGetSp<SpUserGroup>()->mhGetGroups(groups)))
            for (const SpUserGroup::GroupInfo *g : groups)
                values.append(g->moName);
        return true;
    }
    if (code == 102 || code == 134) {
        AutoLst<SpWorkflowState> states;
        // Bit 1 of the flags marks an archived state. Code 134 leaves such states out, while 102
        // lists them under their archived name. A name that occurs twice is added once.
        hr = mgr->mpoGetSp<SpWorkflow>()->mhGetStates(0, states);
        if (SUCCEEDED(hr))
            for (const SpWorkflowState *s : states) {
                const bool archived = (s->mlFlags & 1) != 0;
                if (code == 134 && archived)
                    continue;
                addOnce(values, code == 102 && archived ? QString(s->moArchivedName) : QString(s->moName));
            }
    } else if (code == 133) {
        AutoLst<SpDocType::DocType> types;
        hr = mgr->mpoGetSp<SpDocType>()->mhGetDocTypes(types);
        if (SUCCEEDED(hr))
            for (const SpDocType::DocType *t : types)
                if (!QString(t->moName).isEmpty())
                    addOnce(values, t->moName);
    } else if (const UserSource *u = userSource(code)) {
        AutoLst<UserDataEx> users;
        hr = mgr->mpoGetSp<SpUser>()->mhGetAllEnabledEx(users);
        if (SUCCEEDED(hr)) {
            // The creator entry goes in before the users, so it is offered even when no user is
            // enabled.
            values.append(creatorEntry());
            // A field of -1 means the login name; otherwise it indexes the user's texts. Users who
            // share a value, such as one department, give a single entry.
            for (const UserDataEx *user : users)
                addOnce(values, u->field < 0 ? QString(user->moLogin) : QString(user->moTexts[u->field]));
        }
    } else if (code == 109 || code == 137) {
        AutoLst<SpWorkflowInfo> workflows;
        hr = mgr->mpoGetSp<SpWorkflow>()->mhGetWorkflows(workflows);
        if (SUCCEEDED(hr))
            for (const SpWorkflowInfo *w : workflows)
                if (code == 109 || (w->mlFlags & 1) == 0)
                    addOnce(values, w->moName);
    } else if (code == 104) {
        std::vector<SpPicklore::CardListRow> rows;
        // A card list is picked by the id kept beside code 104. Its rows are added as they come,
        // repeats included.
        hr = mgr->mpoGetSp<SpPicklore>()->mhGetRows(ctrl.mlCardListID, rows);
        if (SUCCEEDED(hr))
            for (const SpPicklore::CardListRow &row : rows)
                values.append(row.moValue);
    }
    // Only the sources that set hr get here with a failure. Values are cleared so that callers
    // never see a partial list.
    if (FAILED(hr)) {
        values.clear();
        showFailure(hr);
        return false;
    }
    return true;
}

void PropList::mvFillDefaultList(CardCtrl &ctrl)
{
    QComboBox *combo = mpoGetDefaultCombo();
    // A default from a variable lists variable names and ignores the item source. The first name
    // is selected, so callers that want another must select it afterwards.
    if (ctrl.mlDefaultType == 4 || ctrl.mlDefaultType == 5) {
        combo->setEnabled(true);
        combo->clear();
        QStringList names;
        VarLib::instance().mvGetVariableNames(names);
        names.sort(Qt::CaseInsensitive);
        combo->addItems(names);
        combo->setCurrentIndex(names.isEmpty() ? -1 : 0);
        return;
    }
    QStringList values;
    // The result can be ignored, because a failure has been reported and leaves the list empty.
    sbCollectValues(ctrl, values);
    combo->clear();
    // Empty values are dropped here, and a single empty entry is put at the top below, which lets
    // the user choose no default.
    values.removeAll(QString());
    if (ctrl.mlSpecialValue != 102)
        values.sort(Qt::CaseInsensitive);
    // The states keep the vault's order; every other list is sorted.
    combo->addItem(QString());
    combo->addItems(values);
    // Nothing is selected, and an editable combo loses its text. Callers put the wanted value back
    // after this call.
    combo->setCurrentIndex(-1);
}

void PropList::mvLoad(CardCtrl &ctrl)
{
    // A reserved variable takes no default of its own, so the default controls and the read-only
    // box are disabled for it.
    const bool reserved = sbIsReservedVariable(ctrl.moVariable);
    mvEnableDefaultCtrls(!reserved);
    m_source->clear();
    mvAddSource(tsText(41, u"Group list"), 101);
    if (ctrl.mlType == kCtrlComboDropDown)
        mvAddSource(tsText(218, u"History"), 103);
    StandardValues &std = StandardValues::instance();
    for (StandardValues::Position pos = std.mpoGetFirstListPosition(); pos;) {
        QString name;
        // The 0 marks a standard list, which mvOnSourceSel finds again by this name.
        if (std.mbGetListName(std.miGetNextListId(pos), name))
            mvAddSource(name, 0);
    }
    mvAddSource(tsText(217, u"State list"), 102);
    mvAddSource(tsText(310, u"State list without archived"), 134);
    mvAddSource(tsText(306, u"Category"), 133);
    const QString users = tsText(40, u"User list") + QLatin1Char(' ');
    for (const UserSource &u : kUserSources) {
        const QString text = tsText(u.string, u.text);
        // Attribute names without parentheses of their own get them here, so code 111 reads "User
        // list (First name)".
        mvAddSource(users + (u.parenthesised ? QLatin1Char('(') + text + QLatin1Char(')') : text), u.code);
    }
    mvAddSource(tsText(233, u"Workflow list"), 109);
    mvAddSource(tsText(319, u"Workflow list without archived"), 137);
    if (SpMgr *mgr = manager()) {
        std::vector<SpPicklore::CardList *> lists;
        const HRESULT hr = mgr->mpoGetSp<SpPicklore>()->mhGetLists(lists);
        if (FAILED(hr))
            showFailure(hr);
        for (SpPicklore::CardList *list : lists) {
            // Packs the low 16 bits of the list's id above the code 104, the form that
            // mvOnSourceSel takes apart. The search for the stored list further down must build
            // the same number.
            mvAddSource(list->moName, std::int32_t((std::uint32_t(list->mlID) & 0xFFFF) << 16) + 104);
            // The list hands over ownership of its entries, so each is freed once its name and id
            // are in the combo.
            delete list;
        }
    }
    // Sorting moves rows, so it has to come before the lookups below turn the stored code into a
    // row number.
    m_source->model()->sort(0);

    const int code = ctrl.mlSpecialValue;
    // Free text is the fallback for code 0 and for codes not known here. A source that is no
    // longer in the combo falls back to row 0.
    int mode = 1;
    int index = 0;
    if (isListedSource(code)) {
        mode = 0;
        index = std::max(0, m_source->findData(QVariant(code)));
    } else if (code == 104) {
        mode = 0;
        index = std::max(
            0, m_source->findData(QVariant(std::int32_t((std::uint32_t(ctrl.mlCardListID) & 0xFFFF) << 16) + 104)));
    } else if (code == 255) {
        mode = 0;
        QString name;
        if (std.mbGetListName(ctrl.mlSpecialIndex, name))
            index = std::max(0, m_source->findText(name, Qt::MatchExactly));
    } else if (code == 105) {
        // Items chosen by another variable's value: kept as stored.
        mode = 2;
    }
    if (mode == 1) {
        QString text = mpoCtrlView() ? mpoCtrlView()->moGetText() : ctrl.moText;
        m_freeText->setPlainText(text);
    } else {
        m_freeText->clear();
    }
    // The widgets are set directly and not through mvSetItemsMode, which would write the source
    // back to the control while the combo is not yet on the stored row.
    mvCheck(IDC_SOURCE_RADIO, mode == 0);
    mvCheck(IDC_FREE_RADIO, mode == 1);
    mvCheck(IDC_BY_VARIABLE, mode == 2);
    m_source->setEnabled(mode == 0);
    m_freeText->setEnabled(mode == 1);
    ctl<QPushButton>(IDC_DETAILS)->setEnabled(mode == 2);
    m_source->setCurrentIndex(index);

    if (ctrl.mlDefaultType == 4 || ctrl.mlDefaultType == 5) {
        const int id = ctrl.mlDefaultType == 4 ? IDC_FOLDER_VAR : IDC_FILE_VAR;
        mvOnListVariable(id);
        // The names are compared without regard to case. A stored variable that is gone switches
        // the page to a specified, empty default.
        const int i = m_defaultDrop->findText(ctrl.moSourceVariable, Qt::MatchFixedString);
        if (i >= 0) {
            m_defaultDrop->setCurrentIndex(i);
        } else {
            mvOnSpecifyValue();
            mpoGetDefaultCombo()->setCurrentIndex(-1);
            mpoGetDefaultCombo()->setEditText(QString());
        }
    } else {
        // Both values are taken before mvOnSpecifyValue runs, because that call sets the default
        // type to 1 and refills the combo.
        const bool creator = ctrl.mlDefaultType == 2 && isCreatorSpecial(ctrl.mlDefaultSpecial);
        const QString text = ctrl.moDefault;
        mvOnSpecifyValue();
        QComboBox *combo = mpoGetDefaultCombo();
        if (creator) {
            // The creator type is put back after mvOnSpecifyValue overwrote it. Whatever the
            // field, 8 is used while the page is open; mvStore works out the exact number from the
            // source again, such as 31 for code 111.
            ctrl.mlDefaultType = 2;
            ctrl.mlDefaultSpecial = 8;
            combo->setCurrentIndex(combo->findText(creatorEntry(), Qt::MatchStartsWith));
        } else {
            int i = -1;
            // The first entry that begins with the stored text is taken, whatever its case. An
            // empty default skips the search, since it would match the first row.
            if (!text.isEmpty())
                for (int n = 0; n < combo->count() && i < 0; ++n)
                    if (combo->itemText(n).startsWith(text, Qt::CaseInsensitive))
                        i = n;
            combo->setCurrentIndex(i);
            // An editable combo can still show a default that is not in the list; the fixed one is
            // left without a selection.
            if (i < 0 && combo->isEditable())
                combo->setEditText(text);
        }
        ctrl.mlDefaultType = creator ? 2 : ctrl.mlDefaultType;
    }
    const int card = meGetCardType();
    // On card type 3 the specified value and the folder variable cannot be changed, and the file
    // variable is offered on type 4 only.
    if (card == 3)
        for (int id : {int(IDC_SPECIFY), int(IDC_FOLDER_VAR), int(IDC_DEFAULT_EDIT)})
            mvEnable(id, false);
    if (card != 4)
        mvEnable(IDC_FILE_VAR, false);
    mvEnable(IDC_READONLY, !reserved);
    mvLoadDefaultScope(ctrl, reserved);
}

bool PropList::mvStore(CardCtrl &ctrl)
{
    mvStoreDefaultScope(ctrl);
    // Items that come from a special value or another variable leave the
    // control no free text: the page shows none for such a list once it is
    // loaded again, so the text stored now is the one a later click stores.
    if (!mbChecked(IDC_FREE_RADIO))
        ctrl.moText.clear();
    if (mbChecked(IDC_SPECIFY)) {
        QComboBox *combo = mpoGetDefaultCombo();
        // A fixed combo without a selection counts as an empty default, while an editable one
        // gives whatever has been typed.
        const QString text = combo->isEditable() ? combo->currentText()
                                                 : (combo->currentIndex() >= 0 ? combo->currentText() : QString());
        ctrl.moSerialName.clear();
        const int code = ctrl.mlSpecialValue;
        // The creator entry counts only while the source is a user list. The number stored depends
        // on the field shown: full names, code 107, give 19. With another source the same text is
        // an ordinary value.
        if (creatorSpecial(code) != 0 && text == creatorEntry()) {
            ctrl.mlDefaultType = 2;
            ctrl.moDefault.clear();
            ctrl.mlDefaultSpecial = creatorSpecial(code);
        } else {
            ctrl.mlDefaultSpecial = 0;
            ctrl.moDefault = text;
            // An empty text means no default at all, so the type becomes 0 and not 1.
            ctrl.mlDefaultType = text.isEmpty() ? 0 : 1;
        }
    } else if (mbChecked(IDC_FOLDER_VAR) || mbChecked(IDC_FILE_VAR)) {
        const QString name = m_defaultDrop->currentIndex() >= 0 ? m_defaultDrop->currentText() : QString();
        VarDefData def;
        def.moName = name;
        // The variable must still exist in the library. If it does not, or none is selected, the
        // control is stored without a default.
        if (!name.isEmpty() && VarLib::instance().mbGetVarDef(def, 0)) {
            ctrl.mlDefaultType = mbChecked(IDC_FOLDER_VAR) ? 4 : 5;
            ctrl.moSourceVariable = name;
        } else {
            ctrl.mlDefaultType = 0;
            ctrl.moSourceVariable.clear();
        }
    }
    return true;
}

void PropList::mvApplyOwnDefaults(CardCtrl &ctrl, bool reserved)
{
    // For a reserved variable both combos lose their selection and are disabled, the hidden one
    // too, so that swapping them later brings up no stale value.
    if (reserved) {
        for (QComboBox *combo : {m_defaultEdit, m_defaultDrop}) {
            combo->setCurrentIndex(-1);
            combo->setEnabled(false);
        }
        return;
    }
    // The list is filled into the current combo only, but both are enabled, so the other is ready
    // when the default kind changes.
    mvFillDefaultList(ctrl);
    m_defaultEdit->setEnabled(true);
    m_defaultDrop->setEnabled(true);
}
