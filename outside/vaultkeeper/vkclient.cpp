/*
 * Turns the methods of the server, login and analysis objects into requests to an archive server.
 * A method packs its arguments with Args, request() passes them to ClientChannel::call, and a
 * reader lambda unpacks the results into the caller's pointers; a failure becomes the thread's
 * error information. call() first reopens a connection it finds closed or lost, then runs
 * exchange() under m_mutex, which answers callback messages until the reply comes. A successful
 * login starts the keep-alive thread and stores a ticket issuer, which m_generation ties to that
 * one connection. The analysis object borrows the channel of the server object that made it.
 */
#include "outside/vaultkeeper/vkclient.h"

#include "outside/vaultkeeper/vkchannel.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "outside/vaultkeeper/vknet.h"
#include "outside/vaultkeeper/vkschema.h"
#include "platform/asticket.h"
#include "platform/hresult_codes.h"
#include "shared/infra/asheader.h"
#include "shared/infra/cryptsocket.h"
#include "shared/infra/errlog.h"
#include "shared/infra/winsocket.h"

#include <QFile>
#include <QFileInfo>
#include <QHostInfo>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace vk {

namespace {

// Counts the requests that exchange() is told to count, over all channels of the process.
// Keep-alive requests pass counted as false and leave it alone; the opening and closing headers do
// not go through exchange() and are not in it either.
std::atomic<std::uint64_t> g_requests {0};
const QString kSource = QStringLiteral("Vaultkeeper");

// Compares spellings and resolves nothing: a name that resolves to this machine but is neither in
// the list nor the host name counts as remote, and open() then uses TCP for it.
bool isLocalName(const QString &server)
{
    static const QStringList names = {QString(), QStringLiteral("."), QStringLiteral("localhost"),
                                      QStringLiteral("127.0.0.1"), QStringLiteral("::1")};
    for (const QString &n : names)
        if (server.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    return server.compare(QHostInfo::localHostName(), Qt::CaseInsensitive) == 0;
}

// Answers a connected descriptor that the caller owns, or -1. No reason is reported, since open()
// simply goes on to the TCP port when this fails.
int connectLocal(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un addr {};
    // A path as long as sun_path is refused too, so that at least one zero byte of the cleared
    // structure stays behind the copied name as its terminator. With the 108 bytes sun_path has on
    // Linux, the longest path accepted is 107 bytes.
    if (native.size() >= int(sizeof addr.sun_path))
        return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    // SOCK_CLOEXEC keeps the descriptor out of programs this process starts; an inherited copy
    // would hold the connection open after the channel had closed its own.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A connection to the local socket at path when its folder can be trusted
// and the server on the other end runs as this account; -1 otherwise (the
// reason goes to the error log).
int connectTrustedLocal(const QString &path)
{
    // The folder is judged before the connect, so nothing is contacted in a folder that fails the
    // check. An empty text from untrustedSocketFolder means there is no objection.
    const QString why = untrustedSocketFolder(QFileInfo(path).absolutePath());
    if (!why.isEmpty()) {
        gErrLog().mbAddEntry(QStringLiteral("The local socket %1 is not used: %2").arg(path, why),
                             E_VONK_PERMISSION_DENIED, QStringLiteral("ClientChannel::open"));
        return -1;
    }
    const int fd = connectLocal(path);
    if (fd < 0)
        return -1;
    uid_t server = uid_t(-1);
    // The account can be asked for only once the connection exists, but the check still comes
    // before a byte is sent. When localPeerUid fails without setting an id, server keeps its
    // starting value and the log shows user id -1. The descriptor is closed here because the
    // caller gets nothing but -1.
    if (!localPeerUid(fd, server) || server != ::geteuid()) {
        ::close(fd);
        gErrLog().mbAddEntry(QStringLiteral("The local socket %1 is not used: the server on it runs as another "
                                            "account (user id %2).")
                                 .arg(path)
                                 .arg(qint64(server == uid_t(-1) ? -1 : qint64(server))),
                             E_VONK_PERMISSION_DENIED, QStringLiteral("ClientChannel::open"));
        return -1;
    }
    return fd;
}

// Builds the argument blob of a request.
class Args
{
public:
    // Each method appends at the end and returns the object, so a chain writes its values in the
    // order it is read. That order is the wire format: the blob carries no names or types, so
    // swapping two calls makes the server read one argument as another.
    Args &text(const QString &t)
    {
        m_blob.mvWriteBStr(t);
        return *this;
    }
    Args &i32(std::int32_t v)
    {
        m_blob << v;
        return *this;
    }
    Args &bytes(const QByteArray &b)
    {
        // The count goes first as a u32, then the bytes themselves. Five bytes therefore take nine
        // in the message, and an empty array is a lone zero count.
        m_blob << std::uint32_t(b.size());
        m_blob.mvAppend(b.constData(), std::uint32_t(b.size()));
        return *this;
    }
    const DataBlob &blob() const { return m_blob; }

private:
    DataBlob m_blob;
};

// Runs one request and turns a failure into the thread's error information.
// reader takes the results; a reply too short for them is E_UNEXPECTED.
template <typename Reader>
HRESULT request(ClientChannel &channel, std::int32_t op, const QString &vault, const Args &args, const IID &iid,
                Reader reader, const std::function<HRESULT(DataBlob &)> &onCallback = {})
{
    // The channel answers for itself when it is not connected: a connection
    // it lost is made again first.
    DataBlob results;
    QString error;
    // Returns once the reply is in and the channel's lock is free again. The reader below thus
    // runs outside that lock and may call channel methods that take it, as keepIssuer does through
    // generation().
    const HRESULT hr = channel.call(op, vault, args.blob(), results, &error, onCallback);
    if (FAILED(hr))
        return hs::com::setError(hr, error, kSource, iid);
    try {
        // Runs only for a successful HRESULT. Reading past the end of the reply throws, and
        // results taken before that point have already been stored, so a caller must not use its
        // output values after E_UNEXPECTED.
        reader(results);
    } catch (const std::runtime_error &) {
        return hs::com::setError(E_UNEXPECTED, QStringLiteral("The archive server sent an incomplete answer."), kSource,
                                 iid);
    }
    // A success code other than S_OK reaches the caller unchanged, because FAILED above holds only
    // for negative values.
    return hr;
}

// For operations whose reply has no results, or whose results do not matter: the empty reader
// accepts a reply of whatever length.
HRESULT request(ClientChannel &channel, std::int32_t op, const QString &vault, const Args &args, const IID &iid)
{
    return request(channel, op, vault, args, iid, [](DataBlob &) {});
}

// After a login: the file operations of this process on that server (and
// vault; empty: all) ask this channel's session for their tickets.
void keepIssuer(ClientChannel &channel, const QString &server, int port, const QString &vault)
{
    // Both functions remember the connection's present generation, so this has to run after the
    // login on that same connection. Stored earlier, they would belong to a connection that a
    // reopening call may have replaced.
    ASTickets::store(server, std::uint32_t(port), vault, channel.ticketIssuer(), channel.ticketIssuerAlive());
}

HRESULT pointerError(const IID &iid)
{
    return hs::com::setError(E_POINTER, QStringLiteral("A result pointer is missing."), kSource, iid);
}

// ---------------------------------------------------------------------------

// The analysis object: the counts of the analysis that made it, and the fix
// on the same connection. It keeps its server object alive; the callback is
// the caller's and is used only during StartVaultAnalysis and Fix.
class FVAnalysisObject : public ComObject<IFVAnalysis>
{
public:
    FVAnalysisObject(IUnknown *server, ClientChannel &channel, const QString &vault, IFileVaultClientCallback *callback)
        : m_server(server)
        , m_channel(channel)
        , m_vault(vault)
        , m_callback(callback)
    {
        // m_channel is a reference into the server object, so this count is what keeps the channel
        // in existence when the caller releases the server before the analysis. The destructor
        // gives the count back.
        m_server->AddRef();
    }
    ~FVAnalysisObject() override { m_server->Release(); }

    // Runs the analysis (or the fix) on the server and keeps its counts.
    HRESULT run(bool fix)
    {
        if (m_closed)
            return hs::com::setError(E_VONK_NOT_INITIALIZED, QStringLiteral("The analysis is closed."), kSource,
                                     kIidFVAnalysisErrors);
        IFileVaultClientCallback *cb = m_callback;
        // Runs inside exchange() on the thread that called run(), once per progress message; its
        // answer is sent to the server. The tag is already consumed, so the first value is the
        // entry. Both values are read before the null test, so a message that is too short fails
        // the request even without a callback.
        auto onCallback = [cb](DataBlob &m) -> HRESULT {
            std::uint32_t entry = 0;
            std::int32_t number = 0;
            m >> entry >> number;
            if (!cb)
                return S_OK;
            if (entry == kAnalysisTotal)
                return cb->mhSetTotal(number);
            if (entry == kAnalysisPosition)
                return cb->mhSetProgress(number);
            return cb->mhReserved();
        };
        // Both operations answer four counts in the same order, so a fix overwrites the analysis's
        // counts with those taken after it. If the call itself fails, the reader does not run and
        // the earlier counts stay.
        return request(
            m_channel, fix ? kOpAnalysisFix : kOpAnalyzeVault, m_vault, Args().text(m_vault), kIidFVAnalysisErrors,
            [this](DataBlob &r) { r >> m_counts[0] >> m_counts[1] >> m_counts[2] >> m_counts[3]; }, onCallback);
    }

    HRESULT ReadCounts(std::int32_t *lockFiles, std::int32_t *replicationFiles, std::int32_t *versionMismatches,
                       std::int32_t *notDeleted) override
    {
        // The counts are copied from memory without asking the server, and can still be read after
        // Close.
        if (!lockFiles || !replicationFiles || !versionMismatches || !notDeleted)
            return pointerError(kIidFVAnalysisErrors);
        *lockFiles = m_counts[0];
        *replicationFiles = m_counts[1];
        *versionMismatches = m_counts[2];
        *notDeleted = m_counts[3];
        return S_OK;
    }
    // Keeps the connection in use while the administrator decides.
    HRESULT KeepAlive() override
    {
        // The state is read and dropped; the request itself is the purpose, since it restarts the
        // time after which the server closes a silent session.
        std::int32_t state = 0;
        return request(m_channel, kOpGetLoginState, QString(), Args().i32(0), kIidFVAnalysisErrors,
                       [&](DataBlob &r) { r >> state; });
    }
    HRESULT Fix() override { return run(true); }
    HRESULT Close() override
    {
        // Bars further runs only. The connection stays open because it belongs to the server
        // object, which may be in use for other work.
        m_closed = true;
        return S_OK;
    }

private:
    IUnknown *m_server; // one reference: it owns the channel
    ClientChannel &m_channel;
    QString m_vault;
    // The caller has to keep the callback alive as long as Fix may still be called, since no
    // reference is taken here. Null is allowed and lets the job run without progress.
    IFileVaultClientCallback *m_callback; // not counted
    std::int32_t m_counts[4] = {0, 0, 0, 0};
    bool m_closed = false;
};

// Holds one channel, and nearly every method is one request on it. Output pointers are tested
// before anything is sent, so a call with a missing pointer changes nothing on the server. Before
// OpenServer has succeeded, requests end with the channel's E_VONK_NOT_INITIALIZED. A login
// belongs to the connection, so opening another server drops it.
class FVServerObject : public ComObject<IFVServer, IFVServer2, IFVServer5, IFVLogReader, IFVCheckRepair>
{
public:
    HRESULT OpenServer(const BStr &server, std::int32_t port) override
    {
        QString error;
        const HRESULT hr = m_channel.open(server, port, &error);
        return FAILED(hr) ? hs::com::setError(hr, error, kSource, IFVServer::iid) : hr;
    }
    HRESULT GetLoginState(std::int32_t clientType, std::int32_t *state) override
    {
        if (!state)
            return pointerError(IFVServer::iid);
        return request(m_channel, kOpGetLoginState, QString(), Args().i32(clientType), IFVServer::iid,
                       [&](DataBlob &r) { r >> *state; });
    }
    HRESULT Login(const BStr &user, const BStr &password, const BStr &domain) override
    {
        // The issuer is stored from the reader, hence only after the server has accepted the
        // login. The empty vault makes it serve every vault of this server, unlike the login
        // object's issuers, which are stored for one vault.
        return request(m_channel, kOpLogin, QString(), Args().text(user).text(password).text(domain), IFVServer::iid,
                       [&](DataBlob &) { keepIssuer(m_channel, m_channel.server(), m_channel.port(), QString()); });
    }
    HRESULT GetCurrentUser(BStr *user) override
    {
        if (!user)
            return pointerError(IFVServer::iid);
        return request(m_channel, kOpGetCurrentUser, QString(), Args(), IFVServer::iid,
                       [&](DataBlob &r) { *user = BStr(r.moReadBStr()); });
    }
    HRESULT GetLoginTexts(BStr *sqlLogin, BStr *sqlPassword, BStr *adminPassword) override
    {
        if (!sqlLogin || !sqlPassword || !adminPassword)
            return pointerError(IFVServer::iid);
        return request(m_channel, kOpGetLoginTexts, QString(), Args(), IFVServer::iid, [&](DataBlob &r) {
            *sqlLogin = BStr(r.moReadBStr());
            *sqlPassword = BStr(r.moReadBStr());
            *adminPassword = BStr(r.moReadBStr());
        });
    }
    HRESULT GetSubKeys(const BStr &key, BStr *names) override { return textOp(kOpGetSubKeys, key, names); }
    HRESULT GetVaultList(const BStr &key, std::int32_t kind, BStr *names) override
    {
        // Checked here because the kind itself is not sent: it only picks the operation, 1 for
        // kOpGetVaultList and 2 for kOpGetOldVaultList.
        if (kind != 1 && kind != 2)
            return hs::com::setError(E_INVALIDARG, QStringLiteral("Unknown kind of vault list."), kSource,
                                     IFVServer::iid);
        return textOp(kind == 1 ? kOpGetVaultList : kOpGetOldVaultList, key, names);
    }
    HRESULT VaultExists(const BStr &vault) override
    {
        return request(m_channel, kOpVaultExists, vault, Args().text(vault), IFVServer::iid);
    }
    HRESULT GetValues(const BStr &vault, const BStr &names, BStr *values) override
    {
        if (!values)
            return pointerError(IFVServer::iid);
        return request(m_channel, kOpGetValues, vault, Args().text(vault).text(names), IFVServer::iid,
                       [&](DataBlob &r) { *values = BStr(r.moReadBStr()); });
    }
    HRESULT SetValues(const BStr &vault, const BStr &names, const BStr &values) override
    {
        // Lists of different lengths would pair values with the wrong names.
        if (splitLf(names).size() != splitLf(values).size())
            return hs::com::setError(E_INVALIDARG, QStringLiteral("The counts of names and values differ."), kSource,
                                     IFVServer::iid);
        return request(m_channel, kOpSetValues, vault, Args().text(vault).text(names).text(values), IFVServer::iid);
    }
    HRESULT SetUseDefaultUsers(const BStr &vault, bool useDefault) override
    {
        // Name and value each end in a line feed, the list form of the channel, so both split into
        // one item and pass the count check in SetValues.
        return SetValues(vault, QStringLiteral("UseDefaultUsers\n"),
                         useDefault ? QStringLiteral("1\n") : QStringLiteral("0\n"));
    }
    HRESULT AddVault(const BStr &key, const BStr &names, const BStr &values) override
    {
        if (splitLf(names).size() != splitLf(values).size())
            return hs::com::setError(E_INVALIDARG, QStringLiteral("The counts of names and values differ."), kSource,
                                     IFVServer::iid);
        return request(m_channel, kOpAddVault, QString(), Args().text(key).text(names).text(values), IFVServer::iid);
    }
    HRESULT RemoveVault(const BStr &vault, std::int32_t flag) override
    {
        return request(m_channel, kOpRemoveVault, vault, Args().text(vault).i32(flag), IFVServer::iid);
    }
    HRESULT DeleteVault(const BStr &vault) override
    {
        return request(m_channel, kOpDeleteVault, vault, Args().text(vault), IFVServer::iid);
    }
    HRESULT SetVaultSqlLogin(const BStr &vault, const BStr &sqlLogin, const BStr &sqlPassword) override
    {
        return request(m_channel, kOpSetSqlLogin, vault, Args().text(vault).text(sqlLogin).text(sqlPassword),
                       IFVServer::iid);
    }
    HRESULT PrepareUserReplication(const BStr &vault) override
    {
        return request(m_channel, kOpPrepareReplication, vault, Args().text(vault), IFVServer::iid);
    }
    HRESULT GetVaultLoginData(const BStr &vault, BStr *text1, BStr *text2, BStr *sqlLogin, BStr *sqlPassword) override
    {
        if (!text1 || !text2 || !sqlLogin || !sqlPassword)
            return pointerError(IFVServer::iid);
        return request(m_channel, kOpGetVaultLoginData, vault, Args().text(vault), IFVServer::iid, [&](DataBlob &r) {
            *text1 = BStr(r.moReadBStr());
            *text2 = BStr(r.moReadBStr());
            *sqlLogin = BStr(r.moReadBStr());
            *sqlPassword = BStr(r.moReadBStr());
        });
    }
    HRESULT GetServerName(BStr *name) override
    {
        if (!name)
            return pointerError(IFVServer::iid);
        return request(m_channel, kOpGetServerName, QString(), Args(), IFVServer::iid,
                       [&](DataBlob &r) { *name = BStr(r.moReadBStr()); });
    }
    HRESULT GetArchiveFolders(const BStr &vault, BStr *folders) override
    {
        return textOp(kOpGetArchiveFolders, vault, folders);
    }
    // Tells whether this side still holds a socket and sends nothing. A connection the server has
    // closed can go on giving S_OK until a request or the keep-alive notices it. The answer may
    // also take a while, because isOpen waits for a request running on another thread.
    HRESULT CheckConnection() override { return m_channel.isOpen() ? S_OK : S_FALSE; }
    HRESULT IsConnected() override { return m_channel.isOpen() ? S_OK : S_FALSE; }

    HRESULT GetWorkIds(std::int32_t kind, IntSafeArray *ids) override
    {
        if (!ids)
            return pointerError(IFVServer::iid);
        return request(m_channel, kOpGetWorkIds, QString(), Args().i32(kind), IFVServer::iid, [&](DataBlob &r) {
            std::uint32_t n = 0;
            r >> n;
            // Each id takes four bytes, so a count the rest of the reply cannot hold is refused
            // before the vector is allocated. With 10 bytes left, 10 / 4 allows two ids and a
            // count of 3 throws, which request() turns into E_UNEXPECTED.
            if (n > r.remaining() / 4)
                throw std::runtime_error("End of blob");
            std::vector<std::int32_t> v(n);
            for (auto &id : v)
                r >> id;
            *ids = IntSafeArray(std::move(v));
        });
    }
    HRESULT StartArchiveUpgrade(const BStr &vaultGuid, std::int32_t *workId) override
    {
        if (!workId)
            return pointerError(IFVServer::iid);
        return request(m_channel, kOpStartUpgrade, QString(), Args().text(vaultGuid), IFVServer::iid,
                       [&](DataBlob &r) { r >> *workId; });
    }
    HRESULT GetWorkItemStatus(std::int32_t workId, ByteSafeArray *status) override
    {
        return bytesOp(kOpGetWorkStatus, workId, status);
    }
    HRESULT GetWorkItemData(std::int32_t workId, ByteSafeArray *data) override
    {
        return bytesOp(kOpGetWorkRequest, workId, data);
    }
    HRESULT SendWorkItemData(std::int32_t workId, const ByteSafeArray &answer) override
    {
        return request(m_channel, kOpSendWorkAnswer, QString(), Args().i32(workId).bytes(answer.toByteArray()),
                       IFVServer::iid);
    }
    HRESULT CancelWorkItem(std::int32_t workId) override
    {
        return request(m_channel, kOpCancelWork, QString(), Args().i32(workId), IFVServer::iid);
    }
    HRESULT CallDbServer(const GUID *vaultGuid, const ByteSafeArray &req, ByteSafeArray *reply) override
    {
        if (!vaultGuid || !reply)
            return pointerError(IFVServer::iid);
        // The command's own result and payload come back as the reply bytes.
        return request(m_channel, kOpCallDbServer, QString(),
                       Args().text(vaultGuid->toString()).bytes(req.toByteArray()), IFVServer::iid, [&](DataBlob &r) {
                           // The reply bytes are the database command's own answer and are handed
                           // on unread. Success here therefore means that the command was carried
                           // to the server and back, not that the command itself succeeded.
                           std::uint32_t n = 0;
                           r >> n;
                           *reply = ByteSafeArray::fromByteArray(r.moReadBytes(n));
                       });
    }
    HRESULT StartVaultAnalysis(const BStr &vault, IFileVaultClientCallback *callback, IFVAnalysis **analysis) override;

    // --- log reader: the records are fetched once and kept ---
    HRESULT GetRecordCount(std::int32_t *count) override
    {
        if (!count)
            return pointerError(IFVLogReader::iid);
        // Counting starts a reading pass: the records are fetched again, so
        // a reader that is asked again sees what the server logged since.
        m_logRead = false;
        // If this fails, m_logRead stays false and the next GetRecord asks the server again, even
        // though the records of an earlier pass are still in m_log.
        const HRESULT hr = fetchLog();
        if (SUCCEEDED(hr))
            *count = std::int32_t(m_log.size());
        return hr;
    }
    HRESULT GetRecord(std::int32_t index, HRESULT *status, std::uint32_t *flags, double *time, BStr *message,
                      BStr *module, BStr *details) override
    {
        if (!status || !flags || !time || !message || !module || !details)
            return pointerError(IFVLogReader::iid);
        // Fetches only when no pass has been read yet, so the indexes keep their meaning between
        // two calls of GetRecordCount.
        const HRESULT hr = fetchLog();
        if (FAILED(hr))
            return hr;
        // Indexes run from 0 to the count less one. The sign is tested first, as a negative index
        // converted to size_t would become a huge number.
        if (index < 0 || std::size_t(index) >= m_log.size())
            return hs::com::setError(E_INVALIDARG, QStringLiteral("No log record %1.").arg(index), kSource,
                                     IFVLogReader::iid);
        const LogRecord &r = m_log[std::size_t(index)];
        *status = r.status;
        *flags = r.flags;
        *time = r.time;
        *message = BStr(r.message);
        *module = BStr(r.module);
        *details = BStr(r.details);
        return S_OK;
    }

    // --- check and repair: the server runs the job and reports its lines ---
    HRESULT CheckRepair(const BStr &vault, std::int32_t mode, std::int16_t skip, IFVCheckRepairCallback *cb) override
    {
        // The server streams its report while the job runs; each report is
        // handed to the caller's callback, whose answer goes back (a stop
        // ends the job at this report).
        auto onCallback = [cb](DataBlob &m) -> HRESULT {
            if (!cb)
                return S_OK;
            std::uint32_t entry = 0;
            m >> entry;
            std::int32_t number = 0;
            // A text entry has no number in front of its text, while progress and start entries
            // do. Reading a number here for a text entry would eat the beginning of the text and
            // put the rest out of step.
            if (entry != kCallbackText)
                m >> number;
            const BStr text(m.moReadBStr());
            switch (entry) {
            case kCallbackText:
                return cb->OnText(text);
            case kCallbackProgress:
                return cb->OnProgress(number, text);
            case kCallbackStart:
                return cb->OnStart(number, text);
            // An entry this client does not know is answered with S_OK, so the job goes on. It
            // must still have the number and text form, as both are read before the switch.
            default:
                return S_OK;
            }
        };
        return request(
            m_channel, kOpCheckRepair, vault, Args().text(vault).i32(mode).i32(skip), IFVCheckRepair::iid,
            [](DataBlob &) {}, onCallback);
    }
    HRESULT NotifyReplicationSaved(const BStr &vault) override
    {
        return request(m_channel, kOpReplicationSaved, vault, Args().text(vault), IFVCheckRepair::iid);
    }

    // --- link test: the server tries to reach another server of the vault ---
    HRESULT TestLink(std::int32_t sourceServerId, const BStr &vault, std::int32_t *resultCode,
                     BStr *resultText) override
    {
        if (!resultCode || !resultText)
            return pointerError(IFVServer2::iid);
        return request(m_channel, kOpTestLink, vault, Args().i32(sourceServerId).text(vault), IFVServer2::iid,
                       [&](DataBlob &r) {
                           r >> *resultCode;
                           *resultText = BStr(r.moReadBStr());
                       });
    }

    // --- directory synchronisation run of a vault ---
    HRESULT StartAdSync(std::int32_t userId, std::int32_t syncId, const BStr &vault, std::int32_t *result) override
    {
        if (!result)
            return pointerError(IFVServer5::iid);
        return request(m_channel, kOpStartAdSync, vault, Args().i32(userId).i32(syncId).text(vault), IFVServer5::iid,
                       [&](DataBlob &r) { r >> *result; });
    }

private:
    struct LogRecord
    {
        HRESULT status;
        std::uint32_t flags;
        double time;
        QString message, module, details;
    };

    // One text goes out and one comes back. The header names no vault here, so a vault such as the
    // one of GetArchiveFolders travels in the argument alone.
    HRESULT textOp(std::int32_t op, const BStr &arg, BStr *out)
    {
        if (!out)
            return pointerError(IFVServer::iid);
        return request(m_channel, op, QString(), Args().text(arg), IFVServer::iid,
                       [&](DataBlob &r) { *out = BStr(r.moReadBStr()); });
    }
    HRESULT bytesOp(std::int32_t op, std::int32_t id, ByteSafeArray *out)
    {
        if (!out)
            return pointerError(IFVServer::iid);
        return request(m_channel, op, QString(), Args().i32(id), IFVServer::iid, [&](DataBlob &r) {
            std::uint32_t n = 0;
            r >> n;
            *out = ByteSafeArray::fromByteArray(r.moReadBytes(n));
        });
    }
    HRESULT fetchLog()
    {
        if (m_logRead)
            return S_OK;
        // Filled apart from m_log and moved there only when the whole reply has been read, so an
        // incomplete answer cannot leave half a log behind.
        std::vector<LogRecord> records;
        const HRESULT hr = request(m_channel, kOpGetLog, QString(), Args(), IFVLogReader::iid, [&](DataBlob &r) {
            std::uint32_t n = 0;
            r >> n;
            // A record has at least 16 bytes of fixed fields: status 4, flags 4 and time 8, with
            // the three texts on top. With 40 bytes left, 40 / 16 allows two records at most, so
            // an impossible count is refused before the loop starts.
            if (n > r.remaining() / 16)
                throw std::runtime_error("End of blob");
            for (std::uint32_t i = 0; i < n; ++i) {
                LogRecord rec {};
                std::int32_t status = 0;
                r >> status >> rec.flags >> rec.time;
                rec.status = HRESULT(status);
                rec.message = r.moReadBStr();
                rec.module = r.moReadBStr();
                rec.details = r.moReadBStr();
                records.push_back(rec);
            }
        });
        if (SUCCEEDED(hr)) {
            m_log = std::move(records);
            m_logRead = true;
        }
        return hr;
    }

    ClientChannel m_channel;
    std::vector<LogRecord> m_log;
    bool m_logRead = false;
};

// ---------------------------------------------------------------------------

// Hands the batches of a directory query to the caller's callback, one item
// at a time; a callback answer other than S_OK ends the query.
std::function<HRESULT(DataBlob &)> directoryItems(IGetUsersExCallback *users, IGetGroupsExCallback *groups)
{
    // The returned function keeps plain pointers, so the callback has to live until the request
    // returns. Callers pass one pointer and null for the other kind.
    return [users, groups](DataBlob &m) -> HRESULT {
        std::uint32_t entry = 0;
        std::int32_t count = 0;
        m >> entry >> count;
        // Each item is read in full before its callback pointer is looked at. Without a callback
        // the position still moves on to the next item, and the query runs to its end with the
        // items dropped.
        for (std::int32_t i = 0; i < count; ++i) {
            HRESULT hr = S_OK;
            if (entry == kCallbackDirGroups) {
                const BStr name(m.moReadBStr());
                hr = groups ? groups->OnGroup(name) : S_OK;
            } else if (entry == kCallbackDirUsers) {
                const BStr login(m.moReadBStr());
                const BStr name(m.moReadBStr());
                const BStr mail(m.moReadBStr());
                hr = users ? users->OnUser(login, name, mail) : S_OK;
            } else if (entry == kCallbackDirRecords) {
                AdUserRecord record;
                for (BStr &t : record.texts)
                    t = BStr(m.moReadBStr());
                hr = users ? users->OnUserRecord(&record, 0, 0) : S_OK;
            } else {
                return E_UNEXPECTED;
            }
            // Every answer but S_OK stops the query, S_FALSE and failures included, and the server
            // is told the same cancel code for all of them. The remaining items of this batch are
            // not delivered.
            if (hr != S_OK)
                return E_VONK_CANCELLED_BY_USER;
        }
        return S_OK;
    };
}

// Keeps one channel of its own, apart from the server object's. LoginByName, LoginWindows,
// CreateLogin and OpenVault name a server and connect by themselves; the other methods use the
// connection one of those has made and fail with E_VONK_NOT_INITIALIZED without it.
class FVLoginObject : public ComObject<IFVLogin, IFVLoginVault, IFVLoginType, IFVLoginLookup, IFVLoginAd, IFVLoginTasks,
                                       IFVDirectory, IFVDirectorySchema>
{
public:
    HRESULT GetAdGroupMembers(const BStr &vault, const BStr &dbLogin, const BStr &dbPassword, const BStr &group,
                              const BStr &attributes, IGetUsersExCallback *callback) override
    {
        return request(
            m_channel, kOpGetAdGroupMembers, vault,
            Args().text(vault).text(dbLogin).text(dbPassword).text(group).text(attributes), IFVLoginAd::iid,
            [](DataBlob &) {}, directoryItems(callback, nullptr));
    }
    HRESULT GetAllAdUsers(const BStr &vault, std::int32_t mode, const BStr &attributes, IGetUsersExCallback *callback,
                          const BStr &dbLogin, const BStr &dbPassword) override
    {
        return request(
            m_channel, kOpGetAllAdUsers, vault,
            Args().text(vault).i32(mode).text(attributes).text(dbLogin).text(dbPassword), IFVLoginAd::iid,
            [](DataBlob &) {}, directoryItems(callback, nullptr));
    }
    HRESULT GetAdUser(const BStr &vault, const BStr &dbLogin, const BStr &dbPassword, const BStr &login,
                      const BStr &attributes, IGetUsersExCallback *callback) override
    {
        return request(
            m_channel, kOpGetAdUser, vault,
            Args().text(vault).text(dbLogin).text(dbPassword).text(login).text(attributes), IFVLoginAd::iid,
            [](DataBlob &) {}, directoryItems(callback, nullptr));
    }
    HRESULT SetRequest(bool flag, const GUID *requestId) override
    {
        // The id travels as the GUID's 16 bytes as they lie in memory, or as an empty array when
        // the pointer is null. CancelRequest uses the same form, so both name a request by
        // identical bytes.
        const QByteArray id =
            requestId ? QByteArray(reinterpret_cast<const char *>(requestId), sizeof(GUID)) : QByteArray();
        return request(m_channel, kOpSetRequest, QString(), Args().i32(flag ? -1 : 0).bytes(id), IFVLoginAd::iid);
    }
    HRESULT CancelRequest(const BStr &vault, const GUID *requestId) override
    {
        // The id must be one that another login object has set. A running directory query holds
        // its channel's lock until its reply, so a cancel sent through the same object would wait
        // for the very query it is meant to end.
        if (!requestId)
            return pointerError(IFVLoginAd::iid);
        return request(m_channel, kOpCancelRequest, vault,
                       Args().text(vault).bytes(QByteArray(reinterpret_cast<const char *>(requestId), sizeof(GUID))),
                       IFVLoginAd::iid);
    }
    HRESULT FindAdUsers(const BStr &vault, const BStr &dbLogin, const BStr &dbPassword,
                        IGetUsersExCallback *callback) override
    {
        return request(
            m_channel, kOpFindAdUsers, vault, Args().text(vault).text(dbLogin).text(dbPassword), IFVDirectory::iid,
            [](DataBlob &) {}, directoryItems(callback, nullptr));
    }
    HRESULT FindAdGroups(const BStr &vault, const BStr &filter, const BStr &dbLogin, const BStr &dbPassword,
                         IGetGroupsExCallback *callback) override
    {
        return request(
            m_channel, kOpFindAdGroups, vault, Args().text(vault).text(filter).text(dbLogin).text(dbPassword),
            IFVDirectory::iid, [](DataBlob &) {}, directoryItems(nullptr, callback));
    }
    HRESULT RunTaskInstance(const BStr &vault, std::int64_t instanceId) override
    {
        // The 64-bit id is sent as two 32-bit halves, the low one first. Id 4294967301
        // (0x100000005) goes out as 5 and 1. A low half with its top bit set appears as a negative
        // number, so the receiver has to join the halves as unsigned bits.
        return request(
            m_channel, kOpRunTask, vault,
            Args().text(vault).i32(std::int32_t(instanceId & 0xFFFFFFFF)).i32(std::int32_t(instanceId >> 32)),
            IFVLoginTasks::iid);
    }
    HRESULT LoginByName(const BStr &server, std::uint16_t port, const BStr &vault, const BStr &user,
                        const BStr &password, BStr *sqlLogin, BStr *sqlPassword) override
    {
        if (!sqlLogin || !sqlPassword)
            return pointerError(IFVLogin::iid);
        // Comes after the pointer test, so a faulty call does not replace a connection that is in
        // use. The login that follows then belongs to the connection made or kept here.
        const HRESULT c = connect(server, port, IFVLogin::iid);
        if (FAILED(c))
            return c;
        return request(m_channel, kOpLoginByName, vault,
                       Args().text(server).i32(port).text(vault).text(user).text(password), IFVLogin::iid,
                       [&](DataBlob &r) {
                           *sqlLogin = BStr(r.moReadBStr());
                           *sqlPassword = BStr(r.moReadBStr());
                           // Placed after both texts, so an issuer is stored only when the reply
                           // was complete.
                           keepIssuer(m_channel, server, port, vault);
                       });
    }
    HRESULT LoginWindows(const BStr &vault, const BStr &server, std::uint16_t port, BStr *sqlLogin, BStr *sqlPassword,
                         BStr *account) override
    {
        if (!sqlLogin || !sqlPassword || !account)
            return pointerError(IFVLogin::iid);
        const HRESULT c = connect(server, port, IFVLogin::iid);
        if (FAILED(c))
            return c;
        return request(m_channel, kOpLoginWindows, vault, Args().text(vault), IFVLogin::iid, [&](DataBlob &r) {
            *sqlLogin = BStr(r.moReadBStr());
            *sqlPassword = BStr(r.moReadBStr());
            *account = BStr(r.moReadBStr());
            keepIssuer(m_channel, server, port, vault);
        });
    }
    HRESULT GetArchiveFormat(std::int32_t *format) override
    {
        if (!format)
            return pointerError(IFVLogin::iid);
        return request(m_channel, kOpGetArchiveFormat, QString(), Args(), IFVLogin::iid,
                       [&](DataBlob &r) { r >> *format; });
    }
    HRESULT GetVaultLoginFlags(const BStr &vault, std::int32_t *flags) override
    {
        return intOp(kOpGetVaultLoginFlags, vault, flags);
    }
    HRESULT GetVaultOptions(const BStr &vault, std::int32_t *options) override
    {
        return intOp(kOpGetVaultOptions, vault, options);
    }
    HRESULT GetLogins(const BStr &vault, const BStr &dbLogin, const BStr &dbPassword, BStr *logins) override
    {
        if (!logins)
            return pointerError(IFVLogin::iid);
        return request(m_channel, kOpGetLogins, vault, Args().text(vault).text(dbLogin).text(dbPassword), IFVLogin::iid,
                       [&](DataBlob &r) { *logins = BStr(r.moReadBStr()); });
    }
    HRESULT CreateLogin(const BStr &login, const BStr &password, const BStr &vault, const BStr &dbLogin,
                        const BStr &dbPassword, const BStr &server, std::uint16_t port) override
    {
        const HRESULT c = connect(server, port, IFVLogin::iid);
        if (FAILED(c))
            return c;
        return request(m_channel, kOpCreateLogin, vault,
                       Args().text(login).text(password).text(vault).text(dbLogin).text(dbPassword), IFVLogin::iid);
    }
    HRESULT CheckLogin(const BStr &vault, const BStr &login, const BStr &dbLogin, const BStr &dbPassword) override
    {
        return request(m_channel, kOpCheckLogin, vault, Args().text(vault).text(login).text(dbLogin).text(dbPassword),
                       IFVLogin::iid);
    }
    HRESULT ResolveLogins(const BStr &vault, const BStr &names, const BStr &dbLogin, const BStr &dbPassword,
                          BStr *resolved) override
    {
        if (!resolved)
            return pointerError(IFVLogin::iid);
        return request(m_channel, kOpResolveLogins, vault,
                       Args().text(vault).text(names).text(dbLogin).text(dbPassword), IFVLogin::iid,
                       [&](DataBlob &r) { *resolved = BStr(r.moReadBStr()); });
    }
    HRESULT ChangePassword(const BStr &user, const BStr &newPassword, const BStr &vault, const BStr &sqlLogin,
                           const BStr &sqlPassword, const BStr &server, std::uint16_t port) override
    {
        // Setting a password is the same operation on the server as creating a login, with the
        // arguments in the order CreateLogin expects.
        return CreateLogin(user, newPassword, vault, sqlLogin, sqlPassword, server, port);
    }
    HRESULT OpenVault(const BStr &vault, const BStr &server, std::uint16_t port) override
    {
        const HRESULT c = connect(server, port, IFVLoginVault::iid);
        if (FAILED(c))
            return c;
        return request(m_channel, kOpOpenVault, vault, Args().text(vault), IFVLoginVault::iid);
    }
    HRESULT GetLoginType(const BStr &vault, const BStr &login, std::int32_t *kind) override
    {
        if (!kind)
            return pointerError(IFVLoginType::iid);
        // kind works in both directions: the caller's value is sent with the request and then
        // overwritten by the answer, so it must be set before the call.
        return request(m_channel, kOpGetLoginType, vault, Args().text(vault).text(login).i32(*kind), IFVLoginType::iid,
                       [&](DataBlob &r) { r >> *kind; });
    }
    HRESULT LookupLogin(const BStr &vault, const BStr &dbLogin, const BStr &dbPassword, const BStr &login,
                        BStr *account) override
    {
        if (!account)
            return pointerError(IFVLoginLookup::iid);
        return request(m_channel, kOpLookupLogin, vault, Args().text(vault).text(dbLogin).text(dbPassword).text(login),
                       IFVLoginLookup::iid, [&](DataBlob &r) { *account = BStr(r.moReadBStr()); });
    }
    HRESULT GetAdPictures(const BStr &vault, const BStr &dbLogin, const BStr &dbPassword, const BStr &user,
                          const BStr &principalNames, BStr *pictures) override
    {
        if (!pictures)
            return pointerError(IFVLoginAd::iid);
        return request(m_channel, kOpGetAdPictures, vault,
                       Args().text(vault).text(dbLogin).text(dbPassword).text(user).text(principalNames),
                       IFVLoginAd::iid, [&](DataBlob &r) { *pictures = BStr(r.moReadBStr()); });
    }
    HRESULT GetAdTextAttributes(const BStr &vault, const BStr &dbLogin, const BStr &dbPassword, BStr *names) override
    {
        if (!names)
            return pointerError(IFVDirectorySchema::iid);
        return request(m_channel, kOpGetAdTextAttributes, vault, Args().text(vault).text(dbLogin).text(dbPassword),
                       IFVDirectorySchema::iid, [&](DataBlob &r) { *names = BStr(r.moReadBStr()); });
    }

private:
    // Connects on first use, and again when the caller names another server.
    HRESULT connect(const BStr &server, std::uint16_t port, const IID &iid)
    {
        // Compares the name as the caller wrote it, apart from case. Two spellings of one machine,
        // such as localhost and its host name, count as different servers: the connection is
        // opened anew and the login held on the old one is gone.
        if (m_channel.isOpen() && m_channel.server().compare(server, Qt::CaseInsensitive) == 0
            && m_channel.port() == port)
            return S_OK;
        QString error;
        const HRESULT hr = m_channel.open(server, port, &error);
        return FAILED(hr) ? hs::com::setError(hr, error, kSource, iid) : hr;
    }
    HRESULT intOp(std::int32_t op, const BStr &vault, std::int32_t *out)
    {
        if (!out)
            return pointerError(IFVLogin::iid);
        return request(m_channel, op, vault, Args().text(vault), IFVLogin::iid, [&](DataBlob &r) { r >> *out; });
    }

    ClientChannel m_channel;
};

} // namespace

// ---------------------------------------------------------------------------

ClientOptions &ClientOptions::instance()
{
    // A function-local static is set up on first use, and C++ guarantees that this happens once
    // even when several threads arrive together.
    static ClientOptions options;
    return options;
}

std::uint64_t clientRequestCount() { return g_requests.load(); }

HRESULT FVServerObject::StartVaultAnalysis(const BStr &vault, IFileVaultClientCallback *callback,
                                           IFVAnalysis **analysis)
{
    if (!analysis)
        return pointerError(kIidFVAnalysisErrors);
    *analysis = nullptr;
    // The object has several interface bases, each leading to IUnknown, so the cast picks one of
    // them to make the conversion unambiguous.
    auto *object = new FVAnalysisObject(static_cast<IFVServer *>(this), m_channel, vault, callback);
    object->AddRef(); // the caller's reference
    const HRESULT hr = object->run(false);
    if (FAILED(hr)) {
        // Gives back the reference taken above, as the caller receives no object; its pointer was
        // set to null before the run and stays so.
        object->Release();
        return hr;
    }
    *analysis = object;
    return hr;
}

void registerClientClasses()
{
    hs::com::registerClass(kClsidFVServer, hs::com::factoryOf<FVServerObject>());
    hs::com::registerClass(kClsidFVLogin, hs::com::factoryOf<FVLoginObject>());
}

// What a ticket issuer holds of its channel: the channel while it lives.
struct ClientChannel::Link
{
    // Held by an issuer for its whole ticket request, so the channel's destructor waits at this
    // mutex until that request is over.
    std::mutex mutex;
    // Set to null by the destructor. Issuers share ownership of the Link, not of the channel, so
    // they may outlive the channel and find out here that it has gone.
    ClientChannel *channel = nullptr;
};

ClientChannel::ClientChannel() : m_link(std::make_shared<Link>()) { m_link->channel = this; }

ClientChannel::~ClientChannel()
{
    {
        // Comes first in the teardown: after this no issuer can begin a request, and one that was
        // running has finished. The rest of the destructor then has no outside caller coming
        // through a ticket.
        std::lock_guard lock(m_link->mutex);
        m_link->channel = nullptr;
    }
    {
        // The flag is set under the mutex the loop holds while testing it, so the wake-up cannot
        // fall between that test and the wait. The lock must be released before the join, as the
        // thread needs it to leave its wait.
        std::lock_guard lock(m_mutex);
        m_stopKeepAlive = true;
    }
    m_keepAliveCv.notify_all();
    if (m_keepAlive.joinable())
        m_keepAlive.join();
    // Runs after the join, so the thread has stopped using the socket. It still tells the server
    // that the session ends.
    close();
}

void ClientChannel::keepSession()
{
    // The caller holds m_mutex; a thread started here waits for it before its first look. The
    // thread is started once and stays until the destructor, so a later login only sets the flag
    // again and the loop takes it up on its next round.
    m_session = true;
    if (!m_keepAlive.joinable())
        m_keepAlive = std::thread([this] { keepAliveLoop(); });
}

void ClientChannel::keepAliveLoop()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopKeepAlive) {
        // Read anew in each round, so a changed option takes effect at the next wake-up. At least
        // one second is used, since 0 or a negative value would make a request due at once, over
        // and over.
        const auto interval = std::chrono::seconds(std::max(1, ClientOptions::instance().keepAliveSecs.load()));
        const auto due = m_lastRequest + interval;
        // The due time counts from the last request of whatever kind. With an interval of 60
        // seconds and requests at 0 and 40, the thread wakes at 60, finds the due time moved to
        // 100 and waits again. The test also covers wake-ups without a cause.
        if (!m_session || std::chrono::steady_clock::now() < due) {
            m_keepAliveCv.wait_until(lock, m_session ? due : std::chrono::steady_clock::now() + interval);
            continue;
        }
        // Only a connection that is still open is kept: one the server has
        // closed is opened again by the next request of the program itself.
        bool open = m_socket && m_socket->hasHandle();
        try {
            open = open && m_socket->mhIsDataAvailable(0) != E_FVC_SOCKET_CLOSED;
        } catch (const CWinSocketException &) {
            open = false;
        }
        if (!open) {
            // Ends the pinging until the next login or local opening sets the flag again. The
            // thread itself stays and sleeps one interval at a time.
            m_session = false;
            continue;
        }
        DataBlob args, results;
        args << std::int32_t(0);
        // Called with m_mutex held, so it cannot mix with a request of the program. The answer is
        // ignored: a transport failure makes exchange() drop the socket, which the next round
        // sees. exchange() also renews m_lastRequest, so even a refused request is not repeated
        // before the next interval.
        exchange(kOpGetLoginState, QString(), args, results, nullptr, {}, false);
    }
}

