// Roles, role members, notifications and revision-counter increments of
// workflows: their rows, how a workflow save replaces them and a load hands
// them over, and where they name users and groups.

#include "outside/querion/spwfrolesimpl.h"

#include "outside/querion/mgrimpl.h"
#include "outside/querion/schema.h"

#include "platform/hresult_codes.h"

#include <QSet>

namespace querion::wfextra {
namespace {

// Leaves the calling function with the first failing HRESULT; expr is evaluated once, and success
// codes such as S_FALSE pass. The do/while wrapper makes it a single statement, so it can stand as
// the unbraced body of an if or a for. It undoes nothing that was written before the failure.
#define QW_TRY(expr)                                                                                                   \
    do {                                                                                                               \
        HRESULT hrTry_ = (expr);                                                                                       \
        if (FAILED(hrTry_))                                                                                            \
            return hrTry_;                                                                                             \
    } while (0)

// The text an empty notification text travels as between the editor and
// the data layer; it is stored empty.
const QString kEmptyText = QStringLiteral("Limn439");

// The component ids a revision-number format refers to ("%<id>n").
QList<qint64> componentIdsOf(const QString &format)
{
    // Ids come out in order of first appearance and without repeats: "%2n.%10n.%2n" gives 2, 10.
    QList<qint64> ids;
    const int n = int(format.size());
    for (int i = 0; i < n; ++i) {
        if (format[i] != QLatin1Char('%'))
            continue;
        int j = i + 1;
        // Takes at most ten digits after the percent sign; an eleventh digit then stands where the
        // 'n' is expected and the token is ignored.
        while (j < n && j - i <= 10 && format[j].isDigit())
            ++j;
        if (j < n && j > i + 1 && format[j] == QLatin1Char('n')) {
            const qint64 id = format.mid(i + 1, j - i - 1).toLongLong();
            if (id > 0 && !ids.contains(id))
                ids.append(id);
            // Jumps to the 'n' only after a full match. Otherwise the scan goes on with the next
            // character, so in "%%12n" the second percent sign still starts a token.
            i = j;
        }
    }
    return ids;
}

// Picks the records of one type out of the mixed list, keeping their order; the pointers still
// belong to the list. The cast is unchecked, so `type` must be the number that T's constructor
// hands to SpWfObject, for example 15 with SpWfRole.
template <typename T> std::vector<const T *> recordsOf(const Lst<SpWfObject *> &records, long type)
{
    std::vector<const T *> out;
    for (LstPos p = records.GetHeadPosition(); p;) {
        const SpWfObject *r = records.GetNext(p);
        if (r->mlType == type)
            out.push_back(static_cast<const T *>(r));
    }
    return out;
}

// Collects the ids in the first column of a query whose only parameter is the workflow id. The
// savers call it before deleting their rows, to know which ids the workflow already owned.
HRESULT existing(Db &db, const char *sql, qint64 workflowId, QSet<qint64> &out)
{
    Rows rows;
    QW_TRY(db.exec(sql, {workflowId}, &rows));
    for (const Row &r : rows)
        out.insert(r[0].toLongLong());
    return S_OK;
}

} // namespace

// Appends newly allocated records to the list in a fixed sequence: revision numbers, their
// components, roles, role members, notifications, increments. If a query fails, the records
// appended so far stay in the list.
HRESULT load(Db &db, qint64 workflowId, Lst<SpWfObject *> &records)
{
    // The vault's revision numbers, then their components in each number's
    // format order.
    Rows numbers, components;
    // The left join keeps a revision number that has no format; its format then reads as empty
    // text and yields no components.
    QW_TRY(db.exec("SELECT n.id, n.name, f.format FROM rev_numbers n LEFT JOIN rev_number_formats f"
                   " ON f.rev_number_id = n.id ORDER BY n.id",
                   {}, &numbers));
    QW_TRY(db.exec("SELECT id, name FROM rev_components", {}, &components));
    QHash<qint64, QString> componentNames;
    for (const Row &r : components)
        componentNames.insert(r[0].toLongLong(), r[1].toString());
    for (const Row &r : numbers) {
        auto *n = new SpWfRevNumberRecord;
        n->mlID = L(r[0]);
        n->moName = r[1].toString();
        records.AddTail(n);
    }
    for (const Row &r : numbers) {
        // A component used by two revision numbers gets a record for each: formats "%3n" and
        // "%3n.%4n" produce three records, two of them for component 3. Ids in a format without a
        // matching component row are passed over.
        for (qint64 id : componentIdsOf(r[2].toString())) {
            const auto name = componentNames.constFind(id);
            if (name == componentNames.constEnd())
                continue;
            auto *c = new SpWfRevComponentRecord;
            c->mlID = long(id);
            c->mlRevNumberID = L(r[0]);
            c->moName = *name;
            records.AddTail(c);
        }
    }

    // The roles the workflow holds or its transitions link to.
    Rows rows;
    // Both sources are needed: a role that only a transition links to must still be in the list,
    // or that link would refer to a role the editor was never given.
    QW_TRY(db.exec("SELECT id, name FROM roles WHERE id IN (SELECT role_id FROM workflow_roles WHERE workflow_id = ?)"
                   " OR id IN (SELECT role_id FROM transition_roles WHERE workflow_id = ?) ORDER BY id",
                   {workflowId, workflowId}, &rows));
    for (const Row &r : rows) {
        auto *role = new SpWfRole;
        role->mlID = L(r[0]);
        role->moName = r[1].toString();
        records.AddTail(role);
    }
    rows.clear();
    // Ordering by position within a role gives the members back in the sequence saveRoles stored
    // them.
    QW_TRY(db.exec("SELECT name, second_name, user_id, group_id, role_id FROM role_members WHERE workflow_id = ?"
                   " ORDER BY role_id, position",
                   {workflowId}, &rows));
    for (const Row &r : rows) {
        auto *m = new SpWfRoleMember;
        m->moName = r[0].toString();
        m->moSecondName = r[1].toString();
        m->mlUserID = L(r[2]);
        m->mlGroupID = L(r[3]);
        m->mlRoleID = L(r[4]);
        records.AddTail(m);
    }

    rows.clear();
    // The values are read by index below, so the column order here and the r[0] to r[13]
    // assignments must change together.
    QW_TRY(db.exec("SELECT id, to_state_id, from_state_id, transition_id, owner_id, delay_days, resend_days, flags,"
                   " project_id, user_id, group_id, variable_id, condition_id, text FROM wf_notifications"
                   " WHERE workflow_id = ? ORDER BY id",
                   {workflowId}, &rows));
    for (const Row &r : rows) {
        auto *n = new SpWfNotification;
        n->mlID = L(r[0]);
        n->mlToStateID = L(r[1]);
        n->mlFromStateID = L(r[2]);
        n->mlTransitionID = L(r[3]);
        n->mlOwner = L(r[4]);
        n->mlDelayDays = L(r[5]);
        n->mlResendDays = L(r[6]);
        n->mlFlags = L(r[7]);
        n->mlProjectID = L(r[8]);
        n->mlUserID = L(r[9]);
        n->mlGroupID = L(r[10]);
        n->mlVariableID = L(r[11]);
        n->mlConditionID = L(r[12]);
        n->moText = r[13].toString();
        records.AddTail(n);
    }

    rows.clear();
    QW_TRY(db.exec("SELECT id, component_id, state_id, transition_id, increment, value FROM rev_increments"
                   " WHERE workflow_id = ? ORDER BY id",
                   {workflowId}, &rows));
    for (const Row &r : rows) {
        auto *inc = new SpWfRevCounterInc;
        inc->mlID = L(r[0]);
        inc->mlComponentID = L(r[1]);
        inc->mlStateID = L(r[2]);
        inc->mlTransitionID = L(r[3]);
        inc->mlIncrement = L(r[4]);
        inc->mlValue = L(r[5]);
        records.AddTail(inc);
    }
    return S_OK;
}

// Writes the vault-wide roles first, then this workflow's links and members. roleIds receives the
// stored id for every role id in the records, and the members below are resolved through it. For
// example, a role sent with id -5 whose name the vault holds as role 9 gives roleIds[-5] = 9, and
// its members are stored under 9.
HRESULT saveRoles(Db &db, qint64 workflowId, const Lst<SpWfObject *> &records, QHash<long, long> &roleIds)
{
    HRESULT hr = S_OK;
    QList<qint64> held;
    for (const SpWfRole *role : recordsOf<SpWfRole>(records, 15)) {
        const QString name = QString(role->moName).trimmed();
        if (name.isEmpty())
            return E_VONK_INVALID_NAME;
        // An invalid result can mean no such name or a failed query, so hr has to be checked
        // before byName is used.
        const QVariant byName = db.scalar("SELECT id FROM roles WHERE name_key = ?", {nameKey(name)}, &hr);
        QW_TRY(hr);
        qint64 id = role->mlID;
        // An id above 0 that has no row in the vault counts as unknown, and the role is then
        // matched by name or created like a new one.
        const bool known = id > 0 && db.scalar("SELECT COUNT(*) FROM roles WHERE id = ?", {id}, &hr).toLongLong() > 0;
        QW_TRY(hr);
        if (known) {
            // A role renamed here is renamed for every workflow; the name
            // stays unique in the vault.
            if (byName.isValid() && byName.toLongLong() != id)
                return E_VONK_NAME_ALREADY_EXISTS;
            QW_TRY(db.exec("UPDATE roles SET name = ?, name_key = ? WHERE id = ?", {name, nameKey(name), id}));
        } else if (byName.isValid()) {
            // A new role of a name the vault knows is that role.
            id = byName.toLongLong();
        } else {
            QW_TRY(nextId(db, "roles", id));
            QW_TRY(db.exec("INSERT INTO roles (id, name, name_key) VALUES (?, ?, ?)", {id, name, nameKey(name)}));
        }
        roleIds.insert(role->mlID, long(id));
        // Two records can resolve to the same role, for instance two new ones with the same name;
        // the role is linked to the workflow once.
        if (!held.contains(id))
            held.append(id);
    }
    // Only the links of this workflow are replaced. A role dropped from it keeps its row in roles,
    // since other workflows may hold it.
    QW_TRY(db.exec("DELETE FROM workflow_roles WHERE workflow_id = ?", {workflowId}));
    for (qint64 id : held)
        QW_TRY(db.exec("INSERT INTO workflow_roles (workflow_id, role_id) VALUES (?, ?)", {workflowId, id}));
    QW_TRY(db.exec("DELETE FROM role_members WHERE workflow_id = ?", {workflowId}));
    // One counter runs over the members of all roles and advances only for members that are
    // stored. Positions therefore start at 0 and rise in list order, though the numbers within a
    // single role may have gaps.
    qint64 position = 0;
    for (const SpWfRoleMember *m : recordsOf<SpWfRoleMember>(records, 16)) {
        const auto mapped = roleIds.constFind(m->mlRoleID);
        if (mapped == roleIds.constEnd())
            continue; // a member of a role the save does not carry
        QW_TRY(db.exec("INSERT INTO role_members (workflow_id, role_id, position, name, second_name, user_id,"
                       " group_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
                       {workflowId, qint64(*mapped), position++, QString(m->moName), QString(m->moSecondName),
                        qint64(m->mlUserID), qint64(m->mlGroupID)}));
    }
    return S_OK;
}

// Replaces the notifications and increments of a workflow. The maps translate the state and
// transition ids in the records into stored ids and tell which of those are kept, so they must
// already be filled for this save.
HRESULT saveAttached(Db &db, qint64 workflowId, const Lst<SpWfObject *> &records, const OwnerMaps &maps)
{
    // Ids 0, 1 (and a from-state of 2) name no object of the workflow.
    auto mapState = [&](long id) -> long { return (id > 2 || id < 0) ? maps.state(id) : id; };
    auto mapTransition = [&](long id) -> long { return id != 0 ? maps.transition(id) : 0; };

    // Ids the workflow owned before its rows are deleted. A record keeps its id only if it is in
    // this set; any other id, including one that belongs to another workflow, is replaced by a new
    // one.
    QSet<qint64> known;
    QW_TRY(existing(db, "SELECT id FROM wf_notifications WHERE workflow_id = ?", workflowId, known));
    QW_TRY(db.exec("DELETE FROM wf_notifications WHERE workflow_id = ?", {workflowId}));
    for (const SpWfNotification *n : recordsOf<SpWfNotification>(records, 12)) {
        const long toState = mapState(n->mlToStateID), fromState = mapState(n->mlFromStateID);
        const long transition = mapTransition(n->mlTransitionID);
        // A notification goes with the state or transition it belongs to.
        if (transition != 0 ? !maps.transitionKept(transition) : !maps.stateKept(toState))
            continue;
        qint64 id = n->mlID;
        if (!known.contains(id))
            QW_TRY(nextId(db, "wf_notifications", id));
        // Each old id can be used once. With 4 and 7 known, two records that both carry 4 are
        // stored as 4 and a new id, where a repeated 4 would otherwise be inserted twice.
        known.remove(id);
        const QString text = QString(n->moText) == kEmptyText ? QString() : QString(n->moText);
        QW_TRY(db.exec("INSERT INTO wf_notifications (id, workflow_id, to_state_id, from_state_id, transition_id,"
                       " owner_id, delay_days, resend_days, flags, project_id, user_id, group_id, variable_id,"
                       " condition_id, text) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       {id, workflowId, qint64(toState), qint64(fromState), qint64(transition), qint64(n->mlOwner),
                        qint64(n->mlDelayDays), qint64(n->mlResendDays), qint64(n->mlFlags), qint64(n->mlProjectID),
                        qint64(n->mlUserID), qint64(n->mlGroupID), qint64(n->mlVariableID), qint64(n->mlConditionID),
                        text}));
    }

