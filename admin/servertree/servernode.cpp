/*
 * Keeps one archive server's place in the administration tree: its registry key, its connection
 * and login, and the list of vault nodes below it. The list is filled either from the stored
 * FileVaults subkeys or by asking the server through a logged-in FVManager, and the second way
 * writes the registry again. Name, port and server key must be set before vaults are added,
 * because new vault nodes take the name and port from here and are stored under that key. Menu
 * commands end in a refresh, a removal through the root node, or a node made by another module.
 */
#include "admin/servertree/servernode.h"

#include "admin/servertree/arcservlogsrc.h"

#include "admin/servertree/addserverdlg.h"
#include "admin/servertree/fvmanager.h"
#include "admin/servertree/printhelper.h"
#include "admin/servertree/rootnode.h"
#include "admin/servertree/treehost.h"
#include "admin/servertree/treetext.h"
#include "admin/servertree/vaultnode.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "platform/text.h"
#include "shared/adminbase/plugin.h"
#include "shared/adminbase/shellids.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/errcode.h"
#include "shared/ui/waitcursor.h"
#include "shared/ui/wficonloader.h"

#include <QAction>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kFileVaults = QStringLiteral("FileVaults");
const QString kLogin = QStringLiteral("Login");
const QString kArchivePort = QStringLiteral("ArchivePort");
// Longest vault key name accepted when the registry is read, in characters; a name of exactly 1024
// still passes.
constexpr int kMaxServerKeyName = 1024;

QString registrySectionError() { return QStringLiteral("Could not create registry section."); }

// A missing key or value counts as off, and so does a value other than 1: with ArchiveTrueline set
// to 2 the menu has no consistency entry. The key is opened for reading only and is not created.
bool archiveCheckEnabled()
{
    Registry key;
    DWORD value = 0;
    return key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Helmstead"), KEY_READ, false)
        && key.mbGetDword(QStringLiteral("ArchiveTrueline"), value) && value == 1;
}

} // namespace

ServerNode::ServerNode(RootNode *parent) : m_parent(parent) {}

// The vaults go first, while the server connection and the registry key they were made under are
// still open.
ServerNode::~ServerNode()
{
    mvDropVaults();
    delete m_window.data();
    m_savedLogins.clear();
    m_server.reset();
    m_serverKey.mvClose();
    m_password.fill(QChar(0));
}

TreeHost *ServerNode::mpoGetHost() const { return m_parent ? &m_parent->host() : nullptr; }

// Takes each vault out of the list before logging it out and giving up the list's reference, so
// the list never holds a node that has been released. Pointers borrowed from mpoFindVault may
// dangle afterwards.
void ServerNode::mvDropVaults()
{
    while (!m_vaults.isEmpty()) {
        VaultNode *vault = m_vaults.takeFirst();
        vault->mbLogOut();
        vault->mlRelease();
    }
}

HRESULT ServerNode::mhQueryInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    if (iid == hs::ids::IID_IServerNode || iid == hs::ids::CLSID_ServerNode) {
        *out = static_cast<IServerNode *>(this);
        return S_OK;
    }
    return AdminNodeImp::mhQueryInterface(iid, out);
}

// Builds the read-only properties page. The node tracks a single window, so one from an earlier
// call is deleted first.
QWidget *ServerNode::mhCreateWindow(QWidget &parent, int cx, int cy, QObject &)
{
    delete m_window.data();
    auto *window = new QWidget(&parent);
    auto *form = new QFormLayout;
    auto *port = new QLineEdit(QString::number(m_port), window);
    port->setReadOnly(true);
    port->setAlignment(Qt::AlignRight);
    // mbRefresh finds this field again by kIdPort to update the number, so the id must stay on it.
    setControlId(port, kIdPort);
    auto *label = new QLabel(hs::tree::tsText(0, QStringLiteral("&Port:")), window);
    label->setBuddy(port);
    setControlId(label, kIdPortLabel);
    form->addRow(label, port);
    auto *help = new QPushButton(QStringLiteral("Help"), window);
    setControlId(help, kIdHelp);
    QObject::connect(help, &QPushButton::clicked, window, [window] {
        StrWnd::mbShowHelpOrTell(window, QStringLiteral("ServerPropDlg"), QStringLiteral("Helmstead"));
    });
    auto *layout = new QVBoxLayout(window);
    layout->addLayout(form);
    layout->addStretch();
    layout->addWidget(help, 0, Qt::AlignRight);
    window->setGeometry(0, 0, cx, cy);
    window->show();
    m_window = window;
    return window;
}

