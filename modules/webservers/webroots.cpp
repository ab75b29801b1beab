// The vaults a web access configuration publishes and their favourite
// folders: the two node classes with their commands, the vault and favourite
// dialogs, the export right test and the web server's operations on them.
// Every request goes through WebServerNode::mvCall, so it runs off the
// user-interface thread behind the module's wait dialog.

#include "modules/webservers/nhcommon.h"
#include "modules/webservers/webservernode.h"

#include "outside/alertpane/msgbox.h"
#include "outside/folderpick/folderpickdlg.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/ivaultnode.h"
#include "shared/adminbase/shellids.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/errcode.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace netharbor {

namespace {

// The system permission to export folders to the web.
constexpr unsigned kExportRight = 128;

// The texts carry "%s" rather than Qt's "%1", so arg() would not fill them. The text comes by
// value, which lets the replacement work on a copy.
QString withName(QString text, const QString &name) { return text.replace(QLatin1String("%s"), name); }

// The ids 1 for OK and 2 for Cancel are the ones connectButtons looks up later; the buttons do
// nothing until then.
void addButtons(QDialog &d, QBoxLayout *column)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = withId(new QPushButton(QStringLiteral("OK"), &d), 1);
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(withId(new QPushButton(QStringLiteral("Cancel"), &d), 2));
    column->addLayout(buttons);
}

// The lambda calls accept() through the virtual function, so the OK button reaches an override
// such as WebFavEditDlg::accept, which copies the fields before closing. A button that is missing
// is skipped.
void connectButtons(QDialog *d)
{
    if (auto *ok = findControlAs<QPushButton>(d, 1))
        QObject::connect(ok, &QPushButton::clicked, d, [d] { d->accept(); });
    if (auto *cancel = findControlAs<QPushButton>(d, 2))
        QObject::connect(cancel, &QPushButton::clicked, d, [d] { d->reject(); });
}

// The vault node's description; the pointer stays valid while the node lives.
VaultInfo *vaultInfo(IVaultNode *vault)
{
    // A null vault or one without a description gives null, which callers test before they use the
    // vault itself.
    VaultInfo *info = vault ? vault->mpoGetVaultInfo() : nullptr;
    if (info)
        info->Release(); // the node keeps its own reference
    return info;
}

// Keeps a node alive while one of its own commands may release it.
class NodeHold
{
public:
    explicit NodeHold(AdminNode *node) : m_node(node) { m_node->mlAddRef(); }
    ~NodeHold() { m_node->mlRelease(); }
    NodeHold(const NodeHold &) = delete;
    NodeHold &operator=(const NodeHold &) = delete;

private:
    AdminNode *m_node;
};

} // namespace

// Drops the first character of the text form and keeps the next 36, the length of a GUID with its
// hyphens (32 digits and 4 hyphens). Adding and removing both use this form, so the web server is
// given the same key each time.
QString goVaultGuidText(const Guid &vault) { return vault.toString().mid(1, 36).toLower(); }

// Splits a picked folder into the favourite's name and its path below the root: "$\Docs\Plans"
// gives "Plans" and "\Docs\Plans". The root "$" has no backslash, so it gives the name "$" and an
// empty path. Trailing backslashes are dropped for the name but stay in the path.
QPair<QString, QString> goFavouriteFromFolder(const QString &folderPath)
{
    QString trimmed = folderPath;
    while (trimmed.endsWith(QLatin1Char('\\')))
        trimmed.chop(1);
    const QString name = trimmed.mid(trimmed.lastIndexOf(QLatin1Char('\\')) + 1);
    const qsizetype first = folderPath.indexOf(QLatin1Char('\\'));
    return {name, first < 0 ? QString() : folderPath.mid(first)};
}

