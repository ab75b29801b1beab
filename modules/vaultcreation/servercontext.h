#pragma once
// The module's extension of the archive-server node's context menu: "Create
// new vault..." after the node's own commands. The command runs the
// create-vault wizard and has the node reloaded unless the wizard was
// cancelled.

#include "platform/refobj.h"
#include "shared/adminbase/plugin.h"

#include <functional>

class IFVManager;
class IServerNode;

namespace hostwarden {

class CreateVaultWizard;

class ServerContext : public ContextMenuExt
{
public:
    ServerContext(AdminNode *node, IServerNode *server);

    void mvAddMenuItems(QMenu *menu, VaultInfo *vault) override;
    AdminNode::ContextMenuCmd meOnMenuCmd(QWidget *owner, std::uint32_t command, VaultInfo *vault,
                                          AdminNode **created) override;

    // Tests: the archive-server connection the wizard is built with (none:
    // a new one of the program's services), and a hook told of the wizard
    // before it runs (to give it its runner).
    static void svSetManagerFactory(std::function<RefPtr<IFVManager>()> factory);
    static void svSetWizardHook(std::function<void(CreateVaultWizard &)> hook);

private:
    IServerNode *m_server; // not counted: the node keeps it
};

// The extension for an archive-server node, one reference for the caller;
// null for every other node.
ContextMenuExt *gpoCreateContextMenuExt(AdminNode *node);

} // namespace hostwarden
