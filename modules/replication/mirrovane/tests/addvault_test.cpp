// Adding a replicated vault with two archive servers in the process: the
// steps of a first and a further replication, their undo, the checks before
// anything runs, the login to the source vault and the wizard's pages.

#include "modules/replication/mirrovane/addvaultlogic.h"
#include "modules/replication/mirrovane/addvaultwizard.h"
#include "modules/replication/mirrovane/contexts.h"
#include "modules/replication/mirrovane/mvcommon.h"
#include "modules/replication/mirrovane/shared/networkgraph.h"
#include "modules/replication/mirrovane/shared/serverfoldertree.h"
#include "modules/replication/mirrovane/shared/tests/replworld.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/paceboard/progress.h"
#include "outside/wordhall/controlid.h"
#include "platform/hresult_codes.h"
#include "shared/adminbase/adminservices.h"
#include "shared/infra/cryptsocket.h"
#include "testsupport/fakeadminservices.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace repltest;
using namespace treetest;

namespace {

// Runs AddVaultLogic and its wizard pages against two archive servers, `daemon` as the source and
// `destination` as the target, while a scripted prompter answers the dialogs. The step tests take
// a job from loggedInJob, let mvProgressInit plan the steps from the source vault's current values
// and let mvProgressRun carry them out, with each step reported into `log`. The page tests build a
// job by hand and press Next on a single page. Answers have to be queued before the call that asks
// for them. Outcomes are mostly read back from the servers and the tree, so a job that merely
// claims success does not pass.
class Callback : public ProgressCallback
{
public:
    void mvSetRange(int, int) override {}
    void mvStep(int) override {}
    void mvSetText(const QString &text) override { texts << text; }
    // The user never cancels here, so an undo seen in these tests comes from a failing step.
    bool mbIsCancelled() override { return false; }
    void mvDisableCancel() override {}
    QStringList texts;
};

// The fixture keeps what the steps act on and what they report. `vault` and `dest` stay null until
// loggedInJob or the test itself fills them; tests that only check resetVault's result leave
// `vault` null and so cannot call vaultServers().
class AddReplicated : public ReplWorld
{
protected:
    // A job on the destination node, connected to the source, logged in to
    // "Demo" as Admin.
    std::unique_ptr<AddVaultLogic> loggedInJob(alertpane::Prompter &prompter)
    {
        vault = resetVault(prompter);
        // gtest's ASSERT macros need a function that returns void, so a failed set-up is handed
        // back as null and the caller stops on ASSERT_TRUE(job).
        if (!vault)
            return nullptr;
        dest = destinationNode(prompter);
        if (!dest)
            return nullptr;
        auto job =
            std::make_unique<AddVaultLogic>(hs::serverNodeInterface(dest), newArchiveManager(), newArchiveManager());
        // Two separate logins follow: the server administrator's for mhConnectSource, then the
        // vault user's for mhLoginSourceVault. Each is scripted directly ahead of the call that
        // uses it, so the accounts cannot be mixed up.
        gatepane::scriptLogin(prompter, kServerAdmin, kServerAdminPassword);
        EXPECT_EQ(job->mhConnectSource(kSource, daemon.port()), S_OK);
        gatepane::scriptLogin(prompter, QStringLiteral("Admin"), kAdminPassword);
        EXPECT_EQ(job->mhLoginSourceVault(nullptr, kVault), S_OK);
        job->mvSetDestinationFolder(QStringLiteral("<local>\\Replicas"));
        // The observer gets a step's name when it is done and the name with a leading minus when
        // it is undone. The lambda holds `this`, so the job must not outlive the fixture; the
        // tests keep it in a local unique_ptr.
        job->mroHooks().observer = [this](const QString &step) { log << step; };
        return job;
    }

    // Reads one value straight from the source server's state. value(0) gives an empty string if
    // nothing came back, so a failed read shows up as a failed comparison and not as an index
    // error.
    QString sourceValue(const QString &name)
    {
        QStringList out;
        EXPECT_EQ(daemon.state().values(kVault, {name}, out), S_OK);
        return out.value(0);
    }
    // Only the success of the query counts, not the value it returns: asking for a property of a
    // vault the destination does not hold fails.
    bool destinationHasVault()
    {
        QStringList out;
        return SUCCEEDED(destination.state().values(kVault, {QStringLiteral("SQLDbName")}, out));
    }
    // Asks the vault's own database which archive servers it knows, in the order the list has
    // them. Callers compare whole lists, so both a missing server and an extra one are noticed.
    QStringList vaultServers()
    {
        AutoLst<SpArchiveServerInfo> servers;
        EXPECT_EQ(vault->mpoGetSpMgr(0)->mpoGetSp<SpArchive>()->mhGetServerList(servers, -1), S_OK);
        QStringList names;
        // GetNext returns the current entry and moves p on; p becomes null after the last one,
        // which ends the loop.
        for (LstPos p = servers.GetHeadPosition(); p;)
            names << QString(servers.GetNext(p)->moName);
        return names;
    }

