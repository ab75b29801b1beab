// The connection object against the loopback peer, and the class served by
// Lathewire.so and the probe.
#include "webconnection/connection.h"
#include "webconnection/records.h"
#include "webconnection/tests/peer/testpeer.h"
#include "webconnection/tests/wiretest.h"
#include "webconnection/velmoraapi.h"
#include "webconnection/wireconst.h"

#include "shared/infra/settings.h"

#include "platform/dynlib.h"

#include <QProcess>

#include <QUrl>

#include <gtest/gtest.h>

using namespace hs::lathewire;
using namespace hs::lathewire::testpeer;

namespace {

using hs::lathewire::wiretest::allowPlainHttpLogin;
using hs::lathewire::wiretest::errorText;

// Runs connection objects against a peer on this computer and compares what the caller gets back,
// result codes, output records and error text, with what the peer logged. The fixture starts the
// peer for each test, and login() supplies the record that the tests send. A connection needs
// put_Connection for its location and then Init for its session holder before a login can go out,
// and several tests leave out one of these steps to see which error results. The last tests reach
// the same class through the registered library and run the probe and the peer program as separate
// processes.
LoginIn login(const QString &password = QStringLiteral("secret"))
{
    LoginIn in;
    in.moVaultID = Guid::literal("{0A0B0C0D-1111-2222-3333-444455556666}");
    in.moUsername = QStringLiteral("Admin");
    in.moDomain = QStringLiteral("example");
    in.moComputer = QStringLiteral("bench-7");
    in.moPassword = password;
    return in;
}

class LathewireConnection : public ::testing::Test
{
protected:
    // The peer has to run before a test asks for its url(). Plain HTTP logins are allowed here for
    // all tests, and the test of that setting turns it off for itself.
    void SetUp() override
    {
        ASSERT_TRUE(peer.start());
        allowPlainHttpLogin(true);
        Timings t;
        t.deadlineMs = 20000;
        setTimings(t);
    }
    // This runs even if SetUp stopped at its ASSERT, so stop() is also called for a peer that did
    // not start. The timings are not tied to one connection and would otherwise carry over into
    // later tests.
    void TearDown() override
    {
        peer.stop();
        setTimings(Timings());
    }

    // A connection with its location set and, unless told otherwise, a new
    // session holder.
    ComPtr<IVelmoraConnection> connect(ComPtr<IUnknown> *cookie = nullptr, bool init = true)
    {
        auto c = makeComObject<IVelmoraConnection, CVelmoraLathewire>();
        // EXPECT is used because ASSERT cannot return from a function that has a result.
        EXPECT_EQ(c->put_Connection(peer.url()), S_OK);
        if (init) {
            // Holds the new session holder when the caller wants none. It is released at the end
            // of the block, so the connection has to keep a reference of its own.
            ComPtr<IUnknown> own;
            ComPtr<IUnknown> &slot = cookie ? *cookie : own;
            // Init uses this pointer in both directions: null makes it create a holder, and an
            // existing holder is shared. detach() and attach() move the slot's reference out and
            // back without changing the count.
            IUnknown *raw = slot.detach();
            EXPECT_EQ(c->Init(&raw), S_OK);
            slot.attach(raw);
        }
        return c;
    }

    TestPeer peer;
};

} // namespace

