#pragma once
// The program's services to modules (IAdminServices): module exports
// through the module manager, the tree's nodes, the status bar and the views
// through the main frame, the rights through the vault login and the refresh
// broadcast through its sender.

#include "shared/adminbase/adminservices.h"

#include <functional>

class MainFrame;
class ModuleMgr;

class AppServices : public IAdminServices
{
public:
    // `frame` answers the main frame of the moment (null: none yet).
    AppServices(ModuleMgr &modules, std::function<MainFrame *()> frame) : m_modules(modules), m_frame(std::move(frame))
    {}
    virtual ~AppServices() = default;

    void *mpGetModuleProc(const QString &moduleName, const char *function) override;
    AdminNode *mpoFindServerNode(const QString &serverName) override;
    AdminNode *mpoFindVaultNode(VaultInfo *vault) override;
    RefPtr<IFVManager> mpoCreateFVManager() override;
    QComboBox *mpoCreateServerNameBox(QWidget *parent) override;
    void mvSetStatusText(const QString &text) override;
    HRESULT mhOpenNodeView(AdminNode *node) override;
    bool mbIsNodeViewOpen(AdminNode *node) override;
    HRESULT mhReloadRights(VaultInfo *vault) override;
    bool mbSendRefresh(VaultInfo *vault, std::int32_t kind, std::int32_t code, std::uint32_t objectId) override;
    AdminNode *mpoGetRootNode() override;

    // The bus connection the refresh broadcast goes out on (empty: the
    // session bus); tests name a private bus.
    void mvSetBusName(const QString &name) { m_busName = name; }

private:
    MainFrame *frame() const { return m_frame ? m_frame() : nullptr; }

    ModuleMgr &m_modules;
    std::function<MainFrame *()> m_frame;
    QString m_busName;
};
