#pragma once
// The add-membership dialog: lists every user of the vault (to add to the
// groups a group dialog edits) or every group (to make the users a user
// dialog edits members of). The ticked rows enter the caller's member map,
// bound to the folder the dialog names (the vault root unless another
// folder is typed). Nothing is written to the vault here.

#include "modules/users/memberrow.h"

#include "shared/adminbase/dlldlg.h"

#include "platform/refobj.h"

#include <QList>
#include <QMap>

class CIconicEditBox;
class VListCtrl;
class VaultInfo;

class AddMemberDlg : public CDllDlg
{
public:
    static constexpr int kTemplate = 4005;
    enum Mode { kUsers = 0, kGroups = 1 };

    // mode: kUsers adds users to a group, kGroups groups to a user;
    // editedCount: how many groups or users the calling dialog edits.
    AddMemberDlg(int mode, int editedCount, QMap<QString, GroupMemberRow *> &members, VaultInfo *vault,
                 QWidget *parent);
    ~AddMemberDlg() override;

    bool OnInitDialog() override;
    void accept() override;

    // "...": the folder selection dialog; the chosen folder's path goes into
    // the folder box.
    void mvOnChooseFolder();
    // Quick search over the first two columns.
    void mvFilterList(const QString &text);

    const QList<GroupMemberRow *> &candidates() const { return m_candidates; }
    VListCtrl *list() const { return m_list; }
    int miGetFolderId() const { return m_folderId; }

private:
    // The folder the typed text names (1 for the vault root); 0 when the
    // text names no folder of the vault.
    long folderOfText(const QString &typed) const;

    int m_mode;
    int m_edited;
    QMap<QString, GroupMemberRow *> &m_members;
    RefPtr<VaultInfo> m_vault;
    QList<GroupMemberRow *> m_candidates; // one reference each
    QString m_rootName;
    int m_folderId = 1;
    VListCtrl *m_list = nullptr;
    CIconicEditBox *m_search = nullptr;
    int m_clearIcon = -1;
};
