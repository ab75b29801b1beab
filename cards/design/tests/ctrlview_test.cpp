// Control windows on a card surface: creation defaults, what each type
// shows, tab pages and their controls, hit-testing and input handling.

#include "cards/design/cardsurface.h"
#include "cards/design/ctrlview.h"
#include "cards/design/imagemgr.h"
#include "cards/design/tests/imagebytes.h"
#include "cards/model/carddoc.h"

#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each test creates controls in m_doc, calls mvBuild on the surface so that they get their
// windows, and then reaches those windows through view(). Controls added later need another
// mvBuild.
class Surface : public ::testing::Test
{
protected:
    CardCtrl *add(std::int32_t type, hs::Rect rect, const QString &text = QString())
    {
        CardCtrl *ctrl = m_doc.mpoCreateCtrl(type, &rect);
        // Null and empty differ here. A call without a text leaves mbDefaultsApplied alone, so
        // mvBuild fills in the default text and size; any text that was passed, even an empty one,
        // marks the control as finished.
        if (!text.isNull()) {
            ctrl->moText = text;
            ctrl->mbDefaultsApplied = true;
        }
        return ctrl;
    }
    // A child on a tab page.
    CardCtrl *addToTab(CardCtrl *tab, int page, hs::Rect rect)
    {
        // The control is put together by hand: attached to the tab first, then given its
        // zero-based page (0 is the first line of the tab's text), and registered with the
        // document last.
        auto *ctrl = new CardCtrl(&m_doc);
        ctrl->mlType = kCtrlEdit;
        ctrl->mvSetRect(rect);
        ctrl->mbDefaultsApplied = true;
        tab->mbAddChild(ctrl);
        ctrl->mlPageIndex = page;
        m_doc.mvRegisterCtrl(ctrl, true);
        return ctrl;
    }
    CardCtrlView *view(CardCtrl *ctrl) { return ctrl->mpoGetView(&m_surface); }

    CFormwrightDoc m_doc;
    // Declared after m_doc because it is constructed with a pointer to it; members are destroyed
    // in reverse order, so the document outlives the surface.
    CardSurface m_surface {&m_doc};
};

TEST_F(Surface, AnEmptyRectangleGetsTheTypesDefaultSize)
{
    const struct
    {
        std::int32_t type;
        int width, height;
    } rows[] = {{kCtrlImage, 32, 32},    {kCtrlText, 80, 16},  {kCtrlFrame, 60, 60},       {kCtrlEdit, 80, 25},
                {kCtrlButton, 80, 25},   {kCtrlRadio, 80, 16}, {kCtrlListBox, 60, 100},    {kCtrlTab, 100, 100},
                {kCtrlCheckBox, 80, 16}, {kCtrlDate, 80, 25},  {kCtrlPropSearch, 100, 100}};
    for (const auto &row : rows) {
        // Left equals right and top equals bottom, so the size is zero while the position is not.
        // An image must come out as (12, 30, 44, 62): the corner stays and 32 is added each way.
        CardCtrl *ctrl = add(row.type, hs::Rect(12, 30, 12, 30));
        m_surface.mvBuild();
        ASSERT_NE(view(ctrl), nullptr) << row.type;
        EXPECT_EQ(ctrl->moRect, hs::Rect(12, 30, 12 + row.width, 30 + row.height)) << row.type;
    }
    // A rectangle with a size keeps it, and making windows leaves the card
    // unmodified.
    CardCtrl *sized = add(kCtrlEdit, hs::Rect(0, 0, 50, 20));
    // Cleared after the control was added, so only mvBuild itself could set the flag again before
    // the check below.
    m_doc.SetModifiedFlag(false);
    m_surface.mvBuild();
    EXPECT_EQ(sized->moRect, hs::Rect(0, 0, 50, 20));
    EXPECT_FALSE(m_doc.IsModified());
}

