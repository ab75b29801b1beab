/*
 * Paints a still picture of a list box, a drop-down box or a date field with the drawing
 * primitives of the current style. The kind given at construction picks the size hint and the
 * branch of the paint routine. The setters store items and index and ask for a repaint, and
 * painting reads both afresh. The index is either -1 or valid for the item list, which the text
 * lookup relies on.
 */
#include "cards/design/ctrllook.h"

#include <QAbstractSpinBox>
#include <QLocale>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QStylePainter>

CtrlLook::CtrlLook(Kind kind, QWidget *parent) : QWidget(parent), m_kind(kind), m_date(QDate::currentDate())
{
    setFocusPolicy(Qt::NoFocus);
    // Only the list box fills its whole rectangle. The other kinds leave gaps, such as the space
    // around the check box, where the parent's background has to show.
    setAttribute(Qt::WA_OpaquePaintEvent, kind == ListBox);
}

void CtrlLook::setItems(const QStringList &items)
{
    m_items = items;
    // A list that became too short drops the selection instead of moving it: index 2 with two
    // items left becomes -1.
    if (m_current >= m_items.size())
        m_current = -1;
    update();
}

void CtrlLook::setCurrentIndex(int index)
{
    m_current = index >= 0 && index < m_items.size() ? index : -1;
    update();
}

QString CtrlLook::currentText() const { return m_current >= 0 ? m_items[m_current] : QString(); }

// The style adds its frame and arrows to a content 80 wide and one text line high. The combo view
// takes the height of a closed box from here.
QSize CtrlLook::sizeHint() const
{
    const int text = fontMetrics().height();
    if (m_kind == DropDown) {
        QStyleOptionComboBox opt;
        opt.initFrom(this);
        return style()->sizeFromContents(QStyle::CT_ComboBox, &opt, QSize(80, text), this);
    }
    if (m_kind == Date) {
        QStyleOptionSpinBox opt;
        opt.initFrom(this);
        return style()->sizeFromContents(QStyle::CT_SpinBox, &opt, QSize(80, text), this);
    }
    return QSize(60, 100);
}

void CtrlLook::paintEvent(QPaintEvent *)
{
    QStylePainter p(this);
    const QRect r = rect();
    switch (m_kind) {
    case ListBox: {
        p.fillRect(r, palette().color(QPalette::Base));
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        const int line = fontMetrics().height();
        const QRect text = r.adjusted(3, 2, -bar - 2, -2);
        p.setPen(palette().color(QPalette::Text));
        p.setClipRect(text);
        // Stops at the first line that would start below the text area: with lines of 16 in a
        // height of 40, three are drawn and the clip cuts the third.
        for (int i = 0; i < m_items.size() && i * line < text.height(); ++i)
            p.drawText(QRect(text.left(), text.top() + i * line, text.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                       m_items[i]);
        p.setClipping(false);
        // The scroll bar stays, disabled, while nothing scrolls.
        QStyleOptionSlider bar_;
        bar_.initFrom(this);
        bar_.state &= ~QStyle::State_Enabled;
        bar_.orientation = Qt::Vertical;
        // The style places a scroll bar's parts from the origin, not from the
        // option's corner: the bar is drawn at the origin of a painter moved
        // to the right edge.
        bar_.rect = QRect(0, 0, bar, r.height() - 2);
        bar_.minimum = bar_.maximum = 0;
        p.save();
        p.translate(r.right() - bar, r.top() + 1);
        p.drawComplexControl(QStyle::CC_ScrollBar, bar_);
        p.restore();
        QStyleOptionFrame frame;
        frame.initFrom(this);
        frame.state |= QStyle::State_Sunken;
        frame.lineWidth = 1;
        p.drawPrimitive(QStyle::PE_Frame, frame);
        break;
    }
    case DropDown: {
        QStyleOptionComboBox opt;
        opt.initFrom(this);
        opt.currentText = currentText();
        opt.editable = false;
        p.drawComplexControl(QStyle::CC_ComboBox, opt);
        p.drawControl(QStyle::CE_ComboBoxLabel, opt);
        break;
    }
    case Date: {
        // A check box beside the date field: the date may be left empty.
        QStyleOptionButton check;
        check.initFrom(this);
        const int box = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
        check.rect = QRect(r.left(), r.center().y() - box / 2, box, box);
        check.state |= QStyle::State_Off;
        p.drawPrimitive(QStyle::PE_IndicatorCheckBox, check);
        QStyleOptionSpinBox spin;
        spin.initFrom(this);
        spin.rect = r.adjusted(box + 2, 0, 0, 0);
        spin.frame = true;
        spin.buttonSymbols = QAbstractSpinBox::UpDownArrows;
        spin.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        p.drawComplexControl(QStyle::CC_SpinBox, spin);
        // The style tells where its edit field lies, so the date keeps clear of the arrows.
        const QRect field = style()->subControlRect(QStyle::CC_SpinBox, &spin, QStyle::SC_SpinBoxEditField, this);
        p.setPen(palette().color(QPalette::Text));
        p.drawText(field.adjusted(2, 0, -2, 0), Qt::AlignRight | Qt::AlignVCenter,
                   QLocale().toString(m_date, QLocale::ShortFormat));
        break;
    }
    }
}
