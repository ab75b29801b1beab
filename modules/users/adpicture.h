#pragma once
// The picture of a new Windows user, taken from the directory before the
// user exists in the vault: the archive server looks the principal name up
// in the directory, and the picture is written as a PNG file that the
// picture area loads and stores.

#include "platform/hresult.h"

#include <QByteArray>
#include <QString>

class VaultInfo;

namespace peoplex {

// The picture bytes of a principal name (S_OK with no bytes when the
// directory holds none).
HRESULT ghGetDirectoryPicture(VaultInfo *vault, const QString &principalName, QByteArray &bytes);
// Converts picture bytes into a PNG file of the temporary folder; the
// picture's name in the vault is the directory-picture name of `name`.
// 0 when the file was written; 1 when the bytes hold no picture or the file
// could not be written; 0 with an empty path for no bytes.
int giSavePictureAsPng(const QByteArray &bytes, const QString &name, QString &pngPath, QString &pictureName);

} // namespace peoplex
