// The edit box, date and check box pages.

#include "cards/design/ctrlview.h"
#include "cards/design/formula.h"
#include "cards/design/formview.h"
#include "cards/design/propvalue.h"
#include "cards/model/carddoc.h"
#include "cards/model/varlib.h"

#include "controls/blob.h"
#include "outside/alertpane/msgbox.h"
#include "outside/fieldpad/fieldpad.h"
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
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The validation label of a variable type; empty for types without one.
QString validationLabel(int type)
{
    // These type numbers are shared by allowsRange, mvShowRange, mbStoreRange and the low 16 bits
    // of the variable list's item data, so a new type has to be added in each of those places.
    switch (type) {
    case 1:
        return tsText(137, u"Text length");
    case 2:
        return tsText(138, u"Integer value range");
    case 3:
        return tsText(139, u"Decimal value range");
    case 4:
        return tsText(141, u"Yes or no");
    case 5:
        return tsText(140, u"Date range");
    default:
        return QString();
    }
}

// Type 4 is left out although it has a label: a yes or no value has nothing to limit, so the page
// names the validation but keeps the limit fields disabled.
bool allowsRange(int type) { return type == 1 || type == 2 || type == 3 || type == 5; }

} // namespace

// ---- validation range of edit boxes ----------------------------------------

QGroupBox *PropValue::mvAddValidationGroup()
{
    // Each limit gets two editors in neighbouring columns, a text field and a date picker. The
    // group is built once, before any variable type is known, and mvShowRange later shows the pair
    // that fits the type.
    auto *validation = withId(new QGroupBox(QStringLiteral("Validation"), this), IDC_VALIDATION_GROUP);
    auto *v = new QGridLayout(validation);
    v->addWidget(withId(new QLabel(QStringLiteral("(Validation Type)"), validation), IDC_VALIDATION_TYPE), 0, 0, 1, 3);
    auto *hasMin = withId(new QCheckBox(QStringLiteral("Min:"), validation), IDC_HAS_MIN);
    auto *hasMax = withId(new QCheckBox(QStringLiteral("Max:"), validation), IDC_HAS_MAX);
    auto *min = withId(new QLineEdit(validation), IDC_MIN);
    auto *max = withId(new QLineEdit(validation), IDC_MAX);
    m_minDate = withId(new DatePick(validation, false), IDC_MIN_DATE);
    m_maxDate = withId(new DatePick(validation, false), IDC_MAX_DATE);
    v->addWidget(hasMin, 1, 0);
    v->addWidget(min, 1, 1);
    v->addWidget(m_minDate, 1, 2);
    v->addWidget(hasMax, 2, 0);
    v->addWidget(max, 2, 1);
    v->addWidget(m_maxDate, 2, 2);
    layout()->addWidget(validation);
    // The tick switches both editors of the limit, so the handler need not know which one is
    // visible. Because clicked fires for user clicks and not for setChecked, ticking the box from
    // code does not run this.
    connect(hasMin, &QCheckBox::clicked, this, [this](bool on) {
        mvEnable(IDC_MIN, on);
        m_minDate->setEnabled(on);
        mvSetModified();
    });
    connect(hasMax, &QCheckBox::clicked, this, [this](bool on) {
        mvEnable(IDC_MAX, on);
        m_maxDate->setEnabled(on);
        mvSetModified();
    });
    connect(min, &QLineEdit::textEdited, this, [this] { mvSetModified(); });
    connect(max, &QLineEdit::textEdited, this, [this] { mvSetModified(); });
    m_minDate->changed = [this] { mvSetModified(); };
    m_maxDate->changed = [this] { mvSetModified(); };
    return validation;
}

