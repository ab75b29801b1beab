// The workflow module "Workflow": its plug-in exports.

#include "modules/workflow/editor/wfnodes.h"
#include "modules/workflow/editor/wfrole.h"

#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/plugin.h"

HS_MODULE_EXPORT bool gbGetVaultNodes(VaultInfo *vault, QList<AdminNode *> &nodes)
{
    auto *node = new WorkflowRootNode(vault);
    node->mlAddRef();
    nodes.append(node);
    return true;
}

// A new vault needs nothing of this module: its workflows start empty.
HS_MODULE_EXPORT HRESULT ghSetupVault(VaultInfo &, const SetupData &) { return S_OK; }

HS_MODULE_EXPORT void gvSetAdminServices(IAdminServices *services) { hs::setAdminServices(services); }

HS_MODULE_EXPORT void gvGetObjectFileTypes(QList<ObjectFileItemType *> &types)
{
    auto *type = new WorkflowItemType;
    type->AddRef();
    types.append(type);
    auto *roles = new WorkflowRoleItemType;
    roles->AddRef();
    types.append(roles);
}
