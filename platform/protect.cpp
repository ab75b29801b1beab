/*
 * Encrypts short secrets with AES-256-GCM, either under a key file belonging to the current user
 * or under a one-time key wrapped for the holder of an RSA private key. Both routes build a header
 * that starts with a four-byte magic and a version, then pass it to gcmSeal, and both opening
 * routes check that header before gcmOpen decrypts the rest. The user's key goes through loadKey,
 * which creates the file on first use and reads it back through the ownership and mode checks of
 * readPrivateKeyFile. Nothing is cached, so each protect or unprotect call that needs the key
 * reads the file again.
 */
#include "platform/protect.h"

#include "platform/paths.h"

#include <QFile>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace hs {

namespace {

constexpr char kMagic[4] = {'H', 'S', 'P', 'S'};
constexpr unsigned char kVersion = 0x01;
constexpr int kHeaderSize = 5;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
constexpr int kKeySize = 32;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A 32-byte key that wipes itself.
struct Key
{
    unsigned char bytes[kKeySize];
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on an object that is
    // about to die. The destructor runs on every return path, so functions holding a Key need no
    // wiping code of their own.
    ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// Reads the key file; 1 = read, 0 = does not exist, -1 = unusable.
int readKeyFile(const QByteArray &path, Key *key, QString *error)
{
    QByteArray content;
    const QString what = QStringLiteral("The secret key file");
    // The size limit refuses longer files here, and the size test below refuses shorter ones, so
    // exactly 32 bytes pass. A result of 0 leaves *error unset, because loadKey takes it as the
    // signal to create the key.
    const int r = readPrivateKeyFile(QFile::decodeName(path), kKeySize, &content, what, error);
    if (r <= 0)
        return r;
    if (content.size() != kKeySize) {
        OPENSSL_cleanse(content.data(), size_t(content.size()));
        setError(error,
                 QStringLiteral("%1 '%2' is not a private key file of this user.").arg(what, QFile::decodeName(path)));
        return -1;
    }
    std::memcpy(key->bytes, content.constData(), kKeySize);
    // The local array of readPrivateKeyFile is gone by now, so this array alone holds the buffer
    // and data() wipes the key bytes themselves rather than a detached copy.
    OPENSSL_cleanse(content.data(), size_t(content.size()));
    return 1;
}

bool writeAll(int fd, const unsigned char *p, size_t n)
{
    // write may accept fewer bytes than asked: if 20 of 32 are taken, p moves on by 20 and n
    // becomes 12. A result of 0 counts as failure, since repeating it could loop forever.
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Loads the user's key, creating it when there is none yet.
bool loadKey(Key *key, QString *error)
{
    const QString keyPath = secretKeyPath();
    const QByteArray path = QFile::encodeName(keyPath);
    const int r = readKeyFile(path, key, error);
    // Creation goes ahead only when the file does not exist. A file that was refused or could not
    // be read ends here, so an existing key is never replaced, which would make the values
    // protected under it unreadable.
    if (r != 0)
        return r > 0;

    // With the key at /home/u/.config/helmstead/secret.key, folder is /home/u/.config/helmstead
    // and base is /home/u/.config. The result of creating base is ignored, because a base that is
    // really missing makes the next mkdir fail and report it.
    const QString folder = keyPath.left(keyPath.lastIndexOf(QLatin1Char('/')));
    const QString base = folder.left(folder.lastIndexOf(QLatin1Char('/')));
    ::mkdir(QFile::encodeName(base).constData(), 0700);
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
        setError(error, QStringLiteral("The folder '%1' cannot be created: %2").arg(folder, errnoText()));
        return false;
    }

    Key fresh;
    if (RAND_bytes(fresh.bytes, kKeySize) != 1) {
        setError(error, QStringLiteral("No random numbers for a new secret key."));
        return false;
    }
    // Write the whole key to a private temporary file, then link it into
    // place: link fails with EEXIST when another process created the key
    // first, and readers never see a partly written key.
    TempFile tmp(QStringLiteral(".secret.key."), QString(), folder);
    if (!tmp.isValid()) {
        setError(error, tmp.errorString());
        return false;
    }
    // The key is synced before it gets its final name, so a crash cannot leave a secret.key whose
    // contents never reached the disk.
    if (!writeAll(tmp.fd(), fresh.bytes, kKeySize) || ::fsync(tmp.fd()) != 0) {
        setError(error, QStringLiteral("The secret key file cannot be written: %1").arg(errnoText()));
        return false;
    }
    tmp.close();
    // EEXIST is not an error here: another process linked its key first, and the read below picks
    // up that key in place of the fresh one.
    if (::link(QFile::encodeName(tmp.path()).constData(), path.constData()) != 0 && errno != EEXIST) {
        setError(error, QStringLiteral("The secret key file '%1' cannot be created: %2").arg(keyPath, errnoText()));
        return false;
    }
    // Read back whichever key won.
    return readKeyFile(path, key, error) > 0;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

constexpr char kSealMagic[4] = {'H', 'S', 'P', 'K'};
constexpr int kFingerprintSize = 32;
// Magic, version, fingerprint and the wrapped key's length.
constexpr int kSealHeaderSize = 5 + kFingerprintSize + 2;
// An RSA-wrapped key is as long as the modulus, 256 bytes for a 2048-bit key, so this admits keys
// up to 8192 bits. It also sizes the stack buffer in openSealedSecret.
constexpr int kMaxWrappedKey = 1024;

QByteArray sha256(const QByteArray &bytes)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), md, &len, EVP_sha256(), nullptr) != 1)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(md), int(len));
}

