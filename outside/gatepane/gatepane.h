#pragma once
// The login dialog: its rules in a widget-free model, and the dialog that
// shows them. The dialog runs through the prompter, so tests script the
// credentials and unattended runs answer "cancelled" without showing it.

#include <QDialog>
#include <QString>
#include <QStringList>

class LoginDialog;
class QComboBox;
class QLabel;
class QLineEdit;

namespace alertpane {
class Prompter;
}

namespace gatepane {

// Control ids of the dialog.
inline constexpr int kIdPrompt = 1001;
inline constexpr int kIdLocation = 1002;
inline constexpr int kIdUser = 1003;
inline constexpr int kIdPassword = 1004;
inline constexpr int kIdDomain = 1005;
inline constexpr int kIdMessage = 1006;
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

// Results of the dialog.
inline constexpr int kResultFailed = 0;
inline constexpr int kResultLoggedIn = 1;
inline constexpr int kResultCancelled = 2;

// The dialog's rules over the callback object.
class GatepaneModel
{
public:
    explicit GatepaneModel(LoginDialog *login);

    // What the dialog shows, read from the callback once.
    bool hasDomain() const { return m_hasDomain; }
    QString prompt() const { return m_prompt; }
    QString defaultUser() const { return m_user; }
    QString defaultDomain() const { return m_domain; } // the location without a domain field
    QStringList domains() const { return m_domains; }

    enum class Outcome { Close, AskAgain };
    // Hands the entered account to the callback. Close: the dialog ends with
    // result(); AskAgain: it stays open and asks again.
    Outcome submit(const QString &user, const QString &password, const QString &domain, QWidget *window);
    int result() const { return m_result; }

private:
    LoginDialog *m_login;
    bool m_hasDomain = false;
    QString m_prompt;
    QString m_user;
    QString m_domain;
    QStringList m_domains;
    int m_result = kResultCancelled;
};

class GatepaneDialog : public QDialog
{
public:
    GatepaneDialog(LoginDialog *login, QWidget *parent);

    // 1 logged in, 2 cancelled (also when the dialog was never answered),
    // 0 failed.
    int outcome() const { return m_model.result(); }

    // The width that shows the whole window title.
    int miTitleWidth() const;

private:
    void onOk();

    GatepaneModel m_model;
    QLineEdit *m_userEdit = nullptr;
    QLineEdit *m_passwordEdit = nullptr;
    QComboBox *m_domainBox = nullptr;
    QLabel *m_message = nullptr;
};

// Shows the dialog through the prompter and returns its outcome.
int showGatepane(QWidget *parent, LoginDialog *login);

// For tests: the next login dialog is filled with these values and
// confirmed (then cancelled when the login asks again).
void scriptLogin(alertpane::Prompter &prompter, const QString &user, const QString &password,
                 const QString &domain = QString());

} // namespace gatepane
