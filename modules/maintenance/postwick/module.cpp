// The mail configuration module "Postwick": the "Message System" node under
// every vault.

#include "modules/maintenance/postwick/postwicknode.h"

#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/plugin.h"

HS_MODULE_EXPORT bool gbGetVaultNodes(VaultInfo *vault, QList<AdminNode *> &nodes)
{
    auto *node = new postwick::PostwickNode(vault);
    node->mlAddRef();
    nodes.append(node);
    return true;
}

HS_MODULE_EXPORT void gvGetObjectFileTypes(QList<ObjectFileItemType *> &) {}

HS_MODULE_EXPORT void gvSetAdminServices(IAdminServices *services) { hs::setAdminServices(services); }
