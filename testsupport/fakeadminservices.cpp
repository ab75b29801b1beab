/*
 * Answers a module's service calls from tables the test fills beforehand and leaves a trace in
 * public fields the test reads afterwards. Each service operation first appends its name to calls,
 * so a call refused for a null argument shows up too; the registering functions leave calls alone.
 * Server and vault names are lower-cased both when stored and when looked up, and an unknown name
 * answers null. Nodes are held as plain pointers, so the test must keep them alive while they can
 * be handed out.
 */
#include "testsupport/fakeadminservices.h"

#include <QComboBox>

#include "shared/adminbase/adminnode.h"
#include "shared/adminbase/vaultinfo.h"

void FakeAdminServices::mvAddExport(const QString &moduleFile, const char *function, void *address)
{
    m_exports.append(Export {moduleFile, QByteArray(function), address});
}

void FakeAdminServices::mvAddServerNode(const QString &serverName, AdminNode *node)
{
    m_servers.insert(serverName.toLower(), node);
}

void FakeAdminServices::mvAddVaultNode(const QString &serverName, const QString &vaultName, AdminNode *node)
{
    // "Srv1" and "Docs" give the key "srv1\docs"; mpoFindVaultNode must build its key the same
    // way. Registering the same pair again replaces the node.
    m_vaults.insert(serverName.toLower() + QLatin1Char('\\') + vaultName.toLower(), node);
}

void *FakeAdminServices::mpGetModuleProc(const QString &moduleName, const char *function)
{
    calls.append(QStringLiteral("mpGetModuleProc"));
    // The first matching entry wins, so a later export of the same module and function is not
    // reached. A null function name matches nothing.
    for (const Export &entry : std::as_const(m_exports))
        if (function && hs::sameModuleName(entry.moduleFile, moduleName) && entry.function == function)
            return entry.address;
    return nullptr;
}

AdminNode *FakeAdminServices::mpoFindServerNode(const QString &serverName)
{
    calls.append(QStringLiteral("mpoFindServerNode"));
    return m_servers.value(serverName.toLower());
}

AdminNode *FakeAdminServices::mpoFindVaultNode(VaultInfo *vault)
{
    calls.append(QStringLiteral("mpoFindVaultNode"));
    if (!vault)
        return nullptr;
    return m_vaults.value(vault->m_archiveServer.toLower() + QLatin1Char('\\') + vault->m_vaultName.toLower());
}

RefPtr<IFVManager> FakeAdminServices::mpoCreateFVManager()
{
    calls.append(QStringLiteral("mpoCreateFVManager"));
    return createManager ? createManager() : RefPtr<IFVManager>();
}

void FakeAdminServices::mvSetStatusText(const QString &text)
{
    calls.append(QStringLiteral("mvSetStatusText"));
    statusText = text;
}

HRESULT FakeAdminServices::mhOpenNodeView(AdminNode *node)
{
    calls.append(QStringLiteral("mhOpenNodeView"));
    if (!node)
        return E_POINTER;
    if (openViews.contains(node))
        ++activations;
    else
        openViews.append(node);
    return S_OK;
}

bool FakeAdminServices::mbIsNodeViewOpen(AdminNode *node)
{
    calls.append(QStringLiteral("mbIsNodeViewOpen"));
    return node && openViews.contains(node);
}

HRESULT FakeAdminServices::mhReloadRights(VaultInfo *vault)
{
    calls.append(QStringLiteral("mhReloadRights"));
    reloadedRights.append(vault);
    return reloadResult;
}

QComboBox *FakeAdminServices::mpoCreateServerNameBox(QWidget *parent)
{
    calls.append(QStringLiteral("mpoCreateServerNameBox"));
    auto *box = new QComboBox(parent);
    box->setEditable(true);
    for (const auto &[name, port] : std::as_const(foundServers))
        box->addItem(name, port);
    return box;
}

bool FakeAdminServices::mbSendRefresh(VaultInfo *vault, std::int32_t kind, std::int32_t code, std::uint32_t objectId)
{
    calls.append(QStringLiteral("mbSendRefresh"));
    refreshes.append(Refresh {vault, kind, code, objectId});
    // The refresh is recorded even without a vault; only the answer tells the two cases apart.
    return vault != nullptr;
}

AdminNode *FakeAdminServices::mpoGetRootNode()
{
    calls.append(QStringLiteral("mpoGetRootNode"));
    // The added reference belongs to the caller, while the field itself holds none.
    if (rootNode)
        rootNode->mlAddRef();
    return rootNode;
}
