// The socket layer's settings: server key pins kept in the registry store,
// socket and encryption switches read from it, vault keys naming the archive
// server, and failures written to the local log.
#include "sock_support.h"

#include "shared/infra/errlog.h"
#include "shared/infra/settings.h"
#include "shared/infra/vlg.h"

#include "platform/text.h"

#include "testsupport/productvalues.h"
#include "testsupport/testenv.h"

#include <QFile>
#include <QScopeGuard>

#include <netinet/in.h>
#include <sys/socket.h>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace socktest;

namespace {

using hs::test::putProductValue;

// Writes product values into fresh registry hives and checks what the socket layer makes of them:
// pins, switches and the server a vault names. Values go in as raw bytes, so wrong types and sizes
// can be stored as well. Switch objects filled by fromRegistry are snapshots, which is why a test
// writes its values first and loads them afterwards. Several tests then let an ASFileHandler talk
// to a server on the loopback address, to see that a setting reaches a real transfer. Log checks
// count the records beforehand and look at those added since.
QByteArray dword(DWORD v)
{
    QByteArray b(4, Qt::Uninitialized);
    // Low byte first, as a REG_DWORD is stored: 4711 is 0x1267 and becomes 67 12 00 00.
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}

// Fresh user and machine hives for each test; the previous ones come back
// afterwards so the rest of the binary keeps its own.
class SockSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_hives.emplace();
        ServerKeyPins::setCurrent(nullptr); // the registry store
    }
    void TearDown() override
    {
        m_hives.reset();
        // A test may have made a pin store on its own stack current; by now that object is gone,
        // so the pointer must not stay.
        ServerKeyPins::setCurrent(nullptr);
    }

    static void remove(HKEY root, const QString &subKey, const QString &name)
    {
        HKEY key = nullptr;
        // The key has to exist already, as it is opened and not created. A failed assertion leaves
        // just this helper, and the calling test runs on.
        ASSERT_EQ(RegOpenKeyEx(root, hs::productRootKey() + QLatin1Char('\\') + subKey, 0, KEY_ALL_ACCESS, &key),
                  ERROR_SUCCESS);
        RegDeleteValue(key, name);
        RegCloseKey(key);
    }

    SwitchGuard guard;

private:
    // Optional, so that the hives are swapped in SetUp and given back in TearDown, not when the
    // fixture object is built and destroyed.
    std::optional<hs::test::FreshHivesScope> m_hives;
};

// The records of this binary's local log that the test added after `from`.
QList<hs::vlg::Record> logRecordsSince(qsizetype from)
{
    QList<hs::vlg::Record> all;
    hs::vlg::Reader reader(gErrLog().logPath());
    hs::vlg::Record r;
    // Any state other than Record ends the loop, so records behind an unreadable one would not be
    // listed.
    while (reader.isOpen() && reader.next(&r) == hs::vlg::Reader::State::Record)
        all.append(r);
    // `from` is a count taken earlier, which works as an index because new records are added at
    // the end.
    return all.mid(from);
}

qsizetype logRecordCount() { return logRecordsSince(0).size(); }

// SHA-256 of the DER public key the server presents now.
QByteArray currentServerFingerprint()
{
    CryptHandles h;
    EVP_PKEY_up_ref(CryptContext::instance().serverKey());
    h.rsaKey = CryptContext::instance().serverKey();
    // The DER data starts after the first 12 bytes of the exported blob; hashing those as well
    // would give a value that matches no pin.
    const QByteArray der = h.moExportRsaPublicKey().mid(12);
    unsigned char md[32];
    unsigned int len = 0;
    EVP_Digest(der.constData(), size_t(der.size()), md, &len, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char *>(md), int(len));
}

// A server on 127.0.0.1 (a given port, or a free one) with the process's
// current server key; pins are not touched.
struct PlainServer
{
    explicit PlainServer(std::uint16_t port = 0) : server(store)
    {
        server.mvInitServer(QStringLiteral("127.0.0.1"), port);
        server.mvStart();
    }
    ~PlainServer() { server.mvStop(); }
    // Declared before server, so the store is built first and destroyed last; the server refers to
    // it during its whole life.
    MemoryStore store;
    ASServer server;
};

