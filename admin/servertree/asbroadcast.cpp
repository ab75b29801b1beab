/*
 * Finds archive servers by sending a request datagram and collecting the replies on a thread.
 * mhStart sets up the socket, sends, and hands the socket to Run::receive, which checks each reply
 * through parseReply, queues the server and posts a message; the window side then calls mbPop.
 * Both sides share the Run, whose lock guards the queue, the target and the finished flag. mhStop
 * asks the thread to end but waits only a limited time, because a name look-up can block it.
 */
#include "admin/servertree/asbroadcast.h"

#include "shared/adminbase/wndmsg.h"

#include "platform/hresult_codes.h"
#include "platform/text.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QtEndian>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

constexpr HRESULT kSocketSetupFailed = HRESULT(0x80040415u);
constexpr HRESULT kSendFailed = HRESULT(0x8004041Cu);
// The name field fills the bytes between these offsets: 402 bytes, or 201 UTF-16 units. The
// version takes bytes 0 to 3 and the port bytes 4 and 5.
constexpr int kNameOffset = 6;
constexpr int kExtraOffset = 408;

} // namespace

ASItem::ASItem() : connection(new FVManager) {}

ASItem::ASItem(const QString &serverName, std::int32_t serverPort)
    : name(serverName)
    , port(serverPort)
    , connection(new FVManager)
{}

ASItem::ASItem(const QString &fromAddress, std::int32_t serverPort, const QString &serverName,
               std::uint32_t versionWord, std::int32_t discoveredMark, std::uint32_t extraWord)
    : address(fromAddress)
    , name(serverName)
    , port(serverPort)
    , version(versionWord)
    , discovered(discoveredMark)
    , extra(extraWord)
    , connection(new FVManager)
{}

namespace hs::discovery {

QByteArray buildRequest(const QByteArray &identifier)
{
    QByteArray request(kRequestSize, '\0');
    qToLittleEndian<quint32>(kRequestMagic, request.data());
    std::copy_n(identifier.constData(), qMin<qsizetype>(identifier.size(), 16), request.data() + 4);
    return request;
}

QString reverseLookup(const QString &address)
{
    const QHostInfo info = QHostInfo::fromName(address);
    const QString name = info.error() == QHostInfo::NoError ? info.hostName() : QString();
    // When no name exists QHostInfo gives the address back as the host name; returning nothing
    // instead lets parseReply choose the fallback.
    return name == address ? QString() : name;
}

std::optional<ASItem> parseReply(const QByteArray &datagram, const QString &senderAddress,
                                 QString (*lookupName)(const QString &))
{
    if (datagram.size() != kReplySize)
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const uchar *>(datagram.constData());
    const quint32 version = qFromLittleEndian<quint32>(bytes);
    const quint16 port = qFromLittleEndian<quint16>(bytes + 4);
    const quint32 extra = qFromLittleEndian<quint32>(bytes + kExtraOffset);
    // The name field ends at its zero code unit, and at the latest where the
    // extra word begins.
    QString name;
    // Reads at offsets 6, 8 and so on up to 406, so the last unit ends just before the extra word
    // even when no zero is found.
    for (int at = kNameOffset; at + 1 < kExtraOffset; at += 2) {
        const char16_t unit = qFromLittleEndian<quint16>(bytes + at);
        if (unit == 0)
            break;
        name.append(QChar(unit));
    }
    if (name.isEmpty()) {
        name = lookupName ? lookupName(senderAddress) : QString();
        if (name.isEmpty())
            name = senderAddress;
    }
    // A version word of 0x07FFFFFF is dropped, 0x08000000 passes.
    if (name.isEmpty() || version < kMinVersion)
        return std::nullopt;
    return ASItem(senderAddress, port, name, version, 1, extra);
}

} // namespace hs::discovery

struct ASBroadcast::Run
{
    std::mutex lock;
    std::condition_variable ended;
    bool finished = false;
    std::atomic<bool> stop {false};
    std::deque<ASItem> queue;
    QObject *target = nullptr; // cleared under the lock before the window may go
    std::uint32_t itemMessage = 0;
    std::uint32_t doneMessage = 0;
    int listenMs = 0;
    int fd = -1; // owned by the receiver once it runs
    std::thread thread;

    // The caller holds the lock; post cannot take it itself, since std::mutex is not recursive. A
    // message number of 0 turns the message off.
    void post(std::uint32_t message, std::uintptr_t wParam)
    {
        // Under the lock: the window clears the target before it goes away.
        if (target && message)
            QCoreApplication::postEvent(target, new WndMsgEvent(message, wParam, 0));
    }
    bool push(const ASItem &item)
    {
        // The item is queued before its message is posted, so the message finds it there. An
        // exception turns into false, on which the receiver ends its run.
        try {
            std::lock_guard<std::mutex> guard(lock);
            queue.push_back(item);
            post(itemMessage, 0);
            return true;
        } catch (...) {
            return false;
        }
    }
    void receive();
};

