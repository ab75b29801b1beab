/*
 * Builds the surroundings in which tests of the server tree run. Vault databases are made by an
 * external seed tool, an archive server runs inside the test process, and a module loaded by the
 * host supplies nodes. The suite's set-up seeds the database; each test's set-up then clears
 * registry keys, starts the server and adds the logins. The helpers build on one another: register
 * the server, make the root, find the vault, log in, with dialog answers scripted before the step
 * that asks for them. demoVault() and secondVault() bypass the tree and connect a vault context
 * straight to its database.
 */
#include "testsupport/treeworld.h"

#include <QFileInfo>

#include "admin/servertree/fvmanager.h"
#include "admin/servertree/rootnode.h"
#include "admin/servertree/servernode.h"
#include "admin/servertree/vaultlogin.h"
#include "admin/servertree/vaultnode.h"
#include "outside/alertpane/prompter.h"
#include "outside/gatepane/gatepane.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/vaultkeeper/vkclient.h"
#include "outside/vaultkeeper/vkstate.h"
#include "platform/text.h"
#include "shared/adminbase/adminnode.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"
#include "shared/infra/vaultloginsettings.h"
#include "shared/ui/wficonloader.h"
#include "testsupport/pgvault.h"
#include "testsupport/productvalues.h"
#include "testsupport/testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace treetest {

namespace {

// Used twice: the seed tool gives it to the database owner, and SetUp() registers it with the
// archive server for "demo_owner". The two must agree.
const QString kOwnerPassword = QStringLiteral("owner-pw");

// The vault database: Admin (id 2) and two users; "blocked" and Admin hold
// the right that blocks every login except the built-in administrator's.
const char kSeed[] = R"({
  "vault": "Demo", "database": "DemoDb", "login": "demo_owner",
  "users": [
    { "login": "Admin", "rights": [134217728, 8388608] },
    { "login": "jane", "fullName": "Jane Doe", "rights": [8388608] },
    { "login": "blocked", "rights": [134217728] }
  ]
})";

} // namespace

// Only the last suffix is dropped from the path, so ".../SampleModule.so" gives "SampleModule",
// the name mpGetProcAddress() compares with.
TestHost::TestHost(const QString &modulePath) : moduleName(QFileInfo(modulePath).completeBaseName())
{
    // EXPECT rather than ASSERT, since a fatal assertion cannot return from a constructor. The
    // object therefore exists after a failed load too, with the failure reported.
    EXPECT_TRUE(module.load(modulePath)) << module.errorString().toStdString();
    getVaultNodes = module.resolveAs<PFN_gbGetVaultNodes>("gbGetVaultNodes");
    getNodes = module.resolveAs<PFN_gbGetNodes>("gbGetNodes");
}

void TestHost::mvGetVaultNodes(VaultInfo *vault, QList<AdminNode *> &nodes)
{
    // A module need not export this function; the list is then left as it was. mvGetNodes() treats
    // its own entry point the same way.
    if (getVaultNodes)
        getVaultNodes(vault, nodes);
}

void TestHost::mvGetNodes(int kind, AdminNode *parent, QList<AdminNode *> &nodes)
{
    if (getNodes)
        getNodes(kind, parent, nodes);
}

void *TestHost::mpGetProcAddress(const QString &fileName, const char *function)
{
    // The module answers as "SampleModule" and under its own file name, with
    // or without ".so" or ".dll".
    QString name = fileName;
    // At most one suffix is cut, and a folder is not: "samplemodule.DLL" matches, a full path does
    // not.
    if (name.endsWith(QLatin1String(".so"), Qt::CaseInsensitive))
        name.chop(3);
    else if (name.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive))
        name.chop(4);
    // The fixed name matches whatever module is loaded, so with RecordingModule in the host a
    // request for "SampleModule.dll" is resolved in RecordingModule.
    const bool ours = name.compare(QStringLiteral("SampleModule"), Qt::CaseInsensitive) == 0
        || name.compare(moduleName, Qt::CaseInsensitive) == 0;
    return ours ? module.resolve(function) : nullptr;
}

