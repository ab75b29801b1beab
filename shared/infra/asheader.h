#pragma once
// Archive-server protocol headers.
//
// Every request to the archive server's socket interface opens with a
// CHeader: a request id, an operation code and the operation's parameters,
// serialised into a byte body with DataBlob and framed on the connection.
// All integers on the wire are little-endian; texts are UTF-16LE without
// terminator.
//
// Frames:
//   CHeader, plain      request id (16), marker 0xFFFFFFFF (4), body length (4), body
//   CHeader, encrypted  body length (4), body; each one message of the socket
//   InfoHeader          marker 0xFFFFFFFF (4), body length (4), body
//
// Body of a CHeader (version 2): version (4) = 2, request id (16), operation
// (4), flags (4: bits 0-3 kind, bit 5 extra flag), mode (4), file id (4),
// revision (4), parameter P (8), rollback steps (4), fix-mismatch flag (1),
// file size (8), date stamp (8, OLE date), vault name, text A (CString form
// each), flag Q (4), texts B, C, D (CString form), R (4), S (4); for the
// operations 14, 15 and 17 only: T (4), payload length L (4), parameter U (8),
// payload (L).
//
// A received body longer than kMaxHeaderBody, or a payload length beyond the
// body, is refused with E_INVALIDARG before anything is allocated for it; the
// caller then closes the connection.

#include "platform/hresult.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

class CWinSocket;

// Operation codes; the names are the header's own text for them.
enum ASOperation : std::int32_t {
    Op_AddFile = 0,
    Op_PutFile = 1,
    Op_Rollback = 3,
    Op_Delete = 4,
    Op_Nothing = 5,
    Op_Data = 6,
    Op_ReplaceArch = 7,
    Op_ReplaceVersion = 10,
    Op_PutFileCopyTopVer = 11,
    Op_GetFile = 12,
    Op_Request13 = 13,
    Op_ReplaceVersion2 = 14,
    Op_ReplaceVersion3 = 15,
    Op_FillFromText = 16,
    Op_UpdateVersionsUIDs = 17,
    Op_GetConnectType = 100,
    Op_SinglePointConnect = 101,
    Op_SimpleConnect = 102,
    Op_GetUsers = 103,
    Op_AddUser = 104,
    Op_RemoveUser = 105,
    Op_UserExists = 106,
    Op_SimpleConnect2 = 107,
    Op_SinglePointConnect2 = 108,
    Op_BNAddClient = 109,
    Op_BNRemoveClient = 110,
    Op_BNAddClientVault = 111,
    Op_BNRemoveClientVault = 112,
    Op_BNAddClientSub = 113,
    Op_BNRemoveClientSub = 114,
    Op_BNAddEvent = 115,
    Op_SCOpen = 116,
    Op_SCGetEdbFilePath = 117,
    Op_SCGetOldVaultsInFolder = 118,
    Op_SCMoveArchive = 120,
    Op_SCGetValidPath = 121,
    Op_SCGetArchivePaths = 122,
    Op_SCDoesVaultExist = 123,
    Op_SCGetFolderPath = 124,
    Op_SCGetVaultsInFolder = 125,
    Op_SCGetSubFolders = 126,
    Op_SCRemoveFolder = 127,
    Op_SCCreateFolder = 128,
    Op_SCRemoveVault = 129,
    Op_SCGetVaultInfo = 130,
    Op_SCInstallVault = 131,
    Op_SCGetProperties = 132,
    Op_SCSetProperties = 133,
    Op_SCGetServerName = 134,
    Op_SCAnalyze = 135,
    Op_SCLogin = 136,
    Op_SCGetJournex = 137,
    Op_SCClose = 138,
    Op_SCGetDefaultCredentials = 139,
    Op_SCGetVaultFolder = 140,
    Op_SCSetSQLCredentials = 141,
    Op_SCSetupReplicatedUsers = 142,
    Op_SCRemoveReplicatedUsers = 143,
    Op_SCUpdateReplicatedUsers = 144,
    Op_SCUpgradeVault = 146,
    Op_SCGetWorkIDs = 147,
    Op_SCGetWorkData = 148,
    Op_SCCancelWork = 149,
    Op_SCDeleteWork = 150,
    Op_SCGetResolveData = 151,
    Op_SCSetResolveData = 152,
    Op_SCGetSqlInfo = 153,
    Op_SCCallDbServer = 154,
    Op_SCAddVaultListeners = 155,
    Op_SCGetDbServerCmd = 156,
    Op_SCReturnDbServerCmd = 157,
    Op_SCTestReplication = 158,
    Op_SCLoginIgnoreRights = 159,
    Op_SCCallDbServerIgnoreRights = 160,
    Op_SCDoADSync = 168,
    Op_GetUsersEx = 200,
    Op_GetUserFullName = 201,
    Op_GetGroups = 250,
    Op_GetWinUsersEx = 251,
};

// The header's name of an operation code ("Op_GetFile"), empty when it has none.
QString goOperationName(std::int32_t op);

