/*
 * Runs a throwaway PostgreSQL cluster by calling initdb and pg_ctl as child processes, all through
 * run(), which switches to the postgres user when the tests run as root. start() makes the folder,
 * arms the exit guard, fills the data folder from a cached cluster or a new initdb, and tries
 * ports until the server is up. Role and password setup goes through runSql() over the socket in
 * the data folder. m_root says whether there is a folder to remove and m_running whether there is
 * a server to stop; pause() clears only the second, so resume() can go on. sharedServerText()
 * keeps one instance for the whole program.
 */
#include "testsupport/pgserver.h"

#include "outside/lazyload/pqapi.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace querion::test {
namespace {

// Binding to port 0 makes the kernel pick a free port, which getsockname reads back. The socket is
// closed before the server takes the port, so another process can get it in between; start()
// therefore tries again with a new one. Answers 0 when a socket call fails.
int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// True when every folder of the path lets other users pass (the postgres
// user must reach the server's folder inside it).
bool othersMayEnter(const QString &path)
{
    // Walks from the folder itself up to, but not including, "/". For /a/b it checks /a/b and then
    // /a, and one folder without the others' execute bit (0001) is enough to refuse the path.
    for (QString p = QDir::cleanPath(QDir(path).absolutePath()); !p.isEmpty() && p != QLatin1String("/");
         p = QFileInfo(p).path()) {
        struct stat st
        {
        };
        if (::stat(QFile::encodeName(p).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 0001) == 0)
            return false;
    }
    return true;
}

} // namespace

