/*
 * Brings a vault's users and groups in line with a directory. runAdSync connects to the vault
 * database, checks the caller's right, marks the sync as in progress and hands over to Run. Run
 * reads the option bits and the mapping, loads the vault's users, then makes the users pass, if a
 * user bit is set, before the groups pass. The passes share the loaded records and their index by
 * login, which are reloaded after new users are saved. The users pass also leaves the logins it
 * created for the groups pass, so their order matters.
 */
#include "outside/vaultkeeper/vkadsync.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/spumrecords.h"
#include "outside/querion/spuser.h"
#include "outside/vaultkeeper/vkdirectory.h"
#include "platform/hresult_codes.h"
#include "platform/lst.h"

#include <QHash>
#include <QMap>
#include <QSet>

#include <map>
#include <memory>

namespace vk {
namespace {

// Option bits of the stored sync settings (key 0).
enum SyncBit : long {
    // The bits are stored together as one decimal number, so renumbering one changes the meaning
    // of saved settings. 448, for example, is 64 + 128 + 256: add, remove and update users.
    kRemoveGroups = 2,
    kGroupAddUsers = 8,
    kGroupRemoveUsers = 16,
    kGroupUpdateUsers = 32,
    kAddUsers = 64,
    kRemoveUsers = 128,
    kUpdateUsers = 256,
    kAddToGroups = 2048,
};

constexpr unsigned kRightUsersAndGroups = 1;
constexpr unsigned kRightRefuseLogin = 0x8000000;
constexpr long kAdminUserId = 2;
// Users of any other type are neither updated nor removed by a sync.
constexpr long kWindowsLogin = 2;

// Positions in the directory's user record and the user fields they fill.
struct RecordField
{
    int record;
    SpUserField field;
    const char *label; // the property's label in the stored mapping
};
// Position 0, the login, is not listed because users are matched by it. 23 to 25 have the table
// below, and applyRecord copies 26 and 27 whatever the mapping says.
constexpr RecordField kFields[] = {
    {1, UF_FullName, "Full name"},
    {2, UF_FirstName, "First name"},
    {3, UF_LastName, "Last name"},
    {4, UF_MiddleName, "Middle name"},
    {5, UF_NamePrefix, "Prefix"},
    {6, UF_NameSuffix, "Suffix"},
    {7, UF_Email, "Email"},
    {8, UF_Email2, "Email2"},
    {9, UF_Email3, "Email3"},
    {10, UF_Title, "Job title"},
    {11, UF_Department, "Department"},
    {12, UF_Company, "Company"},
    {13, UF_Telephone, "Work phone"},
    {14, UF_HomePhone, "Home phone"},
    {15, UF_Mobile, "Mobile phone"},
    {16, UF_OfficeLocation, "Office"},
    {17, UF_OfficeAddress, "Address"},
    {18, UF_ZipCode, "Zip code"},
    {19, UF_City, "City"},
    {20, UF_State, "State"},
    {21, UF_Country, "Country"},
    {22, UF_Initials, "Initials"},
};
struct UserDataField
{
    int record;
    SpUserField field;
    const char *vaultProperty;
};
// These work the other way round from kFields: a field there is copied unless its label is
// switched off, one here only if the stored mapping names its vault key.
constexpr UserDataField kUserData[] = {
    {23, UF_UserData, "Userdata"}, {24, UF_UserData2, "Userdata2"}, {25, UF_UserData3, "Userdata3"}};

// The stored mapping as the run uses it: the attribute list the directory
// takes, the labels switched off and the user-data keys filled.
struct Mapping
{
    QString attributeList;
    QSet<QString> notMapped; // lower-case labels
    QSet<QString> userData; // lower-case vault keys
};

Mapping readMapping(SpSettings *settings)
{
    Mapping m;
    Lst<SpADPropertyMap> stored;
    // Without a readable mapping the sync still goes on: the attribute list is empty, no label is
    // switched off, and no user-data field is copied.
    if (!settings || FAILED(settings->mhGetADPropertyMapping(stored)))
        return m;
    QSet<QString> seen;
    for (const SpADPropertyMap &e : stored) {
        // Each stored row becomes "default,mapped;", so two rows give "a,b;c,d;". Rows that are
        // switched off or repeat a label go in as well.
        m.attributeList += QString(e.moDefaultAttribute) + u',' + QString(e.moMappedAttribute) + u';';
        const QString label = QString(e.moProperty).toLower();
        // The first record of a label decides whether it is switched off.
        if (!seen.contains(label)) {
            seen.insert(label);
            if (QString(e.moMappedAttribute).compare(QLatin1String("DoNotMapProperty"), Qt::CaseInsensitive) == 0)
                m.notMapped.insert(label);
        }
        // Here any row counts, not just the first of its label.
        m.userData.insert(QString(e.moDefaultAttribute).toLower());
    }
    return m;
}

// Copies the directory's record into the user under the mapping; true when
// a field changed.
bool applyRecord(SpUmUser &user, const DirectoryUserRecord &record, const Mapping &mapping)
{
    // Only values that differ are written, so a second call with the same record returns false and
    // the user is not saved again. An empty directory value does count as different and clears the
    // vault's field.
    bool changed = false;
    auto set = [&](SpUserField field, QString value) {
        // A lone "@" in the second or third e-mail stands for no address. It is emptied before the
        // comparison, or it would be stored as a value.
        if ((field == UF_Email2 || field == UF_Email3) && value == QLatin1String("@"))
            value.clear();
        if (QString(user.moGetField(field)) != value) {
            user.mvSetField(field, value);
            changed = true;
        }
    };
    for (const RecordField &f : kFields) {
        if (!mapping.notMapped.contains(QString::fromLatin1(f.label).toLower()))
            set(f.field, record[std::size_t(f.record)]);
    }
    for (const UserDataField &u : kUserData) {
        if (mapping.userData.contains(QString::fromLatin1(u.vaultProperty).toLower()))
            set(u.field, record[std::size_t(u.record)]);
    }
    if (QString(user.moGetUserPrincipalName()) != record[26]) {
        user.mvSetUserPrincipalName(record[26]);
        changed = true;
    }
    if (QString(user.moGetDomain()) != record[27]) {
        user.mvSetDomain(record[27]);
        changed = true;
    }
    return changed;
}

// The whole text must be a decimal number: " 64 " gives 64, while "64x" or an empty text gives the
// fallback, just as an absent key does.
long settingNumber(const QMap<int, SpStr> &settings, int key, long missing)
{
    if (!settings.contains(key))
        return missing;
    bool ok = false;
    const long value = QString(settings.value(key)).trimmed().toLong(&ok);
    return ok ? value : missing;
}

// Holds one reference of every record put in.
template <typename T> struct Held
{
    Lst<T *> list;
    ~Held()
    {
        // The list takes over a reference that already exists and adds none, so a record put in by
        // hand must have had its AddRef first, as newUser does.
        for (T *t : list)
            t->Release();
    }
};

// Good for one run, since m_addToGroups is never cleared. The manager given to the constructor
// must outlive it, because the pointers taken from it are not released here.
class Run
{
public:
    Run(SpMgr &mgr, Directory &dir, long userId, AdSyncReport *report)
        : m_users(mgr.mpoGetSp<SpUserMgr>())
        , m_user(mgr.mpoGetSp<SpUser>())
        , m_settings(mgr.mpoGetSp<SpSettings>())
        , m_dir(dir)
        , m_userId(userId)
        , m_report(report)
    {}

