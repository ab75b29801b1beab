#pragma once
// The graphical workflow editor: a scroll area over the canvas of one
// workflow graph. It turns pointer and key input into selection, moving and
// resizing, creation and deletion with undo, picks of points and objects,
// context menus and zooming. Painting covers only the exposed region; the
// same painting goes into an image (tests) and onto a printer page.

#include "modules/workflow/model/wfview.h"

#include "platform/refobj.h"

#include <QAbstractScrollArea>
#include <QPointer>

#include <functional>
#include <list>

class ArchiveStatePane;
class CursorTip;
class QEventLoop;
class QMimeData;
class QTimer;
class WorkflowObjectSelection;
class WorkflowObject;

class WorkflowEditor : public QAbstractScrollArea, public WorkflowView
{
public:
    static constexpr int kPageLimit = 10000;
    static constexpr int kPickPoint = 1024;
    static constexpr int kPicked = 0xFFFF;

    explicit WorkflowEditor(QWidget *parent = nullptr);
    ~WorkflowEditor() override;

    // Binding: the graph (its view pointer points back here), the shell's
    // document (told when the graph is modified), then the drawings.
    bool mbSetGraph(WorkflowGraph *graph);
    void mvSetDocument(QObject *doc) { m_doc = doc; }
    void OnInitialUpdate();
    // The document node goes before the window: the graph forgets the view.
    void mvDetachGraph();

    // WorkflowView.
    WorkflowGraph *mpoGetGraph() const override { return m_graph.get(); }
    Wfg::WfView *mpoGetCanvas() const override { return m_canvas.get(); }
    double mdGetZoom() const override;
    QSize moGetDocSize() const override { return QSize(kPageLimit, kPageLimit); }
    bool mbIsInitialised() const override { return m_initialised; }
    void mvInvalidateDocRect(const hs::Rect &rect) override;
    void mvRemoveObject(WorkflowObject *object, bool recordUndo, bool redraw) override;
    void mvBeginNodeDrag(WorkflowObject *middle) override;
    void mvInvalidateAll() override;
    // The model asks after every object it moves: the sizes follow once
    // per tick (or at the next paint), not once per object.
    void mvUpdateScrollSizes() override;
    void mvSelectObject(WorkflowObject *object) override;
    void mvAddToSelection(WorkflowObject *object) override;
    bool mbSelectionContains(const WorkflowObject *object) const override;
    void mvRemoveFromSelection(WorkflowObject *object) override;
    void mvDropCanvasMarks() override;
    void mvCancelPick() override;
    void mvSetDocumentModified(bool modified) override;
    bool mbPickPoint(const QString &prompt, QPoint &point) override;
    bool mbDragStateOut(WorkflowObjectState *state) override;
    WorkflowObject *mpoPickObject(const std::list<int> &types, const QString &prompt, bool makeSelection,
                                  const WorkflowObject *exclude) override;

    // Selection.
    void mvSelectObjects(const std::list<WorkflowObject *> &objects);
    void mvToggleSelection(WorkflowObject *object);
    WorkflowObjectSelection *mpoGetSelection() const { return m_selection.get(); }
    std::list<WorkflowObject *> moSelectedObjects() const;

    // Commands.
    void mvOnToolbarCmd(int command);
    // Creates an object of a type, lets it pick its place and adds it with
    // an undo step; a transition then opens its properties.
    void mvNewObject(int type, QPoint docPoint = QPoint(-1, -1));
    bool mbSaveWorkflow();
    // The workflow's name and description changed in its properties.
    void mvRenameWorkflow(const QString &name, const QString &description);
    void mvDeleteSelection();

    // The clipboard: the selection in the graph's clipboard format; a paste
    // at a point in unzoomed document units (null: the scroll position).
    void mvCopyToClipboard(bool cut);
    void mvPasteFromClipboard(const QPoint *at);
    bool mbCanPaste() const;
    // Reads objects of the clipboard form into the graph at the point as
    // one undo step; false when the data cannot be read.
    bool mbInsertObjects(const QByteArray &data, QPoint at, bool select);

    // The archived-states pane at the right side of the view; null when
    // the graph cannot use it.
    ArchiveStatePane *mpoArchivePane() const { return m_pane; }
    // Places the archived-states pane at the right of the view at its width.
    void mvLayoutPane();
    // Shows or hides the pane as the user's setting says (toggle: flips it).
    void mvShowArchivePane(bool toggle);
    // The drag format of archived states of the graph's vault.
    QString moStateDragFormat() const;
    // A drop of a state's id: an archived state dropped on the canvas comes
    // back at the drop point (client coordinates).
    bool mbDropState(const QMimeData *data, QPoint client);
    // Undo and redo of the graph's edits; false when there was none.
    bool mbUndo();
    bool mbRedo();
    void mvShowProperties(WorkflowObject *object);