// RSA-OAEP with SHA-256 for the key's encryption or decryption.
bool setOaep(EVP_PKEY_CTX *ctx)
{
    // These settings need a context already initialised for encryption or decryption. Sealing and
    // opening must use the same padding and both digests, or existing sealed blobs can no longer
    // be unwrapped.
    return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1
        && EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) == 1 && EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) == 1;
}

// The header, then a random nonce, the AES-256-GCM cipher text of `plain`
// under `key` and the tag; the header is authenticated as additional data.
// Empty on failure (the reason in *error).
QByteArray gcmSeal(const QByteArray &header, const unsigned char *key, const QByteArray &plain, QString *error)
{
    QByteArray blob = header;
    // The blob gets its full size before any pointer into it is taken, as a later append could
    // move the buffer. With a 5-byte header and a 10-byte secret it is 43 bytes: nonce at 5,
    // cipher text at 17, tag at 27.
    blob.append(QByteArray(kNonceSize + plain.size() + kTagSize, '\0'));
    auto *nonce = reinterpret_cast<unsigned char *>(blob.data()) + header.size();
    unsigned char *cipher = nonce + kNonceSize;
    unsigned char *tag = cipher + plain.size();
    // GCM loses its protection if a nonce repeats under one key, and the user's key serves many
    // secrets, so each call draws a new nonce.
    if (RAND_bytes(nonce, kNonceSize) != 1) {
        setError(error, QStringLiteral("No random numbers for the nonce."));
        return QByteArray();
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    int finalLen = 0;
    // The order matters: the nonce length is set before the key and nonce are loaded, the header
    // goes in with a null output as additional data before the plain text, and the tag exists only
    // after the final step. GCM adds no padding, so the cipher text is exactly as long as the
    // secret.
    const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
        && EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key, nonce) == 1
        && EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(header.constData()),
                             int(header.size()))
            == 1
        && EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const unsigned char *>(plain.constData()),
                             int(plain.size()))
            == 1
        && EVP_EncryptFinal_ex(ctx.get(), cipher + len, &finalLen) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    if (!ok) {
        setError(error, QStringLiteral("The secret could not be encrypted."));
        return QByteArray();
    }
    return blob;
}