    VaultInfo *vault = nullptr;
    AdminNode *dest = nullptr;
    QStringList log;
};

TEST_F(AddReplicated, ReplicateValueDecidesTheFirstSteps)
{
    alertpane::ScriptedScope prompter;
    auto job = loggedInJob(*prompter);
    ASSERT_TRUE(job);
    // The plan for a vault that is not replicated yet. The order matters to the undo as well,
    // which walks the finished steps backwards.
    const QStringList first {QStringLiteral("InitReplication"),
                             QStringLiteral("SetServerProp(source)"),
                             QStringLiteral("SetupReplicatedUsers"),
                             QStringLiteral("InstallVault"),
                             QStringLiteral("AddServer"),
                             QStringLiteral("SetServerProp(destination)"),
                             QStringLiteral("AddVaultNode")};
    struct Row
    {
        const char *replicate;
        bool firstSteps;
    } rows[] = {{"0", true}, {"", true}, {"1", false}, {"2", false}};
    // One job serves all four rows, so mvProgressInit has to read Replicate afresh and rebuild its
    // list each time. Steps kept from the row before would make the list too long.
    for (const Row &r : rows) {
        ASSERT_EQ(daemon.state().setValues(kVault, {QStringLiteral("Replicate")}, {QString::fromLatin1(r.replicate)}),
                  S_OK);
        job->mvProgressInit();
        // mid(3) drops InitReplication, SetServerProp(source) and SetupReplicatedUsers. So "0" and
        // an empty value plan seven steps, while "1" and "2" plan the four from InstallVault to
        // AddVaultNode.
        EXPECT_EQ(job->moGetStepNames(), r.firstSteps ? first : first.mid(3)) << r.replicate;
    }
}

TEST_F(AddReplicated, FirstReplicationInstallsTheVaultAndShowsItsNode)
{
    alertpane::ScriptedScope prompter;
    auto job = loggedInJob(*prompter);
    ASSERT_TRUE(job);
    // Replicate is set to "0" explicitly so that the run takes the long plan, including the steps
    // on the source.
    ASSERT_EQ(daemon.state().setValues(kVault, {QStringLiteral("Replicate")}, {QStringLiteral("0")}), S_OK);
    job->mvProgressInit();
    Callback cb;
    job->mvProgressRun(cb);
    ASSERT_EQ(job->mhGetLastResult(), S_OK);
    // Seven entries are the seven planned steps once each; any undo would have added more.
    EXPECT_EQ(log.size(), 7);
    EXPECT_TRUE(destinationHasVault());
    QStringList values;
    ASSERT_EQ(destination.state().values(kVault,
                                         {QStringLiteral("DbName"), QStringLiteral("SQLDbName"),
                                          QStringLiteral("VaultID"), QStringLiteral("Replicate")},
                                         values),
              S_OK);
    // Replicate was "0" on the source before the run but arrives as "1" on the destination, so the
    // destination must not simply get the value that stood there at the start. The GUID stays the
    // source vault's, since both servers hold the same vault.
    EXPECT_EQ(values, (QStringList {kVault, QStringLiteral("DemoDb"), kVaultGuid, QStringLiteral("1")}));
    // The vault's database login went along, so the destination hands it out.
    QString login, password;
    ASSERT_EQ(destination.state().sqlLogin(kVault, login, password), S_OK);
    EXPECT_EQ(login, QStringLiteral("demo_owner"));
    EXPECT_EQ(sourceValue(QStringLiteral("Replicate")), QStringLiteral("1"));
    EXPECT_EQ(vault->mpoGetSpMgr(0)->mpoGetSp<SpArchive>()->mhIsReplicationInitialized(), S_OK);
    EXPECT_EQ(vaultServers(), (QStringList {kSource, kDestination}));
    // The new node under the destination server.
    AdminNode *node = hs::serverNodeInterface(dest)->mpoFindVault(kVault);
    ASSERT_TRUE(node);
    // The job's VaultInfo describes the new replica: its archive server is the destination, while
    // moGetSourceServer still names the source. The GUID is put in upper case before the
    // comparison, so the case of its text form does not matter.
    VaultInfo *info = job->mpoGetVaultInfo();
    EXPECT_EQ(info->m_archiveVersion, QStringLiteral("9.0"));
    EXPECT_TRUE(info->m_localFolder.isEmpty());
    EXPECT_EQ(info->m_archiveServer, kDestination);
    EXPECT_EQ(info->m_vaultGuid.toPlainString().toUpper(), kVaultGuid);
    EXPECT_EQ(job->moGetSourceServer(), kSource);
    EXPECT_EQ(job->moGetSourceVault(), kVault);
}

// Each row makes one step fail and expects every trace of the job to be gone again: the vault on
// the destination, the Replicate value, the list of servers and the tree node.
TEST_F(AddReplicated, AFailedStepUndoesTheDoneStepsInReverse)
{
    struct Row
    {
        const char *failing;
        // What the observer should have seen. The failing step itself appears neither as done nor
        // as undone. AddServer is the fifth step, so four done and four undone give eight entries;
        // AddVaultNode is the seventh, so six and six give twelve.
        QStringList expected;
    } rows[] = {
        {"AddServer",
         {QStringLiteral("InitReplication"), QStringLiteral("SetServerProp(source)"),
          QStringLiteral("SetupReplicatedUsers"), QStringLiteral("InstallVault"), QStringLiteral("-InstallVault"),
          QStringLiteral("-SetupReplicatedUsers"), QStringLiteral("-SetServerProp(source)"),
          QStringLiteral("-InitReplication")}},
        // A node that cannot be registered undoes the whole job too.
        {"AddVaultNode",
         {QStringLiteral("InitReplication"), QStringLiteral("SetServerProp(source)"),
          QStringLiteral("SetupReplicatedUsers"), QStringLiteral("InstallVault"), QStringLiteral("AddServer"),
          QStringLiteral("SetServerProp(destination)"), QStringLiteral("-SetServerProp(destination)"),
          QStringLiteral("-AddServer"), QStringLiteral("-InstallVault"), QStringLiteral("-SetupReplicatedUsers"),
          QStringLiteral("-SetServerProp(source)"), QStringLiteral("-InitReplication")}},
    };
    for (const Row &r : rows) {
        alertpane::ScriptedScope prompter;
        // The log belongs to the fixture and would otherwise still hold the previous row's steps.
        log.clear();
        auto job = loggedInJob(*prompter);
        ASSERT_TRUE(job);
        ASSERT_EQ(daemon.state().setValues(kVault, {QStringLiteral("Replicate")}, {QStringLiteral("0")}), S_OK);
        // The hook gives the named step this result, so a failure can be placed at any point of
        // the plan without breaking a server.
        job->mroHooks().failures[QString::fromLatin1(r.failing)] = E_FAIL;
        job->mvProgressInit();
        prompter->pushAnswer(IDOK); // the failing step's message
        Callback cb;
        job->mvProgressRun(cb);
        // The undo must not overwrite the result: the job still reports the error that started it.
        EXPECT_EQ(job->mhGetLastResult(), E_FAIL) << r.failing;
        EXPECT_EQ(log, r.expected) << r.failing;
        EXPECT_FALSE(destinationHasVault()) << r.failing;
        EXPECT_EQ(sourceValue(QStringLiteral("Replicate")), QStringLiteral("0")) << r.failing;
        // S_FALSE passes SUCCEEDED just as S_OK does, so the exact value is compared. S_OK here
        // would mean that the undo left replication set up.
        EXPECT_EQ(vault->mpoGetSpMgr(0)->mpoGetSp<SpArchive>()->mhIsReplicationInitialized(), S_FALSE);
        EXPECT_EQ(vaultServers(), QStringList {kSource}) << r.failing;
        EXPECT_FALSE(hs::serverNodeInterface(dest)->mpoFindVault(kVault)) << r.failing;
    }
}

TEST_F(AddReplicated, OtherThanFiveVaultValuesStopBeforeAnythingRuns)
{
    alertpane::ScriptedScope prompter;
    auto job = loggedInJob(*prompter);
    ASSERT_TRUE(job);
    // Tries one value too few and then one too many. The hook changes names and values together,
    // so the two lists still match in length and only their number is wrong.
    for (int extra : {-1, 1}) {
        job->mroHooks().editValues = [extra](QStringList &names, QStringList &values) {
            if (extra < 0) {
                names.removeLast();
                values.removeLast();
            } else {
                names << QStringLiteral("Extra");
                values << QStringLiteral("x");
            }
        };
        // mvProgressInit reports this error by throwing a ComError, not through mhGetLastResult.
        // ADD_FAILURE is reached only if nothing was thrown.
        try {
            job->mvProgressInit();
            ADD_FAILURE() << "no error for " << extra;
        } catch (const ComError &e) {
            EXPECT_EQ(e.error(), HRESULT(0x80040407u));
        }
        // A failed plan leaves no steps behind, so a run started in spite of the error finds
        // nothing to do and touches neither server.
        EXPECT_TRUE(job->moGetStepNames().isEmpty());
        Callback cb;
        job->mvProgressRun(cb);
        EXPECT_TRUE(log.isEmpty());
        EXPECT_FALSE(destinationHasVault());
    }
}

// The vault page refuses a vault the destination server holds already, in
// the job's words that name the vault, with the code (whose shared text
// speaks of file names), before any login to the source vault. The archive
// server takes vault names without regard to case, so a "DEMO" there holds
// the source's "Demo" as well.
class AddReplicatedOnto : public AddReplicated, public ::testing::WithParamInterface<const char *>
{
};

// The first path differs from the source vault only in its folder, the second only in case and the
// third in both, so the check may rely on neither.
INSTANTIATE_TEST_SUITE_P(DestinationVaults, AddReplicatedOnto,
                         ::testing::Values("<local>\\Other\\Demo", "<local>\\DEMO", "<local>\\Other\\dEmO"));

TEST_P(AddReplicatedOnto, AVaultOnTheDestinationAlreadyIsRefusedInItsOwnWordsWithTheCode)
{
    alertpane::ScriptedScope prompter;
    vault = resetVault(*prompter);
    ASSERT_TRUE(vault);
    const QString onDestination = QString::fromLatin1(GetParam());
    // The vault is put into the destination's state directly, before the job exists, so the job
    // can only learn of it by asking that server.
    ASSERT_EQ(destination.state().addVault(onDestination, {QStringLiteral("DbName")}, {kVault}), S_OK);
    dest = destinationNode(*prompter);
    ASSERT_TRUE(dest);
    AddVaultLogic job(hs::serverNodeInterface(dest), newArchiveManager(), newArchiveManager());
    gatepane::scriptLogin(*prompter, kServerAdmin, kServerAdminPassword);
    ASSERT_EQ(job.mhConnectSource(kSource, daemon.port()), S_OK);
    // No vault login is scripted, because the refusal has to come before anyone is asked for one.
    // The source vault stays unset, so later steps cannot pick up a vault that was turned down.
    EXPECT_EQ(job.mhLoginSourceVault(nullptr, kVault), HRESULT(0x8004024Du));
    EXPECT_TRUE(job.moGetSourceVault().isEmpty());

    mirrovane::AVSelectVault page(job);
    // Fills the tree from the source the job is connected to, so mhConnectSource has to come
    // first.
    page.mvOnSetActive();
    auto *tree = findControlAs<QTreeWidget>(&page, mirrovane::idVaultTree);
    ASSERT_TRUE(tree);
    // The search is recursive because a vault's item may lie below other items and not at the top
    // level.
    const QList<QTreeWidgetItem *> found = tree->findItems(kVault, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1);
    tree->setCurrentItem(found.first());
    // Drops what the server login recorded, so that the single record counted below is the
    // refusal.
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    EXPECT_FALSE(page.mbOnWizardNext());
    ASSERT_EQ(prompter->records().size(), 1);
    // The message spells the vault as the source does, 'Demo', even where the destination holds it
    // as "DEMO" or "dEmO".
    EXPECT_EQ(prompter->records().first().text,
              QStringLiteral("The vault 'Demo' exists on the destination archive server already.\n\n0x8004024D"));
    EXPECT_TRUE(job.moGetSourceVault().isEmpty());
}

TEST_F(AddReplicated, VaultLoginAsksAgainOnAWrongPasswordAndGivesTheDataLayerTheUserWithoutDomain)
{
    alertpane::ScriptedScope prompter;
    ASSERT_TRUE(resetVault(*prompter));
    VaultGatepane login(kSource, daemon.port(), QString(), QStringLiteral("DemoDb"), kVault);
    QString user;
    login.miGetDefaultUser(user);
    EXPECT_EQ(user, QStringLiteral("admin"));
    // A wrong password is not an error that ends the dialog. It asks for another try and leaves no
    // manager to take.
    EXPECT_EQ(login.miLoginNoDomain(QStringLiteral("Admin"), QStringLiteral("wrong"), nullptr),
              LoginDialog::kLoginAskAgain);
    EXPECT_FALSE(login.mpoTakeManager());
    ASSERT_EQ(login.miLoginNoDomain(QStringLiteral("jane"), QStringLiteral("jane-pw"), nullptr),
              LoginDialog::kLoginAccepted);
    // Taking the manager hands its reference to the caller, which is why the test releases it once
    // at the end.
    SpMgr *mgr = login.mpoTakeManager();
    ASSERT_TRUE(mgr);
    SpConnectInfo info;
    ASSERT_TRUE(mgr->mbGetConnectInfo(info));
    EXPECT_EQ(QString(info.moUser), QStringLiteral("jane"));
    mgr->Release();
    // The archive server checks the account as typed; the data layer gets
    // the part after the first backslash.
    struct Row
    {
        const char *typed;
        const char *dataLayer;
    } rows[] = {{"DOM\\jane", "jane"}, {"jane", "jane"}, {"A\\B\\c", "B\\c"}, {"\\x", "x"}};
    // Without a backslash the name passes unchanged. Only the first backslash splits: with the C++
    // escapes resolved, A\B\c becomes B\c, and \x, whose domain is empty, becomes x.
    for (const Row &r : rows)
        EXPECT_EQ(VaultGatepane::soDataLayerUser(QString::fromLatin1(r.typed)), QString::fromLatin1(r.dataLayer))
            << r.typed;
}

TEST_F(AddReplicated, ServerPageChecksNameAndPort)
{
    alertpane::ScriptedScope prompter;
    ASSERT_TRUE(resetVault(*prompter));
    dest = destinationNode(*prompter);
    ASSERT_TRUE(dest);
    AddVaultLogic job(hs::serverNodeInterface(dest), newArchiveManager(), newArchiveManager());
    mirrovane::AVSelectServer page(job);
    auto *combo = findControlAs<QComboBox>(&page, mirrovane::idServerCombo);
    auto *port = findControlAs<QLineEdit>(&page, mirrovane::idPortEdit);
    ASSERT_TRUE(combo && port);
    const QString portMessage = QStringLiteral("You must enter a archive server port in the range 1-65535");
    // The port box starts with a valid port, so the first press of Next can only fail on the
    // missing server name.
    EXPECT_EQ(port->text(), QStringLiteral("3030"));
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    EXPECT_FALSE(page.mbOnWizardNext());
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records().first().text, QStringLiteral("You must specify an archive server name"));
    combo->setEditText(kSource);
    // 0 and 65536 lie just outside the range on either side, and "x" is no number at all. All
    // three get the same message, and the page stays where it is.
    for (const char *bad : {"0", "65536", "x"}) {
        prompter->clearRecords();
        prompter->pushAnswer(IDOK);
        port->setText(QString::fromLatin1(bad));
        EXPECT_FALSE(page.mbOnWizardNext()) << bad;
        ASSERT_EQ(prompter->records().size(), 1) << bad;
        EXPECT_EQ(prompter->records().first().text, portMessage) << bad;
    }
    // 65535 passes the check (nobody listens there, so the connection fails).
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    port->setText(QStringLiteral("65535"));
    EXPECT_FALSE(page.mbOnWizardNext());
    // The connection's own failure message is left open here; what matters is that no record is
    // the port message.
    for (const auto &r : prompter->records())
        EXPECT_NE(r.text, portMessage);
    // The source's own port connects and moves on.
    port->setText(QString::number(daemon.port()));
    // Next now makes the connection itself, so the administrator's login has to be waiting before
    // it is pressed.
    gatepane::scriptLogin(*prompter, kServerAdmin, kServerAdminPassword);
    EXPECT_TRUE(page.mbOnWizardNext());
}

