// The rows of the permission lists: their images, clicks on mixed checks,
// clicks over a selection, the column-set "View" and "Preferred" rules, and
// the inheritance marks; and the system permission rows of the property
// dialogs.

#include "modules/users/menupics.h"
#include "modules/users/shared/rightsrows.h"
#include "modules/users/userpropmodel.h"

#include "outside/wordhall/controlid.h"
#include "platform/text.h"
#include "shared/adminbase/lumobarwindow.h"
#include "shared/ui/vlistctrl.h"
#include "shared/ui/wficonloader.h"
#include "testsupport/lumobars.h"
#include "testsupport/productvalues.h"
#include "testsupport/pump.h"

#include <QAction>
#include <QCursor>
#include <QIcon>
#include <QListWidget>
#include <QMenu>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A shown list with enough columns for every row class.
class Rows
{
public:
    // Five columns let the tests address indexes 0 to 4; the pop-up test of the two-right row uses
    // index 4. At 60 pixels each they take 300 of the 500 pixels of width, so the column widths
    // leave the cells in view without scrolling.
    Rows()
    {
        for (int c = 0; c < 5; ++c)
            list.miInsertColumn(c, QString(), 60);
        list.resize(500, 400);
        list.show();
    }
    // The body runs before the member list is destroyed, so the rows are removed while the list
    // still exists.
    ~Rows() { list.mvDeleteAllItems(); }
    // The returned pointer is borrowed: the list's reference keeps the row alive, so it must not
    // be used after this object is gone. Rows are numbered in the order they are added, and the
    // tests pass those numbers to click() and cellIconRect().
    template <typename Row> Row *add(Row *row)
    {
        list.mvAddItem(row); // the list's reference
        list.mvUpdateItems(false, true);
        return row;
    }
    // A click released on the cell's box, as the list hands it on.
    bool click(int item, int column)
    {
        // The point comes from the list's own geometry, so the click hits the box whatever the
        // style's margins are. The row's input handler is called directly, without a Qt mouse
        // event, so its return value reaches the test.
        const QPoint at = list.cellIconRect(item, column).center();
        return list.shownRow(item)->mbOnInput(VListBits_LButtonUp, at, 0, item, column, list);
    }
    VListCtrl list;
};

TEST(RightsRows, AFileVisibilityRowShowsADisabledBoxWhileItsFlagIsOff)
{
    // Each row gets the address of this variable, not its value, so it is declared outside the
    // loop and outlives the rows. It stays false throughout; the cases with a null pointer show
    // that a row without a flag is drawn as enabled.
    bool enabled = false;
    struct Case
    {
        const char *name;
        bool *flag;
        CheckState check;
        int image;
    };
    const Case cases[] = {
        {"disabled, checked", &enabled, CheckState_Granted, rightsrows::imgCheckDisabled},
        {"disabled, unchecked", &enabled, CheckState_NotGranted, rightsrows::imgCheckDisabledNo},
        {"no flag, checked", nullptr, CheckState_Granted, rightsrows::imgCheck},
        {"no flag, unchecked", nullptr, CheckState_NotGranted, rightsrows::imgCheckNo},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // This row is never put into a list: its image has to follow from the check state and the
        // flag alone.
        RefPtr<RightsRow> row(
            new RightsRow(7, QStringLiteral("Design"), RightsRow::FileVisibilityGroup, c.check, false, c.flag));
        EXPECT_EQ(row->miGetImage(0), c.image);
    }
}

TEST(RightsRows, AMixedCheckClickedBecomesGrantedThenNotGranted)
{
    Rows rows;
    auto *card =
        rows.add(new RightsRow(1, QStringLiteral("Card"), RightsRow::SearchCard, CheckState_Mixed, false, nullptr));
    auto *bom = rows.add(new BOMRightsRow(2, QStringLiteral("BOM"), 2, false, false, false));
    // The constructor call carries no check states, so the mixed start is set afterwards, for both
    // rights at once.
    bom->mvSetCheck(CheckState_Mixed, CheckState_Mixed);
    EXPECT_EQ(card->miGetImage(1), rightsrows::imgCheckHalf);

    EXPECT_TRUE(rows.click(0, 1));
    EXPECT_EQ(card->meGetCheckState(), CheckState_Granted);
    EXPECT_TRUE(rows.click(0, 1));
    EXPECT_EQ(card->meGetCheckState(), CheckState_NotGranted);

    EXPECT_TRUE(rows.click(1, 2)); // the see column without inherited columns
    EXPECT_EQ(bom->meGetSeeRight(), CheckState_Granted);
    // The two rights of one row change independently: the click on the see column leaves the
    // activate right mixed.
    EXPECT_EQ(bom->meGetActivateRight(), CheckState_Mixed);
    EXPECT_TRUE(rows.click(1, 2));
    EXPECT_EQ(bom->meGetSeeRight(), CheckState_NotGranted);
}

