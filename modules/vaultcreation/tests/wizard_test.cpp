// The create-vault wizard end to end from the archive-server node's menu, the
// menu extension and the module's exports, and the sheet's simple pages: name,
// archive folder, admin password and the summary with its run.

#include "modules/vaultcreation/servercontext.h"
#include "modules/vaultcreation/tests/hwworld.h"

#include "outside/alertpane/msgbox.h"
#include "outside/querion/spmgr.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "platform/com.h"
#include "platform/dynlib.h"
#include "platform/hresult_codes.h"
#include "shared/adminbase/ifvmanager.h"
#include "shared/adminbase/iservernode.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"
#include "shared/ui/vlistctrl.h"
#include "testsupport/pgserver.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

using namespace hwtest;
using namespace hostwarden;

namespace {

class Wizard : public HwWorld
{
public:
    using HwWorld::selectFolder;
};

QStringList summary(CreateVaultWizard &w)
{
    auto *list = findControlAs<QTreeWidget>(w.mpoGetWizardPage(pgFinish), idSummaryList);
    QStringList rows;
    for (int i = 0; list && i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(0) + QLatin1Char(' ') + list->topLevelItem(i)->text(1);
    return rows;
}

QString labelText(CreateVaultWizard &w, int page, int id)
{
    auto *label = findControlAs<QLabel>(w.mpoGetWizardPage(page), id);
    return label ? label->text() : QString();
}

} // namespace

TEST_F(Wizard, CreatesAVaultFromTheServerMenuThatOpensWithTheNewAdminPassword)
{
    alertpane::ScriptedScope prompter;
    server = loopbackWithVaults(*prompter);
    ASSERT_TRUE(server);
    ServerContext::svSetManagerFactory([] { return newArchiveManager(); });
    ServerContext::svSetWizardHook([this](CreateVaultWizard &w) { useInstall(w); });
    const QString password = QStringLiteral("n3w-admin-pw");
    bool drove = false;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
        auto &w = dynamic_cast<CreateVaultWizard &>(dialog);
        w.show();
        ASSERT_EQ(w.miActiveIndex(), pgWelcome);
        w.mvOnNext();
        control<QLineEdit>(w, pgName, idNameEdit)->setText(QStringLiteral("Made"));
        w.mvOnNext();
        ASSERT_EQ(w.miActiveIndex(), pgRoot);
        ASSERT_TRUE(selectFolder(control<QTreeWidget>(w, pgRoot, idFolderTree), QStringLiteral("Archives")));
        w.mvOnNext();
        ASSERT_EQ(w.miActiveIndex(), pgDatabase);
        auto *servers = control<QComboBox>(w, pgDatabase, idServerCombo);
        EXPECT_EQ(servers->currentText(), db::embeddedName());
        EXPECT_EQ(control<QLineEdit>(w, pgDatabase, idDatabaseEdit)->text(), QStringLiteral("Made"));
        w.mvOnNext();
        ASSERT_EQ(w.miActiveIndex(), pgRegional);
        EXPECT_EQ(control<QComboBox>(w, pgRegional, idLanguageCombo)->currentText(), QStringLiteral("English"));
        w.mvOnNext();
        ASSERT_EQ(w.miActiveIndex(), pgAdmin);
        auto *useDefault = control<QCheckBox>(w, pgAdmin, idDefaultPassword);
        EXPECT_TRUE(useDefault->isChecked());
        useDefault->click();
        control<QLineEdit>(w, pgAdmin, idPassword)->setText(password);
        control<QLineEdit>(w, pgAdmin, idConfirm)->setText(password);
        w.mvOnNext();
        ASSERT_EQ(w.miActiveIndex(), pgConfigure);
        w.mvOnNext();
        // A configuration without sections skips the details.
        ASSERT_EQ(w.miActiveIndex(), pgFinish);
        EXPECT_EQ(
            summary(w),
            QStringList({QStringLiteral("Vault name: Made"), QStringLiteral("Archive folder: <local>\\Archives"),
                         QStringLiteral("Description: "), QStringLiteral("Database server: ") + db::embeddedName(),
                         QStringLiteral("Database name: Made")}));
        w.mvOnNext(); // Finish runs the creation
        EXPECT_EQ(labelText(w, pgFinish, idTitle), QStringLiteral("Completed!"));
        EXPECT_EQ(w.mroLogic().mhGetLastResult(), S_OK);
        EXPECT_EQ(w.mroLogic().m_setup.secondText, QStringLiteral("gb"));
        w.mvOnNext(); // Close
        EXPECT_EQ(w.result(), int(QDialog::Accepted));
        drove = true;
    });
    ContextMenuExt *ext = gpoCreateContextMenuExt(asNode(server));
    ASSERT_TRUE(ext);
    EXPECT_EQ(ext->meOnMenuCmd(nullptr, 1, nullptr, nullptr), AdminNode::cmcReload);
    ext->mlRelease();
    ServerContext::svSetManagerFactory({});
    ServerContext::svSetWizardHook({});
    ASSERT_TRUE(drove);
    for (const alertpane::PromptRecord &r : prompter->records())
        EXPECT_NE(r.kind, alertpane::PromptRecord::Kind::Message) << r.text.toStdString();

    // The node lists the new vault once it is read again.
    ASSERT_TRUE(refreshServer(server));
    EXPECT_TRUE(treetest::childNames(asNode(server)).contains(QStringLiteral("Made")));

    // Admin logs in with the new password, not the server's default.
    ComPtr<IFVLogin> login;
    ASSERT_EQ(CoCreateInstance(kClsidFVLogin, IFVLogin::iid, reinterpret_cast<void **>(login.put())), S_OK);
    BStr sqlLogin, sqlPassword;
    EXPECT_EQ(login->LoginByName(BStr(QStringLiteral("127.0.0.1")), std::uint16_t(daemon.port()),
                                 BStr(QStringLiteral("Made")), BStr(QStringLiteral("Admin")), BStr(password), &sqlLogin,
                                 &sqlPassword),
              S_OK);
    BStr l2, p2;
    EXPECT_TRUE(FAILED(login->LoginByName(BStr(QStringLiteral("127.0.0.1")), std::uint16_t(daemon.port()),
                                          BStr(QStringLiteral("Made")), BStr(QStringLiteral("Admin")),
                                          BStr(kDefaultAdminPassword), &l2, &p2)));

    // The data layer opens the new database at the current version.
    RefPtr<SpMgr> mgr(new SpMgr);
    SpConnectInfo info;
    info.moDatabase = QStringLiteral("Made");
    info.moLogin = kCreator;
    info.moPassword = kCreatorPassword;
    info.moVault = QStringLiteral("Made");
    info.moUser = QStringLiteral("Admin");
    ASSERT_EQ(mgr->mhCreate(SpDbType_Database, info), S_OK);
    EXPECT_EQ(mgr->mlGetDbVersion(), 3402);
}

