// The archive servers' file-access log of a vault: one row per file a client
// fetched, kept per server (by the case-folded server name).

#include "outside/querion/mgrimpl.h"
#include "outside/querion/schema.h"
#include "outside/querion/spsystem.h"

#include "platform/hresult_codes.h"

using namespace querion;

// Reads, clears and appends rows of the get_log table, in which the rows of one archive server
// share a server_key. All three methods build that key with nameKey, so they meet the same rows
// however the server's name is cased. Clearing is bound to kRightVaultAdmin, and adding obeys the
// get_logging switch in sysinfo. The id an entry draws when it is added decides its place when the
// log is read back.
HRESULT SpArchive::mhReadArchiveServerGetLogs(const SpStr &server, Lst<GetLogInfo> &entries)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = d->db->exec("SELECT flags, access_time, client_type, dest_machine, dest_ip, reserved, doc_name,"
                             " doc_id, doc_path, archive_server, version, user_name FROM get_log"
                             " WHERE server_key = ? ORDER BY id",
                             {nameKey(server)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows) {
        // The columns are taken by position, so the indexes must follow the SELECT list: r[0] is
        // flags and r[11] is user_name.
        GetLogInfo e;
        e.mlFlags = std::int32_t(r[0].toLongLong());
        e.mdTime = r[1].toDouble();
        e.mlClientType = std::int32_t(r[2].toLongLong());
        e.moDestMachine = r[3].toString();
        e.moDestIP = r[4].toString();
        e.mlReserved = std::int32_t(r[5].toLongLong());
        e.moDocName = r[6].toString();
        e.mlDocID = std::int32_t(r[7].toLongLong());
        e.moDocPath = r[8].toString();
        e.moArchiveServer = r[9].toString();
        e.mlVersion = std::int32_t(r[10].toLongLong());
        e.moUser = r[11].toString();
        // The list is not emptied first; entries go behind whatever the caller left in it.
        entries.AddTail(e);
    }
    return S_OK;
}

HRESULT SpArchive::mhDeleteArchiveServerGetLogs(const SpStr &server)
{
    QN_ENTER(d);
    // The right is asked of the user bound to the connection, as the method takes no user id.
    if (HRESULT hr = d->checkWrite(d->boundUserId, kRightVaultAdmin); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    HRESULT hr = d->db->exec("DELETE FROM get_log WHERE server_key = ?", {nameKey(server)});
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpArchive::mhAddArchiveServerGetLog(const SpStr &server, const GetLogInfo &e)
{
    QN_ENTER(d);
    if (QString(server).isEmpty())
        return mhFail(E_INVALIDARG, QStringLiteral("No archive server named."));
    HRESULT hr = S_OK;
    // The switch is read on each call, so a change counts from the next entry on. A failed read is
    // told through hr and not taken for a switch that is off.
    const bool logging = d->db->scalar("SELECT get_logging FROM sysinfo WHERE id = 1", {}, &hr).toLongLong() != 0;
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    // S_FALSE passes a FAILED test as success, so only a comparison with S_OK tells that a row was
    // written.
    if (!logging)
        return S_FALSE;
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        qint64 id = 0;
        HRESULT r = nextId(*d->db, "get_log", id);
        if (FAILED(r))
            return r;
        // The key comes from `server`, while archive_server keeps the name held in the entry;
        // reads and deletes go by the key alone.
        return d->db->exec("INSERT INTO get_log (id, server_key, flags, access_time, client_type, dest_machine,"
                           " dest_ip, reserved, doc_name, doc_id, doc_path, archive_server, version, user_name)"
                           " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                           {id, nameKey(server), qint64(e.mlFlags), e.mdTime, qint64(e.mlClientType),
                            QString(e.moDestMachine), QString(e.moDestIP), qint64(e.mlReserved), QString(e.moDocName),
                            qint64(e.mlDocID), QString(e.moDocPath), QString(e.moArchiveServer), qint64(e.mlVersion),
                            QString(e.moUser)});
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}
