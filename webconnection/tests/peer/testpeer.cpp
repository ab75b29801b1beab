/*
 * Answers SOAP requests over HTTP on the loopback address as a script tells it and keeps a log of
 * what came in. An accept thread starts one worker for each connection; the worker cuts the byte
 * stream into HTTP requests, and handle takes the envelope and payload out of each. Payloads with
 * the same session and object are steps of one operation: they go through a socket pair to a
 * decoding thread, which reads them as one stream however the client cut them. The last step waits
 * for that thread and sends its reply, whole or streamed. The mutex guards the script, the web
 * administration state, the logs and the tables of running operations, and threads are joined
 * without holding it, because they take it themselves.
 */
#include "webconnection/tests/peer/testpeer.h"

#include "webconnection/marshaller.h"
#include "webconnection/records.h"
#include "webconnection/soap.h"
#include "webconnection/velmoraapi.h"
#include "webconnection/wireconst.h"

#include "platform/hresult_codes.h"

#include <QDomDocument>
#include <QDomElement>

#include "platform/comvalue.h"

#include <zlib.h>

#include <algorithm>
#include <optional>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hs::lathewire::testpeer {

namespace {

// Tested before each further read while the end of the header is still missing, so the buffer can
// exceed it by one read of up to 65536 bytes.
constexpr qsizetype kMaxHeader = 64 * 1024;
// 512 MiB, compared with Content-Length before the worker starts to wait for the body.
constexpr qsizetype kMaxBody = 512LL << 20;

// Loops because send may take fewer bytes than it is offered. Returns false once the connection
// fails, when part of the bytes may already be out, so callers give the connection up. An empty
// array succeeds without a call.
bool sendAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype n = bytes.size();
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a connection the client has closed into an error return;
        // without it SIGPIPE would end the process.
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

// Content-Length is written even for an empty body, so a client that keeps the connection knows
// where the next answer starts. The close flag only adds the header line; the worker does the
// closing.
QByteArray httpResponse(int status, const QByteArray &type, const QByteArray &body, bool close)
{
    // A status other than 200 and 500 gets a neutral word: 400 goes out as "400 Status".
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
    // Keeps a reference, so the script has to outlive this object; envelope holds a local copy for
    // that purpose.
    explicit PeerHeaders(const Script &s) : m_script(s) {}
    bool mbGetHeaderName(QString *name, QString *ns, bool *mustUnderstand) override
    {
        // A foreign header in the script takes the place of the info header, with its own
        // mustUnderstand flag, so that a client's treatment of unknown headers can be tried.
        if (!m_script.otherHeader.isEmpty()) {
            *name = m_script.otherHeader;
            *ns = QStringLiteral("http://other.invalid/header");
            *mustUnderstand = m_script.otherHeaderMustUnderstand;
            return true;
        }
        *name = QLatin1String(kInfoHeaderName);
        *ns = QLatin1String(kInfoHeaderNs);
        *mustUnderstand = false;
        // The names are filled in either way; the return value tells whether the script wants the
        // header.
        return m_script.infoHeader;
    }
    void mvWriteHeaders(QList<QPair<QString, QString>> *children) override
    {
        // A foreign header goes out without children, so neither version is told in that case.
        if (!m_script.otherHeader.isEmpty())
            return;
        children->append({QStringLiteral("Version"), QStringLiteral("2.0")});
        if (!m_script.programVersion.isEmpty())
            children->append({QStringLiteral("ProgramVersion"), m_script.programVersion});
    }
    // Accepts whatever it is given. The peer reads the headers of requests from the document
    // itself, in handle.
    void mvReadHeaders(const QDomElement &, const QString &, const QString &, bool *handled) override
    {
        *handled = true;
    }

private:
    const Script &m_script;
};

QString hex(const QByteArray &b) { return QString::fromLatin1(b.toHex()); }

// Limits the bytes kept in the log entry to 1 MiB; requestSize still counts the whole request.
constexpr qsizetype kKeptRequestBytes = 1 << 20;

// Passes reads through and keeps the first bytes of the request and its
// size in the operation's log entry.
class RecordingChannel final : public ByteChannel
{
public:
    // The log entry is filled on the decoding thread, so other threads may read it only after
    // Decoding::finish has joined that thread.
    RecordingChannel(ByteChannel &inner, Operation *op) : m_inner(inner), m_op(op) {}
    qint64 readSome(void *buffer, size_t count) override
    {
        const qint64 n = m_inner.readSome(buffer, count);
        if (n > 0) {
            m_op->requestSize += n;
            // With 1048000 bytes already kept, a read of 4096 adds 576 and fills the limit of
            // 1048576; later reads give 0 and are only counted.
            const qsizetype keep = std::min<qsizetype>(qsizetype(n), kKeptRequestBytes - m_op->request.size());
            if (keep > 0)
                m_op->request.append(static_cast<const char *>(buffer), keep);
        }
        return n;
    }
    // This channel is for reading, so a write reports failure.
    qint64 writeSome(const void *, size_t) override { return -1; }

private:
    ByteChannel &m_inner;
    Operation *m_op;
};

// Appends what a marshaller writes to a byte array.
class AppendChannel final : public ByteChannel
{
public:
    // The array stays the caller's, who may empty it between two writes; a streamed answer does so
    // after each piece it hands on.
    explicit AppendChannel(QByteArray *out) : m_out(out) {}
    qint64 readSome(void *, size_t) override { return -1; }
    qint64 writeSome(const void *bytes, size_t count) override
    {
        m_out->append(static_cast<const char *>(bytes), qsizetype(count));
        return qint64(count);
    }

private:
    QByteArray *m_out;
};

// Reads the presence bytes of interface pointers in a request.
class PeerInterfaces final : public InterfaceMarshaller
{
public:
    // Takes one byte per interface pointer and leaves the pointer itself untouched, since the
    // stream's contents follow after the arguments. The order in presence is the order in the
    // request, and the number of true entries later tells how many streams to read.
    bool mvReadUnknown(ArgumentMarshaller &m, ComPtr<IUnknown> *) override
    {
        std::uint8_t present = 0;
        if (!m.readByte(&present))
            return false;
        presence.push_back(present != 0);
        return true;
    }
    void mvWriteUnknown(ArgumentMarshaller &, IUnknown *) override {}
    std::vector<bool> presence;
};

// Reads one stream that follows the arguments: the statistics block, then
// pieces up to the size it gives. Returns "size:crc32" of the bytes.
QString readStream(ArgumentMarshaller &r)
{
    QByteArray stat;
    // A missing block, or one not exactly 72 bytes long, gives a text in place of a sum, so the
    // problem shows up in the log and not as an error to the client.
    if (!r.readBlob(&stat) || stat.size() != 72)
        return QStringLiteral("no statistics");
    qint64 size = 0;
    // The size sits at offset 8 with its lowest byte first, so the loop starts at the highest.
    // Bytes 00 10 followed by six zeros give 4096.
    for (int i = 7; i >= 0; --i)
        size = (size << 8) | std::uint8_t(stat[8 + i]);
    qint64 got = 0;
    uLong crc = crc32(0, nullptr, 0);
    qint64 pieces = 0;
    while (got < size) {
        QByteArray piece;
        // An empty piece would leave got unchanged and keep the loop running, so it ends the
        // stream, as does a piece longer than 4096 bytes.
        if (!r.readBlob(&piece) || piece.isEmpty() || piece.size() > 4096)
            return QStringLiteral("broken after %1 of %2 bytes").arg(got).arg(size);
        crc = crc32(crc, reinterpret_cast<const Bytef *>(piece.constData()), uInt(piece.size()));
        got += piece.size();
        ++pieces;
    }
    // The number of pieces comes last: 5000 bytes sent as 4096 and 904 give "5000:", the checksum
    // in eight hex digits, and ":2". An empty stream gives "0:00000000:0".
    return QStringLiteral("%1:%2:%3").arg(size).arg(quint32(crc), 8, 16, QLatin1Char('0')).arg(pieces);
}

std::int32_t recordInt(const Record &r, QStringView name)
{
    std::int32_t v = 0;
    r.value(name).toInt32(&v);
    return v;
}

} // namespace