// A source server whose key is not the one pinned for it (set up again, or
// another computer in its place) is refused in the refusal's own words,
// which say what to do.
TEST_F(AddReplicated, ServerPageNamesAServerKeyOtherThanThePinnedOne)
{
    alertpane::ScriptedScope prompter;
    ASSERT_TRUE(resetVault(*prompter));
    dest = destinationNode(*prompter);
    ASSERT_TRUE(dest);
    // Keys are pinned per name and port together, so the entry has to be built from exactly what
    // the page is given below.
    const QString entry = QStringLiteral("%1:%2").arg(kSource).arg(daemon.port());
    // Pins a made-up key before the first contact, so the server's real key cannot match it.
    ASSERT_TRUE(ServerKeyPins::current()->storePin(entry, QByteArray(32, 'x')));
    AddVaultLogic job(hs::serverNodeInterface(dest), newArchiveManager(), newArchiveManager());
    mirrovane::AVSelectServer page(job);
    findControlAs<QComboBox>(&page, mirrovane::idServerCombo)->setEditText(kSource);
    findControlAs<QLineEdit>(&page, mirrovane::idPortEdit)->setText(QString::number(daemon.port()));
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    EXPECT_FALSE(page.mbOnWizardNext());
    ASSERT_EQ(prompter->records().size(), 1);
    // Only the beginning is compared; whatever the message adds after these sentences is not fixed
    // by this test.
    EXPECT_TRUE(prompter->records().first().text.startsWith(
        QStringLiteral("The archive server %1 presented a different public key than on first contact. The "
                       "connection was refused: either the server was set up again with a new key, or another "
                       "computer answers in its place.")
            .arg(entry)))
        << prompter->records().first().text.toStdString();
}

