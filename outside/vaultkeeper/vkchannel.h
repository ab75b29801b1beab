#pragma once
// The client-object channel: how the client objects ask the archive server.
//
// A client object opens one connection and keeps it. On TCP it sends a plain
// request header with Op_SCOpen, then both ends run the key exchange (the
// client pins the server's public key) and every later message is one
// cipher message. On the local Unix socket the same frames travel without
// encryption; the socket's peer credentials tell the server the OS account.
//
// Request: header (encrypted frame form: u32 body length, body) with the
// operation and vault, then one message: u32 length, then the arguments
// (texts in the character-counted form, integers in their width, byte and
// int arrays as u32 count + elements).
// Reply: one message: u32 length, then u32 tag 0, i32 HRESULT, the error
// description (byte-counted text), then the results in order.
//
// Lengths a peer sends are capped (kMaxMessage) before anything is allocated.
//
// File operations of the socket protocol arrive on connections of their own
// and must carry a transfer ticket in text D of their header, or the server
// refuses them with E_VONK_PERMISSION_DENIED. A session logged in to the
// vault (or to the server) asks for one ticket per operation with
// kOpGetTransferTicket; the answer (ticket id and secret key, both texts)
// travels only inside this channel (platform/asticket.h). A download or
// upload proves its ticket twice: its request on the control connection,
// and its Op_Data frame on the data connection (text D the same ticket id,
// then a proof over that frame bound to the data connection's own key
// exchange, as for the request), so a request id seen on the wire claims no
// data connection.

#include "platform/hresult.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <sys/types.h>
#include <thread>

class CHeader;
class CWinSocket;
class DataBlob;