    // Zoom and scrolling.
    void mvUpdateScrollSizes(bool fitExactly);
    void mvZoomAtPoint(QPoint client, double steps);
    void mvZoomActualSize();
    void mvZoomToFit();
    void mvZoomToRect(const QRect &client);
    void mvBeginZoomToArea() { m_mouseMode = 2; }
    void mvBeginZoomInOut();
    void mvSetZoom(double zoom);
    QSize moScrollSize() const { return m_scrollSize; }
    QPoint moScrollPos() const;
    void mvScrollTo(QPoint pos);
    QPoint moClientToDoc(QPoint client) const { return client + moScrollPos(); }
    int miMouseMode() const { return m_mouseMode; }

    // Input, also driven by the tests with synthetic points.
    void mvLeftDown(QPoint client, Qt::KeyboardModifiers mods);
    void mvMouseMove(QPoint client, Qt::MouseButtons buttons);
    void mvLeftUp(QPoint client, Qt::KeyboardModifiers mods);
    void mvRightDown(QPoint client, Qt::KeyboardModifiers mods);
    // Enter: properties of the one selected object.
    void mvShowSelectionProperties();
    // Before the window that holds the view closes: each open state or
    // transition property window with changes not applied asks to apply
    // them (OK), discard them (Cancel) or keep the window open. False when
    // the close is to be refused (kept open, nothing changed).
    bool mbSettleOpenProperties();
    void mvWheel(QPoint client, int delta);
    // The 25 ms tick: drags and hover tracking from the last pointer
    // position received.
    void tick();
    // The hit test of a zoomed document point.
    int miHitTest(QPoint docPoint, RefPtr<WorkflowObject> &out);
    WorkflowObject *mpoGetDragObject() const { return m_dragObject.get(); }
    int miGetDragKind() const { return m_dragKind; }
    bool mbIsPicking() const { return m_pickLoop != nullptr; }

    // Menus: the runner shows a menu of (command, text, enabled) at a screen
    // point and answers the chosen command (0: none). Tests replace it.
    struct MenuItem
    {
        int command;
        QString text;
        bool enabled;
    };
    using MenuRunner = std::function<int(const QList<MenuItem> &items, QPoint screen)>;
    void mvSetMenuRunner(MenuRunner runner) { m_menuRunner = std::move(runner); }
    QList<MenuItem> moCanvasMenu() const;
    void mvRunCanvasCommand(int command, QPoint docPoint);

    // Painting: the document area (zoomed pixels) into a painter.
    void mvPaint(QPainter &painter, const QRect &docArea, bool printing);
    QImage moRender(const QRect &docArea);
    // The whole scroll area on one page, aspect ratio kept, no page
    // background.
    void mvPrint(QPainter &painter, const QRect &pageRect);
    // The page rectangle the scroll area takes inside a printable area.
    static QRect goFitPrintRect(const QRect &printable, QSize area);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void mvEndRubberBand();
    // Before a save into the vault: when another program saved the workflow
    // after this window read it, the user is told and asked whether to
    // overwrite that work; when it deleted the workflow, the user is told
    // how to keep the edits. False when nothing is to be saved (the window
    // keeps its edits).
    bool mbConfirmStoredChanges();
    // Ends the view's drag and the dragged object's: an object that began a
    // drag keeps its pending move (which holds the object) until it ends.
    void mvEndDrag();
    void mvSyncCanvasSelection();
    void mvShowObjectMenu(WorkflowObject *target, QPoint screen);
    int miRunMenu(const QList<MenuItem> &items, QPoint screen);

    RefPtr<WorkflowGraph> m_graph;
    RefPtr<Wfg::WfView> m_canvas;
    RefPtr<WorkflowObjectSelection> m_selection;
    RefPtr<WorkflowObject> m_dragObject;
    int m_dragKind = 0;
    QPoint m_dragOffset;
    // A dragged arrow node left the graph while its transition rebuilt
    // the route (the orientation of its segment: 1 horizontal, 2 vertical);
    // the node of the new route that goes on with the drag.
    int m_nodeDragGone = 0;
    RefPtr<WorkflowObject> m_handOver;
    QPoint m_lastDocPoint;
    bool m_rubberBand = false;
    QRect m_rubberRect;
    int m_mouseMode = 0;
    QPoint m_zoomDragPoint {-1, -1};
    QPoint m_anchor;
    std::list<int> m_pickTypes;
    bool m_pickMakesSelection = false;
    RefPtr<WorkflowObject> m_pickExcluded;
    QPoint m_pickedPoint {-1, -1};
    // The window that shows the prompt next to the pointer while a pick
    // runs (owned by the view; none between picks).
    QPointer<CursorTip> m_cursorTip;
    QEventLoop *m_pickLoop = nullptr; // the running pick's loop
    bool m_initialised = false;
    bool m_scrollSizesPending = false;
    QSize m_scrollSize {0, 0};
    QPointer<QObject> m_doc;
    QTimer *m_timer = nullptr;
    QPoint m_pointer {-1, -1}; // the last pointer position received (client)
    QPoint m_tickPointer {-1, -1}; // the position the last tick worked on
    Qt::MouseButtons m_buttons;
    MenuRunner m_menuRunner;
    ArchiveStatePane *m_pane = nullptr; // a child of this view
    // The frame whose closing first settles the open property windows.
    QPointer<QWidget> m_closeFrame;
    QObject *m_closeHook = nullptr; // a child of this view
};
