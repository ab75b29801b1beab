/*
 * Opens a vault and gives access to its data. Opening reads the vault's registry entry, logs in at
 * the archive server, and uses the SQL login that server returns to create the data-access
 * manager. From then on that manager is the sign of an open vault, and the queries for users,
 * rights, serial numbers and cards go through it. A card holds a counted reference to its Db and
 * reaches the manager through it. Closing drops the manager and the session but keeps the vault
 * name for the next open.
 */
#include "outside/database/database.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/gatepane/logindialog.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/querion/spvariables.h"
#include "outside/vaultkeeper/vkclient.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "platform/com.h"
#include "platform/dynlib.h"
#include "platform/hresult_codes.h"
#include "shared/infra/settings.h"
#include "shared/infra/vaultloginsettings.h"

#include <QDir>

#include <memory>
#include <mutex>
#include <vector>

namespace {

// "DOMAIN\user" and "user" both name the vault user "user".
QString withoutDomain(const QString &user)
{
    const qsizetype cut = user.lastIndexOf(QLatin1Char('\\'));
    return cut < 0 ? user : user.mid(cut + 1);
}

// Where a vault's data lives, from its registry entry.
struct VaultEntry
{
    QString archiveServer;
    DWORD archivePort = 0;
    QString dbServer;
    QString dbName;
};

// True only when all four values could be read. On false the entry may be partly filled, so
// callers must not use it.
bool readVaultEntry(const QString &vault, VaultEntry &entry)
{
    SettingsLight settings;
    Registry key;
    const QString serverValue = QStringLiteral("ServerLoc");
    if (!settings.mbOpenVaultKey(vault, key, &serverValue, false,
                                 SettingsLight::UserListFirst | SettingsLight::ReadAccess))
        return false;
    // The port must lie in 1 to 65535, because callers narrow it to 16 bits: 65536 would turn into
    // 0. The two database values have to be present, but they may be empty.
    return key.mbGetString(serverValue, entry.archiveServer) && !entry.archiveServer.isEmpty()
        && key.mbGetDword(QStringLiteral("ServerPort"), entry.archivePort) && entry.archivePort > 0
        && entry.archivePort < 65536 && key.mbGetString(QStringLiteral("DbName"), entry.dbName)
        && key.mbGetString(QStringLiteral("DbServer"), entry.dbServer);
}

} // namespace

struct Db::Impl
{
    QString vault;
    QString login;
    // Set by mvSetPassword and emptied by the next mhOpen.
    QString password;
    // Non-null exactly while the vault counts as open; mbIsOpen tests nothing else.
    RefPtr<SpMgr> manager;
    // The archive-server session of the login, kept while the vault is
    // open: the vault's file transfers ask it for their tickets.
    ComPtr<IFVLogin> archive;
    // Has a meaning only while userKnown is true, and is 0 otherwise.
    long userId = 0;
    bool userKnown = false;

    // Opens the data-access manager with the SQL login the archive server
    // handed out for `user`.
    HRESULT connect(const VaultEntry &entry, const QString &sqlLogin, const QString &sqlPassword);
};

// Leaves the Db without a manager when creation fails, since the new one is stored only after
// mhCreate succeeds. Failing to find the user is not an error here: the vault opens, but with no
// known user.
HRESULT Db::Impl::connect(const VaultEntry &entry, const QString &sqlLogin, const QString &sqlPassword)
{
    SpConnectInfo info;
    info.moServer = entry.dbServer;
    info.moDatabase = entry.dbName;
    info.moLogin = sqlLogin;
    info.moPassword = sqlPassword;
    info.moVault = vault;
    // The SQL login opens the database; this is the vault user, who is looked up by name without a
    // domain.
    info.moUser = withoutDomain(login);
    info.mlReserved = -1;
    RefPtr<SpMgr> created(new SpMgr);
    HRESULT hr = created->mhCreate(SpDbType_Database, info);
    if (FAILED(hr))
        return hr;
    manager = created;
    long id = 0;
    SpUser *users = created->mpoGetSp<SpUser>();
    // Asks for S_OK itself, as another success code does not say that the user was found, and an
    // id must be positive. Without a known user, mbCanSystemRights says no and serial numbers
    // cannot be written.
    userKnown = users && users->mhGetUserID(info.moUser, id) == S_OK && id > 0;
    userId = userKnown ? id : 0;
    return S_OK;
}

