/*
 * Puts the controls of a card on the design surface, each through a view that either holds a child
 * widget or draws itself with the surface's painter. A factory picks the view class by control
 * type, and the constructor of that class runs the shared creation step, which settles size,
 * default text, window and position. Rectangle, text and font are kept in the control, and the
 * views carry changes on to their widgets. Mouse input on hooked widgets goes to the surface in
 * surface coordinates. The tab view also decides which children show, moves them along and passes
 * hit tests down to them.
 */
#include "cards/design/ctrlview.h"

#include "cards/design/animctrl.h"
#include "cards/design/cardsurface.h"
#include "cards/design/ctrllogicdlg.h"
#include "cards/design/ctrllook.h"
#include "cards/design/imagemgr.h"
#include "cards/model/carddoc.h"

#include "outside/wordhall/wordhall.h"
#include "platform/text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStaticText>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// A numbered default text ("Button%d") with the document's next number of
// the control's type.
QString numbered(CardCtrl &ctrl, std::uint32_t id, const char *english)
{
    // A control without a document gets the number 1, as in "Button1".
    CFormwrightDoc *doc = ctrl.mpoGetDocument();
    const int number = doc ? doc->miGetNextCtrlNumber(ctrl.mlType) : 1;
    return hs::format(tsText(id, english), number);
}

QString itemDefault()
{
    // A translated text may come with CR LF line ends; only the line feeds are kept.
    QString text = tsText(29, "Item1\nItem2");
    text.remove(QLatin1Char('\r'));
    return text;
}

QStringList textLines(const CardCtrl &ctrl)
{
    QStringList lines;
    QString line;
    // Reads the control's stored text, so a new text has to be in moText before this is called.
    // The first index without a line ends the list.
    for (int i = 0; ctrl.mbGetTextLine(i, line); ++i)
        lines.append(line);
    return lines;
}

// The window of a static text control: its window text, drawn from the top
// left in the window's font and text colour, clipped to the window. The laid
// out text is kept between paints (a card may show hundreds of these, all
// repainted at every step of a drag), and laid out again only when the text
// or the font changes.
class StaticTextWnd : public QWidget
{
public:
    StaticTextWnd(const QString &text, QWidget *parent) : QWidget(parent)
    {
        // Plain text keeps markup typed into a control visible as characters.
        m_text.setTextFormat(Qt::PlainText);
        m_text.setPerformanceHint(QStaticText::AggressiveCaching);
        setWindowTitle(text);
        mvLayOut(text);
    }

protected:
    // The window title is the way in for a new text: a view just sets the title, and the event
    // that follows lays the text out again.
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::WindowTitleChange) {
            mvLayOut(windowTitle());
            update();
        } else if (event->type() == QEvent::FontChange) {
            // Lays the text out for the new font now, so that the next paint, which uses the same
            // font, finds it ready.
            m_text.prepare(QTransform(), font());
            update();
        }
        QWidget::changeEvent(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter g(this);
        g.setFont(font());
        g.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        g.drawStaticText(0, 0, m_text);
    }

private:
    // Line feeds break lines, as in a label's plain text.
    void mvLayOut(QString text)
    {
        // Works on a copy: the window title keeps its line feeds.
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        m_text.setText(text);
    }

    QStaticText m_text;
};

// The font a LOGFONTW describes; an empty face keeps the application's.
QFont fontFor(const LOGFONTW &lf)
{
    QFont font = QApplication::font();
    const QString face = QString::fromUtf16(lf.lfFaceName);
    if (!face.isEmpty())
        font.setFamily(face);
    // Height 0 keeps the application's size. The sign makes no difference here: -13 and 13 both
    // give 13 pixels. The result is held between 1 and 500.
    if (lf.lfHeight != 0)
        font.setPixelSize(qBound(1, lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight, 500));
    // Weight 0 leaves the choice open in a LOGFONTW, so the application's weight stays.
    if (lf.lfWeight > 0)
        font.setWeight(QFont::Weight(qBound(1, int(lf.lfWeight), 1000)));
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    return font;
}

// A COLORREF holds red in its lowest byte, then green, then blue: 0x000080FF gives red 255, green
// 128, blue 0.
QColor colourOf(COLORREF c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// Hands left clicks on a control's widget to the surface at the same place
// and swallows every other mouse and key event.
class InputHook : public QObject
{
public:
    InputHook(CardSurface *surface, QObject *parent) : QObject(parent), m_surface(surface) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            auto *widget = qobject_cast<QWidget *>(watched);
            if (mouse->button() == Qt::LeftButton && widget && m_surface) {
                // The surface must be an ancestor of the widget for this mapping. A click at (5,
                // 5) in a child placed at (100, 50) reaches the surface as (105, 55).
                const QPoint at = widget->mapTo(m_surface, mouse->position().toPoint());
                if (event->type() == QEvent::MouseButtonPress)
                    m_surface->mvOnLButtonDown(mouse->modifiers(), at);
                else
                    m_surface->mvOnLButtonUp(mouse->modifiers(), at);
            }
            // Other buttons end here as well, so the widget itself sees no press or release.
            return true;
        }
        case QEvent::MouseMove: {
            // A drag that began on a control goes on over the surface.
            auto *mouse = static_cast<QMouseEvent *>(event);
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && m_surface)
                m_surface->mvOnMouseMove(mouse->buttons(), widget->mapTo(m_surface, mouse->position().toPoint()));
            return true;
        }
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::FocusIn:
            return true;
        // Paint, resize, font and the remaining events pass through; without them the widget could
        // not draw itself.
        default:
            return false;
        }
    }

private:
    // Becomes null when the surface is destroyed first; clicks are then swallowed without being
    // handed on.
    QPointer<CardSurface> m_surface;
};

} // namespace

// Turns a stored variable into the text an edit box shows. A plain name comes back unchanged. For
// one starting with "@(" the first two and the last six characters are cut, then the quotes: the
// twelve characters @("ab")12345 give ab. Fewer than eight characters give an empty text.
QString gsEditDisplayText(const QString &variable)
{
    if (!variable.startsWith(QStringLiteral("@(")))
        return variable;
    // The names without their quotes, as the properties page lists them.
    return variable.size() >= 8 ? variable.mid(2, variable.size() - 8).remove(QLatin1Char('"')) : QString();
}

// --- base ---

