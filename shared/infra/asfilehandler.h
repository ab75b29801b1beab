#pragma once
// Client side of the archive-server file transfer for a vault's system files.
//
// The file records (id, name, type) live in the vault database and are
// reached through an ASSysFileCatalog (the data-access library's system-file
// class behind a narrow interface); the archive server holds the bytes.
//
// Each transfer uses two connections to the archive server: a control
// connection carrying the request header and the server's status words, and
// a data connection carrying the size, the key exchange, the encrypted
// chunks and an optional SHA-1 digest. A watcher thread reads the control
// connection while the calling thread moves the data; its verdict is kept by
// the handler (not process-wide), and a transfer never returns while its
// watcher still runs: after a failure the handler sends its result, shuts the
// control connection down and joins the watcher.
//
// Uploads carry sizes as signed 32-bit counts; a source above 2^31 - 1 bytes
// is refused with E_VONK_BAD_LENGTH. A failed host lookup gives
// E_FVC_SOCKET_CANT_GET_HOSTBYNAME.
//
// A transfer whose bytes fail the integrity check (digest mismatch, hash
// failure) returns NTE_BAD_DATA and leaves the text ("Checksum verification
// failed", "Failure to update hash", "Failed to update hash") in the calling
// thread's error information (GetErrorInfo). Every transfer clears the
// thread's error information when it starts.

#include "platform/hresult.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <thread>

class CHeader;
class CWinSocket;
class QIODevice;

// One system-file record as the transfer sees it.
struct ASSysFileRecord
{
    std::int32_t id = 0; // 0 = not yet known
    std::int32_t type = 0;
    QString name;
    QString localPath; // empty: the bytes are in data
    QByteArray data;
};

// The vault database's system-file records.
class ASSysFileCatalog
{
public:
    virtual ~ASSysFileCatalog();
    virtual HRESULT mhGetFiles(std::int32_t type, QList<ASSysFileRecord> &files, bool flagA, bool flagB,
                               const QString &marker) = 0;
    // Fills each record's id from its name and type (0 when unknown).
    virtual HRESULT mhGetIDFromNameAndType(QList<ASSysFileRecord> &files) = 0;
    // Registers the records and fills their new ids.
    virtual HRESULT mhAddFiles(QList<ASSysFileRecord> &files, bool registration) = 0;
    virtual HRESULT mhRemoveFiles(const QList<std::int32_t> &ids) = 0;
};

class ASFileHandler
{
public:
    // Source of upload bytes.
    class LocalDataSrc
    {
    public:
        virtual ~LocalDataSrc();
        virtual std::int64_t miGetSize() = 0;
        // True when exactly count bytes were delivered.
        virtual bool mbRead(void *buffer, int count) = 0;
    };
    class LocalDataSrcFile : public LocalDataSrc
    {
    public:
        explicit LocalDataSrcFile(QIODevice &file);
        std::int64_t miGetSize() override;
        bool mbRead(void *buffer, int count) override;

    private:
        QIODevice &m_file;
        std::int64_t m_size;
    };
    class LocalDataSrcBin : public LocalDataSrc
    {
    public:
        LocalDataSrcBin(const void *data, std::int64_t size) : m_data(static_cast<const char *>(data)), m_size(size) {}
        std::int64_t miGetSize() override { return m_size; }
        bool mbRead(void *buffer, int count) override;

    private:
        const char *m_data;
        std::int64_t m_size;
        std::int64_t m_pos = 0;
    };

    // The catalog is not owned and must outlive the handler.
    ASFileHandler(ASSysFileCatalog *catalog, const QString &vault, const QString &serverLocation, std::uint32_t port);
    virtual ~ASFileHandler();
    ASFileHandler(const ASFileHandler &) = delete;
    ASFileHandler &operator=(const ASFileHandler &) = delete;

