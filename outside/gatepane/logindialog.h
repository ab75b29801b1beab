#pragma once
// The callback interface of the login dialog library. The caller implements
// it; the dialog asks it for its defaults and hands it what the user
// entered. Operations in the library's fixed order; the reserved ones have
// the one answer every caller gives, so implementers leave them out.

#include <QString>
#include <QStringList>

class QWidget;

class LoginDialog
{
public:
    // Bit 8: the account may carry a domain (the dialog shows a domain field
    // and logs in through miLogin; without it, through miLoginNoDomain).
    static constexpr int kOptionDomain = 8;
    // Answers of the login operations.
    static constexpr int kLoginAccepted = 1;
    static constexpr int kLoginAskAgain = 8;
    static constexpr int kLoginFailed = 0;

    virtual int miGetOptions() = 0; // 0
    virtual int miGetDefaultUser(QString &user) = 0; // 1
    virtual int miGetSavePassword(bool &save) = 0; // 2
    virtual int miGetDefaultDomain(QString &domain) = 0; // 3 (also the location)
    virtual int miGetPrompt(QString &prompt) = 0; // 4
    virtual void mvReserved5() {} // 5
    virtual bool mbReserved6() { return true; } // 6
    virtual int miLoginNoDomain(const QString &user, const QString &password, QWidget *window) = 0; // 7
    virtual int miGetDomainList(QStringList &domains) = 0; // 8
    virtual void mvReserved9() {} // 9
    virtual int miLogin(const QString &user, const QString &password, const QString &domain,
                        QWidget *window) = 0; // 10
    virtual int miReserved11() { return 0; } // 11

protected:
    ~LoginDialog() = default;
};

// The library's one export, bound by name: shows the login dialog for the
// callback object. 1 logged in, 2 cancelled, 0 not shown or the login
// failed. The three values and the flag are passed on by the callers as
// zeros and not interpreted.
extern "C" {
using GeShowGatepaneFn = int (*)(QWidget *parent, LoginDialog *login, int a, int b, int c, int flag);
}
inline constexpr const char *kShowGatepaneSymbol = "geShowGatepane";
