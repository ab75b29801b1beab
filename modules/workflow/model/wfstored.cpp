// What the vault recorded of a workflow after a graph read it. The vault
// writes a history entry for every save of a workflow (and for its creation,
// deletion and archiving), numbered in the order they were written; a graph
// notes the newest number when it reads the workflow, and before a save the
// entries written since then tell whether another program saved over what
// the graph shows. Nothing is stored for it beyond what the vault records.

#include "modules/workflow/model/wfgraph.h"

#include "shared/adminbase/vaultinfo.h"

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

// The history entries of every workflow of the vault, freed with the holder.
struct WorkflowHistory
{
    ChroniclexItem *items = nullptr;
    long count = 0;
    ~WorkflowHistory() { CoTaskMemFree(items); }
    HRESULT read(SpWorkflow *sp)
    {
        CoTaskMemFree(items);
        items = nullptr;
        count = 0;
        return sp->mhGetWorkflowHistory(items, count);
    }
};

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
    m_historyMark = -1;
    SpWorkflow *sp = historyArea(vault);
    WorkflowHistory history;
    if (!sp || FAILED(history.read(sp)))
        return; // unknown: a save then asks nothing
    long newest = 0;
    for (long i = 0; i < history.count; ++i)
        newest = std::max(newest, long(history.items[i].mlNumber));
    m_historyMark = newest;
}

HRESULT WorkflowGraph::mhCheckStoredChanges(StoredChange &change) const
{
    return mhStoredChangesBetween(m_historyMark, LONG_MAX, change);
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
        change.kind = StoredChange::Gone;
        return S_OK;
    }
    // One read without its history has no saves to compare.
    if (after < 0)
        return S_OK;
    WorkflowHistory history;
    if (HRESULT hr = history.read(sp); FAILED(hr))
        return hr;
    // The entries carry the workflow's name as it was saved: the name the
    // graph read or the one the vault holds now (another program renamed it).
    long newest = after;
    for (long i = 0; i < history.count; ++i) {
        const ChroniclexItem &item = history.items[i];
        if (item.mlNumber <= newest || item.mlNumber > upTo || item.mlKind == 3 || isArchiveEntry(item))
            continue;
        const QString name = QString::fromUtf16(item.mzName);
        if (name.compare(storedName, Qt::CaseInsensitive) != 0 && name.compare(m_readName, Qt::CaseInsensitive) != 0)
            continue;
        newest = item.mlNumber;
        change.kind = StoredChange::Changed;
        change.user = QString::fromUtf16(item.mzUser);
        change.date = item.mdDate;
    }
    return S_OK;
}

void WorkflowGraph::mvAcknowledgeStoredChanges(long seen, long upTo)
{
    if (m_historyMark < 0 || upTo <= m_historyMark)
        return;
    // Saves of others between this graph's read and the one that saved
    // stay to be asked about.
    StoredChange between;
    if (SUCCEEDED(mhStoredChangesBetween(m_historyMark, seen, between)) && between.kind == StoredChange::None)
        m_historyMark = upTo;
}
