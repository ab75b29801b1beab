/*
 * Carries a caller's request bytes to a SOAP web server through libcurl and brings the answer
 * bytes back. startExchange makes two socket pairs and wakes the worker thread, which reads the
 * request in steps, posts each as a DIME message, polls while the server answers pending and
 * writes the answer payloads to the reply socket. SoapHandler keeps one curl handle between
 * messages, and a message is built by beginMessage, then parameters and attachments, then
 * sendMessage. Errors raised on the worker, also those inside curl's callbacks, end up as a tagged
 * report on the reply socket. The worker's mutex guards the hand-over of an exchange, so one
 * exchange has to be done before the next is started.
 */
#include "webconnection/transport.h"

#include "webconnection/marshaller.h"
#include "webconnection/velmoraapi.h"
#include "webconnection/wireconst.h"

#include "outside/lazyload/curlapi.h"
#include "platform/hresult.h"
#include "shared/infra/settings.h"

#include <QUrl>

#include <cerrno>
#include <unistd.h>

namespace hs::lathewire {

namespace {

// Guards g_timings, which is shared by all handlers and may be read by a worker thread while
// another thread sets it.
std::mutex g_timingsMutex;
Timings g_timings;

// WinINet error numbers the failures are reported with.
constexpr DWORD kInternetTimeout = 12002;
constexpr DWORD kInternetNameNotResolved = 12007;
constexpr DWORD kInternetCannotConnect = 12029;
constexpr DWORD kInternetConnectionAborted = 12030;
constexpr DWORD kInternetInvalidCa = 12045;
constexpr DWORD kInternetSecCertErrors = 12055;
constexpr DWORD kInternetRedirect = 12039;

// The web client library, opened with the first connection. Every caller
// past that point holds a handle, so the library is open.
const hs::lazyload::CurlApi &curlLib() { return *hs::lazyload::curlApi(); }

// Maps a curl result to the WinINet error a caller sees as an HRESULT. Results without a case of
// their own, such as a send or receive error, count as an aborted connection. A time-out has to
// keep its own code, because runExchange compares with it to tell an abandoned request.
HRESULT curlFailure(CURLcode rc)
{
    switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
        return HRESULT_FROM_WIN32(kInternetTimeout);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HRESULT_FROM_WIN32(kInternetNameNotResolved);
    case CURLE_COULDNT_CONNECT:
        return HRESULT_FROM_WIN32(kInternetCannotConnect);
    case CURLE_PEER_FAILED_VERIFICATION:
        return HRESULT_FROM_WIN32(kInternetInvalidCa);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return HRESULT_FROM_WIN32(kInternetSecCertErrors);
    default:
        return HRESULT_FROM_WIN32(kInternetConnectionAborted);
    }
}

// Settings of ours under the product's key.
QString caFileSetting()
{
    Registry reg;
    QString file;
    // The key is opened for reading and is not created; without the key or the value the result is
    // empty, and connect() then leaves curl's own certificate store in place.
    if (reg.mbOpen(HKEY_CURRENT_USER, QString::fromUtf16(kProductRootKey) + QStringLiteral("\\Lathewire"),
                   KEY_QUERY_VALUE, false))
        reg.mbGetString(QStringLiteral("CertificateAuthorityFile"), file);
    return file;
}

// State of one transfer, shared by postOnce and the two curl callbacks. It lives on postOnce's
// stack, so the pointers curl holds to it are good only until curl_easy_perform returns.
struct Transfer
{
    DimeReader reader;
    const SoapHandler::RecordFn *fn = nullptr;
    // An exception caught in onWrite, kept here until postOnce can throw it again outside curl.
    std::exception_ptr error;
    // Either flag may be null, which counts as not set.
    const std::atomic<bool> *stop = nullptr;
    const std::atomic<bool> *cancel = nullptr;
    DimeRecord record; // reused: its buffer serves record after record
};

// Curl's write callback: feeds the received bytes to the DIME reader and hands on the records that
// are complete. One call may complete no record or several, since network chunks do not follow
// record borders. The second argument of fn tells whether more records follow, taken from the
// record's end flag.
size_t onWrite(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t bytes = size * count;
    try {
        if (t->reader.sawLastRecord())
            return bytes; // whatever follows the last record is not read
        t->reader.feed(data, qsizetype(bytes));
        while (t->reader.next(&t->record))
            (*t->fn)(t->record, !t->record.me);
    } catch (...) {
        // An exception must not pass through curl's C frames, so it is stored. Returning 0 instead
        // of the byte count makes curl end the transfer with a write error.
        t->error = std::current_exception();
        return 0;
    }
    return bytes;
}

// Curl's progress callback, called regularly even while no data flows, which is what lets a stop
// or cancel end a silent wait. A result other than 0 ends the transfer with
// CURLE_ABORTED_BY_CALLBACK, which postOnce turns into E_ABORT.
int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *t = static_cast<Transfer *>(user);
    const bool stopped = (t->stop && t->stop->load()) || (t->cancel && t->cancel->load());
    return stopped ? 1 : 0;
}

