/*
 * Reads and writes workflows with their states, transitions, rights and links, and also looks up
 * variables, revision numbers, document types and export scripts. List reads run a query and
 * append newly allocated records to the caller's list. A save spans several calls:
 * mhBeginSaveWorkflow opens the transaction, mhSaveWorkflow refuses to run without one, and
 * mhEndSaveWorkflow commits or rolls back. During a save the ids of new records are mapped to
 * stored ids first, because nodes, rights, role links and conditions refer to states and
 * transitions by them. Creating, deleting, archiving and relinking go through inTransaction
 * instead.
 */
#include "outside/querion/spworkflow.h"
#include "outside/querion/agentstore.h"

#include "outside/querion/mgrimpl.h"
#include "outside/querion/schema.h"
#include "outside/querion/sprecords.h"
#include "outside/querion/spwfrolesimpl.h"
#include "outside/querion/spworkflowcondimpl.h"
#include "outside/querion/spworkflownotifcondimpl.h"

#include "platform/hresult_codes.h"

#include <QHash>
#include <QSet>

using namespace querion;

namespace {

// Text that Guid::parse rejects becomes the null Guid, so a reader needs no error path for a
// damaged or absent identifier and can test the result with isNull().
Guid guidOf(const QVariant &v) { return Guid::parse(v.toString()).value_or(Guid::null()); }
} // namespace

// ---------------------------------------------------------------- SpWorkflow

HRESULT SpWorkflow::mhGetWorkflows(Lst<SpWorkflowInfo *> &workflows)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = d->db->exec("SELECT id, name, description, wf_cond_transition_id, initial_state_id, guid, flags"
                             " FROM workflows ORDER BY id",
                             {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows) {
        // The record is handed over as a raw pointer through the list and nothing here frees it,
        // so whoever drains the list has to delete it. The other list reads work the same way.
        auto *w = new SpWorkflowInfo;
        w->mlID = L(r[0]);
        w->moName = r[1].toString();
        w->moDescription = r[2].toString();
        w->mlWfCondTransitionID = L(r[3]);
        w->mlInitialStateID = L(r[4]);
        w->moGUID = guidOf(r[5]);
        w->mlFlags = L(r[6]);
        workflows.AddTail(w);
    }
    return S_OK;
}

// Workflow id 0 lists the states of all workflows; any other id restricts the list to that
// workflow. An id without states gives S_OK and adds nothing, so the result does not tell whether
// the workflow exists.
HRESULT SpWorkflow::mhGetStates(long workflowId, Lst<SpWorkflowState *> &states)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = workflowId == 0
        ? d->db->exec("SELECT id, name, icon_name, flags FROM states ORDER BY id", {}, &rows)
        : d->db->exec("SELECT id, name, icon_name, flags FROM states WHERE workflow_id = ? ORDER BY id",
                      {qint64(workflowId)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows) {
        auto *s = new SpWorkflowState;
        s->mlID = L(r[0]);
        s->moName = r[1].toString();
        s->moIconName = r[2].toString();
        s->mlFlags = L(r[3]);
        // Bit 0 of the flags marks an archived state. With flags 5 (binary 101) a state "Draft"
        // gets the archived name "Draft (Archived)"; with flags 4 it stays "Draft". moName never
        // carries the suffix, so it can still be used to look the state up.
        s->moArchivedName = (s->mlFlags & 1) ? r[1].toString() + QStringLiteral(" (Archived)") : r[1].toString();
        states.AddTail(s);
    }
    return S_OK;
}

