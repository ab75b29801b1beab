#pragma once
// What the workflow model asks of the editor view that shows a graph. The
// editor implements it with widgets; tests implement it headless. The add and
// remove operations have the editor's standard behaviour here (graph lists,
// undo steps, selection), so a view only supplies the interaction.

#include "shared/ui/rect.h"

#include <QPoint>
#include <QSize>
#include <QString>

#include <list>

class WorkflowGraph;
class WorkflowObject;
class WorkflowObjectState;
namespace Wfg {
class WfView;
}

class WorkflowView
{
public:
    virtual ~WorkflowView();

    virtual WorkflowGraph *mpoGetGraph() const = 0;
    // The canvas whose zoom factor and boxes the drawings use (may be null).
    virtual Wfg::WfView *mpoGetCanvas() const { return nullptr; }
    virtual double mdGetZoom() const { return 1.0; }
    // The document size in unzoomed units.
    virtual QSize moGetDocSize() const { return QSize(2000, 2000); }
    virtual bool mbIsInitialised() const { return true; }

    // Adds the object to the graph, with an add step when asked, and redraws.
    virtual void mvAddObject(WorkflowObject *object, bool recordUndo, bool redraw);
    // Takes the object out of the selection, moves it to the graph's deleted
    // list with a remove step when asked, and redraws.
    virtual void mvRemoveObject(WorkflowObject *object, bool recordUndo, bool redraw);

    // A transition rebuilt its route while one of its arrow nodes was being
    // dragged: the view goes on dragging the new route (middle: its middle
    // node). A view without drags does nothing.
    virtual void mvBeginNodeDrag(WorkflowObject *middle) { (void)middle; }

    virtual void mvInvalidateDocRect(const hs::Rect &rect) { (void)rect; }
    virtual void mvInvalidateAll() {}
    virtual void mvUpdateScrollSizes() {}
    // Makes the object the whole selection (null empties it).
    virtual void mvSelectObject(WorkflowObject *object) = 0;
    virtual void mvAddToSelection(WorkflowObject *object) = 0;
    virtual bool mbSelectionContains(const WorkflowObject *object) const = 0;
    virtual void mvRemoveFromSelection(WorkflowObject *object) = 0;
    // The canvas drops its selection and hover drawings.
    virtual void mvDropCanvasMarks() {}
    virtual void mvCancelPick() {}
    virtual void mvSetDocumentModified(bool modified) { (void)modified; }

    // The modal picks of the editor. A point pick answers the clicked point
    // in document units, false when cancelled or an object was hit. An object
    // pick answers an object of one of the accepted types, or null.
    virtual bool mbPickPoint(const QString &prompt, QPoint &point) = 0;
    // Offers a state in a drag to the archived-states pane; true when the
    // pane took it.
    virtual bool mbDragStateOut(WorkflowObjectState *state)
    {
        (void)state;
        return false;
    }
    virtual WorkflowObject *mpoPickObject(const std::list<int> &types, const QString &prompt, bool toggle,
                                          const WorkflowObject *exclude) = 0;
};
