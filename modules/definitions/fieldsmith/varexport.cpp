/*
 * Converts variable definitions to and from the byte block held by an object file item, and
 * carries such items between a vault and an export file. Export reads definitions from the vault,
 * wraps each in an item and adds it to the document; import decodes the item and stores it under
 * the id of a variable with the same name, if there is one. The writer always produces the newest
 * layout, while the reader also takes older ones, chosen by the item's version and the block's own
 * version. The class at the end passes the calls for this item kind on to these functions.
 */
#include "modules/definitions/fieldsmith/varexport.h"

#include "modules/definitions/common/shared/defcommon.h"
#include "modules/definitions/fieldsmith/varnodes.h"

#include "outside/querion/spvariables.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/archive.h"

namespace fieldsmith {

namespace {

// The fewest bytes one attribute mapping takes: two empty texts, the
// number and the text count.
constexpr qint64 kMinMapping = 1 + 1 + 2 + 4;
// The fewest bytes one text takes (an empty text of the 8-bit form).
constexpr qint64 kMinText = 1;

// Any byte other than 0 counts as set. The flag is left alone when the block has ended.
bool readFlag(hs::ArchiveReader &r, bool &flag)
{
    std::uint8_t b = 0;
    if (!r.readUInt8(b))
        return false;
    flag = b != 0;
    return true;
}

// Checks a count against the bytes that are left before any loop trusts it. With 20 bytes left and
// at least 8 per entry, 20 / 8 gives 2, so a count of 2 passes and 3 is refused.
bool readCount(hs::ArchiveReader &r, qint64 minEntry, std::int32_t &count)
{
    return r.readInt32(count) && count >= 0 && qint64(count) <= r.remaining() / minEntry;
}

// The list holds bare pointers and doesn't delete them; it is emptied afterwards so that no
// dangling pointer stays in it.
void freeAll(Lst<VarDefData *> &defs)
{
    for (VarDefData *d : defs)
        delete d;
    defs.RemoveAll();
}

} // namespace

// The order of the fields is the format: a change here needs a new block version and a matching
// branch in readVariableBlock. The name isn't in the block, as the item carries it.
QByteArray writeVariableBlock(const VarDefData &def)
{
    QByteArray out;
    hs::ArchiveWriter w(&out);
    // Marks that a block version follows. The reader honours the mark only in items of version 4
    // or later, so whoever stores this block must also set the item's version.
    w.writeUInt8(0xFF);
    w.writeInt32(kVariableBlockVersion);
    w.writeUInt8(def.mbUnique ? 1 : 0);
    w.writeUInt8(def.mbMandatory ? 1 : 0);
    w.writeUInt8(def.mbThird ? 1 : 0);
    w.writeUInt8(def.mbVersionFree ? 1 : 0);
    w.writeUInt8(def.mbFifth ? 1 : 0);
    w.writeInt32(def.mlType);
    w.writeInt32(std::int32_t(def.moAttributes.GetCount()));
    for (const AttribDefData *a : def.moAttributes) {
        w.writeString(a->moName.moGetText());
        w.writeString(a->moSecondName.moGetText());
        // Only the low 16 bits are kept. -1 is written as 0xFFFF and reads back as -1, while 40000
        // would come back as -25536.
        w.writeInt16(std::int16_t(a->miFlags & 0xFFFF));
        w.writeInt32(std::int32_t(a->moExtensions.GetCount()));
        for (const SpStr &e : a->moExtensions)
            w.writeString(e.moGetText());
    }
    return out;
}

// Fills def as it reads and appends to its mappings, so def should start out empty, and after a
// failure it may hold part of the block and must be dropped.
HRESULT readVariableBlock(const QByteArray &block, std::int32_t itemVersion, VarDefData &def)
{
    hs::ArchiveReader r(block);
    // No text can be longer than the block that contains it, so the block's size serves as the
    // reader's limit.
    r.setMaxLength(block.size());
    std::uint8_t first = 0;
    if (!r.readUInt8(first))
        return E_VONK_INVALID_FILE;
    std::int32_t version = 0;
    if (first == 0xFF && itemVersion >= 4) {
        // After the mark and the version, the next byte is the Unique flag, so it is read into the
        // same variable that older items fill directly.
        if (!r.readInt32(version) || version < 0 || !r.readUInt8(first))
            return E_VONK_INVALID_FILE;
    }
    def.mbUnique = first != 0;
    if (!readFlag(r, def.mbMandatory))
        return E_VONK_INVALID_FILE;
    // The third flag came with version 3 but sits before the two flags of version 1, so the checks
    // follow the stream and not the version numbers.
    if (version >= 3 && !readFlag(r, def.mbThird))
        return E_VONK_INVALID_FILE;
    if (version >= 1 && (!readFlag(r, def.mbVersionFree) || !readFlag(r, def.mbFifth)))
        return E_VONK_INVALID_FILE;
    std::int32_t type = 0, count = 0;
    if (!r.readInt32(type) || !readCount(r, kMinMapping, count))
        return E_VONK_INVALID_FILE;
    def.mlType = type;
    for (std::int32_t i = 0; i < count; ++i) {
        // Held by a unique_ptr until it is complete, so an early return frees a half-read mapping;
        // release() below hands it to the definition.
        auto mapping = std::make_unique<AttribDefData>();
        QString name, second;
        if (!r.readString(name) || !r.readString(second))
            return E_VONK_INVALID_FILE;
        mapping->moName = name;
        mapping->moSecondName = second;
        mapping->miFlags = -1;
        if (version >= 2) {
            std::int16_t number = 0;
            if (!r.readInt16(number))
                return E_VONK_INVALID_FILE;
            mapping->miFlags = number;
        }
        std::int32_t texts = 0;
        if (!readCount(r, kMinText, texts))
            return E_VONK_INVALID_FILE;
        for (std::int32_t t = 0; t < texts; ++t) {
            QString text;
            if (!r.readString(text))
                return E_VONK_INVALID_FILE;
            mapping->moExtensions.AddTail(SpStr(text));
        }
        def.moAttributes.AddTail(mapping.release());
    }
    return S_OK;
}

HRESULT readVariableItem(const ObjectFileItem &item, VarDefData &def)
{
    if (item.m_kind != kVariableKind)
        return E_INVALIDARG;
    const HRESULT hr = readVariableBlock(item.m_data, item.m_version, def);
    // The name is set even if the block was refused, so callers must go by the returned result.
    def.moName = item.m_name;
    return hr;
}

RefPtr<ObjectFileItem> newVariableItem(const VarDefData &def)
{
    RefPtr<ObjectFileItem> item(new ObjectFileItem);
    item->m_kind = kVariableKind;
    item->m_name = def.moName.moGetText();
    // Has to be 4 or more, or the reader would take the block's leading 0xFF for the Unique flag.
    item->m_version = 5;
    item->m_data = writeVariableBlock(def);
    return item;
}

HRESULT exportAllVariables(VaultInfo *vault, ExportFileDocument *doc)
{
    SpUpdateVariableDefinition *vars = variablesOf(vault);
    if (!vars || !doc)
        return E_UNEXPECTED;
    Lst<VarDefData *> defs;
    HRESULT hr = vars->mhGetVariables(defs, nullptr, nullptr, false);
    for (VarDefData *def : defs) {
        // The first failure stops the export; items added before it stay in the document. Leaving
        // by break and not by return makes sure the definitions are freed.
        if (FAILED(hr))
            break;
        const RefPtr<ObjectFileItem> item = newVariableItem(*def);
        hr = doc->mhAddItem(item.get(), nullptr);
    }
    freeAll(defs);
    return hr;
}

HRESULT exportVariableByName(VaultInfo *vault, const QString &name, ExportFileDocument *doc)
{
    SpUpdateVariableDefinition *vars = variablesOf(vault);
    if (!vars || !doc)
        return E_UNEXPECTED;
    Lst<VarDefData *> defs;
    const SpStr key(name);
    HRESULT hr = vars->mhGetVariables(defs, &key, nullptr, false);
    // Exactly one match is wanted; none and several both end as not found.
    if (SUCCEEDED(hr) && defs.GetCount() != 1)
        hr = E_VONK_VARIABLE_NOT_FOUND;
    if (SUCCEEDED(hr)) {
        const RefPtr<ObjectFileItem> item = newVariableItem(*defs.GetHead());
        hr = doc->mhAddItem(item.get(), nullptr);
    }
    freeAll(defs);
    return hr;
}

HRESULT importVariable(ObjectFileItem *item, VaultInfo *vault)
{
    if (!vault || !vault->mbHasRight(kRightVariables))
        return E_VONK_PERMISSION_DENIED;
    VarDefData def;
    HRESULT hr = readVariableItem(*item, def);
    if (FAILED(hr))
        return hr;
    SpUpdateVariableDefinition *vars = variablesOf(vault);
    if (!vars)
        return E_UNEXPECTED;
    // A variable of the same name is the one the item replaces.
    long id = 0;
    VariableType type = VariableType_None;
    // With the id set the store changes the existing variable; if the lookup fails, the id keeps
    // its initial value and the item is stored as new.
    if (SUCCEEDED(vars->mhGetVariableID(def.moName, id, type)))
        def.mlID = std::int32_t(id);
    const long uid = long(vault->m_userId);
    // Captures def by reference, so each call stores the flags as they are at that moment.
    auto write = [&] {
        Lst<VarDefData *> one;
        one.AddTail(&def);
        return vars->mhUpdateVariables(uid, one, Lst<long>(), nullptr);
    };
    hr = write();
    // Values already in the vault can clash with the item's flags. The variable is then stored
    // without the flag in question and the import goes on.
    if (hr == E_VONK_VALUE_NOT_UNIQUE) {
        def.mbUnique = false;
        hr = write();
    }
    // Tests the result of the latest write, so one import can lose both flags: first Unique, then
    // Mandatory.
    if (hr == E_VONK_MISSING_MANDATORY_VALUE) {
        def.mbMandatory = false;
        hr = write();
    }
    return hr;
}

} // namespace fieldsmith

