#include "outside/querion/spworkflow.h"

#include "outside/querion/mgrimpl.h"

#include "platform/hresult_codes.h"

using namespace querion;

namespace {
long L(const QVariant &v)
{
    return long(v.toLongLong());
}

Guid guidOf(const QVariant &v)
{
    return Guid::parse(v.toString()).value_or(Guid::null());
}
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
        s->moArchivedName = (s->mlFlags & 1) ? r[1].toString() + QStringLiteral(" (Archived)") : r[1].toString();
        states.AddTail(s);
    }
    return S_OK;
}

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

bool SpWorkflow::mbCanDeleteState(long stateId, long &reason)
{
    SpMgr::Impl *d = m_mgr->impl();
    std::lock_guard<std::recursive_mutex> guard(d->mutex);
    if (FAILED(d->ready())) {
        reason = -1;
        return false;
    }
    const qint64 id = stateId;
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
        && d->db->scalar("SELECT COUNT(*) FROM workflow_links WHERE target_state_id = ?", {id}, &hr).toLongLong()
            > 0) {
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
    id = v.isValid() ? L(v) : 0;
    return S_OK;
}

// ---------------------------------------------------------------- SpUpdateVariableDefinition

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
        v->meType = VariableType(L(r[2]));
        variables.AddTail(v);
    }
    return S_OK;
}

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
template<typename Rec>
HRESULT readNamed(Db &db, const char *sql, Lst<Rec *> &out)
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

HRESULT SpRevGen::mhGetRevisionNumber(long id, RevisionNumber &number)
{
    QN_ENTER(d);
    HRESULT hr = S_OK;
    const QVariant v = d->db->scalar("SELECT name FROM rev_numbers WHERE id = ?", {qint64(id)}, &hr);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (!v.isValid())
        return S_FALSE;
    number.mlID = id;
    number.moName = v.toString();
    return S_OK;
}

HRESULT SpRevGen::mhGetRevGenerator(long id, RevGenerator &generator)
{
    QN_ENTER(d);
    HRESULT hr = S_OK;
    const QVariant v = d->db->scalar("SELECT name FROM rev_components WHERE id = ?", {qint64(id)}, &hr);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (!v.isValid())
        return S_FALSE;
    generator.mlID = id;
    generator.moName = v.toString();
    return S_OK;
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
    return S_OK;
}

// ---------------------------------------------------------------- SpTradewick

HRESULT SpTradewick::mhGetExportScripts(const SpStr &databaseName, Lst<SpTradewickNS::ExportScript *> &scripts, long,
                                        const SpStr &)
{
    QN_ENTER(d);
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

// ---------------------------------------------------------------- SpTasks

HRESULT SpTasks::mhGetTaskInfo(Lst<TaskInfo *> &tasks, long, long taskId, const char16_t *)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = taskId == 0
        ? d->db->exec("SELECT id, name, flags FROM tasks ORDER BY id", {}, &rows)
        : d->db->exec("SELECT id, name, flags FROM tasks WHERE id = ?", {qint64(taskId)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows) {
        auto *t = new TaskInfo;
        t->mlTaskID = L(r[0]);
        t->moName = r[1].toString();
        t->mllFlags = r[2].toLongLong();
        tasks.AddTail(t);
    }
    return S_OK;
}
