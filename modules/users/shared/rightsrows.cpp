/*
 * Supplies the rows of three permission lists: what each column shows, how a click changes a
 * right, and the pop-up naming the groups that an inherited right comes from. A hover reaches
 * mbShowInhDialog, which copies title and groups into m_popupData and lets showPopup create or
 * reuse the row's InhPopup; a mouse move takes the same path with show false and hides it.
 * InhPopup keeps the pinned flag, while its window draws, measures and sends button clicks back
 * through RouterCallback to mvOnCommand. Column numbers depend on the layout: with inheritance
 * shown, a marks column follows the first right, so the second right moves from column 2 to column
 * 3.
 */
#include "modules/users/shared/rightsrows.h"

#include "outside/querion/spcardrecords.h"
#include "outside/wordhall/wordhall.h"
#include "shared/ui/vlistctrl.h"

#include "controls/dpihelper.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/lumobarwindow.h"
#include "shared/ui/wficonloader.h"

#include <QCursor>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QSizeGrip>
#include <QStringList>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace rightsrows {

// A toolbar button's click: one of the pop-up's commands, run at once.
class RouterCallback : public Lumo::Callback
{
public:
    // Keeps a plain pointer, so the pop-up has to outlive the button that carries this callback.
    RouterCallback(int command, InhPopup *popup) : Lumo::Callback(command), m_popup(popup) {}
    void mvOnClick(Lumo::UIObject *, int, int, QWidget *, int, int) override
    {
        ++m_clicks;
        // Pin and unpin replace the button's callback, which is this object, through showPinned.
        // Nothing after this call may touch a member.
        m_popup->mvOnCommand(m_commandId);
    }

private:
    InhPopup *m_popup;
};

// The pop-up's window: the painted title, the toolbar with the pin and close
// buttons, the sorted list of group names and the size grip.
class InhPopupWindow : public QWidget
{
public:
    InhPopupWindow(InhPopup *owner, QWidget *parent)
        : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
        , m_owner(owner)
    {
        setObjectName(QStringLiteral("CPermGroupInheritance"));
        // The dialog keeps the keyboard focus when the pop-up appears under a resting mouse.
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAutoFillBackground(true);
        QPalette white = palette();
        white.setColor(QPalette::Window, Qt::white);
        setPalette(white);
        CDPIHelper *dpi = CDPIHelper::get();
        // Across the top, no overflow menu: the close button at the right
        // edge, the pin button left of it.
        RefPtr<Lumo::FlatToolbar> toolbar(
            new Lumo::FlatToolbar(0, 0, dpi->scaleY(375), dpi->getToolbarButtonSizeExp() + 4));
        toolbar->mvSetOverflow(false);
        const int side = dpi->getDesiredBitmapImageSz(eImageSmallIcon);
        const auto picture = [side](const char *name) {
            return RefPtr<Lumo::Icon>(new Lumo::Icon(ghLoadWfPngIconAsPerDPI(QString::fromLatin1(name), 3), side, side,
                                                     true, 0, 0, false, 0, QString(), 3, 0));
        };
        m_pinPicture = picture("PNG_PIN");
        m_unpinPicture = picture("PNG_UNPIN");
        m_pin = new Lumo::Button(m_unpinPicture, new RouterCallback(InhPopup::cmdPin, owner),
                                 TSS_internal(1, QStringLiteral("CPermGroupInheritance"), QStringLiteral("Peoplex"),
                                              QStringLiteral("Pin/Unpin")),
                                 0, 0, 0, 0, false, 0);
        RefPtr<Lumo::Button> close(new Lumo::Button(
            picture("PNG_CLOSE_X"), new RouterCallback(InhPopup::cmdClose, owner),
            TSS_internal(8, QStringLiteral("StrWnd"), QStringLiteral("Wordhall"), QStringLiteral("Close")), 0, 0, 0, 0,
            false, 0));
        toolbar->mvAddItem(close, dpi->scaleX(1), false);
        toolbar->mvAddItem(m_pin, dpi->scaleX(1), false);
        m_bar = new Lumo::BarWindow(toolbar, this);
        m_bar->setObjectName(QStringLiteral("toolbar"));
        m_list = new QListWidget(this);
        setControlId(m_list, 4239);
        m_list->setSortingEnabled(true);
        m_list->setSelectionMode(QAbstractItemView::NoSelection);
        m_list->setFrameShape(QFrame::NoFrame);
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Mouse events over the names go to the list's viewport and not to this window. Without
        // the filter, neither dragging nor leaving would be noticed there.
        m_list->viewport()->installEventFilter(this);
        m_grip = new QSizeGrip(this);
        setControlId(m_grip, 4240);
        m_timer.setSingleShot(true);
        m_timer.setInterval(100);
        // Going from the list to the title also counts as leaving the list, so the cursor is
        // looked up again when the timer fires: the window stays if the cursor is still inside its
        // frame or if it has been pinned meanwhile.
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            if (!m_owner->m_pinned && !frameGeometry().contains(QCursor::pos()))
                m_owner->mvClose();
        });
        resize(378, 190);
        setMinimumSize(size());
    }

    // The window is reused from one showing to the next, so title, names and pin button are all
    // reset here. The set delivers the names in order and without duplicates.
    void setData(const InhGroupData &data)
    {
        m_title = data.moTitle;
        m_names.clear();
        for (const QString &name : data.moGroups)
            m_names.append(name);
        showPinned(false);
        // Before the first showing the list has not been laid out yet, and resizeEvent fills it
        // again with the right width. On later showings at the same size no resize comes, so this
        // call is the one that brings in the new names.
        fill();
        update();
    }

    // Pinned, the pin button shows the pin and unpins; else the reverse.
    void showPinned(bool pinned)
    {
        // Changes the button only; the flag itself lives in InhPopup, and the callers set it to
        // match.
        m_pin->mvSetContent(pinned ? m_pinPicture : m_unpinPicture);
        m_pin->mvSetCallback(new RouterCallback(pinned ? InhPopup::cmdUnpin : InhPopup::cmdPin, m_owner));
        m_bar->update();
    }

    QListWidget *list() const { return m_list; }

