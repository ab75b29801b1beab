// The older-tools module "Relicbox": its plug-in exports.

#include "modules/numbering/relicbox/relicnodes.h"
#include "modules/numbering/relicbox/serexport.h"

#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/plugin.h"

#include "platform/hresult_codes.h"

HS_MODULE_EXPORT bool gbGetVaultNodes(VaultInfo *vault, QList<AdminNode *> &nodes)
{
    auto *node = new relicbox::SerNoNode(vault);
    node->mlAddRef();
    nodes.append(node);
    return true;
}

// Kind 1 is the workstation's local settings branch.
HS_MODULE_EXPORT bool gbGetNodes(int kind, AdminNode *, QList<AdminNode *> &nodes)
{
    relicbox::gvGetBranchNodes(kind, nodes);
    return true;
}

// Nothing to set up in a new vault.
HS_MODULE_EXPORT HRESULT ghSetupVault(VaultInfo &, const SetupData &) { return S_OK; }

HS_MODULE_EXPORT void gvSetAdminServices(IAdminServices *services) { hs::setAdminServices(services); }

HS_MODULE_EXPORT void gvGetObjectFileTypes(QList<ObjectFileItemType *> &types)
{
    auto *type = new relicbox::SerNoObjectFileItemType;
    type->AddRef();
    types.append(type);
}
