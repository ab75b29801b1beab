// The tree over a running archive server and a seeded vault database: root,
// servers from the registry, the vault list, the vault login and the module
// nodes, and what a refresh keeps.

#include "admin/servertree/rootnode.h"
#include "admin/servertree/servernode.h"
#include "admin/servertree/vaultlogin.h"
#include "admin/servertree/vaultnode.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/gatepane/gatepane.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sprecords.h"
#include "outside/querion/spsystem.h"
#include "outside/vaultkeeper/vkstate.h"
#include "platform/hresult_codes.h"
#include "shared/adminbase/shellids.h"
#include "shared/infra/errcode.h"
#include "testsupport/treeworld.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMenu>

using namespace treetest;

namespace {

// The tree's tests use the shared vault fixture as it stands.
class Tree : public TreeWorld
{
protected:
    // The demo vault's login remembered for jane, as the login dialog's
    // "remember" leaves it.
    static bool rememberJane()
    {
        // The vault and server names select the registry entry. A test that wants these settings
        // back sets the same two names before it calls mbRead. The result is that of mbWrite, so
        // callers wrap the call in ASSERT_TRUE to stop when nothing was stored.
        VaultLoginSettings settings;
        settings.m_vaultName = kVault;
        settings.m_serverName = QStringLiteral("127.0.0.1");
        settings.m_user = QStringLiteral("jane");
        settings.m_password = QStringLiteral("jane-pw");
        settings.m_remember = true;
        settings.m_fromServer = false;
        settings.m_serverOffers = true;
        return settings.mbWrite();
    }
};

} // namespace

TEST_F(Tree, TheRootListsServersSortedWithoutCaseThenItsBranches)
{
    alertpane::ScriptedScope prompter;
    // The keys are created as gamma, then Beta, so the expected order Beta, Gamma cannot come from
    // the order of creation. The node for gamma also shows that a lower-case key is displayed with
    // a capital.
    for (const QString &name : {QStringLiteral("gamma"), QStringLiteral("Beta")}) {
        Registry key;
        ASSERT_TRUE(key.mbOpen(HKEY_CURRENT_USER, VaultLoginSettings::moServerKeyPath(name), KEY_ALL_ACCESS, true));
    }
    RootNode *r = makeRoot();
    EXPECT_EQ(childNames(r),
              (QStringList {QStringLiteral("Beta"), QStringLiteral("Gamma"), QStringLiteral("Local Settings"),
                            QStringLiteral("Web API Servers")}));

    // Each expansion of "Local Settings" asks the modules again.
    AdminNode *local = childNamed(r, QStringLiteral("Local Settings"));
    // childNamed hands over a reference, which is why local, web and api each get an mlRelease
    // once they are no longer needed.
    ASSERT_TRUE(local);
    QList<AdminNode *> first;
    local->mvGetChildren(first);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0]->moGetName(AdminNode::ntTreeText), QStringLiteral("SampleModule:kind1"));
    QList<AdminNode *> second;
    local->mvGetChildren(second);
    ASSERT_EQ(second.size(), 1);
    // Both lists are held at the same time, so the first node is still alive here and a new node
    // cannot reuse its address. Different pointers therefore mean that a new node was made.
    EXPECT_NE(first[0], second[0]);
    EXPECT_EQ(static_cast<AdminNodeImp *>(first[0])->mlRefCount(), 1); // only ours is left
    // Gives back the one reference per node that each mvGetChildren call handed to the test.
    for (AdminNode *n : first + second)
        n->mlRelease();
    local->mlRelease();

    // With the web client on, "Web Servers" comes before the web API servers.
    Registry helmstead;
    ASSERT_TRUE(helmstead.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Helmstead"),
                                 KEY_ALL_ACCESS, true));
    // The root above was built without this value and shows no "Web Servers" branch. The value is
    // written before the next makeRoot, and the check is made on that new root.
    ASSERT_TRUE(helmstead.mbSetDword(QStringLiteral("UseWebClient"), 1));
    r = makeRoot();
    // mid(2) skips the two servers, Beta and Gamma, so the comparison covers just the fixed
    // branches and their order.
    EXPECT_EQ(childNames(r).mid(2),
              (QStringList {QStringLiteral("Local Settings"), QStringLiteral("Web Servers"),
                            QStringLiteral("Web API Servers")}));
    // Building and expanding the tree must not prompt. The check also makes sure that the records
    // read further down start with the two messages of the commands.
    EXPECT_TRUE(prompter->records().isEmpty());

    // The loaded module has no web server exports: the branches' commands
    // say which file lacks which function.
    AdminNode *web = childNamed(r, QStringLiteral("Web Servers"));
    AdminNode *api = childNamed(r, QStringLiteral("Web API Servers"));
    ASSERT_TRUE(web && api);
    // One OK for each of the two messages, queued before the commands run because a prompt takes
    // its answer from this queue.
    prompter->pushAnswer(IDOK);
    prompter->pushAnswer(IDOK);
    // The casts are unchecked, so they depend on childNamed having found the branch by its exact
    // text. Both commands must return false when the module lacks the function, besides naming it
    // in the message.
    EXPECT_FALSE(static_cast<WebServersNode *>(web)->mbAddServer());
    EXPECT_FALSE(static_cast<ZefWebServicesNode *>(api)->mbRefreshServers());
    QStringList shown;
    for (const auto &record : prompter->records())
        shown << record.text;
    EXPECT_EQ(shown,
              (QStringList {QStringLiteral("The function gpoCreateWebServerNode is missing in Netharbor.so"),
                            QStringLiteral("The function gvRefreshWebAPIServers is missing in Netharbor.so")}));
    web->mlRelease();
    api->mlRelease();
}

