/*
 * Checks the work queue from outside: scripted items are queued as orders, a thread manager starts
 * them or refuses, and the tests read states, logs and notifications. States are single bits, 1
 * queued, 2 running, 4 completed, 8 failed, 16 suspended and 32 cancelled, so masks can combine
 * them. Jobs run on other threads, so the tests poll with waitUntil, which also handles this
 * thread's events. Tests that need orders to stay queued use a thread manager with a limit of 0.
 * The later tests cover the log format, nested progress, questions asked by a job, and the
 * callback that posts changes to windows.
 */
#include "admin/work/workmanager.h"
#include "admin/work/workmessage.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "shared/infra/softassert.h"
#include "worktestutil.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

struct Change
{
    std::int32_t id;
    std::uint32_t oldState;
    std::uint32_t newState;
};

// Keeps each notified change in order of arrival. The lock lets notifications come from a worker
// thread while the test reads, and get returns a copy so that the checks work on a fixed snapshot.
class RecordingCallback : public Work::NotifyCallback
{
public:
    void mvOnStatusChanged(std::int32_t id, std::uint32_t o, std::uint32_t n) override
    {
        std::lock_guard<std::mutex> l(lock);
        changes.push_back({id, o, n});
    }
    std::vector<Change> get()
    {
        std::lock_guard<std::mutex> l(lock);
        return changes;
    }
    std::mutex lock;
    std::vector<Change> changes;
};

// Wraps the simple thread manager and signals each refused start.
class CountingThreads : public Work::ThreadManager
{
public:
    explicit CountingThreads(std::uint32_t max) : m_inner(max) {}
    bool mbStart(std::function<void()> job) override
    {
        // The inner manager decides first, so the event is set only once a start has really been
        // refused.
        const bool ok = m_inner.mbStart(std::move(job));
        if (!ok)
            refused.set();
        return ok;
    }
    void mvJoinAll() override { m_inner.mvJoinAll(); }
    // Auto reset: one wait uses up the signal, so the next wait needs a further refusal.
    hs::Event refused {hs::Event::Reset::Auto, false};

private:
    Work::SimpleThreadManager m_inner;
};

std::shared_ptr<ScriptedItem> finishing(std::uint32_t state)
{
    return std::make_shared<ScriptedItem>([state](ScriptedItem &) { return state; });
}

// An id the manager does not know gives 0xFFFFFFFF, which equals no single state bit, so a
// comparison with a state simply fails.
std::uint32_t stateOf(WorkManager &m, std::int32_t id)
{
    WorkItemStatus s;
    return m.mbGetStatus(id, s) ? s.state : 0xFFFFFFFFu;
}

} // namespace

TEST(WorkManager, NumbersOrdersFromOneAndRefusedItemsCreateNothing)
{
    auto cb = std::make_shared<RecordingCallback>();
    WorkManager manager(cb);
    std::int32_t id = -5;
    EXPECT_FALSE(manager.mbQueueWork(nullptr, &id, 0));
    // The false makes mbCanQueue refuse, so the job given here never runs.
    EXPECT_FALSE(manager.mbQueueWork(std::make_shared<ScriptedItem>([](ScriptedItem &) { return 4u; }, false), &id, 0));
    // A refusal leaves the caller's id untouched, hence the odd start value -5.
    EXPECT_EQ(id, -5);
    ASSERT_TRUE(manager.mbQueueWork(finishing(Work::kStateCompleted), &id, 0));
    EXPECT_EQ(id, 1); // the refused item did not advance the counter
    ASSERT_TRUE(waitUntil([&] { return stateOf(manager, 1) == Work::kStateCompleted; }));
    ASSERT_TRUE(manager.mbQueueWork(finishing(Work::kStateFailed), &id, 0));
    EXPECT_EQ(id, 2);
    ASSERT_TRUE(waitUntil([&] { return stateOf(manager, 2) == Work::kStateFailed; }));

    const auto changes = cb->get();
    ASSERT_GE(changes.size(), 3u);
    // A new order is announced as a change from 0, no state yet, to 1, queued.
    EXPECT_EQ(changes[0].oldState, 0u);
    EXPECT_EQ(changes[0].newState, 1u);

    std::vector<std::int32_t> ids;
    manager.mvGetOrderIds(Work::kFinishedMask, ids);
    EXPECT_EQ(ids, (std::vector<std::int32_t> {1, 2}));
    // No order 99 was ever handed out, so its completion is answered with an error code.
    EXPECT_EQ(manager.mhOnCompleted(99, 0), E_UNEXPECTED);
}

