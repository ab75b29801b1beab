#include "shared/ui/fillprogress.h"

#include "outside/paceboard/progress.h"
#include "outside/paceboard/progressdialog.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>

#include <chrono>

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

bool FillProgress::mbStep(int done)
{
    if (m_cancelled)
        return false;
    if (!m_dialog) {
        if (nowMs() - m_start < kThresholdMs)
            return true;
        QWidget *window = m_owner ? m_owner->window() : nullptr;
        m_dialog = new ProgressDialog(nullptr, window);
        m_dialogAlive = m_dialog;
        m_dialog->callback().mvSetRange(0, m_total);
        m_dialog->mvBeginSteps(m_caption);
    }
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
