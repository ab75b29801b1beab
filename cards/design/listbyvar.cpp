/*
 * Lets the user map values of a card variable to card lists and writes the mapping to the control
 * on OK. m_rows is the working copy; mvRefresh copies it into the table, whose row numbers equal
 * the indexes of m_rows. A click puts a line edit or a combo box into the cell, and its signals
 * write to the row m_current through mvOnEditText and mvOnSelect. An empty row for the next entry
 * is added whenever all others are complete. The control itself is touched only by mbStore, so
 * Cancel needs no undo.
 */
#include "cards/design/listbyvar.h"

#include "cards/design/comboadder.h"
#include "cards/model/cardctrl.h"
#include "cards/model/carddoc.h"
#include "cards/model/varlib.h"

#include "outside/alertpane/msgbox.h"
#include "outside/database/database.h"
#include "outside/keelcraft/keelcraft.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sppicklore.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "platform/text.h"
#include "shared/infra/errcode.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shown in empty cells only. The row itself stays empty, and the completeness tests depend on
// that.
QString clickToEdit() { return tsText(221, "<Click to edit>"); }

} // namespace

ListCtrlByVarDlg::ListCtrlByVarDlg(QWidget *parent, int cardType, ListCtrlByVar *part)
    : QDialog(parent)
    , m_part(part)
    , m_cardType(cardType)
{
    setObjectName(QStringLiteral("ListCtrlByVarDlg"));
    setWindowTitle(TSS_internal(0, QStringLiteral("ControlByVar"), QString(), QStringLiteral("ControlByVar")));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Variable"), this);
    setControlId(label, IDC_VARIABLE_LABEL);
    layout->addWidget(label);
    m_variable = new QComboBox(this);
    setControlId(m_variable, IDC_VARIABLE);
    layout->addWidget(m_variable);
    auto *explanation =
        new QLabel(TSS_internal(1211, QStringLiteral("ControlByVar"), QString(),
                                QStringLiteral("For each value of the variable, choose the card list the control "
                                               "shows.")),
                   this);
    explanation->setWordWrap(true);
    setControlId(explanation, IDC_EXPLANATION);
    layout->addWidget(explanation);
    m_table = new QTableWidget(0, 2, this);
    setControlId(m_table, IDC_TABLE);
    m_table->setHorizontalHeaderLabels({tsText(222, "Variable Value"), tsText(223, "CardList")});
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->verticalHeader()->hide();
    // The table's own editing is off; the cell widgets set by mpoEditValue and mpoEditList take
    // its place.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(true);
    layout->addWidget(m_table, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Enter in an editor or in the table never closes the dialog: only the
    // OK button does.
    for (QAbstractButton *b : buttons->buttons())
        if (auto *push = qobject_cast<QPushButton *>(b)) {
            push->setAutoDefault(false);
            push->setDefault(false);
        }
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_table, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column == 1)
            mpoEditList(row);
        else
            mpoEditValue(row);
    });
    resize(460, 380);

    // The variables the card type allows.
    VarLib &lib = VarLib::instance();
    {
        // One picture for every entry, as the list shows no search variables.
        const QIcon picture = ComboAdderEx::soPlainVariableIcon();
        ComboAdderEx adder(m_variable, picture, picture);
        lib.mvEnumVariables(
            [&adder](const QString &name, int position, std::int32_t type) { adder.miAdd(name, position, type); },
            m_cardType);
    }
    // No selection is a state of its own: mbStore refuses to store until a variable is chosen.
    m_variable->setCurrentIndex(-1);
    if (m_part->mlVariableID != -1) {
        VarDefData def;
        def.mlID = m_part->mlVariableID;
        // If the variable is not among those offered for this card type, findText gives -1 and the
        // box stays unselected.
        if (lib.mbGetVarDef(def, 1))
            m_variable->setCurrentIndex(m_variable->findText(def.moName.moGetText(), Qt::MatchExactly));
    }
    // The vault's card lists.
    Db *db = gpoGetDb();
    // Without a database or service the pointer is null, both name maps stay empty and no list can
    // be offered.
    SpPicklore *lists = db && db->mpoGetSp() ? db->mpoGetSp()->mpoGetSp<SpPicklore>() : nullptr;
    if (lists) {
        std::vector<SpPicklore::CardList *> records;
        const HRESULT hr = lists->mhGetLists(records);
        // The records belong to this code. The loop also runs after a failed call, so that
        // whatever was delivered by then is still deleted.
        for (SpPicklore::CardList *r : records) {
            if (SUCCEEDED(hr)) {
                m_idByName[r->moName.moGetText()] = std::int32_t(r->mlID);
                m_nameById[std::int32_t(r->mlID)] = r->moName.moGetText();
            }
            delete r;
        }
        if (FAILED(hr))
            giMsg(ErrCode(hr).moGetText(), MB_OK | MB_ICONERROR);
    }
    // Needs m_nameById, so the card lists have to be read before this point.
    for (const auto &[value, id] : m_part->moValueToList)
        mvAddRow(value, id);
    // Compares the first 256 characters without regard to case; values that compare equal, such as
    // "abc" and "ABC", keep their order. Sorting comes before the empty row is added, which would
    // otherwise move to the top.
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const Row &a, const Row &b) {
        return a.value.left(256).compare(b.value.left(256), Qt::CaseInsensitive) < 0;
    });
    // Also fills the table for the first time, as mvAddRow changes m_rows only.
    mvAddEmptyRow(false);
}

