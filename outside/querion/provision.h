#pragma once
// Set-up of the data layer's catalogue and vault databases (for the vault
// creation steps, the seed tool and tests). These act with the rights of the
// process: on SQLite whoever may write the data folder, on PostgreSQL the
// service role libpq connects as.

#include "platform/hresult.h"

#include <QString>
#include <QStringList>

namespace querion {

// Creates or replaces a login (the password is stored as a salted hash).
HRESULT provisionLogin(const QString &server, const QString &login, const QString &password, bool catalogueAdmin);

// Creates the vault database with the current schema (Admin user 2, root
// folder 1, items folder), registers the vault in the catalogue and makes
// ownerLogin its owner. E_VONK_NAME_ALREADY_EXISTS when it exists already.
HRESULT provisionVaultDatabase(const QString &server, const QString &vaultName, const QString &dbName,
                               const QString &ownerLogin);

// Vault content for demos and tests: values that files hold for a variable
// (one value per document id, numbered from `firstDocument`).
HRESULT provisionDocumentValues(const QString &server, const QString &dbName, long variableId,
                                const QStringList &values, long firstDocument = 1);

// Removes a vault database and its catalogue entries.
HRESULT dropVaultDatabase(const QString &server, const QString &dbName);

} // namespace querion
