/*
 * Fills the directory library's function table once; a failed load is kept too and not retried.
 */
#include "outside/lazyload/ldapapi.h"

namespace hs::lazyload {

const LdapApi *ldapApi(QString *error)
{
    static const Loaded<LdapApi> loaded =
        load<LdapApi>(HS_SONAME_LDAP, [](Library &library, LdapApi &api) { HS_LDAP_FUNCTIONS(HS_LAZYLOAD_RESOLVE) });
    return loaded.get(error);
}

} // namespace hs::lazyload
