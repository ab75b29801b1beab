/*
 * Runs a job on a worker thread while the calling thread keeps handling timers and queued calls,
 * and brings up a modal wait dialog if the job outlasts a delay. The event is shared by all three:
 * the worker sets it, and the command and the dialog check it. The call returns only after joining
 * the worker, so the locals the thread refers to stay alive.
 */
#include "admin/work/waitcommand.h"

#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"
#include "platform/event.h"
#include "shared/ui/waitcursor.h"

#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <thread>

namespace {
std::atomic<std::uint32_t> g_dialogDelayMs {10000};
constexpr int kDialogPollMs = 500;
} // namespace

WaitCmd::WaitCmd() = default;
WaitCmd::~WaitCmd() = default;

void WaitCmd::setDialogDelayMs(std::uint32_t ms) { g_dialogDelayMs = ms; }

std::uint32_t WaitCmd::dialogDelayMs() { return g_dialogDelayMs.load(); }

int WaitCmd::miRun(IWaitLogic *job, QWidget *parent)
{
    // A null job starts no thread and gives -1.
    if (!job)
        return -1;
    WaitCursor cursor;
    hs::Event done(hs::Event::Reset::Manual, false);
    QEventLoop loop;
    QObject relay; // lives on this thread; queued calls to it end with it

    std::thread worker([this, job, &done, &relay, &loop] {
        m_result = job->miRun();
        // The event is set before the quit is queued. If the check before exec finds it unset, the
        // quit is still to come and will end that loop, so no wake-up is lost.
        done.set();
        QMetaObject::invokeMethod(
            &relay, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });

    // Wait without taking user input; the dialog comes after the delay.
    bool dialogDue = false;
    QTimer delay;
    delay.setSingleShot(true);
    QObject::connect(&delay, &QTimer::timeout, &loop, [&] {
        dialogDue = true;
        loop.quit();
    });
    delay.start(int(g_dialogDelayMs.load()));
    if (!done.isSet())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    delay.stop();
    // The job may have ended just as the delay ran out; then no dialog is shown.
    if (dialogDue && !done.isSet()) {
        WaitDialog dialog(&done, job, parent);
        // The dialog's own loop may use up the queued quit, so the event, not the quit, decides
        // whether to wait again.
        alertpane::prompter().runModal(dialog);
        // Escape may close the dialog early: the command still waits.
        if (!done.isSet())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // The join also makes the worker's write to m_result visible here.
    worker.join();
    return m_result;
}

WaitDialog::WaitDialog(hs::Event *done, IWaitLogic *job, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_done(done)
{
    setObjectName(QStringLiteral("WaitDialog"));
    setWindowTitle(job ? job->moGetTitle() : QString());
    setCursor(Qt::WaitCursor);
    auto *layout = new QVBoxLayout(this);
    auto *text = new QLabel(job ? job->moGetText() : QStringLiteral("Please wait for a while..."), this);
    setControlId(text, kIdText);
    layout->addWidget(text);
    auto *busy = new QProgressBar(this);
    busy->setRange(0, 0); // an endless animation
    busy->setTextVisible(false);
    setControlId(busy, kIdAnimation);
    layout->addWidget(busy);
    m_timer = new QTimer(this);
    m_timer->setInterval(kDialogPollMs);
    connect(m_timer, &QTimer::timeout, this, &WaitDialog::check);
    m_timer->start();
    // A job that ended before the dialog came up ends it at once.
    QTimer::singleShot(0, this, &WaitDialog::check);
}

// Polls every 500 ms, so the dialog can stay up to about half a second after the job ends. Its
// Rejected result is not used; the command returns the job's result.
void WaitDialog::check()
{
    if (m_done && m_done->isSet()) {
        m_timer->stop();
        done(Rejected);
    }
}
