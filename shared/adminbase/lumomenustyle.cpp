/*
 * Lays out and paints menu items and brings that look into Qt through a proxy style. The style
 * finds the entry behind the rectangle Qt passes and hands it to the menu's DrawItem; sizes come
 * from MeasureItem. Painting first turns the row into part rectangles without touching the
 * painter, then fills the background, adds picture and text, and draws the etched column line
 * last. Rectangles exclude their right and bottom edges while the line helper includes both ends,
 * so callers subtract one.
 */
#include "shared/adminbase/lumomenustyle.h"

#include "controls/dpihelper.h"
#include "shared/adminbase/lumomenu.h"
#include "shared/ui/lumo.h"

#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPolygon>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include <algorithm>

namespace Lumo {

MenuMetrics MenuMetrics::fromDpi(CDPIHelper &dpi)
{
    MenuMetrics m;
    m.textGap = dpi.scaleX(6);
    m.columnGap = dpi.scaleX(5);
    m.arrowWidth = dpi.scaleX(10);
    m.checkSize = dpi.scaleX(15);
    m.menuHeight = CDPIHelper::screen().menuHeight;
    return m;
}

// Names the Active group outright, so the colours do not follow the palette's current group; only
// grayText comes from Disabled.
MenuColours MenuColours::fromPalette(const QPalette &palette)
{
    MenuColours c;
    c.highlight = palette.color(QPalette::Active, QPalette::Highlight);
    c.highlightText = palette.color(QPalette::Active, QPalette::HighlightedText);
    c.menu = palette.color(QPalette::Active, QPalette::Window);
    c.menuText = palette.color(QPalette::Active, QPalette::WindowText);
    c.grayText = palette.color(QPalette::Disabled, QPalette::WindowText);
    c.btnHighlight = palette.color(QPalette::Active, QPalette::Light);
    c.btnShadow = palette.color(QPalette::Active, QPalette::Dark);
    return c;
}

// For r from (0, 0) to (200, 20), an image size of 16, a text height of 14 and the default
// metrics, the column spans x 0 to 21, the picture 2 to 18 and the text 24 to 200, or to 186 when
// a sub-menu takes the last 14 pixels.
MenuItemGeometry menuItemGeometry(const hs::Rect &r, int largestImage, int textHeight, bool separator, bool hasSubMenu,
                                  const MenuMetrics &metrics)
{
    const int m = largestImage;
    MenuItemGeometry g;
    // The line between the icon column and the texts, on both item kinds.
    g.column = hs::Rect(r.left, r.top, r.left + m + metrics.columnGap, r.bottom);
    if (separator) {
        // The clamp leaves an empty fill, not an inverted one, when the row is narrower than the
        // icon column.
        g.fill = hs::Rect(std::min(r.left + m + 2, r.right), r.top, r.right, r.bottom);
        g.dividerRow = r.top + r.height() / 2;
        return g;
    }
    g.fill = r;
    // An image taller than the row starts above r.top; the clip in drawMenuItem cuts off what
    // sticks out.
    const int pictureTop = r.top + (r.height() - m) / 2;
    g.picture = hs::Rect::fromSize(r.left + 2, pictureTop, m, m);
    const int textTop = r.top + (r.height() - textHeight) / 2;
    g.text = hs::Rect(r.left + 2 + m + metrics.textGap, textTop, r.right, textTop + textHeight);
    if (hasSubMenu) {
        // The room the width calculation reserved for the arrow, at the right end.
        const int w = std::min(metrics.arrowWidth + 4, r.width());
        g.arrow = hs::Rect(r.right - w, r.top, r.right, r.bottom);
        // The text gives way to the arrow, but in a narrow item its box shrinks to empty at most.
        g.text.right = std::max(g.text.left, g.arrow.left);
    }
    return g;
}

// With a menu height of 20 a separator is 10 high whatever itemHeight says, while a text item of
// 14 grows to 20 and one of 24 stays 24.
QSize menuItemSize(bool separator, int itemWidth, int minWidth, int itemHeight, const MenuMetrics &metrics)
{
    const int width = std::max(itemWidth, minWidth);
    if (separator)
        return QSize(width, metrics.menuHeight / 2);
    return QSize(width, std::max(itemHeight, metrics.menuHeight));
}

namespace {

void fill(QPainter &p, const hs::Rect &r, const QColor &colour)
{
    if (!r.isEmpty())
        p.fillRect(r.toQRect(), colour);
}

// One-pixel line from (x1, y1) to (x2, y2) inclusive, axis-parallel.
void line(QPainter &p, int x1, int y1, int x2, int y2, const QColor &colour)
{
    if (x2 < x1 || y2 < y1)
        return;
    p.fillRect(QRect(QPoint(x1, y1), QPoint(x2, y2)), colour);
}

// The menu check mark: a monochrome tick in the text colour on the
// background colour, in a square at the picture's corner.
void drawCheckMark(QPainter &p, int x, int y, int size, const QColor &fg, const QColor &bg)
{
    fill(p, hs::Rect::fromSize(x, y, size, size), bg);
    // The tick runs down from the left third to the lower middle, then up to
    // the right; two pixels thick, as the system draws it.
    const int x0 = x + size * 3 / 14;
    // At size 15 from the origin the tick runs from (3, 6) down to (6, 9) and up to (10, 5); the
    // minimum lengths keep both strokes present at small sizes.
    const int xm = x0 + std::max(2, size * 3 / 14);
    const int x1 = xm + std::max(3, size * 4 / 14);
    const int ym = y + size * 9 / 14;
    for (int dy = 0; dy < 2; ++dy) {
        for (int px = x0; px <= xm; ++px)
            line(p, px, ym - (xm - px) + dy, px, ym - (xm - px) + dy, fg);
        for (int px = xm; px <= x1; ++px)
            line(p, px, ym - (px - xm) + dy, px, ym - (px - xm) + dy, fg);
    }
}

// Solid right-pointing triangle centred in the area.
void drawSubMenuArrow(QPainter &p, const hs::Rect &area, const QColor &colour)
{
    // An area 14 wide and 20 high gives three columns, 5, 3 and 1 pixels high.
    const int half = std::max(2, std::min(area.width(), area.height()) / 4);
    const int x = area.left + (area.width() - half) / 2;
    const int cy = area.top + area.height() / 2;
    // Column i is 2 * (half - i) - 1 pixels high, so the tip is one pixel.
    for (int i = 0; i < half; ++i)
        line(p, x + i, cy - (half - 1 - i), x + i, cy + (half - 1 - i), colour);
}

} // namespace

void drawMenuItem(QPainter &painter, const hs::Rect &r, const MenuItemLook &item, int largestImage, const QFont &font,
                  const MenuColours &colours, const MenuMetrics &metrics)
{
    if (r.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Intersecting keeps a clip the caller has already set, such as the region being repainted;
    // replacing it could paint outside that region.
    painter.setClipRect(r.toQRect(), Qt::IntersectClip);
    const QFontMetrics fm(font);
    // Empty text alone marks a separator; selection, check mark, icon and sub-menu are then
    // ignored.
    const bool separator = item.text.isEmpty();
    const MenuItemGeometry g = menuItemGeometry(r, largestImage, fm.height(), separator, item.hasSubMenu, metrics);

    if (separator) {
        fill(painter, g.fill, colours.menu);
        line(painter, g.fill.left, g.dividerRow, g.fill.right - 1, g.dividerRow, colours.btnShadow);
        line(painter, g.fill.left, g.dividerRow + 1, g.fill.right - 1, g.dividerRow + 1, colours.btnHighlight);
    } else {
        QColor background = colours.menu;
        QColor text = colours.menuText;
        // Selection wins over hot-lighting when both are set.
        if (item.selected) {
            background = colours.highlight;
            text = colours.highlightText;
        } else if (item.hotLit) {
            background = QColor::fromRgb(kHotLitBackground);
        }
        fill(painter, g.fill, background);

        // The mark takes the icon's place and is capped by the column: 15 for 16-pixel images, 12
        // for 12-pixel ones. It gets the row's background so that its square does not stand out.
        if (item.checked)
            drawCheckMark(painter, g.picture.left, g.picture.top, std::min(metrics.checkSize, largestImage), text,
                          background);
        else if (item.icon)
            item.icon->mvDraw(painter, g.picture.left, g.picture.top, item.greyed ? StateDisabled : StateNormal,
                              g.picture.right, 0);

        painter.setFont(font);
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextShowMnemonic;
        const QRect box = g.text.toQRect();
        auto drawText = [&](const QRect &at, const QColor &colour) {
            painter.setPen(colour);
            painter.drawText(at, flags, item.text);
        };
        // A selected greyed item is drawn flat in a single pass; the embossing below is for
        // unselected ones.
        if (item.greyed && item.selected) {
            drawText(box, colours.grayText);
        } else if (item.greyed) {
            // Embossed: the light copy one pixel right and down, the dark one on top.
            drawText(box.translated(1, 1), colours.btnHighlight);
            drawText(box, colours.btnShadow);
        } else {
            drawText(box, text);
        }
        if (item.hasSubMenu)
            drawSubMenuArrow(painter, g.arrow, item.greyed && !item.selected ? colours.btnShadow : text);
    }

    // The etched line between the icon column and the texts: dark, then light.
    const int right = g.column.right;
    // Has to follow the fill, which covers the whole column of a text item and would erase the
    // line. With 16-pixel images and a gap of 5 it takes x 19 and 20, one pixel clear of the
    // picture.
    line(painter, right - 2, g.column.top, right - 2, g.column.bottom - 1, colours.btnShadow);
    line(painter, right - 1, g.column.top, right - 1, g.column.bottom - 1, colours.btnHighlight);
    painter.restore();
}

namespace {

// Measures and draws the items of one PopupMenu's window; the frame, the
// scrolling and the keyboard stay with the application's style and QMenu.
class PopupMenuStyle : public QProxyStyle
{
public:
    explicit PopupMenuStyle(const PopupMenu &menu) : m_menu(menu) {}

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        if (type == CT_MenuItem) {
            if (const auto *mi = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
                // The probe passes on only the kind of item. Its single space keeps a text item
                // from having the empty text that stands for a separator when painting.
                PopupMenu::PopupMenuItem probe;
                if (mi->menuItemType == QStyleOptionMenuItem::Separator)
                    probe.flags = MF_SEPARATOR;
                else
                    probe.text = QStringLiteral(" ");
                return m_menu.MeasureItem(probe);
            }
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if (element == CE_MenuItem) {
            const auto *mi = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
            // Without a matching option, a QMenu or an action at that place this is null, and the
            // base style draws the item instead.
            const PopupMenu::PopupMenuItem *item = mi ? itemAt(widget, mi->rect) : nullptr;
            if (item) {
                m_menu.DrawItem(*painter, hs::Rect::fromQRect(mi->rect), *item, mi->state & State_Selected,
                                mi->state & State_MouseOver, mi->palette);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element == PE_PanelMenu) {
            // The same colour as a normal item's background, because separators leave their icon
            // column unpainted and the panel shows through there.
            painter->fillRect(option->rect, MenuColours::fromPalette(option->palette).menu);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        // Items touch the frame, as the system's menus have no inner margin.
        if (metric == PM_MenuHMargin || metric == PM_MenuVMargin)
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // The highlight moves over greyed items too; choosing one does nothing.
        if (hint == SH_Menu_AllowActiveAndDisabled)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    const PopupMenu::PopupMenuItem *itemAt(const QWidget *widget, const QRect &rect) const
    {
        const auto *menu = qobject_cast<const QMenu *>(widget);
        if (!menu)
            return nullptr;
        // The option names no action, so it is found by position; the centre avoids the edges
        // shared with neighbouring items.
        const QAction *action = menu->actionAt(rect.center());
        return action ? m_menu.itemOf(action) : nullptr;
    }

    const PopupMenu &m_menu;
};

} // namespace

// QWidget::setStyle takes no ownership, so the caller must keep the returned pointer for as long
// as a widget uses the style.
std::unique_ptr<QStyle> makePopupMenuStyle(const PopupMenu &menu) { return std::make_unique<PopupMenuStyle>(menu); }

} // namespace Lumo
