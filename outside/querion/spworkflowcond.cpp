// Transition conditions and actions of workflows: their rows, how a
// workflow save replaces them and a load hands them over; the stored
// condition body of a transition and the check of a document against it.

#include "outside/querion/spworkflowcondimpl.h"

#include "outside/querion/mgrimpl.h"
#include "outside/querion/schema.h"
#include "outside/querion/spmgr.h"

#include "platform/hresult_codes.h"

#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace querion::wfcond {
namespace {

// Moves transition conditions and actions between the record list of a workflow and their tables,
// and turns condition bodies into plain SQL that is later run for one document. The saving
// functions read the ids already stored, delete the rows and insert the records again, so known
// ids survive; load builds the same kinds of records back from the rows. A body is stored with its
// values written in as literals, and the check wraps it in a query that supplies the document and
// the user. Database errors end a function at once, and no transaction is opened here, so undoing
// earlier steps is up to the caller.
#define QC_TRY(expr)                                                                                                   \
    do {                                                                                                               \
        HRESULT hrTry_ = (expr);                                                                                       \
        if (FAILED(hrTry_))                                                                                            \
            return hrTry_;                                                                                             \
    } while (0)

// Picks the records of one type in list order. The cast relies on mlType alone, so the number must
// fit T: 8 for actions, 9 for conditions, 14 for extensions. The pointers still belong to the
// list.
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

QString joinIds(const std::vector<long> &ids)
{
    QStringList parts;
    for (long id : ids)
        parts << QString::number(id);
    return parts.join(QLatin1Char(','));
}

// Reverses joinIds. Empty parts and parts that are not numbers are dropped without an error, so
// "4,,x,9" gives 4 and 9, and an empty text gives no ids.
std::vector<long> splitIds(const QString &text)
{
    std::vector<long> ids;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const long id = part.toLong(&ok);
        if (ok)
            ids.push_back(id);
    }
    return ids;
}

// Reads the columns by position, so the order must match the SELECT in load. The caller takes over
// the new record.
SpWfTransitionConditionInfo *conditionOf(const Row &r)
{
    auto *c = new SpWfTransitionConditionInfo;
    c->mlID = L(r[0]);
    c->mlOwnerID = L(r[1]);
    c->mlKey = L(r[2]);
    c->mlThird = L(r[3]);
    c->mlKind = L(r[4]);
    c->mo1 = r[5].toString();
    c->mo2 = r[6].toString();
    // The table has no column for this flag: a condition saved without an argument comes back with
    // the flag set and an empty argument.
    c->mbHasArgument = true;
    c->moArgument = r[7].toString();
    c->ml8 = L(r[8]);
    c->mlComparison = L(r[9]);
    return c;
}

// Keeps the record's id only if it is in known, that is, if it belonged to the rows just deleted;
// otherwise nextId supplies one. The owner is passed in because the record may still carry an id
// that is not the stored one.
HRESULT insertCondition(Db &db, qint64 owner, const SpWfTransitionConditionInfo &c, QSet<qint64> &known)
{
    qint64 id = c.mlID;
    if (id <= 0 || !known.contains(id))
        QC_TRY(nextId(db, "transition_conditions", id));
    // Each known id can be used once. With 5 known and two records numbered 5, the first keeps 5
    // and the second gets a new id, so the inserts do not collide.
    known.remove(id);
    return db.exec("INSERT INTO transition_conditions (id, transition_id, cond_key, third, kind, text1, text2,"
                   " argument, eighth, comparison) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {id, owner, qint64(c.mlKey), qint64(c.mlThird), qint64(c.mlKind), QString(c.mo1), QString(c.mo2),
                    c.mbHasArgument ? QString(c.moArgument) : QString(), qint64(c.ml8), qint64(c.mlComparison)});
}

// The literal of a text as each engine writes it: SQLite by its own
// formatter, PostgreSQL in the escape-string form that does not depend on
// the server's backslash setting.
HRESULT quoteText(Engine engine, const QString &text, QString &out)
{
    // A zero character would end the C string handed to SQLite's formatter and cut the text short,
    // and PostgreSQL texts cannot hold one, so it is refused for both.
    if (text.contains(QChar(0)))
        return E_INVALIDARG;
    if (engine == Engine::Sqlite) {
        const QByteArray utf8 = text.toUtf8();
        // %Q adds the outer quotes and doubles the inner ones. The result is SQLite's own memory,
        // so it is copied and then released with sqlite3_free.
        char *quoted = sqlite3_mprintf("%Q", utf8.constData());
        if (!quoted)
            return E_OUTOFMEMORY;
        out = QString::fromUtf8(quoted);
        sqlite3_free(quoted);
        return S_OK;
    }
    QString s = text;
    const bool backslash = s.contains(QLatin1Char('\\'));
    s.replace(QLatin1Char('\''), QStringLiteral("''"));
    if (backslash)
        s.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // The leading space keeps the E from merging with a word that stands directly before the
    // placeholder. A text a\'b becomes E'a\\''b', while a text without a backslash needs only the
    // plain quoted form.
    out = (backslash ? QStringLiteral(" E'") : QStringLiteral("'")) + s + QLatin1Char('\'');
    return S_OK;
}

} // namespace

