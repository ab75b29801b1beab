/*
 * Shows a vault's folders as a tree that loads one level at a time. The queries go through a
 * VaultFolderSource; the one defined here wraps an SpProject and turns its strings and lists into
 * Qt types. mhInitialize has to come first, as the signal handlers do nothing until a source is
 * stored. A folder with children starts with an empty placeholder, which makes it expandable;
 * onExpanded swaps it for the real children, and onCollapsed discards them and puts a placeholder
 * back. Items carry their folder id, from which their pictures are worked out again when their
 * state changes.
 */
#include "shared/adminbase/vaultfoldertree.h"

#include "controls/dpihelper.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/wordhall/wordhall.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "shared/infra/errcode.h"
#include "shared/ui/imagelist.h"
#include "shared/ui/wficonloader.h"

#include <QImage>
#include <QStyledItemDelegate>

namespace {

// Serves both as the name a child record is compared with and as the path that is looked up to
// find the folder's id.
const QString kItemsPath = QStringLiteral("<items>");

// Rows of the tree's item height.
class RowHeightDelegate : public QStyledItemDelegate
{
public:
    // A height of 0 or less keeps the height the style asks for.
    RowHeightDelegate(int height, QObject *parent) : QStyledItemDelegate(parent), m_height(height) {}
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (m_height > 0)
            size.setHeight(m_height);
        return size;
    }

private:
    int m_height;
};

// Adapter from SpProject to the source interface. The project belongs to the manager, so the
// reference held on the manager is what keeps m_project valid. The output values are filled in on
// failure too; callers go by the HRESULT.
class SpProjectFolderSource : public VaultFolderSource
{
public:
    SpProjectFolderSource(SpMgr *mgr, SpProject *project) : m_mgr(mgr), m_project(project) {}

    HRESULT mhGetProjName(long folderId, QString &name) override
    {
        SpStr text;
        const HRESULT hr = m_project->mhGetProjName(folderId, text);
        name = text.moGetText();
        return hr;
    }
    HRESULT mhGetChildCount(long folderId, long &count, long &secondCount, bool flag, bool itemBranch) override
    {
        return m_project->mhGetChildCount(folderId, count, secondCount, flag, itemBranch);
    }
    HRESULT mhGetChildListInfo(long folderId, long userId, QList<VaultFolderRecord> &children, bool unused, bool flag,
                               bool itemBranch) override
    {
        Lst<SpProject::ChildList> list;
        const HRESULT hr = m_project->mhGetChildListInfo(folderId, userId, list, unused, flag, itemBranch);
        convert(list, children);
        return hr;
    }
    HRESULT mhGetChildList(long folderId, long userId, QList<VaultFolderRecord> &children, bool unused1, bool unused2,
                           bool flag, bool itemBranch) override
    {
        Lst<SpProject::ChildList> list;
        const HRESULT hr = m_project->mhGetChildList(folderId, userId, list, unused1, unused2, flag, itemBranch);
        convert(list, children);
        return hr;
    }
    HRESULT mhGetProjectIDFromPath(long &id, const QString &path) override
    {
        return m_project->mhGetProjectIDFromPath(id, SpStr(path));
    }

private:
    static void convert(const Lst<SpProject::ChildList> &list, QList<VaultFolderRecord> &out)
    {
        out.clear();
        for (LstPos pos = list.GetHeadPosition(); pos;) {
            const SpProject::ChildList &c = list.GetNext(pos);
            out.append(VaultFolderRecord {c.moName.moGetText(), c.mlID, c.mbVisible, c.mlKind, c.mlChildCount});
        }
    }

    RefPtr<SpMgr> m_mgr; // one reference while the tree lives
    SpProject *m_project; // owned by the manager
};

} // namespace

VaultFolderSource::~VaultFolderSource() = default;

std::unique_ptr<VaultFolderSource> makeSpProjectFolderSource(SpMgr *mgr)
{
    if (!mgr)
        return nullptr;
    auto *project = mgr->mpoGetSp<SpProject>();
    if (!project)
        return nullptr;
    return std::make_unique<SpProjectFolderSource>(mgr, project);
}

