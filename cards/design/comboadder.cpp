/*
 * Fills combo boxes with variables and widens the drop-down list to the widest entry. Each
 * insertion records its text width in the shared base class, and the base destructor applies the
 * widest one, so the combo must still exist when the filler goes. Pictures come from the icon
 * library, with drawn ones as the fallback.
 */
#include "cards/design/comboadder.h"

#include "shared/ui/iconcache.h"
#include "shared/ui/wficonid.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace {

// Room for the picture in front of an entry's text.
constexpr int kImageRoom = 20;

// Gives a null icon when there is no icon manager or it has no such picture; the callers test for
// that and draw one instead.
QIcon wfIcon(int id)
{
    if (IconsManager *icons = IconsManager::spoGetInstance()) {
        const hs::IconHandle icon = icons->mhGetWfIcon(WfIconID(id), 0x8000, 16, 16);
        if (!icon.isNull())
            return icon.icon();
    }
    return QIcon();
}

// Drawn pictures for a desktop whose icon library has none: a card for
// plain variables, a magnifier for special search variables.
QIcon drawn(bool search)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (search) {
        p.setPen(QPen(QColor(64, 64, 64), 1.5));
        p.setBrush(QColor(220, 235, 250));
        p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
        p.setPen(QPen(QColor(64, 64, 64), 2.5));
        p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
    } else {
        p.setPen(QPen(QColor(64, 64, 64), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 2.5, 13, 11));
        p.setPen(QPen(QColor(47, 111, 181), 1));
        for (qreal y : {5.5, 8.5, 11.5})
            p.drawLine(QPointF(3.5, y), QPointF(12.5, y));
    }
    p.end();
    return QIcon(pixmap);
}

} // namespace

ComboWidthHandler::ComboWidthHandler(QComboBox *combo) : m_combo(combo) {}

int ComboWidthHandler::siDropDownWidth(int widest, int averageChar, int frame, int scrollBar, int comboLeft,
                                       int screenWidth)
{
    if (widest <= 0)
        return 0;
    // With a text of 120, a character of 6, a frame of 1 and a scroll bar of 16, the width is 120
    // + 6 + 2 + 16 = 144. For a combo at 1800 on a screen ending at 1920, that is cut to 120.
    int width = widest + averageChar + 2 * frame + scrollBar;
    if (comboLeft + width >= screenWidth)
        width = screenWidth - comboLeft;
    return width;
}

ComboWidthHandler::~ComboWidthHandler()
{
    if (!m_combo)
        return;
    const QFontMetrics metrics(m_combo->font());
    const QStyle *style = m_combo->style();
    const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, m_combo);
    const int scrollBar = style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_combo);
    const int left = m_combo->mapToGlobal(QPoint(0, 0)).x();
    const QScreen *screen = m_combo->screen();
    // A QRect's right() is its last pixel column, so 1 is added to get the edge. Without a screen,
    // 10000 pixels of room stand in for it.
    const int screenRight = screen ? screen->geometry().right() + 1 : left + 10000;
    const int width = siDropDownWidth(m_widest, metrics.averageCharWidth(), frame, scrollBar, left, screenRight);
    if (width > 0)
        m_combo->view()->setMinimumWidth(width);
}

void ComboWidthHandler::mvRecord(int textWidth) { m_widest = std::max(m_widest, textWidth); }

int ComboAdderStd::miAdd(const QString &text, int index, std::int32_t data)
{
    // An index outside the list is moved to its nearest end: 7 in a combo of three entries inserts
    // at 3. The caller gets the position really used.
    const int at = std::clamp(index, 0, m_combo->count());
    m_combo->insertItem(at, text, QVariant(data));
    mvRecord(QFontMetrics(m_combo->font()).horizontalAdvance(text));
    return at;
}

ComboAdderEx::ComboAdderEx(QComboBox *combo, const QIcon &plain, const QIcon &special)
    : ComboWidthHandler(combo)
    , m_plain(plain)
    , m_special(special)
{}

int ComboAdderEx::miAdd(const QString &text, int index, std::int32_t data)
{
    const int at = std::clamp(index, 0, m_combo->count());
    m_combo->insertItem(at, data < 0x10000 ? m_plain : m_special, text, QVariant(data));
    // The font metrics measure the text alone, so the picture's room is added before the width is
    // recorded.
    mvRecord(QFontMetrics(m_combo->font()).horizontalAdvance(text) + kImageRoom);
    return at;
}

QIcon ComboAdderEx::soPlainVariableIcon()
{
    const QIcon icon = wfIcon(WfIcon_AllCard);
    return icon.isNull() ? drawn(false) : icon;
}

QIcon ComboAdderEx::soSpecialVariableIcon()
{
    const QIcon icon = wfIcon(WfIcon_Search);
    return icon.isNull() ? drawn(true) : icon;
}
