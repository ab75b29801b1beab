// The real vaultkeeperd: system files through the socket protocol's file
// transfer, discovery, a kill in the middle of an upload, restart and clean
// shutdown.

#include "outside/vaultkeeper/tests/vk_testutil.h"

#include "outside/vaultkeeper/vknet.h"
#include "platform/asticket.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "shared/infra/asfilehandler.h"
#include "shared/infra/winsocket.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

const QString kBinary = QStringLiteral(HS_BIN_DIR "/vaultkeeperd");

// A port free for TCP and UDP at the moment of asking.
std::uint16_t freePort()
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int t = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed port lets the system choose one. getsockname then writes the choice back into
        // a, and the UDP bind below tries that same number.
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(t, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::getsockname(t, reinterpret_cast<sockaddr *>(&a), &len);
        // Discovery datagrams go to the same number as the TCP port, so a port is usable only if
        // both kinds can be bound. If not, the next round tries another.
        const int u = ::socket(AF_INET, SOCK_DGRAM, 0);
        const bool udpFree = ::bind(u, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        ::close(u);
        ::close(t);
        if (udpFree)
            return ntohs(a.sin_port);
    }
    // Zero means that no round found a port; SetUp checks for it.
    return 0;
}

// Owns one server process. The constructor starts nothing; start() does, and the destructor kills
// whatever still runs, so a failed test leaves no server behind.
class Daemon
{
public:
    Daemon(const QString &dataDir, std::uint16_t port) : m_dir(dataDir), m_port(port) {}
    ~Daemon() { kill(); }

