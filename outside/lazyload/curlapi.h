// The web client library's functions, opened when first used.
#pragma once

#include "outside/lazyload/lazyload.h"

#include <curl/curl.h>

// clang-format off
#define HS_CURL_FUNCTIONS(X) \
    X(curl_global_init) \
    X(curl_easy_init) \
    X(curl_easy_setopt) \
    X(curl_easy_getinfo) \
    X(curl_easy_perform) \
    X(curl_easy_cleanup) \
    X(curl_easy_strerror) \
    X(curl_slist_append) \
    X(curl_slist_free_all)
// clang-format on

namespace hs::lazyload {

struct CurlApi
{
    HS_CURL_FUNCTIONS(HS_LAZYLOAD_POINTER)
};

// The table, opened (and the library's global state set up) on the first
// call; null, with `error` naming the library, when it cannot be opened.
const CurlApi *curlApi(QString *error = nullptr);

} // namespace hs::lazyload