protected:
    int toolbarHeight() const { return m_bar->height(); }

    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        const int h = toolbarHeight();
        m_bar->setGeometry(0, 0, std::max(0, width() - 13), h);
        // Toolbar, title, rule line, list. With a toolbar 30 high and a font height of 16, top is
        // 30 + 4 + 16 + 2 + 8 = 60, and at the starting height of 190 the list gets 190 - 60 - 12
        // = 118 pixels. paintEvent repeats the first part of this sum, so the two must change
        // together.
        const int top = h + 2 * 2 + fontMetrics().height() + 2 + 8;
        m_list->setGeometry(15, top, width() - 30, height() - top - 12);
        m_grip->setGeometry(width() - 10, height() - 10, 10, 10);
        fill();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.setRenderHint(QPainter::Antialiasing);
        const int h = toolbarHeight();
        // Measured with the window's own font, as in resizeEvent, and not with the 10-point title
        // font set below; otherwise the drawing would drift away from the list's position.
        const int line = fontMetrics().height();
        QFont title = font();
        title.setPointSize(10);
        painter.setFont(title);
        painter.setPen(Qt::black);
        const QRect titleRect(15, h, width() - 15 - 2, 2 * 2 + line);
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignTop,
                         QFontMetrics(title).elidedText(m_title, Qt::ElideRight, titleRect.width()));
        painter.setPen(QPen(QColor(0xd3, 0xd3, 0xd3), 1));
        // With the same toolbar of 30 and font height of 16 this is 30 + 4 + 16 + 2 + 3 = 55, five
        // pixels above the top of the list.
        const int y = h + 2 * 2 + line + 2 + 3;
        painter.drawLine(15, y, width() - 15 + 2, y);
    }

    void leaveEvent(QEvent *event) override
    {
        QWidget::leaveEvent(event);
        // Starting a running timer restarts it, so the 100 ms count from the latest leave.
        m_timer.start();
    }

    void mousePressEvent(QMouseEvent *event) override { startDrag(event); }
    void mouseMoveEvent(QMouseEvent *event) override { drag(event); }
    void mouseReleaseEvent(QMouseEvent *) override { m_dragging = false; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Dragging by the list moves the window as well.
        if (watched == m_list->viewport()) {
            if (event->type() == QEvent::MouseButtonPress)
                startDrag(static_cast<QMouseEvent *>(event));
            else if (event->type() == QEvent::MouseMove)
                drag(static_cast<QMouseEvent *>(event));
            else if (event->type() == QEvent::MouseButtonRelease)
                m_dragging = false;
            else if (event->type() == QEvent::Leave)
                m_timer.start();
        }
        // The base filter lets the event through, so the list still handles it after the window
        // has used it for dragging.
        return QWidget::eventFilter(watched, event);
    }

