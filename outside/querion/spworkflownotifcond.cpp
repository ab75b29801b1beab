// The conditions of conditional transition notifications: their rows, how
// a workflow save numbers new condition groups and replaces the rows, and
// how a load hands them over.

#include "outside/querion/db.h"
#include "outside/querion/spworkflownotifcondimpl.h"

#include "outside/querion/schema.h"

#include "platform/hresult_codes.h"

#include <QHash>

namespace querion::wfnotifcond {
namespace {

// Keeps the conditions of notifications in their own table and gives new condition groups their
// stored ids. During a workflow save, numberConditionGroups has to run over the records first: it
// rewrites the group ids inside them, and save then writes those ids as it finds them. Like the
// transition conditions, the rows are deleted and inserted again, with known ids kept. Rows are
// found by their own workflow id, without going through the transitions table.
#define QNC_TRY(expr)                                                                                                  \
    do {                                                                                                               \
        HRESULT hrTry_ = (expr);                                                                                       \
        if (FAILED(hrTry_))                                                                                            \
            return hrTry_;                                                                                             \
    } while (0)

// These numbers decide which type a record is cast to, so they must match the type the record was
// built with.
constexpr long kNotification = 12;
constexpr long kNotifCondition = 19;

} // namespace

HRESULT load(Db &db, qint64 workflowId, Lst<SpWfObject *> &records)
{
    Rows rows;
    QNC_TRY(db.exec("SELECT id, transition_id, cond_key, third, kind, text1, text2, argument, eighth, comparison,"
                    " condition_id FROM wf_notif_conditions WHERE workflow_id = ? ORDER BY id",
                    {workflowId}, &rows));
    for (const Row &r : rows) {
        // The struct is shared with transition conditions; the type passed here keeps these
        // records apart from those of type 9.
        auto *c = new SpWfTransitionConditionInfo(kNotifCondition);
        c->mlID = L(r[0]);
        c->mlOwnerID = L(r[1]);
        c->mlKey = L(r[2]);
        c->mlThird = L(r[3]);
        c->mlKind = L(r[4]);
        c->mo1 = r[5].toString();
        c->mo2 = r[6].toString();
        c->mbHasArgument = true;
        c->moArgument = r[7].toString();
        c->ml8 = L(r[8]);
        c->mlComparison = L(r[9]);
        // Ties the condition to the notifications that carry the same group id.
        c->mlConditionID = L(r[10]);
        records.AddTail(c);
    }
    return S_OK;
}

// Changes the records themselves, although the list is const, because the list holds pointers. A
// notification and two conditions with -5 and another condition with -7 draw two ids: the first
// three share one and the last gets the other.
HRESULT numberConditionGroups(Db &db, const Lst<SpWfObject *> &records)
{
    // A condition id below -1 is one the editor drew or read from an
    // archive: the notifications and the conditions that share it get one
    // new stored id (-1 to 1 name no group).
    QHash<long, long> stored;
    auto mapped = [&](long id, long &out) -> HRESULT {
        if (id >= -1) {
            out = id;
            return S_OK;
        }
        const auto it = stored.constFind(id);
        if (it != stored.constEnd()) {
            out = *it;
            return S_OK;
        }
        qint64 fresh = 0;
        // A failure here leaves only the lambda; the same macro around each call below passes it
        // on. Records handled before that keep their new ids.
        QNC_TRY(nextId(db, "wf_notif_condition_groups", fresh));
        stored.insert(id, long(fresh));
        out = long(fresh);
        return S_OK;
    };
    for (LstPos p = records.GetHeadPosition(); p;) {
        SpWfObject *r = records.GetNext(p);
        if (r->mlType == kNotification) {
            auto *n = static_cast<SpWfNotification *>(r);
            // The same field is input and output. The id is taken by value, so writing the result
            // cannot change the key that was looked up.
            QNC_TRY(mapped(n->mlConditionID, n->mlConditionID));
        } else if (r->mlType == kNotifCondition) {
            auto *c = static_cast<SpWfTransitionConditionInfo *>(r);
            QNC_TRY(mapped(c->mlConditionID, c->mlConditionID));
        }
    }
    return S_OK;
}

HRESULT save(Db &db, qint64 workflowId, const Lst<SpWfObject *> &records, const std::function<long(long)> &transition,
             const QSet<qint64> &keptTransitions)
{
    QSet<qint64> known;
    Rows rows;
    // Read before the DELETE, since these ids decide which records may keep their number.
    QNC_TRY(db.exec("SELECT id FROM wf_notif_conditions WHERE workflow_id = ?", {workflowId}, &rows));
    for (const Row &r : rows)
        known.insert(r[0].toLongLong());
    QNC_TRY(db.exec("DELETE FROM wf_notif_conditions WHERE workflow_id = ?", {workflowId}));
    for (LstPos p = records.GetHeadPosition(); p;) {
        const SpWfObject *r = records.GetNext(p);
        if (r->mlType != kNotifCondition)
            continue;
        const auto *c = static_cast<const SpWfTransitionConditionInfo *>(r);
        // A condition goes with the transition it belongs to.
        const qint64 owner = transition(c->mlOwnerID);
        // The owner is compared after mapping, because the set holds stored transition ids.
        // Conditions of other transitions are not written back.
        if (!keptTransitions.contains(owner))
            continue;
        qint64 id = c->mlID;
        if (id <= 0 || !known.contains(id))
            QNC_TRY(nextId(db, "wf_notif_conditions", id));
        // A second record with the same id no longer finds it in known and draws a new one, so the
        // inserts do not collide.
        known.remove(id);
        QNC_TRY(
            db.exec("INSERT INTO wf_notif_conditions (id, workflow_id, transition_id, condition_id, cond_key,"
                    " third, kind, text1, text2, argument, eighth, comparison)"
                    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    {id, workflowId, owner, qint64(c->mlConditionID), qint64(c->mlKey), qint64(c->mlThird),
                     qint64(c->mlKind), QString(c->mo1), QString(c->mo2),
                     c->mbHasArgument ? QString(c->moArgument) : QString(), qint64(c->ml8), qint64(c->mlComparison)}));
    }
    return S_OK;
}

HRESULT deleteWorkflowRows(Db &db, qint64 workflowId)
{
    return db.exec("DELETE FROM wf_notif_conditions WHERE workflow_id = ?", {workflowId});
}

} // namespace querion::wfnotifcond
