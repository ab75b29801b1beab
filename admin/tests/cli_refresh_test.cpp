// Refresh broadcast receiver: a sender process writes its record and signals
// on a private bus; this process delivers each number once to the vault
// nodes of that vault and their loaded children, drops repeats, values out
// of range and its own broadcasts, and holds broadcasts while a modal dialog
// runs.
#include "admin/refreshreceiver.h"

#include "shared/adminbase/adminnodeimp.h"
#include "shared/adminbase/broadcastdata.h"
#include "shared/adminbase/shellids.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"
#include "shared/ui/refreshmsg.h"

#include "platform/tick.h"
#include "testsupport/privatebus.h"
#include "testsupport/pump.h"
#include "testsupport/skips.h"
#include "testsupport/testenv.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QIcon>
#include <QProcess>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const Guid kRefreshVault = Guid::literal("{6B1D3F3E-2A40-4C55-9E11-0F4D2B9C7A01}");
const Guid kOtherVault = Guid::literal("{11111111-2222-3333-4444-555555555555}");
const Guid kOtherClass = Guid::literal("{99999999-2222-3333-4444-555555555555}");

// A node that records the broadcasts it is offered and answers as told.
class Node : public AdminNodeImp
{
public:
    Node(QString name, const Guid &cls, AdminNode::ContextMenuCmd answer = cmcNone)
        : m_name(std::move(name))
        , m_class(cls)
        , m_answer(answer)
    {}
    QString moGetName(NameType) const override { return m_name; }
    GUID moGetClassID() const override { return m_class; }
    QIcon mhGetIcon(IconType) override { return QIcon(); }
    ContextMenuCmd meOnBroadcast(const BroadcastData &event) override
    {
        received.append(event);
        return m_answer;
    }
    QList<BroadcastData> received;

private:
    QString m_name;
    Guid m_class;
    ContextMenuCmd m_answer;
};

// A tree of items; an item without node is a collapsed item's placeholder.
class Tree : public BroadcastItemTree
{
public:
    struct TreeItem
    {
        AdminNode *node = nullptr;
        QList<TreeItem *> children;
    };
    TreeItem *add(TreeItem *parent, AdminNode *node)
    {
        items.push_back(std::make_unique<TreeItem>());
        items.back()->node = node;
        parent->children.append(items.back().get());
        return items.back().get();
    }
    Item mpRootItem() override { return &root; }
    QList<Item> moChildItems(Item item) override
    {
        QList<Item> out;
        for (TreeItem *child : static_cast<const TreeItem *>(item)->children)
            out.append(child);
        return out;
    }
    AdminNode *mpoItemNode(Item item) override { return static_cast<const TreeItem *>(item)->node; }
    void mvApplyCmdResult(Item, AdminNode *node, AdminNode::ContextMenuCmd result) override
    {
        applied.append({node, result});
    }

    TreeItem root;
    std::vector<std::unique_ptr<TreeItem>> items;
    QList<QPair<AdminNode *, AdminNode::ContextMenuCmd>> applied;
};

// Two servers listing the vault, a third server with another vault, a
// loaded folder below the first vault item and a collapsed one.
struct Fixture
{
    Fixture()
    {
        RefPtr<VaultInfo> info(new VaultInfo);
        info->m_vaultGuid = kRefreshVault;
        RefPtr<VaultInfo> other(new VaultInfo);
        other->m_vaultGuid = kOtherVault;
        vault1.mvSetVaultInfo(info.get());
        vault2.mvSetVaultInfo(info.get());
        otherVault.mvSetVaultInfo(other.get());
        notAVault.mvSetVaultInfo(info.get());
        Tree::TreeItem *s1 = tree.add(&tree.root, &server);
        tree.add(s1, &notAVault);
        Tree::TreeItem *v1 = tree.add(s1, &vault1);
        tree.add(v1, &loadedChild);
        tree.add(v1, nullptr); // placeholder of a collapsed folder
        tree.add(tree.add(&tree.root, &server), &vault2);
        tree.add(tree.add(&tree.root, &server), &otherVault);
    }
    Node server {u"server"_s, hs::ids::CLSID_ServerNode};
    Node vault1 {u"vault"_s, hs::ids::CLSID_VaultNode};
    Node vault2 {u"vault"_s, hs::ids::CLSID_VaultNode, AdminNode::cmcReload};
    Node otherVault {u"other"_s, hs::ids::CLSID_VaultNode};
    Node notAVault {u"lookalike"_s, kOtherClass};
    Node loadedChild {u"cards"_s, kOtherClass, AdminNode::cmcRefreshParent};
    Tree tree;
};

