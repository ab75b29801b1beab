/*
 * Builds the top of the administration tree: a root node holding server nodes and a few fixed
 * branches whose children are supplied by the host or by functions looked up at run time. The root
 * gathers its servers once, in its constructor, from the user's Servers registry key, then from
 * local view vaults, then from the machine's own archive server entry; the last two go through a
 * lookup by name so they join nodes already present. Nodes are reference counted by hand: a list
 * owns one reference per node, and child lists given to callers carry an extra one. Menu handlers
 * answer with cmcReload when the tree has to read the children again.
 */
#include "admin/servertree/rootnode.h"

#include "admin/servertree/servernode.h"
#include "admin/servertree/treehost.h"
#include "admin/servertree/treetext.h"
#include "outside/alertpane/msgbox.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "shared/adminbase/iservernode.h"
#include "shared/adminbase/shellids.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/ui/shellinteg.h"
#include "shared/ui/wficonloader.h"

#include <QAction>
#include <QFile>
#include <QHostInfo>
#include <QMenu>
#include <QSettings>

#include <algorithm>

namespace {

constexpr GUID kClsidLocalSettings = GUID::literal("{F13EF0E3-F164-4245-B595-765C505D990D}");
constexpr GUID kClsidWebServers = GUID::literal("{52343E1F-52D0-4E0E-8BBB-4AE1A92A89F2}");
constexpr GUID kClsidWebApiServers = GUID::literal("{E9CB9AEE-BE41-482E-A307-4AD226C73852}");
constexpr int kMaxKeyName = 1024;
constexpr int kWebServerIcon = 923;

QIcon pngIcon(const QString &name) { return ghLoadWfPngIconAsPerDPI(name, 3).icon(); }

QString serversKeyPath() { return hs::productRootKey() + QStringLiteral("\\Helmstead\\Servers"); }

// A popup of the given items at the point; the chosen item's number, 0 for none.
int trackMenu(QWidget *parent, const QPoint &at, const QList<QPair<int, QString>> &items)
{
    QMenu menu(parent);
    for (const auto &item : items)
        menu.addAction(item.second)->setData(item.first);
    // exec blocks until the menu closes and gives null when it is dismissed. Since 0 then means no
    // choice, item numbers have to start at 1.
    QAction *chosen = menu.exec(at);
    return chosen ? chosen->data().toInt() : 0;
}

} // namespace

// --- branches filled by the modules ---

ModuleBranchNode::ModuleBranchNode(AdminNode *parent, TreeHost &host, int kind, QString name, GUID classId,
                                   QString iconName)
    : m_parent(parent)
    , m_host(host)
    , m_kind(kind)
    , m_name(std::move(name))
    , m_classId(classId)
    , m_iconName(std::move(iconName))
{}

ModuleBranchNode::~ModuleBranchNode()
{
    // Children are released, not deleted: one that a caller got through mvCopyChildren lives on
    // until that caller lets go as well.
    for (AdminNode *child : std::as_const(m_children))
        child->mlRelease();
}

bool ModuleBranchNode::mbHasChildren() { return !m_children.isEmpty(); }

QString ModuleBranchNode::moGetName(NameType) const { return m_name; }

QIcon ModuleBranchNode::mhGetIcon(IconType) { return pngIcon(m_iconName); }

void ModuleBranchNode::mvReload()
{
    // Each node leaves the list before its reference is dropped, so m_children never holds a
    // pointer that may already be dead.
    while (!m_children.isEmpty())
        m_children.takeFirst()->mlRelease();
    // Kind 1 is requested with a null parent, the other kinds with this node. The nodes filled in
    // must each bring a reference, because the destructor and the next reload release them.
    m_host.mvGetNodes(m_kind, m_kind == 1 ? nullptr : this, m_children);
}

void ModuleBranchNode::mvCopyChildren(QList<AdminNode *> &out)
{
    for (AdminNode *child : std::as_const(m_children)) {
        // The extra reference keeps the caller's list valid even if mvReload empties m_children
        // meanwhile.
        child->mlAddRef();
        out.append(child);
    }
}

