#pragma once
// The drawings of the workflow canvas: the canvas view (zoom factor and the
// list of boxes), the box that states and workflow links share, the
// workflow-link drawing and the two-size icon. Drawing goes through a
// QPainter (on an image, a widget or a printer); the geometry answers are
// pure functions of the unzoomed box and the zoom factor.

#include "platform/refobj.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <list>

class QPainter;
class WorkflowObject;

namespace Wfg {

class WfBox;

// The canvas: zoom factor and the boxes drawn, in drawing order.
class WfView : public RefObj
{
public:
    // The boxes still listed forget this canvas (they hold no reference on
    // it: the canvas owns its boxes, so a reference back would keep both).
    ~WfView() override;
    double mdGetZoom() const { return m_zoom; }
    void mvSetZoom(double zoom) { m_zoom = zoom; }
    void mvAppendBox(WfBox *box);
    void mvRemoveBox(WfBox *box);
    void mvMoveBoxToEnd(WfBox *box);
    const std::list<RefPtr<WfBox>> &moGetBoxes() const { return m_boxes; }
    // Draws every box in order.
    void mvDraw(QPainter &painter) const;

private:
    double m_zoom = 1.0;
    std::list<RefPtr<WfBox>> m_boxes;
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
