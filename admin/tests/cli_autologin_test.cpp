// Login takeover: nothing without a running client; a client of the same
// user on the per-user socket hands over its login for the vault it knows.
#include "admin/autologin.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A running client that answers one request.
class FakeClient
{
public:
    explicit FakeClient(QByteArray answerFor)
    {
        const QByteArray path = QFile::encodeName(goAutoLoginSocketPath());
        ::unlink(path.constData());
        m_listen = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        m_ok = ::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
            && ::listen(m_listen, 4) == 0;
        m_thread = std::thread([this, answerFor] {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                return;
            char buffer[256];
            const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
            const QByteArray request(buffer, got > 0 ? got : 0);
            const QByteArray answer = request == answerFor ? QByteArray("OK\nadmin\ns3cret\n") : QByteArray("NO\n");
            ::send(fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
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
