/*
 * Holds a vault's replication sets and server links in memory and merges them with the stored
 * configuration on save. Loading builds a link for every ordered pair of servers and keeps
 * by-value snapshots of what it read. Saving reads the vault once more and compares three states,
 * namely the model, the snapshot and the vault, to decide which value is written. Schedules hang
 * on the links and refer to their set by id, and records created here get negative ids. A save
 * does not refresh the snapshots or the temporary ids, so a load should follow it before further
 * work.
 */
#include "modules/replication/mirrovane/shared/replicationmodel.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"

#include "platform/hresult_codes.h"
#include "platform/lst.h"

#include <algorithm>
#include <map>

ReplicationModel::ReplicationModel() = default;

ReplicationModel::~ReplicationModel() = default;

// Both reads finish before the model is touched, which is why a failure leaves the old
// configuration intact. On success all pointers handed out earlier become invalid.
HRESULT ReplicationModel::mhLoad(SpMgr *mgr, long userId)
{
    SpArchive *archive = mgr ? mgr->mpoGetSp<SpArchive>() : nullptr;
    if (!archive)
        return E_POINTER;
    AutoLst<SpArchiveServerInfo> servers;
    HRESULT hr = archive->mhGetServerList(servers, -1);
    if (FAILED(hr))
        return hr;
    std::vector<std::shared_ptr<ReplicationSet>> sets;
    std::vector<std::shared_ptr<ArchiveServerEdge>> edges;
    hr = archive->mhLoadData(userId, sets, edges);
    if (FAILED(hr))
        return hr;

    mvClear();
    // The keys are ordered, so (1, 2) and (2, 1) are different links. The values point into edges,
    // which outlives the map. If a pair occurs twice, emplace keeps the first.
    std::map<std::pair<long, long>, const ArchiveServerEdge *> stored; // (source, target) -> link
    for (const auto &e : edges)
        if (e)
            stored.emplace(std::make_pair(e->mlSourceID, e->mlTargetID), e.get());
    // Three servers give 3 * 2 = 6 links. A stored link whose server is no longer in the list
    // matches no pair and does not enter the model.
    for (LstPos t = servers.GetHeadPosition(); t;) {
        const SpArchiveServerInfo *target = servers.GetNext(t);
        for (LstPos s = servers.GetHeadPosition(); s;) {
            const SpArchiveServerInfo *source = servers.GetNext(s);
            if (source == target)
                continue;
            auto link = std::make_unique<ArchiveServerEdge>();
            link->moTargetName = target->moName;
            link->mlTargetID = target->mlID;
            link->moSourceName = source->moName;
            link->mlSourceID = source->mlID;
            // Default for a pair without a stored link; a stored address replaces it below.
            link->moSourceAddress = source->moName;
            const auto found = stored.find({source->mlID, target->mlID});
            if (found != stored.end()) {
                link->mlID = found->second->mlID;
                link->mlSpeed = found->second->mlSpeed;
                link->moSourceAddress = found->second->moSourceAddress;
                link->moSchedules = found->second->moSchedules;
            } else {
                // A pair the vault does not know yet gets the next negative id and speed 1.
                link->mlID = m_nextTemporaryId--;
                link->mlSpeed = 1;
            }
            m_links.push_back(std::move(link));
        }
    }
    for (const auto &s : sets)
        if (s)
            m_sets.push_back(std::make_unique<ReplicationSet>(*s));
    // The snapshots are copies, so later edits to the records leave them alone. They are what
    // mhSave uses to recognise a change.
    for (const auto &s : m_sets)
        m_loadedSets.push_back(*s);
    for (const auto &l : m_links)
        m_loadedLinks.push_back(*l);
    return S_OK;
}

namespace {

bool sameSet(const ReplicationSet &a, const ReplicationSet &b)
{
    return a.moName == b.moName && a.moFolders == b.moFolders;
}

// Two missing schedules count as equal, while one present and one missing is a change. The set id
// is not compared, because callers look up both sides by the same id.
bool sameSchedule(const EdgeSchedule *a, const EdgeSchedule *b)
{
    if (!a || !b)
        return !a && !b;
    return a->moInterval == b->moInterval && a->mlOptions == b->mlOptions && a->mlStopAfter == b->mlStopAfter
        && a->moStates == b->moStates;
}

// Accepts a null link, which mhSave relies on when the vault no longer holds a link for the pair.
const EdgeSchedule *scheduleOf(const ArchiveServerEdge *link, long setId)
{
    if (link)
        for (const EdgeSchedule &s : link->moSchedules)
            if (s.mlSetID == setId)
                return &s;
    return nullptr;
}

template <typename T, typename Pred> const T *findIn(const std::vector<T> &list, Pred pred)
{
    const auto it = std::find_if(list.begin(), list.end(), pred);
    return it == list.end() ? nullptr : &*it;
}

} // namespace

