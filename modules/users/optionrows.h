#pragma once
// The rows behind the folder option pages of the user and group dialogs:
// the branch exclusion, the copy-tree exclusion and the two cache options a
// user or group may carry per folder. An assignment row gathers the option
// records of every edited user or group for one folder and counts, per
// option, how many of them hold it; its option rows show all (1), none (0)
// or some (2), and a click sets or clears the option for every edited item
// at once. The three kinds behave alike and differ only in their records,
// their options and their texts.
//
// Rows are reference counted; a list holds one reference per row, an
// option row one on its owner. Everything runs on the dialog's thread.

#include "modules/users/shared/rightsrows.h"

#include "shared/ui/vlistctrlitem.h"

#include "platform/refobj.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <set>

class SpUmFolderBranchOpt;
class SpUmFolderCacheOpt;
class SpUmFolderCopyTreeOpt;
class SpUmFolderValue;
class UgItem;
class VListCtrl;

// The three per-folder option sets.
enum class FolderOptionKind : int { Branch = 0, CopyTree = 1, Cache = 2 };

namespace optionrows {

// The options of a kind a folder of the type lists: option 1, and for the
// cache also option 2 outside the items branch.
QList<std::uint32_t> options(FolderOptionKind kind, long folderType);
// The shown name and the description of an option (built-in English when no
// language file holds them).
QString gsOptionName(FolderOptionKind kind, std::uint32_t option);
QString gsOptionDescription(FolderOptionKind kind, std::uint32_t option);

} // namespace optionrows

class FolderOptionAssignmentRow : public VListCtrlItem
{
public:
    // rootText: shown in front of the path (trailing backslashes removed);
    // record: may be null; items: the dialog's edited items (not owned, must
    // outlive the row); folderText: "<items>" in it makes an item folder.
    FolderOptionAssignmentRow(FolderOptionKind kind, const QString &rootText, SpUmFolderValue *record,
                              const QList<UgItem *> &items, const QString &folderText);
    ~FolderOptionAssignmentRow() override;
    FolderOptionAssignmentRow(const FolderOptionAssignmentRow &) = delete;
    FolderOptionAssignmentRow &operator=(const FolderOptionAssignmentRow &) = delete;

    void mvGetText(int column, QString &text, int length) override;
    int miGetImage(int column) override;
    int miGetImage() override;

    FolderOptionKind meGetKind() const { return m_kind; }
    const QList<UgItem *> &mGetSelItems() const { return m_items; }
    // Appends one option row per option the folder type lists.
    void mvAddOptsToList(VListCtrl &list, long folderType);
    CheckState meGetOptsState(std::uint32_t option) const;
    // Sets (on) or clears the option for every edited item; every other
    // option that all or none of them hold is sent along, mixed ones stay
    // each item's own. An item without a record for the folder gets one.
    void mvSetOptsState(std::uint32_t option, bool on);

    void mvAddAssignment(SpUmFolderValue *record);
    // Removes this folder's setting from every edited item.
    void mvDelete();
    // The folder id of the first listed record (0 without one).
    long mlGetFolderID() const;
    long meGetFolderType() const { return m_type; }
    const QList<SpUmFolderValue *> &assignments() const { return m_records; }
    // The folder's path and those of its parents, nearest first, built on
    // the first call (later calls return the same list).
    const QStringList &moGetAllFolderPaths(const QString &prefix);

private:
    FolderOptionKind m_kind;
    QList<UgItem *> m_items;
    QList<SpUmFolderValue *> m_records; // one reference each
    QString m_root;
    QMap<std::uint32_t, int> m_counts;
    QStringList m_paths;
    bool m_pathsBuilt = false;
    long m_type = 1;
};

class FolderBranchAssignmentRow : public FolderOptionAssignmentRow
{
public:
    FolderBranchAssignmentRow(const QString &rootText, SpUmFolderBranchOpt *record, const QList<UgItem *> &items,
                              const QString &folderText);
};

class FolderCopyTreeAssignmentRow : public FolderOptionAssignmentRow
{
public:
    FolderCopyTreeAssignmentRow(const QString &rootText, SpUmFolderCopyTreeOpt *record, const QList<UgItem *> &items,
                                const QString &folderText);
};

class FolderCacheAssignmentRow : public FolderOptionAssignmentRow
{
public:
    FolderCacheAssignmentRow(const QString &rootText, SpUmFolderCacheOpt *record, const QList<UgItem *> &items,
                             const QString &folderText);
};

// One option of an assignment row: the check over the edited items, and
// the groups mark in column 1.
class FolderOptRow : public VListCtrlItem
{
public:
    FolderOptRow(FolderOptionAssignmentRow *owner, std::uint32_t option, const QString &text);
    ~FolderOptRow() override;
    FolderOptRow(const FolderOptRow &) = delete;
    FolderOptRow &operator=(const FolderOptRow &) = delete;

    void mvGetText(int column, QString &text, int length) override;
    int miGetImage(int column) override;
    int miGetImage() override;
    bool mbOnInput(VListBits bits, const QPoint &point, unsigned keys, int item, int column, VListCtrl &list) override;
    void mvSetCheck(int column, int state) override;
    int miGetCheck(int column) override;
    bool mbOnMouseMoveImpl(int item, int column, QRect &iconRect, unsigned keys, QPoint &point,
                           VListCtrl *list) override;
    bool mbOnMouseHoverImpl(int item, int column, QRect &iconRect, unsigned keys, QPoint &point,
                            VListCtrl *list) override;

    std::uint32_t meGetBit() const { return m_option; }
    QString moGetText() const { return m_text; }
    bool mbHasInhPerm() const { return m_inherited; }
    void mvSetInhPerm(bool inherited) { m_inherited = inherited; }
    void mvSetGroupData(const std::set<QString> &groups) { m_groups = groups; }
    void moSetUserData();
    const InhGroupData &moGetPopUpData() const { return m_popupData; }
    bool mbShowInhDialog(bool show, int column, QRect &iconRect, VListCtrl *list);
    bool mbRemovePopUpDialog();

private:
    RefPtr<FolderOptionAssignmentRow> m_owner;
    std::uint32_t m_option;
    QString m_text;
    bool m_inherited = false;
    std::set<QString> m_groups;
    rightsrows::InhPopup *m_popup = nullptr; // owned
    InhGroupData m_popupData;
};
