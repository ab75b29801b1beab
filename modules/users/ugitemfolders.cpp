// The folder assignments of a user or group row: the rights that reach a
// folder (its own record or the nearest parent's) and the edits of the
// folder permission pages.

#include "modules/users/ugitem.h"

#include "modules/users/optionrows.h"

#include "outside/querion/spumrecords.h"

// Folders are tried in the caller's order and the first one with a record wins outright; rights of
// folders further along are not merged in. For folders {30, 20, 10} with records on 20 and 10, the
// result is the value stored for 20. A record holding 0 ends the search too, so a result of 0 can
// mean an empty record, no record or no agent.
std::uint64_t UgItem::meGetRightsInFolder(const QList<long> &folders) const
{
    if (!m_agent)
        return 0;
    for (long folder : folders) {
        for (const RefPtr<SpUmFolderRights> &record : m_agent->moGetFolderRights()) {
            if (record->mlGetFolderID() == folder)
                return std::uint64_t(record->mllGetRights());
        }
    }
    return 0;
}

// `clear` is applied after `set`, so a bit named in both ends up cleared when the folder has a
// record. With 0x5 stored, `set` 0x2 and `clear` 0x4, the new value is 0x3.
void UgItem::mvSetFolderPermission(std::uint64_t set, std::uint64_t clear, long folderId, const QString &path)
{
    if (!m_editable || !m_agent)
        return;
    for (const RefPtr<SpUmFolderRights> &record : m_agent->moGetFolderRights()) {
        if (record->mlGetFolderID() == folderId) {
            // Through the agent, so that the record is marked changed and
            // the save writes it.
            const std::uint64_t value = (set | std::uint64_t(record->mllGetRights())) & ~clear;
            m_agent->mvModifyFolderRightAssignment(folderId, std::int64_t(value));
            return;
        }
    }
    // Without an earlier record there are no stored bits to merge with, so the new record takes
    // `set` as given.
    m_agent->mvAddFolderRights(folderId, path, std::int64_t(set), true);
}

void UgItem::mvDeleteFolderRightAssignment(long folderId)
{
    if (m_editable && m_agent)
        m_agent->mvDeleteFolderRightAssignment(folderId);
}

namespace {

// The option records of a kind on an agent.
Lst<RefPtr<SpUmFolderValue>> optionRecords(const SpUmAgent &agent, FolderOptionKind kind)
{
    // The list is new but its entries point to the agent's own records, each held as the common
    // base type so that callers can search the three kinds with one loop.
    Lst<RefPtr<SpUmFolderValue>> out;
    switch (kind) {
    case FolderOptionKind::Branch:
        for (const auto &r : agent.moGetFolderBranchOptions())
            out.AddTail(RefPtr<SpUmFolderValue>(r.get()));
        break;
    case FolderOptionKind::CopyTree:
        for (const auto &r : agent.moGetFolderCopyTreeOptions())
            out.AddTail(RefPtr<SpUmFolderValue>(r.get()));
        break;
    case FolderOptionKind::Cache:
        for (const auto &r : agent.moGetFolderCacheOptions())
            out.AddTail(RefPtr<SpUmFolderValue>(r.get()));
        break;
    }
    return out;
}

} // namespace

// Follows the rule of meGetRightsInFolder: the nearest record in list order decides alone, even
// when its value is 0.
std::uint32_t UgItem::meGetOptsForFolder(FolderOptionKind kind, const QList<long> &folders) const
{
    if (!m_agent)
        return 0;
    const Lst<RefPtr<SpUmFolderValue>> records = optionRecords(*m_agent, kind);
    for (long folder : folders) {
        for (const RefPtr<SpUmFolderValue> &record : records) {
            if (record->mlGetFolderID() == folder)
                return std::uint32_t(record->mllGetValue());
        }
    }
    return 0;
}

void UgItem::mvSetFolderOpts(FolderOptionKind kind, std::uint32_t set, std::uint32_t clear, long folderId,
                             const QString &path)
{
    if (!m_editable || !m_agent)
        return;
    // Stays as it is when the loop finds no record of the folder; otherwise the merged value
    // replaces it.
    std::uint32_t value = set;
    for (const RefPtr<SpUmFolderValue> &record : optionRecords(*m_agent, kind)) {
        if (record->mlGetFolderID() == folderId)
            value = (set | std::uint32_t(record->mllGetValue())) & ~clear;
    }
    // Through the agent, so that the record is marked changed and the save
    // writes it.
    switch (kind) {
    // Unlike the rights above, options go through the same add call whether or not the folder
    // already has a record.
    case FolderOptionKind::Branch:
        m_agent->mvAddFolderBranchOption(folderId, path, value, true);
        break;
    case FolderOptionKind::CopyTree:
        m_agent->mvAddFolderCopyTreeOption(folderId, path, value, true);
        break;
    case FolderOptionKind::Cache:
        m_agent->mvAddFolderCacheOption(folderId, path, value, true);
        break;
    }
}

void UgItem::mvDeleteFolderOptAssignment(FolderOptionKind kind, long folderId)
{
    if (!m_editable || !m_agent)
        return;
    switch (kind) {
    case FolderOptionKind::Branch:
        m_agent->mvDeleteFolderBranchOptionAssignment(folderId);
        break;
    case FolderOptionKind::CopyTree:
        m_agent->mvDeleteFolderCopyTreeOptionAssignment(folderId);
        break;
    case FolderOptionKind::Cache:
        m_agent->mvDeleteFolderCacheOptionAssignment(folderId);
        break;
    }
}
