// What an administrator meets first in the tree: discovery of archive
// servers, the add-server dialog, the vault's properties view with lock and
// unlock, local views, and a server that restarts under a running tree.

#include "admin/servertree/addserverdlg.h"
#include "admin/servertree/asbroadcast.h"
#include "admin/servertree/localview.h"
#include "admin/servertree/policymanager.h"
#include "admin/servertree/rootnode.h"
#include "admin/servertree/servernode.h"
#include "admin/servertree/vaultnode.h"
#include "admin/servertree/vaultpropdlg.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/gatepane/gatepane.h"
#include "outside/querion/db.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spmigration.h"
#include "outside/querion/spsystem.h"
#include "outside/vaultkeeper/vkdaemon.h"
#include "outside/vaultkeeper/vkstate.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "platform/hresult_codes.h"
#include "platform/paths.h"
#include "shared/infra/cryptsocket.h"
#include "shared/infra/settings.h"
#include "testsupport/pump.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTreeWidget>
#include <QUrl>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace treetest;

namespace {

// Gives a path in a "screenshots" folder beside the binary folder: cdUp leaves HS_BIN_DIR, and
// mkpath makes the folder when it is absent, because QImage::save does not create folders and
// would simply return false.
QString screenshotPath(const QString &name)
{
    QDir dir(QStringLiteral(HS_BIN_DIR));
    dir.cdUp();
    dir.mkpath(QStringLiteral("screenshots"));
    return dir.filePath(QStringLiteral("screenshots/") + name);
}

// Lays out a discovery reply by hand: the version in bytes 0 to 3, the port in bytes 4 and 5, then
// the name from byte 6 in UTF-16, all little-endian, with zeros elsewhere. The default of 516
// bytes is the length parseReply accepts, so another size makes a malformed reply. The size must
// be at least 6, because version and port are written without a check.
QByteArray reply(std::uint32_t version, std::uint16_t port, const QString &name, int size = 516)
{
    QByteArray bytes(size, '\0');
    qToLittleEndian<quint32>(version, bytes.data());
    qToLittleEndian<quint16>(port, bytes.data() + 4);
    // A character is written only while its second byte, 6 + 2 * i + 1, lies below 408 and within
    // the datagram. The last index that fits is 200 (byte 407), so at most 201 characters are
    // stored; a name of 300 is cut there, and a name of up to 200 keeps a zero word inside the
    // field.
    for (int i = 0; i < name.size() && 6 + 2 * i + 1 < 408 && 6 + 2 * i + 1 < size; ++i)
        qToLittleEndian<quint16>(name.at(i).unicode(), bytes.data() + 6 + 2 * i);
    return bytes;
}

// Answers every datagram on an address with a fixed (broken) reply.
class GarbageResponder
{
public:
    // Binds a UDP socket and answers from its own thread until the object is destroyed. A failed
    // bind is not reported from here, so the caller has to check ok() before it relies on the
    // replies.
    GarbageResponder(const char *address, std::uint16_t port, QByteArray answer) : m_answer(std::move(answer))
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &addr.sin_addr);
        // The receive gives up after 100000 microseconds, a tenth of a second, so that the loop
        // comes back to m_stop. Without this limit the join in the destructor would wait for a
        // datagram that may never arrive.
        timeval tv {0, 100000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        m_ok = ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        // Started last, when the socket and the answer are in place, because the thread reads both
        // without a lock. What changes afterwards is m_stop, which is atomic for that reason.
        m_thread = std::thread([this] {
            char buffer[600];
            while (!m_stop) {
                sockaddr_in from {};
                socklen_t size = sizeof from;
                // A timeout (-1) or an empty datagram (0) is not answered; the loop just looks at
                // m_stop again.
                if (::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &size) > 0)
                    ::sendto(m_fd, m_answer.constData(), size_t(m_answer.size()), 0,
                             reinterpret_cast<sockaddr *>(&from), size);
            }
        });
    }
    ~GarbageResponder()
    {
        // The order matters: tell the thread to stop, wait for it, then close the socket. Closed
        // earlier, the descriptor number could already belong to another file while the thread
        // still receives on it.
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    bool ok() const { return m_ok; }

private:
    QByteArray m_answer;
    int m_fd = -1;
    bool m_ok = false;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

// Holds one root node at a time, with one reference of its own. The helpers build on each other:
// loopbackWithVaults registers the server, makes the root and refreshes the server node with a
// scripted login, and loggedInDemo adds the login to the demo vault. Settings that outlive a test,
// such as the discovery policy and the folder opener, are put back in TearDown.
class ServerViews : public TreeWorld
{
protected:
    // Gives up the earlier root before it creates the next, so node pointers taken from the old
    // tree must not be used after this call. A second call within a test acts as the next program
    // start: what the new tree shows comes from the registry.
    RootNode *makeRoot()
    {
        if (root)
            root->mlRelease();
        root = gpoCreateRootNode(*host);
        return static_cast<RootNode *>(root);
    }
    ServerNode *loopbackWithVaults(alertpane::Prompter &prompter)
    {
        // Registered before the root is made, so that the new root already has the server's node
        // when it is looked up below.
        registerServer();
        RootNode *r = makeRoot();
        ServerNode *server = r->mpFindServerNode(QStringLiteral("127.0.0.1"), false, QString(), 0);
        EXPECT_TRUE(server);
        // EXPECT_TRUE records a failure but goes on, and the ASSERT macros cannot be used in a
        // function that returns a value, so the null case needs its own return.
        if (!server)
            return nullptr;
        // Queued before the refresh, because the login dialog opens and is answered inside
        // mbRefresh.
        gatepane::scriptLogin(prompter, kServerAdmin, kServerAdminPassword);
        EXPECT_TRUE(server->mbRefresh());
        return server;
    }
    // Returns null when the server or the vault is not found, so callers assert on the result
    // before they use it. A refused vault login is recorded as a failure, but the node is still
    // returned.
    VaultNode *loggedInDemo(alertpane::Prompter &prompter)
    {
        ServerNode *server = loopbackWithVaults(prompter);
        auto *vault = server ? static_cast<VaultNode *>(server->mpoFindVault(kVault)) : nullptr;
        if (vault) {
            EXPECT_TRUE(vault->mpoGetSpMgr(QStringLiteral("Admin"), kAdminPassword, false, 0));
        }
        return vault;
    }
    // Writes the policy that keeps the add-server dialog from asking the network, so its name box
    // holds just what the test types. The value lies in the per-user registry and outlasts the
    // fixture object; TearDown takes it away again.
    static void disableDiscovery()
    {
        Registry policy;
        ASSERT_TRUE(policy.mbOpen(HKEY_CURRENT_USER,
                                  QString::fromUtf16(hs::kPolicyRootKey) + QStringLiteral("\\General"), KEY_ALL_ACCESS,
                                  true));
        ASSERT_TRUE(policy.mbSetDword(QStringLiteral("DisableBroadcast"), 1));
    }
    // TearDown calls this also for tests that never set the policy, so a key that cannot be opened
    // is no failure: there is then nothing to delete.
    static void enableDiscovery()
    {
        Registry policy;
        if (policy.mbOpen(HKEY_CURRENT_USER, QString::fromUtf16(hs::kPolicyRootKey) + QStringLiteral("\\General"),
                          KEY_ALL_ACCESS, false))
            policy.mbDeleteValue(QStringLiteral("DisableBroadcast"));
    }
    // Discovery asks on this port.
    static void setBroadcastPort(std::uint16_t port)
    {
        Registry key;
        ASSERT_TRUE(
            key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\General"), KEY_ALL_ACCESS, true));
        ASSERT_TRUE(key.mbSetDword(QStringLiteral("BroadcastPort"), port));
    }
    void SetUp() override
    {
        TreeWorld::SetUp();
        Registry product;
        ASSERT_TRUE(product.mbOpen(HKEY_CURRENT_USER, hs::productRootKey(), KEY_ALL_ACCESS, true));
        // A BroadcastPort left by an earlier test would send discovery to a port where nobody
        // answers, and the default port could not be tested. The whole General key is therefore
        // dropped before each test.
        product.mbDeleteKeyTree(QStringLiteral("General"));
    }
    void TearDown() override
    {
        // The tree goes first, while the base fixture is still up, and the pointer is cleared
        // after its release. The opener must be reset too, because tests install lambdas that
        // refer to their own local variables.
        if (root)
            root->mlRelease();
        root = nullptr;
        hs::localview::setFolderOpener({});
        enableDiscovery();
        TreeWorld::TearDown();
    }

    AdminNode *root = nullptr;
};

// Asks the vault's database for the lock, not the view, so that a test can compare the two. It
// needs a vault that is logged in, since the result of mpoGetSpMgr is used without a check. False
// also covers a missing procedure object or a failed query.
bool isLocked(VaultInfo *info)
{
    VelmoraSysInfo sys;
    auto *sysInfo = info->mpoGetSpMgr(0)->mpoGetSp<SpSysInfo>();
    return sysInfo && SUCCEEDED(sysInfo->mhGetSysInfo(sys)) && sys.mbLocked;
}

} // namespace

TEST(Discovery, RepliesAreCheckedBeforeTheyAreListed)
{
    struct Row
    {
        const char *name;
        QByteArray datagram;
        const char *listedAs; // null: ignored
    };
    // The rows sit on both sides of the limits: version 0x08000000 is listed and 0x07FFFFFF, one
    // less, is not; 516 bytes are accepted while 515 and 517 are ignored. A reply without a name
    // is still listed, under the address it came from.
    const Row rows[] = {
        {"a well-formed reply", reply(0x08000000, 3031, QStringLiteral("Vaulthost")), "Vaulthost"},
        {"a version word too old", reply(0x07FFFFFF, 3031, QStringLiteral("Old")), nullptr},
        {"one byte short", reply(0x09000000, 3031, QStringLiteral("Short"), 515), nullptr},
        {"one byte long", reply(0x09000000, 3031, QStringLiteral("Long"), 517), nullptr},
        {"an empty datagram", QByteArray(), nullptr},
        {"no name: the sender's address", reply(0x09000000, 3031, QString()), "192.0.2.7"},
        {"a name without its zero ends at the extra word", reply(0x09000000, 3031, QString(300, QLatin1Char('x'))),
         nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto item = hs::discovery::parseReply(row.datagram, QStringLiteral("192.0.2.7"));
        if (!row.listedAs) {
            // The last row has a null listedAs and yet yields an item, so it is told apart by the
            // start of its text; renaming the row would send it to the branch for ignored replies.
            // reply() fits 201 of the 300 characters before byte 408, and the zero word behind
            // them ends the name, hence 201.
            if (QByteArray(row.name).startsWith("a name without")) {
                ASSERT_TRUE(item);
                EXPECT_EQ(item->name.size(), 201);
            } else {
                EXPECT_FALSE(item);
            }
            continue;
        }
        ASSERT_TRUE(item);
        EXPECT_EQ(item->name, QString::fromLatin1(row.listedAs));
        EXPECT_EQ(item->port, 3031);
        EXPECT_EQ(item->discovered, 1);
        EXPECT_EQ(item->address, QStringLiteral("192.0.2.7"));
        EXPECT_TRUE(item->connection);
    }
    const QByteArray request = hs::discovery::buildRequest(QByteArray(16, '\0'));
    ASSERT_EQ(request.size(), 512);
    // The length is given explicitly because the literal contains a zero byte, at which a plain C
    // string would end. The four bytes here and the 508 zeros below make up the 512.
    EXPECT_EQ(request.left(4), QByteArray("\x02\x00\x02\x22", 4));
    EXPECT_EQ(request.mid(4).count('\0'), 508);
}

TEST_F(ServerViews, DiscoveryListsEachAnsweringServerOnceAndIgnoresGarbage)
{
    alertpane::ScriptedScope prompter;
    // Two archive servers on one port of two loopback addresses, and a
    // third address that answers with a broken reply.
    vk::Daemon alpha, beta;
    vk::DaemonConfig config;
    config.host = QStringLiteral("127.0.0.2");
    // Port 0 lets the system choose a free port; alpha.port() and alpha.discoveryPort() tell
    // afterwards which ones were taken.
    config.port = 0;
    config.socketPath = QStringLiteral("-");
    config.logRequests = false;
    config.serverName = QStringLiteral("Alpha");
    config.dataDir = dir + QStringLiteral("/alpha");
    QString error;
    ASSERT_TRUE(alpha.start(config, &error)) << error.toStdString();
    // Discovery answers on the server's port, so Beta takes Alpha's
    // discovery port as its own.
    config.host = QStringLiteral("127.0.0.3");
    config.port = alpha.discoveryPort();
    config.serverName = QStringLiteral("Beta");
    config.dataDir = dir + QStringLiteral("/beta");
    ASSERT_TRUE(beta.start(config, &error)) << error.toStdString();
    // 300 bytes where 516 are needed, so the reply is dropped. The responder listens on the
    // daemons' discovery port because all addresses are asked on the same port.
    GarbageResponder garbage("127.0.0.4", alpha.discoveryPort(), reply(0x09000000, 1, QStringLiteral("Broken"), 300));
    ASSERT_TRUE(garbage.ok());
    setBroadcastPort(alpha.discoveryPort());

    AddServerDlg dialog;
    ASBroadcastComboBox *box = dialog.nameBox();
    // Alpha is asked twice, as a server on two networks would be.
    box->broadcast().mvSetDestinations({QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3"),
                                        QStringLiteral("127.0.0.4"), QStringLiteral("127.0.0.2")});
    // Destinations and listening time have to be set before show(), which starts the discovery; a
    // run already under way would have asked elsewhere.
    box->broadcast().mvSetListenMs(700);
    dialog.show();
    ASSERT_TRUE(hs::test::pump([&] { return box->mbDiscoveryDone(); }, 5000));
    // A condition that is never true makes the pump run its full 100 ms, so that a late duplicate
    // or a broken reply would still turn up in the list before it is counted.
    hs::test::pump([] { return false; }, 100); // items posted before the end
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), QStringLiteral("Alpha"));
    EXPECT_EQ(box->itemText(1), QStringLiteral("Beta"));
    EXPECT_EQ(box->mpGetItemData(0), alpha.port());
    EXPECT_EQ(box->mpGetItemData(1), beta.port());
    // Index 2 is past the two entries; the box answers 0 for it, which serves as "no port known".
    EXPECT_EQ(box->mpGetItemData(2), 0u);
    EXPECT_TRUE(prompter->records().isEmpty());

    // Choosing a found server takes its port into the port box.
    findControlAs<QLineEdit>(&dialog, AddServerDlg::kIdPort)->setText(QStringLiteral("1"));
    box->setCurrentIndex(1);
    // setCurrentIndex does not emit activated(), which Qt keeps for a choice made by the user, so
    // the test emits it itself.
    emit box->activated(1);
    EXPECT_EQ(findControlAs<QLineEdit>(&dialog, AddServerDlg::kIdPort)->text(), QString::number(beta.port()));
    ASSERT_TRUE(dialog.grab().toImage().save(screenshotPath(QStringLiteral("addserver.png"))));
    alpha.stop();
    beta.stop();
}

