#pragma once
// CFormwrightView: the design view of a card. On top of the card surface
// (background grid, control windows, hit tests) it keeps the selection as a
// list of trackers, turns mouse input into selecting, moving, sizing and
// inserting controls, re-files controls into tab pages when they are dropped
// inside a tab, and brackets every change with the card's undo stack.
//
// Dragging is event-driven: a press starts a TrackSession or a rubber band,
// moves feed it, the release or Escape ends it.

#include "cards/design/cardsurface.h"
#include "cards/design/tracker.h"
#include "cards/design/undostack.h"

#include <QPoint>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class CardCtrlView;

// A card document that owns its undo stack: SetModifiedFlag marks the
// stack, and a card without a name is titled after the newest snapshot.
class CFormwrightView;
class ColumnSet;
class ColumnSetEx;
class ProgressGUI;

// A search column set of an old card file in today's form: its built-in
// columns become the set's standard columns, and a set without a name
// column gets one in front.
void gvUpgradeSearchColumnSet(ColumnSet &set);

// A card document that owns its undo stack: SetModifiedFlag marks the
// stack, and a card without a name is titled after the newest snapshot. It
// saves through the card dialog (Save As), selects a control that fails
// validation in its view, and reads and writes card files.
class CardDesignDoc : public CFormwrightDoc
{
public:
    CardDesignDoc() { moUndo.mvSetDocument(this); }
    FormwrightUndoStack moUndo;
    // Where OnOpenDocument reports the controls it reads (null: nowhere).
    ProgressGUI *mpoProgress = nullptr;

    // Save: into the vault when logged in, else an export.
    bool DoFileSave() override;
    // Save As: the card dialog in save mode, then the save.
    bool mbOnFileSaveAs() { return mbSaveAs(false); }
    // Export: validates, asks for the file and writes it.
    bool mbExportToFile();
    // The folder File > Export... starts in: the folder of the last export,
    // else the user's documents folder, else the home folder.
    static QString soExportFolder();
    // Writes the card into a card file, as XML when the path ends in
    // ".crdx"; false (after the message) on failure.
    bool mbExportToPath(const QString &path);
    // The same in the format given (the export dialog's chosen filter).
    bool mbExportToPath(const QString &path, bool xml);
    // The card as an XML card file (".crdx"), with its lists and images.
    bool mbExportToXml(const QString &path);
    // Reads a card file into this (fresh) document, merging what it carries
    // into the logged-in vault; false after the message when it cannot.
    bool OnOpenDocument(const QString &path);
    // The design view of the document's first window, or null.
    CFormwrightView *mpoFirstView() const;
    // The result column sets a card file carried: looked up by name in the
    // vault, a missing one added when the user agrees; false after the
    // message when the vault cannot be asked or refuses the set. Sets from
    // files older than version 15 added to a search card are upgraded first.
    bool mbMergeColumnSets(std::vector<std::unique_ptr<ColumnSetEx>> &sets, std::int32_t fileVersion);
    // Asks the image store, which fetches the image from the archive server
    // when its copy is older than the card's design date.
    bool mbImageExists(const QString &name) const override;

protected:
    QString moGetLastUndoTitle() const override { return moUndo.moGetLastTitle(); }
    void mvMarkUndoModified() override { moUndo.mvMarkModified(); }
    bool mbSaveAs(bool keepCardId) override;
    void mvSelectControl(CardCtrl *ctrl) override;
    bool mbCommitProperties() override;
    void mvAfterSave() override;
};

class CFormwrightView : public CardSurface, public TrackHost, public UndoView
{
public:
    // The Move and Resize tool, and how long a band must take to count as
    // drawn rather than as a click while inserting.
    static constexpr int kMoveResizeTool = 32782;
    static constexpr qint64 kInsertClickMs = 180;

    // `undo` (not owned) is the card's undo stack; a view without one keeps
    // its own.
    CFormwrightView(CFormwrightDoc *doc, FormwrightUndoStack *undo, QWidget *parent = nullptr);
    ~CFormwrightView() override;

