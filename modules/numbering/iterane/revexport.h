#pragma once
// Revision numbers and components in export files: their data blocks, the
// stores of a node shown from an export file, the import into a vault (with
// component references of revision-number formats translated to the
// importing vault's ids) and the two item types.

#include "modules/numbering/iterane/compdlg.h"
#include "modules/numbering/iterane/revdlgs.h"

#include "shared/adminbase/objectfile.h"

#include "platform/hresult_codes.h"

#include <QByteArray>
#include <QList>
#include <QMap>

namespace iterane {

class RevItemNode;

inline constexpr ObjectFileItemTypeID kItemRevNumber = 6;
inline constexpr ObjectFileItemTypeID kItemRevComponent = 7;
// The version of items made here.
inline constexpr std::int32_t kItemVersion = 5;

// The component block; `groupName` names the mail group (empty: none).
bool gbWriteComponentBlock(const RevComponentRecord &record, const QString &groupName, QByteArray &out);
// Reads a component block of an item of that version: the record (id 0,
// no mail user or group) and its mail group's name. E_VONK_IO_ERROR when
// the block is cut short or a count runs past its end.
HRESULT ghReadComponentBlock(const QByteArray &block, std::int32_t itemVersion, RevComponentRecord &record,
                             QString &groupName);
// The revision-number block with the component table of the exporting store.
bool gbWriteRevNumberBlock(const RevNumberRecord &record, const QList<ComponentName> &table, QByteArray &out);
HRESULT ghReadRevNumberBlock(const QByteArray &block, std::int32_t itemVersion, RevNumberRecord &record,
                             QList<ComponentName> &table);

// Rewrites every "%<number>n" whose number is not 0 as the reference to the
// mapped id (the number itself when unmapped), normalising it ("%007n"
// becomes "%7n"); everything else is copied.
QString goRemapComponentRefs(const QString &format, const QMap<long, long> &ids);

// Imports an item into the vault as its user (right 0x8000 first).
HRESULT ghImportRevComponent(ObjectFileItem *item, VaultInfo *vault);
HRESULT ghImportRevNumber(ObjectFileItem *item, VaultInfo *vault);

// The store of a component shown from an export file: one record, and the
// name of its mail group (as group 2). Saving rewrites the node's item.
class MemRevGenDataStore final : public RevGenDataStore
{
public:
    explicit MemRevGenDataStore(RevItemNode *node) : m_node(node) {}
    bool mbGet(long id, RevComponentRecord &record) override;
    HRESULT mhInsert(long userId, RevComponentRecord &record, bool imported) override;
    bool mbUpdate(long userId, const RevComponentRecord &record, bool listChanged) override;
    QList<RecipientEntry> moGetGroups() override;
    QList<RecipientEntry> moGetUsers() override { return {}; }
    long miGetGroupId(const QString &name) override;
    QString moGetGroupName(long) override { return m_groupName; }

private:
    RevItemNode *m_node; // owns the store
    RevComponentRecord m_record;
    QString m_groupName;
};

// The store of a revision number shown from an export file: one record and
// the component table that came with it.
class MemRevNumDataStore final : public RevNumDataStore
{
public:
    explicit MemRevNumDataStore(RevItemNode *node) : m_node(node) {}
    bool mbGet(long id, RevNumberRecord &record) override;
    HRESULT mhInsert(long userId, RevNumberRecord &record, bool imported) override;
    bool mbUpdate(long userId, const RevNumberRecord &record) override;
    QList<ComponentName> moGetComponents() override { return m_table; }
    long miGetComponentId(const QString &name, long fileId) override;

private:
    RevItemNode *m_node; // owns the store
    RevNumberRecord m_record;
    QList<ComponentName> m_table;
};

// Revision numbers (kind 6) or components (kind 7) in export files.
class RevObjectFileItemType final : public ObjectFileItemType
{
public:
    explicit RevObjectFileItemType(bool numbers) : m_numbers(numbers) {}
    void mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds) override;
    QString moGetName(ObjectFileItemTypeID kind) override;
    QIcon mhGetIcon(ObjectFileItemTypeID kind) override;
    QString moGetPluralName(ObjectFileItemTypeID kind) override;
    QIcon mhGetFolderIcon(ObjectFileItemTypeID kind) override { return mhGetIcon(kind); }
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

private:
    bool m_numbers;
};

} // namespace iterane