// The server box is the program's name box, filled by discovery: a found
// server brings its port with it.
TEST_F(AddReplicated, ServerPageOffersTheServersDiscoveryFound)
{
    alertpane::ScriptedScope prompter;
    ASSERT_TRUE(resetVault(*prompter));
    dest = destinationNode(*prompter);
    ASSERT_TRUE(dest);
    FakeAdminServices services;
    services.foundServers = {{QStringLiteral("Backup"), 4040}};
    // The page asks the admin services for its name box while it is being built, so the fake has
    // to be in place before the constructor. It is taken out right afterwards, because the global
    // pointer must not outlive this local object.
    hs::setAdminServices(&services);
    AddVaultLogic job(hs::serverNodeInterface(dest), newArchiveManager(), newArchiveManager());
    mirrovane::AVSelectServer page(job);
    hs::setAdminServices(nullptr);
    EXPECT_TRUE(services.calls.contains(QStringLiteral("mpoCreateServerNameBox")));
    auto *combo = findControlAs<QComboBox>(&page, mirrovane::idServerCombo);
    ASSERT_TRUE(combo);
    ASSERT_EQ(combo->findText(QStringLiteral("Backup")), 0);
    // Qt sends activated only when a user picks an entry, not when code changes the index, so the
    // signal is raised by hand.
    combo->activated(0);
    EXPECT_EQ(findControlAs<QLineEdit>(&page, mirrovane::idPortEdit)->text(), QStringLiteral("4040"));
}

