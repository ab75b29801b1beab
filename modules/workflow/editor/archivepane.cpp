/*
 * Shows the archived workflow states of a graph as a list that can be filtered, sorted and
 * resized, and moves states in and out of the archive by drag and drop or a context menu. The pane
 * holds the full set of rows, and the list widget is rebuilt from them after each change, so a
 * position in the list is no index into the rows and state ids link the two. A drag carries the id
 * under a format named after the vault. The list widget handles the events and leaves decisions to
 * the pane, which asks the graph's state to archive or unarchive itself.
 */
#include "modules/workflow/editor/archivepane.h"

#include "controls/dpihelper.h"

#include "modules/workflow/editor/wfcommon.h"
#include "modules/workflow/editor/wfeditor.h"
#include "modules/workflow/model/wfstate.h"

#include "shared/adminbase/vaultinfo.h"
#include "shared/ui/popupmenu.h"

#include "outside/wordhall/controlid.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace wfed {

// Returns 0 for no usable payload: missing data, an empty or absent format, or a size other than 4
// bytes. Callers treat 0 as "no state", so a state with id 0 could not be dropped.
int droppedStateId(const QMimeData *data, const QString &format)
{
    if (!data || format.isEmpty() || !data->hasFormat(format))
        return 0;
    const QByteArray bytes = data->data(format);
    if (bytes.size() != 4)
        return 0;
    std::int32_t id = 0;
    std::memcpy(&id, bytes.constData(), 4);
    return id;
}

// The payload is the id's 4 bytes in native byte order, which droppedStateId reads back. The
// caller owns the returned object until it hands it on, as startDrag does to QDrag.
QMimeData *stateDragData(int stateId, const QString &format)
{
    auto *data = new QMimeData;
    const std::int32_t id = stateId;
    data->setData(format, QByteArray(reinterpret_cast<const char *>(&id), 4));
    return data;
}

} // namespace wfed

// ---------------------------------------------------------------- ArchiveStateList

ArchiveStateList::ArchiveStateList(ArchiveStatePane *pane) : QListWidget(pane), m_pane(pane)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    // The rows are sorted by name, so the place of a drop within the list has no meaning.
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
}

// Replaces Qt's own handling, which would delete the selected items itself after a move. Here the
// row goes only through the pane, so its stored rows and the list stay in step.
void ArchiveStateList::startDrag(Qt::DropActions)
{
    const int row = currentRow();
    QMimeData *data = m_pane->moDragData(row);
    if (!data)
        return;
    // Read before the drag runs, because the list may be rebuilt meanwhile and the row number
    // could then mean another state.
    const int id = wfed::droppedStateId(data, m_pane->moDragFormat());
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    if (QListWidgetItem *item = this->item(row))
        drag->setPixmap(item->icon().pixmap(32, 32));
    // A target that refuses the drop leaves another result here, and the row stays. That includes
    // a drop back on this list, since mbDropOnList turns down states that are already archived.
    if (drag->exec(Qt::MoveAction) == Qt::MoveAction)
        m_pane->mvRemoveState(id);
}

