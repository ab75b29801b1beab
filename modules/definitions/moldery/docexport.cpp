/*
 * Moves document types between a vault, an export file and the memory store of nodes shown from
 * such a file. writeDocTypeBlock and readDocTypeBlock share one byte layout and must change
 * together. Export reads a type through the node's store and packs it into an item; import unpacks
 * an item into the vault, while createDocTypeNode unpacks it into a memory store. A save to that
 * store also replaces the item in the node's document, if it has one.
 */
#include "modules/definitions/moldery/docexport.h"

#include "outside/querion/spmgr.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/archive.h"

#include "platform/hresult_codes.h"

namespace moldery {

namespace {

constexpr ObjectFileItemTypeID kVariableKind = 2;
// The fewest bytes one condition takes: four numbers and three empty texts.
constexpr qint64 kMinCondition = 4 * 4 + 3;

} // namespace

QByteArray writeDocTypeBlock(const SpDocType::DocType &type, const std::vector<TransCond> &conditions)
{
    QByteArray out;
    hs::ArchiveWriter w(&out);
    w.writeString(type.moName.moGetText());
    w.writeString(type.moDescription.moGetText());
    // -1 stands where a block without a version has its condition count, and tells the reader that
    // the version and then the count follow. Two conditions thus give -1, kDocTypeBlockVersion, 2
    // instead of just 2.
    w.writeInt32(-1);
    w.writeInt32(kDocTypeBlockVersion);
    w.writeInt32(std::int32_t(conditions.size()));
    for (const TransCond &c : conditions) {
        w.writeInt32(c.ml2);
        w.writeInt32(c.ml3);
        w.writeInt32(c.mlKind);
        w.writeString(c.mo1.moGetText());
        w.writeString(c.mo2.moGetText());
        w.writeString(c.mo3.moGetText());
        w.writeInt32(c.ml8);
    }
    return out;
}

// The outputs are written only after the whole block has been read, so on false the caller's type
// and conditions are unchanged.
bool readDocTypeBlock(const QByteArray &block, std::int32_t itemVersion, SpDocType::DocType &type,
                      std::vector<TransCond> &conditions)
{
    hs::ArchiveReader r(block);
    r.setMaxLength(block.size());
    QString name, description;
    std::int32_t count = 0;
    if (!r.readString(name) || !r.readString(description) || !r.readInt32(count))
        return false;
    // Below item version 4 the count stands here directly; a -1 there falls through to the range
    // check and is refused.
    if (count == -1 && itemVersion >= 4) {
        std::int32_t version = 0;
        if (!r.readInt32(version) || !r.readInt32(count))
            return false;
    }
    // Bounds the count by the bytes left before memory is reserved for it: with 38 bytes left, 38
    // / 19 allows 2 conditions and a count of 3 is refused.
    if (count < 0 || qint64(count) > r.remaining() / kMinCondition)
        return false;
    std::vector<TransCond> read;
    read.reserve(size_t(count));
    for (std::int32_t i = 0; i < count; ++i) {
        TransCond c;
        QString t1, t2, t3;
        if (!r.readInt32(c.ml2) || !r.readInt32(c.ml3) || !r.readInt32(c.mlKind) || !r.readString(t1)
            || !r.readString(t2) || !r.readString(t3) || !r.readInt32(c.ml8))
            return false;
        c.mo1 = t1;
        c.mo2 = t2;
        c.mo3 = t3;
        read.push_back(c);
    }
    // The block carries neither an id nor mlFurther, so both are zeroed rather than left at what
    // the caller had.
    type.mlID = 0;
    type.moName = name;
    type.moDescription = description;
    type.mlFurther = 0;
    conditions = std::move(read);
    return true;
}

// Keeps the order of the conditions and any repeats: kinds 2, 1, 2 give the names of the first and
// third, even if they are equal.
QStringList conditionVariables(const std::vector<TransCond> &conditions)
{
    QStringList names;
    for (const TransCond &c : conditions)
        if (c.mlKind == 2)
            names << c.mo1.moGetText();
    return names;
}

HRESULT importDocType(ObjectFileItem *item, VaultInfo *vault)
{
    if (!vault || !vault->mbHasRight(kRightDocTypes))
        return E_VONK_PERMISSION_DENIED;
    if (!item)
        return E_POINTER;
    SpDocType::DocType type;
    std::vector<TransCond> conditions;
    if (!readDocTypeBlock(item->m_data, item->m_version, type, conditions))
        return E_VONK_INVALID_FILE;
    SpMgr *mgr = vault->mbIsLoggedIn() ? vault->mpoGetSpMgr(0) : nullptr;
    if (!mgr)
        return E_UNEXPECTED;
    DbDocTypeDataStore store(mgr);
    return store.mhSaveDocType(long(vault->m_userId), type, conditions, true);
}

HRESULT createDocTypeNode(ObjectFileItem *item, AdminNode **node)
{
    if (!item || !node)
        return E_POINTER;
    SpDocType::DocType type;
    std::vector<TransCond> conditions;
    if (!readDocTypeBlock(item->m_data, item->m_version, type, conditions))
        return E_VONK_INVALID_FILE;
    // Made only once the block has been read, so a bad block leaves no node to free.
    auto *made = new DocTypeNode(item->m_name);
    // The node is in no document yet: nothing is removed or written back.
    made->mpoGetStore()->mhSaveDocType(0, type, conditions, true);
    made->mlAddRef();
    *node = made;
    return S_OK;
}

} // namespace moldery

