/*
 * Draws and runs a line edit with clickable icons in the margins beside its text. An icon holds a
 * list of states, and its current one decides what is painted and what a click reports. Setters
 * end in changed(), which runs recalcFrame() and a repaint; recalcFrame() has iconicLayout()
 * compute the rectangles and margins that hit testing, size hints and painting then read. Mouse
 * events outside the text area move the hover look through setHot(), and a press and release on
 * one icon emits iconClicked. Between mvBeginUpdate() and mvEndUpdate() the layout is left as it
 * was, so rectangles can be stale.
 */
#include "shared/ui/iconiceditbox.h"

#include "outside/wordhall/controlid.h"
#include "shared/ui/wficonloader.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cstdlib>

namespace hs::ui {

// Walks the icons in order, puts each cell at the current margin and widens that margin by the
// cell, so the text gets what is left. On both sides, earlier icons sit nearer the outer edge.
// Rectangles are written back into `icons`; the margins are returned.
FrameMargins iconicLayout(const IconicFrameInput &input, std::vector<IconicIconGeometry> &icons)
{
    FrameMargins m;
    m.left = input.border ? input.edgeX : 0;
    // The right margin follows from the left one: without a border they are 0 and 1, with an edge
    // of 1 they are 1 and 0, with an edge of 2 they are 2 and 1.
    m.right = std::abs(m.left - 1);
    const int d = input.windowHeight - input.textHeight;
    // Centring needs spare height; text as tall as the window falls back to the plain edges.
    // Window 25 and text 16 give d = 9, so top is 6 and bottom 4; together they make d + 1.
    if (input.centreText && d > 0) {
        m.top = (d + 1) / 2 + 1;
        m.bottom = d / 2;
    } else {
        m.top = input.edgeY;
        m.bottom = input.edgeY;
    }
    for (IconicIconGeometry &icon : icons) {
        icon.rect = hs::Rect();
        // An icon on neither side keeps its empty rectangle: it widens no margin and is not
        // painted.
        if (icon.side != 1 && icon.side != 2)
            continue;
        // Spacing counts only with the hover frame: a 16 pixel wide icon with spacing 3 takes a
        // cell of 22, without the frame 16.
        const int padX = icon.hoverFrame ? icon.spacingX : 0;
        const int padY = icon.hoverFrame ? icon.spacingY : 0;
        const int cellWidth = icon.width + 2 * padX;
        const int cellHeight = icon.height + 2 * padY;
        hs::Rect r;
        if (icon.side == 1) {
            r.left = m.left;
            m.left += cellWidth;
        } else {
            // Right-hand cells grow inwards. With width 200, right margin 1 and two cells of 20,
            // the first spans 179 to 199 and the second 159 to 179.
            r.left = input.windowWidth - m.right - cellWidth;
            m.right += cellWidth;
        }
        r.right = r.left + cellWidth;
        r.top = 0;
        r.bottom = cellHeight;
        if (icon.adjustVert) {
            int down = icon.topOffset;
            // A negative offset asks for centring, rounded down the window: height 25 and cell 20
            // leave 5 free, so the cell moves down 3. A cell taller than the window stays at the
            // top. Other offsets are used as they are.
            if (icon.topOffset < 0) {
                const int free = input.windowHeight - cellHeight;
                down = free > 0 ? (free + 1) / 2 : 0;
            }
            r.top += down;
            r.bottom += down;
        }
        icon.rect = r;
    }
    return m;
}

// Fills the whole target, text area included, so the caller has to clip that area out when
// copying. The border is drawn last and therefore lies over any icon that reaches the edge.
void renderIconicFrame(QImage &target, const std::vector<IconicPaintIcon> &icons, bool border,
                       const QColor &windowColour, const QColor &shadowColour, const QColor &lightColour)
{
    target.fill(windowColour);
    QPainter p(&target);
    for (const IconicPaintIcon &icon : icons) {
        if (!icon.visible || icon.rect.isEmpty())
            continue;
        const bool active = icon.hover == IconHover::Hot || icon.hover == IconHover::Pressed;
        // The hover box needs both the icon's own highlight flag and hoverFrame, which
        // mvSetIconsHighlight() sets for all icons at once.
        if (icon.highlight && icon.hoverFrame && icon.clickable && active) {
            const QRect r = icon.rect.toQRect();
            p.fillRect(r, icon.hover == IconHover::Hot ? kIconHotFill : kIconPressedFill);
            p.setPen(kIconOutline);
            p.setBrush(Qt::NoBrush);
            // drawRect with a one-pixel pen reaches one pixel past the rectangle on the right and
            // below; the adjustment keeps the outline inside the cell.
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
        if (icon.image.isNull())
            continue;
        int x = icon.rect.left;
        int y = icon.rect.top;
        if (icon.hoverFrame) {
            x += icon.spacingX;
            y += icon.spacingY;
        }
        QRect at(x, y, icon.width, icon.height);
        // A pressed icon is scaled down in place: 16 x 16 is drawn as 12 x 12, two pixels in from
        // each side. At 4 pixels or less nothing would remain, hence the size test before drawing.
        if (icon.hover == IconHover::Pressed)
            at.adjust(2, 2, -2, -2);
        if (at.width() > 0 && at.height() > 0)
            p.drawImage(at, icon.image.image());
    }
    if (border && target.width() >= 2 && target.height() >= 2) {
        const QRect outer(0, 0, target.width(), target.height());
        p.setBrush(Qt::NoBrush);
        p.setPen(shadowColour);
        p.drawRect(outer.adjusted(0, 0, -1, -1));
        p.setPen(lightColour);
        p.drawRect(outer.adjusted(1, 1, -2, -2));
    }
}

} // namespace hs::ui

using hs::ui::IconHover;

// Mouse tracking is needed for the hover look, since Qt otherwise sends move events only while a
// button is held. The built-in frame is off because paintEvent() draws the border itself.
CIconicEditBox::CIconicEditBox(QWidget *parent) : QLineEdit(parent)
{
    m_icons.reserve(20);
    m_byId.reserve(8);
    m_byName.reserve(8);
    setFrame(false);
    setMouseTracking(true);
}

CIconicEditBox::~CIconicEditBox() = default;

// Null for an index out of range, which also makes m_hot = -1 mean "no icon". The pointer leads
// into m_icons, so adding an icon can invalidate it; don't keep it across addIcon().
CIconicEditBox::Icon *CIconicEditBox::icon(int index)
{
    return index >= 0 && std::size_t(index) < m_icons.size() ? &m_icons[std::size_t(index)] : nullptr;
}

const CIconicEditBox::Icon *CIconicEditBox::icon(int index) const
{
    return index >= 0 && std::size_t(index) < m_icons.size() ? &m_icons[std::size_t(index)] : nullptr;
}

// Only successful loads are cached in this box, so a missing picture is looked for again at the
// next request.
hs::IconHandle CIconicEditBox::loadByName(const QString &name)
{
    const auto it = m_byName.constFind(name);
    if (it != m_byName.constEnd())
        return *it;
    const hs::IconHandle image = ghLoadWfPngIconAsPerDPI(name, 3);
    if (!image.isNull())
        m_byName.insert(name, image);
    return image;
}

// Works like loadByName() but with a cache of its own, keyed by the numeric id.
hs::IconHandle CIconicEditBox::loadById(WfIconID id)
{
    const auto it = m_byId.constFind(int(id));
    if (it != m_byId.constEnd())
        return *it;
    const hs::IconHandle image = ghLoadWfPNGImageIcon(id, 0x8000, 0, 0);
    if (!image.isNull())
        m_byId.insert(int(id), image);
    return image;
}

// The first picture fixes the icon's width and height for good: later states are drawn scaled to
// that size, and setStateImage() accepts no other. The returned index is the position in m_icons;
// a null picture adds nothing and gives -1.
int CIconicEditBox::addIcon(const hs::IconHandle &image, int key, const QString &name, int side, bool clickable)
{
    if (image.isNull())
        return -1;
    Icon record;
    record.side = side;
    record.width = image.width();
    record.height = image.height();
    record.states.reserve(20);
    record.states.push_back(State {image, IconHover::Normal, clickable, key, name, false});
    m_icons.push_back(std::move(record));
    changed();
    return int(m_icons.size()) - 1;
}

int CIconicEditBox::miAddIcon(const QString &pngName, int side, bool clickable)
{
    return addIcon(loadByName(pngName), IconicState::kNoKey, pngName, side, clickable);
}

int CIconicEditBox::miAddWfIcon(WfIconID id, int side, bool clickable)
{
    return addIcon(loadById(id), int(id), QString(), side, clickable);
}

// True only when something changed; a bad index and an unchanged side both give false.
bool CIconicEditBox::mbSetIconSide(int index, int side)
{
    Icon *i = icon(index);
    if (!i || i->side == side)
        return false;
    i->side = side;
    changed();
    return true;
}

// A hidden icon keeps its cell, because recalcFrame() does not pass visibility to the layout. It
// is just not painted and not hit.
bool CIconicEditBox::mbShowIcon(int index, bool visible)
{
    Icon *i = icon(index);
    if (!i || i->visible == visible)
        return false;
    i->visible = visible;
    // Done while the icon is still the hot one, so that setHot() puts its state back to the normal
    // look.
    if (!visible && m_hot == index)
        setHot(-1);
    changed();
    return true;
}

// Sets the flag of one icon; the hover box shows only if hoverFrame is on as well.
bool CIconicEditBox::mbSetIconHighlight(int index, bool on)
{
    Icon *i = icon(index);
    if (!i || i->highlight == on)
        return false;
    i->highlight = on;
    changed();
    return true;
}

// Reaches only the icons present now; addIcon() does not copy the spacing to later ones. The same
// holds for the other setters that loop over all icons.
void CIconicEditBox::mvSetIconsSpacing(int spacing)
{
    bool any = false;
    for (Icon &i : m_icons) {
        any = any || i.spacingX != spacing || i.spacingY != spacing;
        i.spacingX = spacing;
        i.spacingY = spacing;
    }
    if (any)
        changed();
}

// Takes effect only for icons with vertical adjustment on; a negative offset centres them.
void CIconicEditBox::mvSetIconsTopOffset(int offset)
{
    bool any = false;
    for (Icon &i : m_icons) {
        any = any || i.topOffset != offset;
        i.topOffset = offset;
    }
    if (any)
        changed();
}

// Switches hoverFrame, not the per-icon highlight. This also changes the layout, since the spacing
// is part of the cell only with the frame on.
void CIconicEditBox::mvSetIconsHighlight(bool on)
{
    bool any = false;
    for (Icon &i : m_icons) {
        any = any || i.hoverFrame != on;
        i.hoverFrame = on;
    }
    if (any)
        changed();
}

void CIconicEditBox::mvSetIconsAdjustVert(bool on)
{
    bool any = false;
    for (Icon &i : m_icons) {
        any = any || i.adjustVert != on;
        i.adjustVert = on;
    }
    if (any)
        changed();
}

void CIconicEditBox::mvSetBorder(bool on)
{
    m_border = on;
    changed();
}

void CIconicEditBox::mvSetCenterText(bool on)
{
    m_centreText = on;
    changed();
}

// A plain flag, not a counter: with nested pairs the first mvEndUpdate() already ends the hold.
void CIconicEditBox::mvBeginUpdate() { m_holdUpdates = true; }

void CIconicEditBox::mvEndUpdate()
{
    m_holdUpdates = false;
    recalcFrame();
    update();
}

void CIconicEditBox::setSystemEdge(int x, int y)
{
    m_edgeX = x;
    m_edgeY = y;
    changed();
}

int CIconicEditBox::miGetIconCount() const { return int(m_icons.size()); }

// -1 tells a bad index apart from a count.
int CIconicEditBox::miGetStateCount(int index) const
{
    const Icon *i = icon(index);
    return i ? int(i->states.size()) : -1;
}

int CIconicEditBox::miGetAllStatesCount() const
{
    int count = 0;
    for (const Icon &i : m_icons)
        count += int(i.states.size());
    return count;
}

// Returns the new state's position in the icon's list, or -1 for a bad index or null picture.
// Without `select` nothing visible changes, so no layout is run.
int CIconicEditBox::addState(int index, const hs::IconHandle &image, int key, const QString &name, bool select,
                             bool clickable)
{
    Icon *i = icon(index);
    if (!i || image.isNull())
        return -1;
    i->states.push_back(State {image, IconHover::Normal, clickable, key, name, false});
    const int position = int(i->states.size()) - 1;
    if (select) {
        i->current = position;
        changed();
    }
    return position;
}

int CIconicEditBox::miAddState(int index, const QString &pngName, bool select, bool clickable)
{
    // Checked before the call so that a bad index does not load and cache a picture for nothing.
    if (!icon(index))
        return -1;
    return addState(index, loadByName(pngName), IconicState::kNoKey, pngName, select, clickable);
}

int CIconicEditBox::miAddWfState(int index, WfIconID id, bool select, bool clickable)
{
    if (!icon(index))
        return -1;
    return addState(index, loadById(id), int(id), QString(), select, clickable);
}

IconicState CIconicEditBox::describe(const State *state)
{
    return state ? IconicState {state->key, state->name} : IconicState();
}

IconicState CIconicEditBox::moGetCurrentState(int index) const
{
    const Icon *i = icon(index);
    return describe(i ? i->currentState() : nullptr);
}

IconicState CIconicEditBox::moGetState(int index, int state) const
{
    const Icon *i = icon(index);
    if (!i || state < 0 || std::size_t(state) >= i->states.size())
        return IconicState();
    return describe(&i->states[std::size_t(state)]);
}

// Returns the state now selected, unlike the selection by name or key, which returns the one
// before.
IconicState CIconicEditBox::moSelectState(int index, int state)
{
    Icon *i = icon(index);
    if (!i || state < 0 || std::size_t(state) >= i->states.size())
        return IconicState();
    i->current = state;
    changed();
    return describe(i->currentState());
}

// Compares names when `name` is given and ignores the key then; otherwise compares keys. With
// duplicates the first state wins, so later ones can be reached only by position.
int CIconicEditBox::findState(int index, const QString *name, int key) const
{
    const Icon *i = icon(index);
    if (!i)
        return -1;
    for (std::size_t s = 0; s < i->states.size(); ++s) {
        const State &st = i->states[s];
        if (name ? st.name == *name : st.key == key)
            return int(s);
    }
    return -1;
}

// Returns the state that was current before, so a caller can restore it later. An empty result
// means nothing was found or there was no current state.
IconicState CIconicEditBox::selectFound(int index, int position)
{
    Icon *i = icon(index);
    if (!i || position < 0)
        return IconicState();
    const IconicState before = describe(i->currentState());
    i->current = position;
    changed();
    return before;
}

IconicState CIconicEditBox::moSelectStateByName(int index, const QString &name)
{
    return selectFound(index, findState(index, &name, 0));
}

IconicState CIconicEditBox::moSelectStateByKey(int index, int key)
{
    return selectFound(index, findState(index, nullptr, key));
}

// `position` comes from findState(), so only the not-found value -1 is checked here. The icon's
// size stays, and a picture of another size is drawn scaled to it.
bool CIconicEditBox::replaceState(int index, int position, const hs::IconHandle &image, int key, const QString &name)
{
    Icon *i = icon(index);
    if (!i || position < 0 || image.isNull())
        return false;
    // The new state takes the old one's place; the old state and its image
    // (when it owned one) go, and the current position stays.
    State &slot = i->states[std::size_t(position)];
    // The right side is built before the assignment, so the old clickable flag is read in time and
    // carried over; the hover look starts again at normal.
    slot = State {image, IconHover::Normal, slot.clickable, key, name, false};
    changed();
    return true;
}

bool CIconicEditBox::mbReplaceStateByName(int index, const QString &name, const QString &newPngName)
{
    const int position = findState(index, &name, 0);
    // The test comes first so that no picture is loaded when there is no state to replace.
    return position >= 0 && replaceState(index, position, loadByName(newPngName), IconicState::kNoKey, newPngName);
}

bool CIconicEditBox::mbReplaceStateByName(int index, const QString &name, WfIconID newId)
{
    const int position = findState(index, &name, 0);
    return position >= 0 && replaceState(index, position, loadById(newId), int(newId), QString());
}

bool CIconicEditBox::mbReplaceStateByKey(int index, int key, const QString &newPngName)
{
    const int position = findState(index, nullptr, key);
    return position >= 0 && replaceState(index, position, loadByName(newPngName), IconicState::kNoKey, newPngName);
}

bool CIconicEditBox::mbReplaceStateByKey(int index, int key, WfIconID newId)
{
    const int position = findState(index, nullptr, key);
    return position >= 0 && replaceState(index, position, loadById(newId), int(newId), QString());
}

// Swaps only the picture: key, name, clickable flag and hover look stay, so lookups still find the
// state. A picture of another size than the icon's is refused.
bool CIconicEditBox::setStateImage(int index, int position, const hs::IconHandle &image)
{
    Icon *i = icon(index);
    if (!i || position < 0 || image.isNull() || image.width() != i->width || image.height() != i->height)
        return false;
    State &st = i->states[std::size_t(position)];
    st.image = image;
    st.owned = true;
    changed();
    return true;
}

bool CIconicEditBox::mbSetStateImageByName(int index, const QString &name, const hs::IconHandle &image)
{
    return setStateImage(index, findState(index, &name, 0), image);
}

bool CIconicEditBox::mbSetStateImageByKey(int index, int key, const hs::IconHandle &image)
{
    return setStateImage(index, findState(index, nullptr, key), image);
}

bool CIconicEditBox::setStateClickable(int index, int position, bool clickable)
{
    Icon *i = icon(index);
    if (!i || position < 0)
        return false;
    State &st = i->states[std::size_t(position)];
    if (st.clickable == clickable)
        return false;
    st.clickable = clickable;
    // Only the current state takes the mouse, so the hover look is dropped just when that one
    // stops being clickable.
    if (!clickable && m_hot == index && i->current == position)
        setHot(-1);
    changed();
    return true;
}

bool CIconicEditBox::mbSetStateClickableByName(int index, const QString &name, bool clickable)
{
    return setStateClickable(index, findState(index, &name, 0), clickable);
}

bool CIconicEditBox::mbSetStateClickableByKey(int index, int key, bool clickable)
{
    return setStateClickable(index, findState(index, nullptr, key), clickable);
}

// Also gives the rectangle of a hidden icon, as it keeps its place; empty for a bad index or an
// icon without a cell.
QRect CIconicEditBox::iconRect(int index) const
{
    const Icon *i = icon(index);
    if (!i || i->rect.isEmpty())
        return QRect();
    return i->rect.toQRect();
}

IconHover CIconicEditBox::iconHover(int index) const
{
    const Icon *i = icon(index);
    const State *st = i ? i->currentState() : nullptr;
    return st ? st->hover : IconHover::Normal;
}

// The layout runs before the repaint is asked for, as painting reads the new rectangles. While
// updates are held both are left to mvEndUpdate().
void CIconicEditBox::changed()
{
    if (m_holdUpdates)
        return;
    recalcFrame();
    update();
}

namespace {

// A line edit's size hint with the vertical text margins taken out and the
// plain edges (or the tallest icon cell) put in their place.
QSize ownHeight(QSize hint, const hs::ui::FrameMargins &margins, int edgeY, int tallestIcon)
{
    // The centring margins grow with the window height, so leaving them in would make the hint
    // follow the current size. Hint 30, margins 6 and 4 and edge 1 give 22; a 24 pixel icon cell
    // raises that to 26.
    const int text = hint.height() - margins.top - margins.bottom + 2 * edgeY;
    hint.setHeight(std::max(text, tallestIcon + 2 * edgeY));
    return hint;
}

} // namespace

// Hidden icons count too, so showing or hiding one does not change the hint.
QSize CIconicEditBox::sizeHint() const
{
    int tallest = 0;
    for (const Icon &i : m_icons)
        tallest = std::max(tallest, i.height + (i.hoverFrame ? 2 * i.spacingY : 0));
    return ownHeight(QLineEdit::sizeHint(), m_margins, m_edgeY, tallest);
}

// Passing 0 leaves the icons out, so a layout may make the box lower than its icons.
QSize CIconicEditBox::minimumSizeHint() const { return ownHeight(QLineEdit::minimumSizeHint(), m_margins, m_edgeY, 0); }

// Must run after any change of size, font, edges or icons. The geometry list is built in the order
// of m_icons, and the rectangles are copied back by the same index.
void CIconicEditBox::recalcFrame()
{
    hs::ui::IconicFrameInput input;
    input.windowWidth = width();
    input.windowHeight = height();
    input.border = m_border;
    input.centreText = m_centreText;
    input.textHeight = fontMetrics().height();
    input.edgeX = m_edgeX;
    input.edgeY = m_edgeY;
    std::vector<hs::ui::IconicIconGeometry> geometry;
    geometry.reserve(m_icons.size());
    for (const Icon &i : m_icons) {
        hs::ui::IconicIconGeometry g;
        g.side = i.side;
        g.width = i.width;
        g.height = i.height;
        g.spacingX = i.spacingX;
        g.spacingY = i.spacingY;
        g.hoverFrame = i.hoverFrame;
        g.adjustVert = i.adjustVert;
        g.topOffset = i.topOffset;
        geometry.push_back(g);
    }
    m_margins = hs::ui::iconicLayout(input, geometry);
    for (std::size_t n = 0; n < m_icons.size(); ++n)
        m_icons[n].rect = geometry[n].rect;
    m_frameComputed = true;
    // The text area is what the margins leave.
    setTextMargins(m_margins.left, m_margins.top, m_margins.right, m_margins.bottom);
}

// Whatever lies in the margins counts as border, icons and the gaps around them included.
int CIconicEditBox::hitTest(const QPoint &point) const
{
    const hs::Rect client {m_margins.left, m_margins.top, width() - m_margins.right, height() - m_margins.bottom};
    return client.contains(point.x(), point.y()) ? kHitClient : kHitBorder;
}

// Finds the first visible icon under the point whose current state is clickable; -1 for the rest,
// so an unclickable icon gets no hover look, hand cursor or click.
int CIconicEditBox::iconAt(const QPoint &point) const
{
    for (std::size_t n = 0; n < m_icons.size(); ++n) {
        const Icon &i = m_icons[n];
        const State *st = i.currentState();
        if (i.visible && st && st->clickable && i.rect.contains(point.x(), point.y()))
            return int(n);
    }
    return -1;
}

// Takes the hover look off the old icon before m_hot moves on; setting m_hot alone would leave
// that icon looking hot.
void CIconicEditBox::setHot(int index)
{
    // An unchanged index leaves the look alone, so a pressed icon stays pressed and
    // mousePressEvent() has to set that look itself.
    if (index == m_hot)
        return;
    if (Icon *old = icon(m_hot)) {
        if (State *st = old->currentState())
            st->hover = IconHover::Normal;
    }
    m_hot = index;
    if (Icon *now = icon(m_hot)) {
        if (State *st = now->currentState())
            st->hover = IconHover::Hot;
    }
    update();
}

void CIconicEditBox::updateCursor(const QPoint &point)
{
    if (hitTest(point) == kHitClient)
        setCursor(Qt::IBeamCursor);
    else
        setCursor(iconAt(point) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Over the frame the line edit does not see the move. Dragging from a pressed icon to another one
// makes the other hot, not pressed, so releasing there reports no click; coming back does not
// restore the press either.
void CIconicEditBox::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    updateCursor(point);
    if (hitTest(point) == kHitBorder) {
        m_tracking = true;
        // Keep the pressed look while the button is held on the icon.
        if (!(event->buttons() & Qt::LeftButton) || iconAt(point) != m_hot)
            setHot(iconAt(point));
        return;
    }
    // First move back in the text area: clears the hover look once, then the line edit gets its
    // moves again.
    if (m_tracking) {
        m_tracking = false;
        setHot(-1);
    }
    QLineEdit::mouseMoveEvent(event);
}

void CIconicEditBox::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (hitTest(point) == kHitClient) {
        QLineEdit::mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::LeftButton) {
        setHot(iconAt(point));
        if (Icon *i = icon(m_hot)) {
            // After setHot() m_hot equals the result of iconAt(), which requires a current state,
            // so the pointer is not null here.
            i->currentState()->hover = IconHover::Pressed;
            update();
        }
    }
    // Presses on the frame are accepted without reaching the line edit, so they do not move its
    // text cursor.
    event->accept();
}

void CIconicEditBox::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    Icon *hot = icon(m_hot);
    State *st = hot ? hot->currentState() : nullptr;
    if (event->button() == Qt::LeftButton && st && st->hover == IconHover::Pressed) {
        // The click counts when the button comes up on the icon it went down on.
        const bool onIt = iconAt(point) == m_hot;
        st->hover = IconHover::Normal;
        // The key and name are copied and the hover state reset before the signal goes out: a
        // connected handler may add icons or states, after which `st` could point to freed memory.
        // It must not be used after the emit.
        IconicEditNotification n;
        n.window = this;
        n.controlId = controlId(this);
        n.key = st->key;
        n.name = st->name;
        // The next move over the icon makes it hot again.
        m_hot = -1;
        update();
        if (onIt)
            emit iconClicked(n);
        event->accept();
        return;
    }
    if (hitTest(point) == kHitClient)
        QLineEdit::mouseReleaseEvent(event);
    else
        event->accept();
}

