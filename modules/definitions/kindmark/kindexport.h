#pragma once
// File types in export files: the data block of one file type (kind 12),
// the item of a record, and the item type that exports every file type of a
// vault, shows items and imports them.

#include "shared/adminbase/objectfile.h"

#include "outside/querion/spfilefmt.h"

#include "platform/hresult_codes.h"
#include "platform/refobj.h"

#include <QByteArray>

#include <memory>

class VaultInfo;

namespace kindmark {

inline constexpr ObjectFileItemTypeID kFileTypeKind = 12;
inline constexpr std::int32_t kFileTypeBlockVersion = 5;
// How long the vault's file types read for an export stay in use.
inline constexpr int kCacheSeconds = 10;

QByteArray writeFileTypeBlock(const SpFileFmt::FileType &record);
RefPtr<ObjectFileItem> newFileTypeItem(const SpFileFmt::FileType &record);
// A record (id 0) of an item: the extension is the item's name; a block of
// exactly 4 bytes holds only the flags, a longer one version, flags and
// drawing extensions. Null for another kind, fewer than 4 bytes or a damaged
// block.
std::unique_ptr<SpFileFmt::FileType> recordFromItem(const ObjectFileItem &item);

} // namespace kindmark

class KindmarkObjectType final : public ObjectFileItemType
{
public:
    ~KindmarkObjectType() override;
    void mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds) override { kinds.append(kindmark::kFileTypeKind); }
    QString moGetName(ObjectFileItemTypeID kind) override;
    QIcon mhGetIcon(ObjectFileItemTypeID kind) override;
    QString moGetPluralName(ObjectFileItemTypeID kind) override;
    QIcon mhGetFolderIcon(ObjectFileItemTypeID kind) override { return mhGetIcon(kind); }
    // Writes every file type of the vault, whatever name is asked for; the
    // vault's types are read at most every 10 seconds per vault.
    HRESULT mhExportByName(const QString &name, ObjectFileItemTypeID kind, VaultInfo *vault,
                           ExportFileDocument *doc) override;
    HRESULT mhCanImport(ObjectFileItem *item, VaultInfo *vault) override;
    HRESULT mhImport(ObjectFileItem *item, VaultInfo *vault) override;
    HRESULT mhCreateNode(ObjectFileItem *item, ObjectFile *file, VaultInfo *vault, AdminNode **node) override;
    int meGetImportAction(ObjectFileItem *, ObjectFileItem *) override { return 0; }
    HRESULT mhMerge(ObjectFileItem *, ObjectFileItem *) override { return E_NOTIMPL; }
    bool mbReserved1() override { return false; }
    int miReserved2() override { return 0; }
    HRESULT mhImportEx(ObjectFileItem *item, VaultInfo *vault, int *) override { return mhImport(item, vault); }

    // How often the vault's file types were read (tests).
    int miReads = 0;

private:
    void mvFreeCache();

    Lst<SpFileFmt::FileType *> m_cache;
    RefPtr<VaultInfo> m_cacheVault;
    qint64 m_cacheTime = 0;
};
