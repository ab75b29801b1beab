/*
 * Analyses a vault on the archive server in a worker thread, shows the counts in a dialog and, if
 * asked, has the server fix what was found. The worker reports by posting AnalyzeEvents, which the
 * dialog handles on its own thread; the dialog answers through the fix and abort flags, which wake
 * the worker. The counts are shared without a lock and rely on the order of these messages. The
 * dialog must abort, join and then release the worker, in that order, before it goes.
 */
#include "modules/replication/mirrovane/analyzevault.h"

#include "modules/replication/mirrovane/mvcommon.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "outside/wordhall/controlid.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirrovane {

namespace {

// One interval for all dialogs of the process, atomic because workers read it while another thread
// may set it. A new value counts from a worker's next wait.
std::atomic<long long> g_keepAliveMs {3000};

} // namespace

QEvent::Type AnalyzeEvent::eventType()
{
    // Registered once, on the first call; initialisation of a local static is thread-safe, so it
    // does not matter which thread comes first.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// The worker: runs the analysis on the archive server, waits for the
// administrator's choice (keeping the connection alive) and runs the fix.
// It is also the archive server's progress callback, whose answer stops the
// work once an abort is requested. Its reference count is not atomic: the
// dialog takes its reference before the thread starts and gives it up only
// after the thread has ended.
class AnalyzeThread : public IFileVaultClientCallback
{
public:
    AnalyzeThread(AnalyzeVaultDlg *dialog, IFVServer *server, const QString &vault)
        : m_dialog(dialog)
        , m_server(server)
        , m_vault(vault)
    {
        m_server->AddRef();
    }

    HRESULT QueryInterface(const IID &, void **out) override
    {
        // No other interface is offered; the server uses the pointer it gets from
        // StartVaultAnalysis.
        if (out)
            *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ULONG(++m_refs); }
    ULONG Release() override
    {
        // The count is copied first because m_refs no longer exists after the delete.
        const long left = --m_refs;
        if (left == 0)
            delete this;
        return ULONG(left);
    }
    HRESULT mhSetTotal(std::int32_t total) override
    {
        // Progress goes to the dialog as an event, since widgets may be touched on the GUI thread
        // alone. m_abort is atomic and is read here without the mutex.
        post(amStarted, total);
        return m_abort ? E_VONK_CANCELLED_BY_USER : S_OK;
    }
    HRESULT mhSetProgress(std::int32_t position) override
    {
        post(amProgress, position);
        return m_abort ? E_VONK_CANCELLED_BY_USER : S_OK;
    }
    HRESULT mhReserved() override { return S_OK; }

    void start()
    {
        // Taken before the thread exists, so the plain count is never changed by two threads at
        // once: 1 from creation, 2 here, 1 when run ends, 0 when the dialog releases after the
        // join.
        AddRef(); // the thread's own reference
        m_thread = std::thread([this] { run(); });
    }
    void wait()
    {
        // The check lets wait be called twice, as happens when mvOnClose has joined and the
        // destructor waits again.
        if (m_thread.joinable())
            m_thread.join();
    }
    void requestFix() { signal(&m_fix); }
    void requestAbort() { signal(&m_abort); }

    // Written by the worker before it posts amAnalysed or amFixed and read by the dialog on
    // receipt. The second write needs a fix request, which the dialog permits only once it has
    // handled amAnalysed.
    std::int32_t counts[4] = {0, 0, 0, 0}; // lock files, replication files, mismatches, not deleted

private:
    ~AnalyzeThread() { m_server->Release(); }

    void signal(std::atomic<bool> *flag)
    {
        {
            // Setting the flags under the mutex keeps a signal from falling between the worker's
            // test and its sleep. m_signalled is not reset, so a signal sent before the wait
            // begins still counts.
            std::lock_guard lock(m_mutex);
            *flag = true;
            m_signalled = true;
        }
        m_wake.notify_all();
    }
    void post(std::uint32_t message, std::intptr_t param)
    {
        // postEvent may be called from any thread and takes ownership of the event. m_dialog stays
        // valid because the dialog's destructor joins this thread first.
        QCoreApplication::postEvent(m_dialog, new AnalyzeEvent(message, param));
    }
    static void check(HRESULT hr)
    {
        // The HRESULT itself is thrown; run catches it, so a failed call skips the steps left but
        // not the releases at the end.
        if (FAILED(hr))
            throw hr;
    }

    void run()
    {
        IFVAnalysis *analysis = nullptr;
        try {
            check(m_server->StartVaultAnalysis(BStr(m_vault), this, &analysis));
            check(analysis->ReadCounts(&counts[0], &counts[1], &counts[2], &counts[3]));
            post(amAnalysed, 0);
            for (;;) {
                // A timeout without a choice sends a KeepAlive and waits again: at 3000 ms, an
                // administrator who thinks for ten seconds causes about three.
                std::unique_lock lock(m_mutex);
                const bool woke = m_wake.wait_for(lock, std::chrono::milliseconds(g_keepAliveMs.load()),
                                                  [this] { return m_signalled; });
                // Unlocked before the server is called, so that a click on the dialog does not
                // block on the mutex during that call.
                lock.unlock();
                if (!woke) {
                    check(analysis->KeepAlive());
                    continue;
                }
                // An abort wins when both flags are set. Either choice ends the loop, so a worker
                // does one fix at most.
                if (!m_abort && m_fix) {
                    check(analysis->Fix());
                    // Read again for the fourth count, the files not deleted, on which the amFixed
                    // message depends.
                    check(analysis->ReadCounts(&counts[0], &counts[1], &counts[2], &counts[3]));
                    post(amFixed, 0);
                }
                break;
            }
            check(analysis->Close());
        } catch (HRESULT hr) {
            // An abort the archive server obeyed needs no message.
            if (!(m_abort && hr == E_VONK_CANCELLED_BY_USER))
                post(amFailed, std::intptr_t(hr));
        }
        // Still null if the analysis could not be started.
        if (analysis)
            analysis->Release();
        // This must not be the last reference: the object would then destroy its own joinable
        // std::thread, which calls std::terminate. The dialog keeps its reference until after the
        // join.
        Release();
    }

    AnalyzeVaultDlg *m_dialog;
    IFVServer *m_server; // one reference
    QString m_vault;
    long m_refs = 1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_signalled = false;
    std::atomic<bool> m_fix {false};
    std::atomic<bool> m_abort {false};
};

void AnalyzeVaultDlg::mvSetKeepAliveInterval(std::chrono::milliseconds interval) { g_keepAliveMs = interval.count(); }

AnalyzeVaultDlg::AnalyzeVaultDlg(IFVServer *server, const QString &vault, QWidget *parent) : QDialog(parent)
{
    SectionScope section;
    setObjectName(QStringLiteral("AnalyzeVaultDlg"));
    setWindowTitle(textOf("AnalyzeVaultDlg", 0, "Analyze vault"));
    auto *layout = new QVBoxLayout(this);
    auto *group = withId(new QGroupBox(textOf("AnalyzeVaultDlg", idErrorsGroup, "Errors")), idErrorsGroup);
    auto *grid = new QGridLayout(group);
    const char *labels[3] = {"Lock files:", "RPL-files:", "Version mismatch:"};
    const int ids[3] = {idLockFiles, idReplicationFiles, idVersionMismatches};
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(new QLabel(textOf("AnalyzeVaultDlg", std::uint32_t(1052 + i), labels[i])), i, 0);
        m_counts[i] = withId(new QLabel, ids[i]);
        m_counts[i]->setMinimumWidth(60);
        grid->addWidget(m_counts[i], i, 1);
    }
    layout->addWidget(group);
    m_progress = withId(new QProgressBar, idAnalyzeProgress);
    // A range of 0 to 0 would make Qt show a busy bar, so an empty bar of one step stands until
    // the total arrives.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    layout->addWidget(m_progress);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_fix = withId(new QPushButton(textOf("AnalyzeVaultDlg", idAnalyzeFix, "Fix")), idAnalyzeFix);
    m_close = withId(new QPushButton, idAnalyzeClose);
    m_close->setDefault(true);
    buttons->addWidget(m_fix);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);
    // Stays off until amAnalysed reports something to fix.
    m_fix->setEnabled(false);
    setCloseText(true);
    connect(m_fix, &QPushButton::clicked, this, [this] { mvOnFix(); });
    connect(m_close, &QPushButton::clicked, this, [this] { mvOnClose(); });

    // The creation's reference is the dialog's; the thread takes its own.
    m_thread = new AnalyzeThread(this, server, vault);
    // Started last, when the widgets its events will change all exist.
    m_thread->start();
}