// Works in two modes. With a control it loads that control's limits into the fields; with null
// just the type has changed, so ticks and entries stay as they are unless the new type has no
// range, in which case they are cleared.
void PropValue::mvShowRange(int type, CardCtrl *ctrl)
{
    const bool date = type == 5;
    m_minDate->setVisible(date);
    m_maxDate->setVisible(date);
    mvShow(IDC_MIN, !date);
    mvShow(IDC_MAX, !date);
    const QString label = validationLabel(type);
    ctl<QLabel>(IDC_VALIDATION_TYPE)
        ->setText(label.isEmpty() ? QString() : QLatin1Char('(') + label + QLatin1Char(')'));
    const bool range = allowsRange(type);
    if (ctrl) {
        double min = 0, max = 0;
        bool hasMin = false, hasMax = false;
        ctrl->mvGetValidationRange(min, max, hasMin, hasMax);
        // Drops limits stored for a type that cannot have them, so the check boxes come up
        // unticked and the editors disabled below.
        if (!range) {
            hasMin = false;
            hasMax = false;
        }
        QString minText, maxText;
        if (type == 1 || type == 2) {
            // Lengths and integers are cut towards zero, not rounded: 12.9 shows as 12 and -3.7 as
            // -3. mbStoreRange truncates the same way, so showing and storing agree.
            minText = QString::number(qint64(std::trunc(min)));
            maxText = QString::number(qint64(std::trunc(max)));
        } else if (type == 3) {
            // Decimals are shown with four places, so 2.5 appears as 2.5000 and digits beyond the
            // fourth place are rounded off in the field.
            minText = QString::asprintf("%0.4f", min);
            maxText = QString::asprintf("%0.4f", max);
        } else if (date) {
            m_minDate->mvSetDate(min);
            m_maxDate->mvSetDate(max);
        }
        // For dates both strings are still empty here, which wipes any number left in the hidden
        // text fields from an earlier type.
        ctl<QLineEdit>(IDC_MIN)->setText(minText);
        ctl<QLineEdit>(IDC_MAX)->setText(maxText);
        mvEnable(IDC_MIN, hasMin);
        m_minDate->setEnabled(hasMin);
        mvEnable(IDC_MAX, hasMax);
        m_maxDate->setEnabled(hasMax);
        mvCheck(IDC_HAS_MIN, hasMin);
        mvCheck(IDC_HAS_MAX, hasMax);
    }
    mvEnable(IDC_HAS_MIN, range);
    mvEnable(IDC_HAS_MAX, range);
    // Runs when the user picks a variable whose type has no range. Unticking and emptying here
    // keeps an old limit from reappearing if a type with a range is picked next.
    if (!ctrl && !range) {
        mvCheck(IDC_HAS_MIN, false);
        mvCheck(IDC_HAS_MAX, false);
        for (int id : {int(IDC_MIN), int(IDC_MAX)}) {
            mvEnable(id, false);
            ctl<QLineEdit>(id)->clear();
        }
        m_minDate->setEnabled(false);
        m_maxDate->setEnabled(false);
    }
}

// Checks the fields and writes them to the control in one call at the very end, so a false return
// leaves the control's limits untouched. On failure the focus goes to the field to correct. A
// limit that is not ticked is passed on as 0 with its flag off.
bool PropValue::mbStoreRange(CardCtrl &ctrl, int type)
{
    const bool hasMin = mbChecked(IDC_HAS_MIN);
    const bool hasMax = mbChecked(IDC_HAS_MAX);
    double min = 0, max = 0;
    if ((type == 1 || type == 2 || type == 3) && mbRefreshing()) {
        if (hasMin)
            min = ctl<QLineEdit>(IDC_MIN)->text().trimmed().toDouble();
        if (hasMax)
            max = ctl<QLineEdit>(IDC_MAX)->text().trimmed().toDouble();
        if (type != 3) {
            min = std::trunc(min);
            max = std::trunc(max);
        }
    } else if (type == 1 || type == 2) {
        int value = 0;
        if (hasMin) {
            if (!mbGetEditInt(IDC_MIN, 0, 0, type == 1, false, value)) {
                ctl<QLineEdit>(IDC_MIN)->setFocus();
                return false;
            }
            // Has to be set before the maximum is read, because int(min) is passed into that
            // check. Without a minimum it is still 0.
            min = value;
        }
        if (hasMax) {
            if (!mbGetEditInt(IDC_MAX, int(min), 0, type == 1, false, value)) {
                ctl<QLineEdit>(IDC_MAX)->setFocus();
                return false;
            }
            max = value;
        }
    } else if (type == 3) {
        if (hasMin && !mbGetEditDouble(IDC_MIN, 0, 0, false, false, min)) {
            ctl<QLineEdit>(IDC_MIN)->setFocus();
            return false;
        }
        if (hasMax && !mbGetEditDouble(IDC_MAX, 0, 0, false, false, max)) {
            ctl<QLineEdit>(IDC_MAX)->setFocus();
            return false;
        }
    } else if (type == 5) {
        if (hasMin)
            min = m_minDate->mdGetDate();
        if (hasMax)
            max = m_maxDate->mdGetDate();
    }
    // Compares the limits once both are numbers, dates included. Equal limits pass, so 5 to 5 is
    // accepted, while 10.5 to 2 is refused. A refresh skips the test, since a half-typed maximum
    // would otherwise raise a message box. Types without a range keep 0 and 0 and cannot fail
    // here.
    if (hasMin && hasMax && min > max && !mbRefreshing()) {
        giMsg(tsText(8, u"The minimum limit is larger than the maximum limit."), MB_OK);
        if (type == 5)
            m_maxDate->setFocus();
        else
            ctl<QLineEdit>(IDC_MAX)->setFocus();
        return false;
    }
    // The flags are masked by type once more, so a tick that does not belong to the type cannot
    // reach the control as an active limit.
    ctrl.mvSetValidationRange(min, max, hasMin && allowsRange(type), hasMax && allowsRange(type));
    return true;
}

