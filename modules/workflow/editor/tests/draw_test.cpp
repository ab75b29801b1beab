// The state and transition drawings: where a state's icon, name and overlays
// go, which part of a box a point hits, the transition's colours and widths,
// its label geometry and the label box it writes back.

#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfshapes.h"
#include "modules/workflow/model/wftransition.h"

#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

// The drawing names are used unqualified in this file only.
namespace drawtest {

using namespace Wfg;

TEST(StateDrawing, IconAndNameAtZoomOne)
{
    const StateLayout l = goLayoutState(QRectF(100, 200, 170, 55), 1.0, 0);
    EXPECT_DOUBLE_EQ(l.icon.width(), 32);
    EXPECT_DOUBLE_EQ(l.icon.left(), 111); // 100 + 11.5, cut to a whole number
    EXPECT_DOUBLE_EQ(l.icon.top(), 211);
    EXPECT_DOUBLE_EQ(l.name.left(), 155); // 55 right of the box's left edge
    EXPECT_DOUBLE_EQ(l.name.top(), 203);
    EXPECT_DOUBLE_EQ(l.name.height(), 49);
}

TEST(StateDrawing, ThreeOverlaysRightToLeftNarrowTheName)
{
    RefPtr<WfView> canvas(new WfView);
    RefPtr<WfState> s(new WfState(canvas.get(), nullptr, 0, 0, 200, 60, QStringLiteral("S"),
                                  QStringLiteral("IDI_DEFAULT_STATUS_ICON"), 7, false));
    // Appended initial, ignore-permissions, notification; drawn from the last.
    ASSERT_EQ(s->miOverlayCount(), 3);
    EXPECT_EQ(s->moOverlayNames().front(), QStringLiteral("PNG_NEW_FILE"));
    EXPECT_EQ(s->moOverlayNames().back(), QStringLiteral("IDI_STATUS_ICON20"));
    const double z = 2.0;
    const StateLayout none = goLayoutState(QRectF(0, 0, 400, 120), z, 0);
    const StateLayout three = goLayoutState(QRectF(0, 0, 400, 120), z, 3);
    EXPECT_DOUBLE_EQ(none.name.width() - three.name.width(), 3 * (3 * z + 16 * z));
    ASSERT_EQ(three.overlays.size(), 3u);
    EXPECT_DOUBLE_EQ(three.overlays[0].left(), 400 - 16 * z - 5 * z); // rightmost: the notification
    EXPECT_DOUBLE_EQ(three.overlays[0].left() - three.overlays[1].left(), 19 * z);
    s->mvSetOverlayFlags(7); // the same flags: nothing rebuilt
    EXPECT_EQ(s->miOverlayCount(), 3);
    s->mvSetOverlayFlags(2);
    ASSERT_EQ(s->miOverlayCount(), 1);
    EXPECT_EQ(s->moOverlayNames().front(), QStringLiteral("PNG_IGNORE_PREV_STATE_PARAM"));
}

TEST(StateDrawing, HitParts)
{
    RefPtr<WfView> canvas(new WfView);
    RefPtr<WfState> s(new WfState(canvas.get(), nullptr, 100, 100, 170, 55, QStringLiteral("S"), QString(), 0, false));
    struct Row
    {
        const char *name;
        QPointF at;
        int part;
    } rows[] = {
        {"5 inside the left edge", {105, 130}, 3},       {"25 inside: the icon", {125, 130}, 1},
        {"60 inside, 20 down: the name", {160, 120}, 5}, {"60 inside, 5 down: the top band", {160, 105}, 1},
        {"5 inside the right edge", {265, 130}, 3},      {"outside", {90, 130}, 0},
    };
    for (const Row &r : rows)
        EXPECT_EQ(s->miZoneAt(r.at), r.part) << r.name;
    canvas->mvSetZoom(2.0);
    EXPECT_EQ(s->miZoneAt(QPointF(320, 240)), 5);
}

TEST(StateDrawing, LongNamesWrapToWholeLinesWithAnEllipsis)
{
    const QFont font = goNameFont(1.0);
    const double line = QFontMetricsF(font).lineSpacing();
    const QString name = QStringLiteral("Waiting for the approval of the engineering change board and the customer");
    const QStringList two = WfState::goWrapName(name, font, 100, line * 2.5);
    ASSERT_EQ(two.size(), 2);
    EXPECT_TRUE(two.back().endsWith(QChar(0x2026)));
    for (const QString &l : two)
        EXPECT_LE(QFontMetricsF(font).horizontalAdvance(l), 101.0) << l.toStdString();
    EXPECT_EQ(WfState::goWrapName(QStringLiteral("Short"), font, 100, line * 2.5),
              QStringList {QStringLiteral("Short")});
    EXPECT_TRUE(WfState::goWrapName(name, font, 100, line * 0.5).isEmpty());
}

TEST(Fonts, NamesUseTheMetricCompatibleSansSerif)
{
    const QFontInfo info(goNameFont(1.0));
    EXPECT_TRUE(info.family() == QStringLiteral("Arial") || info.family() == QStringLiteral("Liberation Sans"))
        << info.family().toStdString();
    EXPECT_DOUBLE_EQ(goNameFont(2.0).pointSizeF(), 22.0); // 11 points at a small-icon width of 16
}

TEST(TransitionDrawing, ColoursAndWidthsByKind)
{
    RefPtr<WfView> canvas(new WfView);
    struct Row
    {
        const char *name;
        unsigned flags;
        QRgb colour;
        double width;
        int flagIconWidth;
    } rows[] = {
        {"Normal", 0, 0xFF231F20, 2, 0},
        {"Automatic", TrAutomatic, 0xFFBE1E2D, 2, 13},
        {"Parallel", TrParallel, 0xFF006838, 4, 16},
    };
    for (const Row &r : rows) {
        RefPtr<WfTransition> t(new WfTransition(canvas.get(), nullptr, QStringLiteral("T"), QPoint(100, 100), r.flags));
        EXPECT_EQ(t->muLineColour(), r.colour) << r.name;
        EXPECT_DOUBLE_EQ(t->mdLineWidth(), r.width) << r.name;
        EXPECT_EQ(t->moFlagIconSize().isValid() ? t->moFlagIconSize().width() : 0, r.flagIconWidth) << r.name;
    }
    // A Parallel line: green outer line with a white core.
    canvas->mvSetPageLimits(QSize(-1, -1));
    RefPtr<WfTransition> p(new WfTransition(canvas.get(), nullptr, QString(), QPoint(500, 500), TrParallel));
    p->mvSetPoints({QPoint(10, 50), QPoint(190, 50)});
    p->mvLayout();
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    p->mvDrawPass(painter, 0, WfTransition::OptNoLabel);
    painter.end();
    EXPECT_EQ(image.pixel(60, 48) & 0xFFFFFF, 0x006838u); // outer edge
    EXPECT_EQ(image.pixel(60, 50) & 0xFFFFFF, 0xFFFFFFu); // core
}

TEST(TransitionDrawing, LabelGeometryAndHits)
{
    RefPtr<WorkflowGraph> graph(new WorkflowGraph);
    RefPtr<WorkflowObjectTransition> owner(new WorkflowObjectTransition(graph.get()));
    RefPtr<WfView> canvas(new WfView);
    for (double z : {1.0, 2.0}) {
        canvas->mvSetZoom(z);
        RefPtr<WfTransition> t(new WfTransition(canvas.get(), owner.get(), QStringLiteral("Go"), QPoint(300, 200), 0));
        t->mvSetPoints({QPoint(300, 200)}); // one point: a label only
        t->mvLayout();
        EXPECT_TRUE(t->moSegments().empty());
        EXPECT_GE(t->moBackground().width(), 80 * z * 1.05 - 1e-9) << z;
        // The label box is the background plus 10 units on every side.
        const QRectF b = t->moBackground();
        const hs::Rect r = owner->mpoGetRect();
        EXPECT_EQ(r.left, int((b.left() - 10 * z) / z));
        EXPECT_EQ(r.right, int((b.right() + 10 * z) / z));
        EXPECT_EQ(r.bottom, int((b.bottom() + 10 * z) / z));
        // A name narrower than 60 hits as 60 x zoom wide about its centre.
        const QRectF text = t->moTextRect();
        ASSERT_LT(text.width(), 60);
        const QPointF c = text.center();
        EXPECT_EQ(t->miZoneAt(QPointF(c.x() + 29 * z, c.y())), 5) << z;
        EXPECT_EQ(t->miZoneAt(QPointF(c.x() + 31 * z, c.y())), 1) << z;
        canvas->mvRemoveTransition(t.get());
    }
    canvas->mvSetZoom(1.0);
    RefPtr<WfTransition> line(new WfTransition(canvas.get(), nullptr, QStringLiteral("L"), QPoint(100, 300), 0));
    line->mvSetPoints({QPoint(0, 0), QPoint(200, 0), QPoint(200, 100)});
    line->mvLayout();
    EXPECT_EQ(line->miZoneAt(QPointF(100, 2)), 4); // horizontal segment
    EXPECT_EQ(line->miZoneAt(QPointF(201, 50)), 3); // vertical segment
    EXPECT_EQ(line->miZoneAt(QPointF(199, 98)), 2); // a corner point
    EXPECT_EQ(line->miZoneAt(QPointF(100, 50)), 0);
}

TEST(TransitionDrawing, OverlaysWidenTheLabel)
{
    RefPtr<WfView> canvas(new WfView);
    RefPtr<WfTransition> plain(new WfTransition(canvas.get(), nullptr, QStringLiteral("A"), QPoint(0, 0), 0));
    RefPtr<WfTransition> marked(
        new WfTransition(canvas.get(), nullptr, QStringLiteral("A"), QPoint(0, 0), TrNotifications | TrAuthentication));
    plain->mvLayout();
    marked->mvLayout();
    EXPECT_EQ(marked->miOverlayCount(), 2);
    EXPECT_DOUBLE_EQ(marked->moBackground().width() - plain->moBackground().width(), 2 * 18.0);
    EXPECT_DOUBLE_EQ(marked->moLabelRect().right(), marked->moBackground().right());
}

// Every paint syncs and lays out the drawings again. A transition whose label
// takes its place from the transition's box must not move by being painted:
// the box the layout writes back is not a new place for the label.
TEST(TransitionDrawing, RepaintingDoesNotMoveTheLabel)
{
    RefPtr<WorkflowGraph> graph(new WorkflowGraph);
    for (int kind : {0, 1, 2}) {
        for (double z : {1.0, 1.5}) {
            RefPtr<WorkflowObjectTransition> owner(new WorkflowObjectTransition(graph.get()));
            owner->mvSetKind(kind);
            owner->mvSetRect(hs::Rect(250, 180, 351, 221));
            RefPtr<WfView> canvas(new WfView);
            canvas->mvSetZoom(z);
            RefPtr<WfTransition> t(new WfTransition(canvas.get(), owner.get(), QStringLiteral("Approve"), QPoint(), 0));
            t->mvSync();
            t->mvLayout();
            const QRectF first = t->moBackground();
            const hs::Rect firstBox = owner->mpoGetRect();
            for (int paint = 0; paint < 10; ++paint) {
                t->mvSync();
                t->mvLayout();
            }
            EXPECT_EQ(t->moBackground(), first) << "kind " << kind << " zoom " << z;
            EXPECT_EQ(owner->mpoGetRect(), firstBox) << "kind " << kind << " zoom " << z;

            // A box moved by someone else still moves the label with it (to
            // the box's middle, which lies half a flag off the label's), and
            // there it stays.
            owner->mvSetRect(
                hs::Rect(firstBox.left + 40, firstBox.top + 30, firstBox.right + 40, firstBox.bottom + 30));
            t->mvSync();
            t->mvLayout();
            const QRectF moved = t->moBackground();
            EXPECT_NEAR(moved.center().x(), first.center().x() + 40 * z, 9.5 * z);
            EXPECT_NEAR(moved.center().y(), first.center().y() + 30 * z, 1.5 * z);
            for (int paint = 0; paint < 10; ++paint) {
                t->mvSync();
                t->mvLayout();
            }
            EXPECT_EQ(t->moBackground(), moved) << "kind " << kind << " zoom " << z;
            canvas->mvRemoveTransition(t.get());
        }
    }
}

} // namespace drawtest
