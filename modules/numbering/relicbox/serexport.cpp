/*
 * Moves serial-number generators between a vault and export files. An export looks the generator
 * up by name, wraps its definition in a node and lets the node write itself to the document. In
 * the other direction ghNodeFromItem decodes an item into a node without a vault, which
 * mhCreateNode hands on and mhImport uses just for its definition. Import rights are checked
 * before the item is decoded.
 */
#include "modules/numbering/relicbox/serexport.h"

#include "modules/definitions/common/shared/defcommon.h"
#include "modules/numbering/relicbox/relicnodes.h"
#include "modules/numbering/relicbox/sernodef.h"

#include "outside/querion/spmgr.h"
#include "shared/adminbase/vaultinfo.h"

#include "platform/hresult_codes.h"
#include "platform/textlength.h"

namespace relicbox {

namespace {

// Null when the vault yields no manager; both callers turn a null result into
// E_VONK_DATABASE_ACCESS.
SpSerialNo *exportSerialsOf(VaultInfo *vault)
{
    SpMgr *mgr = defs::spMgr(vault);
    return mgr ? mgr->mpoGetSp<SpSerialNo>() : nullptr;
}

// A null vault counts as a missing right, so the import calls answer E_VONK_PERMISSION_DENIED for
// it.
bool mayImport(VaultInfo *vault) { return vault && vault->mbHasRight(kRightSerialNumbers); }

} // namespace

HRESULT ghNodeFromItem(ObjectFileItem *item, SerNoGenNode *&node)
{
    node = nullptr;
    if (!item)
        return E_POINTER;
    SerNoDef def;
    def.moName = hs::leftCharacters(item->m_name, kMaxSerNoName);
    const HRESULT hr = ghReadSerNoBlock(item->m_data, def);
    if (FAILED(hr))
        return hr;
    node = new SerNoGenNode(nullptr, def);
    // This reference belongs to the caller, who has to release the node. On the failure paths
    // above, node stays null and there is nothing to release.
    node->mlAddRef();
    return S_OK;
}

void SerNoObjectFileItemType::mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds) { kinds.append(kItemKindSerialNumber); }

QString SerNoObjectFileItemType::moGetName(ObjectFileItemTypeID)
{
    return defs::text(QStringLiteral("Formwright"), 187, QStringLiteral("Serial Number"));
}

QIcon SerNoObjectFileItemType::mhGetIcon(ObjectFileItemTypeID)
{
    return defs::namedIcon(QStringLiteral("PNG_SERIAL_NUMBER"));
}

QString SerNoObjectFileItemType::moGetPluralName(ObjectFileItemTypeID)
{
    return text(6, QStringLiteral("Serial Numbers"));
}

QIcon SerNoObjectFileItemType::mhGetFolderIcon(ObjectFileItemTypeID kind) { return mhGetIcon(kind); }

HRESULT SerNoObjectFileItemType::mhExportByName(const QString &name, ObjectFileItemTypeID, VaultInfo *vault,
                                                ExportFileDocument *doc)
{
    SpSerialNo *serials = exportSerialsOf(vault);
    if (!serials)
        return E_VONK_DATABASE_ACCESS;
    Lst<SerNoDef *> defs;
    const HRESULT hr = serials->mhGetSerialNumberGenerators(defs, 0, SpStr(name));
    HRESULT result = hr;
    if (SUCCEEDED(hr)) {
        if (defs.IsEmpty()) {
            result = E_VONK_INVALID_SERIAL_NUMBER_NAME;
        } else {
            auto *node = new SerNoGenNode(vault, *defs.GetHead());
            node->mlAddRef();
            result = node->mhExport(doc);
            node->mlRelease();
        }
    }
    // The definitions in the list are freed here on failure too, and after the node made from the
    // first one has been released.
    for (SerNoDef *def : defs)
        delete def;
    return result;
}

HRESULT SerNoObjectFileItemType::mhCanImport(ObjectFileItem *, VaultInfo *vault)
{
    return mayImport(vault) ? S_OK : E_VONK_PERMISSION_DENIED;
}

HRESULT SerNoObjectFileItemType::mhImport(ObjectFileItem *item, VaultInfo *vault)
{
    if (!mayImport(vault))
        return E_VONK_PERMISSION_DENIED;
    SerNoGenNode *node = nullptr;
    HRESULT hr = ghNodeFromItem(item, node);
    if (FAILED(hr))
        return hr;
    // The definition is copied out before the release, which may destroy the node.
    SerNoDef def = node->definition();
    node->mlRelease();
    SpSerialNo *serials = exportSerialsOf(vault);
    if (!serials)
        return E_VONK_DATABASE_ACCESS;
    def.mlID = 0;
    return serials->mhUpdateSerNoDef(def, long(vault->m_userId), true, SpStr());
}

HRESULT SerNoObjectFileItemType::mhCreateNode(ObjectFileItem *item, ObjectFile *, VaultInfo *, AdminNode **node)
{
    if (!node)
        return E_POINTER;
    *node = nullptr;
    SerNoGenNode *made = nullptr;
    const HRESULT hr = ghNodeFromItem(item, made);
    // The reference taken in ghNodeFromItem passes to the caller; on failure *node stays null.
    if (SUCCEEDED(hr))
        *node = made;
    return hr;
}

} // namespace relicbox
