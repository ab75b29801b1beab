// The login object, logins as the OS user over the local socket, and the
// robustness of the channel against a hostile peer.

#include "outside/vaultkeeper/tests/vk_testutil.h"

#include "outside/vaultkeeper/vkchannel.h"
#include "outside/vaultkeeper/vkfiles.h"
#include "outside/vaultkeeper/vknet.h"
#include "platform/hresult_codes.h"
#include "shared/infra/asheader.h"
#include "shared/infra/winsocket.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

using namespace vktest;

namespace {

const QString kHost = QStringLiteral("127.0.0.1");

// Adds to the running server one vault, "Plans", with the login "bob" and known settings. The
// tests reach it over TCP by port() or change it directly through m_daemon.state().
class LoginTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        // An ASSERT that fails in the base SetUp only leaves that function, so it has to be asked
        // for here before using the server.
        if (HasFatalFailure())
            return;
        // This comes before addVault because a new vault's "Admin" takes the default password in
        // force when the vault is made.
        ASSERT_EQ(m_daemon.state().setServerTexts(QStringLiteral("vault_sa"), QStringLiteral("db-pass"),
                                                  QStringLiteral("admin-default")),
                  S_OK);
        // Names and values pair up by position. The flags are given as hexadecimal text and the
        // version as "major.minor"; FormatAndFlagsComeFromTheVaultSettings expects both as
        // numbers.
        addVault(QStringLiteral("<local>\\Archives\\Plans"),
                 {QStringLiteral("LoginFlags"), QStringLiteral("FileVersion")},
                 {QStringLiteral("0x21"), QStringLiteral("9.1")});
        ASSERT_EQ(
            m_daemon.state().setLogin(QStringLiteral("Plans"), QStringLiteral("bob"), QStringLiteral("pw-bob"), 0),
            S_OK);
    }
    std::uint16_t port() { return m_daemon.port(); }
};

} // namespace

TEST_F(LoginTest, LoginByNameChecksThePasswordAndHandsOutTheDatabaseLogin)
{
    auto l = loginObject();
    BStr sqlLogin, sqlPassword;
    // On a failed login the two output strings must stay empty, so that no part of the database
    // login reaches a caller who gave a wrong password.
    EXPECT_EQ(l->LoginByName(kHost, port(), QStringLiteral("Plans"), QStringLiteral("bob"), QStringLiteral("nope"),
                             &sqlLogin, &sqlPassword),
              E_VONK_LOGIN_FAILED);
    EXPECT_FALSE(lastErrorText().isEmpty());
    EXPECT_TRUE(sqlLogin.isEmpty());
    // An unknown user gets the same code as a wrong password, so the code does not tell which of
    // the two was wrong.
    EXPECT_EQ(l->LoginByName(kHost, port(), QStringLiteral("Plans"), QStringLiteral("carol"), QStringLiteral("pw-bob"),
                             &sqlLogin, &sqlPassword),
              E_VONK_LOGIN_FAILED);
    // "BOB" logs in as the stored "bob": user names ignore case, passwords are given exactly.
    ASSERT_EQ(l->LoginByName(kHost, port(), QStringLiteral("Plans"), QStringLiteral("BOB"), QStringLiteral("pw-bob"),
                             &sqlLogin, &sqlPassword),
              S_OK);
    EXPECT_EQ(sqlLogin.toString(), QStringLiteral("vault_sa"));
    EXPECT_EQ(sqlPassword.toString(), QStringLiteral("db-pass"));
    // The new vault's "Admin" got the server's default admin password.
    EXPECT_EQ(l->LoginByName(kHost, port(), QStringLiteral("Plans"), QStringLiteral("Admin"),
                             QStringLiteral("admin-default"), &sqlLogin, &sqlPassword),
              S_OK);
    // A replaced database login is what later logins receive.
    ASSERT_EQ(server()->SetVaultSqlLogin(QStringLiteral("Plans"), QStringLiteral("plans_db"), QStringLiteral("pw2")),
              S_OK);
    ASSERT_EQ(l->LoginByName(kHost, port(), QStringLiteral("Plans"), QStringLiteral("bob"), QStringLiteral("pw-bob"),
                             &sqlLogin, &sqlPassword),
              S_OK);
    EXPECT_EQ(sqlLogin.toString(), QStringLiteral("plans_db"));
    EXPECT_EQ(sqlPassword.toString(), QStringLiteral("pw2"));
    // Neither password is kept in the clear.
    QFile state(m_dir + QStringLiteral("/data/state.json"));
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    const QByteArray text = state.readAll();
    // A plain substring search over the whole file finds a secret under whatever key it might be
    // stored. The list covers the replaced database password as well as the current one.
    for (const char *secret : {"pw-bob", "pw2", "db-pass", "admin-default", "s3cret-admin"})
        EXPECT_FALSE(text.contains(secret)) << secret;
}

