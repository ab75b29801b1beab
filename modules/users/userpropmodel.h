#pragma once
// The rules of the user and group property dialogs without their widgets:
// the system permission rows and their states over several users, the page
// table of the user dialog, which command links are offered, whether a new
// password may be set, the "Permissions per File" choice, and the OK
// transfer that writes the edits into the user records. The dialogs show
// this state and forward the user's clicks; the tests drive it directly.

#include "modules/users/shared/rightsrows.h"

#include "shared/ui/vlistctrlitem.h"

#include "platform/hresult.h"
#include "platform/lst.h"
#include "platform/refobj.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <set>

class QWidget;
class SpUmUser;
class UgItem;
class VaultInfo;

namespace peoplex {

// The system permissions in the order the administrative page creates its
// rows: the single bits 2^0 to 2^30 without 2^11, then 1025 to 1034.
extern const std::array<std::uint32_t, 40> kSysRightOrder;
// "Can't ignore warnings": never listed; the warnings page shows it.
inline constexpr std::uint32_t kRightCantIgnoreWarnings = 4096;
// Listed only when "UseWebClient" is set.
inline constexpr std::uint32_t kRightWebClient = 128;
// The state of a row whose permission has not been read yet.
inline constexpr int kSysStateUnknown = 16;

// The dialog flags.
inline constexpr int kPropFlagSettings = 1;
inline constexpr int kPropFlagSendMail = 2;
inline constexpr int kPropFlagEditable = 4;

// Command links of the category panel.
inline constexpr int kLinkSettings = 0;
inline constexpr int kLinkSendMail = 1;
inline constexpr int kLinkSetPassword = 3;

// Whether the registry value "UseWebClient" under the program's key is set
// (present and not 0); the key is created when missing.
bool gbUseWebClient();
// Whether the registry value "UIAutomation" of the product key is 1.
bool gbUiAutomation();
// Whether the administrative page lists a permission.
bool gbIsSysRightListed(std::uint32_t value, bool useWebClient);
// The display name of a system permission (section "SysRightBits") and its
// description ("SysRightBitsDesc"); the English texts of the module when the
// string file has none.
QString gsSysRightName(std::uint32_t value);
QString gsSysRightDescription(std::uint32_t value);
// The tooltip of a row: the name, and a line feed and the description when
// that is not empty.
QString gsSysRightTooltip(std::uint32_t value);

// Reads the logged-in user's system rights of the vault again (through the
// program's service, else directly). On failure the vault keeps no rights
// and the user is told "Error reading permissions from the database.".
void gvReadSystemRights(VaultInfo *vault, QWidget *owner = nullptr);

} // namespace peoplex

// One row of the system permission list: its check over the edited users
// and groups (0, 1, 2, with 16 while not yet read), and the mark of a
// permission the single edited user receives through a group.
class SysPermRow : public VListCtrlItem
{
public:
    SysPermRow(int permission, const QString &name, int state);
    ~SysPermRow() override;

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
    virtual bool mbShowInhDialog(bool show, int column, QRect &iconRect, const QPoint &point, VListCtrl *list);
    bool mbRemovePopUpDialog();

    int miGetPermission() const { return m_permission; }
    int miGetState() const { return m_state; }
    void mvSetState(int state) { m_state = state; }
    bool mbIsModified() const { return m_modified; }
    bool mbIsInherited() const { return m_inherited; }
    void mvSetInherited(bool inherited) { m_inherited = inherited; }
    void mvSetGroups(const std::set<QString> &groups) { m_groups = groups; }
    QString moGetName() const { return m_name; }

private:
    int m_state;
    QString m_name;
    bool m_modified = false;
    int m_permission;
    bool m_inherited = false;
    rightsrows::InhPopup *m_popup = nullptr; // owned
    InhGroupData m_popupData;
    std::set<QString> m_groups;
};

// A page of the property dialogs: its name, page id (-1 for a gap), the
// dialog controls shown with it, or its own page window.
struct PropPageDesc
{
    QString name;
    int pageId = -1;
    QList<int> ctrlIds;
    QWidget *pageWnd = nullptr; // not owned
};

// What the user and group dialogs share: the edited items, the flags, the
// system permission rows.
class ItemPropModel
{
public:
    // Takes a reference on every item. With no vault the pages that need the
    // database stay empty.
    ItemPropModel(const QList<UgItem *> &items, VaultInfo *vault, int flags);
    virtual ~ItemPropModel();
    ItemPropModel(const ItemPropModel &) = delete;
    ItemPropModel &operator=(const ItemPropModel &) = delete;