namespace {

// The files below `folder` (except those below `skip`) whose bytes hold the
// text as UTF-8 or as UTF-16LE.
QStringList filesHolding(const QString &folder, const QString &skip, const QString &text, int *scanned)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray utf16;
    for (const QChar c : text) {
        utf16 += char(c.unicode() & 0xff);
        utf16 += char(c.unicode() >> 8);
    }
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Only regular files: a pipe or socket would block or fail.
        if (!it.fileInfo().isFile() || (!skip.isEmpty() && path.startsWith(skip + QLatin1Char('/'))))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        ++*scanned;
        const QByteArray bytes = file.readAll();
        if (bytes.contains(utf8) || bytes.contains(utf16))
            found << path;
    }
    return found;
}

} // namespace

// A PostgreSQL server that wants a password from every login over TCP: the
// archive server's database login is refused, so the database page asks
// for a login; a wrong password keeps the login dialog open with its
// message, the right one (a role that may create databases) becomes the
// vault's database login, the vault is made on that server and opens with
// that login, and its password is in no file the program wrote.
TEST_F(Wizard, AServerThatWantsAPasswordTakesTheLoginEnteredForTheVault)
{
    querion::test::PgServer pg;
    QString error;
    if (!pg.start(error)) {
        if (querion::test::PgServer::binFolder().isEmpty())
            GTEST_SKIP() << "PostgreSQL is not installed: " << error.toStdString();
        FAIL() << error.toStdString();
    }
    const QString role = QStringLiteral("vault_maker");
    const QString rolePassword = QStringLiteral("Pq-0nly-Here-7f3c9e");
    ASSERT_TRUE(pg.requirePasswords(role, rolePassword, error)) << error.toStdString();

    alertpane::ScriptedScope prompter;
    CreateVaultWizard *w = makeWizard(*prompter);
    ASSERT_TRUE(w);
    w->mvOnNext();
    control<QLineEdit>(*w, pgName, idNameEdit)->setText(QStringLiteral("Guarded"));
    w->mvOnNext();
    ASSERT_TRUE(selectFolder(control<QTreeWidget>(*w, pgRoot, idFolderTree), QStringLiteral("Archives")));
    w->mvOnNext();
    ASSERT_EQ(w->miActiveIndex(), pgDatabase);
    control<QComboBox>(*w, pgDatabase, idServerCombo)->setEditText(QStringLiteral("127.0.0.1:%1").arg(pg.port()));

    bool dialogAccepted = false;
    QString wrongPasswordMessage;
    bool focusOnPassword = false;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
        dialog.show();
        auto *user = findControlAs<QLineEdit>(&dialog, idLoginUser);
        auto *password = findControlAs<QLineEdit>(&dialog, idLoginPassword);
        auto *ok = findControlAs<QPushButton>(&dialog, 1);
        ASSERT_TRUE(user && password && ok);
        user->setText(role);
        password->setText(QStringLiteral("not-the-password"));
        const qsizetype before = prompter->records().size();
        ok->click();
        if (prompter->records().size() > before)
            wrongPasswordMessage = prompter->records().last().text;
        focusOnPassword = dialog.isVisible() && dialog.focusWidget() == password;
        password->setText(rolePassword);
        ok->click();
        dialogAccepted = dialog.result() == QDialog::Accepted;
    });
    prompter->pushAnswer(IDOK); // "The username or password is invalid."
    w->mvOnNext();
    EXPECT_TRUE(wrongPasswordMessage.startsWith(QStringLiteral("The username or password is invalid.\n\n")))
        << wrongPasswordMessage.toStdString();
    EXPECT_TRUE(focusOnPassword);
    EXPECT_TRUE(dialogAccepted);
    ASSERT_EQ(w->miActiveIndex(), pgRegional);
    EXPECT_EQ(w->mroLogic().m_sqlLogin, role);
    EXPECT_FALSE(w->mroLogic().m_sqlLoginIsServers);

    w->mvOnNext();
    ASSERT_EQ(w->miActiveIndex(), pgAdmin);
    control<QCheckBox>(*w, pgAdmin, idDefaultPassword)->click();
    control<QLineEdit>(*w, pgAdmin, idPassword)->setText(treetest::kAdminPassword);
    control<QLineEdit>(*w, pgAdmin, idConfirm)->setText(treetest::kAdminPassword);
    w->mvOnNext();
    ASSERT_EQ(w->miActiveIndex(), pgConfigure);
    w->mvOnNext();
    ASSERT_EQ(w->miActiveIndex(), pgFinish);
    w->mvOnNext(); // Finish runs the creation
    EXPECT_EQ(w->mroLogic().mhGetLastResult(), S_OK);
    EXPECT_EQ(labelText(*w, pgFinish, idTitle), QStringLiteral("Completed!"));
    for (const alertpane::PromptRecord &r : prompter->records())
        EXPECT_FALSE(r.kind == alertpane::PromptRecord::Kind::Message && r.text.startsWith(QStringLiteral("Could")))
            << r.text.toStdString();
    wizard.reset();

    // The vault opens in the tree, its database reached with the login entered.
    const QList<VaultInfo *> vaults = loggedInVaultsNamed(*prompter, {QStringLiteral("Guarded")});
    ASSERT_EQ(vaults.size(), 1);
    ASSERT_TRUE(vaults.first());
    EXPECT_EQ(vaults.first()->m_dbLoginName, role);
    EXPECT_EQ(vaults.first()->mpoGetSpMgr(1)->mlGetDbVersion(), 3402);

    // What the program wrote (registry, data folders, logs, the archive
    // server's files) holds the login's name but never its password.
    const QString pgFolder = QFileInfo(pg.socketFolder()).path();
    int scanned = 0;
    EXPECT_FALSE(filesHolding(hs::test::scratchDir(), pgFolder, role, &scanned).isEmpty());
    EXPECT_GT(scanned, 0);
    const QStringList clear = filesHolding(hs::test::scratchDir(), pgFolder, rolePassword, &scanned);
    EXPECT_TRUE(clear.isEmpty()) << clear.join(QLatin1Char('\n')).toStdString();
}

