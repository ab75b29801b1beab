#include "admin/work/waitcommand.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"
#include "platform/event.h"

#include <QDialog>
#include <QLabel>

#include <gtest/gtest.h>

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
    alertpane::ScriptedScope prompter;   // a dialog would be an unanswered prompt
    WaitCmd cmd;
    Job job;
    EXPECT_EQ(cmd.miRun(&job, nullptr), 0x1234);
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