private:
    void startDrag(QMouseEvent *event)
    {
        if (event->button() != Qt::LeftButton)
            return;
        m_dragging = true;
        // The grip point relative to the window's corner. Window at (100, 100), press at (120,
        // 130): the offset is (20, 30), and a mouse at (220, 180) later puts the window at (200,
        // 150).
        m_pressOffset = event->globalPosition().toPoint() - pos();
    }

    void drag(QMouseEvent *event)
    {
        // The button is tested besides the flag, so a release that never arrived here does not
        // leave the window stuck to the mouse.
        if (m_dragging && (event->buttons() & Qt::LeftButton))
            move(event->globalPosition().toPoint() - m_pressOffset);
    }

    // The names shortened to the list's width, less a scroll bar's width
    // when they do not all fit.
    void fill()
    {
        m_list->clear();
        const QFontMetrics metrics(m_list->font());
        const int itemHeight = metrics.height() + 2;
        // With a font height of 16 an item counts as 18 pixels. A list 118 high holds six names
        // (108); a seventh (126) brings the scroll bar, whose width is then taken off the space
        // for the text.
        const bool scrolls = m_list->height() < itemHeight * int(m_names.size());
        int width = m_list->width() - 4;
        if (scrolls)
            width -= m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        for (const QString &name : std::as_const(m_names))
            m_list->addItem(metrics.elidedText(name, Qt::ElideRight, qMax(10, width)));
    }

    InhPopup *m_owner;
    Lumo::BarWindow *m_bar;
    RefPtr<Lumo::Button> m_pin;
    RefPtr<Lumo::Icon> m_pinPicture;
    RefPtr<Lumo::Icon> m_unpinPicture;
    QListWidget *m_list;
    QSizeGrip *m_grip;
    QTimer m_timer;
    QString m_title;
    // The full names; the list holds only shortened ones, so each resize can shorten them afresh
    // from here.
    QStringList m_names;
    bool m_dragging = false;
    QPoint m_pressOffset;
};

InhPopup::InhPopup(QWidget *parent) : m_parent(parent) {}

InhPopup::~InhPopup()
{
    mvClose();
    // The window is a Qt child of the parent given to the constructor, which may have deleted it
    // already. The QPointer is then null and the delete does nothing.
    delete m_window.data();
}

void InhPopup::mvShow(const InhGroupData &data, const QRect &anchor)
{
    QStringList lines {data.moTitle};
    for (const QString &group : data.moGroups)
        lines << group;
    // Holds the full names, also where the list shows them shortened.
    m_text = lines.join(QLatin1Char('\n'));
    // Made on the first showing and kept afterwards, since closing only hides it; made again if Qt
    // has deleted it in between.
    if (!m_window)
        m_window = new InhPopupWindow(this, m_parent);
    // Goes together with setData, which puts the button back to its unpinned look.
    m_pinned = false;
    static_cast<InhPopupWindow *>(m_window.data())->setData(data);
    QPoint at = QCursor::pos();
    // A null point is (0, 0), so a cursor exactly in the screen's origin takes this way too. The
    // anchor is in the parent's coordinates and has to be mapped to the screen.
    if (at.isNull() && m_parent)
        at = m_parent->mapToGlobal(anchor.bottomRight());
    m_window->move(at);
    m_window->show();
}