TEST_F(AddReplicated, FolderTreeSelectsOnlyFoldersAndReadsBranchesAgain)
{
    alertpane::ScriptedScope prompter;
    ASSERT_TRUE(resetVault(*prompter));
    dest = destinationNode(*prompter);
    ASSERT_TRUE(dest);
    // Adding one vault deep in the tree brings the folders Archives and Sub into being, which
    // gives the test one branch with a single child to expand.
    ASSERT_EQ(destination.state().addVault(QStringLiteral("<local>\\Archives\\Sub\\Other"), {QStringLiteral("DbName")},
                                           {QStringLiteral("Other")}),
              S_OK);
    AddVaultLogic job(hs::serverNodeInterface(dest), newArchiveManager(), newArchiveManager());
    replication::VaultFolderTreeCtrl tree;
    ASSERT_EQ(tree.mhInitialize(job.mpoGetDestination()), S_OK);
    ASSERT_EQ(tree.topLevelItemCount(), 1); // no remote computers
    QTreeWidgetItem *server = tree.topLevelItem(0);
    EXPECT_EQ(server->text(0), kDestination);
    QString path;
    tree.setCurrentItem(server);
    EXPECT_FALSE(tree.mbGetSelectedFolder(path)); // the server item is no folder
    ASSERT_GE(server->childCount(), 1);
    QTreeWidgetItem *archives = server->child(0);
    EXPECT_EQ(archives->text(0), QStringLiteral("Archives"));
    tree.setCurrentItem(archives);
    ASSERT_TRUE(tree.mbGetSelectedFolder(path));
    // Paths begin with "<local>" although the server's item shows the server's name, so a path
    // cannot be put together from the item texts alone.
    EXPECT_EQ(path, QStringLiteral("<local>\\Archives"));
    archives->setExpanded(true);
    ASSERT_EQ(archives->childCount(), 1);
    EXPECT_EQ(tree.moGetItemPath(archives->child(0)), QStringLiteral("<local>\\Archives\\Sub"));
    // Opening the branch again must read from the server again. The count of one child afterwards
    // shows that the new items replace the old ones and are not added to them.
    const int reads = tree.miReadCount();
    archives->setExpanded(false);
    archives->setExpanded(true);
    EXPECT_GT(tree.miReadCount(), reads);
    EXPECT_EQ(archives->childCount(), 1);
}

