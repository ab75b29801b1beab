/*
 * Builds the tree branch for web API servers: server nodes, the vault nodes below them, their
 * property panes and the dialog that adds a server. Each server has a registry key of the current
 * user holding its URL and a cached list of vault names. gvGetServerNodes builds the tree from
 * that cache alone, and mvRefresh replaces cache and children with what the server answers. A
 * vault node made from the cache knows just its name, so its commands need a refresh first. Nodes
 * are reference-counted, and those handed to a caller carry a reference the caller must release.
 */
#include "modules/webservers/webapinodes.h"

#include "modules/webservers/nhcommon.h"
#include "modules/webservers/webapivault.h"

#include "outside/alertpane/msgbox.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spwebservices.h"
#include "outside/wordhall/controlid.h"
#include "shared/infra/settings.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace netharbor;

namespace netharbor {

namespace {

// The longest URL the add dialog takes.
constexpr int kMaxUrl = 2084;
const QString kDefaultPort = QStringLiteral("65453");

// Creates the controls under the ids by which AddZefWebServerDlg::OnInitDialog and moText find
// them later; no signal is connected here. The row counter is shared with the lambda, so the order
// of the calls is the order on screen.
void buildAddServer(QDialog &d)
{
    d.setWindowTitle(QStringLiteral("Add Web API Server"));
    auto *grid = new QGridLayout(&d);
    int row = 0;
    auto addEdit = [&](int labelId, int editId, const QString &caption) {
        auto *label = withId(new QLabel(caption, &d), labelId);
        auto *box = withId(new QLineEdit(&d), editId);
        label->setBuddy(box);
        grid->addWidget(label, row, 0);
        // Edit boxes span two columns because the HTTP and HTTPS buttons share one row in columns
        // 1 and 2.
        grid->addWidget(box, row, 1, 1, 2);
        ++row;
        return box;
    };
    addEdit(1076, AddZefWebServerDlg::idName, QStringLiteral("Name of Web API server:"));
    addEdit(1045, AddZefWebServerDlg::idHost, QStringLiteral("URL of Web API server:"));
    addEdit(1053, AddZefWebServerDlg::idPort, QStringLiteral("Port Number:"));
    auto *http = withId(new QRadioButton(QStringLiteral("HTTP"), &d), AddZefWebServerDlg::idHttp);
    auto *https = withId(new QRadioButton(QStringLiteral("HTTPS"), &d), AddZefWebServerDlg::idHttps);
    grid->addWidget(http, row, 1);
    grid->addWidget(https, row, 2);
    ++row;
    // Disabled for the user, but not just for show: the dialog reads the finished URL back from
    // this box when it tests and when it accepts.
    addEdit(1055, AddZefWebServerDlg::idPreview, QStringLiteral("Preview:"))->setEnabled(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(withId(new QPushButton(QStringLiteral("Test connection"), &d), AddZefWebServerDlg::idTest));
    buttons->addStretch(1);
    // The ids 1 for OK and 2 for Cancel are repeated as plain numbers in OnInitDialog and
    // mvChanged and must stay the same there.
    auto *ok = withId(new QPushButton(QStringLiteral("OK"), &d), 1);
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(withId(new QPushButton(QStringLiteral("Cancel"), &d), 2));
    buttons->addWidget(withId(new QPushButton(QStringLiteral("Help"), &d), AddZefWebServerDlg::idHelp));
    grid->addLayout(buttons, row, 0, 1, 3);
    d.resize(460, d.sizeHint().height());
}

// Lays out two empty rows for both kinds of pane. PropDlg::OnInitDialog fills in the texts and
// hides the second row for a server.
void buildPropPane(QDialog &d)
{
    auto *grid = new QGridLayout(&d);
    auto addRow = [&](int row, int labelId, int editId) {
        grid->addWidget(withId(new QLabel(&d), labelId), row, 0);
        auto *box = withId(new QLineEdit(&d), editId);
        box->setReadOnly(true);
        box->setEnabled(false);
        grid->addWidget(box, row, 1);
    };
    addRow(0, 1069, 1068);
    addRow(1, 1073, 1072);
    // The empty third row takes the spare height and keeps the two filled rows at the top.
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(1, 1);
}

} // namespace

const DlgResources *netharborResources()
{
    // Built on the first call and kept until the process ends, so the dialogs can hold the
    // returned pointer.
    static const DlgResources resources = [] {
        DlgResources r;
        r.mvAddTemplate(AddZefWebServerDlg::kTemplate, buildAddServer);
        r.mvAddTemplate(1067, buildPropPane);
        return r;
    }();
    return &resources;
}

QString webApiServersKey() { return hs::productRootKey() + QStringLiteral("\\Helmstead\\WebAPIServers"); }

bool gbSplitServerUrl(const QString &url, QString &host, QString &port)
{
    // "scheme:" then "//host:port"; the last colon ends the host.
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = url.at(i);
        // isLetterOrNumber also accepts letters outside ASCII, so the code limit is tested as
        // well.
        if (!(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.'))
            || c.unicode() > 127)
            return false;
    }
    const QString rest = url.mid(colon + 1);
    // Taking the last colon keeps a host that has colons itself in one piece: "//[::1]:80" gives
    // "[::1]" and "80".
    const qsizetype last = rest.lastIndexOf(QLatin1Char(':'));
    QString h = last < 0 ? QString() : rest.left(last);
    h.remove(QLatin1Char('/'));
    const QString p = last < 0 ? rest : rest.mid(last + 1);
    // A URL without a host or a port could never be reached.
    if (h.isEmpty() || p.isEmpty() || !p.at(0).isDigit())
        return false;
    host = h;
    port = p;
    return true;
}

void gvWriteWebAPIServerKey(const QString &name, const QString &url)
{
    Registry key;
    // The final true creates the key when it is absent, unlike openServerKey. If it cannot be
    // opened, nothing is stored and the caller is not told.
    if (key.mbOpen(HKEY_CURRENT_USER, webApiServersKey() + QLatin1Char('\\') + name, hs::kUserKeyAccess, true))
        key.mbSetString(QStringLiteral("URL"), url);
}

} // namespace netharbor

namespace {

// The decimal digits a port text starts with (0 when there are none).
long portNumberOf(const QString &port)
{
    const QString t = port.trimmed();
    qsizetype i = 0;
    while (i < t.size() && t.at(i).isDigit())
        ++i;
    return t.left(i).toLong();
}

QString propertiesTitle(const QString &name) { return name + QLatin1Char(' ') + text(1, QStringLiteral("Properties")); }

// The server's subkey, opened only (never created).
bool openServerKey(Registry &key, const QString &name)
{
    return key.mbOpen(HKEY_CURRENT_USER, webApiServersKey() + QLatin1Char('\\') + name, hs::kUserKeyAccess, false);
}

} // namespace

// --- ZefVaultNode ------------------------------------------------------------

ZefVaultNode::ZefVaultNode(ZefWebServerNode *parent, const QString &name) : m_parent(parent), m_name(name) {}

ZefVaultNode::~ZefVaultNode()
{
    delete m_pane.data();
    // The node owns one reference to its vault connection, taken over in mbLogin.
    if (m_manager)
        m_manager->Release();
}

QString ZefVaultNode::moGetName(NameType type) const { return type == ntFullName ? propertiesTitle(m_name) : m_name; }

QIcon ZefVaultNode::mhGetIcon(IconType) { return namedIcon(QStringLiteral("PNG_WEB_VAULTNODE")); }

// Logs in once and keeps the connection for later commands. It needs a filled moInfo, which comes
// from a refresh and not from the cached names.
bool ZefVaultNode::mbLogin()
{
    if (mbIsLoggedIn())
        return true;
    SpMgr *manager = nullptr;
    long userId = 0;
    if (!gbLoginToVault(moInfo, manager, userId))
        return false;
    // A user id of 0 or 1 is no vault user: the node keeps what it had.
    if (userId <= 1) {
        // The login did hand over a connection, so it is given back before the node refuses the
        // user.
        manager->Release();
        return false;
    }
    if (m_manager)
        m_manager->Release();
    // The connection and the user id belong together and are replaced together; the reference from
    // the login passes to the node.
    m_manager = manager;
    m_userId = userId;
    return true;
}

// Showing a vault requires a login, so the result is null when that fails. Otherwise the caller
// receives a reference of its own.
AdminNode *ZefVaultNode::mpoGetViewNode()
{
    if (!mbLogin())
        return nullptr;
    mlAddRef();
    return this;
}

// Fetches both texts of the pane and shows request failures itself. A login must have come first,
// as user names are read through m_manager; mpoGetViewNode sees to that.
bool ZefVaultNode::mbReadPaneTexts(QString &root, QString &user, QWidget *parent)
{
    const WebAPIClient client = m_parent->moClient();
    HttpResult r = client.moGetFileServerRoot(root);
    if (!r.success) {
        gvShowWebError(r.message, QString(), parent);
        return false;
    }
    int id = 0;
    r = client.moGetIndexingUser(m_name, id);
    if (!r.success) {
        gvShowWebError(r.message, QString(), parent);
        return false;
    }
    user = QStringLiteral("<None>");
    // Ids 0 and 1 stand for no indexing user and skip the name lookup. An id absent from the map
    // also keeps "<None>", through the default given to value.
    if (id > 1) {
        QMap<long, QString> names;
        if (!gbReadUserNames(m_manager, m_userId, names))
            return false;
        user = names.value(id, user);
    }
    return true;
}

QWidget *ZefVaultNode::mhCreateWindow(QWidget &parent, int cx, int cy, QObject &)
{
    // The node has one pane at a time, so the previous one goes before another is built.
    delete m_pane.data();
    QString root, user;
    // The texts are fetched before the pane exists, so a failed request leaves nothing to clean
    // up.
    if (!mbReadPaneTexts(root, user, &parent))
        return nullptr;
    auto *pane = new PropDlg(0, root, user, &parent);
    if (!pane->Create(1067, &parent)) {
        // A pane that could not be created is not yet held in m_pane, so it has to be deleted
        // here.
        delete pane;
        return nullptr;
    }
    m_pane = pane;
    pane->setGeometry(0, 0, cx, cy);
    pane->show();
    return pane;
}

// Guards each menu command in two stages: the record in the node is examined first, without a
// request, and then the server is asked whether it still has the vault. A node made from the cache
// has an empty moInfo and stops at the first stage.
bool ZefVaultNode::mbCheckConfigured(QWidget *parent)
{
    const QString refresh = text(57,
                                 QStringLiteral("Please refresh the server node to get the list and necessary "
                                                "information on configured vaults from the server."));
    // An empty database server names the embedded database, so only the
    // other fields must be filled.
    if (moInfo.Name.isEmpty() || moInfo.DatabaseName.isEmpty() || moInfo.ArchiveServer.isEmpty()
        || moInfo.ArchiveServerPort == 0) {
        messageBox(refresh, MB_ICONWARNING, parent);
        return false;
    }
    // moGetVault leaves this record untouched when the answer holds none, so the empty fields
    // tested below also reveal a vault that was removed on the server.
    VaultRegInfo now;
    const HttpResult r = m_parent->moClient().moGetVault(m_name, now);
    if (!r.success) {
        gvShowWebError(r.message, QString(), parent);
        return false;
    }
    if (now.Name.isEmpty() || now.DatabaseName.isEmpty() || now.ArchiveServer.isEmpty() || now.ArchiveServerPort == 0) {
        messageBox(text(58,
                        QStringLiteral("Vault not configured on the specified server. Please refresh the server "
                                       "node to get the list and necessary information on configured vaults "
                                       "from the server.")),
                   MB_ICONWARNING, parent);
        return false;
    }
    return true;
}

bool ZefVaultNode::mbConfigure(QWidget *parent)
{
    if (!mbLogin())
        return false;
    // Login succeeds for any id above 1, but only user 2 may change the configuration.
    if (m_userId != 2) {
        messageBox(text(56, QStringLiteral("Configuration restricted to \"Admin\" user")), MB_ICONWARNING, parent);
        return false;
    }
    const WebAPIClient client = m_parent->moClient();
    QString root;
    int indexingUser = 0;
    HttpResult r = client.moGetFileServerRoot(root);
    // The second request runs only after the first succeeded, so r holds the first failure and one
    // message is enough.
    if (r.success)
        r = client.moGetIndexingUser(m_name, indexingUser);
    if (!r.success) {
        gvShowWebError(r.message, QString(), parent);
        return false;
    }
    ConfigureVaultDlg dialog(m_manager, root, indexingUser, m_userId, parent);
    if (dialog.DoModal() != QDialog::Accepted)
        return false;
    // The settings are stored by two separate requests, the root first. If the second fails, the
    // root has already been changed on the server.
    r = client.moSetFileServerRoot(dialog.moGetPath());
    if (r.success)
        r = client.moSetIndexingUser(m_name, dialog.miGetIndexingUser());
    if (!r.success) {
        gvShowWebError(r.message, QString(), parent);
        return false;
    }
    return true;
}

// Takes over one reference to the manager and releases it whether or not the call succeeds, so a
// caller that still needs the connection must add one beforehand. The server is identified by its
// host alone.
bool ZefVaultNode::mbUnregisterInVault(SpMgr *manager, QWidget *parent)
{
    if (!manager)
        return false;
    const HRESULT hr = manager->mpoGetSp<SpWebServices>()->mhRemoveWebAPIServer(m_parent->moGetHost());
    // Released before the message box opens, so the connection is not held while the user reads
    // it; hr already has the result.
    manager->Release();
    if (FAILED(hr)) {
        gvShowWebError(text(59, QStringLiteral("Could not save information to the database")), QString(), parent);
        return false;
    }
    return true;
}

bool ZefVaultNode::mbDeleteFromServer(QWidget *parent)
{
    const HttpResult r = m_parent->moClient().moRemoveVault(m_name);
    if (!r.success)
        gvShowWebError(r.message, QString(), parent);
    return r.success;
}

void ZefVaultNode::mvUncacheVaultName()
{
    Registry key;
    QStringList names;
    if (!openServerKey(key, m_parent->moGetServerName()) || !key.mbGetMultiString(QStringLiteral("Vaults"), names))
        return;
    // The value is deleted first and written back only when names remain: "A" and "B" without "b"
    // leave "A", while removing the sole name leaves no value at all.
    key.mbDeleteValue(QStringLiteral("Vaults"));
    for (qsizetype i = 0; i < names.size(); ++i) {
        // The comparison ignores case, and only the first match is taken out.
        if (names[i].compare(m_name, Qt::CaseInsensitive) == 0) {
            names.removeAt(i);
            break;
        }
    }
    if (!names.isEmpty())
        key.mbSetMultiString(QStringLiteral("Vaults"), names);
}

// The order matters: confirm, look up the vault on its archive server, unregister in the vault,
// delete on the web server and last of all drop the cached name. A failure ends the sequence, so
// the name stays cached until the server has let go of the vault.
bool ZefVaultNode::mbRemove(QWidget *parent)
{
    QString question = text(39,
                            QStringLiteral("Are you sure you want to remove the vault '%s' from the "
                                           "configuration? (This will not affect the vault itself)."));
    question.replace(QLatin1String("%s"), m_name);
    if (messageBox(question, MB_YESNO | MB_ICONQUESTION, parent) == IDNO)
        return false;
    bool found = false;
    if (FAILED(ghFindVaultOnArchiveServer(moInfo.ArchiveServer, moInfo.ArchiveServerPort, moInfo.Name, found))) {
        gvShowWebError(text(60, QStringLiteral("Could not retrieve vault details from archive server.")), QString(),
                       parent);
        return false;
    }
    // A vault the archive server does not know cannot be logged into. Its entry is then removed
    // from the web server without the unregistering step.
    if (found) {
        if (!mbLogin())
            return false;
        // mbUnregisterInVault releases what it is given; this extra reference keeps the node's own
        // connection valid.
        m_manager->AddRef();
        if (!mbUnregisterInVault(m_manager, parent))
            return false;
    }
    if (!mbDeleteFromServer(parent))
        return false;
    mvUncacheVaultName();
    return true;
}

QList<ZefVaultNode::MenuItem> ZefVaultNode::moMenuItems() const
{
    return {{cmdProperties, text(1, QStringLiteral("Properties"))},
            {cmdConfigure, text(54, QStringLiteral("Configure"))},
            {cmdRemove, text(55, QStringLiteral("Remove"))}};
}

AdminNode::ContextMenuCmd ZefVaultNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created)
{
    if (created)
        *created = nullptr;
    QMenu menu(parent);
    for (const MenuItem &item : moMenuItems())
        menu.addAction(item.text)->setData(item.command);
    // A menu closed without a choice returns null, which becomes cmcNone. Otherwise the command
    // number stored in the action goes to meOnCommand.
    QAction *chosen = menu.exec(at);
    return chosen ? meOnCommand(parent, chosen->data().toInt(), created) : cmcNone;
}

