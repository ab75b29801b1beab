// A web API server's vault commands against the stand-in web API server and
// an archive server with the "Demo" vault in the test's process: the
// administrator login and its refusals, Add Vault, the configured check,
// Configure with its dialog, the properties pane and Remove.

#include "modules/webservers/webapinodes.h"
#include "modules/webservers/webapivault.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/gatepane/gatepane.h"
#include "outside/netmoor/netmoor.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spwebservices.h"
#include "outside/wordhall/controlid.h"
#include "platform/lst.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"
#include "testsupport/fakeadminservices.h"
#include "testsupport/helppress.h"
#include "testsupport/treeworld.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace netharbor;
using namespace treetest;

namespace {

class WebApiVaults : public TreeWorld
{
protected:
    // The web server has to run before its URL is built, because the port is known only then. Its
    // registry key has to exist before the tests, since two of them open "Main" without creating
    // it.
    void SetUp() override
    {
        TreeWorld::SetUp();
        services.createManager = [] { return newArchiveManager(); };
        hs::setAdminServices(&services);
        WebAPIClient::mvSetTimeouts(2000, 5000);
        QString error;
        ASSERT_TRUE(web.start(error)) << error.toStdString();
        url = QStringLiteral("http://127.0.0.1:%1").arg(web.port());
        gvWriteWebAPIServerKey(QStringLiteral("Main"), url);
        server = new ZefWebServerNode(nullptr);
        // The fixture's own reference, which TearDown gives back.
        server->mlAddRef();
        ASSERT_TRUE(server->mbSetServer(QStringLiteral("Main"), url));
    }
    void TearDown() override
    {
        // A failed assertion in SetUp skips the test but still runs TearDown, so the node may not
        // have been created yet.
        if (server)
            server->mlRelease();
        web.stop();
        // The installed pointer refers to a member of this fixture and would dangle once the
        // fixture is destroyed.
        hs::setAdminServices(nullptr);
        TreeWorld::TearDown();
    }

    // "Demo" as this workstation registers it once its server is read.
    VaultRegInfo demoRecord(alertpane::Prompter &prompter)
    {
        // The archive server has to be up and read first: the port and the registry entries used
        // below come from it. This is an EXPECT because ASSERT macros need a function that returns
        // void.
        EXPECT_TRUE(loopbackWithVaults(prompter));
        VaultRegInfo v;
        v.Name = kVault;
        v.ArchiveServer = QStringLiteral("127.0.0.1");
        v.ArchiveServerPort = daemon.port();
        v.DatabaseName = entryString(QStringLiteral("DbName"));
        v.DatabaseServer = entryString(QStringLiteral("DbServer"));
        v.CommandTimeOut = 200;
        return v;
    }
    // Turns a workstation record into an entry as the web server lists it. The command timeout is
    // not carried over, so an entry made here keeps the default of netmoor::Vault.
    netmoor::Vault served(const VaultRegInfo &v)
    {
        netmoor::Vault out;
        out.name = v.Name;
        out.databaseName = v.DatabaseName;
        out.databaseServer = v.DatabaseServer;
        out.archiveServer = v.ArchiveServer;
        out.archiveServerPort = v.ArchiveServerPort;
        return out;
    }
    // The server's vault node of that name after a refresh.
    ZefVaultNode *child(const QString &name)
    {
        // Each node arrives with a reference for the caller, so the loop goes on after a match in
        // order to release the rest. The result is borrowed: callers must not release it, and they
        // get null if no node has the name. Of several nodes with the same name the first is
        // returned.
        QList<AdminNode *> nodes;
        server->mvGetChildren(nodes);
        ZefVaultNode *found = nullptr;
        for (AdminNode *n : nodes) {
            if (!found && n->moGetName(AdminNode::ntTreeText) == name)
                found = static_cast<ZefVaultNode *>(n);
            n->mlRelease(); // the server keeps its own reference
        }
        return found;
    }
    // Holds the messages since the last clearRecords(), so tests clear the records before the step
    // whose messages they count.
    QStringList texts(alertpane::Prompter &prompter)
    {
        QStringList out;
        for (const auto &r : prompter.records())
            out << r.text;
        return out;
    }
    // The web API servers the vault database records.
    QStringList recordedServers(alertpane::Prompter &prompter)
    {
        VaultInfo *vault = loggedInVault(prompter);
        // The marker keeps a failed login from looking like a vault without recorded servers,
        // which the Remove test expects as an empty list.
        if (!vault)
            return {QStringLiteral("<no login>")};
        AutoLst<SpWebAPIServer> list;
        EXPECT_EQ(vault->mpoGetSpMgr(0)->mpoGetSp<SpWebServices>()->mhGetWebAPIServers(list), S_OK);
        QStringList out;
        for (LstPos p = list.GetHeadPosition(); p;) {
            const SpWebAPIServer *s = list.GetNext(p);
            out << QStringLiteral("%1:%2:%3").arg(QString(s->moHost)).arg(s->mlPort).arg(s->mbSecure);
        }
        return out;
    }
    static QString screenshots()
    {
        const QString folder = QStringLiteral(HS_BUILD_DIR "/screenshots");
        QDir().mkpath(folder);
        return folder;
    }
    // The method has to match exactly, while the path part may stand anywhere in the target and in
    // any letter case.
    static bool hasRequest(const netmoor::Server &server, const QByteArray &method, const QByteArray &pathPart)
    {
        for (const netmoor::Request &r : server.requests())
            if (r.method == method && r.target.toLower().contains(pathPart.toLower()))
                return true;
        return false;
    }

