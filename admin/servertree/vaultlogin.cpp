/*
 * Logs a user in to a vault, first at the archive server and then at the vault's database, and
 * keeps the user's settings and the login log. A login by name and an automatic one both drop the
 * old rights and archive login, get the database login from the archive server and store it in the
 * VaultInfo. Both end in miComplete, which opens the vault, connects two database managers, checks
 * versions and loads rights. The login methods return 1 for success, 8 for a refused user and 0
 * otherwise.
 */
#include "admin/servertree/vaultlogin.h"

#include "admin/servertree/fvhelpers.h"
#include "admin/servertree/treetext.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/database/database.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sprecords.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/spuser.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "platform/com.h"
#include "platform/hresult_codes.h"
#include "platform/systime.h"
#include "platform/text.h"
#include "platform/tick.h"
#include "shared/adminbase/aslogin.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/errcode.h"
#include "shared/infra/settings.h"
#include "shared/infra/vaultloginsettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QSettings>

#include <unistd.h>

namespace {

// An entry in the rights list that denies instead of granting: a user who has it is refused at
// login.
constexpr std::uint32_t kRightLoginBlocked = 0x8000000;
// The user id that the block above does not apply to, so this account can still log in when the
// entry is in its list.
constexpr std::uint32_t kBuiltInAdmin = 2;

// Everything up to and including the first backslash removed.
QString withoutDomain(const QString &name)
{
    // "OFFICE\jane" becomes "jane". A name without a backslash stays as it is, and only the first
    // part is cut, so "a\b\c" becomes "b\c".
    const qsizetype slash = name.indexOf(QLatin1Char('\\'));
    return slash < 0 ? name : name.mid(slash + 1);
}

QString osAccountName()
{
    // Empty when neither variable is set. The automatic login falls back on this name when the
    // archive server reports no account.
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty())
        name = qEnvironmentVariable("LOGNAME");
    return name.left(256);
}

} // namespace

namespace hs::tree {

namespace {

// The program's side of reading a vault's login settings: the archive
// server's defaults, the program's texts and the prompter.
class AdminLoginQuestions final : public VaultLoginQuestions
{
public:
    bool mbAskServer(const QString &server, const QString &vault, bool &offers, bool &automatic) override
    {
        return gbAskVaultLoginFlags(server, vault, offers, automatic);
    }
    QString moText(std::uint32_t id, const QString &english) override { return tsText(id, english); }
    bool mbAskYesNo(const QString &text, QWidget *parent) override
    {
        // Any answer other than Yes counts as no.
        return alertpane::prompter().messageBox(text, MB_ICONINFORMATION | MB_YESNO,
                                                goGetProductName(QString::fromUtf16(hs::kDefaultProductName)), parent)
            == IDYES;
    }
};

} // namespace

VaultLoginQuestions &loginQuestions()
{
    static AdminLoginQuestions questions; // holds no state
    return questions;
}

QString lastUserKeyPath() { return hs::productRootKey() + QStringLiteral("\\Helmstead\\Login"); }

QString computerName() { return QHostInfo::localHostName(); }

} // namespace hs::tree

// --- version check ---

bool CCheckClientCompitability::mbCheck(long dbVersion, long revision, const QString &requiredClientVersion)
{
    // The values are kept for moGetMessage, which shows them after a failed check. The message is
    // cleared so that one object can check more than once.
    m_dbVersion = dbVersion;
    m_revision = revision;
    m_required = requiredClientVersion;
    m_message.clear();
    if (dbVersion < kMinDbVersion || dbVersion > kMaxDbVersion) {
        m_message = hs::tree::text(184, QStringLiteral("TS"), QStringLiteral("Helmstead"),
                                   QStringLiteral("The program and the file vault are of incompatible versions"));
        return false;
    }
    const QString t = requiredClientVersion.trimmed();
    // A text that is empty, zero or not a number converts to 0 and sets no minimum version.
    if (t.toDouble() != 0) {
        // For "612.4" the major number is 612 and the minor number is 4, which the message shows
        // as 6.12.4. Without a point the minor number is 0.
        const qsizetype point = t.indexOf(QLatin1Char('.'));
        const long major = (point < 0 ? t : t.left(point)).toLong();
        const long minor = point < 0 ? 0 : t.mid(point + 1).toLong();
        // The required version is newer when its major number is higher, or
        // equal with a higher minor number.
        if (major > kDbVersion || (major == kDbVersion && minor > kProgramRevision)) {
            m_message = hs::format(
                hs::tree::text(182, QStringLiteral("TS"), QStringLiteral("Helmstead"),
                               QStringLiteral("Server version %d.%d.%d requires client version %d.%d.%d or later")),
                int(dbVersion / 100), int(dbVersion % 100), int(revision), int(major / 100), int(major % 100),
                int(minor));
            return false;
        }
    }
    return true;
}

