#pragma once
// The drawings of the workflow canvas: the canvas view (zoom factor and the
// list of boxes), the box that states and workflow links share, the
// workflow-link drawing and the two-size icon. Drawing goes through a
// QPainter (on an image, a widget or a printer); the geometry answers are
// pure functions of the unzoomed box and the zoom factor.

#include "platform/refobj.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

#include <list>
#include <vector>

class QPainter;
class WorkflowObject;

namespace Wfg {

class WfBox;

class WfObject;
class WfTransition;

// The canvas: zoom factor, page, the boxes and transitions drawn (in drawing
// order), the drawing under the pointer and the drawings of the selection.
class WfView : public RefObj
{
public:
    // The drawings still listed forget this canvas (they hold no reference
    // on it: the canvas owns its drawings, so a reference back would keep
    // both).
    WfView();
    ~WfView() override;
    double mdGetZoom() const { return m_zoom; }
    void mvSetZoom(double zoom) { m_zoom = zoom; }
    void mvAppendBox(WfBox *box);
    void mvRemoveBox(WfBox *box);
    void mvMoveBoxToEnd(WfBox *box);
    const std::list<RefPtr<WfBox>> &moGetBoxes() const { return m_boxes; }
    void mvAppendTransition(WfTransition *transition);
    void mvRemoveTransition(WfTransition *transition);
    const std::list<RefPtr<WfTransition>> &moGetTransitions() const { return m_transitions; }
    // Empties both lists, the hot drawing and the drawing selection.
    void mvClear();

    // The page in document units (-1: not set) and the rectangle a paint
    // covers, in zoomed pixels.
    void mvSetPageLimits(QSize limits) { m_pageLimits = limits; }
    QSize moGetPageLimits() const { return m_pageLimits; }
    void mvSetDrawRect(const QRect &rect) { m_drawRect = rect; }

    // Brings every drawing up to its object (rectangles, names, icons, flags,
    // the transitions' points) and lays out the transitions' labels, which
    // writes each label box back into its transition. Runs before painting,
    // hit tests and label placement, so that none of them sees a stale label.
    void mvLayout();
    // Draws in the editor's order: page (not when printing), transition
    // lines, labels, boxes, the selection and the hot drawing.
    void mvDrawAll(QPainter &painter, bool printing);
    // Draws every shown box in order (no page, no transitions).
    void mvDraw(QPainter &painter) const;
    // The page: white up to the page limits, blue-grey beyond with a shadow.
    void mvDrawPage(QPainter &painter) const;

    // The drawing at a zoomed document point: the hot drawing first, then
    // the boxes from the top, then the transitions. It becomes the hot
    // drawing; 0 and no hot drawing when nothing answers.
    int miHitTest(QPoint zoomedPoint, RefPtr<WfObject> &out);
    // Boxes then transitions that touch a zoomed rectangle.
    void mvCollectIntersecting(const QRect &zoomed, std::vector<RefPtr<WfObject>> &out) const;
    // Boxes touching the rectangle (front first) then transitions whose label
    // touches it: what a label may not cover.
    void mvCollectLabelObstacles(const QRect &zoomed, std::vector<RefPtr<WfObject>> &out) const;
    WfObject *mpoGetHot() const { return m_hot.get(); }
    void mvSetHot(WfObject *hot);
    void mvSetSelection(const std::vector<RefPtr<WfObject>> &selection);
    const std::vector<RefPtr<WfObject>> &moGetSelection() const { return m_selection; }

private:
    double m_zoom = 1.0;
    QSize m_pageLimits {-1, -1};
    QRect m_drawRect {0, 0, 300, 300};
    std::list<RefPtr<WfBox>> m_boxes;
    std::list<RefPtr<WfTransition>> m_transitions;
    RefPtr<WfObject> m_hot;
    std::vector<RefPtr<WfObject>> m_selection;
};

class WfObject : public RefObj
{
public:
    WfObject(WfView *canvas, WorkflowObject *owner) : m_canvas(canvas), m_owner(owner) {}
    WorkflowObject *mpoGetOwner() const { return m_owner; }
    double mdZoom() const { return m_canvas ? m_canvas->mdGetZoom() : 1.0; }
    virtual void mvDraw(QPainter &painter) const = 0;
    virtual void mvDrawSelectionFrame(QPainter &painter) const = 0;
    // The zone at a point in view pixels (0: outside).
    virtual int miZoneAt(QPointF viewPoint) const = 0;
    virtual bool mbIntersects(const QRectF &viewRect) const = 0;
    // Takes the object's current state (rectangle, name, flags); the
    // canvas calls it in its layout step.
    virtual void mvSync() {}
    // Whether the canvas paints the drawing (archived states are hidden).
    virtual bool mbIsShown() const { return true; }
    // Paints the drawing in a state: 0 normal, 1 hot, 2 selected.
    virtual void mvDrawInState(QPainter &painter, int state) { (void)state, mvDraw(painter); }
    // The selection marks over a selected or hot drawing.
    virtual void mvDrawHighlight(QPainter &painter) { mvDrawSelectionFrame(painter); }
    void mvDetach() { m_canvas = nullptr; }

protected:
    friend class WfView;
    WfView *m_canvas; // not owned: set while the box is listed in it
    WorkflowObject *m_owner; // the object drawn; it owns this drawing
};

class WfBox : public WfObject
{
public:
    WfBox(WfView *canvas, WorkflowObject *owner, float x, float y, float width, float height);

