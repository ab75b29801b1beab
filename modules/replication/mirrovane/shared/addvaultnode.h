#pragma once
// The last step of vault creation: puts the new vault under its archive-server
// node of the tree (and takes it away again on undo).

#include "platform/refobj.h"
#include "shared/adminbase/transaction.h"

class IServerNode;
class VaultInfo;

class AddVaultNode : public Transaction::Op
{
public:
    AddVaultNode(IServerNode *serverNode, VaultInfo *vault);
    ~AddVaultNode() override;

    // Releases the description's first data-access manager and adds the
    // node; a node that cannot be added fails the step, so the run undoes.
    HRESULT mhDo() override;
    // Removes the node of the description's vault name, when there is one.
    void mhUndo() override;
    QString moGetText(bool undo) override;

private:
    IServerNode *m_serverNode; // not counted: the tree keeps it
    RefPtr<VaultInfo> m_vault;
};
