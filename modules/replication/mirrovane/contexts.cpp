/*
 * Adds one command to the menu of an archive-server node and one to that of a vault node, and runs
 * each as a modal dialog. gpoCreateContextMenuExt picks the extension by class id; it then fills
 * the menu, and the chosen command number comes back through meOnMenuCmd. A finished replication
 * wizard leaves the source vault and server in ServerContext, and mbGetNavigation turns them into
 * a navigation target. So mbGetNavigation has names to give only after meOnMenuCmd has answered
 * cmcNavigate.
 */
#include "modules/replication/mirrovane/contexts.h"

#include "modules/replication/mirrovane/addvaultwizard.h"
#include "modules/replication/mirrovane/analyzevault.h"
#include "modules/replication/mirrovane/mvcommon.h"
#include "modules/replication/mirrovane/shared/networkgraph.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "platform/com.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/iservernode.h"
#include "shared/adminbase/ivaultnode.h"
#include "shared/adminbase/shellids.h"
#include "shared/adminbase/vaultinfo.h"

#include <QAction>
#include <QMenu>

namespace mirrovane {

ServerContext::ServerContext(AdminNode *node, IServerNode *server) : ContextMenuExt(node), m_server(server) {}

void ServerContext::mvAddMenuItems(QMenu *menu, VaultInfo *)
{
    if (!menu)
        return;
    SectionScope section;
    menu->addSeparator();
    QAction *action = menu->addAction(text(2, "Add replicated vault..."));
    // The number stored here is the command that meOnMenuCmd compares with, so the two must change
    // together.
    action->setData(1);
}

AdminNode::ContextMenuCmd ServerContext::meOnMenuCmd(QWidget *owner, std::uint32_t command, VaultInfo *, AdminNode **)
{
    if (command != 1)
        return AdminNode::cmcNone;
    SectionScope section;
    try {
        AddVaultWizard wizard(m_server, owner);
        const int result = alertpane::prompter().runModal(wizard);
        // Accepting the wizard is not enough: its last result must be a success and its logic must
        // have run at least once. Otherwise the answer is cmcNone and the remembered source names
        // stay as they were.
        if (result == QDialog::Accepted && SUCCEEDED(wizard.mroLogic().mhGetLastResult())
            && wizard.mroLogic().miRunCount() > 0) {
            m_sourceVault = wizard.mroLogic().moGetSourceVault();
            m_sourceServer = wizard.mroLogic().moGetSourceServer();
            return AdminNode::cmcNavigate;
        }
    } catch (const ComError &e) {
        // A cancel by the user ends the command silently; other COM errors are shown as a warning.
        if (e.error() != E_VONK_CANCELLED_BY_USER)
            alertpane::prompter().messageBox(messageText(e.error()), MB_OK | MB_ICONWARNING);
    }
    return AdminNode::cmcNone;
}

bool ServerContext::mbGetNavigation(QWidget *, std::uint32_t, VaultInfo *, NavigationRecord &record)
{
    SectionScope section;
    record.serverName = m_sourceServer;
    record.vaultName = m_sourceVault;
    record.classId = replication::NetworkGraphNode::kClassId;
    record.kind = 8;
    record.result = AdminNode::cmcReload;
    // Only the first text goes through the formatter, since it alone holds a %s; the second is
    // appended afterwards.
    record.message = hs::format(text(63,
                                     "Please run the Replication Settings command on the source server (%s)\nto "
                                     "enable access to the replicated vault."),
                                m_sourceServer)
        + QStringLiteral("\n\n")
        + text(65, "You may have to restart the administration program before accessing the command.");
    return true;
}

VaultContext::VaultContext(AdminNode *node, IVaultNode *vault) : ContextMenuExt(node), m_vault(vault) {}

void VaultContext::mvAddMenuItems(QMenu *menu, VaultInfo *)
{
    if (!menu)
        return;
    SectionScope section;
    menu->addSeparator();
    menu->addAction(text(200, "Analyze Replication Files..."))->setData(1);
}

AdminNode::ContextMenuCmd VaultContext::meOnMenuCmd(QWidget *, std::uint32_t command, VaultInfo *vault, AdminNode **)
{
    if (command != 1)
        return AdminNode::cmcNone;
    // The right is checked before the lock is taken, so a refusal leaves nothing to unlock.
    if (!vault || !vault->mbHasRight(0x800000))
        return AdminNode::cmcNoPermission;
    if (!m_vault->mbLock())
        return AdminNode::cmcNone;
    SectionScope section;
    // The analysis talks to the vault's archive server over the tree's
    // logged-in connection to it.
    IServerNode *serverNode = m_vault->mpoGetServerNode();
    IFVServer *server = nullptr;
    // A missing server node is turned into E_POINTER, so it takes the same warning path as a
    // failed connection.
    const HRESULT hr = serverNode ? serverNode->mhGetServer(&server) : E_POINTER;
    if (FAILED(hr) || !server) {
        // A call that succeeds but yields no server has no error code of its own, so the text of
        // E_POINTER is shown.
        if (hr != E_VONK_CANCELLED_BY_USER)
            alertpane::prompter().messageBox(messageText(FAILED(hr) ? hr : E_POINTER), MB_OK | MB_ICONWARNING);
    } else {
        AnalyzeVaultDlg dlg(server, vault->m_vaultName);
        alertpane::prompter().runModal(dlg);
        // Gives back the reference from mhGetServer; the dialog holds its own.
        server->Release();
    }
    // Reached after a failed connection as well as after the dialog, to match the successful
    // mbLock above.
    m_vault->mbUnlock(false);
    return AdminNode::cmcNone;
}

ContextMenuExt *gpoCreateContextMenuExt(AdminNode *node)
{
    if (!node)
        return nullptr;
    const GUID id = node->moGetClassID();
    if (id == hs::ids::CLSID_VaultNode) {
        IVaultNode *vault = hs::vaultNodeInterface(node);
        return vault ? new VaultContext(node, vault) : nullptr;
    }
    if (id == hs::ids::CLSID_ServerNode) {
        IServerNode *server = hs::serverNodeInterface(node);
        return server ? new ServerContext(node, server) : nullptr;
    }
    return nullptr;
}

} // namespace mirrovane
