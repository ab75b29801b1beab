// The application's side of the main frame: the host services the frame and
// the tree pane use, and the node-view operations of the application, which
// forward to the main frame.

#include "admin/batchservices.h"
#include "admin/exportfile/exportfiledata.h"
#include "admin/exportfile/vaultimport.h"
#include "admin/exportfile/vxpformat.h"
#include "admin/exportfiledoc.h"
#include "admin/helmsteadapp.h"
#include "admin/mainwindow.h"
#include "admin/nodedoc.h"
#include "admin/recentitems.h"
#include "admin/shellhost.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/wndmsg.h"

#include "admin/moduletreehost.h"
#include "admin/servertree/rootnode.h"
#include "admin/servertree/servernode.h"
#include "admin/servertree/vaultnode.h"
#include "shared/adminbase/ivaultnode.h"
#include "shared/adminbase/shellids.h"
#include "shared/adminbase/vaultinfo.h"

#include "admin/work/asworkitem.h"
#include "admin/work/workmanager.h"
#include "admin/work/workmonitor.h"

#include "platform/hresult_codes.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QThread>

namespace {

std::function<AdminNode *()> &rootNodeFactory()
{
    static std::function<AdminNode *()> factory;
    return factory;
}

// The batch and command-line modes' services over the main frame. Logging in
// shows the vault in the tree pane; an export file is read and imported into
// the vault; an export file's add-in item is replaced by a package's.
class FrameBatchServices : public BatchServices
{
public:
    explicit FrameBatchServices(HelmsteadApp &app) : m_app(app) {}