QString CCheckClientCompitability::moGetMessage() const
{
    // After a check that passed, the first part is empty and only the two version lines remain.
    return m_message + QStringLiteral("\n\n")
        + hs::format(
               hs::tree::text(183, QStringLiteral("TS"), QStringLiteral("Helmstead"),
                              QStringLiteral("Client version installed: %d.%d.%d\nServer version installed: %d.%d.%d")),
               kProgramMajor, kProgramMinor, kProgramRevision, int(m_dbVersion / 100), int(m_dbVersion % 100),
               int(m_revision));
}

// --- the login dialog's callbacks ---

VaultInfoGatepane::VaultInfoGatepane(VaultInfo *vault, AdminNode *node) : m_vault(vault), m_node(node)
{
    // The vault is kept alive by this reference until the destructor gives it back. Null is
    // allowed: the login methods then return 0.
    if (m_vault)
        m_vault->AddRef();
}

VaultInfoGatepane::~VaultInfoGatepane()
{
    if (m_vault)
        m_vault->Release();
}

int VaultInfoGatepane::miGetOptions() { return 0; }

int VaultInfoGatepane::miGetDefaultUser(QString &user)
{
    Registry key;
    // LastUser is written by miComplete after the archive server has accepted a login. Until then,
    // or when the key cannot be read, the dialog starts with "admin".
    if (!key.mbOpen(HKEY_CURRENT_USER, hs::tree::lastUserKeyPath(), KEY_READ, false)
        || !key.mbGetString(QStringLiteral("LastUser"), user))
        user = QStringLiteral("admin");
    return 0;
}

int VaultInfoGatepane::miGetSavePassword(bool &save)
{
    save = false;
    return 0;
}

int VaultInfoGatepane::miGetDefaultDomain(QString &location)
{
    location = m_vault ? m_vault->m_vaultName : QString();
    return 0;
}

int VaultInfoGatepane::miGetPrompt(QString &prompt)
{
    prompt.clear();
    return 0;
}

int VaultInfoGatepane::miLoginNoDomain(const QString &user, const QString &password, QWidget *)
{
    return miLoginUser(user, password);
}

int VaultInfoGatepane::miGetDomainList(QStringList &) { return 0; }

int VaultInfoGatepane::miLogin(const QString &user, const QString &password, const QString &, QWidget *window)
{
    // The location is not used, because the vault is already fixed by m_vault. All logins with a
    // typed name end in miLoginUser.
    return miLoginNoDomain(user, password, window);
}

bool VaultInfoGatepane::mbPrepare()
{
    // Rights and archive login are dropped before the new attempt, so a login that fails does not
    // leave those of an earlier one in place.
    m_vault->m_rights.RemoveAll();
    m_vault->mvSetArchiveLogin<IUnknown>(nullptr);
    ComPtr<IUnknown> unknown;
    ComPtr<IFVLogin> login;
    if (FAILED(CoCreateInstance(kClsidFVLogin, nullptr, CLSCTX_ALL, IUnknown::iid, unknown.putVoid()))
        || FAILED(OleRun(unknown.get())) || FAILED(unknown.as(login)) || !login) {
        hs::tree::messageBox(QStringLiteral("Error creating archive server interface."), MB_OK);
        return false;
    }
    // detach gives up the local reference, which passes to the vault. The pointer is stored as an
    // IFVLogin, and the static casts in the login methods rely on that.
    m_vault->mvSetArchiveLogin<IFVLogin>(login.detach());
    return true;
}