// The variable editor of the vault (the variable library's entry to it).
bool VarLib::mbEditVariables(QWidget *parent, const QString &name)
{
    Db *db = mpoGetDb();
    if (!db)
        return false;
    long userId = 0;
    if (!db->mbGetLoggedInUsersID(userId))
        return false;
    const QString select = name;
    // An empty name is turned into a null pointer, meaning no variable is preselected. Otherwise
    // the pointer refers to the local copy, which lives until the call returns.
    if (!gbEditVariables(parent, db->mpoGetSp(), gAppState().vaultName, userId, name.isEmpty() ? nullptr : &select,
                         gAppState().openCardsUsing))
        return false;
    // Reached when the editor reports success. Without a database, without a user id or after a
    // false result the function returns false and the library is not invalidated.
    mvInvalidate();
    return true;
}

// ---- edit box page ------------------------------------------------------------

PropEdit::PropEdit() : PropValue(131, QStringLiteral("PropEdit")), m_formula(new Blob(0))
{
    mvAddHeading();
    mvAddValueGroup();
    mvAddValidationGroup();
    mvAddFlagsGroup(true);
    mvAddConfigurations(mvAddDefaultGroup(true));
    // The formula group wraps the Blob created in the initialiser list, so that object must exist
    // before this call. The two returned buttons are connected further down.
    const auto [menu, dialog] = mvAddFormulaGroup(*m_formula);
    miChosenDefault = 0;

    connect(ctl<QCheckBox>(IDC_MULTILINE), &QCheckBox::clicked, this, [this] {
        if (miChosenDefault == 1)
            mvOnTextValue();
        mvSetModified();
    });
    // Unlike textEdited and clicked, textChanged also fires for changes made from code. Setting
    // the formula in mvLoad or after the formula dialog can therefore mark the page as modified as
    // well.
    connect(&m_formula->mroGetCtrl(), &QTextEdit::textChanged, this, [this] { mvSetModified(); });
    connect(menu, &QPushButton::clicked, this, [this] { gbShowFormulaMenu(*m_formula, IDC_FORMULA_MENU); });
    connect(dialog, &QPushButton::clicked, this, [this] { mvOnFormulaDialog(); });
    mbInitStrWnd(this, objectName());
}

// The page owns the Blob from its constructor. This delete runs before the base class destructors
// remove the remaining child widgets.
PropEdit::~PropEdit() { delete m_formula; }

QString PropEdit::moGetCaption() const
{
    // Gets the bare word out of a numbered pattern by filling in a digit and removing it again:
    // "Edit%d" becomes "Edit9" and then "Edit". Any other 9 in a translated text would vanish too.
    return tsText(52, u"Edit%d").replace(QStringLiteral("%d"), QStringLiteral("9")).remove(QLatin1Char('9'));
}

QString PropEdit::moGetTitle() const { return tsText(22, u"Editbox Properties"); }

// Finds the type of the selected variable in one of two ways. Item data below 0x10000 means the
// type is looked up by name in the library; larger data carries the type in its low 16 bits and is
// accepted for card type 3, so 0x10005 gives type 5. A name that is not found, or large data on
// another card type, clears the selection.
void PropEdit::mvOnVariablesEdited()
{
    if (m_variable->currentIndex() < 0)
        return;
    const int data = m_variable->currentData().toInt();
    if (data < 0x10000) {
        VarDefData def;
        def.moName = m_variable->currentText();
        if (VarLib::instance().mbGetVarDef(def, 0))
            mvShowValidation(def.mlType, nullptr);
        else
            m_variable->setCurrentIndex(-1);
    } else if (meGetCardType() == 3) {
        mvShowValidation(data & 0xFFFF, nullptr);
    } else {
        m_variable->setCurrentIndex(-1);
    }
}

void PropEdit::mvOnVariableSelChange()
{
    PropValue::mvOnVariableSelChange();
    mvOnVariablesEdited();
}

