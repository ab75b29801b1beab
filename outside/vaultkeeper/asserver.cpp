#include "outside/vaultkeeper/asserver.h"

#include "outside/vaultkeeper/refusalthrottle.h"
#include "shared/infra/asheader.h"
#include "shared/infra/cryptsocket.h"
#include "shared/infra/errlog.h"
#include "shared/infra/winsocket.h"

#include "platform/hresult_codes.h"

#include <openssl/rand.h>

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

void sendWord(CWinSocket &s, HRESULT word)
{
    s.mvWriteWord(std::uint32_t(word), SocketTimeouts::instance().transferSecs);
}

HRESULT readWord(CWinSocket &s, int seconds = -2)
{
    return HRESULT(s.muReadWord(seconds == -2 ? SocketTimeouts::instance().transferSecs : seconds));
}

// Writes a failure of the listener to the local log.
void logFailure(const CWinSocketException &e)
{
    gErrLog().mbAddEntry(e.moGetFullText(), e.mhGetCode(), e.moGetLocation());
}

// The peer address of the connection this thread serves.
thread_local QString t_peer;
// What markCurrentLoggedIn acts on: the server and connection of this thread.
thread_local void *t_server = nullptr;
thread_local SOCKET t_socket = INVALID_SOCKET;

// The ticket id of a request's text D as the server made it ("<id>.<proof>.
// <binding>"); empty for a request without one.
QString ticketIdOf(const CHeader &h)
{
    const QString text = h.textD();
    const qsizetype dot = text.indexOf(u'.');
    return dot > 0 ? text.left(dot) : QString();
}

// A failure of the data phase as the verdict to report.
HRESULT failureCode(const CWinSocketException &e)
{
    return FAILED(e.mhGetCode()) ? e.mhGetCode() : E_FVC_UNKNOWN_ERROR;
}

// What a TCP connection really moved so far, as its stack counts it: the
// bytes the peer acknowledged of what was sent plus the bytes received.
// However a sender hands its bytes over (a pipeline's own thread, one
// message at a time), this is what crossed the link. -1 when the stack
// does not tell.
std::int64_t bytesMoved(SOCKET s)
{
    tcp_info info {};
    socklen_t length = sizeof info;
    if (::getsockopt(int(s), IPPROTO_TCP, TCP_INFO, &info, &length) != 0
        || length < socklen_t(offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received))
        return -1;
    return std::int64_t(info.tcpi_bytes_acked + info.tcpi_bytes_received);
}

// What a running transfer holds, in buffers of one chunk (or of the whole
// file when it is smaller), as measured in the daemon (transferCharge).
constexpr std::int64_t kUploadBuffers = 4;
constexpr std::int64_t kDownloadBuffers = 4;

// The windows of the rate watch judged together for a download. The bytes
// a client acknowledged rise in steps as its receive buffers free room: on
// a slow link with small buffers, steps of 70-80 KB some seconds apart, so
// that a window of a client above the least rate may see one step too few.
// Over three windows a step too few weighs a third as much.
constexpr int kDownloadWindowsJudged = 3;

// Bytes sent on a connection that the peer has not acknowledged yet
// (queued or in flight); 0 when the stack does not tell.
int unacknowledged(SOCKET s)
{
    int queued = 0;
    return ::ioctl(int(s), SIOCOUTQ, &queued) == 0 ? queued : 0;
}

} // namespace

ASStoredFile::~ASStoredFile() = default;
ASUploadSink::~ASUploadSink() = default;
ASFileStore::~ASFileStore() = default;

HRESULT ASFileStore::mhRollback(const CHeader &) { return E_NOTIMPL; }

HRESULT ASFileStore::mhFillFromText(const CHeader &) { return E_NOTIMPL; }

void ASFileStore::mvOtherRequest(const CHeader &, CWinSocket &control) { sendWord(control, E_NOTIMPL); }

void ASFileStore::mvTransferFailed(const CHeader &, HRESULT, const QString &) {}

HRESULT ASFileStore::mhAcceptData(const CHeader &data)
{
    return data.textD().isEmpty() ? S_OK : E_VONK_PERMISSION_DENIED;
}

HRESULT ASFileStore::mhGetVaultKey(const QString &vault, QByteArray &material, std::int64_t &timeStamp)
{
    static std::mutex mutex;
    static std::map<QString, std::pair<QByteArray, std::int64_t>> keys;
    std::lock_guard lock(mutex);
    auto &k = keys[vault.toLower()];
    if (k.first.isEmpty()) {
        k.first.resize(32);
        if (RAND_bytes(reinterpret_cast<unsigned char *>(k.first.data()), 32) != 1)
            return E_FAIL;
        k.second = std::int64_t(std::time(nullptr));
    }
    material = k.first;
    timeStamp = k.second;
    return S_OK;
}

// ---------------------------------------------------------------------------

struct ASServer::Impl
{
    explicit Impl(ASServer &o, ASFileStore &s) : owner(o), store(s) {}

    ASServer &owner;
    ASFileStore &store;
    CWinSocket listener;
    std::thread acceptThread;
    std::atomic<bool> stopping {false};

    std::mutex mutex;
    std::condition_variable cv;
    // Transfers waiting for their data connection, by request id: the
    // ticket id their request proved (empty: none) and the handle
    // (INVALID_SOCKET until the connection arrived).
    struct Pending
    {
        QString ticketId;
        SOCKET data = INVALID_SOCKET;
        // The login the transfer is counted for, and its right.
        QString login;
        bool admin = false;
    };
    std::map<RequestId, Pending> pending;
    // Every connection not yet closed. One that is counted holds a slot of
    // the caps; an evicted one is no longer counted while its thread ends.
    struct Conn
    {
        QString peer;
        bool counted = true;
        bool withoutLogin = true;
        std::chrono::steady_clock::time_point since;
        // Its first header has arrived (when): a client on its way to a login.
        bool spoke = false;
        std::chrono::steady_clock::time_point spokeAt {};
        // It proved a ticket (a file request or data connection): progress.
        bool progressed = false;
        // The server works on a request it sent (markCurrentWorking), and
        // since when it waits on its client otherwise (its key exchange or
        // the last reply; before either, since it spoke or connected).
        bool working = false;
        bool exchanged = false;
        std::chrono::steady_clock::time_point waitingSince {};
        // It sent a request before a login other than the login itself
        // (markCurrentRequestBeforeLogin) and no login since
        // (markCurrentLoginArrived).
        bool askedBeforeLogin = false;
        // A channel's session, counted for its login (markCurrentLoggedIn).
        bool session = false;
        // A file operation counted as a running transfer of its login
        // (markCurrentTransfer), or the data connection of one.
        bool transfer = false;
        bool transferData = false;
        bool admin = false;
        QString login;
        // Evicted: its slot is free, its connection is cut at cutAt.
        bool evicted = false;
        bool cut = false;
        std::chrono::steady_clock::time_point cutAt {};
    };
    // An evicted connection is cut a moment after its slot went to the
    // newcomer: a client that connects again as soon as it is cut then takes
    // slots no faster than that, so a cap's connections cannot be turned
    // over before a newcomer that goes on to log in has sent its first
    // bytes. Until the cut it can do nothing: its header or login finds it
    // evicted.
    static constexpr std::chrono::milliseconds kEvictionCutDelay {250};
    // The time a connection has to make progress (send its header, then log
    // in or prove its ticket) before it is among the first to be evicted.
    static constexpr std::chrono::milliseconds kProgressGrace {1000};
    // A young connection past its key exchange that answers within this
    // time whenever it is its turn (a client sends its login at once) goes
    // after the young ones that have not run the exchange; one that keeps
    // the server waiting longer is one of them.
    static constexpr std::chrono::milliseconds kTurnGrace {50};
    std::condition_variable cutCv;
    std::thread cutThread;
    void cutLoop();
    std::map<SOCKET, Conn> conns;
    int counted = 0;
    std::map<QString, int> perAddress;
    int withoutLogin = 0;
    std::map<QString, int> withoutLoginPerAddress;
    // Sessions per login, and the connections of sessions and transfers
    // without the administration right.
    std::map<QString, int> perLogin;
    int sessionsWithoutAdminRight = 0;
    // Running transfers per account, and the room of the transfer budget
    // each account holds.
    std::map<QString, int> transfersPerAccount;
    std::map<QString, std::int64_t> transferRoomPerAccount;
    // Bytes of the transfer budget taken now (transferBytes), and those of
    // transfers and large headers given back since freed memory last went
    // back to the system.
    std::int64_t transferBytesInUse = 0;
    std::int64_t bytesFreed = 0;
    // Bytes of large first headers being received now (preLoginBytes).
    std::int64_t headerBytes = 0;
    // Refusals at a cap are logged once a minute with the count of those
    // not logged since, so a flood of connections cannot fill the log.
    static constexpr std::chrono::seconds kRefusalLogInterval {60};
    std::chrono::steady_clock::time_point lastRefusalLogged {};
    int refusalsNotLogged = 0;
    // Failures of a peer's connection (garbage headers, broken transfers)
    // are logged in full once per peer and interval, the rest summed up.
    vk::RefusalThrottle failures;
    void logPeerFailure(const CWinSocketException &e);
    void logFailureSummary(const QString &summary);
    struct Worker
    {
        std::thread thread;
        std::atomic<bool> done {false};
    };
    std::list<Worker> workers;
    class HeaderSocket;

