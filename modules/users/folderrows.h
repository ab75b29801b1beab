#pragma once
// The rows behind the folder, workflow state and workflow transition
// permission lists of the user and group dialogs. An assignment row gathers
// the folder rights records of every edited user or group for one folder and
// counts, per permission bit, how many of them hold it; its bit rows show
// all (1), none (0) or some (2) and a click sets or clears the bit for every
// edited item at once. A group of assignment rows does the same over several
// folders; the state and transition selections do it over the picked states
// or transitions of one workflow.
//
// Rows are reference counted; a list holds one reference per row, a bit row
// one on its owner. Everything runs on the dialog's thread.

#include "modules/users/shared/rightsrows.h"

#include "shared/ui/vlistctrlitem.h"

#include "platform/refobj.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <set>

class SpUmFolderRights;
class SpUmFolderValue;
class UgItem;
class VListCtrl;

// 1 an ordinary vault folder, 2 a folder of the items branch.
enum FolderType : long { FolderType_Normal = 1, FolderType_Items = 2 };

namespace folderrows {

// The folder permission bits in ascending order (2^0 to 2^35 without 2^26).
const QList<std::uint64_t> &allFolderBits();
// Whether a folder of the type lists the bit (six bits are not listed in
// item folders).
bool gbIsListed(std::uint64_t bit, long folderType);
// The shown name of a folder permission bit and its description (empty when
// there is none); the built-in English texts when no language file holds
// them.
QString gsFolderBitName(std::uint64_t bit);
QString gsFolderBitDescription(std::uint64_t bit);
// The bits of the state permissions (19) and of the transition permissions.
const QList<std::uint64_t> &stateBits();
const QList<std::uint64_t> &transitionBits();
QString gsTransitionBitName(std::uint64_t bit);
// The English word the items branch is shown under ("Items").
QString gsItemsText();
// Marks the bit rows of a list: a row is inherited when the mask holds its
// bit, and then names the groups collected for that bit.
void gvMarkBitRows(VListCtrl *list, std::uint64_t mask, const QMap<std::uint64_t, std::set<QString>> &names);
// Closes the inheritance pop-ups of a list's bit rows.
void gvCloseBitRowPopUps(VListCtrl *list);

} // namespace folderrows

// One folder's row over the edited users or groups, whatever the folder
// carries for them: permission bits, or the branch, copy-tree or cache
// options. It holds each edited item's record for the folder and counts, per
// bit, how many records hold it; a bit reads all (1), none (0) or some (2),
// and setting one writes the folder's new value into every edited item. The
// kinds differ only in the bits they count and in how an item takes a value.
class FolderValueAssignmentRow : public VListCtrlItem
{
public:
    ~FolderValueAssignmentRow() override;
    FolderValueAssignmentRow(const FolderValueAssignmentRow &) = delete;
    FolderValueAssignmentRow &operator=(const FolderValueAssignmentRow &) = delete;

    void mvGetText(int column, QString &text, int length) override;
    int miGetImage(int column) override;
    int miGetImage() override;

    const QList<UgItem *> &mGetSelItems() const { return m_items; }
    virtual CheckState meGetRightState(std::uint64_t bit);
    // Sets (on) or clears the bit for every edited item; every other bit
    // that all or none of them hold is sent along, mixed bits stay each
    // item's own. An item without a record for the folder gets one.
    virtual void mvSetRightState(std::uint64_t bit, bool on);
    const QMap<std::uint64_t, int> *moGetBitCountMap() const { return &m_counts; }

    // Takes a reference on the record and counts its bits.
    void mvAddRecord(SpUmFolderValue *record);
    // Removes this folder's setting from every edited item.
    void mvDelete();
    // The folder id of the first listed record (0 without one).
    long mlGetFolderID() const;
    long meGetFolderType() const { return m_type; }
    // The folder's path and those of its parents, nearest first, built on
    // the first call (later calls return the same list).
    const QStringList &moGetAllFolderPaths(const QString &prefix);

protected:
    // rootText: shown in front of the path (trailing backslashes removed);
    // items: the dialog's edited items (not owned, must outlive the row);
    // folderText: "<items>" in it makes an item folder.
    FolderValueAssignmentRow(const QString &rootText, const QList<UgItem *> &items, const QString &folderText);

    // All, none or some of the edited items, from the counts.
    CheckState meCountedState(std::uint64_t bit) const;
    // The bits a record's value is counted by.
    virtual const QList<std::uint64_t> &countedBits() const = 0;
    // Gives one edited item the folder's bits to set and to clear.
    virtual void mvApply(UgItem &item, std::uint64_t set, std::uint64_t clear, long folder, const QString &path) = 0;
    // Removes the folder's setting from one edited item.
    virtual void mvDeleteFrom(UgItem &item, long folder) = 0;