using namespace fieldsmith;

void ObjectFileItemTypeVars::mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds) { kinds.append(kVariableKind); }

QString ObjectFileItemTypeVars::moGetName(ObjectFileItemTypeID) { return text(4, QStringLiteral("Variable")); }

QIcon ObjectFileItemTypeVars::mhGetIcon(ObjectFileItemTypeID)
{
    return defs::namedIcon(QStringLiteral("PNG_ALL_CARD"));
}

QString ObjectFileItemTypeVars::moGetPluralName(ObjectFileItemTypeID) { return text(3, QStringLiteral("Variables")); }

HRESULT ObjectFileItemTypeVars::mhExportByName(const QString &name, ObjectFileItemTypeID kind, VaultInfo *vault,
                                               ExportFileDocument *doc)
{
    if (kind != kVariableKind)
        return E_INVALIDARG;
    return exportVariableByName(vault, name, doc);
}

HRESULT ObjectFileItemTypeVars::mhCanImport(ObjectFileItem *, VaultInfo *vault)
{
    // Looks only at the user's right and not at the item; a damaged block shows up in
    // importVariable, which checks the right again itself.
    return vault && vault->mbHasRight(kRightVariables) ? S_OK : E_VONK_PERMISSION_DENIED;
}

HRESULT ObjectFileItemTypeVars::mhImport(ObjectFileItem *item, VaultInfo *vault) { return importVariable(item, vault); }

