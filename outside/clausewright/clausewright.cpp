/*
 * Shows a condition list as a grid of combo boxes and text cells, and writes user edits back into
 * the list model as they happen. The host sets the conditions, calls Create, and reads the
 * conditions back when it saves. The model is the one store of the data: adding or removing a row
 * changes the model first, then the grid is rebuilt from it. Cell handlers remember their row
 * number, which is why a change in the number of rows calls for a full rebuild.
 */
#include "outside/clausewright/clausewright.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/spworkflow.h"
#include "outside/wordhall/controlid.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace clausewright;

namespace {

// A combo box of choices showing `value`; a value without a name gets an
// entry of its own so it is kept.
QComboBox *choiceCombo(QWidget *parent, const QList<Choice> &choices, int value)
{
    // findData looks up the stored value, not the position, so the combo can be read back through
    // currentData. A value of 77 that has no choice gets the extra entry "(77)", still with 77 as
    // its data.
    auto *combo = new QComboBox(parent);
    for (const Choice &c : choices)
        combo->addItem(c.text, c.value);
    int at = combo->findData(value);
    if (at < 0) {
        combo->addItem(TransCondModel::choiceText(choices, value), value);
        at = combo->count() - 1;
    }
    combo->setCurrentIndex(at);
    return combo;
}

} // namespace

struct Clausewright::View
{
    QWidget *window = nullptr; // owned by its parent widget
    QTableWidget *grid = nullptr;
};

Clausewright::Clausewright(SpMgr *mgr, bool) : m_view(std::make_unique<View>())
{
    // Without a manager, or when it has no such object, the name list stays empty. Names are then
    // typed freely, and Add starts rows with kind 1.
    auto *vars = mgr ? mgr->mpoGetSp<SpUpdateVariableDefinition>() : nullptr;
    if (!vars)
        return;
    Lst<VarDef *> list;
    vars->mhGetVariables(list, false);
    for (VarDef *v : list) {
        // Definitions with a type above 0xFFFF are not offered as names, but they are deleted like
        // the others, since the list holds plain pointers.
        if (v->meType <= 0xFFFF)
            m_variables.append(v->moName.moGetText());
        delete v;
    }
}

// Defaulted here because View is incomplete in the header, and unique_ptr needs the whole type to
// delete it.
Clausewright::~Clausewright() = default;

// Changes the model without redrawing: the grid is filled at the end of Create and after Add or
// Remove.
void Clausewright::mvSetConditions(const std::vector<TransCond> &conditions) { m_model.mvSetConditions(conditions); }

QWidget *Clausewright::window() const { return m_view->window; }

void Clausewright::mvGetConditions(std::vector<TransCond> &out) const { out = m_model.moConditions(); }

bool Clausewright::Create(QWidget *parent, const QRect &rect)
{
    // One builder makes one window, so a second call fails and leaves the first window as it is.
    if (!parent || m_view->window)
        return false;
    auto *window = new QWidget(parent);
    window->setGeometry(rect);
    auto *grid = new QTableWidget(0, columnCount, window);
    setControlId(grid, idcGrid);
    // The labels follow the order of the Column enum, whose values serve as the grid's column
    // numbers.
    grid->setHorizontalHeaderLabels({QStringLiteral("Argument"), QStringLiteral("Name"), QStringLiteral("Comparison"),
                                     QStringLiteral("Value"), QStringLiteral("Configuration")});
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->verticalHeader()->hide();
    auto *add = new QPushButton(QStringLiteral("Add"), window);
    setControlId(add, idcAdd);
    auto *remove = new QPushButton(QStringLiteral("Remove"), window);
    setControlId(remove, idcRemove);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid, 1);
    layout->addLayout(buttons);
    m_view->window = window;
    m_view->grid = grid;

    // Fills the grid from the model; every edit goes straight into the model.
    auto refill = std::make_shared<std::function<void()>>();
    *refill = [this, grid]() {
        // Filling cells would raise itemChanged and write the values back. The blocker covers the
        // grid's own signals; the combo boxes need none, as they are connected after their value
        // is set.
        QSignalBlocker block(grid);
        grid->setRowCount(0);
        for (int row = 0; row < m_model.miRowCount(); ++row) {
            grid->insertRow(row);
            QComboBox *kind = choiceCombo(grid, TransCondModel::kinds(), m_model.miKind(row));
            QObject::connect(kind, &QComboBox::currentIndexChanged, grid,
                             [this, kind, row] { m_model.mbSetKind(row, kind->currentData().toInt()); });
            grid->setCellWidget(row, colKind, kind);
            auto *name = new QComboBox(grid);
            name->setEditable(true);
            name->addItems(m_variables);
            // Adding items to an empty combo selects the first one, so the row's own name has to
            // be set afterwards. Being editable, the combo also takes a name that is not in the
            // list.
            name->setCurrentText(m_model.moCellText(row, colName));
            QObject::connect(name, &QComboBox::currentTextChanged, grid,
                             [this, row](const QString &text) { m_model.mbSetText(row, colName, text); });
            grid->setCellWidget(row, colName, name);
            QComboBox *comparison = choiceCombo(grid, TransCondModel::comparisons(), m_model.miComparison(row));
            QObject::connect(comparison, &QComboBox::currentIndexChanged, grid, [this, comparison, row] {
                m_model.mbSetComparison(row, comparison->currentData().toInt());
            });
            grid->setCellWidget(row, colComparison, comparison);
            grid->setItem(row, colValue, new QTableWidgetItem(m_model.moCellText(row, colValue)));
            grid->setItem(row, colConfiguration, new QTableWidgetItem(m_model.moCellText(row, colConfiguration)));
        }
    };
    // Reached for the value and configuration cells, the two columns filled with items instead of
    // widgets. The handlers use `this`, so the builder must exist as long as its window takes
    // input.
    QObject::connect(grid, &QTableWidget::itemChanged, grid,
                     [this](QTableWidgetItem *item) { m_model.mbSetText(item->row(), item->column(), item->text()); });
    QObject::connect(add, &QPushButton::clicked, grid, [this, refill, grid] {
        const int row = m_model.miAddRow(m_variables.isEmpty() ? 1 : TransCondModel::kKindVariable);
        (*refill)();
        // Selected after the rebuild, which empties the grid and with it the current cell.
        grid->setCurrentCell(row, colName);
    });
    QObject::connect(remove, &QPushButton::clicked, grid, [this, refill, grid] {
        // With no current row the grid reports -1, which the model refuses, so nothing is rebuilt.
        if (m_model.mbRemoveRow(grid->currentRow()))
            (*refill)();
    });
    (*refill)();
    return true;
}