CardCtrlView::CardCtrlView(CardCtrl *ctrl, CardSurface *surface, int defaultWidth, int defaultHeight)
    : m_ctrl(ctrl)
    , m_surface(surface)
    , m_defaultWidth(defaultWidth)
    , m_defaultHeight(defaultHeight)
{}

// The hook was made without a parent, so it is deleted here, after the window it filters.
CardCtrlView::~CardCtrlView()
{
    delete m_indicator.data();
    delete m_window.data();
    delete m_hook;
}

// Runs from the constructors of the derived classes, not from the base constructor: only there do
// the calls for default text, window and position reach the derived versions. The order matters,
// since the window is built from the text and the final move needs the window.
void CardCtrlView::mvCreate()
{
    hs::Rect rect = m_ctrl->moRect;
    // A rectangle without area keeps its top left corner and takes the default size: an edit box
    // put at (10, 20) gets right 90 and bottom 45.
    if (rect.width() <= 0 || rect.height() <= 0) {
        rect.right = rect.left + m_defaultWidth;
        rect.bottom = rect.top + m_defaultHeight;
        m_ctrl->mvSetRect(rect);
    }
    // The flag keeps the default text from replacing the text of a control that already went
    // through this once.
    if (!m_ctrl->mbDefaultsApplied) {
        mvSetDefaultText(*m_ctrl);
        m_ctrl->mbDefaultsApplied = true;
    }
    // No window is a normal result: such a view draws itself, or, like the tab view, looks after
    // its own widget.
    if (QWidget *window = mpoCreateWnd(m_surface)) {
        m_window = window;
        mvHookWindows(window);
    }
    // The rectangle is set again because the view may correct it now that its window exists, as
    // the drop-down box does with its height.
    mvMove(rect);
    mvUpdateLogicIndicator();
    // The move above may have set the modified flag. Making a view does not count as an edit, so
    // the flag is cleared last.
    if (CFormwrightDoc *doc = m_ctrl->mpoGetDocument())
        doc->SetModifiedFlag(false);
}

