/*
 * Scans the arguments in order and answers the first help or version option it meets, so the
 * earlier one wins when both are given.
 */
#include "platform/toolargs.h"

#include <cstdio>
#include <cstring>

namespace hs {

const char *systemVersion() { return HS_SYSTEM_VERSION; }

std::optional<int> answerHelpOrVersion(int argc, char **argv, const char *tool, const char *usage)
{
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            std::fputs(usage, stdout);
            // Adds a newline only where the usage lacks one; the first test keeps an empty usage
            // from indexing before its start.
            if (*usage && usage[std::strlen(usage) - 1] != '\n')
                std::fputc('\n', stdout);
            return 0;
        }
        if (std::strcmp(a, "--version") == 0) {
            std::printf("%s %s\n", tool, systemVersion());
            return 0;
        }
    }
    return std::nullopt;
}

int refuseUnknownOption(const char *tool, const char *arg)
{
    std::fprintf(stderr, "%s: unknown option %s (%s --help gives the usage)\n", tool, arg, tool);
    return 2;
}

} // namespace hs