AnalyzeVaultDlg::~AnalyzeVaultDlg()
{
    // Also covers a window closed without mvOnClose. The join can block until the server call in
    // progress returns.
    m_thread->requestAbort();
    m_thread->wait();
    m_thread->Release();
}

void AnalyzeVaultDlg::setCloseText(bool running)
{
    SectionScope section;
    // One button serves both purposes; under either label it leads to mvOnClose.
    m_close->setText(running ? text(10, "&Abort") : text(11, "&Close"));
}

void AnalyzeVaultDlg::mvOnFix()
{
    // Switched off at once, since the worker takes a single fix request.
    m_fix->setEnabled(false);
    setCloseText(true);
    m_thread->requestFix();
}

void AnalyzeVaultDlg::mvOnClose()
{
    // The override cursor needs a QApplication. It is shown because the join below holds up the
    // GUI thread until the worker ends.
    const bool gui = qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
    if (gui)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    m_thread->requestAbort();
    m_thread->wait();
    if (gui)
        QApplication::restoreOverrideCursor();
    done(QDialog::Accepted);
}

void AnalyzeVaultDlg::keyPressEvent(QKeyEvent *e)
{
    // Enter and Escape do nothing: only the Close button and closing the
    // window end the dialog.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // QDialog would close on Escape and press the default button, here Close, on Enter.
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool AnalyzeVaultDlg::event(QEvent *e)
{
    if (e->type() != AnalyzeEvent::eventType())
        return QDialog::event(e);
    const auto *m = static_cast<AnalyzeEvent *>(e);
    SectionScope section;
    switch (m->message()) {
    case amStarted:
        // At least 1, because a total of 0 would turn the bar into a busy indicator.
        m_progress->setRange(0, int(qMax<std::intptr_t>(m->param(), 1)));
        m_progress->setValue(0);
        break;
    case amProgress:
        // QProgressBar ignores values beyond its range; with the limit, position 105 of 100 shows
        // as full.
        m_progress->setValue(int(qMin<std::intptr_t>(m->param(), m_progress->maximum())));
        break;
    case amAnalysed:
        for (int i = 0; i < 3; ++i)
            m_counts[i]->setText(QString::number(m_thread->counts[i]));
        // Counts of 0, 0 and 2 enable the button; with three zeros there is nothing to fix and
        // closing is all that remains.
        m_fix->setEnabled(m_thread->counts[0] > 0 || m_thread->counts[1] > 0 || m_thread->counts[2] != 0);
        setCloseText(false);
        break;
    case amFixed:
        // The counts shown date from before the fix, so they are removed.
        for (QLabel *label : m_counts)
            label->clear();
        if (m_thread->counts[3] != 0)
            alertpane::prompter().messageBox(
                hs::format(text(12, "%d RPL/RCL file(s) could not be deleted.\nRemove this file(s) manually.\n"),
                           m_thread->counts[3]),
                MB_OK | MB_ICONWARNING, QString(), this);
        else
            alertpane::prompter().messageBox(text(13, "All errors/inconsistencies were sucessfully fixed."),
                                             MB_OK | MB_ICONINFORMATION, QString(), this);
        m_fix->setEnabled(false);
        setCloseText(false);
        break;
    case amFailed:
        alertpane::prompter().messageBox(messageText(HRESULT(m->param())), MB_OK, QString(), this);
        // The worker leaves its loop after a failure, so a fix request would find nobody to act on
        // it.
        m_fix->setEnabled(false);
        setCloseText(false);
        break;
    default:
        break;
    }
    return true;
}

} // namespace mirrovane
