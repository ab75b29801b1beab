/*
 * Builds the property page of a card and writes the user's edits straight into the open
 * CFormwrightDoc, with no separate save step. The constructor creates the controls and connects
 * their signals; mvLoadFromCard then carries values from the document to the page, and the mvOn
 * handlers carry them back. Which controls show depends on the card type and, for search cards, on
 * the result type, which picks either a list of column sets or a single combo through
 * m_setListShown. Two flags keep the page from reacting to itself: mbLoading while it is filled
 * from the card, and m_updatingRows while code changes rows of the three trees.
 */
#include "cards/design/propcard.h"

#include "cards/design/formview.h"
#include "cards/model/carddoc.h"

#include "outside/alertpane/msgbox.h"
#include "outside/database/database.h"
#include "outside/keelcraft/keelcraft.h"
#include "outside/querion/spcolumns.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "platform/text.h"
#include "shared/infra/errcode.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kTS = QStringLiteral("TS");

// Cell states of the column set list: unchecked, checked, and the disabled
// forms of both, as the rows keep them.
enum : int { kUnchecked = 1, kChecked = 2, kDisabledUnchecked = 4, kDisabledChecked = 5, kDisabledHalf = 6 };
// The database id sits in column 0 of a row, while the state is kept separately for each checkable
// column. Qt's own check state cannot tell a disabled cell from an enabled one, hence the second
// role.
constexpr int kIdRole = Qt::UserRole;
constexpr int kStateRole = Qt::UserRole + 1;

int cellState(const QTreeWidgetItem *row, int column) { return row->data(column, kStateRole).toInt(); }

// Stores the state and redraws the box to match. For a row already in the tree both calls can
// raise itemChanged, so callers set m_updatingRows first; otherwise the handler would take the
// change for a click.
void setCellState(QTreeWidgetItem *row, int column, int state)
{
    row->setData(column, kStateRole, state);
    row->setCheckState(column, state == kChecked || state == kDisabledChecked ? Qt::Checked : Qt::Unchecked);
}

// The search result column sets of the vault, in id order.
HRESULT readSearchColumnSets(std::vector<std::pair<std::int32_t, QString>> &sets)
{
    Db *db = gpoGetDb();
    SpColumns *columns = db && db->mpoGetSp() ? db->mpoGetSp()->mpoGetSp<SpColumns>() : nullptr;
    if (!columns)
        return E_VONK_NOT_LOGGED_IN;
    // The list holds raw pointers that this function must delete. The loop therefore runs after a
    // failed call too, freeing whatever was returned, while the SUCCEEDED test keeps those records
    // out of the result.
    Lst<ColumnSet *> all;
    const HRESULT hr = columns->mhGetColumnSets(all, 0);
    for (ColumnSet *set : all) {
        if (SUCCEEDED(hr) && set->meKind == 1)
            sets.emplace_back(set->mlID, set->moName.moGetText());
        delete set;
    }
    return hr;
}

} // namespace

