// Header bars, buttons and widget menus.

#include "controls/dpihelper.h"
#include "shared/adminbase/lumobar.h"
#include "shared/adminbase/lumobarwindow.h"
#include "shared/adminbase/lumomenu.h"
#include "shared/adminbase/wndmsg.h"
#include "testsupport/lumobars.h"

#include <QAction>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Lumo;

namespace {

// A fixed-size widget standing in for an icon, clickable or not.
class Box : public UIObject
{
public:
    // The callback may be null. The clickable flag is independent of it, so a test can choose how
    // the bar treats the item when it does not fit.
    Box(int w, int h, Callback *cb = nullptr, bool clickable = true) : m_w(w), m_h(h), m_cb(cb), m_clickable(clickable)
    {}
    // Draws nothing, so pixels that change when a Button around a Box is drawn come from the
    // button itself.
    void mvDraw(QPainter &, int, int, int, int, int) override {}
    hs::Rect mvGetRect() const override { return hs::Rect::fromSize(m_x, m_y, m_w, m_h); }
    // Puts the middle of the box at y and returns half the height. A box 16 high centred on 20
    // gets its top at 12 and returns 8. With an odd height the halves are rounded down.
    int miCenterOn(int y) override
    {
        m_y = y - m_h / 2;
        return m_h / 2;
    }
    void mvSetLeft(int x) override { m_x = x; }
    RefPtr<Callback> moGetCallback() const override { return m_cb; }
    bool mbIsClickable() const override { return m_clickable; }
    // Fills in the text and leaves the other parts alone; a null text pointer is accepted.
    void mvGetTipParts(QString *text, hs::IconHandle *, int *, QString *) const override
    {
        if (text)
            *text = m_tip;
    }
    QString m_tip;

private:
    int m_x = 0, m_y = 0, m_w, m_h;
    RefPtr<Callback> m_cb;
    bool m_clickable;
};

// Wraps a 16 by 16 Box in a Button. The callback goes to the button and not to the box, and the
// text is set as the tip of the content. A null callback gives a button that cannot be clicked.
RefPtr<Button> button(Callback *cb, const QString &text = QString())
{
    RefPtr<Box> content(new Box(16, 16));
    content->m_tip = text;
    return RefPtr<Button>(new Button(content, cb, QString(), 0, 0, 0, 0, false, 0));
}

// Compares object identity, so two boxes of the same size are told apart. The answer reflects the
// last layout of the bar.
bool isShown(const HeaderBar &bar, UIObject *obj)
{
    for (const RefPtr<UIObject> &o : bar.shownObjects())
        if (o.get() == obj)
            return true;
    return false;
}

} // namespace

// Reads the hit test codes: 0 outside, 1 over the button, 2 over it while pressed, 3 for a button
// that is disabled or has no callback.
TEST(WidButton, SizeHitTestAndDisabledState)
{
    RefPtr<Callback> cb(new Callback(10));
    RefPtr<Button> b = button(cb);
    // 5 pixels on either side of the 16 pixel content: 5 + 16 + 5 = 26. The columns inside are
    // therefore 0 to 25, and x = 26 below is the first one outside.
    EXPECT_EQ(b->width(), 26);
    EXPECT_EQ(b->height(), CDPIHelper::get()->getToolbarButtonSizeExp());
    EXPECT_EQ(b->content()->mvGetRect().left, 5);
    EXPECT_EQ(b->miHitTest(1, 1, false), 1);
    EXPECT_EQ(b->miHitTest(1, 1, true), 2);
    EXPECT_EQ(b->miHitTest(26, 1, false), 0);
    cb->setDisabled(true);
    EXPECT_EQ(b->miHitTest(1, 1, false), 3);
    RefPtr<Button> noCallback = button(nullptr);
    EXPECT_EQ(noCallback->miHitTest(1, 1, false), 3);
    // The callback is still disabled here; being invisible goes further and leaves the button with
    // no area at all.
    cb->setVisible(false);
    EXPECT_TRUE(b->mvGetRect().isEmpty());
}