TEST_F(SockSettingsTest, ServerKeyIsPinnedInTheRegistryAndAChangedKeyIsRefused)
{
    // Runs on an early return from a failed assertion too, so that no later test goes on with a
    // key loaded here.
    auto resetKey = qScopeGuard([] { CryptContext::instance().mvReset(); });
    const QString keyFile = hs::test::freshDir() + QStringLiteral("/first.pem");
    ASSERT_TRUE(CryptContext::instance().mbLoadOrCreateServerKey(keyFile));
    // Taken while the first key is current; after the reset below it could no longer be worked out
    // from the context.
    const QByteArray firstPin = currentServerFingerprint();
    MemoryCatalog catalog;

    std::uint16_t port = 0;
    {
        PlainServer first;
        port = first.server.port();
        first.store.files[3] = pattern(5000);
        ASFileHandler h(&catalog, QStringLiteral("Vault"), QStringLiteral("127.0.0.1"), port);
        QByteArray back;
        // Fetching a file makes the handler connect and exchange keys, and that is what stores the
        // pin read back further down.
        ASSERT_EQ(h.mhGetFileToBuffer(3, 0, back), S_OK);
        EXPECT_EQ(back, pattern(5000));
    }
    // First contact stored the pin with the server entry.
    const QString entry = QStringLiteral("127.0.0.1:%1").arg(port);
    {
        SettingsLight settings;
        Registry key;
        ASSERT_TRUE(
            key.mbOpen(settings.mpoGetUserRootKey()->mhKey(), QStringLiteral("Servers\\") + entry, KEY_READ, false));
        QByteArray stored;
        DWORD type = 0;
        ASSERT_TRUE(key.mbGetBinary(QStringLiteral("PublicKeySha256"), stored, &type));
        EXPECT_EQ(type, REG_BINARY);
        EXPECT_EQ(stored, firstPin);
    }

    // Another server with another key on the same host and port, met by a
    // new handler and a new pin store (as after a restart of the client).
    CryptContext::instance().mvReset();
    // A new store object has seen no key itself, so a refusal must come from the pin in the
    // registry.
    RegistryServerKeyPins restartedPins;
    ServerKeyPins::setCurrent(&restartedPins);
    const qsizetype logBefore = logRecordCount();
    {
        // It has to be the same port: the pin is filed under host and port, and another port would
        // count as a first contact.
        PlainServer impostor(port);
        impostor.store.files[3] = pattern(10);
        ASFileHandler h(&catalog, QStringLiteral("Vault"), QStringLiteral("127.0.0.1"), port);
        QByteArray back;
        EXPECT_EQ(h.mhGetFileToBuffer(3, 0, back), E_FVC_SOCKET_CANT_CONNECT);
        EXPECT_TRUE(back.isEmpty());
        const std::int32_t before = std::int32_t(impostor.store.files.size());
        // Sending is tried as well as fetching. The exchange fails before the file goes out, so
        // the number of stored files stays the same.
        EXPECT_EQ(h.mhAddFileFromBuffer(QStringLiteral("x"), 1, true, "abc", 3, nullptr), E_FVC_SOCKET_CANT_CONNECT);
        EXPECT_EQ(std::int32_t(impostor.store.files.size()), before); // nothing reached the impostor
    }
    bool logged = false;
    for (const hs::vlg::Record &r : logRecordsSince(logBefore))
        if (r.header.status == E_FVC_SOCKET_CANT_CONNECT && r.function == QStringLiteral("CryptSocket::mvInitClient")
            && r.description
                == QStringLiteral("The archive server %1 presented a different public key than on first "
                                  "contact. The connection was refused: either the server was set up again with a "
                                  "new key, or another computer answers in its place. Ask the server's "
                                  "administrator; only when the server's key was replaced on purpose, remove the "
                                  "server from the tree and add it again.")
                       .arg(entry))
            logged = true;
    EXPECT_TRUE(logged);
    EXPECT_EQ(restartedPins.pinnedKey(entry), std::optional<QByteArray>(firstPin)); // not replaced

    // The first server's key again: accepted by yet another handler.
    CryptContext::instance().mvReset();
    // The file gives back the first key, whose fingerprint equals the pin that the refused
    // connection left in place.
    ASSERT_TRUE(CryptContext::instance().mbLoadOrCreateServerKey(keyFile));
    {
        PlainServer again(port);
        again.store.files[3] = pattern(7);
        ASFileHandler h(&catalog, QStringLiteral("Vault"), QStringLiteral("127.0.0.1"), port);
        QByteArray back;
        EXPECT_EQ(h.mhGetFileToBuffer(3, 0, back), S_OK);
        EXPECT_EQ(back, pattern(7));
    }
}

