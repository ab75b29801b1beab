/*
 * Edits one card list in a window: its name, its type and its values, which are plain lines (type
 * 1), the result of an SQL command (type 2) or a grid of values with aliases (type 3). The window
 * works on a copy of the node's record, which goes back to the node only after a successful save.
 * Model and view share one ValueGrid, so whoever changes that grid directly must reset the model
 * afterwards. m_filling is set while code fills the controls, so that this does not count as an
 * edit. Lists without a vault exchange their content through mbTakeContent and mvPutRows instead
 * of saving.
 */
#include "modules/definitions/picklore/cardlistdlg.h"

#include "modules/definitions/common/shared/defcommon.h"
#include "modules/definitions/picklore/listnodes.h"

#include "outside/alertpane/msgbox.h"
#include "outside/querion/historykinds.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "outside/wordhall/wordhall.h"
#include "shared/ui/waitcursor.h"

#include "platform/hresult_codes.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace picklore {

// --- the grid's model and view -------------------------------------------------

class GridModel : public QAbstractTableModel
{
public:
    // Holds a reference to the dialog's grid and not a copy, so the model, the view and the dialog
    // all work on the same rows.
    GridModel(ValueGrid &grid, CardListDlg *page) : m_grid(grid), m_page(page) {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // A valid parent is a cell, and cells in a flat table have no children.
        return parent.isValid() ? 0 : m_grid.miCount();
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return QVariant();
        const QString cell = m_grid.moGetText(index.row(), columnOf(index));
        // The editor gets the real text. An empty cell therefore opens blank, and the grey hint
        // shown for it can never be stored as a value.
        if (role == Qt::EditRole)
            return cell;
        if (role == Qt::DisplayRole)
            return cell.isEmpty() ? text(221, QStringLiteral("<Click to edit>")) : cell;
        if (role == Qt::ForegroundRole && cell.isEmpty())
            return QColor(Qt::gray);
        return QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, orientation, role);
        return section == 0 ? text(28, QStringLiteral("Displayed Value")) : text(29, QStringLiteral("Alias"));
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
    }
    // Stores an edited cell and tells the view about any row that the edit adds.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (!index.isValid() || role != Qt::EditRole)
            return false;
        // A typed value may add the placeholder row: the view learns of the
        // new row before it exists.
        ValueGrid probe = m_grid;
        // The edit is tried on a copy to learn how many rows it adds. If 3 rows become 4, added is
        // 1 and the announced range is row 3 to row 3.
        probe.mvSetText(index.row(), columnOf(index), value.toString());
        const int added = probe.miCount() - m_grid.miCount();
        if (added > 0)
            beginInsertRows(QModelIndex(), m_grid.miCount(), probe.miCount() - 1);
        // The real change has to fall between the begin and end calls, since the view may ask for
        // the row count as soon as the insertion ends.
        m_grid.mvSetText(index.row(), columnOf(index), value.toString());
        if (added > 0)
            endInsertRows();
        emit dataChanged(index, index);
        m_page->mvSetModified(true);
        return true;
    }
    // Needed after rows were changed behind the model's back. The view forgets its current cell
    // and selection, so a caller that wants them must set them again.
    void mvReset()
    {
        beginResetModel();
        endResetModel();
    }
    static ValueGrid::Column columnOf(const QModelIndex &index)
    {
        return index.column() == 0 ? ValueGrid::colValue : ValueGrid::colAlias;
    }

private:
    ValueGrid &m_grid;
    CardListDlg *m_page;
};

