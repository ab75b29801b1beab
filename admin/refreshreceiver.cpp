/*
 * Turns refresh signals from the bus into events for the nodes of the administration tree. A
 * signal passes its shape and sender checks, then waits in a queue while a modal dialog blocks, or
 * goes straight to examine, which reads the registry record it names and builds the event.
 * Delivery then looks two levels below the root for nodes of the matching vault and walks down
 * from there. The set of handled record numbers is shared by the whole process and guarded by a
 * mutex, while the queue and its timer belong to one receiver.
 */
#include "admin/refreshreceiver.h"

#include "shared/adminbase/broadcastdata.h"
#include "shared/adminbase/shellids.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"
#include "shared/ui/refreshmsg.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMutex>
#include <QSet>
#include <QTimer>
#include <QWidget>

namespace {

// While a modal dialog runs, the queue is looked at this often.
constexpr int kQueueRetryMs = 200;

QMutex g_handledLock;
QSet<std::uint32_t> &handledNumbers()
{
    // Built on first use, so it does not depend on the initialisation order of other globals;
    // callers hold g_handledLock while they use the reference.
    static QSet<std::uint32_t> numbers;
    return numbers;
}

// Adds the number; false when it was already there.
bool markHandled(std::uint32_t n)
{
    // One lock spans both the test and the insert, so two receivers cannot both claim the same
    // number.
    QMutexLocker guard(&g_handledLock);
    QSet<std::uint32_t> &set = handledNumbers();
    if (set.contains(n))
        return false;
    set.insert(n);
    return true;
}

} // namespace

bool BroadcastItemTree::mbVaultGuid(AdminNode *vaultNode, GUID &out)
{
    const VaultInfo *vault = vaultNode ? vaultNode->mpoVaultInfo() : nullptr;
    if (!vault)
        return false;
    out = vault->m_vaultGuid;
    return true;
}

void gvBroadcastToItem(BroadcastItemTree &tree, BroadcastItemTree::Item item, AdminNode *node,
                       const BroadcastData &event)
{
    const AdminNode::ContextMenuCmd result = node->meOnBroadcast(event);
    if (result != AdminNode::cmcNone) {
        tree.mvApplyCmdResult(item, node, result);
        return;
    }
    // Children that were never loaded have no node and are not visited.
    const QList<BroadcastItemTree::Item> children = tree.moChildItems(item);
    for (BroadcastItemTree::Item child : children) {
        if (AdminNode *childNode = tree.mpoItemNode(child))
            gvBroadcastToItem(tree, child, childNode, event);
    }
}

void gvDeliverBroadcast(BroadcastItemTree &tree, const BroadcastData &event)
{
    const QList<BroadcastItemTree::Item> topItems = tree.moChildItems(tree.mpRootItem());
    for (BroadcastItemTree::Item top : topItems) {
        const QList<BroadcastItemTree::Item> items = tree.moChildItems(top);
        for (BroadcastItemTree::Item item : items) {
            AdminNode *node = tree.mpoItemNode(item);
            if (!node || node->moGetClassID() != hs::ids::CLSID_VaultNode)
                continue;
            GUID vaultGuid;
            if (!tree.mbVaultGuid(node, vaultGuid) || vaultGuid != event.vaultId)
                continue;
            gvBroadcastToItem(tree, item, node, event);
            break; // one vault item per top-level item
        }
    }
}

RefreshReceiver::RefreshReceiver(BroadcastItemTree *tree, QObject *parent)
    : QObject(parent)
    , m_tree(tree)
    , m_blocked([] { return QApplication::activeModalWidget() != nullptr; })
    , m_retry(new QTimer(this))
{
    m_retry->setInterval(kQueueRetryMs);
    connect(m_retry, &QTimer::timeout, this, &RefreshReceiver::mvDeliverQueued);
}

RefreshReceiver::~RefreshReceiver()
{
    // The service name is set only after mbListen succeeded, so an empty one means there is no
    // connection to undo.
    if (!m_ownService.isEmpty()) {
        QDBusConnection bus = m_busName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(m_busName);
        bus.disconnect(QString(), QLatin1String(hs::refresh::kRefreshBusPath),
                       QLatin1String(hs::refresh::kRefreshBusInterface), QLatin1String(hs::refresh::kRefreshBusMember),
                       this, SLOT(onBusSignal(QDBusMessage)));
    }
}