void sendRaw(QDBusConnection bus, std::uint64_t wParam, std::uint64_t lParam)
{
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(hs::refresh::kRefreshBusPath),
                                                     QLatin1String(hs::refresh::kRefreshBusInterface),
                                                     QLatin1String(hs::refresh::kRefreshBusMember));
    signal << QString::fromUtf16(hs::refresh::kRefreshMessageName) << qulonglong(wParam) << qulonglong(lParam);
    bus.send(signal);
}

void writeRecord(std::uint32_t n, const QString &vault, DWORD object)
{
    Registry key;
    ASSERT_TRUE(goGetRefreshMsgKey(n, key, true));
    ASSERT_TRUE(key.mbSetString(u"VaultID"_s, vault));
    ASSERT_TRUE(key.mbSetDword(u"ObjectID"_s, object));
}

} // namespace

// The sender process: started by the test below with its bus and registry.
TEST(CliRefreshChild, SendRecord)
{
    const QByteArray spec = qgetenv("HS_CLI_REFRESH_SENDER");
    if (spec.isEmpty())
        HS_SKIP_EVEN_IN_CI() << "runs only as the sender process of CliRefresh.SenderProcessDeliversOnce";
    const QList<QByteArray> parts = spec.split('|');
    ASSERT_EQ(parts.size(), 2);
    ::setenv("HS_REGISTRY_USER_DIR", parts[1].constData(), 1);
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(parts[0]), u"sender"_s);
    ASSERT_TRUE(bus.isConnected());
    hs::setTickSource([] { return 1000u; });
    RefreshMsg msg;
    msg.kind = 1;
    msg.code = 23;
    msg.objectId = 77;
    msg.vaultId = kRefreshVault;
    const std::uint32_t n = msg.mvSend(u"sender"_s);
    std::printf("sent %u\n", n);
    // A call answered by the bus comes back only after the signal went out.
    bus.call(QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                            u"org.freedesktop.DBus"_s, u"GetId"_s));
    QDBusConnection::disconnectFromBus(u"sender"_s);
}

TEST(CliRefresh, SenderProcessDeliversOnce)
{
    hs::test::PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon could not start";
    RefreshReceiver::svResetHandledNumbers();
    Fixture f;
    RefreshReceiver receiver(&f.tree);
    receiver.mvSetBlockedCheck([] { return false; });
    ASSERT_TRUE(bus.connect(u"receiver"_s).isConnected());
    ASSERT_TRUE(receiver.mbListen(u"receiver"_s));
    writeRecord(1000, kOtherVault.toString(), 1);
    writeRecord(1001, kOtherVault.toString(), 1);

    QProcess sender;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HS_CLI_REFRESH_SENDER"_s,
               bus.address() + QLatin1Char('|') + QString::fromLocal8Bit(qgetenv("HS_REGISTRY_USER_DIR")));
    sender.setProcessEnvironment(env);
    sender.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter=CliRefreshChild.SendRecord"_s});
    ASSERT_TRUE(sender.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(sender.readAllStandardOutput());
    ASSERT_EQ(sender.exitCode(), 0) << qPrintable(out);
    ASSERT_TRUE(out.contains(u"sent 1002"_s)) << "skips the taken numbers: " << qPrintable(out);

    ASSERT_TRUE(hs::test::pump([&] { return !f.vault1.received.isEmpty(); }));
    const BroadcastData event = f.vault1.received.first();
    EXPECT_EQ(event.kind, 1);
    EXPECT_EQ(event.code, 23);
    EXPECT_EQ(event.objectId, 77u);
    EXPECT_EQ(event.vaultId, kRefreshVault);
    EXPECT_EQ(event.number, 1002u);
    // Passed on by the first vault node to its loaded child, which answered
    // with a command result; the second server's vault answered at once.
    EXPECT_EQ(f.loadedChild.received.size(), 1);
    EXPECT_EQ(f.vault2.received.size(), 1);
    EXPECT_TRUE(f.otherVault.received.isEmpty());
    EXPECT_TRUE(f.notAVault.received.isEmpty()) << "only vault-node classes are asked";
    ASSERT_EQ(f.tree.applied.size(), 2);
    EXPECT_EQ(f.tree.applied[0], qMakePair(static_cast<AdminNode *>(&f.loadedChild), AdminNode::cmcRefreshParent));
    EXPECT_EQ(f.tree.applied[1], qMakePair(static_cast<AdminNode *>(&f.vault2), AdminNode::cmcReload));

    // The same number again, from another program, is dropped.
    QDBusConnection other = bus.connect(u"other"_s);
    sendRaw(other, (23u << 16) | 1u, 1002);
    // A broadcast from the receiver's own connection is not for it.
    writeRecord(2000, kRefreshVault.toString(), 5);
    sendRaw(QDBusConnection(u"receiver"_s), 1, 2000);
    // A marker that goes through shows the ones before it were handled.
    writeRecord(2001, kRefreshVault.toString(), 6);
    sendRaw(other, 1, 2001);
    ASSERT_TRUE(hs::test::pump([&] { return f.vault1.received.size() == 2; }));
    EXPECT_EQ(f.vault1.received[1].number, 2001u);
    EXPECT_FALSE(RefreshReceiver::sbWasHandled(2000));
}