    // Makes the control windows and binds the undo stack (the first save
    // point takes the card as it is).
    void mvInitialUpdate();
    // The frame tells the view while it changes its state (maximised,
    // minimised, restored) and the state it is in afterwards: the sizes it
    // gives the view while it is changing or not in its normal state are no
    // sizing of the card. The changes nest: a restore can run while another
    // is under way.
    void mvSetFrameStateChanging(bool changing) { m_frameStateChanging += changing ? 1 : -1; }
    void mvSetFrameSizedByState(bool sized) { m_frameSizedByState = sized; }
    FormwrightUndoStack &moUndo() { return *m_undo; }

    // The tool: the control type the next click inserts (0: move and resize).
    void mvSetInsertType(std::int32_t type) { m_insertType = type; }
    std::int32_t mlGetInsertType() const { return m_insertType; }
    // The millisecond clock of the insert rule (tests replace it).
    std::function<qint64()> moClock;

    // Selection.
    CardCtrlTracker *mpoSelect(CardCtrlView *view);
    bool mbDeselectAll(CardCtrlTracker *keep, bool noCommit = false);
    // Deselects every control but the one of the view; the properties bar
    // keeps it when it is selected or shown there already (a tab control
    // whose header was clicked shows in the bar without being selected).
    bool mbDeselectAllBut(CardCtrlView *keep, bool noCommit = false);
    CardCtrlTracker *mpoFindTracker(const CardCtrlView *view) const;
    bool mbSelectInRect(const hs::Rect &rect);
    bool mbSelectControl(CardCtrl *ctrl);
    const std::vector<CardCtrlTracker *> &moSelection() const { return m_selection; }
    std::vector<CardCtrlView *> moSelectedViews() const;

    // The smallest visible control window under a point, and the smallest
    // tab page around a control window.
    CardCtrlView *mpoHitTestSmallest(const QPoint &point) const;
    CardCtrlView *mpoFindSmallestContainer(CardCtrlView *view) const;
    // Re-files a moved or inserted control: onto the shown page of the tab
    // that now holds it, else the top level, at the end of that list (so a
    // control moved on the top level goes to the end of the card's order).
    void mvReparentCtrl(CardCtrlView *view);
    // Inserts a control of the current insert type with the given rectangle
    // (empty: the type's default size at its top-left corner).
    CardCtrlView *mpoInsertCtrl(const hs::Rect &rect);

    // The smallest size the card window may have: its controls' right and
    // bottom edges.
    QSize moMinimumCardSize() const;
    // A proposed window rectangle grown to hold every control.
    QRect moConstrainSize(const QRect &proposed) const;

    // The control windows of removed controls leave the selection first.
    void mvRemoveCtrlView(CardCtrl &ctrl, CardCtrlView *view) override;

    // Mouse and keys (also handed over by the control windows).
    void mvOnLButtonDown(Qt::KeyboardModifiers modifiers, const QPoint &at) override;
    void mvOnLButtonUp(Qt::KeyboardModifiers modifiers, const QPoint &at) override;
    void mvOnMouseMove(Qt::MouseButtons buttons, const QPoint &at) override;
    void mvCancelTracking();
    bool mbIsTracking() const { return m_session || m_band != Band::None; }

    // TrackHost.
    int miTrackSnap() const override { return miSnapSize(); }
    hs::Rect moTrackClient() const override;
    void mvTrackInvalidate(const hs::Rect &area) override;

    // UndoView.
    QString moGetFrameTitle() const override;
    QSize moGetFrameSize() const override;
    CardCtrl *mpoPropertiesCtrl() const override;
    std::vector<CardCtrl *> moSelectedCtrls() const override;
    std::map<CardCtrl *, int> moShownPages() const override;
    bool mbCommitProperties() override;
    bool mbCommitPropertiesQuietly() override;
    void mvReleaseControls() override;
    void mvRebuild(const std::map<CardCtrl *, int> &pages, const std::vector<CardCtrl *> &selected,
                   CardCtrl *current) override;

