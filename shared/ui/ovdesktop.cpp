/*
 * Draws a start page of recent entries on a host widget and turns mouse input into commands. An
 * event filter sends the widget's paint events to mvPaint and its mouse events to the mvOn
 * handlers. mvLayout links the two sides: while placing the rows it records the hit rectangles and
 * whether the clear link is shown, so a page must be laid out before it can be hovered or clicked.
 * The hover state, m_hot and m_clearState, decides both the highlight and what a click runs. Two
 * timers drop a stale hover and drive the fade after a clear.
 */
#include "shared/ui/ovdesktop.h"

#include "controls/dpihelper.h"
#include "outside/wordhall/wordhall.h"
#include "shared/ui/wficonid.h"
#include "shared/ui/wficonloader.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace {

constexpr QRgb kLinkColour = 0xFF4F76AC;
constexpr QRgb kLinkHover = 0xFF3F48CC;
constexpr QRgb kPageColour = 0xFFCFDDEE;
// Alpha 0x28 is 40 of 255, so each fill hides about 16% of what is left of the picture; after ten
// fills about 18% still shows.
constexpr QRgb kFadeColour = 0x28CFDDEE;
const QString kFace = QStringLiteral("MS Shell Dlg");

int smallIconSize() { return CDPIHelper::get()->getDesiredBitmapImageSz(eImageSmallIcon); }

} // namespace

// ---------------------------------------------------------------- entries

OvDesktopPainter::MruItem::MruItem(const QString &text, Lumo::Callback *callback, const hs::IconHandle &icon)
    : m_loaded(icon)
{
    m_text = new Lumo::Text(text, kLinkColour, callback, kLinkHover, kLinkHover, 0, 0, 14, 400, 0, 0, true, kFace);
    const int size = smallIconSize();
    m_icon = new Lumo::Icon(icon, size, size, true, 0, 0, false, 0, QString(), 3, 0);
}

OvDesktopPainter::MruItem::~MruItem() = default;

void OvDesktopPainter::MruCb::mvOnClick(Lumo::UIObject *, int, int, QWidget *, int, int)
{
    // The base method is not called, as it would also post a command event; the click therefore
    // has to be counted here.
    ++m_clicks;
    if (m_painter)
        m_painter->mvRunCommand(m_commandId);
}

// ---------------------------------------------------------------- painter

OvDesktopPainter::OvDesktopPainter(const QString &heading, const QString &clear, QObject *parent)
    : QObject(parent)
    , m_hoverTimer(new QTimer(this))
    , m_fadeTimer(new QTimer(this))
{
    const QString headingText = heading.isEmpty()
        ? TSS_internal(268, QStringLiteral("Formwright"), QString(), QStringLiteral("Recently Used"))
        : heading;
    const QString clearText =
        clear.isEmpty() ? TSS_internal(269, QStringLiteral("Formwright"), QString(), QStringLiteral("Clear")) : clear;
    m_heading =
        new Lumo::Text(headingText, kLinkColour, nullptr, kLinkColour, kLinkColour, 0, 0, 20, 400, 0, 0, false, kFace);
    // The clear text's own callback only makes it a link; the click goes to the clear callback.
    RefPtr<Lumo::Callback> link(new Lumo::Callback(123));
    m_clearText =
        new Lumo::Text(clearText, kLinkColour, link, kLinkHover, kLinkHover, 0, 0, 14, 400, 0, 0, true, kFace);
    const int size = smallIconSize();
    m_headingIcon = new Lumo::Icon(ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_HISTORY"), 3), size, size, true, 0, 0,
                                   false, 0, QString(), 3, 0);

    m_hoverTimer->setInterval(kHoverTimerMs);
    connect(m_hoverTimer, &QTimer::timeout, this,
            [this] { mvOnHoverTimer(m_window && QApplication::widgetAt(QCursor::pos()) == m_window); });
    m_fadeTimer->setInterval(kFadeTimerMs);
    connect(m_fadeTimer, &QTimer::timeout, this, &OvDesktopPainter::mvOnFadeTimer);
}

OvDesktopPainter::~OvDesktopPainter()
{
    // m_window is a plain pointer, so the window must outlive the painter or be detached first
    // with mvAttach(nullptr).
    if (m_window)
        m_window->removeEventFilter(this);
}

