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

} // namespace hs
