// lathewire-peer [PORT]: runs the loopback stand-in for the web server's
// service page until interrupted, printing every message and every decoded
// operation; --help prints the usage below.
#include "webconnection/tests/peer/testpeer.h"

#include "webconnection/velmoraapi.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Goes to stdout when help is asked for, and to stderr after the error text when an argument is
// refused.
const char kUsage[] = "Usage: lathewire-peer [PORT]\n"
                      "       lathewire-peer --help\n"
                      "\n"
                      "Runs a stand-in for the web server's service page on 127.0.0.1 (PORT, or\n"
                      "any free port when none is given) until interrupted, printing the URL it\n"
                      "listens on, every message and every decoded operation.\n"
                      "\n"
                      "It accepts the login of user \"Admin\" with password \"secret\" and, as an\n"
                      "older web server, of the administrator \"admin\" with password \"secret\".\n"
                      "\n"
                      "Environment:\n"
                      "  HS_PEER_USER, HS_PEER_PASSWORD   the accepted login\n"
                      "  HS_PEER_FILES                    files a Get serves: ID=SIZE,ID=SIZE\n"
                      "  HS_PEER_WEB_CONFIGS              web access configurations: NAME=DESCRIPTION,...\n"
                      "  HS_PEER_WEB_VAULTS               vaults they publish: CONFIG=VAULT,...\n"
                      "  HS_PEER_WEB_LOG                  a file holding the web server's log\n"
                      "  HS_PEER_WEB_NO_URIS              no public URL until one is set\n"
                      "  HS_PEER_WEB_REFUSED_FAVOURITE    a favourite name AddFavourite refuses\n"
                      "  HS_PEER_PENDING                  \"pending\" answers before each answer\n"
                      "  HS_PEER_SILENT_FROM              from this HTTP request on (1-based), never answer\n"
                      "  HS_PEER_HTTP_STATUS              answer every request with this status and\n"
                      "  HS_PEER_HTTP_BODY_BYTES          a body of this many bytes\n";

} // namespace

