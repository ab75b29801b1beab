/*
 * Starts a dbus-daemon that prints its own address, keeps that address for the named connections
 * tests open, and on destruction drops those connections before it ends the daemon.
 */
#include "testsupport/privatebus.h"

#include <QDBusConnection>
#include <QStandardPaths>

namespace hs::test {

PrivateBus::PrivateBus()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        return;
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!m_daemon.waitForStarted(10000))
        return;
    // Armed before the wait below, so a daemon that prints no address in time is covered as well.
    m_guard.arm(QString(), {}, m_daemon.processId());
    if (m_daemon.waitForReadyRead(10000))
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    for (const QString &name : std::as_const(m_names))
        QDBusConnection::disconnectFromBus(name);
    m_daemon.terminate();
    m_daemon.waitForFinished(5000);
    m_guard.dismiss();
}

QDBusConnection PrivateBus::connect(const QString &name)
{
    m_names.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

} // namespace hs::test
