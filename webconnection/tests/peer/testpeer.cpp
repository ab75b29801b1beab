#include "webconnection/tests/peer/testpeer.h"

#include "webconnection/marshaller.h"
#include "webconnection/records.h"
#include "webconnection/soap.h"
#include "webconnection/velmoraapi.h"
#include "webconnection/wireconst.h"

#include "platform/hresult_codes.h"

#include <QDomDocument>
#include <QDomElement>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hs::lathewire::testpeer {

namespace {

constexpr qsizetype kMaxHeader = 64 * 1024;
constexpr qsizetype kMaxBody = 512LL << 20;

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

QByteArray httpResponse(int status, const QByteArray &type, const QByteArray &body, bool close)
{
    QByteArray reason = status == 200 ? "OK" : status == 500 ? "Internal Server Error" : "Status";
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    out += "Content-Type: " + type + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (close)
        out += "Connection: close\r\n";
    out += "\r\n";
    out += body;
    return out;
}

// The header the peer answers with.
class PeerHeaders final : public CHeaderHandler
{
public:
    explicit PeerHeaders(const Script &s) : m_script(s) {}
    bool mbGetHeaderName(QString *name, QString *ns, bool *mustUnderstand) override
    {
        if (!m_script.otherHeader.isEmpty()) {
            *name = m_script.otherHeader;
            *ns = QStringLiteral("http://other.invalid/header");
            *mustUnderstand = m_script.otherHeaderMustUnderstand;
            return true;
        }
        *name = QLatin1String(kInfoHeaderName);
        *ns = QLatin1String(kInfoHeaderNs);
        *mustUnderstand = false;
        return m_script.infoHeader;
    }
    void mvWriteHeaders(QList<QPair<QString, QString>> *children) override
    {
        if (!m_script.otherHeader.isEmpty())
            return;
        children->append({QStringLiteral("Version"), QStringLiteral("2.0")});
        if (!m_script.programVersion.isEmpty())
            children->append({QStringLiteral("ProgramVersion"), m_script.programVersion});
    }
    void mvReadHeaders(const QDomElement &, const QString &, const QString &, bool *handled) override
    {
        *handled = true;
    }

private:
    const Script &m_script;
};

QString hex(const QByteArray &b) { return QString::fromLatin1(b.toHex()); }

} // namespace

TestPeer::TestPeer() { registerVelmoraApiRecords(); }

TestPeer::~TestPeer() { stop(); }

bool TestPeer::start(std::uint16_t port)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return false;
    int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || ::listen(m_listen, 16) != 0) {
        ::close(m_listen);
        m_listen = -1;
        return false;
    }
    socklen_t len = sizeof(addr);
    ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_stopping = false;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void TestPeer::stop()
{
    if (m_listen < 0)
        return;
    m_stopping = true;
    ::shutdown(m_listen, SHUT_RDWR);
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    ::close(m_listen);
    m_listen = -1;
    closeConnections();
    std::list<std::thread> workers;
    {
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (std::thread &t : workers)
        t.join();
}

QString TestPeer::url() const { return QStringLiteral("http://127.0.0.1:%1/lathewire").arg(m_port); }

void TestPeer::setScript(const Script &script)
{
    std::lock_guard lock(m_mutex);
    m_script = script;
}

Script TestPeer::script() const
{
    std::lock_guard lock(m_mutex);
    return m_script;
}

std::vector<Message> TestPeer::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

std::vector<Operation> TestPeer::operations() const
{
    std::lock_guard lock(m_mutex);
    return m_operations;
}

void TestPeer::clearLog()
{
    std::lock_guard lock(m_mutex);
    m_messages.clear();
    m_operations.clear();
    m_requestCount = 0;
}

void TestPeer::setLogSink(std::function<void(const QString &)> sink)
{
    std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
}

void TestPeer::log(const QString &line)
{
    std::function<void(const QString &)> sink;
    {
        std::lock_guard lock(m_mutex);
        sink = m_sink;
    }
    if (sink)
        sink(line);
}

void TestPeer::closeConnections()
{
    std::lock_guard lock(m_mutex);
    for (int fd : m_clients)
        ::shutdown(fd, SHUT_RDWR);
}

void TestPeer::acceptLoop()
{
    while (!m_stopping) {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        ++m_accepted;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        std::lock_guard lock(m_mutex);
        m_clients.push_back(fd);
        m_workers.emplace_back([this, fd] { serve(fd); });
    }
}

void TestPeer::serve(int fd)
{
    QByteArray buffer;
    char chunk[65536];
    const auto fill = [&]() {
        const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
        if (n <= 0)
            return false;
        buffer.append(chunk, n);
        return true;
    };
    for (;;) {
        qsizetype end;
        while ((end = buffer.indexOf("\r\n\r\n")) < 0) {
            if (buffer.size() > kMaxHeader || !fill())
                goto done;
        }
        {
            const QByteArray head = buffer.left(end);
            buffer.remove(0, end + 4);
            const QList<QByteArray> lines = head.split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            const QByteArray path = requestLine.value(1);
            qsizetype length = 0;
            QByteArray action;
            for (const QByteArray &raw : lines.mid(1)) {
                const QByteArray line = raw.trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon < 0)
                    continue;
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                if (name == "content-length")
                    length = value.toLongLong();
                else if (name == "soapaction")
                    action = value;
            }
            if (length < 0 || length > kMaxBody)
                goto done;
            while (buffer.size() < length) {
                if (!fill())
                    goto done;
            }
            const QByteArray body = buffer.left(length);
            buffer.remove(0, length);
            bool close = false;
            const QByteArray response = handle(path, action, body, &close);
            if (response.isEmpty() || !sendAll(fd, response) || close)
                goto done;
        }
    }
done : {
    std::lock_guard lock(m_mutex);
    std::erase(m_clients, fd);
}
    ::close(fd);
}

