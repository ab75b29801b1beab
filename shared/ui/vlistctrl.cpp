#include "shared/ui/vlistctrl.h"

#include "shared/ui/iconcache.h"
#include "shared/ui/imagelist.h"
#include "shared/ui/vlistmodel.h"
#include "shared/ui/vlistsort.h"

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
#include <limits>
#include <mutex>
#include <stdexcept>

// The texts of the sort column of one running sort, folded to one case once
// per row. The default compare asks for them while the sort runs on this
// thread; any other call of the default compare reads the texts afresh.
struct hs::ui::detail::SortKeys
{
    // Characters of a cell text that take part in the comparison.
    static constexpr int kCompareLength = 256;

    std::uint64_t run = 0;
    int column = 0;
    std::vector<char16_t> arena;

    // Appends the case-folded text, code unit by code unit as the
    // case-insensitive string comparison folds it (a low surrogate is folded
    // with its high surrogate; the high surrogate stays), so comparing the
    // folded texts exactly gives the order of that comparison.
    static void appendFolded(std::vector<char16_t> &out, QStringView text)
    {
        char16_t last = 0;
        for (const QChar qc : text) {
            const char16_t ch = qc.unicode();
            char16_t folded;
            if (ch < 0x80) {
                folded = ch >= u'A' && ch <= u'Z' ? char16_t(ch + 32) : ch;
            } else if (QChar::isLowSurrogate(ch) && QChar::isHighSurrogate(last)) {
                folded = QChar::lowSurrogate(QChar::toCaseFolded(QChar::surrogateToUcs4(last, ch)));
            } else {
                folded = char16_t(QChar::toCaseFolded(char32_t(ch)));
            }
            last = ch;
            out.push_back(folded);
        }
    }

    // The folded key of a row, read through its mvGetText on first use in
    // this sort. False when the keys cannot hold it (then the caller reads
    // the texts itself).
    bool key(VListCtrlItem *row, QStringView &key)
    {
        if (row->m_sortKeyRun != run) {
            QString text;
            row->mvGetText(column, text, kCompareLength);
            const QStringView part = QStringView(text).left(kCompareLength);
            if (arena.size() + std::size_t(part.size()) > std::numeric_limits<std::uint32_t>::max())
                return false;
            row->m_sortKeyOffset = std::uint32_t(arena.size());
            row->m_sortKeyLength = std::uint32_t(part.size());
            appendFolded(arena, part);
            row->m_sortKeyRun = run;
        }
        key = QStringView(arena.data() + row->m_sortKeyOffset, qsizetype(row->m_sortKeyLength));
        return true;
    }
};

namespace {

using hs::ui::detail::SortKeys;

// The keys of the sort running on this thread, null when none runs.
thread_local SortKeys *t_sortKeys = nullptr;
std::uint64_t g_sortRun = 0;   // numbers the sorts; guarded by g_sortLock

// Bumped whenever a row's shown flag changes, so lists know that their
// cached display order is stale.
std::atomic<unsigned> g_shownGeneration{1};

// One sort at a time per process: the rows' compare functions see the sort
// column through this variable.
std::mutex g_sortLock;
int g_sortColumn = 0;

std::atomic<int> g_hoverDelayMs{300};

// Mouse key flags as the rows expect them.
constexpr unsigned MK_LBUTTON = 0x0001;
constexpr unsigned MK_RBUTTON = 0x0002;
constexpr unsigned MK_SHIFT = 0x0004;
constexpr unsigned MK_CONTROL = 0x0008;
constexpr unsigned MK_MBUTTON = 0x0010;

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
            if (image >= 0)
                images->draw(*painter, image, iconRect.topLeft());
            if (index.column() == 0 || image >= 0)
                textLeft = iconRect.right() + 1 + 4;
        }
        const bool selected = opt.state & QStyle::State_Selected;
        painter->save();
        painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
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

int VListCtrlItem::miGetImage(int)
{
    return miGetImage();
}

int VListCtrlItem::miGetImage()
{
    return -1;
}