namespace vk {

class ServerState;
class WorkManager;
class DiskFileStore;
class IndexCatalogs;
class Directory;

inline constexpr std::uint32_t kMaxMessage = 64u * 1024u * 1024u;
// Before a login a connection may send only what a login needs: request
// headers and argument messages up to this size.
inline constexpr std::uint32_t kMaxPreLoginMessage = 8u * 1024u;
// A request header of the channel names an operation and a vault; after a
// login its body may hold this much (the socket protocol's large headers
// belong to the file connections).
inline constexpr std::uint32_t kMaxChannelHeader = 64u * 1024u;
inline constexpr std::uint32_t kReplyTag = 0;
// A callback message sent before the reply: tag, callback entry (u32), its
// arguments. The client answers each with one message holding an i32
// HRESULT; an answer of E_VONK_CANCELLED_BY_USER ends the request.
inline constexpr std::uint32_t kCallbackTag = 1;
// The entries of the check-and-repair callback.
inline constexpr std::uint32_t kCallbackText = 3; // text
inline constexpr std::uint32_t kCallbackProgress = 4; // position, text
inline constexpr std::uint32_t kCallbackStart = 5; // total, text
// The entries of the vault analysis's callback (each with one i32).
inline constexpr std::uint32_t kAnalysisTotal = 3;
inline constexpr std::uint32_t kAnalysisPosition = 4;
// The entries of the directory queries: a count, then that many items
// (group names; users as three texts; user records as 28 texts).
inline constexpr std::uint32_t kCallbackDirGroups = 20;
inline constexpr std::uint32_t kCallbackDirUsers = 21;
inline constexpr std::uint32_t kCallbackDirRecords = 22;

// Operation codes of the channel (the header's named codes where one fits).
enum ChannelOp : std::int32_t {
    // server interface
    kOpOpen = 116, // Op_SCOpen
    kOpClose = 138, // Op_SCClose
    kOpLogin = 136, // Op_SCLogin
    kOpGetLoginState = 159, // Op_SCLoginIgnoreRights
    kOpGetCurrentUser = 119,
    kOpGetLoginTexts = 139, // Op_SCGetDefaultCredentials
    kOpGetSubKeys = 126, // Op_SCGetSubFolders
    kOpGetVaultList = 125, // Op_SCGetVaultsInFolder
    kOpGetOldVaultList = 118, // Op_SCGetOldVaultsInFolder
    kOpVaultExists = 123, // Op_SCDoesVaultExist
    kOpGetValues = 132, // Op_SCGetProperties
    kOpSetValues = 133, // Op_SCSetProperties
    kOpAddVault = 131, // Op_SCInstallVault
    kOpRemoveVault = 129, // Op_SCRemoveVault
    kOpDeleteVault = 145,
    kOpGetServerName = 134, // Op_SCGetServerName
    kOpGetArchiveFolders = 122, // Op_SCGetArchivePaths
    kOpGetLog = 137, // Op_SCGetJournex
    kOpSetSqlLogin = 141, // Op_SCSetSQLCredentials
    kOpPrepareReplication = 142, // Op_SCSetupReplicatedUsers
    kOpStartUpgrade = 146, // Op_SCUpgradeVault
    kOpGetWorkIds = 147, // Op_SCGetWorkIDs
    kOpGetWorkStatus = 148, // Op_SCGetWorkData
    kOpCancelWork = 149, // Op_SCCancelWork
    kOpGetWorkRequest = 151, // Op_SCGetResolveData
    kOpSendWorkAnswer = 152, // Op_SCSetResolveData
    kOpGetVaultLoginData = 153, // Op_SCGetSqlInfo
    kOpCallDbServer = 154, // Op_SCCallDbServer
    kOpCheckRepair = 135, // Op_SCAnalyze
    kOpTestLink = 158, // Op_SCTestReplication: the server tries to reach another server of the vault
    kOpReplicationSaved = 161, // ours: the vault's replication configuration was saved
    kOpAnalyzeVault = 162, // ours: the vault analysis (counts; progress through callbacks 3 and 4)
    kOpAnalysisFix = 163, // ours: the fix of the vault analysis, then the counts again
    kOpGetTransferTicket = 164, // ours: a ticket of one file operation on the header's vault
    kOpStartAdSync = 168, // Op_SCDoADSync: a directory synchronisation run of a vault
    // login object
    kOpGetVaultLoginFlags = 100, // Op_GetConnectType
    kOpLoginWindows = 101, // Op_SinglePointConnect
    kOpLoginByName = 102, // Op_SimpleConnect
    kOpGetLogins = 103, // Op_GetUsers
    kOpCreateLogin = 104, // Op_AddUser (also sets a password)
    kOpCheckLogin = 106, // Op_UserExists
    kOpGetVaultOptions = 107,
    kOpLookupLogin = 201, // Op_GetUserFullName
    kOpOpenVault = 202,
    kOpGetArchiveFormat = 203,
    kOpGetLoginType = 252,
    kOpResolveLogins = 253,
    kOpSetRequest = 257,
    kOpGetAdPictures = 258, // ours: directory pictures of principal names
    kOpRunTask = 259, // ours: run a queued task instance of the logged-in vault
    // ours: the login object's directory queries (results as callbacks)
    kOpFindAdGroups = 280,
    kOpFindAdUsers = 281,
    kOpGetAdGroupMembers = 282,
    kOpGetAllAdUsers = 283,
    kOpGetAdUser = 284,
    kOpCancelRequest = 285, // ends the directory request of another channel
    kOpGetAdTextAttributes = 286, // the directory's attributes that hold text
};

// Who is on the other end of one connection.
struct Session
{
    bool local = false; // Unix socket with peer credentials
    uid_t peerUid = uid_t(-1);
    QString osUser; // the peer's account name (local only)
    QString peerAddress;
    bool serverLoggedIn = false;
    QString serverUser;
    QString vault; // the vault opened or logged in (login object)
    bool vaultLoggedIn = false;
    QString vaultUser;
    QByteArray requestId; // the directory request id the client set (16 bytes)
    // The session's key in the ticket book while its channel is served
    // (0: none, so it is given no transfer tickets).
    std::uint64_t ticketSession = 0;
};

// The key that names a session's login: the server's administrator by
// name, or a vault's login by vault and name, each as stored and case-folded
// (every spelling the login check takes for one login is one key); empty for
// a session that has not logged in.
QString loginKey(const Session &session);
// The key of the account behind a session: its login's name without the
// vault, so the same name logged in to several vaults is one account (the
// server's administrators apart from the vaults' logins); empty for a
// session that has not logged in.
QString accountKey(const Session &session);

// Bytes of requests being read after a login, shared by all sessions: at
// most `total` at a time, and `perAccount` for the sessions of one account.
// Of the total, `reserved` bytes are left to small requests and to the
// server's administrators: a large request of anyone else finds the total
// less that reserve. A request takes its room as its bytes arrive and gives
// it back once it has been handled. When no large request is being read
// any more, the freed memory goes back to the system, at most once every
// few seconds and on a thread of its own, not on the request's.
class RequestBudget
{
public:
    RequestBudget(std::int64_t total, std::int64_t perAccount, std::int64_t reserved = 0)
        : m_total(total)
        , m_perAccount(perAccount)
        , m_reserved(reserved)
    {}
    ~RequestBudget();
    RequestBudget(const RequestBudget &) = delete;
    RequestBudget &operator=(const RequestBudget &) = delete;
    // Takes count bytes for account; false (nothing taken) when the total
    // (less the reserve unless mayUseReserve) or the account's share would
    // be exceeded.
    bool take(const QString &account, std::int64_t count, bool mayUseReserve = false);
    void giveBack(const QString &account, std::int64_t count);
    std::int64_t inUse() const;

private:
    void trimLoop();

