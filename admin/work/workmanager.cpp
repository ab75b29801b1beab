/*
 * Takes jobs from the queue to a worker thread and on to a final state, and reports each change.
 * mbQueueWork enters an order in the table and sets m_newWork; the dispatcher thread then sorts
 * the queue and hands each order that can start to the thread manager, whose worker runs
 * WorkOrder::mvRun. State changes go through mbChangeStatus, which moves the order between the
 * lists under m_queueLock and calls the callback with that lock held. The lock is recursive
 * because these methods call one another while holding it. A finished order sets m_wake, so that
 * waiting orders get another try.
 */
#include "admin/work/workmanager.h"

#include "admin/work/workmessage.h"
#include "platform/hresult_codes.h"
#include "shared/adminbase/workstatus.h"
#include "shared/infra/softassert.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>

namespace {
// Shared by all managers and read anew at each pause, so a change takes effect from the next pause
// on.
std::atomic<std::uint32_t> g_retryPauseMs {50};
constexpr std::uint32_t kStopPollMs = 500;
} // namespace

// ---------------------------------------------------------------------------
// Thread manager

namespace Work {

// A started worker thread. The thread object is joined by whoever drops the
// last reference, unless that is the worker itself, which lets it go.
struct SimpleThreadManager::Handle
{
    std::thread thread;
    hs::Event ended {hs::Event::Reset::Manual, false};
    ~Handle()
    {
        // Destroying a joinable std::thread ends the program, and a thread cannot join itself, so
        // one of the two calls has to come first.
        if (thread.joinable()) {
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else
                thread.join();
        }
    }
};

// What a new thread needs to begin. mbStart allocates it and the worker deletes it; if the thread
// cannot be created, mbStart deletes it instead.
struct SimpleThreadManager::WorkerStart
{
    std::function<void()> job;
    SimpleThreadManager *manager = nullptr;
    std::shared_ptr<Handle> handle;
};

SimpleThreadManager::SimpleThreadManager(std::uint32_t maxThreads) : m_maxThreads(maxThreads) {}

SimpleThreadManager::~SimpleThreadManager() = default;

bool SimpleThreadManager::mbStart(std::function<void()> job)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Workers count against the limit until they take themselves off the list, so at the limit the
    // caller has to try again later.
    if (m_threads.size() >= m_maxThreads)
        return false;
    auto *start = new WorkerStart {std::move(job), this, std::make_shared<Handle>()};
    auto handle = start->handle;
    m_threads.push_back(handle);
    try {
        // The worker removes itself under m_lock, which is held until the
        // thread object is stored.
        handle->thread = std::thread(&SimpleThreadManager::guWorkerThreadProc, start);
    } catch (const std::system_error &) {
        // The lock has been held since the push, so the last entry is still this handle.
        m_threads.pop_back();
        delete start;
        return false;
    }
    return true;
}

void SimpleThreadManager::guWorkerThreadProc(WorkerStart *start)
{
    std::int32_t exitCode = 0;
    try {
        start->job();
    } catch (...) {
        // An exception that left a thread function would end the whole program, so it becomes an
        // exit code here.
        exitCode = E_UNEXPECTED;
    }
    SimpleThreadManager *manager = start->manager;
    std::shared_ptr<Handle> self = std::move(start->handle);
    // Releases what the job captured, such as its order, while this worker is still on the list
    // and mvJoinAll still waits for it.
    start->job = nullptr;
    delete start;
    manager->m_lastExitCode = exitCode;
    {
        // From the removal on, the worker uses only its own handle: mvJoinAll may return as soon
        // as the list is empty, and the manager may then go away.
        std::lock_guard<std::mutex> lock(manager->m_lock);
        auto &v = manager->m_threads;
        v.erase(std::remove(v.begin(), v.end(), self), v.end());
    }
    self->ended.set();
    // `self` may be the last reference: the handle then lets the thread go.
}

void SimpleThreadManager::mvJoinAll()
{
    for (;;) {
        std::shared_ptr<Handle> last;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_threads.empty())
                return;
            last = m_threads.back();
        }
        // Waits without m_lock, because the worker needs that lock to take itself off the list.
        // The loop then looks again, until the list is empty.
        last->ended.wait();
        // Dropping `last` joins the thread when it is the last holder.
    }
}

} // namespace Work