// Each vault handed out carries a reference of its own, which the receiver has to release; the
// list keeps its own.
void ServerNode::mvGetChildren(QList<AdminNode *> &out)
{
    for (VaultNode *vault : std::as_const(m_vaults)) {
        vault->mlAddRef();
        out.append(vault);
    }
}

bool ServerNode::mbHasChildren() { return !m_vaults.isEmpty(); }

DWORD ServerNode::mdwGetFlags() { return flOpensView | flShellMenu | flNoDrag; }

QString ServerNode::moGetName(NameType type) const
{
    if (type == ntFullName)
        return hs::tree::tsText(25, QStringLiteral("Server Properties")) + QStringLiteral(" - ") + m_name;
    return m_name;
}

GUID ServerNode::moGetClassID() const { return hs::ids::CLSID_ServerNode; }

WfIconID ServerNode::meGetIcon(IconType type) { return type == itWindow ? WfIcon_ComputerCaption : WfIcon_Computer; }

QIcon ServerNode::mhGetIcon(IconType type)
{
    return ghLoadWfPngIconAsPerDPI(
               type == itWindow ? QStringLiteral("PNG_COMPUTER_CAPTION") : QStringLiteral("PNG_COMPUTER"), 3)
        .icon();
}

// The page is laid out once, before the print dialog, from the name and port of that moment; the
// page stage only paints the stored result and does nothing if no layout was made.
int ServerNode::miOnPrint(int stage, PrintInfo *info, QPainter *painter)
{
    if (stage == psBeforeDialog) {
        m_print = std::make_unique<PrintHelper>(true);
        hs::tree::layoutPropertiesPage(
            *m_print, hs::tree::tsText(2, QStringLiteral("Archive Server Properties")),
            {{hs::tree::tsText(3, QStringLiteral("Server name:")), m_name},
             {hs::tree::tsText(4, QStringLiteral("Port number:")), QString::number(m_port)}});
    } else if (stage == psPrintPage) {
        if (m_print)
            m_print->mvPrint(info, painter);
    } else if (stage == psEnd) {
        m_print = std::make_unique<PrintHelper>(true);
    }
    return 0;
}

void ServerNode::mvAddMenuItems(QMenu *menu, VaultInfo **)
{
    if (!menu)
        return;
    // The command number travels as the action's data, and meOnMenuCmd switches on the same
    // values, so a new entry needs a case there too.
    menu->addAction(hs::tree::tsText(26, QStringLiteral("Properties")))->setData(int(cmdProperties));
    menu->addAction(hs::tree::tsText(1, QStringLiteral("Refresh")))->setData(int(cmdRefresh));
    menu->addAction(hs::tree::tsText(27, QStringLiteral("Remove from the Tree...")))->setData(int(cmdRemove));
    menu->addAction(hs::tree::tsText(41, QStringLiteral("Show the Archive Server Log")))->setData(int(cmdLog));
    if (archiveCheckEnabled())
        menu->addAction(hs::tree::tsText(144, QStringLiteral("Check consistency")))->setData(int(cmdCheck));
}

