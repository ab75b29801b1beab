#pragma once
// Areas of the vault system: system information, login log, archive servers,
// folders, system files and secondary database servers.

#include "outside/querion/sp.h"
#include "outside/querion/sprecords.h"

#include "platform/lst.h"

#include <QMap>

#include <memory>
#include <vector>

class SpSysInfo : public Sp
{
public:
    static constexpr long kSpid = SPID_SpSysInfo;
    using Sp::Sp;

    // Fills the record; with a client version other than 0 that differs from
    // the database's, answers E_VONK_VERSION_MISMATCH with the record filled.
    HRESULT mhGetSysInfo(VelmoraSysInfo &info, long clientVersion = 0);
    // While set, no other session can log in (SpUser::mhGetAdminLoginInfo
    // refuses with E_VONK_LOCKED).
    HRESULT mhSetVaultLock(bool locked);
    HRESULT mhGetTotalFileSize(int &megabytes);
    HRESULT mhChangeDateFmt(long uid, long style, bool updateHistory);
    HRESULT mhGetUpdateHistory(Lst<SpUpdateRecord> &records, int &unused1, int &unused2);
    // S_OK when the connection's login owns the database, S_FALSE otherwise.
    HRESULT mhIsDbo();
    HRESULT mhCreateIndexServerLink();
    HRESULT mhDropIndexServerLink();
    HRESULT mhGrantViewServerState(const SpStr &login);
    HRESULT mhGetSetIndexingType(bool &type, bool set);
    // The text stays valid until the next call on this object.
    HRESULT mhGetVaultArchiveRoot(const char16_t *&roots);
    HRESULT mhSetVaultArchiveRoot(const char16_t *roots);
    HRESULT mhSetVaultIndexed(bool indexed);

private:
    QString m_archiveRoot;
};

class SpLoginAudit : public Sp
{
public:
    static constexpr long kSpid = SPID_SpLoginAudit;
    using Sp::Sp;

    // A log-out event closes the open login of the same user, computer and program.
    bool mbAddToLoginLog(const LoginLogInfo &info);
    // Computers with a live administration-program session of that user.
    HRESULT mhGetMachinesWithLoggedInUserForHelmstead(long userId, Lst<SpStr> &computers);
    bool mbGetLoginLogs(Lst<LoginLogEntry> &entries);
    bool mbDeleteLoginLogs();
    HRESULT mhIsLoginLoggingEnabled(bool &enabled);
    HRESULT mhEnableLoginLogging(bool enabled);
};

class SpArchive : public Sp
{
public:
    static constexpr long kSpid = SPID_SpArchive;
    using Sp::Sp;

    HRESULT mhGetServerCount(long &count);
    // Records are new objects: pass an AutoLst (or delete them).
    HRESULT mhGetServerList(Lst<SpArchiveServerInfo *> &servers, long which = -1);
    HRESULT mhGetServer(const SpStr &name, SpArchiveServerInfo &info);
    HRESULT mhGetArchiveServerID(const SpStr &name, long &id);
    HRESULT mhAddServer(const SpStr &name, long port, const SpStr &rootFolder, const SpStr &vaultName);
    HRESULT mhRemoveServer(const SpStr &name);
    // S_FALSE when the vault's files on that server exist on no other server
    // (the files of a vault's only server), S_OK when it can go.
    HRESULT mhCanRemoveServer(const SpStr &name);
    HRESULT mhIsGetLoggingEnabled(bool &enabled);
    HRESULT mhIsGetLoggingRefreshCacheAtLoginEnabled(bool &enabled);
    HRESULT mhEnableGetLogging(bool enabled);
    HRESULT mhEnableGetLoggingRefreshCacheOnLogin(bool enabled);
    // The file-access log of one archive server (name without regard to
    // case), oldest first.
    HRESULT mhReadArchiveServerGetLogs(const SpStr &server, Lst<GetLogInfo> &entries);
    // Empties the file-access log of that server (vault-management right).
    HRESULT mhDeleteArchiveServerGetLogs(const SpStr &server);
    // Ours, for the archive server and the seeder: appends an entry to the
    // file-access log of that server (the record's own archive server is
    // kept as given). S_FALSE, writing nothing, while get logging is off.
    HRESULT mhAddArchiveServerGetLog(const SpStr &server, const GetLogInfo &entry);
    // True while a directory synchronisation runs on any server.
    HRESULT mhGetADSyncInProgress(bool &running, const SpStr &server = SpStr(), long which = -1);
    HRESULT mhSetADSyncInProgress(long syncId, bool running, const SpStr &server);
    HRESULT mhGetNewADSyncID(long &id, bool reserve = true);

