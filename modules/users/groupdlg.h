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

#include <array>

class QCheckBox;
class CIconicEditBox;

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
    // The help topic of a slot; empty when it has none.
    static QString soHelpTopic(int slot);

    // "Add..." and "Remove" of the members page.
    void mvOnAddMembers();
    void mvOnRemoveMembers();
    void mvShowSettings();

    // The member rows by key ("<user id>_<folder id>", one reference each)
    // and the keys of the memberships OK removes.
    const QMap<QString, GroupMemberRow *> &members() const { return m_members; }
    const QSet<QString> &removedKeys() const { return m_removed; }
    VListCtrl *memberList() const { return m_memberList; }
    QCheckBox *autoAddBox() const { return m_autoAdd; }
    std::array<PropPageDesc, kSlotCount> &categorySlots() { return m_slots; }

private:
    QWidget *buildGeneralPage();
    QWidget *buildMembersPage();
    void fillMembers();
    void refillMemberList();
    void updateRemove();

    ItemPropModel m_model;
    RefPtr<GroupInputVerifyer> m_checker;
    std::array<PropPageDesc, kSlotCount> m_slots;
    int m_curSlot = -1;
    QMap<QString, GroupMemberRow *> m_members;
    QSet<QString> m_removed;
    bool m_adIntegration = false;
    bool m_autoAddFirstClick = true;
    QCheckBox *m_autoAdd = nullptr;
    VListCtrl *m_memberList = nullptr;
    CIconicEditBox *m_memberFilter = nullptr;
    int m_clearIcon = -1;
};
