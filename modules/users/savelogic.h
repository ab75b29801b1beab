#pragma once
// Saving users and groups: the two wait-dialog jobs that write them through
// the data layer, the runner that hands a job to the vault's wait command,
// and the writing of new passwords on the archive server after a save.

#include "shared/adminbase/waitcmd.h"

#include "platform/hresult.h"
#include "platform/lst.h"
#include "platform/refobj.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;
class SpUmUser;
class SpUmUserGroup;
class SpUserMgr;
class UserPicAccessVault;
class VaultInfo;

// Runs the job through the vault's wait command when it has one, else at
// once; the job's result.
HRESULT ghRunWaitLogic(IWaitLogic *logic, VaultInfo *vault, QWidget *parent);

class SaveGroupsWaitLogic : public IWaitLogic
{
public:
    SaveGroupsWaitLogic(SpUserMgr *users, long userId, Lst<SpUmUserGroup *> &groups, bool flag);
    QString moGetTitle() override;
    QString moGetText() override;
    int miRun() override;

private:
    SpUserMgr *m_users;
    long m_userId;
    Lst<SpUmUserGroup *> &m_groups;
    bool m_flag;
};

// Releases, when it ends, the reference a caller's list holds to each user
// it hands to SaveUsersWaitLogic. The save drops unchanged users from the
// list, so releasing what is left in the list afterwards would leak theirs.
class HeldUsers
{
public:
    explicit HeldUsers(const Lst<SpUmUser *> &list);
    ~HeldUsers();
    HeldUsers(const HeldUsers &) = delete;
    HeldUsers &operator=(const HeldUsers &) = delete;

private:
    std::vector<SpUmUser *> m_users;
};

class SaveUsersWaitLogic : public IWaitLogic
{
public:
    SaveUsersWaitLogic(VaultInfo *vault, SpUserMgr *users, long userId, const QString &language,
                       Lst<SpUmUser *> &users_, long number, bool directoryPictures, const QString &account, bool flag);
    QString moGetTitle() override;
    QString moGetText() override;
    // Restores users marked for restore (refusing a login an active user
    // holds), uploads the picture working copies handed to
    // mvAddPictureUpload, drops unchanged records from the list and saves
    // the rest.
    int miRun() override;

    // A picture file that this module's dialogs made for the user; uploaded
    // before the save. Picture names in the records are never read as paths.
    void mvAddPictureUpload(SpUmUser *user, const QString &localFile);

private:
    void mvTakeDirectoryPictures(RefPtr<UserPicAccessVault> &pictures);

    RefPtr<VaultInfo> m_vault;
    SpUserMgr *m_users;
    long m_userId;
    QString m_language;
    Lst<SpUmUser *> &m_list;
    long m_number;
    bool m_directoryPictures;
    QString m_account;
    bool m_flag;
    QHash<SpUmUser *, QString> m_uploads;
};

// Writes the logins of the users with a new password on the archive server.
// False after any failure or a cancel; `notUpdated` then names the users
// whose password was not written. Passwords written are cleared from the
// records.
bool gbSetServerPasswords(VaultInfo *vault, Lst<SpUmUser *> &users, QWidget *owner, QStringList *notUpdated = nullptr);

// Pieces of the text between separators; a separator at the very end gives
// none.
void gvSplitString(const QString &text, QChar separator, std::vector<QString> &pieces);
// A local OLE date in UTC; dates not above zero come back unchanged.
double gdLocalToUtcVariantTime(double date);

// One picture of the directory answer.
struct AdPicture
{
    QString principalName;
    QString content;
    QString name;
};
// The directory answer: lines in groups of three. An incomplete last group
// is dropped (and logged).
QList<AdPicture> gvParseAdPictures(const QString &answer);
