// The replication module "Mirrovane": it adds no node under a vault (the
// archive-status module shows the replication node); it extends the context
// menus of archive-server and vault nodes.

#include "modules/replication/mirrovane/contexts.h"

#include "platform/hresult_codes.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/plugin.h"

HS_MODULE_EXPORT bool gbGetVaultNodes(VaultInfo *, QList<AdminNode *> &) { return true; }

HS_MODULE_EXPORT HRESULT ghSetupVault(VaultInfo &, const SetupData &) { return S_OK; }

HS_MODULE_EXPORT ContextMenuExt *gpGetContextMenuExt(AdminNode *node)
{
    return mirrovane::gpoCreateContextMenuExt(node);
}

HS_MODULE_EXPORT void gvSetAdminServices(IAdminServices *services) { hs::setAdminServices(services); }
