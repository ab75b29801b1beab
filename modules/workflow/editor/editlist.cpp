/*
 * Lets the user tick members in a modal dialog and edit table cells in place under an owner's
 * control. The dialog turns the vault's flat user and group entries into one checkable list and
 * rebuilds the caller's vector from the ticks after OK. In the table, a delegate asks the owner
 * before it opens an editor and hands the finished text to the list's commit method, which asks
 * the owner again before the cell changes. An owner must therefore be set before cells can be
 * edited.
 */
#include "modules/workflow/editor/editlist.h"

#include "modules/workflow/editor/wfcommon.h"
#include "modules/workflow/model/wfdatabase.h"
#include "modules/workflow/model/wfgraph.h"

#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <map>
#include <set>

// ---------------------------------------------------------------- members dialog

bool wfed::gbShowMembersDlg(const QString &title, const QString &prompt, std::vector<MemberInfo> &members,
                            WorkflowGraph *graph, QWidget *parent)
{
    std::vector<UserGroupEntry> entries;
    if (graph)
        graph->mpoGetDatabase()->mvGetUsersAndGroups(entries);
    // Users and groups by kind and id, with each group's users.
    std::map<std::pair<int, int>, QString> names;
    // Keys pair a kind (0 user, 1 group) with an id, so user 5 and group 5 stay apart.
    std::map<int, std::vector<int>> groupUsers;
    // The entries come in three shapes: a user alone, a group alone, and a membership with both
    // ids set. For example, user 5 with group 0 gives a name, while user 5 with group 9 adds 5 to
    // the users of group 9.
    for (const UserGroupEntry &e : entries) {
        if (e.isUser && e.groupId == 0)
            names[{0, e.userId}] = e.name;
        else if (!e.isUser && e.userId == 0)
            names[{1, e.groupId}] = e.name;
        else if (e.userId != 0 && e.groupId != 0)
            groupUsers[e.groupId].push_back(e.userId);
    }
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("AddMemberDlg"));
    dialog.setWindowTitle(title);
    auto *layout = new QVBoxLayout(&dialog);
    auto *label = new QLabel(prompt, &dialog);
    setControlId(label, 1001);
    layout->addWidget(label);
    auto *list = new QListWidget(&dialog);
    setControlId(list, 1002);
    layout->addWidget(list);
    std::set<std::pair<int, int>> chosen;
    for (const MemberInfo &m : members)
        chosen.insert({m.isGroup ? 1 : 0, m.id});
    // Groups first, then users, each by name.
    std::vector<std::pair<QString, std::pair<int, int>>> rows;
    for (const auto &n : names)
        rows.push_back({n.second, n.first});
    // Kind 1 sorts before kind 0, which puts the groups on top; names compare without regard to
    // case.
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
        if (a.second.first != b.second.first)
            return a.second.first > b.second.first;
        return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
    });
    for (const auto &r : rows) {
        auto *item = new QListWidgetItem(
            wfed::namedIcon(r.second.first ? QStringLiteral("PNG_USERS") : QStringLiteral("PNG_USER")), r.first, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(chosen.count(r.second) ? Qt::Checked : Qt::Unchecked);
        // Kind and id travel with the row, so the ticks can be read back as keys without relying
        // on row order or names.
        item->setData(Qt::UserRole, r.second.first);
        item->setData(Qt::UserRole + 1, r.second.second);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Cancel leaves here, before the caller's vector has been touched.
    if (alertpane::prompter().runModal(dialog) != QDialog::Accepted)
        return false;
    std::set<std::pair<int, int>> ticked;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem *item = list->item(i);
        if (item->checkState() == Qt::Checked)
            ticked.insert({item->data(Qt::UserRole).toInt(), item->data(Qt::UserRole + 1).toInt()});
    }
    // Members that stay ticked keep their whole record, second text included; a repeated member is
    // kept once. With user 7 and group 3 passed in and user 8 ticked as well, the result is 7, 3,
    // 8.
    std::vector<MemberInfo> out;
    std::set<std::pair<int, int>> done;
    for (const MemberInfo &m : members) {
        const std::pair<int, int> key {m.isGroup ? 1 : 0, m.id};
        if (ticked.count(key) && done.insert(key).second)
            out.push_back(m);
    }
    // What is left are new members, in key order: users before groups, each by ascending id.
    for (const auto &key : ticked) {
        if (!done.insert(key).second)
            continue;
        MemberInfo m;
        m.id = key.second;
        m.isGroup = key.first;
        // The key is known to exist here, since rows are built from this map. A group without
        // memberships gets an empty user list.
        m.name = names[key];
        if (m.isGroup)
            m.memberIds = groupUsers[m.id];
        out.push_back(m);
    }
    members = std::move(out);
    return true;
}

// ---------------------------------------------------------------- EditListCtrl

namespace {

// Opens an editor only on cells the owner allows, aligned like the column.
class OwnerDelegate : public QStyledItemDelegate
{
public:
    explicit OwnerDelegate(EditListCtrl *list) : QStyledItemDelegate(list), m_list(list) {}
    // Returning null keeps the cell closed, which is how the owner's refusal takes effect for
    // every edit trigger.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        EditListOwner *owner = m_list->mpoGetOwner();
        if (!owner || m_list->columnCount() == 0 || !owner->mbCanEditCell(index.row(), index.column()))
            return nullptr;
        auto *edit = new QLineEdit(parent);
        setControlId(edit, 4097);
        const QVariant align = index.data(Qt::TextAlignmentRole);
        edit->setAlignment(align.isValid() ? Qt::Alignment(align.toInt()) : Qt::AlignLeft);
        (void)option;
        return edit;
    }
    // The model is bypassed on purpose: a refused text leaves the cell as it was. The cast relies
    // on createEditor making nothing but line edits.
    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const override
    {
        // The owner takes the text (and may change it) before the cell shows it.
        m_list->mbCommitCell(static_cast<QLineEdit *>(editor)->text(), index.row(), index.column());
    }

private:
    EditListCtrl *m_list;
};

} // namespace

EditListCtrl::EditListCtrl(QWidget *parent) : QTableWidget(parent)
{
    // The view does not take ownership of a delegate; the list is its parent and deletes it.
    setItemDelegate(new OwnerDelegate(this));
    // CurrentChanged opens the editor as soon as another cell becomes current, so one click or an
    // arrow key is enough.
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked
                    | QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setShowGrid(true);
    verticalHeader()->hide();
}

// The text is a local copy that the owner receives by reference, so the cell shows what the owner
// made of it. Without an owner the commit is refused.
bool EditListCtrl::mbCommitCell(QString text, int row, int column)
{
    if (!m_owner || !m_owner->mbOnCellEdited(row, column, text))
        return false;
    mvSetCellText(row, column, text);
    return true;
}

// A table cell has no item until one is set, so it is created on first use and then belongs to the
// table. The row and column must already exist.
void EditListCtrl::mvSetCellText(int row, int column, const QString &text)
{
    QTableWidgetItem *cell = item(row, column);
    if (!cell) {
        cell = new QTableWidgetItem;
        setItem(row, column, cell);
    }
    cell->setText(text);
}

QString EditListCtrl::moCellText(int row, int column) const
{
    const QTableWidgetItem *cell = item(row, column);
    return cell ? cell->text() : QString();
}