void PropEdit::mvLoad(CardCtrl &ctrl)
{
    const bool reserved = sbIsReservedVariable(ctrl.moVariable);
    mvEnableDefaultCtrls(!reserved);
    // The formula offers the vault's variables.
    if (VarLib::instance().mpoGetDb()) {
        QStringList names;
        VarLib::instance().mvGetVariableNames(names);
        // The old patterns are removed first, so loading one control after another does not pile
        // up the same variable names.
        m_formula->mvClearPatterns();
        gvAddVariablePatterns(*m_formula, names);
    }
    mvShowValidation(ctrl.mlGetVariableType(), &ctrl);
    mvCheck(IDC_MULTILINE, ctrl.mbMultiLine);
    m_formula->mvSetText(ctrl.moFormula);
    mvOnVariableSelChange();
    mvApplyVariable(ctrl, reserved);
    if (meGetCardType() != 4)
        mvEnable(IDC_FILE_VAR, false);
}

// The range is stored first because it is the one step that can refuse. On a bad limit the method
// returns before the multi-line flag, the formula or the default is written.
bool PropEdit::mvStore(CardCtrl &ctrl)
{
    if (!mbStoreRange(ctrl, ctrl.mlGetVariableType()))
        return false;
    ctrl.mbMultiLine = mbChecked(IDC_MULTILINE);
    ctrl.moFormula = m_formula->moGetText().trimmed();
    mvStoreDefault(ctrl);
    return true;
}

void PropEdit::mvOnFormulaDialog()
{
    // The dialog edits its own copy of the formula. The text goes back into the page when the
    // dialog is accepted; cancelling leaves the page as it was.
    InputFormulaDlg dlg(this);
    VarLib::instance().mvGetVariableNames(dlg.moNames);
    dlg.moFormula = m_formula->moGetText();
    if (dlg.miRun() == QDialog::Accepted)
        m_formula->mvSetText(dlg.moFormula);
}

// ---- date page ----------------------------------------------------------------

PropDatePicker::PropDatePicker() : PropValue(184, QStringLiteral("PropDatePicker"))
{
    mvAddHeading();
    mvAddValueGroup();
    auto *validation = withId(new QGroupBox(QStringLiteral("Validation"), this), 1009);
    auto *v = new QGridLayout(validation);
    m_minDate = withId(new DatePick(validation, true), IDC_MIN_DATE);
    m_maxDate = withId(new DatePick(validation, true), IDC_MAX_DATE);
    // These labels carry the ids that are check boxes on the edit box page. There is nothing to
    // tick here: whether a limit exists is held by the picker itself and read through mbHasDate.
    v->addWidget(withId(new QLabel(QStringLiteral("Min:"), validation), IDC_HAS_MIN), 0, 0);
    v->addWidget(m_minDate, 0, 1);
    v->addWidget(withId(new QLabel(QStringLiteral("Max:"), validation), IDC_HAS_MAX), 1, 0);
    v->addWidget(m_maxDate, 1, 1);
    layout()->addWidget(validation);
    mvAddFlagsGroup(false);
    mvAddConfigurations(mvAddDefaultGroup(true));
    ctl<QRadioButton>(IDC_SPECIAL_VALUE)->setText(tsText(10, u"Today's Date"));
    mvAddTooltip();
    layout()->addStretch(1);
    m_minDate->changed = [this] { mvSetModified(); };
    m_maxDate->changed = [this] { mvSetModified(); };
    mbInitStrWnd(this, objectName());
}

QString PropDatePicker::moGetTitle() const { return tsText(147, u"Date Field Properties"); }

// There are three cases. Type 5 with a control loads its limits, type 5 without one keeps the
// dates already on the page, and any other type empties both pickers. A stored value counts only
// if its flag is set, because mvStore writes 0 for a missing limit.
void PropDatePicker::mvShowValidation(int type, CardCtrl *ctrl)
{
    if (type == 5 && ctrl) {
        double min = 0, max = 0;
        bool hasMin = false, hasMax = false;
        ctrl->mvGetValidationRange(min, max, hasMin, hasMax);
        hasMin ? m_minDate->mvSetDate(min) : m_minDate->mvSetNoDate();
        hasMax ? m_maxDate->mvSetDate(max) : m_maxDate->mvSetNoDate();
    } else if (type != 5) {
        m_minDate->mvSetNoDate();
        m_maxDate->mvSetNoDate();
    }
    for (QWidget *w : {static_cast<QWidget *>(m_minDate), static_cast<QWidget *>(m_maxDate),
                       findControl(this, IDC_HAS_MIN), findControl(this, IDC_HAS_MAX)})
        w->setEnabled(type == 5);
    // The pickers are enabled by type alone so that a date can still be set, but the inner edit
    // also needs a date to be present.
    m_minDate->mpoEdit()->setEnabled(type == 5 && m_minDate->mbHasDate());
    m_maxDate->mpoEdit()->setEnabled(type == 5 && m_maxDate->mbHasDate());
}

