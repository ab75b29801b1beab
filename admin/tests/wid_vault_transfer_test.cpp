// Export and import of the demo vault through the program's own tree: the
// tree's Export, the export file's window and Save As, and the vault's
// Import... command, with the users and workflow modules loaded; on SQLite
// and on PostgreSQL. A deleted user's right on a workflow transition does
// not make the export name a user it does not carry; an import that is
// cancelled names what it already wrote; the users an import made from a
// file compare equal to that file's users when it is imported again, and a
// new user whose file carries no language gets the program's language.
#include "admin/exportfile/exportfiledata.h"
#include "admin/exportfiledoc.h"
#include "admin/tests/programworld.h"

#include "outside/alertpane/msgbox.h"
#include "outside/gatepane/gatepane.h"
#include "outside/querion/db.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/vaultkeeper/vkstate.h"
#include "platform/registry.h"
#include "shared/adminbase/objectfile.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"
#include "testsupport/pgserver.h"
#include "testsupport/testenv.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace treetest;

namespace {

// The demo vault of the seed tool, on the database the tree's archive
// server names, with an administrator who may manage users, groups and
// workflows.
QByteArray demoSeed(const QString &vault, const QString &database, const QString &login, const QString &server)
{
    QFile f(QStringLiteral(HS_TEST_SOURCE_DIR "/../../tools/querion-seed/demo-vault.json"));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray seed = f.readAll();
    QByteArray head = "\"vault\": \"" + vault.toUtf8() + "\",\n  \"database\": \"" + database.toUtf8()
        + "\",\n  \"login\": \"" + login.toUtf8() + "\",";
    if (!server.isEmpty())
        head += "\n  \"server\": \"" + server.toUtf8() + "\",";
    seed.replace("\"vault\": \"Demo\",\n  \"database\": \"Demo\",\n  \"login\": \"demo_owner\",", head);
    seed.replace(R"("login": "Admin", "fullName": "Administrator",)",
                 R"("login": "Admin", "fullName": "Administrator", "rights": [134217728, 8388608, 1, 2],)");
    return seed;
}

class DemoImport : public ProgramWorld, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUp();
        QString error;
        const QString folder = hs::test::freshDir(QStringLiteral("demo-seed"));
        const QString json = folder + QStringLiteral("/demo.json");
        QFile f(json);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        if (GetParam()) {
            if (querion::test::PgServer::binFolder().isEmpty())
                GTEST_SKIP() << "PostgreSQL is not installed";
            pg = std::make_unique<querion::test::PgServer>();
            ASSERT_TRUE(pg->start(error)) << error.toStdString();
            vaultName = QStringLiteral("PgDemo");
            const QByteArray seed =
                demoSeed(vaultName, QStringLiteral("PgDemoDb"), QStringLiteral("pgdemo_owner"), pg->serverText());
            ASSERT_FALSE(seed.isEmpty());
            f.write(seed);
            f.close();
            ASSERT_TRUE(seedVaults(json, QStringLiteral("pg-pw"), &error)) << error.toStdString();
            vk::ServerState &state = daemon.state();
            ASSERT_EQ(state.addVault(QStringLiteral("<local>\\Archives\\PgDemo"),
                                     {QStringLiteral("Server"), QStringLiteral("SQLDbName"), QStringLiteral("DbName"),
                                      QStringLiteral("VaultID"), QStringLiteral("Description")},
                                     {pg->serverText(), QStringLiteral("PgDemoDb"), QStringLiteral("PgDemoDb"),
                                      QStringLiteral("7D2C4E1A-9B3F-4A5D-8C6E-2F1A3B4C5D6E"), vaultName}),
                      S_OK);
            ASSERT_EQ(state.setSqlLogin(vaultName, QStringLiteral("pgdemo_owner"), QStringLiteral("pg-pw")), S_OK);
            ASSERT_EQ(state.setLogin(vaultName, QStringLiteral("Admin"), kAdminPassword, 0), S_OK);
        } else {
            const QByteArray seed = demoSeed(kVault, QStringLiteral("DemoDb"), QStringLiteral("demo_owner"), QString());
            ASSERT_FALSE(seed.isEmpty());
            f.write(seed);
            f.close();
            // The owner password the tree's archive server hands out.
            ASSERT_TRUE(seedVaults(json, QStringLiteral("owner-pw"), &error)) << error.toStdString();
        }
        ASSERT_NO_FATAL_FAILURE(addSecondVault(pg ? pg->serverText() : QString()));
        prompter = std::make_unique<alertpane::ScriptedScope>();
        // A question the test did not expect fails it and is answered as
        // dismissed, so that the test goes on to its checks.
        (*prompter)->setUnansweredHandler(
            [](const alertpane::PromptRecord &r) { ADD_FAILURE() << "unexpected prompt: " << r.text.toStdString(); });
        ASSERT_NO_FATAL_FAILURE(startProgram({QStringLiteral("Peoplex"), QStringLiteral("Workflow")}));
        // The replace question's message-box library is beside the tests.
        exportfile::environment().programFolder = QStringLiteral(HS_BIN_DIR);
        dir = hs::test::freshDir(QStringLiteral("demo-files"));

