#include "outside/vaultkeeper/vkdaemon.h"

#include "outside/vaultkeeper/asserver.h"
#include "outside/vaultkeeper/refusalthrottle.h"
#include "outside/vaultkeeper/vkchannel.h"
#include "outside/vaultkeeper/vkfiles.h"
#include "outside/vaultkeeper/vkindex.h"
#include "outside/vaultkeeper/vkldap.h"
#include "outside/vaultkeeper/vknet.h"
#include "outside/vaultkeeper/vkstate.h"
#include "outside/vaultkeeper/vktasks.h"
#include "outside/vaultkeeper/vkwork.h"
#include "platform/errno_map.h"
#include "platform/hresult_codes.h"
#include "platform/hresult_names.h"
#include "platform/systime.h"
#include "shared/infra/asheader.h"
#include "shared/infra/cryptsocket.h"
#include "shared/infra/errlog.h"
#include "shared/infra/settings.h"
#include "shared/infra/winsocket.h"

#include <QDir>
#include <QHostInfo>
#include <QLockFile>
#include <QStandardPaths>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

namespace vk {

QString defaultDataDir()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/helmstead/vaultkeeper");
}

std::uint16_t configuredPort()
{
    Registry key;
    DWORD port = 0;
    if (key.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey() + QStringLiteral("\\ArchiveServer"), KEY_READ, false)
        && key.mbGetDword(QStringLiteral("ServerPort"), port) && port > 0 && port < 65536)
        return std::uint16_t(port);
    return 3030;
}

void configuredLimits(DaemonConfig &config)
{
    Registry key;
    if (!key.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey() + QStringLiteral("\\ArchiveServer"), KEY_READ, false))
        return;
    // Every setting is bounded alike: a value beyond kMost keeps the
    // default, and the log says so.
    constexpr DWORD kMost = 1000000;
    const auto refuse = [&](const char *name, DWORD v, std::int64_t kept) {
        config.refusedSettings << QStringLiteral("The machine setting ArchiveServer\\%1 = %2 is beyond %3 and was "
                                                 "not taken; the server keeps %4.")
                                      .arg(QLatin1String(name))
                                      .arg(v)
                                      .arg(kMost)
                                      .arg(kept);
    };
    const auto read = [&](const char *name, int &into) {
        DWORD v = 0;
        if (!key.mbGetDword(QString::fromLatin1(name), v) || v == 0)
            return;
        if (v <= kMost)
            into = int(v);
        else
            refuse(name, v, into);
    };
    read("MaxConnections", config.maxConnections);
    read("MaxConnectionsPerAddress", config.maxConnectionsPerAddress);
    read("RequestTimeout", config.requestSecs);
    read("IdleTimeout", config.idleSecs);
    read("HeaderTimeout", config.headerSecs);
    read("MaxConnectionsWithoutLoginPerAddress", config.maxPendingPerAddress);
    read("MaxSessionsPerLogin", config.maxSessionsPerLogin);
    read("MaxTransfersPerLogin", config.maxTransfersPerLogin);
    read("LoginIdleTimeout", config.loginIdleSecs);
    DWORD rate = 0;
    if (key.mbGetDword(QStringLiteral("MinimumRate"), rate) && rate > 0) {
        if (rate <= kMost)
            config.minRate = std::int64_t(rate);
        else
            refuse("MinimumRate", rate, config.minRate);
    }
    const auto readReserve = [&](const char *name, int &into) {
        DWORD v = 0;
        if (!key.mbGetDword(QString::fromLatin1(name), v))
            return;
        if (v <= kMost)
            into = int(v);
        else
            refuse(name, v, into);
    };
    readReserve("ReservedForLogins", config.reservedForLogins);
    readReserve("ReservedForAdministrators", config.reservedForAdmins);
}

struct Daemon::Impl
{
    DaemonConfig config;
    ServerState state;
    std::unique_ptr<WorkManager> work;
    std::unique_ptr<DiskFileStore> files;
    std::unique_ptr<TaskRunner> tasks;
    IndexCatalogs indexes;
    std::unique_ptr<ASServer> server;
    std::unique_ptr<LocalListener> local;
    std::unique_ptr<DiscoveryResponder> discovery;
    std::unique_ptr<QLockFile> lock;
    std::unique_ptr<Services> services;
    std::unique_ptr<RequestBudget> requestBudget;
    ErrLog log;
    QString socketPath;
    std::mutex logMutex;