AdminNode::ContextMenuCmd ZefVaultNode::meOnCommand(QWidget *parent, int command, AdminNode **created)
{
    if (created)
        *created = nullptr;
    switch (command) {
    case cmdProperties:
        if (!mbCheckConfigured(parent))
            return cmcNone;
        // Getting the view node includes the login, and the reference it adds passes to the caller
        // through created.
        if (created)
            *created = mpoGetViewNode();
        return cmcOpened;
    case cmdConfigure:
        if (mbCheckConfigured(parent))
            mbConfigure(parent);
        // Configuring changes nothing the tree shows, so the result is the same whether it
        // succeeded or not.
        return cmcNone;
    case cmdRemove:
        // The left side is evaluated first, so the removal question appears only for a vault that
        // passed the check. cmcDeleted needs every step of mbRemove to succeed.
        return mbCheckConfigured(parent) && mbRemove(parent) ? cmcDeleted : cmcNone;
    default:
        return cmcNone;
    }
}

// --- PropDlg -----------------------------------------------------------------

PropDlg::PropDlg(int kind, const QString &first, const QString &second, QWidget *parent)
    : CDllDlg(netharborResources(), 1067, parent)
    , m_kind(kind)
    , m_first(first)
    , m_second(second)
{}

bool PropDlg::OnInitDialog()
{
    mbInitStrWnd(this, QStringLiteral("PropDlg"));
    auto *label1 = findControlAs<QLabel>(this, 1069);
    auto *edit1 = findControlAs<QLineEdit>(this, 1068);
    auto *label2 = findControlAs<QLabel>(this, 1073);
    auto *edit2 = findControlAs<QLineEdit>(this, 1072);
    // The texts need all four controls, so the dialog fails to open if the template lacks one.
    if (!label1 || !edit1 || !label2 || !edit2)
        return false;
    // Kind 1 is a server: its URL arrives as the second text and goes into the first row. Any
    // other kind is a vault and uses both rows. The captions come from the sections of the dialogs
    // that edit the same values.
    if (m_kind == 1) {
        label1->setText(
            sectionText(QStringLiteral("AddZefWebServerDlg"), 1045, QStringLiteral("URL of WebAPI server:")));
        edit1->setText(m_second);
        label2->hide();
        edit2->hide();
    } else {
        label1->setText(sectionText(QStringLiteral("ConfigureVaultDlg"), 103, QStringLiteral("File Server Root:")));
        edit1->setText(m_first);
        label2->setText(sectionText(QStringLiteral("ConfigureVaultDlg"), 1051, QStringLiteral("Indexing User:")));
        edit2->setText(m_second);
    }
    return true;
}

