// The directory client library's functions, opened when first used.
#pragma once

#include "outside/lazyload/lazyload.h"

#include <ldap.h>

// clang-format off
#define HS_LDAP_FUNCTIONS(X) \
    X(ldap_abandon_ext) \
    X(ldap_get_dn) \
    X(ldap_get_values_len) \
    X(ldap_initialize) \
    X(ldap_memfree) \
    X(ldap_msgfree) \
    X(ldap_parse_result) \
    X(ldap_result) \
    X(ldap_sasl_bind) \
    X(ldap_sasl_bind_s) \
    X(ldap_search_ext) \
    X(ldap_set_option) \
    X(ldap_start_tls_s) \
    X(ldap_unbind_ext_s) \
    X(ldap_value_free_len)
// clang-format on

namespace hs::lazyload {

struct LdapApi
{
    HS_LDAP_FUNCTIONS(HS_LAZYLOAD_POINTER)
};

// The table, opened on the first call; null, with `error` naming the
// library, when the library cannot be opened.
const LdapApi *ldapApi(QString *error = nullptr);

} // namespace hs::lazyload