// The indicator is made on first need, when the control has logic and indicators are switched on.
// Once made it is kept, and later calls let it work out its own visibility.
void CardCtrlView::mvUpdateLogicIndicator()
{
    if (!m_indicator) {
        if (!m_surface || m_ctrl->moLogic.mbIsEmpty() || !CtrlLogicIndicator::sbShown())
            return;
        m_indicator = new CtrlLogicIndicator(m_ctrl->moRect.toQRect(), m_surface, this);
        // Clicks on the mark go to whatever lies beneath it.
        m_indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_indicator->mvUpdateVisibility();
}

QWidget *CardCtrlView::mpoLogicIndicator() const { return m_indicator.data(); }

void CardCtrlView::mvHookWindows(QWidget *window)
{
    // One hook serves all widgets of the view. It is made on first use, because an image view
    // comes here again for each player it creates.
    if (!m_hook)
        m_hook = new InputHook(m_surface, nullptr);
    auto hook = [this](QWidget *w) {
        w->installEventFilter(m_hook);
        w->setFocusPolicy(Qt::NoFocus);
    };
    hook(window);
    for (QWidget *child : window->findChildren<QWidget *>())
        hook(child);
    // Widgets listed here may have been found above already. That does no harm: Qt moves a filter
    // that is installed again instead of calling it twice.
    for (QWidget *child : m_children)
        hook(child);
}

// A view with a window passes the text on as the window title; one without has its rectangle on
// the surface painted again. Views whose widget shows its text in another way override this.
void CardCtrlView::mvSetText(const QString &text)
{
    m_ctrl->moText = text;
    if (QWidget *w = mpoGetWnd())
        w->setWindowTitle(text);
    else if (m_surface)
        m_surface->update(m_ctrl->moRect.toQRect());
}

void CardCtrlView::mvMove(const hs::Rect &in)
{
    hs::Rect rect = in;
    // The correction comes first, so that control, widget and indicator all get the same final
    // rectangle.
    mvAdjustRect(rect);
    const hs::Rect old = m_ctrl->moRect;
    m_ctrl->mvSetRect(rect);
    // Only a real change marks the document; a move to the same place leaves the flag alone.
    if (CFormwrightDoc *doc = m_ctrl->mpoGetDocument(); doc && !(old == rect))
        doc->SetModifiedFlag(true);
    if (QWidget *w = mpoGetWnd())
        w->setGeometry(rect.toQRect());
    else if (m_surface) {
        // A drawn control has to be erased at its old place and painted at the new one.
        m_surface->update(old.toQRect());
        m_surface->update(rect.toQRect());
    }
    if (m_indicator)
        m_indicator->mvSetRect(rect.toQRect());
}

// A hidden view is not hit, which keeps controls on a tab page that is not shown out of reach.
CardCtrlView *CardCtrlView::mpoHitTest(const QPoint &point)
{
    return m_visible && m_ctrl->moRect.contains(point.x(), point.y()) ? this : nullptr;
}

void CardCtrlView::mvShow(bool show)
{
    m_visible = show;
    if (QWidget *w = mpoGetWnd()) {
        w->setVisible(show);
        w->setEnabled(show);
    } else if (m_surface) {
        m_surface->update(m_ctrl->moRect.toQRect());
    }
    // The indicator is a widget of its own and does not follow the control's window by itself.
    mvUpdateLogicIndicator();
}

void CardCtrlView::mvSetFont(const LOGFONTW &font, COLORREF colour)
{
    if (QWidget *w = mpoGetWnd()) {
        // Only what differs from the window's own font and colours is set:
        // every change restyles the window.
        const QFont wanted = fontFor(font);
        if (!(wanted == w->font())) {
            w->setFont(wanted);
            // A tab control's header is as high as its tabs in this font.
            if (auto *tab = dynamic_cast<CardCtrlViewTab *>(this))
                tab->mbFitHeader();
        }
        const QColor text = colourOf(colour);
        if (w->palette().color(QPalette::WindowText) != text || w->palette().color(QPalette::Text) != text) {
            QPalette palette = w->palette();
            // Static texts draw with WindowText, buttons with ButtonText, edit lines and list
            // boxes with Text, so the colour goes into all three.
            palette.setColor(QPalette::WindowText, text);
            palette.setColor(QPalette::ButtonText, text);
            palette.setColor(QPalette::Text, text);
            w->setPalette(palette);
        }
    }
    // The control keeps the font even when there is no window; a frame reads it back each time it
    // draws.
    m_ctrl->mvSetFont(font, colour);
}

void CardCtrlView::mvSetModified()
{
    m_ctrl->mbChangedByEditor = true;
    if (CFormwrightDoc *doc = m_ctrl->mpoGetDocument())
        doc->mvTouchDesignDate();
}

// Looks at the direct parent only, and at that parent's view on this same surface. A control
// without a parent gives false.
bool CardCtrlView::mbIsParentIn(const std::vector<CardCtrlView *> &views) const
{
    CardCtrl *parent = m_ctrl->mpoGetParent();
    if (!parent || !m_surface)
        return false;
    CardCtrlView *parentView = parent->mpoGetView(m_surface);
    return parentView && std::find(views.begin(), views.end(), parentView) != views.end();
}

// A child added to a tab control belongs to the page selected at that moment. In any other
// container its page is -1.
void CardCtrlView::mvAddChild(CardCtrlView *child)
{
    if (!child)
        return;
    m_ctrl->mbAddChild(child->m_ctrl);
    const auto *tab = dynamic_cast<CardCtrlViewTab *>(this);
    child->m_ctrl->mlPageIndex = tab ? tab->miSelected() : -1;
}

void CardCtrlView::mvRemoveChild(CardCtrlView *child)
{
    if (!child)
        return;
    m_ctrl->mbRemoveChild(child->m_ctrl);
    // A page number means nothing outside the tab control, so it goes back to -1.
    child->m_ctrl->mlPageIndex = -1;
}

// The view comes back complete, since its constructor already makes and places the window. Combo
// boxes of all three sorts share one class, as do the two search controls. A type without a view
// gives null, which the caller has to expect.
CardCtrlView *gpoMakeCtrlView(CardCtrl &ctrl, CardSurface *surface)
{
    switch (ctrl.mlType) {
    case kCtrlImage:
        return new CardCtrlViewIcon(&ctrl, surface);
    case kCtrlText:
        return new CardCtrlViewText(&ctrl, surface);
    case kCtrlFrame:
        return new CardCtrlViewFrame(&ctrl, surface);
    case kCtrlEdit:
        return new CardCtrlViewEdit(&ctrl, surface);
    case kCtrlButton:
        return new CardCtrlViewButton(&ctrl, surface);
    case kCtrlRadio:
        return new CardCtrlViewRadio(&ctrl, surface);
    case kCtrlComboSimple:
    case kCtrlComboDropDown:
    case kCtrlComboDropList:
        return new CardCtrlViewCombo(&ctrl, surface);
    case kCtrlListBox:
        return new CardCtrlViewList(&ctrl, surface);
    case kCtrlTab:
        return new CardCtrlViewTab(&ctrl, surface);
    case kCtrlCheckBox:
        return new CardCtrlViewCheck(&ctrl, surface);
    case kCtrlDate:
        return new CardCtrlViewDatePicker(&ctrl, surface);
    case kCtrlPropSearch:
    case kCtrlVarTree:
        return new CardCtrlViewPropSearch(&ctrl, surface);
    default:
        return nullptr;
    }
}

// --- buttons ---

QWidget *CardCtrlViewButtonBase::mpoCreateWnd(QWidget *parent)
{
    QAbstractButton *button = nullptr;
    switch (miGetStyle()) {
    case 1:
        button = new QRadioButton(parent);
        break;
    case 2:
        button = new QCheckBox(parent);
        break;
    default:
        button = new QPushButton(parent);
        break;
    }
    // Radio buttons and check boxes are not automatic: a click never
    // changes them.
    button->setCheckable(false);
    button->setText(m_ctrl->moText);
    button->show();
    // Kept for this class's own methods; the base keeps the same widget in m_window and deletes it
    // through that.
    m_wnd = button;
    return button;
}

void CardCtrlViewButtonBase::mvSetText(const QString &text)
{
    // The base stores the text and sets the window title, which a button does not show; the
    // caption needs the call below.
    CardCtrlView::mvSetText(text);
    if (auto *button = qobject_cast<QAbstractButton *>(m_wnd.data()))
        button->setText(text);
}

CardCtrlViewButton::CardCtrlViewButton(CardCtrl *ctrl, CardSurface *surface)
    : CardCtrlViewButtonBase(ctrl, surface, 80, 25)
{
    mvCreate();
    // Cleared here too, because mvSetDefaultText is skipped for a control whose defaults were
    // applied before.
    m_ctrl->mbPreview = false;
}

void CardCtrlViewButton::mvSetDefaultText(CardCtrl &ctrl)
{
    ctrl.moText = numbered(ctrl, 50, "Button%d");
    ctrl.mbPreview = false;
}

CardCtrlViewRadio::CardCtrlViewRadio(CardCtrl *ctrl, CardSurface *surface)
    : CardCtrlViewButtonBase(ctrl, surface, 80, 16)
{
    mvCreate();
}

void CardCtrlViewRadio::mvSetDefaultText(CardCtrl &ctrl) { ctrl.moText = numbered(ctrl, 54, "Radio%d"); }

CardCtrlViewCheck::CardCtrlViewCheck(CardCtrl *ctrl, CardSurface *surface)
    : CardCtrlViewButtonBase(ctrl, surface, 80, 16)
{
    mvCreate();
}

void CardCtrlViewCheck::mvSetDefaultText(CardCtrl &ctrl) { ctrl.moText = numbered(ctrl, 51, "Check%d"); }

// --- combo boxes ---

CardCtrlViewCombo::CardCtrlViewCombo(CardCtrl *ctrl, CardSurface *surface) : CardCtrlView(ctrl, surface, 80, 25)
{
    mvCreate();
}

void CardCtrlViewCombo::mvSetDefaultText(CardCtrl &ctrl) { ctrl.moText = itemDefault(); }

// Builds one of two windows. The simple box is a container with a real edit line and a painted
// list; the other two sorts are a single painted box whose one item is the variable name. The
// control's own lines show only in the simple box.
QWidget *CardCtrlViewCombo::mpoCreateWnd(QWidget *parent)
{
    QWidget *window = nullptr;
    if (m_ctrl->mlType == kCtrlComboSimple) {
        // A simple combo box: an edit line over an always-open list.
        auto *box = new QWidget(parent);
        auto *layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto *edit = new QLineEdit(box);
        edit->setReadOnly(true);
        // The edit line names the bound variable, as the other combo boxes
        // show it.
        edit->setText(m_ctrl->moVariable);
        m_edit = edit;
        auto *list = new CtrlLook(CtrlLook::ListBox, box);
        layout->addWidget(edit);
        layout->addWidget(list, 1);
        // Listed so that mvHookWindows filters them along with the container; otherwise a click on
        // the list or edit line would stay there.
        m_children = {edit, list};
        m_list = list;
        window = box;
    } else {
        auto *combo = new CtrlLook(CtrlLook::DropDown, parent);
        combo->setItems({m_ctrl->moVariable});
        combo->setCurrentIndex(0);
        // A provisional place and height; mvCreate moves the box afterwards with its proper
        // height.
        hs::Rect r = m_ctrl->moRect;
        r.bottom = r.top + 20;
        combo->setGeometry(r.toQRect());
        window = combo;
    }
    window->show();
    m_wnd = window;
    // Fills the list of a simple box, and so must come after m_wnd and m_list are set.
    mvSetText(m_ctrl->moText);
    return window;
}

// A drop-down box just stores the text, because its closed picture shows the variable and not the
// items.
void CardCtrlViewCombo::mvSetText(const QString &text)
{
    m_ctrl->moText = text;
    if (m_ctrl->mlType != kCtrlComboSimple || !m_wnd)
        return;
    if (m_list)
        static_cast<CtrlLook *>(m_list.data())->setItems(textLines(*m_ctrl));
}

void CardCtrlViewCombo::mvShowVariable(const QString &name)
{
    if (m_ctrl->mlType == kCtrlComboSimple) {
        if (m_edit)
            m_edit->setText(name);
        return;
    }
    // The cast holds because a box that is not simple was made as a CtrlLook. It relies on the
    // control's type staying the same for the life of the window.
    if (auto *combo = static_cast<CtrlLook *>(m_wnd.data())) {
        combo->setItems({name});
        combo->setCurrentIndex(0);
    }
}

void CardCtrlViewCombo::mvAdjustRect(hs::Rect &rect)
{
    if (m_ctrl->mlType == kCtrlComboSimple || !m_wnd)
        return;
    // A closed drop-down box is always as high as its window.
    const int height = m_wnd->sizeHint().height();
    if (rect.top < rect.bottom)
        rect.bottom = rect.top + height;
    else
        rect.bottom = rect.top - height;
}

// What the window shows, which for a drop-down box is the variable name and not the control's
// stored lines.
QStringList CardCtrlViewCombo::moItems() const
{
    if (!m_wnd)
        return {};
    if (m_ctrl->mlType != kCtrlComboSimple)
        return static_cast<CtrlLook *>(m_wnd.data())->items();
    return m_list ? static_cast<CtrlLook *>(m_list.data())->items() : QStringList();
}

// A simple box has no current item and gives an empty text.
QString CardCtrlViewCombo::moCurrentText() const
{
    if (!m_wnd || m_ctrl->mlType == kCtrlComboSimple)
        return QString();
    return static_cast<CtrlLook *>(m_wnd.data())->currentText();
}

// --- date ---

CardCtrlViewDatePicker::CardCtrlViewDatePicker(CardCtrl *ctrl, CardSurface *surface)
    : CardCtrlView(ctrl, surface, 80, 25)
{
    mvCreate();
}

QWidget *CardCtrlViewDatePicker::mpoCreateWnd(QWidget *parent)
{
    // A date that may be left empty: a check box beside a date field.
    auto *date = new CtrlLook(CtrlLook::Date, parent);
    // The title is not painted; the field shows the date that was current when the widget was
    // made.
    date->setWindowTitle(m_ctrl->moText);
    date->show();
    m_wnd = date;
    return date;
}

// --- edit box ---

CardCtrlViewEdit::CardCtrlViewEdit(CardCtrl *ctrl, CardSurface *surface) : CardCtrlView(ctrl, surface, 80, 25)
{
    mvCreate();
}

void CardCtrlViewEdit::mvSetDefaultText(CardCtrl &ctrl) { ctrl.moText = numbered(ctrl, 52, "Edit%d"); }

QWidget *CardCtrlViewEdit::mpoCreateWnd(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    // Shows the bound variable; the control's own text does not appear in the box.
    edit->setText(gsEditDisplayText(m_ctrl->moVariable));
    edit->show();
    m_wnd = edit;
    return edit;
}

void CardCtrlViewEdit::mvShowVariable(const QString &name)
{
    if (auto *edit = qobject_cast<QLineEdit *>(m_wnd.data()))
        edit->setText(gsEditDisplayText(name));
}

// --- frame ---

CardCtrlViewFrame::CardCtrlViewFrame(CardCtrl *ctrl, CardSurface *surface) : CardCtrlView(ctrl, surface, 60, 60)
{
    mvCreate();
    m_ctrl->mbPreview = false;
}

void CardCtrlViewFrame::mvSetDefaultText(CardCtrl &ctrl)
{
    ctrl.moText = numbered(ctrl, 53, "Frame%d");
    ctrl.mbPreview = false;
}

// Cuts characters off the end until the caption and 20 pixels of margin fit the frame. With
// characters 8 wide and a frame of 60, "Frame12" needs 76 and is cut to "Frame", which needs
// exactly 60. A very narrow frame ends with no caption.
QString CardCtrlViewFrame::soFitCaption(const QString &caption, int frameWidth,
                                        const std::function<int(const QString &)> &measure)
{
    QString text = caption;
    while (!text.isEmpty() && frameWidth < measure(text) + 20)
        text.chop(1);
    return text;
}

void CardCtrlViewFrame::mvDraw(QPainter &g)
{
    if (!m_visible)
        return;
    g.save();
    LOGFONTW lf;
    COLORREF colour = 0;
    m_ctrl->mvGetFont(lf, colour);
    g.setFont(fontFor(lf));
    const QFontMetrics metrics(g.font());
    const QPalette palette = QApplication::palette();
    const QRect rect = m_ctrl->moRect.toQRect();
    const int snap = m_surface ? m_surface->miSnapSize() : 6;
    // The same dotted pattern as the card's background, aligned with it.
    g.setBrushOrigin(0, 0);
    gvFillGrid(g, rect, snap, palette.color(QPalette::Button));
    // The top line runs half a text line below the control's top, so that the caption sits across
    // it and still begins at the control's own top edge.
    const int half = metrics.height() / 2;
    hs::Rect r = m_ctrl->moRect;
    r.top += half;
    g.setPen(palette.color(QPalette::Light));
    // Both light rectangles come before the dark one. The dark one then covers the outer light
    // line at the top and left, which leaves light inside the dark line there and outside it at
    // the right and bottom: an etched border. Another order would lose the effect.
    g.drawRect(QRect(r.left, r.top, r.width() - 1, r.height() - 1));
    g.drawRect(QRect(r.left + 1, r.top + 1, r.width() - 2, r.height() - 2));
    g.setPen(palette.color(QPalette::Dark));
    g.drawRect(QRect(r.left, r.top, r.width() - 2, r.height() - 2));
    const QString caption = soFitCaption(m_ctrl->moGetDisplayText(), r.width(),
                                         [&metrics](const QString &t) { return metrics.horizontalAdvance(t); });
    if (!caption.isEmpty()) {
        const QRect textRect(r.left + 10, r.top - half, metrics.horizontalAdvance(caption), metrics.height());
        // Interrupts the border behind the caption.
        g.fillRect(textRect, palette.color(QPalette::Button));
        g.setPen(colourOf(colour));
        g.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, caption);
    }
    g.restore();
}

