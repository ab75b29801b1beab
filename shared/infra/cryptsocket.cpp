/*
 * Sets up keys between archive client and server and enciphers what their sockets carry. A
 * CryptSocket first exchanges keys in plain: the server sends its RSA public key, the client
 * checks it against the pinned fingerprint and returns a session key wrapped in it. From then on
 * each write is one enciphered message, which the peer must read with the same length. A
 * CryptDataSocket uses a temporary CryptSocket to fetch a vault's key material, which
 * VaultKeyCache keeps by time stamp, and then runs a stream cipher over the data. CryptContext
 * holds process-wide keys, CryptSwitches the registry settings.
 */
#include "shared/infra/cryptsocket.h"

#include "shared/infra/asheader.h"
#include "shared/infra/errlog.h"
#include "shared/infra/settings.h"

#include "platform/hresult_codes.h"
#include "platform/protect.h"
#include "platform/text.h"

#include <QFile>
#include <QFileDevice>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <thread>

namespace {

constexpr char kPublicMagic[4] = {'H', 'S', 'R', 'K'};
constexpr char kAesMagic[4] = {'H', 'S', 'A', 'K'};

QByteArray u32Bytes(std::uint32_t v)
{
    QByteArray b(4, Qt::Uninitialized);
    gPutU32Le(reinterpret_cast<std::uint8_t *>(b.data()), v);
    return b;
}

[[noreturn]] void throwCrypto(const char *location, HRESULT hr = kNteBadData)
{
    gWSASetLastError(0);
    throw CWinSocketException(QStringLiteral("Cryptographic failure."), hr, QString::fromLatin1(location));
}

[[noreturn]] void throwOversized(const char *location)
{
    gWSASetLastError(0);
    throw CWinSocketException(QStringLiteral("The peer sent a length beyond the accepted limit."), E_INVALIDARG,
                              QString::fromLatin1(location));
}

// Runs f and adds location to a socket error passing through, unless the error's location already
// begins with it; nested steps with the same location thus name it once. The exception is caught
// by reference and rethrown with a bare throw, so the addition travels on with it.
template <typename F> void withStepLocation(const char *location, F &&f)
{
    try {
        f();
    } catch (CWinSocketException &e) {
        if (!e.moGetLocation().startsWith(QLatin1String(location)))
            e.mvAddLocation(QString::fromLatin1(location));
        throw;
    }
}

// The legacy provider holds DES and RC4; it is loaded once, beside the
// default provider, only when the older scheme is used. Both are unloaded
// again at process exit, legacy first (the reverse of loading). The holder
// is made after OpenSSL has set itself up, so its destructor runs before
// OpenSSL's own clean-up at exit.
struct LegacyProviders
{
    // Members are initialised in declaration order, legacy first. The default provider is loaded
    // explicitly because OpenSSL does not activate it by itself once another provider has been
    // loaded, and AES, RSA and SHA could then be missing.
    LegacyProviders() : legacy(OSSL_PROVIDER_load(nullptr, "legacy")), defaults(OSSL_PROVIDER_load(nullptr, "default"))
    {}
    ~LegacyProviders()
    {
        if (legacy)
            OSSL_PROVIDER_unload(legacy);
        if (defaults)
            OSSL_PROVIDER_unload(defaults);
    }
    LegacyProviders(const LegacyProviders &) = delete;
    LegacyProviders &operator=(const LegacyProviders &) = delete;

    OSSL_PROVIDER *legacy;
    OSSL_PROVIDER *defaults;
};

// The static is built once, and concurrent first callers wait for it. A failed load is remembered
// too, so the older scheme then stays unavailable until the process ends.
bool loadLegacyProvider()
{
    static const LegacyProviders providers;
    return providers.legacy != nullptr && providers.defaults != nullptr;
}

// An OpenSSL key context that is freed with its scope.
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

EVP_PKEY *generateRsa(int bits)
{
    const PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY *key = nullptr;
    if (ctx && EVP_PKEY_keygen_init(ctx.get()) > 0 && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) > 0)
        EVP_PKEY_generate(ctx.get(), &key);
    return key;
}

// Builds the blob that parsePublicBlob reads: tag, the number 1, the length of the DER key, then
// the key itself. A DER key of 294 bytes gives 4 + 4 + 4 + 294 = 306 bytes.
QByteArray makePublicBlob(EVP_PKEY *key)
{
    const QByteArray der = hs::publicKeyDer(key);
    if (der.isEmpty())
        return QByteArray();
    QByteArray blob(kPublicMagic, 4);
    blob += u32Bytes(1);
    blob += u32Bytes(std::uint32_t(der.size()));
    blob += der;
    return blob;
}

// Parses a public key blob; null when the layout or the key is not a
// 2048-bit RSA public key.
EVP_PKEY *parsePublicBlob(const QByteArray &blob, QByteArray *derOut = nullptr)
{
    if (blob.size() < 12 || std::memcmp(blob.constData(), kPublicMagic, 4) != 0
        || guGetU32Le(blob.constData() + 4) != 1)
        return nullptr;
    // The stated length must equal what follows the 12-byte head, so neither a cut blob nor one
    // with extra bytes gets through: in a blob of 306 bytes only 294 passes.
    const std::uint32_t derLen = guGetU32Le(blob.constData() + 8);
    if (derLen != std::uint32_t(blob.size() - 12))
        return nullptr;
    const auto *p = reinterpret_cast<const unsigned char *>(blob.constData() + 12);
    EVP_PKEY *key = d2i_PUBKEY(nullptr, &p, long(derLen));
    if (!key)
        return nullptr;
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA || EVP_PKEY_get_bits(key) != 2048) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    if (derOut)
        *derOut = blob.mid(12);
    return key;
}

// RSA with PKCS #1 v1.5 padding over input cut in pieces: encrypting takes
// pieces of chunk bytes and makes blocks of block bytes each; decrypting
// takes blocks of block bytes. False (and output empty) on any failure.
bool rsaTransform(EVP_PKEY *key, bool encrypt, const QByteArray &input, QByteArray &output, int chunk, int block)
{
    output.clear();
    // With pieces of 245 and blocks of 256, 300 bytes are encrypted as 245 + 55 into two blocks,
    // 512 bytes; decrypting walks those in steps of 256. The padding takes at least 11 bytes, so a
    // 256-byte block holds at most 245.
    const int step = encrypt ? chunk : block;
    if (!key || input.isEmpty() || step <= 0 || (!encrypt && input.size() % block != 0))
        return false;
    const PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr), &EVP_PKEY_CTX_free);
    bool ok = ctx && (encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) > 0
        && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) > 0;
    for (qsizetype off = 0; ok && off < input.size(); off += step) {
        const qsizetype n = std::min<qsizetype>(step, input.size() - off);
        const auto *in = reinterpret_cast<const unsigned char *>(input.constData() + off);
        unsigned char out[512];
        size_t outLen = sizeof out;
        // Encrypting must fill a block exactly, or the other side would cut the input in the wrong
        // places. Decrypted pieces may be shorter, since the padding tells where each one ends.
        ok = (encrypt ? EVP_PKEY_encrypt(ctx.get(), out, &outLen, in, size_t(n)) > 0 && outLen == size_t(block)
                      : EVP_PKEY_decrypt(ctx.get(), out, &outLen, in, size_t(n)) > 0);
        if (ok)
            output.append(reinterpret_cast<const char *>(out), qsizetype(outLen));
    }
    if (!ok)
        output.clear();
    return ok;
}

bool rsaEncrypt(EVP_PKEY *key, const QByteArray &input, QByteArray &output, int chunk, int block)
{
    return rsaTransform(key, true, input, output, chunk, block);
}

bool rsaDecrypt(EVP_PKEY *key, const QByteArray &input, QByteArray &output, int block)
{
    return rsaTransform(key, false, input, output, block, block);
}