TEST(WorkManager, RefusedOrdersRequeueBehindNewOnesAndStartOnWake)
{
    // A long retry pause: the waiting orders start when a running one
    // finishes (or, should its thread not have ended yet, on the next try).
    WorkManager::setRetryPauseMs(1000);
    // With a limit of one thread, each start is refused while job 1 holds it.
    auto threads = std::make_unique<CountingThreads>(1);
    // Ownership moves into the manager below, so this pointer may be used only while the manager
    // lives.
    CountingThreads *counting = threads.get();
    // The log and the gate are declared outside the block because the jobs refer to them, and the
    // manager that runs those jobs must be gone first.
    StartLog log;
    hs::Event releaseA(hs::Event::Reset::Manual, false);
    {
        WorkManager manager(nullptr, std::move(threads));
        auto job = [&log](int n, hs::Event *gate) {
            return std::make_shared<ScriptedItem>([&log, n, gate](ScriptedItem &) {
                log.add(n);
                if (gate)
                    gate->wait();
                return Work::kStateCompleted;
            });
        };
        std::int32_t a = 0, b = 0, c = 0;
        ASSERT_TRUE(manager.mbQueueWork(job(1, &releaseA), &a, 0));
        // Job 1 must occupy the only thread before job 2 is queued, or job 2 could take it.
        ASSERT_TRUE(waitUntil([&] { return log.get().size() == 1; }));
        ASSERT_TRUE(manager.mbQueueWork(job(2, nullptr), &b, 0));
        // Waiting for the refusal makes sure that order 2 has already been tried and turned away
        // before order 3 arrives.
        ASSERT_EQ(counting->refused.wait(5000), hs::WaitResult::Signalled);
        ASSERT_TRUE(manager.mbQueueWork(job(3, nullptr), &c, 0));
        ASSERT_EQ(counting->refused.wait(5000), hs::WaitResult::Signalled);
        // A refused start is no failure: both orders keep the queued state.
        EXPECT_EQ(stateOf(manager, b), Work::kStateQueued);
        EXPECT_EQ(stateOf(manager, c), Work::kStateQueued);
        releaseA.set();
        ASSERT_TRUE(waitUntil([&] {
            return stateOf(manager, b) == Work::kStateCompleted && stateOf(manager, c) == Work::kStateCompleted;
        }));
        // Order 2 was refused and went behind order 3, so after job 1 the starts are 3, then 2.
        // With one thread the log order is the start order.
        EXPECT_EQ(log.get(), (std::vector<int> {1, 3, 2}));
    }
    // The pause is a static setting, so the one second would otherwise stay in force for the tests
    // that follow.
    WorkManager::setRetryPauseMs(50);
}

TEST(WorkManager, DestroyingWithQueuedOrdersCancelsThemWithNotification)
{
    // The test shares ownership of the callback, so the changes can still be read after the
    // manager is destroyed.
    auto cb = std::make_shared<RecordingCallback>();
    {
        WorkManager manager(cb, std::make_unique<Work::SimpleThreadManager>(0));
        // The caller may pass a null id pointer when it does not need the number.
        ASSERT_TRUE(manager.mbQueueWork(finishing(4), nullptr, 0));
        ASSERT_TRUE(manager.mbQueueWork(finishing(4), nullptr, 0));
    }
    int cancelled = 0;
    // Counts only the step from queued (1) to cancelled (32); the change from 0 to 1 made when
    // queueing is passed over.
    for (const Change &c : cb->get())
        if (c.oldState == 1 && c.newState == 32)
            ++cancelled;
    EXPECT_EQ(cancelled, 2);
}

