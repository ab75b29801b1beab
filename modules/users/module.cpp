// The users module "Peoplex": its plug-in exports.

#include "modules/users/itemtypes.h"
#include "modules/users/nodes.h"

#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/plugin.h"

HS_MODULE_EXPORT bool gbGetVaultNodes(VaultInfo *vault, QList<AdminNode *> &nodes)
{
    auto *node = new GroupsAndUsersNode(vault);
    // The list holds plain pointers, so the reference taken here goes with the node to whoever
    // receives the list.
    node->mlAddRef();
    nodes.append(node);
    return true;
}

HS_MODULE_EXPORT void gvGetObjectFileTypes(QList<ObjectFileItemType *> &types)
{
    auto *type = new ObjectFileItemTypeImp;
    // As with the nodes, one reference is handed over along with the pointer.
    type->AddRef();
    types.append(type);
}

HS_MODULE_EXPORT void gvSetAdminServices(IAdminServices *services) { hs::setAdminServices(services); }
