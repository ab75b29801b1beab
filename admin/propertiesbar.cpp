#include "admin/propertiesbar.h"

#include "admin/mainwindow.h"
#include "admin/nodedoc.h"
#include "admin/shellcontrols.h"
#include "admin/shellhost.h"
#include "admin/shellnodes.h"

#include "shared/adminbase/broadcastdata.h"
#include "shared/adminbase/shellids.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/adminbase/wndmsg.h"
#include "shared/infra/errcode.h"
#include "shared/infra/softassert.h"
#include "shared/ui/fillprogress.h"

#include "controls/dpihelper.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "platform/tick.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kDefaultRightsPeriodMs = 300000;
constexpr int kDefaultSyncTimerMs = 10000;
std::uint32_t g_rightsPeriodMs = kDefaultRightsPeriodMs;
int g_syncTimerMs = kDefaultSyncTimerMs;

HRESULT readRightsFromDatabase(VaultInfo &vault)
{
    SpMgr *mgr = vault.mpoGetSpMgr(0);
    SpUser *sp = mgr ? mgr->mpoGetSp<SpUser>() : nullptr;
    if (!sp)
        return E_POINTER;
    Lst<unsigned> rights;
    const HRESULT hr = sp->mhGetSystemRights(long(vault.m_userId), rights);
    if (SUCCEEDED(hr))
        vault.m_rights = std::move(rights);
    return hr;
}

PropertiesBar::RightsReader &rightsReader()
{
    static PropertiesBar::RightsReader reader;
    return reader;
}

const QColor kBackground(239, 242, 249);

bool isClass(AdminNode *node, const GUID &clsid) { return node && node->moGetClassID() == clsid; }

} // namespace

std::uint32_t PropertiesBar::rightsPeriodMs() { return g_rightsPeriodMs; }
void PropertiesBar::setRightsPeriodMs(std::uint32_t ms) { g_rightsPeriodMs = ms ? ms : kDefaultRightsPeriodMs; }
int PropertiesBar::syncTimerMs() { return g_syncTimerMs; }
void PropertiesBar::setSyncTimerMs(int ms) { g_syncTimerMs = ms > 0 ? ms : kDefaultSyncTimerMs; }
void PropertiesBar::setRightsReader(RightsReader reader) { rightsReader() = std::move(reader); }

PropertiesBar::PropertiesBar(MainFrame &frame, ShellHost &host, QWidget *parent)
    : QWidget(parent)
    , m_frame(frame)
    , m_host(host)
{
    setObjectName(QStringLiteral("PropertiesBar"));
    setControlId(this, kIdDialog);
    m_tree = new TreeCtrl2(this);
    m_tree->setObjectName(QStringLiteral("VaultTree"));
    setControlId(m_tree, kIdTree);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(m_tree);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setExpandsOnDoubleClick(true);
    m_tree->setDragEnabled(true);
    m_tree->setAcceptDrops(true);
    m_tree->setDropIndicatorShown(false);
    m_tree->setDragDropMode(QAbstractItemView::DragDrop);
    m_dropTarget.mbRegister(m_tree->viewport(), this);
    m_tree->installEventFilter(this);
    QPalette palette = m_tree->palette();
    palette.setColor(QPalette::Base, kBackground);
    m_tree->setPalette(palette);

    m_syncTimer = new QTimer(this);
    connect(m_syncTimer, &QTimer::timeout, this, &PropertiesBar::mvOnSyncTimer);
    // While a fill lets events through, no other expansion, collapse or
    // command starts under it: the item is put back as it was.
    connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *item) {
        if (m_expandGuard != 0)
            return;
        if (mbFilling())
            mvSetItemExpanded(item, false);
        else
            mvOnExpanding(item, true);
    });
    connect(m_tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem *item) {
        if (m_expandGuard != 0)
            return;
        if (mbFilling())
            mvSetItemExpanded(item, true);
        else
            mvOnExpanding(item, false);
    });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item, int) {
        if (!mbFilling())
            mvOnDoubleClick(item);
    });
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint &point) {
        if (!mbFilling())
            mvOnRightClick(point);
    });
    m_tree->beginDragHandler = [this](QTreeWidgetItem *item) { return mpoBeginDrag(item); };
    m_menuRunner = [](QMenu &menu, const QPoint &at) { return menu.exec(at); };
}

PropertiesBar::~PropertiesBar()
{
    m_syncTimer->stop();
    while (m_tree->topLevelItemCount() > 0)
        mvDeleteItem(m_tree->topLevelItem(m_tree->topLevelItemCount() - 1));
}

void PropertiesBar::setMenuRunner(MenuRunner runner) { m_menuRunner = std::move(runner); }