    void acceptLoop();
    // Under the mutex: takes the connection in (true) or, over a cap,
    // answers kServerBusy and closes it (false).
    bool admit(SOCKET s);
    // Under the mutex: takes the slot of the oldest connection without a
    // login of the addresses holding the most of them, when they hold more
    // than peer; false when none qualifies.
    bool evictFor(const QString &peer);
    // Under the mutex: takes the slot of the oldest connection without a
    // login of peer's own address; false when it holds none.
    bool evictOwn(const QString &peer);
    // Under the mutex: the connection without a login to evict among those
    // whose address `of` accepts: of those that neither logged in nor
    // proved a ticket within kProgressGrace (a key exchange is no
    // progress), else of the young ones, the one the server has waited on
    // longest; else the oldest.
    std::map<SOCKET, Conn>::iterator victim(const std::function<bool(const QString &)> &of);
    void evict(std::map<SOCKET, Conn>::iterator it);
    // Under the mutex: the connections that sessions and transfers without
    // the administration right may hold together, all but those kept for
    // administrators and at least one; 0 when connections have no cap.
    int shareWithoutAdminRight() const;
    // Takes one off key's count in counts; a key whose count reaches 0 goes.
    static void countDown(std::map<QString, int> &counts, const QString &key);
    // Under the mutex: the connection no longer counts as one without a
    // login (its address's count of them too); nothing when it did not.
    void leaveWithoutLogin(Conn &c);
    // Under the mutex: the connection is held for login with its right (a
    // session, a transfer or a transfer's data connection): without the
    // administration right it counts toward that share, and it no longer
    // counts as one without a login.
    void holdFor(Conn &c, const QString &login, bool admin);
    HRESULT sessionLoggedIn(SOCKET s, const QString &login, bool admin, QString *why);
    HRESULT transferCounted(SOCKET s, const QString &login, bool admin);
    void progressed(SOCKET s);
    void keyExchanged(SOCKET s);
    void working(SOCKET s, bool busy);
    void askedBeforeLogin(SOCKET s);
    void loginArrived(SOCKET s);
    // Takes count bytes of the transfer budget for the transfer whose
    // control connection is s (for the account it is counted for); false
    // when it is taken. Without the administration right, an account finds
    // the budget less its reserve.
    bool takeTransferBytes(SOCKET s, std::int64_t count, QString &account);
    void giveBackTransferBytes(const QString &account, std::int64_t count);
    // Buffers of count bytes were freed: gives the memory back to the
    // system once nothing large is held any more.
    void freed(std::int64_t count);
    // Its first header has arrived; false when the connection was evicted.
    bool spoke(SOCKET s);
    void uncount(SOCKET s, Conn &c);
    // A transfer's control connection has logged in; false when the
    // connection was evicted (its slot went to another).
    bool loggedIn(SOCKET s);
    void forget(SOCKET s);
    void serve(SOCKET s);
    void closeConnection(CWinSocket &s);
    void closeConnection(CWinSocket &s, const std::lock_guard<std::mutex> &held);
    void refuse(CWinSocket &s, HRESULT hr);
    // Answers kServerBusy, ends the sending and reads away what the peer
    // still sends (for at most a few seconds), so the word arrives before
    // the connection is closed instead of being lost in a reset.
    void refuseBusy(CWinSocket &s);
    SOCKET claimData(const RequestId &id);
    // Registers the transfer as waiting for its data connection; false when
    // a transfer with the same request id waits already.
    bool expectData(const CHeader &h, SOCKET control)
    {
        std::lock_guard lock(mutex);
        Pending p {ticketIdOf(h), INVALID_SOCKET, QString(), false};
        if (const auto c = conns.find(control); c != conns.end() && c->second.transfer) {
            p.login = c->second.login;
            p.admin = c->second.admin;
        }
        return pending.emplace(h.requestId(), p).second;
    }
    // Op_Data: hands the connection to the transfer waiting for it.
    void pairData(CWinSocket &data, const CHeader &h);
    void download(CWinSocket &control, const CHeader &h);
    void upload(CWinSocket &control, const CHeader &h);
    // The enciphering socket over a data connection: the vault's key for
    // the older scheme, otherwise a key exchange as the server.
    std::unique_ptr<CWinSocket> cipherSocket(CWinSocket &data, const CHeader &h, bool oldScheme,
                                             const QString &location);
    // A transfer's room in the transfer budget, given back when the data
    // phase ends (release) or at the latest when it goes; empty when the
    // budget could not give it.
    class TransferRoom
    {
    public:
        TransferRoom(Impl &impl, SOCKET control, std::int64_t count);
        ~TransferRoom() { release(); }
        TransferRoom(const TransferRoom &) = delete;
        TransferRoom &operator=(const TransferRoom &) = delete;
        explicit operator bool() const { return m_taken > 0; }
        void release();

    private:
        Impl &m_impl;
        QString m_account;
        std::int64_t m_taken = 0;
    };
    // The time to wait for a client's result word after a download of n
    // bytes whose every byte the client acknowledged: the transfer
    // time-out, plus what the least rate needs to read the part of it that
    // the client's receive buffers may still hold.
    int resultWaitSecs(std::int64_t n) const
    {
        const std::int64_t rate = owner.m_limits.minTransferRate;
        const std::int64_t held = std::min(n, ASServer::kPeerBufferBytes);
        return SocketTimeouts::instance().transferSecs + int(rate > 0 ? (held + rate - 1) / rate : 0);
    }

    // Sends E_FVC_WAIT on the control connection until stopped, often
    // enough for a client that waits the transfer time-out for a word. Given
    // a data connection, it also watches the transfer's rate: what the
    // connection really moved (bytesMoved), window by window; once a window
    // brought less than the least rate (or the rest of `total`), it cuts
    // the data connection (shutdown; its owner closes it).
    class KeepAlive
    {
    public:
        KeepAlive(Impl &impl, CWinSocket &control, SOCKET data = INVALID_SOCKET, std::int64_t total = 0,
                  int windowsJudged = 1)
            : m_impl(impl)
            , m_control(control)
            , m_data(data)
            , m_total(total)
            , m_windowsJudged(std::max(windowsJudged, 1))
            , m_base(data != INVALID_SOCKET ? bytesMoved(data) : -1)
        {
            m_thread = std::thread([this] { run(); });
        }
        ~KeepAlive() { stop(); }
        // Why the watch cut the data connection; empty when it did not.
        QString cutReason()
        {
            std::lock_guard lock(m_mutex);
            return m_cutReason;
        }
        void stop()
        {
            {
                std::lock_guard lock(m_mutex);
                m_stop = true;
            }
            m_cv.notify_all();
            if (m_thread.joinable())
                m_thread.join();
        }
        // The watch cut the data connection.
        bool cut() const { return m_cut.load(); }

