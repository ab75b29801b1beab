// The indexing module "Seekwell": the "Indexing" node under every vault.

#include "modules/maintenance/seekwell/seekwellnode.h"

#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/plugin.h"

HS_MODULE_EXPORT bool gbGetVaultNodes(VaultInfo *vault, QList<AdminNode *> &nodes)
{
    auto *node = new seekwell::SeekwellNode(vault);
    // QList holds plain pointers and takes no reference itself, so the one for this entry is
    // counted here, before the node leaves the function.
    node->mlAddRef();
    nodes.append(node);
    return true;
}

HS_MODULE_EXPORT HRESULT ghSetupVault(VaultInfo &, const SetupData &) { return S_OK; }

HS_MODULE_EXPORT void gvSetAdminServices(IAdminServices *services) { hs::setAdminServices(services); }
