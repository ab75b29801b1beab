/*
 * Decides which refusals get a log entry of their own and words the line that stands for the rest.
 * admit() first closes an interval that has run out, then opens one if none is open, and only then
 * classifies the peer; takeSummary() closes the interval early. Both hold the mutex while
 * summaryLocked() reads the counters and resets them. No timer runs: an interval that is over
 * stays open until one of these calls.
 */
#include "outside/vaultkeeper/refusalthrottle.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace vk {

RefusalThrottle::RefusalThrottle(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
{}

bool RefusalThrottle::admit(const QString &peer, QString *summary)
{
    std::lock_guard lock(m_mutex);
    const auto now = m_clock();
    QString ended;
    // At exactly 60 s the interval is over. This comes before the lookup because summaryLocked()
    // clears m_peers, which makes the peer new again.
    if (m_open && now - m_start >= kInterval)
        ended = summaryLocked();
    if (summary)
        *summary = ended;
    if (!m_open) {
        m_open = true;
        m_start = now;
    }
    const auto it = m_peers.find(peer);
    if (it != m_peers.end()) {
        ++it->second.second;
        ++m_unlogged;
        return false;
    }
    if (m_logged < kPeersPerInterval) {
        m_peers.emplace(peer, std::make_pair(true, qint64(0)));
        ++m_logged;
        return true;
    }
    if (int(m_peers.size()) < kPeersCounted)
        m_peers.emplace(peer, std::make_pair(false, qint64(1)));
    else
        ++m_otherPeers;
    ++m_unlogged;
    return false;
}

QString RefusalThrottle::takeSummary()
{
    std::lock_guard lock(m_mutex);
    return summaryLocked();
}

QString RefusalThrottle::summaryLocked()
{
    QString text;
    if (m_unlogged > 0) {
        std::vector<std::pair<qint64, QString>> counted;
        for (const auto &[peer, state] : m_peers)
            if (state.second > 0)
                counted.emplace_back(state.second, peer);
        std::sort(counted.begin(), counted.end(), [](const auto &a, const auto &b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        QStringList named;
        // m_otherPeers counts refusals, not peers, so the text names no number of peers once it is
        // above zero.
        qint64 rest = m_otherPeers;
        qint64 restPeers = m_otherPeers > 0 ? 1 : 0;
        for (std::size_t i = 0; i < counted.size(); ++i) {
            if (int(i) < kPeersNamed) {
                named.append(QStringLiteral("%1 (%2)").arg(counted[i].second).arg(counted[i].first));
            } else {
                rest += counted[i].first;
                ++restPeers;
            }
        }
        // Measured up to now: if the next refusal comes 300 s after the start, the line says 300,
        // not 60.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_clock() - m_start).count();
        text = QStringLiteral("%1 more refusals in the last %2 seconds were not logged one by one: %3")
                   .arg(m_unlogged)
                   .arg(qint64(seconds))
                   .arg(named.join(QStringLiteral(", ")));
        if (rest > 0)
            text += (named.isEmpty() ? QString() : QStringLiteral(", "))
                + (m_otherPeers > 0 ? QStringLiteral("%1 from other peers").arg(rest)
                                    : QStringLiteral("%1 from %2 other peers").arg(rest).arg(restPeers));
        text += QLatin1Char('.');
    }
    m_open = false;
    m_logged = 0;
    m_peers.clear();
    m_otherPeers = 0;
    m_unlogged = 0;
    return text;
}

} // namespace vk