// Covers two ways a server gets into the tree: from a registry key that was there before the root
// was built, and through mpFindServerNode with adding allowed. In both cases the node and the
// registry must agree on the port.
TEST_F(Tree, ServerNamesAreNormalisedAndAMissingPortIsWritten)
{
    alertpane::ScriptedScope prompter;
    {
        // The block ends the life of this Registry object before the root is built. The key gets
        // no values, so the port has to be filled in by the tree.
        Registry key;
        ASSERT_TRUE(key.mbOpen(HKEY_CURRENT_USER, VaultLoginSettings::moServerKeyPath(QStringLiteral("OLDSERVER")),
                               KEY_ALL_ACCESS, true));
    }
    RootNode *r = makeRoot();
    // With false as second argument this is a lookup, so the user and port arguments are just
    // fillers. A hit shows that makeRoot itself picked the server up from its key, and that the
    // lookup ignores case.
    ServerNode *old = r->mpFindServerNode(QStringLiteral("oldserver"), false, QString(), 0);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->moGetName(AdminNode::ntTreeText), QStringLiteral("Oldserver"));
    EXPECT_EQ(old->miGetPort(), 3030);
    Registry oldKey;
    // Starts at 0, so the 3030 expected below can only come from the registry read.
    DWORD port = 0;
    ASSERT_TRUE(oldKey.mbOpen(HKEY_CURRENT_USER, VaultLoginSettings::moServerKeyPath(QStringLiteral("OLDSERVER")),
                              KEY_READ, false));
    EXPECT_TRUE(oldKey.mbGetDword(QStringLiteral("ArchivePort"), port));
    EXPECT_EQ(port, 3030u);

    // With true a missing server is added, and the user and port given here become its Login and
    // ArchivePort values, checked further down.
    ServerNode *added = r->mpFindServerNode(QStringLiteral("MYSERVER"), true, QStringLiteral("bob"), 4000);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->moGetName(AdminNode::ntTreeText), QStringLiteral("Myserver"));
    // The same pointer must come back for another spelling; a different one would mean a second
    // node for one server.
    EXPECT_EQ(r->mpFindServerNode(QStringLiteral("myserver"), false, QString(), 0), added);
    // An empty name gives no node, even when adding is allowed.
    EXPECT_EQ(r->mpFindServerNode(QString(), true, QString(), 0), nullptr);
    Registry key;
    QString login;
    ASSERT_TRUE(
        key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Helmstead\\Servers"), KEY_READ, false));
    QStringList names;
    // Lists the subkeys until mbEnumKey fails, which is the only way out of the loop. The
    // enumeration shows the name as it is stored: the key has to be Myserver, not the MYSERVER
    // that was passed in.
    for (DWORD i = 0;; ++i) {
        QString name;
        if (!key.mbEnumKey(i, &name, nullptr, nullptr))
            break;
        names << name;
    }
    EXPECT_TRUE(names.contains(QStringLiteral("Myserver"))) << names.join(u',').toStdString();
    // Moves key down from the server list to the entry of Myserver, so it has to come after the
    // enumeration. The two reads that follow use the subkey.
    ASSERT_TRUE(key.mbOpenSubKey(QStringLiteral("Myserver"), KEY_READ, false));
    EXPECT_TRUE(key.mbGetString(QStringLiteral("Login"), login));
    EXPECT_EQ(login, QStringLiteral("bob"));
    // port still holds 3030 from the first server, so a read that left it untouched would fail the
    // comparison with 4000.
    EXPECT_TRUE(key.mbGetDword(QStringLiteral("ArchivePort"), port));
    EXPECT_EQ(port, 4000u);

    // The server interfaces are reached through the node, without a reference.
    void *itf = nullptr;
    // Taken before the query, so an equal count afterwards shows that no reference was added. The
    // caller must therefore not release itf and may use it no longer than the node lives.
    const long before = added->mlRefCount();
    EXPECT_EQ(added->mhQueryInterface(hs::ids::IID_IServerNode, &itf), S_OK);
    EXPECT_EQ(static_cast<IServerNode *>(itf)->moGetServerName(), QStringLiteral("Myserver"));
    EXPECT_EQ(added->mlRefCount(), before);
    EXPECT_TRUE(prompter->records().isEmpty());
}