// Tests the right of the user logged in to the vault. A vault without a description or a manager
// gives false with no message from here; a failed query and a missing right each show their own.
bool gbHasExportRight(IVaultNode *vault, QWidget *parent)
{
    VaultInfo *info = vaultInfo(vault);
    // Logs in to the vault when it is not logged in yet.
    SpMgr *mgr = info ? vault->mpoGetSpMgr(QString(), QString(), false, 1) : nullptr;
    if (!mgr)
        return false;
    auto *users = mgr->mpoGetSp<SpUser>();
    const HRESULT hr = users ? users->mhHasSystemRight(long(info->m_userId), kExportRight) : E_NOINTERFACE;
    if (FAILED(hr)) {
        messageBox(ErrCode(hr).moGetText(), MB_ICONERROR, parent);
        return false;
    }
    // S_FALSE is a success code that FAILED lets through, so the answer "no right" needs this test
    // of its own.
    if (hr == S_FALSE) {
        messageBox(nhText(31, QStringLiteral("You have no right to export folders to the web from this vault.")),
                   MB_ICONINFORMATION, parent);
        return false;
    }
    return true;
}

// Builds the controls with an empty list; WebRootEditDlg::OnInitDialog finds the list by its id,
// fills it and connects the buttons.
void gvBuildWebRootEdit(QDialog &d)
{
    d.setWindowTitle(QStringLiteral("Add Vault"));
    auto *column = new QVBoxLayout(&d);
    auto *row = new QHBoxLayout;
    auto *label = new QLabel(QStringLiteral("Vault:"), &d);
    auto *list = withId(new QComboBox(&d), WebRootEditDlg::idVault);
    label->setBuddy(list);
    row->addWidget(label);
    row->addWidget(list, 1);
    column->addLayout(row);
    addButtons(d, column);
    d.resize(380, d.sizeHint().height());
}

// Builds the controls that WebFavEditDlg::OnInitDialog finds by id. That method gives up when one
// of the three fields is missing, so the ids here and there must agree.
void gvBuildWebFavEdit(QDialog &d)
{
    d.setWindowTitle(QStringLiteral("Favourite Properties"));
    auto *column = new QVBoxLayout(&d);
    auto *grid = new QGridLayout;
    auto *nameLabel = new QLabel(QStringLiteral("Name:"), &d);
    auto *name = withId(new QLineEdit(&d), WebFavEditDlg::idName);
    nameLabel->setBuddy(name);
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(name, 0, 1);
    auto *descriptionLabel = new QLabel(QStringLiteral("Description:"), &d);
    auto *description = withId(new QLineEdit(&d), WebFavEditDlg::idDescription);
    descriptionLabel->setBuddy(description);
    grid->addWidget(descriptionLabel, 1, 0);
    grid->addWidget(description, 1, 1);
    auto *pathLabel = new QLabel(QStringLiteral("Vault Path:"), &d);
    auto *path = withId(new QPlainTextEdit(&d), WebFavEditDlg::idPath);
    // The path is for reading only: mbEditFavourite takes it from the node and not from this
    // field.
    path->setReadOnly(true);
    // A long path wraps anywhere: it has no blanks to break at.
    path->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    path->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room for three lines of text and 12 pixels around them: a line spacing of 16 gives a height
    // of 60.
    path->setFixedHeight(path->fontMetrics().lineSpacing() * 3 + 12);
    pathLabel->setBuddy(path);
    grid->addWidget(pathLabel, 2, 0, Qt::AlignTop);
    grid->addWidget(path, 2, 1);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    addButtons(d, column);
    d.resize(400, d.sizeHint().height());
}

} // namespace netharbor

using namespace netharbor;

// --- the dialogs -------------------------------------------------------------------

WebRootEditDlg::WebRootEditDlg(WebServerNode *server, QWidget *parent)
    : CDllDlg(gpoWebServerResources(), kTemplate, parent)
{
    setObjectName(QStringLiteral("WebRootEditDlg"));
    // The nodes come with one reference apiece, which the destructor gives back. The chosen node
    // in mpoVaultNode is borrowed from this list, so whoever needs it after the dialog is gone
    // must take a reference.
    server->mvGetVaultNodes(m_vaults);
}

WebRootEditDlg::~WebRootEditDlg()
{
    for (AdminNode *vault : std::as_const(m_vaults))
        vault->mlRelease();
}