TEST_F(ServerViews, DiscoveryIsSkippedWhenThePolicyDisablesIt)
{
    alertpane::ScriptedScope prompter;
    Registry policy;
    ASSERT_TRUE(policy.mbOpen(HKEY_CURRENT_USER, QString::fromUtf16(hs::kPolicyRootKey) + QStringLiteral("\\General"),
                              KEY_ALL_ACCESS, true));
    ASSERT_TRUE(policy.mbSetDword(QStringLiteral("DisableBroadcast"), 1));
    ASBroadcastComboBox box;
    box.mvStartDiscovery();
    ASBroadcast &run = box.broadcast();
    EXPECT_EQ(run.mhStop(), S_OK); // nothing was started
    EXPECT_EQ(box.count(), 0);
    policy.mbDeleteValue(QStringLiteral("DisableBroadcast"));
    // SetUp removed the General key and with it any stored BroadcastPort, so this is the default.
    EXPECT_EQ(ASBroadcastComboBox::miDiscoveryPort(), 3030);
}

TEST_F(ServerViews, AddServerConnectsToATypedOrFoundServerAndRefusesAnUnreachableOne)
{
    alertpane::ScriptedScope prompter;
    disableDiscovery();
    RootNode *r = makeRoot();
    const QStringList before = childNames(r);

    // Unreachable: a port nobody listens on. The user is told and cancels.
    prompter->pushModalAnswer(QDialog::Rejected, [](QDialog &d) {
        auto &dialog = static_cast<AddServerDlg &>(d);
        dialog.nameBox()->setEditText(QStringLiteral("127.0.0.1"));
        findControlAs<QLineEdit>(&dialog, AddServerDlg::kIdPort)->setText(QStringLiteral("9"));
        EXPECT_FALSE(dialog.mbOnOk());
    });
    // Meant for the message that mbOnOk shows about the failed connection. It may be queued after
    // the dialog's answer, since nothing is shown before the call below.
    prompter->pushAnswer(IDOK);
    EXPECT_FALSE(gbCreateServerNode(r));
    ASSERT_EQ(prompter->records().size(), 2); // the message inside the dialog, the dialog
    EXPECT_EQ(prompter->records()[0].kind, alertpane::PromptRecord::Kind::Message);
    EXPECT_FALSE(prompter->records()[0].text.isEmpty());
    EXPECT_EQ(childNames(r), before);

    // An empty name never connects.
    prompter->clearRecords();
    prompter->pushModalAnswer(QDialog::Rejected, [](QDialog &d) {
        auto &dialog = static_cast<AddServerDlg &>(d);
        // Three blanks count as no name, and the dialog says so before it tries to connect.
        dialog.nameBox()->setEditText(QStringLiteral("   "));
        EXPECT_FALSE(dialog.mbOnOk());
    });
    prompter->pushAnswer(IDOK);
    EXPECT_FALSE(gbCreateServerNode(r));
    // value(0) gives an empty record when nothing was shown, so a missing message fails the
    // comparison instead of reading past the end of the list.
    EXPECT_EQ(prompter->records().value(0).text, QStringLiteral("Please enter a server name."));

    // Typed, with blanks around it: connected, logged in, its vaults read.
    const std::uint16_t port = daemon.port();
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        auto &dialog = static_cast<AddServerDlg &>(d);
        dialog.nameBox()->setEditText(QStringLiteral("  127.0.0.1 "));
        findControlAs<QLineEdit>(&dialog, AddServerDlg::kIdPort)->setText(QString::number(port));
        // Queued here, when the add-server dialog has already taken its own answer, so the login
        // dialog that mbOnOk opens is next in line.
        gatepane::scriptLogin(alertpane::prompter(), kServerAdmin, kServerAdminPassword);
        EXPECT_TRUE(dialog.mbOnOk());
    });
    EXPECT_TRUE(gbCreateServerNode(r));
    ServerNode *added = r->mpFindServerNode(QStringLiteral("127.0.0.1"), false, QString(), 0);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->miGetPort(), port);
    EXPECT_EQ(childNames(added), QStringList {kVault});
    // The server stays in the tree of the next start.
    RootNode *again = makeRoot();
    ASSERT_TRUE(again->mpFindServerNode(QStringLiteral("127.0.0.1"), false, QString(), 0));
}