PropCard::PropCard() : PropVanilla(185, QStringLiteral("PropCard"))
{
    auto *heading = withId(new QLabel(QStringLiteral("Card Properties"), this), IDC_HEADING);
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    layout()->addWidget(heading);
    auto *form = new QFormLayout;
    m_name = withId(new QLineEdit(this), IDC_NAME);
    form->addRow(withId(new QLabel(QStringLiteral("Card name:"), this), IDC_NAME_LABEL), m_name);
    m_type = withId(new QComboBox(this), IDC_TYPE);
    const QString dlg = QStringLiteral("CardDlg");
    // An entry's position is the card type's number: mvLoadFromCard passes the type to
    // setCurrentIndex, and mvOnCardTypeChange casts currentIndex back to CardType. File is 0 and
    // search is 3, so sorting the entries or inserting one in between would give cards the wrong
    // type.
    m_type->addItem(TSS_internal(11185, dlg, QString(), QStringLiteral("File Card")));
    m_type->addItem(TSS_internal(11186, dlg, QString(), QStringLiteral("Folder Card")));
    m_type->addItem(TSS_internal(11187, dlg, QString(), QStringLiteral("Template Input Form")));
    m_type->addItem(TSS_internal(11188, dlg, QString(), QStringLiteral("Search Form")));
    m_type->addItem(TSS_internal(262, kTS, QString(), QStringLiteral("Item Card")));
    form->addRow(withId(new QLabel(QStringLiteral("Card type:"), this), IDC_TYPE_LABEL), m_type);
    m_resizable = withId(new QCheckBox(QStringLiteral("Resizable"), this), IDC_RESIZABLE);
    form->addRow(m_resizable);
    m_extensions = withId(new QLineEdit(this), IDC_EXTENSIONS);
    m_extensions->setPlaceholderText(QStringLiteral("Separated by \";\", e.g. dwg;pdf"));
    m_extensions->setToolTip(QStringLiteral("The file extensions of the card, separated by \";\" (e.g. dwg;pdf)"));
    form->addRow(withId(new QLabel(QStringLiteral("File extensions:"), this), IDC_EXT_LABEL), m_extensions);
    m_web = withId(new QPushButton(QStringLiteral("Configure card for web"), this), IDC_CONFIGURE_WEB);
    form->addRow(m_web);
    m_result = withId(new QComboBox(this), IDC_RESULT_TYPE);
    m_result->addItem(TSS_internal(203, kTS, QString(), QStringLiteral("Files and folders")), QVariant(0));
    m_result->addItem(TSS_internal(204, kTS, QString(), QStringLiteral("Users")), QVariant(2));
    // Here position and value differ: after this insert, positions 0, 1 and 2 carry the result
    // types 0, 3 and 2. Code must go through the item data, as mvSelectResultType does with
    // findData and mvOnResultTypeChange with currentData.
    m_result->insertItem(1, TSS_internal(263, kTS, QString(), QStringLiteral("Items and item folders")), QVariant(3));
    form->addRow(withId(new QLabel(QStringLiteral("Result type:"), this), IDC_RESULT_LABEL), m_result);
    m_resultSet = withId(new QComboBox(this), IDC_RESULT_SET);
    form->addRow(withId(new QLabel(QStringLiteral("Result column set:"), this), IDC_RESULT_SET_LABEL), m_resultSet);
    layout()->addLayout(form);
    // The filter of the column-set list, with its label.
    auto *filterLabel = withId(new QLabel(QStringLiteral("Filter column sets:"), this), IDC_SET_FILTER_LABEL);
    layout()->addWidget(filterLabel);
    m_filter = withId(new QLineEdit(this), IDC_SET_FILTER);
    m_filter->setClearButtonEnabled(true);
    m_filter->setPlaceholderText(QStringLiteral("Part of a column set's name"));
    filterLabel->setBuddy(m_filter);
    layout()->addWidget(m_filter);
    m_sets = withId(new QTreeWidget(this), IDC_SET_LIST);
    m_sets->setRootIsDecorated(false);
    const QString pillaret = QStringLiteral("Pillaret");
    m_sets->setHeaderLabels({TSS_internal(37, kTS, pillaret, QStringLiteral("Name")),
                             TSS_internal(38, kTS, pillaret, QStringLiteral("View")),
                             TSS_internal(39, kTS, pillaret, QStringLiteral("Preferred"))});
    m_sets->setMinimumHeight(110);
    layout()->addWidget(m_sets);
    layout()->addWidget(withId(new QLabel(QStringLiteral("Users who may use the form:"), this), IDC_USERS_LABEL));
    m_users = withId(new QTreeWidget(this), IDC_USERS);
    m_users->setRootIsDecorated(false);
    m_users->setHeaderLabels({TSS_internal(205, kTS, QString(), QStringLiteral("Name")),
                              TSS_internal(206, kTS, QString(), QStringLiteral("Full Name"))});
    layout()->addWidget(m_users);
    layout()->addWidget(withId(new QLabel(QStringLiteral("Groups that may use the form:"), this), IDC_GROUPS_LABEL));
    m_groups = withId(new QTreeWidget(this), IDC_GROUPS);
    m_groups->setRootIsDecorated(false);
    m_groups->setHeaderLabels({TSS_internal(205, kTS, QString(), QStringLiteral("Name"))});
    layout()->addWidget(m_groups);
    m_defaults = withId(new QPushButton(QStringLiteral("Default Values"), this), IDC_DEFAULT_VALUES);
    layout()->addWidget(m_defaults);
    layout()->addStretch(1);

    // QComboBox::activated is raised by the user's choice and not by setCurrentIndex, so filling
    // the combo does not write back to the card.
    connect(m_resultSet, &QComboBox::activated, this, [this] { mvOnResultColumnSetChange(); });
    connect(m_filter, &QLineEdit::textChanged, this, [this] { mvOnFilterChange(); });
    connect(m_sets, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *row, int column) {
        // itemChanged comes for changes made by code as well as for clicks, and for any column, so
        // the page's own updates and the name column are turned away here.
        if (m_updatingRows || column == kSetName)
            return;
        // By now Qt has flipped the check box, but the stored state is still the one before the
        // click. If the <Default Columns> row's View cell (state 5) is clicked, the box goes
        // empty, state 5 is applied again, the tick returns and the card is not touched.
        const int state = cellState(row, column);
        const bool checked = row->checkState(column) == Qt::Checked;
        const bool disabled = state == kDisabledUnchecked || state == kDisabledChecked || state == kDisabledHalf;
        m_updatingRows = true;
        // A disabled cell keeps its state; an enabled one takes the click.
        setCellState(row, column, disabled ? state : checked ? kChecked : kUnchecked);
        m_updatingRows = false;
        if (!disabled)
            mvOnColumnSetRowChanged(row, column);
    });
    connect(m_users, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem *item, int) { mvOnMemberChanged(item, 0); });
    connect(m_groups, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem *item, int) { mvOnMemberChanged(item, 1); });
    connect(m_defaults, &QPushButton::clicked, this, [this] {
        if (CFormwrightDoc *doc = mpoGetDoc())
            doc->mvEditDefaultValues(this);
    });

    // The web card editor is the design view's own command.
    connect(m_web, &QPushButton::clicked, this, [this] {
        if (mpoBar && mpoBar->runCommand && mpoBar->mpoGetCurrentView())
            mpoBar->runCommand(IDC_CONFIGURE_WEB);
    });

    // textEdited reports typing only, unlike textChanged, so the setText calls that load the page
    // do not reach the handler.
    connect(m_name, &QLineEdit::textEdited, this, [this] { mvOnNameChange(); });
    connect(m_extensions, &QLineEdit::textEdited, this, [this] { mvOnExtensionsChange(); });
    // Once typed, the box shows the extensions as the card keeps them.
    connect(m_extensions, &QLineEdit::editingFinished, this, [this] {
        // Other card types show an empty box whatever extensions the document returns, so the text
        // is put back for file cards alone. Comparing first avoids a needless setText, which would
        // clear the box's undo history.
        if (CFormwrightDoc *doc = mpoGetDoc(); doc && !mbLoading && doc->moCard().meGetType() == CardType_File
            && m_extensions->text() != doc->moGetExtensions())
            m_extensions->setText(doc->moGetExtensions());
    });
    connect(m_type, &QComboBox::activated, this, [this] { mvOnCardTypeChange(); });
    connect(m_result, &QComboBox::activated, this, [this] { mvOnResultTypeChange(); });
    connect(m_resizable, &QCheckBox::clicked, this, [this] { mvOnResizable(); });
    mbInitStrWnd(this, objectName());
}

