// What the vault recorded of a workflow after a graph read it. The vault
// writes a history entry for every save of a workflow (and for its creation,
// deletion and archiving), numbered in the order they were written; a graph
// notes the newest number when it reads the workflow, and before a save the
// entries written since then tell whether another program saved over what
// the graph shows. Nothing is stored for it beyond what the vault records.

#include "modules/workflow/model/wfgraph.h"

#include "shared/adminbase/vaultinfo.h"

#include "outside/querion/historykinds.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sprecords.h"
#include "outside/querion/spworkflow.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"

#include <algorithm>
#include <climits>

namespace {

SpWorkflow *historyArea(VaultInfo *vault)
{
    SpMgr *mgr = vault ? vault->mpoGetSpMgr(0) : nullptr;
    return mgr ? mgr->mpoGetSp<SpWorkflow>() : nullptr;
}

// Archiving and unarchiving write an entry of their own ("changed", with
// the words as its text); they set a flag that a save leaves as it is, so
// a save over them loses nothing.
bool isArchiveEntry(const ChroniclexItem &item)
{
    const QString text = QString::fromUtf16(item.mzText);
    return text == QLatin1String("Archived") || text == QLatin1String("Unarchived");
}

} // namespace

void WorkflowGraph::mvNoteHistoryMark(VaultInfo *vault)
{
    // Unknown history: a save then asks nothing.
    m_stored.mvNoteKind(vault ? vault->mpoGetSpMgr(0) : nullptr, querion::historykind::Workflow);
}

HRESULT WorkflowGraph::mhCheckStoredChanges(StoredChange &change) const
{
    return mhStoredChangesBetween(m_stored.mlMark(), LONG_MAX, change);
}

HRESULT WorkflowGraph::mhStoredChangesBetween(long after, long upTo, StoredChange &change) const
{
    change = StoredChange();
    // A workflow never saved or one of an export file has nothing to compare.
    SpWorkflow *sp = historyArea(m_vault.get());
    if (!sp || m_hasExportFile || m_workflowId <= 0)
        return S_OK;
    AutoLst<SpWorkflowInfo> workflows;
    if (HRESULT hr = sp->mhGetWorkflows(workflows); FAILED(hr))
        return hr;
    QString storedName;
    bool found = false;
    for (LstPos p = workflows.GetHeadPosition(); p;) {
        const SpWorkflowInfo *w = workflows.GetNext(p);
        if (w->mlID == m_workflowId) {
            storedName = w->moName;
            found = true;
            break;
        }
    }
    if (!found) {
        change.kind = StoredChange::Deleted;
        return S_OK;
    }
    m_stored.mvUseManager(m_vault->mpoGetSpMgr(0));
    // The entries carry the workflow's name as it was saved: the name the
    // graph read or the one the vault holds now (another program renamed it).
    // Deletions (of another workflow of the name) and archiving pass.
    return m_stored.mhCheckBetween(after, upTo, change, [&](const ChroniclexItem &item) {
        const QString name = QString::fromUtf16(item.mzName);
        return item.mlKind != 3 && !isArchiveEntry(item)
            && (name.compare(storedName, Qt::CaseInsensitive) == 0
                || name.compare(m_readName, Qt::CaseInsensitive) == 0);
    });
}

void WorkflowGraph::mvAcknowledgeStoredChanges(long seen, long upTo)
{
    const long mark = m_stored.mlMark();
    if (mark < 0 || upTo <= mark)
        return;
    // Saves of others between this graph's read and the one that saved
    // stay to be asked about.
    StoredChange between;
    if (SUCCEEDED(mhStoredChangesBetween(mark, seen, between)) && between.kind == StoredChange::None)
        m_stored.mvTakeMark(upTo);
}
