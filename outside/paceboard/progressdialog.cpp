/*
 * Runs a job on a worker thread while the UI thread shows its progress and lets the user cancel.
 * The job writes range, position and text into Callback, which then queues a refresh that copies
 * this state into the widgets. In the other direction, askCancel sets the cancelled flag there and
 * the job picks it up at its next poll. exec() covers the threaded run from mvProgressInit to the
 * end of the thread; mvBeginSteps and mvEndSteps bracket work on the UI thread that uses the same
 * callback. While `running` is set, Esc and the close button count as Cancel and do not close the
 * dialog.
 */
#include "outside/paceboard/progressdialog.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/paceboard/progress.h"
#include "outside/wordhall/controlid.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <atomic>
#include <exception>

namespace {

// The callback handed to the job: every call may come from the job thread,
// so state is kept in atomics (or under a mutex) and the widgets are
// updated through queued calls to the dialog.
class Callback : public ProgressCallback
{
public:
    explicit Callback(std::function<void()> askCancel) : m_askCancel(std::move(askCancel)) {}

    void mvSetRange(int low, int high) override
    {
        low_ = low;
        high_ = high;
        // A new range restarts the position at its low end. The three values are stored one after
        // another, so a refresh may catch them half changed; the one posted below then shows the
        // settled state.
        position = low;
        post();
    }
    void mvStep(int delta) override
    {
        // The position is held within the range: with 0 to 10, a step of +1 at 10 stays at 10 and
        // a step of -1 at 0 stays at 0. Load and store are separate, so steps must come from one
        // thread at a time.
        int next = position + delta;
        if (next < low_)
            next = low_;
        if (next > high_)
            next = high_;
        position = next;
        post();
    }
    void mvSetText(const QString &t) override
    {
        {
            // The inner block releases the mutex before post(), so the change handler never runs
            // with it held; currentText() takes the same mutex.
            QMutexLocker lock(&mutex);
            text = t;
        }
        post();
    }
    bool mbIsCancelled() override
    {
        const int poll = ++polls;
        // Polls count from 1, so the initial 0 never matches. With step 3 the third poll asks the
        // question before it returns, and a Yes makes that same poll answer true.
        if (poll == scriptedCancelStep && cancelEnabled)
            m_askCancel();
        return cancelled;
    }
    void mvDisableCancel() override
    {
        cancelEnabled = false;
        post();
    }

    QString currentText() const
    {
        QMutexLocker lock(&mutex);
        return text;
    }

    std::atomic<int> low_ {0};
    std::atomic<int> high_ {0};
    std::atomic<int> position {0};
    std::atomic<bool> cancelled {false};
    std::atomic<bool> cancelEnabled {true};
    std::atomic<int> polls {0};
    std::atomic<int> scriptedCancelStep {0};

    // Brings the widgets up to date on the UI thread (a queued call).
    std::function<void()> m_onChange;

private:
    void post()
    {
        if (m_onChange)
            m_onChange();
    }

    std::function<void()> m_askCancel;
    // Guards the text alone, since a QString cannot be an atomic; mutable so that the const reader
    // can lock it.
    mutable QMutex mutex;
    QString text;
};

} // namespace

struct ProgressDialog::Impl
{
    ProgressLogic *job = nullptr;
    std::unique_ptr<Callback> callback;
    QLabel *text = nullptr;
    QProgressBar *bar = nullptr;
    QPushButton *cancel = nullptr;
    std::atomic<bool> running {false};
    bool asking = false;
};

ProgressDialog::ProgressDialog(ProgressLogic *job, QWidget *parent, bool) : QDialog(parent), d(std::make_unique<Impl>())
{
    d->job = job;
    d->callback = std::make_unique<Callback>([this] { askCancel(); });
    setModal(true);
    setMinimumWidth(380);

    auto *layout = new QVBoxLayout(this);
    d->text = new QLabel(this);
    setControlId(d->text, IDC_PROGRESS_TEXT);
    layout->addWidget(d->text);
    d->bar = new QProgressBar(this);
    // An empty range makes Qt draw a busy indicator, which stays until the job's first report.
    d->bar->setRange(0, 0);
    d->bar->setTextVisible(false);
    setControlId(d->bar, IDC_PROGRESS_BAR);
    layout->addWidget(d->bar);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    d->cancel = new QPushButton(tr("Cancel"), this);
    setControlId(d->cancel, IDC_PROGRESS_CANCEL);
    buttons->addWidget(d->cancel);
    layout->addLayout(buttons);
    connect(d->cancel, &QPushButton::clicked, this, [this] { askCancel(); });

    // Widget updates arrive as queued calls of the callback.
    d->callback->m_onChange = [this] {
        QPointer<ProgressDialog> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (!self)
                    return;
                Callback &cb = *self->d->callback;
                // Values are read when the refresh runs, not when it was posted, so a late one
                // shows the newest state. A maximum not above the minimum is raised by one: 0 to 0
                // becomes 0 to 1, an empty bar where Qt would show the busy indicator.
                self->d->bar->setRange(cb.low_, cb.high_ > cb.low_ ? int(cb.high_) : cb.low_ + 1);
                self->d->bar->setValue(cb.position);
                self->d->text->setText(cb.currentText());
                self->d->cancel->setEnabled(cb.cancelEnabled && !cb.cancelled);
            },
            Qt::QueuedConnection);
    };
}

