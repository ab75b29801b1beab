/*
 * Turns request and info headers into length-prefixed little-endian bodies, sends them over a
 * CWinSocket and parses them back. A caller fills a CHeader with one of its setters and sends it;
 * the header serialises itself into a DataBlob, which then goes out behind a length word and, on
 * the plain path, a marker. Receiving runs the other way: the body is read into a blob, rewound
 * and parsed in the order it was written. DataBlob keeps one position for both reading and
 * writing, so a blob that was filled must be rewound before it is read. Its std::runtime_error is
 * turned into a CWinSocketException on the send and receive paths, while the setters that draw a
 * new request id can still throw it.
 */
#include "shared/infra/asheader.h"

#include "shared/infra/winsocket.h"

#include "platform/hresult_codes.h"
#include "platform/text.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

struct OpName
{
    std::int32_t op;
    const char *name;
};

constexpr OpName kOpNames[] = {
    {0, "Op_AddFile"},
    {1, "Op_PutFile"},
    {3, "Op_Rollback"},
    {4, "Op_Delete"},
    {5, "Op_Nothing"},
    {6, "Op_Data"},
    {7, "Op_ReplaceArch"},
    {10, "Op_ReplaceVersion"},
    {11, "Op_PutFileCopyTopVer"},
    {12, "Op_GetFile"},
    {14, "Op_ReplaceVersion2"},
    {15, "Op_ReplaceVersion3"},
    {17, "Op_UpdateVersionsUIDs"},
    {100, "Op_GetConnectType"},
    {101, "Op_SinglePointConnect"},
    {102, "Op_SimpleConnect"},
    {103, "Op_GetUsers"},
    {104, "Op_AddUser"},
    {105, "Op_RemoveUser"},
    {106, "Op_UserExists"},
    {107, "Op_SimpleConnect2"},
    {108, "Op_SinglePointConnect2"},
    {109, "Op_BNAddClient"},
    {110, "Op_BNRemoveClient"},
    {111, "Op_BNAddClientVault"},
    {112, "Op_BNRemoveClientVault"},
    {113, "Op_BNAddClientSub"},
    {114, "Op_BNRemoveClientSub"},
    {115, "Op_BNAddEvent"},
    {116, "Op_SCOpen"},
    {117, "Op_SCGetEdbFilePath"},
    {118, "Op_SCGetOldVaultsInFolder"},
    {120, "Op_SCMoveArchive"},
    {121, "Op_SCGetValidPath"},
    {122, "Op_SCGetArchivePaths"},
    {123, "Op_SCDoesVaultExist"},
    {124, "Op_SCGetFolderPath"},
    {125, "Op_SCGetVaultsInFolder"},
    {126, "Op_SCGetSubFolders"},
    {127, "Op_SCRemoveFolder"},
    {128, "Op_SCCreateFolder"},
    {129, "Op_SCRemoveVault"},
    {130, "Op_SCGetVaultInfo"},
    {131, "Op_SCInstallVault"},
    {132, "Op_SCGetProperties"},
    {133, "Op_SCSetProperties"},
    {134, "Op_SCGetServerName"},
    {135, "Op_SCAnalyze"},
    {136, "Op_SCLogin"},
    {137, "Op_SCGetJournex"},
    {138, "Op_SCClose"},
    {139, "Op_SCGetDefaultCredentials"},
    {140, "Op_SCGetVaultFolder"},
    {141, "Op_SCSetSQLCredentials"},
    {142, "Op_SCSetupReplicatedUsers"},
    {143, "Op_SCRemoveReplicatedUsers"},
    {144, "Op_SCUpdateReplicatedUsers"},
    {146, "Op_SCUpgradeVault"},
    {147, "Op_SCGetWorkIDs"},
    {148, "Op_SCGetWorkData"},
    {149, "Op_SCCancelWork"},
    {150, "Op_SCDeleteWork"},
    {151, "Op_SCGetResolveData"},
    {152, "Op_SCSetResolveData"},
    {153, "Op_SCGetSqlInfo"},
    {154, "Op_SCCallDbServer"},
    {155, "Op_SCAddVaultListeners"},
    {156, "Op_SCGetDbServerCmd"},
    {157, "Op_SCReturnDbServerCmd"},
    {158, "Op_SCTestReplication"},
    {159, "Op_SCLoginIgnoreRights"},
    {160, "Op_SCCallDbServerIgnoreRights"},
    {168, "Op_SCDoADSync"},
    {200, "Op_GetUsersEx"},
    {201, "Op_GetUserFullName"},
    {250, "Op_GetGroups"},
    {251, "Op_GetWinUsersEx"},
};

