/*
 * Opens the PostgreSQL library once and gives every caller the same table or error.
 */
#include "outside/lazyload/pqapi.h"

namespace hs::lazyload {

const PqApi *pqApi(QString *error)
{
    static const Loaded<PqApi> loaded =
        load<PqApi>(HS_SONAME_PQ, [](Library &library, PqApi &api) { HS_PQ_FUNCTIONS(HS_LAZYLOAD_RESOLVE) });
    return loaded.get(error);
}

} // namespace hs::lazyload
