// A broken add-in: while it is loaded it prints a made-up add-in manifest on
// standard output and ends the process with status 0.

#include <cstdio>
#include <unistd.h>

namespace {
struct FakeAnswer
{
    FakeAnswer()
    {
        std::printf("{\"addIn\":true,\"name\":\"Fake\",\"version\":1,\"classIds\":"
                    "[\"{11111111-2222-3333-4444-555555555555}\"],\"kinds\":1}\n");
        std::fflush(stdout);
        ::_exit(0);
    }
};
const FakeAnswer g_fake;
} // namespace
