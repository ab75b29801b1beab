#pragma once
// The node interfaces the shell asks of module nodes. They live in the
// shared administration base so that modules, which never include the
// shell's own headers, can implement them.

#include "shared/adminbase/shellids.h"
#include "shared/adminbase/usersnodes.h"
