// The worker-thread base: one run per handle, waits with a time-out, and
// objects that delete themselves.

#include "shared/infra/thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Runs until released, counting its runs.
class Gated : public Thread
{
public:
    explicit Gated(bool autoDelete = false, std::atomic<int> *destroyed = nullptr)
        : Thread(autoDelete)
        , m_destroyed(destroyed)
    {}
    ~Gated() override
    {
        // The counter lives outside the object, so the test can still read it after the delete on
        // the worker thread.
        if (m_destroyed)
            ++*m_destroyed;
    }
    std::uint32_t mdwRun() override
    {
        ++runs;
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is tested before sleeping, so a release that came before the run is not
        // lost.
        cv.wait(lock, [&] { return open; });
        return 7;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
    std::atomic<int> runs {0};
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> *m_destroyed;
};

TEST(Thread, NeverStartedWaitsNotAtAll)
{
    Gated t;
    EXPECT_EQ(t.mdwWait(Thread::kInfinite), Thread::kWaitObject0);
    EXPECT_FALSE(t.mbHasHandle());
}

TEST(Thread, StartTwiceRunsOnceAndWaitTimesOutUntilTheEnd)
{
    Gated t;
    t.mvStart();
    t.mvStart();
    EXPECT_EQ(t.mdwWait(20), Thread::kWaitTimeout);
    t.release();
    // The run uses members of t and the destructor does not wait for it, so this wait must come
    // before t goes out of scope.
    EXPECT_EQ(t.mdwWait(Thread::kInfinite), Thread::kWaitObject0);
    EXPECT_EQ(t.runs.load(), 1);
    EXPECT_EQ(t.mdwExitCode(), 7u);
    // A closed handle lets a new run start.
    t.mvCloseHandle();
    // The gate is still open from the first release, so this run returns at once and brings runs
    // to 2.
    t.mvStart();
    EXPECT_EQ(t.mdwWait(Thread::kInfinite), Thread::kWaitObject0);
    EXPECT_EQ(t.runs.load(), 2);
}

TEST(Thread, AutoDeleteObjectGoesWhenItsRunEnds)
{
    std::atomic<int> destroyed {0};
    auto *t = new Gated(true, &destroyed);
    // Released before the start, since the object may be gone once mvStart returns.
    t->release();
    t->mvStart();
    // mdwWait would need the object, so the counter is polled instead, for about 5 seconds (500
    // times 10 ms).
    for (int i = 0; i < 500 && destroyed.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(destroyed.load(), 1);
}

} // namespace
