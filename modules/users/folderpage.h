#pragma once
// The folder pages of the user and group dialogs: the folder permission page
// and the branch, copy-tree and cache option pages. Tab 0 shows the vault's
// folder tree: a chosen folder lists the permissions or options as they
// reach the edited items there, and a click sets one on that folder itself.
// Tab 1 lists the folders that carry a setting, with "Add..." and "Remove".
// In the user dialog, what the single edited user receives through a group
// gets the groups mark. The pages differ only in what a folder carries; the
// rows of folderrows.h hold those rules.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>

class FolderValueAssignmentRow;
class GroupMemberRow;
class ItemPropModel;
class QLabel;
class QPushButton;
class QTabBar;
class QVBoxLayout;
class SpUmAgent;
class SpUmFolderValue;
class UgItem;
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

class FolderValuePage : public QWidget
{
public:
    // The control ids and texts of a page.
    struct Controls
    {
        int tabs, tree, folders, values, add, remove;
        int label; // the label of the value list, 0 for none
        QString tab0, tab1, labelText;
        QString pickerTitle, pickerPrompt;
        // Whether the value list has the column of the groups mark.
        bool markColumn;
        // Whether the tree shows the items branch's items.
        bool treeShowsItems;
    };

    ~FolderValuePage() override;

    void mvOnTabChanged(int tab);
    void mvOnFolderTreeSelChanged();
    void mvOnFolderListItemChanged();
    void mvOnAddFolder();
    void mvOnRemoveFolder();
    // Closes the inheritance pop-ups of the value list.
    bool mbRemovePopUpDialogs();

    // Selects the tree's folder of a vault path ("\A\B\" or "A\B"), opening
    // its parents; false when there is no such folder.
    bool mbSelectFolder(const QString &path);

    QTabBar *tabs() const { return m_tabs; }
    VaultFolderTreeCtrl *tree() const { return m_tree; }
    VListCtrl *folderList() const { return m_folders; }
    VListCtrl *valueList() const { return m_values; }

protected:
    // owner: the user dialog in user mode (null in the group dialog).
    FolderValuePage(const Controls &controls, ItemPropModel &model, UserPropDlg *owner, QWidget *parent);
    // Connects the controls and opens tab 0; the last call of a page's
    // constructor, once its own controls are in place.
    void mvStart();

    // The page's layout: a page puts controls of its own between the tabs
    // (index 0) and the tree.
    QVBoxLayout *pageLayout() const { return m_layout; }
    // The vault's local view folder (shown in front of paths), or empty.
    QString rootText() const;
    // Whether the values received through groups are marked: one edited
    // user in the user dialog, with a vault.
    bool marksInherited() const;
    // The row of the folder list for a folder id, null when not listed.
    FolderValueAssignmentRow *mpoAssignedValueRow(long folderId) const;

    // A row of the page's kind over the edited items; record may be null.
    virtual FolderValueAssignmentRow *newRow(const QString &root, SpUmFolderValue *record,
                                             const QString &folderText) const = 0;
    // A record of the page's kind.
    virtual SpUmFolderValue *newRecord(long folderId, std::int64_t value, const QString &path) const = 0;
    // The records of the page's kind an edited user or group holds.
    virtual QList<SpUmFolderValue *> records(SpUmAgent &agent) const = 0;
    // What reaches an edited item at the folder (ids nearest first).
    virtual std::uint64_t valueInFolder(UgItem &item, const QList<long> &folderIds) const = 0;
    // Fills the value list with the bit rows of a folder row.
    virtual void addValueRows(FolderValueAssignmentRow &row) = 0;
    // The bits whose groups the inheritance pop-up names.
    virtual const QList<std::uint64_t> &markedBits() const = 0;
    // Whether the folder list shows a record.
    virtual bool listsRecord(const SpUmFolderValue &) const { return true; }
    // The setting a folder added with "Add..." starts with.
    virtual void startAssignment(FolderValueAssignmentRow &row) = 0;
    // Several selected folders: fills the value list for all of them at
    // once, where the page can (the default lists nothing).
    virtual void addSeveral(const QList<int> &) {}
    // The folder list's rows are about to be dropped.
    virtual void releaseSeveral() {}
    // Tab 0 or 1 is being shown (the page's own controls follow it).
    virtual void tabShown(int) {}

    ItemPropModel &m_model;
    UserPropDlg *m_owner;
    bool m_filling = false;

private:
    void fillFolderList();
    // Marks the value list's bits that the groups grant at the nearest
    // folder (by id, or by path when no ids are given) holding a record.
    void markInherited(const QList<long> &groups, const QList<long> &folderIds, const QStringList &paths);

    Controls m_controls;
    QVBoxLayout *m_layout = nullptr;
    QTabBar *m_tabs = nullptr;
    VaultFolderTreeCtrl *m_tree = nullptr;
    VListCtrl *m_folders = nullptr;
    VListCtrl *m_values = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_remove = nullptr;
};