// Opens what gcmSeal made: the first `headerSize` bytes of `blob` are the
// header (the caller has checked that the blob holds at least the header,
// nonce and tag). False when the tag does not match; nothing of the
// decrypted bytes is left behind then.
bool gcmOpen(const QByteArray &blob, int headerSize, const unsigned char *key, QByteArray *plain)
{
    const auto *in = reinterpret_cast<const unsigned char *>(blob.constData());
    const unsigned char *nonce = in + headerSize;
    const unsigned char *cipher = nonce + kNonceSize;
    // A 43-byte blob with a 5-byte header gives 43 - 5 - 12 - 16 = 10. An empty secret gives 0;
    // the size check each caller makes keeps this from going negative.
    const int cipherLen = int(blob.size()) - headerSize - kNonceSize - kTagSize;
    const unsigned char *tag = cipher + cipherLen;
    QByteArray out(cipherLen, '\0');
    auto *dst = reinterpret_cast<unsigned char *>(out.data());
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    int finalLen = 0;
    // The expected tag must be set before the final call, which compares it. Until that call
    // returns 1 the bytes in dst are unverified, so *plain is assigned only afterwards.
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
        && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key, nonce) == 1
        && EVP_DecryptUpdate(ctx.get(), nullptr, &len, in, headerSize) == 1
        && EVP_DecryptUpdate(ctx.get(), dst, &len, cipher, cipherLen) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, const_cast<unsigned char *>(tag)) == 1
        && EVP_DecryptFinal_ex(ctx.get(), dst + len, &finalLen) == 1;
    if (!ok) {
        OPENSSL_cleanse(out.data(), size_t(out.size()));
        return false;
    }
    *plain = out;
    return true;
}

} // namespace

int readPrivateKeyFile(const QString &path, qint64 maxSize, QByteArray *content, const QString &what, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; links in the
    // folders above are still followed. O_CLOEXEC keeps the descriptor out of programs this
    // process starts.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A missing folder gives ENOENT too, so loadKey also gets 0 when the folders have yet to
        // be made.
        if (errno == ENOENT)
            return 0;
        setError(error, QStringLiteral("%1 '%2' cannot be opened: %3").arg(what, path, errnoText()));
        return -1;
    }
    ScopeGuard closeFd([fd] { ::close(fd); });
    struct stat st
    {
    };
    // The checks use the open descriptor, not the path, so they apply to the very file that is
    // read even if the name is replaced meanwhile. Mode 0640 is refused because 0640 & 077 is 040,
    // while 0600 and 0400 give 0.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0
        || st.st_size > maxSize) {
        setError(error, QStringLiteral("%1 '%2' is not a private key file of this user.").arg(what, path));
        return -1;
    }
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 means the file ended before the size fstat reported, so a file that
        // shrinks meanwhile is an error rather than a short result. Any part already read is
        // wiped.
        if (n <= 0) {
            OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
            setError(error, QStringLiteral("%1 '%2' cannot be read.").arg(what, path));
            return -1;
        }
        got += n;
    }
    *content = bytes;
    return 1;
}

QString secretKeyPath() { return userConfigFolder() + QLatin1String("/helmstead/secret.key"); }

// An empty secret still yields 33 bytes (5 + 12 + 16), so an empty result can only mean failure.
// Protecting the same secret twice gives different blobs because of the nonce.
QByteArray protectSecret(const QByteArray &plain, QString *error)
{
    Key key;
    if (!loadKey(&key, error))
        return QByteArray();

    QByteArray header(kMagic, 4);
    header.append(char(kVersion));
    return gcmSeal(header, key.bytes, plain, error);
}

