/*
 * Checks that a login may remove a vault's database and asks the user to confirm the removal.
 * RemoveVaultDialog collects the acknowledgement and, on a server with logins, a user name and
 * password; its accept() goes through mbOnOk(), which builds a DBOGatepane for the same server and
 * database and closes the dialog only when that check passes. The gatepane connects through an
 * SpMgr that it replaces on every try, and keeps the last accepted user name in a process-wide
 * string. After kYes the caller must take the credentials before the dialog is destroyed.
 * PromptKillDlg and gvShowErrorDescription stand apart and only show what they are given.
 */
#include "admin/servertree/removevaultdlg.h"

#include "admin/servertree/treetext.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/wordhall/controlid.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "shared/infra/errcode.h"
#include "shared/ui/waitcursor.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <mutex>

namespace {

// The user name of the last accepted login of this process.
std::mutex g_lastUserMutex;
// Read by miGetDefaultUser and written at the end of mbLogin, both under g_lastUserMutex. All
// gatepane objects share it, and it stays empty until a login has been accepted.
QString g_lastUser;

void wipeSecret(QString &secret)
{
    // The characters are overwritten before clear() gives the buffer up. A string that shares its
    // data with another one detaches first, so the other keeps its text.
    secret.fill(QChar(0));
    secret.clear();
}

QString schemaliftText(std::uint32_t id, const QString &english)
{
    return hs::tree::text(id, QStringLiteral("TS"), QStringLiteral("Schemalift"), english);
}

} // namespace

// ---- DbGatepane ----

DbGatepane::DbGatepane(const QString &server, const QString &database)
    : m_mgr(new SpMgr)
    , m_server(server)
    , m_database(database)
{
    // m_mgr is a raw pointer that holds one reference, given back by the destructor or by the next
    // mbLogin. It is never null, so neither of them tests it. Nothing is connected yet at this
    // point.
    m_mgr->AddRef();
}

DbGatepane::~DbGatepane() { m_mgr->Release(); }

int DbGatepane::miGetDefaultUser(QString &user)
{
    // The copy is made under the lock, so a login that finishes on another thread cannot change
    // the string while it is read.
    std::lock_guard lock(g_lastUserMutex);
    user = g_lastUser;
    return 0;
}

int DbGatepane::miGetSavePassword(bool &save)
{
    save = false;
    return 0;
}

int DbGatepane::miGetDefaultDomain(QString &domain)
{
    // The server's name stands in as the domain; miLogin later ignores whatever domain comes back.
    domain = m_server;
    return 0;
}

int DbGatepane::miGetPrompt(QString &prompt)
{
    prompt = schemaliftText(4, QStringLiteral("Enter name and password for a SQL-Server user:"));
    return 0;
}

int DbGatepane::miLoginNoDomain(const QString &user, const QString &password, QWidget *)
{
    // mbLogin has already shown a box for a failure, so the result is only translated into the
    // login dialog's codes.
    return mbLogin(user, password) ? kLoginAccepted : kLoginFailed;
}

// The domain is dropped: a login is checked by name and password alone, against the server given
// to the constructor.
int DbGatepane::miLogin(const QString &user, const QString &password, const QString &, QWidget *window)
{
    return miLoginNoDomain(user, password, window);
}

// Splits the version at its dots and compares the first two numbers. "3.40.1" gives 3 and 40 and
// passes for a data folder; "16" has no second part, counts as 16.0 and passes for a server with
// logins. A first or second part that is not a plain number, as in "16beta1", makes the version
// unsupported.
bool DbGatepane::sbIsSupportedVersion(const QString &version, bool serverHasLogins)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    // okMinor starts as true because a version without a dot never has its second part parsed.
    bool okMajor = false, okMinor = true;
    const int major = parts.value(0).toInt(&okMajor);
    const int minor = parts.size() > 1 ? parts[1].toInt(&okMinor) : 0;
    if (!okMajor || !okMinor)
        return false;
    // The second number plays no part here beyond having to be numeric: "12.0" passes and "11.22"
    // fails.
    if (serverHasLogins)
        return major >= 12;
    // The major number is compared first, so 4.0 passes although its minor number is below 40;
    // 3.39 fails.
    return major > 3 || (major == 3 && minor >= 40);
}