// One message of a block cipher from the all-zero IV with PKCS padding.
bool cipherMessage(const char *cipherName, const QByteArray &key, bool encrypt, const std::uint8_t *in, int length,
                   std::vector<std::uint8_t> &out, int &outLength)
{
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, cipherName, nullptr);
    if (!cipher)
        return false;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    const unsigned char iv[16] = {};
    const int block = EVP_CIPHER_get_block_size(cipher);
    // Leaves room for the padded last block. The vector stays longer than the result, so callers
    // go by outLength: 20 bytes under DES get room for 36 but an outLength of 24.
    out.resize(size_t(length) + size_t(block) * 2);
    int n1 = 0, n2 = 0;
    bool ok = ctx
        && EVP_CipherInit_ex2(ctx, cipher, reinterpret_cast<const unsigned char *>(key.constData()), iv,
                              encrypt ? 1 : 0, nullptr)
            > 0
        && EVP_CipherUpdate(ctx, out.data(), &n1, in, length) > 0 && EVP_CipherFinal_ex(ctx, out.data() + n1, &n2) > 0;
    outLength = ok ? n1 + n2 : 0;
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    return ok;
}

} // namespace

// ---------------------------------------------------------------------------

namespace {

// A DWORD of the machine root (subKey empty) or of one of its keys; false
// when the key or a 4-byte value is missing.
bool machineDword(const QString &subKey, const QString &name, DWORD &value)
{
    SettingsLight settings;
    Registry *root = settings.mpoGetMachineRootKey();
    if (!root)
        return false;
    if (subKey.isEmpty())
        return root->mbGetDword(name, value);
    Registry key;
    return key.mbOpen(root->mhKey(), subKey, KEY_READ, false) && key.mbGetDword(name, value);
}

const QString kCryptographyKey = QStringLiteral("Cryptography");

} // namespace

// The registry is read once, on the first call, so a later change of UseAES128 or
// UseEncryptionFileTransfer there has no effect until the process restarts.
CryptSwitches &CryptSwitches::instance()
{
    static CryptSwitches s = fromRegistry();
    return s;
}

// Starts from the defaults of CryptSwitches and overwrites a switch only when its value is
// present. The first three values lie under the Cryptography key, the last directly under the
// machine root.
CryptSwitches CryptSwitches::fromRegistry()
{
    CryptSwitches s;
    DWORD v = 0;
    if (machineDword(kCryptographyKey, QStringLiteral("UseAES128"), v))
        s.useAes128 = v != 0;
    if (machineDword(kCryptographyKey, QStringLiteral("UseOldCrypt"), v))
        s.useOldCrypt = v != 0;
    if (machineDword(kCryptographyKey, QStringLiteral("UseChecksum"), v))
        s.useChecksum = v;
    if (machineDword(QString(), QStringLiteral("UseEncryptionFileTransfer"), v))
        s.useEncryptionFileTransfer = v != 0;
    return s;
}

TransferKeyExchange::TransferKeyExchange() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519")) {}

TransferKeyExchange::~TransferKeyExchange() { EVP_PKEY_free(m_key); }

QByteArray TransferKeyExchange::publicKey() const
{
    unsigned char raw[kTransferKeyBytes];
    size_t length = sizeof raw;
    if (!m_key || EVP_PKEY_get_raw_public_key(m_key, raw, &length) != 1 || length != sizeof raw)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(raw), int(length));
}

// Gives both ends the same digest: SHA-256 over server key, client key and X25519 secret, 32 bytes
// each. The keys go in by role, not as own and peer, because the two ends would otherwise hash
// them in opposite order. Empty when a key has the wrong size or this object's own key is neither
// of the two.
QByteArray TransferKeyExchange::binding(const QByteArray &serverKey, const QByteArray &clientKey) const
{
    const QByteArray own = publicKey();
    if (own.isEmpty() || serverKey.size() != kTransferKeyBytes || clientKey.size() != kTransferKeyBytes
        || (own != serverKey && own != clientKey))
        return QByteArray();
    const QByteArray &peerKey = own == serverKey ? clientKey : serverKey;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> peer(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, reinterpret_cast<const unsigned char *>(peerKey.data()),
                                    size_t(peerKey.size())),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(m_key, nullptr),
                                                                    &EVP_PKEY_CTX_free);
    unsigned char secret[64];
    size_t secretLength = sizeof secret;
    // OpenSSL refuses a peer key of small order (an all-zero secret), so a
    // made-up key cannot force a secret an eavesdropper would know.
    if (!peer || !ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1
        || EVP_PKEY_derive(ctx.get(), secret, &secretLength) != 1)
        return QByteArray();
    QByteArray input = serverKey + clientKey + QByteArray(reinterpret_cast<const char *>(secret), int(secretLength));
    OPENSSL_cleanse(secret, sizeof secret);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    const bool ok =
        EVP_Digest(input.constData(), size_t(input.size()), digest, &digestLength, EVP_sha256(), nullptr) == 1;
    OPENSSL_cleanse(input.data(), size_t(input.size()));
    return ok ? QByteArray(reinterpret_cast<const char *>(digest), int(digestLength)) : QByteArray();
}

// HMAC-SHA256 with the ticket key over the serialised request followed by the binding. The request
// ties the proof to these parameters and the binding to this key exchange, so it fits no other
// request or connection. The result is 32 bytes, or empty on failure.
QByteArray gsTransferProof(const QByteArray &key, const CHeader &request, const QByteArray &binding)
{
    if (key.isEmpty() || binding.isEmpty())
        return QByteArray();
    // Text D is emptied on a copy: it carries the ticket, so its content must not influence the
    // proof, and both ends have to leave it out alike.
    CHeader bare = request;
    bare.setTextD(QString());
    DataBlob body;
    bare.mvWriteTo(body);
    QByteArray signedBytes(reinterpret_cast<const char *>(body.data()), int(body.usedLength()));
    signedBytes += binding;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.constData(), int(key.size()),
              reinterpret_cast<const unsigned char *>(signedBytes.constData()), size_t(signedBytes.size()), mac,
              &length))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(mac), int(length));
}

// A ticket id is 32 hex digits of either case. It therefore holds no dot, the separator that
// gsReceiveTransferProof puts after it.
bool gbIsTransferTicketId(const QString &text)
{
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
           });
}

// The client's half of gsReceiveTransferProof: reads the server's 32-byte key, then sends its own
// key and the proof, 32 + 32 bytes, in one write. The ticket key itself is not sent, only the HMAC
// made with it.
void gvProveTransferTicket(CWinSocket &control, const QByteArray &ticketKey, const CHeader &request, int seconds)
{
    static const QString loc = QStringLiteral("gvProveTransferTicket");
    QByteArray serverKey(kTransferKeyBytes, '\0');
    // A server that cannot take the request answers its status word in
    // place of its key and closes: that word, not a failed exchange, is the
    // request's result.
    int have = 0;
    // miReceive may return fewer bytes than asked for, so they are collected here; have then tells
    // a whole key from a short answer.
    while (have < kTransferKeyBytes) {
        const int n = control.miReceive(serverKey.data() + have, kTransferKeyBytes - have, seconds);
        if (n <= 0)
            break;
        have += n;
    }
    if (have == 4
        && guGetU32Le(reinterpret_cast<const std::uint8_t *>(serverKey.constData())) == std::uint32_t(kServerBusy)) {
        gWSASetLastError(0);
        throw CWinSocketException(QStringLiteral("The archive server is busy. Try again later."), kServerBusy, loc);
    }
    // A short answer other than the busy word is no key; the missing rest is left to mvRead.
    if (have < kTransferKeyBytes)
        control.mvRead(serverKey.data() + have, kTransferKeyBytes - have, seconds);
    const TransferKeyExchange own;
    const QByteArray clientKey = own.publicKey();
    // A failed step, from an unusable server key to a failed HMAC, comes out as an empty proof, so
    // the one size check below covers them all.
    const QByteArray proof = gsTransferProof(ticketKey, request, own.binding(serverKey, clientKey));
    if (proof.size() != kTransferProofBytes)
        throw CWinSocketException(QStringLiteral("The key exchange of the request failed."), kNteBadData, loc);
    const QByteArray answer = clientKey + proof;
    control.miWrite(answer.constData(), int(answer.size()), seconds);
}