TEST_F(LathewireConnection, LoginPrintsTheRecordAndLogsOut)
{
    auto c = connect();
    LoginOut out;
    // Set beforehand, so that a login which cleared or overwrote the field would be noticed.
    out.mlDateFmt = 5;
    ASSERT_EQ(c->Login(login(), &out), S_OK) << errorText().toStdString();
    EXPECT_EQ(out.mlUserID, 7);
    EXPECT_EQ(out.mulSystemRights, 0x1Fu);
    EXPECT_EQ(out.moUsername.toString(), QStringLiteral("Admin"));
    EXPECT_EQ(out.moLanguage.toString(), QStringLiteral("en"));
    EXPECT_EQ(out.mbAutoGetLatest, VARIANT_TRUE);
    EXPECT_EQ(out.mlDateFmt, 5) << "the date format is not sent and stays";

    // This is a copy of the log, so later requests show up only in a new call of operations().
    const std::vector<Operation> ops = peer.operations();
    ASSERT_EQ(ops.size(), 1u);
    // Code 1 is the login. The tests also meet 2 for the login information and 3 for the logout.
    EXPECT_EQ(ops[0].code, 1);
    EXPECT_TRUE(ops[0].decoded.contains(QStringLiteral("user=Admin")));
    // The password has 6 characters and scrambling adds 10, hence 16.
    EXPECT_TRUE(ops[0].decoded.contains(QStringLiteral("password=(16 units scrambled)")));
    EXPECT_FALSE(ops[0].decoded.contains(QStringLiteral("secret")));
    EXPECT_EQ(ops[0].info.value(QStringLiteral("Vault")), QStringLiteral("0a0b0c0d-1111-2222-3333-444455556666"))
        << "the vault comes from the login record";
    EXPECT_EQ(ops[0].info.value(QStringLiteral("ProgramVersion")), QStringLiteral("34.2.2"));
    EXPECT_EQ(ops[0].info.value(QStringLiteral("Version")), QStringLiteral("2.0"));
    EXPECT_EQ(ops[0].info.value(QStringLiteral("PackResponse")), QStringLiteral("default"));
    EXPECT_EQ(ops[0].info.value(QStringLiteral("LastCancelled")), QStringLiteral("false"));
    EXPECT_TRUE(peer.messages().front().packed) << "the login request is packed";

    // The login information comes from the cache.
    LoginOut again;
    ASSERT_EQ(c->GetLoginInfo(&again), S_OK);
    EXPECT_EQ(again.moUsername.toString(), QStringLiteral("Admin"));
    EXPECT_EQ(peer.operations().size(), 1u) << "no request after a login";

    // A later VaultGUID overrides the vault.
    const Guid other = Guid::literal("{99999999-8888-7777-6666-555555555555}");
    // The vault changes while the session is open, so the logout has to carry the new one although
    // the login went out with the one from its record.
    EXPECT_EQ(c->put_VaultGUID(other), S_OK);
    ASSERT_EQ(c->Logout(), S_OK);
    ASSERT_EQ(peer.operations().size(), 2u);
    EXPECT_EQ(peer.operations()[1].code, 3);
    EXPECT_EQ(peer.operations()[1].info.value(QStringLiteral("Vault")), guidText(other));
    EXPECT_EQ(peer.messages().back().action, QString::fromLatin1(kActionLogoutRequest));

    // A second logout has no session left to end.
    ASSERT_EQ(c->Logout(), S_OK);
    EXPECT_EQ(peer.operations().size(), 2u);
}

TEST_F(LathewireConnection, WrongPasswordFailsWithTheServersText)
{
    auto c = connect();
    LoginOut out;
    EXPECT_EQ(c->Login(login(QStringLiteral("wrong")), &out), E_VONK_LOGIN_FAILED);
    EXPECT_EQ(errorText(), QStringLiteral("The user name or password is wrong."));
    EXPECT_EQ(c->Logout(), S_OK);
    // The peer logs the refused login too, so the count is 1 and not 0.
    EXPECT_EQ(peer.operations().size(), 1u) << "no logout without a session";
}

TEST_F(LathewireConnection, SharedCookieSendsTheSameSession)
{
    ComPtr<IUnknown> cookie;
    // The cookie is still empty, so this Init creates the holder. The second connect passes the
    // same one in, and both connections then share a session.
    auto first = connect(&cookie);
    ASSERT_TRUE(cookie);
    auto second = connect(&cookie);
    LoginOut out;
    ASSERT_EQ(first->Login(login(), &out), S_OK);
    // The second connection never logged in: its login information comes
    // from the server.
    ASSERT_EQ(second->put_VaultGUID(login().moVaultID), S_OK);
    ASSERT_EQ(second->GetLoginInfo(&out), S_OK);
    const std::vector<Operation> ops = peer.operations();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[1].code, 2);
    // Session belongs to the shared holder and must match, while Object belongs to the single
    // connection and must differ.
    EXPECT_EQ(ops[0].info.value(QStringLiteral("Session")), ops[1].info.value(QStringLiteral("Session")));
    EXPECT_NE(ops[0].info.value(QStringLiteral("Object")), ops[1].info.value(QStringLiteral("Object")));

    // An object without a session holder is refused as a cookie.
    auto third = makeComObject<IVelmoraConnection, CVelmoraLathewire>();
    // Borrowed from third without adding a reference, so there is nothing to release after the
    // refusal.
    IUnknown *notACookie = third.get();
    EXPECT_EQ(first->Init(&notACookie), E_INVALIDARG);
    EXPECT_EQ(errorText(), QStringLiteral("Invalid cookie sent to CVelmoraLathewire::Init."));
    EXPECT_EQ(first->Init(nullptr), E_POINTER);
}