TEST(RightsRows, AnItemBillOfMaterialsHasNoActivateRight)
{
    // The third argument makes the difference: with 5 the row draws the item picture and has no
    // activate right, while the row built with 2 in the test above keeps a mixed one.
    RefPtr<BOMRightsRow> row(new BOMRightsRow(3, QStringLiteral("Items"), 5, false, false, false));
    // Both rights are asked for, yet activate reads back as not granted and column 1 shows no box,
    // so a caller cannot grant it by accident.
    row->mvSetCheck(1, 1);
    EXPECT_EQ(row->meGetActivateRight(), CheckState_NotGranted);
    EXPECT_EQ(row->miGetImage(1), rightsrows::imgEmpty);
    EXPECT_EQ(row->miGetImage(0), rightsrows::imgItemBom);
}

TEST(RightsRows, ViewOffDisablesPreferredAndViewOnTurnsItBackUnchecked)
{
    int calls = 0;
    RefPtr<ColumnSetRightsRow> row(new ColumnSetRightsRow(
        4, QStringLiteral("Files"), 0, [&](ColumnSetRightsRow *, int) { ++calls; }, false, false, false));
    // Declared after the RefPtr and therefore destroyed first: the list lets go of the row while
    // the test still holds it.
    Rows rows;
    rows.add(row.get());
    struct Step
    {
        const char *name;
        int column;
        ColumnSetRightsRow::ItemState view;
        ColumnSetRightsRow::ItemState preferred;
    };
    // Both boxes start checked, because the first step has to turn view off and take preferred
    // with it.
    row->mvSetItemCheck(ColumnSetRightsRow::Check, ColumnSetRightsRow::Check, ColumnSetRightsRow::Columns);
    // The steps build on each other, each starting from the state the one before left, so their
    // order matters. Preferred goes from checked to disabled and unchecked when view goes off, and
    // comes back enabled but unchecked; it does not remember its earlier check.
    const Step steps[] = {
        {"view off", 1, ColumnSetRightsRow::CheckNo, ColumnSetRightsRow::CheckDisabledNo},
        {"preferred is disabled: no change", 2, ColumnSetRightsRow::CheckNo, ColumnSetRightsRow::CheckDisabledNo},
        {"view on", 1, ColumnSetRightsRow::Check, ColumnSetRightsRow::CheckNo},
        {"preferred on", 2, ColumnSetRightsRow::Check, ColumnSetRightsRow::Check},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        // A click on the disabled box also returns true: it counts as handled although neither
        // state changes.
        EXPECT_TRUE(rows.click(0, s.column));
        EXPECT_EQ(row->meGetCanView(), s.view);
        EXPECT_EQ(row->meGetIsDefault(), s.preferred);
    }
    EXPECT_EQ(calls, 3); // a click on a disabled cell calls nobody

    // A mixed view becomes checked; a disabled granted preferred turns into
    // no box at all when view comes back.
    row->mvSetItemCheck(ColumnSetRightsRow::CheckHalf, ColumnSetRightsRow::CheckDisabled, ColumnSetRightsRow::Columns);
    EXPECT_TRUE(rows.click(0, 1));
    EXPECT_EQ(row->meGetCanView(), ColumnSetRightsRow::Check);
    EXPECT_EQ(row->meGetIsDefault(), ColumnSetRightsRow::Empty);
}