// --- AddZefWebServerDlg ------------------------------------------------------

AddZefWebServerDlg::AddZefWebServerDlg(QWidget *parent) : CDllDlg(netharborResources(), kTemplate, parent)
{
    setObjectName(QStringLiteral("AddZefWebServerDlg"));
}

// A missing control gives an empty text, which the checks for required fields treat like a box
// left blank.
QString AddZefWebServerDlg::moText(int id) const
{
    auto *box = findControlAs<QLineEdit>(const_cast<AddZefWebServerDlg *>(this), id);
    return box ? box->text() : QString();
}

bool AddZefWebServerDlg::OnInitDialog()
{
    mbInitStrWnd(this, QStringLiteral("AddZefWebServerDlg"));
    auto *port = findControlAs<QLineEdit>(this, idPort);
    auto *http = findControlAs<QRadioButton>(this, idHttp);
    auto *https = findControlAs<QRadioButton>(this, idHttps);
    if (!port || !http || !https)
        return false;
    // Set before the signals are connected. The later connections use clicked, which setChecked
    // does not emit, so only the user's choice triggers them.
    http->setChecked(true);
    for (int id : {idName, idHost, idPort}) {
        // The id is captured by value because the loop variable is gone when the signal arrives.
        // Editing the name passes false, since the name has no part in enabling the buttons.
        if (auto *box = findControlAs<QLineEdit>(this, id))
            connect(box, &QLineEdit::textChanged, this, [this, id] { mvChanged(id != idName); });
    }
    connect(http, &QRadioButton::clicked, this, [this] { mvChanged(false); });
    connect(https, &QRadioButton::clicked, this, [this] { mvChanged(false); });
    if (auto *test = findControlAs<QPushButton>(this, idTest))
        connect(test, &QPushButton::clicked, this, [this] { mbTestConnection(true); });
    if (auto *ok = findControlAs<QPushButton>(this, 1))
        connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    if (auto *cancel = findControlAs<QPushButton>(this, 2))
        connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    if (auto *help = findControlAs<QPushButton>(this, idHelp))
        connect(help, &QPushButton::clicked, this, [this] {
            StrWnd::mbShowHelpOrTell(this, QStringLiteral("WebAPIAddServerDlg"), QStringLiteral("Netharbor"));
        });
    port->setText(kDefaultPort);
    // The host is still empty here, so this call shows the first preview and disables both Test
    // connection and OK.
    mvChanged(true);
    return true;
}

