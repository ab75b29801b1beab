#pragma once
// The tree host of the administration program: the module manager answers
// the module questions, a wait command runs the vaults' long jobs, and the
// main frame answers the document questions through two functions it sets.
// Header-only so that the tree library does not link the shell; the shell
// includes it where it creates the tree pane.

#include "admin/modulemgr.h"
#include "admin/servertree/treehost.h"
#include "admin/work/waitcommand.h"
#include "outside/vaultkeeper/vkclient.h"

#include <functional>

class ModuleTreeHost : public TreeHost
{
public:
    // Registers the archive server's client objects of this process.
    explicit ModuleTreeHost(ModuleMgr &modules) : m_modules(modules) { vk::registerClientClasses(); }
    virtual ~ModuleTreeHost() = default;

    void mvGetVaultNodes(VaultInfo *vault, QList<AdminNode *> &nodes) override
    {
        m_modules.mvGetVaultNodes(vault, nodes);
    }
    void mvGetNodes(int kind, AdminNode *parent, QList<AdminNode *> &nodes) override
    {
        m_modules.mvGetNodes(kind, parent, nodes);
    }
    void *mpGetProcAddress(const QString &fileName, const char *function) override
    {
        return m_modules.mpGetProcAddress(fileName, function);
    }
    HRESULT mhSetupVault(VaultInfo &vault, const SetupData &setup) override
    {
        return setupVault ? setupVault(vault, setup) : m_modules.mhSetupVault(vault, setup);
    }
    IWaitCmd *mpoGetWaitCmd() override { return &m_waitCmd; }
    void mvReplaceNodes(const QList<AdminNode *> &nodes) override
    {
        if (replaceNodes)
            replaceNodes(nodes);
    }
    bool mbHasOpenDocument(VaultInfo *vault) override { return hasOpenDocument && hasOpenDocument(vault); }
    void mvImportFiles(VaultInfo *vault) override
    {
        if (importFiles)
            importFiles(vault);
    }
    bool mbMonitorServerWork(std::int32_t workId, FVManager *connection, std::function<void()> completion,
                             AdminNode *vaultNode) override
    {
        return monitorServerWork && monitorServerWork(workId, connection, std::move(completion), vaultNode);
    }
    void mvShowWorkMonitor() override
    {
        if (showWorkMonitor)
            showWorkMonitor();
    }
    void mvOnNodeCmdResult(int result, AdminNode *node) override
    {
        if (nodeCmdResult)
            nodeCmdResult(result, node);
    }

    void mvSetStatusText(const QString &text) override
    {
        if (statusText)
            statusText(text);
    }

    // Set by the main frame: rebinds open documents to the nodes given, and
    // tells whether a document of a vault's nodes is open.
    std::function<void(const QList<AdminNode *> &)> replaceNodes;
    std::function<bool(VaultInfo *)> hasOpenDocument;
    // Set by the shell: the set-up of a new vault (every module's, then the
    // import of its export files); without it only the modules' set-up runs.
    std::function<HRESULT(VaultInfo &, const SetupData &)> setupVault;
    // Set by the shell: the vault's "Import..." over export-file documents.
    std::function<void(VaultInfo *)> importFiles;
    // Set by the shell: the main window's status-bar text.
    std::function<void(const QString &)> statusText;
    // Set by the shell: the work monitor and the tree's command results.
    std::function<bool(std::int32_t, FVManager *, std::function<void()>, AdminNode *)> monitorServerWork;
    std::function<void()> showWorkMonitor;
    std::function<void(int, AdminNode *)> nodeCmdResult;

private:
    ModuleMgr &m_modules;
    WaitCmd m_waitCmd;
};