// Resolves the type in the same way as the edit box page. Passing null for the control matters:
// switching between two date variables keeps the limits on the page, while a variable of another
// type clears them.
void PropDatePicker::mvOnVariablesEdited()
{
    if (m_variable->currentIndex() < 0)
        return;
    const int data = m_variable->currentData().toInt();
    if (data < 0x10000) {
        VarDefData def;
        def.moName = m_variable->currentText();
        if (VarLib::instance().mbGetVarDef(def, 0))
            mvShowValidation(def.mlType, nullptr);
        else
            m_variable->setCurrentIndex(-1);
    } else if (meGetCardType() == 3) {
        mvShowValidation(data & 0xFFFF, nullptr);
    } else {
        m_variable->setCurrentIndex(-1);
    }
}

void PropDatePicker::mvOnVariableSelChange()
{
    mvSetModified();
    if (CardCtrl *ctrl = mpoCtrl()) {
        // Must be read before mvSetVariable can change the control's variable, since the
        // comparison of was and now below needs the old state.
        const bool was = sbIsReservedVariable(ctrl->moVariable);
        const QString name = m_variable->currentIndex() >= 0 ? m_variable->currentText() : QString();
        const bool now = sbIsReservedVariable(name);
        // The comparison ignores case, so a list entry "duedate" for a control on "DueDate" does
        // not count as a change and neither the control nor its view is touched.
        if (m_variable->currentIndex() >= 0 && name.compare(ctrl->moVariable, Qt::CaseInsensitive) != 0) {
            ctrl->mvSetVariable(name.trimmed(), m_variable->currentData().toInt());
            ctrl->mbChangedByEditor = true;
            if (CardCtrlView *view = mpoCtrlView())
                view->mvShowVariable(name);
        }
        mvApplyVariable(*ctrl, now);
        // Acts when the choice moves between a reserved and an ordinary variable. Moving to a
        // reserved one ticks read-only and locks it; moving back unticks and unlocks it. Between
        // two variables of the same kind the user's own settings stay.
        if (was != now) {
            mvEnable(IDC_READONLY, !now);
            mvEnable(IDC_ALL_CONFIGS, !now);
            mvCheck(IDC_READONLY, now);
            mvCheck(IDC_ALL_CONFIGS, false);
        }
    }
    mvOnVariablesEdited();
}

void PropDatePicker::mvLoad(CardCtrl &ctrl)
{
    const bool reserved = sbIsReservedVariable(ctrl.moVariable);
    mvEnableDefaultCtrls(!reserved);
    mvShowValidation(ctrl.mlGetVariableType(), &ctrl);
    // Comes after the limits are loaded. It ends in mvOnVariablesEdited, which passes no control
    // and so leaves the loaded dates alone while the type is still 5.
    mvOnVariableSelChange();
    mvApplyVariable(ctrl, reserved);
    const int card = meGetCardType();
    if (card == 3)
        for (int id : {int(IDC_SERIAL_NUMBER), int(IDC_TEXT_VALUE), int(IDC_SPECIAL_VALUE), int(IDC_FOLDER_VAR),
                       int(IDC_DEFAULT_MULTI)})
            mvEnable(id, false);
    if (card != 4)
        mvEnable(IDC_FILE_VAR, false);
    // Set explicitly because mvOnVariableSelChange touches this box just when the reserved state
    // flips, which it does not when the control's own variable is selected.
    mvEnable(IDC_READONLY, !reserved);
}

bool PropDatePicker::mvStore(CardCtrl &ctrl)
{
    const bool hasMin = m_minDate->mbHasDate();
    const bool hasMax = m_maxDate->mbHasDate();
    ctrl.mvSetValidationRange(hasMin ? m_minDate->mdGetDate() : 0, hasMax ? m_maxDate->mdGetDate() : 0, hasMin, hasMax);
    mvStoreDefault(ctrl);
    return true;
}

// Stores today's date as a special value instead of a fixed text. The text and serial number are
// cleared so that they do not linger beside it.
void PropDatePicker::mvStoreSpecialValue(CardCtrl &ctrl)
{
    ctrl.mlDefaultType = 2;
    ctrl.mlDefaultSpecial = 1;
    ctrl.moDefault.clear();
    ctrl.moSerialName.clear();
}

