/*
 * Carries the item settings between a vault and an export file. Export loads the settings, packs
 * them into a versioned block and adds an item that lists the generator and both variables as
 * dependencies. Import unpacks the block, looks the names up in the target vault and saves the ids
 * found there; the block holds names, not ids. The in-memory class edits the same set of names
 * without a vault, and the item type at the end passes its calls on to these functions.
 */
#include "modules/definitions/partloom/itemexport.h"

#include "modules/definitions/common/shared/defcommon.h"

#include "outside/alertpane/msgbox.h"
#include "outside/querion/spmgr.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/archive.h"

#include "platform/hresult_codes.h"

namespace partloom {

namespace {

constexpr ObjectFileItemTypeID kSerialNumberKind = 17;
constexpr ObjectFileItemTypeID kVariableKind = 2;

// Null when the vault has no SpMgr or the manager has no such area, so callers must check the
// result before using it.
template <typename T> T *exportAreaOf(VaultInfo *vault)
{
    SpMgr *mgr = defs::spMgr(vault);
    return mgr ? mgr->mpoGetSp<T>() : nullptr;
}

} // namespace

// The order of the writes is the format: version, generator, item id variable, descriptive
// variable, flag. readItemBlock reads in the same order, so a change here needs a new version
// number and a matching branch there.
QByteArray writeItemBlock(const ItemSettingNames &names)
{
    QByteArray out;
    hs::ArchiveWriter w(&out);
    w.writeInt32(kItemBlockVersion);
    w.writeString(names.generator);
    w.writeString(names.itemIdVar);
    w.writeString(names.descriptiveVar);
    w.writeInt32(names.flag);
    return out;
}

bool readItemBlock(const QByteArray &block, ItemSettingNames &names)
{
    hs::ArchiveReader r(block);
    // No string can be longer than the block itself, so a damaged length is held to the block's
    // size.
    r.setMaxLength(block.size());
    std::int32_t version = 0, flag = 0;
    // Everything is read into a local copy, so `names` stays untouched when the block turns out to
    // be short.
    ItemSettingNames read;
    if (!r.readInt32(version) || !r.readString(read.generator) || !r.readString(read.itemIdVar))
        return false;
    // A version 1 block has the flag directly after the item id variable; `descriptiveVar` then
    // stays empty, which importItemSettings accepts.
    if (version >= 2 && !r.readString(read.descriptiveVar))
        return false;
    // The flag that follows is read and not used: the settings are stored
    // with the flag 1.
    if (!r.readInt32(flag))
        return false;
    read.flag = 1;
    names = read;
    return true;
}

HRESULT exportItemSettings(VaultInfo *vault, const QString &name, ExportFileDocument *doc)
{
    if (!doc)
        return E_POINTER;
    if (!vault || !vault->mbHasRight(kRightItems)) {
        defs::messageBox(defs::text(QStringLiteral("Helmstead"), 58,
                                    QStringLiteral("You do not have permission to use this tool.\n\nPlease ask the "
                                                   "system administrator to grant you permission if \nyou feel that "
                                                   "you should be able to use the tool.")),
                         MB_OK);
        return E_VONK_PERMISSION_DENIED;
    }
    ItemTuneboxUserSQL user(vault, nullptr);
    ItemSettingNames names;
    QStringList generators, itemIdVars, descriptiveVars;
    const HRESULT hr = user.mhLoad(names.generator, names.itemIdVar, names.descriptiveVar, names.flag, generators,
                                   itemIdVars, descriptiveVars);
    if (FAILED(hr))
        return hr;
    if (names.generator.isEmpty() || names.itemIdVar.isEmpty() || names.descriptiveVar.isEmpty())
        return S_OK;
    RefPtr<ObjectFileItem> item(new ObjectFileItem);
    item->m_kind = kItemSettingsKind;
    item->m_name = name;
    // This is the version of the item, separate from kItemBlockVersion, which is written inside
    // the data.
    item->m_version = 5;
    item->m_data = writeItemBlock(names);
    item->m_dependencies.append({kSerialNumberKind, names.generator});
    item->m_dependencies.append({kVariableKind, names.itemIdVar});
    item->m_dependencies.append({kVariableKind, names.descriptiveVar});
    return doc->mhAddItem(item.get(), vault);
}

// Unlike the export, a missing right is only returned here and no message is shown.
HRESULT importItemSettings(ObjectFileItem *item, VaultInfo *vault)
{
    if (!vault || !vault->mbHasRight(kRightItems))
        return E_VONK_PERMISSION_DENIED;
    ItemSettingNames names;
    if (!item || !readItemBlock(item->m_data, names))
        return E_VONK_IO_ERROR;
    auto *serials = exportAreaOf<SpSerialNo>(vault);
    auto *vars = exportAreaOf<SpUpdateVariableDefinition>(vault);
    auto *items = exportAreaOf<SpItems>(vault);
    if (!serials || !vars || !items)
        return E_VONK_DATABASE_ACCESS;
    Lst<SerNoDef *> generators;
    HRESULT hr = serials->mhGetSerialNumberGenerators(generators, 0, SpStr(names.generator));
    // The first generator returned for the name supplies the id, and 0 means none was found. The
    // definitions belong to this function and are deleted before the result is checked, so a
    // failed call does not leak them.
    long generatorId = 0;
    for (const SerNoDef *g : generators)
        if (generatorId == 0)
            generatorId = g->mlID;
    for (SerNoDef *g : generators)
        delete g;
    if (FAILED(hr))
        return hr;
    if (generatorId == 0)
        return E_VONK_INVALID_SERIAL_NUMBER_NAME;
    // The descriptive variable starts at 1 and keeps that value when the block names none, as in
    // version 1. The lookup runs only for a name that is not empty.
    long itemIdVar = 0, descriptiveVar = 1;
    VariableType type = VariableType_None;
    if (FAILED(hr = vars->mhGetVariableID(SpStr(names.itemIdVar), itemIdVar, type)))
        return hr;
    if (!names.descriptiveVar.isEmpty()
        && FAILED(hr = vars->mhGetVariableID(SpStr(names.descriptiveVar), descriptiveVar, type)))
        return hr;
    // Ids below 2 for the item id variable or the generator end the import with success and
    // nothing saved. The descriptive variable is left out of this test because 1 is its value when
    // none is named.
    if (itemIdVar < 2 || generatorId < 2)
        return S_OK;
    ItemAdminInfo info;
    info.mlDescriptiveVarID = descriptiveVar;
    info.mlItemIdVarID = itemIdVar;
    info.mlGeneratorID = generatorId;
    info.mbFlag = 1;
    const long uid = long(vault->m_userId);
    return items->mhSaveItemAdminInfo(info, uid, uid);
}

HRESULT ItemTuneboxUserMem::mhLoad(QString &generator, QString &itemIdVar, QString &descriptiveVar, int &flag,
                                   QStringList &generators, QStringList &itemIdVars, QStringList &descriptiveVars)
{
    generator = m_names.generator;
    itemIdVar = m_names.itemIdVar;
    descriptiveVar = m_names.descriptiveVar;
    flag = m_names.flag;
    // Without a vault the boxes offer the names the item holds.
    generators = QStringList {generator};
    itemIdVars = QStringList {itemIdVar};
    descriptiveVars = QStringList {descriptiveVar};
    return S_OK;
}

// Writes through the reference to the names passed to the constructor, so they must outlive this
// object. The flag argument is ignored and 1 is stored, as readItemBlock does.
HRESULT ItemTuneboxUserMem::mhSave(const QString &generator, const QString &itemIdVar, const QString &descriptiveVar,
                                   int)
{
    m_names.generator = generator;
    m_names.itemIdVar = itemIdVar;
    m_names.descriptiveVar = descriptiveVar;
    m_names.flag = 1;
    return S_OK;
}

} // namespace partloom