    // Replication of the vault's archive between its archive servers: on
    // (initialised) or off; S_FALSE from mhIsReplicationInitialized when off.
    HRESULT mhInitReplication();
    HRESULT mhUnInitReplication();
    HRESULT mhIsReplicationInitialized();
    // The stored replication sets (in stored order) and links (with their
    // schedules). Needs a connection; the user id is that of the reader.
    HRESULT mhLoadData(long userId, std::vector<std::shared_ptr<ReplicationSet>> &sets,
                       std::vector<std::shared_ptr<ArchiveServerEdge>> &edges);
    // Stores exactly these sets and links: stored ones not passed are
    // removed, new ones (negative ids) get ids, schedule entries that name a
    // new set follow it to its id. Links whose servers are not archive
    // servers of the vault, a second link of one server pair, and schedule
    // entries of unknown sets or with an empty interval are not stored.
    // Needs the replication system right (0x400000).
    HRESULT mhSaveData(long userId, const std::vector<std::shared_ptr<ReplicationSet>> &sets,
                       const std::vector<std::shared_ptr<ArchiveServerEdge>> &edges);

    // How many of the vault's files one archive server holds in full (every
    // version): totals and the files missing some version on that server, for
    // existing files, deleted files and system files (pictures, add-ins,
    // user accounts). A server id the vault does not know counts every file
    // as missing.
    struct Storemeter
    {
        long mlExisting = 0;
        long mlExistingMissing = 0;
        long mlDeleted = 0;
        long mlDeletedMissing = 0;
        long mlSystem = 0;
        long mlSystemMissing = 0;
    };
    HRESULT mhGetReplStatus(long serverId, Storemeter &status);

    // Every file version that some archive server of the vault lacks, by
    // server, kind, file and version; at most 99 with `limit`.
    struct UnreplicatedFiles
    {
        struct FileInfo
        {
            long mlKind = 0; // 1 file, 2 image, 3 add-in, 4 user accounts
            long mlFileID = 0;
            long mlFolderID = 0; // 0: no folder
            long mlLatestVersion = 0;
            long mlMissingVersion = 0;
            SpStr moName;
            bool mbDeleted = false;
            long mlServerID = 0;
        };
        QMap<long, SpStr> moServers; // id -> name
        QMap<long, SpStr> moFolders; // id -> the folder's path, "\\A\\B\\"
        std::vector<FileInfo> moFiles;
    };
    HRESULT mhGetUnreplicatedFiles(UnreplicatedFiles &files, bool limit, void *progress = nullptr);

    // One version of an archived file.
    struct ArchiveFileVersion
    {
        long mlKind = 1;
        long mlFileID = 0;
        long mlVersion = 1;
        bool operator==(const ArchiveFileVersion &) const = default;
    };
    // Ours, for the archive servers and the seeder: records a file version
    // of the vault's archive (folder, name, deleted mark), the versions an
    // archive server holds, and takes versions off a server whose archive
    // lost them. Writing needs the vault-management right (or the
    // database's own login).
    HRESULT mhAddArchiveVersion(const ArchiveFileVersion &version, long folderId, const SpStr &name, bool deleted);
    HRESULT mhAddServerCopy(long serverId, const ArchiveFileVersion &version);
    HRESULT mhGetServerCopies(long serverId, std::vector<ArchiveFileVersion> &versions);
    HRESULT mhRemoveServerCopies(long serverId, const std::vector<ArchiveFileVersion> &versions);
};

class SpProject : public Sp
{
public:
    static constexpr long kSpid = SPID_SpProject;
    using Sp::Sp;

    struct ChildList
    {
        SpStr moName;
        long mlID = 0;
        bool mbVisible = true;
        long mlKind = 1; // 1 ordinary folder, 2 items folder
        long mlChildCount = 0;
    };