// Connects to m_database or, when that login is refused, to the catalogue, then reads the server's
// version and tests it. The user name is recorded only when all of that went well. m_mgr is a new
// object after each call, so a pointer got earlier from mpoGetManager() is out of date.
bool DbGatepane::mbLogin(const QString &user, const QString &password)
{
    WaitCursor wait;
    // A manager connects once: every try gets a fresh one.
    m_mgr->Release();
    m_mgr = new SpMgr;
    m_mgr->AddRef();
    SpConnectInfo info;
    info.moServer = m_server;
    info.moDatabase = m_database;
    info.moLogin = user;
    info.moPassword = password;
    info.mlReserved = -1;
    HRESULT hr = m_mgr->mhCreate(SpDbType_Database, info);
    // Only this code leads to the second try; any other failure keeps its own hr and goes straight
    // to the box below.
    if (hr == E_VONK_LOGIN_FAILED) {
        // Only the owner may open the database itself; every login of the
        // server may open its catalogue, so a valid login that does not own
        // the database is told apart from a wrong name or password.
        m_mgr->Release();
        m_mgr = new SpMgr;
        m_mgr->AddRef();
        // Only the database name changes; server, login and password stay in info from the first
        // try.
        info.moDatabase = QString::fromUtf16(SpMasterDb::mzpcGetMasterDbName());
        // When this try fails as well, hr still holds the first login failure, and that is the
        // reason the user gets to read.
        if (FAILED(m_mgr->mhCreate(SpDbType_Database, info))) {
            m_mgr->Release();
            m_mgr = new SpMgr;
            m_mgr->AddRef();
        } else {
            // The login itself is valid, so the flow joins the normal path. m_mgr is now connected
            // to the catalogue and not to m_database; ownership is left to mbLoginAsAdmin.
            hr = S_OK;
        }
    }
    QString secret = info.moPassword;
    wipeSecret(secret);
    SpStr version;
    if (SUCCEEDED(hr)) {
        // The guard ends with this block, before a message box can open below.
        SpMgrLock lock(m_mgr);
        hr = m_mgr->mhGetServerVersion(version);
    }
    // Covers a failed connection and a failed version query alike, since hr holds whichever came
    // last.
    if (FAILED(hr)) {
        hs::tree::messageBox(
            hs::format(schemaliftText(5,
                                      QStringLiteral("The login attempt failed. Please note that the user '%s' must "
                                                     "have\npermission to log in on the database '%s' on the server "
                                                     "'%s'.\n\nReason for failure:\n%s")),
                       user, m_database, m_server, ErrCode(hr).moGetText()),
            MB_OK);
        return false;
    }
    // version is filled only when hr succeeded, so this test has to stay behind the one above.
    if (!sbIsSupportedVersion(version, SpMasterDb::mbServerHasLogins(m_server))) {
        hs::tree::messageBox(ErrCode(E_VONK_SQLSERVER_UNSUPPORTED_VERSION).moGetText(), MB_OK);
        return false;
    }
    std::lock_guard lock(g_lastUserMutex);
    g_lastUser = user;
    return true;
}

