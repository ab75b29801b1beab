#pragma once
// Serial-number generators in export files: the item type that names the
// kind, exports a generator of a vault by name, makes a generator node from
// an item and imports an item into a vault.

#include "shared/adminbase/objectfile.h"

#include "platform/hresult_codes.h"

namespace relicbox {

class SerNoGenNode;

// A generator node without a vault made from an item (one reference for the
// caller): the name from the item, the rest from its block. E_VONK_IO_ERROR
// for a damaged or foreign block.
HRESULT ghNodeFromItem(ObjectFileItem *item, SerNoGenNode *&node);

class SerNoObjectFileItemType final : public ObjectFileItemType
{
public:
    void mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds) override;
    QString moGetName(ObjectFileItemTypeID kind) override;
    QIcon mhGetIcon(ObjectFileItemTypeID kind) override;
    QString moGetPluralName(ObjectFileItemTypeID kind) override;
    QIcon mhGetFolderIcon(ObjectFileItemTypeID kind) override;
    // The first generator of that name; E_VONK_INVALID_SERIAL_NUMBER_NAME
    // when the vault has none.
    HRESULT mhExportByName(const QString &name, ObjectFileItemTypeID kind, VaultInfo *vault,
                           ExportFileDocument *doc) override;
    HRESULT mhCanImport(ObjectFileItem *item, VaultInfo *vault) override;
    // Stores the item's generator (id 0, the import flag set): the vault
    // takes the exported counter only when the item says so.
    HRESULT mhImport(ObjectFileItem *item, VaultInfo *vault) override;
    HRESULT mhCreateNode(ObjectFileItem *item, ObjectFile *file, VaultInfo *vault, AdminNode **node) override;
    int meGetImportAction(ObjectFileItem *, ObjectFileItem *) override { return 0; }
    HRESULT mhMerge(ObjectFileItem *, ObjectFileItem *) override { return E_NOTIMPL; }
    bool mbReserved1() override { return false; }
    int miReserved2() override { return 0; }
    HRESULT mhImportEx(ObjectFileItem *item, VaultInfo *vault, int *) override { return mhImport(item, vault); }
};

} // namespace relicbox
