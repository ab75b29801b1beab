#include "modules/users/itemtypes.h"

#include "modules/users/pxcommon.h"

#include "shared/adminbase/vaultinfo.h"

#include "platform/hresult_codes.h"

using namespace peoplex;

void ObjectFileItemTypeImp::mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds) { kinds << 1 << 0; }

QString ObjectFileItemTypeImp::moGetName(ObjectFileItemTypeID kind)
{
    return kind == 1 ? text(3, QStringLiteral("Group")) : text(2, QStringLiteral("User"));
}

QIcon ObjectFileItemTypeImp::mhGetIcon(ObjectFileItemTypeID kind) { return groupOrUserIcon(kind != 0); }

QString ObjectFileItemTypeImp::moGetPluralName(ObjectFileItemTypeID kind)
{
    return kind == 1 ? text(1, QStringLiteral("Groups")) : text(6, QStringLiteral("Users"));
}

QIcon ObjectFileItemTypeImp::mhGetFolderIcon(ObjectFileItemTypeID kind) { return groupOrUserIcon(kind == 1); }

HRESULT ObjectFileItemTypeImp::mhExportByName(const QString &, ObjectFileItemTypeID kind, VaultInfo *,
                                              ExportFileDocument *)
{
    if (kind != 0 && kind != 1)
        return E_INVALIDARG;
    return E_NOTIMPL;
}

HRESULT ObjectFileItemTypeImp::mhCanImport(ObjectFileItem *, VaultInfo *vault)
{
    return vault && vault->mbHasRight(kRightUsersAndGroups) ? S_OK : E_VONK_PERMISSION_DENIED;
}

HRESULT ObjectFileItemTypeImp::mhImport(ObjectFileItem *item, VaultInfo *vault)
{
    int options = 0;
    return mhImportEx(item, vault, &options);
}

HRESULT ObjectFileItemTypeImp::mhCreateNode(ObjectFileItem *item, ObjectFile *, VaultInfo *, AdminNode **)
{
    if (!item || (item->m_kind != 0 && item->m_kind != 1))
        return E_INVALIDARG;
    return E_NOTIMPL;
}

HRESULT ObjectFileItemTypeImp::mhMerge(ObjectFileItem *, ObjectFileItem *) { return E_NOTIMPL; }

HRESULT ObjectFileItemTypeImp::mhImportEx(ObjectFileItem *item, VaultInfo *vault, int *)
{
    if (!vault || !vault->mbHasRight(kRightUsersAndGroups))
        return E_VONK_PERMISSION_DENIED;
    if (!item || (item->m_kind != 0 && item->m_kind != 1))
        return E_INVALIDARG;
    return E_NOTIMPL;
}
