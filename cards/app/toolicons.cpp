/*
 * Supplies the icon for a command id, from the desktop's icon theme where a name is mapped and
 * found there, otherwise painted with QPainter. Pictures are laid out on a grid of 16 by 16 units,
 * and the caller's painter scale turns units into pixels. goCommandIcon renders one pixmap per
 * size through gbPaintCommandPicture, which either draws the picture itself or hands ranges of ids
 * to alignPicture and gluePicture. The small helpers set the pen or brush they need and do not
 * restore it, so the order of drawing calls matters both for what covers what and for the state
 * the next call finds.
 */
#include "cards/app/toolicons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace {

const QColor kInk(64, 64, 64);
const QColor kPaper(255, 255, 255);
const QColor kFace(225, 225, 225);
const QColor kBlue(47, 111, 181);
const QColor kLightBlue(170, 200, 235);
const QColor kGreen(56, 142, 60);
const QColor kOrange(230, 126, 34);
const QColor kRed(198, 40, 40);
const QColor kYellow(240, 200, 80);

// Square caps make a stroke reach half its width past both end points, and several pictures count
// on that to close corners and gaps. The width is in grid units and grows with the painter's
// scale: 1 unit is 2 pixels in a 32 pixel icon.
QPen pen(const QColor &c, qreal w = 1.0) { return QPen(c, w, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin); }

// A box with a 1-unit outline whose outer edge is the rectangle.
void box(QPainter &p, const QRectF &r, const QColor &fill, const QColor &line = kInk)
{
    p.setPen(pen(line));
    p.setBrush(fill);
    // A stroke is centred on its path, so the path is drawn half a unit inside. For a rectangle
    // from 1 to 15 the path runs from 1.5 to 14.5 and the ink covers exactly 1 to 2 and 14 to 15.
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
}

void line(QPainter &p, qreal x1, qreal y1, qreal x2, qreal y2, const QColor &c = kInk, qreal w = 1.0)
{
    // The pen stays set after the call while the brush is untouched; a caller that outlines a
    // shape next gets this colour and width unless it sets its own.
    p.setPen(pen(c, w));
    p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

// Lines of writing: one grey stroke per line.
void writing(QPainter &p, qreal x, qreal y, const std::initializer_list<qreal> &lengths, qreal gap = 3,
             const QColor &c = kInk)
{
    for (qreal len : lengths) {
        // The added 0.5 centres the stroke in its row of units. Starting at y 2 with a gap of 3,
        // three lines lie at 2.5, 5.5 and 8.5.
        line(p, x, y + 0.5, x + len, y + 0.5, c);
        y += gap;
    }
}

void arrowDown(QPainter &p, qreal cx, qreal cy, const QColor &c = kInk)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The triangle is 5 units wide, as wide as the arrow buttons it is used on: centred at 12.5 it
    // spans 10 to 15. Without a pen no outline widens it.
    p.drawPolygon(QPolygonF({QPointF(cx - 2.5, cy - 1), QPointF(cx + 2.5, cy - 1), QPointF(cx, cy + 1.5)}));
}

void filledTriangle(QPainter &p, const QPolygonF &poly, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(poly);
}

void magnifier(QPainter &p, qreal cx, qreal cy)
{
    p.setPen(pen(kInk, 1.2));
    p.setBrush(QColor(220, 235, 250));
    p.drawEllipse(QPointF(cx, cy), 3, 3);
    // On the diagonal the rim of a lens of radius 3 lies about 2.1 units from the centre along
    // both axes, so a handle starting at 2.2 joins it without running across the glass.
    line(p, cx + 2.2, cy + 2.2, cx + 5, cy + 5, kInk, 2);
}

