#pragma once
// What the server and vault tree asks of the program that shows it: the
// loaded modules' nodes and exports, the runner of wait-dialog jobs, and the
// open documents of tree nodes. The shell passes one host to the root node;
// tests pass their own.

#include "platform/hresult.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

class AdminNode;
class FVManager;
class IWaitCmd;
class VaultInfo;
struct SetupData;

class TreeHost
{
public:
    // Every loaded module's nodes for a logged-in vault, in module-list
    // order, one reference each.
    virtual void mvGetVaultNodes(VaultInfo *vault, QList<AdminNode *> &nodes) = 0;
    // Every loaded module's nodes of a kind (1 local settings, 2 web
    // servers, 4 web API servers), one reference each.
    virtual void mvGetNodes(int kind, AdminNode *parent, QList<AdminNode *> &nodes) = 0;
    // A function of a loaded module by name (with or without ".so" / ".dll",
    // without regard to case).
    virtual void *mpGetProcAddress(const QString &fileName, const char *function) = 0;
    // Sets up a newly created vault (every module, then the set-up's files).
    virtual HRESULT mhSetupVault(VaultInfo &vault, const SetupData &setup) = 0;
    // The runner of wait-dialog jobs that every vault of the tree uses; may
    // be null (jobs then run directly).
    virtual IWaitCmd *mpoGetWaitCmd() = 0;
    // Binds open documents whose node is the same node as one of these to
    // that node (after a server's vault list was read again).
    virtual void mvReplaceNodes(const QList<AdminNode *> &nodes) = 0;
    // Whether a document window of one of the vault's nodes is open.
    virtual bool mbHasOpenDocument(VaultInfo *vault) = 0;
    // "Import..." of a logged-in vault: lets the administrator pick export
    // files and imports each into the vault, reporting per file. A host
    // without export-file support imports nothing.
    virtual void mvImportFiles(VaultInfo *vault) { (void)vault; }
    // Shows a text in the main window's status bar (empty: clears it). A
    // host without a status bar shows nothing.
    virtual void mvSetStatusText(const QString &text) { (void)text; }
    // Follows a job of an archive server in the work monitor over the
    // connection; `completion` (may be empty) runs once the job has ended.
    // The monitor keeps the vault node alive meanwhile. False when the host
    // has no work monitor.
    virtual bool mbMonitorServerWork(std::int32_t workId, FVManager *connection, std::function<void()> completion,
                                     AdminNode *vaultNode)
    {
        (void)workId, (void)connection, (void)completion, (void)vaultNode;
        return false;
    }
    // Shows the work monitor.
    virtual void mvShowWorkMonitor() {}
    // Lets the shell act on the result of a node's command (a reload of the
    // node's tree item, for example).
    virtual void mvOnNodeCmdResult(int result, AdminNode *node) { (void)result, (void)node; }

protected:
    ~TreeHost() = default;
};