void PropDatePicker::mvOnSpecialValue()
{
    miChosenDefault = 2;
    mvCheck(IDC_SPECIAL_VALUE, true);
    for (int id : {int(IDC_TEXT_VALUE), int(IDC_SERIAL_NUMBER), int(IDC_FOLDER_VAR), int(IDC_FILE_VAR)})
        mvCheck(id, false);
    mvShowEditor(2, false);
    mvSetModified();
}

// ---- check box and radio button page -----------------------------------------------

PropCheck::PropCheck() : PropValue(182, QStringLiteral("PropCheck"))
{
    mvAddHeading();
    auto *captionGroup = withId(new QGroupBox(QStringLiteral("Caption"), this), IDC_CAPTION_GROUP);
    auto *c = new QVBoxLayout(captionGroup);
    m_caption = withId(new QLineEdit(captionGroup), IDC_CAPTION);
    c->addWidget(m_caption);
    layout()->addWidget(captionGroup);
    mvAddValueGroup();
    mvAddFlagsGroup(false);
    QGroupBox *defaults = mvAddDefaultGroup(false);
    // The cast relies on mvAddDefaultGroup giving its group a QVBoxLayout. It is unchecked, so a
    // change of layout there has to be matched here.
    auto *d = static_cast<QVBoxLayout *>(defaults->layout());
    for (const auto &[id, text] : {std::pair {int(IDC_NO_DEFAULT), QStringLiteral("No default value")},
                                   std::pair {int(IDC_CHECKED), QStringLiteral("Checked")},
                                   std::pair {int(IDC_UNCHECKED), QStringLiteral("Unchecked")},
                                   std::pair {int(IDC_FOLDER_VAR), QStringLiteral("Folder card variable")},
                                   std::pair {int(IDC_FILE_VAR), QStringLiteral("File card variable")}}) {
        auto *r = withId(new QRadioButton(text, defaults), id);
        // Qt does not let the ticked button of an auto-exclusive group be unticked from code, yet
        // mvLoad needs a state with nothing ticked. With exclusivity off, mvOnChoice and
        // mvOnVariableChoice must untick the other buttons themselves.
        r->setAutoExclusive(false);
        d->addWidget(r);
        // The two variable choices need the list below filled, the other three need it emptied,
        // hence two handlers. The id is copied in the capture because C++17 lambdas cannot capture
        // a structured binding by name.
        if (id == IDC_FOLDER_VAR || id == IDC_FILE_VAR)
            connect(r, &QRadioButton::clicked, this, [this, id = id] { mvOnVariableChoice(id); });
        else
            connect(r, &QRadioButton::clicked, this, [this, id = id] { mvOnChoice(id); });
    }
    m_defaultVariable = withId(new QComboBox(defaults), IDC_DEFAULT_VARIABLE);
    d->addWidget(m_defaultVariable);
    mvAddConfigurations(defaults);
    mvAddTooltip();
    layout()->addStretch(1);
    connect(m_caption, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (CardCtrlView *view = mpoCtrlView())
            view->mvSetText(text);
        mvSetModified();
    });
    // activated fires for a choice made by the user and not for setCurrentIndex, so selecting the
    // stored variable in mvLoad does not come through here.
    connect(m_defaultVariable, &QComboBox::activated, this, [this] {
        mbDefaultChanged = true;
        mvSetModified();
    });
    mbInitStrWnd(this, objectName());
}

QString PropCheck::moGetCaption() const { return m_caption->text(); }

QString PropCheck::moGetTitle() const
{
    CardCtrl *ctrl = mpoCtrl();
    if (!ctrl)
        return QStringLiteral("?");
    return ctrl->mlType == kCtrlCheckBox ? tsText(23, u"Checkbox Properties") : tsText(24, u"Radio Button Properties");
}

// Turns the buttons into a number: 0 and 1 are the values mvStore writes as text for a check box,
// 2 and 3 the folder and file variable. "No default value" and nothing ticked at all both give -1.
int PropCheck::miGetDefaultChoice() const
{
    if (mbChecked(IDC_UNCHECKED))
        return 0;
    if (mbChecked(IDC_CHECKED))
        return 1;
    if (mbChecked(IDC_FOLDER_VAR))
        return 2;
    if (mbChecked(IDC_FILE_VAR))
        return 3;
    return -1;
}