using namespace partloom;

QString ItemObjectFileItemType::moGetName(ObjectFileItemTypeID) { return text(1, QStringLiteral("Item Manager")); }

QIcon ItemObjectFileItemType::mhGetIcon(ObjectFileItemTypeID) { return defs::namedIcon(QStringLiteral("PNG_ITEM")); }

QString ItemObjectFileItemType::moGetPluralName(ObjectFileItemTypeID)
{
    return text(1, QStringLiteral("Item Manager"));
}

// The name passed in is ignored, since a vault has one set of settings; the item always gets the
// type's own display name.
HRESULT ItemObjectFileItemType::mhExportByName(const QString &, ObjectFileItemTypeID, VaultInfo *vault,
                                               ExportFileDocument *doc)
{
    return exportItemSettings(vault, text(1, QStringLiteral("Item Manager")), doc);
}

// Only the right is checked. A damaged block is found later, when the import reads it.
HRESULT ItemObjectFileItemType::mhCanImport(ObjectFileItem *, VaultInfo *vault)
{
    return vault && vault->mbHasRight(kRightItems) ? S_OK : E_VONK_PERMISSION_DENIED;
}

HRESULT ItemObjectFileItemType::mhCreateNode(ObjectFileItem *item, ObjectFile *, VaultInfo *, AdminNode **node)
{
    if (!item || !node)
        return E_POINTER;
    ItemSettingNames names;
    if (!readItemBlock(item->m_data, names))
        return E_VONK_IO_ERROR;
    // The node gets its names from the block, so it can show an item without looking anything up
    // in a vault.
    auto *made = new PartloomNode(nullptr);
    made->mvSetNames(names);
    // This reference belongs to the caller, who has to release it. `node` is written only on
    // success.
    made->mlAddRef();
    *node = made;
    return S_OK;
}
