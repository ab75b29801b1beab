// The HTTP transport and the worker thread against the loopback peer.
#include "webconnection/connection.h"
#include "webconnection/tests/peer/testpeer.h"
#include "webconnection/transport.h"
#include "webconnection/wireconst.h"

#include <QDomElement>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

using namespace hs::lathewire;
using namespace hs::lathewire::testpeer;

namespace {

// Supplies the Info header for all requests of a fixture and accepts whatever headers come back,
// so header checks never decide the outcome of a transport test.
class SessionHeaders final : public CHeaderHandler
{
public:
    // Created once per fixture and sent as both Session and Object. It has to stay the same across
    // the steps of a request, because the peer collects steps by these two values.
    Guid session = Guid::create();
    bool mbGetHeaderName(QString *name, QString *ns, bool *mustUnderstand) override
    {
        *name = QLatin1String(kInfoHeaderName);
        *ns = QLatin1String(kInfoHeaderNs);
        *mustUnderstand = true;
        return true;
    }
    void mvWriteHeaders(QList<QPair<QString, QString>> *children) override
    {
        children->append({QStringLiteral("Session"), guidText(session)});
        children->append({QStringLiteral("Object"), guidText(session)});
    }
    void mvReadHeaders(const QDomElement &, const QString &, const QString &, bool *handled) override
    {
        *handled = true;
    }
};

// Request bytes of an echo of n blob bytes: the code unit, the count unit
// and the blob unit.
constexpr qsizetype kEchoOverhead = 11;

// Each test gets its own peer, SOAP handler and worker thread, so connection counts and message
// logs start from nothing.
class LathewireTransport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The peer must listen before its URL is taken, since the port is picked by start.
        ASSERT_TRUE(peer.start());
        // Short back-off times keep the tests with pending answers quick, and the deadline bounds
        // a test that hangs. The timings are global, so TearDown has to put the defaults back.
        Timings t;
        t.deadlineMs = 20000;
        t.backoffFirstMs = 5;
        t.backoffMaxMs = 20;
        setTimings(t);
        soap = std::make_shared<SoapHandler>(peer.url() + QStringLiteral("/VelmoraWebService.asp"), &headers);
        worker = std::make_unique<WebServerHandler>();
        worker->setSoapHandler(soap);
        worker->setCancelledFlag(&cancelled);
    }
    void TearDown() override
    {
        // The worker goes first, while the peer it may be talking to and the cancelled flag it
        // points at still exist.
        worker.reset();
        peer.stop();
        setTimings(Timings());
    }

    // Runs one complete exchange: the first callback writes the arguments after the operation
    // code, the second reads the reply items. Failures arrive as ComError, and `back` is left as
    // it was when no item tagged kTagEcho comes.
    HRESULT echo(const QByteArray &blob, QByteArray *back, bool pack = false)
    {
        WebRequest request(*worker, *soap, &cancelled, pack, false);
        return request.run(
            kOpEcho, [&](ArgumentMarshaller &m) { m.writeBlob(blob); },
            [&](std::int32_t tag, ArgumentMarshaller &m) {
                if (tag == kTagEcho)
                    m.readBlob(back);
            });
    }

    // The failure of an echo: its HRESULT and text.
    std::pair<HRESULT, QString> echoFailure(const QByteArray &blob)
    {
        QByteArray back;
        try {
            echo(blob, &back);
        } catch (const ComError &e) {
            return {e.error(), e.description()};
        }
        // S_OK with an empty text means the echo succeeded, so a test expecting a failure fails on
        // its first comparison.
        return {S_OK, QString()};
    }

    // Works on a copy of the peer's log and leaves out PendingRequest and other messages, so the
    // count is the number of steps the request was cut into.
    std::vector<Message> sendSteps() const
    {
        std::vector<Message> steps;
        for (const Message &m : peer.messages()) {
            if (m.name == QLatin1String("SendRequest"))
                steps.push_back(m);
        }
        return steps;
    }

    TestPeer peer;
    SessionHeaders headers;
    std::shared_ptr<SoapHandler> soap;
    std::unique_ptr<WebServerHandler> worker;
    // The worker and each WebRequest hold its address, so it has to outlive them. Tests also read
    // it to see whether an exchange was abandoned.
    std::atomic<bool> cancelled {false};
};

} // namespace