// Writes n bytes to the socket, going on after partial writes and interrupted calls. False means
// the write failed, with the reason in errno.
bool writeAll(int fd, const char *p, qsizetype n)
{
    while (n > 0) {
        // MSG_NOSIGNAL makes a closed peer show as EPIPE; without it SIGPIPE would by default end
        // the process.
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

} // namespace

QString cancelledText() { return QStringLiteral("The request to the web server was cancelled."); }

// Returns a copy taken under the lock, so a caller works with one consistent set of values.
Timings timings()
{
    std::lock_guard lock(g_timingsMutex);
    return g_timings;
}

// The deadline is read when an exchange starts, the connect and read times when a curl handle is
// set up. A handle that is kept open therefore goes on with its old connect and read times.
void setTimings(const Timings &t)
{
    std::lock_guard lock(g_timingsMutex);
    g_timings = t;
}

// ---------------------------------------------------------------------------
// Locations

CrackedUrl crackUrl(const QString &location)
{
    // The early returns below hand back what was found so far; connect() refuses a result whose
    // service is not HTTP or whose host is empty.
    CrackedUrl u;
    const QString text = location.toLower();
    const qsizetype sep = text.indexOf(QStringLiteral("://"));
    if (sep < 0)
        return u;
    // The scheme keeps its colon, as in "http:", and connect() relies on that when it puts the URL
    // together again.
    u.scheme = text.left(sep + 1);
    if (u.scheme == QLatin1String("http:")) {
        u.service = CrackedUrl::Http;
        u.port = 80;
    } else if (u.scheme == QLatin1String("https:")) {
        u.service = CrackedUrl::Http;
        u.secure = true;
        u.port = 443;
    } else if (u.scheme == QLatin1String("ftp:")) {
        u.service = CrackedUrl::Ftp;
        u.port = 21;
    } else if (u.scheme == QLatin1String("gopher:")) {
        u.service = CrackedUrl::Gopher;
        u.port = 70;
    } else {
        return u;
    }
    const QString rest = text.mid(sep + 3);
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return u;
    QString hostPart = rest.left(slash);
    u.path = rest.mid(slash);
    const qsizetype colon = hostPart.indexOf(QLatin1Char(':'), 1);
    if (colon > 0) {
        const QString port = hostPart.mid(colon + 1);
        hostPart.truncate(colon);
        // An empty port, as in "server:/x", keeps the scheme's default. Text that is no number, or
        // a number outside 1 to 65535, gives -1, which connect() refuses.
        if (!port.isEmpty()) {
            bool ok = false;
            const int p = port.toInt(&ok, 10);
            u.port = ok && p > 0 && p < 65536 ? p : -1;
        }
    }
    u.host = hostPart;
    return u;
}

// ---------------------------------------------------------------------------
// SOAP over HTTP

SoapHandler::SoapHandler(QString location, CHeaderHandler *headers)
    : m_location(std::move(location))
    , m_headers(headers)
{}

SoapHandler::~SoapHandler() { closeConnection(); }

bool SoapHandler::isSecure() const { return crackUrl(m_location).secure; }

// Tells from the text of the host alone, without a name lookup, whether the location is this
// computer. Accepted are localhost, ::1 and four-part addresses that begin with 127.
bool SoapHandler::isLoopback() const
{
    QString host = crackUrl(m_location).host;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host == QLatin1String("::1"))
        return true;
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4 || parts.first() != QLatin1String("127"))
        return false;
    for (const QString &part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        if (!ok || value < 0 || value > 255 || part.isEmpty() || part.size() > 3)
            return false;
    }
    return true;
}

