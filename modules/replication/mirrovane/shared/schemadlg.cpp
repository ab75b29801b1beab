/*
 * Edits one replication set on working copies and writes the result back on OK. SchemaDlg loads
 * the set's folders into a list and the schedule of each link into m_rows, where a row's index is
 * also its index in the link tree. Link selection, the interval controls and the advanced dialog
 * change only these copies. Its accept() turns the shown folder paths back into the stored form
 * and passes the schedules to the model. CAdvancedSchemaDlg is seeded through its constructor, and
 * its getters give the new values only once its own accept() has passed.
 */
#include "modules/replication/mirrovane/shared/schemadlg.h"

#include "modules/replication/mirrovane/shared/intervals.h"
#include "modules/replication/mirrovane/shared/replicationmodel.h"

#include "modules/replication/mirrovane/shared/mirrovanetext.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sprecords.h"
#include "outside/querion/spworkflow.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "platform/lst.h"
#include "platform/text.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/ui/charlimit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace replication {

namespace {

// The hours or minutes edit: a value below 0 becomes 0, above the limit the
// limit.
void clampEdit(QLineEdit *edit, int limit)
{
    bool ok = false;
    const int v = edit->text().toInt(&ok);
    // Text that is no number stays as it is, so the field can be empty or hold a lone minus sign
    // while the user types. A number too large for int ends here too, because toInt() reports
    // failure for it. The advanced dialog's accept() checks again.
    if (!ok)
        return;
    // setText() fires textChanged, which leads back into this function. The second pass finds a
    // value between 0 and the limit and changes nothing, so the recursion ends: with limit 23,
    // "30" becomes "23" and stays.
    if (v < 0)
        edit->setText(QStringLiteral("0"));
    else if (v > limit)
        edit->setText(QString::number(limit));
}

} // namespace

// The last character tells the caller which form it got: "/" for a folder on disk, "\" for the
// form with the vault name. SchemaDlg tests that character wherever it joins, compares or cuts
// paths, so each branch must end in its own separator.
QString rootPrefix(const VaultInfo *vault)
{
    // Without a vault the prefix is a single separator, so folders are shown as they are stored,
    // apart from the trailing separator.
    if (!vault)
        return QStringLiteral("\\");
    const QString local = vault->m_localFolder;
    // The separator is added only when it is not there yet; a doubled one would shift the position
    // at which accept() cuts the prefix off.
    if (local.size() >= 2 && QFileInfo(local).isDir())
        return local.endsWith(QLatin1Char('/')) ? local : local + QLatin1Char('/');
    return QLatin1Char('\\') + vault->m_vaultName + QLatin1Char('\\');
}

// ---------------------------------------------------------------- SchemaDlg