    FakeAdminServices services;
    netmoor::Server web;
    QString url;
    ZefWebServerNode *server = nullptr;
};

} // namespace

TEST_F(WebApiVaults, TheLoginAcceptsVaultAdministratorsOnly)
{
    alertpane::ScriptedScope prompter;
    const VaultRegInfo demo = demoRecord(*prompter);
    // The defaults come from the record alone, before any login: the user is "admin" and the
    // domain is the vault's name.
    ZefWebServicesGatepane probe(demo);
    QString user, domain;
    probe.miGetDefaultUser(user);
    probe.miGetDefaultDomain(domain);
    EXPECT_EQ(user, QStringLiteral("admin"));
    EXPECT_EQ(domain, kVault);

    const struct
    {
        const char *user;
        QString password;
        int result;
        QString message; // start of the one message, empty: none
    } rows[] = {
        {"Admin", kAdminPassword, LoginDialog::kLoginAccepted, QString()},
        {"jane", QStringLiteral("jane-pw"), LoginDialog::kLoginAccepted, QString()},
        // Blocked, and without the right to administer the vault.
        {"blocked", QStringLiteral("blocked-pw"), LoginDialog::kLoginFailed,
         QStringLiteral("User does not have permission or login has been denied for this user.")},
        {"Admin", QStringLiteral("wrong"), LoginDialog::kLoginFailed,
         QStringLiteral("Login failed with error code 0x80040200")},
    };
    for (const auto &row : rows) {
        prompter->clearRecords();
        // An answer is scripted only for the rows that should show a message.
        if (!row.message.isEmpty())
            prompter->pushAnswer(IDOK);
        // A new object for each row, so a manager or user id left by an earlier login cannot
        // satisfy the checks.
        ZefWebServicesGatepane login(demo);
        EXPECT_EQ(login.miLoginNoDomain(QString::fromLatin1(row.user), row.password, nullptr), row.result) << row.user;
        const QStringList shown = texts(*prompter);
        if (row.message.isEmpty()) {
            EXPECT_TRUE(shown.isEmpty()) << row.user << ": " << shown.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(login.mpoGetManager()) << row.user;
            EXPECT_GT(login.mlGetUserId(), 1) << row.user;
        } else {
            // Stops here if the count is wrong, because the next line reads the first element.
            ASSERT_EQ(shown.size(), 1) << row.user;
            EXPECT_TRUE(shown[0].startsWith(row.message)) << row.user << ": " << shown[0].toStdString();
        }
    }
    // A vault the archive server does not know is refused there.
    VaultRegInfo other = demo;
    // Only the name changes, so the same archive server is reached and has to turn the vault down
    // itself. The expected text stops at "0x" and leaves the error code open.
    other.Name = QStringLiteral("Nowhere");
    ZefWebServicesGatepane login(other);
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(login.miLoginNoDomain(QStringLiteral("Admin"), kAdminPassword, nullptr), LoginDialog::kLoginFailed);
    ASSERT_EQ(texts(*prompter).size(), 1);
    EXPECT_TRUE(texts(*prompter)[0].startsWith(QStringLiteral("Login failed with error code 0x")));
}

