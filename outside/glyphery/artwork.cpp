/*
 * Makes pictures in code instead of loading image files, plus one short sound. For a named
 * picture, words in the name choose a shape and, separately, a colour, and drawShape paints the
 * shape at the wanted size. themePicture takes the picture from the active icon theme instead and
 * returns a null image when it can't, so a caller can turn to drawPicture. Numbered bitmaps are
 * gradients, some with a product name on them. No state is kept between calls, so the same name
 * and size choose the same shape, colour and geometry.
 */
#include "outside/glyphery/artwork.h"

#include "outside/glyphery/catalogue.h"
#include "outside/glyphery/themenames.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QThread>
#include <QtEndian>

#include <cmath>

namespace glyphery {
namespace {

// shapeFor picks one of these and drawShape has a case for each; a new value needs both.
enum class Shape {
    Tile,
    Folder,
    Page,
    Person,
    People,
    Check,
    Box,
    Half,
    Radio,
    RadioOn,
    Flag,
    Light,
    Arrow,
    Glass,
    Monitor,
    Envelope,
    Triangle,
    Octagon,
    Plus,
    Minus,
    Corner,
    Disc,
    Gear,
    State,
    Flow,
    Bullet
};

// Matches the word anywhere in the name, with case respected, so lower-case names match none of
// the upper-case words below.
bool has(const QString &name, const char *word) { return name.contains(QLatin1String(word)); }

// The first match wins, so the order of the tests is part of the result. A name with both FOLDER
// and ADDED becomes a check mark, because ADDED is tested earlier. Put a more specific word before
// a general one that it contains.
Shape shapeFor(const QString &n)
{
    if (has(n, "OVERLAY") || n == QLatin1String("PNG_LINK"))
        return Shape::Corner;
    // Radio buttons are round; a half-checked box holds a square.
    if (has(n, "RADIO_BUTTON_UNCHECKED"))
        return Shape::Radio;
    if (has(n, "RADIO_BUTTON_CHECKED"))
        return Shape::RadioOn;
    // Must come before the general CHECK test below, which would draw a tick for these names.
    if (has(n, "CHECK") && n.endsWith(QLatin1String("_HALF")))
        return Shape::Half;
    if (has(n, "CHECK_NO") || (has(n, "CHECK") && n.endsWith(QLatin1String("_NO"))) || has(n, "RADIO_BUTTON_UNCHECKED")
        || n == QLatin1String("PNG_EMPTY"))
        return Shape::Box;
    if (has(n, "CHECK") || has(n, "_OK") || has(n, "RADIO_BUTTON_CHECKED") || has(n, "ADDED"))
        return Shape::Check;
    if (has(n, "BULLET"))
        return Shape::Bullet;
    // Tested before WORKFLOW, which would otherwise claim WORKFLOW_LINK.
    if (has(n, "WORKFLOW_LINK") || has(n, "TRANSITION"))
        return Shape::Arrow;
    // Also ahead of WORKFLOW, so a name with both words shows a single state rather than the two
    // joined boxes.
    if (has(n, "STATE") || has(n, "STATUS"))
        return Shape::State;
    if (has(n, "WORKFLOW"))
        return Shape::Flow;
    if (has(n, "FOLDER") || has(n, "VAULT") || has(n, "OFFLINE"))
        return Shape::Folder;
    // USERS contains USER, so the group has to be tested first.
    if (has(n, "GROUP") || has(n, "USERS"))
        return Shape::People;
    if (has(n, "USER") || has(n, "AVATAR"))
        return Shape::Person;
    if (has(n, "FLAG"))
        return Shape::Flag;
    if (has(n, "LIGHT"))
        return Shape::Light;
    if (has(n, "MOVE") || has(n, "ARROW") || has(n, "SORT") || has(n, "EXPAND") || has(n, "COLLAPSE") || has(n, "TREE_")
        || has(n, "DROPDOWN") || has(n, "EXPORT") || has(n, "IMPORT"))
        return Shape::Arrow;
    if (has(n, "SEARCH") || has(n, "FILTER") || has(n, "WHERE_USED") || has(n, "CONTAINS"))
        return Shape::Glass;
    if (has(n, "COMPUTER") || has(n, "SERVER") || has(n, "DISPLAY") || has(n, "NETWORK"))
        return Shape::Monitor;
    if (has(n, "MAIL") || has(n, "NOTIFICATION"))
        return Shape::Envelope;
    if (has(n, "WARNING"))
        return Shape::Triangle;
    // INAVLID is a spelling of its own, matched here and in colourFor. Dropping it would send such
    // a name on to the later tests and to a hashed colour.
    if (has(n, "STOP") || has(n, "ERROR") || has(n, "REVOKE") || has(n, "INVALID") || has(n, "INAVLID")
        || has(n, "INCOMPATIBLE") || has(n, "DELETE") || has(n, "CLOSE"))
        return Shape::Octagon;
    if (has(n, "PLUS") || has(n, "NEW"))
        return Shape::Plus;
    if (has(n, "MINUS"))
        return Shape::Minus;
    if (has(n, "FILE") || has(n, "CARD") || has(n, "DOCUMENT") || has(n, "TEMPLATE") || has(n, "LOG")
        || has(n, "SCRIPT") || has(n, "UNKNOWN") || has(n, "PROPERTY") || has(n, "BOM"))
        return Shape::Page;
    if (has(n, "SETTINGS") || has(n, "SPANNER") || has(n, "CONFIGURA") || has(n, "POLICY"))
        return Shape::Gear;
    // A prefix rather than a meaning, so it decides after the words above have failed.
    if (has(n, "IDI_"))
        return Shape::Disc;
    return Shape::Tile;
}

// Chosen independently of the shape, again by first match: a name with GRAY and FOLDER gives a
// grey folder, one with just FOLDER a yellow one.
QColor colourFor(const QString &n)
{
    if (has(n, "WHITE"))
        return QColor(250, 250, 250);
    if (has(n, "GRAY") || has(n, "DISABLED") || has(n, "OFFLINE"))
        return QColor(128, 128, 128);
    if (has(n, "RED") || has(n, "STOP") || has(n, "ERROR") || has(n, "DELETE") || has(n, "INVALID")
        || has(n, "INAVLID"))
        return QColor(200, 40, 40);
    if (has(n, "GREEN") || has(n, "_OK") || has(n, "ADDED") || has(n, "CHECK"))
        return QColor(40, 150, 60);
    if (has(n, "YELLOW") || has(n, "WARNING") || has(n, "FOLDER"))
        return QColor(220, 170, 30);
    // Everything else: a hue from the name, so that neighbours differ. The
    // hash is fixed (FNV-1a), not Qt's per-process seeded one, so a picture
    // keeps its colour from one start to the next.
    std::uint32_t h = 2166136261u;
    for (const QChar c : n) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    // Hue is 0 to 359, saturation 150 to 229 and value 150 to 219, which avoids pale and very dark
    // colours. The name "A" hashes to 3289118412 and gives hue 12, saturation 209 and value 183.
    // Changing the hash or these ranges recolours the pictures that reach this line.
    return QColor::fromHsv(int(h % 360), 150 + int((h >> 9) % 80), 150 + int((h >> 17) % 70));
}

// The points of an outline given on the unit square, on an icon of side s.
QPolygonF scaled(qreal s, std::initializer_list<QPointF> unit)
{
    // On a side of 32 the point (0.50, 0.25) becomes (16, 8); y grows downwards.
    QPolygonF out;
    for (const QPointF &point : unit)
        out << QPointF(s * point.x(), s * point.y());
    return out;
}

// The same outline as a closed path.
QPainterPath outline(qreal s, std::initializer_list<QPointF> unit)
{
    QPainterPath path;
    path.addPolygon(scaled(s, unit));
    // addPolygon leaves the path open; without this the pen would not draw the last edge.
    path.closeSubpath();
    return path;
}

// Coordinates are fractions of the side s, so one description serves all sizes. The pen and brush
// set first are the defaults for each case; cases that change them do not put them back, so the
// caller's painter comes out altered.
void drawShape(QPainter &p, Shape shape, const QColor &c, qreal s)
{
    const QColor dark = c.darker(160);
    // The line is 2 wide at size 32 and 1 at size 16; the lower limit keeps it from fading on
    // smaller icons.
    p.setPen(QPen(dark, std::max<qreal>(1.0, s / 16.0)));
    p.setBrush(c);
    switch (shape) {
    case Shape::Folder:
        p.drawPath(outline(s, {{0.06, 0.22}, {0.40, 0.22}, {0.48, 0.32}, {0.94, 0.32}, {0.94, 0.86}, {0.06, 0.86}}));
        break;
    case Shape::Page:
        p.setBrush(QColor(250, 250, 250));
        p.drawPath(outline(s, {{0.18, 0.06}, {0.62, 0.06}, {0.84, 0.28}, {0.84, 0.94}, {0.18, 0.94}}));
        p.setBrush(c);
        // The coloured band covers the lower part of the white sheet and ends on its bottom edge,
        // 0.60 + 0.34 = 0.94.
        p.drawRect(QRectF(s * 0.18, s * 0.60, s * 0.66, s * 0.34));
        break;
    case Shape::Person:
        p.drawEllipse(QRectF(s * 0.32, s * 0.06, s * 0.36, s * 0.36));
        // Angles are in sixteenths of a degree, so this is the upper half of the ellipse. Its box
        // runs past the icon, but the flat edge lies at its middle, 0.48 + 0.45 = 0.93, so the
        // shoulders stay inside.
        p.drawChord(QRectF(s * 0.14, s * 0.48, s * 0.72, s * 0.90), 0, 180 * 16);
        break;
    case Shape::People:
        p.drawEllipse(QRectF(s * 0.08, s * 0.14, s * 0.30, s * 0.30));
        p.drawChord(QRectF(s * 0.00, s * 0.50, s * 0.48, s * 0.80), 0, 180 * 16);
        p.drawEllipse(QRectF(s * 0.56, s * 0.10, s * 0.32, s * 0.32));
        p.drawChord(QRectF(s * 0.46, s * 0.48, s * 0.54, s * 0.90), 0, 180 * 16);
        break;
    case Shape::Check:
    case Shape::Box:
        p.setBrush(QColor(255, 255, 255));
        p.drawRect(QRectF(s * 0.10, s * 0.10, s * 0.80, s * 0.80));
        if (shape == Shape::Check) {
            // The tick takes the picture's colour through the pen, as the box itself is white; it
            // is 4 wide at size 32.
            p.setPen(QPen(c, std::max<qreal>(1.5, s / 8.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(scaled(s, {{0.24, 0.50}, {0.42, 0.70}, {0.76, 0.28}}));
        }
        break;
    case Shape::Half:
        p.setBrush(QColor(255, 255, 255));
        p.drawRect(QRectF(s * 0.10, s * 0.10, s * 0.80, s * 0.80));
        p.setBrush(c);
        p.drawRect(QRectF(s * 0.30, s * 0.30, s * 0.40, s * 0.40));
        break;
    case Shape::Radio:
    case Shape::RadioOn:
        p.setBrush(QColor(255, 255, 255));
        p.drawEllipse(QRectF(s * 0.12, s * 0.12, s * 0.76, s * 0.76));
        if (shape == Shape::RadioOn) {
            p.setBrush(c);
            p.drawEllipse(QRectF(s * 0.32, s * 0.32, s * 0.36, s * 0.36));
        }
        break;
    case Shape::Flag:
        p.drawRect(QRectF(s * 0.16, s * 0.08, s * 0.06, s * 0.86));
        p.drawPolygon(scaled(s, {{0.22, 0.10}, {0.88, 0.28}, {0.22, 0.52}}));
        break;
    case Shape::Light:
    // Both are a plain circle; the difference between them comes from the colour.
    case Shape::Disc:
        p.drawEllipse(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84));
        break;
    case Shape::Arrow:
        p.drawPolygon(scaled(
            s, {{0.50, 0.06}, {0.92, 0.50}, {0.66, 0.50}, {0.66, 0.94}, {0.34, 0.94}, {0.34, 0.50}, {0.08, 0.50}}));
        break;
    case Shape::Glass:
        p.setBrush(c.lighter(150));
        p.drawEllipse(QRectF(s * 0.08, s * 0.08, s * 0.58, s * 0.58));
        // The handle is a single thick line, about 4.6 wide at size 32, with round ends.
        p.setPen(QPen(dark, std::max<qreal>(2.0, s / 7.0), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.60, s * 0.60), QPointF(s * 0.90, s * 0.90));
        break;
    case Shape::Monitor:
        p.drawRect(QRectF(s * 0.08, s * 0.10, s * 0.84, s * 0.58));
        p.drawRect(QRectF(s * 0.30, s * 0.78, s * 0.40, s * 0.12));
        break;
    case Shape::Envelope:
        p.drawRect(QRectF(s * 0.06, s * 0.20, s * 0.88, s * 0.60));
        p.drawPolyline(scaled(s, {{0.06, 0.20}, {0.50, 0.56}, {0.94, 0.20}}));
        break;
    case Shape::Triangle:
        p.drawPolygon(scaled(s, {{0.50, 0.06}, {0.94, 0.92}, {0.06, 0.92}}));
        break;
    case Shape::Octagon: {
        QPolygonF oct;
        for (int i = 0; i < 8; ++i) {
            // Starting at 22.5 degrees puts flat sides at top, bottom, left and right. With a
            // radius of 0.46 those sides lie about 0.075 from the icon's edges.
            const qreal a = (22.5 + 45.0 * i) * M_PI / 180.0;
            oct << QPointF(s * 0.5 + s * 0.46 * std::cos(a), s * 0.5 + s * 0.46 * std::sin(a));
        }
        p.drawPolygon(oct);
        break;
    }
    case Shape::Plus:
    case Shape::Minus:
        p.drawRect(QRectF(s * 0.10, s * 0.40, s * 0.80, s * 0.20));
        if (shape == Shape::Plus)
            p.drawRect(QRectF(s * 0.40, s * 0.10, s * 0.20, s * 0.80));
        break;
    case Shape::Corner:
        // Overlays cover only the lower-left corner so the base icon stays visible.
        p.setBrush(QColor(255, 255, 255));
        p.drawRect(QRectF(s * 0.02, s * 0.56, s * 0.42, s * 0.42));
        p.setPen(QPen(c, std::max<qreal>(1.5, s / 10.0), Qt::SolidLine, Qt::RoundCap));
        // The long stroke and the two short ones meet at (0.36, 0.64), forming an arrow that
        // points up and to the right.
        p.drawLine(QPointF(s * 0.10, s * 0.90), QPointF(s * 0.36, s * 0.64));
        p.drawLine(QPointF(s * 0.20, s * 0.64), QPointF(s * 0.36, s * 0.64));
        p.drawLine(QPointF(s * 0.36, s * 0.64), QPointF(s * 0.36, s * 0.80));
        break;
    case Shape::Gear:
        p.drawEllipse(QRectF(s * 0.12, s * 0.12, s * 0.76, s * 0.76));
        for (int i = 0; i < 4; ++i) {
            // Each bar passes through the centre and makes two teeth, so four bars give eight.
            // Saving and restoring keeps the shift and rotation from adding up between rounds.
            p.save();
            p.translate(s * 0.5, s * 0.5);
            p.rotate(45.0 * i);
            p.drawRect(QRectF(-s * 0.08, -s * 0.50, s * 0.16, s * 1.0));
            p.restore();
        }
        // Drawn last so that the hub covers the crossing bars.
        p.setBrush(QColor(255, 255, 255));
        p.drawEllipse(QRectF(s * 0.36, s * 0.36, s * 0.28, s * 0.28));
        break;
    case Shape::State:
        // A workflow state: the rounded box the workflow editor draws, with a
        // band across its top.
        p.drawRoundedRect(QRectF(s * 0.06, s * 0.18, s * 0.88, s * 0.64), s * 0.14, s * 0.14);
        p.setBrush(c.lighter(150));
        p.drawRoundedRect(QRectF(s * 0.06, s * 0.18, s * 0.88, s * 0.20), s * 0.10, s * 0.10);
        break;
    case Shape::Flow:
        // A workflow: two states joined by a transition.
        p.drawRoundedRect(QRectF(s * 0.04, s * 0.08, s * 0.44, s * 0.32), s * 0.08, s * 0.08);
        p.drawRoundedRect(QRectF(s * 0.52, s * 0.60, s * 0.44, s * 0.32), s * 0.08, s * 0.08);
        p.setBrush(Qt::NoBrush);
        // Runs from the middle of the first box's lower edge (0.26, 0.40) down and across to the
        // middle of the second box's left edge (0.52, 0.76). Moving a box means moving these
        // points too.
        p.drawPolyline(scaled(s, {{0.26, 0.40}, {0.26, 0.76}, {0.52, 0.76}}));
        break;
    case Shape::Bullet:
        p.drawEllipse(QRectF(s * 0.30, s * 0.30, s * 0.40, s * 0.40));
        break;
    case Shape::Tile:
        p.drawRoundedRect(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88), s * 0.18, s * 0.18);
        // A light inner frame, so that a picture with no shape of its own
        // still reads as an icon rather than a plain block of colour.
        p.setPen(QPen(c.lighter(160), std::max<qreal>(1.0, s / 16.0)));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(s * 0.22, s * 0.22, s * 0.56, s * 0.56), s * 0.10, s * 0.10);
        break;
    }
}

} // namespace

// Returns a null image for an empty name or a size outside 1 to 1024.
QImage drawPicture(const QString &name, int size)
{
    if (size < 1 || size > 1024 || name.isEmpty())
        return QImage();
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so the background must be cleared before painting.
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintPicture(p, name, size);
    p.end();
    // Painting uses the premultiplied format; the caller receives plain ARGB.
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Paints at the painter's current origin and, unlike drawPicture, checks neither name nor size.
void paintPicture(QPainter &p, const QString &name, int size)
{
    p.setRenderHint(QPainter::Antialiasing);
    drawShape(p, shapeFor(name), colourFor(name), size);
}

QImage themePicture(const QString &name, int size)
{
    if (size < 1 || size > 1024)
        return QImage();
    // Theme icons render through pixmaps, which belong to the GUI thread; a
    // picture asked for on another thread is drawn instead.
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return QImage();
    const QString iconName = themeIconName(name);
    if (iconName.isEmpty() || activeIconTheme().isEmpty())
        return QImage();
    const QIcon icon = QIcon::fromTheme(iconName);
    if (icon.isNull())
        return QImage();
    // The theme may deliver another size than asked for, so the result is fitted below rather than
    // used as it is.
    const QPixmap pixmap = icon.pixmap(QSize(size, size));
    if (pixmap.isNull())
        return QImage();
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage source = pixmap.toImage();
    // Keeps the proportions and centres the rest: a 24 by 12 source at size 48 becomes 48 by 24
    // with 12 empty rows above and below.
    const QSize scaled = source.size().scaled(size, size, Qt::KeepAspectRatio);
    p.drawImage(QRect(QPoint((size - scaled.width()) / 2, (size - scaled.height()) / 2), scaled), source);
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Handles wizard bands first, then banners and product pictures; an id in none of these groups
// gives a null image.
QImage drawBitmap(std::int32_t id)
{
    if (isWizardBandBitmap(id)) {
        // The band behind a wizard's page list: a slight light edge at the
        // top, then the band's own colour (0x8FB5FB), so that the white page
        // titles stay readable and a band taller than the picture goes on in
        // that colour. Wide and tall enough for a band at every scale; the
        // wizard clips it to the band.
        const QSize size = id == 249 ? QSize(512, 1024) : QSize(512, 64);
        QImage image(size, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, 0, size.height());
        g.setColorAt(0, QColor(0xA9, 0xC7, 0xFC));
        // For 249 the final colour is reached at 5 percent, about row 51 of 1024, and stays the
        // same below. The other bands fade over their whole height of 64.
        g.setColorAt(id == 249 ? 0.05 : 1.0, QColor(0x8F, 0xB5, 0xFB));
        g.setColorAt(1, QColor(0x8F, 0xB5, 0xFB));
        p.fillRect(image.rect(), g);
        p.end();
        return image;
    }
    // The banners come in the five small-icon widths (16, 20, 24, 32, 40).
    int scale100 = 100;
    // Ids not listed here keep 100 percent.
    if (id == 958 || id == 962)
        scale100 = 125;
    else if (id == 959 || id == 963)
        scale100 = 150;
    else if (id == 960 || id == 964)
        scale100 = 200;
    else if (id == 961)
        scale100 = 250;
    QSize size;
    // Multiplying before dividing keeps the sizes exact: at 125 percent a banner is 500 by 75 and
    // a product picture 200 by 200.
    if (isBannerBitmap(id))
        size = QSize(400 * scale100 / 100, 60 * scale100 / 100);
    else if (isProductBitmap(id))
        size = QSize(160 * scale100 / 100, 160 * scale100 / 100);
    else
        return QImage();
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(30, 70, 130));
    g.setColorAt(1, QColor(90, 160, 210));
    p.fillRect(image.rect(), g);
    // Fonts need a QGuiApplication; without one the picture is returned as a bare gradient.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // The about box writes its own texts over the banner's left part, so
        // the banner keeps its name small in the top right corner; the
        // product picture shows the name on two lines within its width.
        p.setPen(Qt::white);
        QFont font;
        font.setBold(true);
        // Margin and text follow the height: a 60 high banner gets a margin of 6 and 12 pixel
        // text, a 160 high product picture 16 and 22.
        const int margin = size.height() / 10;
        const QRect inner = image.rect().adjusted(margin, margin, -margin, -margin);
        if (isBannerBitmap(id)) {
            font.setPixelSize(size.height() / 5);
            p.setFont(font);
            p.drawText(inner, Qt::AlignRight | Qt::AlignTop, QStringLiteral("Quillbrook Tidewell"));
        } else {
            font.setPixelSize(size.height() / 7);
            p.setFont(font);
            p.drawText(inner, Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("Quillbrook Tidewell"));
        }
    }
    p.end();
    return image;
}

QByteArray clickSound()
{
    // 16-bit mono PCM at 22,050 Hz: 30 ms of a decaying 2 kHz tone.
    constexpr int rate = 22050;
    // Integer division gives 661 samples, so the sound data is 1322 bytes.
    constexpr int samples = rate * 30 / 1000;
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        // The tone starts at zero and decays to about 1 percent by the end, which avoids a hard
        // cut. The factor 12000 below keeps samples well within 16 bits.
        const double v = std::sin(2.0 * M_PI * 2000.0 * t) * std::exp(-t * 150.0);
        qToLittleEndian<qint16>(qint16(v * 12000), pcm.data() + 2 * i);
    }
    QByteArray wav;
    // These helpers append numbers in little-endian order, as WAV requires, whatever the host's
    // byte order.
    auto u32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian<quint32>(v, b);
        wav.append(b, 4);
    };
    auto u16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian<quint16>(v, b);
        wav.append(b, 2);
    };
    wav.append("RIFF", 4);
    // Counts the bytes after this field: 36 of remaining header plus the samples, here 1358.
    u32(quint32(36 + pcm.size()));
    wav.append("WAVEfmt ", 8);
    // Length of the format block, whose fields follow in fixed order: PCM, one channel, sample
    // rate, bytes per second, bytes per sample frame, bits per sample. Changing the sample width
    // or channel count means changing the last three together.
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data", 4);
    u32(quint32(pcm.size()));
    wav.append(pcm);
    return wav;
}

} // namespace glyphery