    HRESULT go()
    {
        if (!m_users || !m_user || !m_settings)
            return E_POINTER;
        QMap<int, SpStr> settings;
        m_settings->mhGetADSettings(settings);
        // With no number stored the bits are 0. The groups pass still queries the directory, but
        // changes no user or group.
        m_bits = settingNumber(settings, 0, 0);
        m_mapping = readMapping(m_settings);
        HRESULT hr = readVaultUsers();
        // Key 2 is the template user for this pass and key 1 the one for groups. Key 4 is the
        // removal mode: negative or missing leaves users alone, 0 deletes them, and a positive
        // number refuses their login.
        if (SUCCEEDED(hr) && (m_bits & (kAddUsers | kRemoveUsers | kUpdateUsers)))
            hr = syncUsers(settingNumber(settings, 2, 0), settingNumber(settings, 4, -1));
        if (SUCCEEDED(hr))
            hr = syncGroups(settingNumber(settings, 1, 0));
        return hr;
    }

private:
    void note(const QString &change)
    {
        // Changes are noted as they are made in memory, before the save, so after a failed run the
        // report may name some that were not stored.
        if (m_report)
            m_report->changes.append(change);
    }

    HRESULT readVaultUsers()
    {
        // Replacing m_held releases the old records, so user pointers taken from it before this
        // call must not be used afterwards. The index is emptied first because it points at the
        // same records.
        m_vaultUsers.clear();
        m_held = std::make_unique<Held<SpUmUser>>();
        HRESULT hr = m_users->mhGetUsers(m_held->list, true, 0, SpStr());
        if (FAILED(hr))
            return hr;
        // If two names differ only in case, the later one wins the index entry, though both stay
        // in m_held.
        for (SpUmUser *u : m_held->list)
            m_vaultUsers.insert(QString(u->moGetName()).toLower(), u);
        return S_OK;
    }