TEST(WidButton, HoverFrameAndDisabledDrawsNoFrame)
{
    RefPtr<Callback> cb(new Callback(10));
    RefPtr<Button> b = button(cb);
    // Each call paints onto a fresh black image, so the two draws cannot affect each other. The
    // sampled pixel (10, 10) lies inside the button, where the content paints nothing.
    auto draw = [&](int state) {
        QImage img(40, 40, QImage::Format_ARGB32);
        img.fill(Qt::black);
        QPainter g(&img);
        b->mvDraw(g, 0, 0, state, 1000, 0);
        g.end();
        return img;
    };
    // The fill of the hover frame lightens the inside.
    EXPECT_NE(draw(1).pixel(10, 10), qRgb(0, 0, 0));
    // Same state and same pixel as before, with only the callback changed, so the pixel staying
    // black is due to the disabling.
    cb->setDisabled(true);
    EXPECT_EQ(draw(1).pixel(10, 10), qRgb(0, 0, 0));
}

// Each row fills a bar 200 wide and lists, item by item, whether it is still shown after the
// layout. The last argument of mvAddItem picks the side: true lines the item up from the left,
// false from the right.
TEST(WidHeaderBar, OverflowRules)
{
    struct Row
    {
        const char *name;
        // Adds the items to the bar and also keeps them in the list, so the loop below can look
        // them up by index.
        std::function<void(HeaderBar &, Lst<RefPtr<UIObject>> &)> build;
        // Must hold one entry per item built, as it is indexed with the item's position.
        std::vector<bool> shown;
    };
    RefPtr<Callback> cb(new Callback(1));
    RefPtr<Callback> hidden(new Callback(2));
    // Shared by the rows that need an item whose command is not visible; its box still reports its
    // full width.
    hidden->setVisible(false);
    const Row rows[] = {
        {"first left item with spacing 0 overflows",
         [&](HeaderBar &bar, Lst<RefPtr<UIObject>> &items) {
             items.AddTail(RefPtr<UIObject>(new Box(20, 10, cb)));
             items.AddTail(RefPtr<UIObject>(new Box(20, 10, cb)));
             // The items take 44 of the 200 pixels, so space is not what pushes them out. The
             // spacing of 0 does it for the first, and the second follows it.
             bar.mvAddItem(items[0], 0, true);
             bar.mvAddItem(items[1], 4, true);
         },
         {false, false}},
        {"spacing 1 keeps the first item; later items fit",
         [&](HeaderBar &bar, Lst<RefPtr<UIObject>> &items) {
             items.AddTail(RefPtr<UIObject>(new Box(20, 10, cb)));
             items.AddTail(RefPtr<UIObject>(new Box(20, 10, cb)));
             // Same two boxes as in the row before; the spacing of the first one is the sole
             // difference.
             bar.mvAddItem(items[0], 1, true);
             bar.mvAddItem(items[1], 4, true);
         },
         {true, true}},
        {"after a clickable overflow all later items overflow",
         [&](HeaderBar &bar, Lst<RefPtr<UIObject>> &items) {
             items.AddTail(RefPtr<UIObject>(new Box(20, 10, cb)));
             // 300 is wider than the whole bar, so this item cannot fit. It is clickable, and so
             // the third item goes with it, though it is just 20 wide and sits on the right.
             items.AddTail(RefPtr<UIObject>(new Box(300, 10, cb)));
             items.AddTail(RefPtr<UIObject>(new Box(20, 10, cb)));
             bar.mvAddItem(items[0], 2, true);
             bar.mvAddItem(items[1], 2, true);
             bar.mvAddItem(items[2], 2, false);
         },
         {true, false, false}},
        {"a non-clickable overflow does not make later items overflow",
         [&](HeaderBar &bar, Lst<RefPtr<UIObject>> &items) {
             items.AddTail(RefPtr<UIObject>(new Box(20, 10, cb)));
             // The same width as in the row before, but with no callback and not clickable: it
             // drops out alone and the right item stays.
             items.AddTail(RefPtr<UIObject>(new Box(300, 10, nullptr, false)));
             items.AddTail(RefPtr<UIObject>(new Box(20, 10, cb)));
             bar.mvAddItem(items[0], 2, true);
             bar.mvAddItem(items[1], 2, true);
             bar.mvAddItem(items[2], 2, false);
         },
         {true, false, true}},
        {"an invisible callback takes no place",
         [&](HeaderBar &bar, Lst<RefPtr<UIObject>> &items) {
             items.AddTail(RefPtr<UIObject>(new Box(20, 10, cb)));
             // Left out because its callback is invisible and not for lack of room, so it does not
             // drag the third item along.
             items.AddTail(RefPtr<UIObject>(new Box(150, 10, hidden)));
             items.AddTail(RefPtr<UIObject>(new Box(20, 10, cb)));
             bar.mvAddItem(items[0], 2, true);
             bar.mvAddItem(items[1], 2, true);
             bar.mvAddItem(items[2], 2, true);
         },
         {true, false, true}},
    };
    for (const Row &row : rows) {
        // A new bar for each row, as the items added and the overflow state belong to the bar.
        HeaderBar bar(0, 0, 200, 24, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, false);
        bar.mvSetOverflow(true);
        Lst<RefPtr<UIObject>> items;
        row.build(bar, items);
        // shownObjects is read after this call, since the layout decides what is shown.
        bar.mbLayout();
        for (int i = 0; i < items.GetCount(); ++i)
            EXPECT_EQ(isShown(bar, items[i]), row.shown[size_t(i)]) << row.name << " item " << i;
    }
}