int VaultInfoGatepane::miLoginUser(const QString &user, const QString &password)
{
    if (!m_vault || !mbPrepare())
        return 0;
    auto *login = static_cast<IFVLogin *>(m_vault->mpoGetArchiveLogin());
    BStr sqlLogin, sqlPassword;
    const HRESULT hr = login->LoginByName(m_vault->m_archiveServer, std::uint16_t(m_vault->m_archivePort),
                                          m_vault->m_vaultName, user, password, &sqlLogin, &sqlPassword);
    if (SUCCEEDED(hr)) {
        m_vault->m_dbLoginName = sqlLogin.toString();
        m_vault->m_dbLoginPassword = sqlPassword.toString();
        // The vault keeps the name without its domain, since the database looks the user up by it.
        // miComplete gets the name as typed, so that the dialog offers it again in that form.
        m_vault->m_userName = withoutDomain(user);
        m_vault->m_userPassword = password;
    }
    return miComplete(hr, user);
}

int VaultInfoGatepane::miLoginAutomatic()
{
    if (!m_vault || !mbPrepare())
        return 0;
    VaultLoginSettings settings;
    settings.m_vaultName = m_vault->m_vaultName;
    settings.m_serverName = m_vault->m_archiveServer;
    settings.mbRead(nullptr, hs::tree::loginQuestions());
    bool remember = false, automatic = false, offers = false, fromServer = false;
    QString user, password;
    settings.mvGet(remember, user, password, automatic, offers, fromServer);

    auto *login = static_cast<IFVLogin *>(m_vault->mpoGetArchiveLogin());
    BStr sqlLogin, sqlPassword;
    HRESULT hr = E_FAIL;
    // Two ways lead on: a remembered name and password that are not reported as fromServer, and an
    // automatic login that is also offered. Anything else returns 0 without a message. With both
    // remember and automatic set, only the automatic way can be taken.
    if (remember && !automatic) {
        if (fromServer)
            return 0;
        hr = login->LoginByName(m_vault->m_archiveServer, std::uint16_t(m_vault->m_archivePort), m_vault->m_vaultName,
                                user, password, &sqlLogin, &sqlPassword);
    } else if (automatic && offers) {
        BStr account;
        hr = login->LoginWindows(m_vault->m_vaultName, m_vault->m_archiveServer, std::uint16_t(m_vault->m_archivePort),
                                 &sqlLogin, &sqlPassword, &account);
        // The account the archive server reports comes first, and the local account name is used
        // only when it reports none.
        user = account.isEmpty() ? osAccountName() : account.toString().left(256);
    } else {
        return 0;
    }
    if (SUCCEEDED(hr)) {
        m_vault->m_dbLoginName = sqlLogin.toString();
        m_vault->m_dbLoginPassword = sqlPassword.toString();
        m_vault->m_userName = withoutDomain(user);
        m_vault->m_userPassword = password;
    }
    password.fill(QChar(0));
    return miComplete(hr, withoutDomain(user));
}

