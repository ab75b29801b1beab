/*
 * Plays decoded image frames in a small widget. A loader reads the file, then hands frames and
 * delays to mvSetFrames, which rewinds but neither repaints nor starts the timer; mvPlay repaints,
 * and starts the timer when there are at least two frames. From there each tick shows the frame at
 * m_index, restarts the single-shot timer with that frame's delay and moves the index on, while
 * m_shown tells paintEvent what to draw. Loading has to come before mvPlay, which returns at once
 * while there are no frames.
 */
#include "cards/design/animctrl.h"

#include "cards/design/avireader.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTimer>

namespace {

// A frame delay of 0 (common in GIF files) would spin the timer.
constexpr int kMinDelayMs = 20;
constexpr int kMaxGifFrames = 2000;
constexpr qint64 kMaxGifDecodedBytes = 256LL * 1024 * 1024;

} // namespace

CardAnimCtrl::CardAnimCtrl(const QColor &background, QWidget *parent)
    : QWidget(parent)
    , m_background(background)
    , m_timer(new QTimer(this))
{
    setFocusPolicy(Qt::NoFocus);
    // Qt no longer clears the widget before a paint, so paintEvent has to cover the whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_timer->setSingleShot(true);
    QObject::connect(m_timer, &QTimer::timeout, this, [this] { mvOnTimer(); });
}

CardAnimCtrl::~CardAnimCtrl() = default;

bool CardAnimCtrl::mbCreate(const QRect &rect, QWidget *parent)
{
    if (!parent)
        return false;
    setParent(parent);
    setGeometry(rect);
    // setParent hides a widget, so showing it has to come last.
    show();
    return true;
}

bool CardAnimCtrl::mbMove(const QRect &rect)
{
    setGeometry(rect);
    update();
    return true;
}

void CardAnimCtrl::mvSetFrames(const QList<QImage> &frames, const QList<int> &delaysMs)
{
    m_frames = frames;
    m_delays = delaysMs;
    while (m_delays.size() < m_frames.size())
        m_delays.append(100);
    // A delay of 0 or -1 becomes 20; one the caller left out was filled with 100 above.
    for (int &d : m_delays)
        d = qMax(d, kMinDelayMs);
    m_index = 0;
    m_shown = 0;
}

void CardAnimCtrl::showFrame(int index)
{
    m_shown = index;
    update();
}

void CardAnimCtrl::mvPlay()
{
    if (m_playing || m_frames.isEmpty())
        return;
    m_index = 0;
    showFrame(0);
    // Set even for a lone frame, so mbIsPlaying() is true while miTimerInterval() gives -1.
    m_playing = true;
    // One frame shows and stays.
    if (m_frames.size() < 2)
        return;
    m_timer->start(m_delays[0]);
    m_index = 1;
}

// m_shown is kept, so the current frame stays visible; a later mvPlay starts again from frame 0.
void CardAnimCtrl::mvStop()
{
    if (!m_playing)
        return;
    m_timer->stop();
    m_playing = false;
}

void CardAnimCtrl::mvOnTimer()
{
    if (!m_playing || m_frames.isEmpty())
        return;
    m_timer->stop();
    const int index = m_index % int(m_frames.size());
    showFrame(index);
    m_timer->start(m_delays[index]);
    m_index = (index + 1) % int(m_frames.size());
}

int CardAnimCtrl::miTimerInterval() const { return m_timer->isActive() ? m_timer->interval() : -1; }

const QImage &CardAnimCtrl::moShownImage() const
{
    static const QImage none;
    return m_shown < m_frames.size() ? m_frames[m_shown] : none;
}

void CardAnimCtrl::paintEvent(QPaintEvent *)
{
    // Drawn into a back buffer so that a frame change does not flicker.
    QImage buffer(size(), QImage::Format_ARGB32_Premultiplied);
    buffer.fill(m_background);
    {
        QPainter g(&buffer);
        const QImage &frame = moShownImage();
        if (!frame.isNull())
            g.drawImage(rect(), frame);
    }
    QPainter out(this);
    out.drawImage(0, 0, buffer);
}

CardGifCtrl::CardGifCtrl(const QColor &background, QWidget *parent) : CardAnimCtrl(background, parent) {}

bool CardGifCtrl::mbLoad(const QString &path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return false;
    const QSize size = reader.size();
    // Refuses a huge picture before its pixels are decoded; 8192 by 8192 at four bytes a pixel is
    // exactly the limit and passes.
    if (size.isValid() && qint64(size.width()) * size.height() * 4 > kMaxGifDecodedBytes)
        return false;
    QList<QImage> frames;
    QList<int> delays;
    qint64 total = 0;
    while (frames.size() < kMaxGifFrames) {
        QImage image = reader.read();
        if (image.isNull())
            break;
        total += image.sizeInBytes();
        // The frame that crosses the limit is dropped and the earlier ones are kept, so a long
        // file plays shortened; at 640 by 480 and four bytes a pixel, 218 frames fit.
        if (total > kMaxGifDecodedBytes)
            break;
        // The delay of the frame just read (GIF keeps it before the frame).
        delays.append(reader.nextImageDelay());
        frames.append(image);
        if (!reader.supportsAnimation())
            break;
    }
    if (frames.isEmpty())
        return false;
    mvSetFrames(frames, delays);
    return true;
}

CardAviCtrl::CardAviCtrl(const QColor &background, QWidget *parent) : CardAnimCtrl(background, parent) {}

bool CardAviCtrl::mbLoad(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(72);
    std::int32_t width = 0, height = 0;
    if (!AviReader::sbReadFrameSize(head, width, height))
        return false;
    // The header's numbers come unchecked, so they are clamped before they can size the
    // placeholder: -5 becomes 0 and 9000 becomes 4096.
    m_size = QSize(qBound(0, width, AviReader::kMaxSide), qBound(0, height, AviReader::kMaxSide));
    file.close();
    AviReader reader;
    if (reader.mbReadFile(path)) {
        m_placeholder = false;
        QList<int> delays;
        for (qsizetype i = 0; i < reader.frames().size(); ++i)
            delays.append(reader.frameDelay());
        mvSetFrames(reader.frames(), delays);
        return true;
    }
    // Shown in place of the first frame: a grey box with a cross.
    m_placeholder = true;
    // Damaged data ends up here as well as an unknown codec, and the load still returns true.
    m_error = reader.errorText();
    QImage placeholder(m_size.isEmpty() ? QSize(32, 32) : m_size, QImage::Format_ARGB32);
    placeholder.fill(QColor(0xC0, 0xC0, 0xC0));
    {
        QPainter g(&placeholder);
        g.setPen(QColor(0x80, 0x80, 0x80));
        // A one-pixel outline extends one pixel past the rectangle's width and height, so the
        // rectangle is shrunk to keep it inside the image.
        g.drawRect(placeholder.rect().adjusted(0, 0, -1, -1));
        g.drawLine(placeholder.rect().topLeft(), placeholder.rect().bottomRight());
        g.drawLine(placeholder.rect().topRight(), placeholder.rect().bottomLeft());
    }
    mvSetFrames({placeholder}, {100});
    return true;
}
