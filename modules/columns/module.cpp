// The column-set module "Pillaret": its plug-in exports.

#include "modules/columns/colnodes.h"

#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/plugin.h"

HS_MODULE_EXPORT bool gbGetVaultNodes(VaultInfo *vault, QList<AdminNode *> &nodes)
{
    for (ColumnsNode::Role role : {ColumnsNode::roleBillsOfMaterial, ColumnsNode::roleColumns}) {
        auto *node = new ColumnsNode(vault, role);
        node->mlAddRef();
        nodes.append(node);
    }
    return true;
}

HS_MODULE_EXPORT void gvSetAdminServices(IAdminServices *services) { hs::setAdminServices(services); }
