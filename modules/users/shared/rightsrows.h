#pragma once
// The rows of the permission lists that several deliverables share: a
// search card, file template, task or file-visibility group (RightsRow), a
// bill-of-materials column set with its two rights (BOMRightsRow) and a
// column set with "View" and "Preferred" (ColumnSetRightsRow). Each row shows
// its states as image indices of the owner's image list and changes them on
// the user's clicks; when one user is edited, a right received through a
// group carries the groups mark, and resting the mouse on it lists the
// granting groups in a small pop-up.
//
// The rows keep no process-wide state. Their virtual slot order is part of
// the contract with the card editor and the column-set module.

#include "shared/ui/vlistctrlitem.h"

#include "outside/querion/spstr.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <set>

class QWidget;
struct CardNfoEx;

// The state of one right over the edited users and groups. A click never
// produces the mixed state.
enum CheckState : int { CheckState_NotGranted = 0, CheckState_Granted = 1, CheckState_Mixed = 2 };

// What the inheritance pop-up lists: a title and the granting groups
// (ordered, no duplicates).
struct InhGroupData
{
    QString moTitle;
    std::set<QString> moGroups;
};

namespace rightsrows {

// Image indices of the property dialogs' image list that the rows use.
enum Image : int {
    imgCheckNo = 0,
    imgCheck = 1,
    imgCheckHalf = 2,
    imgGroups = 5,
    imgEmpty = 6,
    imgCheckDisabled = 15,
    imgCard = 20,
    imgBom = 21,
    imgWeldmentCutList = 22,
    imgItemBom = 23,
    imgTemplate = 24,
    imgCheckDisabledNo = 25,
    imgTask = 27
};

// The small window that lists the groups granting a right: a title, the
// group names sorted (each shortened to the list's width), a pin and a close
// button. It sits at the mouse cursor, can be dragged and made larger (never
// smaller than at its start) and closes by itself 100 ms after the mouse has
// left it unless it is pinned. Owned by its row; closing hides it, and the
// next showing starts unpinned.
class InhPopup
{
public:
    // The commands of its buttons.
    enum Command { cmdPin = 1, cmdUnpin = 2, cmdClose = 3 };

    explicit InhPopup(QWidget *parent);
    ~InhPopup();
    InhPopup(const InhPopup &) = delete;
    InhPopup &operator=(const InhPopup &) = delete;

    // Lays the data out and shows it at the mouse cursor (beside the
    // rectangle, in the parent's coordinates, when the cursor is unknown).
    void mvShow(const InhGroupData &data, const QRect &anchor);
    void mvClose();
    bool mbIsVisible() const;
    void mvOnCommand(int command);
    bool mbIsPinned() const { return m_pinned; }
    // The text shown (the title, then one group a line).
    QString moText() const;
    // The window (null before the first showing).
    QWidget *window() const { return m_window.data(); }

private:
    friend class InhPopupWindow;
    QPointer<QWidget> m_parent;
    QPointer<QWidget> m_window;
    QString m_text;
    bool m_pinned = false;
};

// The image of a check state in an enabled check-box cell.
inline int checkImage(int state)
{
    return state == CheckState_Granted ? imgCheck : state == CheckState_Mixed ? imgCheckHalf : imgCheckNo;
}

} // namespace rightsrows

class RightsRow : public VListCtrlItem
{
public:
    enum RightRowType : int { SearchCard = 0, FileTemplate = 1, FileVisibilityGroup = 2, Task = 3 };

    // enabledFlag: owned by the dialog and read by type 2 rows only; null
    // counts as enabled.
    RightsRow(long id, SpStr name, RightRowType type, CheckState check, bool inherited, bool *enabledFlag);
    explicit RightsRow(const CardNfoEx *card);
    RightsRow(const RightsRow &other);
    RightsRow &operator=(const RightsRow &other);
    ~RightsRow() override;

    long mlGetID() const { return m_id; }
    SpStr moGetName() const { return m_name; }
    RightRowType meGetRowType() const { return m_type; }
    CheckState meGetCheckState() const { return m_check; }
    void mvSetCheckState(CheckState check) { m_check = check; }
    void mvSetInhPerm(bool inherited) { m_inherited = inherited; }
    void mvSetGroupData(const std::set<QString> &groups) { m_groups = groups; }
    void moSetUserData();
    virtual bool mbShowInhDialog(bool show, int column, QRect &iconRect, const QPoint &point, VListCtrl *list);
    bool mbRemovePopUpDialog();

