// Geometry and painting of the widget menus' items, and the shown menu that
// measures and draws them.

#include "controls/dpihelper.h"
#include "shared/adminbase/lumomenu.h"
#include "shared/adminbase/lumomenustyle.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPalette>

#include <gtest/gtest.h>

#include <functional>

using namespace Lumo;

namespace {

// Colours that differ from each other, so every probe names one source.
const QRgb kSentinel = 0xFFFF00FF;
const QRgb kHighlight = 0xFF000080;
const QRgb kHighlightText = 0xFFFFFF00;
const QRgb kMenu = 0xFFF0F0F0;
const QRgb kMenuText = 0xFF000000;
const QRgb kGrayText = 0xFF808000;
const QRgb kBtnHighlight = 0xFFFFFFFF;
const QRgb kBtnShadow = 0xFFA0A0A0;

QPalette testPalette()
{
    QPalette p;
    p.setColor(QPalette::Highlight, QColor::fromRgb(kHighlight));
    p.setColor(QPalette::HighlightedText, QColor::fromRgb(kHighlightText));
    p.setColor(QPalette::Window, QColor::fromRgb(kMenu));
    p.setColor(QPalette::WindowText, QColor::fromRgb(kMenuText));
    // Setting a role without a group sets it for all groups, so the disabled WindowText has to
    // come after the plain one; in the other order kMenuText would overwrite kGrayText.
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor::fromRgb(kGrayText));
    p.setColor(QPalette::Light, QColor::fromRgb(kBtnHighlight));
    p.setColor(QPalette::Dark, QColor::fromRgb(kBtnShadow));
    return p;
}

// A size in pixels keeps the glyphs independent of the screen's DPI. Without antialiasing a glyph
// pixel has exactly the text colour, which countColour and the emboss test rely on.
QFont crispFont()
{
    QFont f = QApplication::font("QMenu");
    f.setPixelSize(13);
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

MenuMetrics at96() { return MenuMetrics(); }

// The 96 DPI gaps times 1.5: textGap 6 becomes 9, arrowWidth 10 becomes 15, and columnGap 5 gives
// 7.5, which rounds up to 8. The 144 DPI layout row depends on that rounding: its column ends at
// 24 + 8 = 32.
MenuMetrics at144()
{
    MenuMetrics m;
    m.textGap = CDPIHelper::mulDiv(6, 144, 96);
    m.columnGap = CDPIHelper::mulDiv(5, 144, 96);
    m.arrowWidth = CDPIHelper::mulDiv(10, 144, 96);
    m.checkSize = CDPIHelper::mulDiv(15, 144, 96);
    m.menuHeight = 30;
    return m;
}

// The item painted into r on an image of the given size, pre-filled with the
// sentinel colour so untouched pixels show.
QImage paint(const MenuItemLook &look, const hs::Rect &r, int largestImage = 16, QSize size = QSize(160, 40))
{
    QImage img(size, QImage::Format_ARGB32);
    img.fill(kSentinel);
    QPainter p(&img);
    drawMenuItem(p, r, look, largestImage, crispFont(), MenuColours::fromPalette(testPalette()), at96());
    return img;
}

// Counts exact matches in a half-open area: the right column and bottom row are not visited, and
// an empty rectangle gives 0. The area must lie inside the image, as the coordinates are not
// clipped.
int countColour(const QImage &img, const hs::Rect &area, QRgb colour)
{
    int n = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            n += img.pixel(x, y) == colour;
    return n;
}

QImage solidImage(int size, QRgb colour)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(colour);
    return img;
}

} // namespace

// ---------------------------------------------------------------- layout