void InhPopup::mvOnCommand(int command)
{
    // May be null when the window has not been made or is gone; the flag is still kept up to date
    // then.
    auto *window = static_cast<InhPopupWindow *>(m_window.data());
    switch (command) {
    case cmdPin:
        m_pinned = true;
        if (window)
            window->showPinned(true);
        break;
    case cmdUnpin:
        m_pinned = false;
        if (window)
            window->showPinned(false);
        break;
    case cmdClose:
        mvClose();
        break;
    default:
        break;
    }
}

void InhPopup::mvClose()
{
    // The pin only holds off the leave timer. The close button, a row's mouse move that gets as
    // far as showPopup, and mbRemovePopUpDialog hide a pinned window as well.
    m_pinned = false;
    if (m_window)
        m_window->hide();
}

bool InhPopup::mbIsVisible() const { return m_window && m_window->isVisible(); }

QString InhPopup::moText() const { return m_text; }

namespace {

// Creates the pop-up on first use (null when there is no list to show it
// over) and shows or closes it.
bool showPopup(InhPopup *&popup, bool show, VListCtrl *list, const InhGroupData &data, const QRect &iconRect)
{
    if (!popup) {
        if (!list)
            return true;
        // The reference is the row's own member, so the row owns the new pop-up and deletes it in
        // its destructor. A call with show false can get here too; it makes just this small
        // object, as the window waits for mvShow.
        popup = new InhPopup(list->viewport());
    }
    if (show)
        popup->mvShow(data, iconRect);
    else
        popup->mvClose();
    return true;
}

// True means that the row has a pop-up object, even if its window was already hidden.
bool closePopup(InhPopup *popup)
{
    if (!popup)
        return false;
    popup->mvClose();
    return true;
}

QString section() { return QStringLiteral("Peoplex"); }

} // namespace

} // namespace rightsrows

using namespace rightsrows;

// --- RightsRow ---------------------------------------------------------------

RightsRow::RightsRow(long id, SpStr name, RightRowType type, CheckState check, bool inherited, bool *enabledFlag)
    : m_id(id)
    , m_name(std::move(name))
    , m_type(type)
    , m_inherited(inherited)
    , m_check(check)
    , m_enabled(enabledFlag)
{
    setShown(true);
}

// A null card gives a row with id 0 and a default-constructed name.
RightsRow::RightsRow(const CardNfoEx *card)
    : RightsRow(card ? long(card->mlCardID) : 0, card ? card->moName : SpStr(), SearchCard, CheckState_NotGranted,
                false, nullptr)
{}

RightsRow::RightsRow(const RightsRow &other) : VListCtrlItem() { *this = other; }

// Copies the values but not m_popup: each row deletes its own pop-up, and a shared pointer would
// be deleted twice. The target keeps the pop-up it had. The enabled flag is copied as a pointer,
// so both rows follow the same flag of the dialog.
RightsRow &RightsRow::operator=(const RightsRow &other)
{
    if (this == &other)
        return *this;
    m_id = other.m_id;
    m_name = other.m_name;
    m_type = other.m_type;
    m_inherited = other.m_inherited;
    m_check = other.m_check;
    m_enabled = other.m_enabled;
    m_groups = other.m_groups;
    m_popupData = other.m_popupData;
    setShown(other.isShown());
    return *this;
}

RightsRow::~RightsRow() { delete m_popup; }

// Takes a snapshot of name and groups. It runs on each showing, so groups set after one hover
// appear with the next.
void RightsRow::moSetUserData()
{
    m_popupData.moTitle = m_name;
    m_popupData.moGroups = m_groups;
}

bool RightsRow::mbShowInhDialog(bool show, int column, QRect &iconRect, const QPoint &, VListCtrl *list)
{
    // The whole cell in column 2 counts here; unlike in the other two row classes, the point is
    // not compared with the icon's rectangle.
    if (column != 2 || !m_inherited)
        return false;
    if (show)
        moSetUserData();
    return showPopup(m_popup, show, list, m_popupData, iconRect);
}

bool RightsRow::mbRemovePopUpDialog() { return closePopup(m_popup); }

void RightsRow::mvGetText(int column, QString &text, int length)
{
    // At most length - 1 characters: with length 5, "Drawing" becomes "Draw", and a length of 0 or
    // 1 gives an empty text.
    text = column == 0 ? QString(m_name).left(qMax(0, length - 1)) : QString();
}

