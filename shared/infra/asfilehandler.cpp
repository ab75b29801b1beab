/*
 * Moves files between this process and an archive server over two connections: control carries the
 * request header and status words, data carries the size, the enciphered content and a digest.
 * Each request builds a header, lets withTicket complete it and runs transfer or, without content,
 * controlOnly; both begin with commonStart. While content flows, a watcher thread reads the
 * control connection, so it must be joined before the calling thread reads there again. The
 * methods that work on catalog records also keep those in step with the server's files. Sockets,
 * address, ticket key and watcher are members, so one object serves one request at a time.
 */
#include "shared/infra/asfilehandler.h"

#include "platform/asticket.h"
#include "shared/infra/asheader.h"
#include "shared/infra/cryptsocket.h"
#include "shared/infra/settings.h"
#include "shared/infra/winsocket.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>
#include <stdexcept>

namespace {

int secs() { return SocketTimeouts::instance().transferSecs; }

// Status words travel as unsigned 32-bit values. The casts here and in readWord keep the bits, so
// a failure code arrives negative again and FAILED recognises it.
void sendWord(CWinSocket &s, HRESULT word) { s.mvWriteWord(std::uint32_t(word), secs()); }

HRESULT readWord(CWinSocket &s) { return HRESULT(s.muReadWord(secs())); }

// A failure of the transfer's own steps, carried as a socket exception so
// every error path ends in one place.
[[noreturn]] void fail(const QString &message, HRESULT hr)
{
    gWSASetLastError(0);
    throw CWinSocketException(message, hr, QStringLiteral("ASFileHandler"));
}

// An integrity failure of the transferred bytes: thrown as a COM error whose
// error information carries the text, so the caller finds it on its thread
// (GetErrorInfo) next to the code the request returns.
[[noreturn]] void failIntegrity(const QString &message)
{
    hs::com::setError(NTE_BAD_DATA, message, QStringLiteral("ASFileHandler"));
    hs::com::throwComError(NTE_BAD_DATA, message);
}

} // namespace

// Filled by commonStart and used again by transfer, so that the data connection goes to the same
// resolved address as the control connection.
struct ASFileHandler::Address
{
    SocketAddressEntry entry;
};

ASSysFileCatalog::~ASSysFileCatalog() = default;
ASFileHandler::LocalDataSrc::~LocalDataSrc() = default;

// The size is taken once and covers the whole file, while mbRead starts at the device's current
// position: pass the device positioned at its start. A file that grows later is sent only up to
// this size.
ASFileHandler::LocalDataSrcFile::LocalDataSrcFile(QIODevice &file) : m_file(file), m_size(file.size()) {}

std::int64_t ASFileHandler::LocalDataSrcFile::miGetSize() { return m_size; }