    // True only if the first output contains "listening", so the caller can connect right away.
    bool start()
    {
        m_process.setProgram(kBinary);
        m_process.setArguments({QStringLiteral("--data"), m_dir, QStringLiteral("--port"), QString::number(m_port),
                                QStringLiteral("--discovery-host"), QStringLiteral("127.0.0.1"),
                                QStringLiteral("--server-name"), QStringLiteral("vk-test")});
        // Error output goes to the test's own, while standard output stays readable for the check
        // below.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        // Ready once it says where it listens.
        return m_process.waitForReadyRead(10000) && m_process.readAll().contains("listening");
    }
    void kill()
    {
        // Does nothing for a process that has ended, so the destructor may follow a terminate() or
        // a SIGKILL sent by a test. Waiting afterwards ensures the port and data folder are no
        // longer in use.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QProcess &process() { return m_process; }

private:
    QString m_dir;
    std::uint16_t m_port;
    QProcess m_process;
};

// Runs the server binary with administration switches until it ends and returns its exit code.
// Input goes to its standard input, for switches that take "-" as their file name.
int runAdmin(const QStringList &args, const QByteArray &input = QByteArray())
{
    QProcess p;
    p.start(kBinary, args);
    p.write(input);
    // Without the close, a program reading standard input to its end would wait forever.
    p.closeWriteChannel();
    p.waitForFinished(20000);
    // An exit code means something only after a normal exit; a crash is reported as -1.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The program's output on standard output, and its exit code.
std::pair<int, QByteArray> runAdminOutput(const QStringList &args)
{
    QProcess p;
    p.start(kBinary, args);
    p.closeWriteChannel();
    p.waitForFinished(20000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput()};
}

// Upload source that hands out its first chunk, then waits until released.
class StallingSource : public ASFileHandler::LocalDataSrc
{
public:
    explicit StallingSource(std::int64_t size) : m_size(size) {}
    // The full size is announced although only the first chunk is ever delivered, so the server
    // goes on expecting more data.
    std::int64_t miGetSize() override { return m_size; }
    // The first call fills the buffer and succeeds. The second blocks until release() and then
    // returns false, so the upload can never complete.
    bool mbRead(void *buffer, int count) override
    {
        std::memset(buffer, 'v', size_t(count));
        if (m_chunks++ == 0)
            return true;
        std::unique_lock lock(m_mutex);
        // The condition is tested before waiting and after each wakeup, so a release() that came
        // first is not missed and a spurious wakeup does no harm.
        m_cv.wait(lock, [&] { return m_released; });
        return false;
    }
    void release()
    {
        {
            // The flag changes under the mutex, so the waiting thread cannot miss it between its
            // test and its sleep. The lock is dropped before the wakeup, so the woken thread can
            // take it at once.
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_cv.notify_all();
    }

private:
    std::int64_t m_size;
    int m_chunks = 0;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_released = false;
};

QStringList filesBelow(const QString &dir)
{
    QStringList out;
    // Hidden is needed because temporary upload files start with a dot and would otherwise be left
    // out.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(it.next());
    return out;
}

// Prepares a data folder with the vault "Drawings" and the server administrator "boss", using the
// binary's own switches. Each test starts its server itself.
class ProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(kBinary));
        // Each test's server makes a new key on a port the system picks, so a
        // key pinned for "127.0.0.1:port" by an earlier test must not carry over.
        {
            Registry userRoot;
            if (userRoot.mbOpen(HKEY_CURRENT_USER, hs::productRootKey(), KEY_ALL_ACCESS, false))
                userRoot.mbDeleteKeyTree(QStringLiteral("Servers"));
        }

        vk::registerClientClasses();
        // Over the local socket the server's own user counts as administrator without a password,
        // so passwords and tickets are only put to the test over TCP. TearDown turns the option
        // back on, as it is shared by the whole process.
        vk::ClientOptions::instance().useLocalSocket = false;
        m_dir = hs::test::freshDir();
        m_data = m_dir + QStringLiteral("/data");
        m_port = freePort();
        ASSERT_NE(m_port, 0);
        m_pwFile = m_dir + QStringLiteral("/pw");
        QFile f(m_pwFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The trailing newline is not part of the password: connect() logs in without it. The file
        // is then made private to its owner, or --password-file would refuse it.
        f.write("admin-pw\n");
        f.close();
        ::chmod(QFile::encodeName(m_pwFile).constData(), 0600);
        // This must happen before a server runs, because such switches are refused while one uses
        // the data folder. "-" reads the database password from the input passed as the second
        // argument.
        ASSERT_EQ(runAdmin({QStringLiteral("--data"), m_data, QStringLiteral("--add-vault"), QStringLiteral("Drawings"),
                            QStringLiteral("--db-login"), QStringLiteral("sa_draw"),
                            QStringLiteral("--db-password-file"), QStringLiteral("-")},
                           "db-secret\n"),
                  0);
        ASSERT_EQ(runAdmin({QStringLiteral("--data"), m_data, QStringLiteral("--add-user"), QStringLiteral("boss"),
                            QStringLiteral("--admin"), QStringLiteral("--password-file"), m_pwFile}),
                  0);
    }
    void TearDown() override { vk::ClientOptions::instance().useLocalSocket = true; }

    // Returns a server object logged in as "boss". The checks are EXPECT because the function
    // returns a value. File transfers get their tickets from this login, so the caller must keep
    // the object as long as it transfers files.
    ComPtr<IFVServer> connect()
    {
        ComPtr<IFVServer> s;
        EXPECT_EQ(CoCreateInstance(kClsidFVServer, IFVServer::iid, s.putVoid()), S_OK);
        EXPECT_EQ(s->OpenServer(QStringLiteral("127.0.0.1"), m_port), S_OK);
        EXPECT_EQ(s->Login(QStringLiteral("boss"), QStringLiteral("admin-pw"), QString()), S_OK);
        return s;
    }

    QString m_dir, m_data, m_pwFile;
    std::uint16_t m_port = 0;
};

} // namespace

