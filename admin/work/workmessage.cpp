/*
 * Implements the posted event that carries a window message, whose single event type is registered
 * with Qt on first use.
 */
#include "admin/work/workmessage.h"

namespace Work {

MessageEvent::MessageEvent(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
    : QEvent(eventType())
    , m_message(message)
    , m_wParam(wParam)
    , m_lParam(lParam)
{}

QEvent::Type MessageEvent::eventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

} // namespace Work
