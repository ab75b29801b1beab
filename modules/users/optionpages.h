#pragma once
// The folder option pages of the user and group dialogs: the branch page,
// the copy-tree page (folders a branch or a copy tree leaves out) and the
// cache page (folders whose local content is downloaded at login or cleared
// at logout). Tab 0 shows the vault's folder tree: a chosen folder lists the
// options as they reach the edited items there (from the nearest folder
// upwards that carries a setting), and a click sets an option on that folder
// itself. Tab 1 lists the folders that carry a setting, with "Add..." and
// "Remove". In the user dialog the options the user receives through a group
// get the groups mark.

#include "modules/users/optionrows.h"

#include <QMap>
#include <QWidget>

class GroupMemberRow;
class ItemPropModel;
class QLabel;
class QPushButton;
class QTabBar;
class SpUmUserGroup;
class UserPropDlg;
class VListCtrl;
class VaultFolderTreeCtrl;

// The groups in which the user of the membership map is a member at a
// folder: walking the folders from the chosen one up to the root, a member
// entry adds its group unless a nearer entry marked the user as no member of
// it. By id, or by path (case-insensitive, one trailing backslash ignored;
// the walk stops after a path at which a non-member entry matched).
QList<long> gvCollectFolderRowsById(const QMap<QString, GroupMemberRow *> &memberships, const QList<long> &folderIds);
QList<long> gvCollectFolderRowsByPath(const QMap<QString, GroupMemberRow *> &memberships,
                                      const QStringList &folderPaths);

class FolderOptionsPage : public QWidget
{
public:
    // owner: the user dialog in user mode (null in the group dialog).
    FolderOptionsPage(FolderOptionKind kind, ItemPropModel &model, UserPropDlg *owner, QWidget *parent);
    ~FolderOptionsPage() override;

    void mvOnTabChanged(int tab);
    void mvOnFolderTreeSelChanged();
    void mvOnFolderListItemChanged();
    void mvOnAddFolder();
    void mvOnRemoveFolder();
    bool mbRemovePopUpDialogs();

    // Selects the tree's folder of a vault path ("A\B"), opening its
    // parents; false when there is no such folder.
    bool mbSelectFolder(const QString &path);
    // The row of the folder list for a folder id, null when not listed.
    FolderOptionAssignmentRow *mpoAssignedRow(long folderId) const;

    FolderOptionKind meGetKind() const { return m_kind; }
    QTabBar *tabs() const { return m_tabs; }
    VaultFolderTreeCtrl *tree() const { return m_tree; }
    VListCtrl *folderList() const { return m_folders; }
    VListCtrl *optionList() const { return m_options; }

private:
    QString rootText() const;
    void fillFolderList();
    // The options of the list rows that reach the user through the groups,
    // found at the folder ids (by id) or at the paths (by path).
    void markInherited(const QList<long> &groups, const QList<long> &folderIds, const QStringList &paths);

    FolderOptionKind m_kind;
    ItemPropModel &m_model;
    UserPropDlg *m_owner;
    QTabBar *m_tabs = nullptr;
    QLabel *m_caption0 = nullptr;
    QLabel *m_caption1 = nullptr;
    VaultFolderTreeCtrl *m_tree = nullptr;
    VListCtrl *m_folders = nullptr;
    VListCtrl *m_options = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_remove = nullptr;
    bool m_filling = false;
};
