/*
 * Keeps the conditions of transitions and notifications and the actions of transitions, with an
 * action's extensions and mapped approvers. The objects travel two ways: mbReadRecord and
 * mvWriteRecords exchange records with the vault's data layer, mvSerialize exchanges them with an
 * export file or the clipboard. Where an id would mean nothing in another vault, the archive
 * carries a name. A name that finds no match while it is read stays in the object and is looked up
 * again by mvWriteRecords. References to objects read from the same archive are held as negated
 * ids.
 */
#include "modules/workflow/model/wfcondition.h"
#include "modules/workflow/model/wftext.h"

#include "modules/workflow/model/wfarchive.h"
#include "modules/workflow/model/wfcondsql.h"
#include "modules/workflow/model/wfdatabase.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfleaves.h"
#include "modules/workflow/model/wflinkindex.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"

#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/errcode.h"
#include "shared/infra/errlog.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/spworkflow.h"
#include "outside/querion/spworkflowcond.h"
#include "outside/wordhall/wordhall.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"

#include <cstdlib>

namespace {

// Walks the graph's list for a transition with this id. The type test is for transitions whatever
// T is and the cast is unchecked, so T has to be WorkflowObjectTransition. Ids of zero or less,
// such as the negated ones from an archive, give null.
template <class T> T *ownerIn(WorkflowGraph *graph, int id)
{
    if (!graph || id <= 0)
        return nullptr;
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects()) {
        if (o->meGetType() == WfType_Transition && o->miGetId() == id)
            return static_cast<T *>(o.get());
    }
    return nullptr;
}

// A name look-up that answers `none` for a name the vault does not know.
template <typename Fn> int lookUp(Fn fn, int none)
{
    try {
        return fn();
    } catch (const ComError &e) {
        // Only the error for an unknown name becomes `none`. Any other failure, such as a lost
        // database, goes on to the caller; otherwise it would pass for a missing name and quietly
        // drop conditions or actions from a save.
        if (e.error() != E_VONK_INVALID_NAME)
            throw;
        return none;
    }
}

// A condition argument that names a state by id: read back from an
// archive it names the state read with it (ids negated). A negated id
// ("!=" or "!" before it) keeps its negation.
QString negatedStateArgument(const QString &argument)
{
    if (argument.isEmpty())
        return QStringLiteral("0");
    const QString negation = WorkflowObjectTransCond::goNegation(argument);
    const QString rest = argument.mid(negation.size());
    if (rest.isEmpty())
        return negation + QStringLiteral("0");
    bool ok = false;
    const long long v = rest.toLatin1().toLongLong(&ok, 10);
    if (!ok)
        return argument;
    // "!=12" splits into "!=" and 12 and becomes "!=-12". Taking the absolute value first leaves
    // an id that is already negative as it is, so "-12" stays "-12".
    return negation + QString::number(-std::llabs(v));
}

// The id of a user (by login) or group name in the look-up cache's vault;
// 1 for a name the vault does not know.
int agentId(WorkflowDatabase *db, int argumentType, const QString &name)
{
    // Type 8 is looked up as a login and anything else as a group, so this is meant for the types
    // 8 and 9 only.
    return lookUp([&] { return argumentType == 8 ? db->mlGetUserIDFromLogin(name) : db->mlGetGroupID(name); }, 1);
}

SpWorkflow *workflowArea(VaultInfo *vault)
{
    // Null without a vault or a manager; callers have to test the result.
    SpMgr *mgr = vault ? vault->mpoGetSpMgr(0) : nullptr;
    return mgr ? mgr->mpoGetSp<SpWorkflow>() : nullptr;
}

} // namespace

// ---------------------------------------------------------------- conditions

int WorkflowObjectTransCond::giFindState(VaultInfo *vault, const StateRef &ref)
{
    // Answers 0 for anything that keeps the state from being found: no vault, no state name, a
    // failed query, an unknown workflow or state. Callers take only ids above 1 as a match.
    SpWorkflow *sp = workflowArea(vault);
    AutoLst<SpWorkflowInfo> workflows;
    if (!sp || ref.stateName.isEmpty() || FAILED(sp->mhGetWorkflows(workflows)))
        return 0;
    // The workflow of that identifier; without one, the workflow of that name.
    long workflowId = 0;
    // The loop ends with the first match, since workflowId is then no longer 0.
    for (LstPos p = workflows.GetHeadPosition(); p && workflowId == 0;) {
        const SpWorkflowInfo *w = workflows.GetNext(p);
        // When the reference has an identifier, it alone decides. A renamed workflow is then still
        // found, and another workflow that merely has the same name is not taken for it.
        if (ref.workflowId.isNull() ? QString(w->moName).compare(ref.workflowName, Qt::CaseInsensitive) == 0
                                    : w->moGUID == ref.workflowId)
            workflowId = w->mlID;
    }
    AutoLst<SpWorkflowState> states;
    if (workflowId == 0 || FAILED(sp->mhGetStates(workflowId, states)))
        return 0;
    for (LstPos p = states.GetHeadPosition(); p;) {
        const SpWorkflowState *s = states.GetNext(p);
        if (QString(s->moName).compare(ref.stateName, Qt::CaseInsensitive) == 0)
            return int(s->mlID);
    }
    return 0;
}

QString WorkflowObjectTransCond::goNegation(const QString &value)
{
    // A lone "!" is too short to negate anything and counts as plain text. "!=" is tested before
    // "!" because it begins with the same character: "!=5" gives "!=", "!5" gives "!" and "5"
    // gives an empty text.
    if (value.size() < 2)
        return QString();
    if (value.startsWith(QStringLiteral("!=")))
        return QStringLiteral("!=");
    return value.startsWith(QLatin1Char('!')) ? QStringLiteral("!") : QString();
}

bool WorkflowObjectTransCond::gbParseStateId(const QString &argument, QString &negation, int &id)
{
    // "!=12" gives the negation "!=" and the id 12. When nothing follows the negation the id is 0
    // and the parse still succeeds; "!abc" fails and leaves the id at 0.
    negation = goNegation(argument);
    const QString rest = argument.mid(negation.size());
    bool ok = rest.isEmpty();
    id = ok ? 0 : rest.toInt(&ok);
    return ok;
}

// Answers this vault's id for the pending user or group, or 1 when no name is pending, no vault is
// given or the vault knows no such name. `negation` receives what belongs in front of the id. For
// "!ops" a group "ops" with the id 14 gives "!" and 14, while a group that is itself called "!ops"
// with the id 20 gives an empty negation and 20.
int WorkflowObjectTransCond::miFindPendingName(VaultInfo *vault, QString *negation) const
{
    // The argument holds the text as read: a negation and the name, or a
    // whole name that begins with "!".
    const QString read = moGetArgument();
    QString kept = m_pendingWhole ? QString() : goNegation(read);
    // Set before the early return as well, so the caller has a usable negation even when nothing
    // is looked up.
    if (negation)
        *negation = kept;
    if (m_pendingName.isEmpty() || !vault)
        return 1;
    // This graph is made only for the look-up cache of the given vault. The condition's own graph
    // may belong to another vault or to none.
    RefPtr<WorkflowGraph> lookup(new WorkflowGraph(vault));
    WorkflowDatabase *db = lookup->mpoGetDatabase();
    int id = 1;
    // A user or group of the whole text comes first: "!ops" is the login
    // "!ops" where the vault holds it, and "not ops" only where it does not.
    if (!goNegation(read).isEmpty() && !m_pendingSplit) {
        id = agentId(db, m_argumentType, read);
        if (id > 1)
            kept.clear();
    }
    if (id <= 1 && !m_pendingWhole)
        id = agentId(db, m_argumentType, m_pendingName);
    lookup->mvClear();
    if (negation)
        *negation = kept;
    return id;
}