// The in-place editor: a paste of several lines or of tabbed text fills the
// rows from the edited cell downwards.
class GridView : public QTableView
{
public:
    GridView(ValueGrid &grid, CardListDlg *page, QWidget *parent) : QTableView(parent), m_grid(grid), m_page(page)
    {
        setEditTriggers(QAbstractItemView::AllEditTriggers);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setSelectionMode(QAbstractItemView::ExtendedSelection);
        setShowGrid(true);
        verticalHeader()->hide();
        horizontalHeader()->setSectionsClickable(false);
        horizontalHeader()->setStretchLastSection(true);
        // Without this policy the signal connected below would not be emitted.
        setContextMenuPolicy(Qt::CustomContextMenu);
        setTabKeyNavigation(true);
        connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) { mvRowMenu(at); });
    }

    // Qt promises no order for the selected rows, so they are sorted to give the grid ascending
    // row numbers.
    QList<int> moSelectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex &index : selectionModel()->selectedRows())
            rows.append(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // Receives the events of the cell editors, because CellDelegate installs the view as their
    // event filter.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *editor = qobject_cast<QLineEdit *>(watched);
        if (editor && event->type() == QEvent::KeyPress
            && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste)) {
            const QString pasted = QApplication::clipboard()->text();
            // A paste of plain text on one line is not handled here and goes on to the editor as
            // usual.
            if (pasted.contains(QLatin1Char('\n')) || pasted.contains(QLatin1Char('\r'))
                || pasted.contains(QLatin1Char('\t'))) {
                // Builds the text the editor would hold after the paste, so what was already typed
                // is kept. With "ab" in the editor, the cursor after "a" and "x\ny" on the
                // clipboard, the result is "ax\nyb", which fills two rows.
                QString whole = editor->text();
                if (editor->hasSelectedText())
                    whole.replace(editor->selectionStart(), editor->selectedText().size(), pasted);
                else
                    whole.insert(editor->cursorPosition(), pasted);
                // Taken before the editor closes and the model is reset, because the cell's row
                // and column are still needed afterwards.
                const QModelIndex at = currentIndex();
                // The editor closes without storing its text; the paste
                // fills the rows.
                closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
                const int current = m_grid.miPaste(at.row(), GridModel::columnOf(at), whole);
                // The reset discards the current cell, so setCurrentIndex has to come after it,
                // with a fresh index made from the row that miPaste returned.
                m_page->mvGridChanged();
                m_page->mvSetModified(true);
                setCurrentIndex(model()->index(current, at.column()));
                // Stops the key here; otherwise the line edit would carry out the paste as well.
                return true;
            }
        }
        return QTableView::eventFilter(watched, event);
    }

protected:
    // Tab and Backtab follow the grid's own cell order; all other moves keep the standard
    // behaviour.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        if (action != MoveNext && action != MovePrevious)
            return QTableView::moveCursor(action, modifiers);
        const QModelIndex at = currentIndex();
        if (!at.isValid())
            return QTableView::moveCursor(action, modifiers);
        int row = at.row();
        ValueGrid::Column column = GridModel::columnOf(at);
        // Row and column go in as the current cell and come back as the next one.
        m_grid.mvNextCell(row, column, action == MovePrevious);
        return model()->index(row, column == ValueGrid::colValue ? 0 : 1);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // Outside an editor the key deletes whole rows, and it is used up even when the grid does
        // not allow that. While a cell is being edited it is left to the base class.
        if (event->key() == Qt::Key_Delete && state() != EditingState) {
            const QList<int> rows = moSelectedRows();
            if (!rows.isEmpty() && m_grid.mbCanCutOrDelete(rows))
                m_page->mvRowCommand(CardListDlg::rowDelete, rows);
            return;
        }
        QTableView::keyPressEvent(event);
    }

private:
    void mvRowMenu(const QPoint &at)
    {
        // The rows are read before the menu opens and handed on with the command, so the command
        // acts on the same rows that decided which entries are enabled.
        const QList<int> rows = moSelectedRows();
        const bool cutOrDelete = m_grid.mbCanCutOrDelete(rows);
        QList<defs::MenuItem> items {
            {CardListDlg::rowInsertAbove, text(30, QStringLiteral("Insert Row Above"))},
            {CardListDlg::rowInsertBelow, text(31, QStringLiteral("Insert Row Below"))},
            {0, QString()},
            {CardListDlg::rowCut, text(32, QStringLiteral("Cut")), cutOrDelete},
            {CardListDlg::rowCopy, text(33, QStringLiteral("Copy"))},
            {CardListDlg::rowPaste, text(34, QStringLiteral("Paste")), m_grid.mbCanPaste()},
            {CardListDlg::rowDelete, text(14, QStringLiteral("Delete")), cutOrDelete},
        };
        QMenu menu(this);
        for (const defs::MenuItem &item : items) {
            // Command 0 stands for a separator in this list.
            if (item.command == 0) {
                menu.addSeparator();
                continue;
            }
            QAction *action = menu.addAction(item.text);
            action->setData(item.command);
            action->setEnabled(item.enabled);
        }
        // For a scroll area, Qt reports the menu position in viewport coordinates, so it is the
        // viewport that maps it to the screen.
        QAction *chosen = menu.exec(viewport()->mapToGlobal(at));
        if (chosen)
            m_page->mvRowCommand(chosen->data().toInt(), rows);
    }

    ValueGrid &m_grid;
    CardListDlg *m_page;
};