// One request being decoded while its steps arrive.
struct Decoding
{
    // The write end of the socket pair; the decoding thread owns the read end. op and reply belong
    // to that thread until finish returns.
    std::unique_ptr<SocketChannel> writer;
    std::thread thread;
    Operation op;
    PeerReply reply;

    // The order matters: shutting down the write side gives the thread the end of input it waits
    // for, and a join before that could wait forever. A second call does nothing, because the
    // writer is gone and the thread is no longer joinable.
    void finish()
    {
        if (writer)
            writer->shutdownWrite();
        if (thread.joinable())
            thread.join();
        writer.reset();
    }
    // Dropping the last reference therefore blocks until the decoding thread has ended. It must
    // not happen while the mutex is held, since that thread may be waiting for it.
    ~Decoding() { finish(); }
};

// Describes the records that the web administration operations exchange. The field names are the
// keys used with putField and value, and the GUIDs are repeated as text where records are created
// or written, so both places have to agree.
void registerWebServerRecords()
{
    hs::com::registerRecordTypes(kWebServerLibrary, 1, 0,
                                 {{"WebConfig",
                                   Guid::literal("{BD4806FB-5CC1-43C3-B0AA-9198E2E55918}"),
                                   {{"moName", VARTYPE(VT_BSTR)},
                                    {"moDescription", VARTYPE(VT_BSTR)},
                                    {"moLanguage", VARTYPE(VT_BSTR)},
                                    {"mbUseSSL", VARTYPE(VT_BOOL)}}},
                                  {"WebRoot",
                                   Guid::literal("{386F7620-2B87-41F7-A93D-1579EDCFE64E}"),
                                   {{"moVaultGUID", VARTYPE(VT_BSTR)},
                                    {"moVaultName", VARTYPE(VT_BSTR)},
                                    {"moASName", VARTYPE(VT_BSTR)},
                                    {"mlASPort", VARTYPE(VT_I4)},
                                    {"moDbName", VARTYPE(VT_BSTR)},
                                    {"moDbServer", VARTYPE(VT_BSTR)}}},
                                  {"WebFavourite",
                                   Guid::literal("{4CD583D2-F9CF-480E-B651-11535F8E53A6}"),
                                   {{"moName", VARTYPE(VT_BSTR)},
                                    {"moDescription", VARTYPE(VT_BSTR)},
                                    {"mlProjectID", VARTYPE(VT_I4)},
                                    {"moProjectPath", VARTYPE(VT_BSTR)}}}});
}

// Registration comes first because requests with records can be decoded, and administration
// records built, only with known types.
TestPeer::TestPeer()
{
    registerVelmoraApiRecords();
    registerWebServerRecords();
}

// Joins the threads before the members they use are destroyed.
TestPeer::~TestPeer() { stop(); }

// Returns false with m_listen at -1 when the port cannot be opened, so a following stop does
// nothing. After a stop the peer can be started again.
bool TestPeer::start(std::uint16_t port)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return false;
    // Lets a restarted peer take the same port while connections of the previous run still linger
    // in the kernel.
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
    // With port 0 the kernel picks one; it is read back here because url needs the real number.
    socklen_t len = sizeof(addr);
    ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // Cleared before the thread starts, since after an earlier stop the flag is still true and
    // acceptLoop would return at once.
    m_stopping = false;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

// Ends the peer in a fixed order: accept thread, connections, running decodings, workers. A second
// call, or one without a start, returns at once.
void TestPeer::stop()
{
    if (m_listen < 0)
        return;
    // Set before the sockets are shut down, so that a request held in scripted silence, which
    // polls this flag, gives up too.
    m_stopping = true;
    ::shutdown(m_listen, SHUT_RDWR);
    // After this join no connection or worker can be added, so the steps below reach those that
    // exist. The descriptor is closed only afterwards, as its number could otherwise be reused
    // while the thread still accepts on it.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    ::close(m_listen);
    m_listen = -1;
    closeConnections();
    // The table is moved out under the lock and emptied without it: destroying an entry joins its
    // decoding thread, which takes the mutex to read the script.
    std::map<QString, std::shared_ptr<Decoding>> decoding;
    {
        std::lock_guard lock(m_mutex);
        decoding.swap(m_decoding);
    }
    decoding.clear();
    // Workers take the mutex on their way out, so they too are joined without it.
    std::list<std::thread> workers;
    {
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (std::thread &t : workers)
        t.join();
}

QString TestPeer::url() const { return QStringLiteral("http://127.0.0.1:%1/lathewire").arg(m_port); }

// Requests already running go on with the copies they took.
void TestPeer::setScript(const Script &script)
{
    std::lock_guard lock(m_mutex);
    m_script = script;
    // Makes the replies that are given once per operation code due again under the new script.
    m_firstUsed.clear();
}

// Replaces the whole state, including what clients have changed through operations since the last
// call.
void TestPeer::setWebAdmin(const WebAdmin &admin)
{
    std::lock_guard lock(m_mutex);
    m_admin = admin;
}

WebAdmin TestPeer::webAdmin() const
{
    std::lock_guard lock(m_mutex);
    return m_admin;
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
    // Scripted faults that name a request number count from 1 again after this.
    m_requestCount = 0;
}

void TestPeer::setLogSink(std::function<void(const QString &)> sink)
{
    std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
}

// The sink is copied and called without the lock, so it may itself call the peer's getters. Lines
// from several connections can reach it at the same time.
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

// Wakes workers blocked in recv or send but leaves closing to them. A descriptor in the list is
// still open, because a worker removes it under this lock before it closes it.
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
            // Shutting down the listening socket in stop makes accept fail, and that ends the
            // loop.
            break;
        }
        ++m_accepted;
        // Small packets go out at once and do not wait for earlier ones to be acknowledged, which
        // matters where a record is sent in several writes.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        // Held until the worker is stored, so the descriptor is in the list before the worker can
        // try to remove it. Finished threads stay in m_workers until stop joins them.
        std::lock_guard lock(m_mutex);
        m_clients.push_back(fd);
        m_workers.emplace_back([this, fd] { serve(fd); });
    }
}

