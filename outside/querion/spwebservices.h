#pragma once
// The web API servers that serve a vault (SpWebServices), one record per
// host, so the vault knows which servers offer it.

#include "outside/querion/sp.h"
#include "outside/querion/spstr.h"

#include "platform/lst.h"

struct SpWebAPIServer
{
    SpStr moHost;
    long mlPort = 0;
    bool mbSecure = false;
};

class SpWebServices : public Sp
{
public:
    static constexpr long kSpid = SPID_SpWebServices;
    using Sp::Sp;

    // Adds the server, or updates the port and protocol of the one with
    // that host (without regard to case). E_INVALIDARG for an empty host.
    HRESULT mhAddOrUpdateWebAPIServer(const SpStr &host, long port, bool secure);
    // Removes the server of that host; S_FALSE when there was none.
    HRESULT mhRemoveWebAPIServer(const SpStr &host);
    // Every server by host (new records; the caller deletes them).
    HRESULT mhGetWebAPIServers(Lst<SpWebAPIServer *> &servers);
};
