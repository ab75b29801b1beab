#pragma once
// A private D-Bus session bus for one test: its own dbus-daemon, started on
// construction and stopped (with every connection the test opened on it) on
// destruction, or else when the test program ends (exitguard.h). A test skips
// when the daemon cannot start (ok() false).

#include "testsupport/exitguard.h"

#include <QProcess>
#include <QString>
#include <QStringList>

class QDBusConnection;

namespace hs::test {

class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    bool ok() const { return !m_address.isEmpty(); }
    // The bus address; empty when the daemon did not start.
    QString address() const { return m_address; }
    // A named connection to the bus, dropped again when the bus stops.
    QDBusConnection connect(const QString &name);

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
    ExitGuard m_guard;
};

} // namespace hs::test