std::uint64_t ClientChannel::generation() const
{
    // The number goes up whenever a socket is given up, in close() or after a transport failure.
    // Two equal readings, the first taken while connected, thus mean the same connection.
    std::lock_guard lock(m_mutex);
    return m_generation;
}

ASTickets::Issuer ClientChannel::ticketIssuer()
{
    // Captures the shared Link and the generation as it is now, not the channel itself. Take the
    // issuer after the login; one taken earlier stops working if that login had to reopen the
    // connection.
    return [link = m_link, session = generation()](const QString &vault, ASTickets::Ticket &ticket) -> HRESULT {
        // Locks in the order link, then m_mutex, which generation() and call() take inside. Code
        // that took the link's mutex while holding m_mutex could deadlock with this.
        std::lock_guard lock(link->mutex);
        ClientChannel *channel = link->channel;
        if (!channel || channel->generation() != session)
            return ASTickets::kSessionEnded;
        DataBlob results;
        QString error;
        // The argument message is empty, since the vault stands in the request header. This waits
        // for a request already running on the channel.
        const HRESULT hr = channel->call(kOpGetTransferTicket, vault, DataBlob(), results, &error);
        // A connection the server had closed (it was restarted, say) is
        // opened again by the call, without the session: the server's
        // refusal then means that the session ended.
        if (channel->generation() != session)
            return ASTickets::kSessionEnded;
        if (FAILED(hr))
            return hr;
        try {
            ticket.id = results.moReadBStr();
            // The key comes as hexadecimal text and is kept as raw bytes, two digits to a byte:
            // the text 0aff becomes the two bytes 0x0a and 0xff.
            ticket.key = QByteArray::fromHex(results.moReadBStr().toLatin1());
        } catch (const std::runtime_error &) {
            return E_UNEXPECTED;
        }
        // A ticket without an id or a key could not be used, so it counts as a failure even though
        // the server reported success.
        return ticket.id.isEmpty() || ticket.key.isEmpty() ? E_UNEXPECTED : S_OK;
    };
}