TEST_F(SockSettingsTest, PinStoreRefusesEntriesThatNameNoKey)
{
    RegistryServerKeyPins pins;
    const QByteArray pin(32, 'p');
    // A backslash separates registry key levels, so the second name would point outside the
    // server's own entry under Servers. Both calls must refuse it, as they do the empty name.
    for (const QString &bad : {QString(), QStringLiteral("host\\..\\Other:1")}) {
        EXPECT_FALSE(pins.storePin(bad, pin)) << qPrintable(bad);
        EXPECT_FALSE(pins.pinnedKey(bad).has_value()) << qPrintable(bad);
    }
    // Names ignore case, like host names.
    ASSERT_TRUE(pins.storePin(QStringLiteral("Archive.Example:3030"), pin));
    EXPECT_EQ(pins.pinnedKey(QStringLiteral("archive.example:3030")), std::optional<QByteArray>(pin));
    // A damaged pin is still a pin: it matches no key and is not replaced.
    putProductValue(HKEY_CURRENT_USER, QStringLiteral("Servers\\broken:1"), QStringLiteral("PublicKeySha256"), REG_SZ,
                    hs::toUtf16Le(QStringLiteral("x"), true));
    // The value is text where binary data is expected. Were it reported as missing, the next key
    // to turn up would be taken as a first contact and pinned.
    ASSERT_TRUE(pins.pinnedKey(QStringLiteral("broken:1")).has_value());
    EXPECT_NE(*pins.pinnedKey(QStringLiteral("broken:1")), pin);
}

// Reads /proc/sys/net/core/wmem_max: the kernel's cap on a requested send buffer.
int kernelSendBufferCap()
{
    QFile f(QStringLiteral("/proc/sys/net/core/wmem_max"));
    // Without the file the cap is taken as 1 << 30, far above the size the test asks for, so the
    // smaller-of-two below picks the requested size.
    if (!f.open(QIODevice::ReadOnly))
        return 1 << 30;
    return f.readAll().trimmed().toInt();
}

TEST_F(SockSettingsTest, SwitchesSetInTheRegistryTakeEffect)
{
    const QString as = QStringLiteral("ArchiveServer");
    const QString crypt = QStringLiteral("Cryptography");
    putProductValue(HKEY_LOCAL_MACHINE, as, QStringLiteral("BufferSizeMultiplier"), REG_DWORD, dword(16));
    // 7 and not 1, to show that a nonzero value other than 1 turns the switch on.
    putProductValue(HKEY_LOCAL_MACHINE, as, QStringLiteral("EnableSendSelect"), REG_DWORD, dword(7));
    putProductValue(HKEY_LOCAL_MACHINE, crypt, QStringLiteral("UseAES128"), REG_DWORD, dword(1));
    // The empty sub-key puts this value directly under the product's root key, not under
    // Cryptography like the other encryption switches.
    putProductValue(HKEY_LOCAL_MACHINE, QString(), QStringLiteral("UseEncryptionFileTransfer"), REG_DWORD, dword(0));
    // Read once, as at program start.
    SocketSwitches::instance() = SocketSwitches::fromRegistry();
    CryptSwitches::instance() = CryptSwitches::fromRegistry();

    EXPECT_TRUE(SocketSwitches::instance().enableSendSelect);
    EXPECT_TRUE(SocketSwitches::instance().adjustBufSize); // missing: the default
    EXPECT_EQ(SocketSwitches::instance().transferBufferSize(), 65536);
    SocketAddressList list;
    ASSERT_EQ(giResolveHost(QStringLiteral("127.0.0.1"), QStringLiteral("0"), list), 0);
    CWinSocket s;
    s.mvCreate(list.front(), true);
    int sndbuf = 0;
    socklen_t len = sizeof sndbuf;
    ASSERT_EQ(::getsockopt(s.handle(), SOL_SOCKET, SO_SNDBUF, &sndbuf, &len), 0);
    s.mvCloseQuietly();
    // With a cap of 212992 the request of 65536 is granted and reads back as 131072; with a cap of
    // 32768 it would read back as 65536.
    EXPECT_EQ(sndbuf, 2 * std::min(65536, kernelSendBufferCap())); // the kernel doubles what it grants

    CryptHandles handles;
    // The handles are built after the switches were loaded, so they start out with the 128 bits of
    // UseAES128.
    EXPECT_EQ(handles.aesBits, 128);
    EXPECT_FALSE(gbUseEncryptionFileTransfer());

    // UseOldCrypt and UseChecksum are read at every call and win over the
    // process's own values while present.
    CryptSwitches::instance().useChecksum = 1;
    putProductValue(HKEY_LOCAL_MACHINE, crypt, QStringLiteral("UseChecksum"), REG_DWORD, dword(0));
    putProductValue(HKEY_LOCAL_MACHINE, crypt, QStringLiteral("UseOldCrypt"), REG_DWORD, dword(1));
    EXPECT_EQ(giUseChecksum(), 0u);
    EXPECT_TRUE(gbUseOldCrypt());
    remove(HKEY_LOCAL_MACHINE, crypt, QStringLiteral("UseChecksum"));
    EXPECT_EQ(giUseChecksum(), 1u);

    // A transfer then runs the older scheme, which caches the vault's key.
    CryptSwitches::instance().useEncryptionFileTransfer = true;
    // Emptied first, so that an entry found at the end can only come from this transfer.
    VaultKeyCache::instance().clear();
    RunningServer peer;
    MemoryCatalog catalog;
    ASFileHandler h(&catalog, QStringLiteral("OldVault"), QStringLiteral("127.0.0.1"), peer.server.port());
    std::int32_t id = 0;
    ASSERT_EQ(h.mhAddFileFromBuffer(QStringLiteral("f"), 1, true, pattern(3000).constData(), 3000, &id), S_OK);
    EXPECT_EQ(peer.store.files[id], pattern(3000));
    std::lock_guard lock(VaultKeyCache::instance().mutex());
    EXPECT_NE(VaultKeyCache::instance().find(QStringLiteral("oldvault")), nullptr);
}

