#pragma once
// A numbered window message sent to a widget and answered by it: the
// message number and its two parameters travel in an event whose result the
// receiver sets (0 when nobody handles it).

#include <QEvent>

#include <cstdint>

class QWidget;

class WndMsgEvent : public QEvent
{
public:
    WndMsgEvent(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

    // The one event type of sent window messages.
    static QEvent::Type eventType();

    std::uint32_t message() const { return m_message; }
    std::uintptr_t wParam() const { return m_wParam; }
    std::intptr_t lParam() const { return m_lParam; }
    std::intptr_t result() const { return m_result; }
    void setResult(std::intptr_t result) { m_result = result; }

private:
    std::uint32_t m_message;
    std::uintptr_t m_wParam;
    std::intptr_t m_lParam;
    std::intptr_t m_result = 0;
};

// Sends the message to the widget at once and returns its answer; 0 for a
// null widget or an unhandled message.
std::intptr_t giSendWndMsg(QWidget *wnd, std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
