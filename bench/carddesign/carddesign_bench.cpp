// The card design side against Qt in the same run (offscreen), each anchor
// in turn with the code measured beside it:
//   BM_TrackerStep300 / BM_PlainPaint300   a drag step of 300 selected
//       controls with the repaint, beside a plain widget painting the same
//       300 rectangles (aim: within 2x);
//   BM_Undo300 / BM_DataStream300          undo of a 300-control card
//       beside QDataStream writing and reading plain records of the same
//       fields (aim: 3x);
//   BM_CardFileWrite2000 / BM_CardFileRead2000 / BM_DataStream2000
//       a card file of 2,000 controls (aim: each within 3x).
//
//   build/bench/bench_carddesign

#include "cards/design/cardfile.h"
#include "cards/design/formview.h"
#include "cards/model/carddoc.h"

#include "bench/benchsupport.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QDataStream>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

namespace {

// Lays the controls out 20 to a row, 60 apart across and 30 down: control 45 is in column 5 of row
// 2, at (306, 66), with "Variable 5", as the names repeat after 40. 300 controls make 15 rows and
// reach (1200, 450), inside the 1300 by 520 of the paint benchmarks. plainControls repeats these
// formulas and has to change with them.
void fill(CFormwrightDoc &doc, int count, std::int32_t type)
{
    for (int i = 0; i < count; ++i) {
        const hs::Rect r = hs::Rect::fromSize(6 + (i % 20) * 60, 6 + (i / 20) * 30, 54, 24);
        CardCtrl *c = doc.mpoCreateCtrl(type, &r);
        c->moText = QStringLiteral("Control %1").arg(i);
        c->moVariable = QStringLiteral("Variable %1").arg(i % 40);
        c->mlVariableType = 1;
        c->moTooltipTitle = QStringLiteral("Tip");
        c->mbDefaultsApplied = true;
        doc.mvRegisterCtrl(c, true);
    }
}

// A plain record with the fields a control holds, of the same types, and
// nothing else: the anchor of undo and of the card file streams it with
// QDataStream, so that it measures Qt alone and none of our control objects.
struct PlainCtrl
{
    // decltype takes the type from CardCtrl, so a type changed there changes here too and then
    // needs QDataStream operators in both directions.
    decltype(CardCtrl::mlVariableType) variableType {};
    decltype(CardCtrl::moVariable) variable;
    decltype(CardCtrl::moRect) rect {};
    decltype(CardCtrl::moText) text;
    decltype(CardCtrl::mlType) type {};
    decltype(CardCtrl::mdMin) min {};
    decltype(CardCtrl::mdMax) max {};
    decltype(CardCtrl::mbHasMin) hasMin {};
    decltype(CardCtrl::mbHasMax) hasMax {};
    decltype(CardCtrl::mlPageIndex) pageIndex {};
    decltype(CardCtrl::mbPreview) preview {};
    decltype(CardCtrl::mbReadOnly) readOnly {};
    decltype(CardCtrl::mbMultiLine) multiLine {};
    decltype(CardCtrl::mbAllConfigurations) allConfigurations {};
    decltype(CardCtrl::mlSpecialValue) specialValue {};
    decltype(CardCtrl::mlSpecialIndex) specialIndex {};
    decltype(CardCtrl::moSpecialExtra) specialExtra;
    decltype(CardCtrl::mlDefaultType) defaultType {};
    decltype(CardCtrl::moDefault) defaultText;
    decltype(CardCtrl::mlDefaultSpecial) defaultSpecial {};
    decltype(CardCtrl::moSerialName) serialName;
    char font[sizeof(CardCtrl::moFont)] {};
    decltype(CardCtrl::moCommand) command;
    decltype(CardCtrl::moFormula) formula;
    decltype(CardCtrl::moSourceVariable) sourceVariable;
    decltype(CardCtrl::mlOptionBits) optionBits {};
    decltype(CardCtrl::mbShowInWeb) showInWeb {};
    decltype(CardCtrl::moTooltipTitle) tooltipTitle;
    decltype(CardCtrl::moTooltipBody) tooltipBody;
    decltype(CardCtrl::mbExact) exact {};
};

// The order here is the format: nothing in the stream names a field, so streamIn has to read the
// same fields in the same order, and a field added to one side only shifts what follows.
void streamOut(QDataStream &s, const PlainCtrl &c)
{
    s << qint32(12345) << c.variableType << c.variable << c.rect.left << c.rect.top << c.rect.right << c.rect.bottom
      << c.text << c.type << c.min << c.max << c.hasMin << c.hasMax << c.pageIndex << c.preview << c.readOnly
      << c.multiLine << c.allConfigurations << c.specialValue << c.specialIndex << c.specialExtra << c.defaultType
      << c.defaultText << c.defaultSpecial << c.serialName;
    // writeRawData puts no length before the bytes, so the reader must ask for exactly this size.
    s.writeRawData(c.font, int(sizeof c.font));
    s << c.command << c.formula << c.sourceVariable << c.optionBits << c.showInWeb << c.tooltipTitle << c.tooltipBody
      << c.exact;
}

void streamIn(QDataStream &s, PlainCtrl &c)
{
    // Read and dropped: it takes up the leading qint32 that streamOut writes, so that the fields
    // after it line up.
    qint32 marker = 0;
    s >> marker >> c.variableType >> c.variable >> c.rect.left >> c.rect.top >> c.rect.right >> c.rect.bottom >> c.text
        >> c.type >> c.min >> c.max >> c.hasMin >> c.hasMax >> c.pageIndex >> c.preview >> c.readOnly >> c.multiLine
        >> c.allConfigurations >> c.specialValue >> c.specialIndex >> c.specialExtra >> c.defaultType >> c.defaultText
        >> c.defaultSpecial >> c.serialName;
    s.readRawData(c.font, int(sizeof c.font));
    s >> c.command >> c.formula >> c.sourceVariable >> c.optionBits >> c.showInWeb >> c.tooltipTitle >> c.tooltipBody
        >> c.exact;
}

// The plain records of `count` controls filled as fill() fills the card.
std::vector<PlainCtrl> plainControls(int count)
{
    std::vector<PlainCtrl> out(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        PlainCtrl &c = out[std::size_t(i)];
        c.rect = hs::Rect::fromSize(6 + (i % 20) * 60, 6 + (i / 20) * 30, 54, 24);
        c.text = QStringLiteral("Control %1").arg(i);
        c.variable = QStringLiteral("Variable %1").arg(i % 40);
        c.variableType = 1;
        c.tooltipTitle = QStringLiteral("Tip");
    }
    return out;
}

// One iteration is a full round trip: write, read back, and free the records read. The source
// records are built once, before the loop, and are not timed.
void dataStreamRoundTrip(benchmark::State &state, int count)
{
    const std::vector<PlainCtrl> controls = plainControls(count);
    for (auto _ : state) {
        QByteArray bytes;
        {
            // The block ends the writer before the reader opens on the same bytes.
            QDataStream out(&bytes, QIODevice::WriteOnly);
            for (const PlainCtrl &c : controls)
                streamOut(out, c);
        }
        QDataStream in(bytes);
        std::vector<std::unique_ptr<PlainCtrl>> back;
        for (int i = 0; i < count; ++i) {
            back.push_back(std::make_unique<PlainCtrl>());
            streamIn(in, *back.back());
        }
        benchmark::DoNotOptimize(back.data());
    }
}

void BM_DataStream300(benchmark::State &state) { dataStreamRoundTrip(state, 300); }
BENCHMARK(BM_DataStream300)->Unit(benchmark::kMillisecond);

void BM_Undo300(benchmark::State &state)
{
    CardDesignDoc doc;
    fill(doc, 300, kCtrlEdit);
    doc.moUndo.mvSaveState();
    for (auto _ : state) {
        // Each iteration saves a state with the clock stopped and undoes once with it running, so
        // the saves keep pace with the undos and only the undo and the count are timed.
        state.PauseTiming();
        doc.moUndo.mvMarkModified();
        doc.moUndo.mvSaveState();
        state.ResumeTiming();
        if (!doc.moUndo.mbUndo() || doc.miCountControls() != 300)
            state.SkipWithError("undo failed");
    }
}
BENCHMARK(BM_Undo300)->Unit(benchmark::kMillisecond);

void BM_DataStream2000(benchmark::State &state) { dataStreamRoundTrip(state, 2000); }
BENCHMARK(BM_DataStream2000)->Unit(benchmark::kMillisecond);

void BM_CardFileWrite2000(benchmark::State &state)
{
    QTemporaryDir dir;
    CFormwrightDoc doc;
    fill(doc, 2000, kCtrlEdit);
    const QString path = dir.filePath(QStringLiteral("bench.crd"));
    for (auto _ : state)
        if (!gbSaveCardFile(doc, path, nullptr))
            state.SkipWithError("write failed");
}
BENCHMARK(BM_CardFileWrite2000)->Unit(benchmark::kMillisecond);

void BM_CardFileRead2000(benchmark::State &state)
{
    QTemporaryDir dir;
    CFormwrightDoc doc;
    fill(doc, 2000, kCtrlEdit);
    const QString path = dir.filePath(QStringLiteral("bench.crd"));
    gbSaveCardFile(doc, path, nullptr);
    for (auto _ : state) {
        // A fresh document each time, so that nothing is left from the last load; building and
        // destroying it count in the time.
        CFormwrightDoc back;
        if (!gbLoadCardFile(back, path, nullptr) || back.miCountControls() != 2000)
            state.SkipWithError("read failed");
    }
}
BENCHMARK(BM_CardFileRead2000)->Unit(benchmark::kMillisecond);

class PlainRects : public QWidget
{
public:
    int shift = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter g(this);
        g.fillRect(rect(), palette().color(QPalette::Button));
        for (int i = 0; i < 300; ++i) {
            const QRect r(6 + (i % 20) * 60 + shift, 6 + (i / 20) * 30, 54, 24);
            g.fillRect(r, Qt::white);
            g.drawRect(r);
        }
    }
};

