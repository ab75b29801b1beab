/*
 * Provides the text and icon objects that a window paints itself, each holding its own position,
 * look and tooltip parts. A caller places them, draws them with an offset and a state, and asks a
 * text for the state under a point. A click goes to the callback, which posts a CommandEvent to
 * the window. Text is measured and icon pictures are loaded and scaled in the constructors, so
 * drawing mostly reuses finished data.
 */
#include "shared/ui/lumo.h"

#include "controls/dpihelper.h"
#include "shared/ui/iconcache.h"
#include "shared/ui/wficonid.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace Lumo {

// ---------------------------------------------------------------- CommandEvent

CommandEvent::CommandEvent(int commandId, std::intptr_t lParam)
    : QEvent(eventType())
    , m_commandId(commandId)
    , m_lParam(lParam)
{}

QEvent::Type CommandEvent::eventType()
{
    // Registered once, so that every CommandEvent carries the same type and a receiver can compare
    // against it.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void setLogicalFontHeight(QFont &font, int height)
{
    // A negative height is the size of the characters and is final here. A positive one is the
    // whole line cell, so the font is measured and shrunk: if 20 pixels give a cell of 25, the
    // size becomes 20 * 20 / 25 = 16.
    font.setPixelSize(std::max(1, std::abs(height)));
    if (height <= 0)
        return;
    const qreal cell = QFontMetricsF(font).height();
    if (cell > height)
        font.setPixelSize(std::max(1, int(height * height / cell)));
}

// ---------------------------------------------------------------- UIObject

UIObject::~UIObject() = default;

int UIObject::miHitTest(int, int, bool) { return 0; }
void UIObject::mvSetRect(const hs::Rect &) {}
RefPtr<Callback> UIObject::moGetCallback() const { return RefPtr<Callback>(); }
bool UIObject::mbIsText() const { return false; }
int UIObject::miCenterOn(int) { return 0; }
void UIObject::mvSetLeft(int) {}
void UIObject::mvGetTipParts(QString *, hs::IconHandle *, int *, QString *) const {}
int UIObject::miAdjust(int v) { return v; }
bool UIObject::mbClickOnPress() const { return false; }
bool UIObject::mbIsClickable() const { return true; }

void UIObject::moGetTooltip(QString &text) const
{
    // A tooltip set explicitly keeps its trailing dots. Otherwise the object's own text is used
    // and loses them, unless it starts with the character 0x00A4, so "&Open..." ends as "Open". An
    // object that supplies no text leaves the caller's string in place, and that is trimmed as
    // well.
    if (!m_tooltip.isEmpty()) {
        text = m_tooltip;
    } else {
        mvGetTipParts(&text, nullptr, nullptr, nullptr);
        if (!text.startsWith(QChar(0x00A4))) {
            while (text.endsWith(QLatin1Char('.')))
                text.chop(1);
        }
    }
    text.remove(QLatin1Char('&'));
}

void UIObject::mvInvalidate(QWidget *window)
{
    if (window)
        window->update(mvGetRect().toQRect());
}

void UIObject::mvAddChild(UIObject *) {}

bool UIObject::isShown() const
{
    // An object without a callback has nothing that could hide it and counts as shown.
    const RefPtr<Callback> cb = moGetCallback();
    return cb.isNull() || cb->mbIsVisible();
}

// ---------------------------------------------------------------- Callback

Callback::~Callback() = default;

void Callback::mvOnClick(UIObject *, int, int, QWidget *window, int, int)
{
    ++m_clicks;
    // The event is queued, so the window handles the command after this call has returned. The
    // event queue takes ownership of the event.
    if (window)
        QCoreApplication::postEvent(window, new CommandEvent(m_commandId, 0));
}

// ---------------------------------------------------------------- Text

Text::Text(const QString &text, QRgb normal, Callback *callback, QRgb hover, QRgb disabled, int x, int y, int height,
           int weight, int extraWidth, int alignment, bool underlineOnHover, const QString &face)
    : m_text(text)
    , m_normal(normal)
    , m_hover(hover)
    , m_disabled(disabled)
    , m_callback(callback)
    , m_alignment(alignment)
{
    CDPIHelper *dpi = CDPIHelper::get();
    m_logicalHeight = height != 0 ? dpi->scaleY(height) : CDPIHelper::getQuorLogFontHeight(9);
    // Start from the menu font, as menus and links of the system share it.
    m_font = QGuiApplication::font();
    if (!face.isEmpty())
        m_font.setFamilies({face, QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    setLogicalFontHeight(m_font, m_logicalHeight);
    // A weight of zero or less means 400, and larger values are held to 1000, the top of Qt's
    // range.
    m_font.setWeight(QFont::Weight(std::clamp(weight > 0 ? weight : 400, 1, 1000)));
    m_font.setStyleStrategy(QFont::PreferAntialias);
    // Copied after size, weight and strategy are set, so the two fonts differ in the underline
    // alone.
    if (underlineOnHover) {
        m_underlined = m_font;
        m_underlined.setUnderline(true);
        m_hasUnderlined = true;
    }
    const QFontMetricsF fm(m_font);
    m_rect = QRectF(x, y, fm.horizontalAdvance(m_text) + extraWidth, fm.height());
    if (m_logicalHeight < 0)
        m_rect.setHeight(m_rect.height() + 1);
}

Text::~Text() = default;

QRgb Text::colourOf(int state) const
{
    // Text without a callback is plain text and keeps its normal colour even when drawn as
    // disabled or hovered.
    if (m_callback.isNull())
        state = StateNormal;
    switch (state) {
    case StateDisabled:
        return m_disabled;
    case StateHover:
    case StatePressed:
        return m_hover;
    default:
        return m_normal;
    }
}

QString Text::moDrawnText(int dx, int rightLimit) const
{
    const qreal left = m_rect.x() + dx;
    qreal width = m_rect.width();
    const qreal measured = QFontMetricsF(m_font).horizontalAdvance(m_text);
    bool trim = false;
    // The right limit wins over the text's own width. With x 10, dx 5, width 100 and a limit of
    // 80, the text starts at 15 and is shortened to 65. The second case covers a rectangle that is
    // itself narrower than the text.
    if (left + width > rightLimit) {
        width = rightLimit - left;
        trim = true;
    } else if (width < measured) {
        trim = true;
    }
    if (!trim)
        return m_text;
    if (width <= 0)
        return QString();
    return QFontMetricsF(m_font).elidedText(m_text, Qt::ElideRight, width);
}

void Text::mvDraw(QPainter &g, int dx, int dy, int state, int rightLimit, int)
{
    if (m_callback.isNull())
        state = StateNormal;
    const QString shown = moDrawnText(dx, rightLimit);
    if (shown.isEmpty())
        return;
    g.save();
    g.setRenderHint(QPainter::TextAntialiasing, true);
    // The underline shows on hover but not while pressed, although both states share the hover
    // colour.
    g.setFont(state == StateHover && m_hasUnderlined ? m_underlined : m_font);
    g.setPen(QColor::fromRgba(colourOf(state)));
    const Qt::Alignment h = m_alignment == 1 ? Qt::AlignHCenter : (m_alignment == 2 ? Qt::AlignRight : Qt::AlignLeft);
    QRectF box(m_rect.x() + dx, m_rect.y() + dy, m_rect.width(), m_rect.height());
    // Centred and right-aligned text is placed by the right edge of the box, so the box must end
    // at the limit as well.
    if (box.right() > rightLimit)
        box.setRight(rightLimit);
    g.drawText(box, int(h | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip), shown);
    g.restore();
}

int Text::miHitTest(int x, int y, bool pressed)
{
    if (m_callback.isNull())
        return 0;
    // The right and bottom edges are outside, so two texts that touch never both claim a point.
    // The point is compared without any drawing offset.
    if (x >= m_rect.left() && x < m_rect.left() + m_rect.width() && y >= m_rect.top()
        && y < m_rect.top() + m_rect.height())
        return pressed ? StatePressed : StateHover;
    return 0;
}

hs::Rect Text::mvGetRect() const
{
    const int left = int(m_rect.x());
    const int top = int(m_rect.y());
    return hs::Rect(left, top, left + int(m_rect.width()), int(m_rect.y() + m_rect.height()));
}

// The text is not measured again: a rectangle narrower than the text makes moDrawnText shorten it.
void Text::mvSetRect(const hs::Rect &rect) { m_rect = QRectF(rect.left, rect.top, rect.width(), rect.height()); }

int Text::miCenterOn(int y)
{
    // Returns half the height in whole pixels: a height of 17 centred on 30 puts the top at 21.5
    // and returns 8.
    m_rect.moveTop(y - m_rect.height() / 2);
    return int(m_rect.height() / 2);
}

void Text::mvSetLeft(int x) { m_rect.moveLeft(x); }

void Text::mvGetTipParts(QString *text, hs::IconHandle *, int *, QString *) const
{
    if (text)
        *text = m_text;
}

// ---------------------------------------------------------------- Icon

Icon::Icon(const hs::IconHandle &icon, int width, int height, bool fixAlpha, int x, int y, bool reflection, int iconId,
           const QString &iconName, int imageUse, int ownerValue)
    : m_x(x)
    , m_y(y)
    , m_width(width)
    , m_height(height)
    , m_handle(icon)
    , m_reflect(reflection)
    , m_iconId(iconId)
    , m_iconName(iconName)
{
    (void)imageUse; // the picture is drawn the same for every use
    m_ownerValue = ownerValue;
    // A picture is loaded here only when none was passed in. A name takes precedence over a bare
    // id, and its size then comes from imageUse and replaces the given width and height.
    if (fixAlpha && m_handle.isNull() && (iconId != 0 || !iconName.isEmpty())) {
        IconsManager *icons = IconsManager::spoGetInstance();
        if (!iconName.isEmpty()) {
            m_width = m_height = CDPIHelper::get()->getDesiredBitmapImageSz(e_zefImageUseType(imageUse));
            m_handle = icons->mhGetIcon(WfIconID(iconId), iconName, unsigned(imageUse));
        } else {
            m_handle = icons->mhGetWfIcon(WfIconID(iconId), 0x8000, unsigned(std::max(width, 0)), height);
        }
    }
    // Without a picture m_image stays null, and mvDraw then draws nothing.
    if (m_handle.isNull())
        return;
    m_image = m_handle.image().convertToFormat(QImage::Format_ARGB32);
    // Missing sizes are filled in before the comparison below. A 16x16 picture with width 0 and
    // height 32 becomes 16x32, stretched, as the aspect is not kept.
    if (m_width <= 0)
        m_width = m_image.width();
    if (m_height <= 0)
        m_height = m_image.height();
    if (m_image.size() != QSize(m_width, m_height))
        m_image = m_image.scaled(m_width, m_height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

Icon::~Icon() = default;

QImage Icon::greyed(const QImage &image)
{
    // This format has 32-bit pixels with colours not multiplied by alpha, so alpha can be changed
    // on its own below.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            // The average of the three channels, with dark values lifted to 90, at half the
            // opacity. An opaque (200, 100, 60) becomes grey 120 with alpha 127, and (30, 60, 90)
            // averages 60 and becomes 90.
            int g = (qRed(p) + qGreen(p) + qBlue(p)) / 3;
            if (g < 100)
                g = 90;
            line[x] = qRgba(g, g, g, qAlpha(p) >> 1);
        }
    }
    return out;
}

QImage Icon::reflection(const QImage &image)
{
    QImage flipped = image.convertToFormat(QImage::Format_ARGB32).mirrored(false, true);
    const int half = flipped.height() / 2;
    for (int y = 0; y < half; ++y) {
        // The mirror image fades by a tenth per row: an opaque pixel has alpha 153 in row 0 and
        // 127 in row 1. From row 6 on it is fully transparent, and the lower bound keeps the
        // factor from going negative.
        const double factor = std::max(0.0, 0.6 - 0.1 * y);
        auto *line = reinterpret_cast<QRgb *>(flipped.scanLine(y));
        for (int x = 0; x < flipped.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgba(qRed(p), qGreen(p), qBlue(p), int(qAlpha(p) * factor));
        }
    }
    return flipped.copy(0, 0, flipped.width(), half);
}

const QImage &Icon::greyedImage()
{
    // Made at the first disabled draw and kept, so an icon that is never disabled does not pay for
    // it.
    if (m_grey.isNull() && !m_image.isNull())
        m_grey = greyed(m_image);
    return m_grey;
}

void Icon::mvDraw(QPainter &g, int dx, int dy, int state, int, int)
{
    if (m_image.isNull())
        return;
    const bool grey = state == StateDisabled;
    const QImage &picture = grey ? greyedImage() : m_image;
    g.drawImage(QPoint(m_x + dx, m_y + dy), picture);
    if (!m_reflect)
        return;
    // Each look has its own cached reflection, as the one made from the grey picture must not
    // appear under the coloured one.
    QImage &cache = grey ? m_greyReflection : m_reflection;
    if (cache.isNull())
        cache = reflection(picture);
    g.drawImage(QPoint(m_x + dx, m_y + dy + m_height), cache);
}

int Icon::miCenterOn(int y)
{
    // Whole-number counterpart of the text version: a height of 17 centred on 30 gives a top of 22
    // and returns 8.
    m_y = y - m_height / 2;
    return m_height / 2;
}

void Icon::mvGetTipParts(QString *, hs::IconHandle *icon, int *iconId, QString *iconName) const
{
    // Each output may be null when the caller does not want it. The text is left untouched, so an
    // icon adds no wording to a tooltip.
    if (icon)
        *icon = m_handle;
    if (iconId)
        *iconId = m_iconId;
    if (iconName)
        *iconName = m_iconName;
}

} // namespace Lumo
