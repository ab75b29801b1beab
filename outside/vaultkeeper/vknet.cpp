/*
 * Runs two background services on Linux: a Unix stream socket that gives each accepted connection
 * its own thread, and a UDP responder that answers discovery requests with a port and a server
 * name. Both follow one pattern: start() opens the socket and a stop pipe and launches the thread
 * last, the thread waits in waitReadable() on both descriptors, and stop() writes a byte to the
 * pipe, joins, then closes. The local socket is opened only after its folder passes an ownership
 * and mode check. The connection counts are shared between the accept thread and the connection
 * threads, so m_mutex guards them.
 */
#include "outside/vaultkeeper/vknet.h"

#include "platform/text.h"
#include "shared/infra/cryptsocket.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace vk {

namespace {

constexpr std::uint32_t kDiscoveryRequestWord = 0x22020002u;
constexpr int kDiscoveryRequestSize = 512;
constexpr int kDiscoveryReplySize = 516;
constexpr std::uint32_t kDiscoveryVersion = 0x09000000u;
// In UTF-16 units. 200 units take 400 bytes from offset 6 of the 516-byte reply and end at 406;
// more than 254 would leave no room for the two-byte terminator.
constexpr int kMaxNameUnits = 200;

// Non-blocking, so the write in stop() cannot hang; close-on-exec, so a program started by the
// daemon does not inherit the ends.
bool makeStopPipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0; }

void closePipe(int fds[2])
{
    for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0) {
            ::close(fds[i]);
            // The -1 makes a second stop() skip both the write and the close, so a number reused
            // by then is not touched.
            fds[i] = -1;
        }
}

// Waits until fd is readable; false when the stop pipe woke the wait.
bool waitReadable(int fd, int stopFd)
{
    pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        const int r = ::poll(p, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        // The stop pipe is tested first, so a stop wins over waiting clients. Its byte is never
        // read, so later waits would end at once too. A poll failure other than EINTR also ends
        // the caller's loop.
        if (r < 0 || (p[1].revents & (POLLIN | POLLHUP)))
            return false;
        // Error and hang-up count as readable: the caller's next accept or receive then reports
        // them.
        if (p[0].revents & (POLLIN | POLLERR | POLLHUP))
            return true;
    }
}

// A failed start: the text with the system's reason for errno goes to error
// (when asked), the half-made socket is closed. Always false.
bool failStart(const QString &text, QString *error, int &fd)
{
    // errno is read before the close below, which could overwrite it. Callers whose failure sets
    // no errno must assign one first.
    if (error)
        *error = text + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    return false;
}

} // namespace

// With XDG_RUNTIME_DIR at /run/user/1000, port 8000 gives
// /run/user/1000/helmstead/vaultkeeper-8000.sock. Without it the base is a folder under the temp
// path that carries the user id, so accounts do not share one.
QString localSocketPath(std::uint16_t port)
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty())
        base = QDir::tempPath() + QStringLiteral("/helmstead-%1").arg(::geteuid());
    return QStringLiteral("%1/helmstead/vaultkeeper-%2.sock").arg(base).arg(port);
}