int VListCtrlItem::miCompare(VListCtrlItem *other, int sortColumn)
{
    if (!other || sortColumn == 0 || sortColumn == std::numeric_limits<int>::min())
        return 0;
    const int column = std::abs(sortColumn) - 1;
    if (SortKeys *keys = t_sortKeys; keys && keys->column == column) {
        QStringView mine;
        QStringView theirs;
        if (keys->key(this, mine) && keys->key(other, theirs)) {
            const int result = mine.compare(theirs, Qt::CaseSensitive);
            return sortColumn < 0 ? -result : result;
        }
    }
    QString a;
    QString b;
    mvGetText(column, a, 256);
    other->mvGetText(column, b, 256);
    const int result = QStringView(a).left(256).compare(QStringView(b).left(256), Qt::CaseInsensitive);
    return sortColumn < 0 ? -result : result;
}

bool VListCtrlItem::mbUsesDefaultCompare() const
{
    return false;
}

bool VListCtrlItem::mbOnInput(VListBits, const QPoint &, unsigned, int, int, VListCtrl &)
{
    return false;
}

void VListCtrlItem::mvOnDeleteKey() {}
void VListCtrlItem::mvOnVScroll(VListCtrl *, unsigned) {}
void VListCtrlItem::mvOnMouseWheel(VListCtrl *, unsigned, unsigned short) {}
void VListCtrlItem::mvSetCheck(int, int) {}

int VListCtrlItem::miGetCheck(int)
{
    return 0;
}

bool VListCtrlItem::mbOnMouseMoveImpl(int, int, QRect &, unsigned, QPoint &, VListCtrl *)
{
    return false;
}

bool VListCtrlItem::mbOnMouseHoverImpl(int, int, QRect &, unsigned, QPoint &, VListCtrl *)
{
    return false;
}

void VListCtrlItem::setShown(bool shown)
{
    if (m_shown != shown) {
        m_shown = shown;
        g_shownGeneration.fetch_add(1, std::memory_order_relaxed);
    }
}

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
    setModel(m_model);
    setItemDelegate(new VListDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setWordWrap(false);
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
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &VListCtrl::onScrollAction,
            Qt::QueuedConnection);
}

VListCtrl::~VListCtrl()
{
    // Release the rows before the view goes; the model asks nothing more.
    m_rows.clear();
    m_shown.clear();
}

int VListCtrl::hoverDelayMs()
{
    return g_hoverDelayMs.load();
}

void VListCtrl::setHoverDelayMs(int ms)
{
    g_hoverDelayMs.store(std::max(1, ms));
}

int VListCtrl::miInsertColumn(int column, const QString &heading, int width)
{
    column = std::clamp(column, 0, columnCount());
    m_model->insertColumn(column, heading);
    setColumnWidth(column, width);
    return column;
}

int VListCtrl::columnCount() const
{
    return m_model->columnCount();
}

void VListCtrl::setSmallImageList(std::shared_ptr<ImageListXP> list)
{
    m_images = std::move(list);
    if (m_images)
        verticalHeader()->setDefaultSectionSize(std::max(verticalHeader()->defaultSectionSize(),
                                                         m_images->imageSize() + 4));
    viewport()->update();
}

const std::vector<int> &VListCtrl::shownIndices() const
{
    const unsigned generation = g_shownGeneration.load(std::memory_order_relaxed);
    if (!m_shownValid || m_shownGeneration != generation) {
        m_shown.clear();
        m_shown.reserve(m_rows.size());
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i]->isShown())
                m_shown.push_back(int(i));
        }
        m_shownValid = true;
        m_shownGeneration = generation;
    }
    return m_shown;
}

VListCtrlItem *VListCtrl::shownRow(int item) const
{
    if (item < 0)
        return nullptr;
    const std::vector<int> &shown = shownIndices();
    return std::size_t(item) < shown.size() ? m_rows[std::size_t(shown[std::size_t(item)])].get() : nullptr;
}

VListCtrlItem *VListCtrl::arrayRow(int index) const
{
    return index >= 0 && std::size_t(index) < m_rows.size() ? m_rows[std::size_t(index)].get() : nullptr;
}

int VListCtrl::itemCount() const
{
    return m_model->itemCount();
}

void VListCtrl::mvAddItem(VListCtrlItem *row)
{
    if (!row)
        return;
    m_rows.emplace_back(row);
    if (m_shownValid && row->isShown())
        m_shown.push_back(int(m_rows.size()) - 1);
}

RefPtr<VListCtrlItem> VListCtrl::mpoGetItem(int index, bool shownOnly)
{
    if (shownOnly)
        return RefPtr<VListCtrlItem>(shownRow(index));
    if (index < 0 || std::size_t(index) >= m_rows.size())
        throw std::out_of_range("VListCtrl::mpoGetItem: array index outside the list");
    return m_rows[std::size_t(index)];
}

