// A broken add-in: it crashes as soon as it is loaded.

#include <csignal>

namespace {
struct CrashOnLoad
{
    CrashOnLoad() { std::raise(SIGSEGV); }
};
const CrashOnLoad g_crash;
} // namespace