TEST_F(Surface, DefaultTextsCountPerTypeAndButtonsNeverPreview)
{
    // An edit box sits between the second and third button, so a single shared counter would give
    // b3 the number 4. The texts are filled in by mvBuild, not at creation.
    CardCtrl *b1 = add(kCtrlButton, hs::Rect());
    CardCtrl *b2 = add(kCtrlButton, hs::Rect());
    CardCtrl *edit = add(kCtrlEdit, hs::Rect());
    CardCtrl *b3 = add(kCtrlButton, hs::Rect());
    // A button from a card file keeps its text but loses the preview flag.
    CardCtrl *loaded = add(kCtrlButton, hs::Rect(0, 0, 80, 25), QStringLiteral("Go"));
    loaded->mbPreview = true;
    m_surface.mvBuild();
    EXPECT_EQ(b1->moText, QStringLiteral("Button1"));
    EXPECT_EQ(b2->moText, QStringLiteral("Button2"));
    EXPECT_EQ(b3->moText, QStringLiteral("Button3"));
    EXPECT_EQ(edit->moText, QStringLiteral("Edit1"));
    EXPECT_FALSE(b3->mbPreview);
    EXPECT_EQ(loaded->moText, QStringLiteral("Go"));
    EXPECT_FALSE(loaded->mbPreview);
    auto *button = qobject_cast<QPushButton *>(view(b3)->mpoGetWnd());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Button3"));
}

// The rows of an image that hold a pixel of the given colour.
QList<int> inkRows(const QImage &image, QRgb ink)
{
    // Rows come out in ascending order and at most once, because the inner loop stops at the first
    // match; last() is therefore the lowest row with ink, and an empty list means the colour is
    // absent.
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The mask drops the alpha byte. The remaining match is exact, so antialiased pixels
            // blended with the background do not count.
            if ((image.pixel(x, y) & 0xFFFFFF) == (ink & 0xFFFFFF)) {
                rows.append(y);
                break;
            }
        }
    }
    return rows;
}

