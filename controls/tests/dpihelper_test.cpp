/*
 * Checks the helper that scales pixel sizes for the screen's DPI and picks image sizes, file
 * suffixes and item heights from it. The helper is a single shared instance that reads the DPI
 * when it is created, so a test first deletes the old instance, then sets a simulated screen, then
 * asks for a new one. Icon metrics, by contrast, are looked up again after creation. Most
 * expectations are tables of literal values, run through one loop per table.
 */
#include "controls/dpihelper.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

namespace {

// Every test starts from a fresh instance created on the screen it names.
class DpiHelperTest : public ::testing::Test
{
protected:
    // Instance and screen are both static, so without this a test would pass its DPI on to the
    // next one.
    void TearDown() override
    {
        CDPIHelper::deleteInstance();
        CDPIHelper::resetScreen();
    }

    // The order matters: the DPI is read on creation, so the screen must be set after the old
    // instance is gone and before get() builds the new one. Pointers from an earlier call become
    // invalid.
    static CDPIHelper *at(int dpi)
    {
        CDPIHelper::deleteInstance();
        CDPIHelper::setScreen(CDPIHelper::Screen::atDpi(dpi));
        return CDPIHelper::get();
    }
};

// One row holds the expected results for one DPI. Rows are filled by position, so a new field
// needs a value at the same place in each row.
struct DpiRow
{
    int dpi;
    int scale20;
    // Not plain scaling: -12 at 120 DPI would be -15, but -14 is expected, and at 144 DPI -17
    // instead of -18.
    int fontHeightOfMinus12;
    // The last three fields are separate bands, so at most one of them is 1. At 144 DPI the 120
    // band already answers 0.
    int is96, is144, above96, band97to119, band120to143, from144;
    int treeItemHeight;
    const char *treeSuffix;
    const char *dpiSuffix;
    int dpiImageSize;
    int buttonType0, buttonType1, buttonType2;
    const char *smallIconSuffix;
    int smallToolbarButton;
    const char *largeIconSuffix;
    // A 9 point font in pixels, negative as for a character height: 9 * 120 / 72 = 15, so -15.
    int quorLogOf9;
    // 20 pixels scaled with the DPI: 20 * 144 / 96 = 30.
    int listItemHeight;
};

const DpiRow kRows[] = {
    {96, 20, -12, 1, 0, 0, 0, 0, 0, 22, "_20", "_20", 20, 28, 40, 48, "", 24, "_32", -12, 20},
    {120, 25, -14, 0, 0, 1, 0, 1, 0, 24, "_20", "_20", 20, 28, 40, 48, "_20", 28, "_40", -15, 25},
    {144, 30, -17, 0, 1, 1, 0, 0, 1, 32, "_32", "_32", 32, 40, 48, 72, "_24", 32, "_48", -18, 30},
};

TEST_F(DpiHelperTest, TablesAtEachDpi)
{
    for (const DpiRow &r : kRows) {
        SCOPED_TRACE(r.dpi);
        CDPIHelper *h = at(r.dpi);
        EXPECT_EQ(h->getSystemDPI(), r.dpi);
        EXPECT_EQ(h->getDPI_inUse(), r.dpi);
        EXPECT_EQ(h->usingOSDPI(), 1);
        EXPECT_EQ(h->scaleX(20), r.scale20);
        EXPECT_EQ(h->scaleY(20), r.scale20);
        EXPECT_EQ(h->unscaleX(r.scale20), 20);
        EXPECT_EQ(h->unscaleY(r.scale20), 20);
        EXPECT_EQ(h->scale_TarnwickToSystem(20), r.scale20);
        EXPECT_EQ(h->scale_SystemToTarnwick(r.scale20), 20);
        EXPECT_EQ(h->scaleFontHeight(-12), r.fontHeightOfMinus12);
        // The way back must undo the uneven font scaling: -14 at 120 DPI returns to -12, although
        // plain division would give about -11.
        EXPECT_EQ(h->unscaleFontHeight(r.fontHeightOfMinus12), -12);
        EXPECT_EQ(h->is_96DPI(), r.is96);
        EXPECT_EQ(h->is_144DPI(), r.is144);
        EXPECT_EQ(h->is_96DPIandAbove(), r.above96);
        EXPECT_EQ(h->isGreaterThan_96DPI(), r.band97to119);
        EXPECT_EQ(h->isGreaterThanOrEqualTo_120DPI(), r.band120to143);
        EXPECT_EQ(h->isGreaterThanOrEqualTo_144DPI(), r.from144);
        EXPECT_EQ(h->getTreeItemHeight(), r.treeItemHeight);
        EXPECT_EQ(h->getImageSizeSuffix(eImageTree), QLatin1String(r.treeSuffix));
        EXPECT_EQ(h->getImageSizeSuffix(eImageDpi), QLatin1String(r.dpiSuffix));
        EXPECT_EQ(h->getImageSize(eImageDpi), r.dpiImageSize);
        // Tree images have a suffix but no size of their own here, so 0 is returned.
        EXPECT_EQ(h->getImageSize(eImageTree), 0);
        EXPECT_EQ(h->getDesiredBitmapImageSz(eImageDpi), r.dpiImageSize);
        EXPECT_EQ(h->getImageSizeSuffix(eImageSmallIcon), QLatin1String(r.smallIconSuffix));
        EXPECT_EQ(h->getToolbarButtonSizeExp(), r.smallToolbarButton);
        EXPECT_EQ(h->getImageSizeSuffix(eImageLargeIcon), QLatin1String(r.largeIconSuffix));
        EXPECT_EQ(h->getImageSizeSuffix(eImageExtraLarge), QLatin1String("_96"));
        EXPECT_EQ(CDPIHelper::getQuorLogFontHeight(9), r.quorLogOf9);
        EXPECT_EQ(h->getListAndComboBoxItemHeight(), r.listItemHeight);

        // Must come before the first type is set, because the type changes the instance. Until
        // then the button size is 28 at each of these DPIs.
        EXPECT_EQ(h->getToolbarButtonSizeTarn(), 28);
        h->setToolBarBtnTypeTarn(0);
        EXPECT_EQ(h->getToolbarButtonSizeTarn(), r.buttonType0);
        h->setToolBarBtnTypeTarn(1);
        EXPECT_EQ(h->getToolbarButtonSizeTarn(), r.buttonType1);
        h->setToolBarBtnTypeTarn(2);
        EXPECT_EQ(h->getToolbarButtonSizeTarn(), r.buttonType2);
    }
}

// A button is 8 pixels larger than its image, and the largest image that fits is chosen. A 39
// pixel button leaves 31, too little for 32, so it gets 20; above 136 the image stays at 128.
TEST_F(DpiHelperTest, ToolbarImageSizeFollowsButtonSize)
{
    const struct
    {
        int button;
        int image;
        const char *suffix;
        const char *smaller;
    } rows[] = {
        {28, 20, "_20", "_20"}, {39, 20, "_20", "_20"},  {40, 32, "_32", "_20"},    {48, 40, "_40", "_32"},
        {72, 64, "_64", "_40"}, {104, 96, "_96", "_64"}, {136, 128, "_128", "_96"}, {500, 128, "_128", "_96"},
    };
    CDPIHelper *h = at(96);
    for (const auto &r : rows) {
        SCOPED_TRACE(r.button);
        h->setToolbarButtonSizeTarn(r.button);
        EXPECT_EQ(h->getToolbarImageSizeTarn(), r.image);
        // The size passed in is only a fallback and must not show up for toolbar images.
        EXPECT_EQ(h->getDesiredBitmapImageSize(eImageToolbar, QSize(1, 1)), QSize(r.image, r.image));
        EXPECT_EQ(h->getImageSizeSuffix(eImageToolbar), QLatin1String(r.suffix));
        EXPECT_EQ(h->getSmallerImageSizeSuffix(eImageToolbar, QLatin1String(r.suffix)), QLatin1String(r.smaller));
    }
}

// Each use has its own ladder of sizes. Several end in an empty suffix, meaning nothing smaller,
// while large icons stop at _32 and return it again.
TEST_F(DpiHelperTest, SmallerSuffixSteps)
{
    const struct
    {
        e_zefImageUseType use;
        const char *from;
        const char *to;
    } rows[] = {
        {eImageTree, "_40", "_32"},      {eImageTree, "_32", "_20"},      {eImageDpi, "_20", ""},
        {eImageSmallIcon, "_40", "_32"}, {eImageSmallIcon, "_24", "_20"}, {eImageSmallIcon, "_20", ""},
        {eImageLargeIcon, "_80", "_64"}, {eImageLargeIcon, "_48", "_40"}, {eImageLargeIcon, "_40", "_32"},
        {eImageLargeIcon, "_32", "_32"}, {eImageJumbo, "_256", "_128"},   {eImageJumbo, "_96", "_80"},
        {eImageJumbo, "_80", "_64"},     {eImageJumbo, "_40", "_32"},     {eImageExtraLarge, "_96", ""},
    };
    CDPIHelper *h = at(96);
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.from) + " use " + std::to_string(r.use));
        EXPECT_EQ(h->getSmallerImageSizeSuffix(r.use, QLatin1String(r.from)), QLatin1String(r.to));
    }
}