    void mvGetText(int column, QString &text, int length) override;
    int miGetImage(int column) override;
    bool mbOnInput(VListBits bits, const QPoint &point, unsigned keys, int item, int column, VListCtrl &list) override;
    void mvSetCheck(int column, int state) override;
    int miGetCheck(int column) override;
    bool mbOnMouseMoveImpl(int item, int column, QRect &iconRect, unsigned keys, QPoint &point,
                           VListCtrl *list) override;
    bool mbOnMouseHoverImpl(int item, int column, QRect &iconRect, unsigned keys, QPoint &point,
                            VListCtrl *list) override;

    const InhGroupData &moGetPopUpData() const { return m_popupData; }
    const rightsrows::InhPopup *mpoGetPopUp() const { return m_popup; }

private:
    int checkColumn() const { return m_type == FileVisibilityGroup ? 0 : 1; }

    long m_id = 0;
    SpStr m_name;
    RightRowType m_type = SearchCard;
    bool m_inherited = false;
    CheckState m_check = CheckState_NotGranted;
    bool *m_enabled = nullptr; // the dialog's; not owned
    std::set<QString> m_groups;
    rightsrows::InhPopup *m_popup = nullptr; // owned
    InhGroupData m_popupData;
};

class BOMRightsRow : public VListCtrlItem
{
public:
    BOMRightsRow(long id, SpStr name, long type, bool showInherited, bool activateInherited, bool seeInherited);
    BOMRightsRow(const BOMRightsRow &other);
    BOMRightsRow &operator=(const BOMRightsRow &other);
    ~BOMRightsRow() override;

    long mlGetID() const { return m_id; }
    SpStr moGetName() const { return m_name; }
    // The kind of the column set (2 to 5).
    long mlGetType() const { return m_type; }
    CheckState meGetActivateRight() const { return m_activate; }
    CheckState meGetSeeRight() const { return m_see; }
    using VListCtrlItem::mvSetCheck;
    void mvSetCheck(CheckState activate, CheckState see);
    void mvShowInhPerms(bool show) { m_showInherited = show; }
    void mvSetActivateInhPerm(bool inherited) { m_activateInherited = m_activateInherited || inherited; }
    void mvSetSeeInhPerm(bool inherited) { m_seeInherited = m_seeInherited || inherited; }
    void mvSetGroupData(const std::set<QString> &groups) { m_groups = groups; }
    void mvSetActGroupData(std::set<QString> groups) { m_activateGroups = std::move(groups); }
    void mvSetSeeGroupData(std::set<QString> groups) { m_seeGroups = std::move(groups); }
    void moSetUserData(int column);
    virtual bool mbShowInhDialog(bool show, int item, int column, QRect &iconRect, const QPoint &point,
                                 VListCtrl *list);
    bool mbRemovePopUpDialog();

    void mvGetText(int column, QString &text, int length) override;
    int miGetImage(int column) override;
    bool mbOnInput(VListBits bits, const QPoint &point, unsigned keys, int item, int column, VListCtrl &list) override;
    void mvSetCheck(int column, int state) override;
    int miGetCheck(int column) override;
    bool mbOnMouseMoveImpl(int item, int column, QRect &iconRect, unsigned keys, QPoint &point,
                           VListCtrl *list) override;
    bool mbOnMouseHoverImpl(int item, int column, QRect &iconRect, unsigned keys, QPoint &point,
                            VListCtrl *list) override;

    const InhGroupData &moGetPopUpData() const { return m_popupData; }

private:
    int seeColumn() const { return m_showInherited ? 3 : 2; }

    long m_id = 0;
    SpStr m_name;
    CheckState m_activate = CheckState_NotGranted;
    CheckState m_see = CheckState_NotGranted;
    bool m_showInherited = false;
    bool m_activateInherited = false;
    bool m_seeInherited = false;
    long m_type = 2;
    std::set<QString> m_groups;
    std::set<QString> m_activateGroups;
    std::set<QString> m_seeGroups;
    rightsrows::InhPopup *m_activatePopup = nullptr; // owned
    rightsrows::InhPopup *m_seePopup = nullptr; // owned
    InhGroupData m_popupData;
};

