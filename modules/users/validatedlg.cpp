/*
 * Runs the wait for a validation that a worker thread carries out, on the user-interface thread.
 * The worker reports its end through gvPostValidationDone, which sets a flag and queues the rest
 * to the user-interface thread, so the pointers in the shared link are used there alone.
 * giRunValidationDialog first waits in a local event loop and opens the dialog only if the work
 * outlasts that wait. The dialog's running flag settles a race between Cancel and the worker:
 * whichever clears it first decides the result. Threads handed over after a cancel are kept in one
 * list until they are joined.
 */
#include "modules/users/validatedlg.h"

#include "modules/users/pxcommon.h"
#include "modules/users/waitanim.h"

#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"
#include "shared/ui/waitcursor.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <mutex>
#include <vector>

namespace peoplex {
namespace {

// How long a validation runs before its waiting dialog shows.
constexpr int kDialogDelayMs = 1000;
// How often a worker that ended before the dialog's window showed looks again.
constexpr int kVisiblePollMs = 100;

// Ends the dialog for the worker once its window is visible.
void endWhenVisible(const std::shared_ptr<ValidationLink> &link)
{
    // Null once the modal run has returned or the dialog is destroyed; not running once Cancel has
    // won. Either way the polling stops here.
    CADValidateUsersDlg *dialog = link->dialog;
    if (!dialog || !dialog->mbIsRunning())
        return;
    if (!dialog->isVisible()) {
        // The lambda's copy of the shared pointer keeps the link alive until the timer fires.
        QTimer::singleShot(kVisiblePollMs, qApp, [link] { endWhenVisible(link); });
        return;
    }
    dialog->mvEndValidation(false);
}

class CancelledWorkers
{
public:
    ~CancelledWorkers() { joinAll(); }
    void add(std::thread worker)
    {
        std::lock_guard lock(m_mutex);
        m_workers.push_back(std::move(worker));
    }
    void joinAll()
    {
        // The list is swapped out under the lock and joined after it is released, so add() is not
        // blocked while a slow worker finishes.
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(m_mutex);
            workers.swap(m_workers);
        }
        for (std::thread &w : workers)
            if (w.joinable())
                w.join();
    }

private:
    std::mutex m_mutex;
    std::vector<std::thread> m_workers;
};

CancelledWorkers &cancelledWorkers()
{
    // Destroyed at static destruction, which joins what is left; destroying a std::thread that is
    // still joinable would terminate the process.
    static CancelledWorkers workers;
    return workers;
}

} // namespace

CADValidateUsersDlg::CADValidateUsersDlg(bool groups, QWidget *parent) : QDialog(parent), m_groups(groups)
{
    setObjectName(QStringLiteral("CADValidateUsersDlg"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    // Every control on white.
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    auto *layout = new QVBoxLayout(this);
    m_text = new QLabel(moCaption(), this);
    setControlId(m_text, 4235);
    layout->addWidget(m_text);
    m_place = new QWidget(this);
    setControlId(m_place, 4236);
    // Wide enough for the longest animation text in one line.
    m_place->setMinimumSize(400, 60);
    layout->addWidget(m_place, 1);
    auto *buttons = new QDialogButtonBox(this);
    auto *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    setControlId(cancel, 2);
    connect(cancel, &QPushButton::clicked, this, [this] { mvEndValidation(true); });
    layout->addWidget(buttons);
}

CADValidateUsersDlg::~CADValidateUsersDlg()
{
    if (m_anim)
        m_anim->mvStop();
}

void CADValidateUsersDlg::mvSetProperties(bool properties)
{
    m_properties = properties;
    m_text->setText(moCaption());
}

QString CADValidateUsersDlg::moCaption() const
{
    const QString file = QStringLiteral("Helmstead");
    if (m_properties)
        return fileText(file, 205, QStringLiteral("Validating properties"));
    return m_groups ? fileText(file, 200, QStringLiteral("Validating groups from Active Directory"))
                    : fileText(file, 201, QStringLiteral("Validating logins"));
}

QString CADValidateUsersDlg::moAnimationText() const
{
    const QString file = QStringLiteral("Helmstead");
    if (m_properties)
        return fileText(file, 204, QStringLiteral("Validating with Active Directory properties..."));
    return m_groups ? fileText(file, 202, QStringLiteral("Searching for groups on Active Directory..."))
                    : fileText(file, 203, QStringLiteral("Searching for users on archive servers..."));
}

void CADValidateUsersDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_text->setText(moCaption());
    // Built on the first show, when the placeholder has its geometry. The animation keeps the text
    // of that moment, so a later mvSetProperties changes only the caption.
    if (!m_anim) {
        m_anim = Lumo::goSearchingAnimation(moAnimationText());
        const QRect place = m_place->geometry();
        m_anim->mvPlace(nullptr, place.center().x(), place.center().y(), 0, 55);
    }
    m_anim->mvStart(this);
}

// Escape arrives here too, so it gives result 2 and clears the running flag just as the Cancel
// button does.
void CADValidateUsersDlg::reject() { mvEndValidation(true); }

void CADValidateUsersDlg::mvEndValidation(bool cancelled)
{
    if (QThread::currentThread() == thread()) {
        endOnUiThread(cancelled);
        return;
    }
    QPointer<CADValidateUsersDlg> self(this);
    QMetaObject::invokeMethod(
        qApp,
        [self, cancelled] {
            if (self)
                self->endOnUiThread(cancelled);
        },
        Qt::QueuedConnection);
}

void CADValidateUsersDlg::endOnUiThread(bool cancelled)
{
    // The exchange lets only the first caller through: after Cancel has ended the dialog with 2, a
    // late end from the worker finds false and changes nothing.
    if (!m_running.exchange(false))
        return;
    if (m_anim)
        m_anim->mvStop();
    done(cancelled ? 2 : 1);
}

void gvPostValidationDone(const std::shared_ptr<ValidationLink> &link)
{
    // Set before the call is queued, so giRunValidationDialog can see the result even if the
    // queued call has not run yet.
    link->workDone.store(true);
    QMetaObject::invokeMethod(
        qApp,
        [link] {
            if (link->delayLoop)
                link->delayLoop->quit();
            endWhenVisible(link);
        },
        Qt::QueuedConnection);
}

int giRunValidationDialog(CADValidateUsersDlg &dialog, const std::shared_ptr<ValidationLink> &link)
{
    if (!link->workDone.load()) {
        WaitCursor cursor;
        QEventLoop loop;
        link->delayLoop = &loop;
        // With the loop as context, the timer goes away with it when the worker ends the wait
        // early.
        QTimer::singleShot(kDialogDelayMs, &loop, &QEventLoop::quit);
        // If the work ends after this check, the queued call is still delivered inside exec,
        // because only user input is excluded, and it quits the loop.
        if (!link->workDone.load())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        link->delayLoop = nullptr;
    }
    if (link->workDone.load())
        return 1;
    // Running must be set before the modal loop handles a queued end, or endWhenVisible would give
    // up and the dialog would stay open.
    dialog.mvSetRunning();
    link->dialog = &dialog;
    const int result = alertpane::prompter().runModal(dialog);
    link->dialog = nullptr;
    if (result != 1)
        link->cancelled.store(true);
    return result;
}

void gvKeepCancelledWorker(std::thread worker) { cancelledWorkers().add(std::move(worker)); }

void gvFinishCancelledValidations() { cancelledWorkers().joinAll(); }

} // namespace peoplex
