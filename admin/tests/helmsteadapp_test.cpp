// The application object: unattended message boxes and access to the
// background work manager.
#include "admin/helmsteadapp.h"
#include "admin/work/workitem.h"
#include "admin/work/workmanager.h"
#include "shared/adminbase/workstatus.h"

#include "fixture.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "platform/event.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// A job that runs until the test lets it end.
class HeldItem : public WorkItem
{
public:
    bool mbCanQueue() override { return true; }
    std::uint32_t miRun(Work::Order *) override
    {
        // Signals before it blocks, so a test that waits on `started` knows the job is running and
        // not just queued. The test must set `release`, or the work thread waits on.
        started.set();
        release.wait();
        return Work::kStateCompleted;
    }
    HRESULT mhOnCompleted(std::intptr_t) override { return S_OK; }

    // Manual reset: once set, the event stays set, so it does not matter which side gets there
    // first.
    hs::Event started {hs::Event::Reset::Manual, false};
    hs::Event release {hs::Event::Reset::Manual, false};
};

// Polls `pred` every 2 ms until it holds or more than `ms` milliseconds have passed. The condition
// is tested before the clock, so one that already holds succeeds even with a limit of 0.
template <typename Pred> bool waitFor(Pred pred, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms)
            return false;
        QThread::msleep(2);
    }
    return true;
}

} // namespace

TEST(HelmsteadApp, UnattendedBoxesAnswerWithoutBeingShown)
{
    alertpane::ScriptedScope prompts; // a box that reached the prompter would fail loudly
    ProgramFolder dir;
    HelmsteadApp app({QStringLiteral("Helmstead")}, dir.programPath());
    app.mvSetUnattended();
    // An unattended box takes the cautious answer: IDCANCEL even for Yes/No, which has no Cancel
    // button, and IDOK where OK is the sole choice.
    EXPECT_EQ(app.miDoMessageBox(QStringLiteral("Replace?"), MB_YESNO | MB_ICONQUESTION), IDCANCEL);
    EXPECT_EQ(app.miDoMessageBox(QStringLiteral("Done."), MB_OK | MB_ICONINFORMATION), IDOK);
    EXPECT_EQ(app.miDoMessageBox(QStringLiteral("Retry?"), MB_RETRYCANCEL), IDCANCEL);
    EXPECT_TRUE(prompts->records().isEmpty());
    // The process's prompter answers the modules' boxes the same way.
    EXPECT_EQ(alertpane::prompter().messageBox(QStringLiteral("From a module"), MB_YESNO), IDCANCEL);
}

TEST(HelmsteadApp, WorkManagerIsKeptWhileWorkIsActive)
{
    ProgramFolder dir;
    HelmsteadApp app({QStringLiteral("Helmstead")}, dir.programPath());
    EXPECT_EQ(app.miCountActiveWork(), 0);
    EXPECT_TRUE(app.mbStopWork()) << "nothing to stop";

    auto item = std::make_shared<HeldItem>();
    ASSERT_TRUE(app.mbQueueWork(item));
    ASSERT_EQ(item->started.wait(10000), hs::WaitResult::Signalled);
    WorkManager *manager = app.mpoGetWorkManager();
    EXPECT_EQ(app.miCountActiveWork(), 1);
    EXPECT_FALSE(app.mbStopWork());
    EXPECT_EQ(app.mpoGetWorkManager(), manager) << "the manager stays while work is active";

    item->release.set();
    // The job ends on another thread, some time after `release` is set, so the count is polled;
    // stopping straight away could still find it active.
    ASSERT_TRUE(waitFor([&] { return app.miCountActiveWork() == 0; }));
    EXPECT_TRUE(app.mbStopWork());
    EXPECT_EQ(app.miCountActiveWork(), 0);
    EXPECT_FALSE(app.mbOnWorkCompleted(1)) << "no manager after the stop";
}
