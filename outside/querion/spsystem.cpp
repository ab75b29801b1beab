/*
 * Reads and changes the vault-wide records of the data layer: the single sysinfo row, the login
 * log, archive servers and their replication plan, folders, system files and replica servers.
 * Methods returning HRESULT typically enter through QN_ENTER, run SQL on d->db and pass a failure
 * to mhFail with a message. Updates of sysinfo come after a checkWrite for the right they need.
 * Ids come from nextId inside the same transaction as their use. A few queries go to the
 * catalogue, d->cat(), and then the error text has to come from that connection too.
 */
#include "outside/querion/spsystem.h"

#include "outside/querion/agentstore.h"
#include "outside/querion/catalogue.h"
#include "outside/querion/mgrimpl.h"
#include "outside/querion/schema.h"

#include "platform/hresult_codes.h"

#include <QStringList>

#include <map>
#include <set>

using namespace querion;

namespace {} // namespace

// ---------------------------------------------------------------- SpSysInfo

HRESULT SpSysInfo::mhGetSysInfo(VelmoraSysInfo &info, long clientVersion)
{
    // Fills info from the sysinfo row. A clientVersion of 0 skips the version test; any other
    // value must equal db_version exactly. The test comes last, so on a mismatch info is already
    // filled and the caller can still read the database's version from it.
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = d->db->exec("SELECT db_version, revision, required_client, vault_guid, date_style, lock_flag,"
                             " vault_type, indexed, index_server FROM sysinfo WHERE id = 1",
                             {}, &rows);
    // A query that succeeds without a row is an error too; it has no failure code of its own, so
    // E_VONK_DATABASE_ACCESS is used.
    if (FAILED(hr) || rows.isEmpty())
        return mhFail(FAILED(hr) ? hr : E_VONK_DATABASE_ACCESS, QStringLiteral("The system information is missing."));
    const Row &r = rows.first();
    info.mlDbVersion = L(r[0]);
    info.mlRevision = L(r[1]);
    info.moRequiredClientVersion = r[2].toString();
    info.moVaultGUID = r[3].toString();
    info.mlDateStyle = L(r[4]);
    info.mbLocked = r[5].toLongLong() != 0;
    info.mlVaultType = L(r[6]);
    info.mbIndexed = r[7].toLongLong() != 0;
    info.moIndexServer = r[8].toString();
    if (clientVersion != 0 && clientVersion != info.mlDbVersion)
        return mhFail(
            E_VONK_VERSION_MISMATCH,
            QStringLiteral("The database version %1 differs from %2.").arg(info.mlDbVersion).arg(clientVersion));
    return S_OK;
}

// Locking also stores the id of the session that did it in lock_session; unlocking empties that
// column together with the flag.
HRESULT SpSysInfo::mhSetVaultLock(bool locked)
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(d->boundUserId, kRightVaultAdmin); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    HRESULT hr = d->db->exec("UPDATE sysinfo SET lock_flag = ?, lock_session = ? WHERE id = 1",
                             {qint64(locked ? 1 : 0), locked ? d->sessionId : QString()});
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpSysInfo::mhGetTotalFileSize(int &megabytes)
{
    QN_ENTER(d);
    HRESULT hr = S_OK;
    // SUM over an empty table is NULL in SQL; COALESCE turns it into 0, so a vault without system
    // files reports 0.
    const qint64 bytes = d->db->scalar("SELECT COALESCE(SUM(size), 0) FROM system_files", {}, &hr).toLongLong();
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    // Whole megabytes of 1024 * 1024 bytes, rounded down: 3,670,016 bytes are 3.5 megabytes and
    // give 3.
    megabytes = int(bytes / (1024 * 1024));
    return S_OK;
}