// Selects a default that needs no variable, so the variable list is emptied and disabled. It
// serves clicks as well as mvLoad, and raises mbDefaultChanged in both cases.
void PropCheck::mvOnChoice(int id)
{
    mvSetModified();
    m_defaultVariable->setEnabled(false);
    m_defaultVariable->clear();
    mbDefaultChanged = true;
    for (int other :
         {int(IDC_NO_DEFAULT), int(IDC_CHECKED), int(IDC_UNCHECKED), int(IDC_FOLDER_VAR), int(IDC_FILE_VAR)})
        mvCheck(other, other == id);
}

void PropCheck::mvOnVariableChoice(int id)
{
    for (int other :
         {int(IDC_NO_DEFAULT), int(IDC_CHECKED), int(IDC_UNCHECKED), int(IDC_FOLDER_VAR), int(IDC_FILE_VAR)})
        mvCheck(other, other == id);
    mvFillDefaultVariables();
}

void PropCheck::mvFillDefaultVariables()
{
    mvSetModified();
    m_defaultVariable->setEnabled(true);
    m_defaultVariable->clear();
    QStringList names;
    VarLib::instance().mvGetVariableNames(names);
    names.sort(Qt::CaseInsensitive);
    m_defaultVariable->addItems(names);
    // Preselects the first name in case-insensitive order so that the choice is complete at once;
    // with no variables the index is -1 and mvStoreDefaultVariable falls back to no default.
    m_defaultVariable->setCurrentIndex(names.isEmpty() ? -1 : 0);
    mbDefaultChanged = true;
}

void PropCheck::mvLoad(CardCtrl &ctrl)
{
    const bool reserved = sbIsReservedVariable(ctrl.moVariable);
    mvLoadDefaultScope(ctrl, reserved);
    mbDefaultChanged = false;
    mvEnableDefaultCtrls(!reserved);
    for (int id : {int(IDC_NO_DEFAULT), int(IDC_CHECKED), int(IDC_UNCHECKED), int(IDC_FOLDER_VAR), int(IDC_FILE_VAR)})
        mvCheck(id, false);
    mvEnable(IDC_CONFIG_NAMES, mbChecked(IDC_CONFIG_EXCLUDE));
    if (CardCtrlView *view = mpoCtrlView())
        m_caption->setText(view->moGetText());
    else
        m_caption->setText(ctrl.moText);
    // A single radio button cannot have "unchecked" as its own default, so the choice is open to
    // check boxes alone.
    mvEnable(IDC_UNCHECKED, ctrl.mlType == kCtrlCheckBox && !reserved);
    switch (ctrl.mlDefaultType) {
    case 1: {
        mvOnChoice(IDC_NO_DEFAULT);
        QString value = ctrl.moDefault;
        // A radio button's default holds the caption of the button that is preselected, and
        // buttons on the same variable share it. With the default "Red", the button "Red" shows as
        // checked and "Blue" as unchecked.
        if (ctrl.mlType != kCtrlCheckBox)
            value = ctrl.moDefault == ctrl.moText ? QStringLiteral("1") : QStringLiteral("0");
        const int id = value.isEmpty() ? IDC_NO_DEFAULT : value == QLatin1String("1") ? IDC_CHECKED : IDC_UNCHECKED;
        mvOnChoice(id);
        break;
    }
    case 4:
    case 5: {
        mvOnVariableChoice(ctrl.mlDefaultType == 4 ? IDC_FOLDER_VAR : IDC_FILE_VAR);
        // MatchFixedString ignores case. If the variable is no longer in the list, both buttons
        // are unticked, so the choice reads as -1 and the next store clears the reference.
        const int i = m_defaultVariable->findText(ctrl.moSourceVariable, Qt::MatchFixedString);
        if (i >= 0) {
            m_defaultVariable->setCurrentIndex(i);
        } else {
            mvCheck(IDC_FOLDER_VAR, false);
            mvCheck(IDC_FILE_VAR, false);
            m_defaultVariable->setCurrentIndex(-1);
        }
        break;
    }
    default:
        mvOnChoice(IDC_NO_DEFAULT);
        break;
    }
    const int card = meGetCardType();
    // The file variable is missing from this list because the next test disables it for every card
    // type except 4.
    if (card == 3)
        for (int id : {int(IDC_NO_DEFAULT), int(IDC_CHECKED), int(IDC_UNCHECKED), int(IDC_FOLDER_VAR),
                       int(IDC_DEFAULT_VARIABLE)})
            mvEnable(id, false);
    if (card != 4)
        mvEnable(IDC_FILE_VAR, false);
    if (reserved)
        mvEnable(IDC_READONLY, false);
    // Filling the page above went through handlers that raise this flag. Lowering it last keeps a
    // mere load from being passed on to the other radio buttons at the next store.
    mbDefaultChanged = false;
}

