/*
 * Runs a throwaway slapd for tests: writes a configuration and an LDIF file into a temporary
 * folder, fills the database with slapadd, then starts slapd on a loopback port and waits until it
 * accepts connections. The folder, port and process are shared state, so modify() and uri() are of
 * use only after start() has succeeded. sharedSlapd() keeps one instance with the fixture entries
 * for the whole program.
 */
#include "testsupport/slapdserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace hs::test {
namespace {

const char kSlapd[] = "/usr/sbin/slapd";
const char kSlapadd[] = "/usr/sbin/slapadd";
const char kLdapmodify[] = "/usr/bin/ldapmodify";

// Binds a socket to port 0 (addr starts zeroed), so the kernel picks a free port, and reads the
// choice back with getsockname(). Returns 0 when a socket call fails.
int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

bool writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions perms)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool ok = f.write(bytes) == bytes.size();
    f.close();
    return ok && f.setPermissions(perms);
}

// Leaves what the tool printed on both channels in output, also after a success; a failed start or
// the 60 second limit puts a message there instead. A crash counts as a failure, whatever the exit
// code.
bool runTool(const QString &program, const QStringList &args, const QByteArray &input, QString &output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        output = QStringLiteral("%1 does not start").arg(program);
        return false;
    }
    if (!input.isEmpty())
        p.write(input);
    // Gives the tool its end of input; ldapmodify, which reads its changes from here, would
    // otherwise wait for more until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        output = QStringLiteral("%1 timed out").arg(program);
        return false;
    }
    output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

SlapdServer::~SlapdServer() { stop(); }

bool SlapdServer::available()
{
    return QFile::exists(QString::fromLatin1(kSlapd)) && QFile::exists(QString::fromLatin1(kSlapadd));
}

// Each step needs the one before: slapadd fills the database while no server has it open, and only
// then does slapd start on it. When a later step fails, the folder stays until stop() or the
// destructor removes it.
bool SlapdServer::start(const QByteArray &ldif, QString &error)
{
    if (!available()) {
        error = QStringLiteral("slapd is not installed (Debian packages slapd and ldap-utils)");
        return false;
    }
    QByteArray tmpl = QDir::tempPath().toLocal8Bit() + "/hs-slapd-XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
        error = QStringLiteral("cannot create a temporary folder");
        return false;
    }
    m_root = QString::fromLocal8Bit(tmpl);
    // Removed when the program ends in any way, also where it never reaches
    // stop(); once slapd runs, the guard stops it too.
    m_guard.arm(m_root);
    const QString db = m_root + QStringLiteral("/db");
    QDir().mkpath(db);
    // The access rule lets the manager in and nobody else, so a test that binds anonymously reads
    // no entries.
    const QByteArray conf = "include /etc/ldap/schema/core.schema\n"
                            "include /etc/ldap/schema/cosine.schema\n"
                            "include /etc/ldap/schema/inetorgperson.schema\n"
                            "include /etc/ldap/schema/nis.schema\n"
                            "modulepath /usr/lib/ldap\n"
                            "moduleload back_mdb\n"
                            "pidfile "
        + (m_root + QStringLiteral("/slapd.pid")).toLocal8Bit()
        + "\n"
          "database mdb\n"
          "maxsize 268435456\n"
          "suffix \""
        + suffix().toUtf8() + "\"\nrootdn \"" + managerDn().toUtf8() + "\"\nrootpw " + password().toUtf8()
        + "\ndirectory " + db.toLocal8Bit()
        + "\n"
          "index objectClass eq\n"
          "index uid,cn eq\n"
          "access to * by dn.exact=\""
        + managerDn().toUtf8() + "\" manage by * none\n";
    const QString confPath = m_root + QStringLiteral("/slapd.conf");
    // Both files hold the password, hence the owner-only permissions. The password file has no
    // newline at its end, since ldapmodify -y takes the whole content as the password.
    if (!writeFile(confPath, conf, QFile::ReadOwner | QFile::WriteOwner)
        || !writeFile(passwordFile(), password().toUtf8(), QFile::ReadOwner | QFile::WriteOwner)) {
        error = QStringLiteral("cannot write the configuration");
        return false;
    }
    // The suffix entry comes first, as the parent of the entries in ldif; the empty line after it
    // ends its record.
    const QByteArray full = "dn: " + suffix().toUtf8()
        + "\nobjectClass: dcObject\nobjectClass: organization\ndc: example\no: Example\n\n" + ldif;
    const QString ldifPath = m_root + QStringLiteral("/data.ldif");
    writeFile(ldifPath, full, QFile::ReadOwner | QFile::WriteOwner);
    QString out;
    if (!runTool(QString::fromLatin1(kSlapadd),
                 {QStringLiteral("-q"), QStringLiteral("-f"), confPath, QStringLiteral("-l"), ldifPath}, QByteArray(),
                 out)) {
        error = QStringLiteral("slapadd failed: ") + out;
        return false;
    }
    // A port found free can be taken by another program before slapd binds it, so each attempt
    // looks for a new one. It is stored before the start because uri() builds the listen address
    // from m_port.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freeLoopbackPort();
        m_process = new QProcess;
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        // -d 0 keeps slapd in the foreground, so it ends with this object.
        m_process->start(QString::fromLatin1(kSlapd),
                         {QStringLiteral("-d"), QStringLiteral("0"), QStringLiteral("-f"), confPath,
                          QStringLiteral("-h"), uri() + u'/'});
        if (!m_process->waitForStarted(10000)) {
            delete m_process;
            m_process = nullptr;
            continue;
        }
        // A started process need not be listening yet, so a successful connection is the sign of
        // readiness. With 100 probes of at most 200 ms and a 50 ms pause after each, one attempt
        // waits about 25 seconds at most.
        for (int i = 0; i < 100 && m_process->state() == QProcess::Running; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
            if (probe.waitForConnected(200)) {
                m_guard.arm(m_root, {}, m_process->processId());
                return true;
            }
            QThread::msleep(50);
        }
        out = QString::fromLocal8Bit(m_process->readAll());
        m_process->kill();
        m_process->waitForFinished(5000);
        delete m_process;
        m_process = nullptr;
    }
    error = QStringLiteral("slapd did not start: ") + out;
    return false;
}