// ---------------------------------------------------------------------------
// Orders

WorkOrder::WorkOrder(WorkManager *manager, std::shared_ptr<WorkItem> item, std::uint32_t flags)
    : m_manager(manager)
    , m_item(std::move(item))
    , m_id(manager ? manager->m_counter.fetch_add(1) + 1 : -1)
    , m_flags(flags)
{}

WorkOrder::~WorkOrder() = default;

bool WorkOrder::mbSetStatus(std::uint32_t newState)
{
    if (!m_manager)
        return false;
    // The current state goes along as the old one, which tells mbChangeStatus the list to take the
    // order from.
    return m_manager->mbChangeStatus(m_id, m_state.load(), newState, false);
}

void WorkOrder::mvAddLog(const QString &text)
{
    if (text.isEmpty())
        return;
    char stamp[128];
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    QString time;
    // If the local time cannot be had, the stamp stays empty and the line starts with the tab.
    if (localtime_r(&now, &local) && std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local) > 0)
        time = QString::fromLatin1(stamp);
    QString line = time + QLatin1Char('\t') + text + QLatin1Char('\n');
    // Line breaks inside the text are converted as well: "A\nB" logged at 14:05:09 gives
    // "14:05:09\tA\r\nB\r\n".
    line.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    std::lock_guard<std::mutex> lock(m_lock);
    m_log += line;
}

QString WorkOrder::moGetLog() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_log;
}

bool WorkOrder::mbCanStart() { return m_item ? m_item->mbCanStart() : true; }

std::uint32_t WorkOrder::mdwGetPriority() { return m_item ? m_item->mdwGetPriority() : 0; }

void WorkOrder::mvRun()
{
    // Orders are made only for an item.
    HS_ASSERT(m_item, return );
    // An order can be removed after the dispatcher has handed it over but before its thread gets
    // here; its job must then not run.
    if (!mbSetStatus(Work::kStateRunning))
        return; // no longer in the manager's table
    std::uint32_t final = m_item->miRunGuarded(this);
    if (final != Work::kStateCompleted && final != Work::kStateFailed && final != Work::kStateCancelled) {
        // A job must end finished; anything else would leave the order
        // running for ever and keep the program from closing.
        mvAddLog(QStringLiteral("Internal error: invalid final state %1.").arg(final));
        final = Work::kStateFailed;
    }
    // With the remove flag the order leaves the table in this call. The job function that the
    // worker holds still keeps the order alive until mvRun returns.
    if (m_manager)
        m_manager->mbChangeStatus(m_id, m_state.load(), final, (m_flags & Work::kOrderRemoveWhenFinished) != 0);
}

void WorkOrder::mvFillStatus(WorkItemStatus &status)
{
    // Filled in here first because the item knows its order only once the run has begun; for a
    // queued order these are the values that the item works from.
    status.state = m_state.load();
    status.log = moGetLog();
    if (m_item)
        m_item->mvFillStatus(status);
}

void WorkOrder::mvCancel()
{
    if (m_item)
        m_item->mvCancel();
}

void WorkOrder::mvResolve(QWidget *owner)
{
    if (m_item)
        m_item->mvResolve(owner);
}

HRESULT WorkOrder::mhOnCompleted(std::intptr_t argument)
{
    return m_item ? m_item->mhOnCompleted(argument) : E_UNEXPECTED;
}

// ---------------------------------------------------------------------------
// Manager

void WorkManager::setRetryPauseMs(std::uint32_t ms) { g_retryPauseMs = ms; }

WorkManager::WorkManager(std::shared_ptr<Work::NotifyCallback> callback, std::unique_ptr<Work::ThreadManager> threads)
    : m_callback(std::move(callback))
    , m_threads(std::move(threads))
{
    if (!m_threads)
        m_threads = std::make_unique<Work::SimpleThreadManager>();
    try {
        // Started in the body rather than the initializer list, because the loop uses events that
        // are declared after m_dispatcher and must exist by then.
        m_dispatcher = std::thread(&WorkManager::dispatcherLoop, this);
    } catch (const std::system_error &) {
        // m_started would never be set without the thread, so the wait below must be skipped.
        return; // queued orders then never start
    }
    m_started.wait();
}