bool WebRootEditDlg::OnInitDialog()
{
    mbInitStrWnd(this, QStringLiteral("WebRootEditDlg"));
    auto *list = findControlAs<QComboBox>(this, idVault);
    if (!list)
        return false;
    for (qsizetype i = 0; i < m_vaults.size(); ++i) {
        // A vault node without a description is still listed, under its tree name and with empty
        // brackets for the server.
        const VaultInfo *info = vaultInfo(hs::vaultNodeInterface(m_vaults[i]));
        const QString name = info ? info->m_vaultName : m_vaults[i]->moGetName(AdminNode::ntTreeText);
        const QString server = info ? info->m_archiveServer : QString();
        // The item carries its index in m_vaults, which mvChoose uses to find the node, so the
        // choice does not depend on the text. The server name tells vaults of the same name apart.
        list->addItem(name + QStringLiteral("  (") + server + QLatin1Char(')'), int(i));
    }
    connect(list, &QComboBox::currentIndexChanged, this,
            [this, list](int index) { mvChoose(list->itemData(index).toInt()); });
    if (!m_vaults.isEmpty()) {
        list->setCurrentIndex(0);
        // Called directly because the first item added to an empty combo box becomes current by
        // itself. Setting index 0 again then sends no change signal, and without this call an OK
        // on the untouched list would find no chosen node.
        mvChoose(0);
    }
    connectButtons(this);
    list->setFocus();
    return true;
}

// Copies the chosen vault's values out for the caller. An index outside the list leaves the
// earlier choice in place, while a node without a description gives an empty name and server and a
// default GUID.
void WebRootEditDlg::mvChoose(int index)
{
    if (index < 0 || index >= m_vaults.size())
        return;
    mpoVaultNode = m_vaults[index];
    const VaultInfo *info = vaultInfo(hs::vaultNodeInterface(mpoVaultNode));
    moVaultName = info ? info->m_vaultName : QString();
    moVaultGuid = info ? info->m_vaultGuid : Guid();
    moArchiveServer = info ? info->m_archiveServer : QString();
}

WebFavEditDlg::WebFavEditDlg(QWidget *parent) : CDllDlg(gpoWebServerResources(), kTemplate, parent)
{
    setObjectName(QStringLiteral("WebFavEditDlg"));
}

// Shows the values the caller stored in moName, moDescription and moPath, so they must be set
// before the dialog runs.
bool WebFavEditDlg::OnInitDialog()
{
    mbInitStrWnd(this, QStringLiteral("WebFavEditDlg"));
    auto *name = findControlAs<QLineEdit>(this, idName);
    auto *description = findControlAs<QLineEdit>(this, idDescription);
    auto *path = findControlAs<QPlainTextEdit>(this, idPath);
    if (!name || !description || !path)
        return false;
    name->setText(moName);
    description->setText(moDescription);
    path->setPlainText(moPath);
    connectButtons(this);
    name->setFocus();
    return true;
}

// Hands the edited name and description back through the same members the dialog was filled from.
// Cancel does not come here, so the members then keep their old values. With a field missing the
// dialog stays open.
void WebFavEditDlg::accept()
{
    auto *name = findControlAs<QLineEdit>(this, idName);
    auto *description = findControlAs<QLineEdit>(this, idDescription);
    if (!name || !description)
        return;
    moName = name->text();
    moDescription = description->text();
    CDllDlg::accept();
}

// --- favourites --------------------------------------------------------------------

WebFavouriteNode::WebFavouriteNode(WebServerNode *server, WebConfigurationNode *configuration, WebRootNode *root,
                                   const QString &name, const QString &description, long projectId, const QString &path)
    : moDescription(description)
    , mlProjectID(projectId)
    , moPath(path)
    , m_name(name)
    , m_server(server)
    , m_configuration(configuration)
    , m_root(root)
{}

// The full name is a title for display. Requests to the web server and questions to the user take
// the plain name through ntTreeText.
QString WebFavouriteNode::moGetName(NameType type) const
{
    return type == ntFullName ? titled(12, QStringLiteral("Favourite Properties"), m_name) : m_name;
}

QIcon WebFavouriteNode::mhGetIcon(IconType) { return namedIcon(QStringLiteral("PNG_FOLDER_VAULT")); }

