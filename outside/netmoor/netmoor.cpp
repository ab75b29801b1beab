/*
 * Runs a small HTTP/1.1 server on the loopback address that keeps a list of vaults, a file server
 * root and indexing users in memory. One thread polls the listening socket and a wake pipe, and
 * takes connections one at a time: read the request, record it, work out the answer, send it,
 * close. The public methods run on other threads and change the shared state under one mutex;
 * those the thread must notice while it sleeps also write to the pipe. Replies can be replaced per
 * route, the port can be closed, and answers can be held back.
 */
#include "outside/netmoor/netmoor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace netmoor {

namespace {

// Bounds what one request can make the server buffer: the first applies while the end of the
// header is still being looked for, the second to the announced body length.
constexpr qsizetype kMaxHeader = 64 * 1024;
constexpr qsizetype kMaxBody = 4 * 1024 * 1024;
// How long one connection may take to send its request.
constexpr int kReadTimeoutMs = 5000;

// send may take only part of the data, so the loop advances by what was accepted. MSG_NOSIGNAL
// turns a closed peer into an error return; otherwise SIGPIPE could end the whole process.
bool sendAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype n = bytes.size();
    while (n > 0) {
        const ssize_t w = ::send(fd, p, size_t(n), MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= w;
    }
    return true;
}

QByteArray reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

QByteArray escapeXml(const QString &text) { return text.toHtmlEscaped().toUtf8(); }

// The kind of the vault changes only the element name; both kinds carry the same fields in the
// same order.
QByteArray vaultXml(const Vault &v)
{
    const QByteArray tag = v.secondKind ? "VaultProperties2" : "VaultProperties";
    QByteArray out = "<" + tag + ">";
    out += "<Name>" + escapeXml(v.name) + "</Name>";
    out += "<DatabaseName>" + escapeXml(v.databaseName) + "</DatabaseName>";
    out += "<DatabaseServer>" + escapeXml(v.databaseServer) + "</DatabaseServer>";
    out += "<ArchiveServer>" + escapeXml(v.archiveServer) + "</ArchiveServer>";
    out += "<ArchiveServerPort>" + QByteArray::number(v.archiveServerPort) + "</ArchiveServerPort>";
    out += "<IndexingUserId>" + QByteArray::number(v.indexingUserId) + "</IndexingUserId>";
    out += "<CommandTimeOut>" + QByteArray::number(v.commandTimeOut) + "</CommandTimeOut>";
    out += "<Webhooks/>";
    out += "</" + tag + ">";
    return out;
}

// Walks the list once per kind, which keeps the given order within each kind: B (second), A
// (first), C (first) come out as A, C, B. An empty list still gives a well-formed document with an
// empty root element.
QByteArray vaultListXml(const QList<Vault> &vaults)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ArrayOfVaultProperties>";
    // Records of the first kind come before those of the second.
    for (bool second : {false, true})
        for (const Vault &v : vaults)
            if (v.secondKind == second)
                out += vaultXml(v);
    out += "</ArrayOfVaultProperties>";
    return out;
}

} // namespace

// The state behind Server. The settings, the request log and the flags are guarded by lock; the
// server thread also closes and reopens listenFd under it.
struct Server::Impl
{
    mutable std::mutex lock;
    QList<Vault> vaults;
    QString fileServerRoot = QStringLiteral("D:\\WebApiRoot");
    // Has its own entries beside the indexingUserId in the vault records, so a user can be set for
    // a name that has no record.
    std::map<QString, int> indexingUsers; // by case-folded vault name
    std::map<Route, std::pair<int, QByteArray>> scripts;
    QList<Request> requests;
    bool refusing = false;
    bool hanging = false;

    int listenFd = -1;
    // A pipe, read end first. It lets other threads interrupt a poll that has no timeout.
    int wake[2] = {-1, -1};
    quint16 port = 0;
    bool stopping = false;
    std::thread thread;