void PropCheck::mvStoreDefaultVariable(CardCtrl &ctrl)
{
    const QString name = m_defaultVariable->currentIndex() >= 0 ? m_defaultVariable->currentText() : QString();
    ctrl.moDefault.clear();
    VarDefData def;
    def.moName = name;
    // The reference is kept when the library knows the name, as type 4 for a folder and 5 for a
    // file variable. An empty or unknown name stores type 0 and counts as a change.
    if (!name.isEmpty() && VarLib::instance().mbGetVarDef(def, 0)) {
        ctrl.mlDefaultType = mbChecked(IDC_FOLDER_VAR) ? 4 : 5;
        if (ctrl.moSourceVariable != name)
            mbDefaultChanged = true;
        ctrl.moSourceVariable = name;
    } else {
        ctrl.mlDefaultType = 0;
        ctrl.moSourceVariable.clear();
        mbDefaultChanged = true;
    }
}

// Check boxes start from a cleared default and store "0" or "1" as text. Radio buttons store their
// own caption when checked. For a radio button, choice 0 matches no branch on purpose of the
// shared default: the caption of the preselected button stays in place, so storing "Blue" does not
// erase "Red".
bool PropCheck::mvStore(CardCtrl &ctrl)
{
    ctrl.moSerialName.clear();
    ctrl.mlDefaultSpecial = 0;
    const int choice = miGetDefaultChoice();
    if (ctrl.mlType == kCtrlCheckBox) {
        ctrl.mlDefaultType = 0;
        ctrl.moDefault.clear();
        ctrl.moSourceVariable.clear();
        if (choice == 2 || choice == 3) {
            mvStoreDefaultVariable(ctrl);
        } else if (choice == 0 || choice == 1) {
            ctrl.moDefault = QString::number(choice);
            ctrl.mlDefaultType = 1;
        }
    } else if (choice == -1) {
        ctrl.mlDefaultType = 0;
        ctrl.moDefault.clear();
        ctrl.moSourceVariable.clear();
    } else if (choice == 1) {
        ctrl.mlDefaultType = 1;
        ctrl.moDefault = ctrl.moText;
        ctrl.moSourceVariable.clear();
    } else if (choice == 2 || choice == 3) {
        mvStoreDefaultVariable(ctrl);
    }
    // Comes after the control's own default is written, because the other radio buttons copy their
    // value or variable from it.
    if (mbDefaultChanged) {
        if (CFormwrightDoc *doc = ctrl.mpoGetDocument())
            gvPropagateRadioDefault(*doc, ctrl, choice);
    }
    mvStoreDefault(ctrl);
    return true;
}

namespace {

// Copies the default to the other radio buttons on the same variable and skips the source itself.
// Tabs are searched recursively, so buttons on nested tabs are reached too. Both old fields are
// cleared first, so a switch from a fixed value to a variable leaves no stale text. Choice 3, for
// example, gives type 5 with the variable's name, and -1 gives type 0.
void applyRadioDefault(CardCtrl &source, CardCtrl &target, const QString &variable, const QString &value, int choice)
{
    if (target.mlType == kCtrlRadio && &target != &source && target.moVariable == source.moVariable) {
        target.moDefault.clear();
        target.moSourceVariable.clear();
        switch (choice) {
        case 1:
            target.mlDefaultType = 1;
            target.moDefault = value;
            break;
        case 2:
        case 3:
            target.mlDefaultType = choice == 2 ? 4 : 5;
            target.moSourceVariable = variable;
            break;
        default:
            target.mlDefaultType = 0;
            break;
        }
    } else if (target.mlType == kCtrlTab) {
        for (CardCtrl *child : target.moGetChildren())
            applyRadioDefault(source, *child, variable, value, choice);
    }
}

} // namespace

void gvPropagateRadioDefault(CFormwrightDoc &doc, CardCtrl &source, int choice)
{
    // Choice 0 on a radio button means that another button is preselected, so passing it on would
    // wipe the default the buttons share.
    if (source.mlType != kCtrlRadio || choice == 0)
        return;
    const QString variable = choice == 2 || choice == 3 ? source.moSourceVariable : QString();
    const QString value = choice == 1 ? source.moDefault : QString();
    for (CardCtrl *ctrl : doc.moGetControls())
        applyRadioDefault(source, *ctrl, variable, value, choice);
}
