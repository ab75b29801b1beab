#pragma once
// The tree pane of the administration program: the root node, the archive
// servers, their vaults and every node the modules add under a vault. Each
// tree item owns its node (one reference, see NodeTreeItem); children are
// loaded only when an item expands, the user's right to use a node is
// checked before it expands or opens, and a map from nodes to their items
// (with its reverse) lets command results and broadcasts find their item. Context menus and the one reaction to every
// node command result live here as well (nodemenus.cpp).

#include "admin/admindragdrop.h"
#include "admin/fonthelper.h"
#include "admin/recentitems.h"
#include "admin/refreshreceiver.h"

#include "shared/adminbase/adminnode.h"

#include <QMap>
#include <QMultiHash>
#include <QWidget>

#include <cstdint>
#include <functional>

class MainFrame;
class QAction;
class QMenu;
class QMimeData;
class QTimer;
class QTreeWidgetItem;
class ShellHost;
class TreeCtrl2;
class VaultInfo;
struct NavigationRecord;

class PropertiesBar : public QWidget, public fontHelperImpl, public BroadcastItemTree, public AdminDropTargetDestination
{
    Q_OBJECT
public:
    static constexpr int kIdDialog = 130;
    static constexpr int kIdTree = 1001;
    static constexpr std::uintptr_t kCmdDeferredRefresh = 101;
    static constexpr std::uint32_t kMsgStateIcon = 1025;
    static constexpr int kShellMenuFirstId = 10000;

    // Periods the rules fix; tests shorten them.
    static std::uint32_t rightsPeriodMs();
    static void setRightsPeriodMs(std::uint32_t ms); // 0 restores 300,000
    static int syncTimerMs();
    static void setSyncTimerMs(int ms); // 0 restores 10,000

    // Reads the logged-in user's system rights into the context again.
    using RightsReader = std::function<HRESULT(VaultInfo &)>;
    static void setRightsReader(RightsReader reader); // empty: the data layer
    // Shows a menu at a global point and answers the chosen action (null:
    // none). Tests answer without showing.
    using MenuRunner = std::function<QAction *(QMenu &, const QPoint &)>;
    void setMenuRunner(MenuRunner runner);

    PropertiesBar(MainFrame &frame, ShellHost &host, QWidget *parent = nullptr);
    ~PropertiesBar() override;

    // Inserts the root node and lists the archive servers' vaults.
    bool mbCreate();
    TreeCtrl2 *tree() const { return m_tree; }

    bool mbCheckAccess(QTreeWidgetItem *item, AdminNode *node, VaultInfo *vault);
    bool mbActivateNode(QTreeWidgetItem *item, AdminNode *node);
    void mvRefreshItem(QTreeWidgetItem *item, AdminNode *node);
    void mvExpandItem(QTreeWidgetItem *item);
    void mvDeleteItem(QTreeWidgetItem *item);
    void mvRemoveItem(QTreeWidgetItem *item);
    QTreeWidgetItem *mpFindItem(AdminNode *node) const;
    // The item of the tree node a view node shows (a view is no tree node
    // itself but says which node it is the same as); null when none.
    QTreeWidgetItem *mpFindItemOfView(AdminNode *view) const;
    // True while the item is in the tree (found by some node).
    bool mbHasItem(QTreeWidgetItem *item) const;
    // True while an expansion fills an item's children (its steps let events
    // through, see FillProgress).
    bool mbFilling() const { return m_fillingItem != nullptr; }
    // The vault above (or at) an item: its name (empty when none), node and item.
    QString moGetItemVault(QTreeWidgetItem *item, AdminNode **vaultNode = nullptr,
                           QTreeWidgetItem **vaultItem = nullptr) const;
    // The node of the first item, one reference; null when the tree is empty.
    AdminNode *mpoGetRootNode(QTreeWidgetItem **item = nullptr) const;
    int miCountVaults() const;
    void mvWatchDirectorySync(const QString &vaultName, AdminNode *node);
    AdminNode *mpoShowVault(const QString &vaultName, const QString &userName, const QString &password);
    void mvAddServer();
    void mvForgetNode(AdminNode *node);

    // Drag and drop. The vault name under a point (viewport coordinates) of
    // the tree, which also drop-highlights the item; the drop of export data
    // on a vault, imported into it (true whether or not the import
    // succeeded; false outside a vault).
    QString moVaultNameAt(const QPoint &point);
    QString moGetDropId(const QPoint &point) override { return moVaultNameAt(point); }
    bool mbOnDrop(ObjectFileImp &file, const QPoint &point) override;
    void mvClearDropHighlight() override;
    QTreeWidgetItem *mpoDropHighlight() const { return m_dropHighlight; }
    // The drag data of an item's node (its source id the item's vault);
    // null when no drag may start.
    QMimeData *mpoBeginDrag(QTreeWidgetItem *item);
    // The drop target on the tree's viewport.
    AdminDropTarget &dropTarget() { return m_dropTarget; }

