// The archive server against clients that do not play by the rules: large
// announcements before a login, more connections than it takes, and peers
// that trickle bytes or say nothing.

#include "outside/vaultkeeper/tests/vk_testutil.h"

#include "outside/vaultkeeper/asserver.h"
#include "outside/vaultkeeper/vkchannel.h"
#include "outside/vaultkeeper/vkfiles.h"
#include "outside/vaultkeeper/vknet.h"
#include "platform/asticket.h"
#include "platform/hresult_codes.h"
#include "shared/infra/asfilehandler.h"
#include "shared/infra/asheader.h"
#include "shared/infra/cryptsocket.h"
#include "shared/infra/errlog.h"
#include "shared/infra/serverlogin.h"
#include "shared/infra/vlg.h"
#include "shared/infra/winsocket.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace vktest;

namespace {

// Resident memory of this process (the server runs in it), in bytes.
qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

// A TCP connection to the server from the given loopback source address;
// with a receive buffer of that many bytes when one is given.
int connectTcp(std::uint16_t port, const char *from = "127.0.0.1", int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in src {};
    src.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &src.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&src), sizeof src) != 0) {
        ::close(fd);
        return -1;
    }
    sockaddr_in dst {};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&dst), sizeof dst) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int connectLocal(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Without waiting: whether the peer closed fd (or the connection failed);
// a byte it sent is read away.
bool closedNow(int fd)
{
    char c;
    const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
}

// Waits up to ms for the peer to close fd (reading away what it sends);
// true when it did.
bool closedByPeer(int fd, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p {fd, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return true;
    }
}

class HostileClientTest : public ServerTest
{
protected:
    void SetUp() override
    {
        // As the shared fixture's server, with tight limits.
        {
            Registry userRoot;
            if (userRoot.mbOpen(HKEY_CURRENT_USER, hs::productRootKey(), KEY_ALL_ACCESS, false))
                userRoot.mbDeleteKeyTree(QStringLiteral("Servers"));
        }
        ASTickets::clear();
        vk::setHashIterations(1000);
        vk::registerClientClasses();
        vk::ClientOptions::instance().useLocalSocket = false;
        m_dir = hs::test::freshDir();
        vk::DaemonConfig config;
        config.dataDir = m_dir + QStringLiteral("/data");
        config.port = 0;
        config.discovery = false;
        config.logRequests = false;
        // A short path of its own: socket paths have a small size limit, and
        // the daemon makes the socket's folder owner-only.
        ASSERT_TRUE(m_socketDir.isValid());
        config.socketPath = m_socketDir.path() + QStringLiteral("/vk.sock");
        config.maxConnections = 6;
        config.maxConnectionsPerAddress = 3;
        config.maxPendingPerAddress = 3;
        config.reservedForLogins = 0;
        config.reservedForAdmins = 0;
        config.requestSecs = 3;
        config.headerSecs = 3;
        config.idleSecs = 2;
        configure(config);
        QString error;
        ASSERT_TRUE(m_daemon.start(config, &error)) << error.toStdString();
        ASSERT_EQ(m_daemon.state().setLogin(QString(), kAdminUser, kAdminPassword, vk::kLoginFlagServerAdmin), S_OK);
        m_socketPath = config.socketPath;
    }

    // Variants of the fixture change the server's settings here.
    virtual void configure(vk::DaemonConfig &) {}

    // A client's login object, logged in over TCP to vault as user.
    void logInByName(ComPtr<IFVLogin> &login, const QString &vault, const QString &user, const QString &password)
    {
        BStr sqlLogin, sqlPassword;
        login = loginObject();
        ASSERT_EQ(login->LoginByName(QStringLiteral("127.0.0.1"), m_daemon.port(), vault, user, password, &sqlLogin,
                                     &sqlPassword),
                  S_OK);
    }

    // A channel past its key exchange on TCP, not logged in.
    std::pair<std::unique_ptr<CWinSocket>, std::unique_ptr<CryptSocket>> openChannel(const char *from = "127.0.0.1")
    {
        auto raw = std::make_unique<CWinSocket>(SOCKET(connectTcp(m_daemon.port(), from)));
        CHeader open;
        open.mvSetVaultRequest(vk::kOpOpen, QString());
        open.mvSendHeader(*raw, 5);
        auto secure = std::make_unique<CryptSocket>(*raw);
        secure->mvInitClient();
        return {std::move(raw), std::move(secure)};
    }

    // Waits (at most five seconds) until the daemon holds `count` client
    // connections, so a cap is full before the next client knocks.
    bool waitForConnections(int count)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (m_daemon.openConnections() < count) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    QTemporaryDir m_socketDir {QStringLiteral("/tmp/hsvk-XXXXXX")};
    QString m_socketPath;
};

TEST_F(HostileClientTest, LargeAnnouncementsCostNoMemoryBeforeOrAfterLogin)
{
    constexpr std::uint32_t k64MiB = 64u * 1024u * 1024u;
    const qint64 before = residentBytes();
    ASSERT_GT(before, 0);

    // Before a login: a 64 MiB message is refused at once and the
    // connection ends, for each of eight clients.
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        auto [raw, secure] = openChannel();
        CHeader request;
        request.mvSetVaultRequest(vk::kOpGetServerName, QString());
        request.mvSendHeaderEncrypted(*secure, 5);
        secure->mvWriteWord(k64MiB, 5);
        EXPECT_TRUE(closedByPeer(int(raw->handle()), 3000));
        raw->mvCloseQuietly();
    }
    // A header body beyond the pre-login cap ends the connection too.
    {
        auto [raw, secure] = openChannel();
        secure->mvWriteWord(vk::kMaxPreLoginMessage + 1, 5);
        EXPECT_TRUE(closedByPeer(int(raw->handle()), 3000));
        raw->mvCloseQuietly();
    }

    // After a login (the server's own OS account on the local socket): the
    // announcement is allowed, but nothing is allocated for bytes that never
    // come. As many such clients as one account may hold keep the memory
    // flat.
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) {
        const int fd = connectLocal(m_socketPath);
        ASSERT_GE(fd, 0);
        CWinSocket s(fd);
        CHeader open;
        open.mvSetVaultRequest(vk::kOpOpen, QString());
        open.mvSendHeader(s, 5);
        CHeader request;
        request.mvSetVaultRequest(vk::kOpGetServerName, QString());
        request.mvSendHeaderEncrypted(s, 5);
        s.mvWriteWord(k64MiB - 16, 5);
        s.miWrite("abcd", 4, 5);
        s.setHandle(INVALID_SOCKET);
        held.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const qint64 after = residentBytes();
    EXPECT_LT(after - before, qint64(48) * 1024 * 1024) << "grew from " << before << " to " << after;
    // The local socket has the caps of the TCP port: the account's next
    // client gets the busy word and the end, and no thread of its own.
    const int refused = connectLocal(m_socketPath);
    ASSERT_GE(refused, 0);
    std::uint8_t word[4] = {};
    pollfd p {refused, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 3000), 1);
    ASSERT_EQ(::recv(refused, word, 4, MSG_WAITALL), 4);
    EXPECT_EQ(std::uint32_t(word[0] | word[1] << 8 | word[2] << 16 | std::uint32_t(word[3]) << 24),
              std::uint32_t(kServerBusy));
    EXPECT_TRUE(closedByPeer(refused, 3000));
    ::close(refused);
    for (int fd : held)
        ::close(fd);
}

// A flood of connections at a full cap leaves one entry in the error log,
// not one per connection: the log of a running server must not fill the disk.
TEST_F(HostileClientTest, AFloodOfRefusedConnectionsIsLoggedOnce)
{
    const auto refusalsLogged = [] {
        int count = 0;
        hs::vlg::Reader reader(gErrLog().logPath());
        hs::vlg::Record record;
        while (reader.isOpen() && reader.next(&record) == hs::vlg::Reader::State::Record)
            count += record.description.contains(QLatin1String("refused: that address holds its limit")) ? 1 : 0;
        return count;
    };
    const int before = refusalsLogged();
    // Three sessions fill the address (silent connections would give their
    // slots to the newcomers).
    std::vector<ComPtr<IFVServer>> held;
    for (int i = 0; i < 3; ++i)
        held.push_back(server(true));
    ASSERT_TRUE(waitForConnections(3));
    for (int i = 0; i < 200; ++i) {
        const int refused = connectTcp(m_daemon.port());
        ASSERT_GE(refused, 0);
        std::uint8_t word[4] = {};
        pollfd p {refused, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 3000), 1);
        ASSERT_EQ(::recv(refused, word, 4, MSG_WAITALL), 4) << "each refused client still gets the busy word";
        ::close(refused);
    }
    EXPECT_EQ(refusalsLogged() - before, 1);
}

// Peers refused again and again (garbage instead of a header, file requests
// without a ticket) grow the logs by a bounded amount: a few entries in full
// and a summary line with the count of the rest.
TEST_F(HostileClientTest, FloodsOfRefusedPeersGrowTheLogsByABoundedAmount)
{
    addVault(QStringLiteral("<local>\\Archives\\Plans"));
    // The log names its file on its first entry; this test may come first.
    gErrLog().mvPrepare(nullptr);
    const QString userLog = gErrLog().logPath();
    const QString daemonLog = m_daemon.logPath();
    const qint64 userBefore = QFileInfo(userLog).size();
    const qint64 daemonBefore = QFileInfo(daemonLog).size();
    const auto entries = [](const QString &path) {
        hs::vlg::Reader reader(path);
        hs::vlg::Record record;
        int count = 0;
        while (reader.isOpen() && reader.next(&record) == hs::vlg::Reader::State::Record)
            ++count;
        return count;
    };
    const int userEntriesBefore = entries(userLog);
    const int daemonEntriesBefore = entries(daemonLog);
    constexpr int kFlood = 10000;
    // Each waits for the server's answer and end, so the connection is
    // counted closed before the next one comes (the cap is three).
    const auto exchange = [this](const QByteArray &bytes) {
        const int fd = connectTcp(m_daemon.port());
        if (fd < 0)
            return false;
        const bool sent = ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
        const bool closed = closedByPeer(fd, 5000);
        ::close(fd);
        return sent && closed;
    };
    const QByteArray garbage(20, 'x');
    for (int i = 0; i < kFlood; ++i)
        ASSERT_TRUE(exchange(garbage)) << i;
    CHeader refused;
    refused.mvSetDeleteRequest(1, 5, QStringLiteral("Plans"));
    DataBlob body;
    refused.mvWriteTo(body);
    QByteArray frame(16, '\0');
    frame += QByteArray("\xFF\xFF\xFF\xFF", 4);
    const std::uint32_t n = body.usedLength();
    frame += QByteArray(reinterpret_cast<const char *>(&n), 4);
    frame += QByteArray(reinterpret_cast<const char *>(body.data()), qsizetype(n));
    for (int i = 0; i < kFlood; ++i)
        ASSERT_TRUE(exchange(frame)) << i;
    m_daemon.stop();
    const qint64 userGrowth = QFileInfo(userLog).size() - userBefore;
    const qint64 daemonGrowth = QFileInfo(daemonLog).size() - daemonBefore;
    std::printf("log growth after %d refused connections and %d refused file requests: local log %lld bytes, "
                "server log %lld bytes\n",
                kFlood, kFlood, static_cast<long long>(userGrowth), static_cast<long long>(daemonGrowth));
    EXPECT_LT(userGrowth, 8 * 1024);
    EXPECT_LT(daemonGrowth, 8 * 1024);
    // The summary lines count what was not logged one by one: each interval
    // logs its first refusal in full and sums up the rest, so with one line
    // per interval the counts and the lines add up to the flood (a slow run
    // spreads it over more than one interval).
    // Only the entries this test added count (the program's own log holds
    // those of the tests before it).
    const auto summed = [](const QString &path, int skipped) {
        static const QRegularExpression summary(QStringLiteral("(\\d+) more refusals in the last"));
        hs::vlg::Reader reader(path);
        hs::vlg::Record record;
        qint64 total = 0;
        for (int i = 0; reader.isOpen() && reader.next(&record) == hs::vlg::Reader::State::Record; ++i) {
            const QRegularExpressionMatch match = summary.match(record.description);
            if (i >= skipped && match.hasMatch())
                total += match.captured(1).toLongLong() + 1;
        }
        return total;
    };
    EXPECT_EQ(summed(userLog, userEntriesBefore), kFlood);
    EXPECT_EQ(summed(daemonLog, daemonEntriesBefore), kFlood);
}