bool PropertiesBar::mbCreate()
{
    const int height = CDPIHelper::get()->getTreeItemHeight();
    const int image = CDPIHelper::get()->getDesiredBitmapImageSz(eImageSmallIcon);
    m_tree->setIconSize(QSize(image, image));
    if (height > 0)
        m_tree->setStyleSheet(QStringLiteral("QTreeView::item { min-height: %1px; }").arg(height));
    AdminNode *root = m_host.mpoCreateRootNode();
    if (root) {
        QTreeWidgetItem *item = mpoInsertItem(nullptr, root, 0); // the item takes the reference
        mvExpandItem(item);
        for (int i = 0; i < item->childCount(); ++i)
            mvExpandItem(item->child(i));
    }
    mvSetQuorFont(this);
    return true;
}

// ---- items ------------------------------------------------------------------

QTreeWidgetItem *PropertiesBar::mpoInsertItem(QTreeWidgetItem *parent, AdminNode *node, int index)
{
    QTreeWidgetItem *item = mpoMakeItem(node);
    if (parent)
        parent->insertChild(qBound(0, index, parent->childCount()), item);
    else
        m_tree->insertTopLevelItem(qBound(0, index, m_tree->topLevelItemCount()), item);
    return item;
}

QTreeWidgetItem *PropertiesBar::mpoMakeItem(AdminNode *node)
{
    auto *item = new NodeTreeItem(node); // the item takes the caller's reference
    item->setText(0, node->moGetName(AdminNode::ntTreeText));
    item->setIcon(0, node->mhGetIcon(AdminNode::itTree));
    if (isClass(node, hs::ids::CLSID_VaultNode)) {
        item->setVaultName(node->moGetName(AdminNode::ntTreeText));
        // A vault that is logged in names its user, as its expansion does:
        // an item made again (its server reloaded after a vault was created,
        // say) must not look logged out while the vault still is.
        if (VaultInfo *info = m_host.mpoGetVaultInfo(node)) {
            if (info->mpoGetSpMgr(0))
                mvShowVaultUser(item, node, *info);
            info->Release();
        }
    }
    // A node that already has an open view is mapped by the view's node.
    AdminNode *key = m_frame.docTemplate().mpoFindViewNode(node);
    mvMapItem(key ? key : node, item);
    if (node->mbHasChildren())
        mvAddPlaceholder(item);
    return item;
}

void PropertiesBar::mvMapItem(AdminNode *key, QTreeWidgetItem *item)
{
    // A key names one item; an item may be found by several keys (its node
    // and the node of its open view). The map holds one reference on each
    // key, so no key outlives its node: a view node let go by the shell
    // (its window already open, or the window closed) is still a node when
    // a later view compares itself with the keys.
    const auto found = m_itemMap.find(key);
    if (found != m_itemMap.end()) {
        m_itemKeys.remove(found.value(), key);
        found.value() = item;
    } else {
        key->mlAddRef();
        m_itemMap.insert(key, item);
    }
    m_itemKeys.insert(item, key);
}

QList<AdminNode *> PropertiesBar::moUnmapItem(QTreeWidgetItem *item)
{
    const QList<AdminNode *> keys = m_itemKeys.values(item);
    QList<AdminNode *> released;
    for (AdminNode *key : keys) {
        // The reverse map is kept with the forward one.
        HS_ASSERT(m_itemMap.value(key, nullptr) == item, continue);
        m_itemMap.remove(key);
        released.append(key);
    }
    m_itemKeys.remove(item);
    return released;
}

void PropertiesBar::mvShowVaultUser(QTreeWidgetItem *item, AdminNode *node, const VaultInfo &info)
{
    item->setText(0,
                  node->moGetName(AdminNode::ntTreeText) + QStringLiteral(" (") + info.m_userName + QLatin1Char(')'));
}

void PropertiesBar::mvAddPlaceholder(QTreeWidgetItem *item) { item->addChild(new QTreeWidgetItem); }

bool PropertiesBar::mbChildrenLoaded(QTreeWidgetItem *item) const
{
    return item->childCount() > 0 && TreeCtrl2::mpoGetItemNode(item->child(0));
}

void PropertiesBar::mvDeleteChildren(QTreeWidgetItem *item)
{
    // The children leave the tree in one step: deleting them one by one
    // while they are in it searches the sibling list for each, which grows
    // with the square of their count.
    const QList<QTreeWidgetItem *> children = item->takeChildren();
    for (auto it = children.crbegin(); it != children.crend(); ++it)
        mvDeleteItem(*it);
}