// The result tells the tree what to do next: reload the children, forget this node, open the node
// in created, or nothing. A log or consistency node passes to the caller with its reference; when
// the caller gives no place for it, it is released here at once.
AdminNode::ContextMenuCmd ServerNode::meOnMenuCmd(QWidget *, std::uint32_t command, AdminNode **created)
{
    if (created)
        *created = nullptr;
    switch (command) {
    case cmdProperties:
        if (created)
            *created = mpoGetViewNode();
        return cmcNone;
    case cmdRefresh:
        return mbRefresh() ? cmcReload : cmcNone;
    case cmdRemove:
        return mbRemoveFromTree() ? cmcDeleted : cmcNone;
    case cmdLog: {
        AdminNode *node = mpoCreateLogNode();
        if (!node)
            return cmcNone;
        if (created)
            *created = node;
        else
            node->mlRelease();
        return cmcOpened;
    }
    case cmdCheck: {
        AdminNode *node = mpoCreateConsistencyNode();
        if (!node)
            return cmcNone;
        if (created)
            *created = node;
        else
            node->mlRelease();
        return cmcOpened;
    }
    default:
        return cmcNone;
    }
}

// Wraps the vault's data in a node, appends it and returns true; a null vault or a FileVaults key
// that can't be opened gives false and leaves the list alone. No check is made for a vault already
// listed, so callers must ask mpoFindVault first if that can happen.
bool ServerNode::mbAddVault(VaultInfo *vault)
{
    if (!vault)
        return false;
    Registry fileVaults;
    if (!fileVaults.mbOpen(m_serverKey.mhKey(), kFileVaults, hs::kUserKeyAccess, true))
        return false;
    // The data must carry this server's name and port before the node is built, since the
    // constructor receives both the data and the open key.
    vault->m_archiveServer = m_name;
    vault->m_archivePort = m_port;
    auto *node = new VaultNode(vault, this, &fileVaults);
    node->mlAddRef();
    m_vaults.append(node);
    return true;
}

// Asks the host for the module's export and shows the caller's text when there is none. Without a
// root node there is no host, which ends in the same message and a null result.
PFN_gpoCreateLogNode ServerNode::mpfLogNodeMaker(const QString &missingText) const
{
    TreeHost *host = mpoGetHost();
    auto create = host ? reinterpret_cast<PFN_gpoCreateLogNode>(
                      host->mpGetProcAddress(QStringLiteral("Journex.dll"), hs::exports::gpoCreateLogNode))
                       : nullptr;
    if (!create)
        hs::tree::messageBox(missingText, MB_OK);
    return create;
}

AdminNode *ServerNode::mpoCreateLogNode()
{
    const PFN_gpoCreateLogNode create =
        mpfLogNodeMaker(QStringLiteral("The function gpoCreateLogNode is missing in Journex.so"));
    if (!create)
        return nullptr;
    // Not null here, since the export could only be found through the host. The log source keeps
    // this pointer for its status texts, so the host has to outlive the source.
    TreeHost *host = mpoGetHost();
    ComPtr<IFVServer> server;
    if (FAILED(mhGetServer(server.put())) || !server)
        return nullptr;
    // The records are read when the log node first asks for them.
    RefPtr<ArcServLogSrc> source(
        new ArcServLogSrc(server.get(), m_name, [host](const QString &text) { host->mvSetStatusText(text); }));
    return create(source.get());
}

