/*
 * Shows a workflow graph on a scrolled, zoomed canvas and turns mouse, keys, menus and toolbar
 * commands into edits of the graph. mbSetGraph binds the graph; OnInitialUpdate then makes the
 * objects' drawings and starts the timer. A press hit-tests, selects and begins a drag, moves
 * record the pointer, the timer's tick moves the dragged object, and the release ends the drag and
 * the undo groups. Picks run a nested event loop that a press in mvLeftDown ends. The selection
 * belongs to the editor and is mirrored to the canvas as drawings.
 */
#include "modules/workflow/editor/wfeditor.h"

#include "modules/workflow/editor/archivepane.h"
#include "modules/workflow/editor/linkdlg.h"
#include "modules/workflow/editor/statedlg.h"
#include "modules/workflow/editor/transdlg.h"
#include "modules/workflow/editor/wfcommon.h"
#include "modules/workflow/model/wfcondition.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wflink.h"
#include "modules/workflow/model/wfnode.h"
#include "modules/workflow/model/wfselection.h"
#include "modules/workflow/model/wfshapes.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"

#include "shared/infra/querionlink/storedchange.h"
#include "shared/ui/popupmenu.h"

#include "outside/alertpane/msgbox.h"

#include "platform/com.h"
#include "platform/systime.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLocale>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

WorkflowEditor::WorkflowEditor(QWidget *parent) : QAbstractScrollArea(parent), m_canvas(new Wfg::WfView)
{
    setObjectName(QStringLiteral("WorkflowView"));
    setFocusPolicy(Qt::StrongFocus);
    // Moves must arrive without a pressed button too, because tick() chooses the cursor from the
    // last pointer position.
    viewport()->setMouseTracking(true);
    setAcceptDrops(true);
    // Qt does not erase the viewport before a paint, so paintEvent has to cover the background
    // itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    m_canvas->mvSetPageLimits(QSize(kPageLimit, kPageLimit));
    m_timer = new QTimer(this);
    // A drag step or cursor change comes at most every 25 ms, however fast the mouse events
    // arrive. The timer starts in OnInitialUpdate, not here.
    m_timer->setInterval(25);
    connect(m_timer, &QTimer::timeout, this, &WorkflowEditor::tick);
}

