#pragma once
// Geometry and painting of the widget menus' items. A menu item is drawn by
// the menu itself: an icon column as wide as the largest image of the menu
// (with a check mark in place of the icon for checked items), the text after
// it, an etched line between the column and the texts, etched dividers for
// separators, embossed text for greyed items and a light blue background for
// hot-lit items. The arithmetic lives in pure functions over hs::Rect so it
// is tested without a window; the painting works on any QPainter.

#include "shared/ui/rect.h"

#include <QColor>
#include <QSize>
#include <QString>

#include <memory>

class CDPIHelper;
class QFont;
class QPainter;
class QPalette;
class QStyle;

namespace Lumo {

class Icon;
class PopupMenu;

// Background of an item under the hot-tracking light.
constexpr QRgb kHotLitBackground = 0xFFE1F0FF; // RGB(225, 240, 255)

// The screen-dependent lengths an item's layout uses.
struct MenuMetrics
{
    int textGap = 6; // between the icon column and the text
    int columnGap = 5; // from the icon column to the etched column line
    int arrowWidth = 10; // sub-menu arrow area, without its 4 fixed pixels
    int checkSize = 15; // side of the check mark's square
    int menuHeight = 20; // the system's menu bar height

    // The lengths at the helper's DPI and the current screen's menu height.
    static MenuMetrics fromDpi(CDPIHelper &dpi);
};

// The colours the items are painted in, from the menu's palette.
struct MenuColours
{
    QColor highlight; // selected background
    QColor highlightText; // selected text
    QColor menu; // normal background
    QColor menuText; // normal text
    QColor grayText; // greyed text of a selected item
    QColor btnHighlight; // light side of etched lines and embossed text
    QColor btnShadow; // dark side of etched lines and embossed text

    static MenuColours fromPalette(const QPalette &palette);
};

// Where the parts of one item go inside its rectangle.
struct MenuItemGeometry
{
    hs::Rect fill; // painted with the background colour
    hs::Rect picture; // icon or check mark (largest image square)
    hs::Rect text; // text box (empty for separators)
    int dividerRow = -1; // separator: the etched line's dark row (light row below); -1 otherwise
    hs::Rect column; // icon column; the etched column line runs along its right edge
    hs::Rect arrow; // sub-menu arrow area (empty without a sub-menu)
};

// The rectangles of an item in r, with m the menu's largest image size and
// textHeight the height of one line of the menu font.
MenuItemGeometry menuItemGeometry(const hs::Rect &r, int largestImage, int textHeight, bool separator, bool hasSubMenu,
                                  const MenuMetrics &metrics);

// Size of an item as the menu measures it: items with text at least the menu
// bar height high, separators half of it; every item at least minWidth wide.
QSize menuItemSize(bool separator, int itemWidth, int minWidth, int itemHeight, const MenuMetrics &metrics);

// How one item looks at the moment of painting.
struct MenuItemLook
{
    QString text; // empty: separator
    Icon *icon = nullptr; // may be null (no picture)
    bool selected = false;
    bool hotLit = false;
    bool greyed = false;
    bool checked = false;
    bool hasSubMenu = false;
};

// Paints one item into r. Only the item's rectangle is touched, except that a
// separator leaves its icon column to the menu's background.
void drawMenuItem(QPainter &painter, const hs::Rect &r, const MenuItemLook &item, int largestImage, const QFont &font,
                  const MenuColours &colours, const MenuMetrics &metrics);

// The style a PopupMenu's window is shown with: it measures and draws the
// items through the menu (MeasureItem / DrawItem) and leaves everything else
// (frame, keyboard, accessibility) to the application's style. The menu must
// outlive the style's use.
std::unique_ptr<QStyle> makePopupMenuStyle(const PopupMenu &menu);

} // namespace Lumo
