#pragma once
// The drawings of states and transitions on the workflow canvas. A state is
// a box with its icon, its name and up to three overlay icons; a transition
// is the line through its arrow nodes with an arrow head and a label with
// its name, a kind icon and overlay icons. Both paint through a QPainter (an
// image, a widget or a printer) and answer hit tests; the geometry is kept in
// pure functions that tests check without painting.

#include "modules/workflow/model/wfdraw.h"
#include "shared/ui/rect.h"

#include <QPoint>
#include <QRectF>
#include <QString>

#include <vector>

class QFont;

namespace Wfg {

// The font of names at a zoom: the metric-compatible sans-serif font in
// points (96 DPI) of the base size for the small-icon width.
QFont goNameFont(double zoom);
// The small-icon width the text sizes follow (tests set it; default 16).
int giSmallIconMetric();

// Where a state's parts go inside its zoomed box.
struct StateLayout
{
    QRectF icon;
    QRectF name;
    std::vector<QRectF> overlays; // right to left: the last appended first
};
StateLayout goLayoutState(const QRectF &zoomed, double zoom, int overlayCount);

class WfState : public WfBox
{
public:
    // Overlay flag bits: 1 initial state, 2 ignores permissions of previous
    // states, 4 has notifications.
    WfState(WfView *canvas, WorkflowObject *owner, int x, int y, int width, int height, const QString &name,
            const QString &iconName, int overlayFlags, bool hidden);

    // Side bands 3, icon area and top and bottom bands 1, the name 5.
    int miRelativeZone(QPointF point) const override;
    void mvDrawContent(QPainter &painter, const QRectF &zoomed, double zoom) const override;
    void mvSync() override;

    // Rebuilds the overlay icons when the flags changed.
    void mvSetOverlayFlags(int flags);
    int miGetOverlayFlags() const { return m_overlayFlags; }
    int miOverlayCount() const { return int(m_overlays.size()); }
    // The overlays' resource names in the order they were appended.
    const std::vector<QString> &moOverlayNames() const { return m_overlayNames; }
    void mvSetName(const QString &name) { m_name = name; }
    const QString &moGetName() const { return m_name; }
    void mvSetIcon(const QString &iconName);

    // The lines a name shows in a width: whole lines that fit the height,
    // the last one ending in an ellipsis when text remains.
    static QStringList goWrapName(const QString &name, const QFont &font, double width, double height);

private:
    QString m_name;
    QString m_iconName;
    RefPtr<WfMultiIcon> m_icon;
    std::vector<RefPtr<WfMultiIcon>> m_overlays;
    std::vector<QString> m_overlayNames;
    int m_overlayFlags = 0;
};

// Transition flag bits.
enum TransitionFlag : unsigned {
    TrAutomatic = 0x01,
    TrNotifications = 0x02,
    TrAuthentication = 0x04,
    TrActions = 0x08,
    TrConditions = 0x10,
    TrParallel = 0x20,
};

class WfTransition : public WfObject
{
public:
    // Draw options: a white label background of its own (printing), no
    // line, no label.
    enum Option { OptPrint = 1, OptNoLine = 2, OptNoLabel = 4 };

    WfTransition(WfView *canvas, WorkflowObject *owner, const QString &name, QPoint labelCentre, unsigned flags);

    void mvSetFlags(unsigned flags);
    unsigned muGetFlags() const { return m_flags; }
    QRgb muLineColour() const { return m_lineColour; }
    // The pen width of the line at the canvas zoom.
    double mdLineWidth() const;
    void mvSetName(const QString &name) { m_name = name; }
    void mvSetLabelCentre(QPoint centre) { m_labelCentre = centre; }
    // The centre of the label as last laid out (document units).
    QPoint moGetLabelCentre() const { return m_labelCentre; }
    void mvSetPoints(std::vector<QPoint> points) { m_points = std::move(points); }
    const std::vector<QPoint> &moGetPoints() const { return m_points; }
    QSize moFlagIconSize() const { return m_flagIconSize; }
    int miOverlayCount() const { return int(m_overlays.size()); }

    // Lays out the label and the segments at the canvas zoom and writes the
    // label box (background plus 10 units on each side) into the owner.
    void mvLayout();
    void mvSync() override;

    void mvDraw(QPainter &painter) const override;
    // One pass: highlight 0 normal, 1 hot, 2 selected; Option bits.
    void mvDrawPass(QPainter &painter, int highlight, int options) const;
    void mvDrawInState(QPainter &painter, int state) override;
    void mvDrawSelectionFrame(QPainter &painter) const override;
    void mvDrawHighlight(QPainter &painter) override;
    // 5 the name, 1 the label, 2 a corner point, 4 a horizontal and 3 a
    // vertical segment, 0 nothing (a zoomed point).
    int miZoneAt(QPointF zoomedPoint) const override;
    int miHitTest(QPoint zoomedPoint);
    bool mbIntersects(const QRectF &zoomed) const override;
    bool mbLabelTouches(const QRectF &zoomed) const;

    // The laid-out rectangles, in zoomed pixels.
    const QRectF &moBackground() const { return m_background; }
    const QRectF &moTextRect() const { return m_textRect; }
    const QRectF &moLabelRect() const { return m_labelRect; }
    const std::vector<QRect> &moSegments() const { return m_segments; }

private:
    QString m_name;
    std::vector<QPoint> m_points;
    QRgb m_lineColour = 0xFF231F20;
    unsigned m_flags = 0;
    QPoint m_labelCentre;
    RefPtr<WfMultiIcon> m_flagIcon;
    QSize m_flagIconSize;
    std::vector<RefPtr<WfMultiIcon>> m_overlays;
    std::vector<QRect> m_segments;
    QRectF m_background;
    QRectF m_backgroundBeforeOverlays;
    QRectF m_textRect;
    QRectF m_labelRect;
    // The box the last layout wrote into the owner.
    hs::Rect m_writtenBox;
    bool m_wroteBox = false;
    double m_fontHeight = 0;
    mutable bool m_drawn = false;
};

} // namespace Wfg
