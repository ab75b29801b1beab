// The self-animating wait spinners: size from the text, start and stop on a
// window, the ticks of their thread, a moved window, a window that goes
// first, and what a frame draws.

#include "modules/users/waitanim.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Lumo;

namespace {

int overlays(QWidget *window) { return int(window->findChildren<QWidget *>(QStringLiteral("WaitAnimOverlay")).size()); }

// Runs the event loop until the predicate holds or two seconds pass.
template <typename F> bool waitFor(F done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

int countPixels(const QImage &image, QRgb rgb)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF);
    return n;
}

} // namespace

TEST(WaitAnim, WidthComesFromTheTextOrTheHeight)
{
    RefPtr<WaitAnim2> bare(new WaitAnim2(100, 50, 0xFFFFFFFFu, QString(), 0xFF3D3D3Du, 0, 0, 55, QString()));
    EXPECT_EQ(bare->width(), 55);
    EXPECT_EQ(bare->mvGetRect(), hs::Rect(100 - 27, 50 - 27, 100 - 27 + 55, 50 - 27 + 55));
    EXPECT_FALSE(bare->textChild());

    RefPtr<WaitAnim2> searching = goSearchingAnimation(QStringLiteral("Searching..."));
    ASSERT_TRUE(searching->textChild());
    const hs::Rect text = searching->textChild()->mvGetRect();
    EXPECT_GT(text.width(), 0);
    EXPECT_EQ(searching->width(), 55 + 5 + text.width());
    EXPECT_EQ(text.left, 55 + 5);
    EXPECT_NEAR((text.top + text.bottom) / 2.0, 27.0, 1.0);
    EXPECT_EQ(searching->interval(), 70);
    EXPECT_EQ(searching->segments(), 10);

    // A given width stays; mvSetLeft and miCenterOn move the centre.
    RefPtr<WaitAnim> wide(new WaitAnim(0, 0, 0xFFFFFFFFu, QStringLiteral("x"), 0xFF000000u, 0, 300, 40, QString()));
    EXPECT_EQ(wide->width(), 300);
    wide->mvSetLeft(10);
    EXPECT_EQ(wide->miCenterOn(100), 20);
    EXPECT_EQ(wide->mvGetRect(), hs::Rect(10, 80, 310, 120));
    EXPECT_EQ(wide->interval(), 50);
    EXPECT_EQ(wide->miAdjust(17), 17);
}

TEST(WaitAnim, StartsOnceTicksAndStopsErasing)
{
    QWidget window;
    window.resize(300, 200);
    window.show();
    RefPtr<WaitAnim2> anim = goSearchingAnimation(QStringLiteral("Searching..."));
    anim->mvPlace(&window, 150, 100, 0, 55);

    anim->mvStop(); // not running: nothing
    EXPECT_FALSE(anim->mbIsRunning());
    anim->mvStart(&window);
    anim->mvStart(&window); // the first thread stays
    EXPECT_TRUE(anim->mbIsRunning());
    EXPECT_EQ(overlays(&window), 1);

    // The thread's ticks step the frame back from 5, wrapping to the last one.
    const int start = anim->frameIndex();
    EXPECT_EQ(start, 5);
    ASSERT_TRUE(waitFor([&] { return anim->frameIndex() != start; }));
    EXPECT_EQ(anim->frameIndex(), 4);
    ASSERT_TRUE(waitFor([&] { return anim->frameIndex() == 9; }));

    // A moved window is repainted as a whole instead of drawn at the old place.
    const int before = anim->windowRepaints();
    window.move(window.pos() + QPoint(40, 30));
    ASSERT_TRUE(waitFor([&] { return anim->windowRepaints() > before; }));

    anim->mvStop();
    EXPECT_FALSE(anim->mbIsRunning());
    EXPECT_EQ(overlays(&window), 0);
    const int stopped = anim->frameIndex();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(anim->frameIndex(), stopped);
}

TEST(WaitAnim, AWindowThatGoesFirstEndsTheThread)
{
    RefPtr<WaitAnim> anim(new WaitAnim(30, 30, 0xFFFFFFFFu, QString(), 0xFF000000u, 0, 0, 55, QString()));
    {
        QWidget window;
        window.resize(100, 100);
        anim->mvStart(&window);
        EXPECT_TRUE(anim->mbIsRunning());
    }
    QApplication::processEvents();
    anim->mvStop(); // only joins the thread that ended at its tick
    EXPECT_FALSE(anim->mbIsRunning());
}

TEST(WaitAnim, FramesDrawOnlyWhileRunning)
{
    QWidget window;
    window.resize(200, 100);
    RefPtr<WaitAnim2> dots(new WaitAnim2(50, 50, 0xFFFFFFFFu, QString(), 0xFF3D3D3Du, 0, 0, 55, QString()));
    RefPtr<WaitAnim> spokes(new WaitAnim(150, 50, 0xFFFFFFFFu, QString(), 0xFF3D3D3Du, 0, 0, 55, QString()));
    QImage canvas(200, 100, QImage::Format_ARGB32);
    canvas.fill(Qt::red);
    {
        QPainter p(&canvas);
        dots->mvDraw(p, 0, 0, 0, 200, 0);
        spokes->mvDraw(p, 0, 0, 0, 200, 0);
    }
    EXPECT_EQ(countPixels(canvas, 0xFFFFFF), 0) << "a stopped widget draws nothing";

    dots->mvStart(&window);
    spokes->mvStart(&window);
    {
        QPainter p(&canvas);
        dots->mvDraw(p, 0, 0, 0, 200, 0);
        spokes->mvDraw(p, 0, 0, 0, 200, 0);
    }
    dots->mvStop();
    spokes->mvStop();
    // Both squares are painted over on their white background; the first dot
    // has the dot colour, later ones are lighter; the first spoke is black.
    EXPECT_EQ(canvas.pixel(50 - 27, 50 - 27) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(canvas.pixel(150 - 27, 50 - 27) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_GT(countPixels(canvas, 0x2B97F2), 0);
    EXPECT_GT(countPixels(canvas, 0x000000), 0);
    EXPECT_EQ(countPixels(canvas, 0xFF0000), 200 * 100 - 2 * 55 * 55);
}