// Runs a socket step and adds the operation to the location of a socket
// failure passing through.
template <typename F> void withLocation(const char *location, F &&f)
{
    try {
        f();
    } catch (CWinSocketException &e) {
        // Helpers that throw with this same location already pass through here as well, so the
        // check keeps the name from being added twice.
        if (e.moGetLocation() != QLatin1String(location))
            e.mvAddLocation(QString::fromLatin1(location));
        // Rethrows the same object. It was caught by reference, so the location just added travels
        // on with it.
        throw;
    }
}

[[noreturn]] void throwVersion(const char *location)
{
    // The failure lies in the received data and not in a socket call, so the last socket error is
    // cleared and no stale code can be taken for its cause.
    gWSASetLastError(0);
    throw CWinSocketException(QStringLiteral("Invalid version of header received from client."),
                              E_VONK_PROGRAM_VERSION_MISMATCH, QString::fromLatin1(location));
}

[[noreturn]] void throwInvalid(const char *location)
{
    gWSASetLastError(0);
    throw CWinSocketException(QStringLiteral("Invalid header received from client."), E_INVALIDARG,
                              QString::fromLatin1(location));
}

// Reads a 4-byte body length and the body (at most kMaxHeaderBody bytes).
// With admit, the body's first fields up to the operation are read first and
// admit decides on the length and operation before the rest is read.
void readBody(CWinSocket &socket, DataBlob &blob, int seconds, const char *location,
              std::uint32_t maxBody = kMaxHeaderBody, const CHeader::BodyAdmission *admit = nullptr)
{
    const std::uint32_t length = socket.muReadWord(seconds);
    // Checked before anything is allocated, so an oversized announcement costs no memory.
    if (length > maxBody)
        throwInvalid(location);
    // Room grows with the bytes that arrive, not ahead of them from the
    // announced length.
    constexpr std::uint32_t kFirstStep = 64 * 1024;
    // Version (4), request id (16), operation (4).
    constexpr std::uint32_t kOpEnd = 24;
    std::uint32_t have = 0;
    if (admit && *admit) {
        const std::uint32_t head = std::min(length, kOpEnd);
        // Reserves at least one byte, so the blob has a buffer even when the announced length is
        // 0.
        blob.mpReserve(std::max<std::uint32_t>(head, 1));
        if (head > 0)
            socket.mvRead(blob.data(), int(head), seconds);
        have = head;
        // The operation sits at offset 20, behind the version and the request id, which is where
        // CHeader::mvWriteTo puts it. A body shorter than 24 bytes has no complete operation, so
        // admit is asked with -1 and still gets to decide on the length.
        const std::int32_t op = head == kOpEnd ? std::int32_t(guGetU32Le(blob.data() + 20)) : -1;
        const HRESULT verdict = (*admit)(length, op);
        if (FAILED(verdict)) {
            gWSASetLastError(0);
            // The failure code chosen by admit becomes the code of the exception, so the admission
            // rule decides what the caller sees.
            throw CWinSocketException(QStringLiteral("The header received from the client is larger than accepted."),
                                      verdict, QString::fromLatin1(location));
        }
    }
    while (have < length) {
        // Each step at most doubles what has arrived, with 64 KiB as the smallest full step.
        // Without admit, a length of 200000 is read as 65536, 65536 and then the remaining 68928
        // bytes.
        const std::uint32_t step = std::min(length - have, std::max(kFirstStep, have));
        try {
            blob.mpReserve(have + step);
        } catch (const std::exception &) {
            // Running out of memory for the announced length is reported as an invalid header,
            // just like a length above the limit.
            throwInvalid(location);
        }
        // The pointer is fetched again on each round because mpReserve may have moved the buffer.
        socket.mvRead(blob.data() + have, int(step), seconds);
        have += step;
    }
    // The bytes were written straight into the buffer, which moves neither the used length nor the
    // position. Without these two calls the parser's bounds checks would not see the body that was
    // read.
    blob.setUsedLength(length);
    blob.setPosition(0);
}