TEST_F(LathewireConnection, LocationsAndStateChecks)
{
    // Backslashes become slashes; the page name is appended once.
    QString location = peer.url();
    // This form has no forward slash left, not even after the scheme, so the slashes must be put
    // right before the location can be used as a URL.
    location.replace(QLatin1Char('/'), QLatin1Char('\\'));
    for (const QString &given : QStringList {location, peer.url() + QLatin1Char('/')}) {
        // Empties the log so that front() below is the first message of this round.
        peer.clearLog();
        auto c = makeComObject<IVelmoraConnection, CVelmoraLathewire>();
        ASSERT_EQ(c->put_Connection(given), S_OK);
        IUnknown *cookie = nullptr;
        ASSERT_EQ(c->Init(&cookie), S_OK);
        // The connection holds its own reference, so the caller's can be given back before the
        // login.
        cookie->Release();
        LoginOut out;
        ASSERT_EQ(c->Login(login(), &out), S_OK) << errorText().toStdString();
        ASSERT_FALSE(peer.messages().empty());
        EXPECT_EQ(peer.messages().front().path, QStringLiteral("/lathewire/velmorawebservice.asp"));
    }

    auto bare = makeComObject<IVelmoraConnection, CVelmoraLathewire>();
    LoginOut out;
    // This object has no location either, yet the null pointer is what gets reported, so the
    // argument is checked first.
    EXPECT_EQ(bare->Login(login(), nullptr), E_POINTER);
    EXPECT_EQ(bare->Login(login(), &out), E_VONK_NOT_INITIALIZED);
    EXPECT_EQ(bare->Logout(), E_VONK_NOT_INITIALIZED);
    auto fresh = makeComObject<IVelmoraConnection, CVelmoraLathewire>();
    // The object has neither location nor session, and here the missing login is reported, not the
    // missing location as for Logout above.
    EXPECT_EQ(fresh->GetLoginInfo(&out), E_VONK_NOT_LOGGED_IN);
    // Starts as non-null so that the comparison below proves that Clone clears the result even
    // though it fails.
    IVelmoraConnection *clone = fresh.get();
    EXPECT_EQ(fresh->Clone(&clone), E_NOTIMPL);
    EXPECT_EQ(clone, nullptr);
    auto support = fresh.as<ISupportErrorInfo>();
    ASSERT_TRUE(support);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IVelmoraConnection::iid), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IUnknown::iid), S_FALSE);

    // A request before Init fails in the header writer.
    peer.clearLog();
    auto noInit = connect(nullptr, false);
    // Here the location is set and only Init is missing, which gives a different error from the
    // E_VONK_NOT_INITIALIZED above.
    EXPECT_EQ(noInit->Login(login(), &out), E_POINTER);
    EXPECT_EQ(errorText(), QStringLiteral("IVelmoraConnection::Init must be called before any other calls."));
    EXPECT_TRUE(peer.messages().empty());
}