TEST(LathewireUrl, CrackingLocations)
{
    struct Row
    {
        const char *location;
        CrackedUrl::Service service;
        bool secure;
        const char *host;
        int port;
        const char *path;
    };
    // Host and path come back in lower case. A missing or empty port takes the scheme's default:
    // 80, 443 or 21. Without a scheme nothing is filled in. A location without a path keeps its
    // service and port but gets an empty host, which later makes it invalid for a connection.
    const Row rows[] = {
        {"http://Web.Example:8080/Site/VelmoraWebService.asp", CrackedUrl::Http, false, "web.example", 8080,
         "/site/velmorawebservice.asp"},
        {"https://web.example/x/", CrackedUrl::Http, true, "web.example", 443, "/x/"},
        {"http://web.example:/x", CrackedUrl::Http, false, "web.example", 80, "/x"},
        {"ftp://files.example/x", CrackedUrl::Ftp, false, "files.example", 21, "/x"},
        {"web.example/x", CrackedUrl::None, false, "", 0, ""},
        {"http://web.example", CrackedUrl::Http, false, "", 80, ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.location);
        const CrackedUrl u = crackUrl(QString::fromLatin1(r.location));
        EXPECT_EQ(u.service, r.service);
        EXPECT_EQ(u.secure, r.secure);
        EXPECT_EQ(u.host, QLatin1String(r.host));
        EXPECT_EQ(u.port, r.port);
        EXPECT_EQ(u.path, QLatin1String(r.path));
    }
}

TEST_F(LathewireTransport, RequestsTravelInSteps)
{
    struct Row
    {
        qsizetype requestBytes;
        std::vector<qsizetype> steps;
    };
    // A step holds at most 65535 bytes: 200000 = 3 * 65535 + 3395. A request that fills its step
    // exactly is still followed by an empty one, and that one carries bLastCall.
    const Row rows[] = {
        {100, {100}},
        {200000, {65535, 65535, 65535, 3395}},
        {65535, {65535, 0}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.requestBytes);
        // Without this the steps of earlier rows would be counted too.
        peer.clearLog();
        // The row gives the size of the whole request, so the blob is 11 bytes shorter: 89 bytes
        // for the row of 100.
        QByteArray blob(r.requestBytes - kEchoOverhead, 'x');
        // One byte that differs from the filling makes a displaced start of the blob visible in
        // the comparison.
        blob[0] = 'a';
        QByteArray back;
        ASSERT_EQ(echo(blob, &back), S_OK);
        EXPECT_EQ(back, blob);
        const std::vector<Message> steps = sendSteps();
        ASSERT_EQ(steps.size(), r.steps.size());
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].requestBytes, r.steps[i]) << i;
            // A request of one step carries both flags as true; in longer ones the middle steps
            // carry neither.
            EXPECT_EQ(steps[i].parameters.value(QStringLiteral("bFirstCall")),
                      i == 0 ? QStringLiteral("true") : QStringLiteral("false"));
            EXPECT_EQ(steps[i].parameters.value(QStringLiteral("bLastCall")),
                      i + 1 == steps.size() ? QStringLiteral("true") : QStringLiteral("false"));
            EXPECT_EQ(steps[i].action, QString::fromLatin1(kActionSendRequest));
            // The location was given with capitals; the path on the wire is the lower-case form
            // that crackUrl makes.
            EXPECT_EQ(steps[i].path, QStringLiteral("/lathewire/velmorawebservice.asp"));
        }
    }
    EXPECT_EQ(peer.connectionsAccepted(), 1) << "steps and exchanges share one kept connection";
}

TEST_F(LathewireTransport, PackedRequestsAndReplies)
{
    Script s;
    // The directions are switched separately: this packs the peer's replies, while the `true`
    // passed to echo packs the request.
    s.packReplies = true;
    s.replyChunk = 70000;
    peer.setScript(s);
    const QByteArray blob = QByteArray("0123456789").repeated(30000);
    QByteArray back;
    ASSERT_EQ(echo(blob, &back, true), S_OK);
    EXPECT_EQ(back, blob);
    for (const Message &m : sendSteps())
        EXPECT_TRUE(m.packed);
}

TEST_F(LathewireTransport, PendingAnswersAreFollowed)
{
    Script s;
    s.pendingAnswers = 3;
    peer.setScript(s);
    QByteArray back;
    ASSERT_EQ(echo("hello", &back), S_OK);
    EXPECT_EQ(back, QByteArray("hello"));
    QStringList names;
    for (const Message &m : peer.messages())
        names << m.name;
    // The peer answers "pending" to the SendRequest and to the first two PendingRequests; the
    // third brings the real reply. The request itself is sent only once.
    EXPECT_EQ(names,
              QStringList({QStringLiteral("SendRequest"), QStringLiteral("PendingRequest"),
                           QStringLiteral("PendingRequest"), QStringLiteral("PendingRequest")}));
    EXPECT_EQ(peer.messages().back().action, QString::fromLatin1(kActionPendingRequest));
}