TEST_F(SockSettingsTest, SwitchValuesThatAreNotFourBytesOrOutOfRangeKeepTheDefault)
{
    const QString as = QStringLiteral("ArchiveServer");
    // Each value here would flip its switch if it were taken: eight zero bytes against a default
    // of true, and below two nonzero bytes against a default of false.
    putProductValue(HKEY_LOCAL_MACHINE, as, QStringLiteral("AdjustBufSize"), REG_QWORD, QByteArray(8, '\0'));
    putProductValue(HKEY_LOCAL_MACHINE, as, QStringLiteral("EnableSendSelect"), REG_BINARY, QByteArray(2, '\1'));
    putProductValue(HKEY_LOCAL_MACHINE, as, QStringLiteral("BufferSizeMultiplier"), REG_DWORD, dword(31));
    const SocketSwitches s = SocketSwitches::fromRegistry();
    EXPECT_TRUE(s.adjustBufSize);
    EXPECT_FALSE(s.enableSendSelect);
    // 31 is out of range, so the size stays at the default of 1 << 20.
    EXPECT_EQ(s.transferBufferSize(), 1 << 20);
    // What counts is the length of four bytes, not the type: this one is accepted and turns the
    // switch off. Zero reads the same in either byte order.
    putProductValue(HKEY_LOCAL_MACHINE, as, QStringLiteral("AdjustBufSize"), REG_DWORD_BIG_ENDIAN, QByteArray(4, '\0'));
    EXPECT_FALSE(SocketSwitches::fromRegistry().adjustBufSize);
}

TEST_F(SockSettingsTest, RefusedConnectIsWrittenToTheLocalLog)
{
    std::uint16_t port;
    SocketAddressList list;
    {
        CWinSocket probe;
        ASSERT_EQ(giResolveHost(QStringLiteral("127.0.0.1"), QStringLiteral("0"), list), 0);
        probe.mvCreate(list.front(), true);
        probe.mvBind(list.front());
        sockaddr_storage a {};
        socklen_t len = sizeof a;
        // Binding to port 0 lets the system choose a free port, and this call tells which one. It
        // comes in network byte order, hence the ntohs.
        probe.mvGetSockAddr(a, len);
        port = ntohs(reinterpret_cast<sockaddr_in *>(&a)->sin_port);
        probe.mvCloseQuietly(); // bound but never listening: connects are refused
    }
    ASSERT_EQ(giResolveHost(QStringLiteral("127.0.0.1"), QString::number(port), list), 0);
    const qsizetype before = logRecordCount();
    // The same refused connection is made twice, each time with a new socket, so the one record
    // expected afterwards must belong to the call with logFailures set.
    for (bool logFailures : {false, true}) {
        CWinSocket s;
        s.mvCreate(list.front(), true);
        EXPECT_THROW(s.mvConnect(list.front(), logFailures), CWinSocketException);
        s.mvCloseQuietly();
    }
    const QList<hs::vlg::Record> added = logRecordsSince(before);
    ASSERT_EQ(added.size(), 1); // only the call that asked for it
    EXPECT_EQ(added[0].header.status, E_FVC_SOCKET_CANT_CONNECT);
    EXPECT_EQ(added[0].function, QStringLiteral("CWinSocket::mvConnect"));
    // 10061 is the Windows Sockets number for a refused connection, so the platform's own errno
    // value must have been translated before the text was made.
    EXPECT_EQ(added[0].description,
              QStringLiteral("Could not connect to 127.0.0.1. (socket error #10061: Connection refused.)"));
}

