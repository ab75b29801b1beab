/*
 * Supplies what a web API server needs before it can serve a vault: a login that proves the user
 * administers the vault, a few look-ups, and two dialogs, one to pick a registered vault and one
 * to set the file server root and indexing user. A picked vault's record carries the archive
 * server and database details that gbLoginToVault passes to the login callback. The callback
 * checks the password at the archive server, opens the database with the SQL login it gets back,
 * then tests the rights. The resulting manager feeds the user look-ups that fill the second
 * dialog. Both dialogs take their controls from one shared template table and find them again by
 * id.
 */
#include "modules/webservers/webapivault.h"

#include "modules/webservers/nhcommon.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spumrecords.h"
#include "outside/querion/spuser.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "outside/wordhall/controlid.h"
#include "platform/com.h"
#include "platform/lst.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/aslogin.h"
#include "shared/adminbase/ifvmanager.h"
#include "shared/infra/settings.h"
#include "shared/ui/waitcursor.h"

#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace netharbor {

namespace {

// Rights the login tests: the right to administer the vault, and the mark of
// a blocked login.
constexpr unsigned kRightAdministerVault = 0x800000;
constexpr unsigned kRightLoginBlocked = 0x8000000;
// The user id that a blocked mark does not stop. The exemption covers the mark alone: this user
// still needs the administer right to be accepted.
constexpr long kBuiltInAdmin = 2;
// The height the advanced group adds when expanded.
constexpr int kAdvancedHeight = 70;

// Reports through the prompter with only an OK button. It takes no parent widget, which suits the
// login code, where the dialog's widget is ignored.
void plainMessage(const QString &message) { alertpane::prompter().messageBox(message, MB_OK); }

// "0x%08X" of an HRESULT.
QString hex(HRESULT hr)
{
    // The cast to unsigned matters because failure codes are negative as HRESULT. Only the digits
    // are upper-cased, since the prefix is joined afterwards: E_FAIL becomes "0x80004005", not
    // "0X80004005".
    return QStringLiteral("0x") + QStringLiteral("%1").arg(quint32(hr), 8, 16, QLatin1Char('0')).toUpper();
}

// Lays out the server and vault lists with empty contents; AddZefVaultDlg::OnInitDialog fills and
// connects them. The ids given here must match those it searches for, because a missing list makes
// the initialisation return false.
void buildAddVault(QDialog &d)
{
    d.setWindowTitle(QStringLiteral("Add Vault"));
    auto *grid = new QGridLayout(&d);
    auto addList = [&](int row, const QString &caption, int id) {
        auto *label = new QLabel(caption, &d);
        auto *box = withId(new QComboBox(&d), id);
        label->setBuddy(box);
        grid->addWidget(label, row, 0);
        grid->addWidget(box, row, 1);
    };
    addList(0, QStringLiteral("Archive Server:"), AddZefVaultDlg::idServers);
    addList(1, QStringLiteral("Vault:"), AddZefVaultDlg::idVaults);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Ids 1 and 2 are the standard Windows IDOK and IDCANCEL values, and OnInitDialog looks the
    // buttons up by these numbers to connect accept and reject.
    auto *ok = withId(new QPushButton(QStringLiteral("OK"), &d), 1);
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(withId(new QPushButton(QStringLiteral("Cancel"), &d), 2));
    buttons->addWidget(withId(new QPushButton(QStringLiteral("Help"), &d), AddZefVaultDlg::idHelp));
    grid->addLayout(buttons, 2, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    d.resize(380, d.sizeHint().height());
}

// Builds the configure dialog in its expanded form. The note, the user label and the user list are
// children of the group box, so mvSetExpanded can hide those three while the box and its caption
// stay visible.
void buildConfigureVault(QDialog &d)
{
    d.setWindowTitle(QStringLiteral("Configure Vault"));
    auto *column = new QVBoxLayout(&d);
    auto *intro = withId(
        new QLabel(QStringLiteral("The file server root folder is a location used to store temporary files by the "
                                  "Tarnwick Zef Web API server. The server should have write access to this "
                                  "location. This is a server setting and applies to all vaults associated to the "
                                  "Web API server."),
                   &d),
        1050);
    intro->setWordWrap(true);
    column->addWidget(intro);
    auto *pathLabel = withId(
        new QLabel(QStringLiteral("Provide a path to the file server root folder as seen from the Web API  server. "
                                  "If this is not local to the Web API server, provide a UNC path to the "
                                  "location.\n\nPath to the file server root folder:"),
                   &d),
        1048);
    pathLabel->setWordWrap(true);
    column->addWidget(pathLabel);
    auto *pathRow = new QHBoxLayout;
    auto *path = withId(new QLineEdit(&d), ConfigureVaultDlg::idPath);
    pathLabel->setBuddy(path);
    pathRow->addWidget(path, 1);
    pathRow->addWidget(withId(new QPushButton(QStringLiteral("Browse"), &d), ConfigureVaultDlg::idBrowse));
    column->addLayout(pathRow);
    auto *expandRow = new QHBoxLayout;
    expandRow->addWidget(withId(new QToolButton(&d), ConfigureVaultDlg::idExpand));
    auto *group = withId(new QGroupBox(QStringLiteral("   Advanced"), &d), ConfigureVaultDlg::idAdvanced);
    expandRow->addWidget(group, 1);
    auto *groupGrid = new QGridLayout(group);
    auto *note =
        withId(new QLabel(QStringLiteral("This setting is limited to setup involving Grenmar Tessaly."), group),
               ConfigureVaultDlg::idNote);
    note->setWordWrap(true);
    groupGrid->addWidget(note, 0, 0, 1, 2);
    auto *userLabel = withId(new QLabel(QStringLiteral("Indexing User:"), group), ConfigureVaultDlg::idUserLabel);
    auto *users = withId(new QComboBox(group), ConfigureVaultDlg::idUsers);
    userLabel->setBuddy(users);
    groupGrid->addWidget(userLabel, 1, 0);
    groupGrid->addWidget(users, 1, 1);
    groupGrid->setColumnStretch(1, 1);
    column->addLayout(expandRow);
    column->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = withId(new QPushButton(QStringLiteral("OK"), &d), 1);
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(withId(new QPushButton(QStringLiteral("Cancel"), &d), 2));
    buttons->addWidget(withId(new QPushButton(QStringLiteral("Help"), &d), ConfigureVaultDlg::idHelp));
    column->addLayout(buttons);
    d.resize(520, d.sizeHint().height());
}

const DlgResources *vaultResources()
{
    // Built once, on first use, and kept for the life of the program, so the returned pointer
    // stays valid for each dialog that hands it to its base constructor. A new dialog class in
    // this module needs its template added here.
    static const DlgResources resources = [] {
        DlgResources r;
        r.mvAddTemplate(AddZefVaultDlg::kTemplate, buildAddVault);
        r.mvAddTemplate(ConfigureVaultDlg::kTemplate, buildConfigureVault);
        return r;
    }();
    return &resources;
}

// Root of the tree that mvReadRegisteredVaults walks: one subkey per archive server, and below
// that "FileVaults" with one subkey per vault.
QString serversKey() { return hs::productRootKey() + QStringLiteral("\\Helmstead\\Servers"); }

} // namespace

// --- the login callback ------------------------------------------------------

ZefWebServicesGatepane::~ZefWebServicesGatepane()
{
    // Gives up the callback's own reference. A caller that wants the manager to outlive the
    // callback must take its own first, as gbLoginToVault does.
    if (m_manager)
        m_manager->Release();
}

int ZefWebServicesGatepane::miGetDefaultUser(QString &user)
{
    user = QStringLiteral("admin");
    return 0;
}

int ZefWebServicesGatepane::miGetSavePassword(bool &save)
{
    save = false;
    return 0;
}

int ZefWebServicesGatepane::miGetDefaultDomain(QString &domain)
{
    // The login dialog's domain field is filled with the vault's name, so the user sees which
    // vault the login is for. The login itself takes the name from m_vault and not from that
    // field.
    domain = m_vault.Name;
    return 0;
}

int ZefWebServicesGatepane::miGetPrompt(QString &prompt)
{
    prompt.clear();
    return 0;
}

// Runs the login in three stages, each needing the one before: the archive server checks name and
// password and returns SQL credentials, those open the vault database, and the database supplies
// the user's id and rights. A failure at any stage is shown to the user and returned as
// kLoginFailed.
int ZefWebServicesGatepane::miLoginNoDomain(const QString &user, const QString &password, QWidget *)
{
    WaitCursor wait;
    try {
        ComPtr<IFVLogin> login;
        const HRESULT created = CoCreateInstance(kClsidFVLogin, IFVLogin::iid, reinterpret_cast<void **>(login.put()));
        if (FAILED(created)) {
            plainMessage(QStringLiteral("Error creating archive server interface. Error code: %1").arg(hex(created)));
            return kLoginFailed;
        }
        // Covers a creation call that reports success yet leaves the pointer null; the call
        // through it below would otherwise crash.
        if (!login) {
            plainMessage(QStringLiteral("Error creating archive server interface"));
            return kLoginFailed;
        }
        BStr sqlLogin, sqlPassword;
        const HRESULT checked =
            login->LoginByName(BStr(m_vault.ArchiveServer), std::uint16_t(m_vault.ArchiveServerPort),
                               BStr(m_vault.Name), BStr(user), BStr(password), &sqlLogin, &sqlPassword);
        // Lets go of the archive server interface as soon as the credentials are in hand, before
        // the database is opened. The result in `checked` is tested afterwards, so the interface
        // is released on success and failure alike.
        login = ComPtr<IFVLogin>();
        if (FAILED(checked)) {
            plainMessage(QStringLiteral("Login failed with error code %1").arg(hex(checked)));
            return kLoginFailed;
        }
        SpConnectInfo info;
        info.moServer = m_vault.DatabaseServer;
        info.moDatabase = m_vault.DatabaseName;
        // The database is opened with the SQL login the archive server returned, not with what the
        // user typed. The typed name goes along separately in moUser.
        info.moLogin = QString(sqlLogin);
        info.moPassword = QString(sqlPassword);
        info.moVault = m_vault.Name;
        info.moUser = user;
        info.mlReserved = -1;
        auto *manager = new SpMgr;
        // This reference is either given up at once when the connection fails or passed to
        // m_manager below, where the destructor or a later attempt releases it.
        manager->AddRef();
        const HRESULT opened = manager->mhCreate(SpDbType_Database, info);
        if (FAILED(opened)) {
            manager->Release();
            plainMessage(QStringLiteral("Could not connect to database. Error code: %1").arg(hex(opened)));
            return kLoginFailed;
        }
        // A manager can be left from an earlier attempt that reached the database but was refused
        // for its rights. It is released here so that a retry does not leak it.
        if (m_manager)
            m_manager->Release();
        m_manager = manager;
        long userId = 0;
        long settingsVersion = 0;
        Lst<unsigned> rights;
        const HRESULT read = m_manager->mpoGetSp<SpUser>()->mhGetAdminLoginInfo(user, userId, rights, settingsVersion);
        if (FAILED(read)) {
            plainMessage(QStringLiteral("Could not connect to database. Error code: %1").arg(hex(read)));
            return kLoginFailed;
        }
        m_userId = userId;
        bool administers = false;
        bool blocked = false;
        // Each list entry is compared whole, not as a bit mask. With entries 0x800000 and
        // 0x8000000 both flags become true: user 5 is then refused, while user 2 is accepted. An
        // empty list leaves both false and the login is refused.
        for (LstPos p = rights.GetHeadPosition(); p;) {
            const unsigned right = rights.GetNext(p);
            administers = administers || right == kRightAdministerVault;
            blocked = blocked || right == kRightLoginBlocked;
        }
        // The built-in administrator may always log in, as at every vault login.
        if (administers && (!blocked || userId == kBuiltInAdmin))
            return kLoginAccepted;
        plainMessage(QStringLiteral("User does not have permission or login has been denied for this user."));
        return kLoginFailed;
    } catch (const ComError &e) {
        plainMessage(QStringLiteral("Error creating archive server interface: ") + e.description());
        return kLoginFailed;
    }
}

// Hands the caller one manager reference, which the caller must release. On false, `manager` and
// `userId` are left untouched, so they should be initialised beforehand.
bool gbLoginToVault(const VaultRegInfo &vault, SpMgr *&manager, long &userId)
{
    ZefWebServicesGatepane callback(vault);
    // Both tests are needed: a refused login can leave a manager in the callback, so a non-null
    // manager alone does not prove that the user was accepted.
    if (giRunLoginDialog(&callback, nullptr) != 1 || !callback.mpoGetManager())
        return false;
    manager = callback.mpoGetManager();
    // Taken before the callback goes out of scope, because its destructor releases the reference
    // it holds.
    manager->AddRef();
    userId = callback.mlGetUserId();
    return true;
}

// --- look-ups ----------------------------------------------------------------

bool gbUserPrefersFullNames(long userId, SpMgr *manager)
{
    // A missing manager, unreadable settings or an absent variable all count as "no", so callers
    // fall back to the short user name. Only the exact text "1" means full names.
    if (!manager)
        return false;
    SpSettingsData settings;
    if (FAILED(manager->mpoGetSp<SpSettings>()->mhGetUserSettings(userId, settings, false)))
        return false;
    return settings.mbHasVar(SpSettingsData::kUserNameDisplayVar)
        && QString(settings.moGetUserNameDisplay()) == QLatin1String("1");
}

// Maps user ids to display names, with 0 standing for no user. False means the list could not be
// read; true with an empty map means that no real user is logged in (id 1 or below).
bool gbReadUserNames(SpMgr *manager, long loggedInUser, QMap<long, QString> &names)
{
    names.clear();
    if (!manager)
        return false;
    AutoLst<SpuLightData> users;
    if (FAILED(manager->mpoGetSp<SpUserMgr>()->mhGetUsers(users, 0, true)))
        return false;
    if (loggedInUser <= 1)
        return true;
    const bool fullNames = gbUserPrefersFullNames(loggedInUser, manager);
    // Inserted first so that key 0 is taken: the contains test below keeps a user record with id 0
    // from replacing it. The same test keeps the first of two records that share an id.
    names.insert(0, QStringLiteral("<None>"));
    for (LstPos p = users.GetHeadPosition(); p;) {
        const SpuLightData *u = users.GetNext(p);
        if (!names.contains(u->mlID))
            names.insert(u->mlID, fullNames ? QString(u->moFullName) : QString(u->moName));
    }
    return true;
}

// Separates "could not ask" from "not there": a failure code means that the server gave no usable
// answer, while S_OK with `found` false means that it answered and does not list the vault.
// Callers must check the result before trusting `found`.
HRESULT ghFindVaultOnArchiveServer(const QString &server, quint32 port, const QString &vault, bool &found)
{
    found = false;
    IAdminServices *services = hs::adminServices();
    RefPtr<IFVManager> manager = services ? services->mpoCreateFVManager() : RefPtr<IFVManager>();
    if (!manager)
        return E_POINTER;
    QString user, password, domain;
    // A port of 0 counts as not set and becomes 3030; other values are passed on as they are.
    HRESULT hr = manager->mhConnect(server, std::int32_t(port ? port : 3030), user, password, domain, false);
    if (FAILED(hr))
        return hr;
    QStringList first, second;
    if (FAILED(hr = manager->mhGetVaults(first, second)))
        return hr;
    // Both lists the manager returns are searched, and a match in either is enough. Case is
    // ignored, so "Parts" finds "PARTS".
    for (const QStringList *list : {&first, &second})
        for (const QString &name : *list)
            if (name.compare(vault, Qt::CaseInsensitive) == 0)
                found = true;
    return S_OK;
}

// --- AddZefVaultDlg ----------------------------------------------------------

AddZefVaultDlg::AddZefVaultDlg(QWidget *parent) : CDllDlg(vaultResources(), kTemplate, parent)
{
    setObjectName(QStringLiteral("AddZefVaultDlg"));
}

// Rebuilds m_vaults from the per-user registry, without contacting a server. Incomplete entries
// are skipped one by one, so a damaged key hides only itself: a server without "ArchivePort" loses
// its vaults, a vault without "DbName" or "DbServer" just drops out.
void AddZefVaultDlg::mvReadRegisteredVaults()
{
    m_vaults.clear();
    Registry servers;
    if (!servers.mbOpen(HKEY_CURRENT_USER, serversKey(), hs::kUserKeyAccess, true))
        return;
    QString server;
    for (DWORD i = 0; servers.mbEnumKey(i, &server, nullptr, nullptr); ++i) {
        Registry serverKey;
        DWORD port = 0;
        if (!serverKey.mbOpen(HKEY_CURRENT_USER, serversKey() + QLatin1Char('\\') + server, hs::kUserKeyAccess, false)
            || !serverKey.mbGetDword(QStringLiteral("ArchivePort"), port))
            continue;
        const QString vaultsPath = serversKey() + QLatin1Char('\\') + server + QStringLiteral("\\FileVaults");
        Registry vaults;
        if (!vaults.mbOpen(HKEY_CURRENT_USER, vaultsPath, hs::kUserKeyAccess, true))
            continue;
        QString vault;
        for (DWORD j = 0; vaults.mbEnumKey(j, &vault, nullptr, nullptr); ++j) {
            // Declared inside the loop so that each vault starts from a fresh record and a value
            // read for a skipped key cannot carry over into the next one.
            Registry vaultKey;
            VaultRegInfo v;
            if (!vaultKey.mbOpen(HKEY_CURRENT_USER, vaultsPath + QLatin1Char('\\') + vault, hs::kUserKeyAccess, false)
                || !vaultKey.mbGetString(QStringLiteral("DbName"), v.DatabaseName)
                || !vaultKey.mbGetString(QStringLiteral("DbServer"), v.DatabaseServer))
                continue;
            v.Name = vault;
            v.ArchiveServer = server;
            v.ArchiveServerPort = port;
            v.IndexingUserId = 0;
            v.CommandTimeOut = 200;
            m_vaults.append(v);
        }
    }
}

bool AddZefVaultDlg::OnInitDialog()
{
    mbInitStrWnd(this, QStringLiteral("AddZefVault"));
    auto *servers = findControlAs<QComboBox>(this, idServers);
    if (!servers || !findControlAs<QComboBox>(this, idVaults))
        return false;
    mvReadRegisteredVaults();
    QStringList names;
    // m_vaults has one entry per vault, so a server with three vaults occurs three times; the
    // inner loop reduces that to one name, ignoring case. Servers without a readable vault do not
    // appear in the list.
    for (const VaultRegInfo &v : std::as_const(m_vaults)) {
        bool known = false;
        for (const QString &n : std::as_const(names))
            known = known || n.compare(v.ArchiveServer, Qt::CaseInsensitive) == 0;
        if (!known)
            names << v.ArchiveServer;
    }
    names.sort(Qt::CaseInsensitive);
    servers->addItems(names);
    // Adding items to an empty combo box selects the first one. The selection is cleared before
    // the signal is connected, so the vault list stays empty until the user picks a server.
    servers->setCurrentIndex(-1);
    connect(servers, &QComboBox::currentIndexChanged, this, [this] { mvFillVaults(); });
    if (auto *ok = findControlAs<QPushButton>(this, 1))
        connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    if (auto *cancel = findControlAs<QPushButton>(this, 2))
        connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    if (auto *help = findControlAs<QPushButton>(this, idHelp))
        connect(help, &QPushButton::clicked, this, [this] {
            StrWnd::mbShowHelpOrTell(this, QStringLiteral("WebAPIAddVaultDlg"), QStringLiteral("Netharbor"));
        });
    return true;
}

void AddZefVaultDlg::mvFillVaults()
{
    auto *servers = findControlAs<QComboBox>(this, idServers);
    auto *vaults = findControlAs<QComboBox>(this, idVaults);
    if (!servers || !vaults)
        return;
    // Cleared first so that vaults of the previously chosen server do not remain. The first name
    // in sorted order is then preselected, or nothing when no vault matches.
    vaults->clear();
    QStringList names;
    for (const VaultRegInfo &v : std::as_const(m_vaults))
        if (v.ArchiveServer.compare(servers->currentText(), Qt::CaseInsensitive) == 0)
            names << v.Name;
    names.sort(Qt::CaseInsensitive);
    vaults->addItems(names);
    vaults->setCurrentIndex(names.isEmpty() ? -1 : 0);
}

void AddZefVaultDlg::accept()
{
    auto *servers = findControlAs<QComboBox>(this, idServers);
    auto *vaults = findControlAs<QComboBox>(this, idVaults);
    // Without a choice in both lists, OK does nothing and the dialog stays open.
    if (!servers || !vaults || servers->currentIndex() < 0 || vaults->currentIndex() < 0)
        return;
    m_server = servers->currentText();
    m_vault = vaults->currentText();
    CDllDlg::accept();
}

// Looks the stored names up again in m_vaults. Server and vault are both compared, because two
// servers may each have a vault of the same name. Before a successful accept, or without a match,
// an empty record comes back.
VaultRegInfo AddZefVaultDlg::moGetSelectedVault() const
{
    for (const VaultRegInfo &v : m_vaults)
        if (v.Name.compare(m_vault, Qt::CaseInsensitive) == 0
            && v.ArchiveServer.compare(m_server, Qt::CaseInsensitive) == 0)
            return v;
    return VaultRegInfo();
}

// --- ConfigureVaultDlg -------------------------------------------------------

ConfigureVaultDlg::ConfigureVaultDlg(SpMgr *manager, const QString &root, int indexingUser, long loggedInUser,
                                     QWidget *parent)
    : CDllDlg(vaultResources(), kTemplate, parent)
    , m_manager(manager)
    , m_root(root)
    , m_indexingUser(indexingUser)
    , m_loggedInUser(loggedInUser)
{
    setObjectName(QStringLiteral("ConfigureVaultDlg"));
}

// The order matters: the users must be in the list before the current one can be looked up, and
// the group is collapsed last, once its contents are in place.
bool ConfigureVaultDlg::OnInitDialog()
{
    mbInitStrWnd(this, QStringLiteral("ConfigureVaultDlg"));
    auto *path = findControlAs<QLineEdit>(this, idPath);
    auto *users = findControlAs<QComboBox>(this, idUsers);
    if (!path || !users)
        return false;
    path->setText(m_root);
    mvFillUsers();
    int selected = 0;
    // Ids below 2 select the first row, which is "<None>" because the map is sorted by id. With
    // rows for 0, 2 and 7, user 7 gives row 2, while user 9, no longer listed, falls back to row
    // 0.
    if (m_indexingUser >= 2) {
        const int at = users->findData(m_indexingUser);
        selected = at >= 0 ? at : 0;
    }
    // The list is empty when the users could not be read or nobody is logged in. No row is
    // selected then, and accept refuses to close the dialog.
    users->setCurrentIndex(users->count() ? selected : -1);
    if (auto *browse = findControlAs<QPushButton>(this, idBrowse))
        connect(browse, &QPushButton::clicked, this, [this, path] {
            const QString folder = alertpane::prompter().getExistingDirectory(
                this, text(102, QStringLiteral("Browse for file server root folder")), path->text());
            // An empty result means that the user cancelled, so the path already typed is kept.
            // Otherwise Qt's forward slashes become the platform's own separators, on Windows
            // "C:/Temp" to "C:\Temp".
            if (!folder.isEmpty())
                path->setText(QDir::toNativeSeparators(folder));
        });
    if (auto *expand = findControlAs<QToolButton>(this, idExpand))
        connect(expand, &QToolButton::clicked, this, [this] { mvSetExpanded(!m_expanded); });
    if (auto *ok = findControlAs<QPushButton>(this, 1))
        connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    if (auto *cancel = findControlAs<QPushButton>(this, 2))
        connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    if (auto *help = findControlAs<QPushButton>(this, idHelp))
        connect(help, &QPushButton::clicked, this, [this] {
            StrWnd::mbShowHelpOrTell(this, QStringLiteral("WebAPIConfigureVaultDlg"), QStringLiteral("Netharbor"));
        });
    // The dialog starts with the advanced group collapsed.
    mvSetExpanded(false);
    return true;
}

void ConfigureVaultDlg::mvFillUsers()
{
    auto *users = findControlAs<QComboBox>(this, idUsers);
    if (!users || !m_manager)
        return;
    QMap<long, QString> names;
    if (!gbReadUserNames(m_manager, m_loggedInUser, names))
        return;
    // Rows come out in ascending id order, not by name. The id is stored as an int, the same type
    // OnInitDialog searches for and accept reads back.
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        users->addItem(it.value(), int(it.key()));
}

// Shows or hides the group's contents and changes the dialog's height to match. A call with the
// current state returns at once, since repeating it would add or subtract the step a second time.
void ConfigureVaultDlg::mvSetExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    // Scales the height from 96 dpi to the dialog's own resolution: 70 at 96 dpi, 105 at 144 dpi.
    const int step = kAdvancedHeight * logicalDpiX() / 96;
    for (int id : {int(idNote), int(idUserLabel), int(idUsers)})
        if (QWidget *w = findControl(this, id))
            w->setVisible(expanded);
    if (QWidget *group = findControl(this, idAdvanced))
        group->setMinimumHeight(expanded ? group->sizeHint().height() : 0);
    if (auto *button = findControlAs<QToolButton>(this, idExpand))
        button->setIcon(
            namedIcon(expanded ? QStringLiteral("PNG_TREE_EXPANDED") : QStringLiteral("PNG_TREE_COLLAPSED")));
    // At 96 dpi a dialog 400 high collapses to 330 and grows back to 400, but never goes below the
    // minimum its layout asks for.
    resize(width(), std::max(minimumSizeHint().height(), height() + (expanded ? step : -step)));
}

void ConfigureVaultDlg::accept()
{
    auto *path = findControlAs<QLineEdit>(this, idPath);
    auto *users = findControlAs<QComboBox>(this, idUsers);
    if (!path || !users)
        return;
    // Only an empty path is refused. Whether the folder exists is not tested, because the path is
    // meant as seen from the web API server and need not be reachable from this workstation.
    if (path->text().isEmpty()) {
        messageBox(text(100, QStringLiteral("Please enter a valid file server root path")), MB_ICONWARNING, this);
        return;
    }
    if (users->currentIndex() < 0) {
        messageBox(text(101,
                        QStringLiteral("Please select a valid user as indexing user. If you do not wish to set "
                                       "any indexing user, please select \"<None>\"")),
                   MB_ICONWARNING, this);
        return;
    }
    // The members are overwritten only after both checks pass, so a cancelled or refused dialog
    // keeps the values it was opened with. Choosing "<None>" stores 0 as the indexing user.
    m_root = path->text();
    m_indexingUser = users->currentData().toInt();
    CDllDlg::accept();
}

} // namespace netharbor
