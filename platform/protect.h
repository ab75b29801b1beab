#pragma once
// Protection of stored secrets (passwords kept in settings): AES-256-GCM
// under a per-user key that only its owner may read.
//
// The key: 32 random bytes in "$XDG_CONFIG_HOME/helmstead/secret.key"
// (~/.config when unset), mode 0600 in a folder of mode 0700. It is created
// on first use; the complete key is written to a private temporary file and
// linked into place, which fails when another process got there first, so
// racing processes all end up with the one key that won. A key file that is
// not a regular file of 32 bytes, belongs to another user, or is open to
// group or others is refused.
//
// The protected blob, version 1 (all lengths in bytes):
//   offset 0   4   magic "HSPS"
//   offset 4   1   version, 0x01
//   offset 5   12  random nonce
//   offset 17  n   cipher text (n = length of the secret)
//   offset 17+n 16 authentication tag
// The first five bytes are authenticated as additional data, so a changed
// version, nonce, cipher text or tag, or a different key, makes
// unprotectSecret fail instead of returning altered bytes.

#include <QByteArray>
#include <QString>

struct evp_pkey_st;

namespace hs {

// Encrypts `plain`; an empty result means failure (the reason in *error).
QByteArray protectSecret(const QByteArray &plain, QString *error = nullptr);

// Decrypts a blob made by protectSecret. False (with *plain emptied and the
// reason in *error) when the blob is malformed, was changed, or was made
// under another key.
bool unprotectSecret(const QByteArray &blob, QByteArray *plain, QString *error = nullptr);
// Convenience form: the secret, or an empty array on any failure.
QByteArray unprotectSecret(const QByteArray &blob, QString *error = nullptr);

// The key file used for the current user.
QString secretKeyPath();

// Reads a key file the way this user's own key file is read: without
// following a link, and only when it is a regular file of this process's
// user that no other account may read or write, of at most maxSize bytes.
// 1 read into *content, 0 it does not exist, -1 refused or unreadable (the
// reason in *error; `what` names the file in it, "The secret key file").
int readPrivateKeyFile(const QString &path, qint64 maxSize, QByteArray *content, const QString &what,
                       QString *error = nullptr);

// Secrets sealed for the holder of an RSA private key (a task's run-as
// password that the archive server reads, whichever account stored it):
// a fresh AES-256 key wrapped with the recipient's public key, then
// AES-256-GCM. Layout, version 1 (all lengths in bytes):
//   offset 0    4   magic "HSPK"
//   offset 4    1   version, 0x01
//   offset 5    32  SHA-256 of the recipient's public key (DER
//                   SubjectPublicKeyInfo), so a blob sealed for another
//                   key is told from a damaged one
//   offset 37   2   length w of the wrapped key, little-endian (at most 1024)
//   offset 39   w   the AES key wrapped with RSA-OAEP (SHA-256)
//   then        12  random nonce
//   then        n   cipher text (n = length of the secret)
//   then        16  authentication tag
// Everything before the nonce is authenticated as additional data.

// Seals `plain` for the RSA public key given as DER SubjectPublicKeyInfo;
// an empty result means failure (the reason in *error).
QByteArray sealSecret(const QByteArray &plain, const QByteArray &publicKeyDer, QString *error = nullptr);
// Opens a sealed blob with the private key (an EVP_PKEY). False (with
// *plain emptied and the reason in *error) when the blob is malformed, was
// sealed for another key, or was changed.
bool openSealedSecret(const QByteArray &blob, ::evp_pkey_st *privateKey, QByteArray *plain, QString *error = nullptr);
// Whether the bytes have the form of a sealed blob, or of a blob that
// protectSecret made (no key is tried).
bool isSealedSecret(const QByteArray &blob);
bool isProtectedSecret(const QByteArray &blob);
// The DER SubjectPublicKeyInfo of a key (public or private), the form
// sealSecret takes the recipient's key in; empty on failure.
QByteArray publicKeyDer(::evp_pkey_st *key);

} // namespace hs
