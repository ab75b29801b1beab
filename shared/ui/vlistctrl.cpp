/*
 * Shows rows that are objects of their own: they supply the text and image of a cell and may
 * answer mouse, key and scroll input. The row store m_rows keeps, sorts and filters them, while
 * the model tells the table view how many to show, so added or removed rows need mvUpdateItems
 * before the view's count follows. Input is matched to a row and offered to it first; in the mouse
 * and context menu handlers, true from the row keeps the event from QTableView. Handlers hold the
 * row in a RefPtr, so that it outlives the call even if it deletes itself from the list.
 */
#include "shared/ui/vlistctrl.h"

#include "shared/ui/iconcache.h"
#include "shared/ui/imagelist.h"
#include "shared/ui/vlistmodel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>

namespace {

// One delay for the whole process, shared by the lists; it is atomic so that it can be read and
// set from different threads without a lock.
std::atomic<int> g_hoverDelayMs {300};

// Mouse key flags as the rows expect them.
constexpr unsigned MK_LBUTTON = 0x0001;
constexpr unsigned MK_RBUTTON = 0x0002;
constexpr unsigned MK_SHIFT = 0x0004;
constexpr unsigned MK_CONTROL = 0x0008;
constexpr unsigned MK_MBUTTON = 0x0010;

// Left button with Shift gives 0x0001 | 0x0004 = 0x0005. For a release Qt no longer counts the
// released button among the pressed ones, so a plain left release gives 0.
unsigned keyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    unsigned keys = 0;
    if (buttons & Qt::LeftButton)
        keys |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        keys |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        keys |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier)
        keys |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        keys |= MK_CONTROL;
    return keys;
}

// The icon rectangle inside a cell: a square of the image size at the cell's
// left, centred vertically.
QRect iconRectInCell(const QRect &cell, int imageSize)
{
    // With a cell 20 high and an image of 16 the square starts (20 - 16) / 2 = 2 below the cell's
    // top. Painting and cellIconRect both use this function, which keeps the clickable square on
    // the drawn image.
    return QRect(cell.left() + 2, cell.top() + (cell.height() - imageSize) / 2, imageSize, imageSize);
}

// Paints a cell: the row's image from the list's small image list, then the text.
class VListDelegate : public QStyledItemDelegate
{
public:
    explicit VListDelegate(VListCtrl *list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        // Fills in text, font and palette for this index. The text is then set aside and the icon
        // removed, so the style call below has only the panel with its selection to draw.
        initStyleOption(&opt, index);
        const QString text = opt.text;
        opt.text.clear();
        opt.icon = QIcon();
        opt.features &= ~QStyleOptionViewItem::HasDecoration;
        const QWidget *widget = opt.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

        int textLeft = opt.rect.left() + 4;
        if (const ImageListXP *images = m_list->smallImageList()) {
            const QRect iconRect = iconRectInCell(opt.rect, images->imageSize());
            const int image = index.data(VListModel::ImageIndexRole).toInt();
            // A negative index means that the cell has no image; -1 is what a row returns by
            // default.
            if (image >= 0)
                images->draw(*painter, image, iconRect.topLeft());
            // Column 0 keeps the gap even without an image, so that its texts line up. With a 16
            // pixel image the text starts at 2 + 16 + 4 = 22 from the cell's left; in another
            // column without an image it starts at 4.
            if (index.column() == 0 || image >= 0)
                textLeft = iconRect.right() + 1 + 4;
        }
        const bool selected = opt.state & QStyle::State_Selected;
        painter->save();
        painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        // QRect::right() is one less than the real edge, hence the + 1; two pixels stay free at
        // the end. A cell 100 wide with its text at 22 leaves 99 + 1 - 22 - 2 = 76. A column too
        // narrow for text gives 0, not a negative width.
        const QRect textRect(textLeft, opt.rect.top(), std::max(0, opt.rect.right() + 1 - textLeft - 2),
                             opt.rect.height());
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                          opt.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
        painter->restore();
    }

private:
    VListCtrl *m_list;
};

} // namespace

VListCtrlItem::~VListCtrlItem() = default;

