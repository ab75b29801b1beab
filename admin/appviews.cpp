// The application's side of the main frame: the host services the frame and
// the tree pane use, and the node-view operations of the application, which
// forward to the main frame.

#include "admin/helmsteadapp.h"
#include "admin/batchservices.h"
#include "admin/mainwindow.h"
#include "admin/nodedoc.h"
#include "admin/shellhost.h"

#include "admin/moduletreehost.h"
#include "shared/adminbase/ivaultnode.h"
#include "admin/servertree/rootnode.h"
#include "admin/servertree/servernode.h"
#include "shared/adminbase/shellids.h"
#include "shared/adminbase/vaultinfo.h"

#include "admin/work/workmanager.h"
#include "admin/work/workmonitor.h"

#include "platform/hresult_codes.h"


namespace {

std::function<AdminNode *()> &rootNodeFactory()
{
    static std::function<AdminNode *()> factory;
    return factory;
}

// The batch and command-line modes' services over the main frame. Logging in
// shows the vault in the tree pane; importing an export file and replacing an
// add-in inside one need the export-file documents, which this build does not
// have, so they fail with E_NOTIMPL (the batch run exits with that code).
class FrameBatchServices : public BatchServices
{
public:
    explicit FrameBatchServices(HelmsteadApp &app)
        : m_app(app)
    { }

    VaultInfo *mpoShowVault(const QString &vault, const QString &user, const QString &password) override
    {
        MainFrame *frame = m_app.mpoMainFrame();
        AdminNode *node = frame ? frame->mpoShowVault(vault, user, password) : nullptr;
        VaultInfo *info = node ? node->mpoVaultInfo() : nullptr;
        if (info)
            info->AddRef();
        return info;
    }
    HRESULT mhImportObjectFile(VaultInfo &, const QString &, int) override { return E_NOTIMPL; }
    HRESULT mhReplaceAddInItem(const QString &, const QString &, const QString &) override { return E_NOTIMPL; }

private:
    HelmsteadApp &m_app;
};

class AppShellHost : public ShellHost
{
public:
    explicit AppShellHost(HelmsteadApp &app)
        : m_app(app)
    { }

    ModuleMgr *mpoModuleMgr() override { return &m_app.moduleMgr(); }
    // The server and vault tree over the loaded modules, unless a test set
    // a root of its own.
    AdminNode *mpoCreateRootNode() override
    {
        const auto &factory = rootNodeFactory();
        if (factory)
            return factory();
        if (!m_treeHost) {
            m_treeHost = std::make_unique<ModuleTreeHost>(m_app.moduleMgr());
            // After a server's vault list was read again, open views of a
            // vault show its new node.
            m_treeHost->replaceNodes = [this](const QList<AdminNode *> &nodes) {
                if (MainFrame *frame = m_app.mpoMainFrame())
                    for (HelmsteadDoc *doc : frame->docTemplate().documents())
                        doc->mvReplaceNode(nodes);
            };
            // A vault logs out only when no view of its module nodes is open.
            m_treeHost->hasOpenDocument = [this](VaultInfo *vault) {
                MainFrame *frame = m_app.mpoMainFrame();
                if (!frame || !vault)
                    return false;
                for (HelmsteadDoc *doc : frame->docTemplate().documents()) {
                    AdminNode *node = doc->mpoNode();
                    if (node && node->mpoVaultInfo() == vault && node->moGetClassID() != hs::ids::CLSID_VaultNode)
                        return true;
                }
                return false;
            };
        }
        return gpoCreateRootNode(*m_treeHost);
    }
    AdminNode *mpoFindServerNode(AdminNode *root, const QString &name, bool create, const QString &loginText, bool) override
    {
        RootNode *tree = asRoot(root);
        return tree ? tree->mpFindServerNode(name, create, loginText, ServerNode::kDefaultPort) : nullptr;
    }
    bool mbAddServer(AdminNode *root) override
    {
        RootNode *tree = asRoot(root);
        return tree && gbCreateServerNode(tree);
    }
    AdminNode *mpoFindVaultNode(AdminNode *server, const QString &name) override
    {
        auto *itf = queryInterface<IServerNode>(server, hs::ids::IID_IServerNode);
        return itf ? itf->mpoFindVault(name) : nullptr;
    }
    VaultInfo *mpoGetVaultInfo(AdminNode *vaultNode) override
    {
        auto *itf = queryInterface<IVaultNode>(vaultNode, hs::ids::IID_IVaultNode);
        return itf ? itf->mpoGetVaultInfo() : nullptr;
    }
    bool mbLoginVault(AdminNode *vaultNode, const QString &user, const QString &password) override
    {
        auto *itf = queryInterface<IVaultNode>(vaultNode, hs::ids::IID_IVaultNode);
        return itf && itf->mpoGetSpMgr(user, password, false, 0);
    }
    HRESULT mhImportDropped(AdminNode *, const QMimeData &) override { return E_NOTIMPL; }
    int miCountActiveWork() override { return m_app.miCountActiveWork(); }
    bool mbStopWork() override { return m_app.mbStopWork(); }
    bool mbOnWorkCompleted(std::int32_t orderId) override { return m_app.mbOnWorkCompleted(orderId); }
    void mvShowWorkMonitor() override { m_app.mvShowWorkMonitor(); }
    void mvSubscribeWork(QObject *window, std::uint32_t message, std::uint32_t oldMask, std::uint32_t newMask) override
    {
        m_app.mvSubscribeWork(window, message, oldMask, newMask);
    }
    void mvUnsubscribeWork(QObject *window) override { m_app.mvUnsubscribeWork(window); }
    // The main frame keeps the recently used list itself.
    void mvRecordRecent(AdminNode *, AdminNode *) override { }
    void mvForgetRecent(AdminNode *) override { }
    // Export files need the export-file documents of the server and vault tree.
    HRESULT mhExportNode(AdminNode *) override { return E_NOTIMPL; }

private:
    static RootNode *asRoot(AdminNode *node)
    {
        return node && node->moGetClassID() == hs::ids::CLSID_RootNode ? static_cast<RootNode *>(node) : nullptr;
    }
    template <typename T> static T *queryInterface(AdminNode *node, const GUID &iid)
    {
        void *out = nullptr;
        return node && SUCCEEDED(node->mhQueryInterface(iid, &out)) ? static_cast<T *>(out) : nullptr;
    }