bool RefreshReceiver::mbListen(const QString &busName)
{
    QDBusConnection bus = busName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(busName);
    // A name that belongs to no open connection yields a disconnected object and ends here.
    if (!bus.isConnected())
        return false;
    // QtDBus delivers bus signals only to slots named by their signature.
    if (!bus.connect(QString(), QLatin1String(hs::refresh::kRefreshBusPath),
                     QLatin1String(hs::refresh::kRefreshBusInterface), QLatin1String(hs::refresh::kRefreshBusMember),
                     this, SLOT(onBusSignal(QDBusMessage))))
        return false;
    m_busName = busName;
    m_ownService = bus.baseService();
    return true;
}

// An empty function means nothing ever blocks, because it is tested before each call.
void RefreshReceiver::mvSetBlockedCheck(std::function<bool()> blocked) { m_blocked = std::move(blocked); }

void RefreshReceiver::onBusSignal(const QDBusMessage &message)
{
    // A program does not receive its own broadcast.
    if (message.service() == m_ownService)
        return;
    const QList<QVariant> args = message.arguments();
    if (args.size() != 3 || args[0].typeId() != QMetaType::QString
        || args[0].toString().compare(QString::fromUtf16(hs::refresh::kRefreshMessageName), Qt::CaseInsensitive) != 0
        || args[1].typeId() != QMetaType::ULongLong || args[2].typeId() != QMetaType::ULongLong)
        return;
    mvOnRefreshMessage(args[1].toULongLong(), args[2].toULongLong());
}

void RefreshReceiver::mvOnRefreshMessage(std::uint64_t wParam, std::uint64_t lParam)
{
    if (m_blocked && m_blocked()) {
        m_queue.append({wParam, lParam});
        // Starting an active timer would restart its interval, so a steady stream of messages
        // could keep postponing the retry.
        if (!m_retry->isActive())
            m_retry->start();
        return;
    }
    // What waited goes first, so the order of arrival is kept.
    mvDeliverQueued();
    // The queue is still filled if blocking began again during delivery, for example when a node
    // opened a dialog; the new message then lines up behind the rest.
    if (m_queue.isEmpty())
        examine(wParam, lParam);
    else
        m_queue.append({wParam, lParam});
}

void RefreshReceiver::mvDeliverQueued()
{
    while (!m_queue.isEmpty()) {
        if (m_blocked && m_blocked())
            return; // the timer tries again
        // The entry leaves the queue before it is examined, so a nested call from a dialog's event
        // loop cannot deliver it a second time.
        const auto [wParam, lParam] = m_queue.takeFirst();
        examine(wParam, lParam);
    }
    m_retry->stop();
}

void RefreshReceiver::examine(std::uint64_t wParam, std::uint64_t lParam)
{
    // The record number is a 32-bit value; anything wider names no record.
    if (lParam > 0xFFFFFFFFu)
        return;
    const auto n = std::uint32_t(lParam);
    Registry key;
    if (!goGetRefreshMsgKey(n, key, false))
        return;
    QString guidText;
    Guid vault;
    if (!key.mbGetString(QStringLiteral("VaultID"), guidText))
        return;
    if (const auto parsed = Guid::parseBraced(guidText))
        vault = *parsed;
    else
        return;
    DWORD objectId = 0;
    if (!key.mbGetDword(QStringLiteral("ObjectID"), objectId))
        return;
    // The low word is the kind and the high word the code: 0x00050002 gives kind 2 and code 5.
    const std::int32_t kind = std::int32_t(wParam & 0xFFFF);
    if (kind < 1 || kind > 4)
        return;
    // The code is the high word; the whole parameter must stay below code 37.
    if (wParam >= 0x250000u)
        return;
    const std::int32_t code = std::int32_t((wParam >> 16) & 0xFFFF);
    key.mvClose();
    // Claimed only after every check has passed, so a message with an unreadable record or a bad
    // parameter does not use up the number.
    if (!markHandled(n))
        return;
    BroadcastData event;
    event.kind = kind;
    event.code = code;
    event.objectId = objectId;
    event.vaultId = vault;
    event.number = n;
    if (m_tree)
        gvDeliverBroadcast(*m_tree, event);
}

bool RefreshReceiver::sbWasHandled(std::uint32_t n)
{
    QMutexLocker guard(&g_handledLock);
    return handledNumbers().contains(n);
}

void RefreshReceiver::svResetHandledNumbers()
{
    QMutexLocker guard(&g_handledLock);
    handledNumbers().clear();
}

#include "moc_refreshreceiver.cpp"