// Returns the reason for refusing the folder, or an empty string when it passes. The folder itself
// must be a real directory with exact mode 0700 owned by the effective user; its parents are held
// to looser rules.
QString untrustedSocketFolder(const QString &folder)
{
    const QByteArray native = QFile::encodeName(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    const uid_t self = ::geteuid();
    struct stat st
    {
    };
    // lstat does not follow a final symbolic link, so a link fails the directory test below.
    // cleanPath has removed a trailing slash, which would make the system follow it.
    if (::lstat(native.constData(), &st) != 0)
        return QStringLiteral("The folder %1 cannot be read: %2.")
            .arg(QFile::decodeName(native), QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is not a folder.").arg(QFile::decodeName(native));
    if (st.st_uid != self)
        return QStringLiteral("The folder %1 belongs to another account (user id %2).")
            .arg(QFile::decodeName(native))
            .arg(st.st_uid);
    // The mask takes in the setuid, setgid and sticky bits, so 02700 is refused as well as 0750.
    if ((st.st_mode & 07777) != 0700)
        return QStringLiteral("The folder %1 is open to other accounts (mode %2, not 0700).")
            .arg(QFile::decodeName(native))
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    // The folders above: whoever may rename an entry in one of them could
    // put a folder of their own in place of this one.
    QByteArray above = native;
    for (;;) {
        const qsizetype slash = above.lastIndexOf('/');
        if (slash < 0)
            break;
        // Drops one component per round: /run/user/1000/helmstead is followed by /run/user/1000,
        // /run/user, /run and then /, where the loop ends.
        above = slash == 0 ? QByteArray("/") : above.left(slash);
        if (::stat(above.constData(), &st) != 0)
            return QStringLiteral("The folder %1 cannot be read: %2.")
                .arg(QFile::decodeName(above), QString::fromLocal8Bit(std::strerror(errno)));
        if (st.st_uid != self && st.st_uid != 0)
            return QStringLiteral("The folder %1 belongs to another account (user id %2).")
                .arg(QFile::decodeName(above))
                .arg(st.st_uid);
        // The sticky bit lets only an entry's owner, the folder's owner or root rename it, so a
        // root-owned /tmp with mode 1777 passes where 0777 would not.
        if (st.st_uid != self && (st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
            return QStringLiteral("Other accounts may move entries of the folder %1.").arg(QFile::decodeName(above));
        if (above == "/")
            break;
    }
    return QString();
}

// The kernel supplies these credentials for the connected peer, so the client cannot choose them
// by what it sends. On false, uid is left as it was.
bool localPeerUid(int fd, uid_t &uid)
{
    ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    uid = cred.uid;
    return true;
}

// Empty when the account has no entry or the lookup fails, so callers must cope with a user id
// without a name.
QString accountName(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd pw {};
    passwd *result = nullptr;
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &result) != 0 || !result)
        return QString();
    // pw_name points into buffer, so the name is copied before that goes away.
    return QString::fromLocal8Bit(result->pw_name);
}

// ---------------------------------------------------------------------------

LocalListener::LocalListener(ServeFn serve) : m_serve(std::move(serve)) {}

LocalListener::~LocalListener() { stop(); }

// Zero or less means no limit. New values count from the next accept; connections already open
// stay, even above a lowered limit.
void LocalListener::setLimits(int maxConnections, int maxPerUser)
{
    std::lock_guard lock(m_mutex);
    m_maxConnections = maxConnections;
    m_maxPerUser = maxPerUser;
}

bool LocalListener::start(const QString &path, QString *error)
{
    auto fail = [&](const QString &text) { return failStart(text, error, m_fd); };
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un addr {};
    // Refusing an equal length keeps one byte for the terminator, which the zeroed addr already
    // holds when the path is copied in.
    if (native.size() >= int(sizeof addr.sun_path)) {
        errno = ENAMETOOLONG;
        return fail(QStringLiteral("Socket path too long"));
    }
    // A folder made here is owner-only, and the folders it makes on the way
    // too. An existing folder is used only when it is this account's and
    // owner-only: another account that made it first could listen there.
    const QString dir = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(dir)) {
        const QByteArray target = QFile::encodeName(QDir::cleanPath(dir));
        for (qsizetype at = 1; at <= target.size(); ++at) {
            // Cuts the path at each slash and at its end, starting past the leading one: /tmp/a/b
            // tries /tmp, /tmp/a and /tmp/a/b. EEXIST is normal for the upper parts.
            if (at < target.size() && target.at(at) != '/')
                continue;
            const QByteArray part = target.left(at);
            if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
                return fail(QStringLiteral("Cannot create %1").arg(QFile::decodeName(part)));
        }
    }
    // Runs for a folder just made as well, since another account may have created it between the
    // test and mkdir. The reason is complete without errno, and no socket is open yet, so fail()
    // is not used.
    if (const QString why = untrustedSocketFolder(dir); !why.isEmpty()) {
        if (error)
            *error = QStringLiteral("The local socket %1 is not used: %2").arg(path, why);
        return false;
    }
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return fail(QStringLiteral("Cannot create the local socket"));
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    // A socket file left by a daemon that died is replaced; a live one is not.
    if (QFileInfo(path).exists()) {
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A connect succeeds only while a process listens; a file left behind refuses it.
        const bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        if (probe >= 0)
            ::close(probe);
        if (live) {
            errno = EADDRINUSE;
            return fail(QStringLiteral("Another server listens on %1").arg(path));
        }
        ::unlink(native.constData());
    }
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        return fail(QStringLiteral("Cannot bind %1").arg(path));
    if (::listen(m_fd, 16) != 0)
        return fail(QStringLiteral("Cannot listen on %1").arg(path));
    if (!makeStopPipe(m_stopPipe))
        return fail(QStringLiteral("Cannot create a pipe"));
    // Set only once the socket is ours. After a failed start m_fd is -1, so stop() does not unlink
    // the path, which may belong to another live server.
    m_path = path;
    // Last, because the thread uses m_fd and the stop pipe at once.
    m_thread = std::thread([this] { acceptLoop(); });
    return true;
}

void LocalListener::acceptLoop()
{
    for (;;) {
        if (!waitReadable(m_fd, m_stopPipe[0]))
            return;
        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        ucred cred {};
        socklen_t len = sizeof cred;
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
            ::close(client);
            continue;
        }
        std::lock_guard lock(m_mutex);
        const uid_t uid = cred.uid;
        // Checked before counting: with a limit of 2 per user, the third simultaneous connection
        // is refused.
        if ((m_maxConnections > 0 && int(m_open.size()) >= m_maxConnections)
            || (m_maxPerUser > 0 && m_perUser[uid] >= m_maxPerUser)) {
            // As the TCP listener: the busy word, then the end.
            const std::uint32_t v = std::uint32_t(kServerBusy);
            // Least significant byte first, whatever the host's byte order.
            const std::uint8_t word[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                          std::uint8_t(v >> 24)};
            [[maybe_unused]] const ssize_t sent = ::send(client, word, 4, MSG_NOSIGNAL | MSG_DONTWAIT);
            ::shutdown(client, SHUT_WR);
            ::close(client);
            // The lookups with [] create a zero entry for an unknown user; without this, refused
            // users would pile up in the map.
            if (m_perUser[uid] == 0)
                m_perUser.erase(uid);
            continue;
        }
        m_open.insert(client);
        ++m_perUser[uid];
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            if (it->done) {
                // Joining under the mutex cannot deadlock: done is set after the worker's last use
                // of the lock.
                it->thread.join();
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
        m_workers.emplace_back();
        // The thread keeps this reference, so m_workers must be a container whose elements stay in
        // place while others are added or erased.
        Worker &w = m_workers.back();
        w.thread = std::thread([this, client, uid, &w] {
            // Runs without the lock and on several threads at once, so the callback must be
            // thread-safe. It must leave closing the descriptor to this thread.
            m_serve(client, uid, accountName(uid));
            {
                std::lock_guard l(m_mutex);
                // Removed from m_open before the close, so stop() cannot shut down a number the
                // system has already given to something else.
                m_open.erase(client);
                if (--m_perUser[uid] <= 0)
                    m_perUser.erase(uid);
            }
            ::close(client);
            w.done = true;
        });
    }
}

// The order matters: the accept thread ends first, so no worker is added afterwards; then the open
// connections are shut down, which wakes workers blocked on them; then the workers are joined. It
// waits for as long as a callback takes to return.
void LocalListener::stop()
{
    if (m_stopPipe[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_stopPipe[1], &c, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    {
        std::lock_guard lock(m_mutex);
        for (int fd : m_open)
            ::shutdown(fd, SHUT_RDWR);
    }
    // The lock is released by now, since each worker needs it to sign off. m_workers needs no
    // guard here: the accept thread, its other user, is gone.
    for (auto &w : m_workers)
        if (w.thread.joinable())
            w.thread.join();
    m_workers.clear();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        ::unlink(QFile::encodeName(m_path).constData());
    }
    closePipe(m_stopPipe);
}

// ---------------------------------------------------------------------------

QByteArray discoveryReply(const QByteArray &request, std::uint16_t port, const QString &serverName)
{
    // An empty result means no answer is sent; only a datagram of exactly 512 bytes that starts
    // with the expected word gets one.
    if (request.size() != kDiscoveryRequestSize)
        return QByteArray();
    const auto *p = reinterpret_cast<const std::uint8_t *>(request.constData());
    const std::uint32_t word =
        std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    if (word != kDiscoveryRequestWord)
        return QByteArray();
    QByteArray reply(kDiscoveryReplySize, '\0');
    auto *r = reinterpret_cast<std::uint8_t *>(reply.data());
    for (int i = 0; i < 4; ++i)
        r[i] = std::uint8_t(kDiscoveryVersion >> (8 * i));
    // The port follows the version, low byte first: 8000, or 0x1F40, is stored as 40 1F. The name
    // starts right after it.
    r[4] = std::uint8_t(port);
    r[5] = std::uint8_t(port >> 8);
    const QByteArray name = hs::toUtf16Le(serverName.left(kMaxNameUnits));
    std::memcpy(r + 6, name.constData(), size_t(name.size())); // the terminator is already zero
    return reply;
}

DiscoveryResponder::~DiscoveryResponder() { stop(); }

bool DiscoveryResponder::start(const QString &host, std::uint16_t udpPort, std::uint16_t tcpPort, const QString &name,
                               QString *error)
{
    auto fail = [&](const QString &text) { return failStart(text, error, m_fd); };
    // Stored before the thread starts and not changed by it, so loop() reads both without a lock.
    m_tcpPort = tcpPort;
    m_name = name;
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(udpPort);
    // An empty host listens on all IPv4 interfaces. Host names are not resolved; only dotted
    // addresses pass.
    const QByteArray h = host.isEmpty() ? QByteArray("0.0.0.0") : host.toLatin1();
    if (::inet_pton(AF_INET, h.constData(), &addr.sin_addr) != 1) {
        // inet_pton sets no errno for malformed text, and failStart() would report a stale one.
        errno = EINVAL;
        return fail(QStringLiteral("Not an IPv4 address: %1").arg(host));
    }
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return fail(QStringLiteral("Cannot create the discovery socket"));
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        return fail(QStringLiteral("Cannot bind UDP port %1").arg(udpPort));
    sockaddr_in bound {};
    socklen_t len = sizeof bound;
    ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&bound), &len);
    // Asked back from the system because udpPort 0 lets it pick a free port.
    m_boundPort = ntohs(bound.sin_port);
    if (!makeStopPipe(m_stopPipe))
        return fail(QStringLiteral("Cannot create a pipe"));
    m_thread = std::thread([this] { loop(); });
    return true;
}

void DiscoveryResponder::loop()
{
    // Larger than a valid request on purpose: in a 512-byte buffer a longer datagram would be cut
    // to the expected size and taken for a good one.
    QByteArray buffer(2048, '\0');
    for (;;) {
        if (!waitReadable(m_fd, m_stopPipe[0]))
            return;
        sockaddr_storage from {};
        // Reset each round, since recvfrom overwrites it with the sender's address length.
        socklen_t len = sizeof from;
        // Linux may report a datagram as readable and then drop it for a bad checksum. A blocking
        // receive would then hang and miss the stop pipe.
        const ssize_t n = ::recvfrom(m_fd, buffer.data(), size_t(buffer.size()), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr *>(&from), &len);
        if (n < 0)
            continue;
        const QByteArray reply = discoveryReply(buffer.left(int(n)), m_tcpPort, m_name);
        if (!reply.isEmpty())
            ::sendto(m_fd, reply.constData(), size_t(reply.size()), 0, reinterpret_cast<sockaddr *>(&from), len);
    }
}

void DiscoveryResponder::stop()
{
    if (m_stopPipe[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_stopPipe[1], &c, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    // Closed only after the join, so the thread never polls a closed or reused descriptor.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    closePipe(m_stopPipe);
}

} // namespace vk
