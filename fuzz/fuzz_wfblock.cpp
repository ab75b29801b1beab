// The workflow data block reader (WorkflowGraph::mhImport): the object block,
// the condition block and the trailer of an export item, read into a graph
// without a vault. Property: the reader either accepts the bytes or refuses
// them as an invalid file, never allocating more than the input can hold;
// what it accepts can be drawn, laid out, routed and validated, and written
// again and read back it is accepted and gives as many objects of each kind,
// except the rights of single users other than the administrator, which an
// export leaves out on purpose.

#include "fuzz/fuzz_support.h"

#include "modules/workflow/model/wfdraw.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfobject.h"
#include "modules/workflow/model/wftransition.h"
#include "modules/workflow/model/wfview.h"

#include "shared/adminbase/objectfile.h"

#include "platform/hresult_codes.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <map>

namespace {

// A view without widgets: a canvas for the drawings, no selection, every
// pick cancelled.
class BareView : public WorkflowView
{
public:
    explicit BareView(WorkflowGraph *graph) : m_graph(graph), m_canvas(new Wfg::WfView) { graph->mvSetView(this); }
    ~BareView() override
    {
        m_graph->mvSetView(nullptr);
        m_canvas->mvClear();
    }
    WorkflowGraph *mpoGetGraph() const override { return m_graph; }
    Wfg::WfView *mpoGetCanvas() const override { return m_canvas.get(); }
    double mdGetZoom() const override { return m_canvas->mdGetZoom(); }
    void mvSelectObject(WorkflowObject *) override {}
    void mvAddToSelection(WorkflowObject *) override {}
    bool mbSelectionContains(const WorkflowObject *) const override { return false; }
    void mvRemoveFromSelection(WorkflowObject *) override {}
    bool mbPickPoint(const QString &, QPoint &) override { return false; }
    WorkflowObject *mpoPickObject(const std::list<int> &, const QString &, bool, const WorkflowObject *) override
    {
        return nullptr;
    }

private:
    WorkflowGraph *m_graph;
    RefPtr<Wfg::WfView> m_canvas;
};

// The count of objects of each kind: an export keeps every one (rights of
// users and of groups alike).
std::map<int, int> kinds(const WorkflowGraph &g)
{
    std::map<int, int> counts;
    for (const RefPtr<WorkflowObject> &o : g.moGetObjects())
        ++counts[o->meGetType()];
    return counts;
}

// What the editor does with a workflow it opens: drawings, layout and
// painting, the routes of the transitions, and the checks before a save.
void exercise(WorkflowGraph &graph)
{
    BareView view(&graph);
    const WorkflowObjectList objects = graph.moGetObjects();
    for (const RefPtr<WorkflowObject> &o : objects)
        o->mvCreateDrawing(&view);
    for (const RefPtr<WorkflowObject> &o : objects)
        if (o->meGetType() == WfType_Transition && graph.mbIsListed(o.get()))
            static_cast<WorkflowObjectTransition *>(o.get())->mvRebuildNodes(&view);
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        view.mpoGetCanvas()->mvSetDrawRect(QRect(0, 0, 64, 64));
        view.mpoGetCanvas()->mvLayout();
        view.mpoGetCanvas()->mvDrawAll(painter, false);
    }
    (void)graph.moGetBoundingRect();
    for (const RefPtr<WorkflowObject> &o : graph.moGetObjects()) {
        QString message;
        (void)o->mhValidate(message);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Drawings measure their texts: fonts need an application.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "fuzz_wfblock";
    static char *argv[] = {name, nullptr};
    // Kept for the life of the process: destroying it after main would
    // outlive the framework's own statics.
    static QGuiApplication *app = new QGuiApplication(argc, argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    RefPtr<WorkflowGraph> graph(new WorkflowGraph);
    const HRESULT hr = graph->mhImport(QStringLiteral("W"), bytes, nullptr);
    HS_FUZZ_CHECK(hr == S_OK || hr == E_VONK_INVALID_FILE);
    if (hr == S_OK) {
        QByteArray again;
        QList<ObjectFileDependency> deps;
        HS_FUZZ_CHECK(graph->mhExportData(again, deps) == S_OK);
        RefPtr<WorkflowGraph> back(new WorkflowGraph);
        HS_FUZZ_CHECK(back->mhImport(QStringLiteral("W"), again, nullptr) == S_OK);
        HS_FUZZ_CHECK(kinds(*back) == kinds(*graph));
        back->mvClear();
        // The same block once more, this time opened in a view.
        RefPtr<WorkflowGraph> shown(new WorkflowGraph);
        HS_FUZZ_CHECK(shown->mhImport(QStringLiteral("W"), bytes, nullptr) == S_OK);
        exercise(*shown);
        shown->mvClear();
    }
    graph->mvClear();
    return 0;
}
