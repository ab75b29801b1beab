/*
 * Puts a newly created vault into the administration tree as one undoable step of a transaction.
 * mhDo adds the vault description to the server node, and mhUndo finds the resulting node again by
 * vault name, as no node pointer is kept between the two. The server node is not counted and must
 * outlive the step.
 */
#include "modules/replication/mirrovane/shared/addvaultnode.h"

#include "outside/querion/spmgr.h"
#include "outside/wordhall/wordhall.h"
#include "platform/com.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "shared/adminbase/iservernode.h"
#include "shared/adminbase/vaultinfo.h"

AddVaultNode::AddVaultNode(IServerNode *serverNode, VaultInfo *vault) : m_serverNode(serverNode), m_vault(vault) {}

AddVaultNode::~AddVaultNode() = default;

HRESULT AddVaultNode::mhDo()
{
    if (!m_serverNode || !m_vault)
        return E_POINTER;
    m_vault->mvSetSpMgr(0, static_cast<SpMgr *>(nullptr));
    // The error carries the vault's name in its text, and its failure code makes the step fail.
    if (!m_serverNode->mbAddVault(m_vault.get()))
        return hs::com::setError(
            E_FAIL,
            hs::format(TSS_internal(39, QStringLiteral("TS"), QStringLiteral("Hostwarden"),
                                    QStringLiteral("Could not add vault '%s' to the list of vaults.")),
                       m_vault->m_vaultName));
    return S_OK;
}

void AddVaultNode::mhUndo()
{
    if (!m_serverNode || !m_vault)
        return;
    // A vault that is not in the tree is simply skipped.
    if (AdminNode *node = m_serverNode->mpoFindVault(m_vault->m_vaultName))
        m_serverNode->mvRemoveVault(node);
}

QString AddVaultNode::moGetText(bool undo)
{
    const QString text = undo ? TSS_internal(38, QStringLiteral("TS"), QStringLiteral("Hostwarden"),
                                             QStringLiteral("Removing vault '%s' from the list of vaults..."))
                              : TSS_internal(37, QStringLiteral("TS"), QStringLiteral("Hostwarden"),
                                             QStringLiteral("Adding vault '%s' to the list of vaults..."));
    // Without a vault description the name is left empty, so the text can still be built.
    return hs::format(text, m_vault ? m_vault->m_vaultName : QString());
}
