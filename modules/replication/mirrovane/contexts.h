#pragma once
// The module's context-menu extensions: "Add replicated vault..." on an
// archive-server node (ServerContext), and the vault node's extension
// (VaultContext), which adds no entry. gpoCreateContextMenuExt picks one by
// the node's class id.

#include "shared/adminbase/plugin.h"

class IServerNode;
class IVaultNode;

namespace mirrovane {

class ServerContext : public ContextMenuExt
{
public:
    ServerContext(AdminNode *node, IServerNode *server);

    void mvAddMenuItems(QMenu *menu, VaultInfo *vault) override;
    AdminNode::ContextMenuCmd meOnMenuCmd(QWidget *owner, std::uint32_t command, VaultInfo *vault,
                                          AdminNode **created) override;
    bool mbGetNavigation(QWidget *owner, std::uint32_t command, VaultInfo *vault, NavigationRecord &record) override;

    QString moSourceVault() const { return m_sourceVault; }
    QString moSourceServer() const { return m_sourceServer; }

private:
    IServerNode *m_server; // not counted: the node keeps it
    QString m_sourceVault;
    QString m_sourceServer;
};

class VaultContext : public ContextMenuExt
{
public:
    VaultContext(AdminNode *node, IVaultNode *vault);

    // "Analyze Replication Files..." (command 1).
    void mvAddMenuItems(QMenu *menu, VaultInfo *vault) override;
    bool mbNeedsVault() override { return true; }
    // Command 1: with the vault-management right, locks the vault, runs the
    // vault analysis on the vault's archive server and unlocks the vault.
    AdminNode::ContextMenuCmd meOnMenuCmd(QWidget *owner, std::uint32_t command, VaultInfo *vault,
                                          AdminNode **created) override;

private:
    IVaultNode *m_vault; // not counted
};

// The extension for a node, one reference for the caller; null for a node
// that is neither an archive-server nor a vault node.
ContextMenuExt *gpoCreateContextMenuExt(AdminNode *node);

} // namespace mirrovane
