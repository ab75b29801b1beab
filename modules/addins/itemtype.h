#pragma once
// The export-file item type of add-ins (kind 25): export by name, import into
// a vault (after the administrator agreed to the add-in's identity) and the
// node that shows an item of an export file.

#include "shared/adminbase/objectfile.h"

#include <QStringList>

class AddInItemType : public ObjectFileItemType
{
public:
    void mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds) override;
    QString moGetName(ObjectFileItemTypeID kind) override;
    QIcon mhGetIcon(ObjectFileItemTypeID kind) override;
    QString moGetPluralName(ObjectFileItemTypeID kind) override;
    QIcon mhGetFolderIcon(ObjectFileItemTypeID kind) override;
    // Exports every add-in whose item name equals the name without regard
    // to case; the first failure ends the export and is returned.
    HRESULT mhExportByName(const QString &name, ObjectFileItemTypeID kind, VaultInfo *vault,
                           ExportFileDocument *doc) override;
    HRESULT mhCanImport(ObjectFileItem *item, VaultInfo *vault) override;
    HRESULT mhImport(ObjectFileItem *item, VaultInfo *vault) override;
    HRESULT mhCreateNode(ObjectFileItem *item, ObjectFile *file, VaultInfo *vault, AdminNode **node) override;
    int meGetImportAction(ObjectFileItem *, ObjectFileItem *) override { return 0; }
    HRESULT mhMerge(ObjectFileItem *, ObjectFileItem *) override;
    bool mbReserved1() override { return false; }
    int miReserved2() override { return 0; }
    HRESULT mhImportEx(ObjectFileItem *item, VaultInfo *vault, int *options) override;
};

class ExportFileDocument;

namespace plugwell {
// Opens a package file (".VAF" in any case) as export data: its add-in as
// one item of the document. False without a message for other extensions.
bool extractExportFile(const QString &path, ExportFileDocument *doc);
// Installs the add-in packages (".VAF" in any case) among the files of a new
// vault's set-up, in order and without a question (the set-up chose them);
// the first failure ends the set-up and is returned.
HRESULT setupVault(VaultInfo &vault, const QStringList &files);
} // namespace plugwell