TEST_F(Surface, StaticTextShowsItsLinesInTheControlsColourAndFollowsNewTexts)
{
    CardCtrl *text = add(kCtrlText, hs::Rect(0, 0, 120, 60), QStringLiteral("Top"));
    m_surface.mvBuild();
    QWidget *wnd = view(text)->mpoGetWnd();
    ASSERT_NE(wnd, nullptr);
    LOGFONTW font {};
    view(text)->mvSetFont(font, 0x0000FF); // red, as COLORREF
    // Paints the window into a fresh white image of its own size, without showing it on screen.
    // Whatever falls outside the window is missing from the image, so ink that is found was drawn
    // inside.
    const auto render = [wnd] {
        QImage image(wnd->size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        wnd->render(&image);
        return image;
    };
    const QList<int> one = inkRows(render(), qRgb(255, 0, 0));
    ASSERT_FALSE(one.isEmpty());
    // A second line is drawn below the first, inside the window.
    view(text)->mvSetText(QStringLiteral("Top\nBottom"));
    const QList<int> two = inkRows(render(), qRgb(255, 0, 0));
    ASSERT_FALSE(two.isEmpty());
    // The lowest ink row has to drop by at least five rows. The gain is less than a full line
    // height, since "Top" has a descender and "Bottom" has none.
    EXPECT_GT(two.last(), one.last() + 4);
    EXPECT_EQ(wnd->windowTitle(), QStringLiteral("Top\nBottom"));
}

TEST_F(Surface, CombosShowTheirItemsAndDropDownsKeepTheClosedHeight)
{
    // The simple combo takes its items from the lines of the text, two here. The drop-down list
    // has a variable as well, and that name is expected as its single item in place of the text
    // "x".
    CardCtrl *simple = add(kCtrlComboSimple, hs::Rect(0, 0, 80, 60), QStringLiteral("Red\nGreen"));
    CardCtrl *dropList = add(kCtrlComboDropList, hs::Rect(0, 70, 80, 95), QStringLiteral("x"));
    dropList->moVariable = QStringLiteral("PartNo");
    m_surface.mvBuild();
    // These casts are unchecked: they rely on the control's type having made the surface create a
    // combo view.
    auto *simpleView = static_cast<CardCtrlViewCombo *>(view(simple));
    auto *dropView = static_cast<CardCtrlViewCombo *>(view(dropList));
    EXPECT_EQ(simpleView->moItems(), (QStringList {QStringLiteral("Red"), QStringLiteral("Green")}));
    EXPECT_EQ(dropView->moItems(), QStringList {QStringLiteral("PartNo")});
    QWidget *combo = dropView->mpoGetWnd();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(dropView->moCurrentText(), QStringLiteral("PartNo"));

    // The closed height depends on style and font, so it is asked of the widget rather than
    // written as a number.
    const int closed = combo->sizeHint().height();
    // Asks for a height of 60. Both the control's stored rectangle and the window must end up at
    // the closed height, so the two cannot drift apart.
    dropView->mvMove(hs::Rect(0, 70, 80, 130));
    EXPECT_EQ(dropList->moRect.height(), closed);
    EXPECT_EQ(combo->height(), closed);
    // A simple combo keeps the height it is given.
    simpleView->mvMove(hs::Rect(0, 0, 80, 90));
    EXPECT_EQ(simple->moRect.height(), 90);
}

TEST_F(Surface, AnEditBoxShowsTheListOfAMultiVariableSource)
{
    // The wrapper "@(" and ")(...)" is taken off and the separators stay; quotes around the names
    // go too, as the next case shows.
    EXPECT_EQ(gsEditDisplayText(QStringLiteral("@(A;B)(...)")), QStringLiteral("A;B"));
    EXPECT_EQ(gsEditDisplayText(QStringLiteral("@(\"Description\";\"Material\")(...)")),
              QStringLiteral("Description;Material"))
        << "the form the properties page shows";
    EXPECT_EQ(gsEditDisplayText(QStringLiteral("PartNo")), QStringLiteral("PartNo"));
    // A source that opens with "@(" but never closes gives an empty text instead of the raw
    // string. QString() compares equal to any empty string.
    EXPECT_EQ(gsEditDisplayText(QStringLiteral("@(x")), QString());
    // Both a text and a variable are set, to show that the window displays the variable's list and
    // not "Edit1".
    CardCtrl *edit = add(kCtrlEdit, hs::Rect(0, 0, 80, 25), QStringLiteral("Edit1"));
    edit->moVariable = QStringLiteral("@(PartNo;Weight)(...)");
    m_surface.mvBuild();
    auto *line = qobject_cast<QLineEdit *>(view(edit)->mpoGetWnd());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("PartNo;Weight"));
    view(edit)->mvShowVariable(QStringLiteral("Description"));
    EXPECT_EQ(line->text(), QStringLiteral("Description"));
}

TEST_F(Surface, DeletingATabPageMovesOrDeletesItsControls)
{
    struct Row
    {
        // The page is compared only when the control survives, so the -1 in the deleting row is
        // never checked.
        const char *name;
        const char *text;
        bool survives;
        int page;
        QStringList pages;
    };
    const Row rows[] = {
        {"delete B", "\nA\nC", true, 1, {QStringLiteral("A"), QStringLiteral("C")}},
        {"delete C", "\nA\nB", false, -1, {QStringLiteral("A"), QStringLiteral("B")}},
    };
    for (const Row &row : rows) {
        // Document and surface are made anew for each row, because the row before has changed the
        // pages and may have deleted the control.
        CFormwrightDoc doc;
        CardSurface surface(&doc);
        hs::Rect rect(0, 0, 200, 150);
        CardCtrl *tab = doc.mpoCreateCtrl(kCtrlTab, &rect);
        tab->moText = QStringLiteral("A\nB\nC");
        tab->mbDefaultsApplied = true;
        auto *child = new CardCtrl(&doc);
        child->mlType = kCtrlEdit;
        child->mvSetRect(hs::Rect(20, 40, 100, 65));
        child->mbDefaultsApplied = true;
        tab->mbAddChild(child);
        // Index 2 is page C. Deleting B must shift the control to 1, while deleting C must take
        // the control with it.
        child->mlPageIndex = 2;
        doc.mvRegisterCtrl(child, true);
        // Read before the pages change: once its page is deleted the control may no longer be
        // touched through the pointer, so the later lookup goes by number.
        const std::int32_t number = child->mlGetNumber();
        surface.mvBuild();
        auto *tabView = static_cast<CardCtrlViewTab *>(tab->mpoGetView(&surface));
        ASSERT_NE(tabView, nullptr);
        ASSERT_EQ(tabView->moPages().size(), 3);
        const std::size_t viewsBefore = surface.moViews().size();

        // The new text starts with an empty line that does not count as a page: "\nA\nC" gives the
        // two pages A and C. Setting it is what moves or deletes the controls.
        tabView->mvSetText(QString::fromUtf8(row.text));
        EXPECT_EQ(tabView->moPages(), row.pages) << row.name;
        if (row.survives) {
            ASSERT_EQ(tab->moGetChildren().size(), 1u) << row.name;
            EXPECT_EQ(child->mlPageIndex, row.page) << row.name;
        } else {
            EXPECT_TRUE(tab->moGetChildren().empty()) << row.name;
            EXPECT_EQ(surface.moViews().size(), viewsBefore - 1) << row.name;
            EXPECT_EQ(doc.mpoFindCtrl(number), nullptr) << row.name;
        }
    }
}

