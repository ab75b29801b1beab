/*
 * Collects text, pictures and separator lines into rows, splits them into pages and paints one
 * page per call. newItem copies the current font, tab stops and alignment into each item, so these
 * are set before adding. mvPrint scales the painter and calls printPage, which on a job's first
 * page works out the page rectangle and each page's first row; printRow and drawItem place the
 * items. The rectangle and page starts last until the final page, so a job is printed through one
 * object, with the caller raising currentPage while continuePrinting is set. layoutPropertiesPage
 * fills such a layout.
 */
#include "admin/servertree/printhelper.h"

#include "platform/dynlib.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "shared/adminbase/adminnode.h"
#include "shared/infra/settings.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace {

// The page count a job has not worked out yet.
constexpr int kUncounted = 0xFFFF;
// A separator row's height and the line's offset in it.
constexpr int kSeparatorHeight = 80;
constexpr int kSeparatorOffset = 40;

QString formatNow(const QString &pattern)
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char buffer[128];
    const std::size_t size = std::strftime(buffer, sizeof(buffer), pattern.toLocal8Bit().constData(), &local);
    return QString::fromLocal8Bit(buffer, qsizetype(size));
}

} // namespace

PrintHelper::PrintHelper(bool withHeader, const QString &headerText, const QLocale &locale)
{
    // newItem puts items into the last row, so there has to be one from the start.
    m_rows.emplace_back();
    if (!withHeader)
        return;
    m_header = std::make_unique<PrintHelper>();
    PrintHelper &h = *m_header;
    h.m_newItem = true;
    h.m_font.height = 60;
    h.m_rightAlign = 1;
    // The time is taken here, so the header shows when the layout was made, not when it was
    // printed.
    if (!headerText.isEmpty())
        h.mvAddText(headerText);
    else
        h.mvAddText(formatNow(soHeaderPattern(siLocaleDateOrder(locale), siLocaleTimeFormat(locale))));
    h.mvNewLine();
    h.newItem(ikPageNumber);
}

PrintHelper::~PrintHelper() = default;

QString PrintHelper::soHeaderPattern(int dateOrder, int timeFormat)
{
    QString pattern = dateOrder == 0 ? QStringLiteral("%m-%d-%Y")
        : dateOrder == 1             ? QStringLiteral("%d-%m-%Y")
                                     : QStringLiteral("%Y-%m-%d");
    pattern += QLatin1Char(' ');
    pattern += timeFormat == 1 ? QStringLiteral("%H:%M:%S") : QStringLiteral("%I:%M:%S %p");
    return pattern;
}

int PrintHelper::siLocaleDateOrder(const QLocale &locale)
{
    // The order of day, month and year in the locale's short date format.
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    const qsizetype d = format.indexOf(QLatin1Char('d'));
    const qsizetype m = format.indexOf(QLatin1Char('M'));
    const qsizetype y = format.indexOf(QLatin1Char('y'));
    // A year missing from the format does not stop a match. "M/d/yy" has M at 0, d at 2 and y at 4
    // and gives 0; "dd/MM/yyyy" gives 1; "yyyy-MM-dd" fails both tests and gives 2.
    if (m >= 0 && d >= 0 && m < d && (y < 0 || d < y))
        return 0;
    if (m >= 0 && d >= 0 && d < m && (y < 0 || m < y))
        return 1;
    return 2;
}

int PrintHelper::siLocaleTimeFormat(const QLocale &locale)
{
    return locale.timeFormat(QLocale::ShortFormat).contains(QLatin1Char('H')) ? 1 : 0;
}

QList<int> PrintHelper::soTabPositions(const QList<int> &tabs, const QRect &pageRect, int limit)
{
    QList<int> out;
    if (tabs.isEmpty())
        return out;
    if (tabs.first() >= 0) {
        // With a stop of 1000 and a limit of 4500 the list is 1000, 2000, 3000 and 4000. A stop of
        // 0 gives an empty list, as the loop would never end.
        if (tabs.size() == 1) {
            // One stop: a stop at every multiple of it.
            if (tabs.first() > 0)
                for (qint64 p = tabs.first(); p <= limit; p += tabs.first())
                    out.append(int(p));
            return out;
        }
        return tabs;
    }
    // On a page with left edge 300 and width 4000, stops of -20 and -30 give 1100 and 2300. The
    // percentages are summed before the division, so rounding losses do not build up.
    qint64 sum = 0;
    for (int t : tabs) {
        sum += std::abs(qint64(t));
        out.append(pageRect.left() + int(sum * pageRect.width() / 100));
    }
    return out;
}

