/*
 * Lays out, paints and hit-tests the workflow diagram, with states as boxes and transitions as
 * polylines with a label. WfView::mvLayout copies the model's values into the drawings through
 * mvSync and then computes the transitions' zoomed rectangles, which painting, hit tests and area
 * searches read; it therefore has to run after a change to model or zoom. Points and label centres
 * are kept in document units and multiplied by the zoom on use. WfView::miHitTest also sets the
 * hot object, which mvDrawAll paints last, above the selection.
 */
#include "modules/workflow/model/wfshapes.h"

#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"

#include "shared/ui/wficonid.h"
#include "shared/ui/wficonloader.h"

#include "controls/dpihelper.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace Wfg {

namespace {

int desiredSmallSize() { return CDPIHelper::get()->getDesiredBitmapImageSz(e_zefImageUseType(3)); }

// Whether a drawing's zoomed area can show inside the painter's clip.
bool visibleIn(const QPainter &painter, const QRectF &area)
{
    // Without a clip there is nothing to test against, so the drawing counts as visible.
    if (!painter.hasClipping())
        return true;
    // The margin keeps drawings that end less than 12 units outside the clip, since frames,
    // handles and arrowheads reach beyond the measured area.
    return painter.clipBoundingRect().intersects(area.adjusted(-12, -12, 12, 12));
}

} // namespace

QFont goNameFont(double zoom)
{
    QFont font;
    // Arial where it exists, else its metric-compatible twin.
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setStyleHint(QFont::SansSerif);
    // Qt rejects point sizes of zero or less, so a tiny zoom is held at 0.5. Layout and painting
    // both take their font from here, which keeps measured and painted text the same size.
    font.setPointSizeF(std::max(0.5, WfWorkflowLink::mdFontPoints(giSmallIconMetric(), zoom)));
    return font;
}

// ---------------------------------------------------------------- WfState

StateLayout goLayoutState(const QRectF &r, double z, int n)
{
    StateLayout out;
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    const double s = 32 * z;
    const double m = (h - s) / 2;
    out.icon = QRectF(int(x + m), int(y + h / 2 - s / 2), s, s);
    const double o = 16 * z, c = 5 * z, g = 3 * z;
    const double overlayTop = y + h - o - c;
    out.name = QRectF(x + 2 * m + s, y + g, w - (2 * m + s) - (n * (g + o) + c), h - 2 * g);
    // Slot 0 is the rightmost; further slots follow to the left.
    for (int i = 0; i < n; ++i)
        out.overlays.emplace_back(x + w - o - c - i * (g + o), overlayTop, o, o);
    return out;
}

WfState::WfState(WfView *canvas, WorkflowObject *owner, int x, int y, int width, int height, const QString &name,
                 const QString &iconName, int overlayFlags, bool hidden)
    : WfBox(canvas, owner, float(x), float(y), float(width), float(height))
    , m_name(name)
{
    m_hidden = hidden;
    mvSetIcon(iconName);
    mvSetOverlayFlags(overlayFlags);
}

void WfState::mvSetIcon(const QString &iconName)
{
    // The test for m_icon matters on the first call: an empty name would equal the still empty
    // m_iconName, and the default icon would not be loaded.
    if (m_icon && iconName == m_iconName)
        return;
    m_iconName = iconName;
    m_icon = WfMultiIcon::fromStatusIcon(iconName.isEmpty() ? QStringLiteral("IDI_DEFAULT_STATUS_ICON") : iconName);
}

