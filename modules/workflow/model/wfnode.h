#pragma once
// An arrow node: one corner of a transition's orthogonal line. Each node
// stands for the segment from itself to the next node; dragging a segment
// moves it sideways while its neighbours follow, so that every segment stays
// horizontal or vertical. The first node lies on the source box, the last on
// the destination box and the middle node at the centre of the label box.
//
// The rules are plain geometry over the node chain; the view supplies only
// the zoom, the document size, the selection and redrawing.

#include "modules/workflow/model/wfobject.h"

#include <optional>

class WorkflowObjectTransition;

class WorkflowObjectNode : public WorkflowObject
{
public:
    // Segments shorter than this are kinks that a drag's tidying removes.
    static constexpr int kMinKink = 20;

    explicit WorkflowObjectNode(WorkflowGraph *graph);
    ~WorkflowObjectNode() override;

    int meGetType() const override { return WfType_Node; }
    void mvUnlink() override;
    void mvLinkIndexed(const WfLinkIndex &index) override;
    bool mbBeginDrag(QPoint &start, QPoint point, int hitCode, WorkflowView *view) override;
    void mvDragTo(QPoint start, QPoint point, int hitCode, WorkflowView *view) override;
    void mvEndDrag(WorkflowView *view) override;
    void mvMoveTo(int x, int y) override;
    int miHitTest(QPoint point, double zoom) override;
    int miHitCode(QPoint point) override;
    hs::Rect mpoGetDrawRect(bool flag = false) const override;
    void mvSerialize(WfArchive &ar) override;
    void mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *vault) const override;
    bool mbReadRecord(const SpWfObject &record) override;

    // Fills a node as a record would (used for new nodes of a route).
    void mvSetInfo(int id, int transitionId, int number, int x, int y);

    int miGetX() const { return m_x; }
    int miGetY() const { return m_y; }
    QPoint moGetPoint() const { return QPoint(m_x, m_y); }
    int miGetNumber() const { return m_number; }
    void mvSetNumber(int number) { m_number = number; }
    int miGetTransitionId() const { return m_transitionId; }
    void mvSetTransitionId(int id) { m_transitionId = id; }
    WorkflowObjectTransition *mpoGetTransition() const { return m_transition; }
    void mvSetTransition(WorkflowObjectTransition *t) { m_transition = t; }
    WorkflowObjectNode *mpoGetNext() const { return m_next; }
    WorkflowObjectNode *mpoGetPrevious() const { return m_previous; }
    void mvSetNext(WorkflowObjectNode *n);
    void mvSetPrevious(WorkflowObjectNode *n);

    // Whether the segment to the next node is horizontal (cached).
    bool mbIsHorizontal();
    void mvResetOrientation() { m_horizontal.reset(); }
    bool mbIsMiddle() const;
    // difference = middle number - number; true for -1, 0 and 1.
    bool mbIsNextToMiddle(int &difference) const;

    // Sets a coordinate; the neighbours follow so that the segments stay
    // orthogonal and the ends stay on their boxes. With a view and
    // recordUndo the changes become undo steps.
    void mvSetX(int x, WorkflowView *view, bool recordUndo);
    void mvSetY(int y, WorkflowView *view, bool recordUndo);
    void mvUpdateSegment(WorkflowView *view, bool recordUndo);
    void mvCentreTransitionBox(WorkflowView *view, bool recordUndo);
    // After a drag: short kinks are collapsed and straight nodes removed.
    void mvTidyAfterDrag(WorkflowView *view);
    // Removes every node (not the middle one) that lies on one line with
    // both neighbours; true when any went.
    bool mbRemoveStraightNodes(WorkflowView *view);
    void mvKeepEndOnBox(WorkflowObjectStateBase *box, WorkflowView *view, bool recordUndo);
    void mvRouteEndToBox(const hs::Rect &box, WorkflowView *view, bool recordUndo, const hs::Rect *avoid);
    void mvShortenEndAtBox(const hs::Rect &box, WorkflowView *view, bool recordUndo);

private:
    void mvSetCoord(bool isX, int value, WorkflowView *view, bool recordUndo);
    int &coord(bool isX) { return isX ? m_x : m_y; }

    WorkflowObjectNode *m_next = nullptr; // not counted: the transition owns its nodes
    WorkflowObjectNode *m_previous = nullptr; // not counted
    WorkflowObjectTransition *m_transition = nullptr; // not counted
    int m_transitionId = 0;
    int m_number = 0;
    int m_x = 0;
    int m_y = 0;
    std::optional<bool> m_horizontal;
    mutable hs::Rect m_drawArea;
};
