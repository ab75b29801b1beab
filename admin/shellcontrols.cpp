/*
 * Turns input on the main window's controls into commands, tooltips and drags. A double click on
 * the status bar is matched to a pane, whose id goes to the parent widget as a command message.
 * The tree answers tooltip events from the node behind the item, while a toolbar gets an event
 * filter that looks up the command id held in its action's data. Those texts come from one table
 * shared by the whole process, with the translated text as fallback. Tree items own a node
 * reference, so deleting an item also releases its node.
 */
#include "admin/shellcontrols.h"

#include "admin/admindragdrop.h"
#include "admin/shellnodes.h"

#include "shared/adminbase/adminnode.h"
#include "shared/adminbase/shellids.h"
#include "shared/adminbase/wndmsg.h"

#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"

#include <QAction>
#include <QHash>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

#include <utility>

namespace {

// Tooltip answers are cut to 80 characters, the length a tooltip request
// takes (79 for the sync notice, which leaves room for a terminating zero).
constexpr int kTooltipBuffer = 80;

QHash<std::uint32_t, QString> &tooltipTable()
{
    static QHash<std::uint32_t, QString> table;
    return table;
}

// Answers tooltip requests of a hooked window from the text table.
// Q_OBJECT gives the hook its own type for findChild; without it any child
// object of a toolbar (its layout) would pass for the hook.
class TooltipHook : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Buttons added to the window later are hooked as they arrive.
        if (event->type() == QEvent::ChildAdded) {
            if (auto *button = qobject_cast<QToolButton *>(static_cast<QChildEvent *>(event)->child()))
                button->installEventFilter(this);
            // False lets the window handle the new child itself as well.
            return false;
        }
        if (event->type() != QEvent::ToolTip)
            return false;
        auto *help = static_cast<QHelpEvent *>(event);
        QAction *action = nullptr;
        if (auto *button = qobject_cast<QToolButton *>(watched))
            action = button->defaultAction();
        else if (auto *bar = qobject_cast<QToolBar *>(watched))
            action = bar->actionAt(help->pos());
        // Without an action the event goes on to the default handling, so a plain widget in the
        // bar can still show a tooltip of its own.
        if (!action || action->isSeparator())
            return false;
        const QString text = goHookTooltipAnswer(action->data().toUInt());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, qobject_cast<QWidget *>(watched));
        // The event is consumed even when the answer is empty; otherwise Qt would go on to show
        // the button's own tooltip.
        return true;
    }
};

} // namespace

CStatusBarEx::CStatusBarEx(QWidget *parent) : QStatusBar(parent) { setSizeGripEnabled(true); }

void CStatusBarEx::mvAddPane(int id, QWidget *pane)
{
    setControlId(pane, id);
    if (m_panes.isEmpty())
        addWidget(pane, 1);
    else
        addPermanentWidget(pane);
    // The position in this list is the pane index. The list only borrows the pointer (adding the
    // widget made it a child of the bar), so a pane must not be deleted while the bar is in use.
    m_panes.append({id, pane});
}

int CStatusBarEx::miPaneId(int index) const { return index >= 0 && index < m_panes.size() ? m_panes[index].first : 0; }

QWidget *CStatusBarEx::mpoPane(int index) const
{
    return index >= 0 && index < m_panes.size() ? m_panes[index].second : nullptr;
}

// Hidden panes are skipped because they keep their last geometry and could claim a point that now
// belongs to another pane.
int CStatusBarEx::miHitTestPane(const QPoint &point) const
{
    for (int i = 0; i < m_panes.size(); ++i) {
        const QWidget *pane = m_panes[i].second;
        if (pane->isVisible() && pane->geometry().contains(point))
            return i;
    }
    return -1;
}

// The id travels in 16 bits, so it must stay below 65536: 70000 would arrive as 4464. The last
// argument tells the receiver that the command came from a double click.
void CStatusBarEx::mouseDoubleClickEvent(QMouseEvent *event)
{
    const int index = miHitTestPane(event->position().toPoint());
    if (index >= 0 && parentWidget())
        giSendWndMsg(parentWidget(), hs::msg::WM_COMMAND, std::uintptr_t(std::uint16_t(miPaneId(index))),
                     std::intptr_t(hs::msg::WM_LBUTTONDBLCLK));
    QStatusBar::mouseDoubleClickEvent(event);
}

TreeCtrl2::TreeCtrl2(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setMouseTracking(true);
}

NodeTreeItem::NodeTreeItem(AdminNode *node) : QTreeWidgetItem(kType), m_node(node) {}