// In a bar 120 wide the first box fits and the one of 200 does not. The third has an invisible
// callback and must turn up neither in the bar nor in the menu, which is why exactly one entry is
// expected.
TEST(WidHeaderBar, InvisibleItemStaysOutOfOverflowMenuAndTextStaysShown)
{
    RefPtr<Callback> cb(new Callback(1));
    RefPtr<Callback> hidden(new Callback(2));
    hidden->setVisible(false);
    Win7Toolbar bar(0, 0, 120, 24);
    RefPtr<Box> first(new Box(20, 10, cb));
    first->m_tip = QStringLiteral("First");
    RefPtr<Box> big(new Box(200, 10, cb));
    big->m_tip = QStringLiteral("Big");
    RefPtr<Box> ghost(new Box(20, 10, hidden));
    ghost->m_tip = QStringLiteral("Ghost");
    bar.mvAddItem(first, 2, true);
    bar.mvAddItem(big, 2, true);
    bar.mvAddItem(ghost, 2, true);
    EXPECT_TRUE(bar.mbLayout());
    ASSERT_NE(bar.overflowMenu(), nullptr);
    ASSERT_EQ(bar.overflowMenu()->entries().GetCount(), 1);
    // The entry takes its text from the tip of the item that did not fit.
    EXPECT_EQ(bar.overflowMenu()->entries().GetHead()->m_text, QStringLiteral("Big"));
    ASSERT_NE(bar.overflowButton(), nullptr);
    // The overflow button is itself a shown object, the last in the list, and ends 5 pixels before
    // the right edge of the bar, at 115.
    EXPECT_EQ(bar.shownObjects().GetTail().get(), bar.overflowButton());
    EXPECT_EQ(bar.overflowButton()->mvGetRect().right, 120 - 5);
    QString tip;
    bar.overflowButton()->moGetTooltip(tip);
    EXPECT_EQ(tip, QStringLiteral("Display Additional Commands"));

    // A text reaching beyond the limit stays shown.
    HeaderBar plain(0, 0, 100, 24, 0, 0, 0, 0, false);
    RefPtr<Text> text(new Text(QStringLiteral("A long caption text beyond the bar"), 0xFF000000, nullptr, 0, 0, 0, 0,
                               14, 400, 0, 0, false, QString()));
    // Unlike a box that is too wide, a caption longer than the bar is not dropped: the text item
    // is still among the shown objects of this bar, which is 100 wide.
    plain.mvAddItem(text, 4, true);
    plain.mbLayout();
    EXPECT_TRUE(isShown(plain, text));
}

// A right item is placed from the bar's right edge: 200 - 4 - 20 = 176. Widening to 240 moves it
// by 40 to 216 at once, without a call to mbLayout.
TEST(WidHeaderBar, WideningMovesRightItems)
{
    RefPtr<Callback> cb(new Callback(1));
    HeaderBar bar(0, 0, 200, 24, 0, 0, 0, 0, false);
    RefPtr<Box> right(new Box(20, 10, cb));
    bar.mvAddItem(right, 4, false);
    bar.mbLayout();
    const int before = right->mvGetRect().left;
    EXPECT_EQ(before, 200 - 4 - 20);
    QWidget host;
    bar.mvSetBounds(&host, 0, 0, 240, 24);
    EXPECT_EQ(right->mvGetRect().left, before + 40);
    // A full layout must come to the same place. If it applied the shift a second time, the item
    // would land at 256.
    bar.mbLayout();
    EXPECT_EQ(right->mvGetRect().left, before + 40);
}

