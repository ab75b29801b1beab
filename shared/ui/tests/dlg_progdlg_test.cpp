// The progress window: owner disabled while it is up and enabled again after,
// Esc and close ignored, steps past the maximum leave the bar full, and
// progress calls without a window are harmless.
#include "shared/ui/fillprogress.h"
#include "shared/ui/progdlg.h"

#include "outside/wordhall/controlid.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

TEST(ProgDlg, DisablesOwnerWhileUpAndIgnoresEsc)
{
    QWidget owner;
    owner.show();
    auto dlg = std::make_unique<ProgDlg>(&owner);
    ASSERT_TRUE(dlg->mbCreate(&owner, QStringLiteral("Loading card")));
    EXPECT_FALSE(owner.isEnabled());
    EXPECT_TRUE(dlg->isEnabled());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Loading card"));
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);

    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->close());
    EXPECT_TRUE(dlg->isVisible());

    dlg.reset();
    EXPECT_TRUE(owner.isEnabled());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(ProgDlg, ReportsFillControlsAndStepsStopAtFull)
{
    QWidget owner;
    ProgDlg dlg(&owner);
    ASSERT_TRUE(dlg.mbCreate(&owner, QStringLiteral("t")));
    auto *bar = findControlAs<QProgressBar>(&dlg, ProgDlg::IDC_PROGRESS);
    auto *text = findControlAs<QLabel>(&dlg, ProgDlg::IDC_STATUS_TEXT);
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(text, nullptr);

    dlg.mvStart(3, QStringLiteral("Saving"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Saving"));
    EXPECT_EQ(bar->maximum(), 3);
    EXPECT_EQ(bar->value(), 0);

    dlg.mvSetPos(2, QStringLiteral("layout"));
    EXPECT_EQ(bar->value(), 2);
    EXPECT_EQ(text->text(), QStringLiteral("layout"));

    for (int i = 0; i < 5; ++i)
        dlg.mvStep(QStringLiteral("step %1").arg(i));
    EXPECT_EQ(bar->value(), 3);
    EXPECT_EQ(text->text(), QStringLiteral("step 4"));
}

TEST(ProgDlg, WithoutWindowAcceptsCallsAndLeavesOwnerAlone)
{
    QWidget owner;
    {
        ProgDlg dlg(&owner);
        dlg.mvStart(10, QStringLiteral("x"));
        dlg.mvSetPos(4, QStringLiteral("y"));
        dlg.mvStep(QStringLiteral("z"));
        EXPECT_EQ(findControl(&dlg, ProgDlg::IDC_PROGRESS), nullptr);
        EXPECT_TRUE(owner.isEnabled());
    }
    EXPECT_TRUE(owner.isEnabled());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// What a read on the worker thread throws comes back on the caller's thread,
// as it would had the read run there, and does not end the program; a work
// that ends normally answers true.
TEST(FillProgressWorker, AnExceptionOfTheWorkIsThrownToTheCaller)
{
    std::atomic<int> discarded {0};
    FillProgress failing(nullptr, QStringLiteral("Users"), 0);
    EXPECT_THROW(failing.mbRunOnWorker([] { throw std::runtime_error("the read failed"); }, [&] { ++discarded; }),
                 std::runtime_error);

    bool ran = false;
    FillProgress fine(nullptr, QStringLiteral("Users"), 0);
    EXPECT_TRUE(fine.mbRunOnWorker([&ran] { ran = true; }, [&] { ++discarded; }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(discarded.load(), 0) << "nothing is dropped when the caller takes the result";
}
