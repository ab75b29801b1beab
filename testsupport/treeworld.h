#pragma once
// The shared vault fixture: an archive server in this process on loopback
// with a fresh data folder, a vault database ("Demo", data-access stand-in on
// SQLite) made by the seed tool in the test's data folder, a tree host over a
// module (the sample module unless a test names another), and the tree's
// root, server and vault nodes with a logged-in vault. Registry keys of the
// tree are emptied for every test.

#include "admin/servertree/treehost.h"
#include "admin/work/waitcommand.h"
#include "outside/vaultkeeper/vkdaemon.h"
#include "platform/dynlib.h"
#include "platform/hresult_codes.h"
#include "platform/refobj.h"
#include "shared/adminbase/plugin.h"
#include "shared/infra/settings.h"

#include <QString>
#include <QStringList>

#include <memory>

#include <gtest/gtest.h>

class IFVManager;
class RootNode;
class ServerNode;
class VaultNode;
namespace alertpane {
class Prompter;
}

namespace treetest {

inline const QString kVault = QStringLiteral("Demo");
inline const QString kServerAdmin = QStringLiteral("root-admin");
inline const QString kServerAdminPassword = QStringLiteral("s3rver-pw");
inline const QString kAdminPassword = QStringLiteral("admin-pw");
inline const QString kVaultGuid = QStringLiteral("6B1F8D2A-3C4E-4F50-9A7B-0C1D2E3F4A5B");

// The tree host of the tests: the sample module, loaded and asked directly.
class TestHost final : public TreeHost
{
public:
    explicit TestHost(const QString &modulePath);
    void mvGetVaultNodes(VaultInfo *vault, QList<AdminNode *> &nodes) override;
    void mvGetNodes(int kind, AdminNode *parent, QList<AdminNode *> &nodes) override;
    void *mpGetProcAddress(const QString &fileName, const char *function) override;
    HRESULT mhSetupVault(VaultInfo &vault, const SetupData &setup) override;
    // The program's wait command: jobs run on its worker thread, as in the
    // program.
    IWaitCmd *mpoGetWaitCmd() override { return &waitCmd; }
    void mvReplaceNodes(const QList<AdminNode *> &nodes) override { replaced += nodes.size(); }
    bool mbHasOpenDocument(VaultInfo *) override { return openDocument; }
    void mvImportFiles(VaultInfo *vault) override { importedInto << vault; }
    bool mbMonitorServerWork(std::int32_t workId, FVManager *connection, std::function<void()> completion,
                             AdminNode *vaultNode) override
    {
        return monitorWork && monitorWork(workId, connection, std::move(completion), vaultNode);
    }
    void mvShowWorkMonitor() override { ++workMonitorShown; }
    void mvOnNodeCmdResult(int result, AdminNode *node) override { nodeResults.append({result, node}); }

    hs::DynLib module;
    WaitCmd waitCmd;
    QString moduleName; // the module's file name without extension
    PFN_gbGetVaultNodes getVaultNodes = nullptr;
    PFN_gbGetNodes getNodes = nullptr;
    int replaced = 0;
    bool openDocument = false;
    QList<VaultInfo *> importedInto; // the vaults "Import..." was run on
    // Server jobs handed to the work monitor, how often it was shown, and
    // the command results passed to the shell.
    std::function<bool(std::int32_t, FVManager *, std::function<void()>, AdminNode *)> monitorWork;
    int workMonitorShown = 0;
    QList<QPair<int, AdminNode *>> nodeResults;
    // The vault set-up: what it answers, how often it ran, and the flavour
    // and setup files it was last given.
    HRESULT setupResult = E_NOTIMPL;
    int setups = 0;
    QString setupFlavour;
    QStringList setupFiles;
    // When set, the set-up runs this (a test hands it to the program's own
    // set-up) and answers its result instead of setupResult.
    std::function<HRESULT(VaultInfo &, const SetupData &)> setupVault;
};

class TreeWorld : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Helmstead\Servers\<name> with ArchivePort = the daemon's port.
    void registerServer(const QString &name = QStringLiteral("127.0.0.1"));
    // The raw value of a vault entry below the loopback server.
    QString entryString(const QString &value, const QString &vault = kVault);
    bool entryDword(const QString &value, DWORD &out, const QString &vault = kVault);

