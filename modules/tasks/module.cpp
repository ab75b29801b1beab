// The task module "Choreling": its plug-in exports.

#include "modules/tasks/nodes.h"
#include "modules/tasks/taskexport.h"

#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/plugin.h"

// Each node is referenced before it enters the list, so the list's receiver takes over one counted
// reference.
HS_MODULE_EXPORT bool gbGetVaultNodes(VaultInfo *vault, QList<AdminNode *> &nodes)
{
    auto *node = new TaskRootNode(vault);
    node->mlAddRef();
    nodes.append(node);
    return true;
}

HS_MODULE_EXPORT void gvSetAdminServices(IAdminServices *services) { hs::setAdminServices(services); }

HS_MODULE_EXPORT void gvGetObjectFileTypes(QList<ObjectFileItemType *> &types)
{
    // The type object is handed over in the same way, with one reference already counted for the
    // receiver.
    auto *type = new TaskObjectType;
    type->AddRef();
    types.append(type);
}
