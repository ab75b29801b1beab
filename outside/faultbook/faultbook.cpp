// The error-resource library: the icons and bitmaps that the tools share,
// looked up by resource id. Our own artwork is drawn in code (shapes only,
// so no font or display is needed) and handed out as PNG bytes.
//
//   faultbookResource(kind, id, size, &data, &length) -> 0 or -1
//     kind 1: icon `id` at `size` pixels (16, 32, ...); kind 2: bitmap `id`.
//   The bytes stay valid until the library is unloaded.

#include <QBuffer>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QPainterPath>

#include <mutex>
#include <tuple>

namespace {

QImage drawIcon(int id, int size)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    if (id == 100) {
        // The product mark: a vault drum in blue with a light band.
        p.setBrush(QColor(0x1F, 0x5F, 0xA8));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8), s * 0.15, s * 0.15);
        p.setBrush(QColor(0xE8, 0xF0, 0xFA));
        p.drawRect(QRectF(s * 0.2, s * 0.42, s * 0.6, s * 0.16));
    } else {
        // The export-file type: a sheet with a folded corner and an arrow.
        QPainterPath sheet;
        sheet.moveTo(s * 0.2, s * 0.05);
        sheet.lineTo(s * 0.65, s * 0.05);
        sheet.lineTo(s * 0.85, s * 0.25);
        sheet.lineTo(s * 0.85, s * 0.95);
        sheet.lineTo(s * 0.2, s * 0.95);
        sheet.closeSubpath();
        p.setBrush(Qt::white);
        p.setPen(QPen(QColor(0x40, 0x40, 0x40), std::max(1.0, s / 16)));
        p.drawPath(sheet);
        p.setBrush(QColor(0x2E, 0x8B, 0x57));
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(s * 0.35, s * 0.45, s * 0.3, s * 0.15));
    }
    return img;
}

// A file vault: a database drum of three stacked discs, with a document
// folder leaning against it, drawn into `area`.
void drawVault(QPainter &p, const QRectF &area)
{
    const qreal w = area.width(), h = area.height();
    const QColor blue(0x1F, 0x5F, 0xA8), light(0x9C, 0xC2, 0xEA), edge(0x12, 0x3D, 0x6E);
    const qreal dw = w * 0.62, dx = area.left() + w * 0.04, ry = h * 0.09;
    p.setPen(QPen(edge, std::max<qreal>(1.0, w / 60.0)));
    for (int i = 2; i >= 0; --i) {
        const qreal top = area.top() + h * (0.12 + 0.24 * i);
        const qreal bottom = top + h * 0.22;
        QPainterPath body;
        body.moveTo(dx, top + ry);
        body.lineTo(dx, bottom);
        body.arcTo(QRectF(dx, bottom - ry, dw, 2 * ry), 180, 180);
        body.lineTo(dx + dw, top + ry);
        body.closeSubpath();
        p.setBrush(blue);
        p.drawPath(body);
        p.setBrush(light);
        p.drawEllipse(QRectF(dx, top, dw, 2 * ry));
    }
    // The folder in front, lower right.
    const qreal fx = area.left() + w * 0.42, fy = area.top() + h * 0.52, fw = w * 0.54, fh = h * 0.40;
    QPainterPath folder;
    folder.moveTo(fx, fy + fh * 0.18);
    folder.lineTo(fx + fw * 0.36, fy + fh * 0.18);
    folder.lineTo(fx + fw * 0.44, fy);
    folder.lineTo(fx + fw, fy);
    folder.lineTo(fx + fw, fy + fh);
    folder.lineTo(fx, fy + fh);
    folder.closeSubpath();
    p.setPen(QPen(QColor(0x9A, 0x6A, 0x10), std::max<qreal>(1.0, w / 60.0)));
    p.setBrush(QColor(0xF2, 0xC1, 0x4E));
    p.drawPath(folder);
    p.setBrush(QColor(0xF8, 0xD8, 0x82));
    p.drawRect(QRectF(fx, fy + fh * 0.34, fw, fh * 0.66));
}

QImage drawBitmap(int id)
{
    QSize size(150, 150);
    if (id == 213)
        size = QSize(500, 60); // wizard header
    else if (id >= 214)
        size = QSize(164, 314); // wizard side image
    QImage img(size, QImage::Format_ARGB32);
    img.fill(QColor(0xF4, 0xF7, 0xFB));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (id == 213) {
        // The header: the vault at the right end, where the page's titles
        // leave room.
        drawVault(p, QRectF(size.width() - 62, 4, 54, 52));
    } else if (id >= 214) {
        // The side strip: the vault in its upper part, on the plain
        // background the page continues below the picture.
        drawVault(p, QRectF(size.width() * 0.14, 24, size.width() * 0.72, size.width() * 0.72));
    } else {
        drawVault(p, QRectF(size.width() * 0.1, size.height() * 0.1, size.width() * 0.8, size.height() * 0.8));
    }
    return img;
}

bool known(int kind, int id)
{
    if (kind == 1)
        return id == 100 || id == 108;
    if (kind == 2)
        return id == 208 || id == 213 || id == 214 || (id >= 218 && id <= 221);
    return false;
}

std::mutex g_mutex;
QMap<std::tuple<int, int, int>, QByteArray> g_cache;

} // namespace

extern "C" __attribute__((visibility("default"))) int faultbookResource(int kind, int id, int size,
                                                                        const unsigned char **data, int *length)
{
    if (!data || !length || !known(kind, id) || (kind == 1 && (size < 8 || size > 256)))
        return -1;
    if (kind == 2)
        size = 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto key = std::make_tuple(kind, id, size);
    auto it = g_cache.find(key);
    if (it == g_cache.end()) {
        const QImage img = kind == 1 ? drawIcon(id, size) : drawBitmap(id);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, "PNG");
        it = g_cache.insert(key, png);
    }
    *data = reinterpret_cast<const unsigned char *>(it->constData());
    *length = int(it->size());
    return 0;
}
