#pragma once
// Events for signalling between threads: manual-reset events stay signalled
// until reset; auto-reset events release one waiter and reset themselves.
// waitAny waits on several events and reports the first signalled one in
// list order, so a lower index has priority when several are signalled.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace hs {

// A mutex that the owning thread may lock again (critical section).
using RecursiveMutex = std::recursive_mutex;

// Time-out value for an unbounded wait.
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

enum class WaitResult { Signalled, TimedOut };

class Event
{
public:
    enum class Reset { Manual, Auto };

    explicit Event(Reset mode = Reset::Auto, bool initiallySet = false);
    ~Event();
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;

    void set();
    void reset();
    // True while signalled, without consuming an auto-reset signal.
    bool isSet() const;
    bool isManualReset() const { return m_mode == Reset::Manual; }

    // Waits until the event is signalled or timeoutMs passes (kInfinite waits
    // without bound; 0 only tests). Signalled consumes an auto-reset event.
    WaitResult wait(std::uint32_t timeoutMs = kInfinite);

private:
    friend int waitAny(const std::vector<Event *> &events, std::uint32_t timeoutMs);
    struct Waiter;
    bool tryConsumeLocked();
    void attach(Waiter *w);
    void detach(Waiter *w);

    const Reset m_mode;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_set;
    std::vector<Waiter *> m_waiters; // waitAny callers currently waiting on this event
};

// Waits until one of the events is signalled and returns the index of the
// first signalled event in list order (consuming it when it is auto-reset),
// or -1 when timeoutMs passes first or the list is empty.
int waitAny(const std::vector<Event *> &events, std::uint32_t timeoutMs);

} // namespace hs