// Changes the node alone; mbEditFavourite calls it after the web server has taken the new values.
void WebFavouriteNode::mvSetValues(const QString &name, const QString &description)
{
    m_name = name;
    moDescription = description;
}

QList<WebFavouriteNode::MenuItem> WebFavouriteNode::moMenuItems() const
{
    QList<MenuItem> items;
    // The vault's root folder keeps its name: no "Properties" for it.
    if (mlProjectID != 1)
        items.append({cmdProperties, nhText(1, QStringLiteral("Properties"))});
    items.append({cmdDelete, nhText(3, QStringLiteral("Delete"))});
    return items;
}

AdminNode::ContextMenuCmd WebFavouriteNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created)
{
    // None of these commands hands back a new node, so the caller's pointer is cleared before the
    // menu opens. This also covers a menu closed without a choice.
    if (created)
        *created = nullptr;
    QMenu menu(parent);
    for (const MenuItem &item : moMenuItems())
        menu.addAction(item.text)->setData(item.command);
    QAction *chosen = menu.exec(at);
    return chosen ? meOnCommand(parent, chosen->data().toInt()) : cmcNone;
}

AdminNode::ContextMenuCmd WebFavouriteNode::meOnCommand(QWidget *parent, int command)
{
    // Deleting drops the reference the vault node's list holds, which may be the last one. The
    // hold keeps this object alive until the command has returned.
    NodeHold hold(this);
    switch (command) {
    case cmdProperties:
        // Goes through the standard open command, so the menu and that command share one way into
        // the dialog.
        return meOnStdCmd(scOpen, parent);
    case cmdDelete:
        return m_root->mbDeleteFavourite(this, parent) ? cmcDeleted : cmcNone;
    default:
        return cmcNone;
    }
}

AdminNode::ContextMenuCmd WebFavouriteNode::meOnStdCmd(StdCmd cmd, QWidget *window)
{
    if (cmd != scOpen)
        return cmcNone;
    // Tells the caller to show a new name only after a completed edit; a cancelled or failed one
    // still counts as opened.
    return m_server->mbEditFavourite(m_configuration, m_root, this, window) ? cmcRenamedOpened : cmcOpened;
}

// --- published vaults --------------------------------------------------------------

WebRootNode::WebRootNode(WebServerNode *server, WebConfigurationNode *configuration, const Guid &vault,
                         const QString &name, AdminNode *vaultNode)
    : m_server(server)
    , m_configuration(configuration)
    , m_vaultNode(vaultNode)
    , m_vault(vault)
    , m_name(name)
{
    // The vault node may be null, for instance when it is not known yet; mpoGetVaultNode then
    // looks for it on demand.
    if (m_vaultNode)
        m_vaultNode->mlAddRef();
}

WebRootNode::~WebRootNode()
{
    // Gives back the references to the favourites and to the vault node, whether that one came
    // with the constructor or was found later.
    for (WebFavouriteNode *f : std::as_const(m_favourites))
        f->mlRelease();
    if (m_vaultNode)
        m_vaultNode->mlRelease();
}

void WebRootNode::mvGetChildren(QList<AdminNode *> &out)
{
    // The caller gets a reference of its own to each child and must release it.
    for (WebFavouriteNode *f : std::as_const(m_favourites)) {
        f->mlAddRef();
        out.append(f);
    }
}

QString WebRootNode::moGetName(NameType type) const
{
    // The key has a prefix that sets it apart from the names shown: a vault "Sales" has the key
    // "WebRootNode-Sales".
    if (type == ntKey)
        return QStringLiteral("WebRootNode-") + m_name;
    return type == ntFullName ? titled(13, QStringLiteral("Vault Properties"), m_name) : m_name;
}

QIcon WebRootNode::mhGetIcon(IconType) { return namedIcon(QStringLiteral("PNG_VELMORA")); }

QList<WebRootNode::MenuItem> WebRootNode::moMenuItems() const
{
    return {{cmdAddFavourite, nhText(14, QStringLiteral("Add Favourite..."))},
            {cmdRemove, nhText(37, QStringLiteral("Remove"))}};
}