    QList<UgItem *> m_items;
    QList<SpUmFolderValue *> m_records; // one reference each
    QMap<std::uint64_t, int> m_counts;

private:
    QString m_root;
    QStringList m_paths;
    bool m_pathsBuilt = false;
    long m_type = FolderType_Normal;
};

// The folder permissions of the edited items at one folder.
class FolderRightAssignmentRow : public FolderValueAssignmentRow
{
public:
    // record: may be null.
    FolderRightAssignmentRow(const QString &rootText, SpUmFolderRights *record, const QList<UgItem *> &items,
                             const QString &folderText);

    // Appends one bit row per listed bit of the folder type.
    virtual void mvAddRightsToList(VListCtrl &list, long folderType);

    void mvAddAssignment(SpUmFolderRights *record);
    void mvRemoveAssignment(std::uint64_t rights);
    void mvRemoveAllAssignments();
    const QList<SpUmFolderValue *> &assignments() const { return m_records; }
    static int miGetRightsCount();

protected:
    const QList<std::uint64_t> &countedBits() const override;
    void mvApply(UgItem &item, std::uint64_t set, std::uint64_t clear, long folder, const QString &path) override;
    void mvDeleteFrom(UgItem &item, long folder) override;
};

// Several folder rows at once (never shown as a row of its own).
class FolderRightAssignmentGroup : public FolderRightAssignmentRow
{
public:
    FolderRightAssignmentGroup(const QString &rootText, const QList<UgItem *> &items);
    ~FolderRightAssignmentGroup() override;

    void mvGetText(int column, QString &text, int length) override;
    int miGetImage() override;
    CheckState meGetRightState(std::uint64_t bit) override;
    void mvSetRightState(std::uint64_t bit, bool on) override;

    // Drops the member rows; adds one (taking a reference).
    void mvClearRows();
    void mvAddRow(FolderRightAssignmentRow *row);
    int miRowCount() const { return int(m_rows.size()); }

private:
    QList<FolderRightAssignmentRow *> m_rows; // one reference each
};

// One bit of an assignment row (a permission, or an option; or a state or
// transition permission of a selection): the check over the edited items,
// and the groups mark in column 1.
class FolderValueBitRow : public VListCtrlItem
{
public:
    FolderValueBitRow(FolderValueAssignmentRow *owner, std::uint64_t bit, const QString &text);
    ~FolderValueBitRow() override;
    FolderValueBitRow(const FolderValueBitRow &) = delete;
    FolderValueBitRow &operator=(const FolderValueBitRow &) = delete;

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

    std::uint64_t meGetBit() const { return m_bit; }
    QString moGetText() const { return m_text; }
    bool mbHasInhPerm() const { return m_inherited; }
    void mvSetInhPerm(bool inherited) { m_inherited = inherited; }
    void mvSetGroupData(const std::set<QString> &groups) { m_groups = groups; }
    void moSetUserData();
    const InhGroupData &moGetPopUpData() const { return m_popupData; }
    bool mbShowInhDialog(bool show, int column, QRect &iconRect, VListCtrl *list);
    bool mbRemovePopUpDialog();

private:
    RefPtr<FolderValueAssignmentRow> m_owner;
    std::uint64_t m_bit;
    QString m_text;
    bool m_inherited = false;
    std::set<QString> m_groups;
    rightsrows::InhPopup *m_popup = nullptr; // owned
    InhGroupData m_popupData;
};

// A permission bit of a folder row, a state selection or a transition
// selection.
class FolderRightBitRow : public FolderValueBitRow
{
public:
    using FolderValueBitRow::FolderValueBitRow;
};

// The state permissions of the edited items over the picked states of one
// workflow.
class StateRightSelectionRow : public FolderRightAssignmentRow
{
public:
    StateRightSelectionRow(long workflowId, const QStringList &stateNames, const QList<UgItem *> &items);

    CheckState meGetRightState(std::uint64_t bit) override;
    void mvSetRightState(std::uint64_t bit, bool on) override;
    void mvAddStateRightsToList(VListCtrl &list);
    static int miGetRightsCount();

private:
    QStringList m_names;
    long m_workflowId;
};

// The transition permissions over the picked transitions of one workflow.
// Bit 2 includes bit 1: granting 2 grants 1, withdrawing 1 withdraws 2.
class TransitionRightSelectionRow : public FolderRightAssignmentRow
{
public:
    TransitionRightSelectionRow(long workflowId, const QList<long> &transitionIds, const QList<UgItem *> &items);

    CheckState meGetRightState(std::uint64_t bit) override;
    void mvSetRightState(std::uint64_t bit, bool on) override;
    void mvAddTransitionRightsToList(VListCtrl &list);
    static int miGetRightsCount();

private:
    QList<long> m_ids;
    long m_workflowId;
    VListCtrl *m_list = nullptr; // repainted when a linked bit changed
};
