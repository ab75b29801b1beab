#pragma once
// Document types in export files: the data block (kind 5) with the type's
// name, description and conditions, the store of a type shown from an export
// file, and the item type that exports, shows and imports types.

#include "modules/definitions/moldery/docnodes.h"
#include "modules/definitions/moldery/doctypedlg.h"

#include "shared/adminbase/objectfile.h"

#include <QByteArray>

namespace moldery {

inline constexpr ObjectFileItemTypeID kDocTypeKind = 5;
inline constexpr std::int32_t kDocTypeBlockVersion = 1;

QByteArray writeDocTypeBlock(const SpDocType::DocType &type, const std::vector<TransCond> &conditions);
// Reads a block of an item of that version: from version 4 on a marker -1
// and a block version may come before the condition count. False for a short
// block or a count the bytes cannot hold.
bool readDocTypeBlock(const QByteArray &block, std::int32_t itemVersion, SpDocType::DocType &type,
                      std::vector<TransCond> &conditions);

// The variables the conditions test, one a condition of kind 2, in order.
QStringList conditionVariables(const std::vector<TransCond> &conditions);

// Imports an item: right 0x2000; the type is stored under the block's name
// and replaces a type of that name.
HRESULT importDocType(ObjectFileItem *item, VaultInfo *vault);
// A node of the item with its type in memory (one reference for the caller).
HRESULT createDocTypeNode(ObjectFileItem *item, AdminNode **node);

} // namespace moldery

// A type of an export file: its values live here until the node writes
// itself into its export document again.
class MemDocTypeDataStore final : public DocTypeDataStore
{
public:
    explicit MemDocTypeDataStore(DocTypeNode *node) : m_node(node) {}
    HRESULT mhGetDocType(long id, SpDocType::DocType &out) override;
    HRESULT mhGetConditions(long id, std::vector<TransCond> &out) override;
    HRESULT mhSaveDocType(long userId, SpDocType::DocType &type, const std::vector<TransCond> &conditions,
                          bool flag) override;

private:
    DocTypeNode *m_node; // the owner
    SpDocType::DocType m_type;
    std::vector<TransCond> m_conditions;
};

class ObjectFileItemTypeDocType final : public ObjectFileItemType
{
public:
    void mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds) override { kinds.append(moldery::kDocTypeKind); }
    QString moGetName(ObjectFileItemTypeID kind) override;
    QIcon mhGetIcon(ObjectFileItemTypeID kind) override;
    QString moGetPluralName(ObjectFileItemTypeID kind) override;
    QIcon mhGetFolderIcon(ObjectFileItemTypeID kind) override { return mhGetIcon(kind); }
    HRESULT mhExportByName(const QString &name, ObjectFileItemTypeID kind, VaultInfo *vault,
                           ExportFileDocument *doc) override;
    HRESULT mhCanImport(ObjectFileItem *item, VaultInfo *vault) override;
    HRESULT mhImport(ObjectFileItem *item, VaultInfo *vault) override { return moldery::importDocType(item, vault); }
    HRESULT mhCreateNode(ObjectFileItem *item, ObjectFile *, VaultInfo *, AdminNode **node) override
    {
        return moldery::createDocTypeNode(item, node);
    }
    int meGetImportAction(ObjectFileItem *, ObjectFileItem *) override { return 0; }
    HRESULT mhMerge(ObjectFileItem *, ObjectFileItem *) override { return E_NOTIMPL; }
    bool mbReserved1() override { return false; }
    int miReserved2() override { return 0; }
    HRESULT mhImportEx(ObjectFileItem *item, VaultInfo *vault, int *) override { return mhImport(item, vault); }
};
