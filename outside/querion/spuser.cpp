/*
 * Carries out the vault's user, group, settings and menu calls on top of SQL tables. Calls
 * typically enter through QN_ENTER, which supplies d, run their statements on d->db and turn a
 * failure into a result code with a text through mhFail. Reads append to the lists or records the
 * caller passes in. The saves of users, groups, settings and menus check the caller's right with
 * checkWrite and then write in one transaction, so a list is stored whole or not at all. Users are
 * deactivated and renamed when deleted, which the restore path depends on, while a deleted group's
 * row is removed.
 */
#include "outside/querion/spuser.h"

#include "outside/querion/agentstore.h"
#include "outside/querion/mgrimpl.h"
#include "outside/querion/schema.h"
#include "outside/querion/spusersbatch.h"
#include "outside/querion/spwfrolesimpl.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"
#include "platform/textlength.h"

#include <algorithm>
#include <cstring>

using namespace querion;

namespace {

// Capacity counts UTF-16 units including the closing zero and must be at least 1. A longer text is
// cut without an error: 300 units into a capacity of 256 leave 255 units and the zero.
void copyText(char16_t *dst, int capacity, const QString &text)
{
    const int n = std::min<int>(int(text.size()), capacity - 1);
    std::copy_n(reinterpret_cast<const char16_t *>(text.utf16()), n, dst);
    dst[n] = 0;
}

// Takes a reference on each record on behalf of the receiving list. Call it only once loading has
// succeeded, because the failure paths delete the loaded records outright instead of releasing
// them.
template <typename T> void handOut(const QList<T *> &records, Lst<T *> &out)
{
    for (T *r : records) {
        r->AddRef();
        out.AddTail(r);
    }
}

// Longest accepted login or group name, in characters (the columns are
// text without a length of their own).
constexpr int kMaxNameLength = 255;

} // namespace

// Appends history rows to a task-memory array.
HRESULT querion::appendHistory(Db &db, int kind, long id, ChroniclexItem *&items, long &count)
{
    Rows rows;
    // An id of 0 drops the object filter and reads the history of every object of that kind.
    // Ordering by id gives the rows in the order of their numbers.
    HRESULT hr = id ? db.exec("SELECT id, changed, name, change_kind, user_id, user_name, text FROM history"
                              " WHERE object_kind = ? AND object_id = ? ORDER BY id",
                              {qint64(kind), qint64(id)}, &rows)
                    : db.exec("SELECT id, changed, name, change_kind, user_id, user_name, text FROM history"
                              " WHERE object_kind = ? ORDER BY id",
                              {qint64(kind)}, &rows);
    if (FAILED(hr))
        return hr;
    // The caller's array has to be consistent before it is extended: a positive count needs a
    // pointer, while null with count 0 starts a new array.
    if (count < 0 || (count > 0 && !items))
        return E_INVALIDARG;
    // With nothing to add, the caller's array stays as it is, which can mean a null pointer with
    // count 0.
    if (rows.isEmpty())
        return S_OK;
    // Room for old and new entries together: 3 existing items and 2 rows give an array of 5, with
    // the new ones at index 3 and 4.
    const size_t total = size_t(count) + size_t(rows.size());
    auto *grown = static_cast<ChroniclexItem *>(CoTaskMemAlloc(total * sizeof(ChroniclexItem)));
    if (!grown)
        return E_OUTOFMEMORY;
    // The old block is freed only after its entries are copied and the new block is certain, so
    // running out of memory leaves items and count untouched. After success the caller's earlier
    // pointer value is dead and only the updated items may be used.
    if (count > 0)
        std::memcpy(grown, items, size_t(count) * sizeof(ChroniclexItem));
    CoTaskMemFree(items);
    items = grown;
    for (const Row &r : rows) {
        // The count rises as each entry is filled, so it ends at the total computed above.
        ChroniclexItem &it = items[count++];
        // Task memory arrives uninitialised; clearing the whole entry keeps stray bytes out of the
        // space behind the copied texts and out of fields that are not set here.
        std::memset(&it, 0, sizeof it);
        it.mlNumber = std::int32_t(r[0].toLongLong());
        it.mdDate = r[1].toDouble();
        // The capacities given to copyText have to fit the array sizes in ChroniclexItem. Names
        // and texts keep at most 255 units, user names at most 129.
        copyText(it.mzName, 256, r[2].toString());
        it.mlKind = std::int32_t(r[3].toLongLong());
        it.mlUserID = std::int32_t(r[4].toLongLong());
        copyText(it.mzUser, 130, r[5].toString());
        copyText(it.mzText, 256, r[6].toString());
    }
    return S_OK;
}

// ---------------------------------------------------------------- SpUser