TEST_F(Surface, PagesInsertedOrShortenedKeepTheirControls)
{
    CardCtrl *tab = add(kCtrlTab, hs::Rect(0, 0, 200, 150), QStringLiteral("A\nB"));
    CardCtrl *onB = addToTab(tab, 1, hs::Rect(20, 40, 100, 65));
    m_surface.mvBuild();
    auto *tabView = static_cast<CardCtrlViewTab *>(view(tab));
    // An empty page inserted before B: the tab page names it with its marker.
    tabView->mvSetText(QStringLiteral("<dummy>\nA\n<dummy>\nB"));
    // B was page 1 and has one new page before it, so its control follows to 2.
    EXPECT_EQ(onB->mlPageIndex, 2);
    // The marker is now replaced by an empty line. Only the leading empty line is skipped; the one
    // between A and B stays a page, which makes three, and the control on B must not move again.
    tabView->mvSetText(QStringLiteral("\nA\n\nB"));
    EXPECT_EQ(onB->mlPageIndex, 2);
    EXPECT_EQ(tabView->moPages().size(), 3);

    // Alpha and Beta: shortening Alpha while deleting Beta deletes only the
    // controls of Beta.
    CardCtrl *tab2 = add(kCtrlTab, hs::Rect(300, 0, 500, 150), QStringLiteral("Alpha\nBeta"));
    CardCtrl *onAlpha = addToTab(tab2, 0, hs::Rect(320, 40, 400, 65));
    addToTab(tab2, 1, hs::Rect(320, 70, 400, 95));
    m_surface.mvBuild();
    auto *tab2View = static_cast<CardCtrlViewTab *>(view(tab2));
    // Appending a page at the end leaves both controls in place.
    tab2View->mvSetText(QStringLiteral("\nAlpha\nBeta\nGamma"));
    EXPECT_EQ(tab2->moGetChildren().size(), 2u);
    // "Alpha" is no longer in the list by its exact name, so matching names alone would lose its
    // control too. The shortened page has to be recognised as the old page 0.
    tab2View->mvSetText(QStringLiteral("\nAlph"));
    ASSERT_EQ(tab2->moGetChildren().size(), 1u);
    EXPECT_EQ(tab2->moGetChildren().front(), onAlpha);
    EXPECT_EQ(onAlpha->mlPageIndex, 0);
}