// Needs three things in turn: the module's export, a server that offers the check interface, and a
// successful login to list the vault names. Each missing step ends in null before the export is
// called.
AdminNode *ServerNode::mpoCreateConsistencyNode()
{
    TreeHost *host = mpoGetHost();
    auto create = host ? reinterpret_cast<PFN_gpoCreateTruelineNode>(
                      host->mpGetProcAddress(QStringLiteral("Trueline.dll"), hs::exports::gpoCreateTruelineNode))
                       : nullptr;
    if (!create) {
        hs::tree::messageBox(QStringLiteral("The function gpoCreateTruelineNode is missing in Trueline.so"), MB_OK);
        return nullptr;
    }
    ComPtr<IFVServer> server;
    if (FAILED(mhGetServer(server.put())) || !server)
        return nullptr;
    ComPtr<IFVCheckRepair> repair;
    const HRESULT hr = server.as(repair);
    if (hr == E_NOINTERFACE || !repair)
        return nullptr; // this archive server offers no check
    if (FAILED(hr)) {
        hs::tree::showError(hr, QString(), MB_OK | MB_ICONERROR);
        return nullptr;
    }
    // A login of its own (the tree's vault nodes stay as they are), then the
    // names of the server's vaults.
    RefPtr<FVManager> manager(new FVManager);
    // The login works on copies, and the members are set only after it succeeds, so a refused or
    // cancelled login leaves the remembered user, password and domain unchanged.
    QString user = m_user, password = m_password, domain = m_domain;
    const HRESULT login = manager->mhLogin(server.get(), user, password, domain, false);
    if (FAILED(login)) {
        if (login != E_VONK_CANCELLED_BY_USER)
            hs::tree::messageBox(
                hs::format(hs::tree::tsText(81, QStringLiteral("Failed to contact archive server.\nCause: %s")),
                           ErrCode(login).moGetText()),
                MB_OK | MB_ICONERROR);
        return nullptr;
    }
    m_user = user;
    m_password = password;
    m_domain = domain;
    QStringList names, more;
    if (FAILED(manager->mhGetVaults(names, more))) {
        hs::tree::messageBox(QStringLiteral("Failed to retrieve vaults for server ") + m_name, MB_OK);
        return nullptr;
    }
    // Both lists from the manager are joined, so the check covers the vaults of either one.
    names += more;
    // The export takes over this reference of the interface.
    return create(ComPtr<IFVServer>(server).detach(), names);
}

void ServerNode::mvDropServer() { m_server.reset(); }

// Returns the cached connection, or opens one and caches it. The caller gets a reference of its
// own and must release it. On failure the out pointer stays null and the error has already been
// shown, except for a cancel by the user, so callers need no message of their own.
HRESULT ServerNode::mhGetServer(IFVServer **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // A connection whose transport failed (the server stopped or restarted)
    // is dropped and opened again.
    if (m_server && m_server->IsConnected() != S_OK)
        m_server.reset();
    if (!m_server) {
        // Each step runs only if the one before succeeded, and hr keeps the first failure. The
        // member is set after OpenServer, so a half-opened connection is never cached.
        ComPtr<IUnknown> unknown;
        ComPtr<IFVServer> server;
        HRESULT hr = CoCreateInstance(kClsidFVServer, nullptr, CLSCTX_ALL, IUnknown::iid, unknown.putVoid());
        if (SUCCEEDED(hr))
            hr = OleRun(unknown.get());
        if (SUCCEEDED(hr))
            hr = unknown.as(server);
        if (SUCCEEDED(hr))
            hr = server->OpenServer(m_name, m_port);
        if (FAILED(hr)) {
            if (hr != E_VONK_CANCELLED_BY_USER)
                hs::tree::showErrorWithReason(
                    hr,
                    hs::format(hs::tree::tsText(64, QStringLiteral("Could not connect to the archive server '%s'.")),
                               m_name),
                    MB_ICONERROR);
            return hr;
        }
        m_server = server;
    }
    *out = ComPtr<IFVServer>(m_server).detach();
    return S_OK;
}

// Compares without regard to case, so "Plans" finds "PLANS". The pointer is borrowed: no reference
// is added, and it is good only while the vault stays listed.
AdminNode *ServerNode::mpoFindVault(const QString &name)
{
    for (VaultNode *vault : std::as_const(m_vaults))
        if (vault->moGetName(ntTreeText).compare(name, Qt::CaseInsensitive) == 0)
            return vault;
    return nullptr;
}

HRESULT ServerNode::mhSetupVault(VaultInfo *vault, const SetupData &setup)
{
    TreeHost *host = mpoGetHost();
    if (!vault || !host)
        return E_POINTER;
    return host->mhSetupVault(*vault, setup);
}

