// The control tracker: grid, threshold, keeping inside, ratio lock, align,
// and the drag as a sequence of events.

#include "cards/design/tracker.h"

#include <gtest/gtest.h>

using namespace trackgeom;

namespace {

// Stores the rectangle handed to mvTrackMove, so the next moTrackRect returns it and a second move
// event works from the moved position. A ratio of 0 means unlocked, because mvAdjustRect calls
// keepAspectRatio only for a ratio above 0.
struct FakeControl : TrackedControl
{
    explicit FakeControl(hs::Rect r, double ratio = 0) : rect(r), ratio(ratio) {}
    hs::Rect moTrackRect() const override { return rect; }
    void mvTrackMove(const hs::Rect &r) override
    {
        rect = r;
        ++moves;
    }
    double mdLockedRatio() const override { return ratio; }
    hs::Rect rect;
    double ratio;
    int moves = 0;
};

struct FakeHost : TrackHost
{
    int miTrackSnap() const override { return snap; }
    hs::Rect moTrackClient() const override { return client; }
    // Collects the repaint areas of a whole drag. The union starts from an empty rectangle at the
    // origin, so it also reaches to 0,0 and only tells whether something was invalidated, not
    // exactly where.
    void mvTrackInvalidate(const hs::Rect &area) override { invalidated = unite(invalidated, area); }
    int snap = 6;
    hs::Rect client {0, 0, 500, 400};
    hs::Rect invalidated;
};

} // namespace

TEST(TrackerGeometry, SnapThresholdAndRectangleClass)
{
    // A move shifts both edges by the remainder of left and top: 13 % 6 = 1 and 20 % 6 = 2, so the
    // size stays 100 by 25 and right and bottom need not be on the grid.
    EXPECT_EQ(snapRect(hs::Rect(13, 20, 113, 45), kMiddle, 6), hs::Rect(12, 18, 112, 43));
    // A resize snaps only the dragged edge: 100 becomes 96, the other three stay.
    EXPECT_EQ(snapRect(hs::Rect(12, 18, 100, 43), kRight, 6), hs::Rect(12, 18, 96, 43));
    EXPECT_EQ(snapRect(hs::Rect(13, 20, 113, 45), kMiddle, 0), hs::Rect(13, 20, 113, 45));
    EXPECT_EQ(snapRect(hs::Rect(-7, 20, 10, 45), kLeft, 6).left, -6) << "rounded toward zero";
    // A difference of exactly 5 on an edge still counts as no movement; 6 on the next line does
    // not.
    EXPECT_TRUE(withinThreshold(hs::Rect(5, -5, 105, 20), hs::Rect(0, 0, 100, 25)));
    EXPECT_FALSE(withinThreshold(hs::Rect(6, 0, 106, 25), hs::Rect(0, 0, 100, 25)));

    EXPECT_TRUE(contains(hs::Rect(10, 10, 20, 20), hs::Rect(10, 10, 20, 20)));
    EXPECT_FALSE(contains(hs::Rect(10, 10, 20, 20), hs::Rect(10, 10, 21, 20)));
    // An empty rectangle is not skipped; its corner at 0,0 pulls the union to the origin.
    EXPECT_EQ(unite(hs::Rect(), hs::Rect(10, 10, 20, 20)), hs::Rect(0, 0, 20, 20));
}

TEST(TrackerGeometry, AspectRatioAndAlign)
{
    const hs::Rect client(0, 0, 500, 400);
    // The height of 50 leads and the width follows: 50 * 2 = 100, so right becomes 110.
    EXPECT_EQ(keepAspectRatio(hs::Rect(10, 10, 30, 60), kBottom, 2.0, client), hs::Rect(10, 10, 110, 60));
    // Too wide for the view: the right edge stops and the height follows.
    EXPECT_EQ(keepAspectRatio(hs::Rect(400, 10, 420, 110), kBottomRight, 2.0, client), hs::Rect(400, 10, 500, 60));
    EXPECT_EQ(keepAspectRatio(hs::Rect(10, 10, 110, 20), kRight, 0.0, client), hs::Rect(10, 10, 110, 110))
        << "ratio 0 counts as 1";
    EXPECT_EQ(keepAspectRatio(hs::Rect(10, 10, 30, 60), kMiddle, 2.0, client), hs::Rect(10, 10, 30, 60));

    // The odd width shows the integer halving: 101 / 2 = 50, minus half of own's 30, puts left at
    // 35.
    const hs::Rect ref(0, 0, 101, 50);
    struct Row
    {
        int command;
        hs::Rect expected;
    };
    const hs::Rect own(60, 70, 90, 80);
    // The centre commands are named after the centre line: kVerticalCenter changes x and
    // kHorizontalCenter changes y. The unknown command 12345 must return the rectangle unchanged.
    const Row rows[] = {
        {kVerticalCenter, hs::Rect(35, 70, 65, 80)}, {kHorizontalCenter, hs::Rect(60, 20, 90, 30)},
        {kSameSize, hs::Rect(60, 70, 161, 120)},     {kAlignRight, hs::Rect(71, 70, 101, 80)},
        {kAlignBottom, hs::Rect(60, 40, 90, 50)},    {12345, own},
    };
    for (const Row &row : rows)
        EXPECT_EQ(align(own, ref, row.command), row.expected) << row.command;
}

