#include "shared/infra/allocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace hs::infra {

bool tuneAllocator()
{
#if defined(__GLIBC__)
    // Fixing any of these also ends the C library's sliding mapping threshold.
    bool ok = mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024) == 1;
    ok = mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024) == 1 && ok;
    ok = mallopt(M_TOP_PAD, 16 * 1024 * 1024) == 1 && ok;
    return ok;
#else
    return true;
#endif
}

} // namespace hs::infra
