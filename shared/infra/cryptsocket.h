#pragma once
// Encrypted streams of the archive-server data channel.
//
// CryptSocket: after a key exchange on an open connection, every whole-buffer
// send (miWrite) or receive (mvRead) is enciphered as one message without a
// length prefix; the reader calls mvRead with the same byte count the writer
// passed to miWrite, from which it computes the cipher size.
//
// Normal scheme: the client generates an AES key (256 bits, 128 with the
// UseAES128 switch), wraps it with the server's 2048-bit RSA public key
// (PKCS #1 v1.5, 245-byte chunks into 256-byte blocks) and sends it; data
// then travel AES-CBC with PKCS padding and an all-zero IV for every message,
// so an n-byte message is 16 * (n / 16 + 1) bytes on the wire.
//
// Key blobs (our own layout, the same on both ends; integers little-endian):
//   public key blob   "HSRK" (4 ASCII bytes), version u32 = 1, DER length u32,
//                     DER SubjectPublicKeyInfo of a 2048-bit RSA key
//   AES key blob      "HSAK" (4 ASCII bytes), version u32 = 1, key length u32
//                     (16 or 32), the raw key bytes
// Exchange on the wire (each length u32):
//   server -> client  length L, public key blob (L <= kMaxKeyBlob)
//   client -> server  length M, RSA-wrapped AES key blob (M a multiple of
//                     256, at most kMaxWrappedKey)
//
// The client pins the server's public key: the SHA-256 of the DER key is
// stored with the server entry on first contact (ServerKeyPins) and a
// different key later is refused with E_FVC_SOCKET_CANT_CONNECT.
//
// Older scheme (UseOldCrypt, off by default): the server sends the public
// half of an RSA key-exchange key, the client answers with its process-wide
// DES key wrapped in it; messages are DES-CBC with PKCS padding, 8 * (n / 8 + 1)
// bytes. CryptDataSocket carries a transfer's data in that scheme with RC4
// keyed from the MD5 of per-vault key material, restarted for every buffer.
// Those ciphers come from OpenSSL's legacy provider, loaded on first use.
//
// Every length a peer sends is checked against a cap before anything is
// allocated; over the cap the operation fails with E_INVALIDARG and the
// caller closes the connection.

#include "shared/infra/winsocket.h"

#include "platform/hresult_codes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class CHeader;
struct evp_pkey_st;
struct evp_cipher_ctx_st;
struct evp_md_ctx_st;

// Bad data (cryptographic failure, digest mismatch); the older name of
// NTE_BAD_DATA.
inline constexpr HRESULT kNteBadData = NTE_BAD_DATA;
// The archive server takes no more connections now (overall or from the
// peer's address): HRESULT_FROM_WIN32(ERROR_REQ_NOT_ACCEP). It is the status
// word of a refused connection.
inline constexpr HRESULT kServerBusy = HRESULT(0x80070047u);

inline constexpr std::uint32_t kMaxKeyBlob = 4096;
inline constexpr std::uint32_t kMaxWrappedKey = 1024;
inline constexpr std::uint32_t kMaxKeyMaterial = 1024;
inline constexpr std::uint32_t kMaxDigest = 64;

// Switches of the encryption: DWORD values of the machine settings, below
// the product root's key "Cryptography" (UseAES128, UseOldCrypt,
// UseChecksum) and in the product root itself (UseEncryptionFileTransfer);
// non-zero = on, a missing value keeps the default.
//
// instance() reads all four once, on first use; tests and the server may set
// the fields directly afterwards. UseOldCrypt and UseChecksum are read again
// at every call of gbUseOldCrypt and giUseChecksum: a value present in the
// registry then wins over the field, a missing one leaves the field's value.
struct CryptSwitches
{
    bool useAes128 = false;
    bool useOldCrypt = false;
    std::uint32_t useChecksum = 1;
    bool useEncryptionFileTransfer = true;

    static CryptSwitches &instance();
    // The switches as the registry store holds them now.
    static CryptSwitches fromRegistry();
};
bool gbUseAes128();
bool gbUseOldCrypt();
std::uint32_t giUseChecksum();
bool gbUseEncryptionFileTransfer();

