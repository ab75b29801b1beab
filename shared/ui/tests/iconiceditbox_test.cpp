// The edit box with icons: frame layout arithmetic, icons and their states,
// held updates, and clicks on icons with the offscreen rendering of the
// hover and pressed looks.
#include "shared/ui/iconiceditbox.h"

#include "outside/wordhall/controlid.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "shared/ui/wficonloader.h"
#include "testsupport/productvalues.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <vector>

using hs::ui::FrameMargins;
using hs::ui::IconHover;
using hs::ui::IconicFrameInput;
using hs::ui::IconicIconGeometry;

namespace {

// Tests the icon edit box on two levels: the pure layout arithmetic of iconicLayout, then a real
// CIconicEditBox with icons, states, painting and mouse events. The layout function writes each
// icon's rectangle into the geometry it is given and answers the margins left for the text. The
// widget tests share a fixture that points the icon loader at the build's folder and sizes the box
// to 200 x 24, and their expected positions depend on that width. Mouse events are sent directly
// to the box, so hover, cursor and notifications can be checked right after each one.
IconicIconGeometry icon16(int side)
{
    IconicIconGeometry g;
    g.side = side;
    g.width = 16;
    g.height = 16;
    return g;
}

TEST(IconicLayoutTest, Margins)
{
    struct Row
    {
        const char *name;
        bool border;
        bool centre;
        int height;
        int textHeight;
        FrameMargins expected;
    };
    // Margins read left, top, right, bottom. Centred, a height of 30 with a 16 pixel font leaves
    // 14 free: 7 below and 7 + 1 above. At 31 the free height is 15 and the odd pixel goes to the
    // top, giving 9 and 7. With no free height the margins fall back to the uncentred 2 and 2.
    const Row rows[] = {
        {"plain", false, false, 24, 16, {0, 2, 1, 2}},
        {"border", true, false, 24, 16, {2, 2, 1, 2}},
        {"centred 30 / 16", false, true, 30, 16, {0, 8, 1, 7}},
        {"centred odd free height", false, true, 31, 16, {0, 9, 1, 7}},
        {"centred, font taller than the window", false, true, 14, 16, {0, 2, 1, 2}},
        {"centred, font as tall as the window", false, true, 16, 16, {0, 2, 1, 2}},
    };
    for (const Row &r : rows) {
        IconicFrameInput in;
        in.windowWidth = 200;
        in.windowHeight = r.height;
        in.border = r.border;
        in.centreText = r.centre;
        in.textHeight = r.textHeight;
        std::vector<IconicIconGeometry> none;
        EXPECT_EQ(hs::ui::iconicLayout(in, none), r.expected) << r.name;
    }
}

TEST(IconicLayoutTest, IconPlacement)
{
    IconicFrameInput in;
    in.windowWidth = 200;
    in.windowHeight = 24;
    in.border = true;

    // Icons of one side are placed in list order from the edge inwards. On the left they start
    // after the 2 pixel border, at 2 and 18. On the right they start one pixel inside the edge, at
    // 199: the first takes 183 to 199 and the 10 pixel wide one 173 to 183.
    std::vector<IconicIconGeometry> icons {icon16(1), icon16(2), icon16(1), icon16(0), icon16(2)};
    icons[4].width = 10;
    FrameMargins m = hs::ui::iconicLayout(in, icons);
    EXPECT_EQ(icons[0].rect, (hs::Rect {2, 0, 18, 16}));
    EXPECT_EQ(icons[2].rect, (hs::Rect {18, 0, 34, 16}));
    EXPECT_EQ(icons[1].rect, (hs::Rect {183, 0, 199, 16}));
    EXPECT_EQ(icons[4].rect, (hs::Rect {173, 0, 183, 16}));
    EXPECT_TRUE(icons[3].rect.isEmpty()); // side 0: not placed
    // The margins reach the innermost icon edges: 34 on the left, and 200 - 173 = 27 on the right.
    EXPECT_EQ(m, (FrameMargins {34, 2, 27, 2}));

    // Hover frame: the spacing surrounds the icon on every side and counts
    // towards the margin; adjusting vertically centres the whole cell or
    // moves it down by the offset.
    std::vector<IconicIconGeometry> framed {icon16(1), icon16(2)};
    for (IconicIconGeometry &g : framed) {
        g.hoverFrame = true;
        g.spacingX = 2;
        g.spacingY = 1;
        g.adjustVert = true;
    }
    // The cells are 16 + 2 * 2 = 20 wide and 16 + 2 * 1 = 18 high. The first has no offset and is
    // centred in the height of 23; this one starts at 5 instead and ends at 23.
    framed[1].topOffset = 5;
    in.border = false;
    in.windowHeight = 23;
    m = hs::ui::iconicLayout(in, framed);
    EXPECT_EQ(framed[0].rect, (hs::Rect {0, 3, 20, 21})); // free height 5: down 3
    EXPECT_EQ(framed[1].rect, (hs::Rect {179, 5, 199, 23}));
    EXPECT_EQ(m.left, 20);
    // The 20 pixel cell plus the one pixel kept free at the right edge.
    EXPECT_EQ(m.right, 21);
}

void setLocation(const QString &folder)
{
    hs::test::putProductValue(HKEY_LOCAL_MACHINE, QString(), QStringLiteral("Location"), REG_SZ,
                              hs::toUtf16Le(folder, true));
    // Libraries bound from an earlier folder have to be let go, or the new location would not be
    // looked at.
    hs::ui::resetIconLibraryBindings();
}

QImage solid(int w, int h, Qt::GlobalColor colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

class IconicEditBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setLocation(QStringLiteral(HS_BIN_DIR));
        box.resize(200, 24);
    }

