/*
 * Delivers a numbered message to a widget as an event on the sender's stack; sendEvent returns
 * only after delivery, so the receiver's answer can be read straight away.
 */
#include "shared/adminbase/wndmsg.h"

#include <QCoreApplication>
#include <QWidget>

WndMsgEvent::WndMsgEvent(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
    : QEvent(eventType())
    , m_message(message)
    , m_wParam(wParam)
    , m_lParam(lParam)
{}

QEvent::Type WndMsgEvent::eventType()
{
    // Registered once, on first use, because each registration yields a different number.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

std::intptr_t giSendWndMsg(QWidget *wnd, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (!wnd)
        return 0;
    WndMsgEvent event(message, wParam, lParam);
    QCoreApplication::sendEvent(wnd, &event);
    return event.result();
}