HRESULT TestHost::mhSetupVault(VaultInfo &vault, const SetupData &setup)
{
    // Recorded before the call is passed on, so the counter and the inputs are right whether the
    // test's own function or setupResult gives the answer.
    ++setups;
    setupFlavour = setup.firstText;
    setupFiles = setup.files;
    return setupVault ? setupVault(vault, setup) : setupResult;
}

// The caller must pass a valid `error`: it is written without a check.
bool seedVaults(const QString &json, const QString &ownerPassword, QString *error)
{
    QProcess seed;
    seed.start(QStringLiteral(HS_BIN_DIR "/querion-seed"),
               {QStringLiteral("--password-stdin"), QStringLiteral("--replace"), json});
    if (!seed.waitForStarted()) {
        *error = QStringLiteral("The seed tool does not start.");
        return false;
    }
    // The password goes through standard input and so stays out of the argument list. Closing the
    // channel gives the tool its end of input.
    seed.write(ownerPassword.toUtf8() + '\n');
    seed.closeWriteChannel();
    // The exit code means something only after a normal exit, so a timeout and a crash are tested
    // first. The message is what the tool wrote to standard error, which can be empty after a
    // timeout.
    if (!seed.waitForFinished(120000) || seed.exitStatus() != QProcess::NormalExit || seed.exitCode() != 0) {
        *error = QString::fromLocal8Bit(seed.readAllStandardError());
        return false;
    }
    return true;
}

// The seed is taken by value because the placeholder is replaced in it.
bool seedVaultsOn(QByteArray seed, const QString &server, const QString &folder, const QString &ownerPassword,
                  QString *error)
{
    const QString json = hs::test::freshDir(folder) + QStringLiteral("/seed.json");
    QFile f(json);
    if (!f.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("Cannot write %1.").arg(json);
        return false;
    }
    // A server "db1" becomes the text "server": "db1", with the comma included, so the placeholder
    // must stand in front of another entry of the JSON object.
    seed.replace("%SERVER%", server.isEmpty() ? QByteArray() : "\"server\": \"" + server.toUtf8() + "\",");
    f.write(seed);
    // Closed before the tool starts, so that the buffered text is on disk when it reads the file.
    f.close();
    return seedVaults(json, ownerPassword, error);
}

// Runs once per suite, and SetUp() does not seed again. Changes to the vault database, such as a
// right given by grantRight(), are therefore still there for later tests of the suite.
void TreeWorld::SetUpTestSuite()
{
    // The vault database in this binary's data folder, made once.
    const QString json = hs::test::freshDir(QStringLiteral("seed")) + QStringLiteral("/demo.json");
    QFile f(json);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kSeed);
    f.close();
    QString error;
    ASSERT_TRUE(seedVaults(json, kOwnerPassword, &error)) << error.toStdString();
}

