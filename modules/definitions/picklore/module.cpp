// The card-lists module "Picklore": its plug-in exports.

#include "modules/definitions/picklore/listexport.h"
#include "modules/definitions/picklore/listnodes.h"
#include "modules/definitions/picklore/varlists.h"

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

// A node of an assembly-visualisation variable list for outside callers.
HS_MODULE_EXPORT void vAddAssemVisVarListNode(VaultInfo &vault, ColumnSet *set, QList<AdminNode *> &nodes)
{
    auto *node = new AssemVisVarListNode(&vault, set ? new ColumnSet(*set) : nullptr);
    node->mlAddRef();
    nodes.append(node);
}

// Edits (or makes, id 0) an assembly-visualisation variable list and keeps
// its members out of every other such list.
HS_MODULE_EXPORT HRESULT hEditColumn(long id, int vaultKind, QWidget *parent, SpMgr &mgr, long userId, QString &nameOut)
{
    return picklore::editAssemVisList(id, vaultKind, parent, &mgr, userId, nameOut);
}
