#pragma once
// Tasks in export files: the task data block of an export item (kind 26),
// the objects a task depends on, the item type that exports tasks by name
// and imports them (replacing a task of the same name), and the translation
// of texts stored in export files.
//
// The run-as password never travels: its field stays in the block, empty,
// and an imported task has no password until the administrator enters it.

#include "shared/adminbase/objectfile.h"

#include "platform/hresult_codes.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct TaskInfo;
class SpMgr;
class VaultInfo;

namespace choreling {

inline constexpr std::int32_t kTaskItemKind = 26;

// The block of a task (ids, comment and password are not written).
QByteArray writeTaskBlock(const TaskInfo &task);
// Reads a block into an empty record. Every count and length is checked
// against the bytes left before anything is made; the task name and the
// menu texts are read through translateExportText. False with *error on any
// fault.
bool readTaskBlock(const QByteArray &block, TaskInfo &task, QString *error = nullptr);

// The dependencies of a task item: its groups (launch, then both
// notifications), its input form when the vault has a card of that name
// (kind 20 + card type), its variables with an id above 1 and its add-in
// (the add-in name without extension, when the task names one).
QList<ObjectFileDependency> taskDependencies(const TaskInfo &task, SpMgr *mgr);

// "§(id,group,section)default" is shown as that translated text while the
// machine's "TranslateVxp" is on (not 0); every other text stays as it is.
QString translateExportText(const QString &text);
// Tests: forces translation on (1) or off (0); -1 reads the setting again.
void setTranslationOverride(int state);

// Exports one task of the vault into the document (a task that is gone
// exports nothing). Tells the administrator when a run-as password was left
// out.
HRESULT exportTask(VaultInfo *vault, long taskId, ExportFileDocument *doc);
// Imports an item into the vault: right 1025, the block read whole, the name
// (empty: "New Task") matched without regard to case against the vault's
// tasks to replace one, a new GUID, the importing user allowed to launch it.
HRESULT importTask(ObjectFileItem *item, VaultInfo *vault);

} // namespace choreling

class TaskObjectType : public ObjectFileItemType
{
public:
    void mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds) override;
    QString moGetName(ObjectFileItemTypeID kind) override;
    QIcon mhGetIcon(ObjectFileItemTypeID kind) override;
    QString moGetPluralName(ObjectFileItemTypeID kind) override;
    QIcon mhGetFolderIcon(ObjectFileItemTypeID kind) override;
    HRESULT mhExportByName(const QString &name, ObjectFileItemTypeID kind, VaultInfo *vault,
                           ExportFileDocument *doc) override;
    HRESULT mhCanImport(ObjectFileItem *item, VaultInfo *vault) override;
    HRESULT mhImport(ObjectFileItem *item, VaultInfo *vault) override;
    HRESULT mhCreateNode(ObjectFileItem *, ObjectFile *, VaultInfo *, AdminNode **) override { return E_NOTIMPL; }
    int meGetImportAction(ObjectFileItem *, ObjectFileItem *) override { return 0; }
    HRESULT mhMerge(ObjectFileItem *, ObjectFileItem *) override { return E_NOTIMPL; }
    bool mbReserved1() override { return true; }
    int miReserved2() override { return 0; }
    HRESULT mhImportEx(ObjectFileItem *item, VaultInfo *vault, int *) override { return mhImport(item, vault); }
};