        vault = loginToVault(vaultName);
        ASSERT_TRUE(vault);
        pane->mvExpandItem(vault);
        ASSERT_EQ(vault->text(0), vaultName + QStringLiteral(" (Admin)"));
    }
    void TearDown() override
    {
        stopProgram();
        exportfile::environment() = exportfile::Environment();
        TreeWorld::TearDown();
        pg.reset();
    }

    // The vault's item, looked up afresh: an import or a refresh makes the
    // items of the tree anew.
    QTreeWidgetItem *vaultItem(const QString &name)
    {
        return childItem(childItem(pane->tree()->topLevelItem(0), QStringLiteral("127.0.0.1")), name);
    }
    // The item under the vault along the path of tree texts (each a start).
    QTreeWidgetItem *itemAt(const QStringList &path)
    {
        QTreeWidgetItem *item = vault = vaultItem(vaultName);
        for (const QString &text : path)
            item = childItem(item, text);
        return item;
    }
    // Runs the item's context-menu command of that text (a start) with the
    // answers given to the questions and dialogs it shows; the texts of its
    // messages.
    QStringList runCommand(QTreeWidgetItem *item, const QString &command, const QList<int> &answers = {},
                           const QStringList &files = {})
    {
        if (!item) {
            ADD_FAILURE() << "no item for " << command.toStdString();
            return {};
        }
        bool found = false;
        pane->setMenuRunner([&](QMenu &shown, const QPoint &) -> QAction * {
            for (QAction *action : shown.actions())
                if (action->text().startsWith(command)) {
                    found = true;
                    return action;
                }
            return nullptr;
        });
        (*prompter)->clearRecords();
        if (!files.isEmpty())
            (*prompter)->pushFileAnswer(files);
        for (int answer : answers)
            (*prompter)->pushAnswer(answer);
        // A node with a menu of its own (a user) shows it as a popup: the
        // command is chosen there with the keyboard.
        QTimer popupWatch;
        popupWatch.setInterval(20);
        QObject::connect(&popupWatch, &QTimer::timeout, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *action : menu->actions())
                if (action->text().startsWith(command) && action->isEnabled()) {
                    found = true;
                    menu->setActiveAction(action);
                    QTest::keyClick(menu, Qt::Key_Return);
                    return;
                }
            menu->close();
        });
        popupWatch.start();
        pane->tree()->scrollToItem(item);
        QCoreApplication::processEvents();
        pane->mvOnRightClick(pane->tree()->visualItemRect(item).center());
        popupWatch.stop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        EXPECT_TRUE(found) << command.toStdString();
        EXPECT_EQ((*prompter)->pendingAnswers(), 0) << command.toStdString();
        QStringList said;
        for (const alertpane::PromptRecord &r : (*prompter)->records()) {
            if (r.kind == alertpane::PromptRecord::Kind::Message || r.kind == alertpane::PromptRecord::Kind::Custom)
                said << r.text;
        }
        return said;
    }
    // The tree's Export of the item: the export file's window opens; saved
    // with Save As under `name` in the test's folder. The document, or null.
    ExportFileDoc *exportTo(QTreeWidgetItem *item, const QString &name, QString *path)
    {
        const QList<ExportFileView *> before = exportViews();
        const QStringList said = runCommand(item, QStringLiteral("Export"));
        EXPECT_TRUE(said.isEmpty()) << said.join(u'|').toStdString();
        ExportFileView *view = nullptr;
        for (ExportFileView *v : exportViews())
            if (!before.contains(v))
                view = v;
        if (!view || !view->document()) {
            ADD_FAILURE() << "the export opened no window";
            return nullptr;
        }
        *path = dir + QLatin1Char('/') + name;
        (*prompter)->pushFileAnswer({*path});
        EXPECT_TRUE(view->document()->mbSaveAs());
        return view->document();
    }
    // The export files' views (the class has no meta-object of its own).
    QList<ExportFileView *> exportViews() const
    {
        QList<ExportFileView *> views;
        for (QTreeWidget *tree : frame->findChildren<QTreeWidget *>())
            if (auto *view = dynamic_cast<ExportFileView *>(tree))
                views << view;
        return views;
    }
    QStringList importFile(const QString &path, const QList<int> &answers, QTreeWidgetItem *into = nullptr)
    {
        return runCommand(into ? into : vaultItem(vaultName), QStringLiteral("Import..."), answers, {path});
    }
    // Every dependency the file's objects name that the file does not hold.
    static QStringList missingDependencies(ObjectFileImp *file)
    {
        QStringList missing;
        for (const auto &entry : file->folders()) {
            for (const RefPtr<ObjectFileItem> &item : entry.second->m_items) {
                for (const ObjectFileDependency &d : item->m_dependencies) {
                    if (!gbIsPseudoDependency(d) && !file->mpoFindItem(d.name, d.kind))
                        missing << item->m_name + QStringLiteral(" -> ") + d.name;
                }
            }
        }
        return missing;
    }
    // The second vault (made at the start), logged in through the tree.
    QTreeWidgetItem *secondVault()
    {
        gatepane::scriptLogin(**prompter, QStringLiteral("Admin"), kAdminPassword);
        QTreeWidgetItem *second = vaultItem(QStringLiteral("Second"));
        if (second)
            pane->mvExpandItem(second);
        return second;
    }
    // A second vault of the archive server on the same database server,
    // holding only its administrator.
    void addSecondVault(const QString &server)
    {
        QString error;
        ASSERT_TRUE(seedVaultsOn(R"({ "vault": "Second", "database": "SecondDb", "login": "second_owner", %SERVER%
                     "users": [ { "login": "Admin", "rights": [134217728, 8388608, 1, 2] } ] })",
                                 server, QStringLiteral("second"), QStringLiteral("second-pw"), &error))
            << error.toStdString();
        vk::ServerState &state = daemon.state();
        ASSERT_EQ(state.addVault(QStringLiteral("<local>\\Archives\\Second"),
                                 {QStringLiteral("Server"), QStringLiteral("SQLDbName"), QStringLiteral("DbName"),
                                  QStringLiteral("VaultID"), QStringLiteral("Description")},
                                 {server, QStringLiteral("SecondDb"), QStringLiteral("SecondDb"),
                                  QStringLiteral("0C6E1F2B-8D4A-4E7F-9B3C-5A6D7E8F9012"), QStringLiteral("Second")}),
                  S_OK);
        ASSERT_EQ(
            state.setSqlLogin(QStringLiteral("Second"), QStringLiteral("second_owner"), QStringLiteral("second-pw")),
            S_OK);
        ASSERT_EQ(state.setLogin(QStringLiteral("Second"), QStringLiteral("Admin"), kAdminPassword, 0), S_OK);
    }
    VaultInfo *reader()
    {
        if (!readerVault)
            readerVault = loggedInVaultsNamed(**prompter, {vaultName}).value(0);
        return readerVault;
    }
    std::unique_ptr<querion::test::PgServer> pg;
    QString vaultName = kVault;
    QTreeWidgetItem *vault = nullptr;
    QString dir;
    VaultInfo *readerVault = nullptr;
};