// Follows one vault through its whole session: listed by the server, logged in by expanding its
// node, logged out again. The audit records are read on both sides of the log-out to show that the
// session is opened and then closed.
TEST_F(Tree, TheTreeShowsTheServerItsVaultAndTheModuleNodesAfterLogin)
{
    alertpane::ScriptedScope prompter;
    ServerNode *server = loopbackWithVaults(*prompter);
    ASSERT_TRUE(server);
    // Servers stand before the fixed branches, so the single server must be the first child of the
    // root.
    EXPECT_EQ(childNames(root).first(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(childNames(server), QStringList {kVault});
    VaultNode *vault = demo(server);
    ASSERT_TRUE(vault);
    EXPECT_EQ(vault->info()->m_archiveVersion, QStringLiteral("9.0"));
    EXPECT_EQ(vault->info()->m_databaseName, QStringLiteral("DemoDb"));
    EXPECT_EQ(vault->info()->m_vaultGuid.toPlainString(), kVaultGuid);
    EXPECT_EQ(entryString(QStringLiteral("DbName")), QStringLiteral("DemoDb"));
    // The registry entry keeps the vault id in braces, while kVaultGuid and toPlainString have
    // none, so they are added here for the comparison.
    EXPECT_EQ(entryString(QStringLiteral("VaultID")), QLatin1Char('{') + kVaultGuid + QLatin1Char('}'));

    // The first expansion logs in through the dialog and asks the modules.
    gatepane::scriptLogin(*prompter, QStringLiteral("Admin"), kAdminPassword);
    EXPECT_EQ(childNames(vault), QStringList {QStringLiteral("SampleModule:vault")});
    EXPECT_TRUE(vault->info()->mbIsLoggedIn());
    EXPECT_EQ(vault->info()->m_userId, 2u);
    EXPECT_EQ(vault->info()->m_userName, QStringLiteral("Admin"));
    // Cached: the second expansion needs no login and gives the same nodes.
    EXPECT_EQ(childNames(vault), QStringList {QStringLiteral("SampleModule:vault")});
    // One login was scripted for two expansions. Nothing pending means that the first expansion
    // used it up, and the second had no answer to draw on.
    EXPECT_EQ(prompter->pendingAnswers(), 0);

    // The first expansion wrote the login record of this computer.
    RefPtr<VaultInfo> info(vault->mpoGetVaultInfo());
    info->Release(); // the RefPtr holds its own reference
    auto loginLog = [&] {
        Lst<LoginLogEntry> entries;
        // The manager is dereferenced without a check, so the lambda may run only while the vault
        // is logged in. That is why the test logs in again after the log-out before it reads the
        // log a second time.
        auto *audit = info->mpoGetSpMgr(0)->mpoGetSp<SpLoginAudit>();
        EXPECT_TRUE(audit && audit->mbGetLoginLogs(entries));
        QList<LoginLogEntry> out;
        // GetNext returns the entry and moves p on, so the loop has no step of its own and ends
        // when p becomes null.
        for (LstPos p = entries.GetHeadPosition(); p;)
            out << entries.GetNext(p);
        return out;
    };
    QList<LoginLogEntry> log = loginLog();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].mlUserID, 2);
    EXPECT_EQ(QString(log[0].moComputer), hs::tree::computerName());
    // A logout time of 0.0 marks a session that is still open; the same field must be non-zero
    // once mbLogOut has run.
    EXPECT_EQ(log[0].mdLogoutTime, 0.0);

    // Log-out writes its record, drops the module nodes and the login.
    EXPECT_TRUE(vault->mbLogOut());
    EXPECT_FALSE(vault->info()->mbIsLoggedIn());
    EXPECT_FALSE(vault->mbChildrenLoaded());
    // Name and password are passed in, so no dialog is scripted. This login may add a record of
    // its own, hence the lower bound on the size below instead of an exact count.
    ASSERT_TRUE(vault->mpoGetSpMgr(QStringLiteral("Admin"), kAdminPassword, false, 0));
    log = loginLog();
    ASSERT_GE(log.size(), 1);
    EXPECT_NE(log[0].mdLogoutTime, 0.0);
}

