// The set-up of a new vault through the program: every listed module's
// set-up, then the import of the export files among the setup files. The
// files are the ones the build ships with the standard configuration
// "Standard vault" (its own file and that of its printing option). First
// through a server node of the program's own tree, on a fresh vault logged in
// as its Admin, as a creation run leaves it; then end to end: the create-vault module's wizard, opened from the server
// node's menu, makes a vault with that configuration, and its run's set-up goes to the program.
#include "admin/helmsteadapp.h"
#include "admin/mainwindow.h"
#include "admin/propertiesbar.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sptasks.h"
#include "outside/vaultkeeper/vkstate.h"
#include "outside/wordhall/controlid.h"
#include "platform/dynlib.h"
#include "platform/hresult_codes.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/iservernode.h"
#include "shared/adminbase/plugin.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/pgvault.h"
#include "testsupport/treeworld.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <memory>

#include <gtest/gtest.h>

using namespace treetest;

namespace {

const QString kConfigFolder = QStringLiteral(HS_BIN_DIR "/Default Configurations/");

class StandardSetup : public TreeWorld
{
protected:
    void TearDown() override
    {
        vault = nullptr;
        if (!db.isEmpty())
            querion::dropVaultDatabase(QStringLiteral("localhost"), db);
        // The set-up ran the program's modules on the test's vaults (its own
        // and those of the fixture's tree), so they hold data-access objects
        // made by the modules' code: they go while the program still holds
        // its modules, as the program's own tree goes before its modules are
        // unloaded.
        if (root)
            root->mlRelease();
        root = nullptr;
        app.reset();
        TreeWorld::TearDown();
    }

    // A new vault on the embedded database with its Admin logged in and the
    // task right a creating administrator holds.
    void makeVault()
    {
        const QString server = QStringLiteral("localhost");
        const QString login = QStringLiteral("fresh_owner");
        const QString password = QStringLiteral("fr3sh-pw");
        db = QStringLiteral("FreshDb%1").arg(QCoreApplication::applicationPid());
        ASSERT_EQ(querion::provisionLogin(server, login, password, false), S_OK);
        querion::dropVaultDatabase(server, db);
        ASSERT_EQ(querion::provisionVaultDatabase(server, QStringLiteral("Fresh"), db, login), S_OK);
        vault = new VaultInfo;
        vault->m_vaultName = QStringLiteral("Fresh");
        vault->m_userName = QStringLiteral("Admin");
        vault->m_userId = 2;
        vault->m_rights.AddTail(1025);
        ASSERT_EQ(querion::test::connectVaultManagers(*vault, server, db, login, password), S_OK);
    }

    static QStringList taskNames(SpMgr *mgr)
    {
        Lst<ShortTaskInfo> tasks;
        EXPECT_EQ(mgr->mpoGetSp<SpTasks>()->mhGetShortTaskInfo(tasks, 2), S_OK);
        QStringList names;
        for (LstPos p = tasks.GetHeadPosition(); p;)
            names << QString(tasks.GetNext(p).moName);
        names.sort();
        return names;
    }

    RefPtr<VaultInfo> vault;
    QString db;
    // The program, made by a test; it outlives the fixture's tree.
    std::unique_ptr<HelmsteadApp> app;
};

} // namespace

TEST_F(StandardSetup, TheShippedExportFilesGiveANewVaultTheirTasks)
{
    alertpane::ScriptedScope prompter;
    makeVault();
    ASSERT_TRUE(vault && vault->mbIsLoggedIn());
    ASSERT_TRUE(taskNames(vault->mpoGetSpMgr(1)).isEmpty());
    SetupData setup;
    setup.firstText = QStringLiteral("mech");
    setup.secondText = QStringLiteral("GB");
    // A file that is no export file is left to the modules.
    setup.files = {kConfigFolder + QStringLiteral("StandardTasks.vxp"), kConfigFolder + QStringLiteral("PrintTask.vxp"),
                   kConfigFolder + QStringLiteral("VaultConfigurations.ini")};
    // The set-up goes through a server node of the program's own tree, as
    // the creation run's last steps call it.
    registerServer();
    app = std::make_unique<HelmsteadApp>(QStringList {QStringLiteral("Helmstead")},
                                         programWithModules({QStringLiteral("Choreling")}));
    ASSERT_TRUE(app->mbInitInstance());
    ASSERT_TRUE(app->mpoMainFrame());
    AdminNode *programRoot = app->mpoMainFrame()->mpoTreePane()->mpoGetRootNode();
    ASSERT_TRUE(programRoot);
    QList<AdminNode *> children;
    programRoot->mvGetChildren(children);
    IServerNode *serverNode = nullptr;
    for (AdminNode *child : std::as_const(children))
        if (!serverNode)
            serverNode = hs::serverNodeInterface(child);
    ASSERT_TRUE(serverNode);
    EXPECT_EQ(serverNode->mhSetupVault(vault.get(), setup), S_OK);
    EXPECT_EQ(taskNames(vault->mpoGetSpMgr(1)),
              QStringList({QStringLiteral("Convert to PDF"), QStringLiteral("Print files"),
                           QStringLiteral("Update file references")}));
    for (const alertpane::PromptRecord &r : prompter->records())
        EXPECT_NE(r.kind, alertpane::PromptRecord::Kind::Message) << r.text.toStdString();

    // An export file that is not there fails the set-up, and its message
    // names the file.
    setup.files = {kConfigFolder + QStringLiteral("NoSuchFile.vxp")};
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(serverNode->mhSetupVault(vault.get(), setup), E_VONK_FILE_NOT_FOUND);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records().front().text,
              QStringLiteral("The export file '") + kConfigFolder
                  + QStringLiteral("NoSuchFile.vxp' was not found or cannot be read."));
    for (AdminNode *child : std::as_const(children))
        child->mlRelease();
    programRoot->mlRelease();
}

