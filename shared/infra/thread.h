#pragma once
// A small worker-thread base: a derived class supplies mdwRun, mvStart runs
// it once on a new thread, mdwWait waits for it with a time-out. The object
// keeps a handle on the running thread until mvCloseHandle or destruction;
// neither waits for the thread. With auto-delete the object deletes itself
// when mdwRun returns (the caller then must not touch it after mvStart).

#include <cstdint>
#include <memory>
#include <mutex>

class Thread
{
public:
    static constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;
    static constexpr std::uint32_t kWaitObject0 = 0; // the thread has ended
    static constexpr std::uint32_t kWaitTimeout = 258;

    explicit Thread(bool autoDelete = false);
    virtual ~Thread();
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;

    // The thread's work; its result is the thread's exit code.
    virtual std::uint32_t mdwRun() = 0;

    // Starts the thread unless the object holds a handle already.
    void mvStart();
    // kWaitObject0 at once without a handle, else when the thread ended
    // within the time, kWaitTimeout when not.
    std::uint32_t mdwWait(std::uint32_t milliseconds);
    // Lets go of the handle (the thread runs on).
    void mvCloseHandle();
    bool mbHasHandle() const;
    // The exit code of the thread of the handle held (0 while it runs).
    std::uint32_t mdwExitCode() const;

private:
    struct Handle;
    static void entry(Thread *thread, std::shared_ptr<Handle> handle);

    mutable std::mutex m_lock; // guards m_handle only
    std::shared_ptr<Handle> m_handle;
    bool m_autoDelete;
};
