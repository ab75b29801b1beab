/*
 * Runs a derived object's work on a detached thread and reports its end through a small shared
 * record. mvStart creates the record and hands it to entry, which runs the work, stores the exit
 * code and wakes the waiters; mdwWait and mdwExitCode read the same record. Nothing joins the
 * thread, so an object without auto-delete must outlive its run.
 */
#include "shared/infra/thread.h"

#include <chrono>
#include <condition_variable>
#include <thread>

// What a handle stands for: the end of one run and its exit code, shared by
// the thread and the object (which may be gone before the thread ends).
struct Thread::Handle
{
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::uint32_t exitCode = 0;
};

Thread::Thread(bool autoDelete) : m_autoDelete(autoDelete) {}

Thread::~Thread() { mvCloseHandle(); }

void Thread::entry(Thread *thread, std::shared_ptr<Handle> handle)
{
    // Read before the run, so that without auto-delete the object is not touched once mdwRun has
    // returned.
    const bool autoDelete = thread->m_autoDelete;
    const std::uint32_t code = thread->mdwRun();
    // The delete comes before the handle's mutex is taken: the destructor takes m_lock, and
    // mdwExitCode locks m_lock first and the handle's mutex second.
    if (autoDelete)
        delete thread;
    std::lock_guard<std::mutex> lock(handle->mutex);
    handle->exitCode = code;
    handle->done = true;
    handle->ended.notify_all();
}

void Thread::mvStart()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_handle)
        return;
    m_handle = std::make_shared<Handle>();
    std::thread(&Thread::entry, this, m_handle).detach();
}

std::uint32_t Thread::mdwWait(std::uint32_t milliseconds)
{
    std::shared_ptr<Handle> handle;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Waiting on a copy leaves m_lock free for the other methods and keeps the record alive if
        // the handle is closed meanwhile.
        handle = m_handle;
    }
    if (!handle)
        return kWaitObject0;
    std::unique_lock<std::mutex> lock(handle->mutex);
    if (milliseconds == kInfinite) {
        handle->ended.wait(lock, [&] { return handle->done; });
        return kWaitObject0;
    }
    return handle->ended.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return handle->done; })
        ? kWaitObject0
        : kWaitTimeout;
}

void Thread::mvCloseHandle()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_handle.reset();
}

bool Thread::mbHasHandle() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return bool(m_handle);
}

std::uint32_t Thread::mdwExitCode() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_handle)
        return 0;
    std::lock_guard<std::mutex> inner(m_handle->mutex);
    return m_handle->exitCode;
}