// --- image ---

CardCtrlViewIcon::CardCtrlViewIcon(CardCtrl *ctrl, CardSurface *surface) : CardCtrlView(ctrl, surface, 32, 32)
{
    // Taken before mvCreate, which would give an empty rectangle the default 32 by 32; the ratio
    // is to come from a size the control really had.
    const hs::Rect r = m_ctrl->moRect;
    if (!r.isEmpty()) {
        m_lastShown = r;
        m_aspect = double(r.width()) / double(r.height());
    }
    mvCreate();
    m_ctrl->mbPreview = false;
}

// The players are made while drawing and not in mvCreate, so the base does not delete them.
CardCtrlViewIcon::~CardCtrlViewIcon()
{
    mvFreeAnimation();
    mvFreeGif();
}

void CardCtrlViewIcon::mvSetDefaultText(CardCtrl &ctrl) { ctrl.mbPreview = false; }

// The answer changes over time: a film or GIF player when one is running, null for a still
// picture, which is drawn on the surface.
QWidget *CardCtrlViewIcon::mpoGetWnd() const
{
    if (m_animation)
        return m_animation;
    return m_gif.data();
}

void CardCtrlViewIcon::mvFreeAnimation() { delete m_animation.data(); }

void CardCtrlViewIcon::mvFreeGif() { delete m_gif.data(); }

