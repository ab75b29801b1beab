#pragma once
// The replication configuration of one vault in memory: the replication sets
// (schemas) and one link for every ordered pair of two of the vault's
// archive servers, each with a speed, the address by which the target
// reaches the source and one schedule per set it replicates. Loaded from and
// saved to the vault through SpArchive. The model owns every record; list
// rows of the views only point to them.

#include "platform/hresult.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

class SpMgr;
struct ArchiveServerEdge;
struct ReplicationSet;

class ReplicationModel
{
public:
    ReplicationModel();
    ~ReplicationModel();
    ReplicationModel(const ReplicationModel &) = delete;
    ReplicationModel &operator=(const ReplicationModel &) = delete;

    // Reads the vault's servers and its stored sets and links; a failing
    // read is answered unchanged and leaves the model as it was.
    HRESULT mhLoad(SpMgr *mgr, long userId);
    // Writes every set and link (a speed of 0 becomes 1 first). The vault
    // keeps no history of the configuration, and another program may have
    // saved it since it was loaded: what is written is what the vault holds
    // now with this model's changes since the load on top (a set's name and
    // folders, a link's speed and address, each schedule); what this model
    // left as loaded is written as the vault holds it now.
    HRESULT mhSave(SpMgr *mgr, long userId);

    // A new set ("New Replication Set", a temporary id) at the front.
    ReplicationSet *mpoNewSet();
    // Drops the set's entries from every link and the set itself (a stored
    // set is kept among the removed sets until the model is cleared).
    void mvRemoveSet(ReplicationSet *set);

    void mvGetLinks(QList<ArchiveServerEdge *> &links) const;
    void mvGetSets(QList<ReplicationSet *> &sets) const;
    int miRemovedSetCount() const { return int(m_removedSets.size()); }

    // The link's entry for the set; empty interval, 0, 0, no states without one.
    void mvGetSchedule(const ReplicationSet *set, const ArchiveServerEdge *link, QString &interval, unsigned &options,
                       long &stopAfter, std::vector<long> &states) const;
    // Stores, replaces or (with an empty interval) erases the link's entry.
    void mvSetSchedule(const ReplicationSet *set, ArchiveServerEdge *link, const QString &interval, unsigned options,
                       long stopAfter, const std::vector<long> &states);

    void mvClear();
    long mlNextTemporaryId() const { return m_nextTemporaryId; }

private:
    std::vector<std::unique_ptr<ArchiveServerEdge>> m_links;
    std::vector<std::unique_ptr<ReplicationSet>> m_sets;
    std::vector<std::unique_ptr<ReplicationSet>> m_removedSets;
    // The stored sets and links as the last load read them.
    std::vector<ReplicationSet> m_loadedSets;
    std::vector<ArchiveServerEdge> m_loadedLinks;
    long m_nextTemporaryId = -1;
};
