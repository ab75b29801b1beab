#pragma once
// The dialogs around taking a vault apart: the confirmation that demands an
// acknowledgement and, for a database server with logins, the credentials of
// the vault database's owner (RemoveVaultDialog with the check DBOGatepane);
// the list of database connections a removal cuts (PromptKillDlg); and the
// warning box that joins a step's failure message with the error's
// description.
//
// The login check runs against the vault's backend. On a PostgreSQL server
// the login is tried, the server must be version 12 or newer, and the login
// must own the vault database (or be a catalogue administrator). In a SQLite
// data folder there are no passwords: the owner is the system user owning
// the database file, so the dialog asks for no credentials and checks that
// the user running the program owns the file.

#include "outside/gatepane/logindialog.h"
#include "outside/querion/spmasterdb.h"
#include "outside/wordhall/strwnd.h"
#include "platform/hresult.h"

#include <QDialog>
#include <QIcon>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SpMgr;

// A login check for one database on one database server, usable as the
// login dialog's callback.
class DbGatepane : public LoginDialog
{
public:
    DbGatepane(const QString &server, const QString &database);
    virtual ~DbGatepane();
    DbGatepane(const DbGatepane &) = delete;
    DbGatepane &operator=(const DbGatepane &) = delete;

    int miGetOptions() override { return 0; }
    // The user name of the last accepted login of this process (none at first).
    int miGetDefaultUser(QString &user) override;
    int miGetSavePassword(bool &save) override;
    int miGetDefaultDomain(QString &domain) override;
    int miGetPrompt(QString &prompt) override;
    int miLoginNoDomain(const QString &user, const QString &password, QWidget *window) override;
    int miGetDomainList(QStringList &) override { return 0; }
    int miLogin(const QString &user, const QString &password, const QString &domain, QWidget *window) override;

    // Connects with the login to the database (or, for a login of the
    // server that may not open the database, to the catalogue); accepted
    // when the server's version is one the program supports. Failures are
    // shown in one box each.
    bool mbLogin(const QString &user, const QString &password);
    // Whether a dotted server version is supported: PostgreSQL 12 or newer
    // for a server with logins, SQLite 3.40 or newer for a data folder.
    static bool sbIsSupportedVersion(const QString &version, bool serverHasLogins);
    // The manager of the last connection (no reference added).
    SpMgr *mpoGetManager() const { return m_mgr; }

protected:
    SpMgr *m_mgr; // one reference
    QString m_server;
    QString m_database;
};

// The check of the removal: a login that owns the vault database.
class DBOGatepane : public DbGatepane
{
public:
    using DbGatepane::DbGatepane;
    // With logins: mbLogin, then the ownership (message 137 when the login
    // does not own the database). Without: the database file's owner.
    bool mbLoginAsAdmin(const QString &user, const QString &password);
};

class RemoveVaultDialog : public QDialog, public StrWnd
{
public:
    static constexpr int kTemplateId = 204;
    static constexpr int kIdMessage = 1581;
    static constexpr int kIdAcknowledge = 1580;
    static constexpr int kIdCredentials = 1584;
    static constexpr int kIdUserLabel = 1582;
    static constexpr int kIdUser = 1571;
    static constexpr int kIdPasswordLabel = 1583;
    static constexpr int kIdPassword = 1579;
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;
    // The ends of the dialog.
    static constexpr int kYes = 6;
    static constexpr int kNo = 7;

    // An empty check-box text hides the acknowledgement; a null icon takes
    // the program's.
    RemoveVaultDialog(const QString &server, const QString &database, QWidget *parent, const QString &title,
                      const QString &message, const QString &checkText, const QIcon &icon = QIcon());
    ~RemoveVaultDialog() override;

    // Whether the dialog asks for credentials (a database server with logins).
    bool mbAsksCredentials() const { return m_asksCredentials; }
    // After kYes: what was entered (empty without credentials). The dialog
    // clears its copies and its edit boxes when it closes.
    QString moTakeUser();
    QString moTakePassword();

    // OK's check; false keeps the dialog open.
    bool mbOnOk();
    void accept() override;
    void reject() override;

private:
    void mvUpdateOk();
    void mvClearSecrets();

    QString m_server;
    QString m_database;
    QString m_user;
    QString m_password;
    bool m_asksCredentials;
    QLabel *m_message;
    QCheckBox *m_acknowledge;
    QLineEdit *m_userEdit;
    QLineEdit *m_passwordEdit;
    QPushButton *m_ok;
};

// The connections to a database that a removal will cut, with the question
// whether to go on; OK continues.
class PromptKillDlg : public QDialog, public StrWnd
{
public:
    static constexpr int kTemplateId = 177;
    static constexpr int kIdText = 1542;
    static constexpr int kIdList = 1560;
    static constexpr int kIdQuestion = 1561;
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;

    PromptKillDlg(const QString &database, const QString &vault, const Lst<SpMasterDb::DbUser> &users,
                  QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;
};

// A warning box: the message, two line breaks, and when there is a
// description a further line break, "Error Description:" and the
// description. The HRESULT is not shown.
void gvShowErrorDescription(const QString &message, HRESULT hr, const QString &description);