ASTickets::Alive ClientChannel::ticketIssuerAlive()
{
    // The same test the issuer makes, without asking the server. It sees a broken connection only
    // after some request has noticed the break.
    return [link = m_link, session = generation()] {
        std::lock_guard lock(link->mutex);
        return link->channel && link->channel->generation() == session;
    };
}

bool ClientChannel::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_socket && m_socket->hasHandle();
}

void ClientChannel::close()
{
    std::lock_guard lock(m_mutex);
    // A connection closed on purpose is not a lost one. With this flag cleared, call() does not
    // bring it back and reports that there is no connection.
    m_lost = false;
    m_session = false;
    if (!m_socket)
        return;
    // Skipped when there is no socket, because the failure that removed it has already raised the
    // number.
    ++m_generation;
    // Telling the server is a courtesy with a limit of 5 seconds. If it fails, the connection is
    // given up all the same, so the error is dropped.
    try {
        CHeader h;
        h.mvSetVaultRequest(kOpClose, QString());
        h.mvSendHeaderEncrypted(m_secure ? static_cast<CWinSocket &>(*m_secure) : *m_socket, 5);
    } catch (const CWinSocketException &) {}
    // The encrypting socket was built on the plain one and uses it, so it has to go first.
    m_secure.reset();
    m_socket->mvCloseQuietly();
    m_socket.reset();
}