void PropertiesBar::mvDeleteItem(QTreeWidgetItem *item)
{
    if (!item)
        return;
    mvDeleteChildren(item);
    m_refreshQueue.removeAll(item);
    if (item == m_dropHighlight)
        m_dropHighlight = nullptr;
    const QList<AdminNode *> keys = moUnmapItem(item);
    // The node outlives its item: it is released once the item has left the
    // tree, as releasing it may reach back into the pane; so are the map's
    // references on the item's keys.
    NodeTreeItem *nodeItem = TreeCtrl2::nodeItem(item);
    AdminNode *node = nodeItem ? nodeItem->takeNode() : nullptr;
    if (node) {
        if (!nodeItem->vaultName().isEmpty())
            m_syncWatch.remove(nodeItem->vaultName().toLower());
        // A watched users-and-groups node leaves the watch list with its item.
        for (auto it = m_syncWatch.begin(); it != m_syncWatch.end();) {
            if (it.value() == node)
                it = m_syncWatch.erase(it);
            else
                ++it;
        }
    }
    delete item;
    for (AdminNode *key : keys)
        key->mlRelease();
    if (node)
        node->mlRelease();
}

void PropertiesBar::mvRemoveItem(QTreeWidgetItem *item)
{
    if (!item)
        return;
    if (AdminNode *node = TreeCtrl2::mpoGetItemNode(item))
        mvForgetRecent(node, item);
    mvDeleteItem(item);
}

QTreeWidgetItem *PropertiesBar::mpFindItem(AdminNode *node) const
{
    return node ? m_itemMap.value(node, nullptr) : nullptr;
}

QTreeWidgetItem *PropertiesBar::mpFindItemOfView(AdminNode *view) const
{
    if (!view)
        return nullptr;
    for (auto it = m_itemMap.cbegin(); it != m_itemMap.cend(); ++it) {
        if (it.key() && view->mbIsSameNode(it.key()))
            return it.value();
    }
    return nullptr;
}

void PropertiesBar::mvForgetNode(AdminNode *node)
{
    const auto found = m_itemMap.find(node);
    if (found == m_itemMap.end())
        return;
    m_itemKeys.remove(found.value(), node);
    m_itemMap.erase(found);
    node->mlRelease();
}

bool PropertiesBar::mbHasItem(QTreeWidgetItem *item) const { return item && m_itemKeys.contains(item); }

void PropertiesBar::mvSetItemExpanded(QTreeWidgetItem *item, bool expanded)
{
    ++m_expandGuard;
    item->setExpanded(expanded);
    --m_expandGuard;
}

// ---- expansion --------------------------------------------------------------

void PropertiesBar::mvExpandItem(QTreeWidgetItem *item)
{
    if (!item)
        return;
    mvSetItemExpanded(item, true);
    mvOnExpanding(item, true);
}

void PropertiesBar::mvOnExpanding(QTreeWidgetItem *item, bool expand)
{
    m_fillCancelled = false;
    AdminNode *node = TreeCtrl2::mpoGetItemNode(item);
    // Only items with a node have children to show; a placeholder has none.
    HS_ASSERT(node, return );
    mvDeleteChildren(item);
    if (!expand) {
        if (node->mbHasChildren())
            mvAddPlaceholder(item);
        return;
    }
    if (!mbCheckAccess(item, node, nullptr))
        return;
    mvLoadChildren(item, node);
    if (item->childCount() == 0 && isClass(node, hs::ids::CLSID_VaultNode)) {
        bool loggedIn = false;
        if (VaultInfo *info = m_host.mpoGetVaultInfo(node)) {
            loggedIn = info->mpoGetSpMgr(0) != nullptr;
            info->Release();
        }
        if (loggedIn) {
            // A vault whose first login failed (its archive server did not
            // answer) is logged in from the login dialog that comes back
            // after the list was taken: that login lists the vault's nodes now.
            mvLoadChildren(item, node);
        } else if (node->mbHasChildren()) {
            // No login (refused, failed or cancelled): the item keeps its
            // expand arrow, collapsed, so that expanding it again tries the
            // login again once the archive server answers.
            mvAddPlaceholder(item);
            mvSetItemExpanded(item, false);
        }
    }
}

