#include "platform/asticket.h"

#include "platform/hresult_codes.h"

#include <QHash>

#include <memory>
#include <mutex>

namespace {

std::mutex g_mutex;
// Shared so that a ticket can be asked for without holding the store's lock
// while another thread replaces the entry.
QHash<QString, std::shared_ptr<ASTickets::Issuer>> g_issuers;

// One spelling per server: the loopback names and the empty name are one.
QString key(const QString &server, std::uint32_t port, const QString &vault)
{
    QString host = server.trimmed().toLower();
    if (host.isEmpty() || host == u"." || host == u"localhost")
        host = QStringLiteral("127.0.0.1");
    return host + u'\n' + QString::number(port) + u'\n' + vault.toCaseFolded();
}

std::shared_ptr<ASTickets::Issuer> entry(const QString &server, std::uint32_t port, const QString &vault)
{
    std::lock_guard lock(g_mutex);
    return g_issuers.value(key(server, port, vault));
}

} // namespace

namespace ASTickets {

void store(const QString &server, std::uint32_t port, const QString &vault, Issuer issuer)
{
    std::lock_guard lock(g_mutex);
    if (!issuer)
        g_issuers.remove(key(server, port, vault));
    else
        g_issuers.insert(key(server, port, vault), std::make_shared<Issuer>(std::move(issuer)));
}

HRESULT issue(const QString &server, std::uint32_t port, const QString &vault, Ticket &ticket)
{
    ticket = Ticket();
    HRESULT hr = E_VONK_PERMISSION_DENIED;
    // The vault's own session first; when it has ended or moved to another
    // vault, a server administrator's session of this process may serve.
    if (const auto own = vault.isEmpty() ? nullptr : entry(server, port, vault)) {
        hr = (*own)(vault, ticket);
        if (SUCCEEDED(hr))
            return hr;
    }
    if (const auto admin = entry(server, port, QString())) {
        Ticket fromAdmin;
        if (const HRESULT r = (*admin)(vault, fromAdmin); SUCCEEDED(r)) {
            ticket = fromAdmin;
            return r;
        } else if (hr == E_VONK_PERMISSION_DENIED) {
            hr = r;
        }
    }
    ticket = Ticket();
    return hr;
}

bool has(const QString &server, std::uint32_t port, const QString &vault)
{
    return entry(server, port, vault) || entry(server, port, QString());
}

void clear()
{
    std::lock_guard lock(g_mutex);
    g_issuers.clear();
}

} // namespace ASTickets
