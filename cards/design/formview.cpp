/*
 * Turns mouse, keyboard and command input into edits of the controls on a card document. A button
 * press starts either a tracking session or a rubber band, moves feed it, and the release ends it
 * in mvEndSession or mvEndBand, which file the controls in the document again. The selection is a
 * list of trackers, each standing on a ViewTrack face held in m_tracked, so trackers have to go
 * before their faces. Editing commands save an undo state before the change and another after it.
 * While controls are being moved, their windows can be replaced by still pictures painted on a
 * cover.
 */
#include "cards/design/formview.h"

#include "cards/design/clipboard.h"
#include "cards/design/ctrllogicdlg.h"
#include "cards/design/ctrlview.h"
#include "cards/model/carddoc.h"
#include "cards/model/clipboarddata.h"
#include "cards/model/varlib.h"

#include "controls/dpihelper.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/keelcraft/keelcraft.h"
#include "outside/wordhall/wordhall.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontDialog>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <functional>
#include <vector>

using namespace trackgeom;

// A control window's picture, drawn in its place while a drag goes on.
struct CFormwrightView::FrozenWindow
{
    // Becomes null when the window is destroyed during a drag; mvPaintCard then skips the picture.
    QPointer<QWidget> window;
    // mvOnMouseMove compares this with the live size and gives up the pictures when they differ.
    QSize size; // the window's size when its picture was taken
    QImage picture;
};

// The tracker's face of a control window.
class CFormwrightView::ViewTrack : public TrackedControl
{
public:
    explicit ViewTrack(CardCtrlView *view) : m_view(view) {}
    hs::Rect moTrackRect() const override { return m_view->moGetRect(); }
    void mvTrackMove(const hs::Rect &rect) override { m_view->mvMove(rect); }
    void mvTrackAdjust(hs::Rect &rect) override { m_view->mvAdjustRect(rect); }
    // 0.0 stands for "no lock" and is the answer for views that are not icons as well as for icons
    // whose aspect is free.
    double mdLockedRatio() const override
    {
        auto *icon = dynamic_cast<CardCtrlViewIcon *>(m_view);
        return icon && icon->mbIsAspectLocked() ? icon->mdAspectRatio() : 0.0;
    }
    // Not owned. Code that walks m_selection casts a tracker's control to ViewTrack to reach this
    // pointer, so trackers put there must be built on a face from mpoTracked.
    CardCtrlView *m_view;
};

namespace {

// The font dialog's side of a control font.
QFont fontOf(const LOGFONTW &lf)
{
    // Starts from the application font, so an empty face, a zero height or a zero weight keeps the
    // application's value for that property.
    QFont font = QApplication::font();
    const QString face = QString::fromUtf16(lf.lfFaceName);
    if (!face.isEmpty())
        font.setFamily(face);
    // A LOGFONT height is negative for character height and positive for cell height; both are
    // taken as a pixel size here, so -16 and 16 each give 16 pixels. The bounds keep the size
    // within 1 to 500.
    if (lf.lfHeight != 0)
        font.setPixelSize(qBound(1, lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight, 500));
    if (lf.lfWeight > 0)
        font.setWeight(QFont::Weight(qBound(1, int(lf.lfWeight), 1000)));
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    return font;
}

LOGFONTW logFontOf(const QFont &font)
{
    LOGFONTW lf;
    // Cut to one unit less than the array holds, which leaves the last element for the terminating
    // zero.
    const QString face = font.family().left(LF_FACESIZE - 1);
    for (qsizetype i = 0; i < face.size(); ++i)
        lf.lfFaceName[i] = face[i].unicode();
    // A font set in points reports a pixel size of -1 and is converted at 96 dots per inch: 12
    // points give 16 pixels, 9 points give 12.
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : qRound(font.pointSizeF() * 96.0 / 72.0);
    // Negative, as character height, which fontOf turns back into the same pixel size. The minimum
    // of 1 keeps 0 out, since a zero height asks for a default size.
    lf.lfHeight = -qMax(1, pixels);
    lf.lfWeight = font.weight();
    lf.lfItalic = font.italic() ? 1 : 0;
    lf.lfUnderline = font.underline() ? 1 : 0;
    lf.lfStrikeOut = font.strikeOut() ? 1 : 0;
    return lf;
}

// Counts from the first call, so only the difference of two readings means anything. The timer is
// monotonic where the system offers it, and a change of the wall clock does not disturb such a
// difference.
qint64 monotonicMs()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}
} // namespace

CFormwrightView::CFormwrightView(CFormwrightDoc *doc, FormwrightUndoStack *undo, QWidget *parent)
    : CardSurface(doc, parent)
    , moClock(monotonicMs)
    , m_undo(undo)
{
    setObjectName(QStringLiteral("FormwrightView"));
    setFocusPolicy(Qt::ClickFocus);
    // Each new view reads the control-logic mark setting again.
    CtrlLogicIndicator::sbLoadSetting(false);
    // Without a stack from the caller the view makes and owns one. From here on m_undo is the
    // pointer to use, whoever owns the stack.
    if (!m_undo) {
        m_ownUndo = std::make_unique<FormwrightUndoStack>();
        m_ownUndo->mvSetDocument(doc);
        m_undo = m_ownUndo.get();
    }
    if (!Clipboard::instance().mbIsRegistered())
        Clipboard::instance().mbRegister(QStringLiteral("QmrFormwright"));
    // A tab that shows another page keeps only itself selected, and in the
    // properties bar.
    deselectAll = [this](CardCtrlView *keep) { return mbDeselectAllBut(keep); };
    // The cursor follows the handles under it.
    setMouseTracking(true);
    // Single-shot and started again by each user resize, so it fires once, kResizeSettleMs after
    // the last one.
    m_resizeEnd = new QTimer(this);
    m_resizeEnd->setSingleShot(true);
    m_resizeEnd->setInterval(kResizeSettleMs);
    connect(m_resizeEnd, &QTimer::timeout, this, &CFormwrightView::mvEndResize);
}

// The order matters. The cover goes first because its callback paints this view, then the session
// because it refers to the trackers. The trackers are released before the faces in m_tracked that
// they stand on. A stack passed in by the caller can outlive the view, so it is told to forget it,
// but only if it has not moved on to another view.
CFormwrightView::~CFormwrightView()
{
    mvThawWindows();
    m_session.reset();
    if (viewRemoved)
        viewRemoved(nullptr);
    if (m_undo && m_undo->mpoView() == this)
        m_undo->mvSetView(nullptr);
    for (CardCtrlTracker *t : m_selection)
        t->mvRelease();
    m_selection.clear();
    mvClearViews();
    m_tracked.clear();
}

void CFormwrightView::mvInitialUpdate()
{
    m_undo->mvSetView(this);
    mvBuild();
    // A card without a stored size takes the size its controls need.
    if (CFormwrightDoc *doc = mpoGetDocument(); doc && (doc->mlWidth <= 0 || doc->mlHeight <= 0)) {
        const QSize hint = sizeHint();
        doc->mlWidth = hint.width();
        doc->mlHeight = hint.height();
    }
    mvUpdateMinimumSize();
}

// The flag is raised from the event loop rather than here, because resize events of the first
// layout can still follow the show event. Until then resizeEvent stores the size without an undo
// state and without marking the document as modified.
void CFormwrightView::showEvent(QShowEvent *event)
{
    CardSurface::showEvent(event);
    // Sizes that the frame's first layout gives are the card's own; only
    // later resizes are the user's.
    if (!m_trackResize)
        QTimer::singleShot(0, this, [this] { m_trackResize = true; });
}

