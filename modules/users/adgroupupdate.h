#pragma once
// Bringing a vault group in line with the directory group of the same
// (Windows) name: the differences are sorted into seven lists, shown in the
// update dialog for the administrator to untick, and then carried out: new
// vault users are created, changed user data is copied from the directory,
// members the directory no longer lists are removed and new members added.
//
// Also the helpers that copy a directory user's data into a vault user under
// the vault's property mapping.

#include "platform/hresult.h"
#include "platform/refobj.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>

class QComboBox;
class SpUmUser;
class SpUser;
class SpUmUserGroup;
class VListCtrl;
class VaultInfo;
struct SpADPropertyMap;
template <typename T> class Lst;

namespace peoplex {

// login -> texts; the first text is shown in parentheses after the login.
// For the changed-data list the texts are the directory's 28-text record.
using AdUpdateList = std::map<QString, QStringList>;

// The kinds of the seven lists, in the order the dialog takes them.
enum AdUpdateKind : int {
    AdRemove = 0, // members the directory group no longer lists
    AdAddNew = 1, // directory members without a vault user, resolved
    AdAddExisting = 2, // directory members that are vault users
    AdNewMail = 3, // members with another e-mail address
    AdNewName = 4, // members with another full name
    AdAddNotFound = 5, // directory members without a vault user, not resolved
    AdNewProperties = 6, // members whose further data differ
    AdKinds = 7
};

// The product's name as the directory dialogs show it (the machine's
// product key, else "TARNWICK ZEF").
QString goProductDisplayName();

// The property mapping's tests: a label mapped to "DoNotMapProperty" (the
// first record of that label decides), and a vault property ("Userdata",
// ...) that some record fills.
bool gbIsNotMapped(const Lst<SpADPropertyMap> &mapping, const QString &label);
bool gbIsMappedTo(const Lst<SpADPropertyMap> &mapping, const QString &vaultProperty);
// Copies a directory user's 28-text record into a vault user: every field
// whose label is not switched off by the mapping; the user-data fields only
// when the mapping fills them; an e-mail 2 or 3 of "@" becomes empty. The
// principal name and the domain are always set.
void gvApplyAdUserData(SpUmUser *user, const QStringList &record, const Lst<SpADPropertyMap> &mapping);
// The user node's "Update from Active Directory": the user's directory data
// (asked by principal name, else by login) are compared with the vault
// user and, when they differ, copied under the mapping and saved. The
// outcome is reported ("User(%s) update successful." or the failure).
void gvUpdateUserFromAd(VaultInfo *vault, const QString &login, const QString &principalName, const QString &shownName,
                        QWidget *parent);
// True when the vault user's data differ from the directory's record (the
// user-data fields only when the mapping fills them).
bool gbAdUserDiffers(const SpUmUser &user, const QStringList &record, const Lst<SpADPropertyMap> &mapping);
// The same for the vault user `id`, read from the vault; a refused login
// counts as a difference. False when the user cannot be read.
bool gbVaultUserDiffersFromAd(SpUser &sp, long id, const QStringList &record, const Lst<SpADPropertyMap> &mapping);

// "Update from Active Directory": one row per entry of the seven lists; an
// unticked row's entry leaves its list, so after OK each list holds exactly
// the ticked rows. The copy-from box names the vault user whose settings
// new users copy (enabled only when users are to be created).
class UpdateGroupUsersFromAd : public QDialog
{
public:
    UpdateGroupUsersFromAd(AdUpdateList *lists, const QString &groupName, VaultInfo *vault, QWidget *parent);
    ~UpdateGroupUsersFromAd() override;
    int DoModal();
    void accept() override;

    VListCtrl *list() const { return m_list; }
    QComboBox *copyFrom() const { return m_copyFrom; }
    // The user chosen to copy from (null and 0 for none), after OK.
    RefPtr<SpUmUser> moTemplate() const;
    long mlTemplateId() const { return m_templateId; }
    // Unticks or ticks a row (display index), as a click on its box does.
    void mvSetChecked(int row, bool checked);

private:
    AdUpdateList *m_lists;
    RefPtr<VaultInfo> m_vault;
    VListCtrl *m_list = nullptr;
    QComboBox *m_copyFrom = nullptr;
    RefPtr<SpUmUser> m_template;
    long m_templateId = 0;
};

// A failed query of a directory group's members as the administrator reads
// it: the group not found, or the unexpected error (with the delegation hint
// where it applies).
void gvShowAdGroupQueryFailure(HRESULT hr, const QString &groupName, QWidget *parent);
// Adds the group's Windows-login users to the list (unless listed); with
// save, saves the list under the group's Windows name and releases it.
void gvAddGroupWindowsUsers(VaultInfo *vault, SpUmUserGroup *group, Lst<SpUmUser *> &list, bool save);

// The whole update of one vault group (its id; its name for the messages)
// from the directory, with the dialog above; saves the users and the group.
// False when it stopped without a change.
bool gbUpdateGroupFromAd(VaultInfo *vault, long groupId, const QString &groupName, QWidget *parent);

} // namespace peoplex