// Returns the text that gbSplitTransferTicketText takes apart: id, proof and binding joined by
// dots, the last two in hex. With a 32-digit id that makes 32 + 1 + 64 + 1 + 64 = 162 characters.
// The proof is only collected here, not compared.
QString gsReceiveTransferProof(CWinSocket &control, const QString &ticketId, int seconds)
{
    static const QString loc = QStringLiteral("gsReceiveTransferProof");
    const TransferKeyExchange own;
    const QByteArray serverKey = own.publicKey();
    if (serverKey.isEmpty())
        throw CWinSocketException(QStringLiteral("No key for the exchange of the request."), kNteBadData, loc);
    control.miWrite(serverKey.constData(), int(serverKey.size()), seconds);
    QByteArray answer(kTransferKeyBytes + kTransferProofBytes, '\0');
    control.mvRead(answer.data(), int(answer.size()), seconds);
    const QByteArray binding = own.binding(serverKey, answer.left(kTransferKeyBytes));
    // An unusable client key leaves no binding: the text has no proof the
    // store could accept.
    if (binding.isEmpty())
        return ticketId;
    return ticketId + u'.' + QString::fromLatin1(answer.mid(kTransferKeyBytes).toHex()) + u'.'
        + QString::fromLatin1(binding.toHex());
}

bool gbSplitTransferTicketText(const QString &text, QString &id, QByteArray &proof, QByteArray &binding)
{
    const QStringList parts = text.split(u'.');
    if (parts.size() != 3 || parts[0].isEmpty())
        return false;
    id = parts[0];
    // fromHex reports no error and drops characters that are not hex digits, so the size of the
    // result is what gets tested. The output arguments may have been written even when the answer
    // is false.
    proof = QByteArray::fromHex(parts[1].toLatin1());
    binding = QByteArray::fromHex(parts[2].toLatin1());
    return proof.size() == kTransferProofBytes && !binding.isEmpty();
}

// Two empty proofs count as different, because gsTransferProof returns empty on failure and that
// must not match a missing proof. CRYPTO_memcmp takes the same time wherever the first difference
// lies.
bool gbSameProof(const QByteArray &a, const QByteArray &b)
{
    return !a.isEmpty() && a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

bool gbUseAes128() { return CryptSwitches::instance().useAes128; }

// Unlike UseAES128 this value is read afresh on each call, so a change applies to the next
// CryptSocket without a restart. The cached switch counts only while the registry value cannot be
// read.
bool gbUseOldCrypt()
{
    CryptSwitches &s = CryptSwitches::instance();
    DWORD v = 0;
    if (machineDword(kCryptographyKey, QStringLiteral("UseOldCrypt"), v))
        return v != 0;
    return s.useOldCrypt;
}

std::uint32_t giUseChecksum()
{
    CryptSwitches &s = CryptSwitches::instance();
    DWORD v = 0;
    if (machineDword(kCryptographyKey, QStringLiteral("UseChecksum"), v))
        return v;
    return s.useChecksum;
}

bool gbUseEncryptionFileTransfer() { return CryptSwitches::instance().useEncryptionFileTransfer; }

// ---------------------------------------------------------------------------

ServerKeyPins::~ServerKeyPins() = default;

namespace {
// Null means the registry store. The pointer is not owned: nothing here deletes it.
ServerKeyPins *g_pinStore = nullptr;
std::mutex g_pinStoreMutex;
} // namespace

// The lock covers only the choice of store. The returned pointer is used after it is released, so
// a store given to setCurrent must outlive its users.
ServerKeyPins *ServerKeyPins::current()
{
    std::lock_guard lock(g_pinStoreMutex);
    if (g_pinStore)
        return g_pinStore;
    static RegistryServerKeyPins registryPins;
    return &registryPins;
}

void ServerKeyPins::setCurrent(ServerKeyPins *store)
{
    std::lock_guard lock(g_pinStoreMutex);
    g_pinStore = store;
}

QString RegistryServerKeyPins::keyPath(const QString &server)
{
    // A backslash would reach into another key; such an entry is no host name.
    if (server.isEmpty() || server.contains(QLatin1Char('\\')))
        return QString();
    return QStringLiteral("Servers\\") + server;
}

QString RegistryServerKeyPins::valueName() { return QStringLiteral("PublicKeySha256"); }

std::optional<QByteArray> RegistryServerKeyPins::pinnedKey(const QString &server)
{
    const QString path = keyPath(server);
    if (path.isEmpty())
        return std::nullopt;
    SettingsLight settings;
    Registry *root = settings.mpoGetUserRootKey();
    Registry key;
    if (!root || !key.mbOpen(root->mhKey(), path, KEY_READ, false))
        return std::nullopt;
    // A value of another type or size is still a pin: it matches no key, so
    // the server is refused rather than pinned anew.
    QByteArray pin;
    if (!key.mbGetBinary(valueName(), pin))
        return std::nullopt;
    return pin;
}

// False when the name cannot serve as a registry key or the write fails; checkPin then logs it and
// carries on.
bool RegistryServerKeyPins::storePin(const QString &server, const QByteArray &fingerprint)
{
    const QString path = keyPath(server);
    if (path.isEmpty())
        return false;
    SettingsLight settings;
    Registry *root = settings.mpoGetUserRootKey();
    Registry key;
    return root && key.mbOpen(root->mhKey(), path, hs::kUserKeyAccess, true)
        && key.mbSetBinary(valueName(), fingerprint, REG_BINARY);
}

std::optional<QByteArray> MemoryServerKeyPins::pinnedKey(const QString &server)
{
    std::lock_guard lock(m_mutex);
    for (const auto &p : m_pins)
        if (hs::equalsNoCase(p.first, server))
            return p.second;
    return std::nullopt;
}

// Overwrites an existing entry instead of adding a second one, since pinnedKey would go on
// returning the first match.
bool MemoryServerKeyPins::storePin(const QString &server, const QByteArray &fingerprint)
{
    std::lock_guard lock(m_mutex);
    for (auto &p : m_pins)
        if (hs::equalsNoCase(p.first, server)) {
            p.second = fingerprint;
            return true;
        }
    m_pins.emplace_back(server, fingerprint);
    return true;
}

// ---------------------------------------------------------------------------

CryptHandles::CryptHandles() { aesBits = gbUseAes128() ? 128 : 256; }

CryptHandles::~CryptHandles() { mvClose(); }

// Frees the OpenSSL objects and wipes the AES key. The pointers become null, so a second call,
// such as the destructor's after an explicit one, frees nothing twice.
void CryptHandles::mvClose()
{
    EVP_PKEY_free(rsaKey);
    rsaKey = nullptr;
    OPENSSL_cleanse(aesKey.data(), size_t(aesKey.size()));
    aesKey.clear();
    EVP_CIPHER_CTX_free(encCtx);
    encCtx = nullptr;
    EVP_CIPHER_CTX_free(decCtx);
    decCtx = nullptr;
    EVP_MD_CTX_free(sha1);
    sha1 = nullptr;
}

// Makes aesBits / 8 random bytes and hands them to mhImportAesKey as a blob, so own and received
// keys set up the contexts in one place. A 256-bit key has 32 bytes and its blob 12 + 32 = 44.
bool CryptHandles::mhGenerateAesKey()
{
    QByteArray key(aesBits / 8, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), int(key.size())) != 1)
        return false;
    return mhImportAesKey(QByteArray(kAesMagic, 4) + u32Bytes(1) + u32Bytes(std::uint32_t(key.size())) + key);
}

QByteArray CryptHandles::moExportAesKey() const
{
    if (aesKey.isEmpty())
        return QByteArray();
    return QByteArray(kAesMagic, 4) + u32Bytes(1) + u32Bytes(std::uint32_t(aesKey.size())) + aesKey;
}

