#pragma once
// States of background work orders and the status record that carries a
// snapshot of one order to the work monitor.

#include <QIcon>
#include <QString>

#include <cstdint>

namespace Work {

// Order states are single bits so that callers can test sets with one mask.
inline constexpr std::uint32_t kStateNone = 0; // not queued yet
inline constexpr std::uint32_t kStateQueued = 1;
inline constexpr std::uint32_t kStateRunning = 2;
inline constexpr std::uint32_t kStateCompleted = 4;
inline constexpr std::uint32_t kStateFailed = 8;
inline constexpr std::uint32_t kStateSuspended = 16; // paused, waits for the user
inline constexpr std::uint32_t kStateCancelled = 32;
inline constexpr std::uint32_t kFinishedMask = 44; // completed, failed, cancelled
inline constexpr std::uint32_t kActiveMask = 19; // queued, running, suspended
inline constexpr std::uint32_t kAllMask = 255;

// Status flags of WorkItemStatus.
inline constexpr std::uint32_t kFlagCanCancel = 1; // the cancel flag is not set
inline constexpr std::uint32_t kFlagSuspended = 2; // the order is in state 16

// Order flags of WorkManager::mbQueueWork.
inline constexpr std::uint32_t kOrderRemoveWhenFinished = 1;

// True for one of the six states.
constexpr bool isValidState(std::uint32_t state)
{
    return state == kStateQueued || state == kStateRunning || state == kStateCompleted || state == kStateFailed
        || state == kStateSuspended || state == kStateCancelled;
}

} // namespace Work

// A snapshot of one order for the user interface.
struct WorkItemStatus
{
    QString title;
    QString description;
    std::uint32_t state = 0;
    std::uint32_t flags = 0;
    QIcon icon; // null when none
    QString log;
    QString stepText; // the innermost step's text
    double progress = 0.0; // 0 to 1 for a well-formed step stack
    // Filled by the archive-server items only.
    QString extraText;
    std::int64_t extraValue = 0;
};
