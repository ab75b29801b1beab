/*
 * Shows the background jobs in a list whose rows know a job only by its order number; title, state
 * and progress come from the work manager when a row is painted or sorted. Posted message events
 * arrive in event(), which adds rows, sorts them again or asks the user about a suspended job. The
 * button and menu slots copy the selected order numbers before acting on them. A 200 ms timer
 * repaints the rows, so progress and blinking need no message.
 */
#include "admin/work/workmonitor.h"

#include "admin/work/question.h"
#include "admin/work/workmanager.h"
#include "admin/work/workmessage.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "platform/com.h"
#include "platform/tick.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSizeGrip>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString helmsteadText(std::uint32_t id, const char *english)
{
    return TSS_internal(id, QStringLiteral("TS"), QStringLiteral("Helmstead"), QString::fromLatin1(english));
}

// Turns a state into its place in the row order: 16 gives 0, 1 gives 2 and 32 gives 5. A state
// missing from the table gives 6, and compareRows tests for that 6 by value.
int stateRank(std::uint32_t state)
{
    static constexpr std::uint32_t kSequence[] = {16, 2, 1, 4, 8, 32};
    for (int i = 0; i < 6; ++i)
        if (kSequence[i] == state)
            return i;
    return 6;
}

constexpr int kOrderRole = Qt::UserRole;

// Paints the rows: icon, bold title, status line and progress bar, all read
// from the work manager when the row is drawn.
class RowDelegate : public QStyledItemDelegate
{
public:
    explicit RowDelegate(CWorkMonitor *monitor) : QStyledItemDelegate(monitor), m_monitor(monitor) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // Three text lines plus 20 pixels of gaps: a font 16 pixels high gives a row of 68.
        // paint() uses 5 above the title, 5 below it and 5 above the bar, which leaves 5 at the
        // bottom, so a change to the layout there has to be matched here.
        return QSize(option.rect.width(), 3 * option.fontMetrics.height() + 20);
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        WorkItemStatus status;
        // An order the manager cannot report on gets no painting at all. The return comes before
        // save(), so the painter's state stack stays balanced.
        if (!m_monitor->manager()->mbGetStatus(index.data(kOrderRole).toInt(), status))
            return;
        const bool selected = option.state & QStyle::State_Selected;
        const bool highlight = Work::rowHighlighted(status.state, selected, hs::getTickCount());
        const QPalette &pal = option.palette;
        const QColor bg = highlight ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base);
        const QColor fg = highlight ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
        p->save();
        QRect r = option.rect;
        p->fillRect(r, bg);
        p->setPen(pal.color(QPalette::Mid));
        p->drawLine(r.bottomLeft(), r.bottomRight());
        p->setPen(fg);
        r.adjust(5, 5, 0, 0);
        if (!status.icon.isNull()) {
            status.icon.paint(p, QRect(r.topLeft(), QSize(32, 32)));
            r.setLeft(r.left() + 48);
        }
        QFont bold = option.font;
        bold.setWeight(QFont::Bold);
        p->setFont(bold);
        const int lineHeight = QFontMetrics(bold).height();
        p->drawText(QRect(r.left(), r.top(), r.width(), lineHeight), Qt::TextSingleLine, status.title);
        r.setLeft(r.left() + 20);
        r.setTop(r.top() + lineHeight + 5);
        p->setFont(option.font);
        bool showBar = false;
        const QString line = Work::statusLine(status, &showBar);
        const int textHeight = option.fontMetrics.height();
        p->drawText(QRect(r.left(), r.top(), r.width(), textHeight), Qt::TextSingleLine, line);
        if (showBar) {
            QRect bar(r.left(), r.top() + textHeight + 5, r.width() - 20, textHeight);
            if (bar.width() >= 1) {
                p->setPen(pal.color(QPalette::Dark));
                p->drawRect(bar.adjusted(0, 0, -1, -1));
                const int fill = Work::progressFill(bar.width(), status.progress);
                // The blue part lies inside the frame: a bar 200 wide at 0.5 gives a fill of 100
                // and paints 98 pixels from left + 1. A fill of 1 or 2 leaves no inside and paints
                // nothing.
                if (fill > 0)
                    p->fillRect(QRect(bar.left() + 1, bar.top() + 1, std::max(0, fill - 2), bar.height() - 2),
                                QColor(0, 0, 255));
            }
        }
        p->restore();
    }

private:
    CWorkMonitor *m_monitor;
};

} // namespace

