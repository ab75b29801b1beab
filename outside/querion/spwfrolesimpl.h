#pragma once
// The workflow save and load of roles, role members, notifications and
// revision-counter increments (internal to the data layer).

#include "outside/querion/db.h"
#include "outside/querion/spuser.h"
#include "outside/querion/spwfroles.h"

#include <QHash>

#include <functional>
#include <vector>

namespace querion::wfextra {

// Appends the workflow's revision numbers and components, roles, role
// members, notifications and increments to the records of a load.
HRESULT load(Db &db, qint64 workflowId, Lst<SpWfObject *> &records);

// Writes the roles of a save and their members; roleIds maps the ids of
// the records (negative for new roles) to the stored ids.
HRESULT saveRoles(Db &db, qint64 workflowId, const Lst<SpWfObject *> &records, QHash<long, long> &roleIds);

// How the ids of a save map to stored ids, and which owners stay.
struct OwnerMaps
{
    std::function<long(long)> state;
    std::function<long(long)> transition;
    std::function<bool(long)> stateKept;
    std::function<bool(long)> transitionKept;
};
// Replaces the workflow's notifications and increments by those of the
// records whose owners stay.
HRESULT saveAttached(Db &db, qint64 workflowId, const Lst<SpWfObject *> &records, const OwnerMaps &maps);

// Removes the rows of a deleted workflow.
HRESULT deleteWorkflowRows(Db &db, qint64 workflowId);

// Where users (or groups) are named by transitions: as recipients of their
// notifications and as members of their roles.
HRESULT whereUsed(Db &db, const std::vector<long> &ids, bool groups, Lst<SpWhereUsedInfo> &uses);

// Takes a deleted user out of every notification.
HRESULT removeUserNotifications(Db &db, long userId);

} // namespace querion::wfextra