    // Port 0 lets the system choose a free port on the first call. The choice is stored, so
    // reopening after a refusal, or after stop and start, binds the same number and clients can
    // keep their address. SO_REUSEADDR lets that bind succeed while old connections are still in
    // TIME_WAIT.
    bool openListener(QString &error)
    {
        listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listenFd < 0) {
            error = QString::fromLocal8Bit(strerror(errno));
            return false;
        }
        const int one = 1;
        ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (::bind(listenFd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listenFd, 16) != 0) {
            error = QString::fromLocal8Bit(strerror(errno));
            ::close(listenFd);
            listenFd = -1;
            return false;
        }
        // Reads back the address actually bound, which is how the chosen port becomes known.
        socklen_t len = sizeof a;
        ::getsockname(listenFd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        return true;
    }

    // Wakes the server thread. The result can be ignored: if the pipe is full, a wake-up is
    // already waiting in it.
    void poke()
    {
        const char c = 1;
        [[maybe_unused]] ssize_t n = ::write(wake[1], &c, 1);
    }

    // Each round applies the flags first and then sleeps until a connection or a wake-up arrives.
    // The lock is released before poll, or the setters could never get in.
    void run()
    {
        for (;;) {
            // poll skips negative descriptors, so while the port is closed only the pipe can wake
            // the loop.
            pollfd fds[2] = {{wake[0], POLLIN, 0}, {-1, POLLIN, 0}};
            {
                std::lock_guard<std::mutex> g(lock);
                if (stopping)
                    break;
                // Refusing: the port stops listening until the flag clears.
                if (refusing && listenFd >= 0) {
                    ::close(listenFd);
                    listenFd = -1;
                } else if (!refusing && listenFd < 0) {
                    // If reopening fails, listenFd stays -1 and the next wake-up tries again.
                    QString ignored;
                    openListener(ignored);
                }
                fds[1].fd = listenFd;
            }
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                break;
            // Empties the pipe and starts over, so that changed flags take effect before another
            // connection is accepted. A client that arrived at the same moment waits in the
            // backlog.
            if (fds[0].revents & POLLIN) {
                char buf[64];
                [[maybe_unused]] ssize_t n = ::read(wake[0], buf, sizeof buf);
                continue;
            }
            if (fds[1].fd >= 0 && (fds[1].revents & POLLIN)) {
                const int client = ::accept4(fds[1].fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    // Served on this same thread, so a slow or held client delays those behind it.
                    serve(client);
                    ::close(client);
                }
            }
        }
    }