// A row whose image is the same in every column overrides only the version without a column, since
// this one falls back to it.
int VListCtrlItem::miGetImage(int) { return miGetImage(); }

int VListCtrlItem::miGetImage() { return -1; }

bool VListCtrlItem::mbUsesDefaultCompare() const { return false; }

void VListCtrlItem::mvPrefetch(int, int) const {}

// The length counts a closing zero as a text buffer would, so at most length - 1 characters come
// back: 5 gives up to 4, and 1 gives none. The view points into scratch and is valid only while
// the caller keeps that string unchanged.
QStringView VListCtrlItem::moTextView(int column, int length, QString &scratch)
{
    scratch.clear();
    if (length <= 0)
        return QStringView();
    mvGetText(column, scratch, length);
    return QStringView(scratch).left(length - 1);
}

// False means "not handled" and lets the table view treat the event in its usual way.
bool VListCtrlItem::mbOnInput(VListBits, const QPoint &, unsigned, int, int, VListCtrl &) { return false; }

void VListCtrlItem::mvOnDeleteKey() {}
void VListCtrlItem::mvOnVScroll(VListCtrl *, unsigned) {}
void VListCtrlItem::mvOnMouseWheel(VListCtrl *, unsigned, unsigned short) {}
void VListCtrlItem::mvSetCheck(int, int) {}

int VListCtrlItem::miGetCheck(int) { return 0; }

bool VListCtrlItem::mbOnMouseMoveImpl(int, int, QRect &, unsigned, QPoint &, VListCtrl *) { return false; }

bool VListCtrlItem::mbOnMouseHoverImpl(int, int, QRect &, unsigned, QPoint &, VListCtrl *) { return false; }

// Ready-made check box behaviour for a row to call from its mbOnInput. A point outside the icon is
// left to the caller; inside it the answer is true even when nothing toggles, so that a click on
// the box does not also change the selection.
bool VListCtrlItem::mbOnCheckInput(VListBits bits, const QPoint &point, int item, int column, VListCtrl &list)
{
    if (!list.cellIconRect(item, column).contains(point))
        return false;
    // The toggle happens on button up (which the space key also sends).
    if (bits == VListBits_LButtonDown)
        return true;
    const RefPtr<VListCtrlItem> hit = list.mpoGetItem(item, true);
    if (!hit)
        return true;
    // Only 1 counts as checked, so 0 or another value becomes 1. This one new state goes to the
    // whole selection: the rows are not toggled one by one, and a mixed selection ends up uniform.
    const int newState = hit->miGetCheck(column) == 1 ? 0 : 1;
    QList<int> selected;
    list.mbGetSelectedItems(selected);
    int low = item;
    int high = item;
    if (selected.contains(item)) {
        for (int index : selected) {
            if (const RefPtr<VListCtrlItem> row = list.mpoGetItem(index, true))
                row->mvSetCheck(column, newState);
        }
        // The selection comes sorted, so its ends bound the area to redraw. For rows 2, 5 and 9
        // the rows 2 to 9 are repainted.
        low = selected.first();
        high = selected.last();
    } else {
        hit->mvSetCheck(column, newState);
    }
    list.redrawItems(low, high);
    return true;
}