TEST_F(LoginTest, FormatAndFlagsComeFromTheVaultSettings)
{
    auto l = loginObject();
    std::int32_t flags = 0;
    // Both pointers lead to the same object. OpenVault through v sets the connection and vault
    // that the calls on l use; GetArchiveFormat takes no vault name and depends on it.
    ComPtr<IFVLoginVault> v = ComPtr<IFVLogin>(l).as<IFVLoginVault>();
    ASSERT_TRUE(v);
    // The vault is stored as "Plans", so this also needs vault names to match in another case.
    ASSERT_EQ(v->OpenVault(QStringLiteral("plans"), kHost, port()), S_OK);
    ASSERT_EQ(l->GetVaultLoginFlags(QStringLiteral("Plans"), &flags), S_OK);
    EXPECT_EQ(flags, 0x21);
    std::int32_t format = 0;
    ASSERT_EQ(l->GetArchiveFormat(&format), S_OK);
    // The version text becomes major * 100 + minor: "9.1" gives 9 * 100 + 1 = 901, and "8.0"
    // further down gives 800.
    EXPECT_EQ(format, 901);
    std::int32_t options = 0;
    ASSERT_EQ(l->GetVaultOptions(QStringLiteral("Plans"), &options), S_OK);
    // SetUp gave the vault no VaultOptions value, so the default is the answer.
    EXPECT_EQ(options, vk::kDefaultVaultOptions);
    // Two newline-terminated lists matched line by line: LoginFlags = 0, FileVersion = 8.0,
    // VaultOptions = 9.
    ASSERT_EQ(server()->SetValues(QStringLiteral("Plans"), QStringLiteral("LoginFlags\nFileVersion\nVaultOptions\n"),
                                  QStringLiteral("0\n8.0\n9\n")),
              S_OK);
    // The login object is not reopened after the change, so these getters must ask the server
    // again and not return remembered values.
    ASSERT_EQ(l->GetVaultLoginFlags(QStringLiteral("Plans"), &flags), S_OK);
    EXPECT_EQ(flags, 0);
    ASSERT_EQ(l->GetArchiveFormat(&format), S_OK);
    EXPECT_EQ(format, 800);
    ASSERT_EQ(l->GetVaultOptions(QStringLiteral("Plans"), &options), S_OK);
    EXPECT_EQ(options, 9);
    EXPECT_EQ(v->OpenVault(QStringLiteral("Unknown"), kHost, port()), E_FVC_VAULT_DOESNT_EXIST);
}

TEST_F(LoginTest, ALockedVaultRefusesEveryoneButItsAdministrator)
{
    ASSERT_EQ(m_daemon.state().setLocked(QStringLiteral("Plans"), true), S_OK);
    auto l = loginObject();
    BStr sqlLogin, sqlPassword;
    // The password is right, so the lock alone causes the refusal, and it has its own code that
    // differs from a failed login.
    EXPECT_EQ(l->LoginByName(kHost, port(), QStringLiteral("Plans"), QStringLiteral("bob"), QStringLiteral("pw-bob"),
                             &sqlLogin, &sqlPassword),
              E_VONK_LOGIN_LOCK);
    EXPECT_TRUE(sqlPassword.isEmpty());
    // The vault's "Admin" must still get in while it is locked.
    EXPECT_EQ(l->LoginByName(kHost, port(), QStringLiteral("Plans"), QStringLiteral("Admin"),
                             QStringLiteral("admin-default"), &sqlLogin, &sqlPassword),
              S_OK);
    // Unlocking takes effect for the next login on the same object; bob's stored login has
    // survived the lock.
    ASSERT_EQ(m_daemon.state().setLocked(QStringLiteral("Plans"), false), S_OK);
    EXPECT_EQ(l->LoginByName(kHost, port(), QStringLiteral("Plans"), QStringLiteral("bob"), QStringLiteral("pw-bob"),
                             &sqlLogin, &sqlPassword),
              S_OK);
}

