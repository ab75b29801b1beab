/*
 * Serves milliseconds from the steady clock unless a replacement function is installed; one mutex
 * guards that function.
 */
#include "platform/tick.h"

#include <chrono>
#include <mutex>

namespace hs {

namespace {

std::mutex &sourceMutex()
{
    static std::mutex m;
    return m;
}

std::function<std::uint32_t()> &source()
{
    static std::function<std::uint32_t()> s;
    return s;
}

} // namespace

std::uint32_t getTickCount()
{
    {
        // The source runs under this lock, so it must not call getTickCount or setTickSource
        // itself.
        std::lock_guard lock(sourceMutex());
        if (source())
            return source()();
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // Keeps the low 32 bits: 4294967297 ms gives 1.
    return std::uint32_t(std::uint64_t(ms));
}

void setTickSource(std::function<std::uint32_t()> s)
{
    std::lock_guard lock(sourceMutex());
    source() = std::move(s);
}

} // namespace hs