namespace {

// A PostgreSQL server as initdb's "trust" leaves it (every role let in over
// loopback without a password), with a role for this computer's account that
// may create databases. While it lives, libpq's own settings name that
// account (no PGUSER), as on a computer where nobody set one.
class TrustingServer
{
public:
    TrustingServer() : m_userWasSet(qEnvironmentVariableIsSet("PGUSER")), m_user(qgetenv("PGUSER")) {}
    ~TrustingServer()
    {
        if (m_userWasSet)
            qputenv("PGUSER", m_user);
        else
            qunsetenv("PGUSER");
    }
    bool start(QString &error)
    {
        if (!pg.start(error) || !pg.addRole(account(), true, error))
            return false;
        qunsetenv("PGUSER");
        return true;
    }
    // The account this process runs as, the role libpq connects as when
    // nothing else is set.
    static QString account()
    {
        const passwd *pw = ::getpwuid(::geteuid());
        return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
    }

    querion::test::PgServer pg;

private:
    bool m_userWasSet;
    QByteArray m_user;
};

// Names the vault, picks the archive folder and types the server's address on
// the database page.
void toDatabasePage(CreateVaultWizard &w, const QString &vault, int port)
{
    w.mvOnNext();
    findControlAs<QLineEdit>(w.mpoGetWizardPage(pgName), idNameEdit)->setText(vault);
    w.mvOnNext();
    ASSERT_TRUE(Wizard::selectFolder(findControlAs<QTreeWidget>(w.mpoGetWizardPage(pgRoot), idFolderTree),
                                     QStringLiteral("Archives")));
    w.mvOnNext();
    ASSERT_EQ(w.miActiveIndex(), pgDatabase);
    findControlAs<QComboBox>(w.mpoGetWizardPage(pgDatabase), idServerCombo)
        ->setEditText(QStringLiteral("127.0.0.1:%1").arg(port));
}

// From the regional page to the end of the run, with the admin password the
// tree world logs in with.
void finishFromRegionalPage(CreateVaultWizard &w)
{
    ASSERT_EQ(w.miActiveIndex(), pgRegional);
    w.mvOnNext();
    ASSERT_EQ(w.miActiveIndex(), pgAdmin);
    QWidget *admin = w.mpoGetWizardPage(pgAdmin);
    findControlAs<QCheckBox>(admin, idDefaultPassword)->click();
    findControlAs<QLineEdit>(admin, idPassword)->setText(treetest::kAdminPassword);
    findControlAs<QLineEdit>(admin, idConfirm)->setText(treetest::kAdminPassword);
    w.mvOnNext();
    ASSERT_EQ(w.miActiveIndex(), pgConfigure);
    w.mvOnNext();
    ASSERT_EQ(w.miActiveIndex(), pgFinish);
    w.mvOnNext(); // Finish runs the creation
    EXPECT_EQ(w.mroLogic().mhGetLastResult(), S_OK);
    EXPECT_EQ(labelText(w, pgFinish, idTitle), QStringLiteral("Completed!"));
}

} // namespace

// A server that trusts this computer's account (libpq's own settings), which
// may create databases: the archive server's database login is none of the
// server's, yet nothing is asked. The account becomes the vault's database
// login, the vault is made on that server and opens with it.
TEST_F(Wizard, AServerThatTrustsThisComputersAccountMakesTheVaultWithoutALogin)
{
    TrustingServer trusting;
    QString error;
    if (!trusting.start(error)) {
        if (querion::test::PgServer::binFolder().isEmpty())
            GTEST_SKIP() << "PostgreSQL is not installed: " << error.toStdString();
        FAIL() << error.toStdString();
    }
    alertpane::ScriptedScope prompter;
    CreateVaultWizard *w = makeWizard(*prompter);
    ASSERT_TRUE(w);
    toDatabasePage(*w, QStringLiteral("Trusted"), trusting.pg.port());
    ASSERT_FALSE(HasFatalFailure());
    w->mvOnNext();
    for (const alertpane::PromptRecord &r : prompter->records())
        ADD_FAILURE() << "asked: " << r.dialogName.toStdString() << r.text.toStdString();
    ASSERT_EQ(w->miActiveIndex(), pgRegional);
    EXPECT_EQ(w->mroLogic().m_sqlLogin, TrustingServer::account());
    EXPECT_FALSE(w->mroLogic().m_sqlLoginIsServers);
    EXPECT_FALSE(w->mroLogic().m_adminLoginCreated);
    finishFromRegionalPage(*w);
    ASSERT_FALSE(HasFatalFailure());
    for (const alertpane::PromptRecord &r : prompter->records())
        EXPECT_NE(r.kind, alertpane::PromptRecord::Kind::Message) << r.text.toStdString();
    wizard.reset();

    const QList<VaultInfo *> vaults = loggedInVaultsNamed(*prompter, {QStringLiteral("Trusted")});
    ASSERT_EQ(vaults.size(), 1);
    ASSERT_TRUE(vaults.first());
    EXPECT_EQ(vaults.first()->m_dbLoginName, TrustingServer::account());
    EXPECT_EQ(vaults.first()->mpoGetSpMgr(1)->mlGetDbVersion(), 3402);
}

