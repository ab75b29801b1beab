/*
 * Turns mouse positions into new rectangles for controls being moved or resized. The trackgeom
 * functions are pure arithmetic on rectangles; CardCtrlTracker applies them to one control, and
 * TrackSession runs one drag from press to end. Each move event is computed from the rectangle
 * saved at the start, then passes through threshold, grid, ratio lock and client limits before the
 * control is moved and repainted. The session shares its list of further selected controls with
 * the dragged tracker, which shifts them along. Finishing either keeps the result or puts the
 * saved rectangles back.
 */
#include "cards/design/tracker.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace trackgeom {

// A grid of 0 or less becomes 1, which switches snapping off and keeps the divisions and
// remainders below from dividing by zero.
int snapSize(int grid) { return grid < 1 ? 1 : grid; }

// Integer division cuts toward zero, so values move toward the origin from both sides: 20 becomes
// 18 and -7 becomes -6 on a grid of 6.
int snap(int value, int grid)
{
    const int g = snapSize(grid);
    return g * (value / g);
}

// All four edges must be within the threshold, the limit itself included.
bool withinThreshold(const hs::Rect &r, const hs::Rect &start, int threshold)
{
    return std::abs(r.left - start.left) <= threshold && std::abs(r.top - start.top) <= threshold
        && std::abs(r.right - start.right) <= threshold && std::abs(r.bottom - start.bottom) <= threshold;
}

hs::Rect snapRect(hs::Rect r, int handle, int grid)
{
    const int g = snapSize(grid);
    if (handle == kMiddle) {
        // The same remainder is taken from both opposite edges, so a move never changes the size.
        // Snapping each edge by itself could change the width by a grid step.
        const int dx = r.left % g;
        const int dy = r.top % g;
        r.left -= dx;
        r.right -= dx;
        r.top -= dy;
        r.bottom -= dy;
        return r;
    }
    if (handle == kTopLeft || handle == kTopRight || handle == kTop)
        r.top = snap(r.top, g);
    if (handle == kBottomRight || handle == kBottomLeft || handle == kBottom)
        r.bottom = snap(r.bottom, g);
    if (handle == kTopLeft || handle == kBottomLeft || handle == kLeft)
        r.left = snap(r.left, g);
    if (handle == kTopRight || handle == kBottomRight || handle == kRight)
        r.right = snap(r.right, g);
    return r;
}

// One side leads and the other is computed from it: the height for corners, top and bottom, the
// width for left and right. If the computed side reaches the client limit, it stops there and the
// leading side is recomputed from it. Results are cut to whole pixels.
hs::Rect keepAspectRatio(hs::Rect r, int handle, double ratio, const hs::Rect &client)
{
    if (handle == kMiddle || handle < 0)
        return r;
    if (ratio <= 0)
        ratio = 1;
    // Clamp first, so that the leading side is already limited when the other side is derived from
    // it.
    r.top = std::max(r.top, client.top);
    r.bottom = std::min(r.bottom, client.bottom);
    r.left = std::max(r.left, client.left);
    r.right = std::min(r.right, client.right);
    switch (handle) {
    case kTopLeft:
    case kBottomLeft:
        // The right edge stays fixed. With ratio 2, top left and 10,10,60,60 in a client starting
        // at 0, left would be -40; it stops at 0, and the width of 60 gives a height of 30, so top
        // becomes 30.
        r.left = r.right - int(r.height() * ratio);
        if (r.left <= client.left) {
            r.left = client.left;
            const int h = int(r.width() / ratio);
            if (handle == kTopLeft)
                r.top = r.bottom - h;
            else
                r.bottom = r.top + h;
        }
        break;
    case kTopRight:
    case kBottomRight:
    case kTop:
    case kBottom:
        r.right = r.left + int(r.height() * ratio);
        if (r.right >= client.right) {
            r.right = client.right;
            const int h = int(r.width() / ratio);
            if (handle == kBottomRight || handle == kBottom)
                r.bottom = r.top + h;
            else
                r.top = r.bottom - h;
        }
        break;
    case kRight:
    case kLeft:
        // Example with ratio 1 and a client bottom of 400: 10,10,490,20 would need bottom 490, so
        // it stops at 400 and the height of 390 sets the width. The right handle then gives right
        // 400, the left handle left 100.
        r.bottom = r.top + int(r.width() / ratio);
        if (r.bottom >= client.bottom) {
            r.bottom = client.bottom;
            const int w = int(r.height() * ratio);
            if (handle == kLeft)
                r.left = r.right - w;
            else
                r.right = r.left + w;
        }
        break;
    default:
        break;
    }
    return r;
}