void CFormwrightView::resizeEvent(QResizeEvent *event)
{
    CardSurface::resizeEvent(event);
    if (m_cover)
        m_cover->setGeometry(rect());
    CFormwrightDoc *doc = mpoGetDocument();
    const QSize now = size();
    // While an undo makes the windows again the card has the size it was
    // restored with: the window's sizing then changes nothing in it. Nor
    // does a maximised, minimised or restored frame: that size is the
    // program's, not the user's sizing of the card.
    if (!doc || m_restoring || mbSizedByFrameState() || now == QSize(doc->mlWidth, doc->mlHeight))
        return;
    // Before the first layout has settled the new size is simply taken over as the card's.
    if (!m_trackResize) {
        doc->mlWidth = now.width();
        doc->mlHeight = now.height();
        return;
    }
    // Only the first event of a resize saves a state, and it must do so before mlWidth and
    // mlHeight are written, or that state would already hold the new size. Dragging the frame
    // through twenty sizes thus saves once here and once in mvEndResize.
    if (!m_resizing) {
        // The state before the resize, once per resize.
        m_resizing = true;
        m_undo->mvSaveState();
    }
    doc->mlWidth = now.width();
    doc->mlHeight = now.height();
    doc->SetModifiedFlag(true);
    m_resizeEnd->start();
}