// The full name a login has in the vault ("" when the vault has no active
// user of that login).
QString fullNameOf(VaultInfo *v, const QString &login)
{
    Lst<SpUmUser *> found;
    QString name;
    if (v && SUCCEEDED(v->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>()->mhGetUsers(found, true, 0, login, 0, 0))
        && found.GetCount() == 1)
        name = found.GetHead()->moGetFullName();
    for (SpUmUser *u : found)
        u->Release();
    return name;
}

// Another administrator gives a user of the vault another full name.
bool renameUser(VaultInfo *v, const QString &login, const QString &fullName)
{
    SpUserMgr *users = v ? v->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>() : nullptr;
    Lst<SpUmUser *> found;
    if (!users || FAILED(users->mhGetUsers(found, true, 0, login, 0, 0)) || found.GetCount() != 1) {
        for (SpUmUser *u : found)
            u->Release();
        return false;
    }
    found.GetHead()->mvSetFullName(fullName);
    found.GetHead()->mvSetModifiedFlag(SpUmObj::Modified);
    const HRESULT hr = users->mhSaveUsers(long(v->m_userId), SpStr(), found);
    for (SpUmUser *u : found)
        u->Release();
    return hr == S_OK;
}

// omar holds a right on the transition "Change" of Release Process. Once
// he is deleted (his login becomes "omar (<id>)"), the workflow's export and
// the vault's whole export name no user the file lacks, and both import
// back into the vault.
TEST_P(DemoImport, ARightOfADeletedUserBreaksNeitherExportNorImport)
{
    QTreeWidgetItem *omar =
        itemAt({QStringLiteral("Users and Groups"), QStringLiteral("Users"), QStringLiteral("omar")});
    ASSERT_TRUE(omar);
    const QStringList asked = runCommand(omar, QStringLiteral("Delete"), {IDYES});
    ASSERT_EQ(asked.size(), 1) << asked.join(u'|').toStdString();
    EXPECT_TRUE(fullNameOf(reader(), QStringLiteral("omar")).isEmpty()) << "omar was not deleted";

    const QString allImported = QStringLiteral("Import completed.\nAll objects from the file '%1' were imported.");
    QString path;
    ExportFileDoc *doc = exportTo(itemAt({QStringLiteral("Workflows"), QStringLiteral("Release Process")}),
                                  QStringLiteral("release.vxp"), &path);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->mpoGetObjectFile()->mpoFindItem(QStringLiteral("Release Process"), 3));
    EXPECT_EQ(missingDependencies(doc->mpoGetObjectFile()), QStringList());
    QStringList said = importFile(path, {IDOK});
    ASSERT_EQ(said.size(), 1) << said.join(u'|').toStdString();
    EXPECT_TRUE(said[0].startsWith(allImported.arg(path))) << said[0].toStdString();

    QString whole;
    doc = exportTo(vaultItem(vaultName), QStringLiteral("whole.vxp"), &whole);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->mpoGetObjectFile()->mpoFindItem(QStringLiteral("Document Control"), 3));
    EXPECT_TRUE(doc->mpoGetObjectFile()->mpoFindItem(QStringLiteral("jane"), 0));
    EXPECT_EQ(missingDependencies(doc->mpoGetObjectFile()), QStringList());
    said = importFile(whole, {IDOK});
    ASSERT_EQ(said.size(), 1) << said.join(u'|').toStdString();
    EXPECT_TRUE(said[0].startsWith(allImported.arg(whole))) << said[0].toStdString();
}

