#pragma once
// The workflow save and load of notification conditions (internal to the
// data layer).

#include "outside/querion/db.h"
#include "outside/querion/spwfroles.h"
#include "outside/querion/spworkflowcond.h"

#include <QSet>

#include <functional>

namespace querion::wfnotifcond {

// Appends the notification conditions of the workflow's transitions.
HRESULT load(Db &db, qint64 workflowId, Lst<SpWfObject *> &records);

// Gives the condition groups the editor numbered (ids below -1) new stored
// ids, in the notifications and the conditions of the records alike; runs
// before the notifications are written.
HRESULT numberConditionGroups(Db &db, const Lst<SpWfObject *> &records);

// Replaces the workflow's notification conditions by those of the records
// whose transition stays (ids mapped by `transition`).
HRESULT save(Db &db, qint64 workflowId, const Lst<SpWfObject *> &records, const std::function<long(long)> &transition,
             const QSet<qint64> &keptTransitions);

// Removes the rows of a deleted workflow.
HRESULT deleteWorkflowRows(Db &db, qint64 workflowId);

} // namespace querion::wfnotifcond
