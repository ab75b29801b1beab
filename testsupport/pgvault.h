#pragma once
// A vault context over a fresh vault database on a private PostgreSQL
// server: the database provisioned for an owner login, and the two
// data-access managers connected as Admin (user 2), as a logged-in vault
// holds them.

#include "platform/refobj.h"

#include <QString>

class VaultInfo;

namespace querion::test {

// Null with *error when the login, the database or a connection fails.
// The database name is the vault name in lower case.
RefPtr<VaultInfo> pgVault(const QString &server, const QString &vaultName, QString *error);

} // namespace querion::test
