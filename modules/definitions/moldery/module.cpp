// The document-types module "Moldery": its plug-in exports.

#include "modules/definitions/moldery/docexport.h"
#include "modules/definitions/moldery/docnodes.h"

#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/plugin.h"

#include "platform/hresult_codes.h"

// Adds one root node without checking login; the types are read only when its children are asked
// for. The reference taken here belongs to the caller.
HS_MODULE_EXPORT bool gbGetVaultNodes(VaultInfo *vault, QList<AdminNode *> &nodes)
{
    auto *node = new DocTypeRootNode(vault);
    node->mlAddRef();
    nodes.append(node);
    return true;
}

// Nothing to set up in a new vault.
HS_MODULE_EXPORT HRESULT ghSetupVault(VaultInfo &, const SetupData &) { return S_OK; }

HS_MODULE_EXPORT void gvSetAdminServices(IAdminServices *services) { hs::setAdminServices(services); }

// As with the nodes, the object is handed over with one reference already taken for the receiver.
HS_MODULE_EXPORT void gvGetObjectFileTypes(QList<ObjectFileItemType *> &types)
{
    auto *type = new ObjectFileItemTypeDocType;
    type->AddRef();
    types.append(type);
}