// Merges this model's changes into what the vault holds now and writes the result in one call. A
// failing read returns before anything is written.
HRESULT ReplicationModel::mhSave(SpMgr *mgr, long userId)
{
    SpArchive *archive = mgr ? mgr->mpoGetSp<SpArchive>() : nullptr;
    if (!archive)
        return E_POINTER;
    // What the vault holds now.
    std::vector<std::shared_ptr<ReplicationSet>> nowSets;
    std::vector<std::shared_ptr<ArchiveServerEdge>> nowEdges;
    if (HRESULT hr = archive->mhLoadData(userId, nowSets, nowEdges); FAILED(hr))
        return hr;
    const auto nowSet = [&](long id) -> const ReplicationSet * {
        for (const auto &n : nowSets)
            if (n && n->mlID == id)
                return n.get();
        return nullptr;
    };
    const auto loadedSet = [&](long id) {
        return findIn(m_loadedSets, [id](const ReplicationSet &s) { return s.mlID == id; });
    };

    // Sets: this model's new and changed sets, the others as stored now
    // (gone when another program deleted them); sets another program added
    // stay, those this model removed go.
    std::vector<std::shared_ptr<ReplicationSet>> sets;
    std::vector<long> kept;
    // Take set 5. Renamed here, it is written as it is here, even if it was deleted in the vault
    // meanwhile. Untouched here, it is written as the vault has it now, and if the vault no longer
    // has it, it is dropped. A negative id marks a new set, which has no snapshot and is written
    // as it is.
    for (const auto &s : m_sets) {
        const ReplicationSet *loaded = s->mlID >= 0 ? loadedSet(s->mlID) : nullptr;
        const ReplicationSet *stored = s->mlID >= 0 ? nowSet(s->mlID) : nullptr;
        if (!loaded || !sameSet(*s, *loaded))
            sets.push_back(std::make_shared<ReplicationSet>(*s));
        else if (stored)
            sets.push_back(std::make_shared<ReplicationSet>(*stored));
        else
            continue;
        // Collects the ids of the sets being written; schedules of any other set are left out
        // further down.
        kept.push_back(s->mlID);
    }
    for (const auto &n : nowSets) {
        // A stored set without a snapshot was added since the load and is kept. One that has a
        // snapshot but is gone from m_sets was removed here, so leaving it out deletes it.
        // m_removedSets plays no part in this.
        if (n && !loadedSet(n->mlID)) {
            sets.push_back(std::make_shared<ReplicationSet>(*n));
            kept.push_back(n->mlID);
        }
    }

    // Links: every link of this model, with its speed, address and
    // schedules where this model changed them, else as stored now.
    std::vector<std::shared_ptr<ArchiveServerEdge>> edges;
    edges.reserve(m_links.size());
    for (const auto &l : m_links) {
        // Changes the model's own record and not just the copy, so it stays at 1 even if the save
        // fails later.
        if (l->mlSpeed == 0)
            l->mlSpeed = 1;
        const auto samePair = [&](const ArchiveServerEdge &e) {
            return e.mlSourceID == l->mlSourceID && e.mlTargetID == l->mlTargetID;
        };
        const ArchiveServerEdge *loaded = findIn(m_loadedLinks, samePair);
        const ArchiveServerEdge *stored = nullptr;
        for (const auto &e : nowEdges)
            if (e && samePair(*e))
                stored = e.get();
        auto edge = std::make_shared<ArchiveServerEdge>(*l);
        // With loaded speed 3, still 3 here and 5 in the vault, 5 is written; changed to 2 here, 2
        // is written. Without a stored link, this model's speed and address stand.
        if (stored && loaded) {
            // A loaded 0 that is now 1 counts as unchanged, because the correction above may have
            // produced it.
            if (l->mlSpeed == loaded->mlSpeed || (loaded->mlSpeed == 0 && l->mlSpeed == 1))
                edge->mlSpeed = stored->mlSpeed == 0 ? 1 : stored->mlSpeed;
            if (l->moSourceAddress == loaded->moSourceAddress)
                edge->moSourceAddress = stored->moSourceAddress;
        }
        edge->moSchedules.clear();
        for (long id : kept) {
            const EdgeSchedule *mine = scheduleOf(l.get(), id);
            const EdgeSchedule *chosen = mine;
            // Unchanged here means the vault's schedule is taken, or none if it was erased there.
            // For a set added by another program both sides are missing and thus equal, so its
            // stored schedule survives. A schedule erased here differs from the snapshot, so
            // chosen stays null and it is not written.
            if (loaded && sameSchedule(mine, scheduleOf(loaded, id)))
                chosen = scheduleOf(stored, id);
            if (chosen)
                edge->moSchedules.push_back(*chosen);
        }
        edges.push_back(std::move(edge));
    }
    return archive->mhSaveData(userId, sets, edges);
}

