/*
 * Carries file types between a vault and an export file. Each type becomes one item, named by its
 * extension, with the flags and drawings in a small binary block. Exporting reads the vault's
 * types into a cache that the object owns and adds an item for each of them; importing and showing
 * a node both decode the item back through recordFromItem. An import empties the cache, so a later
 * export cannot hand out types read before the change.
 */
#include "modules/definitions/kindmark/kindexport.h"

#include "modules/definitions/common/shared/defcommon.h"
#include "modules/definitions/kindmark/typenodes.h"

#include "outside/querion/spmgr.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/archive.h"

#include "platform/hresult_codes.h"

#include <QDateTime>

namespace kindmark {

// The field order is the format: recordFromItem reads version, flags and drawings in just this
// sequence. The extension is not in the block but travels as the item's name.
QByteArray writeFileTypeBlock(const SpFileFmt::FileType &record)
{
    QByteArray out;
    hs::ArchiveWriter w(&out);
    w.writeInt32(kFileTypeBlockVersion);
    w.writeInt32(std::int32_t(record.mlFlags));
    w.writeString(record.moDrawings.moGetText());
    return out;
}

RefPtr<ObjectFileItem> newFileTypeItem(const SpFileFmt::FileType &record)
{
    RefPtr<ObjectFileItem> item(new ObjectFileItem);
    item->m_kind = kFileTypeKind;
    item->m_name = record.moExtension.moGetText();
    item->m_version = 5;
    item->m_data = writeFileTypeBlock(record);
    return item;
}

std::unique_ptr<SpFileFmt::FileType> recordFromItem(const ObjectFileItem &item)
{
    // Four bytes are the smallest block there is, the flags alone; anything shorter is refused
    // here.
    if (item.m_kind != kFileTypeKind || item.m_data.size() < 4)
        return nullptr;
    auto record = std::make_unique<SpFileFmt::FileType>();
    // Neither the item nor its block carries an id; the extension is what names the type.
    record->mlID = 0;
    record->moExtension = item.m_name;
    hs::ArchiveReader r(item.m_data);
    // No text in the block can be longer than the block, so a damaged length is held to that size.
    r.setMaxLength(item.m_data.size());
    std::int32_t version = 0, flags = 0;
    if (item.m_data.size() == 4) {
        // An older block: the flags alone.
        if (!r.readInt32(flags))
            return nullptr;
        record->mlFlags = flags;
        return record;
    }
    QString drawings;
    // The version is not looked at: every block of this layout reads alike.
    if (!r.readInt32(version) || !r.readInt32(flags) || !r.readString(drawings))
        return nullptr;
    record->mlFlags = flags;
    record->moDrawings = drawings;
    return record;
}

} // namespace kindmark

using namespace kindmark;

KindmarkObjectType::~KindmarkObjectType() { mvFreeCache(); }

// The cache owns its records. The vault is forgotten with them, so the next export for a vault has
// to read again.
void KindmarkObjectType::mvFreeCache()
{
    for (SpFileFmt::FileType *t : m_cache)
        delete t;
    m_cache.RemoveAll();
    m_cacheVault = RefPtr<VaultInfo>();
}

QString KindmarkObjectType::moGetName(ObjectFileItemTypeID kind)
{
    return kind == kFileTypeKind ? text(5, QStringLiteral("File Type")) : QString();
}

QIcon KindmarkObjectType::mhGetIcon(ObjectFileItemTypeID kind)
{
    return kind == kFileTypeKind ? defs::namedIcon(QStringLiteral("PNG_UNKNOWN")) : QIcon();
}

QString KindmarkObjectType::moGetPluralName(ObjectFileItemTypeID kind)
{
    return kind == kFileTypeKind ? text(1, QStringLiteral("File Types")) : QString();
}

// Name and kind are ignored: each call adds all types of the vault. The cache spares calls in
// quick succession a new read; another vault or an age above kCacheSeconds forces one.
HRESULT KindmarkObjectType::mhExportByName(const QString &, ObjectFileItemTypeID, VaultInfo *vault,
                                           ExportFileDocument *doc)
{
    if (!doc)
        return E_POINTER;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (m_cacheVault.get() != vault || now - m_cacheTime > kCacheSeconds) {
        mvFreeCache();
        SpMgr *mgr = defs::spMgr(vault);
        auto *formats = mgr ? mgr->mpoGetSp<SpFileFmt>() : nullptr;
        if (!formats)
            return E_UNEXPECTED;
        ++miReads;
        Lst<SpFileFmt::FileType *> read;
        const HRESULT hr = formats->mhGetExtensions(read);
        if (FAILED(hr)) {
            // Records may have arrived before the failure, and nothing else would free them; the
            // cache stays empty.
            for (SpFileFmt::FileType *t : read)
                delete t;
            return hr;
        }
        // The pointers now belong to the cache, so the local list must not delete them.
        m_cache = read;
        m_cacheVault = RefPtr<VaultInfo>(vault);
        m_cacheTime = now;
    }
    for (const SpFileFmt::FileType *t : m_cache) {
        const RefPtr<ObjectFileItem> item = newFileTypeItem(*t);
        const HRESULT hr = doc->mhAddItem(item.get(), vault);
        // Stops at the first failure; items added before it are not taken out again.
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// A missing item or vault gets the same answer as a missing right.
HRESULT KindmarkObjectType::mhCanImport(ObjectFileItem *item, VaultInfo *vault)
{
    return item && item->m_kind == kFileTypeKind && vault && vault->mbHasRight(kRightFileTypes)
        ? S_OK
        : E_VONK_PERMISSION_DENIED;
}

HRESULT KindmarkObjectType::mhImport(ObjectFileItem *item, VaultInfo *vault)
{
    if (!item)
        return E_POINTER;
    std::unique_ptr<SpFileFmt::FileType> record = recordFromItem(*item);
    if (!record)
        return E_VONK_INVALID_FILE;
    SpMgr *mgr = defs::spMgr(vault);
    auto *formats = mgr ? mgr->mpoGetSp<SpFileFmt>() : nullptr;
    if (!formats)
        return E_UNEXPECTED;
    Lst<SpFileFmt::FileType *> one;
    // The list only borrows the record, which the unique_ptr frees at the end.
    one.AddTail(record.get());
    const HRESULT hr = formats->mhUpdateExtensionsWithDrawings(long(vault->m_userId), one);
    // The vault's types changed: the next export reads them again.
    mvFreeCache();
    return hr;
}

HRESULT KindmarkObjectType::mhCreateNode(ObjectFileItem *item, ObjectFile *, VaultInfo *, AdminNode **node)
{
    if (!item || !node)
        return E_POINTER;
    std::unique_ptr<SpFileFmt::FileType> record = recordFromItem(*item);
    if (!record)
        return E_VONK_INVALID_FILE;
    // The node takes over the record. The reference added next is the caller's to release.
    auto *made = new FileTypeNode(nullptr, record.release());
    made->mlAddRef();
    *node = made;
    return S_OK;
}