// With save false the page is filled again from the card. The result is true in both cases, even
// when no document is open and mvLoadFromCard returns early.
bool PropCard::mbUpdateData(bool save)
{
    // Every change is written at once: nothing to store.
    if (!save) {
        ++miLoads;
        mvLoadFromCard();
    }
    return true;
}

void PropCard::mvLoadFromCard()
{
    CFormwrightDoc *doc = mpoGetDoc();
    if (!doc)
        return;
    mbLoading = true;
    const int type = int(doc->moCard().meGetType());
    m_name->setText(doc->moCard().moGetName());
    m_type->setCurrentIndex(type);
    m_extensions->setText(type == 0 ? doc->moGetExtensions() : QString());
    // This must come before mvShowForCardType, which reads the m_setListShown value set here to
    // choose between the column set list and the combo. In the other order, the choice would
    // follow the card loaded before.
    mvSelectResultType(doc->moInfo().mlResultType);
    m_resizable->setChecked(doc->moInfo().mbResizable);
    m_extensions->setEnabled(type == 0);
    mvShowForCardType(type);
    mbLoading = false;
}

// Shows the controls that belong to the card type and, for a search card with a document, reads
// the users, groups and column sets from the database again. Each load of a search card therefore
// repeats those queries and drops the old rows.
void PropCard::mvShowForCardType(int type)
{
    for (QWidget *w : {findControl(this, IDC_EXT_LABEL), static_cast<QWidget *>(m_extensions)})
        w->setVisible(type == 0);
    // The button needs more than a file card: the program must offer web data cards and the bar
    // must have a command runner, since the click does nothing but call runCommand.
    m_web->setVisible(type == 0 && gAppState().webDataCards && mpoBar && mpoBar->runCommand);
    for (int id : {IDC_RESULT_LABEL, IDC_RESULT_TYPE, IDC_USERS_LABEL, IDC_USERS, IDC_GROUPS_LABEL, IDC_GROUPS,
                   IDC_DEFAULT_VALUES})
        findControl(this, id)->setVisible(type == 3);
    for (int id : {IDC_RESULT_SET_LABEL, IDC_RESULT_SET})
        findControl(this, id)->setVisible(type == 3 && !m_setListShown);
    for (QWidget *w :
         {static_cast<QWidget *>(m_filter), static_cast<QWidget *>(m_sets), findControl(this, IDC_SET_FILTER_LABEL)})
        w->setVisible(type == 3 && m_setListShown);
    if (type != 3 || !mpoGetDoc())
        return;
    mvFillUsers();
    mvFillGroups();
    mbFillResultColumnSets();
    mvFillColumnSetList();
}

