#pragma once
// Item settings in export files: the data block (kind 18) naming the
// serial-number generator and the two variables, the node of an item, and
// the item type that exports and imports the settings.

#include "modules/definitions/partloom/itemnodes.h"

#include "shared/adminbase/objectfile.h"

#include <QByteArray>

namespace partloom {

inline constexpr ObjectFileItemTypeID kItemSettingsKind = 18;
inline constexpr std::int32_t kItemBlockVersion = 2;

QByteArray writeItemBlock(const ItemSettingNames &names);
// Reads a block: version 1 names no descriptive-name variable. False for a
// short or damaged block.
bool readItemBlock(const QByteArray &block, ItemSettingNames &names);

// Writes the vault's settings with their dependencies (the generator, then
// the two variables); incomplete settings write nothing and succeed.
// Without the right 0x200000 the refusal is shown and
// E_VONK_PERMISSION_DENIED returned.
HRESULT exportItemSettings(VaultInfo *vault, const QString &name, ExportFileDocument *doc);
// Imports an item: right 0x200000; the generator and variables are looked up
// by name (a missing generator is E_VONK_INVALID_SERIAL_NUMBER_NAME).
HRESULT importItemSettings(ObjectFileItem *item, VaultInfo *vault);

// The settings of an item in an export file, edited in memory.
class ItemTuneboxUserMem final : public ItemTuneboxUser
{
public:
    explicit ItemTuneboxUserMem(ItemSettingNames &names) : m_names(names) {}
    HRESULT mhLoad(QString &generator, QString &itemIdVar, QString &descriptiveVar, int &flag, QStringList &generators,
                   QStringList &itemIdVars, QStringList &descriptiveVars) override;
    HRESULT mhSave(const QString &generator, const QString &itemIdVar, const QString &descriptiveVar,
                   int flag) override;
    bool mbCanShowHistory() override { return false; }
    void mvShowHistory(QWidget *) override {}

private:
    ItemSettingNames &m_names;
};

} // namespace partloom

class ItemObjectFileItemType final : public ObjectFileItemType
{
public:
    void mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds) override { kinds.append(partloom::kItemSettingsKind); }
    QString moGetName(ObjectFileItemTypeID kind) override;
    QIcon mhGetIcon(ObjectFileItemTypeID kind) override;
    QString moGetPluralName(ObjectFileItemTypeID kind) override;
    QIcon mhGetFolderIcon(ObjectFileItemTypeID kind) override { return mhGetIcon(kind); }
    HRESULT mhExportByName(const QString &name, ObjectFileItemTypeID kind, VaultInfo *vault,
                           ExportFileDocument *doc) override;
    HRESULT mhCanImport(ObjectFileItem *item, VaultInfo *vault) override;
    HRESULT mhImport(ObjectFileItem *item, VaultInfo *vault) override
    {
        return partloom::importItemSettings(item, vault);
    }
    HRESULT mhCreateNode(ObjectFileItem *item, ObjectFile *file, VaultInfo *vault, AdminNode **node) override;
    // The vault holds one set of settings: an import replaces it.
    int meGetImportAction(ObjectFileItem *, ObjectFileItem *) override { return 1; }
    HRESULT mhMerge(ObjectFileItem *, ObjectFileItem *) override { return E_NOTIMPL; }
    bool mbReserved1() override { return false; }
    int miReserved2() override { return 1; }
    HRESULT mhImportEx(ObjectFileItem *item, VaultInfo *vault, int *) override { return mhImport(item, vault); }
};