    // The tree host over another module of the program folder ("RecordingModule").
    void useModule(const QString &name);

    // The root over the registry as it stands; one reference held until the
    // next call or the end of the test.
    RootNode *makeRoot();
    // The loopback server with its vault list read (the server login goes
    // through the scripted login dialog).
    ServerNode *loopbackWithVaults(alertpane::Prompter &prompter);
    VaultNode *demo(ServerNode *server);
    // The "Demo" vault logged in as Admin through the scripted dialogs; its
    // context lives as long as the root (null on failure).
    VaultInfo *loggedInVault(alertpane::Prompter &prompter);
    // The same for another user of the vault.
    VaultInfo *loggedInVaultAs(alertpane::Prompter &prompter, const QString &user, const QString &password);
    // The named vaults of the loopback server, each logged in as Admin, in
    // order, under one root (null for a vault that failed).
    QList<VaultInfo *> loggedInVaultsNamed(alertpane::Prompter &prompter, const QStringList &vaults);
    // Grants the logged-in user of `vault` a system right in the vault's
    // data and reads the user's rights again as the program does; false
    // when a step fails.
    static bool grantRight(VaultInfo *vault, unsigned right);
    // A program folder holding links to the named modules of the build and a
    // module list naming them in order; answers the program's path
    // ("<folder>/Helmstead").
    QString programWithModules(const QStringList &modules);

    // A new archive-server manager of the program (unconnected).
    static RefPtr<IFVManager> newArchiveManager();
    // The server node as the tree's node, and its vault list read again
    // from the archive server.
    static AdminNode *asNode(ServerNode *server);
    static bool refreshServer(ServerNode *server);

    // Set before SetUp: the daemon listens on its local socket too and the
    // clients use it, so a login by the operating-system account works.
    bool localSocket = false;
    vk::Daemon daemon;
    // Why the archive server did not start in SetUp (empty when it did).
    QString startError;
    std::unique_ptr<TestHost> host;
    QString dir;
    AdminNode *root = nullptr; // one reference, released at the end
};

// Makes the vault databases a seed file describes with the seed tool of the
// build (replacing them), the owner login taking `ownerPassword`; false with
// the tool's complaint in *error.
bool seedVaults(const QString &json, const QString &ownerPassword, QString *error);
// The same for a seed given as text, written into a fresh folder named
// `folder`: "%SERVER%" in it becomes the vault's "server" entry naming
// `server`, or nothing when that is empty (the default server).
bool seedVaultsOn(QByteArray seed, const QString &server, const QString &folder, const QString &ownerPassword,
                  QString *error);

// The demo vault as the program shows it: the program folder of the build as
// "Location" (icons and libraries), the vaults of a seed file made afresh in
// a private data folder named `dataFolder`, and the vault "Demo" logged in as
// its Administrator (user 2) holding `rights`. Null with *error on a failure.
RefPtr<VaultInfo> demoVault(const QString &json, const QString &dataFolder, const QList<std::uint32_t> &rights,
                            QString *error);

// A second vault beside the fixture's: a fresh vault database `database`
// for the vault name `vaultName` in the same data folder, made by the data
// layer's provisioning (its Admin is user 2), both data-access managers
// logged in as Admin holding `rights`. Null with *error on a failure.
RefPtr<VaultInfo> secondVault(const QString &vaultName, const QString &database, const QList<std::uint32_t> &rights,
                              QString *error);

// One more reference on a node for a scope.
template <typename T> class Held
{
public:
    explicit Held(T *node) : m_node(node) { m_node->mlAddRef(); }
    ~Held() { m_node->mlRelease(); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    T *operator->() const { return m_node; }
    T &operator*() const { return *m_node; }
    T *get() const { return m_node; }

private:
    T *m_node;
};

// The texts of the message boxes the prompter recorded, oldest first.
QStringList messages(const alertpane::Prompter &prompter);

// The tree texts of a node's children (the references are given back).
QStringList childNames(AdminNode *node);
// The child of that tree text with one reference, or null.
AdminNode *childNamed(AdminNode *node, const QString &name);

} // namespace treetest