void BM_PlainPaint300(benchmark::State &state)
{
    PlainRects w;
    w.resize(1300, 520);
    w.show();
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Goes 12, 0, 12, 0, so each frame differs from the last, as in a drag.
        w.shift = 12 - w.shift;
        // render paints into the image within this call, where update() would only queue a paint
        // for an event loop that does not run here.
        w.render(&image);
    }
}
BENCHMARK(BM_PlainPaint300)->Unit(benchmark::kMicrosecond);

void BM_TrackerStep300(benchmark::State &state)
{
    CardDesignDoc doc;
    fill(doc, 300, kCtrlText);
    CFormwrightView view(&doc, &doc.moUndo);
    view.resize(1300, 520);
    view.mvInitialUpdate();
    view.show();
    view.mvOnEditSelectAll();
    int step = 0;
    const QPoint start(10, 10);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    // (10, 10) lies in the first control, which spans 6 to 60 across and 6 to 30 down, so the
    // press lands on a selected control. The button stays down until the loop is over: each
    // iteration is one move of a single long drag.
    view.mvOnLButtonDown(Qt::NoModifier, start);
    for (auto _ : state) {
        // Goes 1, 0, 1, 0, so the pointer moves to (22, 16) and back to (10, 10). The offsets
        // count from the press, so the pointer does not wander off however many iterations run.
        step = (step + 1) % 2;
        view.mvOnMouseMove(Qt::LeftButton, start + QPoint(step ? 12 : 0, step ? 6 : 0));
        view.render(&image);
    }
    view.mvOnLButtonUp(Qt::NoModifier, start);
}
BENCHMARK(BM_TrackerStep300)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin when the application object is built, so this has to be set
    // before it; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The names must match the registered functions. BM_DataStream2000 is the anchor twice: its
    // one figure, writing and reading together, is set beside the file write and again beside the
    // file read. With an aim of 3.0, an anchor of 2 ms allows up to 6 ms.
    return benchsupport::runAlternating(argc, argv,
                                        {{"BM_PlainPaint300", "BM_TrackerStep300", 2.0},
                                         {"BM_DataStream300", "BM_Undo300", 3.0},
                                         {"BM_DataStream2000", "BM_CardFileWrite2000", 3.0},
                                         {"BM_DataStream2000", "BM_CardFileRead2000", 3.0}});
}
