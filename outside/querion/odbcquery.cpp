/*
 * Runs one SQL command over ODBC and returns the first column of its rows as text. Control runs
 * straight down: load the driver manager, connect, switch to a manual transaction, execute, fetch.
 * The handles sit in one guard object, so each early return also rolls back, disconnects and frees
 * what was allocated so far. Driver messages become the error text, and the caller's list is
 * touched only after the last row was read.
 */
#include "outside/querion/odbcquery.h"

#include "outside/lazyload/odbcapi.h"

#include <algorithm>

namespace querion {

namespace {

// The casts between QString data and SQLWCHAR rely on this.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager speaks UTF-16");

// Borrows the text's buffer, so the string must outlive the ODBC call that uses the pointer.
const SQLWCHAR *wide(const QString &text) { return reinterpret_cast<const SQLWCHAR *>(text.utf16()); }

// The driver's messages of a handle, one a line.
QString diagnostics(const hs::lazyload::OdbcApi *api, SQLSMALLINT type, SQLHANDLE handle)
{
    QStringList lines;
    // Diagnostic records count from 1; the first number without a record ends the loop. A message
    // longer than the buffer is cut but still counts as success.
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN r = api->SQLGetDiagRecW(type, handle, i, state, &native, message, 1024, &length);
        if (!SQL_SUCCEEDED(r))
            break;
        lines << QString::fromUtf16(reinterpret_cast<const char16_t *>(message)).trimmed();
    }
    return lines.join(QLatin1Char('\n'));
}

// The ODBC handles of one run, freed in reverse order.
struct Handles
{
    const hs::lazyload::OdbcApi *api;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    // Kept apart from dbc, which is allocated before the connection is made and must be freed even
    // if connecting fails.
    bool connected = false;
    ~Handles()
    {
        if (stmt != SQL_NULL_HSTMT)
            api->SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (connected) {
            // Nothing the command did is kept.
            api->SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
            api->SQLDisconnect(dbc);
        }
        if (dbc != SQL_NULL_HDBC)
            api->SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        if (env != SQL_NULL_HENV)
            api->SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};

// ODBC takes integer attributes in the pointer argument itself, not through an address.
SQLPOINTER number(SQLULEN n) { return reinterpret_cast<SQLPOINTER>(n); }

} // namespace

QString odbcBraced(const QString &value)
{
    // Plain values stay as they are: not every driver takes braces off.
    static const QString special = QStringLiteral(";{}=");
    const bool plain = value.trimmed() == value
        && std::none_of(value.begin(), value.end(), [](QChar c) { return special.contains(c); });
    if (plain)
        return value;
    // A closing brace inside is doubled so that it does not end the value: a;b} becomes {a;b}}}.
    QString v = value;
    v.replace(QLatin1Char('}'), QStringLiteral("}}"));
    return QLatin1Char('{') + v + QLatin1Char('}');
}

bool runOdbcQuery(const QString &connection, const QString &sql, int timeoutSeconds, std::size_t rowCap,
                  QStringList &values, QString &error)
{
    // The driver manager is opened on the first query.
    const hs::lazyload::OdbcApi *api = hs::lazyload::odbcApi(&error);
    if (!api)
        return false;
    Handles h {api};
    if (!SQL_SUCCEEDED(api->SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h.env))
        || !SQL_SUCCEEDED(api->SQLSetEnvAttr(h.env, SQL_ATTR_ODBC_VERSION, number(SQL_OV_ODBC3), 0))
        || !SQL_SUCCEEDED(api->SQLAllocHandle(SQL_HANDLE_DBC, h.env, &h.dbc))) {
        error = QStringLiteral("The ODBC driver manager could not be started.");
        return false;
    }
    // Has to be set before connecting. A driver that does not know it is no reason to stop, so the
    // result is ignored.
    api->SQLSetConnectAttr(h.dbc, SQL_ATTR_LOGIN_TIMEOUT, number(SQLULEN(timeoutSeconds)), 0);
    SQLWCHAR out[1024] = {};
    SQLSMALLINT outLength = 0;
    SQLRETURN r = api->SQLDriverConnectW(h.dbc, nullptr, const_cast<SQLWCHAR *>(wide(connection)), SQL_NTS, out, 1024,
                                         &outLength, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(r)) {
        error = diagnostics(api, SQL_HANDLE_DBC, h.dbc);
        return false;
    }
    h.connected = true;
    // The query only reads: one transaction, rolled back at the end, and
    // read-only where the driver knows the mode.
    api->SQLSetConnectAttr(h.dbc, SQL_ATTR_AUTOCOMMIT, number(SQL_AUTOCOMMIT_OFF), 0);
    api->SQLSetConnectAttr(h.dbc, SQL_ATTR_ACCESS_MODE, number(SQL_MODE_READ_ONLY), 0);
    if (!SQL_SUCCEEDED(api->SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &h.stmt))) {
        error = diagnostics(api, SQL_HANDLE_DBC, h.dbc);
        return false;
    }
    api->SQLSetStmtAttr(h.stmt, SQL_ATTR_QUERY_TIMEOUT, number(SQLULEN(timeoutSeconds)), 0);
    // A driver may ignore this limit, so the fetch loop counts as well. With a cap of 0 the loop
    // reads nothing and the result is an empty success.
    api->SQLSetStmtAttr(h.stmt, SQL_ATTR_MAX_ROWS, number(SQLULEN(rowCap)), 0);

    r = api->SQLExecDirectW(h.stmt, const_cast<SQLWCHAR *>(wide(sql)), SQL_NTS);
    // NO_DATA comes from a command such as an update that touched no row; the column check below
    // then rejects it.
    if (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA) {
        error = diagnostics(api, SQL_HANDLE_STMT, h.stmt);
        return false;
    }
    SQLSMALLINT columns = 0;
    api->SQLNumResultCols(h.stmt, &columns);
    if (columns < 1) {
        error = QStringLiteral("The command returns no rows.");
        return false;
    }
    QStringList read;
    while (std::size_t(read.size()) < rowCap) {
        r = api->SQLFetch(h.stmt);
        if (r == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(r)) {
            error = diagnostics(api, SQL_HANDLE_STMT, h.stmt);
            return false;
        }
        // The first column as text, read in parts of any length.
        QString value;
        for (;;) {
            SQLWCHAR part[512];
            SQLLEN indicator = 0;
            r = api->SQLGetData(h.stmt, 1, SQL_C_WCHAR, part, sizeof(part), &indicator);
            // NULL leaves the value empty, the same as an empty text.
            if (r == SQL_NO_DATA || indicator == SQL_NULL_DATA)
                break;
            if (!SQL_SUCCEEDED(r)) {
                error = diagnostics(api, SQL_HANDLE_STMT, h.stmt);
                return false;
            }
            const qsizetype room = qsizetype(sizeof(part) / sizeof(SQLWCHAR)) - 1;
            const qsizetype units = qsizetype(indicator) / qsizetype(sizeof(SQLWCHAR));
            // The indicator is the length in bytes left before this call, or NO_TOTAL when
            // unknown. Of 512 units one is the terminator, so 600 units arrive as 511 (indicator
            // 1200) and then 89 (indicator 178).
            const qsizetype got = indicator == SQL_NO_TOTAL || units > room ? room : units;
            value += QString::fromUtf16(reinterpret_cast<const char16_t *>(part), got);
            // Plain success means the rest fitted; a cut part gives SQL_SUCCESS_WITH_INFO and
            // another round.
            if (r == SQL_SUCCESS)
                break;
        }
        read << value;
    }
    values << read;
    return true;
}

} // namespace querion
