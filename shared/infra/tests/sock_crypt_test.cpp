// Key exchange, cipher framing and key pinning over loopback.
#include "sock_support.h"

#include "testsupport/testenv.h"

#include <QFile>

#include <netinet/in.h>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace socktest;

namespace {

// Runs a client and a server CryptSocket against each other over a connected pair of plain
// sockets. Messages go through the enciphering sockets, while raw bytes are read or planted on the
// plain ends beneath. A test usually builds the Pair, wraps its ends, runs the exchange and then
// sends messages. The current pin store, the switches, the server key in CryptContext and the
// vault key cache belong to the whole process, so a test sets them up before it builds the sockets
// that depend on them.
class CryptTest : public ::testing::Test
{
protected:
    CryptTest() { ServerKeyPins::setCurrent(&pins); }
    // The body runs before the members are destroyed, so the process-wide pointer is cleared while
    // pins still exists.
    ~CryptTest() override { ServerKeyPins::setCurrent(nullptr); }

    void exchange(CryptSocket &client, CryptSocket &server) { keyExchange(client, server); }

    SwitchGuard guard;
    MemoryServerKeyPins pins;
};

TEST_F(CryptTest, ExchangeCarriesMessagesBothWays)
{
    for (bool aes128 : {false, true}) {
        // Set before the sockets are built, since fresh CryptHandles take their key length from
        // this switch: 128 bits give the 16-byte key checked below, otherwise it has 32 bytes.
        CryptSwitches::instance().useAes128 = aes128;
        Pair p;
        CryptSocket client(p.client), server(p.server);
        exchange(client, server);
        EXPECT_EQ(client.handles().aesKey.size(), aes128 ? 16 : 32);
        EXPECT_EQ(server.handles().aesKey, client.handles().aesKey);

        const QByteArray msg = pattern(1000);
        client.miWrite(msg.constData(), int(msg.size()), 5);
        QByteArray got(1000, Qt::Uninitialized);
        server.mvRead(got.data(), 1000, 5);
        EXPECT_EQ(got, msg);
        server.miWrite(msg.constData(), 16, 5);
        // A 16-byte message is 32 bytes of cipher text on the wire.
        char raw[32];
        // Read from the plain end, so the bytes come undeciphered: 16 * (16 / 16 + 1) = 32.
        // S_FALSE afterwards shows that no length field or trailer travels with the cipher text.
        p.client.mvRead(raw, 32, 5);
        EXPECT_EQ(p.client.mhIsDataAvailable(0), S_FALSE);
    }
}

TEST_F(CryptTest, ReadOfAnotherSizeIsRefused)
{
    Pair p;
    CryptSocket client(p.client), server(p.server);
    exchange(client, server);
    // 20 bytes encipher into 32, the size a 16-byte read expects.
    const QByteArray msg = pattern(20);
    server.miWrite(msg.constData(), 20, 5);
    char buf[16];
    try {
        // 16 * (20 / 16 + 1) and 16 * (16 / 16 + 1) are both 32, so the read gets its full count
        // from the wire and finds the mismatch, 20 against 16, after deciphering.
        client.mvRead(buf, 16, 5);
        FAIL() << "no exception";
    } catch (const CWinSocketException &e) {
        EXPECT_EQ(e.mhGetCode(), E_FVC_UNKNOWN_ERROR);
        EXPECT_EQ(e.moGetMessage(), QStringLiteral("Size of decrypted data does not match requested size."));
    }
}

TEST_F(CryptTest, TamperedPaddingIsACryptographicFailure)
{
    Pair p;
    CryptSocket client(p.client), server(p.server);
    exchange(client, server);
    // Enciphered by hand so that one byte can be changed on the way: the
    // last byte of the first block turns the padding of the second to 0.
    std::vector<std::uint8_t> cipher;
    const QByteArray msg = pattern(16);
    ASSERT_TRUE(server.handles().mhAesEncrypt(reinterpret_cast<const std::uint8_t *>(msg.constData()), 16, cipher));
    ASSERT_EQ(cipher.size(), 32u);
    // A 16-byte message is followed by a whole block of padding bytes 0x10. Deciphering XORs that
    // block with the cipher block before it, so flipping 0x10 in byte 15 gives 0x10 ^ 0x10 = 0,
    // which is not a valid padding length.
    cipher[15] ^= 0x10;
    p.server.miWrite(cipher.data(), 32, 5);
    char buf[16];
    try {
        client.mvRead(buf, 16, 5);
        FAIL() << "no exception";
    } catch (const CWinSocketException &e) {
        EXPECT_EQ(e.mhGetCode(), NTE_BAD_DATA);
        EXPECT_EQ(e.moGetMessage(), QStringLiteral("Cryptographic failure."));
        EXPECT_EQ(e.moGetLocation(), QStringLiteral("CryptSocket::mvRead"));
    }
}

TEST_F(CryptTest, RsaChunking)
{
    CryptHandles h;
    ASSERT_TRUE(h.mhImportRsaKey(QByteArray(), false) == false);
    EVP_PKEY_up_ref(CryptContext::instance().serverKey());
    h.rsaKey = CryptContext::instance().serverKey();
    struct Row
    {
        // Byte counts. An RSA block takes up to 245 bytes (256 less 11 of padding) and yields 256:
        // 246 needs a second block, and 300 splits into 245 + 55, so both give 512.
        int in, out;
    } rows[] = {{245, 256}, {246, 512}, {300, 512}, {1, 256}};
    for (const Row &r : rows) {
        QByteArray cipher, plain;
        const QByteArray input = pattern(r.in);
        ASSERT_TRUE(h.mhRsaEncrypt(input, cipher)) << r.in;
        EXPECT_EQ(cipher.size(), r.out) << r.in;
        ASSERT_TRUE(h.mhRsaDecrypt(cipher, plain));
        EXPECT_EQ(plain, input);
    }
    QByteArray out;
    EXPECT_FALSE(h.mhRsaEncrypt(QByteArray(), out));
}

TEST_F(CryptTest, ServerKeyIsPinnedOnFirstContact)
{
    {
        Pair p;
        CryptSocket client(p.client), server(p.server);
        // The pin is filed under this name, so it must be set before the exchange that checks the
        // key.
        client.mvSetServerIdentity(QStringLiteral("archive:3030"));
        exchange(client, server);
        EXPECT_TRUE(pins.pinnedKey(QStringLiteral("archive:3030")).has_value());
    }
    {
        // The same key again is accepted.
        Pair p;
        CryptSocket client(p.client), server(p.server);
        client.mvSetServerIdentity(QStringLiteral("archive:3030"));
        exchange(client, server);
        EXPECT_TRUE(client.mbIsInitialised());
    }
    // The pin store belongs to the fixture and outlives the reset, so the pin of the old key is
    // still there to compare with.
    CryptContext::instance().mvReset(); // the server now has another key
    {
        Pair p;
        CryptSocket client(p.client), server(p.server);
        client.mvSetServerIdentity(QStringLiteral("archive:3030"));
        try {
            exchange(client, server);
            FAIL() << "a changed key was accepted";
        } catch (const CWinSocketException &e) {
            EXPECT_EQ(e.mhGetCode(), E_FVC_SOCKET_CANT_CONNECT);
            EXPECT_TRUE(e.moGetMessage().contains(QStringLiteral("different public key")));
        }
        EXPECT_FALSE(client.mbIsInitialised());
    }
}

TEST_F(CryptTest, OversizedPeerLengthsAreRefused)
{
    struct Row
    {
        const char *name;
        bool clientSide; // the length goes to the client (else to the server)
        // Sent low byte first with nothing after it, so the victim must refuse on the length
        // alone: 100 goes out as 64 00 00 00 and is no multiple of the 256-byte RSA block.
        std::uint32_t length;
    } rows[] = {
        {"public key blob", true, kMaxKeyBlob + 1},
        {"wrapped key", false, kMaxWrappedKey + 256},
        {"wrapped key not in blocks", false, 100},
    };
    for (const Row &r : rows) {
        Pair p;
        CWinSocket &peer = r.clientSide ? p.server : p.client;
        CryptSocket victim(r.clientSide ? p.client : p.server);
        if (!r.clientSide) {
            // Let the server send its key first; the fake client ignores it.
            std::thread t([&] {
                std::uint8_t len[4] = {std::uint8_t(r.length), std::uint8_t(r.length >> 8),
                                       std::uint8_t(r.length >> 16), std::uint8_t(r.length >> 24)};
                peer.miWrite(len, 4, 5);
            });
            // The four bytes are on the connection before mvInitServer starts, so the victim does
            // not have to wait for its peer.
            t.join();
        } else {
            std::uint8_t len[4] = {std::uint8_t(r.length), std::uint8_t(r.length >> 8), std::uint8_t(r.length >> 16),
                                   std::uint8_t(r.length >> 24)};
            peer.miWrite(len, 4, 5);
        }
        try {
            if (r.clientSide)
                victim.mvInitClient();
            else
                victim.mvInitServer();
            FAIL() << r.name;
        } catch (const CWinSocketException &e) {
            EXPECT_EQ(e.mhGetCode(), E_INVALIDARG) << r.name;
        }
    }
}

TEST_F(CryptTest, ServerKeyFileIsReusedAndPrivate)
{
    const QString path = hs::test::freshDir() + QStringLiteral("/server.key");
    ASSERT_TRUE(CryptContext::instance().mbLoadOrCreateServerKey(path));
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    CryptHandles a;
    EVP_PKEY_up_ref(CryptContext::instance().serverKey());
    a.rsaKey = CryptContext::instance().serverKey();
    const QByteArray first = a.moExportRsaPublicKey();
    // Drops the key in memory, so the second load can match the first only by reading the file.
    CryptContext::instance().mvReset();
    ASSERT_TRUE(CryptContext::instance().mbLoadOrCreateServerKey(path));
    CryptHandles b;
    EVP_PKEY_up_ref(CryptContext::instance().serverKey());
    b.rsaKey = CryptContext::instance().serverKey();
    EXPECT_EQ(b.moExportRsaPublicKey(), first);
    CryptContext::instance().mvReset();
}

TEST_F(CryptTest, OlderSchemeRoundTripAndVaultKeyCache)
{
    CryptSwitches::instance().useOldCrypt = true;
    VaultKeyCache::instance().clear();
    const QByteArray msg = pattern(3000);
    struct Round
    {
        const char *vault;
        QByteArray offered;
        std::int64_t stamp;
        QByteArray expectedKey; // the material the client then holds
    };
    const QByteArray first = pattern(40), second = pattern(41);
    const Round rounds[] = {
        {"Vault", first, 1234, first},
        // Same time stamp, names differing in case: the cached key is used
        // and no exchange runs, so the newly offered material is not taken.
        {"VAULT", second, 1234, first},
        // A time stamp of 0 always fetches the key.
        {"vault", second, 0, second},
    };
    for (const Round &r : rounds) {
        Pair p;
        CryptDataSocket client(p.client.handle()), server(p.server.handle());
        std::thread t([&] {
            server.mvSetupKeyServer(r.offered, r.stamp);
            server.miWrite(msg.constData(), int(msg.size()), 5);
        });
        client.mvSetupKey(QString::fromLatin1(r.vault));
        QByteArray got(msg.size(), Qt::Uninitialized);
        client.mvRead(got.data(), int(got.size()), 5);
        t.join();
        // The server enciphers with what it offered, so the text is readable just when the client
        // holds the same material. In the second round the client keeps first while the server
        // uses second: got differs from msg, and both sides of this comparison are false.
        EXPECT_EQ(got == msg, r.expectedKey == r.offered) << r.vault;
        // Held for as long as the entry is used, since find returns a pointer to data in the
        // shared cache.
        std::lock_guard lock(VaultKeyCache::instance().mutex());
        auto *e = VaultKeyCache::instance().find(QStringLiteral("vault"));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->material, r.expectedKey) << r.vault;
    }

    // The DES messages of the older CryptSocket: 8 * (n / 8 + 1) bytes.
    Pair p;
    CryptSocket client(p.client), server(p.server);
    ASSERT_TRUE(client.mbUsesOldScheme());
    exchange(client, server);
    // 20 bytes travel as 8 * (20 / 8 + 1) = 24; the 8-byte message further down takes 8 * (8 / 8 +
    // 1) = 16, a whole extra block.
    client.miWrite(msg.constData(), 20, 5);
    char got[20];
    server.mvRead(got, 20, 5);
    EXPECT_EQ(QByteArray(got, 20), msg.left(20));
    client.miWrite(msg.constData(), 8, 5);
    char raw[16];
    p.server.mvRead(raw, 16, 5);
    EXPECT_EQ(p.server.mhIsDataAvailable(0), S_FALSE);
}

} // namespace