bool unprotectSecret(const QByteArray &blob, QByteArray *plain, QString *error)
{
    // The output is emptied before blob is examined, so the two must not be the same object. A
    // null plain is allowed and just tests whether the blob opens.
    if (plain)
        plain->clear();
    // The size test comes first so that the magic, the version byte and the lengths gcmOpen
    // computes all lie inside the blob.
    if (blob.size() < kHeaderSize + kNonceSize + kTagSize || std::memcmp(blob.constData(), kMagic, 4) != 0) {
        setError(error, QStringLiteral("The protected value is not in a known format."));
        return false;
    }
    if (static_cast<unsigned char>(blob[4]) != kVersion) {
        setError(
            error,
            QStringLiteral("The protected value has an unknown version %1.").arg(static_cast<unsigned char>(blob[4])));
        return false;
    }
    Key key;
    // The key is loaded after the format checks, so a malformed value does not cause a key file to
    // be created.
    if (!loadKey(&key, error))
        return false;

    QByteArray out;
    if (!gcmOpen(blob, kHeaderSize, key.bytes, &out)) {
        setError(error, QStringLiteral("The protected value was changed or belongs to another key."));
        return false;
    }
    if (plain)
        *plain = out;
    return true;
}

// A protected empty secret also comes back as an empty array; callers that must tell it from a
// failure need the bool form.
QByteArray unprotectSecret(const QByteArray &blob, QString *error)
{
    QByteArray plain;
    unprotectSecret(blob, &plain, error);
    return plain;
}

QByteArray publicKeyDer(EVP_PKEY *key)
{
    unsigned char *der = nullptr;
    // With a null der, OpenSSL allocates the buffer, which is copied and then released with
    // OPENSSL_free. Only the public half is encoded even for a private key, which lets
    // openSealedSecret recompute the fingerprint from the private key.
    const int len = i2d_PUBKEY(key, &der);
    if (len <= 0)
        return QByteArray();
    QByteArray out(reinterpret_cast<const char *>(der), len);
    OPENSSL_free(der);
    return out;
}

bool isSealedSecret(const QByteArray &blob)
{
    // The minimum is 39 + 12 + 16 = 67 bytes, before counting the wrapped key, whose length
    // openSealedSecret checks itself. The version is not tested, so a blob of another version
    // still has this form and is rejected on opening.
    return blob.size() >= kSealHeaderSize + kNonceSize + kTagSize && std::memcmp(blob.constData(), kSealMagic, 4) == 0;
}

bool isProtectedSecret(const QByteArray &blob)
{
    return blob.size() >= kHeaderSize + kNonceSize + kTagSize && std::memcmp(blob.constData(), kMagic, 4) == 0;
}

QByteArray sealSecret(const QByteArray &plain, const QByteArray &publicKeyDer, QString *error)
{
    // d2i_PUBKEY advances the pointer it is given, so it gets this local one.
    const auto *p = reinterpret_cast<const unsigned char *>(publicKeyDer.constData());
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(d2i_PUBKEY(nullptr, &p, long(publicKeyDer.size())),
                                                            &EVP_PKEY_free);
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        setError(error, QStringLiteral("The public key to seal the secret for is not an RSA key."));
        return QByteArray();
    }
    Key aes;
    if (RAND_bytes(aes.bytes, kKeySize) != 1) {
        setError(error, QStringLiteral("No random numbers for the sealing key."));
        return QByteArray();
    }
    PkeyCtx wrapCtx(EVP_PKEY_CTX_new(key.get(), nullptr), &EVP_PKEY_CTX_free);
    size_t wrappedLen = 0;
    // With a null output the encrypt call only reports the room needed, which is checked against
    // the limit before anything is allocated.
    if (!wrapCtx || EVP_PKEY_encrypt_init(wrapCtx.get()) != 1 || !setOaep(wrapCtx.get())
        || EVP_PKEY_encrypt(wrapCtx.get(), nullptr, &wrappedLen, aes.bytes, kKeySize) != 1 || wrappedLen == 0
        || wrappedLen > size_t(kMaxWrappedKey)) {
        setError(error, QStringLiteral("The secret could not be sealed for the key."));
        return QByteArray();
    }
    QByteArray wrapped(int(wrappedLen), '\0');
    if (EVP_PKEY_encrypt(wrapCtx.get(), reinterpret_cast<unsigned char *>(wrapped.data()), &wrappedLen, aes.bytes,
                         kKeySize)
        != 1) {
        setError(error, QStringLiteral("The secret could not be sealed for the key."));
        return QByteArray();
    }
    // The second call sets wrappedLen to the bytes actually written, which may be fewer than the
    // size first reported.
    wrapped.truncate(int(wrappedLen));

    QByteArray header;
    header.append(kSealMagic, 4);
    header.append(char(kVersion));
    // The hash covers the caller's bytes as given, while opening hashes what publicKeyDer
    // produces, so the key must be passed in that same encoding to match.
    header.append(sha256(publicKeyDer));
    // The length is stored low byte first: 256 becomes 0x00, 0x01.
    header.append(char(wrapped.size() & 0xFF));
    header.append(char((wrapped.size() >> 8) & 0xFF));
    header.append(wrapped);
    return gcmSeal(header, aes.bytes, plain, error);
}