void PropCard::mvSelectResultType(int type)
{
    // A type the combo does not offer gives findData -1 and leaves the combo without a selection.
    // mvOnResultTypeChange ignores such an index, so the card's value is not overwritten.
    m_result->setCurrentIndex(m_result->findData(QVariant(type)));
    mvApplyResultType(type);
    if (CFormwrightDoc *doc = mpoGetDoc())
        doc->mvUpdateCommands(2);
}

// Sets which column set control is in use without reading the database. Type 0 shows the list,
// type 2 shows the combo greyed out, and type 3 shows the combo ready for use.
void PropCard::mvApplyResultType(int type)
{
    m_resultSet->setEnabled(type != 2);
    // Files and folders choose among column sets in the list; the other
    // result types name one column set in the combo.
    m_setListShown = type == 0;
    // Without a document the page is treated as a search form. On other card types both controls
    // stay hidden, but m_setListShown is still updated for a later change to search.
    const bool search = !mpoGetDoc() || mpoGetDoc()->moCard().meGetType() == CardType_Search;
    for (int id : {IDC_RESULT_SET_LABEL, IDC_RESULT_SET})
        findControl(this, id)->setVisible(search && !m_setListShown);
    m_filter->setVisible(search && m_setListShown);
    findControl(this, IDC_SET_FILTER_LABEL)->setVisible(search && m_setListShown);
    m_sets->setVisible(search && m_setListShown);
}

bool PropCard::mbFillResultColumnSets()
{
    std::vector<std::pair<std::int32_t, QString>> sets;
    const HRESULT hr = readSearchColumnSets(sets);
    if (FAILED(hr)) {
        giMsg(ErrCode(hr).moGetText(), MB_OK | MB_ICONERROR);
        return false;
    }
    // Cleared only after the read has succeeded, so a failed read leaves the former entries in
    // place.
    m_resultSet->clear();
    m_resultSet->addItem(TSS_internal(207, kTS, QString(), QStringLiteral("<Default Columns>")), QVariant(0));
    for (const auto &[id, name] : sets)
        m_resultSet->addItem(name, QVariant(id));
    CFormwrightDoc *doc = mpoGetDoc();
    // With sets 7 and 12 in the database and 12 stored in the card, the entries are 0, 7, 12 and
    // the index is 2. The <New Column Set> entry is added after this lookup and so cannot be
    // selected by it.
    const int index = doc ? m_resultSet->findData(QVariant(doc->moInfo().mlResultColumnSetID)) : 0;
    // A stored id that no longer has an entry shows as <Default Columns>. This changes the display
    // alone; the card keeps its id until the user picks something.
    m_resultSet->setCurrentIndex(index < 0 ? 0 : index);
    // Offered only where the program has the column-set editor.
    if (gAppState().editColumnSet)
        m_resultSet->addItem(TSS_internal(220, kTS, QString(), QStringLiteral("<New Column Set>")),
                             QVariant(kNewColumnSet));
    return true;
}

