/*
 * Shows a folder hierarchy that is read lazily through the manager's SpProject. Expanding an item
 * lists its folder's children, and collapsing deletes them. The map from item to folder id links
 * the two sides, so it has to gain and lose entries together with the tree. mbInit has to run
 * first, since it supplies the manager, user, icons and root.
 */
#include "cards/design/dbtreectrl.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "platform/hresult_codes.h"
#include "shared/ui/waitcursor.h"

namespace {
// The values index m_icons, which has four slots, so they must stay 0 to 3.
enum Image { kRootClosed, kRootOpen, kFolderClosed, kFolderOpen };
} // namespace

DbTreeCtrl::DbTreeCtrl(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setSortingEnabled(false);
    connect(this, &QTreeWidget::itemExpanded, this, &DbTreeCtrl::mvOnExpanded);
    connect(this, &QTreeWidget::itemCollapsed, this, &DbTreeCtrl::mvOnCollapsed);
}

bool DbTreeCtrl::mbInit(SpMgr *manager, long userId, const QIcon &rootClosed, const QIcon &rootOpen,
                        const QIcon &folderClosed, const QIcon &folderOpen, long rootFolder, const QString &rootName,
                        bool showAll)
{
    m_manager = manager;
    m_userId = userId;
    m_showAll = showAll;
    m_icons[kRootClosed] = rootClosed;
    m_icons[kRootOpen] = rootOpen;
    m_icons[kFolderClosed] = folderClosed;
    m_icons[kFolderOpen] = folderOpen;
    m_root = new QTreeWidgetItem({rootName});
    m_root->setIcon(0, m_icons[kRootClosed]);
    addTopLevelItem(m_root);
    sortItems(0, Qt::AscendingOrder);
    m_folders[m_root] = rootFolder;
    mvSetExpandButton(m_root, rootFolder);
    return true;
}

long DbTreeCtrl::mlFolderOf(const QTreeWidgetItem *item) const
{
    const auto it = m_folders.find(item);
    return it == m_folders.end() ? 0 : it->second;
}

long DbTreeCtrl::mlGetSelectedFolder() const
{
    if (!m_manager)
        return 0;
    return mlFolderOf(currentItem());
}

// With checkOnly, the answer is whether at least one child would be shown, found without creating
// items; a failed read counts as none. Without it, the children are added under parent and the
// result is true even on failure.
bool DbTreeCtrl::mbListChildren(long folderId, bool checkOnly, QTreeWidgetItem *parent)
{
    SpProject *folders = m_manager ? m_manager->mpoGetSp<SpProject>() : nullptr;
    if (!folders || m_userId == 0)
        return !checkOnly;
    Lst<SpProject::ChildList> children;
    // Counted before the call, so a failed read counts too.
    ++m_reads;
    if (folders->mhGetChildList(folderId, m_userId, children, false, false, true, false) != S_OK)
        return !checkOnly;
    for (const SpProject::ChildList &child : children) {
        if (!child.mbVisible && !m_showAll)
            continue;
        if (checkOnly)
            return true;
        mvAddFolderItem(parent, child.mlID, child.moName.moGetText());
    }
    return !checkOnly;
}

void DbTreeCtrl::mvAddFolderItem(QTreeWidgetItem *parent, long folderId, const QString &name)
{
    auto *item = new QTreeWidgetItem({name});
    item->setIcon(0, m_icons[kFolderClosed]);
    parent->addChild(item);
    parent->sortChildren(0, Qt::AscendingOrder);
    m_folders[item] = folderId;
    // Probing each new item costs one more read: expanding a folder with 5 shown children makes 1
    // + 5 = 6.
    mvSetExpandButton(item, folderId);
}

void DbTreeCtrl::mvSetExpandButton(QTreeWidgetItem *item, long folderId)
{
    // The button shows without the children being read.
    item->setChildIndicatorPolicy(mbListChildren(folderId, true, nullptr) ? QTreeWidgetItem::ShowIndicator
                                                                          : QTreeWidgetItem::DontShowIndicator);
}

// Works depth first, so every descendant leaves m_folders before its item is deleted and no key is
// left dangling.
void DbTreeCtrl::mvDeleteChildren(QTreeWidgetItem *item)
{
    while (item->childCount() > 0) {
        QTreeWidgetItem *child = item->child(0);
        mvDeleteChildren(child);
        m_folders.erase(child);
        delete item->takeChild(0);
    }
}

void DbTreeCtrl::mvOnExpanded(QTreeWidgetItem *item)
{
    WaitCursor wait;
    // Items already present are kept, so a branch is not listed twice.
    if (item->childCount() == 0)
        mbListChildren(mlFolderOf(item), false, item);
    item->setIcon(0, m_icons[item == m_root ? kRootOpen : kFolderOpen]);
}

void DbTreeCtrl::mvOnCollapsed(QTreeWidgetItem *item)
{
    WaitCursor wait;
    // Collapsing forgets the branch: the next expansion reads it again.
    mvDeleteChildren(item);
    // With the children gone, only the indicator policy keeps the item expandable, so it is probed
    // again.
    mvSetExpandButton(item, mlFolderOf(item));
    item->setIcon(0, m_icons[item == m_root ? kRootClosed : kFolderClosed]);
}