// The small window that shows a pick's prompt next to the pointer: a
// white box with a border, its text centred on one line, that never takes the
// focus from the editor.
class CursorTip : public QWidget
{
public:
    explicit CursorTip(QWidget *owner)
        : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
    {
        setObjectName(QStringLiteral("CursorTip"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        setFont(QApplication::font());
    }

    void mvShow(const QString &text)
    {
        m_text = text;
        setAccessibleName(text);
        // As wide as the text and two more letters, one and a half lines high.
        const QFontMetrics fm(font());
        setFixedSize(fm.horizontalAdvance(m_text + QStringLiteral("AA")), fm.height() * 3 / 2);
        // Placed before it is shown, so that it does not flash up elsewhere first.
        mvFollowCursor();
        show();
    }

    // The 32-pixel offset keeps the tip out from under the pointer, so that presses reach the
    // canvas.
    void mvFollowCursor() { move(QCursor::pos() + QPoint(32, 32)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.setPen(Qt::black);
        // A one-pixel pen draws the right and bottom lines one pixel beyond the rectangle's size,
        // so it is shrunk by one to stay inside the tip.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

WorkflowEditor::~WorkflowEditor()
{
    // A pick may still have its loop running further up the stack. Quitting it lets mpoPickObject
    // return, where its QPointer shows that the editor is gone.
    if (m_pickLoop)
        m_pickLoop->quit();
    mvDetachGraph();
    m_canvas->mvClear();
}

void WorkflowEditor::mvDetachGraph()
{
    // Another view may have taken the graph over meanwhile; its entry must stay.
    if (m_graph && m_graph->mpoGetView() == this)
        m_graph->mvSetView(nullptr);
    m_selection.reset();
    // Ends the drag while the graph is still held, since mvEndDrag calls into the dragged object.
    // The graph's own reference goes last.
    mvEndDrag();
    m_pickExcluded.reset();
    if (m_canvas)
        m_canvas->mvClear();
    m_graph.reset();
}

bool WorkflowEditor::mbSetGraph(WorkflowGraph *graph)
{
    m_graph = graph;
    if (graph)
        graph->mvSetView(this);
    // The archived-states pane needs a vault-bound graph and the user's
    // switch.
    if (graph && graph->mbCanUseDatabase()) {
        // The pane is kept when one vault graph follows another, and only its graph changes.
        if (!m_pane)
            m_pane = new ArchiveStatePane(this);
        m_pane->mvSetGraph(graph);
        // False shows the pane as the switch stands; the toolbar command passes true to flip it.
        mvShowArchivePane(false);
    } else if (m_pane) {
        delete m_pane;
        m_pane = nullptr;
        // Gives the viewport back the strip the pane stood in.
        setViewportMargins(0, 0, 0, 0);
    }
    return true;
}

// The graph keeps the switch and answers whether the pane is to show. Hidden or shown, the
// viewport's margin has to follow, so the layout comes last.
void WorkflowEditor::mvShowArchivePane(bool toggle)
{
    if (!m_pane || !m_graph)
        return;
    const bool shown = m_graph->mbShowArchivedStatePane(toggle);
    m_pane->setVisible(shown);
    mvLayoutPane();
}

void WorkflowEditor::mvLayoutPane()
{
    // isVisibleTo asks whether the pane would show once the editor does, so the width is right
    // even before the editor is on screen.
    const int width =
        (m_pane && m_pane->isVisibleTo(this)) ? ArchiveStatePane::giClampWidth(m_pane->miGetWidth(), this->width()) : 0;
    // The margin is set first because the pane is then placed by the viewport geometry that
    // results from it.
    setViewportMargins(0, 0, width, 0);
    if (m_pane && width > 0) {
        const QRect v = viewport()->geometry();
        // QRect::right() is the last pixel inside: a viewport from 0 to 799 puts the pane at 800.
        m_pane->setGeometry(v.right() + 1, v.top(), width, v.height());
        m_pane->raise();
    }
}

void WorkflowEditor::OnInitialUpdate()
{
    if (m_graph) {
        // The loops run over a copy of the list, so an object that changes the graph's list while
        // the view opens does not upset them.
        const WorkflowObjectList objects = m_graph->moGetObjects();
        for (const RefPtr<WorkflowObject> &o : objects)
            o->mvOnViewOpening(m_graph.get());
        // Drawings are made in a second pass, after every object has heard that the view opens.
        for (const RefPtr<WorkflowObject> &o : objects)
            o->mvCreateDrawing(this);
        m_graph->mvFillArchivePane();
    }
    mvUpdateScrollSizes(true);
    m_initialised = true;
    // From here on tick() follows the pointer; before the drawings exist there is nothing to hit.
    m_timer->start();
}

double WorkflowEditor::mdGetZoom() const { return m_canvas ? m_canvas->mdGetZoom() : 1.0; }

void WorkflowEditor::mvSetZoom(double zoom)
{
    m_canvas->mvSetZoom(zoom);
    mvUpdateScrollSizes(true);
}

// ---------------------------------------------------------------- invalidation and scrolling

QPoint WorkflowEditor::moScrollPos() const
{
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void WorkflowEditor::mvScrollTo(QPoint pos)
{
    horizontalScrollBar()->setValue(pos.x());
    verticalScrollBar()->setValue(pos.y());
}

// Takes model units. At zoom 1.5 a rectangle at left 10 and 100 wide gives x = 15 - 2 = 13 and
// width 150 + 4 = 154; the two extra pixels on each side cover the rounding down and lines drawn
// on the edge.
void WorkflowEditor::mvInvalidateDocRect(const hs::Rect &rect)
{
    const double z = mdGetZoom();
    const QRect r(int(rect.left * z) - 2, int(rect.top * z) - 2, int(rect.width() * z) + 4, int(rect.height() * z) + 4);
    viewport()->update(r.translated(-moScrollPos()));
}

void WorkflowEditor::mvInvalidateAll() { viewport()->update(); }

// Only marks the sizes as stale and asks for a paint. paintEvent or tick() computes them once,
// however many objects changed in between.
void WorkflowEditor::mvUpdateScrollSizes()
{
    m_scrollSizesPending = true;
    viewport()->update();
}

// With fitExactly the scrolled area may shrink to the objects; without it the area only grows, so
// the canvas does not jump back while something is dragged or edited.
void WorkflowEditor::mvUpdateScrollSizes(bool fitExactly)
{
    m_scrollSizesPending = false;
    // Without a graph -1 leaves the old size untouched in expandedTo and gives an empty range when
    // fitted exactly.
    QSize needed(-1, -1);
    if (m_graph) {
        const hs::Rect b = m_graph->moGetBoundingRect();
        const double z = mdGetZoom();
        // The bounding rectangle less its 10-unit margin: the objects' union.
        needed = QSize(int((b.right - 10) * z) + int(5 * z), int((b.bottom - 10) * z) + int(5 * z));
    }
    // A right edge of 510 at zoom 2 needs (510 - 10) * 2 + 10 = 1010 pixels; in a viewport 800
    // wide the bar then runs from 0 to 210.
    m_scrollSize = fitExactly ? needed : m_scrollSize.expandedTo(needed);
    const QSize client = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, m_scrollSize.width() - client.width()));
    verticalScrollBar()->setRange(0, std::max(0, m_scrollSize.height() - client.height()));
    horizontalScrollBar()->setPageStep(client.width());
    verticalScrollBar()->setPageStep(client.height());
    horizontalScrollBar()->setSingleStep(16);
    verticalScrollBar()->setSingleStep(16);
    mvInvalidateAll();
}

void WorkflowEditor::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The pane changes the viewport's width, so it is laid out before the scroll ranges are taken
    // from that width.
    mvLayoutPane();
    mvUpdateScrollSizes(false);
}

// Nothing is shifted on the screen; paintEvent draws the whole viewport anew at the new scroll
// position.
void WorkflowEditor::scrollContentsBy(int, int) { viewport()->update(); }

// ---------------------------------------------------------------- zoom

void WorkflowEditor::mvBeginZoomInOut()
{
    // Mode 1 zooms by dragging up and down. The point (-1, -1) means that no press has come yet;
    // mvMouseMove waits for a positive x.
    m_mouseMode = 1;
    m_rubberBand = false;
    m_zoomDragPoint = QPoint(-1, -1);
}

// Changes the zoom by s steps of 0.05 and scrolls so that the model point under p stays there. A
// step that would bring the zoom to 0.12 or less is not taken.
void WorkflowEditor::mvZoomAtPoint(QPoint p, double s)
{
    const double zoom = mdGetZoom();
    // No step to speak of, or a point outside the viewport: there is nothing to hold in place, so
    // the sizes are just fitted.
    if (std::abs(s) < 0.0001 || !viewport()->rect().contains(p)) {
        const double z = zoom + s * 0.05;
        if (z > 0.12)
            m_canvas->mvSetZoom(z);
        mvUpdateScrollSizes(true);
        return;
    }
    const QPoint scroll = moScrollPos();
    // Both zooms are rounded up to hundredths, so that two values that differ only by
    // floating-point noise compare equal below.
    const double oldZ = std::ceil(zoom * 100) / 100;
    // The model point under p. With p.x = 200, scroll 100 and zoom 1 it is 300; five steps give
    // zoom 1.25, the point lands at 375 and the new scroll position is 375 - 200 = 175.
    const double dx = std::floor((p.x() + scroll.x()) / oldZ + 0.5);
    const double dy = std::floor((p.y() + scroll.y()) / oldZ + 0.5);
    const double z = zoom + s * 0.05;
    if (z > 0.12)
        m_canvas->mvSetZoom(z);
    const double newZ = std::ceil(mdGetZoom() * 100) / 100;
    const int sx = int(std::floor(dx * newZ + 0.5)) - p.x();
    const int sy = int(std::floor(dy * newZ + 0.5)) - p.y();
    const hs::Rect b = m_graph ? m_graph->moGetBoundingRect() : hs::Rect();
    const int R = int(b.right * newZ), B = int(b.bottom * newZ);
    // Widens the area past the objects, so that the bar can reach the wanted position: the size is
    // at least the client size plus sx plus 20. A position at or below 0 needs no room.
    const int ex = (sx <= 0 || oldZ == newZ) ? 0 : sx + 20;
    const int ey = (sy <= 0 || oldZ == newZ) ? 0 : sy + 20;
    const QSize client = viewport()->size();
    m_scrollSize = QSize(std::max(client.width(), R) + ex, std::max(client.height(), B) + ey);
    // Set here and not through mvUpdateScrollSizes, which would fit the area to the objects and
    // lose the extra room.
    horizontalScrollBar()->setRange(0, std::max(0, m_scrollSize.width() - client.width()));
    verticalScrollBar()->setRange(0, std::max(0, m_scrollSize.height() - client.height()));
    if (oldZ != newZ)
        mvScrollTo(QPoint(sx, sy));
    mvInvalidateAll();
}

void WorkflowEditor::mvZoomActualSize()
{
    m_canvas->mvSetZoom(1.0);
    mvUpdateScrollSizes(true);
}

// mvZoomToRect expects viewport pixels, as a rubber band gives them, so the objects' rectangle is
// scaled and moved by the scroll position first.
void WorkflowEditor::mvZoomToFit()
{
    if (!m_graph)
        return;
    const double z = mdGetZoom();
    const hs::Rect r = m_graph->moGetObjectsRect();
    const QPoint scroll = moScrollPos();
    mvZoomToRect(
        QRect(int(r.left * z) - scroll.x(), int(r.top * z) - scroll.y(), int(r.width() * z), int(r.height() * z)));
}

void WorkflowEditor::mvZoomToRect(const QRect &r)
{
    if (r.width() <= 0 || r.height() <= 0 || !m_graph)
        return;
    const double z = mdGetZoom();
    QSize client = viewport()->size();
    // The smaller of the two ratios wins, so that the whole rectangle fits. A 400 x 200 rectangle
    // in an 800 x 600 viewport at zoom 1 gives 2 and 3, hence 2.
    double h = std::min(double(client.width()) / r.width() * z, double(client.height()) / r.height() * z);
    // Zooming in moves in whole steps of 0.05 from the present zoom, rounded down so that the
    // rectangle still fits. Zooming out takes the exact value.
    if (h > z)
        h = int((h - z) / 0.05) * 0.05 + z;
    double u = std::min(h, 6.0);
    const hs::Rect b = m_graph->moGetBoundingRect();
    const int Rx = b.right - 10, By = b.bottom - 10;
    // The client area as if its scroll bars were absent.
    if (horizontalScrollBar()->maximum() > 0)
        client.rheight() += horizontalScrollBar()->sizeHint().height();
    if (verticalScrollBar()->maximum() > 0)
        client.rwidth() += verticalScrollBar()->sizeHint().width();
    // The same margin of 5 units that mvUpdateScrollSizes adds to the objects.
    const int m = int(u * 5);
    int W = int(Rx * u), H = int(By * u);
    // How far the objects stick out of the viewport at the new zoom, in pixels; negative when
    // there is room in both directions.
    const int o = std::max(W - client.width(), H - client.height());
    // Overshooting by no more than 100 pixels would bring scroll bars for a sliver. The zoom then
    // goes down in steps of 0.05 until the objects fit or it reaches about 0.15.
    if (m + o >= 1 && m + o <= 100) {
        while (u > 0.15 && m + std::max(W - client.width(), H - client.height()) > 0) {
            u -= 0.05;
            W = int(Rx * u);
            H = int(By * u);
        }
    }
    // Objects beyond the page limit, or a zoom at or below 0.12, leave the view as it is.
    if (W > kPageLimit * u + 1 || H > kPageLimit * u + 1 || u <= 0.12)
        return;
    m_canvas->mvSetZoom(u);
    mvUpdateScrollSizes(true);
    const QPoint scroll = moScrollPos();
    const double k = u / z;
    mvScrollTo(QPoint(horizontalScrollBar()->maximum() > 0 ? int((r.left() + scroll.x()) * k) : 0,
                      verticalScrollBar()->maximum() > 0 ? int((r.top() + scroll.y()) * k) : 0));
}

// One wheel notch is 120 units and makes one step of 0.05. The sign is turned round: a delta of
// 120 gives -1 step and takes zoom 1.0 to 0.95, a negative delta enlarges.
void WorkflowEditor::mvWheel(QPoint client, int delta)
{
    const double steps = -(delta / 120.0);
    // Enlarging stops once the scrolled area is past the page limit at this zoom; shrinking is
    // still possible then.
    if (steps > 0
        && (m_scrollSize.width() > kPageLimit * mdGetZoom() || m_scrollSize.height() > kPageLimit * mdGetZoom()))
        return;
    mvZoomAtPoint(client, steps);
}

void WorkflowEditor::wheelEvent(QWheelEvent *event)
{
    mvWheel(event->position().toPoint(), event->angleDelta().y());
    // Accepted, so that the wheel does not scroll a parent window as well.
    event->accept();
}

// ---------------------------------------------------------------- painting and printing

void WorkflowEditor::mvPaint(QPainter &painter, const QRect &area, bool printing)
{
    if (!m_graph)
        return;
    // The canvas needs its draw rectangle and a fresh layout before it draws. Hit tests and the
    // rubber band lay it out first for the same reason: objects may have moved since the last
    // paint.
    m_canvas->mvSetDrawRect(area);
    m_canvas->mvLayout();
    m_canvas->mvDrawAll(painter, printing);
}

void WorkflowEditor::paintEvent(QPaintEvent *event)
{
    // Settled before the scroll position is read, because new ranges can move the scroll bars.
    if (m_scrollSizesPending)
        mvUpdateScrollSizes(false);
    QPainter painter(viewport());
    const QPoint scroll = moScrollPos();
    const QSize client = viewport()->size();
    if (!m_graph) {
        painter.fillRect(event->rect(), Qt::white);
        return;
    }
    painter.translate(-scroll);
    // The painter is already shifted, so the clip has to be given in canvas pixels, not viewport
    // pixels.
    painter.setClipRect(event->rect().translated(scroll));
    // The drawn area runs from the origin past the visible part and the scrolled area, with 50
    // pixels to spare, so no edge of the viewport is left unpainted.
    const QRect cover(0, 0, std::max(client.width() + scroll.x(), m_scrollSize.width()) + 50,
                      std::max(client.height() + scroll.y(), m_scrollSize.height()) + 50);
    mvPaint(painter, cover, false);
    // The rubber band is kept in viewport pixels, so the shift and the clip are taken off before
    // it is drawn.
    painter.resetTransform();
    painter.setClipping(false);
    if (m_rubberBand && !m_rubberRect.isEmpty()) {
        painter.setPen(QPen(Qt::gray, 2, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(m_rubberRect);
    }
}

// The area is in canvas pixels at the present zoom; its top-left corner becomes the image's pixel
// (0, 0). The rubber band is not part of the picture.
QImage WorkflowEditor::moRender(const QRect &area)
{
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(-area.topLeft());
    mvPaint(painter, area, false);
    return image;
}

// Gives the largest rectangle at the printable area's top-left corner with the proportions of the
// area. Cross-multiplying compares the two shapes without fractions: 400 x 200 on 1000 x 1000
// compares 200000 with 400000, so the width stays 1000 and the height becomes 200 * 1000 / 400 =
// 500.
QRect WorkflowEditor::goFitPrintRect(const QRect &printable, QSize area)
{
    QRect out = printable;
    // An empty size has no proportions and would divide by zero below.
    if (printable.isEmpty() || area.isEmpty())
        return out;
    // Integer divisions, as the page is laid out in device units.
    if (printable.width() * area.height() < area.width() * printable.height())
        out.setHeight(area.height() * printable.width() / area.width());
    else
        out.setWidth(printable.height() * area.width() / area.height());
    return out;
}

// Draws the graph into an image at the present zoom and scales that image onto the page. An empty
// page rectangle means the painter's whole viewport.
void WorkflowEditor::mvPrint(QPainter &painter, const QRect &pageRect)
{
    if (!m_graph)
        return;
    mvUpdateScrollSizes(true);
    // An image without width or height cannot be painted on, so an empty graph still gets one
    // pixel.
    const QSize area = m_scrollSize.expandedTo(QSize(1, 1));
    QImage image(area, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The inner block ends this painter before the image is drawn onto the page.
        QPainter p(&image);
        mvPaint(p, QRect(QPoint(0, 0), area), true);
    }
    const QRect target = goFitPrintRect(pageRect.isEmpty() ? painter.viewport() : pageRect, area);
    painter.drawImage(target, image);
}

// ---------------------------------------------------------------- selection

void WorkflowEditor::mvSyncCanvasSelection()
{
    // The canvas marks drawings, not workflow objects, so the members are translated; a member
    // without a drawing is left out. Call this after each change of m_selection, or the marks go
    // stale.
    std::vector<RefPtr<Wfg::WfObject>> drawings;
    if (m_selection)
        for (const RefPtr<WorkflowObject> &m : m_selection->moMembers())
            if (RefPtr<Wfg::WfObject> d = m->moGetDrawing())
                drawings.push_back(d);
    m_canvas->mvSetSelection(drawings);
    mvInvalidateAll();
}

void WorkflowEditor::mvSelectObjects(const std::list<WorkflowObject *> &objects)
{
    // A selection is rebuilt, not changed in place. The old one drops its references here, so the
    // objects passed in must be held elsewhere, by the graph or by the caller.
    m_selection.reset();
    if (!objects.empty() && m_graph) {
        m_selection = new WorkflowObjectSelection(m_graph.get());
        m_selection->mvAddObjects(objects);
        // Nothing selected is kept as a null pointer, not as an empty selection, which lets other
        // methods test m_selection alone.
        if (m_selection->miGetCount() == 0)
            m_selection.reset();
    }
    mvSyncCanvasSelection();
}

void WorkflowEditor::mvSelectObject(WorkflowObject *object)
{
    if (object)
        mvSelectObjects({object});
    else
        mvSelectObjects({});
}

std::list<WorkflowObject *> WorkflowEditor::moSelectedObjects() const
{
    std::list<WorkflowObject *> out;
    if (m_selection)
        for (const RefPtr<WorkflowObject> &m : m_selection->moMembers())
            out.push_back(m.get());
    return out;
}

// Goes through a plain list and mvSelectObjects, so that the canvas marks are renewed as well.
void WorkflowEditor::mvAddToSelection(WorkflowObject *object)
{
    std::list<WorkflowObject *> list = moSelectedObjects();
    list.push_back(object);
    mvSelectObjects(list);
}

bool WorkflowEditor::mbSelectionContains(const WorkflowObject *object) const
{
    // The selection is itself a workflow object; asked about itself it must not count as its own
    // member.
    return m_selection && object && object != m_selection.get() && m_selection->mbIsOrContains(object);
}

void WorkflowEditor::mvRemoveFromSelection(WorkflowObject *object)
{
    if (!m_selection)
        return;
    std::list<WorkflowObject *> list = moSelectedObjects();
    list.remove(object);
    mvSelectObjects(list);
}

// Takes the object out when it is selected and adds it at the end when it is not. Removing the
// last member leaves m_selection null, which mvLeftDown has to allow for.
void WorkflowEditor::mvToggleSelection(WorkflowObject *object)
{
    if (!m_selection) {
        mvSelectObject(object);
        return;
    }
    std::list<WorkflowObject *> list = moSelectedObjects();
    if (std::find(list.begin(), list.end(), object) != list.end()) {
        list.remove(object);
        // A press on a transition selects its arrow nodes along with it, so they have to leave
        // with it too.
        if (object->meGetType() == WfType_Transition)
            for (const RefPtr<WorkflowObjectNode> &n : static_cast<WorkflowObjectTransition *>(object)->moGetNodes())
                list.remove(n.get());
    } else {
        list.push_back(object);
    }
    mvSelectObjects(list);
}

void WorkflowEditor::mvDropCanvasMarks()
{
    // Clears only the canvas's marks; m_selection stays, and mvSyncCanvasSelection can show it
    // again.
    m_canvas->mvSetHot(nullptr);
    m_canvas->mvSetSelection({});
}

void WorkflowEditor::mvSetDocumentModified(bool modified)
{
    // Edits of a workflow that cannot be saved leave nothing to save: the
    // window closes without the question.
    if (modified && m_graph && m_graph->mbIsReadOnly())
        return;
    if (m_doc)
        m_doc->setProperty("modified", modified);
}

// ---------------------------------------------------------------- hit tests and input

int WorkflowEditor::miHitTest(QPoint p, RefPtr<WorkflowObject> &out)
{
    // The point is in canvas pixels. The answer is 0 for nothing, 1 for a body, 64 for a clickable
    // part and 32 for a part that cannot be dragged. The values 2, 4, 8 and 16 are edges and their
    // sums corners, as the cursor shapes in tick() show.
    out.reset();
    if (!m_graph)
        return 0;
    m_canvas->mvLayout();
    const double z = mdGetZoom();
    int result = 0;
    // Two tests meet here: the canvas names the drawing at the point, and the object says which of
    // its own parts lies there. The object's test decides whether it counts as hit at all.
    auto test = [&](WorkflowObject *o) -> bool {
        if (o->mbIsDisabled())
            return false;
        RefPtr<Wfg::WfObject> drawing;
        const int d = m_canvas->miHitTest(p, drawing);
        const int e = o->miHitTest(p, z);
        if (e == 0)
            return false;
        if (d == 1 || d == 2) {
            WorkflowObject *owner = drawing ? drawing->mpoGetOwner() : nullptr;
            // The line of a transition that the canvas finds at the point goes before the object
            // being tested, unless that object is an arrow node.
            if (owner && owner->meGetType() == WfType_Transition && d == 1 && o->meGetType() != WfType_Node) {
                out = RefPtr<WorkflowObject>(owner);
                result = e;
            } else {
                out = RefPtr<WorkflowObject>(o);
                result = 1;
            }
        } else {
            out = RefPtr<WorkflowObject>(o);
            result = e;
        }
        return true;
    };
    bool found = false;
    // Selected members are asked first, so that one of them keeps the press where objects overlap.
    // The loop runs on a copy of the members.
    if (m_selection)
        for (const RefPtr<WorkflowObject> &m : std::vector<RefPtr<WorkflowObject>>(m_selection->moMembers()))
            if ((found = test(m.get())))
                break;
    if (!found)
        for (const RefPtr<WorkflowObject> &o : m_graph->moGetObjects())
            if ((found = test(o.get())))
                break;
    mvInvalidateAll();
    return result;
}

// The press has one of four uses, tried in this order: it starts a rubber band or a zoom drag on
// free canvas, answers a running pick, changes the selection, or begins a drag of what it hit.
// Moving is left to tick(), finishing to mvLeftUp.
void WorkflowEditor::mvLeftDown(QPoint pt, Qt::KeyboardModifiers mods)
{
    if (m_dragKind != 0 || !m_graph)
        return;
    // What this press starts is a new undo step, apart from whatever came before.
    m_graph->mvEndAllUndoGroups();
    m_rubberBand = false;
    m_anchor = pt;
    m_lastDocPoint = moClientToDoc(pt);
    // m_lastDocPoint still carries the zoom, so the page limit is scaled before the comparison.
    // Presses beyond the page do nothing.
    const double z = mdGetZoom();
    if (m_lastDocPoint.x() >= kPageLimit * z || m_lastDocPoint.y() >= kPageLimit * z)
        return;
    const bool ctrl = mods & Qt::ControlModifier;
    RefPtr<WorkflowObject> hit;
    int e = miHitTest(m_lastDocPoint, hit);
    // With Ctrl a press on a name or an icon is meant for the selection, so it counts as a press
    // on the body.
    if (ctrl && e == 64)
        e = 1;
    // In a zoom mode a hit on an object makes no difference. Mode 1 remembers where its drag
    // starts; the other modes open a rubber band.
    if (e == 0 || !hit || m_mouseMode != 0) {
        if (!ctrl)
            mvSelectObject(nullptr);
        if (m_mouseMode == 1) {
            m_zoomDragPoint = pt;
        } else {
            m_rubberRect = QRect();
            m_rubberBand = true;
        }
        // A point pick is answered by a press on free canvas. The point is stored first;
        // mvCancelPick then ends the loop and leaves the point alone, which is how mbPickPoint
        // learns of it.
        if (m_pickLoop && !m_pickTypes.empty() && m_pickTypes.front() == kPickPoint)
            m_pickedPoint = pt;
        mvCancelPick();
        return;
    }
    if (m_pickLoop && !m_pickTypes.empty()) {
        // A press on the excluded object or on one of the wrong type is swallowed, and the pick
        // goes on.
        if (hit.get() != m_pickExcluded.get()
            && std::find(m_pickTypes.begin(), m_pickTypes.end(), hit->meGetType()) != m_pickTypes.end()) {
            if (m_pickMakesSelection)
                mvSelectObject(hit.get());
            else
                mvToggleSelection(hit.get());
            // kPicked at the front tells mpoPickObject that the loop ended with an answer;
            // mvCancelPick leaves the list empty instead.
            m_pickTypes = {kPicked};
            m_pickedPoint = pt;
            m_pickLoop->quit();
        }
        return;
    }
    RefPtr<WorkflowObject> drag;
    bool toggledEmpty = false;
    bool nodeInstead = false;
    if (!ctrl && m_selection) {
        // A press outside the selection, or on an arrow node, drops the selection; the block
        // further down then selects anew. A press inside it drags all members together.
        if (hit->meGetType() == WfType_Node || !m_selection->mbIsOrContains(hit.get())) {
            mvSelectObject(nullptr);
        } else {
            // The members may have moved since the selection was made, so its bounds are renewed
            // before it is hit-tested as one object.
            m_selection->mvUpdateBounds();
            e = m_selection->miHitTest(m_lastDocPoint, z);
            if (e == 0)
                return;
            drag = RefPtr<WorkflowObject>(m_selection.get());
        }
    } else if (ctrl && m_selection) {
        WorkflowObject *target = hit.get();
        // With Ctrl an arrow node stands for its transition, taken by the body.
        if (target->meGetType() == WfType_Node) {
            if (auto *t = static_cast<WorkflowObjectNode *>(target)->mpoGetTransition())
                target = t;
            e = 1;
        }
        // A press on an edge with Ctrl drags that object's edge and leaves the selection as it is.
        if (e != 1) {
            drag = RefPtr<WorkflowObject>(target);
        } else {
            // The toggle rebuilds the selection, so this reference keeps the object for the drag.
            RefPtr<WorkflowObject> keep(target);
            mvToggleSelection(target);
            if (m_selection) {
                if (target->meGetType() == WfType_Transition)
                    static_cast<WorkflowObjectTransition *>(target)->mvSelectNodes(this);
                drag = RefPtr<WorkflowObject>(m_selection.get());
            } else {
                // The toggle emptied the selection: the object is still dragged.
                toggledEmpty = true;
                drag = keep;
            }
        }
    }
    if (!m_selection && !toggledEmpty && !drag) {
        WorkflowObject *target = hit.get();
        // A node hit elsewhere than on its body shows its transition as selected, but the node
        // itself is what gets dragged.
        if (target->meGetType() == WfType_Node && e != 1) {
            if (auto *t = static_cast<WorkflowObjectNode *>(target)->mpoGetTransition()) {
                mvSelectObject(t);
                nodeInstead = true;
            }
        } else {
            mvSelectObject(target);
            if (target->meGetType() == WfType_Node) {
                auto *node = static_cast<WorkflowObjectNode *>(target);
                WorkflowObjectNode *prev = node->mpoGetPrevious(), *next = node->mpoGetNext();
                const QPoint pd(int(m_lastDocPoint.x() / z), int(m_lastDocPoint.y() / z));
                // A segment needs both its nodes, so the neighbour on the pressed side is selected
                // too. With the previous node at y 100, this one at y 200 and the press at y 130,
                // the distances are 30 and 70 and the previous node joins.
                if (prev) {
                    // Equal x means the segment to the previous node runs vertically, so the
                    // distances are measured along y, else along x.
                    const bool alongY = prev->miGetX() == node->miGetX();
                    const int toPrev = alongY ? std::abs(pd.y() - prev->miGetY()) : std::abs(pd.x() - prev->miGetX());
                    const int toNode = alongY ? std::abs(pd.y() - node->miGetY()) : std::abs(pd.x() - node->miGetX());
                    if (toPrev <= toNode)
                        mvToggleSelection(prev);
                    else if (next)
                        mvToggleSelection(next);
                } else if (next) {
                    mvToggleSelection(next);
                }
            }
            if (target->meGetType() == WfType_Transition)
                static_cast<WorkflowObjectTransition *>(target)->mvSelectNodes(this);
        }
        drag = nodeInstead ? hit : RefPtr<WorkflowObject>(m_selection.get());
    }
    // Part 32 does not drag. The object may also refuse; then no drag state is set and the release
    // finds nothing to end.
    if (drag && e != 32 && drag->mbBeginDrag(m_dragOffset, m_lastDocPoint, e, this)) {
        m_dragObject = drag;
        m_dragKind = e;
        // No real pointer position equals this one, so the next tick works on the drag even if the
        // mouse has not moved.
        m_tickPointer = QPoint(-1, -1);
    }
}

// A running object drag is not moved here: the pointer is noted and tick() does the work. Only
// zoom drags, the rubber band and drags that leave the canvas act at once.
void WorkflowEditor::mvMouseMove(QPoint pt, Qt::MouseButtons buttons)
{
    m_pointer = pt;
    m_buttons = buttons;
    if (m_cursorTip)
        m_cursorTip->mvFollowCursor();
    if (m_mouseMode == 1 && m_zoomDragPoint.x() > 0) {
        // Each pixel downwards adds 0.01 to the zoom and each pixel upwards takes it off, so 40
        // pixels down turn 1.0 into 1.4. The start point moves along, so every move counts only
        // its own distance.
        const int dy = pt.y() - m_zoomDragPoint.y();
        const double z = mdGetZoom() + dy * 0.01;
        m_zoomDragPoint = pt;
        const hs::Rect b = m_graph ? m_graph->moGetBoundingRect() : hs::Rect();
        // Past the page limit or at 0.12 and below the zoom keeps its last value, while the drag
        // goes on.
        if ((b.right - 10) * z <= kPageLimit && (b.bottom - 10) * z <= kPageLimit && z > 0.12) {
            m_canvas->mvSetZoom(z);
            mvUpdateScrollSizes(true);
        }
        return;
    }
    if (m_rubberBand) {
        const double z = mdGetZoom();
        const QPoint scroll = moScrollPos();
        // The band stops at the page's edge, converted into viewport pixels.
        const QPoint c(std::min(pt.x(), int(kPageLimit * z) - scroll.x()),
                       std::min(pt.y(), int(kPageLimit * z) - scroll.y()));
        m_rubberRect = QRect(m_anchor, c).normalized();
        viewport()->update();
        return;
    }
    // A press on a clickable part turns into a drag out of the canvas once the pointer leaves the
    // object's rectangle. That rectangle is in model units, hence the division by the zoom.
    if ((buttons & Qt::LeftButton) && m_dragObject && m_dragKind == 64) {
        const double z = mdGetZoom();
        const QPoint d = moClientToDoc(pt);
        const hs::Rect &r = m_dragObject->mpoGetRect();
        const QPoint u(int(d.x() / z), int(d.y() / z));
        if (u.x() < r.left || u.x() > r.right || u.y() < r.top || u.y() > r.bottom)
            m_dragObject->mbDragOut(this);
    } else if ((buttons & Qt::LeftButton) && m_dragObject && m_dragKind == 1 && m_pane && m_pane->isVisible()) {
        // A body dragged onto the archived-states pane goes there.
        if (m_pane->rect().contains(m_pane->mapFromGlobal(viewport()->mapToGlobal(pt))))
            m_dragObject->mbDragOut(this);
    }
}

// Runs on the timer and does the work for the last noted pointer position: it moves a running
// drag, or sets the cursor for what lies under the pointer.
void WorkflowEditor::tick()
{
    // A negative x means that no position is known yet; an unchanged one needs no work.
    if (m_pointer == m_tickPointer || m_pointer.x() < 0)
        return;
    m_tickPointer = m_pointer;
    const QPoint doc = moClientToDoc(m_pointer);
    if (m_dragKind != 0 && m_dragKind != 64 && m_dragObject) {
        // Both are cleared first because mvDragTo may rebuild a route: mvRemoveObject then notes
        // the lost node in m_nodeDragGone, and mvBeginNodeDrag leaves the new one in m_handOver.
        m_handOver.reset();
        m_nodeDragGone = 0;
        m_dragObject->mvDragTo(m_dragOffset, doc, m_dragKind, this);
        // The route was rebuilt under the drag: its new node goes on.
        if (m_handOver && m_handOver != m_dragObject)
            m_dragObject = std::move(m_handOver);
        m_handOver.reset();
        m_nodeDragGone = 0;
        // The move may have asked for new scroll sizes; they are settled now, growing only.
        if (m_scrollSizesPending)
            mvUpdateScrollSizes(false);
        mvInvalidateAll();
        return;
    }
    // A pick shows the plain arrow, whatever lies under the pointer.
    if (!m_graph || m_pickLoop) {
        viewport()->setCursor(Qt::ArrowCursor);
        return;
    }
    RefPtr<WorkflowObject> hit;
    int code = miHitTest(doc, hit);
    if ((QApplication::keyboardModifiers() & Qt::ControlModifier) && code == 64)
        code = 1;
    // The cursor tells what a press would do.
    Qt::CursorShape shape = Qt::SizeAllCursor;
    if (m_mouseMode == 1)
        shape = Qt::SizeVerCursor;
    else if (m_mouseMode == 2)
        shape = Qt::CrossCursor;
    else if (code == 0 || code == 32)
        shape = Qt::ArrowCursor;
    else if (code == 2 || code == 8)
        shape = Qt::SizeHorCursor;
    else if (code == 4 || code == 16)
        shape = Qt::SizeVerCursor;
    else if (code == 6 || code == 24)
        shape = Qt::SizeFDiagCursor;
    else if (code == 12 || code == 18)
        shape = Qt::SizeBDiagCursor;
    else if (code == 64)
        shape = Qt::PointingHandCursor;
    viewport()->setCursor(shape);
}

void WorkflowEditor::mvRemoveObject(WorkflowObject *object, bool recordUndo, bool redraw)
{
    // The arrow node under a segment drag leaves with a rebuilt route: the
    // orientation of its segment says which new node takes the drag over.
    if (object && m_dragKind != 0 && m_dragKind != 64 && object == m_dragObject.get()
        && object->meGetType() == WfType_Node) {
        auto *node = static_cast<WorkflowObjectNode *>(object);
        // A node stands for the segment to its next node, so the last node of a route has none to
        // hand over. 1 means a horizontal segment, 2 a vertical one.
        if (node->mpoGetNext())
            m_nodeDragGone = node->mbIsHorizontal() ? 1 : 2;
    }
    // The removal itself is the base class's; only the note for the drag is added here.
    WorkflowView::mvRemoveObject(object, recordUndo, redraw);
}

void WorkflowEditor::mvBeginNodeDrag(WorkflowObject *middle)
{
    // Taken and cleared at once, so one lost node is handed over at most once.
    const int gone = m_nodeDragGone;
    m_nodeDragGone = 0;
    if (!gone || !middle || middle->meGetType() != WfType_Node)
        return;
    auto *t = static_cast<WorkflowObjectNode *>(middle)->mpoGetTransition();
    if (!t)
        return;
    // Of the new route's segments that run the same way as the dragged one,
    // the one nearest the pointer goes on moving with it; a segment between
    // two bends before one that ends on a box, which its box holds.
    const double z = mdGetZoom();
    // Before the first noted pointer position the point of the press serves instead.
    const QPoint doc = moClientToDoc(m_pointer.x() >= 0 ? m_pointer : m_anchor);
    const QPoint p(int(doc.x() / z), int(doc.y() / z));
    WorkflowObjectNode *best = nullptr;
    int bestDistance = INT_MAX;
    // Reads the node after the next one, so it may be asked only about a node that has a next;
    // both loops test that first.
    const auto inner = [](WorkflowObjectNode *n) { return n->mpoGetPrevious() && n->mpoGetNext()->mpoGetNext(); };
    bool anyInner = false;
    for (const RefPtr<WorkflowObjectNode> &n : t->moGetNodes())
        anyInner = anyInner || (n->mpoGetNext() && n->mbIsHorizontal() == (gone == 1) && inner(n.get()));
    for (const RefPtr<WorkflowObjectNode> &n : t->moGetNodes()) {
        WorkflowObjectNode *next = n->mpoGetNext();
        if (!next || n->mbIsHorizontal() != (gone == 1) || (anyInner && !inner(n.get())))
            continue;
        // Across the segment, and beyond its ends along it.
        const bool horizontal = gone == 1;
        // Distance across the segment plus how far the point lies past its ends. For a segment
        // from (100, 50) to (200, 50) and the point (230, 60) it is 10 + 30 = 40.
        const int across = std::abs(horizontal ? p.y() - n->miGetY() : p.x() - n->miGetX());
        const int a = horizontal ? n->miGetX() : n->miGetY(), b = horizontal ? next->miGetX() : next->miGetY();
        const int along = horizontal ? p.x() : p.y();
        const int beyond = std::max({0, std::min(a, b) - along, along - std::max(a, b)});
        const int distance = across + beyond;
        // On equal distances the earlier node of the route stays.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = n.get();
        }
    }
    if (!best)
        return;
    QPoint offset;
    // The new node takes over the same kind of drag. If it refuses, the old offset stays and
    // nothing is handed over; tick() puts m_handOver into m_dragObject.
    if (best->mbBeginDrag(offset, doc, m_dragKind, this)) {
        m_handOver = RefPtr<WorkflowObject>(best);
        m_dragOffset = offset;
    }
}

void WorkflowEditor::mvEndRubberBand()
{
    // In mode 1 there is no band to end. In mode 2 the band is the area to zoom to, so the mode
    // must still be set when this is called.
    if (m_mouseMode == 0 || m_mouseMode == 2) {
        const bool was = m_rubberBand;
        m_rubberBand = false;
        if (was && m_mouseMode == 2)
            mvZoomToRect(m_rubberRect);
        m_rubberRect = QRect();
        viewport()->update();
    }
}

void WorkflowEditor::mvEndDrag()
{
    // The drag state is cleared before the object hears of the end, so that calls coming back into
    // the editor find no drag running. The local reference keeps the object alive meanwhile.
    const RefPtr<WorkflowObject> object = std::move(m_dragObject);
    const bool dragging = m_dragKind != 0;
    m_dragKind = 0;
    m_dragObject.reset();
    if (dragging && object)
        object->mvEndDrag(this);
}

void WorkflowEditor::mvLeftUp(QPoint pt, Qt::KeyboardModifiers mods)
{
    // The band selects what it touches, except in mode 2, where mvEndRubberBand zooms to it. A
    // band that touches nothing leaves the selection alone; without Ctrl the press has already
    // dropped it.
    if (m_rubberBand && m_mouseMode != 2 && !m_rubberRect.isEmpty()) {
        std::vector<RefPtr<Wfg::WfObject>> found;
        m_canvas->mvLayout();
        // The band is in viewport pixels and the drawings are in canvas pixels, hence the shift by
        // the scroll position.
        m_canvas->mvCollectIntersecting(m_rubberRect.translated(moScrollPos()), found);
        if (!found.empty()) {
            std::list<WorkflowObject *> list =
                (mods & Qt::ControlModifier) ? moSelectedObjects() : std::list<WorkflowObject *>();
            for (const RefPtr<Wfg::WfObject> &d : found)
                if (WorkflowObject *o = d->mpoGetOwner()) {
                    if (std::find(list.begin(), list.end(), o) == list.end())
                        list.push_back(o);
                    // A transition brings its arrow nodes along, as it does when it is pressed.
                    if (o->meGetType() == WfType_Transition)
                        for (const RefPtr<WorkflowObjectNode> &n :
                             static_cast<WorkflowObjectTransition *>(o)->moGetNodes())
                            list.push_back(n.get());
                }
            mvSelectObjects(list);
        }
    }
    mvEndRubberBand();
    // Kept aside because the mode ends with the release, while the property window below opens
    // only for a press made outside the zoom modes.
    const int mode = m_mouseMode;
    m_mouseMode = 0;
    m_zoomDragPoint = QPoint(-1, -1);
    if (m_dragKind == 64) {
        // Pressed and released on a clickable part (a name, an icon): the
        // object's property window opens.
        RefPtr<WorkflowObject> object = m_dragObject;
        // The drag ends before the window opens, so that it does not go on behind the dialog.
        mvEndDrag();
        if (mode == 0 && object)
            mvShowProperties(object.get());
    } else if (m_dragKind != 0 && m_dragObject) {
        // The last position the pointer reached counts.
        m_pointer = pt;
        // The timer may be up to 25 ms behind the mouse; without this step the object would stop
        // short of where it was released.
        tick();
        mvEndDrag();
        mvUpdateScrollSizes(false);
    }
    // Closes the undo step of the drag, so that the next edit starts its own.
    if (m_graph)
        m_graph->mvEndAllUndoGroups();
}

void WorkflowEditor::mvRightDown(QPoint pt, Qt::KeyboardModifiers mods)
{
    // A right press also means "never mind" for a running pick.
    mvCancelPick();
    if (m_mouseMode == 1 || m_mouseMode == 2 || (mods & (Qt::ControlModifier | Qt::ShiftModifier)) || !m_graph)
        return;
    const QPoint doc = moClientToDoc(pt);
    const double z = mdGetZoom();
    if (doc.x() >= kPageLimit * z || doc.y() >= kPageLimit * z)
        return;
    RefPtr<WorkflowObject> hit;
    const int e = miHitTest(doc, hit);
    // A band or drag still going would be left hanging once the menu takes the mouse.
    mvEndRubberBand();
    mvEndDrag();
    const QPoint screen = viewport()->mapToGlobal(pt);
    if (e && hit) {
        WorkflowObject *target = hit.get();
        // One of several selected objects stands for the whole group, and its menu acts on all of
        // them. Otherwise the object becomes the selection first, because Copy, Cut and Delete
        // work on the selection.
        if (m_selection && m_selection->mbIsOrContains(target) && target->meGetType() != WfType_Node
            && m_selection->miGetCount() > 1)
            target = m_selection.get();
        else
            mvSelectObject(target);
        mvShowObjectMenu(target, screen);
        return;
    }
    mvSelectObject(nullptr);
    const int command = miRunMenu(moCanvasMenu(), screen);
    // The menu answers 0 when nothing was chosen. The point goes on in model units, so that new or
    // pasted objects land where the press was.
    if (command)
        mvRunCanvasCommand(command, QPoint(int(doc.x() / z), int(doc.y() / z)));
}

int WorkflowEditor::miRunMenu(const QList<MenuItem> &items, QPoint screen)
{
    // A runner that is set answers in place of the popup.
    if (m_menuRunner)
        return m_menuRunner(items, screen);
    // The owner-drawn popup menu of the shared controls.
    PopupMenu menu;
    for (const MenuItem &item : items) {
        // Command 0 marks a separator, so no real entry may use it; it is also the answer for a
        // closed menu.
        if (item.command == 0)
            menu.mvAddSeparator();
        else
            menu.mvAddItem(unsigned(item.command), 0, item.text, hs::IconHandle(), item.enabled, false, 16);
    }
    unsigned chosen = 0;
    return menu.mbCreate(this, &screen, &chosen) ? int(chosen) : 0;
}

void WorkflowEditor::mvShowObjectMenu(WorkflowObject *target, QPoint screen)
{
    // An arrow node has no menu.
    if (!target || target->meGetType() == WfType_Node)
        return;
    QList<MenuItem> items;
    // A selection of one is treated like its object, so the entries for that object's type can be
    // offered.
    const bool single = target->meGetType() != WfType_Selection || m_selection->miGetCount() == 1;
    WorkflowObject *object = target;
    if (single && target->meGetType() == WfType_Selection)
        object = m_selection->moMembers().front().get();
    // A selection of several objects offers only Delete; one object Copy,
    // Cut and, for a workflow of a vault, Delete.
    const bool vault = m_graph && m_graph->mpoGetVault();
    if (single) {
        items.append({57634, wfed::text(12, QStringLiteral("Copy")), true});
        items.append({57635, wfed::text(13, QStringLiteral("Cut")), true});
    }
    if (!single || vault)
        items.append({1000, wfed::text(14, QStringLiteral("Delete")), true});
    const int type = object->meGetType();
    if (single && (type == WfType_Transition || type == WfType_State || type == WfType_Link)) {
        items.append({0, QString(), false});
        items.append({1, wfed::text(52, QStringLiteral("Properties...")), true});
    }
    if (single && type == WfType_State) {
        auto *state = static_cast<WorkflowObjectState *>(object);
        // Archiving moves the state into the pane, so without a pane the entry is left out. A
        // state that offers it but cannot be archived now shows it greyed.
        if (state->mbOffersArchive() && m_pane) {
            items.append({0, QString(), false});
            items.append({194, wfed::text(194, QStringLiteral("Archive")), state->mbCanArchive()});
        }
    }
    // The menu runs its own event loop; the reference keeps the object for the command that
    // follows.
    RefPtr<WorkflowObject> keep(object);
    switch (miRunMenu(items, screen)) {
    case 1000:
        mvDeleteSelection();
        break;
    case 1:
        mvShowProperties(object);
        break;
    case 57634:
        mvCopyToClipboard(false);
        break;
    case 57635:
        mvCopyToClipboard(true);
        break;
    case 194:
        static_cast<WorkflowObjectState *>(object)->mbArchive(this);
        break;
    default:
        break;
    }
}

QList<WorkflowEditor::MenuItem> WorkflowEditor::moCanvasMenu() const
{
    QList<MenuItem> items;
    items.append({1, wfed::text(9, QStringLiteral("Select All")), true});
    items.append({3, wfed::text(10, QStringLiteral("Paste")), mbCanPaste()});
    items.append({0, QString(), false});
    const QString newText = wfed::text(11, QStringLiteral("New"));
    static const std::pair<int, const char16_t *> kTypes[] = {
        {WfType_State, u"State"}, {WfType_Transition, u"Transition"}, {WfType_Link, u"Workflow Link"}};
    int i = 0;
    for (const auto &[type, name] : kTypes) {
        bool can = false;
        try {
            // Asking may read the vault and throw. The entry is greyed then, and the menu still
            // opens.
            can = m_graph && m_graph->mbCanCreateObjectType(type);
        } catch (const ComError &) {
            can = false; // the vault's workflows could not be read
        }
        // The number is 1000 plus the position in kTypes. mvRunCanvasCommand turns it back with
        // its own array, so both must keep the same order.
        items.append({1000 + i, newText + QLatin1Char(' ') + QString::fromUtf16(name), can});
        ++i;
    }
    return items;
}

void WorkflowEditor::mvRunCanvasCommand(int command, QPoint docPoint)
{
    if (command == 1 && m_graph) {
        std::list<WorkflowObject *> all;
        for (const RefPtr<WorkflowObject> &o : m_graph->moGetObjects())
            all.push_back(o.get());
        mvSelectObjects(all);
        return;
    }
    if (command == 3) {
        mvPasteFromClipboard(&docPoint);
        return;
    }
    static const int kTypes[] = {WfType_State, WfType_Transition, WfType_Link};
    // Numbers outside the three types, which cover the rest of the menu's range, do nothing.
    if (command >= 1000 && command < 1003)
        mvNewObject(kTypes[command - 1000], docPoint);
}

void WorkflowEditor::mvCancelPick()
{
    if (!m_pickLoop)
        return;
    // An empty list tells mpoPickObject that the pick was cancelled. m_pickLoop is left for that
    // method to clear once its loop has returned.
    m_pickTypes.clear();
    m_pickExcluded.reset();
    m_pickLoop->quit();
}

// Waits in a nested event loop until mvLeftDown takes an object of one of the types or
// mvCancelPick ends the wait. Returns null for a cancelled pick, for one asked while another runs,
// and when the editor goes meanwhile.
WorkflowObject *WorkflowEditor::mpoPickObject(const std::list<int> &types, const QString &prompt, bool makeSelection,
                                              const WorkflowObject *exclude)
{
    if (m_pickLoop)
        return nullptr;
    QPointer<WorkflowEditor> alive(this);
    m_pickedPoint = QPoint(-1, -1);
    m_pickExcluded = RefPtr<WorkflowObject>(const_cast<WorkflowObject *>(exclude));
    m_pickTypes = types;
    // Tells mvLeftDown whether the picked object replaces the selection or is toggled into it.
    m_pickMakesSelection = makeSelection;
    QEventLoop loop;
    m_pickLoop = &loop;
    // Closing the window while a pick runs is refused.
    QWidget *top = window();
    // The filter is on the top window only while the loop runs; mpoPickObject takes it off again.
    top->installEventFilter(this);
    if (!prompt.isEmpty()) {
        m_cursorTip = new CursorTip(this);
        m_cursorTip->mvShow(prompt);
    }
    viewport()->update();
    loop.exec();
    // The editor was destroyed while the loop ran, so no member may be touched any more.
    if (!alive)
        return nullptr;
    top->removeEventFilter(this);
    m_pickLoop = nullptr;
    delete m_cursorTip.data();
    const bool picked = !m_pickTypes.empty() && m_pickTypes.front() == kPicked;
    m_pickTypes.clear();
    m_pickExcluded.reset();
    viewport()->update();
    if (!picked || !m_selection || m_selection->moMembers().empty())
        return nullptr;
    // The picked object is read back as the last member of the selection, and its type is checked
    // once more before it is returned.
    WorkflowObject *last = m_selection->moMembers().back().get();
    return std::find(types.begin(), types.end(), last->meGetType()) != types.end() ? last : nullptr;
}

bool WorkflowEditor::mbPickPoint(const QString &prompt, QPoint &point)
{
    // The pick runs an event loop, during which the view may go.
    QPointer<WorkflowEditor> alive(this);
    // The pick answers null whether a point was pressed or not, since no object matches
    // kPickPoint; the result comes through m_pickedPoint.
    if (mpoPickObject({kPickPoint}, prompt, true, nullptr) || !alive)
        return false;
    // The press that gave the point also opened a rubber band in mvLeftDown; it must not go on.
    m_rubberBand = false;
    if (m_pickedPoint.x() < 0 && m_pickedPoint.y() < 0)
        return false;
    // The model takes the point in document units.
    const QPoint doc = moClientToDoc(m_pickedPoint);
    const double z = mdGetZoom();
    point = QPoint(int(doc.x() / z), int(doc.y() / z));
    return true;
}

bool WorkflowEditor::eventFilter(QObject *watched, QEvent *event)
{
    // Closing would destroy the editor while its nested loop still stands on the stack.
    if (m_pickLoop && event->type() == QEvent::Close) {
        event->ignore();
        return true;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

// ---------------------------------------------------------------- Qt events

void WorkflowEditor::mousePressEvent(QMouseEvent *event)
{
    const QPoint pt = event->position().toPoint();
    // tick() and a drag that begins here work from this position, also when no move came before
    // the press.
    m_pointer = pt;
    if (event->button() == Qt::LeftButton)
        mvLeftDown(pt, event->modifiers());
    else if (event->button() == Qt::RightButton)
        mvRightDown(pt, event->modifiers());
}

void WorkflowEditor::mouseMoveEvent(QMouseEvent *event) { mvMouseMove(event->position().toPoint(), event->buttons()); }

void WorkflowEditor::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        mvLeftUp(event->position().toPoint(), event->modifiers());
}

void WorkflowEditor::mvShowSelectionProperties()
{
    // Enter opens the properties of the one selected object (a transition
    // selected with its arrow nodes counts as one).
    if (!m_selection || m_pickLoop)
        return;
    WorkflowObject *only = nullptr;
    for (const RefPtr<WorkflowObject> &m : m_selection->moMembers()) {
        // Arrow nodes are passed over, so a transition with its nodes is still one object; a
        // second real object ends the search.
        if (m->meGetType() == WfType_Node)
            continue;
        if (only)
            return;
        only = m.get();
    }
    // Only arrow nodes are selected: they lead to their transition. The cast holds because any
    // other type would have set "only" above.
    if (!only && !m_selection->moMembers().empty())
        if (auto *t = static_cast<WorkflowObjectNode *>(m_selection->moMembers().front().get())->mpoGetTransition())
            only = t;
    if (only)
        mvShowProperties(only);
}

void WorkflowEditor::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // The frame of the view: the document window inside the program's
    // main window, else the view's own window.
    QWidget *frame = window();
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<QMdiSubWindow *>(w)) {
            frame = w;
            break;
        }
    }
    // Shown again in the same frame: the hook is already in place.
    if (frame == m_closeFrame.data())
        return;
    if (!m_closeHook) {
        // The hook swallows the close when mbSettleOpenProperties says that an edit is still
        // undecided.
        m_closeHook = new wfed::EventHook(this, [this](QObject *, QEvent *e) {
            if (e->type() != QEvent::Close || mbSettleOpenProperties())
                return false;
            e->ignore();
            return true;
        });
    }
    // The view may have been moved into another frame; the old one must no longer ask about it.
    if (m_closeFrame)
        m_closeFrame->removeEventFilter(m_closeHook);
    m_closeFrame = frame;
    frame->installEventFilter(m_closeHook);
}

// Asks about each open property window with unsaved edits. True means that the frame may close,
// false that it has to stay.
bool WorkflowEditor::mbSettleOpenProperties()
{
    if (!m_graph)
        return true;
    // The objects whose windows are open, in the graph's order.
    std::vector<RefPtr<WorkflowObject>> objects;
    // References are collected first, because applying a dialog may change the graph's list during
    // the loop.
    for (const RefPtr<WorkflowObject> &o : m_graph->moGetObjects())
        if (o->meGetType() == WfType_State || o->meGetType() == WfType_Transition)
            objects.push_back(o);
    for (const RefPtr<WorkflowObject> &o : objects) {
        QPointer<QDialog> dialog;
        bool changed = false;
        QString name = o->moGetName().trimmed();
        if (o->meGetType() == WfType_State) {
            StatePropDlg *d = StatePropDlg::mpoOpenDialog(static_cast<WorkflowObjectState *>(o.get()));
            dialog = d;
            // A window without changes, or one that is hidden, is passed over without a question.
            changed = d && d->isVisible() && d->mbHasChanges();
            if (name.isEmpty())
                name = wfed::text(108, QStringLiteral("New State"));
        } else {
            TransitionPropDlg *d = TransitionPropDlg::mpoOpenDialog(static_cast<WorkflowObjectTransition *>(o.get()));
            dialog = d;
            changed = d && d->isVisible() && d->mbHasChanges();
        }
        if (!changed)
            continue;
        // Brought to the front, so that the user sees which edits the question is about.
        dialog->raise();
        dialog->activateWindow();
        const int answer = wfed::messageBox(
            wfed::format(wfed::text(0,
                                    QStringLiteral("The properties of '%s' have been changed. Do you want to "
                                                   "apply the changes?")),
                         name),
            MB_YESNOCANCEL | MB_ICONEXCLAMATION, dialog.data());
        if (answer == IDYES) {
            // Accepting may delete the dialog, which is why the QPointer is tested again
            // afterwards.
            dialog->accept();
            // OK refused what was typed (and said why): the window stays.
            if (dialog && dialog->isVisible())
                return false;
        } else if (answer == IDNO) {
            dialog->reject();
        } else {
            // Cancel keeps the frame open and leaves this window and the remaining ones untouched;
            // answers given before it have already taken effect.
            return false;
        }
    }
    return true;
}

void WorkflowEditor::keyPressEvent(QKeyEvent *event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (ctrl && event->key() == Qt::Key_A && m_graph) {
        mvRunCanvasCommand(1, QPoint());
    } else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !ctrl) {
        mvShowSelectionProperties();
    } else if (event->key() == Qt::Key_Delete) {
        mvDeleteSelection();
    } else if (event->key() == Qt::Key_F) {
        mvZoomToFit();
    } else if (ctrl && event->key() == Qt::Key_0) {
        mvZoomActualSize();
    } else if (ctrl && event->key() == Qt::Key_Z && (event->modifiers() & Qt::ShiftModifier)) {
        // Tested before plain Ctrl+Z, whose condition would also hold with Shift pressed.
        mbRedo();
    } else if (ctrl && event->key() == Qt::Key_Z) {
        mbUndo();
    } else if (ctrl && event->key() == Qt::Key_Y) {
        mbRedo();
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

// ---------------------------------------------------------------- commands

void WorkflowEditor::mvOnToolbarCmd(int command)
{
    // These numbers are the toolbar's own: 1 is a new state here, while 1 in the canvas menu is
    // Select All.
    switch (command) {
    case 1:
        mvNewObject(WfType_State);
        break;
    case 2:
        mvNewObject(WfType_Transition);
        break;
    case 3:
        mvNewObject(WfType_Link);
        break;
    case 8:
        mvShowArchivePane(true);
        break;
    case 4:
        mvBeginZoomToArea();
        break;
    case 5:
        mvBeginZoomInOut();
        break;
    case 6:
        mvZoomToFit();
        break;
    case 7:
        mvZoomActualSize();
        break;
    default:
        break;
    }
}

// Creates the object, lets it find its place, adds it to the graph and opens its properties. A
// negative x means that no point was given.
void WorkflowEditor::mvNewObject(int type, QPoint docPoint)
{
    // Placing may start a pick of its own, and a second one cannot run beside the first.
    if (!m_graph || m_pickLoop)
        return;
    RefPtr<WorkflowObject> object = wf::moCreateObject(m_graph.get(), type);
    if (!object)
        return;
    QPointer<WorkflowEditor> alive(this);
    if (docPoint.x() >= 0) {
        const hs::Rect &r = object->mpoGetRect();
        // Moves the object back so that its right and lower edges stay 5 units inside the page.
        if (docPoint.x() + r.width() >= kPageLimit - 5)
            docPoint.setX(kPageLimit - r.width() - 5);
        if (docPoint.y() + r.height() >= kPageLimit - 5)
            docPoint.setY(kPageLimit - r.height() - 5);
    }
    // Placing comes before adding, so a cancelled placement leaves no trace in the graph. It may
    // run an event loop, hence the test whether the editor still exists.
    const bool placed = object->mbPlaceNew(this, docPoint);
    if (!alive || !placed)
        return;
    object->mvAddViaView(this, true, true);
    // A transition drawn between two boxes gets its default route.
    if (object->meGetType() == WfType_Transition) {
        auto *t = static_cast<WorkflowObjectTransition *>(object.get());
        if (t->moGetNodes().empty())
            t->mvRebuildNodes(this);
    }
    mvUpdateScrollSizes(false);
    mvShowProperties(object.get());
}

void WorkflowEditor::mvShowProperties(WorkflowObject *object)
{
    if (!object)
        return;
    // A selection stands for its first member here.
    if (object->meGetType() == WfType_Selection) {
        auto *selection = static_cast<WorkflowObjectSelection *>(object);
        if (selection->moMembers().empty())
            return;
        object = selection->moMembers().front().get();
    }
    switch (object->meGetType()) {
    case WfType_Transition:
        TransitionPropDlg::mvShow(static_cast<WorkflowObjectTransition *>(object), this);
        break;
    case WfType_State:
        StatePropDlg::mvShow(static_cast<WorkflowObjectState *>(object), this);
        break;
    case WfType_Link:
        LinkPropDlg::mvShow(static_cast<WorkflowObjectLink *>(object), this);
        break;
    default:
        break;
    }
}

void WorkflowEditor::mvDeleteSelection()
{
    if (!m_selection)
        return;
    // The removal goes through this view and may change m_selection on the way; the local
    // reference keeps the selection until it is done.
    RefPtr<WorkflowObjectSelection> selection = m_selection;
    selection->mvRemoveViaView(this, true, true);
    // The deleted objects must not stay selected, and the canvas has to drop their marks.
    m_selection.reset();
    mvSyncCanvasSelection();
}

bool WorkflowEditor::mbUndo()
{
    if (!m_graph)
        return false;
    // Undo may add or move objects, so the sizes are renewed whether or not it did something; they
    // only grow here.
    const bool done = m_graph->mbUndo(this);
    mvUpdateScrollSizes(false);
    return done;
}

bool WorkflowEditor::mbRedo()
{
    if (!m_graph)
        return false;
    const bool done = m_graph->mbRedo(this);
    mvUpdateScrollSizes(false);
    return done;
}

// Ends open edits, asks about changes another program made, saves, and then rebuilds the canvas.
// True only when the workflow was written.
bool WorkflowEditor::mbSaveWorkflow()
{
    // Saving while a pick runs would write a half-made object.
    if (!m_graph || m_pickLoop)
        return false;
    // A drag still running ends before the save reads the objects anew.
    mvEndDrag();
    m_graph->mvEndAllUndoGroups();
    if (!mbConfirmStoredChanges())
        return false;
    const HRESULT hr = m_graph->mhSave();
    // A save reads the workflow back into new objects: the canvas drops the
    // drawings of the former ones and draws those now in the graph, with
    // their saved ids and names; the pane lists the archived states again.
    m_selection.reset();
    // The drag could still refer to an object that the save has replaced, so its reference goes
    // with the selection before new drawings are made.
    m_dragObject.reset();
    m_dragKind = 0;
    const WorkflowObjectList objects = m_graph->moGetObjects();
    // The objects let go of their drawings first, then the canvas is emptied, then new ones are
    // made. This also happens after a failed save, so the canvas matches the graph in both cases.
    for (const RefPtr<WorkflowObject> &o : objects)
        o->mvRemoveDrawing(this);
    m_canvas->mvClear();
    for (const RefPtr<WorkflowObject> &o : objects)
        o->mvCreateDrawing(this);
    m_graph->mvFillArchivePane();
    mvSyncCanvasSelection();
    mvUpdateScrollSizes(false);
    if (FAILED(hr)) {
        wfed::messageBox(wfed::format(wfed::text(17,
                                                 QStringLiteral("Failed to save the workflow '%s' to the "
                                                                "database.\nCause: %s")),
                                      m_graph->moGetName(), wfed::errorText(hr)),
                         MB_ICONERROR, this);
        return false;
    }
    // S_FALSE: the save was refused with its own message.
    if (hr != S_OK)
        return false;
    // Reached for S_OK alone; after a failed or refused save the workflow still counts as
    // modified.
    m_graph->mvSetModified(false);
    return true;
}

bool WorkflowEditor::mbConfirmStoredChanges()
{
    // A save refused anyway (read-only) or written into an export file
    // overwrites nothing of the vault's.
    if (!m_graph->mpoGetVault() || m_graph->mbHasExportFile() || m_graph->mbIsReadOnly())
        return true;
    WorkflowGraph::StoredChange change;
    // A vault that cannot be asked fails the save itself, with its cause.
    if (FAILED(m_graph->mhCheckStoredChanges(change)))
        return true;
    const QString name = m_graph->moGetName();
    // Each round deals with the change found last. Confirming one save looks for a later one, and
    // the loop ends when there is none, when the user declines or when the workflow is gone.
    for (;;) {
        switch (change.kind) {
        case WorkflowGraph::StoredChange::Deleted:
            wfed::messageBox(
                QStringLiteral("The workflow \"%1\" is no longer in the vault: another program has deleted it, so it "
                               "cannot be saved.\nThis window keeps its edits. To keep them in the vault, choose "
                               "Select All on the canvas's shortcut menu and copy (Ctrl+C), create a workflow with New "
                               "Workflow... on the Workflows node, and paste them into it (Ctrl+V).")
                    .arg(name),
                MB_OK | MB_ICONWARNING, this);
            return false;
        case WorkflowGraph::StoredChange::None:
            return true;
        case WorkflowGraph::StoredChange::Changed:
            break;
        }
        // Asked as every editor asks over another program's save.
        if (!hs::StoredChangeGuard::sbConfirm(QStringLiteral("the workflow \"%1\"").arg(name), change, this))
            return false;
        // Yes answers for the save the question named: one made while it
        // was asked is asked about in turn.
        if (FAILED(m_graph->mhCheckStoredChangesAfter(change.number, change)))
            return true;
    }
}

void WorkflowEditor::mvRenameWorkflow(const QString &name, const QString &description)
{
    if (!m_graph)
        return;
    // The document's title names the workflow: the old name in it becomes
    // the new one.
    const QString old = m_graph->moGetName();
    if (m_doc && !old.isEmpty() && old != name) {
        QString title = m_doc->property("title").toString();
        // The last occurrence is taken: with the old name "Test", the title "Test vault - Test"
        // changes only at its end. A title without the name stays as it is.
        const int at = title.lastIndexOf(old);
        if (at >= 0) {
            title.replace(at, old.size(), name);
            m_doc->setProperty("title", title);
        }
    }
    // Comes after the title, since the old name is still read from the graph above.
    m_graph->mvSetNameAndDescription(name, description);
}

// ---------------------------------------------------------------- clipboard

bool WorkflowEditor::mbCanPaste() const
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    // Asks only for the format, not for the content; data that cannot be read is reported when it
    // is pasted.
    return data && data->hasFormat(WorkflowGraph::kClipboardFormat);
}

void WorkflowEditor::mvCopyToClipboard(bool cut)
{
    if (!m_graph)
        return;
    m_graph->mvEndAllUndoGroups();
    if (!m_selection)
        return;
    WorkflowObjectList objects;
    // The list holds its own references to the members.
    for (const RefPtr<WorkflowObject> &m : m_selection->moMembers())
        objects.push_back(m);
    QByteArray bytes;
    const HRESULT hr = m_graph->mhCopyObjects(objects, bytes);
    bool copied = false;
    // A call that succeeds but gives no bytes counts as not copied and is reported below.
    if (SUCCEEDED(hr) && !bytes.isEmpty()) {
        auto *data = new QMimeData;
        data->setData(WorkflowGraph::kClipboardFormat, bytes);
        // The clipboard takes ownership of the data object.
        QGuiApplication::clipboard()->setMimeData(data);
        copied = true;
    }
    // A cut removes the selection whether or not the clipboard took it.
    if (cut)
        mvDeleteSelection();
    if (!copied)
        wfed::messageBox(hr == E_OUTOFMEMORY ? wfed::text(7, QStringLiteral("Out of memory."))
                                             : wfed::text(6, QStringLiteral("Error copying data to clipboard.")),
                         MB_ICONERROR, this);
}

void WorkflowEditor::mvPasteFromClipboard(const QPoint *at)
{
    if (!m_graph)
        return;
    m_graph->mvEndAllUndoGroups();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    // Foreign data on the clipboard is passed over without a message.
    if (!data || !data->hasFormat(WorkflowGraph::kClipboardFormat))
        return;
    const QByteArray bytes = data->data(WorkflowGraph::kClipboardFormat);
    // The shell's command pastes at the scroll position.
    const QPoint point = at ? *at : moScrollPos();
    // Empty data and data the graph cannot read give the same message.
    if (bytes.isEmpty() || !mbInsertObjects(bytes, point, true))
        wfed::messageBox(wfed::text(8, QStringLiteral("Error pasting data from clipboard.")), MB_ICONERROR, this);
}

// Reads the objects, completes transitions that lack an end, shifts the group to the point and
// adds it as one undo step. False means that nothing was pasted.
bool WorkflowEditor::mbInsertObjects(const QByteArray &data, QPoint at, bool select)
{
    if (!m_graph)
        return false;
    WorkflowObjectList pasted;
    if (FAILED(m_graph->mhPasteObjects(data, pasted)))
        return false;
    // A transition whose end was not copied with it asks for that end among
    // the boxes on the canvas; one whose pick is cancelled stays out, with
    // what hangs on it.
    QPointer<WorkflowEditor> alive(this);
    std::set<int> cancelled;
    std::set<const WorkflowObject *> picked;
    // The loop runs on a copy of the list, because each pick runs an event loop.
    for (const RefPtr<WorkflowObject> &o : WorkflowObjectList(pasted)) {
        if (o->meGetType() != WfType_Transition)
            continue;
        auto *t = static_cast<WorkflowObjectTransition *>(o.get());
        if (t->mpoGetSource() && t->mpoGetDestination())
            continue;
        picked.insert(t);
        const bool placed = t->mbPickMissingEnds(this);
        if (!alive) {
            // The editor went during the pick. The objects that were read are unlinked, and true
            // is returned so that the caller shows no message on a view that is gone.
            for (const RefPtr<WorkflowObject> &p : pasted)
                p->mvUnlink();
            return true;
        }
        if (!placed)
            cancelled.insert(t->miGetId());
    }
    // Transitions are dropped only after all picks are done, so the list does not change while the
    // ends are being asked for.
    WorkflowGraph::gvDropTransitions(cancelled, pasted);
    // The pasted group keeps its layout: its top-left box corner goes to
    // the point.
    int left = INT_MAX, top = INT_MAX;
    // Only states and links give the corner; labels and arrow nodes do not count. Boxes starting
    // at (100, 50) pasted at (300, 200) move by 200 and 150.
    for (const RefPtr<WorkflowObject> &o : pasted) {
        if (o->meGetType() == WfType_State || o->meGetType() == WfType_Link) {
            left = std::min(left, o->mpoGetRect().left);
            top = std::min(top, o->mpoGetRect().top);
        }
    }
    // Without a box the minimum is still INT_MAX; the group then stays where it was copied instead
    // of being shifted by a meaningless amount.
    const int dx = left == INT_MAX ? 0 : at.x() - left;
    const int dy = top == INT_MAX ? 0 : at.y() - top;
    std::list<WorkflowObject *> shown;
    // Opened after the picks, so that one undo takes back the whole paste.
    m_graph->mvBeginUndoGroup();
    // Boxes first, so that the transitions find their ends on the canvas;
    // the routes are drawn afresh between the pasted boxes.
    for (int pass = 0; pass < 2; ++pass) {
        for (const RefPtr<WorkflowObject> &o : pasted) {
            const int type = o->meGetType();
            const bool box = type == WfType_State || type == WfType_Link;
            // The first pass takes everything but transitions, the second the transitions. Arrow
            // nodes are skipped in both, since mvRebuildNodes makes new ones.
            if (type == WfType_Node || (pass == 0) != (box || type != WfType_Transition))
                continue;
            if (box) {
                // A box that would land left of or above the page is held at 0.
                o->mvMoveTo(std::max(0, o->mpoGetRect().left + dx), std::max(0, o->mpoGetRect().top + dy));
                shown.push_back(o.get());
            }
            // A transition that found an end among the boxes on the canvas
            // has its label between its ends, as a new one does, not on the
            // copied transition's label.
            const bool endsPicked = type == WfType_Transition && picked.count(o.get());
            if (endsPicked) {
                static_cast<WorkflowObjectTransition *>(o.get())->mvCentreLabel();
            } else if (type == WfType_Transition) {
                hs::Rect r = o->mpoGetRect();
                r = hs::Rect(r.left + dx, r.top + dy, r.right + dx, r.bottom + dy);
                o->mvSetRect(r);
            }
            o->mvAddViaView(this, true, true);
            if (type == WfType_Transition) {
                auto *t = static_cast<WorkflowObjectTransition *>(o.get());
                // The route can be built only now, when the transition and both its boxes are in
                // the graph.
                t->mvRebuildNodes(this);
                // The label can be placed along the route only after its nodes exist.
                if (endsPicked)
                    t->mvPlaceLabel(this);
                t->mvClearNewlyPlaced();
                // A state condition read from the clipboard names its state
                // by the negated id; pasted, it names the vault's state again.
                for (WorkflowObject *c : t->moGetDependentsOfType(WfType_TransCond)) {
                    auto *cond = static_cast<WorkflowObjectTransCond *>(c);
                    if (cond->miGetArgumentType() == 7 && cond->miGetComparison() != 108)
                        cond->mvSetArgument(QString(cond->moGetArgument()).remove(QLatin1Char('-')));
                }
                shown.push_back(o.get());
            }
        }
    }
    m_graph->mvEndUndoGroup(true);
    // The new selection holds the boxes first and then the transitions, in the order they were
    // added.
    if (select)
        mvSelectObjects(shown);
    mvUpdateScrollSizes(false);
    return true;
}

// ---------------------------------------------------------------- archived states

QString WorkflowEditor::moStateDragFormat() const { return m_pane ? m_pane->moDragFormat() : QString(); }

// Hands the state to a system drag, which blocks until it is dropped or given up. True when the
// target took it as a move.
bool WorkflowEditor::mbDragStateOut(WorkflowObjectState *state)
{
    if (!m_pane || !state)
        return false;
    auto *drag = new QDrag(this);
    drag->setMimeData(wfed::stateDragData(state->miGetId(), moStateDragFormat()));
    const bool moved = drag->exec(Qt::MoveAction) == Qt::MoveAction;
    // The view's own drag of the state ends here.
    m_dragObject = RefPtr<WorkflowObject>(state);
    // The system drag swallows the mouse release, so it is played back by hand. Kind 1, the body,
    // leads mvLeftUp through its normal end of a drag, with the last tick and the end of the undo
    // groups.
    m_dragKind = 1;
    mvLeftUp(m_pointer, {});
    return moved;
}

bool WorkflowEditor::mbDropState(const QMimeData *data, QPoint client)
{
    if (!m_pane || !m_graph)
        return false;
    // 0 means that the data names no state.
    const int id = wfed::droppedStateId(data, moStateDragFormat());
    WorkflowObjectState *state = id ? m_graph->mpoGetState(id) : nullptr;
    // Only an archived state can come back this way; one that is already on the canvas is refused.
    if (!state || !state->mbIsArchived())
        return false;
    const QPoint doc = moClientToDoc(client);
    const double z = mdGetZoom();
    // The state takes its place in model units, hence the division by the zoom.
    if (!state->mbUnarchive(this, QPoint(int(doc.x() / z), int(doc.y() / z))))
        return false;
    // The pane's entry goes only after the state is back on the canvas, so a refused drop loses
    // nothing.
    m_pane->mvRemoveState(id);
    return true;
}

void WorkflowEditor::dragEnterEvent(QDragEnterEvent *event)
{
    // The format comes from the pane, so without a pane no drop is taken.
    if (m_pane && event->mimeData()->hasFormat(moStateDragFormat()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void WorkflowEditor::dragMoveEvent(QDragMoveEvent *event)
{
    // Checked again on each move, because Qt asks anew for every position.
    if (m_pane && event->mimeData()->hasFormat(moStateDragFormat()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void WorkflowEditor::dropEvent(QDropEvent *event)
{
    const QPoint client = viewport()->mapFrom(this, event->position().toPoint());
    if (mbDropState(event->mimeData(), client)) {
        // Reports a move, which is what the source of the drag gets back as its result.
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}
