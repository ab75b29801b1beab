// The file-types module "Kindmark": its plug-in exports.

#include "modules/definitions/kindmark/kindexport.h"
#include "modules/definitions/kindmark/typenodes.h"

#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/plugin.h"
#include "shared/adminbase/vaultinfo.h"

HS_MODULE_EXPORT bool gbGetVaultNodes(VaultInfo *vault, QList<AdminNode *> &nodes)
{
    auto *node = new KindmarkNode(vault);
    // The node goes into the list with one reference already counted for whoever takes it over.
    node->mlAddRef();
    nodes.append(node);
    return true;
}

HS_MODULE_EXPORT void gvSetAdminServices(IAdminServices *services) { hs::setAdminServices(services); }

HS_MODULE_EXPORT void gvGetObjectFileTypes(QList<ObjectFileItemType *> &types)
{
    auto *type = new KindmarkObjectType;
    // As with the node above, the reference counted here belongs to the receiver of the list,
    // which would otherwise hold an uncounted pointer.
    type->AddRef();
    types.append(type);
}