namespace {

// Returns the login object and reports through `hr`. Callers have to check only `hr`, as a success
// always comes with a non-null pointer.
ComPtr<IFVLogin> createLoginObject(HRESULT &hr)
{
    static std::once_flag registered;
    // The class must be registered before CoCreateInstance can find it. call_once does this for
    // the first caller and makes callers on other threads wait until it is done.
    std::call_once(registered, [] { vk::registerClientClasses(); });
    ComPtr<IUnknown> unknown;
    ComPtr<IFVLogin> login;
    hr = CoCreateInstance(kClsidFVLogin, nullptr, CLSCTX_ALL, IUnknown::iid, unknown.putVoid());
    if (SUCCEEDED(hr))
        hr = OleRun(unknown.get());
    if (SUCCEEDED(hr))
        hr = unknown.as(login);
    // Turns a success without an interface into a failure, which keeps the promise made to
    // callers.
    if (SUCCEEDED(hr) && !login)
        hr = E_NOINTERFACE;
    return login;
}

// The login dialog's side for one vault: every account the user confirms is
// tried at the archive server; a wrong name or password asks again.
class DbLoginDialog final : public LoginDialog
{
public:
    // Keeps a plain pointer to the login object and a reference to the entry, so both must outlive
    // the dialog. In mdwOpen they are locals declared before it.
    DbLoginDialog(IFVLogin *login, const VaultEntry &entry, const QString &vault, const QString &defaultUser)
        : m_login(login)
        , m_entry(entry)
        , m_vault(vault)
        , m_defaultUser(defaultUser)
    {}
    ~DbLoginDialog() { m_sqlPassword.fill(QChar(0)); }

    int miGetOptions() override { return 0; }
    int miGetDefaultUser(QString &user) override
    {
        user = m_defaultUser;
        return 0;
    }
    int miGetSavePassword(bool &save) override
    {
        save = false;
        return 0;
    }
    // Offers the vault's name in place of a domain; miLogin later ignores whichever domain comes
    // back.
    int miGetDefaultDomain(QString &domain) override
    {
        domain = m_vault;
        return 0;
    }
    int miGetPrompt(QString &prompt) override
    {
        prompt.clear();
        return 0;
    }
    int miLoginNoDomain(const QString &user, const QString &password, QWidget *) override
    {
        BStr sqlLogin, sqlPassword;
        m_last = m_login->LoginByName(m_entry.archiveServer, std::uint16_t(m_entry.archivePort), m_vault, user,
                                      password, &sqlLogin, &sqlPassword);
        // Just this code lets the user try again. Any other failure, such as a server that cannot
        // be reached, ends the dialog, and m_last keeps the code for mdwOpen.
        if (m_last == E_VONK_LOGIN_FAILED)
            return kLoginAskAgain;
        if (FAILED(m_last))
            return kLoginFailed;
        // Stored only after an accepted login, so mdwOpen finds a matching set of user, SQL login
        // and SQL password.
        m_user = user;
        m_sqlLogin = sqlLogin.toString();
        m_sqlPassword = sqlPassword.toString();
        return kLoginAccepted;
    }
    int miGetDomainList(QStringList &domains) override
    {
        domains.clear();
        return 0;
    }
    int miLogin(const QString &user, const QString &password, const QString &, QWidget *window) override
    {
        return miLoginNoDomain(user, password, window);
    }