TEST_F(HostileClientTest, ConnectionCapsRefuseTheNextClientClearlyAndFreeUpAgain)
{
    // Three sessions fill this address's share.
    {
        std::vector<ComPtr<IFVServer>> sessions;
        for (int i = 0; i < 3; ++i)
            sessions.push_back(server(true));
        ASSERT_TRUE(waitForConnections(3));
        ComPtr<IFVServer> s;
        ASSERT_EQ(CoCreateInstance(kClsidFVServer, IFVServer::iid, s.putVoid()), S_OK);
        EXPECT_EQ(s->OpenServer(QStringLiteral("127.0.0.1"), m_daemon.port()), kServerBusy);
        EXPECT_TRUE(lastErrorText().contains(QLatin1String("no more connections"))) << lastErrorText().toStdString();
    }
    for (int i = 0; i < 250 && m_daemon.openConnections() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(m_daemon.openConnections(), 0);

    // Three silent connections fill it too.
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(connectTcp(m_daemon.port()));
        ASSERT_GE(held.back(), 0);
    }
    ASSERT_TRUE(waitForConnections(3));

    // Another address still gets in until the overall cap of six is full.
    std::vector<int> others;
    for (int i = 0; i < 3; ++i) {
        others.push_back(connectTcp(m_daemon.port(), "127.0.0.2"));
        ASSERT_GE(others.back(), 0);
    }
    ASSERT_TRUE(waitForConnections(6));
    // At the overall cap a client of a third address takes the slot of the
    // oldest silent connection of the addresses that hold the most; once its
    // own address holds as many as they, it is refused.
    std::vector<int> third;
    third.push_back(connectTcp(m_daemon.port(), "127.0.0.3"));
    EXPECT_TRUE(closedByPeer(held[0], 3000)) << "the oldest silent connection";
    third.push_back(connectTcp(m_daemon.port(), "127.0.0.3"));
    EXPECT_TRUE(closedByPeer(others[0], 3000)) << "the oldest of the address that holds the most";
    const int refused = connectTcp(m_daemon.port(), "127.0.0.3");
    ASSERT_GE(refused, 0);
    std::uint8_t word[4] = {};
    pollfd p {refused, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 3000), 1);
    ASSERT_EQ(::recv(refused, word, 4, MSG_WAITALL), 4);
    EXPECT_EQ(std::uint32_t(word[0] | word[1] << 8 | word[2] << 16 | std::uint32_t(word[3]) << 24),
              std::uint32_t(kServerBusy));
    ::close(refused);

    // Once the silent connections are gone a normal client gets through.
    for (const std::vector<int> *all : {&held, &others, &third})
        for (int fd : *all)
            ::close(fd);
    HRESULT hr = E_FAIL;
    for (int attempt = 0; attempt < 50 && hr != S_OK; ++attempt) {
        ComPtr<IFVServer> again;
        ASSERT_EQ(CoCreateInstance(kClsidFVServer, IFVServer::iid, again.putVoid()), S_OK);
        hr = again->OpenServer(QStringLiteral("127.0.0.1"), m_daemon.port());
        if (hr == S_OK) {
            EXPECT_EQ(again->Login(kAdminUser, kAdminPassword, QString()), S_OK);
            BStr name;
            EXPECT_EQ(again->GetServerName(&name), S_OK);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    EXPECT_EQ(hr, S_OK);
}

TEST_F(HostileClientTest, SlowAndIdleClientsAreCutAtTheirDeadline)
{
    // A header trickled a byte every 200 ms would take 25 s; the request
    // deadline of 3 s ends it.
    CHeader h;
    h.mvSetVaultRequest(vk::kOpOpen, QString());
    DataBlob body;
    h.mvWriteTo(body);
    QByteArray frame(16, '\0');
    frame += QByteArray("\xFF\xFF\xFF\xFF", 4);
    const std::uint32_t n = body.usedLength();
    frame += QByteArray(reinterpret_cast<const char *>(&n), 4);
    frame += QByteArray(reinterpret_cast<const char *>(body.data()), qsizetype(n));
    // The same deadline on the TCP port and on the local socket.
    for (const bool local : {false, true}) {
        SCOPED_TRACE(local ? "local socket" : "TCP");
        const int fd = local ? connectLocal(m_socketPath) : connectTcp(m_daemon.port());
        ASSERT_GE(fd, 0);
        const auto start = std::chrono::steady_clock::now();
        bool cut = false;
        for (qsizetype i = 0; i < frame.size() && !cut; ++i) {
            // A send the socket refuses means the server has closed it
            // between two bytes.
            cut = ::send(fd, frame.constData() + i, 1, MSG_NOSIGNAL) != 1 || closedByPeer(fd, 200);
        }
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_TRUE(cut);
        EXPECT_GE(took.count(), 2500);
        EXPECT_LT(took.count(), 8000);
        ::close(fd);
    }

    // A channel that says nothing after its key exchange is closed once it
    // has been idle for 2 s.
    auto [raw, secure] = openChannel();
    const auto idleStart = std::chrono::steady_clock::now();
    EXPECT_TRUE(closedByPeer(int(raw->handle()), 6000));
    EXPECT_GE(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - idleStart).count(),
        1500);
    raw->mvCloseQuietly();

    // A client object left idle before its login finds its connection gone
    // and opens a new one for its next request; a logged-in one keeps its
    // connection and its login past that idle time (its own is longer).
    ComPtr<IFVServer> anonymous = server(false);
    ComPtr<IFVServer> admin = server(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    BStr name;
    EXPECT_EQ(anonymous->GetServerName(&name), S_OK);
    std::int32_t state = -1;
    ASSERT_EQ(admin->GetLoginState(1, &state), S_OK);
    EXPECT_EQ(state, 0);
}

// One file request on a connection of its own, up to the answer to the
// server's key: a ticketed header (text D a ticket id) is followed by the
// server's key of this connection's exchange.
class FileRequestConnection
{
public:
    FileRequestConnection(vk::Daemon &daemon, const CHeader &h)
        : m_daemon(daemon)
        , m_before(daemon.openConnections())
        , m_socket(SOCKET(connectTcp(daemon.port())))
    {
        h.mvSendHeader(m_socket, 5);
        if (gbIsTransferTicketId(h.textD())) {
            m_serverKey.resize(kTransferKeyBytes);
            m_socket.mvRead(m_serverKey.data(), kTransferKeyBytes, 5);
        }
    }
    // What a client holding key sends on this connection: its public key
    // and the proof of h.
    QByteArray answer(const QByteArray &key, const CHeader &h) const
    {
        const TransferKeyExchange own;
        const QByteArray clientKey = own.publicKey();
        return clientKey + gsTransferProof(key, h, own.binding(m_serverKey, clientKey));
    }
    // Sends bytes (none for a request without a ticket) and gives the status
    // word. Waits until the server has counted the connection closed again,
    // as the fixture's server takes only a few connections from one address.
    HRESULT finish(const QByteArray &bytes = QByteArray())
    {
        if (!bytes.isEmpty())
            m_socket.miWrite(bytes.constData(), int(bytes.size()), 5);
        const HRESULT hr = HRESULT(m_socket.muReadWord(5));
        m_socket.mvCloseQuietly();
        for (int i = 0; i < 250 && m_daemon.openConnections() > m_before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return hr;
    }

private:
    vk::Daemon &m_daemon;
    int m_before;
    CWinSocket m_socket;
    QByteArray m_serverKey;
};

// Sends one file request, proven with key when it carries a ticket (an empty
// key proves nothing: a made-up proof); the status word.
HRESULT sendFileRequest(vk::Daemon &daemon, const CHeader &h, const QByteArray &key = QByteArray())
{
    FileRequestConnection c(daemon, h);
    if (!gbIsTransferTicketId(h.textD()))
        return c.finish();
    return c.finish(c.answer(key.isEmpty() ? QByteArray(32, 'k') : key, h));
}

CHeader deleteRequest(const QString &vault, std::int32_t fileId, const QString &ticketId = QString())
{
    CHeader h;
    h.mvSetDeleteRequest(1, fileId, vault);
    h.setTextD(ticketId);
    return h;
}

TEST_F(HostileClientTest, FileOperationsNeedATicketOfTheirOwnSessionVaultRequestAndConnection)
{
    addVault(QStringLiteral("<local>\\Archives\\Plans"));
    addVault(QStringLiteral("<local>\\Archives\\Other"));
    vk::DiskFileStore paths(m_daemon.state(), m_dir + QStringLiteral("/data"));
    const auto store = [&](std::int32_t id) {
        const QString path = paths.systemFilePath(QStringLiteral("Plans"), 1, id);
        EXPECT_EQ(vk::DiskFileStore::writeAtomically(path, QByteArray("keep me")), S_OK);
        return path;
    };
    const QString five = store(5), six = store(6);
    const std::uint16_t port = m_daemon.port();
    const QString host = QStringLiteral("127.0.0.1");
    ASSERT_EQ(m_daemon.state().setLogin(QStringLiteral("Other"), QStringLiteral("ann"), QStringLiteral("pw-ann"), 0),
              S_OK);
    ASSERT_EQ(m_daemon.state().setLogin(QStringLiteral("Plans"), QStringLiteral("bob"), QStringLiteral("pw-bob"), 0),
              S_OK);
    BStr sqlLogin, sqlPassword;
    ComPtr<IFVLogin> login = loginObject();
    ASSERT_EQ(login->LoginByName(host, port, QStringLiteral("Other"), QStringLiteral("ann"), QStringLiteral("pw-ann"),
                                 &sqlLogin, &sqlPassword),
              S_OK);
    ASTickets::Ticket otherTicket;
    ASSERT_EQ(ASTickets::issue(host, port, QStringLiteral("Other"), otherTicket), S_OK);
    EXPECT_EQ(otherTicket.id.size(), 32);
    EXPECT_EQ(otherTicket.key.size(), 32);
    ASTickets::Ticket none;
    EXPECT_EQ(ASTickets::issue(host, port, QStringLiteral("Plans"), none), E_VONK_PERMISSION_DENIED)
        << "a session of another vault is no session of this one";

    // Refused, each leaving the file: no ticket, a made-up one, the other
    // vault's ticket proven with its own key, and a text in the form the
    // store checks sent on the wire instead of the exchange.
    {
        struct Case
        {
            const char *what;
            QString text;
            QByteArray key;
        };
        const CHeader plain = deleteRequest(QStringLiteral("Plans"), 5);
        const QString storeForm = otherTicket.id + u'.'
            + QString::fromLatin1(gsTransferProof(otherTicket.key, plain, QByteArray(32, 'b')).toHex()) + u'.'
            + QString::fromLatin1(QByteArray(32, 'b').toHex());
        for (const Case &c : {Case {"no ticket", QString(), {}}, Case {"made up", QString(32, QLatin1Char('0')), {}},
                              Case {"another vault's", otherTicket.id, otherTicket.key},
                              Case {"the store's form on the wire", storeForm, {}}}) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(sendFileRequest(m_daemon, deleteRequest(QStringLiteral("Plans"), 5, c.text), c.key),
                      E_VONK_PERMISSION_DENIED);
            EXPECT_TRUE(QFileInfo::exists(five));
        }
    }

    // The same session logged in to Plans now asks for a ticket. The genuine
    // client sends its header; an eavesdropper copies it, and the client's
    // key and proof, onto connections of its own and sends them first: on
    // a request for another file, and on the very same request. Both are
    // refused (each connection has keys of its own), and the genuine request
    // then goes through, once.
    ASSERT_EQ(login->LoginByName(QStringLiteral("localhost"), port, QStringLiteral("Plans"), QStringLiteral("bob"),
                                 QStringLiteral("pw-bob"), &sqlLogin, &sqlPassword),
              S_OK);
    ASTickets::Ticket ticket;
    ASSERT_EQ(ASTickets::issue(host, port, QStringLiteral("Plans"), ticket), S_OK);
    const CHeader real = deleteRequest(QStringLiteral("Plans"), 5, ticket.id);
    FileRequestConnection genuine(m_daemon, real);
    const QByteArray seen = genuine.answer(ticket.key, real);
    const CHeader otherFile = deleteRequest(QStringLiteral("Plans"), 6, ticket.id);
    FileRequestConnection stolen(m_daemon, otherFile);
    EXPECT_EQ(stolen.finish(seen), E_VONK_PERMISSION_DENIED);
    EXPECT_TRUE(QFileInfo::exists(six));
    FileRequestConnection copied(m_daemon, real);
    EXPECT_EQ(copied.finish(seen), E_VONK_PERMISSION_DENIED) << "the copied header sent first";
    EXPECT_TRUE(QFileInfo::exists(five));
    EXPECT_EQ(genuine.finish(seen), S_OK);
    EXPECT_FALSE(QFileInfo::exists(five));
    store(5);
    EXPECT_EQ(sendFileRequest(m_daemon, real, ticket.key), E_VONK_PERMISSION_DENIED) << "a replayed request";
    EXPECT_TRUE(QFileInfo::exists(five));

    // A ticket whose session has ended is refused.
    ASSERT_EQ(ASTickets::issue(host, port, QStringLiteral("Plans"), ticket), S_OK);
    const CHeader late = deleteRequest(QStringLiteral("Plans"), 5, ticket.id);
    const int open = m_daemon.openConnections();
    login = {};
    // The server ends the session on its own thread, before it counts the
    // connection closed.
    for (int i = 0; i < 250 && m_daemon.openConnections() >= open; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_LT(m_daemon.openConnections(), open);
    // The issuer says that its session ended (the caller can say so).
    EXPECT_EQ(ASTickets::issue(host, port, QStringLiteral("Plans"), ticket), ASTickets::kSessionEnded);
    EXPECT_EQ(sendFileRequest(m_daemon, late, ticket.key), E_VONK_PERMISSION_DENIED);
    EXPECT_TRUE(QFileInfo::exists(five));
}

TEST(TicketBookTest, ATicketServesOneRequestOfItsVaultOnItsConnectionWhileItsSessionLivesAndItsLifeLasts)
{
    vk::TicketBook book;
    qint64 now = 1'000'000;
    book.setClock([&now] { return now; });
    const std::uint64_t session = book.openSession();
    const auto request = [](const QString &vault, std::int32_t fileId) { return deleteRequest(vault, fileId); };
    // Text D as the server makes it from a connection's exchange.
    const QByteArray connection(32, 'c'), otherConnection(32, 'o');
    const auto storeText = [](const QString &id, const QByteArray &proof, const QByteArray &binding) -> QString {
        return id + u'.' + QString::fromLatin1(proof.toHex()) + u'.' + QString::fromLatin1(binding.toHex());
    };
    const auto signedFor = [&](const vk::TicketBook::Ticket &t, CHeader h) {
        h.setTextD(storeText(t.id, gsTransferProof(t.key, h, connection), connection));
        return h;
    };

    const vk::TicketBook::Ticket t = book.issue(session, QStringLiteral("Plans"), QStringLiteral("bob"));
    ASSERT_EQ(t.id.size(), 32);
    ASSERT_EQ(t.key.size(), 32);
    EXPECT_NE(book.issue(session, QStringLiteral("Plans"), QStringLiteral("bob")).key, t.key);
    struct Case
    {
        const char *what;
        CHeader request;
    };
    CHeader otherVault = signedFor(t, request(QStringLiteral("Other"), 5));
    CHeader otherFile = request(QStringLiteral("Plans"), 6);
    otherFile.setTextD(signedFor(t, request(QStringLiteral("Plans"), 5)).textD());
    CHeader bareId = request(QStringLiteral("Plans"), 5);
    bareId.setTextD(t.id);
    CHeader wrongKey = request(QStringLiteral("Plans"), 5);
    wrongKey.setTextD(storeText(t.id, gsTransferProof(QByteArray(32, 'k'), wrongKey, connection), connection));
    CHeader copied = request(QStringLiteral("Plans"), 5);
    copied.setTextD(storeText(t.id, gsTransferProof(t.key, copied, connection), otherConnection));
    for (const Case &c :
         {Case {"another vault", otherVault}, Case {"another request", otherFile}, Case {"no proof", bareId},
          Case {"a proof of another key", wrongKey}, Case {"a proof made on another connection", copied}})
        EXPECT_FALSE(book.redeem(c.request)) << c.what;
    // None of those spent it: the request it was made for goes through once.
    const CHeader good = signedFor(t, request(QStringLiteral("plans"), 5));
    EXPECT_TRUE(book.redeem(good));
    EXPECT_FALSE(book.redeem(good)) << "spent";

    // Its short life.
    const vk::TicketBook::Ticket aging = book.issue(session, QStringLiteral("Plans"), QStringLiteral("bob"));
    now += vk::TicketBook::kLifetimeMs + 1;
    EXPECT_FALSE(book.redeem(signedFor(aging, request(QStringLiteral("Plans"), 5))));

    // Its session.
    const vk::TicketBook::Ticket orphan = book.issue(session, QStringLiteral("Plans"), QStringLiteral("bob"));
    book.closeSession(session);
    EXPECT_FALSE(book.redeem(signedFor(orphan, request(QStringLiteral("Plans"), 5))));
    EXPECT_TRUE(book.issue(session, QStringLiteral("Plans"), QStringLiteral("bob")).id.isEmpty());
    EXPECT_TRUE(book.issue(0, QStringLiteral("Plans"), QStringLiteral("bob")).id.isEmpty());

    // A session holds a bounded number of tickets; its oldest goes first,
    // other sessions keep theirs.
    const std::uint64_t greedy = book.openSession(), quiet = book.openSession();
    const vk::TicketBook::Ticket kept = book.issue(quiet, QStringLiteral("Plans"), QStringLiteral("ann"));
    const vk::TicketBook::Ticket first = book.issue(greedy, QStringLiteral("Plans"), QStringLiteral("bob"));
    for (int i = 0; i < vk::TicketBook::kMaxPerSession; ++i) {
        now += 1;
        book.issue(greedy, QStringLiteral("Plans"), QStringLiteral("bob"));
    }
    EXPECT_FALSE(book.redeem(signedFor(first, request(QStringLiteral("Plans"), 5))));
    EXPECT_TRUE(book.redeem(signedFor(kept, request(QStringLiteral("Plans"), 5))));
}

// The two ends of one exchange reach one binding; another connection's
// server key gives another, and a key of small order none.
TEST(TransferKeyExchangeTest, BothEndsOfAConnectionShareItsBindingAndNoOtherConnectionDoes)
{
    const TransferKeyExchange server, client, otherServer;
    const QByteArray serverKey = server.publicKey(), clientKey = client.publicKey();
    ASSERT_EQ(serverKey.size(), kTransferKeyBytes);
    const QByteArray binding = server.binding(serverKey, clientKey);
    ASSERT_EQ(binding.size(), 32);
    EXPECT_EQ(client.binding(serverKey, clientKey), binding);
    EXPECT_NE(otherServer.binding(otherServer.publicKey(), clientKey), binding);
    EXPECT_TRUE(server.binding(serverKey, QByteArray(kTransferKeyBytes, '\0')).isEmpty());
    EXPECT_TRUE(server.binding(serverKey, clientKey.left(8)).isEmpty());
}

} // namespace

namespace {

// A file's bytes in a pattern that repeats only every 256 bytes.
QByteArray patternBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131 + 7) & 0xFF);
    return bytes;
}

// The Op_Data frame that claims the data connection of request id, with
// the ticket id it goes on to prove (empty: none).
CHeader dataFrame(const RequestId &id, const QString &ticketId)
{
    CHeader frame;
    frame.mvSetDataHeader(id);
    frame.setTextD(ticketId);
    return frame;
}

// Sends request's header on s and proves its ticket there with key.
void sendProven(CWinSocket &s, const CHeader &request, const QByteArray &key)
{
    request.mvSendHeader(s, 5);
    gvProveTransferTicket(s, key, request, 5);
}

// A client's answer to the server's key of a data connection's key
// exchange: its own key and the proof made with ticketKey over frame and
// both keys.
QByteArray proofAnswer(const QByteArray &ticketKey, const CHeader &frame, const QByteArray &serverKey)
{
    const TransferKeyExchange own;
    const QByteArray clientKey = own.publicKey();
    return clientKey + gsTransferProof(ticketKey, frame, own.binding(serverKey, clientKey));
}

// The size that starts the bytes of a transfer's data connection: eight
// bytes, least significant first.
void writeSize(CWinSocket &data, std::int64_t size)
{
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = std::uint8_t(std::uint64_t(size) >> (8 * i));
    data.miWrite(bytes, 8, 5);
}

std::int64_t readSize(CWinSocket &data)
{
    std::uint8_t bytes[8] = {};
    data.mvRead(bytes, 8, 5);
    std::int64_t n = 0;
    for (int i = 0; i < 8; ++i)
        n |= std::int64_t(bytes[i]) << (8 * i);
    return n;
}

// What an Op_Data frame for a request id seen on the wire gets from the
// server: the frame alone, or with the request's ticket id and a proof made
// up without the ticket's key. `bytes` is what the server sent after the
// frame (and its key of the exchange); `closed` whether it closed the
// connection within 1.5 s.
struct DataClaim
{
    QByteArray bytes;
    bool closed = false;
};

DataClaim claimDataConnection(std::uint16_t port, const RequestId &id, const QString &ticketId)
{
    DataClaim claim;
    const int fd = connectTcp(port);
    if (fd < 0)
        return claim;
    CWinSocket s(fd);
    const CHeader frame = dataFrame(id, ticketId);
    try {
        frame.mvSendHeader(s, 5);
        if (!ticketId.isEmpty()) {
            QByteArray serverKey(kTransferKeyBytes, '\0');
            s.mvRead(serverKey.data(), kTransferKeyBytes, 5);
            const QByteArray answer = proofAnswer(QByteArray(32, 'k'), frame, serverKey);
            s.miWrite(answer.constData(), int(answer.size()), 5);
        }
    } catch (const CWinSocketException &) {
        claim.closed = true;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    char buf[65536];
    while (!claim.closed && std::chrono::steady_clock::now() < end) {
        pollfd p {fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            claim.bytes.append(buf, int(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            claim.closed = true;
    }
    s.mvCloseQuietly();
    return claim;
}

// The status words of a transfer's control connection up to the first that
// is not E_FVC_WAIT.
HRESULT verdictOf(CWinSocket &control)
{
    for (;;) {
        const HRESULT word = HRESULT(control.muReadWord(10));
        if (word != E_FVC_WAIT)
            return word;
    }
}

QByteArray sha1(const QByteArray &bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1); }

// The download of file 7 (version 1) of Plans with ticket, asked for on
// control: its request is proven there, and once the server takes it the
// client gives its word to go on.
void startDownload(CWinSocket &control, CHeader &get, const ASTickets::Ticket &ticket)
{
    get.mvSetGetFileRequest(1, 7, 1, 0, 0, QStringLiteral("Plans"));
    get.setTextD(ticket.id);
    sendProven(control, get, ticket.key);
    ASSERT_EQ(verdictOf(control), S_OK);
    control.mvWriteWord(0, 5);
}

// An upload of `size` bytes as file fileId (version 1) of Plans, for the
// ticket of ticketId.
CHeader addRequest(std::int32_t fileId, std::int64_t size, const QString &ticketId)
{
    CHeader add;
    add.mvSetFileRequest(Op_AddFile, 1, fileId, QStringLiteral("Plans"), size, QString(), 0.0);
    add.setTextD(ticketId);
    return add;
}

// The download's data connection proves ticketKey with frame and receives
// the whole file, `stored`, and its digest; its control connection then
// reports success for the data and again at the end. Both are closed.
void expectWholeDownload(CWinSocket &data, const CHeader &frame, const QByteArray &ticketKey, const QByteArray &stored,
                         CWinSocket &control)
{
    sendProven(data, frame, ticketKey);
    const std::int64_t n = readSize(data);
    ASSERT_EQ(n, stored.size());
    CryptSocket secure(data);
    secure.mvInitClient();
    QByteArray received(int(n), '\0');
    secure.mvRead(received.data(), int(n), 5);
    const std::uint32_t digestLength = data.muReadWord(5);
    ASSERT_EQ(digestLength, 20u);
    QByteArray digest(20, '\0');
    data.mvRead(digest.data(), 20, 5);
    EXPECT_EQ(received, stored);
    EXPECT_EQ(digest, sha1(stored));
    EXPECT_EQ(verdictOf(control), S_OK);
    control.mvWriteWord(0, 5);
    EXPECT_EQ(verdictOf(control), S_OK);
    data.mvCloseQuietly();
    control.mvCloseQuietly();
}

} // namespace

// Point of attack: the request id travels in the clear. Another client that
// sends Op_Data with a download's or upload's request id, bare or with the
// request's ticket id and a key exchange of its own, gets no data connection;
// the transfer waits for its own client, which proves the ticket again.
TEST_F(HostileClientTest, ADataConnectionGoesOnlyToTheClientThatProvesTheRequestsTicket)
{
    addVault(QStringLiteral("<local>\\Archives\\Plans"));
    vk::DiskFileStore paths(m_daemon.state(), m_dir + QStringLiteral("/data"));
    const QByteArray stored = patternBytes(200000);
    ASSERT_EQ(vk::DiskFileStore::writeAtomically(paths.systemFilePath(QStringLiteral("Plans"), 1, 7), stored), S_OK);
    ASSERT_EQ(m_daemon.state().setLogin(QStringLiteral("Plans"), QStringLiteral("bob"), QStringLiteral("pw-bob"), 0),
              S_OK);
    const std::uint16_t port = m_daemon.port();
    const QString host = QStringLiteral("127.0.0.1");
    ComPtr<IFVLogin> login;
    ASSERT_NO_FATAL_FAILURE(
        logInByName(login, QStringLiteral("Plans"), QStringLiteral("bob"), QStringLiteral("pw-bob")));

    // The download's request, proven on its control connection.
    ASTickets::Ticket ticket;
    ASSERT_EQ(ASTickets::issue(host, port, QStringLiteral("Plans"), ticket), S_OK);
    CHeader get;
    CWinSocket control(SOCKET(connectTcp(port)));
    ASSERT_NO_FATAL_FAILURE(startDownload(control, get, ticket));

    // Two eavesdroppers claim its data connection first.
    for (const QString &claimed : {QString(), ticket.id}) {
        SCOPED_TRACE(claimed.isEmpty() ? "the request id alone" : "with the ticket id and a key of its own");
        const DataClaim claim = claimDataConnection(port, get.requestId(), claimed);
        std::printf("an eavesdropper's data connection of the download received %lld bytes\n",
                    static_cast<long long>(claim.bytes.size()));
        EXPECT_TRUE(claim.closed);
        EXPECT_TRUE(claim.bytes.isEmpty()) << "it was given the data connection";
    }

    // The genuine client proves the ticket on its data connection and gets
    // the whole file.
    {
        CWinSocket data(SOCKET(connectTcp(port)));
        ASSERT_NO_FATAL_FAILURE(
            expectWholeDownload(data, dataFrame(get.requestId(), ticket.id), ticket.key, stored, control));
    }

    // The same for an upload: the eavesdroppers' frames are closed before a
    // byte of theirs is taken, the genuine client's bytes are stored.
    const QByteArray upload = stored.left(5000);
    const QString uploaded = paths.systemFilePath(QStringLiteral("Plans"), 1, 8);
    ASSERT_EQ(ASTickets::issue(host, port, QStringLiteral("Plans"), ticket), S_OK);
    const CHeader add = addRequest(8, upload.size(), ticket.id);
    CWinSocket upControl(SOCKET(connectTcp(port)));
    sendProven(upControl, add, ticket.key);
    ASSERT_EQ(verdictOf(upControl), S_OK);
    for (const QString &claimed : {QString(), ticket.id}) {
        SCOPED_TRACE(claimed.isEmpty() ? "the request id alone" : "with the ticket id and a key of its own");
        EXPECT_TRUE(claimDataConnection(port, add.requestId(), claimed).closed) << "it was given the data connection";
    }
    {
        CWinSocket data(SOCKET(connectTcp(port)));
        sendProven(data, dataFrame(add.requestId(), ticket.id), ticket.key);
        writeSize(data, upload.size());
        CryptSocket secure(data);
        secure.mvInitClient();
        secure.miWrite(upload.constData(), int(upload.size()), 5);
        const QByteArray digest = sha1(upload);
        data.mvWriteWord(std::uint32_t(digest.size()), 5);
        data.miWrite(digest.constData(), int(digest.size()), 5);
        EXPECT_EQ(verdictOf(upControl), S_OK);
        upControl.mvWriteWord(0, 5);
        EXPECT_EQ(verdictOf(upControl), S_OK);
        data.mvCloseQuietly();
        upControl.mvCloseQuietly();
    }
    QFile file(uploaded);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), upload);
}