    // Commands. Tools: the tool id becomes current (a control tool only when
    // the properties page lets go of the selection).
    bool mbOnInsertMode(int toolId);
    int miCurrentTool() const { return m_tool; }
    static std::int32_t slToolType(int toolId);
    // Copy: false when the properties page refused or the clipboard write
    // failed (a cut then removes nothing).
    bool mbCopySelection();
    bool mbOnEditCut();
    void mvOnEditDelete();
    bool mbOnEditPaste();
    bool mbCanPaste() const;
    void mvOnEditSelectAll();
    bool mbOnEditUndo();
    // Removes a control and its window, after taking it out of its tab or
    // the card's top level and out of the control map.
    void mvDeleteCtrl(CardCtrl *ctrl);
    // Align and same size (command ids 32793..32799, 32785..32787) against
    // the first selected control; one undo step.
    void mvOnAlign(int command);
    // Glue bits of the selected controls' options: Left 1, Top 2, Right 4,
    // Bottom 8. Toggling sets every selected control to the inverse of the
    // first one's bit.
    void mvToggleGlue(int bit);
    bool mbAnyGlued(int bit) const;
    static int slGlueBit(int command);
    // The card type (0 file .. 4 item); false when refused.
    bool mbSetCardType(CardType type);
    // Applies a font and colour to every selected control (the application's
    // default font becomes it too); one undo step.
    void mvApplyFont(const LOGFONTW &font, COLORREF colour);
    // Select Font: the font dialog, then mvApplyFont.
    void mvOnSelectFont();
    // The search form's default values in their editor (search forms only).
    void mvOnDefaultValues();
    // The Control Logic dialog for the one selected control; true when its
    // logic changed.
    bool mbOnControlLogic();
    // Shows or hides the control-logic marks of every control.
    void mvOnToggleLogicIndicators();
    // The window's size became the card's: resizing is an undo step that
    // ends once the resizing stops for a moment.
    void mvEndResize();
    // The view and its frame may not be smaller than the controls need.
    void mvUpdateMinimumSize();
    static constexpr int kResizeSettleMs = 300;

    // The properties bar's side (set by the bar): the control it shows, the
    // commit of its page (false: refused), and the notice that control
    // windows go (null: all of them).
    std::function<CardCtrl *()> currentProperties;
    // refreshing: the page stores without questions (an undo step).
    std::function<bool(bool refreshing)> commitProperties;
    std::function<void(CardCtrlView *)> viewRemoved;
    // The control logic of the shown control changed.
    std::function<void()> logicChanged;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // True while the frame's size is the program's: the frame is maximised
    // or minimised, or it changes between those states.
    bool mbSizedByFrameState() const;
    void showEvent(QShowEvent *event) override;

private:
    enum class Band { None, Select, Insert };
    class ViewTrack;
    TrackedControl *mpoTracked(CardCtrlView *view);
    void mvEndSession(bool released);
    void mvEndBand(const QPoint &at);
    void mvDrawTrackers(QPainter &painter) const;
    // The trackers of the selection drawn once into an image: a drag moves
    // the whole selection by one offset, so each step draws that image at
    // the new place instead of every tracker again.
    struct TrackerImage;
    mutable std::unique_ptr<TrackerImage> m_trackerImage;
    // While a drag moves controls, the card is drawn by one cover window
    // over the control windows: the view's own drawing and, in their
    // stacking order, pictures of the control windows taken at the first
    // step, instead of every window painting itself at each step (a move
    // changes where a window is, never how it looks). Windows that animate,
    // or have a mask or an effect, keep painting themselves (no cover).
    struct FrozenWindow;
    std::vector<FrozenWindow> m_frozen;
    std::unique_ptr<QWidget> m_cover;
    bool m_freezeTried = false;
    void mvFreezeWindows();
    void mvThawWindows();
    // Everything the view shows of the card below its control windows, and
    // their pictures while they are frozen.
    void mvPaintCard(QPainter &painter) const;

    std::unique_ptr<FormwrightUndoStack> m_ownUndo;
    FormwrightUndoStack *m_undo; // not owned unless m_ownUndo
    std::vector<CardCtrlTracker *> m_selection; // one reference each
    std::map<CardCtrlView *, std::unique_ptr<TrackedControl>> m_tracked;
    std::unique_ptr<TrackSession> m_session;
    Band m_band = Band::None;
    QPoint m_bandStart;
    QPoint m_bandEnd;
    qint64 m_bandTime = 0;
    std::int32_t m_insertType = 0;
    int m_tool = kMoveResizeTool;
    bool m_trackResize = false;
    bool m_resizing = false;
    bool m_restoring = false; // an undo makes the windows of the restored card
    int m_frameStateChanging = 0; // the frame is being maximised, minimised or restored
    bool m_frameSizedByState = false; // the frame is maximised or minimised
    QTimer *m_resizeEnd = nullptr; // child object
};