TEST_F(Tree, TheVaultLoginFollowsTheArchiveFormatAndTheAllowance)
{
    alertpane::ScriptedScope prompter;
    struct Row
    {
        const char *name;
        int format;
        bool allowance;
        bool loggedIn;
        const char *version;
    };
    // The format number is the major version times 100 plus the minor one: 900 reads as 9.0, 901
    // as 9.1 and 800 as 8.0. The two rows with 800 differ just in the allowance, which turns a
    // refused login into an accepted one.
    const Row rows[] = {
        {"current", 900, false, true, "9.0"},
        {"upgradable", 901, false, true, "9.1"},
        {"incompatible", 800, false, false, "8.0"},
        {"incompatible allowed", 800, true, true, "8.0"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The format has to be set before the vaults are listed, because the listing is where the
        // node gets its m_archiveVersion.
        ASSERT_EQ(daemon.state().setFormat(kVault, row.format), S_OK);
        ServerNode *server = loopbackWithVaults(*prompter);
        VaultNode *vault = demo(server);
        ASSERT_TRUE(vault);
        EXPECT_EQ(vault->info()->m_archiveVersion, QString::fromLatin1(row.version));
        // The third argument is the allowance for an incompatible archive, the fourth the number
        // of the manager wanted. The same number 1 must later give the same manager from the vault
        // info.
        SpMgr *mgr = vault->mpoGetSpMgr(QStringLiteral("Admin"), kAdminPassword, row.allowance, 1);
        EXPECT_EQ(mgr != nullptr, row.loggedIn);
        EXPECT_EQ(vault->info()->mbIsLoggedIn(), row.loggedIn);
        // The refused row has no manager, so there is nothing to look up again.
        if (mgr) {
            EXPECT_EQ(vault->info()->mpoGetSpMgr(1), mgr);
        }
    }

    // A vault whose version the tree does not know yet is checked after the
    // login: an incompatible archive ends the login and leaves no managers.
    ServerNode *server = loopbackWithVaults(*prompter);
    VaultNode *vault = demo(server);
    ASSERT_TRUE(vault);
    // Without a version the format cannot be judged before the login. The server still holds the
    // 800 set by the last row, so the login itself brings in 8.0 and is then refused, as no
    // allowance is given.
    vault->info()->m_archiveVersion.clear();
    EXPECT_EQ(vault->mpoGetSpMgr(QStringLiteral("Admin"), kAdminPassword, false, 0), nullptr);
    EXPECT_EQ(vault->info()->m_archiveVersion, QStringLiteral("8.0"));
    // The refusal comes after the login has begun, so what it created must be gone again: no
    // manager 0 and no archive login.
    EXPECT_FALSE(vault->info()->mpoGetSpMgr(0));
    EXPECT_FALSE(vault->info()->mpoGetArchiveLogin());
    EXPECT_EQ(prompter->pendingAnswers(), 0);
}

TEST_F(Tree, OnlyTheBuiltInAdministratorLogsInPastTheBlockingRight)
{
    alertpane::ScriptedScope prompter;
    ServerNode *server = loopbackWithVaults(*prompter);
    VaultNode *vault = demo(server);
    ASSERT_TRUE(vault);

    // Admin is user 2 and holds the blocking right: accepted.
    ASSERT_TRUE(vault->mpoGetSpMgr(QStringLiteral("Admin"), kAdminPassword, false, 0));
    EXPECT_TRUE(vault->info()->mbHasRight(0x8000000));
    // Without this log-out the vault would still be logged in as Admin, and the mbIsLoggedIn check
    // after the refused user would prove nothing.
    ASSERT_TRUE(vault->mbLogOut());

    // Another user with that right is refused with the blocked-user text;
    // the dialog that follows is cancelled.
    prompter->clearRecords();
    // Two prompts are expected, in this order: OK answers the message box, Rejected closes the
    // login dialog after it.
    prompter->pushAnswer(IDOK);
    prompter->pushModalAnswer(QDialog::Rejected);
    EXPECT_EQ(vault->mpoGetSpMgr(QStringLiteral("blocked"), QStringLiteral("blocked-pw"), false, 0), nullptr);
    const auto records = prompter->records();
    ASSERT_FALSE(records.isEmpty());
    EXPECT_EQ(records[0].kind, alertpane::PromptRecord::Kind::Message);
    // Compared with the text of the error code instead of a literal, so a new wording of that
    // message does not break the test.
    EXPECT_EQ(records[0].text, ErrCode(E_VONK_USER_BLOCKED).moGetText());
    EXPECT_FALSE(vault->info()->mbIsLoggedIn());
    // The refused login must not leave a filled rights list next to user id 2, since that is the
    // combination accepted for Admin above.
    EXPECT_TRUE(vault->info()->m_rights.IsEmpty() || vault->info()->m_userId != 2);

    // A wrong password asks again without a message (the dialog is then
    // cancelled).
    prompter->clearRecords();
    prompter->pushModalAnswer(QDialog::Rejected);
    EXPECT_EQ(vault->mpoGetSpMgr(QStringLiteral("jane"), QStringLiteral("wrong"), false, 0), nullptr);
    // Exactly one record, and it is the dialog: a message box about the password would make it
    // two.
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records()[0].kind, alertpane::PromptRecord::Kind::Modal);
}

// The stages build on one another and share the registry, the host and the daemon: a refresh with
// remembered settings, a restart with a cancelled refresh, a refresh refused by an open document,
// and the removal of the vault. Moving a stage changes what the next one finds.
TEST_F(Tree, ARefreshKeepsTheLoginSettingsOfTheVaultsThatRemain)
{
    alertpane::ScriptedScope prompter;
    ServerNode *server = loopbackWithVaults(*prompter);
    ASSERT_TRUE(demo(server));
    // Written after the vault was listed, so the settings sit in the entry that the next refresh
    // rebuilds.
    ASSERT_TRUE(rememberJane());

    // The server connection is logged in already: no dialog this time.
    ASSERT_TRUE(server->mbRefresh());
    EXPECT_EQ(host->replaced, 2); // open documents are rebound at every refresh
    // The raw choices came back into the rebuilt entry, before any read
    // writes them again.
    DWORD automatic = 9, fromServer = 9;
    // Both variables start at 9, which neither value should ever be, so the zeros compared below
    // must have been read from the entry.
    EXPECT_TRUE(entryDword(QStringLiteral("SinglePointLogin"), automatic));
    EXPECT_TRUE(entryDword(QStringLiteral("SettingsFromServer"), fromServer));
    EXPECT_EQ(automatic, 0u);
    EXPECT_EQ(fromServer, 0u);
    VaultLoginSettings again;
    again.m_vaultName = kVault;
    again.m_serverName = QStringLiteral("127.0.0.1");
    EXPECT_TRUE(again.mbRead(nullptr, hs::tree::loginQuestions()));
    EXPECT_EQ(again.m_user, QStringLiteral("jane"));
    EXPECT_EQ(again.m_password, QStringLiteral("jane-pw"));
    EXPECT_TRUE(again.m_remember);

    // The remembered login is used without the dialog.
    VaultNode *vault = demo(server);
    ASSERT_TRUE(vault);
    // No login is scripted here. The children can appear only if the settings of jane that
    // survived the refresh are enough to log in.
    EXPECT_EQ(childNames(vault), QStringList {QStringLiteral("SampleModule:vault")});
    EXPECT_EQ(vault->info()->m_userName, QStringLiteral("jane"));

    // After a restart the vault comes from the registry; a refresh whose
    // server login is cancelled changes nothing: the vault node and its
    // remembered settings stay.
    RootNode *r = makeRoot();
    server = r->mpFindServerNode(QStringLiteral("127.0.0.1"), false, QString(), 0);
    ASSERT_TRUE(server);
    vault = demo(server);
    ASSERT_TRUE(vault);
    // This root has not been refreshed, so the database name comes from the registry entry alone.
    EXPECT_EQ(vault->info()->m_databaseName, QStringLiteral("DemoDb"));
    prompter->clearRecords();
    prompter->pushModalAnswer(QDialog::Rejected);
    EXPECT_FALSE(server->mbRefresh());
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    // Compares pointers: the node must be the same object, not a rebuilt one with the same name.
    EXPECT_EQ(demo(server), vault);
    EXPECT_EQ(entryString(QStringLiteral("User")), QStringLiteral("jane"));
    EXPECT_EQ(entryString(QStringLiteral("DbName")), QStringLiteral("DemoDb"));

    // A vault with an open document window refuses the refresh's log-out
    // once the server answered, and nothing changes: it stays logged in
    // with its node.
    ASSERT_TRUE(vault->mpoGetSpMgr(QString(), QString(), false, 0));
    // Makes the host report an open document, which blocks the log-out that a refresh needs. It is
    // set back at the end of this stage, because the last refresh has to let go of this logged-in
    // vault.
    host->openDocument = true;
    prompter->clearRecords();
    // The answers follow the order of events: the server login succeeds first, then OK closes the
    // message that refuses the log-out.
    gatepane::scriptLogin(*prompter, kServerAdmin, kServerAdminPassword);
    prompter->pushAnswer(IDOK);
    EXPECT_FALSE(server->mbRefresh());
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    const QStringList refused = messages(*prompter);
    ASSERT_EQ(refused.size(), 1) << refused.join(u'|').toStdString();
    EXPECT_TRUE(refused[0].startsWith(QStringLiteral("You must close all document windows")));
    EXPECT_EQ(demo(server), vault);
    EXPECT_TRUE(vault->info()->mbIsLoggedIn());
    host->openDocument = false;

    // A vault that the server no longer holds loses its node and entry.
    ASSERT_EQ(daemon.state().removeVault(kVault, false), S_OK);
    gatepane::scriptLogin(*prompter, kServerAdmin, kServerAdminPassword);
    ASSERT_TRUE(server->mbRefresh());
    EXPECT_TRUE(childNames(server).isEmpty());
    // entryString gives this marker when there is nothing to read, so the remembered user went
    // away together with the vault.
    EXPECT_EQ(entryString(QStringLiteral("User")), QStringLiteral("<missing>"));
}