VaultFolderTreeCtrl::VaultFolderTreeCtrl(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    connect(this, &QTreeWidget::itemExpanded, this, &VaultFolderTreeCtrl::onExpanded);
    connect(this, &QTreeWidget::itemCollapsed, this, &VaultFolderTreeCtrl::onCollapsed);
    connect(this, &QTreeWidget::currentItemChanged, this, &VaultFolderTreeCtrl::onCurrentChanged);
}

VaultFolderTreeCtrl::~VaultFolderTreeCtrl() = default;

HRESULT VaultFolderTreeCtrl::mhInitialize(long userId, SpMgr *mgr, long rootFolderId, const QString &vaultIcon,
                                          const QString &folderIcon, const QString &openFolderIcon, bool showAll,
                                          bool itemBranch, const QString &itemFolderIcon,
                                          const QString &openItemFolderIcon, const QString &itemIcon, bool dataFlag)
{
    if (m_source)
        return E_FAIL;
    std::unique_ptr<VaultFolderSource> source = makeSpProjectFolderSource(mgr);
    if (!source)
        return E_POINTER;
    return mhInitialize(userId, std::move(source), rootFolderId, vaultIcon, folderIcon, openFolderIcon, showAll,
                        itemBranch, itemFolderIcon, openItemFolderIcon, itemIcon, dataFlag);
}

HRESULT VaultFolderTreeCtrl::mhInitialize(long userId, std::unique_ptr<VaultFolderSource> source, long rootFolderId,
                                          const QString &vaultIcon, const QString &folderIcon,
                                          const QString &openFolderIcon, bool showAll, bool itemBranch,
                                          const QString &itemFolderIcon, const QString &openItemFolderIcon,
                                          const QString &itemIcon, bool dataFlag)
{
    if (m_source)
        return E_FAIL;
    if (!source)
        return E_POINTER;
    m_text.clear();
    m_itemsFolderId = 0;
    m_itemsFolderAsked = false;
    m_showAll = showAll;
    m_itemBranch = itemBranch;
    m_dataFlag = dataFlag;

    // The image list: vault, folder, open folder; with the item branch also
    // item folder, open item folder and item. A picture the icon library
    // lacks stays an empty image, so the indexes keep their meaning.
    CDPIHelper *dpi = CDPIHelper::get();
    const int size = dpi->getDesiredBitmapImageSz(eImageSmallIcon);
    // The order in which pictures are added must match the img constants, because miGetFolderImage
    // and setImage use them as indexes into this list.
    m_images = std::make_unique<ImageListXP>(size, true);
    QList<QString> names {vaultIcon, folderIcon, openFolderIcon};
    if (itemBranch)
        names << itemFolderIcon << openItemFolderIcon << itemIcon;
    for (const QString &name : std::as_const(names)) {
        const hs::IconHandle icon = ghLoadWfPngIconAsPerDPI(name, eImageSmallIcon);
        if (icon.isNull()) {
            QImage blank(size, size, QImage::Format_ARGB32_Premultiplied);
            blank.fill(Qt::transparent);
            m_images->add(blank);
        } else {
            m_images->add(icon);
        }
    }
    setIconSize(QSize(size, size));
    // setItemDelegate does not take ownership; the parent is what gets the delegate deleted with
    // the tree.
    setItemDelegate(new RowHeightDelegate(dpi->getTreeItemHeight(), this));

    // The source has to be stored before the root is added and expanded: onExpanded returns at
    // once without it, and the first level would not be loaded.
    m_source = std::move(source);
    m_userId = userId;
    m_rootId = rootFolderId;

    QString rootName;
    HRESULT hr = m_source->mhGetProjName(rootFolderId, rootName);
    if (FAILED(hr)) {
        showError(hr);
        return hr;
    }
    auto *root = new QTreeWidgetItem;
    root->setText(0, shownName(rootName));
    root->setData(0, Qt::UserRole, qlonglong(rootFolderId));
    addTopLevelItem(root);
    setImage(root, miGetFolderImage(rootFolderId, false, false));

    long count = 0;
    long second = 0;
    hr = m_source->mhGetChildCount(rootFolderId, count, second, m_dataFlag, m_itemBranch);
    if (FAILED(hr)) {
        showError(hr);
        return hr;
    }
    if (count > 0)
        addDummy(root);
    // Expanding emits itemExpanded, so onExpanded loads the first level here. A root without
    // children has no placeholder, and the handler then leaves it alone.
    root->setExpanded(true);
    return S_OK;
}