int VListCtrl::miGetItemIndex(VListCtrlItem *row) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].get() == row)
            return int(i);
    }
    return -1;
}

bool VListCtrl::mbGetSelectedItems(QList<int> &indices) const
{
    if (!selectionModel())
        return false;
    QList<int> rows;
    for (const QItemSelectionRange &range : selectionModel()->selection()) {
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows.append(r);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    indices.append(rows);
    return !rows.isEmpty();
}

void VListCtrl::mvDeleteItems(QList<int> &indices, bool shownOnly)
{
    std::sort(indices.begin(), indices.end());
    // The array indices to remove, highest first; an index named twice is
    // removed once (a second removal would take a neighbouring row).
    std::vector<int> doomed;
    for (auto it = indices.crbegin(); it != indices.crend(); ++it) {
        const int index = *it;
        if (index < 0 || std::size_t(index) >= m_rows.size())
            continue;
        int arrayIndex = index;
        if (shownOnly) {
            const std::vector<int> &shown = shownIndices();
            if (std::size_t(index) >= shown.size())
                continue;
            arrayIndex = shown[std::size_t(index)];
        }
        if (doomed.empty() || doomed.back() != arrayIndex)
            doomed.push_back(arrayIndex);
    }
    if (doomed.empty())
        return;
    // Release from the highest down, then close the gaps in one pass.
    for (int index : doomed)
        m_rows[std::size_t(index)].reset();
    m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(), [](const RefPtr<VListCtrlItem> &r) { return !r; }),
                 m_rows.end());
    invalidateShown();
}

void VListCtrl::mvDeleteAllItems()
{
    m_rows.clear();
    invalidateShown();
    m_model->setItemCount(0);
}

void VListCtrl::mvUpdateItems(bool resort, bool shownOnly)
{
    const int count = shownOnly ? int(shownIndices().size()) : int(m_rows.size());
    m_model->setItemCount(count);
    if (resort && m_sortColumn != 0)
        sortRows(m_sortColumn);
    viewport()->update();
}

void VListCtrl::mvSortByColumn(int sortColumn)
{
    if (sortColumn != 0)
        m_sortColumn = sortColumn;
    if (m_sortColumn == 0)
        return;
    sortRows(m_sortColumn);
}

std::vector<std::uint32_t> VListCtrl::sortOrderByRows(int sortColumn) const
{
    // Every comparison is the row's own miCompare; rows that keep the
    // default one find their folded texts in the sort's keys.
    SortKeys keys;
    keys.run = ++g_sortRun;
    keys.column = sortColumn == std::numeric_limits<int>::min() ? -1 : std::abs(sortColumn) - 1;
    keys.arena.reserve(m_rows.size() * 16);
    struct Clear
    {
        ~Clear() { t_sortKeys = nullptr; }
    } clear;
    t_sortKeys = &keys;
    struct Entry
    {
        VListCtrlItem *row = nullptr;
        std::uint32_t index = 0;
    };
    std::vector<Entry> entries(m_rows.size());
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        entries[i] = Entry{m_rows[i].get(), std::uint32_t(i)};
    hs::ui::safeMergeSort(entries, [](const Entry &a, const Entry &b) {
        return a.row->miCompare(b.row, g_sortColumn) < 0;
    });
    std::vector<std::uint32_t> order(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        order[i] = entries[i].index;
    return order;
}

std::vector<std::uint32_t> VListCtrl::sortOrderByKeys(int sortColumn) const
{
    // Every row keeps the default compare, so the order is the order of the
    // folded column texts: read each text once, then sort entries that carry
    // the first eight folded characters, which settle most comparisons
    // without reaching into the key store.
    const int column = std::abs(sortColumn) - 1;
    struct Entry
    {
        std::uint64_t head[2] = {0, 0};
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        std::uint32_t index = 0;
    };
    std::vector<char16_t> arena;
    arena.reserve(m_rows.size() * 16);
    std::vector<Entry> entries(m_rows.size());
    QString text;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        text.clear();
        m_rows[i]->mvGetText(column, text, SortKeys::kCompareLength);
        const QStringView part = QStringView(text).left(SortKeys::kCompareLength);
        Entry &e = entries[i];
        e.offset = std::uint32_t(arena.size());
        e.length = std::uint32_t(part.size());
        e.index = std::uint32_t(i);
        SortKeys::appendFolded(arena, part);
        for (std::uint32_t k = 0; k < 8 && k < e.length; ++k)
            e.head[k / 4] |= std::uint64_t(arena[e.offset + k]) << (48 - 16 * (k % 4));
    }
    // <0, 0, >0 as the folded texts compare; equal heads fall back to the
    // whole texts (a shorter text padded with zeros may tie with a longer one).
    const auto compare = [&arena](const Entry &a, const Entry &b) {
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0] ? -1 : 1;
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1] ? -1 : 1;
        return QStringView(arena.data() + a.offset, qsizetype(a.length))
            .compare(QStringView(arena.data() + b.offset, qsizetype(b.length)), Qt::CaseSensitive);
    };
    if (sortColumn > 0)
        hs::ui::safeMergeSort(entries, [&compare](const Entry &a, const Entry &b) { return compare(a, b) < 0; });
    else
        hs::ui::safeMergeSort(entries, [&compare](const Entry &a, const Entry &b) { return compare(a, b) > 0; });
    std::vector<std::uint32_t> order(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        order[i] = entries[i].index;
    return order;
}

