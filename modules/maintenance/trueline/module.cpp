// The consistency-check module "Trueline": its node under an archive server.

#include "modules/maintenance/trueline/truelinenode.h"

#include "outside/vaultkeeper/vkinterfaces.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/plugin.h"

// Adds no node to the vault's list and still reports success.
HS_MODULE_EXPORT bool gbGetVaultNodes(VaultInfo *, QList<AdminNode *> &) { return true; }

HS_MODULE_EXPORT bool gbGetNodes(int, AdminNode *, QList<AdminNode *> &) { return true; }

HS_MODULE_EXPORT void gvGetRegExtensions(QList<RegExtInfo> &) {}

HS_MODULE_EXPORT void gvSetAdminServices(IAdminServices *services) { hs::setAdminServices(services); }

// Takes over the caller's reference of the interface.
HS_MODULE_EXPORT AdminNode *gpoCreateTruelineNode(IUnknown *server, const QStringList &vaults)
{
    ComPtr<IUnknown> held;
    held.attach(server);
    // Held took over the reference above, so it is released on these early returns too, and the
    // caller must not release it again after a null result.
    if (!server || vaults.isEmpty())
        return nullptr;
    ComPtr<IFVServer> fv;
    if (FAILED(held.as(fv)) || !fv)
        return nullptr;
    auto *node = new trueline::TruelineNode(fv.get(), vaults);
    // The node is returned with one reference, which the caller gives back with mlRelease.
    node->mlAddRef();
    return node;
}