// Takes the key size from the blob, not from aesBits: a server set to 256 bits still works with a
// client that sends a 16-byte key. The contexts keep the key, so enciphering a message only has to
// set the IV again.
bool CryptHandles::mhImportAesKey(const QByteArray &blob)
{
    if (blob.size() < 12 || std::memcmp(blob.constData(), kAesMagic, 4) != 0 || guGetU32Le(blob.constData() + 4) != 1)
        return false;
    const std::uint32_t len = guGetU32Le(blob.constData() + 8);
    if ((len != 16 && len != 32) || std::uint32_t(blob.size() - 12) != len)
        return false;
    EVP_CIPHER_CTX_free(encCtx);
    EVP_CIPHER_CTX_free(decCtx);
    encCtx = EVP_CIPHER_CTX_new();
    decCtx = EVP_CIPHER_CTX_new();
    aesKey = blob.mid(12);
    const EVP_CIPHER *cipher = len == 32 ? EVP_aes_256_cbc() : EVP_aes_128_cbc();
    const auto *k = reinterpret_cast<const unsigned char *>(aesKey.constData());
    return encCtx && decCtx && EVP_EncryptInit_ex(encCtx, cipher, nullptr, k, nullptr) > 0
        && EVP_DecryptInit_ex(decCtx, cipher, nullptr, k, nullptr) > 0;
}

// The old key is dropped first, so a failed import leaves no key rather than the previous one. A
// private key comes as bare DER, a public one as the blob of makePublicBlob.
bool CryptHandles::mhImportRsaKey(const QByteArray &blob, bool isPrivate)
{
    EVP_PKEY_free(rsaKey);
    rsaKey = nullptr;
    if (isPrivate) {
        const auto *p = reinterpret_cast<const unsigned char *>(blob.constData());
        rsaKey = d2i_AutoPrivateKey(nullptr, &p, long(blob.size()));
    } else {
        rsaKey = parsePublicBlob(blob);
    }
    return rsaKey != nullptr;
}

QByteArray CryptHandles::moExportRsaPublicKey() const { return rsaKey ? makePublicBlob(rsaKey) : QByteArray(); }

bool CryptHandles::mhRsaEncrypt(const QByteArray &input, QByteArray &output)
{
    return rsaEncrypt(rsaKey, input, output, rsaChunk, rsaBlock);
}

bool CryptHandles::mhRsaDecrypt(const QByteArray &input, QByteArray &output)
{
    return rsaDecrypt(rsaKey, input, output, rsaBlock);
}

bool CryptHandles::mhAesEncrypt(const std::uint8_t *input, int length, std::vector<std::uint8_t> &output)
{
    if (!encCtx || length < 0)
        return false;
    const unsigned char iv[16] = {};
    // PKCS padding adds 1 to 16 bytes: 20 bytes become 32, and 16 also become 32.
    output.resize(size_t(16 * (length / 16 + 1)));
    int n1 = 0, n2 = 0;
    // Cipher and key are null here and stay as mhImportAesKey set them; only the IV is set back,
    // so each message can be deciphered without the ones before it.
    if (EVP_EncryptInit_ex(encCtx, nullptr, nullptr, nullptr, iv) <= 0
        || EVP_EncryptUpdate(encCtx, output.data(), &n1, input, length) <= 0
        || EVP_EncryptFinal_ex(encCtx, output.data() + n1, &n2) <= 0)
        return false;
    output.resize(size_t(n1 + n2));
    return true;
}

bool CryptHandles::mhAesDecrypt(const std::uint8_t *input, int length, std::vector<std::uint8_t> &output,
                                int &plainLength)
{
    plainLength = 0;
    if (!decCtx || length <= 0 || length % 16 != 0)
        return false;
    const unsigned char iv[16] = {};
    if (output.size() < size_t(length) + 16)
        output.resize(size_t(length) + 16);
    int n1 = 0, n2 = 0;
    // Padding is switched on again because miAesDecryptInto turns it off on this same context.
    if (EVP_DecryptInit_ex(decCtx, nullptr, nullptr, nullptr, iv) <= 0 || EVP_CIPHER_CTX_set_padding(decCtx, 1) <= 0
        || EVP_DecryptUpdate(decCtx, output.data(), &n1, input, length) <= 0
        || EVP_DecryptFinal_ex(decCtx, output.data() + n1, &n2) <= 0)
        return false;
    plainLength = n1 + n2;
    return true;
}

// Deciphers one message straight into output, which must hold expected bytes, and returns the
// plain length, or -1 on failure. For 100 plain bytes the cipher text has 112: 96 go straight to
// output, the last block ends in padding of 12 and yields 4 more, and 100 is returned.
int CryptHandles::miAesDecryptInto(const std::uint8_t *input, int cipherLength, std::uint8_t *output, int expected)
{
    if (!decCtx || cipherLength <= 0 || cipherLength % 16 != 0 || expected < 0)
        return -1;
    // All blocks but the last hold plain text only; the last one carries the
    // padding and is deciphered aside, so the bulk needs no extra room and
    // no second copy.
    const int bulk = cipherLength - 16;
    // The plain text may not fit into output. A result other than expected tells the caller of the
    // mismatch, and nothing has been written yet.
    if (bulk > expected)
        return expected + 1;
    const unsigned char iv[16] = {};
    unsigned char tail[16];
    int n1 = 0, n2 = 0;
    // Padding is off so that OpenSSL hands out each block at once; left on, it would hold back the
    // last one and n1 would fall short of bulk.
    if (EVP_DecryptInit_ex(decCtx, nullptr, nullptr, nullptr, iv) <= 0 || EVP_CIPHER_CTX_set_padding(decCtx, 0) <= 0
        || (bulk > 0 && EVP_DecryptUpdate(decCtx, output, &n1, input, bulk) <= 0) || n1 != bulk
        || EVP_DecryptUpdate(decCtx, tail, &n2, input + bulk, 16) <= 0 || n2 != 16)
        return -1;
    const int pad = tail[15];
    if (pad < 1 || pad > 16)
        return -1;
    for (int i = 16 - pad; i < 16; ++i)
        if (tail[i] != pad)
            return -1;
    const int tailLength = 16 - pad;
    // Writes at most what is left of output, even when the tail is longer; the returned length
    // still names the full size, so the caller sees the mismatch.
    std::memcpy(output + bulk, tail, size_t(std::min(tailLength, expected - bulk)));
    OPENSSL_cleanse(tail, sizeof tail);
    return bulk + tailLength;
}

// Creates the SHA-1 context on the first call. If that fails, sha1 goes back to null and the next
// call tries again.
bool CryptHandles::mhAddToChecksum(const void *data, std::size_t length)
{
    if (!sha1) {
        sha1 = EVP_MD_CTX_new();
        if (!sha1 || EVP_DigestInit_ex(sha1, EVP_sha1(), nullptr) <= 0) {
            EVP_MD_CTX_free(sha1);
            sha1 = nullptr;
            return false;
        }
    }
    return EVP_DigestUpdate(sha1, data, length) > 0;
}

QByteArray CryptHandles::moFinishChecksum()
{
    // Without any data the context is made by adding nothing, so the result is the SHA-1 of empty
    // input, 20 bytes, instead of an error.
    if (!sha1 && !mhAddToChecksum("", 0))
        return QByteArray();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    const bool ok = EVP_DigestFinal_ex(sha1, md, &len) > 0;
    EVP_MD_CTX_free(sha1);
    sha1 = nullptr;
    return ok ? QByteArray(reinterpret_cast<const char *>(md), int(len)) : QByteArray();
}

// ---------------------------------------------------------------------------