void TreeWorld::SetUp()
{
    // Empty tree settings for every test.
    Registry root;
    // This `root` is a registry key and hides the member of the same name, the tree's root node.
    ASSERT_TRUE(root.mbOpen(HKEY_CURRENT_USER, hs::productRootKey(), KEY_ALL_ACCESS, true));
    root.mbDeleteKeyTree(QStringLiteral("Helmstead"));
    root.mbDeleteKeyTree(QStringLiteral("Vaults"));
    // Each test's server makes a new key on a port the system picks, so a key
    // pinned for "127.0.0.1:port" by an earlier test must not carry over.
    root.mbDeleteKeyTree(QStringLiteral("Servers"));
    Registry machine;
    ASSERT_TRUE(machine.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, true));
    machine.mbDeleteKeyTree(QStringLiteral("ArchiveServer"));
    machine.mbDeleteKeyTree(QStringLiteral("Databases"));
    // The login dialog library is found through the install folder.
    ASSERT_TRUE(machine.mbSetString(QStringLiteral("Location"), QStringLiteral(HS_BIN_DIR "/")));

    dir = hs::test::freshDir();
    vk::setHashIterations(1000);
    vk::registerClientClasses();
    // The options object is shared by the whole process, which is why TearDown() sets the flag
    // back to true.
    vk::ClientOptions::instance().useLocalSocket = localSocket;
    vk::DaemonConfig config;
    config.dataDir = dir + QStringLiteral("/vault-server");
    // With 0 the system picks a free port; registerServer() later writes the actual one from
    // daemon.port() into the registry.
    config.port = 0;
    config.discovery = false;
    // The local socket's place follows from the port the system picks.
    if (!localSocket)
        config.socketPath = QStringLiteral("-");
    config.logRequests = false;
    QString error;
    startError.clear();
    // On failure FAIL() leaves this function only, so a derived SetUp() that called it carries on.
    // The host is then still null, and makeRoot() reports the stored message.
    if (!daemon.start(config, &error)) {
        // Without its archive server the fixture has no tree host either:
        // what a derived set-up goes on to do fails with this message.
        startError = QStringLiteral("The archive server of the fixture did not start: %1").arg(error);
        FAIL() << startError.toStdString();
    }
    vk::ServerState &state = daemon.state();
    // A login of the server and of no vault, hence the empty first argument. loopbackWithVaults()
    // answers the server's login dialog with it.
    ASSERT_EQ(state.setLogin(QString(), kServerAdmin, kServerAdminPassword, vk::kLoginFlagServerAdmin), S_OK);
    // Names and values are parallel lists paired by position: "Server" is empty, "SQLDbName" and
    // "DbName" are both "DemoDb". That must be the database named in kSeed.
    ASSERT_EQ(state.addVault(QStringLiteral("<local>\\Archives\\Demo"),
                             {QStringLiteral("Server"), QStringLiteral("SQLDbName"), QStringLiteral("DbName"),
                              QStringLiteral("VaultID"), QStringLiteral("Description")},
                             {QString(), QStringLiteral("DemoDb"), QStringLiteral("DemoDb"), kVaultGuid,
                              QStringLiteral("The demo vault")}),
              S_OK);
    ASSERT_EQ(state.setSqlLogin(kVault, QStringLiteral("demo_owner"), kOwnerPassword), S_OK);
    // These three logins repeat the users of kSeed. Passwords are set here while rights come from
    // the vault database, so a new test user needs an entry in both places.
    ASSERT_EQ(state.setLogin(kVault, QStringLiteral("Admin"), kAdminPassword, 0), S_OK);
    ASSERT_EQ(state.setLogin(kVault, QStringLiteral("jane"), QStringLiteral("jane-pw"), 0), S_OK);
    ASSERT_EQ(state.setLogin(kVault, QStringLiteral("blocked"), QStringLiteral("blocked-pw"), 0), S_OK);

    // Made last, so a host that exists means every step before it succeeded.
    host = std::make_unique<TestHost>(QStringLiteral(HS_BIN_DIR "/SampleModule.so"));
}

void TreeWorld::TearDown()
{
    // Order matters: the root was created over *host, so its reference goes before the host, and
    // the server stops last. After a failed set-up, root and host can be null here.
    if (root)
        root->mlRelease();
    root = nullptr;
    host.reset();
    daemon.stop();
    vk::ClientOptions::instance().useLocalSocket = true;
}

// Call this before makeRoot(): a root made earlier refers to the host that is destroyed here.
void TreeWorld::useModule(const QString &name)
{
    // A set-up that failed made no host, and none is made for it now.
    if (!host)
        return;
    host = std::make_unique<TestHost>(QStringLiteral(HS_BIN_DIR "/") + name + QStringLiteral(".so"));
}