    // A new Windows-login user for the directory's record, with the
    // template user's rights and settings.
    SpUmUser *newUser(const DirectoryUserRecord &record, long templateId)
    {
        // A template id of 0, or one no loaded user has, leaves both empty, and the new user
        // starts without rights or copied settings.
        Lst<unsigned> rights;
        QMap<int, SpStr> vars;
        for (SpUmUser *u : m_held->list) {
            if (templateId > 0 && u->mlGetID() == templateId) {
                rights = u->moGetSystemPermissions();
                vars = u->moGetSettingsVarMapCopy();
            }
        }
        auto *user = new SpUmUser(0, record[0], record[1], record[22], QString(), rights, record[7], true);
        // This reference belongs to the caller, who puts the user in a Held list to have it
        // released.
        user->AddRef();
        user->mvSetUserType(kWindowsLogin);
        if (!vars.isEmpty())
            user->mvSetSettingsVarMap(vars);
        applyRecord(*user, record, m_mapping);
        user->mvSetModifiedFlag(SpUmObj::New);
        return user;
    }

    HRESULT save(Lst<SpUmUser *> &list)
    {
        if (list.IsEmpty())
            return S_OK;
        return m_users->mhSaveUsers(m_userId, SpStr(), list);
    }

    HRESULT syncUsers(long templateId, long removeMode)
    {
        // emplace keeps the first record of a login, so "Ada" followed by "ADA" yields one entry,
        // "ada", with the first one's data.
        std::map<QString, DirectoryUserRecord> directory; // lower-case login
        HRESULT hr = m_dir.allUsers(m_mapping.attributeList, [&](const DirectoryUserRecord &r) {
            if (!r[0].isEmpty())
                directory.emplace(r[0].toLower(), r);
            return S_OK;
        });
        // Must come before the comparison: with a listing cut short by an error, users who still
        // exist would look gone and could be deleted.
        if (FAILED(hr))
            return hr;
        Lst<SpUmUser *> changed;
        for (SpUmUser *u : m_held->list) {
            if (u->mlGetUserType() != kWindowsLogin)
                continue;
            const auto it = directory.find(QString(u->moGetName()).toLower());
            if (it != directory.end()) {
                // The bit is tested first because applyRecord alters the user even if its result
                // is not used.
                if ((m_bits & kUpdateUsers) && applyRecord(*u, it->second, m_mapping)) {
                    changed.AddTail(u);
                    note(QStringLiteral("Updated user %1.").arg(QString(u->moGetName())));
                }
                continue;
            }
            // Gone from the directory. The built-in Admin and the user who
            // started the run are never removed.
            if (!(m_bits & kRemoveUsers) || removeMode < 0 || u->mlGetID() == kAdminUserId || u->mlGetID() == m_userId)
                continue;
            if (removeMode == 0) {
                u->mvSetDeleted(true);
                changed.AddTail(u);
                note(QStringLiteral("Deleted user %1.").arg(QString(u->moGetName())));
            } else if (!u->mbHasSystemPermission(kRightRefuseLogin)) {
                // The account and its other rights are kept. A user who already has this right is
                // skipped above, so repeated runs do not save them again.
                Lst<unsigned> rights = u->moGetSystemPermissions();
                rights.AddTail(kRightRefuseLogin);
                u->mvSetSystemPermissions(rights, true);
                changed.AddTail(u);
                note(QStringLiteral("Refused the login of user %1.").arg(QString(u->moGetName())));
            }
        }
        Held<SpUmUser> created;
        if (m_bits & kAddUsers) {
            for (const auto &[login, record] : directory) {
                // The index holds users of every type, so a vault user with another kind of login
                // also keeps a directory user of the same name from being added.
                if (m_vaultUsers.contains(login))
                    continue;
                SpUmUser *user = newUser(record, templateId);
                created.list.AddTail(user);
                changed.AddTail(user);
                note(QStringLiteral("Added user %1.").arg(record[0]));
            }
        }
        hr = save(changed);
        if (FAILED(hr))
            return hr;
        // Filled only once the save has succeeded, so the groups pass never looks for a user who
        // was not stored.
        for (SpUmUser *u : created.list) {
            if (m_bits & kAddToGroups)
                m_addToGroups.insert(QString(u->moGetName()).toLower());
        }
        // The new users are not in m_held yet, and the groups pass finds users only there and in
        // its index.
        return readVaultUsers();
    }

