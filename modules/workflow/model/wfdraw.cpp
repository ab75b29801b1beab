/*
 * Paints workflow boxes and their icons with QPainter and answers hit tests on them. WfView holds
 * the boxes in paint order and gives each a pointer back to itself while it is in the list. WfBox
 * keeps its rectangle unzoomed and multiplies by mdZoom when drawing; it paints the frame and then
 * calls mvDrawContent, where WfWorkflowLink adds its icons and two lines of text. WfMultiIcon
 * carries a small and a large image and picks one by the target width.
 */
#include "modules/workflow/model/wfdraw.h"

#include "modules/workflow/model/wfshapes.h"

#include "shared/ui/wficonid.h"
#include "shared/ui/wficonloader.h"

#include "controls/dpihelper.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace Wfg {

namespace {
// Shared by all links; it decides only the font size, not the size at which icons are drawn.
int g_smallIconMetric = 16;

int scaleX(int n) { return CDPIHelper::get()->scaleX(n); }
int scaleY(int n) { return CDPIHelper::get()->scaleY(n); }
} // namespace

// ---------------------------------------------------------------- WfView

WfView::WfView() = default;

WfView::~WfView() { mvClear(); }

// The back pointers are cut before the lists are emptied, because a box or transition that is
// referenced elsewhere outlives the view and must not reach it any more.
void WfView::mvClear()
{
    for (const RefPtr<WfBox> &box : m_boxes)
        box->m_canvas = nullptr;
    for (const RefPtr<WfTransition> &t : m_transitions)
        t->mvDetach();
    m_boxes.clear();
    m_transitions.clear();
    m_hot.reset();
    m_selection.clear();
}

void WfView::mvAppendBox(WfBox *box)
{
    box->m_canvas = this;
    m_boxes.emplace_back(box);
}

void WfView::mvRemoveBox(WfBox *box)
{
    m_boxes.remove_if([&](const RefPtr<WfBox> &b) { return b.get() == box; });
    if (m_hot.get() == box)
        m_hot.reset();
    box->m_canvas = nullptr;
}

// The end of the list is painted last and so lies on top. A box that is not in this view is
// ignored rather than added; the local reference keeps the box alive while the list has none.
void WfView::mvMoveBoxToEnd(WfBox *box)
{
    if (std::none_of(m_boxes.begin(), m_boxes.end(), [&](const RefPtr<WfBox> &b) { return b.get() == box; }))
        return;
    RefPtr<WfBox> keep(box);
    m_boxes.remove_if([&](const RefPtr<WfBox> &b) { return b.get() == box; });
    m_boxes.push_back(keep);
}

void WfView::mvDraw(QPainter &painter) const
{
    for (const RefPtr<WfBox> &b : m_boxes) {
        if (!b->m_hidden)
            b->mvDraw(painter);
    }
}

// ---------------------------------------------------------------- WfBox

WfBox::WfBox(WfView *canvas, WorkflowObject *owner, float x, float y, float width, float height)
    : WfObject(canvas, owner)
    , m_x(x)
    , m_y(y)
    , m_width(width)
    , m_height(height)
{}

void WfBox::mvSetRect(float x, float y, float width, float height)
{
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
}

QRect WfBox::moGetZoomedRect() const
{
    // Both edges are truncated and the size is their difference, so boxes that share an edge meet
    // on the same pixel. With x 11, width 15 and zoom 1.5 the edges are 16 and 39, giving 23,
    // where truncating the width alone would give 22.
    const double z = mdZoom();
    const int l = int(m_x * z), t = int(m_y * z), r = int((m_x + m_width) * z), b = int((m_y + m_height) * z);
    return QRect(l, t, r - l, b - t);
}

void WfBox::mvDraw(QPainter &painter) const
{
    const double z = mdZoom();
    const QRectF zoomed(m_x * z, m_y * z, m_width * z, m_height * z);
    QPen pen(QColor::fromRgba(0xFF000000), 1.5 * z);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QRgb fill = 0xFFEAE8E7;
    // State 1 takes the light fill and suppresses the shadow. State 2 does so only for a box
    // without one; a shadowed box in state 2 looks as it does in state 0.
    if (m_displayState == 1 || (m_displayState == 2 && !m_shadow)) {
        fill = 0xFFECF6FB;
    } else if (m_shadow) {
        const QRectF shadow = zoomed.translated(6 * z, 6 * z);
        painter.fillRect(shadow, QColor::fromRgba(0xFF939598));
        painter.setPen(pen);
        painter.drawRect(shadow);
        fill = 0xFFDAE8C9;
    }
    QPainterPath path;
    path.addRect(zoomed);
    painter.fillPath(path, QColor::fromRgba(fill));
    painter.setPen(pen);
    painter.drawPath(path);
    mvDrawContent(painter, zoomed, z);
    painter.restore();
}