void PropCard::mvOnResultColumnSetChange()
{
    CFormwrightDoc *doc = mpoGetDoc();
    if (!doc)
        return;
    int id = m_resultSet->currentIndex() < 0 ? 0 : m_resultSet->currentData().toInt();
    if (id == kNewColumnSet) {
        // "<Default Columns>" unless the editor saves a new set.
        m_resultSet->setCurrentIndex(0);
        id = 0;
        long newId = 0;
        QString name;
        if (gAppState().editColumnSet && gAppState().editColumnSet(newId, name) && newId != 0) {
            // If an entry already bears the returned name, it is selected instead of adding a
            // second one, and the id stored below is the one that entry carries.
            int at = m_resultSet->findText(name, Qt::MatchExactly);
            if (at < 0) {
                // Before "<New Column Set>", which stays the last entry.
                at = m_resultSet->findData(QVariant(kNewColumnSet));
                if (at < 0)
                    at = m_resultSet->count();
                // With the entries default, A and <New Column Set>, at is 2: the new set takes
                // position 2 and <New Column Set> moves to 3. The id is stored as int, like those
                // of the other entries, so that findData and toInt work alike on it.
                m_resultSet->insertItem(at, name, QVariant(int(newId)));
            }
            m_resultSet->setCurrentIndex(at);
            id = m_resultSet->itemData(at).toInt();
        }
    }
    doc->moInfo().mlResultColumnSetID = id;
    doc->SetModifiedFlag(true);
}

void PropCard::mvFillColumnSetList()
{
    CFormwrightDoc *doc = mpoGetDoc();
    if (!doc)
        return;
    std::vector<std::pair<std::int32_t, QString>> sets;
    const HRESULT hr = readSearchColumnSets(sets);
    if (FAILED(hr)) {
        giMsg(hs::format(TSS_internal(145, kTS, QStringLiteral("Peoplex"),
                                      QStringLiteral("Failed to read Column sets from database. \nCause: %s")),
                         ErrCode(hr).moGetText()),
              MB_OK | MB_ICONERROR);
        // After a failed read the list is still rebuilt, with just the <Default Columns> row.
        sets.clear();
    }
    m_updatingRows = true;
    m_sets->clear();
    bool explicitPreferred = false;
    for (const auto &[id, name] : sets) {
        // Id 0 is reserved for the <Default Columns> row added after the loop.
        if (id == 0)
            continue;
        int viewers = 0, preferred = 0;
        // The entry's mlVariableID holds a column set id here. A set may be viewed if at least one
        // entry names it, and it is preferred if at least one of those entries has the mark.
        for (const CardNfoEx::ColumnSetEntry &e : doc->moInfo().moColumnSet)
            if (e.mlVariableID == id) {
                ++viewers;
                preferred += e.mbPreferred ? 1 : 0;
            }
        auto *row = new QTreeWidgetItem(m_sets, {name});
        row->setData(kSetName, kIdRole, id);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        setCellState(row, kSetView, viewers == 0 ? kUnchecked : kChecked);
        // A set that may not be viewed cannot be preferred, so its Preferred cell is disabled.
        // With sets 5, 7 and 12 and the entries {7, false} and {12, true}, View and Preferred
        // become 1 and 4 for 5, 2 and 1 for 7, and 2 and 2 for 12.
        setCellState(row, kSetPreferred, viewers == 0 ? kDisabledUnchecked : preferred ? kChecked : kUnchecked);
        explicitPreferred = explicitPreferred || (viewers > 0 && preferred > 0);
    }
    auto *defaults = new QTreeWidgetItem({TSS_internal(207, kTS, QString(), QStringLiteral("<Default Columns>"))});
    defaults->setData(kSetName, kIdRole, 0);
    defaults->setFlags(defaults->flags() | Qt::ItemIsUserCheckable);
    // The row must stay first, since mvOnColumnSetRowChanged finds it as topLevelItem(0). Sorting
    // the tree would break that.
    m_sets->insertTopLevelItem(0, defaults);
    setCellState(defaults, kSetView, kDisabledChecked);
    // The default columns are not stored as an entry: they are preferred when no listed set has
    // the mark.
    setCellState(defaults, kSetPreferred, explicitPreferred ? kUnchecked : kChecked);
    m_updatingRows = false;
    for (int c = 0; c < 3; ++c)
        m_sets->resizeColumnToContents(c);
    // The new rows start out visible, so the filter text still in the box has to be applied again.
    mvOnFilterChange();
}