    HelmsteadApp &m_app;
    std::unique_ptr<ModuleTreeHost> m_treeHost; // outlives the roots made from it
    FrameBatchServices m_batchServices{m_app};

public:
    BatchServices &batchServices() { return m_batchServices; }
};


} // namespace

void HelmsteadApp::mvSetRootNodeFactory(std::function<AdminNode *()> factory)
{
    rootNodeFactory() = std::move(factory);
}

bool HelmsteadApp::mbCreateMainFrame()
{
    auto host = std::make_shared<AppShellHost>(*this);
    // The command-line modes log in through the frame unless a test supplied
    // services of its own; the host keeps them as long as the application.
    if (!m_batch)
        m_batch = &host->batchServices();
    m_shellHost = host;
    auto frame = std::make_unique<MainFrame>(*m_shellHost);
    if (!frame->mbCreate())
        return false;
    frame->mvSubscribeWorkStatus();
    m_mainWindow = std::move(frame);
    return true;
}

MainFrame *HelmsteadApp::mpoMainFrame() const
{
    return static_cast<MainFrame *>(m_mainWindow.get());
}

HRESULT HelmsteadApp::mhActivateNodeView(AdminNode *node)
{
    MainFrame *frame = mpoMainFrame();
    return frame ? frame->docTemplate().mhActivateNodeView(node) : E_POINTER;
}

HelmsteadDoc *HelmsteadApp::mpoFindNodeDocument(AdminNode *node)
{
    MainFrame *frame = mpoMainFrame();
    return frame ? frame->docTemplate().mpoFindNodeDocument(node) : nullptr;
}

AdminNode *HelmsteadApp::mpoFindViewNode(AdminNode *node)
{
    MainFrame *frame = mpoMainFrame();
    return frame ? frame->docTemplate().mpoFindViewNode(node) : nullptr;
}

void HelmsteadApp::mvCloseNodeViews(AdminNode *node)
{
    if (MainFrame *frame = mpoMainFrame())
        frame->docTemplate().mvCloseNodeViews(node);
}

void HelmsteadApp::mvNotifyDocuments(int result, AdminNode *node)
{
    if (MainFrame *frame = mpoMainFrame())
        frame->docTemplate().mvNotifyDocuments(AdminNode::ContextMenuCmd(result), node);
}

AdminNode *HelmsteadApp::mpFindServerNode(const QString &serverName, bool create, const QString &loginText, bool flag)
{
    MainFrame *frame = mpoMainFrame();
    return frame ? frame->mpFindServerNode(serverName, create, loginText, flag) : nullptr;
}

void HelmsteadApp::mvOnNodeCmdResult(int result, AdminNode *node)
{
    if (MainFrame *frame = mpoMainFrame())
        frame->mvOnNodeCmdResult(AdminNode::ContextMenuCmd(result), node);
}

void HelmsteadApp::mvShowWorkMonitor()
{
    // The main frame shows the monitor as a node view; it comes back here
    // only when it was given no work access, and then gets the window below.
    static bool inFrame = false;
    if (MainFrame *frame = mpoMainFrame(); frame && !inFrame) {
        inFrame = true;
        frame->mvShowWorkMonitor();
        inFrame = false;
        return;
    }
    WorkManager *manager = mpoGetWorkManager();
    if (!manager)
        return;
    // One monitor window, owned by the main window.
    QWidget *owner = m_mainWindow.get();
    CWorkMonitor *monitor = owner ? owner->findChild<CWorkMonitor *>() : nullptr;
    if (!monitor) {
        if (!m_workCallback)
            m_workCallback = std::make_shared<MsgWorkNotifyCallback>();
        monitor = new CWorkMonitor(manager, m_workCallback, owner);
        monitor->setWindowFlag(Qt::Window);
        monitor->setAttribute(Qt::WA_DeleteOnClose);
    }
    monitor->show();
    monitor->raise();
    monitor->activateWindow();
}