TEST_F(WebApiVaults, AddVaultLogsInRecordsTheServerAndPostsTheVault)
{
    alertpane::ScriptedScope prompter;
    const VaultRegInfo demo = demoRecord(*prompter);
    // A server registered without its archive port offers no vaults.
    {
        Registry key;
        // The entry gets a database name and a database server but no port. The dialog script
        // below therefore counts one server, not two.
        ASSERT_TRUE(key.mbOpen(HKEY_CURRENT_USER,
                               hs::productRootKey() + QStringLiteral("\\Helmstead\\Servers\\noport\\FileVaults\\X"),
                               KEY_ALL_ACCESS, true));
        ASSERT_TRUE(key.mbSetString(QStringLiteral("DbName"), QStringLiteral("XDb")));
        ASSERT_TRUE(key.mbSetString(QStringLiteral("DbServer"), QStringLiteral("x")));
    }
    hs::test::HelpPress help;
    QString title;
    // Used for both runs of the dialog. It captures help and title by reference, so the checks
    // after the second run see that run's values. A failed ASSERT in here leaves only the lambda,
    // not the test.
    auto choose = [&help, &title](QDialog &d) {
        auto *servers = findControlAs<QComboBox>(&d, AddZefVaultDlg::idServers);
        auto *vaults = findControlAs<QComboBox>(&d, AddZefVaultDlg::idVaults);
        ASSERT_TRUE(servers && vaults);
        EXPECT_EQ(servers->count(), 1); // "noport" is not offered
        servers->setCurrentIndex(servers->findText(QStringLiteral("127.0.0.1")));
        EXPECT_EQ(vaults->count(), 1);
        d.show();
        EXPECT_TRUE(d.grab().save(screenshots() + QStringLiteral("/web-api-add-vault.png")));
        title = d.windowTitle();
        help = hs::test::pressHelp(&d);
        // The click comes last because it accepts the dialog, and the picture, the title and the
        // help pages have to be taken before that.
        findControlAs<QPushButton>(&d, 1)->click();
    };

    // A wrong password: no record, nothing posted.
    prompter->clearRecords();
    prompter->pushModalAnswer(QDialog::Accepted, choose);
    gatepane::scriptLogin(*prompter, QStringLiteral("Admin"), QStringLiteral("wrong"));
    prompter->pushAnswer(IDOK);
    // Set to a non-null pointer on purpose: the check below then proves that a failed call clears
    // it.
    AdminNode *created = server;
    EXPECT_FALSE(server->mbAddVault(&created));
    EXPECT_EQ(created, nullptr);
    // The login comes before the request, so a refused one must leave no POST behind, not just an
    // empty vault list.
    EXPECT_FALSE(hasRequest(web, "POST", "api/configuration/vaults"));
    EXPECT_TRUE(web.vaults().isEmpty());

    prompter->clearRecords();
    prompter->pushModalAnswer(QDialog::Accepted, choose);
    gatepane::scriptLogin(*prompter, QStringLiteral("Admin"), kAdminPassword);
    ASSERT_TRUE(server->mbAddVault(&created));
    // F1 and Help in the dialog open its page, whose title names it.
    const QString page = hs::test::installedHelp() + QStringLiteral("/Netharbor/WebAPIAddVaultDlg.html");
    EXPECT_EQ(help.byF1.toStdString(), page.toStdString());
    EXPECT_EQ(help.byButton.toStdString(), page.toStdString());
    EXPECT_TRUE(hs::test::helpTitleNames(hs::test::helpPageTitle(page), title)) << title.toStdString();
    ASSERT_EQ(web.vaults().size(), 1);
    const netmoor::Vault posted = web.vaults()[0];
    EXPECT_EQ(posted.name, kVault);
    EXPECT_EQ(posted.databaseName, demo.DatabaseName);
    EXPECT_EQ(posted.databaseServer, demo.DatabaseServer);
    EXPECT_EQ(posted.archiveServerPort, daemon.port());
    // The 200 set in demoRecord() has to arrive unchanged.
    EXPECT_EQ(posted.commandTimeOut, 200);
    EXPECT_EQ(server->moChildNames(), QStringList {kVault});
    {
        // The tree would refuse the half-registered server.
        Registry servers;
        ASSERT_TRUE(servers.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Helmstead\\Servers"),
                                   KEY_ALL_ACCESS, false));
        // Has to wait until both dialog runs are over, since they check that "noport" is left out,
        // and has to come before recordedServers(), which logs in to the vault.
        servers.mbDeleteKeyTree(QStringLiteral("noport"));
    }
    // Adding the vault also wrote this web server into the vault's database. The last field is 0
    // because the URL is plain http.
    EXPECT_EQ(recordedServers(*prompter), QStringList {QStringLiteral("127.0.0.1:%1:0").arg(web.port())});
    // Through the menu the command answers "select".
    prompter->pushModalAnswer(QDialog::Rejected);
    EXPECT_EQ(server->meOnCommand(nullptr, ZefWebServerNode::cmdAddVault, &created), AdminNode::cmcNone);
}

