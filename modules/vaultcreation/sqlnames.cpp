/*
 * Decides whether a name can serve as a plain SQL identifier and derives a database name from a
 * vault name. The proposal function uses the same test: a name that passes is returned as it is,
 * and one that fails is stripped of spaces and put behind a product prefix. Everything works on
 * the strings passed in and a constant word table, so there is no state and no order of calls to
 * keep.
 */
#include "modules/vaultcreation/sqlnames.h"

#include "platform/text.h"

#include <QSet>

namespace {

// Searched from start to end and without regard to case, so the alphabetical order only helps the
// reader and a new word may stand anywhere.
const char *const kReservedWords[] = {
    "ABSOLUTE", "ACTION", "ADA", "ADD", "ALL", "ALLOCATE", "ALTER", "AND", "ANY", "ARE", "AS", "ASC", "ASSERTION",
    "AT", "AUTHORIZATION", "AVG", "BACKUP", "BEGIN", "BETWEEN", "BIT", "BIT_LENGTH", "BOTH", "BREAK", "BROWSE",
    "BULK", "BY", "CASCADE", "CASCADED", "CASE", "CAST", "CATALOG", "CHAR", "CHARACTER", "CHARACTER_LENGTH",
    "CHAR_LENGTH", "CHECK", "CHECKPOINT", "CLOSE", "CLUSTERED", "COALESCE", "COLLATE", "COLLATION", "COLUMN",
    "COMMIT", "COMPUTE", "CONNECT", "CONNECTION", "CONSTRAINT", "CONSTRAINTS", "CONTAINS", "CONTAINSTABLE",
    "CONTINUE", "CONVERT", "CORRESPONDING", "COUNT", "CREATE", "CROSS", "CURRENT", "CURRENT_DATE", "CURRENT_TIME",
    "CURRENT_TIMESTAMP", "CURRENT_USER", "CURSOR", "DATABASE", "DATE", "DAY", "DBCC", "DEALLOCATE", "DEC",
    "DECIMAL", "DECLARE", "DEFAULT", "DEFERRABLE", "DEFERRED", "DELETE", "DENY", "DESC", "DESCRIBE", "DESCRIPTOR",
    "DIAGNOSTICS", "DISCONNECT", "DISK", "DISTINCT", "DISTRIBUTED", "DOMAIN", "DOUBLE", "DROP", "DUMMY", "DUMP",
    "ELSE", "END", "END-EXEC", "ERRLVL", "ESCAPE", "EXCEPT", "EXCEPTION", "EXEC", "EXECUTE", "EXISTS", "EXIT",
    "EXTERNAL", "EXTRACT", "FALSE", "FETCH", "FILE", "FILLFACTOR", "FIRST", "FLOAT", "FOR", "FOREIGN", "FORTRAN",
    "FOUND", "FREETEXT", "FREETEXTTABLE", "FROM", "FULL", "FUNCTION", "GET", "GLOBAL", "GO", "GOTO", "GRANT",
    "GROUP", "HAVING", "HOLDLOCK", "HOUR", "IDENTITY", "IDENTITYCOL", "IDENTITY_INSERT", "IF", "IMMEDIATE", "IN",
    "INCLUDE", "INDEX", "INDICATOR", "INITIALLY", "INNER", "INPUT", "INSENSITIVE", "INSERT", "INT", "INTEGER",
    "INTERSECT", "INTERVAL", "INTO", "IS", "ISOLATION", "JOIN", "KEY", "KILL", "LANGUAGE", "LAST", "LEADING", "LEFT",
    "LEVEL", "LIKE", "LINENO", "LOAD", "LOCAL", "LOWER", "MATCH", "MAX", "MIN", "MINUTE", "MODULE", "MONTH", "NAMES",
    "NATIONAL", "NATURAL", "NCHAR", "NEXT", "NO", "NOCHECK", "NONCLUSTERED", "NONE", "NOT", "NULL", "NULLIF",
    "NUMERIC", "OCTET_LENGTH", "OF", "OFF", "OFFSETS", "ON", "ONLY", "OPEN", "OPENDATASOURCE", "OPENQUERY",
    "OPENROWSET", "OPENXML", "OPTION", "OR", "ORDER", "OUTER", "OUTPUT", "OVER", "OVERLAPS", "PAD", "PARTIAL",
    "PASCAL", "PERCENT", "PLAN", "POSITION", "PRECISION", "PREPARE", "PRESERVE", "PRIMARY", "PRINT", "PRIOR",
    "PRIVILEGES", "PROC", "PROCEDURE", "PUBLIC", "RAISERROR", "READ", "READTEXT", "REAL", "RECONFIGURE",
    "REFERENCES", "RELATIVE", "REPLICATION", "RESTORE", "RESTRICT", "RETURN", "REVOKE", "RIGHT", "ROLLBACK",
    "ROWCOUNT", "ROWGUIDCOL", "ROWS", "RULE", "SAVE", "SCHEMA", "SCROLL", "SECOND", "SECTION", "SELECT", "SESSION",
    "SESSION_USER", "SET", "SETUSER", "SHUTDOWN", "SIZE", "SMALLINT", "SOME", "SPACE", "SQL", "SQLCA", "SQLCODE",
    "SQLERROR", "SQLSTATE", "SQLWARNING", "STATISTICS", "SUBSTRING", "SUM", "SYSTEM_USER", "TABLE", "TEMPORARY",
    "TEXTSIZE", "THEN", "TIME", "TIMESTAMP", "TIMEZONE_HOUR", "TIMEZONE_MINUTE", "TO", "TOP", "TRAILING", "TRAN",
    "TRANSACTION", "TRANSLATE", "TRANSLATION", "TRIGGER", "TRIM", "TRUE", "TRUNCATE", "TSEQUAL", "UNION", "UNIQUE",
    "UNKNOWN", "UPDATE", "UPDATETEXT", "UPPER", "USAGE", "USE", "USER", "USING", "VALUE", "VALUES", "VARCHAR",
    "VARYING", "VIEW", "WAITFOR", "WHEN", "WHENEVER", "WHERE", "WHILE", "WITH", "WORK", "WRITE", "WRITETEXT", "YEAR",
    "ZONE"};

bool isReserved(const QString &name)
{
    // The whole name has to equal a word: "Order" is reserved, while "Orders" and "Order_1" are
    // not.
    for (const char *w : kReservedWords)
        if (hs::equalsNoCase(name, QLatin1String(w)))
            return true;
    return false;
}

} // namespace

