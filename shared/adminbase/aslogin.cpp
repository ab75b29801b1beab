/*
 * Logs a user in to an archive server through a dialog that sits in a separately loaded library.
 * mhRunDialog asks the server for the current user and passes the object to giRunLoginDialog,
 * which finds the library and hands the object on as the dialog's source of defaults and its login
 * step. miLogin keeps the entered account, tries it through mhTryLogin and stores the result in
 * m_lastLoginResult. mhRunDialog reads that result when the dialog answers 0.
 */
#include "shared/adminbase/aslogin.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "outside/wordhall/wordhall.h"
#include "platform/dynlib.h"
#include "shared/infra/errcode.h"
#include "shared/infra/serverlogin.h"
#include "shared/infra/settings.h"

#include <QDir>
#include <QHostInfo>

namespace hs {

QString loginProductName() { return goGetProductName(); }

} // namespace hs

ASLogin::ASLogin(IFVServer *connection, int clientType, const QString &serverText, QWidget *parent)
    : m_connection(connection)
    , m_clientType(clientType)
    , m_serverText(serverText)
    , m_parent(parent)
{}

ASLogin::~ASLogin()
{
    // The password does not outlive the login.
    m_password.fill(QChar(0));
}

void ASLogin::mvSetAccount(const QString &user, const QString &password, const QString &domain)
{
    m_user = user;
    m_password = password;
    m_domain = domain;
}

int ASLogin::miGetOptions() { return kOptionDomain; }

int ASLogin::miGetDefaultUser(QString &user)
{
    user = m_user;
    return 0;
}

int ASLogin::miGetSavePassword(bool &save)
{
    save = false;
    return 0;
}

int ASLogin::miGetDefaultDomain(QString &domain)
{
    domain = m_defaultDomain;
    return 0;
}

int ASLogin::miGetPrompt(QString &prompt)
{
    prompt = TSS_internal(213, QStringLiteral("TS"), QStringLiteral("Tessary"),
                          QStringLiteral("Enter a valid account for this resource."));
    return 0;
}

int ASLogin::miLoginNoDomain(const QString &, const QString &, QWidget *) { return 0; }

int ASLogin::miGetDomainList(QStringList &domains)
{
    // The default domain comes first and is added even when it is empty, so the list gains at
    // least one entry.
    domains.append(m_defaultDomain);
    // The computer's own domain, when it belongs to one. There are no
    // trusted domains to enumerate here.
    const QString own = QHostInfo::localDomainName();
    if (!own.isEmpty())
        domains.append(own);
    return 0;
}

int ASLogin::miLogin(const QString &user, const QString &password, const QString &domain, QWidget *window)
{
    m_user = user;
    m_password = password;
    m_domain = domain;
    // A domain typed with the name replaces the domain argument. For example "user@corp@lab" gives
    // the user "user" and the domain "corp@lab", as only the first "@" splits.
    const qsizetype at = m_user.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        m_domain = m_user.mid(at + 1);
        m_user = m_user.left(at);
    }
    HRESULT hr;
    try {
        // A thrown ComError, such as E_POINTER without a connection, becomes a plain code here and
        // is then handled like a returned failure.
        hr = mhTryLogin(true);
    } catch (const ComError &e) {
        hr = e.error();
    }
    // Stored before the result is sorted, because the dialog's answer is only a small number and
    // mhRunDialog needs the real code.
    m_lastLoginResult = hr;
    if (SUCCEEDED(hr))
        return kLoginAccepted;
    // A refused account can be corrected by the user, so these two codes show no message here.
    // Other failures end the login with kLoginFailed.
    if (hr == E_VONK_LOGIN_FAILED || hr == E_VONK_PERMISSION_DENIED)
        return kLoginAskAgain;
    // Without a window the failure is not shown, but the answer is still kLoginFailed.
    if (window) {
        const QString format = TSS_internal(
            56, QStringLiteral("TS"), QStringLiteral("Helmstead"),
            QStringLiteral(
                "An error occurred while validating your access rights on the archive server.\nDetails: %s"));
        QString text = format;
        // Plain text replacement, not printf formatting, so percent signs in the error text stay
        // as they are.
        text.replace(QStringLiteral("%s"), ErrCode(hr).moGetText());
        alertpane::prompter().messageBox(text, MB_OK | MB_ICONERROR, hs::loginProductName(), window);
    }
    return kLoginFailed;
}