namespace {

// A server that refuses a connection sends its status word and closes; when
// our opening request then fails to go out, the word may still wait in the
// receive queue. Answers that refusal (0 when there is none).
HRESULT pendingRefusal(const CWinSocket &socket)
{
    if (!socket.hasHandle())
        return 0;
    const int fd = int(socket.handle());
    // Waits up to half a second for the server's word, which may still be on its way. A hang-up
    // also ends the wait; the read below then gets fewer than four bytes and answers 0.
    pollfd p {fd, POLLIN, 0};
    if (::poll(&p, 1, 500) != 1)
        return 0;
    std::uint8_t word[4];
    if (::recv(fd, word, sizeof word, MSG_WAITALL) != 4)
        return 0;
    // Puts the word together with its lowest byte first, whatever the byte order of this machine:
    // the bytes 05 40 00 80 give 0x80004005.
    const std::uint32_t n = std::uint32_t(word[0]) | std::uint32_t(word[1]) << 8 | std::uint32_t(word[2]) << 16
        | std::uint32_t(word[3]) << 24;
    // The top bit marks a failing HRESULT, so a word without it is no refusal. The value with all
    // bits set has that bit too and is excluded by itself.
    return n != 0xFFFFFFFFu && (n & 0x80000000u) != 0 ? HRESULT(n) : 0;
}

} // namespace