// Local views are registry entries that point to a folder on disk. The root must turn a marked one
// into a server node with one vault, write the server to the registry, and come to the same result
// at the next start.
TEST_F(Tree, LocalViewsAddTheirServersAndVaultsOnce)
{
    alertpane::ScriptedScope prompter;
    const QString view = dir + QStringLiteral("/view/");
    ASSERT_TRUE(QDir().mkpath(view));
    {
        // The file object ends with the block, which closes and flushes it before the root reads
        // the folder.
        QFile ini(view + QStringLiteral("desktop.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The registry entries below carry no vault id, so the id expected on the node can come
        // only from the VaultID line of this file.
        ini.write("[Velmora]\nViewID={11111111-2222-3333-4444-555555555555}\n"
                  "VaultID={"
                  + kVaultGuid.toLatin1() + "}\n");
    }
    const QString noIni = dir + QStringLiteral("/plain/");
    ASSERT_TRUE(QDir().mkpath(noIni));
    // A failed ASSERT leaves just this lambda, not the test, so the test would go on with the
    // entry missing. ServerLoc and ServerPort name a server that has no key of its own yet.
    auto writeEntry = [&](HKEY hive, const QString &list, const QString &vault, const QString &folder) {
        Registry key;
        ASSERT_TRUE(key.mbOpen(hive, hs::productRootKey() + QLatin1Char('\\') + list + QLatin1Char('\\') + vault,
                               KEY_ALL_ACCESS, true));
        key.mbSetString(QStringLiteral("ShellRoot"), folder);
        key.mbSetString(QStringLiteral("DbName"), QStringLiteral("LocalDb"));
        key.mbSetString(QStringLiteral("DbServer"), QString());
        key.mbSetString(QStringLiteral("ServerLoc"), QStringLiteral("farhost"));
        key.mbSetDword(QStringLiteral("ServerPort"), 5000);
    };
    // The same vault in both lists, and one whose folder has no marker file.
    writeEntry(HKEY_CURRENT_USER, QStringLiteral("Vaults"), QStringLiteral("Local"), view);
    // The machine-wide list is called "Databases" where the user's list is "Vaults". Both entries
    // lead to the same folder, so they must end up as a single vault node.
    writeEntry(HKEY_LOCAL_MACHINE, QStringLiteral("Databases"), QStringLiteral("Local"), view);
    // The folder exists but has no desktop.ini, so this vault must not appear: the children of the
    // server are expected to be "Local" alone.
    writeEntry(HKEY_CURRENT_USER, QStringLiteral("Vaults"), QStringLiteral("Unmarked"), noIni);

    RootNode *r = makeRoot();
    // A lookup without adding, so a hit shows that makeRoot created the server from the "farhost"
    // in the view entry. Its port 5000 comes from the same entry.
    ServerNode *far = r->mpFindServerNode(QStringLiteral("FARHOST"), false, QString(), 0);
    ASSERT_TRUE(far);
    EXPECT_EQ(far->moGetName(AdminNode::ntTreeText), QStringLiteral("Farhost"));
    EXPECT_EQ(far->miGetPort(), 5000);
    EXPECT_EQ(childNames(far), QStringList {QStringLiteral("Local")});
    // The search ignores case: "local" finds the vault named "Local".
    auto *vault = static_cast<VaultNode *>(far->mpoFindVault(QStringLiteral("local")));
    ASSERT_TRUE(vault);
    // The description is a placeholder until a refresh has asked the server. The version is
    // unknown as well, which is why the archive state below is asNone.
    EXPECT_EQ(vault->info()->m_description, QStringLiteral("<Refresh to see value>"));
    EXPECT_EQ(vault->info()->m_vaultGuid.toPlainString(), kVaultGuid);
    EXPECT_EQ(vault->meGetArchiveState(), VaultNode::asNone);

    Registry key;
    // Starts as "x", so an empty string afterwards shows that the Login value exists and was read,
    // not that the variable was left alone.
    QString login = QStringLiteral("x");
    DWORD port = 0;
    ASSERT_TRUE(
        key.mbOpen(HKEY_CURRENT_USER, VaultLoginSettings::moServerKeyPath(QStringLiteral("Farhost")), KEY_READ, false));
    EXPECT_TRUE(key.mbGetString(QStringLiteral("Login"), login));
    EXPECT_TRUE(login.isEmpty());
    EXPECT_TRUE(key.mbGetDword(QStringLiteral("ArchivePort"), port));
    EXPECT_EQ(port, 5000u);

    // Read back from the registry at the next start: the same single vault.
    r = makeRoot();
    far = r->mpFindServerNode(QStringLiteral("farhost"), false, QString(), 0);
    ASSERT_TRUE(far);
    // At this start the server has its own key and the view entries are still there, so the vault
    // could be added from more than one place. It must still appear once.
    EXPECT_EQ(childNames(far), QStringList {QStringLiteral("Local")});
    EXPECT_TRUE(prompter->records().isEmpty());
}

// The state is worked out from the version text alone by a static function, so this needs neither
// the fixture nor a server.
TEST(VaultNodeRules, ArchiveStates)
{
    struct Row
    {
        const char *version;
        int state;
    };
    // The major number is judged first: 8.1 and 10.0 are not 9 and are incompatible, whether older
    // or newer. Within 9, minor 0 is current and 9.3 is upgradable. Text that is not major.minor
    // gives asNone, and that includes a bare "9".
    const Row rows[] = {{"9.0", VaultNode::asCurrent},
                        {"9.3", VaultNode::asUpgradable},
                        {"8.1", VaultNode::asIncompatible},
                        {"10.0", VaultNode::asIncompatible},
                        {"", VaultNode::asNone},
                        {"<Refresh to see value>", VaultNode::asNone},
                        {"9", VaultNode::asNone}};
    for (const Row &row : rows)
        EXPECT_EQ(VaultNode::meGetArchiveState(QString::fromLatin1(row.version)), row.state) << row.version;
}

TEST_F(Tree, TheVaultMenuFollowsTheLoginAndTheArchiveState)
{
    alertpane::ScriptedScope prompter;
    ServerNode *server = loopbackWithVaults(*prompter);
    VaultNode *vault = demo(server);
    ASSERT_TRUE(vault);
    // Builds a new menu at every call, so a change of login or version shows at once. When the
    // vault is logged in, info receives a reference that the caller has to release.
    auto commands = [&](VaultInfo **info) {
        QMenu menu;
        vault->mvAddMenuItems(&menu, info);
        QList<int> ids;
        for (QAction *a : menu.actions()) {
            // Entries of a submenu are put in at the place where the submenu stands, and
            // separators are left out. The expected lists are therefore in the order in which a
            // user sees the commands.
            if (a->menu()) {
                for (QAction *inner : a->menu()->actions())
                    ids << inner->data().toInt();
            } else if (!a->isSeparator()) {
                ids << a->data().toInt();
            }
        }
        return ids;
    };
    VaultInfo *info = nullptr;
    EXPECT_EQ(commands(&info),
              (QList<int> {VaultNode::cmdProperties, VaultNode::cmdCreateLocalView, VaultNode::cmdRefresh,
                           VaultNode::cmdImport, VaultNode::cmdExport, VaultNode::cmdSupportInfo,
                           VaultNode::cmdSystemHistory}));
    // Logged out, the menu hands out no vault info, so there is nothing to release.
    EXPECT_EQ(info, nullptr);
    // "Import..." logs in first: a cancelled login imports nothing.
    AdminNode *created = nullptr;
    prompter->pushModalAnswer(QDialog::Rejected);
    EXPECT_EQ(vault->meOnMenuCmd(nullptr, VaultNode::cmdImport, &created), AdminNode::cmcNone);
    EXPECT_TRUE(host->importedInto.isEmpty());
    // No answer is queued for this command: export asks for no login here and just returns its
    // code to the caller.
    EXPECT_EQ(vault->meOnMenuCmd(nullptr, VaultNode::cmdExport, &created), AdminNode::cmcExport);
    // An unknown version takes away the four commands for a local view, import, export and system
    // history, and adds Connect: 7 - 4 + 1 leaves the 4 entries listed below.
    vault->info()->m_archiveVersion.clear();
    EXPECT_EQ(commands(&info),
              (QList<int> {VaultNode::cmdProperties, VaultNode::cmdRefresh, VaultNode::cmdConnect,
                           VaultNode::cmdSupportInfo}));

    // Connect logs in and asks for the item to be reloaded.
    gatepane::scriptLogin(*prompter, QStringLiteral("Admin"), kAdminPassword);
    EXPECT_EQ(vault->meOnMenuCmd(nullptr, VaultNode::cmdConnect, &created), AdminNode::cmcReload);
    ASSERT_TRUE(vault->info()->mbIsLoggedIn());
    // The login supplied the version again, so Connect is gone and the first seven commands are
    // back. Remove, the two logs and Log out come on top, which makes 11.
    EXPECT_EQ(
        commands(&info),
        (QList<int> {VaultNode::cmdProperties, VaultNode::cmdCreateLocalView, VaultNode::cmdRefresh,
                     VaultNode::cmdImport, VaultNode::cmdExport, VaultNode::cmdRemove, VaultNode::cmdSupportInfo,
                     VaultNode::cmdSystemHistory, VaultNode::cmdGetLog, VaultNode::cmdLoginLog, VaultNode::cmdLogOut}));
    // An ASSERT, because the next line releases through this pointer.
    ASSERT_EQ(info, vault->info());
    info->Release();
    // Logged in, the host imports into this vault and the item is reloaded.
    EXPECT_EQ(vault->meOnMenuCmd(nullptr, VaultNode::cmdImport, &created), AdminNode::cmcReload);
    EXPECT_EQ(host->importedInto, (QList<VaultInfo *> {vault->info()}));
    EXPECT_EQ(vault->meOnMenuCmd(nullptr, VaultNode::cmdLogOut, &created), AdminNode::cmcLoggedOut);

    // A log-out refused while a document of the vault is open keeps the login.
    ASSERT_TRUE(vault->mpoGetSpMgr(QStringLiteral("Admin"), kAdminPassword, false, 0));
    host->openDocument = true;
    // Answers the message that refuses the log-out.
    prompter->pushAnswer(IDOK);
    EXPECT_FALSE(vault->mbLogOut());
    EXPECT_TRUE(vault->info()->mbIsLoggedIn());
    host->openDocument = false;
}

TEST_F(Tree, TheLoginRemembersTheUserAndCopiesTheUserSettings)
{
    alertpane::ScriptedScope prompter;
    ServerNode *server = loopbackWithVaults(*prompter);
    VaultNode *vault = demo(server);
    ASSERT_TRUE(vault);
    Registry root;
    ASSERT_TRUE(root.mbOpen(HKEY_CURRENT_USER, hs::productRootKey(), KEY_ALL_ACCESS, true));
    // Has to be written before the login, because the login copies it into the settings of jane,
    // where it is read back as value "0".
    ASSERT_TRUE(root.mbSetString(QStringLiteral("Language"), QStringLiteral("DE")));

    ASSERT_TRUE(vault->mpoGetSpMgr(QStringLiteral("jane"), QStringLiteral("jane-pw"), false, 0));
    EXPECT_EQ(vault->info()->m_userName, QStringLiteral("jane"));
    Registry login;
    QString lastUser;
    ASSERT_TRUE(
        login.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Helmstead\\Login"), KEY_READ, false));
    EXPECT_TRUE(login.mbGetString(QStringLiteral("LastUser"), lastUser));
    EXPECT_EQ(lastUser, QStringLiteral("jane"));

    // Never saved settings (version 0) start from the registry's language;
    // the global copy names the vault.
    Registry a, g;
    // Opened without creating, here and for the global copy, so the test stops if the login did
    // not make these keys.
    ASSERT_TRUE(a.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Vaults\\Demo\\Settings\\jane"),
                         KEY_ALL_ACCESS, false));
    ASSERT_TRUE(g.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Vaults\\_-Global\\Settings"),
                         KEY_ALL_ACCESS, false));
    QString language, settingsVault;
    EXPECT_TRUE(a.mbGetString(QStringLiteral("0"), language));
    EXPECT_EQ(language, QStringLiteral("DE"));
    EXPECT_TRUE(g.mbGetString(QStringLiteral("SettingsVault"), settingsVault));
    EXPECT_EQ(settingsVault, kVault);

    // With the per-user copy current, the vault is not read (no manager is
    // needed) and value 33 is never copied into the global copy.
    DWORD version = 99;
    ASSERT_TRUE(a.mbGetDword(QStringLiteral("SettingsVersion"), version));
    // This value must stay in the per-user copy, while value 5 must reach the global one. Setting
    // SettingsVault to "Other" makes the global copy look like that of another vault, so the sync
    // has to fill it again and put the name back.
    ASSERT_TRUE(a.mbSetString(QStringLiteral("33"), QStringLiteral("private")));
    ASSERT_TRUE(a.mbSetString(QStringLiteral("5"), QStringLiteral("five")));
    ASSERT_TRUE(g.mbSetString(QStringLiteral("SettingsVault"), QStringLiteral("Other")));
    // The version passed is the one just read from the per-user copy. That match makes the copy
    // current and lets the call work with a null manager.
    EXPECT_EQ(ghSyncUserSettings(kVault, nullptr, long(version), QStringLiteral("jane")), S_OK);
    QString copied;
    EXPECT_TRUE(g.mbGetString(QStringLiteral("5"), copied));
    EXPECT_EQ(copied, QStringLiteral("five"));
    EXPECT_FALSE(g.mbGetString(QStringLiteral("33"), copied));
    EXPECT_TRUE(g.mbGetString(QStringLiteral("SettingsVault"), settingsVault));
    EXPECT_EQ(settingsVault, kVault);
}

TEST_F(Tree, TheServerMenuAndItsRemoval)
{
    alertpane::ScriptedScope prompter;
    registerServer();
    RootNode *r = makeRoot();
    ServerNode *server = r->mpFindServerNode(QStringLiteral("127.0.0.1"), false, QString(), 0);
    ASSERT_TRUE(server);
    // Counts the top-level actions of a new menu. Separators count too, and a submenu counts as
    // one.
    auto count = [&] {
        QMenu menu;
        server->mvAddMenuItems(&menu, nullptr);
        return menu.actions().size();
    };
    EXPECT_EQ(count(), 4);
    Registry helmstead;
    ASSERT_TRUE(helmstead.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Helmstead"),
                                 KEY_ALL_ACCESS, true));
    ASSERT_TRUE(helmstead.mbSetDword(QStringLiteral("ArchiveTrueline"), 2));
    // The value 2 leaves the menu as it is without the setting, at 4; the value 1 adds one action.
    // The node stays the same throughout, so the setting is read whenever the menu is built.
    EXPECT_EQ(count(), 4);
    ASSERT_TRUE(helmstead.mbSetDword(QStringLiteral("ArchiveTrueline"), 1));
    EXPECT_EQ(count(), 5);

    // No keeps the server; Yes removes it from the tree and the registry.
    prompter->pushAnswer(IDNO);
    EXPECT_EQ(server->meOnMenuCmd(nullptr, ServerNode::cmdRemove, nullptr), AdminNode::cmcNone);
    EXPECT_EQ(r->servers().size(), 1);
    prompter->pushAnswer(IDYES);
    // The root no longer holds the server after this, and the test does not use the pointer again.
    EXPECT_EQ(server->meOnMenuCmd(nullptr, ServerNode::cmdRemove, nullptr), AdminNode::cmcDeleted);
    EXPECT_TRUE(r->servers().isEmpty());
    Registry gone;
    // Opened without creating: with true as last argument the call would make the key that is
    // supposed to be gone.
    EXPECT_FALSE(gone.mbOpen(HKEY_CURRENT_USER, VaultLoginSettings::moServerKeyPath(QStringLiteral("127.0.0.1")),
                             KEY_READ, false));
}

