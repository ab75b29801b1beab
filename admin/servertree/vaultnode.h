#pragma once
// The tree node of one vault under its archive-server node. It owns the
// vault's description (VaultInfo) that every module receives, keeps the
// vault's entry below the server's FileVaults key, logs the administrator in
// on demand and, once logged in, lists the nodes the loaded modules give
// for the vault.

#include "platform/hresult_codes.h"
#include "platform/refobj.h"
#include "shared/adminbase/adminnodeimp.h"
#include "shared/adminbase/ivaultnode.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"

#include <QList>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class FVManager;
class PrintHelper;
class LogFileSrc;
class ServerNode;
class SpMgr;
class VaultPropDlg;

class VaultNode : public AdminNodeImp, public IVaultNode
{
public:
    enum Command : std::uint32_t {
        cmdProperties = 1,
        cmdRefresh = 2,
        cmdImport = 3,
        cmdExplore = 4,
        cmdCreateLocalView = 5,
        cmdRemove = 6,
        cmdUpgrade = 7,
        cmdConnect = 8,
        cmdSystemHistory = 9,
        cmdExport = 10,
        cmdSupportInfo = 11,
        cmdGetLog = 14,
        cmdLoginLog = 15,
        cmdLogOut = 16,
    };
    // Archive version states of meGetArchiveState.
    enum ArchiveState : int { asNone = 0, asCurrent = 1, asUpgradable = 2, asIncompatible = 3 };

    static constexpr std::uint32_t kRightManageVault = 0x800000;

    // A vault read from the archive server: writes the vault's entry below
    // `fileVaults` (DbName, DbServer, VaultID, Description); "Error writing
    // to registry." when that fails, the node is built all the same.
    VaultNode(VaultInfo *vault, ServerNode *server, Registry *fileVaults);
    // A vault of the registry list; mbLoadFromRegistry reads its entry.
    VaultNode(ServerNode *server, const QString &archiveServer, int port);
    ~VaultNode() override;

    // Reads DbName, DbServer, VaultID and Description from the vault's key
    // (kept open) and the local view folder. "Error accessing registry." and
    // false when one is missing or VaultID is no GUID.
    bool mbLoadFromRegistry(const QString &name, Registry &key);

