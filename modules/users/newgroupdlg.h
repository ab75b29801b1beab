#pragma once
// "New Group...": the page on which the administrator names the new group
// and may pick an existing group as a template whose permissions and
// members are copied, in a small wizard dialog of its own. (Picking groups
// from a directory is not part of this dialog.)

#include "platform/refobj.h"

#include <QDialog>
#include <QWidget>

class GroupInputVerifyer;
class QCheckBox;
class QComboBox;
class QLineEdit;
class SpUmUserGroup;
class VaultInfo;

class SelectGroupPage : public QWidget
{
public:
    // vault: may be null (no template can be chosen then).
    SelectGroupPage(VaultInfo *vault, GroupInputVerifyer *checker, QWidget *parent);

    // The name field: "New Group", enabled, focused and selected.
    void mvInitGroupFields();
    // The same for the directory import: one directory group gives its
    // name; several show that more than one is selected, disabled.
    void mvInitGroupFields(const QStringList &directoryGroups);
    // The template group chosen (a new record the caller owns a reference
    // on; null for "<None>") and the typed name. Always 1.
    int mhGetSelectedGroups(RefPtr<SpUmUserGroup> &templateGroup, QString &name);
    // Whether to copy the template's permissions and members (both false
    // without a template).
    void mvGetCopyOptions(bool &copyPermissions, bool &copyMembers) const;
    void mvOnTemplateChanged();

    QLineEdit *nameBox() const { return m_name; }
    QComboBox *templateBox() const { return m_templates; }
    QCheckBox *permissionsBox() const { return m_permissions; }
    QCheckBox *membersBox() const { return m_members; }

private:
    // A three-state box becomes a plain check box on its first click,
    // ticked unless the click made it indeterminate.
    void onCopyBoxClicked(QCheckBox *box);

    RefPtr<VaultInfo> m_vault;
    RefPtr<GroupInputVerifyer> m_checker;
    QLineEdit *m_name = nullptr;
    QComboBox *m_templates = nullptr;
    QCheckBox *m_permissions = nullptr;
    QCheckBox *m_members = nullptr;
};

// The wizard of "New Group..." (one page); OK asks the name checker.
class NewGroupWzd : public QDialog
{
public:
    NewGroupWzd(VaultInfo *vault, GroupInputVerifyer *checker, QWidget *parent);
    int DoModal();
    void accept() override;
    SelectGroupPage *page() const { return m_page; }

private:
    RefPtr<GroupInputVerifyer> m_checker;
    SelectGroupPage *m_page = nullptr;
};
