#pragma once
// Self-animating wait spinners shown while a directory request runs:
// WaitAnim, a ring of 13 spokes that darken in turn, and WaitAnim2, a ring of
// 10 coloured dots that lighten in turn; each with an optional text to the
// right of the spinner.
//
// Once started on a window, the widget runs a thread of its own that ticks
// at a fixed interval until it is stopped. Widgets are only touched on the
// user-interface thread, so each tick is posted to a small overlay child of
// the window, which steps the frame and repaints the widget there. When the
// window moved or was resized since the last tick, the whole window is
// repainted instead (drawing resumes on the next tick).

#include "shared/ui/lumo.h"

#include <QPointer>
#include <QRgb>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace hs {
class Event;
}

namespace Lumo {

class WaitAnimOverlay;

class WaitAnim : public UIObject
{
public:
    // A width below 1 is computed: the height plus the gap plus the text's
    // width with a text, else the height.
    WaitAnim(int centreX, int centreY, QRgb background, const QString &text, QRgb textColour, int fontSize, int width,
             int height, const QString &face);
    ~WaitAnim() override;

    void mvDraw(QPainter &g, int dx, int dy, int state, int rightLimit, int reserved) override;
    hs::Rect mvGetRect() const override;
    int miCenterOn(int y) override;
    void mvSetLeft(int x) override;
    int miAdjust(int v) override { return v; }

    // Starts the animation thread on the window; nothing when already running.
    virtual void mvStart(QWidget *window);
    // Stops the thread (waiting for it) and erases the widget; nothing when
    // not running.
    virtual void mvStop();
    // Moves and resizes the widget (a width of 0 keeps the width).
    virtual void mvPlace(QWidget *window, int x, int y, int width, int height);
    // Draws the spinner of the current frame into a height x height square.
    virtual void mvDrawFrame(QPainter &g);

    bool mbIsRunning() const;
    int frameIndex() const { return m_frame; }
    int segments() const { return m_segments; }
    int interval() const { return m_interval; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    QRgb background() const { return m_background; }
    Text *textChild() const { return m_text.get(); }
    void mvSetClip(const hs::Rect &clip) { m_clip = clip; }
    // Ticks that found the window moved or resized and repainted all of it.
    int windowRepaints() const { return m_windowRepaints; }
    // The tick of the animation thread, run on the user-interface thread.
    void mvTick();
    // The overlay reports that the window it lives on is gone.
    void mvWindowGone();

protected:
    // The frame as a picture of width x height (the background, the spinner
    // and the text).
    QImage moRenderFrame(int width, int height);

    QRgb m_background;
    QRgb m_textColour;
    int m_width;
    int m_height;
    int m_centreX;
    int m_centreY;
    int m_segments = 13;
    int m_frame = 5;
    int m_gap = 5;
    int m_spacing = 0;
    hs::Rect m_clip;
    int m_offsetX = 0;
    int m_offsetY = 0;
    int m_interval = 50;
    RefPtr<Text> m_text;

private:
    static void runThread(hs::Event *stop, std::shared_ptr<std::atomic<bool>> alive, QPointer<WaitAnimOverlay> overlay,
                          std::uint32_t interval);
    void eraseFrom(QWidget *window);

    mutable std::recursive_mutex m_lock;
    QPointer<QWidget> m_window;
    QPointer<WaitAnimOverlay> m_overlay;
    QRect m_windowRect;
    std::unique_ptr<hs::Event> m_stop;
    std::thread m_thread;
    std::shared_ptr<std::atomic<bool>> m_windowAlive;
    int m_windowRepaints = 0;
};

class WaitAnim2 : public WaitAnim
{
public:
    WaitAnim2(int centreX, int centreY, QRgb background, const QString &text, QRgb textColour, int fontSize, int width,
              int height, const QString &face);
    ~WaitAnim2() override;

    void mvDraw(QPainter &g, int dx, int dy, int state, int rightLimit, int reserved) override;
    void mvDrawFrame(QPainter &g) override;

    QRgb dotColour() const { return m_dotColour; }

private:
    QRgb m_dotColour = 0xFF2B97F2u;
    int m_lumStep = 10;
    int m_lumLimit = 240;
    float m_dotDiameter = 4.2f;
    int m_bufferWidth;
    int m_bufferHeight;
};

// The searching animation of the directory lists: a WaitAnim2 with the given
// text, dark grey on white, 55 pixels high.
RefPtr<WaitAnim2> goSearchingAnimation(const QString &text);

} // namespace Lumo