// May be called repeatedly. The null handle is also the sign for sendMessage to connect anew.
void SoapHandler::closeConnection()
{
    if (m_curl)
        curlLib().curl_easy_cleanup(static_cast<CURL *>(m_curl));
    m_curl = nullptr;
}

// Prepares a curl handle with the settings that stay the same from message to message; no network
// traffic happens until postOnce performs the transfer. The old handle goes first, so after a
// failure here there is either no handle or a new one, never the old one.
void SoapHandler::connect()
{
    closeConnection();
    const CrackedUrl u = crackUrl(m_location);
    if (u.service != CrackedUrl::Http || u.host.isEmpty() || u.port <= 0)
        raise(E_INVALIDARG, QStringLiteral("An invalid location was given for connection."));
    m_secure = u.secure;
    m_url = (u.scheme + QStringLiteral("//") + u.host + QLatin1Char(':') + QString::number(u.port)).toUtf8()
        + QUrl::toPercentEncoding(u.path, "/:@!$&'()*+,;=-._~%?");
    QString loadError;
    const hs::lazyload::CurlApi *api = hs::lazyload::curlApi(&loadError);
    if (!api)
        raise(E_FAIL, QStringLiteral("Failed to open internet connection.") + QLatin1Char('\n') + loadError);
    const hs::lazyload::CurlApi &lib = *api;
    CURL *curl = lib.curl_easy_init();
    if (!curl)
        raise(E_OUTOFMEMORY, QStringLiteral("Failed to open internet connection."));
    m_curl = curl;
    const Timings t = timings();
    // Transfers run on a worker thread, and curl must not use signals for its time-outs in a
    // program with several threads.
    lib.curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    lib.curl_easy_setopt(curl, CURLOPT_USERAGENT, "Velmora SOAP Handler");
    lib.curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // With redirects off, a 3xx answer comes back as a plain status, and postOnce reports it as an
    // error.
    lib.curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    lib.curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate's name match the host.
    lib.curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const QString ca = caFileSetting();
    // The file takes the place of curl's default certificate bundle. Curl copies string options,
    // so the temporary byte array may go at the end of the statement.
    if (!ca.isEmpty())
        lib.curl_easy_setopt(curl, CURLOPT_CAINFO, ca.toLocal8Bit().constData());
    lib.curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    lib.curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(t.connectMs));
    lib.curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // A transfer slower than one byte per second for this long is given up. Curl counts whole
    // seconds and takes 0 as no limit, hence the floor of 1: 2500 ms gives 2, and 400 ms gives 1
    // instead of 0.
    lib.curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(std::max(1, t.readMs / 1000)));
    lib.curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onWrite);
    lib.curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
    // Progress calls are off by default in curl; without this onProgress would not run and neither
    // stop nor cancel could interrupt a transfer.
    lib.curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    lib.curl_easy_setopt(curl, CURLOPT_POST, 1L);
}

// Starts a new message and drops the parameters and attachments of the previous one, so it has to
// come before addParameter and addAttachment.
void SoapHandler::beginMessage(const QString &name)
{
    m_message = name;
    m_parameters.clear();
    m_attachments.clear();
}

void SoapHandler::addParameter(const QString &name, const QString &value)
{
    if (m_message.isEmpty())
        raise(E_POINTER, QStringLiteral("Tried to add SOAP parameter without adding message"));
    m_parameters.append({name, value});
}

// Appends the payload to the buffer as a finished DIME record. The record never carries the begin
// flag, since sendMessage puts the envelope record in front; last must be true for the final
// attachment, because it sets the flag that ends the message.
void SoapHandler::addAttachment(const QByteArray &payload, bool last)
{
    DimeRecord record;
    record.mb = false;
    record.me = last;
    record.typeT = 3;
    record.id = newAttachmentId();
    record.data = payload;
    writeDimeRecord(record, &m_attachments);
}

