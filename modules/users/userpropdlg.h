#pragma once
// The property dialogs of users: ItemPropDlg, the base shared with the group
// dialog (category panel, administrative permissions, command links, the
// remembered height), and UserPropDlg with its General page and its
// "Permissions per File" page. The rules live in ItemPropModel and
// UserPropModel; the dialogs show them and forward what the user did.
//
// Only built pages are registered with the category panel: General,
// Groups, Administrative Permissions, Permissions per File, and the folder,
// state, transition and warnings pages the base shares (rightspages.h).

#include "modules/users/memberrow.h"
#include "modules/users/userpropmodel.h"

#include "shared/adminbase/categorywizdlg.h"

#include "platform/refobj.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>

#include <functional>

#include <memory>

class GeneralUserOptionsDlg;
class ImageListXP;
class QLabel;
class RightsPages;
class ShowSettingsData;
class SpUmUser;
class SpUmUserGroup;
class UgItem;
class UserPicAccess;
class UserPictureArea;
class VListCtrl;
class VaultInfo;

class ItemPropDlg : public CategoryWizDlg
{
public:
    // Refuses an empty item list before it opens (the caller shows nothing).
    ItemPropDlg(ItemPropModel *model, int templateId, QWidget *parent);
    ~ItemPropDlg() override;

    // Runs the dialog modally; an empty item list is refused before the
    // dialog opens (Rejected, nothing shown).
    int DoModal();
    bool OnInitDialog() override;
    void accept() override;
    // Escape, Cancel and the title bar's close: with edits the user is asked
    // whether to save them (Yes saves as OK does, and a refused save keeps
    // the dialog open; No discards them; Cancel returns to the dialog).
    void reject() override;
    int miGetBandWidth() const override;
    // Whether the user changed anything since the dialog opened (none here:
    // a derived dialog that can tell answers).
    virtual bool mbHasEdits() { return false; }

    // Whether "Set Password..." applies (the user dialog answers).
    virtual bool mbHasPasswordCommand() { return false; }
    virtual void mvOnTemplatesLoaded() {}
    virtual void mvOnPageLaidOut() {}
    virtual void mvOnInitLayout() {}

    // Registers the pages that have a descriptor with a name, and builds the
    // command links.
    void mvCreateToolbar(PropPageDesc *pages, int count);
    // Lays out the page of the current page id; false (nothing changed) for
    // an id above 15.
    bool mbShowPage();
    void mvSetCurPageId(int pageId) { m_curPageId = pageId; }
    int miGetCurPageId() const { return m_curPageId; }
    // The shown tab of the current page (0 for a page without tabs).
    int miCurrentTab() const;
    // The transfer of the base's pages (saving); false keeps the dialog open.
    virtual bool mbDoDataExchange();
    // The save the caller runs at OK, after the transfer and before the
    // dialog closes; false (the handler has told the user why) keeps the
    // dialog open with its edits.
    void mvSetSaveHandler(std::function<bool()> save) { m_onSave = std::move(save); }

    ItemPropModel *model() const { return m_model; }
    VListCtrl *sysList() const { return m_sysList; }
    // The image list of the property dialogs, in the order the rows name.
    static std::shared_ptr<ImageListXP> soImages();
    // The minimum size the dialog keeps.
    QSize moMinimumSize() const { return m_minimum; }
    // The page index of the category panel that shows a descriptor; -1 when
    // it is not registered.
    int miPageOfDescriptor(const PropPageDesc *desc) const;
    // The folder, workflow and warnings pages (null before OnInitDialog).
    RightsPages *rightsPages() const { return m_rightsPages.get(); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mvDrawExtra(QPainter &painter) override;
    void mvPlacePages();
    void mvRememberHeight();

    QList<PropPageDesc *> m_registered; // descriptors in page order (not owned)

private:
    void fillSystemList();
    // Centred on the owner's window, kept inside the screen.
    void centreOnOwner();

    ItemPropModel *m_model; // owned by the derived dialog
    int m_curPageId = 1;
    VListCtrl *m_sysList = nullptr;
    QWidget *m_sysPage = nullptr; // the administrative permissions page window
    QLabel *m_sysCaption = nullptr;
    QSize m_minimum;
    bool m_remembered = false; // the height came from the registry
    QList<QWidget *> m_automationLinks;
    std::unique_ptr<RightsPages> m_rightsPages;
    std::function<bool()> m_onSave;
};

class UserPropDlg : public ItemPropDlg
{
public:
    // The picture access of later pages is not taken here; settingsOwned and
    // settings: the caller's settings data (null: the dialog makes its own).
    UserPropDlg(bool maySetPassword, const QList<UgItem *> &items, VaultInfo *vault, int flags, QWidget *parent,
                bool settingsOwned = false, ShowSettingsData *settings = nullptr);
    ~UserPropDlg() override;