bool PropertiesBar::mvLoadChildren(QTreeWidgetItem *item, AdminNode *node)
{
    QList<AdminNode *> children;
    node->mvGetChildren(children);
    if (isClass(node, hs::ids::CLSID_VaultNode)) {
        item->setIcon(0, node->mhGetIcon(AdminNode::itTree));
        if (m_host.mbLoginVault(node, QString(), QString())) {
            if (VaultInfo *info = m_host.mpoGetVaultInfo(node)) {
                item->setText(0,
                              node->moGetName(AdminNode::ntTreeText) + QStringLiteral(" (") + info->m_userName
                                  + QLatin1Char(')'));
                info->Release();
            }
        }
    }
    const bool keepOrder = isClass(node, hs::ids::CLSID_RootNode) || isClass(node, hs::ids::CLSID_TaskRootNode);
    QString vaultName;
    const bool underVault = !moGetItemVault(item).isEmpty();
    if (underVault)
        vaultName = moGetItemVault(item);
    // The children are sorted by their text (case ignored, equal texts in
    // the order listed) up to the first archived workflow, which comes with
    // every later child in the order listed; the root and the task root keep
    // the order listed. The items are made first and go into the tree in one
    // insertion, so a node of many children expands in n log n.
    // A long fill shows its progress and can be cancelled between chunks;
    // the items go into the tree only when every one is made.
    std::vector<std::pair<QString, QTreeWidgetItem *>> made; // text, item
    made.reserve(std::size_t(children.size()));
    bool afterLast = keepOrder;
    std::size_t sortedCount = 0;
    FillProgress progress(this, item->text(0), int(children.size()));
    m_fillingItem = item;
    bool cancelled = false;
    qsizetype next = 0;
    for (; next < children.size(); ++next) {
        if (next > 0 && next % FillProgress::kChunk == 0 && !progress.mbStep(int(next))) {
            cancelled = true;
            break;
        }
        AdminNode *child = children[next];
        // Modules list nodes, never null pointers.
        HS_ASSERT(child, continue);
        if (isClass(child, hs::ids::CLSID_ArchivedWorkflowNode))
            afterLast = true;
        QTreeWidgetItem *childItem = mpoMakeItem(child); // the list's reference passes to the item
        made.emplace_back(childItem->text(0), childItem);
        if (!afterLast)
            sortedCount = made.size();
        if (underVault && isClass(child, hs::ids::CLSID_GroupsAndUsersNode)) {
            auto *users = queryShellInterface<IGroupsAndUsersNode>(child, hs::ids::IID_IGroupsAndUsersNode);
            if (users && users->mbIsSyncWatched())
                m_syncWatch.insert(vaultName.toLower(), child);
        }
    }
    m_fillingItem = nullptr;
    if (cancelled) {
        // Nothing of the fill stays: the made items go with their nodes, the
        // children not reached give back the list's reference, and the item
        // is left collapsed with its placeholder, so that a later expansion
        // lists again.
        for (const auto &entry : made)
            mvDeleteItem(entry.second);
        for (qsizetype i = next; i < children.size(); ++i) {
            if (children[i])
                children[i]->mlRelease();
        }
        mvAddPlaceholder(item);
        mvSetItemExpanded(item, false);
        m_fillCancelled = true;
        return false;
    }
    if (auto *users = queryShellInterface<IAdminNodeUsers>(node, hs::ids::IID_IAdminNodeUsers))
        users->mbListedOnce() = true;
    std::stable_sort(made.begin(), made.begin() + std::ptrdiff_t(sortedCount),
                     [](const auto &a, const auto &b) { return hs::compareNoCase(a.first, b.first) < 0; });
    QList<QTreeWidgetItem *> items;
    items.reserve(qsizetype(made.size()));
    for (const auto &entry : made)
        items.append(entry.second);
    item->insertChildren(item->childCount(), items);
    return true;
}

// ---- rights -----------------------------------------------------------------

void PropertiesBar::mvShowPermissionDenied()
{
    alertpane::prompter().messageBox(AdminNode::moNoPermissionText(), MB_OK | MB_ICONEXCLAMATION, QString(), this);
}

bool PropertiesBar::mbCheckAccess(QTreeWidgetItem *item, AdminNode *node, VaultInfo *vault)
{
    AdminNode *vaultNode = nullptr;
    if (moGetItemVault(item, &vaultNode).isEmpty() && !vault)
        return true;
    RefPtr<VaultInfo> context(vault);
    if (!context && vaultNode) {
        VaultInfo *info = m_host.mpoGetVaultInfo(vaultNode);
        context = info;
        if (info)
            info->Release(); // the holder keeps the one reference
    }
    if (!context)
        return true;
    const std::uint32_t now = hs::getTickCount();
    const std::uint32_t last = context->m_loginTime;
    const bool stale = now < last || hs::tickElapsed(last, now) > g_rightsPeriodMs;
    if (stale && context->mpoGetSpMgr(0)) {
        const RightsReader &reader = rightsReader();
        const HRESULT hr = reader ? reader(*context) : readRightsFromDatabase(*context);
        if (FAILED(hr)) {
            alertpane::prompter().messageBox(
                TSS_internal(89, QStringLiteral("TS"), QStringLiteral("Peoplex"),
                             QStringLiteral("Error reading permissions from the database."))
                    + QLatin1Char('\n') + ErrCode(hr).moGetText(),
                MB_OK | MB_ICONERROR, QString(), this);
            return false;
        }
        context->m_loginTime = hs::getTickCount();
    }
    if (!node || !node->mbIsDenied(*context))
        return true;
    mvShowPermissionDenied();
    return false;
}

// ---- activation -------------------------------------------------------------

