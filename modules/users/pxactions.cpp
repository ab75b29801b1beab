/*
 * Commands are carried out here for users and groups: reading history entries and showing them
 * sorted in a dialog from a separately loaded library, and loading, editing and saving user
 * settings. Each command gets its managers from the vault and returns silently when there are
 * none. The group variant of the settings command only gathers member ids and then passes them to
 * the user variant, so loading and saving happen in one place.
 */
#include "modules/users/pxactions.h"

#include "modules/users/pxcommon.h"

#include "outside/chroniclex/chroniclex.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/tunebox/tunebox.h"
#include "shared/adminbase/vaultinfo.h"

#include "platform/com.h"
#include "platform/dynlib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace peoplex {

bool historyNewerFirst(double a, double b)
{
    // A negative date counts whole days downwards while its fraction still runs forward within the
    // day, so the raw numbers do not rise with time. The fraction is mirrored: -1.25 has the day
    // -1 and the fraction 0.25 and becomes -0.75, while -1.75 becomes -0.25 and so sorts as later
    // the same day.
    auto key = [](double d) { return d < 0 ? std::ceil(d) - (d - std::ceil(d)) : d; };
    const double x = key(a);
    const double y = key(b);
    // Dates are in days, so the limit is 0.5 / 86400, half a second. Closer entries compare as
    // equal in both directions.
    if (std::fabs(x - y) < 5.787037037037037e-06)
        return false;
    return x > y;
}

QString historyTitle(bool groups)
{
    return groups ? text(53, QStringLiteral("Group History")) : text(54, QStringLiteral("User History"));
}

void showHistory(QWidget *parent, VaultInfo *vault, bool groups, const QList<long> &ids, const QString &title)
{
    SpUserMgr *users = userMgr(vault);
    const QString folder = installFolder();
    if (!users || folder.isEmpty())
        return;
    ChroniclexItem *items = nullptr;
    long count = 0;
    auto read = [&](long id) {
        return groups ? users->mhGetGroupHistory(items, count, id, SpStr())
                      : users->mhGetUserHistory(items, count, id, SpStr());
    };
    HRESULT hr = S_OK;
    // Id 0 asks for the history of all users or groups. That is why the loop skips ids of 0 or
    // less: one of them in a selection would otherwise widen the request to everything.
    if (ids.isEmpty()) {
        hr = read(0);
    } else {
        for (long id : ids) {
            if (id <= 0)
                continue;
            hr = read(id);
            if (FAILED(hr))
                break;
        }
    }
    if (FAILED(hr)) {
        CoTaskMemFree(items);
        showError(hr, QString(), parent);
        return;
    }
    // The entries are copied so that the task memory can be freed at once, before the early
    // returns below. A negative count is treated as 0, which gives an empty list.
    std::vector<ChroniclexItem> sorted(items, items + std::max(count, 0L));
    CoTaskMemFree(items);
    // A stable sort keeps entries that compare as equal in the order in which they were read.
    std::stable_sort(sorted.begin(), sorted.end(), [](const ChroniclexItem &a, const ChroniclexItem &b) {
        return historyNewerFirst(a.mdDate, b.mdDate);
    });
    hs::DynLib library;
    if (!library.load(folder + QStringLiteral("Chroniclex.so")))
        return;
    auto dialog = library.resolveAs<PFN_gvChroniclexDlg>("gvChroniclexDlg");
    if (!dialog)
        return;
    static const int kCodes[] = {4, 2, 3};
    dialog(title, sorted.data(), long(sorted.size()),
           groups ? text(55, QStringLiteral("Updated Group")) : text(56, QStringLiteral("Updated User")), nullptr,
           text(57, QStringLiteral("Deleted\nAdded\nModified")), kCodes, spMgr(vault), parent, long(vault->m_userId),
           groups ? QStringLiteral("HistoryGroups") : QStringLiteral("HistoryUsers"));
}

void showUserSettings(QWidget *parent, VaultInfo *vault, const QList<long> &userIds, bool editable)
{
    SpMgr *mgr = spMgr(vault);
    if (!mgr)
        return;
    ShowSettingsData data;
    if (!data.mbLoad(parent, mgr, long(vault->m_userId), userIds))
        return;
    // Saving uses the same data object that was loaded and then edited, and happens only if the
    // dialog returns true.
    if (gbShowSettings(parent, data, editable, 0, nullptr))
        data.mbSave(parent, mgr, userIds, long(vault->m_userId), vault->m_vaultName);
}

// Collects the members of all groups before anything is shown; a failed lookup or a vanished group
// ends the whole command. A user who belongs to two of the groups is appended twice.
void showGroupUserSettings(QWidget *parent, VaultInfo *vault, const QList<long> &groupIds,
                           const QStringList &groupNames, bool editable)
{
    SpUserMgr *users = userMgr(vault);
    if (!users)
        return;
    QList<long> members;
    for (qsizetype i = 0; i < groupIds.size(); ++i) {
        const long groupId = groupIds[i];
        Lst<SpUmUserGroup *> groups;
        const HRESULT hr = users->mhGetGroups(groups, groupId, SpStr(), 0, 0);
        if (FAILED(hr)) {
            showError(hr, QString(), parent);
            return;
        }
        if (groups.IsEmpty()) {
            // value(i) yields an empty name when the name list is shorter than the id list, where
            // indexing would run past its end.
            messageBox(text(49, QStringLiteral("The group '%s' was not found. Has it been erased by another user?"))
                           .replace(QLatin1String("%s"), groupNames.value(i)),
                       0, parent);
            return;
        }
        for (SpUmUserGroup *group : groups) {
            if (!group->mbMembersLoaded())
                users->mhGetGroupUsers(group);
            for (const SpUmUserGroup::Member &member : group->moGetMembers())
                members.append(member.mlUserID);
            // Each group in the result is released here once its member ids have been copied out,
            // so the id list does not depend on the group objects.
            group->Release();
        }
    }
    if (members.isEmpty()) {
        messageBox(text(59, QStringLiteral("The group does not contain any users to show settings for.")), 0, parent);
        return;
    }
    showUserSettings(parent, vault, members, editable);
}

} // namespace peoplex
