#include "modules/users/optionpages.h"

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

// The control ids and texts of the three pages.
struct PageSpec
{
    int tabs, tree, folders, options, add, remove, caption0, caption1;
    std::uint32_t tab0, tab1;
    const char *tab0English;
    const char *tab1English;
    const char *caption0English;
    const char *caption1English;
    std::uint32_t pickerTitle, pickerPrompt;
    const char *pickerTitleEnglish;
    const char *pickerPromptEnglish;
};

const PageSpec kPages[] = {
    {4123, 4127, 4126, 4124, 4128, 4129, 4125, 4130, 206, 207, "Exclude Folders", "Excluded Folders",
     "Select folders to exclude from branches", "List of folders excluded from branches", 208, 209,
     "Add Branch Assignment", "Select folder to exclude from branches:"},
    {4105, 4107, 4106, 4008, 4112, 4113, 4110, 4111, 206, 207, "Exclude Folders", "Excluded Folders",
     "Select folders to exclude from copy tree", "List of folders excluded from copy tree", 208, 209,
     "Add Copy Tree Assignment", "Select folder to exclude from copy tree:"},
    {4100, 4101, 4008, 4011, 4056, 4103, 4104, 4104, 199, 200, "Cache Options per Folder", "Assigned Cache Options",
     "These settings tell if the local content of a folder should be downloaded automatically during login "
     "and/or cleared automatically during logout.",
     nullptr, 204, 32, "Add Cache Assignment", "Select folder to add Cache option in:"},
};

const PageSpec &spec(FolderOptionKind kind) { return kPages[int(kind)]; }

QString trimmedPath(QString path)
{
    if (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path;
}

// The option records of a kind on an agent.
QList<SpUmFolderValue *> records(SpUmAgent &agent, FolderOptionKind kind)
{
    QList<SpUmFolderValue *> out;
    switch (kind) {
    case FolderOptionKind::Branch:
        for (const auto &r : agent.moGetFolderBranchOptions())
            out.append(r.get());
        break;
    case FolderOptionKind::CopyTree:
        for (const auto &r : agent.moGetFolderCopyTreeOptions())
            out.append(r.get());
        break;
    case FolderOptionKind::Cache:
        for (const auto &r : agent.moGetFolderCacheOptions())
            out.append(r.get());
        break;
    }
    return out;
}

FolderOptionAssignmentRow *newRow(FolderOptionKind kind, const QString &root, SpUmFolderValue *record,
                                  const QList<UgItem *> &items, const QString &folderText)
{
    return new FolderOptionAssignmentRow(kind, root, record, items, folderText);
}

} // namespace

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