// Serves one connection until the client leaves, a limit is exceeded or handle asks to close. The
// buffer lives across requests, as one read can bring the end of one request and the start of the
// next.
void TestPeer::serve(int fd)
{
    QByteArray buffer;
    char chunk[65536];
    // Appends what one read brings; false stands for both a closed connection and an error, which
    // are treated alike.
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
            // The 4 skips the blank line's "\r\n\r\n"; what remains is the start of the body.
            buffer.remove(0, end + 4);
            const QList<QByteArray> lines = head.split('\n');
            // For "POST /lathewire HTTP/1.1" the second word is the path. A malformed line gives
            // an empty path, since value does not fail on a missing index.
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            const QByteArray path = requestLine.value(1);
            qsizetype length = 0;
            QByteArray action;
            for (const QByteArray &raw : lines.mid(1)) {
                const QByteArray line = raw.trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon < 0)
                    continue;
                // Header names are compared in lower case, as HTTP does not distinguish case
                // there.
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                // Without this header, or with a value that is not a number, the length is 0 and
                // the request has no body.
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
            const QByteArray response = handle(fd, path, action, body, &close);
            // The marker of handle for an answer it has already written to the socket.
            if (response == "sent") {
                if (close)
                    goto done;
                continue;
            }
            // An empty response means that the connection is dropped without an answer, as the
            // script can demand.
            if (response.isEmpty() || !sendAll(fd, response) || close)
                goto done;
        }
    }
// Removed from the list before the close, so that closeConnections cannot shut down a new
// connection that received the same number.
done : {
    std::lock_guard lock(m_mutex);
    std::erase(m_clients, fd);
}
    ::close(fd);
}

QByteArray TestPeer::envelope(const QString &name, const QList<QPair<QString, QString>> &params) const
{
    // This copy has to live until buildEnvelope returns, because headers refers to it.
    const Script s = script();
    PeerHeaders headers(s);
    return buildEnvelope(name, params, &headers);
}

// Builds the answer body: one DIME record with the envelope, then the reply cut into attachment
// records. With truncate the last attachment is cut to half its bytes.
QByteArray TestPeer::frame(const QString &name, const QList<QPair<QString, QString>> &params, const QByteArray &reply,
                           bool truncate) const
{
    const Script s = script();
    const QByteArray env = envelope(name, params);
    // A bare envelope can stand in only where there is no reply to attach.
    if (reply.isEmpty() && s.plainAnswers)
        return env;
    QByteArray out;
    DimeRecord head;
    head.mb = true;
    // Without attachments the envelope is also the last record, and the end flag has to be on it.
    head.me = reply.isEmpty();
    head.typeT = 2;
    head.id = kEnvelopeRecordId;
    head.type = kSoapEnvelopeNs;
    head.data = env;
    writeDimeRecord(head, &out);
    // At least 1, since a chunk of 0 would never advance the loop below. A reply of 10 bytes with
    // chunk 4 gives records of 4, 4 and 2 bytes, the last with the end flag.
    const qsizetype chunk = std::max(1, s.replyChunk);
    for (qsizetype at = 0; at < reply.size(); at += chunk) {
        DimeRecord data;
        data.mb = false;
        data.me = at + chunk >= reply.size();
        data.typeT = 3;
        data.id = newAttachmentId();
        // Each piece is packed by itself, so a client has to unpack record by record.
        data.data = packPayload(reply.mid(at, chunk), s.packReplies);
        QByteArray bytes;
        writeDimeRecord(data, &bytes);
        if (truncate && data.me)
            bytes.truncate(bytes.size() / 2);
        out += bytes;
    }
    return out;
}