// On a server that trusts its roles over loopback, the login dialog takes a
// role the server lets in. The archive server's database login is a role
// that may not create databases, so the dialog asks for one that may: that
// same role typed without a password is let in but lacks the right (the
// administrator is told so and asked again, not told the login is invalid),
// and the trusted superuser with any password makes the database for the
// vault's login, which stays the vault's. The password typed is in no file.
TEST_F(Wizard, TheLoginDialogTakesARoleTheServerLetsIn)
{
    TrustingServer trusting;
    QString error;
    if (!trusting.start(error)) {
        if (querion::test::PgServer::binFolder().isEmpty())
            GTEST_SKIP() << "PostgreSQL is not installed: " << error.toStdString();
        FAIL() << error.toStdString();
    }
    const QString vaultLogin = QStringLiteral("vault_user");
    ASSERT_TRUE(trusting.pg.addRole(vaultLogin, false, error)) << error.toStdString();
    ASSERT_EQ(daemon.state().setServerTexts(vaultLogin, QString(), kDefaultAdminPassword), S_OK);
    const QString typedPassword = QStringLiteral("Any-0ld-Text-4b8d1e");

    alertpane::ScriptedScope prompter;
    CreateVaultWizard *w = makeWizard(*prompter);
    ASSERT_TRUE(w);
    toDatabasePage(*w, QStringLiteral("Typed"), trusting.pg.port());
    ASSERT_FALSE(HasFatalFailure());
    QList<int> results;
    const auto type = [&](const QString &login, const QString &password) {
        return [&, login, password](QDialog &dialog) {
            dialog.show();
            findControlAs<QLineEdit>(&dialog, idLoginUser)->setText(login);
            findControlAs<QLineEdit>(&dialog, idLoginPassword)->setText(password);
            findControlAs<QPushButton>(&dialog, 1)->click();
            results << dialog.result();
        };
    };
    prompter->pushModalAnswer(QDialog::Accepted, type(vaultLogin, QString()));
    prompter->pushAnswer(IDOK); // "To create the database you need to login in as ..."
    prompter->pushModalAnswer(QDialog::Accepted, type(QStringLiteral("postgres"), typedPassword));
    w->mvOnNext();
    EXPECT_EQ(results, QList<int>({QDialog::Accepted, QDialog::Accepted}));
    QStringList messages;
    for (const alertpane::PromptRecord &r : prompter->records())
        if (r.kind == alertpane::PromptRecord::Kind::Message)
            messages << r.text;
    EXPECT_EQ(messages,
              QStringList({QStringLiteral("To create the database you need to login in as \"sa\"\nor "
                                          "another user with \"sysadmin\" rights.")}));
    ASSERT_EQ(w->miActiveIndex(), pgRegional);
    EXPECT_EQ(w->mroLogic().m_sqlLogin, vaultLogin);
    EXPECT_TRUE(w->mroLogic().m_sqlLoginIsServers);
    EXPECT_TRUE(w->mroLogic().m_adminLoginCreated);
    finishFromRegionalPage(*w);
    ASSERT_FALSE(HasFatalFailure());
    wizard.reset();

    const QList<VaultInfo *> vaults = loggedInVaultsNamed(*prompter, {QStringLiteral("Typed")});
    ASSERT_EQ(vaults.size(), 1);
    ASSERT_TRUE(vaults.first());
    EXPECT_EQ(vaults.first()->m_dbLoginName, vaultLogin);
    EXPECT_EQ(vaults.first()->mpoGetSpMgr(1)->mlGetDbVersion(), 3402);
    int scanned = 0;
    const QStringList clear =
        filesHolding(hs::test::scratchDir(), QFileInfo(trusting.pg.socketFolder()).path(), typedPassword, &scanned);
    EXPECT_GT(scanned, 0);
    EXPECT_TRUE(clear.isEmpty()) << clear.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Wizard, TheShippedStandardConfigurationHandsItsExportFilesToTheSetUp)
{
    // The configurations the build placed beside the program.
    CVStepConfigureVault::svSetConfigurationsPath(QString());
    alertpane::ScriptedScope prompter;
    CreateVaultWizard *w = makeWizard(*prompter);
    ASSERT_TRUE(w);
    w->mvOnNext();
    control<QLineEdit>(*w, pgName, idNameEdit)->setText(QStringLiteral("Tasked"));
    w->mvOnNext();
    ASSERT_TRUE(selectFolder(control<QTreeWidget>(*w, pgRoot, idFolderTree), QStringLiteral("Archives")));
    w->mvOnNext();
    ASSERT_EQ(w->miActiveIndex(), pgDatabase);
    w->mvOnNext();
    w->mvOnNext();
    ASSERT_EQ(w->miActiveIndex(), pgAdmin);
    w->mvOnNext();
    ASSERT_EQ(w->miActiveIndex(), pgConfigure);
    auto *combo = control<QComboBox>(*w, pgConfigure, idConfigCombo);
    combo->setCurrentIndex(combo->findText(QStringLiteral("Standard vault")));
    ASSERT_EQ(combo->currentText(), QStringLiteral("Standard vault"));
    w->mvOnNext();
    // Its section offers the printing option, selected at first.
    ASSERT_EQ(w->miActiveIndex(), pgDetails);
    VListCtrl *list = page<CVStepConfigureVaultDetails>(*w, pgDetails)->mpoList();
    ASSERT_EQ(list->itemCount(), 3);
    QString option;
    list->shownRow(2)->mvGetText(0, option, 1024);
    EXPECT_EQ(option, QStringLiteral("Print files"));
    EXPECT_EQ(list->shownRow(2)->miGetCheck(0), 1);
    w->mvOnNext();
    ASSERT_EQ(w->miActiveIndex(), pgFinish);
    w->mvOnNext(); // Finish runs the creation
    EXPECT_EQ(w->mroLogic().mhGetLastResult(), S_OK);
    EXPECT_EQ(host->setups, 1);
    // The configuration's file, then its option's, as full paths of the
    // files the build wrote.
    QStringList files;
    for (const QString &path : std::as_const(host->setupFiles))
        files << QFileInfo(path).canonicalFilePath();
    const QString folder = QStringLiteral(HS_BIN_DIR "/Default Configurations/");
    EXPECT_EQ(files,
              QStringList({QFileInfo(folder + QStringLiteral("StandardTasks.vxp")).canonicalFilePath(),
                           QFileInfo(folder + QStringLiteral("PrintTask.vxp")).canonicalFilePath()}));
    EXPECT_FALSE(files.contains(QString()));
    for (const alertpane::PromptRecord &r : prompter->records())
        EXPECT_NE(r.kind, alertpane::PromptRecord::Kind::Message) << r.text.toStdString();
}

