/*
 * Shows and edits the values that users or groups hold on vault folders, leaving the kind of value
 * to the virtual methods of a derived page. Tab 0 computes what reaches the edited items at the
 * folder chosen in the tree. Tab 1 lists stored records, one row per folder, and lets the user add
 * or remove them. Both tabs fill the same value list, so a change of tab or selection empties it
 * first and then adds the bit rows. For a single user, the memberships then decide which groups
 * count, and the groups' own records decide which bits get the groups mark.
 */
#include "modules/users/folderpage.h"

#include "modules/users/folderrows.h"
#include "modules/users/memberrow.h"
#include "modules/users/pxcommon.h"
#include "modules/users/ugitem.h"
#include "modules/users/userpropdlg.h"
#include "modules/users/userpropmodel.h"

#include "outside/folderpick/folderpickdlg.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/spumrecords.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/vaultfoldertree.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/ui/vlistctrl.h"

#include "platform/hresult_codes.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

using namespace peoplex;

namespace {

// A path compared without one trailing backslash.
QString trimmedPath(QString path)
{
    // Only one backslash goes: "Demo\" becomes "Demo", and "\" becomes the empty string. Callers
    // therefore test for empty text themselves before they compare.
    if (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path;
}

} // namespace

// The order of folderIds decides, so the nearest folder must come first. With ids 7, 3, 1 and a
// group that has a non-member entry at 7 and a member entry at 1, the group is excluded at 7 and
// the entry at 1 no longer adds it. With the entries swapped it is found at 7, and the later
// exclusion does not take it out again.
QList<long> gvCollectFolderRowsById(const QMap<QString, GroupMemberRow *> &memberships, const QList<long> &folderIds)
{
    QList<long> found, excluded;
    for (long folder : folderIds) {
        for (const GroupMemberRow *row : memberships) {
            // Memberships stored without a folder hold at the vault root.
            const long rowFolder = row->m_folderId == 0 ? 1 : row->m_folderId;
            if (rowFolder != folder)
                continue;
            const long group = row->m_id;
            if (row->m_memberMark) {
                if (!found.contains(group) && !excluded.contains(group))
                    found.append(group);
            } else if (!excluded.contains(group)) {
                excluded.append(group);
            }
        }
    }
    return found;
}

// Entries are matched by their folder text, and the nearest path must come first. Unlike the walk
// by id, a non-member entry ends the walk for the other groups too, but only once the remaining
// entries at that same path have been read.
QList<long> gvCollectFolderRowsByPath(const QMap<QString, GroupMemberRow *> &memberships,
                                      const QStringList &folderPaths)
{
    QList<long> found, excluded;
    for (const QString &path : folderPaths) {
        const QString wanted = trimmedPath(path);
        bool stop = false;
        for (const GroupMemberRow *row : memberships) {
            // An entry without folder text is passed over first, because a wanted path of "\" is
            // trimmed to nothing and would otherwise match it.
            if (row->m_folderText.isEmpty() || trimmedPath(row->m_folderText).compare(wanted, Qt::CaseInsensitive) != 0)
                continue;
            const long group = row->m_id;
            if (row->m_memberMark) {
                if (!found.contains(group) && !excluded.contains(group))
                    found.append(group);
            } else {
                if (!excluded.contains(group))
                    excluded.append(group);
                stop = true;
            }
        }
        if (stop)
            break;
    }
    return found;
}

// Builds the controls but connects no signals and fills no lists. Filling needs newRow, records
// and the other pure virtual methods, which cannot be reached while the base class is still under
// construction; mvStart does that part later.
FolderValuePage::FolderValuePage(const Controls &controls, ItemPropModel &model, UserPropDlg *owner, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_owner(owner)
    , m_controls(controls)
{
    VaultInfo *vault = model.vault();
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(10, 10, 10, 10);
    m_tabs = withId(new QTabBar(this), controls.tabs);
    m_tabs->addTab(controls.tab0);
    m_tabs->addTab(controls.tab1);
    m_layout->addWidget(m_tabs);
    m_tree = withId(new VaultFolderTreeCtrl(this), controls.tree);
    m_layout->addWidget(m_tree, 1);
    m_folders = withId(new VListCtrl(this), controls.folders);
    m_folders->miInsertColumn(0, text(29, QStringLiteral("Path")), 300);
    m_folders->horizontalHeader()->setStretchLastSection(true);
    m_folders->setSmallImageList(ItemPropDlg::soImages());
    m_folders->mvSortByColumn(1);
    m_layout->addWidget(m_folders, 1);

    // The buttons and the label above the value list, which fills the
    // lower part of the page.
    auto *buttons = new QHBoxLayout;
    QLabel *label = nullptr;
    if (controls.label) {
        label = withId(new QLabel(controls.labelText, this), controls.label);
        buttons->addWidget(label);
    }
    buttons->addStretch(1);
    m_add = withId(new QPushButton(QStringLiteral("Add..."), this), controls.add);
    m_remove = withId(new QPushButton(QStringLiteral("Remove"), this), controls.remove);
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    m_layout->addLayout(buttons);
    m_values = withId(new VListCtrl(this), controls.values);
    m_values->miInsertColumn(0, QString(), 300);
    if (controls.markColumn) {
        m_values->miInsertColumn(1, QString(), 30); // the groups mark
        // The text column takes the spare width so that the mark column beside it keeps its own.
        // Without a mark column the single column is simply the last section and stretches as
        // such.
        m_values->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    } else {
        m_values->horizontalHeader()->setStretchLastSection(true);
    }
    m_values->horizontalHeader()->hide();
    m_values->setSmallImageList(ItemPropDlg::soImages());
    m_values->setInputMask(model.mbIsEditable() ? unsigned(VListBits_LButtonDown | VListBits_LButtonUp) : 0u);
    // The label sits above the list in the layout and is created before it, so the two can only be
    // linked once the list exists.
    if (label)
        label->setBuddy(m_values);
    m_layout->addWidget(m_values, 1);

    if (vault) {
        const HRESULT hr = m_tree->mhInitialize(
            long(vault->m_userId), spMgr(vault), 1, QStringLiteral("PNG_VELMORA"), QStringLiteral("PNG_FOLDER_VAULT"),
            QStringLiteral("PNG_FOLDER_VAULT"), true, true, QStringLiteral("PNG_ITEM_FOLDER"),
            QStringLiteral("PNG_ITEM_FOLDER_OPEN"), QStringLiteral("PNG_ITEM"), controls.treeShowsItems);
        // A tree that could not be set up is only disabled. The page stays open, and tab 1 still
        // lists the stored records.
        if (FAILED(hr))
            m_tree->setEnabled(false);
    }
}

// The value rows go before the folder rows they were built from, the same order as in
// fillFolderList and mvOnRemoveFolder. The derived page is already destroyed here, so its virtual
// methods, releaseSeveral among them, can no longer be called.
FolderValuePage::~FolderValuePage()
{
    m_values->mvDeleteAllItems();
    m_folders->mvDeleteAllItems();
}

void FolderValuePage::mvStart()
{
    QObject::connect(m_tabs, &QTabBar::currentChanged, this, [this](int tab) { mvOnTabChanged(tab); });
    QObject::connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { mvOnFolderTreeSelChanged(); });
    // While m_filling is set, the folder list is being rebuilt or shortened. Reacting to its
    // selection changes then would fill the value list from rows that are about to go.
    QObject::connect(m_folders->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_filling)
            mvOnFolderListItemChanged();
    });
    QObject::connect(m_add, &QPushButton::clicked, this, [this] { mvOnAddFolder(); });
    QObject::connect(m_remove, &QPushButton::clicked, this, [this] { mvOnRemoveFolder(); });
    // The tab bar made its first tab current when the tab was added, before the signal was
    // connected, so tab 0 has to be opened by hand.
    mvOnTabChanged(0);
}

