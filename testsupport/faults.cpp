/*
 * Makes writes and TCP connections fail at chosen points. The proxy runs one accept thread and one
 * relay thread per connection; a relay reads the head, picks its faults by class, connects to the
 * server and copies bytes both ways until both directions end, the drop limit is reached or the
 * proxy stops. Settings and the connection count are shared under one mutex, while each relay
 * works on its own copy of its faults. A single byte in the stop pipe, which no thread reads out,
 * tells them all to end.
 */
#include "testsupport/faults.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace hs::test {

FailingDevice::FailingDevice(qint64 limit) : m_limit(limit) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

qint64 FailingDevice::writeData(const char *data, qint64 size)
{
    // With a limit of 10 and 8 bytes held, a write of 3 fails and leaves the 8 as they are, while
    // a write of 2 still fits.
    if (m_written.size() + size > m_limit) {
        setErrorString(QStringLiteral("The device takes no more than %1 bytes.").arg(m_limit));
        return -1;
    }
    m_written.append(data, size);
    return size;
}

// The ports, the listener and the stop pipe are set before the accept thread starts and only read
// while threads run, so they need no lock. The mutex covers the settings and the count.
struct FaultProxy::Impl
{
    std::uint16_t serverPort = 0;
    int listener = -1;
    std::uint16_t port = 0;
    int stopPipe[2] = {-1, -1};
    std::thread acceptThread;
    mutable std::mutex mutex;
    std::map<int, Faults> faults;
    int headBytes = 0;
    std::function<int(const QByteArray &)> classify;
    int count = 0;
    std::list<std::thread> relays;

    void acceptLoop();
    void relay(int client);
};