TEST_F(SockSettingsTest, ResolverFailureGivesAWindowsSocketsNumber)
{
    SocketAddressList list;
    // The top-level domain .invalid is reserved and has no hosts, so the lookup fails on a machine
    // with a resolver as well as on one without.
    const int rc = giResolveHost(QStringLiteral("no-such-host.invalid"), QStringLiteral("1"), list);
    // Host not found, or no answer at all where the machine has no resolver.
    EXPECT_TRUE(rc == 11001 || rc == 11002 || rc == 11003 || rc == 11004) << rc;
    EXPECT_EQ(gWSAGetLastError(), rc);
    EXPECT_TRUE(list.empty());
}

TEST_F(SockSettingsTest, SetVaultReadsTheServerFromTheVaultKey)
{
    RunningServer peer;
    // User vaults are stored under Vaults and machine vaults under Databases. Without withPort the
    // ServerPort value is left out altogether, which is not the same as storing a 0.
    auto putVault = [&](HKEY root, const QString &vault, bool withPort, DWORD port) {
        const QString key =
            (root == HKEY_CURRENT_USER ? QStringLiteral("Vaults\\") : QStringLiteral("Databases\\")) + vault;
        const auto sz = [](const char *t) { return hs::toUtf16Le(QString::fromLatin1(t), true); };
        putProductValue(root, key, QStringLiteral("DbName"), REG_SZ, sz("db"));
        putProductValue(root, key, QStringLiteral("DbServer"), REG_SZ, sz("localhost"));
        putProductValue(root, key, QStringLiteral("ShellRoot"), REG_SZ, sz("/vaults/x"));
        putProductValue(root, key, QStringLiteral("ServerLoc"), REG_SZ, sz("127.0.0.1"));
        if (withPort)
            putProductValue(root, key, QStringLiteral("ServerPort"), REG_DWORD, dword(port));
    };
    // The port is that of the running peer, so the transfer at the end succeeds only if the
    // handler took it from this key.
    putVault(HKEY_CURRENT_USER, QStringLiteral("UserVault"), true, peer.server.port());
    putProductValue(HKEY_CURRENT_USER, QStringLiteral("Vaults\\UserVault"), QStringLiteral("VaultType"), REG_DWORD,
                    dword(3));
    putVault(HKEY_LOCAL_MACHINE, QStringLiteral("MachineVault"), true, 4711);
    putVault(HKEY_CURRENT_USER, QStringLiteral("NoPort"), false, 0);

    // The rows run in order on one handler. A failed call keeps the server of the last success, so
    // NoPort, Unknown and the empty name still show port 4711 from MachineVault. The last row has
    // to be the vault of the running peer, which the transfer after the loop uses.
    struct Row
    {
        const char *vault;
        HRESULT expected;
        const char *location; // after the call
        std::uint32_t port;
        std::uint32_t vaultType;
    } rows[] = {
        {"MachineVault", S_OK, "127.0.0.1", 4711, 0}, // not in the user list: the machine's
        {"NoPort", E_FVC_CANT_OPEN_REGISTRY, "127.0.0.1", 4711, 0},
        {"Unknown", E_FVC_CANT_OPEN_REGISTRY, "127.0.0.1", 4711, 0},
        {"", E_FVC_CANT_OPEN_REGISTRY, "127.0.0.1", 4711, 0},
        {"uservault", S_OK, "127.0.0.1", peer.server.port(), 3},
    };
    MemoryCatalog catalog;
    ASFileHandler h(&catalog, QString(), QString(), 0);
    for (const Row &r : rows) {
        EXPECT_EQ(h.mhSetVault(QString::fromLatin1(r.vault)), r.expected) << r.vault;
        // The name changes even when the call fails, unlike the location and the port: after
        // Unknown the handler has that name but the earlier vault's server.
        EXPECT_EQ(h.vaultName(), QString::fromLatin1(r.vault)) << r.vault;
        EXPECT_EQ(h.serverLocation(), QString::fromLatin1(r.location)) << r.vault;
        EXPECT_EQ(h.serverPort(), r.port) << r.vault;
        EXPECT_EQ(h.vaultType(), r.vaultType) << r.vault;
    }
    // The handler now reaches the vault's server.
    std::int32_t id = 0;
    ASSERT_EQ(h.mhAddFileFromBuffer(QStringLiteral("a"), 0, true, "hello", 5, &id), S_OK);
    EXPECT_EQ(peer.store.files[id], QByteArray("hello"));
}

} // namespace