TEST_F(ServerViews, AFoundServerIsAddedWithThePortOfItsReply)
{
    alertpane::ScriptedScope prompter;
    vk::DaemonConfig config;
    config.host = QStringLiteral("127.0.0.5");
    config.port = 0;
    config.socketPath = QStringLiteral("-");
    config.logRequests = false;
    config.serverName = QStringLiteral("Gamma");
    config.dataDir = dir + QStringLiteral("/gamma");
    vk::Daemon gamma;
    QString error;
    ASSERT_TRUE(gamma.start(config, &error)) << error.toStdString();
    // The scripted login further down uses this account, so it is stored in the running daemon
    // before the dialog connects.
    ASSERT_EQ(gamma.state().setLogin(QString(), kServerAdmin, kServerAdminPassword, vk::kLoginFlagServerAdmin), S_OK);
    setBroadcastPort(gamma.discoveryPort());
    RootNode *r = makeRoot();
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        auto &dialog = static_cast<AddServerDlg &>(d);
        ASBroadcastComboBox *box = dialog.nameBox();
        box->broadcast().mvSetDestinations({QStringLiteral("127.0.0.5")});
        box->broadcast().mvSetListenMs(500);
        box->mvStartDiscovery();
        ASSERT_TRUE(hs::test::pump([&] { return box->mbDiscoveryDone(); }, 5000));
        hs::test::pump([] { return false; }, 100);
        ASSERT_EQ(box->count(), 1);
        box->setCurrentIndex(0);
        emit box->activated(0);
        // The reply names the server; the tree connects by that name, which
        // this test resolves to the server's address.
        box->setEditText(QStringLiteral("127.0.0.5"));
        gatepane::scriptLogin(alertpane::prompter(), kServerAdmin, kServerAdminPassword);
        EXPECT_TRUE(dialog.mbOnOk());
    });
    EXPECT_TRUE(gbCreateServerNode(r));
    ServerNode *added = r->mpFindServerNode(QStringLiteral("127.0.0.5"), false, QString(), 0);
    ASSERT_TRUE(added);
    // The test never typed a port, and port 0 left the choice to the system, so a match shows that
    // the port of the reply was taken over and survived the later change of the name.
    EXPECT_EQ(added->miGetPort(), gamma.port());
    gamma.stop();
}

TEST_F(ServerViews, ThePropertiesViewShowsTheVaultAndLocksAndUnlocksIt)
{
    alertpane::ScriptedScope prompter;
    VaultNode *vault = loggedInDemo(*prompter);
    ASSERT_TRUE(vault);
    QWidget parent;
    parent.resize(640, 520);
    QObject doc;
    auto *view = static_cast<VaultPropDlg *>(vault->mhCreateWindow(parent, 640, 520, doc));
    ASSERT_TRUE(view);
    EXPECT_EQ(findControlAs<QLineEdit>(view, VaultPropDlg::idDbName)->text(), QStringLiteral("DemoDb"));
    EXPECT_EQ(findControlAs<QLineEdit>(view, VaultPropDlg::idArchiveVersion)->text(), QStringLiteral("9.0"));
    EXPECT_EQ(findControlAs<QLineEdit>(view, VaultPropDlg::idVaultId)->text(),
              QLatin1Char('{') + kVaultGuid + QLatin1Char('}'));
    EXPECT_EQ(findControlAs<QLineEdit>(view, VaultPropDlg::idLockStatus)->text(), QStringLiteral("Unlocked"));
    auto *lock = findControlAs<QPushButton>(view, VaultPropDlg::idLock);
    auto *unlock = findControlAs<QPushButton>(view, VaultPropDlg::idUnlock);
    EXPECT_TRUE(lock->isEnabled());
    EXPECT_FALSE(unlock->isEnabled());
    // isVisibleTo asks whether the group would show if the view did. The parent window is not
    // shown yet, so isVisible would be false for every control and prove nothing.
    EXPECT_FALSE(findControl(view, VaultPropDlg::idSkyloftGroup)->isVisibleTo(view));
    parent.show();
    ASSERT_TRUE(parent.grab().toImage().save(screenshotPath(QStringLiteral("vaultproperties.png"))));
    // The installed updates, one row each, with their details on demand.
    auto *updates = findControlAs<QTreeWidget>(view, VaultPropDlg::idUpdates);
    ASSERT_EQ(updates->topLevelItemCount(), int(view->updates().size()));
    // Asserted, not just expected, because the lines below take the first row and the first update
    // without a further check.
    ASSERT_GT(updates->topLevelItemCount(), 0);
    EXPECT_EQ(updates->topLevelItem(0)->text(1), QString(view->updates()[0].moName));
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        EXPECT_EQ(findControlAs<QLineEdit>(&d, UpdateDetailsDlg::idName)->text(), QString(view->updates()[0].moName));
        EXPECT_EQ(findControlAs<QLineEdit>(&d, UpdateDetailsDlg::idUpgradeNumber)->text(),
                  QString::number(view->updates()[0].mlUpgradeNumber));
    });
    view->mvShowUpdateDetails(0);
    // Shows that the details dialog really opened. Without it the expectations in the callback
    // would be skipped unnoticed, because a callback that is never run cannot fail.
    EXPECT_EQ(prompter->pendingAnswers(), 0);

    // Lock: the vault's database holds the lock; the view follows.
    lock->click();
    EXPECT_TRUE(isLocked(vault->info()));
    EXPECT_EQ(findControlAs<QLineEdit>(view, VaultPropDlg::idLockStatus)->text(), QStringLiteral("Locked"));
    EXPECT_FALSE(lock->isEnabled());
    EXPECT_TRUE(unlock->isEnabled());
    // A view opened on the locked vault shows it so.
    view = static_cast<VaultPropDlg *>(vault->mhCreateWindow(parent, 640, 520, doc));
    EXPECT_EQ(findControlAs<QLineEdit>(view, VaultPropDlg::idLockStatus)->text(), QStringLiteral("Locked"));
    findControlAs<QPushButton>(view, VaultPropDlg::idUnlock)->click();
    EXPECT_FALSE(isLocked(vault->info()));
    EXPECT_EQ(findControlAs<QLineEdit>(view, VaultPropDlg::idLockStatus)->text(), QStringLiteral("Unlocked"));
    // The interface's lock and unlock do the same.
    EXPECT_TRUE(vault->mbLock());
    EXPECT_TRUE(isLocked(vault->info()));
    EXPECT_TRUE(vault->mbUnlock(true));
    EXPECT_FALSE(isLocked(vault->info()));

    // Switching get logging off also switches the cache option off.
    auto *get = findControlAs<QCheckBox>(view, VaultPropDlg::idGetLogging);
    auto *cache = findControlAs<QCheckBox>(view, VaultPropDlg::idRefreshCacheLogging);
    // Brings the box to "on" whatever the demo vault has stored. click() is used because it emits
    // clicked() as a user's press does, which setChecked() would not.
    if (!get->isChecked())
        get->click();
    EXPECT_TRUE(cache->isEnabled());
    cache->click();
    get->click();
    EXPECT_FALSE(cache->isEnabled());
    EXPECT_FALSE(cache->isChecked());
    // Starts as true, so that a call which succeeds without writing its result would fail the
    // expectation below.
    bool on = true;
    ASSERT_EQ(vault->info()->mpoGetSpMgr(0)->mpoGetSp<SpArchive>()->mhIsGetLoggingRefreshCacheAtLoginEnabled(on), S_OK);
    EXPECT_FALSE(on);
    for (const auto &record : prompter->records())
        EXPECT_NE(record.kind, alertpane::PromptRecord::Kind::Message) << record.text.toStdString();
}