int main(int argc, char **argv)
{
    using namespace hs::lathewire::testpeer;
    // Help is looked for before the argument count is checked, so "--help" followed by further
    // words still prints the usage and exits with 0.
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // The first character alone decides whether the argument is taken as a port; its range is
    // checked further down. With two or more arguments the second is the one reported. Exit status
    // 2 means wrong usage, 1 means that the port could not be opened.
    if (argc > 2 || (argc > 1 && (argv[1][0] < '0' || argv[1][0] > '9'))) {
        std::fprintf(stderr, "lathewire-peer: unknown argument %s\n\n%s", argv[argc > 2 ? 2 : 1], kUsage);
        return 2;
    }
    // Both signals are blocked before peer.start creates a thread, because new threads inherit the
    // mask. Blocked later, a signal could reach a worker thread and end the process before sigwait
    // sees it.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    TestPeer peer;
    Script script;
    // A variable that is set but empty counts as given and makes the accepted name empty; an unset
    // one leaves the default of Script.
    if (const char *user = std::getenv("HS_PEER_USER"))
        script.user = QString::fromLocal8Bit(user);
    if (const char *password = std::getenv("HS_PEER_PASSWORD"))
        script.password = QString::fromLocal8Bit(password);
    // "1=100,2=5000" serves document 1 with 100 bytes and document 2 with 5000. An entry without
    // exactly one '=' is skipped, and empty entries are dropped by the split.
    for (const QString &entry :
         QString::fromLocal8Bit(qgetenv("HS_PEER_FILES")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(QLatin1Char('='));
        if (parts.size() == 2)
            script.files.insert(parts[0].toInt(), parts[1].toLongLong());
    }
    // An unset or non-numeric variable reads as 0, which turns off the pending answers here and
    // the silence below.
    script.pendingAnswers = qEnvironmentVariableIntValue("HS_PEER_PENDING");
    script.silentFrom = qEnvironmentVariableIntValue("HS_PEER_SILENT_FROM");
    // The body size is read only together with a positive status. A status of 200 leaves the
    // normal answers in force, since the peer compares with 200 before it uses the body.
    if (const int status = qEnvironmentVariableIntValue("HS_PEER_HTTP_STATUS"); status > 0) {
        script.httpStatus = status;
        script.httpBody = QByteArray(qEnvironmentVariableIntValue("HS_PEER_HTTP_BODY_BYTES"), 'e');
    }
    peer.setScript(script);
    WebAdmin admin;
    // The lookup works because the TestPeer constructor has registered these record types, so this
    // has to stay below the creation of peer. The parsed GUID is used without a check, which suits
    // the literals passed in here.
    const auto record = [](const char *guid) {
        std::shared_ptr<const RecordInfo> info;
        GetRecordInfoFromGuids(kWebServerLibrary, 1, 0, 9, *Guid::parse(QString::fromLatin1(guid)), &info);
        return Record(info);
    };
    // The name ends at the first '=' and the rest is the description, which may itself hold '='.
    // An entry without '=' gets an empty description.
    for (const QString &entry :
         QString::fromLocal8Bit(qgetenv("HS_PEER_WEB_CONFIGS")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        Record config = record("{BD4806FB-5CC1-43C3-B0AA-9198E2E55918}");
        config.putField(u"moName", Variant::fromString(entry.section(QLatin1Char('='), 0, 0)));
        config.putField(u"moDescription", Variant::fromString(entry.section(QLatin1Char('='), 1)));
        config.putField(u"moLanguage", Variant::fromString(QString()));
        config.putField(u"mbUseSSL", Variant::fromBool(false));
        admin.configurations.push_back(config);
    }
    int number = 0;
    // The counter makes the vault GUIDs differ: the first ends in 000000000001, the second in
    // 000000000002.
    for (const QString &entry :
         QString::fromLocal8Bit(qgetenv("HS_PEER_WEB_VAULTS")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        Record root = record("{386F7620-2B87-41F7-A93D-1579EDCFE64E}");
        root.putField(
            u"moVaultGUID",
            Variant::fromString(QStringLiteral("0a0b0c0d-1111-2222-3333-%1").arg(++number, 12, 10, QLatin1Char('0'))));
        root.putField(u"moVaultName", Variant::fromString(entry.section(QLatin1Char('='), 1)));
        root.putField(u"moASName", Variant::fromString(QStringLiteral("localhost")));
        root.putField(u"mlASPort", Variant::fromI4(0));
        root.putField(u"moDbName", Variant::fromString(QString()));
        root.putField(u"moDbServer", Variant::fromString(QString()));
        // The key is the configuration name in lower case, the form in which the peer's operations
        // look roots up.
        admin.roots[entry.section(QLatin1Char('='), 0, 0).toLower()].push_back(root);
    }
    if (const QString log = qEnvironmentVariable("HS_PEER_WEB_LOG"); !log.isEmpty()) {
        QFile file(log);
        if (file.open(QIODevice::ReadOnly))
            admin.log = file.readAll();
    }
    // A non-empty value of whatever content switches this on, "0" included.
    admin.urisUnset = !qEnvironmentVariableIsEmpty("HS_PEER_WEB_NO_URIS");
    admin.refusedFavourite = qEnvironmentVariable("HS_PEER_WEB_REFUSED_FAVOURITE");
    // The state is handed over before start, so the first client already finds it.
    peer.setWebAdmin(admin);
    // The sink runs on the peer's worker threads. Flushing after each line lets a program that
    // reads the output through a pipe see it at once.
    peer.setLogSink([](const QString &line) {
        std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stdout);
    });
    const int port = argc > 1 ? std::atoi(argv[1]) : 0;
    // The range is tested before the cast, because 65536 would otherwise wrap to 0 and listen on a
    // free port instead of failing.
    if (port < 0 || port > 65535 || !peer.start(std::uint16_t(port))) {
        std::fprintf(stderr, "lathewire-peer: cannot listen on port %d\n", port);
        return 1;
    }
    // Printed after start, since with port 0 the real port is known only then.
    std::fprintf(stdout, "listening on %s\n", peer.url().toLocal8Bit().constData());
    std::fflush(stdout);
    int sig = 0;
    // Main waits here while the peer's threads do the work; one of the two blocked signals ends
    // the wait and leads to an orderly stop.
    sigwait(&set, &sig);
    peer.stop();
    return 0;
}
