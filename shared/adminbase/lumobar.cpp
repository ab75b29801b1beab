/*
 * Lays out, paints and drives a horizontal bar of buttons, with a menu for the items that do not
 * fit. Each paint starts with a layout that places the items from both ends and fills m_shown;
 * drawing, hit tests and tooltips then work on that list, so they agree on what is visible. Mouse
 * moves choose the hot item, a press remembers it, and a release on the same item runs its
 * callback. Item positions are relative to the bar, and a button's content is relative to the
 * button. A split button adds an arrow that opens a menu of its own.
 */
#include "shared/adminbase/lumobar.h"

#include "controls/dpihelper.h"
#include "shared/ui/wficonloader.h"

#include <QPainter>
#include <QPalette>
#include <QPolygon>
#include <QWidget>

namespace Lumo {

// The answer is fixed, so the comparison with 1 in Win7Toolbar::moGetTextColor fails and the
// toolbar text gets 0xFF464646.
int giGetWinVersionKind() { return 2; }

// ---------------------------------------------------------------- Button

Button::Button(UIObject *content, Callback *callback, const QString &text, int, int, int x, int y, bool sizeFlag,
               int ownerValue)
    : m_content(content)
    , m_callback(callback)
    , m_text(text)
    , m_x(x)
    , m_y(y)
{
    m_ownerValue = ownerValue;
    CDPIHelper *dpi = CDPIHelper::get();
    const int base = sizeFlag ? dpi->getToolbarButtonSizeTarn() : dpi->getToolbarButtonSizeExp();
    const hs::Rect c = m_content ? m_content->mvGetRect() : hs::Rect();
    // The toolbar size is a minimum: with a base of 24, a content 16 high gives 24, and one 30
    // high gives 34. The width has no minimum; the content gets 5 pixels on either side.
    m_height = c.height() < base ? base : c.height() + 4;
    m_width = c.width() + 10;
    if (m_content) {
        m_content->mvSetLeft(m_x + (m_width - c.width()) / 2);
        m_content->miCenterOn(m_y + m_height / 2);
    }
}

Button::~Button() = default;

// Swaps the content and fits the width to it, while the height stays as the constructor chose it.
// Null is ignored, so a content cannot be taken away here.
void Button::mvSetContent(UIObject *content)
{
    if (!content)
        return;
    const int left = m_content ? m_content->mvGetRect().left : 0;
    content->mvSetLeft(left);
    content->miCenterOn(m_height / 2);
    m_content = content;
    const int w = content->mvGetRect().width();
    m_width = w + 10;
    content->mvSetLeft((m_width - w) / 2);
}

// The disabled answer comes before the position test and is given for points outside the button
// too. HeaderBar accepts only hover and pressed, so it goes on to the next item after such an
// answer.
int Button::miHitTest(int x, int y, bool pressed)
{
    if (!m_callback || m_callback->mbIsDisabled())
        return StateDisabled;
    if (x >= m_x && x < m_x + m_width && y >= m_y && y < m_y + m_height)
        return pressed ? StatePressed : StateHover;
    return 0;
}

// An invisible button has an empty rectangle and takes no width in a layout. A button without a
// callback counts as visible, although it is drawn and hit-tested as disabled.
hs::Rect Button::mvGetRect() const
{
    if (!m_callback || m_callback->mbIsVisible())
        return hs::Rect::fromSize(m_x, m_y, m_width, m_height);
    return hs::Rect();
}

void Button::mvSetRect(const hs::Rect &rect)
{
    m_x = rect.left;
    m_y = rect.top;
    m_width = rect.width();
    m_height = rect.height();
}

// Returns half the height, the distance from the top to the centre line. A button 25 high centred
// on 20 gets top 8 and answers 12.
int Button::miCenterOn(int y)
{
    m_y = y - m_height / 2;
    return m_height / 2;
}

// The content fills the parts first, then the button's own text replaces the content's text. An
// empty own text leaves the content's in place. Callers may pass null for parts they do not want.
void Button::mvGetTipParts(QString *text, hs::IconHandle *icon, int *iconId, QString *iconName) const
{
    if (m_content)
        m_content->mvGetTipParts(text, icon, iconId, iconName);
    if (text && !m_text.isEmpty())
        *text = m_text;
}

void Button::mvDraw(QPainter &g, int dx, int dy, int state, int rightLimit, int reserved)
{
    if (m_callback && !m_callback->mbIsVisible())
        return;
    const bool off = !m_callback || m_callback->mbIsDisabled();
    // A disabled button gets no frame, whatever state the caller passes.
    const int frame = off ? 0 : state;
    const int L = dx + m_x;
    const int T = dy + m_y;
    const int W = m_width;
    const int H = m_height;
    // A pressed button draws its content one pixel to the right and down.
    const int p = state == StatePressed ? 1 : 0;
    if (frame == StateHover || frame == StatePressed) {
        const bool pressed = frame == StatePressed;
        // Draws a closed outline. drawPolyline does not join the ends itself, so the first point
        // is added again at the end.
        auto poly = [&](QRgb pen, std::initializer_list<QPoint> points) {
            QPolygon polygon;
            for (const QPoint &pt : points)
                polygon << pt;
            polygon << *points.begin();
            g.setPen(QColor::fromRgba(pen));
            g.drawPolyline(polygon);
        };
        g.save();
        g.setRenderHint(QPainter::Antialiasing, false);
        // The frame ends at L + W - 2 and T + H - 2, one pixel inside the button's rectangle: a
        // button 26 wide and 24 high has its frame from L to L + 24 and from T to T + 22.
        poly(pressed ? 0x323C3C3C : 0x326464A0,
             {{L, T + H - 3},
              {L, T + 1},
              {L + 1, T},
              {L + W - 3, T},
              {L + W - 2, T + 1},
              {L + W - 2, T + H - 3},
              {L + W - 3, T + H - 2},
              {L + 1, T + H - 2}});
        // Follows the same edges with the corners cut one pixel deeper. The translucent colours
        // add up along the straight edges but not at the corners, which therefore look rounded.
        poly(pressed ? 0x963C3C3C : 0x646464A0,
             {{L, T + H - 4},
              {L, T + 2},
              {L + 2, T},
              {L + W - 4, T},
              {L + W - 2, T + 2},
              {L + W - 2, T + H - 4},
              {L + W - 4, T + H - 2},
              {L + 2, T + H - 2}});
        poly(pressed ? 0x966464A0 : 0x96FFFFFF,
             {{L + 1, T + H - 4},
              {L + 1, T + 2},
              {L + 2, T + 1},
              {L + W - 4, T + 1},
              {L + W - 3, T + 2},
              {L + W - 3, T + H - 4},
              {L + W - 4, T + H - 3},
              {L + 2, T + H - 3}});
        // Fills only the area within the inner outline, columns L + 2 to L + W - 4, so that the
        // translucent fill does not tint the lines.
        g.fillRect(QRect(L + 2, T + 2, W - 5, H - 5), QColor::fromRgba(pressed ? 0x3CA0A0B4 : 0x5AFFFFFF));
        g.restore();
    }
    if (!m_content)
        return;
    const int contentState = off ? StateDisabled : state;
    // A button made narrower than its content, as mvSetRect can do, limits the content to its own
    // right edge. Otherwise the limit of the bar applies.
    const int limit = W < m_content->mvGetRect().width() ? L + W : rightLimit;
    m_content->mvDraw(g, L + p, T + p, contentState, limit, reserved);
}

// ---------------------------------------------------------------- Pair

Pair::Pair(UIObject *first, UIObject *second, int gap, bool, int value) : m_first(first), m_second(second), m_gap(gap)
{
    m_ownerValue = value;
    mvSetLeft(0);
}

Pair::~Pair() = default;

void Pair::mvDraw(QPainter &g, int dx, int dy, int state, int rightLimit, int reserved)
{
    if (m_first)
        m_first->mvDraw(g, dx, dy, state, rightLimit, reserved);
    if (m_second)
        m_second->mvDraw(g, dx, dy, state, rightLimit, reserved);
}

// The first part is asked first, and any answer other than 0 from it settles the test.
int Pair::miHitTest(int x, int y, bool pressed)
{
    const int first = m_first ? m_first->miHitTest(x, y, pressed) : 0;
    if (first != 0)
        return first;
    return m_second ? m_second->miHitTest(x, y, pressed) : 0;
}

// The width is computed from the second part's width and not its position, so it relies on the
// second part standing m_gap to the right of the first, as mvSetLeft places it. Vertically the
// rectangle spans both parts.
hs::Rect Pair::mvGetRect() const
{
    const hs::Rect a = m_first ? m_first->mvGetRect() : hs::Rect();
    if (!m_second)
        return a;
    const hs::Rect b = m_second->mvGetRect();
    return hs::Rect(a.left, std::min(a.top, b.top), a.right + m_gap + b.width(), std::max(a.bottom, b.bottom));
}

int Pair::miCenterOn(int y)
{
    const int half = m_first ? m_first->miCenterOn(y) : 0;
    if (m_second)
        m_second->miCenterOn(y);
    return half;
}

// The first part must be moved before the second, whose place follows from the first one's right
// edge: a first part 16 wide set to 5 ends at 21, and with a gap of 3 the second starts at 24.
void Pair::mvSetLeft(int x)
{
    if (m_first)
        m_first->mvSetLeft(x);
    if (m_second)
        m_second->mvSetLeft((m_first ? m_first->mvGetRect().right : x) + m_gap);
}

// The first part has precedence; the second only fills what is still empty. Its answers go to
// local variables so that they cannot overwrite those of the first.
void Pair::mvGetTipParts(QString *text, hs::IconHandle *icon, int *iconId, QString *iconName) const
{
    if (m_first)
        m_first->mvGetTipParts(text, icon, iconId, iconName);
    if (!m_second)
        return;
    QString secondText;
    hs::IconHandle secondIcon;
    int secondId = 0;
    QString secondName;
    m_second->mvGetTipParts(&secondText, &secondIcon, &secondId, &secondName);
    if (text && text->isEmpty())
        *text = secondText;
    if (icon && icon->isNull())
        *icon = secondIcon;
    if (iconId && *iconId == 0)
        *iconId = secondId;
    if (iconName && iconName->isEmpty())
        *iconName = secondName;
}

// ---------------------------------------------------------------- HeaderBar

HeaderBar::HeaderBar(int x, int y, int width, int height, QRgb upper, QRgb lower, QRgb divider1, QRgb divider2,
                     bool colourScheme)
    : m_x(x)
    , m_y(y)
    , m_width(width)
    , m_height(height)
    , m_upper(upper)
    , m_lower(lower)
    , m_divider1(divider1)
    , m_divider2(divider2)
{
    m_imageSize = CDPIHelper::get()->getDesiredBitmapImageSz(colourScheme ? eImageToolbar : eImageSmallIcon);
}

// Releases the mouse only while the bar's window still holds the grab, so a grab that another
// widget has taken since is left alone.
HeaderBar::~HeaderBar()
{
    if (m_capture && QWidget::mouseGrabber() == m_capture)
        m_capture->releaseMouse();
}

// Puts the object on one side of the bar. Spacing is the gap before it, counted from the bar's end
// or from the item added before it on that side. On the right, the item added first is therefore
// the outermost.
void HeaderBar::mvAddItem(UIObject *object, int spacing, bool left)
{
    if (!object)
        return;
    RefPtr<HdrItem> item(new HdrItem(object, spacing));
    (left ? m_left : m_right).AddTail(item);
    m_all.AddTail(RefPtr<UIObject>(object));
}

// Places the visible items and lists them in m_laidOut, left group first and each group from left
// to right, the order layoutPass relies on. Nothing is checked for overlap here. In a bar 200
// wide, two right items 20 wide with spacing 5 get left edges 175 and 150, and the list holds 150
// before 175.
void HeaderBar::mvLayoutItems()
{
    m_laidOut.RemoveAll();
    int x = 0;
    for (const RefPtr<HdrItem> &item : m_left) {
        UIObject *obj = item->m_object;
        if (!obj->isShown())
            continue;
        obj->miCenterOn(m_height / 2);
        x += item->m_spacing;
        obj->mvSetLeft(x);
        m_laidOut.AddTail(item);
        x += obj->mvGetRect().width();
    }
    Lst<RefPtr<HdrItem>> right;
    x = m_width;
    for (const RefPtr<HdrItem> &item : m_right) {
        UIObject *obj = item->m_object;
        if (!obj->isShown())
            continue;
        obj->miCenterOn(m_height / 2);
        x = x - item->m_spacing - obj->mvGetRect().width();
        obj->mvSetLeft(x);
        right.AddHead(item); // leftmost first
    }
    m_laidOut.AddTail(right);
}

// Collects in m_shown the items that fit before `limit` and answers whether a clickable one did
// not. With fillMenu the clickable ones left out become entries of m_overflowMenu, which must
// exist by then. Items that are not clickable are dropped without an entry and do not call for the
// menu.
bool HeaderBar::layoutPass(int limit, bool fillMenu)
{
    m_shown.RemoveAll();
    int e = 0;
    bool o = false;
    int index = 0;
    for (const RefPtr<HdrItem> &item : m_laidOut) {
        UIObject *obj = item->m_object;
        if (!obj->isShown())
            continue;
        const hs::Rect r = obj->mvGetRect();
        // An item must start to the right of the last shown one; touching it counts as overlap.
        // Text may run past the limit, other items may not even reach it. After the first
        // clickable item that does not fit, all later ones are left out too, even if they would
        // fit.
        const bool overflows = o || r.left <= e || (r.right >= limit && !obj->mbIsText());
        if (!overflows) {
            m_shown.AddTail(RefPtr<UIObject>(obj));
            e = r.right;
        } else if (obj->mbIsClickable()) {
            o = true;
            if (fillMenu) {
                QString text;
                hs::IconHandle icon;
                int iconId = 0;
                QString iconName;
                obj->mvGetTipParts(&text, &icon, &iconId, &iconName);
                // An item with only an icon gets a blank as text, since an empty text would lead
                // to the empty entry below and lose the icon and the callback.
                if (text.isEmpty() && (!icon.isNull() || iconId != 0))
                    text = QStringLiteral(" ");
                if (!text.isEmpty()) {
                    const int size =
                        iconName.isEmpty() ? m_imageSize : CDPIHelper::get()->getDesiredBitmapImageSz(eImageSmallIcon);
                    m_overflowMenu->mvAddItem(text, obj->moGetCallback(), icon, iconId, miGetMenuItemFlags(index, obj),
                                              0, size, iconName);
                } else {
                    m_overflowMenu->mvAddItem(QString(), nullptr);
                }
            }
        }
        ++index;
    }
    return o;
}

// Works in two passes, because the menu button takes room that is needed only when something does
// not fit. The first pass uses the full width, and its result stands when all clickable items fit
// or the overflow menu is switched off. The second pass keeps 30 scaled pixels free and fills the
// menu. True means that the menu button is shown.
bool HeaderBar::mbLayout()
{
    mvLayoutItems();
    m_overflowMenu = new CallbackMenu(-1, 3);
    int limit = m_width;
    const bool o = layoutPass(limit, false);
    if (!m_overflow || !o)
        return false;
    limit -= CDPIHelper::get()->scaleX(30);
    layoutPass(limit, true);
    if (m_overflowButton) {
        // The button is kept between layouts and only gets the new menu, because a fresh object at
        // every paint would no longer match m_hot and m_pressed and would lose its hover and its
        // click.
        m_overflowButton->mvSetCallback(m_overflowMenu);
    } else {
        RefPtr<Text> arrows(new Text(QStringLiteral(">>"), moGetTextColor(), nullptr, 0xFFFDC237, 0xFF8D8D8D, 0, 0, 14,
                                     500, 0, 1, false, QStringLiteral("MS Shell Dlg")));
        m_overflowButton = new Button(arrows, m_overflowMenu, m_overflowTip, 0, 0, 0, 0, false, 3);
    }
    m_overflowButton->mvSetLeft(m_width - m_overflowButton->width() - 5);
    m_overflowButton->miCenterOn(m_height / 2);
    // Once in m_shown, the menu button is drawn, hit-tested and given a tooltip like the items.
    // The next layoutPass clears the list, so it has to be added each time.
    m_shown.AddTail(RefPtr<UIObject>(m_overflowButton.get()));
    return true;
}

// Paints the bar into an image first and copies that in one step, so half-drawn states do not
// reach the screen.
void HeaderBar::mvDraw(QPainter &g, int dx, int dy, int, int, int)
{
    if (m_width <= 0 || m_height <= 0)
        return;
    QImage image(m_width, m_height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The image has its origin at the bar's corner, so the bar's position is set to 0 while
    // painting and put back before the image is drawn there.
    const int x = std::exchange(m_x, 0);
    const int y = std::exchange(m_y, 0);
    {
        // The inner block ends this painter before the image is drawn. A new painter starts with
        // default hints, so those of the target are copied.
        QPainter ip(&image);
        ip.setRenderHints(g.renderHints());
        mvPaintItems(ip, 0, 0, 0, 0);
    }
    m_x = x;
    m_y = y;
    g.drawImage(QPoint(dx + m_x, dy + m_y), image);
}

void HeaderBar::mvPaintItems(QPainter &g, int dx, int dy, int, int)
{
    mvDrawBackground(g, hs::Rect::fromSize(m_x + dx, m_y + dy, m_width, m_height));
    // Must run before the loop, which draws the list it fills. A changed size or visibility of an
    // item thus takes effect at the next paint, for the mouse as well.
    mbLayout();
    for (const RefPtr<UIObject> &obj : m_shown) {
        const int state = obj == m_hot ? m_hotState : 0;
        obj->mvDraw(g, dx + m_x, dy + m_y, state, m_x + m_width + dx, 0);
    }
}

void HeaderBar::mvDrawBackgroundHook(QPainter &, const hs::Rect &) {}

// Paints two bands with two divider lines between them. At height 30, half is 15 and h is 14,
// which gives 14 + 1 + 1 + 14 rows.
void HeaderBar::mvDrawBackground(QPainter &g, const hs::Rect &rect)
{
    mvDrawBackgroundHook(g, rect);
    const int half = rect.height() / 2;
    const int h = half < 2 ? 0 : half - 1;
    const int w = rect.width();
    g.fillRect(QRect(rect.left, rect.top, w, h), QColor::fromRgba(m_upper));
    g.fillRect(QRect(rect.left, rect.top + h, w, 1), QColor::fromRgba(m_divider1));
    g.fillRect(QRect(rect.left, rect.top + h + 1, w, 1), QColor::fromRgba(m_divider2));
    g.fillRect(QRect(rect.left, rect.top + h + 2, w, h), QColor::fromRgba(m_lower));
}

// Colours three pixels at each corner: the corner itself and its neighbours along both edges. The
// signs sx and sy point into the bar, and the - 1 on right and bottom turns the exclusive edges
// into the last pixels.
void HeaderBar::mvDrawCorners(QPainter &g, int dx, int dy)
{
    const hs::Rect r = mvGetRect().translated(dx, dy);
    const QColor corner(154, 170, 193);
    const QColor next(144, 160, 183);
    const int l = r.left, t = r.top, rr = r.right - 1, b = r.bottom - 1;
    const struct
    {
        int x, y, sx, sy;
    } corners[4] = {{l, t, 1, 1}, {rr, t, -1, 1}, {l, b, 1, -1}, {rr, b, -1, -1}};
    for (const auto &c : corners) {
        g.fillRect(QRect(c.x, c.y, 1, 1), corner);
        g.fillRect(QRect(c.x + c.sx, c.y, 1, 1), next);
        g.fillRect(QRect(c.x, c.y + c.sy, 1, 1), next);
    }
}

int HeaderBar::miGetMenuItemFlags(int, UIObject *) { return 0; }

void HeaderBar::invalidate(QWidget *window, const hs::Rect &barRect, bool)
{
    if (window && !barRect.isEmpty())
        window->update(barRect.translated(m_x, m_y).toQRect());
}

// Finds the item under the pointer, repaints the old and the new one when item or state changes,
// and holds the mouse while an item is hot. Leaving the bar also forgets the held button, so
// coming back with it down shows hover, not pressed.
void HeaderBar::mvOnMouseMove(QWidget *window, int x, int y)
{
    if (x < m_x || x > m_x + m_width || y < m_y || y > m_y + m_height) {
        m_buttonDown = false;
        if (m_hot) {
            invalidate(window, m_hot->mvGetRect(), m_erase);
            m_hot.reset();
            m_hotState = 0;
        }
    } else {
        const int bx = x - m_x;
        const int by = y - m_y;
        RefPtr<UIObject> hot;
        int state = 0;
        for (const RefPtr<UIObject> &obj : m_shown) {
            // Only the item on which the press began can look pressed; the others answer hover
            // while the button is held.
            const int answer = obj->miHitTest(bx, by, m_buttonDown && obj == m_pressed);
            if (answer == StateHover || answer == StatePressed) {
                hot = obj;
                state = answer;
                break;
            }
        }
        if (hot != m_hot || state != m_hotState) {
            if (m_hot)
                invalidate(window, m_hot->mvGetRect(), m_erase);
            if (hot)
                invalidate(window, hot->mvGetRect(), m_erase);
            m_hot = hot;
            m_hotState = state;
        }
    }
    if (m_hot && (m_hotState == StateHover || m_hotState == StatePressed)) {
        // The grab brings in moves outside the window too, without which an item at its edge could
        // stay hot after the pointer has left. m_capture keeps it from being repeated at every
        // move.
        if (window && m_capture != window) {
            if (window->isVisible())
                window->grabMouse();
            m_capture = window;
        }
    } else if (m_capture) {
        if (QWidget::mouseGrabber() == m_capture)
            m_capture->releaseMouse();
        m_capture = nullptr;
    }
}

// The pressed item is the one the last move made hot, so a press without a move before it starts
// nothing. The extra move afterwards switches the item from hover to pressed.
void HeaderBar::mvOnLButtonDown(QWidget *window, int x, int y)
{
    m_buttonDown = true;
    m_pressed = m_hot;
    if (m_hot) {
        mvOnMouseMove(window, x, y);
        if (m_hot && m_hot->mbClickOnPress()) {
            // An item that reacts to the press is clicked at once. This clears m_pressed, so the
            // real release that follows finds no pressed item and does not click again.
            mvOnLButtonUp(window, x, y);
            if (window)
                window->update();
        }
    }
}

void HeaderBar::mvOnLButtonUp(QWidget *window, int x, int y)
{
    m_buttonDown = false;
    if (!m_hot)
        return;
    // Looks again at what lies under the pointer, so that a press on one item released over
    // another runs neither.
    mvOnMouseMove(window, x, y);
    if (m_hot && m_hot == m_pressed) {
        const RefPtr<UIObject> item = m_hot; // the click may change the bar
        const RefPtr<Callback> cb = item->moGetCallback();
        if (cb)
            cb->mvOnClick(item, m_x, m_y, window, x, y);
    }
    const hs::Rect r = m_hot ? m_hot->mvGetRect() : hs::Rect();
    // The state is cleared after the callback, which may have changed the items, and the last move
    // finds the hot item anew.
    m_hot.reset();
    m_hotState = 0;
    m_pressed.reset();
    invalidate(window, r, m_erase);
    if (window)
        window->update();
    mvOnMouseMove(window, x, y);
}

// Covers only items in m_shown that have a callback. The rectangles are moved from bar to window
// coordinates.
void HeaderBar::mvGetTooltips(Lst<Tooltip> &out)
{
    for (const RefPtr<UIObject> &obj : m_shown) {
        if (!obj->moGetCallback())
            continue;
        Tooltip tip;
        tip.rect = obj->mvGetRect().translated(m_x, m_y);
        obj->moGetTooltip(tip.text);
        out.AddTail(tip);
    }
}

void HeaderBar::mvSetBounds(QWidget *window, int x, int y, int width, int height)
{
    if (x == m_x && y == m_y && width == m_width && height == m_height)
        return;
    const hs::Rect old = mvGetRect();
    // Right-hand items follow the right edge at once, so hit tests before the next paint already
    // use the new places. The next layout computes them again.
    if (width != m_width) {
        const int diff = width - m_width;
        for (const RefPtr<HdrItem> &item : m_right)
            item->m_object->mvSetLeft(item->m_object->mvGetRect().left + diff);
    }
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
    if (!window)
        return;
    const hs::Rect now = mvGetRect();
    window->update(now.toQRect());
    // The strips of the old rectangle the new one no longer covers.
    const hs::Rect strips[4] = {
        hs::Rect(old.left, old.top, std::min(old.right, now.left), old.bottom),
        hs::Rect(std::max(old.left, now.right), old.top, old.right, old.bottom),
        hs::Rect(old.left, old.top, old.right, std::min(old.bottom, now.top)),
        hs::Rect(old.left, std::max(old.top, now.bottom), old.right, old.bottom),
    };
    for (const hs::Rect &s : strips) {
        if (!s.isEmpty())
            window->update(s.toQRect());
    }
}

// ---------------------------------------------------------------- toolbars

Win7Toolbar::Win7Toolbar(int x, int y, int width, int height)
    : HeaderBar(x, y, width, height, 0xFF3D5176, 0xFF1B2944, 0xFF394D70, 0xFF242B45, false)
{
    mvSetOverflow(true);
    mvSetOverflowTooltip(QStringLiteral("Display Additional Commands"));
}

Win7Toolbar::~Win7Toolbar() = default;

QRgb Win7Toolbar::moGetTextColor() const { return giGetWinVersionKind() == 1 ? 0xFF000000 : 0xFF464646; }

// With an image, one line above and three below frame it: at height 32 the image fills rows 1 to
// 28 and the lines rows 0, 29, 30 and 31. The image's outermost columns are not used. Without one,
// a plain fill ends in a line of the palette's dark colour.
void Win7Toolbar::mvDrawBackground(QPainter &g, const hs::Rect &rect)
{
    const int w = rect.width();
    if (!m_image.isNull()) {
        g.fillRect(QRect(rect.left, rect.top, w, 1), QColor::fromRgba(0xFFB6BCCC));
        g.fillRect(QRect(rect.left, rect.bottom - 1, w, 1), QColor::fromRgba(0xFFA0AFC3));
        g.fillRect(QRect(rect.left, rect.bottom - 2, w, 1), QColor::fromRgba(0xFFCDDAEA));
        g.fillRect(QRect(rect.left, rect.bottom - 3, w, 1), QColor::fromRgba(0xFFE4EFFB));
        g.drawImage(QRect(rect.left, rect.top + 1, w, rect.height() - 4), m_image,
                    QRect(1, 0, m_image.width() - 2, m_image.height()));
        return;
    }
    g.fillRect(QRect(rect.left, rect.top, w, rect.height() - 1), QColor::fromRgba(0xFFDCE6F4));
    QColor shadow = QPalette().color(QPalette::Dark);
    shadow.setAlpha(255);
    g.fillRect(QRect(rect.left, rect.bottom - 1, w, 1), shadow);
}

FlatToolbar::FlatToolbar(int x, int y, int width, int height) : Win7Toolbar(x, y, width, height) {}

FlatToolbar::~FlatToolbar() = default;

void FlatToolbar::mvDrawBackground(QPainter &g, const hs::Rect &rect)
{
    g.fillRect(rect.toQRect(), QColor::fromRgba(m_brush));
}

} // namespace Lumo

// ---------------------------------------------------------------- CLumoButtonEx

CLumoButtonEx::CLumoButtonExCallback::CLumoButtonExCallback(CLumoButtonEx *button) : Callback(-1), m_button(button) {}

CLumoButtonEx::CLumoButtonExCallback::~CLumoButtonExCallback() = default;

void CLumoButtonEx::CLumoButtonExCallback::mvOnClick(Lumo::UIObject *source, int x, int y, QWidget *window, int a,
                                                     int b)
{
    if (!m_button)
        return;
    // The menu zone runs from five pixels right of the arrow's left edge to
    // the button's right edge, over the button's full height; the click
    // point comes in the host's coordinates, the bar sits at (x, y). A click
    // that comes from elsewhere (an entry of the bar's ">>" menu) runs the
    // command.
    if (m_button->m_menu && source == m_button.get()) {
        // Take a button at 100 in the bar with content and arrow both 16 wide. The pair is 16 + 3
        // + 16 = 35 wide, the button 45, and the arrow starts at 124. The zone then runs from 129
        // up to 145.
        const hs::Rect arrow = m_button->moArrowRect();
        const hs::Rect button = m_button->mvGetRect();
        const hs::Rect zone(arrow.left + 5, button.top, button.right, button.bottom);
        if (!arrow.isEmpty() && zone.toQRect().contains(QPoint(a - x, b - y))) {
            const RefPtr<Lumo::CallbackMenu> menu = m_button->m_menu; // the chosen entry may replace it
            menu->mvOnClick(m_button.get(), x, y, window, a, b);
            return;
        }
    }
    if (Lumo::Callback *own = m_button->ownCallback())
        own->mvOnClick(m_button.get(), x, y, window, a, b);
}

// A button without a click callback of its own is disabled even when it has a menu.
bool CLumoButtonEx::CLumoButtonExCallback::mbIsDisabled() const
{
    const Lumo::Callback *own = m_button ? m_button->ownCallback() : nullptr;
    return !own || own->mbIsDisabled();
}

CLumoButtonEx::CLumoButtonEx(Lumo::UIObject *content, Lumo::Callback *click, Lumo::CallbackMenu *menu,
                             const QString &text, int command, int value)
    : Button(content, click, text, command, value, 0, 0, false, 3)
    , m_menu(menu)
    , m_plain(content)
{
    const int size = CDPIHelper::get()->getDesiredBitmapImageSz(eImageSmallIcon);
    m_arrow = new Lumo::Icon(ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_TREE_EXPANDED"), 3), size, size, true, 0, 0,
                             false, 0, QString(), 3, 0);
    // The base constructor got the bare content, so the arrow is added here, once it exists. This
    // also widens the button.
    if (m_menu)
        Button::mvSetContent(withArrow(m_plain));
}

CLumoButtonEx::~CLumoButtonEx() = default;

// Makes a new callback at each call, so two results must not be compared as pointers. It stands in
// front of the button's own callback and decides between menu and command.
RefPtr<Lumo::Callback> CLumoButtonEx::moGetCallback() const
{
    return RefPtr<Lumo::Callback>(new CLumoButtonExCallback(const_cast<CLumoButtonEx *>(this)));
}

RefPtr<Lumo::UIObject> CLumoButtonEx::withArrow(Lumo::UIObject *content) const
{
    return RefPtr<Lumo::UIObject>(new Lumo::Pair(content, m_arrow, 3, false, 3));
}

// Remembers the bare content, so that mvSetMenu can later add or remove the arrow without losing
// it.
void CLumoButtonEx::mvSetContent(Lumo::UIObject *content)
{
    if (!content)
        return;
    m_plain = content;
    Button::mvSetContent(m_menu ? withArrow(content).get() : content);
}

// Calls the base version directly, because this class's mvSetContent would take the pair for the
// bare content and could add a second arrow. Replacing one menu by another leaves the content
// alone. m_menu is set last, since the test needs its old value.
void CLumoButtonEx::mvSetMenu(Lumo::CallbackMenu *menu)
{
    if (menu && !m_menu)
        Button::mvSetContent(withArrow(m_plain));
    else if (!menu)
        Button::mvSetContent(m_plain);
    m_menu = menu;
}

hs::Rect CLumoButtonEx::moArrowRect() const
{
    if (!m_menu || !m_arrow)
        return hs::Rect();
    const hs::Rect at = mvGetRect();
    // The arrow's position is relative to the button, so adding the button's corner gives bar
    // coordinates.
    return m_arrow->mvGetRect().translated(at.left, at.top);
}