namespace Work {

int compareRows(const WorkItemStatus *a, const WorkItemStatus *b)
{
    if (!a)
        return -1;
    if (!b)
        return 1;
    const int titles = QString::compare(a->title, b->title, Qt::CaseInsensitive);
    if (a->state == b->state)
        return titles;
    const int ra = stateRank(a->state);
    const int rb = stateRank(b->state);
    // Listed states have distinct ranks, so different states tie only when both are outside the
    // table; their titles then decide.
    if (ra == 6 && rb == 6)
        return titles;
    return ra < rb ? -1 : 1;
}

// Waiting and finished states have fixed texts and no bar. Any other state, including one the
// switch does not know, shows the job's own step text and asks for the bar. showProgress may be
// null when the caller wants just the text.
QString statusLine(const WorkItemStatus &status, bool *showProgress)
{
    if (showProgress)
        *showProgress = false;
    switch (status.state) {
    case kStateQueued:
        return helmsteadText(93, "Waiting to be processed...");
    case kStateCompleted:
        return helmsteadText(94, "Completed!");
    case kStateFailed:
        return helmsteadText(95, "Failed!");
    case kStateCancelled:
        return helmsteadText(96, "Cancelled!");
    default:
        break;
    }
    if (showProgress)
        *showProgress = true;
    if (status.state == kStateSuspended)
        return QStringLiteral("%1 (%2)").arg(helmsteadText(97, "Paused"), status.stepText);
    return status.stepText;
}

int progressFill(int width, double progress)
{
    if (width <= 0 || !(progress > 0))
        return 0;
    const double filled = double(width) * progress;
    return filled >= double(width) ? width : int(filled);
}

// A selected row stays highlighted without blinking. For a suspended one, tick 12250 leaves 250
// and lights it, while 12300 leaves 300 and does not. The lit phase is longer than the 200 ms
// between repaints, so a punctual timer does not miss it.
bool rowHighlighted(std::uint32_t state, bool selected, std::uint32_t tickMs)
{
    if (selected)
        return true;
    return state == kStateSuspended && tickMs % 1000 < 300;
}

} // namespace Work

CWorkMonitor::CWorkMonitor(WorkManager *manager, std::shared_ptr<MsgWorkNotifyCallback> callback, QWidget *parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_callback(std::move(callback))
{
    setObjectName(QStringLiteral("WorkMonitor"));
    auto *layout = new QHBoxLayout(this);
    m_list = new QListWidget(this);
    setControlId(m_list, kIdList);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setItemDelegate(new RowDelegate(this));
    m_list->setUniformItemSizes(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_list, 1);

    auto *buttons = new QVBoxLayout();
    auto makeButton = [&](int id, const QString &text) {
        auto *b = new QPushButton(text, this);
        setControlId(b, id);
        buttons->addWidget(b);
        return b;
    };
    m_showLog = makeButton(kIdShowLog, QStringLiteral("Show &Log"));
    m_resolve = makeButton(kIdResolve, QStringLiteral("&Resolve"));
    m_cancel = makeButton(kIdCancel, QStringLiteral("&Cancel"));
    buttons->addStretch();
    auto *clearAll = makeButton(kIdClearAll, QStringLiteral("Clear &All"));
    auto *help = makeButton(kIdHelp, QStringLiteral("Help"));
    auto *grip = new QSizeGrip(this);
    setControlId(grip, kIdSizeGrip);
    buttons->addWidget(grip, 0, Qt::AlignRight | Qt::AlignBottom);
    layout->addLayout(buttons);
    setMinimumSize(300, 200);

    gvPushDefaultFile(QStringLiteral("Helmstead"));
    mbInitStrWnd(this, QStringLiteral("WorkMonitor"));
    gvPopDefaultFile();
    updateButtons();

    connect(m_list, &QListWidget::itemSelectionChanged, this, &CWorkMonitor::updateButtons);
    connect(m_list, &QWidget::customContextMenuRequested, this, &CWorkMonitor::showContextMenu);
    connect(m_showLog, &QPushButton::clicked, this, &CWorkMonitor::onShowLog);
    connect(m_resolve, &QPushButton::clicked, this, &CWorkMonitor::onResolve);
    connect(m_cancel, &QPushButton::clicked, this, &CWorkMonitor::onCancel);
    connect(clearAll, &QPushButton::clicked, this, &CWorkMonitor::onClearAll);
    connect(help, &QPushButton::clicked, this,
            [this] { StrWnd::mbShowHelpOrTell(this, QStringLiteral("WorkMonitor"), QStringLiteral("Helmstead")); });

    if (m_callback) {
        // Subscribing comes before the existing orders are read, so a job queued in between is not
        // lost: its message arrives later, and hasRow keeps it from getting a second row.
        m_callback->mvSubscribe(this, Work::kMsgWorkQueued, 0, Work::kStateQueued);
        m_callback->mvSubscribe(this, Work::kMsgWorkSuspended, 0, Work::kStateSuspended);
        m_callback->mvSubscribe(this, Work::kMsgWorkOther, 0, 254);
    }
    if (m_manager) {
        std::vector<std::int32_t> ids;
        m_manager->mvGetOrderIds(Work::kAllMask, ids);
        for (std::int32_t id : ids)
            if (!hasRow(id))
                addRow(id);
        sortRows();
    }

    // Keeps the animated icons, the blinking rows and the bars moving.
    m_timer = new QTimer(this);
    m_timer->setInterval(kTimerMs);
    connect(m_timer, &QTimer::timeout, m_list->viewport(), qOverload<>(&QWidget::update));
    m_timer->start();
}

// Unsubscribing keeps the callback from posting to a window that no longer exists; the callback is
// shared and can outlive this one.
CWorkMonitor::~CWorkMonitor()
{
    m_timer->stop();
    if (m_callback)
        m_callback->mvUnsubscribe(this);
}

std::vector<std::int32_t> CWorkMonitor::rowOrderIds() const
{
    std::vector<std::int32_t> ids;
    for (int i = 0; i < m_list->count(); ++i)
        ids.push_back(m_list->item(i)->data(kOrderRole).toInt());
    return ids;
}

bool CWorkMonitor::hasRow(std::int32_t orderId) const
{
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->data(kOrderRole).toInt() == orderId)
            return true;
    return false;
}

