#pragma once
// The group property dialog: one group, or several at once, with its
// general page (name, description, automatic membership of new users,
// Windows group name), its members (each bound to a folder) and the
// administrative permissions the user dialog shares. OK writes the edits
// into the group records; the caller saves them.
//
// Only built pages are offered: General Properties, Group Members,
// Administrative Permissions and the folder, state, transition and warnings
// pages of the base.

#include "modules/users/memberrow.h"
#include "modules/users/userpropdlg.h"

#include <QMap>
#include <QSet>

#include <QStringList>

#include <array>
#include <map>
#include <set>

class QCheckBox;
class QPushButton;
class CIconicEditBox;
class SpUmUser;

class GroupPropDlg : public ItemPropDlg
{
public:
    static constexpr int kTemplate = 4003;
    static constexpr int kSlotCount = 17;

    // The rows of the groups (one or more), the vault (null for a group of
    // an export file), the dialog flags, the parent and the name checker
    // (one reference held).
    GroupPropDlg(const QList<UgItem *> &items, VaultInfo *vault, int flags, QWidget *parent,
                 GroupInputVerifyer *checker);
    ~GroupPropDlg() override;

    bool OnInitDialog() override;
    bool mbOnPageChange(int newIndex, Page *newPage, int oldIndex, Page *oldPage) override;
    void mvOnLinkClicked(int linkId, const QString &text) override;
    bool mbDoDataExchange() override;

    // Shows the page of a category slot (as a click on it would).
    bool mbGoToSlot(int slot);
    int miGetCurSlot() const { return m_curSlot; }
    // The help topic of a slot and the shown tab of its page; empty when it
    // has none.
    static QString soHelpTopic(int slot, int tab);

    // "Add..." and "Remove" of the members page.
    void mvOnAddMembers();
    void mvOnRemoveMembers();
    void mvShowSettings();
    // "Update from Active Directory...": compares the members with the
    // directory group of the group's Windows name, lets the administrator
    // confirm the differences and changes the member list. Nothing is saved
    // here; OK creates the new users and writes the memberships.
    void mvUpdateMembersFromAd();
    // Whether the members page offers that command (one Windows group of a
    // vault that synchronises with a directory, editable).
    bool mbOffersAdUpdate() const { return m_offerAdUpdate; }

    // The member rows by key ("<user id>_<folder id>", one reference each)
    // and the keys of the memberships OK removes.
    const QMap<QString, GroupMemberRow *> &members() const { return m_members; }
    const QSet<QString> &removedKeys() const { return m_removed; }
    // A row for a user about to be created with the new groups (the
    // directory import): shown as a member of `groupsIn` of the edited
    // groups. OK does not save it; the caller does. False when the login
    // has a row already.
    bool mbAddNewUserMember(const QString &login, const QString &fullName, const QString &email, int groupsIn);
    const QMap<QString, GroupMemberRow *> &importRows() const { return m_importRows; }
    // Rows of users the directory update brings in that have no vault user
    // yet, by login (one reference each).
    const QMap<QString, GroupMemberRow *> &newUserRows() const { return m_newUsers; }
    VListCtrl *memberList() const { return m_memberList; }
    QCheckBox *autoAddBox() const { return m_autoAdd; }
    std::array<PropPageDesc, kSlotCount> &categorySlots() { return m_slots; }

private:
    QWidget *buildGeneralPage();
    QWidget *buildMembersPage();
    void fillMembers();
    void refillMemberList();
    void updateRemove();
    // OK's part for the directory update: creates the new users (and copies
    // the directory data into them and into the members to update) and
    // makes the new rows members. False when the users could not be saved.
    bool saveAdUsers();

    ItemPropModel m_model;
    RefPtr<GroupInputVerifyer> m_checker;
    std::array<PropPageDesc, kSlotCount> m_slots;
    int m_curSlot = -1;
    QMap<QString, GroupMemberRow *> m_members;
    QSet<QString> m_removed;
    QMap<QString, GroupMemberRow *> m_newUsers;
    QMap<QString, GroupMemberRow *> m_importRows;
    // The directory update's state: the directory data of members whose
    // vault data differ and of new users (login to the 28-text record), the
    // new logins the archive server did not resolve, and the user whose
    // settings new users copy.
    std::map<QString, QStringList> m_adToUpdate;
    std::map<QString, QStringList> m_adNewData;
    std::set<QString> m_adNotFound;
    RefPtr<SpUmUser> m_adTemplate;
    long m_adTemplateId = 0;
    bool m_offerAdUpdate = false;
    bool m_adIntegration = false;
    bool m_autoAddFirstClick = true;
    QCheckBox *m_autoAdd = nullptr;
    VListCtrl *m_memberList = nullptr;
    CIconicEditBox *m_memberFilter = nullptr;
    int m_clearIcon = -1;
};