void CardCtrlViewIcon::mvSetText(const QString &text)
{
    // The same name leaves a running player alone instead of starting it again.
    if (text == m_ctrl->moText)
        return;
    // The players go before the base is called, so that it finds no window and repaints the
    // surface. The next paint creates whatever the new name needs.
    mvFreeAnimation();
    mvFreeGif();
    CardCtrlView::mvSetText(text);
    if (m_surface)
        m_surface->update();
    m_lastShown = hs::Rect();
}

// Painting also brings the player in line with the name. A film or GIF gets a widget on its first
// paint, which then shows itself, and a player of the other sort is removed. A film or GIF without
// a player falls through to the still picture, and a picture that cannot be drawn leaves an
// outline.
void CardCtrlViewIcon::mvDraw(QPainter &g)
{
    if (!m_visible)
        return;
    const QString name = m_ctrl->moText;
    CFormwrightDoc *doc = m_ctrl->mpoGetDocument();
    const QString vault = gAppState().vaultName;
    SpMgr *manager = gAppState().db ? gAppState().db->mpoGetSp() : nullptr;
    const std::int64_t stamp = doc ? doc->moGetDesignDate() : 0;
    ImageMgr &images = ImageMgr::instance();
    hs::Rect rect = m_ctrl->moRect;
    const int kind = ImageMgr::meGetImageKind(name);
    if (kind == ImageMgr::kAvi) {
        if (m_animation)
            return;
        // Remembers a film that could not be opened, so that repaints do not try the same name
        // again and again.
        if (name != m_animationTried) {
            QSize size;
            m_animation = images.mpoCreateAnimation(name, m_surface, rect.toQRect(), vault, manager, stamp, &size);
            if (m_animation) {
                mvHookWindows(m_animation);
                // The control takes the film's own size and keeps its top left corner.
                rect = hs::Rect::fromSize(rect.left, rect.top, size.width(), size.height());
                m_ctrl->mvSetRect(rect);
                m_lastShown = rect;
                return;
            }
            m_animationTried = name;
        }
        mvFreeGif();
    } else {
        mvFreeAnimation();
        if (kind == ImageMgr::kGif) {
            if (!m_gif) {
                m_gif = images.mpoCreateGifCtrl(name, m_surface, rect.toQRect(), vault, manager, stamp);
                if (m_gif)
                    mvHookWindows(m_gif);
            }
            if (m_gif) {
                // An existing player is kept and just placed again, as the control may have moved
                // since the last paint.
                m_gif->mbMove(rect.toQRect());
                m_ctrl->mvSetRect(rect);
                m_lastShown = rect;
                return;
            }
        } else {
            mvFreeGif();
        }
    }
    if (images.mbDrawImage(g, name, vault, manager, stamp, rect.toQRect())) {
        m_ctrl->mvSetRect(rect);
        m_lastShown = rect;
    } else {
        // The black outline keeps a control without a picture visible on the card.
        g.save();
        g.setPen(Qt::black);
        g.setBrush(Qt::NoBrush);
        g.drawRect(rect.toQRect().adjusted(0, 0, -1, -1));
        g.restore();
    }
}

// Gives the control the size of its image, with the top left corner fixed. Returns false and
// changes nothing when the size cannot be read or is not positive.
bool CardCtrlViewIcon::mbResetSize()
{
    CFormwrightDoc *doc = m_ctrl->mpoGetDocument();
    int width = 0, height = 0;
    if (!ImageMgr::instance().mbGetImageSize(m_ctrl->moText, gAppState().vaultName,
                                             gAppState().db ? gAppState().db->mpoGetSp() : nullptr,
                                             doc ? doc->moGetDesignDate() : 0, width, height)
        || width <= 0 || height <= 0)
        return false;
    // Set before the move, so the stored ratio already fits the new size.
    if (m_lockAspect)
        m_aspect = double(width) / double(height);
    const hs::Rect r = m_ctrl->moRect;
    mvMove(hs::Rect(r.left, r.top, r.left + width, r.top + height));
    return true;
}

// Locks the ratio the control has now, not that of its image: 200 by 100 gives 2.0. Without a
// height the earlier ratio stays.
void CardCtrlViewIcon::mvSetLockAspectRatio(bool on)
{
    m_lockAspect = on;
    const hs::Rect r = m_ctrl->moRect;
    if (on && r.height() > 0)
        m_aspect = double(r.width()) / double(r.height());
}