bool openSealedSecret(const QByteArray &blob, ::evp_pkey_st *privateKey, QByteArray *plain, QString *error)
{
    if (plain)
        plain->clear();
    if (!isSealedSecret(blob)) {
        setError(error, QStringLiteral("The sealed value is not in a known format."));
        return false;
    }
    if (static_cast<unsigned char>(blob[4]) != kVersion) {
        setError(
            error,
            QStringLiteral("The sealed value has an unknown version %1.").arg(static_cast<unsigned char>(blob[4])));
        return false;
    }
    const auto *in = reinterpret_cast<const unsigned char *>(blob.constData());
    // isSealedSecret has ensured that both length bytes exist. They are read as unsigned, so 0x80,
    // 0x01 gives 128 + 256 = 384.
    const int wrappedLen = int(in[5 + kFingerprintSize]) | int(in[6 + kFingerprintSize]) << 8;
    const int headerSize = kSealHeaderSize + wrappedLen;
    // The stored length is untrusted until this test. For 256 the header is 39 + 256 = 295 bytes
    // and the blob must hold at least 295 + 12 + 16 = 323.
    if (wrappedLen == 0 || wrappedLen > kMaxWrappedKey || blob.size() < headerSize + kNonceSize + kTagSize) {
        setError(error, QStringLiteral("The sealed value is not in a known format."));
        return false;
    }
    // Comparing fingerprints before decrypting lets a wrong key get its own message. A null
    // private key is reported the same way.
    if (!privateKey || blob.mid(5, kFingerprintSize) != sha256(publicKeyDer(privateKey))) {
        setError(error, QStringLiteral("The sealed value was sealed for another key."));
        return false;
    }
    Key aes;
    PkeyCtx unwrapCtx(EVP_PKEY_CTX_new(privateKey, nullptr), &EVP_PKEY_CTX_free);
    size_t aesLen = kKeySize;
    // The buffer has room for a block as large as the longest wrapped key, although an accepted
    // result is exactly 32 bytes. The length is compared before the copy into aes.
    unsigned char unwrapped[kMaxWrappedKey];
    size_t unwrappedLen = sizeof unwrapped;
    const bool unwrappedOk = unwrapCtx && EVP_PKEY_decrypt_init(unwrapCtx.get()) == 1 && setOaep(unwrapCtx.get())
        && EVP_PKEY_decrypt(unwrapCtx.get(), unwrapped, &unwrappedLen, in + kSealHeaderSize, size_t(wrappedLen)) == 1
        && unwrappedLen == aesLen;
    if (unwrappedOk)
        std::memcpy(aes.bytes, unwrapped, kKeySize);
    // The wipe comes before the result is tested, so it happens on success and on failure.
    OPENSSL_cleanse(unwrapped, sizeof unwrapped);
    if (!unwrappedOk) {
        setError(error, QStringLiteral("The sealed value was changed or belongs to another key."));
        return false;
    }
    QByteArray out;
    // The tag covers the whole header, including the fingerprint and the wrapped key. A failure
    // here gives the same message as a failed unwrap, so the caller cannot tell which step refused
    // the blob.
    if (!gcmOpen(blob, headerSize, aes.bytes, &out)) {
        setError(error, QStringLiteral("The sealed value was changed or belongs to another key."));
        return false;
    }
    if (plain)
        *plain = out;
    return true;
}

} // namespace hs