TEST(RightsRows, AClickInsideTheSelectionChangesItAllAndOutsideOnlyTheRow)
{
    Rows rows;
    QList<ColumnSetRightsRow *> sets;
    for (int i = 0; i < 3; ++i) {
        // The callback argument is left empty here, so these clicks also go through rows that have
        // nobody to notify.
        auto *row = new ColumnSetRightsRow(i, QStringLiteral("Set %1").arg(i), 0, {}, false, false, false);
        row->mvSetItemCheck(ColumnSetRightsRow::CheckNo, ColumnSetRightsRow::CheckDisabledNo,
                            ColumnSetRightsRow::Columns);
        sets.append(rows.add(row));
    }
    rows.list.selectItem(0, false);
    // Passing true adds row 1 to the selection and keeps row 0; the last click of this test needs
    // both selected.
    rows.list.selectItem(1, true);
    EXPECT_TRUE(rows.click(2, 1)); // outside the selection
    EXPECT_EQ(sets[0]->meGetCanView(), ColumnSetRightsRow::CheckNo);
    EXPECT_EQ(sets[1]->meGetCanView(), ColumnSetRightsRow::CheckNo);
    EXPECT_EQ(sets[2]->meGetCanView(), ColumnSetRightsRow::Check);
    EXPECT_TRUE(rows.click(0, 1)); // inside: the clicked row's transition for all
    EXPECT_EQ(sets[0]->meGetCanView(), ColumnSetRightsRow::Check);
    EXPECT_EQ(sets[1]->meGetCanView(), ColumnSetRightsRow::Check);
    // Row 2 was already checked by the earlier click, so this only tells that it was not switched
    // back off.
    EXPECT_EQ(sets[2]->meGetCanView(), ColumnSetRightsRow::Check);
}

TEST(RightsRows, InheritanceMarksOpenAPopUpListingTheGroupsOnlyWhereInherited)
{
    Rows rows;
    auto *plain =
        rows.add(new RightsRow(1, QStringLiteral("Card"), RightsRow::SearchCard, CheckState_Granted, false, nullptr));
    auto *inherited = rows.add(
        new RightsRow(2, QStringLiteral("Other"), RightsRow::SearchCard, CheckState_NotGranted, true, nullptr));
    // The names are given out of order on purpose: the pop-up text expected below starts with the
    // row's name and then lists Admins before Design.
    inherited->mvSetGroupData({QStringLiteral("Design"), QStringLiteral("Admins")});
    QRect icon = rows.list.cellIconRect(0, 2);
    QPoint at = icon.center();
    // Without inheritance the hover is refused and no pop-up is left open, which is why the
    // removal on the next line also returns false.
    EXPECT_FALSE(plain->mbOnMouseHoverImpl(0, 2, icon, 0, at, &rows.list));
    EXPECT_FALSE(plain->mbRemovePopUpDialog());
    icon = rows.list.cellIconRect(1, 2);
    at = icon.center();
    EXPECT_TRUE(inherited->mbOnMouseHoverImpl(1, 2, icon, 0, at, &rows.list));
    ASSERT_TRUE(inherited->mpoGetPopUp());
    EXPECT_EQ(inherited->mpoGetPopUp()->moText(), QStringLiteral("Other\nAdmins\nDesign"));
    EXPECT_TRUE(inherited->mpoGetPopUp()->mbIsVisible());
    // A mouse move handed to the row hides the pop-up but does not discard it: the pointer is
    // still valid for the visibility check that follows.
    EXPECT_TRUE(inherited->mbOnMouseMoveImpl(1, 2, icon, 0, at, &rows.list));
    EXPECT_FALSE(inherited->mpoGetPopUp()->mbIsVisible());

    // A two-right row with only a see pop-up closes that one.
    auto *bom = rows.add(new BOMRightsRow(3, QStringLiteral("BOM"), 2, true, false, true));
    // The result tells whether something was open: false here before any hover, true after the one
    // below.
    EXPECT_FALSE(bom->mbRemovePopUpDialog());
    icon = rows.list.cellIconRect(2, 4);
    at = icon.center();
    EXPECT_TRUE(bom->mbOnMouseHoverImpl(2, 4, icon, 0, at, &rows.list));
    EXPECT_TRUE(bom->mbRemovePopUpDialog());
}