// A page with a folded corner.
void page(QPainter &p, const QRectF &r)
{
    QPainterPath path;
    path.moveTo(r.left() + 0.5, r.top() + 0.5);
    // The outline cuts the top right corner diagonally over 3 units; the two lines drawn after it
    // complete the small triangle of the fold. For a page from x 3 to 13 with its top at 1, the
    // cut runs from (9.5, 1.5) to (12.5, 4.5).
    path.lineTo(r.right() - 3.5, r.top() + 0.5);
    path.lineTo(r.right() - 0.5, r.top() + 3.5);
    path.lineTo(r.right() - 0.5, r.bottom() - 0.5);
    path.lineTo(r.left() + 0.5, r.bottom() - 0.5);
    path.closeSubpath();
    p.setPen(pen(kInk));
    p.setBrush(kPaper);
    p.drawPath(path);
    line(p, r.right() - 3.5, r.top() + 0.5, r.right() - 3.5, r.top() + 3.5);
    line(p, r.right() - 3.5, r.top() + 3.5, r.right() - 0.5, r.top() + 3.5);
}

// Two bars and the line they are aligned on or sized by.
void alignPicture(QPainter &p, int id)
{
    switch (id) {
    case 32793: // left
        // The red line covers 2 to 3 and both bars begin at 3, so they touch it without
        // overlapping. The other three edge pictures keep the same fit on their own side.
        line(p, 2.5, 1, 2.5, 15, kRed);
        box(p, QRectF(3, 3, 10, 4), kLightBlue, kBlue);
        box(p, QRectF(3, 9, 6, 4), kLightBlue, kBlue);
        break;
    case 32795: // right
        line(p, 13.5, 1, 13.5, 15, kRed);
        box(p, QRectF(3, 3, 10, 4), kLightBlue, kBlue);
        box(p, QRectF(7, 9, 6, 4), kLightBlue, kBlue);
        break;
    case 32797: // top
        line(p, 1, 2.5, 15, 2.5, kRed);
        box(p, QRectF(3, 3, 4, 10), kLightBlue, kBlue);
        box(p, QRectF(9, 3, 4, 6), kLightBlue, kBlue);
        break;
    case 32796: // bottom
        line(p, 1, 13.5, 15, 13.5, kRed);
        box(p, QRectF(3, 3, 4, 10), kLightBlue, kBlue);
        box(p, QRectF(9, 7, 4, 6), kLightBlue, kBlue);
        break;
    case 32798: // horizontal centre: on one horizontal line
        box(p, QRectF(2, 3, 5, 10), kLightBlue, kBlue);
        box(p, QRectF(9, 5, 5, 6), kLightBlue, kBlue);
        // Drawn after the bars so that it shows across them. Both have their middle at y 8: 3 plus
        // half of 10, and 5 plus half of 6.
        line(p, 1, 8, 15, 8, kRed);
        break;
    case 32799: // vertical centre: on one vertical line
        box(p, QRectF(3, 2, 10, 5), kLightBlue, kBlue);
        box(p, QRectF(5, 9, 6, 5), kLightBlue, kBlue);
        line(p, 8, 1, 8, 15, kRed);
        break;
    case 32785: // same width
        // Only the shared dimension is equal: both bars are 12 wide but 4 and 6 high, and the red
        // line below spans the same 2 to 14.
        box(p, QRectF(2, 2, 12, 4), kLightBlue, kBlue);
        box(p, QRectF(2, 8, 12, 6), kLightBlue, kBlue);
        line(p, 2, 15.5, 14, 15.5, kRed);
        break;
    case 32786: // same height
        box(p, QRectF(2, 2, 4, 12), kLightBlue, kBlue);
        box(p, QRectF(8, 2, 6, 12), kLightBlue, kBlue);
        line(p, 15.5, 2, 15.5, 14, kRed);
        break;
    case 32787: // same size
        box(p, QRectF(1, 1, 7, 7), kLightBlue, kBlue);
        box(p, QRectF(8, 8, 7, 7), kLightBlue, kBlue);
        break;
    default:
        // An id without a case paints nothing and the caller is not told, so the range test in
        // gbPaintCommandPicture must let through only ids that have one here.
        break;
    }
}