HRESULT ClientChannel::open(const QString &server, int port, QString *error)
{
    // Takes m_mutex itself, so it has to run before the lock below. An earlier connection and its
    // session end here even if the rest of open() fails.
    close();
    std::lock_guard lock(m_mutex);
    if (port <= 0 || port > 65535) {
        if (error)
            *error = QStringLiteral("Invalid port %1.").arg(port);
        return E_INVALIDARG;
    }
    // Everything is built in local variables and moved into the members at the end, so a failed
    // attempt leaves the channel without a half-made connection.
    auto socket = std::make_unique<CWinSocket>();
    std::unique_ptr<CryptSocket> secure;
    bool local = false;
    try {
        if (ClientOptions::instance().useLocalSocket && isLocalName(server)) {
            const QString path = localSocketPath(std::uint16_t(port));
            if (QFileInfo::exists(path)) {
                // Nothing goes to a socket in a folder another account could
                // have made, nor to a server of another account: the client
                // takes the TCP port then, where the server's key is pinned.
                const int fd = connectTrustedLocal(path);
                if (fd >= 0) {
                    socket->setHandle(fd);
                    local = true;
                }
            }
        }
        CHeader open;
        open.mvSetVaultRequest(kOpOpen, QString());
        if (!local) {
            // The dot and an empty name stand for this machine on TCP as well, reached through the
            // loopback address.
            const QString host = server.isEmpty() || server == u"." ? QStringLiteral("127.0.0.1") : server;
            SocketAddressList list;
            if (giResolveHost(host, QString::number(port), list) != 0 || list.empty()) {
                if (error)
                    *error = QStringLiteral("Could not resolve %1.").arg(host);
                return E_FVC_SOCKET_CANT_GET_HOSTBYNAME;
            }
            // Only the first address the name resolves to is tried; the others in the list are not
            // used.
            socket->mvCreate(list.front(), true);
            socket->mvConnect(list.front(), false);
            // The opening header goes out in plain form, as the server expects it before the key
            // exchange. The encrypting socket comes into play after it.
            open.mvSendHeader(*socket, 0);
            secure = std::make_unique<CryptSocket>(*socket);
            // Has to be set before mvInitClient, which runs the key exchange with the server. The
            // identity is the host as the caller named it, with the port, not the address it
            // resolved to.
            secure->mvSetServerIdentity(host + u':' + QString::number(port));
            secure->mvInitClient();
        } else {
            open.mvSendHeader(*socket, 0);
        }
    } catch (const CWinSocketException &e) {
        HRESULT hr = e.mhGetCode();
        QString text = e.moGetUserText();
        if (hr != kServerBusy) {
            // The broken send or key exchange is often just the result of a refusal, so a busy
            // answer still waiting replaces the transport error. Other status words are ignored
            // and the first error stands.
            if (const HRESULT refusal = pendingRefusal(*socket); refusal == kServerBusy) {
                hr = refusal;
                text = QStringLiteral("The archive server accepts no more connections at the moment. Try again later.");
            }
        }
        if (error)
            *error = text;
        secure.reset();
        socket->mvCloseQuietly();
        return hr;
    }
    m_socket = std::move(socket);
    m_secure = std::move(secure);
    m_local = local;
    // Keeps the caller's spelling rather than the resolved host, so that a reopening in call()
    // makes the same choice between local socket and TCP.
    m_server = server;
    m_port = port;
    // Set before keepSession, as the keep-alive reckons its first due time from here.
    m_lastRequest = std::chrono::steady_clock::now();
    // On the local socket the server may have logged the session in by the
    // account that opened it.
    if (local)
        keepSession();
    return S_OK;
}

