#pragma once
// Posted window messages of the work manager: the state change reports that
// the notification callback posts to subscribed windows (1025 to the main
// frame; 1025, 1026 and 1027 to the work monitor) travel as posted Qt events
// that carry the message number and its two parameters.

#include <QEvent>

#include <cstdint>

namespace Work {

// Message numbers used with the work manager (WM_USER + n).
inline constexpr std::uint32_t kMsgWorkQueued = 1025; // also the main frame's "state changed"
inline constexpr std::uint32_t kMsgWorkSuspended = 1026;
inline constexpr std::uint32_t kMsgWorkOther = 1027;

// First parameter of a state-change message: new state in the high word,
// old state in the low word.
constexpr std::uint32_t makeStateParam(std::uint32_t oldState, std::uint32_t newState)
{
    return ((newState & 0xFFFFu) << 16) | (oldState & 0xFFFFu);
}
constexpr std::uint32_t newStateOf(std::uint32_t param) { return param >> 16; }
constexpr std::uint32_t oldStateOf(std::uint32_t param) { return param & 0xFFFFu; }

class MessageEvent : public QEvent
{
public:
    MessageEvent(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

    // The one event type of posted messages.
    static QEvent::Type eventType();

    std::uint32_t message() const { return m_message; }
    std::uintptr_t wParam() const { return m_wParam; }
    std::intptr_t lParam() const { return m_lParam; }

private:
    std::uint32_t m_message;
    std::uintptr_t m_wParam;
    std::intptr_t m_lParam;
};

} // namespace Work