RootNode *TreeWorld::makeRoot()
{
    if (!host) {
        ADD_FAILURE()
            << (startError.isEmpty() ? QStringLiteral("The fixture has no tree host.") : startError).toStdString();
        return nullptr;
    }
    // Releasing the old root ends the fixture's hold on the previous tree, so node and vault
    // pointers taken from it must not be used after this call.
    if (root)
        root->mlRelease();
    root = gpoCreateRootNode(*host);
    return static_cast<RootNode *>(root);
}

ServerNode *TreeWorld::loopbackWithVaults(alertpane::Prompter &prompter)
{
    // Comes before makeRoot(), because the root is built from the registry as it stands and would
    // not have the loopback server otherwise.
    registerServer();
    RootNode *r = makeRoot();
    if (!r)
        return nullptr;
    ServerNode *server = r->mpFindServerNode(QStringLiteral("127.0.0.1"), false, QString(), 0);
    EXPECT_TRUE(server);
    if (!server)
        return nullptr;
    // On the local socket the server's own user is its administrator: no
    // login dialog.
    if (!localSocket)
        gatepane::scriptLogin(prompter, kServerAdmin, kServerAdminPassword);
    // The refresh opens the login dialog, so its answer is scripted above. A failed refresh is
    // reported, yet the server node is still returned.
    EXPECT_TRUE(server->mbRefresh());
    return server;
}

VaultNode *TreeWorld::demo(ServerNode *server)
{
    // Accepts null so that it can wrap loopbackWithVaults() directly.
    return server ? static_cast<VaultNode *>(server->mpoFindVault(kVault)) : nullptr;
}

VaultInfo *TreeWorld::loggedInVault(alertpane::Prompter &prompter)
{
    return loggedInVaultAs(prompter, QStringLiteral("Admin"), kAdminPassword);
}

VaultInfo *TreeWorld::loggedInVaultAs(alertpane::Prompter &prompter, const QString &user, const QString &password)
{
    VaultNode *vault = demo(loopbackWithVaults(prompter));
    if (!vault)
        return nullptr;
    // A second answer, for the vault's dialog, after the one for the server. A refused login
    // counts as a test failure, so use this only for users who are expected to get in.
    gatepane::scriptLogin(prompter, user, password);
    // Called for its effect: asking the vault node for its children makes it log in. The names are
    // not needed.
    childNames(vault);
    VaultInfo *info = vault->info();
    EXPECT_TRUE(info && info->mbIsLoggedIn());
    return info && info->mbIsLoggedIn() ? info : nullptr;
}

bool TreeWorld::grantRight(VaultInfo *vault, unsigned right)
{
    if (!vault || !vault->mbIsLoggedIn())
        return false;
    // A right already held needs no write to the vault's data.
    if (vault->mbHasRight(right))
        return true;
    SpUserMgr *users = vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>();
    Lst<SpUmUser *> found;
    // The user must be found exactly once. The list holds plain pointers that each carry a
    // reference, so whatever did come back is released before giving up.
    if (!users || users->mhGetUsers(found, true, 0, vault->m_userName, 0, 0) != S_OK || found.GetCount() != 1) {
        for (SpUmUser *u : found)
            u->Release();
        return false;
    }
    SpUmUser *user = found.GetHead();
    // The whole list is read, extended and set again, so the user keeps the rights held so far.
    Lst<unsigned> rights = user->moGetSystemPermissions();
    rights.AddTail(right);
    user->mvSetSystemPermissions(rights);
    user->mvSetModifiedFlag(SpUmObj::Modified);
    // Saved before the release below, since `found` still points to the user.
    const HRESULT saved = users->mhSaveUsers(long(vault->m_userId), SpStr(), found);
    user->Release();
    // The context keeps its own copy of the rights, so it is reloaded after a successful save, and
    // the last check confirms that the right arrived.
    return saved == S_OK && ghReloadRights(vault) == S_OK && vault->mbHasRight(right);
}

