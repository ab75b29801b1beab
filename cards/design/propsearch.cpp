// The page of edit boxes on search forms. A search field searches one
// variable (with a validation range by its type) or, with "Multi-variable",
// several at once: the list of the vault's plain variables shows which ones,
// and every check or uncheck makes the field's source text again.

#include "cards/design/ctrlview.h"
#include "cards/design/formula.h"
#include "cards/design/propvalue.h"
#include "cards/model/carddoc.h"
#include "cards/model/varlib.h"

#include "controls/blob.h"
#include "outside/querion/spsearch.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString pageText(int id, const char16_t *english)
{
    return TSS_internal(std::uint32_t(id), QStringLiteral("PropValue"), QStringLiteral("Formwright"),
                        QString::fromUtf16(english));
}

// Each row keeps its variable id under this role in column 0. The check handler and the source
// builder read the id from there, so they do not depend on the row's place in the sorted list.
constexpr int kIdRole = Qt::UserRole;
// The id of the name column, which the list offers as "_Name".
constexpr int kNameId = -51;

} // namespace

// The formula Blob is made before the body runs, because mvAddFormulaGroup takes it by reference.
// The signals are connected only after every control exists, so the slots never meet a half-built
// page.
PropSearchEdit::PropSearchEdit() : PropValue(32832, QStringLiteral("PropSearchEdit"), true), m_formula(new Blob(0))
{
    mvAddHeading();
    auto *multi = withId(new QCheckBox(tsText(274, u"Multi-variable"), this), IDC_MULTI_VARIABLE);
    layout()->addWidget(multi);
    mvAddValueGroup();

    auto *group = withId(new QGroupBox(pageText(1002, u"Value"), this), IDC_MULTI_GROUP);
    auto *g = new QVBoxLayout(group);
    auto *shown = withId(new QLineEdit(group), IDC_MULTI_LIST);
    shown->setReadOnly(true);
    g->addWidget(shown);
    m_list = withId(new QTreeWidget(group), IDC_VARIABLE_LIST);
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({tsText(273, u"Included variable")});
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setMinimumHeight(140);
    g->addWidget(m_list);
    auto *variables = withId(new QPushButton(pageText(1105, u"Variables..."), group), IDC_MULTI_VARIABLES);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(variables);
    g->addLayout(row);
    layout()->addWidget(group);

    mvAddValidationGroup();
    mvAddFlagsGroup(true);
    // Search fields are not shown in web cards.
    delete findControl(this, IDC_SHOW_IN_WEB);
    auto *defaults = withId(new QPushButton(tsText(234, u"Default values"), this), IDC_DEFAULT_VALUES);
    layout()->addWidget(defaults);

    const auto [menu, dialog] = mvAddFormulaGroup(*m_formula);
    // A new check box is unchecked, so the page starts with the single-variable controls showing.
    // The call has to follow the creation of both sets of controls.
    mvShowModeCtrls();

    // QCheckBox::clicked fires for a user's click but not for setChecked, so setting the box from
    // code does not start a change of mode.
    connect(multi, &QCheckBox::clicked, this, [this] { mvOnMultiVariableClicked(); });
    connect(variables, &QPushButton::clicked, this, [this] { mvOnVariables(); });
    // QTreeWidget sends itemChanged for changes made by code as well as by the user. m_filling
    // silences the handler while rows are built or set in bulk, and m_rebuilding keeps
    // mvOnVariableChecked from entering itself.
    connect(m_list, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int) {
        if (m_filling)
            return;
        const bool checked = item->checkState(0) == Qt::Checked;
        // A click on a selected row's check sets every selected row.
        if (item->isSelected() && !m_rebuilding)
            for (QTreeWidgetItem *other : m_list->selectedItems())
                if (other != item && (other->checkState(0) == Qt::Checked) != checked) {
                    // Without the flag, this setCheckState would enter the handler again for the
                    // other row, which is selected too and would walk the selection itself. The
                    // rebuild is called by hand instead: with A, B and C selected and A clicked,
                    // it runs for B and C where their state differs, and for A last.
                    m_filling = true;
                    other->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
                    m_filling = false;
                    mvOnVariableChecked(other->data(0, kIdRole).toInt(), checked);
                }
        mvOnVariableChecked(item->data(0, kIdRole).toInt(), checked);
    });
    connect(defaults, &QPushButton::clicked, this, [this] {
        if (CFormwrightDoc *doc = mpoGetDoc())
            doc->mvEditDefaultValues(this);
    });
    connect(&m_formula->mroGetCtrl(), &QTextEdit::textChanged, this, [this] { mvSetModified(); });
    connect(menu, &QPushButton::clicked, this, [this] { gbShowFormulaMenu(*m_formula, IDC_FORMULA_MENU); });
    connect(dialog, &QPushButton::clicked, this, [this] { mvOnFormulaDialog(); });
    mbInitStrWnd(this, objectName());
}