    bool OnInitDialog() override;
    bool mbOnPageChange(int newIndex, Page *newPage, int oldIndex, Page *oldPage) override;
    void mvOnLinkClicked(int linkId, const QString &text) override;
    bool mbHasPasswordCommand() override { return m_user.mbMaySetPassword(); }
    bool mbDoDataExchange() override;
    // Any change on any page since the dialog opened: a box of the General
    // page, a permission, a membership, the file visibility, the picture, a
    // new password, or a click a page wrote into the edited records.
    bool mbHasEdits() override;

    // Shows the page of a descriptor index (as a click on its category
    // would); false when refused or not registered.
    bool mbGoToDescriptor(int descriptorIndex);
    int miGetCurDescriptor() const { return m_curDescriptor; }
    // The commands of the links.
    void mvSetPassword();
    void mvShowSettings();
    void mvShowHelp();

    // The dialog edits users that do not exist in the vault yet; a group
    // given to them on the Groups page reaches them only within the groups
    // they come with, when they come with any.
    void mvSetNewUsers(bool on) { m_newUsers = on; }

    // The Groups page: "Add..." and "Remove", the groups of the edited
    // users with their rights (read once) and the marks of the
    // administrative permissions the single edited user receives through a
    // group it is a member of at the vault root.
    void mvOnAddMembership();
    void mvOnRemoveMembership();
    void mvReadGroups();
    // Marks the administrative permissions and the blocking warnings the
    // single edited user receives through a group.
    void mvRefreshInheritedSysPerms();
    // The same for search cards, bills of materials, tasks and (once
    // loaded, when asked) templates.
    void mvRefreshInheritedObjectRights(bool withTemplates);
    void mvOnTemplatesLoaded() override;
    const QMap<QString, GroupMemberRow *> &memberships() const { return m_memberships; }
    VListCtrl *membershipList() const { return m_membershipList; }

    UserPropModel &userModel() { return m_user; }
    GeneralUserOptionsDlg *generalPage() const { return m_general; }

    // The picture area of a single edited user: the picture is fetched
    // through `access` (set before the dialog opens; with a vault and none
    // given, the vault's picture access). After OK, a new picture file to be
    // stored with the user, handed to the caller; the record's picture is
    // cleared when the picture was deleted.
    void mvSetPictureAccess(UserPicAccess *access);
    UserPictureArea *pictureArea() const { return m_pictureArea; }
    QString moTakeNewPicture();
    // The new picture file of the last transfer, still owned by the dialog.
    const QString &moNewPicture() const { return m_newPicture; }
    VListCtrl *fileList() const { return m_fileList; }

    // The groups (read once) the single edited user is a member of at the
    // vault root.
    QList<SpUmUserGroup *> moGetRootGroups();
    // The groups of the edited users with their rights (read once).
    const QList<SpUmUserGroup *> &moGetUserGroups();

private:
    // Remembers what the pages show once the dialog is filled, and starts
    // counting the changes the pages write into the edited records.
    void rememberOpeningState();
    // Whether the pages that write only on OK would change a record: their
    // transfer runs on copies of the records.
    bool pagesWouldChangeRecords();
    QList<SpUmUserGroup *> rootGroups() const;
    QWidget *buildFilePage();
    QWidget *buildGroupsPage();
    void fillMemberships();
    void refillMembershipList();
    void transferMemberships();
    void fileChoiceChanged(bool restricted);
    void mvInitPicture(SpUmUser *user);
    void mvTransferPicture();

    UserPropModel m_user;
    int m_curDescriptor = -1;
    GeneralUserOptionsDlg *m_general = nullptr; // child window
    QWidget *m_filePage = nullptr;
    VListCtrl *m_fileList = nullptr;
    bool m_settingsOwned;
    ShowSettingsData *m_settings; // owned unless m_settingsOwned
    bool m_newUsers = false;
    QWidget *m_groupsPage = nullptr;
    VListCtrl *m_membershipList = nullptr;
    QMap<QString, GroupMemberRow *> m_memberships; // one reference each
    QSet<QString> m_removedMemberships;
    QList<SpUmUserGroup *> m_userGroups; // one reference each
    bool m_groupsRead = false;
    // The state the dialog opened with (see rememberOpeningState).
    struct RecordWatch;
    std::unique_ptr<RecordWatch> m_watch;
    QMap<QString, QPair<int, bool>> m_openMemberships; // key -> check, member mark
    bool m_openFileRestricted = false;
    QList<int> m_openFileChecks;
    QMap<QPair<int, int>, int> m_openWarnings; // (operation, status) -> block state
    RefPtr<UserPicAccess> m_pictureAccess;
    UserPictureArea *m_pictureArea = nullptr; // child window
    QString m_newPicture;
};