TEST_F(AddReplicated, ServerMenusGetTheEntryAndVaultMenusTheAnalysis)
{
    alertpane::ScriptedScope prompter;
    ASSERT_TRUE(resetVault(*prompter));
    dest = destinationNode(*prompter);
    ASSERT_TRUE(dest);
    ContextMenuExt *ext = mirrovane::gpoCreateContextMenuExt(dest);
    ASSERT_TRUE(ext);
    QMenu menu;
    // This menu already has an entry, so the separator and the new entry land at positions 1 and
    // 2. The vault menu further down starts empty and gets them at 0 and 1.
    menu.addAction(QStringLiteral("Refresh"));
    ext->mvAddMenuItems(&menu, nullptr);
    const QList<QAction *> actions = menu.actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Add replicated vault..."));
    // The action's data is the command number that meOnMenuCmd is later called with. Server and
    // vault menus both use 1, so the number means something only together with the extension that
    // added it.
    EXPECT_EQ(actions[2]->data().toInt(), 1);
    EXPECT_FALSE(ext->mbNeedsVault());
    // Another command does nothing.
    EXPECT_EQ(ext->meOnMenuCmd(nullptr, 7, nullptr, nullptr), AdminNode::cmcNone);
    ext->mlRelease();

    AdminNode *vaultNode = hs::serverNodeInterface(dest)->mpoFindVault(kVault);
    AdminNode *sourceVault = childNamed(serverNamed(kSource), kVault);
    ASSERT_TRUE(sourceVault);
    sourceVault->mlRelease(); // the server keeps it
    ContextMenuExt *vaultExt = mirrovane::gpoCreateContextMenuExt(sourceVault);
    ASSERT_TRUE(vaultExt);
    QMenu vaultMenu;
    vaultExt->mvAddMenuItems(&vaultMenu, nullptr);
    ASSERT_EQ(vaultMenu.actions().size(), 2);
    EXPECT_TRUE(vaultMenu.actions()[0]->isSeparator());
    EXPECT_EQ(vaultMenu.actions()[1]->text(), QStringLiteral("Analyze Replication Files..."));
    EXPECT_EQ(vaultMenu.actions()[1]->data().toInt(), 1);
    EXPECT_TRUE(vaultExt->mbNeedsVault());
    vaultExt->mlRelease();
    EXPECT_FALSE(vaultNode); // none under the destination yet
    EXPECT_FALSE(mirrovane::gpoCreateContextMenuExt(root)); // the root node gets none
}