// Status words of the archive server on a control connection.
inline constexpr std::uint32_t kStatusInfoHeaderFollows = 0x00040400u;
inline constexpr std::uint32_t kHeaderMarker = 0xFFFFFFFFu;
// Largest header body accepted from a peer.
inline constexpr std::uint32_t kMaxHeaderBody = 8u * 1024u * 1024u;

using RequestId = std::array<std::uint8_t, 16>;
// A new random request id (a version-4 GUID in its in-memory layout).
RequestId gNewRequestId();

// Growable byte buffer with one cursor shared by reads and writes.
// Reads past the used length throw std::runtime_error("End of blob"); a
// failed allocation throws std::runtime_error("Out of memory").
class DataBlob
{
public:
    DataBlob() = default;
    ~DataBlob();
    DataBlob(const DataBlob &) = delete;
    DataBlob &operator=(const DataBlob &) = delete;

    // Makes room for size bytes (capacity becomes max(size, 2 * capacity + 2)).
    std::uint8_t *mpReserve(std::uint32_t size);
    void mvAppend(const void *bytes, std::uint32_t count);
    void mvRead(void *destination, std::uint32_t count);
    void mvFree();

    std::uint8_t *data() const { return m_data; }
    std::uint32_t usedLength() const { return m_used; }
    void setUsedLength(std::uint32_t used) { m_used = used; }
    std::uint32_t capacity() const { return m_capacity; }
    std::uint32_t position() const { return m_position; }
    void setPosition(std::uint32_t position) { m_position = position; }
    std::uint32_t remaining() const { return m_used > m_position ? m_used - m_position : 0; }

    // Texts: the CString form counts bytes, the BSTR form counts characters
    // (0 = null string). Lengths are checked against the data before anything
    // is allocated.
    void mvWriteCString(const QString &text);
    QString moReadCString();
    void mvWriteBStr(const QString &text);
    QString moReadBStr();
    // Raw bytes of a given count read into a new array.
    QByteArray moReadBytes(std::uint32_t count);

    DataBlob &operator<<(std::int16_t v) { return put(v); }
    DataBlob &operator<<(std::uint16_t v) { return put(v); }
    DataBlob &operator<<(std::int32_t v) { return put(v); }
    DataBlob &operator<<(std::uint32_t v) { return put(v); }
    DataBlob &operator<<(std::int64_t v) { return put(v); }
    DataBlob &operator<<(std::uint64_t v) { return put(v); }
    DataBlob &operator<<(double v) { return put(v); }
    DataBlob &operator<<(const QString &v)
    {
        mvWriteCString(v);
        return *this;
    }
    DataBlob &operator>>(std::int16_t &v) { return get(v); }
    DataBlob &operator>>(std::uint16_t &v) { return get(v); }
    DataBlob &operator>>(std::int32_t &v) { return get(v); }
    DataBlob &operator>>(std::uint32_t &v) { return get(v); }
    DataBlob &operator>>(std::int64_t &v) { return get(v); }
    DataBlob &operator>>(std::uint64_t &v) { return get(v); }
    DataBlob &operator>>(double &v) { return get(v); }
    DataBlob &operator>>(QString &v)
    {
        v = moReadCString();
        return *this;
    }

private:
    template <typename T> DataBlob &put(T v);
    template <typename T> DataBlob &get(T &v);

    std::uint8_t *m_data = nullptr;
    std::uint32_t m_used = 0;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_position = 0;
};

class CHeader
{
public:
    CHeader();
    virtual ~CHeader();

    // --- builders (a new request id unless said otherwise) ---
    void mvSetFileRequest(std::int32_t op, std::int32_t mode, std::int32_t fileId, const QString &vault,
                          std::int64_t fileSize, const QString &textA, double dateStamp,
                          const QByteArray &payload = QByteArray(), std::int32_t t = 0);
    void mvSetGetFileRequest(std::int32_t mode, std::int32_t fileId, std::int32_t revision, std::int64_t p,
                             std::int64_t fileSize, const QString &vault, const QString &textA = QString(),
                             const QString &textB = QString(), const QString &textC = QString(),
                             const QString &textD = QString(), std::int32_t r = 0, std::int32_t s = 0, bool q = false);
    void mvSetRequest(std::int32_t op, std::int32_t mode, std::int32_t fileId, std::int32_t revision, std::int64_t p,
                      std::int64_t fileSize, const QString &vault, const QString &textA = QString(),
                      const QString &textB = QString(), const QString &textC = QString(),
                      const QString &textD = QString(), std::int32_t r = 0, std::int32_t s = 0, bool q = false);
    void mvSetPutFileRequest(std::int32_t mode, std::int32_t fileId, std::int32_t revision, std::int64_t p,
                             bool fixMismatch, double dateStamp, const QString &vault);
    void mvSetPutFileCopyRequest(std::int32_t fileId, std::int32_t revision, std::int64_t p, bool fixMismatch,
                                 double dateStamp, const QString &vault);
    void mvSetRollbackRequest(std::int32_t mode, std::int32_t fileId, std::int32_t revision, std::int64_t p,
                              const QString &vault);
    void mvSetDeleteRequest(std::int32_t mode, std::int32_t fileId, const QString &vault);
    void mvSetRequest13(std::int32_t fileId, const QString &textA, const QString &vault);
    void mvSetRequest16(std::int32_t fileId, const QString &textA, const QString &vault);
    void mvSetUpdateVersionsRequest(const QByteArray &payload, const QString &vault);
    void mvSetDataHeader(const RequestId &requestId);
    void mvSetNothingRequest();
    // The vault-only requests 100-108, 200-203, 250-255, 257, 259, 260.
    void mvSetVaultRequest(std::int32_t op, const QString &vault);
    // The reply requests 256 and 258: a given request id and the vault.
    void mvSetReplyRequest(std::int32_t op, const RequestId &requestId, const QString &vault);
    HRESULT mhNewRequest(std::int32_t op);