    void mvSetServer(const QString &vault, const QString &serverLocation, std::uint32_t port);
    // Takes the vault name and reads the archive server's location and port
    // from the vault's registry key (user list first, then the machine's).
    // The key must hold the strings DbName, DbServer, ShellRoot and ServerLoc
    // and the DWORD ServerPort; VaultType is read when present. A vault that
    // is not configured so gives E_FVC_CANT_OPEN_REGISTRY and leaves the
    // server location and port as they were (the vault name is taken).
    HRESULT mhSetVault(const QString &vault);
    const QString &vaultName() const { return m_vault; }
    const QString &serverLocation() const { return m_serverLocation; }
    std::uint32_t serverPort() const { return m_port; }
    std::uint32_t vaultType() const { return m_vaultType; }

    // --- database ---
    HRESULT mhGetSysFileID(const QString &name, std::int32_t type, std::int32_t &id);
    HRESULT mhGetSysFiles(std::int32_t type, QList<ASSysFileRecord> &files);

    // --- downloads ---
    HRESULT mhGetFile(QIODevice &target, std::int32_t fileId, std::int32_t type);
    // Downloads each record to its local path. A failed download leaves an
    // existing local file as it was and removes a file it created.
    HRESULT mhGetFiles(QList<ASSysFileRecord> &files, bool resolve);
    HRESULT mhGetFileToBuffer(std::int32_t fileId, std::int32_t type, QByteArray &bytes);

    // --- uploads ---
    // Stores the source's bytes as the file id. A stored file of that id is
    // replaced only when the upload succeeded; after a failure it is left
    // as it was.
    HRESULT mhSendFile(LocalDataSrc &source, std::int32_t fileId, std::int32_t type);
    HRESULT mhAddFileFromStream(const QString &name, std::int32_t type, bool registration, QIODevice &file,
                                std::int32_t *id);
    HRESULT mhAddFileFromBuffer(const QString &name, std::int32_t type, bool registration, const void *bytes,
                                std::int64_t count, std::int32_t *id);
    HRESULT mhAddFiles(QList<ASSysFileRecord> &files, bool registration, bool transferOnly);

    // --- removal and other requests ---
    HRESULT mhDeleteFile(std::int32_t fileId, std::int32_t type);
    HRESULT mhRemoveFiles(const QList<std::int32_t> &ids, std::int32_t type);
    HRESULT mhRollbackFile(std::int32_t fileId, std::int32_t type);
    HRESULT mhRollbackFiles(QList<ASSysFileRecord> &files, bool resolve);
    HRESULT mhAddFileWithText(const QString &name, const QString &text, std::int32_t &id);

    // The marker text handed to the catalog by mhGetSysFiles: a name prefix;
    // the data layer leaves out the records whose names begin with it.
    static QString markerText();

private:
    // Asks the session of this process that logged in to the vault (or the
    // server) for a transfer ticket of this one request: its id goes into
    // text D of the request, its key is kept for the proof that follows the
    // header on the request's connection. S_OK and nothing put when no
    // session is logged in.
    HRESULT withTicket(CHeader &request);
    static std::int32_t modeOf(std::int32_t type) { return type == 0 ? 1 : 2; }
    HRESULT controlOnly(const CHeader &request, bool closeAfter);
    HRESULT commonStart(const CHeader &request, bool download, HRESULT &verdict);
    HRESULT transfer(CHeader &request, bool download, QIODevice *target, LocalDataSrc *source);
    void startWatcher();
    void finishWatcher(bool failed, HRESULT result);
    void dataPhaseDownload(QIODevice &target);
    void dataPhaseUpload(LocalDataSrc &source, std::int64_t size);
    // The enciphering socket over the data connection: the vault's key for
    // the older scheme, otherwise a key exchange with the pinned server.
    std::unique_ptr<CWinSocket> cipherSocket(bool oldScheme);

    ASSysFileCatalog *m_catalog;
    QString m_vault;
    QString m_serverLocation;
    std::uint32_t m_port = 0;
    std::uint32_t m_vaultType = 0;
    std::unique_ptr<CWinSocket> m_control;
    std::unique_ptr<CWinSocket> m_data;
    std::thread m_watcher;
    // The watcher's verdict; written by the watcher before it ends and read
    // only after it was joined.
    HRESULT m_watchResult = 0;
    bool m_haveAddress = false;
    // The key of the ticket in the current request's text D (empty: none).
    QByteArray m_ticketKey;
    struct Address;
    std::unique_ptr<Address> m_address;
};