void OvDesktopPainter::mvAttach(QWidget *window)
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window) {
        // Without tracking, Qt sends move events only while a button is held, and hovering would
        // go unnoticed.
        m_window->setMouseTracking(true);
        m_window->installEventFilter(this);
        invalidateAll();
    }
}

void OvDesktopPainter::mvRunCommand(int commandId)
{
    if (m_handler)
        m_handler(commandId);
}

void OvDesktopPainter::mvRebuild(QWidget *window, const QStringList &recent)
{
    // Created only when there is none, so a callback set through mvSetClearCallback survives a
    // rebuild.
    if (!m_clearCb)
        m_clearCb = new MruCb(this, kClearCommand);
    Lst<RefPtr<MruItem>> entries;
    const QString cardIcon = CWfIconToStrMapping().getWFIconStr(WfIconID(499));
    int id = kFirstEntryCommand;
    for (const QString &text : recent) {
        // The ids run from 109 to 115, so an eighth string would need 116 and is dropped with all
        // that follow.
        if (id > kLastEntryCommand)
            break;
        RefPtr<Lumo::Callback> cb(new MruCb(this, id++));
        entries.AddTail(RefPtr<MruItem>(new MruItem(text, cb, ghLoadWfPngIconAsPerDPI(cardIcon, 3))));
    }
    mvSetEntries(window, entries);
}

void OvDesktopPainter::mvSetEntries(QWidget *window, const Lst<RefPtr<MruItem>> &entries)
{
    // A null window keeps the present attachment and only the entries change.
    if (window && window != m_window)
        mvAttach(window);
    m_entries = entries;
    invalidateAll();
}

hs::Rect OvDesktopPainter::pageArea() const
{
    if (!m_window)
        return hs::Rect();
    return hs::Rect(0, 0, m_window->width() - kOffsetX, m_window->height() - kOffsetY);
}

// Runs with or without a painter and updates the hit rectangles, m_clearShown and m_rulesDrawn
// both ways. mvPaint calls it twice per page: once to learn the size, once to draw.
QSize OvDesktopPainter::mvLayout(QPainter *g, const hs::Rect &area)
{
    CDPIHelper *dpi = CDPIHelper::get();
    const int x = area.left;
    const int iconSize = smallIconSize();
    // Leaves room above the list for the heading and the upper rule. With an area top of 0 and
    // unscaled values the first row starts at 39, the rule lies at 31 and the heading is centred
    // on 20.
    const int firstTop = area.top + dpi->scaleY(20) + 19;
    int listWidth = 350;
    int top = firstTop;
    int end = firstTop;
    bool laying = true;
    for (RefPtr<MruItem> &entry : m_entries) {
        if (!laying) {
            entry->m_hit = hs::Rect(); // not shown, cannot be clicked
            continue;
        }
        const int rowHeight = dpi->getTreeItemHeight();
        const int centre = top + (rowHeight - iconSize) / 2;
        entry->m_icon->mvSetLeft(x);
        entry->m_icon->miCenterOn(centre);
        entry->m_text->mvSetLeft(x + iconSize + 10);
        entry->m_text->miCenterOn(centre);
        const int state = entry == m_hot ? Lumo::StateHover : Lumo::StateNormal;
        if (g) {
            entry->m_icon->mvDraw(*g, 0, 0, state, area.right, 0);
            entry->m_text->mvDraw(*g, 0, 0, state, area.right, 0);
        }
        const hs::Rect textRect = entry->m_text->mvGetRect();
        entry->m_hit = hs::Rect(x, top, textRect.right, top + rowHeight);
        listWidth = std::max(listWidth, textRect.width() + iconSize);
        top += rowHeight;
        end = top;
        // Tested after the row is placed, so the row that reaches the bottom is still shown and
        // may be cut off. With rows of 20 from 39 and a bottom of 100, the fourth row ends at 119
        // and is the last.
        if (end >= area.bottom)
            laying = false;
    }

    // Right end of the rules: at least 350 wide for short texts, but kept 10 short of the area's
    // edge. From x 0 with an area right of 300 this gives 290.
    const int g2 = std::min(area.right - 10, x + listWidth);
    const int ruleY = firstTop - dpi->scaleY(8);
    m_rulesDrawn = g2 > x;
    if (g && m_rulesDrawn) {
        g->save();
        g->setPen(QColor::fromRgba(kLinkColour));
        g->drawLine(x, ruleY, g2 - 1, ruleY);
        g->drawLine(x, end + 3, g2 - 1, end + 3);
        g->restore();
    }

    const hs::Rect clearRect = m_clearText->mvGetRect();
    // The link is dropped when it would not fit within the length of the rules; mvOnMouseMove then
    // does not hit-test it.
    m_clearShown = m_clearCb && clearRect.width() + x < g2;
    if (m_clearShown) {
        // Moved, not re-sized: the text keeps its measured width.
        m_clearText->mvSetLeft(g2 - clearRect.width());
        m_clearText->miCenterOn(end + 8 + clearRect.height() / 2);
        if (g)
            m_clearText->mvDraw(*g, 0, 0, m_clearState, area.right, 0);
    }

    const int headingCentre = ruleY - dpi->scaleY(11);
    m_headingIcon->mvSetLeft(x);
    m_headingIcon->miCenterOn(headingCentre);
    m_heading->mvSetLeft(x + iconSize);
    m_heading->miCenterOn(headingCentre);
    if (g) {
        m_headingIcon->mvDraw(*g, 0, 0, 0, area.right, 0);
        m_heading->mvDraw(*g, 0, 0, 0, area.right, 0);
    }

    const int width = std::max(x, g2) + 10;
    // Space for the clear link is reserved whenever there is a clear callback, even if the link
    // was too wide to be shown.
    const int height = m_clearCb ? end + 8 + clearRect.height() : end + 5;
    return QSize(width, height);
}