// Deletes the vault's stored entry and then drops the node. A node that isn't listed still loses
// its registry entry if it has vault data, but is not released, because the list holds no
// reference to it.
void ServerNode::mvRemoveVault(AdminNode *vaultNode)
{
    if (!vaultNode)
        return;
    VaultInfo *info = vaultNode->mpoVaultInfo();
    Registry fileVaults;
    for (VaultNode *vault : std::as_const(m_vaults))
        if (vault == vaultNode)
            info = vault->info();
    // The registry entry goes before the node is released, since the name comes from data reached
    // through the node. The key is not created here: if FileVaults is missing there is nothing to
    // delete.
    if (info && fileVaults.mbOpen(m_serverKey.mhKey(), kFileVaults, hs::kUserKeyAccess, false))
        fileVaults.mbDeleteKeyTree(info->m_vaultName);
    for (qsizetype i = 0; i < m_vaults.size(); ++i)
        if (m_vaults[i] == vaultNode) {
            m_vaults.takeAt(i)->mlRelease();
            break;
        }
}

// Sets up a server from known values and writes them to its key, creating the key if needed. It
// does not contact the server, and the vault list stays empty until a refresh.
bool ServerNode::mbInit(const QString &name, const QString &user, int port)
{
    m_name = hs::tree::normaliseServerName(name);
    m_user = user;
    m_port = port;
    if (!m_parent || !m_serverKey.mbOpen(m_parent->serversKey().mhKey(), m_name, hs::kUserKeyAccess, true)
        || !m_serverKey.mbSetString(kLogin, m_user) || !m_serverKey.mbSetDword(kArchivePort, DWORD(m_port))) {
        hs::tree::messageBox(registrySectionError(), MB_OK);
        return false;
    }
    return true;
}

// Restores the server and its vaults from the registry without connecting. A key that can't be
// opened is no failure for the caller: the node then simply has no vaults.
bool ServerNode::mbInitFromRegistry(const QString &name)
{
    m_name = hs::tree::normaliseServerName(name);
    if (!m_parent || !m_serverKey.mbOpen(m_parent->serversKey().mhKey(), name, hs::kUserKeyAccess, true))
        return true;
    if (!m_serverKey.mbGetString(kLogin, m_user))
        m_user.clear();
    DWORD port = 0;
    if (m_serverKey.mbGetDword(kArchivePort, port)) {
        m_port = int(port);
    } else {
        // An entry without a port gets the default, which is written back so the next start finds
        // it.
        m_port = kDefaultPort;
        m_serverKey.mbSetDword(kArchivePort, DWORD(kDefaultPort));
    }
    Registry fileVaults;
    if (!fileVaults.mbOpen(m_serverKey.mhKey(), kFileVaults, hs::kUserKeyAccess, true))
        return true;
    // Walks the subkeys by index until the enumeration fails. A name that is too long or an entry
    // that can't be opened is skipped, and the rest are still read.
    for (DWORD i = 0;; ++i) {
        QString vaultName;
        if (!fileVaults.mbEnumKey(i, &vaultName, nullptr, nullptr))
            break;
        if (vaultName.size() > kMaxServerKeyName)
            continue;
        Registry entry;
        if (!entry.mbOpen(fileVaults.mhKey(), vaultName, hs::kUserKeyAccess, true))
            continue;
        auto *vault = new VaultNode(this, m_name, m_port);
        // This reference becomes the list's when the entry loads; otherwise the release below
        // gives it up again.
        vault->mlAddRef();
        if (vault->mbLoadFromRegistry(vaultName, entry))
            m_vaults.append(vault);
        else
            vault->mlRelease();
    }
    return true;
}

