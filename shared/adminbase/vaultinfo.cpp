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
