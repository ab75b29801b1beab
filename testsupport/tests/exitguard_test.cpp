// The private servers of the tests and benchmarks end with the program that
// started them, however it ends: a child run of this binary starts one and
// ends without stopping it (std::exit past the application object, as a
// benchmark's main ends; an abort; an exception nobody catches), and the
// server's process and its folder must be gone soon after.
#include "testsupport/pgserver.h"
#include "testsupport/privatebus.h"
#include "testsupport/skips.h"
#include "testsupport/slapdserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

// Set only by ServersEndWithTheProgram for its child runs. In an ordinary run the ExitGuardChild
// tests must skip, since each of them ends the whole process.
bool inGuardChild() { return !qEnvironmentVariableIsEmpty("HS_EXIT_GUARD_CHILD"); }

// How the child ends, without stopping what it started.
void endWithoutStopping(const char *how)
{
    // Standard output is a pipe to the parent and therefore buffered; abort() and an uncaught
    // exception do not flush it, and the reported lines would be lost.
    std::fflush(stdout);
    if (std::strcmp(how, "exit") == 0)
        std::exit(0);
    if (std::strcmp(how, "abort") == 0)
        std::abort();
    // GoogleTest can catch an exception thrown in a test body. Thrown in a thread of its own, it
    // reaches std::terminate() instead. Any word other than "exit" and "abort" ends here.
    std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
}

// The parent finds these two lines by their prefixes among GoogleTest's own output. An empty
// folder means there is none to check.
void report(qint64 pid, const QString &folder)
{
    std::printf("pid=%lld\nfolder=%s\n", static_cast<long long>(pid), folder.toLocal8Bit().constData());
}

const char *childEnd() { return std::getenv("HS_EXIT_GUARD_END"); }

} // namespace

TEST(ExitGuardChild, Postgres)
{
    if (!inGuardChild())
        HS_SKIP_EVEN_IN_CI() << "runs only as the child of ExitGuard.ServersEndWithTheProgram";
    auto *server = new querion::test::PgServer; // never stopped
    QString error;
    ASSERT_TRUE(server->start(error)) << error.toStdString();
    // The first line of postmaster.pid is the server's process id.
    QFile pidFile(server->socketFolder() + QStringLiteral("/postmaster.pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    report(pidFile.readLine().trimmed().toLongLong(), QFileInfo(server->socketFolder()).path());
    endWithoutStopping(childEnd());
}

TEST(ExitGuardChild, Slapd)
{
    if (!inGuardChild())
        HS_SKIP_EVEN_IN_CI() << "runs only as the child of ExitGuard.ServersEndWithTheProgram";
    QString error;
    hs::test::SlapdServer *server = hs::test::sharedSlapd(&error);
    ASSERT_TRUE(server) << error.toStdString();
    // The password file lies directly in the server's temporary folder, so its parent path is the
    // folder that must vanish.
    report(server->pid(), QFileInfo(server->passwordFile()).path());
    endWithoutStopping(childEnd());
}

TEST(ExitGuardChild, Bus)
{
    if (!inGuardChild())
        HS_SKIP_EVEN_IN_CI() << "runs only as the child of ExitGuard.ServersEndWithTheProgram";
    auto *bus = new hs::test::PrivateBus; // never stopped
    ASSERT_TRUE(bus->ok());
    // The daemon: the child process of this one named dbus-daemon.
    qint64 daemon = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        // Entries that are not process ids, such as "self", convert to 0 and are passed over, as
        // is a process that has ended meanwhile.
        if (!entry.toLongLong() || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ..."
        const QByteArray text = stat.readAll();
        // A process name may itself contain spaces and brackets, so the split starts after the
        // last ')'. For "4242 (dbus-daemon) S 4100 1" the rest is "S", "4100", "1", and index 1 is
        // the parent's id.
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (text.contains("(dbus-daemon)") && rest.value(1).toLongLong() == QCoreApplication::applicationPid())
            daemon = entry.toLongLong();
    }
    report(daemon, QString());
    endWithoutStopping(childEnd());
}

TEST(ExitGuard, ServersEndWithTheProgram)
{
    struct Case
    {
        const char *server;
        const char *end;
        bool needs;
    };
    const Case cases[] = {
        {"Postgres", "exit", !querion::test::PgServer::binFolder().isEmpty()},
        {"Postgres", "abort", !querion::test::PgServer::binFolder().isEmpty()},
        {"Postgres", "throw", !querion::test::PgServer::binFolder().isEmpty()},
        {"Slapd", "abort", hs::test::SlapdServer::available()},
        {"Bus", "throw", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.server) + " then " + c.end);
        if (!c.needs)
            continue;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HS_EXIT_GUARD_CHILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("HS_EXIT_GUARD_END"), QString::fromLatin1(c.end));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ExitGuardChild.") + QLatin1String(c.server)});
        // Only the end of the child is awaited, not a clean exit code: the abort and throw cases
        // die from a signal on purpose.
        ASSERT_TRUE(child.waitForFinished(120000));
        qint64 pid = 0;
        QString folder;
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            if (line.startsWith("pid="))
                pid = line.mid(4).toLongLong();
            else if (line.startsWith("folder="))
                folder = QString::fromLocal8Bit(line.mid(7));
        }
        ASSERT_GT(pid, 0) << "the child did not start its server";
        bool gone = false;
        for (int i = 0; i < 300 && !gone; ++i) {
            // Signal 0 delivers nothing and only asks whether the process exists. The server and
            // its folder may outlast the child briefly, so this polls 300 times with 100 ms
            // pauses, about 30 seconds.
            gone = ::kill(pid_t(pid), 0) != 0 && (folder.isEmpty() || !QFileInfo::exists(folder));
            if (!gone)
                QThread::msleep(100);
        }
        EXPECT_TRUE(gone) << "process " << pid << (::kill(pid_t(pid), 0) == 0 ? " runs" : " ended") << ", folder "
                          << folder.toStdString() << (QFileInfo::exists(folder) ? " is still there" : " is gone");
        // Cleans up after a failed case, so its server and folder do not linger while the next
        // cases run.
        if (!gone) {
            ::kill(pid_t(pid), SIGKILL);
            if (!folder.isEmpty())
                QDir(folder).removeRecursively();
        }
    }
}
