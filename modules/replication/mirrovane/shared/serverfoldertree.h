#pragma once
// The folders of an archive server (the root folders under which vaults are
// placed), read through an archive-server manager: the connected server,
// and "Remote Computers" with the computers the server knows, each with its
// folders. Sub-folders are read when a branch opens and read again after it
// was closed. Only folder items count as a selection.

#include "platform/hresult.h"
#include "platform/refobj.h"

#include <QString>
#include <QTreeWidget>

class IFVManager;

namespace replication {

class VaultFolderTreeCtrl : public QTreeWidget
{
public:
    // Item data (Qt::UserRole) of the tree's items.
    enum ItemKind : int { ikComputer = 0, ikRemoteGroup = 1, ikFolder = 2, ikPlaceholder = -1 };

    explicit VaultFolderTreeCtrl(QWidget *parent = nullptr);
    ~VaultFolderTreeCtrl() override;

    // Builds the tree afresh on the manager; a failure of the server is
    // shown and returned (E_INVALIDARG without a manager).
    HRESULT mhInitialize(IFVManager *manager);
    // "<local>\A\B" for folder B in A of the connected server, "S1\A" for
    // folder A of remote computer S1.
    QString moGetItemPath(QTreeWidgetItem *item) const;
    // The selected folder's path; false without a selected folder item.
    bool mbGetSelectedFolder(QString &path) const;
    bool mbHasSubFolders(QTreeWidgetItem *item) const;
    // The number of sub-folder reads (tests see a branch read again).
    int miReadCount() const { return m_reads; }

private:
    void onExpanded(QTreeWidgetItem *item);
    void onCollapsed(QTreeWidgetItem *item);
    static void addPlaceholder(QTreeWidgetItem *item);

    RefPtr<IFVManager> m_manager;
    mutable int m_reads = 0;
    bool m_filling = false;
};

} // namespace replication