VListCtrl::VListCtrl(QWidget *parent) : QTableView(parent), m_model(new VListModel(this))
{
    // Setting the model also creates the selection model that selectItem and mbGetSelectedItems
    // use.
    setModel(m_model);
    setItemDelegate(new VListDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setWordWrap(false);
    // Without tracking, moves would arrive only while a button is held, and neither the rows' move
    // handler nor the hover timer would see a plain pointer.
    setMouseTracking(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(std::max(20, fontMetrics().height() + 4));
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &VListCtrl::onHeaderClicked);
    // Rows hear of a scroll after the scroll bar has moved.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &VListCtrl::onScrollAction, Qt::QueuedConnection);
}

VListCtrl::~VListCtrl()
{
    // Release the rows before the view goes; the model asks nothing more.
    m_rows.clear();
}

int VListCtrl::hoverDelayMs() { return g_hoverDelayMs.load(); }

// Zero or a negative delay becomes 1 ms.
void VListCtrl::setHoverDelayMs(int ms) { g_hoverDelayMs.store(std::max(1, ms)); }

int VListCtrl::miInsertColumn(int column, const QString &heading, int width)
{
    // With three columns a position of 7 becomes 3, which appends, and -1 becomes 0. The caller
    // must use the returned position. The width is set after the insertion because the header
    // section does not exist before it.
    column = std::clamp(column, 0, columnCount());
    m_model->insertColumn(column, heading);
    setColumnWidth(column, width);
    return column;
}

int VListCtrl::columnCount() const { return m_model->columnCount(); }

void VListCtrl::setSmallImageList(std::shared_ptr<ImageListXP> list)
{
    m_images = std::move(list);
    // The row height only grows: a 32 pixel image raises a height of 20 to 36, and a smaller list
    // or none set later leaves it at 36.
    if (m_images)
        verticalHeader()->setDefaultSectionSize(
            std::max(verticalHeader()->defaultSectionSize(), m_images->imageSize() + 4));
    viewport()->update();
}

VListCtrlItem *VListCtrl::shownRow(int item) const { return m_rows.shownRow(item); }

VListCtrlItem *VListCtrl::arrayRow(int index) const { return m_rows.arrayRow(index); }

int VListCtrl::itemCount() const { return m_model->itemCount(); }

void VListCtrl::mvAddItem(VListCtrlItem *row) { m_rows.add(row); }

// A shown index counts the rows left by the filter and may give a null pointer, which callers test
// for. An array index counts the stored rows, and one without a row throws instead.
RefPtr<VListCtrlItem> VListCtrl::mpoGetItem(int index, bool shownOnly)
{
    if (shownOnly)
        return RefPtr<VListCtrlItem>(m_rows.shownRow(index));
    VListCtrlItem *row = m_rows.arrayRow(index);
    if (!row)
        throw std::out_of_range("VListCtrl::mpoGetItem: array index outside the list");
    return RefPtr<VListCtrlItem>(row);
}

int VListCtrl::miGetItemIndex(VListCtrlItem *row) const { return m_rows.indexOf(row); }

bool VListCtrl::mbGetSelectedItems(QList<int> &indices) const
{
    if (!selectionModel())
        return false;
    QList<int> rows;
    // Ranges come in the order of selection and may cover the same row twice, so the rows are
    // sorted and made unique: ranges 4 to 5 and 1 to 2 give 1, 2, 4, 5. Callers rely on the first
    // entry being the topmost row.
    for (const QItemSelectionRange &range : selectionModel()->selection()) {
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows.append(r);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // The rows are added behind what the caller's list already holds, while the result speaks only
    // of the rows found by this call.
    indices.append(rows);
    return !rows.isEmpty();
}

// Only the row store is told here; the model's count is set by the next mvUpdateItems. Deleting
// the whole content, below, resets that count itself.
void VListCtrl::mvDeleteItems(QList<int> &indices, bool shownOnly) { m_rows.remove(indices, shownOnly); }

void VListCtrl::mvDeleteAllItems()
{
    m_rows.clear();
    m_model->setItemCount(0);
}

// Brings the view in line with the row store after rows were added, removed or filtered. With
// shownOnly the count is that of the filtered rows, otherwise that of the stored ones. Sort column
// 0 means that no order was chosen, so nothing is sorted.
void VListCtrl::mvUpdateItems(bool resort, bool shownOnly)
{
    const int count = shownOnly ? m_rows.shownCount() : m_rows.arraySize();
    m_model->setItemCount(count);
    if (resort && m_rows.sortColumn() != 0)
        sortRows(m_rows.sortColumn());
    m_rows.prepareFilter();
    viewport()->update();
}

void VListCtrl::mvTrackRows(const QList<unsigned> &filterColumns) { m_rows.track(filterColumns); }

void VListCtrl::mvRowsChanged() { m_rows.rowsChanged(); }

// Sort columns count from 1 and carry the direction in their sign: 3 sorts the column with index 2
// upwards, -3 downwards. Passing 0 sorts again by the remembered column and does nothing if there
// is none.
void VListCtrl::mvSortByColumn(int sortColumn)
{
    if (sortColumn != 0)
        m_rows.setSortColumn(sortColumn);
    if (m_rows.sortColumn() == 0)
        return;
    sortRows(m_rows.sortColumn());
}

void VListCtrl::sortRows(int sortColumn)
{
    m_rows.sort(sortColumn);
    // Turns the signed number back into a header section: -3 gives abs(-3) - 1 = 2, with the arrow
    // set to descending.
    const int column = std::abs(sortColumn) - 1;
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(column, sortColumn > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    viewport()->update();
}

void VListCtrl::onHeaderClicked(int section)
{
    const int current = m_rows.sortColumn();
    // A second click on the same header reverses the order: with current 2, section 1 gives -2,
    // and the next click 2 again. Another header starts ascending.
    mvSortByColumn(current != 0 && std::abs(current) == section + 1 ? -current : section + 1);
}

void VListCtrl::mvFilterItems(const QString &text, const QList<unsigned> &columns)
{
    // A null string changes nothing, while an empty one that is not null takes the filter off.
    if (text.isNull())
        return;
    m_rows.filter(text, columns);
    if (text.isEmpty()) {
        // Selected positions refer to the filtered list and would point at other rows once the
        // full list is back. The current index is dropped for the same reason, without touching
        // the selection.
        clearSelection();
        if (selectionModel())
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    mvUpdateItems(true, true);
}

// Fills item and column only on a hit; after false they keep the caller's values. The point is in
// viewport coordinates.
bool VListCtrl::mbHitTest(const QPoint &point, int &item, int &column)
{
    const QModelIndex index = indexAt(point);
    if (index.isValid()) {
        item = index.row();
        column = index.column();
        return true;
    }
    // Within a row but right of the last column: beep, no hit.
    const int columns = columnCount();
    if (columns > 0) {
        const int row = rowAt(point.y());
        // The user may have moved columns, so the last one on screen is looked up by its visual
        // position; its right edge ends the row's clickable part.
        const int last = horizontalHeader()->logicalIndex(columns - 1);
        const int edge = columnViewportPosition(last) + columnWidth(last);
        if (row >= 0 && point.x() >= edge)
            QApplication::beep();
    }
    return false;
}

QRect VListCtrl::cellIconRect(int item, int column) const
{
    const QRect cell = visualRect(m_model->index(item, column));
    // An index outside the model has no rectangle. The empty result contains no point, so a hit
    // test against it fails.
    if (!cell.isValid())
        return QRect();
    return iconRectInCell(cell, m_images ? m_images->imageSize() : 16);
}

void VListCtrl::redrawItems(int first, int last)
{
    // Rows are redrawn because they changed.
    m_rows.rowsChanged();
    if (first > last || columnCount() == 0)
        return;
    const QRect top = visualRect(m_model->index(first, 0));
    const QRect bottom = visualRect(m_model->index(last, columnCount() - 1));
    viewport()->update(QRect(0, top.top(), viewport()->width(), bottom.bottom() - top.top() + 1));
}

void VListCtrl::selectItem(int item, bool add)
{
    if (item < 0 || item >= itemCount())
        return;
    const QModelIndex index = m_model->index(item, 0);
    // Without add the old selection is replaced. The current index is then moved with NoUpdate,
    // because the default move would change the selection just made.
    selectionModel()->select(
        index, (add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) | QItemSelectionModel::Rows);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

VListMessageEvent::VListMessageEvent(unsigned message, QString path)
    : QEvent(eventType())
    , m_message(message)
    , m_path(std::move(path))
{}

QEvent::Type VListMessageEvent::eventType()
{
    // The number is registered once, on the first call, and stays the same afterwards; a new one
    // for each call would never match the type of an event already made.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

bool VListCtrl::event(QEvent *event)
{
    if (event->type() == VListMessageEvent::eventType()) {
        const auto *message = static_cast<VListMessageEvent *>(event);
        if (message->message() == VListMessageEvent::kAddFileIcon)
            lrOnAddFileIcon(message->path());
        else if (message->message() == VListMessageEvent::kRedrawAll)
            lrOnRedrawAll();
        // An event of this type ends here even if its message number is neither of the two.
        return true;
    }
    return QTableView::event(event);
}

int VListCtrl::lrOnAddFileIcon(const QString &path)
{
    const int size = IconCache::imageSizeForUse(3);
    // A list without images gets one of its own on the first icon, which may also raise the row
    // height.
    if (!m_images)
        setSmallImageList(std::make_shared<ImageListXP>(size));
    IconCache cache;
    const int number = cache.miGetFileIconIndex(path, 0, IconCache::DefaultView);
    if (number >= 0) {
        IconImageList *images = cache.mpoGetImageList(size);
        // The cache's number is not a position in the image list, so it is translated before the
        // icon is fetched. If the icon cannot be had, nothing is added and the returned count
        // stays as it was.
        const hs::IconHandle icon = images ? images->icon(images->indexOf(number)) : hs::IconHandle();
        if (!icon.isNull())
            m_images->add(icon);
    }
    return m_images->count();
}

void VListCtrl::lrOnRedrawAll()
{
    m_rows.rowsChanged();
    m_model->invalidateAll();
    viewport()->update();
}

bool VListCtrl::routeMouse(VListBits bit, QMouseEvent *event)
{
    // A kind of input missing from the mask is never offered to the rows and goes straight to the
    // table view.
    if (!(m_inputMask & bit))
        return false;
    int item = -1;
    int column = -1;
    const QPoint point = event->position().toPoint();
    if (!mbHitTest(point, item, column))
        return false;
    const RefPtr<VListCtrlItem> row(shownRow(item));
    if (!row)
        return false;
    // A double click is passed on without key flags.
    const unsigned keys = bit == VListBits_LDoubleClick ? 0 : keyFlags(event->buttons(), event->modifiers());
    return row->mbOnInput(bit, point, keys, item, column, *this);
}

void VListCtrl::mousePressEvent(QMouseEvent *event)
{
    const VListBits bit = event->button() == Qt::LeftButton ? VListBits_LButtonDown
        : event->button() == Qt::RightButton                ? VListBits_RButtonDown
                                                            : VListBits(0);
    // Other buttons give 0 and skip the rows. A press taken by a row does not reach the base
    // class, so it neither selects nor starts a drag.
    if (bit && routeMouse(bit, event))
        return;
    QTableView::mousePressEvent(event);
}

void VListCtrl::mouseReleaseEvent(QMouseEvent *event)
{
    const VListBits bit = event->button() == Qt::LeftButton ? VListBits_LButtonUp
        : event->button() == Qt::RightButton                ? VListBits_RButtonUp
                                                            : VListBits(0);
    if (bit && routeMouse(bit, event))
        return;
    QTableView::mouseReleaseEvent(event);
}

void VListCtrl::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && routeMouse(VListBits_LDoubleClick, event))
        return;
    QTableView::mouseDoubleClickEvent(event);
}

void VListCtrl::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    if (index.isValid()) {
        // Starting a running timer begins its delay anew, so the hover call comes only after the
        // pointer has rested over a cell for the full delay.
        m_hoverTimer.start(hoverDelayMs(), this);
        if (const RefPtr<VListCtrlItem> row {shownRow(index.row())}) {
            // The row gets the rectangle and the point by reference; both are local copies, so its
            // changes to them go no further.
            QRect iconRect = cellIconRect(index.row(), index.column());
            QPoint at = point;
            if (row->mbOnMouseMoveImpl(index.row(), index.column(), iconRect,
                                       keyFlags(event->buttons(), event->modifiers()), at, this))
                return;
        }
    }
    QTableView::mouseMoveEvent(event);
}

void VListCtrl::timerEvent(QTimerEvent *event)
{
    // The base class runs timers of its own, for scrolling for instance, and must get their
    // events.
    if (event->timerId() != m_hoverTimer.timerId()) {
        QTableView::timerEvent(event);
        return;
    }
    // The timer would repeat; stopping it gives one hover call for each rest of the pointer.
    m_hoverTimer.stop();
    // The pointer's place is read again because it may have left the cells since the last move, in
    // which case no row is called.
    QPoint point = viewport()->mapFromGlobal(QCursor::pos());
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return;
    if (const RefPtr<VListCtrlItem> row {shownRow(index.row())}) {
        QRect iconRect = cellIconRect(index.row(), index.column());
        row->mbOnMouseHoverImpl(index.row(), index.column(), iconRect, 0, point, this);
    }
}

void VListCtrl::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_inputMask & VListBits_ContextMenu) {
        if (event->reason() == QContextMenuEvent::Keyboard) {
            QList<int> selected;
            if (mbGetSelectedItems(selected)) {
                if (const RefPtr<VListCtrlItem> row {shownRow(selected.first())}) {
                    // A menu asked for by key has no mouse position: the topmost selected row gets
                    // (-1, -1) and column 0, and must choose a place for the menu itself.
                    if (row->mbOnInput(VListBits_ContextMenu, QPoint(-1, -1), 0, selected.first(), 0, *this))
                        return;
                }
            }
        } else {
            int item = -1;
            int column = -1;
            if (mbHitTest(event->pos(), item, column)) {
                if (const RefPtr<VListCtrlItem> row {shownRow(item)}) {
                    // The row gets the screen point, ready for a pop-up menu.
                    if (row->mbOnInput(VListBits_ContextMenu, event->globalPos(), 0, item, column, *this))
                        return;
                }
            }
        }
    }
    QTableView::contextMenuEvent(event);
}

void VListCtrl::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_A && (event->modifiers() & Qt::ControlModifier)) {
        selectAll();
        return;
    }
    QList<int> selected;
    if (event->key() == Qt::Key_Space && (m_inputMask & VListBits_SpaceKey) && mbGetSelectedItems(selected)) {
        const int item = selected.first();
        if (const RefPtr<VListCtrlItem> row {shownRow(item)}) {
            // One pixel inside the icon, so that the contains test in mbOnCheckInput succeeds: an
            // icon at (2, 2) gives (3, 3). It is sent as a button release because that is the
            // event on which the check toggles.
            const QPoint point = cellIconRect(item, 0).topLeft() + QPoint(1, 1);
            row->mbOnInput(VListBits_LButtonUp, point, 0, item, 0, *this);
        }
    } else if (event->key() == Qt::Key_Delete && !event->isAutoRepeat() && mbGetSelectedItems(selected)) {
        if (const RefPtr<VListCtrlItem> row {shownRow(selected.first())})
            row->mvOnDeleteKey();
    }
    QTableView::keyPressEvent(event);
}