bool ASFileHandler::LocalDataSrcFile::mbRead(void *buffer, int count)
{
    qint64 done = 0;
    // A device may return fewer bytes than asked for without being at its end, so reading goes on
    // until the count is complete. End of data before that is a failure, with the buffer partly
    // filled.
    while (done < count) {
        const qint64 n = m_file.read(static_cast<char *>(buffer) + done, count - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool ASFileHandler::LocalDataSrcBin::mbRead(void *buffer, int count)
{
    // Comparing with what is left, instead of adding to the position, cannot overflow. A refused
    // read does not move the position.
    if (count < 0 || m_size - m_pos < count)
        return false;
    std::memcpy(buffer, m_data + m_pos, size_t(count));
    m_pos += count;
    return true;
}

// ---------------------------------------------------------------------------

ASFileHandler::ASFileHandler(ASSysFileCatalog *catalog, const QString &vault, const QString &serverLocation,
                             std::uint32_t port)
    : m_catalog(catalog)
    , m_vault(vault)
    , m_serverLocation(serverLocation)
    , m_port(port)
    , m_control(std::make_unique<CWinSocket>())
    , m_data(std::make_unique<CWinSocket>())
    , m_address(std::make_unique<Address>())
{}

ASFileHandler::~ASFileHandler()
{
    // The watcher may be blocked in a read on the control socket; the shutdown wakes it. It has to
    // be joined before the sockets go, and destroying a thread that is still joinable would end
    // the process.
    if (m_watcher.joinable()) {
        m_control->mvShutdownQuietly();
        m_watcher.join();
    }
    m_control->mvCloseQuietly();
    m_data->mvCloseQuietly();
}

// Takes effect with the next request, since commonStart resolves the address anew each time.
void ASFileHandler::mvSetServer(const QString &vault, const QString &serverLocation, std::uint32_t port)
{
    m_vault = vault;
    m_serverLocation = serverLocation;
    m_port = port;
}

HRESULT ASFileHandler::mhSetVault(const QString &vault)
{
    m_vault = vault;
    SettingsLight settings;
    Registry key;
    const QString shellRootName = QStringLiteral("ShellRoot");
    if (!settings.mbOpenVaultKey(vault, key, &shellRootName, false,
                                 SettingsLight::UserListFirst | SettingsLight::ReadAccess))
        return E_FVC_CANT_OPEN_REGISTRY;
    QString dbName, dbServer, shellRoot, serverLocation;
    DWORD port = 0;
    if (!key.mbGetString(QStringLiteral("DbName"), dbName) || !key.mbGetString(QStringLiteral("DbServer"), dbServer)
        || !key.mbGetString(shellRootName, shellRoot) || !key.mbGetString(QStringLiteral("ServerLoc"), serverLocation)
        || !key.mbGetDword(QStringLiteral("ServerPort"), port))
        return E_FVC_CANT_OPEN_REGISTRY;
    // The vault type is optional; a missing value counts as 0.
    DWORD vaultType = 0;
    if (!key.mbGetDword(QStringLiteral("VaultType"), vaultType))
        vaultType = 0;
    // Location, port and type are stored only once all required values have been read, so a failed
    // lookup keeps the former three.
    m_serverLocation = serverLocation;
    m_port = port;
    m_vaultType = vaultType;
    return S_OK;
}

// Call it after the header is built and before the request is sent, because it writes the ticket
// id into the header. The id there and the key in m_ticketKey belong together: commonStart and
// transfer prove a ticket only when both are present. The key is cleared first so that one from an
// earlier request is not used for this one. When issuing fails, the callers return without
// contacting the server.
HRESULT ASFileHandler::withTicket(CHeader &request)
{
    // Without a logged-in session of this process the request goes out
    // bare, and a server that guards its files refuses it.
    m_ticketKey.clear();
    if (!ASTickets::has(m_serverLocation, m_port, m_vault))
        return S_OK;
    ASTickets::Ticket ticket;
    const HRESULT hr = ASTickets::issue(m_serverLocation, m_port, m_vault, ticket);
    if (FAILED(hr))
        return hr;
    request.setTextD(ticket.id);
    m_ticketKey = ticket.key;
    return S_OK;
}

QString ASFileHandler::markerText() { return QStringLiteral("__8AE4098F-9507-47F4-8291-03548DF1C153__"); }

HRESULT ASFileHandler::mhGetSysFileID(const QString &name, std::int32_t type, std::int32_t &id)
{
    if (!m_catalog)
        return E_UNEXPECTED;
    QList<ASSysFileRecord> list(1);
    list[0].type = type;
    // Names longer than 259 characters are looked up by their first 259.
    list[0].name = name.left(259);
    const HRESULT hr = m_catalog->mhGetIDFromNameAndType(list);
    // The caller's id is left unchanged when the lookup fails.
    if (SUCCEEDED(hr))
        id = list[0].id;
    return hr;
}

HRESULT ASFileHandler::mhGetSysFiles(std::int32_t type, QList<ASSysFileRecord> &files)
{
    if (!m_catalog)
        return E_UNEXPECTED;
    return m_catalog->mhGetFiles(type, files, false, true, markerText());
}

// ---------------------------------------------------------------------------
// Common steps of a request.

HRESULT ASFileHandler::commonStart(const CHeader &request, bool download, HRESULT &verdict)
{
    // Two results leave this method: the return value tells whether the host could be resolved,
    // verdict holds the server's answer. Socket failures are thrown. transfer depends on the
    // difference, as it skips its closing exchange when the return value is a failure but not when
    // the verdict is one.
    SocketAddressList list;
    if (giResolveHost(m_serverLocation, QString::number(m_port), list) != 0 || list.empty())
        return E_FVC_SOCKET_CANT_GET_HOSTBYNAME;
    m_address->entry = list.front();
    m_haveAddress = true;
    // Connections left from an earlier request are closed before new ones are created.
    m_control->mvCloseQuietly();
    m_data->mvCloseQuietly();
    m_control->mvCreate(m_address->entry, true);
    m_control->mvConnect(m_address->entry, true);
    request.mvSendHeader(*m_control, secs());
    // A ticketed request proves itself on this connection alone.
    if (!m_ticketKey.isEmpty() && gbIsTransferTicketId(request.textD()))
        gvProveTransferTicket(*m_control, m_ticketKey, request, secs());
    // The server may send several words before its verdict. In a download each is acknowledged
    // with a zero word, wait words and info headers included; in other requests none is. A
    // download that receives a wait, an info header and then 0 thus sends three zeros and ends
    // with verdict 0. Each wait starts a new time-out, so a busy server can hold the client longer
    // than one period.
    for (;;) {
        const HRESULT word = readWord(*m_control);
        if (download && std::uint32_t(word) == kStatusInfoHeaderFollows) {
            InfoHeader info;
            // The info header must be taken off the connection to reach the next word; its content
            // is not used.
            info.mvReceiveHeader(*m_control, 0);
            sendWord(*m_control, 0);
            continue;
        }
        if (download)
            sendWord(*m_control, 0);
        if (word == E_FVC_WAIT)
            continue;
        verdict = word;
        return S_OK;
    }
}

// Runs a request that has no data phase, so the server's verdict is already the final result. With
// closeAfter false the control connection stays open until the next request or the destructor
// closes it.
HRESULT ASFileHandler::controlOnly(const CHeader &request, bool closeAfter)
{
    HRESULT result;
    try {
        HRESULT verdict = S_OK;
        result = commonStart(request, false, verdict);
        if (SUCCEEDED(result))
            result = verdict;
    } catch (const CWinSocketException &e) {
        result = e.mhGetCode();
    } catch (const std::exception &) {
        result = E_FVC_UNKNOWN_ERROR;
    }
    if (closeAfter)
        m_control->mvCloseQuietly();
    return result;
}

void ASFileHandler::startWatcher()
{
    // Set before the thread starts and written by the thread at its end. transfer looks at it only
    // after the join, so no lock is needed.
    m_watchResult = E_FAIL;
    CWinSocket *control = m_control.get();
    m_watcher = std::thread([this, control] {
        HRESULT result;
        try {
            do {
                // Wait words only prolong the wait; the first other word is the verdict. From here
                // until the join no other thread may read this socket, though transfer may still
                // write to it.
                result = readWord(*control);
            } while (result == E_FVC_WAIT);
        } catch (const CWinSocketException &e) {
            result = e.mhGetCode();
        }
        m_watchResult = result;
    });
}

// A download needs target and an upload needs source; the other may be null. The steps are request
// and verdict, data connection, content, then a common finish that runs after success and failure
// alike. Exceptions from the steps are turned into codes first, so the finish decides by result
// alone.
HRESULT ASFileHandler::transfer(CHeader &request, bool download, QIODevice *target, LocalDataSrc *source)
{
    HRESULT result = S_OK;
    // Error information left from an earlier request must not describe this one.
    SetErrorInfo(0, nullptr);
    try {
        HRESULT verdict = S_OK;
        result = commonStart(request, download, verdict);
        if (FAILED(result))
            return result; // no connection was made
        // After a refusal no data connection is opened and no watcher started; the finish below
        // only reports the code back.
        if (FAILED(verdict)) {
            result = verdict;
        } else {
            CHeader dataHeader;
            // The request id ties the second connection to the request already accepted on the
            // first.
            dataHeader.mvSetDataHeader(request.requestId());
            // The data connection proves the request's ticket again, on its
            // own exchange: the request id alone claims nothing.
            const bool ticketed = !m_ticketKey.isEmpty() && gbIsTransferTicketId(request.textD());
            if (ticketed)
                dataHeader.setTextD(request.textD());
            m_data->mvCreate(m_address->entry, true);
            m_data->mvConnect(m_address->entry, true);
            dataHeader.mvSendHeader(*m_data, secs());
            if (ticketed)
                gvProveTransferTicket(*m_data, m_ticketKey, dataHeader, secs());
            // Started only once the data connection stands. If connecting fails, no thread has to
            // be stopped and the finish goes straight to its last part.
            startWatcher();
            if (download)
                dataPhaseDownload(*target);
            else
                dataPhaseUpload(*source, request.fileSize());
        }
    } catch (const CWinSocketException &e) {
        // An exception whose code is not a failure must not pass for success.
        result = FAILED(e.mhGetCode()) ? e.mhGetCode() : E_FVC_UNKNOWN_ERROR;
    } catch (const ComError &e) {
        result = e.error();
        // Throwing took the error information from the thread; give it back
        // so the caller can read the text.
        SetErrorInfo(0, e.errorInfo().get());
    } catch (const std::exception &) {
        result = E_FVC_UNKNOWN_ERROR;
    }

    // Common finish.
    m_data->mvCloseQuietly();
    if (m_watcher.joinable()) {
        if (SUCCEEDED(result)) {
            // The watcher ends with the server's verdict or its own time-out.
            m_watcher.join();
            // Content that went through without a local error can still be rejected by the server,
            // and that verdict then becomes the result.
            if (FAILED(m_watchResult))
                result = m_watchResult;
        } else {
            // Tell the server at once, then wake the watcher and wait for it:
            // no thread outlives the transfer that started it.
            try {
                sendWord(*m_control, result);
            } catch (const CWinSocketException &) {}
            m_control->mvShutdownQuietly();
            m_watcher.join();
            m_control->mvCloseQuietly();
            return result;
        }
    }
    // Closing exchange: the client reports its result and, after success, waits for the server's
    // last word, which becomes the return value. A clean transfer therefore needs three good
    // answers: the first verdict, the watcher's and this one. After a failure nothing is awaited,
    // and where connecting failed there is nobody to tell. The control connection is left open;
    // commonStart or the destructor closes it.
    if (m_control->hasHandle() && result != E_FVC_SOCKET_CANT_CONNECT) {
        try {
            sendWord(*m_control, result);
            if (SUCCEEDED(result)) {
                HRESULT word;
                do {
                    word = readWord(*m_control);
                } while (word == E_FVC_WAIT);
                result = word;
            }
        } catch (const CWinSocketException &e) {
            // A broken connection while reporting must not hide the failure being reported.
            if (SUCCEEDED(result))
                result = e.mhGetCode();
        }
    }
    return result;
}

// Wraps the data connection for the content only. Call it after the eight size bytes have passed,
// since those travel on the plain socket and the peer expects that order. The returned socket
// works on the connection of m_data, so it must not be used after that is closed.
std::unique_ptr<CWinSocket> ASFileHandler::cipherSocket(bool oldScheme)
{
    if (oldScheme) {
        auto ds = std::make_unique<CryptDataSocket>(m_data->handle());
        ds->mvSetupKey(m_vault);
        return ds;
    }
    auto cs = std::make_unique<CryptSocket>(*m_data);
    // The identity, location and port joined by a colon, has to be set before mvInitClient runs.
    cs->mvSetServerIdentity(m_serverLocation + QLatin1Char(':') + QString::number(m_port));
    cs->mvInitClient();
    return cs;
}

// Reads in the fixed order of the stream: eight size bytes, the content through the cipher socket,
// then digest length and digest directly from m_data. Failures are thrown and become codes in
// transfer.
void ASFileHandler::dataPhaseDownload(QIODevice &target)
{
    const int chunk = SocketSwitches::instance().transferBufferSize();
    std::uint8_t sizeBytes[8];
    m_data->mvRead(sizeBytes, 8, secs());
    // Lowest byte first: 00 10 followed by six zeros gives 4096. Each byte is widened before the
    // shift, because shifting a 32-bit value by up to 56 places is undefined.
    std::uint64_t size = 0;
    for (int i = 0; i < 8; ++i)
        size |= std::uint64_t(sizeBytes[i]) << (8 * i);
    const bool oldScheme = gbUseOldCrypt();
    // The local settings alone decide whether a digest is awaited, so the server has to send one
    // whenever they ask for it.
    const bool checksum = !oldScheme && giUseChecksum() != 0;
    const std::unique_ptr<CWinSocket> reader = cipherSocket(oldScheme);
    // Two buffers take turns: while one chunk is hashed on the worker's
    // thread the next one is received into the other. The buffers are
    // declared before the worker, so the worker is done with them before
    // they go.
    const size_t bufferSize = size_t(std::min<std::uint64_t>(std::uint64_t(chunk), std::max<std::uint64_t>(size, 1)));
    std::vector<char> buffers[2];
    buffers[0].resize(bufferSize);
    // The second buffer is needed only when there is a next chunk to receive during hashing. Left
    // empty, it keeps turn at 0 and the first buffer serves throughout.
    if (checksum && size > std::uint64_t(chunk))
        buffers[1].resize(bufferSize);
    ChecksumWorker hash;
    int turn = 0;
    for (std::uint64_t left = size; left > 0;) {
        const int n = int(std::min<std::uint64_t>(left, std::uint64_t(chunk)));
        // With chunks of 100 bytes, 250 bytes arrive as 100 in buffer 0, 100 in buffer 1 and 50 in
        // buffer 0. The first buffer is refilled after the second mbAdd, so by then the worker
        // must have finished with the first chunk.
        char *buffer = buffers[turn].data();
        if (!buffers[1].empty())
            turn ^= 1;
        reader->mvRead(buffer, n, secs());
        if (checksum && !hash.mbAdd(buffer, size_t(n)))
            failIntegrity(QStringLiteral("Failure to update hash"));
        // Content reaches the target before the digest is checked. After any failure the target
        // may hold partial or wrong bytes, and the caller has to discard them.
        if (target.write(buffer, n) != n)
            fail(QStringLiteral("Could not write the local file."), E_VONK_DISK_FULL);
        left -= std::uint64_t(n);
    }
    if (size != 0 && checksum) {
        const std::uint32_t len = m_data->muReadWord(secs());
        // The length comes from the peer, so it is bounded before memory is allocated for it.
        if (len == 0 || len > kMaxDigest)
            fail(QStringLiteral("The peer sent a length beyond the accepted limit."), E_INVALIDARG);
        QByteArray digest(int(len), Qt::Uninitialized);
        m_data->mvRead(digest.data(), int(len), secs());
        const QByteArray local = hash.moFinish();
        // An empty digest means that hashing itself failed, which is reported apart from a
        // mismatch.
        if (local.isEmpty())
            failIntegrity(QStringLiteral("Failure to update hash"));
        if (digest != local)
            failIntegrity(QStringLiteral("Checksum verification failed"));
    }
}

// Writes the same stream that dataPhaseDownload reads. The size was limited by mhSendFile and must
// match what the source can deliver, because the peer is told it before the first content byte.
void ASFileHandler::dataPhaseUpload(LocalDataSrc &source, std::int64_t size)
{
    const int chunk = SocketSwitches::instance().transferBufferSize();
    std::uint8_t sizeBytes[8];
    // Lowest byte first: 300 is sent as 2C 01 and six zeros.
    for (int i = 0; i < 8; ++i)
        sizeBytes[i] = std::uint8_t(std::uint64_t(size) >> (8 * i));
    m_data->miWrite(sizeBytes, 8, secs());
    const bool oldScheme = gbUseOldCrypt();
    const bool checksum = !oldScheme && giUseChecksum() != 0;
    const std::unique_ptr<CWinSocket> writer = cipherSocket(oldScheme);
    // The worker hashes a chunk while it is enciphered, and the pipeline
    // sends one message while the next is read and enciphered. The buffer
    // is declared before the worker so the worker is done with it first;
    // the pipeline is declared last, so on a failure it stops and joins its
    // thread before anything it uses goes.
    std::vector<char> buffer(size_t(std::min<std::int64_t>(chunk, std::max<std::int64_t>(size, 1))));
    ChecksumWorker hash;
    SendPipeline pipeline(*writer, secs());
    for (std::int64_t left = size; left > 0;) {
        const int n = int(std::min<std::int64_t>(left, chunk));
        // There is only one buffer, so the worker must be done with the previous chunk before the
        // next read overwrites it.
        if (checksum && !hash.mbWait())
            failIntegrity(QStringLiteral("Failed to update hash"));
        // Also reached when the source has become shorter than the size already announced; the
        // transfer cannot be completed then.
        if (!source.mbRead(buffer.data(), n))
            fail(QStringLiteral("Could not read the file to send."), E_FVC_IO_ERROR);
        if (checksum && !hash.mbAdd(buffer.data(), size_t(n)))
            failIntegrity(QStringLiteral("Failed to update hash"));
        // The worker may still be hashing these bytes, which is harmless as both sides only read
        // them. The next round refills the buffer, so mvWrite must not need it after returning.
        pipeline.mvWrite(buffer.data(), n);
        left -= n;
    }
    // Every message is on the wire before the digest follows.
    pipeline.mvFinish();
    // An empty file has no digest in either direction.
    if (size != 0 && checksum) {
        const QByteArray digest = hash.moFinish();
        if (digest.isEmpty())
            failIntegrity(QStringLiteral("Failed to update hash"));
        m_data->mvWriteWord(std::uint32_t(digest.size()), secs());
        m_data->miWrite(digest.constData(), int(digest.size()), secs());
    }
}

// ---------------------------------------------------------------------------
// Downloads.

HRESULT ASFileHandler::mhGetFile(QIODevice &target, std::int32_t fileId, std::int32_t type)
{
    CHeader h;
    try {
        // Building the header may throw. Nothing has been sent at this point, so there is nothing
        // to undo.
        h.mvSetGetFileRequest(modeOf(type), fileId, 1, 0, 0, m_vault);
    } catch (const std::exception &) {
        return E_FVC_UNKNOWN_ERROR;
    }
    if (const HRESULT ticket = withTicket(h); FAILED(ticket))
        return ticket;
    return transfer(h, true, &target, nullptr);
}

// Stops at the first failure; files fetched before it stay in place. With resolve the ids are
// first looked up by name and type, otherwise the records must already carry them.
HRESULT ASFileHandler::mhGetFiles(QList<ASSysFileRecord> &files, bool resolve)
{
    if (resolve) {
        if (!m_catalog)
            return E_UNEXPECTED;
        const HRESULT hr = m_catalog->mhGetIDFromNameAndType(files);
        if (FAILED(hr))
            return hr;
    }
    for (const ASSysFileRecord &rec : files) {
        // An id of 0 marks a record without a stored file.
        if (rec.id == 0)
            return E_FVC_FILE_NOT_FOUND;
        // The download goes to a temporary file beside the target that
        // replaces it only when complete, so a failure neither leaves a
        // partial new file nor damages one that was there before.
        QSaveFile file(rec.localPath);
        if (!file.open(QIODevice::WriteOnly))
            return E_FVC_CANT_OPEN_LOCAL_FILE;
        HRESULT hr = mhGetFile(file, rec.id, rec.type);
        if (FAILED(hr)) {
            file.cancelWriting();
            return hr;
        }
        // Only the commit puts the new file in place of the old one, so its failure counts as a
        // failed download.
        if (!file.commit())
            return E_VONK_DISK_FULL;
    }
    return S_OK;
}

HRESULT ASFileHandler::mhGetFileToBuffer(std::int32_t fileId, std::int32_t type, QByteArray &bytes)
{
    bytes.clear();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const HRESULT hr = mhGetFile(buffer, fileId, type);
    buffer.close();
    // Drops content received before the failure, which may be incomplete or may have failed its
    // digest.
    if (FAILED(hr))
        bytes.clear();
    return hr;
}

// ---------------------------------------------------------------------------
// Uploads.

HRESULT ASFileHandler::mhSendFile(LocalDataSrc &source, std::int32_t fileId, std::int32_t type)
{
    const std::int64_t size = source.miGetSize();
    // At most 2,147,483,647 bytes, checked before any connection is made.
    if (size < 0 || size > 0x7FFFFFFF)
        return E_VONK_BAD_LENGTH;
    // No delete before or after: the server keeps the new bytes under a
    // temporary name and swaps them in for a stored copy only once the
    // upload is confirmed, so a replacement that breaks off (or a client or
    // server killed half-way) leaves the old file as it was. Callers that
    // registered a new id remove it again after a failure.
    m_control->mvCloseQuietly();
    m_data->mvCloseQuietly();
    CHeader h;
    try {
        h.mvSetFileRequest(Op_AddFile, modeOf(type), fileId, m_vault, size, QString(), 0);
    } catch (const std::exception &) {
        return E_FVC_UNKNOWN_ERROR;
    }
    if (const HRESULT ticket = withTicket(h); FAILED(ticket))
        return ticket;
    return transfer(h, false, nullptr, &source);
}

HRESULT ASFileHandler::mhAddFileFromStream(const QString &name, std::int32_t type, bool registration, QIODevice &file,
                                           std::int32_t *id)
{
    if (!m_catalog)
        return E_UNEXPECTED;
    QList<ASSysFileRecord> list(1);
    list[0].name = name;
    list[0].type = type;
    // Registration comes first because the upload needs the id that the catalog assigns.
    HRESULT hr = m_catalog->mhAddFiles(list, registration);
    if (FAILED(hr))
        return hr;
    const std::int32_t newId = list[0].id;
    LocalDataSrcFile source(file);
    hr = mhSendFile(source, newId, type);
    if (FAILED(hr)) {
        if (id)
            *id = 0;
        // Takes back the new registration. A server that never stored the file answers that it was
        // not found, which mhRemoveFiles accepts before it removes the record. The outcome is
        // ignored so that the caller gets the upload's error.
        mhRemoveFiles({newId}, type);
        return hr;
    }
    if (id)
        *id = newId;
    return hr;
}

HRESULT ASFileHandler::mhAddFileFromBuffer(const QString &name, std::int32_t type, bool registration, const void *bytes,
                                           std::int64_t count, std::int32_t *id)
{
    if (count < 0 || count > 0x7FFFFFFF)
        return E_VONK_BAD_LENGTH;
    // Wraps the caller's memory without copying it. That is enough because the upload has ended
    // when this method returns.
    QByteArray data = QByteArray::fromRawData(static_cast<const char *>(bytes), qsizetype(count));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly))
        return E_VONK_IO_ERROR;
    return mhAddFileFromStream(name, type, registration, buffer, id);
}

HRESULT ASFileHandler::mhAddFiles(QList<ASSysFileRecord> &files, bool registration, bool transferOnly)
{
    // With transferOnly the records must already carry their ids; the catalog is neither needed
    // nor changed, and a failure removes nothing.
    if (!transferOnly) {
        if (!m_catalog)
            return E_UNEXPECTED;
        const HRESULT hr = m_catalog->mhAddFiles(files, registration);
        if (FAILED(hr))
            return hr;
    }
    for (const ASSysFileRecord &rec : files) {
        HRESULT hr;
        // A local path takes precedence over data held in the record. Without a path the record's
        // data is sent, even if it is empty.
        if (!rec.localPath.isEmpty()) {
            QFile file(rec.localPath);
            if (!file.open(QIODevice::ReadOnly))
                hr = E_VONK_IO_ERROR;
            else {
                LocalDataSrcFile source(file);
                hr = mhSendFile(source, rec.id, rec.type);
            }
        } else {
            LocalDataSrcBin source(rec.data.constData(), rec.data.size());
            hr = mhSendFile(source, rec.id, rec.type);
        }
        if (FAILED(hr)) {
            if (transferOnly)
                return hr;
            // The whole list was registered together, so it is removed together: if the second of
            // three uploads fails, removal is attempted for all three, including the one already
            // stored.
            for (const ASSysFileRecord &r : files)
                mhRemoveFiles({r.id}, r.type);
            return hr;
        }
    }
    return S_OK;
}

// ---------------------------------------------------------------------------
// Removal and other requests.

HRESULT ASFileHandler::mhDeleteFile(std::int32_t fileId, std::int32_t type)
{
    CHeader h;
    try {
        h.mvSetDeleteRequest(modeOf(type), fileId, m_vault);
    } catch (const std::exception &) {
        return E_FVC_UNKNOWN_ERROR;
    }
    if (const HRESULT ticket = withTicket(h); FAILED(ticket))
        return ticket;
    return controlOnly(h, true);
}

// Deletes on the server first and in the catalog afterwards, so a record does not vanish while its
// file is still stored. A file the server does not know counts as deleted. Any other failure ends
// the loop, but ids handled before it still leave the catalog: with 5, 6 and 7, where 6 fails, 5
// is removed, 6 and 7 keep their records, and the error of 6 is returned.
HRESULT ASFileHandler::mhRemoveFiles(const QList<std::int32_t> &ids, std::int32_t type)
{
    QList<std::int32_t> removed;
    HRESULT stop = S_OK;
    for (std::int32_t id : ids) {
        const HRESULT hr = mhDeleteFile(id, type);
        if (FAILED(hr) && hr != E_FVC_FILE_NOT_FOUND) {
            stop = hr;
            break;
        }
        removed.append(id);
    }
    HRESULT dbResult = S_OK;
    if (!removed.isEmpty() && m_catalog)
        dbResult = m_catalog->mhRemoveFiles(removed);
    return FAILED(stop) ? stop : dbResult;
}

HRESULT ASFileHandler::mhRollbackFile(std::int32_t fileId, std::int32_t type)
{
    CHeader h;
    try {
        h.mvSetRollbackRequest(modeOf(type), fileId, 1, 0, m_vault);
    } catch (const std::exception &) {
        return E_FVC_UNKNOWN_ERROR;
    }
    if (const HRESULT ticket = withTicket(h); FAILED(ticket))
        return ticket;
    return controlOnly(h, true);
}

// One failed rollback does not stop the others. Ids the server reports as not found are collected,
// and their catalog records are removed together at the end.
HRESULT ASFileHandler::mhRollbackFiles(QList<ASSysFileRecord> &files, bool resolve)
{
    if (resolve) {
        if (!m_catalog)
            return E_UNEXPECTED;
        const HRESULT hr = m_catalog->mhGetIDFromNameAndType(files);
        if (FAILED(hr))
            return hr;
    }
    QList<std::int32_t> unknown;
    for (const ASSysFileRecord &rec : files) {
        // Without an id there is nothing to ask the server about.
        if (rec.id == 0)
            continue;
        if (mhRollbackFile(rec.id, rec.type) == E_FVC_FILE_NOT_FOUND)
            unknown.append(rec.id);
    }
    if (!unknown.isEmpty() && m_catalog) {
        const HRESULT hr = m_catalog->mhRemoveFiles(unknown);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Registers the name and sends the text inside the request header, so no data connection is
// needed.
HRESULT ASFileHandler::mhAddFileWithText(const QString &name, const QString &text, std::int32_t &id)
{
    if (!m_catalog)
        return E_UNEXPECTED;
    QList<ASSysFileRecord> list(1);
    list[0].name = name;
    list[0].type = 0;
    const HRESULT reg = m_catalog->mhAddFiles(list, true);
    if (FAILED(reg))
        return reg;
    // Handed out before the server is contacted, so the caller has the new id even if a later step
    // fails.
    id = list[0].id;
    CHeader h;
    try {
        h.mvSetRequest16(id, text, m_vault);
    } catch (const std::exception &) {
        return E_FVC_UNKNOWN_ERROR;
    }
    if (const HRESULT ticket = withTicket(h); FAILED(ticket))
        return ticket;
    const HRESULT verdict = controlOnly(h, false);
    // On success the catalog's own code is returned, so a success value other than S_OK reaches
    // the caller.
    return FAILED(verdict) ? verdict : reg;
}