// --- list box ---

CardCtrlViewList::CardCtrlViewList(CardCtrl *ctrl, CardSurface *surface) : CardCtrlView(ctrl, surface, 60, 100)
{
    mvCreate();
}

void CardCtrlViewList::mvSetDefaultText(CardCtrl &ctrl) { ctrl.moText = itemDefault(); }

QWidget *CardCtrlViewList::mpoCreateWnd(QWidget *parent)
{
    auto *list = new CtrlLook(CtrlLook::ListBox, parent);
    list->show();
    m_wnd = list;
    // Needs m_wnd, set just above; before that the items would have nowhere to go.
    mvSetText(m_ctrl->moText);
    return list;
}

// Replaces the base version, because the list takes its items line by line and has no use for a
// title.
void CardCtrlViewList::mvSetText(const QString &text)
{
    m_ctrl->moText = text;
    if (auto *list = static_cast<CtrlLook *>(m_wnd.data()))
        list->setItems(textLines(*m_ctrl));
}

// --- search controls ---

CardCtrlViewPropSearch::CardCtrlViewPropSearch(CardCtrl *ctrl, CardSurface *surface)
    : CardCtrlView(ctrl, surface, 100, 100)
{
    // The caption is set again every time the window is made.
    m_ctrl->mbDefaultsApplied = false;
    mvCreate();
}

void CardCtrlViewPropSearch::mvSetDefaultText(CardCtrl &ctrl)
{
    const bool variable = ctrl.mlType == kCtrlVarTree;
    QString text =
        TSS_internal(variable ? 32817 : 161, QStringLiteral("Menus"), QStringLiteral("Formwright"),
                     variable ? QStringLiteral("&Variable Search Control") : QStringLiteral("C&ard Search Control"));
    // The caption is borrowed from a menu entry, so its mnemonic mark has to go: "C&ard Search
    // Control" becomes "Card Search Control".
    text.remove(QLatin1Char('&'));
    ctrl.moText = text;
    ctrl.mbPreview = false;
}

void CardCtrlViewPropSearch::mvDraw(QPainter &g)
{
    if (!m_visible)
        return;
    g.save();
    const QRect rect = m_ctrl->moRect.toQRect();
    g.fillRect(rect, Qt::white);
    g.setPen(Qt::black);
    g.drawRect(rect.adjusted(0, 0, -1, -1));
    // A caption wider than the control ends in dots instead of running over the edge.
    const QString text = g.fontMetrics().elidedText(m_ctrl->moText, Qt::ElideRight, rect.width());
    g.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
    g.restore();
}

// --- text ---

CardCtrlViewText::CardCtrlViewText(CardCtrl *ctrl, CardSurface *surface) : CardCtrlView(ctrl, surface, 80, 16)
{
    mvCreate();
    m_ctrl->mbPreview = false;
}

void CardCtrlViewText::mvSetDefaultText(CardCtrl &ctrl)
{
    ctrl.moText = tsText(56, "Text");
    ctrl.mbPreview = false;
}

QWidget *CardCtrlViewText::mpoCreateWnd(QWidget *parent)
{
    auto *wnd = new StaticTextWnd(m_ctrl->moGetDisplayText(), parent);
    wnd->show();
    m_wnd = wnd;
    return wnd;
}

// Shows the display text where the base would show the stored one. Setting the title is enough, as
// the window lays itself out again when its title changes.
void CardCtrlViewText::mvSetText(const QString &text)
{
    m_ctrl->moText = text;
    if (m_wnd)
        m_wnd->setWindowTitle(m_ctrl->moGetDisplayText());
}

// --- tab ---

CardCtrlViewTab::CardCtrlViewTab(CardCtrl *ctrl, CardSurface *surface) : CardCtrlView(ctrl, surface, 100, 100)
{
    mvCreate();
    m_ctrl->mbPreview = false;
}

// mpoCreateWnd returns null to the base, so the header is this class's to delete.
CardCtrlViewTab::~CardCtrlViewTab() { delete m_wnd.data(); }

void CardCtrlViewTab::mvSetDefaultText(CardCtrl &ctrl) { ctrl.moText = tsText(55, "Page 1\nPage 2"); }

QWidget *CardCtrlViewTab::mpoGetWnd() const { return m_wnd.data(); }

QString CardCtrlViewTab::moGetText() const { return m_ctrl->moText; }

// Makes the missing views of the child controls. Children that have a view on this surface, and
// types that have none, are passed over. The first failure ends the loop, and the header is then
// not made.
bool CardCtrlViewTab::mbCreateChildViews()
{
    if (!m_surface)
        return false;
    for (CardCtrl *child : m_ctrl->moGetChildren()) {
        if (child->mpoGetView(m_surface) || !gbCtrlTypeHasView(child->mlType))
            continue;
        if (!child->mpoCreateView(m_surface))
            return false;
    }
    return true;
}

QWidget *CardCtrlViewTab::mpoCreateWnd(QWidget *parent)
{
    // The children's views come first, because building the pages below already shows and hides
    // them.
    if (!mbCreateChildViews())
        return nullptr;
    auto *bar = new QTabBar(parent);
    bar->setDrawBase(false);
    bar->setExpanding(false);
    bar->setFont(QApplication::font());
    // Set before the pages are built, since mvRebuildPages fills the header through it.
    m_wnd = bar;
    // Without notice: the properties are not to open while the view is still being made.
    mvRebuildPages(false);
    if (!mbFitHeader()) {
        delete bar;
        return nullptr;
    }
    // The header switches pages itself: a click on a tab (the current one
    // too, which shows the tab control's properties) or the wheel. A click
    // whose change was refused leaves the header where it was: the header
    // turns to the clicked tab only after it reported the click, so it is
    // turned back once it has. Clicks on the tab body reach the surface,
    // which hit-tests the shown page.
    QObject::connect(bar, &QTabBar::tabBarClicked, bar, [this](int index) {
        // Changes made by the code itself run with m_rebuilding set and must not count as clicks.
        if (m_rebuilding || index < 0)
            return;
        mvSelectPage(index);
        // Remembers the tab of a refused click, so that the change the header reports next can be
        // told from a turn of the wheel.
        m_refusedTab = m_selected == index ? -1 : index;
    });
    QObject::connect(bar, &QTabBar::currentChanged, bar, [this, bar](int index) {
        if (m_rebuilding || index < 0 || index == m_selected)
            return;
        const bool refused = index == m_refusedTab;
        m_refusedTab = -1;
        // Queued, because the header is still in the middle of its own change; the page is put
        // back once that is done.
        if (refused)
            QMetaObject::invokeMethod(
                bar, [this] { mvRestorePage(); }, Qt::QueuedConnection);
        else
            mvSelectPage(index);
    });
    bar->setFocusPolicy(Qt::NoFocus);
    bar->show();
    bar->raise();
    // Not hooked: the header keeps its clicks.
    return nullptr;
}

