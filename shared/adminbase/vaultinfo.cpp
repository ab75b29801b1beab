#include "shared/adminbase/vaultinfo.h"

VaultInfo::VaultInfo() = default;

// The owned managers and the archive login object are released by their
// holders (the release bound when they were put in); the wait command is
// borrowed and not touched.
VaultInfo::~VaultInfo() = default;

bool VaultInfo::mbHasRight(std::uint32_t right) const
{
    for (LstPos pos = m_rights.GetHeadPosition(); pos;) {
        if (m_rights.GetNext(pos) == right)
            return true;
    }
    return false;
}

bool VaultInfo::mbIsSameVault(const VaultInfo *a, const VaultInfo *b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    return a->m_archivePort == b->m_archivePort
        && a->m_archiveServer.compare(b->m_archiveServer, Qt::CaseInsensitive) == 0
        && a->m_vaultName.compare(b->m_vaultName, Qt::CaseInsensitive) == 0;
}