// The caller takes over the appended records. If a later query fails, those already appended stay
// in the list, so it has to be cleaned up on failure too.
HRESULT load(Db &db, qint64 workflowId, qint64 conditionTransitionId, Lst<SpWfObject *> &records)
{
    Rows rows;
    // The condition transition is matched by its own id, so its conditions are found even if its
    // row does not belong to this workflow.
    QC_TRY(db.exec("SELECT c.id, c.transition_id, c.cond_key, c.third, c.kind, c.text1, c.text2, c.argument,"
                   " c.eighth, c.comparison FROM transition_conditions c WHERE c.transition_id IN"
                   " (SELECT id FROM transitions WHERE workflow_id = ?) OR c.transition_id = ? ORDER BY c.id",
                   {workflowId, conditionTransitionId}, &rows));
    for (const Row &r : rows)
        records.AddTail(conditionOf(r));
    rows.clear();
    QC_TRY(db.exec("SELECT id, transition_id, kind, description, variable_id, configuration, value, user_id,"
                   " group_id, export_script_id, has_message, message, flags, task_id, override_approver_id,"
                   " approver_ids FROM wf_actions WHERE workflow_id = ? ORDER BY id",
                   {workflowId}, &rows));
    for (const Row &r : rows) {
        auto *a = new SpWfTransitionActionInfo;
        a->mlID = L(r[0]);
        a->mlOwnerID = L(r[1]);
        a->mlKind = L(r[2]);
        a->moDescription = r[3].toString();
        a->mlVariableID = L(r[4]);
        a->moConfiguration = r[5].toString();
        a->moValue = r[6].toString();
        a->mlUserID = L(r[7]);
        a->mlGroupID = L(r[8]);
        a->mlExportScriptID = L(r[9]);
        a->mbHasMessage = L(r[10]) != 0;
        a->moMessage = r[11].toString();
        a->mlFlags = L(r[12]);
        a->mlTaskID = L(r[13]);
        a->mlOverrideApproverID = L(r[14]);
        a->moApproverIDs = splitIds(r[15].toString());
        records.AddTail(a);
    }
    rows.clear();
    QC_TRY(db.exec("SELECT action_id, extension FROM wf_action_extensions WHERE workflow_id = ?"
                   " ORDER BY action_id, position",
                   {workflowId}, &rows));
    for (const Row &r : rows) {
        auto *e = new SpWfTransActExtension;
        // This is the stored action id, equal to mlID of an action appended above.
        e->mlOwnerID = L(r[0]);
        e->moExtension = r[1].toString();
        records.AddTail(e);
    }
    return S_OK;
}

