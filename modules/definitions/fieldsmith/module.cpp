// The variables module "Fieldsmith": its plug-in exports.

#include "modules/definitions/fieldsmith/varexport.h"
#include "modules/definitions/fieldsmith/varnodes.h"
#include "modules/definitions/fieldsmith/whereused.h"

#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/plugin.h"

// Offers a host the module's entry points: tree nodes and file types are created here and appended
// to the caller's lists, while the services pointer and where-used requests are passed straight
// on.
HS_MODULE_EXPORT bool gbGetVaultNodes(VaultInfo *vault, QList<AdminNode *> &nodes)
{
    auto *node = new VariableNode(vault);
    // The list stores a bare pointer, so the reference is taken by hand before the node goes out.
    node->mlAddRef();
    nodes.append(node);
    return true;
}

HS_MODULE_EXPORT void gvSetAdminServices(IAdminServices *services) { hs::setAdminServices(services); }

HS_MODULE_EXPORT void gvGetObjectFileTypes(QList<ObjectFileItemType *> &types)
{
    auto *type = new ObjectFileItemTypeVars;
    // Same rule as for the node above.
    type->AddRef();
    types.append(type);
}

// The where-used list for other programs.
HS_MODULE_EXPORT bool gbShowWhereUsedVar(const WhereUsedVar &where, const QString &name, const QString &root,
                                         QWidget *parent, const QString &caption)
{
    return fieldsmith::showWhereUsedVar(where, name, root, parent, caption);
}
