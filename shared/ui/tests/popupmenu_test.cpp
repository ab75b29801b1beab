// The owner-drawn popup menu: sorting, drawing of checked items, the answer
// of a shown menu, and the menu font record.
#include "shared/ui/popupmenu.h"

#include <QAction>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// A single opaque colour lets a test tell from the pixels which icon was drawn or loaded.
hs::IconHandle solid(QRgb colour, int size = 16)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    return hs::IconHandle(image);
}

// Counts exact matches only, so blended edge pixels are left out. The right and bottom of a QRect
// are its last pixels, hence the <=: a 16 by 16 area gives at most 256. The area must lie inside
// the image.
int countColour(const QImage &image, const QRect &area, QRgb colour)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.pixel(x, y) == colour;
    return count;
}

// The runner is shared by all menus. Clearing it in a destructor also covers a test that an ASSERT
// leaves early, so no later test calls a lambda whose captured locals are gone.
struct RunnerReset
{
    ~RunnerReset() { PopupMenu::setRunner(nullptr); }
};

} // namespace

TEST(PopupMenu, SortingIgnoresCaseAndKeepsOrderOfEqualTexts)
{
    PopupMenu menu;
    menu.mvAddItem(1, 0, QStringLiteral("b"), hs::IconHandle(), true, false, 16);
    menu.mvAddItem(2, 0, QStringLiteral("A"), hs::IconHandle(), true, false, 16);
    menu.mvAddItem(3, 0, QStringLiteral("a"), hs::IconHandle(), true, false, 16);
    menu.mvAddSeparator();
    menu.mvSortItems();
    QStringList texts;
    for (const PopupMenu::Item &item : menu.items())
        texts << item.text;
    // The separator has an empty text and so sorts to the front. "A" and "a" count as equal and
    // keep the order in which they were added, which puts id 2 at index 1.
    EXPECT_EQ(texts, QStringList({QString(), QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(menu.items().at(1).id, 2u);
}

TEST(PopupMenu, CheckedItemShowsTheCheckInsteadOfTheIcon)
{
    PopupMenu menu;
    menu.mvAddItem(1, 0, QStringLiteral("Plain"), solid(qRgb(255, 0, 0)), true, false, 16);
    menu.mvAddItem(2, 0, QStringLiteral("Checked"), solid(qRgb(255, 0, 0)), true, true, 16);
    // Without a parent nobody else deletes the built menu, so the test owns it. It is built before
    // the item sizes are read.
    std::unique_ptr<QMenu> built(menu.mhCreatePopup(nullptr));
    ASSERT_GT(menu.itemHeight(), 6);

    const QRect rect(0, 0, menu.itemWidth() + 40, menu.itemHeight() + 4);
    const QRect iconArea(4, 2, 16, 16);
    for (int i = 0; i < 2; ++i) {
        QImage image(rect.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        // Draws straight into an image, so the test needs no menu on the screen.
        menu.DrawItem(p, rect, menu.items().at(i), false);
        p.end();
        const int red = countColour(image, iconArea, qRgb(255, 0, 0));
        const QRgb textColour = QPalette().color(QPalette::WindowText).rgb();
        const int ink = countColour(image, QRect(4, 2, 15, 15), textColour);
        if (i == 0) {
            // All 256 pixels are red only if the icon is drawn unscaled with its corner exactly at
            // (4, 2).
            EXPECT_EQ(red, 16 * 16);
        } else {
            // No red at all: the check replaces the icon and is not painted over it.
            EXPECT_EQ(red, 0);
            EXPECT_GT(ink, 5); // the check mark's strokes
        }
    }
}

TEST(PopupMenu, AnswerOfTheShownMenu)
{
    RunnerReset reset;
    PopupMenu menu;
    menu.mvAddItem(41, 0, QStringLiteral("Open"), hs::IconHandle(), true, false, 16);
    menu.mvAddSeparator();
    menu.mvAddItem(42, 0, QStringLiteral("Close"), hs::IconHandle(), false, false, 16);

    QStringList seen;
    // The runner takes the place of the user: it notes the entries, with a star for disabled ones,
    // and returns the action chosen. Here that is the first, so the answer is id 41.
    PopupMenu::setRunner([&seen](QMenu &shown, const QPoint &) -> QAction * {
        for (QAction *a : shown.actions())
            seen << (a->isSeparator() ? QStringLiteral("-")
                                      : a->text() + (a->isEnabled() ? QString() : QStringLiteral("*")));
        return shown.actions().first();
    });
    const QPoint at(10, 10);
    unsigned result = 0;
    EXPECT_TRUE(menu.mbCreate(nullptr, &at, &result));
    EXPECT_EQ(result, 41u);
    EXPECT_EQ(seen, QStringList({QStringLiteral("Open"), QStringLiteral("-"), QStringLiteral("Close*")}));

    // Cancelled: 0 and false with a result variable, true without one.
    PopupMenu::setRunner([](QMenu &, const QPoint &) -> QAction * { return nullptr; });
    // Starts from a value that is no answer, so the 0 below must have been written by the call.
    result = 99;
    EXPECT_FALSE(menu.mbCreate(nullptr, &at, &result));
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(menu.mbCreate(nullptr, &at));
}

// The shown menu gives the longest text its whole width and marks the entry
// that opens a sub-menu with an arrow at its right end (a plain entry has
// nothing there).
TEST(PopupMenu, TheShownMenuFitsEveryTextAndShowsTheSubMenuArrow)
{
    RunnerReset reset;
    PopupMenu sub;
    sub.mvAddItem(7, 0, QStringLiteral("Inner"), hs::IconHandle(), true, false, 16);
    PopupMenu menu;
    menu.mvAddItem(1, 0, QStringLiteral("Transition Comment"), hs::IconHandle(), true, false, 32);
    menu.mvAddItem(2, 0, QStringLiteral("Plain"), hs::IconHandle(), true, false, 32);
    menu.mvAddSubMenu(&sub, 3, 0, QStringLiteral("Opens"), 0, true, 32, QString(), {});
    QImage shot;
    QList<QRect> rows;
    int textRight = 0;
    // The menu really has to be shown here, since the row rectangles and the grabbed picture are
    // taken from its finished layout. Returning null then counts as a cancelled menu.
    PopupMenu::setRunner([&](QMenu &shown, const QPoint &at) -> QAction * {
        shown.popup(at);
        for (QAction *a : shown.actions())
            rows << shown.actionGeometry(a);
        // Where DrawItem ends the longest text.
        textRight = rows[0].x() + menu.imageSize() + menu.imageSize() / 2 + 4
            + QFontMetrics(shown.font()).horizontalAdvance(QStringLiteral("Transition Comment"));
        shot = shown.grab().toImage();
        shown.hide();
        return nullptr;
    });
    const QPoint at(10, 10);
    menu.mbCreate(nullptr, &at);
    // Also fails if the runner was never called, before the rows are indexed below.
    ASSERT_EQ(rows.size(), 3);
    // Uses x plus width, the edge just past the row, because right() of a QRect is one less.
    EXPECT_LE(textRight, rows[0].x() + rows[0].width()) << "the longest text is cut";
    // Takes the background from the right end of the plain entry, near its top edge, where nothing
    // is drawn.
    const QRgb background = shot.pixel(rows[1].x() + rows[1].width() - 2, rows[1].y() + 1);
    // Looks at the last 13 pixel columns of a row and counts whatever differs from the background.
    auto inkAtTheEnd = [&](const QRect &row) {
        int n = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.right() - 12; x <= row.right(); ++x)
                n += shot.pixel(x, y) != background;
        return n;
    };
    EXPECT_EQ(inkAtTheEnd(rows[1]), 0);
    EXPECT_GT(inkAtTheEnd(rows[2]), 3) << "no arrow on the sub-menu entry";
}

TEST(PopupMenu, MenuFontRecord)
{
    // The record has the layout of the Windows LOGFONTW: height at 0, weight at 16, italic at 20,
    // and from 28 on a face name of 32 UTF-16 units, which makes 28 + 64 = 92 bytes. The zero fill
    // ends the name after its 11 letters.
    QByteArray record(92, '\0');
    // A negative height gives the size of the characters themselves, so -13 becomes a pixel size
    // of 13.
    qToLittleEndian<qint32>(-13, record.data());
    qToLittleEndian<qint32>(700, record.data() + 16);
    record[20] = 1;
    const QString face = QStringLiteral("DejaVu Sans");
    for (int i = 0; i < face.size(); ++i)
        qToLittleEndian<quint16>(face.at(i).unicode(), record.data() + 28 + 2 * i);
    const std::optional<QFont> font = PopupMenu::fontFromLogFont(record);
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ(font->pixelSize(), 13);
    EXPECT_TRUE(font->bold());
    EXPECT_TRUE(font->italic());
    EXPECT_EQ(font->family(), face);
    // One byte short of the full record is refused as a whole, not read in part.
    EXPECT_FALSE(PopupMenu::fontFromLogFont(record.left(91)).has_value());
    EXPECT_FALSE(PopupMenu::fontFromLogFont(QByteArray()).has_value());
}

TEST(PopupMenu, IconResourceItemsLoadFromTheGivenResourcesElseTheMenusOwn)
{
    QStringList asked;
    // Builds a loader that notes each request as id:name:size and answers in its own colour, so
    // the icon's colour tells which loader was used. It keeps a reference to the list of requests,
    // which therefore has to outlive the menu.
    const auto resources = [&asked](QRgb colour) {
        return [&asked, colour](unsigned id, const QString &name, int size) {
            asked << QStringLiteral("%1:%2:%3").arg(id).arg(name).arg(size);
            return solid(colour, size);
        };
    };
    PopupMenu menu;
    menu.mvSetResourceHandle(resources(0xff0000ffu));
    const hs::IconHandle given = solid(0xff00ff00u);
    struct Row
    {
        const char *name;
        unsigned resource;
        QString resourceName;
        bool ownResources;
        hs::IconHandle icon;
        QString expectedAsk; // empty: nothing loaded
        QRgb colour;
    };
    // Green is the icon passed in, red the item's own loader and blue the menu's. In the second
    // row the id 7 wins over the name, which reaches the loader empty: "7::24". The name is used
    // only where the id is 0.
    const Row rows[] = {
        {"a given icon wins", 7, QString(), true, given, QString(), 0xff00ff00u},
        {"the item's own resources", 7, QStringLiteral("IGNORED"), true, {}, QStringLiteral("7::24"), 0xffff0000u},
        {"the menu's resources, by name",
         0,
         QStringLiteral("ARROW"),
         false,
         {},
         QStringLiteral("0:ARROW:24"),
         0xff0000ffu},
        {"no resource asked", 0, QString(), false, {}, QString(), 0},
    };
    for (const Row &row : rows) {
        asked.clear();
        menu.mvAddItem(11, 0, QStringLiteral("Item"), row.resource, true, false, 24, row.resourceName,
                       row.ownResources ? PopupMenu::ResourceHandle(resources(0xffff0000u))
                                        : PopupMenu::ResourceHandle(),
                       row.icon);
        const PopupMenu::Item &item = menu.items().last();
        // value(0) of an empty list is an empty string, so this also checks the rows where nothing
        // may be loaded.
        EXPECT_EQ(asked.value(0), row.expectedAsk) << row.name;
        EXPECT_LE(asked.size(), 1) << row.name;
        if (row.colour == 0) {
            EXPECT_TRUE(item.icon.isNull()) << row.name;
        } else {
            ASSERT_FALSE(item.icon.isNull()) << row.name;
            EXPECT_EQ(item.icon.image().pixel(0, 0), row.colour) << row.name;
        }
        EXPECT_EQ(item.iconSize, 24) << row.name;
    }

    PopupMenu sub;
    asked.clear();
    // No loader is passed, so the menu's own is asked for resource 9 at size 16. The item keeps
    // the pointer to the sub-menu as given.
    menu.mvAddSubMenu(&sub, 12, 0, QStringLiteral("More"), 9, false, 16, QString(), {});
    EXPECT_EQ(asked, QStringList({QStringLiteral("9::16")}));
    EXPECT_EQ(menu.items().last().subMenu, &sub);
    EXPECT_EQ(menu.items().last().id, 12u);
    EXPECT_FALSE(menu.items().last().enabled);
}