// The transition function maps a record's owner id to the stored transition id, and
// keptTransitions holds stored ids. Records whose mapped owner is not in that set are not written,
// and their former rows are gone by then.
HRESULT save(Db &db, qint64 workflowId, const Lst<SpWfObject *> &records, const std::function<long(long)> &transition,
             const QSet<qint64> &keptTransitions)
{
    // Conditions keep their ids when they were the workflow's; the rows of
    // the workflow's transitions are written afresh.
    QSet<qint64> known;
    Rows rows;
    // The ids must be read before the DELETE below, or every condition would be numbered anew.
    // Both statements reach the conditions through the transitions table, so they miss conditions
    // whose transition row has already been removed.
    QC_TRY(db.exec("SELECT id FROM transition_conditions WHERE transition_id IN"
                   " (SELECT id FROM transitions WHERE workflow_id = ?)",
                   {workflowId}, &rows));
    for (const Row &r : rows)
        known.insert(r[0].toLongLong());
    QC_TRY(db.exec("DELETE FROM transition_conditions WHERE transition_id IN"
                   " (SELECT id FROM transitions WHERE workflow_id = ?)",
                   {workflowId}));
    for (const SpWfTransitionConditionInfo *c : recordsOf<SpWfTransitionConditionInfo>(records, 9)) {
        const qint64 owner = transition(c->mlOwnerID);
        if (!keptTransitions.contains(owner))
            continue;
        QC_TRY(insertCondition(db, owner, *c, known));
    }

    // Actions, and the extensions of each under its stored id.
    known.clear();
    rows.clear();
    QC_TRY(db.exec("SELECT id FROM wf_actions WHERE workflow_id = ?", {workflowId}, &rows));
    for (const Row &r : rows)
        known.insert(r[0].toLongLong());
    QC_TRY(db.exec("DELETE FROM wf_actions WHERE workflow_id = ?", {workflowId}));
    QC_TRY(db.exec("DELETE FROM wf_action_extensions WHERE workflow_id = ?", {workflowId}));
    QHash<long, qint64> actionIds;
    // A transition lists its actions in ascending id order, and the editor
    // numbers new actions in the order it lists them (temporary ids that
    // grow from the first to the last). New ids are therefore handed out in
    // ascending order of those ids, whatever the order of the records, so
    // that the order survives the save.
    std::vector<const SpWfTransitionActionInfo *> actions = recordsOf<SpWfTransitionActionInfo>(records, 8);
    // Records numbered 12, -3, -5 are handled as -5, -3, 12: the two new ones draw their ids in
    // that order and 12 is kept if known. Equal ids stay in list order.
    std::stable_sort(
        actions.begin(), actions.end(),
        [](const SpWfTransitionActionInfo *x, const SpWfTransitionActionInfo *y) { return x->mlID < y->mlID; });
    for (const SpWfTransitionActionInfo *a : actions) {
        const qint64 owner = transition(a->mlOwnerID);
        if (!keptTransitions.contains(owner))
            continue;
        qint64 id = a->mlID;
        if (id <= 0 || !known.contains(id))
            QC_TRY(nextId(db, "wf_actions", id));
        known.remove(id);
        // Extensions name their action by the id in the record, which may be temporary, so the map
        // leads from that id to the stored one. This is why all actions are written before the
        // extensions.
        actionIds.insert(a->mlID, id);
        // Kind 1 is Set variable. Other kinds store -1 and an empty list, whatever approvers the
        // record still carries.
        const bool setVariable = a->mlKind == 1;
        QC_TRY(db.exec("INSERT INTO wf_actions (id, workflow_id, transition_id, kind, description, variable_id,"
                       " configuration, value, user_id, group_id, export_script_id, has_message, message, flags,"
                       " task_id, override_approver_id, approver_ids)"
                       " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       {id, workflowId, owner, qint64(a->mlKind), QString(a->moDescription), qint64(a->mlVariableID),
                        QString(a->moConfiguration), QString(a->moValue), qint64(a->mlUserID), qint64(a->mlGroupID),
                        qint64(a->mlExportScriptID), qint64(a->mbHasMessage ? 1 : 0),
                        a->mbHasMessage ? QString(a->moMessage) : QString(), qint64(a->mlFlags), qint64(a->mlTaskID),
                        qint64(setVariable ? a->mlOverrideApproverID : -1),
                        setVariable ? joinIds(a->moApproverIDs) : QString()}));
    }
    // Counts the extensions per action. A missing entry starts at 0, so the extensions of one
    // action get positions 0, 1, 2 in list order, and load sorts by them.
    QHash<qint64, qint64> positions;
    for (const SpWfTransActExtension *e : recordsOf<SpWfTransActExtension>(records, 14)) {
        const auto action = actionIds.constFind(e->mlOwnerID);
        // An action that was not written has no entry in the map, and its extensions are dropped
        // with it.
        if (action == actionIds.constEnd())
            continue;
        QC_TRY(db.exec("INSERT INTO wf_action_extensions (workflow_id, action_id, position, extension)"
                       " VALUES (?, ?, ?, ?)",
                       {workflowId, *action, positions[*action]++, QString(e->moExtension)}));
    }
    return S_OK;
}

// Stores every type 9 record under transitionId and ignores mlOwnerID, so the list must hold no
// conditions of other transitions. Ids are kept or renewed as in save.
HRESULT saveConditionTransition(Db &db, qint64 transitionId, const Lst<SpWfObject *> &records)
{
    QSet<qint64> known;
    Rows rows;
    QC_TRY(db.exec("SELECT id FROM transition_conditions WHERE transition_id = ?", {transitionId}, &rows));
    for (const Row &r : rows)
        known.insert(r[0].toLongLong());
    QC_TRY(db.exec("DELETE FROM transition_conditions WHERE transition_id = ?", {transitionId}));
    for (const SpWfTransitionConditionInfo *c : recordsOf<SpWfTransitionConditionInfo>(records, 9))
        QC_TRY(insertCondition(db, transitionId, *c, known));
    return S_OK;
}

