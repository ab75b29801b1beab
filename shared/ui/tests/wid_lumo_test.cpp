// Window-less widgets, about-box widgets and the card editor's start page.

#include "controls/dpihelper.h"
#include "shared/infra/settings.h"
#include "shared/ui/aboutwidgets.h"
#include "shared/ui/lumo.h"
#include "shared/ui/ovdesktop.h"

#include "platform/text.h"
#include "testsupport/productvalues.h"
#include "testsupport/testenv.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The three colours differ so that the tests can tell which one was picked: 0xFF102030 is the
// normal one, 0xFF405060 belongs to states 1 and 2 of a link, 0xFF708090 to state 3.
RefPtr<Lumo::Text> makeText(const QString &text, Lumo::Callback *cb, int x = 0, int y = 0)
{
    return RefPtr<Lumo::Text>(new Lumo::Text(text, 0xFF102030, cb, 0xFF405060, 0xFF708090, x, y, 14, 400, 0, 0, true,
                                             QStringLiteral("MS Shell Dlg")));
}

QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::white);
    return img;
}

} // namespace

TEST(WidText, WithoutCallbackNeverHitsAndUsesNormalColour)
{
    RefPtr<Lumo::Text> text = makeText(QStringLiteral("Heading"), nullptr, 5, 5);
    const hs::Rect r = text->mvGetRect();
    // The point lies one pixel inside the rectangle, so the result 0 comes from the missing
    // callback and not from a miss.
    EXPECT_EQ(text->miHitTest(r.left + 1, r.top + 1, false), 0);
    EXPECT_EQ(text->miHitTest(r.left + 1, r.top + 1, true), 0);
    EXPECT_FALSE(text->mbIsClickable());
    for (int state : {0, 1, 2, 3})
        EXPECT_EQ(text->colourOf(state), 0xFF102030u) << state;
}

TEST(WidText, LinkHitTestAndStateColours)
{
    RefPtr<Lumo::Callback> cb(new Lumo::Callback(42));
    RefPtr<Lumo::Text> text = makeText(QStringLiteral("Open"), cb, 10, 20);
    const hs::Rect r = text->mvGetRect();
    // At the same point the last argument alone decides between result 1 and result 2.
    EXPECT_EQ(text->miHitTest(r.left, r.top, false), 1);
    EXPECT_EQ(text->miHitTest(r.left, r.top, true), 2);
    const QRectF f = text->layoutRect();
    // The layout rectangle has fractional edges. Rounding the right edge up gives the first whole
    // pixel at or past it, whatever the width of the font in use.
    EXPECT_EQ(text->miHitTest(int(std::ceil(f.x() + f.width())), r.top, false), 0) << "right edge is exclusive";
    EXPECT_EQ(text->miHitTest(r.left - 1, r.top, false), 0);
    EXPECT_EQ(text->colourOf(1), 0xFF405060u);
    EXPECT_EQ(text->colourOf(2), 0xFF405060u);
    EXPECT_EQ(text->colourOf(3), 0xFF708090u);
}

TEST(WidText, CutAtRightLimitWithEllipsis)
{
    RefPtr<Lumo::Text> text = makeText(QStringLiteral("A rather long link text for cutting"), nullptr, 0, 0);
    // The limits below are taken from the measured width, so the test does not depend on which
    // font is installed.
    const int width = text->mvGetRect().width();
    EXPECT_EQ(text->moDrawnText(0, width + 10), text->text());
    const QString cut = text->moDrawnText(0, width / 2);
    EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
    // The ellipsis counts as one character of the cut text, so being shorter than the full text
    // means that at least two characters were dropped.
    EXPECT_LT(cut.size(), text->text().size());
    // Moved by dx the same limit cuts earlier.
    EXPECT_TRUE(text->moDrawnText(width / 2, width).endsWith(QChar(0x2026)));
}