// Builds the body and posts it, calling fn on this thread for the records of the answer before it
// returns. The exceptions fn throws come out of this call.
void SoapHandler::sendMessage(bool withAttachments, const RecordFn &fn, Clock::time_point deadline,
                              const std::atomic<bool> *stop, const std::atomic<bool> *cancel)
{
    if (m_message.isEmpty())
        raise(E_POINTER, QStringLiteral("Failed to get SOAP envelope."));
    const QByteArray envelope = buildEnvelope(m_message, m_parameters, m_headers);
    QByteArray body;
    if (withAttachments) {
        DimeRecord record;
        record.mb = true;
        // The envelope is also the last record when no attachment follows it.
        record.me = m_attachments.isEmpty();
        record.typeT = 2;
        record.id = kEnvelopeRecordId;
        record.type = kSoapEnvelopeNs;
        record.data = envelope;
        body.reserve(envelope.size() + m_attachments.size() + 64);
        writeDimeRecord(record, &body);
        body.append(m_attachments);
    } else {
        body = envelope;
    }
    m_attachments.clear();
    if (!m_curl)
        connect();
    // False means a reused connection broke before a byte of the answer came. The second attempt
    // asks for a fresh connection, for which postOnce raises instead of returning false, so there
    // is at most one repeat.
    if (!postOnce(body, fn, deadline, stop, cancel, false)) {
        // The kept connection was dropped before an answer: once anew.
        connect();
        postOnce(body, fn, deadline, stop, cancel, true);
    }
}