HRESULT deleteWorkflowRows(Db &db, qint64 workflowId)
{
    // Both tables carry the workflow id, so the extensions can be removed without looking up their
    // actions.
    QC_TRY(db.exec("DELETE FROM wf_actions WHERE workflow_id = ?", {workflowId}));
    return db.exec("DELETE FROM wf_action_extensions WHERE workflow_id = ?", {workflowId});
}

// Copies the text and puts the next value in place of each question mark: "a = ? AND b = ?" with 7
// and x'y gives "a = 7 AND b = 'x''y'". Inserted literals are not scanned again, so a value may
// itself contain a question mark. After a failure, out can hold a partial text.
HRESULT render(Engine engine, const QString &sql, const QVariantList &values, QString &out)
{
    out.clear();
    int next = 0;
    for (const QChar c : sql) {
        if (c != QLatin1Char('?')) {
            out += c;
            continue;
        }
        if (next >= values.size())
            return E_INVALIDARG;
        const QVariant &v = values[next++];
        switch (v.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::Long:
            out += QString::number(v.toLongLong());
            break;
        case QMetaType::Double:
            // Seventeen significant digits are enough to read the same double back; 0.1 is written
            // as 0.10000000000000001.
            out += QString::number(v.toDouble(), 'g', 17);
            break;
        case QMetaType::QString: {
            QString literal;
            QC_TRY(quoteText(engine, v.toString(), literal));
            out += literal;
            break;
        }
        // Types are matched exactly, so an invalid variant, a bool or an unsigned number ends up
        // here.
        default:
            return E_INVALIDARG;
        }
    }
    // Values left over are an error, just like the missing ones caught in the loop.
    return next == values.size() ? S_OK : E_INVALIDARG;
}

} // namespace querion::wfcond

namespace querion {

HRESULT renderConditionBody(SpMgr *mgr, const QString &sql, const QVariantList &values, QString &out)
{
    if (!mgr || !mgr->impl())
        return E_VONK_NOT_INITIALIZED;
    SpMgr::Impl *d = mgr->impl();
    // The lock is held through rendering, since the engine is read from the shared connection.
    // Being recursive, the mutex lets a thread that already holds it enter.
    std::lock_guard<std::recursive_mutex> guard(d->mutex);
    if (HRESULT hr = d->ready(); FAILED(hr))
        return hr;
    return wfcond::render(d->db->engine(), sql, values, out);
}

HRESULT testTransitionCondition(SpMgr *mgr, long transitionId, const ConditionContext &context, bool &passes)
{
    // Set first so that every error return leaves the answer at false.
    passes = false;
    if (!mgr || !mgr->impl())
        return E_VONK_NOT_INITIALIZED;
    SpMgr::Impl *d = mgr->impl();
    std::lock_guard<std::recursive_mutex> guard(d->mutex);
    if (HRESULT hr = d->ready(); FAILED(hr))
        return hr;
    Db &db = *d->db;
    HRESULT hr = S_OK;
    const QVariant stored =
        db.scalar("SELECT condition_sql FROM transitions WHERE id = ?", {qint64(transitionId)}, &hr);
    if (FAILED(hr))
        return hr;
    // No value at all means there is no such transition, which is kept apart from a transition
    // whose body is blank.
    if (!stored.isValid())
        return E_VONK_INVALID_ID;
    const QString body = stored.toString().trimmed();
    if (body.isEmpty()) {
        passes = true;
        return S_OK;
    }
    // The body is the vault's own stored text; the document and the user
    // reach it as the bound values of its context row.
    const QByteArray sql = QStringLiteral("WITH ctx (doc_id, proj_path, child_doc_id, child_state_id, child_path,"
                                          " user_id) AS (SELECT CAST(? AS BIGINT), CAST(? AS TEXT), CAST(? AS BIGINT),"
                                          " CAST(? AS BIGINT), CAST(? AS TEXT), CAST(? AS BIGINT))"
                                          " SELECT COUNT(*) FROM (%1) body_rows")
                               .arg(body)
                               .toUtf8();
    // Without a referenced document the body sees NULL rather than 0, so a comparison with
    // child_doc_id does not come out true.
    const QVariant childDoc = context.childDocumentId > 0 ? QVariant(qint64(context.childDocumentId)) : QVariant();
    // The six values follow the order of the ctx columns. The casts in the text give each
    // placeholder a type, which PostgreSQL could not derive from a bare select list.
    const QVariant count = db.scalar(sql.constData(),
                                     {qint64(context.documentId), context.folderPath, childDoc,
                                      qint64(context.childStateId), context.childFolderPath, qint64(context.userId)},
                                     &hr);
    if (FAILED(hr))
        return hr;
    // One row from the body is enough; what the row contains does not matter.
    passes = count.toLongLong() > 0;
    return S_OK;
}

} // namespace querion
