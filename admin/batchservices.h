#pragma once
// What the batch modes need of the vault tree and the export-file documents:
// logging in to a vault through the main frame and importing an export file
// into it, and the add-in replacement inside an export file. The tree and the
// export-file code implement it; the application holds one (not owned).

#include "platform/hresult.h"

#include <QString>

class VaultInfo;

class BatchServices
{
public:
    virtual ~BatchServices() = default;

    // Logs in to the vault with the given user and password and shows it in
    // the tree. The vault context with one reference for the caller; null
    // when the login fails, with *failure (when given) saying why:
    // E_FVC_VAULT_DOESNT_EXIST when the tree holds no vault of that name
    // (the vault is not known to this computer), E_FVC_SOCKET_CANT_CONNECT
    // when the vault's archive server could not be reached, else
    // E_VONK_LOGIN_FAILED.
    virtual VaultInfo *mpoShowVault(const QString &vault, const QString &user, const QString &password,
                                    HRESULT *failure) = 0;

    // Opens the export file hidden and imports its object file into the
    // vault through a vault node over the context, with import mode 4
    // (replace existing objects) or 8 (normal). S_FALSE when the file is no
    // export file; otherwise the import's result.
    virtual HRESULT mhImportObjectFile(VaultInfo &vault, const QString &exportFile, int mode) = 0;

    // Replaces the add-in item of the export file by the one extracted from
    // the add-in package and saves the result as `secondExportFile`. The
    // extensions are already checked. E_VONK_FILE_NOT_FOUND when the export
    // file cannot be opened, E_FAIL when it is no export file, the package
    // yields no add-in, E_VONK_IO_ERROR when saving fails.
    virtual HRESULT mhReplaceAddInItem(const QString &exportFile, const QString &package,
                                       const QString &secondExportFile) = 0;
};

// Import modes of an export-file import.
inline constexpr int kImportReplace = 4;
inline constexpr int kImportNormal = 8;