TEST_F(Tree, ARefreshWithTheServerStoppedSaysOnlyThatItCannotBeReached)
{
    alertpane::ScriptedScope prompter;
    ServerNode *server = loopbackWithVaults(*prompter);
    ASSERT_TRUE(server);
    ASSERT_TRUE(rememberJane());
    VaultNode *vault = demo(server);
    ASSERT_TRUE(vault);
    // Empty user and password make the login fall back on the remembered settings of jane, so no
    // dialog is scripted.
    ASSERT_TRUE(vault->mpoGetSpMgr(QString(), QString(), false, 0));

    // A vault with an open window and the server stopped: the connection
    // error is the one message; nothing speaks of logging out, and the
    // vault keeps its login and node.
    host->openDocument = true;
    daemon.stop();
    prompter->clearRecords();
    // A single OK is queued. A message about open documents would be a second prompt, and the size
    // check below would show it.
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(server->meOnMenuCmd(nullptr, ServerNode::cmdRefresh, nullptr), AdminNode::cmcNone);
    const QStringList shown = messages(*prompter);
    ASSERT_EQ(shown.size(), 1) << shown.join(u'|').toStdString();
    // Either wording will do: what matters is that the message is about reaching the server, not
    // which step of the refresh reports it.
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Failed to contact archive server."))
                || shown[0].startsWith(QStringLiteral("Could not connect to the archive server '127.0.0.1'.")))
        << shown[0].toStdString();
    EXPECT_EQ(demo(server), vault);
    EXPECT_TRUE(vault->info()->mbIsLoggedIn());
    host->openDocument = false;
}

