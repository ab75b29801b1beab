#pragma once
// Our versioned schemas (internal): the per-vault schema and the catalogue.

#include "platform/hresult.h"

class QString;
#include <QStringList>

namespace querion {

class Db;

inline constexpr int kVaultSchemaVersion = 1;
inline constexpr int kCatalogueVersion = 1;
inline constexpr long kDbVersion = 3402; // the database version the clients check
inline constexpr long kDbRevision = 1;

// Creates the tables when missing and upgrades an older schema; a newer one
// is refused with E_VONK_VERSION_MISMATCH. Vault content (sysinfo row, Admin
// user 2, root folder 1, items folder) is created once.
HRESULT installVaultSchema(Db &db);
HRESULT installCatalogueSchema(Db &db);
int vaultSchemaVersion(Db &db); // 0 = none
// A vault made by an earlier build of this version lacks the tables added
// since: when one of the schema's tables is missing, every missing table,
// index and counter is added (installVaultSchema). The data is untouched.
HRESULT addMissingVaultTables(Db &db);
// The statements that create the vault schema's tables and indexes.
QStringList vaultSchemaStatements();

// The next id of a named counter, taken inside the caller's transaction.
HRESULT nextId(Db &db, const char *counter, qint64 &id);
// Reserves count ids at once; the first is returned.
HRESULT nextIds(Db &db, const char *counter, qint64 count, qint64 &first);
// Reserves `count` ids of `counter` (the first in `first`) and
// `historyCount` ids of the history counter (the first in `firstHistory`) in
// one statement, as a save of objects and their history rows needs them; a
// count of 0 reserves none of that counter.
HRESULT reserveIds(Db &db, const char *counter, qint64 count, qint64 &first, qint64 &firstHistory, qint64 historyCount);

} // namespace querion