// Transfer tickets of file requests (platform/asticket.h). A ticketed
// request's header carries the ticket's id alone as its text D. Right after
// that header the two ends of the connection run a key exchange of their own
// (X25519, a fresh key pair on each end for each connection): the server
// sends its public key (kTransferKeyBytes), the client answers with its own
// public key and the proof (kTransferProofBytes): the HMAC-SHA256, under the
// ticket's key, of the request header's body with text D empty followed by
// the connection's binding. The binding is the SHA-256 of the server's and
// the client's public keys and of their shared secret, which only the two
// ends of that connection know. Every field of the request (its id,
// operation, vault, file, size and texts) is covered, so the proof fits that
// one request on that one connection: a header copied onto another
// connection, even with the client's key and proof copied too, meets another
// server key there and its proof does not fit. The data connection of a
// download or upload runs the same exchange after its Op_Data header (text D
// the request's ticket id), with a proof of that header under the same key.
inline constexpr int kTransferKeyBytes = 32;
inline constexpr int kTransferProofBytes = 32;

// One end's key pair of the exchange above.
class TransferKeyExchange
{
public:
    TransferKeyExchange(); // makes a fresh key pair
    ~TransferKeyExchange();
    TransferKeyExchange(const TransferKeyExchange &) = delete;
    TransferKeyExchange &operator=(const TransferKeyExchange &) = delete;

    // Our public key (kTransferKeyBytes); empty when no key could be made.
    QByteArray publicKey() const;
    // The connection's binding from the server's and the client's public
    // keys (one of them ours); empty when the peer's key is not a usable key.
    QByteArray binding(const QByteArray &serverKey, const QByteArray &clientKey) const;

private:
    evp_pkey_st *m_key = nullptr;
};

// The proof (kTransferProofBytes) of request under the ticket's key on the
// connection with this binding; empty when either is empty.
QByteArray gsTransferProof(const QByteArray &key, const CHeader &request, const QByteArray &binding);
// Whether text is a ticket id as a client sends it (32 hexadecimal digits).
bool gbIsTransferTicketId(const QString &text);
// Client: after the header of a ticketed request went out on control, runs
// the exchange and sends the proof. Throws CWinSocketException when the
// connection fails or the server's key is unusable.
void gvProveTransferTicket(CWinSocket &control, const QByteArray &ticketKey, const CHeader &request, int seconds);
// Server: after the header of a ticketed request (text D a ticket id) came
// in on control, runs the exchange and reads the client's proof. Gives the
// text D the ticket store checks, "<id>.<proof>.<binding>" (both in
// hexadecimal digits): made here from what this connection's exchange gave,
// never taken from the wire. Throws CWinSocketException like the client.
QString gsReceiveTransferProof(CWinSocket &control, const QString &ticketId, int seconds);
// Splits the store's text D into ticket id, proof and binding; false when it
// has not that form.
bool gbSplitTransferTicketText(const QString &text, QString &id, QByteArray &proof, QByteArray &binding);
// Compares two proofs in time that does not depend on where they differ.
bool gbSameProof(const QByteArray &a, const QByteArray &b);

// Where the client keeps the pinned public keys of archive servers, one per
// server entry ("host:port"). The default store is RegistryServerKeyPins.
class ServerKeyPins
{
public:
    virtual ~ServerKeyPins();
    virtual std::optional<QByteArray> pinnedKey(const QString &server) = 0;
    virtual bool storePin(const QString &server, const QByteArray &fingerprint) = 0;

    // The store the client uses; setCurrent replaces it (nullptr restores
    // the default). The caller keeps ownership of a store it sets.
    static ServerKeyPins *current();
    static void setCurrent(ServerKeyPins *store);
};

// Pins in the user's registry hive below the product root: key
// "Servers\<host:port>", REG_BINARY value "PublicKeySha256" (the SHA-256 of
// the server's DER public key). Key names ignore case, like host names. A
// server entry that cannot name a key (empty, or holding "\") has no pin and
// cannot store one. Every call reads or writes the store, so pins survive
// the client object and the process.
class RegistryServerKeyPins : public ServerKeyPins
{
public:
    std::optional<QByteArray> pinnedKey(const QString &server) override;
    bool storePin(const QString &server, const QByteArray &fingerprint) override;

    // "Servers\<server>", or empty for an entry that cannot name a key.
    static QString keyPath(const QString &server);
    static QString valueName();
};

// Pins kept in memory only (tests, tools that must not touch settings).
class MemoryServerKeyPins : public ServerKeyPins
{
public:
    std::optional<QByteArray> pinnedKey(const QString &server) override;
    bool storePin(const QString &server, const QByteArray &fingerprint) override;

private:
    std::mutex m_mutex;
    std::vector<std::pair<QString, QByteArray>> m_pins;
};