void ASBroadcast::Run::receive()
{
    using Clock = std::chrono::steady_clock;
    // Replies are read for the listen time and no longer, however many
    // datagrams arrive meanwhile.
    const auto deadline = Clock::now() + std::chrono::milliseconds(listenMs);
    // Sent with the done message: the listen time in ms after a full run, 5000 for five seconds,
    // and 0 after a stop or an exception.
    std::uintptr_t waited = 0;
    bool stopped = false;
    try {
        QByteArray buffer(hs::discovery::kReplySize + 1, '\0');
        while (Clock::now() < deadline) {
            if (stop.load()) {
                stopped = true;
                break;
            }
            sockaddr_in from {};
            socklen_t fromSize = sizeof from;
            buffer.fill('\0');
            // One byte more than a reply, so a longer datagram shows its excess.
            const ssize_t got =
                ::recvfrom(fd, buffer.data(), size_t(buffer.size()), 0, reinterpret_cast<sockaddr *>(&from), &fromSize);
            // The socket does not block, so an empty one returns at once; the pause keeps the loop
            // from spinning, and a stop is noticed after about 100 ms at the latest while nothing
            // arrives.
            if (got < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(hs::discovery::kPollMs));
                continue;
            }
            // A longer datagram is cut to 517 bytes by the buffer, so it fails this test just as a
            // short one does.
            if (got != hs::discovery::kReplySize)
                continue;
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            const auto item =
                hs::discovery::parseReply(buffer.left(got), QString::fromLatin1(text), &hs::discovery::reverseLookup);
            if (item && !push(*item)) {
                stopped = true;
                break;
            }
        }
        waited = stopped ? 0 : std::uintptr_t(listenMs);
    } catch (...) {
        waited = 0;
    }
    ::close(fd);
    fd = -1;
    // Message and flag are set under one lock, so mhStop sees finished only after the done message
    // was posted. An exception above leads here too.
    std::lock_guard<std::mutex> guard(lock);
    post(doneMessage, waited);
    finished = true;
    ended.notify_all();
}

ASBroadcast::ASBroadcast() : m_destinations {QStringLiteral("255.255.255.255")} {}

ASBroadcast::~ASBroadcast()
{
    mhStop();
    if (m_run) {
        std::lock_guard<std::mutex> guard(m_run->lock);
        m_run->target = nullptr;
        m_run->queue.clear();
    }
}

HRESULT ASBroadcast::mhStart(QObject *target, std::uint16_t port, const QByteArray &identifier, int seconds,
                             std::uint32_t itemMessage, std::uint32_t doneMessage)
{
    // A stop that times out fails this start, but it has also let go of the old run, so a later
    // start can go ahead.
    if (m_run) {
        const HRESULT hr = mhStop();
        if (FAILED(hr))
            return hr;
    }
    auto run = std::make_shared<Run>();
    run->target = target;
    run->itemMessage = itemMessage;
    run->doneMessage = doneMessage;
    run->listenMs = m_listenOverride > 0 ? m_listenOverride : seconds * 1000;

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // The system refuses a send to a broadcast address without SO_BROADCAST, and receive relies on
    // O_NONBLOCK to keep checking its deadline and the stop flag.
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0
        || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        if (fd >= 0)
            ::close(fd);
        return kSocketSetupFailed;
    }
    const QByteArray request = hs::discovery::buildRequest(identifier);
    const auto sendTo = [&](const QString &address) {
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        if (::inet_pton(AF_INET, address.toLatin1().constData(), &to.sin_addr) != 1)
            return false;
        return ::sendto(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr *>(&to), sizeof to)
            == request.size();
    };
    bool sent = false;
    // sendTo stands before the || so that it is called for every address; the other way round the
    // first success would end the sending.
    for (const QString &address : std::as_const(m_destinations))
        sent = sendTo(address) || sent;
    if (!sent)
        sent = sendTo(QStringLiteral("127.0.0.1"));
    if (!sent) {
        ::close(fd);
        return kSendFailed;
    }
    run->fd = fd;
    try {
        // The lambda keeps its own share of the run, so the receiver can outlive m_run when a stop
        // times out.
        run->thread = std::thread([run] { run->receive(); });
    } catch (const std::system_error &e) {
        ::close(fd);
        return HRESULT_FROM_WIN32(DWORD(e.code().value()));
    }
    m_run = std::move(run);
    return S_OK;
}

HRESULT ASBroadcast::mhStop()
{
    if (!m_run)
        return S_OK;
    m_run->stop = true;
    std::unique_lock<std::mutex> guard(m_run->lock);
    const bool ended = m_run->ended.wait_for(guard, std::chrono::milliseconds(hs::discovery::kStopWaitMs),
                                             [this] { return m_run->finished; });
    if (!ended) {
        // Still inside a name look-up: the receiver holds its own share of
        // the run and ends on its own; it posts nothing any more.
        m_run->target = nullptr;
        // Unlocking comes before the reset, which may free the mutex, and so does the detach,
        // because destroying a joinable std::thread ends the program.
        guard.unlock();
        m_run->thread.detach();
        m_run.reset();
        return E_FAIL;
    }
    guard.unlock();
    if (m_run->thread.joinable())
        m_run->thread.join();
    // Servers found but not taken yet stay in the queue of the finished
    // run until the next start.
    return S_OK;
}

bool ASBroadcast::mbPush(const ASItem &item) { return m_run && m_run->push(item); }

bool ASBroadcast::mbPop(ASItem &item)
{
    if (!m_run)
        return false;
    std::lock_guard<std::mutex> guard(m_run->lock);
    if (m_run->queue.empty())
        return false;
    // With A and then B waiting, B comes out first and A on the next call.
    item = m_run->queue.back();
    m_run->queue.pop_back();
    return true;
}
