/*
 * Implements events that threads set and wait on, singly or several at once. wait() sleeps on the
 * event's own condition variable, while waitAny() attaches one Waiter to each event and sleeps on
 * that. Both take the signal through tryConsumeLocked(), which must run with m_mutex held.
 */
#include "platform/event.h"

#include <algorithm>
#include <chrono>

namespace hs {

// One waitAny call: the events it waits on poke it when they are set.
struct Event::Waiter
{
    std::mutex mutex;
    std::condition_variable cond;
    bool poked = false;

    void poke()
    {
        {
            std::lock_guard lock(mutex);
            poked = true;
        }
        cond.notify_one();
    }
};

Event::Event(Reset mode, bool initiallySet) : m_mode(mode), m_set(initiallySet) {}

Event::~Event() = default;

void Event::set()
{
    std::lock_guard lock(m_mutex);
    m_set = true;
    m_cond.notify_all();
    // Poking under m_mutex keeps the waiter alive: detach() needs the same mutex, so waitAny()
    // cannot return while a poke is running.
    for (Waiter *w : m_waiters)
        w->poke();
}

void Event::reset()
{
    std::lock_guard lock(m_mutex);
    m_set = false;
}

bool Event::isSet() const
{
    std::lock_guard lock(m_mutex);
    return m_set;
}

bool Event::tryConsumeLocked()
{
    if (!m_set)
        return false;
    // The first waiter to get here uses up the signal; others woken by the same set() find m_set
    // false and sleep on.
    if (m_mode == Reset::Auto)
        m_set = false;
    return true;
}

void Event::attach(Waiter *w)
{
    std::lock_guard lock(m_mutex);
    m_waiters.push_back(w);
}

void Event::detach(Waiter *w)
{
    std::lock_guard lock(m_mutex);
    m_waiters.erase(std::remove(m_waiters.begin(), m_waiters.end(), w), m_waiters.end());
}

WaitResult Event::wait(std::uint32_t timeoutMs)
{
    std::unique_lock lock(m_mutex);
    if (timeoutMs == kInfinite) {
        m_cond.wait(lock, [this] { return m_set; });
    } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        if (!m_cond.wait_until(lock, deadline, [this] { return m_set; }))
            return WaitResult::TimedOut;
    }
    tryConsumeLocked();
    return WaitResult::Signalled;
}

int waitAny(const std::vector<Event *> &events, std::uint32_t timeoutMs)
{
    // An empty list returns at once even with kInfinite; -1 also stands for a timeout.
    if (events.empty())
        return -1;

    auto scan = [&events]() -> int {
        // With several events set, the lowest index wins and the others stay set.
        for (size_t i = 0; i < events.size(); ++i) {
            std::lock_guard lock(events[i]->m_mutex);
            if (events[i]->tryConsumeLocked())
                return int(i);
        }
        return -1;
    };

    // Fast path: something is already signalled.
    if (int i = scan(); i >= 0 || timeoutMs == 0)
        return i;

    // Register before scanning again, so a set() between scan and wait is
    // never lost: it pokes the waiter, and the wait below sees the poke.
    Event::Waiter waiter;
    for (Event *e : events)
        e->attach(&waiter);

    const bool bounded = timeoutMs != kInfinite;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bounded ? timeoutMs : 0);
    int result = -1;
    for (;;) {
        result = scan();
        if (result >= 0)
            break;
        std::unique_lock lock(waiter.mutex);
        if (bounded) {
            if (!waiter.cond.wait_until(lock, deadline, [&waiter] { return waiter.poked; })) {
                // set() takes the waiter's mutex while holding an event's; scanning with this one
                // held would reverse that order and could deadlock.
                lock.unlock();
                result = scan(); // a last look: a signal at the deadline still counts
                break;
            }
        } else {
            waiter.cond.wait(lock, [&waiter] { return waiter.poked; });
        }
        // Cleared before the next scan: that scan sees an earlier set(), and a later one pokes
        // again.
        waiter.poked = false;
    }

    for (Event *e : events)
        e->detach(&waiter);
    return result;
}

} // namespace hs
