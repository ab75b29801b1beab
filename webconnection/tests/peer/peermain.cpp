// lathewire-peer [PORT]: runs the loopback stand-in for the web server's
// service page until interrupted, printing every message and every decoded
// operation. The accepted login is user "Admin", password "secret" (or the
// values of HS_PEER_USER and HS_PEER_PASSWORD). HS_PEER_FILES lists the
// files a Get serves as "ID=SIZE,ID=SIZE".
#include "webconnection/tests/peer/testpeer.h"

#include <QStringList>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    using namespace hs::lathewire::testpeer;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    TestPeer peer;
    Script script;
    if (const char *user = std::getenv("HS_PEER_USER"))
        script.user = QString::fromLocal8Bit(user);
    if (const char *password = std::getenv("HS_PEER_PASSWORD"))
        script.password = QString::fromLocal8Bit(password);
    for (const QString &entry :
         QString::fromLocal8Bit(qgetenv("HS_PEER_FILES")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(QLatin1Char('='));
        if (parts.size() == 2)
            script.files.insert(parts[0].toInt(), parts[1].toLongLong());
    }
    peer.setScript(script);
    peer.setLogSink([](const QString &line) {
        std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stdout);
    });
    const int port = argc > 1 ? std::atoi(argv[1]) : 0;
    if (port < 0 || port > 65535 || !peer.start(std::uint16_t(port))) {
        std::fprintf(stderr, "lathewire-peer: cannot listen on port %d\n", port);
        return 1;
    }
    std::fprintf(stdout, "listening on %s\n", peer.url().toLocal8Bit().constData());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&set, &sig);
    peer.stop();
    return 0;
}
