/*
 * Wraps POSIX TCP sockets behind a Windows Sockets style interface: a failed call's errno is
 * translated to a WSA number, kept per thread, and carried out in CWinSocketException. Resolved
 * addresses go through create and then connect, or bind, listen and accept. After that, data
 * passes through loops that send or receive whole lengths over single calls limited by seconds and
 * by an optional deadline on the socket object. SendPipeline adds a second thread, so that the
 * next message can be prepared while the previous one is on the wire. Switches and time-outs are
 * shared by the whole process.
 */
#include "shared/infra/winsocket.h"

#include "shared/infra/errlog.h"
#include "shared/infra/settings.h"

#include "platform/errno_map.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace {

// Each thread has its own value, as with Windows Sockets. An error raised on a worker thread must
// therefore be carried over by hand, which SendPipeline does when it rethrows.
thread_local int t_lastWsaError = 0;

// Must run straight after the failing call, because any later system call may overwrite errno.
void setLastFromErrno() { t_lastWsaError = hs::wsaErrorFromErrno(errno); }

// A closed or foreign handle: "not a socket" (EBADF has a number of its own
// in the mapping, but for a socket call it means the same).
bool isNotSocket(int error) { return error == wsa::kNotSocket || error == hs::WSAEBADF; }

// Waits for readability (events POLLIN) or writability (POLLOUT). Returns 1
// when ready, 0 when the time expired, -1 on error (last error set). A
// negative ms value waits without limit.
int waitForMs(SOCKET s, short events, int ms)
{
    pollfd p {s, events, 0};
    for (;;) {
        // A negative ms makes poll wait without limit; zero only asks for the present state.
        const int r = ::poll(&p, 1, ms);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            setLastFromErrno();
            return -1;
        }
        // poll does not fail for a descriptor that is not open: it counts it as ready and sets
        // POLLNVAL. Without this test a closed handle would look readable.
        if (r > 0 && (p.revents & POLLNVAL)) {
            t_lastWsaError = wsa::kNotSocket;
            return -1;
        }
        // Error and hang-up conditions count as ready too, so the caller's next call on the socket
        // picks up the actual cause.
        return r > 0 ? 1 : 0;
    }
}

