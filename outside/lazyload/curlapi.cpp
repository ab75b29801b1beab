#include "outside/lazyload/curlapi.h"

namespace hs::lazyload {

const CurlApi *curlApi(QString *error)
{
    static const Loaded<CurlApi> loaded = [] {
        Loaded<CurlApi> out = load<CurlApi>(
            HS_SONAME_CURL, [](Library &library, CurlApi &api) { HS_CURL_FUNCTIONS(HS_LAZYLOAD_RESOLVE) });
        // The global set-up is not safe to run while other threads use the
        // library, so it runs once here, before any handle exists.
        if (out.error.isEmpty() && out.api.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            out.error = QStringLiteral("The library %1 could not be started.").arg(QLatin1String(HS_SONAME_CURL));
        return out;
    }();
    return loaded.get(error);
}

} // namespace hs::lazyload