    HRESULT syncGroups(long templateId)
    {
        Held<SpUmUserGroup> groups;
        HRESULT hr = m_users->mhGetGroups(groups.list, 0, SpStr());
        if (FAILED(hr))
            return hr;
        Lst<SpUmUserGroup *> changedGroups;
        for (SpUmUserGroup *group : groups.list) {
            // Only groups of type 1 with an original name take part, as that name is what the
            // directory is asked for.
            if (group->mlGetType() != 1 || QString(group->moGetOriginalName()).isEmpty())
                continue;
            hr = syncGroup(*group, templateId);
            // A group the directory does not know is not an error: it is deleted or left as it is,
            // and the run goes on with the next.
            if (hr == kDirectoryNoSuchObject) {
                if (m_bits & kRemoveGroups) {
                    group->mvSetDeleted(true);
                    changedGroups.AddTail(group);
                    note(QStringLiteral("Deleted group %1.").arg(QString(group->moGetName())));
                }
                continue;
            }
            // Groups are saved together after the loop, so this drops membership changes of
            // earlier groups, while users saved for them stay.
            if (FAILED(hr))
                return hr;
            if (group->meGetModifiedFlag() != SpUmObj::Unchanged)
                changedGroups.AddTail(group);
        }
        if (changedGroups.IsEmpty())
            return S_OK;
        return m_users->mhSaveGroups(m_userId, changedGroups);
    }

