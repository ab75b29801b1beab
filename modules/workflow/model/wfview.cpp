/*
 * Standard add and remove for a view: each changes the graph's lists first, then records an undo
 * step and redraws if asked. The graph's listing decides whether there is anything to do, so a
 * repeated call changes nothing and leaves no step behind.
 */
#include "modules/workflow/model/wfview.h"

#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfundo.h"

WorkflowView::~WorkflowView() = default;

void WorkflowView::mvAddObject(WorkflowObject *object, bool recordUndo, bool redraw)
{
    WorkflowGraph *graph = mpoGetGraph();
    if (!graph || !object || graph->mbIsListed(object))
        return;
    graph->mvAddObject(object);
    if (recordUndo)
        graph->mvAddUndoStep(new UndoStepObjectsAddRemove({object}, 1));
    if (redraw)
        mvInvalidateDocRect(object->mpoGetDrawRect());
}

void WorkflowView::mvRemoveObject(WorkflowObject *object, bool recordUndo, bool redraw)
{
    WorkflowGraph *graph = mpoGetGraph();
    if (!graph || !object || !graph->mbIsListed(object))
        return;
    // The object stays alive through the deleted list while it leaves the selection.
    RefPtr<WorkflowObject> keep(object);
    // Done before the graph lets go of the object, so the selection does not go on naming
    // something no longer listed.
    if (mbSelectionContains(object))
        mvRemoveFromSelection(object);
    graph->mvRemoveObject(object);
    if (recordUndo)
        graph->mvAddUndoStep(new UndoStepObjectsAddRemove({object}, 0));
    if (redraw)
        mvInvalidateDocRect(object->mpoGetDrawRect());
}
