// The real application joined to its main frame: a module's file named on
// the command line opens its node view, background work reaches the job
// pane as posted messages, and closing while a job runs opens the work
// monitor's view instead.
#include "admin/helmsteadapp.h"
#include "admin/mainwindow.h"
#include "admin/nodedoc.h"

#include "fixture.h"
#include "main_fakenodes.h"

#include "admin/work/workitem.h"
#include "shared/adminbase/workstatus.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "platform/event.h"
#include "testsupport/pump.h"
#include "testsupport/testenv.h"

#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <gtest/gtest.h>

namespace {

class BlockedItem : public WorkItem
{
public:
    bool mbCanQueue() override { return true; }
    std::uint32_t miRun(Work::Order *) override
    {
        release.wait();
        return Work::kStateCompleted;
    }
    HRESULT mhOnCompleted(std::intptr_t) override { return S_OK; }
    hs::Event release {hs::Event::Reset::Manual, false};
};

} // namespace

TEST(JoinApp, CommandLineFileJobPaneAndRefusedCloseGoThroughTheRealFrame)
{
    ProgramFolder dir;
    dir.addModule(QStringLiteral("SampleModule.so"));
    dir.writeList("SampleModule.dll\n");
    // A relative name: the command line takes an argument that starts with
    // '/' for a switch.
    const QString folder = hs::test::freshDir();
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder));
    const QString file = QStringLiteral("drawing.smpl");
    QFile(file).open(QIODevice::WriteOnly);
    FakeNode root(QStringLiteral("Velmora"), hs::ids::CLSID_RootNode);
    root.mlAddRef(); // lives on the stack; the reference is never given back
    HelmsteadApp::mvSetRootNodeFactory([&root] {
        root.mlAddRef();
        return &root;
    });
    {
        HelmsteadApp app({QStringLiteral("Helmstead"), file}, dir.programPath());
        ASSERT_TRUE(app.mbInitInstance());
        MainFrame *frame = app.mpoMainFrame();
        ASSERT_NE(frame, nullptr);
        QList<QMdiSubWindow *> frames = frame->mpoMdiArea()->subWindowList();
        ASSERT_EQ(frames.size(), 1) << "the module opened the file as a node";
        EXPECT_TRUE(frames.first()->windowTitle().contains(QStringLiteral("drawing.smpl")));

        auto item = std::make_shared<BlockedItem>();
        ASSERT_TRUE(app.mbQueueWork(item));
        EXPECT_TRUE(hs::test::pump([&] { return frame->mbWorkPaneHasIcon(); })) << "no state message reached the frame";
        EXPECT_TRUE(frame->moWorkPaneTooltip().contains(QStringLiteral("1 background jobs")));

        alertpane::ScriptedScope prompts;
        prompts->pushAnswer(IDOK);
        EXPECT_FALSE(frame->close());
        ASSERT_EQ(prompts->records().size(), 1);
        EXPECT_EQ(prompts->records().first().text,
                  QStringLiteral("Please wait until all background jobs have finished before exiting."));
        ASSERT_NE(frame->mpoActiveView(), nullptr);
        EXPECT_EQ(frame->mpoActiveView()->mpoNode()->moGetClassID(), hs::ids::CLSID_WorkMonitorNode);

        item->release.set();
        ASSERT_TRUE(hs::test::pump([&] { return app.miCountActiveWork() == 0 && !frame->mbWorkPaneHasIcon(); }));
        EXPECT_TRUE(frame->close());
    }
    HelmsteadApp::mvSetRootNodeFactory({});
    QDir::setCurrent(previous);
}
