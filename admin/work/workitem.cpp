/*
 * Carries progress, questions and cancel requests between a job's worker thread and the user
 * interface. miRunGuarded first stores the order, through which logging and pausing then go. A
 * question passes from miAsk into mbPause, where the worker sleeps on m_event until mvResolve has
 * stored an answer or mvCancel wakes it. The step stack is shared under m_lock, and mvFillStatus
 * turns it into one progress figure.
 */
#include "admin/work/workitem.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "shared/adminbase/workstatus.h"

WorkItem::WorkItem() = default;
WorkItem::~WorkItem() = default;

bool WorkItem::mbBeginStep(const QString &text, std::uint32_t total)
{
    mvLog(text); // outside the item's lock: logging takes the order's lock
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_steps.push_back(Step {text, 0, total});
    }
    return !m_cancel.load();
}

bool WorkItem::mbStep(std::uint32_t count)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_steps.empty()) {
            Step &s = m_steps.back();
            // A report past the total raises the total with it: at 3 of 4, a count of 2 gives 5 of
            // 5.
            const std::uint32_t pos = s.position + count;
            s.position = pos;
            if (pos > s.total)
                s.total = pos;
        }
    }
    return !m_cancel.load();
}

bool WorkItem::mbSetStepPos(std::uint32_t position)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_steps.empty()) {
            Step &s = m_steps.back();
            s.position = position;
            if (position > s.total)
                s.total = position;
        }
    }
    return !m_cancel.load();
}

bool WorkItem::mbIsCancelled() { return m_cancel.load(); }

void WorkItem::mvLog(const QString &text)
{
    if (m_order)
        m_order->mvAddLog(text);
}

int WorkItem::miAsk(const QString &text, std::uint32_t style)
{
    m_questionText = text;
    m_questionStyle = style;
    // Set last, because mvResolve on the other thread reads the text and style once it sees this
    // flag.
    m_questionPending = true;
    const bool resolved = mbPause();
    m_questionPending = false;
    return resolved ? m_answer : IDCANCEL;
}

void WorkItem::mvResolveSuspended(QWidget *) {}

void WorkItem::mvAddStatusDetails(WorkItemStatus &) {}

bool WorkItem::mbCanStart() { return true; }

std::uint32_t WorkItem::mdwGetPriority() { return 0; }

std::uint32_t WorkItem::miRunGuarded(Work::Order *order)
{
    m_order = order;
    try {
        return miRun(order);
    } catch (...) {
        mvLog(QStringLiteral("Internal error: Unhandled exception."));
        return Work::kStateFailed;
    }
}

bool WorkItem::mbPause()
{
    m_event.reset();
    // A cancel that came before the pause must not be lost with the reset
    // wake-up: the item would wait for an answer that never comes.
    if (m_cancel.load())
        return false;
    if (m_order)
        m_order->mbSetStatus(Work::kStateSuspended);
    m_event.wait();
    // A cancelled pause goes back to running too; the job then ends itself and mvRun reports the
    // final state.
    if (m_order)
        m_order->mbSetStatus(Work::kStateRunning);
    return !m_cancel.load();
}

void WorkItem::mvResolve(QWidget *owner)
{
    if (m_event.isSet())
        return; // not paused
    if (m_questionPending) {
        WorkItemStatus status;
        mvFillStatus(status);
        // Stored before the event is set, so that miAsk finds the answer on waking. A cancel while
        // the box is open wakes the job at once, and miAsk then returns IDCANCEL.
        m_answer =
            alertpane::prompter().messageBox(m_questionText, m_questionStyle & MB_KNOWNMASK, status.title, owner);
    } else {
        // May throw; the job then stays paused.
        mvResolveSuspended(owner);
    }
    m_event.set();
}

void WorkItem::mvCancel()
{
    // The flag goes up before the event, so that a woken mbPause sees it and answers false.
    m_cancel = true;
    ++m_cancelRequests;
    m_event.set();
}

void WorkItem::mvFillStatus(WorkItemStatus &status)
{
    if (m_order) {
        status.state = m_order->miGetStatus();
        status.log = m_order->moGetLog();
    }
    status.flags = 0;
    if (!m_cancel.load())
        status.flags |= Work::kFlagCanCancel;
    if (status.state == Work::kStateSuspended)
        status.flags |= Work::kFlagSuspended;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_steps.empty())
            status.stepText = m_steps.back().text;
        // Each inner step subdivides one unit of the step above it.
        double sum = 0.0;
        // The share of the whole that the current step covers. With 2 of 4 outside and 1 of 2
        // inside, the sum is 0.5 plus 0.25 times 0.5, or 0.625.
        double weight = 1.0;
        for (const Step &s : m_steps) {
            if (s.total == 0) {
                weight = 1.0;
                continue;
            }
            sum += weight * double(s.position) / double(s.total);
            weight = weight / double(s.total);
        }
        status.progress = sum;
    }
    status.icon = QIcon();
    mvAddStatusDetails(status);
}