// The caller checks hasRow first, since nothing here refuses a duplicate, and sorts afterwards,
// since the row goes to the end. The text WorkItem is not shown: the delegate paints from the
// order number.
void CWorkMonitor::addRow(std::int32_t orderId)
{
    auto *item = new QListWidgetItem(QStringLiteral("WorkItem"));
    item->setData(kOrderRole, orderId);
    m_list->addItem(item);
}

// Empties the list, sorts the taken items and puts them back. takeItem hands ownership to this
// function until addItem returns it, so an early return in between would leak the items. Row
// positions noted before the call may no longer fit afterwards.
void CWorkMonitor::sortRows()
{
    if (!m_manager)
        return;
    struct Row
    {
        QListWidgetItem *item;
        bool readable;
        WorkItemStatus status;
    };
    std::vector<Row> rows;
    while (m_list->count() > 0) {
        Row row {m_list->takeItem(0), false, {}};
        // Each status is read once, so the whole sort compares one snapshot even if jobs change
        // state meanwhile.
        row.readable = m_manager->mbGetStatus(row.item->data(kOrderRole).toInt(), row.status);
        rows.push_back(std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        return Work::compareRows(a.readable ? &a.status : nullptr, b.readable ? &b.status : nullptr) < 0;
    });
    // With the list's signals blocked, itemSelectionChanged does not reach updateButtons while
    // rows are put back; the call after the loop makes up for it.
    const QSignalBlocker block(m_list);
    for (const Row &row : rows) {
        const bool selected = row.item->isSelected();
        m_list->addItem(row.item);
        row.item->setSelected(selected);
    }
    updateButtons();
}

void CWorkMonitor::updateButtons()
{
    const bool any = !m_list->selectedItems().isEmpty();
    m_showLog->setEnabled(any);
    m_resolve->setEnabled(any);
    m_cancel->setEnabled(any);
}

// Returns copies of the order numbers, top to bottom, so the slots can loop over them while
// messages add or move rows.
std::vector<std::int32_t> CWorkMonitor::selectedIds() const
{
    std::vector<std::int32_t> ids;
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->isSelected())
            ids.push_back(m_list->item(i)->data(kOrderRole).toInt());
    return ids;
}

// The type is compared before the static_cast, which checks nothing itself. lParam carries the
// order number. A message event with an unlisted number is swallowed, as the function still
// returns true for it.
bool CWorkMonitor::event(QEvent *e)
{
    if (e->type() != Work::MessageEvent::eventType())
        return QWidget::event(e);
    const auto *msg = static_cast<Work::MessageEvent *>(e);
    const auto orderId = std::int32_t(msg->lParam());
    switch (msg->message()) {
    case Work::kMsgWorkQueued:
        if (!hasRow(orderId))
            addRow(orderId);
        sortRows();
        break;
    case Work::kMsgWorkSuspended:
        onSuspended(orderId);
        break;
    case Work::kMsgWorkOther:
        sortRows();
        break;
    default:
        break;
    }
    return true;
}