void VListCtrl::wheelEvent(QWheelEvent *event)
{
    QTableView::wheelEvent(event);
    if (const RefPtr<VListCtrlItem> first {m_rows.firstRow()}) {
        // The view has already scrolled when the first row hears of it. The turn is passed without
        // a sign, so -120 arrives as 65536 - 120 = 65416 and the row must convert it back.
        first->mvOnMouseWheel(this, keyFlags(event->buttons(), event->modifiers()),
                              static_cast<unsigned short>(event->angleDelta().y()));
    }
}

void VListCtrl::onScrollAction(int action)
{
    // One row speaks for the whole list; an empty list has nobody to tell.
    const RefPtr<VListCtrlItem> first {m_rows.firstRow()};
    if (!first)
        return;
    // The scroll-bar codes the rows know.
    unsigned code = 8; // end of scroll
    // Single steps give 0 and 1, page steps 2 and 3, a dragged slider 5, the two ends 6 and 7. An
    // action not listed keeps the value 8 set above.
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        code = 0;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        code = 1;
        break;
    case QAbstractSlider::SliderPageStepSub:
        code = 2;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        code = 3;
        break;
    case QAbstractSlider::SliderMove:
        code = 5;
        break;
    case QAbstractSlider::SliderToMinimum:
        code = 6;
        break;
    case QAbstractSlider::SliderToMaximum:
        code = 7;
        break;
    default:
        break;
    }
    first->mvOnVScroll(this, code);
}

#include "moc_vlistctrl.cpp"