// Serialises a header into blob; a failed allocation is a send failure.
template <typename Header> void serialise(const Header &header, DataBlob &blob, const char *location)
{
    // The header is written at the blob's current position, so callers pass a freshly constructed
    // blob. All serialising is done before the first socket write, so a failure here leaves
    // nothing half sent.
    try {
        header.mvWriteTo(blob);
    } catch (const std::exception &) {
        gWSASetLastError(0);
        throw CWinSocketException(QStringLiteral("Failed sending header to server."), E_OUTOFMEMORY,
                                  QString::fromLatin1(location));
    }
}

// Sends the marker, the body length and the body.
void writeMarkedBody(CWinSocket &socket, const DataBlob &blob, int seconds)
{
    // Marker and length share one 8-byte write. The receiver takes them apart again as two words,
    // in readMarker and readBody.
    std::uint8_t head[8];
    gPutU32Le(head, kHeaderMarker);
    gPutU32Le(head + 4, blob.usedLength());
    socket.miWrite(head, 8, seconds);
    socket.miWrite(blob.data(), int(blob.usedLength()), seconds);
}

// Reads the marker word; anything else is a header of another version.
void readMarker(CWinSocket &socket, int seconds, const char *location)
{
    std::uint32_t marker = 0;
    // Only the read is wrapped, as throwVersion sets the location itself.
    withLocation(location, [&] { marker = socket.muReadWord(seconds); });
    if (marker != kHeaderMarker)
        throwVersion(location);
}

// Reads a length-prefixed body and parses it into header: a short or damaged
// body is an invalid header, another version a version mismatch.
template <typename Header>
void receiveBody(Header &header, CWinSocket &socket, int seconds, const char *location,
                 std::uint32_t maxBody = kMaxHeaderBody, const CHeader::BodyAdmission *admit = nullptr)
{
    DataBlob blob;
    withLocation(location, [&] { readBody(socket, blob, seconds, location, maxBody, admit); });
    bool ok = false;
    try {
        // The parser fills the header's fields as it goes, so a body that breaks off midway leaves
        // a mix of new and old values. The header must not be used after an exception.
        ok = header.mbReadFrom(blob);
    } catch (const std::exception &) {
        throwInvalid(location);
    }
    // False means only that the version word at the start of the body differs. Running past the
    // end of the body arrives as an exception and is handled above.
    if (!ok)
        throwVersion(location);
}

// Zero stands for the configured transfer timeout; other values pass through unchanged.
int orTransferSecs(int seconds) { return seconds == 0 ? SocketTimeouts::instance().transferSecs : seconds; }

} // namespace

// Searches the table from the start. A code without an entry, such as 2, gives a null string, so
// callers that log the name need to cope with an empty one.
QString goOperationName(std::int32_t op)
{
    for (const OpName &n : kOpNames)
        if (n.op == op)
            return QString::fromLatin1(n.name);
    return QString();
}

RequestId gNewRequestId()
{
    RequestId id {};
    // Fails when the random generator cannot deliver. No id is returned then, so a request never
    // goes out with a zero or partly random one.
    if (RAND_bytes(id.data(), int(id.size())) != 1)
        throw std::runtime_error("Out of memory");
    // Only the upper bits are replaced and the rest stays random: 0xAB in byte 7 becomes 0x4B, and
    // 0xE7 in byte 8 becomes 0xA7.
    id[7] = std::uint8_t((id[7] & 0x0F) | 0x40); // version 4 in Data3 (little-endian high byte)
    id[8] = std::uint8_t((id[8] & 0x3F) | 0x80); // RFC 4122 variant
    return id;
}

