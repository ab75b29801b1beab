#pragma once
// DbTreeCtrl: a tree of the vault's folders below one root folder, from which
// the user picks a folder. A folder's children are read from the vault when
// it is expanded and dropped again when it is collapsed, so the tree shows
// the vault's current folders of the branches that are open.

#include <QIcon>
#include <QTreeWidget>

#include <map>

class SpMgr;

class DbTreeCtrl : public QTreeWidget
{
public:
    explicit DbTreeCtrl(QWidget *parent = nullptr);

    // Binds the tree to a vault connection (not owned; it must outlive the
    // tree's use) and shows the root folder with its expand button.
    // `showAll` shows every child folder, not only those the data layer
    // flags as visible. Always true.
    bool mbInit(SpMgr *manager, long userId, const QIcon &rootClosed, const QIcon &rootOpen, const QIcon &folderClosed,
                const QIcon &folderOpen, long rootFolder, const QString &rootName, bool showAll);
    // The folder id of the selected item, 0 when none is selected or the
    // tree is not bound.
    long mlGetSelectedFolder() const;
    // The folder an item stands for (0 for none).
    long mlFolderOf(const QTreeWidgetItem *item) const;
    // How many child lists were read from the vault so far.
    int miReads() const { return m_reads; }

private:
    bool mbListChildren(long folderId, bool checkOnly, QTreeWidgetItem *parent);
    void mvAddFolderItem(QTreeWidgetItem *parent, long folderId, const QString &name);
    void mvSetExpandButton(QTreeWidgetItem *item, long folderId);
    void mvDeleteChildren(QTreeWidgetItem *item);
    void mvOnExpanded(QTreeWidgetItem *item);
    void mvOnCollapsed(QTreeWidgetItem *item);

    SpMgr *m_manager = nullptr;
    long m_userId = 0;
    bool m_showAll = false;
    QTreeWidgetItem *m_root = nullptr;
    std::map<const QTreeWidgetItem *, long> m_folders;
    QIcon m_icons[4];
    int m_reads = 0;
};
