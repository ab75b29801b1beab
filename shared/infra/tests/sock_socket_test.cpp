// Plain and encrypted stream sockets over loopback.
#include "sock_support.h"

#include <QScopeGuard>

#include <netinet/in.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

using namespace socktest;

namespace {

// Drives plain and encrypting sockets over real loopback connections and pins how their failures
// are reported. Most socket cases build a connected Pair, force one end into a failure, and check
// the code, socket error number and location chain of the CWinSocketException it throws. Cases
// that touch process-wide switches or key pins restore them through scope guards, since later
// tests share that state.
TEST(SockException, FullTextAndLocationChain)
{
    // A number with a known text gives both, one without gives the number alone, and 0 leaves the
    // message bare.
    struct Row
    {
        int wsa;
        const char *expected;
    } rows[] = {
        {10061, "Could not connect. (socket error #10061: Connection refused.)"},
        {10035, "Could not connect. (socket error #10035)"},
        {0, "Could not connect."},
    };
    for (const Row &r : rows) {
        CWinSocketException e(QStringLiteral("Could not connect."), E_FVC_SOCKET_CANT_CONNECT);
        e.mvSetWsaError(r.wsa);
        EXPECT_EQ(e.moGetFullText(), QString::fromLatin1(r.expected)) << r.wsa;
    }
    // For the user: the system's own text and number where the error came
    // from one, never the socket layer's number.
    const struct
    {
        int wsa;
        const char *expected;
    } userRows[] = {
        {10061, "Could not connect. (Connection refused, system error 111)"},
        {10060, "Could not connect. (Connection timed out, system error 110)"},
        {11001, "Could not connect. (Host not found)"},
        {0, "Could not connect."},
    };
    for (const auto &r : userRows) {
        CWinSocketException e(QStringLiteral("Could not connect."), E_FVC_SOCKET_CANT_CONNECT);
        e.mvSetWsaError(r.wsa);
        EXPECT_EQ(e.moGetUserText(), QString::fromLatin1(r.expected)) << r.wsa;
    }
    CWinSocketException e(QStringLiteral("abcdef"), E_FAIL, QStringLiteral("A"));
    e.mvSetWsaError(0);
    // Each added location goes in front, so the chain reads from the outermost caller to the place
    // of the throw.
    e.mvAddLocation(QStringLiteral("B"));
    EXPECT_EQ(e.moGetLocation(), QStringLiteral("B<-A"));
    // Four units hold three characters and the terminator, so "abcdef" is cut to "abc"; fromUtf16
    // without a length relies on that terminator.
    char16_t small[4];
    EXPECT_TRUE(e.mbGetErrorMessage(small, 4));
    EXPECT_EQ(QString::fromUtf16(small), QStringLiteral("abc"));
    EXPECT_FALSE(e.mbGetErrorMessage(nullptr, 4));
    EXPECT_FALSE(e.mbGetErrorMessage(small, 0));
}

TEST(SockSocket, ReadOfClosedPeerNamesEveryLayer)
{
    SwitchGuard guard;
    {
        Pair p;
        // Three of the eight bytes asked for arrive before the close, so a partial read must end
        // in the exception and not in a short result.
        p.server.miWrite("abc", 3, 5);
        p.server.mvCloseQuietly();
        char buf[8];
        try {
            p.client.mvRead(buf, 8, 5);
            FAIL() << "no exception";
        } catch (const CWinSocketException &e) {
            EXPECT_EQ(e.mhGetCode(), E_FVC_SOCKET_CLOSED);
            EXPECT_EQ(e.moGetLocation(), QStringLiteral("CWinSocket::mvRead"));
            EXPECT_TRUE(e.moGetMessage().startsWith(QStringLiteral("Could not read more data from 127.0.0.1.")));
        }
    }
    {
        // The same failure through an encrypting socket's read.
        Pair p;
        CryptSocket server(p.server);
        CryptSocket client(p.client);
        MemoryServerKeyPins pins;
        ServerKeyPins::setCurrent(&pins);
        // Declared after pins, so it runs first on scope exit and the global pointer never
        // outlives the object it points to.
        auto restore = qScopeGuard([] { ServerKeyPins::setCurrent(nullptr); });
        // Both ends of the key exchange have to run at once, hence the thread for the server end.
        std::thread t([&] { server.mvInitServer(); });
        client.mvInitClient();
        t.join();
        // Written to the plain socket, past the encryption; the client then meets the end of the
        // stream inside its read.
        p.server.miWrite("abc", 3, 5);
        p.server.mvCloseQuietly();
        char buf[16];
        try {
            client.mvRead(buf, 16, 5);
            FAIL() << "no exception";
        } catch (const CWinSocketException &e) {
            EXPECT_EQ(e.mhGetCode(), E_FVC_SOCKET_CLOSED);
            EXPECT_EQ(e.moGetLocation(), QStringLiteral("CryptSocket::mvRead<-CWinSocket::mvRead"));
        }
    }
}

TEST(SockSocket, ReceiveTimesOutOnASilentPeer)
{
    Pair p;
    char buf[4];
    try {
        p.client.mvRead(buf, 4, 1);
        FAIL() << "no exception";
    } catch (const CWinSocketException &e) {
        EXPECT_EQ(e.mhGetCode(), E_FVC_SOCKET_RECEIVE_TIMEOUT);
        EXPECT_EQ(e.miGetWsaError(), 10060);
        EXPECT_EQ(e.moGetLocation(), QStringLiteral("CWinSocket::mvRead<-CWinSocket::miReceive"));
    }
    EXPECT_EQ(p.client.mhIsDataAvailable(0), S_FALSE);
    p.server.miWrite("x", 1, 1);
    EXPECT_EQ(p.client.mhIsDataAvailable(1), S_OK);
    // Drains the pending byte, so the next check meets the close and not leftover data.
    p.client.mvRead(buf, 1, 1);
    p.server.mvCloseQuietly();
    EXPECT_EQ(p.client.mhIsDataAvailable(1), E_FVC_SOCKET_CLOSED);
}

TEST(SockSocket, SendTimesOutWhenThePeerDoesNotRead)
{
    SwitchGuard guard;
    // Changed before the Pair exists, so its sockets are created with the switch off.
    SocketSwitches::instance().adjustBufSize = false;
    Pair p;
    const QByteArray block(1 << 20, 'x');
    try {
        // The loop is only an upper bound of about 1 GB; with nobody reading, the socket buffers
        // fill and a send stalls long before that.
        for (int i = 0; i < 1000; ++i)
            p.client.miWrite(block.constData(), int(block.size()), 1);
        FAIL() << "no exception";
    } catch (const CWinSocketException &e) {
        EXPECT_EQ(e.mhGetCode(), E_FVC_SOCKET_SEND_TIMEOUT);
        EXPECT_EQ(e.miGetWsaError(), 10060);
        EXPECT_EQ(e.moGetLocation(), QStringLiteral("CWinSocket::miWrite<-CWinSocket::miSend"));
    }
}

TEST(SockSocket, ConnectRefused)
{
    // Leaving the inner scope closes the Pair's listener, so the connect below finds nobody
    // listening on this port.
    std::uint16_t port;
    {
        Pair p; // a port that was just free
        port = p.port;
    }
    CWinSocket s;
    s.mvCreate(loopback(port), true);
    auto close = qScopeGuard([&] { s.mvCloseQuietly(); });
    try {
        s.mvConnect(loopback(port), false);
        FAIL() << "no exception";
    } catch (const CWinSocketException &e) {
        EXPECT_EQ(e.mhGetCode(), E_FVC_SOCKET_CANT_CONNECT);
        EXPECT_EQ(e.miGetWsaError(), 10061);
        EXPECT_EQ(e.moGetMessage(), QStringLiteral("Could not connect to 127.0.0.1."));
    }
}

TEST(SockSocket, AcceptReturnsFalseAfterStop)
{
    CWinSocket listener;
    listener.mvCreate(loopback(0), true);
    listener.mvBind(loopback(0));
    listener.mvListen();
    // Starts as true so that only a false returned by mbAccept can satisfy the check.
    bool accepted = true;
    std::thread t([&] {
        SOCKET s = INVALID_SOCKET;
        accepted = listener.mbAccept(s);
    });
    // Gives the thread time to block in mbAccept; should the stop come first, the result is still
    // false, as the second accept below shows.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    listener.mvStopAccept();
    t.join();
    EXPECT_FALSE(accepted);
    SOCKET s = INVALID_SOCKET;
    EXPECT_FALSE(listener.mbAccept(s));
    listener.mvCloseQuietly();
}

TEST(SockSocket, ResolverOrderAndBufferSize)
{
    SocketAddressList list;
    EXPECT_NE(giResolveHost(QStringLiteral("no-such-host.invalid"), QStringLiteral("1"), list), 0);
    SocketSwitches s;
    s.bufferSizeMultiplier = 16;
    EXPECT_EQ(s.transferBufferSize(), 65536);
    // At 4096 bytes a step, as 16 gives 65536, 31 would come to 126976; the expected size is
    // 1048576 instead.
    s.bufferSizeMultiplier = 31;
    EXPECT_EQ(s.transferBufferSize(), 1 << 20);
}

} // namespace