namespace {

// The editor of a cell carries the control id of the in-place editor and
// lets the view see its pastes.
class CellDelegate : public QStyledItemDelegate
{
public:
    explicit CellDelegate(GridView *view) : QStyledItemDelegate(view), m_view(view) {}
    // Every editor is created anew, so each one needs its control id and the event filter; without
    // the filter a paste of several lines would never reach the grid.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        setControlId(editor, CardListDlg::idcInPlaceEditor);
        editor->installEventFilter(m_view);
        return editor;
    }

private:
    GridView *m_view;
};

// Written in lower case because the command is lowered before the search.
const char *const kForbidden[] = {"drop", "delete", "update", "alter", "create", "set", "declare"};

bool isBoundary(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

QString sectionText(std::uint32_t id, const QString &englishDefault)
{
    return TSS_internal(id, QStringLiteral("CardListDlg"), QStringLiteral("Picklore"), englishDefault);
}

} // namespace

// Looks for the listed words as whole words in any case. "DROP TABLE t" matches at 0, since the
// text starts there and a space follows. In "select updated from t" the find at 7 ends before a
// "d", so it does not count.
bool sqlHasForbiddenKeyword(const QString &command)
{
    const QString lower = command.toLower();
    for (const char *word : kForbidden) {
        const QString w = QLatin1String(word);
        // Goes on one character after each find, because an earlier find may be only part of a
        // word. In "reset set" the find at 2 is rejected, and the one at 6 matches.
        for (qsizetype at = lower.indexOf(w); at >= 0; at = lower.indexOf(w, at + 1)) {
            const bool before = at == 0 || isBoundary(lower[at - 1]);
            const qsizetype end = at + w.size();
            const bool after = end == lower.size() || isBoundary(lower[end]);
            if (before && after)
                return true;
        }
    }
    return false;
}

// Makes one row per line, with an empty alias. Empty lines are kept: "a\r\nb\n" gives the rows
// "a", "b" and an empty one.
std::vector<SpPicklore::CardListRow> textRows(const QString &text)
{
    std::vector<SpPicklore::CardListRow> rows;
    // Splitting an empty text would give one empty line, so this case is caught first and gives no
    // rows.
    if (text.isEmpty())
        return rows;
    QString plain = text;
    plain.remove(QLatin1Char('\r'));
    for (const QString &line : plain.split(QLatin1Char('\n')))
        rows.push_back({SpStr(line), SpStr()});
    return rows;
}

// --- CardListDlg ---------------------------------------------------------------

CardListDlg::CardListDlg(SpPicklore *lists, SpPicklore::CardList *nodeRecord, AdminNode *node, QWidget *parent,
                         QObject *doc)
    : QWidget(parent)
    , m_lists(lists)
    , m_nodeRecord(nodeRecord)
    , m_node(node)
    , m_doc(doc)
{
    // The window uses the node until it is destroyed, so it holds a reference that the destructor
    // gives back.
    m_node->mlAddRef();
    setObjectName(QStringLiteral("CardListDlg"));
    if (m_lists) {
        // The list as the vault holds it now.
        // Its history as read with it: a save asks before it overwrites
        // what another program saved meanwhile.
        m_stored.mvNote(m_lists->mpoGetMgr(), querion::historykind::CardList, m_nodeRecord->mlID);
        // Reads into the node's record, from which the working copy is made below. A failure is
        // shown, but the window is still built.
        const HRESULT hr = m_lists->mhGetList(*m_nodeRecord);
        if (FAILED(hr))
            defs::showError(hr, this);
    }
    // All editing happens on this copy; the node's record changes again only when a save has
    // succeeded.
    m_record = *m_nodeRecord;
    mvBuild();
}

CardListDlg::~CardListDlg() { m_node->mlRelease(); }

