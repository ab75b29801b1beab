// The transitions of a workflow as the permission pages list them.

#include "outside/querion/mgrimpl.h"
#include "outside/querion/spworkflow.h"

using namespace querion;

// Appends one record per transition of the workflow to the caller's list, in id order. The left
// joins repeat the workflow id, so a transition whose end is not a state of this workflow is still
// listed, with that end's name and icon empty. An unknown workflow id gives S_OK and adds nothing;
// entries already in the list stay.
HRESULT SpWorkflow::mhGetTransitions(long workflowId, Lst<SpWorkflowTransition *> &transitions)
{
    QN_ENTER(d);
    Rows rows;
    const HRESULT hr = d->db->exec("SELECT t.id, t.name, s.name, s.icon_name, e.name, e.icon_name FROM transitions t"
                                   " LEFT JOIN states s ON s.id = t.source_id AND s.workflow_id = t.workflow_id"
                                   " LEFT JOIN states e ON e.id = t.destination_id AND e.workflow_id = t.workflow_id"
                                   " WHERE t.workflow_id = ? ORDER BY t.id",
                                   {qint64(workflowId)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows) {
        auto *t = new SpWorkflowTransition;
        t->mlID = long(r[0].toLongLong());
        t->moName = r[1].toString();
        t->moSourceName = r[2].toString();
        t->moSourceIconName = r[3].toString();
        t->moDestinationName = r[4].toString();
        t->moDestinationIconName = r[5].toString();
        transitions.AddTail(t);
    }
    return S_OK;
}
