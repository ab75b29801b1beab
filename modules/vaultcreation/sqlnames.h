#pragma once
// Names of a new vault database: the identifier rule, the proposal of a
// default database name from the vault name, and the name checks of the
// creation logic that do not need a server.

#include <QString>

// True when the name starts with a letter, "_" or "#", holds no blank and is
// none of the reserved words (compared without regard to case).
bool gbIsValidSQLIdentifier(const QString &name);
extern "C" bool gbIsValidSQLIdentifierW(const char16_t *name);

// The database name proposed for a vault name: unchanged when it is a valid
// identifier, else without its blanks and behind "Velmora_" or "TarnZef_"
// after the product name (not checked again).
QString goMakeDefaultDatabaseName(const QString &name, const QString &productName);