// A control glued to one edge of its card: the edge, a pin and the control.
void gluePicture(QPainter &p, int id)
{
    QRectF control;
    QPointF pinA, pinB;
    switch (id) {
    case 32812: // left
        // The edge line covers 1 to 2, and the pin bridges the gap from there to the control at 7.
        // The other sides use the same 5 unit gap.
        line(p, 1.5, 1, 1.5, 15, kInk, 1);
        control = QRectF(7, 4, 8, 8);
        pinA = QPointF(2, 8);
        pinB = QPointF(7, 8);
        break;
    case 32814: // right
        line(p, 14.5, 1, 14.5, 15, kInk, 1);
        control = QRectF(1, 4, 8, 8);
        pinA = QPointF(9, 8);
        pinB = QPointF(14, 8);
        break;
    case 32813: // top
        line(p, 1, 1.5, 15, 1.5, kInk, 1);
        control = QRectF(4, 7, 8, 8);
        pinA = QPointF(8, 2);
        pinB = QPointF(8, 7);
        break;
    case 32815: // bottom
        line(p, 1, 14.5, 15, 14.5, kInk, 1);
        control = QRectF(4, 1, 8, 8);
        pinA = QPointF(8, 9);
        pinB = QPointF(8, 14);
        break;
    default:
        // Leaves before the shared drawing below, which would otherwise use a rectangle and pins
        // that no case has set.
        return;
    }
    box(p, control, kLightBlue, kBlue);
    line(p, pinA.x(), pinA.y(), pinB.x(), pinB.y(), kOrange, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(kOrange);
    p.drawEllipse(pinA, 1.5, 1.5);
}

} // namespace

