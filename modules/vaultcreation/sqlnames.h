#pragma once
// Names of a new vault database: the identifier rule, the proposal of a
// default database name from the vault name, and the name checks of the
// creation logic that do not need a server.

#include <QString>

// True when the name starts with a letter, "_" or "#", holds no blank and is
// none of the reserved words (compared without regard to case).
bool gbIsValidSQLIdentifier(const QString &name);
extern "C" bool gbIsValidSQLIdentifierW(const char16_t *name);

// Whether a database name passes every check of the database page without
// a server: not the catalogue's name, a valid identifier, not both "-" and
// "_", and within the database server's own rule.
bool gbIsAcceptedDatabaseName(const QString &name);

// The database name proposed for a vault name: unchanged when the page
// accepts it; otherwise behind "Velmora_" or "TarnZef_" after the product
// name, without its blanks and without every character the database server
// refuses (accented letters lose their accents, "-" becomes "_" beside the
// prefix's "_", at most 63 characters), so that the page accepts it.
QString goMakeDefaultDatabaseName(const QString &name, const QString &productName);