HRESULT ASLogin::mhTryLogin(bool useCredentials)
{
    // Throws, whereas mhRunDialog returns E_POINTER for the same condition; a direct caller has to
    // expect both an exception and a failure code.
    if (!m_connection)
        throw ComError(E_POINTER, QStringLiteral("No connection to the archive server."));
    const QString empty = QLatin1String("");
    return useCredentials ? hs::ghLoginToArchiveServer(m_connection.get(), m_clientType, m_user, m_password, m_domain)
                          : hs::ghLoginToArchiveServer(m_connection.get(), m_clientType, empty, empty, empty);
}

HRESULT ASLogin::mhRunDialog()
{
    if (!m_connection)
        return E_POINTER;
    BStr current;
    const HRESULT hr = m_connection->GetCurrentUser(&current);
    if (FAILED(hr))
        return hr;
    // Replaces a user set earlier with mvSetAccount. miGetDefaultUser then offers this name in the
    // dialog.
    m_user = current.toString();
    switch (giRunLoginDialog(this, m_parent)) {
    case 1:
        return S_OK;
    case 2:
        return E_VONK_CANCELLED_BY_USER;
    case 0:
        // 0 also comes back when the library could not be loaded and no login took place.
        // m_lastLoginResult may then still be S_OK, and E_FAIL keeps the caller from taking that
        // for a login.
        return FAILED(m_lastLoginResult) ? m_lastLoginResult : E_FAIL;
    default:
        return E_FAIL;
    }
}

int giRunLoginDialog(LoginDialog *login, QWidget *parent, int a, int b, int c, int flag)
{
    const QString name = QStringLiteral("Gatepane.dll");
    const QString product = hs::loginProductName();
    hs::DynLib lib;
    // The bare name is tried first, which leaves the search to the loader; only then is the folder
    // from the settings tried. An empty folder skips the second attempt.
    if (!lib.load(name)) {
        SettingsLight settings;
        const QString folder = settings.moGetPath(0);
        if (folder.isEmpty() || !lib.load(QDir(folder).filePath(name))) {
            // The message names the file looked for last and the loader's
            // reason for it.
            alertpane::prompter().messageBox(hs::libraryLoadFailureText(lib, product), MB_OK | MB_ICONWARNING, product,
                                             parent);
            return 0;
        }
    }
    auto show = lib.resolveAs<GeShowGatepaneFn>(kShowGatepaneSymbol);
    // The library was loaded but lacks the entry point. The user is told, and 0 is answered as for
    // a failed load.
    if (!show) {
        // Both values go into one arg call, so a "%2" within the file path is not itself replaced.
        const QString text = QStringLiteral("The dynamic link library '%1' is corrupt.\nPlease repair/reinstall %2.")
                                 .arg(lib.filePath(), product);
        alertpane::prompter().messageBox(text, MB_OK | MB_ICONERROR, product, parent);
        return 0;
    }
    // lib has to stay in scope until show returns, since the function lives in that library.
    return show(parent, login, a, b, c, flag);
}

QString hs::notReplicatedLoginText()
{
    return TSS_internal(
        174, QStringLiteral("ErrorCodes"), QStringLiteral("VonkInterface"),
        QStringLiteral("The user information file could not be replicated to your nearest archive server.\nThis error "
                       "is usually caused by one of the following two reasons:\n\n1. The network connections have "
                       "not been enabled between the archive servers.\nAsk the administrator to enable the links in "
                       "the replication settings if this is the case.\n\n2. The file vault has just been replicated "
                       "and the information about the new server\nhas not been distributed to the other archive "
                       "servers. This will usually be done\nautomatically after a delay entered in the database "
                       "server settings. It is possible to\nforce an immediate update by restarting the Velmora "
                       "Archive Server service from the\ncontrol panel on the archive server. Make sure that no one "
                       "is logged in before \nrestarting the service or data may be lost."));
}
