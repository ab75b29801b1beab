// The log's failure reporter of a program with a user interface: a failing
// log entry written on a worker thread shows one message box on the
// user-interface thread, captioned with the product name; the command guard
// turns a throwing handler into a log entry and a message box.
#include "shared/ui/commandguard.h"
#include "shared/ui/logreporter.h"

#include "shared/infra/errlog.h"
#include "shared/infra/settings.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "platform/com.h"
#include "platform/hresult_codes.h"
#include "testsupport/testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

// Checks how failures reach the user: from the log through the installed reporter, and from a
// command handler through runGuarded. ReporterScope installs the reporter for one test and takes
// it out again, together with the retry setting it changes. In the worker test the box appears
// only once the main thread processes its events, so the order is write, join, process, then
// check. The guard test needs no event processing, since its box is already recorded when
// runGuarded returns.
struct ReporterScope
{
    ReporterScope()
    {
        // One attempt and no interval, so an entry that cannot be written fails at once instead of
        // retrying.
        ErrLog::setOpenRetry(1, 0);
        hs::ui::installLogFailureReporter();
    }
    ~ReporterScope()
    {
        hs::ui::removeLogFailureReporter();
        // The retry setting is static and shared by all logs, so the defaults must come back for
        // the tests that follow.
        ErrLog::setOpenRetry(ErrLog::kOpenAttempts, ErrLog::kOpenIntervalMs);
    }
};

} // namespace

TEST(LogFailureReporter, AFailureOnAWorkerIsShownOnceOnTheUiThread)
{
    alertpane::ScriptedScope prompts;
    // Declared after prompts and so destroyed before it: the reporter is gone by the time the
    // scripted prompts end.
    ReporterScope reporter;
    // A folder where the log file should be: every append fails.
    const QString blocked = hs::test::freshDir() + QStringLiteral("/log.vlg");
    ASSERT_TRUE(QDir().mkpath(blocked));
    ErrLog log;
    log.mvSetLogPath(blocked);
    Qt::HANDLE shownOn = nullptr;
    prompts->pushAnswer(IDOK);
    std::thread worker([&log] {
        log.mbAddEntry(QStringLiteral("first"), E_FAIL, QStringLiteral("worker"));
        // The entry text differs but the log path that cannot be opened is the same, which counts
        // as the same failure.
        log.mbAddEntry(QStringLiteral("second"), E_FAIL, QStringLiteral("worker"));
    });
    // join() blocks this thread without processing events, so a worker that waited for the box to
    // be answered would hang the test here.
    worker.join();
    EXPECT_TRUE(prompts->records().isEmpty()) << "the worker never waits for the box";
    // Queued, so it does not run inside this call but when the events of qApp's thread are
    // processed below.
    QMetaObject::invokeMethod(
        qApp, [&shownOn] { shownOn = QThread::currentThreadId(); }, Qt::QueuedConnection);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts->records().size(), 1) << "the same failure twice shows one box";
    const alertpane::PromptRecord box = prompts->records().first(); // records() answers a copy
    EXPECT_EQ(box.caption, goGetProductName());
    EXPECT_TRUE(box.text.contains(QDir::toNativeSeparators(blocked)) || box.text.contains(blocked))
        << qPrintable(box.text);
    EXPECT_EQ(shownOn, QThread::currentThreadId());
}

TEST(CommandGuard, AThrowingHandlerIsLoggedAndReported)
{
    alertpane::ScriptedScope prompts;
    const QString logPath = hs::test::freshDir() + QStringLiteral("/guard.vlg");
    gErrLog().mvSetLogPath(logPath);
    struct Row
    {
        const char *name;
        std::function<void()> handler;
        QString shown;
    };
    // An int carries no message, so the last row leaves the shown text empty and the loop only
    // asks that the box says something.
    const Row rows[] = {
        {"COM error with description", [] { throw ComError(E_INVALIDARG, QStringLiteral("The vault is locked.")); },
         QStringLiteral("The vault is locked.")},
        {"standard exception", [] { throw std::runtime_error("disk full"); }, QStringLiteral("disk full")},
        {"anything else", [] { throw 42; }, QString()},
    };
    for (const Row &row : rows) {
        // The prompts object serves all rows, so the old records must go for the count of one to
        // hold for each row.
        prompts->clearRecords();
        prompts->pushAnswer(IDOK);
        EXPECT_FALSE(hs::ui::runGuarded(nullptr, QStringLiteral("test"), row.handler)) << row.name;
        ASSERT_EQ(prompts->records().size(), 1) << row.name;
        if (!row.shown.isEmpty())
            EXPECT_EQ(prompts->records().first().text, row.shown) << row.name;
        else
            EXPECT_FALSE(prompts->records().first().text.isEmpty()) << row.name;
        EXPECT_TRUE(prompts->records().first().style & MB_ICONERROR) << row.name;
    }
    EXPECT_GT(QFileInfo(logPath).size(), 0) << "each failure is logged";
    bool ran = false;
    // No answer is queued here, since a handler that returns normally has nothing to report.
    EXPECT_TRUE(hs::ui::runGuarded(nullptr, QStringLiteral("test"), [&ran] { ran = true; }));
    EXPECT_TRUE(ran);
}