namespace {

bool sendAll(int fd, const char *data, size_t n)
{
    // send may take only part of the data, so the rest is offered again. MSG_NOSIGNAL turns a peer
    // that has gone into an error result instead of a SIGPIPE that would end the test.
    while (n > 0) {
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace

void FaultProxy::Impl::acceptLoop()
{
    for (;;) {
        pollfd p[2] = {{listener, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0)
            continue;
        // Checked before accepting, so a stop wins over a connection that is waiting.
        if (p[1].revents)
            return;
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::lock_guard lock(mutex);
        ++count;
        relays.emplace_back([this, client] { relay(client); });
    }
}

void FaultProxy::Impl::relay(int client)
{
    // The head that decides the connection's class.
    QByteArray head;
    std::function<int(const QByteArray &)> classifier;
    {
        std::lock_guard lock(mutex);
        classifier = classify;
        head.reserve(headBytes);
    }
    if (classifier) {
        int want;
        {
            std::lock_guard lock(mutex);
            want = headBytes;
        }
        char c[4096];
        while (head.size() < want) {
            pollfd p[2] = {{client, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0)
                continue;
            if (p[1].revents) {
                ::close(client);
                return;
            }
            // Asks for no more than the head still lacks: with 10 wanted and 4 read, at most 6.
            // Later bytes stay in the socket for the main loop.
            const ssize_t n = ::recv(client, c, std::min<size_t>(sizeof c, size_t(want - head.size())), 0);
            if (n <= 0)
                break;
            head.append(c, n);
        }
    }
    Faults f;
    {
        std::lock_guard lock(mutex);
        // The classifier runs with the mutex held, so it must not call back into this proxy's
        // setters or connections(), which take the same lock. A class without an entry keeps the
        // default faults and is relayed unchanged.
        const int cls = classifier ? classifier(head) : 0;
        if (faults.count(cls))
            f = faults[cls];
    }
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(serverPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(server);
        ::close(client);
        return;
    }
    std::int64_t up = 0;
    std::int64_t down = 0;
    QByteArray tail; // held-back end of the server's stream
    bool clientOpen = true;
    bool serverOpen = true;
    std::vector<char> buf(65536);
    // Client bytes go up through one path, the head first.
    const auto sendUp = [&](const char *data, std::int64_t n) {
        // With silenceUpAfter 100, 90 bytes already up and 30 new ones, 10 are passed on and 20
        // are swallowed; after that nothing passes.
        std::int64_t pass = n;
        if (f.silenceUpAfter >= 0)
            pass = std::clamp<std::int64_t>(f.silenceUpAfter - up, 0, n);
        if (f.dropAfterUp >= 0)
            pass = std::min<std::int64_t>(pass, std::max<std::int64_t>(f.dropAfterUp - up, 0));
        if (pass > 0)
            sendAll(server, data, size_t(pass));
        // Swallowed bytes count as well, so a drop limit beyond the silence limit is still
        // reached.
        up += n;
        return !(f.dropAfterUp >= 0 && up >= f.dropAfterUp);
    };
    // The head alone can reach the drop limit; then the loop is skipped and both sockets are
    // closed below.
    if (!head.isEmpty() && !sendUp(head.constData(), head.size()))
        clientOpen = serverOpen = false;
    while (clientOpen || serverOpen) {
        // poll ignores an entry whose descriptor is -1, so a direction that has ended is no longer
        // watched while the other goes on.
        pollfd p[3] = {
            {clientOpen ? client : -1, POLLIN, 0}, {serverOpen ? server : -1, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        // A held-back tail is only the end of the stream if the server's end
        // follows at once; when the server pauses instead (it waits for the
        // client), the tail goes on unchanged.
        const int r = ::poll(p, 3, tail.isEmpty() ? -1 : 200);
        if (r < 0)
            continue;
        // A timeout can only occur with a tail held back, since the wait is endless otherwise.
        if (r == 0) {
            sendAll(client, tail.constData(), size_t(tail.size()));
            tail.clear();
            continue;
        }
        if (p[2].revents)
            break;
        if (p[0].revents) {
            const ssize_t n = ::recv(client, buf.data(), buf.size(), 0);
            if (n <= 0) {
                clientOpen = false;
                // A silenced direction carries nothing more, not even the end.
                if (f.silenceUpAfter < 0 || up < f.silenceUpAfter)
                    ::shutdown(server, SHUT_WR);
            } else if (!sendUp(buf.data(), n)) {
                break;
            }
        }
        if (p[1].revents) {
            const ssize_t n = ::recv(server, buf.data(), buf.size(), 0);
            if (n <= 0) {
                serverOpen = false;
                if (!tail.isEmpty()) {
                    // Only the lowest bit of the first held byte changes, so 0x41 becomes 0x40 and
                    // the length stays the same. With a corruptTail of 4 and 10 bytes sent without
                    // a pause, that is the seventh byte.
                    tail[0] = char(tail[0] ^ 0x01);
                    sendAll(client, tail.constData(), size_t(tail.size()));
                }
                // Reaching the limit exactly is enough to withhold the end: after 100 bytes with
                // silenceDownAfter 100, the client is left waiting.
                if (f.silenceDownAfter < 0 || down < f.silenceDownAfter)
                    ::shutdown(client, SHUT_WR);
            } else if (f.corruptTail > 0) {
                tail.append(buf.data(), n);
                if (tail.size() > f.corruptTail) {
                    // With a corruptTail of 32, a full tail and 100 new bytes make 132; the oldest
                    // 100 go out and the last 32 stay.
                    const qsizetype out = tail.size() - f.corruptTail;
                    sendAll(client, tail.constData(), size_t(out));
                    tail.remove(0, out);
                }
            } else {
                std::int64_t pass = n;
                if (f.silenceDownAfter >= 0)
                    pass = std::clamp<std::int64_t>(f.silenceDownAfter - down, 0, n);
                if (pass > 0)
                    sendAll(client, buf.data(), size_t(pass));
                down += n;
            }
        }
    }
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
    ::close(client);
    ::close(server);
}

FaultProxy::FaultProxy(std::uint16_t serverPort) : d(std::make_unique<Impl>())
{
    d->serverPort = serverPort;
    d->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port in the address is 0, so the system picks a free one and getsockname reads it back.
    // A failed set-up ends the test program.
    if (::bind(d->listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(d->listener, 16) != 0
        || ::getsockname(d->listener, reinterpret_cast<sockaddr *>(&a), &len) != 0
        || ::pipe2(d->stopPipe, O_CLOEXEC) != 0)
        std::abort();
    d->port = ntohs(a.sin_port);
    // Started last, because the thread uses the fields set above at once.
    d->acceptThread = std::thread([this] { d->acceptLoop(); });
}

FaultProxy::~FaultProxy()
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(d->stopPipe[1], &c, 1);
    // The accept thread is joined first, so that no relay is added while the list is walked. The
    // descriptors are closed only after all joins, as the threads still poll them.
    d->acceptThread.join();
    for (auto &t : d->relays)
        t.join();
    ::close(d->listener);
    ::close(d->stopPipe[0]);
    ::close(d->stopPipe[1]);
}

std::uint16_t FaultProxy::port() const { return d->port; }

void FaultProxy::setClassifier(int headBytes, std::function<int(const QByteArray &)> classify)
{
    std::lock_guard lock(d->mutex);
    d->headBytes = headBytes;
    d->classify = std::move(classify);
}

void FaultProxy::setFaults(int connectionClass, const Faults &faults)
{
    // A relay still waiting for its head picks up this change too, since it copies its faults
    // after classifying.
    std::lock_guard lock(d->mutex);
    d->faults[connectionClass] = faults;
}

int FaultProxy::connections() const
{
    std::lock_guard lock(d->mutex);
    // Counted on accepting, so connections for which the server could not be reached are included.
    return d->count;
}

} // namespace hs::test
