#pragma once
// The HTTP side of the web service connection. SoapHandler posts SOAP/DIME
// messages to the service page through libcurl (one reused handle per
// connection, so consecutive messages share the HTTP connection) and hands
// the answer's DIME records to the caller as they arrive. WebServerHandler
// owns the connection's worker thread: per exchange it reads the request
// bytes from a socket pair, sends them in steps of at most 65535 bytes,
// follows pending answers, writes the reply bytes into a second socket pair
// and turns every failure into error items of the reply.

#include "webconnection/soap.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace hs::lathewire {

class SocketChannel;

// Time limits of an exchange; tests shorten them.
struct Timings
{
    int connectMs = 15000; // connecting to the web server
    int readMs = 60000; // no byte moving in either direction
    int deadlineMs = 600000; // one whole exchange, pending answers included
    int backoffFirstMs = 100; // first pause before asking again
    int backoffMaxMs = 2000; // longest pause between pending requests
};
Timings timings();
void setTimings(const Timings &t);

// A location taken apart: the whole text is lower-cased first.
struct CrackedUrl
{
    enum Service { None, Http, Ftp, Gopher };
    Service service = None;
    bool secure = false;
    QString scheme; // with its ':'
    QString host;
    int port = 0;
    QString path; // from the first '/' after the host
};
CrackedUrl crackUrl(const QString &location);

using Clock = std::chrono::steady_clock;

// What a call cancelled by the user reports.
QString cancelledText();

class SoapHandler
{
public:
    // `location` is the whole service URL; `headers` (not owned) supplies
    // and reads the SOAP header.
    SoapHandler(QString location, CHeaderHandler *headers);
    virtual ~SoapHandler();
    SoapHandler(const SoapHandler &) = delete;
    SoapHandler &operator=(const SoapHandler &) = delete;

    const QString &location() const { return m_location; }
    CHeaderHandler *headers() const { return m_headers; }
    // True when the location uses https.
    bool isSecure() const;
    // Whether the location names this computer (localhost, 127.0.0.0/8 or
    // ::1): a request there never leaves the computer.
    bool isLoopback() const;

    // Set by the calling side when a reply ends with success, cleared by a
    // logout.
    std::atomic<bool> sessionEstablished {false};

    void setAction(const char *action) { m_action = action; }
    void beginMessage(const QString &name);
    void addParameter(const QString &name, const QString &value);
    void addAttachment(const QByteArray &payload, bool last);

    // Called with each answer record and whether more records follow.
    using RecordFn = std::function<void(const DimeRecord &record, bool more)>;
    // Posts the message (the envelope record and the pending attachments,
    // or the envelope text alone) and hands the answer's records to `fn`
    // while they arrive. Throws on failure; a connection dropped before any
    // answer byte arrived is reconnected and the message sent once more.
    // The transfer ends early (E_ABORT) as soon as `stop` or `cancel` is set.
    void sendMessage(bool withAttachments, const RecordFn &fn, Clock::time_point deadline,
                     const std::atomic<bool> *stop, const std::atomic<bool> *cancel = nullptr);
    // Drops the HTTP connection; the next message connects anew.
    void closeConnection();

private:
    void connect();
    bool postOnce(const QByteArray &body, const RecordFn &fn, Clock::time_point deadline, const std::atomic<bool> *stop,
                  const std::atomic<bool> *cancel, bool fresh);

    QString m_location;
    QByteArray m_url;
    bool m_secure = false;
    CHeaderHandler *m_headers;
    const char *m_action = "";
    QString m_message;
    QList<QPair<QString, QString>> m_parameters;
    QByteArray m_attachments;
    void *m_curl = nullptr; // CURL*, owned
};

// What one exchange shares between the calling thread and the worker.
struct ExchangeShared
{
    // Signalled when the server answered before all request bytes were sent.
    std::atomic<bool> earlyReply {false};
    // Set by the caller when its request is incomplete (writing failed): the
    // worker then sends nothing more for it.
    std::atomic<bool> abandon {false};
};

// The calling side's ends of one exchange.
struct CallerEnds
{
    std::unique_ptr<SocketChannel> request; // write the request, then close
    std::unique_ptr<SocketChannel> reply; // read the reply items
    std::shared_ptr<ExchangeShared> shared;
};

class WebServerHandler
{
public:
    WebServerHandler();
    virtual ~WebServerHandler();
    WebServerHandler(const WebServerHandler &) = delete;
    WebServerHandler &operator=(const WebServerHandler &) = delete;

    void setSoapHandler(std::shared_ptr<SoapHandler> handler);
    // The connection's last-cancelled flag, set when an exchange is given up
    // at its deadline.
    void setCancelledFlag(std::atomic<bool> *flag) { m_cancelled = flag; }

    // Creates the two socket pairs, gives the worker its ends and starts it.
    CallerEnds startExchange(bool pack, bool logout);
    // Waits until the worker has finished the exchange.
    void waitDone();
    // True while the worker thread runs (for tests of its lifetime).
    bool isRunning() const { return m_running.load(); }
    // While on, the running exchange stops at once and every exchange that
    // starts ends before it sends anything; each reports E_ABORT. Safe from
    // any thread.
    void setCancelRequests(bool cancel);
    bool cancelRequests() const { return m_cancelRequests.load(); }

private:
    void threadMain();
    void runExchange();
    bool runStep(SocketChannel &request, SocketChannel &reply, bool first);
    void runLogout(SocketChannel &reply);
    void pause(int ms);

    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_start = false;
    bool m_done = true;
    bool m_stop = false;
    std::atomic<bool> m_stopFlag {false};
    std::atomic<bool> m_cancelRequests {false};
    std::atomic<bool> m_running {false};
    std::atomic<bool> *m_cancelled = nullptr;

    // The current exchange (worker side).
    std::shared_ptr<SoapHandler> m_soap;
    std::shared_ptr<SoapHandler> m_exchangeSoap;
    int m_requestFd = -1;
    int m_replyFd = -1;
    std::shared_ptr<ExchangeShared> m_shared;
    bool m_pack = false;
    bool m_logout = false;
    Clock::time_point m_deadline;

    std::thread m_thread;
};

} // namespace hs::lathewire