// Sends a reply of unbounded size with chunked transfer, one DIME record per chunk. False means
// that the answer broke off midway, and the caller must then close the connection, since the
// client cannot find the next answer.
bool TestPeer::sendStreamed(int fd, const PeerReply &reply)
{
    const Script s = script();
    const auto chunk = [&](const QByteArray &bytes) {
        // An empty chunk would mark the end of the body, so nothing is sent for it.
        if (bytes.isEmpty())
            return true;
        return sendAll(fd, QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
    };
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/dime\r\nTransfer-Encoding: chunked\r\n\r\n";
    if (!sendAll(fd, head))
        return false;
    DimeRecord env;
    env.mb = true;
    env.me = false;
    env.typeT = 2;
    env.id = kEnvelopeRecordId;
    env.type = kSoapEnvelopeNs;
    env.data = envelope(QStringLiteral("SendResponse"), {});
    QByteArray bytes;
    writeDimeRecord(env, &bytes);
    if (!chunk(bytes))
        return false;
    // Each piece becomes one record; the one held back is the last. The
    // record's head, payload and padding go out without being joined.
    QByteArray held;
    bool ok = true;
    int sent = 0;
    // Writes the record head by hand, because writeDimeRecord would need head, payload and padding
    // in one array. Returns false when sending fails or the script wants the answer cut.
    const auto record = [&](const QByteArray &piece, bool last) {
        const QByteArray id = newAttachmentId();
        const QByteArray payload = s.packReplies ? packPayload(piece, true) : QByteArray();
        // An unpacked payload is the marker byte 0 followed by the piece, hence the 1; a packed
        // one already contains its marker.
        const qsizetype dataLength = s.packReplies ? payload.size() : piece.size() + 1;
        QByteArray head(12, '\0');
        // 0x08 is version 1 in the upper five bits, the same test handle applies to requests, and
        // 0x02 is the end flag. The begin flag stays off because the envelope carried it.
        head[0] = char(0x08 | (last ? 0x02 : 0));
        head[1] = char(3 << 4);
        head[4] = char(id.size() >> 8);
        head[5] = char(id.size() & 0xFF);
        // Highest byte first: a length of 4097 becomes 00 00 10 01.
        for (int i = 0; i < 4; ++i)
            head[8 + i] = char((quint32(dataLength) >> (24 - 8 * i)) & 0xFF);
        // DIME fields fill up to a multiple of 4 bytes. An id of 41 bytes gets 3 zeros; the outer
        // remainder keeps a length already divisible by 4 from getting 4.
        head += id + QByteArray((4 - id.size() % 4) % 4, '\0');
        const QByteArray padding((4 - dataLength % 4) % 4, '\0');
        // Announced as the chunk size below, so it has to equal the sum of what the following
        // writes send: head, marker byte, payload and padding.
        const qsizetype total = head.size() + dataLength + padding.size();
        // A truncated answer breaks off in its second record.
        if (s.truncateReply && ++sent == 2) {
            QByteArray out = head + (s.packReplies ? payload : QByteArray(1, '\0') + piece);
            // Half the record goes out as a complete chunk, but the closing chunk never follows.
            chunk(out.left(total / 2));
            return false;
        }
        // The size line, head and marker byte share one write; the piece follows from its own
        // memory.
        if (!sendAll(fd,
                     QByteArray::number(total, 16) + "\r\n" + head
                         + (s.packReplies ? QByteArray() : QByteArray(1, '\0'))))
            return false;
        if (!sendAll(fd, s.packReplies ? payload : piece))
            return false;
        return sendAll(fd, padding + "\r\n");
    };
    // A piece goes out when the next one arrives, because only the end of the stream shows which
    // was last. Returning false tells the producer to stop once a send has failed.
    reply.stream([&](const QByteArray &piece) {
        if (!held.isEmpty())
            ok = ok && record(held, false);
        // Shares the producer's array; Qt copies on write, so the producer can refill its buffer
        // without changing the held piece.
        held = piece;
        return ok;
    });
    // Runs even when the stream gave nothing: the envelope announced further records, so one with
    // the end flag has to follow.
    ok = ok && record(held, true);
    return ok && sendAll(fd, "0\r\n\r\n");
}

// Returns a complete HTTP response, "sent" when it wrote the answer itself, or nothing to have the
// connection dropped. Sets close when the connection cannot be used further.
QByteArray TestPeer::handle(int fd, const QByteArray &path, const QByteArray &action, const QByteArray &body,
                            bool *close)
{
    Script s;
    int count;
    {
        // The count is raised under the same lock that copies the script, so two connections
        // cannot get the same number.
        std::lock_guard lock(m_mutex);
        s = m_script;
        count = ++m_requestCount;
    }
    // This path and the next come before the scripted faults and are not affected by them, though
    // they do count as requests.
    if (path == "/echo")
        return httpResponse(200, "application/octet-stream", body, false);
    if (path.startsWith("/file/")) {
        // The bytes of a served file, for comparisons with other clients.
        const qint64 size = path.mid(6).toLongLong();
        PeerReply raw;
        raw.stream = [size](const std::function<bool(const QByteArray &)> &sink) {
            QByteArray piece;
            for (qint64 at = 0; at < size;) {
                // Made in pieces of 1 MiB, so a large size does not have to fit into memory.
                const qint64 n = std::min<qint64>(size - at, 1 << 20);
                piece.resize(qsizetype(n));
                char *p = piece.data();
                for (qint64 i = 0; i < n; ++i)
                    p[i] = fileByte(at + i);
                if (!sink(piece))
                    return;
                at += n;
            }
        };
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
            + QByteArray::number(size) + "\r\n\r\n";
        bool ok = sendAll(fd, head);
        // After a failed send ok stays false; the producer sees it and returns.
        raw.stream([&](const QByteArray &piece) { return ok = ok && sendAll(fd, piece); });
        *close = !ok;
        return "sent";
    }
    if (s.closeOnRequest == count)
        return QByteArray();
    // silentFrom counts from 1 and 0 turns it off: with 3, two requests are answered and the third
    // waits.
    if (s.silent || (s.silentFrom > 0 && count >= s.silentFrom)) {
        // Polls the stop flag, since this thread is not reading and would not notice its socket
        // being shut down; otherwise stop would wait for it forever.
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
    // The upper five bits of a DIME record's first byte hold the version, 1. An XML text starts
    // with '<', 0x3C, which gives 7, so a bare envelope takes the other branch.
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
    // The document is parsed without namespace handling, so elements are found by name including
    // the prefix.
    const QDomElement info = env.firstChildElement(QStringLiteral("SOAP-ENV:Header")).firstChildElement();
    m.infoElement = info.tagName();
    m.mustUnderstand = info.attribute(QStringLiteral("SOAP-ENV:mustUnderstand")) == QLatin1String("1");
    for (QDomElement c = info.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        m.info.insert(c.tagName(), c.text());
    const QDomElement msg = env.firstChildElement(QStringLiteral("SOAP-ENV:Body")).firstChildElement();
    m.messageElement = msg.tagName();
    // "m:SendRequest" becomes "SendRequest", so the message is recognised whatever prefix the
    // client chose.
    m.name = msg.tagName().section(QLatin1Char(':'), -1);
    for (QDomElement c = msg.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        m.parameters.insert(c.tagName(), c.text());
    QByteArray requestBytes;
    if (!payload.isEmpty()) {
        // The first payload byte is the marker, 1 for packed; it is noted before unpacking removes
        // it.
        m.packed = payload[0] == '\1';
        try {
            requestBytes = unpackPayload(payload);
        } catch (const ComError &) {
            return httpResponse(400, "text/plain", "bad payload", true);
        }
        m.requestBytes = requestBytes.size();
    }
    // Joins the steps of one operation and its later PendingRequests, which may arrive on
    // different connections.
    const QString key = m.info.value(QStringLiteral("Session")) + m.info.value(QStringLiteral("Object"));
    {
        // Logged before an answer is chosen, so messages that get a scripted error are listed too.
        std::lock_guard lock(m_mutex);
        m_messages.push_back(m);
    }
    log(QStringLiteral("%1 %2 first=%3 last=%4 bytes=%5 session=%6 vault=%7")
            .arg(m.path, m.name, m.parameters.value(QStringLiteral("bFirstCall")),
                 m.parameters.value(QStringLiteral("bLastCall")))
            .arg(m.requestBytes)
            .arg(m.info.value(QStringLiteral("Session")), m.info.value(QStringLiteral("Vault"))));

    // An empty reply is not truncated. A truncated one also closes the connection, in the header
    // line and in the worker.
    const auto answer = [&](const QString &name, const QByteArray &reply) {
        const QByteArray framed = frame(name, {}, reply, s.truncateReply && !reply.isEmpty());
        *close = s.truncateReply && !reply.isEmpty();
        // A DIME message begins with a byte other than '<', so the first character tells which of
        // its two forms frame returned.
        const QByteArray type = framed.startsWith('<') ? "text/xml" : "application/dime";
        return httpResponse(200, type, framed, *close);
    };
    // Answers whatever message arrived with a fault, before its payload reaches a decoder, so no
    // operation is logged for it.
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
        // A logout is a message of its own without operation bytes. The entry is made by hand so
        // that it appears among the decoded operations in its order.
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
            // Counts down the pending answers still owed for this key. At 0 the held reply is
            // handed out and forgotten; an unknown key gets an empty reply.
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
    std::shared_ptr<Decoding> decoding;
    // Keeps a replaced decoding alive past the lock, because destroying it joins its thread.
    std::shared_ptr<Decoding> abandoned;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_decoding.find(key);
        // A first step while an entry still exists means that the client started over without
        // finishing, so the old bytes must not mix with the new ones.
        if (first && it != m_decoding.end()) {
            abandoned = it->second;
            m_decoding.erase(it);
            it = m_decoding.end();
        }
        if (it == m_decoding.end()) {
            int fds[2];
            if (!makeSocketPair(fds))
                return httpResponse(500, "text/plain", "no socket pair", true);
            decoding = std::make_shared<Decoding>();
            decoding->writer = std::make_unique<SocketChannel>(fds[1]);
            decoding->op.info = m.info;
            // The thread gets a plain pointer: a shared one could make the thread the last owner,
            // and the destructor would then join the thread it runs on. The destructor joins
            // before the members go, so the pointer stays valid.
            Decoding *d = decoding.get();
            decoding->thread = std::thread([this, d, fd = fds[0]] {
                SocketChannel in(fd);
                RecordingChannel recording(in, &d->op);
                d->reply = decode(recording, &d->op);
                // Whatever the decoder left is read away, so the steps
                // that still arrive never block.
                char sink[4096];
                while (recording.readSome(sink, sizeof(sink)) > 0) {}
            });
            m_decoding[key] = decoding;
        } else {
            decoding = it->second;
        }
        // No further step is expected for this entry, so the table lets go and the local reference
        // decides when it ends.
        if (last || (first && s.earlyReply))
            m_decoding.erase(key);
    }
    abandoned.reset();
    {
        // Written without the lock: the write blocks when the socket is full, and the decoder may
        // need the mutex before it reads on.
        const char *p = requestBytes.constData();
        qsizetype left = requestBytes.size();
        while (left > 0) {
            const qint64 n = decoding->writer->writeSome(p, size_t(left));
            if (n <= 0)
                break;
            p += n;
            left -= qsizetype(n);
        }
    }
    if (!last && first && s.earlyReply) {
        // Ends the decoder on the partial input; its result is dropped and no operation is logged.
        decoding.reset();
        MemoryChannel out;
        ArgumentMarshaller w(nullptr, &out);
        // Item 1 carries the error text and item 0 the result that ends an answer, the same form
        // that decode uses for failures.
        w.mvWriteItem(1);
        w.writeString(QStringLiteral("The request is too large."));
        w.mvWriteItem(0);
        w.writeInt32(E_FAIL);
        w.flush();
        return answer(QStringLiteral("SendResponse"), out.output());
    }
    // Steps before the last are acknowledged with an empty reply, which tells the client to send
    // on.
    if (!last)
        return answer(QStringLiteral("SendResponse"), QByteArray());
    // Signals the end of the input and waits for the decoder; op and reply may be read only after
    // this.
    decoding->finish();
    const Operation op = decoding->op;
    {
        std::lock_guard lock(m_mutex);
        m_operations.push_back(op);
    }
    log(QStringLiteral("decoded: ") + op.decoded);
    // A streamed reply is written straight to the socket and takes no part in the pending answers
    // below.
    if (decoding->reply.stream) {
        *close = !sendStreamed(fd, decoding->reply);
        return "sent";
    }
    const QByteArray reply = decoding->reply.bytes;
    if (s.pendingAnswers > 0) {
        {
            std::lock_guard lock(m_mutex);
            m_held[key] = reply;
            // One less, because the answer sent now is itself a pending one. With 3, this request
            // and two PendingRequests get "pending", and the third PendingRequest gets the reply.
            m_pendingLeft[key] = s.pendingAnswers - 1;
        }
        return answer(QStringLiteral("PendingResponse"), QByteArray());
    }
    return answer(QStringLiteral("SendResponse"), reply);
}

// Runs on the decoding thread and may start before the request is complete, as its reads wait for
// further steps. It reads the operation code and then the arguments in wire order, and returns
// either finished bytes or a function that produces them later.
PeerReply TestPeer::decode(ByteChannel &in, Operation *op)
{
    const Script s = script();
    MemoryChannel out;
    PeerInterfaces interfaces;
    ArgumentMarshaller r(&in, nullptr, &interfaces);
    ArgumentMarshaller w(nullptr, &out);
    PeerReply answer;
    // Reads the rest of the request, so that the size and the bytes in the log entry cover all of
    // it.
    const auto drain = [&] {
        char sink[4096];
        while (in.readSome(sink, sizeof(sink)) > 0) {}
    };
    try {
        std::int32_t code = 0;
        r.readInt32(&code);
        op->code = code;
        bool first = false;
        if (s.firstReplies.contains(code)) {
            // Decoding threads of several sessions can meet the same code at once; the lock makes
            // sure that one of them takes the one-time reply.
            std::lock_guard lock(m_mutex);
            first = !m_firstUsed.contains(code);
            m_firstUsed << code;
        }
        if (first || s.replies.contains(code)) {
            // Drained before the text is made, since that text quotes the request size.
            drain();
            op->decoded = QStringLiteral("operation %1 (%2 bytes)").arg(code).arg(op->requestSize);
            answer.bytes = first ? s.firstReplies.value(code) : s.replies.value(code);
            return answer;
        }
        if (code == 8 || code == 19) {
            // Get and a lock's Begin: the files of the documents asked for.
            std::int32_t fileType = 0;
            // A Get has a file type before its list of documents; a lock's Begin starts with the
            // list, so its type is logged as 0.
            if (code == 8)
                r.readInt32(&fileType);
            std::shared_ptr<ArrayValue> documents;
            r.readSafeArray(&documents);
            drain();
            std::vector<std::pair<std::int32_t, qint64>> wanted;
            qint64 total = 0;
            QStringList ids;
            if (documents && documents->elementType() == VT_RECORD) {
                for (const Record &d : documents->recordElements()) {
                    const std::int32_t id = recordInt(d, u"mlDocumentID");
                    // -1 marks a document that the script has no file for; it counts as 0 in the
                    // total. With file 1 of 100 bytes and a request for 1 and 2, the sizes are 100
                    // and -1 and the total is 100.
                    const qint64 size = s.files.value(id, -1);
                    wanted.emplace_back(id, size);
                    total += std::max<qint64>(size, 0);
                    ids << QString::number(id);
                }
            }
            op->decoded = QStringLiteral("%1 type=%2 documents=%3")
                              .arg(code == 8 ? QStringLiteral("Get") : QStringLiteral("LockBegin"))
                              .arg(fileType)
                              .arg(ids.join(QLatin1Char(',')));
            const int piece = std::max(1, s.filePiece);
            const int chunk = std::max(1, s.replyChunk);
            const bool lock = code == 19;
            // Everything is captured by value, because the function runs on the connection's
            // worker after decode has returned.
            answer.stream = [wanted, total, piece, chunk, lock](const std::function<bool(const QByteArray &)> &sink) {
                QByteArray buffer;
                AppendChannel channel(&buffer);
                ArgumentMarshaller out(nullptr, &channel);
                // Collects marshalled bytes until at least one chunk is ready, then hands them on;
                // with all set, whatever is left goes too. False means that the receiver has given
                // up.
                const auto pass = [&](bool all) {
                    out.flush();
                    if (buffer.size() < chunk && !all)
                        return true;
                    const bool ok = sink(buffer);
                    buffer.resize(0); // keeps its memory
                    return ok;
                };
                if (lock) {
                    out.mvWriteItem(25);
                    out.writeInt16(1); // no lock records
                }
                out.mvWriteItem(10);
                out.writeInt32(std::int32_t(wanted.size()));
                out.writeInt64(total);
                QByteArray data;
                for (const auto &[id, size] : wanted) {
                    // A file is item 11 with name, size and date, then an item 12 for each piece,
                    // then item 13 with its result. An empty or missing file has no pieces, as the
                    // loop does not run for 0 or -1.
                    out.mvWriteItem(11);
                    out.writeVariant(Variant::fromString(QStringLiteral("doc-%1.bin").arg(id)));
                    out.writeInt64(std::max<qint64>(size, 0));
                    out.writeDouble(46000.5);
                    for (qint64 at = 0; at < size;) {
                        const qint64 n = std::min<qint64>(size - at, piece);
                        data.resize(qsizetype(n));
                        char *p = data.data();
                        for (qint64 i = 0; i < n; ++i)
                            p[i] = fileByte(at + i);
                        out.mvWriteItem(12);
                        out.writeBlob(data);
                        at += n;
                        if (!pass(false))
                            return;
                    }
                    out.mvWriteItem(13);
                    // A missing file fails by itself here, while the operation as a whole still
                    // ends with S_OK.
                    out.writeInt32(size < 0 ? std::int32_t(0x80070002) : S_OK);
                }
                out.mvWriteItem(0);
                out.writeInt32(S_OK);
                // Sends the remainder, which may be the whole answer when it is shorter than one
                // chunk.
                pass(true);
            };
            return answer;
        }
        if (code == 17 || code == 26) {
            // An add's End and the archive file: the streams follow the
            // arguments; the peer tells their sizes and checksums.
            QString what;
            std::size_t streams = 1;
            if (code == 17) {
                std::shared_ptr<ArrayValue> records;
                r.readSafeArray(&records);
                // The presence bytes were gathered while the array above was read, so the count is
                // valid only after it. A presence of 101 means two streams.
                streams = std::size_t(std::count(interfaces.presence.begin(), interfaces.presence.end(), true));
                const QString type = records && records->recordInfo() ? records->recordInfo()->name : QString();
                what = QStringLiteral("End %1 x%2 presence=").arg(type).arg(records ? records->count() : 0);
                for (bool p : interfaces.presence)
                    what += p ? QLatin1Char('1') : QLatin1Char('0');
            } else {
                std::int32_t a = 0, b = 0;
                r.readInt32(&a);
                r.readInt32(&b);
                what = QStringLiteral("PutArchiveFile %1 %2").arg(a).arg(b);
            }
            QStringList sums;
            // The streams lie one behind the other without a separator, so they have to be read in
            // order, each up to its own announced size.
            for (std::size_t i = 0; i < streams; ++i)
                sums << readStream(r);
            drain();
            op->decoded = what + QStringLiteral(" streams=") + sums.join(QLatin1Char(','));
            if (code == 17) {
                w.mvWriteItem(23);
                w.writeSafeArray(nullptr);
            }
            w.mvWriteItem(0);
            w.writeInt32(S_OK);
            w.flush();
            answer.bytes = out.output();
            return answer;
        }
        if (code == 1) {
            LoginIn li;
            BStr scrambled;
            // The fields carry no tags; this order is the wire format.
            r.readGuid(&li.moVaultID);
            r.readGuid(&li.moViewID);
            r.readString(&li.moViewPath);
            r.readString(&li.moComputer);
            r.readString(&li.moDomain);
            r.readString(&li.moUsername);
            r.readString(&scrambled);
            QString password = unscramblePassword(scrambled.toString());
            // The log tells the length of the scrambled password and not its text.
            op->decoded = QStringLiteral("Login vault=%1 view=%2 viewPath=%3 computer=%4 domain=%5 user=%6 "
                                         "password=(%7 units scrambled)")
                              .arg(li.moVaultID.toString(), li.moViewID.toString(), li.moViewPath.toString(),
                                   li.moComputer.toString(), li.moDomain.toString(), li.moUsername.toString())
                              .arg(scrambled.length());
            // User name and password must match exactly, case included, unlike the administrator's
            // name further down.
            const bool ok = li.moUsername.toString() == s.user && password == s.password;
            // Overwritten as soon as it has been compared, on both outcomes.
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
            // The password travels scrambled in this direction too, so the client has to undo it
            // as the peer does for a login.
            w.writeString(scramblePassword(s.password));
            w.writeInt32(7);
            w.writeInt64(0x1F);
            w.writeString(s.user);
            w.writeString(QStringLiteral("en"));
            w.writeInt16(0);
            w.mvWriteItem(0);
            w.writeInt32(S_OK);
        } else if (webAdminOperation(code, r, w, op)) {
            // Reached when the operation was one of the web server's; its answer is already in w,
            // and only unread request bytes remain.
            drain();
        } else if (code == kOpEcho) {
            QByteArray blob;
            r.readBlob(&blob);
            op->decoded = QStringLiteral("Echo %1 bytes").arg(blob.size());
            w.mvWriteItem(kTagEcho);
            w.writeBlob(blob);
            w.mvWriteItem(0);
            w.writeInt32(S_OK);
        } else {
            // An unknown operation is read to its end and logged with its first 64 bytes in hex
            // before it is refused.
            drain();
            op->decoded = QStringLiteral("operation %1 (%2 bytes): %3")
                              .arg(code)
                              .arg(op->requestSize)
                              .arg(hex(op->request.left(64)));
            w.mvWriteItem(1);
            w.writeString(QStringLiteral("The operation is not offered by this server."));
            w.mvWriteItem(0);
            w.writeInt32(E_NOTIMPL);
        }
    } catch (const ComError &e) {
        // Appended, so the log still shows what had been decoded before the failure.
        op->decoded += QStringLiteral(" [undecodable: %1]").arg(e.description());
        // A new channel, because w may already hold part of an answer, and that part must not go
        // out in front of the error.
        MemoryChannel err;
        ArgumentMarshaller we(nullptr, &err);
        we.mvWriteItem(1);
        we.writeString(e.description());
        we.mvWriteItem(0);
        we.writeInt32(e.error());
        we.flush();
        answer.bytes = err.output();
        return answer;
    }
    // The marshaller may still hold bytes back, so it is flushed before the output is taken.
    w.flush();
    answer.bytes = out.output();
    return answer;
}

namespace {

QString textOf(const Record &r, QStringView name)
{
    BStr s;
    r.value(name).toBStr(&s);
    return s.toString();
}

// Needs the types that the TestPeer constructor registers. The GUID is not checked, so pass one of
// the literals from the registration.
std::shared_ptr<const RecordInfo> webServerRecord(const char *guid)
{
    std::shared_ptr<const RecordInfo> info;
    GetRecordInfoFromGuids(kWebServerLibrary, 1, 0, 9, *Guid::parse(QString::fromLatin1(guid)), &info);
    return info;
}

// The record type comes from the GUID and not from the first record, so an empty list still goes
// out as an array of the right type.
void writeRecords(ArgumentMarshaller &w, const char *guid, const std::vector<Record> &records)
{
    const ArrayValue array = ArrayValue::records(webServerRecord(guid), records);
    w.writeSafeArray(&array);
}

// Writes a complete answer, final item included. The caller has to return straight away, or the
// success result would be appended behind it.
void fail(ArgumentMarshaller &w, HRESULT hr, const QString &text)
{
    w.mvWriteItem(1);
    w.writeString(text);
    w.mvWriteItem(0);
    w.writeInt32(hr);
}

} // namespace

// Returns false, with nothing read or written, when the code is not a web administration
// operation, so decode can try the next case. True means that w holds the answer, be it a result
// or a failure.
bool TestPeer::webAdminOperation(std::int32_t code, ArgumentMarshaller &r, ArgumentMarshaller &w, Operation *op)
{
    if (code < 42 || code > 55)
        return false;
    // Held for the whole operation, since the state is checked and changed in several steps.
    // Nothing called below may lock the mutex again.
    std::lock_guard lock(m_mutex);
    WebAdmin &a = m_admin;
    if (code == 42) {
        BStr domain, user, scrambled;
        r.readString(&domain);
        r.readString(&user);
        r.readString(&scrambled);
        QString password = unscramblePassword(scrambled.toString());
        op->decoded = QStringLiteral("AdminLogin domain=%1 user=%2 password=(%3 units scrambled)")
                          .arg(domain.toString(), user.toString())
                          .arg(scrambled.length());
        // The administrator's name is compared without regard to case, the password exactly.
        const bool ok = user.toString().compare(a.user, Qt::CaseInsensitive) == 0 && password == a.password;
        wipe(password);
        if (!ok) {
            fail(w, E_VONK_LOGIN_FAILED, QStringLiteral("The user name or password is wrong."));
            return true;
        }
        w.mvWriteItem(0);
        w.writeInt32(S_OK);
        return true;
    }
    // Every other operation needs the administration session.
    const std::optional<Guid> vault = Guid::parse(op->info.value(QStringLiteral("Vault")));
    // The session is recognised by the vault GUID in the message header; a missing or unreadable
    // one is refused like a wrong one. The login above comes first because it cannot have it yet.
    if (!vault || *vault != kWebAdminVaultGuid) {
        op->decoded = QStringLiteral("web administration operation %1 without its session").arg(code);
        fail(w, E_VONK_NOT_LOGGED_IN, QStringLiteral("Not logged in to the web server."));
        return true;
    }
    // Configuration names match without regard to case, so "Main" and "main" are the same
    // configuration.
    const auto findConfig = [&](const QString &name) {
        return std::find_if(a.configurations.begin(), a.configurations.end(), [&](const Record &c) {
            return textOf(c, u"moName").compare(name, Qt::CaseInsensitive) == 0;
        });
    };
    // Roots and favourites are stored under the lower-case name, to agree with the comparison
    // above.
    const auto key = [](const QString &name) { return name.toLower(); };
    BStr s1, s2;
    Record record;
    switch (code) {
    case 43:
        r.readRecord(&record);
        op->decoded = QStringLiteral("AddConfiguration %1").arg(textOf(record, u"moName"));
        if (findConfig(textOf(record, u"moName")) != a.configurations.end()) {
            fail(w, E_FAIL, QStringLiteral("A configuration of that name exists."));
            return true;
        }
        a.configurations.push_back(record);
        break;
    case 44: {
        r.readString(&s1);
        op->decoded = QStringLiteral("RemoveConfiguration %1").arg(s1.toString());
        const auto it = findConfig(s1.toString());
        if (it == a.configurations.end()) {
            fail(w, E_FAIL, QStringLiteral("The configuration does not exist."));
            return true;
        }
        a.configurations.erase(it);
        // The roots go with their configuration; otherwise a new one of the same name would
        // inherit them.
        a.roots.erase(key(s1.toString()));
        break;
    }
    case 45: {
        r.readString(&s1);
        r.readRecord(&record);
        op->decoded = QStringLiteral("EditConfiguration %1 -> %2").arg(s1.toString(), textOf(record, u"moName"));
        const auto it = findConfig(s1.toString());
        if (it == a.configurations.end()) {
            fail(w, E_FAIL, QStringLiteral("The configuration does not exist."));
            return true;
        }
        *it = record;
        // Moves the list of roots to the new name without copying it: renaming "Web" to "Intern"
        // turns the key "web" into "intern". A configuration without roots yields an empty node,
        // and there is nothing to insert.
        auto roots = a.roots.extract(key(s1.toString()));
        if (!roots.empty()) {
            roots.key() = key(textOf(record, u"moName"));
            a.roots.insert(std::move(roots));
        }
        break;
    }
    case 46:
        op->decoded = QStringLiteral("GetConfigurations");
        w.mvWriteItem(50);
        writeRecords(w, "{BD4806FB-5CC1-43C3-B0AA-9198E2E55918}", a.configurations);
        break;
    case 47:
        r.readString(&s1);
        r.readRecord(&record);
        op->decoded = QStringLiteral("AddRoot %1 %2").arg(s1.toString(), textOf(record, u"moVaultName"));
        if (findConfig(s1.toString()) == a.configurations.end()) {
            fail(w, E_FAIL, QStringLiteral("The configuration does not exist."));
            return true;
        }
        a.roots[key(s1.toString())].push_back(record);
        break;
    case 48: {
        r.readString(&s1);
        r.readString(&s2);
        op->decoded = QStringLiteral("RemoveRoot %1 %2").arg(s1.toString(), s2.toString());
        // An unknown name gives an empty list, so removing a root that does not exist succeeds.
        auto &list = a.roots[key(s1.toString())];
        std::erase_if(list, [&](const Record &root) {
            return textOf(root, u"moVaultGUID").compare(s2.toString(), Qt::CaseInsensitive) == 0;
        });
        break;
    }
    case 49:
        r.readString(&s1);
        op->decoded = QStringLiteral("GetRoots %1").arg(s1.toString());
        w.mvWriteItem(51);
        // An unknown configuration is answered with an empty array and not with an error.
        writeRecords(w, "{386F7620-2B87-41F7-A93D-1579EDCFE64E}", a.roots[key(s1.toString())]);
        break;
    case 50:
        r.readString(&s1);
        r.readString(&s2);
        r.readRecord(&record);
        op->decoded =
            QStringLiteral("AddFavourite %1 %2 %3").arg(s1.toString(), s2.toString(), textOf(record, u"moName"));
        // An exact comparison with the one name that the test wants refused; with no such name
        // set, everything is taken.
        if (!a.refusedFavourite.isEmpty() && textOf(record, u"moName") == a.refusedFavourite) {
            fail(w, E_FAIL, QStringLiteral("The favourite is refused."));
            return true;
        }
        // The key is the configuration in lower case and the vault GUID in upper case. The
        // operations on favourites build it alike, so the spelling in a request does not matter.
        a.favourites[{key(s1.toString()), s2.toString().toUpper()}].push_back(record);
        break;
    case 51: {
        std::int32_t project = 0;
        r.readString(&s1);
        r.readString(&s2);
        r.readInt32(&project);
        op->decoded = QStringLiteral("RemoveFavourite %1 %2 %3").arg(s1.toString(), s2.toString()).arg(project);
        // Removes every favourite of the project in this list, and succeeds if there is none.
        std::erase_if(a.favourites[{key(s1.toString()), s2.toString().toUpper()}], [&](const Record &f) {
            std::int32_t id = 0;
            f.value(u"mlProjectID").toInt32(&id);
            return id == project;
        });
        break;
    }
    case 52:
        r.readString(&s1);
        r.readString(&s2);
        op->decoded = QStringLiteral("GetFavourites %1 %2").arg(s1.toString(), s2.toString());
        w.mvWriteItem(52);
        writeRecords(w, "{4CD583D2-F9CF-480E-B651-11535F8E53A6}",
                     a.favourites[{key(s1.toString()), s2.toString().toUpper()}]);
        break;
    case 53:
        op->decoded = QStringLiteral("GetURIs");
        // Fails until a SetURIs has stored a public address that is not empty.
        if (a.urisUnset && a.publicUri.isEmpty()) {
            fail(w, E_VONK_NOT_INITIALIZED, QStringLiteral("The web server has no public URL."));
            return true;
        }
        w.mvWriteItem(53);
        w.writeString(a.publicUri);
        w.writeString(a.secureUri);
        break;
    case 54:
        r.readString(&s1);
        r.readString(&s2);
        op->decoded = QStringLiteral("SetURIs %1 %2").arg(s1.toString(), s2.toString());
        a.publicUri = s1.toString();
        a.secureUri = s2.toString();
        break;
    case 55:
        op->decoded = QStringLiteral("GetLogFile");
        // The log goes out in the item sequence of a Get for a single file: count and total, file
        // head, pieces, file result.
        w.mvWriteItem(10);
        w.writeInt32(1);
        w.writeInt64(a.log.size());
        w.mvWriteItem(11);
        w.writeVariant(Variant::fromString(QStringLiteral("webserver.log")));
        w.writeInt64(a.log.size());
        w.writeDouble(46000.5);
        // A log of 10000 bytes gives pieces of 4096, 4096 and 1808; an empty one gives none, and
        // the items around them still follow.
        for (qsizetype at = 0; at < a.log.size(); at += 4096) {
            w.mvWriteItem(12);
            w.writeBlob(a.log.mid(at, 4096));
        }
        w.mvWriteItem(13);
        w.writeInt32(S_OK);
        break;
    default:
        return false;
    }
    // The shared ending for operations that succeeded; the failing branches have returned before
    // this with their own final item.
    w.mvWriteItem(0);
    w.writeInt32(S_OK);
    return true;
}

} // namespace hs::lathewire::testpeer
