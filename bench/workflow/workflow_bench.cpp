// Builds a workflow graph of 1,000 states and 3,000 transitions through the
// view in one undo group, then undoes and redoes that creation. The yardstick
// runs in the same process: an in-memory SQLite database inserting and then
// deleting the same 4,000 rows in one transaction. The aim is each workflow
// figure within three times the yardstick; the yardstick runs in turn with
// each of them. With --default-malloc the C library's heap defaults stay, to
// show what the programs' allocator settings change.

#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"
#include "modules/workflow/model/wfundo.h"
#include "modules/workflow/model/wfview.h"

#include "bench/benchsupport.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

constexpr int kStates = 1000;
constexpr int kTransitions = 3000;

// A headless view with an empty selection.
class BenchView : public WorkflowView
{
public:
    explicit BenchView(WorkflowGraph *g) : m_graph(g) { g->mvSetView(this); }
    ~BenchView() override { m_graph->mvSetView(nullptr); }
    WorkflowGraph *mpoGetGraph() const override { return m_graph; }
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
};

// The graph, built in one undo group through the view.
struct Built
{
    RefPtr<WorkflowGraph> graph {new WorkflowGraph};
    std::unique_ptr<BenchView> view = std::make_unique<BenchView>(graph);

    Built()
    {
        wf::mvResetTemporaryIds();
        std::vector<WorkflowObjectState *> states;
        graph->mvBeginUndoGroup();
        for (int i = 0; i < kStates; ++i) {
            RefPtr<WorkflowObjectState> s(new WorkflowObjectState(graph));
            s->mvSetName(QStringLiteral("State %1").arg(i));
            s->mvSetPosition((i % 40) * 250, (i / 40) * 100);
            s->mvAddViaView(view.get(), true, false);
            states.push_back(s.get());
        }
        for (int i = 0; i < kTransitions; ++i) {
            RefPtr<WorkflowObjectTransition> t(
                new WorkflowObjectTransition(graph, states[i % kStates], states[(i * 7 + 1) % kStates]));
            t->mvAddViaView(view.get(), true, false);
        }
        graph->mvEndUndoGroup(true);
    }
    ~Built()
    {
        view.reset();
        graph->mvClear();
    }

    // Undoes the newest history step inside a group of its own, which then
    // becomes the step that redoes it.
    void undoNewest()
    {
        RefPtr<UndoStep> step = graph->moGetUndoHistory().front();
        graph->mvBeginUndoGroup();
        step->mvUndo(view.get());
        graph->mvEndUndoGroup(true);
    }
};

void BM_WorkflowBuild(benchmark::State &state)
{
    for (auto _ : state) {
        auto b = std::make_unique<Built>();
        benchmark::DoNotOptimize(b->graph->moGetObjects().size());
        state.PauseTiming();
        b.reset(); // the teardown stays outside the measure
        benchsupport::settleAllocator();
        state.ResumeTiming();
    }
}

void BM_WorkflowUndoCreation(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<Built>();
        state.ResumeTiming();
        b->undoNewest();
        if (b->graph->mlCountObjects(WfType_State) + b->graph->mlCountObjects(WfType_Transition) != 0)
            state.SkipWithError("objects left after the undo");
        state.PauseTiming();
        b.reset();
        benchsupport::settleAllocator();
        state.ResumeTiming();
    }
}

void BM_WorkflowRedoCreation(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<Built>();
        b->undoNewest();
        state.ResumeTiming();
        b->undoNewest(); // undoing the removal puts everything back
        if (b->graph->mlCountObjects(WfType_State) + b->graph->mlCountObjects(WfType_Transition)
            != kStates + kTransitions)
            state.SkipWithError("objects missing after the redo");
        state.PauseTiming();
        b.reset();
        benchsupport::settleAllocator();
        state.ResumeTiming();
    }
}

void BM_SqliteInsertDelete4000(benchmark::State &state)
{
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db, "CREATE TABLE o (id INTEGER PRIMARY KEY, name TEXT, l INT, t INT, r INT, b INT)", nullptr,
                     nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *ins = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO o VALUES (?, ?, ?, ?, ?, ?)", -1, &ins, nullptr);
        for (int i = 0; i < kStates + kTransitions; ++i) {
            const QByteArray name = QByteArrayLiteral("Object ") + QByteArray::number(i);
            sqlite3_bind_int(ins, 1, i + 1);
            sqlite3_bind_text(ins, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            for (int c = 3; c <= 6; ++c)
                sqlite3_bind_int(ins, c, i * c);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        sqlite3_stmt *del = nullptr;
        sqlite3_prepare_v2(db, "DELETE FROM o WHERE id = ?", -1, &del, nullptr);
        for (int i = 0; i < kStates + kTransitions; ++i) {
            sqlite3_bind_int(del, 1, i + 1);
            sqlite3_step(del);
            sqlite3_reset(del);
        }
        sqlite3_finalize(del);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
}

} // namespace

BENCHMARK(BM_SqliteInsertDelete4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkflowBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkflowUndoCreation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkflowRedoCreation)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return benchsupport::runAlternating(argc, argv,
                                        {{"BM_SqliteInsertDelete4000", "BM_WorkflowBuild", 3.0},
                                         {"BM_SqliteInsertDelete4000", "BM_WorkflowUndoCreation", 3.0},
                                         {"BM_SqliteInsertDelete4000", "BM_WorkflowRedoCreation", 3.0}});
}