AdminNode::ContextMenuCmd WebRootNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created)
{
    if (created)
        *created = nullptr;
    QMenu menu(parent);
    for (const MenuItem &item : moMenuItems())
        menu.addAction(item.text)->setData(item.command);
    QAction *chosen = menu.exec(at);
    return chosen ? meOnCommand(parent, chosen->data().toInt()) : cmcNone;
}

AdminNode::ContextMenuCmd WebRootNode::meOnCommand(QWidget *parent, int command)
{
    NodeHold hold(this);
    switch (command) {
    case cmdAddFavourite:
        return mbAddFavourite(parent) ? cmcReload : cmcNone;
    case cmdRemove:
        // The right is tested here because mbRemoveVault does not test it. After a removal this
        // node may be alive only through the hold above, so nothing of it should be used once the
        // hold ends.
        return mbCheckExportRight(parent) && m_configuration->mbRemoveVault(this, parent) ? cmcDeleted : cmcNone;
    default:
        return cmcNone;
    }
}

// Finds the administration tree's node for this vault by GUID and remembers it. When there is no
// match the result is null and the next call searches again. The interface returned is borrowed
// from the remembered node.
IVaultNode *WebRootNode::mpoGetVaultNode()
{
    if (!m_vaultNode) {
        QList<AdminNode *> vaults;
        m_server->mvGetVaultNodes(vaults);
        for (AdminNode *node : std::as_const(vaults)) {
            const VaultInfo *info = vaultInfo(hs::vaultNodeInterface(node));
            if (!m_vaultNode && info && info->m_vaultGuid == m_vault) {
                m_vaultNode = node;
                // The list's reference is released below for matching and other nodes alike, so
                // the remembered node needs this second one to stay alive.
                m_vaultNode->mlAddRef();
            }
            node->mlRelease();
        }
    }
    return hs::vaultNodeInterface(m_vaultNode);
}

// A vault that is not in the administration tree counts as having no right, since there is no
// login to test it with; no message is shown then.
bool WebRootNode::mbCheckExportRight(QWidget *parent)
{
    IVaultNode *vault = mpoGetVaultNode();
    return vault && gbHasExportRight(vault, parent);
}

bool WebRootNode::mbAddFavourite(QWidget *parent)
{
    // Comes first because it logs in to the vault when needed and tells the user of a missing
    // right before a folder is picked.
    if (!mbCheckExportRight(parent))
        return false;
    IVaultNode *vault = mpoGetVaultNode();
    const VaultInfo *info = vaultInfo(vault);
    SpMgr *mgr = info ? vault->mpoGetSpMgr(QString(), QString(), false, 1) : nullptr;
    if (!mgr)
        return false;
    // The picker's tree shows the vault's root under the vault's name; the
    // picked path keeps the root component "$" the favourite is made from.
    const QString root = info->m_vaultName.isEmpty() ? QStringLiteral("$") : info->m_vaultName;
    FolderpickDlg picker(parent, mgr, long(info->m_userId), root, nhText(15, QStringLiteral("Add Web Share")),
                         nhText(16, QStringLiteral("Select folder to add as web share:")), 1, 1, nullptr, 0, true,
                         true);
    if (!picker.mbDoModal() || picker.mlGetFolderID() == 0)
        return false;
    QString picked = picker.moGetPath();
    // Puts "$" in place of the vault's name: for the vault "Sales", "Sales\Docs" becomes "$\Docs".
    // The backslash in the test keeps a path such as "SalesOld\Docs" from being cut in the middle
    // of a name.
    if (picked == root || picked.startsWith(root + QLatin1Char('\\')))
        picked = QStringLiteral("$") + picked.mid(root.size());
    const long project = picker.mlGetFolderID();
    // Duplicates are told by folder id and not by name, because the id is what RemoveFavourite
    // names a favourite by. Two folders of the same name can thus both be favourites.
    for (const WebFavouriteNode *f : std::as_const(m_favourites)) {
        if (f->mlProjectID == project)
            return false; // a favourite already
    }
    return m_server->mbAddFavourite(m_configuration, this, project, picked, parent);
}

