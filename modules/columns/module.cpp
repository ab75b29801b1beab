// The column-set module "Pillaret": its plug-in exports, the column-set
// editor for other deliverables, and the item type of its export files.

#include "modules/columns/coldlg.h"
#include "modules/columns/colexport.h"
#include "modules/columns/shared/colnodes.h"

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

HS_MODULE_EXPORT void gvGetObjectFileTypes(QList<ObjectFileItemType *> &types)
{
    auto *type = new ColumnItemTypeImp;
    type->AddRef();
    types.append(type);
}

// The column-set editor for a set of the vault (id 0: a new set of the
// kind). S_OK after the user saved; the set's name then goes into `nameOut`
// (256 UTF-16 units, terminated) when one is given. The reserved pointer is
// not read.
HS_MODULE_EXPORT HRESULT ghEditColumn(long id, int kind, int vaultKind, QWidget *parent, SpMgr *mgr, long userId,
                                      void *, char16_t *nameOut)
{
    if (nameOut)
        nameOut[0] = 0;
    QString name;
    const HRESULT hr = ghEditColumnImpl(id, kind, vaultKind, parent, mgr, userId, nameOut ? &name : nullptr);
    if (hr == S_OK && nameOut) {
        const QString cut = name.left(255);
        std::copy(cut.utf16(), cut.utf16() + cut.size(), nameOut);
        nameOut[cut.size()] = 0;
    }
    return hr;
}
