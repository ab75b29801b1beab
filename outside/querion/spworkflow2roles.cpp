// The vault's roles as export files carry them: the list of roles, the
// members of one role and adding a role read from an export file.
//
// A role's members are kept per workflow (role_members with the workflow's
// id). A role added from an export file belongs to no workflow yet: its
// members are kept under workflow id 0, which names no workflow (the
// condition workflow is 1, real workflows are above it).

#include "outside/querion/spworkflow.h"

#include "outside/querion/mgrimpl.h"
#include "outside/querion/schema.h"
#include "outside/querion/spwfroles.h"

#include "platform/hresult_codes.h"

#include <QSet>

using namespace querion;

namespace {

// Members added with the role itself, outside every workflow.
constexpr qint64 kRoleOwnMembers = 0;
} // namespace

HRESULT SpWorkflow::mhGetRoles(Lst<SpWfRole *> &roles)
{
    QN_ENTER(d);
    Rows rows;
    const HRESULT hr = d->db->exec("SELECT id, name FROM roles ORDER BY id", {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows) {
        auto *role = new SpWfRole;
        role->mlID = L(r[0]);
        role->moName = r[1].toString();
        roles.AddTail(role);
    }
    return S_OK;
}

HRESULT SpWorkflow::mhGetRoleMembers(long roleId, Lst<SpWfRoleMember *> &members)
{
    QN_ENTER(d);
    Rows rows;
    // The role's own members come first (workflow id 0), then those of each
    // workflow in id order.
    const HRESULT hr = d->db->exec("SELECT name, second_name, user_id, group_id FROM role_members"
                                   " WHERE role_id = ? ORDER BY workflow_id, position",
                                   {qint64(roleId)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    QSet<QString> seen;
    for (const Row &r : rows) {
        const long userId = L(r[2]), groupId = L(r[3]);
        const QString name = r[0].toString();
        const QString key = (groupId != 0 ? QStringLiteral("g:") : QStringLiteral("u:")) + nameKey(name);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        auto *m = new SpWfRoleMember;
        m->moName = name;
        m->moSecondName = r[1].toString();
        m->mlUserID = userId;
        m->mlGroupID = groupId;
        m->mlRoleID = roleId;
        members.AddTail(m);
    }
    return S_OK;
}

HRESULT SpWorkflow::mhAddNewRole(SpWfRole &role, const Lst<SpWfRoleMember *> &members)
{
    QN_ENTER(d);
    const QString name = QString(role.moName).trimmed();
    if (name.isEmpty())
        return mhFail(E_VONK_INVALID_NAME, QStringLiteral("A role needs a name."));
    Db &db = *d->db;
    qint64 id = 0;
    const HRESULT hr = inTransaction(db, [&]() -> HRESULT {
        HRESULT h = S_OK;
        const QVariant existing = db.scalar("SELECT id FROM roles WHERE name_key = ?", {nameKey(name)}, &h);
        if (FAILED(h))
            return h;
        if (existing.isValid())
            return E_VONK_NAME_ALREADY_EXISTS;
        h = nextId(db, "roles", id);
        if (FAILED(h))
            return h;
        h = db.exec("INSERT INTO roles (id, name, name_key) VALUES (?, ?, ?)", {id, name, nameKey(name)});
        if (FAILED(h))
            return h;
        qint64 position = 0;
        QSet<QString> seen;
        for (LstPos p = members.GetHeadPosition(); p;) {
            const SpWfRoleMember *m = members.GetNext(p);
            const bool group = m->mlGroupID != 0;
            const QString memberKey = nameKey(QString(m->moName).trimmed());
            const QString seenKey = QLatin1String(group ? "g:" : "u:") + memberKey;
            if (memberKey.isEmpty() || seen.contains(seenKey))
                continue;
            Rows found;
            h = db.exec(group ? "SELECT id, name FROM groups_ WHERE name_key = ?"
                              : "SELECT id, login FROM users WHERE login_key = ?",
                        {memberKey}, &found);
            if (FAILED(h))
                return h;
            if (found.isEmpty())
                continue; // not in this vault: the role goes without it
            seen.insert(seenKey);
            const qint64 memberId = found.front()[0].toLongLong();
            h = db.exec("INSERT INTO role_members (workflow_id, role_id, position, name, second_name, user_id,"
                        " group_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
                        {kRoleOwnMembers, id, position++, found.front()[1].toString(), QString(m->moSecondName),
                         group ? qint64(0) : memberId, group ? memberId : qint64(0)});
            if (FAILED(h))
                return h;
        }
        return S_OK;
    });
    if (hr == E_VONK_NAME_ALREADY_EXISTS)
        return mhFail(hr, QStringLiteral("A role named \"%1\" already exists.").arg(name));
    if (FAILED(hr))
        return mhFail(hr, db.lastError());
    role.mlID = long(id);
    return S_OK;
}
