/*
 * Asks a client running on the same computer for a vault's user name and password over a Unix
 * socket in the user's runtime directory. The request is the vault name and a newline; the answer
 * is "OK", user and password on a line each, or another first line as refusal. The other end's
 * user id is compared before anything is sent.
 */
#include "admin/autologin.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// How long the running client may take to answer.
constexpr int kAnswerTimeoutMs = 5000;

// Closes the socket on every return path of gbGetAutoLogin; the negative number of a failed socket
// call is left alone.
class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

bool peerIsSameUser(int fd)
{
    struct ucred cred
    {
    };
    socklen_t size = sizeof(cred);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && size == sizeof(cred)
        && cred.uid == ::geteuid();
}

// Reads up to `lines` lines of the answer, each capped; false on a time-out,
// an over-long line or a closed socket before the lines are complete.
bool readLines(int fd, int lines, QList<QByteArray> &out)
{
    // Holds bytes between reads, since one recv may bring part of a line or several: "OK\nann\n"
    // gives "OK" and leaves "ann\n" for the next round.
    QByteArray buffer;
    while (out.size() < lines) {
        const qsizetype end = buffer.indexOf('\n');
        if (end > kMaxAutoLoginLine)
            return false; // a line past the cap, even when its end came in the same read
        if (end >= 0) {
            out.append(buffer.left(end));
            buffer.remove(0, end + 1);
            if (out.size() == 1 && out.first() != "OK")
                return true; // "NO" ends the answer
            continue;
        }
        if (buffer.size() > kMaxAutoLoginLine)
            return false;
        struct pollfd pfd
        {
            fd, POLLIN, 0
        };
        // The limit applies to each wait and starts again after every piece received.
        if (::poll(&pfd, 1, kAnswerTimeoutMs) <= 0)
            return false;
        char chunk[512];
        const ssize_t got = ::recv(fd, chunk, sizeof(chunk), 0);
        if (got <= 0)
            return false;
        buffer.append(chunk, got);
    }
    return true;
}

} // namespace

QString goAutoLoginSocketPath()
{
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (runtime.isEmpty())
        return QString();
    return runtime + QStringLiteral("/tarnwick-vault-login");
}

bool gbGetAutoLogin(const QString &vault, QString &user, QString &password)
{
    const QByteArray path = QFile::encodeName(goAutoLoginSocketPath());
    const QByteArray request = vault.toUtf8() + '\n';
    if (path.isEmpty() || vault.isEmpty() || request.size() > kMaxAutoLoginLine)
        return false;
    struct sockaddr_un address
    {
    };
    address.sun_family = AF_UNIX;
    // The terminating zero needs a byte too: with Linux's 108-byte sun_path, 107 bytes fit and 108
    // are refused.
    if (path.size() >= qsizetype(sizeof(address.sun_path)))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return false;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
        return false; // no client runs
    if (!peerIsSameUser(fd.get()))
        return false;
    // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that would
    // end the program.
    if (::send(fd.get(), request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
        return false;
    QList<QByteArray> lines;
    // A refusal also makes readLines return true, but with one line, hence the count check.
    if (!readLines(fd.get(), 3, lines) || lines.size() != 3 || lines[0] != "OK")
        return false;
    user = QString::fromUtf8(lines[1]);
    password = QString::fromUtf8(lines[2]);
    return true;
}
