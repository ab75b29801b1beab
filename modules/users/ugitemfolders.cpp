// The folder assignments of a user or group row: the rights that reach a
// folder (its own record or the nearest parent's) and the edits of the
// folder permission pages.

#include "modules/users/ugitem.h"

#include "outside/querion/spumrecords.h"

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
    m_agent->mvAddFolderRights(folderId, path, std::int64_t(set), true);
}

void UgItem::mvDeleteFolderRightAssignment(long folderId)
{
    if (m_editable && m_agent)
        m_agent->mvDeleteFolderRightAssignment(folderId);
}