struct ChecksumWorker::Impl
{
    // Used by the worker thread while pending is set and by moFinish only when it is not, so it
    // needs no lock of its own.
    CryptHandles hash;
    std::mutex mutex;
    // One condition serves both directions, new work for the thread and idleness for the callers,
    // hence notify_all.
    std::condition_variable cv;
    std::thread thread;
    const void *data = nullptr; // the chunk waiting to be hashed
    std::size_t length = 0;
    // Cleared after hashing, not when the worker picks the chunk up: the chunk's memory is in use
    // as long as this is true.
    bool pending = false;
    bool stop = false;
    // Once set it stays set: later chunks are refused and moFinish returns empty.
    bool failed = false;

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            cv.wait(lock, [this] { return pending || stop; });
            if (!pending)
                return;
            const void *p = data;
            const std::size_t n = length;
            // Hashing runs without the lock; pending is still true, so callers wait in waitIdle
            // and leave data and hash alone.
            lock.unlock();
            const bool ok = hash.mhAddToChecksum(p, n);
            lock.lock();
            failed = failed || !ok;
            pending = false;
            cv.notify_all();
        }
    }
    void waitIdle(std::unique_lock<std::mutex> &lock)
    {
        cv.wait(lock, [this] { return !pending; });
    }
};

ChecksumWorker::ChecksumWorker() : d(std::make_unique<Impl>()) {}

// Waits for the chunk in hand before stopping the thread, since its memory belongs to the caller
// and may go away afterwards. The join is needed because destroying a joinable std::thread ends
// the process; without a first chunk there is no thread to join.
ChecksumWorker::~ChecksumWorker()
{
    {
        std::unique_lock lock(d->mutex);
        d->waitIdle(lock);
        d->stop = true;
    }
    d->cv.notify_all();
    if (d->thread.joinable())
        d->thread.join();
}

// Hands over one chunk without waiting for its hash, but first waits for the previous one, so at
// most one is outstanding. The bytes are not copied: the caller must leave them unchanged until
// the next mbAdd or mbWait returns. False reports that an earlier chunk failed, not this one.
bool ChecksumWorker::mbAdd(const void *data, std::size_t length)
{
    std::unique_lock lock(d->mutex);
    d->waitIdle(lock);
    if (d->failed)
        return false;
    if (!d->thread.joinable())
        d->thread = std::thread([this] { d->run(); });
    d->data = data;
    d->length = length;
    d->pending = true;
    lock.unlock();
    d->cv.notify_all();
    return true;
}

bool ChecksumWorker::mbWait()
{
    std::unique_lock lock(d->mutex);
    d->waitIdle(lock);
    return !d->failed;
}

// The worker is idle after mbWait, so the calling thread may finish the hash itself.
QByteArray ChecksumWorker::moFinish()
{
    if (!mbWait())
        return QByteArray();
    return d->hash.moFinishChecksum();
}

// ---------------------------------------------------------------------------

CryptContext &CryptContext::instance()
{
    static CryptContext c;
    return c;
}

CryptContext::~CryptContext()
{
    EVP_PKEY_free(m_serverKey);
    EVP_PKEY_free(m_oldExchangeKey);
}

// Makes a key on first use when mbLoadOrCreateServerKey has set none; that key is in no file, so
// clients that pinned it would refuse the one made after a restart. The context keeps ownership: a
// caller that stores the pointer takes its own reference, as initServerNormal does.
evp_pkey_st *CryptContext::serverKey()
{
    std::lock_guard lock(m_mutex);
    if (!m_serverKey)
        m_serverKey = generateRsa(2048);
    return m_serverKey;
}

// Installs the key of the PEM file at path, or makes a 2048-bit key and writes it there when the
// reader returns 0; created turns true only in that second case. A file with other content is an
// error and no reason for a new key, since clients may have pinned the old one.
bool CryptContext::mbLoadOrCreateServerKey(const QString &path, QString *error, bool *created)
{
    std::lock_guard lock(m_mutex);
    if (created)
        *created = false;
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    QFile file(path);
    QByteArray pem;
    const int read = hs::readPrivateKeyFile(path, 64 * 1024, &pem, QStringLiteral("The server key file"), error);
    if (read < 0)
        return false;
    if (read > 0) {
        // The BIO reads from pem without copying it, so pem is wiped only after the key is parsed
        // and the BIO freed.
        BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
        EVP_PKEY *key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(bio);
        OPENSSL_cleanse(pem.data(), size_t(pem.size()));
        if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA || EVP_PKEY_get_bits(key) != 2048) {
            EVP_PKEY_free(key);
            return fail(QStringLiteral("The server key file '%1' does not hold a 2048-bit RSA private key.").arg(path));
        }
        EVP_PKEY_free(m_serverKey);
        m_serverKey = key;
        return true;
    }
    EVP_PKEY *key = generateRsa(2048);
    if (!key)
        return fail(QStringLiteral("No new server key could be made."));
    BIO *bio = BIO_new(BIO_s_mem());
    bool ok = bio && PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) > 0;
    if (ok) {
        char *data = nullptr;
        // data points into the BIO, so the bytes are copied before BIO_free.
        const long len = BIO_get_mem_data(bio, &data);
        pem = QByteArray(data, int(len));
    }
    BIO_free(bio);
    // The file is created readable by its owner only before the key goes in.
    ok = ok && file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) && file.write(pem) == pem.size();
    file.close();
    OPENSSL_cleanse(pem.data(), size_t(pem.size()));
    if (!ok) {
        const QString why = file.errorString();
        QFile::remove(path);
        EVP_PKEY_free(key);
        return fail(QStringLiteral("The server key file '%1' cannot be written: %2").arg(path, why));
    }
    EVP_PKEY_free(m_serverKey);
    m_serverKey = key;
    if (created)
        *created = true;
    return true;
}

// The next use of each key makes a new one. Connections already set up go on with their own
// reference or copy.
void CryptContext::mvReset()
{
    std::lock_guard lock(m_mutex);
    EVP_PKEY_free(m_serverKey);
    m_serverKey = nullptr;
    EVP_PKEY_free(m_oldExchangeKey);
    m_oldExchangeKey = nullptr;
    m_oldSessionKey.clear();
}

// One 8-byte DES key serves the client connections of the older scheme until mvReset. Empty when
// no random bytes could be had; initClientOld checks the size.
QByteArray CryptContext::oldSessionKey()
{
    std::lock_guard lock(m_mutex);
    if (m_oldSessionKey.isEmpty()) {
        QByteArray key(8, Qt::Uninitialized);
        if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), 8) != 1)
            return QByteArray();
        m_oldSessionKey = key;
    }
    return m_oldSessionKey;
}

// Kept apart from serverKey and not written to a file, so the server presents a different key
// under the older scheme than under the normal one.
evp_pkey_st *CryptContext::oldExchangeKey()
{
    std::lock_guard lock(m_mutex);
    if (!m_oldExchangeKey)
        m_oldExchangeKey = generateRsa(2048);
    return m_oldExchangeKey;
}

// ---------------------------------------------------------------------------

CryptSocket::CryptSocket(const CWinSocket &base) : CWinSocket(base.handle()), m_oldScheme(gbUseOldCrypt()) {}

CryptSocket::~CryptSocket() { OPENSSL_cleanse(m_desKey.data(), size_t(m_desKey.size())); }

// Reads a length in plain and checks it against cap, so that callers can allocate that much at
// once. With a cap of 4096, 306 is returned; 0, 5000 and 0xFFFFFFFF are refused as oversized, and
// 0x80004005 is thrown as the server's own status.
std::uint32_t CryptSocket::readLength(std::uint32_t cap, const char *location)
{
    std::uint8_t len[4];
    CWinSocket::mvRead(len, 4, SocketTimeouts::instance().transferSecs);
    const std::uint32_t n = guGetU32Le(len);
    // A server that refuses the connection sends its status word (a failure
    // HRESULT) where the length would stand, then closes.
    if (n != 0xFFFFFFFFu && (n & 0x80000000u) != 0) {
        gWSASetLastError(0);
        const HRESULT hr = HRESULT(n);
        throw CWinSocketException(hr == kServerBusy
                                      ? QStringLiteral("The archive server accepts no more connections at the moment. "
                                                       "Try again later.")
                                      : hs::format(QStringLiteral("The archive server refused the connection "
                                                                  "(0x%08X)."),
                                                   std::uint32_t(n)),
                                  hr, QString::fromLatin1(location));
    }
    if (n == 0 || n > cap)
        throwOversized(location);
    return n;
}

