// The library's export. The data-access layer keeps no template definitions
// that name groups, so a group rename has nothing to follow here: the call
// changes nothing and succeeds. The password is part of the call only; it is
// neither read nor kept.

#include "outside/patternry/patternry.h"

extern "C" __attribute__((visibility("default"))) int
gbRenameNonExistingGroups(const QString *, long, const QString *, const QString *, const QString *, const QString *)
{
    return 1;
}