bool ModuleBranchNode::mbCallCreateExport(const char *function)
{
    using CreateFn = AdminNode *(*)(AdminNode *);
    // The cast is unchecked, so the exported function must really take and return an AdminNode
    // pointer. Only its absence can be detected here.
    auto fn = reinterpret_cast<CreateFn>(m_host.mpGetProcAddress(QStringLiteral("Netharbor"), function));
    if (!fn) {
        hs::tree::messageBox(QStringLiteral("The function %1 is missing in Netharbor.so").arg(QLatin1String(function)),
                             MB_OK);
        return false;
    }
    AdminNode *node = fn(this);
    // A null node counts as not added and shows no message, unlike a missing function. The menu
    // handlers then return cmcNone.
    if (!node)
        return false;
    m_children.append(node); // with the reference it came with
    return true;
}

LocalSettingsNode::LocalSettingsNode(AdminNode *parent, TreeHost &host)
    : ModuleBranchNode(parent, host, 1, hs::tree::tsText(63, QStringLiteral("Local Settings")), kClsidLocalSettings,
                       QStringLiteral("PNG_LOCAL_SETTINGS"))
{}

void LocalSettingsNode::mvGetChildren(QList<AdminNode *> &out)
{
    // Every listing asks the host afresh, so nodes from an earlier listing survive only through
    // references held elsewhere.
    mvReload();
    mvCopyChildren(out);
}

QString LocalSettingsNode::moGetName(NameType type) const
{
    // The key name is fixed, so it does not change with the display text that tsText delivers.
    return type == ntKey ? QStringLiteral("LocalSettingsNode") : m_name;
}

WebServersNode::WebServersNode(AdminNode *parent, TreeHost &host)
    : ModuleBranchNode(parent, host, 2, hs::tree::tsText(120, QStringLiteral("Web Servers")), kClsidWebServers,
                       QStringLiteral("PNG_WEB_SERVERS"))
{
    // Loading here lets mbHasChildren answer before the first listing, as it looks only at
    // m_children. The host is called while RootNode is still being constructed, so it must not
    // rely on a finished root.
    mvReload();
}

void WebServersNode::mvGetChildren(QList<AdminNode *> &out) { mvCopyChildren(out); }

WfIconID WebServersNode::meGetIcon(IconType) { return WfIconID(kWebServerIcon); }

bool WebServersNode::mbAddServer() { return mbCallCreateExport("gpoCreateWebServerNode"); }

AdminNode::ContextMenuCmd WebServersNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created)
{
    // The out parameter is only cleared; an added server is made known through cmcReload instead.
    if (created)
        *created = nullptr;
    switch (trackMenu(parent, at,
                      {{1, hs::tree::tsText(121, QStringLiteral("Add Web Server..."))},
                       {2, hs::tree::tsText(1, QStringLiteral("Refresh"))}})) {
    case 1:
        // No mvReload is needed: the new node is already in m_children, and mvGetChildren here
        // copies that list as it stands.
        return mbAddServer() ? cmcReload : cmcNone;
    case 2:
        mvReload();
        return cmcReload;
    default:
        return cmcNone;
    }
}

ZefWebServicesNode::ZefWebServicesNode(AdminNode *parent, TreeHost &host)
    : ModuleBranchNode(parent, host, 4, QStringLiteral("Web API Servers"), kClsidWebApiServers,
                       QStringLiteral("PNG_WEBAPI_SERVERS"))
{
    mvReload();
}

void ZefWebServicesNode::mvGetChildren(QList<AdminNode *> &out)
{
    // Unlike the web servers branch, this one reloads on each listing. A node appended by
    // mbAddServer is therefore released at the next listing, and what the host returns takes its
    // place.
    mvReload();
    mvCopyChildren(out);
}

WfIconID ZefWebServicesNode::meGetIcon(IconType) { return WfIconID(kWebServerIcon); }

bool ZefWebServicesNode::mbAddServer() { return mbCallCreateExport("gpoCreateWebAPIServerNode"); }

bool ZefWebServicesNode::mbRefreshServers()
{
    using RefreshFn = void (*)(AdminNode *);
    auto fn =
        reinterpret_cast<RefreshFn>(m_host.mpGetProcAddress(QStringLiteral("Netharbor"), "gvRefreshWebAPIServers"));
    if (!fn) {
        hs::tree::messageBox(QStringLiteral("The function gvRefreshWebAPIServers is missing in Netharbor.so"), MB_OK);
        return false;
    }
    // The function returns nothing, so true means only that it was found and called.
    fn(this);
    return true;
}