// Creates the controls, fills them from the record and only then connects the signals that report
// edits. The steps that depend on the type are therefore called directly here.
void CardListDlg::mvBuild()
{
    m_filling = true;
    auto *layout = new QGridLayout(this);
    auto *nameLabel = new QLabel(sectionText(12001, QStringLiteral("&List name:")), this);
    setControlId(nameLabel, idcNameLabel);
    m_name = new QLineEdit(this);
    setControlId(m_name, idcName);
    nameLabel->setBuddy(m_name);
    auto *typeLabel = new QLabel(sectionText(12003, QStringLiteral("Data &type:")), this);
    setControlId(typeLabel, idcTypeLabel);
    m_type = new QComboBox(this);
    setControlId(m_type, idcType);
    typeLabel->setBuddy(m_type);
    // Sorted by text, as the list shows them.
    QList<QPair<QString, long>> types {{text(2, QStringLiteral("From SQL Database")), 2},
                                       {text(1, QStringLiteral("Text")), 1},
                                       {text(27, QStringLiteral("Text With Alias")), 3}};
    // The order depends on the translated texts, so a position says nothing about the type. The
    // type is kept as item data and is always looked up through it.
    std::sort(types.begin(), types.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[label, type] : types)
        m_type->addItem(label, qlonglong(type));
    layout->addWidget(nameLabel, 0, 0);
    layout->addWidget(m_name, 0, 1);
    layout->addWidget(typeLabel, 1, 0);
    layout->addWidget(m_type, 1, 1);

    m_dataLabel = new QLabel(text(9, QStringLiteral("&Data:")), this);
    setControlId(m_dataLabel, idcDataLabel);
    layout->addWidget(m_dataLabel, 2, 0, 1, 2);
    m_data = new QPlainTextEdit(this);
    setControlId(m_data, idcData);
    m_data->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_dataLabel->setBuddy(m_data);
    layout->addWidget(m_data, 3, 0, 1, 2);
    m_view = new GridView(m_grid, this, this);
    setControlId(m_view, idcGrid);
    m_model = new GridModel(m_grid, this);
    // A view does not own the model it is given; the parent makes sure the model is deleted along
    // with the view.
    m_model->setParent(m_view);
    m_view->setModel(m_model);
    m_view->setItemDelegate(new CellDelegate(m_view));
    layout->addWidget(m_view, 4, 0, 1, 2);
    layout->setRowStretch(3, 1);
    layout->setRowStretch(4, 1);

    // The SQL source of a "From SQL Database" list.
    m_sqlBox = new QWidget(this);
    auto *sql = new QGridLayout(m_sqlBox);
    sql->setContentsMargins(0, 0, 0, 0);
    // Each entry names the member that receives its line edit, so the loop below creates the four
    // fields and also sets the pointers that the rest of the class uses.
    const struct
    {
        int label;
        int edit;
        const char *text;
        QLineEdit **field;
    } fields[] = {{12014, idcServer, "&Server:", &m_server},
                  {12016, idcDatabase, "Data&base:", &m_database},
                  {12010, idcLogin, "&Login:", &m_login},
                  {12012, idcPassword, "&Password:", &m_password}};
    // What the command returns, shown by "Test".
    m_results = new QTreeWidget(m_sqlBox);
    setControlId(m_results, idcResults);
    m_results->setRootIsDecorated(false);
    m_results->setHeaderLabels({text(8, QStringLiteral("Values"))});
    m_results->setColumnWidth(0, 250);
    m_results->setMinimumHeight(90);
    auto *test = new QPushButton(sectionText(12018, QStringLiteral("Test")), m_sqlBox);
    setControlId(test, idcTest);
    // An export file's list has no vault to run the command from.
    test->setEnabled(m_lists != nullptr);
    connect(test, &QPushButton::clicked, this, [this] { mvOnTest(); });
    sql->addWidget(m_results, 0, 0, 1, 2);
    auto *testRow = new QHBoxLayout;
    testRow->addStretch();
    testRow->addWidget(test);
    sql->addLayout(testRow, 1, 0, 1, 2);
    // Rows 0 and 1 hold the results and the test button. The four fields take rows 2 to 5, which
    // leaves row 6 for the refresh box.
    int row = 2;
    for (const auto &f : fields) {
        auto *label = new QLabel(sectionText(std::uint32_t(f.label), QString::fromLatin1(f.text)), m_sqlBox);
        setControlId(label, f.label);
        *f.field = new QLineEdit(m_sqlBox);
        setControlId(*f.field, f.edit);
        label->setBuddy(*f.field);
        sql->addWidget(label, row, 0);
        sql->addWidget(*f.field, row++, 1);
    }
    m_password->setEchoMode(QLineEdit::Password);
    m_refresh = new QGroupBox(sectionText(12017, QStringLiteral("&Refresh")), m_sqlBox);
    setControlId(m_refresh, idcRefreshGroup);
    auto *refresh = new QHBoxLayout(m_refresh);
    m_refreshMode = new QComboBox(m_refresh);
    setControlId(m_refreshMode, idcRefreshMode);
    m_refreshMode->addItem(text(6, QStringLiteral("Refresh when the following registry key is created:")), 2);
    m_refreshMode->addItem(text(4, QStringLiteral("Periodic refresh every")), 1);
    m_refreshText = new QLineEdit(m_refresh);
    setControlId(m_refreshText, idcRefreshText);
    m_minutes = new QLabel(sectionText(12006, QStringLiteral("minutes.")), m_refresh);
    setControlId(m_minutes, idcMinutes);
    refresh->addWidget(m_refreshMode);
    refresh->addWidget(m_refreshText, 1);
    refresh->addWidget(m_minutes);
    sql->addWidget(m_refresh, row, 0, 1, 2);
    layout->addWidget(m_sqlBox, 5, 0, 1, 2);

    auto *help =
        new QPushButton(TSS_internal(57671, QStringLiteral("StrWnd"), QString(), QStringLiteral("Help")), this);
    setControlId(help, idcHelp);
    connect(help, &QPushButton::clicked, this,
            [this] { StrWnd::mbShowHelpOrTell(this, QStringLiteral("CardListDlg"), QStringLiteral("Picklore")); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(help);
    layout->addLayout(buttons, 6, 0, 1, 2);

    const int typeIndex = m_type->findData(qlonglong(m_record.mlType));
    // A type that is not in the box gives index -1, which leaves nothing selected, and
    // mlSelectedType then returns 0.
    m_type->setCurrentIndex(typeIndex);
    // Follows the order in which the two entries were added: index 0 is the registry key and index
    // 1 the periodic refresh.
    m_refreshMode->setCurrentIndex(m_record.mlRefreshByKey ? 0 : 1);
    mvTypeChanged(m_record.mlType, false);
    mvRefreshModeChanged();

    // For an SQL list the box shows the command, which mvToControls fills in, so no rows are read
    // here.
    if (m_record.mlType != 2 && m_lists) {
        std::vector<SpPicklore::CardListRow> rows;
        const HRESULT hr = m_lists->mhGetRows(m_record.mlID, rows);
        if (FAILED(hr))
            defs::showError(hr, this);
        else
            mvShowRows(rows);
    }
    // The placeholder goes in after the stored rows, and the model is reset once both are there.
    // This also runs for lists that do not show the grid.
    m_grid.mvAddPlaceholder();
    m_model->mvReset();
    mvToControls();

    connect(m_type, &QComboBox::currentIndexChanged, this, [this](int) {
        if (!m_filling)
            mvTypeChanged(mlSelectedType(), true);
    });
    connect(m_refreshMode, &QComboBox::currentIndexChanged, this, [this](int) {
        if (m_filling)
            return;
        mvRefreshModeChanged();
        mvSetModified(true);
    });
    // textEdited reports only what the user types, not setText, so these fields need no check of
    // m_filling.
    for (QLineEdit *edit : {m_name, m_server, m_database, m_login, m_password, m_refreshText})
        connect(edit, &QLineEdit::textEdited, this, [this] { mvSetModified(true); });
    // The window of a vault list is titled with the list's name and its
    // vault: it follows the name as typed, so that the question on closing
    // names the list being edited, and keeps the vault the node's title
    // names after the stored name.
    if (m_lists && m_doc)
        connect(m_name, &QLineEdit::textEdited, this, [this](const QString &name) {
            // Whatever follows the stored name in the full name is kept as the vault part. If the
            // stored name is "Colours" and the full name "Colours - Main", typing "Paints" gives
            // the title "Paints - Main".
            const QString stored = m_nodeRecord->moName.moGetText();
            const QString full = m_node->moGetName(AdminNode::ntFullName);
            const QString vault = full.startsWith(stored) ? full.mid(stored.size()) : QString();
            m_doc->setProperty("title", QString(name.trimmed() + vault));
        });
    // Unlike textEdited, textChanged also fires when code sets the text, so m_filling has to be
    // checked.
    connect(m_data, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_filling)
            mvSetModified(true);
    });
    m_filling = false;
    mvSetModified(false);
}

