#pragma once
// A private PostgreSQL server for tests: initdb in a temporary folder, started
// with pg_ctl on a free loopback port, stopped and removed at the end (also
// when the program ends without stopping it: exitguard.h). When the tests
// run as root the server runs as the "postgres" system user.

#include "testsupport/exitguard.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace querion::test {

class PgServer
{
public:
    PgServer() = default;
    ~PgServer() { stop(); }
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    // The folder of initdb and pg_ctl, empty when PostgreSQL is not installed.
    static QString binFolder();

    // Starts the server; false with a reason when it cannot.
    bool start(QString &error);
    // After start: adds a role that may create databases, with that
    // password, and lets logins over TCP (the data layer's way in) in only
    // with a password (scram-sha-256); the socket stays trusted. False with
    // a reason when it cannot.
    bool requirePasswords(const QString &role, const QString &password, QString &error);
    // After start: adds a login role without a password (the server trusts
    // every login until requirePasswords), one that may create databases
    // when asked; an existing role gets those rights. False with a reason
    // when it cannot.
    bool addRole(const QString &role, bool mayCreateDatabases, QString &error);
    void stop();
    // Stops the server as an administrator does (`pg_ctl stop`: its sessions
    // are ended) and keeps its data; resume() starts it again on the same
    // port. False with a reason when it cannot.
    bool pause(QString &error);
    bool resume(QString &error);
    int port() const { return m_port; }
    // The folder of the server's socket file.
    QString socketFolder() const { return m_data; }
    // The database-server text that selects this server.
    QString serverText() const { return QStringLiteral("postgresql://127.0.0.1:%1").arg(m_port); }

private:
    bool run(const QStringList &command, QString &output);
    // Runs statements in order as the superuser over the server's socket;
    // false with the first failure's reason.
    bool runSql(const QList<QByteArray> &statements, QString &error);
    // The command run as the server's user (through runuser as root).
    QStringList asServerUser(const QStringList &command) const;

    QString m_bin;
    QString m_root;
    QString m_data;
    QString m_options; // the server's options of its start
    int m_port = 0;
    bool m_asPostgres = false;
    bool m_running = false;
    hs::test::ExitGuard m_guard;
};

// One server for the whole test program, started at the first call and
// stopped when the application object goes, or else when the program ends
// (a benchmark has no application object). Its database-server text, or
// empty with the reason in *error when it cannot start (tried once).
QString sharedServerText(QString *error = nullptr);

} // namespace querion::test