// Chooses the check by whether the server has logins. Only the branch with logins uses user and
// password, which is why mbOnOk may pass empty strings for a data folder.
bool DBOGatepane::mbLoginAsAdmin(const QString &user, const QString &password)
{
    const QString notOwner = hs::tree::tsText(
        137,
        QStringLiteral(
            "To remove the database you need to login in as \"sa\"\nor another user with \"sysadmin\" rights."));
    if (!SpMasterDb::mbServerHasLogins(m_server)) {
        // The data folder's databases belong to the system user owning their
        // files: no password, the program's own user must be that owner.
        const HRESULT hr = SpMasterDb::mhIsDatabaseFileOwner(m_server, m_database);
        // A failure code means the question could not be answered, and its own text is shown. A
        // success code other than S_OK is a plain no and gets the ownership warning instead.
        if (FAILED(hr)) {
            hs::tree::messageBox(ErrCode(hr).moGetText(), MB_OK);
            return false;
        }
        if (hr != S_OK) {
            hs::tree::messageBox(notOwner, MB_OK | MB_ICONWARNING);
            return false;
        }
        return true;
    }
    // mbLogin shows its own box, so no second one follows. It also records the user name before
    // ownership is tested, so a valid login that is not an owner still becomes the default name.
    if (!mbLogin(user, password))
        return false;
    // Asked over the connection mbLogin has just made; m_mgr must not be read before that call,
    // which replaces the object.
    auto *sysInfo = m_mgr->mpoGetSp<SpSysInfo>();
    // A missing object is treated like a login that is not the owner, so ownership that cannot be
    // shown ends in a refusal.
    if (!sysInfo || sysInfo->mhIsDbo() != S_OK) {
        hs::tree::messageBox(notOwner, MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

// ---- RemoveVaultDialog ----

RemoveVaultDialog::RemoveVaultDialog(const QString &server, const QString &database, QWidget *parent,
                                     const QString &title, const QString &message, const QString &checkText,
                                     const QIcon &icon)
    : QDialog(parent)
    , m_server(server)
    , m_database(database)
    , m_asksCredentials(SpMasterDb::mbServerHasLogins(server))
    , m_message(new QLabel(message, this))
    , m_acknowledge(new QCheckBox(checkText, this))
    , m_userEdit(new QLineEdit(this))
    , m_passwordEdit(new QLineEdit(this))
    , m_ok(nullptr)
{
    setObjectName(QStringLiteral("RemoveVaultDialog"));
    const QIcon shown = icon.isNull() ? QApplication::windowIcon() : icon;
    setWindowIcon(shown);
    setWindowTitle(title);

    auto *iconLabel = new QLabel(this);
    iconLabel->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    m_message->setWordWrap(true);
    setControlId(m_message, kIdMessage);
    setControlId(m_acknowledge, kIdAcknowledge);
    // With an empty text the box is hidden but still exists; mvUpdateOk reads the same empty text
    // as "no acknowledgement needed".
    m_acknowledge->setVisible(!checkText.isEmpty());

    auto *credentials =
        new QLabel(hs::tree::tsText(196, QStringLiteral("Please enter your SQL server credentials:")), this);
    auto *userLabel = new QLabel(hs::tree::tsText(194, QStringLiteral("Username:")), this);
    auto *passwordLabel = new QLabel(hs::tree::tsText(195, QStringLiteral("Password:")), this);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    userLabel->setBuddy(m_userEdit);
    passwordLabel->setBuddy(m_passwordEdit);
    setControlId(credentials, kIdCredentials);
    setControlId(userLabel, kIdUserLabel);
    setControlId(m_userEdit, kIdUser);
    setControlId(passwordLabel, kIdPasswordLabel);
    setControlId(m_passwordEdit, kIdPassword);
    // Without logins (a data folder) there is nothing to enter.
    for (QWidget *w :
         {static_cast<QWidget *>(credentials), static_cast<QWidget *>(userLabel), static_cast<QWidget *>(m_userEdit),
          static_cast<QWidget *>(passwordLabel), static_cast<QWidget *>(m_passwordEdit)})
        w->setVisible(m_asksCredentials);

    auto *buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(hs::tree::tsText(197, QStringLiteral("Yes")), QDialogButtonBox::AcceptRole);
    QPushButton *cancel = buttons->addButton(hs::tree::tsText(198, QStringLiteral("No")), QDialogButtonBox::RejectRole);
    setControlId(m_ok, kIdOk);
    setControlId(cancel, kIdCancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &RemoveVaultDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &RemoveVaultDialog::reject);
    // Both connections are made after m_ok has been created, because mvUpdateOk uses it without a
    // null test.
    connect(m_userEdit, &QLineEdit::textChanged, this, [this] { mvUpdateOk(); });
    connect(m_acknowledge, &QCheckBox::toggled, this, [this] { mvUpdateOk(); });

    auto *top = new QHBoxLayout;
    top->addWidget(iconLabel, 0, Qt::AlignTop);
    top->addWidget(m_message, 1);
    auto *grid = new QGridLayout;
    grid->addWidget(credentials, 0, 0, 1, 2);
    grid->addWidget(userLabel, 1, 0);
    grid->addWidget(m_userEdit, 1, 1);
    grid->addWidget(passwordLabel, 2, 0);
    grid->addWidget(m_passwordEdit, 2, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_acknowledge);
    layout->addLayout(grid);
    layout->addWidget(buttons);
    setMinimumWidth(420);

    mbInitStrWnd(this, QStringLiteral("RemoveVaultDialog"));
    // Sets the first state: the button starts disabled when a name or an acknowledgement is
    // wanted, and enabled when neither is.
    mvUpdateOk();
}

// The child widgets still exist here, as QObject deletes them later, so the edit boxes can be
// emptied and their change signal still finds m_ok.
RemoveVaultDialog::~RemoveVaultDialog() { mvClearSecrets(); }

void RemoveVaultDialog::mvUpdateOk()
{
    // Spaces alone do not count as a name. An empty password does not block the button; the server
    // decides about it.
    const bool named = !m_asksCredentials || !m_userEdit->text().trimmed().isEmpty();
    const bool acknowledged = m_acknowledge->text().isEmpty() || m_acknowledge->isChecked();
    m_ok->setEnabled(named && acknowledged);
}

void RemoveVaultDialog::mvClearSecrets()
{
    // The edit boxes are emptied too, so no copy of the password outlives
    // the dialog's run.
    m_passwordEdit->clear();
    m_userEdit->clear();
    wipeSecret(m_password);
    wipeSecret(m_user);
}

// Tests the entries with a gatepane that lives only for this call. m_user and m_password are set
// only after the check has passed; after a failure the edit boxes keep their texts, so the user
// can correct them and try again.
bool RemoveVaultDialog::mbOnOk()
{
    // accept() can be called without a click on the button, so the conditions behind its state are
    // enforced here too.
    if (!m_ok->isEnabled())
        return false;
    QString user = m_asksCredentials ? m_userEdit->text() : QString();
    QString password = m_asksCredentials ? m_passwordEdit->text() : QString();
    DBOGatepane check(m_server, m_database);
    if (!check.mbLoginAsAdmin(user, password)) {
        wipeSecret(password);
        return false;
    }
    m_user = user;
    m_password = password;
    wipeSecret(password);
    return true;
}

void RemoveVaultDialog::accept()
{
    if (!mbOnOk())
        return;
    // The entered texts stay only in m_user and m_password for the caller.
    m_passwordEdit->clear();
    // QDialog::accept() would end with 1; callers compare the result with kYes, which is 6.
    done(kYes);
}

// Escape and closing the window also arrive here, as QDialog routes both to reject(), so they end
// with kNo as well.
void RemoveVaultDialog::reject()
{
    mvClearSecrets();
    done(kNo);
}

// Hands the name over once: a second call returns an empty string. out keeps its text because
// m_user detaches from the shared data before it is overwritten.
QString RemoveVaultDialog::moTakeUser()
{
    QString out = m_user;
    wipeSecret(m_user);
    return out;
}

// The same single hand-over as moTakeUser; from here on the caller has to wipe the returned copy.
QString RemoveVaultDialog::moTakePassword()
{
    QString out = m_password;
    wipeSecret(m_password);
    return out;
}

// ---- PromptKillDlg ----

PromptKillDlg::PromptKillDlg(const QString &database, const QString &vault, const Lst<SpMasterDb::DbUser> &users,
                             QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("PromptKillDlg"));
    auto *text = new QLabel(this);
    auto *list = new QTreeWidget(this);
    auto *question = new QLabel(this);
    text->setWordWrap(true);
    setControlId(text, kIdText);
    setControlId(list, kIdList);
    setControlId(question, kIdQuestion);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok =
        buttons->addButton(hs::tree::text(6, QStringLiteral("TS"), QStringLiteral("StrWnd"), QStringLiteral("Yes")),
                           QDialogButtonBox::AcceptRole);
    QPushButton *cancel =
        buttons->addButton(hs::tree::text(7, QStringLiteral("TS"), QStringLiteral("StrWnd"), QStringLiteral("No")),
                           QDialogButtonBox::RejectRole);
    setControlId(ok, kIdOk);
    setControlId(cancel, kIdCancel);
    // This dialog ends with QDialog's own Accepted or Rejected, not with the kYes and kNo of
    // RemoveVaultDialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(list, 1);
    layout->addWidget(question);
    layout->addWidget(buttons);
    resize(520, 320);

    mbInitStrWnd(this, QStringLiteral("PromptKillDlg"));
    // The texts are set after mbInitStrWnd, so nothing it puts on the controls can replace the
    // ones that carry names.
    text->setText(hs::format(hs::tree::tsText(126,
                                              QStringLiteral("The database '%s' is used by the following users. "
                                                             "Those database connections will be terminated if "
                                                             "you proceed.")),
                             database));
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setHeaderLabels(
        {hs::tree::tsText(127, QStringLiteral("Program")), hs::tree::tsText(128, QStringLiteral("Computer")),
         hs::tree::tsText(129, QStringLiteral("User")), hs::tree::tsText(130, QStringLiteral("Process"))});
    list->headerItem()->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    for (LstPos p = users.GetHeadPosition(); p;) {
        const SpMasterDb::DbUser &user = users.GetNext(p);
        // The list given as parent takes the row in and owns it. Rows hold copies of the texts, so
        // users is not needed after the constructor.
        auto *row = new QTreeWidgetItem(list,
                                        {QString(user.moProgram).trimmed(), QString(user.moComputer).trimmed(),
                                         QString(user.moUser).trimmed(), QString::number(user.mlProcessId)});
        row->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    }
    question->setText(hs::tree::tsText(131, QStringLiteral("Do you want to continue?")));
    setWindowTitle(hs::format(hs::tree::tsText(132, QStringLiteral("Remove File Vault - %s")), vault));
}

void PromptKillDlg::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Four columns of a quarter of the list's width each.
    if (auto *list = findControlAs<QTreeWidget>(this, kIdList)) {
        // The viewport leaves out the frame and a visible scroll bar. The division rounds down: a
        // width of 490 gives 122 per column and leaves 2 pixels over.
        const int quarter = list->viewport()->width() / 4;
        for (int i = 0; i < 4; ++i)
            list->setColumnWidth(i, quarter);
    }
}

// Message "A" with description "B" gives "A", three line breaks and "Error Description: B".
// Without a description the text ends after two breaks, and without a message it begins with them.
void gvShowErrorDescription(const QString &message, HRESULT, const QString &description)
{
    QString box;
    if (!message.isEmpty())
        box = message;
    box += QStringLiteral("\n\n");
    if (!description.isEmpty())
        box += QLatin1Char('\n')
            + hs::tree::text(26, QStringLiteral("TS"), QStringLiteral("Hostwarden"),
                             QStringLiteral("Error Description:"))
            + QLatin1Char(' ') + description;
    hs::tree::messageBox(box, MB_OK | MB_ICONWARNING);
}