    // Starts as a failure, so a dialog that closes without a login attempt is not taken for a
    // success.
    HRESULT m_last = E_FAIL;
    QString m_user;
    QString m_sqlLogin;
    QString m_sqlPassword;

private:
    IFVLogin *m_login;
    const VaultEntry &m_entry;
    QString m_vault;
    QString m_defaultUser;
};

// Shows the login dialog of the library loaded by name; 1 logged in, 2
// cancelled, 0 not shown or failed.
int runLoginDialog(LoginDialog *login, QWidget *window)
{
    hs::DynLib lib;
    const QString name = QStringLiteral("Gatepane.dll");
    // Tries the bare name first, which leaves the search to the system's loader, then the full
    // path in the folder from the settings.
    if (!lib.load(name)) {
        SettingsLight settings;
        const QString folder = settings.moGetPath(0);
        if (folder.isEmpty() || !lib.load(QDir(folder).filePath(name)))
            return 0;
    }
    auto show = lib.resolveAs<GeShowGatepaneFn>(kShowGatepaneSymbol);
    // A library without the expected symbol counts as a dialog that was not shown.
    return show ? show(window, login, 0, 0, 0, 0) : 0;
}

// The card editor asks the user through the prompter, in English: the
// administration program's string file is not its own.
class DbLoginQuestions final : public VaultLoginQuestions
{
public:
    bool mbAskServer(const QString &server, const QString &vault, bool &offers, bool &automatic) override
    {
        return gbAskVaultLoginFlags(server, vault, offers, automatic);
    }
    // Ignores the text number and hands back the English wording it was given.
    QString moText(std::uint32_t, const QString &english) override { return english; }
    bool mbAskYesNo(const QString &text, QWidget *parent) override
    {
        return alertpane::prompter().messageBox(text, MB_ICONINFORMATION | MB_YESNO, goGetProductName(), parent)
            == IDYES;
    }
};

// The account name from the environment, USER before LOGNAME, cut to 256 characters; empty when
// neither is set.
QString osAccountName()
{
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty())
        name = qEnvironmentVariable("LOGNAME");
    return name.left(256);
}

} // namespace

// Only ever raises the two flags to true and leaves them alone otherwise, so the caller must set
// them beforehand. False means the server could not be asked, not that the vault offers nothing.
bool gbAskVaultLoginFlags(const QString &server, const QString &vault, bool &offers, bool &automatic)
{
    HRESULT hr = S_OK;
    ComPtr<IFVLogin> login = createLoginObject(hr);
    if (FAILED(hr))
        return false;
    // The administration program keeps the server's port with its entry.
    DWORD port = 0;
    Registry serverKey;
    // A missing key or value is no error; the vault is then opened with port 0.
    if (!serverKey.mbOpen(HKEY_CURRENT_USER, VaultLoginSettings::moServerKeyPath(server), KEY_READ, false)
        || !serverKey.mbGetDword(QStringLiteral("ArchivePort"), port))
        port = 0;
    ComPtr<IFVLoginVault> open;
    // Opening the vault first is an optional step: a login object without this interface is asked
    // for the flags directly, but a failed OpenVault ends the query.
    if (SUCCEEDED(ComPtr<IUnknown>(login.get()).as(open)) && open) {
        if (FAILED(open->OpenVault(vault, server, std::uint16_t(port))))
            return false;
    }
    std::int32_t flags = 0;
    if (FAILED(login->GetVaultLoginFlags(vault, &flags)))
        return false;
    // The second bit counts only together with the first: 0x21 sets both results, 0x01 sets
    // `offers` alone, and 0x20 changes nothing.
    if (flags & 0x01) {
        offers = true;
        if (flags & 0x20)
            automatic = true;
    }
    return true;
}

Db::Db(const QString &vault, bool) : d(new Impl) { d->vault = vault; }

Db::~Db() { delete d; }

void Db::mvSetLogin(const QString &user) { d->login = user; }

void Db::mvSetPassword(const QString &password) { d->password = password; }

