#include "platform/asticket.h"

#include <QHash>

#include <mutex>

namespace {

std::mutex g_mutex;
QHash<QString, QString> g_tickets;

// One spelling per server: the loopback names and the empty name are one.
QString key(const QString &server, std::uint32_t port, const QString &vault)
{
    QString host = server.trimmed().toLower();
    if (host.isEmpty() || host == u"." || host == u"localhost")
        host = QStringLiteral("127.0.0.1");
    return host + u'\n' + QString::number(port) + u'\n' + vault.toCaseFolded();
}

} // namespace

namespace ASTickets {

void store(const QString &server, std::uint32_t port, const QString &vault, const QString &ticket)
{
    std::lock_guard lock(g_mutex);
    if (ticket.isEmpty())
        g_tickets.remove(key(server, port, vault));
    else
        g_tickets.insert(key(server, port, vault), ticket);
}

QString find(const QString &server, std::uint32_t port, const QString &vault)
{
    std::lock_guard lock(g_mutex);
    const QString own = g_tickets.value(key(server, port, vault));
    return own.isEmpty() ? g_tickets.value(key(server, port, QString())) : own;
}

void clear()
{
    std::lock_guard lock(g_mutex);
    g_tickets.clear();
}

} // namespace ASTickets