void ListCtrlByVarDlg::mvAddRow(const QString &value, std::int32_t listId)
{
    // An entry whose card list the vault no longer has gets no row.
    const auto name = m_nameById.find(listId);
    if (name != m_nameById.end())
        m_rows.push_back({value, name->second});
}

// With onlyWhenComplete, one unfinished row is enough to add nothing, which prevents a pile of
// blank rows. That early return skips mvRefresh as well, so callers that changed a row refresh
// first.
void ListCtrlByVarDlg::mvAddEmptyRow(bool onlyWhenComplete)
{
    if (onlyWhenComplete)
        for (const Row &r : m_rows)
            if (r.value.isEmpty() || r.list.isEmpty())
                return;
    m_rows.push_back({});
    mvRefresh();
}

// Existing items are reused and cell widgets are left alone, so an open editor survives the
// refresh that follows each keystroke.
void ListCtrlByVarDlg::mvRefresh()
{
    m_table->setRowCount(int(m_rows.size()));
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const Row &r = m_rows[std::size_t(i)];
        for (int c = 0; c < 2; ++c) {
            const QString &text = c == 0 ? r.value : r.list;
            auto *item = m_table->item(i, c);
            if (!item) {
                item = new QTableWidgetItem;
                m_table->setItem(i, c, item);
            }
            item->setText(text.isEmpty() ? clickToEdit() : text);
            // The colour tells the hint apart from a real value that happens to have the same
            // text.
            item->setForeground(text.isEmpty() ? palette().brush(QPalette::PlaceholderText)
                                               : palette().brush(QPalette::Text));
        }
    }
}

// m_current is not reset here; it keeps naming the row edited last.
void ListCtrlByVarDlg::mvCloseEditors()
{
    for (int i = 0; i < m_table->rowCount(); ++i)
        for (int c = 0; c < 2; ++c)
            if (m_table->cellWidget(i, c))
                m_table->removeCellWidget(i, c);
}

QLineEdit *ListCtrlByVarDlg::mpoEditValue(int row)
{
    if (row < 0 || row >= int(m_rows.size()))
        return nullptr;
    // Closing comes before m_current changes: should the old editor still report its text while
    // closing, it lands in its own row and not in the new one.
    mvCloseEditors();
    m_current = row;
    auto *edit = new QLineEdit(m_rows[std::size_t(row)].value, m_table);
    setControlId(edit, IDC_VALUE_EDITOR);
    edit->selectAll();
    // Each keystroke goes straight into the row, so pressing OK with the editor still open loses
    // no text.
    connect(edit, &QLineEdit::textEdited, this, [this](const QString &text) { mvOnEditText(text); });
    connect(edit, &QLineEdit::editingFinished, this, [this, edit] {
        mvOnEditText(edit->text());
        // The editor closes once the event that ended the edit is done.
        QMetaObject::invokeMethod(
            this, [this] { mvCloseEditors(); }, Qt::QueuedConnection);
    });
    m_table->setCellWidget(row, 0, edit);
    edit->setFocus();
    return edit;
}