// Compares the SHA-256 of the server's DER key with the pin kept for this server. Returning means
// the key is accepted; a different key is logged and thrown, and the old pin stays.
void CryptSocket::checkPin(const QByteArray &publicDer)
{
    QString server = m_serverIdentity;
    // Without a server identity the peer's address and port stand in for it, so a server reached
    // by name and by address can have separate pins.
    if (server.isEmpty()) {
        sockaddr_storage a {};
        socklen_t len = sizeof a;
        mvGetPeerAddr(a, len);
        int port = 0;
        if (a.ss_family == AF_INET)
            port = ntohs(reinterpret_cast<sockaddr_in *>(&a)->sin_port);
        else if (a.ss_family == AF_INET6)
            port = ntohs(reinterpret_cast<sockaddr_in6 *>(&a)->sin6_port);
        server = addressText(reinterpret_cast<sockaddr *>(&a), len) + QLatin1Char(':') + QString::number(port);
    }
    unsigned char md[32];
    unsigned int mdLen = 0;
    EVP_Digest(publicDer.constData(), size_t(publicDer.size()), md, &mdLen, EVP_sha256(), nullptr);
    const QByteArray fingerprint(reinterpret_cast<const char *>(md), int(mdLen));
    ServerKeyPins *pins = ServerKeyPins::current();
    const std::optional<QByteArray> pinned = pins->pinnedKey(server);
    if (!pinned) {
        // First contact: the key is trusted and kept. A store that cannot
        // keep it does not stop this connection, but the next one will be a
        // first contact again, so the administrator is told in the log.
        if (!pins->storePin(server, fingerprint))
            gErrLog().mbAddEntry(
                hs::format(QStringLiteral("The public key of the archive server %s could not be stored."), server),
                E_FVC_CANT_OPEN_REGISTRY, QStringLiteral("CryptSocket::mvInitClient"));
        return;
    }
    if (*pinned != fingerprint) {
        gWSASetLastError(0);
        CWinSocketException e(
            hs::format(QStringLiteral("The archive server %s presented a different public key than on first contact. "
                                      "The connection was refused: either the server was set up again with a new "
                                      "key, or another computer answers in its place. Ask the server's "
                                      "administrator; only when the server's key was replaced on purpose, remove "
                                      "the server from the tree and add it again."),
                       server),
            E_FVC_SOCKET_CANT_CONNECT, QStringLiteral("CryptSocket::mvInitClient"));
        gErrLog().mbAddEntry(e.moGetFullText(), e.mhGetCode(), e.moGetLocation());
        throw e;
    }
}

