// The vault-creation module "Hostwarden": it adds no node under a vault; it
// extends the context menu of every archive-server node with "Create new
// vault...".

#include "modules/vaultcreation/servercontext.h"
#include "modules/vaultcreation/sqlnames.h"

#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/plugin.h"

HS_MODULE_EXPORT bool gbGetVaultNodes(VaultInfo *, QList<AdminNode *> &) { return true; }

HS_MODULE_EXPORT ContextMenuExt *gpGetContextMenuExt(AdminNode *node)
{
    return hostwarden::gpoCreateContextMenuExt(node);
}

// Whether a name passes the identifier rule of database names: a letter,
// "_" or "#" first, no blank, and no reserved word.
HS_MODULE_EXPORT bool gbIsValidSQLIdentifier(const char16_t *name) { return gbIsValidSQLIdentifierW(name); }

HS_MODULE_EXPORT void gvSetAdminServices(IAdminServices *services) { hs::setAdminServices(services); }
