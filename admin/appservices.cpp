/*
 * Passes each request of a module on to the part of the program that handles it. Requests about
 * the tree, the views or the status bar fetch the main frame anew on each call, because it may not
 * exist yet; without it they answer null, false or E_POINTER, or do nothing. Rights and refresh
 * requests ask for no frame.
 */
#include "admin/appservices.h"

#include "admin/mainwindow.h"
#include "admin/modulemgr.h"
#include "admin/nodedoc.h"
#include "admin/propertiesbar.h"

#include "admin/servertree/addserverdlg.h"
#include "admin/servertree/fvmanager.h"
#include "admin/servertree/vaultlogin.h"
#include "shared/adminbase/iservernode.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/adminbase/wndmsg.h"
#include "shared/ui/refreshmsg.h"

#include "platform/hresult_codes.h"

#include <QCoreApplication>

void *AppServices::mpGetModuleProc(const QString &moduleName, const char *function)
{
    return function ? m_modules.mpGetProcAddress(moduleName, function) : nullptr;
}

AdminNode *AppServices::mpoFindServerNode(const QString &serverName)
{
    MainFrame *main = frame();
    return main ? main->mpFindServerNode(serverName, false, QString(), false) : nullptr;
}

AdminNode *AppServices::mpoFindVaultNode(VaultInfo *vault)
{
    if (!vault)
        return nullptr;
    // The server's node is looked up first and the vault by name on that node, so equal vault
    // names on two servers stay apart.
    IServerNode *server = hs::serverNodeInterface(mpoFindServerNode(vault->m_archiveServer));
    return server ? server->mpoFindVault(vault->m_vaultName) : nullptr;
}

RefPtr<IFVManager> AppServices::mpoCreateFVManager() { return RefPtr<IFVManager>(new FVManager); }

void AppServices::mvSetStatusText(const QString &text)
{
    MainFrame *main = frame();
    if (!main)
        return;
    // The frame's status-text message: the second parameter points to the
    // text for the time of the call.
    WndMsgEvent event(MainFrame::kMsgStatusText, MainFrame::kStatusTextMagic, reinterpret_cast<std::intptr_t>(&text));
    // sendEvent delivers before it returns, which the pointer to the text and the event on the
    // stack both rely on; a posted event would outlive them. Qt requires this call to be made on
    // the frame's own thread.
    QCoreApplication::sendEvent(main, &event);
}

HRESULT AppServices::mhOpenNodeView(AdminNode *node)
{
    MainFrame *main = frame();
    return main ? main->docTemplate().mhActivateNodeView(node) : E_POINTER;
}

bool AppServices::mbIsNodeViewOpen(AdminNode *node)
{
    MainFrame *main = frame();
    return main && node && main->docTemplate().mpoFindNodeDocument(node);
}

QComboBox *AppServices::mpoCreateServerNameBox(QWidget *parent)
{
    auto *box = new ASBroadcastComboBox(parent);
    box->mvStartDiscovery();
    return box;
}

HRESULT AppServices::mhReloadRights(VaultInfo *vault) { return ghReloadRights(vault); }

bool AppServices::mbSendRefresh(VaultInfo *vault, std::int32_t kind, std::int32_t code, std::uint32_t objectId)
{
    if (!vault)
        return false;
    RefreshMsg message;
    message.kind = kind;
    message.code = code;
    message.objectId = objectId;
    message.vaultId = vault->m_vaultGuid;
    // The receiver gets the vault as its GUID; a result of 0 is reported as false.
    return message.mvSend(m_busName) != 0;
}

AdminNode *AppServices::mpoGetRootNode()
{
    MainFrame *main = frame();
    PropertiesBar *tree = main ? main->mpoTreePane() : nullptr;
    return tree ? tree->mpoGetRootNode() : nullptr;
}
