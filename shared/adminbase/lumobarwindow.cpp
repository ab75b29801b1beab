/*
 * Adapts Qt events to a bar that has no window of its own: paint, mouse, tooltip and resize events
 * are passed on with the widget as host. The bar is placed at (0, 0), so its coordinates and the
 * widget's are the same and nothing needs converting. The point (-1, -1) tells the bar that the
 * pointer is on no item. Commands travel the other way, as events that end in the handler.
 */
#include "shared/adminbase/lumobarwindow.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace Lumo {

BarWindow::BarWindow(HeaderBar *bar, QWidget *parent) : QWidget(parent), m_bar(bar)
{
    // Without tracking, Qt reports moves only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    const hs::Rect r = m_bar->mvGetRect();
    setFixedHeight(r.height());
    m_bar->mvSetBounds(nullptr, 0, 0, r.width(), r.height());
}

BarWindow::~BarWindow() = default;

QSize BarWindow::sizeHint() const { return QSize(m_bar->mvGetRect().width(), height()); }

// A bar can be made narrower than its items: those that do not fit go into
// its overflow menu.
QSize BarWindow::minimumSizeHint() const { return QSize(0, height()); }

bool BarWindow::event(QEvent *event)
{
    if (event->type() == CommandEvent::eventType()) {
        if (m_handler)
            m_handler(static_cast<CommandEvent *>(event)->commandId());
        // Consumed even when no handler is set.
        return true;
    }
    if (event->type() == QEvent::WindowDeactivate) {
        // Another window took over: no item stays hot or pressed.
        m_bar->mvOnMouseMove(this, -1, -1);
        m_bar->mvOnLButtonUp(this, -1, -1);
    }
    if (event->type() == QEvent::ToolTip) {
        const QPoint at = static_cast<QHelpEvent *>(event)->pos();
        Lst<HeaderBar::Tooltip> tips;
        m_bar->mvGetTooltips(tips);
        // The first rectangle that holds the pointer and has a text wins. Passing the rectangle on
        // lets Qt hide the tip once the pointer leaves that item.
        for (const HeaderBar::Tooltip &tip : tips) {
            if (tip.rect.toQRect().contains(at) && !tip.text.isEmpty()) {
                QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), tip.text, this, tip.rect.toQRect());
                return true;
            }
        }
        QToolTip::hideText();
        // An ignored tooltip event is offered to the parent widget, which may have a tip of its
        // own.
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

void BarWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    m_bar->mvDraw(painter, 0, 0, 0, 1000000, 0);
}

void BarWindow::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    m_bar->mvOnMouseMove(this, p.x(), p.y());
}

void BarWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    // The pointer's place first, as a move always precedes a press.
    m_bar->mvOnMouseMove(this, p.x(), p.y());
    m_bar->mvOnLButtonDown(this, p.x(), p.y());
}

void BarWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    m_bar->mvOnLButtonUp(this, p.x(), p.y());
}

void BarWindow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // Outside the bar: no item stays hot.
    m_bar->mvOnMouseMove(this, -1, -1);
}

void BarWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only the width varies here, as the constructor fixed the height.
    m_bar->mvSetBounds(this, 0, 0, width(), height());
}

} // namespace Lumo