hs::Rect normalized(const hs::Rect &r)
{
    return hs::Rect(std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                    std::max(r.top, r.bottom));
}

// A rectangle that crosses a limit is put against it with the width or height of before, not of r.
// The right and bottom checks come last, so they decide when the control is larger than the
// client.
hs::Rect keepInside(const hs::Rect &r, const hs::Rect &before, const hs::Rect &client)
{
    hs::Rect n = normalized(r);
    const int width = before.width();
    const int height = before.height();
    if (n.left < client.left) {
        n.left = client.left;
        n.right = n.left + width;
    }
    if (n.top < client.top) {
        n.top = client.top;
        n.bottom = n.top + height;
    }
    if (n.right > client.right) {
        n.right = client.right;
        n.left = n.right - width;
    }
    if (n.bottom > client.bottom) {
        n.bottom = client.bottom;
        n.top = n.bottom - height;
    }
    return n;
}

// Applies the offset to the edges the handle owns, without limits. Edges may cross when a handle
// is pulled past the opposite side; mvAdjustRect sorts that out.
hs::Rect dragRect(const hs::Rect &start, int handle, int dx, int dy)
{
    hs::Rect r = start;
    switch (handle) {
    case kMiddle:
        return start.translated(dx, dy);
    case kTopLeft:
        r.left += dx;
        r.top += dy;
        break;
    case kTopRight:
        r.right += dx;
        r.top += dy;
        break;
    case kBottomRight:
        r.right += dx;
        r.bottom += dy;
        break;
    case kBottomLeft:
        r.left += dx;
        r.bottom += dy;
        break;
    case kTop:
        r.top += dy;
        break;
    case kRight:
        r.right += dx;
        break;
    case kBottom:
        r.bottom += dy;
        break;
    case kLeft:
        r.left += dx;
        break;
    default:
        break;
    }
    return r;
}

// The handle squares lie outside the rectangle and touch its edges, so they do not cover the
// control's own area.
hs::Rect handleRect(const hs::Rect &r, int handle)
{
    const int s = kHandleSize;
    const int cx = (r.left + r.right) / 2 - s / 2;
    const int cy = (r.top + r.bottom) / 2 - s / 2;
    switch (handle) {
    case kTopLeft:
        return hs::Rect::fromSize(r.left - s, r.top - s, s, s);
    case kTopRight:
        return hs::Rect::fromSize(r.right, r.top - s, s, s);
    case kBottomRight:
        return hs::Rect::fromSize(r.right, r.bottom, s, s);
    case kBottomLeft:
        return hs::Rect::fromSize(r.left - s, r.bottom, s, s);
    case kTop:
        return hs::Rect::fromSize(cx, r.top - s, s, s);
    case kRight:
        return hs::Rect::fromSize(r.right, cy, s, s);
    case kBottom:
        return hs::Rect::fromSize(cx, r.bottom, s, s);
    case kLeft:
        return hs::Rect::fromSize(r.left - s, cy, s, s);
    default:
        return hs::Rect();
    }
}

// Handles are tested before the body. On a very small control the squares can overlap, and then
// the lowest handle number wins. The loop relies on the handle constants running without gaps from
// kTopLeft to kLeft.
int hitHandle(const hs::Rect &r, const QPoint &p)
{
    for (int h = kTopLeft; h <= kLeft; ++h)
        if (handleRect(r, h).contains(p.x(), p.y()))
            return h;
    return r.contains(p.x(), p.y()) ? kMiddle : kNone;
}

