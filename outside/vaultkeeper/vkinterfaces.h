#pragma once
// Interfaces of the archive server's client objects.
//
// Two classes are registered in the process's class registry by
// vk::registerClientClasses() (vkclient.h):
//   - the client object (kClsidFVServer): the server interface IFVServer and,
//     on the same object, IFVServer2, IFVServer5, the log reader and the
//     check-and-repair interface;
//   - the login object (kClsidFVLogin): IFVLogin and its extensions.
// Create them with CoCreateInstance as IUnknown, call OleRun, then ask for
// the interface needed.
//
// Conventions: texts are BStr, byte data ByteSafeArray, id lists
// IntSafeArray. Every operation answers an HRESULT; a failure sets the
// calling thread's error information (the server's description). Lists sent
// as text follow the server's encodings: key and vault names joined with
// "\", value names, values and login names each followed by a line feed.
// "entry n" comments give the method-table position counting the three
// IUnknown entries as 0 to 2, for reviewers matching the callers.

#include "platform/com.h"

#include <cstdint>

// --- class ids ---
inline constexpr CLSID kClsidFVServer = Guid::literal("{D0D8ECE4-A55A-42B5-8A08-4DF7D553DF8C}");
inline constexpr CLSID kClsidFVLogin = Guid::literal("{5AD258BB-0CB4-4589-9749-E57AF788BA52}");
// The interface id the analysis object's errors are reported with.
inline constexpr IID kIidFVAnalysisErrors = Guid::literal("{E7D63179-A770-4F84-B16D-AAB5EF4E56EE}");

// Work-item states (finished = state & kWorkFinishedMask) and flags.
namespace vk {
inline constexpr std::uint32_t kWorkQueued = 1;
inline constexpr std::uint32_t kWorkRunning = 2;
inline constexpr std::uint32_t kWorkCompleted = 4;
inline constexpr std::uint32_t kWorkFailed = 8;
inline constexpr std::uint32_t kWorkWaiting = 16;
inline constexpr std::uint32_t kWorkCancelled = 32;
inline constexpr std::uint32_t kWorkFinishedMask = 44;
inline constexpr std::uint32_t kWorkFlagCancellable = 1;
inline constexpr std::uint32_t kWorkFlagNeedsAnswer = 2;
// Work kinds of GetWorkIds; kWorkAllKinds asks for every kind.
inline constexpr std::int32_t kWorkKindUpgrade = 1;
inline constexpr std::int32_t kWorkKindAnalysis = 2;
inline constexpr std::int32_t kWorkKindDirectorySync = 3;
inline constexpr std::int32_t kWorkAllKinds = 255;
} // namespace vk

// Progress callback of the vault analysis (implemented by the caller).
struct IFileVaultClientCallback : IUnknown
{
    static constexpr IID iid = Guid::literal("{3C7B1F0E-2D4A-4E55-9B61-6A0F4C2D9E11}");
    virtual HRESULT mhSetTotal(std::int32_t total) = 0; // entry 3
    virtual HRESULT mhSetProgress(std::int32_t position) = 0; // entry 4
    virtual HRESULT mhReserved() = 0; // entry 5
};

// The analysis object handed out by StartVaultAnalysis.
struct IFVAnalysis : IUnknown
{
    static constexpr IID iid = Guid::literal("{8E0C5B7A-41D2-4F3B-A6C9-0B7E2D5F1A34}");
    // Lock files, replication files, version mismatches, files not deleted.
    virtual HRESULT ReadCounts(std::int32_t *lockFiles, std::int32_t *replicationFiles, std::int32_t *versionMismatches,
                               std::int32_t *notDeleted) = 0;
    virtual HRESULT KeepAlive() = 0;
    virtual HRESULT Fix() = 0;
    virtual HRESULT Close() = 0;
};

// The server interface of the client object.
struct IFVServer : IUnknown
{
    static constexpr IID iid = Guid::literal("{7422C9DE-0558-4D84-B3B2-517E0826855C}");

    // Connects to the archive server (name; port). Empty name or a name of
    // this computer: the local socket when the server offers one.
    virtual HRESULT OpenServer(const BStr &server, std::int32_t port) = 0;
    // 1: a login with credentials is needed; other non-negative: usable.
    virtual HRESULT GetLoginState(std::int32_t clientType, std::int32_t *state) = 0;
    // 0x80040200 wrong name or password, 0x80040203 not allowed here.
    // Empty strings: the silent attempt as the local OS user.
    virtual HRESULT Login(const BStr &user, const BStr &password, const BStr &domain) = 0;
    virtual HRESULT GetCurrentUser(BStr *user) = 0;
    // The server's default SQL login name, its password and the default
    // password of a new vault's "Admin", in this order.
    virtual HRESULT GetLoginTexts(BStr *sqlLogin, BStr *sqlPassword, BStr *adminPassword) = 0;