TEST_F(WebApiVaults, CommandsOfACachedNodeAskForARefreshFirst)
{
    alertpane::ScriptedScope prompter;
    Registry key;
    ASSERT_TRUE(key.mbOpen(HKEY_CURRENT_USER, webApiServersKey() + QStringLiteral("\\Main"), KEY_ALL_ACCESS, false));
    // The Remove test reads this same value to see that the vault's name has left the cache.
    ASSERT_TRUE(key.mbSetMultiString(QStringLiteral("Vaults"), {kVault}));
    server->mvLoadVaultsFromCache();
    QList<AdminNode *> nodes;
    // The cached node, without asking the server.
    ZefVaultNode cachedNode(server, kVault);
    for (int command : {ZefVaultNode::cmdProperties, ZefVaultNode::cmdConfigure, ZefVaultNode::cmdRemove}) {
        prompter->clearRecords();
        prompter->pushAnswer(IDOK);
        AdminNode *created = nullptr;
        EXPECT_EQ(cachedNode.meOnCommand(nullptr, command, &created), AdminNode::cmcNone);
        EXPECT_EQ(created, nullptr);
        EXPECT_EQ(texts(*prompter),
                  QStringList {QStringLiteral("Please refresh the server node to get the list and necessary "
                                              "information on configured vaults from the server.")});
    }
    // All three commands gave up before any network traffic.
    EXPECT_TRUE(web.requests().isEmpty());

    // A record the server no longer holds.
    const VaultRegInfo demo = demoRecord(*prompter);
    // With the details filled in, the check gets past the refresh message and asks the web server.
    // That server was given no vaults in this test, so it reports the vault as not configured.
    cachedNode.moInfo = demo;
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    EXPECT_FALSE(cachedNode.mbCheckConfigured());
    ASSERT_EQ(texts(*prompter).size(), 1);
    EXPECT_TRUE(texts(*prompter)[0].startsWith(QStringLiteral("Vault not configured on the specified server.")));
}