// Paints the picture of a command into the 16 by 16 unit square at the painter's origin and
// returns true, or returns false with nothing drawn if the id has no picture. The background is
// left alone, and the painter keeps the changed antialiasing hint, pen and brush.
bool gbPaintCommandPicture(QPainter &p, int id)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    switch (id) {
    // --- Main toolbar ---
    case 57600: // New
        page(p, QRectF(3, 1, 10, 14));
        p.setPen(Qt::NoPen);
        p.setBrush(kYellow);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        break;
    case 57601: { // Open: a folder
        // The case has its own braces because a jump to a later label may not pass the
        // initialisation of back and front.
        QPainterPath back;
        back.addRect(QRectF(1.5, 4.5, 12, 9));
        p.setPen(pen(kInk));
        p.setBrush(kYellow.darker(115));
        p.drawPath(back);
        line(p, 1.5, 4.5, 1.5, 3.5);
        line(p, 1.5, 3.5, 5.5, 3.5);
        line(p, 5.5, 3.5, 6.5, 4.5);
        QPolygonF front({QPointF(3.5, 7.5), QPointF(15.5, 7.5), QPointF(13.5, 13.5), QPointF(1.5, 13.5)});
        // Only the brush changes here: the line calls above have left the ink pen that outlines
        // the front flap. The flap is drawn last so that it covers the lower part of the darker
        // back.
        p.setBrush(kYellow);
        p.drawPolygon(front);
        break;
    }
    case 57603: // Save: a disk
        box(p, QRectF(1, 1, 14, 14), kBlue, kInk);
        box(p, QRectF(4, 1, 8, 5), kPaper, kInk);
        box(p, QRectF(3, 9, 10, 6), kFace, kInk);
        line(p, 10.5, 2, 10.5, 5);
        break;
    case 57635: // Cut: scissors
        p.setPen(pen(kInk, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(4.5, 12), 2.5, 2.5);
        p.drawEllipse(QPointF(11.5, 12), 2.5, 2.5);
        line(p, 6, 10, 11, 1.5, kInk, 1.2);
        line(p, 10, 10, 5, 1.5, kInk, 1.2);
        break;
    case 57634: // Copy: two pages
        page(p, QRectF(1, 1, 9, 11));
        // The second page is filled, so drawing it later hides the part of the first one it
        // overlaps.
        page(p, QRectF(6, 4, 9, 11));
        writing(p, 8, 8, {5, 5, 3}, 2.5);
        break;
    case 57637: // Paste: a clipboard with a page
        box(p, QRectF(1, 2, 11, 13), QColor(190, 140, 80));
        box(p, QRectF(4, 1, 5, 3), kFace);
        page(p, QRectF(6, 6, 9, 10));
        writing(p, 8, 10, {5, 3}, 2.5);
        break;
    case 57643: { // Undo: a curved arrow to the left
        QPainterPath arc;
        arc.moveTo(4, 7);
        arc.cubicTo(8, 3, 15, 5, 13, 12);
        p.setPen(pen(kBlue, 2));
        // drawPath also fills an open path, as if its ends were joined, so without this the brush
        // left by an earlier call could fill the bow of the arrow.
        p.setBrush(Qt::NoBrush);
        p.drawPath(arc);
        // The head is drawn over the start of the arc at (4, 7) and hides the blunt end of the
        // stroke.
        filledTriangle(p, QPolygonF({QPointF(1, 7), QPointF(6, 3), QPointF(6.5, 10)}), kBlue);
        break;
    }
    case 32803: // Contents: an open book
        p.setPen(pen(kInk));
        p.setBrush(kPaper);
        // The two pages mirror each other about x 8 and share the spine from (8, 4.5) to (8, 14).
        p.drawPolygon(QPolygonF({QPointF(1, 3), QPointF(8, 4.5), QPointF(8, 14), QPointF(1, 12.5)}));
        p.drawPolygon(QPolygonF({QPointF(15, 3), QPointF(8, 4.5), QPointF(8, 14), QPointF(15, 12.5)}));
        writing(p, 3, 6, {3.5, 3.5, 3.5}, 2.2, kBlue);
        writing(p, 10, 6, {3.5, 3.5, 3.5}, 2.2, kBlue);
        break;
    case 32805: // Select Font: lines of writing over a colour bar
        writing(p, 2, 2, {12, 9, 12}, 3);
        box(p, QRectF(2, 11, 12, 4), kRed);
        break;
    // --- Controls toolbar ---
    case 32782: // Move and Resize: the pointer
        p.setPen(pen(kInk));
        p.setBrush(kPaper);
        p.drawPolygon(QPolygonF({QPointF(4, 1), QPointF(4, 13), QPointF(7, 10), QPointF(9.5, 15), QPointF(11, 14),
                                 QPointF(8.5, 9.5), QPointF(12.5, 9.5)}));
        break;
    case 32777: // Image: a picture with a sun and a hill
        box(p, QRectF(1, 2, 14, 12), QColor(200, 225, 250));
        p.setPen(Qt::NoPen);
        p.setBrush(kYellow);
        p.drawEllipse(QPointF(5, 6), 1.8, 1.8);
        // The hill's base runs from 2 to 14 at y 13, which is the inner edge of the picture's
        // outline, so the green fills down to the border without covering it.
        filledTriangle(p, QPolygonF({QPointF(2, 13), QPointF(9, 6), QPointF(14, 13)}), kGreen);
        break;
    case 32781: // Static text: lines of writing on the card
        writing(p, 1, 3, {14, 10, 14, 7}, 3.2, kInk);
        break;
    case 32774: // Frame: a group box with its caption
        p.setPen(pen(kInk));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(1.5, 4.5), QPointF(2.5, 4.5));
        p.drawLine(QPointF(8.5, 4.5), QPointF(14.5, 4.5));
        p.drawLine(QPointF(1.5, 4.5), QPointF(1.5, 14.5));
        p.drawLine(QPointF(14.5, 4.5), QPointF(14.5, 14.5));
        p.drawLine(QPointF(1.5, 14.5), QPointF(14.5, 14.5));
        // At width 2 the square caps add 1 unit at both ends, so the stroke from 3.5 to 7.5 covers
        // 2.5 to 8.5, exactly the gap between the end points of the two top border pieces.
        line(p, 3.5, 4.5, 7.5, 4.5, kBlue, 2);
        break;
    case 32778: // Edit box: a white field with the caret
        box(p, QRectF(1, 4, 14, 8), kPaper);
        line(p, 3.5, 6, 3.5, 10, kBlue);
        break;
    case 32772: // Button: a raised face
        box(p, QRectF(1, 4, 14, 8), kFace);
        // Two light strokes just inside the top and left outline give the raised look; they must
        // follow the box, whose fill would cover them.
        line(p, 2, 5.5, 13.5, 5.5, kPaper);
        line(p, 2.5, 5, 2.5, 10.5, kPaper);
        line(p, 5, 8.5, 11, 8.5, kInk);
        break;
    case 32779: // Radio button
        p.setPen(pen(kInk));
        p.setBrush(kPaper);
        p.drawEllipse(QPointF(5, 8), 3.5, 3.5);
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawEllipse(QPointF(5, 8), 1.5, 1.5);
        line(p, 10, 8.5, 15, 8.5);
        break;
    case 32775: // Combo box, drop-down: a field with its arrow button
        box(p, QRectF(1, 4, 14, 8), kPaper);
        box(p, QRectF(10, 4, 5, 8), kFace);
        arrowDown(p, 12.5, 8);
        line(p, 3.5, 6, 3.5, 10, kBlue);
        break;
    case 32784: // Drop-down list: a grey field with its arrow button
        box(p, QRectF(1, 4, 14, 8), kFace);
        box(p, QRectF(10, 4, 5, 8), kFace);
        arrowDown(p, 12.5, 8);
        writing(p, 3, 7, {5}, 3);
        break;
    case 32783: // Combo box, simple: a field over its list
        box(p, QRectF(1, 1, 14, 5), kPaper);
        box(p, QRectF(1, 7, 14, 8), kPaper);
        writing(p, 3, 9, {8, 6}, 3);
        break;
    case 32776: // List: rows and a scroll bar
        box(p, QRectF(1, 1, 14, 14), kPaper);
        box(p, QRectF(11, 1, 4, 14), kFace);
        p.setPen(Qt::NoPen);
        p.setBrush(kLightBlue);
        // The selected row's band lies between the box and the writing. It covers y 6 to 9, so the
        // second line, at 6.5, shows on top of it, and it ends at 11 where the scroll bar begins.
        p.drawRect(QRectF(2, 6, 9, 3));
        writing(p, 3, 3, {6, 6, 6, 6}, 3);
        break;
    case 32780: // Tab control: tabs over a page
        box(p, QRectF(1, 5, 14, 10), kPaper);
        box(p, QRectF(1, 1, 6, 5), kPaper);
        box(p, QRectF(6, 2, 5, 4), kFace);
        // A paper coloured stroke over the row of outline from y 5 to 6 that the front tab shares
        // with the page, so that tab opens into the page while the grey one stays closed off.
        line(p, 1.5, 5.5, 6.5, 5.5, kPaper);
        break;
    case 32773: // Check box with its mark
        box(p, QRectF(1, 4, 8, 8), kPaper);
        p.setPen(pen(kGreen, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(2.5, 8), QPointF(4.5, 10), QPointF(8, 5.5)}));
        line(p, 11, 8.5, 15, 8.5);
        break;
    case 32808: // Date field: a calendar sheet
        box(p, QRectF(1, 2, 14, 13), kPaper);
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        p.drawRect(QRectF(1.5, 2.5, 13, 3));
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col) {
                // The squares start at x 3, 6, 9 and 12 and at y 7, 9.5 and 12, so the last ends
                // at 13.5 both ways, inside the sheet. The blue one, at (9, 9.5), marks a chosen
                // day.
                p.setBrush(row == 1 && col == 2 ? kBlue : kInk);
                p.drawRect(QRectF(3 + col * 3, 7 + row * 2.5, 1.5, 1.5));
            }
        break;
    case 161: // Card search: a card and the magnifier
        box(p, QRectF(1, 1, 10, 12), kPaper);
        writing(p, 3, 3.5, {6, 4}, 2.5);
        magnifier(p, 9, 9);
        break;
    case 32817: // Variable search: a small tree and the magnifier
        line(p, 2.5, 1, 2.5, 9);
        line(p, 2.5, 3.5, 5, 3.5);
        line(p, 2.5, 8.5, 5, 8.5);
        box(p, QRectF(5, 2, 4, 3), kLightBlue, kBlue);
        box(p, QRectF(5, 7, 4, 3), kLightBlue, kBlue);
        magnifier(p, 10, 10);
        break;
    case 32836: // Control logic: a condition with its two ways
        p.setPen(pen(kInk));
        p.setBrush(kYellow);
        p.drawPolygon(QPolygonF({QPointF(8, 1), QPointF(13, 6), QPointF(8, 11), QPointF(3, 6)}));
        line(p, 3, 6, 1.5, 6);
        line(p, 1.5, 6, 1.5, 14);
        line(p, 13, 6, 14.5, 6);
        line(p, 14.5, 6, 14.5, 14);
        // Both arrowheads are centred on the lines coming down from the diamond, at x 1.5 and
        // 14.5, and are drawn after them so that they cover the line ends.
        filledTriangle(p, QPolygonF({QPointF(0, 12), QPointF(3, 12), QPointF(1.5, 15)}), kGreen);
        filledTriangle(p, QPolygonF({QPointF(13, 12), QPointF(16, 12), QPointF(14.5, 15)}), kRed);
        break;
    case 32837: // Control logic indicators: a control with its corner mark
        box(p, QRectF(1, 5, 12, 8), kPaper);
        p.setPen(pen(kInk));
        p.setBrush(kYellow);
        p.drawPolygon(QPolygonF({QPointF(11, 1), QPointF(15, 5), QPointF(11, 9), QPointF(7, 5)}));
        break;
    default:
        // 32794 falls inside the second range but has no case in alignPicture; without the
        // exclusion the function would report success for an empty picture.
        if ((id >= 32785 && id <= 32787) || (id >= 32793 && id <= 32799 && id != 32794)) {
            alignPicture(p, id);
            break;
        }
        if (id >= 32812 && id <= 32815) {
            gluePicture(p, id);
            break;
        }
        // Tells the caller that the id is unknown, which goCommandIcon turns into a null icon.
        return false;
    }
    return true;
}