TEST_F(LathewireTransport, EarlyReplyDrainsTheRestOfTheRequest)
{
    Script s;
    s.earlyReply = true;
    peer.setScript(s);
    // 1 MiB plus the overhead would take 17 steps, so most of the request is still unwritten when
    // the answer arrives. The writing side must be able to finish all the same, or the echo would
    // hang.
    const auto [hr, text] = echoFailure(QByteArray(1 << 20, 'z'));
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(text, QStringLiteral("The request is too large."));
    EXPECT_EQ(sendSteps().size(), 1u) << "nothing more is sent after the early reply";
    // The connection still serves the next exchange.
    peer.setScript(Script());
    QByteArray back;
    EXPECT_EQ(echo("next", &back), S_OK);
}

TEST_F(LathewireTransport, ServerFailures)
{
    struct Row
    {
        const char *name;
        Script script;
        HRESULT hr;
        QString text;
    };
    Script error;
    error.errorHresult = E_FAIL;
    error.errorString = QStringLiteral("The vault is offline.");
    // Copied after the error fields are set, so both rows expect the same result from different
    // framing.
    Script plainError = error;
    plainError.plainAnswers = true;
    Script status;
    status.httpStatus = 500;
    // The body does not show up in the error text; only the status does.
    status.httpBody = "<html><body>It broke</body></html>";
    Script truncated;
    truncated.truncateReply = true;
    const Row rows[] = {
        {"ErrorResponse in DIME", error, E_FAIL, QStringLiteral("The vault is offline.")},
        {"ErrorResponse as plain XML", plainError, E_FAIL, QStringLiteral("The vault is offline.")},
        {"HTTP 500 with a body", status, E_FAIL, QStringLiteral("The web server answered with HTTP status 500.")},
        {"truncated record", truncated, E_UNEXPECTED, QStringLiteral("Invalid DIME attachment received.")},
    };
    // The rows share one worker, so each of them also shows that the failure before it left the
    // worker usable.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        peer.setScript(r.script);
        const auto [hr, text] = echoFailure("abc");
        EXPECT_EQ(hr, r.hr);
        EXPECT_EQ(text, r.text);
    }
    // After failures the next exchange connects anew and works.
    peer.setScript(Script());
    QByteArray back;
    EXPECT_EQ(echo("fine", &back), S_OK);
}

TEST_F(LathewireTransport, DroppedConnectionReconnectsOnce)
{
    QByteArray back;
    ASSERT_EQ(echo("one", &back), S_OK);
    Script s;
    // "one" was request 1, so "two" is cut off as request 2 and sent again over a new connection.
    // The caller sees only S_OK; the second accepted connection gives the retry away.
    s.closeOnRequest = 2; // the next request on the kept connection is dropped
    peer.setScript(s);
    ASSERT_EQ(echo("two", &back), S_OK);
    EXPECT_EQ(back, QByteArray("two"));
    EXPECT_EQ(peer.connectionsAccepted(), 2);
}

TEST_F(LathewireTransport, SilentServerEndsAtTheDeadline)
{
    // Starts from the current values to keep the short back-off times. The worker already exists,
    // so this works only because the deadline is not fixed when the worker is created.
    Timings t = timings();
    t.deadlineMs = 700;
    setTimings(t);
    Script s;
    s.silent = true;
    peer.setScript(s);
    const auto started = std::chrono::steady_clock::now();
    const auto [hr, text] = echoFailure("anyone there?");
    const auto took = std::chrono::steady_clock::now() - started;
    // Running into the deadline has its own code, which sets it apart from a cancelled exchange
    // with E_ABORT.
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(12002));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Failed to send request to server.")));
    // The limit lies well above 700 ms for slow machines, yet below the fixture's 20 s, so it also
    // proves that the shorter deadline was used.
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_TRUE(cancelled.load()) << "the next request reports the abandoned one";
}

