#pragma once
// SpPlatformMigration: the vault's switch for files that were imported to
// the Skyloft platform: whether operations on such migrated files are
// allowed. Off until a vault administrator switches it on.

#include "outside/querion/sp.h"

class SpPlatformMigration : public Sp
{
public:
    static constexpr long kSpid = SPID_SpPlatformMigration;
    using Sp::Sp;

    HRESULT mhIsOperationsOnMigratedFilesAllowed(bool &allowed);
    // Needs the vault administrator's right.
    HRESULT mhEnableOpOnMigratedFiles(bool allowed);
};