// A click needs the press and the release on the same button. The bar sits at (10, 5) in its host,
// so the test also covers the change from host to bar coordinates.
TEST(WidHeaderBar, ClickFiresOnlyWhenPressedAndReleasedOnTheSameButton)
{
    RefPtr<Callback> a(new Callback(1));
    RefPtr<Callback> b(new Callback(2));
    HeaderBar bar(10, 5, 200, 30, 0, 0, 0, 0, false);
    RefPtr<Button> ba = button(a);
    RefPtr<Button> bb = button(b);
    bar.mvAddItem(ba, 2, true);
    bar.mvAddItem(bb, 2, true);
    bar.mbLayout();
    QWidget host;
    // Button rectangles are relative to the bar while the mouse calls take host coordinates, so
    // the bar's origin is added to the middle of the button.
    auto centre = [&](Button *btn) {
        const hs::Rect r = btn->mvGetRect();
        return QPoint(10 + r.left + r.width() / 2, 5 + r.top + r.height() / 2);
    };
    const QPoint pa = centre(ba), pb = centre(bb);

    // The move comes first because it makes the button hot; the press then acts on the hot button
    // and takes the state from hot to 2, pressed.
    bar.mvOnMouseMove(&host, pa.x(), pa.y());
    EXPECT_EQ(bar.hotItem(), ba.get());
    bar.mvOnLButtonDown(&host, pa.x(), pa.y());
    EXPECT_EQ(bar.hotState(), 2);
    // Dragging off to the second button and releasing there clicks neither: the first was left,
    // the second was not the one pressed.
    bar.mvOnMouseMove(&host, pb.x(), pb.y());
    bar.mvOnLButtonUp(&host, pb.x(), pb.y());
    EXPECT_EQ(a->clickCount() + b->clickCount(), 0);

    // The complete sequence of move, press and release on one button also shows that the abandoned
    // press has left nothing behind.
    bar.mvOnMouseMove(&host, pb.x(), pb.y());
    bar.mvOnLButtonDown(&host, pb.x(), pb.y());
    bar.mvOnLButtonUp(&host, pb.x(), pb.y());
    EXPECT_EQ(b->clickCount(), 1);

    // A disabled button never becomes hot.
    a->setDisabled(true);
    bar.mvOnMouseMove(&host, pa.x(), pa.y());
    EXPECT_EQ(bar.hotItem(), nullptr);

    // Tooltips cover the shown buttons in host coordinates.
    Lst<HeaderBar::Tooltip> tips;
    bar.mvGetTooltips(tips);
    // Two tooltips although the first button is disabled at this point: switching a button off
    // does not take its tooltip away.
    ASSERT_EQ(tips.GetCount(), 2);
    EXPECT_EQ(tips.GetHead().rect, ba->mvGetRect().translated(10, 5));
}

// The four colours are, in order, the upper part, the lower part, the upper divider row and the
// lower divider row. The rows read are those at the edges of the parts, where being off by one
// would show.
TEST(WidHeaderBar, BackgroundRows)
{
    HeaderBar bar(0, 0, 50, 20, 0xFF110000, 0xFF220000, 0xFF330000, 0xFF440000, false);
    QImage img(50, 20, QImage::Format_ARGB32);
    // White is none of the four colours, so a row left unpainted would fail the checks.
    img.fill(Qt::white);
    {
        // The inner block ends the painter before the image is read.
        QPainter g(&img);
        bar.mvDraw(g, 0, 0, 0, 1000000, 0);
    }
    // height 20: h = 9 rows upper, row 9 and 10 dividers, 9 rows lower.
    EXPECT_EQ(img.pixel(5, 0), 0xFF110000u);
    EXPECT_EQ(img.pixel(5, 8), 0xFF110000u);
    EXPECT_EQ(img.pixel(5, 9), 0xFF330000u);
    EXPECT_EQ(img.pixel(5, 10), 0xFF440000u);
    EXPECT_EQ(img.pixel(5, 19), 0xFF220000u);
}

// ---------------------------------------------------------------- menus