TEST_F(LoginTest, LoginQueriesNeedTheDatabaseLoginOrAVaultLogin)
{
    auto l = loginObject();
    ComPtr<IFVLoginVault> v = ComPtr<IFVLogin>(l).as<IFVLoginVault>();
    ASSERT_EQ(v->OpenVault(QStringLiteral("Plans"), kHost, port()), S_OK);
    BStr logins;
    // No vault login has happened on this object yet, so access rests on the database login passed
    // with the call, and one wrong password there is enough for a refusal.
    EXPECT_EQ(l->GetLogins(QStringLiteral("Plans"), QStringLiteral("vault_sa"), QStringLiteral("wrong"), &logins),
              E_VONK_PERMISSION_DENIED);
    ASSERT_EQ(l->GetLogins(QStringLiteral("Plans"), QStringLiteral("vault_sa"), QStringLiteral("db-pass"), &logins),
              S_OK);
    // Names are joined by newlines with none at the end. "Admin" is there because the vault was
    // created with it.
    EXPECT_EQ(logins.toString(), QStringLiteral("Admin\nbob"));
    // S_FALSE is a success code, so FAILED() would not notice a missing login; the exact value has
    // to be compared.
    EXPECT_EQ(l->CheckLogin(QStringLiteral("Plans"), QStringLiteral("carol"), QStringLiteral("vault_sa"),
                            QStringLiteral("db-pass")),
              S_FALSE);
    // The second argument is the new login's password, here empty, which is why carol logs in with
    // an empty one below.
    ASSERT_EQ(l->CreateLogin(QStringLiteral("carol"), QString(), QStringLiteral("Plans"), QStringLiteral("vault_sa"),
                             QStringLiteral("db-pass"), kHost, port()),
              S_OK);
    EXPECT_EQ(l->CheckLogin(QStringLiteral("Plans"), QStringLiteral("carol"), QStringLiteral("vault_sa"),
                            QStringLiteral("db-pass")),
              S_OK);
    ComPtr<IFVLoginType> t = ComPtr<IFVLogin>(l).as<IFVLoginType>();
    std::int32_t kind = 8;
    // GetLoginType has no parameter for a database login, and the credentials given to the earlier
    // calls do not carry over. It is refused until this object has logged in to the vault.
    ASSERT_EQ(t->GetLoginType(QStringLiteral("Plans"), QStringLiteral("ghost"), &kind), E_VONK_PERMISSION_DENIED);
    BStr sqlLogin, sqlPassword;
    ASSERT_EQ(l->LoginByName(kHost, port(), QStringLiteral("Plans"), QStringLiteral("carol"), QString(), &sqlLogin,
                             &sqlPassword),
              S_OK);
    // After carol's login the same question is allowed, and a name that has no login is answered
    // with S_OK instead of an error.
    ASSERT_EQ(t->GetLoginType(QStringLiteral("Plans"), QStringLiteral("ghost"), &kind), S_OK);
    EXPECT_EQ(kind, 8);
    ASSERT_EQ(t->GetLoginType(QStringLiteral("Plans"), QStringLiteral("carol"), &kind), S_OK);
    EXPECT_EQ(kind, 1);
}