void WorkflowObjectTransCond::mvResolvePendingName(VaultInfo *vault)
{
    // While the name stays unknown the argument is not touched. It still holds the text as read,
    // which miFindPendingName needs for the next try.
    QString negation;
    const int id = miFindPendingName(vault, &negation);
    if (id > 1)
        mvSetArgument(negation + QString::number(id));
}

// Ties a state argument read from a file to a real state, and is to be called once the whole block
// is read. It looks first among the states of the block, then in the vault by the names the file
// gave. True means the argument now names a state. Comparisons other than those of
// gbArgumentIsStateId are left alone, as their argument is no id.
bool WorkflowObjectTransCond::mbResolveStateRef(const WorkflowObjectList &block, VaultInfo *vault)
{
    if ((m_argumentType != 7 && m_argumentType != 10) || !mbArgumentIsStateId())
        return false;
    QString negation;
    int id = 0;
    if (!gbParseStateId(moGetArgument(), negation, id))
        return false;
    // The argument and the states of the block both hold negated ids here, so "!=-12" matches the
    // state read with the id -12. If the file also gave a state name, that has to agree, since the
    // same number could belong to a state of another workflow.
    for (const RefPtr<WorkflowObject> &o : block) {
        if (o->meGetType() == WfType_State && o->miGetId() == id
            && (m_stateRef.mbIsEmpty() || o->moGetName().compare(m_stateRef.stateName, Qt::CaseInsensitive) == 0)) {
            m_stateRef = StateRef();
            return true;
        }
    }
    // Named by id alone: the id of a state the file does not hold. Read for
    // a vault, it waits (and is left out); read to be viewed, as read.
    if (m_stateRef.mbIsEmpty()) {
        // The id is kept in its positive form, so -12 is noted as 12. The ids 0 and -1 name no
        // state and are not noted.
        if (vault && id < -1)
            m_stateRef.fileStateId = -id;
        return false;
    }
    if (!vault)
        return false;
    const int found = giFindState(vault, m_stateRef);
    if (found > 1) {
        m_argument = negation + QString::number(found);
        m_stateRef = StateRef();
        return true;
    }
    // The file's id must not be taken for a state of this vault, so 0 replaces it behind the
    // negation: "!=-12" becomes "!=0". The names stay in m_stateRef, and mvWriteRecords searches
    // with them again.
    m_argument = negation + QStringLiteral("0");
    return false;
}

WorkflowObjectTransCond::WorkflowObjectTransCond(WorkflowGraph *graph) : WorkflowObject(graph)
{
    m_id = wf::miNextTemporaryId(wf::IdCounter::TransCond);
}

WorkflowObjectTransCond::WorkflowObjectTransCond(WorkflowGraph *graph, NotifTag) : WorkflowObject(graph)
{
    // Conditions of notifications draw their temporary ids from a counter of their own, apart from
    // those of transitions.
    m_id = wf::miNextTemporaryId(wf::IdCounter::NotifCond);
}

WorkflowObjectNotifCond::WorkflowObjectNotifCond(WorkflowGraph *graph) : WorkflowObjectTransCond(graph, NotifTag {}) {}

void WorkflowObjectNotifCond::mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *vault) const
{
    // The base method may leave the condition out and add nothing. The last record would then
    // belong to another object, so the id is set only if the list has grown.
    const std::size_t before = records.size();
    WorkflowObjectTransCond::mvWriteRecords(records, vault);
    if (records.size() > before)
        static_cast<SpWfTransitionConditionInfo *>(records.back())->mlConditionID = m_conditionId;
}

bool WorkflowObjectNotifCond::mbReadRecord(const SpWfObject &record)
{
    // The base has compared the record's type by now, which is what makes the cast below valid.
    if (!WorkflowObjectTransCond::mbReadRecord(record))
        return false;
    m_conditionId = int(static_cast<const SpWfTransitionConditionInfo &>(record).mlConditionID);
    return true;
}

// The base's mvSerialize calls this right after the common part, both when storing and when
// loading, so the extra id sits at the same place in the record either way.
void WorkflowObjectNotifCond::mvSerializeGroup(WfArchive &ar)
{
    if (ar.mbIsStoring()) {
        ar.mvWriteInt32(m_conditionId);
        return;
    }
    // Ids read from an archive name the archive's objects: negated, so that
    // the save gives them new stored ids.
    m_conditionId = -std::abs(ar.miReadInt32());
}

// Asking for an unset argument sets it to an empty text. From then on mvWriteRecords writes the
// condition as one that has an argument.
const QString &WorkflowObjectTransCond::moGetArgument() const
{
    // Stored conditions come with their argument; one made here starts empty.
    if (!m_argument)
        m_argument = QString();
    return *m_argument;
}

WorkflowObjectTransition *WorkflowObjectTransCond::mpoGetOwner()
{
    // A condition read from an archive has a negated transition id and therefore no owner yet. The
    // pointer found later is cached, so code that changes m_transitionId has to reset m_owner, as
    // the reading methods here do.
    if (!m_graph || m_transitionId <= 0)
        return nullptr;
    if (!m_owner)
        m_owner = ownerIn<WorkflowObjectTransition>(m_graph.get(), m_transitionId);
    return m_owner;
}

TransCond WorkflowObjectTransCond::moToTransCond() const
{
    TransCond c;
    c.ml1 = m_transitionId;
    c.ml2 = m_key;
    c.ml3 = m_third;
    c.mlKind = m_argumentType;
    c.mo1 = m_text1;
    c.mo2 = m_text2;
    c.mo3 = moGetArgument();
    c.ml8 = m_dataType;
    c.ml9 = m_comparison;
    return c;
}

void WorkflowObjectTransCond::mvFromTransCond(const TransCond &c)
{
    m_transitionId = c.ml1;
    m_key = c.ml2;
    m_third = c.ml3;
    m_argumentType = c.mlKind;
    m_text1 = c.mo1;
    m_text2 = c.mo2;
    m_argument = QString(c.mo3);
    m_dataType = c.ml8;
    m_comparison = c.ml9;
    // A pending name belongs to the argument just replaced. If it were kept, mvWriteRecords would
    // write the id of the old user or group over the new argument.
    m_pendingName.clear();
    m_pendingWhole = false;
    m_pendingSplit = false;
    m_owner = nullptr;
}