// Carries a changed cell into the card's column set entries and brings the other rows into line.
// The cell's new state must already be stored, as the itemChanged handler does, and the list must
// be filled, because the first row is used without a check.
void PropCard::mvOnColumnSetRowChanged(QTreeWidgetItem *row, int column)
{
    CFormwrightDoc *doc = mpoGetDoc();
    if (!doc)
        return;
    const std::int32_t id = row->data(kSetName, kIdRole).toInt();
    QTreeWidgetItem *defaults = m_sets->topLevelItem(0);
    m_updatingRows = true;
    if (column == kSetView && id != 0) {
        if (cellState(row, kSetView) == kChecked) {
            // The Preferred cell becomes available but empty, matching the entry added below with
            // its mark off.
            setCellState(row, kSetPreferred, kUnchecked);
            doc->moInfo().moColumnSet.AddTail({id, false});
            doc->SetModifiedFlag(true);
        } else {
            setCellState(row, kSetPreferred, kDisabledUnchecked);
            // The entries are copied without this id, which also drops repeated ones. The counts
            // differ only if something was removed, so a card that had no such entry is not marked
            // as modified.
            Lst<CardNfoEx::ColumnSetEntry> kept;
            for (const CardNfoEx::ColumnSetEntry &e : doc->moInfo().moColumnSet)
                if (e.mlVariableID != id)
                    kept.AddTail(e);
            if (kept.GetCount() != doc->moInfo().moColumnSet.GetCount()) {
                doc->moInfo().moColumnSet = kept;
                doc->SetModifiedFlag(true);
            }
        }
        setCellState(defaults, kSetView, kDisabledChecked);
    } else if (column == kSetPreferred) {
        // One preferred column set: every other row gives its mark up.
        for (int i = 0; i < m_sets->topLevelItemCount(); ++i) {
            QTreeWidgetItem *other = m_sets->topLevelItem(i);
            const int state = cellState(other, kSetPreferred);
            if (other == row || state == kUnchecked || state == kDisabledUnchecked)
                continue;
            // A disabled cell loses its tick but stays disabled, so its row does not become
            // selectable as preferred by this step.
            setCellState(other, kSetPreferred,
                         state == kDisabledChecked || state == kDisabledHalf ? kDisabledUnchecked : kUnchecked);
        }
        const int view = cellState(row, kSetView);
        if ((view == kChecked || (id == 0 && view == kDisabledChecked)) && !doc->moInfo().moColumnSet.IsEmpty()) {
            const bool preferred = cellState(row, kSetPreferred) == kChecked;
            // The marks are set again on all entries, so at most one set id keeps them: checking
            // 12 turns {7, true}, {12, false} into {7, false}, {12, true}. For the default row id
            // is 0, an id this page never adds, so choosing it clears the marks.
            for (CardNfoEx::ColumnSetEntry &e : doc->moInfo().moColumnSet)
                e.mbPreferred = preferred && e.mlVariableID == id;
            doc->SetModifiedFlag(true);
        }
    }
    // Runs after View changes too: unchecking View on the preferred set removes its entry, and the
    // default row then takes over the tick. Nothing needs storing for that, because entries
    // without a mark already mean the default.
    bool anyPreferred = false;
    for (int i = 0; i < m_sets->topLevelItemCount(); ++i)
        anyPreferred = anyPreferred || cellState(m_sets->topLevelItem(i), kSetPreferred) == kChecked;
    if (!anyPreferred)
        setCellState(defaults, kSetPreferred, kChecked);
    m_updatingRows = false;
}