// The size commands keep the top left corner, the others keep the size. An unknown command returns
// the input as it came, not even normalized.
hs::Rect align(const hs::Rect &ownIn, const hs::Rect &ref, int command)
{
    hs::Rect own = normalized(ownIn);
    switch (command) {
    case kSameWidth:
        own.right = own.left + ref.width();
        break;
    case kSameHeight:
        own.bottom = own.top + ref.height();
        break;
    case kSameSize:
        own.right = own.left + ref.width();
        own.bottom = own.top + ref.height();
        break;
    case kAlignLeft:
        own = own.translated(ref.left - own.left, 0);
        break;
    case kAlignRight:
        own = own.translated(ref.right - own.right, 0);
        break;
    case kAlignBottom:
        own = own.translated(0, ref.bottom - own.bottom);
        break;
    case kAlignTop:
        own = own.translated(0, ref.top - own.top);
        break;
    case kHorizontalCenter:
        own = own.translated(0, ref.top + ref.height() / 2 - own.height() / 2 - own.top);
        break;
    case kVerticalCenter:
        // With ref 0 to 101 and own 60 to 90 the shift is 0 + 50 - 15 - 60 = -25, which gives 35
        // to 65.
        own = own.translated(ref.left + ref.width() / 2 - own.width() / 2 - own.left, 0);
        break;
    default:
        return ownIn;
    }
    return own;
}

hs::Rect unite(const hs::Rect &a, const hs::Rect &b)
{
    return hs::Rect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom));
}

bool contains(const hs::Rect &outer, const hs::Rect &inner)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right
        && inner.bottom <= outer.bottom;
}

hs::Rect inflated(const hs::Rect &r, int by) { return hs::Rect(r.left - by, r.top - by, r.right + by, r.bottom + by); }

} // namespace trackgeom

using namespace trackgeom;

// The control is asked for its rectangle at once, so it must not be null. Control and host are
// kept as plain pointers and have to stay alive while the tracker is used.
CardCtrlTracker::CardCtrlTracker(TrackedControl *control, TrackHost *host)
    : moRect(control->moTrackRect())
    , m_control(control)
    , m_host(host)
{}

// The last release deletes the object, so a caller must not touch the tracker after giving back
// its own reference.
void CardCtrlTracker::mvRelease()
{
    if (--m_refs == 0)
        delete this;
}

void CardCtrlTracker::mvSaveStart()
{
    moStart = m_control->moTrackRect();
    moCurrent = moStart;
}

void CardCtrlTracker::mvRestoreStart()
{
    m_control->mvTrackMove(moStart);
    moRect = moStart;
    moCurrent = moStart;
}

// Takes the proposed rectangle and hands back through rect the one really used. Only a move has a
// click threshold; a resize counts as moved from its first event.
void CardCtrlTracker::mvAdjustRect(int handle, hs::Rect &rect)
{
    // Keeps the raw proposal, before grid and limits, for meFinish to compare with moStart.
    moCurrent = rect;
    if (!mbMoved && handle == kMiddle) {
        if (withinThreshold(rect, moStart)) {
            rect = moStart;
            moCurrent = moStart;
            return;
        }
    }
    // From here on the threshold no longer applies, so the control can also be dragged back close
    // to its start.
    mbMoved = true;
    rect = snapRect(rect, handle, m_host->miTrackSnap());
    const hs::Rect client = m_host->moTrackClient();
    const double ratio = m_control->mdLockedRatio();
    m_control->mvStopAnimation();
    if (ratio > 0)
        rect = keepAspectRatio(rect, handle, ratio, client);

    // Read before mvTrackMove changes it: the old rectangle supplies the size for keepInside, the
    // area to repaint and the shift for the other controls.
    const hs::Rect old = m_control->moTrackRect();
    const bool invertedX = rect.left > rect.right;
    const bool invertedY = rect.top > rect.bottom;
    hs::Rect copy = normalized(rect);
    if (copy.left < client.left || copy.top < client.top || copy.right > client.right || copy.bottom > client.bottom)
        copy = keepInside(copy, old, client);
    // The control gets sorted edges, while the tracker keeps them swapped if the handle was pulled
    // past the opposite side.
    hs::Rect tracker = copy;
    if (invertedX)
        std::swap(tracker.left, tracker.right);
    if (invertedY)
        std::swap(tracker.top, tracker.bottom);

    m_control->mvTrackAdjust(copy);
    moRect = tracker;
    rect = tracker;
    m_control->mvTrackMove(copy);
    // Covers the old and the new place in one area, so nothing of the old drawing remains.
    m_host->mvTrackInvalidate(unite(inflated(old, kRepaintMargin), inflated(copy, kRepaintMargin)));

    if (m_others) {
        // The shift is measured after snapping and clamping, so the others follow what the control
        // really did, not the mouse.
        const int dx = copy.left - old.left;
        const int dy = copy.top - old.top;
        for (CardCtrlTracker *other : *m_others) {
            if (other == this)
                continue;
            hs::Rect r = other->m_control->moTrackRect().translated(dx, dy);
            // Set first, because otherwise a small shift would fall under the threshold and the
            // other control would stay at its start. Its own list is not set by the session, so
            // the call does not spread further.
            other->mbMoved = true;
            other->mvAdjustRect(kMiddle, r);
        }
    }
}