TEST_F(Wizard, ServerMenuExtensionAndModuleExports)
{
    alertpane::ScriptedScope prompter;
    server = loopbackWithVaults(*prompter);
    ASSERT_TRUE(server);
    hs::DynLib module;
    ASSERT_TRUE(module.load(QStringLiteral(HS_BIN_DIR "/Hostwarden.so")));
    auto getNodes = reinterpret_cast<PFN_gbGetVaultNodes>(module.resolve(hs::exports::gbGetVaultNodes));
    auto getExt = reinterpret_cast<PFN_gpGetContextMenuExt>(module.resolve(hs::exports::gpGetContextMenuExt));
    ASSERT_TRUE(getNodes && getExt);
    auto validName = module.resolveAs<bool (*)(const char16_t *)>("gbIsValidSQLIdentifier");
    ASSERT_TRUE(validName);
    EXPECT_TRUE(validName(u"#Temp"));
    EXPECT_FALSE(validName(u"1abc"));
    EXPECT_FALSE(validName(nullptr));
    QList<AdminNode *> nodes;
    EXPECT_TRUE(getNodes(nullptr, nodes));
    EXPECT_TRUE(nodes.isEmpty());

    ContextMenuExt *ext = getExt(asNode(server));
    ASSERT_TRUE(ext);
    QMenu menu;
    menu.addAction(QStringLiteral("Refresh"));
    ext->mvAddMenuItems(&menu, nullptr);
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions()[1]->text(), QStringLiteral("Create new vault..."));
    EXPECT_EQ(menu.actions()[1]->data().toInt(), 1);
    EXPECT_FALSE(ext->mbNeedsVault());
    EXPECT_EQ(ext->meOnMenuCmd(nullptr, 2, nullptr, nullptr), AdminNode::cmcNone);
    ext->mlRelease();
    // Other nodes get no extension.
    ASSERT_TRUE(root);
    EXPECT_FALSE(getExt(root));
    AdminNode *vault = treetest::childNamed(asNode(server), treetest::kVault);
    ASSERT_TRUE(vault);
    EXPECT_FALSE(getExt(vault));
    vault->mlRelease();
}

TEST_F(Wizard, MenuCommandReloadsAfterAnyFinishedRunButNotAfterCancel)
{
    alertpane::ScriptedScope prompter;
    server = loopbackWithVaults(*prompter);
    ASSERT_TRUE(server);
    ServerContext::svSetManagerFactory([] { return newArchiveManager(); });
    ServerContext::svSetWizardHook(
        [](CreateVaultWizard &w) { w.mvSetRunner([](CreateVaultLogic &, QWidget *) { return E_FAIL; }); });
    ContextMenuExt *ext = gpoCreateContextMenuExt(asNode(server));
    ASSERT_TRUE(ext);
    // A failed run, then Close.
    prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &dialog) {
        auto &w = dynamic_cast<CreateVaultWizard &>(dialog);
        w.show();
        w.mvSetActivePage(pgFinish);
        w.mvOnNext();
        EXPECT_EQ(labelText(w, pgFinish, idTitle), QStringLiteral("Failed!"));
        w.mvOnNext();
        EXPECT_EQ(w.result(), int(QDialog::Accepted));
    });
    EXPECT_EQ(ext->meOnMenuCmd(nullptr, 1, nullptr, nullptr), AdminNode::cmcReload);
    prompter->pushModalAnswer(QDialog::Rejected);
    EXPECT_EQ(ext->meOnMenuCmd(nullptr, 1, nullptr, nullptr), AdminNode::cmcNone);
    ext->mlRelease();
    ServerContext::svSetManagerFactory({});
    ServerContext::svSetWizardHook({});
}