QList<VaultInfo *> TreeWorld::loggedInVaultsNamed(alertpane::Prompter &prompter, const QStringList &vaults)
{
    QList<VaultInfo *> out;
    // One root for all the vaults. Calling loggedInVault() per name would make a new root each
    // time and give up the contexts already collected.
    ServerNode *server = loopbackWithVaults(prompter);
    for (const QString &name : vaults) {
        auto *node = server ? static_cast<VaultNode *>(server->mpoFindVault(name)) : nullptr;
        VaultInfo *info = nullptr;
        if (node) {
            gatepane::scriptLogin(prompter, QStringLiteral("Admin"), kAdminPassword);
            childNames(node);
            info = node->info();
        }
        // A failure is kept as null, so that out[i] still belongs to vaults[i].
        out.append(info && info->mbIsLoggedIn() ? info : nullptr);
    }
    return out;
}

QString TreeWorld::programWithModules(const QStringList &modules)
{
    const QString folder = hs::test::freshDir(QStringLiteral("program"));
    QByteArray list;
    for (const QString &name : modules) {
        const QString file = name + QStringLiteral(".so");
        // QFile::link() does not overwrite, so an entry of that name has to go first, for instance
        // when a module is listed twice.
        QFile::remove(folder + QLatin1Char('/') + file);
        // A link, so the library loaded through the list is the one a test
        // loads from the build (one copy of its state).
        EXPECT_TRUE(QFile::link(QStringLiteral(HS_BIN_DIR "/") + file, folder + QLatin1Char('/') + file))
            << file.toStdString();
        list += file.toUtf8() + '\n';
    }
    QFile out(folder + QStringLiteral("/Helmstead.Modules"));
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    // The modules "A" and "B" give "A.so" and "B.so", one per line in that order. The file is
    // flushed and closed when `out` goes out of scope, before the caller can use the path.
    out.write(list);
    return folder + QStringLiteral("/Helmstead");
}

RefPtr<IFVManager> TreeWorld::newArchiveManager() { return RefPtr<IFVManager>(new FVManager); }

// The header only forward-declares ServerNode, so tests cannot convert the pointer themselves;
// here the class is complete.
AdminNode *TreeWorld::asNode(ServerNode *server) { return server; }

bool TreeWorld::refreshServer(ServerNode *server) { return server && server->mbRefresh(); }

void TreeWorld::registerServer(const QString &name)
{
    Registry key;
    ASSERT_TRUE(key.mbOpen(HKEY_CURRENT_USER, VaultLoginSettings::moServerKeyPath(name), KEY_ALL_ACCESS, true));
    // Needs a running server, as the port is known only after the start.
    ASSERT_TRUE(key.mbSetDword(QStringLiteral("ArchivePort"), daemon.port()));
}

QString TreeWorld::entryString(const QString &value, const QString &vault)
{
    Registry key;
    QString text;
    if (!key.mbOpen(HKEY_CURRENT_USER, VaultLoginSettings::moVaultKeyPath(QStringLiteral("127.0.0.1"), vault), KEY_READ,
                    false)
        || !key.mbGetString(value, text))
        return QStringLiteral("<missing>");
    return text;
}

// Use `out` only when the answer is true.
bool TreeWorld::entryDword(const QString &value, DWORD &out, const QString &vault)
{
    Registry key;
    return key.mbOpen(HKEY_CURRENT_USER, VaultLoginSettings::moVaultKeyPath(QStringLiteral("127.0.0.1"), vault),
                      KEY_READ, false)
        && key.mbGetDword(value, out);
}