bool WorkflowObjectTransCond::mbReadRecord(const SpWfObject &record)
{
    if (record.mlType != meGetType())
        return false;
    const auto &r = static_cast<const SpWfTransitionConditionInfo &>(record);
    // An argument missing in the vault is kept apart from an empty one: it stays unset and is
    // written back as missing, unless moGetArgument has been called in between.
    m_argument.reset();
    if (r.mbHasArgument)
        m_argument = QString(r.moArgument);
    m_id = int(r.mlID);
    m_transitionId = int(r.mlOwnerID);
    m_key = int(r.mlKey);
    m_third = int(r.mlThird);
    m_argumentType = int(r.mlKind);
    m_text1 = r.mo1;
    m_text2 = r.mo2;
    m_dataType = int(r.ml8);
    m_comparison = int(r.mlComparison);
    m_pendingName.clear();
    m_pendingWhole = false;
    m_pendingSplit = false;
    m_owner = nullptr;
    return true;
}

// Checks only variable conditions (type 2) of transitions in a graph bound to a vault; the rest
// pass. An unknown variable comes back from the look-up as 1, so only ids above 1 count as found.
// mvWriteRecords would drop such a condition without a word, whereas this gives the caller a
// message to show.
HRESULT WorkflowObjectTransCond::mhValidate(QString &message) const
{
    if (meGetType() != WfType_TransCond || m_argumentType != 2 || !m_graph || !m_graph->mpoGetVault())
        return S_OK;
    WorkflowDatabase *db = m_graph->mpoGetDatabase();
    const int id = lookUp([&] { return db->mlGetVariableID(m_text1, m_dataType); }, 1);
    if (id > 1)
        return S_OK;
    // Sought only for the message; its name stays empty if the transition is not listed.
    QString transition;
    for (const RefPtr<WorkflowObject> &o : m_graph->moGetObjects())
        if (o->meGetType() == WfType_Transition && o->miGetId() == m_transitionId)
            transition = o->moGetName();
    message = ts(901,
                 u"The transition \"%1\" has a condition on the variable \"%2\", which the vault does not have. "
                 u"Remove the condition or create the variable.")
                  .arg(transition, m_text1);
    return E_VONK_INVALID_NAME;
}

// Adds one record or none to the list, which gets a plain pointer to a new object. Ids found for
// waiting states and pending names go into the record only. The condition keeps its names, so it
// can be saved into another vault later and be matched there afresh.
void WorkflowObjectTransCond::mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *vault) const
{
    // A state the export file named but did not hold: this vault's state of
    // the names the file gave, else the condition is left out.
    int waitingState = 0;
    if (mbWaitsForState()) {
        waitingState = giFindState(vault, m_stateRef);
        if (waitingState < 2)
            return;
    }
    // A user or group an export file named: this vault's id of the name,
    // else the condition is left out (the import names it).
    // A notification condition takes the look-up's id for a name the vault
    // lacks: 1, "none".
    int namedAgent = 0;
    QString agentNegation;
    if (!m_pendingName.isEmpty() && (m_argumentType == 8 || m_argumentType == 9)) {
        namedAgent = miFindPendingName(vault, &agentNegation);
        if (namedAgent <= 1) {
            if (meGetType() != WfType_NotifCond)
                return;
            namedAgent = 1;
        }
    }
    if (vault && (m_argumentType == 2 || m_argumentType == 4)) {
        // A variable must exist with the condition's type, a category must
        // exist (after an optional "!="); otherwise the condition is left
        // out of the save.
        RefPtr<WorkflowGraph> lookup(new WorkflowGraph(vault));
        WorkflowDatabase *db = lookup->mpoGetDatabase();
        bool keep = true;
        if (m_argumentType == 2) {
            // Although the look-up is given the type, the type of the variable it found is
            // compared too. A variable with the right name and another type does not keep the
            // condition.
            const int id = lookUp([&] { return db->mlGetVariableID(m_text1, m_dataType); }, 1);
            keep = id > 1 && db->miGetVariableType(id) == m_dataType;
        } else {
            const QString argument = moGetArgument();
            const auto known = [&](const QString &name) {
                return lookUp([&] { return db->mlGetDocTypeID(name); }, 0) > 0;
            };
            // The whole text is tried first, so a category whose own name begins with "!=" is
            // found as itself. "!=Drawing" passes if the vault has either "!=Drawing" or
            // "Drawing".
            keep = known(argument) || (argument.startsWith(QStringLiteral("!=")) && known(argument.mid(2)));
        }
        lookup->mvClear();
        if (!keep)
            return;
    }
    auto *r = new SpWfTransitionConditionInfo(meGetType());
    r->mlID = m_id;
    r->mlOwnerID = m_transitionId;
    r->mlKey = m_key;
    r->mlThird = m_third;
    r->mlKind = m_argumentType;
    r->mo1 = m_text1;
    r->mo2 = m_text2;
    r->mbHasArgument = m_argument.has_value() || waitingState != 0;
    if (m_argument)
        r->moArgument = *m_argument;
    // Replaces the argument that was copied just before: a waiting "!=0" for which state 31 was
    // found is written as "!=31".
    if (waitingState != 0)
        r->moArgument = goNegation(moGetArgument()) + QString::number(waitingState);
    // The negation comes from the look-up here and not from the argument, because a name such as
    // "!ops" that was matched as a whole has none.
    if (namedAgent != 0) {
        r->mbHasArgument = true;
        r->moArgument = agentNegation + QString::number(namedAgent);
    }
    r->ml8 = m_dataType;
    r->mlComparison = m_comparison;
    records.push_back(r);
}

bool WorkflowObjectTransCond::gbArgumentIsStateId(int argumentType, int comparison)
{
    // A state condition compares the referenced file's state id for equality
    // under 100 and under the condition page's own "Equal to" (160); 101
    // holds a state id whatever the kind.
    return ((argumentType == 7 || argumentType == 10) && (comparison == 100 || comparison == 160)) || comparison == 101;
}

