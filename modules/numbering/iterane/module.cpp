// The revision-numbers module "Iterane": its plug-in exports.

#include "modules/numbering/iterane/revexport.h"
#include "modules/numbering/iterane/revnodes.h"

#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/plugin.h"

#include "platform/hresult_codes.h"

HS_MODULE_EXPORT bool gbGetVaultNodes(VaultInfo *vault, QList<AdminNode *> &nodes)
{
    auto *node = new iterane::RevisionsRootNode(vault);
    node->mlAddRef();
    nodes.append(node);
    return true;
}

// Nothing to set up in a new vault.
HS_MODULE_EXPORT HRESULT ghSetupVault(VaultInfo &, const SetupData &) { return S_OK; }

HS_MODULE_EXPORT void gvSetAdminServices(IAdminServices *services) { hs::setAdminServices(services); }

// Revision numbers, then components.
HS_MODULE_EXPORT void gvGetObjectFileTypes(QList<ObjectFileItemType *> &types)
{
    for (bool numbers : {true, false}) {
        auto *type = new iterane::RevObjectFileItemType(numbers);
        type->AddRef();
        types.append(type);
    }
}