// Cancelling from another thread ends a hanging exchange at once (a silent
// server, or one that answers "pending" for ever), long before the
// exchange's deadline; while cancelling stays on, calls fail before
// sending anything, and once it is off they go through again.
TEST_F(LathewireTransport, CancelEndsAHangingExchangeAtOnce)
{
    Script silent;
    silent.silent = true;
    Script pending;
    // About a billion pending answers; even at 5 ms apart they would go on for weeks, so only
    // cancelling can end the exchange.
    pending.pendingAnswers = 1 << 30;
    for (const auto &[name, script] : {std::pair {"silent", silent}, std::pair {"pending for ever", pending}}) {
        SCOPED_TRACE(name);
        // Cleared for each pass, so that the later check cannot be met by a value left from the
        // pass before.
        cancelled = false;
        peer.setScript(script);
        peer.clearLog();
        // The request is on its way (the silent peer logs nothing).
        std::thread canceller([&] {
            // The wait lets the main thread get into the exchange first. Cancelling earlier would
            // test only the refusal before sending.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            worker->setCancelRequests(true);
        });
        const auto started = std::chrono::steady_clock::now();
        const auto [hr, text] = echoFailure("anyone there?");
        const auto took = std::chrono::steady_clock::now() - started;
        // Joined before any expectation: a std::thread destroyed while joinable ends the process.
        canceller.join();
        EXPECT_EQ(hr, E_ABORT);
        EXPECT_EQ(text, cancelledText());
        EXPECT_LT(took, std::chrono::seconds(10)) << "the deadline is 20 s";
        EXPECT_TRUE(cancelled.load()) << "the next request reports the cancelled one";

        // Still cancelling: nothing is sent.
        peer.setScript(Script());
        // The peer would answer again by now, so an unchanged message count shows that the client
        // held the request back.
        const size_t sent = peer.messages().size();
        EXPECT_EQ(echoFailure("again").first, E_ABORT);
        EXPECT_EQ(peer.messages().size(), sent);

        // Cancelling is a lasting state, not a single event; calls keep failing until it is
        // switched off.
        worker->setCancelRequests(false);
        QByteArray back;
        EXPECT_EQ(echo("back again", &back), S_OK);
        EXPECT_EQ(back, QByteArray("back again"));
    }
}

TEST_F(LathewireTransport, ClosedReplyEndRaisesNoSignal)
{
    // Default SIGPIPE handling would end the process if a write raised it.
    std::signal(SIGPIPE, SIG_DFL);
    {
        // Built by hand because echo would read the reply. The inner block ends the request's life
        // with the reply still unread.
        WebRequest request(*worker, *soap, &cancelled, false, false);
        // WebRequest::run is not used here, so the operation code has to be written explicitly,
        // ahead of its argument.
        request.marshaller().writeInt32(kOpEcho);
        request.marshaller().writeBlob(QByteArray(4 << 20, 'p'));
        // Completes the request; without it the peer could still be waiting for the last step and
        // there would be no reply to abandon.
        request.marshaller().flush();
        // Dropped without reading the 4 MiB reply.
    }
    QByteArray back;
    // Shows two things: the process survived the closed reply end, and the worker can take another
    // request.
    EXPECT_EQ(echo("still alive", &back), S_OK);
}

TEST_F(LathewireTransport, InvalidLocationsFailBeforeSending)
{
    struct Row
    {
        const char *location;
    };
    // Three ways to be unusable: a service other than HTTP, no scheme at all, and a host without a
    // path, for which crackUrl gives an empty host.
    for (const char *location :
         {"ftp://files.example/x/VelmoraWebService.asp", "no-scheme/VelmoraWebService.asp", "http://hostonly"}) {
        SCOPED_TRACE(location);
        soap = std::make_shared<SoapHandler>(QString::fromLatin1(location), &headers);
        // The worker needs the new handler as well, because echo uses the worker and `soap`
        // together.
        worker->setSoapHandler(soap);
        const auto [hr, text] = echoFailure("x");
        EXPECT_EQ(hr, E_INVALIDARG);
        EXPECT_EQ(text, QStringLiteral("An invalid location was given for connection."));
    }
    EXPECT_TRUE(peer.messages().empty());
}

TEST(LathewireWorker, IdleWorkerEndsOnDestruction)
{
    auto worker = std::make_unique<WebServerHandler>();
    // The thread runs from construction on, before a SOAP handler is set.
    EXPECT_TRUE(worker->isRunning());
    const auto started = std::chrono::steady_clock::now();
    // Destruction has to wake the idle thread and end it. The 2 s limit catches a worker that
    // would first sit out a long wait.
    worker.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}