int CardCtrlViewTab::headerHeight() const
{
    if (!m_wnd || m_wnd->count() == 0)
        return 0;
    return m_wnd->tabRect(0).height();
}

// Lays the header across the top of the control, as high as its first tab. It has to run after
// each change of font, pages or rectangle. False means there is no tab with a size to go by.
bool CardCtrlViewTab::mbFitHeader()
{
    if (!m_wnd || m_wnd->count() == 0)
        return false;
    const QRect item = m_wnd->tabRect(0);
    if (item.isEmpty())
        return false;
    const hs::Rect r = m_ctrl->moRect;
    m_wnd->setGeometry(r.left, r.top, r.width(), item.height());
    return true;
}

// The first line is a marker and not a page: "abc\nOne\nTwo" keeps abc as the marker and stores
// "One\nTwo". A text without a line feed is all marker and stores an empty text.
void CardCtrlViewTab::mvSetText(const QString &text)
{
    const qsizetype feed = text.indexOf(QLatin1Char('\n'));
    m_marker = feed < 0 ? text : text.left(feed);
    m_ctrl->moText = feed < 0 ? QString() : text.mid(feed + 1);
    mvRebuildPages(true);
}

// Finds the first page whose name no longer matches, within the length both lists share; -1 means
// none. Names match when one begins with the other, so "Page 1" edited to "Page 10" is the same
// page. An empty new name never matches, and an empty old one matches only a name equal to the
// marker. From A, B, C to A, C the answer is 1.
int giFirstChangedTabPage(const QStringList &old, const QStringList &names, const QString &marker)
{
    for (int i = 0; i < int(names.size()) && i < int(old.size()); ++i) {
        const QString &line = names[i];
        const QString &o = old[i];
        const bool same =
            !line.isEmpty() && (!o.isEmpty() || line == marker) && (o.startsWith(line) || line.startsWith(o));
        if (!same)
            return i;
    }
    return -1;
}

// Tells which pages a shorter list of names would drop, and changes nothing itself. They form one
// block from the first difference: A, B, C to A, C gives page 1. Without a difference the last
// pages go, so A, B, C to A, B gives page 2.
std::vector<int> goTabPagesGoing(const QStringList &old, const QStringList &names)
{
    std::vector<int> going;
    if (names.size() >= old.size())
        return going;
    int first = giFirstChangedTabPage(old, names, QString());
    if (first < 0)
        first = int(names.size());
    for (int page = first; page < first + int(old.size() - names.size()); ++page)
        going.push_back(page);
    return going;
}

void CardCtrlViewTab::mvRebuildPages(bool notify)
{
    const int selected = m_selected;
    const QStringList old = m_items;
    m_items.clear();
    QString line;
    for (int i = 0; m_ctrl->mbGetTextLine(i, line); ++i)
        m_items.append(line);
    const int n = int(old.size());
    const int firstDifference = giFirstChangedTabPage(old, m_items, m_marker);
    if (int(m_items.size()) != n)
        mvRenumberPages(n, firstDifference);
    if (m_items.isEmpty())
        m_items.append(QString());
    // The selection stays on its number where that still exists and otherwise falls back to the
    // first page.
    m_selected = selected >= 0 && selected < m_items.size() ? selected : 0;
    if (m_wnd) {
        // Removing and adding tabs makes the header report changes of its current tab, which the
        // flag keeps from switching pages.
        m_rebuilding = true;
        while (m_wnd->count() > 0)
            m_wnd->removeTab(0);
        for (const QString &item : m_items)
            m_wnd->addTab(item);
        m_wnd->setCurrentIndex(m_selected);
        m_rebuilding = false;
        mbFitHeader();
    }
    mbShowPage(notify);
}

// Keeps the children on their pages after the number of pages changed, treating the change as one
// block at the first difference. From A, B to A, X, B the difference is 1, so a child on page 1
// moves to 2. Pages added at the end move nobody.
void CardCtrlViewTab::mvRenumberPages(int oldCount, int firstDifference)
{
    const int newCount = int(m_items.size());
    const int d = newCount > oldCount ? newCount - oldCount : oldCount - newCount;
    // A copy, because the loop below takes children out of the control's own list.
    const std::vector<CardCtrl *> children = m_ctrl->moGetChildren();
    if (newCount > oldCount) {
        if (firstDifference < 0)
            return;
        for (CardCtrl *child : children)
            if (child->mlPageIndex >= firstDifference)
                child->mlPageIndex += d;
        return;
    }
    if (firstDifference < 0)
        firstDifference = newCount;
    CFormwrightDoc *doc = m_ctrl->mpoGetDocument();
    for (CardCtrl *child : children) {
        const int page = child->mlPageIndex;
        // Pages before the difference keep their numbers, and so does a child with page -1.
        if (page < firstDifference)
            continue;
        // Pages behind the removed block move up: from A, B, C to A, C a child on page 2 goes to
        // 1, while one on page 1 is deleted.
        if (page >= firstDifference + d) {
            child->mlPageIndex = page - d;
            continue;
        }
        // The child's page is gone: the control goes with it.
        if (doc) {
            // Everything below the child is taken off the document's register first, since
            // deleting the child must not leave entries behind for its descendants.
            std::vector<CardCtrl *> all {child};
            child->mvCollectDescendants(all);
            for (CardCtrl *c : all)
                doc->mvRegisterCtrl(c, false);
        }
        m_ctrl->mbRemoveChild(child);
        delete child; // its control windows leave their views
    }
}