// Refusals of a channel that has not logged in are logged as the refused
// connections are: a few in full and the rest counted in a summary.
TEST_F(HostileClientTest, RefusalsOnAChannelWithoutALoginGrowTheLogsByABoundedAmount)
{
    addVault(QStringLiteral("<local>\\Archives\\Plans"));
    const QString daemonLog = m_daemon.logPath();
    const qint64 before = QFileInfo(daemonLog).size();
    auto [raw, secure] = openChannel();
    constexpr int kRequests = 3000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRequests; ++i) {
        CHeader request;
        request.mvSetVaultRequest(vk::kOpGetValues, QStringLiteral("Plans"));
        request.mvSendHeaderEncrypted(*secure, 5);
        DataBlob args;
        args.mvWriteBStr(QStringLiteral("Plans"));
        args.mvWriteBStr(QStringLiteral("Description\n"));
        vk::sendMessage(*secure, args, 5);
        DataBlob reply;
        vk::receiveMessage(*secure, reply, 5);
        std::uint32_t tag = 0;
        std::int32_t hr = 0;
        reply >> tag >> hr;
        ASSERT_TRUE(FAILED(hr)) << "a request without a login is refused";
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    raw->mvCloseQuietly();
    m_daemon.stop();
    const qint64 growth = QFileInfo(daemonLog).size() - before;
    std::printf("%d refusals of a channel without a login in %.2f s (%.0f a minute): server log +%lld bytes\n",
                kRequests, secs, kRequests / secs * 60, static_cast<long long>(growth));
    EXPECT_LT(growth, 8 * 1024);
}

// The first header before a login is small (a login needs little); only
// operation 16 may carry a large text, out of one budget for all peers.
class PreLoginBudgetTest : public HostileClientTest
{
protected:
    void configure(vk::DaemonConfig &config) override
    {
        config.maxConnections = 64;
        config.maxConnectionsPerAddress = 8;
        config.maxPendingPerAddress = 8;
        config.requestSecs = 30;
        config.headerSecs = 30;
    }
};

TEST_F(PreLoginBudgetTest, BytesBeforeALoginHaveACapPerConnectionAndABudgetForAll)
{
    const qint64 before = residentBytes();
    // 64 clients from 8 addresses each announce a header body of 8 MiB - 1
    // and send all of it but its last byte; half of them as operation 16.
    constexpr std::uint32_t kBody = 8u * 1024u * 1024u - 1u;
    QByteArray body(int(kBody - 1), 'x');
    std::vector<int> held;
    qint64 taken = 0;
    int refusedEarly = 0;
    for (int i = 0; i < 64; ++i) {
        const QByteArray from = QByteArray("127.0.0.") + QByteArray::number(i % 8 + 1);
        const int fd = connectTcp(m_daemon.port(), from.constData());
        ASSERT_GE(fd, 0);
        timeval timeout {3, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        QByteArray head(16, '\0');
        head += QByteArray("\xFF\xFF\xFF\xFF", 4);
        head += QByteArray(reinterpret_cast<const char *>(&kBody), 4);
        const std::int32_t op = i % 2 ? Op_FillFromText : Op_GetFile;
        std::memcpy(body.data(), "\x02\0\0\0", 4);
        std::memcpy(body.data() + 20, &op, 4);
        qint64 sent = ::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
        for (qint64 at = 0; sent > 0 && at < body.size();) {
            const ssize_t n = ::send(fd, body.constData() + at, size_t(body.size() - at), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            at += n;
            sent += n;
        }
        if (sent < qint64(kBody) + 23)
            ++refusedEarly;
        taken += sent;
        held.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const qint64 after = residentBytes();
    std::printf("64 clients sent %lld bytes of header before a login (%d cut short); the server's process grew "
                "from %lld to %lld bytes\n",
                static_cast<long long>(taken), refusedEarly, static_cast<long long>(before),
                static_cast<long long>(after));
    // Without the budget the process grew by over 500 MB. Under
    // AddressSanitizer freed buffers stay in its quarantine for a while, so
    // the bound there is wider, still far below what the attack took.
#if defined(__SANITIZE_ADDRESS__)
    constexpr qint64 kGrowthBound = qint64(192) * 1024 * 1024;
#else
    constexpr qint64 kGrowthBound = qint64(64) * 1024 * 1024;
#endif
    EXPECT_LT(after - before, kGrowthBound);
    // A normal client logs in meanwhile.
    ComPtr<IFVServer> admin = server(true);
    BStr name;
    EXPECT_EQ(admin->GetServerName(&name), S_OK);
    for (int fd : held)
        ::close(fd);
}

// Silent clients: the first header has a short deadline of its own, one
// address holds a small share of the slots without a login, and the newest
// client takes the slot of the oldest silent one of the busiest address, so
// a client that logs in always gets through and logged-in clients keep
// their slots.
class SlotShareTest : public HostileClientTest
{
protected:
    void configure(vk::DaemonConfig &config) override
    {
        config.maxConnections = 12;
        config.maxConnectionsPerAddress = 12;
        config.maxPendingPerAddress = 2;
        config.reservedForLogins = 4;
        config.headerSecs = 1;
        config.requestSecs = 30;
        config.idleSecs = 30;
    }
};

TEST_F(SlotShareTest, SilentClientsFromManyAddressesLockNoOneOut)
{
    // A client that says nothing is cut at the header's deadline, not the
    // request's.
    {
        const int fd = connectTcp(m_daemon.port());
        ASSERT_GE(fd, 0);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(closedByPeer(fd, 5000));
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        std::printf("a silent client held its slot for %lld ms\n", static_cast<long long>(took));
        EXPECT_LT(took, 3000);
        ::close(fd);
    }
    // Two administrators logged in before the attack.
    ComPtr<IFVServer> first = server(true), second = server(true);
    ASSERT_TRUE(waitForConnections(2));
    // Ten addresses open three channels each and stay silent after the key
    // exchange (no login, within the idle time).
    std::vector<std::pair<std::unique_ptr<CWinSocket>, std::unique_ptr<CryptSocket>>> silent;
    int refused = 0;
    for (int i = 0; i < 30; ++i) {
        const QByteArray from = QByteArray("127.0.0.") + QByteArray::number(i % 10 + 2);
        try {
            silent.push_back(openChannel(from.constData()));
        } catch (const CWinSocketException &) {
            ++refused;
        }
    }
    std::printf("30 silent channels from 10 addresses: %d refused; the server holds %d connections\n", refused,
                m_daemon.openConnections());
    // Administrators get in and work; so do the ones logged in before.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ComPtr<IFVServer> admin;
        ASSERT_EQ(CoCreateInstance(kClsidFVServer, IFVServer::iid, admin.putVoid()), S_OK);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(admin->OpenServer(QStringLiteral("127.0.0.1"), m_daemon.port()), S_OK);
        EXPECT_EQ(admin->Login(kAdminUser, kAdminPassword, QString()), S_OK);
        BStr name;
        EXPECT_EQ(admin->GetServerName(&name), S_OK);
        std::printf("an administrator logged in past the silent clients in %lld ms\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                            .count()));
    }
    for (ComPtr<IFVServer> *kept : {&first, &second}) {
        std::int32_t state = -1;
        EXPECT_EQ((*kept)->GetLoginState(1, &state), S_OK);
        EXPECT_EQ(state, 0);
    }
    for (auto &[raw, secure] : silent)
        raw->mvCloseQuietly();
}

namespace {

// A listener of another account at path: a child process binds the socket,
// takes the user id `uid` before it listens (so the kernel names that
// account as the server), accepts one client and writes to `report` how
// many bytes the client sent before it closed or 3 s passed (-1: no client
// came within 5 s). Gives the child's id; the caller reaps it.
pid_t foreignListener(const QString &path, uid_t uid, int report, int ready)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // The child: system calls only.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || ::setresgid(gid_t(uid), gid_t(uid), gid_t(uid)) != 0 || ::setresuid(uid, uid, uid) != 0
        || ::listen(fd, 4) != 0)
        ::_exit(2);
    const char one = 1;
    [[maybe_unused]] ssize_t w = ::write(ready, &one, 1);
    long long count = -1;
    pollfd p {fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) == 1) {
        const int client = ::accept(fd, nullptr, nullptr);
        count = 0;
        char buf[4096];
        for (;;) {
            pollfd q {client, POLLIN, 0};
            if (::poll(&q, 1, 3000) != 1)
                break;
            const ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            count += n;
        }
    }
    w = ::write(report, &count, sizeof count);
    ::_exit(0);
}

// The bytes the foreign listener received from a client that opened
// `port` on 127.0.0.1 (the local socket first) while it listened at path.
long long bytesToForeignListener(std::uint16_t port, const QString &path, uid_t uid, HRESULT *opened)
{
    int report[2], ready[2];
    if (::pipe(report) != 0 || ::pipe(ready) != 0)
        return -2;
    const pid_t child = foreignListener(path, uid, report[1], ready[1]);
    char c = 0;
    pollfd p {ready[0], POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1 || ::read(ready[0], &c, 1) != 1) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return -3;
    }
    // The daemons this test starts in the process each load a key of their
    // own: the fixture's server is met as on first contact.
    {
        Registry userRoot;
        if (userRoot.mbOpen(HKEY_CURRENT_USER, hs::productRootKey(), KEY_ALL_ACCESS, false))
            userRoot.mbDeleteKeyTree(QStringLiteral("Servers"));
    }
    vk::ClientOptions::instance().useLocalSocket = true;
    {
        ComPtr<IFVServer> s;
        if (CoCreateInstance(kClsidFVServer, IFVServer::iid, s.putVoid()) == S_OK) {
            *opened = s->OpenServer(QStringLiteral("127.0.0.1"), port);
            if (*opened != S_OK)
                std::printf("OpenServer: %s\n", qPrintable(lastErrorText()));
            if (*opened == S_OK)
                s->Login(kAdminUser, kAdminPassword, QString());
        }
    }
    vk::ClientOptions::instance().useLocalSocket = false;
    long long count = -4;
    [[maybe_unused]] const ssize_t r = ::read(report[0], &count, sizeof count);
    ::waitpid(child, nullptr, 0);
    for (int fd : {report[0], report[1], ready[0], ready[1]})
        ::close(fd);
    ::unlink(QFile::encodeName(path).constData());
    return count;
}

} // namespace

// The local socket's folder: both ends use it only when it is this account's
// own and owner-only, and the client sends nothing to a server of another
// account.
TEST_F(HostileClientTest, TheLocalSocketIsUsedOnlyInTheAccountsOwnFolderAndWithItsOwnServer)
{
    // The daemon refuses a folder open to others.
    {
        // A short path, as every socket's: a folder below the build folder
        // of a checkout at a deep path would be refused for its length.
        QTemporaryDir openDir(QStringLiteral("/tmp/hsvo-XXXXXX"));
        ASSERT_TRUE(openDir.isValid());
        const QString open = openDir.path();
        ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);
        vk::Daemon other;
        vk::DaemonConfig config;
        config.dataDir = open + QStringLiteral("/data");
        config.port = 0;
        config.discovery = false;
        config.logRequests = false;
        config.socketPath = open + QStringLiteral("/vk.sock");
        QString error;
        EXPECT_FALSE(other.start(config, &error));
        EXPECT_TRUE(error.contains(QLatin1String("open to other accounts"))) << error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(config.socketPath));
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "folders and listeners of another account need root";
    constexpr uid_t kOther = 65534;

    // Without XDG_RUNTIME_DIR the socket lives under the temporary folder,
    // where another account made the folder first and listens.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"), temp = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] {
        if (runtime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", runtime);
        if (temp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", temp);
    });
    qunsetenv("XDG_RUNTIME_DIR");
    QTemporaryDir tmp(QStringLiteral("/tmp/hsvt-XXXXXX"));
    ASSERT_TRUE(tmp.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 01777), 0);
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    const QString path = vk::localSocketPath(m_daemon.port());
    const QString folder = QFileInfo(path).absolutePath();
    ASSERT_TRUE(folder.startsWith(tmp.path())) << folder.toStdString();
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString &dir : {QFileInfo(folder).absolutePath(), folder}) {
        ASSERT_EQ(::chown(QFile::encodeName(dir).constData(), kOther, kOther), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0777), 0);
    }
    HRESULT opened = E_FAIL;
    const long long stolen = bytesToForeignListener(m_daemon.port(), path, kOther, &opened);
    std::printf("the listener in the folder another account made received %lld bytes\n", stolen);
    EXPECT_LE(stolen, 0) << "the client sent to a socket in another account's folder";
    EXPECT_EQ(opened, S_OK) << "the client takes the TCP port instead";
    {
        vk::Daemon other;
        vk::DaemonConfig config;
        config.dataDir = hs::test::freshDir(QStringLiteral("foreign-socket-folder"));
        config.port = 0;
        config.discovery = false;
        config.logRequests = false;
        config.socketPath = path;
        QString error;
        EXPECT_FALSE(other.start(config, &error));
        EXPECT_TRUE(error.contains(QLatin1String("belongs to another account"))) << error.toStdString();
    }

    // In a folder of this account's own, a server of another account gets
    // nothing either: the kernel names its user.
    const QString own = m_socketDir.path() + QStringLiteral("/own");
    ASSERT_TRUE(QDir().mkpath(own));
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0700), 0);
    qputenv("TMPDIR", QFile::encodeName(own));
    const QString ownPath = vk::localSocketPath(m_daemon.port());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(ownPath).absolutePath()));
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(ownPath).absolutePath()).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(QFileInfo(ownPath).absolutePath()).absolutePath()).constData(), 0700),
              0);
    opened = E_FAIL;
    const long long toStranger = bytesToForeignListener(m_daemon.port(), ownPath, kOther, &opened);
    std::printf("a server of another account in the account's own folder received %lld bytes\n", toStranger);
    EXPECT_LE(toStranger, 0) << "the client sent to a server of another account";
    EXPECT_EQ(opened, S_OK);
}

