#pragma once
// Cold-storage schemas in export files: the data block of one schema (kind
// 11), the source of a schema shown from an export file, and the item type
// that exports, shows and imports schemas.

#include "modules/definitions/frostvault/fvnodes.h"

#include "shared/adminbase/objectfile.h"

#include "platform/hresult_codes.h"

#include <QByteArray>

namespace frostvault {

inline constexpr ObjectFileItemTypeID kSchemaKind = 11;

QByteArray writeSchemaBlock(const FrostvaultSchema &schema);
// Reads a block (version 1 only) into the schema, appending its folders;
// false for another version, a short block or a damaged text.
bool readSchemaBlock(const QByteArray &block, FrostvaultSchema &schema);

// A node of the item (one reference for the caller): E_VONK_INVALID_FILE
// for a damaged block.
HRESULT createSchemaNode(ObjectFileItem *item, ObjectFile *file, AdminNode **node);
// Imports an item: right 0x10000000; a schema that deletes archives is
// confirmed first (Cancel: E_VONK_CANCELLED_BY_USER; No skips it); a schema
// of that name in the vault fails with E_VONK_COLD_STORE_SCHEMA_EXISTS.
HRESULT importSchema(ObjectFileItem *item, VaultInfo *vault);

} // namespace frostvault

// The schema of an item of an export file: storing rewrites the item.
class FrostvaultSrcFile final : public FrostvaultSrc
{
public:
    FrostvaultSrcFile(ObjectFileItem *item, ObjectFile *file);
    ~FrostvaultSrcFile() override;

    HRESULT mhGetSchema(const QString &name, FrostvaultSchema &out) override;
    HRESULT mhSaveSchema(FrostvaultSchema &schema) override;
    HRESULT mhDeleteSchema(const FrostvaultSchema &) override { return E_NOTIMPL; }
    HRESULT mhLoadSchemas(Lst<FrostvaultSchema *> &) override { return S_OK; }
    bool mbMayAdminister() override { return true; }
    void mvShowHistory(QWidget *, const FrostvaultSchema *) override {}
    HRESULT mhGetServerList(QStringList &out) override;
    QString moGetRootPath() override { return QStringLiteral("$"); }
    bool mbPickFolder(QWidget *, FolderpickDlgHook *, QString &) override { return false; }

private:
    RefPtr<ObjectFileItem> m_item;
    RefPtr<ObjectFile> m_file;
};

class ObjectFileItemTypeImp final : public ObjectFileItemType
{
public:
    void mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds) override { kinds.append(frostvault::kSchemaKind); }
    QString moGetName(ObjectFileItemTypeID kind) override;
    QIcon mhGetIcon(ObjectFileItemTypeID kind) override;
    QString moGetPluralName(ObjectFileItemTypeID kind) override;
    QIcon mhGetFolderIcon(ObjectFileItemTypeID kind) override { return mhGetIcon(kind); }
    HRESULT mhExportByName(const QString &name, ObjectFileItemTypeID kind, VaultInfo *vault,
                           ExportFileDocument *doc) override;
    HRESULT mhCanImport(ObjectFileItem *item, VaultInfo *vault) override;
    HRESULT mhImport(ObjectFileItem *item, VaultInfo *vault) override { return frostvault::importSchema(item, vault); }
    HRESULT mhCreateNode(ObjectFileItem *item, ObjectFile *file, VaultInfo *, AdminNode **node) override
    {
        return frostvault::createSchemaNode(item, file, node);
    }
    // A schema of the same name is never replaced: the import reports it.
    int meGetImportAction(ObjectFileItem *, ObjectFileItem *) override { return 1; }
    HRESULT mhMerge(ObjectFileItem *, ObjectFileItem *) override { return E_NOTIMPL; }
    bool mbReserved1() override { return false; }
    int miReserved2() override { return 0; }
    HRESULT mhImportEx(ObjectFileItem *item, VaultInfo *vault, int *) override { return mhImport(item, vault); }
};
