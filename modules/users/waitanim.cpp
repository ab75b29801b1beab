/*
 * Runs a spinner on a window from a thread that touches no widget itself. mvStart creates an
 * overlay child and the thread; at each timeout the thread queues a call to the user-interface
 * thread, where the overlay's tick steps the frame and asks for a repaint. That repaint comes back
 * through the overlay's paintEvent into mvDraw, which renders spinner and text into an image and
 * copies it to the window. The thread shares only a stop event, an alive flag and a guarded
 * overlay pointer with the rest. After the window dies the thread ends by itself, but mvStop must
 * still join it before another mvStart takes effect.
 */
#include "modules/users/waitanim.h"

#include "platform/event.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Lumo {

// A child of the animated window that shows the widget: it repaints the
// widget when the window repaints and receives the animation's ticks.
class WaitAnimOverlay : public QWidget
{
public:
    // The raw pointer to the widget stays valid because mvStop, which the widget's destructors
    // also run, detaches and deletes the overlay.
    WaitAnimOverlay(WaitAnim *anim, QWidget *window, std::shared_ptr<std::atomic<bool>> alive)
        : QWidget(window)
        , m_anim(anim)
        , m_alive(std::move(alive))
    {
        setObjectName(QStringLiteral("WaitAnimOverlay"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    ~WaitAnimOverlay() override
    {
        // The flag is cleared whether or not the overlay was detached. The thread holds its own
        // reference to it, so it can still read the flag after the overlay is gone.
        m_alive->store(false);
        if (m_anim)
            m_anim->mvWindowGone();
    }
    void detach() { m_anim = nullptr; }
    void tick()
    {
        if (m_anim)
            m_anim->mvTick();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_anim)
            return;
        QPainter painter(this);
        // mvDraw adds the widget's left and top to the offsets, so the negated values place the
        // picture at the overlay's own (0, 0).
        const hs::Rect r = m_anim->mvGetRect();
        m_anim->mvDraw(painter, -r.left, -r.top, StateNormal, r.width(), 0);
    }

private:
    WaitAnim *m_anim;
    std::shared_ptr<std::atomic<bool>> m_alive;
};

namespace {

constexpr double kTwoPi = 6.28318530717958;
// Slightly less than a full turn, so that a sum of rounded steps still wraps. With 13 steps of
// about 0.483 the last spoke lies at 5.80, below the limit, and the next sum of about 6.283 resets
// to 0.
constexpr double kWrapAngle = 6.18318530717958;

// Holds the position on screen as well as the size, so one comparison in mvTick notices both a
// move and a resize.
QRect screenRectOf(const QWidget *window) { return QRect(window->mapToGlobal(QPoint(0, 0)), window->size()); }

// Hue, luminance and saturation on the 0..240 scale of the colour picker.
struct Hls
{
    int hue;
    int lum;
    int sat;
};

Hls toHls(QRgb rgb)
{
    const QColor c = QColor::fromRgb(rgb).toHsl();
    // Qt gives a hue of -1 for greys, which becomes 0 here. Otherwise degrees are scaled by two
    // thirds, so 180 becomes 120.
    const int hue = c.hslHue() < 0 ? 0 : int(std::lround(c.hslHue() * 240.0 / 360.0)) % 240;
    return {hue, int(std::lround(c.lightness() * 240.0 / 255.0)), int(std::lround(c.hslSaturation() * 240.0 / 255.0))};
}

QColor fromHls(const Hls &hls)
{
    auto scale = [](int v) { return std::clamp(int(std::lround(v * 255.0 / 240.0)), 0, 255); };
    return QColor::fromHsl(int(std::lround(hls.hue * 360.0 / 240.0)) % 360, scale(hls.sat), scale(hls.lum));
}

} // namespace

WaitAnim::WaitAnim(int centreX, int centreY, QRgb background, const QString &text, QRgb textColour, int fontSize,
                   int width, int height, const QString &face)
    : m_background(background)
    , m_textColour(textColour)
    , m_width(width)
    , m_height(height)
    , m_centreX(centreX)
    , m_centreY(centreY)
{
    if (!text.isEmpty()) {
        m_text = new Text(text, textColour, nullptr, textColour, textColour, 0, 0, fontSize, 500, 0, 0, false, face);
        if (m_width < 1)
            m_width = m_height + m_gap + m_text->mvGetRect().width();
        // The text is placed in the coordinates of the rendered frame, not of the window: at
        // height 55 it starts at 60 and is centred on 27.
        m_text->mvSetLeft(m_height + m_gap);
        m_text->miCenterOn(m_height / 2);
    } else if (m_width < 1) {
        m_width = m_height;
    }
}

WaitAnim::~WaitAnim() { mvStop(); }

hs::Rect WaitAnim::mvGetRect() const
{
    // Halves are rounded down, so at an odd height of 55 the box reaches 27 above the centre and
    // 28 below it.
    const int left = m_centreX - m_width / 2;
    const int top = m_centreY - m_height / 2;
    return hs::Rect(left, top, left + m_width, top + m_height);
}

int WaitAnim::miCenterOn(int y)
{
    m_centreY = y;
    return m_height / 2;
}

void WaitAnim::mvSetLeft(int x) { m_centreX = x + m_width / 2; }

bool WaitAnim::mbIsRunning() const
{
    std::lock_guard lock(m_lock);
    // Stays true after the thread has returned on its own, until mvStop joins it.
    return m_thread.joinable();
}

void WaitAnim::mvStart(QWidget *window)
{
    std::lock_guard lock(m_lock);
    if (m_thread.joinable() || !window)
        return;
    m_window = window;
    m_windowRect = screenRectOf(window);
    m_windowAlive = std::make_shared<std::atomic<bool>>(true);
    auto *overlay = new WaitAnimOverlay(this, window, m_windowAlive);
    overlay->setGeometry(mvGetRect().toQRect());
    overlay->show();
    overlay->raise();
    m_overlay = overlay;
    m_stop = std::make_unique<hs::Event>(hs::Event::Reset::Manual, false);
    // The thread gets copies of what it needs: the widget's members are only
    // touched on the user-interface thread.
    m_thread = std::thread(&WaitAnim::runThread, m_stop.get(), m_windowAlive, QPointer<WaitAnimOverlay>(overlay),
                           std::uint32_t(m_interval));
}

void WaitAnim::runThread(hs::Event *stop, std::shared_ptr<std::atomic<bool>> alive, QPointer<WaitAnimOverlay> overlay,
                         std::uint32_t interval)
{
    for (;;) {
        if (stop->wait(interval) == hs::WaitResult::Signalled)
            return;
        if (!alive->load())
            return;
        // Posted to the application object, which does not depend on the window's life. The
        // guarded pointer is tested only when the call runs, so a tick still queued after the
        // overlay was deleted does nothing.
        QMetaObject::invokeMethod(
            qApp,
            [overlay] {
                if (overlay)
                    overlay->tick();
            },
            Qt::QueuedConnection);
    }
}

void WaitAnim::mvTick()
{
    QWidget *window = m_window.data();
    if (!window || !m_overlay)
        return;
    // Counts down and wraps from 0 to the last segment. Angles grow anticlockwise on screen, so
    // the strongest spoke or dot travels clockwise with the paler ones behind it.
    m_frame = m_frame == 0 ? m_segments - 1 : m_frame - 1;
    const QRect now = screenRectOf(window);
    if (now == m_windowRect) {
        m_overlay->update();
        return;
    }
    // The window moved or was resized: let it repaint there rather than
    // drawing at the old place.
    m_windowRect = now;
    ++m_windowRepaints;
    window->update();
}

void WaitAnim::mvWindowGone()
{
    // Called while the window destroys its children: the thread ends at its
    // next tick; stopping later only joins it.
    m_overlay = nullptr;
    m_window = nullptr;
}

void WaitAnim::eraseFrom(QWidget *window)
{
    if (WaitAnimOverlay *overlay = m_overlay.data()) {
        overlay->detach();
        delete overlay;
    }
    m_overlay = nullptr;
    if (window)
        window->update(mvGetRect().toQRect());
}

void WaitAnim::mvStop()
{
    std::lock_guard lock(m_lock);
    if (!m_thread.joinable())
        return;
    // The event must outlive the join because the thread waits on it through a raw pointer.
    // Joining with the lock held cannot deadlock, since the thread never takes the lock and only
    // queues its ticks.
    m_stop->set();
    m_thread.join();
    m_stop.reset();
    // Runs after the join, when mbIsRunning is already false, so the repaint it requests draws no
    // spinner.
    eraseFrom(m_window.data());
    m_window = nullptr;
}

void WaitAnim::mvPlace(QWidget *window, int x, int y, int width, int height)
{
    // The old area is repainted before the geometry changes and the new one afterwards; otherwise
    // the picture would remain at the old place.
    if (window)
        window->update(mvGetRect().toQRect());
    if (width != 0)
        m_width = width;
    if (height != m_height) {
        m_height = height;
        if (m_text) {
            m_text->miCenterOn(m_height / 2);
            m_text->mvSetLeft(m_height + m_gap);
        }
    }
    m_centreX = x;
    m_centreY = y;
    if (m_overlay)
        m_overlay->setGeometry(mvGetRect().toQRect());
    if (window)
        window->update(mvGetRect().toQRect());
}

QImage WaitAnim::moRenderFrame(int width, int height)
{
    // A QImage without width or height is null and cannot be painted on, hence the minimum of one
    // pixel.
    QImage frame(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
    frame.fill(QColor::fromRgba(m_background));
    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing, true);
    mvDrawFrame(p);
    // The text's box keeps its fractional width while the frame has whole
    // pixels: a pixel of slack keeps the text from being shortened with an
    // ellipsis.
    if (m_text)
        m_text->mvDraw(p, 0, 0, StateNormal, width + 1, 0);
    return frame;
}

void WaitAnim::mvDraw(QPainter &g, int dx, int dy, int, int, int)
{
    m_offsetX = dx;
    m_offsetY = dy;
    if (!mbIsRunning())
        return;
    const QImage frame = moRenderFrame(m_width, m_height);
    g.save();
    if (m_clip.width() > 0 && m_clip.height() > 0)
        g.setClipRect(m_clip.toQRect());
    g.drawImage(QPoint(dx + m_centreX - m_width / 2, dy + m_centreY - m_height / 2), frame);
    g.restore();
}

void WaitAnim::mvDrawFrame(QPainter &g)
{
    const int s = m_height;
    const double step = kTwoPi / 13;
    double angle = m_frame * step;
    const int half = s / 2;
    QPen pen(QColor(0, 0, 0), 4.5, Qt::SolidLine, Qt::RoundCap);
    int grey = 0;
    for (int i = 0; i < 13; ++i) {
        g.setPen(pen);
        const double inner = s / 3.9;
        const double outer = s / 2.3;
        g.drawLine(QPointF(std::sin(angle) * inner + half, std::cos(angle) * inner + half),
                   QPointF(std::sin(angle) * outer + half, std::cos(angle) * outer + half));
        angle += step;
        if (angle >= kWrapAngle)
            angle = 0;
        // The spoke at m_frame is black and the following ones go 35, 70, 105, 140 and 175; the
        // rest stay at 175.
        if (grey < 170)
            grey += 35;
        pen.setColor(QColor(grey, grey, grey));
    }
}

WaitAnim2::WaitAnim2(int centreX, int centreY, QRgb background, const QString &text, QRgb textColour, int fontSize,
                     int width, int height, const QString &face)
    : WaitAnim(centreX, centreY, background, text, textColour, fontSize, width, height, face)
    , m_bufferWidth(m_width)
    , m_bufferHeight(m_height)
{
    m_segments = 10;
    m_frame = 5;
    m_interval = 70;
}

// Stops here too, so that the overlay can no longer call the overridden drawing methods once this
// part of the object is destroyed.
WaitAnim2::~WaitAnim2() { mvStop(); }

void WaitAnim2::mvDraw(QPainter &g, int dx, int dy, int, int, int)
{
    m_offsetX = dx;
    m_offsetY = dy;
    if (!mbIsRunning())
        return;
    const QImage frame = moRenderFrame(m_bufferWidth, m_bufferHeight);
    g.save();
    // A plain copy: the frame replaces what was there.
    g.setCompositionMode(QPainter::CompositionMode_Source);
    g.drawImage(QPoint(dx + m_centreX - m_width / 2, dy + m_centreY - m_height / 2), frame);
    g.restore();
}

void WaitAnim2::mvDrawFrame(QPainter &g)
{
    const double s = m_height;
    const double step = kTwoPi / 10;
    double angle = m_frame * step;
    Hls hls = toHls(m_dotColour);
    QColor colour = QColor::fromRgb(m_dotColour);
    colour.setAlpha(255);
    const int half = m_height / 2;
    g.setPen(Qt::NoPen);
    for (int i = 0; i < 10; ++i) {
        g.setBrush(colour);
        g.drawEllipse(
            QRectF(std::sin(angle) * s / 3.7 + half, std::cos(angle) * s / 3.7 + half, m_dotDiameter, m_dotDiameter));
        angle += step;
        if (angle >= kWrapAngle)
            angle = 0;
        // The first dot has the plain colour, of luminance about 135, and each further dot is 10
        // lighter, so the tenth is at about 225.
        if (hls.lum <= m_lumLimit)
            hls.lum += m_lumStep;
        colour = fromHls(hls);
    }
}

RefPtr<WaitAnim2> goSearchingAnimation(const QString &text)
{
    return RefPtr<WaitAnim2>(new WaitAnim2(0, 0, 0xFFFFFFFFu, text, 0xFF3D3D3Du, 0, 0, 55, QStringLiteral("Segoe UI")));
}

} // namespace Lumo