// The changes go in through standard input. The tool's output lands in error after a success too,
// so only the return value tells the outcome.
bool SlapdServer::modify(const QByteArray &changes, QString &error)
{
    return runTool(QString::fromLatin1(kLdapmodify),
                   {QStringLiteral("-x"), QStringLiteral("-H"), uri(), QStringLiteral("-D"), managerDn(),
                    QStringLiteral("-y"), passwordFile()},
                   changes, error);
}

QByteArray SlapdServer::pictureBytes()
{
    // An 8 x 8 JPEG of one colour.
    return QByteArray::fromBase64(
        "/9j/4AAQSkZJRgABAQAAAQABAAD/"
        "2wBDAAMCAgICAgMCAgIDAwMDBAYEBAQEBAgGBgUGCQgKCgkICQkKDA8MCgsOCwkJDRENDg8QEBEQCgwSExIQEw8QEBD/"
        "2wBDAQMDAwQDBAgEBAgQCwkLEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBD/"
        "wAARCAAIAAgDAREAAhEBAxEB/8QAFAABAAAAAAAAAAAAAAAAAAAAB//EABQQAQAAAAAAAAAAAAAAAAAAAAD/"
        "xAAVAQEBAAAAAAAAAAAAAAAAAAAHCP/EABQRAQAAAAAAAAAAAAAAAAAAAAD/2gAMAwEAAhEDEQA/AC9UAkf/2Q==");
}

QByteArray SlapdServer::fixtureLdif()
{
    QByteArray ldif = "dn: ou=people,dc=example,dc=test\nobjectClass: organizationalUnit\nou: people\n\n"
                      "dn: ou=groups,dc=example,dc=test\nobjectClass: organizationalUnit\nou: groups\n\n";
    struct Person
    {
        const char *uid, *given, *sn, *phone, *mobile;
    };
    const Person people[] = {{"alice", "Alice", "Archer", "+1 555 0101", "+1 555 0901"},
                             {"bob", "Bob", "Baker", "+1 555 0102", "+1 555 0902"},
                             {"carol", "Carol", "Cooper", "+1 555 0103", "+1 555 0903"},
                             {"dave", "Dave", "Dyer", "+1 555 0104", "+1 555 0904"}};
    for (const Person &p : people) {
        const QByteArray uid(p.uid);
        ldif += "dn: uid=" + uid + ",ou=people,dc=example,dc=test\nobjectClass: inetOrgPerson\nuid: " + uid
            + "\ncn: " + p.given + ' ' + p.sn + "\ngivenName: " + p.given + "\nsn: " + p.sn + "\nmail: " + uid
            + "@example.test\ntelephoneNumber: " + p.phone + "\nmobile: " + p.mobile + '\n';
        // The double colon marks a base64 value in LDIF, which the picture's binary bytes need.
        if (uid == "alice")
            ldif += "jpegPhoto:: " + pictureBytes().toBase64() + '\n';
        ldif += '\n';
    }
    // Engineers and Drafting contain each other, so code that resolves nested groups has to stop
    // at the cycle; followed fully, either group yields alice, bob and carol.
    ldif += "dn: cn=Engineers,ou=groups,dc=example,dc=test\nobjectClass: groupOfNames\ncn: Engineers\n"
            "member: uid=alice,ou=people,dc=example,dc=test\nmember: uid=bob,ou=people,dc=example,dc=test\n"
            "member: cn=Drafting,ou=groups,dc=example,dc=test\n\n"
            "dn: cn=Drafting,ou=groups,dc=example,dc=test\nobjectClass: groupOfNames\ncn: Drafting\n"
            "member: uid=carol,ou=people,dc=example,dc=test\nmember: cn=Engineers,ou=groups,dc=example,dc=test\n\n"
            "dn: cn=Managers,ou=groups,dc=example,dc=test\nobjectClass: groupOfNames\ncn: Managers\n"
            "member: uid=dave,ou=people,dc=example,dc=test\n\n";
    return ldif;
}

SlapdServer *sharedSlapd(QString *error)
{
    // Declared before server, whose initialiser fills it. That initialiser runs at the first call
    // only, so later callers get the same stored reason.
    static QString failure;
    static SlapdServer *server = [] {
        auto *s = new SlapdServer;
        if (!s->start(SlapdServer::fixtureLdif(), failure)) {
            delete s;
            return static_cast<SlapdServer *>(nullptr);
        }
        // Stopped with the application object, so no slapd outlives the
        // test program.
        qAddPostRoutine([] {
            delete server;
            server = nullptr;
        });
        return s;
    }();
    if (!server && error)
        *error = failure;
    return server;
}

// The process goes before the folder, because slapd works on the files in it. A second call finds
// a null process and an empty root and skips both steps.
void SlapdServer::stop()
{
    if (m_process) {
        m_process->terminate();
        // A slapd that a test has paused does not act on SIGTERM until it is continued; SIGKILL
        // ends it all the same.
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
        delete m_process;
        m_process = nullptr;
    }
    if (!m_root.isEmpty()) {
        QDir(m_root).removeRecursively();
        m_root.clear();
    }
    m_guard.dismiss();
}

qint64 SlapdServer::pid() const { return m_process ? m_process->processId() : 0; }

} // namespace hs::test
