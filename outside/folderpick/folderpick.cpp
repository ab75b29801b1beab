// The vault folder picker library: a modal tree of the vault's folders, read
// folder by folder as branches open.

#include "outside/folderpick/folderpickdlg.h"

#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/wordhall/controlid.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The id given to the top item, from which the first read of children starts.
constexpr long kRootFolder = 1;
constexpr int kIdRole = Qt::UserRole;
constexpr int kPathRole = Qt::UserRole + 1;
// Marks a folder whose children have been asked for, so that load runs once for each item.
constexpr int kLoadedRole = Qt::UserRole + 2;

// Shows the folder tree. Each item carries its id and its full path, so the caller can take both
// from the chosen item without walking up the tree.
class FolderTreeDlg final : public QDialog
{
public:
    enum Id : int { idcTree = 1001, idcPrompt = 1002 };

    FolderTreeDlg(QWidget *parent, SpMgr *mgr, long userId, const QString &root, const QString &title,
                  const QString &prompt)
        : QDialog(parent)
        , m_project(mgr ? mgr->mpoGetSp<SpProject>() : nullptr)
        , m_userId(userId)
        , m_root(root)
    {
        setObjectName(QStringLiteral("FolderpickDlg"));
        setWindowTitle(title.isEmpty() ? QStringLiteral("Select Folder") : title);
        auto *text = new QLabel(prompt, this);
        setControlId(text, idcPrompt);
        m_tree = new QTreeWidget(this);
        m_tree->setHeaderHidden(true);
        setControlId(m_tree, idcTree);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(text);
        layout->addWidget(m_tree, 1);
        layout->addWidget(buttons);
        auto *top = new QTreeWidgetItem(m_tree, {root.isEmpty() ? QStringLiteral("$") : root});
        top->setData(0, kIdRole, qint64(kRootFolder));
        // Each path ends in a backslash, so a child only appends its name and another one:
        // "Vault\" and "Parts" give "Vault\Parts\". The "$" shown for an empty root is a label
        // only and does not enter the path.
        top->setData(0, kPathRole, QString(root + QLatin1Char('\\')));
        // The item has no children yet, so the expander must be forced; without it the user could
        // not open the branch.
        top->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        // Connected before the top item is expanded below, because that expansion is what reads
        // the first level.
        connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *item) { load(item); });
        m_tree->setCurrentItem(top);
        top->setExpanded(true);
        resize(360, 420);
    }

    // Reads the children of a folder the first time it opens.
    void load(QTreeWidgetItem *item)
    {
        if (!m_project || item->data(0, kLoadedRole).toBool())
            return;
        // Without this mark, closing and reopening a branch would add its children a second time.
        item->setData(0, kLoadedRole, true);
        Lst<SpProject::ChildList> children;
        if (FAILED(m_project->mhGetChildList(long(item->data(0, kIdRole).toLongLong()), m_userId, children, false,
                                             false, true, false)))
            return;
        for (const SpProject::ChildList &c : children) {
            auto *child = new QTreeWidgetItem(item, {c.moName.moGetText()});
            child->setData(0, kIdRole, qint64(c.mlID));
            child->setData(0, kPathRole,
                           QString(item->data(0, kPathRole).toString() + c.moName.moGetText() + QLatin1Char('\\')));
            // The count returned with each folder decides whether it gets an expander, so its own
            // children need not be read just to draw it.
            child->setChildIndicatorPolicy(c.mlChildCount > 0 ? QTreeWidgetItem::ShowIndicator
                                                              : QTreeWidgetItem::DontShowIndicator);
        }
    }

    QTreeWidgetItem *current() const { return m_tree->currentItem(); }

private:
    SpProject *m_project;
    long m_userId;
    QString m_root;
    QTreeWidget *m_tree;
};

} // namespace

// Answers the chosen folder's id, or 0 when cancelled. The root answers 1, so it cannot be
// mistaken for a cancel. `path`, `ids` and `count` are written only on success; the unnamed
// parameters have no effect.
extern "C" __attribute__((visibility("default"))) int gbFolderpick(QWidget *parent, int, int, FolderpickDlgHook *hook,
                                                                   void *, SpMgr *mgr, const QString &root,
                                                                   const QString &title, const QString &prompt,
                                                                   QString &path, std::vector<long> &ids, long &count,
                                                                   long userId, bool, bool, bool)
{
    // Kept across the loop, so a refused choice returns to the tree with its open branches and
    // selection.
    FolderTreeDlg dlg(parent, mgr, userId, root, title, prompt);
    for (;;) {
        if (alertpane::prompter().runModal(dlg) != QDialog::Accepted)
            return 0;
        // Null when no item is current; OK then just shows the picker again.
        QTreeWidgetItem *item = dlg.current();
        if (!item)
            continue;
        const QString chosen = item->data(0, kPathRole).toString();
        // The caller may refuse the folder; the picker then stays open.
        if (hook && !hook->mbOnFolder(2, &dlg, nullptr, chosen))
            continue;
        const long id = long(item->data(0, kIdRole).toLongLong());
        path = chosen;
        // Replaces whatever the caller's vector held: the picker selects one folder, so `ids` has
        // one entry and `count` is 1.
        ids.assign(1, id);
        count = 1;
        return int(id);
    }
}