// Logs in with the name and password set beforehand and shows no dialog. The old connection is
// closed first, so a failed open does not leave the former vault in use. An empty vault name means
// the one already set.
HRESULT Db::mhOpen(long, const QString &vault, QWidget *, void *, bool)
{
    mvClose();
    if (!vault.isEmpty())
        d->vault = vault;
    // The password is needed for this call only.
    const QString password = d->password;
    // The local copy keeps its text for the login below. A further mhOpen needs mvSetPassword
    // again.
    d->password.fill(QChar(0));
    d->password.clear();

    VaultEntry entry;
    if (d->vault.isEmpty() || !readVaultEntry(d->vault, entry))
        return E_VONK_DATASOURCE_NOT_FOUND;

    HRESULT hr = S_OK;
    ComPtr<IFVLogin> login = createLoginObject(hr);
    if (FAILED(hr))
        return hr;
    BStr sqlLogin, sqlPassword;
    hr = login->LoginByName(entry.archiveServer, std::uint16_t(entry.archivePort), d->vault, d->login, password,
                            &sqlLogin, &sqlPassword);
    if (FAILED(hr))
        return hr;
    d->archive = login;

    return d->connect(entry, sqlLogin.toString(), sqlPassword.toString());
}

// Tries a stored or automatic login and then falls back to the dialog. Returns 0 on success and
// otherwise the HRESULT as a DWORD. Of the arguments, only the vault name and the window are used.
DWORD Db::mdwOpen(const QString &vault, bool, bool, bool, bool, bool, bool, bool, QWidget *window, bool, bool, bool)
{
    mvClose();
    if (!vault.isEmpty())
        d->vault = vault;
    VaultEntry entry;
    if (d->vault.isEmpty() || !readVaultEntry(d->vault, entry))
        return DWORD(E_VONK_DATASOURCE_NOT_FOUND);
    HRESULT hr = S_OK;
    ComPtr<IFVLogin> login = createLoginObject(hr);
    if (FAILED(hr))
        return DWORD(hr);
    d->archive = login;

    // The remembered login and the vault's automatic login come first.
    VaultLoginSettings settings;
    // Vault and server name have to be in place before mbRead, which is called to load the
    // settings for them.
    settings.m_vaultName = d->vault;
    settings.m_serverName = entry.archiveServer;
    DbLoginQuestions questions;
    settings.mbRead(window, questions);
    bool remember = false, automatic = false, offers = false, fromServer = false;
    QString user, password;
    settings.mvGet(remember, user, password, automatic, offers, fromServer);
    BStr sqlLogin, sqlPassword;
    // Stays a failure when neither branch below applies, which leads on to the dialog.
    hr = E_FAIL;
    // A remembered login is used only if it did not come from the server, automatic login is off
    // and a user name is stored. The automatic login also needs the vault to offer it.
    if (remember && !automatic && !fromServer && !user.isEmpty()) {
        hr = login->LoginByName(entry.archiveServer, std::uint16_t(entry.archivePort), d->vault, user, password,
                                &sqlLogin, &sqlPassword);
    } else if (automatic && offers) {
        BStr account;
        hr = login->LoginWindows(d->vault, entry.archiveServer, std::uint16_t(entry.archivePort), &sqlLogin,
                                 &sqlPassword, &account);
        // The server may leave the account name empty; the name from the environment stands in for
        // it.
        user = account.isEmpty() ? osAccountName() : account.toString().left(256);
    }
    password.fill(QChar(0));
    // Once the archive server has accepted a login, a failure to reach the database is returned at
    // once. The dialog could not help there, as the account itself was accepted.
    if (SUCCEEDED(hr)) {
        d->login = user;
        hr = d->connect(entry, sqlLogin.toString(), sqlPassword.toString());
        return SUCCEEDED(hr) ? 0 : DWORD(hr);
    }

    // Then the login dialog, offering the user last logged in.
    QString lastUser;
    Registry lastKey;
    // Without a recorded last user the dialog starts with the name from the attempt above, which
    // may be empty.
    if (!lastKey.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Helmstead\\Login"), KEY_READ, false)
        || !lastKey.mbGetString(QStringLiteral("LastUser"), lastUser))
        lastUser = user;
    DbLoginDialog dialog(login.get(), entry, d->vault, lastUser);
    switch (runLoginDialog(&dialog, window)) {
    case 1:
        d->login = dialog.m_user;
        hr = d->connect(entry, dialog.m_sqlLogin, dialog.m_sqlPassword);
        return SUCCEEDED(hr) ? 0 : DWORD(hr);
    case 2:
        return DWORD(E_VONK_CANCELLED_BY_USER);
    default:
        // m_last can hold a success although the dialog reported a failure. E_FAIL then keeps the
        // result from being 0, which callers read as an open vault.
        return DWORD(FAILED(dialog.m_last) ? dialog.m_last : E_FAIL);
    }
}

