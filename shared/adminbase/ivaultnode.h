#pragma once
// The vault node's second interface, asked of a node with
// AdminNode::mhQueryInterface (hs::ids::IID_IVaultNode or the vault node's
// class id). The pointer needs no release; it lives as long as the node.

#include <QString>

class IServerNode;
class SpMgr;
class VaultInfo;

class IVaultNode
{
public:
    // The vault's description with one reference for the caller.
    virtual VaultInfo *mpoGetVaultInfo() = 0;
    virtual bool mbLock() = 0;
    virtual bool mbUnlock(bool quiet) = 0;
    virtual IServerNode *mpoGetServerNode() = 0;
    // Logs in when needed (the given account, then the automatic login, then
    // the login dialog) and returns data-access manager 0 or 1 (no reference
    // added); null when the login fails or is refused. `anyArchiveVersion`
    // allows vaults whose archives this program cannot use.
    virtual SpMgr *mpoGetSpMgr(const QString &user, const QString &password, bool anyArchiveVersion, int which) = 0;

protected:
    ~IVaultNode() = default;
};