QComboBox *ListCtrlByVarDlg::mpoEditList(int row)
{
    if (row < 0 || row >= int(m_rows.size()))
        return nullptr;
    mvCloseEditors();
    m_current = row;
    auto *combo = new QComboBox(m_table);
    setControlId(combo, IDC_LIST_EDITOR);
    if (!m_rows[std::size_t(row)].list.isEmpty())
        combo->addItem(tsText(243, "Remove"), QVariant(0));
    std::vector<std::pair<QString, std::int32_t>> names(m_idByName.begin(), m_idByName.end());
    // The map orders names by case, with "Zoo" before "apple"; the user gets them sorted without
    // regard to case.
    std::sort(names.begin(), names.end(),
              [](const auto &a, const auto &b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
    for (const auto &[name, id] : names)
        combo->addItem(name, QVariant(id));
    // The row has no list and the vault offers none, so there is nothing to pick. m_current goes
    // to -1 to leave no row as target.
    if (combo->count() == 0) {
        delete combo;
        m_current = -1;
        return nullptr;
    }
    combo->setCurrentIndex(combo->findText(m_rows[std::size_t(row)].list, Qt::MatchExactly));
    // Only a choice by the user emits activated, so the preselection above does not reach
    // mvOnSelect.
    connect(combo, &QComboBox::activated, this, [this, combo](int index) {
        // Text and data are read before mvOnSelect runs, because a removal closes the editors and
        // with them this combo box.
        const QString text = combo->itemText(index);
        const std::int32_t data = combo->itemData(index).toInt();
        QMetaObject::invokeMethod(
            this, [this] { mvCloseEditors(); }, Qt::QueuedConnection);
        mvOnSelect(text, index, data);
    });
    m_table->setCellWidget(row, 1, combo);
    if (isVisible())
        combo->showPopup();
    return combo;
}

void ListCtrlByVarDlg::mvOnEditText(const QString &text)
{
    if (m_current < 0 || m_current >= int(m_rows.size()))
        return;
    Row &r = m_rows[std::size_t(m_current)];
    r.value = text;
    mvRefresh();
    // With a list already chosen, typing "5" completes the row and adds a blank one; going on to
    // "57" adds nothing, as the blank row is now incomplete. Do not use r after the call: adding a
    // row may move the vector's contents.
    if (!r.value.isEmpty() && !r.list.isEmpty())
        mvAddEmptyRow(true);
}

void ListCtrlByVarDlg::mvOnSelect(const QString &text, int index, std::int32_t data)
{
    (void)index;
    if (m_current < 0 || m_current >= int(m_rows.size()))
        return;
    bool deleted = false;
    if (data != 0) {
        m_rows[std::size_t(m_current)].list = text;
    } else {
        // The editor goes before its row does. Erasing shifts the later rows up by one, so
        // m_current would then name a different row and is set to -1.
        mvCloseEditors();
        m_rows.erase(m_rows.begin() + m_current);
        m_current = -1;
        deleted = true;
    }
    mvRefresh();
    // `deleted` must be tested first: after a removal m_current is -1 and must not be used as an
    // index.
    if (deleted || (!m_rows[std::size_t(m_current)].value.isEmpty() && !m_rows[std::size_t(m_current)].list.isEmpty()))
        mvAddEmptyRow(true);
}

// Returns false after a message when something is missing. Rows with both cells empty, like the
// blank one at the end, are passed over.
bool ListCtrlByVarDlg::mbStore()
{
    if (m_variable->currentIndex() < 0) {
        giMsg(tsText(241, "Please select the variable which value should control this list."), MB_OK | MB_ICONWARNING);
        m_variable->setFocus();
        return false;
    }
    // Every row is checked before anything is written, so that a refused
    // row leaves the control as it was.
    std::map<QString, std::int32_t> map;
    for (const Row &r : m_rows) {
        if (!r.value.isEmpty()) {
            // A value without a chosen list normally finds no id and is refused here too.
            const auto id = m_idByName.find(r.list);
            if (id == m_idByName.end() || id->second < 0) {
                giMsg(hs::format(tsText(242, "Please select a list to connect the value '%s' to."), r.value),
                      MB_OK | MB_ICONWARNING);
                return false;
            }
            // If a value occurs twice, the later row wins: "5" to A followed by "5" to B stores B.
            // Keys differ by case, so "a" and "A" are two entries.
            map[r.value] = id->second;
        } else if (!r.list.isEmpty()) {
            giMsg(hs::format(tsText(244, "Please enter a variable value that should be linked to the list '%s'."),
                             r.list),
                  MB_OK | MB_ICONWARNING);
            return false;
        }
    }
    VarDefData def;
    def.moName = m_variable->currentText();
    def.mlType = m_variable->currentData().toInt();
    // Name and type are given and the ID is what is sought, the reverse of the lookup in the
    // constructor.
    if (VarLib::instance().mbGetVarDef(def, 0)) {
        m_part->mlVariableID = def.mlID;
        m_part->moVariable = def.moName.moGetText();
    }
    m_part->moValueToList = map;
    return true;
}

// When mbStore refuses, the base method is not called and the dialog stays open with all rows as
// they were.
void ListCtrlByVarDlg::accept()
{
    mvCloseEditors();
    if (mbStore())
        QDialog::accept();
}
