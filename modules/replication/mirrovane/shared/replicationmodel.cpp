#include "modules/replication/mirrovane/shared/replicationmodel.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"

#include "platform/hresult_codes.h"
#include "platform/lst.h"

#include <algorithm>
#include <map>

ReplicationModel::ReplicationModel() = default;

ReplicationModel::~ReplicationModel() = default;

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
    std::map<std::pair<long, long>, const ArchiveServerEdge *> stored; // (source, target) -> link
    for (const auto &e : edges)
        if (e)
            stored.emplace(std::make_pair(e->mlSourceID, e->mlTargetID), e.get());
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
            link->moSourceAddress = source->moName;
            const auto found = stored.find({source->mlID, target->mlID});
            if (found != stored.end()) {
                link->mlID = found->second->mlID;
                link->mlSpeed = found->second->mlSpeed;
                link->moSourceAddress = found->second->moSourceAddress;
                link->moSchedules = found->second->moSchedules;
            } else {
                link->mlID = m_nextTemporaryId--;
                link->mlSpeed = 1;
            }
            m_links.push_back(std::move(link));
        }
    }
    for (const auto &s : sets)
        if (s)
            m_sets.push_back(std::make_unique<ReplicationSet>(*s));
    return S_OK;
}

HRESULT ReplicationModel::mhSave(SpMgr *mgr, long userId)
{
    SpArchive *archive = mgr ? mgr->mpoGetSp<SpArchive>() : nullptr;
    if (!archive)
        return E_POINTER;
    std::vector<std::shared_ptr<ReplicationSet>> sets;
    sets.reserve(m_sets.size());
    for (const auto &s : m_sets)
        sets.push_back(std::make_shared<ReplicationSet>(*s));
    std::vector<std::shared_ptr<ArchiveServerEdge>> edges;
    edges.reserve(m_links.size());
    for (const auto &l : m_links) {
        if (l->mlSpeed == 0)
            l->mlSpeed = 1;
        edges.push_back(std::make_shared<ArchiveServerEdge>(*l));
    }
    return archive->mhSaveData(userId, sets, edges);
}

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
    for (auto &l : m_links)
        std::erase_if(l->moSchedules, [&](const EdgeSchedule &s) { return s.mlSetID == set->mlID; });
    const auto it = std::find_if(m_sets.begin(), m_sets.end(), [&](const auto &p) { return p.get() == set; });
    if (it == m_sets.end())
        return;
    std::unique_ptr<ReplicationSet> owned = std::move(*it);
    m_sets.erase(it);
    if (owned->mlID >= 0)
        m_removedSets.push_back(std::move(owned));
}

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

void ReplicationModel::mvClear()
{
    m_links.clear();
    m_sets.clear();
    m_removedSets.clear();
}