namespace {

// The runner is a static setting and would outlive the test that sets it. One of the tests
// installs a lambda that refers to its own local variables, so it has to be removed at the end,
// also when an assertion has stopped the test early.
struct MenuFixture : ::testing::Test
{
    void TearDown() override { CallbackMenu::setRunner(nullptr); }
};

} // namespace

// Entries are numbered depth first and a submenu's own entry takes a number too: A 1, S 2, S1 3,
// S2 4, B 5. The separator keeps 0 and does not count, hence five items in all.
TEST_F(MenuFixture, NumberingDepthFirstAndRunningASubMenuEntry)
{
    RefPtr<Callback> a(new Callback(1)), s1(new Callback(2)), s2(new Callback(3)), b(new Callback(4));
    RefPtr<CallbackMenu> sub(new CallbackMenu);
    sub->mvAddItem(QStringLiteral("S1"), s1);
    sub->mvAddItem(QStringLiteral("S2"), s2);
    RefPtr<CallbackMenu> menu(new CallbackMenu);
    menu->mvAddItem(QStringLiteral("A"), a);
    menu->mvAddItem(QString(), nullptr);
    menu->mvAddItem(QStringLiteral("S"), sub);
    menu->mvAddItem(QStringLiteral("B"), b);
    EXPECT_EQ(menu->miGetItemCount(), 5);

    QMenu *built = menu->mhBuildMenu(nullptr, 0);
    ASSERT_NE(built, nullptr);
    QList<int> ids;
    for (const auto &item : menu->popupMenu()->items())
        ids << item.commandId;
    // The step from 2 to 5 is the room taken by the two entries of the submenu, whose numbers
    // follow directly on that of their parent.
    EXPECT_EQ(ids, (QList<int> {1, 0, 2, 5}));
    QList<int> subIds;
    for (const auto &item : sub->popupMenu()->items())
        subIds << item.commandId;
    EXPECT_EQ(subIds, (QList<int> {3, 4}));

    // Number 4 belongs to the submenu, yet the command is run on the outer menu, which has to pass
    // it down to S2. Number 5 then shows that counting goes on correctly after the submenu.
    menu->mvRunCommand(nullptr, 0, 0, nullptr, 0, 0, 4);
    EXPECT_EQ(s2->clickCount(), 1);
    EXPECT_EQ(s1->clickCount() + a->clickCount() + b->clickCount(), 0);
    menu->mvRunCommand(nullptr, 0, 0, nullptr, 0, 0, 5);
    EXPECT_EQ(b->clickCount(), 1);
}

// An entry with a text but no callback counts as disabled, just like one whose callback is
// switched off. Both the flags kept for the items and the state of the Qt actions are checked.
TEST_F(MenuFixture, DisabledEntriesAreGreyedAndCannotRun)
{
    RefPtr<Callback> off(new Callback(1));
    off->setDisabled(true);
    RefPtr<CallbackMenu> menu(new CallbackMenu);
    menu->mvAddItem(QStringLiteral("Off"), off);
    menu->mvAddItem(QStringLiteral("None"), nullptr);
    QMenu *built = menu->mhBuildMenu(nullptr, 0);
    ASSERT_NE(built, nullptr);
    for (const auto &item : menu->popupMenu()->items())
        EXPECT_EQ(item.flags & (MF_GRAYED | MF_DISABLED), MF_GRAYED | MF_DISABLED) << item.text.toStdString();
    for (QAction *action : built->actions())
        EXPECT_FALSE(action->isEnabled());
    // Running the number directly goes round the greyed display, so the refusal must come from the
    // menu itself.
    menu->mvRunCommand(nullptr, 0, 0, nullptr, 0, 0, 1);
    EXPECT_EQ(off->clickCount(), 0);
}