// The counter and the flag cover a change of frame state while it is under way; the parent's
// window state covers the time the frame stays maximised, minimised or full screen. A view without
// a parent depends on the first two alone.
bool CFormwrightView::mbSizedByFrameState() const
{
    if (m_frameStateChanging > 0 || m_frameSizedByState)
        return true;
    const QWidget *frame = parentWidget();
    return frame && (frame->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
}

// Does nothing when no resize is pending, so it can also be called directly to close one early.
// Clearing m_resizing lets the next resize save its own state beforehand.
void CFormwrightView::mvEndResize()
{
    m_resizeEnd->stop();
    if (!m_resizing)
        return;
    m_resizing = false;
    m_undo->mvSaveState();
}

// Controls reaching to 300 on the right and 180 at the bottom give a minimum of 300 by 180; a card
// without controls gets 1 by 1. The view's minimum is set first because the frame's size hint is
// derived from it. Each value is compared before it is set, which avoids a needless new layout.
void CFormwrightView::mvUpdateMinimumSize()
{
    const QSize least = moMinimumCardSize().expandedTo(QSize(1, 1));
    if (minimumSize() != least)
        setMinimumSize(least);
    if (QWidget *frame = parentWidget(); frame && frame->inherits("QMdiSubWindow")) {
        const QSize frameLeast = frame->minimumSizeHint();
        if (frame->minimumSize() != frameLeast)
            frame->setMinimumSize(frameLeast);
    }
}

// Makes the face on first request and hands out the same one afterwards. The map holds it through
// a unique_ptr, so its address stays the same while other entries come and go, and trackers can
// keep a pointer to it.
TrackedControl *CFormwrightView::mpoTracked(CardCtrlView *view)
{
    auto &slot = m_tracked[view];
    if (!slot)
        slot = std::make_unique<ViewTrack>(view);
    return slot.get();
}

CardCtrlTracker *CFormwrightView::mpoFindTracker(const CardCtrlView *view) const
{
    for (CardCtrlTracker *t : m_selection)
        if (static_cast<ViewTrack *>(t->mpoControl())->m_view == view)
            return t;
    return nullptr;
}

// Keeps the order of selection, in which the first control has a special part: mvOnAlign aligns to
// it and mvToggleGlue takes the new state from it.
std::vector<CardCtrlView *> CFormwrightView::moSelectedViews() const
{
    std::vector<CardCtrlView *> views;
    for (CardCtrlTracker *t : m_selection)
        views.push_back(static_cast<ViewTrack *>(t->mpoControl())->m_view);
    return views;
}

// Returns null when the view is null or the open properties page refuses to be committed; callers
// take that as a reason to stop. A view that is already selected gets its existing tracker back,
// so no control appears twice in m_selection.
CardCtrlTracker *CFormwrightView::mpoSelect(CardCtrlView *view)
{
    if (!view || !mbCommitProperties())
        return nullptr;
    if (CardCtrlTracker *existing = mpoFindTracker(view))
        return existing;
    auto *tracker = new CardCtrlTracker(mpoTracked(view), this);
    m_selection.push_back(tracker);
    update(inflated(tracker->moRect, kHandleSize + 4).toQRect());
    // Only the first control of a selection opens its page here; adding further ones leaves the
    // properties bar as it is.
    if (m_selection.size() == 1)
        CardSurface::mbShowControlProperties(view);
    return tracker;
}

bool CFormwrightView::mbDeselectAll(CardCtrlTracker *keep, bool noCommit)
{
    return mbDeselectAllBut(keep ? static_cast<ViewTrack *>(keep->mpoControl())->m_view : nullptr, noCommit);
}

// A null keepView clears the whole selection. The properties bar is asked first, and if its page
// refuses, the method returns false with the selection untouched.
bool CFormwrightView::mbDeselectAllBut(CardCtrlView *keepView, bool noCommit)
{
    // The bar shows the kept control when it is selected, and keeps it when
    // it shows it already: its page is then neither committed nor hidden (a
    // tab control whose names are being typed rebuilds its pages after every
    // key, selected or chosen by a click on its header).
    CardCtrlTracker *keep = keepView ? mpoFindTracker(keepView) : nullptr;
    const bool shown = keepView && mpoPropertiesCtrl() == keepView->mpoGetCtrl();
    if (!CardSurface::mbShowControlProperties(keep || shown ? keepView : nullptr, noCommit))
        return false;
    // Nothing would be released, so a running session is left alone too.
    if (m_selection.empty() || (m_selection.size() == 1 && m_selection.front() == keep))
        return true;
    // The session refers to the trackers released below, so it is abandoned first. The object
    // itself stays in m_session.
    if (m_session) {
        m_session->mvAbandon();
        mvThawWindows();
    }
    bool kept = false;
    for (CardCtrlTracker *t : m_selection) {
        if (t == keep)
            kept = true;
        else
            t->mvRelease();
    }
    m_selection.clear();
    if (kept)
        m_selection.push_back(keep);
    update();
    return true;
}

// Expects a normalized rectangle and takes only controls lying wholly inside it. The candidates
// are gathered completely before the first is selected, because the parent check needs the full
// list. When a selection is refused, the controls selected up to then stay selected and no undo
// state is saved.
bool CFormwrightView::mbSelectInRect(const hs::Rect &r)
{
    std::vector<CardCtrlView *> inside;
    for (CardCtrlView *view : moViews())
        if (view->mbIsVisible() && contains(r, view->moGetRect()))
            inside.push_back(view);
    for (CardCtrlView *view : inside) {
        // A tab control and an edit box on its page may both lie inside. Only the tab is selected,
        // as the edit box belongs to it.
        if (view->mbIsParentIn(inside))
            continue;
        if (!mpoSelect(view))
            return false;
    }
    m_undo->mvSaveState();
    return true;
}

// Once the properties page has agreed, the old selection is gone, even if the control then turns
// out to have no visible view and the result is false.
bool CFormwrightView::mbSelectControl(CardCtrl *ctrl)
{
    if (!ctrl || !mbDeselectAll(nullptr))
        return false;
    CardCtrlView *view = ctrl->mpoGetView(this);
    if (view && view->mbIsVisible()) {
        const bool selected = mpoSelect(view) != nullptr;
        m_undo->mvSaveState();
        return selected;
    }
    m_undo->mvSaveState();
    return false;
}

// A later hit replaces the best one only when it is smaller in both width and height. An 80 by 20
// edit box wins over the 200 by 100 frame around it, but an 80 by 120 control does not, since 120
// is not below 100. In such a case the earlier view in moViews stays.
CardCtrlView *CFormwrightView::mpoHitTestSmallest(const QPoint &point) const
{
    CardCtrlView *best = nullptr;
    for (CardCtrlView *view : moViews()) {
        CardCtrlView *hit = view->mpoHitTest(point);
        if (!hit)
            continue;
        if (!best) {
            best = hit;
            continue;
        }
        const hs::Rect a = hit->moGetRect();
        const hs::Rect b = best->moGetRect();
        if (a.width() < b.width() && a.height() < b.height())
            best = hit;
    }
    return best;
}

// Uses the same size rule as mpoHitTestSmallest. The candidate is skipped so that it cannot be
// chosen as its own container; null means that it belongs on the top level.
CardCtrlView *CFormwrightView::mpoFindSmallestContainer(CardCtrlView *candidate) const
{
    CardCtrlView *best = nullptr;
    for (CardCtrlView *view : moViews()) {
        if (view == candidate)
            continue;
        CardCtrlView *found = view->mpoFindContainer(candidate);
        if (!found)
            continue;
        if (!best) {
            best = found;
            continue;
        }
        const hs::Rect a = found->moGetRect();
        const hs::Rect b = best->moGetRect();
        if (a.width() < b.width() && a.height() < b.height())
            best = found;
    }
    return best;
}

void CFormwrightView::mvReparentCtrl(CardCtrlView *view)
{
    CFormwrightDoc *doc = mpoGetDocument();
    if (!view || !doc)
        return;
    CardCtrl *ctrl = view->mpoGetCtrl();
    // Taken out of where it stands (its tab page or the top level) and filed
    // anew at the end of the list that now holds it, keeping its number: a
    // moved control stands in front of the controls it overlaps.
    if (CardCtrl *parent = ctrl->mpoGetParent()) {
        // With a view of the parent at hand the removal goes through the view; otherwise only the
        // model's child list is changed.
        if (CardCtrlView *parentView = parent->mpoGetView(this))
            parentView->mvRemoveChild(view);
        else
            parent->mbRemoveChild(ctrl);
    } else {
        doc->mvRemoveCtrl(ctrl);
    }
    // The control is unregistered while it belongs to no list and registered again once it is
    // filed. The new container is found purely by position, so the view must already stand at its
    // final place when this method is called.
    doc->mvRegisterCtrl(ctrl, false);
    if (CardCtrlView *container = mpoFindSmallestContainer(view))
        container->mvAddChild(view);
    else
        doc->mpAddCtrl(ctrl);
    doc->mvRegisterCtrl(ctrl, true);
    // Its window stands where the card's new order puts it, as the card
    // saved and opened again shows it.
    mvRestack();
}

// Creates a control of the chosen type at the rectangle, then files it by position like a moved
// one and selects it. Null comes back when there is no document, no insert type or no view.
CardCtrlView *CFormwrightView::mpoInsertCtrl(const hs::Rect &rect)
{
    CFormwrightDoc *doc = mpoGetDocument();
    if (!doc || m_insertType == 0)
        return nullptr;
    VarLibRestrictor restrict;
    CardCtrl *ctrl = doc->mpoCreateCtrl(m_insertType, &rect);
    CardCtrlView *view = ctrl->mpoCreateView(this);
    // The insert tool works once: type and tool are reset before the view is checked, so a failed
    // creation does not leave the tool active.
    m_insertType = 0;
    m_tool = kMoveResizeTool;
    if (!view)
        return nullptr;
    view->mvOnInserted();
    mvReparentCtrl(view);
    doc->SetModifiedFlag(true);
    mpoSelect(view);
    update();
    return view;
}

// Measured from the card's origin to the furthest right and bottom edges of the controls. An empty
// card gives 0 by 0.
QSize CFormwrightView::moMinimumCardSize() const
{
    int right = 0, bottom = 0;
    for (const CardCtrlView *view : moViews()) {
        right = std::max(right, view->moGetRect().right);
        bottom = std::max(bottom, view->moGetRect().bottom);
    }
    return QSize(right, bottom);
}

// Compares edges and not widths, and leaves left and top alone. With controls reaching to 300 and
// 180, a proposal of 200 by 100 at the origin becomes 300 by 180.
QRect CFormwrightView::moConstrainSize(const QRect &proposed) const
{
    const QSize least = moMinimumCardSize();
    hs::Rect r = hs::Rect::fromQRect(proposed);
    r.right = std::max(r.right, least.width());
    r.bottom = std::max(r.bottom, least.height());
    return r.toQRect();
}

void CFormwrightView::mvRemoveCtrlView(CardCtrl &ctrl, CardCtrlView *view)
{
    // The window goes: its tracker leaves the selection first, and so do
    // those of the windows on its pages.
    std::vector<CardCtrl *> family {&ctrl};
    ctrl.mvCollectDescendants(family);
    for (CardCtrl *c : family) {
        // The control's own view comes from the caller, while those of its descendants are looked
        // up.
        CardCtrlView *v = c == &ctrl ? view : c->mpoGetView(this);
        if (CardCtrlTracker *t = v ? mpoFindTracker(v) : nullptr) {
            // A session may refer to the tracker that is about to be released, so it is abandoned
            // before that happens.
            if (m_session) {
                m_session->mvAbandon();
                mvThawWindows();
            }
            m_selection.erase(std::find(m_selection.begin(), m_selection.end(), t));
            t->mvRelease();
        }
    }
    if (viewRemoved)
        viewRemoved(view);
    CardSurface::mvRemoveCtrlView(ctrl, view);
    // While a session object exists the faces are kept, because the session can still refer to
    // them; mvEndSession clears out those whose views are gone. The view pointer serves only as a
    // map key here, after the base class has removed the view.
    if (!m_session)
        m_tracked.erase(view);
}

// Decides in a fixed order what the press means: placing a new control, grabbing a handle of a
// selected control, dragging the control under the pointer, or starting a selection band on empty
// ground. A press during a running session or band is passed to the base class and otherwise
// ignored.
void CFormwrightView::mvOnLButtonDown(Qt::KeyboardModifiers modifiers, const QPoint &at)
{
    CardSurface::mvOnLButtonDown(modifiers, at);
    setFocus(Qt::MouseFocusReason);
    if (mbIsTracking())
        return;
    VarLibRestrictor restrict;
    m_undo->mvSaveState();
    if (m_insertType != 0) {
        m_band = Band::Insert;
        m_bandStart = m_bandEnd = at;
        // mvEndBand uses the time since this press to tell a short click from a deliberately drawn
        // rectangle.
        m_bandTime = moClock();
        return;
    }
    CardCtrlTracker *hitTracker = nullptr;
    int handle = kNone;
    // With overlapping trackers the one selected first wins.
    for (CardCtrlTracker *t : m_selection) {
        const int h = hitHandle(t->moRect, at);
        if (h != kNone) {
            hitTracker = t;
            handle = h;
            break;
        }
    }
    if (hitTracker) {
        CardCtrlView *under = mpoHitTestSmallest(at);
        CardCtrlView *own = static_cast<ViewTrack *>(hitTracker->mpoControl())->m_view;
        // Pressing inside a selected tab control where an edit box lies is meant for the edit box,
        // so that case falls through to the ordinary hit test below. The border handles are taken
        // even when another control lies under them.
        if (!(under && under != own && handle == kMiddle)) {
            if (handle == kMiddle) {
                std::vector<CardCtrlTracker *> others;
                for (CardCtrlTracker *t : m_selection)
                    if (t != hitTracker)
                        others.push_back(t);
                // Grabbed in the middle, the tracker moves together with the rest of the
                // selection.
                m_session = std::make_unique<TrackSession>(hitTracker, others, handle, at);
            } else {
                // Resizing concerns one control, so the others are deselected first. If the
                // properties page refuses, no session starts.
                if (!mbDeselectAll(hitTracker))
                    return;
                m_session = std::make_unique<TrackSession>(hitTracker, std::vector<CardCtrlTracker *> {}, handle, at);
            }
            return;
        }
    }
    CardCtrlView *under = mpoHitTestSmallest(at);
    // With Ctrl held the old selection stays and the control under the pointer is added to it; the
    // following drag then moves them all.
    if (!(modifiers & Qt::ControlModifier) && !mbDeselectAll(nullptr))
        return;
    if (under) {
        CardCtrlTracker *t = mpoSelect(under);
        if (!t)
            return;
        std::vector<CardCtrlTracker *> others;
        for (CardCtrlTracker *o : m_selection)
            if (o != t)
                others.push_back(o);
        m_session = std::make_unique<TrackSession>(t, others, kMiddle, at);
        return;
    }
    m_band = Band::Select;
    m_bandStart = m_bandEnd = at;
}

void CFormwrightView::mvOnMouseMove(Qt::MouseButtons, const QPoint &at)
{
    if (!m_session && m_band == Band::None) {
        // Resize arrows over a selected control's handles, the move cursor
        // inside it.
        Qt::CursorShape shape = Qt::ArrowCursor;
        for (const CardCtrlTracker *t : m_selection) {
            const int handle = hitHandle(normalized(t->moRect), at);
            if (handle == kNone)
                continue;
            // Indexed by handle number, so the order must follow the handle constants: corners at
            // 0 to 3, sides at 4 to 7 and the middle at 8.
            static const Qt::CursorShape shapes[] = {Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeFDiagCursor,
                                                     Qt::SizeBDiagCursor, Qt::SizeVerCursor,   Qt::SizeHorCursor,
                                                     Qt::SizeVerCursor,   Qt::SizeHorCursor,   Qt::SizeAllCursor};
            shape = handle >= 0 && handle <= 8 ? shapes[handle] : Qt::ArrowCursor;
            break;
        }
        if (cursor().shape() != shape)
            setCursor(shape);
    }
    if (m_session) {
        m_session->mvMove(at);
        // Waits until the tracker has really moved, so a plain click does not pay for the
        // pictures. m_freezeTried limits this to one attempt per drag, whether or not it
        // succeeded.
        if (!m_freezeTried && m_session->miHandle() == kMiddle && m_session->mpoTracker()->mbMoved)
            mvFreezeWindows();
        // A window whose size changed (an edit box that fits its height)
        // looks different now: every window paints itself again.
        for (const FrozenWindow &f : m_frozen) {
            if (f.window && f.window->size() != f.size) {
                // Clears m_frozen, the list this loop runs over, so the loop must be left at once.
                mvThawWindows();
                break;
            }
        }
        return;
    }
    if (m_band != Band::None) {
        const hs::Rect old = normalized(hs::Rect(m_bandStart.x(), m_bandStart.y(), m_bandEnd.x(), m_bandEnd.y()));
        m_bandEnd = at;
        const hs::Rect now = normalized(hs::Rect(m_bandStart.x(), m_bandStart.y(), m_bandEnd.x(), m_bandEnd.y()));
        // Repaints the old and the new outline together; the margin of 2 covers the pen.
        update(inflated(unite(old, now), 2).toQRect());
    }
}

void CFormwrightView::mvOnLButtonUp(Qt::KeyboardModifiers modifiers, const QPoint &at)
{
    CardSurface::mvOnLButtonUp(modifiers, at);
    if (m_session)
        mvEndSession(true);
    else if (m_band != Band::None)
        mvEndBand(at);
}

// A session goes through mvEndSession with released set to false. A band is merely dropped, and a
// chosen insert tool stays active for the next press.
void CFormwrightView::mvCancelTracking()
{
    if (m_session) {
        mvEndSession(false);
    } else if (m_band != Band::None) {
        m_band = Band::None;
        update();
    }
}

void CFormwrightView::mvEndSession(bool released)
{
    VarLibRestrictor restrict;
    mvThawWindows();
    m_freezeTried = false;
    // Moved into a local, so that m_session is already empty while controls are filed again and
    // deselected below; the methods called there then find no session to abandon.
    std::unique_ptr<TrackSession> session = std::move(m_session);
    const TrackSession::Outcome outcome = session->meFinish(released);
    CFormwrightDoc *doc = mpoGetDocument();
    if (outcome == TrackSession::Outcome::Moved) {
        // The grabbed control is filed first and the others after it. Filing appends to a list, so
        // this order decides how they stack; mvFreezeWindows arranges its pictures in the same
        // order.
        std::vector<CardCtrlTracker *> moved {session->mpoTracker()};
        moved.insert(moved.end(), session->moOthers().begin(), session->moOthers().end());
        for (CardCtrlTracker *t : moved)
            mvReparentCtrl(static_cast<ViewTrack *>(t->mpoControl())->m_view);
        if (doc)
            doc->SetModifiedFlag(true);
    } else if (outcome == TrackSession::Outcome::Restored) {
        if (doc)
            doc->SetModifiedFlag(true);
    } else if (outcome == TrackSession::Outcome::Cancelled) {
        mbDeselectAll(nullptr);
    }
    // Destroyed before the sweep below, since it refers to faces in m_tracked that the sweep may
    // delete.
    session.reset();
    // Windows removed while dragging leave their tracking faces now.
    for (auto it = m_tracked.begin(); it != m_tracked.end();) {
        const auto &views = moViews();
        if (std::find(views.begin(), views.end(), it->first) == views.end())
            it = m_tracked.erase(it);
        else
            ++it;
    }
    update();
    m_undo->mvSaveState();
}

// Finishes either kind of band. The kind is copied and m_band reset first, so that painting and
// the calls below no longer see a band.
void CFormwrightView::mvEndBand(const QPoint &at)
{
    VarLibRestrictor restrict;
    m_bandEnd = at;
    const Band band = m_band;
    m_band = Band::None;
    const hs::Rect r = normalized(hs::Rect(m_bandStart.x(), m_bandStart.y(), m_bandEnd.x(), m_bandEnd.y()));
    // One dimension is enough: a purely horizontal or vertical stroke counts as drawn.
    const bool drawn = r.width() > 0 || r.height() > 0;
    update();
    if (band == Band::Insert) {
        // An empty rectangle at the top left corner stands for a click without a size of its own.
        // With a press at 40,30 and a release at 140,80, the control gets that 100 by 50 area once
        // kInsertClickMs have passed; a quicker release gives just the point 40,30.
        hs::Rect place(r.left, r.top, r.left, r.top);
        if (drawn && moClock() - m_bandTime >= kInsertClickMs)
            place = r;
        if (!drawn)
            place = hs::Rect(m_bandStart.x(), m_bandStart.y(), m_bandStart.x(), m_bandStart.y());
        mpoInsertCtrl(place);
        m_undo->mvMarkModified();
        m_undo->mvSaveState();
        return;
    }
    if (drawn && !mbSelectInRect(r))
        return;
    m_undo->mvSaveState();
}

hs::Rect CFormwrightView::moTrackClient() const { return hs::Rect(0, 0, width(), height()); }

void CFormwrightView::mvTrackInvalidate(const hs::Rect &area) { update(area.toQRect()); }

// The card's own window (in the editor a child frame of the main window),
// not the main window around it.
QString CFormwrightView::moGetFrameTitle() const
{
    return parentWidget() ? parentWidget()->windowTitle() : windowTitle();
}

QSize CFormwrightView::moGetFrameSize() const { return parentWidget() ? parentWidget()->size() : size(); }

// When the currentProperties hook is set its answer counts, even if it is null. Without it the
// control is known only while exactly one is selected.
CardCtrl *CFormwrightView::mpoPropertiesCtrl() const
{
    if (currentProperties)
        return currentProperties();
    return m_selection.size() == 1 ? static_cast<ViewTrack *>(m_selection.front()->mpoControl())->m_view->mpoGetCtrl()
                                   : nullptr;
}

std::vector<CardCtrl *> CFormwrightView::moSelectedCtrls() const
{
    std::vector<CardCtrl *> out;
    for (CardCtrlView *view : moSelectedViews())
        out.push_back(view->mpoGetCtrl());
    return out;
}

// Keyed by control and not by view, because mvRebuild makes the views anew and looks them up from
// the controls. It takes a map of this form.
std::map<CardCtrl *, int> CFormwrightView::moShownPages() const
{
    std::map<CardCtrl *, int> pages;
    for (CardCtrlView *view : moViews())
        if (auto *tab = dynamic_cast<CardCtrlViewTab *>(view))
            pages[view->mpoGetCtrl()] = tab->miGetCurPage();
    return pages;
}

// Without a hook there is no page that could object, so the commit counts as done.
bool CFormwrightView::mbCommitProperties() { return commitProperties ? commitProperties(false) : true; }

bool CFormwrightView::mbCommitPropertiesQuietly() { return commitProperties ? commitProperties(true) : true; }

// Drops the session, trackers, views and faces in the same order as the destructor, but the view
// lives on. The flags of a drag are reset too, so that mvRebuild starts with no session, band or
// selection.
void CFormwrightView::mvReleaseControls()
{
    if (m_session) {
        m_session->mvAbandon();
        m_session.reset();
    }
    mvThawWindows();
    m_freezeTried = false;
    m_band = Band::None;
    for (CardCtrlTracker *t : m_selection)
        t->mvRelease();
    m_selection.clear();
    if (viewRemoved)
        viewRemoved(nullptr);
    mvClearViews();
    m_tracked.clear();
}

void CFormwrightView::mvRebuild(const std::map<CardCtrl *, int> &pages, const std::vector<CardCtrl *> &selected,
                                CardCtrl *current)
{
    // The card's size comes back with it, and the window follows it. Making
    // the windows sizes the view to cover them (with a margin), which is no
    // change of the card: the restored size holds.
    CFormwrightDoc *doc = mpoGetDocument();
    const QSize wanted = doc ? QSize(doc->mlWidth, doc->mlHeight) : QSize();
    // The window's size before the rebuild, which sizes the view itself.
    const QSize before = size();
    // Makes resizeEvent ignore the sizes set below; otherwise the rebuild would overwrite the
    // card's size and save an undo state. It is cleared only after the last resize.
    m_restoring = true;
    mvBuild();
    // Pages are turned before controls are selected, because a control on a hidden page is not
    // visible and the next loop would pass over it.
    for (const auto &[ctrl, page] : pages) {
        if (auto *tab = dynamic_cast<CardCtrlViewTab *>(ctrl->mpoGetView(this)))
            tab->mvSelectPage(page);
    }
    for (CardCtrl *ctrl : selected) {
        CardCtrlView *view = ctrl->mpoGetView(this);
        if (view && view->mbIsVisible())
            mpoSelect(view);
    }
    CardCtrlView *currentView = current ? current->mpoGetView(this) : nullptr;
    CardSurface::mbShowControlProperties(currentView && currentView->mbIsVisible() ? currentView : nullptr);
    mvUpdateMinimumSize();
    if (wanted.width() > 0 && wanted.height() > 0) {
        // A resize that was still settling is dropped without saving its closing state, since the
        // restored size replaces it.
        m_resizeEnd->stop();
        m_resizing = false;
        // The frame grows by the difference between the wanted size and the view's size before the
        // rebuild, which keeps room for its border. For a view of 400 by 300 in a frame of 416 by
        // 338, a wanted 500 by 300 gives a frame of 516 by 338. If the view still differs
        // afterwards, it is resized directly.
        if (QWidget *frame = parentWidget(); frame && frame->inherits("QMdiSubWindow"))
            frame->resize(frame->size() + (wanted - before));
        if (size() != wanted)
            resize(wanted);
    }
    m_restoring = false;
    update();
}

// Cached drawing of all the trackers. Positions are kept relative to the first rectangle, so
// moving every control by the same distance leaves the shape equal and the image usable:
// rectangles at 10,10 and 60,40 are stored as 0,0 and 50,30, before and after a shift by 5,5.
struct CFormwrightView::TrackerImage
{
    std::vector<QRect> shape; // the trackers' rectangles, relative to the first
    QPoint offset; // the image's top left, relative to the first rectangle
    qreal ratio = 0;
    QImage image;
};

namespace {

// A hatched border outside every rectangle, and its eight handles. The
// rectangles of all trackers are filled in two calls.
void drawTrackerShapes(QPainter &g, const std::vector<QRect> &rects)
{
    std::vector<QRect> hatched;
    std::vector<QRect> handles;
    hatched.reserve(rects.size() * 4);
    handles.reserve(rects.size() * 8);
    const int b = 4;
    for (const QRect &q : rects) {
        const hs::Rect r = hs::Rect::fromQRect(q);
        // The top and bottom strips include the corners, while the side strips span only the
        // rectangle's height, so the strips do not overlap. A 100 by 50 rectangle at 10,10 gets a
        // top strip of 108 by 4 at 6,6.
        hatched.emplace_back(r.left - b, r.top - b, r.width() + 2 * b, b);
        hatched.emplace_back(r.left - b, r.bottom, r.width() + 2 * b, b);
        hatched.emplace_back(r.left - b, r.top, b, r.height());
        hatched.emplace_back(r.right, r.top, b, r.height());
        for (int h = kTopLeft; h <= kLeft; ++h)
            handles.push_back(handleRect(r, h).toQRect());
    }
    // Without this the painter's current pen would outline each strip and handle.
    g.setPen(Qt::NoPen);
    g.setBrush(QBrush(Qt::black, Qt::BDiagPattern));
    g.drawRects(hatched.data(), int(hatched.size()));
    g.setBrush(Qt::black);
    g.drawRects(handles.data(), int(handles.size()));
}

} // namespace

// Reuses the cached image while shape and pixel ratio match; otherwise it draws directly or builds
// a new image. An empty selection frees the image.
void CFormwrightView::mvDrawTrackers(QPainter &g) const
{
    if (m_selection.empty()) {
        m_trackerImage.reset();
        return;
    }
    std::vector<QRect> rects;
    rects.reserve(m_selection.size());
    for (const CardCtrlTracker *t : m_selection)
        rects.push_back(normalized(t->moRect).toQRect());
    const QPoint first = rects.front().topLeft();
    for (QRect &r : rects)
        r.translate(-first);
    const qreal ratio = g.device() ? g.device()->devicePixelRatio() : 1.0;
    // A single tracker, or one whose shape changed (a resize), costs little
    // to draw directly; an image pays off from the second step of a drag
    // of several controls.
    if (!m_trackerImage || m_trackerImage->shape != rects || m_trackerImage->ratio != ratio) {
        QRect bounds;
        for (const QRect &r : rects)
            bounds |= r;
        // Border (4) and handles reach beyond the rectangles.
        const int reach = std::max(kHandleSize, 4) + 1;
        bounds.adjust(-reach, -reach, reach, reach);
        // An image is made only for several trackers whose common bounds hold at most 4096 times
        // 4096 units. The product is taken in 64 bits, so very large bounds cannot overflow it.
        const bool worthIt = rects.size() > 1 && qint64(bounds.width()) * bounds.height() <= 4096LL * 4096;
        if (!worthIt) {
            m_trackerImage.reset();
            // The rectangles were made relative to the first one for the comparison and are put
            // back in place before the direct drawing.
            for (QRect &r : rects)
                r.translate(first);
            g.save();
            drawTrackerShapes(g, rects);
            g.restore();
            return;
        }
        auto cache = std::make_unique<TrackerImage>();
        cache->shape = rects;
        cache->offset = bounds.topLeft();
        cache->ratio = ratio;
        // Allocated in device pixels: bounds of 300 by 200 at a ratio of 1.5 need 450 by 300.
        // Setting the ratio on the image lets the drawing below go on in the view's units.
        cache->image = QImage((QSizeF(bounds.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        cache->image.setDevicePixelRatio(ratio);
        cache->image.fill(Qt::transparent);
        QPainter p(&cache->image);
        // The hatching keeps the phase it has on the card where the image
        // is made.
        p.translate(-bounds.topLeft());
        p.setBrushOrigin(-first);
        drawTrackerShapes(p, rects);
        p.end();
        m_trackerImage = std::move(cache);
    }
    // The offset is negative, as the border and handles reach out to the left of and above the
    // first rectangle.
    g.drawImage(first + m_trackerImage->offset, m_trackerImage->image);
}

void CFormwrightView::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    mvPaintCard(g);
}

// Serves both the view's own paint event and the drag cover. The cover has the view's full
// geometry, so the same coordinates hold in both.
void CFormwrightView::mvPaintCard(QPainter &g) const
{
    mvPaintSurface(g);
    mvDrawTrackers(g);
    if (m_band != Band::None) {
        g.setPen(QPen(Qt::black, 1, Qt::DotLine));
        g.setBrush(Qt::NoBrush);
        const hs::Rect r = normalized(hs::Rect(m_bandStart.x(), m_bandStart.y(), m_bandEnd.x(), m_bandEnd.y()));
        // A one pixel pen draws at the right and bottom edges in addition to the given size, so
        // the rectangle is made smaller by one.
        g.drawRect(r.toQRect().adjusted(0, 0, -1, -1));
    }
    if (m_frozen.empty())
        return;
    // Child windows show over everything the view draws; so do their
    // pictures.
    const QRect clip = g.hasClipping() ? g.clipBoundingRect().toAlignedRect() : rect();
    for (const FrozenWindow &f : m_frozen) {
        // Skips windows that were destroyed, hidden or moved to another parent since their picture
        // was taken.
        if (!f.window || f.window->isHidden() || f.window->parentWidget() != this)
            continue;
        // The position is read from the live window, so the picture follows the control while it
        // is dragged.
        const QRect at = f.window->geometry();
        if (clip.intersects(at))
            g.drawImage(at.topLeft(), f.picture);
    }
}

namespace {

// The cover of a drag: opaque and on top, so Qt paints neither the view
// nor the control windows below it; it lets the mouse through.
class DragCover : public QWidget
{
public:
    // The callback refers to the view that creates the cover, so the cover must not outlive that
    // view; the view's destructor removes it first through mvThawWindows.
    DragCover(QWidget *parent, std::function<void(QPainter &)> paint) : QWidget(parent), m_paint(std::move(paint))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Promises Qt that the callback fills every pixel, so nothing is erased beforehand.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter g(this);
        m_paint(g);
    }

private:
    std::function<void(QPainter &)> m_paint;
};

} // namespace

// Takes a picture of each visible child window and lays a cover over the view that paints them.
// One unsuitable window is enough to leave the whole card live, in which case neither pictures nor
// cover are made.
void CFormwrightView::mvFreezeWindows()
{
    m_freezeTried = true;
    std::vector<QWidget *> windows;
    // Qt keeps child widgets in stacking order from bottom to top, and the pictures are later
    // painted in this same order.
    for (QObject *child : children()) {
        auto *w = qobject_cast<QWidget *>(child);
        // Hidden windows and those whose updates are off are not drawn.
        if (!w || w->isWindow() || w->isHidden() || !w->updatesEnabled())
            continue;
        // An animation changes while the drag goes on; a mask or an effect
        // changes how Qt composes the window: such a card stays live.
        if (dynamic_cast<CardAnimCtrl *>(w) || !w->mask().isEmpty() || w->graphicsEffect())
            return;
        windows.push_back(w);
    }
    // Dropped, the moved controls go to the end of the list that holds them
    // (the top level, or their tab page under the tab's header), in the
    // order they are filed: their pictures stand there from the start.
    if (m_session) {
        std::vector<CardCtrlTracker *> moved {m_session->mpoTracker()};
        moved.insert(moved.end(), m_session->moOthers().begin(), m_session->moOthers().end());
        for (CardCtrlTracker *t : moved) {
            CardCtrlView *view = static_cast<ViewTrack *>(t->mpoControl())->m_view;
            QWidget *w = view->mpoGetWnd();
            const auto at = std::find(windows.begin(), windows.end(), w);
            if (!w || at == windows.end())
                continue;
            // Taken out before the header is looked up, because erasing invalidates iterators into
            // the vector. Without a header the window goes to the end and is painted on top.
            windows.erase(at);
            CardCtrl *parent = view->mpoGetCtrl()->mpoGetParent();
            CardCtrlView *parentView = parent ? parent->mpoGetView(this) : nullptr;
            QWidget *header = parentView ? parentView->mpoGetWnd() : nullptr;
            const auto before = header ? std::find(windows.begin(), windows.end(), header) : windows.end();
            windows.insert(before, w);
        }
    }
    const qreal ratio = devicePixelRatioF();
    m_frozen.reserve(windows.size());
    for (QWidget *w : windows) {
        // Only what the window paints itself: its background only when it
        // fills it, as on the screen, where the view shows through the rest.
        QImage picture((QSizeF(w->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        // DrawChildren alone leaves out the flag for the window background, so unpainted parts
        // stay transparent.
        w->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        m_frozen.push_back({w, w->size(), std::move(picture)});
    }
    // Created after the pictures are taken, so it is not among the children collected above. The
    // unique_ptr owns it although it also has the view as its parent; resetting the pointer
    // removes it from the view's children.
    m_cover = std::make_unique<DragCover>(this, [this](QPainter &g) { mvPaintCard(g); });
    m_cover->setGeometry(rect());
    m_cover->raise();
    m_cover->show();
}

// Can be called at any time and returns at once when nothing is frozen. m_freezeTried is left as
// it is, so windows thawed in the middle of a drag stay live until that drag ends.
void CFormwrightView::mvThawWindows()
{
    if (!m_cover && m_frozen.empty())
        return;
    m_cover.reset();
    m_frozen.clear();
    update();
}

// During a session or a band only Escape acts here; other keys go on to the base class, so a cut
// or an undo cannot change the controls under a running drag.
void CFormwrightView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && mbIsTracking()) {
        mvCancelTracking();
        return;
    }
    if (!mbIsTracking()) {
        const int key = event->key();
        // Reduced to the three modifiers that matter, so that the flag Qt sets for keys on the
        // numeric pad does not spoil the comparisons.
        const Qt::KeyboardModifiers mods =
            event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
        if (mods == Qt::ControlModifier && (key == Qt::Key_C || key == Qt::Key_Insert)) {
            mbCopySelection();
            return;
        }
        if ((mods == Qt::ControlModifier && key == Qt::Key_X) || (mods == Qt::ShiftModifier && key == Qt::Key_Delete)) {
            mbOnEditCut();
            return;
        }
        if ((mods == Qt::ControlModifier && key == Qt::Key_V) || (mods == Qt::ShiftModifier && key == Qt::Key_Insert)) {
            mbOnEditPaste();
            return;
        }
        if ((mods == Qt::ControlModifier && key == Qt::Key_Z)
            || (mods == Qt::AltModifier && key == Qt::Key_Backspace)) {
            mbOnEditUndo();
            return;
        }
        if (mods == Qt::NoModifier && key == Qt::Key_Delete) {
            mvOnEditDelete();
            return;
        }
        if (mods == Qt::ControlModifier && key == Qt::Key_A) {
            mvOnEditSelectAll();
            return;
        }
    }
    CardSurface::keyPressEvent(event);
}

// A result of 0 means that the tool inserts nothing; mbOnInsertMode then only makes it the current
// tool.
std::int32_t CFormwrightView::slToolType(int toolId)
{
    switch (toolId) {
    case 32777:
        return kCtrlImage;
    case 32781:
        return kCtrlText;
    case 32774:
        return kCtrlFrame;
    case 32778:
        return kCtrlEdit;
    case 32772:
        return kCtrlButton;
    case 32779:
        return kCtrlRadio;
    case 32783:
        return kCtrlComboSimple;
    case 32775:
        return kCtrlComboDropDown;
    case 32784:
        return kCtrlComboDropList;
    case 32776:
        return kCtrlListBox;
    case 32780:
        return kCtrlTab;
    case 32773:
        return kCtrlCheckBox;
    case 32808:
        return kCtrlDate;
    case 161:
        return kCtrlPropSearch;
    case 32817:
        return kCtrlVarTree;
    default:
        return 0;
    }
}

// The new tool is stored last, so a refusal by the card type or by the properties page leaves the
// previous tool in force.
bool CFormwrightView::mbOnInsertMode(int toolId)
{
    const std::int32_t type = slToolType(toolId);
    if (type == 0) {
        m_tool = toolId;
        m_insertType = 0;
        return true;
    }
    // The search controls exist only on search forms.
    CFormwrightDoc *doc = mpoGetDocument();
    if ((type == kCtrlPropSearch || type == kCtrlVarTree) && (!doc || doc->moCard().meGetType() != CardType_Search))
        return false;
    m_undo->mvSaveState();
    if (!mbDeselectAll(nullptr))
        return false;
    m_tool = toolId;
    m_insertType = type;
    return true;
}

// Returns true for an empty selection as well, with the clipboard left alone. False means that the
// properties page refused or the clipboard failed, and it stops mbOnEditCut before it deletes
// anything.
bool CFormwrightView::mbCopySelection()
{
    CFormwrightDoc *doc = mpoGetDocument();
    // Read before the deselection, which empties the selection. The copying itself comes
    // afterwards, so it includes what committing the page has changed.
    std::vector<CardCtrl *> controls = moSelectedCtrls();
    if (!controls.empty() && doc) {
        // A new copy starts the paste offset afresh, so its first paste lands one step away from
        // the original.
        doc->miPasteOffsetX = 0;
        doc->miPasteOffsetY = 0;
    }
    if (!mbDeselectAll(nullptr))
        return false;
    if (controls.empty())
        return true;
    FormwrightClipboardData payload(controls, doc, VarLib::instance());
    if (!Clipboard::instance().mbSetData(payload)) {
        giMsg(TSS_internal(79, QStringLiteral("TS"), QString(), QStringLiteral("Error copying data to the clipboard!")),
              MB_OK | MB_ICONERROR);
        // Nothing reached the clipboard: a cut must not remove the controls.
        return false;
    }
    return true;
}

// Detaches the control from its tab page or the top level, unregisters it with all its descendants
// and destroys it. The pointer is invalid on return.
void CFormwrightView::mvDeleteCtrl(CardCtrl *ctrl)
{
    CFormwrightDoc *doc = mpoGetDocument();
    if (!ctrl || !doc)
        return;
    if (CardCtrl *parent = ctrl->mpoGetParent()) {
        CardCtrlView *parentView = parent->mpoGetView(this);
        CardCtrlView *own = ctrl->mpoGetView(this);
        if (parentView && own)
            parentView->mvRemoveChild(own);
        else
            parent->mbRemoveChild(ctrl);
    } else {
        doc->mvRemoveCtrl(ctrl);
    }
    // Collected and unregistered while they still exist, since the deletion comes last.
    std::vector<CardCtrl *> family {ctrl};
    ctrl->mvCollectDescendants(family);
    for (CardCtrl *c : family)
        doc->mvRegisterCtrl(c, false);
    // Deleting the control removes its windows (and their trackers) from
    // every view.
    delete ctrl;
}

bool CFormwrightView::mbOnEditCut()
{
    VarLibRestrictor restrict;
    // Kept here because mbCopySelection clears the selection.
    const std::vector<CardCtrl *> controls = moSelectedCtrls();
    if (!mbCopySelection())
        return false;
    m_undo->mvSaveState();
    m_undo->mvMarkModified();
    for (CardCtrl *c : controls)
        mvDeleteCtrl(c);
    if (CFormwrightDoc *doc = mpoGetDocument())
        doc->SetModifiedFlag(true);
    m_undo->mvSaveState();
    update();
    return true;
}

void CFormwrightView::mvOnEditDelete()
{
    CFormwrightDoc *doc = mpoGetDocument();
    if (!doc)
        return;
    VarLibRestrictor restrict;
    m_undo->mvSaveState();
    m_undo->mvMarkModified();
    std::vector<CardCtrl *> pending = moSelectedCtrls();
    // The second argument suppresses the commit: values still being typed into the page of a
    // control that is about to go are not stored.
    mbDeselectAll(nullptr, true);
    // A working copy, written back to the document after the last control has been deleted.
    std::map<std::int32_t, WebCardCtrlInfoStruct> web = doc->moWebCardInfo();
    while (!pending.empty()) {
        CardCtrl *p = pending.front();
        pending.erase(pending.begin());
        const std::int32_t n = p->mlGetNumber();
        if (web.count(n) || p->mlType == kCtrlFrame) {
            if (p->mlType == kCtrlFrame) {
                // Records that refer to the deleted frame by its number lose the link and get -1;
                // the records themselves stay.
                for (auto &[number, record] : web)
                    if (record.mlFrameID == n)
                        record.mlFrameID = -1;
            } else {
                web.erase(n);
            }
        }
        // Descendants die with their parent, so they leave the pending list first. With a tab and
        // an edit box on its page both selected, deleting the tab drops the edit box from the
        // list; a second deletion would work on a dead pointer.
        std::vector<CardCtrl *> family;
        p->mvCollectDescendants(family);
        for (CardCtrl *c : family)
            pending.erase(std::remove(pending.begin(), pending.end(), c), pending.end());
        mvDeleteCtrl(p);
    }
    doc->moWebCardInfo() = web;
    doc->SetModifiedFlag(true);
    m_undo->mvSaveState();
    update();
}

bool CFormwrightView::mbCanPaste() const { return Clipboard::instance().mbIsAvailable(); }

// Reads the controls from the clipboard, shifts and files each one, and selects it. False means
// that there was no document, the properties page refused, or nothing could be read.
bool CFormwrightView::mbOnEditPaste()
{
    CFormwrightDoc *doc = mpoGetDocument();
    if (!doc)
        return false;
    VarLibRestrictor restrict;
    m_undo->mvSaveState();
    if (!mbDeselectAll(nullptr))
        return false;
    m_undo->mvMarkModified();
    std::vector<CardCtrl *> pasted;
    FormwrightClipboardData payload(pasted, doc, VarLib::instance());
    const bool read = Clipboard::instance().mbGetData(payload);
    if (!read || pasted.empty()) {
        // Controls read before a failure belong to no document yet, so they are freed here.
        for (CardCtrl *c : pasted)
            delete c;
        return false;
    }
    // The offset adds up over repeated pastes: with an unscaled step of 10 the first paste lands
    // at 10,10 and the second at 20,20, until the next copy sets it back to 0.
    const int step = gAppState().guiMode ? CDPIHelper::get()->scaleX(10) : 10;
    doc->miPasteOffsetX += step;
    doc->miPasteOffsetY += step;
    const int dx = doc->miPasteOffsetX;
    const int dy = doc->miPasteOffsetY;
    for (CardCtrl *p : pasted) {
        std::vector<CardCtrl *> family {p};
        p->mvCollectDescendants(family);
        // Descendants hold rectangles of their own and are shifted by the same distance, so they
        // keep their place on the pasted tab.
        for (CardCtrl *c : family)
            c->mvSetRect(c->moRect.translated(dx, dy));
        // Numbers are given anew by the card. The clipboard carries each
        // control's variable by name: every pasted control stores its
        // variable's type now (a top-level control's page stores it again
        // when it shows; the controls on a pasted tab control's pages get
        // no page).
        for (CardCtrl *c : family) {
            c->mvSetNumber(0);
            // A type that is already known is kept. A variable beginning with "@(" gets type 1;
            // for other names the control is asked.
            if (c->mlVariableType == 0 && !c->moVariable.isEmpty())
                c->mlVariableType = c->moVariable.startsWith(QLatin1String("@(")) ? 1 : c->mlGetVariableType();
        }
        doc->mpAddCtrl(p);
        CardCtrlView *view = p->mpoCreateView(this);
        if (!view) {
            doc->mvRegisterCtrl(p, true);
            continue;
        }
        if (CardCtrlView *container = mpoFindSmallestContainer(view)) {
            // The control was filed on the top level so that its view could be made. If it landed
            // on a container, it leaves that list before the container takes it, so it does not
            // stand in both.
            doc->mvRemoveCtrl(p);
            container->mvAddChild(view);
        }
        for (CardCtrl *c : family)
            doc->mvRegisterCtrl(c, true);
        if (p->mlType == kCtrlTab)
            view->mvMove(p->moRect);
        // Every pasted control takes its properties page's store step, the
        // controls on a pasted tab control's pages too (each page is stored
        // when the next one shows): what the card then holds is what a
        // click on the control shows, and a click alone changes nothing.
        for (CardCtrl *c : family)
            if (CardCtrlView *shown = c == p ? nullptr : c->mpoGetView(this))
                CardSurface::mbShowControlProperties(shown);
        CardSurface::mbShowControlProperties(view);
        mpoSelect(view);
    }
    // A control pasted onto a tab page stands under the tab's header, as
    // the card's order has it.
    mvRestack();
    doc->SetModifiedFlag(true);
    update();
    m_undo->mvSaveState();
    return true;
}

void CFormwrightView::mvOnEditSelectAll()
{
    CFormwrightDoc *doc = mpoGetDocument();
    if (!doc || !mbDeselectAll(nullptr))
        return;
    // The controls of the shown pages: those on a tab's hidden pages stay
    // unselected, as the designer cannot see them.
    for (CardCtrl *c : doc->moGetControls())
        if (CardCtrlView *view = c->mpoGetView(this); view && view->mbIsShown())
            mpoSelect(view);
}

bool CFormwrightView::mbOnEditUndo() { return m_undo->mbUndo(); }

// The first selected control is the reference and keeps its place; the others are aligned to it.
// With a single control nothing changes and the document is not marked as modified.
void CFormwrightView::mvOnAlign(int command)
{
    VarLibRestrictor restrict;
    m_undo->mvSaveState();
    if (m_selection.empty())
        return;
    CardCtrlTracker *reference = m_selection.front();
    reference->moRect = normalized(reference->moRect);
    bool aligned = false;
    for (std::size_t i = 1; i < m_selection.size(); ++i) {
        CardCtrlTracker *t = m_selection[i];
        t->moRect = normalized(t->moRect);
        t->mvAlign(*reference, command);
        aligned = true;
    }
    if (!aligned)
        return;
    m_trackerImage.reset();
    update();
    if (CFormwrightDoc *doc = mpoGetDocument())
        doc->SetModifiedFlag(true);
    m_undo->mvSaveState();
}

// Each command has a bit of its own in mlOptionBits, so the four can be combined. The 0 for other
// commands makes mvToggleGlue do nothing.
int CFormwrightView::slGlueBit(int command)
{
    switch (command) {
    case 32812:
        return 1;
    case 32813:
        return 2;
    case 32814:
        return 4;
    case 32815:
        return 8;
    default:
        return 0;
    }
}

bool CFormwrightView::mbAnyGlued(int bit) const
{
    const std::vector<CardCtrl *> selected = moSelectedCtrls();
    return std::any_of(selected.begin(), selected.end(),
                       [bit](const CardCtrl *c) { return (c->mlOptionBits & bit) != 0; });
}

void CFormwrightView::mvToggleGlue(int bit)
{
    const std::vector<CardCtrl *> selected = moSelectedCtrls();
    CFormwrightDoc *doc = mpoGetDocument();
    if (selected.empty() || !doc || bit == 0)
        return;
    VarLibRestrictor restrict;
    m_undo->mvSaveState();
    doc->SetModifiedFlag(true);
    // The first selected control decides for all: if it has the bit, the bit is cleared
    // everywhere; if not, it is set everywhere, so a mixed selection ends up uniform.
    const bool on = (selected.front()->mlOptionBits & bit) == 0;
    for (CardCtrl *c : selected)
        c->mlOptionBits = on ? (c->mlOptionBits | bit) : (c->mlOptionBits & ~bit);
    m_undo->mvSaveState();
}

// False means that nothing changed: there is no document, the card already has this type, or it
// may not leave the search type.
bool CFormwrightView::mbSetCardType(CardType type)
{
    CFormwrightDoc *doc = mpoGetDocument();
    if (!doc || doc->moCard().meGetType() == type)
        return false;
    if (doc->moCard().meGetType() == CardType_Search) {
        // Controls on tab pages count too, so descendants are added to the same list before the
        // check.
        std::vector<CardCtrl *> all;
        for (CardCtrl *c : doc->moGetControls()) {
            all.push_back(c);
            c->mvCollectDescendants(all);
        }
        if (std::any_of(all.begin(), all.end(), [](const CardCtrl *c) { return c->mbHasMultiVariableSource(); })) {
            giMsg(TSS_internal(275, QStringLiteral("TS"), QString(),
                               QStringLiteral("Cards with multi-variable fields cannot be converted to non-search card "
                                              "types")),
                  MB_OK);
            return false;
        }
    }
    VarLibRestrictor restrict;
    m_undo->mvSaveState();
    doc->mvSetCardType(type);
    doc->mvUpdateCommands(1);
    m_undo->mvSaveState();
    // The page of the shown control adapts to the new type.
    CardSurface::mbShowControlProperties(nullptr);
    return true;
}

// The font becomes the default even when nothing is selected; in that case no undo state is saved
// and the document is not marked as modified.
void CFormwrightView::mvApplyFont(const LOGFONTW &font, COLORREF colour)
{
    gvSetDefaultCtrlFont(font, colour);
    const std::vector<CardCtrlView *> views = moSelectedViews();
    if (views.empty()) {
        update();
        return;
    }
    VarLibRestrictor restrict;
    m_undo->mvSaveState();
    for (CardCtrlView *v : views)
        v->mvSetFont(font, colour);
    if (CFormwrightDoc *doc = mpoGetDocument())
        doc->SetModifiedFlag(true);
    update();
    m_undo->mvSaveState();
}

void CFormwrightView::mvOnDefaultValues()
{
    CFormwrightDoc *doc = mpoGetDocument();
    if (doc && doc->moCard().meGetType() == CardType_Search)
        doc->mvEditDefaultValues(this);
}

// Needs exactly one selected control. When the dialog is not accepted the result is false, and
// neither the modified mark nor the logicChanged hook is touched.
bool CFormwrightView::mbOnControlLogic()
{
    const std::vector<CardCtrlView *> views = moSelectedViews();
    CFormwrightDoc *doc = mpoGetDocument();
    if (views.size() != 1 || !doc)
        return false;
    CardCtrlView *view = views.front();
    CardCtrl *ctrl = view->mpoGetCtrl();
    // A control without a known variable has its page accepted first.
    if (ctrl->mlGetVariableID(false) == 0 && !mbCommitProperties())
        return false;
    VarLibRestrictor restrict;
    m_undo->mvSaveState();
    CtrlLogicDlg dialog(ctrl->moLogic, int(doc->moCard().meGetType()), ctrl->mlType, this);
    if (!dialog.mbRun())
        return false;
    doc->SetModifiedFlag(true);
    if (logicChanged)
        logicChanged();
    view->mvUpdateLogicIndicator();
    m_undo->mvSaveState();
    return true;
}

void CFormwrightView::mvOnToggleLogicIndicators()
{
    CtrlLogicIndicator::sbLoadSetting(true);
    for (CardCtrlView *v : moViews())
        v->mvUpdateLogicIndicator();
}

// Starts from the font of the first selected control, or from the default when none is selected,
// and applies the choice to the whole selection. The dialog offers no colour, so the one read here
// is passed on unchanged to every selected control.
void CFormwrightView::mvOnSelectFont()
{
    LOGFONTW font;
    COLORREF colour = 0;
    const std::vector<CardCtrl *> selected = moSelectedCtrls();
    if (!selected.empty())
        selected.front()->mvGetFont(font, colour);
    else
        gvGetDefaultCtrlFont(font, colour);
    QFontDialog dialog(this);
    dialog.setObjectName(QStringLiteral("FontDialog"));
    // Keeps the dialog a Qt widget instead of handing over to the platform's own font dialog.
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    dialog.setCurrentFont(fontOf(font));
    if (alertpane::prompter().runModal(dialog) != QDialog::Accepted)
        return;
    const LOGFONTW chosen = logFontOf(dialog.selectedFont());
    mvApplyFont(chosen, colour);
}