// ---------------------------------------------------------------------------

DataBlob::~DataBlob() { std::free(m_data); }

// Makes room for size bytes in total, not size more. The buffer may move, so pointers taken from
// the blob earlier are invalid after a call that grows it. Used length and position stay as they
// are.
std::uint8_t *DataBlob::mpReserve(std::uint32_t size)
{
    if (m_capacity < size) {
        // Growth to at least double keeps repeated small appends cheap: from capacity 0 a request
        // for 1 byte gives 2, and from 2 a request for 3 gives 6. The sum is done in 64 bits
        // because doubling 3000000000 would wrap in 32; the result is then capped at 4294967295,
        // which still covers any 32-bit size.
        const std::uint64_t grown = std::uint64_t(m_capacity) * 2 + 2;
        const std::uint64_t want = std::max<std::uint64_t>(size, grown);
        const std::uint32_t newCapacity = want > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(want);
        // The result goes into a separate pointer because realloc leaves the old block allocated
        // when it fails. m_data and m_capacity then still describe that block, and the destructor
        // can free it.
        void *p = std::realloc(m_data, newCapacity);
        if (!p)
            throw std::runtime_error("Out of memory");
        m_data = static_cast<std::uint8_t *>(p);
        m_capacity = newCapacity;
    }
    return m_data;
}

// Writes at the current position, which need not be the end. After the position was set back,
// existing bytes are overwritten and the used length stays, so an append never shortens the blob.
void DataBlob::mvAppend(const void *bytes, std::uint32_t count)
{
    if (std::uint64_t(m_position) + count > 0xFFFFFFFFu)
        throw std::runtime_error("Out of memory");
    mpReserve(m_position + count);
    if (count)
        std::memcpy(m_data + m_position, bytes, count);
    m_position += count;
    if (m_used < m_position)
        m_used = m_position;
}

void DataBlob::mvRead(void *destination, std::uint32_t count)
{
    // Added in 64 bits so that a huge count cannot wrap and pass the test. The check comes before
    // the copy, so a failed read leaves both destination and position unchanged.
    if (std::uint64_t(m_used) < std::uint64_t(m_position) + count)
        throw std::runtime_error("End of blob");
    if (count)
        std::memcpy(destination, m_data + m_position, count);
    m_position += count;
}

// Leaves an empty blob that can be filled again, since realloc on a null pointer allocates a new
// block.
void DataBlob::mvFree()
{
    std::free(m_data);
    m_data = nullptr;
    m_used = m_capacity = m_position = 0;
}

// Writes the lowest byte first, so the 32-bit value 0x01020304 goes out as 04 03 02 01. The value
// is copied as raw bits and not converted, which keeps a double exact: 1.0 ends in the bytes F0
// 3F.
template <typename T> DataBlob &DataBlob::put(T v)
{
    std::uint8_t bytes[sizeof(T)];
    std::uint64_t raw = 0;
    std::memcpy(&raw, &v, sizeof(T));
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = std::uint8_t(raw >> (8 * i));
    mvAppend(bytes, sizeof(T));
    return *this;
}

// Mirror of put: the bytes are collected into a 64-bit word and its low part is copied into v. If
// the blob is too short, mvRead throws and v keeps its value.
template <typename T> DataBlob &DataBlob::get(T &v)
{
    std::uint8_t bytes[sizeof(T)];
    mvRead(bytes, sizeof(T));
    std::uint64_t raw = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        raw |= std::uint64_t(bytes[i]) << (8 * i);
    std::memcpy(&v, &raw, sizeof(T));
    return *this;
}

