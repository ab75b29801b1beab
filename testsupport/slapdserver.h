#pragma once
// A private LDAP directory server for tests: slapd with a temporary
// configuration and database on a free loopback port, filled from an LDIF
// text before it starts, stopped and removed at the end (also when the
// program ends without stopping it: exitguard.h).
//
// The directory's suffix is "dc=example,dc=test"; the manager
// "cn=admin,dc=example,dc=test" binds with password().

#include "testsupport/exitguard.h"

#include <QString>

class QProcess;

namespace hs::test {

class SlapdServer
{
public:
    SlapdServer() = default;
    ~SlapdServer();
    SlapdServer(const SlapdServer &) = delete;
    SlapdServer &operator=(const SlapdServer &) = delete;

    // True when slapd and slapadd are installed.
    static bool available();

    // Loads the entries (LDIF, below the suffix; the suffix entry itself is
    // made here) and starts the server; false with a reason.
    bool start(const QByteArray &ldif, QString &error);
    void stop();
    // Applies an LDIF change record text (ldapmodify); false with its output.
    bool modify(const QByteArray &changes, QString &error);

    int port() const { return m_port; }
    // The server's process id (0 when it does not run): tests stop and
    // continue it to play a directory that does not answer.
    qint64 pid() const;
    QString uri() const { return QStringLiteral("ldap://127.0.0.1:%1").arg(m_port); }
    static QString suffix() { return QStringLiteral("dc=example,dc=test"); }
    static QString managerDn() { return QStringLiteral("cn=admin,dc=example,dc=test"); }
    static QString password() { return QStringLiteral("dir-secret"); }
    // The fixture: ou=people with alice, bob, carol and dave (inetOrgPerson:
    // uid, cn, givenName, sn, mail, telephoneNumber, mobile; alice has a
    // jpegPhoto, pictureBytes()); ou=groups with the groupOfNames Engineers
    // (alice, bob and the group Drafting), Drafting (carol and, back again,
    // Engineers) and Managers (dave).
    static QByteArray fixtureLdif();
    static QByteArray pictureBytes();
    // A file only its owner may read that holds password().
    QString passwordFile() const { return m_root + QStringLiteral("/bind.pw"); }

private:
    QString m_root;
    int m_port = 0;
    QProcess *m_process = nullptr;
    ExitGuard m_guard;
};

// One server with the fixture for the whole test program, started at the
// first call and stopped when the program ends; null with the reason in
// *error when it cannot start (tried once).
SlapdServer *sharedSlapd(QString *error = nullptr);

} // namespace hs::test
