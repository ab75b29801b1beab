#pragma once
// The General page of the user property dialog: identity, contact data,
// address, web links, presence note, user data and secondary server of one
// user, or of several users at once, when only the three user-data boxes can
// be changed (and apply to all of them). It edits the user records of the
// dialog's items; the dialog's owner saves them.

#include "shared/adminbase/dlldlg.h"

#include "platform/refobj.h"

#include <QMap>
#include <QString>

class ItemPropModel;
class VaultInfo;

class GeneralUserOptionsDlg : public CDllDlg
{
public:
    static constexpr int kTemplate = 4159;

    GeneralUserOptionsDlg(VaultInfo *vault, ItemPropModel *owner, QWidget *parent);
    ~GeneralUserOptionsDlg() override;

    bool OnInitDialog() override;
    // The page lives inside the user dialog: Escape (and Enter) in it are
    // the user dialog's, which closes; the page itself never hides.
    void reject() override;
    void accept() override;
    // The saving direction: the values into the records. False (after the
    // message) when one user's login name is empty.
    bool mbSave();
    // Checks the login name of one edited user before anything is written:
    // false (after a message naming the clash, with the box focused) when it
    // is empty or when another user has it, in the vault or among the rows
    // of the users list the dialog was opened from.
    bool mbCheckLoginName();
    // Whether a box shows another text than the page filled in.
    bool mbHasEdits();
    // When not allowed, the login-name box becomes read-only for one user
    // and disabled for several.
    void mvLockLoginName(bool allowed);

    bool mbUserDataChanged(int which) const { return m_changed[which]; }

private:
    void fillOne();
    void fillSeveral();

    RefPtr<VaultInfo> m_vault;
    ItemPropModel *m_owner; // not owned
    bool m_changed[3] = {false, false, false};
    bool m_filling = false;
    QMap<int, QString> m_filled; // box id -> the text the page filled in
};

// Enables or disables, or makes read-only, a dialog control by id when it
// exists.
void gvEnableDlgItem(QWidget *dialog, int id, bool enable);
void gvSetDlgItemReadOnly(QWidget *dialog, int id, bool readOnly);