TEST_F(DpiHelperTest, IconSizesComeFromTheSystemMetrics)
{
    // The DPI stays at 96 while the icons are enlarged, which separates sizes taken from the
    // metrics from sizes derived from the DPI. Widths and heights differ so that a mix-up would be
    // noticed.
    CDPIHelper::Screen s = CDPIHelper::Screen::atDpi(96);
    s.smallIconWidth = 40;
    s.smallIconHeight = 41;
    s.largeIconWidth = 80;
    s.largeIconHeight = 81;
    CDPIHelper::deleteInstance();
    CDPIHelper::setScreen(s);
    CDPIHelper *h = CDPIHelper::get();
    EXPECT_EQ(h->getImageSizeSuffix(eImageSmallIcon), QLatin1String("_40"));
    EXPECT_EQ(h->getImageSizeSuffix(eImageLargeIcon), QLatin1String("_80"));
    EXPECT_EQ(h->getImageSizeSuffix(eImageExtraLarge), QLatin1String("_128"));
    EXPECT_EQ(h->getImageSizeSuffix(eImageJumbo), QLatin1String("_256"));
    EXPECT_EQ(h->getDesiredBitmapImageSize(eImageSmallIcon, QSize()), QSize(40, 41));
    EXPECT_EQ(h->getDesiredBitmapImageSize(eImageLargeIcon, QSize()), QSize(80, 81));
    EXPECT_EQ(h->getDesiredBitmapImageSize(eImageJumbo, QSize()), QSize(256, 256));
    // No size is known for this use, so the caller's fallback comes back unchanged, and the
    // variant without a fallback gives 0.
    EXPECT_EQ(h->getDesiredBitmapImageSize(eImageExtraLarge, QSize(7, 9)), QSize(7, 9));
    EXPECT_EQ(h->getDesiredBitmapImageSz(eImageExtraLarge), 0);
    EXPECT_EQ(h->getToolbarImageSizeExp(), 40);
    // The small icon width of 40 plus 8 pixels of border.
    EXPECT_EQ(h->getToolbarButtonSizeExp(), 48);

    // The existing instance is kept on purpose: the new width must take effect without creating
    // another.
    s.largeIconWidth = 200;
    CDPIHelper::setScreen(s);
    EXPECT_EQ(h->getImageSizeSuffix(eImageExtraLarge), QLatin1String("_256"));
}