    // Child keys of a key, "\"-joined: "" the top-level keys (remote
    // computers), "<local>" this server's root folders, "<local>\A" ...
    virtual HRESULT GetSubKeys(const BStr &key, BStr *names) = 0;
    // Vault names directly under a key: kind 1 current, kind 2 older format.
    virtual HRESULT GetVaultList(const BStr &key, std::int32_t kind, BStr *names) = 0;
    // S_OK exists, S_FALSE does not.
    virtual HRESULT VaultExists(const BStr &vault) = 0;
    virtual HRESULT GetValues(const BStr &vault, const BStr &names, BStr *values) = 0;
    // Unequal counts of names and values: E_INVALIDARG, nothing sent.
    virtual HRESULT SetValues(const BStr &vault, const BStr &names, const BStr &values) = 0;
    virtual HRESULT SetUseDefaultUsers(const BStr &vault, bool useDefault) = 0;
    // key = archive folder path, "\", vault name (e.g. "<local>\Archives\V").
    virtual HRESULT AddVault(const BStr &key, const BStr &names, const BStr &values) = 0;
    // Takes the vault off this server and keeps its archive files; flag 1
    // also removes its own logins.
    virtual HRESULT RemoveVault(const BStr &vault, std::int32_t flag) = 0;
    // 0, or 1 when some physical files could not be deleted.
    virtual HRESULT DeleteVault(const BStr &vault) = 0;
    virtual HRESULT SetVaultSqlLogin(const BStr &vault, const BStr &sqlLogin, const BStr &sqlPassword) = 0;
    virtual HRESULT PrepareUserReplication(const BStr &vault) = 0;
    // Texts 3 and 4: the vault's SQL login name and password.
    virtual HRESULT GetVaultLoginData(const BStr &vault, BStr *text1, BStr *text2, BStr *sqlLogin,
                                      BStr *sqlPassword) = 0;
    virtual HRESULT GetServerName(BStr *name) = 0; // entry 27
    virtual HRESULT GetArchiveFolders(const BStr &vault, BStr *folders) = 0; // entry 18
    virtual HRESULT CheckConnection() = 0; // entry 30
    virtual HRESULT IsConnected() = 0; // entry 24

    // Work items.
    virtual HRESULT GetWorkIds(std::int32_t kind, IntSafeArray *ids) = 0;
    // 0x80040405 when the vault is already being upgraded.
    virtual HRESULT StartArchiveUpgrade(const BStr &vaultGuid, std::int32_t *workId) = 0;
    virtual HRESULT GetWorkItemStatus(std::int32_t workId, ByteSafeArray *status) = 0;
    virtual HRESULT GetWorkItemData(std::int32_t workId, ByteSafeArray *request) = 0;
    virtual HRESULT SendWorkItemData(std::int32_t workId, const ByteSafeArray &answer) = 0;
    virtual HRESULT CancelWorkItem(std::int32_t workId) = 0;

    // The database-server command channel (entry 43).
    virtual HRESULT CallDbServer(const GUID *vaultGuid, const ByteSafeArray &request, ByteSafeArray *reply) = 0;
    virtual HRESULT StartVaultAnalysis(const BStr &vault, IFileVaultClientCallback *callback,
                                       IFVAnalysis **analysis) = 0;
};

struct IFVServer2 : IUnknown
{
    static constexpr IID iid = Guid::literal("{E496AB3F-8373-4A92-90C9-267F7AB94D65}");
    // entry 48: can this server reach the source server of the vault?
    virtual HRESULT TestLink(std::int32_t sourceServerId, const BStr &vault, std::int32_t *resultCode,
                             BStr *resultText) = 0;
};

struct IFVServer5 : IUnknown
{
    static constexpr IID iid = Guid::literal("{BA7B60C8-37AC-44FD-B8E4-25BC6126485E}");
    // entry 53
    virtual HRESULT StartAdSync(std::int32_t userId, std::int32_t syncId, const BStr &vault, std::int32_t *result) = 0;
};

// Reader of the server's own log.
struct IFVLogReader : IUnknown
{
    static constexpr IID iid = Guid::literal("{9F52BF4F-BCDB-45C4-A4F3-B5C92D1D4A2F}");
    virtual HRESULT GetRecordCount(std::int32_t *count) = 0;
    // flags: 0x2000 error, 0x1000 warning, other information; time as an
    // OLE automation date.
    virtual HRESULT GetRecord(std::int32_t index, HRESULT *status, std::uint32_t *flags, double *time, BStr *message,
                              BStr *module, BStr *details) = 0;
};

