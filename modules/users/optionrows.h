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
// The rows are the folder permission rows' own (folderrows.h), counting the
// options in place of permission bits.

#include "modules/users/folderrows.h"

#include <QList>
#include <QString>

#include <cstdint>

class SpUmFolderBranchOpt;
class SpUmFolderCacheOpt;
class SpUmFolderCopyTreeOpt;
class SpUmFolderValue;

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

// The options of one kind that the edited items carry at one folder.
class FolderOptionAssignmentRow : public FolderValueAssignmentRow
{
public:
    // record: may be null; the rest as for the folder permission rows.
    FolderOptionAssignmentRow(FolderOptionKind kind, const QString &rootText, SpUmFolderValue *record,
                              const QList<UgItem *> &items, const QString &folderText);

    FolderOptionKind meGetKind() const { return m_kind; }
    // Appends one option row per option the folder type lists.
    void mvAddOptsToList(VListCtrl &list, long folderType);
    CheckState meGetOptsState(std::uint32_t option) const { return meCountedState(option); }
    void mvSetOptsState(std::uint32_t option, bool on) { mvSetRightState(option, on); }
    void mvAddAssignment(SpUmFolderValue *record) { mvAddRecord(record); }
    const QList<SpUmFolderValue *> &assignments() const { return m_records; }

protected:
    const QList<std::uint64_t> &countedBits() const override;
    void mvApply(UgItem &item, std::uint64_t set, std::uint64_t clear, long folder, const QString &path) override;
    void mvDeleteFrom(UgItem &item, long folder) override;

private:
    FolderOptionKind m_kind;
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
class FolderOptRow : public FolderValueBitRow
{
public:
    FolderOptRow(FolderOptionAssignmentRow *owner, std::uint32_t option, const QString &text)
        : FolderValueBitRow(owner, option, text)
    {}
};