HRESULT ClientChannel::call(std::int32_t op, const QString &vault, const DataBlob &args, DataBlob &results,
                            QString *error, const std::function<HRESULT(DataBlob &message)> &onCallback)
{
    // The server closes a connection that stayed idle without a login (or
    // went away and came back); such a connection is opened again before
    // the request, as the session it had held nothing. So is one that an
    // earlier request lost (the server stopped): once the server runs
    // again, requests that need no session work again, and the others get
    // the server's own refusal instead of a dead connection's.
    QString server;
    int port = 0;
    {
        std::lock_guard lock(m_mutex);
        // m_lost separates a connection that broke from one that was closed on purpose or not
        // opened yet. Only the broken one is opened again; the other two end in
        // E_VONK_NOT_INITIALIZED below.
        bool closed = !m_socket && m_lost;
        try {
            closed =
                closed || (m_socket && m_socket->hasHandle() && m_socket->mhIsDataAvailable(0) == E_FVC_SOCKET_CLOSED);
        } catch (const CWinSocketException &) {
            closed = true; // reset by the peer
        }
        if (closed) {
            // The target is copied out because open() takes m_mutex itself, so the lock must be
            // free before it is called. port doubles as the sign that a reopening is needed: it
            // stays 0 while the connection is good.
            server = m_server;
            port = m_port;
        }
    }
    HRESULT reopened = S_OK;
    QString why;
    if (port > 0) {
        reopened = open(server, port, &why);
        if (FAILED(reopened)) {
            // Still unreachable: say why, and try again at the next request.
            std::lock_guard lock(m_mutex);
            // open() cleared the flag through its close(), so it is set again here. Without that,
            // later requests would report a missing connection and not try to reach the server.
            m_lost = true;
            if (error)
                *error = why;
            return reopened;
        }
    }
    // Held until the reply is in, callbacks included, so requests of several threads go out one
    // after another and each reads its own reply.
    std::lock_guard lock(m_mutex);
    if (!m_socket || !m_socket->hasHandle()) {
        if (error)
            *error = QStringLiteral("Not connected to an archive server.");
        return E_VONK_NOT_INITIALIZED;
    }
    // A request that fails in transport is not sent a second time, as the server may have carried
    // it out already. The next call opens the connection again.
    const HRESULT hr = exchange(op, vault, args, results, error, onCallback, true);
    // The login operations give the connection a session worth keeping. The results are still
    // unread at this point, so the keep-alive starts even if the reader later finds them too
    // short.
    if (SUCCEEDED(hr) && (op == kOpLogin || op == kOpLoginByName || op == kOpLoginWindows))
        keepSession();
    return hr;
}

