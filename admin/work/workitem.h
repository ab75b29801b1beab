#pragma once
// Background jobs: the work item (the job's own logic, progress, questions
// and cancel flag) and the order interface through which the work manager
// runs it. See workmanager.h for the manager and the concrete order.

#include "platform/event.h"
#include "platform/hresult.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

class QWidget;
struct WorkItemStatus;

namespace Work {

// What a running item sees of the order that runs it.
class Order
{
public:
    virtual ~Order() = default;
    // Moves the order to a new state through the manager.
    virtual bool mbSetStatus(std::uint32_t newState) = 0;
    virtual std::uint32_t miGetStatus() const = 0;
    // Appends a time-stamped line to the order's log; empty text adds nothing.
    virtual void mvAddLog(const QString &text) = 0;
    virtual QString moGetLog() const = 0;
    virtual bool mbCanStart() = 0;
    virtual std::uint32_t mdwGetPriority() = 0;
};

} // namespace Work

// Progress reports of a running job. Each answers false once the job has
// been asked to cancel.
class IWorkProgress
{
public:
    virtual bool mbBeginStep(const QString &text, std::uint32_t total) = 0;
    virtual bool mbStep(std::uint32_t count) = 0;
    virtual bool mbIsCancelled() = 0;

protected:
    ~IWorkProgress() = default;
};

// Questions and log lines of a running job.
class IWorkFeedback
{
public:
    // Pauses the job until the user answered; 2 (Cancel) when the job was
    // cancelled instead.
    virtual int miAsk(const QString &text, std::uint32_t style) = 0;
    virtual void mvLog(const QString &text) = 0;

protected:
    ~IWorkFeedback() = default;
};

// The logic of one background job. Runs on a worker thread (miRun, the
// progress and feedback calls, mbPause); the user-interface thread calls
// mvResolve, mvCancel and mvFillStatus.
class WorkItem : public IWorkProgress, public IWorkFeedback
{
public:
    WorkItem();
    virtual ~WorkItem();
    WorkItem(const WorkItem &) = delete;
    WorkItem &operator=(const WorkItem &) = delete;

    // IWorkProgress
    bool mbBeginStep(const QString &text, std::uint32_t total) override;
    bool mbStep(std::uint32_t count) override;
    bool mbIsCancelled() override;

    // IWorkFeedback
    int miAsk(const QString &text, std::uint32_t style) override;
    void mvLog(const QString &text) override;

    // Whether the manager may queue the item at all.
    virtual bool mbCanQueue() = 0;
    // The job; returns its final state (4 completed, 8 failed, 32 cancelled).
    virtual std::uint32_t miRun(Work::Order *order) = 0;
    virtual HRESULT mhOnCompleted(std::intptr_t argument) = 0;
    // Lets the user settle a pause that is not a miAsk question.
    virtual void mvResolveSuspended(QWidget *owner);
    // Adds the item's own details to a status snapshot.
    virtual void mvAddStatusDetails(WorkItemStatus &status);
    virtual bool mbCanStart();
    virtual std::uint32_t mdwGetPriority();

    // Runs the job and turns any exception into the failed state with a log
    // line.
    std::uint32_t miRunGuarded(Work::Order *order);
    // Pauses the job (order state 16) until it is resolved or cancelled;
    // true unless it was cancelled. Only on the job's own thread.
    bool mbPause();
    // Sets the innermost step's position (raising its total when needed).
    bool mbSetStepPos(std::uint32_t position);

    // User-interface side.
    void mvResolve(QWidget *owner);
    void mvCancel();
    void mvFillStatus(WorkItemStatus &status);

    // True while the job waits in mbPause.
    bool mbIsPaused() const { return !m_event.isSet(); }
    // The number of cancel requests the user made so far.
    std::uint32_t muCancelRequests() const { return m_cancelRequests.load(); }

protected:
    Work::Order *order() const { return m_order; }

private:
    struct Step
    {
        QString text;
        std::uint32_t position = 0;
        std::uint32_t total = 0;
    };

    hs::Event m_event {hs::Event::Reset::Manual, true};
    std::atomic<bool> m_cancel {false};
    std::atomic<std::uint32_t> m_cancelRequests {0};
    mutable std::mutex m_lock; // guards the step stack
    std::deque<Step> m_steps;
    Work::Order *m_order = nullptr; // not owned; set when the run begins
    std::atomic<bool> m_questionPending {false};
    QString m_questionText;
    std::uint32_t m_questionStyle = 0;
    int m_answer = 0;
};
