// The rate limit of log entries about refused peers.

#include "outside/vaultkeeper/refusalthrottle.h"

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;

TEST(RefusalThrottleTest, EachPeerOnceAnIntervalAndASummaryOfTheRest)
{
    Clock::time_point now {};
    now += std::chrono::hours(1);
    vk::RefusalThrottle throttle([&] { return now; });
    QString summary;
    // The first refusal of a peer is logged, its next ones in the interval
    // are counted; so are those of peers beyond the first eight.
    EXPECT_TRUE(throttle.admit(QStringLiteral("10.0.0.1"), &summary));
    EXPECT_TRUE(summary.isEmpty());
    for (int i = 0; i < 999; ++i)
        EXPECT_FALSE(throttle.admit(QStringLiteral("10.0.0.1"), &summary));
    for (int p = 2; p <= vk::RefusalThrottle::kPeersPerInterval; ++p)
        EXPECT_TRUE(throttle.admit(QStringLiteral("10.0.0.%1").arg(p), &summary));
    EXPECT_FALSE(throttle.admit(QStringLiteral("10.0.0.200"), &summary));
    EXPECT_FALSE(throttle.admit(QStringLiteral("10.0.0.200"), &summary));
    EXPECT_TRUE(summary.isEmpty());

    // The next refusal after the interval brings the summary of the last one
    // and is logged in full itself.
    now += vk::RefusalThrottle::kInterval;
    EXPECT_TRUE(throttle.admit(QStringLiteral("10.0.0.1"), &summary));
    EXPECT_EQ(summary,
              QStringLiteral("1001 more refusals in the last 60 seconds were not logged one by one: "
                             "10.0.0.1 (999), 10.0.0.200 (2)."));
    EXPECT_TRUE(throttle.takeSummary().isEmpty()) << "nothing went unlogged since";

    // Many peers in a new interval (taking the summary starts one): the first
    // eight are logged, five of the rest named, the others summed up; the
    // map of counted peers stays bounded.
    for (int p = 0; p < 2000; ++p)
        throttle.admit(QStringLiteral("peer-%1").arg(p, 4, 10, QLatin1Char('0')), &summary);
    const QString rest = throttle.takeSummary();
    EXPECT_TRUE(rest.startsWith(QStringLiteral("1992 more refusals"))) << rest.toStdString();
    EXPECT_TRUE(rest.contains(QStringLiteral("peer-0008 (1), peer-0009 (1), peer-0010 (1), peer-0011 (1), "
                                             "peer-0012 (1), 1987 from other peers.")))
        << rest.toStdString();
    EXPECT_TRUE(throttle.takeSummary().isEmpty());
}

} // namespace