    mutable std::mutex m_mutex;
    std::int64_t m_total;
    std::int64_t m_perAccount;
    std::int64_t m_reserved;
    std::int64_t m_inUse = 0;
    std::map<QString, std::int64_t> m_byAccount;
    std::condition_variable m_trimCv;
    bool m_trimDue = false;
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_lastTrim {};
    std::thread m_trimThread;
};

// A request message up to this size is small: it may use the budget's
// reserve, so large requests cannot keep it out.
inline constexpr std::uint32_t kSmallRequest = 64u * 1024u;

// The least rate at which a message's bytes must arrive: after graceMs from
// its start, every windowMs must bring bytesPerSec * windowMs / 1000 bytes
// (or the rest of the message); a message that falls behind is cut. A rate
// of 0 sets no rule.
struct MinimumRate
{
    std::int64_t bytesPerSec = 0;
    int graceMs = 10000;
    int windowMs = 10000;
};

// What the request handlers act on.
struct Services
{
    ServerState &state;
    WorkManager &work;
    DiskFileStore &files;
    QString logPath; // the server's own .vlg log
    // Records one request: operation, vault, result, peer.
    std::function<void(const Session &, std::int32_t op, const QString &vault, HRESULT hr, const QString &text)> log;
    // Decides whether a local OS account may administer the server.
    std::function<bool(uid_t uid, const QString &account)> localAdmin;
    // The directory the login object's directory queries go to; null until
    // one is configured.
    Directory *directory = nullptr;
    // A connection that has not logged in and sends no request for
    // idleSecs is closed; each request must arrive whole, and its reply
    // leave, within requestSecs. (A logged-in session has loginIdleSecs.)
    int idleSecs = 600;
    int requestSecs = 120;
    // Writes an information record to the server's log (may be empty).
    std::function<void(const QString &)> note = {};
    // Time allowed for reaching another archive server in a link test.
    int linkTestMs = 5000;
    // The index catalogs of the database-server commands; null: this server
    // offers no indexing service.
    IndexCatalogs *indexes = nullptr;
    // Runs a queued task instance of a vault (vault, instance id); null:
    // this server runs no tasks.
    std::function<HRESULT(const QString &, std::int64_t, QString *)> runTask = {};
    // Whether an archive server a vault database names (name, port) is this
    // server; null: none is.
    std::function<bool(const QString &, long)> isThisServer = {};
    // Called on the channel's thread once its session has logged in (null:
    // nothing to tell); a failure (with its reason) refuses the login and
    // ends the connection.
    std::function<HRESULT(const Session &, QString *why)> loggedIn = {};
    // Called after a vault was added or its values or database login
    // changed (null: nothing to tell).
    std::function<void(const QString &vault)> vaultChanged = {};
    // A logged-in session that sends no request (its client's keep-alive
    // is one) for loginIdleSecs is closed.
    int loginIdleSecs = 900;
    // The budget of request bytes after a login; null: none.
    RequestBudget *requestBudget = nullptr;
    // The least rate of a request's argument bytes after a login.
    MinimumRate requestRate = {};
    // Called on the channel's thread, before a login only, once a request
    // has arrived whole (true) and once its reply has gone out (false): the
    // time between is the server's, not the client's (null: nothing to
    // tell).
    std::function<void(bool working)> working = {};
    // Called on the channel's thread when a login arrives on a connection
    // without one, before the server checks it (null: nothing to tell).
    std::function<void()> loginArrived = {};
};

// Bytes of a blob's used part.
QByteArray blobBytes(const DataBlob &blob);

// Lists on the channel: every item followed by a line feed. Splitting, a
// separator at the end adds nothing, two in a row add an empty item.
QStringList splitLf(const QString &text);
QString joinLf(const QStringList &items);

// One message: u32 length and then the bytes, each one write of the socket
// (so each is one cipher message on an encrypting socket).
void sendMessage(CWinSocket &socket, const DataBlob &blob, int seconds);
// Receives one message into blob (position 0). Throws CWinSocketException
// (E_INVALIDARG) for a length above cap. The bytes are read once, straight
// into the blob's storage (an enciphered message is deciphered where it
// lies), a chunk at a time; the storage is touched only as they arrive.
// Before the bytes that have arrived are read, take(count, length) is asked
// for their room (length: the whole message's); when it refuses, the bytes
// kept so far are freed, giveBack is called to return the room they took,
// and the rest of the message is read away without being kept (holding no
// room) and the result is false (the socket stays usable for the next
// message). A message whose bytes arrive below rate is cut
// (CWinSocketException, E_FVC_SOCKET_RECEIVE_TIMEOUT).
using TakeRoom = std::function<bool(std::uint32_t count, std::uint32_t length)>;
using GiveRoom = std::function<void()>;
bool receiveMessage(CWinSocket &socket, DataBlob &blob, int seconds, std::uint32_t cap = kMaxMessage,
                    const TakeRoom &take = {}, const MinimumRate &rate = {}, const GiveRoom &giveBack = {});

// Runs one request: reads the arguments from args and writes the reply
// (tag, HRESULT, description, results) into reply. Malformed arguments give
// E_INVALIDARG; nothing is changed then.
// `callback` sends one callback message (entry and arguments, without the
// tag) to the client and answers the client's HRESULT; without one every
// callback answers S_OK unsent.
using CallbackSender = std::function<HRESULT(const DataBlob &message)>;
void handleRequest(Services &services, Session &session, const CHeader &request, DataBlob &args, DataBlob &reply,
                   const CallbackSender &callback = {});

// Serves requests on an open channel until the peer closes it, sends
// kOpClose, stays idle for services.idleSecs before it has logged in (for
// services.loginIdleSecs after), does not complete a request within
// services.requestSecs, or its login is refused by services.loggedIn. Until
// the session has logged in, headers and messages above kMaxPreLoginMessage
// end the connection; after it, headers above kMaxChannelHeader do, and the
// arguments' bytes come out of services.requestBudget (a request that finds
// it taken is answered kServerBusy). messages is the socket that carries
// the messages (encrypting for TCP, plain for the Unix socket).
void serveChannel(Services &services, Session &session, CWinSocket &messages);

} // namespace vk