WorkManager::~WorkManager()
{
    // The dispatcher goes first, since it is the one that starts workers; once it has been joined,
    // mvJoinAll waits for a set that no longer grows.
    m_stop.set();
    if (m_dispatcher.joinable())
        m_dispatcher.join(); // the dispatcher ends once no order runs
    m_threads->mvJoinAll();
    // Orders refer back to the manager: take them out of the table before
    // they are freed.
    std::lock_guard<std::recursive_mutex> lock(m_queueLock);
    m_queued.clear();
    m_running.clear();
    m_suspended.clear();
    m_orders.clear();
}

void WorkManager::dispatcherLoop()
{
    m_started.set();
    for (;;) {
        const int which = hs::waitAny({&m_stop, &m_wake, &m_newWork}, hs::kInfinite);
        if (which == 0) {
            stopDispatcher();
            return;
        }
        if (which == 1) {
            // A finished order may have freed a thread slot.
            std::lock_guard<std::recursive_mutex> lock(m_queueLock);
            // mbChangeStatus sets this event under the same lock, so an order that finishes after
            // the reset sets it again and is not missed.
            m_wake.reset();
            if (!m_queued.empty())
                m_newWork.set();
            continue;
        }
        // An infinite wait ends only by one of the three events.
        HS_ASSERT(which == 2, return );
        dispatchQueued();
    }
}

void WorkManager::dispatchQueued()
{
    std::deque<OrderPtr> local;
    {
        std::lock_guard<std::recursive_mutex> lock(m_queueLock);
        // The orders leave m_queued but keep the queued state until their worker runs. Emptying
        // the list and resetting the event under one lock means that an order queued afterwards
        // sets the event again.
        local.swap(m_queued);
        m_newWork.reset();
    }
    // Higher priority goes first, and equal priorities keep their queue order: A with 0, B with 5
    // and C with 0 become B, A, C.
    std::stable_sort(local.begin(), local.end(),
                     [](const OrderPtr &a, const OrderPtr &b) { return a->mdwGetPriority() > b->mdwGetPriority(); });
    std::deque<OrderPtr> retry;
    while (!local.empty()) {
        OrderPtr order = local.front();
        local.pop_front();
        // An order that is not ready holds up only itself; the ones behind it are still tried.
        if (!order->mbCanStart()) {
            retry.push_back(order);
            continue;
        }
        if (m_threads->mbStart([order] { order->mvRun(); }))
            continue;
        // A refused start means that no thread is to be had, so the pass ends here and the
        // remaining orders wait too, still in sorted order.
        retry.push_back(order);
        for (auto &rest : local)
            retry.push_back(rest);
        local.clear();
    }
    if (retry.empty())
        return;
    bool queuedMeanwhile;
    {
        std::lock_guard<std::recursive_mutex> lock(m_queueLock);
        // An order that came in during the pass has not been tried yet, so the pause is skipped
        // for it.
        queuedMeanwhile = !m_queued.empty();
    }
    // Pause before the next try, without holding the queue lock, so that
    // the user-interface thread can queue and change orders meanwhile. A
    // stop, new work or a finished order (a free thread slot) ends the pause.
    // (The wake event stays set for the main loop.)
    if (!queuedMeanwhile)
        hs::waitAny({&m_stop, &m_wake, &m_newWork}, g_retryPauseMs.load());
    std::lock_guard<std::recursive_mutex> lock(m_queueLock);
    for (auto &order : retry)
        m_queued.push_back(order);
    // The retried orders now stand behind those queued meanwhile. The event makes the main loop
    // come back for them even if nothing new arrives.
    m_newWork.set();
}

void WorkManager::stopDispatcher()
{
    for (bool first = true;; first = false) {
        if (!first)
            std::this_thread::sleep_for(std::chrono::milliseconds(kStopPollMs));
        // Taken anew in each round and released before the sleep, because a worker needs this lock
        // to report its final state and leave m_running.
        std::lock_guard<std::recursive_mutex> lock(m_queueLock);
        if (m_running.empty())
            break;
    }
    std::deque<OrderPtr> local;
    {
        std::lock_guard<std::recursive_mutex> lock(m_queueLock);
        // Moved out first because mbSetStatus removes entries from m_queued, which must not happen
        // to a list while it is being walked.
        local.swap(m_queued);
    }
    // Every order that had not started becomes cancelled, with its
    // notification.
    for (auto &order : local)
        order->mbSetStatus(Work::kStateCancelled);
}

