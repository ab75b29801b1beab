// The card-lists module "Picklore": its plug-in exports.

#include "modules/definitions/picklore/listexport.h"
#include "modules/definitions/picklore/listnodes.h"

#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/plugin.h"

HS_MODULE_EXPORT bool gbGetVaultNodes(VaultInfo *vault, QList<AdminNode *> &nodes)
{
    auto *node = new CardListRootNode(vault);
    node->mlAddRef();
    nodes.append(node);
    return true;
}

HS_MODULE_EXPORT void gvSetAdminServices(IAdminServices *services) { hs::setAdminServices(services); }

HS_MODULE_EXPORT void gvGetObjectFileTypes(QList<ObjectFileItemType *> &types)
{
    auto *type = new ExpoImpoStuffo;
    type->AddRef();
    types.append(type);
}