TEST_F(AddReplicated, ScreenshotOfTheReplicatedVaultAndItsNetwork)
{
    alertpane::ScriptedScope prompter;
    auto job = loggedInJob(*prompter);
    ASSERT_TRUE(job);
    job->mvProgressInit();
    Callback cb;
    job->mvProgressRun(cb);
    ASSERT_EQ(job->mhGetLastResult(), S_OK);

    // The tree as the program shows it: both servers and their vaults.
    QWidget window;
    window.resize(1000, 560);
    auto *layout = new QHBoxLayout(&window);
    // Made without a parent; adding it to the layout hands it to the window, which then deletes
    // it.
    auto *tree = new QTreeWidget;
    tree->setHeaderHidden(true);
    for (AdminNode *server : {serverNamed(kSource), dest}) {
        ASSERT_TRUE(server);
        auto *item = new QTreeWidgetItem(tree, {server->moGetName(AdminNode::ntTreeText)});
        for (const QString &child : childNames(server))
            new QTreeWidgetItem(item, {child});
        item->setExpanded(true);
    }
    EXPECT_TRUE(childNames(dest).contains(kVault));
    layout->addWidget(tree, 1);
    QObject doc;
    auto *node = new replication::NetworkGraphNode(vault);
    // The node is reference counted. This reference keeps it alive until the mlRelease at the end,
    // after which neither the view nor its list of links may be used.
    node->mlAddRef();
    QWidget *view = node->mhCreateWindow(window, 700, 540, doc);
    ASSERT_TRUE(view);
    layout->addWidget(view, 3);
    auto *links = findControlAs<QTreeWidget>(view, replication::idConnections);
    // Replication between two servers shows as two links, one for each direction.
    ASSERT_EQ(links->topLevelItemCount(), 2);
    QStringList pairs;
    for (int i = 0; i < 2; ++i)
        pairs << links->topLevelItem(i)->text(1) + QStringLiteral("<") + links->topLevelItem(i)->text(2);
    // The list's own order is not fixed by the test, so the pairs are sorted. The expected list
    // relies on kSource sorting before kDestination.
    pairs.sort();
    EXPECT_EQ(
        pairs,
        (QStringList {kSource + QStringLiteral("<") + kDestination, kDestination + QStringLiteral("<") + kSource}));
    window.show();
    QDir().mkpath(QStringLiteral(HS_SCREENSHOT_DIR));
    EXPECT_TRUE(window.grab().save(QStringLiteral(HS_SCREENSHOT_DIR "/replication-network.png")));
    window.hide();
    node->mlRelease(); // takes its view along
}

