// The database page of the create-vault wizard and the login dialog of a
// database server.

#include "modules/vaultcreation/createvaultwizard.h"
#include "modules/vaultcreation/sqlnames.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmasterdb.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "platform/hresult_codes.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "shared/infra/errcode.h"
#include "shared/infra/settings.h"
#include "shared/ui/waitcursor.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>

namespace hostwarden {

namespace {

// The list lives inside the function, so it is built on the first call, and it is returned by
// reference so that setSocketFolders and socketFolders work on the same object.
QStringList &socketFolderOverride()
{
    static QStringList folders;
    return folders;
}

const QString kServersValue = QStringLiteral("DatabaseServers");
constexpr int kRememberedMax = 10;

QString settingsKey() { return hs::productRootKey() + QStringLiteral("\\Hostwarden"); }

} // namespace

namespace db {

// parseTyped compares typed text with this exact string, so the label in the list and the same
// words typed by hand both lead to the empty server text that stands for the embedded database.
QString embeddedName() { return hwText(124, "Embedded database (SQLite)"); }

// An empty override counts as none, so setSocketFolders with an empty list brings the default
// folders back. On many Linux systems the first two paths lead to the same directory; localServers
// copes by dropping repeated ports.
QStringList socketFolders()
{
    if (!socketFolderOverride().isEmpty())
        return socketFolderOverride();
    return {QStringLiteral("/run/postgresql"), QStringLiteral("/var/run/postgresql"), hs::tempFolder()};
}

void setSocketFolders(const QStringList &folders) { socketFolderOverride() = folders; }

// Finds servers by the socket files in the folders, without connecting to them. A folder that does
// not exist simply yields no entries.
QStringList localServers(const QStringList &folders)
{
    QList<int> ports;
    for (const QString &folder : folders) {
        // The System filter is what lets socket files into the listing, and Hidden is needed
        // because their names begin with a dot.
        const QDir dir(folder);
        // The lock file beside each socket matches too; the socket alone counts.
        for (const QFileInfo &entry :
             dir.entryInfoList({QStringLiteral(".s.PGSQL.*")}, QDir::System | QDir::Hidden | QDir::Files)) {
            bool ok = false;
            // The fixed prefix ".s.PGSQL." is 9 characters long, so ".s.PGSQL.5432" leaves "5432",
            // while ".s.PGSQL.5432.lock" leaves "5432.lock", which fails the conversion and is
            // skipped.
            const int port = entry.fileName().mid(9).toInt(&ok);
            if (ok && port > 0 && port < 65536 && !ports.contains(port))
                ports << port;
        }
    }
    // Sorting the numbers rather than the finished texts puts 5432 before 10000; as text the order
    // would be reversed.
    std::sort(ports.begin(), ports.end());
    QStringList out;
    for (int port : ports)
        out << QStringLiteral("postgresql://localhost:%1").arg(port);
    return out;
}

// Most recent first, because rememberServer puts new entries at the front. The list is empty when
// the settings key cannot be opened, and it is cut to the maximum on reading too, in case the
// stored value holds more.
QStringList rememberedServers()
{
    Registry key;
    QStringList list;
    if (key.mbOpen(HKEY_CURRENT_USER, settingsKey(), KEY_READ, false))
        key.mbGetMultiString(kServersValue, list);
    return list.mid(0, kRememberedMax);
}

void rememberServer(const QString &server)
{
    if (server.isEmpty())
        return;
    QStringList list = rememberedServers();
    const QString key = serverKey(server);
    list.erase(std::remove_if(list.begin(), list.end(), [&](const QString &s) { return serverKey(s) == key; }),
               list.end());
    list.prepend(server);
    Registry reg;
    if (reg.mbOpen(HKEY_CURRENT_USER, settingsKey(), hs::kUserKeyAccess, true))
        reg.mbSetMultiString(kServersValue, list.mid(0, kRememberedMax));
}

bool parseTyped(const QString &typed, QString &server)
{
    const QString text = typed.trimmed();
    if (text.isEmpty() || text == embeddedName()) {
        server.clear();
        return true;
    }
    static const QString scheme = QStringLiteral("postgresql://");
    QString rest = text;
    if (text.startsWith(scheme, Qt::CaseInsensitive))
        rest = text.mid(scheme.size());
    // Accepts a host name or IPv4 address, or an IPv6 address in square brackets, then an optional
    // port and one optional slash. The brackets keep the colons of the address apart from the one
    // before the port, as in "[::1]:5433".
    static const QRegularExpression re(QStringLiteral("^([A-Za-z0-9_.-]+|\\[[0-9A-Fa-f:]+\\])(?::([0-9]{1,5}))?/?$"));
    const auto m = re.match(rest);
    if (!m.hasMatch())
        return false;
    const int port = m.captured(2).isEmpty() ? 5432 : m.captured(2).toInt();
    if (port < 1 || port > 65535)
        return false;
    server = scheme + m.captured(1) + QStringLiteral(":%1").arg(port);
    return true;
}

QString serverKey(const QString &server)
{
    QString parsed;
    if (!parseTyped(server, parsed) || parsed.isEmpty())
        return server.toLower();
    QString key = parsed.toLower();
    for (const char *loop : {"127.0.0.1", "[::1]"})
        key.replace(QStringLiteral("//") + QLatin1String(loop) + QLatin1Char(':'), QStringLiteral("//localhost:"));
    return key;
}

} // namespace db

// --- the page ---

CVStepDatabase::CVStepDatabase()
    : CreateVaultPage(pkInterior, QStringLiteral("CVStepDatabase"), hwText(41, "Choose database"),
                      hwText(42, "Select the SQL server to host the database and specify the database name."))
{
    auto *layout = new QVBoxLayout(this);
    auto *text = new QLabel(QStringLiteral(
        "This step lets you choose the database server and name for this vault. The database name is usually the "
        "same as the vault name.\nOther computers and the archive server reach the database server by the name "
        "stored here, so a vault used from elsewhere needs the server's network name rather than \"localhost\"."));
    text->setWordWrap(true);
    setControlId(text, idText);
    layout->addWidget(text);
    auto *serverLabel = new QLabel(QStringLiteral("Select database server:"));
    setControlId(serverLabel, 1016);
    layout->addWidget(serverLabel);
    m_servers = new QComboBox;
    m_servers->setEditable(true);
    // The combo box takes free text, but pressing Enter must not add it as an item: mbGetServer
    // reads the data of a matching item as the server, and an item inserted from typed text would
    // carry none.
    m_servers->setInsertPolicy(QComboBox::NoInsert);
    setControlId(m_servers, idServerCombo);
    layout->addWidget(m_servers);
    auto *nameLabel = new QLabel(QStringLiteral("Database name:"));
    setControlId(nameLabel, 1004);
    layout->addWidget(nameLabel);
    m_database = new QLineEdit;
    setControlId(m_database, idDatabaseEdit);
    layout->addWidget(m_database);
    layout->addStretch();
}

// The embedded entry comes first and carries an empty server as its data. Local servers go in
// before remembered ones, so when two share a key the local spelling is the one shown.
void CVStepDatabase::fillServers()
{
    m_servers->clear();
    m_servers->addItem(db::embeddedName(), QString());
    QStringList keys;
    auto add = [&](const QString &server) {
        const QString key = db::serverKey(server);
        if (keys.contains(key))
            return;
        keys << key;
        m_servers->addItem(server, server);
    };
    for (const QString &server : db::localServers(db::socketFolders()))
        add(server);
    for (const QString &server : db::rememberedServers())
        add(server);
    m_servers->setCurrentIndex(0);
}

// Rebuilds the list and derives the database name from the vault name again, so each call replaces
// whatever the two fields held.
void CVStepDatabase::mvOnInitPage()
{
    WaitCursor wait;
    fillServers();
    m_database->setText(goMakeDefaultDatabaseName(mroLogic().m_vaultName, QStringLiteral("Velmora")));
}

bool CVStepDatabase::mbGetServer(QString &server) const
{
    // The lookup goes by the text and not by the current index, because in an editable combo box
    // the index can still point at the earlier choice while the user has typed something else.
    const QString typed = m_servers->currentText();
    const int index = m_servers->findText(typed);
    if (index >= 0) {
        server = m_servers->itemData(index).toString();
        return true;
    }
    return db::parseTyped(typed, server);
}

// Checks the name without using the chosen server, and stops at the first objection. The master
// name is compared regardless of case. After a refusal the focus returns to the name field.
bool CVStepDatabase::mbCheckDatabaseName()
{
    WaitCursor wait;
    const QString name = m_database->text();
    const QString master = QString::fromUtf16(SpMasterDb::mzpcGetMasterDbName());
    bool ok = true;
    if (name.compare(master, Qt::CaseInsensitive) == 0) {
        alertpane::prompter().messageBox(
            hs::format(TSS_internal(212, QStringLiteral("TS"), QStringLiteral("Tessary"),
                                    QStringLiteral("The name '%s' is not permitted as a database name.\n(It is used by "
                                                   "Velmora's master database.)")),
                       name),
            MB_OK, QString(), this);
        ok = false;
    } else if (!gbIsValidSQLIdentifier(name)) {
        alertpane::prompter().messageBox(hwText(43,
                                                "The name you have entered for your database is not valid to use on "
                                                "the SQL server.\nPlease remove any invalid characters and try again."),
                                         MB_OK | MB_ICONWARNING, QString(), this);
        ok = false;
    } else {
        ok = CreateVaultLogic::mzbVerifyDatabaseNameSyntax(name, false)
            && CreateVaultLogic::mzbVerifyDatabaseName(name, false);
    }
    if (!ok)
        m_database->setFocus();
    return ok;
}

// Validates the name, then the server text, and only then has gbCheckDatabaseServer check the
// server; returning false keeps the wizard on this page. The database name goes into the shared
// logic object before that call, which receives the object.
bool CVStepDatabase::mbOnWizardNext()
{
    if (!mbCheckDatabaseName())
        return false;
    QString server;
    if (!mbGetServer(server)) {
        warn(hwText(125, "Enter a database server as host:port or postgresql://host:port, or choose one of the list."),
             idServerCombo, MB_OK | MB_ICONWARNING);
        return false;
    }
    CreateVaultLogic &logic = mroLogic();
    logic.m_databaseName = m_database->text();
    // The callback asks for a login through the modal dialog. User and password must be copied out
    // before mvClear empties the fields, and on cancel both arguments stay untouched.
    const bool passed =
        gbCheckDatabaseServer(logic, server, [this](const QString &name, QString &login, QString &password) {
            SQLDMOGatepane dialog(name, this);
            const bool ok = alertpane::prompter().runModal(dialog) == QDialog::Accepted;
            if (ok) {
                login = dialog.moUser();
                password = dialog.moPassword();
            }
            dialog.mvClear();
            return ok;
        });
    if (!passed)
        return false;
    // Only a server that passed the check is remembered. The embedded database has its fixed place
    // in the list and needs no entry.
    if (!server.isEmpty())
        db::rememberServer(server);
    return true;
}

// --- the login dialog ---

SQLDMOGatepane::SQLDMOGatepane(const QString &server, QWidget *parent) : QDialog(parent), m_server(server)
{
    setObjectName(QStringLiteral("SQLDMOGatepane"));
    setWindowTitle(server.isEmpty() ? db::embeddedName() : server);
    auto *grid = new QGridLayout(this);
    auto *text = new QLabel(QStringLiteral("Enter a valid username and password to access the SQL server."));
    text->setWordWrap(true);
    setControlId(text, 1025);
    grid->addWidget(text, 0, 0, 1, 2);
    auto *userLabel = new QLabel(QStringLiteral("&Username:"));
    setControlId(userLabel, 1026);
    grid->addWidget(userLabel, 1, 0);
    m_user = new QLineEdit;
    setControlId(m_user, idLoginUser);
    userLabel->setBuddy(m_user);
    grid->addWidget(m_user, 1, 1);
    auto *passwordLabel = new QLabel(QStringLiteral("&Password:"));
    setControlId(passwordLabel, 1029);
    grid->addWidget(passwordLabel, 2, 0);
    m_password = new QLineEdit;
    m_password->setEchoMode(QLineEdit::Password);
    setControlId(m_password, idLoginPassword);
    passwordLabel->setBuddy(m_password);
    grid->addWidget(m_password, 2, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Vertical);
    setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    // OK leads to this class's own accept, which tries the login first and closes the dialog only
    // if it works.
    connect(buttons, &QDialogButtonBox::accepted, this, &SQLDMOGatepane::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 0, 2, 3, 1);
}

// The edits still exist here, since child widgets are deleted later by the QWidget destructor.
// This also covers a dialog that ends without its caller clearing it.
SQLDMOGatepane::~SQLDMOGatepane() { mvClear(); }

QString SQLDMOGatepane::moUser() const { return m_user->text().trimmed(); }

QString SQLDMOGatepane::moPassword() const { return m_password->text(); }

void SQLDMOGatepane::mvClear()
{
    for (QLineEdit *edit : {m_user, m_password}) {
        edit->setText(QString(edit->text().size(), QLatin1Char(' ')));
        edit->clear();
    }
}

// Tries the login on a connection of its own and drops it again; the caller gets the texts, not
// the connection. Each failure returns without calling QDialog::accept, so the dialog stays open
// for another try.
void SQLDMOGatepane::accept()
{
    const QString user = moUser();
    if (user.isEmpty()) {
        alertpane::prompter().messageBox(hwText(72, "You must enter a username."), MB_OK, QString(), this);
        m_user->setFocus();
        return;
    }
    RefPtr<CDbDirectAccessImpl> connection(new CDbDirectAccessImpl);
    const HRESULT hr = connection->mhConnect(m_server, QStringLiteral("master"), user, moPassword(), false);
    if (FAILED(hr)) {
        // A refused login puts the focus on the password, the likeliest thing to retype; other
        // failures name the server in the message.
        if (hr == E_VONK_LOGIN_FAILED) {
            gvShowErrorMessage(hwText(71, "The username or password is invalid."), hr, ErrCode(hr).moGetText());
            m_password->setFocus();
        } else {
            gvShowErrorMessage(hs::format(hwText(1, "Could not connect to the server '%s'."), m_server), hr,
                               ErrCode(hr).moGetText());
            m_user->setFocus();
        }
        return;
    }
    connection->mhDisconnect();
    QDialog::accept();
}

} // namespace hostwarden