// Storing and loading must keep the same order of fields, as the record has no field names to tell
// them apart. A field added to one side needs its counterpart on the other and a version test for
// older files.
void WorkflowObjectTransCond::mvSerialize(WfArchive &ar)
{
    if (ar.mbIsStoring()) {
        // An export file carries a transition's condition only with the
        // transition.
        if (ar.mbHasDependencies() && m_transitionId > 0) {
            WorkflowObjectTransition *t = mpoGetOwner();
            if (t && !t->mbCanBeExported())
                return;
        }
        WorkflowObject::mvSerialize(ar);
        mvSerializeGroup(ar);
        QString argument = moGetArgument();
        // An export file names the user (by login) or group of a condition,
        // after the negation the value may begin with: another vault knows
        // them by name, under ids of its own.
        const bool named = ar.mbHasDependencies() && (m_argumentType == 8 || m_argumentType == 9);
        if (named) {
            // A pending whole name ("!ops") keeps its "!" as part of the name.
            const QString negation = m_pendingWhole ? QString() : goNegation(argument);
            // With the argument "!=14" the negation is "!=" and the rest 14. If the look-up
            // answers "ops" for that id, the file gets "!=ops" and a dependency on "ops".
            const QString rest = argument.mid(negation.size());
            bool isId = false;
            const int id = rest.toInt(&isId);
            WorkflowDatabase *db = m_graph ? m_graph->mpoGetDatabase() : nullptr;
            // A name read from an export file and not resolved since, or a
            // workflow outside a vault, keeps the name itself. None (ids 0
            // and 1) has no name: it is written as its id, which the reader
            // takes as none since no dependency names it.
            const QString name = !m_pendingName.isEmpty() ? m_pendingName
                : !isId                                   ? rest
                : db ? (m_argumentType == 8 ? db->moGetUserName(id) : db->moGetGroupName(id))
                     : QString();
            if (!name.isEmpty()) {
                argument = negation + name;
                // Kind 0 goes with users and kind 1 with groups. The loading branch asks for the
                // same kinds, which is how it tells a user whose name is "1" from the id 1 that
                // means none.
                ar.mvAddDependency(m_argumentType == 8 ? 0 : 1, name);
            }
        }
        ar.mvWriteInt32(m_transitionId);
        ar.mvWriteInt32(m_key);
        ar.mvWriteInt32(m_third);
        ar.mvWriteInt32(m_argumentType);
        ar.mvWriteText(m_text1);
        ar.mvWriteText(m_text2);
        ar.mvWriteText(argument);
        ar.mvWriteInt32(m_dataType);
        ar.mvWriteInt32(m_comparison);
        if (m_argumentType == 2 && !m_text1.isEmpty())
            ar.mvAddDependency(2, m_text1);
        if (m_argumentType == 4 && !argument.isEmpty()) {
            // The dependency has to name the category itself, so a leading "!=" or "!" is cut off;
            // the argument already written keeps it.
            QString category = argument;
            if (category.startsWith(QStringLiteral("!=")))
                category = category.mid(2);
            else if (category.startsWith(QLatin1Char('!')))
                category = category.mid(1);
            ar.mvAddDependency(5, category);
        }
        return;
    }
    WorkflowObject::mvSerialize(ar);
    mvSerializeGroup(ar);
    m_transitionId = ar.miReadInt32();
    m_key = ar.miReadInt32();
    m_third = ar.miReadInt32();
    m_argumentType = ar.miReadInt32();
    m_text1 = ar.moReadText();
    m_text2 = ar.moReadText();
    m_argument = ar.moReadText();
    m_dataType = ar.miReadInt32();
    // Records older than version 10 hold no comparison and are read as 160, "Equal to". Reading
    // one regardless would take bytes of the next record.
    m_comparison = ar.miVersion() >= 10 ? ar.miReadInt32() : 160;
    m_stateRef = StateRef();
    // Version 18 (written by an earlier build) follows with the names of the
    // state the argument names.
    if (ar.miVersion() >= 18) {
        m_stateRef.workflowName = ar.moReadText();
        wf::gbParseGuidText(ar.moReadText(), m_stateRef.workflowId);
        m_stateRef.stateName = ar.moReadText();
    }
    // Nothing below may work on values from a broken record. The caller finds the failure in the
    // archive's state.
    if (!ar.mbOk())
        return;
    // Both 5 and -5 give -5, so a file that was itself written with negated ids reads the same
    // way.
    m_transitionId = -std::abs(m_transitionId);
    // Only a state's id names an object read with it; a user's or group's
    // id (a paste's "not equal to" on a user) stays this vault's.
    const bool namesState =
        (m_argumentType == 7 || m_argumentType == 10) && gbArgumentIsStateId(m_argumentType, m_comparison);
    if (namesState)
        m_argument = negatedStateArgument(*m_argument);
    else
        m_stateRef = StateRef();
    // A user or group an export file names (a login or group name, after a
    // negation), digits or not, gets this vault's id for that name. A name
    // the vault lacks, or read without a vault, waits for the save.
    m_pendingName.clear();
    m_pendingWhole = false;
    m_pendingSplit = false;
    if (ar.mbHasDependencies() && (m_argumentType == 8 || m_argumentType == 9)) {
        // The text is read as a whole name and as a negation with a name, and the file's
        // dependencies decide between the two where they can.
        const QString whole = *m_argument;
        const QString negation = goNegation(whole);
        const QString name = whole.mid(negation.size());
        WorkflowDatabase *db = m_graph && m_graph->mpoGetVault() ? m_graph->mpoGetDatabase() : nullptr;
        // A text that begins with "!" names the user or group of the whole
        // text where the file's dependencies name the whole text and not the
        // rest, or, where they tell neither, where the vault holds one
        // ("!ops"). Otherwise the "!" negates.
        const int kind = m_argumentType == 8 ? 0 : 1;
        // None (the id 0 or 1, which no user or group has) is written as
        // that id, and no dependency names it: it reads back as none.
        if ((name == QLatin1String("0") || name == QLatin1String("1")) && !ar.mbNamesDependency(kind, name)
            && !ar.mbNamesDependency(kind, whole)) {
            m_argument = negation + QStringLiteral("1");
            m_owner = nullptr;
            return;
        }
        // Take "!ops". If the dependencies name only "ops", the "!" negates and the whole text is
        // not tried. If they name only "!ops", the text is one name, and "ops" is not tried. If
        // they name both or neither, the vault is asked for "!ops" first and then for "ops".
        m_pendingSplit = !negation.isEmpty() && ar.mbNamesDependency(kind, name) && !ar.mbNamesDependency(kind, whole);
        int id = 1;
        if (!negation.isEmpty() && !m_pendingSplit && db) {
            id = agentId(db, m_argumentType, whole);
            if (id > 1)
                m_argument = QString::number(id);
        }
        if (id <= 1) {
            m_pendingWhole =
                !negation.isEmpty() && ar.mbNamesDependency(kind, whole) && !ar.mbNamesDependency(kind, name);
            id = name.isEmpty() || !db || m_pendingWhole ? 1 : agentId(db, m_argumentType, name);
            // Only a found id replaces the text. Otherwise m_argument stays as read and
            // m_pendingName holds the part to look up; miFindPendingName relies on having both.
            if (id > 1)
                m_argument = negation + QString::number(id);
            else if (m_pendingWhole)
                m_pendingName = whole;
            else if (!name.isEmpty())
                m_pendingName = name;
        }
    }
    m_owner = nullptr;
}

// ---------------------------------------------------------------- extensions

WorkflowObjectTransActExt::WorkflowObjectTransActExt(WorkflowGraph *graph, int id) : WorkflowObject(graph)
{
    m_id = id;
}

void WorkflowObjectTransActExt::mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *) const
{
    // An extension is stored by its action's id and its text; the record gets no id of its own.
    auto *r = new SpWfTransActExtension;
    r->mlOwnerID = m_ownerId;
    r->moExtension = m_extension;
    records.push_back(r);
}

bool WorkflowObjectTransActExt::mbReadRecord(const SpWfObject &record)
{
    if (record.mlType != WfType_TransActExt)
        return false;
    const auto &r = static_cast<const SpWfTransActExtension &>(record);
    m_ownerId = int(r.mlOwnerID);
    m_extension = r.moExtension;
    return true;
}

// ---------------------------------------------------------------- actions

WorkflowObjectTransAct::WorkflowObjectTransAct(WorkflowGraph *graph, int id) : WorkflowObject(graph)
{
    m_id = id;
    mvSetKindName();
}

WorkflowObjectTransAct::~WorkflowObjectTransAct() = default;