long CardListDlg::mlSelectedType() const
{
    return m_type->currentIndex() < 0 ? 0 : long(m_type->currentData().toLongLong());
}

// Selecting another entry fires the box's change signal, so outside of filling this runs the same
// conversion as a choice by the user.
void CardListDlg::mvSelectType(long type) { m_type->setCurrentIndex(m_type->findData(qlonglong(type))); }

// Keeps the window, the grid and the document in step. The grid's flag has to follow because
// mvRowCommand reads it to decide whether a command changed anything.
void CardListDlg::mvSetModified(bool modified)
{
    m_modified = modified;
    m_grid.mvSetModified(modified);
    if (m_doc)
        m_doc->setProperty("modified", modified);
}

// Puts the values into the data box and the values with their aliases into the grid. The caller
// still has to add the placeholder and reset the model.
void CardListDlg::mvShowRows(const std::vector<SpPicklore::CardListRow> &rows)
{
    QStringList values;
    QList<ValueGrid::Row> gridRows;
    for (const SpPicklore::CardListRow &r : rows) {
        values << r.moValue.moGetText();
        gridRows.append({r.moValue.moGetText(), r.moAlias.moGetText()});
    }
    // The earlier state is put back instead of false, because mvBuild calls this while it is
    // filling and must stay in that state.
    const bool filling = m_filling;
    m_filling = true;
    m_data->setPlainText(values.join(QStringLiteral("\r\n")));
    m_filling = filling;
    m_grid.mvSetRows(gridRows);
}

