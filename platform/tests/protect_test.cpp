/*
 * Tests two ways of encrypting a secret: with a symmetric key kept in a per-user file, and sealed
 * for an RSA public key. The fixture moves the configuration folder to a fresh place, so the first
 * protectSecret() call of a test creates a new key there. Blobs are then opened as they are, with
 * single bits flipped, with lengths changed and with the wrong key. Failed opens must clear the
 * output and give a reason. The last case forks processes that compete to create the key file.
 */
#include "platform/protect.h"

#include "platform/paths.h"
#include "testsupport/testenv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Points the per-user configuration folder at a fresh folder for one test.
class ProtectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Kept so TearDown() can put it back; the environment belongs to the whole process and
        // would leak into later tests.
        m_old = qgetenv("XDG_CONFIG_HOME");
        m_dir = hs::test::freshDir();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir));
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", m_old); }

    QString m_dir;
    QByteArray m_old;
};

// Returns the permission bits, including setuid, setgid and sticky. A failed stat gives 0, which
// matches none of the modes expected here, so a missing file fails the comparison.
mode_t modeOf(const QString &path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

} // namespace

TEST_F(ProtectTest, RoundTripOfTextBinaryAndEmpty)
{
    // The binary secret holds a zero byte, so its length is passed explicitly; without it the
    // array would end at that byte.
    for (const QByteArray &secret : {QByteArray("p@ssw0rd"), QByteArray("\x00\xFF\x10", 3), QByteArray()}) {
        QString error;
        const QByteArray blob = hs::protectSecret(secret, &error);
        ASSERT_FALSE(blob.isEmpty()) << qPrintable(error);
        // Five bytes of magic and version, a 12 byte nonce, cipher text as long as the secret, and
        // a 16 byte tag. An 8 byte password gives 41 bytes and an empty secret 33.
        EXPECT_EQ(blob.size(), 5 + 12 + secret.size() + 16);
        EXPECT_TRUE(blob.startsWith("HSPS\x01"));
        // Every byte array contains the empty one, so the check would fail for an empty secret.
        if (!secret.isEmpty()) {
            EXPECT_FALSE(blob.contains(secret));
        }
        // Starts with content so that the empty secret passes only if the call really overwrites
        // the output.
        QByteArray back("junk");
        ASSERT_TRUE(hs::unprotectSecret(blob, &back, &error)) << qPrintable(error);
        EXPECT_EQ(back, secret);
    }
    // A fresh nonce each time.
    EXPECT_NE(hs::protectSecret("same"), hs::protectSecret("same"));
}