QString PgServer::binFolder()
{
    const QDir base(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = base.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // The name order of entryList puts "10" before "9", so the versions are sorted again as
    // numbers, newest first. A name that is no number counts as 0 and comes last.
    std::sort(versions.begin(), versions.end(),
              [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    for (const QString &v : versions) {
        const QString bin = base.filePath(v + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/pg_ctl")))
            return bin;
    }
    // Also reached when the base folder does not exist, since its list is then empty.
    return QString();
}

QStringList PgServer::asServerUser(const QStringList &command) const
{
    if (!m_asPostgres)
        return command;
    const QString program = QStringLiteral("runuser");
    // The "--" ends runuser's own options, so that a following "-D" or "-m" reaches pg_ctl or
    // initdb.
    return QStringList {program, QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + command;
}

// Runs one command to its end, at most two minutes, which leaves room for pg_ctl's own wait of 60
// seconds. Standard output and errors arrive merged in `output`, so callers can append it to their
// reason. Success needs a normal exit with code 0.
bool PgServer::run(const QStringList &command, QString &output)
{
    QProcess p;
    QStringList full = asServerUser(command);
    const QString program = full.takeFirst();
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, full);
    if (!p.waitForFinished(120000)) {
        p.kill();
        output = QStringLiteral("timed out");
        return false;
    }
    output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool PgServer::start(QString &error)
{
    m_bin = binFolder();
    if (m_bin.isEmpty()) {
        error = QStringLiteral("no PostgreSQL server binaries in /usr/lib/postgresql");
        return false;
    }
    // PostgreSQL refuses to run as root, so from here on run() wraps each command in runuser. The
    // flag has to be set before the first run().
    m_asPostgres = ::geteuid() == 0;
    // As root the folder must be reachable by the postgres user: the
    // temporary folder when others may enter it, else the first shared
    // temporary folder that everyone may enter and write (/tmp is not always
    // one).
    QByteArray shared = "/tmp";
    for (const char *candidate : {"/tmp", "/var/tmp"}) {
        struct stat st
        {
        };
        // 0003 asks for the others' write and enter bits together; the usual 1777 of /tmp has
        // both.
        if (::stat(candidate, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0003) == 0003) {
            shared = candidate;
            break;
        }
    }
    // The server's local socket lies in its data folder, and a socket's path
    // takes at most 107 bytes: a temporary folder deep below a checkout at a
    // long path (the tests' own) gives way to the shared one as well.
    const bool socketFits =
        QFile::encodeName(QDir::tempPath()).size() + qsizetype(sizeof("/querion-pg-XXXXXX/data/.s.PGSQL.65535")) <= 108;
    // The socket suffix takes 39 bytes with its closing null, so a temporary folder of up to 69
    // bytes fits into the 108. Who may enter the folder matters only as root, because otherwise
    // the server runs as the same user.
    const bool ownTemp = socketFits && (!m_asPostgres || othersMayEnter(QDir::tempPath()));
    QByteArray tmpl = (ownTemp ? QDir::tempPath().toLocal8Bit() : shared) + "/querion-pg-XXXXXX";
    // mkdtemp writes the chosen name into tmpl itself and creates the folder with mode 0700. That
    // is why the postgres user must be made its owner below.
    if (!::mkdtemp(tmpl.data())) {
        error = QStringLiteral("cannot create a temporary folder");
        return false;
    }
    // Set before the steps that can still fail: stop(), which the destructor calls too, removes
    // the folder only when m_root is filled.
    m_root = QString::fromLocal8Bit(tmpl);
    m_data = m_root + QStringLiteral("/data");
    if (m_asPostgres) {
        const passwd *pw = ::getpwnam("postgres");
        if (!pw) {
            error = QStringLiteral("running as root and there is no postgres system user");
            return false;
        }
        if (::chown(tmpl.constData(), pw->pw_uid, pw->pw_gid) != 0) {
            error = QStringLiteral("cannot hand the folder to the postgres user");
            return false;
        }
    }
    // Stopped and removed when the program ends in any way, also where it
    // never reaches stop() (an uncaught exception, an abort, a crash).
    m_guard.arm(m_root,
                asServerUser({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_data, QStringLiteral("-m"),
                              QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")}));
    // initdb costs seconds of processor time, and a test program may start
    // dozens of servers: the first cluster made by this user with these
    // binaries is kept beside the servers' folders and copied for later ones.
    // Two programs that both find no copy each run initdb; the first rename
    // wins and the other copy is dropped.
    const QString cached = QFileInfo(m_root).path()
        + QStringLiteral("/querion-pg-initdb-1-%1-%2").arg(::geteuid()).arg(qHash(m_bin), 0, 16);
    QString out;
    // cp runs as the server's user and -a keeps the modes, because the server refuses a data
    // folder that belongs to someone else or is open to others.
    const bool copied = QFile::exists(cached + QStringLiteral("/PG_VERSION"))
        && run({QStringLiteral("cp"), QStringLiteral("-a"), cached, m_data}, out);
    if (!copied) {
        // A copy that broke off may have left files, and initdb refuses a folder that is not
        // empty.
        QDir(m_data).removeRecursively();
        if (!run({m_bin + QStringLiteral("/initdb"), QStringLiteral("-D"), m_data, QStringLiteral("-A"),
                  QStringLiteral("trust"), QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-E"),
                  QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
                 out)) {
            error = QStringLiteral("initdb failed: ") + out;
            return false;
        }
        // The copy is made under a private name and then renamed, so other programs see the cached
        // cluster whole or not at all. Both names lie below the same parent folder, which lets
        // rename work. A failure here does not fail start(), since this server uses m_data.
        const QString partial = m_root + QStringLiteral("/initdb-copy");
        if (run({QStringLiteral("cp"), QStringLiteral("-a"), m_data, partial}, out)
            && ::rename(QFile::encodeName(partial).constData(), QFile::encodeName(cached).constData()) != 0)
            QDir(partial).removeRecursively();
    }
    // Each attempt takes a new port, in case the last one was lost to another process. The -k
    // option puts the socket into the data folder, where runSql() connects. The settings that are
    // switched off give up crash safety for speed, which a throwaway cluster can afford.
    for (int attempt = 0; attempt < 5 && !m_running; ++attempt) {
        m_port = freeLoopbackPort();
        const QString opts = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off "
                                            "-c synchronous_commit=off -c full_page_writes=off")
                                 .arg(m_port)
                                 .arg(m_data);
        m_running = run({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_data, QStringLiteral("-o"), opts,
                         QStringLiteral("-l"), m_root + QStringLiteral("/server.log"), QStringLiteral("-w"),
                         QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")},
                        out);
        // Kept with the port inside, so that resume() brings the server back under the same
        // address.
        m_options = opts;
    }
    if (!m_running) {
        error = QStringLiteral("pg_ctl start failed: ") + out;
        return false;
    }
    // The data layer connects with libpq's own settings.
    qputenv("PGUSER", "postgres");
    return true;
}

namespace {

// A role name and password of the test's own, quoted as SQL literals and
// identifiers.
QByteArray sqlLiteral(const QString &text) { return "'" + text.toUtf8().replace('\'', "''") + "'"; }
// A quote inside the name is doubled: a"b becomes "a""b".
QByteArray sqlIdent(const QString &text) { return '"' + text.toUtf8().replace('"', "\"\"") + '"'; }

} // namespace

// All statements share one connection, so a SET holds for those after it. Each is sent alone and
// commits by itself: after a failure the rest are skipped, but the earlier ones stay in effect.
bool PgServer::runSql(const QList<QByteArray> &statements, QString &error)
{
    const hs::lazyload::PqApi *pq = hs::lazyload::pqApi(&error);
    if (!pq)
        return false;
    const QByteArray socket = m_data.toLocal8Bit();
    const QByteArray port = QByteArray::number(m_port);
    const char *keys[] = {"host", "port", "dbname", "user", nullptr};
    // libpq takes a host that starts with "/" as the folder of a socket; the port still counts, as
    // it is part of the socket file's name.
    const char *vals[] = {socket.constData(), port.constData(), "postgres", "postgres", nullptr};
    PGconn *conn = pq->PQconnectdbParams(keys, vals, 0);
    bool ok = pq->PQstatus(conn) == CONNECTION_OK;
    if (!ok)
        error = QString::fromUtf8(pq->PQerrorMessage(conn));
    for (const QByteArray &sql : statements) {
        if (!ok)
            break;
        PGresult *res = pq->PQexec(conn, sql.constData());
        // Statements without rows answer COMMAND_OK, a SELECT answers TUPLES_OK.
        ok = pq->PQresultStatus(res) == PGRES_COMMAND_OK || pq->PQresultStatus(res) == PGRES_TUPLES_OK;
        // The message belongs to the result and has to be copied before PQclear frees it.
        if (!ok)
            error = QString::fromUtf8(pq->PQresultErrorMessage(res));
        pq->PQclear(res);
    }
    // Needed after a failed connection too, because libpq hands out an object even then.
    pq->PQfinish(conn);
    return ok;
}

bool PgServer::addRole(const QString &role, bool mayCreateDatabases, QString &error)
{
    const QByteArray rights = mayCreateDatabases ? " LOGIN CREATEDB" : " LOGIN";
    if (runSql({"CREATE ROLE " + sqlIdent(role) + rights}, error))
        return true;
    // CREATE ROLE fails for an existing role, so ALTER ROLE follows. Its own message is dropped:
    // when both fail, the caller reads why the CREATE failed.
    QString again;
    return runSql({"ALTER ROLE " + sqlIdent(role) + rights}, again);
}

bool PgServer::requirePasswords(const QString &role, const QString &password, QString &error)
{
    const hs::lazyload::PqApi *pq = hs::lazyload::pqApi(&error);
    if (!pq)
        return false;
    const QByteArray port = QByteArray::number(m_port);
    const char *keys[] = {"host", "port", "dbname", "user", nullptr};
    // The SET comes first in the same session, so that the password is stored in the form the
    // scram-sha-256 lines below ask for.
    bool ok = runSql({"SET password_encryption = 'scram-sha-256'",
                      "CREATE ROLE " + sqlIdent(role) + " LOGIN CREATEDB PASSWORD " + sqlLiteral(password)},
                     error);
    if (ok) {
        // Truncating the existing file keeps its owner and mode, so the server's user can still
        // read it when root writes here. The "local" line keeps runSql() working without a
        // password.
        QFile hba(m_data + QStringLiteral("/pg_hba.conf"));
        ok = hba.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && hba.write("local all all trust\nhost all all 127.0.0.1/32 scram-sha-256\n"
                         "host all all ::1/128 scram-sha-256\n")
                > 0;
        // Closing writes out the buffered text, which must be on file before the reload below
        // makes the server read it.
        hba.close();
        if (!ok)
            error = QStringLiteral("cannot write pg_hba.conf");
        ok = ok && runSql({"SELECT pg_reload_conf()"}, error);
    }
    // The server reads the file again in the background: done once a login
    // over TCP without a password (the superuser has none) is refused.
    const char *tcpVals[] = {"127.0.0.1", port.constData(), "postgres", "postgres", nullptr};
    // Probes every 25 ms and gives up at attempt 200, after about five seconds of waiting.
    for (int attempt = 0; ok; ++attempt) {
        PGconn *probe = pq->PQconnectdbParams(keys, tcpVals, 0);
        const bool refused = pq->PQstatus(probe) != CONNECTION_OK;
        pq->PQfinish(probe);
        if (refused)
            break;
        if (attempt == 200) {
            error = QStringLiteral("the server still lets logins in without a password");
            ok = false;
        }
        QThread::msleep(25);
    }
    return ok;
}

// Can be called repeatedly: the destructor runs it after an explicit stop() as well. The
// "immediate" mode skips the closing checkpoint, since the data is deleted anyway, and -w waits
// for the server to go before its folder is removed. The guard is dismissed last, so it covers the
// program until then.
void PgServer::stop()
{
    QString out;
    if (m_running)
        run({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_data, QStringLiteral("-m"),
             QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
            out);
    m_running = false;
    if (!m_root.isEmpty())
        QDir(m_root).removeRecursively();
    m_root.clear();
    m_guard.dismiss();
}

// The "fast" mode ends the sessions but still writes a checkpoint, so the data is complete for
// resume(). m_root stays set, and stop() still removes the folder of a paused server.
bool PgServer::pause(QString &error)
{
    QString out;
    if (!m_running
        || !run({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_data, QStringLiteral("-m"),
                 QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")},
                out)) {
        error = m_running ? QStringLiteral("pg_ctl stop failed: ") + out : QStringLiteral("the server is not running");
        return false;
    }
    m_running = false;
    return true;
}

bool PgServer::resume(QString &error)
{
    // An empty m_root means that start() never made a folder or that stop() has removed it.
    if (m_running || m_root.isEmpty()) {
        error = QStringLiteral("the server is running or was never started");
        return false;
    }
    QString out;
    // There is one attempt only, as another port would make the server text already handed out
    // wrong. After a failure m_running stays false and resume() may be called again.
    m_running = run({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_data, QStringLiteral("-o"), m_options,
                     QStringLiteral("-l"), m_root + QStringLiteral("/server.log"), QStringLiteral("-w"),
                     QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")},
                    out);
    if (!m_running)
        error = QStringLiteral("pg_ctl start failed: ") + out;
    return m_running;
}

namespace {

PgServer *g_shared = nullptr;
bool g_sharedTried = false;
QString g_sharedError;

// Runs as a Qt post routine when the application object is destroyed; the delete stops the server
// through the destructor.
void stopShared()
{
    delete g_shared;
    g_shared = nullptr;
}

} // namespace

QString sharedServerText(QString *error)
{
    if (!g_sharedTried) {
        // Set before the attempt, so a failed start is not repeated; later calls answer the same
        // stored reason. The unique_ptr then deletes the failed server and with it its folder.
        g_sharedTried = true;
        auto server = std::make_unique<PgServer>();
        if (server->start(g_sharedError)) {
            g_shared = server.release();
            qAddPostRoutine(stopShared);
        }
    }
    if (!g_shared && error)
        *error = g_sharedError;
    return g_shared ? g_shared->serverText() : QString();
}

} // namespace querion::test