    // The set is shared with the notifications above and must be emptied, or leftover notification
    // ids would pass as increment ids.
    known.clear();
    QW_TRY(existing(db, "SELECT id FROM rev_increments WHERE workflow_id = ?", workflowId, known));
    QW_TRY(db.exec("DELETE FROM rev_increments WHERE workflow_id = ?", {workflowId}));
    for (const SpWfRevCounterInc *inc : recordsOf<SpWfRevCounterInc>(records, 7)) {
        // Only 0 means no state here; unlike in mapState, ids 1 and 2 go through the map as well.
        const long state = inc->mlStateID != 0 ? maps.state(inc->mlStateID) : 0;
        const long transition = mapTransition(inc->mlTransitionID);
        // An increment needs a component and at least one owner, and every owner it names must be
        // kept. State 0 with a kept transition and component 3 is stored; the same record with
        // component 0, or with neither state nor transition, is left out.
        if ((state != 0 && !maps.stateKept(state)) || (transition != 0 && !maps.transitionKept(transition))
            || (state == 0 && transition == 0) || inc->mlComponentID <= 0)
            continue;
        qint64 id = inc->mlID;
        if (!known.contains(id))
            QW_TRY(nextId(db, "rev_increments", id));
        known.remove(id);
        QW_TRY(db.exec("INSERT INTO rev_increments (id, workflow_id, component_id, state_id, transition_id,"
                       " increment, value) VALUES (?, ?, ?, ?, ?, ?, ?)",
                       {id, workflowId, qint64(inc->mlComponentID), qint64(state), qint64(transition),
                        qint64(inc->mlIncrement), qint64(inc->mlValue)}));
    }
    return S_OK;
}