TEST_F(DpiHelperTest, NextImageSizeAndMenuHeight)
{
    CDPIHelper *h = at(96);
    EXPECT_EQ(h->getNextImageSize(20), 32);
    EXPECT_EQ(h->getNextImageSize(32), 40);
    EXPECT_EQ(h->getNextImageSize(40), 64);
    EXPECT_EQ(h->getNextImageSize(64), 96);
    EXPECT_EQ(h->getNextImageSize(96), 128);
    // Sizes are matched exactly, not rounded up: 21 is not on the ladder and gives the largest
    // size, not 32.
    EXPECT_EQ(h->getNextImageSize(21), 128);
    EXPECT_EQ(h->getMenuItemHeight(5, 6, 1000), 20); // the system menu height wins; c is not used
    // The result is the largest of the first two arguments and the system menu height, which is 20
    // at 96 DPI.
    EXPECT_EQ(h->getMenuItemHeight(30, 6, 0), 30);
    EXPECT_EQ(h->getMenuItemHeight(5, 31, 0), 31);
}

TEST_F(DpiHelperTest, TreeItemHeightAtHighDpiAndIsCached)
{
    CDPIHelper *h = at(240); // a = 55, step 44, menu 50: min(55, 50) = 50
    EXPECT_EQ(h->getTreeItemHeight(), 50);
    EXPECT_EQ(h->getImageSizeSuffix(eImageTree), QLatin1String("_40"));
    EXPECT_EQ(h->getImageSizeSuffix(eImageDpi), QLatin1String("_40"));
    EXPECT_EQ(h->is_240DPI(), 1);
    // The cached value stays when the system menu height changes later.
    CDPIHelper::Screen s = CDPIHelper::screen();
    s.menuHeight = 10;
    CDPIHelper::setScreen(s);
    EXPECT_EQ(h->getTreeItemHeight(), 50);

    // Each at() call from here on replaces the instance, so h must not be used any more.
    EXPECT_EQ(at(192)->is_192DPI(), 1);
    EXPECT_EQ(at(192)->getImageSizeSuffix(eImageDpi), QLatin1String("_32"));
    EXPECT_EQ(at(110)->isGreaterThan_96DPI(), 1);
    EXPECT_EQ(at(130)->isGreaterThanOrEqualTo_120DPI(), 1);
}