void AddZefWebServerDlg::mvChanged(bool hostOrPort)
{
    const QString host = moText(idHost);
    const QString port = moText(idPort);
    auto *https = findControlAs<QRadioButton>(this, idHttps);
    const QString scheme = https && https->isChecked() ? QStringLiteral("https") : QStringLiteral("http");
    if (auto *preview = findControlAs<QLineEdit>(this, idPreview))
        preview->setText(QStringLiteral("%1://%2:%3").arg(scheme, host, port));
    m_tested = false;
    if (hostOrPort) {
        const bool both = !host.isEmpty() && !port.isEmpty();
        // Both actions need a host and a port. A missing name does not disable them; accept
        // reports it. The cast gives the list a single type together with the plain 1.
        for (int id : {int(idTest), 1})
            if (QWidget *w = findControl(this, id))
                w->setEnabled(both);
    }
}

// tell governs the success message alone; failures are shown in either case. accept passes false,
// so a good connection simply closes the dialog.
bool AddZefWebServerDlg::mbTestConnection(bool tell)
{
    const QString host = moText(idHost);
    const QString port = moText(idPort);
    if (host.isEmpty() || port.isEmpty()) {
        messageBox(text(100, QStringLiteral("Port Number, Name and URI of the Web API server cannot be be empty.")),
                   MB_ICONERROR, this);
        return false;
    }
    const WebAPIClient client(host, port, !moText(idPreview).contains(QLatin1String("http://")));
    // The root itself is not used; reading it shows that the server answers configuration
    // requests.
    QString root;
    const HttpResult r = client.moGetFileServerRoot(root);
    m_tested = r.success;
    if (r.success) {
        if (tell)
            messageBox(text(102, QStringLiteral("Connection to the Web API server succeeded.")), MB_ICONINFORMATION,
                       this);
        return true;
    }
    messageBox(r.message.isEmpty() ? text(103, QStringLiteral("Connection to the Web API server failed.")) : r.message,
               MB_ICONERROR, this);
    return false;
}