// The users the import of a file made compare equal to the same file's
// users when it is imported again: nothing is asked about them.
TEST_P(DemoImport, AnUnchangedFileImportedAgainAsksNothing)
{
    QString users;
    ASSERT_TRUE(exportTo(itemAt({QStringLiteral("Users and Groups"), QStringLiteral("Users")}),
                         QStringLiteral("users.vxp"), &users));
    QTreeWidgetItem *second = secondVault();
    ASSERT_TRUE(second);
    ASSERT_EQ(second->text(0), QStringLiteral("Second (Admin)"));
    // The second vault's own Admin is kept; jane, omar and lena are new.
    QStringList said = importFile(users, {IDNO, IDOK, IDOK}, second);
    ASSERT_EQ(said.size(), 3) << said.join(u'|').toStdString();
    EXPECT_TRUE(said[0].contains(QStringLiteral("'Admin' (User)"))) << said[0].toStdString();
    EXPECT_TRUE(said[1].contains(QStringLiteral("'jane', 'omar', 'lena'"))) << said[1].toStdString();
    // Again: only Admin (kept before) differs; the users the first import
    // made are not asked about.
    said = importFile(users, {IDNO, IDOK}, vaultItem(QStringLiteral("Second")));
    ASSERT_EQ(said.size(), 2) << said.join(u'|').toStdString();
    EXPECT_TRUE(said[0].contains(QStringLiteral("'Admin' (User)"))) << said[0].toStdString();
    EXPECT_TRUE(said[1].startsWith(QStringLiteral("Import completed."))) << said[1].toStdString();
}