// Works from the outside in: the right, the user's consent, the web server, and last the tree. A
// stop at an earlier step leaves the node in the list.
bool WebRootNode::mbDeleteFavourite(WebFavouriteNode *favourite, QWidget *parent)
{
    if (!mbCheckExportRight(parent))
        return false;
    const QString question = withName(nhText(38, QStringLiteral("Are you sure you want to delete the favourite '%s'?")),
                                      favourite->moGetName(ntTreeText));
    if (messageBox(question, MB_YESNO | MB_ICONQUESTION, parent) != IDYES)
        return false;
    if (!m_server->mbRemoveFavourite(m_configuration, this, favourite, parent))
        return false;
    // The reference is given back only when the node was really in the list, so it cannot be
    // released twice.
    if (m_favourites.removeOne(favourite))
        favourite->mlRelease();
    return true;
}

// --- the configuration's vault commands ---------------------------------------------

WebRootNode *WebConfigurationNode::mpoFindRoot(const Guid &vault) const
{
    // Compares GUIDs, as two vaults on different servers may share a name. The node returned is
    // borrowed and null means the vault is not published here.
    for (WebRootNode *r : m_roots) {
        if (r->moGetVaultGuid() == vault)
            return r;
    }
    return nullptr;
}

bool WebConfigurationNode::mbAddVault(QWidget *parent)
{
    WebRootEditDlg dialog(m_server, parent);
    if (!dialog.mbHasVaults()) {
        messageBox(nhText(32, QStringLiteral("There are no vaults available for web exportation.")), MB_ICONINFORMATION,
                   parent);
        return false;
    }
    // The dialog must outlive the call of mbAddRoot below, because the chosen node is held by the
    // dialog's list until the new WebRootNode takes its own reference.
    if (dialog.DoModal() != QDialog::Accepted || !dialog.mpoVaultNode)
        return false;
    // A vault published already is left as it is.
    if (mpoFindRoot(dialog.moVaultGuid))
        return false;
    return m_server->mbAddRoot(this, dialog.mpoVaultNode, parent);
}

// The caller tests the export right beforehand. The node leaves the list after the web server has
// removed the vault; its release may destroy it together with its favourites, so the caller holds
// it meanwhile.
bool WebConfigurationNode::mbRemoveVault(WebRootNode *root, QWidget *parent)
{
    const QString question = withName(nhText(39,
                                             QStringLiteral("Are you sure you want to remove the vault '%s' from "
                                                            "the\nconfiguration? \n(This will not affect the vault "
                                                            "itself).")),
                                      root->moGetName(ntTreeText));
    if (messageBox(question, MB_YESNO | MB_ICONQUESTION, parent) != IDYES)
        return false;
    if (!m_server->mbRemoveRoot(this, root, parent))
        return false;
    if (m_roots.removeOne(root))
        root->mlRelease();
    return true;
}

// --- the web server's operations -----------------------------------------------------

void WebServerNode::mvGetVaultNodes(QList<AdminNode *> &nodes)
{
    // Walks the administration tree from the root through the archive servers to their vaults.
    // Vault nodes are appended with the reference mvGetChildren gave, which the caller must
    // release; other nodes are released on the spot. Without services or a root the list stays as
    // it was.
    IAdminServices *services = hs::adminServices();
    AdminNode *root = services ? services->mpoGetRootNode() : nullptr;
    if (!root)
        return;
    QList<AdminNode *> servers;
    root->mvGetChildren(servers);
    for (AdminNode *server : std::as_const(servers)) {
        if (server->moGetClassID() == hs::ids::CLSID_ServerNode) {
            QList<AdminNode *> vaults;
            server->mvGetChildren(vaults);
            for (AdminNode *vault : std::as_const(vaults)) {
                // Both tests are needed: callers use the vault interface of the nodes they get, so
                // a node of the right class without it is left out.
                if (vault->moGetClassID() == hs::ids::CLSID_VaultNode && hs::vaultNodeInterface(vault))
                    nodes.append(vault);
                else
                    vault->mlRelease();
            }
        }
        server->mlRelease();
    }
    root->mlRelease();
}

