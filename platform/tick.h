#pragma once
// A 32-bit millisecond tick that wraps after about 49.7 days, like the
// system tick the time-out rules were written for. Tests replace the clock
// to drive the wrap-around.

#include <cstdint>
#include <functional>

namespace hs {

// Milliseconds since an arbitrary start, truncated to 32 bits.
std::uint32_t getTickCount();

// Replaces the clock behind getTickCount (an empty function restores the
// steady system clock). For tests.
void setTickSource(std::function<std::uint32_t()> source);

// Milliseconds from `from` to `to`, correct across one wrap of the counter.
constexpr std::uint32_t tickElapsed(std::uint32_t from, std::uint32_t to)
{
    return to - from; // unsigned arithmetic wraps modulo 2^32
}

} // namespace hs