// The temporary id lets schedules refer to the set before it is stored. The returned pointer stays
// valid while other sets come and go, because the vector holds owning pointers and not the
// records.
ReplicationSet *ReplicationModel::mpoNewSet()
{
    auto set = std::make_unique<ReplicationSet>();
    set->mlID = m_nextTemporaryId--;
    set->moName = QStringLiteral("New Replication Set");
    ReplicationSet *p = set.get();
    m_sets.insert(m_sets.begin(), std::move(set));
    return p;
}

void ReplicationModel::mvRemoveSet(ReplicationSet *set)
{
    if (!set)
        return;
    // Must come first, since it reads the id through the pointer, and a set with a temporary id is
    // destroyed at the end of this method.
    for (auto &l : m_links)
        std::erase_if(l->moSchedules, [&](const EdgeSchedule &s) { return s.mlSetID == set->mlID; });
    const auto it = std::find_if(m_sets.begin(), m_sets.end(), [&](const auto &p) { return p.get() == set; });
    if (it == m_sets.end())
        return;
    std::unique_ptr<ReplicationSet> owned = std::move(*it);
    m_sets.erase(it);
    // Only sets with a stored id are kept. For a new set the caller's pointer is dangling after
    // the return.
    if (owned->mlID >= 0)
        m_removedSets.push_back(std::move(owned));
}

// Appends without clearing the list. The model keeps ownership, and the pointers are valid until
// the next mvClear or successful mhLoad.
void ReplicationModel::mvGetLinks(QList<ArchiveServerEdge *> &links) const
{
    for (const auto &l : m_links)
        links.append(l.get());
}

void ReplicationModel::mvGetSets(QList<ReplicationSet *> &sets) const
{
    for (const auto &s : m_sets)
        sets.append(s.get());
}

void ReplicationModel::mvGetSchedule(const ReplicationSet *set, const ArchiveServerEdge *link, QString &interval,
                                     unsigned &options, long &stopAfter, std::vector<long> &states) const
{
    // The results are reset before any check, so the caller gets defined values on every path.
    interval.clear();
    options = 0;
    stopAfter = 0;
    states.clear();
    if (!set || !link)
        return;
    for (const EdgeSchedule &s : link->moSchedules)
        if (s.mlSetID == set->mlID) {
            interval = s.moInterval;
            options = s.mlOptions;
            stopAfter = s.mlStopAfter;
            states = s.moStates;
            return;
        }
}

// Keeps at most one entry per set on a link. An empty interval means no replication: it erases an
// existing entry and does nothing when there is none.
void ReplicationModel::mvSetSchedule(const ReplicationSet *set, ArchiveServerEdge *link, const QString &interval,
                                     unsigned options, long stopAfter, const std::vector<long> &states)
{
    if (!set || !link)
        return;
    auto &list = link->moSchedules;
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const EdgeSchedule &s) { return s.mlSetID == set->mlID; });
    if (it != list.end()) {
        if (interval.isEmpty()) {
            list.erase(it);
        } else {
            it->moInterval = interval;
            it->mlOptions = options;
            it->mlStopAfter = stopAfter;
            it->moStates = states;
        }
    } else if (!interval.isEmpty()) {
        list.push_back(EdgeSchedule {set->mlID, interval, options, stopAfter, states});
    }
}

// Frees the records, so pointers from mvGetLinks, mvGetSets and mpoNewSet end here.
// m_nextTemporaryId keeps counting down, so a temporary id is not used twice in the life of the
// model.
void ReplicationModel::mvClear()
{
    m_links.clear();
    m_sets.clear();
    m_removedSets.clear();
    m_loadedSets.clear();
    m_loadedLinks.clear();
}