void VaultFolderTreeCtrl::mvReload()
{
    QTreeWidgetItem *root = mpoGetRootItem();
    if (!root || !m_source)
        return;
    // Everything below the root is deleted and just one level is loaded again, so item pointers
    // held from before are invalid and deeper folders are closed afterwards.
    qDeleteAll(root->takeChildren());
    loadChildren(root, true);
}

// Walks from the item up to the root. The ids are appended in that order, item first, to whatever
// the list already holds, while path is cleared and built from the back. For B in A under a root
// Vault it grows from "B\" to "A\B\" and "Vault\A\B\", and ends as "\Vault\A\B\". A null item adds
// no ids and gives "\".
void VaultFolderTreeCtrl::mvGetItemPath(QTreeWidgetItem *item, QList<long> *ids, QString *path,
                                        const QString *itemsFolderName) const
{
    if (path)
        path->clear();
    for (QTreeWidgetItem *level = item; level; level = level->parent()) {
        const long id = slGetFolderId(level);
        if (ids)
            ids->append(id);
        if (path) {
            while (path->startsWith(QLatin1Char('\\')))
                path->remove(0, 1);
            // Goes by the id already known and does not ask the source, so itemsFolderName takes
            // effect once the folder has been listed or looked up.
            const bool itemsLevel = m_itemsFolderId != 0 && id == m_itemsFolderId;
            const QString text = itemsLevel && itemsFolderName ? *itemsFolderName : level->text(0);
            path->prepend(text + QLatin1Char('\\'));
        }
    }
    if (path)
        path->prepend(QLatin1Char('\\'));
}

int VaultFolderTreeCtrl::miGetFolderImage(long folderId, bool open, bool itemFolder) const
{
    // Folder 1 has the vault picture whether open or closed, so this test precedes the others.
    if (folderId == 1)
        return imgVault;
    if (itemFolder)
        return open ? imgItemFolderOpen : imgItemFolder;
    return open ? imgFolderOpen : imgFolder;
}

QTreeWidgetItem *VaultFolderTreeCtrl::mpoGetRootItem() const
{
    return topLevelItemCount() > 0 ? topLevelItem(0) : nullptr;
}

// 0 stands for both a null item and the placeholder, so a real folder needs another id.
long VaultFolderTreeCtrl::slGetFolderId(const QTreeWidgetItem *item)
{
    return item ? long(item->data(0, Qt::UserRole).toLongLong()) : 0;
}

bool VaultFolderTreeCtrl::sbIsDummy(const QTreeWidgetItem *item)
{
    return item && slGetFolderId(item) == 0 && item->text(0).isEmpty();
}

void VaultFolderTreeCtrl::onExpanded(QTreeWidgetItem *item)
{
    // Children are loaded only while the first child is the placeholder; a folder that is already
    // filled is not filled twice.
    if (!m_source || item->childCount() == 0 || !sbIsDummy(item->child(0)))
        return;
    delete item->takeChild(0);
    loadChildren(item, false);
    setImage(item, imageFor(item, true));
}

void VaultFolderTreeCtrl::onCollapsed(QTreeWidgetItem *item)
{
    if (!m_source)
        return;
    // Children are loaded again at the next expansion.
    qDeleteAll(item->takeChildren());
    addDummy(item);
    // Tested after the children are gone, since removing the current item can make another one
    // current. The current folder keeps its open picture even when collapsed.
    if (currentItem() != item)
        setImage(item, imageFor(item, false));
}

void VaultFolderTreeCtrl::onCurrentChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous)
{
    if (!m_source)
        return;
    if (current && !sbIsDummy(current))
        setImage(current, imageFor(current, true));
    // A folder that is still expanded keeps the open picture after losing the selection.
    if (previous && !sbIsDummy(previous) && !previous->isExpanded())
        setImage(previous, imageFor(previous, false));
}