// Performs one POST and sorts its outcome. The order of the checks matters: first an exception
// from the record callback, then curl's own failure, then redirects and error statuses, and last
// the record still held by the reader.
bool SoapHandler::postOnce(const QByteArray &body, const RecordFn &fn, Clock::time_point deadline,
                           const std::atomic<bool> *stop, const std::atomic<bool> *cancel, bool fresh)
{
    auto *curl = static_cast<CURL *>(m_curl);
    const hs::lazyload::CurlApi &lib = curlLib();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Besides reporting the expired deadline, this keeps 0 away from CURLOPT_TIMEOUT_MS, where it
    // would mean no time-out at all. A second attempt gets just the time that is left.
    if (left <= 0)
        raise(HRESULT_FROM_WIN32(kInternetTimeout), QStringLiteral("The web server did not answer in time."));
    Transfer transfer;
    transfer.fn = &fn;
    transfer.stop = stop;
    transfer.cancel = cancel;
    char errorText[CURL_ERROR_SIZE] = {};
    curl_slist *headers = nullptr;
    headers = lib.curl_slist_append(headers, QByteArray("soapaction: ").append(m_action).constData());
    headers = lib.curl_slist_append(headers, "content-type: application/dime");
    // A header name without a value removes the header curl would add itself. Without this, curl
    // may send Expect: 100-continue for larger bodies and wait for the server's go-ahead.
    headers = lib.curl_slist_append(headers, "Expect:");
    lib.curl_easy_setopt(curl, CURLOPT_URL, m_url.constData());
    lib.curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Curl does not copy the body here, so it has to stay alive and unchanged until the transfer
    // is over.
    lib.curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    lib.curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    lib.curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    lib.curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    lib.curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    lib.curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(left));
    lib.curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L);
    const CURLcode rc = lib.curl_easy_perform(curl);
    // The handle outlives this call while the header list and the error buffer do not, so both are
    // detached before anything below can throw.
    lib.curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    lib.curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    lib.curl_slist_free_all(headers);
    long status = 0;
    lib.curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);

    // Checked before rc, because an exception in onWrite also makes curl fail with a write error,
    // which would hide the real cause.
    if (transfer.error) {
        // An error page too long to keep still reports the status, not its
        // length.
        if (status >= 400 && transfer.reader.isPlain())
            raise(E_FAIL, QStringLiteral("The web server answered with HTTP status %1.").arg(status));
        std::rethrow_exception(transfer.error);
    }
    if (rc != CURLE_OK) {
        const bool dropped = rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR || rc == CURLE_GOT_NOTHING;
        // A repeat is allowed only when nothing of the answer has arrived; otherwise fn may
        // already have handed on records, and a second run would deliver them twice.
        if (dropped && !fresh && !transfer.reader.receivedAnything())
            return false;
        if (rc == CURLE_ABORTED_BY_CALLBACK)
            raise(E_ABORT,
                  cancel && cancel->load() ? cancelledText()
                                           : QStringLiteral("The request to the web server was stopped."));
        const QString detail = QString::fromLocal8Bit(errorText[0] ? errorText : lib.curl_easy_strerror(rc));
        if (rc == CURLE_PEER_FAILED_VERIFICATION) {
            // The server answered, but its certificate is not one this
            // computer trusts (a self-signed one, say): that is not a failed
            // contact, and the user can do something about it.
            raise(curlFailure(rc),
                  QStringLiteral("The web server's certificate is not trusted (%1). To trust it, name the file "
                                 "of the certificate authority that signed it (PEM) in the text value "
                                 "CertificateAuthorityFile of the user's settings key %2\\Lathewire.")
                      .arg(detail, QString::fromUtf16(kProductRootKey)));
        }
        QString text = QStringLiteral("Failed to send request to server.");
        if (!detail.isEmpty())
            text += QLatin1Char('\n') + detail;
        raise(curlFailure(rc), text);
    }
    if (status >= 300 && status < 400) {
        char *where = nullptr;
        lib.curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &where);
        raise(HRESULT_FROM_WIN32(kInternetRedirect),
              QStringLiteral("The web server redirected the request to %1; redirects are not followed.")
                  .arg(QString::fromUtf8(where ? where : "another location")));
    }
    DimeRecord record;
    const QByteArray plain = transfer.reader.plainText();
    // A body that parses as a SOAP envelope is let through in spite of the status, so the server's
    // own error answer reaches fn below.
    if (status >= 400 && !plain.isEmpty()) {
        // An error page that is not a SOAP answer reports the status.
        try {
            parseEnvelope(plain, nullptr);
        } catch (const ComError &) {
            // At most the first 4096 bytes of the page go along as details.
            raiseWithDetails(E_FAIL, QStringLiteral("The web server answered with HTTP status %1.").arg(status),
                             QString::fromUtf8(plain.left(4096)));
        }
    }
    if (status >= 400 && !transfer.reader.receivedAnything())
        raise(E_FAIL, QStringLiteral("The web server answered with HTTP status %1.").arg(status));
    // A record left in the reader at the end of the answer is handed on as the last one.
    if (transfer.reader.finish(&record))
        fn(record, false);
    return true;
}

// ---------------------------------------------------------------------------
// Worker

WebServerHandler::WebServerHandler()
{
    m_running = true;
    m_thread = std::thread([this] { threadMain(); });
}

// Raises both stop signs before joining: m_stop under the mutex for the waits on the condition
// variable, and m_stopFlag for a running transfer, where onProgress reads it without a lock.
WebServerHandler::~WebServerHandler()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_stopFlag = true;
    m_cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void WebServerHandler::setCancelRequests(bool cancel)
{
    {
        // The flag is atomic, but it is set under the mutex so that a pause cannot check it, miss
        // the notification and then sleep its full time.
        std::lock_guard lock(m_mutex);
        m_cancelRequests = cancel;
    }
    // A pause between pending answers ends at once.
    m_cv.notify_all();
}

// Takes effect with the next startExchange; a running exchange keeps the handler it was started
// with, which its own shared pointer keeps alive.
void WebServerHandler::setSoapHandler(std::shared_ptr<SoapHandler> handler)
{
    std::lock_guard lock(m_mutex);
    m_soap = std::move(handler);
}

