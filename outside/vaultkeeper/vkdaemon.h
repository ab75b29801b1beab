#pragma once
// The archive server as one object: state, work items, files, the TCP
// listener of the socket protocol (file transfer and client-object channel),
// the local Unix socket and the discovery responder. vaultkeeperd runs one;
// tests may run one in-process.

#include "platform/hresult.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace vk {

class ServerState;
class WorkManager;

struct DaemonConfig
{
    QString dataDir;
    QString host = QStringLiteral("127.0.0.1");
    std::uint16_t port = 3030; // 0 picks a free port
    // Empty: the TCP address, so a server on loopback answers only there;
    // "0.0.0.0" hears broadcasts on every interface.
    QString discoveryHost;
    bool discovery = true;
    // Empty: localSocketPath(port); "-" disables the local socket.
    QString socketPath;
    QString serverName; // empty: the stored or host name
    bool logRequests = true; // one line per request on stderr
    // Limits against clients that hold connections (see configuredLimits).
    int maxConnections = 256; // open TCP connections at once
    int maxConnectionsPerAddress = 32; // of those, from one address
    int requestSecs = 120; // one request, whole, and its reply
    int idleSecs = 600; // a channel with no request is closed
    int headerSecs = 10; // a connection's first header, whole
    // Slots that connections without a login may not take, and the
    // connections without a login one address may hold (ASServer::Limits).
    int reservedForLogins = 64;
    int maxPendingPerAddress = 8;
    // Sessions one login may hold, slots that sessions without the server's
    // administration right leave free, and the idle time of a logged-in
    // session (its client's keep-alive starts it again).
    int maxSessionsPerLogin = 16;
    int reservedForAdmins = 16;
    int loginIdleSecs = 900;
    // Bytes of requests being read after a login: all sessions together,
    // and the sessions of one account, the same name logged in to several
    // vaults being one (at least one whole largest message); of the total,
    // the room that only small requests and the server's administrators
    // may take (RequestBudget).
    std::int64_t requestBytes = std::int64_t(256) * 1024 * 1024;
    std::int64_t requestBytesPerLogin = std::int64_t(96) * 1024 * 1024;
    std::int64_t requestBytesReserved = std::int64_t(32) * 1024 * 1024;
    // The least rate of a request's bytes after a login, and of a file
    // transfer's data, after a grace, over a window (MinimumRate; the
    // machine setting of that name lowers or raises it).
    std::int64_t minRate = 16 * 1024;
    int rateGraceMs = 10000;
    int rateWindowMs = 10000;
    // Transfers one account runs at once (the same name logged in to
    // several vaults is one account), the bytes all running transfers hold,
    // and of those the room left to the server's administrators alone
    // (ASServer::Limits).
    int maxTransfersPerLogin = 8;
    std::int64_t transferBytes = std::int64_t(128) * 1024 * 1024;
    std::int64_t transferBytesReserved = std::int64_t(32) * 1024 * 1024;
    // Start the vaults' scheduled tasks at their times (every vault's task
    // worker runs from the start).
    bool runSchedules = false;
    // Machine settings configuredLimits did not take (out of their range),
    // one sentence each: the server's log names them when it starts.
    QStringList refusedSettings;
};

// Reads the limits from the machine settings of the archive server
// (ArchiveServer\MaxConnections, MaxConnectionsPerAddress, RequestTimeout,
// IdleTimeout, LoginIdleTimeout and HeaderTimeout in seconds,
// ReservedForLogins, ReservedForAdministrators,
// MaxConnectionsWithoutLoginPerAddress, MaxSessionsPerLogin,
// MaxTransfersPerLogin, and MinimumRate in bytes a second for minRate); a
// missing or zero value keeps the default (the two reserves may be 0). A
// value beyond 1000000 keeps the default too, and is named in
// config.refusedSettings for the server's log.
void configuredLimits(DaemonConfig &config);

class Daemon
{
public:
    Daemon();
    ~Daemon();
    Daemon(const Daemon &) = delete;
    Daemon &operator=(const Daemon &) = delete;

    // Loads the state and starts every listener; false with a reason.
    bool start(const DaemonConfig &config, QString *error);
    // Stops every listener; the log records the stop with its cause (a
    // signal's name, an error) when one is given.
    void stop(const QString &cause = QString());

    std::uint16_t port() const;
    // Client connections the archive-server channel holds open now.
    int openConnections() const;
    std::uint16_t discoveryPort() const;
    QString socketPath() const;
    QString logPath() const;
    // The folder that holds a vault's archives.
    QString archiveFolder(const QString &vault) const;
    ServerState &state();
    WorkManager &work();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The default data folder: "$XDG_DATA_HOME/helmstead/vaultkeeper".
QString defaultDataDir();
// The TCP port from the machine settings (ArchiveServer\ServerPort), 3030
// when unset.
std::uint16_t configuredPort();

} // namespace vk