// Cipher state of one socket (or of the server's process-wide key pair).
struct CryptHandles
{
    int rsaBits = 2048;
    int aesBits = 256;
    int rsaBlock = 256;
    int rsaChunk = 245;

    evp_pkey_st *rsaKey = nullptr;
    QByteArray aesKey;
    evp_cipher_ctx_st *encCtx = nullptr;
    evp_cipher_ctx_st *decCtx = nullptr;
    evp_md_ctx_st *sha1 = nullptr;

    CryptHandles();
    ~CryptHandles();
    CryptHandles(const CryptHandles &) = delete;
    CryptHandles &operator=(const CryptHandles &) = delete;

    void mvClose();
    bool mhGenerateAesKey();
    QByteArray moExportAesKey() const;
    bool mhImportAesKey(const QByteArray &blob);
    // Imports a public key blob (layout above), or a private key (PKCS #8 DER)
    // when isPrivate is set.
    bool mhImportRsaKey(const QByteArray &blob, bool isPrivate);
    QByteArray moExportRsaPublicKey() const;
    bool mhRsaEncrypt(const QByteArray &input, QByteArray &output);
    bool mhRsaDecrypt(const QByteArray &input, QByteArray &output);
    // One AES-CBC message with PKCS padding from the all-zero IV.
    bool mhAesEncrypt(const std::uint8_t *input, int length, std::vector<std::uint8_t> &output);
    bool mhAesDecrypt(const std::uint8_t *input, int length, std::vector<std::uint8_t> &output, int &plainLength);
    // Deciphers one message (cipherLength bytes, a multiple of 16) straight
    // into `output`, which has room for `expected` bytes; nothing is written
    // beyond them. Returns the plain length, which the caller compares with
    // `expected` (a plain text that cannot fit gives a value above it), or -1
    // on a cipher failure or bad padding.
    int miAesDecryptInto(const std::uint8_t *input, int cipherLength, std::uint8_t *output, int expected);
    bool mhAddToChecksum(const void *data, std::size_t length);
    // The SHA-1 of everything added so far (20 bytes); empty on failure.
    QByteArray moFinishChecksum();
};

// Process-wide keys: the server's RSA key pair and, for the older scheme,
// the client's DES session key and the server's key-exchange key.
class CryptContext
{
public:
    static CryptContext &instance();

    // The server's key pair, created on first use unless one was loaded.
    evp_pkey_st *serverKey();
    // Loads the server key from a PEM file, or creates one (*created) and
    // writes it readable by the owner only. The file is read as the
    // program's own key file is (platform/protect.h): one that is not a
    // regular file of this account, or that group or others may read or
    // write, is refused. False when neither works, the reason in *error.
    bool mbLoadOrCreateServerKey(const QString &path, QString *error = nullptr, bool *created = nullptr);
    // Forgets the keys (tests).
    void mvReset();

    // Older scheme: the client's DES key (8 bytes) and the server's
    // key-exchange key pair, each created once.
    QByteArray oldSessionKey();
    evp_pkey_st *oldExchangeKey();

    std::mutex &mutex() { return m_mutex; }

private:
    CryptContext() = default;
    ~CryptContext();
    std::mutex m_mutex;
    evp_pkey_st *m_serverKey = nullptr;
    evp_pkey_st *m_oldExchangeKey = nullptr;
    QByteArray m_oldSessionKey;
};

class CryptSocket : public CWinSocket
{
public:
    // Shares the handle of base without owning it.
    explicit CryptSocket(const CWinSocket &base);
    ~CryptSocket() override;

    void miWrite(const void *data, int length, int seconds) override;
    void mvRead(void *buffer, int length, int seconds) override;
    void mvReadMessage(std::vector<std::uint8_t> &out, int length, int seconds) override;
    // One enciphered message as miWrite sends it (plain bytes before the key
    // exchange).
    void mvEncipher(const void *data, int length, std::vector<std::uint8_t> &message) override;

    void mvInitClient();
    void mvInitServer();

    // The server entry ("host:port") whose pinned key the client checks;
    // empty uses the peer's address and port.
    void mvSetServerIdentity(const QString &server) { m_serverIdentity = server; }
    bool mbIsInitialised() const { return m_initialised; }
    bool mbUsesOldScheme() const { return m_oldScheme; }
    CryptHandles &handles() { return m_handles; }
    // Client: the server's public key that the key exchange used and
    // checked against its pin, as DER SubjectPublicKeyInfo; empty before the
    // exchange and in the older scheme.
    QByteArray moServerPublicKey() const;