// Sets up an exchange and returns the caller's ends at once, while the worker does the sending.
// The caller has to let the previous exchange finish through waitDone first, because the fields
// set here are read by runExchange without the lock.
CallerEnds WebServerHandler::startExchange(bool pack, bool logout)
{
    int request[2], reply[2];
    if (!makeSocketPair(request))
        raise(HRESULT_FROM_WIN32(DWORD(errno)), QStringLiteral("Failed to create pipe for web server handler."));
    if (!makeSocketPair(reply)) {
        // Kept aside because close() may change errno.
        const int err = errno;
        ::close(request[0]);
        ::close(request[1]);
        raise(HRESULT_FROM_WIN32(DWORD(err)), QStringLiteral("Failed to create pipe for web server handler."));
    }
    CallerEnds ends;
    // The caller writes its request to request[0] and reads the answer from reply[1]; the worker
    // gets the opposite ends.
    ends.request = std::make_unique<SocketChannel>(request[0]);
    ends.reply = std::make_unique<SocketChannel>(reply[1]);
    ends.shared = std::make_shared<ExchangeShared>();
    {
        std::lock_guard lock(m_mutex);
        m_requestFd = request[1];
        m_replyFd = reply[0];
        m_shared = ends.shared;
        m_pack = pack;
        m_logout = logout;
        m_exchangeSoap = m_soap;
        m_start = true;
        m_done = false;
    }
    m_cv.notify_all();
    return ends;
}

void WebServerHandler::waitDone()
{
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_done; });
}

void WebServerHandler::threadMain()
{
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_start || m_stop; });
            // An exchange that was already started is still taken up after a stop, so that m_done
            // gets set and a caller in waitDone is released.
            if (m_stop && !m_start)
                break;
            m_start = false;
        }
        runExchange();
        {
            std::lock_guard lock(m_mutex);
            // The exchange's references are dropped before m_done is set, under the same lock, so
            // a caller that waitDone releases finds the worker no longer holding them.
            m_exchangeSoap.reset();
            m_shared.reset();
            m_done = true;
        }
        m_cv.notify_all();
    }
    m_running = false;
}

void WebServerHandler::pause(int ms)
{
    std::unique_lock lock(m_mutex);
    m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop || m_cancelRequests.load(); });
}

// Runs one exchange from start to end. On success it returns from inside the try block and leaves
// the connection open for the next exchange; on an error it closes the connection and sends a
// report, unless the caller has abandoned the exchange.
void WebServerHandler::runExchange()
{
    SocketChannel request(m_requestFd);
    SocketChannel reply(m_replyFd);
    // One deadline covers the whole exchange, with all its steps, pending polls and repeated
    // posts.
    m_deadline = Clock::now() + std::chrono::milliseconds(timings().deadlineMs);
    HRESULT hr = S_OK;
    QString text, details;
    try {
        if (!m_exchangeSoap)
            raise(E_VONK_NOT_INITIALIZED, QStringLiteral("The connection has no location."));
        if (m_cancelRequests)
            raise(E_ABORT, cancelledText());
        if (m_logout) {
            runLogout(reply);
        } else {
            bool first = true;
            // Each step sends one piece of the request; it returns true while request bytes remain
            // to be sent.
            while (runStep(request, reply, first))
                first = false;
        }
        return;
    } catch (const ComError &e) {
        hr = e.error();
        text = e.description();
        details = detailsOf(e.errorInfo().get());
    } catch (const std::bad_alloc &) {
        hr = E_OUTOFMEMORY;
    } catch (const std::exception &e) {
        hr = E_FAIL;
        text = QString::fromLocal8Bit(e.what());
    }
    if (m_exchangeSoap)
        m_exchangeSoap->closeConnection();
    // A request that ran out of time is abandoned; the next one reports it.
    // The transfer library's own timer may end a hair before our clock
    // reaches the deadline, so its time-out counts as well.
    // So is one the user cancelled.
    if ((Clock::now() >= m_deadline || hr == HRESULT_FROM_WIN32(kInternetTimeout) || hr == E_ABORT) && m_cancelled)
        m_cancelled->store(true);
    if (m_shared && m_shared->abandon)
        return;
    // The error report: tag 1 with the text, tag 2 with the second text,
    // tag 0 with the HRESULT.
    try {
        ArgumentMarshaller out(nullptr, &reply);
        out.mvWriteItem(1);
        if (text.isEmpty())
            text = QStringLiteral("Internal server error.\nHRESULT = 0x%1")
                       .arg(quint32(hr), 8, 16, QLatin1Char('0'))
                       .toUpper()
                       .replace(QStringLiteral("0X"), QStringLiteral("0x"));
        out.writeString(text);
        if (!details.isEmpty()) {
            out.mvWriteItem(2);
            out.writeString(details);
        }
        out.mvWriteItem(0);
        out.writeInt32(hr);
        out.flush();
    } catch (const ComError &) {
        // The caller has gone: nobody reads the report.
    }
}