AdminNode::ContextMenuCmd ZefWebServicesNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created)
{
    if (created)
        *created = nullptr;
    switch (trackMenu(parent, at,
                      {{1, hs::tree::tsText(192, QStringLiteral("Add Web API Server..."))},
                       {2, hs::tree::tsText(1, QStringLiteral("Refresh"))}})) {
    case 1:
        return mbAddServer() ? cmcReload : cmcNone;
    case 2:
        // If the refresh function is missing, the list loaded earlier stays untouched.
        if (!mbRefreshServers())
            return cmcNone;
        mvReload();
        return cmcReload;
    default:
        return cmcNone;
    }
}

// --- the root ---

AdminNode *gpoCreateRootNode(TreeHost &host)
{
    AdminNode *root = new RootNode(host);
    // This reference belongs to the caller, who has to release the root when done with it.
    root->mlAddRef();
    return root;
}

bool gbIsWebClientEnabled()
{
    Registry key;
    DWORD value = 0;
    // A missing key, a missing value and the value 0 all mean disabled.
    return key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Helmstead"), hs::kUserKeyAccess, true)
        && key.mbGetDword(QStringLiteral("UseWebClient"), value) && value != 0;
}

RootNode::RootNode(TreeHost &host) : m_host(host)
{
    m_localSettings = new LocalSettingsNode(this, host);
    m_localSettings->mlAddRef();
    // With the web client disabled there is no such branch, hence the null tests in mvGetChildren
    // and the destructor.
    if (gbIsWebClientEnabled()) {
        m_webServers = new WebServersNode(this, host);
        m_webServers->mlAddRef();
    }
    m_webApiServers = new ZefWebServicesNode(this, host);
    m_webApiServers->mlAddRef();
    m_text = hs::tree::tsText(22, goGetProductName() + QStringLiteral(" Administration"));

    if (m_serversKey.mbOpen(HKEY_CURRENT_USER, serversKeyPath(), hs::kUserKeyAccess, true)) {
        DWORD count = 0;
        if (RegQueryInfoKey(m_serversKey.mhKey(), &count, nullptr, nullptr) == ERROR_SUCCESS) {
            for (DWORD i = 0; i < count; ++i) {
                QString name;
                if (!m_serversKey.mbEnumKey(i, &name, nullptr, nullptr) || name.size() > kMaxKeyName)
                    continue;
                Registry sub;
                // The subkey is opened only to see that it can be; ServerNode reads its settings
                // by name.
                if (!sub.mbOpen(m_serversKey.mhKey(), name, hs::kUserKeyAccess, true))
                    continue;
                auto *server = new ServerNode(this);
                server->mlAddRef();
                // On success the list takes over the reference added above; on failure it is
                // dropped here.
                if (server->mbInitFromRegistry(name))
                    m_servers.append(server);
                else
                    server->mlRelease();
            }
        }
    }
    // These two run after the registry servers are listed, so that mpFindServerNode finds those
    // instead of creating a second node for the same name.
    mvAddLocalViewVaults();
    mvAddLocalArchiveServer();
}

RootNode::~RootNode()
{
    while (!m_servers.isEmpty())
        m_servers.takeFirst()->mlRelease();
    if (m_webApiServers)
        m_webApiServers->mlRelease();
    if (m_webServers)
        m_webServers->mlRelease();
    m_serversKey.mvClose();
    if (m_localSettings)
        m_localSettings->mlRelease();
}

void RootNode::mvGetChildren(QList<AdminNode *> &out)
{
    // A copy is sorted, leaving m_servers in its own order. Servers named "beta" and "Alpha" come
    // out as Alpha, beta; the fixed branches follow unsorted.
    QList<ServerNode *> sorted = m_servers;
    std::stable_sort(sorted.begin(), sorted.end(), [](ServerNode *a, ServerNode *b) {
        return a->moGetName(ntTreeText).compare(b->moGetName(ntTreeText), Qt::CaseInsensitive) < 0;
    });
    QList<AdminNode *> nodes(sorted.begin(), sorted.end());
    nodes.append(m_localSettings);
    if (m_webServers)
        nodes.append(m_webServers);
    if (m_webApiServers)
        nodes.append(m_webApiServers);
    for (AdminNode *node : std::as_const(nodes)) {
        node->mlAddRef();
        out.append(node);
    }
}

