#pragma once
// Archive-server login: ASLogin answers the login dialog's questions and
// performs the login on the archive server's client when the user confirms;
// giRunLoginDialog loads the login dialog library and shows its dialog.

#include "outside/gatepane/logindialog.h"
#include "platform/com.h"

#include <QString>

struct IFVServer;
class QWidget;

class ASLogin : public LoginDialog
{
public:
    // Takes its own reference of the connection.
    ASLogin(IFVServer *connection, int clientType, const QString &serverText, QWidget *parent);
    virtual ~ASLogin();
    ASLogin(const ASLogin &) = delete;
    ASLogin &operator=(const ASLogin &) = delete;

    // LoginDialog
    int miGetOptions() override;
    int miGetDefaultUser(QString &user) override;
    int miGetSavePassword(bool &save) override;
    int miGetDefaultDomain(QString &domain) override;
    int miGetPrompt(QString &prompt) override;
    int miLoginNoDomain(const QString &user, const QString &password, QWidget *window) override;
    int miGetDomainList(QStringList &domains) override;
    // The login step: splits "name@domain" at the first "@", logs in and
    // answers 1 (accepted), 8 (ask again) or 0 (failed, told the user).
    int miLogin(const QString &user, const QString &password, const QString &domain, QWidget *window) override;

    // Logs in with the kept account (useCredentials) or with empty strings
    // (the silent attempt). Throws ComError E_POINTER without a connection.
    HRESULT mhTryLogin(bool useCredentials);
    // Asks the server for the current user (the dialog's default) and shows
    // the dialog: S_OK logged in, E_VONK_CANCELLED_BY_USER cancelled, else
    // the last login's failure (E_FAIL when it was none).
    HRESULT mhRunDialog();

    void mvSetAccount(const QString &user, const QString &password, const QString &domain);
    QString moGetUser() const { return m_user; }
    QString moGetPassword() const { return m_password; }
    QString moGetDomain() const { return m_domain; }
    void mvSetDefaultDomain(const QString &domain) { m_defaultDomain = domain; }
    HRESULT mhGetLastLoginResult() const { return m_lastLoginResult; }

private:
    QString m_user;
    QString m_password;
    QString m_domain;
    ComPtr<IFVServer> m_connection;
    QString m_defaultDomain;
    int m_clientType;
    QString m_serverText;
    QWidget *m_parent;
    HRESULT m_lastLoginResult = S_OK;
};

// Loads the login dialog library and shows its dialog for the login object:
// 1 logged in, 2 cancelled, 0 not shown (the user has been told why). The
// further values are passed on unchanged.
int giRunLoginDialog(LoginDialog *login, QWidget *parent, int a = 0, int b = 0, int c = 0, int flag = 0);

namespace hs {
// The product's display name for message titles.
QString loginProductName();
// The message for a vault login the archive server refused because the
// user information file has not reached it yet (E_FVC_COULD_NOT_REPLICATE):
// string 174 of the error codes, in full.
QString notReplicatedLoginText();
} // namespace hs