// Builds the icon for a command. An id given a theme name here still needs a case in
// gbPaintCommandPicture, because the theme may lack that name; an id with neither yields a null
// QIcon.
QIcon goCommandIcon(int id)
{
    const char *theme = nullptr;
    switch (id) {
    case 57600:
        theme = "document-new";
        break;
    case 57601:
        theme = "document-open";
        break;
    case 57603:
        theme = "document-save";
        break;
    case 57635:
        theme = "edit-cut";
        break;
    case 57634:
        theme = "edit-copy";
        break;
    case 57637:
        theme = "edit-paste";
        break;
    case 57643:
        theme = "edit-undo";
        break;
    case 32803:
        theme = "help-contents";
        break;
    default:
        break;
    }
    if (theme) {
        const QIcon icon = QIcon::fromTheme(QString::fromLatin1(theme));
        // fromTheme gives a null icon when the theme does not have the name, and the painted
        // picture then takes its place.
        if (!icon.isNull())
            return icon;
    }
    QIcon icon;
    // Painting each size afresh keeps the shapes sharp where enlarging a single pixmap would blur
    // them.
    for (int size : {16, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        // A new pixmap has undefined contents, and the pictures do not paint their background.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        // The divisor must be floating point: 24 / 16.0 gives 1.5, while whole numbers would give
        // 1 and leave the picture in a corner of the pixmap.
        painter.scale(size / 16.0, size / 16.0);
        if (!gbPaintCommandPicture(painter, id))
            return QIcon();
        // Painting is finished before the pixmap is handed to the icon; the painter would
        // otherwise still be active on it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