    // --- body and frames ---
    void mvWriteTo(DataBlob &blob) const;
    // False when the version is not 2; throws std::runtime_error on a short body.
    bool mbReadFrom(DataBlob &blob);
    void mvSendHeader(CWinSocket &socket, int seconds) const;
    // maxBody: the largest body accepted (a server lowers it for a peer
    // that has not logged in).
    void mvReceiveHeader(CWinSocket &socket, int seconds, std::uint32_t maxBody = kMaxHeaderBody);
    // As above, but before more than the body's first fields is read the
    // receiver decides on the announced body length and the operation
    // (-1 for a body too short to hold one): a failed answer refuses the
    // header with that code before anything else is allocated for it.
    using BodyAdmission = std::function<HRESULT(std::uint32_t length, std::int32_t op)>;
    void mvReceiveHeader(CWinSocket &socket, int seconds, std::uint32_t maxBody, const BodyAdmission &admit);
    void mvSendHeaderEncrypted(CWinSocket &socket, int seconds) const;
    void mvRecvHeaderEncrypted(CWinSocket &socket, int seconds, std::uint32_t maxBody = kMaxHeaderBody);

    bool mbIsValid() const;

    // --- accessors ---
    const RequestId &requestId() const { return m_requestId; }
    std::int32_t operation() const { return m_op; }
    std::int32_t kind() const { return m_flags & 0x0F; }
    std::int32_t flags() const { return m_flags; }
    void mvSetFlag20() { m_flags |= 0x20; }
    bool mbGetFlag20() const { return (m_flags & 0x20) != 0; }
    std::int32_t mode() const { return m_mode; }
    std::int32_t fileId() const { return m_fileId; }
    std::int32_t revision() const { return m_revision; }
    std::int64_t parameterP() const { return m_p; }
    std::int32_t rollbackSteps() const { return m_rollbackSteps; }
    bool fixMismatch() const { return m_fixMismatch; }
    std::int64_t fileSize() const { return m_fileSize; }
    double dateStamp() const { return m_date; }
    const QString &vaultName() const { return m_vault; }
    const QString &textA() const { return m_textA; }
    const QString &textB() const { return m_textB; }
    const QString &textC() const { return m_textC; }
    const QString &textD() const { return m_textD; }
    bool flagQ() const { return m_q; }
    std::int32_t integerR() const { return m_r; }
    std::int32_t integerS() const { return m_s; }
    std::int32_t integerT() const { return m_t; }
    std::int64_t parameterU() const { return m_u; }
    const QByteArray &payload() const { return m_payload; }

    // Raw setters for tests and for the server's replies.
    void setOperation(std::int32_t op) { m_op = op; }
    void setFlags(std::int32_t flags) { m_flags = flags; }
    void setMode(std::int32_t mode) { m_mode = mode; }
    void setRequestId(const RequestId &id) { m_requestId = id; }
    // Text D carries the session ticket of a file operation (platform/asticket.h).
    void setTextD(const QString &text) { m_textD = text; }

    static bool hasPayloadFields(std::int32_t op) { return op == 14 || op == 15 || op == 17; }

private:
    void newId();
    // A new request id, the operation, its kind and its mode.
    void startRequest(std::int32_t op, std::int32_t kind, std::int32_t mode);
    void setKind(std::int32_t kind) { m_flags = (m_flags & ~0x0F) | (kind & 0x0F); }

    RequestId m_requestId {};
    std::int32_t m_op = -1;
    std::int32_t m_flags = 2;
    std::int32_t m_mode = 0;
    std::int32_t m_fileId = 0;
    std::int32_t m_revision = 0;
    std::int64_t m_p = 0;
    std::int32_t m_rollbackSteps = 0;
    bool m_fixMismatch = false;
    std::int64_t m_fileSize = 0;
    double m_date = 0;
    QString m_vault;
    QString m_textA, m_textB, m_textC, m_textD;
    bool m_q = false;
    std::int32_t m_r = 0;
    std::int32_t m_s = 0;
    std::int32_t m_t = 0;
    std::int64_t m_u = 0;
    QByteArray m_payload;
};

// A small information record the server may push while a client waits.
struct InfoHeader
{
    std::int32_t values[5] = {0, 0, 0, 0, 0};
    QString text;

    void mvWriteTo(DataBlob &blob) const;
    bool mbReadFrom(DataBlob &blob);
    void mvSendHeader(CWinSocket &socket) const;
    void mvReceiveHeader(CWinSocket &socket, int seconds);
};