// Repeats the dialog until a server's vaults have been read or the user gives up. The members hold
// the last input, so after a failure the dialog comes back filled in, except for the password.
bool ServerNode::mbInitFromDialog()
{
    for (;;) {
        AddServerDlg dialog;
        dialog.m_serverName = m_name;
        dialog.m_port = m_port;
        dialog.m_user = m_user;
        dialog.m_domain = m_domain;
        if (alertpane::prompter().runModal(dialog) != QDialog::Accepted || !dialog.m_connection)
            return false;
        m_name = hs::tree::normaliseServerName(dialog.m_serverName);
        m_port = dialog.m_port;
        m_user = dialog.m_user;
        m_domain = dialog.m_domain;
        m_password = dialog.m_password;
        if (!m_parent || !m_serverKey.mbOpen(m_parent->serversKey().mhKey(), m_name, hs::kUserKeyAccess, true)) {
            hs::tree::messageBox(registrySectionError(), MB_OK);
            return false;
        }
        // A server the tree lists already keeps its registry entry whatever happens here.
        const bool known = m_parent->mpFindServerNode(m_name, false, QString(), m_port) != nullptr;
        RefPtr<FVManager> connection = dialog.m_connection;
        if (mbReadVaults(connection.get())) {
            // The connection the dialog opened is kept, so the next mhGetServer can reuse it
            // instead of connecting again.
            m_server = connection->connection();
            return true;
        }
        // Nothing of the failed server stays behind.
        mvDropVaults();
        // The node's own handle is closed before the tree below it is deleted. For a server
        // already listed the key stays, because another node uses it.
        m_serverKey.mvClose();
        if (!known)
            m_parent->serversKey().mbDeleteKeyTree(m_name);
        m_password.clear();
    }
}

// Returns true once the old vault list has been replaced, even if reading the new one failed and
// left it empty; the tree must reload in that case too. False means the old nodes are still in
// place.
bool ServerNode::mbRefresh()
{
    // The login comes first: a refused or cancelled login leaves the vault
    // nodes and their remembered login settings as they were. A connection
    // that was lost since its last use fails its first call; it is opened
    // again once and the login repeated.
    RefPtr<FVManager> manager;
    QString user, password, domain;
    HRESULT hr = E_FAIL;
    for (int attempt = 0; attempt < 2; ++attempt) {
        ComPtr<IFVServer> server;
        if (FAILED(mhGetServer(server.put())) || !server)
            return false;
        manager = new FVManager;
        // Taken afresh for each attempt, because the failed login was given these variables and
        // may have changed them.
        user = m_user;
        password = m_password;
        domain = m_domain;
        hr = manager->mhLogin(server.get(), user, password, domain, false);
        // A failure on a live connection, such as a wrong password, is final. Only a failure with
        // the connection gone drops it and goes round once more; if the second attempt fails too,
        // its hr is reported below.
        if (SUCCEEDED(hr) || server->IsConnected() == S_OK)
            break;
        mvDropServer();
    }
    if (FAILED(hr)) {
        if (hr != E_VONK_CANCELLED_BY_USER)
            hs::tree::messageBox(
                hs::format(hs::tree::tsText(81, QStringLiteral("Failed to contact archive server.\nCause: %s")),
                           ErrCode(hr).moGetText()),
                MB_OK | MB_ICONERROR);
        return false;
    }
    // A refresh logs every vault out. A vault with an open document window
    // refuses that, and then nothing is refreshed: the vaults stay logged in
    // and their windows keep working on them. This is asked only once the
    // server answered: with the server stopped, the connection error is the
    // one message.
    for (VaultNode *vault : std::as_const(m_vaults)) {
        if (vault->mbRefusesLogOut())
            return false;
    }
    m_user = user;
    m_password = password;
    m_domain = domain;

    // The login settings are saved before the vault nodes go and restored at the end, once their
    // successors exist.
    gvSaveLoginSettings(m_name, m_savedLogins);
    // Clearing the whole subtree removes vaults the server no longer has. It is created again
    // empty below, and mbReadVaults adds an entry for each vault it can read.
    m_serverKey.mbDeleteKeyTree(kFileVaults);
    mvDropVaults();
    Registry fileVaults;
    fileVaults.mbOpen(m_serverKey.mhKey(), kFileVaults, hs::kUserKeyAccess, true);
    fileVaults.mvClose();

    if (!mbReadVaults(manager.get()))
        m_password.clear();
    if (m_window) {
        if (auto *port = findControlAs<QLineEdit>(m_window, kIdPort))
            port->setText(QString::number(m_port));
    }
    if (!m_vaults.isEmpty()) {
        if (TreeHost *host = mpoGetHost()) {
            QList<AdminNode *> nodes(m_vaults.begin(), m_vaults.end());
            host->mvReplaceNodes(nodes);
        }
    }
    gvRestoreLoginSettings(m_name, m_savedLogins);
    return true;
}