SchemaDlg::SchemaDlg(VaultInfo *vault, ReplicationSet *set, ReplicationModel *model, bool edit, QWidget *parent)
    : QDialog(parent)
    , m_set(set)
    , m_vault(vault)
    , m_edit(edit)
    , m_model(model)
    , m_prefix(rootPrefix(vault))
{
    // A null set gives an empty name and folder list, a null model an empty link list. Both
    // pointers are kept and written through in accept(), so the objects must live as long as the
    // dialog can be accepted.
    setObjectName(QStringLiteral("NewSetDlg"));
    setWindowTitle(edit ? mirrovaneText(53, "Edit Replication Schema") : QStringLiteral("New Replication Schema"));
    auto *layout = new QVBoxLayout(this);
    auto *nameLabel = new QLabel(QStringLiteral("Schema &name:"));
    layout->addWidget(nameLabel);
    m_name = withId(new QLineEdit, idSchemaName);
    nameLabel->setBuddy(m_name);
    hs::ui::limitCharacters(m_name, 100);
    layout->addWidget(m_name);
    auto *foldersLabel = new QLabel(QStringLiteral("&Folders that are part of this schema:"));
    layout->addWidget(foldersLabel);
    auto *folderRow = new QHBoxLayout;
    m_folders = withId(new QListWidget, idFolderList);
    foldersLabel->setBuddy(m_folders);
    m_folders->setSelectionMode(QAbstractItemView::ExtendedSelection);
    folderRow->addWidget(m_folders, 1);
    auto *folderButtons = new QVBoxLayout;
    auto *add = withId(new QPushButton(QStringLiteral("&Add Folder...")), idAddFolder);
    m_removeFolder = withId(new QPushButton(QStringLiteral("&Remove Folder")), idRemoveFolder);
    m_removeFolder->setEnabled(false);
    folderButtons->addWidget(add);
    folderButtons->addWidget(m_removeFolder);
    folderButtons->addStretch();
    folderRow->addLayout(folderButtons);
    layout->addLayout(folderRow);
    layout->addWidget(new QLabel(QStringLiteral("Connections to replicate:")));
    m_links = withId(new QTreeWidget, idSchemaLinks);
    m_links->setRootIsDecorated(false);
    // Several links can be selected at once; applyInterval() then gives all of them the same
    // interval.
    m_links->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_links->setHeaderLabels(
        {mirrovaneText(66, "Target Server"), mirrovaneText(67, "Source Server"), mirrovaneText(62, "Interval")});
    layout->addWidget(m_links, 1);
    layout->addWidget(
        new QLabel(QStringLiteral("Note: Files are replicated from the source server to the target server.")));
    auto *group =
        withId(new QGroupBox(QStringLiteral("Replication interval for selected connection")), idIntervalGroup);
    m_intervalGroup = group;
    auto *grid = new QGridLayout(group);
    auto *comboLabel = new QLabel(QStringLiteral("&Predefined interval:"));
    grid->addWidget(comboLabel, 0, 0);
    m_intervalCombo = withId(new QComboBox, idIntervalCombo);
    comboLabel->setBuddy(m_intervalCombo);
    grid->addWidget(m_intervalCombo, 0, 1);
    auto *editLabel = new QLabel(QStringLiteral("Interval &string:"));
    grid->addWidget(editLabel, 1, 0);
    m_intervalEdit = withId(new QLineEdit, idIntervalEdit);
    editLabel->setBuddy(m_intervalEdit);
    hs::ui::limitCharacters(m_intervalEdit, 32);
    grid->addWidget(m_intervalEdit, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Format: \"(minute) (hour) (weekday)\"\nEach field can be either a "
                                              "single number (7), a range (1-7) or a list of values (1,3,4). An "
                                              "asterisk means all values.")),
                    2, 0, 1, 2);
    layout->addWidget(group);
    auto *advanced = withId(new QPushButton(QStringLiteral("Advanced...")), idAdvanced);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(advanced);
    bottom->addStretch();
    bottom->addWidget(buttons);
    layout->addLayout(bottom);

    // The load direction: the set's name and folders, one row per link.
    m_name->setText(set ? set->moName : QString());
    if (set)
        for (const QString &folder : set->moFolders) {
            // A stored folder starts with a separator that the prefix already supplies, hence
            // mid(1). With the prefix "\Main\", "\Docs\Parts\" becomes "\Main\Docs\Parts\".
            QString shown = m_prefix + folder.mid(1);
            // The list shows folders without a trailing separator; accept() puts one back. The
            // vault root, stored as "\", is shown as "\Main".
            while (shown.endsWith(QLatin1Char('\\')) || shown.endsWith(QLatin1Char('/')))
                shown.chop(1);
            // With a local folder as prefix the stored backslashes become slashes, so the entry
            // reads as one path on disk and looks like those the folder picker returns.
            if (m_prefix.endsWith(QLatin1Char('/')))
                shown.replace(QLatin1Char('\\'), QLatin1Char('/'));
            // Inserting at the top makes the list run in the reverse of the set's order.
            m_folders->insertItem(0, shown);
        }
    QList<ArchiveServerEdge *> links;
    if (model)
        model->mvGetLinks(links);
    for (ArchiveServerEdge *link : links) {
        EdgeRow row;
        row.link = link;
        // The row takes its own copy of the schedule, so cancelling the dialog leaves the model as
        // it was.
        model->mvGetSchedule(set, link, row.interval, row.options, row.stopAfter, row.states);
        m_rows.push_back(row);
    }
    // Sorting must come before the tree items are made, because item i is later looked up as
    // m_rows[i]. The order is by target name without regard to case, and links with the same
    // target keep the order the model gave them.
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const EdgeRow &a, const EdgeRow &b) {
        return a.link->moTargetName.compare(b.link->moTargetName, Qt::CaseInsensitive) < 0;
    });
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        // The item has to be in the tree before refreshRow() runs, since that finds it by its
        // index.
        auto *item = new QTreeWidgetItem(m_links);
        item->setIcon(0, QIcon::fromTheme(QStringLiteral("computer")));
        item->setIcon(1, QIcon::fromTheme(QStringLiteral("computer")));
        refreshRow(int(i));
    }
    gvFillIntervalCombo(m_intervalCombo);
    // No link is selected yet, so the interval controls start blank and disabled;
    // onLinkSelection() enables them.
    m_intervalCombo->setCurrentIndex(-1);
    m_intervalEdit->clear();
    m_intervalGroup->setEnabled(false);

    // The signals are connected after loading, so filling the controls above does not run the
    // handlers.
    connect(add, &QPushButton::clicked, this, [this] { mvOnAddFolder(); });
    connect(m_removeFolder, &QPushButton::clicked, this, [this] {
        // Deleting a list item also takes it out of its widget, so no separate removal is needed.
        qDeleteAll(m_folders->selectedItems());
        m_removeFolder->setEnabled(false);
    });
    connect(m_folders, &QListWidget::itemSelectionChanged, this,
            [this] { m_removeFolder->setEnabled(!m_folders->selectedItems().isEmpty()); });
    connect(m_links, &QTreeWidget::itemSelectionChanged, this, [this] { onLinkSelection(); });
    // activated fires only when the user picks an entry, not on setCurrentIndex(). textChanged
    // below fires on program changes too, which is why only onIntervalEdit() has to test
    // m_filling.
    connect(m_intervalCombo, &QComboBox::activated, this, [this](int) { onIntervalCombo(); });
    connect(m_intervalEdit, &QLineEdit::textChanged, this, [this](const QString &) { onIntervalEdit(); });
    connect(advanced, &QPushButton::clicked, this, [this] { mvOnAdvanced(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &SchemaDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SchemaDlg::reject);
}

SchemaDlg::~SchemaDlg() = default;

void SchemaDlg::refreshRow(int row)
{
    // An index outside the tree or m_rows is ignored. The test for a negative row stands before
    // the cast to size_t, which would turn it into a huge number.
    QTreeWidgetItem *item = m_links->topLevelItem(row);
    if (!item || row < 0 || std::size_t(row) >= m_rows.size())
        return;
    const EdgeRow &r = m_rows[std::size_t(row)];
    item->setText(0, r.link->moTargetName);
    item->setText(1, r.link->moSourceName);
    item->setText(2, r.interval);
}

void SchemaDlg::onLinkSelection()
{
    const QList<QTreeWidgetItem *> selected = m_links->selectedItems();
    // While m_filling is above 0, onIntervalEdit() ignores changes of the edit. Without this,
    // showing the interval of one link would write it to all the selected links.
    ++m_filling;
    if (selected.isEmpty()) {
        m_intervalEdit->clear();
        m_intervalCombo->setCurrentIndex(-1);
        m_intervalGroup->setEnabled(false);
    } else {
        m_intervalGroup->setEnabled(true);
        // With several links selected, the current one is shown if it belongs to the selection,
        // otherwise the first selected. Their intervals can differ; nothing is made equal until
        // the user changes the interval.
        const int row = m_links->indexOfTopLevelItem(
            m_links->currentItem() && m_links->currentItem()->isSelected() ? m_links->currentItem() : selected.first());
        gvShowInterval(this, m_rows[std::size_t(row)].interval, idIntervalEdit, m_intervalCombo);
    }
    --m_filling;
}

void SchemaDlg::applyInterval(const QString &interval)
{
    // The value goes to each selected row, and only rows whose interval really changes are
    // redrawn. With no selection the loop does nothing.
    for (QTreeWidgetItem *item : m_links->selectedItems()) {
        const int row = m_links->indexOfTopLevelItem(item);
        if (row < 0)
            continue;
        if (m_rows[std::size_t(row)].interval != interval) {
            m_rows[std::size_t(row)].interval = interval;
            refreshRow(row);
        }
    }
}

void SchemaDlg::onIntervalCombo()
{
    // Text changes made in the edit during the call are held back by m_filling; the returned
    // interval is then applied once. The count must be back down before the user types again, or
    // typing would have no effect.
    ++m_filling;
    const QString interval = goOnIntervalComboChange(this, m_intervalCombo, idIntervalEdit);
    --m_filling;
    applyInterval(interval);
}

void SchemaDlg::onIntervalEdit()
{
    // Only changes that come from typing go on to the rows; those made by the dialog itself are
    // dropped here.
    if (m_filling > 0)
        return;
    applyInterval(goOnIntervalStringChange(this, m_intervalCombo, idIntervalEdit));
}

void SchemaDlg::mvOnAddFolder()
{
    const QString vaultName = m_vault ? m_vault->m_vaultName : QString();
    // The picker opens again after a folder outside the prefix, until a valid one is chosen or the
    // user cancels.
    for (;;) {
        const QString chosen =
            alertpane::prompter().getExistingDirectory(this, mirrovaneText(54, "Select Folder to add"), m_prefix);
        if (chosen.isEmpty())
            return;
        const QChar sep = m_prefix.endsWith(QLatin1Char('/')) ? QLatin1Char('/') : QLatin1Char('\\');
        // The added separator lets the root itself pass and keeps out names that merely begin
        // alike. With the prefix "\Main\", "\Main" is tested as "\Main\" and passes, while
        // "\Main2" is tested as "\Main2\" and fails. Case counts in this comparison.
        if (!QString(chosen + sep).startsWith(m_prefix)) {
            alertpane::prompter().messageBox(
                hs::format(mirrovaneText(84, "Invalid folder %s\nPlease select the folder from %s vault"), chosen,
                           vaultName),
                MB_OK | MB_ICONWARNING);
            continue;
        }
        // Constructing the item with the list as parent appends it at the end. A folder that is
        // already listed is not refused here; accept() drops the duplicate.
        auto *item = new QListWidgetItem(chosen, m_folders);
        m_folders->clearSelection();
        item->setSelected(true);
        m_folders->scrollToItem(item);
        return;
    }
}

void SchemaDlg::mvOnAdvanced()
{
    unsigned options = 0;
    long stopAfter = 0;
    std::vector<long> states;
    // The dialog is seeded from the first row that has an interval, in display order. If no row
    // has one, it opens with no options, no time limit and no states.
    for (const EdgeRow &r : m_rows)
        if (!r.interval.isEmpty()) {
            options = r.options;
            stopAfter = r.stopAfter;
            states = r.states;
            break;
        }
    CAdvancedSchemaDlg dlg(m_vault, stopAfter, options, states, this);
    if (alertpane::prompter().runModal(dlg) != QDialog::Accepted)
        return;
    // The result goes to all rows, also those without an interval, so a link that is given an
    // interval later already carries the same options. The list does not show these values, so no
    // row needs a redraw.
    for (EdgeRow &r : m_rows) {
        r.options = dlg.muOptions();
        r.stopAfter = dlg.mlStopAfter();
        r.states = dlg.moStates();
    }
}

void SchemaDlg::accept()
{
    // Blanks at both ends do not count, so a name made of blanks is refused like an empty one.
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        alertpane::prompter().messageBox(mirrovaneText(51, "Please enter a name for the schema."),
                                         MB_OK | MB_ICONWARNING);
        m_name->setFocus();
        return;
    }
    if (m_folders->count() == 0) {
        alertpane::prompter().messageBox(mirrovaneText(52, "Please add at least one folder to the schema."),
                                         MB_OK | MB_ICONWARNING);
        // The folder picker opens straight after the warning. Even when a folder is added the
        // dialog stays open, and the user has to press OK again.
        mvOnAddFolder();
        return;
    }
    // With no set or no model there is nowhere to store the result, so the dialog just closes as
    // accepted.
    if (!m_set || !m_model) {
        QDialog::accept();
        return;
    }
    const bool local = m_prefix.endsWith(QLatin1Char('/'));
    // The cut keeps the prefix's last separator as the first character of the stored path.
    // "\Main\" has 6 characters, so the cut is 5, and "\Main\Docs" with "\" added becomes
    // "\Docs\"; the root "\Main" becomes "\". This relies on each list entry starting with the
    // prefix.
    const qsizetype cut = m_prefix.size() - 1;
    m_set->moFolders.clear();
    std::set<QString> seen;
    for (int i = 0; i < m_folders->count(); ++i) {
        QString path = QString(m_folders->item(i)->text() + (local ? QLatin1Char('/') : QLatin1Char('\\'))).mid(cut);
        // Stored folders use backslashes whichever prefix was shown: "/Docs/" left by the cut
        // becomes "\Docs\".
        if (local)
            path.replace(QLatin1Char('/'), QLatin1Char('\\'));
        // The set of paths seen keeps the first of equal folders and the list's order. Paths that
        // differ only in case count as different.
        if (seen.insert(path).second)
            m_set->moFolders.push_back(path);
    }
    m_set->moName = name;
    // Rows with an empty interval are passed on too, so a link whose interval the user has cleared
    // also reaches the model.
    for (const EdgeRow &r : m_rows)
        m_model->mvSetSchedule(m_set, r.link, r.interval, r.options, r.stopAfter, r.states);
    QDialog::accept();
}