    HRESULT syncGroup(SpUmUserGroup &group, long templateId)
    {
        const QString name = group.moGetOriginalName();
        std::map<QString, DirectoryUserRecord> members; // lower-case login
        HRESULT hr = m_dir.groupMembers(name, m_mapping.attributeList, [&](const DirectoryUserRecord &r) {
            if (!r[0].isEmpty())
                members.emplace(r[0].toLower(), r);
            return S_OK;
        });
        if (FAILED(hr))
            return hr;
        if (!group.mbMembersLoaded() && FAILED(hr = m_users->mhGetGroupUsers(&group)))
            return hr;
        // Built afresh for each group, since the previous one may have reloaded the users and
        // released the old records.
        QHash<long, SpUmUser *> byId;
        for (SpUmUser *u : m_held->list)
            byId.insert(u->mlGetID(), u);
        QSet<long> memberIds;
        // Holds user and folder, because a membership is deleted by both; a user may be listed
        // once for each folder.
        QList<QPair<long, long>> gone;
        for (const SpUmUserGroup::Member &m : group.moGetMembers()) {
            memberIds.insert(m.mlUserID);
            SpUmUser *u = byId.value(m.mlUserID);
            // Members who are not among the loaded users, or have no Windows login, are never
            // counted as gone.
            if (u && u->mlGetUserType() == kWindowsLogin && !members.count(QString(u->moGetName()).toLower()))
                gone.append({m.mlUserID, m.mlFolderID});
        }
        if (m_bits & kGroupRemoveUsers) {
            for (const auto &[id, folder] : gone) {
                group.mvDeleteMember(id, folder, true);
                note(QStringLiteral("Removed user %1 from group %2.")
                         .arg(QString(byId.value(id)->moGetName()), QString(group.moGetName())));
            }
        }
        Lst<SpUmUser *> changed;
        Held<SpUmUser> created;
        QList<SpUmUser *> joining;
        for (const auto &[login, record] : members) {
            SpUmUser *u = m_vaultUsers.value(login);
            if (!u) {
                if (!(m_bits & kGroupAddUsers))
                    continue;
                // This depends on kGroupAddUsers alone; kAddUsers governs only the users pass.
                u = newUser(record, templateId);
                created.list.AddTail(u);
                changed.AddTail(u);
                joining.append(u);
                note(QStringLiteral("Added user %1.").arg(record[0]));
                continue;
            }
            if (memberIds.contains(u->mlGetID())) {
                if ((m_bits & kGroupUpdateUsers) && u->mlGetUserType() == kWindowsLogin
                    && applyRecord(*u, record, m_mapping)) {
                    changed.AddTail(u);
                    note(QStringLiteral("Updated user %1.").arg(QString(u->moGetName())));
                }
            } else if ((m_bits & kGroupAddUsers) || m_addToGroups.contains(login)) {
                // With bits 64 + 2048, a user created in the users pass joins the groups the
                // directory lists them in, while older users do not, as kGroupAddUsers is off.
                joining.append(u);
            }
        }
        // Users go first because a membership needs the user's id, and a new user is made with id
        // 0.
        hr = save(changed);
        if (FAILED(hr))
            return hr;
        for (SpUmUser *u : joining) {
            // A user who still has no id after the save cannot be made a member.
            if (u->mlGetID() <= 0)
                continue;
            group.mvAddMember(u->mlGetID(), u->moGetName(), u->moGetFullName(), u->moGetEmail(), true, 1, true);
            note(QStringLiteral("Added user %1 to group %2.").arg(QString(u->moGetName()), QString(group.moGetName())));
        }
        // Without the reload, the next group listing the same person would not find them and would
        // create them again. It comes last because byId and joining point into the old records.
        if (!created.list.IsEmpty())
            return readVaultUsers();
        return S_OK;
    }

    SpUserMgr *m_users;
    SpUser *m_user;
    SpSettings *m_settings;
    Directory &m_dir;
    long m_userId;
    AdSyncReport *m_report;
    long m_bits = 0;
    Mapping m_mapping;
    std::unique_ptr<Held<SpUmUser>> m_held;
    QHash<QString, SpUmUser *> m_vaultUsers; // lower-case login
    QSet<QString> m_addToGroups; // lower-case logins the users pass created
};

} // namespace

HRESULT runAdSync(const AdSyncTarget &target, Directory &directory, long userId, long syncId, AdSyncReport *report)
{
    auto *mgr = new SpMgr;
    mgr->AddRef();
    // Releases the manager on every return path. Declared before run, it is destroyed after it, so
    // Run's pointers stay valid throughout.
    struct Release
    {
        SpMgr *m;
        ~Release() { m->Release(); }
    } release {mgr};
    SpConnectInfo info;
    info.moServer = target.dbServer;
    info.moDatabase = target.database;
    info.moLogin = target.login;
    info.moPassword = target.password;
    info.moVault = target.vault;
    HRESULT hr = mgr->mhCreate(SpDbType_Database, info);
    if (FAILED(hr))
        return hr;
    SpUser *user = mgr->mpoGetSp<SpUser>();
    SpArchive *archive = mgr->mpoGetSp<SpArchive>();
    if (!user || !archive)
        return E_POINTER;
    // The run acts for the user who started it, who must administer users.
    if (userId <= 0 || user->mhHasSystemRight(userId, kRightUsersAndGroups) != S_OK)
        return E_ACCESSDENIED;
    // Set only after the rights check, so a refused caller leaves no mark.
    hr = archive->mhSetADSyncInProgress(syncId, true, target.server);
    if (FAILED(hr))
        return hr;
    Run run(*mgr, directory, userId, report);
    hr = run.go();
    // Cleared whether or not the run succeeded, or the vault would go on showing a sync in
    // progress.
    const HRESULT done = archive->mhSetADSyncInProgress(syncId, false, target.server);
    // The run's own error takes precedence; a failure to clear the mark is reported only if the
    // run succeeded.
    return FAILED(hr) ? hr : done;
}

} // namespace vk
