/*
 * Wraps the string lookup, the prompter and the icon loader with the module's own defaults, and
 * keeps the window alive during a blocking web request. The text helpers all end in TSS_internal
 * with the module name fixed and differ in the section. gvRunOffUiThread starts a worker, waits
 * first in silence and then under a modal dialog, and joins the worker before it returns. The done
 * flag is shared under a mutex, the cancel flag is atomic. namedIcon keeps a locked, process-wide
 * cache.
 */
#include "modules/webservers/nhcommon.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/wordhall.h"
#include "shared/ui/wficonloader.h"

#include "outside/wordhall/controlid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QMutex>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace netharbor {

namespace {
const QString kModule = QStringLiteral("Netharbor");
} // namespace

QString text(std::uint32_t id, const QString &englishDefault)
{
    return TSS_internal(id, QStringLiteral("TS"), kModule, englishDefault);
}

QString sectionText(const QString &section, std::uint32_t id, const QString &englishDefault)
{
    return TSS_internal(id, section, kModule, englishDefault);
}

QString nhText(std::uint32_t id, const QString &english)
{
    return sectionText(QStringLiteral("Netharbor"), id, english);
}

QString titled(std::uint32_t id, const QString &english, const QString &name)
{
    return nhText(id, english) + QStringLiteral(" - ") + name;
}

int messageBox(const QString &message, std::uint32_t style, QWidget *owner)
{
    return alertpane::prompter().messageBox(message, style, QString(), owner);
}

void gvShowWebError(const QString &message, const QString &description, QWidget *owner)
{
    // The description goes below the text after a blank line; a text alone
    // is shown without trailing line breaks.
    QString shown = message;
    if (!description.isEmpty()) {
        if (!shown.isEmpty())
            shown += QStringLiteral("\n\n");
        // The label is looked up in the string file "Hostwarden", not in this module's own.
        // Message "Failed" with description "Timeout" reads: Failed, a blank line, then "Error
        // Description: Timeout".
        shown +=
            TSS_internal(26, QStringLiteral("TS"), QStringLiteral("Hostwarden"), QStringLiteral("Error Description:"))
            + QLatin1Char(' ') + description;
    }
    messageBox(shown, MB_ICONWARNING, owner);
}

void gvRunOffUiThread(const std::function<void(const std::atomic<bool> &cancel)> &job, bool cancellable,
                      const std::function<void()> &onCancel)
{
    std::atomic<bool> cancel {false};
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    // Without a QApplication, or on another thread, the job runs right here: the flag stays false
    // and onCancel is not called.
    if (!app || QThread::currentThread() != app->thread()) {
        job(cancel);
        return;
    }
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::thread worker([&] {
        job(cancel);
        {
            // Set under the lock, so the change cannot fall between the waiter's test of done and
            // its going to sleep.
            std::lock_guard<std::mutex> g(lock);
            done = true;
        }
        ended.notify_all();
    });
    const auto isDone = [&] {
        std::lock_guard<std::mutex> g(lock);
        return done;
    };
    // A quick answer shows no dialog; until then the window repaints but
    // takes no input.
    constexpr int kQuietMs = 400;
    QElapsedTimer quiet;
    quiet.start();
    // Each round waits up to 20 ms, so a short job ends the loop at once. The inner block frees
    // the lock before events are processed.
    while (quiet.elapsed() < kQuietMs) {
        {
            std::unique_lock<std::mutex> g(lock);
            if (ended.wait_for(g, std::chrono::milliseconds(20), [&] { return done; }))
                break;
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    if (!isDone()) {
        QProgressDialog wait(text(202, QStringLiteral("Waiting for the web server...")), QString(), 0, 0,
                             QApplication::activeWindow());
        wait.setObjectName(QStringLiteral("WebRequestWait"));
        wait.setWindowTitle(text(203, QStringLiteral("Web Server")));
        if (cancellable) {
            auto *cancelButton = new QPushButton(text(204, QStringLiteral("Cancel")));
            setControlId(cancelButton, 2);
            wait.setCancelButton(cancelButton);
            // Cancel ends the job; the wait stays (modal) the moment the job
            // needs to return, so nothing else starts meanwhile.
            QObject::disconnect(&wait, SIGNAL(canceled()), &wait, SLOT(cancel()));
            QObject::connect(&wait, &QProgressDialog::canceled, [&, cancelButton] {
                // Only the first click passes: exchange returns the old value, so a later one
                // leaves before onCancel could run again.
                if (cancel.exchange(true))
                    return;
                cancelButton->setEnabled(false);
                if (onCancel)
                    onCancel();
            });
        }
        // The wait stays until the job has ended.
        QObject::connect(&wait, &QDialog::rejected, [&] {
            // Esc or closing the window rejects and hides the dialog, so it is shown again while
            // the job still runs.
            if (!isDone())
                wait.show();
        });
        wait.setWindowModality(Qt::ApplicationModal);
        wait.setMinimumDuration(0);
        wait.setAutoClose(false);
        wait.setAutoReset(false);
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (isDone())
                loop.quit();
        });
        poll.start();
        wait.show();
        loop.exec();
    }
    // Needed on both paths: the worker uses cancel, lock, ended and done on this stack, and
    // destroying a joinable std::thread terminates the process.
    worker.join();
}

QIcon namedIcon(const QString &resourceName, int use)
{
    static QMutex lock;
    static QHash<QString, QIcon> icons;
    QMutexLocker guard(&lock);
    const QString key = resourceName + QLatin1Char('/') + QString::number(use);
    auto it = icons.constFind(key);
    if (it != icons.constEnd())
        return *it;
    const QIcon icon = ghLoadWfPngIconAsPerDPI(resourceName, use).icon();
    // Whatever the loader gave is kept, an empty icon included, so each name and use value is
    // loaded once.
    icons.insert(key, icon);
    return icon;
}

} // namespace netharbor