// The steady clock in milliseconds, for deadlines.
std::int64_t steadyMs()
{
    // The steady clock is not moved by changes to the system time, so a deadline can neither jump
    // nor stall when the clock is set.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The same wait counted in whole seconds.
int waitFor(SOCKET s, short events, int seconds) { return waitForMs(s, events, seconds < 0 ? -1 : seconds * 1000); }

// The local address text of a socket, empty when it has none.
QString localAddressText(SOCKET s)
{
    sockaddr_storage a {};
    socklen_t len = sizeof a;
    if (::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return QString();
    return CWinSocket::addressText(reinterpret_cast<sockaddr *>(&a), len);
}

// Returns null for a number that is not listed, which callers use to choose another wording. The
// leading ": " lets moGetFullText append the text directly after the number.
const char16_t *wsaErrorText(int error)
{
    switch (error) {
    case 10013:
        return u": Permission denied.";
    case 10040:
        return u": Message too long.";
    case 10043:
        return u": Protocol not supported.";
    case 10044:
        return u": Socket type not supported.";
    case 10048:
        return u": Address already in use.";
    case 10050:
        return u": Network is down.";
    case 10051:
        return u": Network is unreachable.";
    case 10052:
        return u": Network dropped connection on reset.";
    case 10053:
        return u": Software caused connection abort.";
    case 10054:
        return u": Connection reset by peer.";
    case 10060:
        return u": Connection timed out.";
    case 10061:
        return u": Connection refused.";
    case 10064:
        return u": Host is down.";
    case 10065:
        return u": No route to host.";
    default:
        return nullptr;
    }
}

// Writes the full text of a failure (cut to 200 characters) with its
// HRESULT and location to the local log.
void logFailure(const CWinSocketException &e)
{
    char16_t text[200];
    e.mbGetErrorMessage(text, 200);
    gErrLog().mbAddEntry(QString::fromUtf16(text), e.mhGetCode(), e.moGetLocation());
}

// The exception's constructor takes the thread's last error; here it is replaced by the error the
// caller saved, so calls made while the message was being built cannot alter it.
CWinSocketException makeError(const QString &message, HRESULT hr, const char *location, int wsaError)
{
    CWinSocketException e(message, hr, QString::fromLatin1(location));
    e.mvSetWsaError(wsaError);
    return e;
}

} // namespace

int gWSAGetLastError() { return t_lastWsaError; }
void gWSASetLastError(int error) { t_lastWsaError = error; }

int giWsaErrorFromErrno(int err) { return hs::wsaErrorFromErrno(err); }

// ---------------------------------------------------------------------------

CWinSocketException::CWinSocketException(const QString &message, HRESULT hr, const QString &location)
    : m_wsaError(gWSAGetLastError())
    , m_hr(hr)
    , m_message(message)
    , m_location(location)
{}

// Defined here, where the members' full types are known.
CWinSocketException::~CWinSocketException() = default;

// Copies at most size - 1 characters and always ends them with a null: a size of 200 leaves room
// for 199. A cut text still returns true; false means that there was no usable buffer and nothing
// was written.
bool CWinSocketException::mbGetErrorMessage(char16_t *buf, int size) const
{
    if (!buf || size <= 0)
        return false;
    const QString text = moGetFullText();
    const int n = std::min<int>(size - 1, int(text.size()));
    std::copy_n(text.utf16(), n, buf);
    buf[n] = 0;
    return true;
}

// Puts the outer operation in front, so the chain reads from the caller inwards, for example
// "CWinSocket::miWrite<-CWinSocket::miSend".
void CWinSocketException::mvAddLocation(const QString &operation)
{
    if (m_location.isEmpty())
        m_location = operation;
    else
        m_location = operation + QStringLiteral("<-") + m_location;
}

// An error of 0 means the failure did not come from a socket call, and the message stands alone.
// For 10061 the addition is " (socket error #10061: Connection refused.)"; for a number outside
// the table it is the number only.
QString CWinSocketException::moGetFullText() const
{
    if (m_wsaError == 0)
        return m_message;
    QString text = hs::format(QStringLiteral("%s (socket error #%d"), m_message, m_wsaError);
    if (const char16_t *t = wsaErrorText(m_wsaError))
        text += QString::fromUtf16(t);
    text += QLatin1Char(')');
    return text;
}

// Tries the sources from the most specific to the least: the system's own text, the table in
// wsaErrorText, the resolver texts, and finally the full text with the bare number.
QString CWinSocketException::moGetUserText() const
{
    if (m_wsaError == 0)
        return m_message;
    // Both parts are needed: a number that maps back to an errno value and a text that is not
    // empty. Otherwise the message would show empty brackets or a meaningless 0.
    if (const int err = hs::errnoFromWsaError(m_wsaError); err != 0 && *hs::systemErrorText(m_wsaError))
        return hs::format(QStringLiteral("%s (%s, system error %d)"), m_message,
                          QString::fromLocal8Bit(hs::systemErrorText(m_wsaError)), err);
    if (const char16_t *t = wsaErrorText(m_wsaError)) {
        // The table's texts start with ": " and end with a full stop.
        QString text = QString::fromUtf16(t).mid(2);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        return hs::format(QStringLiteral("%s (%s)"), m_message, text);
    }
    // The resolver's failures have no system error number.
    static const std::pair<int, const char *> kResolver[] = {
        {hs::WSAHOST_NOT_FOUND, "Host not found"},
        {hs::WSATRY_AGAIN, "Temporary failure in name resolution"},
        {hs::WSANO_RECOVERY, "Non-recoverable failure in name resolution"},
        {hs::WSANO_DATA, "No address associated with the host name"},
    };
    for (const auto &[number, text] : kResolver) {
        if (number == m_wsaError)
            return hs::format(QStringLiteral("%s (%s)"), m_message, QString::fromLatin1(text));
    }
    return moGetFullText();
}

// ---------------------------------------------------------------------------

int giResolveHost(const QString &host, const QString &service, SocketAddressList &out)
{
    // Cleared first, so after a failure the caller finds an empty list and not the addresses of an
    // earlier lookup.
    out.clear();
    addrinfo hints {};
    // Asks for IPv4 and IPv6 alike; each entry keeps its family, which mvCreate needs to open a
    // matching socket.
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *result = nullptr;
    const QByteArray h = host.toUtf8();
    const QByteArray s = service.toUtf8();
    const int rc = ::getaddrinfo(h.constData(), s.constData(), &hints, &result);
    if (rc != 0) {
        // getaddrinfo returns codes of its own and uses errno only for EAI_SYSTEM, so both values
        // go into the translation.
        const int error = hs::wsaErrorFromGai(rc, errno);
        // Zero is this function's success value, so a failure whose translation is 0 is reported
        // as "host not found".
        t_lastWsaError = error != 0 ? error : hs::WSAHOST_NOT_FOUND;
        return t_lastWsaError;
    }
    for (addrinfo *a = result; a; a = a->ai_next) {
        // The copy below writes into a sockaddr_storage; a longer address would run past its end.
        if (a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        SocketAddressEntry e;
        e.family = a->ai_family;
        std::memcpy(&e.address, a->ai_addr, a->ai_addrlen);
        e.length = a->ai_addrlen;
        out.push_back(e);
    }
    ::freeaddrinfo(result);
    // The resolver's preferred address ends up last. A caller that takes entries from the back
    // therefore gets them in the resolver's order.
    std::reverse(out.begin(), out.end());
    // A lookup can succeed and still leave nothing usable, so a return of 0 guarantees at least
    // one entry.
    if (out.empty()) {
        t_lastWsaError = hs::WSAHOST_NOT_FOUND;
        return t_lastWsaError;
    }
    return 0;
}

// The settings are read once, on the first call. Later changes in the registry have no effect on
// the running process, while a change made through the returned reference is seen by everyone.
SocketSwitches &SocketSwitches::instance()
{
    static SocketSwitches s = fromRegistry();
    return s;
}

// A missing root, key or value is not an error: whatever cannot be read keeps the default of its
// member.
SocketSwitches SocketSwitches::fromRegistry()
{
    SocketSwitches s;
    SettingsLight settings;
    Registry *root = settings.mpoGetMachineRootKey();
    Registry key;
    if (!root || !key.mbOpen(root->mhKey(), QStringLiteral("ArchiveServer"), KEY_READ, false))
        return s;
    DWORD value = 0;
    if (key.mbGetDword(QStringLiteral("EnableSendSelect"), value))
        s.enableSendSelect = value != 0;
    if (key.mbGetDword(QStringLiteral("AdjustBufSize"), value))
        s.adjustBufSize = value != 0;
    if (key.mbGetDword(QStringLiteral("BufferSizeMultiplier"), value))
        s.bufferSizeMultiplier = value > 30 ? -1 : int(value); // out of range: the default size
    return s;
}

// The multiplier is a power of two: 16 gives 1 << 16 = 65536 bytes. Anything outside 0 to 30 gives
// 1 MiB; a shift by 31 would no longer fit a positive int.
int SocketSwitches::transferBufferSize() const
{
    if (bufferSizeMultiplier < 0 || bufferSizeMultiplier > 30)
        return 1 << 20;
    return 1 << bufferSizeMultiplier;
}

SocketTimeouts &SocketTimeouts::instance()
{
    static SocketTimeouts t;
    return t;
}

// ---------------------------------------------------------------------------

CWinSocket::CWinSocket() = default;
CWinSocket::CWinSocket(SOCKET handle) : m_handle(handle) {}
// Does not close the descriptor, so the owner has to call mvClose or mvCloseQuietly. SendPipeline
// relies on this when it puts a second, short-lived object on the same handle.
CWinSocket::~CWinSocket() = default;

// Gives the numeric address without the port. The length is checked against the family before the
// cast, so a truncated address is not read past its end; a null, short or foreign address yields
// "<unknown host>", a text that mvRead compares against.
QString CWinSocket::addressText(const sockaddr *address, socklen_t length)
{
    char buf[INET6_ADDRSTRLEN] = {};
    const char *r = nullptr;
    if (address && address->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in)))
        r = ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(address)->sin_addr, buf, sizeof buf);
    else if (address && address->sa_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6)))
        r = ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr, buf, sizeof buf);
    return r ? QString::fromLatin1(r) : QStringLiteral("<unknown host>");
}

