/*
 * Keeps one table row per web API server, identified by its trimmed, case-folded host name, so
 * adding, updating and removing all meet on the same row however the host is typed. Each method is
 * one self-contained pass over the vault's database, and a failed statement is reported through
 * mhFail with the database's error text.
 */
#include "outside/querion/spwebservices.h"

#include "outside/querion/mgrimpl.h"

#include "platform/hresult_codes.h"

using namespace querion;

HRESULT SpWebServices::mhAddOrUpdateWebAPIServer(const SpStr &host, long port, bool secure)
{
    QN_ENTER(d);
    const QString text = QString(host).trimmed();
    if (text.isEmpty())
        return mhFail(E_INVALIDARG, QStringLiteral("A web API server needs a host name."));
    // The conflict on host_key turns a repeat into an update: " Srv01 " and then "SRV01" leave one
    // row, key "srv01", showing "SRV01".
    const HRESULT hr = d->db->exec("INSERT INTO web_api_servers (host_key, host, port, secure) VALUES (?, ?, ?, ?)"
                                   " ON CONFLICT (host_key) DO UPDATE SET host = excluded.host, port = excluded.port,"
                                   " secure = excluded.secure",
                                   {text.toCaseFolded(), text, qint64(port), qint64(secure ? 1 : 0)});
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpWebServices::mhRemoveWebAPIServer(const SpStr &host)
{
    QN_ENTER(d);
    const QString key = QString(host).trimmed().toCaseFolded();
    // Counted before the delete, because afterwards the row can no longer tell S_OK from S_FALSE.
    const qint64 before = d->db->scalar("SELECT COUNT(*) FROM web_api_servers WHERE host_key = ?", {key}).toLongLong();
    const HRESULT hr = d->db->exec("DELETE FROM web_api_servers WHERE host_key = ?", {key});
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    return before ? S_OK : S_FALSE;
}

HRESULT SpWebServices::mhGetWebAPIServers(Lst<SpWebAPIServer *> &servers)
{
    QN_ENTER(d);
    Rows rows;
    const HRESULT hr = d->db->exec("SELECT host, port, secure FROM web_api_servers ORDER BY host_key", {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows) {
        auto *s = new SpWebAPIServer;
        s->moHost = r[0].toString();
        s->mlPort = long(r[1].toLongLong());
        s->mbSecure = r[2].toLongLong() != 0;
        servers.AddTail(s);
    }
    return S_OK;
}