// Switches the visible controls to the given type. When the user made the change, values are also
// carried between the data box and the grid.
void CardListDlg::mvTypeChanged(long type, bool fromUser)
{
    if (type == 3 && m_shownType != 3 && fromUser) {
        mbFromControls(); // its messages may appear; the result does not matter here
        // The data box's lines become rows, keeping the aliases of values
        // that are still there.
        const QList<ValueGrid::Row> removed = m_grid.rows();
        // If the grid held "red" with alias "R" and the box now has the lines "red" and "blue",
        // the new rows are "red" with "R" and "blue" without an alias. Empty lines add no row.
        QList<ValueGrid::Row> rows;
        for (const SpPicklore::CardListRow &line : textRows(m_data->toPlainText())) {
            const QString value = line.moValue.moGetText();
            if (value.isEmpty())
                continue;
            QString alias;
            for (const ValueGrid::Row &old : removed)
                if (old.value == value) {
                    alias = old.alias;
                    break;
                }
            rows.append({value, alias});
        }
        m_grid.mvSetRows(rows);
        m_grid.mvAddPlaceholder();
        m_model->mvReset();
    } else if (type != 3 && m_shownType == 3 && fromUser) {
        // Only the values go into the box. The grid keeps its rows, which is how the aliases can
        // be found again if the user switches back.
        QStringList values;
        for (const ValueGrid::Row &r : m_grid.rows())
            if (!r.value.isEmpty())
                values << r.value;
        m_data->setPlainText(values.join(QStringLiteral("\r\n")));
        mvToControls();
    }
    // The data box serves both plain lines and the SQL command; the connection fields join it only
    // for type 2.
    m_data->setVisible(type != 3);
    m_view->setVisible(type == 3);
    m_sqlBox->setVisible(type == 2);
    // Any other type, such as 0 for no selection, leaves the type in the record and the label as
    // they were.
    if (type == 1 || type == 3) {
        m_record.mlType = type;
        m_dataLabel->setText(text(9, QStringLiteral("&Data:")));
    } else if (type == 2) {
        m_record.mlType = 2;
        m_dataLabel->setText(text(3, QStringLiteral("S&QL command returning the data:")));
    }
    // Remembered so that the next change knows whether the grid was showing, which decides the
    // direction of the conversion.
    m_shownType = type;
    if (fromUser)
        mvSetModified(true);
}

void CardListDlg::mvRefreshModeChanged()
{
    const bool minutes = m_refreshMode->currentData().toInt() == 1;
    m_minutes->setVisible(minutes);
}

void CardListDlg::mvToControls()
{
    const bool filling = m_filling;
    m_filling = true;
    // Only an SQL list takes the box's text from the record; the lines of the other types come
    // from their rows.
    if (m_record.mlType == 2)
        m_data->setPlainText(m_record.moSqlCommand.moGetText());
    // An interval of zero or less is replaced by 5 in the record itself, not just in the field.
    if (m_record.mlRefreshMinutes <= 0)
        m_record.mlRefreshMinutes = 5;
    // One field serves both modes: it shows the registry key or the number of minutes.
    m_refreshText->setText(m_record.mlRefreshByKey ? m_record.moRegistryKey.moGetText()
                                                   : QString::number(m_record.mlRefreshMinutes));
    m_name->setText(m_record.moName.moGetText());
    m_server->setText(m_record.moServer.moGetText());
    m_database->setText(m_record.moDatabase.moGetText());
    m_login->setText(m_record.moLogin.moGetText());
    m_password->setText(m_record.moPassword.moGetText());
    m_filling = filling;
}

