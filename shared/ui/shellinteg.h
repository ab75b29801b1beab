#pragma once
// Small services between the tools and the desktop: the vault view folder's
// marker file, which names the vault and the view by GUID, and a file's
// type icons and description from the freedesktop MIME database and icon
// theme (the desktop's own file-type registry).

#include "platform/guid.h"

#include <QString>

class QIcon;

namespace hs::shell {

// The marker file of a vault view folder and its section.
inline constexpr char16_t kDesktopIniName[] = u"desktop.ini";
inline constexpr char16_t kDesktopIniSection[] = u"Velmora";

// Which value gbGetDesktopIniGuid reads.
enum DesktopIniGuid : int { diViewId = 1, diVaultId = 2 };

} // namespace hs::shell

// Converts a GUID in braces, "{8-4-4-4-12}" in hexadecimal digits; true only
// when the whole text converts.
bool gbParseGuid(const QString &text, Guid &out);

// Reads "ViewID" (which 1) or "VaultID" (which 2) from the folder's marker
// file (a separator is added to the folder when missing). Section and key
// names compare without regard to case; a value is read up to 49 characters.
// True when the value exists and converts; any other `which` gives false.
bool gbGetDesktopIniGuid(const QString &folder, int which, Guid &out);

// The default type description: the extension in upper case inserted into
// "%s File", or "File" for an empty extension.
QString goGetTypeDescription(const QString &extension);

namespace hs::shell {

// The icon flags of a type's icon: the icon differs per file (images show
// themselves), the location is not a file name, do not cache.
enum IconFlags : int { ifPerInstance = 0x02, ifNotFilename = 0x08, ifDontCache = 0x10 };

// The largest image file whose own picture is taken as its icon, and the
// largest picture read from it.
inline constexpr qint64 kMaxIconFileBytes = 32 * 1024 * 1024;
inline constexpr int kMaxIconImageSide = 8192;

} // namespace hs::shell

// A file's type icons. Returns 1 when no icon was found; else 0 (the type's
// icon) or 2 (the file's own picture, icon flags 2), with the icons in
// `small` and `large` (either may be null). `typeDescription` gets the
// type's comment from the MIME database, or goGetTypeDescription of the
// extension for a type the database does not know; a path without an
// extension leaves it empty and answers 1. `registered` tells whether the
// database knows the type.
int giGetFileIcons(const QString &path, QIcon *small, QIcon *large, int *iconFlags, QString *typeDescription,
                   bool *registered);

// The type part of the lookup, by extension (without its dot), from the MIME
// database and the icon theme: 0 with the type's icon; 2 with icon flags 2
// when each file of the type shows its own picture (images) and `path` is
// given; 1 when it obtained none.
int giGetExtensionIcons(const QString &extension, QIcon *small, QIcon *large, const QString &path, int *iconFlags,
                        QString *typeDescription, bool *registered);

// Shell icon handlers are in-process objects of another system and have no
// meaning here: the handler text is checked and the answer is always 1 (no
// icon), with icon flags 0.
int giGetHandlerIcons(const QString &handler, const QString &path, QIcon *small, QIcon *large, int *iconFlags);

// The icon at a location: "file,index" takes picture `index` of an image
// file (the pictures of an icon file; a negative index counts as its
// absolute value), "file" its first picture, and a name without a separator
// the theme icon of that name. Files above the size limits give nothing.
void gvExtractIconFromLocation(const QString &location, QIcon *small, QIcon *large);
