// The archive-status module "Storemeter": the "Replication" node under every
// vault, with the archive status of each archive server and the vault's
// replication network.

#include "modules/replication/storemeter/nodes.h"

#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/plugin.h"

HS_MODULE_EXPORT bool gbGetVaultNodes(VaultInfo *vault, QList<AdminNode *> &nodes)
{
    auto *node = new storemeter::ReplicationBaseNode(vault);
    node->mlAddRef();
    nodes.append(node);
    return true;
}

HS_MODULE_EXPORT void gvSetAdminServices(IAdminServices *services) { hs::setAdminServices(services); }