bool PropertiesBar::mbActivateNode(QTreeWidgetItem *item, AdminNode *node)
{
    if (!node)
        return false;
    if (adminNodeHasFlag(node->mdwGetFlags(), AdminNode::flOpensView)) {
        AdminNode *viewNode = node->mpoGetViewNode();
        if (!viewNode)
            return false;
        if (item)
            mvMapItem(viewNode, item);
        m_frame.docTemplate().mhActivateNodeView(viewNode);
        // A window open already was brought up and keeps its own node: the
        // item is found by that one, and the new view node, unused, is not
        // kept (each double click would keep another).
        if (item && mbHasItem(item) && viewNode != TreeCtrl2::mpoGetItemNode(item)) {
            AdminNode *shown = m_frame.docTemplate().mpoFindViewNode(viewNode);
            if (shown && shown != viewNode) {
                mvForgetNode(viewNode);
                if (!m_itemMap.contains(shown))
                    mvMapItem(shown, item);
            }
        }
        viewNode->mlRelease();
    } else {
        if (!node->mbIsStdCmdEnabled(AdminNode::scOpen))
            return false;
        mvApplyCmdResult(node->meOnStdCmd(AdminNode::scOpen, this), item, node);
    }
    mvRecordRecent(node, item, false);
    return true;
}

void PropertiesBar::mvOnDoubleClick(QTreeWidgetItem *item)
{
    if (!item || item != m_tree->currentItem())
        return;
    AdminNode *node = TreeCtrl2::mpoGetItemNode(item);
    if (!node || node->mbHasChildren())
        return;
    if (mbCheckAccess(item, node, nullptr))
        mbActivateNode(item, node);
}

// ---- refresh ----------------------------------------------------------------

void PropertiesBar::mvRefreshItem(QTreeWidgetItem *item, AdminNode *node)
{
    if (!item || !node)
        return;
    // The children are the item's own node's. A view's command result (its
    // Save, say) arrives with the view's node, mapped to the item that
    // opened it, which has no children of its own: asked, it would take the
    // item's children, placeholder included, away for good.
    if (AdminNode *own = TreeCtrl2::mpoGetItemNode(item))
        node = own;
    item->setIcon(0, node->mhGetIcon(AdminNode::itTree));
    const bool hasChildren = node->mbHasChildren();
    if (mbChildrenLoaded(item)) {
        // The branches the user had open below the item, and the current
        // item, are opened and chosen again once the children are read anew
        // (an import reloads the vault's branch).
        QList<QStringList> opened;
        QStringList currentPath;
        const std::function<void(QTreeWidgetItem *, const QStringList &)> remember = [&](QTreeWidgetItem *parent,
                                                                                         const QStringList &path) {
            for (int i = 0; i < parent->childCount(); ++i) {
                QTreeWidgetItem *child = parent->child(i);
                const QStringList childPath = path + QStringList {child->text(0)};
                if (child == m_tree->currentItem())
                    currentPath = childPath;
                if (child->isExpanded() && mbChildrenLoaded(child)) {
                    opened.append(childPath);
                    remember(child, childPath);
                }
            }
        };
        remember(item, {});
        mvSetItemExpanded(item, false);
        mvDeleteChildren(item);
        if (hasChildren) {
            mvAddPlaceholder(item);
            mvExpandItem(item);
        }
        const auto find = [item](const QStringList &path) {
            QTreeWidgetItem *at = item;
            for (const QString &text : path) {
                QTreeWidgetItem *next = nullptr;
                for (int i = 0; at && !next && i < at->childCount(); ++i) {
                    if (at->child(i)->text(0) == text)
                        next = at->child(i);
                }
                at = next;
            }
            return at;
        };
        for (const QStringList &path : std::as_const(opened)) {
            if (QTreeWidgetItem *again = find(path); again && !again->isExpanded())
                mvExpandItem(again);
        }
        if (QTreeWidgetItem *current = currentPath.isEmpty() ? nullptr : find(currentPath))
            m_tree->setCurrentItem(current);
    } else if ((item->childCount() > 0) == hasChildren) {
        auto *users = queryShellInterface<IAdminNodeUsers>(node, hs::ids::IID_IAdminNodeUsers);
        if (users && users->mbReloadRequested() && hasChildren) {
            if (item->childCount() == 0)
                mvAddPlaceholder(item);
            mvSetItemExpanded(item, true);
            if (users->mbListedOnce())
                mvOnExpanding(item, true);
        }
    } else if (hasChildren) {
        mvAddPlaceholder(item);
        mvExpandItem(item);
    } else {
        mvDeleteChildren(item);
    }
    m_tree->viewport()->update();
}

void PropertiesBar::mvQueueRefresh(QTreeWidgetItem *item)
{
    if (!item)
        return;
    m_refreshQueue.append(item);
    QCoreApplication::postEvent(this, new WndMsgEvent(hs::msg::WM_COMMAND, kCmdDeferredRefresh, 0));
}

