// The vault's secondary database servers: the servers holding read copies of
// the vault database, the users and groups allowed on each, the most each
// copy may lag behind and the delay last measured (SpDbReplicas).

#include "outside/querion/mgrimpl.h"
#include "outside/querion/spsystem.h"

#include "platform/hresult_codes.h"

using namespace querion;

namespace {

// The system right of the replication configuration.
constexpr unsigned kRightReplication = 0x400000;

} // namespace

// The left join keeps a server in the list even if its delay was never measured. The two figures
// come back in different units, as stored: the lag limit in minutes, the delay in seconds, so a
// limit of 5 and a delay of 300 mean the same length of time.
HRESULT SpDbReplicas::mhGetSecondaries(std::vector<dbSecondaryInfo> &out)
{
    QN_ENTER(d);
    // Emptied before the query, so that a failure does not hand back the servers of an earlier
    // call.
    out.clear();
    Rows rows;
    HRESULT hr = d->db->exec("SELECT r.server, r.members_text, r.max_lag_minutes, d.delay_seconds FROM db_replicas r"
                             " LEFT JOIN db_replica_delays d ON d.server = r.server ORDER BY r.server",
                             {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows) {
        dbSecondaryInfo info;
        info.moServer = r.value(0).toString();
        info.moMembers = r.value(1).toString();
        info.mlMaxLag = L(r.value(2));
        info.mlCurrentDelay = L(r.value(3));
        out.push_back(info);
    }
    return S_OK;
}

namespace {

// Runs the user or the group query for one server. Both select the id first and the name second,
// the order in which the rows are read here, and both take the server name as their one parameter.
// Only the code is returned on failure; the callers add the database's error text through mhFail.
HRESULT readMembers(SpMgr::Impl *d, const char *sql, const SpStr &server, std::vector<dbSecondaryMember> &out)
{
    out.clear();
    Rows rows;
    HRESULT hr = d->db->exec(sql, {QString(server)}, &rows);
    if (FAILED(hr))
        return hr;
    for (const Row &r : rows)
        out.push_back(dbSecondaryMember {L(r.value(0)), SpStr(r.value(1).toString())});
    return S_OK;
}

} // namespace

HRESULT SpDbReplicas::mhGetSecondaryUserInfo(const SpStr &server, std::vector<dbSecondaryMember> &users)
{
    QN_ENTER(d);
    // Sorting by lower(name) puts "anna" before "Bert"; the plain name then settles the order of
    // names that differ only in case.
    HRESULT hr = readMembers(
        d, "SELECT user_id, name FROM db_replica_users WHERE server = ? ORDER BY lower(name), name", server, users);
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpDbReplicas::mhGetSecondaryGroupInfo(const SpStr &server, std::vector<dbSecondaryMember> &groups)
{
    QN_ENTER(d);
    HRESULT hr = readMembers(
        d, "SELECT group_id, name FROM db_replica_groups WHERE server = ? ORDER BY lower(name), name", server, groups);
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// Answers in seconds although the table holds minutes, which makes the result comparable with that
// of mhGetSecondaryDelay: a stored 5 comes back as 300. An unknown server gives 0 with S_OK, so 0
// does not tell whether the server exists.
HRESULT SpDbReplicas::mhGetSecondaryLagThreshold(const SpStr &server, long &seconds)
{
    QN_ENTER(d);
    seconds = 0;
    Rows rows;
    HRESULT hr = d->db->exec("SELECT max_lag_minutes FROM db_replicas WHERE server = ?", {QString(server)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (!rows.isEmpty())
        seconds = L(rows.first().value(0)) * 60;
    return S_OK;
}

// A server without a measurement gives 0 and S_OK, the same answer as a measured delay of 0.
HRESULT SpDbReplicas::mhGetSecondaryDelay(const SpStr &server, long &seconds)
{
    QN_ENTER(d);
    seconds = 0;
    Rows rows;
    HRESULT hr = d->db->exec("SELECT delay_seconds FROM db_replica_delays WHERE server = ?", {QString(server)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (!rows.isEmpty())
        seconds = L(rows.first().value(0));
    return S_OK;
}

// Keeps one figure per server: the first measurement inserts a row and a later one overwrites it
// through the conflict clause, which needs a unique key on the server column.
HRESULT SpDbReplicas::mhSetSecondaryDelay(const SpStr &server, long seconds)
{
    QN_ENTER(d);
    HRESULT hr = d->db->exec("INSERT INTO db_replica_delays (server, delay_seconds) VALUES (?, ?)"
                             " ON CONFLICT (server) DO UPDATE SET delay_seconds = excluded.delay_seconds",
                             {QString(server), qint64(seconds)});
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// The user and group lists passed replace those kept under the old name, so a caller that changes
// only the lag limit must still pass both lists in full. An empty old name serves to add a server.
HRESULT SpDbReplicas::mhSetSecondary(const SpStr &oldName, const dbSecondaryInfo &server,
                                     const std::vector<dbSecondaryMember> &users,
                                     const std::vector<dbSecondaryMember> &groups)
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(d->boundUserId, kRightReplication); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    const QString name = server.moServer;
    // A name of blanks alone is refused too. Trimming serves this test only: the name is stored as
    // passed, and the look-ups compare with that form.
    if (name.trimmed().isEmpty())
        return mhFail(E_INVALIDARG, QStringLiteral("The server has no name."));
    const QString old = oldName;
    HRESULT hr = inTransaction(*d->db, [&]() -> HRESULT {
        // The old name's records go first, so that a rename moves them all.
        for (const char *sql :
             {"DELETE FROM db_replicas WHERE server = ?", "DELETE FROM db_replica_users WHERE server = ?",
              "DELETE FROM db_replica_groups WHERE server = ?"}) {
            // The delay table is left out of these deletes, because its row is carried over to the
            // new name at the end.
            if (HRESULT h = d->db->exec(sql, {old}); FAILED(h))
                return h;
        }
        if (HRESULT h = d->db->exec("INSERT INTO db_replicas (server, members_text, max_lag_minutes) VALUES (?, ?, ?)"
                                    " ON CONFLICT (server) DO UPDATE SET members_text = excluded.members_text,"
                                    " max_lag_minutes = excluded.max_lag_minutes",
                                    {name, QString(server.moMembers), qint64(server.mlMaxLag)});
            FAILED(h))
            return h;
        for (const dbSecondaryMember &g : groups) {
            if (HRESULT h = d->db->exec("INSERT INTO db_replica_groups (server, group_id, name) VALUES (?, ?, ?)",
                                        {name, qint64(g.mlID), QString(g.moName)});
                FAILED(h))
                return h;
        }
        for (const dbSecondaryMember &u : users) {
            if (HRESULT h = d->db->exec("INSERT INTO db_replica_users (server, user_id, name) VALUES (?, ?, ?)",
                                        {name, qint64(u.mlID), QString(u.moName)});
                FAILED(h))
                return h;
        }
        // A renamed server keeps its measured delay.
        if (!old.isEmpty() && old != name)
            return d->db->exec("UPDATE db_replica_delays SET server = ? WHERE server = ?"
                               " AND NOT EXISTS (SELECT 1 FROM db_replica_delays WHERE server = ?)",
                               {name, old, name});
        // Reached when the server is new or keeps its name; a delay row it may have already stands
        // under the right name.
        return S_OK;
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// Clears all four tables in one transaction, including the delay that mhSetSecondary spares. A
// name that is not stored changes nothing and still returns S_OK, since the number of deleted rows
// is not looked at.
HRESULT SpDbReplicas::mhDeleteSecondary(const SpStr &server)
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(d->boundUserId, kRightReplication); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    const QString name = server;
    HRESULT hr = inTransaction(*d->db, [&]() -> HRESULT {
        for (const char *sql :
             {"DELETE FROM db_replicas WHERE server = ?", "DELETE FROM db_replica_users WHERE server = ?",
              "DELETE FROM db_replica_groups WHERE server = ?", "DELETE FROM db_replica_delays WHERE server = ?"}) {
            if (HRESULT h = d->db->exec(sql, {name}); FAILED(h))
                return h;
        }
        return S_OK;
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}