// Sends up to kStepBytes of the request, waits through pending answers and passes the answer's
// payloads to the reply socket. The result tells whether a further step is needed.
bool WebServerHandler::runStep(SocketChannel &request, SocketChannel &reply, bool first)
{
    SoapHandler &soap = *m_exchangeSoap;
    // The payload: the pack flag and up to one step of request bytes.
    QByteArray bytes(qsizetype(kStepBytes), Qt::Uninitialized);
    qsizetype have = 0;
    bool more = false;
    for (;;) {
        const qint64 n = request.readSome(bytes.data() + have, size_t(bytes.size() - have));
        if (n <= 0) {
            more = false;
            break;
        }
        have += qsizetype(n);
        // A full buffer is taken to mean that more may follow. If the request ends exactly there,
        // the next step reads nothing and sends an empty payload with bLastCall set to true.
        if (have == bytes.size()) {
            more = true;
            break;
        }
    }
    bytes.resize(have);
    if (m_shared->abandon)
        return false;

    const QByteArray payload = packPayload(bytes, m_pack);
    bytes.clear();

    // Starts out like more but falls to false when the server answers early. The value of more
    // itself stays, since it decides what bLastCall says.
    bool requestRemains = more;
    bool firstSeen = false;
    bool pending = false;
    const auto failOn = [](const SoapAnswer &answer) {
        if (answer.name == QLatin1String("ErrorResponse")) {
            bool ok = false;
            // The code is read as a 64-bit number so that both signed and unsigned spellings fit:
            // -2147467259 and 2147500037 both become 0x80004005. A missing, unreadable or success
            // code is replaced by E_FAIL, so an error answer cannot pass as success.
            const HRESULT hr = HRESULT(answer.parameter(QStringLiteral("hresult")).toLongLong(&ok));
            raise(ok && FAILED(hr) ? hr : E_FAIL, answer.parameter(QStringLiteral("errorString")));
        }
    };
    // Runs inside sendMessage, once per record. It is used again for the polls, so firstSeen keeps
    // its value across them.
    const SoapHandler::RecordFn onRecord = [&](const DimeRecord &record, bool moreFollow) {
        SoapAnswer answer;
        const bool envelope = record.typeT == 2;
        if (envelope) {
            answer = parseEnvelope(record.data, soap.headers());
            if (answer.name == QLatin1String("PendingResponse")) {
                pending = true;
                return;
            }
        }
        // The first record other than a pending answer carries no payload for the caller. It is
        // checked for an error only when it is an envelope with nothing after it; otherwise an
        // error envelope is looked for in the records that follow.
        if (!firstSeen) {
            firstSeen = true;
            if (!moreFollow && envelope)
                failOn(answer);
            return;
        }
        if (!record.data.isEmpty() && requestRemains) {
            // The server answered early: read the rest of the request away
            // so the caller is not left blocked on a full socket.
            m_shared->earlyReply = true;
            char sink[1024];
            while (request.readSome(sink, sizeof(sink)) > 0) {}
            requestRemains = false;
        }
        if (envelope) {
            failOn(answer);
            return;
        }
        // Payloads that are not packed go out from the record as they are.
        QByteArray unpacked;
        const char *bytes = record.data.constData() + 1;
        qsizetype size = record.data.size() - 1;
        // A leading zero byte marks a payload that is not packed, and the bytes after it are
        // written directly: a record of five bytes starting with zero gives four. The rest goes
        // through unpackPayload.
        if (record.data.isEmpty() || record.data[0] != '\0') {
            unpacked = unpackPayload(record.data);
            bytes = unpacked.constData();
            size = unpacked.size();
        }
        if (size > 0 && !writeAll(reply.fd(), bytes, size))
            raise(HRESULT_FROM_WIN32(errno == EPIPE || errno == 0 ? kErrorBrokenPipe : DWORD(errno)),
                  QStringLiteral("Failed to write data from client through pipe."));
    };

    soap.setAction(kActionSendRequest);
    soap.beginMessage(QStringLiteral("SendRequest"));
    soap.addParameter(QStringLiteral("bFirstCall"), first ? QStringLiteral("true") : QStringLiteral("false"));
    soap.addParameter(QStringLiteral("bLastCall"), more ? QStringLiteral("false") : QStringLiteral("true"));
    soap.addAttachment(payload, true);
    soap.sendMessage(true, onRecord, m_deadline, &m_stopFlag, &m_cancelRequests);
    int backoff = timings().backoffFirstMs;
    // Each pending answer sets the flag again through onRecord. The pauses double up to the
    // maximum: with 100 ms first and at most 500 ms they would be 100, 200, 400, 500 and 500.
    while (pending) {
        pending = false;
        pause(backoff);
        // The pause also ends early on a stop or cancel, so both are checked before another
        // request goes out.
        if (m_stopFlag)
            raise(E_ABORT, QStringLiteral("The request to the web server was stopped."));
        if (m_cancelRequests)
            raise(E_ABORT, cancelledText());
        backoff = std::min(backoff * 2, timings().backoffMaxMs);
        soap.setAction(kActionPendingRequest);
        soap.beginMessage(QStringLiteral("PendingRequest"));
        soap.sendMessage(false, onRecord, m_deadline, &m_stopFlag, &m_cancelRequests);
    }
    return requestRemains;
}