TEST(WorkManager, StatusChangesAndRemovalFollowTheStateRules)
{
    auto cb = std::make_shared<RecordingCallback>();
    WorkManager manager(cb, std::make_unique<Work::SimpleThreadManager>(0)); // nothing starts
    std::int32_t id = 0;
    ASSERT_TRUE(manager.mbQueueWork(finishing(4), &id, 0));
    EXPECT_FALSE(manager.mbChangeStatus(77, 1, 2, false));
    const size_t before = cb->get().size();
    int softAsserts = 0;
    // The handler refers to the local counter, so it is taken out again right after the one call
    // it is meant to count.
    hs::setSoftAssertHandler([&softAsserts](const char *, const char *, int) { ++softAsserts; });
    // 3 has the bits of queued and running both set, while a state is exactly one bit. The call
    // must change nothing and notify nobody.
    EXPECT_FALSE(manager.mbChangeStatus(id, 1, 3, false)); // not a state: a caller's bug, reported
    hs::setSoftAssertHandler({});
    EXPECT_EQ(softAsserts, 1);
    EXPECT_EQ(cb->get().size(), before);
    EXPECT_EQ(stateOf(manager, id), Work::kStateQueued);

    // Running and suspended orders stay; a queued one is cancelled and dropped.
    ASSERT_TRUE(manager.mbChangeStatus(id, 1, 2, false));
    EXPECT_FALSE(manager.mbRemoveOrder(id));
    ASSERT_TRUE(manager.mbChangeStatus(id, 2, 1, false));
    EXPECT_TRUE(manager.mbRemoveOrder(id));
    EXPECT_FALSE(manager.mpoFindOrder(id));
    // The removal is not silent: the callback hears of the cancel as its last change.
    EXPECT_EQ(cb->get().back().newState, 32u);
}

TEST(WorkManager, FlagBitZeroRemovesTheOrderWhenItFinishes)
{
    WorkManager manager(nullptr);
    std::int32_t id = 0;
    ASSERT_TRUE(manager.mbQueueWork(finishing(4), &id, Work::kOrderRemoveWhenFinished));
    // Polls for the order itself and not its state, since the status can no longer be read once
    // the order is removed.
    ASSERT_TRUE(waitUntil([&] { return !manager.mpoFindOrder(id); }));
}

// An exception leaving a thread function would end the whole process, so the order has to turn it
// into a failed state. A job returning 3, which is no single state, must end as failed too.
TEST(WorkOrder, EndsFailedWithALogLineWhenTheJobThrowsOrEndsInABadState)
{
    WorkManager manager(nullptr);
    std::int32_t thrower = 0, bad = 0;
    ASSERT_TRUE(manager.mbQueueWork(
        std::make_shared<ScriptedItem>([](ScriptedItem &) -> std::uint32_t { throw std::runtime_error("boom"); }),
        &thrower, 0));
    ASSERT_TRUE(manager.mbQueueWork(std::make_shared<ScriptedItem>([](ScriptedItem &) { return 3u; }), &bad, 0));
    ASSERT_TRUE(waitUntil([&] {
        return stateOf(manager, thrower) == Work::kStateFailed && stateOf(manager, bad) == Work::kStateFailed;
    }));
    WorkItemStatus s;
    ASSERT_TRUE(manager.mbGetStatus(thrower, s));
    // The anchors require this to be the only line in the log: time, tab, text, carriage return
    // and line feed.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\tInternal error: Unhandled exception\\.\\r\\n$"))
            .match(s.log)
            .hasMatch())
        << s.log.toStdString();
    ASSERT_TRUE(manager.mbGetStatus(bad, s));
    EXPECT_FALSE(s.log.isEmpty());
    // Nothing is left active, so the program could close.
    std::vector<std::int32_t> active;
    manager.mvGetOrderIds(Work::kActiveMask, active);
    EXPECT_TRUE(active.empty());
}