TEST_F(LathewireConnection, ServerVersionChecks)
{
    struct Row
    {
        const char *version;
        HRESULT hr;
    };
    // 10.9.999 must lose against 11.0.0 despite its large last part, so the parts count from left
    // to right. A server that gives an empty version is treated as too old.
    const Row rows[] = {
        {"10.9.999", E_VONK_PROGRAM_VERSION_MISMATCH}, {"11.0.0", S_OK}, {"", E_VONK_PROGRAM_VERSION_MISMATCH}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.version);
        Script s;
        s.programVersion = QString::fromLatin1(r.version);
        peer.setScript(s);
        auto c = connect();
        LoginOut out;
        EXPECT_EQ(c->Login(login(), &out), r.hr);
        if (FAILED(r.hr)) {
            EXPECT_EQ(errorText(), QStringLiteral("The web server version is too old!"));
        }
    }
    // Another first header child: ignored unless it must be understood.
    for (const bool must : {false, true}) {
        Script s;
        s.otherHeader = QStringLiteral("Other");
        s.otherHeaderMustUnderstand = must;
        peer.setScript(s);
        auto c = connect();
        LoginOut out;
        EXPECT_EQ(c->Login(login(), &out), must ? E_INVALIDARG : S_OK);
    }
    Script s;
    s.programVersion = QStringLiteral("12.3.4");
    peer.setScript(s);
    // Made as the class and not as the interface, because serverVersion() is called on it
    // directly.
    auto c = makeComObject<CVelmoraLathewire, CVelmoraLathewire>();
    ASSERT_EQ(c->put_Connection(peer.url()), S_OK);
    IUnknown *cookie = nullptr;
    ASSERT_EQ(c->Init(&cookie), S_OK);
    cookie->Release();
    // No answer has arrived yet, so there is no version to report.
    EXPECT_EQ(c->serverVersion(), 0u);
    LoginOut out;
    ASSERT_EQ(c->Login(login(), &out), S_OK);
    // The version is packed with the first part in the top byte, the second in the next and the
    // third in the low 16 bits: 12.3.4 gives 0C, 03 and 0004. In this form 10.9.999 is 0x0A0903E7
    // and stays below 11.0.0, 0x0B000000.
    EXPECT_EQ(c->serverVersion(), 0x0C030004u);
}

TEST_F(LathewireConnection, PlainHttpLoginGoesToThisComputerAloneUnlessTheSettingAllowsMore)
{
    // Takes back what SetUp allowed.
    allowPlainHttpLogin(false);
    // To this computer: no setting needed, whatever name the location uses.
    const auto at = [this](const QString &host) {
        // Only the host is replaced, so port and path still lead to the peer.
        QUrl url(peer.url());
        url.setHost(host);
        return url.toString();
    };
    for (const QString &host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
        auto c = makeComObject<IVelmoraConnection, CVelmoraLathewire>();
        ASSERT_EQ(c->put_Connection(at(host)), S_OK);
        IUnknown *cookie = nullptr;
        ASSERT_EQ(c->Init(&cookie), S_OK);
        cookie->Release();
        LoginOut out;
        EXPECT_EQ(c->Login(login(), &out), S_OK) << host.toStdString() << ": " << errorText().toStdString();
    }
    // To another host: refused before anything is sent, naming the setting
    // that would allow it; with the setting it goes out.
    const size_t sent = peer.messages().size();
    auto other = makeComObject<IVelmoraConnection, CVelmoraLathewire>();
    // The location itself is accepted and the refusal comes at the login. The host is from a range
    // reserved for documentation, so no real server is meant.
    ASSERT_EQ(other->put_Connection(at(QStringLiteral("192.0.2.10"))), S_OK);
    IUnknown *cookie = nullptr;
    ASSERT_EQ(other->Init(&cookie), S_OK);
    cookie->Release();
    LoginOut out;
    EXPECT_EQ(other->Login(login(), &out), E_ACCESSDENIED);
    const QString reason = errorText();
    EXPECT_TRUE(reason.contains(QStringLiteral("AllowPlainHttpLogin"))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("https:")));
    EXPECT_EQ(peer.messages().size(), sent);
}