// Sends the logout and accepts a single LogoutResponse envelope as success, polling through
// pending answers as runStep does. Any further record makes the answer invalid.
void WebServerHandler::runLogout(SocketChannel &reply)
{
    SoapHandler &soap = *m_exchangeSoap;
    bool pending = false;
    bool moreRecords = false;
    SoapAnswer last;
    const SoapHandler::RecordFn onRecord = [&](const DimeRecord &record, bool moreFollow) {
        if (record.typeT != 2) {
            moreRecords = true;
            return;
        }
        SoapAnswer answer = parseEnvelope(record.data, soap.headers());
        if (answer.name == QLatin1String("PendingResponse")) {
            pending = true;
            return;
        }
        // Once set, the flag stays set, so a later envelope cannot make an answer with extra
        // records valid again.
        moreRecords = moreRecords || moreFollow;
        last = std::move(answer);
    };
    soap.setAction(kActionLogoutRequest);
    soap.beginMessage(QStringLiteral("LogoutRequest"));
    soap.sendMessage(false, onRecord, m_deadline, &m_stopFlag, &m_cancelRequests);
    int backoff = timings().backoffFirstMs;
    while (pending) {
        pending = false;
        pause(backoff);
        if (m_stopFlag)
            raise(E_ABORT, QStringLiteral("The request to the web server was stopped."));
        if (m_cancelRequests)
            raise(E_ABORT, cancelledText());
        backoff = std::min(backoff * 2, timings().backoffMaxMs);
        soap.setAction(kActionPendingRequest);
        soap.beginMessage(QStringLiteral("PendingRequest"));
        soap.sendMessage(false, onRecord, m_deadline, &m_stopFlag, &m_cancelRequests);
    }
    // The server's own error is raised first, so that it is not replaced by the general text for
    // an invalid response below.
    if (!moreRecords && last.name == QLatin1String("ErrorResponse")) {
        bool ok = false;
        const HRESULT hr = HRESULT(last.parameter(QStringLiteral("hresult")).toLongLong(&ok));
        raise(ok && FAILED(hr) ? hr : E_FAIL, last.parameter(QStringLiteral("errorString")));
    }
    if (moreRecords || last.name != QLatin1String("LogoutResponse"))
        raise(E_INVALIDARG, QStringLiteral("Invalid response from server on logout."));
    ArgumentMarshaller out(nullptr, &reply);
    // Tag 0 with S_OK closes the reply in the same form as the error report in runExchange, so the
    // caller reads both alike.
    out.mvWriteItem(0);
    out.writeInt32(S_OK);
    out.flush();
}

} // namespace hs::lathewire