TEST(CliRefresh, OutOfRangeValuesAreDroppedAndNotRecorded)
{
    RefreshReceiver::svResetHandledNumbers();
    Fixture f;
    RefreshReceiver receiver(&f.tree);
    receiver.mvSetBlockedCheck([] { return false; });
    writeRecord(3000, kRefreshVault.toString(), 1);
    struct Row
    {
        const char *name;
        std::uint64_t wParam, lParam;
    };
    const Row rows[] = {
        {"code 37", (37u << 16) | 1u, 3000},
        {"kind 0", (2u << 16), 3000},
        {"kind 5", (2u << 16) | 5u, 3000},
        {"negative code", hs::refresh::packParam(1, -1), 3000},
        {"number wider than 32 bits", 1, 0x100000000ull + 3000},
        {"no record", 1, 3999},
    };
    for (const Row &row : rows) {
        receiver.mvOnRefreshMessage(row.wParam, row.lParam);
        EXPECT_TRUE(f.vault1.received.isEmpty()) << row.name;
    }
    EXPECT_FALSE(RefreshReceiver::sbWasHandled(3000));

    // Malformed records.
    writeRecord(3001, u"6B1D3F3E-2A40-4C55-9E11-0F4D2B9C7A01"_s, 1); // no braces
    receiver.mvOnRefreshMessage(1, 3001);
    {
        Registry key;
        ASSERT_TRUE(goGetRefreshMsgKey(3002, key, true));
        ASSERT_TRUE(key.mbSetString(u"VaultID"_s, kRefreshVault.toString())); // no ObjectID
    }
    receiver.mvOnRefreshMessage(1, 3002);
    EXPECT_TRUE(f.vault1.received.isEmpty());

    // The edge values themselves go through, and a later copy of a dropped
    // number is examined again.
    receiver.mvOnRefreshMessage((36u << 16) | 4u, 3000);
    ASSERT_EQ(f.vault1.received.size(), 1);
    EXPECT_EQ(f.vault1.received[0].code, 36);
    EXPECT_EQ(f.vault1.received[0].kind, 4);
}

TEST(CliRefresh, BroadcastsWaitForTheModalDialog)
{
    RefreshReceiver::svResetHandledNumbers();
    Fixture f;
    bool modal = true;
    RefreshReceiver receiver(&f.tree);
    receiver.mvSetBlockedCheck([&] { return modal; });
    writeRecord(4000, kRefreshVault.toString(), 1);
    writeRecord(4001, kRefreshVault.toString(), 2);
    receiver.mvOnRefreshMessage(1, 4000);
    receiver.mvOnRefreshMessage(2, 4001);
    EXPECT_EQ(receiver.miQueuedCount(), 2);
    EXPECT_TRUE(f.vault1.received.isEmpty());
    modal = false;
    ASSERT_TRUE(hs::test::pump([&] { return f.vault1.received.size() == 2; }));
    EXPECT_EQ(f.vault1.received[0].number, 4000u) << "in arrival order";
    EXPECT_EQ(f.vault1.received[1].number, 4001u);
    EXPECT_EQ(receiver.miQueuedCount(), 0);
}
