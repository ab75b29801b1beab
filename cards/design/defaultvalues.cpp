/*
 * Edits a list of default values, each a variable id with a text, in a two-column grid, and stores
 * the result in the card. The document method loads the editor with the library's variables and
 * the card's values, shows it, then rebuilds the card's list by index. Inside the dialog, m_values
 * is the source of the grid before showing and its result after acceptance; in between, the grid
 * alone holds the edits. Variables have to be added before showing, because each row's combo box
 * is built from them.
 */
#include "cards/design/defaultvalues.h"

#include "cards/model/carddoc.h"
#include "cards/model/varlib.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/keelcraft/keelcraft.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <map>

namespace {} // namespace

DefaultValuesEditor::DefaultValuesEditor(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DefaultValuesEditor"));
    auto *layout = new QVBoxLayout(this);
    m_grid = new QTableWidget(0, 2, this);
    setControlId(m_grid, IDC_GRID);
    m_grid->setHorizontalHeaderLabels({tsText(205, "Name"), QStringLiteral("Value")});
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->verticalHeader()->hide();
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(m_grid);
    auto *row = new QHBoxLayout;
    auto *add = new QPushButton(QStringLiteral("Add"), this);
    setControlId(add, IDC_ADD);
    m_remove = new QPushButton(QStringLiteral("Remove"), this);
    setControlId(m_remove, IDC_REMOVE);
    row->addWidget(add);
    row->addWidget(m_remove);
    row->addStretch(1);
    layout->addLayout(row);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A new row starts on the first variable with an empty value; with no variables, the button
    // does nothing.
    connect(add, &QPushButton::clicked, this, [this] {
        if (!m_variables.empty())
            mvAddRow(m_variables.front().id, QString());
    });
    connect(m_remove, &QPushButton::clicked, this, [this] {
        const int current = m_grid->currentRow();
        // currentRow() is -1 when no cell is current.
        if (current >= 0)
            m_grid->removeRow(current);
    });
    resize(460, 320);
}

HRESULT DefaultValuesEditor::mhAddVariable(const QString &name, int kind, std::int32_t id, std::int32_t type)
{
    m_variables.push_back({name, kind, id, type});
    return S_OK;
}

HRESULT DefaultValuesEditor::mhAddValue(std::int32_t variableId, const QString &value)
{
    m_values.push_back({variableId, value});
    return S_OK;
}

// Returns the first match or null. The pointer goes into m_variables, so adding another variable
// can invalidate it.
const DefaultValuesEditor::Variable *DefaultValuesEditor::mpFind(std::int32_t id) const
{
    for (const Variable &v : m_variables)
        if (v.id == id)
            return &v;
    return nullptr;
}

void DefaultValuesEditor::mvAddRow(std::int32_t variableId, const QString &value)
{
    const int r = m_grid->rowCount();
    m_grid->insertRow(r);
    auto *combo = new QComboBox(m_grid);
    for (const Variable &v : m_variables)
        combo->addItem(v.name, QVariant(v.id));
    // A value whose variable the library no longer has keeps its id.
    if (!mpFind(variableId))
        combo->addItem(QStringLiteral("#%1").arg(variableId), QVariant(variableId));
    // The fallback entry has to be added before this lookup, so that the id is always found. An
    // unknown id 42 shows as "#42" and still reads back as 42.
    combo->setCurrentIndex(combo->findData(QVariant(variableId)));
    m_grid->setCellWidget(r, 0, combo);
    m_grid->setItem(r, 1, new QTableWidgetItem(value));
    // Makes the new row current, so Remove acts on it next.
    m_grid->setCurrentCell(r, 1);
}

void DefaultValuesEditor::mvFillGrid()
{
    // Starting from no rows keeps a second showing from doubling the list.
    m_grid->setRowCount(0);
    for (const Value &v : m_values)
        mvAddRow(v.variableId, v.value);
}