// Reduces the result to yes or no. The dialog may still appear, without a parent window.
bool Db::mbOpen(const QString &vault, bool, bool, bool)
{
    return mdwOpen(vault, true, true, false, true, false, false, false, nullptr, false, false, false) == 0;
}

bool Db::mbIsOpen() const { return d->manager.get() != nullptr; }

// Vault name and login are kept, so a later open with an empty name goes to the same vault.
void Db::mvClose()
{
    d->manager = RefPtr<SpMgr>();
    d->archive.reset();
    d->userId = 0;
    d->userKnown = false;
}

SpMgr *Db::mpoGetSp() const { return d->manager.get(); }

// Answers for a closed vault too, as the name outlives mvClose.
bool Db::mbGetDataSourceName(QString &name) const
{
    if (d->vault.isEmpty())
        return false;
    name = d->vault;
    return true;
}

// Leaves `id` untouched on failure. An open vault is not enough, because connect also accepts a
// user it cannot find.
bool Db::mbGetLoggedInUsersID(long &id) const
{
    if (!mbIsOpen() || !d->userKnown)
        return false;
    id = d->userId;
    return true;
}

bool Db::mbGetLoggedInUsersID(UserID &id) const
{
    // Must be a long: the type selects the other overload, and a UserID here would make the method
    // call itself.
    long value = 0;
    if (!mbGetLoggedInUsersID(value))
        return false;
    id = UserID(value);
    return true;
}

bool Db::mbGetLogin(QString &login) const
{
    if (!mbIsOpen())
        return false;
    login = withoutDomain(d->login);
    return true;
}

bool Db::mbCanSystemRights(unsigned right) const
{
    long id = 0;
    if (!mbGetLoggedInUsersID(id))
        return false;
    SpUser *users = d->manager->mpoGetSp<SpUser>();
    // Compares with S_OK because S_FALSE is a success code too and must not grant the right.
    return users && users->mhHasSystemRight(id, right) == S_OK;
}

bool Db::mbGetAllSerialNumbers(QList<SerialNumber> &numbers)
{
    numbers.clear();
    SpSerialNo *serials = d->manager ? d->manager->mpoGetSp<SpSerialNo>() : nullptr;
    if (!serials)
        return false;
    Lst<SerNoDef *> defs;
    const HRESULT hr = serials->mhGetSerialNumberGenerators(defs, 0, SpStr());
    // Walks the list even after a failure, since the definitions handed over so far must still be
    // deleted; they are copied out only on success.
    for (SerNoDef *def : defs) {
        if (SUCCEEDED(hr))
            numbers.append({def->mlID, def->moName, std::int32_t(def->mlType), def->moData, def->mlCounter});
        delete def;
    }
    return SUCCEEDED(hr);
}