// Shows the children of m_selected and hides the rest. It can fail, so callers that change the
// selection have to be ready to take it back.
bool CardCtrlViewTab::mbShowPage(bool notify)
{
    // Asked before anything is changed: if the selection will not be given up, the old page stays
    // on show.
    if (m_surface && !m_surface->mbDeselectAll(this))
        return false;
    if (m_surface)
        m_surface->update(m_ctrl->moRect.toQRect());
    if (m_selected < 0)
        return false;
    for (CardCtrl *child : m_ctrl->moGetChildren()) {
        if (CardCtrlView *view = m_surface ? child->mpoGetView(m_surface) : nullptr)
            view->mvShow(m_visible && child->mlPageIndex == m_selected);
    }
    // From here on this is the page really shown. m_selected may run ahead of it during a switch,
    // and mvRestorePage returns to this one.
    m_curPage = m_selected;
    if (notify && m_surface)
        m_surface->mbShowControlProperties(this);
    return true;
}

void CardCtrlViewTab::mvSelectPage(int page)
{
    if (page < 0 || page >= m_items.size())
        return;
    // The header turns only once the page is shown: while the shown
    // control refuses to be left (its message is up), the header still
    // names the page whose controls show.
    m_selected = page;
    if (!mbShowPage(true)) {
        mvRestorePage();
        return;
    }
    if (m_wnd && m_wnd->currentIndex() != page) {
        m_rebuilding = true;
        m_wnd->setCurrentIndex(page);
        m_rebuilding = false;
    }
}

// Brings both the selection and the header back to the page that is on show, with the flag set so
// that the header's report is ignored.
void CardCtrlViewTab::mvRestorePage()
{
    m_selected = m_curPage;
    if (m_wnd) {
        m_rebuilding = true;
        m_wnd->setCurrentIndex(m_curPage);
        m_rebuilding = false;
    }
}

void CardCtrlViewTab::mvOnInserted()
{
    if (m_surface)
        m_surface->mbShowControlProperties(this);
}

// Moves the children by the same distance as the tab control, those on hidden pages too: from (10,
// 10) to (30, 15) each child goes 20 right and 5 down. A change of size with the top left corner
// fixed leaves them where they are.
void CardCtrlViewTab::mvMove(const hs::Rect &rect)
{
    const hs::Rect old = m_ctrl->moRect;
    m_ctrl->mvSetRect(rect);
    mbFitHeader();
    const int dx = rect.left - old.left, dy = rect.top - old.top;
    if ((dx || dy) && m_surface) {
        for (CardCtrl *child : m_ctrl->moGetChildren())
            if (CardCtrlView *view = child->mpoGetView(m_surface))
                view->mvMove(child->moRect.translated(dx, dy));
    }
    if (m_surface) {
        m_surface->update(old.toQRect());
        m_surface->update(rect.toQRect());
    }
}

void CardCtrlViewTab::mvShow(bool show)
{
    m_visible = show;
    if (m_wnd) {
        m_wnd->setVisible(show);
        m_wnd->setEnabled(show);
    }
    // Showing the tab control brings back the selected page alone; hiding it hides the children of
    // every page. A nested tab control does the same for its own children.
    for (CardCtrl *child : m_ctrl->moGetChildren())
        if (CardCtrlView *view = m_surface ? child->mpoGetView(m_surface) : nullptr)
            view->mvShow(show && child->mlPageIndex == m_selected);
    if (m_surface)
        m_surface->update(m_ctrl->moRect.toQRect());
}

void CardCtrlViewTab::mvDraw(QPainter &g)
{
    if (!m_visible)
        return;
    hs::Rect r = m_ctrl->moRect;
    r.top += headerHeight();
    // The last row and column belonging to the rectangle lie one short of right and bottom, and
    // drawLine includes its end point.
    r.right -= 1;
    r.bottom -= 1;
    const QPalette palette = QApplication::palette();
    g.save();
    g.setPen(palette.color(QPalette::Light));
    g.drawLine(r.left, r.bottom, r.left, r.top);
    g.drawLine(r.left, r.top, r.right, r.top);
    g.setPen(palette.color(QPalette::Dark));
    g.drawLine(r.left, r.bottom, r.right, r.bottom);
    g.drawLine(r.right, r.bottom, r.right, r.top);
    // Paints over the line below the selected tab, so that the tab seems to open into the page.
    if (m_wnd && m_selected >= 0 && m_selected < m_wnd->count()) {
        const QRect item = m_wnd->tabRect(m_selected);
        g.setPen(palette.color(QPalette::Button));
        g.drawLine(r.left + item.left() - 1, r.top, r.left + item.right() + 1, r.top);
    }
    g.restore();
}

namespace {

// A result replaces the best only when it is strictly narrower and lower.
CardCtrlView *smaller(CardCtrlView *best, CardCtrlView *result)
{
    if (!result)
        return best;
    // Both measures have to be smaller: against a best of 100 by 100, a result of 40 by 20 wins
    // but one of 100 by 20 does not. The best must not be null.
    const hs::Rect a = result->moGetRect(), b = best->moGetRect();
    return a.width() < b.width() && a.height() < b.height() ? result : best;
}

} // namespace

// Finds the innermost view at a point. It starts with the tab control itself and lets children on
// the selected page replace it when they are smaller; nested tab controls answer in the same way.
CardCtrlView *CardCtrlViewTab::mpoHitTest(const QPoint &point)
{
    if (!m_visible || !m_ctrl->moRect.contains(point.x(), point.y()))
        return nullptr;
    if (m_selected < 0)
        return this;
    CardCtrlView *best = this;
    for (CardCtrl *child : m_ctrl->moGetChildren()) {
        if (child->mlPageIndex != m_selected)
            continue;
        if (CardCtrlView *view = m_surface ? child->mpoGetView(m_surface) : nullptr)
            best = smaller(best, view->mpoHitTest(point));
    }
    return best;
}

// Finds the innermost tab control that could take the candidate in. The candidate must lie
// strictly inside on all four sides: with a tab control from 0 to 100, one whose left edge is also
// 0 is not contained. Tab controls on the selected page are then asked in turn.
CardCtrlView *CardCtrlViewTab::mpoFindContainer(CardCtrlView *candidate)
{
    if (!m_visible || !candidate || candidate == this)
        return nullptr;
    const hs::Rect t = m_ctrl->moRect, c = candidate->moGetRect();
    if (!(t.left < c.left && t.top < c.top && t.right > c.right && t.bottom > c.bottom))
        return nullptr;
    if (m_selected < 0)
        return this;
    CardCtrlView *best = this;
    for (CardCtrl *child : m_ctrl->moGetChildren()) {
        if (child->mlPageIndex != m_selected)
            continue;
        if (CardCtrlView *view = m_surface ? child->mpoGetView(m_surface) : nullptr)
            best = smaller(best, view->mpoFindContainer(candidate));
    }
    return best;
}
