/*
 * Puts one vault into the server tree: it logs in on demand, offers the context menu that fits the
 * archive's version and the user's rights, and carries out the commands chosen there. Most
 * commands go through mpoGetSpMgr or mbHasRights, which leave two data-access managers in the
 * shared vault context; a manager in slot 0 is what the rest of the code takes as being logged in.
 * Logging out, or a login that does not go through, empties both slots again. Nodes handed to
 * callers carry a reference that the caller releases, whereas managers and server interfaces are
 * borrowed. Open document windows block log-out, unloading and removal.
 */
#include "admin/servertree/vaultnode.h"

#include "admin/servertree/arcservlogsrc.h"
#include "admin/servertree/fvmanager.h"
#include "admin/servertree/localview.h"
#include "admin/servertree/policymanager.h"
#include "admin/servertree/printhelper.h"
#include "admin/servertree/removevaultdlg.h"
#include "admin/servertree/removevaultlogic.h"
#include "admin/servertree/rootnode.h"
#include "admin/servertree/servernode.h"
#include "admin/servertree/treehost.h"
#include "admin/servertree/treetext.h"
#include "admin/servertree/vaultlogin.h"
#include "admin/servertree/vaultlogsrc.h"
#include "admin/servertree/vaultpropdlg.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/helpwright/helpwright.h"
#include "outside/paceboard/progressdialog.h"
#include "outside/querion/spmasterdb.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/sptasks.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "outside/wordhall/controlid.h"
#include "platform/com.h"
#include "platform/dynlib.h"
#include "platform/text.h"
#include "shared/adminbase/aslogin.h"
#include "shared/adminbase/historylib.h"
#include "shared/adminbase/plugin.h"
#include "shared/adminbase/shellids.h"
#include "shared/infra/errcode.h"
#include "shared/ui/waitcursor.h"
#include "shared/ui/wficonloader.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QThread>

#include <algorithm>
#include <optional>

namespace {

// These value names are shared by the constructor, mvWriteEntry and mbLoadFromRegistry. Changing
// one makes the entries already stored on users' computers unreadable, because the load needs all
// four.
const QString kDbName = QStringLiteral("DbName");
const QString kDbServer = QStringLiteral("DbServer");
const QString kVaultId = QStringLiteral("VaultID");
const QString kDescription = QStringLiteral("Description");

bool onUiThread()
{
    // Without an application object there is no other thread to hand work to, so the calling
    // thread counts as the right one.
    QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// Runs fn on the user-interface thread, waiting for it when called from a
// worker (the removal locks the vault on the progress dialog's thread).
template <typename Fn> auto runOnUiThread(Fn fn) -> decltype(fn())
{
    // The direct call is required, not a shortcut: a blocking queued call to the thread it is made
    // from would wait for itself forever.
    if (onUiThread())
        return fn();
    // The result is created empty and filled by the other thread, so fn must return a
    // default-constructible type and cannot return void. Capturing locals by reference works
    // because this thread stands still until fn has run.
    decltype(fn()) result {};
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { result = fn(); }, Qt::BlockingQueuedConnection);
    return result;
}

} // namespace

// A null fileVaults makes a node without a registry entry: m_vaultKey stays closed, and
// mvWriteEntry then does nothing when the node goes.
VaultNode::VaultNode(VaultInfo *vault, ServerNode *server, Registry *fileVaults) : m_info(vault), m_server(server)
{
    mvSetVaultInfo(vault);
    if (!fileVaults)
        return;
    // The chain stops at the first write that fails. Closing the key afterwards also keeps the
    // destructor from writing the entry.
    if (!m_vaultKey.mbOpen(fileVaults->mhKey(), m_info->m_vaultName, hs::kUserKeyAccess, true)
        || !m_vaultKey.mbSetString(kDbName, m_info->m_databaseName)
        || !m_vaultKey.mbSetString(kDbServer, m_info->m_databaseServer)
        || !m_vaultKey.mbSetString(kVaultId, m_info->m_vaultGuid.toString())
        || !m_vaultKey.mbSetString(kDescription, m_info->m_description)) {
        hs::tree::messageBox(QStringLiteral("Error writing to registry."), MB_OK);
        m_vaultKey.mvClose();
    }
}

// Makes a node for a vault known so far just by its server and port. No registry key is opened, so
// the node leaves no entry behind.
VaultNode::VaultNode(ServerNode *server, const QString &archiveServer, int port)
    : m_info(new VaultInfo)
    , m_server(server)
{
    m_info->m_archiveServer = archiveServer;
    m_info->m_archivePort = port;
    if (server && server->mpoGetHost())
        m_info->m_waitCmd = server->mpoGetHost()->mpoGetWaitCmd();
    mvSetVaultInfo(m_info.get());
}

VaultNode::~VaultNode()
{
    // The entry is written first, while the context and the key are still there. The window goes
    // before the children and the remaining members because it was built with a pointer to this
    // node. The child list then gives back the one reference it holds for each child.
    mvWriteEntry();
    delete m_window.data();
    while (!m_children.isEmpty())
        m_children.takeFirst()->mlRelease();
    m_vaultKey.mvClose();
}

void VaultNode::mvWriteEntry()
{
    if (!m_vaultKey.mbIsOpen())
        return;
    m_vaultKey.mbSetString(kDbName, m_info->m_databaseName);
    m_vaultKey.mbSetString(kDbServer, m_info->m_databaseServer);
    m_vaultKey.mbSetString(kVaultId, m_info->m_vaultGuid.toString());
    m_vaultKey.mbSetString(kDescription, m_info->m_description);
}

bool VaultNode::mbLoadFromRegistry(const QString &name, Registry &key)
{
    m_info->m_vaultName = name;
    QString dbName, dbServer, vaultId, description;
    std::optional<Guid> guid;
    // The values are gathered in locals and reach the context after the whole chain has passed, so
    // a damaged entry leaves nothing set but the name. The identifier is parsed inside the chain,
    // which is what makes the later dereference of guid valid.
    if (!m_vaultKey.mbOpen(key.mhKey(), QString(), hs::kUserKeyAccess, false)
        || !m_vaultKey.mbGetString(kDbName, dbName) || !m_vaultKey.mbGetString(kDbServer, dbServer)
        || !m_vaultKey.mbGetString(kVaultId, vaultId) || !(guid = Guid::parse(vaultId))
        || !m_vaultKey.mbGetString(kDescription, description)) {
        // With the key closed, the destructor cannot write the incomplete context over the stored
        // entry.
        m_vaultKey.mvClose();
        hs::tree::messageBox(QStringLiteral("Error accessing registry."), MB_OK);
        return false;
    }
    m_info->m_databaseName = dbName;
    m_info->m_databaseServer = dbServer;
    m_info->m_vaultGuid = *guid;
    m_info->m_description = description;
    SettingsLight settings;
    // The folder is not part of the entry but comes from the settings. Without a view the field
    // holds a text for display, so a caller that needs a real folder has to ask the settings
    // again, as mvExplore and the menu do.
    m_info->m_localFolder = settings.moGetShellRoot(name);
    if (m_info->m_localFolder.isEmpty())
        m_info->m_localFolder = hs::tree::tsText(28, QStringLiteral("<No local view>"));
    return true;
}