// ---------------------------------------------------------------- CAdvancedSchemaDlg

CAdvancedSchemaDlg::CAdvancedSchemaDlg(VaultInfo *vault, long stopAfter, unsigned options,
                                       const std::vector<long> &states, QWidget *parent)
    : QDialog(parent)
    , m_stopAfter(stopAfter)
    , m_options(options)
    , m_states(states)
{
    // The members start with the values passed in and change only in accept(), so after a cancel
    // the getters still return the old ones.
    setObjectName(QStringLiteral("AdvancedSchemaDlg"));
    setWindowTitle(QStringLiteral("Advanced Schema Settings"));
    auto *layout = new QVBoxLayout(this);
    m_latest = withId(new QCheckBox(QStringLiteral("Replicate only latest version.")), idLatestOnly);
    m_revisions = withId(new QCheckBox(QStringLiteral("Replicate only files with revisions.")), idOnlyRevisions);
    m_children = withId(new QCheckBox(QStringLiteral("Include children when replicating.")), idChildren);
    m_onlyStates = withId(new QCheckBox(QStringLiteral("Only replicate files in the following states:")), idOnlyStates);
    for (QWidget *w : {static_cast<QWidget *>(m_latest), static_cast<QWidget *>(m_revisions),
                       static_cast<QWidget *>(m_children), static_cast<QWidget *>(m_onlyStates)})
        layout->addWidget(w);
    auto *stateRow = new QHBoxLayout;
    m_statesCombo = withId(new QComboBox, idStatesCombo);
    m_addState = withId(new QPushButton(QStringLiteral("Add")), idAddState);
    m_removeState = withId(new QPushButton(QStringLiteral("Remove")), idRemoveState);
    stateRow->addWidget(m_statesCombo, 1);
    stateRow->addWidget(m_addState);
    stateRow->addWidget(m_removeState);
    layout->addLayout(stateRow);
    m_statesList = withId(new QListWidget, idStatesList);
    m_statesList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(m_statesList, 1);
    m_stop = withId(new QCheckBox(QStringLiteral("Stop replication after:")), idStopAfter);
    layout->addWidget(m_stop);
    auto *timeRow = new QHBoxLayout;
    m_hours = withId(new QLineEdit(QStringLiteral("0")), idHours);
    m_minutes = withId(new QLineEdit(QStringLiteral("0")), idMinutes);
    timeRow->addWidget(m_hours);
    timeRow->addWidget(new QLabel(QStringLiteral("Hours")));
    timeRow->addWidget(m_minutes);
    timeRow->addWidget(new QLabel(QStringLiteral("Minutes")));
    layout->addLayout(timeRow);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    setControlId(m_ok, 1);
    setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    layout->addWidget(buttons);
    // toggled fires only when a box changes, and both boxes start unticked, so the dependent
    // controls have to be disabled once by hand.
    enableStates(false);
    enableStop(false);

    connect(m_onlyStates, &QCheckBox::toggled, this, [this](bool on) { enableStates(on); });
    connect(m_stop, &QCheckBox::toggled, this, [this](bool on) { enableStop(on); });
    connect(m_addState, &QPushButton::clicked, this, [this] { onAddState(); });
    connect(m_removeState, &QPushButton::clicked, this, [this] { onRemoveStates(); });
    // These are connected before the stored time is loaded below, so the limits hold for loaded
    // values as well as typed ones. The longest time accept() can give is 23 * 60 + 59 = 1439
    // minutes.
    connect(m_hours, &QLineEdit::textChanged, this, [this] { clampEdit(m_hours, 23); });
    connect(m_minutes, &QLineEdit::textChanged, this, [this] { clampEdit(m_minutes, 59); });
    connect(buttons, &QDialogButtonBox::accepted, this, &CAdvancedSchemaDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CAdvancedSchemaDlg::reject);

    // A filter by state has no flag of its own: a list that is not empty means the box is ticked.
    if (!states.empty()) {
        m_onlyStates->setChecked(true);
        enableStates(true);
    }
    SpWorkflow *workflows = vault && vault->mpoGetSpMgr(0) ? vault->mpoGetSpMgr(0)->mpoGetSp<SpWorkflow>() : nullptr;
    AutoLst<SpWfAllStatesRecord> all;
    // The user id is read only when workflows is set, which cannot happen without a vault, so a
    // null vault takes the failure path too.
    if (!workflows || FAILED(workflows->mhGetAllStatesInAllWorkflows(long(vault->m_userId), all))) {
        alertpane::prompter().messageBox(mirrovaneText(69, "Failed to get workflow states from database!"),
                                         MB_OK | MB_ICONWARNING);
        // Without the records the state list stays empty, and OK would replace the states passed
        // in with nothing. OK is therefore disabled, and accept() tests the button again.
        m_ok->setEnabled(false);
    } else {
        m_statesRead = true;
        for (LstPos p = all.GetHeadPosition(); p;) {
            const SpWfAllStatesRecord *r = all.GetNext(p);
            if (QString(r->moWorkflowName).isEmpty())
                continue;
            // The workflow name goes in front because states of different workflows can have the
            // same name. The id is stored with the entry, and it alone is used for comparing and
            // returning.
            const QString text = QString(r->moWorkflowName) + QLatin1Char('.') + QString(r->moStateName);
            m_statesCombo->addItem(text, qlonglong(r->mlStateID));
            // States already chosen move into the list as their records come by, each at the top,
            // so they appear in reverse record order.
            if (std::find(states.begin(), states.end(), r->mlStateID) != states.end()) {
                auto *item = new QListWidgetItem(text);
                item->setData(Qt::UserRole, qlonglong(r->mlStateID));
                m_statesList->insertItem(0, item);
            }
        }
        m_statesCombo->setCurrentIndex(m_statesCombo->count() > 0 ? 0 : -1);
    }
    // 0 stands for no limit and leaves the box unticked. The time is kept in minutes: 135 is shown
    // as 2 hours and 15 minutes.
    if (stopAfter != 0) {
        m_hours->setText(QString::number(stopAfter / 60));
        m_minutes->setText(QString::number(stopAfter % 60));
        m_stop->setChecked(true);
        enableStop(true);
    }
    // Bit 1 is the latest version only, bit 2 files with revisions, bit 4 children; accept() puts
    // the value together with the same bits.
    m_latest->setChecked(options & 1);
    m_revisions->setChecked(options & 2);
    m_children->setChecked(options & 4);
}