TEST_F(ProtectTest, KeyFileIsPrivateToItsOwner)
{
    ASSERT_FALSE(hs::protectSecret("x").isEmpty());
    EXPECT_EQ(hs::secretKeyPath(), m_dir + QStringLiteral("/helmstead/secret.key"));
    EXPECT_EQ(modeOf(hs::secretKeyPath()), 0600u);
    EXPECT_EQ(modeOf(m_dir + QStringLiteral("/helmstead")), 0700u);
    // The key is stored as 32 raw bytes with nothing around it.
    EXPECT_EQ(QFileInfo(hs::secretKeyPath()).size(), 32);
    // No temporary files are left beside the key.
    EXPECT_EQ(QDir(m_dir + QStringLiteral("/helmstead")).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // A key file readable by others is refused rather than used.
    ::chmod(QFile::encodeName(hs::secretKeyPath()).constData(), 0644);
    QString error;
    EXPECT_TRUE(hs::protectSecret("x", &error).isEmpty());
    EXPECT_TRUE(error.contains(QLatin1String("secret.key")));
}

TEST_F(ProtectTest, TamperingFailsCleanly)
{
    const QByteArray blob = hs::protectSecret("top secret");
    ASSERT_FALSE(blob.isEmpty());
    struct Row
    {
        const char *name;
        QByteArray bytes;
    };
    // Changes the lowest bit of one byte in a copy, leaving the original blob whole for the next
    // row.
    auto flip = [&blob](int at) {
        QByteArray b = blob;
        b[at] = char(b[at] ^ 0x01);
        return b;
    };
    // Offsets follow the blob layout: 0 to 3 magic, 4 version, 5 to 16 nonce, then cipher text
    // from 17 and the tag at the end. Twenty bytes is less than the 33 of an empty secret, so that
    // row cannot hold a complete blob.
    const Row rows[] = {
        {"magic", flip(0)},
        {"version", flip(4)},
        {"nonce", flip(5)},
        {"cipher text", flip(17)},
        {"tag", flip(int(blob.size()) - 1)},
        {"truncated", blob.left(blob.size() - 1)},
        {"too short", blob.left(20)},
        {"extended", blob + 'x'},
        {"empty", QByteArray()},
    };
    for (const Row &r : rows) {
        QByteArray out("junk");
        QString error;
        EXPECT_FALSE(hs::unprotectSecret(r.bytes, &out, &error)) << r.name;
        // A failed open must clear the old content, so a caller that ignores the result does not
        // go on with stale bytes.
        EXPECT_TRUE(out.isEmpty()) << r.name;
        EXPECT_FALSE(error.isEmpty()) << r.name;
    }
}

TEST_F(ProtectTest, OtherKeyFailsCleanly)
{
    const QByteArray blob = hs::protectSecret("top secret");
    ASSERT_FALSE(blob.isEmpty());
    ASSERT_TRUE(QFile::remove(hs::secretKeyPath()));
    ASSERT_FALSE(hs::protectSecret("new key").isEmpty()); // makes a new key
    QString error;
    // This overload returns the secret itself, so failure shows as an empty array and the error
    // text carries the reason.
    EXPECT_TRUE(hs::unprotectSecret(blob, &error).isEmpty());
    EXPECT_TRUE(error.contains(QLatin1String("another key")));
}

namespace {

using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// A 2048 bit modulus makes the wrapped key 256 bytes long, a size the offsets in the sealed blob
// test depend on.
Pkey rsaKey() { return Pkey(EVP_RSA_gen(2048), &EVP_PKEY_free); }

// Given a null pointer, i2d_PUBKEY allocates the buffer itself, so it is freed here after the
// bytes are copied. A negative length, its failure result, is clamped to 0 and yields an empty
// array.
QByteArray publicDerOf(EVP_PKEY *key)
{
    unsigned char *der = nullptr;
    const int len = i2d_PUBKEY(key, &der);
    QByteArray out(reinterpret_cast<const char *>(der), std::max(len, 0));
    OPENSSL_free(der);
    return out;
}

} // namespace

// A secret sealed for a public key opens with its private key alone;
// another key, a change anywhere or a cut blob fails with a reason.
TEST_F(ProtectTest, ASealedSecretOpensOnlyWithItsKeyAndUnchanged)
{
    const Pkey key = rsaKey();
    const Pkey other = rsaKey();
    ASSERT_TRUE(key && other);
    // RSA with 2048 bits cannot encrypt 3000 bytes in one operation, so the long secret needs the
    // symmetric layer under the wrapped key.
    for (const QByteArray &secret : {QByteArray("pw-ada"), QByteArray(), QByteArray(3000, 'x')}) {
        const QByteArray blob = hs::sealSecret(secret, publicDerOf(key.get()));
        ASSERT_TRUE(hs::isSealedSecret(blob));
        // The two blob formats must be told apart, since they are opened by different calls with
        // different keys.
        EXPECT_FALSE(hs::isProtectedSecret(blob));
        EXPECT_FALSE(blob.contains("pw-ada"));
        QByteArray opened;
        QString error;
        EXPECT_TRUE(hs::openSealedSecret(blob, key.get(), &opened, &error)) << qPrintable(error);
        EXPECT_EQ(opened, secret);
        opened = "junk";
        EXPECT_FALSE(hs::openSealedSecret(blob, other.get(), &opened, &error));
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_TRUE(error.contains(QLatin1String("another key"))) << qPrintable(error);
    }
    const QByteArray blob = hs::sealSecret("top secret", publicDerOf(key.get()));
    auto flip = [&blob](int at) {
        QByteArray b = blob;
        b[at] = char(b[at] ^ 0x01);
        return b;
    };
    struct Row
    {
        const char *name;
        QByteArray bytes;
    };
    // The sealed layout is 4 bytes magic, 1 version, 32 fingerprint from 5, a 2 byte length at 37,
    // then the 256 byte wrapped key from 39. The nonce therefore starts at 295 and the cipher text
    // at 307. Changing the key size moves these offsets.
    const Row rows[] = {
        {"magic", flip(0)},
        {"version", flip(4)},
        {"fingerprint", flip(5)},
        {"wrapped key length", flip(37)},
        {"wrapped key", flip(40)},
        {"nonce", flip(39 + 256)},
        {"cipher text", flip(39 + 256 + 12)},
        {"tag", flip(int(blob.size()) - 1)},
        {"truncated", blob.left(blob.size() - 1)},
        {"too short", blob.left(40)},
        {"extended", blob + 'x'},
        {"empty", QByteArray()},
        {"made by protectSecret", hs::protectSecret("top secret")},
    };
    for (const Row &r : rows) {
        QByteArray out("junk");
        QString error;
        EXPECT_FALSE(hs::openSealedSecret(r.bytes, key.get(), &out, &error)) << r.name;
        EXPECT_TRUE(out.isEmpty()) << r.name;
        EXPECT_FALSE(error.isEmpty()) << r.name;
    }
    QString error;
    EXPECT_TRUE(hs::sealSecret("x", QByteArray("not a key"), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(ProtectTest, RacingProcessesConvergeOnOneKey)
{
    constexpr int kChildren = 8;
    const QString out = m_dir + QStringLiteral("/blob%1");
    std::vector<pid_t> pids;
    for (int i = 0; i < kChildren; ++i) {
        // No key exists yet, so the children compete to create it. Each child leaves through
        // _exit, which keeps it from running the rest of the test program or its exit handlers.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const QByteArray blob = hs::protectSecret(QByteArray::number(i));
            QFile f(out.arg(i));
            // A short write counts as failure, so the parent does not later read a cut blob and
            // blame the key.
            const bool ok = !blob.isEmpty() && f.open(QIODevice::WriteOnly) && f.write(blob) == blob.size();
            f.close();
            ::_exit(ok ? 0 : 1);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int i = 0; i < kChildren; ++i) {
        QFile f(out.arg(i));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray plain;
        QString error;
        // The parent uses the key file that survived. A child that had encrypted with a losing key
        // of its own would leave a blob that fails here.
        EXPECT_TRUE(hs::unprotectSecret(f.readAll(), &plain, &error)) << i << qPrintable(error);
        EXPECT_EQ(plain, QByteArray::number(i));
    }
}
