#pragma once
// The window of a header bar or toolbar: a child window that shows one bar
// over its whole area. It paints the bar, feeds it the mouse (hover, press,
// release), shows its buttons' tooltips, gives the bar its own size as the
// bar's bounds, and hands each command that a plain callback of the bar
// posts to it (a button's click, an entry of the ">>" overflow menu) to the
// owner's handler.

#include "platform/refobj.h"
#include "shared/adminbase/lumobar.h"

#include <QWidget>

#include <functional>

namespace Lumo {

class BarWindow : public QWidget
{
public:
    // Holds a reference to the bar; the bar's height is the window's.
    explicit BarWindow(HeaderBar *bar, QWidget *parent = nullptr);
    ~BarWindow() override;

    HeaderBar *bar() const { return m_bar.get(); }
    // Receives the command id of every command posted to the window.
    void setCommandHandler(std::function<void(int)> handler) { m_handler = std::move(handler); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    RefPtr<HeaderBar> m_bar;
    std::function<void(int)> m_handler;
};

} // namespace Lumo
