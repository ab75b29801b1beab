/*
 * Checks the work monitor, first the plain functions that order rows, word the status line, size
 * the bar and choose the highlight, then the window itself over a live manager. In the window
 * tests the manager reports changes to the message callback, which posts them to the monitor, so
 * the tests must handle events before a change shows in the rows. Buttons are found by control id
 * and clicked, and the dialogs they open are answered by the scripted prompter.
 */
#include "admin/work/workmanager.h"
#include "admin/work/workmonitor.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"
#include "platform/registry.h"
#include "shared/infra/settings.h"
#include "worktestutil.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Fills in just the two fields that the row order cases vary; the rest keep their defaults.
WorkItemStatus status(std::uint32_t state, const char *title)
{
    WorkItemStatus s;
    s.state = state;
    s.title = QString::fromLatin1(title);
    return s;
}

} // namespace

TEST(WorkMonitorRules, RowOrder)
{
    struct Case
    {
        const char *name;
        WorkItemStatus a, b;
        int sign;
    };
    // In the cases about differing states the titles mostly point the other way, such as "z"
    // before "a", so a comparison by title alone would fail them.
    const Case cases[] = {
        {"suspended before running", status(16, "z"), status(2, "a"), -1},
        {"running before queued", status(2, "z"), status(1, "a"), -1},
        {"queued before completed", status(1, "z"), status(4, "a"), -1},
        {"failed before cancelled", status(8, "z"), status(32, "a"), -1},
        {"equal states by title without case", status(2, "alpha"), status(2, "Beta"), -1},
        {"unknown state after known", status(64, "a"), status(32, "z"), 1},
        {"two unknown states by title", status(64, "b"), status(128, "A"), 1},
    };
    for (const Case &c : cases) {
        const int r = Work::compareRows(&c.a, &c.b);
        // Reduces the result to -1, 0 or 1, since only the sign of a comparison counts.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.name;
    }
    const WorkItemStatus any = status(2, "x");
    // A missing status sorts first, and is checked on both sides so that swapping the arguments
    // swaps the sign.
    EXPECT_LT(Work::compareRows(nullptr, &any), 0);
    EXPECT_GT(Work::compareRows(&any, nullptr), 0);
}

TEST(WorkMonitorRules, StatusLineBarAndBlinking)
{
    // Starts as true so that the false expected for a queued order shows that the function wrote
    // it.
    bool bar = true;
    EXPECT_EQ(Work::statusLine(status(1, "t"), &bar), QStringLiteral("Waiting to be processed..."));
    EXPECT_FALSE(bar);
    EXPECT_EQ(Work::statusLine(status(8, "t"), &bar), QStringLiteral("Failed!"));
    WorkItemStatus paused = status(16, "t");
    paused.stepText = QStringLiteral("Copying");
    // A paused job names its current step in brackets and keeps its bar.
    EXPECT_EQ(Work::statusLine(paused, &bar), QStringLiteral("Paused (Copying)"));
    EXPECT_TRUE(bar);

    // Half of a width of 200 is 100.
    EXPECT_EQ(Work::progressFill(200, 0.5), 100);
    EXPECT_EQ(Work::progressFill(200, 1.7), 200); // above 1 fills the bar and no further
    EXPECT_EQ(Work::progressFill(0, 0.5), 0);

    // A suspended row blinks: it is highlighted at 1299 and no longer at 1300. A running row is
    // highlighted only when the second argument is true.
    EXPECT_TRUE(Work::rowHighlighted(16, false, 1299));
    EXPECT_FALSE(Work::rowHighlighted(16, false, 1300));
    EXPECT_FALSE(Work::rowHighlighted(2, false, 100));
    EXPECT_TRUE(Work::rowHighlighted(2, true, 500));
}

// Gives each window test its own manager wired to a message callback, which the test also hands to
// the monitor it creates.
class WorkMonitorTest : public ::testing::Test
{
protected:
    std::uint32_t stateOf(std::int32_t id)
    {
        WorkItemStatus s;
        return manager.mbGetStatus(id, s) ? s.state : 0xFFFFFFFFu;
    }
    // Builds a job that stands at 5 of 10 and, if given a gate, stays running there until the test
    // opens it. The job keeps a bare pointer, so the gate must outlive its wait.
    std::shared_ptr<ScriptedItem> item(const QString &title, hs::Event *gate)
    {
        return std::make_shared<ScriptedItem>([title, gate](ScriptedItem &i) {
            i.mbBeginStep(title, 10);
            i.mbStep(5);
            if (gate)
                gate->wait();
            return Work::kStateCompleted;
        });
    }

    // Must stay above the manager: members are initialised in the order of declaration, and the
    // manager is built from this pointer.
    std::shared_ptr<MsgWorkNotifyCallback> callback = std::make_shared<MsgWorkNotifyCallback>();
    WorkManager manager {callback};
};