// Needs a known user, not just an open vault, because the write is made in that user's name. The
// same error code stands for a missing manager.
DWORD Db::mdwSetSerialNumbers(const QList<SerialNumber> &numbers)
{
    SpSerialNo *serials = d->manager ? d->manager->mpoGetSp<SpSerialNo>() : nullptr;
    long userId = 0;
    if (!serials || !mbGetLoggedInUsersID(userId))
        return DWORD(E_VONK_NOT_LOGGED_IN);
    // Owns the definitions while `defs` holds plain pointers to them, so it has to live until
    // mhSetSerialNumbers returns.
    std::vector<std::unique_ptr<SerNoDef>> keep;
    Lst<SerNoDef *> defs;
    for (const SerialNumber &n : numbers) {
        auto def = std::make_unique<SerNoDef>();
        def->mlID = n.mlID;
        def->moName = n.moName;
        def->mlType = n.miType;
        def->moData = n.moData;
        def->mlCounter = n.mlCounter;
        def->mlUpdateCounter = 1;
        // Comes before the move, which leaves `def` null. The object itself stays where it is, so
        // the pointer in the list remains valid.
        defs.AddTail(def.get());
        keep.push_back(std::move(def));
    }
    const HRESULT hr = serials->mhSetSerialNumbers(userId, defs);
    return SUCCEEDED(hr) ? 0 : DWORD(hr);
}

// The id goes in through the record and the same record comes back filled. `card` is replaced only
// on success.
bool Db::mbGetCard(long cardId, Card &card)
{
    SpCard *cards = d->manager ? d->manager->mpoGetSp<SpCard>() : nullptr;
    if (!cards)
        return false;
    CardNfoEx info;
    info.mlCardID = std::int32_t(cardId);
    if (FAILED(cards->mhGetCard(info)))
        return false;
    card = Card(this, info);
    return true;
}

// Takes over a manager that is already connected instead of logging in, so there is no
// archive-server session afterwards. A user id of 0 or less means the user is not known.
void Db::mvAttach(SpMgr *manager, const QString &vault, const QString &login, long userId)
{
    mvClose();
    d->manager = RefPtr<SpMgr>(manager);
    d->vault = vault;
    d->login = login;
    d->userId = userId;
    d->userKnown = userId > 0;
}

Card::Card(Db *db, const CardNfoEx &info) : m_info(info) { mvSetDb(db); }

Card::Card(const Card &other) : m_info(other.m_info) { mvSetDb(other.m_db); }

Card &Card::operator=(const Card &other)
{
    if (this != &other) {
        m_info = other.m_info;
        mvSetDb(other.m_db);
    }
    return *this;
}

// Setting null releases the reference to the Db.
Card::~Card() { mvSetDb(nullptr); }

// The one place that changes the pointer, so the reference count stays in balance: the new Db is
// held before the old one is let go, and setting the same Db again changes nothing.
void Card::mvSetDb(Db *db)
{
    if (db == m_db)
        return;
    if (db)
        db->AddRef();
    if (m_db)
        m_db->Release();
    m_db = db;
}

bool Card::mbGetControls(Lst<SpCard::WebCardCtrlInfo> &records) const
{
    SpMgr *manager = m_db ? m_db->mpoGetSp() : nullptr;
    SpCard *cards = manager ? manager->mpoGetSp<SpCard>() : nullptr;
    // An id of 0 or less names no stored card, so the database is not asked.
    return cards && m_info.mlCardID > 0 && SUCCEEDED(cards->mhGetWebCardCtrlInfo(m_info.mlCardID, records));
}

// Kept as one text: "dwg" and "pdf" become "dwg;pdf".
void Card::mvSetExtensions(const QStringList &extensions) { m_info.moExtensions = extensions.join(QLatin1Char(';')); }

void Card::mvGetExtensions(QStringList &extensions) const
{
    extensions.clear();
    // Empty parts are dropped here and parts of blanks after trimming, so "dwg; pdf;;" gives "dwg"
    // and "pdf".
    const QStringList parts = m_info.moExtensions.moGetText().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            extensions.append(trimmed);
    }
}