// Report callback of the consistency check (implemented by the caller).
struct IFVCheckRepairCallback : IUnknown
{
    static constexpr IID iid = Guid::literal("{5B2E8D41-7C3A-4B9E-8F12-C4D6A0B3E975}");
    virtual HRESULT OnText(const BStr &text) = 0; // entry 3
    virtual HRESULT OnProgress(std::int32_t position, const BStr &text) = 0; // entry 4
    virtual HRESULT OnStart(std::int32_t total, const BStr &text) = 0; // entry 5
};

struct IFVCheckRepair : IUnknown
{
    static constexpr IID iid = Guid::literal("{E4212A22-B85A-4B27-92D0-2B3227B4E15F}");
    // mode: 0 check only, 1 GZ names, 2 dates, 3 UIDs, 5 missing replicated
    // files; skipOption 0xFFFF skips missing physical archives.
    virtual HRESULT CheckRepair(const BStr &vault, std::int32_t mode, std::int16_t skipOption,
                                IFVCheckRepairCallback *callback) = 0; // entry 51
    virtual HRESULT NotifyReplicationSaved(const BStr &vault) = 0; // entry 52
};

// --- login object ---

struct IFVLogin : IUnknown
{
    static constexpr IID iid = Guid::literal("{AA749734-D811-4B8C-B837-BA333912058B}");
    // 0x80040200 wrong name or password; 0x8004024E the vault is locked;
    // 0x800404C9 the user information is not replicated to this server.
    virtual HRESULT LoginByName(const BStr &server, std::uint16_t port, const BStr &vault, const BStr &user,
                                const BStr &password, BStr *sqlLogin, BStr *sqlPassword) = 0;
    // Logs in as the local OS user (proven by the local socket's peer
    // credentials only). account receives "DOMAIN\user".
    virtual HRESULT LoginWindows(const BStr &vault, const BStr &server, std::uint16_t port, BStr *sqlLogin,
                                 BStr *sqlPassword, BStr *account) = 0;
    // n / 100 . n % 100 is the archive version (900 = "9.0").
    virtual HRESULT GetArchiveFormat(std::int32_t *format) = 0;
    // Bit 0 the server offers login settings; bit 5 default automatic login.
    virtual HRESULT GetVaultLoginFlags(const BStr &vault, std::int32_t *flags) = 0;
    // Bit 0 directory sync, 1 login creation, 2 archive-server logins,
    // 3 OS logins; 0x10, 0x20 further kinds.
    virtual HRESULT GetVaultOptions(const BStr &vault, std::int32_t *options) = 0; // entry 3
    virtual HRESULT GetLogins(const BStr &vault, const BStr &dbLogin, const BStr &dbPassword,
                              BStr *logins) = 0; // entry 8
    virtual HRESULT CreateLogin(const BStr &login, const BStr &password, const BStr &vault, const BStr &dbLogin,
                                const BStr &dbPassword, const BStr &server, std::uint16_t port) = 0; // entry 11
    // S_FALSE (1): no such login; S_OK: it exists.
    virtual HRESULT CheckLogin(const BStr &vault, const BStr &login, const BStr &dbLogin,
                               const BStr &dbPassword) = 0; // entry 12
    virtual HRESULT ResolveLogins(const BStr &vault, const BStr &names, const BStr &dbLogin, const BStr &dbPassword,
                                  BStr *resolved) = 0; // entry 15
    virtual HRESULT ChangePassword(const BStr &user, const BStr &newPassword, const BStr &vault, const BStr &sqlLogin,
                                   const BStr &sqlPassword, const BStr &server, std::uint16_t port) = 0;
};

struct IFVLoginVault : IUnknown
{
    static constexpr IID iid = Guid::literal("{FEBEDD54-C31A-47E0-A74B-4DE25C18F5F0}");
    virtual HRESULT OpenVault(const BStr &vault, const BStr &server, std::uint16_t port) = 0; // entry 3
};

struct IFVLoginType : IUnknown
{
    static constexpr IID iid = Guid::literal("{A7C56F6F-0658-471A-B774-84F5D3C2453E}");
    // kind: 1 archive-server login, 2 OS login; unchanged when unknown.
    virtual HRESULT GetLoginType(const BStr &vault, const BStr &login, std::int32_t *kind) = 0; // entry 23
};

// One directory user: 28 texts in a fixed order (login name, full name,
// first name, last name, middle name, prefix, suffix, three e-mail
// addresses, job title, department, company, three phone numbers, office,
// address, zip code, city, state, country, initials, three user data texts,
// principal name, domain).
struct AdUserRecord
{
    BStr texts[28];
};