TEST(SysPermRows, AMixedRowClickedIsGrantedAndMarkedModified)
{
    Rows rows;
    auto *row = rows.add(new SysPermRow(1, QStringLiteral("Users"), peoplex::kSysStateUnknown));
    EXPECT_EQ(row->miGetImage(0), 0); // unknown shows unchecked
    // For these rows the state number is also the image number, apart from the unknown state,
    // which is drawn as 0. State 2 is the mixed one, and a click takes it to 1.
    row->mvSetState(2);
    EXPECT_EQ(row->miGetImage(0), 2);
    EXPECT_TRUE(rows.click(0, 0));
    EXPECT_EQ(row->miGetState(), 1);
    EXPECT_TRUE(row->mbIsModified());
    QRect icon = rows.list.cellIconRect(0, 1);
    QPoint at = icon.center();
    EXPECT_FALSE(row->mbOnMouseHoverImpl(0, 1, icon, 0, at, &rows.list)); // not inherited
}

TEST(SysPermRows, ListedRowsLeaveOutWarningsTheWebClientAnd2048)
{
    // The second argument decides only for some values: 128 is listed with true and not with
    // false, whereas 4096 and 2048 are left out even with true.
    EXPECT_FALSE(peoplex::gbIsSysRightListed(4096, true));
    EXPECT_FALSE(peoplex::gbIsSysRightListed(128, false));
    EXPECT_TRUE(peoplex::gbIsSysRightListed(128, true));
    EXPECT_FALSE(peoplex::gbIsSysRightListed(2048, true));
    EXPECT_TRUE(peoplex::gbIsSysRightListed(1034, false));
    // Adding or removing a permission in the order table means changing this number too.
    EXPECT_EQ(peoplex::kSysRightOrder.size(), 40u);
}

TEST(MenuPictures, ThePlusOf15PixelsHasBandsFrom5To9WithoutTheBorder)
{
    const QImage plus = peoplex::goMakePlusImage(15, QColor(Qt::gray));
    ASSERT_EQ(plus.size(), QSize(15, 15));
    // The helper takes the row first while QImage::pixel takes x, the column, first, hence the
    // swap. qRgb yields full opacity, so a half-transparent red would not match.
    auto red = [&](int row, int column) { return plus.pixel(column, row) == qRgb(255, 0, 0); };
    // Both bars run from 1 to 13 and are five pixels thick, 5 to 9. For k = 1 and band = 5 the
    // loop checks row 5, column 1 of the horizontal bar and row 1, column 5 of the vertical one.
    for (int k = 1; k < 14; ++k) {
        for (int band = 5; band <= 9; ++band) {
            EXPECT_TRUE(red(band, k)) << band << "," << k;
            EXPECT_TRUE(red(k, band)) << k << "," << band;
        }
    }
    // Row 4, column 4 touches the corner of the central square from outside; row 10, column 3 lies
    // just below the horizontal bar and left of the vertical one.
    EXPECT_FALSE(red(4, 4));
    EXPECT_FALSE(red(10, 3));
    for (int k = 0; k < 15; ++k) {
        EXPECT_FALSE(red(0, k));
        EXPECT_FALSE(red(14, k));
        EXPECT_FALSE(red(k, 0));
        EXPECT_FALSE(red(k, 14));
    }
}

TEST(MenuPictures, ItemsFoundByCommandTakeThePlusOrAnIcon)
{
    // Equal cache keys mean that both calls return the same picture and not a freshly drawn copy.
    EXPECT_EQ(peoplex::ghGetBlankMenuBitmap().cacheKey(), peoplex::ghGetBlankMenuBitmap().cacheKey());
    QMenu menu;
    // The command number is kept in the action's data, and that is what the lookups below compare;
    // with no action carrying 9 the call reports false.
    menu.addAction(QStringLiteral("Information..."))->setData(8);
    EXPECT_TRUE(peoplex::gbSetMenuItemBlankBitmap(&menu, 8));
    EXPECT_FALSE(menu.actions()[0]->icon().isNull());
    EXPECT_FALSE(peoplex::gbSetMenuItemBlankBitmap(&menu, 9));
    // A null icon is refused even though the item exists, so a failed icon lookup, which yields a
    // null icon as the last check shows, can be passed on and noticed by the result.
    EXPECT_FALSE(peoplex::gbSetMenuItemIcon(&menu, 8, QIcon(), 16));
    QPixmap red(16, 16);
    red.fill(Qt::red);
    EXPECT_TRUE(peoplex::gbSetMenuItemIcon(&menu, 8, QIcon(red), 16));
    EXPECT_TRUE(peoplex::gpoFindIcon(WfIconID(987654)).isNull());
}

} // namespace