// The description is the state's comment column. The caller's text is assigned only once a row was
// found, so on an error it keeps its former value.
HRESULT SpWorkflow::mhGetStatusDesc(long stateId, SpStr &text)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = d->db->exec("SELECT comment FROM states WHERE id = ?", {qint64(stateId)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (rows.isEmpty())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No state has the id %1.").arg(stateId));
    text = rows.first().value(0).toString();
    return S_OK;
}

// Works like mhGetStatusDesc on the transitions' description column. An existing transition with
// an empty description gives S_OK and an empty text, whereas a missing one gives
// E_VONK_INVALID_ID.
HRESULT SpWorkflow::mhGetTransitionDesc(long transitionId, SpStr &text)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = d->db->exec("SELECT description FROM transitions WHERE id = ?", {qint64(transitionId)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (rows.isEmpty())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No transition has the id %1.").arg(transitionId));
    text = rows.first().value(0).toString();
    return S_OK;
}

// Returns true with reason 0 when nothing holds the state. Otherwise reason names the first
// obstacle in a fixed order: 1 for documents, 2 for conditions, 3 for workflow links; -1 means the
// database could not answer. Whether the state exists is not tested, so an id that occurs nowhere
// also gives true. stateDeleteReasons uses the same codes but collects every obstacle for the
// save.
bool SpWorkflow::mbCanDeleteState(long stateId, long &reason)
{
    // The bool result has no room for an HRESULT, so the lock and the readiness check are written
    // out here and a failure becomes reason -1. The mutex is recursive, so a caller on the same
    // thread may already hold it.
    SpMgr::Impl *d = m_mgr->impl();
    std::lock_guard<std::recursive_mutex> guard(d->mutex);
    if (FAILED(d->ready())) {
        reason = -1;
        return false;
    }
    const qint64 id = stateId;
    // Each count reports its failure through hr and not through its value. Testing hr before the
    // next query keeps the first error from being overwritten and carries it to the check after
    // the last question.
    HRESULT hr = S_OK;
    // Files in the state.
    if (d->db->scalar("SELECT COUNT(*) FROM documents WHERE state_id = ?", {id}, &hr).toLongLong() > 0) {
        reason = 1;
        return false;
    }
    // Conditions on the state of a referenced document (argument kinds 7 and
    // 10) hold the state id as their argument unless they match by name (108).
    if (SUCCEEDED(hr)
        && d->db->scalar("SELECT COUNT(*) FROM transition_conditions WHERE kind IN (7, 10) AND comparison <> 108"
                         " AND argument = ?",
                         {QString::number(stateId)}, &hr)
                .toLongLong()
            > 0) {
        reason = 2;
        return false;
    }
    if (SUCCEEDED(hr)
        && d->db->scalar("SELECT COUNT(*) FROM workflow_links WHERE target_state_id = ?", {id}, &hr).toLongLong() > 0) {
        reason = 3;
        return false;
    }
    if (FAILED(hr)) {
        // An unanswered question never allows a deletion.
        mhFail(hr, d->db->lastError());
        reason = -1;
        return false;
    }
    reason = 0;
    return true;
}

HRESULT SpWorkflow::mhGetRoleID(const SpStr &name, long &id)
{
    QN_ENTER(d);
    HRESULT hr = S_OK;
    const QVariant v = d->db->scalar("SELECT id FROM roles WHERE name_key = ?", {nameKey(name)}, &hr);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    // A role that does not exist is no error: the call returns S_OK with id 0, and the caller has
    // to test for 0. mhGetVariableID, in contrast, fails for an unknown name.
    id = v.isValid() ? L(v) : 0;
    return S_OK;
}

// ---------------------------------------------------------------- workflow load and save

namespace {

// Creating, saving, deleting and archiving a workflow all ask checkWrite for this one right.
constexpr unsigned kRightWorkflows = 0x2;
// Workflow id of the workflow-condition transitions.
constexpr long kConditionWorkflow = 1;

// A row's values as one text, to tell stored rows that changed.
QString rowKey(const QVariantList &values)
{
    // The separator U+001F keeps neighbouring values apart: without it {"1", "23"} and {"12", "3"}
    // would give the same text. Since every value goes through toString, a number read from a row
    // and a qint64 taken from a record compare equal, and a null equals an empty text. Two keys
    // can be compared only if their values stand in the same order, so the column lists of the
    // queries and the value lists of the save must match.
    QStringList parts;
    for (const QVariant &v : values)
        parts << v.toString();
    return parts.join(QChar(0x1F));
}

// The writing counterpart of guidOf. A null Guid becomes a null string, which the save recognises
// with isEmpty() when it fills in the identifier of a link's target.
QString guidText(const Guid &g) { return g.isNull() ? QString() : g.toString(); }

// An agent's right on a state from a row that starts agent_kind, agent_id,
// state_name, mask; null when the workflow has no state of that name.
SpWfStatusRight *statusRightOf(const Row &r, const QHash<QString, long> &stateIdByName)
{
    // Rights on states are stored under the state's name while the records carry its id. The
    // lookup goes through nameKey because the callers fill the hash with the same key; a raw name
    // would miss. The returned record belongs to the caller.
    const auto state = stateIdByName.constFind(nameKey(r[2].toString()));
    if (state == stateIdByName.constEnd())
        return nullptr;
    auto *sr = new SpWfStatusRight;
    // Exactly one side is filled in and the other is 0: agent 12 of kind AgentUser becomes user
    // 12, group 0. Any other kind counts as a group. mhSaveWorkflow relies on the 0 to tell the
    // two apart again.
    const bool user = L(r[0]) == AgentUser;
    sr->mlUserID = user ? L(r[1]) : 0;
    sr->mlGroupID = user ? 0 : L(r[1]);
    sr->mlStateID = *state;
    sr->mllRights = std::uint64_t(r[3].toLongLong());
    return sr;
}

// An agent's right on a transition from a row that starts agent_kind,
// agent_id, transition_id, mask.
SpWfTransitionRight *transitionRightOf(const Row &r)
{
    // Unlike statusRightOf this never returns null: the row holds the transition's id itself, so
    // there is no name that could fail to resolve.
    auto *tr = new SpWfTransitionRight;
    const bool user = L(r[0]) == AgentUser;
    tr->mlUserID = user ? L(r[1]) : 0;
    tr->mlGroupID = user ? 0 : L(r[1]);
    tr->mlOwnerID = L(r[2]);
    // Masks on transitions are 32 bits wide in the record, those on states 64 bits. A stored
    // 4294967297 (2 to the power of 32, plus 1) would arrive here as 1.
    tr->mlRights = std::uint32_t(r[3].toLongLong());
    return tr;
}

// Runs the statements of fn and stops at the first failure.
#define QN_TRY(expr)                                                                                                   \
    do {                                                                                                               \
        HRESULT hrTry_ = (expr);                                                                                       \
        if (FAILED(hrTry_))                                                                                            \
            return hrTry_;                                                                                             \
    } while (0)

} // namespace

// The unnamed argument has no effect. Because of the inner join, a state whose workflow_id matches
// no row of workflows is left out, so each record has a workflow behind its name.
HRESULT SpWorkflow::mhGetAllStatesInAllWorkflows(long, Lst<SpWfAllStatesRecord *> &states)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = d->db->exec("SELECT s.id, s.workflow_id, w.name, s.name FROM states s JOIN workflows w"
                             " ON w.id = s.workflow_id ORDER BY s.id",
                             {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows) {
        auto *s = new SpWfAllStatesRecord;
        s->mlStateID = L(r[0]);
        s->mlWorkflowID = L(r[1]);
        s->moWorkflowName = r[2].toString();
        s->moStateName = r[3].toString();
        states.AddTail(s);
    }
    return S_OK;
}

// Both results are assigned only after the row was found; on an error the caller's description and
// guid stay as they were. An identifier that does not parse is returned as the null Guid with
// S_OK.
HRESULT SpWorkflow::mhGetWorkflowDescAndGUID(long workflowId, SpStr &description, Guid &guid)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = d->db->exec("SELECT description, guid FROM workflows WHERE id = ?", {qint64(workflowId)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (rows.isEmpty())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No workflow has the id %1.").arg(workflowId));
    description = rows.first()[0].toString();
    guid = guidOf(rows.first()[1]);
    return S_OK;
}

namespace {
// The link records of a workflow, ordered by id.
HRESULT readLinks(Db &db, qint64 workflowId, Lst<SpWfObject *> &records)
{
    // Returns the plain HRESULT without calling mhFail, since both callers must first free the
    // records gathered so far and then choose the message. The query fails before the first record
    // is added, so no half-read set of links comes out of here.
    Rows rows;
    QN_TRY(db.exec("SELECT id, target_workflow_id, target_state_id, workflow_name, state_name, x, y, width,"
                   " target_guid FROM workflow_links WHERE workflow_id = ? ORDER BY id",
                   {workflowId}, &rows));
    for (const Row &r : rows) {
        auto *l = new SpWfLink;
        l->mlID = L(r[0]);
        l->mlTargetWorkflowID = L(r[1]);
        l->mlTargetStateID = L(r[2]);
        l->moWorkflowName = r[3].toString();
        l->moStateName = r[4].toString();
        l->mlX = L(r[5]);
        l->mlY = L(r[6]);
        l->mlWidth = L(r[7]);
        l->moTargetGUID = guidOf(r[8]);
        records.AddTail(l);
    }
    return S_OK;
}
} // namespace

HRESULT SpWorkflow::mhGetWorkflowLinks(long workflowId, Lst<SpWfObject *> &records)
{
    QN_ENTER(d);
    const HRESULT hr = readLinks(*d->db, workflowId, records);
    if (FAILED(hr)) {
        // After a failure the whole list is emptied, including records that were in it before the
        // call. Callers should therefore pass a list whose contents they can spare.
        while (!records.IsEmpty())
            delete records.RemoveHead();
        return mhFail(hr, d->db->lastError());
    }
    return S_OK;
}

// Assembles a complete workflow as one flat list: the workflow record first, then states,
// transitions, nodes, links, rights and role links, and finally what the loaders of wfextra,
// wfcond and wfnotifcond append. The steps sit in one lambda so that QN_TRY can leave at any point
// and a single cleanup after it handles every failure. The same kinds of records are what
// mhSaveWorkflow takes back.
HRESULT SpWorkflow::mhGetWorkflowGUIInfo(long workflowId, Lst<SpWfObject *> &records)
{
    QN_ENTER(d);
    Db &db = *d->db;
    const qint64 wid = workflowId;
    auto load = [&]() -> HRESULT {
        Rows rows;
        QN_TRY(db.exec("SELECT wf_cond_transition_id, initial_state_id FROM workflows WHERE id = ?", {wid}, &rows));
        if (rows.isEmpty())
            return E_VONK_INVALID_ID;
        auto *w = new SpWfWorkflowRecord;
        w->mlWfCondTransitionID = L(rows.first()[0]);
        w->mlInitialStateID = L(rows.first()[1]);
        records.AddTail(w);
        // The workflow's own conditions hang on this transition, which is stored under workflow 1
        // and so does not turn up among the transitions read below. Its id is kept here for the
        // call of wfcond::load at the end.
        const qint64 condId = w->mlWfCondTransitionID;

        // One Rows object serves all queries of this load. Clearing it before each of them keeps
        // rows of the previous query, which have other columns, out of the next loop.
        rows.clear();
        QN_TRY(db.exec("SELECT id, icon_name, name, left_pos, top_pos, width, height, comment, rev_number_id,"
                       " ignore_previous, rev_variable_id, flags FROM states WHERE workflow_id = ? ORDER BY id",
                       {wid}, &rows));
        // Filled while the states are read and used further down to turn the state names of the
        // rights into ids. The states must therefore be loaded before the rights.
        QHash<QString, long> stateIdByName;
        for (const Row &r : rows) {
            auto *s = new SpWfStateInfo;
            s->mlID = L(r[0]);
            s->moIconName = r[1].toString();
            s->moName = r[2].toString();
            s->mlLeft = L(r[3]);
            s->mlTop = L(r[4]);
            s->mlWidth = L(r[5]);
            s->mlHeight = L(r[6]);
            // Tells a later save that the comment was really loaded. mhSaveWorkflow writes the
            // comment of a stored state only when this flag is set, so a record without it leaves
            // the stored comment alone instead of wiping it.
            s->mbHasComment = true;
            s->moComment = r[7].toString();
            s->mlRevNumberID = L(r[8]);
            s->mbIgnorePrevious = L(r[9]) != 0;
            s->mlRevVariableID = L(r[10]);
            s->mlFlags = L(r[11]);
            stateIdByName.insert(nameKey(s->moName), s->mlID);
            records.AddTail(s);
        }

        rows.clear();
        // Only a transition that leads to another workflow has a row in transition_targets; for
        // the others the left join gives nulls, read as empty names and a null Guid. The save
        // keeps at most one such row per transition. A second one would make the transition appear
        // twice in this list.
        QN_TRY(db.exec("SELECT t.id, t.name, t.source_id, t.destination_id, t.width, t.height, t.description, t.kind,"
                       " t.middle_number, t.condition_sql, t.authentication, t.hide_sibling, t.latest_overwrite,"
                       " x.source_state_name, x.target_state_name, x.target_workflow_name, x.target_guid"
                       " FROM transitions t LEFT JOIN transition_targets x ON x.transition_id = t.id"
                       " WHERE t.workflow_id = ? ORDER BY t.id",
                       {wid}, &rows));
        for (const Row &r : rows) {
            auto *t = new SpWfTransitionInfo;
            t->mlID = L(r[0]);
            t->moName = r[1].toString();
            t->mlSourceID = L(r[2]);
            t->mlDestinationID = L(r[3]);
            t->mlWidth = L(r[4]);
            t->mlHeight = L(r[5]);
            // Has the same meaning as mbHasComment of a state: only with this flag does a save
            // overwrite the description of a stored transition.
            t->mbHasDescription = true;
            t->moDescription = r[6].toString();
            t->mlKind = L(r[7]);
            t->mlMiddleNumber = L(r[8]);
            t->moConditionSQL = r[9].toString();
            t->mbAuthentication = L(r[10]) != 0;
            t->mbHideWhenSibling = L(r[11]) != 0;
            t->mbLatestVersionOverwrite = L(r[12]) != 0;
            t->moSourceStateName = r[13].toString();
            t->moTargetStateName = r[14].toString();
            t->moTargetWorkflowName = r[15].toString();
            t->moTargetGUID = guidOf(r[16]);
            records.AddTail(t);
        }

        rows.clear();
        // Sorting by transition and then by number delivers the nodes of one route together and in
        // sequence, so a reader can follow the route without sorting.
        QN_TRY(db.exec("SELECT id, transition_id, number, x, y FROM transition_nodes WHERE workflow_id = ?"
                       " ORDER BY transition_id, number",
                       {wid}, &rows));
        for (const Row &r : rows) {
            auto *n = new SpWfNodeInfo;
            n->mlID = L(r[0]);
            n->mlTransitionID = L(r[1]);
            n->mlNumber = L(r[2]);
            n->mlX = L(r[3]);
            n->mlY = L(r[4]);
            records.AddTail(n);
        }

        QN_TRY(readLinks(db, wid, records));

        // Rights are kept per agent; their names are the user's login or
        // full name and the group's name.
        rows.clear();
        // The kind is part of each join condition because users and groups are numbered
        // independently: without it the right of group 5 would also pick up the name of user 5.
        // NULLIF turns an empty full name into null, so COALESCE falls back to the login: full
        // name '' with login 'mary' shows as 'mary'.
        QN_TRY(db.exec("SELECT r.agent_kind, r.agent_id, r.state_name, r.mask,"
                       " COALESCE(NULLIF(u.full_name, ''), u.login), g.name FROM agent_state_rights r"
                       " LEFT JOIN users u ON r.agent_kind = 1 AND u.id = r.agent_id"
                       " LEFT JOIN groups_ g ON r.agent_kind = 2 AND g.id = r.agent_id"
                       " WHERE r.workflow_id = ? ORDER BY r.state_name, r.agent_kind, r.agent_id",
                       {wid}, &rows));
        for (const Row &r : rows) {
            if (auto *sr = statusRightOf(r, stateIdByName)) {
                // An agent whose user or group row is gone keeps its right in the list, only with
                // an empty name, because the joins are outer joins.
                sr->moName = L(r[0]) == AgentUser ? r[4].toString() : r[5].toString();
                records.AddTail(sr);
            }
        }
        rows.clear();
        QN_TRY(db.exec("SELECT r.agent_kind, r.agent_id, r.transition_id, r.mask,"
                       " COALESCE(NULLIF(u.full_name, ''), u.login), g.name FROM agent_transition_rights r"
                       " LEFT JOIN users u ON r.agent_kind = 1 AND u.id = r.agent_id"
                       " LEFT JOIN groups_ g ON r.agent_kind = 2 AND g.id = r.agent_id"
                       " WHERE r.workflow_id = ? ORDER BY r.transition_id, r.agent_kind, r.agent_id",
                       {wid}, &rows));
        for (const Row &r : rows) {
            auto *tr = transitionRightOf(r);
            tr->moName = L(r[0]) == AgentUser ? r[4].toString() : r[5].toString();
            records.AddTail(tr);
        }
        rows.clear();
        QN_TRY(db.exec("SELECT role_id, transition_id, required_users FROM transition_roles WHERE workflow_id = ?"
                       " ORDER BY transition_id, role_id",
                       {wid}, &rows));
        for (const Row &r : rows) {
            auto *ri = new SpWfTransitionRoleInfo;
            ri->mlRoleID = L(r[0]);
            // The owner of a role link is the transition. The record holds only the role's id and
            // the number of required users; the role itself comes from wfextra::load.
            ri->mlOwnerID = L(r[1]);
            ri->mlRequiredUsers = L(r[2]);
            records.AddTail(ri);
        }
        QN_TRY(wfextra::load(db, wid, records));
        // Conditions of the workflow's transitions and of its condition
        // transition, then the actions with their extensions.
        QN_TRY(wfcond::load(db, wid, condId, records));
        return wfnotifcond::load(db, wid, records);
    };
    const HRESULT hr = load();
    if (FAILED(hr)) {
        // Steps before the failing one have already appended their records. They are deleted here,
        // so the caller gets either the complete workflow or an empty list.
        while (!records.IsEmpty())
            delete records.RemoveHead();
        return mhFail(hr,
                      hr == E_VONK_INVALID_ID ? QStringLiteral("No workflow has the id %1.").arg(workflowId)
                                              : d->db->lastError());
    }
    return S_OK;
}

// A lighter read than mhGetWorkflowGUIInfo: it delivers the rights on states, then those on
// transitions, and leaves the agents' names unset. An unknown workflow id is not reported; it
// gives S_OK and an empty result.
HRESULT SpWorkflow::mhGetWorkflowRights(long workflowId, Lst<SpWfObject *> &records)
{
    QN_ENTER(d);
    Db &db = *d->db;
    const qint64 wid = workflowId;
    auto load = [&]() -> HRESULT {
        // A state's rights carry its name; the record names its id, as the
        // workflow's full read does.
        Rows rows;
        QN_TRY(db.exec("SELECT id, name FROM states WHERE workflow_id = ?", {wid}, &rows));
        QHash<QString, long> stateIdByName;
        for (const Row &r : rows)
            stateIdByName.insert(nameKey(r[1].toString()), L(r[0]));
        rows.clear();
        QN_TRY(db.exec("SELECT agent_kind, agent_id, state_name, mask FROM agent_state_rights WHERE workflow_id = ?",
                       {wid}, &rows));
        for (const Row &r : rows) {
            if (auto *sr = statusRightOf(r, stateIdByName))
                records.AddTail(sr);
        }
        rows.clear();
        QN_TRY(db.exec("SELECT agent_kind, agent_id, transition_id, mask FROM agent_transition_rights"
                       " WHERE workflow_id = ?",
                       {wid}, &rows));
        for (const Row &r : rows)
            records.AddTail(transitionRightOf(r));
        return S_OK;
    };
    const HRESULT hr = load();
    if (FAILED(hr)) {
        while (!records.IsEmpty())
            delete records.RemoveHead();
        return mhFail(hr, d->db->lastError());
    }
    return S_OK;
}

// The transaction stays open when this call returns, until mhEndSaveWorkflow closes it. A second
// begin is refused with E_UNEXPECTED rather than joined to the first, because the first end would
// then close the transaction under both.
HRESULT SpWorkflow::mhBeginSaveWorkflow()
{
    QN_ENTER(d);
    if (d->db->inTransaction())
        return mhFail(E_UNEXPECTED, QStringLiteral("A workflow save is already open on this connection."));
    HRESULT hr = d->db->begin();
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// Commits, or rolls back when abort is set. Aborting without an open transaction counts as
// success, so a caller's cleanup may call it without knowing how far the save got. Committing
// without one is an error, since the caller believes it has saved something.
HRESULT SpWorkflow::mhEndSaveWorkflow(bool abort)
{
    QN_ENTER(d);
    if (!d->db->inTransaction())
        return abort ? S_OK : mhFail(E_UNEXPECTED, QStringLiteral("No workflow save is open on this connection."));
    HRESULT hr = abort ? d->db->rollback() : d->db->commit();
    // A failed commit can leave the transaction open, and the next mhBeginSaveWorkflow would then
    // be refused. hr keeps the commit's result, so the rollback does not turn the failure into a
    // success.
    if (FAILED(hr) && !abort)
        d->db->rollback();
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// Creates an empty workflow; states and transitions come with a later mhSaveWorkflow. The new id
// and, if it was null, the GUID are written into info while the transaction runs, so after a
// failure info may hold values that were not stored.
HRESULT SpWorkflow::mhCreateNewWorkflow(SpWorkflowInfo &info, long uid)
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(uid, kRightWorkflows); FAILED(hr))
        return mhFail(hr, QStringLiteral("The user may not create workflows."));
    const QString name = info.moName;
    // Trimming serves this test only: a name of blanks is refused, while any other name is stored
    // exactly as given.
    if (name.trimmed().isEmpty())
        return mhFail(E_INVALIDARG, QStringLiteral("A workflow needs a name."));
    HRESULT hr = S_OK;
    // Names are compared by nameKey, the value also stored in name_key, so two names with the same
    // key count as one workflow even if their spelling differs.
    if (d->db->scalar("SELECT COUNT(*) FROM workflows WHERE name_key = ?", {nameKey(name)}, &hr).toLongLong() > 0)
        return mhFail(E_VONK_NAME_ALREADY_EXISTS, QStringLiteral("A workflow named \"%1\" exists.").arg(name));
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    auto create = [&]() -> HRESULT {
        qint64 id = 0;
        QN_TRY(nextId(*d->db, "workflows", id));
        // An identifier supplied by the caller is kept, because mhReconnectExternalLinks finds a
        // link's target workflow by it. Replacing it would cut the workflow off from the links
        // that name it.
        if (info.moGUID.isNull())
            info.moGUID = Guid::create();
        // The two literal 1s fill the condition transition and the initial state. Elsewhere here
        // only ids above 1 are looked up as stored ones, so a new workflow starts without either.
        // The final 0 clears the flags, which leaves it unarchived.
        QN_TRY(d->db->exec("INSERT INTO workflows (id, name, name_key, description, guid, wf_cond_transition_id,"
                           " initial_state_id, flags) VALUES (?, ?, ?, ?, ?, 1, 1, 0)",
                           {id, name, nameKey(name), QString(info.moDescription), guidText(info.moGUID)}));
        info.mlID = long(id);
        return d->addHistory(kHistoryWorkflow, long(id), name, kChangeCreated, uid);
    };
    hr = inTransaction(*d->db, create);
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

namespace {

// The ids of a save: negative (or unknown) ids of the list become new ids
// of the table's counter; existing ids stay.
struct IdMap
{
    // Holds only the new ids. With {-1: 41} in the map, operator() gives 41 for -1 and 17 for 17.
    // An unknown id that was never assigned also comes back unchanged, which is why the save
    // checks mapped ids against its sets of kept states and transitions.
    QHash<long, long> map;
    long operator()(long id) const { return map.value(id, id); }
};

// Appends one entry for each obstacle to deleting the state, and nothing when it may go. Documents
// give a single entry however many there are, while each condition and each link gives its own: a
// state with 30 files, two conditions and one link yields four entries. The codes are those of
// mbCanDeleteState.
HRESULT stateDeleteReasons(Db &db, qint64 stateId, std::vector<SpWorkflow::NotDeletedStateData> &out)
{
    Rows rows;
    QN_TRY(db.exec("SELECT name FROM states WHERE id = ?", {stateId}, &rows));
    const QString stateName = rows.isEmpty() ? QString() : rows.first()[0].toString();
    HRESULT hr = S_OK;
    if (db.scalar("SELECT COUNT(*) FROM documents WHERE state_id = ?", {stateId}, &hr).toLongLong() > 0) {
        SpWorkflow::NotDeletedStateData d;
        d.moStateName = stateName;
        d.mlReason = 1;
        out.push_back(d);
    }
    // Evaluates the outcome of the document count, which scalar reports through hr and not as a
    // return value. Without this line a failed count could pass for a state without documents.
    QN_TRY(hr);
    rows.clear();
    QN_TRY(db.exec("SELECT w.name, t.name, s1.name, s2.name FROM transition_conditions c"
                   " JOIN transitions t ON t.id = c.transition_id LEFT JOIN workflows w ON w.id = t.workflow_id"
                   " LEFT JOIN states s1 ON s1.id = t.source_id LEFT JOIN states s2 ON s2.id = t.destination_id"
                   " WHERE c.kind IN (7, 10) AND c.comparison <> 108 AND c.argument = ? ORDER BY c.id",
                   {QString::number(stateId)}, &rows));
    for (const Row &r : rows) {
        SpWorkflow::NotDeletedStateData d;
        d.moStateName = stateName;
        d.mlReason = 2;
        // Only a condition can say where it sits, so only reason 2 fills in the workflow, the
        // transition and the transition's two ends. They let the user find the condition that has
        // to change.
        d.moWorkflowName = r[0].toString();
        d.moTransitionName = r[1].toString();
        d.moSourceStateName = r[2].toString();
        d.moTargetStateName = r[3].toString();
        out.push_back(d);
    }
    rows.clear();
    QN_TRY(db.exec("SELECT id FROM workflow_links WHERE target_state_id = ? ORDER BY id", {stateId}, &rows));
    for (int i = 0; i < rows.size(); ++i) {
        SpWorkflow::NotDeletedStateData d;
        d.moStateName = stateName;
        d.mlReason = 3;
        out.push_back(d);
    }
    return S_OK;
}

// Removes a transition with its external target and its conditions. Nodes, rights and role links
// are not touched here: later steps of mhSaveWorkflow drop those whose transition was not kept.
HRESULT deleteTransitionRows(Db &db, qint64 id)
{
    QN_TRY(db.exec("DELETE FROM transitions WHERE id = ?", {id}));
    QN_TRY(db.exec("DELETE FROM transition_targets WHERE transition_id = ?", {id}));
    return db.exec("DELETE FROM transition_conditions WHERE transition_id = ?", {id});
}

} // namespace

// Makes the stored workflow match the flat record list: listed items are inserted or updated, and
// stored ones missing from the list are deleted. States that are still in use are the exception;
// they stay and are reported in notDeleted. The method neither commits nor rolls back, so after a
// failure the caller has to end the save with abort. The unnamed second list is not read.
HRESULT SpWorkflow::mhSaveWorkflow(SpWorkflowInfo &info, Lst<SpWfObject *> &records, Lst<SpWfObject *> &, long uid,
                                   NotDeletedMap &notDeleted, bool writeConditions)
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(uid, kRightWorkflows); FAILED(hr))
        return mhFail(hr, QStringLiteral("The user may not change workflows."));
    Db &db = *d->db;
    // Nothing below undoes its own statements. Without an open transaction a failure halfway would
    // leave the workflow partly written.
    if (!db.inTransaction())
        return mhFail(E_UNEXPECTED, QStringLiteral("A workflow is saved inside mhBeginSaveWorkflow."));

    // The workflow-condition transition: one transition record, kept under
    // workflow 1; its conditions are replaced when asked.
    if (info.mlID == kConditionWorkflow) {
        auto saveCondition = [&]() -> HRESULT {
            const SpWfTransitionInfo *t = nullptr;
            // The whole list is walked, so if it holds several records of type 3 the last one
            // counts. A list without any is refused with E_INVALIDARG.
            for (LstPos p = records.GetHeadPosition(); p;) {
                const SpWfObject *r = records.GetNext(p);
                if (r->mlType == 3)
                    t = static_cast<const SpWfTransitionInfo *>(r);
            }
            if (!t)
                return E_INVALIDARG;
            qint64 id = t->mlID;
            HRESULT hr = S_OK;
            // An id is reused only if it is above 1 and already stored under workflow 1. A
            // negative id, or one of an ordinary workflow's transition, therefore leads to a new
            // row and cannot overwrite the transition of another workflow.
            const bool exists = id > 1
                && db.scalar("SELECT COUNT(*) FROM transitions WHERE id = ? AND workflow_id = ?",
                             {id, qint64(kConditionWorkflow)}, &hr)
                        .toLongLong()
                    > 0;
            QN_TRY(hr);
            if (!exists) {
                QN_TRY(nextId(db, "transitions", id));
                QN_TRY(
                    db.exec("INSERT INTO transitions (id, workflow_id, name, source_id, destination_id, width, height,"
                            " description, kind, middle_number, condition_sql, authentication, hide_sibling,"
                            " latest_overwrite) VALUES (?, ?, ?, ?, ?, ?, ?, '', ?, 0, ?, ?, ?, 0)",
                            {id, qint64(kConditionWorkflow), QString(t->moName), qint64(t->mlSourceID),
                             qint64(t->mlDestinationID), qint64(t->mlWidth), qint64(t->mlHeight), qint64(t->mlKind),
                             QString(t->moConditionSQL), qint64(t->mbAuthentication), qint64(t->mbHideWhenSibling)}));
            } else {
                // For a stored condition transition only the name and the SQL text change; its
                // ends, sizes and switches keep the values of the insert.
                QN_TRY(db.exec("UPDATE transitions SET name = ?, condition_sql = ? WHERE id = ?",
                               {QString(t->moName), QString(t->moConditionSQL), id}));
            }
            if (writeConditions)
                QN_TRY(wfcond::saveConditionTransition(db, id, records));
            // Storing the transition does not attach it to a workflow. The caller has to carry
            // this id into the info of the workflow it belongs to, whose own save writes it to
            // wf_cond_transition_id.
            info.mlWfCondTransitionID = long(id);
            return S_OK;
        };
        HRESULT hr = saveCondition();
        return FAILED(hr) ? mhFail(hr, db.lastError()) : S_OK;
    }

    const qint64 wid = info.mlID;
    auto save = [&]() -> HRESULT {
        HRESULT hr = S_OK;
        // A count of 0 has two causes that must stay apart: a failed query passes on its own
        // error, and only a query that worked means the workflow does not exist.
        if (db.scalar("SELECT COUNT(*) FROM workflows WHERE id = ?", {wid}, &hr).toLongLong() == 0)
            return FAILED(hr) ? hr : E_VONK_INVALID_ID;
        const QString name = info.moName;
        // The workflow itself is excluded by id, since otherwise saving it under an unchanged name
        // would clash with its own row. An invalid QVariant means that no other workflow has the
        // name.
        const QVariant clash =
            db.scalar("SELECT id FROM workflows WHERE name_key = ? AND id <> ?", {nameKey(name), wid}, &hr);
        QN_TRY(hr);
        if (clash.isValid())
            return E_VONK_NAME_ALREADY_EXISTS;

        std::vector<const SpWfStateInfo *> states;
        std::vector<const SpWfTransitionInfo *> transitions;
        std::vector<const SpWfNodeInfo *> nodes;
        std::vector<const SpWfLink *> links;
        std::vector<const SpWfStatusRight *> stateRights;
        std::vector<const SpWfTransitionRight *> transitionRights;
        std::vector<const SpWfTransitionRoleInfo *> roleLinks;
        // The records may come in any order but must be written by dependency, states before
        // transitions and transitions before nodes and rights, so they are first sorted into typed
        // lists. The casts are unchecked: mlType has to match the real class of the record. Kinds
        // not listed here are not lost, as the helpers of wfextra, wfcond and wfnotifcond receive
        // the same list.
        for (LstPos p = records.GetHeadPosition(); p;) {
            const SpWfObject *r = records.GetNext(p);
            switch (r->mlType) {
            case 2:
                states.push_back(static_cast<const SpWfStateInfo *>(r));
                break;
            case 3:
                transitions.push_back(static_cast<const SpWfTransitionInfo *>(r));
                break;
            case 4:
                nodes.push_back(static_cast<const SpWfNodeInfo *>(r));
                break;
            case 10:
                stateRights.push_back(static_cast<const SpWfStatusRight *>(r));
                break;
            case 11:
                transitionRights.push_back(static_cast<const SpWfTransitionRight *>(r));
                break;
            case 13:
                links.push_back(static_cast<const SpWfLink *>(r));
                break;
            case 17:
                roleLinks.push_back(static_cast<const SpWfTransitionRoleInfo *>(r));
                break;
            default:
                break; // kinds this data layer keeps no rows of yet
            }
        }
        // The statement passed in must take the workflow id as its only parameter and select the
        // id as its first column.
        auto existingIds = [&](const char *sql, QSet<qint64> &out) -> HRESULT {
            Rows rows;
            QN_TRY(db.exec(sql, {wid}, &rows));
            for (const Row &r : rows)
                out.insert(r[0].toLongLong());
            return S_OK;
        };
        // Ids: known ones stay, the others are new.
        auto assign = [&](const char *counter, const QSet<qint64> &known, auto &list, IdMap &ids) -> HRESULT {
            // Counts first, so that all new ids are drawn from the counter in one call, then hands
            // them out in list order. With known ids {5, 6}, the list 5, -1, -2 and a first free
            // id of 20, the map becomes -1 to 20 and -2 to 21, while 5 gets no entry. An unknown
            // id that occurs twice is counted twice but mapped once, so both records share one
            // stored id.
            qint64 fresh = 0;
            for (const auto *r : list)
                fresh += known.contains(r->mlID) ? 0 : 1;
            qint64 next = 0;
            QN_TRY(nextIds(db, counter, fresh, next));
            for (const auto *r : list) {
                if (!known.contains(r->mlID) && !ids.map.contains(r->mlID))
                    ids.map.insert(r->mlID, long(next++));
            }
            return S_OK;
        };

        // States.
        QSet<qint64> knownStates;
        // Only states of this workflow count as known. A record carrying the id of another
        // workflow's state is treated as new and gets a fresh id, so the save cannot change that
        // other state.
        QN_TRY(existingIds("SELECT id FROM states WHERE workflow_id = ?", knownStates));
        IdMap stateIds;
        QN_TRY(assign("states", knownStates, states, stateIds));
        QSet<qint64> keptStates;
        // Rights on states are stored by name, so the names written in this save are collected by
        // stored id for the rights step further down.
        QHash<long, QString> stateNames;
        // The stored rows: unchanged states are not written again.
        QHash<qint64, QString> storedStates;
        {
            Rows rows;
            // Apart from the id, the columns stand in the order of the value list built for each
            // state below; otherwise every state would look changed. The comment is left out
            // because it is written separately.
            QN_TRY(db.exec("SELECT id, name, name_key, icon_name, left_pos, top_pos, width, height, rev_number_id,"
                           " ignore_previous, rev_variable_id, flags FROM states WHERE workflow_id = ?",
                           {wid}, &rows));
            for (const Row &r : rows)
                storedStates.insert(r[0].toLongLong(), rowKey(r.mid(1)));
        }
        for (const SpWfStateInfo *s : states) {
            const qint64 id = stateIds(s->mlID);
            keptStates.insert(id);
            const QString sname = s->moName;
            stateNames.insert(long(id), sname);
            // This order is shared by the select above and by the update and insert below. A new
            // column has to be added to all of them at the same position.
            const QVariantList values {sname,
                                       nameKey(sname),
                                       QString(s->moIconName),
                                       qint64(s->mlLeft),
                                       qint64(s->mlTop),
                                       qint64(s->mlWidth),
                                       qint64(s->mlHeight),
                                       qint64(s->mlRevNumberID),
                                       qint64(s->mbIgnorePrevious),
                                       qint64(s->mlRevVariableID),
                                       qint64(s->mlFlags)};
            // The test uses the id from the record, not the mapped one: a new state's mapped id is
            // a number just drawn, while the record still shows whether the state was stored
            // before.
            if (knownStates.contains(s->mlID)) {
                // The comment does not take part in the comparison of stored and new values, so it
                // is written before the unchanged state is skipped. Otherwise editing nothing but
                // the comment would be lost.
                if (s->mbHasComment)
                    QN_TRY(db.exec("UPDATE states SET comment = ? WHERE id = ?", {QString(s->moComment), id}));
                const QString stored = storedStates.value(id);
                if (stored == rowKey(values))
                    continue;
                // A new name carries the state's rights along.
                if (stored.section(QChar(0x1F), 0, 0) != sname)
                    QN_TRY(db.exec("UPDATE agent_state_rights SET state_name = ? WHERE workflow_id = ? AND"
                                   " state_name = (SELECT name FROM states WHERE id = ?)",
                                   {sname, wid, id}));
                // Runs after the update of the rights, whose subquery reads the state's former
                // name from this very row. In the opposite order the former name would be gone and
                // the rights would stay behind under it.
                QVariantList p = values;
                p << id;
                QN_TRY(db.exec("UPDATE states SET name = ?, name_key = ?, icon_name = ?, left_pos = ?, top_pos = ?,"
                               " width = ?, height = ?, rev_number_id = ?, ignore_previous = ?, rev_variable_id = ?,"
                               " flags = ? WHERE id = ?",
                               p));
            } else {
                QVariantList p {id, wid};
                p << values << (s->mbHasComment ? QString(s->moComment) : QString());
                QN_TRY(db.exec("INSERT INTO states (id, workflow_id, name, name_key, icon_name, left_pos, top_pos,"
                               " width, height, rev_number_id, ignore_previous, rev_variable_id, flags, comment)"
                               " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                               p));
            }
        }
        // States left out are deleted unless the vault holds on to them.
        QSet<QString> heldStateNames;
        QList<qint64> gone(knownStates.begin(), knownStates.end());
        // A QSet has no dependable order. Sorting makes the states go in ascending id order, so
        // equal saves issue their deletes in the same sequence.
        std::sort(gone.begin(), gone.end());
        for (qint64 id : gone) {
            if (keptStates.contains(id))
                continue;
            std::vector<NotDeletedStateData> reasons;
            // This looks at links and conditions as they are stored at this point, before the save
            // has rewritten its own further down.
            QN_TRY(stateDeleteReasons(db, id, reasons));
            if (!reasons.empty()) {
                // A state that is held stays in the table although the list no longer has it. Its
                // name key is remembered so that the rights step below does not delete the rights
                // that still belong to it.
                heldStateNames.insert(nameKey(reasons.front().moStateName));
                notDeleted[long(id)] = std::move(reasons);
                continue;
            }
            // The rights go before the state because the subquery needs the state's row to find
            // the name they are stored under.
            QN_TRY(db.exec("DELETE FROM agent_state_rights WHERE workflow_id = ? AND state_name ="
                           " (SELECT name FROM states WHERE id = ?)",
                           {wid, id}));
            QN_TRY(db.exec("DELETE FROM states WHERE id = ?", {id}));
        }

        // Workflow links.
        QSet<qint64> knownLinks;
        QN_TRY(existingIds("SELECT id FROM workflow_links WHERE workflow_id = ?", knownLinks));
        IdMap linkIds;
        // Links follow the scheme of the states: known ids stay, others are mapped to new ones,
        // and stored links missing from the list are deleted. They are not compared with their
        // stored rows, so every known link is written again on each save.
        QN_TRY(assign("workflow_links", knownLinks, links, linkIds));
        QSet<qint64> keptLinks;
        for (const SpWfLink *l : links) {
            const qint64 id = linkIds(l->mlID);
            keptLinks.insert(id);
            // A link without identifier keeps the one of its target workflow.
            QString guid = guidText(l->moTargetGUID);
            // The identifier is what mhReconnectExternalLinks matches a link by once the numeric
            // target id no longer holds, so it is filled in while the target workflow can still be
            // found by its id. If there is no such workflow the text stays empty.
            if (guid.isEmpty())
                guid = db.scalar("SELECT guid FROM workflows WHERE id = ?", {qint64(l->mlTargetWorkflowID)}, &hr)
                           .toString();
            QN_TRY(hr);
            const QVariantList values {qint64(l->mlTargetWorkflowID),
                                       qint64(l->mlTargetStateID),
                                       QString(l->moWorkflowName),
                                       QString(l->moStateName),
                                       qint64(l->mlX),
                                       qint64(l->mlY),
                                       qint64(l->mlWidth),
                                       guid};
            QVariantList p;
            if (knownLinks.contains(l->mlID)) {
                p << values << id;
                QN_TRY(db.exec("UPDATE workflow_links SET target_workflow_id = ?, target_state_id = ?,"
                               " workflow_name = ?, state_name = ?, x = ?, y = ?, width = ?, target_guid = ?"
                               " WHERE id = ?",
                               p));
            } else {
                p << id << wid << values;
                QN_TRY(db.exec("INSERT INTO workflow_links (id, workflow_id, target_workflow_id, target_state_id,"
                               " workflow_name, state_name, x, y, width, target_guid)"
                               " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                               p));
            }
        }
        for (qint64 id : knownLinks) {
            if (!keptLinks.contains(id))
                QN_TRY(db.exec("DELETE FROM workflow_links WHERE id = ?", {id}));
        }

        // Transitions. Ends name states of this save (or a link's target).
        QSet<qint64> knownTransitions;
        QN_TRY(existingIds("SELECT id FROM transitions WHERE workflow_id = ?", knownTransitions));
        IdMap transitionIds;
        // Follows the states on purpose: the ends of a transition can be translated only after the
        // new states have their stored ids.
        QN_TRY(assign("transitions", knownTransitions, transitions, transitionIds));
        QSet<qint64> keptTransitions;
        // The stored rows with their external targets: unchanged
        // transitions are not written again.
        QHash<qint64, QString> storedTransitions;
        {
            Rows rows;
            // The four target columns come last, matching the way the target values are appended
            // to the value list before the comparison. A transition without a target row
            // contributes four nulls.
            QN_TRY(db.exec("SELECT t.id, t.name, t.source_id, t.destination_id, t.width, t.height, t.kind,"
                           " t.middle_number, t.condition_sql, t.authentication, t.hide_sibling, t.latest_overwrite,"
                           " x.source_state_name, x.target_state_name, x.target_workflow_name, x.target_guid"
                           " FROM transitions t LEFT JOIN transition_targets x ON x.transition_id = t.id"
                           " WHERE t.workflow_id = ?",
                           {wid}, &rows));
            for (const Row &r : rows)
                storedTransitions.insert(r[0].toLongLong(), rowKey(r.mid(1)));
        }
        for (const SpWfTransitionInfo *t : transitions) {
            const qint64 id = transitionIds(t->mlID);
            keptTransitions.insert(id);
            // If the new state -1 was mapped to 41, a transition from -1 to 17 is stored as 41 to
            // 17. An end that is not in the map, such as a state of another workflow, keeps its
            // id.
            const qint64 source = stateIds(t->mlSourceID), destination = stateIds(t->mlDestinationID);
            QString body;
            // The rendered text is what gets stored and compared, not the text from the record. A
            // record whose SQL and values render to the stored body therefore does not count as
            // changed.
            QN_TRY(wfcond::render(db.engine(), t->moConditionSQL, t->moConditionValues, body));
            const QVariantList values {QString(t->moName),
                                       source,
                                       destination,
                                       qint64(t->mlWidth),
                                       qint64(t->mlHeight),
                                       qint64(t->mlKind),
                                       qint64(t->mlMiddleNumber),
                                       body,
                                       qint64(t->mbAuthentication),
                                       qint64(t->mbHideWhenSibling),
                                       qint64(t->mbLatestVersionOverwrite)};
            // A workflow name or an identifier is enough to make the target external. State names
            // alone are not, and without either no row is kept in transition_targets.
            const bool hasTarget = !QString(t->moTargetWorkflowName).isEmpty() || !t->moTargetGUID.isNull();
            QVariantList p;
            if (knownTransitions.contains(t->mlID)) {
                if (t->mbHasDescription)
                    QN_TRY(db.exec("UPDATE transitions SET description = ? WHERE id = ?",
                                   {QString(t->moDescription), id}));
                // Eleven values of the transition and four of its target give the fifteen columns
                // of the stored key. Without a target four nulls fill the places, since the key
                // would otherwise have fewer separators and never equal the stored one.
                QVariantList all = values;
                if (hasTarget)
                    all << QString(t->moSourceStateName) << QString(t->moTargetStateName)
                        << QString(t->moTargetWorkflowName) << guidText(t->moTargetGUID);
                else
                    all << QVariant() << QVariant() << QVariant() << QVariant();
                if (storedTransitions.value(id) == rowKey(all))
                    continue;
                p << values << id;
                QN_TRY(db.exec("UPDATE transitions SET name = ?, source_id = ?, destination_id = ?, width = ?,"
                               " height = ?, kind = ?, middle_number = ?, condition_sql = ?, authentication = ?,"
                               " hide_sibling = ?, latest_overwrite = ? WHERE id = ?",
                               p));
                // The old target goes in any case and is inserted anew below if there still is
                // one. That keeps a single row per transition and clears the target of a
                // transition that no longer leads outside.
                QN_TRY(db.exec("DELETE FROM transition_targets WHERE transition_id = ?", {id}));
            } else {
                p << id << wid << values << (t->mbHasDescription ? QString(t->moDescription) : QString());
                QN_TRY(db.exec("INSERT INTO transitions (id, workflow_id, name, source_id, destination_id, width,"
                               " height, kind, middle_number, condition_sql, authentication, hide_sibling,"
                               " latest_overwrite, description) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                               p));
            }
            if (hasTarget)
                QN_TRY(db.exec("INSERT INTO transition_targets (transition_id, workflow_id, source_state_name,"
                               " target_state_name, target_workflow_name, target_guid) VALUES (?, ?, ?, ?, ?, ?)",
                               {id, wid, QString(t->moSourceStateName), QString(t->moTargetStateName),
                                QString(t->moTargetWorkflowName), guidText(t->moTargetGUID)}));
        }
        for (qint64 id : knownTransitions) {
            if (!keptTransitions.contains(id))
                QN_TRY(deleteTransitionRows(db, id));
        }

        // Routes, rights and role links are replaced as a whole.
        // Nodes keep their ids, new ones take the next; only what changed
        // is written.
        QHash<qint64, QString> storedNodes;
        {
            Rows rows;
            QN_TRY(db.exec("SELECT id, transition_id, number, x, y FROM transition_nodes WHERE workflow_id = ?", {wid},
                           &rows));
            for (const Row &r : rows)
                storedNodes.insert(r[0].toLongLong(), rowKey(r.mid(1)));
        }
        // The known ids come from the rows just read, so nodes need no separate id query like the
        // one existingIds runs for states, links and transitions.
        QSet<qint64> knownNodes(storedNodes.keyBegin(), storedNodes.keyEnd());
        IdMap nodeIds;
        QN_TRY(assign("transition_nodes", knownNodes, nodes, nodeIds));
        QSet<qint64> keptNodes;
        for (const SpWfNodeInfo *n : nodes) {
            const qint64 transition = transitionIds(n->mlTransitionID);
            // A node of a transition that is not in this save is passed over. If it was stored it
            // stays out of keptNodes, and the loop after this one deletes it together with the
            // other left-over nodes.
            if (!keptTransitions.contains(transition))
                continue;
            const qint64 id = nodeIds(n->mlID);
            keptNodes.insert(id);
            const QVariantList values {transition, qint64(n->mlNumber), qint64(n->mlX), qint64(n->mlY)};
            const auto stored = storedNodes.constFind(id);
            // A missing entry means a new node. A node found with the same values is left alone,
            // so saving an untouched route writes nothing.
            if (stored == storedNodes.constEnd()) {
                QVariantList p {id, wid};
                p << values;
                QN_TRY(db.exec("INSERT INTO transition_nodes (id, workflow_id, transition_id, number, x, y)"
                               " VALUES (?, ?, ?, ?, ?, ?)",
                               p));
            } else if (*stored != rowKey(values)) {
                QVariantList p = values;
                p << id;
                QN_TRY(
                    db.exec("UPDATE transition_nodes SET transition_id = ?, number = ?, x = ?, y = ? WHERE id = ?", p));
            }
        }
        for (auto it = storedNodes.constBegin(); it != storedNodes.constEnd(); ++it) {
            if (!keptNodes.contains(it.key()))
                QN_TRY(db.exec("DELETE FROM transition_nodes WHERE id = ?", {it.key()}));
        }
        // Rights: the stored set becomes the list's; states the vault kept
        // keep theirs. Only the differences are written.
        {
            QHash<QString, qint64> stored; // kind, agent, state key -> mask
            Rows rows;
            QN_TRY(db.exec("SELECT agent_kind, agent_id, state_name, mask FROM agent_state_rights"
                           " WHERE workflow_id = ?",
                           {wid}, &rows));
            QHash<QString, Row> storedRows;
            for (const Row &r : rows) {
                // Each right is identified by kind, agent and the key of the state's name; the
                // mask is not part of it. The full row is stored beside the mask because later
                // statements need the name in its stored spelling.
                const QString key = rowKey({r[0], r[1], nameKey(r[2].toString())});
                stored.insert(key, r[3].toLongLong());
                storedRows.insert(key, r);
            }
            QSet<QString> wanted;
            for (const SpWfStatusRight *r : stateRights) {
                const long state = stateIds(r->mlStateID);
                // Rights on a state that this save does not contain have no name to be stored
                // under and are skipped.
                if (!stateNames.contains(state))
                    continue;
                // A record counts as a user's when it has no group, or when its user id is above
                // 1. User 12 with group 0 is a user's right, and so is user 1 with group 0; user 1
                // with group 4 is the right of group 4.
                const bool user = r->mlGroupID == 0 || r->mlUserID > 1;
                const qint64 kind = user ? AgentUser : AgentGroup, agentId = user ? r->mlUserID : r->mlGroupID;
                const QString sname = stateNames.value(state);
                const QString key = rowKey({kind, agentId, nameKey(sname)});
                // If the list names the same agent and state twice, the first record decides. A
                // second insert for the same right is thereby avoided.
                if (wanted.contains(key))
                    continue;
                wanted.insert(key);
                // There are three cases: no stored right is inserted, one with another mask is
                // updated, and an equal one is left alone. The update addresses the row by the
                // stored spelling of the state's name, since the key only says that the names
                // agree under nameKey while the statement compares the column itself.
                const auto it = stored.constFind(key);
                if (it == stored.constEnd())
                    QN_TRY(db.exec("INSERT INTO agent_state_rights (agent_kind, agent_id, workflow_id, state_name,"
                                   " mask) VALUES (?, ?, ?, ?, ?)",
                                   {kind, agentId, wid, sname, qint64(r->mllRights)}));
                else if (*it != qint64(r->mllRights))
                    QN_TRY(db.exec("UPDATE agent_state_rights SET mask = ? WHERE agent_kind = ? AND agent_id = ?"
                                   " AND workflow_id = ? AND state_name = ?",
                                   {qint64(r->mllRights), kind, agentId, wid, storedRows.value(key)[2]}));
            }
            for (auto it = storedRows.constBegin(); it != storedRows.constEnd(); ++it) {
                const Row &r = it.value();
                // A stored right that the list no longer has is removed, unless its state was held
                // back from deletion. Such a state is missing from the list only because the
                // caller wanted it gone, and its rights live as long as it does.
                if (wanted.contains(it.key()) || heldStateNames.contains(nameKey(r[2].toString())))
                    continue;
                QN_TRY(db.exec("DELETE FROM agent_state_rights WHERE agent_kind = ? AND agent_id = ? AND"
                               " workflow_id = ? AND state_name = ?",
                               {r[0], r[1], wid, r[2]}));
            }
        }
        {
            QHash<QString, qint64> stored; // kind, agent, transition -> mask
            Rows rows;
            QN_TRY(db.exec("SELECT agent_kind, agent_id, transition_id, mask FROM agent_transition_rights"
                           " WHERE workflow_id = ?",
                           {wid}, &rows));
            // The first three columns are kind, agent and transition id, the same three values
            // from which the key of a wanted right is built below. No name is involved here, so
            // the rows can later be addressed by their own values.
            for (const Row &r : rows)
                stored.insert(rowKey(r.mid(0, 3)), r[3].toLongLong());
            QSet<QString> wanted;
            for (const SpWfTransitionRight *r : transitionRights) {
                const qint64 transition = transitionIds(r->mlOwnerID);
                if (!keptTransitions.contains(transition))
                    continue;
                // The same rule as for rights on states decides between user and group; the two
                // places must stay alike, or one agent would be stored under different kinds.
                const bool user = r->mlGroupID == 0 || r->mlUserID > 1;
                const qint64 kind = user ? AgentUser : AgentGroup, agentId = user ? r->mlUserID : r->mlGroupID;
                const QString key = rowKey({kind, agentId, transition});
                if (wanted.contains(key))
                    continue;
                wanted.insert(key);
                const auto it = stored.constFind(key);
                if (it == stored.constEnd())
                    QN_TRY(db.exec("INSERT INTO agent_transition_rights (agent_kind, agent_id, workflow_id,"
                                   " transition_id, mask) VALUES (?, ?, ?, ?, ?)",
                                   {kind, agentId, wid, transition, qint64(r->mlRights)}));
                else if (*it != qint64(r->mlRights))
                    QN_TRY(db.exec("UPDATE agent_transition_rights SET mask = ? WHERE agent_kind = ? AND"
                                   " agent_id = ? AND workflow_id = ? AND transition_id = ?",
                                   {qint64(r->mlRights), kind, agentId, wid, transition}));
            }
            // Rights of transitions deleted earlier in this save disappear here too: their records
            // were skipped above, so their keys cannot be among the wanted ones.
            for (const Row &r : rows) {
                if (!wanted.contains(rowKey(r.mid(0, 3))))
                    QN_TRY(db.exec("DELETE FROM agent_transition_rights WHERE agent_kind = ? AND agent_id = ? AND"
                                   " workflow_id = ? AND transition_id = ?",
                                   {r[0], r[1], wid, r[2]}));
            }
        }
        // Roles first: links to new roles take the roles' stored ids.
        QHash<long, long> roleIds;
        QN_TRY(wfextra::saveRoles(db, wid, records, roleIds));
        QN_TRY(db.exec("DELETE FROM transition_roles WHERE workflow_id = ?", {wid}));
        for (const SpWfTransitionRoleInfo *r : roleLinks) {
            const qint64 transition = transitionIds(r->mlOwnerID);
            if (!keptTransitions.contains(transition))
                continue;
            // A new role's id is replaced by its stored one: with -2 mapped to 9 in roleIds the
            // link gets role 9. A role absent from the map keeps its id through the default value.
            QN_TRY(db.exec(
                "INSERT INTO transition_roles (workflow_id, transition_id, role_id, required_users)"
                " VALUES (?, ?, ?, ?)",
                {wid, transition, qint64(roleIds.value(r->mlRoleID, r->mlRoleID)), qint64(r->mlRequiredUsers)}));
        }
        // The first two functions turn ids of the records into stored ids. The other two look in
        // sets of stored ids, so an id has to be mapped before it is tested. All four refer to
        // local variables of this save and must not be kept beyond it.
        wfextra::OwnerMaps owners;
        owners.state = [&](long id) { return stateIds(id); };
        owners.transition = [&](long id) { return transitionIds(id); };
        owners.stateKept = [&](long id) { return keptStates.contains(id); };
        owners.transitionKept = [&](long id) { return keptTransitions.contains(id); };
        // New condition groups of notifications get their stored ids first.
        QN_TRY(wfnotifcond::numberConditionGroups(db, records));
        QN_TRY(wfextra::saveAttached(db, wid, records, owners));
        // Comes after the transitions, since it needs the finished id map and the set of
        // transitions that are still there.
        QN_TRY(wfcond::save(
            db, wid, records, [&](long id) { return long(transitionIds(id)); }, keptTransitions));
        QN_TRY(wfnotifcond::save(
            db, wid, records, [&](long id) { return long(transitionIds(id)); }, keptTransitions));

        // Negative ids name a new state of this save and ids above 1 a stored one, and both go
        // through the map: -1 may become 41, while 17 stays 17. The values 0 and 1 are no state of
        // the list and are stored as they are.
        const qint64 initial = info.mlInitialStateID > 1 || info.mlInitialStateID < 0
            ? qint64(stateIds(info.mlInitialStateID))
            : qint64(info.mlInitialStateID);
        // The identifier and the flags are deliberately absent from this statement. The GUID stays
        // the one given at creation, and the archive flag is changed by mhArchiveWorkflow alone.
        QN_TRY(db.exec(
            "UPDATE workflows SET name = ?, name_key = ?, description = ?, initial_state_id = ?,"
            " wf_cond_transition_id = ? WHERE id = ?",
            {name, nameKey(name), QString(info.moDescription), initial, qint64(info.mlWfCondTransitionID), wid}));
        return d->addHistory(kHistoryWorkflow, long(wid), name, kChangeChanged, uid);
    };
    const HRESULT hr = save();
    if (FAILED(hr)) {
        // States noted as held back belong to a save that did not take place, so the caller must
        // not report them. The transaction is still open at this point and waits for
        // mhEndSaveWorkflow.
        notDeleted.clear();
        return mhFail(hr,
                      hr == E_VONK_NAME_ALREADY_EXISTS
                          ? QStringLiteral("A workflow named \"%1\" exists.").arg(QString(info.moName))
                          : db.lastError());
    }
    return S_OK;
}

// Passes workflow id 0 and no file states, meaning that nothing was imported. The run then only
// refreshes the target and the names of links whose state still exists; links with a lost state
// are passed over.
HRESULT SpWorkflow::mhReconnectExternalLinks()
{
    std::vector<UnboundLinkData> unbound;
    return mhReconnectExternalLinks(0, {}, unbound);
}

// Goes through the links whose identifier belongs to a stored workflow. A link whose state still
// exists there is refreshed. One that lost its state is touched only if it leads into the imported
// workflow: it is either bound to the imported state or cut loose and reported in unbound.
// fileStates maps the state ids of the import file to their names.
HRESULT SpWorkflow::mhReconnectExternalLinks(long importedWorkflowId, const std::map<long, QString> &fileStates,
                                             std::vector<UnboundLinkData> &unbound)
{
    QN_ENTER(d);
    Db &db = *d->db;
    unbound.clear();
    auto reconnect = [&]() -> HRESULT {
        unbound.clear();
        Rows links;
        // The inner join on the identifier leaves out links whose target workflow is not stored;
        // they stay unchanged. The state is joined only if it belongs to that same workflow, so a
        // null in l[6] means that the state is gone or now lies in another workflow.
        QN_TRY(db.exec("SELECT l.id, l.workflow_id, l.target_state_id, l.state_name, w.id, w.name, s.name,"
                       " l.workflow_name, o.name"
                       " FROM workflow_links l JOIN workflows w ON w.guid = l.target_guid"
                       " LEFT JOIN states s ON s.id = l.target_state_id AND s.workflow_id = w.id"
                       " LEFT JOIN workflows o ON o.id = l.workflow_id ORDER BY l.id",
                       {}, &links));
        for (const Row &l : links) {
            const qint64 id = l[0].toLongLong(), owner = l[1].toLongLong(), oldState = l[2].toLongLong();
            const qint64 target = l[4].toLongLong();
            // A link whose state is still one of the workflow of its
            // identifier stays on it and takes its present names: its stored
            // state name may be one the state had before a rename, and
            // another state may carry that name now.
            if (!l[6].isNull()) {
                QN_TRY(db.exec("UPDATE workflow_links SET target_workflow_id = ?, workflow_name = ?, state_name = ?"
                               " WHERE id = ?",
                               {target, l[5].toString(), l[6].toString(), id}));
                continue;
            }
            // Otherwise its state is gone: the link's workflow was deleted,
            // the link keeping the id of its state. Only the import of that
            // workflow can tell which state that was, by the id its file
            // gives the state; its name then has to be the one the link
            // kept, since ids of another vault's file may name another state.
            // A state of the link's stored name alone may be a namesake: no
            // link is bound by its name.
            if (target != importedWorkflowId)
                continue;
            const QString linkState = l[3].toString();
            // Say the link kept state 42 named "Released", and the file also calls its state 42
            // "Released". The state of that name is then looked up in the imported workflow, and
            // if it has the id 97 the link and the transitions into it move from 42 to 97. Ids up
            // to 1 name no state and are not looked up.
            const auto fileState = oldState > 1 ? fileStates.find(long(oldState)) : fileStates.end();
            if (fileState != fileStates.end() && nameKey(fileState->second) == nameKey(linkState)) {
                Rows found;
                QN_TRY(db.exec("SELECT id, name FROM states WHERE workflow_id = ? AND name_key = ?",
                               {target, nameKey(fileState->second)}, &found));
                if (!found.isEmpty()) {
                    const qint64 newState = found.first()[0].toLongLong();
                    QN_TRY(db.exec("UPDATE workflow_links SET target_workflow_id = ?, target_state_id = ?,"
                                   " workflow_name = ?, state_name = ? WHERE id = ?",
                                   {target, newState, l[5].toString(), found.first()[1].toString(), id}));
                    // The transitions of the linking workflow still end in the old state id. They
                    // must move together with the link, or they would point to a state that no
                    // longer exists.
                    QN_TRY(db.exec("UPDATE transitions SET destination_id = ? WHERE workflow_id = ? AND"
                                   " destination_id = ?",
                                   {newState, owner, oldState}));
                    continue;
                }
            }
            // The vault cannot tell: the link stays without a target, and
            // the transitions into it no longer name the deleted state.
            UnboundLinkData out;
            out.moWorkflowName = l[8].toString();
            out.moTargetWorkflowName = l[7].toString();
            out.moStateName = linkState;
            if (oldState > 1) {
                Rows into;
                // The names are collected before the update below, because afterwards the
                // destination is 0 and the transitions could no longer be found by the old state
                // id.
                QN_TRY(db.exec("SELECT name FROM transitions WHERE workflow_id = ? AND destination_id = ? ORDER BY id",
                               {owner, oldState}, &into));
                for (const Row &t : into)
                    out.moTransitions.push_back(t[0].toString());
                QN_TRY(db.exec("UPDATE transitions SET destination_id = 0 WHERE workflow_id = ? AND"
                               " destination_id = ?",
                               {owner, oldState}));
            }
            QN_TRY(db.exec("UPDATE workflow_links SET target_workflow_id = 0, target_state_id = 0 WHERE id = ?", {id}));
            unbound.push_back(std::move(out));
        }
        return S_OK;
    };
    HRESULT hr = inTransaction(db, reconnect);
    // With a failed run the links keep what they had, so entries about links cut loose would be
    // wrong.
    if (FAILED(hr))
        unbound.clear();
    return FAILED(hr) ? mhFail(hr, db.lastError()) : S_OK;
}

namespace {
// A condition that names a state by id (as the state delete's check
// counts them), with the workflow it belongs to.
struct StateCondition
{
    qint64 stateId = 0;
    // For a condition of a workflow itself this is the workflow that owns the condition
    // transition, not workflow 1 under which that transition is stored.
    qint64 workflowId = 0;
    QString workflowName;
    QString transitionName; // empty: a workflow condition
};

// The state id a condition's argument names after its negation ("!" or
// "!="); 0 for none.
qint64 conditionState(const QString &argument)
{
    // The longer prefix is tested first: taking "!" off "!=42" would leave "=42", which is no
    // number. "42", "!42" and "!=42" all give 42, while a text such as "abc" and the ids 0 and 1
    // give 0.
    const int skip = argument.startsWith(QStringLiteral("!=")) ? 2 : argument.startsWith(QLatin1Char('!')) ? 1 : 0;
    bool ok = false;
    const qint64 id = argument.mid(skip).toLongLong(&ok);
    return ok && id > 1 ? id : 0;
}

// Every transition, workflow and notification condition on a state.
HRESULT stateConditions(Db &db, std::vector<StateCondition> &out)
{
    // Both queries deliver argument, workflow id, workflow name and transition name in this order,
    // so their rows can be joined and read by one loop. If two workflows share a condition
    // transition, the left join gives the condition once for each.
    Rows rows;
    // A workflow's own conditions hang on its condition transition, which
    // belongs to no workflow of its own.
    QN_TRY(db.exec("SELECT c.argument, COALESCE(wc.id, t.workflow_id), COALESCE(wc.name, w.name),"
                   " CASE WHEN wc.id IS NULL THEN t.name ELSE '' END FROM transition_conditions c"
                   " JOIN transitions t ON t.id = c.transition_id LEFT JOIN workflows w ON w.id = t.workflow_id"
                   " LEFT JOIN workflows wc ON wc.wf_cond_transition_id = c.transition_id"
                   " WHERE c.kind IN (7, 10) AND c.comparison <> 108 ORDER BY c.id",
                   {}, &rows));
    Rows notified;
    QN_TRY(db.exec("SELECT c.argument, c.workflow_id, w.name, t.name FROM wf_notif_conditions c"
                   " JOIN transitions t ON t.id = c.transition_id LEFT JOIN workflows w ON w.id = c.workflow_id"
                   " WHERE c.kind IN (7, 10) AND c.comparison <> 108 ORDER BY c.id",
                   {}, &notified));
    rows += notified;
    for (const Row &r : rows) {
        const qint64 state = conditionState(r[0].toString());
        if (state != 0)
            out.push_back(StateCondition {state, r[1].toLongLong(), r[2].toString(), r[3].toString()});
    }
    return S_OK;
}
} // namespace

// Lists the conditions of other workflows that depend on a state of this one. The workflow's own
// conditions are left out by the comparison of workflow ids.
HRESULT SpWorkflow::mhGetConditionsOnStatesOf(long workflowId, std::vector<StateConditionData> &conditions)
{
    QN_ENTER(d);
    Db &db = *d->db;
    conditions.clear();
    auto read = [&]() -> HRESULT {
        Rows rows;
        QN_TRY(db.exec("SELECT id, name FROM states WHERE workflow_id = ?", {qint64(workflowId)}, &rows));
        QHash<qint64, QString> states;
        for (const Row &r : rows)
            states.insert(r[0].toLongLong(), r[1].toString());
        std::vector<StateCondition> all;
        QN_TRY(stateConditions(db, all));
        for (const StateCondition &c : all) {
            // The lookup does two jobs: it filters out states of other workflows and supplies the
            // state's present name for the result.
            const auto state = states.constFind(c.stateId);
            if (state != states.constEnd() && c.workflowId != workflowId)
                conditions.push_back({c.workflowName, c.transitionName, long(c.stateId), *state});
        }
        return S_OK;
    };
    const HRESULT hr = read();
    if (FAILED(hr)) {
        conditions.clear();
        return mhFail(hr, db.lastError());
    }
    return S_OK;
}

// Finds conditions on states that the import file knows by id but the vault no longer holds. The
// result carries the name from the file, since no stored row is left to give one.
HRESULT SpWorkflow::mhGetConditionsOnGoneStates(const std::map<long, QString> &fileStates,
                                                std::vector<StateConditionData> &conditions)
{
    QN_ENTER(d);
    Db &db = *d->db;
    conditions.clear();
    auto read = [&]() -> HRESULT {
        std::vector<StateCondition> all;
        QN_TRY(stateConditions(db, all));
        // The states the vault holds, read once for every condition.
        QSet<qint64> held;
        bool heldRead = false;
        for (const StateCondition &c : all) {
            const auto fileState = fileStates.find(long(c.stateId));
            if (fileState == fileStates.end())
                continue;
            // The table of states is read only when the first condition names a state of the file.
            // An import that touches no condition costs no such query.
            if (!heldRead) {
                Rows rows;
                QN_TRY(db.exec("SELECT id FROM states", {}, &rows));
                for (const Row &r : rows)
                    held.insert(r[0].toLongLong());
                heldRead = true;
            }
            if (!held.contains(c.stateId))
                conditions.push_back({c.workflowName, c.transitionName, long(c.stateId), fileState->second});
        }
        return S_OK;
    };
    const HRESULT hr = read();
    if (FAILED(hr)) {
        conditions.clear();
        return mhFail(hr, db.lastError());
    }
    return S_OK;
}

// ---------------------------------------------------------------- SpUpdateVariableDefinition

// ---------------------------------------------------------------- workflow history, delete, archive

HRESULT SpWorkflow::mhGetWorkflowHistory(ChroniclexItem *&items, long &count)
{
    QN_ENTER(d);
    HRESULT hr = appendHistory(*d->db, kHistoryWorkflow, 0, items, count);
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

namespace {

// The workflow's name, or E_VONK_INVALID_ID when there is none.
HRESULT workflowName(Db &db, long workflowId, QString &name, long *flags = nullptr)
{
    // name, and flags if a pointer was given, are set only when the workflow exists. The plain
    // HRESULT goes back to the caller, which tells E_VONK_INVALID_ID from a database error to
    // choose its message.
    Rows rows;
    QN_TRY(db.exec("SELECT name, flags FROM workflows WHERE id = ?", {qint64(workflowId)}, &rows));
    if (rows.isEmpty())
        return E_VONK_INVALID_ID;
    name = rows.first()[0].toString();
    if (flags)
        *flags = long(rows.first()[1].toLongLong());
    return S_OK;
}

} // namespace

// Deletes a workflow and everything stored under it, but refuses with E_VONK_REFERENCE_EXISTS
// while documents are in one of its states. Conditions in other workflows that name its states are
// not checked here; mhGetConditionsOnStatesOf lists them. Links from other workflows stay and only
// lose their target workflow, so that mhReconnectExternalLinks can bind them again after an
// import.
HRESULT SpWorkflow::mhDeleteWorkflow(long workflowId, long uid)
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(uid, kRightWorkflows); FAILED(hr))
        return mhFail(hr, QStringLiteral("The user may not delete workflows."));
    // The workflow-condition transitions live under workflow id 1: never a
    // workflow of its own.
    if (workflowId <= kConditionWorkflow)
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No workflow has the id %1.").arg(workflowId));
    QString name;
    HRESULT hr = workflowName(*d->db, workflowId, name);
    if (hr == E_VONK_INVALID_ID)
        return mhFail(hr, QStringLiteral("No workflow has the id %1.").arg(workflowId));
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    // Files in one of its states would lose their state.
    if (d->db
            ->scalar("SELECT COUNT(*) FROM documents WHERE state_id IN (SELECT id FROM states WHERE workflow_id = ?)",
                     {qint64(workflowId)}, &hr)
            .toLongLong()
        > 0)
        return mhFail(E_VONK_REFERENCE_EXISTS,
                      QStringLiteral("There are files in states of the workflow \"%1\".").arg(name));
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    auto remove = [&]() -> HRESULT {
        const qint64 id = workflowId;
        // Links of other workflows that led into this one lose their target
        // workflow but keep the id of their state, by which an import of
        // this workflow finds that state again (the transitions into them
        // keep it too). They keep the present names of both, which the
        // linking workflows showed and go on showing.
        QN_TRY(d->db->exec("UPDATE workflow_links SET workflow_name = ?, state_name = COALESCE((SELECT s.name FROM"
                           " states s WHERE s.id = workflow_links.target_state_id AND s.workflow_id = ?),"
                           " state_name), target_workflow_id = 0 WHERE target_workflow_id = ?",
                           {name, id, id}));
        // These rows are found through the transitions table, so they have to go before the loop
        // below empties it for this workflow. For the same reason the link update above runs while
        // the states are still there to give their names.
        QN_TRY(d->db->exec("DELETE FROM transition_conditions WHERE transition_id IN"
                           " (SELECT id FROM transitions WHERE workflow_id = ?)",
                           {id}));
        // Each table listed here must have a workflow_id column, by which its rows are deleted.
        // transition_conditions has its own statement, as its rows are found through their
        // transition.
        static const char *const kTables[] = {
            "transitions",    "transition_nodes",   "transition_roles",        "transition_targets",
            "workflow_links", "agent_state_rights", "agent_transition_rights", "states"};
        for (const char *table : kTables) {
            // A table name cannot be bound as a parameter, so it is put into the statement; it
            // comes only from the fixed list above. The workflow id is bound as usual.
            const QByteArray sql = QByteArray("DELETE FROM ") + table + " WHERE workflow_id = ?";
            QN_TRY(d->db->exec(sql.constData(), {id}));
        }
        QN_TRY(wfextra::deleteWorkflowRows(*d->db, id));
        QN_TRY(wfcond::deleteWorkflowRows(*d->db, id));
        QN_TRY(wfnotifcond::deleteWorkflowRows(*d->db, id));
        // The workflow's own row goes last, so it is still present while the helpers before it
        // run. The history entry afterwards uses the name read at the start.
        QN_TRY(d->db->exec("DELETE FROM workflows WHERE id = ?", {id}));
        return d->addHistory(kHistoryWorkflow, workflowId, name, kChangeDeleted, uid);
    };
    hr = inTransaction(*d->db, remove);
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpWorkflow::mhArchiveWorkflow(long workflowId, long uid, bool archive)
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(uid, kRightWorkflows); FAILED(hr))
        return mhFail(hr, QStringLiteral("The user may not archive workflows."));
    QString name;
    long flags = 0;
    // Ids up to 1 are refused without a query, as in mhDeleteWorkflow, because workflow 1 only
    // houses the condition transitions.
    HRESULT hr = workflowId > kConditionWorkflow ? workflowName(*d->db, workflowId, name, &flags) : E_VONK_INVALID_ID;
    if (hr == E_VONK_INVALID_ID)
        return mhFail(hr, QStringLiteral("No workflow has the id %1.").arg(workflowId));
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    // Only bit 0 changes: archiving turns flags 4 into 5, and unarchiving turns 5 back into 4. If
    // the workflow already is as wanted, the call succeeds without a write and without a history
    // entry.
    const long wanted = archive ? (flags | 1) : (flags & ~1L);
    if (wanted == flags)
        return S_OK;
    auto update = [&]() -> HRESULT {
        QN_TRY(d->db->exec("UPDATE workflows SET flags = ? WHERE id = ?", {qint64(wanted), qint64(workflowId)}));
        return d->addHistory(kHistoryWorkflow, workflowId, name, kChangeChanged, uid,
                             archive ? QStringLiteral("Archived") : QStringLiteral("Unarchived"));
    };
    hr = inTransaction(*d->db, update);
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

#undef QN_TRY

// The unnamed bool has no effect: the variables are always listed completely, by id.
HRESULT SpUpdateVariableDefinition::mhGetVariables(Lst<VarDef *> &variables, bool)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = d->db->exec("SELECT id, name, type FROM variables ORDER BY id", {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows) {
        auto *v = new VarDef;
        v->mlID = L(r[0]);
        v->moName = r[1].toString();
        // The stored number is the enum's own value. Renumbering VariableType would change the
        // meaning of the rows already stored.
        v->meType = VariableType(L(r[2]));
        variables.AddTail(v);
    }
    return S_OK;
}

// Looks the name up by nameKey. An unknown name is the error E_VONK_KEY_NOT_FOUND, and id and type
// then keep the caller's values.
HRESULT SpUpdateVariableDefinition::mhGetVariableID(const SpStr &name, long &id, VariableType &type)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = d->db->exec("SELECT id, type FROM variables WHERE name_key = ?", {nameKey(name)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (rows.isEmpty())
        return mhFail(E_VONK_KEY_NOT_FOUND, QStringLiteral("No variable has the name \"%1\".").arg(QString(name)));
    id = L(rows.first()[0]);
    type = VariableType(L(rows.first()[1]));
    return S_OK;
}

HRESULT SpUpdateVariableDefinition::mhGetVariableName(long id, SpStr &name)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = d->db->exec("SELECT name FROM variables WHERE id = ?", {qint64(id)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (rows.isEmpty())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No variable has the id %1.").arg(id));
    name = rows.first()[0].toString();
    return S_OK;
}

// ---------------------------------------------------------------- SpRevGen

namespace {
// Rec needs a default constructor and the members mlID and moName. The statement takes no
// parameters and must select the id first and the name second, since columns are read by position.
// The error goes back untouched so that the public method can report it through mhFail.
template <typename Rec> HRESULT readNamed(Db &db, const char *sql, Lst<Rec *> &out)
{
    Rows rows;
    HRESULT hr = db.exec(sql, {}, &rows);
    if (FAILED(hr))
        return hr;
    for (const Row &r : rows) {
        auto *rec = new Rec;
        rec->mlID = long(r[0].toLongLong());
        rec->moName = r[1].toString();
        out.AddTail(rec);
    }
    return S_OK;
}
} // namespace

HRESULT SpRevGen::mhGetRevisionNumberList(Lst<RevisionNumber *> &numbers)
{
    QN_ENTER(d);
    HRESULT hr = readNamed(*d->db, "SELECT id, name FROM rev_numbers ORDER BY id", numbers);
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpRevGen::mhGetRevGeneratorList(Lst<RevGenInfo *> &generators)
{
    QN_ENTER(d);
    HRESULT hr = readNamed(*d->db, "SELECT id, name FROM rev_components ORDER BY id", generators);
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpRevGen::mhGetRevNumIDFromState(long stateId, long &id)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = d->db->exec("SELECT rev_number_id FROM states WHERE id = ?", {qint64(stateId)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (rows.isEmpty())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No state has the id %1.").arg(stateId));
    const long rev = L(rows.first()[0]);
    // A state without a revision number gives S_OK but leaves id as it was. The caller has to set
    // id beforehand to a value it can recognise as none.
    if (rev > 0)
        id = rev;
    return S_OK;
}

HRESULT SpRevGen::mhGetRevGeneratorPreviewValue(long generatorId, long counter, SpStr &text)
{
    QN_ENTER(d);
    HRESULT hr = S_OK;
    const QVariant v = d->db->scalar("SELECT name FROM rev_components WHERE id = ?", {qint64(generatorId)}, &hr);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (!v.isValid())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No revision component has the id %1.").arg(generatorId));
    // The preview is the plain decimal counter: 12 gives "12" for any component. The query before
    // it only makes sure that the component exists.
    text = QString::number(counter);
    return S_OK;
}

// ---------------------------------------------------------------- SpDocType

HRESULT SpDocType::mhGetDocTypes(Lst<DocType *> &types)
{
    QN_ENTER(d);
    HRESULT hr = readNamed(*d->db, "SELECT id, name FROM doc_types ORDER BY id", types);
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// Reads the name and the details separately, since a type may have no row in doc_type_details. The
// id and the name are already set when the second query runs, so a failure there leaves type
// partly filled.
HRESULT SpDocType::mhGetDocType(long id, DocType &type)
{
    QN_ENTER(d);
    HRESULT hr = S_OK;
    const QVariant v = d->db->scalar("SELECT name FROM doc_types WHERE id = ?", {qint64(id)}, &hr);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (!v.isValid())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No document type has the id %1.").arg(id));
    type.mlID = id;
    type.moName = v.toString();
    Rows details;
    if (FAILED(hr = d->db->exec("SELECT description, further FROM doc_type_details WHERE doc_type_id = ?", {qint64(id)},
                                &details)))
        return mhFail(hr, d->db->lastError());
    // Missing details reset both members instead of leaving them, so a type object used for a
    // second call does not keep the description of the first.
    type.moDescription = details.isEmpty() ? QString() : details.first()[0].toString();
    type.mlFurther = details.isEmpty() ? 0 : L(details.first()[1]);
    return S_OK;
}

// ---------------------------------------------------------------- SpTradewick

HRESULT SpTradewick::mhGetExportScripts(const SpStr &databaseName, Lst<SpTradewickNS::ExportScript *> &scripts, long,
                                        const SpStr &)
{
    QN_ENTER(d);
    // Only the scripts of the connected database can be read, and its name is compared without
    // regard to case. Any other name gives E_INVALIDARG, not an empty list. The two unnamed
    // arguments have no influence on the result.
    if (QString(databaseName).compare(QString(d->info.moDatabase), Qt::CaseInsensitive) != 0)
        return mhFail(E_INVALIDARG, QStringLiteral("The export scripts of another database cannot be read here."));
    Rows rows;
    HRESULT hr = d->db->exec("SELECT id, name, kind FROM export_scripts ORDER BY id", {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows) {
        auto *s = new SpTradewickNS::ExportScript;
        s->mlID = L(r[0]);
        s->moName = r[1].toString();
        s->mlKind = L(r[2]);
        scripts.AddTail(s);
    }
    return S_OK;
}
