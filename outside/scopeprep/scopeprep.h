#pragma once
// Scopeprep, the view set-up program: makes the local view of a vault for
// every account of the computer. The administration program hands it the
// vault's description in a temporary file:
//
//     Scopeprep /attach_to_vault_shared "<vault description file>"
//
// It needs the computer administrator's rights (root): the view folder is
// made readable by every account and the vault is entered in the machine's
// vault list ("Databases" under the product's machine key), which every
// account reads. A run without those rights refuses and changes nothing.
// The exit status is 0 on success; otherwise 1, with "0x%08X NAME: text" of
// the result on standard error.

#include "platform/guid.h"
#include "platform/hresult.h"

#include <QString>

namespace scopeprep {

inline constexpr char16_t kAttachSharedSwitch[] = u"/attach_to_vault_shared";

// The fields of the vault description file that a view needs. The file has
// the fields of the program's vault description (a framework archive); the
// passwords it can carry are left empty by the administration program, since
// the set-up needs none.
struct VaultDescription
{
    QString vaultName;
    QString archiveServer;
    QString databaseName;
    QString databaseServer;
    QString localFolder; // the view folder to make
    std::int32_t archivePort = 0;
    Guid vaultId;
    QString archiveVersion;
    QString description;
};

// Writes the description file (readable by its owner only).
HRESULT writeVaultDescription(const QString &path, const VaultDescription &vault);
// Reads it; E_FAIL for a file that cannot be read as a whole.
HRESULT readVaultDescription(const QString &path, VaultDescription &vault);

// The refusal of a run without the administrator's rights.
QString notAdministratorText();

// Makes the view for all users: the folder (its parent must exist, the
// folder must not), its marker files, the machine's vault-list entry. A
// failure removes what was made; `error` receives the reason.
HRESULT attachShared(const VaultDescription &vault, QString &error);

// The program: parses the arguments, removes the description file once
// read, and answers the exit status.
int run(const QStringList &arguments);

} // namespace scopeprep
