#pragma once
// The workflow save and load of transition conditions and transition
// actions (internal to the data layer).

#include "outside/querion/db.h"
#include "outside/querion/spworkflowcond.h"

#include <QHash>
#include <QSet>

#include <functional>

namespace querion::wfcond {

// Appends the conditions of the workflow's transitions and of its
// condition transition, then its actions with their extensions.
HRESULT load(Db &db, qint64 workflowId, qint64 conditionTransitionId, Lst<SpWfObject *> &records);

// Replaces the conditions and actions of the workflow's transitions by
// those of the records whose transition stays (ids mapped by `transition`).
HRESULT save(Db &db, qint64 workflowId, const Lst<SpWfObject *> &records, const std::function<long(long)> &transition,
             const QSet<qint64> &keptTransitions);

// Replaces the conditions of the workflow's condition transition.
HRESULT saveConditionTransition(Db &db, qint64 transitionId, const Lst<SpWfObject *> &records);

// Removes the actions of a deleted workflow (its conditions go with its
// transitions).
HRESULT deleteWorkflowRows(Db &db, qint64 workflowId);

// The stored body of a transition: the builder's text with its values as
// literals of the engine.
HRESULT render(Engine engine, const QString &sql, const QVariantList &values, QString &out);

} // namespace querion::wfcond