// The stream operators in the header use these for every integer width.
template DataBlob &DataBlob::put<std::int16_t>(std::int16_t);
template DataBlob &DataBlob::put<std::uint16_t>(std::uint16_t);
template DataBlob &DataBlob::put<std::int32_t>(std::int32_t);
template DataBlob &DataBlob::put<std::uint32_t>(std::uint32_t);
template DataBlob &DataBlob::put<std::int64_t>(std::int64_t);
template DataBlob &DataBlob::put<std::uint64_t>(std::uint64_t);
template DataBlob &DataBlob::put<double>(double);
template DataBlob &DataBlob::get<std::int16_t>(std::int16_t &);
template DataBlob &DataBlob::get<std::uint16_t>(std::uint16_t &);
template DataBlob &DataBlob::get<std::int32_t>(std::int32_t &);
template DataBlob &DataBlob::get<std::uint32_t>(std::uint32_t &);
template DataBlob &DataBlob::get<std::int64_t>(std::int64_t &);
template DataBlob &DataBlob::get<std::uint64_t>(std::uint64_t &);
template DataBlob &DataBlob::get<double>(double &);

// The prefix counts bytes, whereas mvWriteBStr counts 16-bit units. A text encoded to 4 bytes gets
// prefix 4 here and 2 there, so each form must be read back with its own counterpart.
void DataBlob::mvWriteCString(const QString &text)
{
    const QByteArray bytes = hs::toUtf16Le(text);
    *this << std::uint32_t(bytes.size());
    mvAppend(bytes.constData(), std::uint32_t(bytes.size()));
}

QString DataBlob::moReadCString()
{
    std::uint32_t count = 0;
    *this >> count;
    if (count > remaining())
        throw std::runtime_error("End of blob");
    // Clearing the lowest bit decodes whole 16-bit units only, while the position still moves by
    // the full count. A count of 5 decodes 4 bytes and skips 5, which keeps the next field aligned
    // with what the sender announced.
    const QString text = hs::fromUtf16Le(reinterpret_cast<const char *>(m_data + m_position), qsizetype(count & ~1u));
    m_position += count;
    return text;
}

void DataBlob::mvWriteBStr(const QString &text)
{
    const QByteArray bytes = hs::toUtf16Le(text);
    *this << std::uint32_t(bytes.size() / 2);
    mvAppend(bytes.constData(), std::uint32_t(bytes.size()));
}

QString DataBlob::moReadBStr()
{
    std::uint32_t chars = 0;
    *this >> chars;
    // Divides the remaining bytes instead of doubling the count, because the product could wrap:
    // 0x80000001 doubled is 2 in 32 bits and would pass. After this check the doubling below
    // cannot overflow.
    if (chars > remaining() / 2)
        throw std::runtime_error("End of blob");
    const QString text = hs::fromUtf16Le(reinterpret_cast<const char *>(m_data + m_position), qsizetype(chars) * 2);
    m_position += chars * 2;
    return text;
}

// Returns an owned copy, so the result stays valid when the blob is freed or grows.
QByteArray DataBlob::moReadBytes(std::uint32_t count)
{
    if (count > remaining())
        throw std::runtime_error("End of blob");
    QByteArray bytes(reinterpret_cast<const char *>(m_data + m_position), qsizetype(count));
    m_position += count;
    return bytes;
}

// ---------------------------------------------------------------------------

CHeader::CHeader() = default;
CHeader::~CHeader() = default;

void CHeader::newId() { m_requestId = gNewRequestId(); }

// Common start of most setters. The id is drawn first, so if that throws, the operation and mode
// are still those of the previous request. The setters assign only the fields they handle, and
// mvWriteTo sends the others too, so a reused header carries leftovers from its earlier request.
void CHeader::startRequest(std::int32_t op, std::int32_t kind, std::int32_t mode)
{
    newId();
    m_op = op;
    setKind(kind);
    m_mode = mode;
}

// Variant for callers that work with result codes: a failed id becomes E_FAIL and the operation
// stays as it was. Kind and mode are not touched.
HRESULT CHeader::mhNewRequest(std::int32_t op)
{
    try {
        newId();
    } catch (const std::exception &) {
        return E_FAIL;
    }
    m_op = op;
    return S_OK;
}

void CHeader::mvSetFileRequest(std::int32_t op, std::int32_t mode, std::int32_t fileId, const QString &vault,
                               std::int64_t fileSize, const QString &textA, double dateStamp, const QByteArray &payload,
                               std::int32_t t)
{
    startRequest(op, 1, mode);
    m_fileId = fileId;
    m_vault = vault;
    m_fileSize = fileSize;
    m_textA = textA;
    m_date = dateStamp;
    m_payload = payload;
    m_t = t;
}