// Yes at the first "different version" question and Cancel at the second:
// the first user was written, and the report says so.
TEST_P(DemoImport, ACancelledImportNamesWhatItWroteBeforeTheCancel)
{
    QString users;
    ExportFileDoc *doc = exportTo(itemAt({QStringLiteral("Users and Groups"), QStringLiteral("Users")}),
                                  QStringLiteral("users.vxp"), &users);
    ASSERT_TRUE(doc);
    // The file's users in the order the import meets them; the first two
    // besides Admin get another full name in the vault.
    QStringList order;
    for (std::intptr_t p = doc->mpoGetObjectFile()->moGetFirstPosition(0); p;)
        order << doc->mpoGetObjectFile()->mpoGetNextItem(p)->m_name;
    order.removeAll(QStringLiteral("Admin"));
    ASSERT_GE(order.size(), 2) << order.join(u'|').toStdString();
    const QString first = order[0], second = order[1];
    const QString firstName = fullNameOf(reader(), first), secondName = fullNameOf(reader(), second);
    ASSERT_TRUE(renameUser(reader(), first, QStringLiteral("Changed One")));
    ASSERT_TRUE(renameUser(reader(), second, QStringLiteral("Changed Two")));

    const QStringList said = importFile(users, {IDYES, IDCANCEL, IDOK});
    ASSERT_EQ(said.size(), 3) << said.join(u'|').toStdString();
    EXPECT_TRUE(said[0].contains(QLatin1Char('\'') + first + QStringLiteral("' (User)"))) << said[0].toStdString();
    EXPECT_TRUE(said[1].contains(QLatin1Char('\'') + second + QStringLiteral("' (User)"))) << said[1].toStdString();
    EXPECT_EQ(said[2],
              QStringLiteral("Failed to import the file '") + users
                  + QStringLiteral("'.\nCause: The operation was cancelled by the user.\nThese objects were "
                                   "imported before the import stopped:\n")
                  + first + QStringLiteral(" (User)"));
    // What the report says is what the vault holds.
    EXPECT_EQ(fullNameOf(reader(), first), firstName);
    EXPECT_EQ(fullNameOf(reader(), second), QStringLiteral("Changed Two"));
    EXPECT_NE(secondName, QStringLiteral("Changed Two"));
}