TEST(WidText, CenterOnKeepsSize)
{
    RefPtr<Lumo::Text> text = makeText(QStringLiteral("Centre"), nullptr);
    const hs::Rect before = text->mvGetRect();
    text->miCenterOn(100);
    text->mvSetLeft(30);
    const hs::Rect after = text->mvGetRect();
    EXPECT_EQ(after.left, 30);
    // The centre is compared with a tolerance of one pixel because the rectangle has whole-number
    // edges and the text may have an odd height.
    EXPECT_NEAR(after.top + after.height() / 2.0, 100, 1.0);
    EXPECT_NEAR(after.width(), before.width(), 1);
}

TEST(WidTooltip, TrailingDotsAndAmpersands)
{
    struct Row
    {
        const char *name;
        QString text;
        QString tooltip;
        QString expected;
    };
    // An empty own tooltip falls back to the text, with its ampersand and trailing dots taken off,
    // unless it starts with the currency sign. An own tooltip keeps its dots but loses its
    // ampersands: both go from "&&", which leaves two spaces.
    const Row rows[] = {
        {"dots removed", QStringLiteral("Legal Notices..."), QString(), QStringLiteral("Legal Notices")},
        {"currency keeps dots", QStringLiteral("\u00A4Wait..."), QString(), QStringLiteral("\u00A4Wait...")},
        {"ampersand removed", QStringLiteral("&Open."), QString(), QStringLiteral("Open")},
        {"own tooltip wins", QStringLiteral("Text"), QStringLiteral("Own && tip..."), QStringLiteral("Own  tip...")},
    };
    for (const Row &row : rows) {
        RefPtr<Lumo::Text> text = makeText(row.text, nullptr);
        text->mvSetTooltipText(row.tooltip);
        QString tip;
        text->moGetTooltip(tip);
        EXPECT_EQ(tip, row.expected) << row.name;
    }
}

TEST(WidCallback, ClickCountsAndPostsCommand)
{
    // Records the id carried by a command event and passes other events on to QWidget. The start
    // value -1 tells "nothing received" from a real id.
    struct Receiver : QWidget
    {
        int command = -1;
        bool event(QEvent *e) override
        {
            if (e->type() == Lumo::CommandEvent::eventType()) {
                command = static_cast<Lumo::CommandEvent *>(e)->commandId();
                return true;
            }
            return QWidget::event(e);
        }
    } window;
    RefPtr<Lumo::Callback> cb(new Lumo::Callback(32771));
    cb->mvOnClick(nullptr, 0, 0, &window, 0, 0);
    EXPECT_EQ(cb->clickCount(), 1);
    // The count has already risen, but the command travels through the event queue. Without this
    // call no event loop would deliver it and the id would stay at -1.
    QCoreApplication::sendPostedEvents(&window);
    EXPECT_EQ(window.command, 32771);
}