int VaultInfoGatepane::miComplete(HRESULT hr, const QString &lastUser)
{
    // Handles the failures of the archive server's login. It drops the archive login and keeps the
    // first failure code, which later attempts do not overwrite. A refused login returns 8 without
    // a box, which leaves the message to the caller; the other codes show their box here and
    // return 0.
    auto failed = [this](HRESULT code) {
        m_vault->mvSetArchiveLogin<IUnknown>(nullptr);
        if (m_archiveFailure == S_OK)
            m_archiveFailure = code;
        if (code == E_VONK_LOGIN_FAILED)
            return 8;
        if (code == E_FVC_COULD_NOT_REPLICATE) {
            hs::tree::messageBox(hs::notReplicatedLoginText(), MB_OK);
            return 0;
        }
        // A connection the client refused names its reason: a server key
        // other than the one pinned for the server says so and what to do.
        if (code == E_FVC_SOCKET_CANT_CONNECT)
            hs::tree::showErrorWithReason(code, ErrCode(code).moGetText(), MB_ICONWARNING);
        else
            hs::tree::showError(code, QString(), MB_ICONWARNING);
        return 0;
    };
    if (FAILED(hr))
        return failed(hr);

    // The name is remembered as soon as the archive server has accepted it, before the database is
    // tried. If the key cannot be opened, the login goes on without it.
    Registry lastUserKey;
    if (lastUserKey.mbOpen(HKEY_CURRENT_USER, hs::tree::lastUserKeyPath(), hs::kUserKeyAccess, true))
        lastUserKey.mbSetString(QStringLiteral("LastUser"), lastUser);

    auto *login = static_cast<IFVLogin *>(m_vault->mpoGetArchiveLogin());
    std::int32_t format = 0;
    hr = login->GetArchiveFormat(&format);
    if (FAILED(hr))
        return failed(hr);
    // A format of 612 gives "6.12". The remainder is not padded, so 605 gives "6.5".
    m_vault->m_archiveVersion = QStringLiteral("%1.%2").arg(format / 100).arg(format % 100);

    ComPtr<IFVLoginVault> vaultItf;
    hr = ComPtr<IUnknown>(login).as(vaultItf);
    // A success without an interface pointer is turned into E_NOINTERFACE, so the failure branch
    // below covers that case too.
    if (SUCCEEDED(hr) && vaultItf)
        hr = vaultItf->OpenVault(m_vault->m_vaultName, m_vault->m_archiveServer, std::uint16_t(m_vault->m_archivePort));
    else if (SUCCEEDED(hr))
        hr = E_NOINTERFACE;
    if (FAILED(hr)) {
        hs::tree::showError(hr, QString(), MB_ICONWARNING);
        return 0;
    }

    SpConnectInfo info;
    info.moServer = m_vault->m_databaseServer;
    info.moDatabase = m_vault->m_databaseName;
    info.moLogin = m_vault->m_dbLoginName;
    info.moPassword = m_vault->m_dbLoginPassword;
    info.moVault = m_vault->m_vaultName;
    info.moUser = m_vault->m_userName;
    info.mlReserved = -1;
    // Both managers connect with the same data, and the login ends if either of them fails.
    for (int i = 0; i < 2; ++i) {
        SpMgr *mgr = m_vault->mpoGetSpMgr(i);
        hr = mgr ? mgr->mhCreate(SpDbType_Database, info) : E_POINTER;
        // The refused login here is the one the archive server handed out, not the one the user
        // typed. The box says so, and the result is 0 and not 8, since typing the password again
        // would not help.
        if (hr == E_VONK_LOGIN_FAILED) {
            hs::tree::messageBox(
                hs::format(
                    hs::tree::tsText(
                        84,
                        QStringLiteral("The name and password you entered in this dialog box are correct but the "
                                       "SQL-server \nuser name (%s) or password used to log in on database '%s' "
                                       "on server '%s' is wrong.\n\nThe SQL-server account data is stored on the "
                                       "archive server. Please ask your system administrator to correct it.")),
                    m_vault->m_dbLoginName, m_vault->m_databaseName, m_vault->m_databaseServer),
                MB_OK);
            return 0;
        }
        if (FAILED(hr)) {
            hs::tree::showError(hr);
            return 0;
        }
    }

    SpMgr *mgr0 = m_vault->mpoGetSpMgr(0);
    auto *sysInfo = mgr0->mpoGetSp<SpSysInfo>();
    VelmoraSysInfo sys;
    hr = sysInfo ? sysInfo->mhGetSysInfo(sys, CCheckClientCompitability::kDbVersion) : E_POINTER;
    // A version mismatch is let through on purpose, so that the check below can name the versions
    // involved instead of showing the code's general text.
    if (FAILED(hr) && hr != E_VONK_VERSION_MISMATCH) {
        hs::tree::showError(hr);
        return 0;
    }
    CCheckClientCompitability check;
    if (!check.mbCheck(sys.mlDbVersion, sys.mlRevision, sys.moRequiredClientVersion)) {
        hs::tree::messageBox(check.moGetMessage(), MB_ICONERROR);
        return 0;
    }

    auto *spUser = mgr0->mpoGetSp<SpUser>();
    long userId = 0;
    long settingsVersion = 0;
    Lst<unsigned> rights;
    hr = spUser ? spUser->mhGetAdminLoginInfo(m_vault->m_userName, userId, rights, settingsVersion) : E_POINTER;
    if (SUCCEEDED(hr)) {
        m_vault->m_userId = std::uint32_t(userId);
        m_vault->m_rights = rights;
        // The block is turned into an error code and takes the common failure branch below. Id and
        // rights are already stored in the vault at this point.
        if (m_vault->m_userId != kBuiltInAdmin && rights.Find(kRightLoginBlocked))
            hr = E_VONK_USER_BLOCKED;
    }
    // The archive server accepted the name but the database does not know it. The caller gets the
    // same 8 as for a refused login.
    if (hr == E_VONK_INVALID_NAME)
        return 8;
    if (FAILED(hr)) {
        hs::tree::showError(hr, QString(), MB_ICONWARNING);
        return 0;
    }

    // A failure here is shown but does not end the login: the user then works with the settings
    // already in the registry.
    const HRESULT sync = ghSyncUserSettings(m_vault->m_vaultName, mgr0, settingsVersion, m_vault->m_userName);
    if (FAILED(sync))
        hs::tree::showError(sync, QString(), MB_ICONWARNING);

    // A vault whose GUID is not yet known gets it from the database now. If it has a local view,
    // the GUID is also written to the view's marker file. A text that does not parse leaves
    // everything as it was.
    if (m_vault->m_vaultGuid.isNull()) {
        VelmoraSysInfo again;
        if (sysInfo && SUCCEEDED(sysInfo->mhGetSysInfo(again, CCheckClientCompitability::kDbVersion))) {
            if (const auto guid = Guid::parse(QString(again.moVaultGUID))) {
                m_vault->m_vaultGuid = *guid;
                SettingsLight settings;
                const QString shellRoot = settings.moGetShellRoot(m_vault->m_vaultName);
                if (!shellRoot.isEmpty()) {
                    // The local view's marker file keeps its INI form.
                    QString folder = shellRoot;
                    // The stored path may use backslashes, which Qt does not take as separators on
                    // every system. The file name is appended directly, so the stored root has to
                    // end in a separator.
                    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
                    QSettings ini(folder + QStringLiteral("desktop.ini"), QSettings::IniFormat);
                    ini.setValue(QStringLiteral("Velmora/VaultID"), guid->toString());
                }
            }
        }
    }
    // Set last, when no step of the login can fail any more.
    m_vault->m_loginTime = hs::getTickCount();
    return 1;
}

