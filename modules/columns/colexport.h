#pragma once
// Column sets in export files: the data block one set occupies inside its
// export item (format 3 is written; formats 0 to 3 are read), the variable
// map that turns variable ids into names on export and names back into ids
// on import, and the item type the module hands to the shell.

#include "shared/adminbase/objectfile.h"

#include "outside/querion/spcolumnrecords.h"

#include "platform/hresult.h"
#include "platform/hresult_codes.h"
#include "platform/refobj.h"

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>

class VaultInfo;

namespace pillaret {

inline constexpr std::int32_t kColumnBlockFormat = 3;
inline constexpr std::int32_t kRightsStart = 48483923;
inline constexpr std::int32_t kBlockEnd = 98765431;
// Variables of this type and above are system variables: no dependency.
inline constexpr std::int32_t kSystemVariableType = 0x10000;

// One variable as the export and the import know it.
struct ImportVar
{
    std::int32_t id = 0;
    QString name;
    std::int32_t type = 0;
};

// The variables a block uses, by id. On export `list` holds the vault's
// variables; on import without a vault it holds the names met, each with a
// local number from 1.
struct ImportVarMap
{
    QList<ImportVar> list;
    std::map<std::int32_t, ImportVar> used;
    std::int32_t next = 1;

    void reset()
    {
        used.clear();
        next = 1;
    }
    // The local number of a name (without regard to case), added when new.
    std::int32_t localNumber(const QString &name);
};

// The item type an exported set of the kind goes under (4 for a kind
// outside 0 to 15).
ObjectFileItemTypeID itemTypeOfKind(int kind);
bool isColumnItemType(ObjectFileItemTypeID type);

// Writes the block of a set (format 3). The names of variable columns come
// from map.list (the caller fills it); each variable used is entered into
// map.used. Columns that are not variable columns get the variable id 0 in
// the record. E_FAIL with `error` set when a variable id is not in the list
// or a rights entry has no name.
HRESULT writeColumnBlock(ColumnSet &set, ImportVarMap &map, QByteArray &out, QString &error);

// Resolves a variable name read from a block to an id; a failure code makes
// the block invalid.
using VariableResolver = std::function<HRESULT(const QString &name, std::int32_t &id)>;

// Reads a block into an empty record. False for a damaged or invalid block
// (the record then holds what was read and is discarded by the caller).
bool readColumnBlock(const QByteArray &block, ColumnSet &set, const VariableResolver &resolve);

// The dependencies of an exported set: its variables below the system type
// in id order, then the group names of its exported rights, ascending.
QList<ObjectFileDependency> columnDependencies(const ColumnSet &set, const ImportVarMap &map);

// Exports one set of the vault into the document: re-reads it, writes the
// block and adds the item. `set` is replaced by the record read again.
HRESULT exportColumnSet(VaultInfo *vault, ColumnSet &set, ImportVarMap &map, ExportFileDocument *doc);

// Reads an item into a record without a vault (variables get local
// numbers in `map`). E_INVALIDARG for a type that is not a column type,
// E_VONK_IO_ERROR for a damaged block.
HRESULT readColumnItem(ObjectFileItem *item, ColumnSet &set, ImportVarMap &map);

// Imports an item into the vault: right 0x10000; every variable column is
// mapped by name to the vault's variable (the first that is missing stops
// the import before anything is written); the set is stored, replacing a set
// of the same name.
HRESULT importColumnSet(ObjectFileItem *item, VaultInfo *vault);

} // namespace pillaret

class ColumnItemTypeImp final : public ObjectFileItemType
{
public:
    ColumnItemTypeImp();
    ~ColumnItemTypeImp() override;

    void mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds) override;
    QString moGetName(ObjectFileItemTypeID kind) override;
    QIcon mhGetIcon(ObjectFileItemTypeID kind) override;
    QString moGetPluralName(ObjectFileItemTypeID kind) override { return moGetName(kind); }
    QIcon mhGetFolderIcon(ObjectFileItemTypeID kind) override { return mhGetIcon(kind); }
    // Exports every set of the kind's branch whose name matches without
    // regard to case.
    HRESULT mhExportByName(const QString &name, ObjectFileItemTypeID kind, VaultInfo *vault,
                           ExportFileDocument *doc) override;
    HRESULT mhCanImport(ObjectFileItem *item, VaultInfo *vault) override;
    HRESULT mhImport(ObjectFileItem *item, VaultInfo *vault) override { return pillaret::importColumnSet(item, vault); }
    HRESULT mhCreateNode(ObjectFileItem *item, ObjectFile *file, VaultInfo *vault, AdminNode **node) override;
    int meGetImportAction(ObjectFileItem *, ObjectFileItem *) override { return 0; }
    HRESULT mhMerge(ObjectFileItem *, ObjectFileItem *) override { return E_NOTIMPL; }
    bool mbReserved1() override { return false; }
    int miReserved2() override { return 0; }
    HRESULT mhImportEx(ObjectFileItem *item, VaultInfo *vault, int *) override { return mhImport(item, vault); }

private:
    QIcon m_columnIcon;
    QIcon m_listIcon;
};
