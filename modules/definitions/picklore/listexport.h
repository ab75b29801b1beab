#pragma once
// Card lists in export files: the item of a list (kind 8), the item type
// that exports lists by name, shows items and imports them.

#include "shared/adminbase/objectfile.h"

#include "outside/querion/sppicklore.h"

#include "platform/hresult_codes.h"
#include "platform/refobj.h"

#include <vector>

namespace picklore {

inline constexpr ObjectFileItemTypeID kCardListKind = 8;

RefPtr<ObjectFileItem> newCardListItem(const SpPicklore::CardList &list,
                                       const std::vector<SpPicklore::CardListRow> &rows);
// Imports an item: right 0x20000; the block is read whole before anything is
// stored (a damaged block: E_VONK_INVALID_FILE); a list of that name in the
// vault is never replaced: the data layer's refusal is shown and returned.
HRESULT importCardList(ObjectFileItem *item, VaultInfo *vault);

} // namespace picklore

class ExpoImpoStuffo final : public ObjectFileItemType
{
public:
    void mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds) override { kinds.append(picklore::kCardListKind); }
    QString moGetName(ObjectFileItemTypeID kind) override;
    QIcon mhGetIcon(ObjectFileItemTypeID kind) override;
    QString moGetPluralName(ObjectFileItemTypeID kind) override;
    QIcon mhGetFolderIcon(ObjectFileItemTypeID kind) override { return mhGetIcon(kind); }
    // Exports the list of that name; a name no list bears exports nothing.
    HRESULT mhExportByName(const QString &name, ObjectFileItemTypeID kind, VaultInfo *vault,
                           ExportFileDocument *doc) override;
    HRESULT mhCanImport(ObjectFileItem *item, VaultInfo *vault) override;
    HRESULT mhImport(ObjectFileItem *item, VaultInfo *vault) override { return picklore::importCardList(item, vault); }
    HRESULT mhCreateNode(ObjectFileItem *item, ObjectFile *file, VaultInfo *vault, AdminNode **node) override;
    // An import never replaces a list: the import reports the name clash.
    int meGetImportAction(ObjectFileItem *, ObjectFileItem *) override { return 1; }
    HRESULT mhMerge(ObjectFileItem *, ObjectFileItem *) override { return E_NOTIMPL; }
    bool mbReserved1() override { return false; }
    int miReserved2() override { return 0; }
    HRESULT mhImportEx(ObjectFileItem *item, VaultInfo *vault, int *) override { return mhImport(item, vault); }
};