    void mvDraw(QPainter &painter) const override;
    void mvDrawSelectionFrame(QPainter &painter) const override;
    int miZoneAt(QPointF viewPoint) const override;
    bool mbIntersects(const QRectF &viewRect) const override;
    bool mbIsShown() const override { return !m_hidden; }
    void mvDrawInState(QPainter &painter, int state) override;
    // The zoomed rectangle, each edge truncated.
    QRect moGetZoomedRect() const;
    // The zone of a point relative to the box, in unzoomed units.
    virtual int miRelativeZone(QPointF point) const
    {
        (void)point;
        return 5;
    }
    virtual void mvDrawContent(QPainter &painter, const QRectF &zoomed, double zoom) const;

    void mvSetRect(float x, float y, float width, float height);
    QRectF moGetRect() const { return QRectF(m_x, m_y, m_width, m_height); }
    // 1: hot; 2: selected (the fill turns light blue without the shadow).
    int m_displayState = 0;
    int m_shadow = 1;
    bool m_hidden = false;

protected:
    float m_x, m_y, m_width, m_height;
};

// One picture at the two desired sizes of the DPI helper (small and large).
class WfMultiIcon : public RefObj
{
public:
    // A PNG resource of the icon library by name, or (status) an old status
    // icon name looked up in the status icon name map.
    static RefPtr<WfMultiIcon> fromResource(const QString &pngName);
    static RefPtr<WfMultiIcon> fromStatusIcon(const QString &statusIconName);
    // A workflow icon by id: 16 x 16 gives a small and a 32 x 32 large
    // picture, any other size one picture for both.
    static RefPtr<WfMultiIcon> fromIconId(int id, int width, int height);
    // The small picture when the side fits the small size, else the large.
    void mvDraw(QPainter &painter, const QRectF &target) const;
    int miSmallSize() const;
    int miLargeSize() const;
    bool mbIsNull() const { return m_small.isNull() && m_large.isNull(); }

private:
    QImage m_small;
    QImage m_large;
};

class WfWorkflowLink : public WfBox
{
public:
    WfWorkflowLink(WfView *canvas, WorkflowObject *owner, float x, float y, float width, float height,
                   const QString &workflowName, const QString &stateName, const QString &stateIcon);
    int miRelativeZone(QPointF point) const override;
    void mvDrawContent(QPainter &painter, const QRectF &zoomed, double zoom) const override;
    void mvSetWorkflowName(const QString &name) { m_workflowName = name; }
    void mvSetStateName(const QString &name) { m_stateName = name; }
    // The point size of the texts at a zoom for the system's small-icon
    // width (the metric decides the base size).
    static double mdFontPoints(int smallIconWidth, double zoom);
    // Tests: the small-icon width of the system metrics (default 16).
    static void mvSetSmallIconMetric(int width);

private:
    QString m_workflowName;
    QString m_stateName;
    RefPtr<WfMultiIcon> m_linkIcon;
    RefPtr<WfMultiIcon> m_smallIcon;
    RefPtr<WfMultiIcon> m_stateIcon;
};

} // namespace Wfg