QString WorkflowObjectTransAct::goGetKindName(int kind)
{
    switch (kind) {
    case WfAction_SetVariable:
        return ts(82, u"Set variable");
    case WfAction_SendMail:
        return ts(83, u"Send mail");
    case WfAction_IncRevision:
        return ts(84, u"Inc. revision");
    case WfAction_ChangeCategory:
        return QStringLiteral("Change document category");
    case WfAction_ExportXml:
        return ts(736, u"Export data to XML");
    case WfAction_ImportXml:
        return ts(737, u"Import data from XML");
    case WfAction_ExecuteCommand:
        return ts(738, u"Execute command");
    case WfAction_ExecuteTask:
        return ts(739, u"Execute task");
    case WfAction_Comment:
        return ts(744, u"Comment");
    // A kind not listed here has an empty name and is no error.
    default:
        return QString();
    }
}

// Drops the pointers to other objects but keeps the ids, m_approverIds among them, so that
// mvLinkIndexed can build the links again.
void WorkflowObjectTransAct::mvUnlink()
{
    m_owner = nullptr;
    m_extensions.clear();
    m_approvers.clear();
}

// Gathers from the listed objects the approvers and extensions that name this action. It can run
// repeatedly, since an object already held is not added a second time.
void WorkflowObjectTransAct::mvLinkIndexed(const WfLinkIndex &index)
{
    for (const RefPtr<WorkflowObject> &o : index.moGetList()) {
        if (o->meGetType() == WfType_MappedApprover) {
            auto *a = static_cast<WorkflowObjectMappedApprover *>(o.get());
            // An approver stored as an object of its own still names the id the action had in the
            // file. If that was 15, the action has m_previousId -15 and the approver was read with
            // m_actionId -15. They meet here, and the approver is then pointed at the action's
            // present id.
            if (a->m_actionId != m_id && a->m_actionId != m_previousId)
                continue;
            a->m_actionId = m_id;
            if (std::none_of(m_approvers.begin(), m_approvers.end(),
                             [a](const RefPtr<WorkflowObjectMappedApprover> &k) { return k.get() == a; }))
                m_approvers.emplace_back(a);
            continue;
        }
        if (o->meGetType() != WfType_TransActExt)
            continue;
        auto *e = static_cast<WorkflowObjectTransActExt *>(o.get());
        if (e->m_ownerId != m_id)
            continue;
        bool known = false;
        for (const RefPtr<WorkflowObjectTransActExt> &k : m_extensions)
            known = known || k.get() == e;
        if (!known)
            m_extensions.emplace_back(e);
    }
    // Approver objects come from an archive; an action loaded from the
    // vault has its ids in its record and no objects yet.
    if (!m_approvers.empty())
        mvRebuildApproverIds();
}

// The approver is held by the action and listed in the graph, if there is one. m_approverIds is
// not changed, so callers that need both in step have to see to that.
void WorkflowObjectTransAct::mvCreateMappedApprover(int userId, const QString &name)
{
    RefPtr<WorkflowObjectMappedApprover> a(new WorkflowObjectMappedApprover(m_graph.get()));
    a->m_userId = userId;
    a->m_userName = name;
    a->m_actionId = m_id;
    m_approvers.push_back(a);
    if (m_graph)
        m_graph->mvAddObject(a.get());
}

// Makes approver objects from the ids the action holds. With the override set that is at most one,
// and -1 means there is none. The objects are added to those already held, so
// mvRemoveMappedApprovers should run first where there are some.
void WorkflowObjectTransAct::mvCreateMappedApprovers()
{
    WorkflowDatabase *db = m_graph && m_graph->mpoGetVault() ? m_graph->mpoGetDatabase() : nullptr;
    auto name = [db](int id) {
        if (!db)
            return QString();
        try {
            return db->moGetUserName(id);
        } catch (const ComError &) {
            return QString(); // the approver keeps its id
        }
    };
    if (m_override) {
        if (m_overrideApproverId != -1)
            mvCreateMappedApprover(m_overrideApproverId, name(m_overrideApproverId));
        return;
    }
    for (int id : m_approverIds)
        mvCreateMappedApprover(id, name(id));
}

void WorkflowObjectTransAct::mvRemoveMappedApprovers()
{
    // The action's list is emptied before the graph is touched, and `gone` keeps the objects alive
    // until the loop is done. The graph is asked first whether it still lists an approver, as it
    // may have been removed there already.
    std::vector<RefPtr<WorkflowObjectMappedApprover>> gone;
    gone.swap(m_approvers);
    if (!m_graph)
        return;
    for (const RefPtr<WorkflowObjectMappedApprover> &a : gone) {
        if (m_graph->mbIsListed(a.get()))
            m_graph->mvRemoveObject(a.get());
    }
}

// Brings the ids in line with the approver objects. With the override set and approvers present,
// the first one gives the override id and the list of ids stays empty; otherwise every approver's
// user id is listed.
void WorkflowObjectTransAct::mvRebuildApproverIds()
{
    m_approverIds.clear();
    if (m_override && !m_approvers.empty()) {
        m_overrideApproverId = m_approvers.front()->m_userId;
        return;
    }
    for (const RefPtr<WorkflowObjectMappedApprover> &a : m_approvers)
        m_approverIds.push_back(a->m_userId);
}

std::vector<WorkflowObjectMappedApprover *> WorkflowObjectTransAct::moGetMappedApprovers() const
{
    std::vector<WorkflowObjectMappedApprover *> out;
    for (const RefPtr<WorkflowObjectMappedApprover> &a : m_approvers)
        out.push_back(a.get());
    return out;
}

void WorkflowObjectTransAct::mvSetOwnerId(int id)
{
    m_ownerId = id;
    // The cached owner belongs to the old id; mpoGetOwner looks up the new one when next asked.
    m_owner = nullptr;
}

WorkflowObjectTransition *WorkflowObjectTransAct::mpoGetOwner()
{
    if (!m_graph || m_ownerId <= 0)
        return nullptr;
    if (!m_owner)
        m_owner = ownerIn<WorkflowObjectTransition>(m_graph.get(), m_ownerId);
    return m_owner;
}

QString WorkflowObjectTransAct::moGetUserName(int nameKind)
{
    // Id 1 means no user. A name that stands beside it came from an archive and has not been
    // matched yet, and it is returned as it is. A name found by id is cached until mbReadRecord
    // clears it. Errors of the look-up go on to the caller.
    if (m_userId == 1 || !m_userName.isEmpty() || !m_graph)
        return m_userName;
    WorkflowDatabase *db = m_graph->mpoGetDatabase();
    m_userName = nameKind == 2 ? db->moGetUserLoginOrFullName(m_userId) : db->moGetUserName(m_userId);
    return m_userName;
}

QString WorkflowObjectTransAct::moGetGroupName()
{
    if (m_groupId == 1 || !m_groupName.isEmpty() || !m_graph)
        return m_groupName;
    m_groupName = m_graph->mpoGetDatabase()->moGetGroupName(m_groupId);
    return m_groupName;
}

QString WorkflowObjectTransAct::moGetVariableName()
{
    if (m_variableId == 1 || !m_variableName.isEmpty() || !m_graph)
        return m_variableName;
    m_variableName = m_graph->mpoGetDatabase()->moGetVariableName(m_variableId);
    return m_variableName;
}

QString WorkflowObjectTransAct::moGetExportScriptName()
{
    // For export scripts and tasks 0 means none, unlike users, groups and variables, where it is
    // 1.
    if (m_exportScriptId == 0 || !m_exportScriptName.isEmpty() || !m_graph)
        return m_exportScriptName;
    m_exportScriptName = m_graph->mpoGetDatabase()->moGetExportScriptName(m_exportScriptId);
    return m_exportScriptName;
}