CAdvancedSchemaDlg::~CAdvancedSchemaDlg() = default;

void CAdvancedSchemaDlg::enableStates(bool on)
{
    for (QWidget *w : {static_cast<QWidget *>(m_statesCombo), static_cast<QWidget *>(m_addState),
                       static_cast<QWidget *>(m_removeState), static_cast<QWidget *>(m_statesList)})
        w->setEnabled(on);
}

void CAdvancedSchemaDlg::enableStop(bool on)
{
    m_hours->setEnabled(on);
    m_minutes->setEnabled(on);
}

void CAdvancedSchemaDlg::onAddState()
{
    if (m_statesCombo->currentText().isEmpty() || m_statesCombo->currentIndex() < 0)
        return;
    const qlonglong id = m_statesCombo->currentData().toLongLong();
    // A state is recognised by its id, not by its text, and is not added a second time.
    for (int i = 0; i < m_statesList->count(); ++i)
        if (m_statesList->item(i)->data(Qt::UserRole).toLongLong() == id)
            return;
    auto *item = new QListWidgetItem(m_statesCombo->currentText());
    item->setData(Qt::UserRole, id);
    m_statesList->insertItem(0, item);
}

// Deleting the items takes them out of the list; the combo box keeps its entries, so a removed
// state can be added again.
void CAdvancedSchemaDlg::onRemoveStates() { qDeleteAll(m_statesList->selectedItems()); }