TEST_F(Surface, HitTestingFollowsTheShownPageAndContainmentIsStrict)
{
    CardCtrl *tab = add(kCtrlTab, hs::Rect(0, 0, 200, 150), QStringLiteral("A\nB"));
    CardCtrl *onA = addToTab(tab, 0, hs::Rect(20, 40, 100, 65));
    CardCtrl *onB = addToTab(tab, 1, hs::Rect(20, 80, 100, 105));
    m_surface.mvBuild();
    auto *tabView = static_cast<CardCtrlViewTab *>(view(tab));
    // The first page is shown after building. The point lies in A's control, which spans 20 to 100
    // across and 40 to 65 down, and also in the tab, so the child has to win over its container.
    EXPECT_EQ(m_surface.mpoHitTest(QPoint(30, 50)), view(onA));
    // B's control lies on a hidden page: the tab is hit instead.
    EXPECT_EQ(m_surface.mpoHitTest(QPoint(30, 90)), tabView);
    EXPECT_FALSE(view(onB)->mbIsVisible());
    tabView->mvSelectPage(1);
    EXPECT_EQ(m_surface.mpoHitTest(QPoint(30, 90)), view(onB));
    EXPECT_EQ(m_surface.mpoHitTest(QPoint(30, 50)), tabView);
    EXPECT_EQ(m_surface.mpoHitTest(QPoint(300, 300)), nullptr);

    // A candidate strictly inside the tab is contained; one touching its
    // edge is not.
    CardCtrl *inside = add(kCtrlEdit, hs::Rect(10, 30, 190, 140), QStringLiteral("x"));
    CardCtrl *touching = add(kCtrlEdit, hs::Rect(0, 30, 190, 140), QStringLiteral("y"));
    m_surface.mvBuild();
    EXPECT_EQ(tabView->mpoFindContainer(view(inside)), tabView);
    EXPECT_EQ(tabView->mpoFindContainer(view(touching)), nullptr);
    EXPECT_EQ(tabView->mpoFindContainer(tabView), nullptr);
}

TEST_F(Surface, ControlWindowsHandClicksToTheSurfaceAndSwallowKeys)
{
    CardCtrl *button = add(kCtrlButton, hs::Rect(40, 40, 120, 65), QStringLiteral("Go"));
    CardCtrl *edit = add(kCtrlEdit, hs::Rect(40, 80, 120, 105), QStringLiteral("E"));
    m_surface.mvBuild();
    m_surface.show();
    auto *push = qobject_cast<QPushButton *>(view(button)->mpoGetWnd());
    ASSERT_NE(push, nullptr);
    int clicked = 0;
    // Counts the button's own clicked signal, which must stay silent: the press at (5, 5), in the
    // button's coordinates, is to reach the surface as a click on the control's view.
    QObject::connect(push, &QPushButton::clicked, push, [&clicked] { ++clicked; });
    QTest::mouseClick(push, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(clicked, 0);
    EXPECT_EQ(m_surface.miClickCount(), 1);
    EXPECT_EQ(m_surface.mpoLastClicked(), view(button));

    auto *line = qobject_cast<QLineEdit *>(view(edit)->mpoGetWnd());
    ASSERT_NE(line, nullptr);
    line->setText(QStringLiteral("E"));
    // The keys are sent straight to the line edit whatever has the focus, so an unchanged text
    // shows that they are swallowed and not merely delivered elsewhere.
    QTest::keyClicks(line, QStringLiteral("zz"));
    EXPECT_EQ(line->text(), QStringLiteral("E"));
    EXPECT_EQ(line->focusPolicy(), Qt::NoFocus);
}

TEST_F(Surface, ImageControlsPlayAnimationsAndFrameMissingPictures)
{
    QTemporaryDir cache;
    // The image manager is one shared instance, as is the application state set below, so the test
    // starts from an empty cache and puts everything back at the end.
    ImageMgr &images = ImageMgr::instance();
    images.mvClear();
    images.mvSetCacheRoot(cache.path());
    // Stands in for the vault: names ending in ".gif" get a generated file written to the local
    // path, anything else fails. So spin.gif loads while gone.png cannot be had.
    images.mvSetFetcher([](const QString &, SpMgr *, const QString &name, const QString &local) {
        if (!name.endsWith(QStringLiteral(".gif")))
            return false;
        QFile file(local);
        return file.open(QIODevice::WriteOnly) && file.write(imagebytes::makeGif({10, 20})) > 0;
    });
    gAppState().vaultName = QStringLiteral("Vault");
    CardCtrl *gif = add(kCtrlImage, hs::Rect(10, 10, 42, 42), QStringLiteral("spin.gif"));
    CardCtrl *missing = add(kCtrlImage, hs::Rect(60, 10, 92, 42), QStringLiteral("gone.png"));
    m_surface.mvBuild();
    // Large enough for both controls, whose outermost edges are 92 and 42, to lie within the
    // grabbed picture.
    m_surface.resize(200, 100);
    const QImage shot = m_surface.grab().toImage();
    auto *gifView = static_cast<CardCtrlViewIcon *>(view(gif));
    ASSERT_NE(gifView->mpoGif(), nullptr);
    EXPECT_TRUE(gifView->mpoGif()->mbIsPlaying());
    EXPECT_EQ(gifView->mpoGetWnd(), gifView->mpoGif());
    EXPECT_EQ(gifView->mpoGif()->geometry(), QRect(10, 10, 32, 32));
    // The picture that cannot be had shows as a black outline.
    EXPECT_EQ(view(missing)->mpoGetWnd(), nullptr);
    EXPECT_EQ(shot.pixel(60, 20), qRgb(0, 0, 0));
    // A new file name drops the animation.
    gifView->mvSetText(QStringLiteral("still.png"));
    EXPECT_EQ(gifView->mpoGif(), nullptr);
    // The temporary directory disappears with this test, so the shared manager must not keep
    // pointing at it.
    images.mvSetFetcher({});
    images.mvSetCacheRoot(QString());
    images.mvClear();
    gAppState().vaultName.clear();
}

TEST(FrameCaption, IsCutUntilTwentyPixelsNarrowerThanTheFrame)
{
    // Ten pixels a character makes the results independent of fonts. At width 79 there are 59 to
    // use: "Frame1" needs 60 and loses a letter. At 69 there are 49, so "Frame" at 50 is cut as
    // well. At 15 nothing is left, and the result is empty.
    const auto measure = [](const QString &t) { return int(t.size()) * 10; };
    EXPECT_EQ(CardCtrlViewFrame::soFitCaption(QStringLiteral("Frame1"), 100, measure), QStringLiteral("Frame1"));
    EXPECT_EQ(CardCtrlViewFrame::soFitCaption(QStringLiteral("Frame1"), 79, measure), QStringLiteral("Frame"));
    EXPECT_EQ(CardCtrlViewFrame::soFitCaption(QStringLiteral("Frame1"), 69, measure), QStringLiteral("Fram"));
    EXPECT_EQ(CardCtrlViewFrame::soFitCaption(QStringLiteral("Frame1"), 15, measure), QString());
}

} // namespace

