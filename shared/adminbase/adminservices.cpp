/*
 * Holds the services pointer this library was given, turns a tree node into its server or vault
 * interface through mhQueryInterface, and compares module names. The pointer is a plain global
 * without a lock or a reference count, and setting it again simply replaces it.
 */
#include "shared/adminbase/adminservices.h"

#include "shared/adminbase/adminnode.h"
#include "shared/adminbase/shellids.h"

namespace {

IAdminServices *g_services = nullptr;

// The module's name without its library extension.
QStringView moduleStem(const QString &name)
{
    QStringView stem(name);
    for (const QLatin1StringView extension : {QLatin1StringView(".so"), QLatin1StringView(".dll")}) {
        if (stem.endsWith(extension, Qt::CaseInsensitive)) {
            stem.chop(extension.size());
            break;
        }
    }
    return stem;
}

template <typename T> T *queryNode(AdminNode *node, const GUID &iid)
{
    // The answer is cast straight from void, so iid must be the id of T itself.
    void *out = nullptr;
    return node && SUCCEEDED(node->mhQueryInterface(iid, &out)) ? static_cast<T *>(out) : nullptr;
}

} // namespace

namespace hs {

IAdminServices *adminServices() { return g_services; }

void setAdminServices(IAdminServices *services) { g_services = services; }

IServerNode *serverNodeInterface(AdminNode *node) { return queryNode<IServerNode>(node, ids::IID_IServerNode); }

IVaultNode *vaultNodeInterface(AdminNode *node) { return queryNode<IVaultNode>(node, ids::IID_IVaultNode); }

bool sameModuleName(const QString &fileName, const QString &requested)
{
    const QStringView stem = moduleStem(requested);
    // An empty request, or a bare ".so", names no module.
    return !stem.isEmpty() && moduleStem(fileName).compare(stem, Qt::CaseInsensitive) == 0;
}

} // namespace hs