// Copies the controls into the working record and checks them. The record is changed even when the
// result is false, so callers that need valid content must look at the result.
bool CardListDlg::mbFromControls()
{
    const QString name = m_name->text();
    m_record.moName = name;
    m_record.moServer = m_server->text();
    m_record.moDatabase = m_database->text();
    m_record.moLogin = m_login->text();
    m_record.moPassword = m_password->text();
    const QString data = m_data->toPlainText();
    const QString refresh = m_refreshText->text();
    if (name.isEmpty()) {
        defs::messageBox(text(37, QStringLiteral("Please give the list a name.")), MB_OK, this);
        return false;
    }
    // Other types get an empty command, so the keyword check below can only refuse an SQL list.
    m_record.moSqlCommand = m_record.mlType == 2 ? data : QString();
    if (m_refreshMode->currentData().toInt() == 1) {
        m_record.mlRefreshByKey = 0;
        // A leading number as far as it goes.
        qsizetype digits = 0;
        // "12 min" counts as 12. Text without a leading digit, or a number too large to convert,
        // gives 0 and becomes 5, which is then also shown in the field.
        while (digits < refresh.size() && refresh[digits].isDigit())
            ++digits;
        long minutes = refresh.left(digits).toLong();
        if (minutes <= 0) {
            minutes = 5;
            m_refreshText->setText(QStringLiteral("5"));
        }
        m_record.mlRefreshMinutes = minutes;
        // A periodic refresh clears the key, whereas refreshing by key leaves the stored minutes
        // untouched.
        m_record.moRegistryKey = QString();
    } else {
        m_record.mlRefreshByKey = 1;
        m_record.moRegistryKey = refresh;
    }
    if (sqlHasForbiddenKeyword(m_record.moSqlCommand.moGetText())) {
        defs::messageBox(text(26,
                              QStringLiteral("The SQL-list cannot contain the following keywords:\nDROP\nDELETE\n"
                                             "UPDATE\nALTER\nCREATE\nSET\nDECLARE")),
                         MB_OK, this);
        return false;
    }
    return true;
}

// Turns the grid's verdict into a message for the user; any result other than the two refusals
// lets the rows through.
bool CardListDlg::mbCollectGrid(bool validate, std::vector<SpPicklore::CardListRow> &rows)
{
    switch (m_grid.meCollect(validate, rows)) {
    case ValueGrid::refusedNotUnique:
        defs::messageBox(text(35, QStringLiteral("The Displayed Values and Aliases must be unique")), MB_OK, this);
        return false;
    case ValueGrid::refusedEmptyValue:
        defs::messageBox(text(36, QStringLiteral("The Displayed Value can not be empty")), MB_OK, this);
        return false;
    default:
        return true;
    }
}

// Saves the list in a fixed order: take and check the controls, collect the rows, ask about a
// foreign change, store. Each step can end the save, and until the store succeeds the node's
// record and the modified mark stay as they are.
AdminNode::ContextMenuCmd CardListDlg::meOnStdCmd(AdminNode::StdCmd cmd, long userId)
{
    if (cmd != AdminNode::scSave || !m_lists)
        return AdminNode::cmcNone;
    if (!mbFromControls())
        return AdminNode::cmcSaveFailed;
    // The rows are taken (and a grid checked) before anything is written: a
    // refused grid stores nothing.
    std::vector<SpPicklore::CardListRow> rows;
    // An SQL list passes no rows, because its values come from the command.
    if (m_record.mlType == 1)
        rows = textRows(m_data->toPlainText());
    else if (m_record.mlType == 3 && !mbCollectGrid(true, rows))
        return AdminNode::cmcSaveFailed;
    // An id of -1 marks a list that has not been stored yet. Nobody else can have changed it, so
    // the question is skipped.
    const bool adding = m_record.mlID == -1;
    if (!adding
        && !m_stored.mbConfirmSave(QStringLiteral("the card list \"%1\"").arg(m_nodeRecord->moName.moGetText()), this))
        return AdminNode::cmcSaveFailed;
    // The record and its rows in one transaction: a save that fails midway
    // (the database server stops) leaves the list as it was stored.
    const HRESULT hr = m_lists->mhStoreWhole(m_record, rows, userId);
    // A name that is already taken gets its own message with the name in it; other failures go to
    // the general error display.
    if (hr == E_VONK_NAME_ALREADY_EXISTS) {
        defs::messageBox(
            text(20, QStringLiteral("There already exists a list with the name '%1'")).arg(m_record.moName.moGetText()),
            MB_OK, this);
        return AdminNode::cmcSaveFailed;
    }
    if (FAILED(hr)) {
        defs::showError(hr, this);
        return AdminNode::cmcSaveFailed;
    }
    // The list's history row is this window's own: the next save asks
    // nothing.
    if (adding)
        m_stored.mvNote(m_lists->mpoGetMgr(), querion::historykind::CardList, m_record.mlID);
    else
        m_stored.mvTakeOwnSave();
    mvSetModified(false);
    // Has to be compared before the next line overwrites the old name in the node's record.
    const bool renamed = m_nodeRecord->moName.moGetText() != m_record.moName.moGetText();
    *m_nodeRecord = m_record;
    if (adding) {
        m_name->setText(m_record.moName.moGetText());
        return AdminNode::cmcReload;
    }
    return renamed ? AdminNode::cmcRenamed : AdminNode::cmcNone;
}