void CHeader::mvSetRequest(std::int32_t op, std::int32_t mode, std::int32_t fileId, std::int32_t revision,
                           std::int64_t p, std::int64_t fileSize, const QString &vault, const QString &textA,
                           const QString &textB, const QString &textC, const QString &textD, std::int32_t r,
                           std::int32_t s, bool q)
{
    startRequest(op, 0, mode);
    m_fileId = fileId;
    m_revision = revision;
    m_p = p;
    m_fileSize = fileSize;
    m_vault = vault;
    m_textA = textA;
    m_textB = textB;
    m_textC = textC;
    m_textD = textD;
    m_r = r;
    m_s = s;
    m_q = q;
}

void CHeader::mvSetGetFileRequest(std::int32_t mode, std::int32_t fileId, std::int32_t revision, std::int64_t p,
                                  std::int64_t fileSize, const QString &vault, const QString &textA,
                                  const QString &textB, const QString &textC, const QString &textD, std::int32_t r,
                                  std::int32_t s, bool q)
{
    mvSetRequest(Op_GetFile, mode, fileId, revision, p, fileSize, vault, textA, textB, textC, textD, r, s, q);
}

void CHeader::mvSetPutFileRequest(std::int32_t mode, std::int32_t fileId, std::int32_t revision, std::int64_t p,
                                  bool fixMismatch, double dateStamp, const QString &vault)
{
    startRequest(Op_PutFile, 1, mode);
    m_fileId = fileId;
    m_revision = revision;
    m_p = p;
    m_fixMismatch = fixMismatch;
    m_date = dateStamp;
    m_vault = vault;
}

void CHeader::mvSetPutFileCopyRequest(std::int32_t fileId, std::int32_t revision, std::int64_t p, bool fixMismatch,
                                      double dateStamp, const QString &vault)
{
    startRequest(Op_PutFileCopyTopVer, 2, 0);
    m_fileId = fileId;
    m_revision = revision;
    m_p = p;
    m_fixMismatch = fixMismatch;
    m_date = dateStamp;
    m_vault = vault;
}

void CHeader::mvSetRollbackRequest(std::int32_t mode, std::int32_t fileId, std::int32_t revision, std::int64_t p,
                                   const QString &vault)
{
    startRequest(Op_Rollback, 2, mode);
    m_fileId = fileId;
    m_revision = revision;
    m_p = p;
    m_rollbackSteps = 0;
    m_vault = vault;
}

void CHeader::mvSetDeleteRequest(std::int32_t mode, std::int32_t fileId, const QString &vault)
{
    startRequest(Op_Delete, 2, mode);
    m_fileId = fileId;
    m_vault = vault;
}

void CHeader::mvSetRequest13(std::int32_t fileId, const QString &textA, const QString &vault)
{
    startRequest(Op_Request13, 2, 0);
    m_fileId = fileId;
    m_textA = textA;
    m_vault = vault;
}

void CHeader::mvSetRequest16(std::int32_t fileId, const QString &textA, const QString &vault)
{
    newId();
    m_op = Op_FillFromText; // the kind stays as it was
    m_mode = 7;
    m_fileId = fileId;
    m_textA = textA;
    m_vault = vault;
}

void CHeader::mvSetUpdateVersionsRequest(const QByteArray &payload, const QString &vault)
{
    startRequest(Op_UpdateVersionsUIDs, 1, 0);
    m_payload = payload;
    m_t = 0;
    m_u = 0;
    m_vault = vault;
}

// Takes the caller's id instead of drawing a new one, so this header can carry the id of an
// existing request. Other fields, including the vault, keep their values.
void CHeader::mvSetDataHeader(const RequestId &requestId)
{
    m_requestId = requestId;
    m_op = Op_Data;
    setKind(2);
    m_mode = 0;
}

void CHeader::mvSetNothingRequest() { startRequest(Op_Nothing, 2, 0); }