// Clears what the workflow itself owns in these four tables. The rows in roles stay, because roles
// are shared across the vault.
HRESULT deleteWorkflowRows(Db &db, qint64 workflowId)
{
    static const char *const kSql[] = {
        "DELETE FROM workflow_roles WHERE workflow_id = ?", "DELETE FROM role_members WHERE workflow_id = ?",
        "DELETE FROM wf_notifications WHERE workflow_id = ?", "DELETE FROM rev_increments WHERE workflow_id = ?"};
    for (const char *sql : kSql)
        QW_TRY(db.exec(sql, {workflowId}));
    return S_OK;
}

// Runs two queries per id, and all four SQL variants return the same five columns, so one loop can
// read any of them. Someone who is both a recipient and a role member on a transition is listed
// for each. The inner join on transitions leaves out notifications that belong to a state, while
// the left joins keep a transition whose source or destination state has no row.
HRESULT whereUsed(Db &db, const std::vector<long> &ids, bool groups, Lst<SpWhereUsedInfo> &uses)
{
    // One row per transition that names the user or group: as a recipient
    // of one of its notifications, or as a member of one of its roles.
    const char *notifications = groups
        ? "SELECT g.name, w.name, t.name, s1.name, s2.name FROM wf_notifications n"
          " JOIN transitions t ON t.id = n.transition_id JOIN workflows w ON w.id = t.workflow_id"
          " LEFT JOIN states s1 ON s1.id = t.source_id LEFT JOIN states s2 ON s2.id = t.destination_id"
          " LEFT JOIN groups_ g ON g.id = n.group_id WHERE n.group_id = ? ORDER BY w.name, t.name, n.id"
        : "SELECT u.login, w.name, t.name, s1.name, s2.name FROM wf_notifications n"
          " JOIN transitions t ON t.id = n.transition_id JOIN workflows w ON w.id = t.workflow_id"
          " LEFT JOIN states s1 ON s1.id = t.source_id LEFT JOIN states s2 ON s2.id = t.destination_id"
          " LEFT JOIN users u ON u.id = n.user_id WHERE n.user_id = ? ORDER BY w.name, t.name, n.id";
    // DISTINCT folds several roles that lead the same member to the same transition into one
    // entry; the notification queries have none, so two notifications on a transition give two
    // entries. If the account row is gone, COALESCE falls back to the name stored with the member.
    const char *roles = groups
        ? "SELECT DISTINCT COALESCE(g.name, m.name), w.name, t.name, s1.name, s2.name FROM role_members m"
          " JOIN transition_roles tr ON tr.role_id = m.role_id AND tr.workflow_id = m.workflow_id"
          " JOIN transitions t ON t.id = tr.transition_id JOIN workflows w ON w.id = t.workflow_id"
          " LEFT JOIN states s1 ON s1.id = t.source_id LEFT JOIN states s2 ON s2.id = t.destination_id"
          " LEFT JOIN groups_ g ON g.id = m.group_id WHERE m.group_id = ? ORDER BY 2, 3"
        : "SELECT DISTINCT COALESCE(u.login, m.name), w.name, t.name, s1.name, s2.name FROM role_members m"
          " JOIN transition_roles tr ON tr.role_id = m.role_id AND tr.workflow_id = m.workflow_id"
          " JOIN transitions t ON t.id = tr.transition_id JOIN workflows w ON w.id = t.workflow_id"
          " LEFT JOIN states s1 ON s1.id = t.source_id LEFT JOIN states s2 ON s2.id = t.destination_id"
          " LEFT JOIN users u ON u.id = m.user_id WHERE m.user_id = ? ORDER BY 2, 3";
    for (long id : ids) {
        // Id 1 stands for no user or group in a notification, so searching for it would list every
        // transition notification without such a recipient.
        if (id <= 1)
            continue;
        for (const char *sql : {notifications, roles}) {
            Rows rows;
            QW_TRY(db.exec(sql, {qint64(id)}, &rows));
            for (const Row &r : rows) {
                SpWhereUsedInfo info;
                info.moAgentName = r[0].toString();
                info.moWorkflow = r[1].toString();
                info.moTransition = r[2].toString();
                info.moSourceState = r[3].toString();
                info.moDestinationState = r[4].toString();
                uses.AddTail(info);
            }
        }
    }
    // Judges the whole list, so entries the caller had already put in it also lead to S_OK.
    return uses.IsEmpty() ? S_FALSE : S_OK;
}

// Removes the notifications addressed to a user in all workflows; role memberships are left as
// they are.
HRESULT removeUserNotifications(Db &db, long userId)
{
    // Notifications to groups carry user id 1 as their placeholder, so letting 1 through would
    // delete those too.
    if (userId <= 1)
        return S_OK;
    return db.exec("DELETE FROM wf_notifications WHERE user_id = ?", {qint64(userId)});
}

} // namespace querion::wfextra