TEST(WorkOrder, LogLinesTurnLineFeedsIntoCarriageReturnLineFeed)
{
    // Built directly and not through a manager, so it has no number and reports -1, yet it can
    // keep a log.
    WorkOrder order(nullptr, nullptr, 0);
    EXPECT_EQ(order.miGetId(), -1);
    // Empty text adds nothing at all, not even a time stamp.
    order.mvAddLog(QString());
    EXPECT_TRUE(order.moGetLog().isEmpty());
    order.mvAddLog(QStringLiteral("first\nsecond"));
    // One call gives one time stamp, however many lines the text has; the inner line feed and the
    // end both become a carriage return and line feed.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\tfirst\\r\\nsecond\\r\\n$"))
                    .match(order.moGetLog())
                    .hasMatch())
        << order.moGetLog().toStdString();
}

TEST(WorkItem, ProgressSubdividesEachStepByTheStepsInsideIt)
{
    struct Case
    {
        const char *name;
        std::function<void(ScriptedItem &)> steps;
        double progress;
    };
    const Case cases[] = {
        {"5/10 then 1/4",
         [](ScriptedItem &i) {
             // 5 of 10 gives 0.5. The step begun inside it shares out one tenth of the whole, so 1
             // of 4 adds 0.1 * 0.25 = 0.025, together 0.525.
             i.mbBeginStep(QStringLiteral("a"), 10);
             i.mbStep(5);
             i.mbBeginStep(QStringLiteral("b"), 4);
             i.mbStep(1);
         },
         0.525},
        {"total 0 resets the weight",
         [](ScriptedItem &i) {
             // A total of 0 cannot be divided, so the next step counts against the whole again: 2
             // of 4 is 0.5.
             i.mbBeginStep(QStringLiteral("a"), 0);
             i.mbBeginStep(QStringLiteral("b"), 4);
             i.mbStep(2);
         },
         0.5},
        {"position beyond total raises it",
         [](ScriptedItem &i) {
             // Position 12 of 10 lifts the total to 12, so the progress is 12/12 = 1.0 and not
             // 1.2.
             i.mbBeginStep(QStringLiteral("a"), 10);
             i.mbSetStepPos(12);
         },
         1.0},
    };
    for (const Case &c : cases) {
        // The item is never queued; the steps are called on it directly, so the run function is
        // not used.
        ScriptedItem item([](ScriptedItem &) { return 4u; });
        c.steps(item);
        WorkItemStatus s;
        item.mvFillStatus(s);
        EXPECT_DOUBLE_EQ(s.progress, c.progress) << c.name;
        EXPECT_EQ(s.flags & Work::kFlagCanCancel, Work::kFlagCanCancel) << c.name;
    }
}

TEST(WorkItem, QuestionAnswersTheResolvedBoxOrCancel)
{
    alertpane::ScriptedScope prompter;
    WorkManager manager(nullptr);
    std::atomic<int> answer {-1};
    // miAsk holds the worker thread until the question is resolved or cancelled. The answer is
    // atomic because the worker writes it while the test thread polls it.
    auto ask = [&answer](ScriptedItem &item) {
        answer = item.miAsk(QStringLiteral("Go on?"), MB_YESNO);
        return Work::kStateCompleted;
    };
    std::int32_t id = 0;
    ASSERT_TRUE(manager.mbQueueWork(std::make_shared<ScriptedItem>(ask), &id, 0));
    ASSERT_TRUE(waitUntil([&] { return stateOf(manager, id) == Work::kStateSuspended; }));
    WorkItemStatus s;
    manager.mbGetStatus(id, s);
    EXPECT_EQ(s.flags, Work::kFlagCanCancel | Work::kFlagSuspended);
    // The answer has to be in place before mbResolve, which is the call that brings up the box.
    prompter->pushAnswer(IDNO);
    ASSERT_TRUE(manager.mbResolve(id, nullptr));
    ASSERT_TRUE(waitUntil([&] { return answer == IDNO; }));
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records().front().text, QStringLiteral("Go on?"));

    answer = -1;
    // The same variable now receives the second order's number, so the checks below are about that
    // order.
    ASSERT_TRUE(manager.mbQueueWork(std::make_shared<ScriptedItem>(ask), &id, 0));
    ASSERT_TRUE(waitUntil([&] { return stateOf(manager, id) == Work::kStateSuspended; }));
    ASSERT_TRUE(manager.mbCancel(id));
    ASSERT_TRUE(waitUntil([&] { return answer == IDCANCEL; }));
    manager.mbGetStatus(id, s);
    // Once cancelled, the item no longer offers to be cancelled.
    EXPECT_EQ(s.flags & Work::kFlagCanCancel, 0u);
    EXPECT_EQ(prompter->records().size(), 1); // the cancel asked nothing
}