void DefaultValuesEditor::mvReadGrid()
{
    // The grid replaces the stored values, in row order. Rows without a chosen variable are
    // dropped, while a missing value cell becomes an empty text.
    m_values.clear();
    for (int r = 0; r < m_grid->rowCount(); ++r) {
        auto *combo = qobject_cast<QComboBox *>(m_grid->cellWidget(r, 0));
        if (!combo || combo->currentIndex() < 0)
            continue;
        const QTableWidgetItem *item = m_grid->item(r, 1);
        m_values.push_back({combo->currentData().toInt(), item ? item->text() : QString()});
    }
}

HRESULT DefaultValuesEditor::mhShow(QWidget *parent, const QString &caption, int dateFormat, int reserved)
{
    (void)dateFormat;
    (void)reserved;
    // Passing the flags along keeps the dialog a window; the one-argument setParent would clear
    // its window type and embed it in the parent.
    if (parent)
        setParent(parent, windowFlags());
    setWindowTitle(caption);
    mvFillGrid();
    // Cancelling leaves m_values as it was, since the grid is read only after acceptance.
    if (alertpane::prompter().runModal(*this) != QDialog::Accepted)
        return S_FALSE;
    mvReadGrid();
    return S_OK;
}

HRESULT DefaultValuesEditor::mhGetCount(std::int32_t &count) const
{
    count = std::int32_t(m_values.size());
    return S_OK;
}

// Valid indexes run from 0 to count - 1; others give E_INVALIDARG and leave the outputs untouched.
// A variable that is not in the list still succeeds, with an empty name.
HRESULT DefaultValuesEditor::mhGetValue(std::int32_t index, std::int32_t &variableId, QString &text,
                                        QString &value) const
{
    if (index < 0 || std::size_t(index) >= m_values.size())
        return E_INVALIDARG;
    variableId = m_values[std::size_t(index)].variableId;
    const Variable *v = mpFind(variableId);
    text = v ? v->name : QString();
    value = m_values[std::size_t(index)].value;
    return S_OK;
}

void CFormwrightDoc::mvEditDefaultValues(QWidget *parent)
{
    DefaultValuesEditor editor(parent);
    // The editor offers every variable of the library; the types are kept
    // to type the values read back.
    std::map<std::int32_t, std::int32_t> types;
    if (const std::vector<VarDefData> *vars = VarLib::instance().mpGetVariables()) {
        for (const VarDefData &v : *vars) {
            // A type with bits above the low 16 is special: 0x10003 is passed on as kSpecial with
            // type 3. The unsigned cast puts negative types in this group as well.
            const bool special = std::uint32_t(v.mlType) > 0xFFFF;
            editor.mhAddVariable(v.moName.moGetText(),
                                 special ? DefaultValuesEditor::kSpecial : DefaultValuesEditor::kPlain, v.mlID,
                                 v.mlType & 0xFFFF);
            // Keeps the full type, not the masked one, because this is what is stored with the
            // value below.
            types[v.mlID] = v.mlType;
        }
    }
    for (const CardNfoEx::DefVal &d : moInfo().moDefVals)
        editor.mhAddValue(d.mlVariableID, d.moValue.moGetText());
    // Compared with S_OK rather than tested with FAILED, because cancelling gives S_FALSE, which
    // is a success code. Nothing in the card has changed up to here.
    if (editor.mhShow(parent, tsText(234, "Default Values"), gAppState().dateFormat, 0) != S_OK)
        return;
    SetModifiedFlag(true);
    // The list is rebuilt from scratch, which also carries over removed rows and changed order;
    // the editor has its own copies of the texts.
    moInfo().moDefVals.RemoveAll();
    std::int32_t count = 0;
    if (FAILED(editor.mhGetCount(count)))
        return;
    for (std::int32_t i = 0; i < count; ++i) {
        CardNfoEx::DefVal value;
        QString unused, text;
        if (FAILED(editor.mhGetValue(i, value.mlVariableID, unused, text)))
            return;
        value.moValue = text;
        const auto type = types.find(value.mlVariableID);
        // A value whose variable is not in the library is reported, once per such row, but still
        // kept, with type 0.
        if (type == types.end())
            giMsg(QStringLiteral("ERROR: Could not find variable type from variable ID."), MB_OK | MB_ICONERROR);
        value.mlVariableType = type == types.end() ? 0 : type->second;
        moInfo().moDefVals.AddTail(value);
    }
}