int RightsRow::miGetImage(int column)
{
    switch (column) {
    case 0:
        switch (m_type) {
        case SearchCard:
            return imgCard;
        case FileTemplate:
            return imgTemplate;
        case Task:
            return imgTask;
        case FileVisibilityGroup:
            // The flag is read at each call, so a change by the dialog shows at the next repaint
            // without touching the row. The flag must live as long as the row.
            if (!m_enabled || *m_enabled)
                return m_check == CheckState_Granted ? imgCheck : imgCheckNo;
            return m_check == CheckState_Granted ? imgCheckDisabled : imgCheckDisabledNo;
        }
        return imgEmpty;
    case 1:
        return checkImage(m_check);
    case 2:
        return m_inherited ? imgGroups : imgEmpty;
    default:
        return imgEmpty;
    }
}

bool RightsRow::mbOnInput(VListBits bits, const QPoint &point, unsigned, int item, int column, VListCtrl &list)
{
    return mbOnCheckInput(bits, point, item, column, list);
}

void RightsRow::mvSetCheck(int column, int state)
{
    // Any non-zero state grants, so this path cannot produce the mixed state. Columns other than
    // the check column are ignored.
    if (column == checkColumn())
        m_check = state ? CheckState_Granted : CheckState_NotGranted;
}

// A mixed right reads as 0, just like one that is not granted.
int RightsRow::miGetCheck(int column) { return column == checkColumn() && m_check == CheckState_Granted ? 1 : 0; }

bool RightsRow::mbOnMouseMoveImpl(int, int column, QRect &iconRect, unsigned, QPoint &point, VListCtrl *list)
{
    return mbShowInhDialog(false, column, iconRect, point, list);
}

bool RightsRow::mbOnMouseHoverImpl(int, int column, QRect &iconRect, unsigned, QPoint &point, VListCtrl *list)
{
    return mbShowInhDialog(true, column, iconRect, point, list);
}

// --- BOMRightsRow --------------------------------------------------------------

BOMRightsRow::BOMRightsRow(long id, SpStr name, long type, bool showInherited, bool activateInherited,
                           bool seeInherited)
    : m_id(id)
    , m_name(std::move(name))
    , m_showInherited(showInherited)
    , m_activateInherited(activateInherited)
    , m_seeInherited(seeInherited)
    , m_type(type)
{
    setShown(true);
}

BOMRightsRow::BOMRightsRow(const BOMRightsRow &other) : VListCtrlItem() { *this = other; }

// As with RightsRow, the two pop-ups stay out of the copy because each row deletes its own.
BOMRightsRow &BOMRightsRow::operator=(const BOMRightsRow &other)
{
    if (this == &other)
        return *this;
    m_id = other.m_id;
    m_name = other.m_name;
    m_activate = other.m_activate;
    m_see = other.m_see;
    m_showInherited = other.m_showInherited;
    m_activateInherited = other.m_activateInherited;
    m_seeInherited = other.m_seeInherited;
    m_type = other.m_type;
    m_groups = other.m_groups;
    m_activateGroups = other.m_activateGroups;
    m_seeGroups = other.m_seeGroups;
    m_popupData = other.m_popupData;
    setShown(other.isShown());
    return *this;
}

BOMRightsRow::~BOMRightsRow()
{
    delete m_activatePopup;
    delete m_seePopup;
}

// Stores both states as given, mixed included. The restriction on type 5 is applied by the column
// version below and not here.
void BOMRightsRow::mvSetCheck(CheckState activate, CheckState see)
{
    m_activate = activate;
    m_see = see;
}

void BOMRightsRow::moSetUserData(int column)
{
    // Both pop-ups are fed from the one m_popupData, so it has to be refilled for the right column
    // before each showing. An open window is not affected, since it keeps its own copy of the
    // title and names.
    if (column == 2) {
        m_popupData.moTitle = QString(m_name) + QStringLiteral(" - ")
            + TSS_internal(129, QStringLiteral("TS"), section(), QStringLiteral("Activate computed BOM"));
        m_popupData.moGroups = m_activateGroups;
    } else if (column == 4) {
        m_popupData.moTitle = QString(m_name) + QStringLiteral(" - ")
            + TSS_internal(130, QStringLiteral("TS"), section(), QStringLiteral("See computed BOM"));
        m_popupData.moGroups = m_seeGroups;
    }
}

