/*
 * Paints the top of an about box: a banner with up to three lines of text over it, then a shaded
 * edge into white. The constructor settles the texts and passes the banner to mvSetBitmap, which
 * has renderCache draw everything once through miRender. Later paints copy that cached image, or
 * call miRender directly when there is none. m_height ties the steps together: it starts as the
 * banner's height, becomes the height of the texts, and tells AboutBackground where its rows
 * begin.
 */
#include "shared/ui/aboutwidgets.h"

#include "controls/dpihelper.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "shared/infra/settings.h"
#include "shared/ui/wficonloader.h"

#include <QFontMetricsF>
#include <QPainter>

namespace Lumo {

namespace {

// The default value of the machine product key (an expandable string has
// its %NAME% variables expanded); empty when the key or value is missing.
QString productNameFromRegistry()
{
    Registry key;
    QString text;
    if (!key.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_QUERY_VALUE, false)
        || !key.mbGetString(QString(), text))
        return QString();
    return text;
}

QFont headerFont(const QString &face, int height)
{
    QFont font(face);
    font.setFamilies({face, QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setWeight(QFont::Normal);
    setLogicalFontHeight(font, height);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

} // namespace

AboutHeader::AboutHeader(int width, const QString &caption, const QString &productName)
    : m_width(width)
    , m_product(productName)
    , m_caption(caption)
    , m_notice(soNoticeLine())
{
    const hs::IconHandle banner = ghLoadWfBitmapResource(siBannerResource(CDPIHelper::screen().smallIconWidth));
    // The name must be final before mvSetBitmap draws it into the cache. An empty registry value
    // counts as a missing one and falls through to goGetProductName.
    if (m_product.isEmpty())
        m_product = productNameFromRegistry();
    if (m_product.isEmpty())
        m_product = goGetProductName();
    mvSetBitmap(banner.image());
}

AboutHeader::~AboutHeader() = default;

int AboutHeader::siBannerResource(int smallIconWidth)
{
    // Each bound is exclusive, so a width of 24 fails the first two tests and gets 959.
    if (smallIconWidth < 20)
        return 342;
    if (smallIconWidth < 24)
        return 958;
    if (smallIconWidth < 32)
        return 959;
    if (smallIconWidth < 40)
        return 960;
    return 961;
}

QString AboutHeader::soNoticeLine() { return QStringLiteral("Copyright \u00A9 Tarnwick. All rights reserved."); }

void AboutHeader::mvSetBitmap(const QImage &bitmap)
{
    m_bitmap = bitmap.isNull() ? QImage() : bitmap.convertToFormat(QImage::Format_ARGB32);
    m_height = m_bitmap.height();
    // Dropped before the early return, so a null bitmap cannot leave the previous header on show.
    m_cache = QImage();
    if (m_bitmap.isNull() || m_width <= 0)
        return;
    renderCache();
}

void AboutHeader::renderCache()
{
    // The header grows to the height its texts need; a banner lower than
    // that is stretched to the full height so the texts are never cut.
    m_height = std::max(m_height, textBlockHeight());
    QImage cache(m_width, m_height, QImage::Format_ARGB32_Premultiplied);
    if (cache.isNull())
        return; // without a cache every paint renders directly
    cache.fill(Qt::transparent);
    // miRender draws at m_x, m_y, but the cache starts at 0, 0; mvDraw adds the position when it
    // copies the cache.
    const int savedX = std::exchange(m_x, 0);
    const int savedY = std::exchange(m_y, 0);
    {
        QPainter g(&cache);
        // The text height replaces the banner's here. With a banner of 150 rows and texts needing
        // 104, the cache has 150 rows but mvDraw copies the top 104, so the banner is cropped, not
        // shrunk.
        m_height = miRender(g);
    }
    m_x = savedX;
    m_y = savedY;
    m_cache = cache;
}

// Must use the same fonts, rounding and margins as miRender, whose result replaces this one. Rows
// of 30, 30 and 20 with a scaled gap of 3 give 10 + 80 + 3 + 10 = 103.
int AboutHeader::textBlockHeight() const
{
    CDPIHelper *dpi = CDPIHelper::get();
    int total = 0;
    if (!m_product.isEmpty())
        total += int(QFontMetricsF(headerFont(QStringLiteral("Arial"), dpi->scaleY(26))).height());
    if (!m_caption.isEmpty())
        total += int(QFontMetricsF(headerFont(QStringLiteral("Arial"), dpi->scaleY(26))).height());
    if (!m_notice.isEmpty())
        total += int(QFontMetricsF(headerFont(QStringLiteral("Segoe UI"), dpi->scaleY(18))).height());
    return 10 + total + dpi->scaleY(3) + 10;
}

int AboutHeader::miRender(QPainter &g)
{
    const int bmpW = m_bitmap.width();
    const int bmpH = m_bitmap.height();
    if (bmpW >= m_width) {
        // A wide banner keeps its right end: 600 pixels in a header of 400 are read from x = 200.
        g.drawImage(QRect(m_x, m_y, m_width, m_height), m_bitmap, QRect(bmpW - m_width, 0, m_width, bmpH));
    } else {
        const int left = m_x + m_width - bmpW;
        g.drawImage(QRect(left, m_y, bmpW, m_height), m_bitmap);
        // A narrow banner sits at the right, and its top left pixel colours the gap so that the
        // two blend.
        const QColor fill = bmpW > 0 && bmpH > 0 ? QColor::fromRgba(m_bitmap.pixel(0, 0)) : QColor(0, 0, 0);
        g.fillRect(QRect(m_x, m_y, left - m_x, m_height), fill);
    }

    CDPIHelper *dpi = CDPIHelper::get();
    const QFont big = headerFont(QStringLiteral("Arial"), dpi->scaleY(26));
    const QFont small = headerFont(QStringLiteral("Segoe UI"), dpi->scaleY(18));
    g.save();
    g.setRenderHint(QPainter::TextAntialiasing, true);
    QRectF box(m_x + 16, m_y + 10, m_width - 26, m_height);
    int total = 0;
    const QString texts[3] = {m_product, m_caption, m_notice};
    for (int i = 0; i < 3; ++i) {
        if (texts[i].isEmpty())
            continue;
        const QFont &font = i == 2 ? small : big;
        g.setFont(font);
        const int flags = int(Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine);
        auto at = [&](QRgb colour, qreal ox, qreal oy) {
            g.setPen(QColor::fromRgba(colour));
            g.drawText(box.translated(ox, oy), flags, texts[i]);
        };
        // The translucent, shifted copies go first so that the opaque white text lies on top of
        // them.
        for (const QPointF &o : {QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)})
            at(0x5AC88201, o.x(), o.y());
        for (const QPointF &o : {QPointF(0, 0), QPointF(2, 0), QPointF(2, 2), QPointF(0, 2)})
            at(0x32C88201, o.x(), o.y());
        at(0xFFFFFFFF, 0, 0);
        const int h = int(QFontMetricsF(font).height());
        total += h;
        box.translate(0, h);
    }
    g.restore();
    return 10 + total + dpi->scaleY(3) + 10;
}

void AboutHeader::mvDraw(QPainter &g, int dx, int dy, int, int, int)
{
    if (m_bitmap.height() <= 0)
        return;
    if (!m_cache.isNull()) {
        g.drawImage(QPoint(m_x + dx, m_y + dy), m_cache, QRect(0, 0, m_width, m_height));
        return;
    }
    g.save();
    g.translate(dx, dy);
    miRender(g);
    g.restore();
}

AboutBackground::~AboutBackground() = default;

void AboutBackground::mvDraw(QPainter &g, int dx, int dy, int state, int rightLimit, int reserved)
{
    int bottom = m_rect.top;
    if (m_header) {
        m_header->mvDraw(g, dx, dy, state, rightLimit, reserved);
        // Without a banner the header paints nothing, so the rows start at the top of m_rect
        // instead.
        if (m_header->hasBitmap())
            bottom = m_header->mvGetRect().bottom;
    }
    const int left = m_rect.left + dx;
    const int width = m_rect.width();
    int y = bottom + dy;
    // With bottom + dy at 104 the grey rows fill 104 to 108 and white starts at 109.
    for (int grey : {220, 232, 240, 248, 252})
        g.fillRect(QRect(left, y++, width, 1), QColor(grey, grey, grey));
    if (m_rect.bottom + dy > y)
        g.fillRect(QRect(left, y, width, m_rect.bottom + dy - y), Qt::white);
}

} // namespace Lumo