// The shortened text must end in three dots, fit the limit with the dots included, and be a
// beginning of the original once they are cut off.
TEST_F(MenuFixture, LongTextIsShortenedToTheReferenceWidth)
{
    PopupMenu::spvResetMaxTextWidth();
    const QFontMetrics fm(PopupMenu().font());
    const int max = PopupMenu::siMaxTextWidth(fm);
    const QString text(300, QLatin1Char('m'));
    const QString shown = PopupMenu::soShortenText(text, fm, max);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("...")));
    EXPECT_LE(fm.horizontalAdvance(shown), max);
    EXPECT_TRUE(text.startsWith(shown.chopped(3)));
    // A bare "..." would meet the three checks above, so this one asks for a real part of the text
    // to be kept.
    EXPECT_GT(shown.size(), 10);
    // Short texts stay as they are.
    EXPECT_EQ(PopupMenu::soShortenText(QStringLiteral("Short"), fm, max), QStringLiteral("Short"));

    RefPtr<CallbackMenu> menu(new CallbackMenu);
    RefPtr<Callback> cb(new Callback(1));
    menu->mvAddItem(text, cb);
    menu->mhBuildMenu(nullptr, 0);
    // The same shortening has to happen while a menu is built. The comparison is exact, so the
    // menu must use the same font and limit as the direct call.
    EXPECT_EQ(menu->popupMenu()->items().front().text, shown);
}

TEST_F(MenuFixture, ShowingNotifiesTheCaptureHolderAndCancelRunsNothing)
{
    // Records the window messages that reach the widget holding the mouse. Returning true marks
    // them as handled; other events take the normal path.
    struct Holder : QWidget
    {
        QList<std::uint32_t> messages;
        bool event(QEvent *e) override
        {
            if (e->type() == WndMsgEvent::eventType()) {
                messages << static_cast<WndMsgEvent *>(e)->message();
                return true;
            }
            return QWidget::event(e);
        }
    } holder;
    holder.resize(50, 50);
    holder.show();
    // The grab makes this widget the capture holder that the menu is to notify.
    holder.grabMouse();

    RefPtr<Callback> cb(new Callback(1));
    RefPtr<CallbackMenu> menu(new CallbackMenu);
    menu->mvAddItem(QStringLiteral("One"), cb);
    int shown = 0;
    // Replaces showing a real menu, which would wait for the user. The value returned is the
    // number of the chosen entry, and 0 means closed without a choice.
    CallbackMenu::setRunner([&](QMenu &, const QPoint &) {
        ++shown;
        return 0;
    });
    RefPtr<Box> source(new Box(40, 20));
    menu->mvOnClick(source, 0, 0, &holder, 0, 0);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(cb->clickCount(), 0);
    // Exactly two messages in this order, though nothing was chosen: the holder hears about the
    // menu on a cancel as well.
    EXPECT_EQ(holder.messages, (QList<std::uint32_t> {0x465, 0x466}));

    // Now the runner picks entry 1, the first number given out, so the callback is clicked once.
    CallbackMenu::setRunner([](QMenu &, const QPoint &) { return 1; });
    menu->mvOnClick(source, 0, 0, &holder, 0, 0);
    EXPECT_EQ(cb->clickCount(), 1);
    holder.releaseMouse();

    // A menu without entries does not open.
    RefPtr<CallbackMenu> empty(new CallbackMenu);
    // The new runner counts in the same variable, which still holds 1 from the first menu.
    shown = 0;
    CallbackMenu::setRunner([&](QMenu &, const QPoint &) {
        ++shown;
        return 0;
    });
    empty->mvOnClick(source, 0, 0, &holder, 0, 0);
    EXPECT_EQ(shown, 0);
}

namespace {

// A toolbar button as the views make it: a picture beside its text, its
// click posting its command to the bar's window.
RefPtr<Button> pictureButton(int command, const QString &text, bool disabled = false)
{
    QImage square(16, 16, QImage::Format_ARGB32);
    square.fill(QColor(40, 120, 200));
    RefPtr<Icon> icon(new Icon(hs::IconHandle(square), 16, 16, true, 0, 0, false, 0, QString(), 3, 0));
    RefPtr<Text> label(new Text(text, 0xFF464646, nullptr, 0xFFFDC237, 0xFF8D8D8D, 0, 0, 14, 400, 0, 0, false,
                                QStringLiteral("Segoe UI")));
    RefPtr<Callback> click(new Callback(command));
    click->setDisabled(disabled);
    return RefPtr<Button>(new Button(new Pair(icon, label, 3, false, 3), click, text, 0, 0, 0, 0, false, 3));
}

} // namespace

