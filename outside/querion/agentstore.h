#pragma once
// Reading and writing users, groups and their permission records (internal).

#include "outside/querion/db.h"
#include "outside/querion/spumrecords.h"
#include "outside/querion/spusersbatch.h"

#include <QHash>

namespace querion {

enum AgentKind { AgentUser = 1, AgentGroup = 2 };

// Vault paths "\A\B\" of folders, loaded once per call.
class FolderPaths
{
public:
    explicit FolderPaths(Db &db) : m_db(db) {}
    QString path(long folderId);
    bool load();

private:
    Db &m_db;
    bool m_loaded = false;
    QHash<long, QPair<long, QString>> m_folders; // id → (parent, name)
};

// Fills the permission records of the agents (all agents of the kind, or the
// single one when `one` is non-zero).
HRESULT loadAgentPerms(Db &db, AgentKind kind, const QHash<long, SpUmAgent *> &agents, long one, FolderPaths &paths);
// The statements loadAgentPerms reads, and the filling of the agents from
// their results (taken from results[at] on, in the statements' order), for a
// caller that reads them together with statements of its own.
QList<Db::Query> agentPermQueries(AgentKind kind, long one);
HRESULT applyAgentPerms(QList<Rows> &results, qsizetype at, const QHash<long, SpUmAgent *> &agents, FolderPaths &paths);
// Replaces every permission record of one agent (isNew: it has none yet).
// With `systemRights`, the agent's system rights rows are gathered there
// (columns systemRightsColumns()) instead of written at once.
HRESULT saveAgentPerms(Db &db, AgentKind kind, const SpUmAgent &agent, bool isNew = false,
                       RowInserts *systemRights = nullptr);
const char *systemRightsColumns();
HRESULT deleteAgentPerms(Db &db, AgentKind kind, long id);

// Users: all (one == 0, activeOnly filters) or one by id or login.
HRESULT loadUsers(Db &db, QList<SpUmUser *> &out, bool activeOnly, long id, const QString &login, bool withPerms);
HRESULT loadGroups(Db &db, QList<SpUmUserGroup *> &out, long id, const QString &name, bool withPerms);
HRESULT loadGroupMembers(Db &db, SpUmUserGroup &group);
HRESULT loadUserMemberships(Db &db, SpUmUser &user);

} // namespace querion