void PropertiesBar::mvRunDeferredRefresh()
{
    if (mbFilling()) {
        // A refresh may delete the item being filled: it runs after the fill.
        QTimer::singleShot(kFillRetryMs, this, [this] {
            QCoreApplication::postEvent(this, new WndMsgEvent(hs::msg::WM_COMMAND, kCmdDeferredRefresh, 0));
        });
        return;
    }
    m_syncTimer->start(g_syncTimerMs);
    // Refreshing may delete queued items: each deletion drops its entries.
    while (!m_refreshQueue.isEmpty()) {
        QTreeWidgetItem *item = m_refreshQueue.takeFirst();
        AdminNode *node = TreeCtrl2::mpoGetItemNode(item);
        // Only node items are queued, and a deleted item leaves the queue.
        HS_ASSERT(node, continue);
        mvRefreshItem(item, node);
    }
}

// ---- vaults and servers -----------------------------------------------------

QString PropertiesBar::moGetItemVault(QTreeWidgetItem *item, AdminNode **vaultNode, QTreeWidgetItem **vaultItem) const
{
    if (vaultNode)
        *vaultNode = nullptr;
    if (vaultItem)
        *vaultItem = nullptr;
    QList<QTreeWidgetItem *> chain;
    for (QTreeWidgetItem *i = item; i; i = i->parent())
        chain.prepend(i);
    if (chain.size() < 3)
        return QString();
    QTreeWidgetItem *candidate = chain[2];
    AdminNode *node = TreeCtrl2::mpoGetItemNode(candidate);
    if (!isClass(node, hs::ids::CLSID_VaultNode))
        return QString();
    if (vaultNode)
        *vaultNode = node;
    if (vaultItem)
        *vaultItem = candidate;
    return node->moGetName(AdminNode::ntTreeText);
}

AdminNode *PropertiesBar::mpoGetRootNode(QTreeWidgetItem **item) const
{
    QTreeWidgetItem *first = m_tree->topLevelItem(0);
    if (item)
        *item = first;
    AdminNode *node = TreeCtrl2::mpoGetItemNode(first);
    if (node)
        node->mlAddRef();
    return node;
}

int PropertiesBar::miCountVaults() const
{
    // The vaults are the loaded vault items below the archive servers, which
    // are the children of the root item.
    int count = 0;
    QTreeWidgetItem *root = m_tree->topLevelItem(0);
    for (int s = 0; root && s < root->childCount(); ++s) {
        QTreeWidgetItem *server = root->child(s);
        for (int v = 0; v < server->childCount(); ++v)
            if (isClass(TreeCtrl2::mpoGetItemNode(server->child(v)), hs::ids::CLSID_VaultNode))
                ++count;
    }
    return count;
}

void PropertiesBar::mvWatchDirectorySync(const QString &vaultName, AdminNode *node)
{
    if (vaultName.isEmpty())
        return;
    const QString key = vaultName.toLower();
    if (node) {
        if (isClass(node, hs::ids::CLSID_GroupsAndUsersNode))
            m_syncWatch.insert(key, node);
    } else {
        m_syncWatch.remove(key);
    }
    m_syncTimer->start(g_syncTimerMs);
}

void PropertiesBar::mvOnSyncTimer()
{
    const QList<AdminNode *> nodes = m_syncWatch.values();
    for (AdminNode *node : nodes) {
        auto *users = queryShellInterface<IGroupsAndUsersNode>(node, hs::ids::IID_IGroupsAndUsersNode);
        if (!users || !users->mbIsSyncWatched())
            continue;
        users->mvSetSyncState(users->mbIsSyncInProgress() ? 1 : 0);
        if (QTreeWidgetItem *item = mpFindItem(node))
            mvApplyCmdResult(AdminNode::cmcStateIconChanged, item, node);
    }
}

AdminNode *PropertiesBar::mpoShowVault(const QString &vaultName, const QString &userName, const QString &password)
{
    if (QTreeWidgetItem *first = m_tree->topLevelItem(0))
        if (!first->isExpanded())
            mvExpandItem(first);
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = m_tree->topLevelItem(i);
        // The root's children are the servers; their loaded children the vaults.
        QList<QTreeWidgetItem *> candidates;
        for (int s = 0; s < top->childCount(); ++s) {
            QTreeWidgetItem *server = top->child(s);
            candidates.append(server);
            for (int v = 0; v < server->childCount(); ++v)
                candidates.append(server->child(v));
        }
        for (QTreeWidgetItem *item : std::as_const(candidates)) {
            AdminNode *node = TreeCtrl2::mpoGetItemNode(item);
            if (!isClass(node, hs::ids::CLSID_VaultNode)
                || !hs::equalsNoCase(node->moGetName(AdminNode::ntTreeText), vaultName))
                continue;
            if (m_host.mbLoginVault(node, userName, password)) {
                mvExpandItem(item);
                m_tree->scrollToItem(item);
            }
            return node;
        }
    }
    return nullptr;
}