QString WorkflowObjectTransAct::moGetTaskName()
{
    if (m_taskId == 0 || !m_taskName.isEmpty() || !m_graph)
        return m_taskName;
    m_taskName = m_graph->mpoGetDatabase()->moGetTaskName(m_taskId);
    return m_taskName;
}

QString WorkflowObjectTransAct::moGetMessage()
{
    // Stored actions come with their message.
    if (!m_message)
        m_message = QString();
    return *m_message;
}

bool WorkflowObjectTransAct::mbHasExtension(const QString &text) const
{
    for (const RefPtr<WorkflowObjectTransActExt> &e : m_extensions) {
        if (e->m_extension == text)
            return true;
    }
    return false;
}

void WorkflowObjectTransAct::mvAddExtension(const QString &text)
{
    if (mbHasExtension(text))
        return;
    RefPtr<WorkflowObjectTransActExt> e(new WorkflowObjectTransActExt(m_graph.get(), 0));
    e->m_ownerId = m_id;
    e->m_extension = text.toLower();
    m_extensions.push_back(e);
    // Listing the extension in the graph matters for saving, since the action's own mvWriteRecords
    // writes no extensions.
    if (m_graph)
        m_graph->mvAddObject(e.get());
}

void WorkflowObjectTransAct::mvRemoveAllExtensions()
{
    // Same order as in mvRemoveMappedApprovers: first empty the action's list, then take the
    // objects out of the graph while `gone` still holds them.
    std::vector<RefPtr<WorkflowObjectTransActExt>> gone;
    gone.swap(m_extensions);
    if (!m_graph)
        return;
    for (const RefPtr<WorkflowObjectTransActExt> &e : gone) {
        if (m_graph->mbIsListed(e.get()))
            m_graph->mvRemoveObject(e.get());
    }
}

std::vector<QString> WorkflowObjectTransAct::moGetExtensions() const
{
    std::vector<QString> out;
    for (const RefPtr<WorkflowObjectTransActExt> &e : m_extensions)
        out.push_back(e->m_extension);
    return out;
}

std::vector<WorkflowObject *> WorkflowObjectTransAct::moGetExtensionObjects() const
{
    std::vector<WorkflowObject *> out;
    for (const RefPtr<WorkflowObjectTransActExt> &e : m_extensions)
        out.push_back(e.get());
    return out;
}

// Copies the settings but not the identity: m_id stays, and the extensions are made anew as
// objects that belong to this action. Approvers are copied as ids only, so mvCreateMappedApprovers
// has to follow where objects are wanted.
void WorkflowObjectTransAct::mvCopyFrom(WorkflowObjectTransAct &other)
{
    // Goes through the setter so that an owner cached for the former id is dropped.
    mvSetOwnerId(other.m_ownerId);
    m_kind = other.m_kind;
    m_kindName = other.m_kindName;
    m_description = other.m_description;
    m_variableId = other.m_variableId;
    m_variableName = other.m_variableName;
    m_configuration = other.m_configuration;
    m_value = other.m_value;
    m_userId = other.m_userId;
    m_userName = other.m_userName;
    m_groupId = other.m_groupId;
    m_groupName = other.m_groupName;
    m_message = other.moGetMessage();
    m_exportScriptId = other.m_exportScriptId;
    m_exportScriptName = other.m_exportScriptName;
    m_flags = other.m_flags;
    m_taskId = other.m_taskId;
    m_taskName = other.m_taskName;
    m_versionComment = other.m_versionComment;
    m_transitionComment = other.m_transitionComment;
    m_revisionComment = other.m_revisionComment;
    for (const QString &e : other.moGetExtensions())
        mvAddExtension(e);
    m_overrideApproverId = other.m_overrideApproverId;
    m_override = other.m_override;
    m_approverIds = other.m_approverIds;
}

void WorkflowObjectTransAct::mvAssignTemporaryId()
{
    // Called for its effect: a message not set so far becomes an empty one, as an action that was
    // not loaded has none stored.
    moGetMessage();
    m_id = wf::miNextTemporaryId(wf::IdCounter::TransAct);
    // Extensions and approvers refer to the action by id. Without this step mvLinkIndexed would no
    // longer find them after the change.
    for (const RefPtr<WorkflowObjectTransActExt> &e : m_extensions)
        e->m_ownerId = m_id;
    for (const RefPtr<WorkflowObjectMappedApprover> &a : m_approvers)
        a->m_actionId = m_id;
}

bool WorkflowObjectTransAct::mbReadRecord(const SpWfObject &record)
{
    if (record.mlType != WfType_TransAct)
        return false;
    const auto &r = static_cast<const SpWfTransitionActionInfo &>(record);
    m_message.reset();
    if (r.mbHasMessage)
        m_message = QString(r.moMessage);
    m_id = int(r.mlID);
    m_ownerId = int(r.mlOwnerID);
    m_kind = int(r.mlKind);
    m_description = r.moDescription;
    m_variableId = int(r.mlVariableID);
    m_configuration = r.moConfiguration;
    m_value = r.moValue;
    m_userId = int(r.mlUserID);
    m_groupId = int(r.mlGroupID);
    m_exportScriptId = int(r.mlExportScriptID);
    // The override travels as one bit of the stored flags but is held here in m_override. It is
    // taken out of m_flags, and mvWriteRecords puts it back.
    m_flags = int(r.mlFlags) & ~kOverrideFlag;
    m_taskId = int(r.mlTaskID);
    m_override = (r.mlFlags & kOverrideFlag) != 0;
    m_approverIds.clear();
    // A record has either one overriding approver or a list. The other side is reset, with -1 for
    // no overriding approver.
    if (m_override) {
        m_overrideApproverId = int(r.mlOverrideApproverID);
    } else {
        m_overrideApproverId = -1;
        for (long id : r.moApproverIDs)
            m_approverIds.push_back(int(id));
    }
    mvSetKindName();
    m_userName.clear();
    m_groupName.clear();
    m_variableName.clear();
    m_owner = nullptr;
    return true;
}