    HRESULT mhGetProjName(long folderId, SpStr &name);
    HRESULT mhGetChildCount(long folderId, long &count, long &itemCount, bool visibleOnly, bool itemBranch);
    HRESULT mhGetChildListInfo(long folderId, long userId, Lst<ChildList> &children, bool unused, bool visibleOnly,
                               bool itemBranch);
    HRESULT mhGetChildList(long folderId, long userId, Lst<ChildList> &children, bool unused1, bool unused2,
                           bool visibleOnly, bool itemBranch);
    // Path without vault name and outer backslashes; S_OK with id 0 = no such folder.
    HRESULT mhGetProjectIDFromPath(long &id, const SpStr &path);
    // Path "\A\B\"; S_OK = found, S_FALSE with id 0 = no such folder.
    HRESULT mhGetProjectIDFromDbPath(long &id, const SpStr &path);
    HRESULT mhGetProjectPath(long folderId, SpStr &path);
    HRESULT mhGetProjectPaths(long unused, QMap<long, SpStr> &paths);
    HRESULT mGetFolderType(long folderId, long &type);
    // Creates a folder below a parent (right 0x800000 needed); ours, for set-up.
    HRESULT mhAddFolder(long uid, long parentId, const SpStr &name, long &id);
};

class SpSysFile : public Sp
{
public:
    static constexpr long kSpid = SPID_SpSysFile;
    using Sp::Sp;

    // Records are new objects owned by the caller. Names beginning with the
    // marker are left out.
    HRESULT mhGetFiles(long type, Lst<SysFileInfo *> &files, bool unused1, bool unused2, const SpStr &marker);
    HRESULT mhGetIDFromNameAndType(Lst<SysFileInfo *> &files);
    // Registers the records (pending until their bytes arrive) and fills their ids.
    HRESULT mhAddFiles(Lst<SysFileInfo *> &files, bool registration);
    HRESULT mhRemoveFiles(const Lst<long> &ids);
};

// One secondary database server of the vault, as its list shows it.
struct dbSecondaryInfo
{
    SpStr moServer;
    SpStr moMembers; // the names of its users and groups joined by ";"
    long mlMaxLag = 0; // minutes
    long mlCurrentDelay = 0; // seconds
};

// A user or group allowed on a secondary server.
struct dbSecondaryMember
{
    long mlID = 0;
    SpStr moName;
};

class SpDbReplicas : public Sp
{
public:
    static constexpr long kSpid = SPID_SpDbReplicas;
    using Sp::Sp;

    // The vault's secondary servers in the order of their names.
    HRESULT mhGetSecondaries(std::vector<dbSecondaryInfo> &out);
    // The users and the groups allowed on a server, by name.
    HRESULT mhGetSecondaryUserInfo(const SpStr &server, std::vector<dbSecondaryMember> &users);
    HRESULT mhGetSecondaryGroupInfo(const SpStr &server, std::vector<dbSecondaryMember> &groups);
    // The most a server's copy may lag behind, in seconds (stored in
    // minutes); 0 for an unknown server.
    HRESULT mhGetSecondaryLagThreshold(const SpStr &server, long &seconds);
    // How far the server's copy lagged behind when it was last measured,
    // in seconds; 0 when it was never measured.
    HRESULT mhGetSecondaryDelay(const SpStr &server, long &seconds);
    // Records a measured delay (the replica monitor's call).
    HRESULT mhSetSecondaryDelay(const SpStr &server, long seconds);
    // Writes a server under its (new) name with its users and groups in one
    // transaction, replacing every record of the old name (empty for a new
    // server). Needs the replication right 0x400000.
    HRESULT mhSetSecondary(const SpStr &oldName, const dbSecondaryInfo &server,
                           const std::vector<dbSecondaryMember> &users, const std::vector<dbSecondaryMember> &groups);
    // Removes a server with its users and groups (same right).
    HRESULT mhDeleteSecondary(const SpStr &server);

    // The secondary server assigned to that user, empty for none.
    HRESULT mhGetSecondary(const SpStr &login, SpStr &server);
    // The secondary servers holding a copy of the vault database: on a vault
    // connection its own list, on a catalogue connection the list of the
    // vault the connection record names (removed vaults included).
    HRESULT mhGetSecondaryServers(Lst<SpStr> &servers);
};
