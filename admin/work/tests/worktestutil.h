#pragma once
// Helpers of the work tests: a scripted item and bounded waits.

#include "admin/work/workitem.h"
#include "platform/event.h"
#include "platform/hresult_codes.h"
#include "shared/adminbase/workstatus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

// Waits (handling events) until the condition holds, at most timeoutMs.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

// An item whose run is given by the test.
class ScriptedItem : public WorkItem
{
public:
    explicit ScriptedItem(std::function<std::uint32_t(ScriptedItem &)> run, bool canQueue = true,
                          std::uint32_t priority = 0)
        : m_run(std::move(run))
        , m_canQueue(canQueue)
        , m_priority(priority)
    {}
    bool mbCanQueue() override { return m_canQueue; }
    std::uint32_t miRun(Work::Order *) override { return m_run(*this); }
    HRESULT mhOnCompleted(std::intptr_t) override
    {
        ++completions;
        return S_OK;
    }
    std::uint32_t mdwGetPriority() override { return m_priority; }

    int completions = 0;

private:
    std::function<std::uint32_t(ScriptedItem &)> m_run;
    bool m_canQueue;
    std::uint32_t m_priority;
};

// Records the start order of named jobs.
struct StartLog
{
    std::mutex lock;
    std::vector<int> started;
    void add(int n)
    {
        std::lock_guard<std::mutex> l(lock);
        started.push_back(n);
    }
    std::vector<int> get()
    {
        std::lock_guard<std::mutex> l(lock);
        return started;
    }
};