void WfState::mvSetOverlayFlags(int flags)
{
    // mvSync calls this at each layout, so unchanged flags return without reloading icons. The low
    // three bits each stand for one icon, so flags of 5 must have produced two.
    if (flags == m_overlayFlags && m_overlays.size() == size_t(std::popcount(unsigned(flags) & 7u)))
        return;
    m_overlayFlags = flags;
    m_overlays.clear();
    m_overlayNames.clear();
    // The order of these blocks fixes the order on screen, because mvDrawContent puts the last
    // appended icon at the right.
    if (flags & 1) {
        m_overlays.push_back(WfMultiIcon::fromResource(QStringLiteral("PNG_NEW_FILE")));
        m_overlayNames.push_back(QStringLiteral("PNG_NEW_FILE"));
    }
    if (flags & 2) {
        m_overlays.push_back(WfMultiIcon::fromResource(QStringLiteral("PNG_IGNORE_PREV_STATE_PARAM")));
        m_overlayNames.push_back(QStringLiteral("PNG_IGNORE_PREV_STATE_PARAM"));
    }
    if (flags & 4) {
        m_overlays.push_back(WfMultiIcon::fromStatusIcon(QStringLiteral("IDI_STATUS_ICON20")));
        m_overlayNames.push_back(QStringLiteral("IDI_STATUS_ICON20"));
    }
}

// Maps a point, relative to the box's corner, to a zone code. The side strips are tested first and
// so win in the corners: in a 200 x 50 box (5,5) gives 3, (20,25) and (100,5) give 1, and (100,25)
// gives 5.
int WfState::miRelativeZone(QPointF p) const
{
    if (p.x() < 10 || p.x() > m_width - 10)
        return 3;
    if (p.x() < 40)
        return 1;
    if (p.y() < 10 || p.y() > m_height - 10)
        return 1;
    return 5;
}