TEST_F(Wizard, MenuCommandShowsTheErrorWhenTheWizardCannotBeBuilt)
{
    alertpane::ScriptedScope prompter;
    server = loopbackWithVaults(*prompter);
    ASSERT_TRUE(server);
    prompter->clearRecords();
    // No archive-server connection can be made: the logic's error is shown
    // with the code's text as its description, and no wizard runs.
    ASSERT_FALSE(hs::adminServices());
    ContextMenuExt *ext = gpoCreateContextMenuExt(asNode(server));
    ASSERT_TRUE(ext);
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(ext->meOnMenuCmd(nullptr, 1, nullptr, nullptr), AdminNode::cmcNone);
    ext->mlRelease();
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records()[0].kind, alertpane::PromptRecord::Kind::Message);
    EXPECT_TRUE(prompter->records()[0].text.startsWith(
        QStringLiteral("Could not initialize archive server connection.\n\n\nError Description: ")))
        << prompter->records()[0].text.toStdString();
}

TEST_F(Wizard, SideImagesAndAMissingResourceLibrary)
{
    const struct
    {
        int width;
        int id;
    } rows[] = {{16, 214}, {20, 218}, {24, 219}, {32, 220}, {48, 221}, {19, 214}, {40, 221}, {39, 220}};
    for (const auto &r : rows)
        EXPECT_EQ(giGetSideBitmapID(r.width), r.id) << r.width;

    alertpane::ScriptedScope prompter;
    CreateVaultWizard *w = makeWizard(*prompter);
    ASSERT_TRUE(w);
    EXPECT_TRUE(page<CreateVaultPage>(*w, pgWelcome)->mbHasSideImage());
    EXPECT_TRUE(page<CreateVaultPage>(*w, pgFinish)->mbHasSideImage());
    EXPECT_FALSE(page<CreateVaultPage>(*w, pgName)->mbHasSideImage());
    // The header picture (213) of the interior pages.
    auto *header = w->findChild<QLabel *>(QStringLiteral("HeaderBitmap"));
    ASSERT_TRUE(header);
    EXPECT_FALSE(header->pixmap().isNull());

    // Without the library the wizard is built and runs its pages all the same.
    Registry machine;
    ASSERT_TRUE(machine.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, false));
    ASSERT_TRUE(machine.mbSetString(QStringLiteral("Location"),
                                    hs::test::freshDir(QStringLiteral("empty")) + QStringLiteral("/")));
    CreateVaultWizard bare(serverNode(), nullptr, newArchiveManager());
    bare.show();
    EXPECT_FALSE(page<CreateVaultPage>(bare, pgWelcome)->mbHasSideImage());
    EXPECT_EQ(page<CreateVaultPage>(bare, pgWelcome)->miSideBitmap(),
              page<CreateVaultPage>(*w, pgWelcome)->miSideBitmap());
    bare.mvOnNext();
    EXPECT_EQ(bare.miActiveIndex(), pgName);
    EXPECT_TRUE(bare.findChild<QLabel *>(QStringLiteral("HeaderBitmap"))->pixmap().isNull());
}

TEST_F(Wizard, NamePageLimitsAndTrimsTheName)
{
    alertpane::ScriptedScope prompter;
    CreateVaultWizard *w = makeWizard(*prompter);
    ASSERT_TRUE(w);
    // Next from the welcome page: the name box has the focus, so typing
    // goes there.
    w->show();
    w->activateWindow();
    QApplication::processEvents();
    w->mvOnNext();
    ASSERT_EQ(w->miActiveIndex(), pgName);
    auto *name = control<QLineEdit>(*w, pgName, idNameEdit);
    EXPECT_EQ(QApplication::focusWidget(), name);
    QTest::keyClicks(name, QString(32, QLatin1Char('n')));
    EXPECT_EQ(name->text().size(), 31);
    name->setText(QStringLiteral("  Spaced  "));
    w->mvOnNext();
    EXPECT_EQ(w->miActiveIndex(), pgRoot);
    EXPECT_EQ(w->mroLogic().m_vaultName, QStringLiteral("Spaced"));

    // An existing vault's name keeps the page with the logic's message.
    w->mvSetActivePage(pgName);
    name->setText(treetest::kVault);
    prompter->pushAnswer(IDOK);
    w->mvOnNext();
    EXPECT_EQ(w->miActiveIndex(), pgName);
    ASSERT_FALSE(prompter->records().isEmpty());
    EXPECT_TRUE(prompter->records().last().text.contains(QStringLiteral("already exists")));
}

TEST_F(Wizard, ArchiveFolderPageNeedsAFolderBelowTheServer)
{
    alertpane::ScriptedScope prompter;
    CreateVaultWizard *w = makeWizard(*prompter);
    ASSERT_TRUE(w);
    w->mvSetActivePage(pgRoot);
    auto *tree = control<QTreeWidget>(*w, pgRoot, idFolderTree);
    tree->setCurrentItem(tree->topLevelItem(tree->topLevelItemCount() - 1));
    prompter->pushAnswer(IDOK);
    w->mvOnNext();
    EXPECT_EQ(w->miActiveIndex(), pgRoot);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records().last().text, QStringLiteral("You must specify a folder."));

    // The list shows what the server holds below the folder, last first.
    for (const char *path : {"<local>\\Archives\\Alpha\\V1", "<local>\\Archives\\Beta\\V2"})
        ASSERT_EQ(daemon.state().addVault(QString::fromLatin1(path), {QStringLiteral("DbName")}, {QStringLiteral("x")}),
                  S_OK);
    QStringList keys;
    ASSERT_EQ(w->mroLogic().mpoGetManager()->mhGetSubKeys(QStringLiteral("<local>\\Archives"), keys), S_OK);
    // The two folders, and the vault the server already holds in the folder
    // itself: a vault is a key below its folder.
    ASSERT_EQ(keys.size(), 3);
    EXPECT_TRUE(keys.contains(QStringLiteral("Alpha")) && keys.contains(QStringLiteral("Beta")));
    ASSERT_TRUE(selectFolder(tree, QStringLiteral("Archives")));
    auto *vaults = control<QListWidget>(*w, pgRoot, idExistingVaults);
    ASSERT_EQ(vaults->count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(vaults->item(i)->text(), keys[2 - i]);
    w->mvOnNext();
    EXPECT_EQ(w->miActiveIndex(), pgDatabase);
    EXPECT_EQ(w->mroLogic().m_archiveFolder, QStringLiteral("<local>\\Archives"));
}