QString FolderValuePage::rootText() const
{
    // The rows show vault paths ("Demo\Projects"): a local view folder uses
    // "/" and would mix a local path with the vault path behind it.
    VaultInfo *vault = m_model.vault();
    return vault ? vault->m_vaultName : QString();
}

bool FolderValuePage::marksInherited() const { return m_owner && m_model.vault() && m_model.items().size() == 1; }

bool FolderValuePage::mbRemovePopUpDialogs()
{
    folderrows::gvCloseBitRowPopUps(m_values);
    return true;
}

// Either tab is rebuilt from the model each time it is opened, so tab 0 takes in what was set or
// removed on tab 1. An index other than 0 or 1, such as the -1 of a tab bar without tabs, changes
// nothing.
void FolderValuePage::mvOnTabChanged(int tab)
{
    if (tab == 0) {
        m_values->mvDeleteAllItems();
        m_values->mvUpdateItems(true, true);
        m_folders->hide();
        m_tree->show();
        m_add->hide();
        m_remove->hide();
        tabShown(0);
        mvOnFolderTreeSelChanged();
        return;
    }
    if (tab != 1)
        return;
    m_tree->hide();
    m_folders->show();
    tabShown(1);
    fillFolderList();
    // Without a vault there is no folder to add, nor a folder type to list
    // a setting by.
    const bool vault = m_model.vault() != nullptr;
    m_add->setVisible(vault);
    m_remove->setVisible(vault);
    m_add->setEnabled(m_model.mbIsEditable());
    m_remove->setEnabled(false);
}

