#pragma once
// "Permission Assignments": the vault's folder tree beside the users (or the
// groups) that hold any folder permission in the selected folder. Opened
// from the menu of the Users and the Groups node. "Select Vault Folder": the
// same tree, to pick one folder (its path and id).

#include "shared/ui/vlistctrlitem.h"

#include <QDialog>
#include <QString>

#include <cstdint>

class SpMgr;
class VListCtrl;
class VaultFolderTreeCtrl;

// One owner of permissions in a folder.
class PermItem : public VListCtrlItem
{
public:
    PermItem(std::int32_t id, std::int64_t rights, std::int32_t kind, const QString &name);

    void mvGetText(int column, QString &text, int length) override;
    int miGetImage(int column) override;
    int miGetImage() override { return 0; }

    std::int32_t mlGetID() const { return m_id; }
    std::int64_t mllGetRights() const { return m_rights; }
    std::int32_t mlGetKind() const { return m_kind; }
    QString moGetName() const { return m_name; }

private:
    std::int32_t m_id;
    std::int64_t m_rights;
    std::int32_t m_kind;
    QString m_name;
};

class PermissionAssignmentsDlg : public QDialog
{
public:
    // mgr: the vault's data-access manager (one reference held); groups:
    // list groups instead of users; userId: the logged-in user.
    PermissionAssignmentsDlg(SpMgr *mgr, bool groups, long userId, QWidget *parent);
    ~PermissionAssignmentsDlg() override;

    // Builds the controls and selects the vault root; false (the dialog is
    // not shown) when the folder tree cannot be read.
    bool OnInitDialog();
    // Runs the dialog through the prompter; its result is not used.
    int DoModal();
    // Lists the owners of the selected folder.
    void mvOnFolderChanged();

    VaultFolderTreeCtrl *tree() const { return m_tree; }
    VListCtrl *owners() const { return m_owners; }

private:
    SpMgr *m_mgr; // one reference
    bool m_groups;
    long m_userId;
    VaultFolderTreeCtrl *m_tree = nullptr;
    VListCtrl *m_owners = nullptr;
};

class SelectVaultFolderDlg : public QDialog
{
public:
    // mgr: the vault's data-access manager (one reference held); userId: the
    // logged-in user.
    SelectVaultFolderDlg(SpMgr *mgr, long userId, QWidget *parent);
    ~SelectVaultFolderDlg() override;

    // Builds the controls and selects the vault root; false (the dialog is
    // not shown) when the folder tree cannot be read.
    bool OnInitDialog();
    // Rejected when the tree cannot be read; Accepted after a folder was
    // chosen.
    int DoModal();
    // Takes the selected folder (OK).
    void accept() override;

    // The chosen folder: its path without leading and trailing backslashes
    // ("Demo\\Projects") and its id.
    QString moGetPath() const { return m_path; }
    long mlGetFolderId() const { return m_folderId; }
    VaultFolderTreeCtrl *tree() const { return m_tree; }

private:
    SpMgr *m_mgr; // one reference
    long m_userId;
    VaultFolderTreeCtrl *m_tree = nullptr;
    QString m_path;
    long m_folderId = 0;
};
