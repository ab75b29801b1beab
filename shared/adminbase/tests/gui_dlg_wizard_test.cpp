// The category wizard: the page-change check that a page may refuse (by
// click and by step), clicks that start on another entry, empty titles,
// page insertion by position, links, and the band painting.
#include "shared/adminbase/categorywizdlg.h"
#include "shared/adminbase/wndmsg.h"

#include "controls/dpihelper.h"
#include "outside/wordhall/controlid.h"

#include <QImage>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// SetUp registers the template under this number, and both the Page constructor and mpoAddPage are
// given it, so the three must agree.
constexpr int kPageTemplate = 500;
// Ties the extra label to the first page: the label gets this id, and the page's extraCtrls names
// it.
constexpr int kExtraCtrl = 77;

// A page that answers the leave query with its `refuse` value.
class Page : public CDllDlg
{
public:
    explicit Page(const DlgResources *res) : CDllDlg(res, kPageTemplate, nullptr) {}
    bool event(QEvent *e) override
    {
        if (e->type() == WndMsgEvent::eventType()) {
            // The cast rests on the type check above. Messages other than the leave query fall
            // through to CDllDlg.
            auto *msg = static_cast<WndMsgEvent *>(e);
            if (msg->message() == CategoryWizDlg::kMsgQueryLeavePage) {
                // Counted before the answer is given, so refused attempts count as well.
                ++queries;
                msg->setResult(refuse);
                return true;
            }
        }
        return CDllDlg::event(e);
    }
    // 0 lets the wizard leave the page; the tests use 1 to hold it there.
    int refuse = 0;
    int queries = 0;
};

class Wizard : public CategoryWizDlg
{
public:
    // The fixed 600 by 400 size makes the geometry checks computable: with a 190 pixel band and 50
    // pixels kept at the bottom, a page gets 410 by 350.
    Wizard(const DlgResources *res, int band) : CategoryWizDlg(res, 0, nullptr, band, 50, 160) { resize(600, 400); }
    // Keeps id and text together, so a click on the link "Upper" with id 11 is recorded as
    // "11:Upper".
    void mvOnLinkClicked(int id, const QString &text) override { clicked << QStringLiteral("%1:%2").arg(id).arg(text); }
    QStringList clicked;
};

class WizardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        res.mvAddTemplate(kPageTemplate, [](QDialog &d) { new QLabel(QStringLiteral("page"), &d); });
    }
    // The page is made without a parent and becomes the wizard's child in mpoAddPage. The default
    // position of -1 appends.
    Page *add(Wizard &wiz, const QString &title, int position = -1)
    {
        auto *page = new Page(&res);
        wiz.mpoAddPage(title, page, kPageTemplate, position, wiz.moGetPageArea());
        return page;
    }
    // The hit rectangle comes from laying out the band, so the tests call mvLayoutBand before they
    // ask for a centre.
    static QPoint centre(const CategoryWizDlg::Page *p) { return p->hit.center(); }
    // Press and release have their own points, so a click can begin on one entry and end on
    // another.
    static void click(QWidget *w, QPoint press, QPoint release)
    {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, press);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, release);
    }
    // Wizards and pages get its address; as a fixture member it outlives the dialogs the tests
    // keep on the stack.
    DlgResources res;
};

} // namespace

TEST_F(WizardTest, PagesAreCreatedAsHiddenChildrenInThePageArea)
{
    Wizard wiz(&res, 190);
    Page *first = add(wiz, QStringLiteral("General"));
    EXPECT_TRUE(first->mbIsCreated());
    EXPECT_EQ(first->parentWidget(), &wiz);
    EXPECT_FALSE(first->isWindow());
    EXPECT_EQ(first->geometry(), QRect(190, 0, 410, 350));
    EXPECT_EQ(wiz.moGetPages().first()->wnd, first);
    EXPECT_TRUE(wiz.moGetPages().first()->enabled);
}

