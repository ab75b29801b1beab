#pragma once
// The group of objects selected in the editor, presented to the view as one
// object: drags, deletes and hit tests go to its members, which it keeps
// inside the document while they are dragged. It is never part of the
// graph's object list and never saved.

#include "modules/workflow/model/wfobject.h"

#include <vector>

class WorkflowObjectSelection : public WorkflowObject
{
public:
    explicit WorkflowObjectSelection(WorkflowGraph *graph);
    ~WorkflowObjectSelection() override;

    int meGetType() const override { return WfType_Selection; }
    bool mbIsOrContains(const WorkflowObject *object) const override;

    // Appends one object (any type) with an optional drag offset.
    void mvAddObject(WorkflowObject *object, bool recomputeBounds, bool setOffset = false, QPoint offset = QPoint());
    // Appends the selectable objects of the list (states, transitions, arrow
    // nodes and workflow links), then recomputes the bounds once.
    void mvAddObjects(const std::list<WorkflowObject *> &objects);
    void mvUpdateBounds();
    bool mbRemove(WorkflowObject *object);
    const std::vector<RefPtr<WorkflowObject>> &moMembers() const { return m_members; }
    int miGetCount() const { return int(m_members.size()); }
    // The members on the bounds' four edges (null without members).
    WorkflowObject *mpoEdgeMember(int edge) const; // 0 left, 1 top, 2 right, 3 bottom

    bool mbBeginDrag(QPoint &start, QPoint point, int hitCode, WorkflowView *view) override;
    void mvDragTo(QPoint start, QPoint point, int hitCode, WorkflowView *view) override;
    void mvEndDrag(WorkflowView *view) override;
    bool mbDragOut(WorkflowView *view) override;
    void mvMoveTo(int x, int y) override;
    int miHitTest(QPoint point, double zoom) override;
    hs::Rect mpoGetDrawRect(bool flag = false) const override;
    // Removes every member through the view in one undo group. In a graph
    // without a vault, the conditions that name a selected state go too,
    // after the user agreed, but only those of states that went.
    void mvRemoveViaView(WorkflowView *view, bool recordUndo, bool redraw) override;
    void mvAddViaView(WorkflowView *view, bool recordUndo, bool redraw) override;
    RefPtr<Wfg::WfObject> moGetDrawing() const override;

private:
    std::vector<RefPtr<WorkflowObject>> m_members;
    std::vector<QPoint> m_offsets; // each member's drag offset
    int m_edge[4] = {-1, -1, -1, -1};
    int m_margin[4] = {0, 0, 0, 0}; // pointer margins: left, top, right, bottom
    mutable hs::Rect m_drawArea;
};
