// A broken add-in: it ends the process with status 3 as soon as it is
// loaded.

#include <unistd.h>

namespace {
struct ExitOnLoad
{
    ExitOnLoad() { ::_exit(3); }
};
const ExitOnLoad g_exit;
} // namespace
