// The replication state of the vault's archive: which file versions exist
// and which archive server holds a copy of each (SpArchive).

#include "outside/querion/agentstore.h"
#include "outside/querion/mgrimpl.h"
#include "outside/querion/spsystem.h"

#include "platform/hresult_codes.h"

#include <limits>
#include <map>

using namespace querion;

namespace {

// Kind 1 is the only kind counted by its deleted mark; mhGetReplStatus counts kinds 2 to 4
// together as system entries.
constexpr long kKindFile = 1;
constexpr long kLastKind = 4;
// Caps the rows of a limited query. A row is one version lacking on one server, so a single file
// can use up several of the 99.
constexpr int kLimitedFiles = 99;

// Checks ranges only: the kind must be 1 to 4 and both numbers positive. Whether the version is
// registered is not looked up.
bool validVersion(const SpArchive::ArchiveFileVersion &v)
{
    return v.mlKind >= kKindFile && v.mlKind <= kLastKind && v.mlFileID > 0 && v.mlVersion > 0;
}

} // namespace

// Counts files, not versions: the rows of a file are folded into one state, and one lacking
// version makes the whole file missing. A live file of kind 1 with versions 1, 2 and 3, of which
// the server holds 1 and 2, adds one to mlExisting and one to mlExistingMissing.
HRESULT SpArchive::mhGetReplStatus(long serverId, Storemeter &status)
{
    QN_ENTER(d);
    // The counters below are only incremented, so totals left by an earlier call have to go first.
    status = Storemeter();
    // The server id stands in the join condition, not in a WHERE clause, so versions without a
    // copy stay in the result with a null server. For a server that holds nothing, every version
    // comes back as lacking.
    Rows rows;
    // One row per version: the file, its deleted mark, and whether the
    // server lacks that version.
    HRESULT hr = d->db->exec("SELECT v.kind, v.file_id, v.deleted,"
                             " CASE WHEN c.server_id IS NULL THEN 1 ELSE 0 END"
                             " FROM archive_versions v LEFT JOIN archive_copies c ON c.kind = v.kind"
                             " AND c.file_id = v.file_id AND c.version = v.version AND c.server_id = ?",
                             {qint64(serverId)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    struct FileState
    {
        bool deleted = false;
        bool missing = false;
    };
    // The key pairs kind and file id, so equal ids of different kinds stay separate files.
    std::map<std::pair<long, long>, FileState> files;
    for (const Row &r : rows) {
        FileState &f = files[{L(r[0]), L(r[1])}];
        // Both marks are sticky: once one version sets them, later rows of the same file can't
        // clear them, so row order does not matter.
        f.deleted = f.deleted || r[2].toLongLong() != 0;
        f.missing = f.missing || r[3].toLongLong() != 0;
    }
    for (const auto &[key, f] : files) {
        // The system counters are the default target; only kind 1 redirects both pointers, and
        // always as a matching pair.
        long *total = &status.mlSystem;
        long *missing = &status.mlSystemMissing;
        if (key.first == kKindFile) {
            total = f.deleted ? &status.mlDeleted : &status.mlExisting;
            missing = f.deleted ? &status.mlDeletedMissing : &status.mlExistingMissing;
        }
        ++*total;
        if (f.missing)
            ++*missing;
    }
    return S_OK;
}

// Lists each pair of server and version for which no copy is recorded, so a version lacking on two
// servers gives two entries.
HRESULT SpArchive::mhGetUnreplicatedFiles(UnreplicatedFiles &files, bool limit, void *)
{
    QN_ENTER(d);
    files.moServers.clear();
    files.moFolders.clear();
    files.moFiles.clear();
    Rows servers;
    // The servers are listed whole, including those that lack nothing.
    HRESULT hr = d->db->exec("SELECT id, name FROM archive_servers ORDER BY id", {}, &servers);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : servers)
        files.moServers.insert(L(r[0]), r[1].toString());
    Rows rows;
    // Pairs every server with every version and keeps the pairs without a copy. The limit applies
    // after sorting: if server 1 lacks 120 versions, a limited call returns 99 rows, all for
    // server 1. Without a limit the largest 32-bit number is bound, so one statement serves both
    // cases.
    hr = d->db->exec("SELECT s.id, v.kind, v.file_id, v.version, v.folder_id, v.name, v.deleted,"
                     " (SELECT MAX(l.version) FROM archive_versions l WHERE l.kind = v.kind AND l.file_id = v.file_id)"
                     " FROM archive_servers s CROSS JOIN archive_versions v"
                     " WHERE NOT EXISTS (SELECT 1 FROM archive_copies c WHERE c.kind = v.kind AND c.file_id = v.file_id"
                     " AND c.version = v.version AND c.server_id = s.id)"
                     " ORDER BY s.id, v.kind, v.file_id, v.version LIMIT ?",
                     {qint64(limit ? kLimitedFiles : std::numeric_limits<qint32>::max())}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    FolderPaths paths(*d->db);
    for (const Row &r : rows) {
        UnreplicatedFiles::FileInfo f;
        f.mlServerID = L(r[0]);
        f.mlKind = L(r[1]);
        f.mlFileID = L(r[2]);
        f.mlMissingVersion = L(r[3]);
        f.mlFolderID = L(r[4]);
        f.moName = r[5].toString();
        f.mbDeleted = r[6].toLongLong() != 0;
        // The highest registered version of the file, whether or not the server holds it; a file
        // may lack version 2 while its latest is 5.
        f.mlLatestVersion = L(r[7]);
        // Each folder's path is stored once, however many files share it. A folder whose path
        // comes back empty gets no entry, so readers of moFolders must expect absent ids.
        if (f.mlFolderID > 0 && !files.moFolders.contains(f.mlFolderID)) {
            const QString path = paths.path(f.mlFolderID);
            if (!path.isEmpty())
                files.moFolders.insert(f.mlFolderID, path);
        }
        files.moFiles.push_back(std::move(f));
    }
    return S_OK;
}

// Registers a version or replaces its record, then brings the deleted mark of the file's other
// versions into line. Recorded server copies are not touched.
HRESULT SpArchive::mhAddArchiveVersion(const ArchiveFileVersion &version, long folderId, const SpStr &name,
                                       bool deleted)
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(d->boundUserId, kRightVaultAdmin); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    if (!validVersion(version) || QString(name).isEmpty())
        return mhFail(E_INVALIDARG, QStringLiteral("The file version is not valid."));
    // The three statements must succeed together; a failure after the delete would otherwise lose
    // the version's record.
    HRESULT hr = inTransaction(*d->db, [&]() -> HRESULT {
        // Deleting first lets a repeated call for the same version store a new folder or name
        // instead of adding a second row.
        HRESULT r = d->db->exec("DELETE FROM archive_versions WHERE kind = ? AND file_id = ? AND version = ?",
                                {qint64(version.mlKind), qint64(version.mlFileID), qint64(version.mlVersion)});
        if (FAILED(r))
            return r;
        r = d->db->exec("INSERT INTO archive_versions (kind, file_id, version, folder_id, name, deleted)"
                        " VALUES (?, ?, ?, ?, ?, ?)",
                        {qint64(version.mlKind), qint64(version.mlFileID), qint64(version.mlVersion), qint64(folderId),
                         QString(name), qint64(deleted ? 1 : 0)});
        if (FAILED(r))
            return r;
        // The deleted mark belongs to the file, so every version carries it.
        return d->db->exec("UPDATE archive_versions SET deleted = ? WHERE kind = ? AND file_id = ?",
                           {qint64(deleted ? 1 : 0), qint64(version.mlKind), qint64(version.mlFileID)});
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpArchive::mhAddServerCopy(long serverId, const ArchiveFileVersion &version)
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(d->boundUserId, kRightVaultAdmin); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    if (!validVersion(version))
        return mhFail(E_INVALIDARG, QStringLiteral("The file version is not valid."));
    HRESULT hr = S_OK;
    // An invalid value means either no such server or a failed query; hr tells the two apart, and
    // only the first becomes E_VONK_INVALID_ID.
    if (!d->db->scalar("SELECT id FROM archive_servers WHERE id = ?", {qint64(serverId)}, &hr).isValid())
        return mhFail(FAILED(hr) ? hr : E_VONK_INVALID_ID,
                      QStringLiteral("No archive server of the vault has the id %1.").arg(serverId));
    // Reporting a copy that is already recorded changes nothing and succeeds, so callers may
    // repeat a report.
    hr = d->db->exec("INSERT INTO archive_copies (kind, file_id, version, server_id) VALUES (?, ?, ?, ?)"
                     " ON CONFLICT DO NOTHING",
                     {qint64(version.mlKind), qint64(version.mlFileID), qint64(version.mlVersion), qint64(serverId)});
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// Replaces the contents of versions with the server's recorded copies, sorted by kind, file and
// version; a server without copies gives an empty list and S_OK.
HRESULT SpArchive::mhGetServerCopies(long serverId, std::vector<ArchiveFileVersion> &versions)
{
    QN_ENTER(d);
    versions.clear();
    Rows rows;
    HRESULT hr = d->db->exec("SELECT kind, file_id, version FROM archive_copies WHERE server_id = ?"
                             " ORDER BY kind, file_id, version",
                             {qint64(serverId)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows)
        versions.push_back({L(r[0]), L(r[1]), L(r[2])});
    return S_OK;
}

// Forgets copies of one server, all or none. Versions with no recorded copy are passed over
// without error, and registered versions stay in archive_versions, so they count as missing on
// this server again.
HRESULT SpArchive::mhRemoveServerCopies(long serverId, const std::vector<ArchiveFileVersion> &versions)
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(d->boundUserId, kRightVaultAdmin); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    HRESULT hr = inTransaction(*d->db, [&]() -> HRESULT {
        for (const ArchiveFileVersion &v : versions) {
            HRESULT r = d->db->exec(
                "DELETE FROM archive_copies WHERE kind = ? AND file_id = ? AND version = ? AND server_id = ?",
                {qint64(v.mlKind), qint64(v.mlFileID), qint64(v.mlVersion), qint64(serverId)});
            if (FAILED(r))
                return r;
        }
        return S_OK;
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}