    VaultInfo *mpoShowVault(const QString &vault, const QString &user, const QString &password,
                            HRESULT *failure) override
    {
        MainFrame *frame = m_app.mpoMainFrame();
        AdminNode *node = frame ? frame->mpoShowVault(vault, user, password) : nullptr;
        if (failure) {
            // A vault the tree does not hold is not known to this computer;
            // an archive server that could not be reached is no refused
            // login.
            *failure = node ? E_VONK_LOGIN_FAILED : E_FVC_VAULT_DOESNT_EXIST;
            if (node && node->moGetClassID() == hs::ids::CLSID_VaultNode
                && static_cast<VaultNode *>(node)->mhGetArchiveLoginFailure() == E_FVC_SOCKET_CANT_CONNECT)
                *failure = E_FVC_SOCKET_CANT_CONNECT;
        }
        VaultInfo *info = node ? node->mpoVaultInfo() : nullptr;
        // A batch run imports only as the user it names: a refused login
        // (a wrong password) is no login, even where the vault is logged in
        // otherwise (automatically, as another user).
        const QString bare = user.mid(user.indexOf(QLatin1Char('\\')) + 1);
        if (!info || !info->mbIsLoggedIn() || info->m_userName.compare(bare, Qt::CaseInsensitive) != 0)
            return nullptr;
        info->AddRef();
        return info;
    }
    HRESULT mhImportObjectFile(VaultInfo &vault, const QString &exportFile, int mode) override
    {
        // Opened hidden: a file that cannot be read whole is no export file.
        RefPtr<ObjectFileImp> file(new ObjectFileImp);
        QFile in(exportFile);
        try {
            if (!in.open(QIODevice::ReadOnly))
                return S_FALSE;
            VxpReader::read(*file, in, exportfile::types(), false);
        } catch (const std::exception &) {
            return S_FALSE;
        }
        return vaultimport::mhImportObjectFile(&vault, file.get(), mode);
    }
    // Writes a copy of the export file whose add-in item comes from the
    // package: the module that registered the package's extension extracts
    // it, its first add-in replaces the file's add-in of that name (or joins
    // the file when it has none), and every other item stays.
    HRESULT mhReplaceAddInItem(const QString &exportFile, const QString &package,
                               const QString &secondExportFile) override
    {
        constexpr ObjectFileItemTypeID kAddIn = 25;
        RefPtr<ObjectFileImp> file(new ObjectFileImp);
        QFile in(exportFile);
        if (!in.open(QIODevice::ReadOnly))
            return E_VONK_FILE_NOT_FOUND;
        try {
            VxpReader::read(*file, in, exportfile::types(), false);
        } catch (const std::exception &) {
            return E_FAIL;
        }
        RefPtr<ExportFileDataImp> extracted(
            new ExportFileDataImp(TSS_internal(124, QStringLiteral("TS"), QString(), QStringLiteral("Exporting"))));
        if (!m_app.moduleMgr().mbExtractExportFile(package, extracted.get()))
            return E_FAIL;
        std::intptr_t position = extracted->moGetFirstPosition(kAddIn);
        ObjectFileItem *item = position ? extracted->mpoGetNextItem(position) : nullptr;
        if (!item)
            return E_FAIL;
        ObjectFileImp::TypeFolder *folder = file->mpoGetFolder(kAddIn);
        if (!folder) {
            ObjectFileItemType *type = exportfile::types().value(kAddIn);
            folder = file->mpoGetOrMakeFolder(kAddIn, type, type ? type->moGetName(kAddIn) : QString(),
                                              type ? type->moGetPluralName(kAddIn) : QString());
        }
        const qsizetype index = folder->miIndexOf(item->m_name);
        if (index >= 0)
            folder->mvReplace(index, item);
        else
            folder->mvAppend(item);
        RefPtr<ExportFileDataImp> out(new ExportFileDataImp);
        out->mvSetObjectFile(file.get());
        return out->mbSaveAs(secondExportFile) ? S_OK : E_VONK_IO_ERROR;
    }

private:
    HelmsteadApp &m_app;
};

class AppShellHost : public ShellHost
{
public:
    explicit AppShellHost(HelmsteadApp &app) : m_app(app) {}
    ~AppShellHost() override
    {
        // The environment points into the application's module manager.
        if (m_exportFiles)
            exportfile::environment() = exportfile::Environment();
    }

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
            // Status texts of the tree's long reads (the archive server's log).
            m_treeHost->statusText = [this](const QString &text) {
                if (MainFrame *frame = m_app.mpoMainFrame()) {
                    WndMsgEvent event(MainFrame::kMsgStatusText, MainFrame::kStatusTextMagic,
                                      reinterpret_cast<std::intptr_t>(&text));
                    QCoreApplication::sendEvent(frame, &event);
                }
            };
            // Archive-server jobs of the tree (archive upgrades) are
            // followed in the work monitor.
            m_treeHost->monitorServerWork = [this](std::int32_t workId, FVManager *connection,
                                                   std::function<void()> completion, AdminNode *vaultNode) {
                return m_app.mbQueueWork(
                    std::make_shared<ASWorkMonitorItemVaultNode>(workId, connection, std::move(completion), vaultNode));
            };
            m_treeHost->showWorkMonitor = [this] { m_app.mvShowWorkMonitor(); };
            // A vault made on a server node is set up by the modules and
            // gets the export files of its configuration.
            m_treeHost->setupVault = [this](VaultInfo &vault, const SetupData &setup) {
                return m_app.mhSetupVault(vault, setup);
            };
            m_treeHost->nodeCmdResult = [this](int result, AdminNode *node) { m_app.mvOnNodeCmdResult(result, node); };
            // "Import..." of a vault: the files picked are opened as hidden
            // export-file documents, imported in order and closed. A file the
            // user already has open in a window is imported from that
            // document, which stays open with its window and any edits not
            // yet saved: only the documents this command opened are closed.
            m_treeHost->importFiles = [this](VaultInfo *vault) {
                vaultimport::mbImportFiles(vault, [this] {
                    QList<vaultimport::OpenedFile> files;
                    if (!m_exportFiles)
                        return files;
                    const QList<ExportFileDoc *> openBefore = m_exportFiles->documents();
                    QList<ExportFileDoc *> docs;
                    m_exportFiles->mvOpenExportFiles(m_app.mpoMainFrame(), &docs);
                    for (ExportFileDoc *doc : std::as_const(docs)) {
                        QPointer<ExportFileDoc> guarded(doc);
                        std::function<void()> close;
                        if (!openBefore.contains(doc)) {
                            close = [this, guarded] {
                                if (guarded && m_exportFiles)
                                    m_exportFiles->mvCloseDocument(guarded.data());
                            };
                        }
                        files.append({doc->moGetPathName(), doc->mpoGetObjectFile(), close});
                    }
                    return files;
                });
            };
        }
        return gpoCreateRootNode(*m_treeHost);
    }
    AdminNode *mpoFindServerNode(AdminNode *root, const QString &name, bool create, const QString &loginText,
                                 bool) override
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
    // A drop on a vault: the vault node logs in when needed and the dropped
    // objects are imported with fresh import options.
    HRESULT mhImportDropped(AdminNode *vaultNode, ObjectFileImp &file) override
    {
        auto *itf = queryInterface<IVaultNode>(vaultNode, hs::ids::IID_IVaultNode);
        if (!itf)
            return E_POINTER;
        if (!itf->mpoGetSpMgr(QString(), QString(), false, 0))
            return E_VONK_NOT_LOGGED_IN;
        RefPtr<VaultInfo> vault(itf->mpoGetVaultInfo());
        if (vault)
            vault->Release(); // the holder keeps the one reference
        return vaultimport::mhImportObjectFile(vault.get(), &file, 0);
    }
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
    void mvRecordRecent(AdminNode *, AdminNode *) override {}
    void mvForgetRecent(AdminNode *) override {}
    // A node's Export: a new export file with what the node wrote, shown
    // modified in its own view; S_FALSE when the node wrote nothing.
    HRESULT mhExportNode(AdminNode *node) override
    {
        if (!node)
            return E_POINTER;
        RefPtr<ExportFileDataImp> data(new ExportFileDataImp(
            TSS_internal(124, QStringLiteral("TS"), QStringLiteral("Helmstead"), QStringLiteral("Exporting"))));
        const HRESULT hr = node->mhExport(data.get());
        if (FAILED(hr))
            return hr;
        if (data->mpoGetObjectFile()->miItemCount() == 0)
            return S_FALSE;
        if (!m_exportFiles)
            return E_FAIL;
        m_exportFiles->mpoShowObjectFile(data->mpoGetObjectFile());
        return S_OK;
    }

    // The export-file documents of the main frame, and what the export-file
    // code needs of the program (item types, status bar, program folder).
    void mvInstallExportFiles(MainFrame &frame)
    {
        exportfile::Environment &env = exportfile::environment();
        env.types = &m_app.moduleMgr().typeMap();
        env.programFolder = QCoreApplication::applicationDirPath();
        QPointer<MainFrame> target(&frame);
        env.statusText = [target](const QString &text) {
            if (!target)
                return;
            if (QThread::currentThread() == target->thread()) {
                giSendWndMsg(target, MainFrame::kMsgStatusText, MainFrame::kStatusTextMagic,
                             reinterpret_cast<std::intptr_t>(&text));
                return;
            }
            QMetaObject::invokeMethod(
                target,
                [target, text] {
                    if (target)
                        giSendWndMsg(target, MainFrame::kMsgStatusText, MainFrame::kStatusTextMagic,
                                     reinterpret_cast<std::intptr_t>(&text));
                },
                Qt::QueuedConnection);
        };
        ExportFileDocs::Hooks hooks;
        hooks.addRecentFile = [target](const QString &path) {
            if (target)
                target->recentItems().mvAddRecentItem(MruItem::spoFile(path).get());
        };
        hooks.removeRecentFile = [target](const QString &path) {
            if (target)
                target->recentItems().mvRemoveRecentItem(*MruItem::spoFile(path));
        };
        hooks.activateNodeView = [this](AdminNode *node) { return m_app.mhActivateNodeView(node); };
        hooks.closeNodeViews = [target](ExportFileDocument *data) {
            return !target || target->docTemplate().mbCloseExportNodeViews(data);
        };
        m_exportFiles = std::make_unique<ExportFileDocs>(&m_app.moduleMgr(), frame.mpoMdiArea(), hooks);
        frame.mvSetExportFileSupport(m_exportFiles.get());
    }
    ExportFileDocs *exportFiles() const { return m_exportFiles.get(); }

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
    std::unique_ptr<ExportFileDocs> m_exportFiles;
    FrameBatchServices m_batchServices {m_app};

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
    host->mvInstallExportFiles(*frame);
    m_mainWindow = std::move(frame);
    return true;
}

MainFrame *HelmsteadApp::mpoMainFrame() const { return static_cast<MainFrame *>(m_mainWindow.get()); }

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