TEST_F(LoginTest, OsLoginOnlyThroughTheLocalSocketsPeerCredentials)
{
    // The effective user is used because that is the identity a Unix socket reports for its peer.
    // Server and client run in this one process, so it is also the server's own user.
    const QString me = vk::accountName(::geteuid());
    ASSERT_FALSE(me.isEmpty());
    ASSERT_EQ(m_daemon.state().addWindowsLogin(QStringLiteral("Plans"), QStringLiteral("LOCAL\\") + me, 0), S_OK);
    BStr sqlLogin, sqlPassword, account;
    auto tcp = loginObject();
    // A TCP connection carries no proof of the OS user, so the login fails although the account
    // has been added to the vault.
    EXPECT_EQ(tcp->LoginWindows(QStringLiteral("Plans"), kHost, port(), &sqlLogin, &sqlPassword, &account),
              E_VONK_LOGIN_FAILED);

    // The option is shared by the whole process and is set before the next object is made, so that
    // its connection goes through the local socket.
    vk::ClientOptions::instance().useLocalSocket = true;
    auto local = loginObject();
    ASSERT_EQ(local->LoginWindows(QStringLiteral("Plans"), QStringLiteral("localhost"), port(), &sqlLogin, &sqlPassword,
                                  &account),
              S_OK);
    EXPECT_EQ(account.toString(), QStringLiteral("LOCAL\\") + me);
    EXPECT_EQ(sqlLogin.toString(), QStringLiteral("vault_sa"));
    // The OS user is known here, so the missing vault is reported as such and not as a failed
    // login.
    EXPECT_EQ(local->LoginWindows(QStringLiteral("Missing"), QStringLiteral("localhost"), port(), &sqlLogin,
                                  &sqlPassword, &account),
              E_FVC_VAULT_DOESNT_EXIST);

    // The server's own user is its administrator on the local socket: no
    // password asked.
    ComPtr<IFVServer> s;
    ASSERT_EQ(CoCreateInstance(kClsidFVServer, IFVServer::iid, s.putVoid()), S_OK);
    // An empty host name stands for this machine, which with the option set above means the local
    // socket. No Login call follows.
    ASSERT_EQ(s->OpenServer(QString(), port()), S_OK);
    // Starting from -1 shows that the 0 checked below was written by the call.
    std::int32_t state = -1;
    ASSERT_EQ(s->GetLoginState(1, &state), S_OK);
    EXPECT_EQ(state, 0);
    BStr user;
    ASSERT_EQ(s->GetCurrentUser(&user), S_OK);
    EXPECT_EQ(user.toString(), me);
}

TEST_F(LoginTest, OversizedOrTruncatedRequestsAreRefused)
{
    // A request whose arguments run out is answered E_INVALIDARG and
    // changes nothing.
    vk::Session session;
    // The session is marked as logged in by hand, so the refusal expected below must come from the
    // damaged arguments and not from a missing login.
    session.serverLoggedIn = true;
    vk::DiskFileStore files(m_daemon.state(), m_dir);
    // The services refer to the running daemon's own state. A change made by this direct call
    // would therefore show up in the GetValues call through server() below.
    vk::Services services {m_daemon.state(), m_daemon.work(), files, QString(), {}, {}};
    CHeader h;
    h.mvSetVaultRequest(vk::kOpSetValues, QStringLiteral("Plans"));
    DataBlob args;
    args.mvWriteBStr(QStringLiteral("Plans"));
    args.mvWriteBStr(QStringLiteral("Description\n"));
    // The vault and the name list are complete; the value list announces 1000 but nothing follows
    // it. The handler has to notice this before it stores anything.
    args << std::uint32_t(1000); // a text length beyond the data
    args.setPosition(0);
    DataBlob reply;
    vk::handleRequest(services, session, h, args, reply);
    reply.setPosition(0);
    std::uint32_t tag = 1;
    std::int32_t hr = 0;
    reply >> tag >> hr;
    EXPECT_EQ(hr, E_INVALIDARG);
    BStr values;
    ASSERT_EQ(server()->GetValues(QStringLiteral("Plans"), QStringLiteral("Description\n"), &values), S_OK);
    // One line is returned for each name asked for, so a single unset value is an empty line:
    // "\n".
    EXPECT_EQ(values.toString(), QStringLiteral("\n"));

    // A peer announcing a message beyond the cap loses its connection.
    const QByteArray path = QFile::encodeName(m_daemon.socketPath());
    // A raw socket replaces the client classes, which would not send a malformed message.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    CWinSocket sock(fd);
    CHeader open;
    // The open request goes out with a plain header and the next one with an encrypted header. The
    // oversized length thus arrives inside a connection that was opened properly.
    open.mvSetVaultRequest(vk::kOpOpen, QString());
    open.mvSendHeader(sock, 5);
    CHeader req;
    req.mvSetVaultRequest(vk::kOpGetServerName, QString());
    req.mvSendHeaderEncrypted(sock, 5);
    // Read in little-endian order this is 2147483647, the largest positive 32-bit number, so a
    // test for negative lengths alone would let it through.
    const std::uint8_t huge[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    sock.miWrite(huge, 4, 5);
    std::uint8_t buf[4];
    EXPECT_EQ(sock.miReceive(buf, 4, 5), 0); // closed without an answer
    sock.mvCloseQuietly();
}

// The local socket's folder: a folder open to others is refused and left as
// it is (another account could have made it, or listen in it); the folders
// the listener creates are owner-only.
TEST(LocalListenerFolder, AFolderOpenToOthersIsRefusedAndTheOnesItCreatesAreOwnerOnly)
{
    // A short path: socket paths have a small size limit.
    QTemporaryDir shared(QStringLiteral("/tmp/hsvf-XXXXXX"));
    ASSERT_TRUE(shared.isValid());
    const QByteArray sharedPath = QFile::encodeName(shared.path());
    // QTemporaryDir makes its folder for the owner only, so it has to be opened to others
    // explicitly.
    ASSERT_EQ(::chmod(sharedPath.constData(), 0755), 0);

    // The handler can be empty because no client connects; only start() and the folders are under
    // test.
    vk::LocalListener inShared([](int, uid_t, const QString &) {});
    QString error;
    EXPECT_FALSE(inShared.start(shared.path() + QStringLiteral("/a.sock"), &error));
    EXPECT_TRUE(error.contains(QLatin1String("open to other accounts"))) << error.toStdString();
    // The refusal must come before the socket is created, so no file may be left behind.
    EXPECT_FALSE(QFileInfo::exists(shared.path() + QStringLiteral("/a.sock")));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(sharedPath.constData(), &st), 0);
    // The mask drops the file type and keeps all permission bits. Still 0755 means the listener
    // did not tighten a folder it had not made.
    EXPECT_EQ(st.st_mode & 07777, 0755u);

    vk::LocalListener inNew([](int, uid_t, const QString &) {});
    // Neither "m" nor "m/d" exists yet. The parent is still 0755 and start() succeeds all the
    // same: the rule is about the folder that holds the socket.
    const QString made = shared.path() + QStringLiteral("/m/d");
    ASSERT_TRUE(inNew.start(made + QStringLiteral("/b.sock"), &error)) << error.toStdString();
    // Both new levels are checked, since an intermediate folder left open would let others rename
    // or replace the one below it.
    for (const QString &folder : QStringList {made, shared.path() + QStringLiteral("/m")}) {
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder.toStdString();
    }
    inNew.stop();
}