bool BOMRightsRow::mbShowInhDialog(bool show, int, int column, QRect &iconRect, const QPoint &point, VListCtrl *list)
{
    const bool mark = (column == 2 && m_activateInherited) || (column == 4 && m_seeInherited);
    // Only the mark itself reacts, not the whole cell. A mouse move beside the icon returns here
    // without hiding anything, which leaves an open window to its own timer.
    if (!mark || !iconRect.contains(point))
        return false;
    if (show)
        moSetUserData(column);
    return showPopup(column == 2 ? m_activatePopup : m_seePopup, show, list, m_popupData, iconRect);
}

bool BOMRightsRow::mbRemovePopUpDialog()
{
    // Both results are taken before they are combined; with the calls inside the || a true first
    // one would skip the second and leave that pop-up open.
    const bool activate = closePopup(m_activatePopup);
    const bool see = closePopup(m_seePopup);
    return activate || see;
}

void BOMRightsRow::mvGetText(int column, QString &text, int length)
{
    text = column == 0 ? QString(m_name).left(qMax(0, length - 1)) : QString();
}

int BOMRightsRow::miGetImage(int column)
{
    switch (column) {
    case 0:
        return m_type == 3 ? imgWeldmentCutList : m_type == 5 ? imgItemBom : imgBom;
    case 1:
        // Type 5 has no activate right, so its cell stays empty whatever m_activate holds.
        return m_type == 5 ? imgEmpty : checkImage(m_activate);
    case 2:
        // With inheritance shown, the columns are activate, mark, see, mark (1 to 4). Without it,
        // the see right moves up to column 2, in step with seeColumn().
        if (m_showInherited)
            return m_activateInherited ? imgGroups : imgEmpty;
        return checkImage(m_see);
    case 3:
        return m_showInherited ? checkImage(m_see) : imgCheckNo;
    case 4:
        return m_seeInherited ? imgGroups : imgEmpty;
    default:
        return imgCheckNo;
    }
}

bool BOMRightsRow::mbOnInput(VListBits bits, const QPoint &point, unsigned, int item, int column, VListCtrl &list)
{
    return mbOnCheckInput(bits, point, item, column, list);
}

void BOMRightsRow::mvSetCheck(int column, int state)
{
    if (column == 1)
        m_activate = state && m_type != 5 ? CheckState_Granted : CheckState_NotGranted;
    else if (column == seeColumn())
        m_see = state ? CheckState_Granted : CheckState_NotGranted;
}

int BOMRightsRow::miGetCheck(int column)
{
    if (column == 1)
        return m_activate == CheckState_Granted ? 1 : 0;
    if (column == seeColumn())
        return m_see == CheckState_Granted ? 1 : 0;
    return 0;
}

bool BOMRightsRow::mbOnMouseMoveImpl(int item, int column, QRect &iconRect, unsigned, QPoint &point, VListCtrl *list)
{
    return mbShowInhDialog(false, item, column, iconRect, point, list);
}

bool BOMRightsRow::mbOnMouseHoverImpl(int item, int column, QRect &iconRect, unsigned, QPoint &point, VListCtrl *list)
{
    return mbShowInhDialog(true, item, column, iconRect, point, list);
}

// --- ColumnSetRightsRow --------------------------------------------------------

ColumnSetRightsRow::ColumnSetRightsRow(long id, SpStr name, long type, ChangeCallback callback, bool showInherited,
                                       bool viewInherited, bool preferredInherited)
    : m_id(id)
    , m_name(std::move(name))
    , m_type(type)
    , m_showInherited(showInherited)
    , m_viewInherited(viewInherited)
    , m_preferredInherited(preferredInherited)
    , m_callback(std::move(callback))
{
    setShown(true);
}

ColumnSetRightsRow::ColumnSetRightsRow(const ColumnSetRightsRow &other) : VListCtrlItem() { *this = other; }