TEST_F(DpiHelperTest, MulDivRoundsHalfAwayFromZero)
{
    EXPECT_EQ(CDPIHelper::mulDiv(22, 120, 96), 28); // 27.5
    EXPECT_EQ(CDPIHelper::mulDiv(-22, 120, 96), -28);
    // -2.5 rounds to -3, away from zero, also when the sign comes from the divisor.
    EXPECT_EQ(CDPIHelper::mulDiv(5, 1, -2), -3);
    // A zero divisor is reported as -1, like a result that is too large.
    EXPECT_EQ(CDPIHelper::mulDiv(7, 3, 0), -1);
    EXPECT_EQ(CDPIHelper::mulDiv(0x7fffffff, 4, 2), -1); // result does not fit
    // The product exceeds 32 bits but the quotient fits, so the intermediate value has to be wider
    // than an int.
    EXPECT_EQ(CDPIHelper::mulDiv(0x7fffffff, 0x7fffffff, 0x7fffffff), 0x7fffffff);
}

TEST_F(DpiHelperTest, ScreenWithoutDeviceContextStaysAt96)
{
    CDPIHelper::Screen s;
    // A DPI of 0 must not be used as a factor, as it would scale everything to 0. The fallback of
    // 96 leaves 33 at 33.
    s.dpiX = 0;
    s.dpiY = 0;
    CDPIHelper::deleteInstance();
    CDPIHelper::setScreen(s);
    EXPECT_EQ(CDPIHelper::get()->getSystemDPI(), 96);
    EXPECT_EQ(CDPIHelper::get()->scaleX(33), 33);
}

TEST_F(DpiHelperTest, InstanceLivesUntilDeleted)
{
    CDPIHelper *first = CDPIHelper::get();
    EXPECT_EQ(CDPIHelper::pInstance, first);
    EXPECT_EQ(CDPIHelper::get(), first);
    CDPIHelper::deleteInstance();
    EXPECT_EQ(CDPIHelper::pInstance, nullptr);
    // This static function needs the DPI and goes through the shared instance, so calling it is
    // enough to create one, here on the default screen of 96 DPI.
    CDPIHelper::getQuorLogFontHeight(10); // creates it again
    EXPECT_NE(CDPIHelper::pInstance, nullptr);

    // The DPI is read once: a later screen change is not followed.
    CDPIHelper::setScreen(CDPIHelper::Screen::atDpi(144));
    EXPECT_EQ(CDPIHelper::get()->getSystemDPI(), 96);
}

TEST_F(DpiHelperTest, ScalesRectsPointsAndSizesInPlace)
{
    CDPIHelper *h = at(120);
    // The factor is 1.25, so these edges become 5, 10, 30 and 60, which leaves a size of 25 by 50.
    // The far edges are exclusive, one more than QRect's right() and bottom().
    QRect r(QPoint(4, 8), QSize(20, 40)); // edges 4, 8, 24, 48
    h->scaleRect(&r);
    EXPECT_EQ(r, QRect(QPoint(5, 10), QSize(25, 50)));
    QPoint p(-8, 16);
    h->scalePoint(&p);
    EXPECT_EQ(p, QPoint(-10, 20));
    // 1 * 1.25 rounds back to 1.
    QSize sz(96, 1);
    h->scaleSize(&sz);
    EXPECT_EQ(sz, QSize(120, 1));
    // Null pointers are accepted and ignored; returning at all is what is checked.
    h->scaleRect(nullptr);
    h->scalePoint(nullptr);
    h->scaleSize(nullptr);
}

TEST_F(DpiHelperTest, AdjustsOnlyListAndComboBoxes)
{
    // Called for its effect only: the static adjust function below works with the shared instance.
    at(144);
    QComboBox combo;
    combo.addItem(QStringLiteral("one"));
    QListWidget list;
    list.addItem(QStringLiteral("one"));
    QLineEdit edit;
    // The delegates are remembered because the height is changed by installing a new one, not by
    // altering the existing one.
    QAbstractItemDelegate *comboBefore = combo.itemDelegate();
    QAbstractItemDelegate *listBefore = list.itemDelegate();

    CDPIHelper::adjustListBoxAndComboBoxItemHeight(&combo);
    CDPIHelper::adjustListBoxAndComboBoxItemHeight(&list);
    // Neither a line edit nor a null widget has items to adjust, so both calls must simply do
    // nothing.
    CDPIHelper::adjustListBoxAndComboBoxItemHeight(&edit);
    CDPIHelper::adjustListBoxAndComboBoxItemHeight(nullptr);

    ASSERT_NE(combo.itemDelegate(), comboBefore);
    ASSERT_NE(list.itemDelegate(), listBefore);
    QStyleOptionViewItem option;
    // The row added above makes index (0, 0) valid for the size query. 30 is the 20 pixel item
    // height at 144 DPI.
    EXPECT_EQ(combo.itemDelegate()->sizeHint(option, combo.model()->index(0, 0)).height(), 30);
    EXPECT_EQ(list.itemDelegate()->sizeHint(option, list.model()->index(0, 0)).height(), 30);
}

} // namespace