TEST(MenuItemLayout, RectanglesOfEveryItemKind)
{
    struct Row
    {
        const char *name;
        hs::Rect r;
        int m;
        bool separator;
        bool sub;
        MenuMetrics metrics;
        MenuItemGeometry want;
    };
    // In the first row the picture of 16 sits at left 0 + 2 and top 10 + (20 - 16) / 2 = 12. The
    // text starts at 16 + 2 + 6 = 24, and its height of 14 is centred from 10 + 3 = 13. The column
    // ends at 16 + 5 = 21. A sub-menu takes 10 + 4 pixels off the right end, so the text stops at
    // 106.
    const Row rows[] = {
        {"text item at 96 DPI",
         {0, 10, 120, 30},
         16,
         false,
         false,
         at96(),
         {{0, 10, 120, 30}, {2, 12, 18, 28}, {24, 13, 120, 27}, -1, {0, 10, 21, 30}, {}}},
        {"sub-menu item keeps the arrow room free",
         {0, 10, 120, 30},
         16,
         false,
         true,
         at96(),
         {{0, 10, 120, 30}, {2, 12, 18, 28}, {24, 13, 106, 27}, -1, {0, 10, 21, 30}, {106, 10, 120, 30}}},
        {"picture larger than the row is centred above its top",
         {5, 0, 200, 20},
         32,
         false,
         false,
         at96(),
         {{5, 0, 200, 20}, {7, -6, 39, 26}, {45, 3, 200, 17}, -1, {5, 0, 42, 20}, {}}},
        {"separator at 96 DPI",
         {0, 30, 120, 40},
         24,
         true,
         false,
         at96(),
         {{26, 30, 120, 40}, {}, {}, 35, {0, 30, 29, 40}, {}}},
        {"separator narrower than the icon column fills nothing",
         {0, 0, 10, 10},
         16,
         true,
         false,
         at96(),
         {{10, 0, 10, 10}, {}, {}, 5, {0, 0, 21, 10}, {}}},
        {"text item at 144 DPI",
         {0, 0, 200, 30},
         24,
         false,
         true,
         at144(),
         {{0, 0, 200, 30}, {2, 3, 26, 27}, {35, 8, 181, 22}, -1, {0, 0, 32, 30}, {181, 0, 200, 30}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The 14 is the text height that the expected text rectangles are built on. A separator's
        // fill starts at m + 2 but no further than the right edge: 26 for m = 24, and 10 instead
        // of 18 in the row that is 10 wide, which leaves it empty and not inverted. The divider is
        // at half the height: 30 + 10 / 2 = 35.
        const MenuItemGeometry g = menuItemGeometry(row.r, row.m, 14, row.separator, row.sub, row.metrics);
        EXPECT_EQ(g.fill, row.want.fill);
        EXPECT_EQ(g.picture, row.want.picture);
        EXPECT_EQ(g.text, row.want.text);
        EXPECT_EQ(g.dividerRow, row.want.dividerRow);
        EXPECT_EQ(g.column, row.want.column);
        EXPECT_EQ(g.arrow, row.want.arrow);
    }
}

TEST(MenuItemLayout, MeasuredSizes)
{
    struct Row
    {
        const char *name;
        bool separator;
        int itemWidth, minWidth, itemHeight;
        MenuMetrics metrics;
        QSize want;
    };
    // A text item is as high as the larger of the menu bar and the item height: 6 gives 20, 38
    // stays 38. A separator ignores the item height and takes half the bar, 20 / 2 = 10 or 30 / 2
    // = 15. The width is the larger of the item's own and the minimum, so -10 leaves 90.
    const Row rows[] = {
        {"small images take the menu bar height", false, 90, 0, 6, at96(), {90, 20}},
        {"large images make the item taller", false, 90, 0, 38, at96(), {90, 38}},
        {"separator is half the menu bar height", true, 90, 0, 38, at96(), {90, 10}},
        {"minimum width widens", false, 90, 150, 6, at96(), {150, 20}},
        {"negative minimum is ignored", true, 90, -10, 6, at96(), {90, 10}},
        {"144 DPI menu bar", true, 90, 0, 6, at144(), {90, 15}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(menuItemSize(row.separator, row.itemWidth, row.minWidth, row.itemHeight, row.metrics), row.want);
    }
}

TEST(MenuItemLayout, MenuSizesFollowTheLargestImageAndSubMenus)
{
    CDPIHelper::resetScreen();
    CDPIHelper::deleteInstance();
    PopupMenu sub;
    PopupMenu menu;
    PopupMenu::PopupMenuItem a;
    a.text = QStringLiteral("Alpha");
    a.imageSize = 32;
    PopupMenu::PopupMenuItem s;
    s.text = QStringLiteral("Sub");
    s.subMenu = &sub;
    PopupMenu::PopupMenuItem sep;
    sep.flags = MF_SEPARATOR;
    menu.mvAddItem(a);
    menu.mvAddItem(sep);
    menu.mvAddItem(s);
    menu.mvCalcSizes();

    const QFontMetrics fm(menu.font());
    const int widest =
        std::max(fm.horizontalAdvance(QStringLiteral("Alpha")), fm.horizontalAdvance(QStringLiteral("Sub")));
    EXPECT_EQ(menu.largestImageSize(), 32);
    EXPECT_EQ(menu.itemHeight(), 22);
    // Besides the widest text the width holds the largest image (32), the arrow room of 10 + 4 and
    // gaps of 6 + 1 + 4, together widest + 57. The separator is measured with the same width.
    EXPECT_EQ(menu.itemWidth(), widest + 32 + (10 + 4) + (6 + 1 + 4));
    EXPECT_EQ(menu.MeasureItem(a), QSize(menu.itemWidth(), 22));
    EXPECT_EQ(menu.MeasureItem(sep), QSize(menu.itemWidth(), 10));
}

// ---------------------------------------------------------------- painting

TEST(MenuItemPaint, BackgroundAndTextColourOfEachState)
{
    struct Row
    {
        const char *name;
        bool selected, hot, greyed;
        QRgb background, text;
    };
    const Row rows[] = {
        {"normal", false, false, false, kMenu, kMenuText},
        {"hot-lit", false, true, false, kHotLitBackground, kMenuText},
        {"selected", true, false, false, kHighlight, kHighlightText},
        {"selected wins over hot-lit", true, true, false, kHighlight, kHighlightText},
        {"greyed and selected", true, false, true, kHighlight, kGrayText},
    };
    const hs::Rect r(0, 0, 160, 24);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        MenuItemLook look;
        look.text = QStringLiteral("WMW");
        look.selected = row.selected;
        look.hotLit = row.hot;
        look.greyed = row.greyed;
        const QImage img = paint(look, r);
        EXPECT_EQ(img.pixel(150, 1), row.background);
        EXPECT_EQ(img.pixel(0, 23), row.background);
        const MenuItemGeometry g = menuItemGeometry(r, 16, QFontMetrics(crispFont()).height(), false, false, at96());
        EXPECT_GT(countColour(img, g.text, row.text), 10);
        // Nothing outside the item is touched.
        EXPECT_EQ(img.pixel(0, 30), kSentinel);
    }
}

TEST(MenuItemPaint, GreyedTextIsEmbossedWithTheLightCopyOnePixelRightAndDown)
{
    const hs::Rect r(0, 0, 160, 24);
    MenuItemLook look;
    look.text = QStringLiteral("WMW");
    // The plain drawing serves as the glyph mask for the greyed one. This works because both use
    // the same rectangle, text and font, so the glyphs fall on the same pixels.
    const QImage plain = paint(look, r);
    look.greyed = true;
    const QImage greyed = paint(look, r);

    const MenuItemGeometry g = menuItemGeometry(r, 16, QFontMetrics(crispFont()).height(), false, false, at96());
    int glyph = 0, light = 0;
    for (int y = g.text.top; y < g.text.bottom + 1; ++y) {
        for (int x = g.text.left; x < g.text.right; ++x) {
            const bool inGlyph = plain.pixel(x, y) == kMenuText;
            const bool belowRightOfGlyph = plain.pixel(x - 1, y - 1) == kMenuText;
            // The glyph test comes first: a pixel of the glyph that also lies below and right of
            // another glyph pixel is covered by both copies, and there the dark one has to win.
            // Painting the light copy last would fail here.
            if (inGlyph) {
                ++glyph;
                EXPECT_EQ(greyed.pixel(x, y), kBtnShadow) << x << "," << y;
            } else if (belowRightOfGlyph) {
                ++light;
                EXPECT_EQ(greyed.pixel(x, y), kBtnHighlight) << x << "," << y;
            } else {
                EXPECT_EQ(greyed.pixel(x, y), kMenu) << x << "," << y;
            }
        }
    }
    // These minimums keep the test from passing when no text was drawn, as then no pixel would
    // reach the first two branches.
    EXPECT_GT(glyph, 20);
    EXPECT_GT(light, 5);
}

TEST(MenuItemPaint, EtchedDividerAndColumnLine)
{
    const int m = 16;
    // Separator: dark row in the middle, light row below, from the end of the
    // icon column to the right edge; the icon column itself is left alone.
    MenuItemLook sep;
    // With top 4 and height 10 the dark row is 4 + 10 / 2 = 9 and the light one 10. The look has
    // no text, which makes it a separator. Its fill starts at m + 2 = 18, so the probes at 18 and
    // 119 are the two ends of the divider.
    const hs::Rect r(0, 4, 120, 14);
    const QImage img = paint(sep, r, m);
    for (int x : {m + 2, 60, 119}) {
        EXPECT_EQ(img.pixel(x, 9), kBtnShadow) << x;
        EXPECT_EQ(img.pixel(x, 10), kBtnHighlight) << x;
        EXPECT_EQ(img.pixel(x, 8), kMenu) << x;
        EXPECT_EQ(img.pixel(x, 11), kMenu) << x;
    }
    EXPECT_EQ(img.pixel(5, 9), kSentinel);
    // This is x = 17, just left of the fill's first pixel, so the probe catches a fill that starts
    // one pixel early.
    EXPECT_EQ(img.pixel(m + 1, 6), kSentinel);

    // The column line (dark, then light) ends the icon column on both kinds,
    // over the item's full height.
    for (int y : {4, 13}) {
        // The column is 16 + 5 = 21 wide and its line takes the last two pixels, 19 and 20. Rows 4
        // and 13 are the item's first and last.
        EXPECT_EQ(img.pixel(m + 5 - 2, y), kBtnShadow) << y;
        EXPECT_EQ(img.pixel(m + 5 - 1, y), kBtnHighlight) << y;
    }
    MenuItemLook text;
    text.text = QStringLiteral("Item");
    text.selected = true;
    const QImage sel = paint(text, hs::Rect(0, 0, 120, 20), m);
    for (int y : {0, 19}) {
        EXPECT_EQ(sel.pixel(m + 5 - 2, y), kBtnShadow) << y;
        EXPECT_EQ(sel.pixel(m + 5 - 1, y), kBtnHighlight) << y;
    }
    EXPECT_EQ(sel.pixel(m + 5, 0), kHighlight);
}

TEST(MenuItemPaint, PictureCheckMarkAndSubMenuArrow)
{
    const int m = 16;
    const hs::Rect r(0, 0, 160, 24);
    // The geometry is taken with a sub-menu although the first looks have none. Otherwise the
    // arrow rectangle would be empty, and a count of 0 in it would prove nothing.
    const MenuItemGeometry g = menuItemGeometry(r, m, QFontMetrics(crispFont()).height(), false, true, at96());
    RefPtr<Icon> red(new Icon(hs::IconHandle(solidImage(m, 0xFFFF0000)), m, m, true, 0, 0, false, 0, QString(), 3, 0));

    MenuItemLook look;
    look.text = QStringLiteral("Open");
    look.icon = red.get();
    QImage img = paint(look, r, m);
    EXPECT_EQ(img.pixel(g.picture.left + 8, g.picture.top + 8), 0xFFFF0000u);
    EXPECT_EQ(countColour(img, g.arrow, kMenuText), 0);

    // Greyed: the icon in its disabled look, no longer pure red.
    look.greyed = true;
    img = paint(look, r, m);
    EXPECT_EQ(countColour(img, g.picture, 0xFFFF0000u), 0);
    look.greyed = false;

    // Checked: a tick in the text colour on the selection's background in
    // place of the icon.
    look.checked = true;
    look.selected = true;
    img = paint(look, r, m);
    EXPECT_EQ(countColour(img, g.picture, 0xFFFF0000u), 0);
    EXPECT_GT(countColour(img, g.picture, kHighlightText), 6);
    EXPECT_EQ(img.pixel(g.picture.left, g.picture.top), kHighlight);

    // Sub-menu: a solid arrow in the text colour at the right end.
    look.checked = false;
    look.selected = false;
    look.hasSubMenu = true;
    img = paint(look, r, m);
    EXPECT_GT(countColour(img, g.arrow, kMenuText), 6);
    // The top right corner stays background, so the arrow is a shape inside its rectangle; a
    // filled block would pass the count above but fail here.
    EXPECT_EQ(img.pixel(g.arrow.right - 1, g.arrow.top), kMenu);
}

// ---------------------------------------------------------------- the shown menu

namespace {

// A source widget of a chosen width at the origin that draws nothing. The tests pass it to
// mvOnClick, where its width sets the least width of the items.
class Source : public UIObject
{
public:
    explicit Source(int width) : m_width(width) {}
    void mvDraw(QPainter &, int, int, int, int, int) override {}
    hs::Rect mvGetRect() const override { return hs::Rect::fromSize(0, 0, m_width, 20); }
    int miCenterOn(int) override { return 10; }
    void mvSetLeft(int) override {}
    void mvGetTipParts(QString *, hs::IconHandle *, int *, QString *) const override {}

private:
    int m_width;
};

// The tests index the menu's four entries by position: 0 a normal item, 1 a separator (no text), 2
// a greyed item (text but no callback), 3 a sub-menu.
struct ShownMenu : ::testing::Test
{
    void SetUp() override
    {
        CDPIHelper::resetScreen();
        CDPIHelper::deleteInstance();
        sub->mvAddItem(QStringLiteral("Inner"), inner);
        menu->mvAddItem(QStringLiteral("First"), first);
        menu->mvAddItem(QString(), nullptr);
        menu->mvAddItem(QStringLiteral("Off"), nullptr);
        menu->mvAddItem(QStringLiteral("More"), sub);
    }
    // The runner is static and outlives a test, while the lambda set by one of them refers to a
    // local variable; without this reset a later test could call it.
    void TearDown() override { CallbackMenu::setRunner(nullptr); }

    RefPtr<Callback> first {new Callback(1)};
    RefPtr<Callback> inner {new Callback(2)};
    RefPtr<CallbackMenu> sub {new CallbackMenu};
    RefPtr<CallbackMenu> menu {new CallbackMenu};
};

} // namespace

TEST_F(ShownMenu, ItemsAreMeasuredAndDrawnByTheMenu)
{
    QMenu *qmenu = menu->mhBuildMenu(nullptr, 0);
    ASSERT_NE(qmenu, nullptr);
    qmenu->setPalette(testPalette());
    const QList<QAction *> actions = qmenu->actions();
    ASSERT_EQ(actions.size(), 4);
    const PopupMenu *popup = menu->popupMenu();
    EXPECT_EQ(qmenu->actionGeometry(actions[0]).height(), 20);
    EXPECT_EQ(qmenu->actionGeometry(actions[1]).height(), 10);
    EXPECT_EQ(qmenu->actionGeometry(actions[0]).width(), popup->itemWidth());

    qmenu->popup(QPoint(0, 0));
    qmenu->setActiveAction(actions[0]);
    const QImage img = qmenu->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QRect firstRect = qmenu->actionGeometry(actions[0]);
    const QRect sepRect = qmenu->actionGeometry(actions[1]);
    const QRect offRect = qmenu->actionGeometry(actions[2]);
    EXPECT_EQ(img.pixel(firstRect.right() - 1, firstRect.top() + 1), kHighlight);
    EXPECT_EQ(img.pixel(offRect.right() - 1, offRect.top() + 1), kMenu);
    const int mid = sepRect.top() + sepRect.height() / 2;
    EXPECT_EQ(img.pixel(sepRect.center().x(), mid), kBtnShadow);
    EXPECT_EQ(img.pixel(sepRect.center().x(), mid + 1), kBtnHighlight);
    // The greyed item is embossed.
    const MenuItemGeometry g =
        menuItemGeometry(hs::Rect::fromQRect(offRect), popup->largestImageSize(), QFontMetrics(popup->font()).height(),
                         false, false, MenuMetrics::fromDpi(*CDPIHelper::get()));
    EXPECT_GT(countColour(img, g.text, kBtnShadow), 0);
    EXPECT_EQ(countColour(img, g.text, kMenuText), 0);

    // The keyboard still moves the highlight, also over the greyed item, and
    // Return on it chooses nothing.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // The event goes straight to the menu, so no keyboard focus is needed. From the first item,
    // Down passes over the separator at index 1 and stops on the greyed item at index 2.
    QApplication::sendEvent(qmenu, &down);
    EXPECT_EQ(qmenu->activeAction(), actions[2]);
    QAction *triggered = nullptr;
    QObject::connect(qmenu, &QMenu::triggered, qmenu, [&](QAction *a) { triggered = a; });
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(qmenu, &ret);
    EXPECT_EQ(triggered, nullptr);
    qmenu->hide();
}

TEST_F(ShownMenu, ItemsAreAtLeastAsWideAsTheSourceWidget)
{
    int width = 0;
    // The runner is called inside mvOnClick with the menu that was built, so width is filled in by
    // the time that call returns.
    CallbackMenu::setRunner([&](QMenu &shown, const QPoint &) {
        width = shown.actionGeometry(shown.actions().first()).width();
        return 0;
    });
    RefPtr<Source> wide(new Source(600));
    menu->mvOnClick(wide, 0, 0, nullptr, 0, 0);
    EXPECT_EQ(width, 590);

    // The same menu is used again, so this also checks that the minimum from the wide source does
    // not stay behind.
    RefPtr<Source> narrow(new Source(20));
    menu->mvOnClick(narrow, 0, 0, nullptr, 0, 0);
    EXPECT_EQ(width, menu->popupMenu()->itemWidth());

    // A minimum set after the menu measured its items takes effect too.
    QMenu *built = menu->mhBuildMenu(nullptr, 0);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->actionGeometry(built->actions().first()).width(), menu->popupMenu()->itemWidth());
    // The QMenu is already built and has answered once, so this fails if it keeps that first size.
    // It needs items that are naturally narrower than 480.
    menu->popupMenu()->setMinimumItemWidth(480);
    EXPECT_EQ(built->actionGeometry(built->actions().first()).width(), 480);
}
