#include "cards/design/cardsurface.h"

#include "cards/design/ctrlview.h"
#include "cards/model/carddoc.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

QBrush gGridBrush(int snap, const QColor &background)
{
    // The grid: the background with a black pixel at every multiple of the
    // snap size, tiled (a snap size below 2 or a negative one shows none).
    if (snap < 2)
        return QBrush(background);
    static QPixmap tile;
    static int tileSnap = 0;
    static QRgb tileColour = 0;
    if (tile.isNull() || tileSnap != snap || tileColour != background.rgb()) {
        // The tile holds several grid cells (at least 64 pixels a side):
        // tiling copies whole rows of the tile, and rows of a few pixels
        // make filling a large card slow.
        const int side = snap * ((64 + snap - 1) / snap);
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(background);
        for (int y = 0; y < side; y += snap)
            for (int x = 0; x < side; x += snap)
                image.setPixel(x, y, qRgb(0, 0, 0));
        tile = QPixmap::fromImage(image);
        tileSnap = snap;
        tileColour = background.rgb();
    }
    return QBrush(tile);
}

void gvFillGrid(QPainter &painter, const QRect &area, int snap, const QColor &background)
{
    // Qt spreads a patterned fill of about a hundred device rows or more
    // over its worker threads. For the grid, waking them costs more than
    // the fill (about a third of a drag step of 300 controls), so the area
    // is filled in bands of fewer rows; the pattern follows the brush
    // origin, so the bands join without a seam.
    const QBrush brush = gGridBrush(snap, background);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    const int band = std::max(1, int(64 / std::max<qreal>(ratio, 1.0)));
    for (int y = area.top(); y <= area.bottom(); y += band)
        painter.fillRect(QRect(area.left(), y, area.width(), std::min(band, area.bottom() + 1 - y)), brush);
}