// A server that stops while a client holds a connection: requests fail with
// the connection's own reason (not as if the object had never been set up),
// and once the server runs again on its port the same object works again.
TEST_F(LoginTest, AConnectionLostWithTheServerComesBackWithIt)
{
    auto l = loginObject();
    ComPtr<IFVLoginVault> v = ComPtr<IFVLogin>(l).as<IFVLoginVault>();
    ASSERT_TRUE(v);
    // Taken while the server runs: the restart has to use the very port that the login object
    // connected to.
    const std::uint16_t serverPort = port();
    ASSERT_EQ(v->OpenVault(QStringLiteral("plans"), kHost, serverPort), S_OK);
    std::int32_t options = 0;
    ASSERT_EQ(l->GetVaultOptions(QStringLiteral("Plans"), &options), S_OK);

    m_daemon.stop();
    // Two rounds cover two situations: the first call meets the connection as the stop left it,
    // the second follows a call that has already failed. Both must report the lost connection.
    for (int i = 0; i < 2; ++i) {
        const HRESULT hr = l->GetVaultOptions(QStringLiteral("Plans"), &options);
        EXPECT_TRUE(FAILED(hr)) << i;
        EXPECT_NE(hr, E_VONK_NOT_INITIALIZED) << i;
    }

    vk::DaemonConfig config;
    // The same data folder brings the vault "Plans" back, without which the last call could not
    // succeed.
    config.dataDir = m_dir + QStringLiteral("/data");
    config.port = serverPort;
    config.discovery = false;
    config.logRequests = false;
    QString error;
    ASSERT_TRUE(m_daemon.start(config, &error)) << error.toStdString();
    // Cleared so that the answer from before the stop cannot pass for a new one.
    options = 0;
    // OpenVault is not called again, so the object must reconnect and reopen its vault by itself.
    EXPECT_EQ(l->GetVaultOptions(QStringLiteral("Plans"), &options), S_OK);
    EXPECT_EQ(options, vk::kDefaultVaultOptions);
}