namespace {

// Sends a request of operation op for vault with its arguments on a
// channel and reads the reply; the reply's HRESULT, with the rest of the
// reply left in `reply`.
HRESULT channelCall(CryptSocket &secure, std::int32_t op, const QString &vault, const DataBlob &args, DataBlob &reply)
{
    CHeader request;
    request.mvSetVaultRequest(op, vault);
    request.mvSendHeaderEncrypted(secure, 5);
    vk::sendMessage(secure, args, 5);
    vk::receiveMessage(secure, reply, 5);
    std::uint32_t tag = 0;
    std::int32_t hr = 0;
    reply >> tag >> hr;
    return HRESULT(hr);
}

// Logs a channel in to a vault by name and password; the reply's HRESULT.
HRESULT channelLogin(CryptSocket &secure, std::uint16_t port, const QString &vault, const QString &user,
                     const QString &password)
{
    DataBlob args;
    args.mvWriteBStr(QStringLiteral("127.0.0.1"));
    args << std::int32_t(port);
    args.mvWriteBStr(vault);
    args.mvWriteBStr(user);
    args.mvWriteBStr(password);
    DataBlob reply;
    return channelCall(secure, vk::kOpLoginByName, QString(), args, reply);
}

// The peak of this process's resident memory since the last reset, in bytes
// (VmHWM), and its reset to the present size.
qint64 peakResidentBytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

bool resetPeakResident()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// The resident memory once freed pages went back to the system: arenas
// that other tests of this process left fragmented keep them otherwise.
qint64 trimmedResidentBytes()
{
    ::malloc_trim(0);
    return residentBytes();
}

// Resident memory grew by less than peakMiB up to its peak and by less
// than afterMiB for good. AddressSanitizer keeps freed blocks in its
// quarantine (up to 256 MiB) and maps shadow memory, so under it the bounds
// are 256 and 160 MiB.
void expectResidentGrowthBelow(qint64 before, qint64 peak, qint64 after, qint64 peakMiB, qint64 afterMiB)
{
#if defined(__SANITIZE_ADDRESS__)
    peakMiB = 256;
    afterMiB = 160;
#endif
    EXPECT_LT(peak - before, peakMiB * 1024 * 1024) << "growth up to the peak";
    EXPECT_LT(after - before, afterMiB * 1024 * 1024) << "growth that stayed";
}

void printResident(qint64 before, qint64 peak, qint64 after)
{
    std::printf("resident memory %lld MiB before, peak %lld MiB, %lld MiB after\n",
                static_cast<long long>(before >> 20), static_cast<long long>(peak >> 20),
                static_cast<long long>(after >> 20));
}

// An administrator's client object logs in over TCP and asks for the
// server's name; the time it took, or -1 when a step failed.
qint64 administratorLogin(std::uint16_t port)
{
    const auto start = std::chrono::steady_clock::now();
    ComPtr<IFVServer> admin;
    BStr name;
    const char *step = "open";
    HRESULT hr = CoCreateInstance(kClsidFVServer, IFVServer::iid, admin.putVoid());
    if (hr == S_OK)
        hr = admin->OpenServer(QStringLiteral("127.0.0.1"), port);
    if (hr == S_OK && (step = "login"))
        hr = admin->Login(kAdminUser, kAdminPassword, QString());
    if (hr == S_OK && (step = "request"))
        hr = admin->GetServerName(&name);
    if (hr != S_OK) {
        std::printf("an administrator's %s failed (0x%08x): %s\n", step, unsigned(hr), qPrintable(lastErrorText()));
        return -1;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

using Channel = std::pair<std::unique_ptr<CWinSocket>, std::unique_ptr<CryptSocket>>;

} // namespace

// The server's own limits, as a server without settings runs.
class SessionShareTest : public HostileClientTest
{
protected:
    void configure(vk::DaemonConfig &config) override
    {
        const vk::DaemonConfig defaults;
        config.maxConnections = defaults.maxConnections;
        config.maxConnectionsPerAddress = defaults.maxConnectionsPerAddress;
        config.maxPendingPerAddress = defaults.maxPendingPerAddress;
        config.reservedForLogins = defaults.reservedForLogins;
        config.reservedForAdmins = defaults.reservedForAdmins;
        config.requestSecs = defaults.requestSecs;
        config.headerSecs = defaults.headerSecs;
        config.idleSecs = defaults.idleSecs;
    }
    void SetUp() override
    {
        HostileClientTest::SetUp();
        addVault(QStringLiteral("<local>\\Archives\\Plans"));
        ASSERT_EQ(
            m_daemon.state().setLogin(QStringLiteral("Plans"), QStringLiteral("low"), QStringLiteral("pw-low"), 0),
            S_OK);
    }
    // Opens channels from `addresses` loopback addresses in turn and logs
    // each in as `user`; the channels the server kept logged in.
    std::vector<Channel> logInMany(int count, int addresses, const std::function<QString(int)> &user, int *busy)
    {
        std::vector<Channel> kept;
        *busy = 0;
        for (int i = 0; i < count; ++i) {
            const QByteArray from = QByteArray("127.0.0.") + QByteArray::number(i % addresses + 1);
            try {
                Channel c = openChannel(from.constData());
                const HRESULT hr = channelLogin(*c.second, m_daemon.port(), QStringLiteral("Plans"), user(i),
                                                QStringLiteral("pw-low"));
                if (hr == S_OK)
                    kept.push_back(std::move(c));
                else if (hr == kServerBusy)
                    ++*busy;
                else
                    ADD_FAILURE() << "login " << i << ": " << std::hex << hr;
            } catch (const CWinSocketException &) {
                ++*busy;
            }
        }
        return kept;
    }
};

// Point of attack: every slot taken by sessions of a login without the
// administration right. One login holds its share of sessions; logins
// without the right leave slots for the administrators, who get in at once.
TEST_F(SessionShareTest, OneLoginOrManyWithoutTheAdministrationRightKeepNoAdministratorOut)
{
    // 256 channels logged in as "low" from 8 addresses, 32 each.
    int busy = 0;
    std::vector<Channel> low = logInMany(
        256, 8, [](int) { return QStringLiteral("low"); }, &busy);
    std::printf("256 logins of one login from 8 addresses: %zu sessions kept, %d refused busy\n", low.size(), busy);
    EXPECT_LE(low.size(), size_t(16)) << "one login holds at most its share of sessions";
    int admitted = 0;
    qint64 slowest = 0;
    for (int i = 0; i < 10; ++i) {
        const qint64 ms = administratorLogin(m_daemon.port());
        admitted += ms >= 0 ? 1 : 0;
        slowest = std::max(slowest, ms);
    }
    std::printf("under that attack %d of 10 administrator logins went through, the slowest in %lld ms\n", admitted,
                static_cast<long long>(slowest));
    EXPECT_EQ(admitted, 10);
    EXPECT_LT(slowest, 1000);
    for (auto &[raw, secure] : low)
        raw->mvCloseQuietly();
    for (int i = 0; i < 250 && m_daemon.openConnections() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(m_daemon.openConnections(), 0);

    // Sixteen logins without the right, sixteen sessions each from 16
    // addresses: they leave the administrators' slots free.
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(m_daemon.state().setLogin(QStringLiteral("Plans"), QStringLiteral("low%1").arg(i),
                                            QStringLiteral("pw-low"), 0),
                  S_OK);
    std::vector<Channel> many = logInMany(
        256, 16, [](int i) { return QStringLiteral("low%1").arg(i / 16); }, &busy);
    std::printf("256 logins of 16 logins from 16 addresses: %zu sessions kept, %d refused busy\n", many.size(), busy);
    EXPECT_LE(many.size(), size_t(256 - 16));
    admitted = 0;
    slowest = 0;
    for (int i = 0; i < 10; ++i) {
        const qint64 ms = administratorLogin(m_daemon.port());
        admitted += ms >= 0 ? 1 : 0;
        slowest = std::max(slowest, ms);
    }
    std::printf("under that attack %d of 10 administrator logins went through, the slowest in %lld ms\n", admitted,
                static_cast<long long>(slowest));
    EXPECT_EQ(admitted, 10);
    EXPECT_LT(slowest, 1000);
    for (auto &[raw, secure] : many)
        raw->mvCloseQuietly();
}

// Point of attack: eight silent connections of 127.0.0.1 that connect again
// whenever they are cut. On loopback every local account shares the
// address; the newcomer takes the slot of the address's oldest silent
// connection, so a client that logs in gets through.
TEST_F(SessionShareTest, SilentConnectionsOfAnAddressLockNoLoginOut)
{
    std::atomic<bool> stop {false};
    std::atomic<int> reconnects {0};
    std::thread attacker([&] {
        std::vector<int> fds;
        for (int i = 0; i < 8; ++i)
            fds.push_back(connectTcp(m_daemon.port()));
        while (!stop) {
            for (int &fd : fds) {
                if (fd < 0 || closedNow(fd)) {
                    if (fd >= 0)
                        ::close(fd);
                    fd = connectTcp(m_daemon.port());
                    ++reconnects;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    });
    const auto end = qScopeGuard([&] {
        stop = true;
        attacker.join();
    });
    ASSERT_TRUE(waitForConnections(8));
    // Twenty logins over two seconds, while the connections they cut come
    // back.
    int admitted = 0;
    qint64 slowest = 0;
    for (int i = 0; i < 20; ++i) {
        const qint64 ms = administratorLogin(m_daemon.port());
        admitted += ms >= 0 ? 1 : 0;
        slowest = std::max(slowest, ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::printf("eight silent connections of 127.0.0.1 (connected again %d times): %d of 20 administrator logins "
                "went through, the slowest in %lld ms\n",
                reconnects.load(), admitted, static_cast<long long>(slowest));
    EXPECT_EQ(admitted, 20);
    EXPECT_GT(reconnects, 0) << "the attack went on";
}

// A logged-in session that sends nothing is closed after the idle time for
// logged-in sessions; a client object's keep-alive keeps its own.
class LoginIdleTest : public SessionShareTest
{
protected:
    void configure(vk::DaemonConfig &config) override
    {
        SessionShareTest::configure(config);
        config.loginIdleSecs = 2;
    }
};

TEST_F(LoginIdleTest, ALoggedInSessionThatSaysNothingIsClosedUnlessItsClientKeepsItAlive)
{
    const int keepAlive = vk::ClientOptions::instance().keepAliveSecs;
    vk::ClientOptions::instance().keepAliveSecs = 1;
    const auto restore = qScopeGuard([&] { vk::ClientOptions::instance().keepAliveSecs = keepAlive; });
    int busy = 0;
    std::vector<Channel> silent = logInMany(
        4, 1, [](int) { return QStringLiteral("low"); }, &busy);
    ASSERT_EQ(silent.size(), size_t(4));
    ComPtr<IFVServer> admin = server(true);
    ComPtr<IFVLogin> login;
    ASSERT_NO_FATAL_FAILURE(
        logInByName(login, QStringLiteral("Plans"), QStringLiteral("low"), QStringLiteral("pw-low")));
    const auto start = std::chrono::steady_clock::now();
    int closed = 0;
    for (auto &[raw, secure] : silent)
        closed += closedByPeer(int(raw->handle()), 6000) ? 1 : 0;
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d of 4 silent logged-in sessions closed within %lld ms\n", closed, static_cast<long long>(took));
    EXPECT_EQ(closed, 4);
    EXPECT_GE(took, 1500);
    // Past twice the idle time the client objects still hold their logins
    // on their first connections: a session the server had closed would
    // come back on a new connection without its login.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const std::uint64_t requests = vk::clientRequestCount();
    std::int32_t state = -1;
    ASSERT_EQ(admin->GetLoginState(1, &state), S_OK);
    EXPECT_EQ(state, 0) << "the administrator's session ended";
    ASTickets::Ticket ticket;
    EXPECT_EQ(ASTickets::issue(QStringLiteral("127.0.0.1"), m_daemon.port(), QStringLiteral("Plans"), ticket), S_OK)
        << "the vault login's session ended";
    EXPECT_EQ(vk::clientRequestCount() - requests, 2u) << "keep-alives are not counted as the program's requests";
    for (auto &[raw, secure] : silent)
        raw->mvCloseQuietly();
}

// Point of attack: a session of one login logs in again on its channel as
// another login that holds its share already. The later login is counted as
// that login's session and refused as a first login would be; once the
// other login has room again, it goes through.
TEST_F(SessionShareTest, ALoginAgainOnAChannelCountsAsASessionOfTheNewLogin)
{
    ASSERT_EQ(m_daemon.state().setLogin(QStringLiteral("Plans"), QStringLiteral("other"), QStringLiteral("pw-low"), 0),
              S_OK);
    int busy = 0;
    std::vector<Channel> others = logInMany(
        32, 8, [](int) { return QStringLiteral("other"); }, &busy);
    ASSERT_EQ(others.size(), size_t(16));
    ASSERT_EQ(busy, 16);
    std::vector<Channel> low = logInMany(
        1, 1, [](int) { return QStringLiteral("low"); }, &busy);
    ASSERT_EQ(low.size(), size_t(1));
    EXPECT_EQ(channelLogin(*low[0].second, m_daemon.port(), QStringLiteral("Plans"), QStringLiteral("other"),
                           QStringLiteral("pw-low")),
              kServerBusy)
        << "one set of credentials opened a session of another login beyond its share";

    // One of the other login's sessions ends: a login again as that login
    // takes its place, and the login it left has room for one more.
    others.back().first->mvCloseQuietly();
    others.pop_back();
    for (int i = 0; i < 250 && m_daemon.openConnections() > 16; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<Channel> again = logInMany(
        1, 1, [](int) { return QStringLiteral("low"); }, &busy);
    ASSERT_EQ(again.size(), size_t(1));
    EXPECT_EQ(channelLogin(*again[0].second, m_daemon.port(), QStringLiteral("Plans"), QStringLiteral("other"),
                           QStringLiteral("pw-low")),
              S_OK);
    std::vector<Channel> more = logInMany(
        1, 1, [](int) { return QStringLiteral("other"); }, &busy);
    EXPECT_TRUE(more.empty()) << "the session that logged in again counts under its new login";
    for (std::vector<Channel> *set : {&others, &low, &again, &more})
        for (auto &[raw, secure] : *set)
            raw->mvCloseQuietly();
}

// Point of attack: sixteen sessions of one login each send a request header
// and a 64 MiB argument message at once. The bytes being read after a login
// come out of a budget (a share per login and a total), each is read once,
// and the memory goes back when the connections end; a large request of
// another login, and of this one once its share is back, still works.
TEST_F(SessionShareTest, LargeRequestsAfterALoginShareABudgetAndTheirMemoryGoesBack)
{
    constexpr std::uint32_t k64MiB = 64u * 1024u * 1024u;
    // The bytes as they travel (the cipher of one message is its length
    // rounded up to the next whole block); made up, so the server can read
    // but not decipher them: what it holds while reading is the point.
    const QByteArray wire(int(16 * (k64MiB / 16 + 1)), '\x5a');
    int busy = 0;
    std::vector<Channel> low = logInMany(
        16, 8, [](int) { return QStringLiteral("low"); }, &busy);
    ASSERT_EQ(low.size(), size_t(16));
    const qint64 before = trimmedResidentBytes();
    ASSERT_TRUE(resetPeakResident());
    std::atomic<int> answeredBusy {0}, cut {0};
    std::vector<std::thread> senders;
    for (auto &[raw, secure] : low) {
        senders.emplace_back([&, raw = raw.get(), secure = secure.get()] {
            try {
                CHeader request;
                request.mvSetVaultRequest(vk::kOpGetServerName, QString());
                request.mvSendHeaderEncrypted(*secure, 5);
                secure->mvWriteWord(k64MiB, 5);
                raw->miWrite(wire.constData(), int(wire.size()), 30);
                DataBlob reply;
                vk::receiveMessage(*secure, reply, 30);
                std::uint32_t tag = 0;
                std::int32_t hr = 0;
                reply >> tag >> hr;
                answeredBusy += hr == kServerBusy ? 1 : 0;
            } catch (const CWinSocketException &) {
                ++cut; // read whole and found not to decipher
            }
        });
    }
    for (std::thread &t : senders)
        t.join();
    const qint64 peak = peakResidentBytes();
    for (auto &[raw, secure] : low)
        raw->mvCloseQuietly();
    for (int i = 0; i < 250 && m_daemon.openConnections() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const qint64 after = residentBytes();
    std::printf("16 sessions of one login sent a 64 MiB request each (%d answered busy, %d read whole): resident "
                "memory %lld MiB before, peak %lld MiB, %lld MiB after the connections closed\n",
                answeredBusy.load(), cut.load(), static_cast<long long>(before >> 20),
                static_cast<long long>(peak >> 20), static_cast<long long>(after >> 20));
    EXPECT_EQ(answeredBusy + cut, 16);
    EXPECT_GT(answeredBusy, 0) << "the login's share holds one whole message, not sixteen";
    // Without the budget the peak was about 2 GB above the start and about
    // 280 MB stayed. AddressSanitizer keeps freed blocks in its quarantine
    // (up to 256 MiB) and maps shadow memory, so its bounds are wider.
#if defined(__SANITIZE_ADDRESS__)
    constexpr qint64 kPeakBound = qint64(512) * 1024 * 1024, kAfterBound = qint64(320) * 1024 * 1024;
#else
    constexpr qint64 kPeakBound = qint64(160) * 1024 * 1024, kAfterBound = qint64(32) * 1024 * 1024;
#endif
    EXPECT_LT(peak - before, kPeakBound);
    EXPECT_LT(after - before, kAfterBound);

    // Large requests that mean it: the administrator's and then low's own
    // (a value of 12 Mi characters, 24 MiB on the wire) are stored and read
    // back.
    const QString large(12 * 1024 * 1024, QLatin1Char('d'));
    ComPtr<IFVServer> admin = server(true);
    ASSERT_EQ(admin->SetValues(QStringLiteral("Plans"), QStringLiteral("Description\n"), QString(large + u'\n')), S_OK)
        << lastErrorText().toStdString();
    BStr values;
    ASSERT_EQ(admin->GetValues(QStringLiteral("Plans"), QStringLiteral("Description\n"), &values), S_OK);
    EXPECT_EQ(values.toString().size(), large.size() + 1);
    Channel own = openChannel();
    ASSERT_EQ(channelLogin(*own.second, m_daemon.port(), QStringLiteral("Plans"), QStringLiteral("low"),
                           QStringLiteral("pw-low")),
              S_OK);
    CHeader request;
    request.mvSetVaultRequest(vk::kOpGetServerName, QString());
    request.mvSendHeaderEncrypted(*own.second, 5);
    DataBlob args;
    args.mvAppend(wire.constData(), k64MiB); // a whole message of the largest size
    vk::sendMessage(*own.second, args, 30);
    DataBlob reply;
    vk::receiveMessage(*own.second, reply, 30);
    std::uint32_t tag = 1;
    std::int32_t hr = -1;
    reply >> tag >> hr;
    EXPECT_EQ(tag, vk::kReplyTag);
    EXPECT_EQ(hr, S_OK) << "a whole message of the largest size goes through once the login's share is back";
    own.first->mvCloseQuietly();
}

namespace {

// An operation-16 request (a picture's text) for fileId of Plans with a
// ticket of this client's session, issued for it; false when none was.
bool pictureRequest(std::uint16_t port, std::int32_t fileId, const QString &text, CHeader &h, ASTickets::Ticket &ticket)
{
    if (ASTickets::issue(QStringLiteral("127.0.0.1"), port, QStringLiteral("Plans"), ticket) != S_OK)
        return false;
    h.mvSetRequest16(fileId, text, QStringLiteral("Plans"));
    h.setTextD(ticket.id);
    return true;
}

// The first 48 bytes of a header that announces a body of length bytes of
// operation 16: request id, marker, length, and the body's first fields.
QByteArray largeHeaderStart(std::uint32_t length)
{
    QByteArray head(16, '\0');
    head += QByteArray("\xFF\xFF\xFF\xFF", 4);
    head += QByteArray(reinterpret_cast<const char *>(&length), 4);
    QByteArray body(24, '\0');
    const std::int32_t op = Op_FillFromText;
    std::memcpy(body.data(), "\x02\0\0\0", 4);
    std::memcpy(body.data() + 20, &op, 4);
    return head + body;
}

} // namespace

// Point of attack: connections that announce large operation-16 headers and
// send a few bytes. The shared budget for large headers is taken as bytes
// arrive, so they hold next to nothing of it and a logged-in client's
// operation 16 with a large text goes through; once real bytes fill the
// budget, the next large header is answered "server busy".
TEST_F(PreLoginBudgetTest, TheLargeHeaderBudgetIsTakenAsBytesArriveAndSaysBusyWhenFull)
{
    addVault(QStringLiteral("<local>\\Archives\\Plans"));
    ASSERT_EQ(m_daemon.state().setLogin(QStringLiteral("Plans"), QStringLiteral("bob"), QStringLiteral("pw-bob"), 0),
              S_OK);
    const std::uint16_t port = m_daemon.port();
    ComPtr<IFVLogin> login;
    ASSERT_NO_FATAL_FAILURE(
        logInByName(login, QStringLiteral("Plans"), QStringLiteral("bob"), QStringLiteral("pw-bob")));
    // A picture's text of 96 KiB, above the cap of an ordinary first header.
    const QString text = QString::fromLatin1(QByteArray(72 * 1024, 'p').toBase64());
    // The status word of one operation 16 (control connection, ticket
    // proven); 0 when the connection failed.
    const auto fill = [&](std::int32_t fileId) -> HRESULT {
        ASTickets::Ticket ticket;
        CHeader h;
        if (!pictureRequest(port, fileId, text, h, ticket))
            return E_FAIL;
        CWinSocket control(SOCKET(connectTcp(port)));
        try {
            h.mvSendHeader(control, 5);
            // A refusal comes in place of the server's key of the exchange.
            std::uint8_t word[4] = {};
            pollfd p {int(control.handle()), POLLIN, 0};
            if (::poll(&p, 1, 5000) == 1 && ::recv(int(control.handle()), word, 4, MSG_PEEK | MSG_WAITALL) == 4
                && guGetU32Le(word) == std::uint32_t(kServerBusy))
                return HRESULT(control.muReadWord(5));
            gvProveTransferTicket(control, ticket.key, h, 5);
            return HRESULT(control.muReadWord(5));
        } catch (const CWinSocketException &) {
            return 0;
        }
    };
    // Five connections send 48 bytes each and stay; one that is cut comes
    // again.
    const QByteArray start = largeHeaderStart(8u * 1024u * 1024u - 1u);
    std::vector<int> attackers(5, -1);
    int sent = 0;
    const auto keepAttacking = [&] {
        for (int &fd : attackers) {
            char c;
            if (fd >= 0 && ::recv(fd, &c, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN)
                continue;
            if (fd >= 0)
                ::close(fd);
            fd = connectTcp(port, "127.0.0.2");
            sent += int(::send(fd, start.constData(), size_t(start.size()), MSG_NOSIGNAL));
        }
    };
    keepAttacking();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int filled = 0;
    for (int i = 0; i < 6; ++i) {
        keepAttacking();
        filled += fill(20 + i) == S_OK ? 1 : 0;
    }
    std::printf("with 5 connections that sent %d bytes of large headers, %d of 6 operation-16 requests of a "
                "logged-in client went through\n",
                sent, filled);
    EXPECT_EQ(filled, 6);
    for (int fd : attackers)
        ::close(fd);

    // Four headers of 8 MiB - 1 bytes, all but their last byte sent, take
    // the budget of 32 MiB: the next large header is answered busy.
    std::vector<int> held;
    const QByteArray rest(int(8u * 1024u * 1024u - 1u - 24u - 1u), 'x');
    for (int i = 0; i < 4; ++i) {
        const int fd = connectTcp(port, "127.0.0.3");
        ASSERT_GE(fd, 0);
        CWinSocket s(fd);
        s.miWrite(start.constData(), int(start.size()), 5);
        s.miWrite(rest.constData(), int(rest.size()), 10);
        s.setHandle(INVALID_SOCKET);
        held.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(fill(30), kServerBusy) << "the answer, not a cut connection";
    for (int fd : held)
        ::close(fd);
}

namespace {

// A channel logs in as the server's administrator; the reply's HRESULT.
HRESULT channelServerLogin(CryptSocket &secure, const QString &user, const QString &password)
{
    DataBlob args;
    args.mvWriteBStr(user);
    args.mvWriteBStr(password);
    args.mvWriteBStr(QString());
    DataBlob reply;
    return channelCall(secure, vk::kOpLogin, QString(), args, reply);
}

// A logged-in channel asks for a ticket of one file operation on vault.
bool channelTicket(CryptSocket &secure, const QString &vault, ASTickets::Ticket &ticket)
{
    DataBlob reply;
    if (channelCall(secure, vk::kOpGetTransferTicket, vault, DataBlob(), reply) != S_OK)
        return false;
    reply.moReadCString();
    ticket.id = reply.moReadBStr();
    ticket.key = QByteArray::fromHex(reply.moReadBStr().toLatin1());
    return true;
}

// What got through of the requests of others while an attack ran.
struct Probe
{
    int adminLogins = 0; // an administrator's login and a request with an argument
    int requests = 0; // another user's login and small request with an argument
    int uploads = 0; // that user's 1 MiB upload
    int tries = 0;
    qint64 slowestMs = 0;
};

// `tries` times: an administrator logs in over TCP and asks for a vault's
// value; the vault login "ann" of Plans logs in, asks for the vault's
// options and uploads 1 MiB through the file transfer of the client side.
// With `asTheProgram` the administrator logs in as the program does (the
// login state, the login, the state again).
Probe probeOthers(std::uint16_t port, int tries, std::int32_t firstFileId, bool asTheProgram = false)
{
    Probe p;
    p.tries = tries;
    const QString host = QStringLiteral("127.0.0.1");
    static const QByteArray payload = [] {
        QByteArray bytes(1024 * 1024, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7 + 3) & 0xFF);
        return bytes;
    }();
    for (int i = 0; i < tries; ++i) {
        const auto start = std::chrono::steady_clock::now();
        {
            ComPtr<IFVServer> admin;
            BStr values;
            HRESULT hr = CoCreateInstance(kClsidFVServer, IFVServer::iid, admin.putVoid());
            if (hr == S_OK)
                hr = admin->OpenServer(host, port);
            if (hr == S_OK)
                hr = asTheProgram ? hs::ghLoginToArchiveServer(admin.get(), 1, kAdminUser, kAdminPassword, QString())
                                  : admin->Login(kAdminUser, kAdminPassword, QString());
            if (hr == S_OK)
                hr = admin->GetValues(QStringLiteral("Plans"), QStringLiteral("Description\n"), &values);
            if (hr == S_OK)
                ++p.adminLogins;
            else
                std::printf("an administrator's login or request failed (0x%08x): %s\n", unsigned(hr),
                            qPrintable(lastErrorText()));
        }
        {
            ComPtr<IFVLogin> login;
            BStr sqlLogin, sqlPassword;
            std::int32_t options = 0;
            HRESULT hr = CoCreateInstance(kClsidFVLogin, IFVLogin::iid, login.putVoid());
            if (hr == S_OK)
                hr = login->LoginByName(host, port, QStringLiteral("Plans"), QStringLiteral("ann"),
                                        QStringLiteral("pw-ann"), &sqlLogin, &sqlPassword);
            if (hr == S_OK)
                hr = login->GetVaultOptions(QStringLiteral("Plans"), &options);
            if (hr == S_OK) {
                ++p.requests;
                ASFileHandler files(nullptr, QStringLiteral("Plans"), host, port);
                ASFileHandler::LocalDataSrcBin source(payload.constData(), payload.size());
                hr = files.mhSendFile(source, firstFileId + i, 1);
                if (hr == S_OK)
                    ++p.uploads;
                else
                    std::printf("another user's 1 MiB upload failed (0x%08x)\n", unsigned(hr));
            } else {
                std::printf("another user's login or small request failed (0x%08x): %s\n", unsigned(hr),
                            qPrintable(lastErrorText()));
            }
        }
        p.slowestMs = std::max<qint64>(
            p.slowestMs,
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    }
    return p;
}

void printProbe(const char *attack, const Probe &p)
{
    std::printf("%s: %d of %d administrator logins, %d of %d small requests and %d of %d 1 MiB uploads of another "
                "user went through, the slowest round in %lld ms\n",
                attack, p.adminLogins, p.tries, p.requests, p.tries, p.uploads, p.tries,
                static_cast<long long>(p.slowestMs));
}

void expectAllThrough(const Probe &p, qint64 boundMs)
{
    EXPECT_EQ(p.adminLogins, p.tries);
    EXPECT_EQ(p.requests, p.tries);
    EXPECT_EQ(p.uploads, p.tries);
    EXPECT_LT(p.slowestMs, boundMs);
}

// One upload of an attacker: control and data connection from `from`, its
// ticket proven on both, the size of the file announced and the first
// `first` bytes sent; the connections stay open. False when the server
// answered the request with anything but S_OK (the connections are closed
// then).
struct HeldUpload
{
    std::unique_ptr<CWinSocket> control, data;
    std::unique_ptr<CryptSocket> secure;
};

bool startUpload(std::uint16_t port, const char *from, const ASTickets::Ticket &ticket, std::int32_t fileId,
                 std::int64_t size, const QByteArray &first, HeldUpload &held, HRESULT *verdict)
{
    *verdict = E_FAIL;
    try {
        held.control = std::make_unique<CWinSocket>(SOCKET(connectTcp(port, from)));
        const CHeader add = addRequest(fileId, size, ticket.id);
        sendProven(*held.control, add, ticket.key);
        *verdict = verdictOf(*held.control);
        if (*verdict != S_OK) {
            held.control->mvCloseQuietly();
            return false;
        }
        held.data = std::make_unique<CWinSocket>(SOCKET(connectTcp(port, from)));
        sendProven(*held.data, dataFrame(add.requestId(), ticket.id), ticket.key);
        writeSize(*held.data, size);
        held.secure = std::make_unique<CryptSocket>(*held.data);
        held.secure->mvInitClient();
        held.secure->miWrite(first.constData(), int(first.size()), 5);
        return true;
    } catch (const CWinSocketException &e) {
        if (held.control)
            held.control->mvCloseQuietly();
        if (held.data)
            held.data->mvCloseQuietly();
        *verdict = e.mhGetCode();
        return false;
    }
}

} // namespace

// The limits the attacks below meet, shortened: fewer connections, smaller
// budgets and a short grace and window for the least rate.
class AccountShareTest : public HostileClientTest
{
protected:
    void configure(vk::DaemonConfig &config) override
    {
        config.maxConnections = 64;
        config.maxConnectionsPerAddress = 16;
        config.maxPendingPerAddress = 8;
        config.reservedForLogins = 16;
        config.reservedForAdmins = 8;
        config.requestSecs = 30;
        config.headerSecs = 5;
        config.idleSecs = 30;
        config.requestBytes = std::int64_t(48) * 1024 * 1024;
        config.requestBytesPerLogin = std::int64_t(24) * 1024 * 1024;
        config.requestBytesReserved = std::int64_t(8) * 1024 * 1024;
        // Of the transfers' 52 MiB, 12 are the administrators': the other
        // 40 hold one account's eight uploads of 4 MiB and two more, as the
        // defaults hold three accounts' share.
        config.transferBytes = std::int64_t(52) * 1024 * 1024;
        config.transferBytesReserved = std::int64_t(12) * 1024 * 1024;
        config.minRate = 256 * 1024;
        config.rateGraceMs = 1000;
        config.rateWindowMs = 1000;
    }
    void SetUp() override
    {
        HostileClientTest::SetUp();
        for (const char *vault : {"Plans", "Parts", "Tools"}) {
            addVault(QStringLiteral("<local>\\Archives\\") + QLatin1String(vault));
            ASSERT_EQ(
                m_daemon.state().setLogin(QLatin1String(vault), QStringLiteral("low"), QStringLiteral("pw-low"), 0),
                S_OK);
        }
        ASSERT_EQ(
            m_daemon.state().setLogin(QStringLiteral("Plans"), QStringLiteral("ann"), QStringLiteral("pw-ann"), 0),
            S_OK);
    }
    // A channel from `from` logged in to vault as "low".
    Channel lowChannel(const char *from, const QString &vault = QStringLiteral("Plans"))
    {
        Channel c = openChannel(from);
        EXPECT_EQ(channelLogin(*c.second, m_daemon.port(), vault, QStringLiteral("low"), QStringLiteral("pw-low")),
                  S_OK);
        return c;
    }
    // Waits (at most ten seconds) until the daemon holds at most `count`
    // connections.
    bool waitForAtMost(int count)
    {
        for (int i = 0; i < 500 && m_daemon.openConnections() > count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return m_daemon.openConnections() <= count;
    }
};

// Point of attack: one login without the administration right asks for 32
// upload tickets over its own channel and runs the uploads from four
// addresses, each data connection sending 1 MiB and then nothing. Its
// transfers count against it: it runs its share of them, the others are
// answered "server busy", the buffers come out of the transfer budget, and
// the stalled ones are cut once a window passes below the least rate.
TEST_F(AccountShareTest, TransfersOfOneLoginHoldNeitherTheConnectionsNorTheMemory)
{
    Channel channel = lowChannel("127.0.0.9");
    std::vector<ASTickets::Ticket> tickets(32);
    for (ASTickets::Ticket &t : tickets)
        ASSERT_TRUE(channelTicket(*channel.second, QStringLiteral("Plans"), t));
    const QByteArray first(1024 * 1024, 'u');
    // The memory before the attack, once the others' requests have run once.
    ASSERT_EQ(probeOthers(m_daemon.port(), 1, 90).uploads, 1);
    const qint64 before = trimmedResidentBytes();
    ASSERT_TRUE(resetPeakResident());
    const auto start = std::chrono::steady_clock::now();
    std::vector<HeldUpload> held(tickets.size());
    int running = 0, busy = 0;
    for (size_t i = 0; i < tickets.size(); ++i) {
        const QByteArray from = QByteArray("127.0.0.") + QByteArray::number(int(i % 4) + 2);
        HRESULT verdict = S_OK;
        if (startUpload(m_daemon.port(), from.constData(), tickets[i], 100 + std::int32_t(i), 4 * 1024 * 1024, first,
                        held[i], &verdict))
            ++running;
        else if (verdict == kServerBusy)
            ++busy;
    }
    std::printf("one login started %d of 32 uploads (%d answered busy); the server holds %d connections\n", running,
                busy, m_daemon.openConnections());
    const Probe p = probeOthers(m_daemon.port(), 3, 1);
    const qint64 peak = peakResidentBytes();
    printProbe("32 stalled uploads of one login", p);
    expectAllThrough(p, 5000);
    EXPECT_LE(running, 8) << "one login runs at most its share of transfers";

    // The stalled data connections are cut within the grace and two windows.
    int cut = 0;
    for (HeldUpload &u : held)
        if (u.data && closedByPeer(int(u.data->handle()), 4000))
            ++cut;
    const qint64 cutMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    for (HeldUpload &u : held) {
        if (u.control)
            u.control->mvCloseQuietly();
        if (u.data)
            u.data->mvCloseQuietly();
    }
    channel.first->mvCloseQuietly();
    EXPECT_TRUE(waitForAtMost(0));
    // What the server still holds (freed pages given back first: arenas
    // other tests of this process left fragmented keep them otherwise).
    const qint64 after = trimmedResidentBytes();
    std::printf("%d of %d stalled uploads cut by %lld ms; resident memory %lld MiB before, peak %lld MiB, %lld MiB "
                "after\n",
                cut, running, static_cast<long long>(cutMs), static_cast<long long>(before >> 20),
                static_cast<long long>(peak >> 20), static_cast<long long>(after >> 20));
    EXPECT_EQ(cut, running);
    // Kept: 11-14 MiB in a process of its own, 30-45 MiB after the other
    // tests of this binary (their threads' arenas and stacks).
    expectResidentGrowthBelow(before, peak, after, 64, 56);
}

// Point of attack: one account with logins in three vaults opens two
// channels in each, announces 16 MiB arguments, sends 12 MiB and a byte and
// then a byte a second. The account has one share of the request budget
// whatever vaults it logs in to, its bytes are charged as they arrive, room
// is kept for small requests and administrators, and its trickling requests
// are cut once they fall below the least rate.
TEST_F(AccountShareTest, OneAccountInSeveralVaultsHoldsOneShareAndTricklingRequestsAreCut)
{
    constexpr std::uint32_t k16MiB = 16u * 1024u * 1024u;
    const QByteArray wire(12 * 1024 * 1024 + 1, '\x5a');
    std::vector<Channel> channels;
    int address = 2;
    for (const char *vault : {"Plans", "Parts", "Tools"})
        for (int i = 0; i < 2; ++i) {
            const QByteArray from = QByteArray("127.0.0.") + QByteArray::number(address++);
            channels.push_back(lowChannel(from.constData(), QLatin1String(vault)));
        }
    ASSERT_EQ(probeOthers(m_daemon.port(), 1, 90).uploads, 1);
    const qint64 before = trimmedResidentBytes();
    ASSERT_TRUE(resetPeakResident());
    std::atomic<bool> stop {false};
    std::atomic<int> sent {0};
    std::vector<std::thread> senders;
    for (auto &[raw, secure] : channels) {
        senders.emplace_back([&, raw = raw.get(), secure = secure.get()] {
            try {
                CHeader request;
                request.mvSetVaultRequest(vk::kOpGetServerName, QString());
                request.mvSendHeaderEncrypted(*secure, 5);
                secure->mvWriteWord(k16MiB, 5);
                raw->miWrite(wire.constData(), int(wire.size()), 20);
                ++sent;
                while (!stop) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                    raw->miWrite("z", 1, 5);
                }
            } catch (const CWinSocketException &) {
                // cut by the server
            }
        });
    }
    for (int i = 0; i < 500 && sent < int(channels.size()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    const Probe p = probeOthers(m_daemon.port(), 3, 1);
    printProbe("six trickling 16 MiB requests of one account in three vaults", p);
    expectAllThrough(p, 5000);

    // The trickling requests are cut: their connections end.
    int cut = 0;
    for (auto &[raw, secure] : channels)
        cut += closedByPeer(int(raw->handle()), 6000) ? 1 : 0;
    const qint64 cutMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    const qint64 peak = peakResidentBytes();
    stop = true;
    for (std::thread &t : senders)
        t.join();
    for (auto &[raw, secure] : channels)
        raw->mvCloseQuietly();
    EXPECT_TRUE(waitForAtMost(0));
    const qint64 after = trimmedResidentBytes();
    std::printf("%d of 6 trickling channels cut by %lld ms after the probes began; resident memory %lld MiB before, "
                "peak %lld MiB, %lld MiB after\n",
                cut, static_cast<long long>(cutMs), static_cast<long long>(before >> 20),
                static_cast<long long>(peak >> 20), static_cast<long long>(after >> 20));
    EXPECT_EQ(cut, 6);
    expectResidentGrowthBelow(before, peak, after, 40, 40);
}

namespace {

// A slow link on loopback: a proxy that passes every connection on to the
// server from the address `from`, the client's bytes of each at most `rate`
// bytes a second (the server's at once).
class ThrottlingProxy
{
public:
    ThrottlingProxy(std::uint16_t target, std::int64_t rate, const char *from = "127.0.0.1")
        : m_target(target)
        , m_rate(rate)
        , m_from(from)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        socklen_t size = sizeof addr;
        if (::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), size) == 0 && ::listen(m_listen, 16) == 0
            && ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &size) == 0)
            m_port = ntohs(addr.sin_port);
        m_accepting = std::thread([this] { acceptLoop(); });
    }
    ~ThrottlingProxy()
    {
        m_stop = true;
        m_accepting.join();
        std::lock_guard lock(m_mutex);
        for (std::thread &t : m_pumps)
            t.join();
        ::close(m_listen);
    }
    std::uint16_t port() const { return m_port; }

private:
    void acceptLoop()
    {
        while (!m_stop) {
            pollfd p {m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const int server = connectTcp(m_target, m_from);
            std::lock_guard lock(m_mutex);
            m_pumps.emplace_back([this, client, server] { pump(client, server); });
        }
    }
    // Both directions of one connection until both ends have closed; the
    // client's bytes go on as the rate allows.
    void pump(int client, int server)
    {
        using Clock = std::chrono::steady_clock;
        // What the client may send now: the rate's share of the time since
        // the last step, and at most a tenth of a second's worth saved up.
        auto last = Clock::now();
        std::int64_t allowed = 0;
        bool clientOpen = server >= 0, serverOpen = server >= 0;
        char buf[65536];
        while (!m_stop && (clientOpen || serverOpen)) {
            const auto now = Clock::now();
            allowed = std::min(
                m_rate / 10 + 1,
                allowed + m_rate * std::chrono::duration_cast<std::chrono::microseconds>(now - last).count() / 1000000);
            last = now;
            pollfd p[2] = {{client, short(clientOpen && allowed > 0 ? POLLIN : 0), 0},
                           {server, short(serverOpen ? POLLIN : 0), 0}};
            if (::poll(p, 2, 20) <= 0)
                continue;
            // One direction's step: false once its source has ended (or
            // its destination failed), which the destination is told.
            const auto pass = [&](int from, int to, size_t most) {
                const ssize_t n = ::recv(from, buf, most, MSG_DONTWAIT);
                if (n < 0 && (errno == EAGAIN || errno == EINTR))
                    return true;
                if (n > 0 && ::send(to, buf, size_t(n), MSG_NOSIGNAL) == n) {
                    if (from == client)
                        allowed -= n;
                    return true;
                }
                ::shutdown(to, SHUT_WR);
                return false;
            };
            if (p[0].revents)
                clientOpen = pass(client, server, size_t(std::min<std::int64_t>(allowed, sizeof buf)));
            if (p[1].revents)
                serverOpen = pass(server, client, sizeof buf);
        }
        ::close(client);
        if (server >= 0)
            ::close(server);
    }

    std::uint16_t m_target;
    std::int64_t m_rate;
    const char *m_from;
    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop {false};
    std::mutex m_mutex;
    std::thread m_accepting;
    std::vector<std::thread> m_pumps;
};

// The vault login "ann" of Plans logs in through port and uploads `bytes`
// as file fileId with the client side's file transfer: its result; when
// `back` is given and the upload went through, the file read back into it.
HRESULT uploadAsAnn(std::uint16_t port, std::int32_t fileId, const QByteArray &bytes, QByteArray *back = nullptr)
{
    const QString host = QStringLiteral("127.0.0.1");
    ComPtr<IFVLogin> login;
    BStr sqlLogin, sqlPassword;
    HRESULT hr = CoCreateInstance(kClsidFVLogin, IFVLogin::iid, login.putVoid());
    if (hr == S_OK)
        hr = login->LoginByName(host, port, QStringLiteral("Plans"), QStringLiteral("ann"), QStringLiteral("pw-ann"),
                                &sqlLogin, &sqlPassword);
    if (hr != S_OK)
        return hr;
    ASFileHandler files(nullptr, QStringLiteral("Plans"), host, port);
    ASFileHandler::LocalDataSrcBin source(bytes.constData(), bytes.size());
    hr = files.mhSendFile(source, fileId, 1);
    if (hr == S_OK && back)
        hr = files.mhGetFileToBuffer(fileId, 1, *back);
    return hr;
}

// The texts of the entries of the vlg log at path.
QStringList logTexts(const QString &path)
{
    QStringList texts;
    hs::vlg::Reader reader(path);
    hs::vlg::Record record;
    while (reader.isOpen() && reader.next(&record) == hs::vlg::Reader::State::Record)
        texts << record.description;
    return texts;
}

} // namespace

// Users behind a slow link (12 KiB a second, below the least rate of 256
// KiB a second here and below the server's default of 16 KiB): three 48 KiB
// uploads at once are cut once the grace and a window have passed, their
// clients are told the transfers failed, and the server's log says of each
// that it was cut for the rate (every cut in full, since each ran with a
// login's ticket). Others' logins and uploads go on meanwhile.
TEST_F(AccountShareTest, UploadsOverALinkBelowTheLeastRateAreCutAndTheLogSaysWhyForEach)
{
    ThrottlingProxy link(m_daemon.port(), 12 * 1024);
    ASSERT_NE(link.port(), 0);
    HRESULT hr[3] = {S_OK, S_OK, S_OK};
    std::vector<std::thread> uploads;
    for (int i = 0; i < 3; ++i)
        uploads.emplace_back([&, i] { hr[i] = uploadAsAnn(link.port(), 40 + i, patternBytes(48 * 1024)); });
    const Probe p = probeOthers(m_daemon.port(), 1, 1);
    for (std::thread &t : uploads)
        t.join();
    std::printf("three 48 KiB uploads at 12 KiB a second with a least rate of 256 KiB a second: 0x%08x, 0x%08x, "
                "0x%08x\n",
                unsigned(hr[0]), unsigned(hr[1]), unsigned(hr[2]));
    printProbe("during three uploads below the least rate", p);
    for (HRESULT h : hr)
        EXPECT_TRUE(FAILED(h));
    expectAllThrough(p, 10000);
    const QStringList texts = logTexts(m_daemon.logPath());
    QStringList cuts;
    for (const QString &t : texts)
        if (t.contains(QStringLiteral("least rate of")))
            cuts << t;
    EXPECT_EQ(cuts.size(), 3) << "the log holds: " << qPrintable(texts.join(u'|'));
    if (!cuts.isEmpty())
        std::printf("the server's log: %s\n", qPrintable(cuts.first()));
}

// The least rate as a site behind slow links sets it in the machine setting
// ArchiveServer\MinimumRate (2 KiB a second), with the other limits of
// AccountShareTest.
class LoweredMinimumRateTest : public AccountShareTest
{
protected:
    void configure(vk::DaemonConfig &config) override
    {
        AccountShareTest::configure(config);
        Registry key;
        ASSERT_TRUE(key.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey() + QStringLiteral("\\ArchiveServer"),
                               KEY_ALL_ACCESS, true));
        ASSERT_TRUE(key.mbSetDword(QStringLiteral("MinimumRate"), 2 * 1024));
        vk::configuredLimits(config);
        key.mbDeleteValue(QStringLiteral("MinimumRate"));
    }
};

// The same upload over the same link goes through whole once the setting
// lowers the least rate below the link's rate.
TEST_F(LoweredMinimumRateTest, AnUploadOverASlowerLinkGoesThrough)
{
    ThrottlingProxy link(m_daemon.port(), 12 * 1024);
    ASSERT_NE(link.port(), 0);
    const QByteArray bytes = patternBytes(48 * 1024);
    const auto start = std::chrono::steady_clock::now();
    QByteArray back;
    EXPECT_EQ(uploadAsAnn(link.port(), 40, bytes, &back), S_OK) << qPrintable(lastErrorText());
    std::printf(
        "a 48 KiB upload at 12 KiB a second with a least rate of 2 KiB a second, and its download, took %lld ms\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()));
    EXPECT_TRUE(back == bytes) << "the file read back holds " << back.size() << " bytes";
}

// A least rate beyond what the machine settings accept (4294967295, what -1
// is stored as) is not taken: the server keeps its least rate (256 KiB a
// second here), its log says so and names the least rate in force, and an
// upload at 1 MiB a second lasting past the grace and several windows goes
// through.
class UnboundedMinimumRateTest : public AccountShareTest
{
protected:
    void configure(vk::DaemonConfig &config) override
    {
        AccountShareTest::configure(config);
        Registry key;
        ASSERT_TRUE(key.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey() + QStringLiteral("\\ArchiveServer"),
                               KEY_ALL_ACCESS, true));
        ASSERT_TRUE(key.mbSetDword(QStringLiteral("MinimumRate"), 0xFFFFFFFFu));
        vk::configuredLimits(config);
        key.mbDeleteValue(QStringLiteral("MinimumRate"));
    }
};

TEST_F(UnboundedMinimumRateTest, IsNotTakenAndTheLogSaysWhichLeastRateHolds)
{
    const QStringList texts = logTexts(m_daemon.logPath());
    const auto has = [&](const QString &part) {
        return std::any_of(texts.begin(), texts.end(), [&](const QString &t) { return t.contains(part); });
    };
    EXPECT_TRUE(has(QStringLiteral("MinimumRate = 4294967295 is beyond 1000000"))) << qPrintable(texts.join(u'|'));
    EXPECT_TRUE(has(QStringLiteral("move less than 262144 bytes a second"))) << qPrintable(texts.join(u'|'));
    ThrottlingProxy link(m_daemon.port(), 1024 * 1024);
    ASSERT_NE(link.port(), 0);
    const QByteArray bytes = patternBytes(4 * 1024 * 1024);
    QByteArray back;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(uploadAsAnn(link.port(), 41, bytes, &back), S_OK) << qPrintable(lastErrorText());
    const qint64 ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("a 4 MiB upload at 1 MiB a second and its download, MinimumRate set to 4294967295: %lld ms\n",
                static_cast<long long>(ms));
    EXPECT_TRUE(back == bytes) << "the file read back holds " << back.size() << " bytes";
    EXPECT_GT(ms, 2500) << "it lasted past the grace and a window";
    const Probe p = probeOthers(m_daemon.port(), 1, 1);
    expectAllThrough(p, 10000);
}

namespace {

// A request with an argument message of `size` bytes (the server's name is
// asked for; the argument is not read): the reply's HRESULT.
HRESULT largeRequest(CryptSocket &secure, std::uint32_t size)
{
    static const QByteArray filler(8 * 1024 * 1024, '\x5a');
    CHeader request;
    request.mvSetVaultRequest(vk::kOpGetServerName, QString());
    request.mvSendHeaderEncrypted(secure, 5);
    DataBlob args;
    args.mvAppend(filler.constData(), size);
    vk::sendMessage(secure, args, 30);
    DataBlob reply;
    vk::receiveMessage(secure, reply, 30);
    std::uint32_t tag = 0;
    std::int32_t hr = 0;
    reply >> tag >> hr;
    return HRESULT(hr);
}

} // namespace

// The limits of AccountShareTest with a least rate of 64 KiB a second, a
// sixteenth of the attackers' links, so a loaded machine's pauses cut none.
class RequestRoundsTest : public AccountShareTest
{
protected:
    void configure(vk::DaemonConfig &config) override
    {
        AccountShareTest::configure(config);
        config.minRate = 64 * 1024;
    }
};

// Point of attack: fourteen accounts each send a large request at once over
// links of 1 MiB a second (sixteen times the least rate), together far more
// than the budget holds, and send it again whenever it is answered busy. A
// request refused room gives back what it took as its bytes are freed, not
// once its rest has been read away, so the others go on and some finish in
// each round: the attack ends. While it runs, an administrator's and
// another user's login and 1 MiB request get through (sent again when
// answered busy, as a client that is told so does).
TEST_F(RequestRoundsTest, LargeRequestsRefusedTogetherGiveTheirRoomBackSoTheOthersFinish)
{
    // Ten of them fill the budget left to large requests of users without
    // the administration right (40 MiB); fourteen half-sent ones fill it
    // too, so all of them are refused together unless the refused give
    // their room back.
    constexpr std::uint32_t kSize = 4u * 1024u * 1024u;
    constexpr int kAccounts = 14;
    ThrottlingProxy link(m_daemon.port(), 1024 * 1024, "127.0.0.9");
    ASSERT_NE(link.port(), 0);
    std::vector<Channel> channels;
    for (int i = 0; i < kAccounts; ++i) {
        const QString user = QStringLiteral("u%1").arg(i, 2, 10, QLatin1Char('0'));
        ASSERT_EQ(m_daemon.state().setLogin(QStringLiteral("Plans"), user, QStringLiteral("pw-low"), 0), S_OK);
        auto raw = std::make_unique<CWinSocket>(SOCKET(connectTcp(link.port())));
        CHeader open;
        open.mvSetVaultRequest(vk::kOpOpen, QString());
        open.mvSendHeader(*raw, 5);
        auto secure = std::make_unique<CryptSocket>(*raw);
        secure->mvInitClient();
        ASSERT_EQ(channelLogin(*secure, m_daemon.port(), QStringLiteral("Plans"), user, QStringLiteral("pw-low")),
                  S_OK);
        channels.emplace_back(std::move(raw), std::move(secure));
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(40);
    const auto msSinceStart = [&] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    };
    std::atomic<int> finished {0}, refusals {0};
    std::atomic<qint64> lastMs {0};
    std::vector<std::thread> senders;
    for (auto &[raw, secure] : channels) {
        senders.emplace_back([&, secure = secure.get()] {
            try {
                while (Clock::now() < deadline) {
                    const HRESULT hr = largeRequest(*secure, kSize);
                    if (hr == S_OK) {
                        lastMs = std::max<qint64>(lastMs, msSinceStart());
                        ++finished;
                        return;
                    }
                    if (hr != kServerBusy) {
                        ADD_FAILURE() << "an attacker's request: " << std::hex << hr;
                        return;
                    }
                    ++refusals;
                }
            } catch (const CWinSocketException &e) {
                ADD_FAILURE() << "an attacker's connection failed: " << qPrintable(e.moGetFullText());
            }
        });
    }
    // While the attack runs, every half second: an administrator's login
    // and 1 MiB request, and another user's.
    constexpr std::uint32_t k1MiB = 1024u * 1024u;
    const auto probe = [&](const char *who, const std::function<HRESULT(CryptSocket &)> &login) {
        Channel c = openChannel();
        EXPECT_EQ(login(*c.second), S_OK) << who << "'s login";
        int busy = 0;
        HRESULT hr = kServerBusy;
        while (hr == kServerBusy && Clock::now() < deadline) {
            hr = largeRequest(*c.second, k1MiB);
            busy += hr == kServerBusy ? 1 : 0;
        }
        std::printf("%s's 1 MiB request: 0x%08x after %d busy answers, at %lld ms (%d of %d attackers done)\n", who,
                    unsigned(hr), busy, static_cast<long long>(msSinceStart()), finished.load(), kAccounts);
        EXPECT_EQ(hr, S_OK) << who << "'s 1 MiB request";
        c.first->mvCloseQuietly();
    };
    int rounds = 0;
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        probe("an administrator", [](CryptSocket &s) { return channelServerLogin(s, kAdminUser, kAdminPassword); });
        probe("another user", [&](CryptSocket &s) {
            return channelLogin(s, m_daemon.port(), QStringLiteral("Plans"), QStringLiteral("ann"),
                                QStringLiteral("pw-ann"));
        });
        ++rounds;
    } while (finished < kAccounts && Clock::now() < deadline);
    for (std::thread &t : senders)
        t.join();
    std::printf("%d of %d accounts' 4 MiB requests went through, the last at %lld ms, after %d busy answers; %d "
                "rounds of others' requests ran meanwhile\n",
                finished.load(), kAccounts, static_cast<long long>(lastMs.load()), refusals.load(), rounds);
    EXPECT_EQ(finished, kAccounts) << "refused requests kept their room while they were read away";
    for (auto &[raw, secure] : channels)
        raw->mvCloseQuietly();
    EXPECT_TRUE(waitForAtMost(0));
}

namespace {

// A whole upload of `bytes` as file fileId of Plans, from `from`, as the
// client side sends it (one message per chunk, then the digest): the
// server's last word.
HRESULT wholeUpload(std::uint16_t port, const char *from, const ASTickets::Ticket &ticket, std::int32_t fileId,
                    const QByteArray &bytes)
{
    try {
        CWinSocket control(SOCKET(connectTcp(port, from)));
        const CHeader add = addRequest(fileId, bytes.size(), ticket.id);
        sendProven(control, add, ticket.key);
        if (const HRESULT hr = verdictOf(control); hr != S_OK)
            return hr;
        CWinSocket data(SOCKET(connectTcp(port, from)));
        sendProven(data, dataFrame(add.requestId(), ticket.id), ticket.key);
        writeSize(data, bytes.size());
        CryptSocket secure(data);
        secure.mvInitClient();
        const int chunk = SocketSwitches::instance().transferBufferSize();
        for (int sent = 0; sent < bytes.size(); sent += chunk)
            secure.miWrite(bytes.constData() + sent, std::min<int>(chunk, int(bytes.size()) - sent), 30);
        const QByteArray digest = sha1(bytes);
        data.mvWriteWord(std::uint32_t(digest.size()), 5);
        data.miWrite(digest.constData(), int(digest.size()), 5);
        if (const HRESULT hr = verdictOf(control); hr != S_OK)
            return hr;
        control.mvWriteWord(0, 5);
        return verdictOf(control);
    } catch (const CWinSocketException &e) {
        return e.mhGetCode();
    }
}

} // namespace

// The limits of AccountShareTest with room for 36 transfers at once and the
// server's own least rate, which a loaded machine's transfers keep to.
class TransferBurstTest : public AccountShareTest
{
protected:
    void configure(vk::DaemonConfig &config) override
    {
        AccountShareTest::configure(config);
        const vk::DaemonConfig defaults;
        config.maxConnections = 128;
        config.maxConnectionsPerAddress = 32;
        // Room for the whole burst: each upload is charged four chunks, so
        // 36 of them take 144 MiB of the budget beside the reserve.
        config.transferBytes = std::int64_t(256) * 1024 * 1024;
        config.transferBytesReserved = defaults.transferBytesReserved;
        config.minRate = defaults.minRate;
        config.rateGraceMs = defaults.rateGraceMs;
        config.rateWindowMs = defaults.rateWindowMs;
    }
};

// 36 uploads of 4 MiB at once from six logins: once they are done, the
// server's memory is back near where it was, without anyone trimming the
// allocator's arenas (the buffers of transfers are mapped each of their
// own, so what a burst of them took goes back as they end).
TEST_F(TransferBurstTest, TheMemoryOfABurstOfTransfersGoesBackWhenTheyEnd)
{
    const QByteArray bytes = patternBytes(4 * 1024 * 1024);
    std::vector<Channel> channels;
    std::vector<ASTickets::Ticket> tickets(36);
    for (int i = 0; i < 6; ++i) {
        const QString user = QStringLiteral("t%1").arg(i);
        ASSERT_EQ(m_daemon.state().setLogin(QStringLiteral("Plans"), user, QStringLiteral("pw-low"), 0), S_OK);
        channels.push_back(openChannel());
        ASSERT_EQ(channelLogin(*channels.back().second, m_daemon.port(), QStringLiteral("Plans"), user,
                               QStringLiteral("pw-low")),
                  S_OK);
        for (int j = 0; j < 6; ++j)
            ASSERT_TRUE(channelTicket(*channels.back().second, QStringLiteral("Plans"), tickets[size_t(i * 6 + j)]));
    }
    const qint64 before = trimmedResidentBytes();
    ASSERT_TRUE(resetPeakResident());
    std::atomic<int> stored {0};
    std::vector<std::thread> uploads;
    for (size_t i = 0; i < tickets.size(); ++i)
        uploads.emplace_back([&, i] {
            const QByteArray from = QByteArray("127.0.0.") + QByteArray::number(int(i % 8) + 2);
            const HRESULT hr = wholeUpload(m_daemon.port(), from.constData(), tickets[i], 200 + std::int32_t(i), bytes);
            EXPECT_EQ(hr, S_OK) << "upload " << i;
            stored += hr == S_OK ? 1 : 0;
        });
    for (std::thread &t : uploads)
        t.join();
    const qint64 peak = peakResidentBytes();
    for (auto &[raw, secure] : channels)
        raw->mvCloseQuietly();
    EXPECT_TRUE(waitForAtMost(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const qint64 after = residentBytes();
    std::printf("%d of 36 uploads of 4 MiB stored: ", stored.load());
    printResident(before, peak, after);
    EXPECT_EQ(stored, 36);
    expectResidentGrowthBelow(before, peak, after, 256, 16);
}

// Point of attack: a server administrator's name typed in letters that fold
// alike ("boss", "bosſ", "boſs", "boſſ" with the long s) is one login to the
// login check; its sessions are counted as that one login's too, so four
// spellings hold no more sessions than one.
TEST_F(AccountShareTest, SpellingsThatFoldAlikeAreOneLoginsSessions)
{
    ASSERT_EQ(m_daemon.state().setLogin(QString(), QStringLiteral("boss"), QStringLiteral("pw-boss"),
                                        vk::kLoginFlagServerAdmin),
              S_OK);
    const QChar longS(0x017F);
    const QString spellings[] = {QStringLiteral("boss"), QStringLiteral("bos") + longS,
                                 QStringLiteral("bo") + longS + u's', QStringLiteral("bo") + longS + longS};
    // The keys the server counts sessions and shares under.
    for (const QString &spelling : spellings) {
        vk::Session typed;
        typed.serverLoggedIn = true;
        typed.serverUser = spelling;
        vk::Session stored = typed;
        stored.serverUser = QStringLiteral("boss");
        EXPECT_EQ(vk::loginKey(typed), vk::loginKey(stored)) << qPrintable(spelling);
        EXPECT_EQ(vk::accountKey(typed), vk::accountKey(stored)) << qPrintable(spelling);
    }
    const qint64 before = trimmedResidentBytes();
    std::vector<Channel> kept;
    int refused = 0;
    for (int i = 0; i < 24; ++i) {
        const QByteArray from = QByteArray("127.0.0.") + QByteArray::number(i % 4 + 2);
        Channel c = openChannel(from.constData());
        const HRESULT hr = channelServerLogin(*c.second, spellings[i % 4], QStringLiteral("pw-boss"));
        if (hr == S_OK)
            kept.push_back(std::move(c));
        else if (hr == kServerBusy)
            ++refused;
        else
            ADD_FAILURE() << "login " << i << ": " << std::hex << hr;
    }
    const Probe p = probeOthers(m_daemon.port(), 2, 1);
    printProbe("24 sessions of one administrator under four spellings", p);
    std::printf("%zu of 24 sessions kept, %d refused busy\n", kept.size(), refused);
    expectAllThrough(p, 5000);
    EXPECT_EQ(kept.size(), size_t(vk::DaemonConfig().maxSessionsPerLogin));
    for (auto &[raw, secure] : kept)
        raw->mvCloseQuietly();
    EXPECT_TRUE(waitForAtMost(0));
    const qint64 after = trimmedResidentBytes();
    std::printf("resident memory %lld MiB before, %lld MiB after\n", static_cast<long long>(before >> 20),
                static_cast<long long>(after >> 20));
    EXPECT_LT(after - before, qint64(40) * 1024 * 1024);
}

// Point of attack: from 127.0.0.1, where every local account connects from,
// new connections at 200 a second, each sending a whole channel-open header
// and then nothing. A connection that made no progress after its header is
// evicted before one that did (a client runs its key exchange or proves its
// ticket at once), so logins and transfers of others still get through.
TEST_F(AccountShareTest, HeadersWithoutProgressFromTheLocalAddressLockNoLoginOrTransferOut)
{
    // Passwords hashed as a server without settings hashes them: a login
    // takes as long as it does there.
    vk::setHashIterations(60000);
    const auto fastHashes = qScopeGuard([] { vk::setHashIterations(1000); });
    ASSERT_EQ(m_daemon.state().setLogin(QString(), kAdminUser, kAdminPassword, vk::kLoginFlagServerAdmin), S_OK);
    ASSERT_EQ(m_daemon.state().setLogin(QStringLiteral("Plans"), QStringLiteral("ann"), QStringLiteral("pw-ann"), 0),
              S_OK);
    ASSERT_EQ(probeOthers(m_daemon.port(), 1, 90).uploads, 1);
    const qint64 before = trimmedResidentBytes();
    ASSERT_TRUE(resetPeakResident());
    std::atomic<bool> stop {false};
    std::atomic<int> opened {0};
    std::thread attacker([&] {
        CHeader open;
        open.mvSetVaultRequest(vk::kOpOpen, QString());
        std::vector<int> fds;
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            next += std::chrono::milliseconds(5);
            const int fd = connectTcp(m_daemon.port());
            if (fd >= 0) {
                CWinSocket s(fd);
                try {
                    open.mvSendHeader(s, 1);
                } catch (const CWinSocketException &) {}
                s.setHandle(INVALID_SOCKET);
                fds.push_back(fd);
                ++opened;
            }
            // Cut ones are closed; the rest stay silent.
            for (auto it = fds.begin(); it != fds.end();) {
                if (closedNow(*it) || fds.size() > 400) {
                    ::close(*it);
                    it = fds.erase(it);
                } else {
                    ++it;
                }
            }
            std::this_thread::sleep_until(next);
        }
        for (int fd : fds)
            ::close(fd);
    });
    const auto end = qScopeGuard([&] {
        stop = true;
        attacker.join();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    const Probe p = probeOthers(m_daemon.port(), 10, 1);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int attempts = opened.load();
    printProbe("new silent connections of 127.0.0.1 at 200 a second", p);
    std::printf("the attacker opened %d connections in all, %.0f a second while the others ran\n", attempts,
                attempts / (secs + 0.3));
    // A client's connection is exposed only until its key exchange or
    // proof is done, while the flood's newcomers take the address's slots:
    // on a loaded machine one in ten may still lose its slot (and says
    // "busy"); without the order by progress nearly all did.
    EXPECT_GE(p.adminLogins, p.tries - 2);
    EXPECT_GE(p.requests, p.tries - 2);
    EXPECT_GE(p.uploads, p.tries - 2);
    EXPECT_LT(p.slowestMs, 5000);
    EXPECT_GT(attempts, 200) << "the attack went on";
    stop = true;
    const qint64 peak = peakResidentBytes();
    EXPECT_TRUE(waitForAtMost(0));
    const qint64 after = trimmedResidentBytes();
    printResident(before, peak, after);
    expectResidentGrowthBelow(before, peak, after, 48, 40);
}

// Point of attack: operation-16 headers of 4 MiB and a byte, all sent but
// their last byte. They hold the large-header budget for the bytes they
// sent, not for the step their storage grows by, so four leave room for a
// picture save; once real bytes fill the budget, the save is answered
// "server busy", and the client side reads that answer as "busy", not as a
// failed key exchange.
TEST_F(AccountShareTest, LargePictureHeadersHoldTheBytesTheySentAndAFullBudgetSaysBusy)
{
    ComPtr<IFVLogin> login;
    ASSERT_NO_FATAL_FAILURE(
        logInByName(login, QStringLiteral("Plans"), QStringLiteral("ann"), QStringLiteral("pw-ann")));
    const std::uint16_t port = m_daemon.port();
    const QString text = QString::fromLatin1(QByteArray(72 * 1024, 'p').toBase64());
    // One picture save as the client side makes it; its result.
    const auto save = [&](std::int32_t fileId) -> HRESULT {
        ASTickets::Ticket ticket;
        CHeader h;
        if (!pictureRequest(port, fileId, text, h, ticket))
            return E_FAIL;
        CWinSocket control(SOCKET(connectTcp(port)));
        try {
            h.mvSendHeader(control, 5);
            gvProveTransferTicket(control, ticket.key, h, 5);
            return HRESULT(control.muReadWord(5));
        } catch (const CWinSocketException &e) {
            return e.mhGetCode();
        }
    };
    ASSERT_EQ(save(20), S_OK);
    const qint64 before = trimmedResidentBytes();
    ASSERT_TRUE(resetPeakResident());
    constexpr std::uint32_t kLength = 4u * 1024u * 1024u + 1u;
    const QByteArray start = largeHeaderStart(kLength);
    const QByteArray rest(int(kLength - 24u - 1u), 'x');
    std::vector<int> held;
    const auto hold = [&](int count, const char *from) {
        for (int i = 0; i < count; ++i) {
            const int fd = connectTcp(port, from);
            ASSERT_GE(fd, 0);
            CWinSocket s(fd);
            s.miWrite(start.constData(), int(start.size()), 5);
            s.miWrite(rest.constData(), int(rest.size()), 10);
            s.setHandle(INVALID_SOCKET);
            held.push_back(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    hold(4, "127.0.0.3");
    int saved = 0;
    for (int i = 0; i < 3; ++i)
        saved += save(21 + i) == S_OK ? 1 : 0;
    const Probe p = probeOthers(port, 2, 1);
    printProbe("four held operation-16 headers of 4 MiB", p);
    std::printf("with four held headers of 4 MiB and a byte, %d of 3 picture saves went through\n", saved);
    EXPECT_EQ(saved, 3);
    expectAllThrough(p, 5000);
    // Four more fill the budget of 32 MiB: the save is answered busy.
    hold(4, "127.0.0.4");
    const HRESULT full = save(30);
    std::printf("with eight held headers the picture save gave 0x%08x\n", unsigned(full));
    EXPECT_EQ(full, kServerBusy) << "the client read the refusal as something else";
    const qint64 peak = peakResidentBytes();
    for (int fd : held)
        ::close(fd);
    login = {};
    EXPECT_TRUE(waitForAtMost(0));
    const qint64 after = trimmedResidentBytes();
    printResident(before, peak, after);
#if defined(__SANITIZE_ADDRESS__)
    constexpr qint64 kPeakBound = qint64(256) * 1024 * 1024;
#else
    constexpr qint64 kPeakBound = qint64(64) * 1024 * 1024;
#endif
    EXPECT_LT(peak - before, kPeakBound);
}

// Point of attack: a download's data connection that is evicted (its
// address took in more newcomers) before it proved its ticket. It is
// answered "server busy" instead of being given the transfer and cut, and
// the transfer waits on for a data connection that is not evicted.
TEST_F(AccountShareTest, AnEvictedDataConnectionIsAnsweredBusyAndTheTransferWaitsForAnother)
{
    vk::DiskFileStore paths(m_daemon.state(), m_dir + QStringLiteral("/data"));
    const QByteArray stored = patternBytes(200000);
    ASSERT_EQ(vk::DiskFileStore::writeAtomically(paths.systemFilePath(QStringLiteral("Plans"), 1, 7), stored), S_OK);
    const std::uint16_t port = m_daemon.port();
    Channel channel = lowChannel("127.0.0.2");
    ASTickets::Ticket ticket;
    ASSERT_TRUE(channelTicket(*channel.second, QStringLiteral("Plans"), ticket));
    CHeader get;
    CWinSocket control(SOCKET(connectTcp(port, "127.0.0.2")));
    ASSERT_NO_FATAL_FAILURE(startDownload(control, get, ticket));

    // The data connection sends its frame; before it proves the ticket,
    // eight newcomers of its address, each with a header, take the
    // address's slots and evict it, the oldest without progress.
    const CHeader frame = dataFrame(get.requestId(), ticket.id);
    CWinSocket evicted(SOCKET(connectTcp(port, "127.0.0.5")));
    frame.mvSendHeader(evicted, 5);
    QByteArray serverKey(kTransferKeyBytes, '\0');
    evicted.mvRead(serverKey.data(), kTransferKeyBytes, 5);
    std::vector<int> newcomers;
    CHeader open;
    open.mvSetVaultRequest(vk::kOpOpen, QString());
    for (int i = 0; i < 8; ++i) {
        const int fd = connectTcp(port, "127.0.0.5");
        ASSERT_GE(fd, 0);
        CWinSocket s(fd);
        open.mvSendHeader(s, 5);
        s.setHandle(INVALID_SOCKET);
        newcomers.push_back(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(i < 7 ? 30 : 60));
    }
    // Its proof arrives before the cut that follows an eviction.
    const QByteArray answer = proofAnswer(ticket.key, frame, serverKey);
    evicted.miWrite(answer.constData(), int(answer.size()), 5);
    std::uint8_t word[4] = {};
    pollfd pfd {int(evicted.handle()), POLLIN, 0};
    const bool answered = ::poll(&pfd, 1, 3000) == 1 && ::recv(int(evicted.handle()), word, 4, MSG_WAITALL) == 4;
    std::printf("the evicted data connection was answered 0x%08x\n", unsigned(guGetU32Le(word)));
    EXPECT_TRUE(answered);
    EXPECT_EQ(guGetU32Le(word), std::uint32_t(kServerBusy));
    evicted.mvCloseQuietly();
    for (int fd : newcomers)
        ::close(fd);

    // A data connection of another address that is not evicted gets the
    // whole file.
    CWinSocket data(SOCKET(connectTcp(port, "127.0.0.6")));
    ASSERT_NO_FATAL_FAILURE(expectWholeDownload(data, frame, ticket.key, stored, control));

    const Probe p = probeOthers(port, 1, 1);
    printProbe("after an evicted data connection", p);
    expectAllThrough(p, 5000);
    channel.first->mvCloseQuietly();
}

namespace {

// A relay between clients and the server on loopback: it listens on a port
// of its own and, for each client, opens a connection to the server and
// lets the kind of link move the bytes both ways, each way on a thread of
// its own. A kind calls start() once it is made and stop() as it goes.
class LoopbackRelay
{
public:
    LoopbackRelay(const LoopbackRelay &) = delete;
    LoopbackRelay &operator=(const LoopbackRelay &) = delete;
    std::uint16_t port() const { return m_port; }

protected:
    explicit LoopbackRelay(std::uint16_t target) : m_target(target) {}
    virtual ~LoopbackRelay() = default;
    void start()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        socklen_t len = sizeof a;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_listener, 16) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_accept = std::thread([this] { acceptLoop(); });
    }
    void stop()
    {
        m_stop = true;
        if (m_accept.joinable())
            m_accept.join();
        for (std::thread &t : m_pumps)
            t.join();
        m_pumps.clear();
        for (int fd : m_fds)
            ::close(fd);
        m_fds.clear();
        if (m_listener >= 0)
            ::close(m_listener);
        m_listener = -1;
    }
    // The receive buffer of the connection to the server (0: the system's).
    virtual int serverReceiveBuffer() const = 0;
    // Moves the server's bytes to the client, and the client's to the server.
    virtual void down(int server, int client) = 0;
    virtual void up(int client, int server) = 0;

    std::atomic<bool> m_stop {false};

private:
    void acceptLoop()
    {
        while (!m_stop) {
            pollfd p {m_listener, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const int server = connectTcp(m_target, "127.0.0.1", serverReceiveBuffer());
            if (server < 0) {
                ::close(client);
                continue;
            }
            m_fds.push_back(client);
            m_fds.push_back(server);
            m_pumps.emplace_back([this, client, server] { up(client, server); });
            m_pumps.emplace_back([this, client, server] { down(server, client); });
        }
    }

    std::uint16_t m_target;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::thread m_accept;
    std::vector<std::thread> m_pumps;
    std::vector<int> m_fds;
};

// A link of limited rate between clients and the server, on loopback: what
// a client sends goes on at once; what the server sends goes on at `rate`
// bytes a second, the link holding up to `hold` bytes of it on the way (a
// slow line's buffers; the rest waits in the server's own queue).
class SlowLink : public LoopbackRelay
{
public:
    SlowLink(std::uint16_t target, std::int64_t rate, int hold) : LoopbackRelay(target), m_rate(rate), m_hold(hold)
    {
        start();
    }
    ~SlowLink() override { stop(); }

private:
    // The link takes no more of the server's bytes than it holds.
    int serverReceiveBuffer() const override { return std::max(m_hold, 4096); }
    void up(int client, int server) override { pump(client, server, 0, 65536); }
    void down(int server, int client) override { pump(server, client, m_rate, m_hold); }
    // Moves bytes from `from` to `to`, at most rate a second (0: as they
    // come) and holding at most hold of them; passes the end of the stream
    // on, and a failure as the end of both.
    void pump(int from, int to, std::int64_t rate, int hold)
    {
        using Clock = std::chrono::steady_clock;
        QByteArray held;
        bool ended = false;
        double credit = 0;
        const double burst = rate > 0 ? std::max<double>(4096, double(rate) / 20) : 0;
        auto last = Clock::now();
        char buf[65536];
        while (!m_stop) {
            pollfd p {from, POLLIN, 0};
            const bool room = !ended && held.size() < hold;
            if (::poll(&p, room ? 1 : 0, held.isEmpty() ? 20 : 5) > 0 && room) {
                const ssize_t n = ::recv(from, buf, size_t(std::min<qsizetype>(sizeof buf, hold - held.size())), 0);
                if (n > 0)
                    held.append(buf, int(n));
                else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    ended = true;
            }
            const auto now = Clock::now();
            qsizetype allowed = held.size();
            if (rate > 0) {
                credit = std::min(burst, credit + double(rate) * std::chrono::duration<double>(now - last).count());
                allowed = std::min<qsizetype>(allowed, qsizetype(credit));
            }
            last = now;
            if (allowed > 0) {
                const ssize_t n = ::send(to, held.constData(), size_t(allowed), MSG_NOSIGNAL);
                if (n < 0) {
                    ::shutdown(from, SHUT_RDWR);
                    return;
                }
                held.remove(0, qsizetype(n));
                credit -= double(n);
            }
            if (ended && held.isEmpty()) {
                ::shutdown(to, SHUT_WR);
                return;
            }
        }
    }

    std::int64_t m_rate;
    int m_hold;
};

// A link on loopback whose acknowledgements of what the server sends come in
// coarse steps, as behind a slow line whose receive buffers free room in
// steps: what the client sends goes on at once; of what the server sends,
// the link takes `step` bytes at once and then nothing for `periodMs`
// (small answers, under 4 KiB, go on at once). Its receive buffer towards
// the server is small, so what the server sees acknowledged rises in those
// steps.
class SteppedLink : public LoopbackRelay
{
public:
    SteppedLink(std::uint16_t target, int step, int periodMs) : LoopbackRelay(target), m_step(step), m_period(periodMs)
    {
        start();
    }
    ~SteppedLink() override { stop(); }

private:
    int serverReceiveBuffer() const override { return 16 * 1024; }
    // Sends all of n bytes; false when the peer is gone.
    static bool sendAll(int to, const char *data, ssize_t n)
    {
        while (n > 0) {
            const ssize_t sent = ::send(to, data, size_t(n), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data += sent;
            n -= sent;
        }
        return true;
    }
    void up(int from, int to) override
    {
        char buf[65536];
        while (!m_stop) {
            pollfd p {from, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::recv(from, buf, sizeof buf, 0);
            if (n <= 0 || !sendAll(to, buf, n)) {
                ::shutdown(to, SHUT_WR);
                return;
            }
        }
    }
    // A step: what the server sends within 20 ms of the last bytes, up to
    // `step`; after a step of 4 KiB or more, a pause until the next one is
    // due.
    void down(int from, int to) override
    {
        using Clock = std::chrono::steady_clock;
        auto next = Clock::now();
        std::vector<char> buf(static_cast<size_t>(m_step));
        while (!m_stop) {
            while (!m_stop && Clock::now() < next)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            int got = 0;
            bool ended = false;
            while (!m_stop && got < m_step) {
                pollfd p {from, POLLIN, 0};
                if (::poll(&p, 1, got > 0 ? 20 : 50) <= 0) {
                    if (got > 0)
                        break;
                    continue;
                }
                const ssize_t n = ::recv(from, buf.data() + got, size_t(m_step - got), 0);
                if (n <= 0) {
                    ended = true;
                    break;
                }
                got += int(n);
            }
            if ((got > 0 && !sendAll(to, buf.data(), got)) || ended) {
                ::shutdown(to, SHUT_WR);
                return;
            }
            if (got >= 4096)
                next = std::max(next + std::chrono::milliseconds(m_period), Clock::now() - std::chrono::seconds(1));
            else
                next = Clock::now();
        }
    }

    int m_step;
    int m_period;
};

// The result of the project's client reading file fileId of Plans as "low"
// through port (a slow link), with the bytes and the time it took.
struct SlowRead
{
    HRESULT hr = E_FAIL;
    QByteArray bytes;
    qint64 ms = 0;
};

SlowRead readThrough(std::uint16_t port, std::int32_t fileId)
{
    SlowRead r;
    const auto start = std::chrono::steady_clock::now();
    ComPtr<IFVLogin> login;
    BStr sqlLogin, sqlPassword;
    r.hr = CoCreateInstance(kClsidFVLogin, IFVLogin::iid, login.putVoid());
    if (r.hr == S_OK)
        r.hr = login->LoginByName(QStringLiteral("127.0.0.1"), port, QStringLiteral("Plans"), QStringLiteral("low"),
                                  QStringLiteral("pw-low"), &sqlLogin, &sqlPassword);
    if (r.hr == S_OK) {
        ASFileHandler files(nullptr, QStringLiteral("Plans"), QStringLiteral("127.0.0.1"), port);
        r.hr = files.mhGetFileToBuffer(fileId, 0, r.bytes);
    }
    r.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return r;
}

// What got through of others' transfers while an attack ran: `tries`
// times, the server's administrator and the vault login "ann" of Plans each
// log in, upload 1 MiB through the client side's file transfer and read it
// back.
struct TransferProbe
{
    int admin = 0;
    int user = 0;
    int tries = 0;
};

TransferProbe probeTransfers(std::uint16_t port, int tries, std::int32_t firstFileId)
{
    TransferProbe p;
    p.tries = tries;
    const QString host = QStringLiteral("127.0.0.1");
    const QByteArray payload = patternBytes(1024 * 1024);
    const auto roundTrip = [&](std::int32_t fileId, const char *who) {
        ASFileHandler files(nullptr, QStringLiteral("Plans"), host, port);
        ASFileHandler::LocalDataSrcBin source(payload.constData(), payload.size());
        HRESULT hr = files.mhSendFile(source, fileId, 1);
        QByteArray back;
        if (hr == S_OK)
            hr = files.mhGetFileToBuffer(fileId, 1, back);
        if (hr == S_OK && back == payload)
            return true;
        std::printf("%s's 1 MiB upload and download gave 0x%08x\n", who, unsigned(hr));
        return false;
    };
    for (int i = 0; i < tries; ++i) {
        {
            ComPtr<IFVServer> admin;
            HRESULT hr = CoCreateInstance(kClsidFVServer, IFVServer::iid, admin.putVoid());
            if (hr == S_OK)
                hr = admin->OpenServer(host, port);
            if (hr == S_OK)
                hr = admin->Login(kAdminUser, kAdminPassword, QString());
            if (hr == S_OK && roundTrip(firstFileId + 2 * i, "an administrator"))
                ++p.admin;
            else if (hr != S_OK)
                std::printf("an administrator's login failed (0x%08x)\n", unsigned(hr));
        }
        {
            ComPtr<IFVLogin> login;
            BStr sqlLogin, sqlPassword;
            HRESULT hr = CoCreateInstance(kClsidFVLogin, IFVLogin::iid, login.putVoid());
            if (hr == S_OK)
                hr = login->LoginByName(host, port, QStringLiteral("Plans"), QStringLiteral("ann"),
                                        QStringLiteral("pw-ann"), &sqlLogin, &sqlPassword);
            if (hr == S_OK && roundTrip(firstFileId + 2 * i + 1, "another user"))
                ++p.user;
            else if (hr != S_OK)
                std::printf("another user's login failed (0x%08x)\n", unsigned(hr));
        }
    }
    return p;
}

void printTransferProbe(const char *attack, const TransferProbe &p)
{
    std::printf("%s: %d of %d 1 MiB uploads and downloads of an administrator and %d of %d of another user went "
                "through\n",
                attack, p.admin, p.tries, p.user, p.tries);
}

// Sends enciphered bytes on a held upload at about bytesPerSec until stop
// or until the server cuts it.
void trickle(HeldUpload &u, std::int64_t bytesPerSec, const std::atomic<bool> &stop)
{
    const QByteArray piece(int(bytesPerSec / 10), 't');
    auto next = std::chrono::steady_clock::now();
    try {
        while (!stop) {
            next += std::chrono::milliseconds(100);
            u.secure->miWrite(piece.constData(), int(piece.size()), 5);
            std::this_thread::sleep_until(next);
        }
    } catch (const CWinSocketException &) {
        // cut by the server
    }
}

} // namespace

// A slow link, and slow readers: the least rate shortened to 64 KiB/s after
// a grace of a second, over windows of a second.
class SlowLinkTest : public AccountShareTest
{
protected:
    void configure(vk::DaemonConfig &config) override
    {
        AccountShareTest::configure(config);
        config.minRate = 64 * 1024;
    }
    void SetUp() override
    {
        AccountShareTest::SetUp();
        m_stored = patternBytes(3 * 1024 * 1024);
        vk::DiskFileStore paths(m_daemon.state(), m_dir + QStringLiteral("/data"));
        ASSERT_EQ(vk::DiskFileStore::writeAtomically(paths.systemFilePath(QStringLiteral("Plans"), 1, 7),
                                                     m_stored.left(2 * 1024 * 1024)),
                  S_OK);
        ASSERT_EQ(vk::DiskFileStore::writeAtomically(paths.systemFilePath(QStringLiteral("Plans"), 1, 8), m_stored),
                  S_OK);
    }
    QByteArray m_stored;
};

// A download through a link of 8 times the least rate, lasting well past
// the grace and the first window, is read whole by the project's client:
// the rate is counted from what the data connection really sends, not only
// from its key exchange. One through a link of a quarter of the least rate
// is cut. Others' logins and transfers go on meanwhile.
TEST_F(SlowLinkTest, ADownloadAboveTheLeastRateFinishesAndOneBelowIsCut)
{
    SlowLink fast(m_daemon.port(), 512 * 1024, 32 * 1024);
    SlowLink slow(m_daemon.port(), 16 * 1024, 32 * 1024);
    Probe others;
    TransferProbe transfers;
    std::thread probe([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        others = probeOthers(m_daemon.port(), 1, 1);
        transfers = probeTransfers(m_daemon.port(), 1, 20);
    });
    SlowRead below;
    std::thread belowReader([&] { below = readThrough(slow.port(), 8); });
    const SlowRead above = readThrough(fast.port(), 8);
    belowReader.join();
    probe.join();
    std::printf("3 MiB at 512 KiB/s: 0x%08x after %lld ms; at 16 KiB/s: 0x%08x after %lld ms (least rate 64 KiB/s)\n",
                unsigned(above.hr), static_cast<long long>(above.ms), unsigned(below.hr),
                static_cast<long long>(below.ms));
    printProbe("during two slow downloads", others);
    printTransferProbe("during two slow downloads", transfers);
    EXPECT_EQ(above.hr, S_OK);
    EXPECT_TRUE(above.bytes == m_stored) << "the download came whole";
    EXPECT_GT(above.ms, 3000) << "it lasted past the grace and two windows";
    EXPECT_TRUE(FAILED(below.hr));
    EXPECT_LT(below.ms, 20000) << "cut after the grace and a window or two";
    expectAllThrough(others, 10000);
    EXPECT_EQ(transfers.admin, 1);
    EXPECT_EQ(transfers.user, 1);
}

// The last bytes of a download are still on their way when the server has
// handed them all over: here a link that holds 1 MiB delivers them at twice
// the least rate for 8 s more, longer than the transfer time-out (shortened
// to 3 s). The client reads everything and its result word is awaited; the
// download succeeds.
TEST_F(SlowLinkTest, TheLastBytesOfASlowDownloadAreAwaitedWhileTheyArriveAtTheLeastRate)
{
    const int saved = SocketTimeouts::instance().transferSecs;
    SocketTimeouts::instance().transferSecs = 3;
    const auto restore = qScopeGuard([saved] { SocketTimeouts::instance().transferSecs = saved; });
    SlowLink link(m_daemon.port(), 128 * 1024, 1024 * 1024);
    const SlowRead r = readThrough(link.port(), 7);
    std::printf("2 MiB at 128 KiB/s through a link holding 1 MiB: 0x%08x after %lld ms\n", unsigned(r.hr),
                static_cast<long long>(r.ms));
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_TRUE(r.bytes == m_stored.left(2 * 1024 * 1024)) << "the download came whole";
    const TransferProbe p = probeTransfers(m_daemon.port(), 1, 20);
    printTransferProbe("after a slow download", p);
    EXPECT_EQ(p.admin, 1);
    EXPECT_EQ(p.user, 1);
}

// Slow links whose acknowledgements come in coarse steps: 512 KiB every
// 1.7 s (about 4.7 times the least rate of 64 KiB/s, with windows of a
// second that often see no step at all) and 48 KiB every 1.7 s (under half
// the least rate). A download is judged over three windows together, in
// which a step of the faster link always falls: that download is read
// whole; the slower one is still cut. Others' logins and transfers go on
// meanwhile.
TEST_F(SlowLinkTest, ADownloadWhoseAcknowledgementsComeInCoarseStepsIsJudgedByWhatItMoves)
{
    SteppedLink coarse(m_daemon.port(), 512 * 1024, 1700);
    SteppedLink below(m_daemon.port(), 48 * 1024, 1700);
    ASSERT_NE(coarse.port(), 0);
    ASSERT_NE(below.port(), 0);
    Probe others;
    TransferProbe transfers;
    std::thread probe([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        others = probeOthers(m_daemon.port(), 1, 1);
        transfers = probeTransfers(m_daemon.port(), 1, 20);
    });
    SlowRead cut;
    std::thread belowReader([&] { cut = readThrough(below.port(), 8); });
    const SlowRead whole = readThrough(coarse.port(), 8);
    belowReader.join();
    probe.join();
    std::printf("3 MiB in steps of 512 KiB every 1.7 s: 0x%08x after %lld ms; in steps of 48 KiB: 0x%08x after %lld "
                "ms (least rate 64 KiB/s over windows of 1 s)\n",
                unsigned(whole.hr), static_cast<long long>(whole.ms), unsigned(cut.hr), static_cast<long long>(cut.ms));
    printProbe("during two downloads of coarse steps", others);
    printTransferProbe("during two downloads of coarse steps", transfers);
    EXPECT_EQ(whole.hr, S_OK);
    EXPECT_TRUE(whole.bytes == m_stored) << "the download came whole";
    EXPECT_TRUE(FAILED(cut.hr));
    expectAllThrough(others, 20000);
    EXPECT_EQ(transfers.admin, 1);
    EXPECT_EQ(transfers.user, 1);
}

// As above (a transfer budget of 52 MiB, of which 12 MiB are kept for the
// server's administrators), with a least rate of 64 KiB/s.
class TransferShareTest : public AccountShareTest
{
protected:
    void configure(vk::DaemonConfig &config) override
    {
        AccountShareTest::configure(config);
        config.minRate = 64 * 1024;
    }
    void SetUp() override
    {
        AccountShareTest::SetUp();
        for (const char *name : {"x1", "x2", "x3", "y1", "y2", "y3", "y4", "y5", "y6", "y7", "y8"})
            ASSERT_EQ(m_daemon.state().setLogin(QStringLiteral("Plans"), QLatin1String(name),
                                                QStringLiteral("pw-") + QLatin1String(name), 0),
                      S_OK);
    }
    // A channel from `from` logged in to Plans as `name`, with `count`
    // upload tickets.
    Channel ticketsOf(const char *from, const QString &name, int count, std::vector<ASTickets::Ticket> &tickets,
                      const QString &vault = QStringLiteral("Plans"))
    {
        Channel c = openChannel(from);
        EXPECT_EQ(channelLogin(*c.second, m_daemon.port(), vault, name, QStringLiteral("pw-") + name), S_OK);
        for (int i = 0; i < count; ++i) {
            ASTickets::Ticket t;
            EXPECT_TRUE(channelTicket(*c.second, vault, t));
            tickets.push_back(t);
        }
        return c;
    }
};

// Point of attack: one account ("low", a login in three vaults) starts four
// uploads in each vault; they are one account's transfers and it runs at
// most its share of them at once.
TEST_F(TransferShareTest, OneAccountInSeveralVaultsRunsOneShareOfTransfers)
{
    std::vector<Channel> channels;
    std::vector<std::pair<ASTickets::Ticket, QString>> tickets;
    int address = 2;
    for (const char *vault : {"Plans", "Parts", "Tools"}) {
        std::vector<ASTickets::Ticket> own;
        const QByteArray from = QByteArray("127.0.0.") + QByteArray::number(address++);
        channels.push_back(ticketsOf(from.constData(), QStringLiteral("low"), 4, own, QLatin1String(vault)));
        for (const ASTickets::Ticket &t : own)
            tickets.emplace_back(t, QLatin1String(vault));
    }
    std::vector<HeldUpload> held(tickets.size());
    int running = 0, busy = 0;
    for (size_t i = 0; i < tickets.size(); ++i) {
        const QByteArray from = QByteArray("127.0.0.") + QByteArray::number(int(i % 4) + 6);
        CHeader add;
        add.mvSetFileRequest(Op_AddFile, 1, 200 + std::int32_t(i), tickets[i].second, 64 * 1024, QString(), 0.0);
        add.setTextD(tickets[i].first.id);
        HRESULT verdict = E_FAIL;
        try {
            held[i].control = std::make_unique<CWinSocket>(SOCKET(connectTcp(m_daemon.port(), from.constData())));
            sendProven(*held[i].control, add, tickets[i].first.key);
            verdict = verdictOf(*held[i].control);
        } catch (const CWinSocketException &e) {
            verdict = e.mhGetCode();
        }
        if (verdict == S_OK)
            ++running;
        else if (verdict == kServerBusy)
            ++busy;
    }
    std::printf("one account in three vaults started %d of 12 uploads, %d answered busy\n", running, busy);
    const Probe p = probeOthers(m_daemon.port(), 1, 1);
    printProbe("an account's uploads in three vaults", p);
    EXPECT_EQ(running, vk::DaemonConfig().maxTransfersPerLogin);
    EXPECT_EQ(busy, int(tickets.size()) - running);
    expectAllThrough(p, 5000);
    for (HeldUpload &u : held)
        if (u.control)
            u.control->mvCloseQuietly();
    for (auto &[raw, secure] : channels)
        raw->mvCloseQuietly();
}

// Point of attack: three accounts without any right start eight uploads
// each, announcing 1,000 MiB and sending real bytes at 1.5 times the least
// rate, then eight other accounts without rights start one each. Their
// transfers take the budget but its reserve, which is the server's
// administrators' alone however many accounts try: an administrator's 1 MiB
// uploads and downloads go through, and another user still logs in and is
// answered (that user's own transfer finds the budget less the reserve
// taken, "server busy", as long as the others' run). Each running upload
// is charged what it holds, so the daemon's memory stays within the
// budget. Once the uploads of one account stall they are cut, and their
// room is free at once: the other user's upload and download go through.
TEST_F(TransferShareTest, TransfersOfAccountsWithoutRightsLeaveTheAdministratorsRoomAndACutOneGivesItsRoomBack)
{
    std::vector<Channel> channels;
    std::vector<std::vector<ASTickets::Ticket>> tickets(3 + 8);
    for (int a = 0; a < 3; ++a) {
        const QByteArray from = QByteArray("127.0.0.") + QByteArray::number(a + 2);
        const QString name = QStringLiteral("x%1").arg(a + 1);
        channels.push_back(ticketsOf(from.constData(), name, 12, tickets[size_t(a)]));
    }
    for (int a = 3; a < 3 + 8; ++a) {
        const QByteArray from = QByteArray("127.0.0.") + QByteArray::number(a + 40);
        const QString name = QStringLiteral("y%1").arg(a - 2);
        channels.push_back(ticketsOf(from.constData(), name, 1, tickets[size_t(a)]));
    }
    ASSERT_EQ(probeTransfers(m_daemon.port(), 1, 300).user, 1);
    const qint64 before = trimmedResidentBytes();
    ASSERT_TRUE(resetPeakResident());
    constexpr std::int64_t kAnnounced = std::int64_t(1000) * 1024 * 1024;
    std::atomic<bool> stop[3 + 8] = {};
    std::vector<std::unique_ptr<HeldUpload>> held;
    std::vector<std::thread> senders;
    int running[3 + 8] = {};
    const auto start = [&](int a, int first, int count) {
        for (int i = first; i < first + count; ++i) {
            const QByteArray from = QByteArray("127.0.0.") + QByteArray::number(10 + (i % 4) + 4 * a);
            auto u = std::make_unique<HeldUpload>();
            HRESULT verdict = S_OK;
            if (!startUpload(m_daemon.port(), from.constData(), tickets[size_t(a)][size_t(i)], 400 + 20 * a + i,
                             kAnnounced, QByteArray(16 * 1024, 'f'), *u, &verdict))
                continue;
            ++running[a];
            senders.emplace_back([u = u.get(), &flag = stop[a]] { trickle(*u, 96 * 1024, flag); });
            held.push_back(std::move(u));
        }
    };
    for (int a = 0; a < 3; ++a)
        start(a, 0, 8);
    for (int a = 3; a < 3 + 8; ++a)
        start(a, 0, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::int64_t charge = ASServer::transferCharge(kAnnounced, true);
    int others = 0;
    for (int a = 3; a < 3 + 8; ++a)
        others += running[a];
    std::printf("running uploads of three accounts: %d, %d and %d, of eight more accounts: %d, each charged %lld "
                "MiB\n",
                running[0], running[1], running[2], others, static_cast<long long>(charge >> 20));
    const TransferProbe p = probeTransfers(m_daemon.port(), 2, 1);
    const Probe o = probeOthers(m_daemon.port(), 2, 60);
    const qint64 peak = peakResidentBytes();
    printTransferProbe("uploads of eleven accounts without rights", p);
    printProbe("uploads of eleven accounts without rights", o);
    const int all = running[0] + running[1] + running[2] + others;
    std::printf("resident memory %lld MiB before, peak %lld MiB with %d running uploads: %lld KiB each\n",
                static_cast<long long>(before >> 20), static_cast<long long>(peak >> 20), all,
                static_cast<long long>(all > 0 ? (peak - before) / all / 1024 : 0));
    EXPECT_EQ(p.admin, p.tries) << "the administrators' room is theirs";
    EXPECT_EQ(o.adminLogins, o.tries);
    EXPECT_EQ(o.requests, o.tries) << "another user logs in and is answered";
    EXPECT_GE(all, 1) << "the attack ran";
    EXPECT_LE(all * charge, std::int64_t(52 - 12) * 1024 * 1024) << "accounts without rights took of the reserve";

    // The uploads of the account that runs the most stall and are cut
    // within the grace and two windows; their room is free at once, though
    // their clients never send their result word: the other user's upload
    // and download go through now.
    const int most = int(std::max_element(running, running + 3 + 8) - running);
    stop[most] = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    const TransferProbe afterCut = probeTransfers(m_daemon.port(), 1, 50);
    printTransferProbe("after the uploads of one account were cut", afterCut);
    EXPECT_EQ(afterCut.user, 1);
    EXPECT_EQ(afterCut.admin, 1);
    for (auto &s : stop)
        s = true;
    for (std::thread &t : senders)
        t.join();
    for (auto &u : held) {
        u->control->mvCloseQuietly();
        u->data->mvCloseQuietly();
    }
    for (auto &[raw, secure] : channels)
        raw->mvCloseQuietly();
    EXPECT_TRUE(waitForAtMost(0));
#if !defined(__SANITIZE_ADDRESS__)
    // What the running uploads held stayed within the budget they were
    // charged (and the few buffers of the probes).
    EXPECT_LT(peak - before, std::int64_t(56) * 1024 * 1024);
#endif
}

// Point of attack: from 127.0.0.1, new connections at 50 a second, each
// sending a channel-open header, running the key exchange and then saying
// nothing. A key exchange is no progress: such a connection goes before a
// client on its way to a login once it keeps the server waiting (and past
// the short grace in any case), so logins and transfers of others still get
// through.
TEST_F(AccountShareTest, KeyExchangesWithoutALoginFromTheLocalAddressLockNoLoginOrTransferOut)
{
    vk::setHashIterations(60000);
    const auto fastHashes = qScopeGuard([] { vk::setHashIterations(1000); });
    ASSERT_EQ(m_daemon.state().setLogin(QString(), kAdminUser, kAdminPassword, vk::kLoginFlagServerAdmin), S_OK);
    ASSERT_EQ(m_daemon.state().setLogin(QStringLiteral("Plans"), QStringLiteral("ann"), QStringLiteral("pw-ann"), 0),
              S_OK);
    ASSERT_EQ(probeOthers(m_daemon.port(), 1, 90).uploads, 1);
    std::atomic<bool> stop {false};
    std::atomic<int> exchanged {0};
    std::thread attacker([&] {
        CHeader open;
        open.mvSetVaultRequest(vk::kOpOpen, QString());
        std::vector<int> fds;
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            next += std::chrono::milliseconds(20);
            const int fd = connectTcp(m_daemon.port());
            if (fd >= 0) {
                CWinSocket s(fd);
                try {
                    open.mvSendHeader(s, 1);
                    CryptSocket secure(s);
                    secure.mvInitClient();
                    ++exchanged;
                } catch (const CWinSocketException &) {}
                s.setHandle(INVALID_SOCKET);
                fds.push_back(fd);
            }
            for (auto it = fds.begin(); it != fds.end();) {
                if (closedNow(*it) || fds.size() > 400) {
                    ::close(*it);
                    it = fds.erase(it);
                } else {
                    ++it;
                }
            }
            std::this_thread::sleep_until(std::max(next, std::chrono::steady_clock::now()));
        }
        for (int fd : fds)
            ::close(fd);
    });
    const auto end = qScopeGuard([&] {
        stop = true;
        attacker.join();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto begin = std::chrono::steady_clock::now();
    const Probe p = probeOthers(m_daemon.port(), 10, 1);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    printProbe("new connections of 127.0.0.1 past their key exchange at 50 a second", p);
    std::printf("the attacker ran %d key exchanges, %.0f a second\n", exchanged.load(), exchanged / (secs + 1.5));
    // A client is exposed while its own key exchange runs and until its
    // login arrives: on a machine loaded four times over, nine or ten of ten
    // got through; with a key exchange counted as progress, four to seven.
    EXPECT_GE(p.adminLogins, p.tries - 2);
    EXPECT_GE(p.requests, p.tries - 2);
    EXPECT_GE(p.uploads, p.tries - 2);
    EXPECT_LT(p.slowestMs, 5000);
    EXPECT_GT(exchanged.load(), 100) << "the attack went on";
}

// Point of attack: from 127.0.0.1, two attackers aiming at 50 new
// connections a second each (what the machine lets them reach is printed),
// each connection sending a channel-open header, running the key exchange
// and then pipelining thousands of small requests without a login: requests
// that are refused, or login-state queries (operation 159), which the
// server answers before a login. The server always has bytes of such a
// connection to read or an answer to make. A request before a login other
// than the login itself is no progress, answered or refused, and what the
// server does for such a connection spares it nothing: it goes before a
// client on its way to a login, so logins and transfers of others still get
// through.
struct PreLoginFlood
{
    std::int32_t op; // what the attacker pipelines
    bool programLogin; // the administrator logs in as the program does
    int attackers; // threads of the attacker
};

class PreLoginFloodTest : public AccountShareTest, public ::testing::WithParamInterface<PreLoginFlood>
{
};

TEST_P(PreLoginFloodTest, RequestsWithoutALoginFromTheLocalAddressLockNoLoginOrTransferOut)
{
    const std::int32_t op = GetParam().op;
    const bool programLogin = GetParam().programLogin;
    const bool answered = op == vk::kOpGetLoginState;
    vk::setHashIterations(60000);
    const auto fastHashes = qScopeGuard([] { vk::setHashIterations(1000); });
    ASSERT_EQ(m_daemon.state().setLogin(QString(), kAdminUser, kAdminPassword, vk::kLoginFlagServerAdmin), S_OK);
    ASSERT_EQ(m_daemon.state().setLogin(QStringLiteral("Plans"), QStringLiteral("ann"), QStringLiteral("pw-ann"), 0),
              S_OK);
    ASSERT_EQ(probeOthers(m_daemon.port(), 1, 90).uploads, 1);
    std::atomic<bool> stop {false};
    std::atomic<int> pipelined {0};
    // The plain pieces of one request as a client writes them: the values of
    // no vault named (refused: its arguments run out), or the login state
    // (answered).
    class Recorder : public CWinSocket
    {
    public:
        void miWrite(const void *data, int length, int) override
        {
            pieces.emplace_back(static_cast<const char *>(data), length);
        }
        std::vector<QByteArray> pieces;
    } request;
    {
        CHeader h;
        h.mvSetVaultRequest(op, QString());
        h.mvSendHeaderEncrypted(request, 1);
        DataBlob args;
        if (answered)
            args << std::int32_t(1);
        vk::sendMessage(request, args, 1);
    }
    // The request as the attacker sends it is answered or refused as meant.
    {
        const int fd = connectTcp(m_daemon.port());
        ASSERT_GE(fd, 0);
        CWinSocket s(fd);
        CHeader open;
        open.mvSetVaultRequest(vk::kOpOpen, QString());
        open.mvSendHeader(s, 5);
        CryptSocket secure(s);
        secure.mvInitClient();
        DataBlob args, reply;
        if (answered)
            args << std::int32_t(1);
        EXPECT_EQ(SUCCEEDED(channelCall(secure, op, QString(), args, reply)), answered);
    }
    // Two threads of the attacker, 50 new connections a second each.
    const auto attack = [&] {
        CHeader open;
        open.mvSetVaultRequest(vk::kOpOpen, QString());
        std::vector<int> fds;
        std::vector<std::uint8_t> message;
        QByteArray wire;
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            next += std::chrono::milliseconds(20);
            const int fd = connectTcp(m_daemon.port(), "127.0.0.1", 2048);
            if (fd >= 0) {
                CWinSocket s(fd);
                try {
                    open.mvSendHeader(s, 1);
                    CryptSocket secure(s);
                    secure.mvInitClient();
                    // Thousands of requests enciphered in a row and sent at
                    // once, for as long as the server takes them in.
                    wire.clear();
                    for (int i = 0; i < 3000; ++i)
                        for (const QByteArray &piece : request.pieces) {
                            secure.mvEncipher(piece.constData(), int(piece.size()), message);
                            wire.append(reinterpret_cast<const char *>(message.data()), qsizetype(message.size()));
                        }
                    qsizetype sent = 0;
                    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
                    while (sent < wire.size() && std::chrono::steady_clock::now() < until) {
                        const ssize_t n = ::send(fd, wire.constData() + sent, size_t(wire.size() - sent),
                                                 MSG_NOSIGNAL | MSG_DONTWAIT);
                        if (n > 0)
                            sent += n;
                        else if (n < 0 && errno != EAGAIN && errno != EINTR)
                            break;
                        else
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                    ++pipelined;
                } catch (const CWinSocketException &) {}
                s.setHandle(INVALID_SOCKET);
                fds.push_back(fd);
            }
            for (auto it = fds.begin(); it != fds.end();) {
                if (closedNow(*it) || fds.size() > 400) {
                    ::close(*it);
                    it = fds.erase(it);
                } else {
                    ++it;
                }
            }
            std::this_thread::sleep_until(std::max(next, std::chrono::steady_clock::now()));
        }
        for (int fd : fds)
            ::close(fd);
    };
    std::vector<std::thread> attackers;
    for (int i = 0; i < GetParam().attackers; ++i)
        attackers.emplace_back(attack);
    const auto end = qScopeGuard([&] {
        stop = true;
        for (std::thread &t : attackers)
            t.join();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto begin = std::chrono::steady_clock::now();
    const Probe p = probeOthers(m_daemon.port(), 10, 1, programLogin);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const QByteArray what =
        QStringLiteral("new connections of 127.0.0.1 pipelining %1, %2 attackers aiming at 50 a "
                       "second each%3")
            .arg(answered ? QStringLiteral("answered login-state queries") : QStringLiteral("refused requests"))
            .arg(GetParam().attackers)
            .arg(programLogin ? QStringLiteral(", the administrator logging in as the program does") : QString())
            .toUtf8();
    printProbe(what.constData(), p);
    std::printf("the attacker pipelined 3000 %s on %d connections, %.0f a second\n",
                answered ? "answered login-state queries" : "refused requests", pipelined.load(),
                pipelined / (secs + 1.5));
    // As for the key exchanges without a login: a client is exposed while
    // its own key exchange runs, so one or two of ten may be displaced on a
    // loaded machine. With the server's work on refused requests sparing
    // their connections, three to eight of ten got through; with answered
    // login-state queries sparing theirs, two of ten administrators' logins.
    EXPECT_GE(p.adminLogins, p.tries - 2);
    EXPECT_GE(p.requests, p.tries - 2);
    EXPECT_GE(p.uploads, p.tries - 2);
    EXPECT_GT(pipelined.load(), 100) << "the attack went on";
}

// The program asks the login state before its login (as the attacker
// does, answered), so while the server checks its password the connection
// is one that sent a request before a login; the login ends that mark.
INSTANTIATE_TEST_SUITE_P(RefusedOrAnswered, PreLoginFloodTest,
                         ::testing::Values(PreLoginFlood {vk::kOpGetValues, false, 2},
                                           PreLoginFlood {vk::kOpGetLoginState, false, 2},
                                           PreLoginFlood {vk::kOpGetLoginState, true, 4}),
                         [](const ::testing::TestParamInfo<PreLoginFlood> &info) {
                             if (info.param.programLogin)
                                 return std::string("AnsweredLoginStateQueriesBesideTheProgramsLogin");
                             return std::string(info.param.op == vk::kOpGetLoginState ? "AnsweredLoginStateQueries"
                                                                                      : "RefusedRequests");
                         });