NodeTreeItem::~NodeTreeItem()
{
    if (m_node)
        m_node->mlRelease();
}

// Clearing the pointer keeps the destructor from releasing the reference that the caller now
// holds.
AdminNode *NodeTreeItem::takeNode() { return std::exchange(m_node, nullptr); }

AdminNode *TreeCtrl2::mpoGetItemNode(const QTreeWidgetItem *item)
{
    // The type check is what makes the cast below valid, since tree items are no QObjects and
    // qobject_cast cannot be used.
    if (!item || item->type() != NodeTreeItem::kType)
        return nullptr;
    return static_cast<const NodeTreeItem *>(item)->node();
}

NodeTreeItem *TreeCtrl2::nodeItem(QTreeWidgetItem *item)
{
    return item && item->type() == NodeTreeItem::kType ? static_cast<NodeTreeItem *>(item) : nullptr;
}

// With a row starting at 40, an icon 16 wide and a text 50 wide, the label begins at 40 + 16 + 4 =
// 60 and is 56 wide, so x from 60 to 115 hits.
QTreeWidgetItem *TreeCtrl2::mpoLabelHitTest(const QPoint &point) const
{
    QTreeWidgetItem *item = itemAt(point);
    if (!item)
        return nullptr;
    const QRect row = visualItemRect(item);
    // The row starts after the indentation and expander; the icon comes
    // first, then the label.
    int left = row.left();
    if (!item->icon(0).isNull())
        left += iconSize().width() + 4;
    const int textWidth = fontMetrics().horizontalAdvance(item->text(0)) + 6;
    const QRect label(left, row.top(), textWidth, row.height());
    return label.contains(point) ? item : nullptr;
}

QString TreeCtrl2::moItemTooltip(AdminNode *node)
{
    if (!node || node->moGetClassID() != hs::ids::CLSID_GroupsAndUsersNode)
        return QString();
    // The extra reference keeps the node alive while it is being asked; each path from here must
    // reach the release below.
    node->mlAddRef();
    QString text;
    auto *users = queryShellInterface<IGroupsAndUsersNode>(node, hs::ids::IID_IGroupsAndUsersNode);
    if (users && users->mbIsSyncInProgress())
        text =
            TSS_internal(208, QStringLiteral("TS"), QString(), QStringLiteral("Active Directory sync in progress..."))
                .left(kTooltipBuffer - 1);
    node->mlRelease();
    return text;
}

bool TreeCtrl2::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        QTreeWidgetItem *item = mpoLabelHitTest(help->pos());
        const QString text = item ? moItemTooltip(mpoGetItemNode(item)) : QString();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport(), visualItemRect(item));
        // Consumed in both cases, so the base class never shows a tooltip from the item's own
        // data.
        return true;
    }
    return QTreeWidget::viewportEvent(event);
}

void TreeCtrl2::startDrag(Qt::DropActions)
{
    QTreeWidgetItem *item = currentItem();
    if (!item || !beginDragHandler)
        return;
    QMimeData *data = beginDragHandler(item);
    if (!data)
        return;
    gbRunAdminDrag(this, data, item->icon(0).pixmap(iconSize()));
}

void gvHookTooltips(QWidget *window)
{
    // The hook is a direct child of its window, so finding one means the window is already hooked
    // and a second call changes nothing. As a child it is also deleted with the window.
    if (!window || window->findChild<TooltipHook *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    auto *hook = new TooltipHook(window);
    window->installEventFilter(hook);
    const QList<QToolButton *> buttons = window->findChildren<QToolButton *>();
    for (QToolButton *button : buttons)
        button->installEventFilter(hook);
    window->setAttribute(Qt::WA_AlwaysShowToolTips);
}

void gvSetTooltipText(std::uint32_t commandId, const QString &text)
{
    // Null and empty differ: an empty text that is not null stays in the table, hides the
    // translated text and so switches the tooltip off.
    if (text.isNull())
        tooltipTable().remove(commandId);
    else
        tooltipTable().insert(commandId, text);
}

QString goGetTooltipText(std::uint32_t commandId)
{
    const auto it = tooltipTable().constFind(commandId);
    if (it != tooltipTable().constEnd())
        return *it;
    return TSS_internal(commandId, QStringLiteral("Tooltips"), QStringLiteral("Helmstead"), QString());
}

QString goHookTooltipAnswer(std::uint32_t commandId) { return goGetTooltipText(commandId).left(kTooltipBuffer); }

#include "moc_shellcontrols.cpp"
#include "shellcontrols.moc"