// The page owns the formula Blob. The delete runs before the base classes destroy the remaining
// child widgets.
PropSearchEdit::~PropSearchEdit() { delete m_formula; }

QString PropSearchEdit::moGetCaption() const
{
    // The text is a numbered pattern: "Edit%d" becomes "Edit9" and then "Edit".
    return tsText(52, u"Edit%d").replace(QStringLiteral("%d"), QStringLiteral("9")).remove(QLatin1Char('9'));
}

QString PropSearchEdit::moGetTitle() const { return tsText(22, u"Editbox Properties"); }

// The two id lists are opposites, so a new control that belongs to one mode must go into the
// matching list. Single mode shows the number and the date limits together here; when a control is
// present, mvOnVariablesEdited follows in mvLoad and mvOnMultiVariable and passes the variable's
// type to mvShowValidation.
void PropSearchEdit::mvShowModeCtrls()
{
    const bool multi = mbChecked(IDC_MULTI_VARIABLE);
    for (int id : {int(IDC_VARIABLE_LIST), int(IDC_MULTI_GROUP), int(IDC_MULTI_VARIABLES)})
        mvShow(id, multi);
    for (int id : {int(IDC_VALUE_GROUP), int(IDC_VAR_LABEL), int(IDC_VARIABLES), int(IDC_VALIDATION_GROUP),
                   int(IDC_VALIDATION_TYPE), int(IDC_HAS_MIN), int(IDC_MIN), int(IDC_MIN_DATE), int(IDC_HAS_MAX),
                   int(IDC_MAX), int(IDC_MAX_DATE)})
        mvShow(id, !multi);
}

// m_multiList is derived from m_multiSource, so this must run after the source changes and before
// m_multiList is handed to the view.
void PropSearchEdit::mvShowMultiList()
{
    m_multiList = soMultiVariableList(m_multiSource);
    if (auto *list = ctl<QLineEdit>(IDC_MULTI_LIST))
        list->setText(m_multiList);
}

// Rebuilds the rows from the vault and takes their checks from m_multiSource, not from the old
// rows. The source must therefore be current before the call.
void PropSearchEdit::mvFillVariableList()
{
    // The row at the top of the viewport is remembered by index, because clear() destroys the
    // items. An empty list gives null and counts as row 0.
    QTreeWidgetItem *top = m_list->itemAt(0, 0);
    const int topRow = top ? m_list->indexOfTopLevelItem(top) : 0;
    m_filling = true;
    m_list->clear();

    QStringList names, unused3;
    QList<long> ids, unused4;
    bool flag = false;
    long type = 0;
    SpSearch::mzbParseMultiVariableSource(SpStr(m_multiSource), names, ids, unused3, unused4, flag, type);
    QSet<QString> nameSet;
    for (const QString &name : std::as_const(names))
        nameSet.insert(name.toLower());
    const QSet<long> idSet(ids.begin(), ids.end());

    struct Row
    {
        std::int32_t id;
        QString name;
        bool checked;
    };
    std::vector<Row> rows;
    if (const std::vector<VarDefData> *vars = VarLib::instance().mpGetVariables())
        for (const VarDefData &def : *vars) {
            // Only plain variables are listed: a type of 0xFFFF is kept, 0x10000 is skipped.
            if (def.mlType > 0xFFFF)
                continue;
            const QString name = def.moName.moGetText();
            // Either match is enough. If the source holds the id 7 and the name "Title", the row
            // with id 7 is checked whatever its name, and so is a row named "title" with another
            // id.
            const bool checked = idSet.contains(def.mlID) || nameSet.contains(name.toLower());
            rows.push_back({def.mlID, name, checked});
        }
    // The list is in name order, without regard to case.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row &a, const Row &b) { return a.name.compare(b.name, Qt::CaseInsensitive) < 0; });
    for (const Row &r : rows) {
        auto *item = new QTreeWidgetItem(m_list, {r.name});
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setData(0, kIdRole, r.id);
        item->setCheckState(0, r.checked ? Qt::Checked : Qt::Unchecked);
    }
    m_filling = false;
    if (topRow > 0 && topRow < m_list->topLevelItemCount())
        m_list->scrollToItem(m_list->topLevelItem(topRow), QAbstractItemView::PositionAtTop);
}