namespace {

// The inheritance pop-up as the administrator uses it: the granting groups
// sorted, pinning keeps it open when the mouse leaves, the close button
// closes it, a new showing starts unpinned, and it never becomes smaller
// than it started.
TEST(InheritancePopUp, PinKeepsItOpenCloseEndsItAndNamesAreSorted)
{
    // The pictures come from the icon library of the build.
    hs::test::putProductValue(HKEY_LOCAL_MACHINE, QString(), QStringLiteral("Location"), REG_SZ,
                              hs::toUtf16Le(QStringLiteral(HS_BIN_DIR), true));
    // The reset comes after the new location is stored, so that the bindings are made again from
    // that value.
    hs::ui::resetIconLibraryBindings();
    Rows rows;
    auto *row = rows.add(
        new RightsRow(2, QStringLiteral("Release"), RightsRow::SearchCard, CheckState_NotGranted, true, nullptr));
    row->mvSetGroupData({QStringLiteral("Viewers"), QStringLiteral("Engineers"), QStringLiteral("Managers")});
    QRect icon = rows.list.cellIconRect(0, 2);
    QPoint at = icon.center();
    ASSERT_TRUE(row->mbOnMouseHoverImpl(0, 2, icon, 0, at, &rows.list));
    // The accessor returns a pointer to const. The pointer is kept across closing and the second
    // showing, since the row reuses the same pop-up object.
    rightsrows::InhPopup *popup = const_cast<rightsrows::InhPopup *>(row->mpoGetPopUp());
    ASSERT_TRUE(popup && popup->window());
    auto *names = findControlAs<QListWidget>(popup->window(), 4239);
    ASSERT_TRUE(names);
    QStringList shown;
    for (int i = 0; i < names->count(); ++i)
        shown << names->item(i)->text();
    EXPECT_EQ(shown,
              (QStringList {QStringLiteral("Engineers"), QStringLiteral("Managers"), QStringLiteral("Viewers")}));

    // Pinned, the mouse leaving does not close it; the close button does.
    // The toolbar's two buttons: pin and close at its right edge, each with
    // its picture.
    auto *bar = popup->window()->findChild<Lumo::BarWindow *>(QStringLiteral("toolbar"));
    ASSERT_TRUE(bar);
    popup->window()->resize(500, 250);
    // The toolbar follows the window's width less 13 pixels: 487 for a window of 500, which puts
    // the close button's right edge at 486.
    EXPECT_EQ(bar->width(), 500 - 13);
    EXPECT_EQ(hs::test::shownBarItems(bar), (QStringList {QStringLiteral("Pin/Unpin"), QStringLiteral("Close")}));
    Lumo::UIObject *closeButton = hs::test::shownBarItem(bar, QStringLiteral("Close"));
    EXPECT_EQ(closeButton->mvGetRect().right, bar->width() - 1);
    for (const QString &text : {QStringLiteral("Pin/Unpin"), QStringLiteral("Close")}) {
        auto *button = static_cast<Lumo::Button *>(hs::test::shownBarItem(bar, text));
        EXPECT_TRUE(static_cast<Lumo::Icon *>(button->content())->hasPicture()) << text.toStdString();
    }
    auto *pin = static_cast<Lumo::Button *>(hs::test::shownBarItem(bar, QStringLiteral("Pin/Unpin")));
    // The content object is remembered to compare identity: pinning must swap in another one, and
    // the next showing must bring back this very one.
    const Lumo::UIObject *unpinned = pin->content();
    ASSERT_TRUE(hs::test::clickBarItem(bar, QStringLiteral("Pin/Unpin")));
    EXPECT_TRUE(popup->mbIsPinned());
    EXPECT_NE(pin->content(), unpinned);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(popup->window(), &leave);
    // The condition never holds, so events are processed for the whole interval and a delayed
    // close would have time to happen.
    hs::test::pump([] { return false; }, 250);
    EXPECT_TRUE(popup->mbIsVisible());
    // Pressing on close and releasing elsewhere does nothing; a click closes.
    const hs::Rect c = closeButton->mvGetRect();
    QTest::mouseMove(bar, QPoint(c.left + 2, c.top + 2));
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(c.left + 2, c.top + 2));
    // The release point lies at the left end of the bar, well away from the close button at the
    // right edge.
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(2, c.top + 2));
    EXPECT_TRUE(popup->mbIsVisible());
    ASSERT_TRUE(hs::test::clickBarItem(bar, QStringLiteral("Close")));
    EXPECT_FALSE(popup->mbIsVisible());

    // Shown again it is unpinned; with the mouse outside it closes by itself.
    ASSERT_TRUE(row->mbOnMouseHoverImpl(0, 2, icon, 0, at, &rows.list));
    EXPECT_FALSE(popup->mbIsPinned());
    EXPECT_TRUE(popup->mbIsVisible());
    EXPECT_EQ(pin->content(), unpinned);
    // Wherever the real cursor is, the window now starts 500 pixels to the right of and below it,
    // so the mouse is certainly outside.
    popup->window()->move(QCursor::pos() + QPoint(500, 500));
    QCoreApplication::sendEvent(popup->window(), &leave);
    EXPECT_TRUE(hs::test::pump([&] { return !popup->mbIsVisible(); }, 2000));

    // It keeps at least its first size.
    const QSize first = popup->window()->minimumSize();
    // An empty minimum would make the width comparison below pass without proving anything. Qt
    // limits resize() to the minimum size, so asking for 10 by 10 leaves at least the first width.
    EXPECT_FALSE(first.isEmpty());
    popup->window()->resize(10, 10);
    EXPECT_GE(popup->window()->width(), first.width());
}