// Asks the server for its vaults and adds a node for each. Requires a logged-in manager and an
// open server key. False means the list or the server's own values failed; a single unreadable
// vault is reported and skipped, and the result is still true.
bool ServerNode::mbReadVaults(FVManager *manager)
{
    WaitCursor wait;
    QStringList vaults, extra;
    if (!manager || FAILED(manager->mhGetVaults(vaults, extra))) {
        hs::tree::messageBox(QStringLiteral("Failed to retrieve vaults for server ") + m_name, MB_OK | MB_ICONERROR);
        return false;
    }
    if (!m_serverKey.mbSetString(kLogin, m_user) || !m_serverKey.mbSetDword(kArchivePort, DWORD(m_port))) {
        hs::tree::messageBox(registrySectionError(), MB_OK);
        return false;
    }
    vaults += extra;
    // The values come back in this order and are picked by index below: 0 version, 1 description,
    // 2 database server, 3 database name. Change both together.
    const QStringList names = {QStringLiteral("FileVersion"), QStringLiteral("Description"), QStringLiteral("Server"),
                               QStringLiteral("SQLDbName")};
    SettingsLight settings;
    for (const QString &name : std::as_const(vaults)) {
        QStringList values;
        QString vaultId;
        HRESULT hr;
        {
            // The manager answers for whichever vault is current, so the lock is held from setting
            // the name through both reads; otherwise another user of the manager could switch
            // vaults in between.
            std::lock_guard<std::recursive_mutex> lock(manager->m_lock);
            manager->m_currentVault = name;
            hr = manager->mhGetValues(names, values);
            manager->mhGetValue(QStringLiteral("VaultID"), vaultId);
            manager->m_currentVault.clear();
        }
        if (FAILED(hr) || values.size() < names.size()) {
            hs::tree::messageBox(
                hs::format(QStringLiteral("Failed to read data about vault '%s' from the server."), name), MB_OK);
            continue;
        }
        RefPtr<VaultInfo> info(new VaultInfo);
        info->m_vaultName = name;
        info->m_databaseServer = values[2];
        info->m_databaseName = values[3];
        info->m_description = values[1];
        info->m_localFolder = settings.moGetShellRoot(name);
        if (info->m_localFolder.isEmpty())
            info->m_localFolder = hs::tree::tsText(28, QStringLiteral("<No local view>"));
        info->m_archiveVersion = values[0];
        const auto guid = Guid::parsePlain(vaultId.trimmed());
        // A missing or malformed VaultID does not cost the vault its node; it gets the null GUID
        // instead.
        info->m_vaultGuid = guid ? *guid : Guid::null();
        if (TreeHost *host = mpoGetHost())
            info->m_waitCmd = host->mpoGetWaitCmd();
        mbAddVault(info.get());
    }
    return true;
}

bool ServerNode::mbRemoveFromTree()
{
    const QString question = hs::format(
        hs::tree::tsText(29,
                         QStringLiteral("Are you sure you want to remove the server '%s' from the tree?\n"
                                        "(This will not affect the server itself or any file vaults on it.)")),
        m_name);
    if (hs::tree::messageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    // The root drops its reference to this node in the call, so nothing here may touch a member
    // afterwards.
    return m_parent && m_parent->mbRemoveServer(this);
}
