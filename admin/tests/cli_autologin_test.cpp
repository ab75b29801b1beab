// Login takeover: nothing without a running client; a client of the same
// user on the per-user socket hands over its login for the vault it knows.
#include "admin/autologin.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A running client that answers one request.
class FakeClient
{
public:
    explicit FakeClient(QByteArray answerFor, QByteArray answer = "OK\nadmin\ns3cret\n")
    {
        const QByteArray path = QFile::encodeName(goAutoLoginSocketPath());
        ::unlink(path.constData());
        m_listen = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        m_ok = ::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
            && ::listen(m_listen, 4) == 0;
        m_thread = std::thread([this, answerFor, answer] {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                return;
            char buffer[256];
            const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
            const QByteArray request(buffer, got > 0 ? got : 0);
            const QByteArray reply = request == answerFor ? answer : QByteArray("NO\n");
            ::send(fd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
            ::close(fd);
        });
    }
    ~FakeClient()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
        ::unlink(QFile::encodeName(goAutoLoginSocketPath()).constData());
    }
    bool ok() const { return m_ok; }

private:
    int m_listen = -1;
    bool m_ok = false;
    std::thread m_thread;
};

} // namespace

TEST(CliAutoLogin, NothingWithoutRunningClient)
{
    QString user, password;
    EXPECT_FALSE(gbGetAutoLogin(QStringLiteral("Drawings"), user, password));
    EXPECT_TRUE(user.isEmpty());
}

TEST(CliAutoLogin, RunningClientHandsOverItsLogin)
{
    {
        FakeClient client("Drawings\n");
        ASSERT_TRUE(client.ok());
        QString user, password;
        ASSERT_TRUE(gbGetAutoLogin(QStringLiteral("Drawings"), user, password));
        EXPECT_EQ(user, QStringLiteral("admin"));
        EXPECT_EQ(password, QStringLiteral("s3cret"));
    }
    FakeClient client("Drawings\n");
    ASSERT_TRUE(client.ok());
    QString user, password;
    EXPECT_FALSE(gbGetAutoLogin(QStringLiteral("Other"), user, password)) << "the client knows no such login";
}

TEST(CliAutoLogin, OverlongOrUnfinishedAnswersAreRefused)
{
    const QByteArray longName(kMaxAutoLoginLine + 200, 'u');
    const QByteArray answers[] = {
        "OK\n" + longName + "\ns3cret\n",
        "OK\nadmin\n", // the password line never comes
    };
    for (const QByteArray &answer : answers) {
        FakeClient client("Drawings\n", answer);
        ASSERT_TRUE(client.ok());
        QString user, password;
        EXPECT_FALSE(gbGetAutoLogin(QStringLiteral("Drawings"), user, password)) << answer.left(40).constData();
        EXPECT_TRUE(password.isEmpty());
    }
}

// A listener of another user on the socket: its credentials are taken when
// it starts listening, so a child binds as this user, then drops to "nobody"
// and listens. Needs the right to change users.
TEST(CliAutoLogin, ClientOfAnotherUserIsNotAsked)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";
    const QByteArray path = QFile::encodeName(goAutoLoginSocketPath());
    ASSERT_FALSE(path.isEmpty());
    ::unlink(path.constData());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls from here on: the parent may run other threads.
        const int listenFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
            || ::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(listenFd, 1) != 0)
            ::_exit(2);
        (void)!::write(ready[1], "r", 1);
        const int fd = ::accept(listenFd, nullptr, nullptr);
        char buffer[64];
        const ssize_t got = fd >= 0 ? ::recv(fd, buffer, sizeof(buffer), 0) : -1;
        // Answers whatever it is asked; a request that arrives is the fault.
        if (got > 0)
            ::send(fd, "OK\nadmin\ns3cret\n", 17, MSG_NOSIGNAL);
        ::_exit(got > 0 ? 1 : 0);
    }
    ::close(ready[1]);
    char flag = 0;
    ASSERT_EQ(::read(ready[0], &flag, 1), 1) << "the other user's listener did not start";
    ::close(ready[0]);

    QString user, password;
    EXPECT_FALSE(gbGetAutoLogin(QStringLiteral("Drawings"), user, password));
    EXPECT_TRUE(password.isEmpty());
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the request reached the other user's listener";
    ::unlink(path.constData());
}