// Sorts an archive version by its first two numbers: "9.0" is asCurrent, "9.2" is asUpgradable,
// "8.5" is asIncompatible. Further parts do not count, so "9.0.7" is current as well.
int VaultNode::meGetArchiveState(const QString &archiveVersion)
{
    const QStringList parts = archiveVersion.split(QLatin1Char('.'));
    bool okMajor = false, okMinor = false;
    // With fewer than two parts both flags stay false. An empty version, as before the first
    // contact, or a bare "9" therefore gives asNone instead of asIncompatible.
    const int major = parts.size() >= 2 ? parts[0].trimmed().toInt(&okMajor) : 0;
    const int minor = parts.size() >= 2 ? parts[1].trimmed().toInt(&okMinor) : 0;
    if (!okMajor || !okMinor)
        return asNone;
    if (major != 9)
        return asIncompatible;
    return minor != 0 ? asUpgradable : asCurrent;
}

HRESULT VaultNode::mhQueryInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    // The pointer is handed out without a further reference, so the caller must not release it.
    if (iid == hs::ids::IID_IVaultNode || iid == hs::ids::CLSID_VaultNode) {
        *out = static_cast<IVaultNode *>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

bool VaultNode::mbIsSameNode(AdminNode *other)
{
    if (other == this)
        return true;
    // The vault's name on the same archive server and port: a vault of that
    // name on another server is another vault, with a window of its own.
    return other && other->moGetClassID() == moGetClassID()
        && other->moGetName(ntTreeText).compare(moGetName(ntTreeText), Qt::CaseInsensitive) == 0
        && VaultInfo::mbIsSameVault(other->mpoVaultInfo(), mpoVaultInfo());
}

QWidget *VaultNode::mhCreateWindow(QWidget &parent, int cx, int cy, QObject &doc)
{
    // The node has one properties window at most: asking for a new one destroys the one before it.
    delete m_window.data();
    auto *window = new VaultPropDlg(this, &parent, &doc);
    window->setGeometry(0, 0, cx, cy);
    window->show();
    m_window = window;
    return window;
}

// The cast is valid because mhCreateWindow stores a VaultPropDlg here. The result is null while no
// window is open, which callers have to check.
VaultPropDlg *VaultNode::mpoGetWindow() const { return static_cast<VaultPropDlg *>(m_window.data()); }

bool VaultNode::mbIsStdCmdEnabled(StdCmd cmd)
{
    // Printing needs no window, since miOnPrint takes its values from the vault context. Saving
    // needs an open window with changes.
    if (cmd == scPrint)
        return true;
    VaultPropDlg *window = mpoGetWindow();
    return window && cmd == scSave && window->mbIsChanged();
}

AdminNode::ContextMenuCmd VaultNode::meOnStdCmd(StdCmd cmd, QWidget *)
{
    VaultPropDlg *window = mpoGetWindow();
    if (window && cmd == scSave)
        window->mbApplyDateFormat();
    return cmcNone;
}

int VaultNode::miOnPrint(int stage, PrintInfo *info, QPainter *painter)
{
    // The text is laid out once, before the print dialog, and later page requests draw from that
    // same helper, so a change of the context in between does not show up on paper. A page request
    // without this stage before it draws nothing.
    if (stage == psBeforeDialog) {
        m_print = std::make_unique<PrintHelper>(true);
        hs::tree::layoutPropertiesPage(
            *m_print, hs::tree::tsText(5, QStringLiteral("File Vault Properties")),
            {{hs::tree::tsText(6, QStringLiteral("File vault name:")), m_info->m_vaultName},
             {hs::tree::tsText(7, QStringLiteral("Archive server:")), m_info->m_archiveServer},
             {hs::tree::tsText(11, QStringLiteral("Archive version:")), m_info->m_archiveVersion},
             {hs::tree::tsText(8, QStringLiteral("Database name:")), m_info->m_databaseName},
             {hs::tree::tsText(9, QStringLiteral("Database server:")), m_info->m_databaseServer},
             {hs::tree::tsText(10, QStringLiteral("Local folder:")), m_info->m_localFolder},
             {hs::tree::tsText(12, QStringLiteral("Description:")), m_info->m_description}});
    } else if (stage == psPrintPage) {
        if (m_print)
            m_print->mvPrint(info, painter);
    } else if (stage == psEnd) {
        m_print = std::make_unique<PrintHelper>();
    }
    return 0;
}

// Loads the children on the first call and serves the kept list from then on, until
// mbUnloadChildren resets the mark. Each node added to out carries its own reference, which the
// caller releases.
void VaultNode::mvGetChildren(QList<AdminNode *> &out)
{
    if (!m_childrenLoaded) {
        // A login that fails or is cancelled leaves the loaded mark unset, so the next time the
        // node is opened the login is tried again.
        if (!mpoGetSpMgr(QString(), QString(), false, 0))
            return;
        // Event 1 is the login record, and mbLogOut writes its counterpart, 2. The result is
        // ignored so that a log that refuses the record does not keep the tree from opening.
        gbWriteLoginLog(m_info.get(), 1);
        if (auto *archive = m_info->mpoGetSpMgr(0)->mpoGetSp<SpArchive>()) {
            long count = 0;
            // One server means the vault lives in one place; from two on it counts as replicated.
            // A failed read leaves the mark as it was.
            if (SUCCEEDED(archive->mhGetServerCount(count)))
                m_replicated = count > 1;
        }
        if (TreeHost *host = m_server ? m_server->mpoGetHost() : nullptr)
            host->mvGetVaultNodes(m_info.get(), m_children);
        m_childrenLoaded = true;
    }
    for (AdminNode *child : std::as_const(m_children)) {
        child->mlAddRef();
        out.append(child);
    }
}

// An unknown version still reports children. Opening the node is what leads to the login, so
// answering false here would leave a vault not yet contacted with nothing to open.
bool VaultNode::mbHasChildren() { return meGetArchiveState() != asIncompatible; }

DWORD VaultNode::mdwGetFlags() { return flOpensView | flShellMenu | flNoDrag; }

QString VaultNode::moGetName(NameType type) const
{
    if (type == ntFullName)
        return hs::tree::tsText(33, QStringLiteral("File Vault Properties")) + QStringLiteral(" - ")
            + m_info->m_vaultName;
    return m_info->m_vaultName;
}

GUID VaultNode::moGetClassID() const { return hs::ids::CLSID_VaultNode; }

WfIconID VaultNode::meGetIcon(IconType) { return WfIcon_ProVault; }

QIcon VaultNode::mhGetIcon(IconType type)
{
    // Window icons ignore the archive's state. Elsewhere a version such as "9.2" or "8.5" gets the
    // icon for incompatible vaults, while an unknown version keeps the normal one.
    const int state = meGetArchiveState();
    const bool incompatible = type != itWindow && (state == asUpgradable || state == asIncompatible);
    return ghLoadWfPngIconAsPerDPI(
               incompatible ? QStringLiteral("PNG_PROVAULT_INCOMPATIBLE") : QStringLiteral("PNG_PRO_VAULT"), 3)
        .icon();
}

// The vault is its own view node, but just for users who may manage it. The rights check can bring
// up the login dialog or a message, so this must not be called merely to look. The caller owns the
// returned reference.
AdminNode *VaultNode::mpoGetViewNode()
{
    if (!mbHasRights({kRightManageVault}, false))
        return nullptr;
    mlAddRef();
    return this;
}

void VaultNode::mvAddMenuItems(QMenu *menu, VaultInfo **vault)
{
    if (!menu)
        return;
    // The context is asked directly instead of through mpoGetSpMgr, because opening a menu must
    // not start a login.
    const bool loggedIn = m_info->mpoGetSpMgr(0) != nullptr;
    // The caller gets a reference to release. Without a login the pointer is left untouched, so
    // the caller has to set it to null beforehand.
    if (loggedIn && vault) {
        m_info->AddRef();
        *vault = m_info.get();
    }
    const int state = meGetArchiveState();
    const bool compatible = state == asCurrent || state == asUpgradable;
    // Rights are known after a login, so before it the entries stay enabled and the command itself
    // checks through mbHasRights. They are greyed out just for a logged-in user who lacks the
    // right.
    const bool guarded = loggedIn && !m_info->mbHasRight(kRightManageVault);
    QAction *properties = menu->addAction(hs::tree::tsText(26, QStringLiteral("Properties")));
    properties->setData(int(cmdProperties));
    properties->setEnabled(!guarded);
    if (compatible) {
        // A vault with a registered local view can be opened in it; without one, the entry that
        // creates a view takes its place.
        SettingsLight settings;
        if (!settings.moGetShellRoot(m_info->m_vaultName).isEmpty())
            menu->addAction(hs::tree::tsText(77, QStringLiteral("Explore")))->setData(int(cmdExplore));
        else
            menu->addAction(hs::tree::tsText(76, QStringLiteral("Create local view...")))
                ->setData(int(cmdCreateLocalView));
    }
    menu->addAction(hs::tree::tsText(1, QStringLiteral("Refresh")))->setData(int(cmdRefresh));
    if (compatible) {
        menu->addSeparator();
        menu->addAction(hs::tree::tsText(30, QStringLiteral("Import...")))->setData(int(cmdImport));
        menu->addAction(hs::tree::text(5, QStringLiteral("TS"), QStringLiteral("Fieldsmith"), QStringLiteral("Export")))
            ->setData(int(cmdExport));
        menu->addSeparator();
    }
    if (compatible && loggedIn && m_info->mbHasRight(kRightManageVault)) {
        menu->addAction(hs::tree::tsText(38, QStringLiteral("Remove...")))->setData(int(cmdRemove));
        menu->addSeparator();
    }
    // A version such as "9.2" is in both groups and shows Upgrade next to Import and Export,
    // whereas "8.5" shows Upgrade without them.
    if (state == asUpgradable || state == asIncompatible) {
        QAction *upgrade = menu->addAction(hs::tree::tsText(101, QStringLiteral("Upgrade...")));
        upgrade->setData(int(cmdUpgrade));
        upgrade->setEnabled(!guarded);
    }
    if (state == asNone)
        menu->addAction(hs::tree::tsText(106, QStringLiteral("Connect")))->setData(int(cmdConnect));
    menu->addAction(hs::tree::tsText(144, QStringLiteral("Collect Support Information...")))
        ->setData(int(cmdSupportInfo));
    if (compatible)
        menu->addAction(hs::tree::tsText(133, QStringLiteral("System History")))->setData(int(cmdSystemHistory));
    if (loggedIn && m_info->mbHasRight(kRightManageVault)) {
        QMenu *logs = menu->addMenu(hs::tree::tsText(212, QStringLiteral("Logs")));
        logs->addAction(hs::tree::tsText(206, QStringLiteral("Show the Get Log")))->setData(int(cmdGetLog));
        logs->addAction(hs::tree::tsText(211, QStringLiteral("show the Log-in and Log-out Log")))
            ->setData(int(cmdLoginLog));
    }
    if (loggedIn) {
        menu->addSeparator();
        menu->addAction(hs::tree::tsText(209, QStringLiteral("Log Out")) + QStringLiteral(" (") + m_info->m_userName
                        + QLatin1Char(')'))
            ->setData(int(cmdLogOut));
    }
}

AdminNode::ContextMenuCmd VaultNode::meOnMenuCmd(QWidget *parent, std::uint32_t command, AdminNode **created)
{
    // Cleared before the command is chosen, so that a command that makes no node, or fails to,
    // leaves null behind. A node stored here later belongs to the caller.
    if (created)
        *created = nullptr;
    switch (command) {
    case cmdProperties:
        if (created)
            *created = mpoGetViewNode();
        return cmcNone;
    case cmdRefresh:
        return meRefresh();
    case cmdImport:
        return mbImportFiles() ? cmcReload : cmcNone;
    case cmdExport:
        return cmcExport;
    case cmdExplore:
        mvExplore();
        return cmcNone;
    case cmdCreateLocalView:
        return mbCreateLocalView(parent) ? cmcReload : cmcNone;
    case cmdConnect:
        // The tree is reloaded whether or not the login worked; it then shows the state that the
        // attempt left in the context.
        mpoGetSpMgr(QString(), QString(), false, 0);
        return cmcReload;
    case cmdRemove:
        if (!mbRemove())
            return cmcNone;
        // The server node drops this node: keep it alive until the call ends.
        mlAddRef();
        if (IServerNode *server = mpoGetServerNode())
            server->mvRemoveVault(this);
        mlRelease();
        return cmcRefreshParent;
    case cmdUpgrade:
        // There is nothing to reload yet, since the upgrade runs on the server. mvOnWorkDone
        // refreshes the tree when the work ends.
        mbUpgradeArchives();
        return cmcNone;
    case cmdSystemHistory:
        mvShowSystemHistory(parent);
        return cmcNone;
    case cmdSupportInfo:
        mvCollectSupportInfo(parent);
        return cmcNone;
    case cmdGetLog:
        if (created)
            *created = mpoCreateGetLogNode();
        return cmcNone;
    case cmdLoginLog:
        if (created)
            *created = mpoCreateLoginLogNode();
        return cmcNone;
    case cmdLogOut:
        return mbLogOut() ? cmcLoggedOut : cmcNone;
    default:
        return cmcNone;
    }
}

bool VaultNode::mbImportFiles()
{
    if (!mpoGetSpMgr(QString(), QString(), false, 0))
        return false;
    if (TreeHost *host = m_server ? m_server->mpoGetHost() : nullptr)
        host->mvImportFiles(m_info.get());
    return true;
}

AdminNode::ContextMenuCmd VaultNode::meRefresh()
{
    m_info->m_loginTime = 0;
    // Without a login there is nothing to verify, and a refresh must not ask for one.
    if (!m_info->mpoGetSpMgr(0))
        return cmcReload;
    // A logged-in vault asks its archive server: one that no longer answers
    // ends the login, so the tree does not show a vault it cannot serve.
    ComPtr<IFVServer> server;
    IServerNode *serverNode = mpoGetServerNode();
    HRESULT hr = serverNode ? serverNode->mhGetServer(server.put()) : E_POINTER;
    if (SUCCEEDED(hr) && server) {
        // The question a login starts with: the server answers it to anyone.
        std::int32_t state = 0;
        hr = server->GetLoginState(1, &state);
        if (FAILED(hr) && m_server) {
            // A connection lost since the last call is opened again once.
            m_server->mvDropServer();
            server.reset();
            // A success code that brings no interface is turned into an error below; otherwise a
            // retry that got no server would pass for a server that answered.
            hr = m_server->mhGetServer(server.put());
            if (SUCCEEDED(hr) && server)
                hr = server->GetLoginState(1, &state);
            else if (SUCCEEDED(hr))
                hr = E_POINTER;
        }
        if (FAILED(hr))
            hs::tree::messageBox(
                hs::format(hs::tree::tsText(81, QStringLiteral("Failed to contact archive server.\nCause: %s")),
                           ErrCode(hr).moGetText()),
                MB_OK | MB_ICONERROR);
    }
    if (SUCCEEDED(hr))
        return cmcReload;
    // Nobody asked to log out: a vault whose windows are open keeps its
    // login (their changes can be saved once the server answers again),
    // and the connection error already said what went wrong.
    TreeHost *host = m_server ? m_server->mpoGetHost() : nullptr;
    if (host && host->mbHasOpenDocument(m_info.get()))
        return cmcNone;
    return mbLogOut() ? cmcLoggedOut : cmcNone;
}

// Hands out the context with a reference that the caller must release.
VaultInfo *VaultNode::mpoGetVaultInfo()
{
    if (m_info)
        m_info->AddRef();
    return m_info.get();
}

// Sets the vault's lock in the database and then deals with the connections already open. True
// means that nobody else is connected or that the administrator accepted the dialog. False can
// also come after the lock was set, as when the user list cannot be read or the dialog is turned
// down; the lock then stays until mbUnlock removes it.
bool VaultNode::mbLock()
{
    SpMgr *mgr = mpoGetSpMgr(QString(), QString(), false, 0);
    if (!mgr)
        return false;
    // The wait cursor belongs to the user-interface thread, so a call from the removal's worker
    // goes without it. The optional also allows it to be ended early, before the dialog.
    std::optional<WaitCursor> wait;
    if (onUiThread())
        wait.emplace();
    const auto failed = [](HRESULT hr) {
        hs::tree::messageBox(
            hs::format(hs::tree::tsText(52, QStringLiteral("Could not lock file vault.\n\nError message:\n%s")),
                       ErrCode(hr).moGetText()),
            MB_OK | MB_ICONERROR);
        return false;
    };
    auto *sysInfo = mgr->mpoGetSp<SpSysInfo>();
    HRESULT hr = sysInfo ? sysInfo->mhSetVaultLock(true) : E_POINTER;
    if (FAILED(hr))
        return failed(hr);
    // The other connections to the database: the lock keeps them from
    // logging in again, and the administrator decides whether to cut them.
    auto *master = mgr->mpoGetSp<SpMasterDb>();
    Lst<SpMasterDb::DbUser> users;
    hr = master ? master->mhGetDatabseUsers(m_info->m_databaseName, users) : E_POINTER;
    if (FAILED(hr))
        return failed(hr);
    // The normal cursor has to be back before the administrator is asked to decide something.
    wait.reset();
    if (users.IsEmpty())
        return true;
    // Dialogs have to run on the user-interface thread. The captured locals stay valid because
    // runOnUiThread returns after the dialog has closed.
    return runOnUiThread([&] {
        PromptKillDlg dialog(m_info->m_databaseName, m_info->m_vaultName, users);
        return alertpane::prompter().runModal(dialog) == QDialog::Accepted;
    });
}

// Takes the lock away again, logging in first if need be. The quiet flag suppresses the message
// about a failed unlock but not the false result, so a quiet caller has to look at it.
bool VaultNode::mbUnlock(bool quiet)
{
    SpMgr *mgr = mpoGetSpMgr(QString(), QString(), false, 0);
    if (!mgr)
        return false;
    std::optional<WaitCursor> wait;
    if (onUiThread())
        wait.emplace();
    auto *sysInfo = mgr->mpoGetSp<SpSysInfo>();
    const HRESULT hr = sysInfo ? sysInfo->mhSetVaultLock(false) : E_POINTER;
    if (FAILED(hr) && !quiet)
        hs::tree::messageBox(
            hs::format(hs::tree::tsText(53,
                                        QStringLiteral("Could not unlock file vault. Note! No one can login to this "
                                                       "vault until the\nvault lock is removed!\n\nError "
                                                       "message:\n%s")),
                       ErrCode(hr).moGetText()),
            MB_OK | MB_ICONERROR);
    return SUCCEEDED(hr);
}

// The query result travels through a void pointer, so the cast is right just for the interface
// that was asked for. The pointer is borrowed from the server node and is null when there is none.
IServerNode *VaultNode::mpoGetServerNode()
{
    void *itf = nullptr;
    if (!m_server || FAILED(m_server->mhQueryInterface(hs::ids::IID_IServerNode, &itf)))
        return nullptr;
    return static_cast<IServerNode *>(itf);
}

void VaultNode::mvReleaseLogin()
{
    // Ends the connections but leaves names and passwords in the context; mbLogOut clears those.
    // The template arguments are spelled out because a type cannot be deduced from nullptr.
    m_info->mvSetSpMgr<SpMgr>(0, nullptr);
    m_info->mvSetSpMgr<SpMgr>(1, nullptr);
    m_info->mvSetArchiveLogin<IUnknown>(nullptr);
}

// Returns manager 0 or 1 of the vault, logging in first unless both are there. The given name and
// password are tried first, then the remembered or automatic login, and last the dialog. The
// returned pointer is borrowed from the context, so a caller that keeps it beyond a log-out needs
// a reference of its own. Null means there is no login, whatever the reason.
SpMgr *VaultNode::mpoGetSpMgr(const QString &user, const QString &password, bool anyArchiveVersion, int which)
{
    if (which < 0 || which > 1)
        return nullptr;
    // A vault not contacted yet is asNone and passes here, which is why the state is tested once
    // more after the login.
    if (meGetArchiveState() == asIncompatible && !anyArchiveVersion)
        return nullptr;
    if (m_info->mpoGetSpMgr(0) && m_info->mpoGetSpMgr(1))
        return m_info->mpoGetSpMgr(which);

    WaitCursor wait;
    // Both managers are put in place before the login, which works on them through the context.
    // From here on slot 0 looks like a login to the rest of the class, so a path that does not
    // succeed has to go through mvReleaseLogin.
    for (int i = 0; i < 2; ++i) {
        auto *mgr = new SpMgr;
        mgr->AddRef();
        m_info->mvSetSpMgr<SpMgr>(i, mgr);
    }
    VaultInfoGatepane login(m_info.get(), this);
    QString name = user, pass = password;
    // An unattended login takes name and password from the context instead of the arguments, and
    // further down it skips the dialog, since nobody is there to answer it.
    if (m_info->m_unattendedLogin) {
        name = m_info->m_userName;
        pass = m_info->m_userPassword;
    }
    int result = 0;
    if (!name.isEmpty() && !pass.isEmpty())
        result = login.miLoginUser(name, pass);
    // Anything but 1 moves on to the next way of logging in, including 8, which asks for another
    // try. A name without a password skips the first way and starts here.
    if (result != 1)
        result = login.miLoginAutomatic();
    if (result != 1 && !m_info->m_unattendedLogin)
        result = giRunLoginDialog(&login, nullptr, 0, 0, 0, 0);
    pass.fill(QChar(0));
    // What the archive server's login said; a login that did not reach the
    // point of asking it leaves what the last one learned.
    if (result == 1)
        m_archiveLoginFailure = S_OK;
    else if (FAILED(login.mhGetArchiveFailure()))
        m_archiveLoginFailure = login.mhGetArchiveFailure();

    bool ok = result == 1;
    const int state = meGetArchiveState();
    // A successful login is not enough: an archive whose version is still unknown is refused, and
    // an incompatible one passes just when the caller allows it, as mbHasRights and the upgrade
    // do.
    if (ok && !(state == asCurrent || state == asUpgradable || (state == asIncompatible && anyArchiveVersion)))
        ok = false;
    if (ok) {
        // The same user working in the administration program elsewhere.
        auto *audit = m_info->mpoGetSpMgr(which)->mpoGetSp<SpLoginAudit>();
        Lst<SpStr> computers;
        if (audit && SUCCEEDED(audit->mhGetMachinesWithLoggedInUserForHelmstead(long(m_info->m_userId), computers))) {
            QString names;
            bool elsewhere = false;
            const QString self = hs::tree::computerName();
            // The list may name this computer as well. With only this computer in it no question
            // comes up; with this one and a second, the question lists both. Names are compared
            // without regard to case.
            for (LstPos p = computers.GetHeadPosition(); p;) {
                const QString computer = computers.GetNext(p);
                names += computer + QLatin1Char('\n');
                if (computer.compare(self, Qt::CaseInsensitive) != 0)
                    elsewhere = true;
            }
            if (elsewhere) {
                const QString question = hs::format(
                    hs::tree::tsText(
                        213,
                        QStringLiteral("The user, %s, is logged into the Administration tool on the following "
                                       "machine(s):\n\n% s \n\nDo you want to continue ?")),
                    m_info->m_userName, names);
                ok = hs::tree::messageBox(question, MB_YESNO | MB_ICONWARNING) == IDYES;
            }
        }
    }
    // Answering No to the question above ends up here too, so a login that had already worked is
    // undone completely.
    if (!ok) {
        mvReleaseLogin();
        return nullptr;
    }
    return m_info->mpoGetSpMgr(which);
}

// True when the user is logged in and holds all the given rights; an empty list just asks for the
// login. Incompatible archives are let in, because otherwise nobody could pass the check that
// stands before their upgrade.
bool VaultNode::mbHasRights(const QList<std::uint32_t> &rights, bool vaultManagementMessage)
{
    if (!mpoGetSpMgr(QString(), QString(), true, 0))
        return false;
    bool all = m_info->mpoGetSpMgr(0) != nullptr;
    for (std::uint32_t right : rights)
        all = all && m_info->mbHasRight(right);
    if (all)
        return true;
    // Reached with a login that lacks a right. A failed login has returned above without this
    // text, as it says nothing about permissions.
    hs::tree::messageBox(
        vaultManagementMessage
            ? hs::tree::tsText(
                180,
                QStringLiteral("You do not have file vault management permissions \nTry to log in as a different "
                               "user with appropriate permissions."))
            : hs::tree::tsText(
                58,
                QStringLiteral("You do not have permission to use this tool.\n\nPlease ask the system administrator "
                               "to grant you permission if \nyou feel that you should be able to use the tool.")),
        MB_OK);
    return false;
}

// Gives up the child nodes unless a document window of the vault is open. Children that others
// still reference live on; with the mark reset, the next mvGetChildren builds a new list.
bool VaultNode::mbUnloadChildren()
{
    TreeHost *host = m_server ? m_server->mpoGetHost() : nullptr;
    if (host && host->mbHasOpenDocument(m_info.get()))
        return false;
    while (!m_children.isEmpty())
        m_children.takeFirst()->mlRelease();
    m_childrenLoaded = false;
    return true;
}

bool VaultNode::mbRemove()
{
    // This also logs the user in, which the removal needs, and it comes first so that a user
    // without the right does not lose the loaded children.
    if (!mbHasRights({kRightManageVault}, false))
        return false;
    {
        WaitCursor wait;
        if (!mbUnloadChildren()) {
            hs::tree::messageBox(hs::tree::tsText(42,
                                                  QStringLiteral("You must close all document windows associated "
                                                                 "with this vault before it can be removed.")),
                                 MB_OK | MB_ICONWARNING);
            return false;
        }
    }
    HRESULT result = S_OK;
    QStringList unreachable;
    try {
        // The logic has to be created before the dialog that runs it and must outlive it, as its
        // result and its list of unreachable servers are read after the dialog has ended. The
        // outer handler takes errors raised outside the dialog's run, such as one from creating
        // either object.
        RemoveVaultLogic logic(this);
        ProgressDialog progress(&logic, QApplication::activeWindow(), false);
        if (ProgressDialog::mpGetResourceModule() && ProgressDialog::miGetTemplateId()) {
            try {
                progress.exec();
            } catch (const ComError &) {
                // A refusal or failure before any step: the logic keeps its code.
            }
        }
        result = logic.mhGetResult();
        unreachable = logic.moGetUnreachableSecondaries();
    } catch (const ComError &e) {
        gvShowErrorDescription(QString(), e.error(), e.description());
        return false;
    }
    // Copies on secondary servers that could not be reached stay behind:
    // the administrator is told which, so they can be removed by hand.
    if (!unreachable.isEmpty())
        hs::tree::messageBox(
            QStringLiteral("The copies of the database '%1' on these secondary database servers could not be reached "
                           "and were not removed:\n\n%2")
                .arg(m_info->m_databaseName, unreachable.join(QLatin1Char('\n'))),
            MB_OK | MB_ICONWARNING);
    // The result is tested after the warning, so the administrator learns of copies left behind
    // even when the removal as a whole failed.
    if (FAILED(result))
        return false;
    // The vault is gone: its entry is not written back when the node goes.
    m_vaultKey.mvClose();
    return true;
}

// True for archives older than 7.0, whose conversion needs free disk space. "6.10" needs it and
// "7.0" does not; a bare "7" counts as 7.0. A version that cannot be read counts as old, since
// asking once too often costs less than a full disk.
bool VaultNode::sbNeedsConversionSpace(const QString &archiveVersion)
{
    const QStringList parts = archiveVersion.trimmed().split(QLatin1Char('.'));
    bool okMajor = false, okMinor = true;
    const int major = parts.value(0).trimmed().toInt(&okMajor);
    const int minor = parts.size() > 1 ? parts[1].trimmed().toInt(&okMinor) : 0;
    if (!okMajor || !okMinor)
        return true;
    // Comparing pairs looks at the minor number when the major ones are equal, and as numbers, so
    // 6.10 stays below 7.0.
    return std::pair(major, minor) < std::pair(7, 0);
}

// Starts upgrade jobs for the vault's archives on the servers it is replicated to. The questions
// come first and have No as their default button. True means that at least one job was started or
// is already under way; the work itself goes on after the return.
bool VaultNode::mbUpgradeArchives()
{
    if (!mbHasRights({kRightManageVault}, false))
        return false;
    if (hs::tree::messageBox(hs::tree::tsText(116,
                                              QStringLiteral("This tool will upgrade the file vault archives.\n"
                                                             "Please make sure that no users are logged in.\nThe "
                                                             "operation may take several hours.\n\nDo you want "
                                                             "to proceed?")),
                             MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION)
            != IDYES
        || hs::tree::messageBox(hs::tree::tsText(118,
                                                 QStringLiteral("You should create a backup of the file vault's "
                                                                "archive server before continuing.\nDo you want "
                                                                "to proceed?")),
                                MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING)
            != IDYES)
        return false;
    SpMgr *mgr = mpoGetSpMgr(QString(), QString(), true, 0);
    if (!mgr || mgr != m_info->mpoGetSpMgr(0))
        return false;
    if (sbNeedsConversionSpace(m_info->m_archiveVersion)) {
        auto *sysInfo = mgr->mpoGetSp<SpSysInfo>();
        int megabytes = 0;
        const HRESULT hr = sysInfo ? sysInfo->mhGetTotalFileSize(megabytes) : E_POINTER;
        if (FAILED(hr)) {
            hs::tree::messageBox(hs::tree::tsText(117,
                                                  QStringLiteral("Failed to read the total file size from the "
                                                                 "database.\nCause:"))
                                     + ErrCode(hr).moGetText(),
                                 MB_OK);
            return false;
        }
        // The second figure is half as large again as the file size, cut to whole megabytes. A
        // size of 1000 shows 1001 and 1501, and 3 shows 4 and 5. The added one keeps an empty
        // vault from showing zero.
        const QString question = hs::format(
            hs::tree::tsText(
                119,
                QStringLiteral("You must make sure that the archive server has enough disk space to complete the "
                               "operation.\nThe converted archives will require about %d megabytes of free disk "
                               "space.\n\nDuring the conversion, about %d megabytes of free disk space will be "
                               "needed. If you have less free disk space\non the archive server, temporary backup "
                               "files may be silently deleted during the upgrade. That will make it\nimpossible to "
                               "cancel the operation and you will have to recover the archives yourself from a "
                               "backup if something\ngoes wrong.\n\nDo you want to proceed?")),
            megabytes + 1, 1 + int(1.5 * megabytes));
        if (hs::tree::messageBox(question, MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING) != IDYES)
            return false;
    }
    TreeHost *host = m_server ? m_server->mpoGetHost() : nullptr;
    auto *archive = mgr->mpoGetSp<SpArchive>();
    AutoLst<SpArchiveServerInfo> servers;
    if (!archive || FAILED(archive->mhGetServerList(servers, -1))) {
        // Without the server list only this server's copy is upgraded.
        if (!mbStartArchiveUpgrade(mgr))
            return false;
        if (host)
            host->mvShowWorkMonitor();
        return true;
    }
    if (servers.IsEmpty())
        return false;
    RootNode *root = m_server ? m_server->mpoGetRoot() : nullptr;
    bool started = false;
    int lastState = asNone;
    // Each server is handled on its own: one that cannot be found, is declined or lacks the vault
    // is passed over, and the loop goes on with the next.
    for (LstPos p = servers.GetHeadPosition(); p;) {
        const SpArchiveServerInfo *entry = servers.GetNext(p);
        const QString serverName = entry->moName;
        const QString vaultName = entry->moVaultName;
        // The first search is for a server already in the tree. Passing true, which allows
        // connecting, waits until the administrator has agreed to it.
        ServerNode *serverNode =
            root ? root->mpFindServerNode(serverName, false, QString(), int(entry->mlPort)) : nullptr;
        if (!serverNode) {
            const int answer = hs::tree::messageBox(
                hs::format(hs::tree::tsText(113,
                                            QStringLiteral("The file vault '%s' is also replicated to the archive "
                                                           "server '%s'.\nDo you want to connect to that server "
                                                           "now?")),
                           m_info->m_vaultName, serverName),
                MB_YESNOCANCEL | MB_ICONQUESTION);
            if (answer == IDYES) {
                serverNode = root ? root->mpFindServerNode(serverName, true, QString(), int(entry->mlPort)) : nullptr;
            } else if (answer == IDNO) {
                if (meGetArchiveState() == asIncompatible)
                    hs::tree::messageBox(
                        hs::format(hs::tree::tsText(114,
                                                    QStringLiteral("Replication of the file vault '%s' to archive "
                                                                   "server '%s' will be disabled until it has "
                                                                   "been upgraded.")),
                                   vaultName, serverName),
                        MB_OK | MB_ICONWARNING);
                continue;
            } else {
                // Cancel ends the upgrade as long as no job runs. Once one has been started it can
                // no longer be taken back here, so Cancel merely skips this server and the work
                // monitor is still shown at the end.
                if (!started)
                    return false;
                continue;
            }
            if (!serverNode)
                continue;
        }
        auto *vault = static_cast<VaultNode *>(serverNode->mpoFindVault(vaultName));
        // The server's list in the tree may be older than the replication, so it is refreshed once
        // before the vault counts as missing. A node the refresh hands out is not needed and is
        // released.
        if (!vault) {
            AdminNode *created = nullptr;
            serverNode->meOnMenuCmd(nullptr, ServerNode::cmdRefresh, &created);
            if (created)
                created->mlRelease();
            vault = static_cast<VaultNode *>(serverNode->mpoFindVault(vaultName));
        }
        if (!vault) {
            QString text = hs::format(hs::tree::tsText(115,
                                                       QStringLiteral("Could not create an upgrade job for file "
                                                                      "vault '%s' on archive server '%s'.")),
                                      vaultName, serverName);
            // A vault that was not found has no state to ask, so the state of the last vault
            // handled in this loop decides whether the hint about replication is added.
            if (lastState == asIncompatible)
                text += QStringLiteral("\n\n")
                    + hs::format(hs::tree::tsText(114,
                                                  QStringLiteral("Replication of the file vault '%s' to archive "
                                                                 "server '%s' will be disabled until it has been "
                                                                 "upgraded.")),
                                 vaultName, serverName);
            hs::tree::messageBox(text, MB_OK | MB_ICONWARNING);
            continue;
        }
        // The other node is lent this login, with a reference of its own, so that it needs no
        // login for its upgrade. Just slot 0 is filled, so a later mpoGetSpMgr on that node still
        // logs in properly. This node is left out because it already holds the manager.
        if (vault != this) {
            mgr->AddRef();
            vault->m_info->mvSetSpMgr<SpMgr>(0, mgr);
        }
        lastState = vault->meGetArchiveState();
        if (vault->mbStartArchiveUpgrade(mgr))
            started = true;
    }
    if (started && host)
        host->mvShowWorkMonitor();
    return started;
}

// Starts the upgrade on this node's archive server over a connection of its own. False means that
// the server could not be connected or that the administrator did not want to monitor an upgrade
// already running.
bool VaultNode::mbStartArchiveUpgrade(SpMgr *mgr)
{
    RefPtr<FVManager> manager(new FVManager);
    manager->mvSetFirstClient(false);
    QString user, password, domain;
    HRESULT hr = manager->mhConnect(m_info->m_archiveServer, m_info->m_archivePort, user, password, domain, false);
    password.fill(QChar(0));
    if (FAILED(hr))
        return false;
    // The values read into sys are not used further; what matters is that the database answers for
    // 3402, the same number as CCheckClientCompitability::kDbVersion. A failure here keeps the
    // server from being asked to start.
    VelmoraSysInfo sys;
    auto *sysInfo = mgr ? mgr->mpoGetSp<SpSysInfo>() : nullptr;
    hr = sysInfo ? sysInfo->mhGetSysInfo(sys, 3402) : E_POINTER;
    if (SUCCEEDED(hr)) {
        manager->mvSetCurrentVault(m_info->m_vaultName);
        hr = manager->mhSetValue(QStringLiteral("VaultID"), m_info->m_vaultGuid.toPlainString());
    }
    // Each step runs after the one before it has succeeded, so hr still holds the first failure
    // when it is examined below.
    std::int32_t workId = 0;
    if (SUCCEEDED(hr))
        hr = manager->mhStartArchiveUpgrade(m_info->m_vaultGuid, workId);
    if (SUCCEEDED(hr)) {
        // The completion keeps a bare pointer to this node and must not run once the node is gone.
        // The node is passed to the host along with it, in mvMonitorWork.
        mvMonitorWork(workId, manager.get(), [this, workId] { mvOnWorkDone(workId); });
        return true;
    }
    if (hr == E_FVC_INVALID_OPERATION) {
        const QString server = m_info->m_archiveServer;
        if (hs::tree::messageBox(
                hs::format(hs::tree::tsText(136,
                                            QStringLiteral("The vault '%s' on archive server '%s' is already being "
                                                           "upgraded.\n\nDo you wish to monitor all works on the "
                                                           "archive server '%s'?")),
                           m_info->m_vaultName, server, server),
                MB_YESNO | MB_ICONQUESTION)
            != IDYES)
            return false;
        // These works may belong to other vaults, so they are shown without a completion. One that
        // this node already monitors is left out by mvMonitorWork.
        std::vector<std::int32_t> ids;
        try {
            // Failing to list the works still gives true, because the upgrade itself is running on
            // the server.
            manager->mhGetWorkIds(255, ids);
        } catch (const ComError &) {
            return true;
        }
        for (std::int32_t id : ids)
            mvMonitorWork(id, manager.get(), {});
        return true;
    }
    // Any other failure counts as started: the work monitor shows the rest.
    return true;
}

void VaultNode::mvMonitorWork(std::int32_t workId, FVManager *connection, std::function<void()> completion)
{
    // A work is handed to the host once. For an id already noted the call returns at once and its
    // completion is dropped, so the first registration stays in force.
    if (std::find(m_workIds.begin(), m_workIds.end(), workId) != m_workIds.end())
        return;
    TreeHost *host = m_server ? m_server->mpoGetHost() : nullptr;
    if (host)
        host->mbMonitorServerWork(workId, connection, std::move(completion), this);
    m_workIds.push_back(workId);
}

void VaultNode::mvOnWorkDone(std::int32_t workId)
{
    // The server node is refreshed before the host is told to reload, so that the tree is rebuilt
    // from the refreshed nodes.
    if (m_server) {
        AdminNode *created = nullptr;
        m_server->meOnMenuCmd(nullptr, ServerNode::cmdRefresh, &created);
        if (created)
            created->mlRelease();
        if (TreeHost *host = m_server->mpoGetHost())
            host->mvOnNodeCmdResult(cmcReload, m_server);
    }
    // Taking the id out lets a later work with the same number be monitored again.
    auto it = std::find(m_workIds.begin(), m_workIds.end(), workId);
    if (it != m_workIds.end())
        m_workIds.erase(it);
}

// Tells whether an open document window stands against the log-out, and in that case informs the
// user itself, so callers need no message of their own. Without a host there are no windows to ask
// about.
bool VaultNode::mbRefusesLogOut()
{
    TreeHost *host = m_server ? m_server->mpoGetHost() : nullptr;
    if (!host || !host->mbHasOpenDocument(m_info.get()))
        return false;
    hs::tree::messageBox(
        hs::tree::tsText(210,
                         QStringLiteral("You must close all document windows associated with this vault before "
                                        "logging out.")),
        MB_OK | MB_ICONWARNING);
    return true;
}

bool VaultNode::mbLogOut()
{
    // A refused log-out leaves the login as it was: its record is written
    // only once the log-out goes ahead, while the login can still write it.
    if (mbRefusesLogOut())
        return false;
    if (m_info->mpoGetSpMgr(0))
        gbWriteLoginLog(m_info.get(), 2);
    // The result can be ignored: the same test for open documents has just passed in
    // mbRefusesLogOut.
    mbUnloadChildren();
    mvReleaseLogin();
    m_info->m_description.clear();
    m_info->m_userName.clear();
    // The characters are overwritten before the string is emptied; clearing alone would drop the
    // text without wiping it.
    m_info->m_userPassword.fill(QChar(0));
    m_info->m_userPassword.clear();
    m_info->m_dbLoginName.clear();
    m_info->m_dbLoginPassword.fill(QChar(0));
    m_info->m_dbLoginPassword.clear();
    m_info->m_userId = 0;
    return true;
}

// Asks for a folder, creates a view of the vault below it and opens that view. Cancelling the
// folder choice ends quietly with false; the later failures show their reason through fail.
bool VaultNode::mbCreateLocalView(QWidget *owner)
{
    if (!mpoGetSpMgr(QString(), QString(), false, 0))
        return false;
    // Where to offer first and how to attach: the policy's values when it
    // configures the page, else the user's, else the defaults.
    QString location = QDir::homePath();
    DWORD attachType = 1;
    {
        PolicyManager configure(QStringLiteral("ConfigurePageAttach"), QStringLiteral("Scopeprep"), 1, 1, 0);
        Registry policy, product;
        const bool byPolicy = configure.meGetState() == PolicyManager::stOn && configure.mbIsSetByPolicy(policy);
        product.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Scopeprep"), KEY_READ, false);
        QString text;
        DWORD number = 0;
        // Location and kind of attachment are looked up separately, so a policy that sets just the
        // location still leaves the kind to the user's own setting. A value found nowhere keeps
        // its default: the home folder and 1.
        if ((byPolicy && policy.mbGetString(QStringLiteral("AttachLocation"), text))
            || (product.mbIsOpen() && product.mbGetString(QStringLiteral("AttachLocation"), text)))
            location = text;
        if ((byPolicy && policy.mbGetDword(QStringLiteral("AttachType"), number))
            || (product.mbIsOpen() && product.mbGetDword(QStringLiteral("AttachType"), number)))
            attachType = number;
    }
    QString parentFolder = alertpane::prompter().getExistingDirectory(
        owner, hs::tree::tsText(79, QStringLiteral("Select the folder you want to create the file vault view in.")),
        location);
    if (parentFolder.isEmpty())
        return false;
    // A slash is added again when the vault's name is appended. "/views//" becomes "/views", while
    // the root "/" keeps its single character.
    while (parentFolder.size() > 1 && parentFolder.endsWith(QLatin1Char('/')))
        parentFolder.chop(1);
    const bool allUsers =
        hs::tree::messageBox(hs::tree::tsText(78,
                                              QStringLiteral("Do you want to make the file vault view accessible "
                                                             "for all users on this computer?")),
                             MB_YESNO | MB_ICONQUESTION, owner)
        == IDYES;

    // Shows the given detail or, without one, the text of the error code. It returns false so that
    // a failing step can leave the method with one statement.
    const auto fail = [&](HRESULT hr, const QString &detail = QString()) {
        hs::tree::messageBox(
            hs::format(hs::tree::tsText(82, QStringLiteral("Could not create a local view of the file vault '%s'.")),
                       m_info->m_vaultName)
                + QStringLiteral("\n\n\n")
                + hs::tree::text(26, QStringLiteral("TS"), QStringLiteral("Hostwarden"),
                                 QStringLiteral("Error Description:"))
                + QLatin1Char(' ') + (detail.isEmpty() ? ErrCode(hr).moGetText() : detail),
            MB_OK | MB_ICONWARNING, owner);
        return false;
    };
    // The vault name becomes a folder name: one that is no plain name, or
    // would reach outside the chosen folder, is refused.
    if (!hs::localview::isSafeFolderName(m_info->m_vaultName))
        return fail(E_INVALIDARG);
    const QString viewFolder = parentFolder + QLatin1Char('/') + m_info->m_vaultName;
    // Compares the parent the new folder would really have with the chosen one. With "/views"
    // chosen, a name like "a/b" would give the parent "/views/a" and is refused.
    if (QFileInfo(viewFolder).absoluteDir().absolutePath() != QDir(parentFolder).absolutePath())
        return fail(E_INVALIDARG);

    VaultItem item;
    item.vaultName = m_info->m_vaultName;
    item.databaseServer = m_info->m_databaseServer;
    item.databaseName = m_info->m_databaseName;
    item.viewFolder = viewFolder;
    item.vaultId = m_info->m_vaultGuid;
    item.mvAddServer(m_info->m_archiveServer, m_info->m_archivePort);
    // An attach type of 0 asks for the shared view just as the answer Yes does; other values are
    // passed on as the kind of a view for this user.
    if (allUsers || attachType == 0) {
        SettingsLight settings;
        QString reason;
        const HRESULT hr = ghCreateSharedView(item, settings.moGetPath(7), reason);
        if (FAILED(hr))
            return fail(hr, reason);
    } else {
        const HRESULT hr = item.mhCreateLocalView(int(attachType));
        if (FAILED(hr))
            return fail(hr);
    }
    // The trailing slash marks a folder; moHistoryObjectName takes it off again when the history
    // needs the bare name.
    m_info->m_localFolder = viewFolder + QLatin1Char('/');
    mvExplore();
    return true;
}

void VaultNode::mvExplore()
{
    SettingsLight settings;
    const QString folder = settings.moGetShellRoot(m_info->m_vaultName);
    if (folder.isEmpty())
        return;
    const int result = hs::localview::openFolder(folder);
    // Follows the convention of ShellExecute, where values up to 32 are error codes and greater
    // ones mean success.
    if (result <= 32)
        hs::tree::messageBox(hs::format(hs::tree::tsText(74, QStringLiteral("Could not open the folder '%s'.")), folder)
                                 + QLatin1Char('\n') + hs::localview::goGetShellErrorText(result),
                             MB_OK);
}

// Makes the viewer node for a log of this vault; make supplies the matching source for the manager
// it is given, which may be null. The caller owns the returned node, or gets null when the log
// library's function is not available.
AdminNode *VaultNode::mpoCreateVaultLogNode(const std::function<LogFileSrc *(SpMgr *)> &make)
{
    const QString missing = QStringLiteral("The function gpoCreateLogNode is missing in Journex");
    const PFN_gpoCreateLogNode create = m_server ? m_server->mpfLogNodeMaker(missing) : nullptr;
    if (!create) {
        // The server node is handed the text for this case along with the request, so it is shown
        // here just when there is no server node.
        if (!m_server)
            hs::tree::messageBox(missing, MB_OK);
        return nullptr;
    }
    // Without a login the source has no manager: it loads and deletes nothing.
    SpMgr *mgr = mpoGetSpMgr(QString(), QString(), false, 0);
    RefPtr<LogFileSrc> source(make(mgr));
    // The node takes its own reference; the records are read when it asks.
    AdminNode *node = create(source.get());
    // A log read through the login is the vault's window: tied to the vault,
    // it keeps the vault from logging out while it is open.
    if (node && mgr)
        node->mvSetVaultInfo(m_info.get());
    return node;
}

AdminNode *VaultNode::mpoCreateGetLogNode()
{
    // Capturing this is fine because the function is called before mpoCreateVaultLogNode returns
    // and is not kept.
    return mpoCreateVaultLogNode([this](SpMgr *mgr) -> LogFileSrc * {
        return new ArcServGetLogSrc(mgr, m_info->m_archiveServer, m_info->m_vaultName);
    });
}

AdminNode *VaultNode::mpoCreateLoginLogNode()
{
    return mpoCreateVaultLogNode(
        [this](SpMgr *mgr) -> LogFileSrc * { return new LoginLogSrc(mgr, m_info->m_vaultName); });
}

// Cuts separators of either kind from the end: "/views/Plans/" gives "/views/Plans". A path made
// up of separators alone becomes empty.
QString VaultNode::moHistoryObjectName(const QString &localFolder)
{
    QString name = localFolder;
    while (name.endsWith(QLatin1Char('\\')) || name.endsWith(QLatin1Char('/')))
        name.chop(1);
    return name;
}

void VaultNode::mvShowSystemHistory(QWidget *parent)
{
    if (!mpoGetSpMgr(QString(), QString(), false, 0))
        return;
    // The history works on the second manager. The login above fills both slots, so slot 1 is
    // there although slot 0 was asked for.
    SpMgr *mgr = m_info->mpoGetSpMgr(1);
    // Every object and every kind of this vault's history.
    SystemHistory request(moHistoryObjectName(m_info->m_localFolder), 0, nullptr);
    // A missing manager or missing history access becomes an error code here, so all three cases
    // end in the one message below.
    auto *history = mgr ? mgr->mpoGetSp<SpHistory>() : nullptr;
    const HRESULT hr = history ? history->mhGetSystemHistory(request) : E_POINTER;
    if (FAILED(hr)) {
        hs::tree::messageBox(ErrCode(hr).moGetText(), MB_OK, parent);
        return;
    }
    if (!hs::gbRunSystemHistory(request, mgr, long(m_info->m_userId), parent,
                                hs::tree::tsText(133, QStringLiteral("System History"))))
        hs::tree::messageBox(QStringLiteral("Failed to display the history dialog box."), MB_OK, parent);
}

namespace {

// The archive server's log as the support wizard reads it: read, then
// copied in the local log format.
class WizardLog final : public helpwright::LogSource
{
public:
    // Keeps a plain reference to the source and a bare window pointer, so both must outlive this
    // object.
    WizardLog(LogFileSrc &source, QWidget *window) : m_source(source), m_window(window) {}
    QString name() override { return m_source.moGetDisplayName(); }
    // A failed read stops before the copy, so no file is written from old or missing records.
    bool writeCopy(const QString &path) override { return m_source.mhLoadAll(m_window) && m_source.mbSaveCopy(path); }

private:
    LogFileSrc &m_source;
    QWidget *m_window;
};

} // namespace

void VaultNode::mvCollectSupportInfo(QWidget *window)
{
    if (!mpoGetSpMgr(QString(), QString(), false, 0))
        return;
    // The test is for the one account with id 2, which the message calls Admin; the right to
    // manage the vault does not replace it.
    if (m_info->m_userId != 2) {
        hs::tree::messageBox(hs::tree::tsText(142,
                                              QStringLiteral("You need to be logged in as Admin to run this "
                                                             "command.")),
                             MB_OK, window);
        return;
    }
    IServerNode *serverNode = mpoGetServerNode();
    ComPtr<IFVServer> server;
    // Ends without a message of its own when no server interface can be had, as the wizard's log
    // source depends on one.
    if (!serverNode || FAILED(serverNode->mhGetServer(server.put())) || !server)
        return;
    RefPtr<ArcServLogSrc> source(new ArcServLogSrc(server.get(), serverNode->moGetServerName()));

    // The library has to stay in scope until the wizard has returned, because run points into it.
    // A library that does not load and one that lacks the function lead to the same message.
    hs::DynLib library;
    auto run = library.load(hs::gsLibraryFolder() + QStringLiteral("Helpwright.so"))
        ? library.resolveAs<PFN_gvCollectSupportInfo>("gvCollectSupportInfo")
        : nullptr;
    if (!run) {
        hs::tree::messageBox(ErrCode(E_VONK_MISSING_VELMORA_MODULE).moGetText(), MB_OK, window);
        return;
    }
    // The wizard learns names and numbers of the vault, never its passwords.
    helpwright::VaultFacts facts;
    facts.vaultName = m_info->m_vaultName;
    facts.vaultId = m_info->m_vaultGuid.toString();
    facts.archiveServer = m_info->m_archiveServer;
    facts.archivePort = m_info->m_archivePort;
    facts.archiveVersion = m_info->m_archiveVersion;
    facts.databaseName = m_info->m_databaseName;
    facts.databaseServer = m_info->m_databaseServer;
    facts.localFolder = m_info->m_localFolder;
    facts.userName = m_info->m_userName;
    facts.userId = long(m_info->m_userId);
    WizardLog log(*source, window);
    // The facts and the log are locals passed by address, so the wizard must be done with them
    // when the call returns.
    run(&facts, &log, window);
}