HRESULT ClientChannel::exchange(std::int32_t op, const QString &vault, const DataBlob &args, DataBlob &results,
                                QString *error, const std::function<HRESULT(DataBlob &message)> &onCallback,
                                bool counted)
{
    // The caller holds m_mutex and has made sure that m_socket is set. On TCP the messages go
    // through the encrypting socket, on the local one through the plain socket.
    CWinSocket &s = m_secure ? static_cast<CWinSocket &>(*m_secure) : *m_socket;
    // The limit applies to each single send or receive, not to the request as a whole. A long job
    // with regular callbacks may therefore run far longer than this.
    const int secs = SocketTimeouts::instance().transferSecs;
    m_lastRequest = std::chrono::steady_clock::now();
    try {
        CHeader h;
        h.mvSetVaultRequest(op, vault);
        if (counted)
            ++g_requests;
        h.mvSendHeaderEncrypted(s, secs);
        sendMessage(s, args, secs);
        std::uint32_t tag = kCallbackTag;
        for (;;) {
            // Callback messages and the final reply arrive in the same blob, so a callback's
            // content is gone once the next message is received.
            receiveMessage(s, results, secs);
            results >> tag;
            if (tag != kCallbackTag)
                break;
            // Without a handler the server gets S_OK, as it waits for one answer to each callback.
            // A cancel answer does not leave the loop: the server still sends its reply, which has
            // to be read here and not by the next request.
            const HRESULT answer = onCallback ? onCallback(results) : S_OK;
            DataBlob reply;
            reply << std::int32_t(answer);
            sendMessage(s, reply, secs);
        }
        std::int32_t hr = 0;
        results >> hr;
        // The description is byte-counted, unlike the argument texts. After it the position stands
        // at the first result, which is where the caller's reader begins.
        QString text = results.moReadCString();
        if (tag != kReplyTag) {
            if (error)
                *error = QStringLiteral("Unexpected message from the archive server.");
            return E_UNEXPECTED;
        }
        // Set for a success as well, so the text alone does not show that a request failed.
        if (error)
            *error = text;
        return HRESULT(hr);
    } catch (const CWinSocketException &e) {
        // The connection is unusable after a transport failure.
        if (error)
            *error = e.moGetUserText();
        m_secure.reset();
        m_socket->mvCloseQuietly();
        m_socket.reset();
        // Makes the issuers of this connection answer that their session has ended, while m_lost
        // lets the next call connect again.
        ++m_generation;
        m_lost = true;
        return e.mhGetCode();
    } catch (const std::runtime_error &) {
        if (error)
            *error = QStringLiteral("The archive server sent an incomplete answer.");
        return E_UNEXPECTED;
    }
}

} // namespace vk
