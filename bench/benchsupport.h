#pragma once
// Helpers shared by the benchmarks.

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace benchsupport {

// A teardown that frees many small blocks leaves them for the allocator to
// merge at its next large request. One large request made here does that
// merging while the timer is paused, as the teardown itself is; the memory
// stays with the process.
inline void settleAllocator()
{
    void *p = std::malloc(64 * 1024);
    benchmark::DoNotOptimize(p);
    std::free(p);
}

} // namespace benchsupport
