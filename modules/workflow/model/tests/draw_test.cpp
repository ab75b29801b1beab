// The box and workflow-link drawings at zoom 1 and 2: the pictures go to
// build/screenshots/ and the pixels agree with the hit answers.

#include "modules/workflow/model/tests/testview.h"
#include "modules/workflow/model/wflink.h"

#include "shared/ui/wficonloader.h"

#include "platform/text.h"
#include "testsupport/productvalues.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Draws a workflow link and a box side by side into an off-screen image at zoom 1 and 2, then
// checks that pixel colours and hit answers agree at the same document points. Each zoom pass
// builds its own graph and view, saves the picture, and only then samples it, so a picture is on
// disk even when a colour check fails. The font size test stands apart and needs neither graph nor
// view.
QString screenshotDir()
{
    const QString dir = QStringLiteral(HS_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    return dir;
}

TEST(WorkflowDrawing, LinkAndBoxDrawWhereTheyAnswerHits)
{
    // The icon library of the build.
    hs::test::putProductValue(HKEY_LOCAL_MACHINE, QString(), QStringLiteral("Location"), REG_SZ,
                              hs::toUtf16Le(QStringLiteral(HS_BIN_DIR), true));
    hs::ui::resetIconLibraryBindings();
    for (double zoom : {1.0, 2.0}) {
        RefPtr<WorkflowGraph> graph(new WorkflowGraph);
        {
            // The view lives in this inner scope so that it is gone before the graph is cleared
            // below.
            TestView view(graph);
            view.m_canvas->mvSetZoom(zoom);
            RefPtr<WorkflowObjectLink> link(new WorkflowObjectLink(graph));
            link->mvSetWorkflowName(QStringLiteral("Released Parts"));
            link->mvSetStateName(QStringLiteral("Approved"));
            // Left, top, width and height: the link covers x 20 to 230 and y 20 to 105, which the
            // sample points below depend on.
            link->mvSetBounds(20, 20, 210, 85);
            graph->mvAddObject(link);
            link->mvCreateDrawing(&view);
            // This box spans x 280 to 430 and y 20 to 80, leaving a gap of 50 units to the link.
            RefPtr<Wfg::WfBox> box(new Wfg::WfBox(view.m_canvas, nullptr, 280, 20, 150, 60));
            box->m_shadow = 0;
            box->m_displayState = 2; // selected: light blue, no shadow
            view.m_canvas->mvAppendBox(box);

            QImage image(int(480 * zoom), int(140 * zoom), QImage::Format_ARGB32);
            image.fill(Qt::white);
            {
                QPainter p(&image);
                view.m_canvas->mvDraw(p);
                box->mvDrawSelectionFrame(p);
            }
            const QString file = screenshotDir() + QStringLiteral("/workflow-link-zoom%1.png").arg(int(zoom));
            ASSERT_TRUE(image.save(file));

            // At the Part's points (document units): the body right of x 40
            // answers 64 and is filled green-grey; the bands move or resize.
            auto pixel = [&](int x, int y) { return image.pixel(int(x * zoom), int(y * zoom)) & 0xFFFFFF; };
            const struct
            {
                QPoint doc;
                int hit;
            } points[] = {{QPoint(25, 60), WfHit_Right},
                          {QPoint(225, 60), WfHit_Right},
                          {QPoint(45, 90), WfHit_Move},
                          {QPoint(200, 26), WfHit_Move},
                          {QPoint(215 - 40, 62), WfHit_Name}};
            for (const auto &pt : points) {
                // The hit test takes zoomed view coordinates plus the zoom, so the document point
                // is scaled first; at zoom 2, (25, 60) is asked as (50, 120).
                const QPoint view(int(pt.doc.x() * zoom), int(pt.doc.y() * zoom));
                EXPECT_EQ(link->miHitTest(view, zoom), pt.hit) << pt.doc.x() << "," << pt.doc.y() << " z" << zoom;
                EXPECT_NE(pixel(pt.doc.x(), pt.doc.y()), 0xFFFFFFu) << "inside the box is drawn";
            }
            EXPECT_EQ(pixel(200, 100), 0xDAE8C9u); // link fill (shadowed box)
            // The link ends at x 230, so 233 gives no hit although its shadow is painted there.
            EXPECT_EQ(link->miHitTest(QPoint(int(233 * zoom), int(60 * zoom)), zoom), 0);
            EXPECT_EQ(pixel(233, 60), 0x939598u); // the shadow, outside the box
            EXPECT_EQ(pixel(300, 50), 0xECF6FBu); // the selected box
            EXPECT_EQ(box->miZoneAt(QPointF(300 * zoom, 50 * zoom)), 5);
            // One unit past the right edge: 280 + 150 = 430.
            EXPECT_EQ(box->miZoneAt(QPointF(431 * zoom, 50 * zoom)), 0);
            EXPECT_EQ(pixel(470, 130), 0xFFFFFFu);
            // The link icon stands at the left, in the move column.
            bool iconDrawn = false;
            // Any pixel that differs from the fill proves that something was painted here; the
            // search stops at the first one.
            for (int x = 30; x < 60 && !iconDrawn; ++x) {
                for (int y = 40; y < 90 && !iconDrawn; ++y)
                    iconDrawn = pixel(x, y) != 0xDAE8C9u;
            }
            EXPECT_TRUE(iconDrawn);
            link->mvRemoveDrawing(&view);
        }
        graph->mvClear();
    }
}

TEST(WorkflowDrawing, LinkTextSizeFollowsTheSmallIconMetric)
{
    const struct
    {
        int metric;
        double points;
    } rows[] = {{16, 11}, {24, 9}, {32, 7.5}, {40, 5.5}};
    for (const auto &r : rows)
        EXPECT_DOUBLE_EQ(Wfg::WfWorkflowLink::mdFontPoints(r.metric, 1.0), r.points) << r.metric;
    // The second argument scales the size: 7.5 points at 1.0 become 15 at 2.0.
    EXPECT_DOUBLE_EQ(Wfg::WfWorkflowLink::mdFontPoints(32, 2.0), 15.0);
}

} // namespace