TEST_F(LathewireConnection, ServedByTheLibraryAndTheProbe)
{
    // The library registers its class under the user's classes root.
    hs::DynLib library;
    // Loaded by path only to reach the two registration functions. The object itself is made by
    // CoCreateInstance, which finds the library through the registration.
    ASSERT_TRUE(library.load(QStringLiteral(HS_BIN_DIR "/Lathewire.so")));
    using SelfRegFn = HRESULT (*)();
    const auto reg = library.resolveAs<SelfRegFn>("DllRegisterServer");
    const auto unreg = library.resolveAs<SelfRegFn>("DllUnregisterServer");
    ASSERT_TRUE(reg && unreg);
    ASSERT_EQ(reg(), S_OK);
    EXPECT_TRUE(hs::com::inprocServerPath(CLSID_VelmoraLathewire).endsWith(QStringLiteral("/Lathewire.so")));
    ComPtr<IVelmoraConnection> c;
    ASSERT_EQ(CoCreateInstance(CLSID_VelmoraLathewire, IVelmoraConnection::iid, c.putVoid()), S_OK);
    IVelmoraConnection *clone = nullptr;
    EXPECT_EQ(c->Clone(&clone), E_NOTIMPL);
    // Drops the last reference before the class is unregistered.
    c.reset();
    ASSERT_EQ(unreg(), S_OK);
    EXPECT_TRUE(hs::com::inprocServerPath(CLSID_VelmoraLathewire).isEmpty());

    QProcess probe;
    probe.start(QStringLiteral(HS_BIN_DIR "/lathewire-probe"),
                {peer.url(), QStringLiteral("Admin"), login().moVaultID.toString()});
    ASSERT_TRUE(probe.waitForStarted());
    // The password goes in through standard input and not as an argument. Closing the channel
    // afterwards tells the probe that no more input will come.
    probe.write("secret\n");
    probe.closeWriteChannel();
    // This blocks the test's thread, so the peer has to answer the probe without its help.
    ASSERT_TRUE(probe.waitForFinished(30000));
    const QString output = QString::fromLocal8Bit(probe.readAllStandardOutput());
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("user name:      Admin"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("logged out")));
    QStringList decoded;
    for (const Operation &op : peer.operations())
        decoded << op.decoded;
    // The object made above sent no request, so both entries come from the probe.
    ASSERT_EQ(decoded.size(), 2);
    EXPECT_TRUE(decoded[0].startsWith(QStringLiteral("Login "))) << decoded[0].toStdString();
    EXPECT_EQ(decoded[1], QStringLiteral("Logout"));

    QProcess wrong;
    // Started after the log was checked, because its refused login would be logged too. The vault
    // argument is left out, and the run still gets as far as the server's refusal.
    wrong.start(QStringLiteral(HS_BIN_DIR "/lathewire-probe"), {peer.url(), QStringLiteral("Admin")});
    ASSERT_TRUE(wrong.waitForStarted());
    wrong.write("nope\n");
    wrong.closeWriteChannel();
    ASSERT_TRUE(wrong.waitForFinished(30000));
    EXPECT_EQ(wrong.exitCode(), 1);
    EXPECT_TRUE(QString::fromLocal8Bit(wrong.readAllStandardError())
                    .startsWith(QStringLiteral("0x80040200 E_VONK_LOGIN_FAILED: The user name or password is wrong.")));
}

// The peer program prints its usage for --help instead of starting, and
// refuses an argument that is not a port.
TEST(LathewirePeerProgram, HelpPrintsTheUsage)
{
    QProcess help;
    help.start(QStringLiteral(HS_BIN_DIR "/lathewire-peer"), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForStarted());
    const bool ended = help.waitForFinished(10000);
    // The process is killed before the ASSERT can leave the test, so a server started by mistake
    // does not go on running.
    if (!ended)
        help.kill();
    ASSERT_TRUE(ended) << "--help started the server";
    EXPECT_EQ(help.exitCode(), 0);
    const QString out = QString::fromLocal8Bit(help.readAllStandardOutput());
    EXPECT_TRUE(out.startsWith(QStringLiteral("Usage: lathewire-peer [PORT]"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("HS_PEER_SILENT_FROM")));

    QProcess wrong;
    wrong.start(QStringLiteral(HS_BIN_DIR "/lathewire-peer"), {QStringLiteral("--port")});
    ASSERT_TRUE(wrong.waitForFinished(10000));
    // A bad argument gives exit code 2 and the usage on standard error, while --help gives 0 and
    // standard output, so a caller can tell the two apart.
    EXPECT_EQ(wrong.exitCode(), 2);
    EXPECT_TRUE(QString::fromLocal8Bit(wrong.readAllStandardError()).contains(QStringLiteral("Usage:")));
}