// A name wider than the list is shortened with an ellipsis to fit.
TEST(InheritancePopUp, LongNamesAreShortenedToTheListWidth)
{
    Rows rows;
    auto *row =
        rows.add(new RightsRow(3, QStringLiteral("Task"), RightsRow::Task, CheckState_NotGranted, true, nullptr));
    // Two hundred wide letters in a single name exceed the width of the list.
    row->mvSetGroupData({QString(200, QLatin1Char('W'))});
    QRect icon = rows.list.cellIconRect(0, 2);
    QPoint at = icon.center();
    ASSERT_TRUE(row->mbOnMouseHoverImpl(0, 2, icon, 0, at, &rows.list));
    auto *names = findControlAs<QListWidget>(row->mpoGetPopUp()->window(), 4239);
    ASSERT_TRUE(names && names->count() == 1);
    const QString text = names->item(0)->text();
    EXPECT_TRUE(text.endsWith(QChar(0x2026))) << text.toStdString();
    // The width is measured with the list's own font, as another font could give a different
    // result for the same text.
    EXPECT_LE(QFontMetrics(names->font()).horizontalAdvance(text), names->width());
}

// Every listed permission has an English name and description of its own.
TEST(SysPermRows, EveryPermissionHasAnEnglishNameAndDescription)
{
    QSet<QString> seen;
    for (std::uint32_t value : peoplex::kSysRightOrder) {
        const QString name = peoplex::gsSysRightName(value);
        // A question mark is the text to rule out here: it would stand where a permission in the
        // order table has no wording.
        EXPECT_NE(name, QStringLiteral("?")) << value;
        EXPECT_NE(peoplex::gsSysRightDescription(value), QStringLiteral("?")) << value;
        // The name is looked up before it is inserted, so a second permission with the same name
        // fails here.
        EXPECT_FALSE(seen.contains(name)) << name.toStdString();
        seen.insert(name);
    }
    EXPECT_EQ(peoplex::gsSysRightName(1), QStringLiteral("Administer users and groups"));
    EXPECT_TRUE(peoplex::gsSysRightTooltip(1).contains(QLatin1Char('\n')));
    // A value no row lists (2048 carries no permission) still reads as text.
    EXPECT_EQ(peoplex::gsSysRightName(2048), QStringLiteral("Permission 0x800"));
    // 2048 is 0x800 in hexadecimal. Its tooltip is the bare name without a second line, unlike
    // that of permission 1.
    EXPECT_EQ(peoplex::gsSysRightTooltip(2048), QStringLiteral("Permission 0x800"));
}

} // namespace