void AddZefWebServerDlg::accept()
{
    if (moText(idName).isEmpty() || moText(idHost).isEmpty() || moText(idPort).isEmpty()) {
        messageBox(text(100, QStringLiteral("Port Number, Name and URI of the Web API server cannot be be empty.")),
                   MB_ICONERROR, this);
        return;
    }
    // A successful test made with the button is reused, because any edit since then would have
    // cleared m_tested.
    if (!m_tested && !mbTestConnection(false))
        return;
    // The preview is what the test judged the scheme by, so the stored URL agrees with it. Name
    // and URL are set only after the last check, and a URL beyond kMaxUrl keeps the dialog open.
    const QString url = moText(idPreview);
    if (url.size() > kMaxUrl)
        return;
    m_name = moText(idName);
    m_url = url;
    CDllDlg::accept();
}

// --- ZefWebServerNode --------------------------------------------------------

ZefWebServerNode::ZefWebServerNode(AdminNode *parent) : m_parent(parent) {}

ZefWebServerNode::~ZefWebServerNode()
{
    mvReleaseChildren();
    delete m_pane.data();
}

QIcon ZefWebServerNode::mhGetIcon(IconType) { return namedIcon(QStringLiteral("PNG_WEBAPI_SERVER")); }

QString ZefWebServerNode::moGetName(NameType type) const
{
    return type == ntFullName ? propertiesTitle(m_name) : m_name;
}