TEST(TrackSession, ClickMoveAndCancel)
{
    FakeHost host;
    FakeControl a(hs::Rect(30, 30, 130, 55));
    auto *tracker = new CardCtrlTracker(&a, &host);

    {
        // Five pixels or less: a click, nothing moves.
        TrackSession s(tracker, {}, kMiddle, QPoint(50, 40));
        s.mvMove(QPoint(55, 35));
        EXPECT_EQ(s.meFinish(true), TrackSession::Outcome::Click);
        EXPECT_EQ(a.rect, hs::Rect(30, 30, 130, 55));
    }
    {
        // A move onto the grid.
        TrackSession s(tracker, {}, kMiddle, QPoint(50, 40));
        s.mvMove(QPoint(33, 30)); // left 13, top 20
        EXPECT_EQ(a.rect, hs::Rect(12, 18, 112, 43));
        EXPECT_EQ(s.meFinish(true), TrackSession::Outcome::Moved);
    }
    EXPECT_EQ(tracker->miRefCount(), 1) << "each drag gives back its reference";
    tracker->mvRelease();
}

TEST(TrackSession, SelectionMovesTogetherStopsAtTheEdgeAndEscapeRestores)
{
    FakeHost host;
    FakeControl a(hs::Rect(30, 30, 130, 55));
    FakeControl b(hs::Rect(60, 90, 120, 120));
    auto *ta = new CardCtrlTracker(&a, &host);
    auto *tb = new CardCtrlTracker(&b, &host);
    {
        TrackSession s(ta, {tb}, kMiddle, QPoint(40, 40));
        // The offset of -100 gives left -70, which snaps to -66 and is then stopped at 0. The real
        // shift is therefore -30, and b follows by that amount.
        s.mvMove(QPoint(-60, 40)); // far past the left edge
        EXPECT_EQ(a.rect, hs::Rect(0, 30, 100, 55)) << "stops at 0 with its width";
        EXPECT_EQ(b.rect, hs::Rect(30, 90, 90, 120)) << "the other control moved by the same amount";
        EXPECT_FALSE(host.invalidated.isEmpty());
        // False stands for a drag that ended without a release, so the start rectangles come back
        // although the controls had moved.
        EXPECT_EQ(s.meFinish(false), TrackSession::Outcome::Restored);
        EXPECT_EQ(a.rect, hs::Rect(30, 30, 130, 55));
        EXPECT_EQ(b.rect, hs::Rect(60, 90, 120, 120));
    }
    {
        // A resize by the bottom handle of a ratio-locked image.
        FakeControl img(hs::Rect(12, 12, 32, 32), 2.0);
        auto *ti = new CardCtrlTracker(&img, &host);
        host.snap = 1;
        TrackSession s(ti, {}, kBottom, QPoint(20, 32));
        // Bottom goes from 32 to 62, so the height is 50 and the locked ratio of 2 widens the
        // image to 100.
        s.mvMove(QPoint(20, 62));
        EXPECT_EQ(img.rect, hs::Rect(12, 12, 112, 62));
        EXPECT_EQ(s.meFinish(true), TrackSession::Outcome::Moved);
        // The session still holds its own reference here, so the tracker lives until s is
        // destroyed at the end of the block.
        ti->mvRelease();
    }
    {
        // A rebuilt selection ends the drag with nothing to do.
        TrackSession s(ta, {tb}, kMiddle, QPoint(40, 40));
        s.mvMove(QPoint(80, 80));
        s.mvAbandon();
        EXPECT_EQ(s.meFinish(true), TrackSession::Outcome::Cancelled);
    }
    ta->mvRelease();
    tb->mvRelease();
}