TEST(WorkItem, ResolvingAJobThatIsNotPausedDoesNothing)
{
    alertpane::ScriptedScope prompter; // any prompt would be a failure
    ScriptedItem item([](ScriptedItem &) { return 4u; });
    // The item was never run, so no question is pending that could be shown.
    item.mvResolve(nullptr);
    EXPECT_FALSE(item.mbIsPaused());
    EXPECT_TRUE(prompter->records().isEmpty());
}

TEST(MsgWorkNotifyCallback, PostsToSubscribersWhoseMasksMatch)
{
    class Recorder : public QObject
    {
    public:
        bool event(QEvent *e) override
        {
            // The type check must come first, because static_cast itself checks nothing; other
            // events go on to QObject.
            if (e->type() != Work::MessageEvent::eventType())
                return QObject::event(e);
            auto *m = static_cast<Work::MessageEvent *>(e);
            // The order id travels in lParam, and both states are packed into wParam.
            got.push_back({std::int32_t(m->lParam()), Work::oldStateOf(std::uint32_t(m->wParam())),
                           Work::newStateOf(std::uint32_t(m->wParam()))});
            messages.push_back(m->message());
            return true;
        }
        std::vector<Change> got;
        std::vector<std::uint32_t> messages;
    };
    auto cb = std::make_shared<MsgWorkNotifyCallback>();
    Recorder suspendedOnly, everything, gone;
    // The last argument selects by new state: 16 lets the change from 2 to 16 through but not the
    // one from 0 to 1, while 255 covers the low eight bits.
    cb->mvSubscribe(&suspendedOnly, 1026, 0, 16);
    cb->mvSubscribe(&everything, 1025, 0, 255);
    cb->mvSubscribe(&gone, 1027, 0, 255);
    cb->mvUnsubscribe(&gone);

    cb->mvOnStatusChanged(3, 0, 1);
    cb->mvOnStatusChanged(3, 2, 16);
    // The changes are posted, not sent, so the recorders have received nothing until this call
    // delivers them.
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(everything.got.size(), 2u);
    EXPECT_EQ(everything.got[0].id, 3);
    EXPECT_EQ(everything.got[0].oldState, 0u);
    EXPECT_EQ(everything.got[0].newState, 1u);
    EXPECT_EQ(everything.messages[0], 1025u);
    ASSERT_EQ(suspendedOnly.got.size(), 1u);
    EXPECT_EQ(suspendedOnly.got[0].newState, 16u);
    EXPECT_EQ(suspendedOnly.got[0].oldState, 2u);
    EXPECT_TRUE(gone.got.empty());

    // A destroyed window is skipped.
    auto *shortLived = new Recorder;
    cb->mvSubscribe(shortLived, 1025, 0, 255);
    delete shortLived;
    cb->mvOnStatusChanged(4, 1, 2);
    QCoreApplication::sendPostedEvents();
    // The two earlier changes and this one: the deleted subscriber does not keep the message from
    // the others.
    EXPECT_EQ(everything.got.size(), 3u);
}
