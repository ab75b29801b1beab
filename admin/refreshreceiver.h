#pragma once
// The receiving side of the refresh broadcast: the signal from another
// program names a record under the user's "RefreshMsgs" key; the record
// names the vault and the object. Each record number is delivered once per
// process to the vault nodes of that vault and their loaded descendants
// (AdminNode::meOnBroadcast); whatever a node answers is applied to its tree
// item like a node command result.
//
// While a modal dialog runs the broadcasts are queued and delivered once it
// has closed, in arrival order.

#include "shared/adminbase/adminnode.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QDBusMessage;
class QTimer;
struct BroadcastData;

// The tree the broadcasts are delivered into. The tree pane implements it:
// items are its own handles, opaque here.
class BroadcastItemTree
{
public:
    using Item = const void *;

    virtual ~BroadcastItemTree() = default;
    // The tree's root item.
    virtual Item mpRootItem() = 0;
    // The child items of an item, in tree order. A collapsed item's
    // placeholder child may be listed: it has no node.
    virtual QList<Item> moChildItems(Item item) = 0;
    // The node of an item (no reference added); null for a placeholder.
    virtual AdminNode *mpoItemNode(Item item) = 0;
    // Applies a node's answer to its item like a node command result.
    virtual void mvApplyCmdResult(Item item, AdminNode *node, AdminNode::ContextMenuCmd result) = 0;
    // The vault GUID of a vault node's context; false when it has none. By
    // default the context the node holds.
    virtual bool mbVaultGuid(AdminNode *vaultNode, GUID &out);
};

// Finds the vault items of the event's vault below each top-level item (one
// per top-level item at most) and offers the event there.
void gvDeliverBroadcast(BroadcastItemTree &tree, const BroadcastData &event);
// Offers the event to the item's node; when the node passes it on (cmcNone),
// to the nodes of its loaded child items, depth first; any other answer is
// applied to the item and its children are not visited.
void gvBroadcastToItem(BroadcastItemTree &tree, BroadcastItemTree::Item item, AdminNode *node,
                       const BroadcastData &event);

class RefreshReceiver : public QObject
{
    Q_OBJECT

public:
    // Delivers into `tree` (not owned; must outlive the receiver).
    explicit RefreshReceiver(BroadcastItemTree *tree, QObject *parent = nullptr);
    ~RefreshReceiver() override;

    // Listens on the session bus (empty name) or on the named open bus
    // connection. False when the bus is not there.
    bool mbListen(const QString &busName = QString());

    // Whether broadcasts must wait (a modal dialog runs). By default: a
    // modal widget is active.
    void mvSetBlockedCheck(std::function<bool()> blocked);

    // Handles one refresh message with its two parameters: queued while
    // blocked, else examined and delivered. Always consumed.
    void mvOnRefreshMessage(std::uint64_t wParam, std::uint64_t lParam);

    // Broadcasts waiting for the modal dialog to close.
    int miQueuedCount() const { return int(m_queue.size()); }
    // Delivers what waits when nothing blocks any more.
    void mvDeliverQueued();

    // The process-wide set of delivered record numbers; for tests.
    static bool sbWasHandled(std::uint32_t n);
    static void svResetHandledNumbers();

private slots:
    // A signal of the bus. QtDBus connects signals to slots by name only.
    void onBusSignal(const QDBusMessage &message);

private:
    void examine(std::uint64_t wParam, std::uint64_t lParam);

    BroadcastItemTree *m_tree;
    QString m_busName;
    QString m_ownService;
    std::function<bool()> m_blocked;
    QList<QPair<std::uint64_t, std::uint64_t>> m_queue;
    QTimer *m_retry;
};