QFont PrintHelper::makeFont() const
{
    QFont font(m_font.face);
    // The size is in layout dots: 80 of them at 600 dpi are about 9.6 points. Qt refuses a pixel
    // size below 1, hence the lower bound.
    font.setPixelSize(std::max(1, std::abs(m_font.height)));
    font.setWeight(QFont::Weight(std::clamp(m_font.weight == 0 ? 400 : m_font.weight, 100, 900)));
    font.setItalic(m_font.italic);
    font.setUnderline(m_font.underline);
    font.setStrikeOut(m_font.strikeOut);
    return font;
}

PrintHelper::Item *PrintHelper::newItem(int kind)
{
    auto item = std::make_unique<Item>();
    item->kind = kind;
    item->font = makeFont();
    item->tabStops = m_tabStops;
    item->rightAligned = m_rightAlign;
    // The row owns the item. The plain pointer stays good while rows grow, since the vectors move
    // only the unique_ptr and not the item.
    Item *raw = item.get();
    m_rows.back().push_back(std::move(item));
    return raw;
}

void PrintHelper::mvAddText(const QString &text)
{
    if (text.isEmpty())
        return;
    // Text joins the current item with that item's font, so a changed m_font, tab stop or
    // alignment shows only after m_newItem, a new row or a picture.
    if (!m_newItem && m_current && m_current->kind == ikText) {
        m_current->text += text;
        return;
    }
    m_current = newItem(ikText);
    m_current->text = text;
    m_newItem = false;
}

void PrintHelper::mvNewLine()
{
    m_rows.emplace_back();
    m_current = nullptr;
}

void PrintHelper::mvAddBitmap(const QImage &bitmap, QSize size, QSize source)
{
    Item *item = newItem(ikPicture);
    item->picture = bitmap;
    item->pictureWidth = size.width();
    item->pictureHeight = size.height();
    item->sourceWidth = source.width();
    item->sourceHeight = source.height();
    // Text after a picture starts an item of its own.
    m_current = item;
}

void PrintHelper::mvAddSeparator()
{
    mvNewLine();
    newItem(ikSeparator);
    mvNewLine();
}

void PrintHelper::mvResetPageRect()
{
    // An empty rectangle makes printPage start afresh; without this, rows added in the middle of a
    // job would be printed by the old page starts.
    m_pageRect = QRect();
    m_pageStarts.clear();
}

QString PrintHelper::itemText(const Item &item, const PrintInfo *info) const
{
    if (item.kind == ikPageNumber)
        return QString::asprintf("%d/%d", info ? info->currentPage : 1, info ? info->maxPage : 1);
    return item.text;
}

int PrintHelper::itemHeight(const Item &item, QPainter *painter, const PrintInfo *) const
{
    switch (item.kind) {
    case ikPicture:
        return item.pictureHeight;
    case ikSeparator:
        return kSeparatorHeight;
    default:
        return QFontMetrics(item.font, painter->device()).height();
    }
}

int PrintHelper::itemWidth(const Item &item, QPainter *painter, const PrintInfo *info) const
{
    switch (item.kind) {
    case ikPicture:
        return item.pictureWidth;
    case ikSeparator:
        return -1;
    default:
        return QFontMetrics(item.font, painter->device()).horizontalAdvance(itemText(item, info));
    }
}

int PrintHelper::rowHeight(const Row &row, QPainter *painter, const PrintInfo *info) const
{
    // A row without items is 0 high, so a blank line needs some text, such as a space.
    int h = 0;
    for (const auto &item : row)
        h = std::max(h, itemHeight(*item, painter, info));
    return h;
}

int PrintHelper::bodyHeight(QPainter *painter, const PrintInfo *info) const
{
    int h = 0;
    for (const Row &row : m_rows)
        h += rowHeight(row, painter, info);
    return h;
}

void PrintHelper::paginate(QPainter *painter, const PrintInfo *info, int usable)
{
    // Each page takes the rows that fit; a row taller than a whole page
    // still gets a page of its own, so every row is printed once.
    m_pageStarts.assign(1, 0);
    int used = 0;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const int h = rowHeight(m_rows[i], painter, info);
        // With 1000 usable and three rows of 400, the third would reach 1200 and starts page two,
        // so the starts are 0 and 2. The test on used keeps an oversized first row from leaving an
        // empty page before it.
        if (used > 0 && used + h > usable) {
            m_pageStarts.push_back(int(i));
            used = 0;
        }
        used += h;
    }
}