HRESULT ObjectFileItemTypeVars::mhCreateNode(ObjectFileItem *item, ObjectFile *, VaultInfo *, AdminNode **node)
{
    if (!item || !node)
        return E_POINTER;
    auto def = std::make_unique<VarDefData>();
    const HRESULT hr = readVariableItem(*item, *def);
    if (FAILED(hr))
        return hr;
    // The node is built from the definition alone and gets no vault. Its reference goes to the
    // caller, and *node is written only on success.
    auto *made = new VarNode(std::move(def));
    made->mlAddRef();
    *node = made;
    return S_OK;
}

HRESULT ObjectFileItemTypeVars::mhMerge(ObjectFileItem *into, ObjectFileItem *from)
{
    if (!into || !from)
        return E_POINTER;
    VarDefData source, target;
    // Both items are decoded before anything is changed, so a failure leaves the target item as it
    // was.
    HRESULT hr = readVariableItem(*from, source);
    if (SUCCEEDED(hr))
        hr = readVariableItem(*into, target);
    if (FAILED(hr))
        return hr;
    target.mvMerge(source);
    into->m_data = writeVariableBlock(target);
    // The data is now in the newest layout, so the version must move with it. An item left at
    // version 3 would have its 0xFF read as the Unique flag and the version bytes as further
    // fields.
    into->m_version = 5;
    return S_OK;
}