TEST_F(Tree, AServerThatCannotBeReachedIsReported)
{
    alertpane::ScriptedScope prompter;
    Registry key;
    ASSERT_TRUE(key.mbOpen(HKEY_CURRENT_USER, VaultLoginSettings::moServerKeyPath(QStringLiteral("127.0.0.1")),
                           KEY_ALL_ACCESS, true));
    // The port is read while the server runs. Once it has stopped, nothing of the test listens
    // there and connecting has to fail.
    const std::uint16_t port = daemon.port();
    daemon.stop();
    // Written before the root is built; a key without a port would get 3030 instead, and the
    // refresh would try the wrong place.
    ASSERT_TRUE(key.mbSetDword(QStringLiteral("ArchivePort"), port));
    RootNode *r = makeRoot();
    ServerNode *server = r->mpFindServerNode(QStringLiteral("127.0.0.1"), false, QString(), 0);
    ASSERT_TRUE(server);
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(server->meOnMenuCmd(nullptr, ServerNode::cmdRefresh, nullptr), AdminNode::cmcNone);
    ASSERT_EQ(prompter->records().size(), 1);
    const QStringList lines = prompter->records()[0].text.split(QLatin1Char('\n'));
    // An ASSERT, because the checks below index the second line. The message has to consist of the
    // failure and its reason, one line each.
    ASSERT_EQ(lines.size(), 2) << prompter->records()[0].text.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Could not connect to the archive server '127.0.0.1'."));
    // The second line gives the reason, not the first line again.
    EXPECT_FALSE(lines[1].startsWith(QStringLiteral("Could not connect to the"), Qt::CaseInsensitive))
        << lines[1].toStdString();
    // An empty reason would pass the check above, so it is ruled out separately.
    EXPECT_FALSE(lines[1].isEmpty());
}