void VListCtrl::sortRows(int sortColumn)
{
    {
        std::lock_guard<std::mutex> lock(g_sortLock);
        g_sortColumn = sortColumn;
        // The key store is indexed by 32 bits: at 256 characters a row that
        // allows 16 million rows.
        const bool byKeys = sortColumn != std::numeric_limits<int>::min() && !m_rows.empty()
                            && m_rows.size() <= std::numeric_limits<std::uint32_t>::max() / SortKeys::kCompareLength
                            && std::all_of(m_rows.begin(), m_rows.end(), [](const RefPtr<VListCtrlItem> &row) {
                                   return row->mbUsesDefaultCompare();
                               });
        const std::vector<std::uint32_t> order = byKeys ? sortOrderByKeys(sortColumn) : sortOrderByRows(sortColumn);
        // Move the row references into their new places: no reference is
        // taken or dropped, and the array stays untouched when a row's
        // compare throws.
        std::vector<RefPtr<VListCtrlItem>> sorted;
        sorted.reserve(m_rows.size());
        for (std::uint32_t index : order)
            sorted.push_back(std::move(m_rows[index]));
        m_rows.swap(sorted);
        invalidateShown();
    }
    const int column = std::abs(sortColumn) - 1;
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(column, sortColumn > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    viewport()->update();
}

void VListCtrl::onHeaderClicked(int section)
{
    if (m_sortColumn != 0 && std::abs(m_sortColumn) == section + 1)
        m_sortColumn = -m_sortColumn;
    else
        m_sortColumn = section + 1;
    mvSortByColumn(m_sortColumn);
}

void VListCtrl::mvFilterItems(const QString &text, const QList<unsigned> &columns)
{
    if (text.isNull())
        return;
    if (text.isEmpty()) {
        for (const RefPtr<VListCtrlItem> &row : m_rows)
            row->setShown(true);
        clearSelection();
        if (selectionModel())
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    } else {
        // Comparing without regard to case is the upper-case match without a
        // copy of every cell.
        QString cell;
        for (const RefPtr<VListCtrlItem> &row : m_rows) {
            bool match = false;
            for (unsigned column : columns) {
                cell.clear();
                row->mvGetText(int(column), cell, 260);
                if (cell.size() > 259)
                    cell.truncate(259);
                if (cell.contains(text, Qt::CaseInsensitive)) {
                    match = true;
                    break;
                }
            }
            row->setShown(match);
        }
    }
    invalidateShown();
    mvUpdateItems(true, true);
}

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
    if (!cell.isValid())
        return QRect();
    return iconRectInCell(cell, m_images ? m_images->imageSize() : 16);
}

void VListCtrl::redrawItems(int first, int last)
{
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
    selectionModel()->select(index, (add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect)
                                        | QItemSelectionModel::Rows);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

VListMessageEvent::VListMessageEvent(unsigned message, QString path)
    : QEvent(eventType()), m_message(message), m_path(std::move(path))
{
}

QEvent::Type VListMessageEvent::eventType()
{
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
        return true;
    }
    return QTableView::event(event);
}