class ColumnSetRightsRow : public VListCtrlItem
{
public:
    // Image indices of the column-set permission list.
    enum ItemState : int {
        Empty = 0,
        CheckNo = 1,
        Check = 2,
        CheckHalf = 3,
        CheckDisabledNo = 4,
        CheckDisabled = 5,
        CheckDisabledHalf = 6,
        Groups = 7,
        User = 8,
        Columns = 9,
        Workflow = 10,
        CheckIn = 11,
        CheckOut = 12,
        Contains = 13,
        GetVersion = 14,
        Search = 15,
        Undo = 16,
        WhereUsed = 17
    };
    using ChangeCallback = std::function<void(ColumnSetRightsRow *, int)>;

    ColumnSetRightsRow(long id, SpStr name, long type, ChangeCallback callback, bool showInherited, bool viewInherited,
                       bool preferredInherited);
    ColumnSetRightsRow(const ColumnSetRightsRow &other);
    ColumnSetRightsRow &operator=(const ColumnSetRightsRow &other);
    ~ColumnSetRightsRow() override;

    long mlGetID() const { return m_id; }
    SpStr moGetName() const { return m_name; }
    long meGetColSetType() const { return m_type; }
    ItemState meGetEntityType() const { return m_entity; }
    ItemState meGetCanView() const { return m_canView; }
    ItemState meGetIsDefault() const { return m_isDefault; }
    void mvSetEntityType(ItemState state) { m_entity = state; }
    void mvSetCanView(ItemState state) { m_canView = state; }
    void mvSetIsDefault(ItemState state) { m_isDefault = state; }
    void mvSetItemCheck(ItemState canView, ItemState isDefault, ItemState entity);
    void mvShowInhPerms(bool show) { m_showInherited = show; }
    void mvSetCanViewPerm(bool inherited) { m_viewInherited = inherited; }
    void mvSetIsDefaultPerm(bool inherited) { m_preferredInherited = inherited; }
    void mvSetGroupData(const std::set<QString> &groups) { m_groups = groups; }
    void mvSetViewGroupData(std::set<QString> groups) { m_viewGroups = std::move(groups); }
    void mvSetPreferredGroupData(std::set<QString> groups) { m_preferredGroups = std::move(groups); }
    void moSetUserData(int column);
    virtual bool mbShowInhDialog(bool show, int column, QRect &iconRect, const QPoint &point, VListCtrl *list);
    bool mbRemovePopUpDialog();

    void mvGetText(int column, QString &text, int length) override;
    int miGetImage(int column) override;
    bool mbOnInput(VListBits bits, const QPoint &point, unsigned keys, int item, int column, VListCtrl &list) override;
    bool mbOnMouseMoveImpl(int item, int column, QRect &iconRect, unsigned keys, QPoint &point,
                           VListCtrl *list) override;
    bool mbOnMouseHoverImpl(int item, int column, QRect &iconRect, unsigned keys, QPoint &point,
                            VListCtrl *list) override;

    const InhGroupData &moGetPopUpData() const { return m_popupData; }

protected:
    int miGetItemCheck(int column) const;
    // One click on the column whose cell showed `clicked` before it; true
    // when a state changed.
    bool mbSetItemCheck(int column, ItemState clicked);

private:
    int preferredColumn() const { return m_showInherited ? 3 : 2; }

    long m_id = 0;
    SpStr m_name;
    long m_type = 0;
    ItemState m_entity = Empty;
    ItemState m_canView = Empty;
    ItemState m_isDefault = Empty;
    bool m_showInherited = false;
    bool m_viewInherited = false;
    bool m_preferredInherited = false;
    ChangeCallback m_callback;
    std::set<QString> m_groups;
    std::set<QString> m_viewGroups;
    std::set<QString> m_preferredGroups;
    rightsrows::InhPopup *m_viewPopup = nullptr; // owned
    rightsrows::InhPopup *m_preferredPopup = nullptr; // owned
    InhGroupData m_popupData;
};