// Writes one record, after turning names that have no id yet into ids of the target vault. What
// happens to an unknown name depends on its kind: a missing user, group or export script ends the
// save with an error, while a missing variable or task leaves just this action out. The ids found
// go into the record only, so the object can be saved into another vault as well.
void WorkflowObjectTransAct::mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *vault) const
{
    int userId = m_userId, groupId = m_groupId, variableId = m_variableId, scriptId = m_exportScriptId,
        taskId = m_taskId;
    // A name beside an id that means none is still to be matched. With ids throughout, or with no
    // names at all, no look-up graph is made.
    const bool pending = (userId <= 1 && !m_userName.isEmpty()) || (groupId <= 1 && !m_groupName.isEmpty())
        || (variableId <= 1 && !m_variableName.isEmpty()) || (scriptId < 1 && !m_exportScriptName.isEmpty())
        || (taskId < 1 && !m_taskName.isEmpty());
    if (pending && vault) {
        // Names carried by a pasted or imported action name things of the
        // vault the workflow is saved into.
        RefPtr<WorkflowGraph> lookup(new WorkflowGraph(vault));
        WorkflowDatabase *db = lookup->mpoGetDatabase();
        // Clears the look-up graph on every way out, including the early returns and the errors
        // thrown below.
        struct Release
        {
            WorkflowGraph *g;
            ~Release() { g->mvClear(); }
        } release {lookup.get()};
        auto fail = [&](std::uint32_t id, const char16_t *text, const QString &name) {
            gErrLog().mbAddEntry(ts(id, text).arg(ts(114, u"Database access failure"), name), E_VONK_DATABASE_ACCESS,
                                 QStringLiteral("WorkflowObjectTransAct::mvAddToList"));
            hs::com::throwComError(E_VONK_DATABASE_ACCESS, ts(id, text).arg(ts(114, u"Database access failure"), name));
        };
        if (userId <= 1 && !m_userName.isEmpty()) {
            // "Admin" is user 2 without any look-up. For others the login is tried first and then
            // the user's name, so "jsmith" and "John Smith" can both lead to the same user.
            userId = m_userName.compare(QStringLiteral("Admin"), Qt::CaseInsensitive) == 0
                ? 2
                : lookUp([&] { return db->mlGetUserIDFromLogin(m_userName); }, 1);
            if (userId <= 1)
                userId = lookUp([&] { return db->mlGetUserID(m_userName); }, 1);
            if (userId == 1)
                fail(117, u"%1\nFailed to get ID of user %2.", m_userName);
        }
        if (groupId <= 1 && !m_groupName.isEmpty()) {
            groupId = lookUp([&] { return db->mlGetGroupID(m_groupName); }, 1);
            if (groupId == 1)
                fail(116, u"%1\nFailed to get ID of group %2.", m_groupName);
        }
        // Names are matched only where the kind of action uses them. A leftover variable name on a
        // mail action cannot drop that action from the save.
        if (m_kind == WfAction_SetVariable && variableId <= 1 && !m_variableName.isEmpty()) {
            variableId = lookUp([&] { return db->mlGetVariableID(m_variableName, 0); }, 1);
            if (variableId <= 1)
                return; // a variable the vault does not know: the action is left out
        }
        if (m_kind == WfAction_ExportXml && scriptId < 1 && !m_exportScriptName.isEmpty()) {
            scriptId = lookUp([&] { return db->mlGetExportScriptID(m_exportScriptName); }, 0);
            if (scriptId < 1) {
                const QString text = QStringLiteral("%1\n%2").arg(
                    ts(114, u"Database access failure"), ErrCode(E_VONK_TRADEWICK_EXPORT_SCRIPT_NOT_FOUND).moGetText());
                gErrLog().mbAddEntry(text, E_VONK_DATABASE_ACCESS,
                                     QStringLiteral("WorkflowObjectTransAct::mvAddToList"));
                hs::com::throwComError(E_VONK_DATABASE_ACCESS, text);
            }
        }
        if (m_kind == WfAction_ExecuteTask && taskId < 1 && !m_taskName.isEmpty()) {
            taskId = lookUp([&] { return db->mlGetTaskID(m_taskName); }, 0);
            if (taskId < 1)
                return; // a task the vault does not know: the action is left out
        }
    }
    auto *r = new SpWfTransitionActionInfo;
    r->mlID = m_id;
    r->mlOwnerID = m_ownerId;
    r->mlKind = m_kind;
    r->moDescription = m_description;
    r->mlVariableID = variableId;
    r->moConfiguration = m_configuration;
    r->moValue = m_value;
    r->mlUserID = userId;
    r->mlGroupID = groupId;
    r->mlExportScriptID = scriptId;
    r->mbHasMessage = m_message.has_value();
    if (m_message)
        r->moMessage = *m_message;
    r->mlFlags = m_flags;
    r->mlTaskID = taskId;
    // Approvers and the override bit matter to "Set variable" only and are not written for other
    // kinds.
    if (m_kind == WfAction_SetVariable) {
        if (m_override)
            r->mlFlags |= kOverrideFlag;
        r->mlOverrideApproverID = m_overrideApproverId;
        // With the override set the list is not written, which mirrors mbReadRecord, where a
        // record has the one or the other.
        if (!m_override) {
            for (int id : m_approverIds)
                r->moApproverIDs.push_back(id);
        }
    }
    records.push_back(r);
}