void PropertiesBar::mvAddServer()
{
    QTreeWidgetItem *rootItem = nullptr;
    AdminNode *root = mpoGetRootNode(&rootItem);
    if (!root)
        return;
    if (m_host.mbAddServer(root))
        mvRefreshItem(rootItem, root);
    root->mlRelease();
}

// ---- drag and drop ----------------------------------------------------------

QMimeData *PropertiesBar::mpoBeginDrag(QTreeWidgetItem *item)
{
    AdminNode *node = TreeCtrl2::mpoGetItemNode(item);
    if (!node)
        return nullptr;
    // The root, servers and vaults are dragged with nothing to drop; any
    // other node carries its vault's name as the source id.
    if (isClass(node, hs::ids::CLSID_RootNode) || isClass(node, hs::ids::CLSID_ServerNode)
        || isClass(node, hs::ids::CLSID_VaultNode))
        return new AdminDragObject(node, QString(), true);
    const QString vaultName = moGetItemVault(item);
    if (!mbCheckAccess(item, node, nullptr))
        return nullptr;
    return new AdminDragObject(node, vaultName, false);
}

QString PropertiesBar::moVaultNameAt(const QPoint &point)
{
    QTreeWidgetItem *item = m_tree->itemAt(point);
    if (item != m_dropHighlight) {
        mvClearDropHighlight();
        if (mbHasItem(item)) {
            item->setBackground(0, m_tree->palette().brush(QPalette::Highlight));
            item->setForeground(0, m_tree->palette().brush(QPalette::HighlightedText));
            m_dropHighlight = item;
        }
    }
    return item ? moGetItemVault(item) : QString();
}

void PropertiesBar::mvClearDropHighlight()
{
    if (m_dropHighlight && mbHasItem(m_dropHighlight)) {
        m_dropHighlight->setData(0, Qt::BackgroundRole, QVariant());
        m_dropHighlight->setData(0, Qt::ForegroundRole, QVariant());
    }
    m_dropHighlight = nullptr;
}

bool PropertiesBar::mbOnDrop(ObjectFileImp &file, const QPoint &point)
{
    QTreeWidgetItem *item = m_tree->itemAt(point);
    if (!item)
        return false;
    AdminNode *vaultNode = nullptr;
    QTreeWidgetItem *vaultItem = nullptr;
    if (moGetItemVault(item, &vaultNode, &vaultItem).isEmpty() || !vaultNode)
        return false;
    if (SUCCEEDED(m_host.mhImportDropped(vaultNode, file)))
        mvRefreshItem(vaultItem, vaultNode);
    return true;
}

// ---- recently used ----------------------------------------------------------

RefPtr<MruItem> PropertiesBar::mpoMakeRecentItem(AdminNode *node, QTreeWidgetItem *item, bool withItemNode) const
{
    if (!node)
        return RefPtr<MruItem>();
    QList<AdminNode *> path {node};
    if (withItemNode) {
        AdminNode *own = TreeCtrl2::mpoGetItemNode(item);
        if (!own)
            return RefPtr<MruItem>();
        path.prepend(own);
    }
    for (QTreeWidgetItem *up = item ? item->parent() : nullptr; up; up = up->parent()) {
        AdminNode *above = TreeCtrl2::mpoGetItemNode(up);
        if (!above)
            return RefPtr<MruItem>();
        path.prepend(above);
    }
    return MruItem::spoFromNodePath(path);
}

void PropertiesBar::mvRecordRecent(AdminNode *node, QTreeWidgetItem *item, bool withItemNode)
{
    if (const RefPtr<MruItem> recent = mpoMakeRecentItem(node, item, withItemNode))
        m_frame.recentItems().mvAddRecentItem(recent);
    m_host.mvRecordRecent(node, item && item->parent() ? TreeCtrl2::mpoGetItemNode(item->parent()) : nullptr);
}

void PropertiesBar::mvForgetRecent(AdminNode *node, QTreeWidgetItem *item)
{
    if (const RefPtr<MruItem> recent = mpoMakeRecentItem(node, item, false))
        m_frame.recentItems().mvRemoveRecentItem(*recent);
    m_host.mvForgetRecent(node);
}