namespace {

// The shown control of that id (pages of a wizard reuse ids).
template <typename T> T *shownSetupControl(QWidget *parent, int id)
{
    for (QWidget *w : parent->findChildren<QWidget *>())
        if (controlId(w) == id && w->isVisible())
            if (auto *t = qobject_cast<T *>(w))
                return t;
    return nullptr;
}

} // namespace

TEST_F(StandardSetup, ACreationRunWithTheStandardConfigurationImportsItsTasks)
{
    alertpane::ScriptedScope prompter;
    const QString creator = QStringLiteral("creator");
    const QString creatorPassword = QStringLiteral("creator-pw");
    // The archive server hands out a database login that may create databases.
    ASSERT_EQ(querion::provisionLogin(QString(), creator, creatorPassword, true), S_OK);
    ASSERT_EQ(daemon.state().setServerTexts(creator, creatorPassword, QStringLiteral("server-default-pw")), S_OK);
    ServerNode *server = loopbackWithVaults(*prompter);
    ASSERT_TRUE(server);
    const QString program = programWithModules({QStringLiteral("Choreling"), QStringLiteral("Hostwarden")});
    app = std::make_unique<HelmsteadApp>(QStringList {QStringLiteral("Helmstead")}, program);
    ASSERT_TRUE(app->mbInitInstance());
    // The server node's set-up is the program's, as in the program's tree.
    host->setupVault = [this](VaultInfo &v, const SetupData &s) { return app->mhSetupVault(v, s); };
    hs::DynLib hostwarden;
    ASSERT_TRUE(hostwarden.load(QStringLiteral(HS_BIN_DIR "/Hostwarden.so")));
    auto getExt = hostwarden.resolveAs<PFN_gpGetContextMenuExt>(hs::exports::gpGetContextMenuExt);
    ASSERT_TRUE(getExt);
    prompter->clearRecords();

    constexpr int kNext = 12324, kFinish = 12325;
    constexpr int kNameEdit = 1002, kFolderTree = 1010, kConfigCombo = 1039;
    bool drove = false;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &wizard) {
        wizard.show();
        const auto press = [&] {
            auto *button = shownSetupControl<QPushButton>(&wizard, kFinish);
            if (!button)
                button = shownSetupControl<QPushButton>(&wizard, kNext);
            ASSERT_TRUE(button);
            button->click();
        };
        press(); // welcome
        auto *name = shownSetupControl<QLineEdit>(&wizard, kNameEdit);
        ASSERT_TRUE(name);
        name->setText(QStringLiteral("Tasked"));
        press();
        auto *folders = shownSetupControl<QTreeWidget>(&wizard, kFolderTree);
        ASSERT_TRUE(folders && folders->topLevelItemCount() > 0);
        QTreeWidgetItem *top = folders->topLevelItem(0);
        top->setExpanded(true);
        for (int c = 0; c < top->childCount(); ++c)
            if (top->child(c)->text(0) == QLatin1String("Archives"))
                folders->setCurrentItem(top->child(c));
        ASSERT_TRUE(folders->currentItem() && folders->currentItem()->text(0) == QLatin1String("Archives"));
        press(); // the folder
        press(); // the database: the embedded one, named after the vault
        press(); // regional settings
        press(); // the admin password: the server's default
        auto *configs = shownSetupControl<QComboBox>(&wizard, kConfigCombo);
        ASSERT_TRUE(configs);
        configs->setCurrentIndex(configs->findText(QStringLiteral("Standard vault")));
        ASSERT_EQ(configs->currentText(), QStringLiteral("Standard vault"));
        press(); // its options: printing stays selected
        press(); // the summary
        press(); // Finish runs the creation
        press(); // Close
        drove = true;
    });
    ContextMenuExt *ext = getExt(asNode(server));
    ASSERT_TRUE(ext);
    EXPECT_EQ(ext->meOnMenuCmd(nullptr, 1, nullptr, nullptr), AdminNode::cmcReload);
    ext->mlRelease();
    ASSERT_TRUE(drove);
    for (const alertpane::PromptRecord &r : prompter->records())
        EXPECT_NE(r.kind, alertpane::PromptRecord::Kind::Message) << r.text.toStdString();
    EXPECT_EQ(host->setups, 1);

    // The new vault holds the tasks of the configuration and of its option.
    RefPtr<SpMgr> mgr(new SpMgr);
    SpConnectInfo info;
    info.moDatabase = QStringLiteral("Tasked");
    info.moLogin = creator;
    info.moPassword = creatorPassword;
    info.moVault = QStringLiteral("Tasked");
    info.moUser = QStringLiteral("Admin");
    ASSERT_EQ(mgr->mhCreate(SpDbType_Database, info), S_OK);
    EXPECT_EQ(taskNames(mgr.get()),
              QStringList({QStringLiteral("Convert to PDF"), QStringLiteral("Print files"),
                           QStringLiteral("Update file references")}));
    host->setupVault = nullptr;
}
