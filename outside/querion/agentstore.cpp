/*
 * Loads users and groups from the database into their records, and stores the rights of both,
 * which share one set of tables keyed by agent kind and id. loadUsers and loadGroups make a record
 * for each main row, index it by id and hang the rows of the other tables on it. Rights follow a
 * fixed table order: agentPermQueries builds the statements and applyAgentPerms takes the results
 * in that order, whether they were read alone by loadAgentPerms or along with the record.
 * saveAgentPerms deletes and reinserts the rows of most rights tables, but writes state and
 * transition permissions by difference.
 */
#include "outside/querion/agentstore.h"

#include "outside/querion/mgrimpl.h"

#include "platform/hresult_codes.h"

namespace querion {
namespace {

// The text columns of users in SpUserField order.
const char *const kUserFieldColumns[UF_Count] = {
    "email",       "full_name",   "initials", "user_data",  "first_name", "last_name",       "middle_name",
    "name_prefix", "name_suffix", "email2",   "email3",     "user_data2", "user_data3",      "telephone",
    "home_phone",  "mobile",      "company",  "department", "title",      "office_location", "office_address",
    "zip_code",    "city",        "state",    "country"};

// Eleven fixed columns take indexes 0 to 10 and the text fields follow from 11, which is why
// loadUsers reads field f at r[11 + f]. A column added to the fixed part shifts that offset and
// has to be matched there.
QByteArray userColumns()
{
    QByteArray s = "id, login, active, upn, domain, user_type, picture_name, picture_file_id, picture_date,"
                   " picture_manual, pending_change";
    for (const char *c : kUserFieldColumns)
        s += QByteArray(", ") + c;
    return s;
}

// The tables that hold an agent's rights, keyed by agent kind and id.
const char *const kAgentRightsTables[] = {
    "agent_system_rights",     "agent_folder_rights", "agent_folder_options", "agent_state_rights",
    "agent_transition_rights", "agent_object_rights", "agent_column_sets",    "agent_block_warnings",
};

// These values are stored in the object_kind column, so renumbering one would change the meaning
// of rows already saved.
enum ObjectKind { ObjSearchCard = 1, ObjTemplate = 2, ObjTask = 3, ObjBOM = 4 };
// Stored in the option_kind column, with the same need to keep the numbers.
enum OptionKind { OptBranch = 1, OptCache = 2, OptCopyTree = 3 };

// Adds one membership row (group id, group name, folder id, kind, member
// flag, flag, from column first on) to u. Kind and second flag are not part
// of mvAddMembership: they are filled in place on the entry it made or
// updated.
void addMembershipRow(SpUmUser &u, const Row &r, int first)
{
    // `first` skips leading columns: loadUsers passes 1 because its rows start with the user id,
    // loadUserMemberships passes 0.
    const long group = L(r[first]);
    const long folder = L(r[first + 2]);
    u.mvAddMembership(group, r[first + 1].toString(), folder, false, r[first + 4].toLongLong() != 0);
    auto &list = const_cast<Lst<SpUmUser::MemberOf> &>(u.moGetMemberships());
    // Group and folder together name an entry, since a user may belong to one group for several
    // folders. Matching on the group alone would overwrite the kind and flag of the others.
    for (auto &m : list)
        if (m.mlGroupID == group && m.mlFolderID == folder) {
            m.mlKind = L(r[first + 3]);
            m.mbFlag = r[first + 5].toLongLong() != 0;
        }
}

} // namespace

bool FolderPaths::load()
{
    // The folder table is read once, at the first path asked for. After a failed read m_loaded
    // stays false, so the next call tries again.
    if (m_loaded)
        return true;
    Rows rows;
    if (FAILED(m_db.exec("SELECT id, parent_id, name FROM folders", {}, &rows)))
        return false;
    for (const Row &r : rows)
        m_folders.insert(L(r[0]), qMakePair(L(r[1]), r[2].toString()));
    m_loaded = true;
    return true;
}

// Walks from the folder up through the parent ids and puts each name in front. Folder 7 "B" under
// 5 "A" under 1 gives "\A\B\"; an id of 1 or less gives "\" alone. The result is empty when the
// folders cannot be read or when an id on the way up is unknown.
QString FolderPaths::path(long folderId)
{
    if (!load())
        return QString();
    QStringList parts;
    long id = folderId;
    // The depth limit ends the walk if the parent ids form a loop.
    for (int depth = 0; id > 1 && depth < 1000; ++depth) {
        auto it = m_folders.constFind(id);
        if (it == m_folders.constEnd())
            return QString();
        parts.prepend(it->second);
        id = it->first;
    }
    return parts.isEmpty() ? QStringLiteral("\\")
                           : QLatin1Char('\\') + parts.join(QLatin1Char('\\')) + QLatin1Char('\\');
}

namespace {

// The rights tables of agents: the columns read after agent_id, the table,
// and whether its rows keep a sequence. Table and column names are this
// file's own constants.
const char *const kPermTables[][3] = {{"right_value", "agent_system_rights", "ordered"},
                                      {"folder_id, mask", "agent_folder_rights", nullptr},
                                      {"folder_id, option_kind, bits", "agent_folder_options", nullptr},
                                      {"workflow_id, state_name, mask", "agent_state_rights", nullptr},
                                      {"workflow_id, transition_id, mask", "agent_transition_rights", nullptr},
                                      {"object_kind, object_id, name, type, flags", "agent_object_rights", nullptr},
                                      {"set_id, is_default", "agent_column_sets", nullptr},
                                      {"status, node_type", "agent_block_warnings", "ordered"}};

} // namespace

// Builds one statement for each entry of kPermTables, in its order, which applyAgentPerms relies
// on. With `one` at 0 it covers the agents of the whole kind, otherwise that single agent. The
// agent id comes first in each result, so a table's own columns start at index 1.
QList<Db::Query> agentPermQueries(AgentKind kind, long one)
{
    const qint64 k = kind;
    QList<Db::Query> queries;
    for (const auto &t : kPermTables) {
        QByteArray sql = QByteArray("SELECT agent_id, ") + t[0] + " FROM " + t[1] + " WHERE agent_kind = ?";
        if (one)
            sql += " AND agent_id = ?";
        // Tables that keep a sequence have to come back in it. For many agents the first statement
        // ends in "WHERE agent_kind = ? ORDER BY agent_id, seq"; for one agent it ends in "AND
        // agent_id = ? ORDER BY seq".
        if (t[2])
            sql += one ? " ORDER BY seq" : " ORDER BY agent_id, seq";
        queries.append({sql, one ? QVariantList {k, qint64(one)} : QVariantList {k}});
    }
    return queries;
}

HRESULT loadAgentPerms(Db &db, AgentKind kind, const QHash<long, SpUmAgent *> &agents, long one, FolderPaths &paths)
{
    // With no record to receive them, no rights are read.
    if (agents.isEmpty())
        return S_OK;
    // The tables are read together (Db::readAll), then taken in order.
    QList<Rows> results;
    if (HRESULT hr = db.readAll(agentPermQueries(kind, one), results); FAILED(hr))
        return hr;
    return applyAgentPerms(results, 0, agents, paths);
}

// Hands the rows of the rights tables to the agents they belong to. `at` is the index of the first
// rights result: 4 after a user's own four results, 2 after a group's two, 0 when the rights were
// read alone. The results from there on are moved out, so the caller cannot use them again.
HRESULT applyAgentPerms(QList<Rows> &results, qsizetype at, const QHash<long, SpUmAgent *> &agents, FolderPaths &paths)
{
    // Checked before any agent is touched, so a list that is too short leaves the agents as they
    // were.
    if (results.size() < at + qsizetype(std::size(kPermTables)))
        return E_INVALIDARG;
    Rows rows;
    qsizetype next = at;
    // The rows of the next table, which the code below takes in the order of
    // kPermTables.
    auto query = [&](const char *, const char *, bool) {
        // The arguments are not looked at: they tell the reader which columns the rows hold, while
        // the rows themselves come from the next position. The calls below must therefore keep the
        // order of kPermTables; swapping two would read one table's rows as another's.
        rows = std::move(results[next++]);
        return S_OK;
    };
    // Null for an agent that was not loaded. A read of the whole kind also brings the rights of
    // users left out as inactive, and those rows are passed over.
    auto find = [&](const QVariant &id) { return agents.value(L(id)); };
    HRESULT hr = query("right_value", "agent_system_rights", true);
    if (FAILED(hr))
        return hr;
    // Collected by agent first, because mvSetSystemPermissions takes the whole list at once. Rows
    // arrive ordered by seq, so each list keeps its saved order.
    QHash<long, Lst<unsigned>> sys;
    for (const Row &r : rows)
        sys[L(r[0])].AddTail(unsigned(r[1].toLongLong()));
    for (auto it = sys.begin(); it != sys.end(); ++it)
        if (SpUmAgent *a = agents.value(it.key()))
            a->mvSetSystemPermissions(it.value(), false);

    hr = query("folder_id, mask", "agent_folder_rights", false);
    if (FAILED(hr))
        return hr;
    for (const Row &r : rows)
        if (SpUmAgent *a = find(r[0]))
            a->mvAddFolderRights(L(r[1]), paths.path(L(r[1])), r[2].toLongLong(), false);

    hr = query("folder_id, option_kind, bits", "agent_folder_options", false);
    if (FAILED(hr))
        return hr;
    for (const Row &r : rows) {
        SpUmAgent *a = find(r[0]);
        if (!a)
            continue;
        const long folder = L(r[1]);
        // The three option lists share one table, told apart by option_kind; a row of an unknown
        // kind is ignored.
        switch (L(r[2])) {
        case OptBranch:
            a->mvAddFolderBranchOption(folder, paths.path(folder), r[3].toLongLong(), false);
            break;
        case OptCache:
            a->mvAddFolderCacheOption(folder, paths.path(folder), r[3].toLongLong(), false);
            break;
        case OptCopyTree:
            a->mvAddFolderCopyTreeOption(folder, paths.path(folder), r[3].toLongLong(), false);
            break;
        default:
            break;
        }
    }

    hr = query("workflow_id, state_name, mask", "agent_state_rights", false);
    if (FAILED(hr))
        return hr;
    for (const Row &r : rows)
        if (SpUmAgent *a = find(r[0]))
            a->mvSetStatusRights(L(r[1]), r[2].toString(), r[3].toLongLong(), false);

    hr = query("workflow_id, transition_id, mask", "agent_transition_rights", false);
    if (FAILED(hr))
        return hr;
    for (const Row &r : rows)
        if (SpUmAgent *a = find(r[0]))
            a->mvSetTransitionRights(L(r[1]), L(r[2]), unsigned(r[3].toLongLong()), false);

    hr = query("object_kind, object_id, name, type, flags", "agent_object_rights", false);
    if (FAILED(hr))
        return hr;
    for (const Row &r : rows) {
        SpUmAgent *a = find(r[0]);
        if (!a)
            continue;
        const long id = L(r[2]);
        const QString name = r[3].toString();
        // The column has two uses: for search cards, templates and tasks nonzero means granted,
        // while for a BOM it holds the full flags. The type in r[4] is read for a BOM only.
        const qint64 flags = r[5].toLongLong();
        switch (L(r[1])) {
        case ObjSearchCard:
            a->mvSetSearchCardRights(id, name, flags != 0, false);
            break;
        case ObjTemplate:
            a->mvSetTemplateRights(id, name, flags != 0, false);
            break;
        case ObjTask:
            a->mvSetTaskRights(id, name, flags != 0, false);
            break;
        case ObjBOM:
            a->mvSetBOMRights(id, name, L(r[4]), unsigned(flags), false);
            break;
        default:
            break;
        }
    }

    hr = query("set_id, is_default", "agent_column_sets", false);
    if (FAILED(hr))
        return hr;
    for (const Row &r : rows)
        if (SpUmAgent *a = find(r[0]))
            a->mvAddCustomColumnSet(L(r[1]), r[2].toLongLong() != 0, false);

    hr = query("status, node_type", "agent_block_warnings", true);
    if (FAILED(hr))
        return hr;
    // Gathered and set as whole lists, like the system permissions above.
    QHash<long, Lst<SpUmAgent::BlockWarning>> warnings;
    for (const Row &r : rows)
        warnings[L(r[0])].AddTail(SpUmAgent::BlockWarning {L(r[1]), L(r[2])});
    for (auto it = warnings.begin(); it != warnings.end(); ++it)
        if (SpUmAgent *a = agents.value(it.key()))
            a->mvSetBlockingWarnings(it.value(), false);
    return S_OK;
}

namespace {

const char kStateRights[] = "agent_state_rights";
const char kTransitionRights[] = "agent_transition_rights";

// The agent's rows of every rights table deleted (but for the state and
// transition permissions when `workflowToo` is false).
HRESULT deleteRows(Db &db, AgentKind kind, long id, bool workflowToo)
{
    for (const char *table : kAgentRightsTables) {
        // Left alone here, these two tables still hold the stored rows that saveWorkflowRows
        // compares with.
        if (!workflowToo && (qstrcmp(table, kStateRights) == 0 || qstrcmp(table, kTransitionRights) == 0))
            continue;
        const QByteArray sql = QByteArray("DELETE FROM ") + table + " WHERE agent_kind = ? AND agent_id = ?";
        HRESULT hr = db.exec(sql.constData(), {qint64(kind), qint64(id)});
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Changed or removed rows up to this many are written one by one; more
// rewrite the agent's rows of the table whole. A row is found through the
// index of its agent, so each such statement reads all of the agent's rows.
constexpr qsizetype kFewChangedRows = 32;

// An agent's rows of a table of state or transition permissions (`table`;
// `keys`: the columns after agent_kind and agent_id that name the state or
// transition, then mask) made to hold `wanted` (the key values and the mask
// of each row). An agent may hold a row for every state and transition of
// the vault while a save changes few of them: the stored rows are read and
// only the differences written, new rows many to a statement.
HRESULT saveWorkflowRows(Db &db, AgentKind kind, long id, bool isNew, const char *table, const QList<QByteArray> &keys,
                         const QList<QVariantList> &wanted)
{
    // Number of key columns, and so also the index of the mask in a stored or wanted row: with
    // workflow_id and state_name it is 2.
    const qsizetype width = keys.size();
    // Joins the key values as text, so that a stored and a wanted value compare equal whatever
    // number type the database returns. The separator keeps pairs apart: without it, 1 and 23
    // would give the same "123" as 12 and 3.
    const auto keyOf = [width](const QVariantList &values) {
        QString key;
        for (qsizetype i = 0; i < width; ++i)
            key += values[i].toString() + QChar(0x1F);
        return key;
    };
    const QVariantList agent {qint64(kind), qint64(id)};
    const QByteArray ofAgent = " WHERE agent_kind = ? AND agent_id = ?";
    QByteArray where = ofAgent;
    for (const QByteArray &k : keys)
        where += " AND " + k + " = ?";
    const QByteArray removeAll = QByteArray("DELETE FROM ") + table + ofAgent;
    // The mask is bound first, then kind and id, then the keys. For states this reads "UPDATE
    // agent_state_rights SET mask = ? WHERE agent_kind = ? AND agent_id = ? AND workflow_id = ?
    // AND state_name = ?".
    const QByteArray update = QByteArray("UPDATE ") + table + " SET mask = ?" + where;
    const QByteArray remove = QByteArray("DELETE FROM ") + table + where;
    const QByteArray select = "SELECT " + keys.join(", ") + ", mask FROM " + table + ofAgent;
    // Points into `wanted`, which stays unchanged for the whole call, so no row is copied.
    QList<const QVariantList *> added;
    if (!isNew) {
        // The stored rows by key: the key's values and the mask. A key
        // stored twice (rows an older save left) has the rows rewritten.
        QHash<QString, QPair<QVariantList, qint64>> stored;
        bool twice = false;
        HRESULT hr = db.eachRow(select.constData(), agent, [&](const Row &r) {
            const QString key = keyOf(r);
            // An update or delete by key would hit both copies of a doubled row and could not
            // reduce them to one, hence the full rewrite in that case.
            twice = twice || stored.contains(key);
            stored.insert(key, {r.mid(0, width), r[width].toLongLong()});
        });
        if (FAILED(hr))
            return hr;
        QList<const QVariantList *> changed;
        for (const QVariantList &row : wanted) {
            const auto at = stored.find(keyOf(row));
            if (at == stored.end()) {
                added.append(&row);
                continue;
            }
            if (at->second != row[width].toLongLong())
                changed.append(&row);
            // Matched rows leave the table of stored ones, so what remains after the loop is what
            // the agent no longer has and must be deleted.
            stored.erase(at);
        }
        // New rows do not count, as they go out in batches either way. With 20 changed and 12
        // removed rows the sum is 32 and they are written singly; one more removal makes 33 and
        // the agent's rows are rewritten.
        if (twice || changed.size() + stored.size() > kFewChangedRows) {
            if (FAILED(hr = db.exec(removeAll.constData(), agent)))
                return hr;
            // So far this held just the new rows. After the deletion the full wanted list has to
            // be inserted, and without the clear the new ones would go in twice.
            added.clear();
            for (const QVariantList &row : wanted)
                added.append(&row);
        } else {
            for (const QVariantList *row : std::as_const(changed)) {
                QVariantList params {row->at(width)};
                params << agent << row->mid(0, width);
                if (FAILED(hr = db.exec(update.constData(), params)))
                    return hr;
            }
            for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
                // The values follow the placeholders of `remove`: kind and id, then the stored key
                // values.
                QVariantList params = agent;
                params << it->first;
                if (FAILED(hr = db.exec(remove.constData(), params)))
                    return hr;
            }
        }
    } else {
        // A new agent has no stored rows to compare with, so nothing is read and the whole list is
        // inserted.
        for (const QVariantList &row : wanted)
            added.append(&row);
    }
    // The count covers the key columns plus kind, id and mask: two keys make five values a row,
    // which must match the rows built below.
    RowInserts inserts(db, table, "agent_kind, agent_id, " + keys.join(", ") + ", mask", int(width) + 3);
    for (const QVariantList *row : std::as_const(added)) {
        QVariantList values = agent;
        values << *row;
        if (HRESULT hr = inserts.add(values); FAILED(hr))
            return hr;
    }
    // Sends the rows still waiting in the batch. Its result is the result of the save, so a
    // failure in the last batch reaches the caller too.
    return inserts.flush();
}

} // namespace

// Passing true takes the state and transition permissions along, which a save keeps for its
// comparison.
HRESULT deleteAgentPerms(Db &db, AgentKind kind, long id) { return deleteRows(db, kind, id, true); }

// The columns in the order in which saveAgentPerms fills a system rights row. A RowInserts given
// to it must be set up with this list.
const char *systemRightsColumns() { return "agent_kind, agent_id, seq, right_value"; }

// Writes the agent's rights under the id it already carries, which must therefore be assigned
// beforehand. `isNew` promises that no rows are stored for that id: nothing is deleted or
// compared. System rights go into `systemRights` when it is given, so that several agents can
// share a batch; it is not flushed here, which is left to the caller. The first failure ends the
// save, and no transaction is opened here to take back what was written before it.
HRESULT saveAgentPerms(Db &db, AgentKind kind, const SpUmAgent &a, bool isNew, RowInserts *systemRights)
{
    const qint64 id = a.mlGetID();
    const qint64 k = kind;
    // The state and transition permissions are written below, by difference.
    HRESULT hr = isNew ? S_OK : deleteRows(db, kind, long(id), false);
    if (FAILED(hr))
        return hr;
    // Numbers the rights 0, 1, 2 and so on in list order; agentPermQueries sorts by this number,
    // so the list reads back in the same order.
    qint64 seq = 0;
    for (unsigned r : a.moGetSystemPermissions()) {
        const QVariantList row {k, id, seq++, qint64(r)};
        hr = systemRights
            ? systemRights->add(row)
            : db.exec("INSERT INTO agent_system_rights (agent_kind, agent_id, seq, right_value) VALUES (?, ?, ?, ?)",
                      row);
        if (FAILED(hr))
            return hr;
    }
    for (const auto &f : a.moGetFolderRights()) {
        hr = db.exec("INSERT INTO agent_folder_rights (agent_kind, agent_id, folder_id, mask) VALUES (?, ?, ?, ?)",
                     {k, id, qint64(f->mlFolderId), qint64(f->mllValue)});
        if (FAILED(hr))
            return hr;
    }
    // Writes one of the three option lists; the kind is what lets applyAgentPerms sort the rows
    // back into their lists.
    auto saveOptions = [&](const auto &list, int optionKind) -> HRESULT {
        for (const auto &o : list) {
            HRESULT r = db.exec("INSERT INTO agent_folder_options (agent_kind, agent_id, folder_id, option_kind, bits)"
                                " VALUES (?, ?, ?, ?, ?)",
                                {k, id, qint64(o->mlFolderId), qint64(optionKind), qint64(o->mllValue)});
            if (FAILED(r))
                return r;
        }
        return S_OK;
    };
    if (FAILED(hr = saveOptions(a.moGetFolderBranchOptions(), OptBranch))
        || FAILED(hr = saveOptions(a.moGetFolderCacheOptions(), OptCache))
        || FAILED(hr = saveOptions(a.moGetFolderCopyTreeOptions(), OptCopyTree)))
        return hr;
    // Each row holds the key values in the order of the key columns named in the call, then the
    // mask, as saveWorkflowRows expects. A state is keyed by its name within the workflow, a
    // transition by its id.
    QList<QVariantList> rows;
    rows.reserve(a.moGetStatusRightsList().GetCount());
    for (const auto &s : a.moGetStatusRightsList())
        rows.append({qint64(s.mlWorkflowID), QString(s.moStateName), qint64(s.mllMask)});
    if (FAILED(hr = saveWorkflowRows(db, kind, long(id), isNew, kStateRights, {"workflow_id", "state_name"}, rows)))
        return hr;
    rows.clear();
    rows.reserve(a.moGetTransitionRightsList().GetCount());
    for (const auto &t : a.moGetTransitionRightsList())
        rows.append({qint64(t.mlWorkflowID), qint64(t.mlTransitionID), qint64(t.mlMask)});
    if (FAILED(hr = saveWorkflowRows(db, kind, long(id), isNew, kTransitionRights, {"workflow_id", "transition_id"},
                                     rows)))
        return hr;
    // The object kinds share one table. Those that can just be granted or not store type 0 and
    // flags 1 or 0, so an explicit refusal is kept as a row; a BOM stores its own type and flags.
    auto saveObj = [&](qint64 objKind, qint64 objId, const SpStr &name, qint64 type, qint64 flags) {
        return db.exec("INSERT INTO agent_object_rights (agent_kind, agent_id, object_kind, object_id, name, type,"
                       " flags) VALUES (?, ?, ?, ?, ?, ?, ?)",
                       {k, id, objKind, objId, QString(name), type, flags});
    };
    for (const auto *r : a.moGetSearchCardRights())
        if (FAILED(hr = saveObj(ObjSearchCard, r->mlID, r->moName, 0, r->mbGranted ? 1 : 0)))
            return hr;
    for (const auto *r : a.moGetTemplateRights())
        if (FAILED(hr = saveObj(ObjTemplate, r->mlID, r->moName, 0, r->mbGranted ? 1 : 0)))
            return hr;
    for (const auto *r : a.moGetTaskRights())
        if (FAILED(hr = saveObj(ObjTask, r->mlID, r->moName, 0, r->mbGranted ? 1 : 0)))
            return hr;
    for (const auto *r : a.moGetBOMRights())
        if (FAILED(hr = saveObj(ObjBOM, r->mlID, r->moName, r->mlType, r->mlFlags)))
            return hr;
    for (const auto &c : a.moGetCustomColumnSets()) {
        hr = db.exec("INSERT INTO agent_column_sets (agent_kind, agent_id, set_id, is_default) VALUES (?, ?, ?, ?)",
                     {k, id, qint64(c.mlID), qint64(c.mbDefault ? 1 : 0)});
        if (FAILED(hr))
            return hr;
    }
    // The sequence starts again at 0 because it belongs to another table.
    seq = 0;
    for (const auto &w : a.moGetBlockingWarnings()) {
        hr = db.exec("INSERT INTO agent_block_warnings (agent_kind, agent_id, seq, status, node_type)"
                     " VALUES (?, ?, ?, ?, ?)",
                     {k, id, seq++, qint64(w.mlWarning), qint64(w.mlNodeType)});
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Loads one user by id, one by login, or the whole table when id is 0 and the login empty; an id
// takes precedence over a login. The records are created here and appended to `out`, where the
// caller takes charge of them, including those already made when a later read fails. Finding
// nobody is a success with nothing appended.
HRESULT loadUsers(Db &db, QList<SpUmUser *> &out, bool activeOnly, long id, const QString &login, bool withPerms)
{
    static const QByteArray cols = userColumns();
    static const QByteArray all = "SELECT " + cols + " FROM users ORDER BY id";
    static const QByteArray allActive = "SELECT " + cols + " FROM users WHERE active <> 0 ORDER BY id";
    static const QByteArray byId = "SELECT " + cols + " FROM users WHERE id = ?";
    static const QByteArray byLogin = "SELECT " + cols + " FROM users WHERE login_key = ?";
    QHash<long, SpUmAgent *> agents;
    QHash<long, SpUmUser *> users;
    // Marks a request for a single user. With a login the id is not known until the row has been
    // read, so oneId takes it from the record further down.
    const long one = (id != 0 || !login.isEmpty()) ? -1 : 0;
    // Users are made as their rows are read: a vault of many users is never
    // held twice, once as rows and once as records.
    auto make = [&](const Row &r) {
        const bool active = r[2].toLongLong() != 0;
        // Needed for the lookups by id and login, whose statements do not filter on active. An
        // inactive user asked for with activeOnly set is simply not found.
        if (activeOnly && !active)
            return;
        auto *u = new SpUmUser;
        u->mvSetID(L(r[0]));
        u->mvSetName(r[1].toString(), false);
        u->mvSetActive(active);
        u->mvSetUserPrincipalName(r[3].toString(), false);
        u->mvSetDomain(r[4].toString(), false);
        u->mvSetUserType(L(r[5]), false);
        u->mvSetPictureInfo(r[6].toString(), L(r[7]), r[8].toDouble(), false);
        if (r[9].toLongLong() != 0)
            u->mvSetProfilePicUpdatedManually(true);
        u->mvSetPendingChange(r[10].toLongLong() != 0);
        for (int f = 0; f < UF_Count; ++f)
            u->mvSetField(SpUserField(f), r[11 + f].toString(), false);
        u->mvSetModifiedFlag(SpUmObj::Unchanged);
        out.append(u);
        // Both tables point to the same record: `agents` serves the rights code shared with
        // groups, `users` the data that only a user has.
        agents.insert(u->mlGetID(), u);
        users.insert(u->mlGetID(), u);
    };
    static const char *const memAll =
        "SELECT m.user_id, m.group_id, g.name, m.folder_id, m.kind, m.member_flag, m.flag FROM memberships m"
        " JOIN groups_ g ON g.id = m.group_id ORDER BY m.user_id, g.name_key";
    static const char *const memOne =
        "SELECT m.user_id, m.group_id, g.name, m.folder_id, m.kind, m.member_flag, m.flag FROM memberships m"
        " JOIN groups_ g ON g.id = m.group_id WHERE m.user_id = ? ORDER BY g.name_key";
    static const char *const settingsOne = "SELECT user_id, var, text FROM user_settings WHERE user_id = ?";
    static const char *const fileGroupsOne =
        "SELECT user_id, group_id FROM default_file_groups WHERE user_id = ? ORDER BY seq";
    HRESULT hr;
    // One user by id: its row and the rows of every table below are read
    // together (Db::readAll), in this order.
    QList<Rows> together;
    if (id != 0) {
        const qint64 key = id;
        // The positions matter below: 0 is the user, 1 the settings, 2 the memberships, 3 the
        // default file groups, and the rights start at 4. A query inserted in between moves the
        // later ones.
        QList<Db::Query> queries {{byId, {key}}, {settingsOne, {key}}, {memOne, {key}}, {fileGroupsOne, {key}}};
        if (withPerms)
            queries += agentPermQueries(AgentUser, id);
        hr = db.readAll(queries, together);
        if (SUCCEEDED(hr))
            for (const Row &r : std::as_const(together[0]))
                make(r);
    } else if (!login.isEmpty())
        hr = db.eachRow(byLogin.constData(), {nameKey(login)}, make);
    else
        hr = db.eachRow(activeOnly ? allActive.constData() : all.constData(), {}, make);
    if (FAILED(hr))
        return hr;
    if (users.isEmpty())
        return S_OK;
    const long oneId = one ? users.begin().key() : 0;

    // Settings variables.
    Rows rows;
    // Results read together are used up here and no statement is sent; hr then still holds the
    // success of that read. A lookup by login or a load of many users has nothing in `together`
    // and queries now.
    if (!together.isEmpty())
        rows = std::move(together[1]);
    else
        hr = oneId ? db.exec(settingsOne, {qint64(oneId)}, &rows)
                   : db.exec("SELECT user_id, var, text FROM user_settings", {}, &rows);
    if (FAILED(hr))
        return hr;
    for (const Row &r : rows)
        if (SpUmUser *u = users.value(L(r[0])))
            u->mvSetSettingsVar(int(r[1].toLongLong()), r[2].toString(), false);

    // Memberships.
    rows.clear();
    if (!together.isEmpty())
        rows = std::move(together[2]);
    else
        hr = oneId ? db.exec(memOne, {qint64(oneId)}, &rows) : db.exec(memAll, {}, &rows);
    if (FAILED(hr))
        return hr;
    // Set for users without a single membership too, so that an empty list counts as read and not
    // as still to be loaded.
    for (SpUmUser *u : users)
        u->mvSetMembershipsLoaded(true);
    for (const Row &r : rows)
        if (SpUmUser *u = users.value(L(r[0])))
            addMembershipRow(*u, r, 1);

    // Default file groups.
    rows.clear();
    if (!together.isEmpty())
        rows = std::move(together[3]);
    else
        hr = oneId ? db.exec(fileGroupsOne, {qint64(oneId)}, &rows)
                   : db.exec("SELECT user_id, group_id FROM default_file_groups ORDER BY user_id, seq", {}, &rows);
    if (FAILED(hr))
        return hr;
    // Collected by user because the list is set in one call; rows come in seq order, so the order
    // of the groups is kept.
    QHash<long, Lst<long>> dfg;
    for (const Row &r : rows)
        dfg[L(r[0])].AddTail(L(r[1]));
    for (auto it = dfg.begin(); it != dfg.end(); ++it)
        if (SpUmUser *u = users.value(it.key()))
            u->mvSetDefaultFileGroups(it.value(), false);

    if (withPerms) {
        // One object for the whole load, so the folder table is read at most once however many
        // users have folder rights, and not at all if none do.
        FolderPaths paths(db);
        hr = together.isEmpty() ? loadAgentPerms(db, AgentUser, agents, oneId, paths)
                                : applyAgentPerms(together, 4, agents, paths);
        if (FAILED(hr))
            return hr;
    }
    // Repeated after the settings, memberships and rights were attached: whatever those calls did
    // to the flag, a freshly loaded user comes out as unchanged.
    for (SpUmUser *u : users)
        u->mvSetModifiedFlag(SpUmObj::Unchanged);
    return S_OK;
}

HRESULT loadGroupMembers(Db &db, SpUmUserGroup &g)
{
    Rows rows;
    HRESULT hr =
        db.exec("SELECT u.id, u.login, u.full_name, u.email, m.folder_id, m.member_flag FROM memberships m"
                " JOIN users u ON u.id = m.user_id WHERE m.group_id = ? AND u.active <> 0 ORDER BY u.login_key",
                {qint64(g.mlGetID())}, &rows);
    if (FAILED(hr))
        return hr;
    // The flag is put back after the members are added. Loading them later must neither make an
    // untouched group look edited nor hide a change that is still to be saved.
    const auto state = g.meGetModifiedFlag();
    for (const Row &r : rows)
        g.mvAddMember(L(r[0]), r[1].toString(), r[2].toString(), r[3].toString(), false, L(r[4]),
                      r[5].toLongLong() != 0);
    g.mvSetMembersLoaded(true);
    g.mvSetModifiedFlag(state);
    return S_OK;
}

HRESULT loadUserMemberships(Db &db, SpUmUser &u)
{
    Rows rows;
    HRESULT hr = db.exec("SELECT m.group_id, g.name, m.folder_id, m.kind, m.member_flag, m.flag FROM memberships m"
                         " JOIN groups_ g ON g.id = m.group_id WHERE m.user_id = ? ORDER BY g.name_key",
                         {qint64(u.mlGetID())}, &rows);
    if (FAILED(hr))
        return hr;
    const auto state = u.meGetModifiedFlag();
    // Cleared only once the query has succeeded, so a failed read leaves the former list in place.
    // Without the clear, memberships deleted in the database would linger in the record.
    u.mvClearMemberships();
    for (const Row &r : rows)
        addMembershipRow(u, r, 0);
    u.mvSetMembershipsLoaded(true);
    u.mvSetModifiedFlag(state);
    return S_OK;
}

// The counterpart of loadUsers for groups: one by id, one by name, or the whole table when id is 0
// and the name empty, with the id taking precedence. New records go to `out` and belong to the
// caller even if a later step fails; an unknown id or name gives success and no record.
HRESULT loadGroups(Db &db, QList<SpUmUserGroup *> &out, long id, const QString &name, bool withPerms)
{
    static const char *const cols = "SELECT id, name, description, auto_add, type, original_name FROM groups_";
    static const QByteArray all = QByteArray(cols) + " ORDER BY name_key";
    static const QByteArray byId = QByteArray(cols) + " WHERE id = ?";
    static const QByteArray byName = QByteArray(cols) + " WHERE name_key = ?";
    static const char *const membersOne =
        "SELECT m.group_id, u.id, u.login, u.full_name, u.email, m.folder_id, m.member_flag"
        " FROM memberships m JOIN users u ON u.id = m.user_id WHERE m.group_id = ? AND u.active <> 0"
        " ORDER BY u.login_key";
    Rows rows;
    HRESULT hr;
    // One group by id: its row, its members and its rights are read
    // together (Db::readAll), in this order.
    QList<Rows> together;
    if (id) {
        const qint64 key = id;
        // Position 0 holds the group and 1 its members, so the rights start at 2, the index given
        // to applyAgentPerms below.
        QList<Db::Query> queries {{byId, {key}}, {membersOne, {key}}};
        if (withPerms)
            queries += agentPermQueries(AgentGroup, id);
        hr = db.readAll(queries, together);
        if (SUCCEEDED(hr))
            rows = std::move(together[0]);
    } else {
        hr =
            !name.isEmpty() ? db.exec(byName.constData(), {nameKey(name)}, &rows) : db.exec(all.constData(), {}, &rows);
    }
    if (FAILED(hr))
        return hr;
    QHash<long, SpUmAgent *> agents;
    QHash<long, SpUmUserGroup *> groups;
    for (const Row &r : rows) {
        auto *g = new SpUmUserGroup;
        g->mvSetID(L(r[0]));
        g->mvSetName(r[1].toString(), false);
        g->mvSetDescription(r[2].toString(), false);
        g->mvSetAutoAdd(r[3].toLongLong() != 0, false);
        g->mvSetType(L(r[4]), false);
        g->mvSetOriginalName(r[5].toString(), false);
        out.append(g);
        agents.insert(g->mlGetID(), g);
        groups.insert(g->mlGetID(), g);
    }
    if (groups.isEmpty())
        return S_OK;
    // For a lookup by name the id comes from the row just read. It stays 0 when the whole table is
    // loaded, which selects the statements without an id.
    const long oneId = (id || !name.isEmpty()) ? groups.begin().key() : 0;
    // Members of every group in one pass.
    rows.clear();
    if (!together.isEmpty())
        rows = std::move(together[1]);
    else
        hr = oneId ? db.exec(membersOne, {qint64(oneId)}, &rows)
                   : db.exec("SELECT m.group_id, u.id, u.login, u.full_name, u.email, m.folder_id, m.member_flag"
                             " FROM memberships m JOIN users u ON u.id = m.user_id WHERE u.active <> 0"
                             " ORDER BY m.group_id, u.login_key",
                             {}, &rows);
    if (FAILED(hr))
        return hr;
    // Inactive users are already left out by the statements. A user who belongs to the group for
    // several folders has a row, and so a call, for each.
    for (const Row &r : rows)
        if (SpUmUserGroup *g = groups.value(L(r[0])))
            g->mvAddMember(L(r[1]), r[2].toString(), r[3].toString(), r[4].toString(), false, L(r[5]),
                           r[6].toLongLong() != 0);
    // Groups without active members are marked too, so their empty list counts as loaded.
    for (SpUmUserGroup *g : groups)
        g->mvSetMembersLoaded(true);
    if (withPerms) {
        FolderPaths paths(db);
        hr = together.isEmpty() ? loadAgentPerms(db, AgentGroup, agents, oneId, paths)
                                : applyAgentPerms(together, 2, agents, paths);
        if (FAILED(hr))
            return hr;
    }
    // Done last, so that adding members and rights does not leave a group just read marked as
    // changed.
    for (SpUmUserGroup *g : groups)
        g->mvSetModifiedFlag(SpUmObj::Unchanged);
    return S_OK;
}

} // namespace querion