    // Reads one request; false when the connection ends or breaks the limits.
    static bool readRequest(int fd, Request &r)
    {
        QByteArray data;
        qsizetype headerEnd = -1;
        qsizetype contentLength = 0;
        char buf[8192];
        for (;;) {
            // Complete once the header, its four-byte blank-line mark and the body are in: with
            // the mark at offset 40 and a length of 5, that is 40 + 4 + 5 = 49 bytes.
            if (headerEnd >= 0 && data.size() >= headerEnd + 4 + contentLength)
                break;
            // Each wait gets the full timeout, so it limits the silence between two chunks. The
            // wake pipe is not watched here, so a stop has to wait until this read ends.
            pollfd p {fd, POLLIN, 0};
            if (::poll(&p, 1, kReadTimeoutMs) <= 0)
                return false;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return false;
            data.append(buf, n);
            // Not an HTTP request (a TLS handshake, for one): drop it at once.
            if (!std::isupper(static_cast<unsigned char>(data.at(0))))
                return false;
            if (headerEnd < 0) {
                // Searches all data so far and not just the new chunk, since the mark may be split
                // between two reads.
                headerEnd = data.indexOf("\r\n\r\n");
                if (headerEnd < 0) {
                    if (data.size() > kMaxHeader)
                        return false;
                    continue;
                }
                const QList<QByteArray> lines = data.left(headerEnd).split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                if (first.size() < 2)
                    return false;
                r.method = first[0];
                r.target = first[1];
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    QByteArray line = lines[i];
                    if (line.endsWith('\r'))
                        line.chop(1);
                    r.headerLines.append(line);
                    const qsizetype colon = line.indexOf(':');
                    // A repeated header overwrites the earlier value, and text that is no number
                    // gives 0, meaning no body.
                    if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                        contentLength = line.mid(colon + 1).trimmed().toLongLong();
                }
                // Checked before the body is waited for, so an oversized request is dropped
                // without reading it all.
                if (contentLength < 0 || contentLength > kMaxBody)
                    return false;
            }
        }
        // Bytes beyond the announced length are cut off; the connection serves only one request.
        r.body = data.mid(headerEnd + 4, contentLength);
        return true;
    }

    void serve(int fd)
    {
        Request r;
        if (!readRequest(fd, r))
            return;
        int status = 200;
        QByteArray type = "application/json";
        QByteArray body;
        {
            std::lock_guard<std::mutex> g(lock);
            // Recorded before the answer is worked out or held, so requests that get no reply are
            // listed too. Those that readRequest rejects are not.
            requests.append(r);
            answer(r, status, type, body);
        }
        // Outside the lock, because hold takes it itself and the setter that ends the waiting
        // needs it.
        if (hold(fd))
            return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonOf(status) + "\r\n";
        out += "Content-Type: " + type + "\r\n";
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        out += body;
        sendAll(fd, out);
    }

    // While hanging, waits without answering; true when the connection is to
    // be dropped unanswered.
    bool hold(int fd)
    {
        // The flags are read again after every wake-up: a stop drops the connection, and an end of
        // the hanging lets serve send the answer it already worked out.
        for (;;) {
            {
                std::lock_guard<std::mutex> g(lock);
                if (stopping)
                    return true;
                if (!hanging)
                    return false;
            }
            pollfd fds[2] = {{wake[0], POLLIN, 0}, {fd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return true;
            if (fds[0].revents & POLLIN) {
                char buf[64];
                // Taking the wake-up here does not hide it from run, which reads the flags itself
                // at the start of its next round.
                [[maybe_unused]] ssize_t n = ::read(wake[0], buf, sizeof buf);
            }
            // The client closed its end (or sent more): it has given up.
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
                return true;
        }
    }

    // Compares names without regard to case. The pointer leads into the list and holds only until
    // the list is changed, so it is used under the same lock.
    Vault *findVault(const QString &name)
    {
        for (Vault &v : vaults)
            if (v.name.compare(name, Qt::CaseInsensitive) == 0)
                return &v;
        return nullptr;
    }

    // Works out the answer under the lock.
    void answer(const Request &r, int &status, QByteArray &type, QByteArray &body)
    {
        QByteArray target = r.target;
        QByteArray query;
        // The query is cut off before percent-decoding, so an encoded question mark stays part of
        // the path.
        if (const qsizetype q = target.indexOf('?'); q >= 0) {
            query = target.mid(q + 1);
            target = target.left(q);
        }
        // Routes are matched in lower case while names are taken from raw at the same index: for
        // /API/Configuration/Vaults/MyVault, parts[3] is "myvault" and raw[3] is "MyVault". Empty
        // segments are skipped, so a trailing slash makes no difference.
        const QString path = QUrl::fromPercentEncoding(target).toLower();
        QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // The original-case segments, for names.
        const QStringList raw = QUrl::fromPercentEncoding(target).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QByteArray method = r.method.toUpper();
        Route route;
        QString name;
        if (parts.size() == 3 && parts[0] == QLatin1String("api") && parts[1] == QLatin1String("configuration")
            && parts[2] == QLatin1String("vaults")) {
            // The same path lists all vaults without a query and looks up one vault with it.
            if (method == "GET")
                route = query.isEmpty() ? Route::Vaults : Route::Vault;
            else if (method == "POST")
                route = Route::AddVault;
            else
                return notFound(status, type, body);
            if (route == Route::Vault) {
                const QByteArray prefix = "vaultname=";
                if (!query.toLower().startsWith(prefix))
                    return notFound(status, type, body);
                // Taken from the original query, as only the prefix test ignores case:
                // "vaultName=Main%20A" gives "Main A".
                name = QUrl::fromPercentEncoding(query.mid(prefix.size()));
            }
        } else if (parts.size() == 4 && parts[0] == QLatin1String("api") && parts[1] == QLatin1String("configuration")
                   && parts[2] == QLatin1String("vaults") && method == "DELETE") {
            route = Route::RemoveVault;
            name = raw[3];
        } else if (parts.size() == 3 && parts[0] == QLatin1String("api") && parts[1] == QLatin1String("configuration")
                   && parts[2] == QLatin1String("fileserverroot")) {
            if (method == "GET")
                route = Route::GetFileServerRoot;
            else if (method == "POST")
                route = Route::SetFileServerRoot;
            else
                return notFound(status, type, body);
        } else if (parts.size() == 4 && parts[0] == QLatin1String("api") && parts[2] == QLatin1String("configuration")
                   && parts[3] == QLatin1String("indexinguser")) {
            name = raw[1];
            if (method == "GET")
                route = Route::GetIndexingUser;
            else if (method == "POST")
                route = Route::SetIndexingUser;
            else
                return notFound(status, type, body);
        } else {
            return notFound(status, type, body);
        }
        // Looked up after routing, so an unknown path still gets 404. A scripted route returns
        // here and its normal action does not run: a scripted AddVault adds nothing.
        if (auto it = scripts.find(route); it != scripts.end()) {
            status = it->second.first;
            body = it->second.second;
            type = "text/plain";
            return;
        }
        switch (route) {
        case Route::Vaults:
            type = "application/xml";
            body = vaultListXml(vaults);
            return;
        case Route::Vault: {
            type = "application/xml";
            QList<Vault> one;
            // An unknown name is no error; it gives status 200 with an empty list.
            if (const Vault *v = findVault(name))
                one.append(*v);
            body = vaultListXml(one);
            return;
        }
        case Route::AddVault: {
            const QJsonObject o = QJsonDocument::fromJson(r.body).object();
            // Also true for text that is not JSON and for JSON that is no object, since both yield
            // an empty object.
            if (o.isEmpty()) {
                status = 400;
                body = "Bad vault record";
                return;
            }
            Vault v;
            v.name = o.value(QStringLiteral("Name")).toString();
            v.databaseName = o.value(QStringLiteral("DatabaseName")).toString();
            v.databaseServer = o.value(QStringLiteral("DatabaseServer")).toString();
            v.archiveServer = o.value(QStringLiteral("ArchiveServer")).toString();
            // Read as a double because the field is an unsigned 32-bit number and toInt would not
            // deliver values above 2147483647.
            v.archiveServerPort = quint32(o.value(QStringLiteral("ArchiveServerPort")).toDouble());
            v.commandTimeOut = o.value(QStringLiteral("CommandTimeOut")).toInt();
            v.indexingUserId = o.value(QStringLiteral("IndexingUserId")).toInt();
            // A known name has its whole record replaced in place, so fields absent from the
            // request become empty or 0 instead of keeping their old values.
            if (Vault *old = findVault(v.name))
                *old = v;
            else
                vaults.append(v);
            return;
        }
        case Route::RemoveVault:
            for (qsizetype i = 0; i < vaults.size(); ++i) {
                if (vaults[i].name.compare(name, Qt::CaseInsensitive) == 0) {
                    vaults.removeAt(i);
                    return;
                }
            }
            return notFound(status, type, body);
        case Route::GetFileServerRoot: {
            // A JSON string: backslashes doubled, between double quotes.
            QString text = fileServerRoot;
            // For example D:\WebApiRoot is sent as "D:\\WebApiRoot".
            text.replace(QLatin1String("\\"), QLatin1String("\\\\"));
            body = '"' + text.toUtf8() + '"';
            return;
        }
        case Route::SetFileServerRoot: {
            // The body is a bare JSON string. Wrapping it in brackets makes it an array document
            // whose first element is the path; an empty body gives an empty array, which fails the
            // string test.
            const QJsonDocument doc = QJsonDocument::fromJson("[" + r.body + "]");
            if (!doc.isArray() || !doc.array().at(0).isString()) {
                status = 400;
                body = "Bad path";
                return;
            }
            fileServerRoot = doc.array().at(0).toString();
            return;
        }
        case Route::GetIndexingUser: {
            auto it = indexingUsers.find(name.toCaseFolded());
            const Vault *v = findVault(name);
            // A user set through its own route or the map wins over the vault's record, and 0
            // means neither exists. After setting 7, adding the vault again with 3 still answers
            // 7.
            const int id = it != indexingUsers.end() ? it->second : v ? v->indexingUserId : 0;
            body = '"' + QByteArray::number(id) + '"';
            return;
        }
        case Route::SetIndexingUser: {
            bool ok = false;
            // Expects a plain number such as 7; a quoted one is refused with 400.
            const int id = r.body.trimmed().toInt(&ok);
            if (!ok) {
                status = 400;
                body = "Bad user id";
                return;
            }
            indexingUsers[name.toCaseFolded()] = id;
            // Copies the id into the record too, so that the vault list shows the same user.
            if (Vault *v = findVault(name))
                v->indexingUserId = id;
            return;
        }
        }
    }

    static void notFound(int &status, QByteArray &type, QByteArray &body)
    {
        status = 404;
        type = "text/plain";
        body = "Not found";
    }
};

Server::Server() : d(std::make_unique<Impl>()) {}

Server::~Server() { stop(); }

// Does nothing when already running. The pipe and the listener are opened before the thread
// starts, so the port is known and clients can connect as soon as this returns true.
bool Server::start(QString &error)
{
    if (d->thread.joinable())
        return true;
    // Non-blocking, so neither a full pipe in poke nor an empty one in the reader can stall a
    // thread.
    if (::pipe2(d->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    if (!d->openListener(error))
        return false;
    d->stopping = false;
    d->thread = std::thread([this] { d->run(); });
    return true;
}

// Sets the flag, wakes the thread and joins it before closing the descriptors, since the thread
// polls them until it ends. The lock is released before the join because the thread needs it to
// see the flag. Safe to repeat, and start may follow.
void Server::stop()
{
    if (!d->thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> g(d->lock);
        d->stopping = true;
    }
    d->poke();
    d->thread.join();
    if (d->listenFd >= 0)
        ::close(d->listenFd);
    ::close(d->wake[0]);
    ::close(d->wake[1]);
    d->listenFd = d->wake[0] = d->wake[1] = -1;
}

// 0 until the first successful start; stop leaves the number in place.
quint16 Server::port() const { return d->port; }

void Server::setVaults(const QList<Vault> &vaults)
{
    std::lock_guard<std::mutex> g(d->lock);
    d->vaults = vaults;
}

QList<Vault> Server::vaults() const
{
    std::lock_guard<std::mutex> g(d->lock);
    return d->vaults;
}

void Server::setFileServerRoot(const QString &path)
{
    std::lock_guard<std::mutex> g(d->lock);
    d->fileServerRoot = path;
}

QString Server::fileServerRoot() const
{
    std::lock_guard<std::mutex> g(d->lock);
    return d->fileServerRoot;
}

// Looks only at users set through the route, not at the vault records: 0 here can go with a
// non-zero id in the HTTP answer.
int Server::indexingUser(const QString &vault) const
{
    std::lock_guard<std::mutex> g(d->lock);
    auto it = d->indexingUsers.find(vault.toCaseFolded());
    return it == d->indexingUsers.end() ? 0 : it->second;
}

// Stays in force for every request to the route until it is replaced or clearScripts is called.
void Server::script(Route route, int status, const QByteArray &body)
{
    std::lock_guard<std::mutex> g(d->lock);
    d->scripts[route] = {status, body};
}

void Server::clearScripts()
{
    std::lock_guard<std::mutex> g(d->lock);
    d->scripts.clear();
}

void Server::setRefusing(bool refusing)
{
    {
        std::lock_guard<std::mutex> g(d->lock);
        d->refusing = refusing;
    }
    d->poke();
    // The server thread closes or reopens the port; wait until it has.
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard<std::mutex> g(d->lock);
            // Done when the state of the port matches the flag. The 200 rounds of 5 ms bound the
            // wait to about a second, after which the call returns regardless.
            if ((d->listenFd < 0) == refusing)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Turning it off releases the held request, which is then answered; turning it on affects requests
// whose answer has not yet been sent.
void Server::setHanging(bool hanging)
{
    {
        std::lock_guard<std::mutex> g(d->lock);
        d->hanging = hanging;
    }
    d->poke();
}

// Returns a copy taken under the lock, so the caller can go through it while the server keeps
// recording.
QList<Request> Server::requests() const
{
    std::lock_guard<std::mutex> g(d->lock);
    return d->requests;
}

void Server::clearRequests()
{
    std::lock_guard<std::mutex> g(d->lock);
    d->requests.clear();
}

} // namespace netmoor
