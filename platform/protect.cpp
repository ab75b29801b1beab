#include "platform/protect.h"

#include "platform/paths.h"

#include <QFile>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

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
    ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// Reads the key file; 1 = read, 0 = does not exist, -1 = unusable.
int readKeyFile(const QByteArray &path, Key *key, QString *error)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return 0;
        setError(
            error,
            QStringLiteral("The secret key file '%1' cannot be opened: %2").arg(QFile::decodeName(path), errnoText()));
        return -1;
    }
    ScopeGuard closeFd([fd] { ::close(fd); });
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0
        || st.st_size != kKeySize) {
        setError(error,
                 QStringLiteral("The secret key file '%1' is not a private key file of this user.")
                     .arg(QFile::decodeName(path)));
        return -1;
    }
    ssize_t got = 0;
    while (got < kKeySize) {
        const ssize_t n = ::read(fd, key->bytes + got, size_t(kKeySize - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            setError(error, QStringLiteral("The secret key file '%1' cannot be read.").arg(QFile::decodeName(path)));
            return -1;
        }
        got += n;
    }
    return 1;
}

bool writeAll(int fd, const unsigned char *p, size_t n)
{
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
    if (r != 0)
        return r > 0;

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
    if (!writeAll(tmp.fd(), fresh.bytes, kKeySize) || ::fsync(tmp.fd()) != 0) {
        setError(error, QStringLiteral("The secret key file cannot be written: %1").arg(errnoText()));
        return false;
    }
    tmp.close();
    if (::link(QFile::encodeName(tmp.path()).constData(), path.constData()) != 0 && errno != EEXIST) {
        setError(error, QStringLiteral("The secret key file '%1' cannot be created: %2").arg(keyPath, errnoText()));
        return false;
    }
    // Read back whichever key won.
    return readKeyFile(path, key, error) > 0;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

} // namespace

QString secretKeyPath() { return userConfigFolder() + QLatin1String("/helmstead/secret.key"); }

QByteArray protectSecret(const QByteArray &plain, QString *error)
{
    Key key;
    if (!loadKey(&key, error))
        return QByteArray();

    QByteArray blob(kHeaderSize + kNonceSize + plain.size() + kTagSize, '\0');
    auto *out = reinterpret_cast<unsigned char *>(blob.data());
    std::memcpy(out, kMagic, 4);
    out[4] = kVersion;
    unsigned char *nonce = out + kHeaderSize;
    unsigned char *cipher = nonce + kNonceSize;
    unsigned char *tag = cipher + plain.size();
    if (RAND_bytes(nonce, kNonceSize) != 1) {
        setError(error, QStringLiteral("No random numbers for the nonce."));
        return QByteArray();
    }

    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    int finalLen = 0;
    const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
        && EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, nonce) == 1
        && EVP_EncryptUpdate(ctx.get(), nullptr, &len, out, kHeaderSize) == 1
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

bool unprotectSecret(const QByteArray &blob, QByteArray *plain, QString *error)
{
    if (plain)
        plain->clear();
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
    if (!loadKey(&key, error))
        return false;

    const auto *in = reinterpret_cast<const unsigned char *>(blob.constData());
    const unsigned char *nonce = in + kHeaderSize;
    const unsigned char *cipher = nonce + kNonceSize;
    const int cipherLen = int(blob.size()) - kHeaderSize - kNonceSize - kTagSize;
    const unsigned char *tag = cipher + cipherLen;

    QByteArray out(cipherLen, '\0');
    auto *dst = reinterpret_cast<unsigned char *>(out.data());
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    int finalLen = 0;
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
        && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, nonce) == 1
        && EVP_DecryptUpdate(ctx.get(), nullptr, &len, in, kHeaderSize) == 1
        && EVP_DecryptUpdate(ctx.get(), dst, &len, cipher, cipherLen) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, const_cast<unsigned char *>(tag)) == 1
        && EVP_DecryptFinal_ex(ctx.get(), dst + len, &finalLen) == 1;
    if (!ok) {
        OPENSSL_cleanse(out.data(), size_t(out.size()));
        setError(error, QStringLiteral("The protected value was changed or belongs to another key."));
        return false;
    }
    if (plain)
        *plain = out;
    return true;
}

QByteArray unprotectSecret(const QByteArray &blob, QString *error)
{
    QByteArray plain;
    unprotectSecret(blob, &plain, error);
    return plain;
}

} // namespace hs
