#pragma once
// Keeps the log entries about refused peers bounded. A peer that is refused
// again and again (garbage on the port, file requests without a ticket)
// would otherwise add an entry per refusal, and one local client could fill
// the disk. Per interval, the first refusal of each of the first
// kPeersPerInterval peers is logged in full; the others are counted per peer
// and reported in one summary line once the interval is over (on the next
// refusal, or when the owner takes the summary as it stops).

#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>

namespace vk {

class RefusalThrottle
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds kInterval {60};
    // Peers whose first refusal in an interval is logged in full.
    static constexpr int kPeersPerInterval = 8;
    // Peers counted by address in a summary; the rest are counted together.
    static constexpr int kPeersCounted = 256;
    // Peers named in a summary line (those with the most refusals).
    static constexpr int kPeersNamed = 5;

    explicit RefusalThrottle(Clock clock = {});

    // A refusal of `peer`: true when it is to be logged in full now. When
    // an interval ended before it, `summary` receives the summary line of
    // that interval (empty when nothing went unlogged), to be logged first.
    bool admit(const QString &peer, QString *summary);
    // The summary of the refusals not logged so far in this interval (empty
    // when none); starts a new interval.
    QString takeSummary();

private:
    QString summaryLocked();

    Clock m_clock;
    std::mutex m_mutex;
    std::chrono::steady_clock::time_point m_start {};
    bool m_open = false;
    int m_logged = 0;
    // Per peer: whether its refusal was logged in full, and how many were not.
    std::map<QString, std::pair<bool, qint64>> m_peers;
    qint64 m_otherPeers = 0;
    qint64 m_unlogged = 0;
};

} // namespace vk