    private:
        void run()
        {
            using Clock = std::chrono::steady_clock;
            const ASServer::Limits &limits = m_impl.owner.m_limits;
            const auto keepAlive = std::chrono::seconds(
                std::clamp(SocketTimeouts::instance().transferSecs / 3, 1, std::max(m_impl.owner.m_keepAliveSecs, 1)));
            const auto window = std::chrono::milliseconds(std::max(limits.transferWindowMs, 1));
            const std::int64_t perWindow = limits.minTransferRate * window.count() / 1000;
            bool watch = m_data != INVALID_SOCKET && m_base >= 0 && limits.minTransferRate > 0;
            auto nextWord = Clock::now() + keepAlive;
            auto windowEnd = Clock::now() + std::chrono::milliseconds(std::max(limits.transferGraceMs, 0)) + window;
            // Where each of the last windows judged together began, and
            // what the connection had moved by then; the first window takes
            // in the grace.
            std::deque<std::pair<Clock::time_point, std::int64_t>> began {{Clock::now(), 0}};
            std::unique_lock lock(m_mutex);
            for (;;) {
                const auto until = watch ? std::min(nextWord, windowEnd) : nextWord;
                if (m_cv.wait_until(lock, until, [this] { return m_stop || m_impl.stopping.load(); }))
                    return;
                const auto now = Clock::now();
                if (watch && now >= windowEnd) {
                    const std::int64_t moved = bytesMoved(m_data) - m_base;
                    // The windows judged together must have brought the
                    // least rate's share of each (or the rest of the
                    // transfer).
                    const auto [windowBegan, windowStart] = began.front();
                    const std::int64_t windows = std::int64_t(began.size());
                    if (moved - windowStart < std::min(perWindow * windows, m_total - windowStart)) {
                        // What the connection still queues is thrown away
                        // when its owner closes it (a reset), so a client
                        // below the least rate is not fed the server's
                        // queue at its own pace after the cut.
                        m_cut = true;
                        const linger abort {1, 0};
                        ::setsockopt(int(m_data), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                        m_cutReason =
                            QStringLiteral("The data connection moved %1 bytes in %2 ms, less than the "
                                           "least rate of %3 bytes a second; the transfer was cut.")
                                .arg(moved - windowStart)
                                .arg(std::chrono::duration_cast<std::chrono::milliseconds>(now - windowBegan).count())
                                .arg(limits.minTransferRate);
                        ::shutdown(m_data, SHUT_RDWR);
                        watch = false;
                    }
                    began.emplace_back(now, moved);
                    if (int(began.size()) > m_windowsJudged)
                        began.pop_front();
                    windowEnd = now + window;
                }
                if (now < nextWord)
                    continue;
                nextWord = now + keepAlive;
                try {
                    sendWord(m_control, E_FVC_WAIT);
                } catch (const CWinSocketException &) {
                    return;
                }
            }
        }
        Impl &m_impl;
        CWinSocket &m_control;
        SOCKET m_data;
        std::int64_t m_total;
        // Windows judged together: what they moved is held against the
        // least rate's share of all of them.
        int m_windowsJudged;
        // What the connection had moved before the data phase (its header
        // and ticket proof).
        std::int64_t m_base;
        std::atomic<bool> m_cut {false};
        std::mutex m_mutex;
        std::condition_variable m_cv;
        bool m_stop = false;
        QString m_cutReason;
        std::thread m_thread;
    };
    // A download's bytes are all handed to the connection: waits while the
    // client has not acknowledged them all, as long as the watch of the
    // rate lets the transfer go on and something moves within the transfer
    // time-out. Throws when the transfer was cut or stalled.
    void waitUntilAcknowledged(SOCKET data, const KeepAlive &keepAlive);
    // Tells the store why a transfer's data phase failed: the cut of the
    // rate watch when there was one, the socket's failure otherwise.
    void transferFailed(const CHeader &h, HRESULT verdict, const CWinSocketException &e, KeepAlive &watch);
};

// The socket of a connection's first header. Once armed with the length of
// a large body, it takes the room the body's storage grows to (the
// receiving buffer grows with the bytes that arrive, by the count each read
// asks for) from the shared budget before it receives, and fails with
// kServerBusy when the budget cannot give it. What it took goes back when
// the connection ends.
class ASServer::Impl::HeaderSocket : public CWinSocket
{
public:
    HeaderSocket(SOCKET handle, Impl &impl) : CWinSocket(handle), m_impl(impl) {}
    ~HeaderSocket() override
    {
        if (m_taken > 0) {
            {
                std::lock_guard lock(m_impl.mutex);
                m_impl.headerBytes -= m_taken;
            }
            m_impl.freed(m_taken);
        }
    }
    void arm(std::int64_t announced)
    {
        m_announced = announced;
        m_received = 0;
    }
    void disarm() { m_announced = 0; }

    int miReceive(void *buffer, int length, int seconds) override
    {
        if (m_announced > 0 && length > 0) {
            // Only the bytes that have arrived are taken (one when none
            // waits: the receive then waits for it), never the step the
            // body's storage grows by.
            int queued = 0;
            if (::ioctl(int(handle()), FIONREAD, &queued) != 0 || queued < 1)
                queued = 1;
            length = std::min(length, queued);
            const std::int64_t room = std::min<std::int64_t>(m_received + length, m_announced);
            if (room > m_taken) {
                std::lock_guard lock(m_impl.mutex);
                if (m_impl.headerBytes + (room - m_taken) > m_impl.owner.m_limits.preLoginBytes) {
                    gWSASetLastError(0);
                    throw CWinSocketException(
                        QStringLiteral("The budget for large headers is taken; the header was refused."), kServerBusy,
                        QStringLiteral("ASServer::serve"));
                }
                m_impl.headerBytes += room - m_taken;
                m_taken = room;
            }
        }
        const int n = CWinSocket::miReceive(buffer, length, seconds);
        m_received += n;
        return n;
    }

private:
    Impl &m_impl;
    std::int64_t m_announced = 0;
    std::int64_t m_received = 0;
    std::int64_t m_taken = 0;
};

ASServer::ASServer(ASFileStore &store) : d(std::make_unique<Impl>(*this, store)) {}

ASServer::~ASServer() { mvStop(); }

void ASServer::mvInitServer(const QString &host, std::uint16_t port)
{
    SocketAddressList list;
    const int rc = giResolveHost(host, QString::number(port), list);
    if (rc != 0 || list.empty()) {
        gWSASetLastError(rc); // the resolver's error, carried by the exception
        throw CWinSocketException(QStringLiteral("Could not resolve %1.").arg(host), E_FVC_SOCKET_CANT_GET_HOSTBYNAME,
                                  QStringLiteral("ASServer::mvInitServer"));
    }
    try {
        d->listener.mvCreate(list.front(), true);
        d->listener.mvBind(list.front());
        d->listener.mvListen();
        sockaddr_storage a {};
        socklen_t len = sizeof a;
        d->listener.mvGetSockAddr(a, len);
        m_port = a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&a)->sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in *>(&a)->sin_port);
    } catch (CWinSocketException &e) {
        d->listener.mvCloseQuietly();
        e.mvAddLocation(QStringLiteral("ASServer::mvInitServer"));
        throw;
    }
}

void ASServer::mvStart()
{
    d->stopping = false;
    d->acceptThread = std::thread([this] { d->acceptLoop(); });
    d->cutThread = std::thread([this] { d->cutLoop(); });
}

void ASServer::Impl::cutLoop()
{
    std::unique_lock lock(mutex);
    while (!stopping) {
        auto next = std::chrono::steady_clock::time_point::max();
        const auto now = std::chrono::steady_clock::now();
        // A connection still in the map is still open: its thread forgets
        // it under the mutex before it closes the handle.
        for (auto &entry : conns) {
            Conn &c = entry.second;
            if (!c.evicted || c.cut)
                continue;
            if (c.cutAt <= now) {
                ::shutdown(entry.first, SHUT_RDWR);
                c.cut = true;
            } else {
                next = std::min(next, c.cutAt);
            }
        }
        if (next == std::chrono::steady_clock::time_point::max())
            cutCv.wait(lock);
        else
            cutCv.wait_until(lock, next);
    }
}