// The first box, 16 high and centred on 20, spans 12 to 28; the second, 10 high, lies within that.
// The pair's rectangle therefore takes its height from the first and its width from both plus the
// gap: 16 + 3 + 40 = 59, from 10 to 69.
TEST(WidPair, SecondSitsAfterTheFirstAndFillsTheDescription)
{
    RefPtr<Box> first(new Box(16, 16));
    RefPtr<Box> second(new Box(40, 10));
    second->m_tip = QStringLiteral("Name");
    RefPtr<Pair> pair(new Pair(first, second, 3, false, 3));
    pair->mvSetLeft(10);
    pair->miCenterOn(20);
    EXPECT_EQ(second->mvGetRect().left, 10 + 16 + 3);
    EXPECT_EQ(pair->mvGetRect(), hs::Rect(10, 12, 10 + 16 + 3 + 40, 28));
    QString text;
    // The first box has an empty tip, so the name must come from the second. The null pointers
    // stand for parts the caller does not want.
    pair->mvGetTipParts(&text, nullptr, nullptr, nullptr);
    EXPECT_EQ(text, QStringLiteral("Name"));
    EXPECT_EQ(pair->ownerValue(), 3);
}

// The bar in its window as the user meets it: narrowed, the buttons that no
// longer fit go behind ">>"; its menu offers them (a switched-off one
// greyed) and an entry chosen there sends its command to the owner; the
// buttons' tooltips are their texts.
TEST(WidBarWindow, NarrowedTheOverflowMenuRunsTheCommandsThatDoNotFit)
{
    RefPtr<Win7Toolbar> toolbar(new Win7Toolbar(0, 0, 400, CDPIHelper::get()->getToolbarButtonSizeExp() + 4));
    toolbar->mvAddItem(pictureButton(1, QStringLiteral("First command")), 5, true);
    toolbar->mvAddItem(pictureButton(2, QStringLiteral("Second command"), true), 5, true);
    toolbar->mvAddItem(pictureButton(3, QStringLiteral("Third command")), 5, true);
    QWidget host;
    auto *bar = new BarWindow(toolbar, &host);
    QList<int> commands;
    bar->setCommandHandler([&commands](int command) { commands << command; });
    // Wide enough for the three buttons, which is the starting point for the narrowing.
    bar->resize(800, bar->height());
    host.show();
    const QStringList all {QStringLiteral("First command"), QStringLiteral("Second command"),
                           QStringLiteral("Third command")};
    EXPECT_EQ(hs::test::shownBarItems(bar), all);
    ASSERT_TRUE(hs::test::clickBarItem(bar, QStringLiteral("First command")));
    EXPECT_EQ(commands, QList<int> {1});
    // The helper reports success because it found the button and clicked it; that the command list
    // stays the same is the real check.
    ASSERT_TRUE(hs::test::clickBarItem(bar, QStringLiteral("Second command")));
    EXPECT_EQ(commands, QList<int> {1}) << "a switched-off button runs nothing";

    // Tooltips name the buttons.
    Lst<HeaderBar::Tooltip> tips;
    toolbar->mvGetTooltips(tips);
    QStringList tipTexts;
    for (const HeaderBar::Tooltip &tip : tips)
        tipTexts << tip.text;
    EXPECT_EQ(tipTexts, all);

    // Narrowed to the first button: the others are in the menu.
    const int firstRight = hs::test::shownBarItem(bar, QStringLiteral("First command"))->mvGetRect().right;
    // Room for the first button and the overflow button, but not for the second. The allowance of
    // 30 is scaled, so the width also suits other display resolutions.
    bar->resize(firstRight + CDPIHelper::get()->scaleX(30) + 10, bar->height());
    EXPECT_EQ(hs::test::shownBarItems(bar), (QStringList {QStringLiteral("First command"), QStringLiteral(">>")}));
    // The helper returns the texts of the menu's entries, with a greyed one in brackets, and picks
    // the one named. The choice must arrive at the same handler as a click in the bar.
    EXPECT_EQ(hs::test::chooseFromOverflow(bar, QStringLiteral("Third command")),
              (QStringList {QStringLiteral("[Second command]"), QStringLiteral("Third command")}));
    EXPECT_EQ(commands, (QList<int> {1, 3}));
    // Closed without a choice, the menu runs nothing.
    EXPECT_EQ(hs::test::chooseFromOverflow(bar, QString()).size(), 2);
    EXPECT_EQ(commands, (QList<int> {1, 3}));

    // Widened again, ">>" goes.
    bar->resize(800, bar->height());
    EXPECT_EQ(hs::test::shownBarItems(bar), all);
}

