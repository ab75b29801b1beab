// The PostgreSQL client library's functions, opened when first used.
#pragma once

#include "outside/lazyload/lazyload.h"

#include <libpq-fe.h>

// clang-format off
#define HS_PQ_FUNCTIONS(X) \
    X(PQclear) \
    X(PQconnectdbParams) \
    X(PQconsumeInput) \
    X(PQconnectionNeedsPassword) \
    X(PQdescribePrepared) \
    X(PQenterPipelineMode) \
    X(PQerrorMessage) \
    X(PQexec) \
    X(PQexecPrepared) \
    X(PQexitPipelineMode) \
    X(PQfinish) \
    X(PQfname) \
    X(PQfreemem) \
    X(PQftype) \
    X(PQgetResult) \
    X(PQgetisnull) \
    X(PQgetlength) \
    X(PQgetvalue) \
    X(PQnfields) \
    X(PQntuples) \
    X(PQpipelineSync) \
    X(PQprepare) \
    X(PQputCopyData) \
    X(PQputCopyEnd) \
    X(PQreset) \
    X(PQresultErrorField) \
    X(PQresultErrorMessage) \
    X(PQresultStatus) \
    X(PQsendQueryPrepared) \
    X(PQsocket) \
    X(PQstatus) \
    X(PQunescapeBytea)
// clang-format on

namespace hs::lazyload {

struct PqApi
{
    HS_PQ_FUNCTIONS(HS_LAZYLOAD_POINTER)
};

// The table, opened on the first call; null, with `error` naming the
// library, when the library cannot be opened.
const PqApi *pqApi(QString *error = nullptr);

} // namespace hs::lazyload
