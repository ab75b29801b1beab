/*
 * Folds repeated requests into one queued call.
 */
#include "shared/ui/coalescedcall.h"

#include <QMetaObject>
#include <QObject>

namespace hs::ui {

CoalescedCall::CoalescedCall(QObject *context, std::function<void()> call) : m_context(context), m_call(std::move(call))
{}

void CoalescedCall::request()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            // Cleared before the call, so a request made inside m_call queues another run.
            m_pending = false;
            m_call();
        },
        Qt::QueuedConnection);
}

} // namespace hs::ui