void CHeader::mvSetVaultRequest(std::int32_t op, const QString &vault)
{
    startRequest(op, 2, 0);
    m_vault = vault;
}

// Like mvSetDataHeader it keeps the given id, but the caller also chooses the operation and vault.
void CHeader::mvSetReplyRequest(std::int32_t op, const RequestId &requestId, const QString &vault)
{
    m_requestId = requestId;
    m_op = op;
    setKind(2);
    m_mode = 0;
    m_vault = vault;
}

// The field order is the wire format and must match mbReadFrom step by step. The leading part is
// fixed further: readBody expects the operation at offset 20 before the rest has arrived.
void CHeader::mvWriteTo(DataBlob &blob) const
{
    blob << std::int32_t(2);
    blob.mvAppend(m_requestId.data(), 16);
    blob << m_op << m_flags << m_mode << m_fileId << m_revision << m_p << m_rollbackSteps;
    const std::uint8_t fix = m_fixMismatch ? 1 : 0;
    blob.mvAppend(&fix, 1);
    blob << m_fileSize << m_date;
    blob.mvWriteCString(m_vault);
    blob.mvWriteCString(m_textA);
    blob << std::int32_t(m_q ? 1 : 0);
    blob.mvWriteCString(m_textB);
    blob.mvWriteCString(m_textC);
    blob.mvWriteCString(m_textD);
    blob << m_r << m_s;
    // These fields exist in the body only for some operations. The reader makes the same test on
    // the operation it has just parsed, so both ends must agree on hasPayloadFields.
    if (hasPayloadFields(m_op)) {
        // The payload length stands before m_u and the bytes follow after it, so length and bytes
        // are not adjacent.
        blob << m_t << std::int32_t(m_payload.size()) << m_u;
        blob.mvAppend(m_payload.constData(), std::uint32_t(m_payload.size()));
    }
}

bool CHeader::mbReadFrom(DataBlob &blob)
{
    std::int32_t version = 0;
    blob >> version;
    // Another version is refused before any field is assigned, so the header is unchanged when
    // false is returned.
    if (version != 2)
        return false;
    blob.mvRead(m_requestId.data(), 16);
    blob >> m_op >> m_flags >> m_mode >> m_fileId >> m_revision >> m_p >> m_rollbackSteps;
    std::uint8_t fix = 0;
    blob.mvRead(&fix, 1);
    m_fixMismatch = fix != 0;
    blob >> m_fileSize >> m_date;
    m_vault = blob.moReadCString();
    m_textA = blob.moReadCString();
    std::int32_t q = 0;
    blob >> q;
    m_q = q != 0;
    m_textB = blob.moReadCString();
    m_textC = blob.moReadCString();
    m_textD = blob.moReadCString();
    blob >> m_r >> m_s;
    // Cleared first, so a reused header does not keep an old payload when the new operation has
    // none or its length is 0. m_t and m_u are not reset in that case.
    m_payload.clear();
    if (hasPayloadFields(m_op)) {
        std::int32_t length = 0;
        blob >> m_t >> length >> m_u;
        // A negative length is refused before the cast to unsigned, where -1 would turn into
        // 4294967295.
        if (length < 0)
            throw std::runtime_error("End of blob");
        if (length > 0)
            m_payload = blob.moReadBytes(std::uint32_t(length));
    }
    return true;
}

// Checks ranges only, and the receive methods do not call it, so a successfully parsed header has
// not been through this test. Callers that need it must ask for it themselves.
bool CHeader::mbIsValid() const
{
    // As an unsigned number a negative operation becomes very large and fails the upper limit,
    // which leaves 0 to 19 and 100 to 260.
    const std::uint32_t op = std::uint32_t(m_op);
    if (op > 260 || (op >= 20 && op <= 99))
        return false;
    // The low four bits may hold 0, 1 or 2, and the next test allows only 0x20 besides them. So
    // 0x22 passes, while 0x03 fails here and 0x12 fails there.
    if ((m_flags & 0x0F) > 2)
        return false;
    if (std::uint32_t(m_flags) & ~std::uint32_t(0x0F | 0x20))
        return false;
    return (m_mode >= 0 && m_mode <= 4) || m_mode == 6;
}

