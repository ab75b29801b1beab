#pragma once
// The application object of the administration program: start-up in its
// fixed order, the batch modes' exit result, unattended message boxes, the
// module manager and the main window.

#include "admin/modulemgr.h"

#include "platform/hresult.h"
#include "platform/hresult_codes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class AdminNode;
class HelmsteadDoc;
class MainFrame;
class ShellHost;
class BatchServices;
class HelmsteadCommandLine;
class MsgWorkNotifyCallback;
class QObject;
class WorkItem;
class WorkManager;
class QWidget;
class VaultInfo;
struct SetupData;

class AppServices;
class HelmsteadApp
{
public:
    // `programPath` is the program's own file (empty: the running program).
    explicit HelmsteadApp(const QStringList &arguments, const QString &programPath = QString());
    ~HelmsteadApp();
    HelmsteadApp(const HelmsteadApp &) = delete;
    HelmsteadApp &operator=(const HelmsteadApp &) = delete;

    // The start-up. False ends the program (after miExitInstance) instead of
    // running the event loop; mbEndAtOnce() then tells whether the process
    // must end at once with exit code -1 (unsupported system).
    bool mbInitInstance();
    // The exit code: the exit result when it is negative, else `frameworkCode`.
    int miExitInstance(int frameworkCode = 0);

    // A message box of the application: unattended, OK-only boxes answer
    // IDOK and all others IDCANCEL without being shown.
    int miDoMessageBox(const QString &text, std::uint32_t type);

    // The vault tree and export-file services of the batch modes (not
    // owned). Without them the modes that log in or import fail with
    // E_NOTIMPL.
    void mvSetBatchServices(BatchServices *services) { m_batch = services; }

    // Logs in to the vault and imports the export file (mode 4 replaces
    // existing objects, 8 is the normal import).
    HRESULT mhInstall(const QString &vault, const QString &user, const QString &password, const QString &exportFile,
                      int mode);
    // Imports an export file into the vault. A missing or unreadable file
    // gives E_VONK_FILE_NOT_FOUND, an empty one or one that is no export
    // file E_VONK_INVALID_FILE.
    HRESULT mhImportExportFile(VaultInfo &vault, const QString &exportFile, int mode);
    // Puts the add-in of the package (".vaf") into a copy of the export file
    // saved as the second export file (both ".vxp").
    HRESULT mhReplaceAddIn(const QString &exportFile, const QString &package, const QString &secondExportFile);

    // Sets up a newly created vault: every module's ghSetupVault, then the
    // set-up's export files.
    HRESULT mhSetupVault(VaultInfo &vault, const SetupData &setup);
    HRESULT mhImportSetupFiles(VaultInfo &vault, const SetupData &setup);

    // Background work. The manager is created on first use; null when it
    // cannot be made (no background work is possible then).
    WorkManager *mpoGetWorkManager();
    // Queues a work item; false without a manager.
    bool mbQueueWork(std::shared_ptr<WorkItem> item);
    // Orders that are queued, running or suspended.
    int miCountActiveWork();
    // Deletes the manager when no order is active; false (manager kept)
    // otherwise.
    bool mbStopWork();
    bool mbOnWorkCompleted(std::int32_t orderId);
    void mvSubscribeWork(QObject *window, std::uint32_t message, std::uint32_t oldStateMask,
                         std::uint32_t newStateMask);
    void mvUnsubscribeWork(QObject *window);

    // Node views (forwarded to the main frame; nothing without one).
    HRESULT mhActivateNodeView(AdminNode *node);
    HelmsteadDoc *mpoFindNodeDocument(AdminNode *node);
    AdminNode *mpoFindViewNode(AdminNode *node);
    void mvCloseNodeViews(AdminNode *node);
    void mvNotifyDocuments(int result, AdminNode *node);
    AdminNode *mpFindServerNode(const QString &serverName, bool create, const QString &loginText, bool flag);
    void mvOnNodeCmdResult(int result, AdminNode *node);
    void mvShowWorkMonitor();
    MainFrame *mpoMainFrame() const;
    // The root node of the tree: one reference for the caller, null: none.
    // The server and vault tree installs its root; tests install theirs.
    static void mvSetRootNodeFactory(std::function<AdminNode *()> factory);

    ModuleMgr &moduleMgr() { return m_moduleMgr; }
    QWidget *mainWindow() const { return m_mainWindow.get(); }
    HRESULT mhExitResult() const { return m_exitResult; }
    // "0x%08X NAME: text" of a failed exit result: the words of the step
    // that failed where it gave its own, else the result's text.
    QString moExitReport() const;
    bool mbUnattended() const { return m_unattended; }
    bool mbEndAtOnce() const { return m_endAtOnce; }
    // Turns unattended mode on (never off again).
    void mvSetUnattended();

private:
    bool mbRunBatch(const HelmsteadCommandLine &cmd);
    bool mbCreateMainFrame();
    void mvRunInteractiveSwitches(const HelmsteadCommandLine &cmd);
    // Reads (and deletes) the batch run's vault description and setup file,
    // then turns unattended mode on: the first read failure, else S_OK.
    HRESULT mhReadBatchFiles(const QString &vaultFile, const QString &setupFile, VaultInfo &vault, SetupData &setup);
    HRESULT mhInstallDefaultData(const QString &vaultFile, const QString &setupFile);
    HRESULT mhInstallFromFiles(const QString &vaultFile, const QString &setupFile, int mode);

    std::unique_ptr<AppServices> m_services; // handed to the modules; outlives them
    ModuleMgr m_moduleMgr;
    BatchServices *m_batch = nullptr;
    QList<AdminNode *> m_pendingNodes; // one reference each
    std::unique_ptr<WorkManager> m_workManager;
    std::shared_ptr<MsgWorkNotifyCallback> m_workCallback;
    HRESULT m_exitResult = S_OK;
    // What a failing batch step said of its result (the result it is for).
    HRESULT m_failureWordsFor = S_OK;
    QString m_failureWords;
    bool m_recentFilesEnabled = true;
    bool m_unattended = false;
    bool m_endAtOnce = false;
    QStringList m_arguments;
    std::shared_ptr<ShellHost> m_shellHost; // outlives the main window
    std::unique_ptr<QWidget> m_mainWindow;
};