QByteArray TestPeer::envelope(const QString &name, const QList<QPair<QString, QString>> &params) const
{
    const Script s = script();
    PeerHeaders headers(s);
    return buildEnvelope(name, params, &headers);
}

QByteArray TestPeer::frame(const QString &name, const QList<QPair<QString, QString>> &params, const QByteArray &reply,
                           bool truncate) const
{
    const Script s = script();
    const QByteArray env = envelope(name, params);
    if (reply.isEmpty() && s.plainAnswers)
        return env;
    QByteArray out;
    DimeRecord head;
    head.mb = true;
    head.me = reply.isEmpty();
    head.typeT = 2;
    head.id = kEnvelopeRecordId;
    head.type = kSoapEnvelopeNs;
    head.data = env;
    writeDimeRecord(head, &out);
    const qsizetype chunk = std::max(1, s.replyChunk);
    for (qsizetype at = 0; at < reply.size(); at += chunk) {
        DimeRecord data;
        data.mb = false;
        data.me = at + chunk >= reply.size();
        data.typeT = 3;
        data.id = newAttachmentId();
        data.data = packPayload(reply.mid(at, chunk), s.packReplies);
        QByteArray bytes;
        writeDimeRecord(data, &bytes);
        if (truncate && data.me)
            bytes.truncate(bytes.size() / 2);
        out += bytes;
    }
    return out;
}