// The option for files imported to the Skyloft platform: shown only when the
// user's setting asks for it and the vault's database is recent enough; it
// switches the vault's own state at once.
TEST_F(ServerViews, TheImportedFilesOptionFollowsTheSettingAndTheVault)
{
    alertpane::ScriptedScope prompter;
    VaultNode *vault = loggedInDemo(*prompter);
    ASSERT_TRUE(vault);
    SpMgr *mgr = vault->info()->mpoGetSpMgr(0);
    // The vault must be at or above the option's version; below it the group stays hidden for that
    // reason, and the rows about the setting would test nothing.
    ASSERT_GE(mgr->mlGetDbVersion(), VaultPropDlg::kImportManagementDbVersion);
    // Writes raw bytes under a chosen registry type, because the rows need types that mbSetDword
    // cannot produce. The remembered setting is then dropped; otherwise the first row's answer
    // would hold for the whole process.
    const auto setSetting = [](DWORD type, const QByteArray &bytes) {
        Registry key;
        ASSERT_TRUE(key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Helmstead\\Settings"),
                               KEY_ALL_ACCESS, true));
        ASSERT_TRUE(key.mbSetBinary(QStringLiteral("ShowImportManagementOption"), bytes, type));
        VaultPropDlg::svForgetImportManagementSetting();
    };
    QWidget parent;
    QObject doc;
    const auto open = [&] { return static_cast<VaultPropDlg *>(vault->mhCreateWindow(parent, 640, 520, doc)); };
    // Group and check box are both asked, since a visible group with a hidden box would offer
    // nothing to switch.
    const auto shown = [](VaultPropDlg *view) {
        return findControl(view, VaultPropDlg::idSkyloftGroup)->isVisibleTo(view)
            && findControl(view, VaultPropDlg::idMigratedFiles)->isVisibleTo(view);
    };

    // The number 1 is stored as 01 00 00 00 in a REG_DWORD and as 00 00 00 01 in the big-endian
    // type; both show the option. The same number in eight bytes does not. The lengths are
    // explicit because the data contains zero bytes, at which a plain string would end.
    const struct
    {
        const char *name;
        DWORD type;
        QByteArray bytes;
        bool shown;
    } rows[] = {
        {"setting 0", REG_DWORD, QByteArray("\0\0\0\0", 4), false},
        {"setting 1", REG_DWORD, QByteArray("\1\0\0\0", 4), true},
        {"big-endian 1", REG_DWORD_BIG_ENDIAN, QByteArray("\0\0\0\1", 4), true},
        {"eight bytes", REG_QWORD, QByteArray("\1\0\0\0\0\0\0\0", 8), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        setSetting(row.type, row.bytes);
        EXPECT_EQ(shown(open()), row.shown);
    }

    // Shown: the box carries the vault's state and switches it.
    setSetting(REG_DWORD, QByteArray("\1\0\0\0", 4));
    VaultPropDlg *view = open();
    auto *box = findControlAs<QCheckBox>(view, VaultPropDlg::idMigratedFiles);
    EXPECT_FALSE(box->isChecked());
    box->click();
    bool allowed = false;
    // Read back from the vault, not from the box, to show that the click has already been stored
    // without any Save.
    ASSERT_EQ(mgr->mpoGetSp<SpPlatformMigration>()->mhIsOperationsOnMigratedFilesAllowed(allowed), S_OK);
    EXPECT_TRUE(allowed);
    EXPECT_TRUE(findControlAs<QCheckBox>(open(), VaultPropDlg::idMigratedFiles)->isChecked());
    // The setting is read once per process: a change shows after a restart.
    setSetting(REG_DWORD, QByteArray("\0\0\0\0", 4));
    // This call reads the 0 and has it remembered. The 1 is then written directly, not through
    // setSetting, which would drop the remembered value, so the next view still hides the option.
    VaultPropDlg::sbShowImportManagementOption();
    Registry key;
    ASSERT_TRUE(key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Helmstead\\Settings"),
                           KEY_ALL_ACCESS, false));
    ASSERT_TRUE(key.mbSetDword(QStringLiteral("ShowImportManagementOption"), 1));
    EXPECT_FALSE(shown(open()));
    VaultPropDlg::svForgetImportManagementSetting();

    // A vault database older than the option is never offered it, whatever
    // the setting says.
    setSetting(REG_DWORD, QByteArray("\1\0\0\0", 4));
    const long current = mgr->mlGetDbVersion();
    // Changes the version in the vault's database over a connection of its own. The logged-in
    // manager sees the new number at once, as the assertion after the call shows, so no new login
    // is needed.
    const auto setDbVersion = [&](long version) {
        querion::Location loc;
        ASSERT_TRUE(querion::parseServer(vault->info()->m_databaseServer, loc));
        std::unique_ptr<querion::Db> db;
        ASSERT_EQ(querion::openDatabase(loc, vault->info()->m_databaseName, false, db), S_OK);
        ASSERT_EQ(db->exec("UPDATE sysinfo SET db_version = ? WHERE id = 1", {qint64(version)}), S_OK);
    };
    setDbVersion(VaultPropDlg::kImportManagementDbVersion - 1);
    // An ASSERT inside the lambda ends the lambda, not the test, so whether the update took effect
    // is checked here.
    ASSERT_EQ(mgr->mlGetDbVersion(), VaultPropDlg::kImportManagementDbVersion - 1);
    view = open();
    // Both results are taken while the older version is stored and compared only after the
    // original one is back, so the database is restored before either check can report.
    const bool olderShown = shown(view);
    const bool olderChecked = findControlAs<QCheckBox>(view, VaultPropDlg::idMigratedFiles)->isChecked();
    setDbVersion(current);
    EXPECT_FALSE(olderShown);
    EXPECT_FALSE(olderChecked);
    VaultPropDlg::svForgetImportManagementSetting();
    for (const auto &record : prompter->records())
        EXPECT_NE(record.kind, alertpane::PromptRecord::Kind::Message) << record.text.toStdString();
}