void CAdvancedSchemaDlg::accept()
{
    // accept() is public and can be called without the button, so the disabled state is tested
    // here as well.
    if (!m_ok->isEnabled())
        return;
    bool okHours = false, okMinutes = false;
    const int hours = m_hours->text().toInt(&okHours);
    const int minutes = m_minutes->text().toInt(&okMinutes);
    // An emptied field ends here. The focus goes to the field that failed, to the hours if both
    // did.
    if (!okHours || !okMinutes) {
        alertpane::prompter().messageBox(QStringLiteral("Please enter an integer."), MB_OK | MB_ICONWARNING);
        (okHours ? m_minutes : m_hours)->setFocus();
        return;
    }
    // 2 hours and 15 minutes give 2 * 60 + 15 = 135. A ticked box with 0 and 0 gives 0, the same
    // as no limit.
    m_stopAfter = m_stop->isChecked() ? long(hours) * 60 + minutes : 0;
    // An unticked box leaves the list empty, which means no filter; a ticked box over an empty
    // list gives the same result.
    m_states.clear();
    if (m_onlyStates->isChecked())
        for (int i = 0; i < m_statesList->count(); ++i)
            m_states.push_back(long(m_statesList->item(i)->data(Qt::UserRole).toLongLong()));
    // Latest version and children together give 1 | 4 = 5.
    m_options =
        (m_latest->isChecked() ? 1u : 0u) | (m_revisions->isChecked() ? 2u : 0u) | (m_children->isChecked() ? 4u : 0u);
    QDialog::accept();
}

} // namespace replication
