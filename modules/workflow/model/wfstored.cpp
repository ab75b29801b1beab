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
#include "outside/querion/spumrecords.h"
#include "outside/querion/spworkflow.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"

#include <algorithm>
#include <climits>
#include <set>
#include <tuple>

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

HRESULT WorkflowGraph::mhCheckStoredChangesAfter(long after, StoredChange &change) const
{
    return mhStoredChangesBetween(after, LONG_MAX, change);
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

// ---------------------------------------------------------------- permissions

namespace {

// The permission a record holds, keyed by kind (0 state, 1 transition),
// agent kind (1 user, 2 group, as the vault stores them), agent id and the
// state's or transition's id; false for a record of another kind.
bool rightOf(const SpWfObject &record, std::tuple<int, int, long, long> &key, std::uint64_t &mask)
{
    const auto keyOf = [&](int kind, long userId, long groupId, long owner) {
        const bool user = groupId == 0 || userId > 1;
        key = {kind, user ? 1 : 2, user ? userId : groupId, owner};
    };
    if (record.mlType == WfType_StatusRight) {
        const auto &r = static_cast<const SpWfStatusRight &>(record);
        keyOf(0, r.mlUserID, r.mlGroupID, r.mlStateID);
        mask = r.mllRights;
        return true;
    }
    if (record.mlType == WfType_TransRight) {
        const auto &r = static_cast<const SpWfTransitionRight &>(record);
        keyOf(1, r.mlUserID, r.mlGroupID, r.mlOwnerID);
        mask = r.mlRights;
        return true;
    }
    return false;
}

} // namespace

void WorkflowGraph::mvNoteRightRead(const SpWfObject &record)
{
    RightKey key;
    std::uint64_t mask = 0;
    if (rightOf(record, key, mask))
        m_rightsRead[key] = mask;
}

HRESULT WorkflowGraph::mhTakeStoredRights(SpWorkflow *sp, std::list<SpWfObject *> &records) const
{
    // Only a graph that read its workflow from the vault knows what it left
    // as read (an import or a new workflow writes its permissions whole).
    if (!sp || m_workflowId <= 0 || m_rightsReadOf != m_workflowId)
        return S_OK;
    AutoLst<SpWfObject> stored;
    if (HRESULT hr = sp->mhGetWorkflowRights(m_workflowId, stored); FAILED(hr))
        return hr;
    RightKey key;
    std::uint64_t mask = 0;
    std::map<RightKey, std::uint64_t> now;
    for (LstPos p = stored.GetHeadPosition(); p;)
        if (rightOf(*stored.GetNext(p), key, mask))
            now[key] = mask;
    // The states and transitions this save writes, and its permission records.
    std::set<std::pair<int, long>> owners;
    std::map<RightKey, SpWfObject *> mine;
    for (SpWfObject *r : records) {
        if (r->mlType == WfType_State)
            owners.insert({0, static_cast<const SpWfStateInfo *>(r)->mlID});
        else if (r->mlType == WfType_Transition)
            owners.insert({1, static_cast<const SpWfTransitionInfo *>(r)->mlID});
        else if (rightOf(*r, key, mask))
            mine.emplace(key, r);
    }
    std::set<RightKey> keys;
    for (const auto &e : mine)
        keys.insert(e.first);
    for (const auto &e : m_rightsRead)
        keys.insert(e.first);
    for (const auto &e : now)
        keys.insert(e.first);
    std::set<SpWfObject *> dropped;
    for (const RightKey &k : keys) {
        const bool state = std::get<0>(k) == 0;
        const auto own = mine.find(k);
        SpWfObject *record = own == mine.end() ? nullptr : own->second;
        if (!record || !rightOf(*record, key, mask))
            mask = 0;
        const auto read = m_rightsRead.find(k);
        const auto held = now.find(k);
        // Each permission (a bit of the mask) this graph changed is its own;
        // the others are as the vault holds them now.
        const std::uint64_t merged = gllMergedRights(mask, read == m_rightsRead.end() ? 0 : read->second,
                                                     held == now.end() ? 0 : held->second, !state);
        if (record && merged == mask)
            continue;
        if (record) {
            if (merged == 0 && held == now.end())
                dropped.insert(record);
            else if (state)
                static_cast<SpWfStatusRight *>(record)->mllRights = merged;
            else
                static_cast<SpWfTransitionRight *>(record)->mlRights = std::uint32_t(merged);
            continue;
        }
        // A permission given by another program on a state or transition
        // this save keeps.
        if (merged == 0 || !owners.count({std::get<0>(k), std::get<3>(k)}))
            continue;
        const bool user = std::get<1>(k) == 1;
        if (state) {
            auto *r = new SpWfStatusRight;
            r->mlUserID = user ? std::get<2>(k) : 0;
            r->mlGroupID = user ? 0 : std::get<2>(k);
            r->mlStateID = std::get<3>(k);
            r->mllRights = merged;
            records.push_back(r);
        } else {
            auto *r = new SpWfTransitionRight;
            r->mlUserID = user ? std::get<2>(k) : 0;
            r->mlGroupID = user ? 0 : std::get<2>(k);
            r->mlOwnerID = std::get<3>(k);
            r->mlRights = std::uint32_t(merged);
            records.push_back(r);
        }
    }
    for (auto it = records.begin(); it != records.end();) {
        if (dropped.count(*it)) {
            delete *it;
            it = records.erase(it);
        } else {
            ++it;
        }
    }
    return S_OK;
}