// The wire order is id, marker, length, body, and mvReceiveHeader expects exactly that. The id
// goes out ahead of the marker and again inside the body. The timeout given applies to marker,
// length and body, while the leading id uses the configured transfer timeout.
void CHeader::mvSendHeader(CWinSocket &socket, int seconds) const
{
    static const char *loc = "CHeader::mvSendHeader";
    DataBlob blob;
    serialise(*this, blob, loc);
    // Id, marker and length in one piece ahead of the body.
    withLocation(loc, [&] {
        socket.miWrite(m_requestId.data(), 16, SocketTimeouts::instance().transferSecs);
        writeMarkedBody(socket, blob, seconds);
    });
}

void CHeader::mvReceiveHeader(CWinSocket &socket, int seconds, std::uint32_t maxBody)
{
    static const char *loc = "CHeader::mvReceiveHeader";
    seconds = orTransferSecs(seconds);
    // This leading id is provisional: parsing the body overwrites it with the id stored there. It
    // must be read even so, because the marker comes after it.
    withLocation(loc, [&] { socket.mvRead(m_requestId.data(), 16, seconds); });
    readMarker(socket, seconds, loc);
    receiveBody(*this, socket, seconds, loc, maxBody);
}

void CHeader::mvReceiveHeader(CWinSocket &socket, int seconds, std::uint32_t maxBody, const BodyAdmission &admit)
{
    static const char *loc = "CHeader::mvReceiveHeader";
    seconds = orTransferSecs(seconds);
    withLocation(loc, [&] { socket.mvRead(m_requestId.data(), 16, seconds); });
    readMarker(socket, seconds, loc);
    // Same sequence as the overload above, but admit can turn the header down after at most 24
    // body bytes, before the bulk of it is read or given memory.
    receiveBody(*this, socket, seconds, loc, maxBody, &admit);
}

// Sends only length and body, without leading id or marker, so the other end must use
// mvRecvHeaderEncrypted. Nothing is enciphered here; that is up to the socket passed in.
void CHeader::mvSendHeaderEncrypted(CWinSocket &socket, int seconds) const
{
    static const char *loc = "CHeader::mvSendHeaderEncrypted";
    seconds = orTransferSecs(seconds);
    DataBlob blob;
    serialise(*this, blob, loc);
    withLocation(loc, [&] {
        socket.mvWriteWord(blob.usedLength(), seconds);
        socket.miWrite(blob.data(), int(blob.usedLength()), seconds);
    });
}

void CHeader::mvRecvHeaderEncrypted(CWinSocket &socket, int seconds, std::uint32_t maxBody)
{
    receiveBody(*this, socket, orTransferSecs(seconds), "CHeader::mvRecvHeaderEncrypted", maxBody);
}

// ---------------------------------------------------------------------------

void InfoHeader::mvWriteTo(DataBlob &blob) const
{
    blob << std::int32_t(1);
    for (std::int32_t v : values)
        blob << v;
    blob.mvWriteCString(text);
}

bool InfoHeader::mbReadFrom(DataBlob &blob)
{
    std::int32_t version = 0;
    blob >> version;
    if (version != 1)
        return false;
    for (std::int32_t &v : values)
        blob >> v;
    text = blob.moReadCString();
    return true;
}

// Uses the same marker as CHeader but sends no id ahead of it, so the two kinds cannot be received
// in place of each other. The reader has to know which one comes next.
void InfoHeader::mvSendHeader(CWinSocket &socket) const
{
    static const char *loc = "InfoHeader::mvSendHeader";
    DataBlob blob;
    serialise(*this, blob, loc);
    withLocation(loc, [&] { writeMarkedBody(socket, blob, SocketTimeouts::instance().transferSecs); });
}

void InfoHeader::mvReceiveHeader(CWinSocket &socket, int seconds)
{
    static const char *loc = "InfoHeader::mvReceiveHeader";
    seconds = orTransferSecs(seconds);
    readMarker(socket, seconds, loc);
    receiveBody(*this, socket, seconds, loc);
}