// Finding nothing is a normal result: an order that the dispatcher holds in its own local list is
// queued by state but is not in m_queued.
bool WorkManager::removeFrom(std::deque<OrderPtr> &list, const WorkOrder *order)
{
    auto it = std::find_if(list.begin(), list.end(), [order](const OrderPtr &p) { return p.get() == order; });
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

bool WorkManager::mbQueueWork(std::shared_ptr<WorkItem> item, std::int32_t *orderId, std::uint32_t flags)
{
    if (!item || !item->mbCanQueue())
        return false;
    auto order = std::make_shared<WorkOrder>(this, std::move(item), flags);
    {
        std::lock_guard<std::recursive_mutex> lock(m_queueLock);
        // The table entry has to come before the status change, because mbChangeStatus looks the
        // order up by its number and gives up when it is missing.
        m_orders.emplace(order->miGetId(), order);
    }
    // Sets m_newWork and calls the callback, so a notification can name this order before the
    // caller has received its number.
    order->mbSetStatus(Work::kStateQueued);
    if (orderId)
        *orderId = order->miGetId();
    return true;
}

bool WorkManager::mbChangeStatus(std::int32_t orderId, std::uint32_t oldState, std::uint32_t newState,
                                 bool removeWhenFinished)
{
    // Callers pass one of the six states; any other would take the order out
    // of its list without putting it anywhere.
    HS_ASSERT(Work::isValidState(newState), return false);
    std::lock_guard<std::recursive_mutex> lock(m_queueLock);
    // This reference keeps the order alive to the end of the method, even if it is removed from
    // the table below.
    OrderPtr order = mpoFindOrder(orderId);
    if (!order)
        return false;
    // oldState is taken from the caller and not compared with m_state, so it must be the order's
    // real state; otherwise the order would stay in its former list. A new order has state 0 and
    // is in no list yet.
    switch (oldState) {
    case Work::kStateQueued:
        removeFrom(m_queued, order.get());
        break;
    case Work::kStateRunning:
        removeFrom(m_running, order.get());
        break;
    case Work::kStateSuspended:
        removeFrom(m_suspended, order.get());
        break;
    default:
        break;
    }
    switch (newState) {
    case Work::kStateQueued:
        m_queued.push_back(order);
        m_newWork.set();
        break;
    case Work::kStateRunning:
        m_running.push_back(order);
        break;
    case Work::kStateSuspended:
        m_suspended.push_back(order);
        break;
    case Work::kStateCompleted:
    case Work::kStateFailed:
    case Work::kStateCancelled:
        // Finished orders are in none of the three lists, only in the table, until mbRemoveOrder
        // drops them.
        m_wake.set();
        break;
    }
    // Written before the callback runs, so that a callback asking for the status gets the new
    // state.
    order->m_state = newState;
    if (m_callback)
        m_callback->mvOnStatusChanged(orderId, oldState, newState);
    // Comes after the callback, which can therefore still find the order.
    if (removeWhenFinished)
        mbRemoveOrder(orderId);
    return true;
}

bool WorkManager::mbRemoveOrder(std::int32_t orderId)
{
    std::lock_guard<std::recursive_mutex> lock(m_queueLock);
    OrderPtr order = mpoFindOrder(orderId);
    if (!order)
        return false;
    WorkItemStatus status;
    order->mvFillStatus(status);
    if (status.state == Work::kStateQueued) {
        // Must come before the erase: the change finds the order through the table, takes it out
        // of m_queued and sends the notification.
        order->mbSetStatus(Work::kStateCancelled);
        m_orders.erase(orderId);
        return true;
    }
    if (status.state & Work::kFinishedMask) {
        m_orders.erase(orderId);
        return true;
    }
    // A running or suspended order stays; it has to be cancelled and reach a final state first.
    return false;
}

bool WorkManager::mbCancel(std::int32_t orderId)
{
    OrderPtr order = mpoFindOrder(orderId);
    if (!order)
        return false;
    // Only passes on the request, so true means that the order was found. A queued order keeps its
    // place, still starts, and its job finds the flag set.
    order->mvCancel();
    return true;
}

bool WorkManager::mbResolve(std::int32_t orderId, QWidget *owner)
{
    OrderPtr order = mpoFindOrder(orderId);
    if (!order)
        return false;
    // Runs without the queue lock, as the item may keep a message box open for as long as the user
    // likes while workers go on changing states. The local reference keeps the order alive
    // meanwhile.
    order->mvResolve(owner);
    return true;
}

bool WorkManager::mbGetStatus(std::int32_t orderId, WorkItemStatus &status)
{
    OrderPtr order = mpoFindOrder(orderId);
    if (!order)
        return false;
    order->mvFillStatus(status);
    return true;
}

HRESULT WorkManager::mhOnCompleted(std::int32_t orderId, std::intptr_t argument)
{
    OrderPtr order = mpoFindOrder(orderId);
    if (!order)
        return E_UNEXPECTED;
    return order->mhOnCompleted(argument);
}

std::shared_ptr<WorkOrder> WorkManager::mpoFindOrder(std::int32_t orderId)
{
    std::lock_guard<std::recursive_mutex> lock(m_queueLock);
    auto it = m_orders.find(orderId);
    // Returns a shared reference, so the order stays usable after the lock is released, even if it
    // is removed from the table.
    return it == m_orders.end() ? nullptr : it->second;
}

void WorkManager::mvGetOrderIds(std::uint32_t stateMask, std::vector<std::int32_t> &ids)
{
    std::lock_guard<std::recursive_mutex> lock(m_queueLock);
    for (const auto &[id, order] : m_orders)
        if (order->miGetStatus() & stateMask)
            ids.push_back(id);
}

// ---------------------------------------------------------------------------
// Notification by posted messages

MsgWorkNotifyCallback::MsgWorkNotifyCallback() = default;
MsgWorkNotifyCallback::~MsgWorkNotifyCallback() = default;

void MsgWorkNotifyCallback::mvOnStatusChanged(std::int32_t orderId, std::uint32_t oldState, std::uint32_t newState)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const auto &sub : m_subscriptions) {
        QObject *target = sub->window.data();
        if (!target)
            continue; // the window is gone; its subscription stays until unsubscribed
        // One matching side is enough. With an old mask of 0 and a new mask of kStateCompleted,
        // running to completed is posted and running to suspended is not.
        if ((oldState & sub->oldStateMask) == 0 && (newState & sub->newStateMask) == 0)
            continue;
        // Posting returns at once and may be done from a worker thread; Qt takes over the event
        // and delivers it in the target's own thread.
        QCoreApplication::postEvent(
            target,
            new Work::MessageEvent(sub->message, Work::makeStateParam(oldState, newState), std::intptr_t(orderId)));
    }
}

void MsgWorkNotifyCallback::mvSubscribe(QObject *window, std::uint32_t message, std::uint32_t oldStateMask,
                                        std::uint32_t newStateMask)
{
    auto sub = std::make_shared<StatusChangeNotification>();
    sub->window = window;
    // The QPointer turns null when the object is destroyed, while this plain address stays and
    // still lets mvUnsubscribe find the entry. It is only compared, not followed.
    sub->key = window;
    sub->message = message;
    sub->oldStateMask = oldStateMask;
    sub->newStateMask = newStateMask;
    std::lock_guard<std::mutex> lock(m_lock);
    // Duplicates are not filtered: an object that subscribes twice gets two messages for a change
    // that matches both.
    m_subscriptions.push_back(std::move(sub));
}

void MsgWorkNotifyCallback::mvUnsubscribe(QObject *window)
{
    std::deque<std::shared_ptr<StatusChangeNotification>> kept;
    std::deque<std::shared_ptr<StatusChangeNotification>> removed;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Takes out every subscription of this object and keeps the others in their order.
        for (auto &sub : m_subscriptions)
            (sub->key == window ? removed : kept).push_back(sub);
        m_subscriptions.swap(kept);
    }
    // `removed` is released here, outside the lock.
}
