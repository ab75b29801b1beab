// The application's side of the main frame: the host services the frame and
// the tree pane use, and the node-view operations of the application, which
// forward to the main frame.

#include "admin/helmsteadapp.h"
#include "admin/mainwindow.h"
#include "admin/nodedoc.h"
#include "admin/shellhost.h"

#include "admin/work/workmanager.h"
#include "admin/work/workmonitor.h"

#include "platform/hresult_codes.h"


namespace {

std::function<AdminNode *()> &rootNodeFactory()
{
    static std::function<AdminNode *()> factory;
    return factory;
}

class AppShellHost : public ShellHost
{
public:
    explicit AppShellHost(HelmsteadApp &app)
        : m_app(app)
    { }

    ModuleMgr *mpoModuleMgr() override { return &m_app.moduleMgr(); }
    AdminNode *mpoCreateRootNode() override
    {
        const auto &factory = rootNodeFactory();
        return factory ? factory() : nullptr;
    }
    // The server and vault nodes come with the server and vault tree; until
    // it is wired here there are none to find or log in.
    AdminNode *mpoFindServerNode(AdminNode *, const QString &, bool, const QString &, bool) override { return nullptr; }
    bool mbAddServer(AdminNode *) override { return false; }
    AdminNode *mpoFindVaultNode(AdminNode *, const QString &) override { return nullptr; }
    VaultInfo *mpoGetVaultInfo(AdminNode *) override { return nullptr; }
    bool mbLoginVault(AdminNode *, const QString &, const QString &) override { return false; }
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
    // The recently used list belongs to the start page.
    void mvRecordRecent(AdminNode *, AdminNode *) override { }
    void mvForgetRecent(AdminNode *) override { }
    // Export files need the export-file documents of the server and vault tree.
    HRESULT mhExportNode(AdminNode *) override { return E_NOTIMPL; }

private:
    HelmsteadApp &m_app;
};

} // namespace

void HelmsteadApp::mvSetRootNodeFactory(std::function<AdminNode *()> factory)
{
    rootNodeFactory() = std::move(factory);
}

bool HelmsteadApp::mbCreateMainFrame()
{
    m_shellHost = std::make_shared<AppShellHost>(*this);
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
