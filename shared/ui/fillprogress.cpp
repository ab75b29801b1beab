#include "shared/ui/fillprogress.h"

#include "outside/paceboard/progress.h"
#include "outside/paceboard/progressdialog.h"

#include <QApplication>
#include <QThreadPool>
#include <QVariant>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace {

FillProgress::Clock &clockSource()
{
    static FillProgress::Clock clock;
    return clock;
}

std::int64_t nowMs()
{
    if (const FillProgress::Clock &clock = clockSource())
        return clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The count of running fills is kept on the application object: every
// library of the process (the program and each module) links its own copy
// of this code, and all of them must see one count.
const char *const kRunningProperty = "hsFillsRunning";

void addRunning(int delta)
{
    if (!qApp)
        return;
    qApp->setProperty(kRunningProperty, qApp->property(kRunningProperty).toInt() + delta);
}

} // namespace

void FillProgress::setClock(Clock clock) { clockSource() = std::move(clock); }

bool FillProgress::mbAnyRunning() { return qApp && qApp->property(kRunningProperty).toInt() > 0; }

FillProgress::FillProgress(QWidget *owner, const QString &caption, int total)
    : m_owner(owner)
    , m_caption(caption)
    , m_total(total)
    , m_start(nowMs())
{
    addRunning(1);
}

FillProgress::~FillProgress()
{
    if (ProgressDialog *shown = dialog()) {
        shown->mvEndSteps();
        delete shown;
    }
    addRunning(-1);
}

bool FillProgress::mbShowWhenDue()
{
    if (m_dialog)
        return true;
    if (nowMs() - m_start < kThresholdMs)
        return false;
    QWidget *window = m_owner ? m_owner->window() : nullptr;
    m_dialog = new ProgressDialog(nullptr, window);
    m_dialogAlive = m_dialog;
    if (m_total > 0)
        m_dialog->callback().mvSetRange(0, m_total);
    m_dialog->mvBeginSteps(m_caption);
    return true;
}

bool FillProgress::mbStep(int done)
{
    if (m_cancelled)
        return false;
    if (!mbShowWhenDue())
        return true;
    if (!dialog()) {
        // The dialog went with its window: the fill stops.
        m_cancelled = true;
        return false;
    }
    m_dialog->callback().mvStep(done - m_dialog->miPosition());
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (!dialog() || m_dialog->callback().mbIsCancelled())
        m_cancelled = true;
    return !m_cancelled;
}

bool FillProgress::mbRunOnWorker(std::function<void()> work, std::function<void()> discard)
{
    // What the two threads share: the worker may outlive this call.
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable ended;
        bool finished = false;
        bool abandoned = false;
        std::exception_ptr error; // what the work threw, thrown again here
        std::function<void()> discard;
    };
    auto shared = std::make_shared<Shared>();
    shared->discard = std::move(discard);
    QThreadPool::globalInstance()->start([shared, work = std::move(work)] {
        // An exception must not end the worker (and with it the program):
        // it goes back to the caller's thread, as if the work had run there.
        try {
            work();
        } catch (...) {
            shared->error = std::current_exception();
        }
        std::unique_lock lock(shared->mutex);
        shared->finished = true;
        if (shared->abandoned) {
            lock.unlock();
            shared->discard();
            return;
        }
        shared->ended.notify_all();
    });
    const auto finished = [&shared](int waitMs) {
        std::unique_lock lock(shared->mutex);
        if (!shared->finished && waitMs > 0)
            shared->ended.wait_for(lock, std::chrono::milliseconds(waitMs));
        if (shared->finished && shared->error)
            std::rethrow_exception(shared->error);
        return shared->finished;
    };
    // A short work is waited for without letting events through.
    while (!mbShowWhenDue()) {
        if (finished(kPollMs))
            return true;
    }
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!dialog() || m_dialog->callback().mbIsCancelled()) {
            m_cancelled = true;
            break;
        }
        if (finished(kPollMs))
            return true;
    }
    std::unique_lock lock(shared->mutex);
    if (shared->finished) {
        lock.unlock();
        shared->discard();
    } else {
        shared->abandoned = true;
    }
    return false;
}