void ArchiveStateList::dragEnterEvent(QDragEnterEvent *event)
{
    // Only the format is tested while hovering; whether the state can be archived is decided at
    // the drop. The vault name in the format keeps out drags from a differently named vault.
    if (event->mimeData()->hasFormat(m_pane->moDragFormat()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ArchiveStateList::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasFormat(m_pane->moDragFormat()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ArchiveStateList::dropEvent(QDropEvent *event)
{
    if (m_pane->mbDropOnList(event->mimeData())) {
        // The source of the drag learns from the move action that the state was taken.
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ArchiveStateList::contextMenuEvent(QContextMenuEvent *event)
{
    QListWidgetItem *item = itemAt(event->pos());
    if (!item)
        return;
    const int shownRow = row(item);
    PopupMenu menu;
    menu.mvAddItem(1, 0, wfed::text(195, QStringLiteral("Unarchive")), hs::IconHandle(), true, false, 16);
    const QPoint at = event->globalPos();
    unsigned chosen = 0;
    if (menu.mbCreate(this, &at, &chosen) && chosen == 1)
        m_pane->mbUnarchiveRow(shownRow);
}

// ---------------------------------------------------------------- ArchiveStatePane

ArchiveStatePane::ArchiveStatePane(WorkflowEditor *view) : QWidget(view), m_view(view)
{
    setObjectName(QStringLiteral("ArchiveStatePane"));
    m_width = CDPIHelper::get()->scaleX(255);
    // Without tracking, moves arrive only while a button is down, and the sizing cursor would not
    // appear on hover.
    setMouseTracking(true);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    auto *layout = new QVBoxLayout(this);
    // The margin of 8 keeps child widgets off the 6 pixel strip at the left edge, so the pane
    // itself receives the mouse events that start a resize.
    layout->setContentsMargins(8, 8, 8, 8);
    auto *titleRow = new QHBoxLayout;
    auto *title = new QLabel(wfed::text(198, QStringLiteral("Workflow State Archive")), this);
    setControlId(title, 1192);
    QFont font = title->font();
    font.setWeight(QFont::Medium);
    title->setFont(font);
    titleRow->addWidget(title, 1);
    auto *close = new QToolButton(this);
    setControlId(close, 1194);
    close->setAutoRaise(true);
    const QIcon closeIcon = wfed::namedIcon(QStringLiteral("PNG_CLOSE_X"));
    if (closeIcon.isNull())
        close->setText(QStringLiteral("\u00D7"));
    else
        close->setIcon(closeIcon);
    connect(close, &QToolButton::clicked, this, [this] { mvClose(); });
    titleRow->addWidget(close);
    layout->addLayout(titleRow);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    auto *filterRow = new QHBoxLayout;
    m_filter = new QLineEdit(this);
    setControlId(m_filter, 1191);
    m_filter->setClearButtonEnabled(true);
    const QIcon filterIcon = wfed::namedIcon(QStringLiteral("PNG_FILTER"));
    if (!filterIcon.isNull())
        m_filter->addAction(filterIcon, QLineEdit::LeadingPosition);
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString &text) { mvSetFilter(text); });
    filterRow->addWidget(m_filter, 1);
    m_sort = new QToolButton(this);
    setControlId(m_sort, 1193);
    m_sort->setAutoRaise(true);
    connect(m_sort, &QToolButton::clicked, this, [this] { mvToggleSortOrder(); });
    filterRow->addWidget(m_sort);
    layout->addLayout(filterRow);
    m_list = new ArchiveStateList(this);
    setControlId(m_list, 1196);
    QFont listFont = m_list->font();
    listFont.setPointSize(9);
    listFont.setWeight(QFont::Medium);
    m_list->setFont(listFont);
    layout->addWidget(m_list, 1);
    // The sort button shows the order a click would not change: the
    // current one.
    m_ascending = false;
    // Flips the flag to ascending, sets the button's icon and fills the list, so the button and
    // the list must exist by now.
    mvToggleSortOrder();
}

ArchiveStatePane::~ArchiveStatePane()
{
    // Unregisters only if the graph still points here; another pane may have taken the place
    // since.
    if (m_graph && m_graph->mpoGetArchivePane() == this)
        m_graph->mvSetArchivePane(nullptr);
}

void ArchiveStatePane::mvSetGraph(WorkflowGraph *graph)
{
    // The old graph must let go of this pane before m_graph is overwritten. A null graph leaves an
    // empty, detached pane.
    if (m_graph && m_graph->mpoGetArchivePane() == this)
        m_graph->mvSetArchivePane(nullptr);
    m_graph = graph;
    m_rows.clear();
    VaultInfo *vault = graph ? graph->mpoGetVault() : nullptr;
    m_format = QStringLiteral("ArchiveStateDragDrop_") + (vault ? vault->m_vaultName : QString());
    if (graph)
        graph->mvSetArchivePane(this);
    mvShowRows();
}

void ArchiveStatePane::mvAddState(WorkflowObjectState *state)
{
    if (!state)
        return;
    // A state already listed keeps its row with the name and icon it was added with.
    for (const Row &r : m_rows)
        if (r.id == state->miGetId())
            return;
    m_rows.push_back({state->miGetId(), state->moGetName(), state->moGetIconName()});
    mvShowRows();
}

void ArchiveStatePane::mvClearList()
{
    m_rows.clear();
    mvShowRows();
}

// Drops the row only; the state itself is not touched. An unknown id just redraws the list.
void ArchiveStatePane::mvRemoveState(int stateId)
{
    m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(), [stateId](const Row &r) { return r.id == stateId; }),
                 m_rows.end());
    mvShowRows();
}

void ArchiveStatePane::mvShowRows()
{
    // The pointers into m_rows hold because nothing changes that vector before the items are
    // built.
    std::vector<const Row *> shown;
    const QString filter = m_filter ? m_filter->text() : QString();
    for (const Row &r : m_rows)
        if (filter.isEmpty() || r.name.contains(filter, Qt::CaseInsensitive))
            shown.push_back(&r);
    std::stable_sort(shown.begin(), shown.end(), [this](const Row *a, const Row *b) {
        const int c = a->name.left(256).compare(b->name.left(256), Qt::CaseInsensitive);
        // Both directions compare strictly, as the sort requires; equal names stay in the order
        // they were added. Only the first 256 characters count.
        return m_ascending ? c < 0 : c > 0;
    });
    m_list->clear();
    for (const Row *r : shown) {
        auto *item = new QListWidgetItem(wfed::statusIcon(r->iconName, 3), r->name, m_list);
        item->setData(Qt::UserRole, r->id);
    }
}

std::vector<int> ArchiveStatePane::moShownIds() const
{
    std::vector<int> ids;
    for (int i = 0; i < m_list->count(); ++i)
        ids.push_back(m_list->item(i)->data(Qt::UserRole).toInt());
    return ids;
}

void ArchiveStatePane::mvSetFilter(const QString &text)
{
    // Setting an unchanged text emits no signal, so the rows are redrawn directly. The change
    // signal also lands in that branch, which ends the round trip.
    if (m_filter->text() != text)
        m_filter->setText(text); // comes back through the change signal
    else
        mvShowRows();
}

void ArchiveStatePane::mvToggleSortOrder()
{
    m_ascending = !m_ascending;
    const QString name = m_ascending ? QStringLiteral("PNG_ASCENDING_SORT") : QStringLiteral("PNG_DESCENDING_SORT");
    const QIcon icon = wfed::namedIcon(name);
    m_sort->setIcon(icon);
    if (icon.isNull())
        m_sort->setText(m_ascending ? QStringLiteral("A\u2193") : QStringLiteral("Z\u2193"));
    m_sort->setObjectName(name);
    mvShowRows();
}

QMimeData *ArchiveStatePane::moDragData(int shownRow) const
{
    QListWidgetItem *item = m_list->item(shownRow);
    if (!item || m_format.isEmpty())
        return nullptr;
    return wfed::stateDragData(item->data(Qt::UserRole).toInt(), m_format);
}

bool ArchiveStatePane::mbUnarchiveRow(int shownRow)
{
    QListWidgetItem *item = m_list->item(shownRow);
    if (!item || !m_graph || !m_view)
        return false;
    // Taken by value first, because removing the row rebuilds the list and destroys the item.
    const int id = item->data(Qt::UserRole).toInt();
    WorkflowObjectState *state = m_graph->mpoGetState(id);
    if (!state || !state->mbUnarchive(m_view.data(), QPoint(0, 0)))
        return false;
    mvRemoveState(id);
    return true;
}

bool ArchiveStatePane::mbDropOnList(const QMimeData *data)
{
    const int id = wfed::droppedStateId(data, m_format);
    if (!id || !m_graph || !m_view)
        return false;
    WorkflowObjectState *state = m_graph->mpoGetState(id);
    if (!state || state->mbIsArchived() || !state->mbCanArchive())
        return false;
    // No row is added here; the result only tells dropEvent whether to accept.
    return state->mbArchive(m_view.data());
}

void ArchiveStatePane::mvClose()
{
    hide();
    if (m_graph)
        m_graph->mbShowArchivedStatePane(true);
    if (m_view)
        m_view->mvShowArchivePane(false);
}

// ---------------------------------------------------------------- resizing by the edge

int ArchiveStatePane::giClampWidth(int width, int viewWidth)
{
    // Unscaled, a view 1000 wide allows 200 to 800: 900 becomes 800 and 150 becomes 200. A view
    // 300 wide always gives 200.
    const int least = CDPIHelper::get()->scaleX(200);
    // The minimum wins when the view is too narrow for both rules.
    return std::max(std::min(width, viewWidth - least), least);
}

void ArchiveStatePane::mousePressEvent(QMouseEvent *event)
{
    // Qt keeps sending moves to the pressed widget until the release, so the resize goes on when
    // the pointer leaves the strip.
    if (event->button() == Qt::LeftButton && event->position().x() < 6) {
        m_resizeMode = 1;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ArchiveStatePane::mouseMoveEvent(QMouseEvent *event)
{
    const int x = int(event->position().x());
    if (m_resizeMode == 1) {
        const int viewWidth = m_view ? m_view->width() : parentWidget() ? parentWidget()->width() : width();
        // x counts from the pane's left edge, and the right edge is taken as fixed. Dragging 30
        // pixels left of a pane 255 wide gives x = -30 and a width of 285 before clamping.
        m_width = giClampWidth(width() - x, viewWidth);
        if (m_view)
            m_view->mvLayoutPane();
        event->accept();
        return;
    }
    // The first pixels of the left edge offer the west-east sizing cursor.
    if (x < 6)
        setCursor(Qt::SizeHorCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

void ArchiveStatePane::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_resizeMode != 0) {
        m_resizeMode = 0;
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