    // Menus and command results.
    void mvOnRightClick(const QPoint &viewportPoint);
    AdminNode::ContextMenuCmd meShowShellMenu(AdminNode *node, const QPoint &screenPoint, AdminNode **created);
    void mvApplyCmdResult(AdminNode::ContextMenuCmd result, QTreeWidgetItem *item, AdminNode *node);
    bool mbOpenNavigationTarget(NavigationRecord &record);
    // Refreshes every queued item (command 101).
    void mvRunDeferredRefresh();
    int miQueuedRefreshes() const { return int(m_refreshQueue.size()); }
    // One tick of the directory-sync watch.
    void mvOnSyncTimer();
    QTimer *syncTimer() const { return m_syncTimer; }

    // Recently used nodes. The item of a node: its path of node identities
    // from the root down, through the item's ancestors (and the item's own
    // node first when `withItemNode`); null when a node on the way is missing.
    RefPtr<MruItem> mpoMakeRecentItem(AdminNode *node, QTreeWidgetItem *item, bool withItemNode) const;
    void mvRecordRecent(AdminNode *node, QTreeWidgetItem *item, bool withItemNode);
    void mvForgetRecent(AdminNode *node, QTreeWidgetItem *item);
    // Walks a node item's path from the root, expanding on the way, and
    // activates its node: 0 opened, 1 stopped (a vault did not open), 2 not found.
    int meOpenRecentPath(const MruItem &item);

    // The refresh broadcast: the tree as the receiver walks it.
    void mvDeliverBroadcast(const BroadcastData &event);
    Item mpRootItem() override;
    QList<Item> moChildItems(Item item) override;
    AdminNode *mpoItemNode(Item item) override;
    void mvApplyCmdResult(Item item, AdminNode *node, AdminNode::ContextMenuCmd result) override;
    bool mbVaultGuid(AdminNode *vaultNode, GUID &out) override;

    // Width limits of the docked pane for a frame client width.
    static int miClampWidth(int width, int frameClientWidth);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTreeWidgetItem *mpoInsertItem(QTreeWidgetItem *parent, AdminNode *node, int index);
    // A new item of a node (taking one reference), mapped, with its
    // placeholder, not yet in the tree.
    QTreeWidgetItem *mpoMakeItem(AdminNode *node);
    void mvMapItem(AdminNode *key, QTreeWidgetItem *item);
    // Takes the item's keys out of the maps; the map's references on them,
    // which the caller gives back.
    QList<AdminNode *> moUnmapItem(QTreeWidgetItem *item);
    void mvAddPlaceholder(QTreeWidgetItem *item);
    // A vault item reads "Name (user)" while its vault has a logged-in user.
    void mvShowVaultUser(QTreeWidgetItem *item, AdminNode *node, const VaultInfo &info);
    bool mbChildrenLoaded(QTreeWidgetItem *item) const;
    void mvDeleteChildren(QTreeWidgetItem *item);
    void mvOnExpanding(QTreeWidgetItem *item, bool expand);
    // Lists a node's children under its item; false when the user cancelled
    // the fill (the item is then collapsed with its placeholder).
    bool mvLoadChildren(QTreeWidgetItem *item, AdminNode *node);
    void mvSetItemExpanded(QTreeWidgetItem *item, bool expanded);
    void mvOnDoubleClick(QTreeWidgetItem *item);
    void mvQueueRefresh(QTreeWidgetItem *item);
    void mvShowPermissionDenied();
    void mvRecordCreated(QTreeWidgetItem *clicked, AdminNode *record);
    QTreeWidgetItem *mpoFindChildLike(QTreeWidgetItem *parent, AdminNode *like) const;

    MainFrame &m_frame;
    ShellHost &m_host;
    TreeCtrl2 *m_tree = nullptr;
    QMap<AdminNode *, QTreeWidgetItem *> m_itemMap; // one reference on each key
    QMultiHash<QTreeWidgetItem *, AdminNode *> m_itemKeys; // the reverse of m_itemMap
    QList<QTreeWidgetItem *> m_refreshQueue;
    QMap<QString, AdminNode *> m_syncWatch; // lower-case vault name -> node (no reference: its item holds one)
    QTimer *m_syncTimer = nullptr;
    MenuRunner m_menuRunner;
    int m_expandGuard = 0; // expansions made by the pane itself
    QTreeWidgetItem *m_fillingItem = nullptr; // the item whose children are being made
    bool m_fillCancelled = false; // the user cancelled the last expansion's fill
    static constexpr int kFillRetryMs = 100; // a refresh waits this long for a running fill
    AdminDropTarget m_dropTarget;
    QTreeWidgetItem *m_dropHighlight = nullptr; // the item drawn as the drop place
};