    void send(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::NoButton)
    {
        // As in real Qt mouse events, buttons() includes the button on its press but no longer on
        // its release.
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
        QMouseEvent event(type, QPointF(at), QPointF(box.mapToGlobal(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(&box, &event);
    }
    void click(QPoint at)
    {
        // The move comes first, as with a real mouse, so the box knows which icon is under the
        // pointer before the press.
        send(QEvent::MouseMove, at);
        send(QEvent::MouseButtonPress, at, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, at, Qt::LeftButton);
    }
    // An opaque format, so two shots are compared by their visible colours alone.
    QImage shot() { return box.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    CIconicEditBox box;
};

} // namespace

TEST_F(IconicEditBoxTest, IconsAndStates)
{
    // An image that cannot be loaded adds nothing and uses up no index: the next icon still gets
    // 0.
    EXPECT_EQ(box.miAddIcon(QStringLiteral("PNG_NOT_THERE"), 1, true), -1);
    const int search = box.miAddIcon(QStringLiteral("PNG_SEARCH"), 1, false);
    const int marker = box.miAddWfIcon(WfIcon_CheckIn, 2, true);
    ASSERT_EQ(search, 0);
    ASSERT_EQ(marker, 1);
    EXPECT_EQ(box.frameMargins().left, 16);
    EXPECT_EQ(box.textMargins().left(), 16);

    // The image an icon is added with is its state 0, so added states count from 1.
    EXPECT_EQ(box.miAddState(search, QStringLiteral("PNG_USERS"), false, true), 1);
    EXPECT_EQ(box.miAddWfState(search, WfIcon_CheckOut, false, false), 2);
    EXPECT_EQ(box.miAddState(7, QStringLiteral("PNG_USERS"), true, true), -1);
    EXPECT_EQ(box.miGetIconCount(), 2);
    EXPECT_EQ(box.miGetStateCount(search), 3);
    EXPECT_EQ(box.miGetStateCount(-1), -1);
    // Three states of the search icon and the single one of the marker.
    EXPECT_EQ(box.miGetAllStatesCount(), 4);

    // Selecting by name or key answers the state shown before; a miss
    // changes nothing and answers the empty state.
    EXPECT_EQ(box.moSelectStateByName(search, QStringLiteral("PNG_USERS")),
              (IconicState {10000, QStringLiteral("PNG_SEARCH")}));
    // A state made from an image name carries the key 10000 along with its name; one made from a
    // WfIcon value carries that value and an empty name.
    EXPECT_EQ(box.moGetCurrentState(search), (IconicState {10000, QStringLiteral("PNG_USERS")}));
    EXPECT_EQ(box.moSelectStateByKey(search, WfIcon_CheckOut), (IconicState {10000, QStringLiteral("PNG_USERS")}));
    EXPECT_EQ(box.moSelectStateByName(search, QStringLiteral("PNG_NONE")), IconicState());
    EXPECT_EQ(box.moGetCurrentState(search), (IconicState {WfIcon_CheckOut, QString()}));
    // Selecting by position answers the state now selected, unlike selection by name or key: the
    // check-out state was showing before this call.
    EXPECT_EQ(box.moSelectState(search, 0), (IconicState {10000, QStringLiteral("PNG_SEARCH")}));
    // Valid positions are 0 to 2, so 3 is a miss.
    EXPECT_EQ(box.moSelectState(search, 3), IconicState());
    EXPECT_EQ(box.moGetState(9, 0), IconicState());

    // Replacing keeps the position; the current position stays current.
    box.moSelectState(search, 1);
    // Position 1 is current here, so the replacement shows at once and the current state answers
    // the new key.
    EXPECT_TRUE(box.mbReplaceStateByName(search, QStringLiteral("PNG_USERS"), WfIcon_Search));
    EXPECT_EQ(box.moGetState(search, 1), (IconicState {WfIcon_Search, QString()}));
    EXPECT_EQ(box.moGetCurrentState(search).key, WfIcon_Search);
    EXPECT_TRUE(box.mbReplaceStateByKey(search, WfIcon_CheckOut, QStringLiteral("PNG_USERS")));
    EXPECT_EQ(box.moGetState(search, 2), (IconicState {10000, QStringLiteral("PNG_USERS")}));
    EXPECT_FALSE(box.mbReplaceStateByKey(search, 12345, QStringLiteral("PNG_USERS")));
    // PNG_USERS does exist, at position 2 since the replacement above; it is the new image that
    // cannot be loaded, and the old state stays.
    EXPECT_FALSE(box.mbReplaceStateByName(search, QStringLiteral("PNG_USERS"), QStringLiteral("PNG_NOT_THERE")));
    EXPECT_EQ(box.miGetStateCount(search), 3);

    // A state image must have the icon's exact size.
    EXPECT_FALSE(
        box.mbSetStateImageByName(search, QStringLiteral("PNG_SEARCH"), hs::IconHandle(solid(20, 20, Qt::red))));
    // The size is right this time, but no state has that name.
    EXPECT_FALSE(box.mbSetStateImageByName(search, QStringLiteral("PNG_NONE"), hs::IconHandle(solid(16, 16, Qt::red))));
    EXPECT_TRUE(box.mbSetStateImageByKey(marker, WfIcon_CheckIn, hs::IconHandle(solid(16, 16, Qt::red))));

    // Changes report false when nothing changes.
    EXPECT_TRUE(box.mbSetStateClickableByName(search, QStringLiteral("PNG_SEARCH"), true));
    EXPECT_FALSE(box.mbSetStateClickableByName(search, QStringLiteral("PNG_SEARCH"), true));
    EXPECT_FALSE(box.mbSetStateClickableByKey(search, 4242, true));
    // The icon was added on side 1 already, so this is no change.
    EXPECT_FALSE(box.mbSetIconSide(search, 1));
    EXPECT_TRUE(box.mbSetIconSide(search, 2));
    EXPECT_EQ(box.frameMargins().left, 0);
    // Both icons are now on the right: 1 + 16 + 16.
    EXPECT_EQ(box.frameMargins().right, 33);
    EXPECT_TRUE(box.mbShowIcon(marker, false));
    EXPECT_FALSE(box.mbShowIcon(marker, false));
    EXPECT_FALSE(box.mbSetIconHighlight(5, true));
}

TEST_F(IconicEditBoxTest, IconAddedWhileHeldShowsAfterTheEnd)
{
    box.show();
    const QImage before = shot();
    box.mvBeginUpdate();
    // The index is handed out at once even while updates are held; only the layout and the
    // painting wait for mvEndUpdate().
    ASSERT_EQ(box.miAddIcon(QStringLiteral("PNG_SEARCH"), 1, false), 0);
    EXPECT_EQ(box.textMargins().left(), 0);
    EXPECT_EQ(shot(), before);
    box.mvEndUpdate();
    EXPECT_EQ(box.textMargins().left(), 16);
    EXPECT_NE(shot(), before);
}

TEST_F(IconicEditBoxTest, ClickableIconLooksAndNotifies)
{
    box.show();
    setControlId(&box, 1569);
    const int plain = box.miAddIcon(QStringLiteral("PNG_SEARCH"), 1, false);
    const int button = box.miAddIcon(QStringLiteral("PNG_USERS"), 2, true);
    // Only this icon gets its own highlight flag; the next line turns highlighting on for the box
    // as a whole.
    box.mbSetIconHighlight(button, true);
    box.mvSetIconsHighlight(true);
    box.mvSetIconsSpacing(3);
    std::vector<IconicEditNotification> sent;
    // Sender and receiver live on the same thread, so the slot runs directly and sent is filled
    // before send() returns.
    QObject::connect(&box, &CIconicEditBox::iconClicked, &box,
                     [&sent](const IconicEditNotification &n) { sent.push_back(n); });

    // A non-clickable icon: the arrow, nothing sent.
    const QRect plainRect = box.iconRect(plain);
    click(plainRect.center());
    EXPECT_EQ(box.cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(sent.empty());

    // The clickable one: the hand, the hot look, the pressed look, then the click.
    const QRect r = box.iconRect(button);
    // The spacing of 3 surrounds the 16 pixel image, which makes 16 + 2 * 3 = 22, and one pixel
    // stays free at the right edge.
    ASSERT_EQ(r, QRect(200 - 1 - 22, 0, 22, 22));
    send(QEvent::MouseMove, r.center());
    EXPECT_EQ(box.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(box.iconHover(button), IconHover::Hot);
    QImage image = shot();
    // The outline is one pixel wide, so the corner shows its colour and the next pixel diagonally
    // inwards already shows the fill.
    EXPECT_EQ(image.pixelColor(r.topLeft()), hs::ui::kIconOutline);
    EXPECT_EQ(image.pixelColor(r.topLeft() + QPoint(1, 1)), hs::ui::kIconHotFill);

    send(QEvent::MouseButtonPress, r.center(), Qt::LeftButton);
    EXPECT_EQ(box.iconHover(button), IconHover::Pressed);
    image = shot();
    // Pressed, the image shrinks by 2 pixels on every side and the fill shows there.
    EXPECT_EQ(image.pixelColor(r.topLeft() + QPoint(4, 4)), hs::ui::kIconPressedFill);
    // The press alone sends nothing; the click goes out on the release.
    EXPECT_TRUE(sent.empty());

    send(QEvent::MouseButtonRelease, r.center(), Qt::LeftButton);
    // The release resets the look to normal although the pointer is still over the icon; the next
    // move makes it hot again.
    EXPECT_EQ(box.iconHover(button), IconHover::Normal);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].window, &box);
    EXPECT_EQ(sent[0].controlId, 1569);
    EXPECT_EQ(sent[0].code, 1024u);
    EXPECT_EQ(sent[0].key, 10000);
    EXPECT_EQ(sent[0].name, QStringLiteral("PNG_USERS"));

    // Released off the icon: no click. Over the text: the I-beam, and leaving
    // the frame clears the hot icon.
    send(QEvent::MouseButtonPress, r.center(), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(100, 12), Qt::LeftButton);
    EXPECT_EQ(sent.size(), 1u);
    // Makes the icon hot first, so that the move to the text has something to clear.
    send(QEvent::MouseMove, r.center());
    send(QEvent::MouseMove, QPoint(100, 12));
    EXPECT_EQ(box.cursor().shape(), Qt::IBeamCursor);
    EXPECT_EQ(box.iconHover(button), IconHover::Normal);
    EXPECT_EQ(box.hitTest(QPoint(100, 12)), CIconicEditBox::kHitClient);
    // Icons lie in the frame outside the text area, so a point on one counts as border and not as
    // client.
    EXPECT_EQ(box.hitTest(r.center()), CIconicEditBox::kHitBorder);
}

TEST_F(IconicEditBoxTest, CentredTextDoesNotMakeTheBoxAskForMoreHeight)
{
    box.mvSetCenterText(true);
    box.mvSetBorder(true);
    // Taken with centring and border already on, so only the height given later can make a
    // difference.
    const int asked = box.sizeHint().height();
    // Given a tall rectangle once, the box still asks for one line: a layout
    // would otherwise grow it a little more on every pass.
    box.show();
    box.resize(200, 400);
    QApplication::processEvents();
    // Makes sure the centring margin really is large, since the size hint checks prove nothing
    // without it. By the layout rule a 16 pixel font would give 384 / 2 + 1 = 193 here.
    ASSERT_GT(box.frameMargins().top, 100); // the text sits in the middle
    EXPECT_EQ(box.sizeHint().height(), asked);
    EXPECT_LT(box.minimumSizeHint().height(), 60);
}
