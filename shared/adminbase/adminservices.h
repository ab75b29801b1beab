#pragma once
// What a module may ask of the administration program: another module's
// export, the tree's server and vault nodes, an archive-server manager, the
// status bar, the node views, the logged-in user's rights and the refresh
// broadcast. The program implements the interface once and hands it to
// every module at load through the optional export gvSetAdminServices,
// before any other export is called; a module keeps it with
// hs::setAdminServices and reads it back with hs::adminServices(). Tests give
// a fake of their own (testsupport/fakeadminservices.h).
//
// Every operation runs on the user-interface thread.

#include "shared/adminbase/ifvmanager.h"

#include "platform/hresult.h"
#include "platform/refobj.h"

#include <QString>

#include <cstdint>

class AdminNode;
class IFVManager;
class QComboBox;
class QWidget;
class IServerNode;
class IVaultNode;
class VaultInfo;

class IAdminServices
{
public:
    // A function of a loaded module. The module name is its file name with
    // or without ".so" or ".dll" (so "Netharbor", "Netharbor.dll" and
    // "netharbor.so" name one module); null when no such module is loaded
    // or it lacks the function.
    virtual void *mpGetModuleProc(const QString &moduleName, const char *function) = 0;
    template <typename Fn> Fn mpGetModuleProcAs(const QString &moduleName, const char *function)
    {
        return reinterpret_cast<Fn>(mpGetModuleProc(moduleName, function));
    }

    // The tree's archive-server node of that name (without regard to case),
    // no reference added; null when the tree has none. Its IServerNode is
    // asked with mhQueryInterface or through mpoGetServerNodeInterface.
    virtual AdminNode *mpoFindServerNode(const QString &serverName) = 0;
    // The vault node of a vault context (the node whose context it is, or
    // the node of the same vault and archive server); no reference added.
    virtual AdminNode *mpoFindVaultNode(VaultInfo *vault) = 0;
    // A new, unconnected archive-server manager, held by the answer.
    virtual RefPtr<IFVManager> mpoCreateFVManager() = 0;
    // The program's archive-server name box, owned by the parent: an
    // editable combo box to which the servers that discovery finds are
    // added while it is shown, each with its port as item data (a number);
    // discovery starts at once unless a policy switches it off.
    virtual QComboBox *mpoCreateServerNameBox(QWidget *parent) = 0;

    // Shows a text in the main window's status bar (empty: clears it).
    virtual void mvSetStatusText(const QString &text) = 0;
    // Opens the view of a node, or brings its open view to the front: a
    // second open of the same node activates the first window.
    virtual HRESULT mhOpenNodeView(AdminNode *node) = 0;
    // Whether a view of the node is open.
    virtual bool mbIsNodeViewOpen(AdminNode *node) = 0;

    // Reads the logged-in user's id and system rights of the vault again
    // (after rights were changed). E_FAIL when the vault is not logged in.
    virtual HRESULT mhReloadRights(VaultInfo *vault) = 0;
    // Tells every running administration program that an object of the
    // vault changed (kind and code as in shared/ui/refreshmsg.h); the
    // programs refresh the nodes of that vault. False when nothing was sent.
    virtual bool mbSendRefresh(VaultInfo *vault, std::int32_t kind, std::int32_t code, std::uint32_t objectId) = 0;

    // The root node of the tree with one reference for the caller; null
    // while there is no tree. Its children are the tree's branches and
    // archive-server nodes, theirs the vault nodes.
    virtual AdminNode *mpoGetRootNode() = 0;

protected:
    ~IAdminServices() = default;
};

// The optional export that hands a module the program's services.
extern "C" {
typedef void (*PFN_gvSetAdminServices)(IAdminServices *services);
}
namespace hs::exports {
inline constexpr char gvSetAdminServices[] = "gvSetAdminServices";
} // namespace hs::exports

namespace hs {
// The services this library was given (each module and the program have
// their own copy of this pointer); null before gvSetAdminServices.
IAdminServices *adminServices();
void setAdminServices(IAdminServices *services);

// The second interfaces of the tree's nodes, asked with mhQueryInterface;
// null for a null node or one without the interface.
IServerNode *serverNodeInterface(AdminNode *node);
IVaultNode *vaultNodeInterface(AdminNode *node);

// The module-name rule of mpGetModuleProc: true when a loaded module's file
// name and a requested name name the same module (without regard to case,
// either with or without ".so" / ".dll").
bool sameModuleName(const QString &fileName, const QString &requested);
} // namespace hs