// Qt sends the second of two quick presses as a double click, so without this step a fast second
// click on an icon would be lost.
void CIconicEditBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click on the frame is a second press on the icon.
    if (hitTest(event->position().toPoint()) == kHitBorder)
        mousePressEvent(event);
    else
        QLineEdit::mouseDoubleClickEvent(event);
}

void CIconicEditBox::leaveEvent(QEvent *event)
{
    m_tracking = false;
    setHot(-1);
    setCursor(Qt::ArrowCursor);
    QLineEdit::leaveEvent(event);
}

// Right-hand cells depend on the width, centred text and icons on the height. During a hold
// mvEndUpdate() catches up.
void CIconicEditBox::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    if (!m_holdUpdates)
        recalcFrame();
}

// The font height decides the top and bottom margins when the text is centred.
void CIconicEditBox::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange && !m_holdUpdates)
        recalcFrame();
}

// The line edit paints first and the finished frame is then copied over its margins; the other
// order would let the line edit paint over the icons.
void CIconicEditBox::paintEvent(QPaintEvent *event)
{
    // Covers a first paint before any setter or resize has run a layout, even during a hold.
    if (!m_frameComputed)
        recalcFrame();
    QLineEdit::paintEvent(event);
    std::vector<hs::ui::IconicPaintIcon> icons;
    icons.reserve(m_icons.size());
    for (const Icon &i : m_icons) {
        const State *st = i.currentState();
        hs::ui::IconicPaintIcon p;
        p.rect = i.rect;
        p.image = st ? st->image : hs::IconHandle();
        p.width = i.width;
        p.height = i.height;
        p.spacingX = i.spacingX;
        p.spacingY = i.spacingY;
        p.hoverFrame = i.hoverFrame;
        p.highlight = i.highlight;
        p.clickable = st && st->clickable;
        p.visible = i.visible;
        p.hover = st ? st->hover : IconHover::Normal;
        icons.push_back(std::move(p));
    }
    QImage frame(size(), QImage::Format_ARGB32_Premultiplied);
    const QPalette pal = palette();
    hs::ui::renderIconicFrame(frame, icons, m_border, pal.color(QPalette::Base), pal.color(QPalette::Dark),
                              pal.color(QPalette::Light));
    // Copy the frame to the window, leaving the text area as the line edit drew it.
    QRegion region(rect());
    // A QRect made from two points includes the second one, hence the - 1: with width 200 and
    // right margin 21 the last text column is 178.
    region -= QRect(QPoint(m_margins.left, m_margins.top),
                    QPoint(width() - m_margins.right - 1, height() - m_margins.bottom - 1));
    QPainter painter(this);
    painter.setClipRegion(region);
    painter.drawImage(0, 0, frame);
}

#include "moc_iconiceditbox.cpp"
