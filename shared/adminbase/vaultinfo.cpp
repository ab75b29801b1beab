#include "shared/adminbase/vaultinfo.h"

#include <algorithm>

VaultInfo::VaultInfo() = default;

// The owned managers and the archive login object are released by their
// holders (the release bound when they were put in); the wait command is
// borrowed and not touched.
VaultInfo::~VaultInfo() = default;

bool VaultInfo::mbHasRight(std::uint32_t right) const
{
    return std::find(m_rights.cbegin(), m_rights.cend(), right) != m_rights.cend();
}
