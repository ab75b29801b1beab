#include "platform/asticket.h"

#include "platform/hresult_codes.h"

#include <QHash>

#include <memory>
#include <mutex>

namespace {

std::mutex g_mutex;
// The issuers of each server, port and vault, the latest login first.
// Shared so that a ticket can be asked for without holding the store's lock
// while another thread changes the list.
struct Entry
{
    ASTickets::Issuer issue;
    ASTickets::Alive alive; // empty: taken as alive until it answers kSessionEnded
};
using Issuers = QList<std::shared_ptr<Entry>>;
QHash<QString, Issuers> g_issuers;
// Logins kept per entry; an older one beyond them is forgotten.
constexpr qsizetype kMaxIssuers = 8;

// One spelling per server: the loopback names and the empty name are one.
QString key(const QString &server, std::uint32_t port, const QString &vault)
{
    QString host = server.trimmed().toLower();
    if (host.isEmpty() || host == u"." || host == u"localhost")
        host = QStringLiteral("127.0.0.1");
    return host + u'\n' + QString::number(port) + u'\n' + vault.toCaseFolded();
}

Issuers entries(const QString &server, std::uint32_t port, const QString &vault)
{
    std::lock_guard lock(g_mutex);
    return g_issuers.value(key(server, port, vault));
}

void forget(const QString &server, std::uint32_t port, const QString &vault, const std::shared_ptr<Entry> &issuer)
{
    std::lock_guard lock(g_mutex);
    const auto it = g_issuers.find(key(server, port, vault));
    if (it == g_issuers.end())
        return;
    it->removeAll(issuer);
    if (it->isEmpty())
        g_issuers.erase(it);
}

// Asks the entry's sessions in turn, the latest first. One whose session
// has ended is forgotten and the next one asked: a short login that ends
// (a client object made for one call) leaves the earlier, still open
// session of the same vault to issue. S_OK with the ticket, else the first
// refusal of a live session, else kSessionEnded when sessions were asked
// that had all ended, else E_VONK_PERMISSION_DENIED.
HRESULT issueFrom(const QString &server, std::uint32_t port, const QString &entryVault, const QString &vault,
                  ASTickets::Ticket &ticket)
{
    HRESULT refusal = S_OK;
    bool ended = false;
    for (const std::shared_ptr<Entry> &issuer : entries(server, port, entryVault)) {
        ASTickets::Ticket t;
        const HRESULT hr = issuer->issue(vault, t);
        if (SUCCEEDED(hr)) {
            ticket = t;
            return hr;
        }
        if (hr == ASTickets::kSessionEnded) {
            forget(server, port, entryVault, issuer);
            ended = true;
        } else if (refusal == S_OK) {
            refusal = hr;
        }
    }
    // Only sessions that ended: the caller is told so (not "permission
    // denied"), so that it can say the login must be made again.
    if (refusal == S_OK)
        return ended ? ASTickets::kSessionEnded : E_VONK_PERMISSION_DENIED;
    return refusal;
}

} // namespace

namespace ASTickets {

void store(const QString &server, std::uint32_t port, const QString &vault, Issuer issuer, Alive alive)
{
    if (!issuer) {
        std::lock_guard lock(g_mutex);
        g_issuers.remove(key(server, port, vault));
        return;
    }
    // The earlier sessions that have ended go first: asked outside the
    // store's lock, as an answer waits for its channel.
    Issuers ended;
    for (const std::shared_ptr<Entry> &earlier : entries(server, port, vault))
        if (earlier->alive && !earlier->alive())
            ended.append(earlier);
    std::lock_guard lock(g_mutex);
    Issuers &list = g_issuers[key(server, port, vault)];
    for (const std::shared_ptr<Entry> &gone : std::as_const(ended))
        list.removeAll(gone);
    list.prepend(std::make_shared<Entry>(Entry {std::move(issuer), std::move(alive)}));
    if (list.size() > kMaxIssuers)
        list.resize(kMaxIssuers);
}

HRESULT issue(const QString &server, std::uint32_t port, const QString &vault, Ticket &ticket)
{
    ticket = Ticket();
    HRESULT hr = E_VONK_PERMISSION_DENIED;
    // The vault's own sessions first; when none can, a server
    // administrator's session of this process may serve.
    if (!vault.isEmpty()) {
        hr = issueFrom(server, port, vault, vault, ticket);
        if (SUCCEEDED(hr))
            return hr;
    }
    Ticket fromAdmin;
    const HRESULT r = issueFrom(server, port, QString(), vault, fromAdmin);
    if (SUCCEEDED(r)) {
        ticket = fromAdmin;
        return r;
    }
    if (hr == E_VONK_PERMISSION_DENIED)
        hr = r;
    ticket = Ticket();
    return hr;
}

bool has(const QString &server, std::uint32_t port, const QString &vault)
{
    return !entries(server, port, vault).isEmpty() || !entries(server, port, QString()).isEmpty();
}

void clear()
{
    std::lock_guard lock(g_mutex);
    g_issuers.clear();
}

} // namespace ASTickets
