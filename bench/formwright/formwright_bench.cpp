// The card editor's main frame made and shown with one card of 200 controls
// (texts, edit boxes, buttons, check boxes, combo boxes, list boxes, dates
// and frames), beside a plain Qt main window with an MDI area holding 200
// plain child widgets in one window. Offscreen; the vault login is not part
// of it (the card is made in memory).
#include "cards/app/formwrightapp.h"
#include "cards/app/mainframe.h"
#include "cards/model/carddoc.h"

#include "testsupport/testenv.h"

#include "bench/benchsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

#include <benchmark/benchmark.h>

namespace {

constexpr int kControls = 200;

CFormwrightDoc *makeCard(std::int32_t only = 0)
{
    auto *doc = new CFormwrightDoc;
    const std::int32_t types[] = {kCtrlText,          kCtrlEdit,    kCtrlButton, kCtrlCheckBox,
                                  kCtrlComboDropList, kCtrlListBox, kCtrlDate,   kCtrlFrame};
    for (int i = 0; i < kControls; ++i) {
        const int x = 10 + (i % 10) * 90, y = 10 + (i / 10) * 30;
        const hs::Rect rect(x, y, x + 80, y + 25);
        CardCtrl *ctrl = doc->mpoCreateCtrl(only ? only : types[i % 8], &rect);
        ctrl->moText = QStringLiteral("Control %1").arg(i);
        ctrl->mbDefaultsApplied = true;
        doc->mvRegisterCtrl(ctrl, true);
    }
    doc->SetModifiedFlag(false);
    return doc;
}

void BM_FormwrightMainWindowWithCard(benchmark::State &state)
{
    for (auto _ : state) {
        CFormwrightApp app;
        CMainFrame frame(&app);
        if (!frame.mbCreate()) {
            state.SkipWithError("frame creation failed");
            break;
        }
        frame.mpoAddCardFrame(makeCard())->mvInitialUpdate();
        frame.show();
        QCoreApplication::processEvents();
        state.PauseTiming();
        frame.close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FormwrightMainWindowWithCard)->Unit(benchmark::kMillisecond)->Iterations(10);

// The parts alone: the frame without a card, and the card's windows.
void BM_FrameAlone(benchmark::State &state)
{
    for (auto _ : state) {
        CFormwrightApp app;
        CMainFrame frame(&app);
        frame.mbCreate();
        frame.show();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_FrameAlone)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CardWindowsAlone(benchmark::State &state)
{
    for (auto _ : state) {
        std::unique_ptr<CFormwrightDoc> doc(makeCard(std::int32_t(state.range(0))));
        CChildFrame frame(doc.release());
        frame.mvInitialUpdate();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_CardWindowsAlone)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Arg(0)
    ->Arg(kCtrlEdit)
    ->Arg(kCtrlListBox)
    ->Arg(kCtrlDate)
    ->Arg(kCtrlComboDropList)
    ->Arg(kCtrlButton)
    ->Arg(kCtrlText);

void BM_PlainMdiWindowWith200Widgets(benchmark::State &state)
{
    for (auto _ : state) {
        QMainWindow window;
        auto *mdi = new QMdiArea(&window);
        window.setCentralWidget(mdi);
        auto *page = new QWidget;
        for (int i = 0; i < kControls; ++i) {
            QWidget *w = nullptr;
            switch (i % 3) {
            case 0:
                w = new QLineEdit(page);
                break;
            case 1:
                w = new QPushButton(QStringLiteral("Control %1").arg(i), page);
                break;
            default:
                w = new QCheckBox(QStringLiteral("Control %1").arg(i), page);
                break;
            }
            w->setGeometry(10 + (i % 10) * 90, 10 + (i / 10) * 30, 80, 25);
        }
        page->resize(920, 620);
        mdi->addSubWindow(page)->show();
        window.resize(900, 650);
        window.show();
        QCoreApplication::processEvents();
        state.PauseTiming();
        window.close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlainMdiWindowWith200Widgets)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    hs::test::isolateEnvironment();
    QApplication app(argc, argv);
    // Each round shows the card editor and the plain window in turn.
    return benchsupport::runAlternating(argc, argv,
                                        {{"BM_PlainMdiWindowWith200Widgets", "BM_FormwrightMainWindowWithCard"}});
}