void PropCard::mvOnFilterChange()
{
    const QString text = m_filter->text();
    for (int i = 0; i < m_sets->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = m_sets->topLevelItem(i);
        // Hiding a row changes neither its cell states nor the card's entries, so a set that is
        // filtered out stays chosen. The <Default Columns> row is filtered by name like the others
        // and keeps its place as first item.
        row->setHidden(!text.isEmpty() && !row->text(kSetName).contains(text, Qt::CaseInsensitive));
    }
    m_sets->resizeColumnToContents(kSetName);
}

// Rebuilds the user rows with ticks taken from the card. Without a document or a user provider it
// leaves the tree alone, and a failed read reports the error and keeps the old rows. The records
// are deleted here on both paths.
void PropCard::mvFillUsers()
{
    CFormwrightDoc *doc = mpoGetDoc();
    Db *db = gpoGetDb();
    SpUser *users = db && db->mpoGetSp() ? db->mpoGetSp()->mpoGetSp<SpUser>() : nullptr;
    if (!doc || !users)
        return;
    Lst<UserDataEx *> records;
    const HRESULT hr = users->mhGetAllEnabledEx(records);
    if (FAILED(hr)) {
        for (UserDataEx *r : records)
            delete r;
        giMsg(ErrCode(hr).moGetText(), MB_OK | MB_ICONERROR);
        return;
    }
    // Without this flag, storing the id in a new row would raise itemChanged while its box is
    // still unchecked, and mvSetMember would take that user off the card's list before the lookup
    // below could find it.
    m_updatingRows = true;
    m_users->clear();
    for (UserDataEx *r : records) {
        auto *row = new QTreeWidgetItem(m_users, {r->moLogin.moGetText(), r->moTexts[UF_FullName].moGetText()});
        row->setData(0, kIdRole, qlonglong(r->mlUserID));
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        // Find gives a null position for an id that is not in the list. An id the card holds but
        // that has no row here stays in the card, since only a change to a row edits the list.
        row->setCheckState(0, doc->moInfo().moUserIDs.Find(r->mlUserID) ? Qt::Checked : Qt::Unchecked);
        delete r;
    }
    m_updatingRows = false;
}

// Works like mvFillUsers, with the groups and moGroupIDs: the same early exits, the same ownership
// of the records and the same need for m_updatingRows during the fill.
void PropCard::mvFillGroups()
{
    CFormwrightDoc *doc = mpoGetDoc();
    Db *db = gpoGetDb();
    SpUserGroup *groups = db && db->mpoGetSp() ? db->mpoGetSp()->mpoGetSp<SpUserGroup>() : nullptr;
    if (!doc || !groups)
        return;
    Lst<SpUserGroup::GroupInfo *> records;
    const HRESULT hr = groups->mhGetGroups(records);
    if (FAILED(hr)) {
        for (SpUserGroup::GroupInfo *r : records)
            delete r;
        giMsg(ErrCode(hr).moGetText(), MB_OK | MB_ICONERROR);
        return;
    }
    m_updatingRows = true;
    m_groups->clear();
    for (SpUserGroup::GroupInfo *r : records) {
        auto *row = new QTreeWidgetItem(m_groups, {r->moName.moGetText()});
        row->setData(0, kIdRole, qlonglong(r->mlID));
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(0, doc->moInfo().moGroupIDs.Find(r->mlID) ? Qt::Checked : Qt::Unchecked);
        delete r;
    }
    m_updatingRows = false;
}

void PropCard::mvOnMemberChanged(QTreeWidgetItem *item, int list)
{
    if (m_updatingRows)
        return;
    // The id was stored as a qlonglong and is narrowed back to the long that the card's lists use.
    // The tick is read from column 0, whichever column the signal named.
    mvSetMember(long(item->data(0, kIdRole).toLongLong()), list, item->checkState(0) == Qt::Checked);
}