// The callback is copied along. It receives the row as an argument, so a copy reports itself and
// not its source. The two pop-ups are left out, as each row deletes its own.
ColumnSetRightsRow &ColumnSetRightsRow::operator=(const ColumnSetRightsRow &other)
{
    if (this == &other)
        return *this;
    m_id = other.m_id;
    m_name = other.m_name;
    m_type = other.m_type;
    m_entity = other.m_entity;
    m_canView = other.m_canView;
    m_isDefault = other.m_isDefault;
    m_showInherited = other.m_showInherited;
    m_viewInherited = other.m_viewInherited;
    m_preferredInherited = other.m_preferredInherited;
    m_callback = other.m_callback;
    m_groups = other.m_groups;
    m_viewGroups = other.m_viewGroups;
    m_preferredGroups = other.m_preferredGroups;
    m_popupData = other.m_popupData;
    setShown(other.isShown());
    return *this;
}

ColumnSetRightsRow::~ColumnSetRightsRow()
{
    delete m_viewPopup;
    delete m_preferredPopup;
}

void ColumnSetRightsRow::mvSetItemCheck(ItemState canView, ItemState isDefault, ItemState entity)
{
    m_canView = canView;
    m_isDefault = isDefault;
    m_entity = entity;
}

void ColumnSetRightsRow::moSetUserData(int column)
{
    // Filled before each showing, because the View and Preferred pop-ups share m_popupData.
    if (column == 2) {
        m_popupData.moTitle = QString(m_name) + QStringLiteral(" - ")
            + TSS_internal(38, QStringLiteral("TS"), QStringLiteral("Pillaret"), QStringLiteral("View"));
        m_popupData.moGroups = m_viewGroups;
    } else if (column == 4) {
        m_popupData.moTitle = QString(m_name) + QStringLiteral(" - ")
            + TSS_internal(39, QStringLiteral("TS"), QStringLiteral("Pillaret"), QStringLiteral("Preferred"));
        m_popupData.moGroups = m_preferredGroups;
    }
}

bool ColumnSetRightsRow::mbShowInhDialog(bool show, int column, QRect &iconRect, const QPoint &point, VListCtrl *list)
{
    // The marks sit in columns 2 and 4, each behind the right it belongs to.
    const bool mark = (column == 2 && m_viewInherited) || (column == 4 && m_preferredInherited);
    if (!mark || !iconRect.contains(point))
        return false;
    if (show)
        moSetUserData(column);
    return showPopup(column == 2 ? m_viewPopup : m_preferredPopup, show, list, m_popupData, iconRect);
}

bool ColumnSetRightsRow::mbRemovePopUpDialog()
{
    const bool view = closePopup(m_viewPopup);
    const bool preferred = closePopup(m_preferredPopup);
    return view || preferred;
}

void ColumnSetRightsRow::mvGetText(int column, QString &text, int length)
{
    text = column == 0 ? QString(m_name).left(qMax(0, length - 1)) : QString();
}

int ColumnSetRightsRow::miGetImage(int column)
{
    switch (column) {
    case 0:
        // The item states are image indices themselves, so they are returned without a
        // translation.
        return m_entity;
    case 1:
        return m_canView;
    case 2:
        // As in the BOM rows, column 2 is the mark of the first right when inheritance is shown
        // and the second right itself otherwise; this must agree with preferredColumn().
        if (m_showInherited)
            return m_viewInherited ? Groups : Empty;
        return m_isDefault;
    case 3:
        return m_showInherited ? m_isDefault : Empty;
    case 4:
        return m_preferredInherited ? Groups : Empty;
    default:
        return Empty;
    }
}

// Columns without a check box report Empty, which mbOnInput takes as nothing to toggle.
int ColumnSetRightsRow::miGetItemCheck(int column) const
{
    if (column == 1)
        return m_canView;
    if (column == preferredColumn())
        return m_isDefault;
    return Empty;
}

