#pragma once
// Variables in export files: the data block of one variable (kind 2), the
// export of the "Variables" node and of one variable, and the item type that
// shows, merges and imports variable items.

#include "shared/adminbase/objectfile.h"

#include "outside/querion/spvarrecords.h"

#include "platform/hresult_codes.h"

#include <QByteArray>

class VaultInfo;

namespace fieldsmith {

inline constexpr ObjectFileItemTypeID kVariableKind = 2;
inline constexpr std::int32_t kVariableBlockVersion = 3;

// The block of a definition (block version 3).
QByteArray writeVariableBlock(const VarDefData &def);
// Reads a block of an item of that item version into an empty definition.
// Items of version 4 and later start with the marker 0xFF and a block
// version; older items start with the flags. Every count and length is
// checked against the bytes left: a block that ends early or holds more
// than it announces gives E_VONK_INVALID_FILE and the definition is not to
// be used.
HRESULT readVariableBlock(const QByteArray &block, std::int32_t itemVersion, VarDefData &def);
// Reads an item of kind 2 (E_INVALIDARG for another kind); the definition
// takes the item's name.
HRESULT readVariableItem(const ObjectFileItem &item, VarDefData &def);
// A new item of the definition.
RefPtr<ObjectFileItem> newVariableItem(const VarDefData &def);

// Writes every variable of the vault into the document.
HRESULT exportAllVariables(VaultInfo *vault, ExportFileDocument *doc);
// Writes the variable of that name; E_VONK_VARIABLE_NOT_FOUND unless exactly
// one definition has the name.
HRESULT exportVariableByName(VaultInfo *vault, const QString &name, ExportFileDocument *doc);
// Imports an item: right 0x4000, the block read whole, a variable of the
// same name is replaced (its id kept), and a vault that refuses the values
// as not unique or a mandatory value as missing gets the definition again
// without that demand.
HRESULT importVariable(ObjectFileItem *item, VaultInfo *vault);

} // namespace fieldsmith

class ObjectFileItemTypeVars final : public ObjectFileItemType
{
public:
    void mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds) override;
    QString moGetName(ObjectFileItemTypeID kind) override;
    QIcon mhGetIcon(ObjectFileItemTypeID kind) override;
    QString moGetPluralName(ObjectFileItemTypeID kind) override;
    QIcon mhGetFolderIcon(ObjectFileItemTypeID kind) override { return mhGetIcon(kind); }
    HRESULT mhExportByName(const QString &name, ObjectFileItemTypeID kind, VaultInfo *vault,
                           ExportFileDocument *doc) override;
    HRESULT mhCanImport(ObjectFileItem *item, VaultInfo *vault) override;
    HRESULT mhImport(ObjectFileItem *item, VaultInfo *vault) override;
    HRESULT mhCreateNode(ObjectFileItem *item, ObjectFile *file, VaultInfo *vault, AdminNode **node) override;
    // Two copies of a variable are merged.
    int meGetImportAction(ObjectFileItem *, ObjectFileItem *) override { return 3; }
    HRESULT mhMerge(ObjectFileItem *into, ObjectFileItem *from) override;
    bool mbReserved1() override { return false; }
    int miReserved2() override { return 0; }
    HRESULT mhImportEx(ObjectFileItem *item, VaultInfo *vault, int *) override { return mhImport(item, vault); }
};