void WfBox::mvDrawContent(QPainter &, const QRectF &, double) const {}

// mvDraw reads the state from the member, so it is set for this one call and put back to 0, the
// normal look.
void WfBox::mvDrawInState(QPainter &painter, int state)
{
    m_displayState = state;
    mvDraw(painter);
    m_displayState = 0;
}

void WfBox::mvDrawSelectionFrame(QPainter &painter) const
{
    const double z = mdZoom();
    const QRectF zoomed(m_x * z, m_y * z, m_width * z, m_height * z);
    painter.save();
    QPen pen(QColor::fromRgba(0xFF000000), 1.5 * z);
    if (m_shadow) {
        // Only the strips that stick out to the right and below are painted, so the box drawn
        // earlier is not covered.
        const QRectF right(zoomed.right(), zoomed.top() + 6 * z, 6 * z, zoomed.height());
        const QRectF below(zoomed.left() + 6 * z, zoomed.bottom(), zoomed.width(), 6 * z);
        for (const QRectF &r : {right, below}) {
            painter.fillRect(r, QColor::fromRgba(0xFF939598));
            painter.setPen(pen);
            painter.drawRect(r);
        }
    }
    // The margin follows the screen scale but not the zoom. The pen is as wide as the margin and
    // centred on the frame, so with a margin of 4 the line runs from 2 to 6 outside the box.
    const double d = scaleX(4);
    const QRectF frame = zoomed.adjusted(-d, -d, d, d);
    painter.fillRect(frame, QColor::fromRgba(0x50ECF6FB));
    painter.setPen(QPen(QColor::fromRgba(0xFF1176BC), d));
    painter.drawRect(frame);
    painter.restore();
}

int WfBox::miZoneAt(QPointF viewPoint) const
{
    // The box is stored unzoomed, so the point is divided by the zoom. Zone 0 means outside; other
    // numbers come from miRelativeZone.
    const double z = mdZoom();
    const QPointF p(viewPoint.x() / z, viewPoint.y() / z);
    // Left and top edges inside, right and bottom outside.
    if (p.x() < m_x || p.y() < m_y || p.x() >= m_x + m_width || p.y() >= m_y + m_height)
        return 0;
    return miRelativeZone(QPointF(p.x() - m_x, p.y() - m_y));
}

bool WfBox::mbIntersects(const QRectF &r) const
{
    const double z = mdZoom();
    const QRectF me(m_x * z, m_y * z, m_width * z, m_height * z);
    // Touching edges count.
    return !(r.right() < me.left() || r.left() > me.right() || r.bottom() < me.top() || r.top() > me.bottom());
}

// ---------------------------------------------------------------- WfMultiIcon

RefPtr<WfMultiIcon> WfMultiIcon::fromResource(const QString &pngName)
{
    RefPtr<WfMultiIcon> icon(new WfMultiIcon);
    // The use types 3 and 4 are those that miSmallSize and miLargeSize ask about, and mvDraw
    // relies on this match when it chooses an image.
    icon->m_small = ghLoadWfPngIconAsPerDPI(pngName, 3).image();
    icon->m_large = ghLoadWfPngIconAsPerDPI(pngName, 4).image();
    return icon;
}

RefPtr<WfMultiIcon> WfMultiIcon::fromStatusIcon(const QString &statusIconName)
{
    static const StatusIconNames names = buildStatusIconNames();
    const auto it = names.find(statusIconName.toLower());
    return fromResource(it == names.end() ? QString() : it->second);
}

RefPtr<WfMultiIcon> WfMultiIcon::fromIconId(int id, int width, int height)
{
    RefPtr<WfMultiIcon> icon(new WfMultiIcon);
    // Only a 16 by 16 request loads a separate large image at twice the size; any other size uses
    // one image for both.
    if (width == 16 && height == 16) {
        icon->m_small = ghLoadWfIcon(WfIconID(id), 1, 0x8000, 16, 16).image();
        icon->m_large = ghLoadWfIcon(WfIconID(id), 1, 0x8000, 32, 32).image();
    } else {
        icon->m_small = ghLoadWfIcon(WfIconID(id), 1, 0x8000, unsigned(width), height).image();
        icon->m_large = icon->m_small;
    }
    return icon;
}

int giSmallIconMetric() { return g_smallIconMetric; }

