#pragma once
// Directory questions of the users module, asked through the vault's
// archive server (which asks the directory): the groups that match a
// filter, the users of a group or of the whole directory, which logins the
// directory knows; and the validation of the vault's directory groups.
//
// Each query opens the vault on a login object of its own, so it may run on
// a worker thread. Handlers run on the calling thread, from inside the
// query; a handler that answers false ends the query, which then returns
// E_VONK_CANCELLED_BY_USER.

#include "platform/hresult.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <set>

class AdminNodeGroup;
class ArcServ;
class QWidget;
class VaultInfo;

namespace peoplex {

using AdGroupHandler = std::function<bool(const QString &domainAndName)>;
// The 28 texts of a directory user (login name first, full name second,
// e-mail address eighth, initials twenty-third).
using AdUserRecordHandler = std::function<bool(const QStringList &record)>;

// Where a query goes: the vault's archive server and database login.
struct AdServerQuery
{
    QString server;
    int port = 0;
    QString vault;
    QString dbLogin;
    QString dbPassword;

    void mvSetVault(const VaultInfo *info);
    // Every directory user (empty group) or the users of one group, with
    // the vault's stored property mapping as attribute list.
    HRESULT mhGetAdUsers(AdUserRecordHandler handler, const QString &group, VaultInfo *mappingOf = nullptr);
    // The names of the directory's attributes that hold text.
    HRESULT mhGetAdTextAttributes(QStringList &names);
};

struct AdGroupQuery
{
    QString server;
    int port = 0;
    QString vault;
    QString filter; // empty: every group
    QString dbLogin;
    QString dbPassword;

    void mvSetVault(const VaultInfo *info, const QString &groupFilter);
    // The directory groups that match the filter.
    HRESULT mhGetAdGroups(AdGroupHandler handler);
};

// The directory data of one login, asked of the vault's archive servers in
// turn until one answers; the handler receives the user's record. S_OK
// without a call when the vault lists no archive server.
HRESULT ghGetAdUserData(const AdServerQuery &query, AdUserRecordHandler handler, const QString &login,
                        VaultInfo *vault);

// The property mapping of the vault as the directory's attribute list:
// "default,mapped;" for each stored record.
QString goAdAttributeList(VaultInfo *vault);

// Replaces `logins` by the logins the directory knows (ordinal order, no
// duplicates, no empty names). The first form asks under a new request id;
// the second under the server's request flag and id, so that
// ArcServ::mhCancelRequest with that id (from another thread) ends it.
HRESULT ghResolveAdLogins(const VaultInfo *vault, std::set<QString> &logins);
HRESULT ghResolveAdLogins(const ArcServ &server, std::set<QString> &logins);

// The group validation's searches: for every directory group (type 1) of
// `groups` (name, type), the directory groups found under its name (the
// part after a backslash); each group whose search failed goes into
// `failures` with the code.
struct AdGroupName
{
    QString name;
    long type = 0;
};
// `stopped`, when given, is asked before each group; true ends the searches.
QStringList goSearchAdGroups(const VaultInfo *vault, const QList<AdGroupName> &groups,
                             QList<QPair<QString, HRESULT>> &failures, const std::function<bool()> &stopped = {});
// True when the vault group `name` is among the found names (full names
// compared without regard to case).
bool gbAdGroupFound(const QString &name, const QStringList &found);

// The group validation of the Groups node: the searches run on a worker
// thread behind the waiting dialog; every directory group node whose group
// the directory does not know is marked invalid. Cancel stops the searches
// before the next group and marks nothing. No directory group: nothing is asked. Failures are
// shown (with the delegation hint where it applies), and a group whose
// search failed is not marked: the directory was not asked about it.
void gvValidateGroupsWithAd(VaultInfo *vault, const QList<AdminNodeGroup *> &nodes, QStringList &found,
                            QWidget *parent);

// Whether the directory counts a Windows login ("DOMAIN\name" or "name") as
// a Windows group itself or as one of its members (nested groups
// expanded); names compare without their domain and without regard to
// case. The members of each group are asked of the vault's archive server
// once per object; a group the directory cannot answer for contains nobody.
class AdGroupMembership
{
public:
    explicit AdGroupMembership(const VaultInfo *vault);
    bool mbIsUserInGroup(const QString &login, const QString &group);

private:
    AdServerQuery m_query;
    std::map<QString, std::set<QString>> m_members; // by group, lower-case short names
};

} // namespace peoplex