void PropCard::mvSetMember(long id, int list, bool allowed)
{
    CFormwrightDoc *doc = mpoGetDoc();
    if (!doc)
        return;
    Lst<long> &ids = list == 0 ? doc->moInfo().moUserIDs : doc->moInfo().moGroupIDs;
    const LstPos at = ids.Find(id);
    // Nothing is done if the list already agrees, which prevents duplicate ids and a needless
    // modified mark. With the ids 4 and 9, allowing 9 returns here, while disallowing it removes 9
    // and leaves 4.
    if (allowed == (at != nullptr))
        return;
    if (allowed)
        ids.AddTail(id);
    else
        ids.RemoveAt(at);
    doc->SetModifiedFlag(true);
}

void PropCard::mvOnNameChange()
{
    if (mbLoading)
        return;
    if (CFormwrightDoc *doc = mpoGetDoc())
        doc->mvSetCardName(m_name->text());
}

void PropCard::mvOnExtensionsChange()
{
    if (mbLoading)
        return;
    // The text goes to the document as typed, at each edit, and the box is not rewritten here
    // because that would move the cursor under the user. The editingFinished handler shows the
    // stored form later.
    if (CFormwrightDoc *doc = mpoGetDoc())
        doc->mvSetExtensions(m_extensions->text());
}

void PropCard::mvOnCardTypeChange()
{
    CFormwrightDoc *doc = mpoGetDoc();
    if (mbLoading || !doc)
        return;
    const int type = m_type->currentIndex();
    // Picking the current type again also raises activated; returning here keeps that from
    // counting as a change.
    if (int(doc->moCard().meGetType()) == type)
        return;
    // With a view, the change is made as the Edit menu makes it: one undo
    // step, and the page filled again from the card (a refused change puts
    // the card's type back in the box).
    if (CFormwrightView *view = mpoBar ? mpoBar->mpoGetCurrentView() : nullptr) {
        // The return value is not needed, because reloading from the card shows the right type
        // whether the change was made or refused.
        view->mbSetCardType(CardType(type));
        mvLoadFromCard();
        return;
    }
    // Without a view the check is made here, before the document is touched: a single control with
    // a multi-variable source is enough to refuse, and the combo goes back to position 3, the
    // search form.
    if (doc->moCard().meGetType() == CardType_Search) {
        for (CardCtrl *ctrl : doc->moGetControls())
            if (ctrl->mbHasMultiVariableSource()) {
                giMsg(TSS_internal(275, kTS, QString(),
                                   QStringLiteral("Cards with multi-variable fields cannot be converted to non-search "
                                                  "card types")),
                      MB_OK);
                m_type->setCurrentIndex(3);
                return;
            }
    }
    doc->mvSetCardType(CardType(type));
    m_extensions->setEnabled(type == 0);
    mvShowForCardType(type);
    mbLoading = true;
    m_extensions->setText(type == 0 ? doc->moGetExtensions() : QString());
    // mvShowForCardType has just used the m_setListShown left from earlier, so the card's own
    // result type is applied now to correct which column set control is visible.
    if (type == 3)
        mvSelectResultType(doc->moInfo().mlResultType);
    doc->mvUpdateCommands(1);
    mbLoading = false;
}

// Stores the chosen type and switches the visible column set control. The lists are not read
// again, as they were filled when the search form was shown, and the card's mlResultColumnSetID
// stays as it was.
void PropCard::mvOnResultTypeChange()
{
    CFormwrightDoc *doc = mpoGetDoc();
    if (mbLoading || !doc || m_result->currentIndex() < 0)
        return;
    doc->moInfo().mlResultType = m_result->currentData().toInt();
    doc->SetModifiedFlag(true);
    mvApplyResultType(doc->moInfo().mlResultType);
    doc->mvUpdateCommands(2);
}

// No mbLoading test is needed: the clicked signal comes from the user, and the setChecked call in
// mvLoadFromCard does not raise it.
void PropCard::mvOnResizable()
{
    if (CFormwrightDoc *doc = mpoGetDoc()) {
        doc->moInfo().mbResizable = m_resizable->isChecked();
        doc->SetModifiedFlag(true);
    }
}
