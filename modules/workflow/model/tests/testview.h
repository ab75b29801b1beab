/*
 * Lets a test play the user: it queues points and objects beforehand, runs model code against the
 * view, and then looks at the selection and at the prompts that were asked. The view attaches
 * itself to the graph when made and detaches when destroyed, so the graph has to outlive it.
 */
#pragma once
// A headless editor view for the model tests: a selection, scripted picks
// and a canvas.

#include "modules/workflow/model/wfdraw.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfview.h"

#include <algorithm>
#include <deque>

class TestView : public WorkflowView
{
public:
    explicit TestView(WorkflowGraph *graph) : m_graph(graph), m_canvas(new Wfg::WfView) { graph->mvSetView(this); }
    ~TestView() override { m_graph->mvSetView(nullptr); }

    WorkflowGraph *mpoGetGraph() const override { return m_graph; }
    Wfg::WfView *mpoGetCanvas() const override { return m_canvas.get(); }
    double mdGetZoom() const override { return m_canvas->mdGetZoom(); }
    // Null is allowed and just empties the selection.
    void mvSelectObject(WorkflowObject *o) override
    {
        selection.clear();
        if (o)
            selection.push_back(o);
    }
    void mvAddToSelection(WorkflowObject *o) override { selection.push_back(o); }
    bool mbSelectionContains(const WorkflowObject *o) const override
    {
        return std::find(selection.begin(), selection.end(), o) != selection.end();
    }
    void mvRemoveFromSelection(WorkflowObject *o) override { selection.remove(o); }
    bool mbPickPoint(const QString &prompt, QPoint &point) override
    {
        // The prompt is recorded even when no point is queued; an empty queue stands for a
        // cancelled pick.
        prompts.push_back(prompt);
        if (points.empty())
            return false;
        point = points.front();
        points.pop_front();
        return true;
    }
    WorkflowObject *mpoPickObject(const std::list<int> &types, const QString &prompt, bool,
                                  const WorkflowObject *exclude) override
    {
        // A pick is used up even if it is refused: the object leaves the queue before its type and
        // the excluded object are checked.
        prompts.push_back(prompt);
        if (picks.empty())
            return nullptr;
        WorkflowObject *o = picks.front();
        picks.pop_front();
        if (o == exclude || std::find(types.begin(), types.end(), o->meGetType()) == types.end())
            return nullptr;
        return o;
    }

    WorkflowGraph *m_graph;
    RefPtr<Wfg::WfView> m_canvas;
    std::list<WorkflowObject *> selection;
    std::deque<QPoint> points;
    std::deque<WorkflowObject *> picks;
    std::list<QString> prompts;
};