// Publishes a vault in a configuration. The login, the database check and the export right come
// before the request, so the web server is not asked for a vault this user cannot publish.
bool WebServerNode::mbAddRoot(WebConfigurationNode *configuration, AdminNode *vaultNode, QWidget *parent)
{
    IVaultNode *vault = hs::vaultNodeInterface(vaultNode);
    VaultInfo *info = vaultInfo(vault);
    SpMgr *mgr = info ? vault->mpoGetSpMgr(QString(), QString(), false, 0) : nullptr;
    if (!mgr)
        return false;
    // The manager must reach the vault's own database.
    HRESULT hr = S_OK;
    {
        // The inner block ends the lock before a message box can open; otherwise the manager would
        // stay locked until the user closes it.
        SpMgrLock lock(mgr);
        hr = mgr->mhCheckDatabaseAccess(info->m_databaseName);
    }
    if (FAILED(hr)) {
        messageBox(ErrCode(hr).moGetText(), MB_ICONERROR, parent);
        return false;
    }
    if (!gbHasExportRight(vault, parent))
        return false;
    const QString config = configuration->moGetName(AdminNode::ntTreeText);
    // The record carries the archive server with its port and the database with its server beside
    // the GUID and name, so it describes where the vault is found and not just which one it is.
    Record root(webServerRecord(kWebRootRecord));
    root.putField(u"moVaultGUID", Variant::fromString(goVaultGuidText(info->m_vaultGuid)));
    root.putField(u"moVaultName", Variant::fromString(info->m_vaultName));
    root.putField(u"moASName", Variant::fromString(info->m_archiveServer));
    root.putField(u"mlASPort", Variant::fromI4(info->m_archivePort));
    root.putField(u"moDbName", Variant::fromString(info->m_databaseName));
    root.putField(u"moDbServer", Variant::fromString(info->m_databaseServer));
    if (!mbRequest(25, QStringLiteral("Could not create web vault."), parent, [&] {
            mvCall([&](IWebAdmin *c) { return c->AddRoot(config, root); },
                   QStringLiteral("Call on method AddRoot failed."));
        }))
        return false;
    // The node is made after the web server has accepted the vault, so a failed request leaves the
    // tree unchanged.
    auto *node = new WebRootNode(this, configuration, info->m_vaultGuid, info->m_vaultName, vaultNode);
    node->mlAddRef();
    configuration->mvAddRoot(node);
    return true;
}

bool WebServerNode::mbRemoveRoot(WebConfigurationNode *configuration, WebRootNode *root, QWidget *parent)
{
    const QString config = configuration->moGetName(AdminNode::ntTreeText);
    // The texts are read before the request because the call runs on another thread, which then
    // works on plain values and not on tree nodes. The caller takes the node out of the tree.
    const QString vault = goVaultGuidText(root->moGetVaultGuid());
    return mbRequest(23, QStringLiteral("Could not remove web vault."), parent, [&] {
        mvCall([&](IWebAdmin *c) { return c->RemoveRoot(config, vault); },
               QStringLiteral("Call on method RemoveRoot failed."));
    });
}

namespace {

// Adding, editing and putting back a favourite share this record, so they fill the same fields.
// The path is the part from the first backslash on, without the root's "$".
Record webFavourite(const QString &name, const QString &description, long projectId, const QString &path)
{
    Record r(webServerRecord(kWebFavouriteRecord));
    r.putField(u"moName", Variant::fromString(name));
    r.putField(u"moDescription", Variant::fromString(description));
    // The field is 32 bits wide, so the folder id must fit in that range where long is wider.
    r.putField(u"mlProjectID", Variant::fromI4(std::int32_t(projectId)));
    r.putField(u"moProjectPath", Variant::fromString(path));
    return r;
}

} // namespace