    // AdminNode
    HRESULT mhQueryInterface(REFIID iid, void **out) override;
    bool mbIsSameNode(AdminNode *other) override;
    QWidget *mhCreateWindow(QWidget &parent, int cx, int cy, QObject &doc) override;
    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override;
    DWORD mdwGetFlags() override;
    QString moGetName(NameType type) const override;
    GUID moGetClassID() const override;
    WfIconID meGetIcon(IconType type) override;
    QIcon mhGetIcon(IconType type) override;
    AdminNode *mpoGetViewNode() override;
    bool mbIsStdCmdEnabled(StdCmd cmd) override;
    ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *window) override;
    // Prints the vault's properties: the layout is made before the print
    // dialog, printed page by page and emptied when the job ends.
    int miOnPrint(int stage, PrintInfo *info, QPainter *painter) override;
    void mvAddMenuItems(QMenu *menu, VaultInfo **vault) override;
    ContextMenuCmd meOnMenuCmd(QWidget *parent, std::uint32_t command, AdminNode **created) override;

    // IVaultNode
    VaultInfo *mpoGetVaultInfo() override;
    bool mbLock() override;
    bool mbUnlock(bool quiet) override;
    IServerNode *mpoGetServerNode() override;
    SpMgr *mpoGetSpMgr(const QString &user, const QString &password, bool anyArchiveVersion, int which) override;
    // Why the last login through mpoGetSpMgr that asked the archive server
    // failed there (E_FVC_SOCKET_CANT_CONNECT: it could not be reached);
    // S_OK after a login that succeeded, or before any asked it.
    HRESULT mhGetArchiveLoginFailure() const { return m_archiveLoginFailure; }

    // 0 no version, 1 current (9.0), 2 upgradable (9.x), 3 incompatible.
    static int meGetArchiveState(const QString &archiveVersion);
    int meGetArchiveState() const { return meGetArchiveState(m_info->m_archiveVersion); }
    // Logs in when needed; true when the user holds every right of the
    // list, else a message (180 for the vault-management message, else 58).
    bool mbHasRights(const QList<std::uint32_t> &rights, bool vaultManagementMessage);
    // Releases the module nodes; false when a document of the vault is open.
    bool mbUnloadChildren();
    // "Remove...": with the management right and no document of the vault
    // open, runs the removal under the progress dialog; true when it
    // succeeded (the caller then drops the node from its server node).
    bool mbRemove();
    // "Upgrade...": after two confirmations (and, for archives older than
    // 7.0, the disk-space question) starts one upgrade job on every archive
    // server holding the vault and follows each in the work monitor; true
    // when a job was started.
    bool mbUpgradeArchives();
    // Starts the upgrade job of the vault on this node's archive server and
    // follows it; false when it could not start (or the administrator chose
    // not to follow a running upgrade).
    bool mbStartArchiveUpgrade(SpMgr *mgr);
    // Follows a server job once per node; `completion` may be empty.
    void mvMonitorWork(std::int32_t workId, FVManager *connection, std::function<void()> completion);
    // A followed job ended: the server node reads its vault list again.
    void mvOnWorkDone(std::int32_t workId);
    const std::vector<std::int32_t> &moGetWorkIds() const { return m_workIds; }
    // Whether archives of that version need the disk-space question: older
    // than 7.0, compared as numbers ("10.0" is newer); a text that is no
    // version counts as old.
    static bool sbNeedsConversionSpace(const QString &archiveVersion);
    // Writes the log-out record, drops the module nodes and the login; an
    // open document window of the vault refuses the log-out (the user is
    // told, the login, its record, the nodes and the window's changes stay).
    bool mbLogOut();
    // Whether a document window of the vault keeps it from logging out; the
    // user is told once when it does.
    bool mbRefusesLogOut();
    // "Import...": logs in when needed, then lets the host import the export
    // files the administrator picks; false only when the login failed.
    bool mbImportFiles();
    bool mbChildrenLoaded() const { return m_childrenLoaded; }
    // More than one archive server holds the vault (read at the first expansion).
    bool mbIsReplicated() const { return m_replicated; }
    VaultInfo *info() const { return m_info.get(); }
    // The properties view while it is shown.
    VaultPropDlg *mpoGetWindow() const;
    // Refresh: the vault stays logged in only while its archive server
    // answers; otherwise the failure is told and the login dropped.
    ContextMenuCmd meRefresh();
    // "Create local view...": the view folder below a folder the user picks,
    // for this user (the all-users view is not available); true when made.
    bool mbCreateLocalView(QWidget *owner);
    // Opens the vault's local view folder in the file manager; when it does
    // not open, "Could not open the folder '%s'." and the shell's reason.
    void mvExplore();
    // The log viewer's node over the archive server's file-access log of
    // the vault, or over the vault's login log; null (after a message) when
    // the log viewer module is not loaded. The node holds the source.
    AdminNode *mpoCreateGetLogNode();
    AdminNode *mpoCreateLoginLogNode();
    // The vault's system history in the history dialog.
    void mvShowSystemHistory(QWidget *parent = nullptr);
    // The history's object name: the local folder without trailing
    // separators.
    static QString moHistoryObjectName(const QString &localFolder);
    // "Collect Support Information...": for the built-in administrator only,
    // the support wizard over the archive server's log.
    void mvCollectSupportInfo(QWidget *window);

private:
    AdminNode *mpoCreateVaultLogNode(const std::function<LogFileSrc *(SpMgr *)> &make);
    void mvWriteEntry();
    void mvReleaseLogin();

    RefPtr<VaultInfo> m_info;
    HRESULT m_archiveLoginFailure = S_OK;
    Registry m_vaultKey;
    QPointer<QWidget> m_window;
    QList<AdminNode *> m_children; // one reference each
    bool m_childrenLoaded = false;
    bool m_replicated = false;
    ServerNode *m_server; // the parent, not referenced
    std::vector<std::int32_t> m_workIds; // the server jobs followed
    std::unique_ptr<PrintHelper> m_print; // the layout of the last print
};
