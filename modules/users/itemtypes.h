#pragma once
// The export-file item type of the users module: users (kind 0) and groups
// (kind 1). Names, icons and the import right are given here; the data
// blocks of users and groups, and with them export by name, display nodes
// and import, come with the user and group export data.

#include "shared/adminbase/objectfile.h"

class ObjectFileItemTypeImp : public ObjectFileItemType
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
    HRESULT mhCreateNode(ObjectFileItem *item, ObjectFile *file, VaultInfo *vault, AdminNode **node) override;
    int meGetImportAction(ObjectFileItem *, ObjectFileItem *) override { return 0; }
    HRESULT mhMerge(ObjectFileItem *, ObjectFileItem *) override;
    bool mbReserved1() override { return false; }
    int miReserved2() override { return 0; }
    HRESULT mhImportEx(ObjectFileItem *item, VaultInfo *vault, int *options) override;
    // The users of one walk are saved together at its end.
    void mvBeginImport(VaultInfo *vault) override;
    HRESULT mhEndImport(VaultInfo *vault, int *options) override;
    // The file of the import walk: a user the vault holds is exported for
    // the walk's comparison without what the file's user does not carry.
    void mvSetImportFile(ObjectFile *file) override;

private:
    // True when the import walk's file holds a user of that login whose
    // block carries no language.
    bool mbFileUserLacksLanguage(const QString &login) const;

    ObjectFile *m_importFile = nullptr; // the walk's file, not owned
};