TEST(WidIcon, GreyedPixelsAndReflection)
{
    // This format stores colours without multiplying them by alpha, so the pixel values below can
    // be compared exactly.
    QImage img(4, 4, QImage::Format_ARGB32);
    img.fill(qRgba(10, 20, 30, 200));
    img.setPixel(1, 1, qRgba(200, 210, 220, 255));
    const QImage grey = Lumo::Icon::greyed(img);
    // The pixel (10, 20, 30) is raised to 90 and its alpha goes from 200 to 100. The brighter one
    // becomes 210, the mean of 200, 210 and 220, with alpha 255 / 2 = 127 after rounding down.
    EXPECT_EQ(grey.pixel(0, 0), qRgba(90, 90, 90, 100)) << "dark pixels become 90 at half alpha";
    EXPECT_EQ(grey.pixel(1, 1), qRgba(210, 210, 210, 127));

    const QImage refl = Lumo::Icon::reflection(img);
    // The reflection has half the source's height: 4 rows give 2. Their alphas are 200 * 0.6 = 120
    // and 200 * 0.5 = 100.
    ASSERT_EQ(refl.height(), 2);
    // Row 0 of the flipped picture is the source's bottom row at 0.6 alpha, row 1 at 0.5.
    EXPECT_EQ(qAlpha(refl.pixel(0, 0)), int(200 * 0.6));
    EXPECT_EQ(qAlpha(refl.pixel(0, 1)), int(200 * 0.5));

    // Drawn in state 3 the icon shows the grey copy.
    RefPtr<Lumo::Icon> icon(new Lumo::Icon(hs::IconHandle(img), 0, 0, false, 2, 3, false, 0, QString(), 3, 0));
    QImage out(10, 10, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    {
        QPainter g(&out);
        // Source mode writes the picture's own alpha into the target instead of blending, so the
        // half-transparent grey can be read back.
        g.setCompositionMode(QPainter::CompositionMode_Source);
        icon->mvDraw(g, 1, 1, Lumo::StateDisabled, 1000, 0);
    }
    // The icon sits at (2, 3) and is drawn with an offset of (1, 1), so its first pixel lands on
    // (3, 4). The offset does not move the stored rectangle, which is checked next.
    EXPECT_EQ(out.pixel(3, 4), qRgba(90, 90, 90, 100));
    EXPECT_EQ(icon->mvGetRect(), hs::Rect(2, 3, 6, 7));
}

TEST(WidAbout, BannerResourceBySmallIconWidth)
{
    // The widths stand on both sides of each step: the resource changes at 20, 24, 32 and 40, and
    // a width above the last step, such as 64, keeps the largest one.
    const std::pair<int, int> rows[] = {{16, 342}, {19, 342}, {20, 958}, {23, 958}, {24, 959},
                                        {31, 959}, {32, 960}, {39, 960}, {40, 961}, {64, 961}};
    for (auto [width, resource] : rows)
        EXPECT_EQ(Lumo::AboutHeader::siBannerResource(width), resource) << width;
}

TEST(WidAbout, NarrowBitmapFillsLeftStripWithItsCornerColour)
{
    RefPtr<Lumo::AboutHeader> header(new Lumo::AboutHeader(300, QStringLiteral("Tool"), QStringLiteral("PRODUCT")));
    // The bitmap is narrower than the header and stands at its right end: 300 - 100 = 200, so x =
    // 299 is inside it and x = 5 is in the strip. The odd pixel at (0, 0) shows where the strip's
    // colour is taken from.
    QImage banner(100, 60, QImage::Format_ARGB32);
    banner.fill(qRgb(10, 40, 90));
    banner.setPixel(0, 0, qRgb(1, 2, 3));
    header->mvSetBitmap(banner);
    ASSERT_GT(header->height(), 0);

    QImage out = canvas(300, header->height());
    {
        QPainter g(&out);
        header->mvDraw(g, 0, 0, 0, 1000000, 0);
    }
    // Row 58 lies inside the bitmap and below the texts.
    EXPECT_EQ(out.pixel(5, 58), qRgb(1, 2, 3)) << "strip left of the bitmap";
    EXPECT_EQ(out.pixel(299, 58), qRgb(10, 40, 90));

    // The background puts five grey rows under the header, then white.
    RefPtr<Lumo::AboutBackground> bg(new Lumo::AboutBackground);
    bg->mvSetRect(hs::Rect(0, 0, 300, header->height() + 40));
    bg->mvSetHeader(header);
    QImage page = canvas(300, header->height() + 40);
    // A black start proves that the white row checked below is painted by the background and not
    // left over from the canvas.
    page.fill(Qt::black);
    {
        QPainter g(&page);
        bg->mvDraw(g, 0, 0, 0, 1000000, 0);
    }
    const int h = header->height();
    EXPECT_EQ(page.pixel(150, h), qRgb(220, 220, 220));
    EXPECT_EQ(page.pixel(150, h + 4), qRgb(252, 252, 252));
    EXPECT_EQ(page.pixel(150, h + 5), qRgb(255, 255, 255));
}

TEST(WidAbout, EmptyProductNameFallsBack)
{
    RefPtr<Lumo::AboutHeader> header(new Lumo::AboutHeader(200, QString(), QString()));
    EXPECT_EQ(header->productName(), goGetProductName()) << "the one product name";
}

TEST(WidAbout, EmptyProductNameIsReadFromTheMachineKey)
{
    const hs::test::FreshHivesScope hives;
    // The variable exists so that the expandable row has something to expand. It is removed at the
    // end because the environment belongs to the whole test process.
    qputenv("HS_ABOUT_EDITION", "Pro");
    struct Row
    {
        const char *name;
        DWORD type;
        QString stored;
        QString expected;
    };
    // Percent signs in plain text stay as stored. In expandable text a known variable is replaced
    // and an unknown one stays as written. A value that is not text is passed over for the default
    // product name.
    const Row rows[] = {
        {"plain text", REG_SZ, QStringLiteral("Vault %HS_ABOUT_EDITION%"), QStringLiteral("Vault %HS_ABOUT_EDITION%")},
        {"expandable text", REG_EXPAND_SZ, QStringLiteral("Vault %HS_ABOUT_EDITION% %NO_SUCH_VAR%"),
         QStringLiteral("Vault Pro %NO_SUCH_VAR%")},
        {"not text", REG_BINARY, QStringLiteral("Vault"), QString::fromUtf16(hs::kDefaultProductName)},
    };
    for (const Row &row : rows) {
        hs::test::putProductValue(HKEY_LOCAL_MACHINE, QString(), QString(), row.type, hs::toUtf16Le(row.stored, true));
        // A new header is made after each write, so that its name comes from the value just
        // stored.
        RefPtr<Lumo::AboutHeader> header(new Lumo::AboutHeader(200, QString(), QString()));
        EXPECT_EQ(header->productName(), row.expected) << row.name;
    }
    qunsetenv("HS_ABOUT_EDITION");
}

// ---------------------------------------------------------------- start page

namespace {

// Joins a window, its painter and a record of the commands run. The handler captures this, so a
// Page must stay where it was built; the QWidget member already forbids copying it.
struct Page
{
    QWidget window;
    OvDesktopPainter painter {QStringLiteral("Recently Used"), QStringLiteral("Clear")};
    QList<int> commands;

    Page(int w = 600, int h = 400)
    {
        window.resize(w, h);
        painter.setCommandHandler([this](int id) { commands.append(id); });
    }
    // The tests read hit rectangles and the shown flags only after a paint, because painting is
    // what places the entries. The picture itself is thrown away.
    void layout()
    {
        QImage img(window.size(), QImage::Format_ARGB32);
        QPainter g(&img);
        painter.mvPaint(g, hs::Rect::fromQRect(window.rect()));
    }
    // Entry rectangles are counted from the list's origin, while mouse points are counted from the
    // window's corner, so the two offsets are added to get a point to click.
    QPoint centreOf(const hs::Rect &pageRect) const
    {
        return QPoint(pageRect.left + pageRect.width() / 2 + OvDesktopPainter::kOffsetX,
                      pageRect.top + pageRect.height() / 2 + OvDesktopPainter::kOffsetY);
    }
};

QStringList cards(int n)
{
    QStringList list;
    for (int i = 1; i <= n; ++i)
        list << QStringLiteral("Card %1").arg(i);
    return list;
}

} // namespace

TEST(WidStartPage, EightCardsShowSevenWithIds109To115)
{
    Page page;
    page.painter.mvRebuild(&page.window, cards(8));
    // The eighth card is dropped. The seven kept get 109 to 115 in list order, and the clear
    // link's 117 lies outside that run.
    ASSERT_EQ(page.painter.entries().GetCount(), 7);
    int id = 109;
    for (const RefPtr<OvDesktopPainter::MruItem> &e : page.painter.entries())
        EXPECT_EQ(e->m_text->moGetCallback()->commandId(), id++);
    EXPECT_EQ(page.painter.clearCallback()->commandId(), 117);
}

TEST(WidStartPage, ClickOnEntryRunsItsCommandButPressAndReleaseOnDifferentEntriesDoesNot)
{
    Page page;
    page.painter.mvRebuild(&page.window, cards(3));
    page.layout();
    const QPoint first = page.centreOf(page.painter.entries()[0]->m_hit);
    const QPoint second = page.centreOf(page.painter.entries()[1]->m_hit);

    page.painter.mvOnMouseMove(first);
    EXPECT_EQ(page.painter.hotEntry(), page.painter.entries()[0].get());
    EXPECT_TRUE(page.painter.isHoverTimerRunning());
    // The press carries no point: it applies to the entry made hot by the last mouse move. Here
    // that is the first entry, and the release over the second does not match it.
    page.painter.mvOnLButtonDown();
    page.painter.mvOnMouseMove(second);
    page.painter.mvOnLButtonUp(second);
    EXPECT_TRUE(page.commands.isEmpty());

    // The second entry is still hot from the move above, so press and release now agree and its
    // command runs: 109 + 1 = 110.
    page.painter.mvOnLButtonDown();
    page.painter.mvOnLButtonUp(second);
    EXPECT_EQ(page.commands, QList<int> {110});

    // Leaving the window clears the highlight on the next hover tick.
    page.painter.mvOnHoverTimer(false);
    EXPECT_EQ(page.painter.hotEntry(), nullptr);
    EXPECT_FALSE(page.painter.isHoverTimerRunning());
}

TEST(WidStartPage, ClearLinkRunsClearAndStartsFade)
{
    Page page;
    page.painter.mvRebuild(&page.window, cards(2));
    page.layout();
    ASSERT_TRUE(page.painter.isClearShown());
    // The link's rectangle is known only after the layout above, and the mouse must move onto the
    // link before the press for the click to count.
    const QPoint clear = page.centreOf(page.painter.clearText()->mvGetRect());
    page.painter.mvOnMouseMove(clear);
    EXPECT_EQ(page.painter.clearState(), 1);
    page.painter.mvOnLButtonDown();
    page.painter.mvOnLButtonUp(clear);
    EXPECT_EQ(page.commands, QList<int> {117});
    EXPECT_TRUE(page.painter.isFading());
}

TEST(WidStartPage, EmptyListAndNarrowWindows)
{
    Page page;
    page.painter.mvRebuild(&page.window, QStringList());
    page.layout();
    EXPECT_TRUE(page.painter.isClearShown());
    EXPECT_TRUE(page.painter.rulesDrawn());

    // Narrower than the clear link plus the list's left edge: no clear link.
    const int clearWidth = page.painter.clearText()->mvGetRect().width();
    Page narrow(OvDesktopPainter::kOffsetX + 10 + clearWidth, 300);
    narrow.painter.mvRebuild(&narrow.window, cards(2));
    narrow.layout();
    EXPECT_FALSE(narrow.painter.isClearShown());

    // Right edge minus 10 left of the list: no rules either.
    Page tiny(OvDesktopPainter::kOffsetX + 5, 300);
    tiny.painter.mvRebuild(&tiny.window, cards(2));
    tiny.layout();
    EXPECT_FALSE(tiny.painter.rulesDrawn());
}

TEST(WidStartPage, EntriesBelowTheWindowCannotBeClicked)
{
    // The window is too low for seven entries. The last one stays in the list, but its hit
    // rectangle is left empty, so no point can be inside it.
    Page page(600, 110);
    page.painter.mvRebuild(&page.window, cards(7));
    page.layout();
    const RefPtr<OvDesktopPainter::MruItem> last = page.painter.entries()[6];
    EXPECT_TRUE(last->m_hit.isEmpty());
    EXPECT_FALSE(page.painter.entries()[0]->m_hit.isEmpty());
}

TEST(WidStartPage, PaintsBorderAndBackgroundColours)
{
    Page page(400, 300);
    page.painter.mvRebuild(&page.window, cards(1));
    QImage img(400, 300, QImage::Format_ARGB32);
    img.fill(Qt::black);
    {
        QPainter g(&img);
        page.painter.mvPaint(g, hs::Rect(0, 0, 400, 300));
    }
    // Column 0 is the border; rows 3 and 290 lie in two areas with different background colours.
    // The black fill above would show through wherever nothing was painted.
    EXPECT_EQ(img.pixel(0, 150), 0xFF8BA0BCu);
    EXPECT_EQ(img.pixel(200, 3), 0xFFC6D4E4u);
    EXPECT_EQ(img.pixel(10, 290), 0xFFCFDDEEu);
}