int PropertiesBar::meOpenRecentPath(const MruItem &recent)
{
    QTreeWidgetItem *current = nullptr;
    AdminNode *root = mpoGetRootNode(&current);
    if (!root)
        return 2;
    const GUID rootClass = root->moGetClassID();
    root->mlRelease();
    LstPos pos = recent.m_path.GetHeadPosition();
    if (!pos || recent.m_path.GetNext(pos)->m_classId != rootClass)
        return 2;
    while (pos) {
        const MruItem::TreeNodeID *step = recent.m_path.GetNext(pos);
        AdminNode *node = TreeCtrl2::mpoGetItemNode(current);
        if (!current->isExpanded() || !mbChildrenLoaded(current)) {
            mvExpandItem(current);
            // A fill the user cancelled stops the walk; the node is not missing.
            if (m_fillCancelled)
                return 1;
            if (!mbChildrenLoaded(current)) {
                // A vault that did not open (a cancelled login) keeps the item.
                if (isClass(node, hs::ids::CLSID_VaultNode) && current->parent()) {
                    mvSetItemExpanded(current->parent(), false);
                    return 1;
                }
                return 2;
            }
        }
        QTreeWidgetItem *next = nullptr;
        for (int i = 0; i < current->childCount() && !next; ++i) {
            AdminNode *child = TreeCtrl2::mpoGetItemNode(current->child(i));
            if (!child || child->moGetClassID() != step->m_classId)
                continue;
            const bool match = step->m_key.isEmpty()
                ? hs::equalsNoCase(child->moGetName(AdminNode::ntTreeText), step->m_treeText)
                : hs::equalsNoCase(child->moGetName(AdminNode::ntKey), step->m_key);
            if (match)
                next = current->child(i);
        }
        if (!next)
            return 2;
        current = next;
    }
    m_tree->scrollToItem(current);
    m_tree->setCurrentItem(current);
    mbActivateNode(current, TreeCtrl2::mpoGetItemNode(current));
    return 0;
}

// ---- refresh broadcast ------------------------------------------------------

void PropertiesBar::mvDeliverBroadcast(const BroadcastData &event)
{
    if (mbFilling()) {
        // A broadcast may delete the item being filled: it is delivered after the fill.
        QTimer::singleShot(kFillRetryMs, this, [this, event] { mvDeliverBroadcast(event); });
        return;
    }
    gvDeliverBroadcast(*this, event);
}

BroadcastItemTree::Item PropertiesBar::mpRootItem() { return m_tree->topLevelItem(0); }

QList<BroadcastItemTree::Item> PropertiesBar::moChildItems(Item item)
{
    QList<Item> children;
    auto *parent = static_cast<QTreeWidgetItem *>(const_cast<void *>(item));
    for (int i = 0; parent && i < parent->childCount(); ++i)
        children.append(parent->child(i));
    return children;
}

AdminNode *PropertiesBar::mpoItemNode(Item item)
{
    return item ? TreeCtrl2::mpoGetItemNode(static_cast<QTreeWidgetItem *>(const_cast<void *>(item))) : nullptr;
}

void PropertiesBar::mvApplyCmdResult(Item item, AdminNode *node, AdminNode::ContextMenuCmd result)
{
    mvApplyCmdResult(result, static_cast<QTreeWidgetItem *>(const_cast<void *>(item)), node);
}

bool PropertiesBar::mbVaultGuid(AdminNode *vaultNode, GUID &out)
{
    VaultInfo *info = m_host.mpoGetVaultInfo(vaultNode);
    if (!info)
        return false;
    out = info->m_vaultGuid;
    info->Release();
    return true;
}

int PropertiesBar::miClampWidth(int width, int frameClientWidth)
{
    CDPIHelper *dpi = CDPIHelper::get();
    const int margin = dpi->scaleX(50);
    const int upper = frameClientWidth - margin;
    if (upper > 0 && upper < width)
        width = upper;
    return std::max(width, margin);
}

// ---- events -----------------------------------------------------------------

bool PropertiesBar::event(QEvent *event)
{
    if (event->type() == WndMsgEvent::eventType()) {
        auto *msg = static_cast<WndMsgEvent *>(event);
        if (msg->message() == hs::msg::WM_COMMAND && msg->wParam() == kCmdDeferredRefresh) {
            mvRunDeferredRefresh();
            return true;
        }
        if (msg->message() == kMsgStateIcon) {
            auto *node = reinterpret_cast<AdminNode *>(msg->lParam());
            if (QTreeWidgetItem *item = mpFindItem(node))
                mvApplyCmdResult(AdminNode::cmcStateIconChanged, item, node);
            return true;
        }
    }
    return QWidget::event(event);
}

bool PropertiesBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tree && event->type() == QEvent::KeyPress) {
        // Enter opens the current node as a double click does.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            QTreeWidgetItem *item = m_tree->currentItem();
            AdminNode *node = TreeCtrl2::mpoGetItemNode(item);
            if (node && node->mbHasChildren())
                item->setExpanded(!item->isExpanded());
            else
                mvOnDoubleClick(item);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PropertiesBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
}

#include "moc_propertiesbar.cpp"