RefPtr<VaultInfo> demoVault(const QString &json, const QString &dataFolder, const QList<std::uint32_t> &rights,
                            QString *error)
{
    hs::test::putProductValue(HKEY_LOCAL_MACHINE, QString(), QStringLiteral("Location"), REG_SZ,
                              hs::toUtf16Le(QStringLiteral(HS_BIN_DIR), true));
    // Done after "Location" has changed, so that icon libraries are looked up again under the new
    // folder.
    hs::ui::resetIconLibraryBindings();
    // Set before seeding, because the tool inherits this environment. The variable stays set
    // afterwards, so a later secondVault() uses the same data folder.
    qputenv("QUERION_DATA_DIR", hs::test::freshDir(dataFolder).toUtf8());
    const QString password = QStringLiteral("demo-owner-for-tests");
    if (!seedVaults(json, password, error))
        return {};
    RefPtr<VaultInfo> vault(new VaultInfo);
    // Filled in by hand, as no login dialog runs. The seed must describe a database called "Demo"
    // with the login "demo_owner"; kSeed above would not fit, its database being "DemoDb".
    vault->m_vaultName = QStringLiteral("Demo");
    vault->m_databaseName = QStringLiteral("Demo");
    vault->m_userId = 2;
    for (std::uint32_t right : rights)
        vault->m_rights.AddTail(right);
    const HRESULT hr = querion::test::connectVaultManagers(*vault, QStringLiteral("localhost"), QStringLiteral("Demo"),
                                                           QStringLiteral("demo_owner"), password);
    if (FAILED(hr)) {
        // The unsigned cast and the width of 8 print the code in its usual form: E_INVALIDARG
        // appears as 0x80070057.
        if (error)
            *error = QStringLiteral("The demo vault's connection failed: 0x%1")
                         .arg(std::uint32_t(hr), 8, 16, QLatin1Char('0'));
        return {};
    }
    return vault;
}

RefPtr<VaultInfo> secondVault(const QString &vaultName, const QString &database, const QList<std::uint32_t> &rights,
                              QString *error)
{
    const QString server = QStringLiteral("localhost");
    const QString login = QStringLiteral("second_owner");
    const QString password = QStringLiteral("second-owner-pw");
    // Clears what an earlier run left behind; the result is not looked at.
    querion::dropVaultDatabase(server, database);
    // The owner login comes first because the database is provisioned for it. `hr` keeps the first
    // failure: later steps are skipped and that code is the one reported.
    HRESULT hr = querion::provisionLogin(server, login, password, false);
    if (SUCCEEDED(hr))
        hr = querion::provisionVaultDatabase(server, vaultName, database, login);
    RefPtr<VaultInfo> vault(new VaultInfo);
    vault->m_vaultName = vaultName;
    vault->m_databaseName = database;
    vault->m_userId = 2;
    for (std::uint32_t right : rights)
        vault->m_rights.AddTail(right);
    if (SUCCEEDED(hr))
        hr = querion::test::connectVaultManagers(*vault, server, database, login, password);
    if (FAILED(hr)) {
        if (error)
            *error = QStringLiteral("The second vault failed: 0x%1").arg(std::uint32_t(hr), 8, 16, QLatin1Char('0'));
        return {};
    }
    return vault;
}

QStringList messages(const alertpane::Prompter &prompter)
{
    QStringList out;
    // Other kinds of prompt are left out, so an index here is not an index into records().
    for (const alertpane::PromptRecord &r : prompter.records())
        if (r.kind == alertpane::PromptRecord::Kind::Message)
            out << r.text;
    return out;
}

QStringList childNames(AdminNode *node)
{
    QList<AdminNode *> children;
    // mvGetChildren() hands out a reference with each child, so every one is released below, after
    // its name has been read.
    node->mvGetChildren(children);
    QStringList names;
    for (AdminNode *child : std::as_const(children)) {
        names << child->moGetName(AdminNode::ntTreeText);
        child->mlRelease();
    }
    return names;
}

AdminNode *childNamed(AdminNode *node, const QString &name)
{
    QList<AdminNode *> children;
    node->mvGetChildren(children);
    AdminNode *found = nullptr;
    for (AdminNode *child : std::as_const(children)) {
        // The first match keeps its reference and passes it to the caller, who must release it.
        // With two children called "Users" the second is released like the rest.
        if (!found && child->moGetName(AdminNode::ntTreeText) == name)
            found = child;
        else
            child->mlRelease();
    }
    return found;
}

} // namespace treetest
