// The reader of secrets sealed for a private key (hs::openSealedSecret: a
// task's run-as password as the archive server reads it from a vault
// database). The first input byte picks the case:
//
// 0  the rest is a stored value as a database could hold it: it does not
//    open under this process's key (no one sealed it for that key), the
//    output is empty and the failure has a reason;
// 1  the rest is a secret: sealed for the key it opens to the same bytes;
//    with one byte of the sealed blob changed (where and how the input's
//    last two bytes say) or the blob cut short, it does not open.

#include "fuzz/fuzz_support.h"

#include "platform/protect.h"

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace {

// One key for the whole run: making one takes long.
EVP_PKEY *key()
{
    static EVP_PKEY *made = EVP_RSA_gen(2048);
    return made;
}

QByteArray publicDer()
{
    static const QByteArray der = [] {
        unsigned char *bytes = nullptr;
        const int len = i2d_PUBKEY(key(), &bytes);
        QByteArray out(reinterpret_cast<const char *>(bytes), len > 0 ? len : 0);
        OPENSSL_free(bytes);
        return out;
    }();
    return der;
}

bool opensTo(const QByteArray &blob, QByteArray *plain)
{
    QString error;
    const bool opened = hs::openSealedSecret(blob, key(), plain, &error);
    HS_FUZZ_CHECK(opened || (plain->isEmpty() && !error.isEmpty()));
    return opened;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    HS_FUZZ_CHECK(key() != nullptr);
    hs::fuzz::Input in(data, size);
    const std::uint8_t mode = in.byte() % 2;
    std::size_t got = 0;
    const std::uint8_t *rest = in.rest(&got);
    const QByteArray bytes(reinterpret_cast<const char *>(rest), int(got));
    QByteArray plain("junk");
    if (mode == 0) {
        HS_FUZZ_CHECK(!opensTo(bytes, &plain));
        return 0;
    }
    const QByteArray blob = hs::sealSecret(bytes, publicDer());
    HS_FUZZ_CHECK(hs::isSealedSecret(blob) && !hs::isProtectedSecret(blob));
    HS_FUZZ_CHECK(opensTo(blob, &plain) && plain == bytes);
    const int at = bytes.size() >= 2 ? (std::uint8_t(bytes[bytes.size() - 2]) * 257) % int(blob.size()) : 0;
    const char flip = bytes.isEmpty() ? char(1) : char(std::uint8_t(bytes[bytes.size() - 1]) | 1);
    QByteArray changed = blob;
    changed[at] = char(changed[at] ^ flip);
    HS_FUZZ_CHECK(!opensTo(changed, &plain));
    HS_FUZZ_CHECK(!opensTo(blob.left(blob.size() - 1 - at % 16), &plain));
    return 0;
}
