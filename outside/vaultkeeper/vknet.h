#pragma once
// The archive server's two small listeners besides its TCP port:
//   - LocalListener: a Unix-domain stream socket whose peers are identified
//     by the kernel (SO_PEERCRED), never by a name they send; it carries the
//     client-object channel without encryption and is the only way to log
//     in as the local OS user;
//   - DiscoveryResponder: answers discovery datagrams on a UDP port with one
//     516-byte reply carrying the server's TCP port and name.
// Both wait with poll on their socket and a stop pipe, so stop() wakes them
// at once.

#include <QString>

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace vk {

// The local socket path of the server listening on a TCP port:
// "$XDG_RUNTIME_DIR/helmstead/vaultkeeper-<port>.sock" (the temp folder when
// XDG_RUNTIME_DIR is not set).
QString localSocketPath(std::uint16_t port);

// Why the folder of a local socket cannot be trusted, empty when it can: it
// must be a folder (not a link) owned by this process's account with mode
// 0700, and every folder above it owned by this account or by root and, when
// others may write it, sticky (as the temp folder is), so no other account
// can listen there or move the folder away. Both ends check it before they
// use the socket.
QString untrustedSocketFolder(const QString &folder);

// The user id of the process on the other end of a connected local socket;
// false when the kernel does not tell.
bool localPeerUid(int fd, uid_t &uid);

// The account name of a user id ("" when unknown).
QString accountName(uid_t uid);

class LocalListener
{
public:
    using ServeFn = std::function<void(int fd, uid_t uid, const QString &account)>;

    explicit LocalListener(ServeFn serve);
    ~LocalListener();
    LocalListener(const LocalListener &) = delete;
    LocalListener &operator=(const LocalListener &) = delete;

    // The caps of the TCP listener, applied to local clients: at most
    // `maxConnections` at once and `maxPerUser` of one OS account (0: no
    // cap). A client beyond a cap gets the busy status word and is closed.
    void setLimits(int maxConnections, int maxPerUser);
    // Binds the socket (replacing a stale one) and starts accepting.
    bool start(const QString &path, QString *error);
    // Stops accepting, shuts every open connection down and joins.
    void stop();

private:
    void acceptLoop();

    ServeFn m_serve;
    QString m_path;
    int m_fd = -1;
    int m_stopPipe[2] = {-1, -1};
    std::thread m_thread;
    std::mutex m_mutex;
    std::set<int> m_open;
    std::map<uid_t, int> m_perUser;
    int m_maxConnections = 0;
    int m_maxPerUser = 0;
    struct Worker
    {
        std::thread thread;
        std::atomic<bool> done {false};
    };
    std::list<Worker> m_workers;
};

// The 516-byte reply to a discovery request (512 bytes, first word
// 0x22020002); empty for anything else.
QByteArray discoveryReply(const QByteArray &request, std::uint16_t port, const QString &serverName);

class DiscoveryResponder
{
public:
    DiscoveryResponder() = default;
    ~DiscoveryResponder();
    DiscoveryResponder(const DiscoveryResponder &) = delete;
    DiscoveryResponder &operator=(const DiscoveryResponder &) = delete;

    // Binds host:udpPort ("" or "0.0.0.0" for every interface, so broadcasts
    // arrive) and answers with tcpPort and name.
    bool start(const QString &host, std::uint16_t udpPort, std::uint16_t tcpPort, const QString &name, QString *error);
    void stop();
    std::uint16_t boundPort() const { return m_boundPort; }

private:
    void loop();

    int m_fd = -1;
    int m_stopPipe[2] = {-1, -1};
    std::uint16_t m_tcpPort = 0;
    std::uint16_t m_boundPort = 0;
    QString m_name;
    std::thread m_thread;
};

} // namespace vk