TEST_F(WorkMonitorTest, ShowsSortedRowsAddsQueuedOnesAndClearsOnlyFinished)
{
    hs::Event gate(hs::Event::Reset::Manual, false);
    std::int32_t done = 0, running = 0, later = 0;
    ASSERT_TRUE(manager.mbQueueWork(item(QStringLiteral("done"), nullptr), &done, 0));
    // Each order reaches a settled state before the window opens, so the first row order is
    // certain.
    ASSERT_TRUE(waitUntil([&] { return stateOf(done) == Work::kStateCompleted; }));
    ASSERT_TRUE(manager.mbQueueWork(item(QStringLiteral("running"), &gate), &running, 0));
    ASSERT_TRUE(waitUntil([&] { return stateOf(running) == Work::kStateRunning; }));

    CWorkMonitor monitor(&manager, callback);
    monitor.resize(500, 300);
    monitor.show();
    // The running order comes first although it was queued second, as state ranks above age.
    // Orders that already exist are listed without waiting for a message.
    EXPECT_EQ(monitor.rowOrderIds(), (std::vector<std::int32_t> {running, done}));
    // Cancel needs a selected row, while Clear All needs none and has a finished order to clear.
    EXPECT_FALSE(findControl(&monitor, CWorkMonitor::kIdCancel)->isEnabled());
    EXPECT_TRUE(findControl(&monitor, CWorkMonitor::kIdClearAll)->isEnabled());

    // A new order gets its row at once.
    ASSERT_TRUE(manager.mbQueueWork(item(QStringLiteral("later"), nullptr), &later, 0));
    ASSERT_TRUE(waitUntil([&] { return monitor.rowOrderIds().size() == 3 && stateOf(later) == 4; }));
    // The new row may first stand elsewhere, so the test waits until the running order is back on
    // top.
    ASSERT_TRUE(waitUntil([&] { return monitor.rowOrderIds().front() == running; }));

    // The rows draw with their bars (the drawing reads the manager).
    monitor.grab();

    // Selecting enables the row commands; Show Log shows the order's log.
    auto *list = findControlAs<QListWidget>(&monitor, CWorkMonitor::kIdList);
    // Row 0 is the running order, as the wait above made sure.
    list->item(0)->setSelected(true);
    EXPECT_TRUE(findControl(&monitor, CWorkMonitor::kIdShowLog)->isEnabled());
    alertpane::ScriptedScope prompter;
    QString shownLog;
    // The text is copied out while the viewer is open, before the click below returns.
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        shownLog = findControlAs<QPlainTextEdit>(&d, CWorkViewer::kIdLog)->toPlainText();
    });
    findControlAs<QPushButton>(&monitor, CWorkMonitor::kIdShowLog)->click();
    // Beginning a step writes its title to the log, after the time and a tab. The text box gives
    // back plain line feeds, unlike the log itself.
    EXPECT_TRUE(shownLog.contains(QStringLiteral("\trunning\n"))) << shownLog.toStdString();

    findControlAs<QPushButton>(&monitor, CWorkMonitor::kIdClearAll)->click();
    // Both finished orders, done and later, lose their rows; the running one stays.
    EXPECT_EQ(monitor.rowOrderIds(), (std::vector<std::int32_t> {running}));
    EXPECT_FALSE(manager.mpoFindOrder(done));
    EXPECT_TRUE(manager.mpoFindOrder(running));
    // The manager belongs to the fixture and outlives this local gate, so the job has to finish
    // before the test returns.
    gate.set();
    ASSERT_TRUE(waitUntil([&] { return stateOf(running) == Work::kStateCompleted; }));
}

TEST_F(WorkMonitorTest, ARememberedNoLeavesASuspendedJobPaused)
{
    {
        Registry r;
        ASSERT_TRUE(
            r.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Helmstead"), KEY_ALL_ACCESS, true));
        // 0 is a remembered No. It is stored before the job suspends, so the monitor finds it when
        // the message arrives.
        ASSERT_TRUE(r.mbSetDword(QStringLiteral("AlwaysResolveSuspended"), 0));
    }
    alertpane::ScriptedScope prompter;
    CWorkMonitor monitor(&manager, callback);
    // -1 means not answered yet; atomic because the job's thread writes it.
    std::atomic<int> answer {-1};
    std::int32_t id = 0;
    ASSERT_TRUE(manager.mbQueueWork(std::make_shared<ScriptedItem>([&answer](ScriptedItem &i) {
                                        answer = i.miAsk(QStringLiteral("Overwrite?"), MB_YESNO);
                                        return Work::kStateCompleted;
                                    }),
                                    &id, 0));
    ASSERT_TRUE(waitUntil([&] { return stateOf(id) == Work::kStateSuspended; }));
    // The monitor receives the suspension message; the remembered No asks nothing.
    ASSERT_TRUE(waitUntil([&] { return monitor.rowOrderIds().size() == 1; }));
    // Handles events once more, so that a suspension message still waiting would be seen before
    // the checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(stateOf(id), Work::kStateSuspended);
    EXPECT_TRUE(prompter->records().isEmpty());

    // Resolve from the button asks the job's question.
    findControlAs<QListWidget>(&monitor, CWorkMonitor::kIdList)->item(0)->setSelected(true);
    // The stored No covers only the monitor's own question, so the job's question still needs an
    // answer ready before the click.
    prompter->pushAnswer(IDYES);
    findControlAs<QPushButton>(&monitor, CWorkMonitor::kIdResolve)->click();
    ASSERT_TRUE(waitUntil([&] { return answer == IDYES; }));
    Registry r;
    ASSERT_TRUE(
        r.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Helmstead"), KEY_ALL_ACCESS, false));
    // The value would outlast this run and silence the monitor's question in later ones.
    r.mbDeleteValue(QStringLiteral("AlwaysResolveSuspended"));
}