// Changes nothing when the URL cannot be split, so a node never holds a host from one URL and a
// port from another.
bool ZefWebServerNode::mbSetServer(const QString &name, const QString &url)
{
    QString host, port;
    if (!gbSplitServerUrl(url, host, port))
        return false;
    m_name = name;
    m_host = host;
    m_port = port;
    m_url = url;
    return true;
}

// A new client is made for each call from the current fields, so it follows a later mbSetServer.
WebAPIClient ZefWebServerNode::moClient() const
{
    return WebAPIClient(m_host, m_port, !m_url.contains(QLatin1String("http://")));
}

QStringList ZefWebServerNode::moChildNames() const
{
    QStringList names;
    for (const ZefVaultNode *c : m_children)
        names << c->moGetName(ntTreeText);
    return names;
}

void ZefWebServerNode::mvReleaseChildren()
{
    // Each node leaves the list before its reference is dropped, so the list never holds a pointer
    // to a deleted node. A node someone else still references lives on outside the list.
    while (!m_children.isEmpty())
        m_children.takeFirst()->mlRelease();
}

// Fills the tree without contacting the server. The nodes get a name but an empty moInfo, and a
// missing key or value leaves the server without children.
void ZefWebServerNode::mvLoadVaultsFromCache()
{
    mvReleaseChildren();
    Registry key;
    QStringList names;
    if (!openServerKey(key, m_name) || !key.mbGetMultiString(QStringLiteral("Vaults"), names))
        return;
    for (const QString &name : std::as_const(names)) {
        auto *node = new ZefVaultNode(this, name);
        // This is the reference of m_children, which mvReleaseChildren gives back.
        node->mlAddRef();
        m_children.append(node);
    }
}

void ZefWebServerNode::mvRefresh(QWidget *parent)
{
    // The cached names go first: a server that does not answer leaves no
    // vaults that look current.
    {
        Registry key;
        if (openServerKey(key, m_name))
            key.mbDeleteValue(QStringLiteral("Vaults"));
    }
    mvReleaseChildren();
    QList<VaultRegInfo> vaults;
    const HttpResult r = moClient().moGetVaults(vaults);
    if (!r.success) {
        gvShowWebError(r.message, QString(), parent);
        return;
    }
    QStringList names;
    for (const VaultRegInfo &v : std::as_const(vaults)) {
        auto *node = new ZefVaultNode(this, v.Name);
        // The full record is what a node from the cache lacks; with it the vault can be logged
        // into and configured.
        node->moInfo = v;
        node->mlAddRef();
        m_children.append(node);
        names << v.Name;
    }
    Registry key;
    // The key is opened but not created, so a server whose key has been removed in the meantime
    // does not come back through a refresh.
    if (!openServerKey(key, m_name))
        return;
    key.mbDeleteValue(QStringLiteral("Vaults"));
    // An empty vault list is stored as no value at all, which mvLoadVaultsFromCache reads as no
    // children.
    if (!names.isEmpty())
        key.mbSetMultiString(QStringLiteral("Vaults"), names);
}