QList<long> gvCollectFolderRowsByPath(const QMap<QString, GroupMemberRow *> &memberships,
                                      const QStringList &folderPaths)
{
    QList<long> found, excluded;
    for (const QString &path : folderPaths) {
        const QString wanted = trimmedPath(path);
        bool stop = false;
        for (const GroupMemberRow *row : memberships) {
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

FolderOptionsPage::FolderOptionsPage(FolderOptionKind kind, ItemPropModel &model, UserPropDlg *owner, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_model(model)
    , m_owner(owner)
{
    const PageSpec &s = spec(kind);
    VaultInfo *vault = model.vault();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    m_tabs = withId(new QTabBar(this), s.tabs);
    m_tabs->addTab(text(s.tab0, QString::fromLatin1(s.tab0English)));
    m_tabs->addTab(text(s.tab1, QString::fromLatin1(s.tab1English)));
    layout->addWidget(m_tabs);
    m_caption0 = withId(new QLabel(QString::fromLatin1(s.caption0English), this), s.caption0);
    m_caption0->setWordWrap(true);
    layout->addWidget(m_caption0);
    if (s.caption1English) {
        m_caption1 = withId(new QLabel(QString::fromLatin1(s.caption1English), this), s.caption1);
        m_caption1->setWordWrap(true);
        layout->addWidget(m_caption1);
    }
    m_tree = withId(new VaultFolderTreeCtrl(this), s.tree);
    layout->addWidget(m_tree, 1);
    m_folders = withId(new VListCtrl(this), s.folders);
    m_folders->miInsertColumn(0, text(29, QStringLiteral("Path")), 300);
    m_folders->horizontalHeader()->setStretchLastSection(true);
    m_folders->setSmallImageList(ItemPropDlg::soImages());
    m_folders->mvSortByColumn(1);
    layout->addWidget(m_folders, 1);
    auto *buttons = new QHBoxLayout;
    if (kind == FolderOptionKind::Cache) {
        auto *optionsLabel = withId(new QLabel(QStringLiteral("Cache Options:"), this), 4102);
        buttons->addWidget(optionsLabel);
    }
    buttons->addStretch(1);
    m_add = withId(new QPushButton(QStringLiteral("Add..."), this), s.add);
    m_remove = withId(new QPushButton(QStringLiteral("Remove"), this), s.remove);
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    layout->addLayout(buttons);
    m_options = withId(new VListCtrl(this), s.options);
    m_options->miInsertColumn(0, QString(), 300);
    if (m_owner)
        m_options->miInsertColumn(1, QString(), 24); // the groups mark
    m_options->horizontalHeader()->hide();
    m_options->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_options->setSmallImageList(ItemPropDlg::soImages());
    m_options->setInputMask(model.mbIsEditable() ? unsigned(VListBits_LButtonDown | VListBits_LButtonUp) : 0u);
    m_options->setMaximumHeight(80);
    layout->addWidget(m_options);
    if (auto *label = findControlAs<QLabel>(this, 4102))
        label->setBuddy(m_options);

    if (vault) {
        const HRESULT hr = m_tree->mhInitialize(
            long(vault->m_userId), spMgr(vault), 1, QStringLiteral("PNG_VELMORA"), QStringLiteral("PNG_FOLDER_VAULT"),
            QStringLiteral("PNG_FOLDER_VAULT"), true, true, QStringLiteral("PNG_ITEM_FOLDER"),
            QStringLiteral("PNG_ITEM_FOLDER_OPEN"), QStringLiteral("PNG_ITEM"), true);
        if (FAILED(hr))
            m_tree->setEnabled(false);
    }
    QObject::connect(m_tabs, &QTabBar::currentChanged, this, [this](int tab) { mvOnTabChanged(tab); });
    QObject::connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { mvOnFolderTreeSelChanged(); });
    QObject::connect(m_folders->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_filling)
            mvOnFolderListItemChanged();
    });
    QObject::connect(m_add, &QPushButton::clicked, this, [this] { mvOnAddFolder(); });
    QObject::connect(m_remove, &QPushButton::clicked, this, [this] { mvOnRemoveFolder(); });
    mvOnTabChanged(0);
}

FolderOptionsPage::~FolderOptionsPage()
{
    m_options->mvDeleteAllItems();
    m_folders->mvDeleteAllItems();
}

QString FolderOptionsPage::rootText() const
{
    VaultInfo *vault = m_model.vault();
    return vault ? vault->m_localFolder : QString();
}

bool FolderOptionsPage::mbRemovePopUpDialogs()
{
    for (int i = 0; i < m_options->arraySize(); ++i)
        static_cast<FolderOptRow *>(m_options->arrayRow(i))->mbRemovePopUpDialog();
    return true;
}

void FolderOptionsPage::mvOnTabChanged(int tab)
{
    const bool branchLike = m_kind != FolderOptionKind::Cache;
    if (tab == 0) {
        m_options->mvDeleteAllItems();
        m_options->mvUpdateItems(true, true);
        m_folders->hide();
        m_tree->show();
        m_add->hide();
        m_remove->hide();
        if (branchLike) {
            m_caption1->hide();
            m_caption0->show();
        }
        mvOnFolderTreeSelChanged();
        return;
    }
    if (tab != 1)
        return;
    m_tree->hide();
    m_folders->show();
    if (branchLike) {
        m_caption1->show();
        m_caption0->hide();
    }
    fillFolderList();
    const bool vault = m_model.vault() != nullptr;
    m_add->setVisible(vault);
    m_remove->setVisible(vault);
    m_add->setEnabled(m_model.mbIsEditable());
    QList<int> selected;
    m_remove->setEnabled(m_model.mbIsEditable() && m_folders->mbGetSelectedItems(selected));
}

void FolderOptionsPage::mvOnFolderTreeSelChanged()
{
    if (m_tabs->currentIndex() != 0)
        return;
    m_options->mvDeleteAllItems();
    QTreeWidgetItem *item = m_tree->currentItem();
    if (!item || VaultFolderTreeCtrl::sbIsDummy(item)) {
        m_options->mvUpdateItems(true, true);
        return;
    }
    QList<long> ids;
    QString path;
    const QString items = QStringLiteral("<items>");
    m_tree->mvGetItemPath(item, &ids, &path, &items);
    if (ids.isEmpty())
        return;
    // "\Vault\A\B\" without the vault root: "\A\B\".
    while (path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    const qsizetype cut = path.indexOf(QLatin1Char('\\'));
    path = cut < 0 ? QStringLiteral("\\") : path.mid(cut);
    RefPtr<FolderOptionAssignmentRow> row(newRow(m_kind, rootText(), nullptr, m_model.items(), path));
    for (UgItem *edited : m_model.items()) {
        RefPtr<SpUmFolderValue> record(
            new SpUmFolderValue(ids.first(), std::int64_t(edited->meGetOptsForFolder(m_kind, ids)), path));
        row->mvAddAssignment(record.get());
    }
    row->mvAddOptsToList(*m_options, row->meGetFolderType());
    m_options->mvUpdateItems(true, true);
    // Rights through groups are marked for one user only.
    if (m_owner && m_model.items().size() == 1) {
        const QList<long> groups = gvCollectFolderRowsById(m_owner->memberships(), ids);
        if (!groups.isEmpty())
            markInherited(groups, ids, {});
    }
}

void FolderOptionsPage::fillFolderList()
{
    m_filling = true;
    m_options->mvDeleteAllItems();
    m_folders->mvDeleteAllItems();
    QMap<long, FolderOptionAssignmentRow *> byFolder;
    VaultInfo *vault = m_model.vault();
    SpMgr *mgr = spMgr(vault);
    SpProject *folders = mgr ? mgr->mpoGetSp<SpProject>() : nullptr;
    for (UgItem *item : m_model.items()) {
        const RefPtr<SpUmAgent> agent = item->mpoGetItem();
        if (!agent)
            continue;
        for (SpUmFolderValue *record : records(*agent, m_kind)) {
            record->mpOwner = agent.get();
            // The exclusions list only folders whose setting holds an
            // option; the cache page lists every setting.
            if (m_kind != FolderOptionKind::Cache && record->mllGetValue() == 0)
                continue;
            if (FolderOptionAssignmentRow *row = byFolder.value(record->mlGetFolderID())) {
                row->mvAddAssignment(record);
                continue;
            }
            long type = 1;
            const HRESULT hr = folders ? folders->mGetFolderType(record->mlGetFolderID(), type) : E_POINTER;
            if (FAILED(hr)) {
                showError(hr, QString(), this);
                m_filling = false;
                return;
            }
            FolderOptionAssignmentRow *row = nullptr;
            const QString path = record->moGetPath();
            if (type == 2) {
                QString shown = path;
                shown.replace(QLatin1String("<items>"), folderrows::gsItemsText());
                while (shown.startsWith(QLatin1Char('\\')))
                    shown.remove(0, 1);
                RefPtr<SpUmFolderValue> copy(
                    new SpUmFolderValue(record->mlGetFolderID(), record->mllGetValue(), shown));
                copy->mpOwner = agent.get();
                row = newRow(m_kind, QString(), copy.get(), m_model.items(), path);
            } else {
                row = newRow(m_kind, rootText(), record, m_model.items(), path);
            }
            m_folders->mvAddItem(row);
            byFolder.insert(record->mlGetFolderID(), row);
        }
    }
    m_options->mvUpdateItems(true, true);
    m_folders->mvUpdateItems(true, true);
    m_folders->clearSelection();
    m_filling = false;
}

void FolderOptionsPage::mvOnFolderListItemChanged()
{
    QList<int> selected;
    m_folders->mbGetSelectedItems(selected);
    m_options->mvDeleteAllItems();
    FolderOptionAssignmentRow *row = nullptr;
    if (selected.size() == 1) {
        row = static_cast<FolderOptionAssignmentRow *>(m_folders->shownRow(selected.first()));
        if (row)
            row->mvAddOptsToList(*m_options, row->meGetFolderType());
    }
    m_options->mvUpdateItems(true, true);
    if (m_model.mbIsEditable())
        m_remove->setEnabled(!selected.isEmpty());
    if (m_owner && row && m_model.vault() && m_model.items().size() == 1) {
        const QString vaultName = m_model.vault()->m_vaultName;
        QStringList paths = row->moGetAllFolderPaths(vaultName);
        paths.append(vaultName + QLatin1Char('\\'));
        const QList<long> groups = gvCollectFolderRowsByPath(m_owner->memberships(), paths);
        if (!groups.isEmpty())
            markInherited(groups, {}, paths);
    }
}

void FolderOptionsPage::markInherited(const QList<long> &groups, const QList<long> &folderIds, const QStringList &paths)
{
    std::uint32_t mask = 0;
    QMap<std::uint32_t, std::set<QString>> names;
    const QString vaultName = m_model.vault() ? m_model.vault()->m_vaultName : QString();
    for (SpUmUserGroup *group : m_owner->moGetUserGroups()) {
        if (!groups.contains(group->mlGetID()))
            continue;
        const QList<SpUmFolderValue *> own = records(*group, m_kind);
        const SpUmFolderValue *hit = nullptr;
        for (long folder : folderIds) {
            for (const SpUmFolderValue *r : own)
                if (r->mlGetFolderID() == folder)
                    hit = r;
            if (hit)
                break;
        }
        for (const QString &path : paths) {
            const QString wanted = trimmedPath(path);
            for (const SpUmFolderValue *r : own) {
                const QString recordPath = trimmedPath(vaultName + QString(r->moGetPath()));
                if (!wanted.isEmpty() && !recordPath.isEmpty() && recordPath.compare(wanted, Qt::CaseInsensitive) == 0)
                    hit = r;
            }
            if (hit)
                break;
        }
        if (!hit)
            continue;
        const std::uint32_t value = std::uint32_t(hit->mllGetValue());
        mask |= value;
        for (std::uint32_t option : {1u, 2u})
            if (value & option)
                names[option].insert(QString(group->moGetName()));
    }
    for (int i = 0; i < m_options->arraySize(); ++i) {
        auto *option = static_cast<FolderOptRow *>(m_options->arrayRow(i));
        const bool inherited = (mask & option->meGetBit()) != 0;
        option->mvSetInhPerm(inherited);
        if (inherited)
            option->mvSetGroupData(names.value(option->meGetBit()));
    }
    m_options->viewport()->update();
}

void FolderOptionsPage::mvOnAddFolder()
{
    if (m_tabs->currentIndex() != 1)
        return;
    VaultInfo *vault = m_model.vault();
    SpMgr *mgr = spMgr(vault);
    if (!vault || !mgr)
        return;
    const PageSpec &s = spec(m_kind);
    const QString root = rootText().compare(vault->m_vaultName, Qt::CaseInsensitive) != 0 ? rootText() : QString();
    FolderpickDlg picker(
        this, mgr, long(vault->m_userId), root, text(s.pickerTitle, QString::fromLatin1(s.pickerTitleEnglish)),
        text(s.pickerPrompt, QString::fromLatin1(s.pickerPromptEnglish)), 0, 0, nullptr, 0, false, false);
    if (!picker.mbDoModal() || picker.mlGetFolderID() == 0)
        return;
    const long folder = picker.mlGetFolderID();
    if (FolderOptionAssignmentRow *row = mpoAssignedRow(folder)) {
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
    if (root.isEmpty() || items) {
        while (shown.startsWith(QLatin1Char('\\')))
            shown.remove(0, 1);
    }
    shown.replace(QLatin1String("<items>"), folderrows::gsItemsText());
    RefPtr<SpUmFolderValue> record(new SpUmFolderValue(folder, 0, items ? original : shown));
    FolderOptionAssignmentRow *row = items ? newRow(m_kind, QString(), record.get(), m_model.items(), original)
                                           : newRow(m_kind, rootText(), record.get(), m_model.items(), shown);
    m_folders->mvAddItem(row);
    m_folders->mvUpdateItems(true, true);
    // The exclusions start set for the whole selection; the cache starts
    // with a setting of no options.
    row->mvSetOptsState(1, m_kind != FolderOptionKind::Cache);
    m_tree->mvReload();
    m_folders->clearSelection();
    m_folders->selectItem(m_folders->miGetItemIndex(row), false);
}

void FolderOptionsPage::mvOnRemoveFolder()
{
    QList<int> selected;
    if (m_tabs->currentIndex() != 1 || !m_folders->mbGetSelectedItems(selected))
        return;
    for (int index : std::as_const(selected)) {
        if (auto *row = static_cast<FolderOptionAssignmentRow *>(m_folders->shownRow(index)))
            row->mvDelete();
    }
    m_filling = true;
    m_options->mvDeleteAllItems();
    m_folders->mvDeleteItems(selected, true);
    m_folders->clearSelection();
    m_folders->mvUpdateItems(true, true);
    m_options->mvUpdateItems(true, true);
    m_filling = false;
    if (m_folders->itemCount() > 0)
        m_folders->selectItem(0, false);
    else if (m_model.mbIsEditable())
        m_remove->setEnabled(false);
}

bool FolderOptionsPage::mbSelectFolder(const QString &path)
{
    QTreeWidgetItem *item = m_tree->mpoGetRootItem();
    if (!item)
        return false;
    for (const QString &level : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        item->setExpanded(true);
        QTreeWidgetItem *next = nullptr;
        for (int i = 0; i < item->childCount() && !next; ++i)
            if (item->child(i)->text(0).compare(level, Qt::CaseInsensitive) == 0)
                next = item->child(i);
        if (!next)
            return false;
        item = next;
    }
    m_tree->setCurrentItem(item);
    return true;
}

FolderOptionAssignmentRow *FolderOptionsPage::mpoAssignedRow(long folderId) const
{
    for (int i = 0; i < m_folders->arraySize(); ++i) {
        auto *row = static_cast<FolderOptionAssignmentRow *>(m_folders->arrayRow(i));
        if (row && row->mlGetFolderID() == folderId)
            return row;
    }
    return nullptr;
}