// A message for an order without a row, for instance one already cleared, is ignored. After the
// question the row is looked up again by number, because positions may have changed while it was
// open. Any answer but IDYES leaves the job for the Resolve button.
void CWorkMonitor::onSuspended(std::int32_t orderId)
{
    if (!hasRow(orderId))
        return;
    sortRows();
    CQuestion question(helmsteadText(98, "A background task needs user feedback and has been paused.\nResolve now?"),
                       QStringLiteral("AlwaysResolveSuspended"), this);
    if (question.DoModal() != IDYES)
        return;
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->data(kOrderRole).toInt() == orderId)
            m_list->scrollToItem(m_list->item(i));
    resolve(orderId);
}

void CWorkMonitor::resolve(std::int32_t orderId)
{
    try {
        m_manager->mbResolve(orderId, this);
    } catch (const ComError &e) {
        // The job's question could not be put (a kind this program does not
        // know, or a damaged request): the job stays paused. Say why and
        // offer to cancel it.
        const QString text = e.description() + QStringLiteral("\n\nCancel this background task?");
        if (alertpane::prompter().messageBox(text, MB_YESNO | MB_ICONERROR, QString(), this) == IDYES)
            m_manager->mbCancel(orderId);
    }
}

void CWorkMonitor::onCancel()
{
    for (std::int32_t id : selectedIds())
        m_manager->mbCancel(id);
}

void CWorkMonitor::onResolve()
{
    for (std::int32_t id : selectedIds())
        resolve(id);
}

void CWorkMonitor::onShowLog()
{
    for (std::int32_t id : selectedIds()) {
        WorkItemStatus status;
        if (!m_manager->mbGetStatus(id, status))
            continue;
        CWorkViewer viewer(status, nullptr);
        alertpane::prompter().runModal(viewer);
    }
}

// Clears finished jobs whether or not they are selected. The row goes before the order is removed,
// so no row is left for an order the manager has dropped. A finished order without a row is not
// removed.
void CWorkMonitor::onClearAll()
{
    std::vector<std::int32_t> finished;
    m_manager->mvGetOrderIds(Work::kFinishedMask, finished);
    for (std::int32_t id : finished) {
        for (int i = 0; i < m_list->count(); ++i) {
            if (m_list->item(i)->data(kOrderRole).toInt() == id) {
                delete m_list->takeItem(i);
                m_manager->mbRemoveOrder(id);
                break;
            }
        }
    }
    updateButtons();
}

// Text and enabled state are taken from the buttons, so updateButtons stays the one place that
// decides what is available. pos is in viewport coordinates, hence the mapping through the
// viewport.
void CWorkMonitor::showContextMenu(const QPoint &pos)
{
    QMenu menu(this);
    const auto add = [&](QPushButton *button, void (CWorkMonitor::*slot)()) {
        QAction *a = menu.addAction(button->text(), this, slot);
        a->setEnabled(button->isEnabled());
    };
    add(m_showLog, &CWorkMonitor::onShowLog);
    add(m_resolve, &CWorkMonitor::onResolve);
    add(m_cancel, &CWorkMonitor::onCancel);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Clear &All"), this, &CWorkMonitor::onClearAll);
    menu.exec(m_list->viewport()->mapToGlobal(pos));
}

CWorkViewer::CWorkViewer(const WorkItemStatus &status, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("WorkViewer"));
    auto *layout = new QVBoxLayout(this);
    auto *log = new QPlainTextEdit(this);
    log->setReadOnly(true);
    setControlId(log, kIdLog);
    layout->addWidget(log);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    setControlId(ok, IDOK);
    layout->addWidget(ok, 0, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    gvPushDefaultFile(QStringLiteral("Helmstead"));
    mbInitStrWnd(this, QStringLiteral("WorkViewer"));
    gvPopDefaultFile();
    // The log's lines end with "\r\n"; the edit shows them as lines.
    QString text = status.log;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    log->setPlainText(text);
    // Set after mbInitStrWnd, so the job's title is the one that remains.
    setWindowTitle(status.title);
    resize(400, 300);
}