void ZefWebServerNode::mvGetChildren(QList<AdminNode *> &out)
{
    // Listing the children sends a request and builds new nodes, so pointers from an earlier call
    // are not the ones in m_children afterwards.
    mvRefresh();
    for (ZefVaultNode *c : std::as_const(m_children)) {
        c->mlAddRef();
        out.append(c);
    }
}

AdminNode *ZefWebServerNode::mpoGetViewNode()
{
    mlAddRef();
    return this;
}

QWidget *ZefWebServerNode::mhCreateWindow(QWidget &parent, int cx, int cy, QObject &)
{
    delete m_pane.data();
    // The URL is already in the node, so unlike a vault's pane this one needs neither a login nor
    // a request.
    auto *pane = new PropDlg(1, QString(), m_url, &parent);
    if (!pane->Create(1067, &parent)) {
        delete pane;
        return nullptr;
    }
    m_pane = pane;
    pane->setGeometry(0, 0, cx, cy);
    pane->show();
    return pane;
}

bool ZefWebServerNode::mbAddServer(QWidget *parent)
{
    AddZefWebServerDlg dialog(parent);
    if (dialog.DoModal() != QDialog::Accepted)
        return false;
    const QString name = dialog.moGetName();
    const QString url = dialog.moGetUrl();
    Registry servers;
    if (servers.mbOpen(HKEY_CURRENT_USER, webApiServersKey(), hs::kUserKeyAccess, true)) {
        QString sub;
        for (DWORD i = 0; servers.mbEnumKey(i, &sub, nullptr, nullptr); ++i) {
            bool same = sub.compare(name, Qt::CaseInsensitive) == 0;
            if (!same) {
                Registry key;
                QString known;
                same = openServerKey(key, sub) && key.mbGetString(QStringLiteral("URL"), known)
                    && known.compare(url, Qt::CaseInsensitive) == 0;
            }
            if (same) {
                messageBox(text(53, QStringLiteral("Server is already added")), MB_ICONWARNING, parent);
                return false;
            }
        }
    }
    // Splitting comes before storing, so a URL that cannot be split never reaches the registry.
    if (!mbSetServer(name, url))
        return false;
    // The key must exist before the refresh: mvRefresh opens it without creating it and would
    // otherwise not cache the vault names.
    gvWriteWebAPIServerKey(name, url);
    mvRefresh(parent);
    return true;
}

// Takes over the reference to the manager, as mbUnregisterInVault does, and releases it on success
// and failure alike. Host, port number and the secure flag are stored in the vault's database.
bool ZefWebServerNode::mbRegisterInVault(SpMgr *manager, QWidget *parent)
{
    if (!manager)
        return false;
    const HRESULT hr = manager->mpoGetSp<SpWebServices>()->mhAddOrUpdateWebAPIServer(
        m_host, portNumberOf(m_port), !m_url.contains(QLatin1String("http://")));
    manager->Release();
    if (FAILED(hr)) {
        gvShowWebError(text(59, QStringLiteral("Could not save information to the database")), QString(), parent);
        return false;
    }
    return true;
}

bool ZefWebServerNode::mbPostVault(const VaultRegInfo &vault, QWidget *parent)
{
    const HttpResult r = moClient().moAddVault(vault);
    if (!r.success)
        gvShowWebError(r.message, QString(), parent);
    return r.success;
}

bool ZefWebServerNode::mbAddVault(AdminNode **created, QWidget *parent)
{
    if (created)
        *created = nullptr;
    AddZefVaultDlg dialog(parent);
    if (dialog.DoModal() != QDialog::Accepted)
        return false;
    const VaultRegInfo vault = dialog.moGetSelectedVault();
    SpMgr *manager = nullptr;
    long userId = 0;
    if (!gbLoginToVault(vault, manager, userId))
        return false;
    // The server is registered in the vault first, and the vault is posted to the server only if
    // that worked. The connection is released inside mbRegisterInVault, so there is nothing to
    // release here on either path.
    if (!mbRegisterInVault(manager, parent) || !mbPostVault(vault, parent))
        return false;
    // The new vault's node comes from the server's answer; created stays null.
    mvRefresh(parent);
    return true;
}

