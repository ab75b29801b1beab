#pragma once
// Patternry, the file template manager, as the users module calls it: told
// that a vault group was renamed, so that templates naming the old group can
// follow. Loaded by file name from the installation folder for the one call.

class QString;

extern "C" {
// vault, logged-in user id, logged-in user name, logged-in password, old
// group name, new group name; nonzero on success. The caller does not
// examine the result: the rename stands in every case.
typedef int (*PFN_gbRenameNonExistingGroups)(const QString *vault, long userId, const QString *userName,
                                             const QString *password, const QString *oldName, const QString *newName);
}

namespace hs::exports {
inline constexpr char gbRenameNonExistingGroups[] = "gbRenameNonExistingGroups";
} // namespace hs::exports
