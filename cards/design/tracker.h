#pragma once
// The control tracker: the selection frame of a card control and the move
// and resize of the selected controls with the mouse. The geometry is in pure
// functions; CardCtrlTracker applies them to one control and moves the other
// selected controls along; TrackSession is the event-driven drag (press,
// move, release, Escape) that the design view feeds with its mouse and key
// events, so there is no modal tracking loop.
//
// Rectangles are hs::Rect (right and bottom exclusive).

#include "shared/ui/rect.h"

#include <QPoint>

#include <atomic>
#include <functional>
#include <vector>

namespace trackgeom {

// Handle codes: corners, sides, and the middle (move).
enum Handle : int {
    kTopLeft = 0,
    kTopRight = 1,
    kBottomRight = 2,
    kBottomLeft = 3,
    kTop = 4,
    kRight = 5,
    kBottom = 6,
    kLeft = 7,
    kMiddle = 8,
    kNone = -1,
};

// Align and same-size command ids.
enum AlignCommand : int {
    kSameWidth = 32785,
    kSameHeight = 32786,
    kSameSize = 32787,
    kAlignLeft = 32793,
    kAlignRight = 32795,
    kAlignBottom = 32796,
    kAlignTop = 32797,
    kHorizontalCenter = 32798,
    kVerticalCenter = 32799,
};

// How far the mouse may move before a press on a control becomes a drag.
inline constexpr int kDragThreshold = 5;
// The side of a handle square, and the extra area repainted around a move.
inline constexpr int kHandleSize = 7;
inline constexpr int kRepaintMargin = 10;

// The grid; values below 1 count as 1.
int snapSize(int grid);
// g times (v / g), the quotient rounded toward zero.
int snap(int value, int grid);
// Every side of `r` within the threshold of `start`.
bool withinThreshold(const hs::Rect &r, const hs::Rect &start, int threshold = kDragThreshold);
// Snaps the edges the handle moves; a move (handle 8) snaps left and top and
// keeps the size.
hs::Rect snapRect(hs::Rect r, int handle, int grid);
// Keeps a locked width-to-height ratio (0 or below counts as 1) for a resize
// by `handle` inside `client`; a move is returned unchanged.
hs::Rect keepAspectRatio(hs::Rect r, int handle, double ratio, const hs::Rect &client);
// Left/right and top/bottom in order.
hs::Rect normalized(const hs::Rect &r);
// Pushes a rectangle that leaves `client` back inside, keeping the size of
// `before` on the side that left; the result is normalised.
hs::Rect keepInside(const hs::Rect &r, const hs::Rect &before, const hs::Rect &client);
// The rectangle a drag gives: the start rectangle with the edges of the
// handle moved by (dx, dy).
hs::Rect dragRect(const hs::Rect &start, int handle, int dx, int dy);
// The handle under a point of a tracker rectangle (handles sit outside the
// rectangle), kMiddle inside, kNone elsewhere.
int hitHandle(const hs::Rect &r, const QPoint &p);
// The handle squares around a rectangle, by handle code 0..7.
hs::Rect handleRect(const hs::Rect &r, int handle);
// Align or same-size of `own` against `reference`; other ids change nothing.
hs::Rect align(const hs::Rect &own, const hs::Rect &reference, int command);
// The union and containment of the card editor's rectangle class: an empty
// rectangle is not special.
hs::Rect unite(const hs::Rect &a, const hs::Rect &b);
bool contains(const hs::Rect &outer, const hs::Rect &inner);
hs::Rect inflated(const hs::Rect &r, int by);

} // namespace trackgeom

// What the tracker needs of the control it tracks (the design view's control
// window).
class TrackedControl
{
public:
    virtual ~TrackedControl() = default;
    virtual hs::Rect moTrackRect() const = 0;
    virtual void mvTrackMove(const hs::Rect &rect) = 0;
    // Lets the control type correct a new rectangle (a combo box keeps its
    // height).
    virtual void mvTrackAdjust(hs::Rect &) {}
    // The locked width-to-height ratio of an image, 0 when not locked.
    virtual double mdLockedRatio() const { return 0; }
    // Animated images stop while they move and play again after.
    virtual void mvStopAnimation() {}
    virtual void mvPlayAnimation() {}
};

// What the tracker needs of the design view.
class TrackHost
{
public:
    virtual ~TrackHost() = default;
    virtual int miTrackSnap() const = 0;
    virtual hs::Rect moTrackClient() const = 0;
    virtual void mvTrackInvalidate(const hs::Rect &area) = 0;
};

class CardCtrlTracker
{
public:
    CardCtrlTracker(TrackedControl *control, TrackHost *host);
    CardCtrlTracker(const CardCtrlTracker &) = delete;
    CardCtrlTracker &operator=(const CardCtrlTracker &) = delete;

    void mvAddRef() { ++m_refs; }
    // Deletes the tracker when the last reference goes.
    void mvRelease();
    int miRefCount() const { return m_refs; }

    bool mbIsForView(const TrackedControl *control) const { return m_control == control; }
    TrackedControl *mpoControl() const { return m_control; }
    void mvSetOthers(std::vector<CardCtrlTracker *> *others) { m_others = others; }

    void mvSaveStart();
    void mvRestoreStart();
    // One step of a drag: the tracker rectangle proposed for the handle
    // becomes the control's, snapped, ratio-locked and kept inside; the other
    // trackers follow a move.
    void mvAdjustRect(int handle, hs::Rect &rect);
    void mvAlign(const CardCtrlTracker &reference, int command);

    hs::Rect moRect; // the tracker rectangle
    hs::Rect moStart;
    hs::Rect moCurrent;
    bool mbMoved = false;

private:
    ~CardCtrlTracker() = default;

    TrackedControl *m_control; // not owned
    TrackHost *m_host; // not owned
    std::vector<CardCtrlTracker *> *m_others = nullptr; // not owned; set only while dragging
    std::atomic<int> m_refs {1};
};

// One drag of a tracker, driven by events.
class TrackSession
{
public:
    enum class Outcome { Running, Click, Moved, Cancelled, Restored };

    // Starts dragging `tracker` by `handle` from `at`; `others` are the
    // other selected trackers (moved along by a move).
    TrackSession(CardCtrlTracker *tracker, std::vector<CardCtrlTracker *> others, int handle, const QPoint &at);
    ~TrackSession();
    TrackSession(const TrackSession &) = delete;
    TrackSession &operator=(const TrackSession &) = delete;

    void mvMove(const QPoint &at);
    // The mouse was released (true) or the drag cancelled with Escape
    // (false). The answer says what the view must do: Click (nothing moved),
    // Moved (re-file the controls and mark the card modified), Restored
    // (every control back at its start; the card is still marked modified).
    Outcome meFinish(bool released);
    // The selection was rebuilt while dragging: the drag ends with false.
    void mvAbandon() { m_abandoned = true; }

    int miHandle() const { return m_handle; }
    CardCtrlTracker *mpoTracker() const { return m_tracker; }
    const std::vector<CardCtrlTracker *> &moOthers() const { return m_others; }
    bool mbFinished() const { return m_finished; }

private:
    CardCtrlTracker *m_tracker;
    std::vector<CardCtrlTracker *> m_others;
    int m_handle;
    QPoint m_origin;
    bool m_finished = false;
    bool m_abandoned = false;
};