// Makes the source anew from all checked rows; the id serves only to apply the exclusion and to
// find the row to reset on a refusal. A refused selection returns before m_multiSource or the
// control is touched.
void PropSearchEdit::mvOnVariableChecked(int id, bool checked)
{
    if (m_rebuilding)
        return;
    m_rebuilding = true;
    const QString kept = m_multiSource;
    QList<QPair<QString, long>> pairs;
    QTreeWidgetItem *toggled = nullptr;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_list->topLevelItem(i);
        const int rowId = item->data(0, kIdRole).toInt();
        // Rows of id 0 and rows of real variables exclude each other.
        if (checked && item->checkState(0) == Qt::Checked && ((id > 0 && rowId == 0) || (id == 0 && rowId > 0)))
            item->setCheckState(0, Qt::Unchecked);
        if (item->checkState(0) == Qt::Checked) {
            if (rowId == kNameId)
                pairs.append({QStringLiteral("_Name"), long(kNameId)});
            else if (rowId == 0)
                pairs.append({QStringLiteral("\"\""), 0L});
            else
                pairs.append({item->text(0), long(rowId)});
        }
        if (rowId == id)
            toggled = item;
    }
    SpStr out = SpSearch::mzoMakeMultiVariableSource(SpStr());
    const bool made = SpSearch::mzbMakeMultiVariableSource(pairs, out, false);
    if (!made && toggled) {
        // The selection was refused: the row takes its check back.
        toggled->setCheckState(0, Qt::Unchecked);
        m_rebuilding = false;
        return;
    }
    m_multiSource = out.moGetText();
    mvShowMultiList();
    m_rebuilding = false;
    if (CardCtrl *ctrl = mpoCtrl()) {
        ctrl->mvSetVariable(m_multiSource, 1);
        if (CardCtrlView *view = mpoCtrlView())
            view->mvShowVariable(m_multiList);
        // The control gets the source in any case, but the card counts as modified only if the
        // text differs. A mere refresh from mvOnVariablesEdited that yields the same source leaves
        // it unmodified.
        if (m_multiSource != kept)
            mvSetModified();
    }
}

void PropSearchEdit::mvOnMultiVariable(bool on)
{
    mvShowModeCtrls();
    CardCtrl *ctrl = mpoCtrl();
    CardCtrlView *view = mpoCtrlView();
    if (on) {
        // An entry whose data is above 0xFFFF is a special search type and is not carried over;
        // only a plain variable becomes the first one of the new source.
        const bool plain = m_variable->currentIndex() >= 0 && m_variable->currentData().toInt() <= 0xFFFF;
        m_multiSource =
            SpSearch::mzoMakeMultiVariableSource(SpStr(plain ? m_variable->currentText() : QString())).moGetText();
        // The order matters: the rows take their checks from the source just made, and the view
        // below needs the list text that mvShowMultiList sets.
        mvFillVariableList();
        mvShowMultiList();
        if (ctrl) {
            ctrl->mvSetVariable(m_multiSource, 1);
            if (view)
                view->mvShowVariable(m_multiList);
        }
        return;
    }
    if (!ctrl)
        return;
    // Back to one variable: the first checked real variable, as a plain
    // variable when a special search type has the same name.
    QString name;
    bool found = false;
    // "First" means first in the list's name order, not the one checked first.
    for (int i = 0; i < m_list->topLevelItemCount() && !found; ++i) {
        QTreeWidgetItem *item = m_list->topLevelItem(i);
        const int rowId = item->data(0, kIdRole).toInt();
        if (item->checkState(0) == Qt::Checked && rowId != 0 && rowId != kNameId) {
            name = item->text(0);
            found = true;
        }
    }
    {
        // The guard covers only the change of the combo box and is released before the view and
        // mvOnVariablesEdited are called.
        SetModifyDisabler guard(*this);
        if (!found) {
            m_variable->setCurrentIndex(-1);
        } else {
            int index = m_variable->findText(name, Qt::MatchExactly);
            // If "Title" is found at index 2 with data above 0xFFFF, the next entry named "Title"
            // is taken, say at index 5. Without another one, index 2 stays.
            if (index >= 0 && m_variable->itemData(index).toInt() > 0xFFFF) {
                for (int i = index + 1; i < m_variable->count(); ++i)
                    if (m_variable->itemText(i) == name) {
                        index = i;
                        break;
                    }
            }
            if (index >= 0)
                m_variable->setCurrentIndex(index);
        }
    }
    if (view)
        view->mvShowVariable(name);
    mvOnVariablesEdited();
}