void PrintHelper::mvPrint(PrintInfo *info, QPainter *painter)
{
    if (!info || !painter)
        return;
    // The layout's sizes (fonts, margins, tab stops, pictures) are dots of
    // a 600 dpi page; the painter is scaled to the device's resolution, so
    // a page prints at the same size on every printer, in a PDF file and in
    // the preview.
    const QPaintDevice *device = painter->device();
    // On a 300 dpi device the scale is 0.5, and a page 2400 dots wide is handed on as 4800 layout
    // dots. A device that gives no resolution is drawn unscaled.
    const double scaleX = device && device->logicalDpiX() > 0 ? device->logicalDpiX() / double(kLayoutDpi) : 1.0;
    const double scaleY = device && device->logicalDpiY() > 0 ? device->logicalDpiY() / double(kLayoutDpi) : 1.0;
    painter->save();
    painter->scale(scaleX, scaleY);
    printPage(info, painter,
              QRectF(info->pageRect.x() / scaleX, info->pageRect.y() / scaleY, info->pageRect.width() / scaleX,
                     info->pageRect.height() / scaleY)
                  .toRect());
    painter->restore();
}

void PrintHelper::printPage(PrintInfo *info, QPainter *painter, const QRect &pageRect)
{
    // Once the rectangle is set, later pages of the job keep it and ignore the one passed in.
    if (m_pageRect.isEmpty()) {
        m_pageRect = pageRect.adjusted(m_marginLeft, m_marginTop, -m_marginRight, -m_marginBottom);
        m_pageStarts.clear();
    }
    const int headerHeight = m_header ? m_header->bodyHeight(painter, info) : 0;
    const int usable = std::max(1, m_pageRect.height() - headerHeight);
    if (m_pageStarts.empty())
        paginate(painter, info, usable);
    // Filled in before the header is drawn, since its page number prints maxPage.
    if (info->maxPage == kUncounted)
        info->maxPage = int(m_pageStarts.size());

    const int page = info->currentPage - 1;
    int y = m_pageRect.top();
    // Pages count from 1 in info. A number past the last page draws nothing and ends the job
    // below.
    if (page >= 0 && page < int(m_pageStarts.size())) {
        if (m_header) {
            // The header's rows are laid out inside this page's rectangle.
            for (const Row &row : m_header->m_rows)
                m_header->printRow(row, m_pageRect, y, painter, info);
        }
        const int first = m_pageStarts[std::size_t(page)];
        const int end = page + 1 < int(m_pageStarts.size()) ? m_pageStarts[std::size_t(page) + 1] : int(m_rows.size());
        for (int i = first; i < end; ++i)
            printRow(m_rows[std::size_t(i)], m_pageRect, y, painter, info);
    }
    if (page + 1 < int(m_pageStarts.size())) {
        info->continuePrinting = true;
        return;
    }
    // Done: the next job counts again.
    info->continuePrinting = false;
    // A caller that wants the page count has to read it before the last page is printed.
    info->maxPage = kUncounted;
    m_pageRect = QRect();
    m_pageStarts.clear();
}

void PrintHelper::printRow(const Row &row, const QRect &page, int &y, QPainter *painter, const PrintInfo *info) const
{
    const int h = rowHeight(row, painter, info);
    // From the first right-aligned item on, the whole rest of the row is placed at the right,
    // whatever the later items' own flags.
    std::size_t firstRight = row.size();
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (row[i]->rightAligned == 1) {
            firstRight = i;
            break;
        }
    }
    int x = page.left();
    for (std::size_t i = 0; i < firstRight; ++i) {
        drawItem(*row[i], page, x, y, h, painter, info);
        x += itemWidth(*row[i], painter, info);
    }
    // The right-aligned rest is packed against the right edge.
    int right = page.left() + page.width();
    // Going backwards keeps the order: with a right edge of 4500 and widths of 300 and 200, the
    // last item starts at 4300 and the one before it at 4000.
    for (std::size_t i = row.size(); i > firstRight; --i) {
        const Item &item = *row[i - 1];
        right -= itemWidth(item, painter, info);
        drawItem(item, page, right, y, h, painter, info);
    }
    y += h;
}