// Hands over the content without storing it. Messages from the controls may appear but do not stop
// it; only a refused grid does, and then out keeps its old value.
bool CardListDlg::mbTakeContent(SpPicklore::CardList &out, std::vector<SpPicklore::CardListRow> &rows)
{
    mbFromControls();
    rows.clear();
    if (m_record.mlType == 1)
        rows = textRows(m_data->toPlainText());
    else if (m_record.mlType == 3 && !mbCollectGrid(true, rows))
        return false;
    out = m_record;
    mvSetModified(false);
    return true;
}

void CardListDlg::mvPutRows(const std::vector<SpPicklore::CardListRow> &rows)
{
    // An SQL list has no rows of its own to show.
    if (m_record.mlType == 2)
        return;
    mvShowRows(rows);
    // mvShowRows replaced all rows of the grid, so the placeholder has to be added again before
    // the model is reset.
    m_grid.mvAddPlaceholder();
    m_model->mvReset();
    // Rows that were put in from outside are the new starting point and do not count as an edit.
    mvSetModified(false);
}

// GridView calls this after a paste, which changes the grid without going through the model.
void CardListDlg::mvGridChanged() { m_model->mvReset(); }

// Runs the command with the values now in the controls and lists the result, without saving. The
// checks of a save apply first, so a missing name or a forbidden keyword ends the test with a
// message.
void CardListDlg::mvOnTest()
{
    if (!m_lists || !mbFromControls())
        return;
    WaitCursor wait;
    m_results->clear();
    std::vector<SpPicklore::CardListRow> rows;
    const HRESULT hr = m_lists->mhGetExtValues(m_record.moServer, m_record.moDatabase, m_record.moLogin,
                                               m_record.moPassword, SpStr(m_data->toPlainText()), rows);
    QStringList shown;
    // Anything but S_OK is shown as an error, including success codes other than S_OK.
    if (hr != S_OK) {
        QString message = defs::errorText(hr);
        const QString last = Sp::moGetLastError();
        if (!last.isEmpty())
            message += QLatin1Char('\n') + last;
        shown << text(7, QStringLiteral("Error:"));
        // Each line of the message becomes its own row. "A\nB\n" splits into "A", "B" and an empty
        // last part, which is dropped, so the rows after the heading are "A" and "B".
        QStringList lines = message.split(QLatin1Char('\n'));
        // A final line feed adds no row.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        shown << lines;
    } else {
        for (const SpPicklore::CardListRow &row : rows)
            shown << row.moValue.moGetText();
    }
    for (const QString &line : std::as_const(shown))
        new QTreeWidgetItem(m_results, {line});
}

// Carries out a row command from the menu or the Delete key. A command that is not possible
// returns at once, so the model is not reset and the selection stays.
void CardListDlg::mvRowCommand(int command, const QList<int> &selected)
{
    switch (command) {
    case rowInsertAbove:
        m_grid.mvInsertAbove(selected);
        break;
    case rowInsertBelow:
        m_grid.mvInsertBelow(selected);
        break;
    case rowDelete:
        if (!m_grid.mbCanCutOrDelete(selected))
            return;
        m_grid.mvDelete(selected);
        break;
    case rowCopy:
        m_grid.mvCopy(selected);
        break;
    case rowCut:
        if (!m_grid.mbCanCutOrDelete(selected))
            return;
        m_grid.mvCut(selected);
        break;
    case rowPaste:
        if (!m_grid.mbCanPaste())
            return;
        m_grid.mvPaste(selected);
        break;
    default:
        return;
    }
    // Row numbers may have shifted, so the view is rebuilt and the old selection dropped.
    m_model->mvReset();
    m_view->clearSelection();
    // The grid's own flag decides, so copying rows in an unchanged list does not mark it as
    // modified.
    if (m_grid.mbModified())
        mvSetModified(true);
}

} // namespace picklore