// Implemented by the caller of the directory queries: each user or record
// that arrives. S_OK goes on; any other answer ends the query, which then
// returns E_VONK_CANCELLED_BY_USER.
struct IGetUsersExCallback : IUnknown
{
    static constexpr IID iid = Guid::literal("{06820ECC-CA74-4D5A-9915-729982D562B3}");
    virtual HRESULT OnUser(const BStr &login, const BStr &text1, const BStr &text2) = 0; // entry 3
    virtual HRESULT OnUserRecord(const AdUserRecord *record, std::int32_t reserved1,
                                 std::int32_t reserved2) = 0; // entry 4
};

struct IGetGroupsExCallback : IUnknown
{
    static constexpr IID iid = Guid::literal("{62A51552-FBA4-4770-B132-F904006E4930}");
    virtual HRESULT OnGroup(const BStr &name) = 0; // entry 3
};

// The login object's directory queries. The database login of the vault
// accompanies each, as for the other requests of a login object that is not
// logged in to the vault.
struct IFVLoginAd : IUnknown
{
    static constexpr IID iid = Guid::literal("{5C5BDA79-94D0-40EC-A374-12FA1E5904FC}");
    // The users of a directory group ("DOMAIN\name" or "name"; nested
    // groups expanded) as records. attributes: "default,mapped;" pairs.
    virtual HRESULT GetAdGroupMembers(const BStr &vault, const BStr &dbLogin, const BStr &dbPassword, const BStr &group,
                                      const BStr &attributes,
                                      IGetUsersExCallback *callback) = 0; // entry 25
    // For each principal name (each followed by LF) that has a picture in
    // the directory, three lines: the principal name, the picture as base64
    // text, the picture's file name. Names without a picture give no lines.
    // user: the administrator's login without domain.
    virtual HRESULT GetAdPictures(const BStr &vault, const BStr &dbLogin, const BStr &dbPassword, const BStr &user,
                                  const BStr &principalNames, BStr *pictures) = 0; // entry 26
    // Every directory user as a record (mode: 2). The database login comes
    // last.
    virtual HRESULT GetAllAdUsers(const BStr &vault, std::int32_t mode, const BStr &attributes,
                                  IGetUsersExCallback *callback, const BStr &dbLogin,
                                  const BStr &dbPassword) = 0; // entry 27
    // Links the next requests of this object to an id that CancelRequest of
    // another object can name.
    virtual HRESULT SetRequest(bool flag, const GUID *requestId) = 0; // entry 28
    virtual HRESULT GetAdUser(const BStr &vault, const BStr &dbLogin, const BStr &dbPassword, const BStr &login,
                              const BStr &attributes, IGetUsersExCallback *callback) = 0; // entry 29
    // Ends the request (on another object) that runs under the id.
    virtual HRESULT CancelRequest(const BStr &vault, const GUID *requestId) = 0; // entry 30
};

struct IFVDirectoryBase : IUnknown
{
    static constexpr IID iid = Guid::literal("{632F8EAA-1BA6-4F86-BB64-348008214DE6}");
    // Every directory user: login name, full name, e-mail address.
    virtual HRESULT FindAdUsers(const BStr &vault, const BStr &dbLogin, const BStr &dbPassword,
                                IGetUsersExCallback *callback) = 0; // entry 16
};

struct IFVDirectory : IFVDirectoryBase
{
    using Base = IFVDirectoryBase;
    static constexpr IID iid = Guid::literal("{FF5C1900-CA03-4996-A8CD-D1746BE4D9F9}");
    // The directory groups whose name matches filter (empty: all; "*" is a
    // wildcard) as "DOMAIN\name".
    virtual HRESULT FindAdGroups(const BStr &vault, const BStr &filter, const BStr &dbLogin, const BStr &dbPassword,
                                 IGetGroupsExCallback *callback) = 0; // entry 19
};

struct IFVLoginLookup : IUnknown
{
    static constexpr IID iid = Guid::literal("{7CD461A0-3DC1-46D8-832C-DFC58F82A676}");
    virtual HRESULT LookupLogin(const BStr &vault, const BStr &dbLogin, const BStr &dbPassword, const BStr &login,
                                BStr *account) = 0; // entry 17
};

// The login object's task runs: after a login to the vault on the same
// object, asks the archive server to run a queued task instance of that
// vault (the instance must be queued in the vault database first). The
// server runs the task's add-in in a helper process and records the
// instance's states.
struct IFVLoginTasks : IUnknown
{
    static constexpr IID iid = Guid::literal("{4D7C2E91-6B3A-4F08-9C5D-2E7A1B9F3C64}");
    virtual HRESULT RunTaskInstance(const BStr &vault, std::int64_t instanceId) = 0;
};
