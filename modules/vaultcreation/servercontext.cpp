/*
 * Offers one menu command on a server node and runs the vault wizard when it is chosen. The
 * factory function creates the extension for nodes of the server class; mvAddMenuItems then adds
 * the entry, and meOnMenuCmd builds the wizard, lets the hook see it and runs it modally. A COM
 * error on this path ends in a message and no reload. The manager factory and the wizard hook are
 * process-wide and stay set until replaced.
 */
#include "modules/vaultcreation/servercontext.h"

#include "modules/vaultcreation/createvaultwizard.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/wordhall.h"
#include "platform/com.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/ifvmanager.h"
#include "shared/adminbase/shellids.h"
#include "shared/infra/errcode.h"
#include "shared/ui/waitcursor.h"

#include <QAction>
#include <QMenu>

#include <memory>

namespace hostwarden {

namespace {

std::function<void(CreateVaultWizard &)> &wizardHook()
{
    static std::function<void(CreateVaultWizard &)> hook;
    return hook;
}

// The module's string file is the default one for a scope.
class StringFileScope
{
public:
    // Tying push and pop to an object's lifetime keeps them paired on early returns and exceptions
    // too; copying is barred because a copy would pop twice.
    StringFileScope() { gvPushDefaultFile(QStringLiteral("Hostwarden")); }
    ~StringFileScope() { gvPopDefaultFile(); }
    StringFileScope(const StringFileScope &) = delete;
    StringFileScope &operator=(const StringFileScope &) = delete;
};

std::function<RefPtr<IFVManager>()> &managerFactory()
{
    static std::function<RefPtr<IFVManager>()> factory;
    return factory;
}

} // namespace

ServerContext::ServerContext(AdminNode *node, IServerNode *server) : ContextMenuExt(node), m_server(server) {}

void ServerContext::svSetManagerFactory(std::function<RefPtr<IFVManager>()> factory)
{
    managerFactory() = std::move(factory);
}

void ServerContext::svSetWizardHook(std::function<void(CreateVaultWizard &)> hook) { wizardHook() = std::move(hook); }

void ServerContext::mvAddMenuItems(QMenu *menu, VaultInfo *)
{
    if (!menu)
        return;
    StringFileScope scope;
    // The 1 is the command number that meOnMenuCmd tests for; the two have to change together.
    menu->addAction(hwText(62, "Create new vault..."))->setData(1);
}

AdminNode::ContextMenuCmd ServerContext::meOnMenuCmd(QWidget *owner, std::uint32_t command, VaultInfo *, AdminNode **)
{
    StringFileScope scope;
    if (command != 1)
        return AdminNode::cmcNone;
    try {
        // Declared outside the inner block so that the wizard outlives the wait cursor, which is
        // gone before the dialog runs.
        std::unique_ptr<CreateVaultWizard> wizard;
        {
            WaitCursor wait;
            wizard = std::make_unique<CreateVaultWizard>(m_server, owner,
                                                         managerFactory() ? managerFactory()() : RefPtr<IFVManager>());
        }
        if (wizardHook())
            wizardHook()(*wizard);
        const int result = alertpane::prompter().runModal(*wizard);
        // Any result other than Rejected asks for a reload.
        return result == QDialog::Rejected ? AdminNode::cmcNone : AdminNode::cmcReload;
    } catch (const ComError &e) {
        const QString description = e.description();
        const QString codeText = ErrCode(e.error()).moGetText();
        // The error's own description is preferred; without one, the text for the error code is
        // the whole message.
        if (!description.isEmpty())
            gvShowErrorMessage(description, e.error(), codeText);
        else
            alertpane::prompter().messageBox(codeText, MB_OK | MB_ICONWARNING, QString(), owner);
    }
    return AdminNode::cmcNone;
}

ContextMenuExt *gpoCreateContextMenuExt(AdminNode *node)
{
    if (!node || node->moGetClassID() != hs::ids::CLSID_ServerNode)
        return nullptr;
    return new ServerContext(node, hs::serverNodeInterface(node));
}

} // namespace hostwarden