// --- user settings ---

HRESULT ghSyncUserSettings(const QString &vaultName, SpMgr *mgr, long settingsVersion, const QString &userName)
{
    // Two copies are kept in the registry: one for this vault and user, and a global one that
    // holds the settings of the vault named in its SettingsVault. The database is read only when
    // the version of the first copy differs from settingsVersion.
    const QString vaults = hs::productRootKey() + QStringLiteral("\\Vaults\\");
    Registry a, g;
    if (!a.mbOpen(HKEY_CURRENT_USER, vaults + vaultName + QStringLiteral("\\Settings\\") + userName, hs::kUserKeyAccess,
                  true)
        || !g.mbOpen(HKEY_CURRENT_USER, vaults + QStringLiteral("_-Global\\Settings"), hs::kUserKeyAccess, true))
        return E_FAIL;
    const QString kVersion = QStringLiteral("SettingsVersion");
    const QString kVault = QStringLiteral("SettingsVault");
    DWORD aVersion = 0;
    // With settingsVersion 7 and a user copy at 7, a global copy that is also at 7 and names this
    // vault needs no work. If it names another vault or has another version, it is filled from the
    // user copy without asking the database.
    if (a.mbGetDword(kVersion, aVersion) && long(aVersion) == settingsVersion) {
        DWORD gVersion = 0;
        QString gVault;
        if (g.mbGetDword(kVersion, gVersion) && long(gVersion) == settingsVersion && g.mbGetString(kVault, gVault)
            && gVault.compare(vaultName, Qt::CaseInsensitive) == 0)
            return S_OK;
        for (int i = 0; i <= 80; ++i) {
            // Number 33 is left out here and in the loop further down, so neither of them touches
            // a value of that name.
            if (i == 33)
                continue;
            QString value;
            if (a.mbGetString(QString::number(i), value))
                g.mbSetString(QString::number(i), value);
        }
        g.mbSetDword(kVersion, DWORD(settingsVersion));
        g.mbSetString(kVault, vaultName);
        return S_OK;
    }

    SpSettingsData data;
    // Version 0 starts from the defaults, with the language stored for the program as variable 0,
    // before the user's settings are read into the same object.
    if (settingsVersion == 0) {
        data.mvSetToDefault(false);
        Registry root;
        QString language;
        if (root.mbOpen(HKEY_CURRENT_USER, hs::productRootKey(), KEY_READ, false)
            && root.mbGetString(QStringLiteral("Language"), language))
            data.mvSetVar(0, language);
    }
    auto *settings = mgr ? mgr->mpoGetSp<SpSettings>() : nullptr;
    if (!settings)
        return E_POINTER;
    const HRESULT hr = settings->mhGetUserSettings(userName, data);
    if (FAILED(hr))
        return hr;
    for (int i = 0; i <= 80; ++i) {
        if (i == 33)
            continue;
        const QString name = QString::number(i);
        if (data.mbHasVar(i)) {
            const QString value = data.moGetVar(i);
            if (!a.mbSetString(name, value) || !g.mbSetString(name, value))
                return E_FAIL;
        } else {
            // A variable the user no longer has is deleted from both copies, so that a value from
            // an earlier version does not live on.
            a.mbDeleteValue(name);
            g.mbDeleteValue(name);
        }
    }
    // The language is also stored at the product's root key, where the branch for version 0 above
    // looks for it.
    if (data.mbHasVar(0)) {
        Registry root;
        if (root.mbOpen(HKEY_CURRENT_USER, hs::productRootKey(), hs::kUserKeyAccess, true))
            root.mbSetString(QStringLiteral("Language"), data.moGetVar(0));
    }
    // The versions are written last. If writing a value fails before that, the user copy keeps its
    // old version and the next login reads the database again.
    if (!a.mbSetDword(kVersion, DWORD(settingsVersion)) || !g.mbSetDword(kVersion, DWORD(settingsVersion))
        || !g.mbSetString(kVault, vaultName))
        return E_FAIL;
    return S_OK;
}