    void logRequest(const QString &peer, std::int32_t op, const QString &vault, HRESULT hr, const QString &text)
    {
        QString name = goOperationName(op);
        if (name.isEmpty())
            name = QStringLiteral("op %1").arg(op);
        if (config.logRequests) {
            const QByteArray line = QStringLiteral("vaultkeeperd: %1 %2 vault=\"%3\" -> 0x%4\n")
                                        .arg(peer, name, vault)
                                        .arg(std::uint32_t(hr), 8, 16, QLatin1Char('0'))
                                        .toUtf8();
            std::lock_guard l(logMutex);
            std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
            std::fflush(stderr);
        }
        if (FAILED(hr)) {
            hs::vlg::RecordHeader h;
            GetLocalTime(&h.time);
            h.status = hr;
            h.kind = hs::vlg::kKindError;
            log.mbWriteEntry(h, name, text.isEmpty() ? QStringLiteral("%1 failed.").arg(name) : text);
        }
    }

    // File requests refused over TCP: one entry per peer and interval, the
    // rest summed up in a line, so refused peers cannot fill the logs.
    RefusalThrottle refusals;

    void logRefusal(const QString &peer, std::int32_t op, const QString &vault, HRESULT hr,
                    const QString &text = QString())
    {
        QString summary;
        const bool full = refusals.admit(peer, &summary);
        noteRefusals(summary);
        if (full)
            logRequest(peer, op, vault, hr, text);
    }

    void noteRefusals(const QString &summary)
    {
        if (summary.isEmpty())
            return;
        if (config.logRequests) {
            const QByteArray line = (QStringLiteral("vaultkeeperd: ") + summary + QLatin1Char('\n')).toUtf8();
            std::lock_guard l(logMutex);
            std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
            std::fflush(stderr);
        }
        note(summary);
    }

    void note(const QString &text)
    {
        hs::vlg::RecordHeader h;
        GetLocalTime(&h.time);
        h.status = S_OK;
        h.kind = hs::vlg::kKindInformation;
        log.mbWriteEntry(h, QStringLiteral("vaultkeeperd"), text);
    }
};

Daemon::Daemon() : d(std::make_unique<Impl>()) {}

Daemon::~Daemon() { stop(); }