int VListCtrl::lrOnAddFileIcon(const QString &path)
{
    const int size = IconCache::imageSizeForUse(3);
    if (!m_images)
        setSmallImageList(std::make_shared<ImageListXP>(size));
    IconCache cache;
    const int number = cache.miGetFileIconIndex(path, 0, IconCache::DefaultView);
    if (number >= 0) {
        IconImageList *images = cache.mpoGetImageList(size);
        const hs::IconHandle icon = images ? images->icon(images->indexOf(number)) : hs::IconHandle();
        if (!icon.isNull())
            m_images->add(icon);
    }
    return m_images->count();
}

void VListCtrl::lrOnRedrawAll()
{
    m_model->invalidateAll();
    viewport()->update();
}

bool VListCtrl::routeMouse(VListBits bit, QMouseEvent *event)
{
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
    const unsigned keys = bit == VListBits_LDoubleClick ? 0 : keyFlags(event->buttons(), event->modifiers());
    return row->mbOnInput(bit, point, keys, item, column, *this);
}

void VListCtrl::mousePressEvent(QMouseEvent *event)
{
    const VListBits bit = event->button() == Qt::LeftButton   ? VListBits_LButtonDown
                          : event->button() == Qt::RightButton ? VListBits_RButtonDown
                                                               : VListBits(0);
    if (bit && routeMouse(bit, event))
        return;
    QTableView::mousePressEvent(event);
}

void VListCtrl::mouseReleaseEvent(QMouseEvent *event)
{
    const VListBits bit = event->button() == Qt::LeftButton   ? VListBits_LButtonUp
                          : event->button() == Qt::RightButton ? VListBits_RButtonUp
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
        m_hoverTimer.start(hoverDelayMs(), this);
        if (const RefPtr<VListCtrlItem> row{shownRow(index.row())}) {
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
    if (event->timerId() != m_hoverTimer.timerId()) {
        QTableView::timerEvent(event);
        return;
    }
    m_hoverTimer.stop();
    QPoint point = viewport()->mapFromGlobal(QCursor::pos());
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return;
    if (const RefPtr<VListCtrlItem> row{shownRow(index.row())}) {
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
                if (const RefPtr<VListCtrlItem> row{shownRow(selected.first())}) {
                    if (row->mbOnInput(VListBits_ContextMenu, QPoint(-1, -1), 0, selected.first(), 0, *this))
                        return;
                }
            }
        } else {
            int item = -1;
            int column = -1;
            if (mbHitTest(event->pos(), item, column)) {
                if (const RefPtr<VListCtrlItem> row{shownRow(item)}) {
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
        if (const RefPtr<VListCtrlItem> row{shownRow(item)}) {
            const QPoint point = cellIconRect(item, 0).topLeft() + QPoint(1, 1);
            row->mbOnInput(VListBits_LButtonUp, point, 0, item, 0, *this);
        }
    } else if (event->key() == Qt::Key_Delete && !event->isAutoRepeat() && mbGetSelectedItems(selected)) {
        if (const RefPtr<VListCtrlItem> row{shownRow(selected.first())})
            row->mvOnDeleteKey();
    }
    QTableView::keyPressEvent(event);
}

void VListCtrl::wheelEvent(QWheelEvent *event)
{
    QTableView::wheelEvent(event);
    if (!m_rows.empty()) {
        const RefPtr<VListCtrlItem> first = m_rows.front();
        first->mvOnMouseWheel(this, keyFlags(event->buttons(), event->modifiers()),
                              static_cast<unsigned short>(event->angleDelta().y()));
    }
}

void VListCtrl::onScrollAction(int action)
{
    if (m_rows.empty())
        return;
    // The scroll-bar codes the rows know.
    unsigned code = 8;   // end of scroll
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: code = 0; break;
    case QAbstractSlider::SliderSingleStepAdd: code = 1; break;
    case QAbstractSlider::SliderPageStepSub: code = 2; break;
    case QAbstractSlider::SliderPageStepAdd: code = 3; break;
    case QAbstractSlider::SliderMove: code = 5; break;
    case QAbstractSlider::SliderToMinimum: code = 6; break;
    case QAbstractSlider::SliderToMaximum: code = 7; break;
    default: break;
    }
    const RefPtr<VListCtrlItem> first = m_rows.front();
    first->mvOnVScroll(this, code);
}
