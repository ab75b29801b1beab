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

// A file's type icons (by its extension; the file need not exist). Returns 1
// when no icon was found, else 0, with the icons in `small` and `large`
// (either may be null). `iconFlags` is set to 0 (the same icon for every file
// of the type). `typeDescription` gets the type's comment from the MIME
// database, or goGetTypeDescription of the extension for a type the database
// does not know; a path without an extension leaves it empty and answers 1.
// `registered` tells whether the database knows the type.
int giGetFileIcons(const QString &path, QIcon *small, QIcon *large, int *iconFlags,
                   QString *typeDescription, bool *registered);
