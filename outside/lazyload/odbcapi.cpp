/*
 * Resolves the driver manager's functions on the first call; later calls reuse that result, even a
 * failure.
 */
#include "outside/lazyload/odbcapi.h"

namespace hs::lazyload {

const OdbcApi *odbcApi(QString *error)
{
    static const Loaded<OdbcApi> loaded =
        load<OdbcApi>(HS_SONAME_ODBC, [](Library &library, OdbcApi &api) { HS_ODBC_FUNCTIONS(HS_LAZYLOAD_RESOLVE) });
    return loaded.get(error);
}

} // namespace hs::lazyload