QByteArray TestPeer::handle(const QByteArray &path, const QByteArray &action, const QByteArray &body, bool *close)
{
    Script s;
    int count;
    {
        std::lock_guard lock(m_mutex);
        s = m_script;
        count = ++m_requestCount;
    }
    if (path == "/echo")
        return httpResponse(200, "application/octet-stream", body, false);
    if (s.closeOnRequest == count)
        return QByteArray();
    if (s.silent) {
        while (!m_stopping)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return QByteArray();
    }
    if (s.httpStatus != 200)
        return httpResponse(s.httpStatus, "text/html", s.httpBody, false);

    // The envelope and the attachment.
    Message m;
    m.path = QString::fromUtf8(path);
    m.action = QString::fromUtf8(action);
    QByteArray envelopeData, payload;
    if (!body.isEmpty() && (std::uint8_t(body[0]) >> 3) == 1) {
        DimeReader reader;
        reader.feed(body.constData(), body.size());
        DimeRecord r;
        try {
            while (reader.next(&r)) {
                if (r.typeT == 2)
                    envelopeData = r.data;
                else
                    payload = r.data;
            }
        } catch (const ComError &) {
            return httpResponse(400, "text/plain", "bad DIME", true);
        }
    } else {
        envelopeData = body;
    }
    QDomDocument doc;
    if (!doc.setContent(QString::fromLatin1(envelopeData)))
        return httpResponse(400, "text/plain", "bad SOAP", true);
    const QDomElement env = doc.documentElement();
    const QDomElement info = env.firstChildElement(QStringLiteral("SOAP-ENV:Header")).firstChildElement();
    m.infoElement = info.tagName();
    m.mustUnderstand = info.attribute(QStringLiteral("SOAP-ENV:mustUnderstand")) == QLatin1String("1");
    for (QDomElement c = info.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        m.info.insert(c.tagName(), c.text());
    const QDomElement msg = env.firstChildElement(QStringLiteral("SOAP-ENV:Body")).firstChildElement();
    m.messageElement = msg.tagName();
    m.name = msg.tagName().section(QLatin1Char(':'), -1);
    for (QDomElement c = msg.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        m.parameters.insert(c.tagName(), c.text());
    QByteArray requestBytes;
    if (!payload.isEmpty()) {
        m.packed = payload[0] == '\1';
        try {
            requestBytes = unpackPayload(payload);
        } catch (const ComError &) {
            return httpResponse(400, "text/plain", "bad payload", true);
        }
        m.requestBytes = requestBytes.size();
    }
    const QString key = m.info.value(QStringLiteral("Session")) + m.info.value(QStringLiteral("Object"));
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(m);
    }
    log(QStringLiteral("%1 %2 first=%3 last=%4 bytes=%5 session=%6 vault=%7")
            .arg(m.path, m.name, m.parameters.value(QStringLiteral("bFirstCall")),
                 m.parameters.value(QStringLiteral("bLastCall")))
            .arg(m.requestBytes)
            .arg(m.info.value(QStringLiteral("Session")), m.info.value(QStringLiteral("Vault"))));

    const auto answer = [&](const QString &name, const QByteArray &reply) {
        const QByteArray framed = frame(name, {}, reply, s.truncateReply && !reply.isEmpty());
        *close = s.truncateReply && !reply.isEmpty();
        const QByteArray type = framed.startsWith('<') ? "text/xml" : "application/dime";
        return httpResponse(200, type, framed, *close);
    };
    if (s.errorHresult) {
        const QByteArray env2 = envelope(QStringLiteral("ErrorResponse"),
                                         {{QStringLiteral("hresult"), QString::number(s.errorHresult)},
                                          {QStringLiteral("errorString"), s.errorString}});
        if (s.plainAnswers)
            return httpResponse(200, "text/xml", env2, false);
        QByteArray out;
        DimeRecord r;
        r.mb = r.me = true;
        r.typeT = 2;
        r.id = kEnvelopeRecordId;
        r.type = kSoapEnvelopeNs;
        r.data = env2;
        writeDimeRecord(r, &out);
        return httpResponse(200, "application/dime", out, false);
    }
    if (m.name == QLatin1String("LogoutRequest")) {
        Operation op;
        op.code = 3;
        op.decoded = QStringLiteral("Logout");
        op.info = m.info;
        {
            std::lock_guard lock(m_mutex);
            m_operations.push_back(op);
        }
        log(QStringLiteral("decoded: Logout"));
        return answer(QStringLiteral("LogoutResponse"), QByteArray());
    }
    if (m.name == QLatin1String("PendingRequest")) {
        bool stillPending = false;
        QByteArray reply;
        {
            std::lock_guard lock(m_mutex);
            if (m_pendingLeft.value(key) > 0) {
                --m_pendingLeft[key];
                stillPending = true;
            } else {
                reply = m_held.take(key);
                m_pendingLeft.remove(key);
            }
        }
        return stillPending ? answer(QStringLiteral("PendingResponse"), QByteArray())
                            : answer(QStringLiteral("SendResponse"), reply);
    }
    // SendRequest steps.
    const bool first = m.parameters.value(QStringLiteral("bFirstCall")) == QLatin1String("true");
    const bool last = m.parameters.value(QStringLiteral("bLastCall")) == QLatin1String("true");
    QByteArray whole;
    {
        std::lock_guard lock(m_mutex);
        if (first)
            m_gathered[key].clear();
        m_gathered[key] += requestBytes;
        if (last)
            whole = m_gathered.take(key);
    }
    if (!last && first && s.earlyReply) {
        {
            std::lock_guard lock(m_mutex);
            m_gathered.remove(key);
        }
        MemoryChannel out;
        ArgumentMarshaller w(nullptr, &out);
        w.mvWriteItem(1);
        w.writeString(QStringLiteral("The request is too large."));
        w.mvWriteItem(0);
        w.writeInt32(E_FAIL);
        w.flush();
        return answer(QStringLiteral("SendResponse"), out.output());
    }
    if (!last)
        return answer(QStringLiteral("SendResponse"), QByteArray());
    Operation op;
    op.request = whole;
    op.info = m.info;
    const QByteArray reply = decode(whole, &op);
    {
        std::lock_guard lock(m_mutex);
        m_operations.push_back(op);
    }
    log(QStringLiteral("decoded: ") + op.decoded);
    if (s.pendingAnswers > 0) {
        {
            std::lock_guard lock(m_mutex);
            m_held[key] = reply;
            m_pendingLeft[key] = s.pendingAnswers - 1;
        }
        return answer(QStringLiteral("PendingResponse"), QByteArray());
    }
    return answer(QStringLiteral("SendResponse"), reply);
}

QByteArray TestPeer::decode(const QByteArray &request, Operation *op)
{
    const Script s = script();
    MemoryChannel in(request);
    MemoryChannel out;
    ArgumentMarshaller r(&in, nullptr);
    ArgumentMarshaller w(nullptr, &out);
    try {
        std::int32_t code = 0;
        r.readInt32(&code);
        op->code = code;
        if (code == 1) {
            LoginIn li;
            BStr scrambled;
            r.readGuid(&li.moVaultID);
            r.readGuid(&li.moViewID);
            r.readString(&li.moViewPath);
            r.readString(&li.moComputer);
            r.readString(&li.moDomain);
            r.readString(&li.moUsername);
            r.readString(&scrambled);
            QString password = unscramblePassword(scrambled.toString());
            op->decoded = QStringLiteral("Login vault=%1 view=%2 viewPath=%3 computer=%4 domain=%5 user=%6 "
                                         "password=(%7 units scrambled)")
                              .arg(li.moVaultID.toString(), li.moViewID.toString(), li.moViewPath.toString(),
                                   li.moComputer.toString(), li.moDomain.toString(), li.moUsername.toString())
                              .arg(scrambled.length());
            const bool ok = li.moUsername.toString() == s.user && password == s.password;
            wipe(password);
            if (!ok) {
                w.mvWriteItem(1);
                w.writeString(QStringLiteral("The user name or password is wrong."));
                w.mvWriteItem(0);
                w.writeInt32(E_VONK_LOGIN_FAILED);
            } else {
                w.mvWriteItem(3);
                w.writeInt32(7);
                w.writeInt64(0x1F);
                w.writeString(s.user);
                w.writeString(QStringLiteral("en"));
                w.writeInt16(-1);
                w.mvWriteItem(0);
                w.writeInt32(S_OK);
            }
        } else if (code == 2) {
            op->decoded = QStringLiteral("GetLoginInfo");
            w.mvWriteItem(4);
            w.writeGuid(Guid::literal("{11111111-2222-3333-4444-555555555555}"));
            w.writeGuid(Guid());
            w.writeString(QStringLiteral("/views/main"));
            w.writeString(QStringLiteral("workstation"));
            w.writeString(QStringLiteral("example"));
            w.writeString(s.user);
            w.writeString(scramblePassword(s.password));
            w.writeInt32(7);
            w.writeInt64(0x1F);
            w.writeString(s.user);
            w.writeString(QStringLiteral("en"));
            w.writeInt16(0);
            w.mvWriteItem(0);
            w.writeInt32(S_OK);
        } else if (code == kOpEcho) {
            QByteArray blob;
            r.readBlob(&blob);
            op->decoded = QStringLiteral("Echo %1 bytes").arg(blob.size());
            w.mvWriteItem(kTagEcho);
            w.writeBlob(blob);
            w.mvWriteItem(0);
            w.writeInt32(S_OK);
        } else {
            op->decoded =
                QStringLiteral("operation %1 (%2 bytes): %3").arg(code).arg(request.size()).arg(hex(request.left(64)));
            w.mvWriteItem(1);
            w.writeString(QStringLiteral("The operation is not offered by this server."));
            w.mvWriteItem(0);
            w.writeInt32(E_NOTIMPL);
        }
    } catch (const ComError &e) {
        op->decoded += QStringLiteral(" [undecodable: %1]").arg(e.description());
        MemoryChannel err;
        ArgumentMarshaller we(nullptr, &err);
        we.mvWriteItem(1);
        we.writeString(e.description());
        we.mvWriteItem(0);
        we.writeInt32(e.error());
        we.flush();
        return err.output();
    }
    w.flush();
    return out.output();
}

} // namespace hs::lathewire::testpeer
