// The vault-creation module "Hostwarden": it adds no node under a vault; it
// extends the context menu of every archive-server node with "Create new
// vault...".

#include "modules/vaultcreation/servercontext.h"

#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/plugin.h"

HS_MODULE_EXPORT bool gbGetVaultNodes(VaultInfo *, QList<AdminNode *> &) { return true; }

HS_MODULE_EXPORT ContextMenuExt *gpGetContextMenuExt(AdminNode *node)
{
    return hostwarden::gpoCreateContextMenuExt(node);
}

HS_MODULE_EXPORT void gvSetAdminServices(IAdminServices *services) { hs::setAdminServices(services); }