QString ASServer::currentPeer() { return t_peer; }

HRESULT ASServer::markCurrentLoggedIn(const QString &login, bool admin, QString *why)
{
    if (!t_server || t_socket == INVALID_SOCKET)
        return S_OK;
    return static_cast<Impl *>(t_server)->sessionLoggedIn(t_socket, login, admin, why);
}

HRESULT ASServer::markCurrentTransfer(const QString &login, bool admin)
{
    if (!t_server || t_socket == INVALID_SOCKET)
        return S_OK;
    return static_cast<Impl *>(t_server)->transferCounted(t_socket, login, admin);
}

void ASServer::markCurrentProgress()
{
    if (t_server && t_socket != INVALID_SOCKET)
        static_cast<Impl *>(t_server)->keyExchanged(t_socket);
}

void ASServer::markCurrentRequestBeforeLogin()
{
    if (t_server && t_socket != INVALID_SOCKET)
        static_cast<Impl *>(t_server)->askedBeforeLogin(t_socket);
}

void ASServer::markCurrentLoginArrived()
{
    if (t_server && t_socket != INVALID_SOCKET)
        static_cast<Impl *>(t_server)->loginArrived(t_socket);
}

void ASServer::markCurrentWorking(bool working)
{
    if (t_server && t_socket != INVALID_SOCKET)
        static_cast<Impl *>(t_server)->working(t_socket, working);
}

std::int64_t ASServer::transferCharge(std::int64_t n, bool upload)
{
    // An upload holds its two buffers and the enciphered message being
    // received: about 3.3 MiB each measured with 36 uploads of 4 MiB at once
    // (the daemon maps buffers of 128 KiB and more each of their own, so the
    // allocator's arenas keep nothing beside them; docs/vaultkeeperd.md).
    // A download holds its buffer, the
    // pipeline's two enciphered messages and the arenas beside them. Each
    // buffer is of one chunk at most.
    const std::int64_t chunk = SocketSwitches::instance().transferBufferSize();
    const std::int64_t buffer = std::min<std::int64_t>(chunk, std::max<std::int64_t>(n, 1));
    return (upload ? kUploadBuffers : kDownloadBuffers) * buffer;
}

int ASServer::Impl::shareWithoutAdminRight() const
{
    const ASServer::Limits &limits = owner.m_limits;
    return limits.maxConnections > 0
        ? std::max(1, limits.maxConnections - std::clamp(limits.reservedForAdmins, 0, limits.maxConnections))
        : 0;
}

void ASServer::Impl::countDown(std::map<QString, int> &counts, const QString &key)
{
    if (auto it = counts.find(key); it != counts.end() && --it->second <= 0)
        counts.erase(it);
}

void ASServer::Impl::leaveWithoutLogin(Conn &c)
{
    if (!c.withoutLogin)
        return;
    c.withoutLogin = false;
    --withoutLogin;
    countDown(withoutLoginPerAddress, c.peer);
}

void ASServer::Impl::holdFor(Conn &c, const QString &login, bool admin)
{
    c.login = login;
    c.admin = admin;
    if (!admin)
        ++sessionsWithoutAdminRight;
    leaveWithoutLogin(c);
}

HRESULT ASServer::Impl::transferCounted(SOCKET s, const QString &login, bool admin)
{
    std::lock_guard lock(mutex);
    const auto it = conns.find(s);
    if (it == conns.end() || it->second.evicted)
        return kServerBusy;
    Conn &c = it->second;
    if (!c.counted || c.transfer)
        return S_OK;
    const ASServer::Limits &limits = owner.m_limits;
    const auto running = transfersPerAccount.find(login);
    if (limits.maxTransfersPerLogin > 0 && running != transfersPerAccount.end()
        && running->second >= limits.maxTransfersPerLogin)
        return kServerBusy;
    // Room for the transfer's data connection too.
    const int share = shareWithoutAdminRight();
    if (!admin && share > 0 && sessionsWithoutAdminRight + 2 > share)
        return kServerBusy;
    c.transfer = true;
    c.progressed = true;
    ++transfersPerAccount[login];
    holdFor(c, login, admin);
    return S_OK;
}

void ASServer::Impl::progressed(SOCKET s)
{
    std::lock_guard lock(mutex);
    if (const auto it = conns.find(s); it != conns.end())
        it->second.progressed = true;
}

void ASServer::Impl::keyExchanged(SOCKET s)
{
    std::lock_guard lock(mutex);
    if (const auto it = conns.find(s); it != conns.end()) {
        it->second.exchanged = true;
        it->second.waitingSince = std::chrono::steady_clock::now();
    }
}

void ASServer::Impl::working(SOCKET s, bool busy)
{
    std::lock_guard lock(mutex);
    if (const auto it = conns.find(s); it != conns.end()) {
        it->second.working = busy;
        if (!busy)
            it->second.waitingSince = std::chrono::steady_clock::now();
    }
}

void ASServer::Impl::askedBeforeLogin(SOCKET s)
{
    std::lock_guard lock(mutex);
    if (const auto it = conns.find(s); it != conns.end() && it->second.withoutLogin)
        it->second.askedBeforeLogin = true;
}

void ASServer::Impl::loginArrived(SOCKET s)
{
    std::lock_guard lock(mutex);
    if (const auto it = conns.find(s); it != conns.end())
        it->second.askedBeforeLogin = false;
}

bool ASServer::Impl::takeTransferBytes(SOCKET s, std::int64_t count, QString &account)
{
    std::lock_guard lock(mutex);
    const ASServer::Limits &limits = owner.m_limits;
    const std::int64_t budget = limits.transferBytes;
    bool admin = false;
    account.clear();
    if (const auto c = conns.find(s); c != conns.end() && c->second.transfer) {
        account = c->second.login;
        admin = c->second.admin;
    }
    // The reserve is the server's administrators' alone: however many
    // accounts without the right there are, none of them takes it (a
    // transfer the store counted for no account takes the whole budget, as
    // one of a store that asks for no tickets).
    const bool mayUseReserve = admin || account.isEmpty();
    const std::int64_t ceiling =
        mayUseReserve ? budget : budget - std::clamp<std::int64_t>(limits.transferBytesReserved, 0, budget);
    if (budget > 0 && transferBytesInUse + count > ceiling)
        return false;
    transferBytesInUse += count;
    if (!account.isEmpty())
        transferRoomPerAccount[account] += count;
    return true;
}

void ASServer::Impl::giveBackTransferBytes(const QString &account, std::int64_t count)
{
    if (count <= 0)
        return;
    {
        std::lock_guard lock(mutex);
        transferBytesInUse -= count;
        if (const auto it = transferRoomPerAccount.find(account); it != transferRoomPerAccount.end()) {
            it->second -= count;
            if (it->second <= 0)
                transferRoomPerAccount.erase(it);
        }
    }
    freed(count);
}

void ASServer::Impl::freed(std::int64_t count)
{
    bool trim = false;
    {
        std::lock_guard lock(mutex);
        bytesFreed += count;
        // Freed buffers stay in the allocator's arenas (one per thread): once
        // no transfer and no large header holds any and several megabytes
        // were freed since the last time, they go back to the system.
        if (transferBytesInUse == 0 && headerBytes == 0 && bytesFreed >= std::int64_t(8) * 1024 * 1024) {
            bytesFreed = 0;
            trim = true;
        }
    }
    if (trim)
        ::malloc_trim(0);
}

void ASServer::Impl::logFailureSummary(const QString &summary)
{
    if (!summary.isEmpty())
        gErrLog().mbAddEntry(summary, S_OK, QStringLiteral("ASServer::serve"));
}

void ASServer::Impl::logPeerFailure(const CWinSocketException &e)
{
    QString summary;
    const bool full = failures.admit(t_peer, &summary);
    logFailureSummary(summary);
    if (full)
        gErrLog().mbAddEntry(e.moGetFullText(), e.mhGetCode(), e.moGetLocation());
}

