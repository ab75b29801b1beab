#pragma once
// The small windows that play animated card images on the design view:
// CardGifCtrl plays a GIF with each frame's own delay, CardAviCtrl the frames
// of an AVI file at its frame rate (or a placeholder when its codec cannot be
// decoded). Both paint through a back buffer filled with their background
// colour, take no input and never take the focus.

#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QWidget>

class QTimer;

// Base of both: frames, their delays and the play timer. Frame k shows for
// delay k; after the last frame the first follows.
class CardAnimCtrl : public QWidget
{
public:
    CardAnimCtrl(const QColor &background, QWidget *parent = nullptr);
    ~CardAnimCtrl() override;

    // Places the window at `rect` in the parent and shows it.
    bool mbCreate(const QRect &rect, QWidget *parent);
    bool mbMove(const QRect &rect);
    void mvPlay();
    void mvStop();
    bool mbIsPlaying() const { return m_playing; }

    // The timer's tick: the frame of the current index is shown for its own
    // delay and the index moves on.
    void mvOnTimer();

    int miFrameCount() const { return int(m_frames.size()); }
    int miShownFrame() const { return m_shown; }
    // The interval of the running timer; -1 when it does not run.
    int miTimerInterval() const;
    const QImage &moShownImage() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mvSetFrames(const QList<QImage> &frames, const QList<int> &delaysMs);

    QList<QImage> m_frames;
    QList<int> m_delays;

private:
    void showFrame(int index);

    QColor m_background;
    QTimer *m_timer; // child object
    int m_index = 0;
    int m_shown = 0;
    bool m_playing = false;
};

class CardGifCtrl : public CardAnimCtrl
{
public:
    explicit CardGifCtrl(const QColor &background, QWidget *parent = nullptr);
    // Reads every frame and its delay; false when the file is no readable
    // image.
    bool mbLoad(const QString &path);
};

class CardAviCtrl : public CardAnimCtrl
{
public:
    explicit CardAviCtrl(const QColor &background, QWidget *parent = nullptr);
    // Reads the frames; a file whose codec cannot be decoded gets one
    // placeholder frame of the header's size (and true), naming the codec in
    // errorText(). False when the file is no AVI file at all.
    bool mbLoad(const QString &path);
    bool mbIsPlaceholder() const { return m_placeholder; }
    QString errorText() const { return m_error; }
    QSize moFrameSize() const { return m_size; }

private:
    bool m_placeholder = false;
    QString m_error;
    QSize m_size;
};