// The wizard draws the error-resource library's pictures: the welcome
// page's background at the left with the texts beside it, and the header
// picture on the interior pages. The picture ids follow the icon size.
TEST_F(AddReplicated, WizardShowsTheLibraryPictures)
{
    const struct
    {
        // The rows sit on the edges where the picture changes: 19 still gives 214 and 20 gives
        // 218, 31 gives 219 and 32 gives 220, 39 gives 220 and 40 gives 221.
        int iconWidth, id;
    } ids[] = {{16, 214}, {19, 214}, {20, 218}, {24, 219}, {31, 219}, {32, 220}, {39, 220}, {40, 221}, {64, 221}};
    for (const auto &r : ids)
        EXPECT_EQ(mirrovane::giGetWelcomeBitmapID(r.iconWidth), r.id) << r.iconWidth;
    // An id without a picture gives a null pixmap, not an error, so callers have to check for it.
    EXPECT_TRUE(mirrovane::goLoadResourceBitmap(999).isNull());

    alertpane::ScriptedScope prompter;
    ASSERT_TRUE(resetVault(*prompter));
    dest = destinationNode(*prompter);
    ASSERT_TRUE(dest);
    mirrovane::AddVaultWizard wizard(hs::serverNodeInterface(dest), nullptr, newArchiveManager(), newArchiveManager());
    wizard.resize(640, 420);
    wizard.show();
    // Lets the pending show and layout events run first; grabbing or measuring the page earlier
    // could see unplaced controls.
    QCoreApplication::processEvents();
    QWidget *welcome = wizard.mpoGetWizardPage(0);
    const QImage page = welcome->grab().toImage();
    // The vault's blue drum lies in the picture's strip at the left, not
    // under the texts, which start right of the picture.
    auto blueIn = [&page](int x0, int x1) {
        // Counts the pixels of exactly this blue from x0 up to but not including x1, cut off at
        // the page's width. Each comparison adds 0 or 1.
        int n = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = x0; x < std::min(x1, page.width()); ++x)
                n += page.pixelColor(x, y) == QColor(0x1F, 0x5F, 0xA8);
        return n;
    };
    // The strip covers columns 0 to 163. Not one blue pixel may appear from column 164 on, and the
    // text must not start before it either.
    EXPECT_GT(blueIn(0, 164), 500);
    EXPECT_EQ(blueIn(164, page.width()), 0);
    QWidget *body = findControl(welcome, 1006);
    ASSERT_TRUE(body);
    EXPECT_GE(body->mapTo(welcome, QPoint(0, 0)).x(), 164);
    QDir().mkpath(QStringLiteral(HS_SCREENSHOT_DIR));
    EXPECT_TRUE(wizard.grab().save(QStringLiteral(HS_SCREENSHOT_DIR "/replication-wizard-welcome.png")));
    // The interior pages show the header picture; the welcome page none.
    auto *header = wizard.findChild<QLabel *>(QStringLiteral("HeaderBitmap"));
    ASSERT_TRUE(header);
    EXPECT_FALSE(header->pixmap().isNull());
    // Page 0 is the welcome page, so page 1 is the first on which the header picture has to be
    // visible.
    wizard.mvSetActivePage(1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(header->isVisibleTo(&wizard));
    const QImage headerImage = header->pixmap().toImage();
    int blue = 0;
    for (int y = 0; y < headerImage.height(); ++y)
        for (int x = 0; x < headerImage.width(); ++x)
            blue += headerImage.pixelColor(x, y) == QColor(0x1F, 0x5F, 0xA8);
    EXPECT_GT(blue, 100);
    EXPECT_TRUE(wizard.grab().save(QStringLiteral(HS_SCREENSHOT_DIR "/replication-wizard-server.png")));
    wizard.hide();
}

} // namespace
