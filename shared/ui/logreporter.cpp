/*
 * Shows log failures in message boxes on the application object's thread, or prints them when
 * there is no application yet. The failing thread notes the text as pending and queues a call,
 * which shows the box and then drops the text.
 */
#include "shared/ui/logreporter.h"

#include "shared/infra/errlog.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSet>

#include <cstdio>
#include <mutex>

namespace hs::ui {

namespace {

std::mutex &pendingMutex()
{
    static std::mutex m;
    return m;
}

// Texts posted and not yet answered: a log that fails on every entry would
// otherwise stack one box per entry.
QSet<QString> &pending()
{
    static QSet<QString> texts;
    return texts;
}

void report(const QString &title, const QString &text)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        std::fprintf(stderr, "%s: %s\n", title.toLocal8Bit().constData(), text.toLocal8Bit().constData());
        return;
    }
    {
        std::lock_guard<std::mutex> lock(pendingMutex());
        // Texts alone are compared, so the same text under another title is dropped too.
        if (pending().contains(text))
            return;
        pending().insert(text);
    }
    // The lock is free by now and stays free while the box is open, so other threads can report
    // meanwhile.
    QMetaObject::invokeMethod(
        app,
        [title, text] {
            alertpane::prompter().messageBox(text, MB_OK | MB_ICONERROR, title);
            std::lock_guard<std::mutex> lock(pendingMutex());
            pending().remove(text);
        },
        Qt::QueuedConnection);
}

} // namespace

void installLogFailureReporter() { ErrLog::setFailureReporter(&report); }

void removeLogFailureReporter() { ErrLog::setFailureReporter({}); }

} // namespace hs::ui