TEST_F(WizardTest, PositionAppendsPrependsOrInserts)
{
    struct Case
    {
        const char *name;
        int position;
        const char *expected;
    };
    // Three pages exist before the insertion, so position 3 equals the count and 9 lies beyond it;
    // both append.
    const Case cases[] = {
        {"negative appends", -1, "A B C new"},      {"at count appends", 3, "A B C new"},
        {"past the end appends", 9, "A B C new"},   {"zero prepends", 0, "new A B C"},
        {"inside takes the index", 1, "A new B C"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Wizard wiz(&res, 190);
        for (const char *t : {"A", "B", "C"})
            add(wiz, QString::fromLatin1(t));
        add(wiz, QStringLiteral("new"), c.position);
        QStringList titles;
        for (const auto *p : wiz.moGetPages())
            titles << p->title;
        EXPECT_EQ(titles.join(QLatin1Char(' ')), QString::fromLatin1(c.expected));
    }
}

TEST_F(WizardTest, StepsMoveBetweenExistingPagesAndSwapWhatIsShown)
{
    Wizard wiz(&res, 190);
    auto *extra = new QLabel(&wiz);
    setControlId(extra, kExtraCtrl);
    Page *first = add(wiz, QStringLiteral("One"));
    Page *second = add(wiz, QStringLiteral("Two"));
    wiz.moGetPages().first()->extraCtrls << kExtraCtrl;
    wiz.show();
    // Pages are created hidden, so the first one is shown by hand before the steps begin to swap
    // them.
    first->show();

    // There is no page before the first, so nothing moves and the page is not even asked whether
    // it may be left.
    wiz.mvGoToPage(-1);
    EXPECT_EQ(wiz.miGetCurPage(), 0);
    EXPECT_EQ(first->queries, 0);

    wiz.mvGoToPage(+1);
    EXPECT_EQ(wiz.miGetCurPage(), 1);
    EXPECT_EQ(first->queries, 1);
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(extra->isVisible());
    EXPECT_TRUE(second->isVisible());

    // Stepping past the last page leaves the wizard where it is.
    wiz.mvGoToPage(+1);
    EXPECT_EQ(wiz.miGetCurPage(), 1);
    wiz.mvGoToPage(-1);
    EXPECT_EQ(wiz.miGetCurPage(), 0);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(extra->isVisible());
}

TEST_F(WizardTest, RefusingPageCannotBeLeft)
{
    Wizard wiz(&res, 190);
    Page *first = add(wiz, QStringLiteral("One"));
    add(wiz, QStringLiteral("Two"));
    wiz.show();
    first->show();
    first->refuse = 1;

    wiz.mvGoToPage(+1);
    EXPECT_EQ(wiz.miGetCurPage(), 0);
    EXPECT_TRUE(first->isVisible());

    wiz.mvLayoutBand();
    const QPoint two = centre(wiz.moGetPages()[1]);
    click(&wiz, two, two);
    EXPECT_EQ(wiz.miGetCurPage(), 0);
    // One query came from the step and one from the click: both ways of leaving ask the page.
    EXPECT_EQ(first->queries, 2);

    first->refuse = 0;
    click(&wiz, two, two);
    EXPECT_EQ(wiz.miGetCurPage(), 1);
}

TEST_F(WizardTest, ClickMustStartAndEndOnTheSameChoosableEntry)
{
    Wizard wiz(&res, 190);
    add(wiz, QStringLiteral("One"));
    add(wiz, QString());
    add(wiz, QStringLiteral("Three"));
    // The list holds pointers to its records, so this one stays valid while "Four" is added.
    auto *disabled = wiz.moGetPages()[2];
    add(wiz, QStringLiteral("Four"));
    disabled->enabled = false;
    wiz.show();
    wiz.mvLayoutBand();
    const auto &pages = wiz.moGetPages();

    // The empty title is a gap of 5 pixels with nothing to hit.
    EXPECT_TRUE(pages[1]->hit.isEmpty());
    // From the top of "One": its text height, 5 pixels of spacing, then the 5 of the empty title.
    EXPECT_EQ(pages[2]->hit.top(), pages[0]->hit.top() + pages[0]->textSize.height() + 5 + 5);

    // Pressed on "One" but released on "Four", so no page is chosen.
    click(&wiz, centre(pages[0]), centre(pages[3]));
    EXPECT_EQ(wiz.miGetCurPage(), 0);
    click(&wiz, centre(pages[2]), centre(pages[2]));
    EXPECT_EQ(wiz.miGetCurPage(), 0);
    // QRect::bottom() is the last row inside the rectangle, so this point lies four rows below the
    // entry "One".
    const QPoint gap(20, pages[0]->hit.bottom() + 4);
    click(&wiz, gap, gap);
    EXPECT_EQ(wiz.miGetCurPage(), 0);

    // Hover: the hand over a choosable title, nothing over the gap.
    QTest::mouseMove(&wiz, centre(pages[3]));
    EXPECT_EQ(wiz.mpoGetHoverPage(), pages[3]);
    EXPECT_EQ(wiz.cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(&wiz, gap);
    EXPECT_EQ(wiz.mpoGetHoverPage(), nullptr);
    EXPECT_NE(wiz.cursor().shape(), Qt::PointingHandCursor);

    click(&wiz, centre(pages[3]), centre(pages[3]));
    // Empty and disabled entries keep their index, so "Four" is page 3.
    EXPECT_EQ(wiz.miGetCurPage(), 3);
}

TEST_F(WizardTest, LinksStackAboveTheSeparatorAndReportClicks)
{
    Wizard wiz(&res, 190);
    add(wiz, QStringLiteral("One"));
    // The last value is the id that is reported with a click.
    auto *a = new CategoryWizDlg::Link {QStringLiteral("Upper"), {}, 0, 0, {}, {}, true, 11};
    auto *b = new CategoryWizDlg::Link {QStringLiteral("Lower"), {}, 0, 0, {}, {}, true, 12};
    wiz.mvAddLink(a);
    wiz.mvAddLink(b);
    wiz.show();
    wiz.mvLayoutBand();
    // The link added last is the lowest. It ends 10 pixels above the separator, at 400 - 50 - 10 =
    // 340 in this window; adding 1 turns bottom() into the first row below the link.
    EXPECT_EQ(b->hit.bottom() + 1, wiz.height() - 50 - 10);
    EXPECT_EQ(a->hit.bottom() + 1, b->hit.top() - 5);

    click(&wiz, a->hit.center(), a->hit.center());
    EXPECT_EQ(wiz.clicked, QStringList {QStringLiteral("11:Upper")});
    b->enabled = false;
    click(&wiz, b->hit.center(), b->hit.center());
    // The disabled link reports nothing, so the earlier click remains the only entry.
    EXPECT_EQ(wiz.clicked.size(), 1);
}

TEST_F(WizardTest, BandIsPaintedOnlyWithABandWidth)
{
    const QColor band(0x8F, 0xB5, 0xFB);
    for (const int width : {190, 0}) {
        SCOPED_TRACE(width);
        Wizard wiz(&res, width);
        add(wiz, QStringLiteral("One"));
        const QImage image = wiz.grab().toImage();
        // The separator takes two rows, dark at 350 and light at 351, and runs to both window
        // edges even when the band has no width.
        const int separator = wiz.height() - 50;
        EXPECT_EQ(image.pixel(0, separator), wiz.palette().color(QPalette::Dark).rgb());
        EXPECT_EQ(image.pixel(wiz.width() - 1, separator + 1), wiz.palette().color(QPalette::Light).rgb());
        // One check for both widths: at 190 the pixel must have the band's colour, at 0 it must
        // not.
        EXPECT_EQ(image.pixel(2, 2) == band.rgb(), width > 0);
    }
}

TEST_F(WizardTest, PageListTopFollowsTheScreenDpi)
{
    // The top given for 96 dpi grows with the screen: 160 * 120 / 96 = 200 and 160 * 144 / 96 =
    // 240.
    for (const auto &[dpi, top] : {std::pair {96, 160}, std::pair {120, 200}, std::pair {144, 240}}) {
        CDPIHelper::setScreen(CDPIHelper::Screen::atDpi(dpi));
        // The helper is a kept instance, so it is dropped after the screen is set and the next use
        // starts from the new one.
        CDPIHelper::deleteInstance();
        CategoryWizDlg wiz(&res, 0, nullptr, 190, 50, 160);
        EXPECT_EQ(wiz.miGetPageListTop(), top) << dpi;
    }
    // Puts the real screen back for later tests. The loop uses EXPECT, which goes on after a
    // failure, so this is still reached.
    CDPIHelper::resetScreen();
    CDPIHelper::deleteInstance();
}

TEST_F(WizardTest, RemovingATitleTakesOnlyItsFirstRecordAndLeavesTheWindow)
{
    Wizard wiz(&res, 190);
    Page *a = add(wiz, QStringLiteral("Same"));
    add(wiz, QStringLiteral("Other"));
    Page *b = add(wiz, QStringLiteral("Same"));
    wiz.mvRemovePage(QStringLiteral("Same"));
    ASSERT_EQ(wiz.moGetPages().size(), 2);
    EXPECT_EQ(wiz.moGetPages()[0]->title, QStringLiteral("Other"));
    EXPECT_EQ(wiz.moGetPages()[1]->wnd, b);
    EXPECT_EQ(a->parentWidget(), &wiz) << "the window stays with its owner";
    // An unknown title changes nothing.
    wiz.mvRemovePage(QStringLiteral("Missing"));
    EXPECT_EQ(wiz.moGetPages().size(), 2);
    wiz.mvRemovePage(QStringLiteral("Other"));
    // Takes the second "Same", which the first removal had left in the list.
    wiz.mvRemovePage(QStringLiteral("Same"));
    EXPECT_TRUE(wiz.moGetPages().isEmpty());
    // Inserting at 2 of 2 pages appends, at 0 puts first.
    add(wiz, QStringLiteral("One"));
    add(wiz, QStringLiteral("Two"));
    add(wiz, QStringLiteral("Three"), 2);
    add(wiz, QStringLiteral("Zero"), 0);
    QStringList titles;
    for (const CategoryWizDlg::Page *p : wiz.moGetPages())
        titles << p->title;
    EXPECT_EQ(
        titles,
        (QStringList {QStringLiteral("Zero"), QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")}));
}