void OvDesktopPainter::mvPaint(QPainter &g, const hs::Rect &client)
{
    static constexpr QRgb border[4] = {0xFF8BA0BC, 0xFFB0BCCA, 0xFFBDCAD9, 0xFFC6D4E4};
    g.save();
    // Four nested corners shade only the left and top edges, one pixel further in each time; the
    // fill below starts at 4 to leave them visible.
    for (int i = 0; i < 4; ++i) {
        g.setPen(QColor::fromRgba(border[i]));
        const QPoint corner(client.left + i, client.top + i);
        g.drawLine(QPoint(corner.x(), client.bottom - 1), corner);
        g.drawLine(corner, QPoint(client.right - 1, corner.y()));
    }
    g.fillRect(QRect(QPoint(client.left + 4, client.top + 4), QPoint(client.right - 1, client.bottom - 1)),
               QColor::fromRgba(kPageColour));
    g.restore();

    // While a fade picture exists it replaces the page. Each paint blends one more layer into
    // m_fade itself, so progress is counted in paints, including those the timer did not ask for.
    if (!m_fade.isNull()) {
        QPainter fp(&m_fade);
        fp.fillRect(m_fade.rect(), QColor::fromRgba(kFadeColour));
        fp.end();
        g.drawImage(QPoint(kOffsetX, kOffsetY), m_fade);
        ++m_fadeFrames;
        return;
    }
    const hs::Rect area(0, 0, client.width() - kOffsetX, client.height() - kOffsetY);
    const QSize size = mvLayout(nullptr, area);
    if (size.isEmpty())
        return;
    if (m_cache.isNull() || m_cache.width() < size.width() || m_cache.height() < size.height())
        m_cache = QImage(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels and a reused one still holds the last page, which may have
    // been larger.
    m_cache.fill(QColor::fromRgba(kPageColour));
    QPainter cp(&m_cache);
    mvLayout(&cp, area);
    cp.end();
    g.drawImage(QPoint(kOffsetX, kOffsetY), m_cache);
}

void OvDesktopPainter::invalidate(const hs::Rect &pageRect)
{
    if (m_window)
        m_window->update(pageRect.translated(kOffsetX, kOffsetY).toQRect());
}

void OvDesktopPainter::invalidateAll()
{
    if (m_window)
        m_window->update();
}

bool OvDesktopPainter::isHoverTimerRunning() const { return m_hoverTimer->isActive(); }

void OvDesktopPainter::startHoverTimer()
{
    // Starting a running QTimer begins its interval anew, so steady mouse movement would keep
    // putting off the check.
    if (!m_hoverTimer->isActive())
        m_hoverTimer->start();
}

void OvDesktopPainter::mvOnMouseMove(const QPoint &at)
{
    const QPoint p = at - QPoint(kOffsetX, kOffsetY);
    for (RefPtr<MruItem> &entry : m_entries) {
        if (!entry->m_hit.contains(p.x(), p.y()))
            continue;
        if (entry != m_hot) {
            if (m_hot)
                invalidate(m_hot->m_hit);
            invalidate(entry->m_hit);
            m_hot = entry;
        }
        startHoverTimer();
        if (m_window)
            m_window->setCursor(Qt::PointingHandCursor);
        return;
    }
    const int oldClear = m_clearState;
    // The move that leaves an entry only drops the highlight; the clear link is hit-tested from
    // the next move on.
    if (m_hot) {
        invalidate(m_hot->m_hit);
        m_hot.reset();
        m_clearState = 0;
    } else if (m_clearCb) {
        m_clearState = m_clearShown && m_clearText->miHitTest(p.x(), p.y(), false) == Lumo::StateHover ? 1 : 0;
    }
    if (m_clearState != oldClear) {
        invalidate(m_clearText->mvGetRect());
        if (m_clearState == 1)
            startHoverTimer();
    }
    if (!m_hot && m_clearState != 1)
        m_hoverTimer->stop();
    if (m_window) {
        if (m_clearState == 1)
            m_window->setCursor(Qt::PointingHandCursor);
        else
            m_window->unsetCursor();
    }
}

void OvDesktopPainter::mvOnLButtonDown()
{
    // Remembers what was hovered at the press; the release acts only if the same entry or the
    // clear link is still hovered.
    m_pressed = m_hot;
    m_clearStateAtDown = m_clearState;
}

void OvDesktopPainter::mvOnLButtonUp(const QPoint &at)
{
    const QPoint p = at - QPoint(kOffsetX, kOffsetY);
    if (m_hot && m_hot == m_pressed) {
        const RefPtr<MruItem> entry = m_hot; // the click may rebuild the entries
        const RefPtr<Lumo::Callback> cb = entry->m_text->moGetCallback();
        if (cb)
            cb->mvOnClick(entry->m_text, p.x(), p.y(), m_window, 0, 0);
    } else if (m_clearState == m_clearStateAtDown && m_clearState != 0 && m_clearCb) {
        // The last painted page is taken before the callback runs, because the handler may empty
        // the list and the fade must show the old one. If nothing was painted yet, m_fade is null
        // and no fade starts.
        m_fade = std::move(m_cache);
        m_cache = QImage();
        // The local reference keeps the callback alive if its handler replaces m_clearCb.
        const RefPtr<Lumo::Callback> cb = m_clearCb;
        cb->mvOnClick(m_clearText, p.x(), p.y(), m_window, 0, 0);
        if (!m_fade.isNull()) {
            m_fadeFrames = 0;
            m_fadeTimer->start();
        }
    }
    m_pressed.reset();
}

void OvDesktopPainter::mvOnHoverTimer(bool cursorInWindow)
{
    // The filter does not handle leave events, so this check is what removes a highlight after the
    // cursor has left the window.
    if (cursorInWindow)
        return;
    m_hoverTimer->stop();
    m_hot.reset();
    m_clearState = 0;
    if (m_window)
        m_window->unsetCursor();
    invalidateAll();
}

void OvDesktopPainter::mvOnFadeTimer()
{
    // A second clear click during a fade gets here: fade paints do not refill m_cache, so m_fade
    // is set to null. The repaint below then shows the page again.
    if (m_fade.isNull()) {
        // If only the timer causes paints, ticks 1 to 71 each draw a frame; tick 72 finds 71 > 70
        // and ends the fade, after 360 ms at the earliest.
        m_fadeTimer->stop();
    } else if (m_fadeFrames > kFadeFrames) {
        m_fadeTimer->stop();
        m_fade = QImage();
    }
    if (m_window)
        m_window->repaint();
}

bool OvDesktopPainter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Paint: {
        QPainter g(m_window);
        mvPaint(g, hs::Rect::fromQRect(m_window->rect()));
        // Stops the paint event here, so the widget's own painting cannot cover the page; the
        // mouse and resize cases still pass their events on.
        return true;
    }
    case QEvent::Resize:
        invalidateAll();
        break;
    case QEvent::MouseMove:
        mvOnMouseMove(static_cast<QMouseEvent *>(event)->position().toPoint());
        break;
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            mvOnLButtonDown();
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            mvOnLButtonUp(static_cast<QMouseEvent *>(event)->position().toPoint());
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