TEST_F(ProcessTest, AdminSwitchesRefuseOpenPasswordFilesAndARunningServer)
{
    const QString open = m_dir + QStringLiteral("/open-pw");
    QFile f(open);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x\n");
    f.close();
    ::chmod(QFile::encodeName(open).constData(), 0644);
    // The file can be read by group and others (0644), so the switch must end with exit code 1 and
    // not take the password from it.
    EXPECT_EQ(runAdmin({QStringLiteral("--data"), m_data, QStringLiteral("--add-user"), QStringLiteral("eve"),
                        QStringLiteral("--password-file"), open}),
              1);
    Daemon d(m_data, m_port);
    ASSERT_TRUE(d.start());
    // Refused while the server runs. The same command succeeds after the shutdown below, which
    // shows that the running server was the reason.
    EXPECT_EQ(runAdmin({QStringLiteral("--data"), m_data, QStringLiteral("--lock-vault"), QStringLiteral("Drawings")}),
              1);
    // SIGTERM ends the server cleanly and removes its local socket.
    d.process().terminate();
    ASSERT_TRUE(d.process().waitForFinished(10000));
    // A process ended by an unhandled SIGTERM would count as crashed, so a normal exit with 0
    // shows that the server handled the signal.
    EXPECT_EQ(d.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(d.process().exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(vk::localSocketPath(m_port)));
    EXPECT_EQ(runAdmin({QStringLiteral("--data"), m_data, QStringLiteral("--lock-vault"), QStringLiteral("Drawings")}),
              0);
    // The install step's machine setting is what the server listens on by default.
    EXPECT_EQ(runAdmin({QStringLiteral("--data"), m_data, QStringLiteral("--register"), QStringLiteral("--port"),
                        QString::number(m_port)}),
              0);
    // Read in the test's own process, so the setting must have been stored outside the program
    // that registered it.
    EXPECT_EQ(vk::configuredPort(), m_port);
}

// A new vault's "Admin" gets the server's default password: made at the
// server's first run (the vault of SetUp was the first), kept protected and
// shown to its operator; empty only when the operator sets it so.
TEST_F(ProcessTest, TheDefaultAdminPasswordIsMadeAtTheFirstRunAndEmptyOnlyOnPurpose)
{
    // No server runs yet: the password was already made when SetUp added its vault.
    const auto [shown, out] =
        runAdminOutput({QStringLiteral("--data"), m_data, QStringLiteral("--show-default-admin-password")});
    ASSERT_EQ(shown, 0);
    const QString made = QString::fromUtf8(out).trimmed();
    // The length is that of the password alone; trimmed() has removed the line end.
    EXPECT_EQ(made.size(), 16);
    QFile state(m_data + QStringLiteral("/state.json"));
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    EXPECT_FALSE(state.readAll().contains(made.toUtf8())) << "the password lies in the clear";
    // Keeps only the two read bits for group and others; both must be off.
    EXPECT_EQ(state.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    // The operator sets an empty one on purpose; the next vault's Admin has none.
    const QString empty = m_dir + QStringLiteral("/empty-pw");
    QFile f(empty);
    // Opening and closing without writing leaves a file of zero bytes, which means an empty
    // password and not a missing one.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ::chmod(QFile::encodeName(empty).constData(), 0600);
    // Both switches go into one call. The new default has to be in force before the vault is
    // added, as the empty login to "Open" below requires.
    ASSERT_EQ(runAdmin({QStringLiteral("--data"), m_data, QStringLiteral("--default-admin-password-file"), empty,
                        QStringLiteral("--add-vault"), QStringLiteral("Open")}),
              0);
    const auto [shownEmpty, outEmpty] =
        runAdminOutput({QStringLiteral("--data"), m_data, QStringLiteral("--show-default-admin-password")});
    EXPECT_EQ(shownEmpty, 0);
    EXPECT_TRUE(outEmpty.isEmpty());

    Daemon d(m_data, m_port);
    ASSERT_TRUE(d.start());
    // It is read while the server runs, too.
    EXPECT_EQ(runAdminOutput({QStringLiteral("--data"), m_data, QStringLiteral("--show-default-admin-password")}).first,
              0);
    // Each attempt uses a new login object, so no earlier login can influence the result.
    const auto adminLogin = [&](const QString &vault, const QString &password) {
        ComPtr<IFVLogin> login;
        EXPECT_EQ(CoCreateInstance(kClsidFVLogin, IFVLogin::iid, login.putVoid()), S_OK);
        BStr sqlLogin, sqlPassword;
        return login->LoginByName(QStringLiteral("127.0.0.1"), m_port, vault, QStringLiteral("Admin"), password,
                                  &sqlLogin, &sqlPassword);
    };
    // "Drawings" keeps the password from its creation: a changed default reaches only vaults made
    // later.
    EXPECT_TRUE(FAILED(adminLogin(QStringLiteral("Drawings"), QString())));
    EXPECT_EQ(adminLogin(QStringLiteral("Drawings"), made), S_OK);
    EXPECT_EQ(adminLogin(QStringLiteral("Open"), QString()), S_OK);
}

TEST_F(ProcessTest, DiscoveryDatagramGetsOneReplyWithPortAndName)
{
    Daemon d(m_data, m_port);
    ASSERT_TRUE(d.start());
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Returns one datagram, or an empty array on a timeout or error. The 2048-byte buffer is
    // larger than the 516-byte reply, so nothing is cut off.
    auto receive = [&](int ms) {
        pollfd p {fd, POLLIN, 0};
        QByteArray buf(2048, '\0');
        if (::poll(&p, 1, ms) <= 0)
            return QByteArray();
        const ssize_t n = ::recv(fd, buf.data(), size_t(buf.size()), 0);
        return n < 0 ? QByteArray() : buf.left(int(n));
    };
    // It has the full length of a proper request, so only the first word can be the reason for
    // ignoring it.
    QByteArray wrong(512, '\0'); // wrong first word: ignored
    ::sendto(fd, wrong.constData(), 512, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    EXPECT_TRUE(receive(300).isEmpty());

    QByteArray request(512, '\0');
    // These four bytes are the only difference from the ignored datagram; the rest stays zero.
    const std::uint8_t word[4] = {0x02, 0x00, 0x02, 0x22};
    std::memcpy(request.data(), word, 4);
    ::sendto(fd, request.constData(), 512, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    const QByteArray reply = receive(5000);
    // Checked with ASSERT because the reads below use fixed offsets: version at 0, port at 4, name
    // from 6 to 408.
    ASSERT_EQ(reply.size(), 516);
    const auto *r = reinterpret_cast<const std::uint8_t *>(reply.constData());
    // Put together byte by byte in little-endian order, whatever the host's own order. The top
    // byte is widened first, as shifting it by 24 in a signed int could overflow.
    const std::uint32_t version = r[0] | r[1] << 8 | r[2] << 16 | std::uint32_t(r[3]) << 24;
    EXPECT_GE(version, 0x08000000u);
    // The port is little-endian too, not in network order, so ntohs would be wrong here.
    EXPECT_EQ(std::uint16_t(r[4] | r[5] << 8), m_port);
    EXPECT_EQ(hs::fromUtf16Le(reply.constData() + 6, 402, true), QStringLiteral("vk-test"));
    EXPECT_TRUE(receive(300).isEmpty()); // exactly one reply
    ::close(fd);
}

TEST_F(ProcessTest, SystemFilesTravelThroughTheFileTransfer)
{
    Daemon d(m_data, m_port);
    ASSERT_TRUE(d.start());
    // The handler is given no credentials. It depends on the tickets of a login made elsewhere in
    // the process, which is why it can be built before connect().
    ASFileHandler files(nullptr, QStringLiteral("Drawings"), QStringLiteral("127.0.0.1"), m_port);
    QByteArray payload(2'500'000, '\0');
    // Multiplying by 7 and cutting to a byte runs through all 256 values (index 37 gives 259,
    // stored as 3), so zeroed or missing parts cannot compare equal.
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7);
    ASFileHandler::LocalDataSrcBin source(payload.constData(), payload.size());
    // Without a login every file operation is refused.
    ASTickets::clear();
    // The tickets were cleared just before, as an earlier test in this process may have left some.
    EXPECT_EQ(files.mhSendFile(source, 42, 1), E_VONK_PERMISSION_DENIED);
    auto s = connect(); // the file operations ask this login's session for tickets from now on
    ASSERT_EQ(files.mhSendFile(source, 42, 1), S_OK);
    QByteArray back;
    ASSERT_EQ(files.mhGetFileToBuffer(42, 1, back), S_OK);
    EXPECT_EQ(back, payload);
    EXPECT_EQ(files.mhGetFileToBuffer(42, 0, back), E_FVC_FILE_NOT_FOUND); // other mode, other file
    // An anonymous delete is refused and the file stays.
    ASTickets::clear();
    // The object s still exists, but once the tickets are cleared the transfer no longer finds its
    // session and counts as anonymous. Logging in again below shows that the file is still there.
    EXPECT_EQ(files.mhDeleteFile(42, 1), E_VONK_PERMISSION_DENIED);
    s = connect();
    ASSERT_EQ(files.mhGetFileToBuffer(42, 1, back), S_OK);
    EXPECT_EQ(back, payload);
    EXPECT_EQ(files.mhDeleteFile(42, 1), S_OK);
    EXPECT_EQ(files.mhGetFileToBuffer(42, 1, back), E_FVC_FILE_NOT_FOUND);
    // A valid login is in place here, so the failure is due to the unknown vault.
    ASFileHandler unknown(nullptr, QStringLiteral("NoSuchVault"), QStringLiteral("127.0.0.1"), m_port);
    ASFileHandler::LocalDataSrcBin small("abc", 3);
    EXPECT_TRUE(FAILED(unknown.mhSendFile(small, 1, 1)));
}

TEST_F(ProcessTest, KilledInTheMiddleOfAReplacementKeepsTheOldFileAndRestartServesTheSameVaults)
{
    // Held by pointer so that a second server on the same folder and port can replace it after the
    // kill.
    auto d = std::make_unique<Daemon>(m_data, m_port);
    ASSERT_TRUE(d->start());
    ASFileHandler files(nullptr, QStringLiteral("Drawings"), QStringLiteral("127.0.0.1"), m_port);
    // Transfers ask the logged-in session for their tickets, so it stays.
    auto session = connect();
    // The stored file that the interrupted upload would replace.
    QByteArray old(3'000'000, '\0');
    for (int i = 0; i < old.size(); ++i)
        old[i] = char(i * 13);
    ASFileHandler::LocalDataSrcBin oldSource(old.constData(), old.size());
    ASSERT_EQ(files.mhSendFile(oldSource, 7, 0), S_OK);
    const QString filesDir = m_data + QStringLiteral("/files");
    const QStringList stored = filesBelow(filesDir);
    // The single path is kept as the reference for every later look into the folder.
    ASSERT_EQ(stored.size(), 1);
    StallingSource source(3 * 1024 * 1024);
    HRESULT uploadResult = S_OK;
    // Runs in its own thread because the source blocks at its second chunk. uploadResult is read
    // only after join(), so it needs no lock.
    std::thread upload([&] { uploadResult = files.mhSendFile(source, 7, 0); });

    // Wait until the server holds the first chunk in its temporary file.
    bool partial = false;
    // Waits at most 500 * 20 ms = 10 seconds.
    for (int i = 0; i < 500 && !partial; ++i) {
        // The upload goes to a file whose name starts with ".upload-". At 1 MiB the first chunk is
        // on disk and the source is holding back the rest, so the kill hits an unfinished upload.
        for (const QString &f : filesBelow(filesDir))
            partial = partial
                || (QFileInfo(f).fileName().startsWith(QLatin1String(".upload-"))
                    && QFileInfo(f).size() >= 1024 * 1024);
        if (!partial)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(partial);
    ::kill(pid_t(d->process().processId()), SIGKILL);
    // SIGKILL cannot be handled, so the server gets no chance to tidy up and its temporary file
    // may stay.
    d->process().waitForFinished(5000);
    // Released only once the server is gone; otherwise the failing source could end the upload in
    // an orderly way. join() would wait forever without it.
    source.release();
    upload.join();
    EXPECT_TRUE(FAILED(uploadResult));
    // Only the old file and temporary files may exist. New data becomes visible under another name
    // only after a complete upload.
    for (const QString &f : filesBelow(filesDir))
        EXPECT_TRUE(f == stored.front() || QFileInfo(f).fileName().startsWith(QLatin1String(".upload-")))
            << f.toStdString();

    // The new object is built before the old one is destroyed, but building it starts nothing. Two
    // servers never share the folder, since start() comes after.
    d = std::make_unique<Daemon>(m_data, m_port);
    ASSERT_TRUE(d->start());
    EXPECT_EQ(filesBelow(filesDir), stored); // the stray temporary file is gone, the old one kept
    auto s = connect(); // a restarted server asks for a new login
    QByteArray back;
    ASSERT_EQ(files.mhGetFileToBuffer(7, 0, back), S_OK);
    EXPECT_EQ(back, old);
    BStr names;
    // The vault added before the first start must be listed by the restarted server too.
    ASSERT_EQ(s->GetVaultList(QStringLiteral("<local>\\Archives"), 1, &names), S_OK);
    EXPECT_EQ(names.toString(), QStringLiteral("Drawings"));
    ComPtr<IFVLogin> l;
    ASSERT_EQ(CoCreateInstance(kClsidFVLogin, IFVLogin::iid, l.putVoid()), S_OK);
    BStr sqlLogin, sqlPassword;
    EXPECT_EQ(l->LoginByName(QStringLiteral("127.0.0.1"), m_port, QStringLiteral("Drawings"), QStringLiteral("boss"),
                             QStringLiteral("admin-pw"), &sqlLogin, &sqlPassword),
              E_VONK_LOGIN_FAILED); // a server administrator is no vault login
    BStr t1, t2;
    ASSERT_EQ(s->GetVaultLoginData(QStringLiteral("Drawings"), &t1, &t2, &sqlLogin, &sqlPassword), S_OK);
    EXPECT_EQ(sqlLogin.toString(), QStringLiteral("sa_draw"));
    // The password given on standard input comes back without its line end, and has survived both
    // the kill and the restart.
    EXPECT_EQ(sqlPassword.toString(), QStringLiteral("db-secret"));
    // Replacing 3,000,000 bytes with 8 must return exactly those 8, with nothing left of the
    // longer file. It also shows that the interrupted upload does not block later ones.
    ASFileHandler::LocalDataSrcBin whole("complete", 8);
    ASSERT_EQ(files.mhSendFile(whole, 7, 0), S_OK);
    ASSERT_EQ(files.mhGetFileToBuffer(7, 0, back), S_OK);
    EXPECT_EQ(back, QByteArray("complete"));
}
