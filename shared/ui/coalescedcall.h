#pragma once
// A call asked for many times while events are handled, made once after
// them: the frames bring their command states up to date this way after
// every input event, once the event's own widget has acted on it.

#include <functional>

class QObject;

namespace hs::ui {

class CoalescedCall
{
public:
    // `context` bounds the call's life: no call is made after it is gone.
    CoalescedCall(QObject *context, std::function<void()> call);

    // Queues the call unless one is queued already.
    void request();

private:
    QObject *m_context;
    std::function<void()> m_call;
    bool m_pending = false;
};

} // namespace hs::ui