CardSurface::CardSurface(CFormwrightDoc *doc, QWidget *parent) : QWidget(parent), m_doc(doc)
{
    setObjectName(QStringLiteral("CardSurface"));
    setAutoFillBackground(false);
    // The paint event fills the whole surface with the grid, so the window
    // system need not fill it with the background colour first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CardSurface::~CardSurface() { mvClearViews(); }

void CardSurface::mvClearViews()
{
    m_clearing = true;
    const std::vector<CardCtrlView *> views = std::move(m_views);
    m_views.clear();
    for (CardCtrlView *view : views) {
        view->mpoGetCtrl()->mbForgetView(this);
        delete view;
    }
    m_lastClicked = nullptr;
    m_clearing = false;
}

void CardSurface::buildViews(CardCtrl *ctrl)
{
    if (!ctrl->mpoGetView(this))
        ctrl->mpoCreateView(this);
    for (CardCtrl *child : ctrl->moGetChildren())
        buildViews(child);
}

void CardSurface::mvBuild()
{
    if (!m_doc)
        return;
    const bool modified = m_doc->IsModified();
    for (CardCtrl *ctrl : m_doc->moGetControls())
        buildViews(ctrl);
    // Making the windows of a loaded card changes nothing in it.
    m_doc->SetModifiedFlag(modified);
    resize(sizeHint());
    update();
}

void CardSurface::collectInCardOrder(CardCtrl *ctrl, std::vector<CardCtrlView *> &out)
{
    // A tab control makes the windows of its pages' controls before its own
    // header; any other control its own window first.
    CardCtrlView *own = ctrl->mpoGetView(this);
    const bool tab = ctrl->mlType == kCtrlTab;
    if (own && !tab)
        out.push_back(own);
    for (CardCtrl *child : ctrl->moGetChildren())
        collectInCardOrder(child, out);
    if (own && tab)
        out.push_back(own);
}

void CardSurface::mvRestack()
{
    if (!m_doc)
        return;
    std::vector<CardCtrlView *> ordered;
    ordered.reserve(m_views.size());
    for (CardCtrl *ctrl : m_doc->moGetControls())
        collectInCardOrder(ctrl, ordered);
    // Windows of controls the card does not hold (none, but a window is
    // never lost) stay above, in their order.
    for (CardCtrlView *view : m_views)
        if (std::find(ordered.begin(), ordered.end(), view) == ordered.end())
            ordered.push_back(view);
    if (ordered == m_views)
        return;
    m_views = std::move(ordered);
    // Windowed controls stand in their windows' order; the windowless ones
    // are painted in the list's order, under them. The control-logic marks
    // stay on top.
    for (CardCtrlView *view : m_views)
        if (QWidget *w = view->mpoGetWnd())
            w->raise();
    for (CardCtrlView *view : m_views)
        if (QWidget *mark = view->mpoLogicIndicator(); mark && mark->isVisible())
            mark->raise();
    update();
}

CardCtrlView *CardSurface::mpoMakeCtrlView(CardCtrl &ctrl)
{
    CardCtrlView *view = gpoMakeCtrlView(ctrl, this);
    if (!view)
        return nullptr;
    m_views.push_back(view);
    LOGFONTW font;
    COLORREF colour = 0;
    ctrl.mvGetFont(font, colour);
    view->mvSetFont(font, colour);
    return view;
}

void CardSurface::mvRemoveCtrlView(CardCtrl &ctrl, CardCtrlView *view)
{
    if (m_clearing)
        return;
    const auto it = std::find(m_views.begin(), m_views.end(), view);
    if (it == m_views.end())
        return;
    m_views.erase(it);
    // A control that stays must not name the window or this surface any more
    // (it would ask a surface that may be gone to remove it again).
    if (ctrl.mpoGetView(this) == view)
        ctrl.mbForgetView(this);
    if (m_lastClicked == view)
        m_lastClicked = nullptr;
    delete view;
    update();
}

CardCtrlView *CardSurface::mpoHitTest(const QPoint &point) const
{
    // The controls on a tab's pages are asked through their tab.
    for (auto it = m_views.rbegin(); it != m_views.rend(); ++it) {
        CardCtrl *parent = (*it)->mpoGetCtrl()->mpoGetParent();
        if (parent && parent->mlType == kCtrlTab)
            continue;
        if (CardCtrlView *hit = (*it)->mpoHitTest(point))
            return hit;
    }
    return nullptr;
}

CardCtrlView *CardSurface::mpoFindContainer(CardCtrlView *candidate) const
{
    for (auto it = m_views.rbegin(); it != m_views.rend(); ++it) {
        CardCtrl *parent = (*it)->mpoGetCtrl()->mpoGetParent();
        if (parent && parent->mlType == kCtrlTab)
            continue;
        if (CardCtrlView *found = (*it)->mpoFindContainer(candidate))
            return found;
    }
    return nullptr;
}

void CardSurface::mvOnLButtonDown(Qt::KeyboardModifiers, const QPoint &at)
{
    ++m_clicks;
    m_lastClicked = mpoHitTest(at);
}

void CardSurface::mvOnLButtonUp(Qt::KeyboardModifiers, const QPoint &) {}

bool CardSurface::mbDeselectAll(CardCtrlView *keep) { return deselectAll ? deselectAll(keep) : true; }

bool CardSurface::mbShowControlProperties(CardCtrlView *view, bool noCommit)
{
    return showProperties ? showProperties(view, noCommit) : true;
}

int CardSurface::miSnapSize() const { return m_doc ? m_doc->miGetSnapSize() : 6; }

QSize CardSurface::sizeHint() const
{
    int right = 200, bottom = 150;
    for (const CardCtrlView *view : m_views) {
        const hs::Rect r = view->moGetRect();
        right = std::max(right, r.right + 10);
        bottom = std::max(bottom, r.bottom + 10);
    }
    if (m_doc) {
        right = std::max(right, int(m_doc->mlWidth));
        bottom = std::max(bottom, int(m_doc->mlHeight));
    }
    return QSize(right, bottom);
}

void CardSurface::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    mvPaintSurface(g);
}

void CardSurface::mvPaintSurface(QPainter &g) const
{
    gvFillGrid(g, rect(), miSnapSize(), palette().color(QPalette::Button));
    for (CardCtrlView *view : m_views)
        view->mvDraw(g);
}

void CardSurface::mousePressEvent(QMouseEvent *event)
{
    // The focus moves before a press gets here, and leaving a properties
    // bar box may ask a question first; a button let go while the question
    // was open gave its release to the question. Such a press starts no drag
    // or band, which would wait for a release that never comes and keep the
    // card's keys (Ctrl+Z among them) from working.
    if (event->button() == Qt::LeftButton && !(QGuiApplication::mouseButtons() & Qt::LeftButton))
        return;
    if (event->button() == Qt::LeftButton)
        mvOnLButtonDown(event->modifiers(), event->position().toPoint());
}

void CardSurface::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        mvOnLButtonUp(event->modifiers(), event->position().toPoint());
}

void CardSurface::mouseMoveEvent(QMouseEvent *event) { mvOnMouseMove(event->buttons(), event->position().toPoint()); }