// Runs the step of the chosen scheme for either side. m_initialised is raised only when the step
// has returned, since the key exchange itself travels in plain through the base class.
void CryptSocket::initialise(const char *location, void (CryptSocket::*normalStep)(), void (CryptSocket::*oldStep)())
{
    const int one = 1;
    ::setsockopt(m_handle, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    void (CryptSocket::*const step)() = m_oldScheme ? oldStep : normalStep;
    withStepLocation(location, [this, step] { (this->*step)(); });
    m_initialised = true;
}

void CryptSocket::mvInitClient()
{
    initialise("CryptSocket::mvInitClient", &CryptSocket::initClientNormal, &CryptSocket::initClientOld);
}

// The client makes the AES key, wraps its blob in the server's public key and sends it. With a
// 256-bit key the blob has 44 bytes and fits one RSA block.
void CryptSocket::initClientNormal()
{
    static const char *loc = "CryptSocket::mvInitClient";
    const int secs = SocketTimeouts::instance().transferSecs;
    if (!m_handles.mhGenerateAesKey())
        throwCrypto(loc);
    const QByteArray aesBlob = m_handles.moExportAesKey();
    const std::uint32_t len = readLength(kMaxKeyBlob, loc);
    QByteArray publicBlob(int(len), Qt::Uninitialized);
    CWinSocket::mvRead(publicBlob.data(), int(len), secs);
    QByteArray der;
    EVP_PKEY *key = parsePublicBlob(publicBlob, &der);
    if (!key)
        throwCrypto(loc);
    EVP_PKEY_free(m_handles.rsaKey);
    m_handles.rsaKey = key;
    QByteArray wrapped;
    if (!m_handles.mhRsaEncrypt(aesBlob, wrapped))
        throwCrypto(loc);
    // A key is pinned only once it has wrapped our key: a key that cannot
    // be used must not shut out the server's real one later.
    checkPin(der);
    // The wrapped session key leaves only after checkPin has accepted the server.
    const QByteArray out = u32Bytes(std::uint32_t(wrapped.size())) + wrapped;
    CWinSocket::miWrite(out.constData(), int(out.size()), secs);
}

// Like initClientNormal, but with the 8-byte DES key of CryptContext. The server's key is not
// kept, so moServerPublicKey has nothing to give under this scheme.
void CryptSocket::initClientOld()
{
    static const char *loc = "CryptSocket::mvInitClient";
    if (!loadLegacyProvider())
        throwCrypto(loc);
    m_desKey = CryptContext::instance().oldSessionKey();
    if (m_desKey.size() != 8)
        throwCrypto(loc);
    // The server's public key-exchange key, then our DES key wrapped in it.
    const QByteArray publicBlob = mhGetKeyBlob(kMaxKeyBlob);
    QByteArray der;
    EVP_PKEY *key = parsePublicBlob(publicBlob, &der);
    if (!key)
        throwCrypto("CryptSocket::mhGetKey");
    QByteArray wrapped;
    const bool ok = rsaEncrypt(key, m_desKey, wrapped, 245, 256);
    EVP_PKEY_free(key);
    if (!ok)
        throwCrypto("CryptSocket::mvSendKey");
    checkPin(der);
    mvSendKeyBlob(wrapped);
}

void CryptSocket::mvInitServer()
{
    initialise("CryptSocket::mvInitServer", &CryptSocket::initServerNormal, &CryptSocket::initServerOld);
}

// Sends the server's public key, then waits for the AES key that the client has wrapped in it. The
// client decides between 128 and 256 bits.
void CryptSocket::initServerNormal()
{
    static const char *loc = "CryptSocket::mvInitServer";
    const int secs = SocketTimeouts::instance().transferSecs;
    EVP_PKEY *serverKey = CryptContext::instance().serverKey();
    // The extra reference is for m_handles, whose mvClose frees rsaKey; without it the first
    // connection to close would free CryptContext's shared key.
    if (!serverKey || EVP_PKEY_up_ref(serverKey) != 1)
        throwCrypto(loc);
    EVP_PKEY_free(m_handles.rsaKey);
    m_handles.rsaKey = serverKey;
    const QByteArray publicBlob = m_handles.moExportRsaPublicKey();
    if (publicBlob.isEmpty())
        throwCrypto(loc);
    const QByteArray out = u32Bytes(std::uint32_t(publicBlob.size())) + publicBlob;
    CWinSocket::miWrite(out.constData(), int(out.size()), secs);
    const std::uint32_t len = readLength(kMaxWrappedKey, loc);
    // Checked before the blob is allocated, since rsaDecrypt takes whole blocks only: with blocks
    // of 256 bytes, 256 is accepted and 300 refused.
    if (len % std::uint32_t(m_handles.rsaBlock) != 0)
        throwOversized(loc);
    QByteArray wrapped(int(len), Qt::Uninitialized);
    CWinSocket::mvRead(wrapped.data(), int(len), secs);
    QByteArray aesBlob;
    if (!m_handles.mhRsaDecrypt(wrapped, aesBlob) || !m_handles.mhImportAesKey(aesBlob))
        throwCrypto(loc);
    OPENSSL_cleanse(aesBlob.data(), size_t(aesBlob.size()));
}

// Sends the separate exchange key and takes the client's DES key back. A key of another length
// than 8 bytes is refused, because DES-CBC reads 8 bytes of it regardless.
void CryptSocket::initServerOld()
{
    static const char *loc = "CryptSocket::mvInitServer";
    if (!loadLegacyProvider())
        throwCrypto(loc);
    EVP_PKEY *exchange = CryptContext::instance().oldExchangeKey();
    if (!exchange)
        throwCrypto(loc);
    mvSendKeyBlob(makePublicBlob(exchange));
    const QByteArray wrapped = mhGetKeyBlob(kMaxWrappedKey);
    QByteArray key;
    if (!rsaDecrypt(exchange, wrapped, key, 256) || key.size() != 8)
        throwCrypto("CryptSocket::mhGetKey");
    m_desKey = key;
}

// Receives a length and that many bytes. readLength has applied cap before the resize, so the
// peer's number alone does not set the allocation.
QByteArray CryptSocket::mhGetKeyBlob(std::uint32_t cap)
{
    static const char *loc = "CryptSocket::mhGetKey";
    QByteArray blob;
    withStepLocation(loc, [&] {
        const std::uint32_t len = readLength(cap, loc);
        blob.resize(int(len));
        CWinSocket::mvRead(blob.data(), int(len), SocketTimeouts::instance().transferSecs);
    });
    return blob;
}

void CryptSocket::mvSendKeyBlob(const QByteArray &blob)
{
    static const char *loc = "CryptSocket::mvSendKey";
    if (blob.isEmpty())
        throwCrypto(loc);
    withStepLocation(loc, [&] {
        const QByteArray out = u32Bytes(std::uint32_t(blob.size())) + blob;
        CWinSocket::miWrite(out.constData(), int(out.size()), SocketTimeouts::instance().transferSecs);
    });
}

// Turns one write into one complete cipher message with its own padding. receiveCipher works out
// the padded length from the plain length, so the two must change together. Before the key
// exchange is done, the base class handles the data.
void CryptSocket::mvEncipher(const void *data, int length, std::vector<std::uint8_t> &message)
{
    static const char *loc = "CryptSocket::mvWrite";
    if (!m_initialised || length <= 0) {
        CWinSocket::mvEncipher(data, length, message);
        return;
    }
    const auto *in = static_cast<const std::uint8_t *>(data);
    if (m_oldScheme) {
        int outLen = 0;
        if (!cipherMessage("DES-CBC", m_desKey, true, in, length, message, outLen))
            throwCrypto(loc);
        message.resize(size_t(outLen));
        return;
    }
    if (!m_handles.mhAesEncrypt(in, length, message))
        throwCrypto(loc);
}

// Nothing is sent for a length of 0, because mvRead reads nothing for it either; a lone padding
// block would stay in the stream and upset the next read. m_buffer also takes incoming cipher
// text, so one socket cannot write and read in two threads at once.
void CryptSocket::miWrite(const void *data, int length, int seconds)
{
    static const char *loc = "CryptSocket::mvWrite";
    if (!m_initialised) {
        CWinSocket::miWrite(data, length, seconds);
        return;
    }
    if (length <= 0)
        return;
    mvEncipher(data, length, m_buffer);
    withStepLocation(loc, [&] { CWinSocket::miWrite(m_buffer.data(), int(m_buffer.size()), seconds); });
}

// Works out the cipher length of length plain bytes: 16 * (100 / 16 + 1) = 112 for AES, 8 * (100 /
// 8 + 1) = 104 for DES. The reader must therefore ask for the length of one whole write: 20 bytes
// written at once arrive as 32 under AES, while a read of 10 would take only 16.
void CryptSocket::receiveCipher(int length, int seconds, const char *loc)
{
    const int block = m_oldScheme ? 8 : 16;
    // Leaves room for the padding block, so cipherLen cannot overflow an int.
    if (length > 0x7FFFFFFF - 2 * block) {
        gWSASetLastError(0);
        throw CWinSocketException(QStringLiteral("Size of decrypted data does not match requested size."),
                                  E_FVC_UNKNOWN_ERROR, QString::fromLatin1(loc));
    }
    const int cipherLen = block * (length / block + 1);
    // The cipher text grows as it arrives (CWinSocket::mvReadMessage), so a
    // peer that announces a large message and sends nothing costs nothing.
    withStepLocation(loc, [&] { CWinSocket::mvReadMessage(m_buffer, cipherLen, seconds); });
}

// Deciphers m_buffer into buffer, which holds length bytes. AES goes there directly; DES goes
// through m_plain and is copied only when the size fits. Both end in the same size check, which
// also catches the expected + 1 of miAesDecryptInto.
void CryptSocket::decipherInto(std::uint8_t *buffer, int length, const char *loc)
{
    const int cipherLen = int(m_buffer.size());
    int plainLen = 0;
    if (m_oldScheme) {
        if (!cipherMessage("DES-CBC", m_desKey, false, m_buffer.data(), cipherLen, m_plain, plainLen))
            throwCrypto(loc);
        if (plainLen == length)
            std::memcpy(buffer, m_plain.data(), size_t(length));
    } else {
        plainLen = m_handles.miAesDecryptInto(m_buffer.data(), cipherLen, buffer, length);
        if (plainLen < 0)
            throwCrypto(loc);
    }
    if (plainLen != length) {
        gWSASetLastError(0);
        throw CWinSocketException(QStringLiteral("Size of decrypted data does not match requested size."),
                                  E_FVC_UNKNOWN_ERROR, QString::fromLatin1(loc));
    }
}

void CryptSocket::mvRead(void *buffer, int length, int seconds)
{
    static const char *loc = "CryptSocket::mvRead";
    if (!m_initialised) {
        CWinSocket::mvRead(buffer, length, seconds);
        return;
    }
    if (length <= 0)
        return;
    receiveCipher(length, seconds, loc);
    decipherInto(static_cast<std::uint8_t *>(buffer), length, loc);
}

void CryptSocket::mvReadMessage(std::vector<std::uint8_t> &out, int length, int seconds)
{
    static const char *loc = "CryptSocket::mvReadMessage";
    if (!m_initialised) {
        CWinSocket::mvReadMessage(out, length, seconds);
        return;
    }
    out.clear();
    if (length <= 0)
        return;
    // The plain text is made room for only once the whole cipher text is in.
    receiveCipher(length, seconds, loc);
    out.resize(size_t(length));
    decipherInto(out.data(), length, loc);
}

// ---------------------------------------------------------------------------

VaultKeyCache &VaultKeyCache::instance()
{
    static VaultKeyCache c;
    return c;
}

// The caller holds the cache's lock, and the pointer is good only while it does. Names are
// compared in lower case, the form in which entry() stores them.
VaultKeyCache::Entry *VaultKeyCache::find(const QString &vault)
{
    const QString key = vault.toLower();
    for (auto &e : m_entries)
        if (e.first == key)
            return &e.second;
    return nullptr;
}

// Finds or adds the vault's entry, under the same lock as find(). A new entry has no material,
// which mvSetupKey takes as not cached.
VaultKeyCache::Entry &VaultKeyCache::entry(const QString &vault)
{
    if (Entry *e = find(vault))
        return *e;
    m_entries.emplace_back(vault.toLower(), Entry());
    return m_entries.back().second;
}

void VaultKeyCache::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

CryptDataSocket::CryptDataSocket(SOCKET handle) : CWinSocket(handle) {}

CryptDataSocket::~CryptDataSocket()
{
    m_ready = false;
    OPENSSL_cleanse(m_material.data(), size_t(m_material.size()));
}

void CryptDataSocket::mvSetKeyBlob(const QByteArray &material)
{
    OPENSSL_cleanse(m_material.data(), size_t(m_material.size()));
    m_material = material;
}

// Client side of mvSetupKeyServer. The server sends its time stamp; the client answers 0 when its
// cached material has the same one, or 0x00040401 to be sent the material through a temporary
// CryptSocket. With UseEncryptionFileTransfer off no byte is exchanged, so both ends need the same
// setting or they fall out of step.
void CryptDataSocket::mvSetupKey(const QString &vault)
{
    m_ready = false;
    if (!gbUseEncryptionFileTransfer())
        return;
    const int secs = SocketTimeouts::instance().transferSecs;
    CryptSocket temp(*this);
    std::int64_t stamp = 0;
    CWinSocket::mvRead(&stamp, 8, secs); // little-endian host
    VaultKeyCache &cache = VaultKeyCache::instance();
    // Held to the end of the method because cached points into the cache, which another thread
    // could otherwise clear or extend. Other key set-ups wait meanwhile.
    std::lock_guard lock(cache.mutex());
    VaultKeyCache::Entry *cached = cache.find(vault);
    // A stamp of 0 or less does not count as a match, so such material is fetched on each
    // connection, though still stored.
    const bool haveIt = cached && !cached->material.isEmpty() && stamp > 0 && cached->timeStamp == stamp;
    std::uint8_t answer[4];
    gPutU32Le(answer, haveIt ? 0u : 0x00040401u);
    CWinSocket::miWrite(answer, 4, secs);
    if (!haveIt) {
        temp.mvInitClient();
        const std::uint32_t len = temp.muReadWord(secs);
        if (len == 0 || len > kMaxKeyMaterial)
            throwOversized("CryptDataSocket::mvSetupKey");
        QByteArray material(int(len), Qt::Uninitialized);
        temp.mvRead(material.data(), int(len), secs);
        VaultKeyCache::Entry &e = cache.entry(vault);
        e.material = material;
        e.timeStamp = stamp;
        cached = &e;
    }
    mvSetKeyBlob(cached->material);
    m_ready = true;
}

// Server side: stamp, answer, and the material only on request, as a size and then the bytes, each
// its own message. An answer other than 0x00040401 is taken to mean that the client already has
// the material.
void CryptDataSocket::mvSetupKeyServer(const QByteArray &material, std::int64_t timeStamp)
{
    m_ready = false;
    if (!gbUseEncryptionFileTransfer())
        return;
    const int secs = SocketTimeouts::instance().transferSecs;
    CWinSocket::miWrite(&timeStamp, 8, secs);
    std::uint8_t answer[4];
    CWinSocket::mvRead(answer, 4, secs);
    if (guGetU32Le(answer) == 0x00040401u) {
        CryptSocket temp(*this);
        temp.mvInitServer();
        temp.mvWriteWord(std::uint32_t(material.size()), secs);
        temp.miWrite(material.constData(), int(material.size()), secs);
    }
    mvSetKeyBlob(material);
    m_ready = true;
}

// Enciphers and deciphers alike, since RC4 XORs the data with a key stream. The key is the MD5 of
// the material, and the stream starts anew with each call, so reads must be cut like the writes:
// 100 bytes written at once cannot be read as 50 + 50, because the second 50 would meet the start
// of the stream.
void CryptDataSocket::rc4(const std::uint8_t *in, std::uint8_t *out, int length)
{
    if (!loadLegacyProvider())
        throwCrypto("CryptDataSocket::rc4");
    unsigned char md5[16];
    unsigned int mdLen = 0;
    EVP_Digest(m_material.constData(), size_t(m_material.size()), md5, &mdLen, EVP_md5(), nullptr);
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    const bool ok = cipher && ctx && EVP_EncryptInit_ex2(ctx, cipher, md5, nullptr, nullptr) > 0
        && EVP_EncryptUpdate(ctx, out, &n, in, length) > 0;
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    OPENSSL_cleanse(md5, sizeof md5);
    if (!ok)
        throwCrypto("CryptDataSocket::rc4");
}

void CryptDataSocket::mvEncipher(const void *data, int length, std::vector<std::uint8_t> &message)
{
    if (!m_ready || !gbUseEncryptionFileTransfer() || length <= 0) {
        CWinSocket::mvEncipher(data, length, message);
        return;
    }
    // RC4 adds no padding, so the message is as long as the data.
    message.resize(size_t(length));
    rc4(static_cast<const std::uint8_t *>(data), message.data(), length);
}

void CryptDataSocket::miWrite(const void *data, int length, int seconds)
{
    if (!m_ready || !gbUseEncryptionFileTransfer() || length <= 0) {
        CWinSocket::miWrite(data, length, seconds);
        return;
    }
    mvEncipher(data, length, m_buffer);
    CWinSocket::miWrite(m_buffer.data(), length, seconds);
}

void CryptDataSocket::mvReadMessage(std::vector<std::uint8_t> &out, int length, int seconds)
{
    // One buffer of the stream cipher, restarted per buffer: read whole.
    out.resize(size_t(std::max(length, 0)));
    if (length > 0)
        mvRead(out.data(), length, seconds);
}

void CryptDataSocket::mvRead(void *buffer, int length, int seconds)
{
    CWinSocket::mvRead(buffer, length, seconds);
    if (!m_ready || !gbUseEncryptionFileTransfer() || length <= 0)
        return;
    auto *p = static_cast<std::uint8_t *>(buffer);
    // Deciphered in place, which a stream cipher allows without a second buffer.
    rc4(p, p, length);
}

// DER form of the key the connection was set up with. Empty before the exchange and under the
// older scheme, which leaves rsaKey unset.
QByteArray CryptSocket::moServerPublicKey() const
{
    if (!m_initialised || m_oldScheme || !m_handles.rsaKey)
        return QByteArray();
    return hs::publicKeyDer(m_handles.rsaKey);
}

// Connects, sends a plain Op_SCOpen request, runs the client's key exchange and closes again. The
// exchange goes through checkPin, so a first fetch also pins the key under name:port, and a
// changed key comes back as an error. publicKeyDer is emptied first and filled only on S_OK.
HRESULT ghFetchServerPublicKey(const QString &host, int port, QByteArray *publicKeyDer, QString *error)
{
    if (publicKeyDer)
        publicKeyDer->clear();
    // The substitute name also goes into the identity below, so an empty host, a dot and the
    // loopback address share one pin per port.
    const QString name = host.isEmpty() || host == u"." ? QStringLiteral("127.0.0.1") : host;
    if (port <= 0 || port > 65535) {
        if (error)
            *error = QStringLiteral("The archive server %1 has no valid port (%2).").arg(name).arg(port);
        return E_INVALIDARG;
    }
    if (gbUseOldCrypt()) {
        if (error)
            *error = QStringLiteral("The older encryption scheme (UseOldCrypt) gives no public key of the archive "
                                    "server %1.")
                         .arg(name);
        return E_NOTIMPL;
    }
    CWinSocket socket;
    try {
        SocketAddressList list;
        if (giResolveHost(name, QString::number(port), list) != 0 || list.empty()) {
            if (error)
                *error = QStringLiteral("Could not resolve %1.").arg(name);
            return E_FVC_SOCKET_CANT_GET_HOSTBYNAME;
        }
        socket.mvCreate(list.front(), true);
        socket.mvConnect(list.front(), false);
        CHeader open;
        open.mvSetVaultRequest(Op_SCOpen, QString());
        open.mvSendHeader(socket, SocketTimeouts::instance().transferSecs);
        CryptSocket secure(socket);
        secure.mvSetServerIdentity(name + u':' + QString::number(port));
        secure.mvInitClient();
        const QByteArray der = secure.moServerPublicKey();
        socket.mvCloseQuietly();
        if (der.isEmpty()) {
            if (error)
                *error = QStringLiteral("The archive server %1 gave no usable public key.").arg(name);
            return kNteBadData;
        }
        if (publicKeyDer)
            *publicKeyDer = der;
        return S_OK;
    } catch (const CWinSocketException &e) {
        socket.mvCloseQuietly();
        if (error)
            *error = e.moGetUserText();
        // An exception may carry a code that is no failure; E_FAIL then keeps the caller from
        // taking it for success.
        return FAILED(e.mhGetCode()) ? e.mhGetCode() : E_FAIL;
    }
}