ProgressDialog::~ProgressDialog() = default;

void *ProgressDialog::mpGetResourceModule()
{
    // The address of a local static serves as a handle that is never null.
    static int module = 0;
    return &module;
}

int ProgressDialog::miGetTemplateId() { return 100; }

int ProgressDialog::exec()
{
    if (!d->job)
        return Rejected;
    // Builds the steps; a refusal is thrown on to the caller.
    d->job->mvProgressInit();
    // Asked after mvProgressInit, so the job can settle its caption there.
    setWindowTitle(d->job->moProgressGetCaption());

    ProgressLogic *job = d->job;
    Callback *callback = d->callback.get();
    QThread *thread = QThread::create([job, callback] {
        try {
            job->mvProgressRun(*callback);
        } catch (const std::exception &e) {
            qWarning("Progress job failed: %s", e.what());
        } catch (...) {
            qWarning("Progress job failed with an unknown exception");
        }
    });
    d->running = true;
    const bool shown = alertpane::prompter().mode() == alertpane::Prompter::Mode::Interactive;
    QEventLoop loop;
    // The dialog is the context object, so this runs on the UI thread as a queued call. A job that
    // ends before the loop below has started is therefore not missed: the call waits in the queue
    // until the loop runs.
    connect(thread, &QThread::finished, this, [this, &loop, shown] {
        d->running = false;
        if (shown)
            QDialog::done(d->callback->cancelled ? Rejected : Accepted);
        else
            loop.quit();
    });
    thread->start();
    if (shown)
        QDialog::exec();
    else
        loop.exec();
    // The finished signal is sent shortly before the thread is really over, and a QThread must not
    // be deleted while it runs.
    thread->wait();
    delete thread;
    d->running = false;
    // Apply the last queued state so the caller reads the final figures.
    QCoreApplication::sendPostedEvents(this);
    // The cancelled flag alone decides the answer. A job that ended by an exception still gives
    // Accepted, so the caller has to look at the job's own result.
    return d->callback->cancelled ? Rejected : Accepted;
}

int ProgressDialog::miPosition() const { return d->callback->position; }
int ProgressDialog::miMaximum() const { return d->callback->high_; }
QString ProgressDialog::moText() const { return d->callback->currentText(); }
bool ProgressDialog::mbCancelEnabled() const { return d->callback->cancelEnabled; }
bool ProgressDialog::mbCancelled() const { return d->callback->cancelled; }

void ProgressDialog::mvBeginSteps(const QString &caption)
{
    setWindowTitle(caption);
    d->running = true;
    setWindowModality(Qt::ApplicationModal);
    show();
    // The owner may be disabled for the work: the dialog stays usable.
    setEnabled(true);
}

void ProgressDialog::mvEndSteps()
{
    d->running = false;
    hide();
}

ProgressCallback &ProgressDialog::callback() { return *d->callback; }

void ProgressDialog::mvScriptCancelBeforeStep(int step) { d->callback->scriptedCancelStep = step; }

void ProgressDialog::askCancel()
{
    Callback &cb = *d->callback;
    // Once the job has ruled out cancelling, or a cancel was accepted, further clicks and Esc ask
    // nothing.
    if (!cb.cancelEnabled || cb.cancelled)
        return;
    const QString question = d->job ? d->job->moProgressGetCancelMsg() : QString();
    if (question.isEmpty()) {
        // Nothing to ask: the work stops at its next poll.
        cb.cancelled = true;
        if (cb.m_onChange)
            cb.m_onChange();
        return;
    }
    if (alertpane::prompter().messageBox(question, MB_YESNO | MB_ICONQUESTION, windowTitle(), this) == IDYES) {
        cb.cancelled = true;
        if (cb.m_onChange)
            cb.m_onChange();
    }
}

void ProgressDialog::reject()
{
    // Esc and the close button mean Cancel while the job runs.
    if (d->running) {
        // The dialog stays open even after a Yes; it closes when the job's thread finishes or
        // mvEndSteps hides it.
        askCancel();
        return;
    }
    QDialog::reject();
}

void ProgressDialog::closeEvent(QCloseEvent *event)
{
    if (d->running) {
        event->ignore();
        askCancel();
        return;
    }
    QDialog::closeEvent(event);
}