TEST_F(WebApiVaults, ConfigureThePaneAndRemove)
{
    alertpane::ScriptedScope prompter;
    const VaultRegInfo demo = demoRecord(*prompter);
    web.setVaults({served(demo)});
    web.setFileServerRoot(QStringLiteral("D:\\Old"));
    ZefVaultNode *node = child(kVault);
    ASSERT_TRUE(node);

    // Another vault administrator may not configure; nothing is asked.
    prompter->clearRecords();
    // The refresh inside child() has already sent requests; clearing them lets the check below see
    // only those of the command.
    web.clearRequests();
    gatepane::scriptLogin(*prompter, QStringLiteral("jane"), QStringLiteral("jane-pw"));
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(node->meOnCommand(nullptr, ZefVaultNode::cmdConfigure, nullptr), AdminNode::cmcNone);
    // Jane's login itself succeeds, as the login test shows; the refusal comes afterwards and
    // depends on who logged in.
    EXPECT_TRUE(texts(*prompter).contains(QStringLiteral("Configuration restricted to \"Admin\" user")));
    EXPECT_FALSE(hasRequest(web, "GET", "fileserverroot"));
    // Read before child() is called again, because the id belongs to this node's login. It later
    // selects Jane in the dialog and is compared with what the web server stored.
    const long janeId = node->mlGetUserId();
    EXPECT_GT(janeId, 2);

    // Admin: the dialog starts with the server's root and "<None>", and sets
    // both. A fresh node (after a refresh) logs in again.
    node = child(kVault);
    ASSERT_TRUE(node);
    gatepane::scriptLogin(*prompter, QStringLiteral("Admin"), kAdminPassword);
    QStringList offered;
    hs::test::HelpPress help;
    QString title;
    // Runs inside meOnCommand() further down, not here. Messages raised by the dialog therefore
    // land in the records after the clearRecords() that precedes that call.
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        d.show();
        title = d.windowTitle();
        help = hs::test::pressHelp(&d);
        auto *path = findControlAs<QLineEdit>(&d, ConfigureVaultDlg::idPath);
        auto *users = findControlAs<QComboBox>(&d, ConfigureVaultDlg::idUsers);
        ASSERT_TRUE(path && users);
        EXPECT_EQ(path->text(), QStringLiteral("D:\\Old"));
        EXPECT_EQ(users->currentText(), QStringLiteral("<None>"));
        for (int i = 0; i < users->count(); ++i)
            offered << users->itemText(i);
        // An empty path keeps the dialog open.
        path->clear();
        // Queued before the click, because click() runs the dialog's handler and its message
        // before it returns.
        prompter->pushAnswer(IDOK);
        findControlAs<QPushButton>(&d, 1)->click();
        // Accepting would have set the result to 1.
        EXPECT_EQ(d.result(), 0);
        // Browse asks through the prompter; its folder replaces the path.
        prompter->pushFileAnswer({QStringLiteral("/srv/files/root")});
        findControlAs<QPushButton>(&d, ConfigureVaultDlg::idBrowse)->click();
        EXPECT_EQ(path->text(), QStringLiteral("/srv/files/root"));
        EXPECT_EQ(prompter->records().last().caption, QStringLiteral("Browse for file server root folder"));
        // Differs from both the old root and the browsed folder, so the value found on the server
        // later can only come from this edit.
        path->setText(QStringLiteral("E:\\Root"));
        // The items carry the user id as an int, hence the cast. If Jane were missing, findData()
        // would give -1 and clear the selection, and the indexing user check would fail.
        users->setCurrentIndex(users->findData(int(janeId)));
        // Collapsed at first; the button shows the indexing user.
        d.show();
        // isVisible() is false for every child of a hidden dialog, so the dialog has to be showing
        // for this to say anything about the collapsed part.
        EXPECT_FALSE(users->isVisible());
        findControlAs<QToolButton>(&d, ConfigureVaultDlg::idExpand)->click();
        EXPECT_TRUE(users->isVisible());
        EXPECT_TRUE(d.grab().save(screenshots() + QStringLiteral("/web-api-configure-vault.png")));
        findControlAs<QPushButton>(&d, 1)->click();
    });
    prompter->clearRecords();
    EXPECT_EQ(node->meOnCommand(nullptr, ZefVaultNode::cmdConfigure, nullptr), AdminNode::cmcNone);
    EXPECT_EQ(node->mlGetUserId(), 2);
    // The list is not narrowed to users who may administer the vault: "blocked" is offered
    // although the login test refuses that account.
    EXPECT_EQ(offered,
              (QStringList {QStringLiteral("<None>"), QStringLiteral("Admin"), QStringLiteral("jane"),
                            QStringLiteral("blocked")}));
    EXPECT_TRUE(texts(*prompter).contains(QStringLiteral("Please enter a valid file server root path")));
    EXPECT_EQ(web.fileServerRoot(), QStringLiteral("E:\\Root"));
    EXPECT_EQ(web.indexingUser(kVault), janeId);
    // F1 and Help in the dialog open its page, whose title names it.
    const QString page = hs::test::installedHelp() + QStringLiteral("/Netharbor/WebAPIConfigureVaultDlg.html");
    EXPECT_EQ(help.byF1.toStdString(), page.toStdString());
    EXPECT_EQ(help.byButton.toStdString(), page.toStdString());
    EXPECT_TRUE(hs::test::helpTitleNames(hs::test::helpPageTitle(page), title)) << title.toStdString();

    // The pane shows both; the view opens without a second login.
    QString root, user;
    ASSERT_TRUE(node->mbReadPaneTexts(root, user));
    EXPECT_EQ(root, QStringLiteral("E:\\Root"));
    // The web server stores the user's id; the pane turns it back into a name.
    EXPECT_EQ(user, QStringLiteral("jane"));
    QWidget frame;
    frame.resize(480, 140);
    QObject doc;
    QWidget *pane = node->mhCreateWindow(frame, 480, 140, doc);
    ASSERT_TRUE(pane);
    EXPECT_EQ(findControlAs<QLineEdit>(pane, 1068)->text(), QStringLiteral("E:\\Root"));
    EXPECT_EQ(findControlAs<QLineEdit>(pane, 1072)->text(), QStringLiteral("jane"));
    frame.show();
    EXPECT_TRUE(frame.grab().save(screenshots() + QStringLiteral("/web-api-vault-pane.png")));
    AdminNode *view = nullptr;
    EXPECT_EQ(node->meOnCommand(nullptr, ZefVaultNode::cmdProperties, &view), AdminNode::cmcOpened);
    // Properties hands back the node itself with an extra reference, which the release below
    // returns.
    ASSERT_EQ(view, node);
    view->mlRelease();

    // Remove: asked, the archive server still holds the vault, so the vault
    // forgets this server, and the server forgets the vault.
    ASSERT_TRUE(node->mbLogin());
    SpMgr *manager = nullptr;
    long id = 0;
    gatepane::scriptLogin(*prompter, QStringLiteral("Admin"), kAdminPassword);
    // This vault was given to the web server directly, not through Add Vault, so its database does
    // not name the server yet. Registering it here gives Remove something to delete; otherwise the
    // empty list expected at the end would prove nothing.
    ASSERT_TRUE(gbLoginToVault(demo, manager, id));
    server->mbRegisterInVault(manager); // gives up the reference
    ASSERT_EQ(recordedServers(*prompter).size(), 1);
    // No login is scripted with this answer, because No ends the command before anything else is
    // asked.
    prompter->pushAnswer(IDNO);
    EXPECT_EQ(node->meOnCommand(nullptr, ZefVaultNode::cmdRemove, nullptr), AdminNode::cmcNone);
    EXPECT_EQ(web.vaults().size(), 1);
    prompter->pushAnswer(IDYES);
    // After Yes, the archive server's administrator login is asked, which is a different account
    // from the vault's "Admin".
    gatepane::scriptLogin(*prompter, kServerAdmin, kServerAdminPassword);
    EXPECT_EQ(node->meOnCommand(nullptr, ZefVaultNode::cmdRemove, nullptr), AdminNode::cmcDeleted);
    EXPECT_TRUE(web.vaults().isEmpty());
    EXPECT_TRUE(recordedServers(*prompter).isEmpty());
    Registry key;
    QStringList cachedNames;
    ASSERT_TRUE(key.mbOpen(HKEY_CURRENT_USER, webApiServersKey() + QStringLiteral("\\Main"), KEY_READ, false));
    key.mbGetMultiString(QStringLiteral("Vaults"), cachedNames);
    EXPECT_FALSE(cachedNames.contains(kVault));
    // Nothing left over means that every scripted question and login was really asked.
    EXPECT_EQ(prompter->pendingAnswers(), 0);
}

// The login that is not needed is the one to the vault. The archive server's administrator login
// is still asked, to find out whether the vault exists there.
TEST_F(WebApiVaults, RemovingAVaultTheArchiveServerNoLongerHoldsNeedsNoLogin)
{
    alertpane::ScriptedScope prompter;
    VaultRegInfo gone = demoRecord(*prompter);
    // Keeps the address of the running archive server, so the server answers but holds no vault of
    // this name.
    gone.Name = QStringLiteral("Gone");
    web.setVaults({served(gone)});
    ZefVaultNode *node = child(QStringLiteral("Gone"));
    ASSERT_TRUE(node);
    prompter->clearRecords();
    prompter->pushAnswer(IDYES);
    gatepane::scriptLogin(*prompter, kServerAdmin, kServerAdminPassword);
    EXPECT_EQ(node->meOnCommand(nullptr, ZefVaultNode::cmdRemove, nullptr), AdminNode::cmcDeleted);
    EXPECT_TRUE(web.vaults().isEmpty());
    // With no vault left to log in to, the removal skips the step of deleting the server's record
    // from the vault's database.
    EXPECT_FALSE(node->mbIsLoggedIn());
    EXPECT_EQ(prompter->pendingAnswers(), 0);
}
