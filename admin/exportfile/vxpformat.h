#pragma once
// The byte layout of export files (".vxp") and of administration drag and
// drop: a signature, a version (1 to 5 read, 5 written), the type folders
// with their items (running index, name, dependencies, data block and, in the
// drag form only, the item's version) and the item total. Integers are
// 32-bit little-endian; strings a 32-bit length in characters followed by
// UTF-16LE units (Windows-1252 bytes in version 1).
//
// The reader never trusts the bytes: every length and count is checked
// against the bytes left before anything is allocated. Faults throw
// hs::FileException with the cause InvalidFile; what was read before the
// fault stays in the object file.

#include "shared/adminbase/objectfile.h"

#include <cstdint>

class ObjectFileImp;
class QIODevice;

namespace VxpFormat {

inline constexpr char kSignature[] = "VelmoraObjectFile"; // 17 characters and a zero byte
inline constexpr int kSignatureSize = 18;
inline constexpr std::int32_t kWriteVersion = 5;
inline constexpr std::int32_t kOldestVersion = 1;
// How long the TranslateVxp setting is kept between reads (milliseconds of
// tick count).
inline constexpr std::uint32_t kTranslateSettingCacheMs = 5000;

// Sets how long the setting is kept (tests shorten it; 0 reads it every
// time) and forgets the kept value.
void setTranslateSettingCacheMs(std::uint32_t ms);
// Forces translation on (1) or off (0) whatever the setting says; -1 goes
// back to the setting. For tests and fuzzing.
void setTranslationOverride(int state);
// Whether names in translated form are translated on reading: the machine's
// DWORD "TranslateVxp" below the product key, on unless it is 0.
bool translationOn();
// A name in translated form ("§(12,TS,Peoplex)Admins") becomes the text with
// that id, key and section, with the text after ")" as English default; any
// other name stays as it is.
QString translateName(const QString &name);

} // namespace VxpFormat

class VxpWriter
{
public:
    // Writes the object file; with `itemVersions` each item's version follows
    // its data (the drag form). Throws hs::FileException when the device
    // refuses bytes.
    static void write(const ObjectFileImp &file, QIODevice &device, bool itemVersions);
    static QByteArray toBytes(const ObjectFileImp &file, bool itemVersions);
};

class VxpReader
{
public:
    // Fills an (empty) object file from the device's remaining bytes; folders
    // of kinds that a module of `types` handles take that type and its
    // names. Throws hs::FileException (InvalidFile) or std::bad_alloc.
    static void read(ObjectFileImp &file, QIODevice &device, const ObjectFileTypeTable &types, bool itemVersions);
    static void read(ObjectFileImp &file, const QByteArray &bytes, const ObjectFileTypeTable &types, bool itemVersions);
};
