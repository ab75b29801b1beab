// The web server module "Netharbor": its plug-in exports. It has no nodes
// under a vault; it fills the "Web Servers" and "Web API Servers" branches
// of the tree and runs their Add (and Refresh) commands.

#include "modules/webservers/webapinodes.h"
#include "modules/webservers/webservernode.h"

#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/plugin.h"

#include <dlfcn.h>

using namespace netharbor;

HS_MODULE_EXPORT bool gbGetVaultNodes(VaultInfo *, QList<AdminNode *> &) { return true; }

HS_MODULE_EXPORT void gvGetObjectFileTypes(QList<ObjectFileItemType *> &) {}

HS_MODULE_EXPORT bool gbGetNodes(int kind, AdminNode *parent, QList<AdminNode *> &nodes)
{
    if (kind == kWebServersKind)
        gvListWebServers(parent, nodes);
    else
        gvGetServerNodes(kind, parent, nodes);
    return true;
}

HS_MODULE_EXPORT AdminNode *gpoCreateWebAPIServerNode(AdminNode *parent) { return gpoCreateServerNode(parent); }

HS_MODULE_EXPORT AdminNode *gpoCreateWebServerNode(AdminNode *parent) { return gpoCreateWebServerNodeImpl(parent); }

HS_MODULE_EXPORT void gvRefreshWebAPIServers(AdminNode *parent) { gvRefreshServers(parent); }

HS_MODULE_EXPORT void gvSetAdminServices(IAdminServices *services) { hs::setAdminServices(services); }

// Self-registration: the web server's type library that this module
// carries, registered with the module's own file.
HS_MODULE_EXPORT HRESULT DllRegisterServer()
{
    Dl_info info {};
    if (!dladdr(reinterpret_cast<void *>(&DllRegisterServer), &info) || !info.dli_fname)
        return E_UNEXPECTED;
    return ghRegisterWebServerLibrary(QString::fromLocal8Bit(info.dli_fname));
}