int WfMultiIcon::miSmallSize() const { return CDPIHelper::get()->getDesiredBitmapImageSz(e_zefImageUseType(3)); }

int WfMultiIcon::miLargeSize() const { return CDPIHelper::get()->getDesiredBitmapImageSz(e_zefImageUseType(4)); }

void WfMultiIcon::mvDraw(QPainter &painter, const QRectF &target) const
{
    // With a small size of 16, a target 16 wide takes the small image and one 17 wide the large. A
    // missing small image also leads to the large one.
    const QImage &img = target.width() <= miSmallSize() && !m_small.isNull() ? m_small : m_large;
    if (img.isNull())
        return;
    painter.drawImage(target, img.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// ---------------------------------------------------------------- WfWorkflowLink

WfWorkflowLink::WfWorkflowLink(WfView *canvas, WorkflowObject *owner, float x, float y, float width, float height,
                               const QString &workflowName, const QString &stateName, const QString &stateIcon)
    : WfBox(canvas, owner, x, y, width, height)
    , m_workflowName(workflowName)
    , m_stateName(stateName)
    , m_linkIcon(WfMultiIcon::fromResource(QStringLiteral("PNG_WORKFLOW_LINK")))
    , m_smallIcon(WfMultiIcon::fromStatusIcon(QStringLiteral("IDI_STATUS_ICON19")))
    , m_stateIcon(WfMultiIcon::fromStatusIcon(stateIcon))
{}

// The side margins are tested first, so corners belong to zone 3. In a box of 200 by 60, (10, 5)
// gives 3, (30, 30) and (100, 5) give 1, and (100, 30) gives 5.
int WfWorkflowLink::miRelativeZone(QPointF p) const
{
    if (p.x() < 15 || p.x() > m_width - 15)
        return 3;
    if (p.x() < 40)
        return 1;
    if (p.y() < 15 || p.y() > m_height - 15)
        return 1;
    return 5;
}

// The thresholds must be tested from large to small. Width 32 at zoom 2 gives 15 points, width 16
// at zoom 1 gives 11.
double WfWorkflowLink::mdFontPoints(int smallIconWidth, double zoom)
{
    if (smallIconWidth >= 40)
        return 5.5 * zoom;
    if (smallIconWidth >= 32)
        return 7.5 * zoom;
    if (smallIconWidth >= 24)
        return 9 * zoom;
    return 11 * zoom;
}

void WfWorkflowLink::mvSetSmallIconMetric(int width) { g_smallIconMetric = width; }

void WfWorkflowLink::mvDrawContent(QPainter &painter, const QRectF &r, double z) const
{
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    const double S = m_linkIcon->miSmallSize(), L = m_linkIcon->miLargeSize();
    const double I = L * z;
    const double s1x = scaleX(1), s2x = scaleX(2), s2y = scaleY(2), s8x = scaleX(8);
    m_linkIcon->mvDraw(painter, QRectF(x + s8x * z, y + h / s2y - I / s2y, I, I));

    QFont font(QStringLiteral("Arial"));
    // Kept at 1 or more because Qt accepts only point sizes above zero, and a small zoom could
    // come close to it.
    font.setPointSizeF(std::max(1.0, mdFontPoints(g_smallIconMetric, z)));
    painter.setFont(font);
    const double F = QFontMetricsF(font).height();
    // Offset of the small icons: the space above the large icon plus its width. With unscaled
    // pixels, h 60, I 32, A 16 and zoom 1, o is 14 + 32 = 46 and the text starts at 46 + 16 + 3 =
    // 65.
    const double o = (h - I) / s2x * s1x + I;
    const double A = S * z;
    const double g = 3 * z;
    const double X = x + o + A + g;
    const double textWidth = std::max(0.0, w - o - z - A - g);
    const double m = y + h / 2;
    painter.setPen(QColor::fromRgba(0xFF000000));
    const QFontMetricsF fm(font);
    painter.drawText(QRectF(X, m - F, textWidth, F), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fm.elidedText(m_workflowName, Qt::ElideRight, textWidth));
    painter.drawText(QRectF(X, m, textWidth, F), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fm.elidedText(m_stateName, Qt::ElideRight, textWidth));
    // Half the taller of icon and text line. With A 16 and F 18 the icon centres lie 9 above and
    // below the middle, level with the text; with A 20 they lie 10 away, so the icons touch but do
    // not overlap.
    const double H = std::max(A, F) / 2;
    m_smallIcon->mvDraw(painter, QRectF(x + o, m - H - A / 2, A, A));
    m_stateIcon->mvDraw(painter, QRectF(x + o, m + H - A / 2, A, A));
}

} // namespace Wfg