// The grid is filled in bands; the bands must join without a seam, at any
// area, snap size and brush origin, as one fill would.
TEST(Grid, FillingInBandsPaintsWhatOneFillPaints)
{
    struct Case
    {
        QRect area;
        int snap;
        QPoint origin;
    };
    // The cases vary area height, snap size and offset, including a negative brush origin and the
    // smallest snap, 1, so that band edges meet the pattern at different phases.
    const Case cases[] = {
        {QRect(0, 0, 200, 300), 6, QPoint(0, 0)},
        {QRect(3, 5, 190, 281), 7, QPoint(0, 0)},
        {QRect(10, 20, 150, 129), 5, QPoint(-3, -11)},
        {QRect(0, 0, 200, 300), 1, QPoint(0, 0)},
    };
    for (const Case &c : cases) {
        QImage banded(200, 300, QImage::Format_ARGB32_Premultiplied);
        QImage single(banded.size(), banded.format());
        // Both images start out in the same red, so a gap between bands, or paint outside the
        // area, shows up as a difference.
        banded.fill(Qt::red);
        single.fill(Qt::red);
        {
            // The painter lives in its own block so that it has finished with the image before the
            // comparison.
            QPainter g(&banded);
            g.setBrushOrigin(c.origin);
            gvFillGrid(g, c.area, c.snap, Qt::lightGray);
        }
        {
            QPainter g(&single);
            // The origin sets the phase of the pattern, so it must match the banded painter's for
            // the single fill to serve as the reference.
            g.setBrushOrigin(c.origin);
            g.fillRect(c.area, gGridBrush(c.snap, Qt::lightGray));
        }
        EXPECT_EQ(banded, single) << c.area.y() << " snap " << c.snap;
    }
}
