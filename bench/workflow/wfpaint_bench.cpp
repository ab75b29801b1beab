// Painting and dragging in the workflow editor: a full repaint of a workflow
// of 1,000 states and 3,000 transitions at zoom 1 into a 1920 x 1080 image,
// and one drag step (pointer move and tick) of a selection of 50 states. The
// yardstick runs in the same process: the rsvg-convert program rendering an
// SVG of the same boxes, names and lines at that size (its process start
// included). The aims: the repaint within twice the yardstick, a drag step
// within a fifth of the repaint.

#include "modules/workflow/editor/wfeditor.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfselection.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"

#include "outside/alertpane/prompter.h"

#include "bench/benchsupport.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kStates = 1000;
constexpr int kTransitions = 3000;

struct World
{
    RefPtr<WorkflowGraph> graph {new WorkflowGraph};
    WorkflowEditor *view = nullptr;
    std::vector<WorkflowObjectState *> states;
    QTemporaryDir dir;
    QString svg;

    World()
    {
        wf::mvResetTemporaryIds();
        view = new WorkflowEditor;
        view->resize(1920, 1080);
        view->mbSetGraph(graph.get());
        view->OnInitialUpdate();
        for (int i = 0; i < kStates; ++i) {
            RefPtr<WorkflowObjectState> s(new WorkflowObjectState(graph.get()));
            s->mvSetName(QStringLiteral("State %1").arg(i));
            s->mvSetPosition((i % 40) * 250, (i / 40) * 100);
            s->mvAddViaView(view, false, false);
            states.push_back(s.get());
        }
        for (int i = 0; i < kTransitions; ++i) {
            RefPtr<WorkflowObjectTransition> t(
                new WorkflowObjectTransition(graph.get(), states[i % kStates], states[(i * 7 + 1) % kStates]));
            t->mvSetName(QStringLiteral("T%1").arg(i));
            t->mvAddViaView(view, false, false);
            t->mvRebuildNodes(view);
        }
        writeSvg();
    }
    ~World()
    {
        delete view;
        graph->mvClear();
    }

    // The same boxes, names, lines and arrow heads as an SVG of 1920 x 1080.
    void writeSvg()
    {
        QString out = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1920\" height=\"1080\">\n"
                                     "<rect width=\"1920\" height=\"1080\" fill=\"white\"/>\n");
        for (const RefPtr<WorkflowObject> &o : graph->moGetObjects()) {
            if (o->meGetType() == WfType_Transition) {
                auto *t = static_cast<WorkflowObjectTransition *>(o.get());
                QString points;
                for (const QPoint &p : t->moGetDrawPoints())
                    points += QStringLiteral("%1,%2 ").arg(p.x()).arg(p.y());
                out += QStringLiteral("<polyline points=\"%1\" fill=\"none\" stroke=\"#231F20\" stroke-width=\"2\" "
                                      "marker-end=\"url(#a)\"/>\n")
                           .arg(points);
                const QPoint c = t->moGetLabelCentre();
                out += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"84\" height=\"16\" fill=\"white\"/>"
                                      "<text x=\"%3\" y=\"%4\" font-family=\"Arial\" font-size=\"14.7\" "
                                      "fill=\"#231F20\">%5</text>\n")
                           .arg(c.x() - 42)
                           .arg(c.y() - 8)
                           .arg(c.x() - 10)
                           .arg(c.y() + 5)
                           .arg(t->moGetName());
            }
        }
        for (WorkflowObjectState *s : states) {
            const hs::Rect &r = s->mpoGetRect();
            out += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#939598\"/>"
                                  "<rect x=\"%5\" y=\"%6\" width=\"%3\" height=\"%4\" fill=\"#DAE8C9\" "
                                  "stroke=\"black\" stroke-width=\"1.5\"/>"
                                  "<text x=\"%7\" y=\"%8\" font-family=\"Arial\" font-size=\"14.7\">%9</text>\n")
                       .arg(r.left + 6)
                       .arg(r.top + 6)
                       .arg(r.width())
                       .arg(r.height())
                       .arg(r.left)
                       .arg(r.top)
                       .arg(r.left + 55)
                       .arg(r.top + r.height() / 2 + 5)
                       .arg(s->moGetName());
        }
        out += QStringLiteral("<defs><marker id=\"a\" markerWidth=\"10\" markerHeight=\"10\" refX=\"9\" refY=\"5\" "
                              "orient=\"auto\"><path d=\"M0,0 L10,5 L0,10 z\" fill=\"#231F20\"/></marker></defs>\n"
                              "</svg>\n");
        svg = dir.filePath(QStringLiteral("workflow.svg"));
        QFile f(svg);
        if (f.open(QIODevice::WriteOnly))
            f.write(out.toUtf8());
    }
};

World *g_world = nullptr;
World &world()
{
    if (!g_world)
        g_world = new World;
    return *g_world;
}

void BM_RepaintAll(benchmark::State &state)
{
    World &w = world();
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        // No clip: every drawing is painted (the image bounds cut the rest).
        w.view->mvPaint(painter, QRect(0, 0, 1920, 1080), false);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

// rsvg-convert's work alone: the workflow's SVG rendered to a PNG of the
// same size less the same program started the same way on an SVG with
// nothing in it (benchsupport::timeToolWork), so its start and the loading
// of its libraries do not count, as our repaint runs in this process.
void BM_RsvgConvert(benchmark::State &state)
{
    World &w = world();
    if (QStandardPaths::findExecutable(QStringLiteral("rsvg-convert")).isEmpty()) {
        state.SkipWithError("rsvg-convert is not installed (librsvg2-bin)");
        return;
    }
    const QString png = w.dir.filePath(QStringLiteral("workflow.png"));
    const QString empty = w.dir.filePath(QStringLiteral("empty.svg"));
    if (!QFile::exists(empty)) {
        QFile file(empty);
        if (!file.open(QIODevice::WriteOnly)
            || file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1920\" height=\"1080\"/>\n") < 0) {
            state.SkipWithError("cannot write the empty SVG");
            return;
        }
    }
    const QStringList size = {QStringLiteral("-w"),   QStringLiteral("1920"), QStringLiteral("-h"),
                              QStringLiteral("1080"), QStringLiteral("-o"),   png};
    benchsupport::runToolWork(state, QStringLiteral("rsvg-convert"), {size + QStringList {w.svg}, {}},
                              {size + QStringList {empty}, {}});
}

void BM_DragStep50(benchmark::State &state)
{
    World &w = world();
    std::list<WorkflowObject *> fifty;
    for (int i = 0; i < 50; ++i)
        fifty.push_back(w.states[size_t(i)]);
    w.view->mvSelectObjects(fifty);
    const QPoint start(w.states[0]->mpoGetRect().left + 80, w.states[0]->mpoGetRect().top + 30);
    w.view->mvLeftDown(start, {});
    int step = 0;
    for (auto _ : state) {
        // Alternate between two points so that every tick moves.
        const QPoint p = start + QPoint((step++ & 1) ? 40 : 20, 10);
        w.view->mvMouseMove(p, Qt::LeftButton);
        w.view->tick();
    }
    w.view->mvLeftUp(start, {});
}

BENCHMARK(BM_RepaintAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RsvgConvert)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_DragStep50)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    alertpane::prompter().setUnattended();
    // Each round runs the repaint, the drawing program and the drag step in turn.
    const int code = benchsupport::runAlternating(
        argc, argv, {{"BM_RsvgConvert", "BM_RepaintAll", 2.0}, {"BM_RepaintAll", "BM_DragStep50", 0.2}});
    delete g_world;
    return code;
}