bool Daemon::start(const DaemonConfig &config, QString *error)
{
    // Buffers from 128 KiB up (a transfer's, a large request's or header's)
    // are mapped each of their own and go back to the system when freed.
    // Left to itself the allocator raises that threshold to the largest
    // mapped buffer freed so far (up to 32 MiB), and its trim threshold to
    // twice that: after a burst of transfers each thread's arena then keeps
    // megabytes at its top, which malloc_trim does not reach (it trims the
    // top of the main arena only), and the server stays far above its size
    // at the start. A fixed threshold keeps both where they start.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    d->config = config;
    const QString dir = config.dataDir.isEmpty() ? defaultDataDir() : config.dataDir;
    d->config.dataDir = dir;
    if (!QDir().mkpath(dir)) {
        if (error)
            *error = QStringLiteral("Cannot create the data folder %1.").arg(dir);
        return false;
    }
    d->lock = std::make_unique<QLockFile>(QDir(dir).filePath(QStringLiteral("vaultkeeperd.lock")));
    d->lock->setStaleLockTime(0);
    if (!d->lock->tryLock(100)) {
        if (error)
            *error = QStringLiteral("Another server uses the data folder %1.").arg(dir);
        return false;
    }
    if (!d->state.load(dir, error))
        return false;
    if (!config.serverName.isEmpty() && config.serverName != d->state.serverName())
        d->state.setServerName(config.serverName);
    d->log.mvSetLogPath(QDir(dir).filePath(QStringLiteral("vaultkeeperd.vlg")));
    d->log.setQuiet(true);
    // New vaults' "Admin" gets the server's default password: never an
    // empty one unless the operator set it so.
    bool madeAdminPassword = false;
    if (FAILED(d->state.ensureDefaultAdminPassword(&madeAdminPassword))) {
        if (error)
            *error = QStringLiteral("Cannot store a default 'admin' password in %1.").arg(dir);
        return false;
    }
    if (madeAdminPassword)
        d->note(QStringLiteral("A default 'admin' password for new vaults was made; \"vaultkeeperd --data %1 "
                               "--show-default-admin-password\" prints it.")
                    .arg(dir));

    d->work = std::make_unique<WorkManager>(d->state);
    d->files = std::make_unique<DiskFileStore>(d->state, dir);
    d->files->removeStaleUploads();
    if (!d->indexes.load(dir, error))
        return false;
    Impl *impl = d.get();
    const uid_t self = ::geteuid();
    d->services.reset(new Services {
        d->state, *d->work, *d->files, d->log.logPath(),
        [impl](const Session &s, std::int32_t op, const QString &vault, HRESULT hr, const QString &text) {
            const QString peer = s.local ? QStringLiteral("local:") + s.osUser : s.peerAddress;
            const bool withoutLogin = !s.serverLoggedIn && !s.vaultLoggedIn;
            // A channel without a login that is refused again and again
            // grows the logs by the throttle's bounded amount.
            if (FAILED(hr) && withoutLogin)
                impl->logRefusal(peer, op, vault, hr, text);
            else
                impl->logRequest(peer, op, vault, hr, text);
            // A request before a login other than the login itself,
            // answered (the login-state query, for one) or refused, is no
            // progress towards one; nor is a login that was refused.
            if (withoutLogin && (FAILED(hr) || (op != kOpLogin && op != kOpLoginByName && op != kOpLoginWindows)))
                ASServer::markCurrentRequestBeforeLogin();
        },
        [impl, self](uid_t uid, const QString &account) {
            return uid == self || uid == 0 || impl->state.isServerAdminAccount(account);
        },
        nullptr, config.idleSecs, config.requestSecs, [impl](const QString &text) { impl->note(text); }});
    d->services->indexes = &d->indexes;
    d->services->loginIdleSecs = config.loginIdleSecs;
    d->requestBudget =
        std::make_unique<RequestBudget>(config.requestBytes, config.requestBytesPerLogin, config.requestBytesReserved);
    d->services->requestBudget = d->requestBudget.get();
    d->services->requestRate = MinimumRate {config.minRate, config.rateGraceMs, config.rateWindowMs};
    // A channel that logged in leaves the share of connections without one
    // and counts as a session of its login.
    d->services->loggedIn = [](const Session &s, QString *why) {
        return ASServer::markCurrentLoggedIn(loginKey(s), s.serverLoggedIn, why);
    };
    // While it works on a request before a login, the connection is not
    // one that keeps the server waiting.
    d->services->working = [](bool working) { ASServer::markCurrentWorking(working); };
    // A login ends what the requests before it marked: the program asks
    // the login state first, and its login must not rank with a flood of
    // such requests while the server checks it. A refused login marks the
    // connection again.
    d->services->loginArrived = [] { ASServer::markCurrentLoginArrived(); };
    // A vault database names this server by its name or address and its port.
    d->services->isThisServer = [impl](const QString &name, long port) {
        if (!impl->server || port != long(impl->server->port()))
            return false;
        for (const QString &own : {impl->state.serverName(), impl->config.host, QStringLiteral("localhost"),
                                   QStringLiteral("127.0.0.1"), QHostInfo::localHostName()})
            if (name.compare(own, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    d->tasks =
        std::make_unique<TaskRunner>(d->state, *d->files, dir, [impl](const QString &text) { impl->note(text); });
    d->services->runTask = [impl](const QString &vault, std::int64_t id, QString *error) {
        return impl->tasks->run(vault, id, error);
    };
    if (config.runSchedules)
        d->tasks->startSchedules();
    // A vault added to the running server (or given its database login
    // later) is served at once.
    d->services->vaultChanged = [impl](const QString &vault) { impl->tasks->vaultChanged(vault); };
    d->files->setRequestLog([impl](const CHeader &h, HRESULT hr, const QString &why) {
        QString peer = ASServer::currentPeer();
        if (peer.isEmpty())
            peer = QStringLiteral("tcp");
        if (FAILED(hr))
            impl->logRefusal(peer, h.operation(), h.vaultName(), hr, why);
        else
            impl->logRequest(peer, h.operation(), h.vaultName(), hr, QString());
    });
    // A transfer that ran needed a login's ticket: its failure, a cut for
    // the rate above all, is logged in full each time with its reason.
    d->files->setTransferLog([impl](const CHeader &h, HRESULT hr, const QString &why) {
        QString peer = ASServer::currentPeer();
        if (peer.isEmpty())
            peer = QStringLiteral("tcp");
        impl->logRequest(peer, h.operation(), h.vaultName(), hr, why);
    });
    d->files->setOtherRequestHandler([impl](const CHeader &h, CWinSocket &control) {
        Session session;
        session.peerAddress = control.peerAddressText();
        if (h.operation() != kOpOpen) {
            impl->logRefusal(session.peerAddress, h.operation(), h.vaultName(), E_NOTIMPL);
            std::uint8_t word[4];
            const std::uint32_t v = std::uint32_t(E_NOTIMPL);
            for (int i = 0; i < 4; ++i)
                word[i] = std::uint8_t(v >> (8 * i));
            try {
                control.miWrite(word, 4, SocketTimeouts::instance().transferSecs);
            } catch (const CWinSocketException &) {}
            return;
        }
        try {
            CryptSocket secure(control);
            // The key exchange is bounded like a request.
            secure.mvSetDeadlineMs(std::int64_t(impl->config.requestSecs) * 1000);
            secure.mvInitServer();
            // Past its key exchange the server waits on the client's login;
            // that is no progress yet (a flood runs the exchange as cheaply).
            ASServer::markCurrentProgress();
            serveChannel(*impl->services, session, secure);
        } catch (const CWinSocketException &) {
            // The client went away or broke the protocol: the connection ends.
        }
    });

    // Our own key pair, kept in the data folder so clients that pinned it
    // know this server again after a restart. A key file that another
    // account owns or may read is refused, as the program refuses its own
    // key file so. A new key is logged: clients that pinned an earlier key
    // refuse this one, and run-as passwords sealed for it no longer open.
    const QString keyFile = QDir(dir).filePath(QStringLiteral("server-key.pem"));
    QString keyError;
    bool newKey = false;
    if (!CryptContext::instance().mbLoadOrCreateServerKey(keyFile, &keyError, &newKey)) {
        if (error)
            *error = QStringLiteral("Cannot load or create the server key in %1: %2").arg(dir, keyError);
        return false;
    }
    if (newKey)
        d->note(QStringLiteral("A new server key was made in %1, as there was none. Clients that met this server "
                               "with an earlier key refuse it until the server is added to them again, and tasks "
                               "whose run-as password was protected for an earlier key need their password entered "
                               "again.")
                    .arg(keyFile));
    d->server = std::make_unique<ASServer>(*d->files);
    ASServer::Limits limits;
    limits.maxConnections = config.maxConnections;
    limits.maxConnectionsPerAddress = config.maxConnectionsPerAddress;
    limits.requestSecs = config.requestSecs;
    limits.headerSecs = config.headerSecs;
    limits.reservedForLogins = config.reservedForLogins;
    limits.maxPendingPerAddress = config.maxPendingPerAddress;
    limits.maxSessionsPerLogin = config.maxSessionsPerLogin;
    limits.reservedForAdmins = config.reservedForAdmins;
    limits.maxTransfersPerLogin = config.maxTransfersPerLogin;
    limits.transferBytes = config.transferBytes;
    limits.transferBytesReserved = config.transferBytesReserved;
    limits.minTransferRate = config.minRate;
    limits.transferGraceMs = config.rateGraceMs;
    limits.transferWindowMs = config.rateWindowMs;
    d->server->setLimits(limits);
    try {
        d->server->mvInitServer(config.host, config.port);
    } catch (const CWinSocketException &e) {
        // The system's own words for what failed ("Address already in use");
        // the socket layer's full text where the failure came from no system
        // error.
        const char *system = hs::systemErrorText(e.miGetWsaError());
        if (error)
            *error = *system ? QStringLiteral("Cannot listen on %1:%2: %3.")
                                   .arg(config.host)
                                   .arg(config.port)
                                   .arg(QString::fromLocal8Bit(system))
                             : e.moGetFullText();
        d->server.reset();
        return false;
    }
    d->server->mvStart();

    if (config.socketPath != u"-") {
        d->socketPath = config.socketPath.isEmpty() ? localSocketPath(d->server->port()) : config.socketPath;
        d->local = std::make_unique<LocalListener>([impl](int fd, uid_t uid, const QString &account) {
            Session session;
            session.local = true;
            session.peerUid = uid;
            session.osUser = account;
            session.peerAddress = QStringLiteral("local");
            if (impl->services->localAdmin(uid, account)) {
                session.serverLoggedIn = true;
                session.serverUser = account;
            }
            CWinSocket socket(fd);
            try {
                // The first header arrives whole within the request time, as
                // on the TCP port, however steadily its bytes trickle in.
                CHeader h;
                socket.mvSetDeadlineMs(std::int64_t(impl->config.headerSecs) * 1000);
                h.mvReceiveHeader(socket, 0, ASServer::Limits().maxFirstHeader);
                socket.mvClearDeadline();
                if (h.operation() != kOpOpen)
                    return;
                serveChannel(*impl->services, session, socket);
            } catch (const CWinSocketException &) {}
        });
        d->local->setLimits(config.maxConnections, config.maxConnectionsPerAddress);
        if (!d->local->start(d->socketPath, error)) {
            stop();
            return false;
        }
    }
    if (config.discovery) {
        d->discovery = std::make_unique<DiscoveryResponder>();
        const QString udpHost = config.discoveryHost.isEmpty() ? config.host : config.discoveryHost;
        if (!d->discovery->start(udpHost, config.port == 0 ? 0 : config.port, d->server->port(), d->state.serverName(),
                                 error)) {
            stop();
            return false;
        }
    }
    d->note(QStringLiteral("The archive server %1 started on port %2.").arg(d->state.serverName()).arg(port()));
    for (const QString &refused : config.refusedSettings)
        d->note(refused);
    // The least rate decides which requests and transfers are cut: the log
    // says which one is in force.
    d->note(config.minRate > 0
                ? QStringLiteral("Requests and file transfers that move less than %1 bytes a second over %2 seconds "
                                 "(downloads over three such windows), after a grace of %3 seconds, are cut (the least "
                                 "rate, ArchiveServer\\MinimumRate).")
                      .arg(config.minRate)
                      .arg(config.rateWindowMs / 1000.0)
                      .arg(config.rateGraceMs / 1000.0)
                : QStringLiteral("Requests and file transfers are not cut for their rate (no least rate)."));
    // The directory of the machine settings answers the directory queries;
    // a configuration that cannot be used is logged and left off.
    DirectoryConfig directory;
    QString directoryError;
    if (readDirectoryConfig(directory, &directoryError)) {
        if (auto ldap = makeLdapDirectory(directory, &directoryError)) {
            d->state.setDirectory(std::move(ldap));
            d->note(QStringLiteral("The directory %1 answers the directory queries.").arg(directory.uri));
        }
    }
    if (!directoryError.isEmpty())
        d->note(directoryError);
    return true;
}

void Daemon::stop(const QString &cause)
{
    if (d->discovery)
        d->discovery->stop();
    if (d->local)
        d->local->stop();
    if (d->server) {
        d->server->mvStop();
        d->server.reset();
        d->noteRefusals(d->refusals.takeSummary());
        d->note(cause.isEmpty() ? QStringLiteral("The archive server stopped.")
                                : QStringLiteral("The archive server stopped: %1.").arg(cause));
    }
    if (d->work)
        d->work->stopAll();
    if (d->tasks)
        d->tasks->stop();
    if (d->lock)
        d->lock->unlock();
}

std::uint16_t Daemon::port() const { return d->server ? d->server->port() : 0; }

int Daemon::openConnections() const { return d->server ? d->server->openConnections() : 0; }

std::uint16_t Daemon::discoveryPort() const { return d->discovery ? d->discovery->boundPort() : 0; }

QString Daemon::socketPath() const { return d->socketPath; }

QString Daemon::logPath() const { return d->log.logPath(); }

QString Daemon::archiveFolder(const QString &vault) const { return d->files->archiveFolder(vault); }

ServerState &Daemon::state() { return d->state; }

WorkManager &Daemon::work() { return *d->work; }

} // namespace vk