// Follows one button through four states: without a menu, with one, switched off, and with the
// menu removed and given back. The command list grows across them: 7 is the button's own command,
// 9 and 10 are the menu's.
TEST(WidButtonEx, TheArrowOpensTheMenuTheRestRunsTheCommandAndTheArrowFollowsTheMenu)
{
    RefPtr<FlatToolbar> toolbar(new FlatToolbar(0, 0, 400, CDPIHelper::get()->getToolbarButtonSizeExp() + 4));
    RefPtr<Callback> own(new Callback(7));
    RefPtr<Text> label(new Text(QStringLiteral("Add Role"), 0xFF000000, nullptr, 0xFFFDC237, 0xFF8D8D8D, 0, 0, 14, 500,
                                0, 0, false, QStringLiteral("MS Shell Dlg")));
    // Starts with a null menu, so the width measured first is that of a button without an arrow.
    RefPtr<CLumoButtonEx> add(new CLumoButtonEx(label, own, nullptr, QStringLiteral("Add Role"), -1, 25));
    toolbar->mvAddItem(add, 5, true);
    QWidget host;
    auto *bar = new BarWindow(toolbar, &host);
    QList<int> commands;
    bar->setCommandHandler([&commands](int command) { commands << command; });
    bar->resize(400, bar->height());
    host.show();
    const QString text = QStringLiteral("Add Role");
    // Takes x from the left edge of the button and clicks at half its height. The rectangle is
    // read anew on each call, because the button's size changes with the menu.
    auto clickAt = [&](int xInButton) {
        const hs::Rect r = add->mvGetRect();
        hs::test::clickBarAt(bar, QPoint(r.left + xInButton, r.top + r.height() / 2));
    };

    // Without a menu there is no arrow: a click at the button's right end
    // runs the command.
    const int plainWidth = add->width();
    EXPECT_TRUE(add->moArrowRect().isEmpty());
    EXPECT_FALSE(hs::test::clickBarArrow(bar, text));
    clickAt(plainWidth - 3);
    EXPECT_EQ(commands, QList<int> {7});

    // With a menu the arrow stands after the text; a click on it opens the
    // menu, whose chosen entry runs, and a click on the text runs the command.
    RefPtr<CallbackMenu> menu(new CallbackMenu(-1, 3));
    menu->mvAddItem(QStringLiteral("Reviewers"), new Callback(9));
    menu->mvAddItem(QStringLiteral("Checkers"), new Callback(10));
    add->mvSetMenu(menu);
    bar->update();
    EXPECT_GT(add->width(), plainWidth);
    const hs::Rect arrow = add->moArrowRect();
    ASSERT_FALSE(arrow.isEmpty());
    EXPECT_GE(arrow.left, add->mvGetRect().left + plainWidth - 10);
    // Opening the menu is passed in as a function, so the helper can arrange the choice before the
    // click opens it.
    EXPECT_EQ(hs::test::chooseFromMenu([&] { return hs::test::clickBarArrow(bar, text); }, QStringLiteral("Checkers")),
              (QStringList {QStringLiteral("Reviewers"), QStringLiteral("Checkers")}));
    EXPECT_EQ(commands, (QList<int> {7, 10}));
    clickAt(8);
    EXPECT_EQ(commands, (QList<int> {7, 10, 7}));
    // Less than five pixels into the arrow still counts as the button.
    hs::test::clickBarAt(bar, QPoint(arrow.left + 2, arrow.top + arrow.height() / 2));
    EXPECT_EQ(commands, (QList<int> {7, 10, 7, 7}));

    // Switched off, neither part takes a click.
    own->setDisabled(true);
    // An empty list means that no menu came up. With the button's own callback disabled the arrow
    // is dead too, although the menu's entries are enabled.
    EXPECT_TRUE(hs::test::chooseFromMenu([&] { return hs::test::clickBarArrow(bar, text); }, QString()).isEmpty());
    clickAt(8);
    EXPECT_EQ(commands.size(), 4);
    // Enabled again so that the last part depends on the menu alone.
    own->setDisabled(false);

    // The menu taken away takes the arrow with it; given back, it returns.
    add->mvSetMenu(nullptr);
    EXPECT_EQ(add->width(), plainWidth);
    EXPECT_TRUE(add->moArrowRect().isEmpty());
    add->mvSetMenu(menu);
    EXPECT_FALSE(add->moArrowRect().isEmpty());
}
