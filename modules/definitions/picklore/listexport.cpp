/*
 * Packs a card list and its rows into an export item and stores such an item in a vault again.
 * Exporting looks the list up by name, reads its rows and has writeCardListBlock build the item's
 * data; importing and showing an item both start by decoding that data with readCardListBlock.
 * Both directions reach the database through the vault's SpPicklore, and results travel back as
 * HRESULTs.
 */
#include "modules/definitions/picklore/listexport.h"

#include "modules/definitions/common/shared/defcommon.h"
#include "modules/definitions/picklore/listblock.h"
#include "modules/definitions/picklore/listnodes.h"

#include "outside/querion/spmgr.h"
#include "shared/adminbase/vaultinfo.h"

#include "platform/hresult_codes.h"

namespace picklore {

namespace {

SpPicklore *exportListsOf(VaultInfo *vault)
{
    SpMgr *mgr = defs::spMgr(vault);
    return mgr ? mgr->mpoGetSp<SpPicklore>() : nullptr;
}

} // namespace

RefPtr<ObjectFileItem> newCardListItem(const SpPicklore::CardList &list,
                                       const std::vector<SpPicklore::CardListRow> &rows)
{
    RefPtr<ObjectFileItem> item(new ObjectFileItem);
    item->m_kind = kCardListKind;
    item->m_name = list.moName.moGetText();
    // The item's own version, separate from the version 4 inside the block.
    item->m_version = 5;
    item->m_data = writeCardListBlock(list, rows);
    return item;
}

HRESULT importCardList(ObjectFileItem *item, VaultInfo *vault)
{
    // Tested before the item, so a missing vault or right gives E_VONK_PERMISSION_DENIED even when
    // the item is null too.
    if (!vault || !vault->mbHasRight(kRightCardLists))
        return E_VONK_PERMISSION_DENIED;
    if (!item)
        return E_POINTER;
    SpPicklore::CardList list;
    std::vector<SpPicklore::CardListRow> rows;
    if (!readCardListBlock(item->m_data, list, rows))
        return E_VONK_INVALID_FILE;
    SpPicklore *lists = exportListsOf(vault);
    if (!lists)
        return E_UNEXPECTED;
    const long uid = long(vault->m_userId);
    list.mlID = -1;
    // The record and its rows in one transaction: an import that fails
    // midway leaves no list without its rows.
    const HRESULT hr = lists->mhStoreWhole(list, rows, uid);
    // The import's first message names the list it was writing.
    if (FAILED(hr))
        defs::messageBox(
            text(41, QStringLiteral("The card list '%1' could not be imported.")).arg(list.moName.moGetText())
                + QLatin1Char('\n') + defs::errorText(hr),
            MB_OK | MB_ICONERROR);
    return hr;
}

} // namespace picklore

using namespace picklore;

QString ExpoImpoStuffo::moGetName(ObjectFileItemTypeID) { return text(12, QStringLiteral("CardList")); }

QIcon ExpoImpoStuffo::mhGetIcon(ObjectFileItemTypeID) { return defs::namedIcon(QStringLiteral("PNG_CARD_LIST")); }

QString ExpoImpoStuffo::moGetPluralName(ObjectFileItemTypeID) { return text(11, QStringLiteral("Card Lists")); }

HRESULT ExpoImpoStuffo::mhExportByName(const QString &name, ObjectFileItemTypeID, VaultInfo *vault,
                                       ExportFileDocument *doc)
{
    if (!vault)
        return S_OK;
    SpPicklore *lists = exportListsOf(vault);
    if (!lists || !doc)
        return E_UNEXPECTED;
    SpPicklore::CardList list;
    list.moName = name;
    // Zero marks "not found": if the lookup by name leaves it at 0, no list has that name and the
    // export ends with S_OK. Another start value, such as -1, would slip past that test.
    list.mlID = 0;
    HRESULT hr = lists->mhGetList(list);
    if (FAILED(hr))
        return hr;
    if (list.mlID == 0)
        return S_OK;
    std::vector<SpPicklore::CardListRow> rows;
    // Rows of a type 2 list are not read; its block is written with none.
    if (list.mlType != 2 && FAILED(hr = lists->mhGetRows(list.mlID, rows)))
        return hr;
    const RefPtr<ObjectFileItem> item = newCardListItem(list, rows);
    return doc->mhAddItem(item.get(), vault);
}

HRESULT ExpoImpoStuffo::mhCanImport(ObjectFileItem *, VaultInfo *vault)
{
    return vault && vault->mbHasRight(kRightCardLists) ? S_OK : E_VONK_PERMISSION_DENIED;
}

HRESULT ExpoImpoStuffo::mhCreateNode(ObjectFileItem *item, ObjectFile *file, VaultInfo *, AdminNode **node)
{
    if (!item || !node)
        return E_POINTER;
    SpPicklore::CardList list;
    std::vector<SpPicklore::CardListRow> rows;
    // The rows are decoded here just to reject a damaged item early; the node receives the record
    // alone and reads the rows again when its page opens.
    if (!readCardListBlock(item->m_data, list, rows))
        return E_VONK_INVALID_FILE;
    auto *made = new CardListNode(item, file, list);
    // This reference goes to the caller through *node, which is set on success only.
    made->mlAddRef();
    *node = made;
    return S_OK;
}