void PrintHelper::drawItem(const Item &item, const QRect &page, int x, int y, int h, QPainter *painter,
                           const PrintInfo *info) const
{
    switch (item.kind) {
    case ikPicture: {
        const QRect target(x, y + h / 2 - item.pictureHeight / 2, item.pictureWidth, item.pictureHeight);
        painter->drawImage(target, item.picture, QRect(0, 0, item.sourceWidth, item.sourceHeight));
        return;
    }
    case ikSeparator: {
        painter->save();
        painter->setPen(QPen(Qt::black, 3, Qt::SolidLine));
        painter->drawLine(page.left(), y + kSeparatorOffset, page.left() + page.width(), y + kSeparatorOffset);
        painter->restore();
        return;
    }
    default:
        break;
    }
    painter->save();
    painter->setFont(item.font);
    const QFontMetrics metrics(item.font, painter->device());
    // The text's bottom sits on the row's bottom; tab positions count from 0.
    const int baseline = y + h - metrics.descent();
    const QString text = itemText(item, info);
    const QStringList runs = text.split(QLatin1Char('\t'));
    // Stops far enough to the right for every tab of the text.
    const qint64 reach = qint64(std::max(page.left() + page.width(), x)) + metrics.horizontalAdvance(text)
        + qint64(runs.size()) * std::max(1, item.tabStops.value(0));
    const QList<int> stops = soTabPositions(item.tabStops, page, int(std::min<qint64>(reach, 1 << 24)));
    int runX = x;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        if (i > 0) {
            // The stop must lie beyond runX: with stops at 1000 and 2000, a run ending at 1000
            // goes on to 2000. The first match in list order wins, so given stops should ascend.
            // Without a match the tab adds no space.
            const auto next = std::find_if(stops.begin(), stops.end(), [&](int stop) { return stop > runX; });
            if (next != stops.end())
                runX = *next;
        }
        if (!runs[i].isEmpty())
            painter->drawText(QPoint(runX, baseline), runs[i]);
        runX += metrics.horizontalAdvance(runs[i]);
    }
    painter->restore();
}

QImage hs::tree::faultbookBitmap(int id)
{
    Registry root;
    // The user's key is tried only when the machine's cannot be opened, not when that one merely
    // lacks the value.
    if (!root.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_QUERY_VALUE, false))
        root.mbOpen(HKEY_CURRENT_USER, hs::productRootKey(), KEY_QUERY_VALUE, false);
    QString folder;
    if (!root.mbGetString(QStringLiteral("Location"), folder))
        folder.clear();
    if (folder.isEmpty())
        folder = hs::programFolder();
    hs::DynLib library;
    if (!library.load(hs::withTrailingSeparator(folder, QLatin1Char('/')) + QStringLiteral("Faultbook.dll")))
        return QImage();
    using Fn = int (*)(int kind, int id, int size, const unsigned char **data, int *length);
    const Fn resource = library.resolveAs<Fn>("faultbookResource");
    const unsigned char *data = nullptr;
    int length = 0;
    if (!resource || resource(2, id, 0, &data, &length) != 0 || !data || length <= 0)
        return QImage();
    // Copied before the library goes.
    return QImage::fromData(data, length).copy();
}

void hs::tree::layoutPropertiesPage(PrintHelper &layout, const QString &title,
                                    const QList<std::pair<QString, QString>> &lines)
{
    layout.m_font.weight = 700;
    layout.m_font.height = 150;
    // The whole picture, scaled into its place on the page, whatever size
    // the library gives it.
    const QImage picture = faultbookBitmap(208);
    // Without the library the picture is null and its size 0 by 0; nothing is drawn, but the item
    // keeps its 150 dots, so the title stays in place.
    layout.mvAddBitmap(picture, QSize(150, 150), picture.size());
    layout.mvAddText(QStringLiteral(" "));
    layout.mvAddText(title);
    layout.mvAddSeparator();
    layout.m_font.weight = 400;
    layout.m_font.height = 80;
    layout.m_newItem = true;
    bool first = true;
    for (const auto &[label, value] : lines) {
        if (!first)
            layout.mvNewLine();
        first = false;
        // With the default stops at multiples of 1000, a label ending at 800 has its value at 1000
        // and one ending at 1200 has it at 2000, so long labels shift their values.
        layout.mvAddText(label + QLatin1Char('\t') + value);
    }
    layout.mvResetPageRect();
}