TEST_F(ServerViews, TheDateFormatIsSavedOnlyAfterBothQuestions)
{
    alertpane::ScriptedScope prompter;
    VaultNode *vault = loggedInDemo(*prompter);
    ASSERT_TRUE(vault);
    QWidget parent;
    QObject doc;
    auto *view = static_cast<VaultPropDlg *>(vault->mhCreateWindow(parent, 600, 480, doc));
    auto *combo = findControlAs<QComboBox>(view, VaultPropDlg::idDateFormat);
    ASSERT_GT(combo->count(), 2);
    const int original = combo->currentIndex();
    EXPECT_FALSE(vault->mbIsStdCmdEnabled(AdminNode::scSave));
    // Picks an entry other than the current one: index 1 when the original is 0, otherwise 0.
    // Choosing the same index again would make the combo box send no change signal, and nothing
    // would count as modified.
    combo->setCurrentIndex(original == 0 ? 1 : 0);
    EXPECT_TRUE(vault->mbIsStdCmdEnabled(AdminNode::scSave));
    EXPECT_TRUE(doc.property("modified").toBool());

    // No to the first question: the list goes back, nothing is modified.
    prompter->pushAnswer(IDNO);
    vault->meOnStdCmd(AdminNode::scSave, view);
    EXPECT_EQ(combo->currentIndex(), original);
    EXPECT_FALSE(doc.property("modified").toBool());

    // Cancel to the second: still modified, Save stays available.
    combo->setCurrentIndex(original == 0 ? 1 : 0);
    // The answers are taken in the order they were pushed: Yes to the first question, Cancel to
    // the second.
    prompter->pushAnswer(IDYES);
    prompter->pushAnswer(IDCANCEL);
    EXPECT_FALSE(view->mbApplyDateFormat());
    EXPECT_TRUE(vault->mbIsStdCmdEnabled(AdminNode::scSave));

    // Yes, No: the vault's style changes and is remembered for the user.
    prompter->pushAnswer(IDYES);
    prompter->pushAnswer(IDNO);
    EXPECT_TRUE(view->mbApplyDateFormat());
    EXPECT_FALSE(vault->mbIsStdCmdEnabled(AdminNode::scSave));
    VelmoraSysInfo sys;
    ASSERT_EQ(vault->info()->mpoGetSpMgr(0)->mpoGetSp<SpSysInfo>()->mhGetSysInfo(sys), S_OK);
    // The style number is the entry's data, not its position in the list, so comparing with
    // currentIndex() would be wrong.
    EXPECT_EQ(sys.mlDateStyle, combo->currentData().toInt());
}