using namespace moldery;

HRESULT MemDocTypeDataStore::mhGetDocType(long, SpDocType::DocType &out)
{
    out = m_type;
    return S_OK;
}

HRESULT MemDocTypeDataStore::mhGetConditions(long, std::vector<TransCond> &out)
{
    out = m_conditions;
    return S_OK;
}

HRESULT MemDocTypeDataStore::mhSaveDocType(long, SpDocType::DocType &type, const std::vector<TransCond> &conditions,
                                           bool)
{
    // The old item goes first, while m_type still has the old name. Renaming A to B removes A and
    // then adds B; with m_type set earlier, A would stay beside B. The new values must be in place
    // before mhExport, which reads them back through the store.
    ExportFileDocument *doc = m_node->mpoGetExportDocument();
    if (doc)
        doc->mhRemoveItem(m_type.moName.moGetText(), kDocTypeKind);
    m_type = type;
    m_conditions = conditions;
    m_node->mvTakeName(type.moName.moGetText());
    return doc ? m_node->mhExport(nullptr) : S_OK;
}

// --- DocTypeNode export ---------------------------------------------------------

HRESULT DocTypeNode::mhExport(ExportFileDocument *doc)
{
    // The memory store passes null to mean the node's own document; a node in none has nothing to
    // write and succeeds.
    if (!doc)
        doc = mpoGetExportDocument();
    if (!doc)
        return S_OK;
    SpDocType::DocType type;
    std::vector<TransCond> conditions;
    HRESULT hr = m_store->mhGetDocType(m_id, type);
    if (SUCCEEDED(hr))
        hr = m_store->mhGetConditions(m_id, conditions);
    if (FAILED(hr))
        return hr;
    RefPtr<ObjectFileItem> item(new ObjectFileItem);
    item->m_kind = kDocTypeKind;
    item->m_name = m_name;
    // Must be at least 4, or readDocTypeBlock would refuse the -1 in the block.
    item->m_version = 5;
    item->m_data = writeDocTypeBlock(type, conditions);
    for (const QString &variable : conditionVariables(conditions))
        item->m_dependencies.append({kVariableKind, variable});
    return doc->mhAddItem(item.get(), m_vault.get());
}

// --- ObjectFileItemTypeDocType -------------------------------------------------

QString ObjectFileItemTypeDocType::moGetName(ObjectFileItemTypeID) { return text(6, QStringLiteral("Document type")); }

QIcon ObjectFileItemTypeDocType::mhGetIcon(ObjectFileItemTypeID)
{
    return defs::namedIcon(QStringLiteral("PNG_CATEGORIES"));
}

QString ObjectFileItemTypeDocType::moGetPluralName(ObjectFileItemTypeID)
{
    return text(1, QStringLiteral("Document types"));
}

HRESULT ObjectFileItemTypeDocType::mhExportByName(const QString &name, ObjectFileItemTypeID kind, VaultInfo *vault,
                                                  ExportFileDocument *doc)
{
    if (kind != kDocTypeKind)
        return E_INVALIDARG;
    auto *node = new DocTypeNode(vault, name, 0);
    // Keeps the node alive through the export; the result is taken before the release below gives
    // it up.
    node->mlAddRef();
    // A name the vault does not know is no object to give.
    const HRESULT hr = node->mlGetID() == 0 ? E_INVALIDARG : node->mhExport(doc);
    node->mlRelease();
    return hr;
}

// Tests the same right as importDocType, without looking at the item.
HRESULT ObjectFileItemTypeDocType::mhCanImport(ObjectFileItem *, VaultInfo *vault)
{
    return vault && vault->mbHasRight(kRightDocTypes) ? S_OK : E_VONK_PERMISSION_DENIED;
}
