/*
 * Checks event signalling, waits on one or several events, and tick arithmetic. The event cases
 * poll with a zero timeout, so the result of one wait shows what the wait before it consumed or
 * left. The threaded cases sleep before calling set(), which normally lets the waiter block first.
 * The tick case installs a fake tick source and has to remove it before it measures real time.
 */
#include "platform/event.h"
#include "platform/tick.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using hs::Event;
using hs::WaitResult;

TEST(Event, AutoResetIsConsumedByOneWait)
{
    Event e(Event::Reset::Auto);
    EXPECT_EQ(e.wait(0), WaitResult::TimedOut);
    e.set();
    EXPECT_EQ(e.wait(0), WaitResult::Signalled);
    EXPECT_EQ(e.wait(0), WaitResult::TimedOut);
}

TEST(Event, ManualResetStaysSetUntilReset)
{
    // The second argument starts the event signalled, which is why the first wait succeeds without
    // a set().
    Event e(Event::Reset::Manual, true);
    EXPECT_EQ(e.wait(0), WaitResult::Signalled);
    EXPECT_EQ(e.wait(0), WaitResult::Signalled);
    e.reset();
    EXPECT_EQ(e.wait(10), WaitResult::TimedOut);
}

TEST(Event, WaitWakesWhenSetFromAnotherThread)
{
    Event e;
    std::thread t([&e] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        e.set();
    });
    EXPECT_EQ(e.wait(hs::kInfinite), WaitResult::Signalled);
    t.join();
}

TEST(WaitAny, LowerIndexWinsWhenSeveralAreSignalled)
{
    Event a, b, c(Event::Reset::Manual);
    b.set();
    c.set();
    EXPECT_EQ(hs::waitAny({&a, &b, &c}, 0), 1);
    // b was auto-reset and is consumed; c is manual and stays set.
    EXPECT_FALSE(b.isSet());
    // With b consumed, index 2 is the lowest one still signalled, and it stays so on the repeated
    // call because c is manual.
    EXPECT_EQ(hs::waitAny({&a, &b, &c}, 0), 2);
    EXPECT_EQ(hs::waitAny({&a, &b, &c}, 0), 2);
    a.set();
    EXPECT_EQ(hs::waitAny({&a, &b, &c}, 0), 0);
}

TEST(WaitAny, TimesOutAndHandlesEmptyList)
{
    Event a, b;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(hs::waitAny({&a, &b}, 30), -1);
    // The bound sits 5 ms below the requested 30 so that a slightly early wake does not fail the
    // test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
    // An empty list gives -1, the same result as a timeout, so a caller cannot tell the two apart.
    EXPECT_EQ(hs::waitAny({}, 10), -1);
}

TEST(WaitAny, WakesOnSetFromAnotherThreadAndConsumesIt)
{
    Event a, b;
    std::thread t([&b] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        b.set();
    });
    EXPECT_EQ(hs::waitAny({&a, &b}, hs::kInfinite), 1);
    t.join();
    EXPECT_FALSE(b.isSet());
}

TEST(WaitAny, AutoResetSignalGoesToExactlyOneWaiter)
{
    Event e;
    std::atomic<int> woken {0};
    auto waiter = [&] {
        // The thread that loses needs a finite timeout: with no second set() it would otherwise
        // block and t1 or t2 could not be joined.
        if (hs::waitAny({&e}, 300) == 0)
            ++woken;
    };
    std::thread t1(waiter), t2(waiter);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    e.set();
    t1.join();
    t2.join();
    EXPECT_EQ(woken.load(), 1);
}

TEST(Tick, ElapsedAcrossTheWrap)
{
    EXPECT_EQ(hs::tickElapsed(100, 250), 150u);
    // Unsigned subtraction carries across the wrap: 0x100 - 0xFFFFFF00 is 0x200 modulo 2^32.
    EXPECT_EQ(hs::tickElapsed(0xFFFFFF00u, 0x00000100u), 0x200u);
    EXPECT_EQ(hs::tickElapsed(0xFFFFFFFFu, 0u), 1u);

    std::uint32_t now = 0xFFFFFFF0u;
    // The source captures a local by reference, so it must be uninstalled before now goes out of
    // scope.
    hs::setTickSource([&now] { return now; });
    const std::uint32_t start = hs::getTickCount();
    now += 0x20; // wraps to 0x10
    EXPECT_EQ(hs::getTickCount(), 0x10u);
    EXPECT_EQ(hs::tickElapsed(start, hs::getTickCount()), 0x20u);
    // Passing nullptr brings back a running clock, as the 5 ms sleep below shows.
    hs::setTickSource(nullptr);
    const std::uint32_t a = hs::getTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // One tick of slack covers a start and end that are each cut to whole milliseconds.
    EXPECT_GE(hs::tickElapsed(a, hs::getTickCount()), 4u);
}