bool gbIsValidSQLIdentifier(const QString &name)
{
    // Has to come first, because front() may not be called on an empty string.
    if (name.isEmpty())
        return false;
    const QChar first = name.front();
    // isLetter goes by Unicode, so an accented first letter is accepted; a digit is not, which
    // makes "2024Parts" invalid.
    if (!first.isLetter() && first != QLatin1Char('_') && first != QLatin1Char('#'))
        return false;
    if (name.contains(QLatin1Char(' ')))
        return false;
    // The costliest test comes last, as it may walk the whole table.
    return !isReserved(name);
}

extern "C" bool gbIsValidSQLIdentifierW(const char16_t *name)
{
    // A null pointer counts as an invalid name. The text has to end with a zero character, since
    // no length is passed and the conversion reads up to it.
    return name && gbIsValidSQLIdentifier(QString::fromUtf16(name));
}

QString goMakeDefaultDatabaseName(const QString &name, const QString &productName)
{
    // A valid name is proposed unchanged, without any prefix, so "Parts" stays "Parts".
    if (gbIsValidSQLIdentifier(name))
        return name;
    QString out = name;
    out.remove(QLatin1Char(' '));
    // The prefix supplies a valid first character and keeps the result from equalling a reserved
    // word. "2024 Parts" becomes "TarnZef_2024Parts", and "Order" becomes "TarnZef_Order". The
    // product name is compared with regard to case, and any other product gets the second prefix.
    return (productName == QLatin1String("Velmora") ? QStringLiteral("Velmora_") : QStringLiteral("TarnZef_")) + out;
}