// The right is checked for the uid passed in, not for d->boundUserId as in mhSetVaultLock.
HRESULT SpSysInfo::mhChangeDateFmt(long uid, long style, bool)
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(uid, kRightVaultAdmin); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    HRESULT hr = d->db->exec("UPDATE sysinfo SET date_style = ? WHERE id = 1", {qint64(style)});
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// Records are appended in the order of their upgrade number; a list that already holds entries
// keeps them. Major and minor are narrowed to 16 bits.
HRESULT SpSysInfo::mhGetUpdateHistory(Lst<SpUpdateRecord> &records, int &unused1, int &unused2)
{
    QN_ENTER(d);
    unused1 = unused2 = 0;
    Rows rows;
    HRESULT hr = d->db->exec("SELECT upgrade_no, name, major, minor, started, completed, description FROM"
                             " update_history ORDER BY upgrade_no",
                             {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows)
        records.AddTail(SpUpdateRecord {L(r[0]), r[1].toString(), std::uint16_t(L(r[2])), std::uint16_t(L(r[3])),
                                        r[4].toDouble(), r[5].toDouble(), r[6].toString()});
    return S_OK;
}

HRESULT SpSysInfo::mhIsDbo()
{
    QN_ENTER(d);
    // S_FALSE is a success code, so SUCCEEDED holds for both answers. Callers have to compare with
    // S_OK.
    return d->isOwner ? S_OK : S_FALSE;
}

namespace {

// The indexing settings change only in a maintenance session or for a user
// with the indexing right (the built-in administrator holds it).
HRESULT checkIndexingRight(SpMgr::Impl *d) { return d->checkWrite(d->boundUserId, kRightIndexing); }

} // namespace

// Only sets the index_link flag in sysinfo; no server is contacted here. mhDropIndexServerLink
// clears the same flag.
HRESULT SpSysInfo::mhCreateIndexServerLink()
{
    QN_ENTER(d);
    if (HRESULT hr = checkIndexingRight(d); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    HRESULT hr = d->db->exec("UPDATE sysinfo SET index_link = 1 WHERE id = 1");
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpSysInfo::mhDropIndexServerLink()
{
    QN_ENTER(d);
    if (HRESULT hr = checkIndexingRight(d); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    HRESULT hr = d->db->exec("UPDATE sysinfo SET index_link = 0 WHERE id = 1");
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpSysInfo::mhGrantViewServerState(const SpStr &)
{
    QN_ENTER(d);
    return S_OK;
}

// type is an input when set is true and an output otherwise. Only the change needs the indexing
// right; reading is open to callers without it.
HRESULT SpSysInfo::mhGetSetIndexingType(bool &type, bool set)
{
    QN_ENTER(d);
    HRESULT hr = S_OK;
    if (set) {
        if (hr = checkIndexingRight(d); FAILED(hr))
            return mhFail(hr, QStringLiteral("Permission denied."));
        hr = d->db->exec("UPDATE sysinfo SET indexing_type = ? WHERE id = 1", {qint64(type ? 1 : 0)});
    } else {
        // A failed query yields an empty value, which converts to 0, so type is false then and the
        // HRESULT tells the difference.
        type = d->db->scalar("SELECT indexing_type FROM sysinfo WHERE id = 1", {}, &hr).toLongLong() != 0;
    }
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// The pointer handed out points into m_archiveRoot, so it holds until the next call on this object
// or the object's end. The caller must not free it and should copy the text to keep it longer.
HRESULT SpSysInfo::mhGetVaultArchiveRoot(const char16_t *&roots)
{
    QN_ENTER(d);
    HRESULT hr = S_OK;
    // Kept in a member because a local string would be gone when the method returns, leaving roots
    // dangling.
    m_archiveRoot = d->db->scalar("SELECT archive_root FROM sysinfo WHERE id = 1", {}, &hr).toString();
    roots = reinterpret_cast<const char16_t *>(m_archiveRoot.utf16());
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// A null pointer is accepted and bound as an empty QString.
HRESULT SpSysInfo::mhSetVaultArchiveRoot(const char16_t *roots)
{
    QN_ENTER(d);
    if (HRESULT hr = checkIndexingRight(d); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    HRESULT hr = d->db->exec("UPDATE sysinfo SET archive_root = ? WHERE id = 1",
                             {roots ? QString::fromUtf16(roots) : QString()});
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// Sets the flag that mhGetSysInfo reports as mbIndexed. The link flag and the indexing type are
// columns of their own and stay unchanged.
HRESULT SpSysInfo::mhSetVaultIndexed(bool indexed)
{
    QN_ENTER(d);
    if (HRESULT hr = checkIndexingRight(d); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    HRESULT hr = d->db->exec("UPDATE sysinfo SET indexed = ? WHERE id = 1", {qint64(indexed ? 1 : 0)});
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// ---------------------------------------------------------------- SpLoginAudit

bool SpLoginAudit::mbAddToLoginLog(const LoginLogInfo &info)
{
    // The methods of this class that return bool can't hand back an HRESULT, so they take the lock
    // and ask ready() themselves. A vault that isn't ready gives false.
    SpMgr::Impl *d = m_mgr->impl();
    std::lock_guard<std::recursive_mutex> g(d->mutex);
    if (FAILED(d->ready()))
        return false;
    // With logging switched off there is nothing to write, and that counts as success. The switch
    // is read on each call, so mhEnableLoginLogging takes effect from the next event.
    if (d->db->scalar("SELECT login_logging FROM sysinfo WHERE id = 1").toLongLong() == 0)
        return true;
    // Event 2 is the log-out; other values are stored as a log-in. MAX(id) closes the newest open
    // entry: with rows 5 and 9 open for the same user, computer and program, 9 gets the time. If
    // none is open, no row changes and the result is still true.
    if (info.mlEvent == 2) {
        // A log-out closes the open login of the same user, computer and program.
        return SUCCEEDED(d->db->exec(
            "UPDATE login_log SET logout_time = ?, logout_details = ? WHERE id = (SELECT MAX(id) FROM login_log"
            " WHERE user_id = ? AND computer = ? AND process = ? AND logout_time IS NULL)",
            {info.mdTime, QString(info.moLogoutDetails), qint64(info.mlUserID), QString(info.moComputer),
             QString(info.moProcess)}));
    }
    HRESULT hr = inTransaction(*d->db, [&]() -> HRESULT {
        qint64 id = 0;
        HRESULT r = nextId(*d->db, "login_log", id);
        if (FAILED(r))
            return r;
        // The NULL logout_time marks the entry as open; it is what the log-out branch searches
        // for.
        return d->db->exec("INSERT INTO login_log (id, login_time, logout_time, application, computer, user_id, ip,"
                           " process, logout_details, session_id) VALUES (?, ?, NULL, ?, ?, ?, ?, ?, '', ?)",
                           {id, info.mdTime, qint64(info.mlApplication), QString(info.moComputer),
                            qint64(info.mlUserID), QString(info.moIP), QString(info.moProcess), d->sessionId});
    });
    return SUCCEEDED(hr);
}

// OLE dates count days, so the expiry in seconds is divided by 86400: 43,200 seconds would be 0.5.
// Sessions with a heartbeat older than now minus that span are left out.
HRESULT SpLoginAudit::mhGetMachinesWithLoggedInUserForHelmstead(long userId, Lst<SpStr> &computers)
{
    QN_ENTER(d);
    // Live administration-program sessions of that user on this database:
    // sessions whose heartbeat is recent and that were not ended.
    const double expiry = nowOleDate() - double(kSessionExpirySeconds) / 86400.0;
    Rows rows;
    // The sessions are kept in the catalogue, not in the vault's database. DISTINCT lists a
    // computer once however many sessions run on it, and the id test leaves out the caller's own
    // session.
    HRESULT hr = d->cat().exec("SELECT DISTINCT computer FROM sessions WHERE database_name = ? AND vault_user_id = ?"
                               " AND heartbeat >= ? AND killed = 0 AND id <> ? ORDER BY computer",
                               {QString(d->info.moDatabase), qint64(userId), expiry, d->sessionId}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->cat().lastError());
    for (const Row &r : rows)
        computers.AddTail(r[0].toString());
    return S_OK;
}

// Appends the whole log, oldest id first. The LEFT JOIN keeps entries whose user no longer exists;
// their moUserName stays empty.
bool SpLoginAudit::mbGetLoginLogs(Lst<LoginLogEntry> &entries)
{
    SpMgr::Impl *d = m_mgr->impl();
    std::lock_guard<std::recursive_mutex> g(d->mutex);
    if (FAILED(d->ready()))
        return false;
    Rows rows;
    if (FAILED(
            d->db->exec("SELECT l.id, l.login_time, l.logout_time, l.application, l.computer, l.user_id, l.ip,"
                        " l.logout_details, l.process, u.login FROM login_log l LEFT JOIN users u ON u.id = l.user_id"
                        " ORDER BY l.id",
                        {}, &rows)))
        return false;
    for (const Row &r : rows) {
        LoginLogEntry e;
        e.mlID = L(r[0]);
        e.mdLoginTime = r[1].toDouble();
        // An entry still open has no log-out time and is reported with 0.
        e.mdLogoutTime = r[2].isNull() ? 0 : r[2].toDouble();
        e.mlApplication = L(r[3]);
        e.moComputer = r[4].toString();
        e.mlUserID = L(r[5]);
        e.moIP = r[6].toString();
        e.moLogoutDetails = r[7].toString();
        e.moProcess = r[8].toString();
        e.moUserName = r[9].toString();
        entries.AddTail(e);
    }
    return true;
}

// Removes open entries as well. A later log-out of such a session then finds no row to close,
// which mbAddToLoginLog treats as success.
bool SpLoginAudit::mbDeleteLoginLogs()
{
    SpMgr::Impl *d = m_mgr->impl();
    std::lock_guard<std::recursive_mutex> g(d->mutex);
    if (FAILED(d->ready()) || FAILED(d->checkWrite(d->boundUserId, kRightVaultAdmin)))
        return false;
    return SUCCEEDED(d->db->exec("DELETE FROM login_log"));
}

HRESULT SpLoginAudit::mhIsLoginLoggingEnabled(bool &enabled)
{
    QN_ENTER(d);
    HRESULT hr = S_OK;
    enabled = d->db->scalar("SELECT login_logging FROM sysinfo WHERE id = 1", {}, &hr).toLongLong() != 0;
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// Switches the recording of later events only; entries already in the log stay until
// mbDeleteLoginLogs.
HRESULT SpLoginAudit::mhEnableLoginLogging(bool enabled)
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(d->boundUserId, kRightVaultAdmin); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    HRESULT hr = d->db->exec("UPDATE sysinfo SET login_logging = ? WHERE id = 1", {qint64(enabled ? 1 : 0)});
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// ---------------------------------------------------------------- SpArchive

HRESULT SpArchive::mhGetServerCount(long &count)
{
    QN_ENTER(d);
    HRESULT hr = S_OK;
    count = L(d->db->scalar("SELECT COUNT(*) FROM archive_servers", {}, &hr));
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpArchive::mhGetServerList(Lst<SpArchiveServerInfo *> &servers, long)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr =
        d->db->exec("SELECT id, name, port, vault_name, root_folder FROM archive_servers ORDER BY id", {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    // Allocated one by one and handed over as plain pointers; nothing here frees them, so deleting
    // them falls to the holder of the list.
    for (const Row &r : rows)
        servers.AddTail(new SpArchiveServerInfo {L(r[0]), r[1].toString(), L(r[2]), r[3].toString(), r[4].toString()});
    return S_OK;
}

// Finds a server by name without regard to case, by comparing lower-case forms. info is written
// only when a row was found.
HRESULT SpArchive::mhGetServer(const SpStr &name, SpArchiveServerInfo &info)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr =
        d->db->exec("SELECT id, name, port, vault_name, root_folder FROM archive_servers WHERE lower(name) = ?",
                    {QString(name).toLower()}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (rows.isEmpty())
        return mhFail(E_VONK_INVALID_NAME, QStringLiteral("The archive server \"%1\" is unknown.").arg(QString(name)));
    const Row &r = rows.first();
    info = SpArchiveServerInfo {L(r[0]), r[1].toString(), L(r[2]), r[3].toString(), r[4].toString()};
    return S_OK;
}

// Takes no lock and reports no error of its own: mhGetServer does both. id keeps its old value on
// failure.
HRESULT SpArchive::mhGetArchiveServerID(const SpStr &name, long &id)
{
    SpArchiveServerInfo info;
    HRESULT hr = mhGetServer(name, info);
    if (SUCCEEDED(hr))
        id = info.mlID;
    return hr;
}

HRESULT SpArchive::mhAddServer(const SpStr &name, long port, const SpStr &rootFolder, const SpStr &vaultName)
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(d->boundUserId, kRightVaultAdmin); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    // Ports run from 1 to 65535. A name of blanks alone is refused, but a valid name is stored as
    // given, without trimming.
    if (QString(name).trimmed().isEmpty() || port <= 0 || port > 65535)
        return mhFail(E_INVALIDARG, QStringLiteral("The archive server name or port is not valid."));
    HRESULT hr = inTransaction(*d->db, [&]() -> HRESULT {
        // The test for a taken name runs in the same transaction as the insert. It compares
        // lower-case forms, so "Main" and "MAIN" count as the same server.
        if (d->db->scalar("SELECT 1 FROM archive_servers WHERE lower(name) = ?", {QString(name).toLower()}).isValid())
            return E_VONK_NAME_ALREADY_EXISTS;
        qint64 id = 0;
        HRESULT r = nextId(*d->db, "archive_servers", id);
        if (FAILED(r))
            return r;
        return d->db->exec(
            "INSERT INTO archive_servers (id, name, port, root_folder, vault_name) VALUES (?, ?, ?, ?, ?)",
            {id, QString(name), qint64(port), QString(rootFolder), QString(vaultName)});
    });
    // The text is the same for different causes; the HRESULT tells them apart, for example
    // E_VONK_NAME_ALREADY_EXISTS for a taken name.
    return FAILED(hr) ? mhFail(hr, QStringLiteral("The archive server could not be added.")) : S_OK;
}

HRESULT SpArchive::mhRemoveServer(const SpStr &name)
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(d->boundUserId, kRightVaultAdmin); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    // An unknown name matches no row and still gives S_OK. Whether the vault can spare the server
    // is a separate question, which mhCanRemoveServer answers.
    HRESULT hr = d->db->exec("DELETE FROM archive_servers WHERE lower(name) = ?", {QString(name).toLower()});
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// Has three outcomes: a failure when the name isn't listed, S_OK when other servers remain, and
// S_FALSE when it is the only one. Callers must compare with S_OK, since SUCCEEDED also accepts
// S_FALSE.
HRESULT SpArchive::mhCanRemoveServer(const SpStr &name)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = d->db->exec("SELECT lower(name) FROM archive_servers", {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    bool listed = false;
    for (const Row &r : rows)
        listed = listed || r.value(0).toString() == QString(name).toLower();
    if (!listed)
        return mhFail(E_VONK_INVALID_NAME,
                      QStringLiteral("The archive server \"%1\" does not hold the vault.").arg(QString(name)));
    // The database keeps no record of which server holds which file: the
    // archive servers of a replicated vault hold the same files, so only a
    // vault's one server holds files that exist nowhere else.
    return rows.size() > 1 ? S_OK : S_FALSE;
}

HRESULT SpArchive::mhIsGetLoggingEnabled(bool &enabled)
{
    QN_ENTER(d);
    HRESULT hr = S_OK;
    enabled = d->db->scalar("SELECT get_logging FROM sysinfo WHERE id = 1", {}, &hr).toLongLong() != 0;
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// Reads a column separate from the one behind mhIsGetLoggingEnabled, so the two switches are set
// and queried independently.
HRESULT SpArchive::mhIsGetLoggingRefreshCacheAtLoginEnabled(bool &enabled)
{
    QN_ENTER(d);
    HRESULT hr = S_OK;
    enabled = d->db->scalar("SELECT get_logging_refresh FROM sysinfo WHERE id = 1", {}, &hr).toLongLong() != 0;
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpArchive::mhEnableGetLogging(bool enabled)
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(d->boundUserId, kRightVaultAdmin); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    HRESULT hr = d->db->exec("UPDATE sysinfo SET get_logging = ? WHERE id = 1", {qint64(enabled ? 1 : 0)});
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpArchive::mhEnableGetLoggingRefreshCacheOnLogin(bool enabled)
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(d->boundUserId, kRightVaultAdmin); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    HRESULT hr = d->db->exec("UPDATE sysinfo SET get_logging_refresh = ? WHERE id = 1", {qint64(enabled ? 1 : 0)});
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpArchive::mhGetADSyncInProgress(bool &running, const SpStr &server, long)
{
    QN_ENTER(d);
    HRESULT hr = S_OK;
    // An empty server name asks about synchronisations on all servers; otherwise the name is
    // compared without regard to case.
    const QVariant v = QString(server).isEmpty()
        ? d->db->scalar("SELECT COUNT(*) FROM ad_sync WHERE running <> 0", {}, &hr)
        : d->db->scalar("SELECT COUNT(*) FROM ad_sync WHERE running <> 0 AND lower(server) = ?",
                        {QString(server).toLower()}, &hr);
    running = v.toLongLong() > 0;
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpArchive::mhSetADSyncInProgress(long syncId, bool running, const SpStr &server)
{
    QN_ENTER(d);
    // The first report for a syncId inserts its row and later ones overwrite it, so the start and
    // the end of a run can be reported with the same call.
    HRESULT hr = d->db->exec("INSERT INTO ad_sync (id, running, server) VALUES (?, ?, ?) ON CONFLICT (id) DO UPDATE"
                             " SET running = excluded.running, server = excluded.server",
                             {qint64(syncId), qint64(running ? 1 : 0), QString(server)});
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpArchive::mhGetNewADSyncID(long &id, bool)
{
    QN_ENTER(d);
    qint64 next = 0;
    // The id is drawn inside a transaction and copied to the caller only after that has succeeded.
    HRESULT hr = inTransaction(*d->db, [&] { return nextId(*d->db, "ad_sync", next); });
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    id = long(next);
    return S_OK;
}

// ---------------------------------------------------------------- SpProject

namespace {

// A reserved name: mhAddFolder refuses to create a folder called this.
QString itemsName() { return QStringLiteral("<items>"); }

// Effective folder rights of a user: the nearest folder (itself or an
// ancestor) with an assignment of the user or one of the user's groups.
std::int64_t folderRights(Db &db, long userId, long folderId)
{
    // -1 has all bits set, so the administrator holds every right without a look at the
    // assignments.
    if (userId == kAdminUserId)
        return -1;
    long id = folderId;
    // The walk ends at a parent id of 0 or below. The depth limit ends it when parent links form a
    // loop, for instance a folder that is its own parent, a case the query in childList also
    // allows for.
    for (int depth = 0; id > 0 && depth < 1000; ++depth) {
        Rows rows;
        // Kind 1 rows are matched against the user's own id, kind 2 rows against the groups in
        // memberships. A failed query gives 0, that is, no rights.
        if (FAILED(db.exec("SELECT r.mask FROM agent_folder_rights r WHERE r.folder_id = ? AND ((r.agent_kind = 1 AND"
                           " r.agent_id = ?) OR (r.agent_kind = 2 AND r.agent_id IN (SELECT m.group_id FROM"
                           " memberships m WHERE m.user_id = ?)))",
                           {qint64(id), qint64(userId), qint64(userId)}, &rows)))
            return 0;
        // The first folder with an assignment decides and its ancestors are not added. If the user
        // has mask 1 and a group of the user has 4 there, the result is 5, even when the parent
        // grants 8. An assignment of 0 also ends the walk, so it can withdraw what a parent
        // grants.
        if (!rows.isEmpty()) {
            std::int64_t mask = 0;
            for (const Row &r : rows)
                mask |= r[0].toLongLong();
            return mask;
        }
        id = long(db.scalar("SELECT parent_id FROM folders WHERE id = ?", {qint64(id)}).toLongLong());
    }
    return 0;
}

HRESULT childList(SpMgr::Impl *d, long folderId, long userId, Lst<SpProject::ChildList> &children, bool visibleOnly,
                  bool itemBranch)
{
    Rows rows;
    // The id test keeps a folder that is its own parent from being listed as its own child. The
    // child count is taken before the filters below, so it can be higher than the number of
    // entries a listing of that folder returns. On failure the plain HRESULT goes back and the
    // callers add the message.
    HRESULT hr = d->db->exec("SELECT f.id, f.name, f.kind, (SELECT COUNT(*) FROM folders c WHERE c.parent_id = f.id)"
                             " FROM folders f WHERE f.parent_id = ? AND f.id <> ? ORDER BY f.name_key",
                             {qint64(folderId), qint64(folderId)}, &rows);
    if (FAILED(hr))
        return hr;
    for (const Row &r : rows) {
        SpProject::ChildList c;
        c.mlID = L(r[0]);
        c.moName = r[1].toString();
        c.mlKind = L(r[2]);
        c.mlChildCount = L(r[3]);
        // Kind 2 marks folders of the item branch. Skipping them here also saves the rights walk
        // below, which takes at least one query per folder for ordinary users.
        if (c.mlKind == 2 && !itemBranch)
            continue;
        // Set even when hidden folders stay in the list, so a caller that doesn't pass visibleOnly
        // can still tell them apart.
        c.mbVisible = folderRights(*d->db, userId, c.mlID) != 0;
        if (visibleOnly && !c.mbVisible)
            continue;
        children.AddTail(c);
    }
    return S_OK;
}

} // namespace

HRESULT SpProject::mhGetProjName(long folderId, SpStr &name)
{
    QN_ENTER(d);
    const QVariant v = d->db->scalar("SELECT name FROM folders WHERE id = ?", {qint64(folderId)});
    if (!v.isValid())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No folder has the id %1.").arg(folderId));
    // Folder 1 is the root and goes by the vault's name instead of the one stored in its row. The
    // row must exist all the same.
    name = folderId == 1 ? QString(d->info.moVault) : v.toString();
    return S_OK;
}

HRESULT SpProject::mhGetChildCount(long folderId, long &count, long &itemCount, bool visibleOnly, bool itemBranch)
{
    QN_ENTER(d);
    Lst<ChildList> list;
    // Counts by building the real list, so the number agrees with what mhGetChildListInfo returns
    // for the same user and filters. Without a bound user the administrator's view is used, in
    // which no folder is hidden.
    HRESULT hr = childList(d, folderId, d->boundUserId ? d->boundUserId : kAdminUserId, list, visibleOnly, itemBranch);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    count = list.GetCount();
    itemCount = 0;
    return S_OK;
}

// Appends the children to the list passed in, in the order of name_key. mhGetChildList does the
// same work and differs only in one more ignored flag.
HRESULT SpProject::mhGetChildListInfo(long folderId, long userId, Lst<ChildList> &children, bool, bool visibleOnly,
                                      bool itemBranch)
{
    QN_ENTER(d);
    HRESULT hr = childList(d, folderId, userId, children, visibleOnly, itemBranch);
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpProject::mhGetChildList(long folderId, long userId, Lst<ChildList> &children, bool, bool, bool visibleOnly,
                                  bool itemBranch)
{
    QN_ENTER(d);
    HRESULT hr = childList(d, folderId, userId, children, visibleOnly, itemBranch);
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// Walks down from the root one name at a time. Empty parts are skipped, so "\A\B\" and "A\B" lead
// to the same folder, and an empty path or a lone backslash gives the root, id 1. A missing folder
// is not an error: the result is S_OK with id 0, and callers have to test the id.
HRESULT SpProject::mhGetProjectIDFromPath(long &id, const SpStr &path)
{
    QN_ENTER(d);
    id = 0;
    const QStringList parts = QString(path).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    long current = 1;
    for (const QString &part : parts) {
        HRESULT hr = S_OK;
        // Looks up the form made by nameKey, the same one mhAddFolder stores, so both sides must
        // keep using that function.
        const QVariant v = d->db->scalar("SELECT id FROM folders WHERE parent_id = ? AND name_key = ?",
                                         {qint64(current), nameKey(part)}, &hr);
        if (FAILED(hr))
            return mhFail(hr, d->db->lastError());
        if (!v.isValid())
            return S_OK; // no such folder: id 0
        current = L(v);
    }
    id = current;
    return S_OK;
}

HRESULT SpProject::mhGetProjectIDFromDbPath(long &id, const SpStr &path)
{
    HRESULT hr = mhGetProjectIDFromPath(id, path);
    if (FAILED(hr))
        return hr;
    // Turns the id 0 of mhGetProjectIDFromPath into S_FALSE, so here the return value alone tells
    // whether the folder exists.
    return id ? S_OK : S_FALSE;
}

HRESULT SpProject::mhGetProjectPath(long folderId, SpStr &path)
{
    QN_ENTER(d);
    FolderPaths paths(*d->db);
    const QString p = paths.path(folderId);
    // An empty path is taken to mean that the folder doesn't exist.
    if (p.isEmpty())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No folder has the id %1.").arg(folderId));
    path = p;
    return S_OK;
}

// The keys of the map are the input and the values are overwritten with the paths. One FolderPaths
// object serves the whole map. Unlike mhGetProjectPath, an id without a path doesn't fail the
// call; its value is just empty.
HRESULT SpProject::mhGetProjectPaths(long, QMap<long, SpStr> &map)
{
    QN_ENTER(d);
    FolderPaths paths(*d->db);
    for (auto it = map.begin(); it != map.end(); ++it)
        it.value() = paths.path(it.key());
    return S_OK;
}

HRESULT SpProject::mGetFolderType(long folderId, long &type)
{
    QN_ENTER(d);
    const QVariant v = d->db->scalar("SELECT kind FROM folders WHERE id = ?", {qint64(folderId)});
    if (!v.isValid())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No folder has the id %1.").arg(folderId));
    type = L(v);
    return S_OK;
}

// Creates a folder below an existing one. id is written only on success.
HRESULT SpProject::mhAddFolder(long uid, long parentId, const SpStr &name, long &id)
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(uid, kRightVaultAdmin); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    const QString n = name;
    // The backslash separates folders in mhGetProjectIDFromPath, so a name containing one could
    // never be found by its path. The limit of 255 counts UTF-16 units. Blanks around a valid name
    // are kept.
    if (n.trimmed().isEmpty() || n.size() > 255 || n.contains(QLatin1Char('\\')) || n == itemsName())
        return mhFail(E_VONK_INVALID_NAME, QStringLiteral("The folder name is not valid."));
    qint64 newId = 0;
    HRESULT hr = inTransaction(*d->db, [&]() -> HRESULT {
        // Serves two purposes: an invalid result means the parent doesn't exist, and otherwise the
        // new folder takes over the parent's kind, so a folder made inside the item branch belongs
        // to it too.
        const QVariant kind = d->db->scalar("SELECT kind FROM folders WHERE id = ?", {qint64(parentId)});
        if (!kind.isValid())
            return E_VONK_INVALID_ID;
        HRESULT r = nextId(*d->db, "folders", newId);
        if (FAILED(r))
            return r;
        return d->db->exec("INSERT INTO folders (id, parent_id, name, name_key, kind) VALUES (?, ?, ?, ?, ?)",
                           {newId, qint64(parentId), n, nameKey(n), kind.toLongLong()});
    });
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("The folder could not be created."));
    id = long(newId);
    return S_OK;
}

// ---------------------------------------------------------------- SpSysFile

namespace {
// A row whose id was given out before its file was registered. mhGetFiles leaves it out, and
// mhAddFiles accepts an id from the caller only in this state.
constexpr int kStateReserved = 0;
// Set by mhAddFiles once type, name and size are recorded. From then on mhGetFiles lists the file.
constexpr int kStatePending = 1;
constexpr int kStateStored = 2;
} // namespace

// Lists the registered files of one type in id order. The SysFileInfo objects are allocated here
// and not freed, so the holder of the list has to delete them.
HRESULT SpSysFile::mhGetFiles(long type, Lst<SysFileInfo *> &files, bool, bool, const SpStr &marker)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = d->db->exec("SELECT id, name, size FROM system_files WHERE type = ? AND state <> ? ORDER BY id",
                             {qint64(type), qint64(kStateReserved)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    const QString m = marker;
    for (const Row &r : rows) {
        const QString name = r[1].toString();
        // Leaves out names that begin with the marker, with case taken into account: for "~", the
        // file "~a.txt" is skipped. The test for an empty marker is needed because every name
        // starts with the empty text, and the list would come out empty.
        if (!m.isEmpty() && name.startsWith(m))
            continue;
        auto *f = new SysFileInfo;
        f->mlID = L(r[0]);
        f->mlType = type;
        f->mvSetName(name);
        f->mlDataSize = std::int32_t(r[2].toLongLong());
        files.AddTail(f);
    }
    return S_OK;
}

// Reads type and name from each entry and writes the id back into it. Null entries are skipped.
HRESULT SpSysFile::mhGetIDFromNameAndType(Lst<SysFileInfo *> &files)
{
    QN_ENTER(d);
    for (SysFileInfo *f : files) {
        if (!f)
            continue;
        HRESULT hr = S_OK;
        // MIN returns one row even without a match, holding NULL, which becomes id 0 below. If
        // several files share type and name, the lowest id is taken.
        const QVariant v = d->db->scalar("SELECT MIN(id) FROM system_files WHERE type = ? AND name_key = ?",
                                         {qint64(f->mlType), nameKey(f->moGetName())}, &hr);
        if (FAILED(hr))
            return mhFail(hr, d->db->lastError());
        f->mlID = v.isNull() ? 0 : L(v);
    }
    return S_OK;
}

// Registers the files in one transaction. An entry with id 0 gets a new row and its id is written
// back; an entry with an id fills the row reserved for it. A null entry, a negative size or an
// empty name fails the whole batch.
HRESULT SpSysFile::mhAddFiles(Lst<SysFileInfo *> &files, bool)
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(d->boundUserId, 0); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    // Remembers the entries that received an id in this call, so that exactly those can be set
    // back on failure.
    QList<SysFileInfo *> assigned;
    HRESULT hr = inTransaction(*d->db, [&]() -> HRESULT {
        for (SysFileInfo *f : files) {
            if (!f)
                return E_POINTER;
            if (f->mlDataSize < 0)
                return E_INVALIDARG;
            const QString name = f->moGetName();
            if (name.isEmpty())
                return E_VONK_INVALID_NAME;
            if (f->mlID != 0) {
                // Only an id reserved for this registration may be given.
                HRESULT r = S_OK;
                const QVariant state =
                    d->db->scalar("SELECT state FROM system_files WHERE id = ?", {qint64(f->mlID)}, &r);
                if (FAILED(r))
                    return r;
                // Refuses ids that are unknown or already registered, so an existing file's row
                // isn't overwritten.
                if (!state.isValid() || state.toLongLong() != kStateReserved)
                    return E_INVALIDARG;
                // Moving the state to pending uses up the reservation. If the same id comes twice
                // in one batch, the second entry fails the test above.
                r = d->db->exec("UPDATE system_files SET type = ?, name = ?, name_key = ?, size = ?, state = ?,"
                                " registered_by = ?, registered = ? WHERE id = ?",
                                {qint64(f->mlType), name, nameKey(name), qint64(f->mlDataSize), qint64(kStatePending),
                                 qint64(d->boundUserId), nowOleDate(), qint64(f->mlID)});
                if (FAILED(r))
                    return r;
                continue;
            }
            qint64 id = 0;
            HRESULT r = nextId(*d->db, "system_files", id);
            if (FAILED(r))
                return r;
            r = d->db->exec(
                "INSERT INTO system_files (id, type, name, name_key, size, state, registered_by, registered)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                {id, qint64(f->mlType), name, nameKey(name), qint64(f->mlDataSize), qint64(kStatePending),
                 qint64(d->boundUserId), nowOleDate()});
            if (FAILED(r))
                return r;
            f->mlID = long(id);
            assigned.append(f);
        }
        return S_OK;
    });
    if (FAILED(hr)) {
        // Without this a retry would bring back ids the database doesn't hold as reserved, and the
        // batch would be refused. Ids the caller passed in stay as they were.
        for (SysFileInfo *f : assigned)
            f->mlID = 0;
        return mhFail(hr, QStringLiteral("The system files could not be registered."));
    }
    (void)kStateStored;
    return S_OK;
}

HRESULT SpSysFile::mhRemoveFiles(const Lst<long> &ids)
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(d->boundUserId, 0); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    // The deletes run in one transaction and stop at the first failure. An id without a row is no
    // error.
    HRESULT hr = inTransaction(*d->db, [&]() -> HRESULT {
        for (long id : ids) {
            HRESULT r = d->db->exec("DELETE FROM system_files WHERE id = ?", {qint64(id)});
            if (FAILED(r))
                return r;
        }
        return S_OK;
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// ---------------------------------------------------------------- SpDbReplicas

HRESULT SpDbReplicas::mhGetSecondary(const SpStr &login, SpStr &server)
{
    QN_ENTER(d);
    Rows rows;
    // If the user is assigned to several servers, the first in name order is returned.
    HRESULT hr = d->db->exec("SELECT r.server FROM db_replica_users r JOIN users u ON u.id = r.user_id"
                             " WHERE u.login_key = ? ORDER BY r.server LIMIT 1",
                             {nameKey(login)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    // A user without an assignment gets an empty server name and S_OK, so callers must test the
    // text.
    server = rows.isEmpty() ? QString() : rows.first().value(0).toString();
    return S_OK;
}

// Replaces the contents of the list, which is already empty when the query fails.
HRESULT SpDbReplicas::mhGetSecondaryServers(Lst<SpStr> &servers)
{
    QN_ENTER(d);
    servers.RemoveAll();
    Rows rows;
    // A master session reads the catalogue, where the vault's name leads to its database and from
    // there to its secondaries. Other sessions read the vault's own db_replicas table. The error
    // text below is chosen by the same condition.
    HRESULT hr = d->isMaster
        ? d->cat().exec("SELECT s.server FROM secondaries s JOIN vaults v ON v.database_name = s.database_name"
                        " WHERE v.vault_name = ? ORDER BY s.server",
                        {QString(d->info.moVault)}, &rows)
        : d->db->exec("SELECT server FROM db_replicas ORDER BY server", {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->isMaster ? d->cat().lastError() : d->db->lastError());
    for (const Row &r : rows)
        servers.AddTail(SpStr(r.value(0).toString()));
    return S_OK;
}

// ---------------------------------------------------------------- replication

namespace {
// The system right of the replication configuration.
constexpr unsigned kRightReplication = 0x400000;
} // namespace

HRESULT SpArchive::mhInitReplication()
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(d->boundUserId, kRightVaultAdmin); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    // Row 1 may not exist yet, so it is inserted or, if present, switched on. Repeating the call
    // changes nothing.
    HRESULT hr = d->db->exec("INSERT INTO replication (id, initialised) VALUES (1, 1)"
                             " ON CONFLICT (id) DO UPDATE SET initialised = 1");
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// Only clears the flag; the sets, links and schedules saved by mhSaveData stay in their tables.
HRESULT SpArchive::mhUnInitReplication()
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(d->boundUserId, kRightVaultAdmin); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    HRESULT hr = d->db->exec("INSERT INTO replication (id, initialised) VALUES (1, 0)"
                             " ON CONFLICT (id) DO UPDATE SET initialised = 0");
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpArchive::mhIsReplicationInitialized()
{
    QN_ENTER(d);
    HRESULT hr = S_OK;
    // A vault that was never initialised has no row. The empty value converts to 0, so it gets
    // S_FALSE just like one that was switched off again.
    const QVariant v = d->db->scalar("SELECT initialised FROM replication WHERE id = 1", {}, &hr);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    return v.toLongLong() != 0 ? S_OK : S_FALSE;
}

HRESULT SpArchive::mhLoadData(long, std::vector<std::shared_ptr<ReplicationSet>> &sets,
                              std::vector<std::shared_ptr<ArchiveServerEdge>> &edges)
{
    // Loads the replication plan with five queries and then links the rows in memory: folders to
    // sets, schedules to links, states to schedules. Both vectors are emptied first and filled
    // only after the last query has succeeded, so a failed query leaves them empty.
    QN_ENTER(d);
    sets.clear();
    edges.clear();
    Rows setRows, folderRows, edgeRows, scheduleRows, stateRows;
    HRESULT hr = d->db->exec("SELECT id, name FROM replication_sets ORDER BY position, id", {}, &setRows);
    if (SUCCEEDED(hr))
        hr = d->db->exec("SELECT set_id, path FROM replication_set_folders ORDER BY set_id, position", {}, &folderRows);
    // The LEFT JOINs keep a link whose server has been removed from archive_servers; the missing
    // name is then empty.
    if (SUCCEEDED(hr))
        hr = d->db->exec("SELECT e.id, e.target_id, e.source_id, e.speed, e.source_address, t.name, s.name"
                         " FROM edges e LEFT JOIN archive_servers t ON t.id = e.target_id"
                         " LEFT JOIN archive_servers s ON s.id = e.source_id ORDER BY e.id",
                         {}, &edgeRows);
    if (SUCCEEDED(hr))
        hr = d->db->exec("SELECT edge_id, set_id, interval_text, options, stop_after FROM edge_schedules"
                         " ORDER BY edge_id, position",
                         {}, &scheduleRows);
    if (SUCCEEDED(hr))
        hr =
            d->db->exec("SELECT edge_id, set_id, state_id FROM edge_schedule_states ORDER BY edge_id, set_id, position",
                        {}, &stateRows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());

    // Plain pointers for lookup; the shared pointers in sets own the objects. They stay good while
    // the vector grows, because only the shared pointers move, not the objects.
    std::map<long, ReplicationSet *> setById;
    for (const Row &r : setRows) {
        auto set = std::make_shared<ReplicationSet>();
        set->mlID = L(r[0]);
        set->moName = r[1].toString();
        setById[set->mlID] = set.get();
        sets.push_back(std::move(set));
    }
    // Rows that refer to an unknown set are passed over. The order set by the query becomes the
    // order in moFolders.
    for (const Row &r : folderRows)
        if (auto it = setById.find(L(r[0])); it != setById.end())
            it->second->moFolders.push_back(r[1].toString());

    std::map<long, ArchiveServerEdge *> edgeById;
    for (const Row &r : edgeRows) {
        auto edge = std::make_shared<ArchiveServerEdge>();
        edge->mlID = L(r[0]);
        edge->mlTargetID = L(r[1]);
        edge->mlSourceID = L(r[2]);
        edge->mlSpeed = L(r[3]);
        edge->moSourceAddress = r[4].toString();
        edge->moTargetName = r[5].toString();
        edge->moSourceName = r[6].toString();
        edgeById[edge->mlID] = edge.get();
        edges.push_back(std::move(edge));
    }
    // Keyed by link and set, which is unique because mhSaveData stores a set at most once per
    // link.
    std::map<std::pair<long, long>, EdgeSchedule *> scheduleByKey;
    for (const Row &r : scheduleRows) {
        auto it = edgeById.find(L(r[0]));
        if (it == edgeById.end())
            continue;
        EdgeSchedule s;
        s.mlSetID = L(r[1]);
        s.moInterval = r[2].toString();
        s.mlOptions = unsigned(r[3].toLongLong());
        s.mlStopAfter = L(r[4]);
        it->second->moSchedules.push_back(std::move(s));
    }
    // The entries are in place now: their addresses no longer move.
    for (auto &edge : edges)
        for (EdgeSchedule &s : edge->moSchedules)
            scheduleByKey[{edge->mlID, s.mlSetID}] = &s;
    for (const Row &r : stateRows)
        if (auto it = scheduleByKey.find({L(r[0]), L(r[1])}); it != scheduleByKey.end())
            it->second->moStates.push_back(L(r[2]));
    return S_OK;
}

// Replaces the whole stored plan with the one passed in: the old rows are deleted and the new ones
// inserted in one transaction. The objects passed in are not changed, so a caller that added sets
// or links has to call mhLoadData to learn their stored ids.
HRESULT SpArchive::mhSaveData(long userId, const std::vector<std::shared_ptr<ReplicationSet>> &sets,
                              const std::vector<std::shared_ptr<ArchiveServerEdge>> &edges)
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(userId, kRightReplication); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    QString problem;
    HRESULT hr = inTransaction(*d->db, [&]() -> HRESULT {
        Rows serverRows;
        HRESULT r = d->db->exec("SELECT id FROM archive_servers", {}, &serverRows);
        if (FAILED(r))
            return r;
        std::set<long> servers;
        for (const Row &row : serverRows)
            servers.insert(L(row[0]));

        // Ids the database handed out before; any other id is taken as new.
        Rows oldRows;
        // Must be read before the deletes below, after which the tables no longer show which ids
        // existed.
        std::set<long> oldSets, oldEdges;
        if (r = d->db->exec("SELECT id FROM replication_sets", {}, &oldRows); FAILED(r))
            return r;
        for (const Row &row : oldRows)
            oldSets.insert(L(row[0]));
        if (r = d->db->exec("SELECT id FROM edges", {}, &oldRows); FAILED(r))
            return r;
        for (const Row &row : oldRows)
            oldEdges.insert(L(row[0]));

        // Dependent rows go first: states before schedules, schedules before links, folders before
        // sets.
        for (const char *sql : {"DELETE FROM edge_schedule_states", "DELETE FROM edge_schedules", "DELETE FROM edges",
                                "DELETE FROM replication_set_folders", "DELETE FROM replication_sets"}) {
            if (r = d->db->exec(sql); FAILED(r))
                return r;
        }

        // Sets: a stored id is kept, a new set takes the next one.
        std::map<long, long> setIds; // id passed -> id stored
        long position = 0;
        for (const auto &set : sets) {
            // Null entries and a repeated id are skipped, the first one winning. New sets
            // therefore need ids that differ from each other, even though those ids are going to
            // be replaced.
            if (!set || setIds.count(set->mlID))
                continue;
            qint64 id = set->mlID;
            if (!oldSets.count(set->mlID) && FAILED(r = nextId(*d->db, "replication_sets", id)))
                return r;
            // Schedules refer to sets by the id the caller used, so the translation is kept. If a
            // new set is passed as -1 and stored as 12, a schedule for -1 is written for 12.
            setIds[set->mlID] = long(id);
            if (r = d->db->exec("INSERT INTO replication_sets (id, position, name) VALUES (?, ?, ?)",
                                {id, qint64(position++), set->moName});
                FAILED(r))
                return r;
            // A folder listed twice is stored once. The position advances only for stored folders,
            // so the numbering has no gaps.
            std::set<QString> seen;
            long folderPos = 0;
            for (const QString &folder : set->moFolders) {
                if (!seen.insert(folder).second)
                    continue;
                if (r = d->db->exec("INSERT INTO replication_set_folders (set_id, position, path) VALUES (?, ?, ?)",
                                    {id, qint64(folderPos++), folder});
                    FAILED(r))
                    return r;
            }
        }

        // Links: one per ordered pair of the vault's servers.
        std::set<std::pair<long, long>> pairs;
        std::set<long> edgeIds;
        for (const auto &edge : edges) {
            // Skips links from a server to itself, links to servers the vault doesn't list, and
            // repeated pairs. Target 2 with source 3 and target 3 with source 2 are two different
            // links. The insert into pairs comes last, so a link refused earlier doesn't take up
            // its pair.
            if (!edge || edge->mlTargetID == edge->mlSourceID || !servers.count(edge->mlTargetID)
                || !servers.count(edge->mlSourceID) || !pairs.insert({edge->mlTargetID, edge->mlSourceID}).second)
                continue;
            qint64 id = edge->mlID;
            // A stored id is kept the first time it appears. If two links both carry a stored id
            // 5, the first keeps it and the second gets a new one.
            if ((!oldEdges.count(edge->mlID) || edgeIds.count(long(id))) && FAILED(r = nextId(*d->db, "edges", id)))
                return r;
            edgeIds.insert(long(id));
            if (r = d->db->exec("INSERT INTO edges (id, target_id, source_id, speed, source_address)"
                                " VALUES (?, ?, ?, ?, ?)",
                                {id, qint64(edge->mlTargetID), qint64(edge->mlSourceID), qint64(edge->mlSpeed),
                                 edge->moSourceAddress});
                FAILED(r))
                return r;
            std::set<long> scheduled;
            long schedulePos = 0;
            for (const EdgeSchedule &s : edge->moSchedules) {
                const auto set = setIds.find(s.mlSetID);
                // Drops a schedule whose set wasn't saved, whose interval is empty, or whose set
                // already has one on this link. Since the insert is tested last, an entry with an
                // empty interval doesn't block a later, filled one for the same set.
                if (set == setIds.end() || s.moInterval.isEmpty() || !scheduled.insert(set->second).second)
                    continue;
                if (r = d->db->exec("INSERT INTO edge_schedules (edge_id, set_id, position, interval_text, options,"
                                    " stop_after) VALUES (?, ?, ?, ?, ?, ?)",
                                    {id, qint64(set->second), qint64(schedulePos++), s.moInterval, qint64(s.mlOptions),
                                     qint64(s.mlStopAfter)});
                    FAILED(r))
                    return r;
                long statePos = 0;
                // States are written in the order given, repeats included, and position lets
                // mhLoadData restore that order.
                for (long state : s.moStates)
                    if (r = d->db->exec("INSERT INTO edge_schedule_states (edge_id, set_id, position, state_id)"
                                        " VALUES (?, ?, ?, ?)",
                                        {id, qint64(set->second), qint64(statePos++), qint64(state)});
                        FAILED(r))
                        return r;
            }
        }
        return S_OK;
    });
    return FAILED(hr)
        ? mhFail(hr, QStringLiteral("The replication configuration could not be saved: %1").arg(d->db->lastError()))
        : S_OK;
}