HRESULT SpUser::mhGetAdminLoginInfo(const SpStr &userName, long &userId, Lst<unsigned> &rights, long &settingsVersion)
{
    QN_ENTER(d);
    rights.RemoveAll();
    userId = d->userIdByLogin(userName);
    if (userId == 0)
        return mhFail(E_VONK_INVALID_NAME, QStringLiteral("The user \"%1\" does not exist.").arg(QString(userName)));
    // While another session holds the vault lock no one else can log in.
    Rows rows;
    HRESULT hr = d->db->exec("SELECT lock_flag, lock_session FROM sysinfo WHERE id = 1", {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    // A session that holds the lock itself gets through, since its own id is in lock_session. When
    // sysinfo has no row 1, the vault counts as unlocked.
    if (!rows.isEmpty() && rows.first().value(0).toLongLong() != 0 && rows.first().value(1).toString() != d->sessionId)
        return mhFail(E_VONK_LOCKED, QStringLiteral("No one can login to this vault until the vault lock is removed."));
    hr = d->effectiveRights(userId, rights);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    // The version is simply the number of settings rows stored for the user: 12 stored variables
    // give 12.
    settingsVersion = L(d->db->scalar("SELECT COUNT(*) FROM user_settings WHERE user_id = ?", {qint64(userId)}));
    return S_OK;
}

HRESULT SpUser::mhGetSystemRights(long userId, Lst<unsigned> &rights)
{
    QN_ENTER(d);
    HRESULT hr = d->effectiveRights(userId, rights);
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// "No" is answered with S_FALSE, which is a success code. Callers have to compare with S_OK,
// because SUCCEEDED is true for both answers.
HRESULT SpUser::mhHasSystemRight(long userId, unsigned right)
{
    QN_ENTER(d);
    bool has = false;
    HRESULT hr = d->hasRight(userId, right, has);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    return has ? S_OK : S_FALSE;
}

// Climbs from the folder towards the root and stops at the first folder that has an assignment for
// the user or one of the user's groups. As in mhHasSystemRight, a refusal is S_FALSE and not a
// failure.
HRESULT SpUser::mhHasFolderRight(long userId, long folderId, std::int64_t right)
{
    QN_ENTER(d);
    // Admin passes before any lookup, so no folder assignment can lock that user out.
    if (userId == kAdminUserId)
        return S_OK;
    // The nearest folder (itself or an ancestor) with an assignment decides.
    long id = folderId;
    // An id of 0 or below ends the climb. The limit of 1000 levels keeps a loop in the parent
    // links from running forever.
    for (int depth = 0; id > 0 && depth < 1000; ++depth) {
        Rows rows;
        // agent_kind 1 is a user and 2 a group. One query fetches the user's own row together with
        // the rows of all groups the user belongs to, so they weigh the same.
        HRESULT hr = d->db->exec(
            "SELECT r.mask FROM agent_folder_rights r WHERE r.folder_id = ? AND ((r.agent_kind = 1 AND r.agent_id = ?)"
            " OR (r.agent_kind = 2 AND r.agent_id IN (SELECT m.group_id FROM memberships m WHERE m.user_id = ?)))",
            {qint64(id), qint64(userId), qint64(userId)}, &rows);
        if (FAILED(hr))
            return mhFail(hr, d->db->lastError());
        if (!rows.isEmpty()) {
            std::int64_t mask = 0;
            // Masks from the user and the groups add up. A user mask of 1 and a group mask of 4
            // give 5: asking for 5 or 4 succeeds, asking for 2 or 3 does not.
            for (const Row &r : rows)
                mask |= r[0].toLongLong();
            // All requested bits must be present. The answer is final even when it is no: a folder
            // with any matching assignment hides what its ancestors grant.
            return (mask & right) == right ? S_OK : S_FALSE;
        }
        id = L(d->db->scalar("SELECT parent_id FROM folders WHERE id = ?", {qint64(id)}));
    }
    // Reached when no folder on the path has an assignment for this user, which means no access.
    return S_FALSE;
}

HRESULT SpUser::mhGetUserID(const SpStr &login, long &id)
{
    QN_ENTER(d);
    // The lookup reports an unknown login as 0, and that 0 also lands in the caller's id on
    // failure.
    id = d->userIdByLogin(login);
    return id ? S_OK
              : mhFail(E_VONK_INVALID_NAME, QStringLiteral("The user \"%1\" does not exist.").arg(QString(login)));
}

// The buffer must hold 130 UTF-16 units, the closing zero included; a longer login is cut to 129.
// Inactive users are found too, and for them the stored login is the renamed one, such as "anna
// (57)".
HRESULT SpUser::mhGetUserName(long id, char16_t *buffer130)
{
    if (!buffer130)
        return E_POINTER;
    QN_ENTER(d);
    const QVariant v = d->db->scalar("SELECT login FROM users WHERE id = ?", {qint64(id)});
    if (!v.isValid())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No user has the id %1.").arg(id));
    copyText(buffer130, 130, v.toString());
    return S_OK;
}

HRESULT SpUser::mhGetUserLoginOrFullName(long id, SpStr &name)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = d->db->exec("SELECT login, full_name FROM users WHERE id = ?", {qint64(id)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (rows.isEmpty())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No user has the id %1.").arg(id));
    const QString full = rows.first().value(1).toString();
    // The full name wins when there is one; the login is only the fallback, so the result need not
    // be usable for a lookup by login.
    name = full.isEmpty() ? rows.first().value(0).toString() : full;
    return S_OK;
}

HRESULT SpUser::mhGetAllEnabled(Lst<UserData> &users)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = d->db->exec("SELECT id, login FROM users WHERE active <> 0 ORDER BY id", {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    // Entries are added behind whatever the list already holds; it is not emptied first.
    for (const Row &r : rows)
        users.AddTail(UserData {L(r[0]), r[1].toString()});
    return S_OK;
}

HRESULT SpUser::mhGetAllEnabledEx(Lst<UserDataEx *> &users)
{
    QN_ENTER(d);
    QList<SpUmUser *> list;
    HRESULT hr = loadUsers(*d->db, list, true, 0, QString(), false);
    // The loaded records serve only as a source here. The loop runs even after a failed load, so
    // that records loaded before the error are deleted, but it copies them only on success.
    for (SpUmUser *u : list) {
        if (SUCCEEDED(hr)) {
            auto *x = new UserDataEx;
            x->mlUserID = u->mlGetID();
            x->moLogin = u->moGetName();
            x->mbStatus = u->mbGetPendingChange() ? 1 : 0;
            for (int f = 0; f < UF_Count; ++f)
                x->moTexts[f] = u->moGetField(SpUserField(f));
            // The list holds raw pointers to new objects, and nothing in this method frees them
            // again; they belong to the receiver.
            users.AddTail(x);
        }
        delete u;
    }
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// data.mlUserID is the input and picks the user; the other members are filled in. Inactive users
// are loaded as well, and on failure data stays as it was.
HRESULT SpUser::mhGetUserData(UserDataEx &data, bool, bool)
{
    QN_ENTER(d);
    QList<SpUmUser *> list;
    HRESULT hr = loadUsers(*d->db, list, false, data.mlUserID, QString(), false);
    // A failed load and an empty result share the clean-up but not the code: the first passes the
    // database error on, the second reports an invalid id.
    if (FAILED(hr) || list.isEmpty()) {
        qDeleteAll(list);
        return FAILED(hr) ? mhFail(hr, d->db->lastError())
                          : mhFail(E_VONK_INVALID_ID, QStringLiteral("No user has the id %1.").arg(data.mlUserID));
    }
    SpUmUser *u = list.first();
    data.moLogin = u->moGetName();
    data.mbStatus = u->mbGetPendingChange() ? 1 : 0;
    for (int f = 0; f < UF_Count; ++f)
        data.moTexts[f] = u->moGetField(SpUserField(f));
    qDeleteAll(list);
    return S_OK;
}

// ---------------------------------------------------------------- SpUserGroup

HRESULT SpUserGroup::mhGetGroups(Lst<GroupInfo *> &groups)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = d->db->exec("SELECT id, name FROM groups_ ORDER BY name_key", {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows)
        groups.AddTail(new GroupInfo {L(r[0]), r[1].toString()});
    return S_OK;
}

// Compares by nameKey, the form that mhSaveGroups stores in name_key beside the name. An unknown
// group is an error here, whereas SpUserMgr::mhGetGroupID answers it with S_FALSE.
HRESULT SpUserGroup::mhGetGroupIdFromName(const SpStr &name, long &id)
{
    QN_ENTER(d);
    const QVariant v = d->db->scalar("SELECT id FROM groups_ WHERE name_key = ?", {nameKey(name)});
    if (!v.isValid())
        return mhFail(E_VONK_INVALID_NAME, QStringLiteral("The group \"%1\" does not exist.").arg(QString(name)));
    id = L(v);
    return S_OK;
}

HRESULT SpUserGroup::mhGetGroupNameFromId(long id, SpStr &name)
{
    QN_ENTER(d);
    const QVariant v = d->db->scalar("SELECT name FROM groups_ WHERE id = ?", {qint64(id)});
    if (!v.isValid())
        return mhFail(E_VONK_GROUP_NOT_FOUND, QStringLiteral("No group has the id %1.").arg(id));
    name = v.toString();
    return S_OK;
}

// ---------------------------------------------------------------- SpUserMgr

HRESULT SpUserMgr::mhGetUsers(Lst<SpUmUser *> &users, bool activeOnly, long userId, const SpStr &login, long, long)
{
    QN_ENTER(d);
    QList<SpUmUser *> list;
    HRESULT hr = loadUsers(*d->db, list, activeOnly, userId, login, true);
    if (FAILED(hr)) {
        qDeleteAll(list);
        return mhFail(hr, d->db->lastError());
    }
    handOut(list, users);
    return S_OK;
}

// The light form skips the record loader and reads five columns directly. With who at 0 all active
// users come back, otherwise just that one; an inactive id gives an empty list and S_OK.
HRESULT SpUserMgr::mhGetUsers(Lst<SpuLightData *> &users, long who, bool)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = who
        ? d->db->exec("SELECT id, login, full_name, upn, user_type FROM users WHERE id = ? AND active <> 0",
                      {qint64(who)}, &rows)
        : d->db->exec("SELECT id, login, full_name, upn, user_type FROM users WHERE active <> 0"
                      " ORDER BY id",
                      {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows)
        users.AddTail(new SpuLightData {L(r[0]), r[1].toString(), r[2].toString(), r[3].toString(), L(r[4]), false});
    return S_OK;
}

HRESULT SpUserMgr::mhGetUsersInherit(Lst<SpUmUser *> &users, bool activeOnly, long userId, const SpStr &login)
{
    // Adds nothing of its own to the full load, so the result is that of mhGetUsers with its
    // default arguments.
    return mhGetUsers(users, activeOnly, userId, login);
}

HRESULT SpUserMgr::mhGetUsersCount(long &count, bool activeOnly)
{
    QN_ENTER(d);
    HRESULT hr = S_OK;
    // False selects the inactive users and not the whole table: with 10 active and 3 deleted users
    // the two results are 10 and 3.
    const QVariant v = d->db->scalar(activeOnly ? "SELECT COUNT(*) FROM users WHERE active <> 0"
                                                : "SELECT COUNT(*) FROM users WHERE active = 0",
                                     {}, &hr);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    count = L(v);
    return S_OK;
}

HRESULT SpUserMgr::mhGetGroups(Lst<SpUmUserGroup *> &groups, long groupId, const SpStr &name, long, long)
{
    QN_ENTER(d);
    QList<SpUmUserGroup *> list;
    // Group records follow the same ownership path as the users above: deleted here after a failed
    // load, handed out with a reference otherwise.
    HRESULT hr = loadGroups(*d->db, list, groupId, name, true);
    if (FAILED(hr)) {
        qDeleteAll(list);
        return mhFail(hr, d->db->lastError());
    }
    handOut(list, groups);
    return S_OK;
}

HRESULT SpUserMgr::mhGetGroups(Lst<SpuLightData *> &groups)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = d->db->exec("SELECT id, name, type, auto_add FROM groups_ ORDER BY name_key", {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows)
        groups.AddTail(new SpuLightData {L(r[0]), r[1].toString(), SpStr(), SpStr(), L(r[2]), r[3].toLongLong() != 0});
    return S_OK;
}

HRESULT SpUserMgr::mhGetGroupsMainData(Lst<SpUmUserGroup *> &groups, long groupId, const SpStr &name, long)
{
    return mhGetGroups(groups, groupId, name);
}

HRESULT SpUserMgr::mhGetGroupsInherit(Lst<SpUmUserGroup *> &groups, const Lst<SpUmUser *> &users, long, const SpStr &,
                                      long)
{
    QN_ENTER(d);
    // A set, because several users can share a group and one user can be in it through several
    // folders; each group is returned once.
    QSet<long> wanted;
    for (const SpUmUser *u : users) {
        Rows rows;
        // Stored memberships and those held by the record are joined. A membership that exists
        // only in an unsaved record therefore counts, and so does a stored one the record never
        // loaded.
        HRESULT hr = d->db->exec("SELECT group_id FROM memberships WHERE user_id = ?", {qint64(u->mlGetID())}, &rows);
        if (FAILED(hr))
            return mhFail(hr, d->db->lastError());
        for (const Row &r : rows)
            wanted.insert(L(r[0]));
        for (const auto &m : u->moGetMemberships())
            wanted.insert(m.mlGroupID);
    }
    // Leaving early spares loading all the groups just to discard them.
    if (wanted.isEmpty())
        return S_OK;
    QList<SpUmUserGroup *> list;
    // Loads without an id or name filter and then sorts out by the wanted ids, so the groups keep
    // the loader's order.
    HRESULT hr = loadGroups(*d->db, list, 0, QString(), true);
    if (FAILED(hr)) {
        qDeleteAll(list);
        return mhFail(hr, d->db->lastError());
    }
    for (SpUmUserGroup *g : list) {
        // Each loaded record must take one of two ways: a reference and a place in the caller's
        // list, or deletion. A record that took neither would leak.
        if (wanted.contains(g->mlGetID())) {
            g->AddRef();
            groups.AddTail(g);
        } else {
            delete g;
        }
    }
    return S_OK;
}

// Fills the members into the caller's own group record, unlike the overload below, which builds
// user records from a group id.
HRESULT SpUserMgr::mhGetGroupUsers(SpUmUserGroup *group)
{
    if (!group)
        return E_POINTER;
    QN_ENTER(d);
    HRESULT hr = loadGroupMembers(*d->db, *group);
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpUserMgr::mhGetGroupUsers(long groupId, Lst<SpUmUser *> &users)
{
    QN_ENTER(d);
    Rows rows;
    // DISTINCT is needed because a membership is unique per user, group and folder: a user who is
    // in the group for three folders has three rows but should be listed once.
    HRESULT hr = d->db->exec("SELECT DISTINCT m.user_id FROM memberships m JOIN users u ON u.id = m.user_id"
                             " WHERE m.group_id = ? AND u.active <> 0 ORDER BY m.user_id",
                             {qint64(groupId)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    // Users are loaded one at a time and handed over at once. When a later load fails, those
    // already added remain in the caller's list.
    for (const Row &r : rows) {
        QList<SpUmUser *> one;
        hr = loadUsers(*d->db, one, true, L(r[0]), QString(), false);
        if (FAILED(hr)) {
            qDeleteAll(one);
            return mhFail(hr, d->db->lastError());
        }
        handOut(one, users);
    }
    return S_OK;
}

HRESULT SpUserMgr::mhGetUserGroupMemberships(SpUmUser *user, bool, long userId, const SpStr &)
{
    if (!user)
        return E_POINTER;
    QN_ENTER(d);
    // The userId argument only helps out a record that has no id yet; a record with an id keeps it
    // and ignores the argument. The id set here remains in the record afterwards.
    if (user->mlGetID() == 0 && userId)
        user->mvSetID(userId);
    HRESULT hr = loadUserMemberships(*d->db, *user);
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpUserMgr::mhGetGroupID(const SpStr &name, long &id)
{
    QN_ENTER(d);
    HRESULT hr = S_OK;
    const QVariant v = d->db->scalar("SELECT id FROM groups_ WHERE name_key = ?", {nameKey(name)}, &hr);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    // An unknown name is an ordinary answer here: S_FALSE, with no error text and the caller's id
    // left unchanged. Test for S_OK before using the id.
    if (!v.isValid())
        return S_FALSE;
    id = L(v);
    return S_OK;
}

// Lists the assignments made on this very folder. Ancestors are not consulted, so an empty list
// does not mean that nobody has rights here; mhHasFolderRight decides that.
HRESULT SpUserMgr::mhGetFolderPermissions(long folderId, Lst<PermissionOwner> &owners, std::int64_t mask)
{
    QN_ENTER(d);
    Rows rows;
    // Users and groups are numbered separately, so the joins test agent_kind as well: without
    // that, group 7 could show the login of user 7. Only one join can match, and COALESCE picks
    // the name from it.
    HRESULT hr = d->db->exec(
        "SELECT r.agent_id, r.mask, r.agent_kind, COALESCE(u.login, g.name) FROM agent_folder_rights r"
        " LEFT JOIN users u ON r.agent_kind = 1 AND u.id = r.agent_id"
        " LEFT JOIN groups_ g ON r.agent_kind = 2 AND g.id = r.agent_id WHERE r.folder_id = ? ORDER BY r.agent_kind,"
        " r.agent_id",
        {qint64(folderId)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows) {
        // Rights are cut down to the bits asked for. With a mask of 6 a stored 5 is reported as 4,
        // and a stored 1 drops out because nothing is left.
        const std::int64_t rights = r[1].toLongLong() & mask;
        if (rights)
            owners.AddTail(PermissionOwner {std::int32_t(r[0].toLongLong()), rights, std::int32_t(r[2].toLongLong()),
                                            r[3].toString()});
    }
    return S_OK;
}

namespace {

// Position f in this table is the column for SpUserField(f). A new field needs its column at the
// same place, otherwise texts land silently in the wrong columns.
const char *const kUserFieldCols[UF_Count] = {
    "email",       "full_name",   "initials", "user_data",  "first_name", "last_name",       "middle_name",
    "name_prefix", "name_suffix", "email2",   "email3",     "user_data2", "user_data3",      "telephone",
    "home_phone",  "mobile",      "company",  "department", "title",      "office_location", "office_address",
    "zip_code",    "city",        "state",    "country"};

// Produces ten fixed values and then the text fields in table order. insertUserColumns and
// updateUserSql name their columns in this same order, and since values are bound by position, all
// three must change together.
QVariantList userValues(const SpUmUser &u)
{
    SpStr picName;
    long picId = 0;
    double picDate = 0;
    u.moGetPictureInfo(picName, picId, picDate);
    QVariantList v {QString(u.moGetName()),
                    nameKey(u.moGetName()),
                    QString(u.moGetUserPrincipalName()),
                    QString(u.moGetDomain()),
                    qint64(u.mlGetUserType()),
                    QString(picName),
                    qint64(picId),
                    picDate,
                    qint64(u.mbGetProfilePicUpdatedManually() ? 1 : 0),
                    qint64(u.mbGetPendingChange() ? 1 : 0)};
    for (int f = 0; f < UF_Count; ++f)
        v.append(QString(u.moGetField(SpUserField(f))));
    return v;
}

// The columns of a new user's row: those of userValues, active (1) and the id.
QByteArray insertUserColumns()
{
    QByteArray cols = "login, login_key, upn, domain, user_type, picture_name, picture_file_id, picture_date,"
                      " picture_manual, pending_change";
    for (const char *c : kUserFieldCols)
        cols += QByteArray(", ") + c;
    // These two come last because mhSaveUsers appends the values for active and id, in that order,
    // behind those of userValues.
    return cols + ", active, id";
}

// Has to equal the number of names in insertUserColumns: 10 fixed, 25 text fields, then active and
// id, which makes 37.
int insertUserWidth() { return 10 + int(std::size(kUserFieldCols)) + 2; }

const QByteArray &updateUserSql()
{
    // Built on the first call and kept, since the text is the same for every user. The last
    // placeholder is the id, which the caller appends. active and deleted_login are not in the
    // list, so saving an inactive user does not bring the user back.
    static const QByteArray sql = []() -> QByteArray {
        QByteArray set = "login = ?, login_key = ?, upn = ?, domain = ?, user_type = ?, picture_name = ?,"
                         " picture_file_id = ?, picture_date = ?, picture_manual = ?, pending_change = ?";
        for (const char *c : kUserFieldCols)
            set += QByteArray(", ") + c + " = ?";
        return "UPDATE users SET " + set + " WHERE id = ?";
    }();
    return sql;
}

// settingsRows and rightsRows: where a new user's settings and system rights
// rows are gathered (null writes them at once).
HRESULT saveUserDetails(Db &db, const SpUmUser &u, bool isNew, const QString &language,
                        RowInserts *settingsRows = nullptr, RowInserts *rightsRows = nullptr)
{
    // The details are keyed by the record's id, so a new user must have been given one before this
    // call.
    const qint64 id = u.mlGetID();
    HRESULT hr = saveAgentPerms(db, AgentUser, u, isNew, rightsRows);
    if (FAILED(hr))
        return hr;
    // Settings variables: the record holds them all.
    if (!isNew && FAILED(hr = db.exec("DELETE FROM user_settings WHERE user_id = ?", {id})))
        return hr;
    QMap<int, SpStr> vars = u.moGetSettingsVarMapCopy();
    // The language becomes variable 0, but only for a new user whose record does not set that
    // variable; a value already in the record is kept.
    if (isNew && !language.isEmpty() && !vars.contains(0))
        vars.insert(0, language);
    // Existing rows were deleted above, so a variable missing from the record is gone after the
    // save. For a new user the rows may just be gathered and reach the table when the caller
    // flushes.
    for (auto it = vars.cbegin(); it != vars.cend(); ++it) {
        const QVariantList row {id, qint64(it.key()), QString(it.value())};
        hr = settingsRows ? settingsRows->add(row)
                          : db.exec("INSERT INTO user_settings (user_id, var, text) VALUES (?, ?, ?)", row);
        if (FAILED(hr))
            return hr;
    }
    // For an existing user whose memberships were never loaded, the record's list says nothing
    // about the stored ones. Writing it would wipe them, so they are left alone.
    if (isNew || u.mbMembershipsLoaded()) {
        if (!isNew && FAILED(hr = db.exec("DELETE FROM memberships WHERE user_id = ?", {id})))
            return hr;
        for (const auto &m : u.moGetMemberships()) {
            // Selecting from groups_ means that a membership in a group that no longer exists adds
            // no row instead of failing the save. A repeated user, group and folder is ignored.
            // The statement does not read users, whose new row may still be waiting to be flushed.
            hr = db.exec("INSERT INTO memberships (user_id, group_id, folder_id, kind, member_flag, flag)"
                         " SELECT ?, id, ?, ?, ?, ? FROM groups_ WHERE id = ?"
                         " ON CONFLICT (user_id, group_id, folder_id) DO NOTHING",
                         {id, qint64(m.mlFolderID), qint64(m.mlKind), qint64(m.mbMember ? 1 : 0),
                          qint64(m.mbFlag ? 1 : 0), qint64(m.mlGroupID)});
            if (FAILED(hr))
                return hr;
        }
    }
    // Rewritten only when the record was given a list. An empty list that was set clears the
    // stored one, and seq, counted from 0, preserves the order.
    if (u.mbDefaultFileGroupsSet()) {
        hr = db.exec("DELETE FROM default_file_groups WHERE user_id = ?", {id});
        if (FAILED(hr))
            return hr;
        qint64 seq = 0;
        for (long g : u.moGetDefaultFileGroups()) {
            hr = db.exec("INSERT INTO default_file_groups (user_id, seq, group_id) VALUES (?, ?, ?)",
                         {id, seq++, qint64(g)});
            if (FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

// Blanks alone do not make a name, but surrounding blanks are not removed before storing. 255
// characters pass and 256 do not.
bool validName(const QString &name) { return !name.trimmed().isEmpty() && hs::characterCount(name) <= kMaxNameLength; }

// The login a deleted user keeps until restored: "<login> (<id>)" frees the
// login for reuse; the client cuts at the first " (" to compare.
QString deletedLogin(const QString &login, long id)
{
    // The id keeps renamed logins apart: two deleted users who were both called "anna" become
    // "anna (57)" and "anna (61)".
    return login + QStringLiteral(" (") + QString::number(id) + QLatin1Char(')');
}

// Undoes the renaming done by a deletion. The caller has to run it in a transaction, as both
// callers do, so that the change of the user and its history row are stored together.
HRESULT restoreUser(SpMgr::Impl *d, long uid, long userId)
{
    Rows rows;
    HRESULT hr = d->db->exec("SELECT login, deleted_login, active FROM users WHERE id = ?", {qint64(userId)}, &rows);
    if (FAILED(hr))
        return hr;
    if (rows.isEmpty())
        return E_VONK_INVALID_ID;
    // Restoring an active user succeeds without a change and without a history row.
    if (rows.first().value(2).toLongLong() != 0)
        return S_OK;
    // The login saved at deletion is preferred. Without one it is cut from the current login at
    // the first " (", so "anna (57)" gives "anna".
    QString login = rows.first().value(1).toString();
    if (login.isEmpty())
        login = rows.first().value(0).toString().section(QStringLiteral(" ("), 0, 0);
    // Someone else may have taken the login since the deletion. The user then stays deleted, and
    // the distinct code lets the caller tell this case from other errors.
    if (d->userIdByLogin(login, false) != 0)
        return E_VONK_DUPLICATE_USER_RESTORE_WARNING;
    hr = d->db->exec("UPDATE users SET login = ?, login_key = ?, active = 1, deleted_login = NULL WHERE id = ?",
                     {login, nameKey(login), qint64(userId)});
    if (FAILED(hr))
        return hr;
    return d->addHistory(kHistoryUser, userId, login, kChangeRestored, uid);
}

} // namespace

// Saves a mixed list of new, changed, deleted and restored users. The right and all entries are
// checked before the transaction starts, then the records are handled in list order. New records
// receive their ids in place, so the caller can read them after success.
HRESULT SpUserMgr::mhSaveUsers(long uid, const SpStr &language, Lst<SpUmUser *> &users, long, bool, bool, long, long,
                               long)
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(uid, kRightUsersAndGroups); FAILED(hr))
        return mhFail(hr, QStringLiteral("You do not have permission to administer users."));
    for (const SpUmUser *u : users) {
        if (!u)
            return mhFail(E_POINTER, QStringLiteral("The user list holds an empty entry."));
        // The three excluded states do not write the record's name, so a bad name in such an entry
        // must not block the save.
        if (u->meGetModifiedFlag() != SpUmObj::Deleted && u->meGetModifiedFlag() != SpUmObj::Restored
            && u->meGetModifiedFlag() != SpUmObj::Unchanged && !validName(u->moGetName()))
            return mhFail(E_VONK_INVALID_NAME, QStringLiteral("A user name is empty or too long."));
        if (u->meGetModifiedFlag() == SpUmObj::Deleted && u->mlGetID() == kAdminUserId)
            return mhFail(E_VONK_PERMISSION_DENIED, QStringLiteral("The built-in Admin user cannot be deleted."));
    }
    // Remembers the records that came without an id, so that a failed save can take the assigned
    // ids back.
    QList<QPair<SpUmUser *, long>> created;
    HRESULT hr = inTransaction(*d->db, [&]() -> HRESULT {
        // Ids for the new users and for the history rows, reserved at once.
        qint64 newCount = 0, changeCount = 0;
        // newCount has to match the records that take nextUser++ below, or ids beyond the reserved
        // range would be used. changeCount is an upper bound: deletions and restores are counted
        // although their addHistory calls pass no reserved number. Two new users, one changed and
        // one deleted reserve 2 and 4.
        for (const SpUmUser *u : users) {
            if (u->mlGetID() == 0 && u->meGetModifiedFlag() != SpUmObj::Unchanged
                && u->meGetModifiedFlag() != SpUmObj::Deleted && u->meGetModifiedFlag() != SpUmObj::Restored)
                ++newCount;
            if (u->meGetModifiedFlag() != SpUmObj::Unchanged)
                ++changeCount;
        }
        qint64 nextUser = 0, nextHistory = 0;
        if (HRESULT r = reserveIds(*d->db, "users", newCount, nextUser, nextHistory, changeCount); FAILED(r))
            return r;
        // Read once for the whole save and repeated in the history rows of created and changed
        // users.
        const QString actor = d->db->scalar("SELECT login FROM users WHERE id = ?", {qint64(uid)}).toString();
        // Tens of thousands of users are written without waiting for each
        // statement's answer, and the rows of new users (the user, its
        // settings and its history row) many to a statement. Those rows are
        // written before anything that reads or renames users, so the save
        // sees what it wrote in the order it wrote it.
        DeferredWrites batch(*d->db);
        // The width passed to each gatherer must equal the number of columns it names, and each
        // add below must supply the values in that order.
        RowInserts newUsers(*d->db, "users", insertUserColumns(), insertUserWidth());
        RowInserts newSettings(*d->db, "user_settings", "user_id, var, text", 3);
        RowInserts newRights(*d->db, "agent_system_rights", systemRightsColumns(), 4);
        RowInserts newHistory(*d->db, "history",
                              "id, object_kind, object_id, name, changed, change_kind, user_id, user_name, text", 9);
        // Writes the users before the settings, rights and history rows that carry their ids.
        // After a failure the remaining groups of rows are not tried.
        const auto writeNewRows = [&]() -> HRESULT {
            HRESULT r = newUsers.flush();
            if (SUCCEEDED(r))
                r = newSettings.flush();
            if (SUCCEEDED(r))
                r = newRights.flush();
            if (SUCCEEDED(r))
                r = newHistory.flush();
            return r;
        };
        for (SpUmUser *u : users) {
            const auto state = u->meGetModifiedFlag();
            if (state == SpUmObj::Unchanged)
                continue;
            // Only a new record without an id can join the waiting rows. For two new users
            // followed by a changed one, both new rows are written before the update runs, so a
            // name clash or a lookup sees them.
            if (state != SpUmObj::New || u->mlGetID() != 0) {
                if (HRESULT r = writeNewRows(); FAILED(r))
                    return r;
            }
            if (state == SpUmObj::Deleted) {
                if (u->mlGetID() == 0)
                    continue;
                Rows rows;
                HRESULT r = d->db->exec("SELECT login, active FROM users WHERE id = ?", {qint64(u->mlGetID())}, &rows);
                if (FAILED(r))
                    return r;
                // A user who is missing or already inactive is skipped. Deleting twice would
                // otherwise turn "anna (57)" into "anna (57) (57)" and lose the original login.
                if (rows.isEmpty() || rows.first().value(1).toLongLong() == 0)
                    continue;
                const QString login = rows.first().value(0).toString();
                const QString gone = deletedLogin(login, u->mlGetID());
                // The row stays, so ids stored elsewhere still lead to a user. The original login
                // moves to deleted_login, where restoreUser looks first.
                r = d->db->exec("UPDATE users SET active = 0, deleted_login = ?, login = ?, login_key = ? WHERE id = ?",
                                {login, gone, nameKey(gone), qint64(u->mlGetID())});
                if (FAILED(r))
                    return r;
                r = d->addHistory(kHistoryUser, u->mlGetID(), login, kChangeDeleted, uid);
                if (FAILED(r))
                    return r;
                continue;
            }
            if (state == SpUmObj::Restored) {
                // A login that is taken makes this fail, and with it the whole list, since the
                // transaction covers all records.
                HRESULT r = restoreUser(d, uid, u->mlGetID());
                if (FAILED(r))
                    return r;
                continue;
            }
            // A record saved before keeps its New state (the caller reads it
            // after the save): it is new only while its row does not exist.
            const bool isNew = u->mlGetID() == 0
                || (state == SpUmObj::New
                    && !d->db->scalar("SELECT 1 FROM users WHERE id = ?", {qint64(u->mlGetID())}).isValid());
            QVariantList values = userValues(*u);
            HRESULT r;
            if (isNew) {
                qint64 id = u->mlGetID();
                if (id == 0)
                    id = nextUser++;
                // The order is fixed by the end of insertUserColumns: active first, then the id.
                values.append(qint64(1));
                values.append(id);
                r = newUsers.add(values);
                if (FAILED(r))
                    return r;
                if (u->mlGetID() == 0) {
                    created.append(qMakePair(u, long(id)));
                    // Must come before saveUserDetails and the history row, which both take the id
                    // from the record.
                    u->mvSetID(long(id));
                }
            } else {
                values.append(qint64(u->mlGetID()));
                r = d->db->exec(updateUserSql().constData(), values);
                if (FAILED(r))
                    return r;
            }
            r = saveUserDetails(*d->db, *u, isNew, language, isNew ? &newSettings : nullptr,
                                isNew ? &newRights : nullptr);
            if (FAILED(r))
                return r;
            // History rows of new users wait with the other gathered rows, while that of a changed
            // user goes out directly. Both draw from the reserved numbers.
            if (isNew)
                r = newHistory.add({nextHistory++, qint64(kHistoryUser), qint64(u->mlGetID()), QString(u->moGetName()),
                                    nowOleDate(), qint64(kChangeCreated), qint64(uid), actor, QString()});
            else
                r = d->addHistory(kHistoryUser, u->mlGetID(), u->moGetName(), kChangeChanged, uid, QString(),
                                  nextHistory++, &actor);
            if (FAILED(r))
                return r;
        }
        // Flushes what the last new users left behind. Without this, a list that ends in new users
        // would lose their rows.
        if (HRESULT r = writeNewRows(); FAILED(r))
            return r;
        return batch.finish();
    });
    if (FAILED(hr)) {
        // Nothing was stored: the created records go back to id 0.
        for (auto &c : created)
            c.first->mvSetID(0);
        const QString text = hr == E_VONK_NAME_ALREADY_EXISTS ? QStringLiteral("A user with that name already exists.")
                                                              : d->db->lastError();
        return mhFail(hr, text);
    }
    return S_OK;
}

// Follows the pattern of mhSaveUsers, with two differences: a deleted group loses its row,
// memberships and rights, and there is no restored state with its own handling.
HRESULT SpUserMgr::mhSaveGroups(long uid, Lst<SpUmUserGroup *> &groups, bool, long, long)
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(uid, kRightUsersAndGroups); FAILED(hr))
        return mhFail(hr, QStringLiteral("You do not have permission to administer groups."));
    for (const SpUmUserGroup *g : groups) {
        if (!g)
            return mhFail(E_POINTER, QStringLiteral("The group list holds an empty entry."));
        // A deletion goes by the id alone, so its name is not checked.
        if (g->meGetModifiedFlag() != SpUmObj::Deleted && g->meGetModifiedFlag() != SpUmObj::Unchanged
            && !validName(g->moGetName()))
            return mhFail(E_VONK_INVALID_NAME, QStringLiteral("A group name is empty or too long."));
    }
    QList<SpUmUserGroup *> created;
    HRESULT hr = inTransaction(*d->db, [&]() -> HRESULT {
        // Ids for the new groups and for the history rows, reserved at once,
        // and the acting user's login read once.
        qint64 newCount = 0, changeCount = 0;
        for (const SpUmUserGroup *g : groups) {
            const auto state = g->meGetModifiedFlag();
            // The count is exact here: each record that gets past this line writes one history
            // row, deletions included. One new group, one changed and one deleted without an id
            // reserve 1 group id and 2 history ids.
            if (state == SpUmObj::Unchanged || (state == SpUmObj::Deleted && g->mlGetID() == 0))
                continue;
            ++changeCount;
            if (state != SpUmObj::Deleted && g->mlGetID() == 0)
                ++newCount;
        }
        qint64 nextGroup = 0, nextHistory = 0;
        if (HRESULT r = reserveIds(*d->db, "groups", newCount, nextGroup, nextHistory, changeCount); FAILED(r))
            return r;
        const QString actor = d->db->scalar("SELECT login FROM users WHERE id = ?", {qint64(uid)}).toString();
        // The writes go without waiting for each answer; the first failure
        // is answered by the next read or by finish(). The rows of new
        // groups (the group, its system rights and every group's history
        // row) go many to a statement; they are written before anything
        // that reads groups, so the save sees what it wrote.
        DeferredWrites batch(*d->db);
        // The id is the last of the seven columns because it is appended to the six shared values
        // further down.
        RowInserts newGroups(*d->db, "groups_", "name, name_key, description, auto_add, type, original_name, id", 7);
        RowInserts newRights(*d->db, "agent_system_rights", systemRightsColumns(), 4);
        RowInserts newHistory(*d->db, "history",
                              "id, object_kind, object_id, name, changed, change_kind, user_id, user_name, text", 9);
        const auto writeNewRows = [&]() -> HRESULT {
            HRESULT r = newGroups.flush();
            if (SUCCEEDED(r))
                r = newRights.flush();
            if (SUCCEEDED(r))
                r = newHistory.flush();
            return r;
        };
        // The reserved ids are new: memberships that name them (left by
        // nothing the vault does) go, as each new group's own clean-up
        // did, in one statement.
        if (newCount > 0) {
            // The range is half open: with nextGroup at 40 and three new groups it covers 40, 41
            // and 42.
            if (HRESULT r = d->db->exec("DELETE FROM memberships WHERE group_id >= ? AND group_id < ?",
                                        {nextGroup, nextGroup + newCount});
                FAILED(r))
                return r;
        }
        for (SpUmUserGroup *g : groups) {
            const auto state = g->meGetModifiedFlag();
            if (state == SpUmObj::Unchanged)
                continue;
            HRESULT r;
            // Anything but a new group without an id may read or rename groups, so the waiting
            // rows go to the table first.
            if (state != SpUmObj::New || g->mlGetID() != 0) {
                if (FAILED(r = writeNewRows()))
                    return r;
            }
            if (state == SpUmObj::Deleted) {
                if (g->mlGetID() == 0)
                    continue;
                const qint64 id = g->mlGetID();
                // The rows that refer to the group go before the group itself, and the first
                // failure ends the chain. The history row is what remains of the group.
                if (FAILED(r = d->db->exec("DELETE FROM memberships WHERE group_id = ?", {id}))
                    || FAILED(r = deleteAgentPerms(*d->db, AgentGroup, long(id)))
                    || FAILED(r = d->db->exec("DELETE FROM groups_ WHERE id = ?", {id}))
                    || FAILED(r = d->addHistory(kHistoryGroup, long(id), g->moGetName(), kChangeDeleted, uid, QString(),
                                                nextHistory++, &actor)))
                    return r;
                continue;
            }
            // Records keep their New state after a save, so a New record with an id is looked up:
            // if its row exists, it is updated and not inserted again.
            const bool isNew = g->mlGetID() == 0
                || (state == SpUmObj::New
                    && !d->db->scalar("SELECT 1 FROM groups_ WHERE id = ?", {qint64(g->mlGetID())}).isValid());
            const QVariantList values {QString(g->moGetName()),        nameKey(g->moGetName()),
                                       QString(g->moGetDescription()), qint64(g->mbGetAutoAdd() ? 1 : 0),
                                       qint64(g->mlGetType()),         QString(g->moGetOriginalName())};
            // A group with a reserved id has its rows gathered.
            const bool reserved = isNew && g->mlGetID() == 0;
            if (isNew) {
                qint64 id = g->mlGetID();
                if (id == 0)
                    id = nextGroup++;
                QVariantList v = values;
                v.append(id);
                // A new group that brought its own id is inserted at once instead of gathered,
                // because that id lies outside the reserved range.
                r = reserved ? newGroups.add(v)
                             : d->db->exec("INSERT INTO groups_ (name, name_key, description, auto_add, type,"
                                           " original_name, id) VALUES (?, ?, ?, ?, ?, ?, ?)",
                                           v);
                if (FAILED(r))
                    return r;
                if (g->mlGetID() == 0) {
                    g->mvSetID(long(id));
                    created.append(g);
                }
            } else {
                QVariantList v = values;
                v.append(qint64(g->mlGetID()));
                r = d->db->exec("UPDATE groups_ SET name = ?, name_key = ?, description = ?, auto_add = ?, type = ?,"
                                " original_name = ? WHERE id = ?",
                                v);
                if (FAILED(r))
                    return r;
            }
            if (FAILED(r = saveAgentPerms(*d->db, AgentGroup, *g, isNew, reserved ? &newRights : nullptr)))
                return r;
            // As with a user's memberships, members that were never loaded are unknown and not
            // empty, so the stored ones are kept.
            if (isNew || g->mbMembersLoaded()) {
                const qint64 id = g->mlGetID();
                // Skipped for reserved ids, whose memberships were cleared in one statement before
                // the loop. A new group with its own id still needs it.
                if (!reserved && FAILED(r = d->db->exec("DELETE FROM memberships WHERE group_id = ?", {id})))
                    return r;
                for (const auto &m : g->moGetMembers()) {
                    // Selecting from users drops members who do not exist. Groups are not read, so
                    // this works while the group's own row is still waiting. Rows written from
                    // this side have kind and flag 0.
                    r = d->db->exec("INSERT INTO memberships (user_id, group_id, folder_id, kind, member_flag, flag)"
                                    " SELECT id, ?, ?, 0, ?, 0 FROM users WHERE id = ?"
                                    " ON CONFLICT (user_id, group_id, folder_id) DO NOTHING",
                                    {id, qint64(m.mlFolderID), qint64(m.mbMark ? 1 : 0), qint64(m.mlUserID)});
                    if (FAILED(r))
                        return r;
                }
            }
            r = newHistory.add({nextHistory++, qint64(kHistoryGroup), qint64(g->mlGetID()), QString(g->moGetName()),
                                nowOleDate(), qint64(isNew ? kChangeCreated : kChangeChanged), qint64(uid), actor,
                                QString()});
            if (FAILED(r))
                return r;
        }
        if (HRESULT r = writeNewRows(); FAILED(r))
            return r;
        return batch.finish();
    });
    // The transaction stored nothing, so the assigned ids point to no group. Setting them back to
    // 0 lets the same records be saved again as new ones.
    if (FAILED(hr)) {
        for (SpUmUserGroup *g : created)
            g->mvSetID(0);
        const QString text = hr == E_VONK_NAME_ALREADY_EXISTS ? QStringLiteral("A group with that name already exists.")
                                                              : d->db->lastError();
        return mhFail(hr, text);
    }
    return S_OK;
}

HRESULT SpUserMgr::mhRestoreUser(long uid, long userId)
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(uid, kRightUsersAndGroups); FAILED(hr))
        return mhFail(hr, QStringLiteral("You do not have permission to administer users."));
    // The same routine as for a Restored entry in mhSaveUsers, but in a transaction of its own. A
    // taken login keeps its own result code; only the text is general.
    HRESULT hr = inTransaction(*d->db, [&] { return restoreUser(d, uid, userId); });
    return FAILED(hr) ? mhFail(hr, QStringLiteral("The user could not be restored.")) : hr;
}

HRESULT SpUserMgr::mhInitAdminUser()
{
    QN_ENTER(d);
    // Allowed in maintenance mode or for a session bound to Admin. This is not a matter of
    // checkWrite and the user administration right.
    if (!d->maintenance && d->boundUserId != kAdminUserId)
        return mhFail(E_VONK_PERMISSION_DENIED, QStringLiteral("Permission denied."));
    // The built-in Admin user exists from the schema on; make sure it is active.
    HRESULT hr = d->db->exec("UPDATE users SET active = 1 WHERE id = 2");
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// With userId 0 the history of all users is appended. The array is task memory that may be
// replaced during the call, so take the pointer from items afterwards.
HRESULT SpUserMgr::mhGetUserHistory(ChroniclexItem *&items, long &count, long userId, const SpStr &)
{
    QN_ENTER(d);
    HRESULT hr = appendHistory(*d->db, kHistoryUser, userId, items, count);
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpUserMgr::mhGetGroupHistory(ChroniclexItem *&items, long &count, long groupId, const SpStr &)
{
    QN_ENTER(d);
    // A group's history outlives the group: mhSaveGroups removes the row but adds a history entry,
    // so the id of a deleted group still gives results.
    HRESULT hr = appendHistory(*d->db, kHistoryGroup, groupId, items, count);
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpUserMgr::mhGetWhereUsedDetails(std::vector<long> ids, bool groups, Lst<SpWhereUsedInfo> &uses)
{
    QN_ENTER(d);
    // S_OK with the uses; S_FALSE when no transition names them.
    const HRESULT hr = wfextra::whereUsed(*d->db, ids, groups, uses);
    // Passes hr on instead of S_OK, because turning S_FALSE into S_OK would hide that nothing was
    // found.
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : hr;
}

HRESULT SpUserMgr::mhRemoveNotificationsForDeletedUser(long userId, const SpStr &)
{
    QN_ENTER(d);
    const HRESULT hr = wfextra::removeUserNotifications(*d->db, userId);
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// ---------------------------------------------------------------- SpSettings

HRESULT SpSettings::mhGetUserSettings(const SpStr &userName, SpSettingsData &data)
{
    QN_ENTER(d);
    const long id = d->userIdByLogin(userName);
    if (!id)
        return mhFail(E_VONK_INVALID_NAME, QStringLiteral("The user \"%1\" does not exist.").arg(QString(userName)));
    // Continues in the overload that takes an id, so QN_ENTER runs a second time inside this call.
    return mhGetUserSettings(id, data);
}

HRESULT SpSettings::mhGetUserSettings(long userId, SpSettingsData &data, bool)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = d->db->exec("SELECT var, text FROM user_settings WHERE user_id = ?", {qint64(userId)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    // Stored variables are set on top of what data already holds; others stay in it. A user
    // without settings, or an unknown id, gives S_OK and sets nothing.
    for (const Row &r : rows)
        data.mvSetVar(int(r[0].toLongLong()), r[1].toString());
    return S_OK;
}

HRESULT SpSettings::mhSetUserSettings(const long *userIds, int count, const SpSettingsData &data, long, bool)
{
    if (count < 0 || (count > 0 && !userIds))
        return E_INVALIDARG;
    QN_ENTER(d);
    // Users may change their own settings without the administration right; anyone else's need it.
    // All ids are checked before the first write, so one refusal stops the whole call.
    for (int i = 0; i < count; ++i)
        if (HRESULT hr = d->checkWrite(userIds[i], userIds[i] == d->boundUserId ? 0 : kRightUsersAndGroups); FAILED(hr))
            return mhFail(hr, QStringLiteral("Permission denied."));
    HRESULT hr = inTransaction(*d->db, [&]() -> HRESULT {
        for (int i = 0; i < count; ++i) {
            const QMap<int, SpStr> &vars = data.moGetVars();
            for (auto it = vars.cbegin(); it != vars.cend(); ++it) {
                // Merges instead of replacing, unlike a save of the user record. With variables 1
                // and 5 stored and 5 and 9 passed in, 1 stays, 5 gets the new text and 9 is added.
                HRESULT r = d->db->exec("INSERT INTO user_settings (user_id, var, text) VALUES (?, ?, ?)"
                                        " ON CONFLICT (user_id, var) DO UPDATE SET text = excluded.text",
                                        {qint64(userIds[i]), qint64(it.key()), QString(it.value())});
                if (FAILED(r))
                    return r;
            }
        }
        return S_OK;
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpSettings::mhGetADSettings(QMap<int, SpStr> &settings)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = d->db->exec("SELECT key_no, text FROM ad_settings ORDER BY key_no", {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows)
        settings.insert(int(r[0].toLongLong()), r[1].toString());
    return S_OK;
}

HRESULT SpSettings::mhSetADSettings(const QMap<int, SpStr> &settings)
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(d->boundUserId, kRightUsersAndGroups); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    HRESULT hr = inTransaction(*d->db, [&]() -> HRESULT {
        for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
            // Keys missing from the map keep their stored text, so a caller can pass just the
            // settings that change.
            HRESULT r = d->db->exec("INSERT INTO ad_settings (key_no, text) VALUES (?, ?)"
                                    " ON CONFLICT (key_no) DO UPDATE SET text = excluded.text",
                                    {qint64(it.key()), QString(it.value())});
            if (FAILED(r))
                return r;
        }
        return S_OK;
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpSettings::mhGetADPropertyMapping(Lst<SpADPropertyMap> &mapping)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = d->db->exec("SELECT property, default_attribute, mapped_attribute FROM ad_property_mapping"
                             " ORDER BY position",
                             {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows)
        mapping.AddTail(SpADPropertyMap {r[0].toString(), r[1].toString(), r[2].toString()});
    return S_OK;
}

// Replaces the whole mapping, and an empty list therefore clears it. The transaction matters
// because the old rows go first: a failed insert brings them back.
HRESULT SpSettings::mhSetADPropertyMapping(const Lst<SpADPropertyMap> &mapping, bool)
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(d->boundUserId, kRightUsersAndGroups); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    HRESULT hr = inTransaction(*d->db, [&]() -> HRESULT {
        HRESULT r = d->db->exec("DELETE FROM ad_property_mapping");
        if (FAILED(r))
            return r;
        // Positions are numbered from 0 in list order, which is the order mhGetADPropertyMapping
        // reads back.
        qint64 pos = 0;
        for (const auto &m : mapping) {
            r = d->db->exec(
                "INSERT INTO ad_property_mapping (position, property, default_attribute, mapped_attribute)"
                " VALUES (?, ?, ?, ?)",
                {pos++, QString(m.moProperty), QString(m.moDefaultAttribute), QString(m.moMappedAttribute)});
            if (FAILED(r))
                return r;
        }
        return S_OK;
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// ---------------------------------------------------------------- SpMenu

void MenuData::mzvGetCompleteDefaultMenu(Lst<RefPtr<MenuCmdInfo>> &menu, bool)
{
    // The file context menu: (menu, command, position, submenu). Menu 1 is
    // the top level; 2 the "Workflow" submenu reached from command 1100.
    static const long table[][4] = {
        {1, 1001, 0, -1}, {1, 1002, 1, -1}, {1, 1003, 2, -1},  {1, 1004, 3, -1}, {1, 1005, 4, -1},
        {1, 1100, 5, 2},  {2, 1101, 0, -1}, {2, 1102, 1, -1},  {1, 1006, 6, -1}, {1, 1007, 7, -1},
        {1, 1008, 8, -1}, {1, 1009, 9, -1}, {1, 1010, 10, -1},
    };
    // Each call builds new objects, so callers do not share entries. Only the entry for command
    // 1100 names a submenu, menu 2; the others have -1. The table has four columns, and the fifth
    // value is always 0.
    for (const auto &e : table)
        menu.AddTail(RefPtr<MenuCmdInfo>(new MenuCmdInfo(e[0], e[1], e[2], e[3], 0)));
}

// A user without a stored menu gives S_OK and no entries. The default menu is not filled in; that
// is left to the caller.
HRESULT SpMenu::mhGetUserMenuInfo(long userId, Lst<RefPtr<MenuCmdInfo>> &menu)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = d->db->exec("SELECT menu_id, command_id, position, submenu_id, fifth FROM user_menus WHERE user_id = ?"
                             " ORDER BY seq",
                             {qint64(userId)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows)
        menu.AddTail(RefPtr<MenuCmdInfo>(new MenuCmdInfo(L(r[0]), L(r[1]), L(r[2]), L(r[3]), L(r[4]))));
    return S_OK;
}

HRESULT SpMenu::mhSetUserMenuInfo(const SpStr &login, const Lst<RefPtr<MenuCmdInfo>> &menu)
{
    QN_ENTER(d);
    // The id is needed before the right can be checked, since users may change their own menu
    // without the administration right.
    const long userId = d->userIdByLogin(login);
    if (!userId)
        return mhFail(E_VONK_INVALID_NAME, QStringLiteral("The user \"%1\" does not exist.").arg(QString(login)));
    if (HRESULT hr = d->checkWrite(userId, userId == d->boundUserId ? 0 : kRightUsersAndGroups); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    HRESULT hr = inTransaction(*d->db, [&]() -> HRESULT {
        // The passed list replaces the stored menu, so an empty list removes it. Both steps share
        // a transaction, and a failed insert leaves the old menu in place.
        HRESULT r = d->db->exec("DELETE FROM user_menus WHERE user_id = ?", {qint64(userId)});
        if (FAILED(r))
            return r;
        // seq records the order of the list and is what reading sorts by. position is stored as
        // given and does not affect that order.
        qint64 seq = 0;
        for (const auto &m : menu) {
            r = d->db->exec("INSERT INTO user_menus (user_id, seq, menu_id, command_id, position, submenu_id, fifth)"
                            " VALUES (?, ?, ?, ?, ?, ?, ?)",
                            {qint64(userId), seq++, qint64(m->mlMenuID), qint64(m->mlCommandID), qint64(m->mlPosition),
                             qint64(m->mlSubMenuID), qint64(m->mlFifth)});
            if (FAILED(r))
                return r;
        }
        return S_OK;
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// Replaces the one template of the vault in the same way as a user's menu, but there is no
// exception for one's own data: the vault administration right is required.
HRESULT SpMenu::mhSetMenuTemplate(const Lst<RefPtr<MenuCmdInfo>> &menu)
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(d->boundUserId, kRightVaultAdmin); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    HRESULT hr = inTransaction(*d->db, [&]() -> HRESULT {
        HRESULT r = d->db->exec("DELETE FROM menu_template");
        if (FAILED(r))
            return r;
        qint64 seq = 0;
        for (const auto &m : menu) {
            r = d->db->exec("INSERT INTO menu_template (seq, menu_id, command_id, position, submenu_id, fifth)"
                            " VALUES (?, ?, ?, ?, ?, ?)",
                            {seq++, qint64(m->mlMenuID), qint64(m->mlCommandID), qint64(m->mlPosition),
                             qint64(m->mlSubMenuID), qint64(m->mlFifth)});
            if (FAILED(r))
                return r;
        }
        return S_OK;
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}