bool ZefWebServerNode::mbRemoveServer(QWidget *parent)
{
    QString question = text(47,
                            QStringLiteral("Are you sure you want to remove the Web API server '%s' from the "
                                           "tree?\n This will not affect the webserver itself or any "
                                           "configurations on it."));
    question.replace(QLatin1String("%s"), m_name);
    if (messageBox(question, MB_YESNO | MB_ICONQUESTION, parent) != IDYES)
        return false;
    Registry servers;
    if (!servers.mbOpen(HKEY_CURRENT_USER, webApiServersKey(), hs::kUserKeyAccess, true))
        return false;
    // Deletes the server's key with everything below it, the cached vault names included. No
    // request is sent to the server.
    return servers.mbDeleteKeyTree(m_name);
}

QList<ZefWebServerNode::MenuItem> ZefWebServerNode::moMenuItems() const
{
    return {{cmdProperties, text(1, QStringLiteral("Properties"))},
            {cmdAddVault, text(11, QStringLiteral("Add Vault"))},
            {cmdRemove, text(46, QStringLiteral("Remove Server"))},
            {cmdRefresh, text(52, QStringLiteral("Refresh"))}};
}

AdminNode::ContextMenuCmd ZefWebServerNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created)
{
    if (created)
        *created = nullptr;
    QMenu menu(parent);
    for (const MenuItem &item : moMenuItems())
        menu.addAction(item.text)->setData(item.command);
    QAction *chosen = menu.exec(at);
    return chosen ? meOnCommand(parent, chosen->data().toInt(), created) : cmcNone;
}

AdminNode::ContextMenuCmd ZefWebServerNode::meOnCommand(QWidget *parent, int command, AdminNode **created)
{
    if (created)
        *created = nullptr;
    switch (command) {
    case cmdProperties:
        if (created)
            *created = mpoGetViewNode();
        // Without a place to put the node no reference is taken, since nobody could release it.
        return created ? cmcOpened : cmcNone;
    case cmdAddVault:
        return mbAddVault(created, parent) ? cmcSelect : cmcNone;
    case cmdRemove:
        return mbRemoveServer(parent) ? cmcDeleted : cmcNone;
    case cmdRefresh:
        mvRefresh(parent);
        // A reload is asked for even when the server did not answer, because mvRefresh has already
        // removed the old children.
        return cmcReload;
    default:
        return cmcNone;
    }
}

// --- the branch's exports ----------------------------------------------------

namespace netharbor {

// Appends a node for each usable server key and works from the registry alone, so an unreachable
// server does not hold up the tree. Other kinds add nothing.
void gvGetServerNodes(int kind, AdminNode *parent, QList<AdminNode *> &nodes)
{
    if (kind != kWebApiServersKind)
        return;
    Registry servers;
    if (!servers.mbOpen(HKEY_CURRENT_USER, webApiServersKey(), hs::kUserKeyAccess, true))
        return;
    QString name;
    for (DWORD i = 0; servers.mbEnumKey(i, &name, nullptr, nullptr); ++i) {
        Registry key;
        QString url;
        if (!key.mbOpen(HKEY_CURRENT_USER, webApiServersKey() + QLatin1Char('\\') + name, hs::kUserKeyAccess, true)
            || !key.mbGetString(QStringLiteral("URL"), url))
            continue;
        auto *node = new ZefWebServerNode(parent);
        node->mlAddRef();
        if (!node->mbSetServer(name, url)) {
            // Dropping the reference just taken disposes of the node; a key with an unusable URL
            // is passed over and the rest are still listed.
            node->mlRelease();
            continue;
        }
        node->mvLoadVaultsFromCache();
        nodes.append(node);
    }
}

// Runs the add dialog on a node that is not yet in the tree. The caller gets it with one
// reference, or null when the user cancels, the server is already known or its URL cannot be used.
AdminNode *gpoCreateServerNode(AdminNode *parent)
{
    auto *node = new ZefWebServerNode(parent);
    node->mlAddRef();
    if (node->mbAddServer())
        return node;
    node->mlRelease();
    return nullptr;
}

void gvRefreshServers(AdminNode *parent)
{
    if (!parent)
        return;
    QList<AdminNode *> children;
    parent->mvGetChildren(children);
    for (AdminNode *child : std::as_const(children)) {
        // A null entry ends the refreshing, but the loop below steps over it and still releases
        // the children behind it.
        if (!child)
            break;
        // Only the web API server nodes: another module's node of this
        // branch is left alone.
        if (child->moGetClassID() == CLSID_ZefWebServerNode)
            static_cast<ZefWebServerNode *>(child)->mvRefresh();
    }
    // mvGetChildren added a reference to each child, the skipped nodes of other modules included,
    // so all of them are released here.
    for (AdminNode *child : std::as_const(children))
        if (child)
            child->mlRelease();
}

} // namespace netharbor