bool ColumnSetRightsRow::mbSetItemCheck(int column, ItemState clicked)
{
    // Empty and the states from CheckDisabledNo (4) upwards cannot be clicked; only 1, 2 and 3 go
    // on.
    if (clicked == Empty || clicked >= CheckDisabledNo)
        return false;
    auto toggled = [](ItemState s) { return s == Check ? CheckNo : Check; }; // 1 -> 2, 2 -> 1, 3 -> 2
    if (column == 1) {
        const ItemState before = m_canView;
        // The new state follows from the clicked cell and not from this row's own, so that all
        // selected rows end up alike. If the clicked cell showed 1, a row at 3 goes to 2, and a
        // row already at 2 stays and reports no change.
        m_canView = toggled(clicked);
        if (m_canView == CheckNo || m_canView == CheckHalf) {
            // A column set that cannot be viewed cannot be preferred, so the second box is cleared
            // and disabled. The earlier tick is not remembered: Preferred at 2 becomes 4 when View
            // is taken away, and 1 when View is granted again.
            m_isDefault = CheckDisabledNo;
        } else if (m_canView == Check) {
            if (m_isDefault == CheckDisabledNo)
                m_isDefault = CheckNo;
            else if (m_isDefault == CheckDisabledHalf)
                m_isDefault = CheckHalf;
            else if (m_isDefault == CheckDisabled)
                m_isDefault = Empty;
        }
        return m_canView != before;
    }
    if (column == preferredColumn()) {
        const ItemState before = m_isDefault;
        m_isDefault = toggled(clicked);
        return m_isDefault != before;
    }
    return false;
}

bool ColumnSetRightsRow::mbOnInput(VListBits bits, const QPoint &point, unsigned, int item, int column, VListCtrl &list)
{
    // A click beside the check box is not used here, and false says so to the caller.
    if (!list.cellIconRect(item, column).contains(point))
        return false;
    // The press is taken without a change; the toggling below happens on the other inputs that get
    // here.
    if (bits == VListBits_LButtonDown)
        return true;
    // Read once before any row changes, since every selected row has to be toggled from the state
    // that the user saw in the clicked cell.
    const auto state = ItemState(miGetItemCheck(column));
    if (state == Empty || state >= CheckDisabledNo)
        return true;
    QList<int> selected;
    list.mbGetSelectedItems(selected);
    // The click applies to the whole selection only when the clicked row belongs to it.
    if (!selected.isEmpty() && selected.contains(item)) {
        bool anyChanged = false;
        for (int index : std::as_const(selected)) {
            // The cast is unchecked, so a list using these rows must hold no other kind of row.
            auto *row = static_cast<ColumnSetRightsRow *>(list.shownRow(index));
            if (!row || row == this)
                continue;
            // The callback runs only for rows whose state really changed, one call a row.
            if (row->mbSetItemCheck(column, state)) {
                anyChanged = true;
                if (m_callback)
                    m_callback(row, column);
            }
        }
        // The clicked row comes last, so its callback arrives when the other selected rows already
        // have their new state.
        if (mbSetItemCheck(column, state)) {
            anyChanged = true;
            if (m_callback)
                m_callback(this, column);
        }
        if (anyChanged) {
            // One span from the lowest to the highest index, without relying on the order of the
            // selection: 7, 3, 5 redraws 3 to 7, including unselected rows in between.
            list.redrawItems(*std::min_element(selected.begin(), selected.end()),
                             *std::max_element(selected.begin(), selected.end()));
        } else {
            mbSetItemCheck(column, state);
            if (m_callback)
                m_callback(this, column);
            list.redrawItems(item, item);
        }
    } else {
        // A click outside the selection changes this row alone. The result needs no test, because
        // the states 1 to 3 that get this far each toggle to a different one.
        mbSetItemCheck(column, state);
        if (m_callback)
            m_callback(this, column);
        list.redrawItems(item, item);
    }
    list.viewport()->update();
    return true;
}

bool ColumnSetRightsRow::mbOnMouseMoveImpl(int, int column, QRect &iconRect, unsigned, QPoint &point, VListCtrl *list)
{
    // With show false m_popupData stays as it was; only a hover refills it.
    return mbShowInhDialog(false, column, iconRect, point, list);
}

bool ColumnSetRightsRow::mbOnMouseHoverImpl(int, int column, QRect &iconRect, unsigned, QPoint &point, VListCtrl *list)
{
    return mbShowInhDialog(true, column, iconRect, point, list);
}
