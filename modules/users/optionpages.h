#pragma once
// The folder option pages of the user and group dialogs: the branch page,
// the copy-tree page (folders a branch or a copy tree leaves out) and the
// cache page (folders whose local content is downloaded at login or cleared
// at logout), on the folder page base: a chosen folder lists the options as
// they reach the edited items there (from the nearest folder upwards that
// carries a setting), and the second tab lists the folders that carry one.

#include "modules/users/folderpage.h"
#include "modules/users/optionrows.h"

class QLabel;

class FolderOptionsPage : public FolderValuePage
{
public:
    // owner: the user dialog in user mode (null in the group dialog).
    FolderOptionsPage(FolderOptionKind kind, ItemPropModel &model, UserPropDlg *owner, QWidget *parent);

    // The row of the folder list for a folder id, null when not listed.
    FolderOptionAssignmentRow *mpoAssignedRow(long folderId) const;

    FolderOptionKind meGetKind() const { return m_kind; }
    VListCtrl *optionList() const { return valueList(); }

protected:
    FolderValueAssignmentRow *newRow(const QString &root, SpUmFolderValue *record,
                                     const QString &folderText) const override;
    SpUmFolderValue *newRecord(long folderId, std::int64_t value, const QString &path) const override;
    QList<SpUmFolderValue *> records(SpUmAgent &agent) const override;
    std::uint64_t valueInFolder(UgItem &item, const QList<long> &folderIds) const override;
    void addValueRows(FolderValueAssignmentRow &row) override;
    const QList<std::uint64_t> &markedBits() const override;
    bool listsRecord(const SpUmFolderValue &record) const override;
    void startAssignment(FolderValueAssignmentRow &row) override;
    void tabShown(int tab) override;

private:
    FolderOptionKind m_kind;
    QLabel *m_caption0 = nullptr;
    QLabel *m_caption1 = nullptr;
};
