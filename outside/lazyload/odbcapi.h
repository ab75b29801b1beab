// The ODBC driver manager's functions, opened when first used.
#pragma once

#include "outside/lazyload/lazyload.h"

#include <sql.h>
#include <sqlext.h>

// clang-format off
#define HS_ODBC_FUNCTIONS(X) \
    X(SQLAllocHandle) \
    X(SQLDisconnect) \
    X(SQLDriverConnectW) \
    X(SQLEndTran) \
    X(SQLExecDirectW) \
    X(SQLFetch) \
    X(SQLFreeHandle) \
    X(SQLGetData) \
    X(SQLGetDiagRecW) \
    X(SQLNumResultCols) \
    X(SQLSetConnectAttr) \
    X(SQLSetEnvAttr) \
    X(SQLSetStmtAttr)
// clang-format on

namespace hs::lazyload {

struct OdbcApi
{
    HS_ODBC_FUNCTIONS(HS_LAZYLOAD_POINTER)
};

// The table, opened on the first call; null, with `error` naming the
// library, when the library cannot be opened.
const OdbcApi *odbcApi(QString *error = nullptr);

} // namespace hs::lazyload
