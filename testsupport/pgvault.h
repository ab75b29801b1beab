#pragma once
// A vault context over a fresh vault database on a private PostgreSQL
// server: the database provisioned for an owner login, and the two
// data-access managers connected as Admin (user 2), as a logged-in vault
// holds them.

#include "platform/hresult.h"
#include "platform/refobj.h"

#include <QString>

class VaultInfo;

namespace querion::test {

// Null with *error when the login, the database or a connection fails.
// The database name is the vault name in lower case.
RefPtr<VaultInfo> pgVault(const QString &server, const QString &vaultName, QString *error);

// Connects the vault context's two data-access managers to a vault database
// of any backend as Admin, for the context's vault name, as a logged-in vault
// holds them. S_OK, or the first failure (the managers connected before it
// stay set).
HRESULT connectVaultManagers(VaultInfo &vault, const QString &server, const QString &database, const QString &login,
                             const QString &password);

} // namespace querion::test