QString CWinSocket::addressText(const SocketAddressEntry &entry)
{
    return addressText(reinterpret_cast<const sockaddr *>(&entry.address), entry.length);
}

// Does not throw and leaves the thread's last error alone, so it can be used while an error
// message is being put together.
QString CWinSocket::peerAddressText() const
{
    sockaddr_storage a {};
    socklen_t len = sizeof a;
    if (m_handle == INVALID_SOCKET || ::getpeername(m_handle, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return QStringLiteral("<unknown host>");
    return addressText(reinterpret_cast<const sockaddr *>(&a), len);
}

// Overwrites m_handle without closing what was there, so an earlier socket must be closed first.
// If a step after the creation throws, m_handle keeps the new descriptor and closing it is left to
// the caller.
void CWinSocket::mvCreate(const SocketAddressEntry &entry, bool keepBlocking)
{
    static const char *loc = "CWinSocket::mvCreate";
    // SOCK_CLOEXEC keeps the descriptor from being inherited by programs that this process starts,
    // which would hold the connection open after it is closed here.
    m_handle = ::socket(entry.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_handle == INVALID_SOCKET) {
        setLastFromErrno();
        throw CWinSocketException(QStringLiteral("Could not create socket."), E_FVC_SOCKET_CANT_CREATE,
                                  QString::fromLatin1(loc));
    }
    if (SocketSwitches::instance().adjustBufSize) {
        const int size = SocketSwitches::instance().transferBufferSize();
        if (::setsockopt(m_handle, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) {
            setLastFromErrno();
            throw CWinSocketException(QStringLiteral("Could not adjust send buffer size for socket."),
                                      E_FVC_SOCKET_CANT_CREATE, QString::fromLatin1(loc));
        }
    }
    if (!keepBlocking) {
        // The existing flags are read first and extended, because F_SETFL replaces them as a
        // whole.
        const int flags = ::fcntl(m_handle, F_GETFL);
        if (flags < 0 || ::fcntl(m_handle, F_SETFL, flags | O_NONBLOCK) != 0) {
            setLastFromErrno();
            throw CWinSocketException(QStringLiteral("Could not make socket non-blocking."), E_FVC_SOCKET_CANT_CREATE,
                                      QString::fromLatin1(loc));
        }
    }
}

// Tries until the connection stands or a failure is final. An interrupted call is repeated, a
// connect in progress is waited for, an address in use is retried on a fresh socket, and
// everything else throws.
void CWinSocket::mvConnect(const SocketAddressEntry &entry, bool logFailures)
{
    static const char *loc = "CWinSocket::mvConnect";
    // Ends by throwing, so the code after a call to it is not reached. The entry is logged only on
    // request, for callers that try several addresses and expect some to fail.
    auto fail = [&](const QString &message, int error) {
        auto e = makeError(message, E_FVC_SOCKET_CANT_CONNECT, loc, error);
        if (logFailures)
            logFailure(e);
        throw e;
    };
    const auto couldNotConnect = [&] {
        return hs::format(QStringLiteral("Could not connect to %s."), addressText(entry));
    };
    int retries = 0;
    for (;;) {
        if (::connect(m_handle, reinterpret_cast<const sockaddr *>(&entry.address), entry.length) == 0)
            return;
        const int err = errno;
        // A non-blocking connect in progress is the "would block" case.
        const int error = err == EINPROGRESS ? wsa::kWouldBlock : hs::wsaErrorFromErrno(err);
        t_lastWsaError = error;
        if (err == EINTR)
            continue;
        if (error == wsa::kWouldBlock) {
            const int secs = SocketTimeouts::instance().connectSecs;
            // The socket becomes writable when the attempt is over, whether it succeeded or not.
            const int r = waitFor(m_handle, POLLOUT, secs);
            if (r > 0) {
                // SO_ERROR holds the outcome of the finished attempt; 0 is the only value that
                // means connected. Without this query a refused connection would pass for a good
                // one.
                int soError = 0;
                socklen_t len = sizeof soError;
                ::getsockopt(m_handle, SOL_SOCKET, SO_ERROR, &soError, &len);
                if (soError == 0)
                    return;
                t_lastWsaError = hs::wsaErrorFromErrno(soError);
                fail(couldNotConnect(), t_lastWsaError);
            }
            // An expired or failed wait both end as a time-out: the caller
            // only needs to know that no connection came about in time.
            fail(hs::format(QStringLiteral("Timeout (%d secs) occurred while connecting to %s."), secs,
                            addressText(entry)),
                 wsa::kTimedOut);
        }
        // At most 3000 retries with a pause of 100 ms each, so about 300 seconds of pauses before
        // the error is reported like any other.
        if (error == wsa::kAddressInUse && retries < 3000) {
            ++retries;
            mvCloseQuietly();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            mvCreate(entry, true);
            continue;
        }
        fail(couldNotConnect(), error);
    }
}

// SO_REUSEADDR lets a restarted server bind while connections of its predecessor are still in
// TIME_WAIT. Its result is not checked, since bind itself reports an address that cannot be had.
void CWinSocket::mvBind(const SocketAddressEntry &entry)
{
    const int one = 1;
    ::setsockopt(m_handle, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(m_handle, reinterpret_cast<const sockaddr *>(&entry.address), entry.length) != 0) {
        // Saved before the message is built, because formatting the text may change errno.
        const int error = hs::wsaErrorFromErrno(errno);
        t_lastWsaError = error;
        throw makeError(hs::format(QStringLiteral("Could not bind to %s."), addressText(entry)).left(99),
                        E_FVC_SOCKET_CANT_BIND, "CWinSocket::mvBind", error);
    }
}

// Clears the stop request first, so an object that was stopped earlier can accept again.
void CWinSocket::mvListen()
{
    m_stopAccept = false;
    if (::listen(m_handle, SOMAXCONN) != 0) {
        const int error = hs::wsaErrorFromErrno(errno);
        t_lastWsaError = error;
        const QString local = localAddressText(m_handle);
        // The text is null only when the socket's name could not be read; then the message does
        // without an address.
        const QString msg = !local.isNull() ? hs::format(QStringLiteral("Could not start listening on %s."), local)
                                            : QStringLiteral("Could not start listening on the socket.");
        throw makeError(msg.left(99), E_FVC_SOCKET_CANT_LISTEN, "CWinSocket::mvListen", error);
    }
}

// Returns true with a blocking socket that now belongs to the caller. False means that accepting
// was stopped or the listening handle was closed, and accepted is then left unchanged. Real
// failures throw.
bool CWinSocket::mbAccept(SOCKET &accepted)
{
    static const char *loc = "CWinSocket::mbAccept";
    auto acceptError = [this](int error) {
        const QString local = localAddressText(m_handle);
        const QString msg = !local.isNull()
            ? hs::format(QStringLiteral("Could not accept incoming connection from %s."), local)
            : QStringLiteral("Could not accept incoming connection.");
        return makeError(msg.left(99), E_FVC_SOCKET_CANT_ACCEPT, loc, error);
    };
    for (;;) {
        if (m_stopAccept.load() || m_handle == INVALID_SOCKET)
            return false;
        // Wait in short slices so a stop request is seen promptly even when
        // the shutdown did not wake the wait.
        const int r = waitForMs(m_handle, POLLIN, 100);
        // The stop request is tested before the result of the wait, because the shutdown in
        // mvStopAccept can itself end the wait with an event or an error.
        if (m_stopAccept.load())
            return false;
        if (r < 0) {
            // A handle closed by another thread during the wait counts as a stop, not as a
            // failure.
            if (isNotSocket(t_lastWsaError))
                return false;
            throw acceptError(t_lastWsaError);
        }
        if (r == 0)
            continue;
        sockaddr_storage peer {};
        socklen_t len = sizeof peer;
        const SOCKET s = ::accept4(m_handle, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_CLOEXEC);
        if (s < 0) {
            const int error = hs::wsaErrorFromErrno(errno);
            t_lastWsaError = error;
            // Accepting on a listening socket that has been shut down fails; with the stop flag
            // set, that failure is the expected end.
            if (m_stopAccept.load() || isNotSocket(error))
                return false;
            // The client may have gone away between the wait and the accept. That concerns one
            // connection only, so the loop goes on with the next.
            if (error == wsa::kWouldBlock || errno == EINTR || errno == ECONNABORTED)
                continue;
            throw acceptError(error);
        }
        // On some systems the new socket takes over O_NONBLOCK from the listening one; clearing it
        // gives the caller the same kind of socket everywhere.
        const int flags = ::fcntl(s, F_GETFL);
        if (flags < 0 || ::fcntl(s, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            // Taken before the close, which could replace errno.
            setLastFromErrno();
            ::close(s);
            throw CWinSocketException(QStringLiteral("Could not make socket blocking."), E_FVC_SOCKET_CANT_ACCEPT,
                                      QString::fromLatin1(loc));
        }
        accepted = s;
        return true;
    }
}

// Meant to be called while another thread is in mbAccept. The flag is set before the shutdown, so
// a thread woken by it already finds the request. The handle stays open and still has to be
// closed.
void CWinSocket::mvStopAccept()
{
    m_stopAccept = true;
    if (m_handle != INVALID_SOCKET)
        ::shutdown(m_handle, SHUT_RDWR);
}

// Throws when there is no open handle; mvCloseQuietly is the variant for clean-up paths, where the
// socket may never have been created.
void CWinSocket::mvClose()
{
    if (::close(m_handle) != 0) {
        setLastFromErrno();
        throw CWinSocketException(QStringLiteral("Could not close socket."), E_FVC_SOCKET_CANT_CLOSE,
                                  QStringLiteral("CWinSocket::mvClose"));
    }
    m_handle = INVALID_SOCKET;
}

void CWinSocket::mvCloseQuietly()
{
    if (m_handle != INVALID_SOCKET) {
        ::close(m_handle);
        m_handle = INVALID_SOCKET;
    }
}

// Wakes a thread that is waiting on the socket but keeps the descriptor open, so its number cannot
// be given to another file while that thread still uses it.
void CWinSocket::mvShutdownQuietly()
{
    if (m_handle != INVALID_SOCKET)
        ::shutdown(m_handle, SHUT_RDWR);
}

// S_OK means that at least one byte can be read, S_FALSE that none came in time, and
// E_FVC_SOCKET_CLOSED that the peer has finished sending. Other failures throw.
HRESULT CWinSocket::mhIsDataAvailable(int seconds)
{
    static const char *loc = "CWinSocket::mhIsDataAvailable";
    const int r = waitFor(m_handle, POLLIN, seconds);
    if (r < 0)
        throwReceiveError(t_lastWsaError, loc);
    if (r == 0)
        return S_FALSE;
    char c;
    // A socket is also readable when the peer has closed it, so one byte is looked at to tell the
    // cases apart. MSG_PEEK leaves it in place for the next read.
    const ssize_t n = ::recv(m_handle, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0)
        return E_FVC_SOCKET_CLOSED;
    if (n < 0) {
        const int error = hs::wsaErrorFromErrno(errno);
        t_lastWsaError = error;
        // Readiness may have passed by the time of the call; that is the same as having no data.
        if (error == wsa::kWouldBlock)
            return S_FALSE;
        throwReceiveError(error, loc);
    }
    return S_OK;
}

void CWinSocket::mvGetPeerAddr(sockaddr_storage &address, socklen_t &length)
{
    // Goes in as the room available and comes back as the size of the address actually stored.
    length = sizeof address;
    if (::getpeername(m_handle, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        setLastFromErrno();
        throw CWinSocketException(QStringLiteral("Could not get peer name."), E_FVC_SOCKET_CANT_GET_PEERNAME,
                                  QStringLiteral("CWinSocket::mvGetPeerAddr"));
    }
}

void CWinSocket::mvGetSockAddr(sockaddr_storage &address, socklen_t &length)
{
    length = sizeof address;
    if (::getsockname(m_handle, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        setLastFromErrno();
        throw CWinSocketException(QStringLiteral("Could not get socket name."), E_FVC_SOCKET_CANT_GET_SOCKET_NAME,
                                  QStringLiteral("CWinSocket::mvGetSockAddr"));
    }
}

// Does not return. A time-out gets an HRESULT of its own, so callers can tell a slow peer from a
// broken connection without looking at the socket error.
void CWinSocket::throwSendError(int error)
{
    t_lastWsaError = error;
    if (error == wsa::kTimedOut)
        throw makeError(hs::format(QStringLiteral("Timeout occurred while sending data to %s."), peerAddressText()),
                        E_FVC_SOCKET_SEND_TIMEOUT, "CWinSocket::miSend", error);
    throw makeError(hs::format(QStringLiteral("Could not send data to %s."), peerAddressText()), E_FVC_SOCKET_CANT_SEND,
                    "CWinSocket::miSend", error);
}

void CWinSocket::throwReceiveError(int error, const char *location)
{
    t_lastWsaError = error;
    if (error == wsa::kTimedOut)
        throw makeError(hs::format(QStringLiteral("Timeout occurred while receiving data from %s."), peerAddressText()),
                        E_FVC_SOCKET_RECEIVE_TIMEOUT, location, error);
    throw makeError(hs::format(QStringLiteral("Could not receive data from %s."), peerAddressText()),
                    E_FVC_SOCKET_CANT_RECEIVE, location, error);
}

// Performs one successful send and returns how many bytes the system took, which may be fewer than
// length; miWrite repeats it for the rest.
int CWinSocket::miSend(const void *data, int length, int seconds)
{
    if (m_deadlineMs >= 0) {
        // The deadline bounds the whole send as a time-out of its own would.
        const std::int64_t left = m_deadlineMs - steadyMs();
        if (left <= 0)
            throwSendError(wsa::kTimedOut);
        // Rounded up to whole seconds: 1500 ms left gives (1500 + 999) / 1000 = 2. Rounding down
        // would turn the last fraction of a second into no wait at all.
        const int leftSecs = int(std::min<std::int64_t>((left + 999) / 1000, 0x7FFFFFFF));
        // The shorter limit wins, and a negative seconds, which means no limit, gives way to the
        // deadline.
        if (seconds < 0 || leftSecs < seconds)
            seconds = leftSecs;
    }
    const bool useSelect = SocketSwitches::instance().enableSendSelect;
    if (useSelect) {
        const int r = waitFor(m_handle, POLLOUT, seconds);
        if (r == 0)
            throwSendError(wsa::kTimedOut);
        if (r < 0)
            throwSendError(t_lastWsaError);
    }
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // MSG_NOSIGNAL turns a broken connection into an error code where SIGPIPE would end the
        // process. MSG_DONTWAIT keeps the call from blocking on a blocking socket, so the time
        // limits here stay in force. A negative length becomes 0, as it would turn into a huge
        // size_t.
        const ssize_t n = ::send(m_handle, data, size_t(std::max(length, 0)), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            return int(n);
        if (errno == EINTR)
            continue;
        const int error = hs::wsaErrorFromErrno(errno);
        t_lastWsaError = error;
        if (error != wsa::kWouldBlock)
            throwSendError(error);
        if (useSelect) {
            const int r = waitFor(m_handle, POLLOUT, SocketTimeouts::instance().wouldBlockSecs);
            if (r <= 0)
                throwSendError(r < 0 ? t_lastWsaError : wsa::kWouldBlock);
            continue;
        }
        // Without select the send is retried until the time-out has passed;
        // instead of sleeping blindly between attempts the wait ends as soon
        // as the socket can take data again.
        int remainingMs = -1;
        if (seconds >= 0) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            if (elapsed >= qint64(seconds) * 1000)
                throwSendError(wsa::kTimedOut);
            // With a limit of 5 seconds and 4600 ms gone, 400 ms remain and the poll below waits
            // no longer than that. Its result is not needed: the next send shows whether there is
            // room, and the elapsed time is checked again.
            remainingMs = int(qint64(seconds) * 1000 - elapsed);
        }
        pollfd p {m_handle, POLLOUT, 0};
        ::poll(&p, 1, remainingMs < 0 ? 100 : std::min(remainingMs, 1000));
    }
}

// Sends exactly length bytes or throws; a length of 0 or less sends nothing. The seconds apply to
// each miSend anew, so a slow but steady transfer can take longer in total unless a deadline is
// set.
void CWinSocket::miWrite(const void *data, int length, int seconds)
{
    try {
        const char *p = static_cast<const char *>(data);
        int remaining = length;
        while (remaining > 0) {
            const int n = miSend(p, remaining, seconds);
            if (n <= 0)
                throw CWinSocketException(QStringLiteral("Could not send data."), E_UNEXPECTED,
                                          QStringLiteral("CWinSocket::miWrite"));
            p += n;
            remaining -= n;
        }
    } catch (CWinSocketException &e) {
        // An exception thrown in the loop above already names this method; the test keeps the name
        // from appearing twice.
        if (!e.moGetLocation().startsWith(QLatin1String("CWinSocket::miWrite")))
            e.mvAddLocation(QStringLiteral("CWinSocket::miWrite"));
        // Rethrows the object caught by reference, so the added location travels with it.
        throw;
    }
}

// The message is a plain copy of the bytes, unchanged in content and length. Copying detaches it
// from the caller's buffer, which SendPipeline needs because it sends later.
void CWinSocket::mvEncipher(const void *data, int length, std::vector<std::uint8_t> &message)
{
    const auto *p = static_cast<const std::uint8_t *>(data);
    if (length <= 0)
        message.clear();
    else
        message.assign(p, p + length);
}

// Sends the word as exactly four bytes, the form that muReadWord takes in with the matching
// helper.
void CWinSocket::mvWriteWord(std::uint32_t word, int seconds)
{
    std::uint8_t bytes[4];
    gPutU32Le(bytes, word);
    miWrite(bytes, 4, seconds);
}

std::uint32_t CWinSocket::muReadWord(int seconds)
{
    std::uint8_t bytes[4];
    mvRead(bytes, 4, seconds);
    return guGetU32Le(bytes);
}

// Stored as a point in time, so it covers all later sends and receives on this object together and
// does not start anew with each. A negative value counts as 0, and the deadline is then reached at
// once.
void CWinSocket::mvSetDeadlineMs(std::int64_t msFromNow)
{
    m_deadlineMs = steadyMs() + std::max<std::int64_t>(msFromNow, 0);
}

// Combines the caller's limit with the deadline. With 2500 ms left, 10 seconds gives 2500 and sets
// bounded, while 1 second gives 1000 and leaves it false. A deadline already reached gives -2,
// since -1 would mean an endless wait to poll.
int CWinSocket::waitBudgetMs(int seconds, int unlimitedMs, bool *bounded) const
{
    const std::int64_t own = seconds < 0 ? unlimitedMs : std::int64_t(seconds) * 1000;
    *bounded = false;
    if (m_deadlineMs < 0)
        return int(std::min<std::int64_t>(own, 0x7FFFFFFF));
    const std::int64_t left = m_deadlineMs - steadyMs();
    if (left <= 0)
        return -2;
    if (seconds < 0 || left < own) {
        *bounded = true;
        return int(std::min<std::int64_t>(left, 0x7FFFFFFF));
    }
    return int(std::min<std::int64_t>(own, 0x7FFFFFFF));
}

void CWinSocket::mvReadMessage(std::vector<std::uint8_t> &out, int length, int seconds)
{
    if (length <= 0) {
        out.clear();
        return;
    }
    // Grows by doubling from a small first step, as the bytes come in; room
    // the vector already has (from an earlier message) is used as it is.
    constexpr int kFirstStep = 64 * 1024;
    int have = 0;
    while (have < length) {
        // Memory follows the data received rather than the announced length. For 200000 bytes the
        // steps are 65536, 65536 and 68928.
        const int step = std::min(length - have, std::max(kFirstStep, have));
        if (out.size() < size_t(have + step))
            out.resize(size_t(have + step));
        // The qualified name binds the call to this class's own mvRead, even if a derived class
        // has one too.
        CWinSocket::mvRead(out.data() + have, step, seconds);
        have += step;
    }
    // Cuts off what a longer earlier message left behind; the capacity stays for the next one.
    out.resize(size_t(length));
}

// Returns after one successful receive, with however many bytes that brought; for a positive
// length, 0 means that the peer closed its side. It tries at once, then waits for data, then
// receives again.
int CWinSocket::miReceive(void *buffer, int length, int seconds)
{
    static const char *loc = "CWinSocket::miReceive";
    // Checked before the first attempt, so a peer that keeps data flowing cannot carry a read past
    // the deadline.
    if (m_deadlineMs >= 0 && steadyMs() >= m_deadlineMs)
        throwReceiveError(wsa::kTimedOut, loc);
    // Bytes that are already waiting are taken at once: the wait below only
    // matters for an empty socket, and a large message arrives in many
    // pieces, each of which would otherwise cost a wait and a receive.
    for (;;) {
        const ssize_t n = ::recv(m_handle, buffer, size_t(std::max(length, 0)), MSG_DONTWAIT);
        if (n >= 0)
            return int(n);
        if (errno == EINTR)
            continue;
        const int error = errno == EBADF ? wsa::kNotSocket : hs::wsaErrorFromErrno(errno);
        t_lastWsaError = error;
        if (error != wsa::kWouldBlock)
            throwReceiveError(error, loc);
        break;
    }
    for (;;) {
        bool bounded = false;
        // A negative seconds is waited out in slices of unlimitedWaitSecs; bounded tells below
        // whether the deadline cut the slice short.
        const int waitMs = waitBudgetMs(seconds, SocketTimeouts::instance().unlimitedWaitSecs * 1000, &bounded);
        if (waitMs == -2)
            throwReceiveError(wsa::kTimedOut, loc);
        const int r = waitForMs(m_handle, POLLIN, waitMs);
        if (r < 0)
            throwReceiveError(t_lastWsaError, loc);
        if (r == 0) {
            // Only a slice of an unlimited wait has run out here, so waiting goes on. A limit set
            // by the caller or by the deadline ends in a time-out.
            if (seconds < 0 && !bounded)
                continue;
            throwReceiveError(wsa::kTimedOut, loc);
        }
        break;
    }
    for (;;) {
        const ssize_t n = ::recv(m_handle, buffer, size_t(std::max(length, 0)), MSG_DONTWAIT);
        if (n >= 0)
            return int(n);
        if (errno == EINTR)
            continue;
        const int error = hs::wsaErrorFromErrno(errno);
        t_lastWsaError = error;
        if (error != wsa::kWouldBlock)
            throwReceiveError(error, loc);
        // Reported readiness can turn out to be empty. A short extra wait is granted before the
        // would-block error is reported.
        const int r = waitFor(m_handle, POLLIN, SocketTimeouts::instance().wouldBlockSecs);
        if (r <= 0)
            throwReceiveError(r < 0 ? t_lastWsaError : wsa::kWouldBlock, loc);
    }
}

// Fills the buffer with exactly length bytes or throws; bytes received before a failure remain in
// the buffer. As in miWrite, the seconds apply to each piece.
void CWinSocket::mvRead(void *buffer, int length, int seconds)
{
    try {
        char *p = static_cast<char *>(buffer);
        int remaining = length;
        while (remaining > 0) {
            const int n = miReceive(p, remaining, seconds);
            if (n == 0) {
                // The exception takes over the thread's last error when it is constructed. An
                // orderly close is not a socket error, so the value is reset first and the text
                // carries no leftover number.
                t_lastWsaError = 0;
                const QString peer = peerAddressText();
                const QString msg = peer == QLatin1String("<unknown host>")
                    ? QStringLiteral(
                        "Could not read more data from socket. The socket was closed gracefully on the other end.")
                    : hs::format(
                        QStringLiteral(
                            "Could not read more data from %s. The socket was closed gracefully on the other end."),
                        peer);
                throw CWinSocketException(msg.left(149), E_FVC_SOCKET_CLOSED, QStringLiteral("CWinSocket::mvRead"));
            }
            p += n;
            remaining -= n;
        }
    } catch (CWinSocketException &e) {
        if (!e.moGetLocation().startsWith(QLatin1String("CWinSocket::mvRead")))
            e.mvAddLocation(QStringLiteral("CWinSocket::mvRead"));
        throw;
    }
}

// ---------------------------------------------------------------------------

struct SendPipeline::Impl
{
    // One slot can be on the wire while the other is being filled or waits its turn; a third
    // message has to wait for a free slot.
    static constexpr int kSlots = 2;

    Impl(CWinSocket &w, int s) : writer(w), seconds(s) {}

    // Held by reference, so the socket object must outlive the pipeline.
    CWinSocket &writer;
    const int seconds;
    // Guards ready, sending, next, stop and failure. The contents of messages are not covered: a
    // slot belongs to mvWrite until it is queued and to the sending thread until it has been sent.
    std::mutex mutex;
    // Serves both directions, new work for the sender and free slots for the writer, which is why
    // every change is announced with notify_all.
    std::condition_variable cv;
    std::thread thread;
    std::vector<std::uint8_t> messages[kSlots];
    // Slots waiting to be sent, oldest first. Slots are filled in turn and
    // sent in order, so the slot to fill next is always the one that has
    // been in use longest.
    std::deque<int> ready;
    int sending = -1; // the slot on the wire now
    int next = 0; // the slot mvWrite fills next
    bool stop = false;
    // Set at most once, by the sending thread just before it ends. It is never cleared, so every
    // later mvWrite and mvFinish reports it again.
    std::optional<CWinSocketException> failure;

    // Call with the mutex held. Counts queued slots and the one being sent, so it ranges from 0 to
    // kSlots.
    int busy() const { return int(ready.size()) + (sending >= 0 ? 1 : 0); }

    void run()
    {
        // A separate object on the same handle: writing goes through CWinSocket's own miWrite, and
        // other state of writer, such as its deadline, is not carried over.
        CWinSocket plain(writer.handle());
        std::unique_lock lock(mutex);
        for (;;) {
            cv.wait(lock, [this] { return stop || !ready.empty(); });
            // A stop outranks waiting messages, which are then dropped. That is why mvFinish lets
            // the queue run empty before it calls join.
            if (stop)
                return;
            sending = ready.front();
            ready.pop_front();
            // Stays valid without the lock, because mvWrite does not choose a slot that is still
            // counted as busy.
            const std::vector<std::uint8_t> &message = messages[sending];
            lock.unlock();
            std::optional<CWinSocketException> error;
            try {
                plain.miWrite(message.data(), int(message.size()), seconds);
            } catch (const CWinSocketException &e) {
                error = e;
            } catch (...) {
                // An exception that leaves a thread's function ends the whole process, so
                // everything is caught and handed over as a failure.
                error = CWinSocketException(QStringLiteral("Could not send data."), E_FVC_UNKNOWN_ERROR,
                                            QStringLiteral("CWinSocket::miWrite"));
            }
            lock.lock();
            sending = -1;
            if (error) {
                // Nothing after a lost message may reach the peer.
                failure = std::move(error);
                ready.clear();
                cv.notify_all();
                return;
            }
            // The slot is free again: this wakes an mvWrite waiting for room or an mvFinish
            // waiting for the end.
            cv.notify_all();
        }
    }

    // Throws the sending thread's failure on the calling thread, with its
    // Windows Sockets error as that thread's last error.
    [[noreturn]] void rethrow(const char *location)
    {
        // Works on a copy, so the stored failure does not collect a further location with each
        // call that reports it.
        CWinSocketException e = *failure;
        gWSASetLastError(e.miGetWsaError());
        e.mvAddLocation(QString::fromLatin1(location));
        throw e;
    }

    void join()
    {
        {
            std::lock_guard lock(mutex);
            // Changed under the mutex, so the sending thread cannot miss it between testing its
            // condition and going to sleep.
            stop = true;
        }
        cv.notify_all();
        // False when no message was ever written or the thread has already been joined, so the
        // destructor can call this again after mvFinish.
        if (thread.joinable())
            thread.join();
    }
};

SendPipeline::SendPipeline(CWinSocket &writer, int seconds) : d(std::make_unique<Impl>(writer, seconds)) {}

// Without a preceding mvFinish, unsent messages are given up. After it nothing is pending, and the
// connection stays up.
SendPipeline::~SendPipeline()
{
    bool pending;
    {
        std::lock_guard lock(d->mutex);
        pending = d->busy() > 0;
        d->stop = true;
    }
    // A send may wait for a peer that no longer reads; the message stream
    // is broken off anyway, so the connection goes down to wake it.
    if (pending)
        d->writer.mvShutdownQuietly();
    // The thread uses the members of Impl, so it must have ended before they are destroyed.
    d->join();
}

// Returns once the data is copied and queued, not when it is sent, so the caller may reuse its
// buffer at once. A failed send shows up in a later mvWrite or in mvFinish. Calls must come from
// one thread at a time, since the slot is chosen and queued under separate locks.
void SendPipeline::mvWrite(const void *data, int length)
{
    static const char *loc = "SendPipeline::mvWrite";
    if (length <= 0)
        return;
    int slot;
    {
        std::unique_lock lock(d->mutex);
        d->cv.wait(lock, [this] { return d->failure || d->busy() < Impl::kSlots; });
        // Tested before the slot is used: a failure also empties the queue, and the free slot
        // would otherwise suggest that sending can go on.
        if (d->failure)
            d->rethrow(loc);
        slot = d->next;
    }
    // The slot is neither queued nor on the wire, so it is filled without
    // the lock while the sending thread works on the other one.
    d->writer.mvEncipher(data, length, d->messages[slot]);
    {
        std::lock_guard lock(d->mutex);
        d->ready.push_back(slot);
        // Slots alternate 0, 1, 0, matching the order in which the sender frees them.
        d->next = (slot + 1) % Impl::kSlots;
        // Started with the first message only, so a pipeline that is never written to costs no
        // thread.
        if (!d->thread.joinable())
            d->thread = std::thread([this] { d->run(); });
    }
    d->cv.notify_all();
}

// Waits until everything is sent or a send has failed, then reports the failure. It has to be the
// last step: the stop flag stays set, so a message written afterwards would not go out.
void SendPipeline::mvFinish()
{
    {
        std::unique_lock lock(d->mutex);
        d->cv.wait(lock, [this] { return d->failure || d->busy() == 0; });
    }
    // With the thread gone, failure can be read below without the lock.
    d->join();
    if (d->failure)
        d->rethrow("SendPipeline::mvFinish");
}