bool WebServerNode::mbAddFavourite(WebConfigurationNode *configuration, WebRootNode *root, long projectId,
                                   const QString &folderPath, QWidget *parent)
{
    // The folder's own name becomes the favourite's first name: "$\Docs\Plans" is sent as "Plans"
    // with the path "\Docs\Plans". The description starts empty and can be entered later through
    // the properties.
    const auto [name, path] = goFavouriteFromFolder(folderPath);
    const QString config = configuration->moGetName(AdminNode::ntTreeText);
    const QString vault = goVaultGuidText(root->moGetVaultGuid());
    const Record favourite = webFavourite(name, QString(), projectId, path);
    if (!mbRequest(26, QStringLiteral("Could not create web favourite."), parent, [&] {
            mvCall([&](IWebAdmin *c) { return c->AddFavourite(config, vault, favourite); },
                   QStringLiteral("Call on method AddFavourite failed."));
        }))
        return false;
    auto *node = new WebFavouriteNode(this, configuration, root, name, QString(), projectId, path);
    node->mlAddRef();
    root->mvAddFavourite(node);
    return true;
}

bool WebServerNode::mbRemoveFavourite(WebConfigurationNode *configuration, WebRootNode *root,
                                      WebFavouriteNode *favourite, QWidget *parent)
{
    const QString config = configuration->moGetName(AdminNode::ntTreeText);
    const QString vault = goVaultGuidText(root->moGetVaultGuid());
    // Within a configuration and vault the web server is given the folder id alone, so a renamed
    // favourite is still found. Taking the node out of the list is left to the caller, which lets
    // mbEditFavourite use this request and keep its node.
    const long project = favourite->mlProjectID;
    return mbRequest(27, QStringLiteral("Could not remove web favourite."), parent, [&] {
        mvCall([&](IWebAdmin *c) { return c->RemoveFavourite(config, vault, project); },
               QStringLiteral("Call on method RemoveFavourite failed."));
    });
}

bool WebServerNode::mbEditFavourite(WebConfigurationNode *configuration, WebRootNode *root, WebFavouriteNode *favourite,
                                    QWidget *parent)
{
    WebFavEditDlg dialog(parent);
    // The dialog works on copies, so a cancelled edit has changed neither the node nor the web
    // server.
    dialog.moName = favourite->moGetName(AdminNode::ntTreeText);
    dialog.moDescription = favourite->moDescription;
    dialog.moPath = favourite->moPath;
    if (dialog.DoModal() != QDialog::Accepted)
        return false;
    // The web server changes a favourite by removing it and adding it again.
    if (!mbRemoveFavourite(configuration, root, favourite, parent))
        return false;
    const QString config = configuration->moGetName(AdminNode::ntTreeText);
    const QString vault = goVaultGuidText(root->moGetVaultGuid());
    // Cuts off what stands before the first backslash: "$\Docs" and "\Docs" both give "\Docs", and
    // a path without one gives an empty text, as goFavouriteFromFolder does for the root.
    const qsizetype first = favourite->moPath.indexOf(QLatin1Char('\\'));
    const QString path = first < 0 ? QString() : favourite->moPath.mid(first);
    const auto add = [&](const Record &values) {
        return mbRequest(26, QStringLiteral("Could not create web favourite."), parent, [&] {
            mvCall([&](IWebAdmin *c) { return c->AddFavourite(config, vault, values); },
                   QStringLiteral("Call on method AddFavourite failed."));
        });
    };
    // The node still has its old values at this point, and they are the source for the record that
    // is put back. It must therefore not be changed before this request has succeeded.
    if (!add(webFavourite(dialog.moName, dialog.moDescription, favourite->mlProjectID, path))) {
        // The favourite is gone from the web server: put the old one back
        // so that the server keeps what the tree shows.
        const Record old = webFavourite(favourite->moGetName(AdminNode::ntTreeText), favourite->moDescription,
                                        favourite->mlProjectID, path);
        // Also after a cancelled add: the server must not lose it.
        m_requestCancelled = false;
        try {
            // Calls mvCall directly and not through mbRequest, so that a failure ends in the
            // handler below without a second message.
            mvCall([&](IWebAdmin *c) { return c->AddFavourite(config, vault, old); },
                   QStringLiteral("Call on method AddFavourite failed."));
        } catch (const ComError &) {
            // The first failure was reported; the tree keeps the old values.
        }
        return false;
    }
    // The node stays the same object in the tree; the folder id and path cannot change here, so
    // name and description are enough.
    favourite->mvSetValues(dialog.moName, dialog.moDescription);
    return true;
}