// Writes names in place of the ids of users, groups, variables, scripts and tasks. On loading they
// are matched in the graph's vault or left for mvWriteRecords. Fields that came later are read
// behind version tests, so new ones belong at the end, with a test of their own.
void WorkflowObjectTransAct::mvSerialize(WfArchive &ar)
{
    if (ar.mbIsStoring()) {
        if (ar.mbHasDependencies() && m_ownerId > 0) {
            WorkflowObjectTransition *t = mpoGetOwner();
            if (t && !t->mbCanBeExported())
                return;
        }
        WorkflowObject::mvSerialize(ar);
        WorkflowDatabase *db = m_graph ? m_graph->mpoGetDatabase() : nullptr;
        // The names are fetched before the action's own fields are written. These getters fill the
        // name caches, and a look-up that throws here leaves none of those fields half written.
        const QString variable = moGetVariableName();
        const QString user = moGetUserName();
        const QString group = moGetGroupName();
        const QString script = moGetExportScriptName();
        const QString task = moGetTaskName();
        ar.mvWriteInt32(m_ownerId);
        ar.mvWriteInt32(m_kind);
        ar.mvWriteText(m_description);
        ar.mvWriteText(variable);
        // The type goes along so that the loading side can look for a variable of the same name
        // and type; 0 is written where there is no variable.
        ar.mvWriteInt32(db && m_variableId > 1 ? db->miGetVariableType(m_variableId) : 0);
        ar.mvWriteText(m_configuration);
        ar.mvWriteText(m_value);
        ar.mvWriteText(user);
        ar.mvWriteText(group);
        ar.mvWriteText(moGetMessage());
        ar.mvWriteInt32(std::int32_t(m_extensions.size()));
        for (const RefPtr<WorkflowObjectTransActExt> &e : m_extensions)
            ar.mvWriteText(e->m_extension);
        ar.mvWriteText(script);
        ar.mvWriteInt32(m_flags);
        ar.mvWriteText(task);
        ar.mvWriteByte(m_override);
        // The clipboard carries the approvers with their names; an export
        // file carries them as objects of their own.
        if (ar.mbHasDependencies()) {
            ar.mvWriteInt32(0);
        } else {
            std::vector<int> ids = m_approverIds;
            // The override replaces the list: the one overriding approver is written, or none if
            // its id is -1.
            if (m_override)
                ids = m_overrideApproverId == -1 ? std::vector<int>() : std::vector<int> {m_overrideApproverId};
            ar.mvWriteInt32(std::int32_t(ids.size()));
            for (int id : ids) {
                // A temporary object, never listed in the graph, that serves only to write the
                // record. Its name comes from a held approver with the same user id, and failing
                // that from the vault.
                RefPtr<WorkflowObjectMappedApprover> a(new WorkflowObjectMappedApprover(m_graph.get()));
                a->m_userId = id;
                a->m_actionId = m_id;
                for (const RefPtr<WorkflowObjectMappedApprover> &k : m_approvers) {
                    if (k->m_userId == id)
                        a->m_userName = k->m_userName;
                }
                if (a->m_userName.isEmpty() && db) {
                    try {
                        a->m_userName = db->moGetUserName(id);
                    } catch (const ComError &) {
                        a->m_userName.clear(); // the paste keeps the id
                    }
                }
                a->mvSerialize(ar);
            }
        }
        // Approvers written as objects of their own refer to this id. On loading it becomes
        // m_previousId.
        ar.mvWriteInt32(m_id);
        // Empty names need no test here, since mvAddDependency ignores them.
        if (m_kind == WfAction_ExportXml)
            ar.mvAddDependency(13, script);
        ar.mvAddDependency(2, variable);
        // User 2 is Admin, whom mvWriteRecords finds by name in the target vault, so the file need
        // not list that user.
        if (m_userId != 2)
            ar.mvAddDependency(0, user);
        ar.mvAddDependency(1, group);
        ar.mvAddDependency(26, task);
        return;
    }
    // The common part reads the id from the file into m_id. The action was made with an id of its
    // own, which must not be lost, as other objects are tied to it.
    const int newId = m_id;
    WorkflowObject::mvSerialize(ar);
    m_id = newId; // an action keeps the id it was made with
    WorkflowDatabase *db = m_graph ? m_graph->mpoGetDatabase() : nullptr;
    const int version = ar.miVersion();
    m_message = QString();
    // Id 1 beside a name is the mark of a name still to be matched, which mvWriteRecords looks
    // for. Users and groups are not looked up at this point.
    m_userId = 1;
    m_groupId = 1;
    m_ownerId = ar.miReadInt32();
    m_kind = ar.miReadInt32();
    m_description = ar.moReadText();
    m_variableName = ar.moReadText();
    const int variableType = ar.miReadInt32();
    m_configuration = ar.moReadText();
    m_value = ar.moReadText();
    m_userName = ar.moReadText();
    m_groupName = ar.moReadText();
    m_message = ar.moReadText();
    if (!ar.mbOk())
        return;
    // An unknown variable gets 1 but keeps its name, so the save can try again in its vault.
    m_variableId = m_variableName.isEmpty() || !db
        ? 1
        : lookUp([&] { return db->mlGetVariableID(m_variableName, variableType); }, 1);
    m_extensions.clear();
    if (version >= 3) {
        // The extensions are listed by the block reader after the action.
        const int count = ar.miReadCount();
        for (int i = 0; i < count && ar.mbOk(); ++i) {
            const QString text = ar.moReadText().toLower();
            if (!ar.mbOk())
                return;
            if (mbHasExtension(text))
                continue;
            RefPtr<WorkflowObjectTransActExt> e(new WorkflowObjectTransActExt(m_graph.get(), 0));
            e->m_extension = text;
            m_extensions.push_back(e);
        }
    }
    if (version >= 4) {
        m_exportScriptName = ar.moReadText();
        m_exportScriptId = m_exportScriptName.isEmpty() || !db
            ? 0
            : lookUp([&] { return db->mlGetExportScriptID(m_exportScriptName); }, 0);
    }
    // Older records lack these fields, and the action then keeps the values it was made with.
    if (version >= 5)
        m_flags = ar.miReadInt32();
    if (version >= 6) {
        m_taskName = ar.moReadText();
        m_taskId = m_taskName.isEmpty() || !db ? 0 : lookUp([&] { return db->mlGetTaskID(m_taskName); }, 0);
    }
    m_approvers.clear();
    if (version >= 12) {
        m_override = ar.mbReadByte();
        const int count = ar.miReadCount();
        for (int i = 0; i < count && ar.mbOk(); ++i) {
            // Each approver is a full record with its type id in front. A different type means
            // that the reading position is off, and the archive is failed there.
            if (!ar.mbExpectType(WfType_MappedApprover))
                return;
            RefPtr<WorkflowObjectMappedApprover> a(new WorkflowObjectMappedApprover(m_graph.get()));
            a->mvSerialize(ar);
            if (!ar.mbOk())
                return;
            // These approvers came with the action, so they take its present id at once and need
            // no match by m_previousId.
            a->m_actionId = m_id;
            m_approvers.push_back(a);
        }
        mvRebuildApproverIds();
        // Approvers written as objects of their own name this id.
        const int previous = ar.miReadInt32();
        // Kept negated to compare equal to the m_actionId of approvers read on their own, which
        // mvSerialize of the approver negates too.
        m_previousId = previous > 0 ? -previous : previous;
    }
    if (!ar.mbOk())
        return;
    // Unknown kinds and flags outside the run-for bits are refused.
    if (m_kind < WfAction_SetVariable || m_kind > WfAction_Comment || (m_flags & ~7) != 0)
        return ar.mvFail();
    m_ownerId = -std::abs(m_ownerId);
    // Only now, with the whole record accepted, do the extensions and approvers go to the archive
    // for listing. A refused record hands over nothing.
    for (const RefPtr<WorkflowObjectTransActExt> &e : m_extensions) {
        e->m_ownerId = m_id;
        ar.mvKeepInline(e.get());
    }
    for (const RefPtr<WorkflowObjectMappedApprover> &a : m_approvers)
        ar.mvKeepInline(a.get());
    mvSetKindName();
    m_owner = nullptr;
}

// Used both for approvers written within an action on the clipboard and for those that stand alone
// in an export file. Storing skips an approver marked for it, but only in an export file.
void WorkflowObjectMappedApprover::mvSerialize(WfArchive &ar)
{
    if (ar.mbIsStoring()) {
        if (ar.mbHasDependencies() && m_skipOnExport)
            return;
        WorkflowObject::mvSerialize(ar);
        ar.mvWriteText(m_userName);
        ar.mvWriteInt32(m_userId);
        ar.mvWriteInt32(m_actionId);
        if (ar.mbHasDependencies() && m_graph && m_graph->mpoGetVault() && !m_userName.isEmpty())
            ar.mvAddDependency(0, m_userName);
        return;
    }
    WorkflowObject::mvSerialize(ar);
    // Records up to version 11 have no fields beyond the common part.
    if (ar.miVersion() > 11) {
        m_userName = ar.moReadText();
        m_userId = ar.miReadInt32();
        if (!ar.mbOk())
            return;
        // The user is matched by name in the vault the block is read into.
        if (!m_userName.isEmpty() && m_graph && m_graph->mpoGetVault()) {
            WorkflowDatabase *db = m_graph->mpoGetDatabase();
            int id = m_userName.compare(QStringLiteral("Admin"), Qt::CaseInsensitive) == 0
                ? 2
                : lookUp([&] { return db->mlGetUserIDFromLogin(m_userName); }, 1);
            // Same order as for an action's user: Admin, then login, then name. If none matches,
            // the id from the file stays.
            if (id <= 1)
                id = lookUp([&] { return db->mlGetUserID(m_userName); }, 1);
            if (id > 1)
                m_userId = id;
        }
        m_actionId = ar.miReadInt32();
    }
    // The action's id names an object of the archive and is negated like other such references; an
    // action that read the approver itself sets its own id afterwards. The user id names someone
    // in the vault and is kept positive.
    m_actionId = -std::abs(m_actionId);
    m_userId = std::abs(m_userId);
}
