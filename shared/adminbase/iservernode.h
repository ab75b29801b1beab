#pragma once
// The archive-server node's second interface, asked of a node with
// AdminNode::mhQueryInterface (hs::ids::IID_IServerNode or the server node's
// class id). The pointer needs no release; it lives as long as the node.

#include "platform/hresult.h"

#include <QString>

class AdminNode;
class VaultInfo;
struct IFVServer;
struct SetupData;

class IServerNode
{
public:
    virtual int miGetPort() = 0;
    virtual QString moGetServerName() = 0;
    // Creates the vault node of a vault read from the archive server and its
    // registry entry; false for null or when the entry cannot be opened.
    virtual bool mbAddVault(VaultInfo *vault) = 0;
    // The server interface with one reference for the caller, connecting on
    // first use; the result is S_OK or why there is none (*out null).
    virtual HRESULT mhGetServer(IFVServer **out) = 0;
    // The vault node of that name (without regard to case), no reference.
    virtual AdminNode *mpoFindVault(const QString &name) = 0;
    virtual HRESULT mhSetupVault(VaultInfo *vault, const SetupData &setup) = 0;
    // Deletes the vault's registry entry and drops its node.
    virtual void mvRemoveVault(AdminNode *vaultNode) = 0;

protected:
    ~IServerNode() = default;
};