TEST_F(ServerViews, ALocalViewIsCreatedMarkedListedAndPlacedAndAHostileNameIsRefused)
{
    alertpane::ScriptedScope prompter;
    VaultNode *vault = loggedInDemo(*prompter);
    ASSERT_TRUE(vault);
    QStringList opened;
    // The lambda refers to a variable of this test body, which is why TearDown must reset the
    // opener before another test opens a folder.
    hs::localview::setFolderOpener([&](const QString &folder) {
        opened << folder;
        return true;
    });
    const QString parentFolder = hs::test::freshDir(QStringLiteral("views"));

    // The menu offers it for a vault without a view.
    QMenu menu;
    vault->mvAddMenuItems(&menu, nullptr);
    bool offered = false;
    for (QAction *a : menu.actions())
        offered = offered || a->data().toInt() == VaultNode::cmdCreateLocalView;
    EXPECT_TRUE(offered);

    // The answers follow the order of the command's questions: first the folder to put the view
    // in, then whether it is for all users.
    prompter->pushFileAnswer({parentFolder});
    prompter->pushAnswer(IDNO); // for this user only
    EXPECT_EQ(vault->meOnMenuCmd(nullptr, VaultNode::cmdCreateLocalView, nullptr), AdminNode::cmcReload);
    const QString view = parentFolder + QLatin1Char('/') + kVault;
    ASSERT_TRUE(QDir(view).exists());
    QSettings ini(view + QStringLiteral("/desktop.ini"), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral(".ShellClassInfo/CLSID")).toString(),
              QStringLiteral("{0BD8E793-D371-11D1-B0B5-0060972919D7}"));
    EXPECT_EQ(ini.value(QStringLiteral("Velmora/VaultID")).toString(),
              QLatin1Char('{') + kVaultGuid + QLatin1Char('}'));
    EXPECT_TRUE(ini.value(QStringLiteral("Velmora/ViewID")).toString().startsWith(QLatin1Char('{')));
    EXPECT_EQ(ini.value(QStringLiteral("Velmora/AttachedFrom")).toString(),
              QStringLiteral("127.0.0.1:%1").arg(daemon.port()));
    EXPECT_TRUE(QFile::exists(view + QStringLiteral("/.directory")));
    SettingsLight settings;
    // The stored root ends with a slash, while the folder tested above does not; the opener below
    // is also called with the slash.
    EXPECT_EQ(settings.moGetShellRoot(kVault), view + QLatin1Char('/'));
    // GTK file dialogs take their places from gtk-3.0/bookmarks and KDE's from user-places.xbel,
    // so the view has to be entered in both. The GTK entry is the folder's URL, a blank and the
    // vault's name.
    QFile bookmarks(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/gtk-3.0/bookmarks"));
    ASSERT_TRUE(bookmarks.open(QIODevice::ReadOnly));
    EXPECT_TRUE(bookmarks.readAll().contains(QByteArray(QUrl::fromLocalFile(view).toEncoded() + " Demo")));
    QFile places(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/user-places.xbel"));
    ASSERT_TRUE(places.open(QIODevice::ReadOnly));
    EXPECT_TRUE(places.readAll().contains(QUrl::fromLocalFile(view).toEncoded()));
    EXPECT_EQ(opened, QStringList {view + QLatin1Char('/')});
    // The folder must be new: a second view there fails and keeps the first.
    prompter->pushFileAnswer({parentFolder});
    prompter->pushAnswer(IDNO);
    prompter->pushAnswer(IDOK);
    EXPECT_FALSE(vault->mbCreateLocalView(nullptr));
    EXPECT_TRUE(QFile::exists(view + QStringLiteral("/desktop.ini")));

    // A vault name that would leave the chosen folder is refused.
    for (const QString &hostile :
         {QStringLiteral("../escape"), QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("bad:name")}) {
        SCOPED_TRACE(hostile.toStdString());
        // Only the name in the node's info is changed; the vault on the server keeps its own. The
        // name becomes the last part of the view's path, so "../escape" would lead to a folder
        // beside parentFolder. The last line of the test puts the name back.
        vault->info()->m_vaultName = hostile;
        prompter->pushFileAnswer({parentFolder});
        prompter->pushAnswer(IDNO);
        prompter->pushAnswer(IDOK);
        EXPECT_FALSE(vault->mbCreateLocalView(nullptr));
    }
    // After four refusals the folder still holds just the first view, so a refused name leaves no
    // half-made folder behind either.
    EXPECT_EQ(QDir(parentFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList {kVault});
    EXPECT_FALSE(QDir(parentFolder + QStringLiteral("/../escape")).exists());
    vault->info()->m_vaultName = kVault;
}

// A folder or help page the desktop cannot open is told, never passed over:
// the new view's folder, Explore (also of a view folder that is gone), and
// the Help buttons of the vault's view, the server's view and the
// add-server dialog.
TEST_F(ServerViews, ExploreAndHelpTellWhenTheDesktopCannotOpenThem)
{
    alertpane::ScriptedScope prompter;
    VaultNode *vault = loggedInDemo(*prompter);
    ASSERT_TRUE(vault);
    // False stands for a desktop that found no program for the folder; no real file manager is
    // started.
    hs::localview::setFolderOpener([](const QString &) { return false; });
    const QString parentFolder = hs::test::freshDir(QStringLiteral("views"));
    const QString view = parentFolder + QLatin1Char('/') + kVault + QLatin1Char('/');
    const QString noProgram = QStringLiteral("Could not open the folder '") + view
        + QStringLiteral("'.\nThere is no application associated with the given filename extension. ");

    prompter->clearRecords();
    prompter->pushFileAnswer({parentFolder});
    prompter->pushAnswer(IDNO); // for this user only
    prompter->pushAnswer(IDOK); // the folder did not open
    // The view itself was made, so the command still asks for a reload; the folder that did not
    // open is only reported in addition.
    EXPECT_EQ(vault->meOnMenuCmd(nullptr, VaultNode::cmdCreateLocalView, nullptr), AdminNode::cmcReload);
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    ASSERT_FALSE(prompter->records().isEmpty());
    EXPECT_EQ(prompter->records().last().text, noProgram);

    prompter->pushAnswer(IDOK);
    EXPECT_EQ(vault->meOnMenuCmd(nullptr, VaultNode::cmdExplore, nullptr), AdminNode::cmcNone);
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    EXPECT_EQ(prompter->records().last().text, noProgram);

    // With the folder gone the message names another reason, a path that was not found, although
    // the opener is the same as before.
    ASSERT_TRUE(QDir(view).removeRecursively());
    prompter->pushAnswer(IDOK);
    vault->meOnMenuCmd(nullptr, VaultNode::cmdExplore, nullptr);
    EXPECT_EQ(prompter->records().last().text,
              QStringLiteral("Could not open the folder '") + view
                  + QStringLiteral("'.\nThe specified path was not found. "));
    // The shell's texts, and the one for a code it has no text for.
    EXPECT_EQ(hs::localview::goGetShellErrorText(5),
              QStringLiteral("The operating system denied access to the specified file. "));
    EXPECT_EQ(hs::localview::goGetShellErrorText(4), QStringLiteral("Unknown shell error (4)."));

    // Help: the page is there, the desktop does not open it.
    struct HelpScope
    {
        // Puts back the help opener and folder, which hold for the whole process. Done in a
        // destructor, this also happens when a failed ASSERT leaves the test early.
        ~HelpScope()
        {
            StrWnd::mvSetHelpOpener({});
            StrWnd::mvSetHelpFolder(QString());
        }
    } helpScope;
    const QString help = hs::test::freshDir(QStringLiteral("help"));
    ASSERT_TRUE(QDir().mkpath(help + QStringLiteral("/Helmstead")));
    QFile page(help + QStringLiteral("/Helmstead/index.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><body>Help</body></html>");
    page.close();
    StrWnd::mvSetHelpFolder(help);
    // The page exists, so what fails here is the opening and not the search for the file.
    StrWnd::mvSetHelpOpener([](const QUrl &) { return false; });
    QWidget parent;
    QObject doc;
    QWidget *vaultView = vault->mhCreateWindow(parent, 600, 480, doc);
    ServerNode *server =
        static_cast<RootNode *>(root)->mpFindServerNode(QStringLiteral("127.0.0.1"), false, QString(), 0);
    ASSERT_TRUE(server);
    QWidget *serverView = server->mhCreateWindow(parent, 600, 480, doc);
    AddServerDlg addServer(nullptr);
    for (QWidget *window : {vaultView, serverView, static_cast<QWidget *>(&addServer)}) {
        // All three windows use the same control number for Help, so one loop serves them. The
        // assertion comes first because the button is clicked through the pointer.
        auto *button = findControlAs<QPushButton>(window, 57671);
        ASSERT_TRUE(button);
        prompter->clearRecords();
        prompter->pushAnswer(IDOK);
        button->click();
        EXPECT_EQ(prompter->pendingAnswers(), 0) << "no message for a help page that did not open";
        ASSERT_EQ(prompter->records().size(), 1);
        EXPECT_TRUE(prompter->records().first().text.contains(QStringLiteral("could not be opened")))
            << prompter->records().first().text.toStdString();
    }
}

// Explore with the desktop's own opener: xdg-open that finds no program to
// show folders (it exits with an error once started) and no xdg-open at
// all are both told, naming the folder; one that opens it says nothing.
TEST_F(ServerViews, ExploreTellsWhenNoFileManagerOpensTheFolder)
{
    alertpane::ScriptedScope prompter;
    VaultNode *vault = loggedInDemo(*prompter);
    ASSERT_TRUE(vault);
    // The view is made with an opener that succeeds, so no message mixes in. The empty opener set
    // afterwards brings back the desktop's own way through xdg-open, which the cases below are
    // about.
    hs::localview::setFolderOpener([](const QString &) { return true; });
    const QString parentFolder = hs::test::freshDir(QStringLiteral("views"));
    prompter->pushFileAnswer({parentFolder});
    prompter->pushAnswer(IDNO); // for this user only
    ASSERT_EQ(vault->meOnMenuCmd(nullptr, VaultNode::cmdCreateLocalView, nullptr), AdminNode::cmcReload);
    const QString view = parentFolder + QLatin1Char('/') + kVault + QLatin1Char('/');
    hs::localview::setFolderOpener({});

    struct PathScope
    {
        // Taken before PATH is narrowed below and put back by the destructor, so a failed ASSERT
        // does not leave later tests without their programs.
        QByteArray old = qgetenv("PATH");
        ~PathScope() { qputenv("PATH", old); }
    } pathScope;
    const QString bin = hs::test::freshDir(QStringLiteral("bin"));
    const QString record = bin + QStringLiteral("/opened");
    // Puts an xdg-open with the given text into the private folder, or none when the text is
    // empty. The file of the case before is removed first, or the "no xdg-open" case would still
    // find it.
    auto opener = [&](const QByteArray &script) {
        QFile::remove(bin + QStringLiteral("/xdg-open"));
        if (script.isEmpty())
            return;
        QFile file(bin + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    // PATH is the private folder alone, so an xdg-open of the system cannot be found. The scripts
    // get by with /bin/sh, named in full, and the shell's own echo and exit.
    qputenv("PATH", QFile::encodeName(bin));
    const QString notOpened = QStringLiteral("Could not open the folder '") + view + QStringLiteral("'.");
    const struct
    {
        const char *what;
        QByteArray script;
        bool told;
    } cases[] = {
        {"xdg-open without a file manager", "#!/bin/sh\necho 'xdg-open: no method available' >&2\nexit 3\n", true},
        {"no xdg-open", QByteArray(), true},
        {"xdg-open that opens it", "#!/bin/sh\necho \"$1\" > '" + QFile::encodeName(record) + "'\nexit 0\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        opener(c.script);
        prompter->clearRecords();
        // An answer is queued only where a message is expected. Pending answers at 0 then prove
        // that the message came, and the silent case must leave no record at all.
        if (c.told)
            prompter->pushAnswer(IDOK);
        EXPECT_EQ(vault->meOnMenuCmd(nullptr, VaultNode::cmdExplore, nullptr), AdminNode::cmcNone);
        EXPECT_EQ(prompter->pendingAnswers(), 0) << "no message";
        if (c.told) {
            ASSERT_EQ(prompter->records().size(), 1);
            EXPECT_TRUE(prompter->records()[0].text.startsWith(notOpened)) << prompter->records()[0].text.toStdString();
        } else {
            EXPECT_TRUE(prompter->records().isEmpty());
            QFile opened(record);
            ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
            // The script wrote its first argument to the file, so this compares the folder that
            // xdg-open was given; trimmed() takes off the line feed that echo adds.
            EXPECT_EQ(QString::fromLocal8Bit(opened.readAll()).trimmed(), view);
        }
    }
}

// The view for all users comes from the view set-up program of the
// installation folder, which needs root; a refusal is reported with the
// program's reason, not as success.
TEST_F(ServerViews, TheViewForAllUsersIsMadeByTheSetUpProgram)
{
    alertpane::ScriptedScope prompter;
    VaultNode *vault = loggedInDemo(*prompter);
    ASSERT_TRUE(vault);
    QStringList opened;
    hs::localview::setFolderOpener([&](const QString &folder) {
        opened << folder;
        return true;
    });
    {
        Registry machine;
        ASSERT_TRUE(machine.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, true));
        ASSERT_TRUE(machine.mbSetString(QStringLiteral("Location"), QStringLiteral(HS_BIN_DIR)));
    }
    const QString parentFolder = hs::test::freshDir(QStringLiteral("shared-views"));
    const QString view = parentFolder + QLatin1Char('/') + kVault;
    prompter->pushFileAnswer({parentFolder});
    prompter->pushAnswer(IDYES); // for all users
    // Without root the set-up program refuses, so the test takes one more answer for the message,
    // checks its text and that no folder was made, and leaves at GTEST_SKIP. What follows the
    // block runs as root only.
    if (::geteuid() != 0) {
        prompter->pushAnswer(IDOK);
        EXPECT_FALSE(vault->mbCreateLocalView(nullptr));
        ASSERT_FALSE(prompter->records().isEmpty());
        const QString text = prompter->records().last().text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("Could not create a local view of the file vault 'Demo'.")))
            << qPrintable(text);
        EXPECT_TRUE(text.contains(QStringLiteral("(root)"))) << qPrintable(text);
        EXPECT_FALSE(QFileInfo::exists(view));
        GTEST_SKIP() << "the view for all users itself needs root";
    }
    ASSERT_TRUE(vault->mbCreateLocalView(nullptr));
    for (const auto &record : prompter->records())
        EXPECT_FALSE(record.text.startsWith(QStringLiteral("Could not create"))) << record.text.toStdString();
    EXPECT_TRUE(QFile::exists(view + QStringLiteral("/desktop.ini")));
    SettingsLight settings;
    Registry entry;
    // MachineListOnly restricts the search to the computer's own list, so an entry made only for
    // the current user would not pass.
    EXPECT_TRUE(settings.mbOpenVaultKey(kVault, entry, nullptr, false,
                                        SettingsLight::MachineListOnly | SettingsLight::ReadAccess));
    EXPECT_EQ(settings.moGetShellRoot(kVault), view + QLatin1Char('/'));
    EXPECT_EQ(opened, QStringList {view + QLatin1Char('/')});
    // No description file is left in the temp folder.
    EXPECT_TRUE(QDir(hs::tempFolder()).entryList({QStringLiteral("qbx*")}, QDir::Files).isEmpty());
}

// Refused for want of the administrator's rights, the set-up program is
// started again through the desktop's elevation prompt; a dismissed prompt,
// or none on the computer, reports the first refusal with its reason.
TEST(SharedViewElevation, ARefusalForWantOfRightsGoesThroughTheElevationPrompt)
{
    const QString folder = hs::test::freshDir(QStringLiteral("elevation"));
    const QString install = folder + QStringLiteral("/install");
    const QString bin = folder + QStringLiteral("/bin");
    const QString record = folder + QStringLiteral("/record");
    ASSERT_TRUE(QDir().mkpath(install) && QDir().mkpath(bin));
    // The file is closed before it is made executable, so its buffered text has been written out
    // before anything starts it.
    const auto writeScript = [](const QString &path, const QByteArray &body) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        file.close();
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    };
    // The stand-in set-up program refuses unless started "elevated", and
    // then records its arguments and whether the description file is there.
    writeScript(install + QStringLiteral("/Scopeprep"),
                "if [ -z \"$FAKE_ROOT\" ]; then\n"
                "  echo \"0x80070005 E_ACCESSDENIED: Only the computer's administrator (root) can make a view.\" >&2\n"
                "  exit 1\n"
                "fi\n"
                "{ printf '%s\\n' \"$@\"; [ -f \"$2\" ] && echo described; } > \"$RECORD\"\n");
    const QByteArray oldPath = qgetenv("PATH");
    // Only the private folder is searched, so a pkexec of the system is not found and each row
    // decides whether there is one.
    qputenv("PATH", QFile::encodeName(bin));
    qputenv("RECORD", QFile::encodeName(record));
    VaultItem item;
    item.vaultName = QStringLiteral("Demo");
    item.viewFolder = folder + QStringLiteral("/views/Demo");
    item.mvAddServer(QStringLiteral("vm"), 3030);

    // In the "granted" row the fake pkexec sets FAKE_ROOT and runs its arguments, so the set-up
    // program starts a second time and passes its own check. Exit code 126 is what pkexec returns
    // for a dismissed prompt; there, and without any pkexec, the result remains the E_ACCESSDENIED
    // of the first start.
    const struct
    {
        const char *name;
        QByteArray pkexec; // empty: no elevation prompt on the computer
        HRESULT result;
        bool ran;
    } rows[] = {
        {"granted", "FAKE_ROOT=1 exec \"$@\"\n", S_OK, true},
        {"dismissed", "echo 'Error executing command as another user: Not authorized' >&2\nexit 126\n", E_ACCESSDENIED,
         false},
        {"no prompt", QByteArray(), E_ACCESSDENIED, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Both files are removed first, so that a record found afterwards was written in this row
        // and a prompt from the row before is not used again.
        QFile::remove(record);
        QFile::remove(bin + QStringLiteral("/pkexec"));
        if (!row.pkexec.isEmpty())
            writeScript(bin + QStringLiteral("/pkexec"), row.pkexec);
        QString reason;
        EXPECT_EQ(ghCreateSharedView(item, install, reason), row.result);
        QFile ran(record);
        // The first, refused start exits before it writes the record, so the file exists exactly
        // when the elevated start took place.
        EXPECT_EQ(ran.open(QIODevice::ReadOnly), row.ran);
        if (row.ran) {
            const QStringList lines = QString::fromUtf8(ran.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // The lines are the two arguments and the word "described", which the script adds only
            // when the file named by the second argument exists at that moment. The description
            // file must therefore still be there during the elevated start, and not be removed
            // after the first refusal.
            ASSERT_EQ(lines.size(), 3);
            EXPECT_EQ(lines.at(0), QStringLiteral("/attach_to_vault_shared"));
            EXPECT_TRUE(lines.at(1).contains(QStringLiteral("qbx")));
            EXPECT_EQ(lines.at(2), QStringLiteral("described"));
            EXPECT_TRUE(reason.isEmpty());
        } else {
            EXPECT_TRUE(reason.contains(QStringLiteral("(root)"))) << qPrintable(reason);
        }
    }
    // The environment belongs to the whole process, so later tests need the old search path back.
    qputenv("PATH", oldPath);
    // No description file is left behind either way.
    EXPECT_TRUE(QDir(hs::tempFolder()).entryList({QStringLiteral("qbx*")}, QDir::Files).isEmpty());
}

TEST_F(ServerViews, AfterTheServerRestartsTheNextRefreshReconnects)
{
    alertpane::ScriptedScope prompter;
    VaultNode *vault = loggedInDemo(*prompter);
    ASSERT_TRUE(vault);
    ServerNode *server =
        static_cast<RootNode *>(root)->mpFindServerNode(QStringLiteral("127.0.0.1"), false, QString(), 0);
    ASSERT_TRUE(server);
    // Noted before the stop, because the restarted server must listen where the tree's nodes
    // expect it.
    const std::uint16_t port = daemon.port();

    // While it is down, a vault refresh reports it and ends the login.
    daemon.stop();
    prompter->clearRecords();
    // Two answers are ready, but the test asks only for at least one message, so it does not
    // depend on how many the lost connection causes.
    prompter->pushAnswer(IDOK);
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(vault->meOnMenuCmd(nullptr, VaultNode::cmdRefresh, nullptr), AdminNode::cmcLoggedOut);
    EXPECT_FALSE(vault->info()->mbIsLoggedIn());
    EXPECT_FALSE(prompter->records().isEmpty());

    // Back on the same port: the server refresh opens a new connection and
    // logs in as on a first contact (the server forgot the session), and the
    // vault login works again, without a restart of the tree.
    vk::DaemonConfig config;
    // The same data folder gives the restarted server its vault and its administrator again, which
    // is why neither is set up a second time here.
    config.dataDir = dir + QStringLiteral("/vault-server");
    config.port = port;
    config.discovery = false;
    config.socketPath = QStringLiteral("-");
    config.logRequests = false;
    QString error;
    ASSERT_TRUE(daemon.start(config, &error)) << error.toStdString();
    prompter->clearRecords();
    // From here on a prompt without a queued answer fails the test with its caption and text, so
    // an extra question during the reconnect does not pass unnoticed.
    prompter->setUnansweredHandler([](const alertpane::PromptRecord &r) {
        ADD_FAILURE() << "unanswered prompt: " << r.caption.toStdString() << " / " << r.text.toStdString();
    });
    gatepane::scriptLogin(*prompter, kServerAdmin, kServerAdminPassword);
    EXPECT_TRUE(server->mbRefresh());
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    prompter->clearRecords();
    // Looked up again, because the refresh reads the vault list anew and the pointer from before
    // may belong to a node that is gone.
    vault = static_cast<VaultNode *>(server->mpoFindVault(kVault));
    ASSERT_TRUE(vault);
    EXPECT_TRUE(vault->mpoGetSpMgr(QStringLiteral("Admin"), kAdminPassword, false, 0));
    EXPECT_EQ(vault->meOnMenuCmd(nullptr, VaultNode::cmdRefresh, nullptr), AdminNode::cmcReload);
    EXPECT_TRUE(vault->info()->mbIsLoggedIn());
    for (const auto &record : prompter->records())
        ADD_FAILURE() << "unexpected message: " << record.text.toStdString();
}

// A vault login to an archive server whose key is not the one pinned for
// it (the server set up again, or another computer in its place) is refused
// with the refusal's own words and what to do, not only "Could not connect".
TEST_F(ServerViews, AVaultLoginToAServerWithAnotherKeySaysSoAndWhatToDo)
{
    alertpane::ScriptedScope prompter;
    ServerNode *server = loopbackWithVaults(*prompter);
    ASSERT_TRUE(server);
    auto *vault = static_cast<VaultNode *>(server->mpoFindVault(kVault));
    ASSERT_TRUE(vault);
    const QString entry = QStringLiteral("127.0.0.1:%1").arg(daemon.port());
    // The connection made by loopbackWithVaults has pinned the daemon's key under address and
    // port. Asserted first, since without that pin the next line would add an entry instead of
    // replacing one.
    ASSERT_TRUE(ServerKeyPins::current()->pinnedKey(entry));
    // Changes the client's side only: the daemon keeps its key, and the pin no longer matches it,
    // which looks to the client the same as a server with a new key.
    ASSERT_TRUE(ServerKeyPins::current()->storePin(entry, QByteArray(32, 'x')));
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    // The login dialog that follows is cancelled.
    prompter->pushModalAnswer(QDialog::Rejected);
    EXPECT_FALSE(vault->mpoGetSpMgr(QStringLiteral("Admin"), kAdminPassword, false, 0));
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    const QStringList said = messages(*prompter);
    // One message in all: the refusal takes the place of a bare "Could not connect" and is not
    // followed by a second text.
    ASSERT_EQ(said.size(), 1) << said.join(u'|').toStdString();
    EXPECT_EQ(said.first().toStdString(),
              QStringLiteral("Could not connect to the Archive Server.\nThe archive server %1 presented a different "
                             "public key than on first contact. The connection was refused: either the server was "
                             "set up again with a new key, or another computer answers in its place. Ask the "
                             "server's administrator; only when the server's key was replaced on purpose, remove the "
                             "server from the tree and add it again.")
                  .arg(entry)
                  .toStdString());
}

TEST_F(ServerViews, TheManagersVaultOperationsReachTheArchiveServer)
{
    alertpane::ScriptedScope prompter;
    RefPtr<FVManager> manager(new FVManager);
    IFVManager &ops = *manager; // as a module holds it
    QString user, password, domain;
    gatepane::scriptLogin(*prompter, kServerAdmin, kServerAdminPassword);
    ASSERT_EQ(ops.mhConnect(QStringLiteral("127.0.0.1"), daemon.port(), user, password, domain, false), S_OK);

    // Names and values belong together by position: "Server" is left empty, "SQLDbName" gets
    // "NewDb", and "VaultID" the last entry.
    const QStringList names {QStringLiteral("Server"), QStringLiteral("SQLDbName"), QStringLiteral("VaultID")};
    const QStringList values {QString(), QStringLiteral("NewDb"),
                              QStringLiteral("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9")};
    // Every vault operation needs a current vault; adding needs the archive folder too.
    EXPECT_EQ(ops.mhAddVault(names, values), E_INVALIDARG);
    ops.mvSetCurrentVault(QStringLiteral("NewVault"));
    EXPECT_EQ(ops.mhAddVault(names, values), E_INVALIDARG);
    ops.mvSetArchiveFolder(QStringLiteral("<local>\\Archives"));
    EXPECT_EQ(ops.mhAddVault(names, values.mid(1)), E_INVALIDARG);

    // S_FALSE is a success code, so the answer has to be compared with S_OK; SUCCEEDED would be
    // true for a vault that does not exist.
    EXPECT_EQ(ops.mhVaultExists(QStringLiteral("NewVault")), S_FALSE);
    ASSERT_EQ(ops.mhAddVault(names, values), S_OK);
    // Written in other letters than when it was added: vault names are found without regard to
    // case.
    EXPECT_EQ(ops.mhVaultExists(QStringLiteral("newvault")), S_OK);
    QString value;
    ASSERT_EQ(ops.mhGetValue(QStringLiteral("SQLDbName"), value), S_OK);
    EXPECT_EQ(value, QStringLiteral("NewDb"));
    EXPECT_EQ(ops.mhSetSQLCredentials(QStringLiteral("new_owner"), QStringLiteral("owner-secret")), S_OK);
    EXPECT_EQ(ops.mhSetUseDefaultUsers(true), S_OK);
    ASSERT_EQ(ops.mhGetValue(QStringLiteral("UseDefaultUsers"), value), S_OK);
    // The flag given as true is stored as the text "1".
    EXPECT_EQ(value, QStringLiteral("1"));
    EXPECT_TRUE(SUCCEEDED(ops.mhPrepareUserReplication()));
    ASSERT_EQ(ops.mhUninstallVault(), S_OK);
    EXPECT_EQ(ops.mhVaultExists(QStringLiteral("NewVault")), S_FALSE);
}

TEST(PolicyManager, ThePolicyKeyWinsAndAnUnreadablePolicyValueEndsTheLookUp)
{
    Registry policy, product;
    ASSERT_TRUE(policy.mbOpen(HKEY_CURRENT_USER,
                              QString::fromUtf16(hs::kPolicyRootKey) + QStringLiteral("\\PolicyTest"), KEY_ALL_ACCESS,
                              true));
    ASSERT_TRUE(
        product.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\PolicyTest"), KEY_ALL_ACCESS, true));
    const PolicyManager manager(QStringLiteral("Switch"), QStringLiteral("PolicyTest"), 1, 1, 0);
    Registry open;
    // Neither key holds the value yet, and a missing value counts as unreadable, not as off.
    EXPECT_EQ(manager.meGetState(), PolicyManager::stUnreadable);
    ASSERT_TRUE(product.mbSetDword(QStringLiteral("Switch"), 0));
    EXPECT_EQ(manager.meGetState(), PolicyManager::stOff);
    EXPECT_FALSE(manager.mbIsSetByPolicy(open));
    // 7 is a readable number but neither 0 nor 1, so it gets a state of its own. The policy value
    // 1 set next wins over it.
    ASSERT_TRUE(product.mbSetDword(QStringLiteral("Switch"), 7));
    EXPECT_EQ(manager.meGetState(), PolicyManager::stOther);
    ASSERT_TRUE(policy.mbSetDword(QStringLiteral("Switch"), 1));
    EXPECT_EQ(manager.meGetState(), PolicyManager::stOn);
    // Besides the answer, the call hands back the key it found the value in, opened; the earlier
    // call with only the product value returned false.
    EXPECT_TRUE(manager.mbIsSetByPolicy(open));
    EXPECT_TRUE(open.mbIsOpen());
    // A text under the policy key is no number: unreadable, whatever the
    // product key says.
    ASSERT_TRUE(policy.mbSetString(QStringLiteral("Switch"), QStringLiteral("1")));
    EXPECT_EQ(manager.meGetState(), PolicyManager::stUnreadable);
    // This test has no fixture to clean up after it, and the values would otherwise stay in the
    // registry for later tests.
    policy.mbDeleteValue(QStringLiteral("Switch"));
    product.mbDeleteValue(QStringLiteral("Switch"));
}
