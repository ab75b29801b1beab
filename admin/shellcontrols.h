#pragma once
// Controls of the administration program's main window: the status bar that
// turns a double click on a pane into a command, the tree control of the
// tree pane with its directory-sync tooltip, and the tooltip hook that
// answers a toolbar's tooltips from a table of texts by command id.

#include <QStatusBar>
#include <QTreeWidget>

#include <cstdint>
#include <functional>

class AdminNode;
class QLabel;
class QMimeData;

// Message numbers of the shell.
namespace hs::msg {
inline constexpr std::uint32_t WM_COMMAND = 0x0111;
inline constexpr std::uint32_t WM_USER = 0x0400;
inline constexpr std::uint32_t WM_LBUTTONDBLCLK = 0x0203; // 515, a pane's double click
} // namespace hs::msg

class CStatusBarEx : public QStatusBar
{
    Q_OBJECT
public:
    explicit CStatusBarEx(QWidget *parent = nullptr);

    // Adds a pane with its indicator id; pane 0 stretches, the others keep
    // their size at the right. The widget carries the id as its control id.
    void mvAddPane(int id, QWidget *pane);
    int miPaneCount() const { return int(m_panes.size()); }
    int miPaneId(int index) const;
    QWidget *mpoPane(int index) const;
    // Index of the pane whose rectangle holds the point (client coordinates
    // of the status bar), -1 when none.
    int miHitTestPane(const QPoint &point) const;

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QList<QPair<int, QWidget *>> m_panes;
};

// An item of the tree pane that shows a node. It owns one reference of its
// node, released when the item is deleted (however the item goes), and
// keeps the name of the vault it shows, so that name is never parsed back
// out of the display text (which adds the logged-in user).
class NodeTreeItem : public QTreeWidgetItem
{
public:
    static constexpr int kType = QTreeWidgetItem::UserType + 1;

    // Takes over one reference of the node (not null).
    explicit NodeTreeItem(AdminNode *node);
    ~NodeTreeItem() override;
    NodeTreeItem(const NodeTreeItem &) = delete;
    NodeTreeItem &operator=(const NodeTreeItem &) = delete;

    AdminNode *node() const { return m_node; }
    // Hands the item's reference to the caller; the item then shows no node.
    AdminNode *takeNode();
    // The vault's name for the item of a vault node; empty for other items.
    const QString &vaultName() const { return m_vaultName; }
    void setVaultName(const QString &name) { m_vaultName = name; }

private:
    AdminNode *m_node; // one reference, owned
    QString m_vaultName;
};

// The tree control of the tree pane. Items that show a node are
// NodeTreeItems; the placeholder below an unexpanded item is a plain item.
class TreeCtrl2 : public QTreeWidget
{
    Q_OBJECT
public:
    explicit TreeCtrl2(QWidget *parent = nullptr);

    // The item's node; null for a null item or a placeholder.
    static AdminNode *mpoGetItemNode(const QTreeWidgetItem *item);
    // The item as a node item; null for a null item or a placeholder.
    static NodeTreeItem *nodeItem(QTreeWidgetItem *item);

    // The item whose label (text, not the expander or the icon) lies under
    // the point in viewport coordinates; null elsewhere.
    QTreeWidgetItem *mpoLabelHitTest(const QPoint &point) const;
    // The tooltip of an item's node: the sync text while a users-and-groups
    // node synchronises with the directory, cut to 79 characters; else empty.
    static QString moItemTooltip(AdminNode *node);

    // Builds the drag data of an item; null: no drag starts.
    std::function<QMimeData *(QTreeWidgetItem *)> beginDragHandler;

protected:
    bool viewportEvent(QEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
};

// The tooltip hook. Toolbar actions carry their command id in data().
// Answers the tooltips of the window's actions from the text table.
void gvHookTooltips(QWidget *window);
// Stores the text of a command id; a null text removes the id's entry.
void gvSetTooltipText(std::uint32_t commandId, const QString &text);
// The stored text, else the translated text of the id in section "Tooltips"
// of the file Helmstead (empty default).
QString goGetTooltipText(std::uint32_t commandId);
// The hook's answer for an id: the text cut to the 80 characters of its buffer.
QString goHookTooltipAnswer(std::uint32_t commandId);