// Works on the tracker rectangles of both sides and applies neither grid nor client limits.
void CardCtrlTracker::mvAlign(const CardCtrlTracker &reference, int command)
{
    const hs::Rect r = align(moRect, reference.moRect, command);
    moRect = r;
    m_control->mvTrackMove(r);
}

// Takes a reference on each tracker so that none is deleted during the drag, and saves the start
// rectangles before the first move. The tracker gets a pointer to this session's own list, so the
// session must stay at its address until that pointer is cleared.
TrackSession::TrackSession(CardCtrlTracker *tracker, std::vector<CardCtrlTracker *> others, int handle,
                           const QPoint &at)
    : m_tracker(tracker)
    , m_others(std::move(others))
    , m_handle(handle)
    , m_origin(at)
{
    m_tracker->mvAddRef();
    m_tracker->mbMoved = false;
    m_tracker->mvSaveStart();
    for (CardCtrlTracker *o : m_others) {
        o->mvAddRef();
        o->mbMoved = false;
        o->mvSaveStart();
    }
    m_tracker->mvSetOthers(&m_others);
}

TrackSession::~TrackSession()
{
    // A drag that was never finished is treated like a cancelled one. This has to happen before
    // the references are given back, since restoring still uses the trackers.
    if (!m_finished)
        meFinish(false);
    m_tracker->mvSetOthers(nullptr);
    for (CardCtrlTracker *o : m_others)
        o->mvRelease();
    m_tracker->mvRelease();
}

void TrackSession::mvMove(const QPoint &at)
{
    if (m_finished || m_abandoned)
        return;
    // The offset is always the total from the press point. Start left 30, pressed at x 50 and now
    // at 33 gives 13, which snaps to 12. Adding up small steps from the snapped rectangle would
    // lose each step smaller than the grid.
    hs::Rect r = dragRect(m_tracker->moStart, m_handle, at.x() - m_origin.x(), at.y() - m_origin.y());
    m_tracker->mvAdjustRect(m_handle, r);
    m_tracker->mpoControl()->mvPlayAnimation();
}

// Only the first call has an effect; later ones report Cancelled. An abandoned drag returns before
// a control is touched, so the controls stay where the last move left them.
TrackSession::Outcome TrackSession::meFinish(bool released)
{
    if (m_finished)
        return Outcome::Cancelled;
    m_finished = true;
    m_tracker->mvSetOthers(nullptr);
    if (m_abandoned)
        return Outcome::Cancelled;
    if (released && m_tracker->mbMoved)
        return Outcome::Moved;
    // A release without movement always ends here, because the threshold branch sets moCurrent
    // back to moStart. Restored is therefore reached only when released is false.
    if (m_tracker->moCurrent == m_tracker->moStart)
        return Outcome::Click;
    m_tracker->mvRestoreStart();
    for (CardCtrlTracker *o : m_others)
        o->mvRestoreStart();
    return Outcome::Restored;
}