// A vault made with the default box ticked (as the page starts): its "Admin"
// gets the server's default password, which the server made at its first
// start; only an operator's empty default gives it none, and the page says so.
class WizardServerDefault : public Wizard, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        if (GetParam())
            serverDefaultAdminPassword = QString(); // the operator's empty password file
        else
            serverDefaultAdminPassword.reset();
        Wizard::SetUp();
    }
};

TEST_P(WizardServerDefault, TheDefaultAdminPasswordIsEmptyOnlyOnPurposeAndThePageSaysSo)
{
    const bool emptyOnPurpose = GetParam();
    // A name of its own: the databases of the runs share the data folder.
    const QString vaultName = emptyOnPurpose ? QStringLiteral("NoAdminPw") : QStringLiteral("ServerAdminPw");
    alertpane::ScriptedScope prompter;
    CreateVaultWizard *w = makeWizard(*prompter);
    ASSERT_TRUE(w);
    w->mvOnNext();
    control<QLineEdit>(*w, pgName, idNameEdit)->setText(vaultName);
    w->mvOnNext();
    ASSERT_TRUE(selectFolder(control<QTreeWidget>(*w, pgRoot, idFolderTree), QStringLiteral("Archives")));
    w->mvOnNext();
    w->mvOnNext();
    w->mvOnNext();
    ASSERT_EQ(w->miActiveIndex(), pgAdmin);
    auto *useDefault = control<QCheckBox>(*w, pgAdmin, idDefaultPassword);
    ASSERT_TRUE(useDefault->isChecked());
    auto *note = control<QLabel>(*w, pgAdmin, idNoPasswordNote);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->isVisible(), emptyOnPurpose);
    if (emptyOnPurpose) {
        EXPECT_EQ(note->text(),
                  QStringLiteral("This archive server's default 'admin' password is empty: the "
                                 "'admin' user of the new vault will have no password."));
        // Choosing an own password takes the note away.
        useDefault->click();
        EXPECT_FALSE(note->isVisible());
        useDefault->click();
        EXPECT_TRUE(note->isVisible());
    }
    w->mvOnNext();
    ASSERT_EQ(w->miActiveIndex(), pgConfigure);
    w->mvOnNext();
    ASSERT_EQ(w->miActiveIndex(), pgFinish);
    w->mvOnNext(); // Finish runs the creation
    ASSERT_EQ(w->mroLogic().mhGetLastResult(), S_OK);

    const auto adminLogin = [&](const QString &password) {
        ComPtr<IFVLogin> login;
        EXPECT_EQ(CoCreateInstance(kClsidFVLogin, IFVLogin::iid, reinterpret_cast<void **>(login.put())), S_OK);
        BStr sqlLogin, sqlPassword;
        return login->LoginByName(BStr(QStringLiteral("127.0.0.1")), std::uint16_t(daemon.port()), BStr(vaultName),
                                  BStr(QStringLiteral("Admin")), BStr(password), &sqlLogin, &sqlPassword);
    };
    const QString serverDefault = daemon.state().defaultAdminPassword();
    if (emptyOnPurpose) {
        EXPECT_EQ(adminLogin(QString()), S_OK);
    } else {
        EXPECT_GE(serverDefault.size(), 16);
        EXPECT_TRUE(FAILED(adminLogin(QString()))) << "the new vault's Admin has an empty password";
        EXPECT_EQ(adminLogin(serverDefault), S_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(, WizardServerDefault, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &i) {
    return std::string(i.param ? "SetEmptyOnPurpose" : "MadeAtFirstStart");
});

TEST_F(Wizard, AdminPasswordRules)
{
    alertpane::ScriptedScope prompter;
    CreateVaultWizard *w = makeWizard(*prompter);
    ASSERT_TRUE(w);
    w->mvSetActivePage(pgAdmin);
    auto *useDefault = control<QCheckBox>(*w, pgAdmin, idDefaultPassword);
    auto *password = control<QLineEdit>(*w, pgAdmin, idPassword);
    auto *confirm = control<QLineEdit>(*w, pgAdmin, idConfirm);
    EXPECT_FALSE(password->isEnabled());
    // With the default password anything typed passes and nothing is taken.
    password->setText(QStringLiteral("a"));
    confirm->setText(QStringLiteral("b"));
    EXPECT_TRUE(page<CWizardPage>(*w, pgAdmin)->mbOnWizardNext());
    EXPECT_TRUE(w->mroLogic().m_useDefaultAdminPassword);
    EXPECT_EQ(w->mroLogic().m_adminPassword, kDefaultAdminPassword);
    EXPECT_TRUE(prompter->records().isEmpty());

    useDefault->click();
    EXPECT_TRUE(password->isEnabled());
    const struct
    {
        const char *password;
        const char *confirm;
        int answer; // 0: no box
        bool passes;
        const char *stored;
    } rows[] = {
        {"", "", IDNO, false, ""},
        {"", "", IDYES, true, ""},
        {"secret", "Secret", IDOK, false, ""},
        {" secret ", "secret", 0, true, "secret"},
    };
    for (const auto &r : rows) {
        prompter->clearRecords();
        w->mroLogic().m_adminPassword = QStringLiteral("unchanged");
        password->setText(QString::fromUtf8(r.password));
        confirm->setText(QString::fromUtf8(r.confirm));
        if (r.answer)
            prompter->pushAnswer(r.answer);
        EXPECT_EQ(page<CWizardPage>(*w, pgAdmin)->mbOnWizardNext(), r.passes) << r.password << "/" << r.confirm;
        EXPECT_EQ(prompter->records().size(), r.answer ? 1 : 0) << r.password;
        if (r.passes) {
            EXPECT_FALSE(w->mroLogic().m_useDefaultAdminPassword);
            EXPECT_EQ(w->mroLogic().m_adminPassword, QString::fromUtf8(r.stored));
        } else {
            EXPECT_EQ(w->mroLogic().m_adminPassword, QStringLiteral("unchanged"));
        }
    }
    EXPECT_EQ(prompter->records().size(), 0);
    password->setText(QStringLiteral("x"));
    confirm->setText(QStringLiteral("y"));
    prompter->pushAnswer(IDOK);
    page<CWizardPage>(*w, pgAdmin)->mbOnWizardNext();
    EXPECT_EQ(
        prompter->records().last().text,
        QStringLiteral("The \"Confirm\" field doesn't match the \"Password\" field.\nPlease re-type the password."));
}

TEST_F(Wizard, SummaryRowsFollowTheLogicAndBackSkipsEmptyDetails)
{
    alertpane::ScriptedScope prompter;
    CreateVaultWizard *w = makeWizard(*prompter);
    ASSERT_TRUE(w);
    CreateVaultLogic &logic = w->mroLogic();
    logic.m_vaultName = QStringLiteral("One");
    logic.m_archiveFolder = QStringLiteral("<local>\\Archives");
    logic.m_databaseName = QStringLiteral("OneDb");
    logic.m_sqlServer = QStringLiteral("postgresql://db1:5432");
    w->mvSetActivePage(pgFinish);
    EXPECT_EQ(summary(*w),
              QStringList({QStringLiteral("Vault name: One"), QStringLiteral("Archive folder: <local>\\Archives"),
                           QStringLiteral("Description: "), QStringLiteral("Database server: postgresql://db1:5432"),
                           QStringLiteral("Database name: OneDb")}));
    // Export-file mode: Back lands on the configuration page, and the
    // summary is rebuilt when it shows again.
    logic.m_useStandardConfig = 0;
    w->mvOnBack();
    EXPECT_EQ(w->miActiveIndex(), pgConfigure);
    logic.m_vaultName = QStringLiteral("Two");
    w->mvSetActivePage(pgFinish);
    EXPECT_EQ(summary(*w).first(), QStringLiteral("Vault name: Two"));
    EXPECT_EQ(summary(*w).size(), 5);
    // A configuration with sections: Back goes to its details.
    RefPtr<VaultConfigFile::Configuration> config(new VaultConfigFile::Configuration);
    config->moSections << RefPtr<VaultConfigFile::Section>(new VaultConfigFile::Section);
    logic.m_useStandardConfig = 1;
    logic.m_configuration = config;
    w->mvOnBack();
    EXPECT_EQ(w->miActiveIndex(), pgDetails);
}

TEST_F(Wizard, FinishShowsTheOutcomeThenOnlyClose)
{
    alertpane::ScriptedScope prompter;
    const struct
    {
        HRESULT result;
        const char *title;
    } rows[] = {
        {S_OK, "Completed!"},
        {E_VONK_CANCELLED_BY_USER, "Cancelled!"},
        {E_FAIL, "Failed!"},
    };
    server = loopbackWithVaults(*prompter);
    ASSERT_TRUE(server);
    for (const auto &r : rows) {
        CreateVaultWizard w(serverNode(), nullptr, newArchiveManager());
        int runs = 0;
        w.mvSetRunner([&](CreateVaultLogic &, QWidget *) {
            ++runs;
            return r.result;
        });
        w.show();
        w.mvSetActivePage(pgFinish);
        w.mvOnNext();
        EXPECT_EQ(labelText(w, pgFinish, idTitle), QString::fromUtf8(r.title));
        EXPECT_EQ(w.muButtons(), std::uint32_t(hs::wizard::bFinish)) << r.title;
        EXPECT_EQ(findControlAs<QPushButton>(&w, CWizardSheet::kIdFinish)->text(), QStringLiteral("Close"));
        EXPECT_FALSE(findControl(&w, CWizardSheet::kIdCancel)->isEnabled());
        EXPECT_TRUE(w.isVisible());
        w.mvOnNext();
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(w.result(), int(QDialog::Accepted));
    }
}

TEST_F(Wizard, EscapedComErrorLeavesFinishUsableAndCancelAsks)
{
    alertpane::ScriptedScope prompter;
    CreateVaultWizard *w = makeWizard(*prompter);
    ASSERT_TRUE(w);
    int runs = 0;
    w->mvSetRunner([&](CreateVaultLogic &, QWidget *) -> HRESULT {
        if (++runs == 1)
            throw ComError(E_FAIL, ComPtr<IErrorInfo>());
        return S_OK;
    });
    w->mvSetActivePage(pgFinish);
    prompter->pushAnswer(IDOK);
    w->mvOnNext();
    ASSERT_EQ(prompter->records().size(), 1);
    // Without a description the box holds the text and its two line breaks.
    EXPECT_EQ(prompter->records().last().text, QStringLiteral("Could not create a new file vault.\n\n"));
    EXPECT_EQ(labelText(*w, pgFinish, idTitle), QStringLiteral("Review information"));
    EXPECT_TRUE(w->muButtons() & hs::wizard::bBack);

    // Cancel on the summary asks; No keeps the wizard.
    prompter->pushAnswer(IDNO);
    w->reject();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(prompter->records().last().text, QStringLiteral("Are you sure that you want to cancel the operation?"));

    w->mvOnNext();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(labelText(*w, pgFinish, idTitle), QStringLiteral("Completed!"));
}