QString RootNode::moGetName(NameType type) const { return type == ntKey ? QStringLiteral("RootNode") : m_text; }

GUID RootNode::moGetClassID() const { return hs::ids::CLSID_RootNode; }

QIcon RootNode::mhGetIcon(IconType) { return pngIcon(QStringLiteral("PNG_VELMORA")); }

AdminNode::ContextMenuCmd RootNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created)
{
    if (created)
        *created = nullptr;
    // The dialog opens only if item 1 was chosen, and cancelling it gives cmcNone, so the tree is
    // not reloaded for nothing.
    if (trackMenu(parent, at, {{1, hs::tree::tsText(24, QStringLiteral("Add Server..."))}}) == 1
        && gbCreateServerNode(this))
        return cmcReload;
    return cmcNone;
}

ServerNode *RootNode::mpFindServerNode(const QString &name, bool create, const QString &user, int port)
{
    if (name.isEmpty())
        return nullptr;
    // Only the name decides, ignoring case: "ARCHIVE1" finds "archive1" whatever its port. User
    // and port matter only for a new node. The returned pointer is borrowed, as the list keeps the
    // reference.
    for (ServerNode *server : std::as_const(m_servers))
        if (server->moGetName(ntTreeText).compare(name, Qt::CaseInsensitive) == 0)
            return server;
    if (!create)
        return nullptr;
    auto *server = new ServerNode(this);
    server->mlAddRef();
    if (!server->mbInit(name, user, port)) {
        server->mlRelease();
        return nullptr;
    }
    m_servers.append(server);
    return server;
}

void RootNode::mvAppendServer(ServerNode *server)
{
    // A server added again under a name the tree shows already: the tree
    // keeps its node, which reads the server's vaults on its next refresh.
    for (ServerNode *known : std::as_const(m_servers))
        if (known->moGetName(ntTreeText).compare(server->moGetName(ntTreeText), Qt::CaseInsensitive) == 0) {
            // The caller's reference is consumed on this path too, so the caller must not use the
            // pointer after the call.
            server->mlRelease();
            return;
        }
    m_servers.append(server);
}

bool RootNode::mbRemoveServer(ServerNode *server)
{
    if (!server)
        return false;
    // The name must be read before mlRelease, which may destroy the node. The key is deleted even
    // if the node turns out not to be in the list.
    m_serversKey.mbDeleteKeyTree(server->moGetName(ntTreeText));
    const qsizetype at = m_servers.indexOf(server);
    if (at < 0)
        return false;
    m_servers.removeAt(at);
    server->mlRelease();
    return true;
}

bool gbCreateServerNode(RootNode *root)
{
    if (!root)
        return false;
    auto *server = new ServerNode(root);
    server->mlAddRef();
    if (!server->mbInitFromDialog()) {
        server->mlRelease();
        return false;
    }
    // The reference passes to the root. The result is true even when the root keeps the node it
    // already had under that name.
    root->mvAppendServer(server);
    return true;
}

