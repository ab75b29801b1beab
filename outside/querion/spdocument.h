#pragma once
// SpDocument: per-document defaults of the vault's users: which groups may by
// default see the files a user creates.

#include "outside/querion/sp.h"
#include "outside/querion/spstr.h"

#include "platform/lst.h"

// One group of the vault as the default-file-permissions call lists it.
struct SpDocGroupInfo
{
    long mlID = 0;
    SpStr moName;
};

class SpDocument : public Sp
{
public:
    static constexpr long kSpid = SPID_SpDocument;
    using Sp::Sp;

    // The default visibility of the files a user creates: restricted is true
    // when only chosen groups may see them, and groupIds then lists those
    // groups (as stored; the single value 1 means no group at all). allGroups
    // receives every group of the vault ordered by name; the caller frees the
    // records. An unknown user, or one never restricted, is not restricted.
    HRESULT mhGetDefaultFilePermissions(long userId, bool &restricted, Lst<long> &groupIds,
                                        Lst<SpDocGroupInfo *> &allGroups);
};
