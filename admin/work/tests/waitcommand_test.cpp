#include "admin/work/waitcommand.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"
#include "platform/event.h"

#include <QDialog>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

namespace {

class Job : public IWaitLogic
{
public:
    explicit Job(hs::Event *gate = nullptr) : m_gate(gate) {}
    QString moGetTitle() override { return QStringLiteral("Saving"); }
    QString moGetText() override { return QStringLiteral("Saving users..."); }
    int miRun() override
    {
        if (m_gate)
            m_gate->wait();
        return 0x1234;
    }

private:
    hs::Event *m_gate;
};

struct DelayScope
{
    explicit DelayScope(std::uint32_t ms) { WaitCmd::setDialogDelayMs(ms); }
    ~DelayScope() { WaitCmd::setDialogDelayMs(10000); }
};

} // namespace

TEST(WaitCmd, AQuickJobShowsNoDialog)
{
    alertpane::ScriptedScope prompter; // a dialog would be an unanswered prompt
    WaitCmd cmd;
    Job job;
    EXPECT_EQ(cmd.miRun(&job, nullptr), 0x1234);
    EXPECT_TRUE(prompter->records().isEmpty());
}

TEST(WaitCmd, TimersAndQueuedCallsRunWhileTheJobRuns)
{
    // The caller's thread keeps its event loop going during the wait: a
    // queued call and a timer of this thread run before the job ends, and no
    // dialog comes before the delay.
    alertpane::ScriptedScope prompter; // a dialog would be an unanswered prompt
    hs::Event gate(hs::Event::Reset::Manual, false);
    bool queuedRan = false;
    bool timerRan = false;
    QObject context;
    QMetaObject::invokeMethod(
        &context, [&] { queuedRan = true; }, Qt::QueuedConnection);
    QTimer::singleShot(20, &context, [&] {
        timerRan = true;
        gate.set(); // the job ends only once the timer has run
    });
    // Without an event loop the timer never runs: end the job anyway after
    // a while, before the dialog would be due.
    hs::Event finished(hs::Event::Reset::Manual, false);
    std::thread watchdog([&] {
        if (finished.wait(5000) != hs::WaitResult::Signalled)
            gate.set();
    });
    WaitCmd cmd;
    Job job(&gate);
    EXPECT_EQ(cmd.miRun(&job, nullptr), 0x1234);
    finished.set();
    watchdog.join();
    EXPECT_TRUE(queuedRan);
    EXPECT_TRUE(timerRan);
    EXPECT_TRUE(prompter->records().isEmpty());
}

TEST(WaitCmd, ASlowJobShowsTheDialogAndTheCallStillWaitsForTheJob)
{
    DelayScope delay(30);
    alertpane::ScriptedScope prompter;
    hs::Event gate(hs::Event::Reset::Manual, false);
    QString shownText;
    // The user closes the dialog with Escape while the job still runs; the
    // job ends only afterwards.
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &dialog) {
        if (auto *label = findControlAs<QLabel>(&dialog, WaitDialog::kIdText))
            shownText = label->text();
        gate.set();
    });
    WaitCmd cmd;
    Job job(&gate);
    EXPECT_EQ(cmd.miRun(&job, nullptr), 0x1234);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records()[0].dialogName, QStringLiteral("WaitDialog"));
    EXPECT_EQ(prompter->records()[0].caption, QStringLiteral("Saving"));
    EXPECT_EQ(shownText, QStringLiteral("Saving users..."));
}