bool gbGetLocalViewVaults(SettingsLight &settings, QStringList &names)
{
    const QString shellRootValue = QStringLiteral("ShellRoot");
    const struct
    {
        HKEY hive;
        QString path;
    } lists[] = {{HKEY_LOCAL_MACHINE, hs::productRootKey() + QStringLiteral("\\Databases")},
                 {HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Vaults")}};
    // A name present in both hives is appended twice; mvAddLocalViewVault sorts that out by asking
    // the server whether it has the vault.
    for (const auto &list : lists) {
        Registry key;
        if (!key.mbOpen(list.hive, list.path, KEY_READ, false))
            continue;
        for (DWORD i = 0;; ++i) {
            QString name;
            // There is no count beforehand: the first index that cannot be read ends this list.
            if (!key.mbEnumKey(i, &name, nullptr, nullptr))
                break;
            if (name.size() > kMaxKeyName)
                continue;
            Registry sub;
            if (!sub.mbOpen(key.mhKey(), name, KEY_READ, false) || !sub.mbHasValue(shellRootValue))
                continue;
            Registry entry;
            QString shellRoot;
            // The entry is opened again through the settings, by name, so it need not be the key
            // just enumerated.
            if (!settings.mbOpenVaultKey(name, entry, &shellRootValue, false,
                                         SettingsLight::UserListFirst | SettingsLight::ReadAccess)
                || !entry.mbGetString(shellRootValue, shellRoot) || shellRoot.isEmpty())
                continue;
            // The folder gets a trailing separator only if it has none: "D:\Work" becomes
            // "D:\Work\", while "D:/Work/" stays as it is.
            if (!shellRoot.endsWith(QLatin1Char('\\')) && !shellRoot.endsWith(QLatin1Char('/')))
                shellRoot += QLatin1Char('\\');
            Guid view, vault;
            // Both ids must be readable; a folder lacking either one is not counted as a local
            // view.
            if (gbGetDesktopIniGuid(shellRoot, hs::shell::diViewId, view)
                && gbGetDesktopIniGuid(shellRoot, hs::shell::diVaultId, vault))
                names.append(name);
        }
    }
    return true;
}

void RootNode::mvAddLocalViewVaults()
{
    SettingsLight settings;
    QStringList names;
    gbGetLocalViewVaults(settings, names);
    const QString shellRootValue = QStringLiteral("ShellRoot");
    const QString placeholder = hs::tree::tsText(23, QStringLiteral("<Refresh to see value>"));
    for (const QString &name : std::as_const(names)) {
        Registry entry;
        if (!settings.mbOpenVaultKey(name, entry, &shellRootValue, false,
                                     SettingsLight::UserListFirst | SettingsLight::ReadAccess))
            continue;
        QString dbName, dbServer, shellRoot, serverLoc;
        DWORD port = 0;
        // All five values are required, and an entry lacking one is passed over without a message.
        if (!entry.mbGetString(QStringLiteral("DbName"), dbName)
            || !entry.mbGetString(QStringLiteral("DbServer"), dbServer) || !entry.mbGetString(shellRootValue, shellRoot)
            || !entry.mbGetString(QStringLiteral("ServerLoc"), serverLoc)
            || !entry.mbGetDword(QStringLiteral("ServerPort"), port))
            continue;
        if (!shellRoot.endsWith(QLatin1Char('\\')) && !shellRoot.endsWith(QLatin1Char('/')))
            shellRoot += QLatin1Char('\\');
        Guid guid;
        // An unreadable id does not drop the vault; it is added with the null GUID.
        if (!gbGetDesktopIniGuid(shellRoot, hs::shell::diVaultId, guid))
            guid = Guid::null();
        mvAddLocalViewVault(name, serverLoc, dbServer, dbName, shellRoot, int(port), guid, placeholder);
    }
}

void RootNode::mvAddLocalViewVault(const QString &vault, const QString &archiveServer, const QString &dbServer,
                                   const QString &dbName, const QString &localFolder, int port, const GUID &guid,
                                   const QString &placeholder)
{
    // The first lookup does not create, which is how an existing server is told apart from one
    // made just below.
    ServerNode *server = mpFindServerNode(archiveServer, false, QString(), port);
    const bool existed = server != nullptr;
    if (!server)
        server = mpFindServerNode(archiveServer, true, QString(), port);
    if (!server)
        return;
    if (existed && server->mpoFindVault(vault))
        return;
    RefPtr<VaultInfo> info(new VaultInfo);
    info->m_vaultName = vault;
    info->m_databaseServer = dbServer;
    info->m_databaseName = dbName;
    // Description and archive version are not read from the registry entry, so both show the
    // placeholder text.
    info->m_description = placeholder;
    info->m_localFolder = localFolder;
    info->m_archiveVersion = placeholder;
    info->m_vaultGuid = guid;
    info->m_waitCmd = m_host.mpoGetWaitCmd();
    // The local RefPtr lets go when this method returns, so the server node needs its own
    // reference to keep the info.
    server->mbAddVault(info.get());
}

void RootNode::mvAddLocalArchiveServer()
{
    Registry key;
    DWORD port = 0;
    if (!key.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey() + QStringLiteral("\\ArchiveServer"), KEY_READ, false)
        || !key.mbGetDword(QStringLiteral("ServerPort"), port))
        return;
    const QString host = QHostInfo::localHostName().left(255);
    // LOGNAME is the fallback for an unset or empty USER; without a user or host name no server is
    // added.
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("LOGNAME");
    if (host.isEmpty() || user.isEmpty())
        return;
    // If the host is already listed under this name, that node stays unchanged, including its user
    // and port.
    mpFindServerNode(host, true, user.left(256), int(port));
}
