#pragma once
// The background work manager: a table of work orders, one per queued job,
// that moves each order between the states queued, running, suspended and
// finished and starts queued orders on worker threads. A dispatcher thread
// decides when an order starts; every state change is reported to a
// notification callback.

#include "admin/work/workitem.h"
#include "platform/event.h"

#include <QPointer>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QObject;
class WorkManager;

namespace Work {

// Receives every state change of every order (called under the manager's
// queue lock: it must not wait for the user-interface thread).
class NotifyCallback
{
public:
    virtual ~NotifyCallback() = default;
    virtual void mvOnStatusChanged(std::int32_t orderId, std::uint32_t oldState, std::uint32_t newState) = 0;
};

// Starts jobs on threads.
class ThreadManager
{
public:
    virtual ~ThreadManager() = default;
    // True when a thread now runs the job; false drops the job.
    virtual bool mbStart(std::function<void()> job) = 0;
    // Returns when no started thread is left.
    virtual void mvJoinAll() = 0;
};

// One thread per job, up to a maximum number of threads at once.
class SimpleThreadManager : public ThreadManager
{
public:
    explicit SimpleThreadManager(std::uint32_t maxThreads = 0xFFFFFFFFu);
    ~SimpleThreadManager() override;

    bool mbStart(std::function<void()> job) override;
    void mvJoinAll() override;

    // Exit code of the last worker that ended: 0, or E_UNEXPECTED when its
    // job threw.
    std::int32_t miLastExitCode() const { return m_lastExitCode.load(); }

private:
    struct Handle;
    struct WorkerStart;
    static void guWorkerThreadProc(WorkerStart *start);

    std::mutex m_lock;
    std::vector<std::shared_ptr<Handle>> m_threads;
    std::uint32_t m_maxThreads;
    std::atomic<std::int32_t> m_lastExitCode {0};
};

} // namespace Work

// The manager's order for one item.
class WorkOrder : public Work::Order
{
public:
    WorkOrder(WorkManager *manager, std::shared_ptr<WorkItem> item, std::uint32_t flags);
    ~WorkOrder() override;

    bool mbSetStatus(std::uint32_t newState) override;
    std::uint32_t miGetStatus() const override { return m_state.load(); }
    void mvAddLog(const QString &text) override;
    QString moGetLog() const override;
    bool mbCanStart() override;
    std::uint32_t mdwGetPriority() override;

    // The job body that a worker thread runs.
    void mvRun();
    void mvFillStatus(WorkItemStatus &status);
    void mvCancel();
    void mvResolve(QWidget *owner);
    HRESULT mhOnCompleted(std::intptr_t argument);

    std::int32_t miGetId() const { return m_id; }
    std::uint32_t mdwGetFlags() const { return m_flags; }
    const std::shared_ptr<WorkItem> &item() const { return m_item; }

private:
    friend class WorkManager;
    WorkManager *m_manager; // not owned
    std::shared_ptr<WorkItem> m_item;
    std::int32_t m_id;
    std::uint32_t m_flags;
    std::atomic<std::uint32_t> m_state {0}; // written under the manager's queue lock
    mutable std::mutex m_lock; // guards the log
    QString m_log;
};

class WorkManager
{
public:
    // Takes over the thread manager; a default one without limit when null.
    explicit WorkManager(std::shared_ptr<Work::NotifyCallback> callback,
                         std::unique_ptr<Work::ThreadManager> threads = nullptr);
    virtual ~WorkManager();
    WorkManager(const WorkManager &) = delete;
    WorkManager &operator=(const WorkManager &) = delete;

    // Creates and queues an order for the item; false for an empty item or
    // one that refuses to be queued (no order is created then).
    bool mbQueueWork(std::shared_ptr<WorkItem> item, std::int32_t *orderId, std::uint32_t flags);
    // The one operation that changes an order's state.
    bool mbChangeStatus(std::int32_t orderId, std::uint32_t oldState, std::uint32_t newState, bool removeWhenFinished);
    // Drops a finished order (cancels and drops a queued one).
    bool mbRemoveOrder(std::int32_t orderId);
    bool mbCancel(std::int32_t orderId);
    // Lets a suspended order's item ask the user. Errors of the item's own
    // resolve (ComError) reach the caller.
    bool mbResolve(std::int32_t orderId, QWidget *owner);
    bool mbGetStatus(std::int32_t orderId, WorkItemStatus &status);
    HRESULT mhOnCompleted(std::int32_t orderId, std::intptr_t argument);
    std::shared_ptr<WorkOrder> mpoFindOrder(std::int32_t orderId);
    // Appends, in ascending order, the number of every order whose state has
    // a bit in common with the mask.
    void mvGetOrderIds(std::uint32_t stateMask, std::vector<std::int32_t> &ids);

    // Pause between two tries of orders that could not start (ms).
    static void setRetryPauseMs(std::uint32_t ms);

private:
    friend class WorkOrder;
    using OrderPtr = std::shared_ptr<WorkOrder>;

    void dispatcherLoop();
    void dispatchQueued();
    void stopDispatcher();
    static bool removeFrom(std::deque<OrderPtr> &list, const WorkOrder *order);

    std::map<std::int32_t, OrderPtr> m_orders;
    std::deque<OrderPtr> m_queued;
    std::deque<OrderPtr> m_running;
    std::deque<OrderPtr> m_suspended;
    std::shared_ptr<Work::NotifyCallback> m_callback;
    std::thread m_dispatcher;
    std::atomic<std::int32_t> m_counter {0};
    std::recursive_mutex m_queueLock;
    hs::Event m_newWork {hs::Event::Reset::Manual, false};
    hs::Event m_wake {hs::Event::Reset::Manual, false};
    hs::Event m_stop {hs::Event::Reset::Manual, false};
    hs::Event m_started {hs::Event::Reset::Manual, false};
    std::unique_ptr<Work::ThreadManager> m_threads;
};

// The notification callback of this program: posts a message event to each
// subscribed object whose masks match the change.
class MsgWorkNotifyCallback : public Work::NotifyCallback
{
public:
    struct StatusChangeNotification
    {
        QPointer<QObject> window;
        const QObject *key = nullptr; // the object as subscribed, for unsubscribing
        std::uint32_t message = 0;
        std::uint32_t oldStateMask = 0;
        std::uint32_t newStateMask = 0;
    };

    MsgWorkNotifyCallback();
    ~MsgWorkNotifyCallback() override;

    void mvOnStatusChanged(std::int32_t orderId, std::uint32_t oldState, std::uint32_t newState) override;
    void mvSubscribe(QObject *window, std::uint32_t message, std::uint32_t oldStateMask, std::uint32_t newStateMask);
    void mvUnsubscribe(QObject *window);

private:
    std::deque<std::shared_ptr<StatusChangeNotification>> m_subscriptions;
    std::mutex m_lock;
};