// Brings the control in line with the page after the variables or the selection changed. In multi
// mode the list is filled again first, so variables gone from the vault drop out of the source.
void PropSearchEdit::mvOnVariablesEdited()
{
    if (mbChecked(IDC_MULTI_VARIABLE)) {
        mvFillVariableList();
        // No row has the id -1: the source made from the rows still checked
        // is always taken.
        mvOnVariableChecked(-1, false);
        return;
    }
    CardCtrl *ctrl = mpoCtrl();
    if (!ctrl)
        return;
    int type = 0;
    if (m_variable->currentIndex() >= 0) {
        const int data = m_variable->currentData().toInt();
        // The low 16 bits are the type used for validation, while the control is bound with the
        // whole value: 0x10003 validates as type 3 but is stored as 0x10003.
        type = data & 0xFFFF;
        const QString name = m_variable->currentText().trimmed();
        bool bind = true;
        // Only plain variables are looked up in the vault. If the lookup fails, the selection is
        // cleared and the control is not bound to that name.
        if (data <= 0xFFFF) {
            VarDefData def;
            def.moName = name;
            def.mlType = data;
            if (!VarLib::instance().mbGetVarDef(def, 0)) {
                m_variable->setCurrentIndex(-1);
                bind = false;
            }
        }
        if (bind)
            ctrl->mvSetVariable(name, data);
    }
    mvShowValidation(type, ctrl);
}

void PropSearchEdit::mvOnVariableSelChange()
{
    PropValue::mvOnVariableSelChange();
    mvOnVariablesEdited();
}

// Reads the "Multi-variable" box, the combo box and m_multiSource without setting them, so they
// must hold the control's values before this runs.
void PropSearchEdit::mvLoad(CardCtrl &ctrl)
{
    // The formula offers the vault's variables.
    if (VarLib::instance().mpoGetDb()) {
        QStringList names;
        VarLib::instance().mvGetVariableNames(names);
        // Old patterns are cleared first, otherwise each load would add the names on top of those
        // from the last one.
        m_formula->mvClearPatterns();
        gvAddVariablePatterns(*m_formula, names);
    }
    mvCheck(IDC_MULTILINE, ctrl.mbMultiLine);
    m_formula->mvSetText(ctrl.moFormula);
    mvShowModeCtrls();
    if (!mbChecked(IDC_MULTI_VARIABLE)) {
        if (CardCtrlView *view = mpoCtrlView())
            view->mvShowVariable(m_variable->currentIndex() >= 0 ? m_variable->currentText() : QString());
        mvOnVariablesEdited();
    } else {
        mvFillVariableList();
    }
}

// The variable itself is not written here, since mvSetVariable already bound it when it was
// chosen. In single mode a range that cannot be stored returns false before the fields below are
// changed.
bool PropSearchEdit::mvStore(CardCtrl &ctrl)
{
    if (!mbChecked(IDC_MULTI_VARIABLE) && !mbStoreRange(ctrl, ctrl.mlGetVariableType() & 0xFFFF))
        return false;
    ctrl.mbMultiLine = mbChecked(IDC_MULTILINE);
    ctrl.moFormula = m_formula->moGetText().trimmed();
    // A search field has no default value of its own: the search form's
    // default values give it one.
    ctrl.moDefault.clear();
    ctrl.mlDefaultType = 0;
    ctrl.mlDefaultSpecial = 0;
    ctrl.moSerialName.clear();
    ctrl.moSourceVariable.clear();
    ctrl.mbDefaultOverwrites = true;
    return true;
}

// The dialog works on a copy of the formula text, so cancelling it leaves the formula as it was.
void PropSearchEdit::mvOnFormulaDialog()
{
    InputFormulaDlg dlg(this);
    VarLib::instance().mvGetVariableNames(dlg.moNames);
    dlg.moFormula = m_formula->moGetText();
    if (dlg.miRun() == QDialog::Accepted)
        m_formula->mvSetText(dlg.moFormula);
}
