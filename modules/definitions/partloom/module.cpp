// The item settings module "Partloom": its plug-in exports.

#include "modules/definitions/partloom/itemexport.h"
#include "modules/definitions/partloom/itemnodes.h"

#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/plugin.h"

#include "platform/hresult_codes.h"

HS_MODULE_EXPORT bool gbGetVaultNodes(VaultInfo *vault, QList<AdminNode *> &nodes)
{
    auto *node = new partloom::PartloomNode(vault);
    node->mlAddRef();
    nodes.append(node);
    return true;
}

// Nothing to set up in a new vault.
HS_MODULE_EXPORT HRESULT ghSetupVault(VaultInfo &, const SetupData &) { return S_OK; }

HS_MODULE_EXPORT void gvSetAdminServices(IAdminServices *services) { hs::setAdminServices(services); }

HS_MODULE_EXPORT void gvGetObjectFileTypes(QList<ObjectFileItemType *> &types)
{
    auto *type = new ItemObjectFileItemType;
    type->AddRef();
    types.append(type);
}