// Every row of the second vault's users, their settings and memberships,
// and its history: what an import may write (one text a row, sorted).
QStringList secondVaultRows(const QString &server)
{
    querion::Location location;
    EXPECT_TRUE(querion::parseServer(server, location));
    std::unique_ptr<querion::Db> db;
    EXPECT_EQ(querion::openDatabase(location, QStringLiteral("SecondDb"), false, db), S_OK);
    if (!db)
        return {};
    QStringList rows;
    for (const char *sql : {"SELECT 'user', id, login, full_name, initials, email FROM users",
                            "SELECT 'setting', user_id, var, text FROM user_settings",
                            "SELECT 'member', user_id, group_id FROM memberships",
                            "SELECT 'history', id, object_kind, object_id, change_kind FROM history"}) {
        querion::Rows found;
        EXPECT_EQ(db->exec(sql, {}, &found), S_OK) << db->lastError().toStdString();
        for (const querion::Row &row : std::as_const(found)) {
            QStringList cells;
            for (const QVariant &cell : row)
                cells << cell.toString();
            rows << cells.join(u'|');
        }
    }
    rows.sort();
    return rows;
}

// The language (settings variable 0) of the second vault's user; "-" when
// the user has none.
QString languageInSecond(const QString &server, const QString &login)
{
    querion::Location location;
    EXPECT_TRUE(querion::parseServer(server, location));
    std::unique_ptr<querion::Db> db;
    EXPECT_EQ(querion::openDatabase(location, QStringLiteral("SecondDb"), false, db), S_OK);
    querion::Rows found;
    if (!db
        || FAILED(db->exec("SELECT s.text FROM user_settings s JOIN users u ON u.id = s.user_id WHERE s.var = 0 AND "
                           "u.login = ?",
                           {login}, &found)))
        return QStringLiteral("?");
    return found.isEmpty() ? QStringLiteral("-") : found.first().value(0).toString();
}

// The demo's users exported by the tree and imported into the second vault:
// a new user whose file carries no language gets this program's language,
// one that carries a language keeps it. The same file imported again asks
// nothing about them and writes nothing.
TEST_P(DemoImport, NewUsersOfAnImportGetTheProgramsLanguageAndCompareEqualWithoutIt)
{
    QString users;
    ASSERT_TRUE(exportTo(itemAt({QStringLiteral("Users and Groups"), QStringLiteral("Users")}),
                         QStringLiteral("users.vxp"), &users));
    ASSERT_TRUE(secondVault());
    // The program's language (a login sets it from the user's settings).
    Registry global;
    ASSERT_TRUE(global.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Vaults\\_-Global\\Settings"),
                              KEY_ALL_ACCESS, true));
    ASSERT_TRUE(global.mbSetString(QStringLiteral("0"), QStringLiteral("DE")));
    // Admin of the second vault differs and is kept; the new users are told
    // they have no password yet.
    QStringList said = importFile(users, {IDNO, IDOK, IDOK}, vaultItem(QStringLiteral("Second")));
    ASSERT_EQ(said.size(), 3) << said.join(u'|').toStdString();
    const QString server = pg ? pg->serverText() : QString();
    EXPECT_EQ(languageInSecond(server, QStringLiteral("jane")), QStringLiteral("en")); // the file's
    EXPECT_EQ(languageInSecond(server, QStringLiteral("omar")), QStringLiteral("DE"));
    EXPECT_EQ(languageInSecond(server, QStringLiteral("lena")), QStringLiteral("DE"));

    const QStringList before = secondVaultRows(server);
    said = importFile(users, {IDNO, IDOK}, vaultItem(QStringLiteral("Second")));
    ASSERT_EQ(said.size(), 2) << said.join(u'|').toStdString();
    EXPECT_TRUE(said[0].contains(QStringLiteral("'Admin' (User)"))) << said[0].toStdString();
    EXPECT_TRUE(said[1].startsWith(QStringLiteral("Import completed."))) << said[1].toStdString();
    EXPECT_EQ(secondVaultRows(server), before);
}

INSTANTIATE_TEST_SUITE_P(Backends, DemoImport, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("PostgreSQL") : std::string("SQLite");
                         });

} // namespace