// Breaks a name into the lines that fit the given area, or none if not even one line fits. The
// whole name is laid out first, so that the loop below knows whether text remains after the last
// line that fits.
QStringList WfState::goWrapName(const QString &name, const QFont &font, double width, double height)
{
    QStringList lines;
    if (name.isEmpty() || width <= 0)
        return lines;
    const QFontMetricsF fm(font);
    // Only whole lines count: a height of 42 with a spacing of 14 gives 3. The small addend keeps
    // a quotient such as 2.9999999 from losing a line to rounding.
    const int fit = std::max(0, int(std::floor(height / fm.lineSpacing() + 1e-6)));
    if (fit == 0)
        return lines;
    QTextLayout layout(name, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<std::pair<int, int>> spans;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the span is read, since it decides where the line ends.
        line.setLineWidth(width);
        spans.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();
    for (size_t i = 0; i < spans.size() && int(i) < fit; ++i) {
        if (int(i) == fit - 1 && i + 1 < spans.size()) {
            // Text remains: the last line that fits ends in an ellipsis.
            const QString rest = name.mid(spans[i].first).simplified() + QStringLiteral(" \u2026");
            lines << fm.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << name.mid(spans[i].first, spans[i].second).trimmed();
    }
    return lines;
}

void WfState::mvDrawContent(QPainter &painter, const QRectF &zoomed, double z) const
{
    const StateLayout layout = goLayoutState(zoomed, z, int(m_overlays.size()));
    if (m_icon)
        m_icon->mvDraw(painter, layout.icon);
    const QFont font = goNameFont(z);
    const QStringList lines = goWrapName(m_name, font, layout.name.width(), layout.name.height());
    if (!lines.isEmpty()) {
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(0xFF000000));
        const double step = QFontMetricsF(font).lineSpacing();
        // Centres the block of lines vertically: two lines of 14 in a height of 42 start 7 below
        // the top.
        double top = layout.name.top() + (layout.name.height() - step * lines.size()) / 2;
        for (const QString &line : lines) {
            painter.drawText(QRectF(layout.name.left(), top, layout.name.width() + 1, step),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
            top += step;
        }
    }
    // The last appended overlay stands rightmost.
    for (size_t i = 0; i < m_overlays.size(); ++i)
        m_overlays[m_overlays.size() - 1 - i]->mvDraw(painter, layout.overlays[i]);
}

// Refreshes the drawing from its model object. If the owner is missing or is not a state, the
// values set earlier stay in place.
void WfState::mvSync()
{
    auto *state = static_cast<WorkflowObjectState *>(m_owner);
    if (!state || state->meGetType() != WfType_State)
        return;
    const hs::Rect &r = state->mpoGetRect();
    mvSetRect(float(r.left), float(r.top), float(r.width()), float(r.height()));
    m_name = state->moGetName();
    mvSetIcon(state->moGetIconName());
    int flags = 0;
    if (state->mbIsInitialState())
        flags |= 1;
    if (state->mbIgnoresPreviousRights())
        flags |= 2;
    // One notification is enough to set the flag, so the search stops at the first.
    for (const RefPtr<WorkflowObject> &d : state->moGetDependents())
        if (d->meGetType() == WfType_Notification) {
            flags |= 4;
            break;
        }
    mvSetOverlayFlags(flags);
    // An archived state is hidden only while the graph's archive switch is on.
    m_hidden = state->mbIsArchived() && WorkflowGraph::mbArchiveSwitch();
}

// ---------------------------------------------------------------- WfTransition

WfTransition::WfTransition(WfView *canvas, WorkflowObject *owner, const QString &name, QPoint labelCentre,
                           unsigned flags)
    : WfObject(canvas, owner)
    , m_name(name)
    , m_lineColour((flags & TrAutomatic) ? 0xFFBE1E2D : 0xFF231F20)
    , m_labelCentre(labelCentre)
{
    // mvSetFlags returns at once when the flags equal the value m_flags starts with, which is why
    // the line colour already got a value in the initialiser list.
    mvSetFlags(flags);
}

// Derives line colour, flag icon and overlay icons from the flags, and does so only on a change
// because mvSync calls it at each layout. Automatic takes precedence over parallel in both colour
// and icon. The action and condition flags are stored but add no icon.
void WfTransition::mvSetFlags(unsigned flags)
{
    if (flags == m_flags)
        return;
    m_flags = flags;
    m_lineColour = (flags & TrAutomatic) ? 0xFFBE1E2D : (flags & TrParallel) ? 0xFF006838 : 0xFF231F20;
    if (flags & TrAutomatic) {
        // Icon sizes are kept unzoomed; mvLayout and mvDrawPass multiply them by the zoom.
        m_flagIconSize = QSize(13, 19);
        m_flagIcon = WfMultiIcon::fromIconId(313, 13, 19);
    } else if (flags & TrParallel) {
        const int s = desiredSmallSize();
        m_flagIconSize = QSize(s, s);
        m_flagIcon = WfMultiIcon::fromResource(QStringLiteral("PNG_DYMPARAM_OK"));
    } else {
        m_flagIconSize = QSize();
        m_flagIcon.reset();
    }
    m_overlays.clear();
    if (flags & TrNotifications)
        m_overlays.push_back(WfMultiIcon::fromStatusIcon(QStringLiteral("IDI_STATUS_ICON20")));
    if (flags & TrAuthentication)
        m_overlays.push_back(WfMultiIcon::fromStatusIcon(QStringLiteral("IDI_STATUS_ICON11")));
}

double WfTransition::mdLineWidth() const { return ((m_flags & TrParallel) ? 4 : 2) * mdZoom(); }

void WfTransition::mvSync()
{
    auto *t = static_cast<WorkflowObjectTransition *>(m_owner);
    if (!t || t->meGetType() != WfType_Transition)
        return;
    m_name = t->moGetName();
    // A centre of (0,0) counts as not set, and the label's place is then worked out from the box.
    QPoint centre = t->moGetLabelCentre();
    if (centre.isNull()) {
        // The label takes its place from the transition's box, unless the
        // box is the one this drawing's layout wrote: that box is rounded
        // and padded around the label (wider on the flag's side), so taking
        // its middle again would move the label a little at every paint.
        const hs::Rect &r = t->mpoGetRect();
        // An exact match means the box has not been changed since the last layout. Any other box
        // was set from elsewhere, and its middle becomes the new label centre.
        if (m_wroteBox && r == m_writtenBox)
            centre = m_labelCentre;
        else
            centre = QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    m_labelCentre = centre;
    m_points = t->moGetDrawPoints();
    unsigned flags = 0;
    if (t->miGetKind() == 1)
        flags |= TrAutomatic;
    else if (t->miGetKind() == 2)
        flags |= TrParallel;
    if (t->mbGetAuthentication())
        flags |= TrAuthentication;
    for (const RefPtr<WorkflowObject> &d : t->moGetDependents()) {
        switch (d->meGetType()) {
        case WfType_Notification:
            flags |= TrNotifications;
            break;
        case WfType_TransAct:
            flags |= TrActions;
            break;
        case WfType_TransCond:
            flags |= TrConditions;
            break;
        default:
            break;
        }
    }
    mvSetFlags(flags);
}

// Computes the zoomed rectangles of the legs and the label, then writes the label's box back to
// the model object. It relies on the name, points, centre and flag icon that mvSync has just
// refreshed.
void WfTransition::mvLayout()
{
    const double z = mdZoom();
    m_segments.clear();
    // Each leg gets its bounding box widened by 5 on all sides, so that thin lines can be hit. The
    // leg (10,20) to (110,20) at zoom 1 becomes x 5, y 15, 110 wide and 10 high. Fewer than two
    // points give no boxes.
    for (size_t i = 1; i < m_points.size(); ++i) {
        const double ax = m_points[i - 1].x() * z, ay = m_points[i - 1].y() * z;
        const double bx = m_points[i].x() * z, by = m_points[i].y() * z;
        const int l = int(std::min(ax, bx) - 5), t = int(std::min(ay, by) - 5);
        const int r = int(std::max(ax, bx) + 5), b = int(std::max(ay, by) + 5);
        m_segments.emplace_back(l, t, r - l, b - t);
    }
    const QFontMetricsF fm(goNameFont(z));
    const double m = fm.height();
    m_fontHeight = m;
    const double tw = m_name.isEmpty() ? 0.0 : fm.horizontalAdvance(m_name);
    const double t = m_name.isEmpty() ? -1.0 : double(int(tw) - 1);
    const double cx = m_labelCentre.x() * z, cy = m_labelCentre.y() * z;
    // The white background is at least 80 units wide before the 5% extra: at zoom 1 a name 100
    // wide gets 105, one 40 wide gets 84.
    const double bw = std::max(80 * z, tw) * 1.05;
    m_background = QRectF(cx - bw / 2, cy - m / 2, bw, m);
    m_textRect = QRectF(cx - tw / 2, cy - m / 2, tw, m);
    m_labelRect = QRectF(cx - t / 2, cy - m / 2, t, m);
    if (m_flagIcon && m_flagIconSize.isValid()) {
        const double e = m_flagIconSize.width() * z;
        // The flag icon extends the background to the left only, so the name stays centred on the
        // label centre.
        m_background.setLeft(m_background.left() - e);
        m_labelRect.setLeft(m_background.left());
    }
    // The right edge at this stage is where mvDrawPass starts the overlay icons, so it is saved
    // before they widen the background. Each takes 18 units, so two add 36 at zoom 1.
    m_backgroundBeforeOverlays = m_background;
    if (!m_overlays.empty()) {
        m_background.setWidth(m_background.width() + double(m_overlays.size()) * (2 * z + 16 * z));
        m_labelRect.setRight(m_background.right());
    }
    // The box goes back in document units with 10 units of padding: a background from 100 to 205
    // at zoom 1 gives 90 to 215. A zoom of zero would divide by zero. The box is remembered before
    // it is handed over, so the next mvSync can recognise it.
    if (m_owner && z > 0) {
        const double d = 10 * z;
        m_writtenBox = hs::Rect(int((m_background.left() - d) / z), int((m_background.top() - d) / z),
                                int((m_background.right() + d) / z), int((m_background.top() + m + d) / z));
        m_wroteBox = true;
        m_owner->mvSetRect(m_writtenBox);
    }
}

void WfTransition::mvDraw(QPainter &painter) const
{
    // The line comes first, so that the label's white background covers the part running beneath
    // it.
    mvDrawPass(painter, 0, OptNoLabel);
    mvDrawPass(painter, 0, OptNoLine);
}

void WfTransition::mvDrawInState(QPainter &painter, int state)
{
    mvDrawPass(painter, 0 + state, OptNoLabel);
    mvDrawPass(painter, 0 + state, OptNoLine);
}

// Paints the line, the label or both; options name the part to leave out. A highlight of 1 (hot)
// or 2 (selected) recolours the line and arrowhead, while the name keeps the transition's own
// colour.
void WfTransition::mvDrawPass(QPainter &painter, int highlight, int options) const
{
    const double z = mdZoom();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The arrowhead needs the last two points, so a shorter path draws nothing.
    if (m_points.size() >= 2 && !(options & OptNoLine)) {
        const QRgb c = highlight == 1 ? 0xFF1978B8 : highlight == 2 ? 0xFF1176BC : m_lineColour;
        const bool parallel = (m_flags & TrParallel) != 0;
        QPolygonF line;
        line.reserve(int(m_points.size()));
        for (const QPoint &p : m_points)
            line << QPointF(p.x() * z, p.y() * z);
        QPen pen(QColor::fromRgba(c), (parallel ? 4 : 2) * z, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(line);
        if (parallel) {
            // A white line half as wide over the coloured one leaves two parallel rails, each 1
            // wide at zoom 1.
            painter.setPen(QPen(Qt::white, 2 * z, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
            painter.drawPolyline(line);
            if (highlight == 0)
                pen.setColor(QColor::fromRgba(0xFF006838));
            pen.setWidthF(2 * z);
        }
        const QPointF P = line.last(), Q = line.at(line.size() - 2);
        // The arguments are x before y, so the angle is measured from the y axis and sin yields x,
        // cos yields y. It points from the tip P back along the last leg.
        double a = std::atan2(Q.x() - P.x(), Q.y() - P.y());
        if (a < 0)
            a += 6.2831853;
        const double d = 15 * z;
        // The two barbs lie 15 units back from the tip, 18 degrees to either side. For a line from
        // (0,0) to (100,0) at zoom 1 they land at about (85.7,-4.6) and (85.7,4.6).
        const QPointF A(P.x() + std::sin(a - 0.314159265) * d, P.y() + std::cos(a - 0.314159265) * d);
        const QPointF B(P.x() + std::sin(a + 0.314159265) * d, P.y() + std::cos(a + 0.314159265) * d);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(QColor::fromRgba(c));
        const QPointF head[] = {A, P, B};
        painter.drawPolygon(head, 3);
    }
    if (!(options & OptNoLabel)) {
        painter.fillRect(m_background, Qt::white);
        if (!m_name.isEmpty()) {
            painter.setFont(goNameFont(z));
            painter.setPen(QColor::fromRgba(m_lineColour));
            painter.drawText(m_textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, m_name);
        }
        const double cy = m_labelCentre.y() * z;
        if (m_flagIcon && m_flagIconSize.isValid()) {
            const double e = m_flagIconSize.width() * z, c = m_flagIconSize.height() * z;
            m_flagIcon->mvDraw(painter, QRectF(m_background.left(), cy - c / 2, e, c));
        }
        // The overlays start at the edge saved by mvLayout and advance by the same 18 units per
        // icon that widened the background there.
        double x = m_backgroundBeforeOverlays.right();
        for (const RefPtr<WfMultiIcon> &icon : m_overlays) {
            icon->mvDraw(painter, QRectF(x, cy - 8 * z, 16 * z, 16 * z));
            x += 2 * z + 16 * z;
        }
        // Tells mvDrawHighlight that the label has been painted and may get its frame. The cast is
        // needed because this method is const.
        const_cast<WfTransition *>(this)->m_drawn = true;
    }
    painter.restore();
}

void WfTransition::mvDrawSelectionFrame(QPainter &painter) const
{
    const double d = CDPIHelper::get()->scaleX(4);
    painter.save();
    const QRectF frame = m_background.adjusted(-d, -d, d, d);
    // The fill is translucent and lies over the label already painted, so the name stays readable.
    painter.fillRect(frame, QColor::fromRgba(0x50ECF6FB));
    painter.setPen(QPen(QColor::fromRgba(0xFF1176BC), d));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);
    painter.restore();
}

// Adds the handles and, after a label pass, the frame. m_drawn is cleared again, so a further call
// without a new label pass draws no second frame.
void WfTransition::mvDrawHighlight(QPainter &painter)
{
    const double z = mdZoom();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(0xFF1176BC), 2));
    painter.setBrush(Qt::white);
    for (const QPoint &p : m_points) {
        const QPointF c(p.x() * z, p.y() * z);
        const bool inside = c.x() > m_background.left() && c.x() < m_background.right() && c.y() > m_background.top()
            && c.y() < m_background.bottom();
        // Points beneath the label get no handle, as it would cover the text. The radius of 5 does
        // not scale with the zoom.
        if (!inside)
            painter.drawEllipse(c, 5, 5);
    }
    painter.restore();
    if (m_drawn) {
        mvDrawSelectionFrame(painter);
        m_drawn = false;
    }
}

namespace {
// Left and top inclusive, right and bottom exclusive.
bool within(const QRectF &r, QPointF p)
{
    return p.x() >= r.left() && p.y() >= r.top() && p.x() < r.right() && p.y() < r.bottom();
}
} // namespace

// Returns the zone under a zoomed point, or 0 for a miss. The areas overlap, so the order decides:
// name (5), padded label (1), path point (2), then leg (4 if its box is wider than high, otherwise
// 3).
int WfTransition::miZoneAt(QPointF p) const
{
    const double z = mdZoom();
    QRectF text = m_textRect;
    // Short names get a wider target around the same centre: at zoom 1 a name from 90 to 110 can
    // be hit from 70 to 130. The width is set after the left edge because setLeft leaves the right
    // edge in place.
    if (text.width() < 60) {
        const double cx = text.center().x();
        text.setLeft(cx - 30 * z);
        text.setWidth(60 * z);
    }
    if (within(text, p))
        return 5;
    if (within(m_background.adjusted(-10 * z, -10 * z, 10 * z, 10 * z), p))
        return 1;
    // Path points lie inside the boxes of their legs, so they must be tested before these or they
    // could not be reached.
    for (const QPoint &pt : m_points)
        if (std::abs(p.x() - pt.x() * z) < 5 && std::abs(p.y() - pt.y() * z) < 5)
            return 2;
    for (const QRect &s : m_segments)
        if (p.x() >= s.x() && p.x() < s.x() + s.width() && p.y() >= s.y() && p.y() < s.y() + s.height())
            return s.width() > s.height() ? 4 : 3;
    return 0;
}

int WfTransition::miHitTest(QPoint p) { return miZoneAt(QPointF(p)); }

bool WfTransition::mbLabelTouches(const QRectF &r) const
{
    // Shared edges count as contact, unlike in QRectF::intersects, so a rectangle without width or
    // height can match too.
    return r.right() >= m_labelRect.left() && r.bottom() >= m_labelRect.top() && m_labelRect.right() >= r.left()
        && m_labelRect.bottom() >= r.top();
}

// Works on the legs' bounding boxes, so a slanted leg also matches in the empty corners of its
// box.
bool WfTransition::mbIntersects(const QRectF &r) const
{
    for (const QRect &s : m_segments)
        if (s.x() + s.width() >= r.left() && s.y() + s.height() >= r.top() && s.x() <= r.right() && s.y() <= r.bottom())
            return true;
    return mbLabelTouches(r);
}

// ---------------------------------------------------------------- WfView (layout, painting, hit tests)

void WfView::mvAppendTransition(WfTransition *transition)
{
    transition->m_canvas = this;
    m_transitions.emplace_back(transition);
}

// Drops the view's references to the transition in the list, the hot object and the selection; one
// left behind would still be painted by mvDrawAll. The caller needs a reference of its own,
// because m_canvas is cleared after these have been released.
void WfView::mvRemoveTransition(WfTransition *transition)
{
    m_transitions.remove_if([&](const RefPtr<WfTransition> &t) { return t.get() == transition; });
    if (m_hot.get() == transition)
        m_hot.reset();
    std::erase_if(m_selection, [&](const RefPtr<WfObject> &o) { return o.get() == transition; });
    transition->m_canvas = nullptr;
}

void WfView::mvSetHot(WfObject *hot) { m_hot = RefPtr<WfObject>(hot); }

void WfView::mvSetSelection(const std::vector<RefPtr<WfObject>> &selection) { m_selection = selection; }

void WfView::mvLayout()
{
    for (const RefPtr<WfBox> &b : m_boxes)
        b->mvSync();
    // Each transition is synchronised right before its layout, which measures the name and uses
    // the points and flags just copied.
    for (const RefPtr<WfTransition> &t : m_transitions) {
        t->mvSync();
        t->mvLayout();
    }
}

void WfView::mvDrawPage(QPainter &painter) const
{
    const QRect &r = m_drawRect;
    const QBrush white(Qt::white);
    // Without page limits the whole drawing area is treated as page.
    if (m_pageLimits.width() <= 0 || m_pageLimits.height() <= 0) {
        painter.fillRect(r, white);
        return;
    }
    const int x = r.x(), y = r.y(), w = r.width(), h = r.height();
    // The page is cut to the drawing area. With an 800 x 600 area and a 500 x 400 page at zoom 1,
    // W is 500 and H is 400, and the strip below starts at y 399, overlapping the page by one row.
    const int W = std::min(w, int(m_pageLimits.width() * m_zoom));
    const int H = std::min(h, int(m_pageLimits.height() * m_zoom));
    painter.fillRect(QRect(x, y, W, H), white);
    const QColor outside = QColor::fromRgba(0xFFCFDDEE);
    const bool below = h - H - 1 > 0, right = w - W >= 0;
    if (below)
        painter.fillRect(QRect(x, y + H - 1, w, h - H - 1), outside);
    if (right)
        painter.fillRect(QRect(x + W - 1, y, w - W + 1, H), outside);
    if (!below && !right)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    static const QRgb kShadow[] = {0x6445505E, 0x5045505E, 0x2845505E, 0x1445505E};
    QPoint a(x, y + H), b(x + W, y + H), c(x + W, y);
    // Draws the page's shadow as four one-unit lines along the bottom and right edges, each moved
    // outward by one and more transparent than the last. In the example above the corner goes from
    // (500,400) to (501,401).
    for (QRgb colour : kShadow) {
        painter.setPen(QPen(QColor::fromRgba(colour), 1));
        const QPoint line[] = {a, b, c};
        painter.drawPolyline(line, 3);
        a += QPoint(0, 1);
        b += QPoint(1, 1);
        c += QPoint(1, 0);
    }
    painter.restore();
}

// Paints from back to front: page, ordinary transitions, boxes, selected objects, hot object.
// Selected and hot objects are skipped in the ordinary loops so that they are painted once, on top
// of the rest.
void WfView::mvDrawAll(QPainter &painter, bool printing)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (!printing)
        mvDrawPage(painter);
    const int print = printing ? WfTransition::OptPrint : 0;
    auto selected = [&](const WfObject *o) {
        return std::any_of(m_selection.begin(), m_selection.end(),
                           [&](const RefPtr<WfObject> &s) { return s.get() == o; });
    };
    auto transitionVisible = [&](const WfTransition &t) {
        // The visible area joins label and legs, because a long line can cross the clip while its
        // label lies far outside.
        QRectF area = t.moBackground();
        for (const QRect &s : t.moSegments())
            area = area.united(QRectF(s));
        return visibleIn(painter, area);
    };
    // All lines are painted before all labels, so that no transition's line runs across the label
    // of another.
    for (int pass = 0; pass < 2; ++pass)
        for (const RefPtr<WfTransition> &t : m_transitions) {
            if (t.get() == m_hot.get() || selected(t.get()) || !transitionVisible(*t))
                continue;
            t->mvDrawPass(painter, 0, print | (pass == 0 ? WfTransition::OptNoLabel : WfTransition::OptNoLine));
        }
    for (const RefPtr<WfBox> &b : m_boxes) {
        if (!b->mbIsShown() || b.get() == m_hot.get() || selected(b.get()))
            continue;
        const QRect z = b->moGetZoomedRect();
        if (!visibleIn(painter, QRectF(z)))
            continue;
        b->mvDrawInState(painter, 0);
    }
    for (const RefPtr<WfObject> &o : m_selection) {
        // An object that is both selected and hot is left to the last step and appears in the hot
        // style.
        if (!o->mbIsShown() || o.get() == m_hot.get())
            continue;
        o->mvDrawInState(painter, 2);
        o->mvDrawHighlight(painter);
    }
    if (m_hot && m_hot->mbIsShown()) {
        m_hot->mvDrawInState(painter, 1);
        m_hot->mvDrawHighlight(painter);
    }
    painter.restore();
}

// Finds the object at a zoomed point and makes it the hot one, so a call also changes what
// mvDrawAll highlights. A miss clears the hot object and returns 0.
int WfView::miHitTest(QPoint p, RefPtr<WfObject> &out)
{
    out.reset();
    const QPointF at(p);
    // The hot object is asked first and keeps the hit while the point stays in one of its zones,
    // even where another object overlaps it.
    if (m_hot && m_hot->mbIsShown()) {
        if (const int code = m_hot->miZoneAt(at)) {
            out = m_hot;
            return code;
        }
    }
    // Runs backwards because boxes later in the list are painted over earlier ones. Transitions
    // follow, as they are painted beneath the boxes.
    for (auto it = m_boxes.rbegin(); it != m_boxes.rend(); ++it) {
        if (!(*it)->mbIsShown())
            continue;
        if (const int code = (*it)->miZoneAt(at)) {
            m_hot = RefPtr<WfObject>(it->get());
            out = m_hot;
            return code;
        }
    }
    for (const RefPtr<WfTransition> &t : m_transitions)
        if (const int code = t->miZoneAt(at)) {
            m_hot = RefPtr<WfObject>(t.get());
            out = m_hot;
            return code;
        }
    m_hot.reset();
    return 0;
}

// Collects shown boxes first and then transitions touched by leg or label; earlier contents of out
// are dropped.
void WfView::mvCollectIntersecting(const QRect &r, std::vector<RefPtr<WfObject>> &out) const
{
    out.clear();
    const QRectF rf(r);
    for (const RefPtr<WfBox> &b : m_boxes)
        if (b->mbIsShown() && b->mbIntersects(rf))
            out.emplace_back(b.get());
    for (const RefPtr<WfTransition> &t : m_transitions)
        if (t->mbIntersects(rf))
            out.emplace_back(t.get());
}

// Collects what a label placed in r would collide with. Unlike mvCollectIntersecting it includes
// hidden boxes and ignores transition lines, looking only at their labels.
void WfView::mvCollectLabelObstacles(const QRect &r, std::vector<RefPtr<WfObject>> &out) const
{
    out.clear();
    const QRectF rf(r);
    for (const RefPtr<WfBox> &b : m_boxes)
        if (b->mbIntersects(rf))
            out.insert(out.begin(), RefPtr<WfObject>(b.get()));
    for (const RefPtr<WfTransition> &t : m_transitions)
        if (t->mbLabelTouches(rf))
            out.emplace_back(t.get());
}

} // namespace Wfg