    // Older scheme key transport: u32 length + key blob.
    QByteArray mhGetKeyBlob(std::uint32_t cap);
    void mvSendKeyBlob(const QByteArray &blob);

private:
    // Switches off send coalescing, runs the key exchange of the socket's
    // scheme as one step of location and marks the socket enciphering.
    void initialise(const char *location, void (CryptSocket::*normalStep)(), void (CryptSocket::*oldStep)());
    void initClientNormal();
    void initClientOld();
    void initServerNormal();
    void initServerOld();
    void checkPin(const QByteArray &publicDer);
    std::uint32_t readLength(std::uint32_t cap, const char *location);
    // Receives the cipher text of a length-byte message into m_buffer.
    void receiveCipher(int length, int seconds, const char *loc);
    // Deciphers m_buffer into exactly length bytes at buffer.
    void decipherInto(std::uint8_t *buffer, int length, const char *loc);

    bool m_initialised = false;
    bool m_oldScheme;
    CryptHandles m_handles;
    QByteArray m_desKey; // older scheme session key (8 bytes)
    QString m_serverIdentity;
    std::vector<std::uint8_t> m_buffer;
    std::vector<std::uint8_t> m_plain;
};

// The public key of the archive server at host:port (DER
// SubjectPublicKeyInfo), as a client learns it: a channel is opened and its
// key exchange run, the key checked against the pin of "host:port" (pinned
// on first contact), and the connection closed. What a program seals for the
// server (a task's run-as password) only that server can open. A failure
// gives its code and the reason in *error.
HRESULT ghFetchServerPublicKey(const QString &host, int port, QByteArray *publicKeyDer, QString *error = nullptr);

// The SHA-1 check of a transfer, computed on a helper thread so that hashing
// one chunk overlaps the encryption and sending (or the receipt) of the
// data. mvAdd hands a chunk over and returns at once; the chunk must stay
// unchanged until the next mvAdd, mvWait or moFinish returns, each of which
// first waits until the chunk before is hashed. The thread starts with the
// first chunk and ends with the object.
class ChecksumWorker
{
public:
    ChecksumWorker();
    ~ChecksumWorker();
    ChecksumWorker(const ChecksumWorker &) = delete;
    ChecksumWorker &operator=(const ChecksumWorker &) = delete;

    // False when an earlier chunk could not be hashed.
    bool mbAdd(const void *data, std::size_t length);
    // Waits until the chunk handed over last is hashed; false on a failure.
    bool mbWait();
    // The SHA-1 of all chunks (20 bytes); empty on a failure.
    QByteArray moFinish();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Per-vault key material of the older scheme, cached by lower-cased vault
// name with the server's time stamp.
class VaultKeyCache
{
public:
    static VaultKeyCache &instance();
    std::mutex &mutex() { return m_mutex; }
    struct Entry
    {
        QByteArray material;
        std::int64_t timeStamp = 0;
    };
    Entry *find(const QString &vault); // under mutex()
    Entry &entry(const QString &vault); // under mutex(); created when missing
    void clear();

private:
    std::mutex m_mutex;
    std::vector<std::pair<QString, Entry>> m_entries;
};

// The older file-transfer stream: RC4 from MD5(key material), restarted for
// every buffer, so the wire carries exactly as many bytes as the caller passes.
class CryptDataSocket : public CWinSocket
{
public:
    explicit CryptDataSocket(SOCKET handle);
    ~CryptDataSocket() override;

    void miWrite(const void *data, int length, int seconds) override;
    void mvRead(void *buffer, int length, int seconds) override;
    void mvReadMessage(std::vector<std::uint8_t> &out, int length, int seconds) override;
    void mvEncipher(const void *data, int length, std::vector<std::uint8_t> &message) override;

    // Client: fetches the vault's key material from the server or reuses the
    // cached copy with the same time stamp.
    void mvSetupKey(const QString &vault);
    // Server: offers the vault's material with its time stamp and sends it
    // when the client asks for it.
    void mvSetupKeyServer(const QByteArray &material, std::int64_t timeStamp);
    void mvSetKeyBlob(const QByteArray &material);
    bool mbIsReady() const { return m_ready; }

private:
    void rc4(const std::uint8_t *in, std::uint8_t *out, int length);

    QByteArray m_material;
    bool m_ready = false;
    std::vector<std::uint8_t> m_buffer;
};