void ASServer::mvStop()
{
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->cutCv.notify_all();
    if (d->cutThread.joinable())
        d->cutThread.join();
    d->listener.mvStopAccept();
    if (d->acceptThread.joinable())
        d->acceptThread.join();
    {
        std::lock_guard lock(d->mutex);
        for (const auto &entry : d->conns)
            ::shutdown(entry.first, SHUT_RDWR);
    }
    d->cv.notify_all();
    for (auto &w : d->workers)
        if (w.thread.joinable())
            w.thread.join();
    d->workers.clear();
    d->listener.mvCloseQuietly();
    d->logFailureSummary(d->failures.takeSummary());
}

void ASServer::Impl::acceptLoop()
{
    for (;;) {
        SOCKET s = INVALID_SOCKET;
        try {
            if (!listener.mbAccept(s))
                return;
        } catch (const CWinSocketException &e) {
            logFailure(e);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        std::lock_guard lock(mutex);
        if (stopping) {
            ::close(s);
            return;
        }
        if (!admit(s))
            continue;
        // Join the workers that have ended so a long-running server does
        // not collect threads.
        for (auto it = workers.begin(); it != workers.end();) {
            if (it->done) {
                it->thread.join();
                it = workers.erase(it);
            } else {
                ++it;
            }
        }
        workers.emplace_back();
        Worker &w = workers.back();
        w.thread = std::thread([this, s, &w] {
            serve(s);
            w.done = true;
        });
    }
}

bool ASServer::Impl::admit(SOCKET s)
{
    sockaddr_storage a {};
    socklen_t len = sizeof a;
    const QString peer = ::getpeername(s, reinterpret_cast<sockaddr *>(&a), &len) == 0
        ? CWinSocket::addressText(reinterpret_cast<sockaddr *>(&a), len)
        : QStringLiteral("<unknown host>");
    const ASServer::Limits &limits = owner.m_limits;
    const auto countOf = [](std::map<QString, int> &m, const QString &key) {
        const auto it = m.find(key);
        return it == m.end() ? 0 : it->second;
    };
    const auto ownFull = [&] {
        return (limits.maxConnectionsPerAddress > 0 && countOf(perAddress, peer) >= limits.maxConnectionsPerAddress)
            || (limits.maxPendingPerAddress > 0
                && countOf(withoutLoginPerAddress, peer) >= limits.maxPendingPerAddress);
    };
    // An address at its cap gives up its own oldest connection without a
    // login to the newcomer: refusing it would let silent connections of an
    // address lock out everyone else who shares it.
    bool peerFull = ownFull();
    if (peerFull && evictOwn(peer))
        peerFull = ownFull();
    const int shareWithoutLogin = limits.maxConnections > 0
        ? std::max(1, limits.maxConnections - std::clamp(limits.reservedForLogins, 0, limits.maxConnections))
        : 0;
    bool full = !peerFull
        && ((limits.maxConnections > 0 && counted >= limits.maxConnections)
            || (shareWithoutLogin > 0 && withoutLogin >= shareWithoutLogin));
    if (full && evictFor(peer))
        full = false;
    if (full || peerFull) {
        // The status word, then the end of our sending; what the peer sent
        // already is read away so closing does not reset the connection
        // before the word arrived.
        std::uint8_t word[4];
        gPutU32Le(word, std::uint32_t(kServerBusy));
        [[maybe_unused]] const ssize_t sent = ::send(s, word, 4, MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(s, SHUT_WR);
        char drain[4096];
        while (::recv(s, drain, sizeof drain, MSG_DONTWAIT) > 0) {}
        ::close(s);
        const auto now = std::chrono::steady_clock::now();
        if (lastRefusalLogged != std::chrono::steady_clock::time_point {}
            && now - lastRefusalLogged < kRefusalLogInterval) {
            ++refusalsNotLogged;
            return false;
        }
        QString text = full
            ? QStringLiteral("Connection from %1 refused: the server holds its limit of %2 "
                             "connections.")
                  .arg(peer)
                  .arg(counted >= limits.maxConnections ? limits.maxConnections : shareWithoutLogin)
            : QStringLiteral("Connection from %1 refused: that address holds its limit of %2 "
                             "connections.")
                  .arg(peer)
                  .arg(countOf(perAddress, peer) >= limits.maxConnectionsPerAddress ? limits.maxConnectionsPerAddress
                                                                                    : limits.maxPendingPerAddress);
        if (refusalsNotLogged > 0)
            text += QStringLiteral(" %1 more connections were refused since the last entry.").arg(refusalsNotLogged);
        refusalsNotLogged = 0;
        lastRefusalLogged = now;
        gErrLog().mbAddEntry(text, kServerBusy, QStringLiteral("ASServer::acceptLoop"));
        return false;
    }
    Conn &c = conns[s];
    c = Conn {};
    c.peer = peer;
    c.since = std::chrono::steady_clock::now();
    ++counted;
    ++perAddress[peer];
    ++withoutLogin;
    ++withoutLoginPerAddress[peer];
    return true;
}

bool ASServer::Impl::evictFor(const QString &peer)
{
    int most = 0;
    for (const auto &entry : withoutLoginPerAddress)
        most = std::max(most, entry.second);
    const auto own = withoutLoginPerAddress.find(peer);
    if (most <= (own == withoutLoginPerAddress.end() ? 0 : own->second))
        return false;
    // The oldest of the addresses that hold the most: a client that is on
    // its way to a login is the newest of an address that holds one.
    const auto oldest = victim([&](const QString &p) {
        const auto n = withoutLoginPerAddress.find(p);
        return n != withoutLoginPerAddress.end() && n->second == most;
    });
    if (oldest == conns.end())
        return false;
    evict(oldest);
    return true;
}

bool ASServer::Impl::evictOwn(const QString &peer)
{
    const auto oldest = victim([&](const QString &p) { return p == peer; });
    if (oldest == conns.end())
        return false;
    evict(oldest);
    return true;
}

std::map<SOCKET, ASServer::Impl::Conn>::iterator ASServer::Impl::victim(const std::function<bool(const QString &)> &of)
{
    // First those that neither logged in nor proved a ticket within a short
    // time of their header (a key exchange is no progress), then the young
    // ones that have not run their key exchange or keep the server waiting
    // after it, then the young ones past it that answer at once, then
    // those past their ticket proof. Without progress, what
    // orders them is how long the server has been waiting on the client:
    // since its header was read, its key exchange ran or its last request
    // was answered (since it connected when none of these was), and not at
    // all while bytes it sent wait in the queue for the server or the server
    // works on its request. A client on its way to a login sends its header,
    // answers the exchange and sends its login at once, so the server's own
    // delays under load do not make it the first to go; a connection that
    // then says nothing waits on its client from then on.
    const auto now = std::chrono::steady_clock::now();
    struct Order
    {
        int rank = 0;
        std::chrono::steady_clock::duration waiting {};
    };
    const auto order = [&](const std::pair<const SOCKET, Conn> &entry) {
        const Conn &c = entry.second;
        if (c.progressed)
            return Order {3, now - c.since};
        const auto spoke = c.spoke ? c.spokeAt : c.since;
        // A request before a login other than the login itself is no
        // progress, answered or refused, and what the server does for such
        // a connection spares it nothing: a flood that pipelines such
        // requests (the login-state query, which is answered before a
        // login, or requests that are refused) always has bytes waiting to
        // be read or answers being made. It goes before those on their way
        // to a login, the oldest first, and past the grace with those
        // without progress.
        if (c.askedBeforeLogin)
            return Order {now - spoke >= kProgressGrace ? 0 : 1, now - spoke};
        // Not waiting on its client while the server works on its request
        // or has its bytes to read; otherwise since its header, its key
        // exchange or its last reply.
        int queued = 0;
        const bool serverTurn = c.working || (::ioctl(entry.first, FIONREAD, &queued) == 0 && queued > 0);
        const std::chrono::steady_clock::duration waiting =
            serverTurn ? std::chrono::steady_clock::duration {} : now - std::max(spoke, c.waitingSince);
        // A key exchange is no progress: past the grace without a login,
        // the connection goes first however cheaply it ran one.
        if (!serverTurn && now - spoke >= kProgressGrace)
            return Order {0, waiting};
        return Order {c.exchanged && waiting < kTurnGrace ? 2 : 1, waiting};
    };
    auto best = conns.end();
    Order bestOrder;
    for (auto it = conns.begin(); it != conns.end(); ++it) {
        const Conn &c = it->second;
        if (!c.counted || !c.withoutLogin || !of(c.peer))
            continue;
        const Order o = order(*it);
        if (best == conns.end() || o.rank < bestOrder.rank
            || (o.rank == bestOrder.rank
                && (o.waiting > bestOrder.waiting
                    || (o.waiting == bestOrder.waiting && c.since < best->second.since)))) {
            best = it;
            bestOrder = o;
        }
    }
    return best;
}

void ASServer::Impl::evict(std::map<SOCKET, Conn>::iterator it)
{
    // The slot is free now; the connection is cut a moment later, and its
    // thread then sees it end and closes it.
    uncount(it->first, it->second);
    it->second.evicted = true;
    it->second.cutAt = std::chrono::steady_clock::now() + kEvictionCutDelay;
    cutCv.notify_all();
}

bool ASServer::Impl::spoke(SOCKET s)
{
    std::lock_guard lock(mutex);
    const auto it = conns.find(s);
    if (it == conns.end() || it->second.evicted)
        return false;
    it->second.spoke = true;
    it->second.spokeAt = std::chrono::steady_clock::now();
    return true;
}

HRESULT ASServer::Impl::sessionLoggedIn(SOCKET s, const QString &login, bool admin, QString *why)
{
    std::lock_guard lock(mutex);
    const auto it = conns.find(s);
    // An evicted connection is on its way out: its slot went to another.
    if (it == conns.end() || it->second.evicted) {
        if (why)
            *why = QStringLiteral("The archive server gave this connection's slot to another client. Try again.");
        return kServerBusy;
    }
    if (!it->second.counted)
        return S_OK;
    Conn &c = it->second;
    // A session that logs in again under the same login and right stays
    // counted as it is.
    if (c.session && c.login == login && c.admin == admin)
        return S_OK;
    // A session that logs in again under another login or right is counted
    // as that login's new session: its old counts go first, so the checks
    // below see the others only.
    if (c.session) {
        c.session = false;
        countDown(perLogin, c.login);
        if (!c.admin)
            --sessionsWithoutAdminRight;
        c.admin = false;
        c.login.clear();
    }
    const ASServer::Limits &limits = owner.m_limits;
    const auto held = perLogin.find(login);
    if (limits.maxSessionsPerLogin > 0 && held != perLogin.end() && held->second >= limits.maxSessionsPerLogin) {
        if (why)
            *why = QStringLiteral("The archive server holds as many sessions of this login as it accepts (%1). "
                                  "Close one of them or try again later.")
                       .arg(limits.maxSessionsPerLogin);
        return kServerBusy;
    }
    const int share = shareWithoutAdminRight();
    if (!admin && share > 0 && sessionsWithoutAdminRight >= share) {
        if (why)
            *why = QStringLiteral(
                "The archive server accepts no more sessions at the moment; the slots left are kept for its "
                "administrators. Try again later.");
        return kServerBusy;
    }
    c.session = true;
    ++perLogin[login];
    holdFor(c, login, admin);
    return S_OK;
}

void ASServer::Impl::uncount(SOCKET, Conn &c)
{
    if (!c.counted)
        return;
    c.counted = false;
    --counted;
    countDown(perAddress, c.peer);
    leaveWithoutLogin(c);
    if (c.session) {
        c.session = false;
        countDown(perLogin, c.login);
        if (!c.admin)
            --sessionsWithoutAdminRight;
    }
    if (c.transfer) {
        c.transfer = false;
        countDown(transfersPerAccount, c.login);
        if (!c.admin)
            --sessionsWithoutAdminRight;
    }
    if (c.transferData) {
        c.transferData = false;
        if (!c.admin)
            --sessionsWithoutAdminRight;
    }
}

bool ASServer::Impl::loggedIn(SOCKET s)
{
    std::lock_guard lock(mutex);
    const auto it = conns.find(s);
    if (it != conns.end() && it->second.evicted)
        return false;
    if (it == conns.end() || !it->second.counted || !it->second.withoutLogin)
        return true;
    leaveWithoutLogin(it->second);
    return true;
}

void ASServer::Impl::forget(SOCKET s)
{
    auto it = conns.find(s);
    if (it == conns.end())
        return;
    uncount(s, it->second);
    conns.erase(it);
}

int ASServer::openConnections() const
{
    std::lock_guard lock(d->mutex);
    return d->counted;
}

void ASServer::Impl::closeConnection(CWinSocket &s)
{
    if (!s.hasHandle())
        return;
    std::lock_guard lock(mutex);
    closeConnection(s, lock);
}

void ASServer::Impl::closeConnection(CWinSocket &s, const std::lock_guard<std::mutex> &)
{
    if (!s.hasHandle())
        return;
    forget(s.handle());
    s.mvCloseQuietly();
}

void ASServer::Impl::refuse(CWinSocket &s, HRESULT hr)
{
    try {
        sendWord(s, hr);
    } catch (const CWinSocketException &) {}
}

void ASServer::Impl::refuseBusy(CWinSocket &s)
{
    refuse(s, kServerBusy);
    if (!s.hasHandle())
        return;
    ::shutdown(s.handle(), SHUT_WR);
    // A client that is still sending its header stops once it is sent and
    // waits for the answer: read until it falls quiet, goes away or the
    // time is up; nothing read is kept.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    char drain[16384];
    while (!stopping && std::chrono::steady_clock::now() < until) {
        pollfd p {s.handle(), POLLIN, 0};
        if (::poll(&p, 1, 500) <= 0)
            return;
        const ssize_t n = ::recv(s.handle(), drain, sizeof drain, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return;
    }
}

SOCKET ASServer::Impl::claimData(const RequestId &id)
{
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(SocketTimeouts::instance().transferSecs), [&] {
        auto it = pending.find(id);
        return stopping.load() || it == pending.end() || it->second.data != INVALID_SOCKET;
    });
    SOCKET s = INVALID_SOCKET;
    auto it = pending.find(id);
    if (it != pending.end()) {
        s = it->second.data;
        pending.erase(it);
    }
    return s;
}

void ASServer::Impl::pairData(CWinSocket &data, const CHeader &h)
{
    // Only the transfer's own client can prove the ticket its request
    // proved; a frame that names the request id alone is closed and the
    // transfer goes on waiting for its data connection.
    const QString ticket = ticketIdOf(h);
    const auto waiting = [&] {
        auto it = pending.find(h.requestId());
        return it != pending.end() && it->second.data == INVALID_SOCKET && it->second.ticketId == ticket
            ? it
            : pending.end();
    };
    {
        std::lock_guard lock(mutex);
        if (waiting() == pending.end()) {
            closeConnection(data, lock);
            return;
        }
    }
    // A connection evicted meanwhile is cut in a moment: it is answered
    // "server busy", before its proof spends the ticket, and the transfer
    // waits on for its data connection.
    bool evictedData = false;
    {
        std::lock_guard lock(mutex);
        const auto c = conns.find(data.handle());
        evictedData = c == conns.end() || c->second.evicted;
    }
    if (evictedData) {
        refuse(data, kServerBusy);
        closeConnection(data);
        return;
    }
    if (FAILED(store.mhAcceptData(h))) {
        closeConnection(data);
        return;
    }
    {
        std::lock_guard lock(mutex);
        const auto it = waiting();
        if (it == pending.end()) {
            closeConnection(data, lock);
            return;
        }
        const auto c = conns.find(data.handle());
        if (c == conns.end() || c->second.evicted) {
            evictedData = true;
        } else {
            it->second.data = data.handle(); // the transfer owns it now
            if (c->second.counted) {
                c->second.transferData = true;
                c->second.progressed = true;
                holdFor(c->second, it->second.login, it->second.admin);
            }
        }
    }
    if (evictedData) {
        refuse(data, kServerBusy);
        closeConnection(data);
        return;
    }
    data.setHandle(INVALID_SOCKET);
    cv.notify_all();
}

void ASServer::Impl::serve(SOCKET handle)
{
    {
        std::lock_guard lock(mutex);
        const auto c = conns.find(handle);
        t_peer = c != conns.end() ? c->second.peer : QStringLiteral("<unknown host>");
    }
    t_server = this;
    t_socket = handle;
    struct ThreadEnd
    {
        ~ThreadEnd()
        {
            t_server = nullptr;
            t_socket = INVALID_SOCKET;
        }
    } threadEnd;
    const ASServer::Limits &limits = owner.m_limits;
    // Large first headers (operation 16's text) share one budget, taken as
    // the body's storage grows with the bytes that arrive (never for the
    // length alone, before any ticket is proven); what this connection took
    // of it goes back when it ends.
    HeaderSocket control(handle, *this);
    CHeader h;
    const CHeader::BodyAdmission admit = [&](std::uint32_t length, std::int32_t op) -> HRESULT {
        if (length <= limits.maxFirstHeader)
            return S_OK;
        if (op != Op_FillFromText)
            return E_INVALIDARG;
        std::lock_guard lock(mutex);
        if (headerBytes >= limits.preLoginBytes)
            return kServerBusy;
        control.arm(length);
        return S_OK;
    };
    // The first header, and a ticket's proof after it, arrive whole within
    // the header's deadline.
    control.mvSetDeadlineMs(std::int64_t(limits.headerSecs) * 1000);
    try {
        h.mvReceiveHeader(control, 0, kMaxHeaderBody, admit);
        control.disarm();
    } catch (const CWinSocketException &e) {
        control.disarm();
        control.mvClearDeadline(); // the refusal word still goes out
        logPeerFailure(e);
        if (e.mhGetCode() == kServerBusy)
            refuseBusy(control);
        else
            refuse(control, e.mhGetCode());
        closeConnection(control);
        return;
    }
    if (!spoke(handle)) {
        control.mvClearDeadline();
        refuse(control, kServerBusy);
        closeConnection(control);
        return;
    }
    // Operation 16 carries mode 7, which the general rule refuses.
    const bool valid = h.mbIsValid() || (h.operation() == Op_FillFromText && h.mode() == 7);
    if (!valid) {
        control.mvClearDeadline();
        refuse(control, E_INVALIDARG);
        closeConnection(control);
        return;
    }
    // A file request's ticket proves itself through this connection's own
    // key exchange, within the header's deadline. The store sees only the
    // text made from that exchange, never one from the wire.
    const int op = h.operation();
    if (op == Op_GetFile || op == Op_AddFile || op == Op_Delete || op == Op_Rollback || op == Op_FillFromText
        || op == Op_Data) {
        if (!gbIsTransferTicketId(h.textD())) {
            h.setTextD(QString());
        } else {
            try {
                h.setTextD(gsReceiveTransferProof(control, h.textD(), SocketTimeouts::instance().transferSecs));
                progressed(handle);
            } catch (const CWinSocketException &e) {
                control.mvClearDeadline();
                logPeerFailure(e);
                if (op != Op_Data)
                    refuse(control, e.mhGetCode());
                closeConnection(control);
                return;
            }
        }
    }
    control.mvClearDeadline();
    try {
        switch (h.operation()) {
        case Op_Data:
            pairData(control, h);
            return;
        case Op_GetFile:
            download(control, h);
            break;
        case Op_AddFile:
            upload(control, h);
            break;
        case Op_Delete:
            sendWord(control, store.mhDelete(h));
            break;
        case Op_Rollback:
            sendWord(control, store.mhRollback(h));
            break;
        case Op_FillFromText:
            sendWord(control, store.mhFillFromText(h));
            break;
        default:
            store.mvOtherRequest(h, control);
            break;
        }
    } catch (const CWinSocketException &e) {
        logPeerFailure(e);
    } catch (const std::exception &e) {
        gErrLog().mbAddEntry(QString::fromLocal8Bit(e.what()), E_FVC_UNKNOWN_ERROR, QStringLiteral("ASServer::serve"));
    }
    closeConnection(control);
}

std::unique_ptr<CWinSocket> ASServer::Impl::cipherSocket(CWinSocket &data, const CHeader &h, bool oldScheme,
                                                         const QString &location)
{
    if (oldScheme) {
        QByteArray material;
        std::int64_t stamp = 0;
        const HRESULT hr = store.mhGetVaultKey(h.vaultName(), material, stamp);
        if (FAILED(hr))
            throw CWinSocketException(QStringLiteral("No key for the vault."), hr, location);
        auto ds = std::make_unique<CryptDataSocket>(data.handle());
        ds->mvSetupKeyServer(material, stamp);
        return ds;
    }
    auto cs = std::make_unique<CryptSocket>(data);
    cs->mvInitServer();
    return cs;
}

ASServer::Impl::TransferRoom::TransferRoom(Impl &impl, SOCKET control, std::int64_t count) : m_impl(impl)
{
    if (impl.takeTransferBytes(control, count, m_account))
        m_taken = count;
}

void ASServer::Impl::TransferRoom::release()
{
    m_impl.giveBackTransferBytes(m_account, m_taken);
    m_taken = 0;
}

void ASServer::Impl::waitUntilAcknowledged(SOCKET data, const KeepAlive &keepAlive)
{
    const auto stall = std::chrono::seconds(SocketTimeouts::instance().transferSecs);
    auto lastMove = std::chrono::steady_clock::now();
    std::int64_t moved = bytesMoved(data);
    // On a fast link the last bytes are acknowledged within a moment: the
    // first looks come soon, later ones every 20 ms.
    auto pause = std::chrono::milliseconds(1);
    while (unacknowledged(data) > 0) {
        if (keepAlive.cut() || stopping)
            throw CWinSocketException(QStringLiteral("The client received the last bytes below the least rate."),
                                      E_FVC_SOCKET_SEND_TIMEOUT, QStringLiteral("ASServer::download"));
        const auto now = std::chrono::steady_clock::now();
        if (const std::int64_t m = bytesMoved(data); m != moved) {
            moved = m;
            lastMove = now;
        } else if (now - lastMove > stall) {
            throw CWinSocketException(QStringLiteral("The client acknowledged nothing within the time-out."),
                                      E_FVC_SOCKET_SEND_TIMEOUT, QStringLiteral("ASServer::download"));
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

void ASServer::Impl::transferFailed(const CHeader &h, HRESULT verdict, const CWinSocketException &e, KeepAlive &watch)
{
    QString why = watch.cutReason();
    if (why.isEmpty())
        why = e.moGetFullText();
    store.mvTransferFailed(h, verdict, why);
}

void ASServer::Impl::download(CWinSocket &control, const CHeader &h)
{
    std::unique_ptr<ASStoredFile> file;
    HRESULT hr = store.mhOpenForDownload(h, file);
    if (SUCCEEDED(hr) && (!file || file->size() < 0))
        hr = E_FVC_IO_ERROR;
    if (FAILED(hr)) {
        sendWord(control, hr);
        readWord(control); // the client answers every status word
        readWord(control); // and then sends its own result
        return;
    }
    // An evicted connection is cut in a moment: it starts no transfer; nor
    // does one that finds the budget of transfer buffers taken.
    TransferRoom room(*this, control.handle(), ASServer::transferCharge(file->size(), false));
    if (!loggedIn(control.handle()) || !room) {
        sendWord(control, kServerBusy);
        readWord(control);
        readWord(control);
        return;
    }
    if (!expectData(h, control.handle())) {
        sendWord(control, E_INVALIDARG);
        readWord(control);
        readWord(control);
        return;
    }
    sendWord(control, S_OK);
    readWord(control);
    CWinSocket data(claimData(h.requestId()));
    if (!data.hasHandle())
        return;
    HRESULT verdict = S_OK;
    {
        // A download is judged over several windows together: what a
        // client acknowledged rises in steps as its receive buffers free
        // room, a slow link's steps far apart (kDownloadWindowsJudged).
        KeepAlive keepAlive(*this, control, data.handle(), file->size(), kDownloadWindowsJudged);
        try {
            const std::int64_t n = file->size();
            std::uint8_t sizeBytes[8];
            for (int i = 0; i < 8; ++i)
                sizeBytes[i] = std::uint8_t(std::uint64_t(n) >> (8 * i));
            data.miWrite(sizeBytes, 8, SocketTimeouts::instance().transferSecs);
            const bool oldScheme = gbUseOldCrypt();
            const bool checksum = !oldScheme && giUseChecksum() != 0;
            const std::unique_ptr<CWinSocket> writer =
                cipherSocket(data, h, oldScheme, QStringLiteral("ASServer::download"));
            // The worker hashes a chunk while it is enciphered, and the
            // pipeline sends one message while the next is read and
            // enciphered. The buffer is declared before the worker so the
            // worker is done with it first; the pipeline is declared last, so
            // on a failure it stops and joins its thread before anything it
            // uses goes.
            const int chunk = SocketSwitches::instance().transferBufferSize();
            std::vector<std::uint8_t> buffer(size_t(std::min<std::int64_t>(chunk, std::max<std::int64_t>(n, 1))));
            ChecksumWorker hash;
            SendPipeline pipeline(*writer, SocketTimeouts::instance().transferSecs);
            for (std::int64_t left = n; left > 0;) {
                const int count = int(std::min<std::int64_t>(left, chunk));
                if (checksum)
                    hash.mbWait();
                if (!file->read(buffer.data(), count))
                    throw CWinSocketException(QStringLiteral("Could not read the stored file."), E_FVC_IO_ERROR,
                                              QStringLiteral("ASServer::download"));
                if (checksum)
                    hash.mbAdd(buffer.data(), size_t(count));
                pipeline.mvWrite(buffer.data(), count);
                left -= count;
            }
            // Every message is on the wire before the digest follows.
            pipeline.mvFinish();
            if (n > 0 && checksum) {
                const QByteArray digest = hash.moFinish();
                data.mvWriteWord(std::uint32_t(digest.size()), SocketTimeouts::instance().transferSecs);
                data.miWrite(digest.constData(), int(digest.size()), SocketTimeouts::instance().transferSecs);
            }
            // The last bytes are in the kernel's hands, not yet the
            // client's: they are followed, under the same rule of the
            // least rate, until the client acknowledged them.
            waitUntilAcknowledged(data.handle(), keepAlive);
        } catch (const CWinSocketException &e) {
            logPeerFailure(e);
            verdict = failureCode(e);
            transferFailed(h, verdict, e, keepAlive);
        }
        keepAlive.stop();
    }
    // No buffer is held any more (nor after a cut): the room goes back now,
    // not after the client's result word.
    room.release();
    closeConnection(data);
    sendWord(control, verdict);
    // The client answers once it has read every byte, which its receive
    // buffers may still hold: at the least rate that takes a while.
    const HRESULT clientResult =
        readWord(control, SUCCEEDED(verdict) ? resultWaitSecs(file->size()) : SocketTimeouts::instance().transferSecs);
    if (SUCCEEDED(clientResult) && SUCCEEDED(verdict))
        sendWord(control, S_OK);
}

void ASServer::Impl::upload(CWinSocket &control, const CHeader &h)
{
    // Sizes travel as signed 32-bit counts on the client; anything beyond
    // is refused before a sink is opened.
    if (h.fileSize() < 0 || h.fileSize() > 0x7FFFFFFF) {
        sendWord(control, E_VONK_BAD_LENGTH);
        readWord(control);
        return;
    }
    std::unique_ptr<ASUploadSink> sink;
    HRESULT hr = store.mhBeginUpload(h, sink);
    if (SUCCEEDED(hr) && !sink)
        hr = E_FVC_IO_ERROR;
    if (FAILED(hr)) {
        sendWord(control, hr);
        readWord(control);
        return;
    }
    // An evicted connection is cut in a moment: it starts no transfer; nor
    // does one that finds the budget of transfer buffers taken.
    TransferRoom room(*this, control.handle(), ASServer::transferCharge(h.fileSize(), true));
    if (!loggedIn(control.handle()) || !room) {
        sendWord(control, kServerBusy);
        readWord(control);
        return;
    }
    if (!expectData(h, control.handle())) {
        sendWord(control, E_INVALIDARG);
        readWord(control);
        return;
    }
    sendWord(control, S_OK);
    CWinSocket data(claimData(h.requestId()));
    if (!data.hasHandle()) {
        sink->discard();
        return;
    }
    HRESULT verdict = S_OK;
    {
        KeepAlive keepAlive(*this, control, data.handle(), h.fileSize());
        try {
            const int secs = SocketTimeouts::instance().transferSecs;
            std::uint8_t sizeBytes[8];
            data.mvRead(sizeBytes, 8, secs);
            std::int64_t n = 0;
            for (int i = 0; i < 8; ++i)
                n |= std::int64_t(sizeBytes[i]) << (8 * i);
            if (n != h.fileSize())
                throw CWinSocketException(QStringLiteral("The announced size does not match the request."),
                                          E_INVALIDARG, QStringLiteral("ASServer::upload"));
            const bool oldScheme = gbUseOldCrypt();
            const bool checksum = !oldScheme && giUseChecksum() != 0;
            const std::unique_ptr<CWinSocket> reader =
                cipherSocket(data, h, oldScheme, QStringLiteral("ASServer::upload"));
            // Two buffers take turns: while one chunk is hashed on the
            // worker's thread the next is received into the other. The
            // buffers are declared before the worker, so the worker is done
            // with them before they go.
            const int chunk = SocketSwitches::instance().transferBufferSize();
            const size_t bufferSize = size_t(std::min<std::int64_t>(chunk, std::max<std::int64_t>(n, 1)));
            std::vector<std::uint8_t> buffers[2];
            buffers[0].resize(bufferSize);
            if (checksum && n > chunk)
                buffers[1].resize(bufferSize);
            ChecksumWorker hash;
            int turn = 0;
            for (std::int64_t left = n; left > 0;) {
                const int count = int(std::min<std::int64_t>(left, chunk));
                std::uint8_t *buffer = buffers[turn].data();
                if (!buffers[1].empty())
                    turn ^= 1;
                reader->mvRead(buffer, count, secs);
                if (checksum)
                    hash.mbAdd(buffer, size_t(count));
                if (!sink->write(buffer, count))
                    throw CWinSocketException(QStringLiteral("Could not store the received data."),
                                              E_FVC_ARCHIVE_DISK_FULL, QStringLiteral("ASServer::upload"));
                left -= count;
            }
            if (n > 0 && checksum) {
                const std::uint32_t len = data.muReadWord(secs);
                if (len == 0 || len > kMaxDigest)
                    throw CWinSocketException(QStringLiteral("The peer sent a length beyond the accepted limit."),
                                              E_INVALIDARG, QStringLiteral("ASServer::upload"));
                QByteArray digest(int(len), Qt::Uninitialized);
                data.mvRead(digest.data(), int(len), secs);
                if (digest != hash.moFinish())
                    throw CWinSocketException(QStringLiteral("Checksum verification failed"), NTE_BAD_DATA,
                                              QStringLiteral("ASServer::upload"));
            }
        } catch (const CWinSocketException &e) {
            logPeerFailure(e);
            verdict = failureCode(e);
            transferFailed(h, verdict, e, keepAlive);
        }
        keepAlive.stop();
    }
    // The buffers are gone, whether the upload was whole or cut.
    room.release();
    closeConnection(data);
    sendWord(control, verdict);
    const HRESULT clientResult = readWord(control);
    if (SUCCEEDED(clientResult) && SUCCEEDED(verdict)) {
        sendWord(control, sink->commit());
        return;
    }
    sink->discard();
}