    const QList<UgItem *> &items() const { return m_items; }
    // Exchanges the edited items with others (the caller keeps the
    // references): the dialog runs a transfer on copies and swaps back.
    void mvSwapItems(QList<UgItem *> &items) { m_items.swap(items); }
    VaultInfo *vault() const { return m_vault.get(); }
    int flags() const { return m_flags; }
    bool mbIsEditable() const { return (m_flags & peoplex::kPropFlagEditable) != 0; }

    // Every system permission row, in creation order, and the rows the
    // administrative page lists.
    const QList<SysPermRow *> &sysRows() const { return m_sysRows; }
    QList<SysPermRow *> moListedSysRows(bool useWebClient) const;
    SysPermRow *mpoSysRow(std::uint32_t value) const;
    SysPermRow *mpoCantIgnoreWarningsRow() const { return m_cantIgnoreWarnings; }

    // Sets the row states from the edited items' permission lists: 1 when
    // every item has the permission, 0 when none, 2 otherwise.
    void mvReadSystemStates();
    // The rows in state 1 go to the head of granted, those in state 0 to the
    // head of revoked; mixed and unknown rows to neither.
    void mvSplitWarnOps(Lst<unsigned> &granted, Lst<unsigned> &revoked) const;
    // One item's system permissions after the split: granted ones added at
    // the front when missing, revoked ones removed.
    static Lst<unsigned> soApplySystemPermissions(const Lst<unsigned> &current, const Lst<unsigned> &granted,
                                                  const Lst<unsigned> &revoked);

    // The states the workflow permissions page listed, by workflow and name
    // as listed, with their ids: a permission given in a state that another
    // program renames while the dialog is open is saved under the state's
    // new name.
    void mvNoteStateListed(long workflowId, const QString &name, long stateId)
    {
        m_statesListed.insert({workflowId, name}, stateId);
    }
    const QHash<QPair<long, QString>, long> &statesListed() const { return m_statesListed; }

    // A page id the base can lay out (false above 15).
    static bool sbIsKnownPageId(int pageId) { return pageId <= 15; }
    // The command links offered, in order (ids of peoplex::kLink...).
    QList<int> moCommandLinks(bool hasPasswordCommand, bool itemsAreUsers) const;

private:
    QList<UgItem *> m_items; // one reference each
    RefPtr<VaultInfo> m_vault;
    int m_flags;
    QList<SysPermRow *> m_sysRows; // one reference each
    SysPermRow *m_cantIgnoreWarnings = nullptr; // one of m_sysRows
    QHash<QPair<long, QString>, long> m_statesListed;
};

// The widget-free part of the user dialog.
class UserPropModel : public ItemPropModel
{
public:
    static constexpr int kPageCount = 18;
    static constexpr int kCategoryCount = 16;

    // Narrows the may-set-password flag (one editable item, a vault, and the
    // archive server's answers; see mbMaySetPassword).
    UserPropModel(const QList<UgItem *> &items, VaultInfo *vault, int flags, bool maySetPassword);
    ~UserPropModel() override;

    // The page table (18 descriptors; 2 and 8 stay gaps) and the category
    // names of the automation links (16 entries, filled only in automation
    // mode).
    std::array<PropPageDesc, kPageCount> &pages() { return m_pages; }
    const QStringList &categoryNames() const { return m_categoryNames; }
    // The help topic of a page (descriptor index) and tab; empty when none.
    static QString soHelpTopic(int descriptorIndex, int tab);

    bool mbMaySetPassword() const { return m_maySetPassword; }
    // Keeps a password the change-password dialog accepted (written into the
    // record only by the transfer).
    void mvSetNewPassword(const QString &password);
    bool mbPasswordChanged() const { return m_passwordChanged; }

    // "Permissions per File": one row per group; with several users a row is
    // mixed where they differ. Only once, and only with a vault.
    HRESULT mhLoadFileVisibility();
    bool mbFileVisibilityLoaded() const { return m_fileLoaded; }
    // The choice of 4053 (false: everyone) or 4054 (true: selected groups).
    void mvSetFileRestricted(bool restricted);
    bool mbFileRestricted() const { return m_fileRestricted; }
    // The flag every file-visibility row reads (true while 4054 is chosen).
    bool *mpoFileEnabledFlag() { return &m_fileEnabled; }
    const QList<RightsRow *> &fileRows() const { return m_fileRows; }

    // The user-specific part of the OK transfer (after the base's pages):
    // password and user type, system permissions and file visibility of
    // every edited user.
    void mvTransfer();

private:
    void fillPageTable();

    bool m_maySetPassword;
    QString m_newPassword; // only in memory until the save
    bool m_passwordChanged = false;
    std::array<PropPageDesc, kPageCount> m_pages;
    QStringList m_categoryNames;
    QList<RightsRow *> m_fileRows; // one reference each
    bool m_fileLoaded = false;
    bool m_fileEnabled = false;
    bool m_fileRestricted = false;
};
