#pragma once
// A scriptable stand-in for the web server's service page, on loopback. It
// speaks HTTP/1.1 with keep-alive, reads the SOAP/DIME steps of a request,
// decodes the request with the connection's own codec while its steps
// arrive, answers the login operations, an echo operation and the file
// operations (files served and files received in pieces, never whole),
// answers other operations with scripted reply bytes, and logs every
// message and every decoded operation for the tests. Scripts make it
// answer pending, early, with errors, with other Info headers, close
// sockets, truncate records, answer HTTP 500 or stay silent.
//
// A POST to "/echo" answers the body unchanged (for comparisons with other
// HTTP clients).

#include "platform/comvalue.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace hs::lathewire {
class ArgumentMarshaller;
class ByteChannel;
} // namespace hs::lathewire

namespace hs::lathewire::testpeer {

// The operation code of the echo operation: a blob in, the same blob back
// under reply tag 1000.
inline constexpr std::int32_t kOpEcho = 1000;
inline constexpr std::int32_t kTagEcho = 1000;

struct Script
{
    int pendingAnswers = 0; // PendingResponse answers before the real one
    bool earlyReply = false; // answer the first step of a long request at once
    bool infoHeader = true; // answers carry the Info header
    QString programVersion = QStringLiteral("34.2.2"); // empty: no ProgramVersion element
    QString otherHeader; // a first header child of another name instead
    bool otherHeaderMustUnderstand = false;
    std::int32_t errorHresult = 0; // non-zero: answer ErrorResponse with it
    QString errorString;
    bool plainAnswers = false; // envelopes without DIME framing where no data follows
    bool packReplies = false; // reply payloads packed
    int closeOnRequest = -1; // close without answering the n-th HTTP request (1-based)
    bool truncateReply = false; // the data record of a reply ends early
    int httpStatus = 200; // another status answers with `httpBody`
    QByteArray httpBody;
    bool silent = false; // read requests, never answer
    int silentFrom = 0; // from the n-th HTTP request on (1-based), never answer
    int replyChunk = 1 << 20; // reply bytes per DIME record

    // Accepted logins.
    QString user = QStringLiteral("Admin");
    QString password = QStringLiteral("secret");

    // Reply bytes (reply items) given as they stand for an operation code,
    // in place of the peer's own answer.
    QMap<std::int32_t, QByteArray> replies;
    // Reply bytes for the first request of an operation code after the
    // script was set; later requests get `replies` or the peer's own answer.
    QMap<std::int32_t, QByteArray> firstReplies;
    // The files a Get or a lock's Begin serves: document ID -> size. Their
    // bytes are fileByte(offset); the answer is streamed, never held whole.
    QMap<std::int32_t, qint64> files;
    // Bytes of file data per WriteData item.
    int filePiece = 64 * 1024;
};

// What the peer keeps as an older web server's administration: the
// administrator's login, the configurations (WebConfig records), the
// published vaults of each configuration (WebRoot, by configuration name),
// the favourites of a published vault (WebFavourite, by configuration name
// and vault GUID), the two connection URLs and the log.
struct WebAdmin
{
    QString user = QStringLiteral("admin");
    QString password = QStringLiteral("secret");
    std::vector<Record> configurations;
    std::map<QString, std::vector<Record>> roots;
    std::map<std::pair<QString, QString>, std::vector<Record>> favourites;
    QString publicUri;
    QString secureUri;
    // While no public URL is set, GetURIs answers E_VONK_NOT_INITIALIZED.
    bool urisUnset = false;
    QByteArray log;
    // AddFavourite refuses a favourite of this name (none when empty).
    QString refusedFavourite;
};

// Registers the web server's own record types (WebConfig, WebRoot,
// WebFavourite) as the server knows them.
void registerWebServerRecords();

// The byte at `offset` of every file the peer serves.
inline char fileByte(qint64 offset) { return char((offset * 131 + (offset >> 12)) & 0xFF); }

// One HTTP message as the peer received it.
struct Message
{
    QString path;
    QString action;
    QString name; // SendRequest, PendingRequest, LogoutRequest
    QMap<QString, QString> parameters;
    QMap<QString, QString> info; // children of the Info header
    QString infoElement; // "SOAPSDK4:Info" as written
    QString messageElement; // "SOAPSDK5:SendRequest" as written
    bool mustUnderstand = false;
    qsizetype requestBytes = 0; // unpacked request bytes of the step
    bool packed = false;
};

// One decoded operation.
struct Operation
{
    std::int32_t code = 0;
    QString decoded; // readable form (passwords left out)
    QByteArray request; // the request bytes (the first MiB of them)
    qint64 requestSize = 0; // all request bytes
    QMap<QString, QString> info;
};

// The peer's answer to one operation: reply bytes, or a stream of them.
struct PeerReply
{
    QByteArray bytes;
    // When set, produces the reply in pieces, each handed to `sink`
    // (false from the sink stops it).
    std::function<void(const std::function<bool(const QByteArray &)> &sink)> stream;
};

class TestPeer
{
public:
    TestPeer();
    ~TestPeer();
    TestPeer(const TestPeer &) = delete;
    TestPeer &operator=(const TestPeer &) = delete;

    // Listens on 127.0.0.1 (port 0: any free one). False on failure.
    bool start(std::uint16_t port = 0);
    void stop();
    std::uint16_t port() const { return m_port; }
    QString url() const; // "http://127.0.0.1:<port>/lathewire"

    void setScript(const Script &script);
    Script script() const;
    void setWebAdmin(const WebAdmin &admin);
    WebAdmin webAdmin() const;

    std::vector<Message> messages() const;
    std::vector<Operation> operations() const;
    int connectionsAccepted() const { return m_accepted.load(); }
    void clearLog();
    // Log lines are also written here when set (the peer program's output).
    void setLogSink(std::function<void(const QString &)> sink);

    // Closes the kept connections (as a server closes idle ones).
    void closeConnections();

private:
    void acceptLoop();
    void serve(int fd);
    QByteArray handle(int fd, const QByteArray &path, const QByteArray &action, const QByteArray &body, bool *close);
    // Decodes one request read from `in` (until it ends).
    PeerReply decode(ByteChannel &in, Operation *op);
    bool sendStreamed(int fd, const PeerReply &reply);
    QByteArray envelope(const QString &name, const QList<QPair<QString, QString>> &params) const;
    // The web administration operations (false: not one of them).
    bool webAdminOperation(std::int32_t code, ArgumentMarshaller &r, ArgumentMarshaller &w, Operation *op);
    QByteArray frame(const QString &name, const QList<QPair<QString, QString>> &params, const QByteArray &reply,
                     bool truncate) const;
    void log(const QString &line);

    mutable std::mutex m_mutex;
    Script m_script;
    WebAdmin m_admin;
    std::vector<Message> m_messages;
    std::vector<Operation> m_operations;
    std::function<void(const QString &)> m_sink;
    // The request being decoded while its steps arrive, per session and
    // object.
    std::map<QString, std::shared_ptr<struct Decoding>> m_decoding;
    // A reply held back while pending answers are given.
    QMap<QString, QByteArray> m_held;
    QMap<QString, int> m_pendingLeft;
    int m_requestCount = 0;
    QList<std::int32_t> m_firstUsed;

    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping {false};
    std::atomic<int> m_accepted {0};
    std::thread m_acceptThread;
    std::list<std::thread> m_workers;
    std::vector<int> m_clients;
};

} // namespace hs::lathewire::testpeer
