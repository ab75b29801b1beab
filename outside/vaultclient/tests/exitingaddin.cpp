// A broken add-in: it ends the process as soon as it is loaded.

#include <cstdlib>

namespace {
struct ExitOnLoad
{
    ExitOnLoad() { std::_Exit(1); }
};
const ExitOnLoad g_exit;
} // namespace