// --- login log ---

bool gbWriteLoginLog(VaultInfo *vault, long event)
{
    SpMgr *mgr = vault ? vault->mpoGetSpMgr(0) : nullptr;
    auto *audit = mgr ? mgr->mpoGetSp<SpLoginAudit>() : nullptr;
    if (!audit)
        return false;
    LoginLogInfo info;
    info.mlEvent = event;
    // The time is taken in UTC, so entries from computers in different time zones can be compared.
    info.mdTime = hs::oleDateFromDateTime(QDateTime::currentDateTimeUtc());
    info.mlApplication = 1;
    info.moComputer = hs::tree::computerName();
    info.mlUserID = long(vault->m_userId);
    info.mlReserved = 0;
    // Only event 1 looks up the computer's address. The result of the lookup is not tested, so the
    // entry is written either way.
    if (event == 1) {
        QString address;
        gbResolveHostName(hs::tree::computerName(), address);
        info.moIP = address;
    }
    info.moProcess = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return audit->mbAddToLoginLog(info);
}

HRESULT ghReloadRights(VaultInfo *vault)
{
    // The login is tested first, because the manager is used below without a test for null.
    if (!vault || !vault->mbIsLoggedIn())
        return E_FAIL;
    auto *spUser = vault->mpoGetSpMgr(0)->mpoGetSp<SpUser>();
    if (!spUser)
        return E_POINTER;
    long userId = 0;
    long settingsVersion = 0;
    Lst<unsigned> rights;
    const HRESULT hr = spUser->mhGetAdminLoginInfo(vault->m_userName, userId, rights, settingsVersion);
    // Id and rights are replaced only together and only after a successful read. A failure leaves
    // the vault with the rights it had, and the settings version is not used here.
    if (SUCCEEDED(hr)) {
        vault->m_userId = std::uint32_t(userId);
        vault->m_rights = rights;
    }
    return hr;
}