void FolderValuePage::mvOnFolderTreeSelChanged()
{
    // The tree can change its current item while tab 1 is open, for example when mvOnAddFolder
    // reloads it. Without this test the values of the folder selected on tab 1 would be replaced.
    if (m_tabs->currentIndex() != 0)
        return;
    m_values->mvDeleteAllItems();
    QTreeWidgetItem *item = m_tree->currentItem();
    QList<long> ids;
    QString path;
    if (item && !VaultFolderTreeCtrl::sbIsDummy(item)) {
        const QString items = QStringLiteral("<items>");
        m_tree->mvGetItemPath(item, &ids, &path, &items);
    }
    // With no current item, a dummy item or no ids, the value list stays empty. Beyond this point
    // ids.first() is valid and is the chosen folder.
    if (ids.isEmpty()) {
        m_values->mvUpdateItems(true, true);
        return;
    }
    // "\Vault\A\B\" without the vault root: "\A\B\".
    while (path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    // After the leading backslash is gone, "Vault\A\B\" is cut at index 5 and leaves "\A\B\". The
    // root, "Vault\", leaves "\", and so does a name with no backslash at all.
    const qsizetype cut = path.indexOf(QLatin1Char('\\'));
    path = cut < 0 ? QStringLiteral("\\") : path.mid(cut);
    RefPtr<FolderValueAssignmentRow> row(newRow(rootText(), nullptr, path));
    for (UgItem *edited : m_model.items()) {
        // The record is made up for display: it carries what reaches the item through the whole
        // chain of ids, not just what is stored at this folder. There is one for each edited item,
        // so the row can combine several users or groups.
        RefPtr<SpUmFolderValue> record(newRecord(ids.first(), std::int64_t(valueInFolder(*edited, ids)), path));
        row->mvAddRecord(record.get());
    }
    addValueRows(*row);
    m_values->mvUpdateItems(true, true);
    // The marks come last because they are put on bit rows that must already be in the value list.
    // The empty path list makes markInherited search by id.
    if (marksInherited()) {
        const QList<long> groups = gvCollectFolderRowsById(m_owner->memberships(), ids);
        if (!groups.isEmpty())
            markInherited(groups, ids, {});
    }
}

// Groups the records of the edited items by folder id. If two users both have a record at folder
// 12, the first creates the row and the second joins it through mvAddRecord, so the folder is
// listed once.
void FolderValuePage::fillFolderList()
{
    m_filling = true;
    releaseSeveral();
    m_values->mvDeleteAllItems();
    m_folders->mvDeleteAllItems();
    QMap<long, FolderValueAssignmentRow *> byFolder;
    SpMgr *mgr = spMgr(m_model.vault());
    SpProject *folders = mgr ? mgr->mpoGetSp<SpProject>() : nullptr;
    // A flag is used instead of an early return so that the end of the method is still reached,
    // where the lists are updated and m_filling is cleared. One error is shown, the remaining
    // items are skipped, and the rows added so far stay.
    bool failed = false;
    for (UgItem *item : m_model.items()) {
        const RefPtr<SpUmAgent> agent = item->mpoGetItem();
        if (!agent || failed)
            continue;
        for (SpUmFolderValue *record : records(*agent)) {
            // The owner is set before listsRecord or a row gets to see the record.
            record->mpOwner = agent.get();
            if (!listsRecord(*record))
                continue;
            if (FolderValueAssignmentRow *row = byFolder.value(record->mlGetFolderID())) {
                row->mvAddRecord(record);
                continue;
            }
            long type = FolderType_Normal;
            const HRESULT hr = folders ? folders->mGetFolderType(record->mlGetFolderID(), type) : E_POINTER;
            if (FAILED(hr)) {
                showError(hr, QString(), this);
                failed = true;
                break;
            }
            FolderValueAssignmentRow *row = nullptr;
            const QString path = record->moGetPath();
            if (type == FolderType_Items) {
                // An item folder is shown by its name under "Items", without
                // the local view folder.
                QString shown = path;
                shown.replace(QLatin1String("<items>"), folderrows::gsItemsText());
                while (shown.startsWith(QLatin1Char('\\')))
                    shown.remove(0, 1);
                // The display path goes into a copy so that the stored record keeps its own path.
                // For "\<items>\Door" the copy holds the items text followed by "\Door", while the
                // row is still given the original path as its folder text.
                RefPtr<SpUmFolderValue> copy(newRecord(record->mlGetFolderID(), record->mllGetValue(), shown));
                copy->mpOwner = agent.get();
                row = newRow(QString(), copy.get(), path);
            } else {
                row = newRow(rootText(), record, path);
            }
            m_folders->mvAddItem(row);
            byFolder.insert(record->mlGetFolderID(), row);
        }
    }
    m_values->mvUpdateItems(true, true);
    m_folders->mvUpdateItems(true, true);
    m_folders->clearSelection();
    // The selection was cleared while m_filling kept the handler from running, so the button has
    // to be disabled here.
    m_remove->setEnabled(false);
    m_filling = false;
}

// One selected row shows its own values, several are left to addSeveral, and none leaves the value
// list empty. Group marks are put on for a single row only. In a page that cannot be edited, the
// state of the Remove button is left alone.
void FolderValuePage::mvOnFolderListItemChanged()
{
    m_values->mvDeleteAllItems();
    QList<int> selected;
    m_folders->mbGetSelectedItems(selected);
    FolderValueAssignmentRow *row = nullptr;
    if (selected.size() == 1) {
        row = static_cast<FolderValueAssignmentRow *>(m_folders->shownRow(selected.first()));
        if (row)
            addValueRows(*row);
    } else if (selected.size() > 1) {
        addSeveral(selected);
    }
    m_values->mvUpdateItems(true, true);
    if (m_model.mbIsEditable())
        m_remove->setEnabled(!selected.isEmpty());
    if (row && marksInherited()) {
        const QString vaultName = m_model.vault()->m_vaultName;
        QStringList paths = row->moGetAllFolderPaths(vaultName);
        // The vault root is added at the end so that it is tried last. For a vault named Demo this
        // is "Demo\", which the path comparison trims to "Demo".
        paths.append(vaultName + QLatin1Char('\\'));
        const QList<long> groups = gvCollectFolderRowsByPath(m_owner->memberships(), paths);
        if (!groups.isEmpty())
            markInherited(groups, {}, paths);
    }
}

// Callers fill either folderIds or paths, and the loop over the empty one does nothing. For each
// group only the record at the nearest folder counts: with ids 12, 5, 1, a group holding 1 at
// folder 5 and 7 at folder 1 contributes just 1. The values of different groups are then combined,
// so 3 and 4 give the mask 7.
void FolderValuePage::markInherited(const QList<long> &groups, const QList<long> &folderIds, const QStringList &paths)
{
    std::uint64_t mask = 0;
    QMap<std::uint64_t, std::set<QString>> names;
    const QString vaultName = m_model.vault() ? m_model.vault()->m_vaultName : QString();
    for (SpUmUserGroup *group : m_owner->moGetUserGroups()) {
        if (!groups.contains(group->mlGetID()))
            continue;
        // The group's record at the nearest folder that has one.
        const QList<SpUmFolderValue *> own = records(*group);
        const SpUmFolderValue *hit = nullptr;
        for (long folder : folderIds) {
            for (const SpUmFolderValue *r : own) {
                if (r->mlGetFolderID() == folder) {
                    hit = r;
                    break;
                }
            }
            if (hit)
                break;
        }
        for (const QString &path : paths) {
            const QString wanted = trimmedPath(path);
            for (const SpUmFolderValue *r : own) {
                // Record paths lack the vault name, so it is put in front: in vault Demo, "\A\"
                // becomes "Demo\A". A record with an empty path is refused below, since it would
                // turn into "Demo" and pass for the root.
                const QString recordPath = trimmedPath(vaultName + QString(r->moGetPath()));
                if (!wanted.isEmpty() && !QString(r->moGetPath()).isEmpty()
                    && recordPath.compare(wanted, Qt::CaseInsensitive) == 0) {
                    hit = r;
                    break;
                }
            }
            if (hit)
                break;
        }
        // Membership alone marks nothing; a group without a record along these folders adds
        // neither bits nor a name.
        if (!hit)
            continue;
        const std::uint64_t value = std::uint64_t(hit->mllGetValue());
        mask |= value;
        for (std::uint64_t bit : markedBits()) {
            if (value & bit)
                names[bit].insert(QString(group->moGetName()));
        }
    }
    folderrows::gvMarkBitRows(m_values, mask, names);
}

void FolderValuePage::mvOnAddFolder()
{
    VaultInfo *vault = m_model.vault();
    SpMgr *mgr = spMgr(vault);
    if (!vault || !mgr)
        return;
    const bool viewIsVault = rootText().compare(vault->m_vaultName, Qt::CaseInsensitive) == 0;
    FolderpickDlg picker(this, mgr, long(vault->m_userId), viewIsVault ? QString() : rootText(), m_controls.pickerTitle,
                         m_controls.pickerPrompt, 0, 0, nullptr, 0, false, false);
    if (!picker.mbDoModal() || picker.mlGetFolderID() == 0)
        return;
    const long folder = picker.mlGetFolderID();
    // A folder that already has a row is only selected. A second row would break the rule of one
    // row per folder id that fillFolderList keeps.
    if (FolderValueAssignmentRow *row = mpoAssignedValueRow(folder)) {
        m_folders->clearSelection();
        m_folders->selectItem(m_folders->miGetItemIndex(row), false);
        return;
    }
    SpStr stored;
    SpProject *folders = mgr->mpoGetSp<SpProject>();
    const HRESULT hr = folders ? folders->mhGetProjectPath(folder, stored) : E_POINTER;
    if (FAILED(hr)) {
        showError(hr, QString(), this);
        return;
    }
    const QString original = stored;
    const bool items = original.contains(QLatin1String("<items>"));
    QString shown = original;
    if (viewIsVault || items) {
        while (shown.startsWith(QLatin1Char('\\')))
            shown.remove(0, 1);
    }
    shown.replace(QLatin1String("<items>"), folderrows::gsItemsText());
    // The record starts with the value 0, and startAssignment gives it its first setting once the
    // row is in the list. An item folder keeps its stored path with "<items>"; for other folders
    // "\A\B\" is stored as "A\B\".
    RefPtr<SpUmFolderValue> record(newRecord(folder, 0, items ? original : shown));
    FolderValueAssignmentRow *row =
        items ? newRow(QString(), record.get(), original) : newRow(rootText(), record.get(), shown);
    m_folders->mvAddItem(row);
    m_folders->mvUpdateItems(true, true);
    startAssignment(*row);
    m_tree->mvReload();
    // Clearing first leaves the new row as the only selection, and selecting it makes the
    // selection handler fill the value list.
    m_folders->clearSelection();
    m_folders->selectItem(m_folders->miGetItemIndex(row), false);
}

// The settings are deleted while the selected indexes still fit the list; only then are the rows
// taken out. The value rows and whatever releaseSeveral lets go of are dropped before the folder
// rows.
void FolderValuePage::mvOnRemoveFolder()
{
    QList<int> selected;
    if (!m_folders->mbGetSelectedItems(selected))
        return;
    for (int index : std::as_const(selected)) {
        if (auto *row = static_cast<FolderValueAssignmentRow *>(m_folders->shownRow(index)))
            row->mvDelete();
    }
    m_filling = true;
    releaseSeveral();
    m_values->mvDeleteAllItems();
    m_folders->mvDeleteItems(selected, true);
    m_folders->clearSelection();
    m_folders->mvUpdateItems(true, true);
    m_values->mvUpdateItems(true, true);
    // The flag must be cleared before row 0 is selected, or the handler would ignore the selection
    // and the value list would stay empty. When no row is left there is nothing to select, so the
    // Remove button is disabled directly.
    m_filling = false;
    if (m_folders->itemCount() > 0)
        m_folders->selectItem(0, false);
    else
        m_remove->setEnabled(false);
}

// The path starts below the root and does not name the vault: "\A\B\" gives the parts A and B, and
// an empty path selects the root itself. If a part is not found, the current item stays as it was,
// but the folders opened on the way remain open.
bool FolderValuePage::mbSelectFolder(const QString &path)
{
    QTreeWidgetItem *item = m_tree->mpoGetRootItem();
    if (!item)
        return false;
    for (const QString &part : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        // The folder is opened before its children are searched, so that children the tree adds on
        // opening can be found.
        item->setExpanded(true);
        QTreeWidgetItem *next = nullptr;
        for (int i = 0; i < item->childCount() && !next; ++i) {
            if (item->child(i)->text(0).compare(part, Qt::CaseInsensitive) == 0)
                next = item->child(i);
        }
        if (!next)
            return false;
        item = next;
    }
    m_tree->setCurrentItem(item);
    return true;
}

// Goes through the list's own array rather than the shown positions that the selection handlers
// use, so the index here must not be mixed with a selected index.
FolderValueAssignmentRow *FolderValuePage::mpoAssignedValueRow(long folderId) const
{
    for (int i = 0; i < m_folders->arraySize(); ++i) {
        auto *row = static_cast<FolderValueAssignmentRow *>(m_folders->arrayRow(i));
        if (row && row->mlGetFolderID() == folderId)
            return row;
    }
    return nullptr;
}
