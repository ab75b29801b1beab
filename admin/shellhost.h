#pragma once
// What the main frame and the tree pane need of the application: the module
// manager, the background work, the work monitor, the tree's root node, the
// recently used list and the export of a node. The application implements it;
// tests give a host of their own.

#include "platform/hresult.h"

#include <cstdint>

class AdminNode;
class ModuleMgr;
class ObjectFileImp;
class QObject;
class QString;
class VaultInfo;

class ShellHost
{
public:
    virtual ~ShellHost() = default;

    // Null when no modules are loaded (no menu extensions then).
    virtual ModuleMgr *mpoModuleMgr() = 0;
    // The root node of the tree, one reference for the caller; null: none.
    virtual AdminNode *mpoCreateRootNode() = 0;

    // The server and vault nodes of the tree.
    // The archive-server node of that name under the root (case-insensitive),
    // created and added when asked; no reference added; null: none.
    virtual AdminNode *mpoFindServerNode(AdminNode *root, const QString &name, bool create, const QString &loginText,
                                         bool flag) = 0;
    // The root's add-server dialog; true when a server was added.
    virtual bool mbAddServer(AdminNode *root) = 0;
    // The loaded vault node of a server by tree text (case-insensitive); no reference added.
    virtual AdminNode *mpoFindVaultNode(AdminNode *server, const QString &name) = 0;
    // The vault context of a vault node, one reference for the caller; null: none.
    virtual VaultInfo *mpoGetVaultInfo(AdminNode *vaultNode) = 0;
    // Logs the vault in when it is not (empty user: the stored or automatic
    // login, else the dialog); true when it is logged in.
    virtual bool mbLoginVault(AdminNode *vaultNode, const QString &user, const QString &password) = 0;
    // Imports dropped objects into the vault (logging it in when it is not;
    // E_VONK_NOT_LOGGED_IN without a login); failures other than a cancel
    // are reported to the user.
    virtual HRESULT mhImportDropped(AdminNode *vaultNode, ObjectFileImp &file) = 0;

    // Background work.
    virtual int miCountActiveWork() = 0;
    // Shuts the work manager down when no job is active; false otherwise.
    virtual bool mbStopWork() = 0;
    virtual bool mbOnWorkCompleted(std::int32_t orderId) = 0;
    virtual void mvShowWorkMonitor() = 0;
    virtual void mvSubscribeWork(QObject *window, std::uint32_t message, std::uint32_t oldStateMask,
                                 std::uint32_t newStateMask) = 0;
    virtual void mvUnsubscribeWork(QObject *window) = 0;

    // Records a node in the recently used list (`parent`: the node above it
    // in the tree, or null).
    virtual void mvRecordRecent(AdminNode *node, AdminNode *parent) = 0;
    // Forgets a node in the recently used list.
    virtual void mvForgetRecent(AdminNode *node) = 0;
    // Exports a node into a new export-file view. S_FALSE: nothing was
    // exported; a failure: the export failed (the node has told the user).
    virtual HRESULT mhExportNode(AdminNode *node) = 0;
};