// Fills parent with one level. The normal query brings each child's count along; on reload the
// list comes from mhGetChildList and every shown child is counted by a query of its own. If such a
// count fails, loading stops with false, and the children inserted so far stay in the tree, the
// last one without a placeholder.
bool VaultFolderTreeCtrl::loadChildren(QTreeWidgetItem *parent, bool reload)
{
    const long parentId = slGetFolderId(parent);
    QList<VaultFolderRecord> children;
    const HRESULT hr = reload
        ? m_source->mhGetChildList(parentId, m_userId, children, false, false, m_dataFlag, m_itemBranch)
        : m_source->mhGetChildListInfo(parentId, m_userId, children, false, m_dataFlag, m_itemBranch);
    if (FAILED(hr)) {
        showError(hr);
        return false;
    }
    for (const VaultFolderRecord &child : std::as_const(children)) {
        if (!m_showAll && !child.visible)
            continue;
        const bool itemFolder = m_itemBranch && child.kind == 2;
        // Noting the id here, before isItemsFolder is called below, saves that method its path
        // query.
        if (child.name == kItemsPath) {
            m_itemsFolderId = child.id;
            m_itemsFolderAsked = true;
        }
        // The kind is not stored in the tree item, so imageFor needs this list to tell item
        // folders apart later. The check avoids duplicates when a level is loaded again.
        if (itemFolder && !m_itemFolderIds.contains(child.id))
            m_itemFolderIds.append(child.id);
        auto *item = new QTreeWidgetItem;
        item->setText(0, shownName(child.name));
        item->setData(0, Qt::UserRole, qlonglong(child.id));
        const int image = (child.name == kItemsPath || isItemsFolder(child.id))
            ? int(imgItem)
            : miGetFolderImage(child.id, false, itemFolder);
        insertSorted(parent, item);
        setImage(item, image);

        long count = child.childCount;
        if (reload) {
            long second = 0;
            const HRESULT countHr = m_source->mhGetChildCount(child.id, count, second, m_dataFlag, m_itemBranch);
            if (FAILED(countHr)) {
                showError(countHr);
                return false;
            }
        }
        if (count > 0)
            addDummy(item);
    }
    return true;
}

// Keeps children in order of their shown text, ignoring case, so the text must be set before this
// call. The <= puts a new item behind equal ones: "ALPHA" added to "Alpha" and "beta" goes to
// position 1, and equal names stay in the order the source gave.
void VaultFolderTreeCtrl::insertSorted(QTreeWidgetItem *parent, QTreeWidgetItem *child)
{
    int at = 0;
    while (at < parent->childCount() && hs::compareNoCase(parent->child(at)->text(0), child->text(0)) <= 0)
        ++at;
    parent->insertChild(at, child);
}

void VaultFolderTreeCtrl::addDummy(QTreeWidgetItem *item)
{
    auto *dummy = new QTreeWidgetItem;
    dummy->setData(0, Qt::UserRole, qlonglong(0));
    item->addChild(dummy);
}

void VaultFolderTreeCtrl::setImage(QTreeWidgetItem *item, int image)
{
    // The number is recorded even when the list has no such picture; the icon is then left as it
    // was.
    item->setData(0, kImageRole, image);
    if (m_images && image >= 0 && image < m_images->count())
        item->setIcon(0, m_images->icon(image).icon());
}

int VaultFolderTreeCtrl::imageFor(const QTreeWidgetItem *item, bool open)
{
    const long id = slGetFolderId(item);
    // The root has no parent, so it keeps its folder picture whatever its id.
    if (item->parent() && isItemsFolder(id))
        return imgItem;
    return miGetFolderImage(id, open, m_itemFolderIds.contains(id));
}

bool VaultFolderTreeCtrl::isItemsFolder(long id)
{
    if (!m_itemBranch || id == 0)
        return false;
    if (!m_itemsFolderAsked && m_source) {
        // Set before the query so that a failed lookup is not repeated for every item; the id then
        // stays 0 and matches no folder.
        m_itemsFolderAsked = true;
        long found = 0;
        if (SUCCEEDED(m_source->mhGetProjectIDFromPath(found, kItemsPath)))
            m_itemsFolderId = found;
    }
    return m_itemsFolderId != 0 && id == m_itemsFolderId;
}

QString VaultFolderTreeCtrl::shownName(const QString &name) const
{
    // The tree shows a translated name for this folder, so an item's text is not always the name
    // the source knows; identify folders by id.
    if (name == kItemsPath)
        return TSS_internal(1, QStringLiteral("TS"), QStringLiteral("Partloom"), QStringLiteral("Items"));
    return name;
}

void VaultFolderTreeCtrl::showError(HRESULT hr)
{
    alertpane::prompter().messageBox(ErrCode(hr).moGetText(), MB_OK | MB_ICONEXCLAMATION, QString(), this);
}
